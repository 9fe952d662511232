// The Informix driver's SQLCODE to SQLSTATE table, and the message text of
// a client error: the server's parameter in place of the first "%s", never
// read as a format.
#include "drivers/informix/connection/inf_errors.h"

#include "base/handles/base_message_ids.h"

#include <gtest/gtest.h>

namespace {

// Each listed SQLCODE must map to its own state, and several codes share one: -352 and -217 both
// give stateColumnNotFound, and -239 and -292 both give stateIntegrity.
TEST(InfErrorsTest, SqlcodesMapToTheirSqlStates) {
  struct Case {
    int32_t sqlcode;
    uint16_t state;
  };
  // The fallback passed below is stateGeneral, so the rows for -1 and -951 pass whether those
  // codes are in the table or fall through to it.
  const Case cases[] = {
      {-382, stateDegreeMismatch}, {-352, stateColumnNotFound}, {-217, stateColumnNotFound},
      {-350, stateIndexExists},    {-316, stateIndexExists},    {-328, stateColumnExists},
      {-319, stateIndexNotFound},  {-310, stateTableExists},    {-292, stateIntegrity},
      {-239, stateIntegrity},      {-236, stateInsertValueList}, {-206, stateTableNotFound},
      {-201, stateSyntax},         {-1, stateGeneral},          {-951, stateGeneral},
  };
  for (const Case& c : cases) EXPECT_EQ(infSqlStateOf(c.sqlcode, stateGeneral), c.state) << c.sqlcode;
  // A different fallback shows that a code with no mapping returns the fallback unchanged.
  EXPECT_EQ(infSqlStateOf(-9999, stateTxnState), stateTxnState);
}

TEST(InfErrorsTest, TheParameterTakesTheFirstPercentSAsText) {
  struct Case {
    const char* text;
    const char* parameter;
    const char* message;
  };
  // The first case replaces its "%s". The next two put a parameter holding "%s" in verbatim and
  // leave "100%", "%d", "%n" and any later "%s" as they are. An empty parameter leaves even the
  // first "%s" in place, and empty text stays empty.
  const Case cases[] = {
      {"The specified table (%s) is not in the database.", "emp", "The specified table (emp) is not in the database."},
      {"Table (%s) has 100% of %d rows in %s", "x%sy", "Table (x%sy) has 100% of %d rows in %s"},
      {"%s%s%n", "a", "a%s%n"},
      {"No parameter here: %d %n", "p", "No parameter here: %d %n"},
      {"Table (%s) lost", "", "Table (%s) lost"},
      {"", "p", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(infMessageWithParameter(c.text, c.parameter), c.message) << c.text;
}

}  // namespace
