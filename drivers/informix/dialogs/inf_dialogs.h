// The Informix driver's dialogs: the ids of its dialog templates and
// controls (inf_dialogs.cpp holds the templates, as a resource file would),
// its data-source setup keys, and the logon prompt of its connections with
// the server options behind its Options button.
#pragma once

#include "base/setup/base_setup.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_dialog_template.h"

#include <string>
#include <vector>

enum : uint16_t {
  infLogonDialogId = 1,    // "Logon to INFORMIX"
  infOptionsDialogId = 2,  // "INFORMIX Server Options"
  infSetupDialogId = 3,    // "ODBC INFORMIX Driver Setup"
};

// Controls besides 401-403 and OK/Cancel.
enum : uint16_t {
  infControlDatabase = 300,
  infControlHost = 301,
  infControlUser = 302,
  infControlPassword = 303,
  infControlService = 304,
  infControlProtocol = 305,
  infControlOptions = 306,
  infControlDatabases = 307,
  infControlYieldProc = 308,
  infControlCursorBehavior = 309,
};

// The setup keys (ConfigDSN) and their number.
const SetupInfo* infSetupRows(uint16_t* count);
// The setup dialog's procedure; its parameter is the DSNInfoStruct.
intptr_t infSetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The dialog templates and their number.
const KvDialogTemplate* infDialogTemplates(uint16_t* count);

// How a modal dialog is run: the entry layer's runner in the driver, which
// finds the driver's templates (set at load time).
typedef int (*InfModalRunner)(KvWindow* parent, uint16_t templateId, KvDialogProc proc, intptr_t param);
void infSetModalRunner(InfModalRunner runner);

// What the logon dialog shows and what the user confirmed.
struct InfLogonValues {
  std::string databases;  // the data source's Databases list, offered in the database box
  std::string database;
  std::string host;
  std::string user;
  std::string password;
  std::string service;
  std::string protocol;
};
// Asks for database, host, user and password (service and protocol behind
// Options) over parent. *shown is 0 when the dialog could not be shown, 1
// when the user confirmed it (values then hold what was typed), 2 when the
// user cancelled it. Fails only for want of memory.
KvStatus infLogonPrompt(KvWindow* parent, InfLogonValues* values, int* shown);
// The items of a Databases list: comma-separated, leading blanks skipped,
// an item in double quotes taken without them.
std::vector<std::string> infListItems(const std::string& list);
