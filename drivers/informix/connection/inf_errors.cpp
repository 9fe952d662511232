// The SQLCODE to SQLSTATE table and the message text of a client error.
#include "drivers/informix/connection/inf_errors.h"

#include "base/handles/base_message_ids.h"

namespace {

struct CodeState {
  int32_t sqlcode;
  uint16_t state;
};

const CodeState codeStates[] = {
    {-382, stateDegreeMismatch},  // 21S02: the columns and the values do not match
    {-352, stateColumnNotFound},  // S0022
    {-217, stateColumnNotFound},
    {-350, stateIndexExists},     // S0011
    {-316, stateIndexExists},
    {-328, stateColumnExists},    // S0021
    {-319, stateIndexNotFound},   // S0012
    {-310, stateTableExists},     // S0001
    {-292, stateIntegrity},       // 23000: NULL in a NOT NULL column
    {-239, stateIntegrity},       //        a duplicate value in a unique index
    {-236, stateInsertValueList},  // 21S01
    {-206, stateTableNotFound},   // S0002
    {-201, stateSyntax},          // 37000
};

}  // namespace

uint16_t infSqlStateOf(int32_t sqlcode, uint16_t defaultState) {
  for (const CodeState& entry : codeStates)
    if (entry.sqlcode == sqlcode) return entry.state;
  return defaultState;
}

std::string infMessageWithParameter(const std::string& text, const std::string& parameter) {
  if (parameter.empty()) return text;
  const size_t at = text.find("%s");
  if (at == std::string::npos) return text;
  return text.substr(0, at) + parameter + text.substr(at + 2);
}
