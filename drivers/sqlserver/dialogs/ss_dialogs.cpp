// The SQL Server driver's dialogs (ss_dialogs.h): the setup dialog, the
// logon dialog and its options dialog, with their templates.
#include "drivers/sqlserver/dialogs/ss_dialogs.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/sqlserver/connection/ss_connection.h"
#include "drivers/tsql/dialogs/tsql_dialog_lists.h"
#include "drivers/tsql/tsql_message_ids.h"
#include "entry/entry.h"
#include "util/error_list.h"
#include "util/os/win_util.h"
#include "util/profiles/profile.h"

#include <string>
#include <vector>

namespace {

enum : uint16_t { noId = 0xFFFF };

// Key, control, kind, list or checked value, default, text limit.
const SetupInfo setupRows[] = {
    {"Description", setupControlDescription, setupEdit, nullptr, nullptr, 80},
    {"ServerName", ssControlServer, setupEdit, nullptr, nullptr, 15},
    {"Database", ssControlDatabase, setupEdit, nullptr, nullptr, 15},
    {"Servers", ssControlServers, setupEdit, nullptr, nullptr, 255},
    {"Databases", ssControlDatabases, setupEdit, nullptr, nullptr, 255},
    {"LogonID", ssControlLogonId, setupEdit, nullptr, nullptr, 30},
    {"Language", ssControlLanguage, setupEdit, nullptr, nullptr, 255},
    {"ApplicationName", ssControlApplication, setupEdit, nullptr, nullptr, 255},
    {"YieldProc", ssControlYieldProc, setupComboList, "0 - Dispatch,1 - None,3 - Yield", "1 - None", 0},
    {"Cancel", ssControlCancel, setupComboList, "0 - Fetch All, 1 - Cancel, 2 - Close", "1 - Cancel", 0},
    {"CursorCacheSize", ssControlCacheSize, setupEdit, nullptr, "1", 5},
    {"WorkStationID", ssControlWorkstation, setupEdit, nullptr, nullptr, 255},
    {"CharConv", ssControlCharConv, setupEdit, nullptr, nullptr, 255},
    {"Netapi", ssControlNetapi, setupCheckBox, "1", "0", 0},
    {"Gateway", ssControlGateway, setupCheckBox, "1", "0", 0},
    {"TwoPhaseCommit", ssControlTwoPhase, setupCheckBox, "1", "0", 0},
};

const KvDialogItem setupItems[] = {
    {kvWindowStatic, noId, "Data &Source Name:"},
    {kvWindowEdit, setupControlName, nullptr},
    {kvWindowStatic, setupControlNameCompanion, "Data &Source Name"},
    {kvWindowStatic, noId, "D&escription:"},
    {kvWindowEdit, setupControlDescription, nullptr},
    {kvWindowStatic, noId, "Server &Name:"},
    {kvWindowEdit, ssControlServer, nullptr},
    {kvWindowStatic, noId, "&Database Name:"},
    {kvWindowEdit, ssControlDatabase, nullptr},
    {kvWindowStatic, noId, "Ser&ver List:"},
    {kvWindowEdit, ssControlServers, nullptr},
    {kvWindowStatic, noId, "Da&tabase List:"},
    {kvWindowEdit, ssControlDatabases, nullptr},
    {kvWindowStatic, noId, "Default &Logon ID:"},
    {kvWindowEdit, ssControlLogonId, nullptr},
    {kvWindowStatic, noId, "Lang&uage:"},
    {kvWindowEdit, ssControlLanguage, nullptr},
    {kvWindowStatic, noId, "&Application Name:"},
    {kvWindowEdit, ssControlApplication, nullptr},
    {kvWindowStatic, noId, "&Workstation ID:"},
    {kvWindowEdit, ssControlWorkstation, nullptr},
    {kvWindowStatic, noId, "&Cursor Cache Size:"},
    {kvWindowEdit, ssControlCacheSize, nullptr},
    {kvWindowStatic, noId, "&Yield Proc:"},
    {kvWindowComboBox, ssControlYieldProc, nullptr},
    {kvWindowStatic, noId, "&Cha&racter Conversion:"},
    {kvWindowEdit, ssControlCharConv, nullptr},
    {kvWindowStatic, noId, "Cancel &Behavior:"},
    {kvWindowComboBox, ssControlCancel, nullptr},
    {kvWindowCheckBox, ssControlGateway, "Using &Gateway"},
    {kvWindowCheckBox, ssControlTwoPhase, "Two Phase Co&mmit"},
    {kvWindowCheckBox, ssControlNetapi, "NetAPI.DLL L&ibrary Available"},
    {kvWindowStatic, noId, "Optional Settings"},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
};

const KvDialogItem logonItems[] = {
    {kvWindowStatic, noId, "&Server Name:"},
    {kvWindowComboBox, ssControlServer, nullptr},
    {kvWindowStatic, noId, "&Login ID:"},
    {kvWindowEdit, ssControlLogonId, nullptr},
    {kvWindowStatic, noId, "&Password:"},
    {kvWindowEdit, ssControlPassword, nullptr},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
    {kvWindowButton, ssControlOptions, "Options..."},
};

const KvDialogItem optionItems[] = {
    {kvWindowStatic, noId, "&Database:"},
    {kvWindowComboBox, ssControlDatabase, nullptr},
    {kvWindowStatic, noId, "&Workstation ID:"},
    {kvWindowEdit, ssControlWorkstation, nullptr},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
};

const KvDialogTemplate dialogTemplates[] = {
    {ssLogonDialogId, "Logon to SQL Server", logonItems, sizeof(logonItems) / sizeof(logonItems[0])},
    {ssOptionsDialogId, "SQL Server Logon Options", optionItems, sizeof(optionItems) / sizeof(optionItems[0])},
    {ssSetupDialogId, "ODBC SQL Server Driver Setup", setupItems, sizeof(setupItems) / sizeof(setupItems[0])},
};

struct LogonRequest {
  SSConnection* connection;
  int shown;
};

intptr_t optionsProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    auto* request = reinterpret_cast<LogonRequest*>(lParam);
    SSConnection* c = request->connection;
    kvIgnoreStatus(kvSetTextLimit(kvGetDlgItem(dialog, ssControlDatabase), 15));
    kvIgnoreStatus(kvSetTextLimit(kvGetDlgItem(dialog, ssControlWorkstation), 15));
    if (kvSetWinPointer(dialog, request) != kvSuccess ||
        tsqlFillList(kvGetDlgItem(dialog, ssControlDatabase), tsqlProfileValue(c->getDataSourceName(), "Databases")) !=
            kvSuccess ||
        kvSetDlgItemText(dialog, ssControlDatabase, c->getCurrentDatabase() ? c->getCurrentDatabase() : kvU("")) !=
            kvSuccess ||
        kvSetDlgItemText(dialog, ssControlWorkstation, c->getWorkstation() ? c->getWorkstation() : kvU("")) !=
            kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    return 1;
  }
  if (message != kvWmCommand) return 0;
  auto* request = static_cast<LogonRequest*>(kvGetWinPointer(dialog));
  const uint16_t control = uint16_t(wParam & 0xFFFF);
  if (!request || (control != kvIdOkButton && control != kvIdCancelButton)) return 0;
  if (control == kvIdOkButton) {
    SSConnection* c = request->connection;
    const std::string database = tsqlItemText(dialog, ssControlDatabase), workstation = tsqlItemText(dialog, ssControlWorkstation);
    tsqlWriteProfile(c->getDataSourceName(), "Database", database);
    tsqlWriteProfile(c->getDataSourceName(), "WorkstationID", workstation);
    if (c->setCurrentDatabase(database.empty() ? nullptr : kvU(database.c_str())) != kvSuccess ||
        c->setWorkstation(workstation.empty() ? nullptr : kvU(workstation.c_str())) != kvSuccess)
      return 1;
  }
  return kvEndDialog(dialog, control) == kvSuccess;
}

// The first of the controls whose text is empty (the password when all
// are filled).
uint16_t firstEmpty(KvWindow* dialog) {
  for (uint16_t id : {ssControlServer, ssControlLogonId, ssControlPassword})
    if (kvGetWindowTextLength(kvGetDlgItem(dialog, id)) == 0) return id;
  return ssControlPassword;
}

intptr_t logonProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    auto* request = reinterpret_cast<LogonRequest*>(lParam);
    SSConnection* c = request->connection;
    kvIgnoreStatus(kvSetTextLimit(kvGetDlgItem(dialog, ssControlServer), 100));
    kvIgnoreStatus(kvSetTextLimit(kvGetDlgItem(dialog, ssControlLogonId), 30));
    kvIgnoreStatus(kvSetTextLimit(kvGetDlgItem(dialog, ssControlPassword), 30));
    if (kvSetWinPointer(dialog, request) != kvSuccess ||
        tsqlFillList(kvGetDlgItem(dialog, ssControlServer), tsqlProfileValue(c->getDataSourceName(), "Servers")) != kvSuccess ||
        kvSetDlgItemText(dialog, ssControlServer, c->getServer() ? c->getServer() : kvU("")) != kvSuccess ||
        kvSetDlgItemText(dialog, ssControlLogonId, c->getUserId() ? c->getUserId() : kvU("")) != kvSuccess ||
        kvSetDlgItemText(dialog, ssControlPassword, c->getPassword() ? c->getPassword() : kvU("")) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    kvSetFocus(kvGetDlgItem(dialog, firstEmpty(dialog)));
    return 0;
  }
  if (message != kvWmCommand) return 0;
  auto* request = static_cast<LogonRequest*>(kvGetWinPointer(dialog));
  const uint16_t control = uint16_t(wParam & 0xFFFF);
  if (!request) return 0;
  SSConnection* c = request->connection;
  switch (control) {
    case ssControlOptions:
      kvIgnoreStatus(entryModalDialog(dialog, ssOptionsDialogId, optionsProc, reinterpret_cast<intptr_t>(request)) == 0
                         ? kvSuccess
                         : kvFailure);
      return 1;
    case kvIdCancelButton:
      request->shown = 2;
      return kvEndDialog(dialog, control) == kvSuccess;
    case kvIdOkButton: {
      const std::string server = tsqlItemText(dialog, ssControlServer), user = tsqlItemText(dialog, ssControlLogonId),
                        password = tsqlItemText(dialog, ssControlPassword);
      KvErrorList* list = KvErrorKeeper::getErrorList();
      const uint32_t before = list ? list->getCount() : 0;
      if (user.find_first_not_of(' ') == std::string::npos) {
        addOdbcError(stateAuthorization, msgTsqlLoginIdMissing);
        if (list) static_cast<BaseErrorList*>(list)->displayErrorWin(dialog);
        KvErrorKeeper::clearErrorsSince(before);
        kvSetFocus(kvGetDlgItem(dialog, ssControlLogonId));
        return 1;
      }
      tsqlWriteProfile(c->getDataSourceName(), "LogonID", user);
      tsqlWriteProfile(c->getDataSourceName(), "ServerName", server);
      if (c->setLogonValues(kvU(server.c_str()), kvU(user.c_str()), kvU(password.c_str())) != kvSuccess) return 1;
      if (c->finishConnect() != kvSuccess) {
        // The errors are shown and the user may try again.
        if (list) static_cast<BaseErrorList*>(list)->displayErrorWin(dialog);
        KvErrorKeeper::clearErrorsSince(before);
        return 1;
      }
      if (list && list->getCount() > before) static_cast<BaseErrorList*>(list)->displayErrorWin(dialog);
      request->shown = 1;
      return kvEndDialog(dialog, control) == kvSuccess;
    }
    default: return 0;
  }
}

}  // namespace

const SetupInfo* ssSetupRows(uint16_t* count) {
  *count = sizeof(setupRows) / sizeof(setupRows[0]);
  return setupRows;
}

const KvDialogTemplate* ssDialogTemplates(uint16_t* count) {
  *count = sizeof(dialogTemplates) / sizeof(dialogTemplates[0]);
  return dialogTemplates;
}

intptr_t ssSetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    auto* info = reinterpret_cast<DSNInfoStruct*>(lParam);
    if (kvSetWinPointer(dialog, info) != kvSuccess || BaseInitSetupDialog(dialog, info) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    // The yield procedure is a Windows message pump: nothing to choose here.
    kvEnableWindow(kvGetDlgItem(dialog, ssControlYieldProc), 0);
    BaseSetupNameChanged(dialog);
    kvSetFocus(kvGetDlgItem(dialog, setupControlName));
    return 0;
  }
  return message == kvWmCommand ? BaseSetupDialogCommand(dialog, wParam) : 0;
}

KvStatus ssLogonPrompt(SSConnection* connection, KvWindow* parent, int* shown) {
  *shown = 0;
  LogonRequest request{connection, 0};
  if (entryModalDialog(parent, ssLogonDialogId, logonProc, reinterpret_cast<intptr_t>(&request)) != 0) {
    // Without a dialog the connect goes on as one that prompts nothing.
    if (KvErrorKeeper::getLastErrorNumber() == 9999) KvErrorKeeper::clearLastError();
    return kvSuccess;
  }
  *shown = request.shown;
  return kvSuccess;
}
