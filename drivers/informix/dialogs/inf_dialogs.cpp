// The Informix driver's dialogs: the setup dialog of ConfigDSN (its keys in
// setupRows), the logon prompt "Logon to INFORMIX" and its server options,
// with their templates. All run through the modal runner the driver sets at
// load time, so that tests play them from dialog scripts.
#include "drivers/informix/dialogs/inf_dialogs.h"

#include "platform/headless/headless_window.h"
#include "util/error_list.h"
#include "util/os/win_util.h"

namespace {

// Id given to every static label in the templates below; no code here looks a control up by it.
enum : uint16_t { noId = 0xFFFF };

// Stays null until infSetModalRunner is called. While it is null, infLogonPrompt reports the
// dialog as not shown and the Options button opens nothing.
InfModalRunner modalRunner = nullptr;

// fillProtocols adds these, in this order, to the protocol combo box of both the options dialog
// and the setup dialog.
const char* const protocols[] = {"ftp", "hparpa", "ipx", "lanman", "pathway",
                                 "pcnfs", "pcipx", "novlwp", "tcp-ip", "3open2"};

// Key, control, kind, checked value or list, default, text limit.
const SetupInfo setupRows[] = {
    {"Description", setupControlDescription, setupEdit, nullptr, nullptr, 80},
    {"Database", infControlDatabase, setupEdit, nullptr, nullptr, 80},
    {"Databases", infControlDatabases, setupEdit, nullptr, nullptr, 256},
    {"HostName", infControlHost, setupEdit, nullptr, nullptr, 18},
    {"LogonID", infControlUser, setupEdit, nullptr, nullptr, 8},
    {"Service", infControlService, setupEdit, nullptr, "sqlexec", 18},
    {"YieldProc", infControlYieldProc, setupComboList, "0 - Dispatch,1 - None,2 - Default,3 - Yield", "1 - None", 0},
    {"Protocol", infControlProtocol, setupCombo, nullptr, nullptr, 10},
    {"CursorBehavior", infControlCursorBehavior, setupComboList, "0 - Close,1 - Preserve", "0 - Close", 0},
};

// Every control named in setupRows appears here exactly once. The name edit and its companion
// label are added on top; setupRows does not list them.
const KvDialogItem setupItems[] = {
    {kvWindowStatic, noId, "Data &Source Name:"},
    {kvWindowEdit, setupControlName, nullptr},
    {kvWindowStatic, setupControlNameCompanion, "Data &Source Name"},
    {kvWindowStatic, noId, "&Description:"},
    {kvWindowEdit, setupControlDescription, nullptr},
    {kvWindowStatic, noId, "Database &Name:"},
    {kvWindowEdit, infControlDatabase, nullptr},
    {kvWindowStatic, noId, "Database &List:"},
    {kvWindowEdit, infControlDatabases, nullptr},
    {kvWindowStatic, noId, "Default &User Name:"},
    {kvWindowEdit, infControlUser, nullptr},
    {kvWindowStatic, noId, "&Host Name:"},
    {kvWindowEdit, infControlHost, nullptr},
    {kvWindowStatic, noId, "&Service Name:"},
    {kvWindowEdit, infControlService, nullptr},
    {kvWindowStatic, noId, "&Protocol Type:"},
    {kvWindowComboBox, infControlProtocol, nullptr},
    {kvWindowStatic, noId, "&Yield Proc:"},
    {kvWindowComboBox, infControlYieldProc, nullptr},
    {kvWindowStatic, noId, "&Cursor Behavior:"},
    {kvWindowComboBox, infControlCursorBehavior, nullptr},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
};

// The database control is a combo box, filled from the data source's Databases list by fillLogon.
// The Options button is handled in logonProc rather than ending the dialog.
const KvDialogItem logonItems[] = {
    {kvWindowStatic, noId, "&Database Name:"},
    {kvWindowComboBox, infControlDatabase, nullptr},
    {kvWindowStatic, noId, "Host &Name:"},
    {kvWindowEdit, infControlHost, nullptr},
    {kvWindowStatic, noId, "&User Name:"},
    {kvWindowEdit, infControlUser, nullptr},
    {kvWindowStatic, noId, "&Password:"},
    {kvWindowEdit, infControlPassword, nullptr},
    {kvWindowButton, infControlOptions, "&Options..."},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
};

const KvDialogItem optionsItems[] = {
    {kvWindowStatic, noId, "&Service Name:"},
    {kvWindowEdit, infControlService, nullptr},
    {kvWindowStatic, noId, "&Protocol Type:"},
    {kvWindowComboBox, infControlProtocol, nullptr},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
};

// infDialogTemplates hands this table out so the runner can find a template by its id. The item
// counts come from sizeof, so adding an item needs no count change.
const KvDialogTemplate dialogTemplates[] = {
    {infLogonDialogId, "Logon to INFORMIX", logonItems, sizeof(logonItems) / sizeof(logonItems[0])},
    {infOptionsDialogId, "INFORMIX Server Options", optionsItems, sizeof(optionsItems) / sizeof(optionsItems[0])},
    {infSetupDialogId, "ODBC INFORMIX Driver Setup", setupItems, sizeof(setupItems) / sizeof(setupItems[0])},
};

// The texts the logon dialog's controls take, at most 255 characters.
enum : uint32_t { controlTextBytes = 256 };

// text[0] is zeroed first so that a read that writes nothing yields an empty string. Text longer
// than 255 characters cannot come back whole.
std::string itemText(KvWindow* dialog, uint16_t id) {
  unsigned char text[controlTextBytes];
  text[0] = 0;
  kvGetDlgItemText(dialog, id, text, sizeof(text));
  return kvC(text);
}

// A negative index from kvAddListItem counts as failure and stops the fill. The items added before
// it stay in the list.
KvStatus fillProtocols(KvWindow* dialog) {
  KvWindow* box = kvGetDlgItem(dialog, infControlProtocol);
  for (const char* protocol : protocols)
    if (kvAddListItem(box, kvU(protocol)) < 0) return kvFailure;
  return kvSuccess;
}

// confirmed stays 0 unless OK is pressed; infLogonPrompt turns it into shown 1 or 2. values is
// written in place, both by OK here and by the options dialog.
struct LogonRequest {
  InfLogonValues* values;
  int confirmed;
};

// On init, the values pointer is stored as the window pointer so that later command messages can
// find it. If storing it or any fill fails, the dialog ends with -1.
intptr_t optionsProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    auto* values = reinterpret_cast<InfLogonValues*>(lParam);
    if (kvSetWinPointer(dialog, values) != kvSuccess || fillProtocols(dialog) != kvSuccess ||
        kvSetDlgItemText(dialog, infControlService, kvU(values->service.c_str())) != kvSuccess ||
        kvSetDlgItemText(dialog, infControlProtocol, kvU(values->protocol.c_str())) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    return 1;
  }
  if (message != kvWmCommand) return 0;
  auto* values = static_cast<InfLogonValues*>(kvGetWinPointer(dialog));
  // The low 16 bits of wParam carry the control id.
  const uint16_t control = uint16_t(wParam & 0xFFFF);
  if (!values || (control != kvIdOkButton && control != kvIdCancelButton)) return 0;
  // Only OK copies the two texts back. Cancel leaves service and protocol as they were.
  if (control == kvIdOkButton) {
    values->service = itemText(dialog, infControlService);
    values->protocol = itemText(dialog, infControlProtocol);
  }
  return kvEndDialog(dialog, control) == kvSuccess;
}

// Fills the database list first, then sets the four texts. Focus goes to the first empty one, in
// the order database, host, user, password. For example, with database and host given and user
// empty, the user edit gets focus.
KvStatus fillLogon(KvWindow* dialog, const InfLogonValues& values) {
  KvWindow* databases = kvGetDlgItem(dialog, infControlDatabase);
  for (const std::string& item : infListItems(values.databases))
    if (kvAddListItem(databases, kvU(item.c_str())) < 0) return kvFailure;
  const struct {
    uint16_t id;
    const std::string* text;
  } controls[] = {{infControlDatabase, &values.database}, {infControlHost, &values.host},
                  {infControlUser, &values.user}, {infControlPassword, &values.password}};
  KvWindow* firstEmpty = nullptr;
  for (const auto& control : controls) {
    if (kvSetDlgItemText(dialog, control.id, kvU(control.text->c_str())) != kvSuccess) return kvFailure;
    if (!firstEmpty && control.text->empty()) firstEmpty = kvGetDlgItem(dialog, control.id);
  }
  if (firstEmpty) kvSetFocus(firstEmpty);
  return kvSuccess;
}

// Works like optionsProc, but the window pointer is the LogonRequest, so confirmed can be reported
// back as well as the values.
intptr_t logonProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    auto* request = reinterpret_cast<LogonRequest*>(lParam);
    // A dialog that cannot be filled is not shown.
    if (kvSetWinPointer(dialog, request) != kvSuccess || fillLogon(dialog, *request->values) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    return 1;
  }
  if (message != kvWmCommand) return 0;
  auto* request = static_cast<LogonRequest*>(kvGetWinPointer(dialog));
  const uint16_t control = uint16_t(wParam & 0xFFFF);
  if (!request) return 0;
  // The options dialog writes service and protocol straight into request->values. runLogonDialog
  // applies them only if this dialog is then confirmed, because a cancel returns before values are
  // read. A runner failure with last error 9999 is cleared so the connect does not report it;
  // other errors stay.
  if (control == infControlOptions) {
    // The server options; a dialog that cannot be shown leaves them as they were.
    if (modalRunner &&
        modalRunner(dialog, infOptionsDialogId, optionsProc, reinterpret_cast<intptr_t>(request->values)) != 0 &&
        KvErrorKeeper::getLastErrorNumber() == 9999)
      KvErrorKeeper::clearLastError();
    // Returns 1 whether or not the options dialog ran, so the logon dialog stays open.
    return 1;
  }
  if (control != kvIdOkButton && control != kvIdCancelButton) return 0;
  // OK takes all four texts as they stand, the password included. Whatever is left in the database
  // combo is read, whether typed or picked.
  if (control == kvIdOkButton) {
    request->values->database = itemText(dialog, infControlDatabase);
    request->values->host = itemText(dialog, infControlHost);
    request->values->user = itemText(dialog, infControlUser);
    request->values->password = itemText(dialog, infControlPassword);
    request->confirmed = 1;
  }
  return kvEndDialog(dialog, control) == kvSuccess;
}

}  // namespace

// For example, ` x,"a,b" z,,y ` gives x, a,b and "y ". Only leading blanks are skipped, so the
// unquoted last item keeps its trailing blank. Text between a closing quote and the next comma is
// dropped, and empty items are not returned.
std::vector<std::string> infListItems(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start < list.size()) {
    while (start < list.size() && list[start] == ' ') ++start;
    size_t end;
    std::string item;
    if (start < list.size() && list[start] == '"') {
      end = list.find('"', start + 1);
      // An unclosed quote takes the rest of the list as its item.
      if (end == std::string::npos) end = list.size();
      item = list.substr(start + 1, end - start - 1);
      end = list.find(',', end);
      if (end == std::string::npos) end = list.size();
    } else {
      end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      item = list.substr(start, end - start);
    }
    if (!item.empty()) items.push_back(item);
    // When end is list.size(), this moves start past the end and the loop stops.
    start = end + 1;
  }
  return items;
}

const SetupInfo* infSetupRows(uint16_t* count) {
  *count = sizeof(setupRows) / sizeof(setupRows[0]);
  return setupRows;
}

intptr_t infSetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    auto* info = reinterpret_cast<DSNInfoStruct*>(lParam);
    // A dialog that cannot be filled is not shown. The protocol list is
    // filled first, so that the data source's protocol is selected in it.
    if (kvSetWinPointer(dialog, info) != kvSuccess || fillProtocols(dialog) != kvSuccess ||
        BaseInitSetupDialog(dialog, info) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    // The Yield Proc box is disabled after the base fill. It shows whatever that fill set but
    // cannot be changed here.
    kvEnableWindow(kvGetDlgItem(dialog, infControlYieldProc), 0);
    BaseSetupNameChanged(dialog);
    return 1;
  }
  return message == kvWmCommand ? BaseSetupDialogCommand(dialog, wParam) : 0;
}

const KvDialogTemplate* infDialogTemplates(uint16_t* count) {
  *count = sizeof(dialogTemplates) / sizeof(dialogTemplates[0]);
  return dialogTemplates;
}

void infSetModalRunner(InfModalRunner runner) { modalRunner = runner; }

// shown is zeroed first so that both the no-runner path and the failed-runner path report 0. Every
// path shown here returns kvSuccess.
KvStatus infLogonPrompt(KvWindow* parent, InfLogonValues* values, int* shown) {
  *shown = 0;
  LogonRequest request{values, 0};
  if (!modalRunner ||
      modalRunner(parent, infLogonDialogId, logonProc, reinterpret_cast<intptr_t>(&request)) != 0) {
    // Without a dialog the connection goes on as one that prompts nothing;
    // the runner's "could not be shown" is no error of the connect.
    if (KvErrorKeeper::getLastErrorNumber() == 9999) KvErrorKeeper::clearLastError();
    return kvSuccess;
  }
  *shown = request.confirmed ? 1 : 2;
  return kvSuccess;
}
