// The SQL Server driver's dialogs (ss_dialogs.h): the setup dialog, the
// logon dialog and its options dialog, with their templates.
#include "drivers/sqlserver/dialogs/ss_dialogs.h"

#include "drivers/sqlserver/connection/ss_connection.h"
#include "drivers/tsql/dialogs/tsql_dialog_lists.h"
#include "util/os/win_util.h"

#include <string>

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

intptr_t optionsProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    auto* request = reinterpret_cast<TsqlLogonRequest*>(lParam);
    TsqlConnection* c = request->connection;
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
  auto* request = static_cast<TsqlLogonRequest*>(kvGetWinPointer(dialog));
  const uint16_t control = uint16_t(wParam & 0xFFFF);
  if (!request || (control != kvIdOkButton && control != kvIdCancelButton)) return 0;
  if (control == kvIdOkButton) {
    auto* c = static_cast<SSConnection*>(request->connection);
    const std::string database = tsqlItemText(dialog, ssControlDatabase), workstation = tsqlItemText(dialog, ssControlWorkstation);
    tsqlWriteProfile(c->getDataSourceName(), "Database", database);
    tsqlWriteProfile(c->getDataSourceName(), "WorkstationID", workstation);
    if (c->setCurrentDatabase(database.empty() ? nullptr : kvU(database.c_str())) != kvSuccess ||
        c->setWorkstation(workstation.empty() ? nullptr : kvU(workstation.c_str())) != kvSuccess)
      return 1;
  }
  return kvEndDialog(dialog, control) == kvSuccess;
}

// "Logon to SQL Server": a login id is required; the database and the
// workstation are asked in "SQL Server Logon Options" (the Options button).
const TsqlLogonDialog logonDialog = {ssLogonDialogId, ssControlServer, ssControlLogonId, ssControlPassword, 0,
                                     ssControlOptions, ssOptionsDialogId, optionsProc, 100, 0, true};

}  // namespace

const TsqlDriverDialogs ssDialogs = {
    setupRows,       uint16_t(sizeof(setupRows) / sizeof(setupRows[0])),
    dialogTemplates, uint16_t(sizeof(dialogTemplates) / sizeof(dialogTemplates[0])),
    ssSetupDialogId, tsqlSetupDialogProc<ssControlYieldProc>};

KvStatus ssLogonPrompt(SSConnection* connection, KvWindow* parent, int* shown) {
  return tsqlLogonPrompt(logonDialog, connection, parent, shown);
}
