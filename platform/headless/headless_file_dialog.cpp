// The open-file dialog; see headless_file_dialog.h.
#include "platform/headless/headless_file_dialog.h"

#include "platform/headless/headless_dialog_template.h"
#include "util/os/bos.h"
#include "util/os/message_box.h"
#include "util/error_list.h"
#include "util/os/win_util.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Labels that no code looks up share this id.
enum : uint16_t { noId = 0xFFFF };

// The controls of the Open template, looked up by id. The directory static gets its text in
// initFileDialog, the combo box gets the filter's descriptions and the edit gets the name; the
// labels with noId are never addressed.
const KvDialogItem fileItems[] = {
    {kvWindowStatic, kvFileDialogDirectory, nullptr},
    {kvWindowStatic, noId, "File &name:"},
    {kvWindowEdit, kvFileDialogName, nullptr},
    {kvWindowStatic, noId, "Files of &type:"},
    {kvWindowComboBox, kvFileDialogTypes, nullptr},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
};

// The only template of this layer. It is registered under &moduleTag on the first call of
// kvGetOpenFileName.
const KvDialogTemplate fileTemplates[] = {
    {kvFileDialogId, "Open", fileItems, sizeof(fileItems) / sizeof(fileItems[0])},
};

// The layer's own templates are kept under this address.
const char moduleTag = 0;
// Makes concurrent first calls register the templates once.
std::once_flag registered;

// Runs when the module is unloaded and drops every template registered under &moduleTag, since the
// key is that byte's address.
__attribute__((destructor)) void forgetTemplates() { kvUnregisterDialogTemplates(&moduleTag); }

// What a request's dialog works with.
struct FileDialogState {
  // Owned by the caller of kvGetOpenFileName. The dialog is modal and this state lives on that
  // call's stack, so the request outlives the dialog.
  KvOpenFileName* request;
  // A copy of the request's initial directory. When it is empty, a relative name goes to bospath
  // unjoined.
  unsigned char directory[bosPathBytes];
};

// Shows the message under the dialog's own title, cut to 255 bytes.
void tellUser(KvWindow* dialog, const char* text) {
  unsigned char title[256];
  kvGetWindowText(dialog, title, sizeof(title));
  kvMessageBox(dialog, kvU(text), title, kvMbOk | kvMbIconExclamation);
}

// Stores state on the window first, so that fileDialogProc can find it on each later command. Any
// failure here makes the caller close the dialog with -1.
KvStatus initFileDialog(KvWindow* dialog, FileDialogState* state) {
  if (kvSetWinPointer(dialog, state) != kvSuccess) return kvFailure;
  const KvOpenFileName* request = state->request;
  if (request->title && kvSetWindowText(dialog, kvU(request->title)) != kvSuccess) return kvFailure;
  if (kvSetDlgItemText(dialog, kvFileDialogDirectory, state->directory) != kvSuccess) return kvFailure;
  KvWindow* types = kvGetDlgItem(dialog, kvFileDialogTypes);
  // Descriptions and patterns alternate; an empty description ends the list.
  for (const char* p = request->filter; p && *p;) {
    if (kvAddListItem(types, kvU(p)) < 0) return kvFailure;
    p += std::strlen(p) + 1;
    p += std::strlen(p) + 1;
  }
  if (kvGetListCount(types) > 0 && kvSetListSelection(types, 0) != kvSuccess) return kvFailure;
  if (request->file[0] && kvSetDlgItemText(dialog, kvFileDialogName, request->file) != kvSuccess)
    return kvFailure;
  // Only the dialog's position depends on centering, so its failure is ignored.
  kvIgnoreStatus(winCenterBox(dialog));
  kvSetFocus(kvGetDlgItem(dialog, kvFileDialogName));
  return kvSuccess;
}

// OK: the typed name as a full path, checked as the flags ask. False (the
// dialog stays open) after telling the user what is wrong.
bool acceptName(KvWindow* dialog, FileDialogState* state) {
  KvOpenFileName* request = state->request;
  unsigned char typed[bosPathBytes];
  kvGetDlgItemText(dialog, kvFileDialogName, typed, sizeof(typed));
  // An empty name leaves the dialog open without a message.
  if (!typed[0]) return false;
  for (unsigned char* p = typed; *p; ++p)
    if (*p == '\\') *p = '/';
  // A relative name, with or without directories of its own, lies in the
  // dialog's directory.
  unsigned char joined[bosPathBytes];
  unsigned char path[bosPathBytes];
  // The path layer reports into the current list; what it says is shown
  // here instead, so a private list keeps it from the caller's.
  KvErrorList errors(nullptr, 1);
  // Must be given up again before any message box is shown.
  KvErrorKeeper::setErrorList(&errors);
  KvStatus built = kvSuccess;
  // A directory "/data" with a typed "in/orders.txt" gives "/data/in/orders.txt". A typed "/tmp/a"
  // is used as it stands.
  if (typed[0] != '/' && state->directory[0]) built = bosJoinPath(joined, state->directory, typed);
  else std::strcpy(kvC(joined), kvC(typed));
  if (built == kvSuccess) built = bospath(path, nullptr, joined, nullptr);
  KvErrorKeeper::giveUpErrorList();
  char text[bosPathBytes + 100];
  if (built != kvSuccess) {
    std::snprintf(text, sizeof(text), "%s\nThe file name is not valid.", kvC(typed));
    tellUser(dialog, text);
    return false;
  }
  if (request->flags & (kvOfnPathMustExist | kvOfnFileMustExist)) {
    unsigned char directory[bosPathBytes];
    std::strcpy(kvC(directory), kvC(path));
    // The directory part of the full path. For "/data/orders.txt" the slash is cut, giving
    // "/data". For "/orders.txt" the slash sits at index 0 and is kept, giving "/". Without a
    // slash the whole path is tested.
    unsigned char* slash = kvU(std::strrchr(kvC(directory), '/'));
    if (slash) slash[slash == directory ? 1 : 0] = 0;
    if (!(bosfattr(directory) & bosAttrDirectory)) {
      std::snprintf(text, sizeof(text), "%s\nPath does not exist.\nCheck the path and try again.", kvC(typed));
      tellUser(dialog, text);
      return false;
    }
  }
  if ((request->flags & kvOfnFileMustExist) && !bosexist(path)) {
    std::snprintf(text, sizeof(text), "%s\nFile not found.\nCheck the file name and try again.", kvC(typed));
    tellUser(dialog, text);
    return false;
  }
  const size_t length = std::strlen(kvC(path));
  // The terminator needs a byte too: with fileBytes 20, at most 19 characters fit.
  if (length >= request->fileBytes) {
    std::snprintf(text, sizeof(text), "%s\nThe path is too long.", kvC(typed));
    tellUser(dialog, text);
    return false;
  }
  std::memcpy(request->file, path, length + 1);
  return true;
}

intptr_t fileDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    if (initFileDialog(dialog, reinterpret_cast<FileDialogState*>(lParam)) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    return 0;
  }
  if (message != kvWmCommand) return 0;
  // Commands that come before the state is stored are ignored.
  auto* state = static_cast<FileDialogState*>(kvGetWinPointer(dialog));
  if (!state) return 0;
  // The low word of wParam carries the control's id.
  switch (uint16_t(wParam & 0xFFFF)) {
    case kvIdOkButton:
      if (acceptName(dialog, state)) kvIgnoreStatus(kvEndDialog(dialog, kvIdOkButton));
      // Returns 1 whether or not the name was accepted: the command is handled either way.
      return 1;
    case kvIdCancelButton:
      kvIgnoreStatus(kvEndDialog(dialog, kvIdCancelButton));
      return 1;
    default:
      return 0;
  }
}

}  // namespace

int kvGetOpenFileName(KvOpenFileName* request) {
  // Returns without showing anything when there is no buffer to receive the path.
  if (!request || !request->file || request->fileBytes == 0) return 0;
  std::call_once(registered, [] {
    kvIgnoreStatus(kvRegisterDialogTemplates(&moduleTag, fileTemplates, sizeof(fileTemplates) / sizeof(fileTemplates[0])));
  });
  FileDialogState state;
  state.request = request;
  state.directory[0] = 0;
  const unsigned char* initial = request->initialDirectory;
  // An initial directory that does not fit is dropped, leaving the directory empty.
  if (initial && initial[0] && std::strlen(kvC(initial)) < sizeof(state.directory))
    std::strcpy(kvC(state.directory), kvC(initial));
  const intptr_t result =
      kvDialogBoxParam(&moduleTag, kvFileDialogId, request->owner, fileDialogProc, reinterpret_cast<intptr_t>(&state));
  // Cancel, -1 from a failed init, and any other result all give 0.
  return result == kvIdOkButton;
}
