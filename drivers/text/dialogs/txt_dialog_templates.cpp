// The text driver's dialog templates, as its resource file had them, and
// the runner its dialogs are shown through.
#include "drivers/text/dialogs/txt_dialog_ids.h"
#include "drivers/text/dialogs/txt_dialogs.h"

#include <atomic>

namespace {

// Shared by every label and frame that code does not address, so this id names no single control.
enum : uint16_t { noId = 0xFFFF };

// Setup dialog items, listed in the order they are declared. The name, its label and the
// description use the ids that txt_dialog_ids.h leaves to the setup framework. Every other control
// uses a txtSetup id from that header.
const KvDialogItem setupItems[] = {
    {kvWindowStatic, setupControlNameCompanion, "Data &Source Name:"},
    {kvWindowEdit, setupControlName, nullptr},
    {kvWindowStatic, noId, "&Description:"},
    {kvWindowEdit, setupControlDescription, nullptr},
    {kvWindowStatic, noId, "Database"},
    {kvWindowStatic, noId, "Di&rectory:"},
    {kvWindowEdit, txtSetupDirectory, nullptr},
    {kvWindowStatic, noId, "Rows to Sca&n:"},
    {kvWindowEdit, txtSetupScanRows, nullptr},
    {kvWindowStatic, noId, "Default &Table Type:"},
    {kvWindowComboBox, txtSetupTableType, nullptr},
    {kvWindowStatic, noId, "De&limiter Character:"},
    {kvWindowEdit, txtSetupDelimiter, nullptr},
    {kvWindowStatic, noId, "Action for Undefined Tables"},
    {kvWindowRadioButton, txtSetupPrompt, "Pro&mpt for Definition"},
    {kvWindowRadioButton, txtSetupGuess, "&Guess Definition"},
    {kvWindowStatic, noId, "Return Additional Tables"},
    {kvWindowCheckBox, txtSetupUseExtensions, "&Include Files with Matching Extensions"},
    {kvWindowEdit, txtSetupExtensions, nullptr},
    {kvWindowStatic, noId, "Optional Settings"},
    {kvWindowStatic, noId, "File Open &Cache:"},
    {kvWindowEdit, txtSetupOpenCache, nullptr},
    {kvWindowStatic, noId, "Cache Si&ze:"},
    {kvWindowEdit, txtSetupCacheSize, nullptr},
    {kvWindowCheckBox, txtSetupFirstLineNames, "Column &Names in First Line"},
    {kvWindowCheckBox, txtSetupIntlSort, "International S&ort"},
    {kvWindowCheckBox, txtSetupOem, "&Perform OEM to ANSI Translation"},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
    {kvWindowButton, txtHelpButton, "&Help"},
    {kvWindowButton, txtSetupDefine, "De&fine..."},
};

// The directory and file fields are statics with ids and no text, so they get their text at run
// time, unlike the noId labels. The labels of the delimiter, mask, precision, scale, length and
// offset fields also have ids of their own, which lets each be addressed apart from its field.
const KvDialogItem defineItems[] = {
    {kvWindowStatic, noId, "Table Information"},
    {kvWindowStatic, noId, "Database:"},
    {kvWindowStatic, txtDefineDirectory, nullptr},
    {kvWindowStatic, noId, "File:"},
    {kvWindowStatic, txtDefineFile, nullptr},
    {kvWindowStatic, noId, "&Table:"},
    {kvWindowEdit, txtDefineTableName, nullptr},
    {kvWindowCheckBox, txtDefineFirstLineNames, "&Column Names in First Line"},
    {kvWindowStatic, noId, "T&ype:"},
    {kvWindowComboBox, txtDefineTableType, nullptr},
    {kvWindowStatic, txtDefineDelimiterLabel, "&Delimiter:"},
    {kvWindowEdit, txtDefineDelimiter, nullptr},
    {kvWindowCheckBox, txtDefineOem, "&OEM to ANSI Translation"},
    {kvWindowStatic, noId, "Column &Information"},
    {kvWindowListBox, txtDefineColumns, nullptr},
    {kvWindowStatic, noId, "&Name:"},
    {kvWindowEdit, txtDefineName, nullptr},
    {kvWindowStatic, noId, "Data T&ype:"},
    {kvWindowComboBox, txtDefineType, nullptr},
    {kvWindowStatic, txtDefineMaskLabel, "&Mask:"},
    {kvWindowComboBox, txtDefineMask, nullptr},
    {kvWindowStatic, txtDefinePrecisionLabel, "&Precision:"},
    {kvWindowEdit, txtDefinePrecision, nullptr},
    {kvWindowStatic, txtDefineScaleLabel, "&Scale:"},
    {kvWindowEdit, txtDefineScale, nullptr},
    {kvWindowStatic, txtDefineLengthLabel, "&Length:"},
    {kvWindowEdit, txtDefineLength, nullptr},
    {kvWindowStatic, txtDefineOffsetLabel, "O&ffset:"},
    {kvWindowEdit, txtDefineOffset, nullptr},
    {kvWindowButton, txtDefineGuessParse, "&Guess"},
    {kvWindowButton, txtDefineAdd, "&Add"},
    {kvWindowButton, txtDefineModify, "&Modify"},
    {kvWindowButton, txtDefineRemove, "&Remove"},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
    {kvWindowButton, txtHelpButton, "&Help"},
};

// The Parse Table dialog has a single edit for the bracketed line, plus the usual OK, Cancel and
// Help buttons.
const KvDialogItem parseItems[] = {
    {kvWindowStatic, noId, "&Parse Line:"},
    {kvWindowEdit, txtParseLineEdit, nullptr},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
    {kvWindowButton, txtHelpButton, "&Help"},
};

// Each item count comes from sizeof, so adding or removing an item in one of the arrays above
// keeps its template's count right without further edits.
const KvDialogTemplate templates[] = {
    {txtSetupDialogId, "ODBC Text Driver Setup", setupItems, sizeof(setupItems) / sizeof(setupItems[0])},
    {txtDefineDialogId, "Define Table", defineItems, sizeof(defineItems) / sizeof(defineItems[0])},
    {txtParseDialogId, "Parse Table", parseItems, sizeof(parseItems) / sizeof(parseItems[0])},
};

// The pointer is atomic so that installing a runner and reading it in txtModalDialog can happen on
// different threads without a data race. It starts null, so until a runner is installed no dialog
// can be shown.
std::atomic<TxtModalRunner> modalRunner{nullptr};

}  // namespace

// The templates are static, so the returned pointer stays valid for the life of the program, and
// the count is written through the argument.
const KvDialogTemplate* txtDialogTemplates(uint16_t* count) {
  *count = sizeof(templates) / sizeof(templates[0]);
  return templates;
}

// Storing null removes the runner, and after that every dialog reports that it could not be shown.
void txtSetModalRunner(TxtModalRunner runner) { modalRunner.store(runner); }

int txtModalDialog(KvWindow* parent, uint16_t templateId, KvDialogProc proc, intptr_t param) {
  // The runner is loaded once, so a concurrent change cannot fall between the null test and the
  // call.
  TxtModalRunner runner = modalRunner.load();
  // When no runner is installed, 1 is returned, which gives the same "could not be shown" answer
  // as a runner's nonzero result.
  return runner ? runner(parent, templateId, proc, param) : 1;
}
