// The Informix driver against a stand-in as strict as the client library:
// string literals the server refuses (too long, a line break, a control
// character) sent again as character or as blob values, values bound for
// columns that cannot take them refused with the server's codes, exact
// DECIMAL values, a timestamp escape that finds a stored DATETIME, and
// expressions described as numbers.
#include "informix_dm_fixture.h"

#include <string>
#include <vector>

namespace {

// A literal the server refuses goes again as a parameter: as a character
// value where the place takes the trial 'A' (a CHAR column), as a blob
// where it does not (a BYTE column, bytes from hexadecimal digits). A blob
// for the CHAR column, or a character value for the BYTE one, the server
// would refuse in turn.
TEST_F(InformixTest, ARefusedLiteralGoesAgainAsACharacterOrABlobValue) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_refused (id INTEGER, c CHAR(20), b BYTE)");
  struct Case {
    const char* name;
    std::string sql;
    std::string stored;
  } cases[] = {
      {"a line break ends the string (-282)", "INSERT INTO t_refused (id, c) VALUES (1, 'two\nlines')",
       "1|two\nlines|NULL"},
      {"a control character (-202)", "INSERT INTO t_refused (id, c) VALUES (2, 'bell\x07')", "2|bell\x07|NULL"},
      {"longer than 256 bytes (-280), hexadecimal for BYTE",
       "INSERT INTO t_refused (id, b) VALUES (3, '" + std::string(300, 'a') + "')",
       "3|NULL|" + std::string(150, '\xAA')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearCalls();
    exec(stmt, c.sql);
    const std::vector<std::string> sent = prepared();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_NE(sent.back().find("?)"), std::string::npos) << sent.back();
  }
  EXPECT_EQ(sqliteRows(dir_, "SELECT id, c, CAST(b AS TEXT) FROM t_refused ORDER BY id"),
            (std::vector<std::string>{cases[0].stored, cases[1].stored, cases[2].stored}));
}

// What the server refuses of a bound value: a blob for a column that is
// none, a character value for a BYTE column, a text that is no number for
// a number, one that is no date for a date.
TEST_F(InformixTest, ValuesTheColumnCannotTakeAreRefused) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_take (n INTEGER, d DATE, c CHAR(10), b BYTE)");
  struct Case {
    const char* sql;
    SQLSMALLINT sqlType;
    const char* value;
    SQLINTEGER native;
  } cases[] = {
      {"INSERT INTO t_take (c) VALUES (?)", SQL_LONGVARCHAR, "words", -608},
      {"INSERT INTO t_take (b) VALUES (?)", SQL_VARCHAR, "words", -617},
      {"INSERT INTO t_take (n) VALUES (?)", SQL_VARCHAR, "twelve", -1213},
      {"UPDATE t_take SET d = ? WHERE n = 1", SQL_VARCHAR, "someday", -1218},
      {"INSERT INTO t_take (n, d) VALUES (?, ?)", SQL_VARCHAR, " 12 ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLLEN length = SQL_NTS;
    const std::string date = "07-04-1995";
    SQLLEN dateLength = SQL_NTS;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, c.sqlType, 10, 0, (SQLPOINTER)c.value, 0, &length);
    if (std::string(c.sql).find("?, ?") != std::string::npos)
      SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, (SQLPOINTER)date.c_str(), 0,
                       &dateLength);
    const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)c.sql, SQL_NTS);
    if (c.native == 0) {
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << describe(nullptr, nullptr, stmt);
      continue;
    }
    EXPECT_EQ(rc, SQL_ERROR);
    const auto found = diagnostics(nullptr, nullptr, stmt);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].native, c.native) << found[0].text;
  }
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  EXPECT_EQ(query(stmt, "SELECT n, d FROM t_take"), std::vector<std::string>{"12|1995-07-04"});
}

// A DECIMAL(32,10) keeps its 32 digits; a timestamp escape finds the
// DATETIME YEAR TO FRACTION(5) stored from a timestamp parameter.
TEST_F(InformixTest, DecimalsAndDatetimesKeepTheirValues) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_kept (k INTEGER, d DECIMAL(32,10), m MONEY, ts DATETIME YEAR TO FRACTION(5))");
  const std::string wide = "1234567890123456789012.0123456789";
  SQLINTEGER key = 1;
  SQLLEN wideLength = SQL_NTS;
  SQL_TIMESTAMP_STRUCT stamp{1995, 7, 4, 10, 11, 12, 0};
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &key, 0, nullptr);
  SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 32, 10, (SQLPOINTER)wide.c_str(), 0,
                   &wideLength);
  SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 16, 2, (SQLPOINTER) "12345678901234.56", 0,
                   &wideLength);
  SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 25, 5, &stamp, 0, nullptr);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"INSERT INTO t_kept VALUES (?, ?, ?, ?)", SQL_NTS)))
      << describe(nullptr, nullptr, stmt);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  EXPECT_EQ(query(stmt, "SELECT d, m FROM t_kept"), std::vector<std::string>{wide + "|12345678901234.56"});
  EXPECT_EQ(query(stmt, "SELECT k FROM t_kept WHERE ts = {ts '1995-07-04 10:11:12'}"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(query(stmt, "SELECT k FROM t_kept WHERE ts = '1995-07-04 10:11:12.00000'"),
            std::vector<std::string>{"1"});
}

// count(*) and LENGTH are numbers to the server whether or not a row tells.
TEST_F(InformixTest, ExpressionsAreDescribedAsTheServerComputesThem) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "SELECT count(*), {fn LENGTH(ename)} FROM emp WHERE empno < 0");
  EXPECT_EQ(describedTypes(stmt, 2), (std::vector<SQLSMALLINT>{SQL_INTEGER, SQL_INTEGER}));
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLINTEGER count = -1;
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &count, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(count, 0);
}

}  // namespace
