// The text driver's dialogs: data-source setup (dialog 1), Define Table
// (dialog 2), in which a user writes a table's KVTXT.INI definition, and
// Parse Table (dialog 3), which cuts a fixed-width line into columns by
// brackets. Their templates and control ids are in txt_dialog_ids.h.
//
// Dialogs run modally through the runner the driver library installs at
// load (the entry layer's modal wrapper); without one, or without a script
// for the dialog (headless_dialog_script.h), a dialog cannot be shown and
// its caller takes that path. Each dialog keeps its result in its request,
// since the wrapper only tells whether the dialog could be shown.
#pragma once

#include "base/setup/base_setup.h"
#include "drivers/text/schema/txt_ini.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_dialog_template.h"

#include <string>

// Runs dialog templateId of the driver modally over parent; 0 when it ran,
// nonzero when it could not be shown.
typedef int (*TxtModalRunner)(KvWindow* parent, uint16_t templateId, KvDialogProc proc, intptr_t param);
// Installs the runner (null: none, so no dialog can be shown).
void txtSetModalRunner(TxtModalRunner runner);
int txtModalDialog(KvWindow* parent, uint16_t templateId, KvDialogProc proc, intptr_t param);

// The driver's dialog templates and their number.
const KvDialogTemplate* txtDialogTemplates(uint16_t* count);

// A Define Table request: what the dialog is opened on and, after OK, the
// definition it wrote.
struct TxtDefineInfo {
  std::string directory;  // the table's directory, without a trailing "/"
  std::string file;       // its file name in that directory
  uint32_t scanRows = 25; // rows the Guess button reads
  // The columns the dialog edits, with the table type, first-line flag,
  // delimiter and OEM flag it wrote on OK.
  TxtTableDef def;
  std::string table;      // the table name written on OK
  std::string parseLine;  // the last line of the Parse Table dialog
  int32_t selection = -1; // the selected column, -1 for none
  intptr_t result = 0;    // kvIdOkButton or kvIdCancelButton once the dialog ended
};

// Runs the Define Table dialog for info. 0 when it ran (info->result then
// says how it ended), nonzero when it could not be shown.
int txtDefineTable(KvWindow* owner, TxtDefineInfo* info);

// Table open's question for a file without a definition: "define it
// now?" (Yes/No), and on Yes the Define Table dialog for it.
enum TxtAskOutcome {
  txtAskNotShown,  // neither the question nor the dialog could be shown
  txtAskRefused,   // No, or the dialog ended without OK
  txtAskDefined,   // the dialog wrote info->def under info->table
};
TxtAskOutcome txtAskForDefinition(KvWindow* owner, TxtDefineInfo* info);

// The Define Table dialogs a connection's setup option brings: with a path,
// one for that file (directory: the path's part before its last "/" or
// "\", else defaultDirectory); without, one for each file the file chooser
// gives until it is cancelled.
void txtBringSetupDialog(KvWindow* owner, const unsigned char* path, const unsigned char* defaultDirectory,
                         uint32_t scanRows);

// The setup keys of a text data source, in dialog order, and their count.
const SetupInfo* txtSetupRows(uint16_t* count);
// The setup dialog's procedure (ConfigDSN runs it with the DSNInfoStruct).
intptr_t txtSetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// A Parse Table line cut into columns: each "[...]" is a VARCHAR column at
// the count of characters before it (brackets not counted, a double-byte
// character counting 2), as wide as the characters between its brackets,
// named by them (at most 32, trailing blanks dropped, upper-cased) when
// namesFromLine is set and they are not empty, else "FIELD_n". On a
// misplaced or missing bracket: failure and *problem the string id that
// says which (strTxtParseNested, strTxtParseStray, strTxtParseOpen).
KvStatus txtParseLine(const std::string& line, bool namesFromLine, std::vector<TxtColumnDef>* columns,
                      uint16_t* problem);
