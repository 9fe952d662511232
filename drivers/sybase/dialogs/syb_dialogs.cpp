// The Sybase driver's dialogs (syb_dialogs.h): the setup dialog and the
// logon dialog, with their templates.
#include "drivers/sybase/dialogs/syb_dialogs.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/sybase/connection/syb_connection.h"
#include "drivers/tsql/dialogs/tsql_dialog_lists.h"
#include "entry/entry.h"
#include "util/error_list.h"
#include "util/os/win_util.h"
#include "util/os/win_util.h"

#include <string>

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

struct LogonRequest {
  SybConnection* connection;
  int shown;
};

// The first of the controls whose text is empty (the password when all
// are filled).
uint16_t firstEmpty(KvWindow* dialog) {
  for (uint16_t id : {sybControlServer, sybControlLogonId, sybControlPassword, sybControlDatabase})
    if (kvGetWindowTextLength(kvGetDlgItem(dialog, id)) == 0) return id;
  return sybControlPassword;
}

intptr_t logonProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    auto* request = reinterpret_cast<LogonRequest*>(lParam);
    SybConnection* c = request->connection;
    kvIgnoreStatus(kvSetTextLimit(kvGetDlgItem(dialog, sybControlServer), 128));
    kvIgnoreStatus(kvSetTextLimit(kvGetDlgItem(dialog, sybControlLogonId), 30));
    kvIgnoreStatus(kvSetTextLimit(kvGetDlgItem(dialog, sybControlPassword), 30));
    kvIgnoreStatus(kvSetTextLimit(kvGetDlgItem(dialog, sybControlDatabase), 80));
    const unsigned char* dsn = c->getDataSourceName();
    if (kvSetWinPointer(dialog, request) != kvSuccess ||
        tsqlFillList(kvGetDlgItem(dialog, sybControlServer), tsqlProfileValue(dsn, "Servers")) != kvSuccess ||
        tsqlFillList(kvGetDlgItem(dialog, sybControlDatabase), tsqlProfileValue(dsn, "Databases")) != kvSuccess ||
        kvSetDlgItemText(dialog, sybControlServer, c->getServer() ? c->getServer() : kvU("")) != kvSuccess ||
        kvSetDlgItemText(dialog, sybControlLogonId, c->getUserId() ? c->getUserId() : kvU("")) != kvSuccess ||
        kvSetDlgItemText(dialog, sybControlPassword, c->getPassword() ? c->getPassword() : kvU("")) != kvSuccess ||
        kvSetDlgItemText(dialog, sybControlDatabase,
                         c->getCurrentDatabase() ? c->getCurrentDatabase() : kvU("")) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    kvSetFocus(kvGetDlgItem(dialog, firstEmpty(dialog)));
    return 0;
  }
  if (message != kvWmCommand) return 0;
  auto* request = static_cast<LogonRequest*>(kvGetWinPointer(dialog));
  const uint16_t control = uint16_t(wParam & 0xFFFF);
  if (!request) return 0;
  SybConnection* c = request->connection;
  switch (control) {
    case kvIdCancelButton:
      request->shown = 2;
      return kvEndDialog(dialog, control) == kvSuccess;
    case kvIdOkButton: {
      const std::string server = tsqlItemText(dialog, sybControlServer), user = tsqlItemText(dialog, sybControlLogonId),
                        password = tsqlItemText(dialog, sybControlPassword),
                        database = tsqlItemText(dialog, sybControlDatabase);
      KvErrorList* list = KvErrorKeeper::getErrorList();
      const uint32_t before = list ? list->getCount() : 0;
      const unsigned char* dsn = c->getDataSourceName();
      tsqlWriteProfile(dsn, "LogonID", user);
      tsqlWriteProfile(dsn, "ServerName", server);
      tsqlWriteProfile(dsn, "Database", database);
      if (c->setLogonValues(kvU(server.c_str()), kvU(user.c_str()), kvU(password.c_str())) != kvSuccess ||
          c->chooseDatabase(kvU(database.c_str())) != kvSuccess)
        return 1;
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

const SetupInfo* sybSetupRows(uint16_t* count) {
  *count = sizeof(setupRows) / sizeof(setupRows[0]);
  return setupRows;
}

const KvDialogTemplate* sybDialogTemplates(uint16_t* count) {
  *count = sizeof(dialogTemplates) / sizeof(dialogTemplates[0]);
  return dialogTemplates;
}

intptr_t sybSetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    auto* info = reinterpret_cast<DSNInfoStruct*>(lParam);
    if (kvSetWinPointer(dialog, info) != kvSuccess || BaseInitSetupDialog(dialog, info) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    // The yield procedure is a Windows message pump: nothing to choose here.
    kvEnableWindow(kvGetDlgItem(dialog, sybControlYieldProc), 0);
    BaseSetupNameChanged(dialog);
    kvSetFocus(kvGetDlgItem(dialog, setupControlName));
    return 0;
  }
  return message == kvWmCommand ? BaseSetupDialogCommand(dialog, wParam) : 0;
}

KvStatus sybLogonPrompt(SybConnection* connection, KvWindow* parent, int* shown) {
  *shown = 0;
  LogonRequest request{connection, 0};
  if (entryModalDialog(parent, sybLogonDialogId, logonProc, reinterpret_cast<intptr_t>(&request)) != 0) {
    // Without a dialog the connect goes on as one that prompts nothing.
    if (KvErrorKeeper::getLastErrorNumber() == 9999) KvErrorKeeper::clearLastError();
    return kvSuccess;
  }
  *shown = request.shown;
  return kvSuccess;
}
