// What the text driver's dialogs share: message boxes from the driver's
// strings, whole numbers read from edit controls, and the text of the
// newest error of a private error list.
#pragma once

#include "platform/headless/headless_window.h"
#include "util/error_list.h"
#include "util/os/message_box.h"

#include <string>

// A message box with the driver's strings textId and titleId; its answer.
int txtAsk(KvWindow* owner, uint16_t textId, uint16_t titleId, uint32_t style);
// A message box with a text of its own under the driver's string titleId.
int txtTell(KvWindow* owner, const std::string& text, uint16_t titleId, uint32_t style);

// The text of control id of dialog.
std::string txtControlText(KvWindow* dialog, uint16_t id);

// Tells the user under titleId that what label names must be a whole
// number from low to high (strTxtOutOfRange).
void txtTellOutOfRange(KvWindow* owner, const char* label, uint32_t low, uint32_t high, uint16_t titleId);

// The whole number in control id, from low to high: an empty control reads
// as emptyValue. Anything else tells the user strTxtOutOfRange, naming the
// value by label, under titleId, and fails.
bool txtReadNumber(KvWindow* dialog, uint16_t id, const char* label, uint32_t low, uint32_t high,
                   uint32_t emptyValue, uint16_t titleId, uint32_t* value);

// An error list made current for the dialog code that reports into one,
// so that its messages can be shown instead of reaching a caller's list.
class TxtDialogErrors {
 public:
  // The newest error's text ("" when there is none).
  std::string text();

 private:
  KvPrivateErrorList errors_;
};
