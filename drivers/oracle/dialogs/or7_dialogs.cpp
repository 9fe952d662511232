// The Oracle7 driver's dialogs: the setup dialog of ConfigDSN (its keys in
// setupRows) and the logon prompt "Logon to Oracle", with their templates.
// Both run through the modal runner the driver sets at load time, so that
// tests play them from dialog scripts.
#include "drivers/oracle/dialogs/or7_dialogs.h"

#include "platform/headless/headless_window.h"
#include "util/error_list.h"
#include "util/os/win_util.h"

namespace {

// Id for static labels that no code addresses.
enum : uint16_t { noId = 0xFFFF };

// Set by or7SetModalRunner; while it is null, or7LogonPrompt shows nothing and reports *shown 0.
Or7ModalRunner modalRunner = nullptr;

// Key, control, kind, checked value or list, default, text limit.
const SetupInfo setupRows[] = {
    {"Description", setupControlDescription, setupEdit, nullptr, nullptr, 80},
    {"ServerName", or7SetupServerName, setupEdit, nullptr, nullptr, 100},
    {"Servers", or7SetupServers, setupEdit, nullptr, nullptr, 255},
    {"LogonID", or7SetupLogonId, setupEdit, nullptr, nullptr, 30},
    {"LockTimeOut", or7SetupLockTimeOut, setupComboList, "0 - NoWait,-1 - Wait", "-1 - Wait", 0},
    {"ArraySize", or7SetupArraySize, setupEdit, nullptr, "60000", 5},
    {"CatalogComments", or7SetupCatalogComments, setupCheckBox, "1", "0", 0},
};

// Each static label comes before the control it names, and "&" marks its accelerator letter.
const KvDialogItem setupItems[] = {
    {kvWindowStatic, noId, "Data &Source Name:"},
    {kvWindowEdit, setupControlName, nullptr},
    {kvWindowStatic, setupControlNameCompanion, "Data &Source Name"},
    {kvWindowStatic, noId, "&Description:"},
    {kvWindowEdit, setupControlDescription, nullptr},
    {kvWindowStatic, noId, "Se&rver Name:"},
    {kvWindowEdit, or7SetupServerName, nullptr},
    {kvWindowStatic, noId, "Ser&vers:"},
    {kvWindowEdit, or7SetupServers, nullptr},
    {kvWindowStatic, noId, "&Logon ID:"},
    {kvWindowEdit, or7SetupLogonId, nullptr},
    {kvWindowStatic, noId, "Lock &Time Out:"},
    {kvWindowComboBox, or7SetupLockTimeOut, nullptr},
    {kvWindowStatic, noId, "&Array Size:"},
    {kvWindowEdit, or7SetupArraySize, nullptr},
    {kvWindowCheckBox, or7SetupCatalogComments, "&Catalog comments"},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
};

// The server is a combo box, so the user may pick from the Servers list or type a name.
const KvDialogItem logonItems[] = {
    {kvWindowStatic, noId, "&Server Name:"},
    {kvWindowComboBox, or7LogonServer, nullptr},
    {kvWindowStatic, noId, "&User Name:"},
    {kvWindowEdit, or7LogonUser, nullptr},
    {kvWindowStatic, noId, "&Password:"},
    {kvWindowEdit, or7LogonPassword, nullptr},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
};

const KvDialogTemplate dialogTemplates[] = {
    {or7SetupDialogId, "Oracle7 Setup", setupItems, sizeof(setupItems) / sizeof(setupItems[0])},
    {or7LogonDialogId, "Logon to Oracle", logonItems, sizeof(logonItems) / sizeof(logonItems[0])},
};

// Travels as lParam into logonProc; confirmed stays 0 unless OK is pressed.
struct LogonRequest {
  Or7LogonValues* values;
  int confirmed;
};

std::string itemText(KvWindow* dialog, uint16_t id) {
  // Text longer than 255 bytes is cut off.
  unsigned char text[256];
  text[0] = 0;
  kvGetDlgItemText(dialog, id, text, sizeof(text));
  return kvC(text);
}

KvStatus fillLogon(KvWindow* dialog, const Or7LogonValues& values) {
  KvWindow* servers = kvGetDlgItem(dialog, or7LogonServer);
  // The profile's servers, separated by commas.
  size_t start = 0;
  // Example: "a, b,,c" adds "a", "b" and "c". Leading blanks are stripped, trailing blanks kept
  // and empty items skipped. "start <= size" lets the text after the last comma be read.
  while (!values.servers.empty() && start <= values.servers.size()) {
    size_t end = values.servers.find(',', start);
    if (end == std::string::npos) end = values.servers.size();
    std::string item = values.servers.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    if (!item.empty() && kvAddListItem(servers, kvU(item.c_str())) < 0) return kvFailure;
    start = end + 1;
  }
  // The server text is set after the list is filled, so a name that is not in the list still
  // shows.
  if (kvSetDlgItemText(dialog, or7LogonServer, kvU(values.server.c_str())) != kvSuccess) return kvFailure;
  return kvSetDlgItemText(dialog, or7LogonUser, kvU(values.user.c_str()));
}

intptr_t logonProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    // The request is stored on the window so that kvWmCommand can find it later.
    auto* request = reinterpret_cast<LogonRequest*>(lParam);
    // A dialog that cannot be filled is not shown.
    if (kvSetWinPointer(dialog, request) != kvSuccess || fillLogon(dialog, *request->values) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    return 1;
  }
  // Returning 0 leaves other messages unhandled.
  if (message != kvWmCommand) return 0;
  auto* request = static_cast<LogonRequest*>(kvGetWinPointer(dialog));
  // The low 16 bits of wParam carry the control id.
  const uint16_t control = uint16_t(wParam & 0xFFFF);
  if (!request || (control != kvIdOkButton && control != kvIdCancelButton)) return 0;
  // OK copies all three fields before the dialog ends; Cancel leaves values untouched and
  // confirmed at 0.
  if (control == kvIdOkButton) {
    request->values->server = itemText(dialog, or7LogonServer);
    request->values->user = itemText(dialog, or7LogonUser);
    request->values->password = itemText(dialog, or7LogonPassword);
    request->confirmed = 1;
  }
  // The button id becomes the dialog's end code.
  return kvEndDialog(dialog, control) == kvSuccess;
}

}  // namespace

// The rows give each field its text limit: ArraySize takes 5 characters, so values up to 99999 can
// be typed, but setupValueAccepted refuses any above 65535.
const SetupInfo* or7SetupRows(uint16_t* count) {
  *count = sizeof(setupRows) / sizeof(setupRows[0]);
  return setupRows;
}

intptr_t or7SetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    auto* info = reinterpret_cast<DSNInfoStruct*>(lParam);
    // A dialog that cannot be filled is not shown.
    if (kvSetWinPointer(dialog, info) != kvSuccess || BaseInitSetupDialog(dialog, info) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    // Runs once, after a successful fill and before the dialog shows.
    BaseSetupNameChanged(dialog);
    return 1;
  }
  // Commands go to the shared setup handling; other messages return 0.
  return message == kvWmCommand ? BaseSetupDialogCommand(dialog, wParam) : 0;
}

const KvDialogTemplate* or7DialogTemplates(uint16_t* count) {
  *count = sizeof(dialogTemplates) / sizeof(dialogTemplates[0]);
  return dialogTemplates;
}

// Called at load time; a null runner turns the logon prompt off.
void or7SetModalRunner(Or7ModalRunner runner) { modalRunner = runner; }

// *shown is 0 when no dialog appeared, 1 after OK and 2 after Cancel, as runLogonDialog and
// connectLogonDialogStart expect.
KvStatus or7LogonPrompt(KvWindow* parent, Or7LogonValues* values, int* shown) {
  *shown = 0;
  LogonRequest request{values, 0};
  if (!modalRunner ||
      modalRunner(parent, or7LogonDialogId, logonProc, reinterpret_cast<intptr_t>(&request)) != 0) {
    // Without a dialog the connection goes on as one that prompts nothing;
    // the runner's "could not be shown" is no error of the connect.
    if (KvErrorKeeper::getLastErrorNumber() == 9999) KvErrorKeeper::clearLastError();
    return kvSuccess;
  }
  *shown = request.confirmed ? 1 : 2;
  return kvSuccess;
}
