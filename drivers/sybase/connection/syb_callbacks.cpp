// The Client-Library message callbacks and their SQLSTATE tables
// (syb_callbacks.h).
#include "drivers/sybase/connection/syb_callbacks.h"

#include "base/handles/base_message_ids.h"
#include "drivers/tsql/connection/tsql_states.h"

namespace {

const TsqlNumberState serverStates[] = {
    {102, stateSyntax},           {2812, stateSyntax},         {4604, stateSyntax},
    {207, stateColumnNotFound},   {2760, stateColumnNotFound}, {208, stateTableNotFound},
    {1906, stateTableNotFound},   {3701, stateTableNotFound},  {4902, stateTableNotFound},
    {213, stateInsertValueList},  {233, stateIntegrity},       {515, stateIntegrity},
    {2601, stateIntegrity},       {2615, stateIntegrity},      {2627, stateIntegrity},
    {245, stateAssignment},       {3902, stateTxnState},       {3903, stateTxnState},
    {247, stateNumericRange},     {911, stateConnectRejected}, {1913, stateIndexExists},
    {2705, stateColumnExists},    {4901, stateColumnExists},   {2714, stateTableExists},
    {4002, stateAuthorization},   {4501, stateDegreeMismatch}, {4502, stateDegreeMismatch},
};

const TsqlNumberState clientStates[] = {
    {7, stateCannotConnect}, {3, stateCannotConnect}, {24, stateAssignment},
    {103, stateSyntax},      {247, stateNumericRange},
};

// Client messages that tell of a connection that is gone: by their low
// byte, FreeTDS's "read from the server failed", "write to the server
// failed", "unexpected EOF" and "connection is dead" of its Client-Library
// layer (numbers 4, 5, 6 of origin 1, and 40), and the stand-in's (50);
// whole, the network layer's numbers FreeTDS passes on as they are (no
// layer or origin): 20004 read failed, 20006 write failed, 20017
// unexpected EOF, 20047 dead connection.
bool isLinkFailure(int32_t msgnumber) {
  if (msgnumber == 20004 || msgnumber == 20006 || msgnumber == 20017 || msgnumber == 20047) return true;
  // The low byte says something only of a number with its layer packed in.
  if (((msgnumber >> 24) & 0xFF) == 0) return false;
  const int32_t number = msgnumber & 0xFF;
  const int32_t origin = (msgnumber >> 16) & 0xFF;
  return number == 40 || ((number == 4 || number == 5 || number == 6) && origin == 1) || number == 50;
}

// FreeTDS's network layer: the wait for the server timed out.
const int32_t freeTdsTimedOut = 20003;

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
  rule.state = tsqlStateOf(serverStates, number, rule.state);
  return rule;
}

SybMessageRule sybClientMessageRule(int32_t msgnumber) {
  SybMessageRule rule;
  const int32_t number = msgnumber & 0xFF;
  // The rules by the low byte are for numbers with their layer packed in;
  // a network-layer number FreeTDS passes whole only tells its severity
  // (and whether the connection is gone).
  const bool packed = ((msgnumber >> 24) & 0xFF) != 0;
  if (packed && (number == 55 || number == 63 || number == 75 || number == 78 || number == 112 || number == 245)) {
    rule.ignored = true;
    return rule;
  }
  if (msgnumber == freeTdsTimedOut) {
    rule.state = stateTimeout;
    rule.endsWait = true;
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
  if (!packed) return rule;
  rule.state = tsqlStateOf(clientStates, number, rule.state);
  if (number == 3) rule.warning = false;
  return rule;
}

bool sybIsWaitTick(int32_t msgnumber) {
  if (msgnumber == 20003) return true;
  return ((msgnumber >> 24) & 0xFF) != 0 && (msgnumber & 0xFF) == 63;
}
