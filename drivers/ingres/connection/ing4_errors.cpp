// The SQLCODE to SQLSTATE table and the text of a server error.
#include "drivers/ingres/connection/ing4_errors.h"

#include "base/handles/base_message_ids.h"
#include "drivers/ingres/ingres_messages.h"

#include <cstdlib>

namespace {

// One table entry: a negative SQLCODE and the framework's SQLSTATE index it maps to; several codes
// share a state, as -31000, -2915 and -2909 all give the syntax state.
struct CodeState {
  int32_t sqlcode;
  uint16_t state;
};

// Searched front to back with the first match taken, so order matters only if a code were listed
// twice; a code not listed here falls through to the text test.
const CodeState codeStates[] = {
    {-32000, stateInsertValueList}, {-2775, stateInsertValueList},  // 21S01
    {-31000, stateSyntax},          {-2915, stateSyntax},         {-2909, stateSyntax},
    {-30210, stateIntegrity},       {-4500, stateIntegrity},      {-2777, stateIntegrity},
    {-30200, stateTableExists},     {-2010, stateTableExists},
    {-30110, stateColumnNotFound},  {-5302, stateColumnNotFound}, {-2102, stateColumnNotFound},
    {-2100, stateColumnNotFound},
    {-30100, stateTableNotFound},   {-5300, stateTableNotFound},  {-2753, stateTableNotFound},
    {-2117, stateTableNotFound},
    {-2051, stateDegreeMismatch},
};

}  // namespace

uint16_t ing4SqlStateOf(int32_t sqlcode, const std::string& text) {
  for (const CodeState& entry : codeStates)
    if (entry.sqlcode == sqlcode) return entry.state;
  // Only reached for codes outside the table, so a listed code keeps its state whatever the text
  // says; otherwise the syntax message string found anywhere in the text gives the syntax state,
  // and anything else the general state.
  return text.find(ing4String(msgIng4Syntax)) != std::string::npos ? stateSyntax : stateGeneral;
}

std::string ing4ErrorText(int32_t sqlcode, const std::string& errorText) {
  // Empty, one- and two-character texts count as no message at all.
  if (errorText.size() > 2) return errorText;
  // For -2775 the built text ends in "2775".
  const long code = std::labs(long(sqlcode));
  return std::string(ing4String(msgIng4NoMessage)) + ing4String(msgIng4InternalCode) + std::to_string(code);
}
