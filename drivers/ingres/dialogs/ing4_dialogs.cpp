// The Ingres driver's dialogs and setup keys; see ing4_dialogs.h. The
// dialogs run through the entry layer's modal runner, so that tests play
// them from dialog scripts.
#include "drivers/ingres/dialogs/ing4_dialogs.h"

#include "base/handles/base_error_list.h"
#include "drivers/ingres/connection/ing4_connection.h"
#include "platform/headless/headless_window.h"
#include "util/error_list.h"
#include "util/os/win_util.h"

#include <string>

namespace {

enum : uint16_t { noId = 0xFFFF };

Ing4ModalRunner modalRunner = nullptr;

// Key, control, kind, checked value or list, default, text limit.
const SetupInfo setupRows[] = {
    {"Description", setupControlDescription, setupEdit, nullptr, nullptr, 80},
    {"ServerName", ing4SetupServerName, setupEdit, nullptr, nullptr, 80},
    {"Database", ing4SetupDatabase, setupEdit, nullptr, nullptr, 256},
    {"Servers", ing4SetupServers, setupEdit, nullptr, nullptr, 256},
    {"Databases", ing4SetupDatabases, setupEdit, nullptr, nullptr, 256},
    {"YieldProc", ing4SetupYieldProc, setupComboList, "0 - Dispatch,2 - Default,3 - Yield", "2 - Default", 0},
    {"Options", ing4SetupOptions, setupEdit, nullptr, nullptr, 80},
    {"LogonID", ing4SetupLogonId, setupEdit, nullptr, nullptr, 80},
};

const KvDialogItem setupItems[] = {
    {kvWindowStatic, noId, "Data &Source Name:"},
    {kvWindowEdit, setupControlName, nullptr},
    {kvWindowStatic, setupControlNameCompanion, "Data &Source Name"},
    {kvWindowStatic, noId, "&Description:"},
    {kvWindowEdit, setupControlDescription, nullptr},
    {kvWindowStatic, noId, "Se&rver Name:"},
    {kvWindowEdit, ing4SetupServerName, nullptr},
    {kvWindowStatic, noId, "Data&base:"},
    {kvWindowEdit, ing4SetupDatabase, nullptr},
    {kvWindowStatic, noId, "Ser&vers:"},
    {kvWindowEdit, ing4SetupServers, nullptr},
    {kvWindowStatic, noId, "Data&bases:"},
    {kvWindowEdit, ing4SetupDatabases, nullptr},
    {kvWindowStatic, noId, "&Yield Proc:"},
    {kvWindowComboBox, ing4SetupYieldProc, nullptr},
    {kvWindowStatic, noId, "&Options:"},
    {kvWindowEdit, ing4SetupOptions, nullptr},
    {kvWindowStatic, noId, "&Logon ID:"},
    {kvWindowEdit, ing4SetupLogonId, nullptr},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
};

const KvDialogItem logonItems[] = {
    {kvWindowStatic, noId, "&Server Name:"},
    {kvWindowComboBox, ing4LogonServer, nullptr},
    {kvWindowStatic, noId, "&Database Name:"},
    {kvWindowComboBox, ing4LogonDatabase, nullptr},
    {kvWindowStatic, noId, "&User Name:"},
    {kvWindowEdit, ing4LogonUser, nullptr},
    {kvWindowStatic, noId, "&Options:"},
    {kvWindowEdit, ing4LogonOptions, nullptr},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
};

const KvDialogTemplate dialogTemplates[] = {
    {ing4LogonDialogId, "Logon to INGRES 6.4/04", logonItems, sizeof(logonItems) / sizeof(logonItems[0])},
    {ing4SetupDialogId, "ODBC INGRES 6.4/04 Driver Setup", setupItems, sizeof(setupItems) / sizeof(setupItems[0])},
};

// The texts the logon dialog's controls take (at most 79 characters).
enum : uint32_t { controlTextBytes = 256 };

std::string itemText(KvWindow* dialog, uint16_t id) {
  unsigned char text[controlTextBytes];
  text[0] = 0;
  kvGetDlgItemText(dialog, id, text, sizeof(text));
  return kvC(text);
}

struct LogonRequest {
  Ing4Connection* connection;
  int shown;
};

// Shows the errors that the current list gained since it held before and
// takes them off it: they were the user's to read, not the application's.
void showNewErrors(KvWindow* dialog, uint32_t before) {
  KvErrorList* list = KvErrorKeeper::getErrorList();
  if (!list || list->getCount() <= before) return;
  static_cast<BaseErrorList*>(list)->displayErrorWin(dialog);
  KvErrorKeeper::clearErrorsSince(before);
}

KvStatus fillLogon(KvWindow* dialog, Ing4Connection* connection) {
  const struct {
    uint16_t id;
    uint32_t limit;
    const char* list;  // the data source's key whose items the box offers
    std::string text;
  } controls[] = {
      {ing4LogonServer, 18, "Servers", connection->getServerName()},
      {ing4LogonDatabase, 79, "Databases",
       connection->getDatabaseName() ? kvC(connection->getDatabaseName()) : ""},
      {ing4LogonUser, 24, nullptr, connection->getUserId() ? kvC(connection->getUserId()) : ""},
      {ing4LogonOptions, 79, nullptr, connection->getOptions()},
  };
  KvWindow* firstEmpty = nullptr;
  for (const auto& control : controls) {
    KvWindow* window = kvGetDlgItem(dialog, control.id);
    if (kvSetTextLimit(window, control.limit) != kvSuccess) return kvFailure;
    if (control.list && BaseAddListItems(window, connection->profileValue(control.list).c_str()) != kvSuccess)
      return kvFailure;
    if (kvSetWindowText(window, kvU(control.text.c_str())) != kvSuccess) return kvFailure;
    if (!firstEmpty && control.text.empty()) firstEmpty = window;
  }
  kvSetFocus(firstEmpty ? firstEmpty : kvGetDlgItem(dialog, ing4LogonServer));
  return kvSuccess;
}

// OK: the values typed go to the connection, which connects with them.
// A failed connect keeps the dialog; a connect that succeeded is saved
// into the data source.
intptr_t logonOk(KvWindow* dialog, LogonRequest* request) {
  Ing4Connection* connection = request->connection;
  KvErrorList* list = KvErrorKeeper::getErrorList();
  const uint32_t before = list ? list->getCount() : 0;
  if (connection->setLogonValues(itemText(dialog, ing4LogonServer), itemText(dialog, ing4LogonDatabase),
                                 itemText(dialog, ing4LogonUser), itemText(dialog, ing4LogonOptions)) != kvSuccess ||
      connection->finishConnect() != kvSuccess) {
    showNewErrors(dialog, before);
    return 1;
  }
  // The connection stands even when its values cannot be saved: the user
  // is told, the application connected.
  if (connection->saveLogonValues() != kvSuccess) showNewErrors(dialog, before);
  request->shown = 1;
  return kvEndDialog(dialog, kvIdOkButton) == kvSuccess;
}

intptr_t logonProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    auto* request = reinterpret_cast<LogonRequest*>(lParam);
    // A dialog that cannot be filled is not shown.
    if (kvSetWinPointer(dialog, request) != kvSuccess || fillLogon(dialog, request->connection) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    return 0;  // the focus is set
  }
  if (message != kvWmCommand) return 0;
  auto* request = static_cast<LogonRequest*>(kvGetWinPointer(dialog));
  if (!request) return 0;
  switch (uint16_t(wParam & 0xFFFF)) {
    case kvIdOkButton:
      return logonOk(dialog, request);
    case kvIdCancelButton:
      request->shown = 2;
      return kvEndDialog(dialog, kvIdCancelButton) == kvSuccess;
    default:
      return 0;
  }
}

}  // namespace

void ing4SetModalRunner(Ing4ModalRunner runner) { modalRunner = runner; }

KvStatus ing4LogonPrompt(Ing4Connection* connection, KvWindow* parent, int* shown) {
  *shown = 0;
  LogonRequest request{connection, 0};
  if (!modalRunner || modalRunner(parent, ing4LogonDialogId, logonProc, reinterpret_cast<intptr_t>(&request)) != 0) {
    // Without a dialog the connect goes on as one that prompts nothing;
    // the runner's "could not be shown" is no error of the connect.
    if (KvErrorKeeper::getLastErrorNumber() == 9999) KvErrorKeeper::clearLastError();
    return kvSuccess;
  }
  *shown = request.shown;
  return kvSuccess;
}

const SetupInfo* ing4SetupRows(uint16_t* count) {
  *count = sizeof(setupRows) / sizeof(setupRows[0]);
  return setupRows;
}

intptr_t ing4SetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    auto* info = reinterpret_cast<DSNInfoStruct*>(lParam);
    // A dialog that cannot be filled is not shown.
    if (kvSetWinPointer(dialog, info) != kvSuccess || BaseInitSetupDialog(dialog, info) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    // The yield procedure is not chosen here.
    kvEnableWindow(kvGetDlgItem(dialog, ing4SetupYieldProc), 0);
    BaseSetupNameChanged(dialog);
    return 1;
  }
  return message == kvWmCommand ? BaseSetupDialogCommand(dialog, wParam) : 0;
}

const KvDialogTemplate* ing4DialogTemplates(uint16_t* count) {
  *count = sizeof(dialogTemplates) / sizeof(dialogTemplates[0]);
  return dialogTemplates;
}
