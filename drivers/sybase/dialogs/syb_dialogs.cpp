// The Sybase driver's dialogs (syb_dialogs.h): the setup dialog and the
// logon dialog, with their templates.
#include "drivers/sybase/dialogs/syb_dialogs.h"

#include "drivers/sybase/connection/syb_connection.h"

namespace {

enum : uint16_t { noId = 0xFFFF };

// Key, control, kind, list or checked value, default, text limit.
const SetupInfo setupRows[] = {
    {"Description", setupControlDescription, setupEdit, nullptr, nullptr, 80},
    {"ServerName", sybControlServer, setupEdit, nullptr, nullptr, 15},
    {"Database", sybControlDatabase, setupEdit, nullptr, nullptr, 15},
    {"Servers", sybControlServers, setupEdit, nullptr, nullptr, 255},
    {"Databases", sybControlDatabases, setupEdit, nullptr, nullptr, 255},
    {"LogonID", sybControlLogonId, setupEdit, nullptr, nullptr, 30},
    {"InterfacesFile", sybControlInterfaces, setupEdit, nullptr, nullptr, 255},
    {"ApplicationName", sybControlApplication, setupEdit, nullptr, nullptr, 255},
    {"ArraySize", sybControlArraySize, setupEdit, nullptr, nullptr, 255},
    {"Charset", sybControlCharset, setupEdit, nullptr, nullptr, 255},
    {"HostName", sybControlHostName, setupEdit, nullptr, nullptr, 15},
    {"YieldProc", sybControlYieldProc, setupComboList, "0 - Dispatch,1 - None,3 - Yield", "1 - None", 0},
    {"Language", sybControlLanguage, setupEdit, nullptr, nullptr, 255},
};

const KvDialogItem setupItems[] = {
    {kvWindowStatic, noId, "Data &Source Name:"},
    {kvWindowEdit, setupControlName, nullptr},
    {kvWindowStatic, setupControlNameCompanion, "Data &Source Name"},
    {kvWindowStatic, noId, "D&escription:"},
    {kvWindowEdit, setupControlDescription, nullptr},
    {kvWindowStatic, noId, "Server &Name:"},
    {kvWindowEdit, sybControlServer, nullptr},
    {kvWindowStatic, noId, "Ser&ver List:"},
    {kvWindowEdit, sybControlServers, nullptr},
    {kvWindowStatic, noId, "&Database Name:"},
    {kvWindowEdit, sybControlDatabase, nullptr},
    {kvWindowStatic, noId, "Da&tabase List:"},
    {kvWindowEdit, sybControlDatabases, nullptr},
    {kvWindowStatic, noId, "Default &Logon Id:"},
    {kvWindowEdit, sybControlLogonId, nullptr},
    {kvWindowStatic, noId, "&Interfaces File:"},
    {kvWindowEdit, sybControlInterfaces, nullptr},
    {kvWindowStatic, noId, "Lang&uage:"},
    {kvWindowEdit, sybControlLanguage, nullptr},
    {kvWindowStatic, noId, "&Charset:"},
    {kvWindowEdit, sybControlCharset, nullptr},
    {kvWindowStatic, noId, "&Workstation ID:"},
    {kvWindowEdit, sybControlHostName, nullptr},
    {kvWindowStatic, noId, "A&rray Size:"},
    {kvWindowEdit, sybControlArraySize, nullptr},
    {kvWindowStatic, noId, "&Application Name:"},
    {kvWindowEdit, sybControlApplication, nullptr},
    {kvWindowStatic, noId, "&Yield Proc:"},
    {kvWindowComboBox, sybControlYieldProc, nullptr},
    {kvWindowStatic, noId, "Optional Settings"},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
};

const KvDialogItem logonItems[] = {
    {kvWindowStatic, noId, "&Server Name:"},
    {kvWindowComboBox, sybControlServer, nullptr},
    {kvWindowStatic, noId, "&Login ID:"},
    {kvWindowEdit, sybControlLogonId, nullptr},
    {kvWindowStatic, noId, "&Password:"},
    {kvWindowEdit, sybControlPassword, nullptr},
    {kvWindowStatic, noId, "&Database:"},
    {kvWindowComboBox, sybControlDatabase, nullptr},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
};

const KvDialogTemplate dialogTemplates[] = {
    {sybLogonDialogId, "Logon to System 10", logonItems, sizeof(logonItems) / sizeof(logonItems[0])},
    {sybSetupDialogId, "ODBC Sybase System 10 Driver Setup", setupItems, sizeof(setupItems) / sizeof(setupItems[0])},
};

// "Logon to System 10": server, login id, password and database.
const TsqlLogonDialog logonDialog = {sybLogonDialogId, sybControlServer, sybControlLogonId, sybControlPassword,
                                     sybControlDatabase, 0, 0, nullptr, 128, 80, false};

}  // namespace

const TsqlDriverDialogs sybDialogs = {
    setupRows,        uint16_t(sizeof(setupRows) / sizeof(setupRows[0])),
    dialogTemplates,  uint16_t(sizeof(dialogTemplates) / sizeof(dialogTemplates[0])),
    sybSetupDialogId, tsqlSetupDialogProc<sybControlYieldProc>};

KvStatus sybLogonPrompt(SybConnection* connection, KvWindow* parent, int* shown) {
  return tsqlLogonPrompt(logonDialog, connection, parent, shown);
}
