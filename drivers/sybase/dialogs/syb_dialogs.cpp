// The Sybase driver's dialogs (syb_dialogs.h): the setup dialog and the
// logon dialog, with their templates.
#include "drivers/sybase/dialogs/syb_dialogs.h"

#include "drivers/sybase/connection/syb_connection.h"

namespace {

// Key, control, kind, list or checked value, default, text limit: the
// shared keys, then the driver's.
constexpr std::array<SetupInfo, 7> ownSetupRows = {{
    {"InterfacesFile", sybControlInterfaces, setupEdit, nullptr, nullptr, 255},
    {"ApplicationName", sybControlApplication, setupEdit, nullptr, nullptr, 255},
    {"ArraySize", sybControlArraySize, setupEdit, nullptr, nullptr, 255},
    {"Charset", sybControlCharset, setupEdit, nullptr, nullptr, 255},
    {"HostName", sybControlHostName, setupEdit, nullptr, nullptr, 15},
    {"YieldProc", sybControlYieldProc, setupComboList, "0 - Dispatch,1 - None,3 - Yield", "1 - None", 0},
    {"Language", sybControlLanguage, setupEdit, nullptr, nullptr, 255},
}};
// The shared rows come first, built on this dialog's server-list and database-list controls,
// followed by the driver's seven own keys. Among those, HostName is limited to 15 characters and
// YieldProc is a fixed list that defaults to "1 - None".
constexpr auto setupRows = tsqlJoin(tsqlSetupRows(sybControlServers, sybControlDatabases), ownSetupRows);

// Each static label comes just before the control it names, and the character after & is the
// label's access key. A control id here has to match a row in ownSetupRows for its key to be read
// and written.
constexpr std::array<KvDialogItem, 22> ownSetupItems = {{
    {kvWindowStatic, tsqlNoControl, "Ser&ver List:"},
    {kvWindowEdit, sybControlServers, nullptr},
    {kvWindowStatic, tsqlNoControl, "&Database Name:"},
    {kvWindowEdit, sybControlDatabase, nullptr},
    {kvWindowStatic, tsqlNoControl, "Da&tabase List:"},
    {kvWindowEdit, sybControlDatabases, nullptr},
    {kvWindowStatic, tsqlNoControl, "Default &Logon Id:"},
    {kvWindowEdit, sybControlLogonId, nullptr},
    {kvWindowStatic, tsqlNoControl, "&Interfaces File:"},
    {kvWindowEdit, sybControlInterfaces, nullptr},
    {kvWindowStatic, tsqlNoControl, "Lang&uage:"},
    {kvWindowEdit, sybControlLanguage, nullptr},
    {kvWindowStatic, tsqlNoControl, "&Charset:"},
    {kvWindowEdit, sybControlCharset, nullptr},
    {kvWindowStatic, tsqlNoControl, "&Workstation ID:"},
    {kvWindowEdit, sybControlHostName, nullptr},
    {kvWindowStatic, tsqlNoControl, "A&rray Size:"},
    {kvWindowEdit, sybControlArraySize, nullptr},
    {kvWindowStatic, tsqlNoControl, "&Application Name:"},
    {kvWindowEdit, sybControlApplication, nullptr},
    {kvWindowStatic, tsqlNoControl, "&Yield Proc:"},
    {kvWindowComboBox, sybControlYieldProc, nullptr},
}};
// The setup dialog is the shared head items, then this driver's labelled controls, then the shared
// tail items, in that order.
constexpr auto setupItems = tsqlJoin(tsqlJoin(tsqlSetupHead, ownSetupItems), tsqlSetupTail);

// The logon dialog adds a database combo box and the OK and Cancel buttons after the shared logon
// items.
constexpr std::array<KvDialogItem, 4> ownLogonItems = {{
    {kvWindowStatic, tsqlNoControl, "&Database:"},
    {kvWindowComboBox, sybControlDatabase, nullptr},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
}};
// The shared logon head comes before the driver's own items.
constexpr auto logonItems = tsqlJoin(tsqlLogonHead, ownLogonItems);

// Each template pairs a dialog id with its title and items. The ids must match logonDialog's id
// and the setup id given in sybDialogs, or the wrong template would be shown.
const KvDialogTemplate dialogTemplates[] = {
    {sybLogonDialogId, "Logon to System 10", logonItems.data(), uint16_t(logonItems.size())},
    {sybSetupDialogId, "ODBC Sybase System 10 Driver Setup", setupItems.data(), uint16_t(setupItems.size())},
};

// "Logon to System 10": server, login id, password and database.
const TsqlLogonDialog logonDialog = {sybLogonDialogId, sybControlServer, sybControlLogonId, sybControlPassword,
                                     sybControlDatabase, 0, 0, nullptr, 128, 80, false};

}  // namespace

// sybDialogs gives the entry layer the setup keys with their count, both templates with their
// count, the setup dialog's id, and the shared procedure bound to the YieldProc combo box.
// SybConnection::setupValueAccepted is passed as the value check, so setup refuses a value that
// every connect would refuse.
const TsqlDriverDialogs sybDialogs = {
    setupRows.data(), uint16_t(setupRows.size()),
    dialogTemplates,  uint16_t(sizeof(dialogTemplates) / sizeof(dialogTemplates[0])),
    sybSetupDialogId, tsqlSetupDialogProc<sybControlYieldProc>, SybConnection::setupValueAccepted};

// The shared prompt is passed this file's description of the logon dialog, which names the server,
// login id, password and database controls.
KvStatus sybLogonPrompt(SybConnection* connection, KvWindow* parent, int* shown) {
  return tsqlLogonPrompt(logonDialog, connection, parent, shown);
}
