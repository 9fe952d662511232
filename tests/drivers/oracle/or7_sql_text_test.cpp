// The text a statement sends: blanks, long literals, trailing semicolons,
// NOWAIT and the deferred parse, as a table of texts.
#include "drivers/oracle/statement/or7_sql_text.h"

#include <gtest/gtest.h>

namespace {

// Passes the bytes with an explicit length, so no terminator is relied on; markers is the count of
// parameter markers the text already holds, which sets the name of the first substituted marker.
Or7PreparedText prepare(const std::string& text, uint16_t markers = 0, bool noWait = false) {
  Or7PreparedText out;
  or7PrepareText(reinterpret_cast<const unsigned char*>(text.data()), uint32_t(text.size()), markers, noWait, &out);
  return out;
}

TEST(Or7SqlText, TextsAsSent) {
  struct Case {
    const char* in;
    bool noWait;
    const char* out;
    bool deferred;
  };
  // Read as rules: tabs and newlines outside quotes become blanks, but not the newline ending a --
  // comment; a final semicolon and the blanks after it go from the SELECT and INSERT texts but
  // stay after CREATE and the BEGIN block; every non-SELECT text here is deferred; NOWAIT is added
  // only when asked, after a FOR UPDATE outside quotes that lacks it.
  const Case cases[] = {
      {"SELECT a\tFROM\nt", false, "SELECT a FROM t", false},
      {"select 'a\tb' from t;", false, "select 'a\tb' from t", false},
      {"SELECT a FROM t ;  ", false, "SELECT a FROM t ", false},
      {"CREATE TABLE t (a NUMBER);", false, "CREATE TABLE t (a NUMBER);", true},
      {"insert into t values (:V001);", false, "insert into t values (:V001)", true},
      {"BEGIN p(:V001); END;", false, "BEGIN p(:V001); END;", true},
      {"UPDATE t SET a = 1", false, "UPDATE t SET a = 1", true},
      {"SELECT a FROM t FOR UPDATE", true, "SELECT a FROM t FOR UPDATE NOWAIT", false},
      {"SELECT a FROM t FOR UPDATE OF a;", true, "SELECT a FROM t FOR UPDATE OF a NOWAIT", false},
      {"SELECT a FROM t FOR UPDATE", false, "SELECT a FROM t FOR UPDATE", false},
      {"SELECT a FROM t FOR UPDATE NOWAIT", true, "SELECT a FROM t FOR UPDATE NOWAIT", false},
      {"SELECT 'FOR UPDATE' FROM t", true, "SELECT 'FOR UPDATE' FROM t", false},
      {"SELECT a -- note\nFROM t", false, "SELECT a -- note\nFROM t", false},
      {"SELECT \"a\tb\" FROM t", false, "SELECT \"a\tb\" FROM t", false},
      {"SELECT 'open", false, "SELECT 'open", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const Or7PreparedText out = prepare(c.in, 0, c.noWait);
    EXPECT_EQ(out.text, c.out);
    EXPECT_EQ(out.deferred, c.deferred);
    EXPECT_TRUE(out.longs.empty());
  }
}

TEST(Or7SqlText, LongLiteralsAreBoundAfterTheParameters) {
  const std::string text(3000, 'x');
  const std::string hex(2999, 'A');
  const std::string quoted = "it''s" + std::string(2100, 'y');
  // With one marker already present, the three long literals become :V002 to :V004 in text order,
  // each followed by a blank; 'short' is under the limit and stays inline.
  const Or7PreparedText out =
      prepare("INSERT INTO t VALUES (:V001, '" + text + "', '" + hex + "', '" + quoted + "', 'short')", 1);
  EXPECT_EQ(out.text, "INSERT INTO t VALUES (:V001, :V002 , :V003 , :V004 , 'short')");
  ASSERT_EQ(out.longs.size(), 3u);
  EXPECT_EQ(out.longs[0].type, or7TypeLong);
  EXPECT_EQ(out.longs[0].bytes, text);
  // An odd count of hexadecimal digits: the first one alone is the first byte.
  EXPECT_EQ(out.longs[1].type, or7TypeLongRaw);
  // 2999 digits are one lone leading digit plus 1499 pairs: 1500 bytes.
  ASSERT_EQ(out.longs[1].bytes.size(), 1500u);
  EXPECT_EQ(static_cast<unsigned char>(out.longs[1].bytes[0]), 0x0A);
  EXPECT_EQ(static_cast<unsigned char>(out.longs[1].bytes[1]), 0xAA);
  EXPECT_EQ(out.longs[2].type, or7TypeLong);
  // The doubled quote inside the literal comes out as a single quote in the bound bytes.
  EXPECT_EQ(out.longs[2].bytes, "it's" + std::string(2100, 'y'));
}

// A literal moves to a bound value only when its length with quotes exceeds or7LongLiteralChars;
// at exactly that length it stays inline.
TEST(Or7SqlText, ALiteralOfExactlyTheLimitStaysInTheText) {
  const std::string atLimit(or7LongLiteralChars - 2, 'z');  // with its quotes: 2002 characters
  const Or7PreparedText out = prepare("SELECT '" + atLimit + "' FROM t");
  EXPECT_TRUE(out.longs.empty());
  EXPECT_EQ(out.text, "SELECT '" + atLimit + "' FROM t");
}

}  // namespace
