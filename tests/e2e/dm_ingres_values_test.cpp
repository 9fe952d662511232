// The Ingres driver's values against a stand-in as strict as the run time:
// a text longer than its CHAR or VARCHAR column keeps what the column
// holds, and expressions with parameters are described as the server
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
