// The Ingres driver's values against a stand-in as strict as the run time:
// a text longer than its CHAR or VARCHAR column keeps what the column
// holds, numbers and dates the column cannot hold are refused as they are
// written, and expressions with parameters are described as the server
// computes them.
#include "ingres_dm_fixture.h"

#include <string>
#include <vector>

namespace {

// The server keeps the first n characters of a text for a CHAR(n) or
// VARCHAR(n) column, by literal, by parameter and by UPDATE: a read of the
// column and of an expression over it both give what it holds.
TEST_F(IngresTest, TextsAreCutToTheirColumns) {
  SQLHSTMT stmt = connect("Ing");
  exec(stmt, "CREATE TABLE t_cut (k INTEGER, c CHAR(5), v VARCHAR(10))");
  const std::string long25 = "abcdefghijklmnopqrstuvwxy";
  exec(stmt, "INSERT INTO t_cut VALUES (1, 'abcdefgh', '" + long25 + "')");
  SQLINTEGER key = 2;
  SQLLEN length = SQL_NTS;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &key, 0, nullptr);
  SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 25, 0, (SQLPOINTER)long25.c_str(), 0, &length);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"INSERT INTO t_cut (k, v) VALUES (?, ?)", SQL_NTS)))
      << describe(nullptr, nullptr, stmt);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  exec(stmt, "INSERT INTO t_cut (k) VALUES (3)");
  exec(stmt, "UPDATE t_cut SET c = 'vwxyzabc', v = '" + long25 + "' WHERE k = 3");
  EXPECT_EQ(query(stmt, "SELECT k, c, v, concat(v, '') FROM t_cut ORDER BY k"),
            (std::vector<std::string>{"1|abcde|abcdefghij|abcdefghij", "2|NULL|abcdefghij|abcdefghij",
                                      "3|vwxyz|abcdefghij|abcdefghij"}));
}

// The server refuses at the INSERT or UPDATE a value its column cannot
// hold, with the generic error of a data exception (-40200, no state of
// its own: S1000) and what was wrong, and keeps nothing of the statement:
// a number outside its INTEGER, SMALLINT or INTEGER1 column or its MONEY
// column, a text that is no number for either, a date the calendar has
// not or a text that is no date. The values at the edges go in, a
// fraction dropped for an integer column and kept to the cent for MONEY.
TEST_F(IngresTest, NumbersAndDatesTheColumnCannotHoldAreRefused) {
  SQLHSTMT stmt = connect("Ing");
  exec(stmt, "CREATE TABLE t_fit (k INTEGER, i INTEGER, s SMALLINT, t INTEGER1, d DATE, m MONEY)");
  const char* const refusals[] = {
      "INSERT INTO t_fit (k, i) VALUES (1, 1099511627776)",
      "INSERT INTO t_fit (k, i) VALUES (1, -2147483649)",
      "INSERT INTO t_fit (k, s) VALUES (1, 70000)",
      "INSERT INTO t_fit (k, t) VALUES (1, 300)",
      "INSERT INTO t_fit (k, t) VALUES (1, -129)",
      "INSERT INTO t_fit (k, i) VALUES (1, 'abc')",
      "INSERT INTO t_fit (k, d) VALUES (1, '31-feb-2001')",
      "INSERT INTO t_fit (k, d) VALUES (1, 'garbage')",
      "INSERT INTO t_fit (k, d) VALUES (1, '2001_02_29')",
      "INSERT INTO t_fit (k, m) VALUES (1, 100000000000000000000)",
      "INSERT INTO t_fit (k, m) VALUES (1, 'ten')",
  };
  for (const char* sql : refusals) {
    const Diagnostic found = refused(stmt, sql);
    EXPECT_EQ(found.native, -40200) << sql << ": " << found.text;
    EXPECT_EQ(found.state, "S1000") << sql;
  }
  // By parameter: a text that is no number, a double too large.
  SQLLEN length = SQL_NTS;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 3, 0, (SQLPOINTER) "abc", 0, &length);
  EXPECT_EQ(refused(stmt, "INSERT INTO t_fit (k, i) VALUES (2, ?)").native, -40200);
  double huge = 1e13;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &huge, 0, nullptr);
  EXPECT_EQ(refused(stmt, "INSERT INTO t_fit (k, m) VALUES (2, ?)").native, -40200);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  EXPECT_TRUE(query(stmt, "SELECT k FROM t_fit").empty());
  exec(stmt, "INSERT INTO t_fit VALUES (3, 2147483647, 32767, 127, '29-feb-2000', 999999999999.99)");
  exec(stmt, "INSERT INTO t_fit VALUES (4, -2147483648, -32768, -128, '2001_02_28 23:59:59', -12.345)");
  exec(stmt, "INSERT INTO t_fit (k, i, s) VALUES (5, 7.9, ' 12 ')");
  EXPECT_EQ(refused(stmt, "UPDATE t_fit SET s = s + 1 WHERE k = 3").native, -40200);
  EXPECT_EQ(query(stmt, "SELECT k, i, s, t, d FROM t_fit ORDER BY k"),
            (std::vector<std::string>{"3|2147483647|32767|127|2000-02-29 00:00:00",
                                      "4|-2147483648|-32768|-128|2001-02-28 23:59:59", "5|7|12|NULL|NULL"}));
  SQLDOUBLE money[2] = {0, 0};
  exec(stmt, "SELECT m FROM t_fit WHERE k IN (3, 4) ORDER BY k");
  for (SQLDOUBLE& value : money) {
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_DOUBLE, &value, 0, nullptr), SQL_SUCCESS);
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(money[0], 999999999999.99);
  EXPECT_EQ(money[1], -12.35);
}

// An expression over a parameter is described before the parameter has a
// value: count(*) and LENGTH are numbers.
TEST_F(IngresTest, ExpressionsWithParametersAreDescribedAsNumbers) {
  SQLHSTMT stmt = connect("Ing");
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"SELECT count(*), {fn LENGTH(?)} FROM emp WHERE empno = ?", SQL_NTS),
            SQL_SUCCESS)
      << describe(nullptr, nullptr, stmt);
  EXPECT_EQ(describedTypes(stmt, 2), (std::vector<SQLSMALLINT>{SQL_INTEGER, SQL_INTEGER}));
  char text[] = "ab ";
  SQLINTEGER empno = 7369;
  SQLLEN textLength = SQL_NTS;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, 0, &textLength);
  SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &empno, 0, nullptr);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << describe(nullptr, nullptr, stmt);
  EXPECT_EQ(rows(stmt), std::vector<std::string>{"1|3"});
}

}  // namespace
