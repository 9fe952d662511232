// The Oracle7 driver's values against a stand-in as strict as the call
// interface: the fetch buffers the driver sizes and what the library does
// with a value that does not fit them, numbers and LONG values kept exact
// by the server, expressions described as the server describes them, the
// rows one array fetch brings, and the cursors a session may hold open.
#include "oracle_dm_fixture.h"

#include <string>
#include <vector>

namespace {

// The fetch buffer of a NUMBER is the 21 bytes a NUMBER takes at most, even
// when the server describes 22 (a VARNUM's size): the library cuts a longer
// value to it (1406, a fetch that still succeeds), and the binary value
// handed out is that NUMBER behind its length byte.
TEST_F(OracleTest, AFloatNumberFetchesIntoTheBytesANumberTakes) {
  SQLHSTMT stmt = connect("Orcl");
  clearCalls();
  exec(stmt, "SELECT wide FROM dual");
  const auto defines = calls("odefin");
  ASSERT_EQ(defines.size(), 1u);
  EXPECT_EQ(defines[0].arg("size"), "21");
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  unsigned char raw[64];
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_BINARY, raw, sizeof(raw), &length), SQL_SUCCESS);
  ASSERT_EQ(length, 22);
  EXPECT_EQ(raw[0], 21);
  EXPECT_EQ(raw[1], 0xCB);
  SQLFreeStmt(stmt, SQL_CLOSE);
  // A NUMBER column without precision of the server's own tables alike.
  exec(stmt, "CREATE TABLE t_float (f NUMBER)");
  exec(stmt, "INSERT INTO t_float VALUES (-1.5)");
  clearCalls();
  EXPECT_EQ(query(stmt, "SELECT f FROM t_float"), std::vector<std::string>{"-1.5"});
  ASSERT_EQ(calls("odefin").size(), 1u);
  EXPECT_EQ(calls("odefin")[0].arg("size"), "21");
}

// A value longer than the size its column was described with comes cut to
// the buffer: the library answers 1406, which is a fetch, not an error.
TEST_F(OracleTest, AValueCutToItsBufferStillFetches) {
  SQLHSTMT stmt = connect("Orcl");
  EXPECT_EQ(query(stmt, "SELECT cut FROM dual"), std::vector<std::string>{"ABCD"});
}

// The rows of one array fetch come from the bytes each row takes: a DATE
// is 7 bytes and its indicator 2, no more (no length of its own).
TEST_F(OracleTest, AnArrayOfDatesHoldsAsManyRowsAsTheirBytesAllow) {
  SQLHSTMT stmt = connect("OrclSmall");
  exec(stmt, "CREATE TABLE t_dates (d DATE)");
  for (int day = 1; day <= 12; ++day)
    exec(stmt, "INSERT INTO t_dates VALUES ('2024-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) +
                   " 00:00:00')");
  clearCalls();
  EXPECT_EQ(query(stmt, "SELECT d FROM t_dates").size(), 12u);
  const auto fetches = calls("oexfet");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].arg("rows"), "11");  // 100 / (7 + 2)
  EXPECT_EQ(calls("ofen").size(), 1u);
}

// The server keeps what it was sent: a NUMBER of 32 digits and a LONG of
// digits only come back as they went in, by parameter and by literal.
TEST_F(OracleTest, NumbersAndLongValuesComeBackExactly) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_exact (k NUMBER(2), n NUMBER(32,10), bare NUMBER, l LONG)");
  const std::string wide = "1234567890123456789012.0123456789";
  const std::string nines(400, '9');
  struct Case {
    int key;
    std::string number;
    std::string text;
  } cases[] = {{1, wide, "0123456789"}, {2, "-0.5", nines}, {3, "98765432109876543210", "007"}};
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t_exact VALUES (?, ?, ?, ?)", SQL_NTS), SQL_SUCCESS);
  for (const Case& c : cases) {
    SQLINTEGER key = c.key;
    SQLLEN numberLength = SQL_NTS, textLength = SQL_NTS;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 2, 0, &key, 0, nullptr);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 32, 10, (SQLPOINTER)c.number.c_str(),
                     SQLLEN(c.number.size() + 1), &numberLength);
    SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 38, 10, (SQLPOINTER)c.number.c_str(),
                     SQLLEN(c.number.size() + 1), &numberLength);
    SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, SQLULEN(c.text.size()), 0,
                     (SQLPOINTER)c.text.c_str(), SQLLEN(c.text.size() + 1), &textLength);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << describe(nullptr, nullptr, stmt);
  }
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  exec(stmt, "INSERT INTO t_exact (k, l) VALUES (4, '0042')");
  EXPECT_EQ(query(stmt, "SELECT k, n, TO_CHAR(bare), l FROM t_exact ORDER BY k"),
            (std::vector<std::string>{"1|" + wide + "|" + wide + "|0123456789", "2|-.5000000000|-0.5|" + nines,
                                      "3|98765432109876543210.0000000000|98765432109876543210|007",
                                      "4|NULL|NULL|0042"}));
  // NUMBER(32,10) reads as a decimal of scale 10; a NUMBER without
  // precision is a double to ODBC, so its digits are read as text. The
  // wide value finds its row again.
  SQLLEN numberLength = SQL_NTS;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 32, 10, (SQLPOINTER)wide.c_str(),
                   SQLLEN(wide.size() + 1), &numberLength);
  EXPECT_EQ(query(stmt, "SELECT k FROM t_exact WHERE n = ?"), std::vector<std::string>{"1"});
}

// count(*) and LENGTH are numbers to the server whether or not a row tells,
// and UCASE upper-cases every letter.
TEST_F(OracleTest, ExpressionsAreDescribedAsTheServerComputesThem) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "SELECT count(*), {fn LENGTH(ename)}, {fn UCASE(ename)} FROM emp WHERE empno < 0");
  EXPECT_EQ(describedTypes(stmt, 3), (std::vector<SQLSMALLINT>{SQL_DOUBLE, SQL_DOUBLE, SQL_VARCHAR}));
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLINTEGER count = -1;
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &count, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(count, 0);
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(query(stmt, "SELECT {fn UCASE('Caf\xE9 \xE0 la cr\xE8me')} FROM emp WHERE empno = 7369"),
            std::vector<std::string>{"CAF\xC9 \xC0 LA CR\xC8ME"});
}

// A session holds as many cursors open as the server allows (50); the
// driver closes each one its statement no longer needs, so any number of
// statements one after the other run, and the 51st held open at once is
// refused with the server's error.
TEST_F(OracleTest, CursorsAreClosedAsStatementsLetThemGo) {
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = connect("Orcl", &dbc);
  for (int i = 0; i < 60; ++i) {
    SQLHSTMT other = newStatement(dbc);
    ASSERT_EQ(query(other, "SELECT ename FROM emp WHERE empno = 7369"), std::vector<std::string>{"SMITH"}) << i;
    ASSERT_EQ(SQLFreeStmt(other, SQL_DROP), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"SELECT empno FROM emp", SQL_NTS), SQL_SUCCESS) << i;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"EMP", SQL_NTS, nullptr, 0)))
        << describe(nullptr, nullptr, stmt);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  std::vector<SQLHSTMT> held;
  SQLRETURN rc = SQL_SUCCESS;
  while (held.size() < 60) {
    SQLHSTMT other = newStatement(dbc);
    rc = SQLPrepare(other, (SQLCHAR*)"SELECT ename FROM emp", SQL_NTS);
    held.push_back(other);
    if (rc != SQL_SUCCESS) break;
  }
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(held.size(), 51u);  // 50 held open, and the one refused
  const auto found = diagnostics(nullptr, nullptr, held.back());
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].native, 1000);
  EXPECT_NE(found[0].text.find("maximum open cursors exceeded"), std::string::npos) << found[0].text;
  ASSERT_EQ(SQLFreeStmt(held.front(), SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(SQLPrepare(held.back(), (SQLCHAR*)"SELECT ename FROM emp", SQL_NTS), SQL_SUCCESS);
  for (size_t i = 1; i < held.size(); ++i) SQLFreeStmt(held[i], SQL_DROP);
}

}  // namespace
