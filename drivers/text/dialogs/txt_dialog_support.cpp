// Shared helpers of the text driver's dialogs; see txt_dialog_support.h.
#include "drivers/text/dialogs/txt_dialog_support.h"

#include "drivers/text/text_message_ids.h"
#include "drivers/text/text_messages.h"

#include <cstdio>

// Both strings come from the driver's string table by id, so the caller passes only ids and the
// style; the box's answer is returned unchanged.
int txtAsk(KvWindow* owner, uint16_t textId, uint16_t titleId, uint32_t style) {
  return kvMessageBox(owner, kvU(txtString(textId)), kvU(txtString(titleId)), style);
}

int txtTell(KvWindow* owner, const std::string& text, uint16_t titleId, uint32_t style) {
  return kvMessageBox(owner, kvU(text.c_str()), kvU(txtString(titleId)), style);
}

// The buffer holds the reported length plus one for the terminator the read writes, then shrinks
// to the count actually copied.
std::string txtControlText(KvWindow* dialog, uint16_t id) {
  KvWindow* control = kvGetDlgItem(dialog, id);
  std::string text(kvGetWindowTextLength(control) + 1, '\0');
  text.resize(kvGetWindowText(control, kvU(&text[0]), uint32_t(text.size())));
  return text;
}

bool txtReadNumber(KvWindow* dialog, uint16_t id, const char* label, uint32_t low, uint32_t high,
                   uint32_t emptyValue, uint16_t titleId, uint32_t* value) {
  std::string text = txtControlText(dialog, id);
  const size_t begin = text.find_first_not_of(" \t");
  const size_t end = text.find_last_not_of(" \t");
  // Only spaces and tabs are trimmed: "  42 " reads as 42, and a control holding only blanks gets
  // emptyValue with no range check.
  text = begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
  if (text.empty()) {
    *value = emptyValue;
    return true;
  }
  uint64_t number = 0;
  // At most ten digits, so the total (at most 9999999999) fits in 64 bits before the 32-bit bounds
  // are checked; a sign or an eleventh digit fails.
  bool good = text.size() <= 10;
  for (char c : text) {
    if (!good) break;
    good = c >= '0' && c <= '9';
    number = number * 10 + uint64_t(c - '0');
  }
  if (good && number >= low && number <= high) {
    *value = uint32_t(number);
    return true;
  }
  txtTellOutOfRange(dialog, label, low, high, titleId);
  return false;
}

void txtTellOutOfRange(KvWindow* owner, const char* label, uint32_t low, uint32_t high, uint16_t titleId) {
  char message[256];
  std::snprintf(message, sizeof(message), txtString(strTxtOutOfRange), label, low, high);
  txtTell(owner, message, titleId, kvMbOk | kvMbIconExclamation);
}

std::string TxtDialogErrors::text() {
  KvError* error = errors_.newestError();
  if (!error) return "";
  // The driver's own messages take their text from a connection, which a
  // dialog has none of: the string table gives it, without its values.
  const char* text = kvC(error->getErrorText());
  // An empty text falls back to the string whose id is the error's number.
  return *text ? text : txtString(error->getNumber());
}
