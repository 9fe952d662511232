// Value replacement of repeated statements: which literals become "?" and
// what values they carry, where a "-" is a sign, which SELECTs stay
// repeated, and the malformed number's position.
#include "drivers/ingres/statement/ing4_replace.h"

#include "base/statement/base_sql_string.h"

#include <gtest/gtest.h>

namespace {

// Flattens the literals into one string for comparison: "t:" or "n:" plus the value for text and
// numbers, with "|" between entries. A null literal writes "null" followed by its value, so the
// expected "null" entries rely on that value being empty.
std::string describe(const std::vector<Ing4Literal>& literals) {
  std::string out;
  for (const Ing4Literal& literal : literals) {
    if (!out.empty()) out += "|";
    out += literal.kind == Ing4Literal::text ? "t:" : literal.kind == Ing4Literal::number ? "n:" : "null";
    out += literal.value;
  }
  return out;
}

TEST(Ing4Replace, LiteralsAfterTheKeywordBecomeParameters) {
  struct Case {
    const char* sql;
    int kind;
    const char* text;
    const char* literals;
  };
  // A doubled quote inside a string is undoubled in its value, so 'x''y' gives x'y. A number keeps
  // its text as written, sign and exponent included. NULL in a VALUES list is a null literal, but
  // IS NULL and IS NOT NULL stay in the text.
  const Case cases[] = {
      {"UPDATE t SET a = 1, b = 'x''y' WHERE c = 2.5E+3", sqlVerbUpdate, "UPDATE t SET a = ?, b = ? WHERE c = ?",
       "n:1|t:x'y|n:2.5E+3"},
      {"INSERT INTO t (a, b) VALUES (-7, NULL)", sqlVerbInsert, "INSERT INTO t (a, b) VALUES (?, ?)", "n:-7|null"},
      {"DELETE FROM t WHERE name = 'O''Brien' AND n > .5", sqlVerbDelete,
       "DELETE FROM t WHERE name = ? AND n > ?", "t:O'Brien|n:.5"},
      // Literals before the keyword stay.
      {"DELETE FROM t2 WHERE x = 3", sqlVerbDelete, "DELETE FROM t2 WHERE x = ?", "n:3"},
      {"UPDATE t SET a = 'b' WHERE x IS NULL", sqlVerbUpdate, "UPDATE t SET a = ? WHERE x IS NULL", "t:b"},
      {"DELETE FROM t WHERE x IS NOT NULL AND y = 1", sqlVerbDelete, "DELETE FROM t WHERE x IS NOT NULL AND y = ?",
       "n:1"},
      // A delimited identifier, a hexadecimal string and a comment are no values.
      {"UPDATE t SET \"a b\" = X'0A' -- 5\n WHERE c = 1", sqlVerbUpdate,
       "UPDATE t SET \"a b\" = X'0A' -- 5\n WHERE c = ?", "n:1"},
      // The literal of ESCAPE stays a literal.
      {"DELETE FROM t WHERE a LIKE 'x\\_%' ESCAPE '\\'", sqlVerbDelete, "DELETE FROM t WHERE a LIKE ? ESCAPE '\\'",
       "t:x\\_%"},
      // A statement without its keyword has nothing to replace.
      {"DELETE FROM t", sqlVerbDelete, "DELETE FROM t", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Ing4Replacement out;
    // Every case must succeed and be marked repeated. ASSERT ends the whole test at the first
    // failing case.
    ASSERT_TRUE(ing4ReplaceValues(c.sql, c.kind, 0, &out));
    EXPECT_TRUE(out.repeated);
    EXPECT_EQ(out.text, c.text);
    EXPECT_EQ(describe(out.literals), c.literals);
  }
}

// A "-" is a sign only where a value may start; elsewhere it subtracts and
// stays in the text ("x-1" once lost its "-" to the literal, giving "x?").
TEST(Ing4Replace, AMinusIsASignOnlyWhereAValueMayStart) {
  struct Case {
    const char* sql;
    const char* text;
    const char* literals;
  };
  // After an identifier, a closing parenthesis, a number or a string, "-" subtracts and only the
  // digits become "?". After "=", "(", "*", ",", BETWEEN or AND it is a sign and joins the number.
  // A sign parted from its digits by a blank stays in the text, and "--" starts a comment to the
  // line's end, so nothing after it is replaced.
  const Case cases[] = {
      {"UPDATE t SET a = x-1", "UPDATE t SET a = x-?", "n:1"},
      {"UPDATE t SET a = x -1", "UPDATE t SET a = x -?", "n:1"},
      {"UPDATE t SET a = 3-1", "UPDATE t SET a = ?-?", "n:3|n:1"},
      {"UPDATE t SET a = (b)-1", "UPDATE t SET a = (b)-?", "n:1"},
      {"UPDATE t SET a = 'q'-1", "UPDATE t SET a = ?-?", "t:q|n:1"},
      {"UPDATE t SET a = -1", "UPDATE t SET a = ?", "n:-1"},
      {"UPDATE t SET a = (-1)", "UPDATE t SET a = (?)", "n:-1"},
      {"UPDATE t SET a = b*-2", "UPDATE t SET a = b*?", "n:-2"},
      {"UPDATE t SET a = mod(b,-2)", "UPDATE t SET a = mod(b,?)", "n:-2"},
      {"UPDATE t SET a = 1 WHERE b BETWEEN -2 AND -1", "UPDATE t SET a = ? WHERE b BETWEEN ? AND ?", "n:1|n:-2|n:-1"},
      {"UPDATE t SET a = - 1", "UPDATE t SET a = - ?", "n:1"},
      {"UPDATE t SET a = x--1\n", "UPDATE t SET a = x--1\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Ing4Replacement out;
    ASSERT_TRUE(ing4ReplaceValues(c.sql, sqlVerbUpdate, 0, &out));
    EXPECT_EQ(out.text, c.text);
    EXPECT_EQ(describe(out.literals), c.literals);
  }
}

TEST(Ing4Replace, SelectsRepeatAsRepeatedSelectsSays) {
  struct Case {
    const char* sql;
    int repeatedSelects;
    bool repeated;
    bool aggregate;
    const char* text;
  };
  // With RepeatedSelects 1 the aggregate flag is still reported, but a GROUP BY keeps the SELECT
  // from being repeated. With 2 the HAVING literal is replaced, while the column numbers of GROUP
  // BY and ORDER BY stay.
  const Case cases[] = {
      // No keyword without RepeatedSelects: not repeated at all.
      {"SELECT a FROM t WHERE b = 1", 0, false, false, "SELECT a FROM t WHERE b = 1"},
      // 1: only a SELECT with an aggregate before WHERE.
      {"SELECT a FROM t WHERE b = 1", 1, false, false, "SELECT a FROM t WHERE b = 1"},
      {"SELECT count(*) FROM t WHERE b = 1", 1, true, true, "SELECT count(*) FROM t WHERE b = ?"},
      {"SELECT sum(a) FROM t WHERE b = 1 GROUP BY c", 1, false, true, "SELECT sum(a) FROM t WHERE b = 1 GROUP BY c"},
      // 2: every SELECT; NULL stays, ORDER BY and GROUP BY lists stay.
      {"SELECT a FROM t WHERE b = 1 OR c = NULL", 2, true, false, "SELECT a FROM t WHERE b = ? OR c = NULL"},
      {"SELECT avg(a) FROM t WHERE b = 1 GROUP BY 2 HAVING avg(a) > 3 ORDER BY 1", 2, true, true,
       "SELECT avg(a) FROM t WHERE b = ? GROUP BY 2 HAVING avg(a) > ? ORDER BY 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Ing4Replacement out;
    ASSERT_TRUE(ing4ReplaceValues(c.sql, sqlVerbSelect, c.repeatedSelects, &out));
    EXPECT_EQ(out.repeated, c.repeated);
    EXPECT_EQ(out.aggregate, c.aggregate);
    EXPECT_EQ(out.text, c.text);
  }
}

TEST(Ing4Replace, AMalformedExponentFailsWithItsPosition) {
  struct Case {
    const char* sql;
    uint32_t position;
  };
  // Each expected position is the zero-based offset of the number's first digit plus one, not the
  // offset of the bad exponent. In "UPDATE t SET a = 1E" the 1 is at offset 17, giving 18; in
  // "-3e+x" the 3 is at 25, past its sign at 24, giving 26.
  const Case cases[] = {
      {"UPDATE t SET a = 1E", 18},
      {"UPDATE t SET a = 2, b = -3e+x", 26},
      {"UPDATE t SET a = 4.5E-", 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Ing4Replacement out;
    EXPECT_FALSE(ing4ReplaceValues(c.sql, sqlVerbUpdate, 0, &out));
    EXPECT_EQ(out.errorPosition, c.position);
  }
}

TEST(Ing4Replace, KindsKeywordsAndTheWordRepeated) {
  struct Case {
    const char* sql;
    int kind;
  };
  // A leading REPEATED, in any case and followed by any number of blanks, is skipped before the
  // verb is read. An empty statement is sqlVerbOther.
  const Case cases[] = {
      {"repeated update t set a = 1", sqlVerbUpdate}, {"REPEATED  SELECT 1", sqlVerbSelect},
      {"insert into t values (1)", sqlVerbInsert},    {"Delete from t", sqlVerbDelete},
      {"CREATE TABLE t (a INTEGER)", sqlVerbOther},   {"", sqlVerbOther},
  };
  for (const Case& c : cases) EXPECT_EQ(ing4StatementKind(c.sql), c.kind) << c.sql;
  EXPECT_STREQ(ing4ReplaceKeyword(sqlVerbDelete, 0), "WHERE");
  EXPECT_STREQ(ing4ReplaceKeyword(sqlVerbInsert, 0), "VALUES");
  EXPECT_STREQ(ing4ReplaceKeyword(sqlVerbUpdate, 0), "SET");
  // A SELECT has no keyword at RepeatedSelects 0 but WHERE at 2, and sqlVerbOther has none.
  EXPECT_EQ(ing4ReplaceKeyword(sqlVerbSelect, 0), nullptr);
  EXPECT_STREQ(ing4ReplaceKeyword(sqlVerbSelect, 2), "WHERE");
  EXPECT_EQ(ing4ReplaceKeyword(sqlVerbOther, 2), nullptr);
  EXPECT_TRUE(ing4StartsWithRepeated("  Repeated insert into t values (1)"));
  // REPEATED must be a whole word; it may follow leading blanks and match in any case.
  // ing4WithoutRepeated removes it, with its trailing blanks, only at the start.
  EXPECT_FALSE(ing4StartsWithRepeated("repeatedly"));
  EXPECT_EQ(ing4WithoutRepeated("REPEATED  DELETE FROM t"), "DELETE FROM t");
  EXPECT_EQ(ing4WithoutRepeated("DELETE FROM repeated"), "DELETE FROM repeated");
}

TEST(Ing4Replace, BlanksAndMarkers) {
  std::string text = "SELECT\ta,\r\n'x\ty' FROM\tt";
  ing4BlankWhiteSpace(&text);
  // Tab, CR and LF outside quotes each become one blank, so "\r\n" becomes two blanks, while the
  // tab inside 'x\ty' stays.
  EXPECT_EQ(text, "SELECT a,  'x\ty' FROM t");
  const std::vector<std::string> pieces = ing4SplitAtMarkers("UPDATE t SET a = ?, b = '?' WHERE c = ?");
  // Only a "?" outside quotes splits the text, so two markers give three pieces, and a marker at
  // the end leaves an empty last piece.
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "UPDATE t SET a = ");
  EXPECT_EQ(pieces[1], ", b = '?' WHERE c = ");
  EXPECT_EQ(pieces[2], "");
  // The first word is matched after leading blanks, in any case, and only as a whole word.
  EXPECT_TRUE(ing4FirstWordIs(" set lockmode session where readlock = nolock", "SET"));
  EXPECT_FALSE(ing4FirstWordIs("settle", "SET"));
}

}  // namespace
