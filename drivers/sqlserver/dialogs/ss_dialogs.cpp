// The SQL Server driver's dialogs (ss_dialogs.h): the setup dialog, the
// logon dialog and its options dialog, with their templates.
#include "drivers/sqlserver/dialogs/ss_dialogs.h"

#include "drivers/sqlserver/connection/ss_connection.h"
#include "drivers/tsql/dialogs/tsql_dialog_lists.h"
#include "util/os/win_util.h"

#include <string>

namespace {

// Key, control, kind, list or checked value, default, text limit: the
// shared keys, then the driver's.
constexpr std::array<SetupInfo, 10> ownSetupRows = {{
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
}};
// The shared Transact-SQL rows come first, built for this driver's server-list and database-list
// controls, and this driver's ten rows are appended after them at compile time.
constexpr auto setupRows = tsqlJoin(tsqlSetupRows(ssControlServers, ssControlDatabases), ownSetupRows);

// These are the setup dialog's own controls, mostly as a label followed by its field. Each field's
// control id must match the id of its key's row in ownSetupRows or the shared rows, because that
// row says which key the control shows and saves.
constexpr std::array<KvDialogItem, 25> ownSetupItems = {{
    {kvWindowStatic, tsqlNoControl, "&Database Name:"},
    {kvWindowEdit, ssControlDatabase, nullptr},
    {kvWindowStatic, tsqlNoControl, "Ser&ver List:"},
    {kvWindowEdit, ssControlServers, nullptr},
    {kvWindowStatic, tsqlNoControl, "Da&tabase List:"},
    {kvWindowEdit, ssControlDatabases, nullptr},
    {kvWindowStatic, tsqlNoControl, "Default &Logon ID:"},
    {kvWindowEdit, ssControlLogonId, nullptr},
    {kvWindowStatic, tsqlNoControl, "Lang&uage:"},
    {kvWindowEdit, ssControlLanguage, nullptr},
    {kvWindowStatic, tsqlNoControl, "&Application Name:"},
    {kvWindowEdit, ssControlApplication, nullptr},
    {kvWindowStatic, tsqlNoControl, "&Workstation ID:"},
    {kvWindowEdit, ssControlWorkstation, nullptr},
    {kvWindowStatic, tsqlNoControl, "&Cursor Cache Size:"},
    {kvWindowEdit, ssControlCacheSize, nullptr},
    {kvWindowStatic, tsqlNoControl, "&Yield Proc:"},
    {kvWindowComboBox, ssControlYieldProc, nullptr},
    {kvWindowStatic, tsqlNoControl, "&Cha&racter Conversion:"},
    {kvWindowEdit, ssControlCharConv, nullptr},
    {kvWindowStatic, tsqlNoControl, "Cancel &Behavior:"},
    {kvWindowComboBox, ssControlCancel, nullptr},
    {kvWindowCheckBox, ssControlGateway, "Using &Gateway"},
    {kvWindowCheckBox, ssControlTwoPhase, "Two Phase Co&mmit"},
    {kvWindowCheckBox, ssControlNetapi, "NetAPI.DLL L&ibrary Available"},
}};
// The setup template's order is the shared head, then these items, then the shared tail.
constexpr auto setupItems = tsqlJoin(tsqlJoin(tsqlSetupHead, ownSetupItems), tsqlSetupTail);

// ssControlOptions is also the button id that logonDialog names, next to ssOptionsDialogId and
// optionsProc.
constexpr std::array<KvDialogItem, 3> ownLogonItems = {{
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
    {kvWindowButton, ssControlOptions, "Options..."},
}};
// The logon template is the shared head followed by the OK, Cancel and Options buttons.
constexpr auto logonItems = tsqlJoin(tsqlLogonHead, ownLogonItems);

// This is a plain array, so its template below counts it with sizeof rather than size().
const KvDialogItem optionItems[] = {
    {kvWindowStatic, tsqlNoControl, "&Database:"},
    {kvWindowComboBox, ssControlDatabase, nullptr},
    {kvWindowStatic, tsqlNoControl, "&Workstation ID:"},
    {kvWindowEdit, ssControlWorkstation, nullptr},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
};

// Each template is found by its dialog id. The counts are narrowed to uint16_t, the type that
// KvDialogTemplate stores.
const KvDialogTemplate dialogTemplates[] = {
    {ssLogonDialogId, "Logon to SQL Server", logonItems.data(), uint16_t(logonItems.size())},
    {ssOptionsDialogId, "SQL Server Logon Options", optionItems, sizeof(optionItems) / sizeof(optionItems[0])},
    {ssSetupDialogId, "ODBC SQL Server Driver Setup", setupItems.data(), uint16_t(setupItems.size())},
};

// This is the options dialog's procedure. It returns 1 for a message it handles and 0 for one it
// leaves to the default handling.
intptr_t optionsProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // On init, lParam carries the logon request. It is stored as the window pointer, because later
  // WM_COMMAND messages only bring the control id.
  if (message == kvWmInitDialog) {
    auto* request = reinterpret_cast<TsqlLogonRequest*>(lParam);
    TsqlConnection* c = request->connection;
    // Both fields are limited to 15 characters, and a failure to set either limit is ignored.
    kvIgnoreStatus(kvSetTextLimit(kvGetDlgItem(dialog, ssControlDatabase), 15));
    kvIgnoreStatus(kvSetTextLimit(kvGetDlgItem(dialog, ssControlWorkstation), 15));
    // The database combo box is filled from the data source's "Databases" profile value, and the
    // fields start at the connection's current values, or empty when those are null. If any of
    // these steps fails, the dialog ends with -1 and the procedure returns whether that end
    // succeeded.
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
  // Only WM_COMMAND is handled past this point, so every other message returns 0.
  if (message != kvWmCommand) return 0;
  auto* request = static_cast<TsqlLogonRequest*>(kvGetWinPointer(dialog));
  const uint16_t control = uint16_t(wParam & 0xFFFF);
  // A command that comes before the request is stored, or from any control other than OK and
  // Cancel, is left unhandled.
  if (!request || (control != kvIdOkButton && control != kvIdCancelButton)) return 0;
  if (control == kvIdOkButton) {
    auto* c = static_cast<SSConnection*>(request->connection);
    const std::string database = tsqlItemText(dialog, ssControlDatabase), workstation = tsqlItemText(dialog, ssControlWorkstation);
    // The profile is written before the connection is changed. If a setter below fails, the
    // written values stay in the profile.
    tsqlWriteProfile(c->getDataSourceName(), "Database", database);
    tsqlWriteProfile(c->getDataSourceName(), "WorkstationID", workstation);
    // Empty text becomes null and clears the setting. If either setter fails, the procedure
    // returns 1 and the dialog stays open.
    if (c->setCurrentDatabase(database.empty() ? nullptr : kvU(database.c_str())) != kvSuccess ||
        c->setWorkstation(workstation.empty() ? nullptr : kvU(workstation.c_str())) != kvSuccess)
      return 1;
  }
  // OK after both setters succeed, or Cancel, ends the dialog with the control id as its result.
  return kvEndDialog(dialog, control) == kvSuccess;
}

// "Logon to SQL Server": a login id is required; the database and the
// workstation are asked in "SQL Server Logon Options" (the Options button).
const TsqlLogonDialog logonDialog = {ssLogonDialogId, ssControlServer, ssControlLogonId, ssControlPassword, 0,
                                     ssControlOptions, ssOptionsDialogId, optionsProc, 100, 0, true};

}  // namespace

const TsqlDriverDialogs ssDialogs = {
    setupRows.data(), uint16_t(setupRows.size()),
    dialogTemplates, uint16_t(sizeof(dialogTemplates) / sizeof(dialogTemplates[0])),
    ssSetupDialogId, tsqlSetupDialogProc<ssControlYieldProc>, SSConnection::setupValueAccepted};

KvStatus ssLogonPrompt(SSConnection* connection, KvWindow* parent, int* shown) {
  return tsqlLogonPrompt(logonDialog, connection, parent, shown);
}
