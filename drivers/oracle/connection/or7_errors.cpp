// The Oracle code to SQLSTATE table.
#include "drivers/oracle/connection/or7_errors.h"

#include "base/handles/base_message_ids.h"
#include "drivers/oracle/client/or7_client.h"

namespace {

struct CodeState {
  int32_t code;
  uint16_t state;
};

const CodeState codeStates[] = {
    {1, stateIntegrity},            // unique constraint violated
    {904, stateColumnNotFound},     // invalid column name
    {913, stateInsertValueList},    // too many values
    {942, stateTableNotFound},      // table or view does not exist
    {947, stateInsertValueList},    // not enough values
    {955, stateTableExists},        // name is already used by an existing object
    {1004, stateAuthorization},     // default username feature not supported
    {1005, stateAuthorization},     // null password given
    {1017, stateAuthorization},     // invalid username/password
    {1400, stateIntegrity},         // mandatory (NOT NULL) column is missing or NULL
    {1408, stateIndexExists},       // such column list already indexed
    {1418, stateIndexNotFound},     // specified index does not exist
    {1430, stateColumnExists},      // column being added already exists
    {1730, stateDegreeMismatch},    // invalid number of column names specified
    {or7CodeNotLoggedOn, stateLinkFailure},
    {or7CodeLinkLost, stateLinkFailure},
    {or7CodeNotConnected, stateLinkFailure},
};

}  // namespace

uint16_t or7SqlStateOf(int32_t code) {
  for (const CodeState& entry : codeStates)
    if (entry.code == code) return entry.state;
  return stateGeneral;
}

bool or7IsSessionLost(int32_t code) {
  return code == or7CodeNotLoggedOn || code == or7CodeLinkLost || code == or7CodeNotConnected;
}
