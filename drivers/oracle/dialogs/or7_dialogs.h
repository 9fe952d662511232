// The Oracle7 driver's dialogs: the ids of its dialog templates and
// controls (or7_dialogs.cpp holds the templates, as a resource file would),
// its data-source setup keys, and the logon prompt of its connections.
#pragma once

#include "base/setup/base_setup.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_dialog_template.h"

#include <string>

enum : uint16_t {
  or7SetupDialogId = 100,  // "Oracle7 Setup"
  or7LogonDialogId = 101,  // "Logon to Oracle"
};

// Controls of the setup dialog besides 401-403 and OK/Cancel.
enum : uint16_t {
  or7SetupServerName = 300,
  or7SetupLogonId = 301,
  or7SetupServers = 303,
  or7SetupLockTimeOut = 304,
  or7SetupArraySize = 305,
  or7SetupCatalogComments = 306,
};
// Controls of the logon dialog besides OK and Cancel.
enum : uint16_t { or7LogonServer = 500, or7LogonUser = 501, or7LogonPassword = 502 };

// The setup keys (ConfigDSN) and their number.
const SetupInfo* or7SetupRows(uint16_t* count);
// The setup dialog's procedure; its parameter is the DSNInfoStruct.
intptr_t or7SetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The dialog templates and their number.
const KvDialogTemplate* or7DialogTemplates(uint16_t* count);

// How a modal dialog is run: the entry layer's runner in the driver, which
// finds the driver's templates (set at load time).
typedef int (*Or7ModalRunner)(KvWindow* parent, uint16_t templateId, KvDialogProc proc, intptr_t param);
void or7SetModalRunner(Or7ModalRunner runner);

// What the logon dialog was given and what the user confirmed.
struct Or7LogonValues {
  std::string servers;   // the profile's Servers, offered in the server list
  std::string server;
  std::string user;
  std::string password;
};
// Asks for server, user and password over parent. *shown is 0 when the
// dialog could not be shown, 1 when the user confirmed it (values then hold
// what was typed), 2 when the user cancelled it. Fails only for want of
// memory.
KvStatus or7LogonPrompt(KvWindow* parent, Or7LogonValues* values, int* shown);
