// The SQLCODE to SQLSTATE table and the text of a server error.
#include "drivers/ingres/connection/ing4_errors.h"

#include "base/handles/base_message_ids.h"

#include <gtest/gtest.h>

namespace {

// Each code in the table expects a fixed state whatever the text, and most states are reached by
// two codes. The last three rows use a code outside the table, where only the text decides.
TEST(Ing4Errors, SqlcodesMapToStates) {
  struct Case {
    int32_t sqlcode;
    const char* text;
    uint16_t state;
  };
  const Case cases[] = {
      {-32000, "", stateInsertValueList}, {-2775, "", stateInsertValueList}, {-31000, "", stateSyntax},
      {-2909, "", stateSyntax},           {-30210, "", stateIntegrity},      {-4500, "", stateIntegrity},
      {-30200, "", stateTableExists},     {-2010, "", stateTableExists},     {-30110, "", stateColumnNotFound},
      {-2100, "", stateColumnNotFound},   {-30100, "", stateTableNotFound},  {-2117, "", stateTableNotFound},
      {-2051, "", stateDegreeMismatch},   {-12345, "Syntax error near x", stateSyntax},
      {-12345, "SYNTAX", stateGeneral},   {-12345, "", stateGeneral},
  };
  // For -12345, "Syntax error near x" expects stateSyntax, while both "SYNTAX" and an empty text
  // fall to stateGeneral.
  for (const Case& c : cases) EXPECT_EQ(ing4SqlStateOf(c.sqlcode, c.text), c.state) << c.sqlcode << " " << c.text;
}

TEST(Ing4Errors, AnEmptyErrorTextNamesTheCode) {
  EXPECT_EQ(ing4ErrorText(-30100, "Table does not exist"), "Table does not exist");
  // A two-character text is treated like an empty one, and the code is printed without its minus
  // sign, so -30100 gives 30100.
  EXPECT_EQ(ing4ErrorText(-30100, "ab"), "No Ingres supplied error message:\r\nIngres internal error code = 30100");
  EXPECT_EQ(ing4ErrorText(-7, ""), "No Ingres supplied error message:\r\nIngres internal error code = 7");
}

}  // namespace
