// The setup dialog's side of data-source setup: filling the controls from
// the rows' values when the dialog opens, reading them back when the user
// confirms, and the commands every setup dialog answers alike; see
// base_setup.h.
#include "base/setup/base_setup.h"

#include "base/setup/base_installer.h"
#include "platform/headless/headless_dialog.h"
#include "util/containers/str_functions.h"
#include "util/containers/text_convert.h"
#include "util/os/win_util.h"

#include <cstring>

namespace {

enum : uint32_t { nameLimit = 32, descriptionLimit = 255 };

// Nonzero when value is the first string of row (without regard to case).
int equalsFirst(const SetupInfo& row, const unsigned char* value) {
  return value && row.first && strEqualCi(value, kvU(row.first));
}

}  // namespace

KvStatus BaseAddListItems(KvWindow* combo, const char* list) {
  for (const char* p = list; p && *p;) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* end = std::strchr(p, ',');
    const size_t length = end ? size_t(end - p) : std::strlen(p);
    if (length > 0) {
      unsigned char item[256];
      const size_t kept = length < sizeof(item) ? length : sizeof(item) - 1;
      std::memcpy(item, p, kept);
      item[kept] = 0;
      if (kvAddListItem(combo, item) < 0) return kvFailure;
    }
    p = end ? end + 1 : p + length;
  }
  return kvSuccess;
}

namespace {

// The item of a list-filled combo box that shows value: the first whose
// text up to its first blank equals it (that part is what is written, so
// that a written value finds its item again), else the first equal to it
// whole; -1 for none.
int32_t findComboListItem(KvWindow* combo, const unsigned char* value) {
  const int32_t count = kvGetListCount(combo);
  const uint32_t valueLength = uint32_t(std::strlen(kvC(value)));
  for (int32_t i = 0; i < count; ++i) {
    unsigned char item[256];
    if (kvGetListItemText(combo, i, item, sizeof(item)) < 0) continue;
    if (strEqualCi(item, BaseSetupListValueLength(item), value, valueLength)) return i;
  }
  return kvFindListItem(combo, value);
}

// Shows the value of one row in its control.
KvStatus showRow(KvWindow* dialog, const SetupInfo& row, const unsigned char* value) {
  if (row.kind == setupNoControl) return kvSuccess;
  KvWindow* control = kvGetDlgItem(dialog, row.control);
  if (!control) return kvFailure;
  const unsigned char* text = value ? value : kvU("");
  switch (row.kind) {
    case setupEdit:
      if (kvSetTextLimit(control, row.limit) != kvSuccess) return kvFailure;
      return kvSetWindowText(control, text);
    case setupRadio:
      return kvSetCheck(control, *text && equalsFirst(row, text) ? kvChecked : kvUnchecked);
    case setupCheckBox:
      return kvSetCheck(control, equalsFirst(row, text) ? kvChecked : kvUnchecked);
    case setupCombo: {
      const int32_t index = kvFindListItem(control, text);
      return index < 0 ? kvSuccess : kvSetListSelection(control, index);
    }
    case setupComboList: {
      if (BaseAddListItems(control, row.first) != kvSuccess) return kvFailure;
      const int32_t index = findComboListItem(control, text);
      return index < 0 ? kvSuccess : kvSetListSelection(control, index);
    }
    default:
      return kvSuccess;
  }
}

// Reads one row's control back into its value; fails only for want of
// memory. A row whose control is missing (BaseInitSetupDialog refused that
// dialog) keeps its value.
KvStatus readRow(KvWindow* dialog, DSNInfoStruct* info, uint16_t i) {
  const SetupInfo& row = info->getRows()[i];
  if (row.kind == setupNoControl) return kvSuccess;
  KvWindow* control = kvGetDlgItem(dialog, row.control);
  if (!control) return kvSuccess;
  unsigned char text[DSNInfoStruct::valueMaxBytes + 1];
  switch (row.kind) {
    case setupEdit:
    case setupCombo:
      kvGetWindowText(control, text, sizeof(text));
      return info->setValue(i, text);
    case setupComboList:
      kvGetWindowText(control, text, sizeof(text));
      text[BaseSetupListValueLength(text)] = 0;
      return info->setValue(i, text);
    case setupRadio:
      return info->setValue(i, kvGetCheck(control) == kvChecked ? kvU(row.first) : nullptr);
    case setupCheckBox:
      return info->setValue(i, kvU(kvGetCheck(control) == kvChecked ? row.first : row.second));
    default:
      return kvSuccess;
  }
}

}  // namespace

uint32_t BaseSetupListValueLength(const unsigned char* value) {
  uint32_t n = 0;
  while (value[n] && value[n] != ' ' && value[n] != '\t') ++n;
  return n;
}

KvStatus BaseSetupListNumber(const unsigned char* value, uint32_t* number) {
  while (*value == ' ' || *value == '\t') ++value;
  const uint32_t length = BaseSetupListValueLength(value);
  return convert(value, uint16_t(length < 0xFFFF ? length : 0xFFFF), number);
}

KvStatus BaseInitSetupDialog(KvWindow* dialog, DSNInfoStruct* info) {
  KvWindow* name = kvGetDlgItem(dialog, setupControlName);
  KvWindow* description = kvGetDlgItem(dialog, setupControlDescription);
  KvWindow* companion = kvGetDlgItem(dialog, setupControlNameCompanion);
  if (!name || !description || !companion) return kvFailure;
  if (kvSetWindowText(name, info->getName()) != kvSuccess) return kvFailure;
  for (uint16_t i = 0; i < info->getRowCount(); ++i)
    if (showRow(dialog, info->getRows()[i], info->getValue(i)) != kvSuccess) return kvFailure;
  if (kvSetTextLimit(name, nameLimit) != kvSuccess || kvSetTextLimit(description, descriptionLimit) != kvSuccess)
    return kvFailure;
  // A data source that is being added under a given name keeps that name.
  if (info->getRequest() == DSNInfoStruct::requestAdd && *info->getName()) {
    kvEnableWindow(name, 0);
    kvEnableWindow(companion, 0);
  }
  return kvSuccess;
}

KvStatus BaseWriteValuesToIni(KvWindow* dialog, DSNInfoStruct* info) {
  unsigned char name[256];
  kvGetDlgItemText(dialog, setupControlName, name, sizeof(name));
  if (info->setName(name) != kvSuccess) {
    basePostSetupError(setupNoMemory, nullptr);
    return kvFailure;
  }
  for (uint16_t i = 0; i < info->getRowCount(); ++i) {
    if (readRow(dialog, info, i) != kvSuccess) {
      basePostSetupError(setupNoMemory, nullptr);
      return kvFailure;
    }
  }
  return SetDSNAttributes(info) ? kvSuccess : kvFailure;
}

void BaseSetupNameChanged(KvWindow* dialog) {
  kvEnableWindow(kvGetDlgItem(dialog, kvIdOkButton), kvGetWindowTextLength(kvGetDlgItem(dialog, setupControlName)));
}

intptr_t BaseSetupDialogCommand(KvWindow* dialog, uintptr_t wParam) {
  const uint16_t control = uint16_t(wParam & 0xFFFF);
  const uint16_t notification = uint16_t(wParam >> 16);
  auto* info = static_cast<DSNInfoStruct*>(kvGetWinPointer(dialog));
  if (!info) return 0;
  switch (control) {
    case kvIdOkButton:
      if (BaseWriteValuesToIni(dialog, info) != kvSuccess) return 1;
      return kvEndDialog(dialog, kvIdOkButton) == kvSuccess;
    case kvIdCancelButton:
      return kvEndDialog(dialog, kvIdCancelButton) == kvSuccess;
    case setupControlName:
      if (notification == kvEnChange) BaseSetupNameChanged(dialog);
      return 1;
    default:
      return 0;
  }
}
