// The statement text the Informix driver sends: FOR UPDATE cut, ALTER TABLE
// ... ADD given its parentheses, back-quoted names rewritten, the literal a
// refused prepare points at, and the markers in front of a place.
#include "drivers/informix/statement/inf_sql_text.h"

#include <gtest/gtest.h>

namespace {

// Expected result of one rewrite call; a null out means the call returns false and leaves the text
// as it was.
struct Rewrite {
  const char* in;
  const char* out;  // null: unchanged, and the function says so
};

// Runs the rewrite on a copy of the input, then checks both that the return value reports a change
// exactly when one was expected and that the text matches the expected form.
void check(bool (*rewrite)(std::string*), const Rewrite& c) {
  SCOPED_TRACE(c.in);
  std::string text = c.in;
  EXPECT_EQ(rewrite(&text), c.out != nullptr);
  EXPECT_EQ(text, c.out ? c.out : c.in);
}

TEST(InfSqlTextTest, ForUpdateIsCutToItsPlainForm) {
  // "FOR UPDATE OF" is matched in any case and with extra spaces, and the result is always written
  // as upper-case "FOR UPDATE". Matches inside a string literal or a "--" comment are left alone,
  // as is a column list made of a "?" marker.
  const Rewrite cases[] = {
      {"SELECT a FROM t FOR UPDATE OF a, b", "SELECT a FROM t FOR UPDATE"},
      {"select a from t for  update of a", "select a from t FOR UPDATE"},
      {"SELECT a FROM t FOR UPDATE", nullptr},
      {"SELECT 'FOR UPDATE OF x' FROM t", nullptr},
      {"SELECT a FROM t -- FOR UPDATE OF a", nullptr},
      {"SELECT a FROM t", nullptr},
      {"SELECT a FROM t FOR UPDATE OF ?", nullptr},
  };
  for (const Rewrite& c : cases) check(infCutForUpdate, c);
}

TEST(InfSqlTextTest, AlterTableAddTakesItsColumnInParentheses) {
  // "(" goes in after ADD with a space, and ")" goes before trailing spaces or a semicolon. Owners
  // may be qualified or double-quoted. A column already in parentheses, DROP, ALTER INDEX and ADD
  // with nothing after it are all left unchanged.
  const Rewrite cases[] = {
      {"ALTER TABLE t ADD c INTEGER", "ALTER TABLE t ADD ( c INTEGER)"},
      {"alter table owner.t add c decimal(8,2)  ", "alter table owner.t add ( c decimal(8,2))  "},
      {"ALTER TABLE t ADD c CHAR(4);", "ALTER TABLE t ADD ( c CHAR(4));"},
      {"ALTER TABLE \"o\".t ADD c INTEGER", "ALTER TABLE \"o\".t ADD ( c INTEGER)"},
      {"ALTER TABLE t ADD (c INTEGER)", nullptr},
      {"ALTER TABLE t DROP c", nullptr},
      {"ALTER INDEX i TO CLUSTER", nullptr},
      {"ALTER TABLE t ADD", nullptr},
      {"ALTER TABLE t", nullptr},
  };
  for (const Rewrite& c : cases) check(infParenthesizeAlterAdd, c);
}

TEST(InfSqlTextTest, BackQuotedNamesBecomeTheServersNames) {
  // Back quotes are stripped from names. In a qualified table name after FROM, UPDATE or INTO, the
  // owner part is put in double quotes, and a double quote inside the owner is doubled. A doubled
  // back quote gives one back quote. Back quotes inside a single-quoted literal are not touched,
  // and an unclosed back quote is still removed.
  const Rewrite cases[] = {
      {"SELECT `a` FROM `t`", "SELECT a FROM t"},
      {"SELECT `a` FROM `own`.`t` WHERE `b` = 1", "SELECT a FROM \"own\".t WHERE b = 1"},
      {"UPDATE `own`.`t` SET `a` = 1", "UPDATE \"own\".t SET a = 1"},
      {"INSERT INTO `o`.`t` SELECT `x` FROM `p`.`u`", "INSERT INTO \"o\".t SELECT x FROM \"p\".u"},
      // Outside a table-name context only the first of three parts is an owner.
      {"SELECT `o`.`t`.`c`, `t`.`c` FROM t", "SELECT \"o\".t.c, t.c FROM t"},
      {"SELECT `a` FROM `o\"x`.`t`", "SELECT a FROM \"o\"\"x\".t"},
      {"SELECT `a``b` FROM t", "SELECT a`b FROM t"},
      {"SELECT '`a`' FROM t", nullptr},
      {"SELECT a FROM t", nullptr},
      {"SELECT `a FROM t", "SELECT a FROM t"},
  };
  for (const Rewrite& c : cases) check(infRewriteBackQuotes, c);
}

TEST(InfSqlTextTest, TheRefusedLiteralIsFoundByTheErrorPosition) {
  struct Case {
    const char* text;
    int32_t code;
    int32_t position;
    bool positionIsQuote;
    bool found;
    const char* value;
  };
  // Counting from zero, position 27 in "INSERT INTO t VALUES ('abc')" is the ")" just after the
  // closing quote at 26. -280 and -617 first skip spaces back to a quote, while -282 needs the
  // quote right before the position. With positionIsQuote, the position must be that closing quote
  // itself. In "(''''),('x')" the quote at 25 closes the literal "''''", whose doubled quotes give
  // the single value "'".
  const Case cases[] = {
      {"INSERT INTO t VALUES ('abc')", -280, 27, false, true, "abc"},
      {"INSERT INTO t VALUES ('abc'  )", -280, 29, false, true, "abc"},
      {"INSERT INTO t VALUES ('it''s')", -617, 29, false, true, "it's"},
      {"INSERT INTO t VALUES (\"x\")", -282, 25, false, true, "x"},
      {"INSERT INTO t VALUES ('abc'  )", -282, 29, false, false, ""},  // -282 wants the quote just before
      {"INSERT INTO t VALUES ('abc')", -617, 26, true, true, "abc"},   // a version 4 INSERT: the quote at p
      {"INSERT INTO t VALUES ('abc')", -617, 27, true, false, ""},
      {"INSERT INTO t VALUES (''''),('x')", -280, 26, false, true, "'"},
      {"INSERT INTO t VALUES (1)", -280, 24, false, false, ""},
      {"INSERT INTO t VALUES ('abc')", -280, 9999, false, false, ""},
      {"INSERT INTO t VALUES ('abc')", -280, -3, false, false, ""},
      {"'", -280, 1, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.position));
    InfLiteral literal;
    EXPECT_EQ(infFindRefusedLiteral(c.text, c.code, c.position, c.positionIsQuote, &literal), c.found);
    if (c.found) {
      EXPECT_EQ(literal.value, c.value);
    }
  }
  // Position 30 is the comma after "'abc'", which opens at 25; one "?" comes before it. Replacing
  // the whole quoted literal with "?" turns it into a third marker.
  InfLiteral literal;
  std::string text = "INSERT INTO t VALUES (?, 'abc', ?)";
  ASSERT_TRUE(infFindRefusedLiteral(text, -280, 30, false, &literal));
  EXPECT_EQ(infMarkersBefore(text, literal.open), 1u);
  infReplaceLiteral(&text, literal, "?");
  EXPECT_EQ(text, "INSERT INTO t VALUES (?, ?, ?)");
}

TEST(InfSqlTextTest, MarkersAreCountedOutsideQuotesAndComments) {
  // Only three markers count: the one at index 7, the one after the back-quoted name, and the last
  // one after the newline. Markers inside single, double or back quotes, braces or a "--" comment
  // up to the line end are skipped.
  const std::string text = "SELECT ? , '?' , \"?\" , `?` , ? {?} -- ?\n , ?";
  EXPECT_EQ(infMarkersBefore(text, uint32_t(text.size())), 3u);
  // A limit of 8 includes the marker at index 7, and a limit of 0 counts none.
  EXPECT_EQ(infMarkersBefore(text, 8), 1u);
  EXPECT_EQ(infMarkersBefore(text, 0), 0u);
}

TEST(InfSqlTextTest, HexTextIsAnEvenNumberOfHexDigits) {
  // Either letter case is accepted and empty text passes. An odd length, a non-hex letter, a "0x"
  // prefix or a leading space is refused.
  for (const char* yes : {"", "0a", "0A0bFF"}) EXPECT_TRUE(infIsHexText(yes)) << yes;
  for (const char* no : {"0", "0g", "abc", "0x0a", " 0a"}) EXPECT_FALSE(infIsHexText(no)) << no;
}

}  // namespace
