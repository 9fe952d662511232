// The Ingres driver's data-source setup: its keys (ConfigDSN), and the
// setup dialog with its template (as a resource file would hold it). No
// logon dialog is offered on Linux: every connection mode connects with
// what it was given.
#pragma once

#include "base/setup/base_setup.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_dialog_template.h"

enum : uint16_t { ing4SetupDialogId = 2 };  // "ODBC INGRES 6.4/04 Driver Setup"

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
