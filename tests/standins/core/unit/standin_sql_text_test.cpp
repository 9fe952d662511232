// The SQL text pieces the vendor stand-ins' SQLite dialects share: where a
// quoted run ends (doubled quotes inside, a run left open), literals with
// their quotes doubled, and ASCII-only upper case.
#include "tests/standins/core/standin_sql_text.h"

#include <gtest/gtest.h>

namespace kvstandin {
namespace {

TEST(StandinSqlText, AQuotedRunEndsAfterItsClosingQuote) {
  const struct {
    const char* sql;
    size_t open;
    size_t end;
  } cases[] = {
      {"'abc' x", 0, 5},       {"x 'a''b' y", 2, 8},  {"\"a\"\"b\".c", 0, 6}, {"'a\"b'", 0, 5},
      {"\"a'b\" c", 0, 5},     {"''", 0, 2},          {"''''", 0, 4},         {"'open", 0, 5},
      {"'ends in a pair''", 0, 17}, {"x", 5, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(quotedRunEnd(c.sql, c.open), c.end) << c.sql;
}

TEST(StandinSqlText, LiteralsDoubleTheirQuotesAndUpperCaseIsAscii) {
  EXPECT_EQ(sqlQuote(""), "''");
  EXPECT_EQ(sqlQuote("O'Neil"), "'O''Neil'");
  EXPECT_EQ(sqlQuote("''"), "''''''");
  EXPECT_EQ(asciiUpper("scott_1$#"), "SCOTT_1$#");
  EXPECT_EQ(asciiUpper("\xc3\xa8ve"), "\xc3\xa8VE") << "bytes of other characters stay as they are";
}

}  // namespace
}  // namespace kvstandin
