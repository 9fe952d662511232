// The text driver's data-source setup: its setup keys, the setup dialog
// ConfigDSN shows when the installer gives it a window, and the Define
// button's road (also the connection's setup option): a file chosen, then
// the Define Table dialog for it, until the file chooser is cancelled.
#include "drivers/text/dialogs/txt_dialog_ids.h"
#include "drivers/text/dialogs/txt_dialog_support.h"
#include "drivers/text/dialogs/txt_dialogs.h"

#include "drivers/text/text_message_ids.h"
#include "drivers/text/text_messages.h"
#include "platform/headless/headless_file_dialog.h"
#include "util/os/bos.h"
#include "util/os/win_util.h"

#include <cstring>

namespace {

// The keys of a text data source. ExtraExtensions has no control of the
// framework's: the dialog shows it in 309 while 308 is checked.
const SetupInfo setupRows[] = {
    {"Description", setupControlDescription, setupEdit, nullptr, "", 80},
    {"Database", txtSetupDirectory, setupEdit, nullptr, "", 128},
    {"ScanRows", txtSetupScanRows, setupEdit, nullptr, "25", 5},
    {"TableType", txtSetupTableType, setupCombo, nullptr, "Comma", 0},
    {"Delimiter", txtSetupDelimiter, setupEdit, nullptr, "", 2},
    {"UndefinedTable", txtSetupPrompt, setupRadio, "PROMPT", "GUESS", 0},
    {"UndefinedTable", txtSetupGuess, setupRadio, "GUESS", "GUESS", 0},
    {"ExtraExtensions", txtSetupExtensions, setupNoControl, nullptr, "", 0},
    {"FileOpenCache", txtSetupOpenCache, setupEdit, nullptr, "0", 255},
    {"CacheSize", txtSetupCacheSize, setupEdit, nullptr, "4", 10},
    {"FirstLineNames", txtSetupFirstLineNames, setupCheckBox, "1", "0", 0},
    {"IntlSort", txtSetupIntlSort, setupCheckBox, "1", "0", 0},
    {"Charset", txtSetupOem, setupCheckBox, "IBMPC", "ANSI", 0},
};
constexpr uint16_t rowCount = sizeof(setupRows) / sizeof(setupRows[0]);
constexpr uint16_t extensionsRow = 7;
constexpr uint32_t extensionsLimit = 255;

// The table type combo box, in the order of the driver's strings.
const uint16_t tableTypeNames[] = {strTxtTypeComma, strTxtTypeTab, strTxtTypeFixed, strTxtTypeCharacter};

// The file chooser's patterns: descriptions and patterns, each ended by a
// zero, the list by an empty description.
const char chooserFilter[] = "Text Files\0*.txt;*.csv\0All Files\0*.*\0";
constexpr uint32_t chooserPathBytes = 256;

// Splits a path at its last "/" (or "\"): the directory before it, or
// defaultDirectory when there is none, and the file after it.
void splitPath(const std::string& path, const unsigned char* defaultDirectory, std::string* directory,
               std::string* file) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    *directory = defaultDirectory ? kvC(defaultDirectory) : ".";
    *file = path;
  } else {
    *directory = slash == 0 ? "/" : path.substr(0, slash);
    *file = path.substr(slash + 1);
  }
}

void defineFile(KvWindow* owner, const std::string& path, const unsigned char* defaultDirectory, uint32_t scanRows) {
  TxtDefineInfo info;
  splitPath(path, defaultDirectory, &info.directory, &info.file);
  info.scanRows = scanRows;
  // Each file's dialog stands alone: how it ended changes nothing here.
  txtDefineTable(owner, &info);
}

// A file chosen by the user, or false when the chooser was cancelled (or
// could not be shown).
bool chooseFile(KvWindow* owner, const unsigned char* directory, std::string* path) {
  unsigned char file[chooserPathBytes];
  file[0] = 0;
  KvOpenFileName request = {owner,    "Define File",    chooserFilter,
                            directory, file, sizeof(file), kvOfnHideReadOnly | kvOfnPathMustExist | kvOfnFileMustExist};
  if (!kvGetOpenFileName(&request)) return false;
  *path = kvC(file);
  return true;
}

// The Define Table dialog for each file the chooser gives, starting in
// directory (null: the current one), until it is cancelled.
void defineChosenFiles(KvWindow* owner, const unsigned char* directory, uint32_t scanRows) {
  std::string path;
  while (chooseFile(owner, directory, &path)) defineFile(owner, path, directory, scanRows);
}

KvStatus initSetupDialog(KvWindow* dialog, DSNInfoStruct* info) {
  if (kvSetWinPointer(dialog, info) != kvSuccess) return kvFailure;
  kvIgnoreStatus(winCenterBox(dialog));
  KvWindow* tableTypes = kvGetDlgItem(dialog, txtSetupTableType);
  for (uint16_t id : tableTypeNames)
    if (kvAddListItem(tableTypes, kvU(txtString(id))) < 0) return kvFailure;
  if (BaseInitSetupDialog(dialog, info) != kvSuccess) return kvFailure;
  if (kvSetTextLimit(kvGetDlgItem(dialog, txtSetupExtensions), extensionsLimit) != kvSuccess) return kvFailure;
  const unsigned char* extensions = info->getValue(extensionsRow);
  if (extensions && extensions[0]) {
    if (kvSetDlgItemText(dialog, txtSetupExtensions, extensions) != kvSuccess ||
        kvCheckDlgButton(dialog, txtSetupUseExtensions, kvChecked) != kvSuccess)
      return kvFailure;
  }
  BaseSetupNameChanged(dialog);
  kvSetFocus(kvGetDlgItem(dialog, setupControlName));
  return kvSuccess;
}

// Define...: files chosen in the directory the dialog shows, each defined
// in turn, with the rows to scan the dialog shows (25 when it shows none
// or no number).
void defineFromSetup(KvWindow* dialog) {
  const std::string directory = txtControlText(dialog, txtSetupDirectory);
  std::string rows = txtControlText(dialog, txtSetupScanRows);
  uint32_t scanRows = 25;
  if (!rows.empty() && rows.size() <= 7 && rows.find_first_not_of("0123456789") == std::string::npos)
    scanRows = uint32_t(std::stoul(rows));
  defineChosenFiles(dialog, directory.empty() ? nullptr : kvU(directory.c_str()), scanRows);
}

// OK's preparation: the directory without trailing separators, the
// extension list when its box is checked (the framework then writes the
// data source).
KvStatus prepareSetup(KvWindow* dialog) {
  auto* info = static_cast<DSNInfoStruct*>(kvGetWinPointer(dialog));
  if (!info) return kvSuccess;  // the framework's command answers nothing either
  std::string directory = txtControlText(dialog, txtSetupDirectory);
  while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\')) directory.pop_back();
  if (kvSetDlgItemText(dialog, txtSetupDirectory, kvU(directory.c_str())) != kvSuccess) return kvFailure;
  const std::string extensions = kvIsDlgButtonChecked(dialog, txtSetupUseExtensions) == kvChecked
                                     ? txtControlText(dialog, txtSetupExtensions)
                                     : std::string();
  if (info->setValue(extensionsRow, kvU(extensions.c_str())) != kvSuccess) {
    basePostSetupError(setupNoMemory, nullptr);
    return kvFailure;
  }
  return kvSuccess;
}

}  // namespace

const SetupInfo* txtSetupRows(uint16_t* count) {
  *count = rowCount;
  return setupRows;
}

intptr_t txtSetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == kvWmInitDialog) {
    // A dialog that cannot be filled is not shown.
    if (initSetupDialog(dialog, reinterpret_cast<DSNInfoStruct*>(lParam)) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    return 0;
  }
  if (message != kvWmCommand) return 0;
  switch (uint16_t(wParam & 0xFFFF)) {
    case kvIdOkButton:
      // A failed preparation keeps the dialog open, with the installer error set.
      if (prepareSetup(dialog) != kvSuccess) return 1;
      break;
    case txtSetupDefine:
      defineFromSetup(dialog);
      return 1;
    case txtHelpButton:
      return 1;
  }
  return BaseSetupDialogCommand(dialog, wParam);
}

void txtBringSetupDialog(KvWindow* owner, const unsigned char* path, const unsigned char* defaultDirectory,
                         uint32_t scanRows) {
  if (path && path[0]) {
    defineFile(owner, kvC(path), defaultDirectory, scanRows);
    return;
  }
  defineChosenFiles(owner, defaultDirectory, scanRows);
}
