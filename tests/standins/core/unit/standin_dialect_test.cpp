// What the vendors' SQLite dialects share: column types rewritten so that
// values stay exact, decimal texts as SQLite keeps them, the select list's
// items, SQLite's failures classified, and the letters of Windows-1252.
#include "tests/standins/core/standin_dialect.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

namespace kvstandin {
namespace {

std::string exactDecimals(const DeclaredType& type) {
  return type.base == "NUMBER" ? exactType(type, true) : type.base == "LONG" ? exactType(type, false) : "";
}

TEST(StandinDialectTest, ColumnTypesAreRewrittenInCreateAndAlterOnly) {
  struct Case {
    const char* sql;
    const char* rewritten;
  } cases[] = {
      {"CREATE TABLE t (n NUMBER(32,10), v VARCHAR2(10), l LONG NOT NULL, k NUMBER PRIMARY KEY)",
       "CREATE TABLE t (n NUMBER_KV_EXACT(32,10), v VARCHAR2(10), l LONG_KV_TEXT NOT NULL, "
       "k NUMBER_KV_EXACT PRIMARY KEY)"},
      {"create table \"T\" (\"n\" number(5), c char(3) default 'a,b', primary key (c))",
       "create table \"T\" (\"n\" NUMBER_KV_EXACT(5), c char(3) default 'a,b', primary key (c))"},
      {"ALTER TABLE t ADD m NUMBER", "ALTER TABLE t ADD m NUMBER_KV_EXACT"},
      {"ALTER TABLE t ADD COLUMN m LONG", "ALTER TABLE t ADD COLUMN m LONG_KV_TEXT"},
      {"ALTER TABLE t ADD (m NUMBER, w VARCHAR2(3))", "ALTER TABLE t ADD (m NUMBER_KV_EXACT, w VARCHAR2(3))"},
      {"INSERT INTO t VALUES ('CREATE TABLE x (n NUMBER)')", "INSERT INTO t VALUES ('CREATE TABLE x (n NUMBER)')"},
      {"CREATE INDEX i ON t (n)", "CREATE INDEX i ON t (n)"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewriteColumnTypes(c.sql, exactDecimals), c.rewritten) << c.sql;
  // The declared type reads back as it was declared.
  const DeclaredType type = DeclaredType::parse("NUMBER_KV_EXACT(32,10)");
  EXPECT_EQ(type.base, "NUMBER");
  EXPECT_EQ(type.text, "NUMBER(32,10)");
  EXPECT_EQ(type.first, 32);
  EXPECT_EQ(type.second, 10);
  EXPECT_TRUE(type.exact);
  EXPECT_EQ(DeclaredType::parse("LONG_KV_TEXT").base, "LONG");
  EXPECT_FALSE(DeclaredType::parse("NUMBER(5)").exact);
}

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
      {"12345678901234567890", Value::ofBytes("12345678901234567890")},
      {"1234567890123456789012.0123456789", Value::ofBytes("1234567890123456789012.0123456789")},
      {"-0.000000000000000000123456789012345678", Value::ofBytes("-0.000000000000000000123456789012345678")},
      {"x", Value::null()},
  };
  for (const Case& c : cases) EXPECT_EQ(exactNumber(c.text), c.value) << c.text;
}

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
  for (const Case& c : cases) EXPECT_EQ(expressionKind(c.expression), c.kind) << c.expression;
}

TEST(StandinDialectTest, EveryLetterOfWindows1252ChangesCase) {
  // "àçéïñöÿ œšž ÷ ß µ" and its upper case; the sign and the letters
  // without a case stay.
  const std::string lower = "\xE0\xE7\xE9\xEF\xF1\xF6\xFF \x9C\x9A\x9E \xF7 \xDF \xB5 abc";
  const std::string upper = "\xC0\xC7\xC9\xCF\xD1\xD6\x9F \x8C\x8A\x8E \xF7 \xDF \xB5 ABC";
  EXPECT_EQ(windows1252Upper(lower), upper);
  EXPECT_EQ(windows1252Lower(upper), lower);
}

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
