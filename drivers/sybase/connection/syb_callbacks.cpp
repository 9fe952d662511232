// The Client-Library message callbacks and their SQLSTATE tables
// (syb_callbacks.h).
#include "drivers/sybase/connection/syb_callbacks.h"

#include "base/handles/base_error_list.h"
#include "drivers/sybase/sybase_message_ids.h"

#include <string>

namespace {

struct NumberState {
  int32_t number;
  uint16_t state;
};

const NumberState serverStates[] = {
    {102, stateSyntax},           {2812, stateSyntax},         {4604, stateSyntax},
    {207, stateColumnNotFound},   {2760, stateColumnNotFound}, {208, stateTableNotFound},
    {1906, stateTableNotFound},   {3701, stateTableNotFound},  {4902, stateTableNotFound},
    {213, stateInsertValueList},  {233, stateIntegrity},       {2601, stateIntegrity},
    {247, stateNumericRange},     {911, stateConnectRejected}, {1913, stateIndexExists},
    {2705, stateColumnExists},    {4901, stateColumnExists},   {2714, stateTableExists},
    {4002, stateCannotConnect},   {4501, stateDegreeMismatch}, {4502, stateDegreeMismatch},
};

const NumberState clientStates[] = {
    {7, stateCannotConnect}, {3, stateCannotConnect}, {24, stateAssignment},
    {103, stateSyntax},      {247, stateNumericRange},
};

// Low bytes of client messages that tell of a connection that is gone:
// FreeTDS's "read from the server failed", "write to the server failed",
// "unexpected EOF" and "connection is dead" (its numbers 4, 5, 6 and 40 a
// layer of its own), and the stand-in's.
bool isLinkFailure(int32_t msgnumber) {
  const int32_t number = msgnumber & 0xFF;
  const int32_t origin = (msgnumber >> 16) & 0xFF;
  return number == 40 || ((number == 4 || number == 5 || number == 6) && origin == 1) || number == 50;
}

}  // namespace

SybMessageRule sybServerMessageRule(int32_t number, int32_t severity, bool emptyText) {
  SybMessageRule rule;
  if (number == 5701 || number == 5703 || number == 5704 || (number == -1 && emptyText)) {
    rule.ignored = true;
    return rule;
  }
  rule.warning = severity <= 0 || number == 0;
  rule.state = severity <= 0 ? stateWarning : stateGeneral;
  if (number == 0) {
    rule.state = stateWarning;
    return rule;
  }
  for (const NumberState& entry : serverStates)
    if (entry.number == number) rule.state = entry.state;
  return rule;
}

SybMessageRule sybClientMessageRule(int32_t msgnumber) {
  SybMessageRule rule;
  const int32_t number = msgnumber & 0xFF;
  if (number == 55 || number == 63 || number == 75 || number == 78 || number == 112 || number == 245) {
    rule.ignored = true;
    return rule;
  }
  const bool severe = (msgnumber & 0xFF00) != 0;
  rule.warning = !severe;
  rule.state = severe ? stateGeneral : stateWarning;
  if (isLinkFailure(msgnumber)) {
    rule.warning = false;
    rule.state = stateLinkFailure;
    return rule;
  }
  for (const NumberState& entry : clientStates)
    if (entry.number == number) rule.state = entry.state;
  if (number == 3) rule.warning = false;
  return rule;
}

extern "C" CS_RETCODE sybServerMessageCallback(CS_CONTEXT*, CS_CONNECTION*, CS_SERVERMSG* message) {
  try {
    if (!message || !KvErrorKeeper::getErrorList()) return CS_SUCCEED;
    const int32_t length = message->textlen > 0 && message->textlen < CS_MAX_MSG ? message->textlen : 0;
    std::string text(message->text, size_t(length));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const SybMessageRule rule = sybServerMessageRule(message->msgnumber, message->severity, text.empty());
    if (rule.ignored) return CS_SUCCEED;
    if (rule.warning)
      addNativeWarning(rule.state, message->msgnumber, kvU(text.c_str()));
    else
      addNativeError(rule.state, message->msgnumber, kvU(text.c_str()));
    if (message->msgnumber == 7718) addOdbcError(stateGeneral, msgSybDdlInTempdb);
  } catch (...) {
    // Nothing may leave a callback into the client library.
  }
  return CS_SUCCEED;
}

extern "C" CS_RETCODE sybClientMessageCallback(CS_CONTEXT*, CS_CONNECTION*, CS_CLIENTMSG* message) {
  try {
    KvErrorList* list = KvErrorKeeper::getErrorList();
    if (!message || !list) return CS_SUCCEED;
    const SybMessageRule rule = sybClientMessageRule(message->msgnumber);
    if (rule.ignored) return CS_SUCCEED;
    // One lost connection is told once, however many calls find it.
    if (rule.state == stateLinkFailure)
      for (uint32_t i = 0; i < list->getCount(); ++i)
        if (KvError* error = list->getErrorAtPos(i); error && error->getStateIndex() == stateLinkFailure)
          return CS_SUCCEED;
    const int32_t length =
        message->msgstringlen > 0 && message->msgstringlen < CS_MAX_MSG ? message->msgstringlen : 0;
    const std::string text(message->msgstring, size_t(length));
    const int32_t number = message->msgnumber & 0xFF;
    if (rule.warning)
      addNativeWarning(rule.state, number, kvU(text.c_str()));
    else
      addNativeError(rule.state, number, kvU(text.c_str()));
  } catch (...) {
  }
  return CS_SUCCEED;
}
