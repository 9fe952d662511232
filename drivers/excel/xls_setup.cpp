// The data-source setup both Excel drivers share (xls_setup.h).
#include "drivers/excel/xls_setup.h"

#include <cstring>
#include <strings.h>

#include "base/setup/base_setup.h"
#include "platform/headless/headless_desktop.h"
#include "platform/headless/headless_window.h"
#include "util/error_list.h"
#include "util/os/bos.h"
#include "util/os/win_util.h"

namespace {

// controlHelp is the Help button's id, helpContext the topic it opens, and noId marks labels that
// have no control id.
enum : uint16_t {
  controlHelp = 9,
  helpContext = 505,
  noId = 0xFFFF,
  // The entry's text is null until xlsSetupTemplate sets the driver's label.
  databaseLabelItem = 4,  // the index of control 300's label in the items
};
// The list is scanned this far, at most, for its closing double null.
enum : uint32_t { attributesMaxBytes = 2048 };

// One copy a driver library: the label of control 300 is the driver's.
KvDialogItem setupItems[] = {
    {kvWindowStatic, setupControlNameCompanion, "Data &Source Name:"},
    {kvWindowEdit, setupControlName, nullptr},
    {kvWindowStatic, noId, "D&escription:"},
    {kvWindowEdit, setupControlDescription, nullptr},
    {kvWindowStatic, noId, nullptr},
    {kvWindowEdit, xlsControlDatabase, nullptr},
    {kvWindowStatic, noId, "Optional Settings"},
    {kvWindowStatic, noId, "&File Open Cache:"},
    {kvWindowEdit, xlsControlFileOpenCache, nullptr},
    {kvWindowStatic, noId, "&Cache Size:"},
    {kvWindowEdit, xlsControlCacheSize, nullptr},
    {kvWindowStatic, noId, "&Rows to Scan:"},
    {kvWindowEdit, xlsControlScanRows, nullptr},
    {kvWindowCheckBox, xlsControlIntlSort, "&International Sort"},
    {kvWindowButton, kvIdOkButton, "OK"},
    {kvWindowButton, kvIdCancelButton, "Cancel"},
    {kvWindowButton, controlHelp, "&Help"},
};
// One template per library: xlsSetupTemplate writes its title and the database label before
// returning it.
KvDialogTemplate setupTemplate = {xlsSetupDialogId, nullptr, setupItems, sizeof(setupItems) / sizeof(setupItems[0])};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The directory control's text without its trailing separators.
void trimDirectoryControl(KvWindow* dialog) {
  KvWindow* control = kvGetDlgItem(dialog, xlsControlDatabase);
  if (!control) return;
  // Zero-filled and one byte past the largest value, so the text always ends in a null.
  unsigned char text[DSNInfoStruct::valueMaxBytes + 1] = {};
  kvGetWindowText(control, text, sizeof text);
  const size_t length = std::strlen(reinterpret_cast<char*>(text));
  xlsTrimDirectory(text);
  // The control is rewritten only when trimming shortened the text.
  if (std::strlen(reinterpret_cast<char*>(text)) != length && kvSetWindowText(control, text) != kvSuccess)
    KvErrorKeeper::clearLastError();  // the framework reads the control as it stands
}

}  // namespace

const KvDialogTemplate* xlsSetupTemplate(const char* title, const char* databaseLabel) {
  setupTemplate.title = title;
  setupItems[databaseLabelItem].text = databaseLabel;
  return &setupTemplate;
}

// Only init and command messages are handled; any other returns 0.
intptr_t xlsSetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam,
                            bool trimDirectory, const void* module) {
  if (message == kvWmInitDialog) {
    auto* info = reinterpret_cast<DSNInfoStruct*>(lParam);
    // If the data source info cannot be attached or the controls filled, the dialog ends with -1.
    if (kvSetWinPointer(dialog, info) != kvSuccess || BaseInitSetupDialog(dialog, info) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    BaseSetupNameChanged(dialog);
    return 1;
  }
  if (message != kvWmCommand) return 0;
  // The control id is the low word of wParam.
  const uint16_t control = uint16_t(wParam & 0xFFFF);
  if (control == controlHelp) {
    unsigned char help[bosNameBytes] = {0};
    if (bosGetModuleName(module, help) != kvSuccess) KvErrorKeeper::clearLastError();
    size_t length = std::strlen(reinterpret_cast<char*>(help));
    // The help file is named after the module by replacing its last three characters: drv.dll
    // becomes drv.HLP.
    if (length >= 3) std::memcpy(help + length - 3, "HLP", 3);
    kvWinHelp(dialog, help, kvHelpContext, helpContext);
    return 1;
  }
  // Only when the caller asks for it is the directory trimmed on OK, before the framework reads
  // the control.
  if (control == kvIdOkButton && trimDirectory) trimDirectoryControl(dialog);
  return BaseSetupDialogCommand(dialog, wParam);
}

void xlsTrimDirectory(unsigned char* text) {
  char* chars = reinterpret_cast<char*>(text);
  size_t length = std::strlen(chars);
  while (length > 1 && isSeparator(chars[length - 1])) --length;
  chars[length] = 0;
}

std::string xlsTrimDatabaseAttribute(const char* attributes) {
  if (!attributes) return std::string();
  size_t end = 0;
  while (end + 1 < attributesMaxBytes && (attributes[end] || attributes[end + 1])) ++end;
  if (end + 1 >= attributesMaxBytes) return std::string();
  std::string list;
  bool changed = false;
  for (const char* item = attributes; *item; item += std::strlen(item) + 1) {
    std::string text(item);
    const size_t equals = text.find('=');
    if (equals != std::string::npos) {
      const size_t keyStart = text.find_first_not_of(' ');
      // Blanks around the key are ignored, so " Database =" matches, while a longer key such as
      // DatabaseX does not.
      const size_t keyEnd = text.find_last_not_of(' ', equals - (equals ? 1 : 0));
      const bool database = equals > 0 && keyStart < equals && keyEnd - keyStart + 1 == 8 &&
                            strncasecmp(&text[keyStart], "Database", 8) == 0;
      if (database) {
        // The framework drops the blanks around a value: so does this.
        std::string value = text.substr(equals + 1);
        value.erase(0, value.find_first_not_of(' ') == std::string::npos ? value.size() : value.find_first_not_of(' '));
        while (!value.empty() && value.back() == ' ') value.pop_back();
        const size_t before = value.size();
        while (value.size() > 1 && isSeparator(value.back())) value.pop_back();
        if (value.size() != before) {
          text = text.substr(0, equals + 1) + value;
          changed = true;
        }
      }
    }
    list += text;
    list += '\0';
  }
  list += '\0';
  // An empty result means nothing changed. Otherwise the rebuilt list is returned, each item
  // null-terminated and the whole ending in a second null.
  return changed ? list : std::string();
}
