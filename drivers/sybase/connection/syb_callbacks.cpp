// The Client-Library message callbacks and their SQLSTATE tables
// (syb_callbacks.h).
#include "drivers/sybase/connection/syb_callbacks.h"

#include "base/handles/base_message_ids.h"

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
