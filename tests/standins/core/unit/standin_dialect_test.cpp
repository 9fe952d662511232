// What the vendors' SQLite dialects share: column types rewritten so that
// values stay exact, decimal texts as SQLite keeps them, the select list's
// items, SQLite's failures classified, and the letters of Windows-1252.
#include "tests/standins/core/standin_dialect.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <iterator>
#include <string>
#include <vector>

namespace kvstandin {
namespace {

// Maps a parsed declared type to the name that replaces it. NUMBER goes through exactType with
// true and LONG with false; every other base gives an empty string, and the cases below leave such
// columns as written. In the cases NUMBER gains the kv_decimal collation while LONG becomes
// LONG_KV_TEXT without one.
std::string exactDecimals(const DeclaredType& type) {
  return type.base == "NUMBER" ? exactType(type, true) : type.base == "LONG" ? exactType(type, false) : "";
}

// Only column definitions change: CREATE TABLE columns and ALTER TABLE ADD, with or without COLUMN
// and with a single column or a parenthesised list. Constraints after the type, quoted names and a
// default holding a comma all survive. SQL inside an INSERT's string literal and a CREATE INDEX
// pass through untouched.
TEST(StandinDialectTest, ColumnTypesAreRewrittenInCreateAndAlterOnly) {
  struct Case {
    const char* sql;
    const char* rewritten;
  } cases[] = {
      {"CREATE TABLE t (n NUMBER(32,10), v VARCHAR2(10), l LONG NOT NULL, k NUMBER PRIMARY KEY)",
       "CREATE TABLE t (n NUMBER_KV_DECIMAL_TEXT(32,10) COLLATE kv_decimal, v VARCHAR2(10), l LONG_KV_TEXT NOT NULL, "
       "k NUMBER_KV_DECIMAL_TEXT COLLATE kv_decimal PRIMARY KEY)"},
      {"create table \"T\" (\"n\" number(5), c char(3) default 'a,b', primary key (c))",
       "create table \"T\" (\"n\" NUMBER_KV_DECIMAL_TEXT(5) COLLATE kv_decimal, c char(3) default 'a,b', "
       "primary key (c))"},
      {"ALTER TABLE t ADD m NUMBER", "ALTER TABLE t ADD m NUMBER_KV_DECIMAL_TEXT COLLATE kv_decimal"},
      {"ALTER TABLE t ADD COLUMN m LONG", "ALTER TABLE t ADD COLUMN m LONG_KV_TEXT"},
      {"ALTER TABLE t ADD (m NUMBER, w VARCHAR2(3))",
       "ALTER TABLE t ADD (m NUMBER_KV_DECIMAL_TEXT COLLATE kv_decimal, w VARCHAR2(3))"},
      {"INSERT INTO t VALUES ('CREATE TABLE x (n NUMBER)')", "INSERT INTO t VALUES ('CREATE TABLE x (n NUMBER)')"},
      {"CREATE INDEX i ON t (n)", "CREATE INDEX i ON t (n)"},
  };
  // Each case passes exactDecimals as the callback, so only NUMBER and LONG columns are renamed.
  for (const Case& c : cases) EXPECT_EQ(rewriteColumnTypes(c.sql, exactDecimals), c.rewritten) << c.sql;
  // The declared type reads back as it was declared.
  const DeclaredType type = DeclaredType::parse("NUMBER_KV_DECIMAL_TEXT(32,10)");
  // Parsing the rewritten name recovers the type as the user wrote it: base NUMBER, text
  // NUMBER(32,10), precision 32 in first and scale 10 in second. Only the rewritten spelling sets
  // exact; the plain NUMBER(5) below parses with exact false.
  EXPECT_EQ(type.base, "NUMBER");
  EXPECT_EQ(type.text, "NUMBER(32,10)");
  EXPECT_EQ(type.first, 32);
  EXPECT_EQ(type.second, 10);
  EXPECT_TRUE(type.exact);
  EXPECT_EQ(DeclaredType::parse("LONG_KV_TEXT").base, "LONG");
  EXPECT_FALSE(DeclaredType::parse("NUMBER(5)").exact);
}

// exactNumber gives an integer or float Value where that value holds the text's number, and
// otherwise the decimal text itself, expanded and normalised. For example, "-0012.500" becomes
// float -12.5 and "1e3" becomes integer 1000. The 18-digit integer stays an integer, while the
// 20-digit one is past the int64 range and stays text. A negative exponent is written out in full,
// and text that is not a number gives null.
TEST(StandinDialectTest, DecimalsAreKeptExactly) {
  struct Case {
    const char* text;
    Value value;
  } cases[] = {
      {"42", Value::ofInteger(42)},
      {"-0012.500", Value::ofFloat(-12.5)},
      {"1e3", Value::ofInteger(1000)},
      {"0.1", Value::ofFloat(0.1)},
      {"999999999999999999", Value::ofInteger(999999999999999999)},
      {"0.1234567890123456", Value::ofText("0.1234567890123456")},  // 16 digits: more than SQLite writes back
      {"12345678901234567890", Value::ofText("12345678901234567890")},
      {"1234567890123456789012.0123456789", Value::ofText("1234567890123456789012.0123456789")},
      {"-1.2345678901234567890e-19", Value::ofText("-0." + std::string(18, '0') + "1234567890123456789")},
      {"x", Value::null()},
  };
  // Value equality compares kind as well as content, so text "42" would not pass where integer 42
  // is expected.
  for (const Case& c : cases) EXPECT_EQ(exactNumber(c.text), c.value) << c.text;
}

// A number literal a double would change is kept as its decimal text under
// the decimal collation, with its sign when the sign is its own; every
// other token stays as written.
TEST(StandinDialectTest, WideNumberLiteralsAreKeptAsDecimalText) {
  // kept is the form a wide literal is rewritten to: quoted decimal text under kv_decimal, in
  // parentheses. negative moves the minus sign inside the quotes.
  const std::string wide = "1234567890123456789012.0123456789";
  const std::string kept = "('" + wide + "' COLLATE kv_decimal)";
  const std::string negative = "('-" + wide + "' COLLATE kv_decimal)";
  struct Case {
    std::string sql, rewritten;
  } cases[] = {
      {"INSERT INTO t VALUES (1, " + wide + ", 2.5)", "INSERT INTO t VALUES (1, " + kept + ", 2.5)"},
      {"SELECT k FROM t WHERE n = -" + wide, "SELECT k FROM t WHERE n = " + negative},
      {"SELECT k FROM t WHERE n BETWEEN - " + wide + " AND +" + wide,
       "SELECT k FROM t WHERE n BETWEEN " + negative + " AND " + kept},
      {"SELECT n - " + wide + " FROM t", "SELECT n - " + kept + " FROM t"},
      {"SELECT 12345678901234567890, 1e400, 0.1234567890123456789e3 FROM dual",
       "SELECT ('12345678901234567890' COLLATE kv_decimal), ('1" + std::string(400, '0') +
           "' COLLATE kv_decimal), ('123.4567890123456789' COLLATE kv_decimal) FROM dual"},
      // Quoted runs, comments, names and parameter numbers stay.
      {"SELECT '" + wide + "', \"c" + wide + "\" FROM t -- " + wide,
       "SELECT '" + wide + "', \"c" + wide + "\" FROM t -- " + wide},
      {"SELECT x12345678901234567890 FROM t /* " + wide + " */ WHERE k = ?12345678901234567890",
       "SELECT x12345678901234567890 FROM t /* " + wide + " */ WHERE k = ?12345678901234567890"},
      {"UPDATE t SET n = :V12345678901234567890", "UPDATE t SET n = :V12345678901234567890"},
      {"SELECT 1.5, 42, 999999999999999999, .25, 1e3 FROM t.1",
       "SELECT 1.5, 42, 999999999999999999, .25, 1e3 FROM t.1"},
  };
  // The cases show that a unary minus, directly before the number or after a space, is folded into
  // the text. A minus after an operand such as n stays an operator, and a unary plus is dropped.
  // Exponents are expanded: 1e400 becomes 1 and 400 zeros, and 0.1234567890123456789e3 becomes
  // 123.4567890123456789. Literals a double holds, such as 1.5, .25 and 1e3, are left alone.
  for (const Case& c : cases) EXPECT_EQ(exactDecimalLiterals(c.sql), c.rewritten) << c.sql;
  // The wrapped form is recognised even with spaces around it, and its kind reads as Float.
  // Non-numeric text under the collation is not an exact literal, and neither is a bare quoted
  // number.
  EXPECT_TRUE(isExactDecimalLiteral(" " + negative + " "));
  EXPECT_EQ(expressionKind(kept), Value::Kind::Float);
  EXPECT_FALSE(isExactDecimalLiteral("('abc' COLLATE kv_decimal)"));
  EXPECT_FALSE(isExactDecimalLiteral("'" + wide + "'"));
}

// The collation of exact columns and the fitting of a decimal to a column:
// by value whatever the text, rounded half away from zero, too wide when
// more digits stand before the point than the precision leaves.
TEST(StandinDialectTest, DecimalsCompareAndFitByValue) {
  // Listed in ascending order by value, with the non-number last, so every ordered pair must
  // compare as its index order does. For example, 1e-20 sorts between 0 and 0.25, and "abc" sorts
  // after every number.
  const char* const ascending[] = {"-1234567890123456789012.5", "-3", "-0.5", "0", "1e-20", "0.25",
                                   "2.5",                       "10",  "1234567890123456789012.0123456789", "abc"};
  for (size_t i = 0; i < std::size(ascending); ++i)
    for (size_t k = 0; k < std::size(ascending); ++k)
      EXPECT_EQ(compareDecimalTexts(ascending[i], ascending[k]), i < k ? -1 : i > k ? 1 : 0)
          << ascending[i] << " " << ascending[k];
  // Equal values compare equal whatever their text, including trailing zeros, leading zeros and
  // negative zero.
  EXPECT_EQ(compareDecimalTexts("1.50", "01.5"), 0);
  EXPECT_EQ(compareDecimalTexts("-0", "0.000"), 0);
  // When the fit is TooWide, kept holds the rounded text (999.995 gives 1000) or the text
  // unrounded (12345.6). Precision 2 with scale 5 needs 3 zeros after the point, so 0.00099 fits
  // but 0.001 does not. Precision 4 with scale -1 keeps 123456.789 as 123500, and -1 for both
  // keeps 1e40 whole.
  struct Case {
    const char* text;
    int32_t precision, scale;
    DecimalFit fit;
    const char* kept;
  } cases[] = {
      {"1.235", 5, 2, DecimalFit::Kept, "1.24"},
      {"-1.235", 5, 2, DecimalFit::Kept, "-1.24"},
      {"999.995", 5, 2, DecimalFit::TooWide, "1000"},
      {"999.994", 5, 2, DecimalFit::Kept, "999.99"},
      {"12345.6", 5, 2, DecimalFit::TooWide, "12345.6"},
      {"0.004", 5, 2, DecimalFit::Kept, "0"},
      {"-0.005", 5, 2, DecimalFit::Kept, "-0.01"},
      {"99.5", 2, 0, DecimalFit::TooWide, "100"},
      {"0.00099", 2, 5, DecimalFit::Kept, "0.00099"},
      {"0.001", 2, 5, DecimalFit::TooWide, "0.001"},
      {"123456.789", 4, -1, DecimalFit::Kept, "123500"},
      {"1e40", -1, -1, DecimalFit::Kept, "10000000000000000000000000000000000000000"},
      {"12a", 5, 2, DecimalFit::NotANumber, ""},
  };
  // kept is compared only when the text is a number; for NotANumber its contents are not checked.
  for (const Case& c : cases) {
    std::string kept;
    EXPECT_EQ(fitDecimal(c.text, c.precision, c.scale, &kept), c.fit) << c.text;
    if (c.fit != DecimalFit::NotANumber) {
      EXPECT_EQ(kept, c.kept) << c.text;
    }
  }
  // Gregorian leap years: 2024 is divisible by 4, 1900 is a century not divisible by 400, and 2000
  // is divisible by 400. Month 13 is out of range and gives 0.
  EXPECT_EQ(daysInMonth(2024, 2), 29);
  EXPECT_EQ(daysInMonth(1900, 2), 28);
  EXPECT_EQ(daysInMonth(2000, 2), 29);
  EXPECT_EQ(daysInMonth(1995, 4), 30);
  EXPECT_EQ(daysInMonth(1995, 13), 0);
}

// Items are split at commas outside parentheses and quotes, between SELECT and FROM. DISTINCT and
// an "AS name" alias are removed, but a bare alias such as " l" stays. A statement that is not a
// SELECT yields no items.
TEST(StandinDialectTest, SelectListItemsAndWhatTheyCompute) {
  EXPECT_EQ(selectListItems("SELECT count(*) AS n, length(a || ',') l, 'x,y' FROM t WHERE a = 1"),
            (std::vector<std::string>{"count(*)", "length(a || ',') l", "'x,y'"}));
  EXPECT_EQ(selectListItems("SELECT DISTINCT a, (b + 1) FROM t"), (std::vector<std::string>{"a", "(b + 1)"}));
  EXPECT_TRUE(selectListItems("INSERT INTO t VALUES (1)").empty());
  struct Case {
    const char* expression;
    Value::Kind kind;
  } cases[] = {
      {"count(*)", Value::Kind::Integer}, {"LENGTH(x)", Value::Kind::Integer},
      {"(length(?||'z')-1)", Value::Kind::Integer}, {"avg(x)", Value::Kind::Float},
      {"12", Value::Kind::Integer},       {"1.5", Value::Kind::Float},
      {"upper(x)", Value::Kind::Null},    {"x", Value::Kind::Null},
  };
  // Kinds come from the text alone: count and length in any case, and arithmetic on them, are
  // Integer; avg is Float; literals go by their form; other functions and plain column names give
  // Null.
  for (const Case& c : cases) EXPECT_EQ(expressionKind(c.expression), c.kind) << c.expression;
}

TEST(StandinDialectTest, EveryLetterOfWindows1252ChangesCase) {
  // "àçéïñöÿ œšž ÷ ß µ" and its upper case; the sign and the letters
  // without a case stay.
  const std::string lower = "\xE0\xE7\xE9\xEF\xF1\xF6\xFF \x9C\x9A\x9E \xF7 \xDF \xB5 abc";
  const std::string upper = "\xC0\xC7\xC9\xCF\xD1\xD6\x9F \x8C\x8A\x8E \xF7 \xDF \xB5 ABC";
  // Both directions are checked, so each lower byte must map to its upper byte and back. The bytes
  // left the same in both strings must pass through unchanged.
  EXPECT_EQ(windows1252Upper(lower), upper);
  EXPECT_EQ(windows1252Lower(upper), lower);
}

// Each case pairs a SQLite result code with its message. The name taken from the message is the
// table, the column or table.column. It is empty for syntax errors, for a locked database and for
// messages that match no known form.
TEST(StandinDialectTest, SqliteFailuresAreClassified) {
  struct Case {
    int code;
    const char* message;
    SqliteFailure kind;
    const char* name;
  } cases[] = {
      {SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: t.k", SqliteFailure::UniqueKey, "t.k"},
      {SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: t.v", SqliteFailure::NotNull, "t.v"},
      {SQLITE_ERROR, "no such table: emp", SqliteFailure::NoTable, "emp"},
      {SQLITE_ERROR, "no such column: x", SqliteFailure::NoColumn, "x"},
      {SQLITE_ERROR, "table t already exists", SqliteFailure::Exists, "t"},
      {SQLITE_ERROR, "near \"FORM\": syntax error", SqliteFailure::Syntax, ""},
      {SQLITE_BUSY, "database is locked", SqliteFailure::Busy, ""},
      {SQLITE_ERROR, "something else", SqliteFailure::Other, ""},
  };
  for (const Case& c : cases) {
    const SqliteFailureInfo info = classifySqliteFailure(c.code, c.message);
    EXPECT_EQ(info.kind, c.kind) << c.message;
    EXPECT_EQ(info.name, c.name) << c.message;
  }
}

}  // namespace
}  // namespace kvstandin
