// The Ingres driver's dialogs: the ids of its dialog templates and controls
// (ing4_dialogs.cpp holds the templates, as a resource file would), its
// data-source setup keys (ConfigDSN), and the logon dialog of its
// connections.
#pragma once

#include "base/setup/base_setup.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_dialog_template.h"

enum : uint16_t {
  ing4LogonDialogId = 1,  // "Logon to INGRES 6.4/04"
  ing4SetupDialogId = 2,  // "ODBC INGRES 6.4/04 Driver Setup"
};

// Controls of the logon dialog besides OK and Cancel, with the most
// characters the user may type into each.
enum : uint16_t {
  ing4LogonServer = 300,    // combo box, the data source's Servers offered; 18
  ing4LogonDatabase = 301,  // combo box, the data source's Databases offered; 79
  ing4LogonUser = 302,      // 24
  ing4LogonOptions = 303,   // 79
};

// Controls of the setup dialog besides 401-403 and OK/Cancel.
enum : uint16_t {
  ing4SetupDatabase = 301,
  ing4SetupLogonId = 302,
  ing4SetupOptions = 303,
  ing4SetupDatabases = 304,
  ing4SetupServerName = 305,
  ing4SetupServers = 306,
  ing4SetupYieldProc = 307,
};

// The setup keys and their number.
const SetupInfo* ing4SetupRows(uint16_t* count);
// The setup dialog's procedure; its parameter is the DSNInfoStruct.
intptr_t ing4SetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The dialog templates and their number.
const KvDialogTemplate* ing4DialogTemplates(uint16_t* count);

// How a modal dialog is run: the entry layer's runner in the driver, which
// finds the driver's templates (set when the library is loaded); none in
// the unit tests, where no dialog can be shown.
typedef int (*Ing4ModalRunner)(KvWindow* parent, uint16_t templateId, KvDialogProc proc, intptr_t param);
void ing4SetModalRunner(Ing4ModalRunner runner);

class Ing4Connection;
// Shows the logon dialog over parent, filled with the connection's server,
// database, user and options. OK hands what was typed to the connection and
// connects (finishConnect); a failed connect shows its errors and keeps the
// dialog open for another try. Once connected, the data source's section
// keeps the values that connected (Database, ServerName, LogonID, Options);
// values that failed are never written. *shown: 0 the dialog could not be
// shown (nothing changed), 1 connected, 2 cancelled (not connected). Fails
// only for want of memory.
KvStatus ing4LogonPrompt(Ing4Connection* connection, KvWindow* parent, int* shown);
