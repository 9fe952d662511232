// The Ingres driver's setup dialog and keys; see ing4_dialogs.h.
#include "drivers/ingres/dialogs/ing4_dialogs.h"

#include "platform/headless/headless_window.h"
#include "util/os/win_util.h"

namespace {

enum : uint16_t { noId = 0xFFFF };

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

const KvDialogTemplate dialogTemplates[] = {
    {ing4SetupDialogId, "ODBC INGRES 6.4/04 Driver Setup", setupItems, sizeof(setupItems) / sizeof(setupItems[0])},
};

}  // namespace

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
