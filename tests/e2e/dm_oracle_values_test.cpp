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
// the buffer: the library answers 1406, which is a fetch, not an error. It
// tells the cut before the end of the rows, though the one row ended them.
TEST_F(OracleTest, AValueCutToItsBufferStillFetches) {
  SQLHSTMT stmt = connect("Orcl");
  clearCalls();
  EXPECT_EQ(query(stmt, "SELECT cut FROM dual"), std::vector<std::string>{"ABCD"});
  const auto fetches = calls("oexfet");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].arg("answer"), "1406");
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

// A NUMBER holds 38 digits, negative ones too: bound as a parameter, a
// negative value of 37 or 38 digits (whose 19 base-100 digits and exponent
// take 20 bytes, 21 with the final 102) is stored and read back exactly,
// as the same value written as a literal is, and finds its row.
TEST_F(OracleTest, NegativeNumbersOfAllTheirDigitsBindExactly) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_neg (k NUMBER(2), n NUMBER(38), f NUMBER(37,17))");
  const std::string nines38(38, '9'), nines37(37, '9');
  const std::string tenPower = "1" + std::string(36, '0') + "1";
  const std::string fraction = std::string(20, '9') + "." + std::string(17, '9');
  struct Case {
    int key;
    std::string whole, fraction;
  } cases[] = {
      {1, "-" + nines38, "-" + fraction},
      {2, "-" + nines37, "-1." + std::string(16, '0') + "1"},
      {3, "-" + tenPower, "-" + std::string(20, '9') + ".5"},
      {4, nines38, fraction},
      {5, "-1234567890123456789", "-0.00000000000000001"},
  };
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t_neg VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.whole);
    SQLINTEGER key = c.key;
    SQLLEN length = SQL_NTS;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 2, 0, &key, 0, nullptr);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 38, 0, (SQLPOINTER)c.whole.c_str(),
                     SQLLEN(c.whole.size() + 1), &length);
    SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 37, 17, (SQLPOINTER)c.fraction.c_str(),
                     SQLLEN(c.fraction.size() + 1), &length);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << describe(nullptr, nullptr, stmt);
  }
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  for (const Case& c : cases)
    exec(stmt, "INSERT INTO t_neg VALUES (" + std::to_string(c.key + 10) + ", " + c.whole + ", " + c.fraction + ")");
  // NUMBER(37,17) reads with its 17 places.
  auto scaled = [](const std::string& value) {
    std::string text = value;
    const size_t point = text.find('.');
    text += std::string(17 - (text.size() - point - 1), '0');
    return text.rfind("-0.", 0) == 0 ? "-" + text.substr(2) : text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.whole);
    const std::string expected = c.whole + "|" + scaled(c.fraction);
    EXPECT_EQ(query(stmt, "SELECT n, f FROM t_neg WHERE k = " + std::to_string(c.key)),
              std::vector<std::string>{expected});
    EXPECT_EQ(query(stmt, "SELECT n, f FROM t_neg WHERE k = " + std::to_string(c.key + 10)),
              std::vector<std::string>{expected});
    SQLLEN length = SQL_NTS;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 38, 0, (SQLPOINTER)c.whole.c_str(),
                     SQLLEN(c.whole.size() + 1), &length);
    EXPECT_EQ(query(stmt, "SELECT k FROM t_neg WHERE n = ? ORDER BY k"),
              (std::vector<std::string>{std::to_string(c.key), std::to_string(c.key + 10)}));
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  }
}

// A value bound as the server's own DATE bytes is refused with the
// server's error when it is no date, as is a text that is none: nothing
// of either is stored (the driver checks the fields' ranges, not the days
// of the month).
TEST_F(OracleTest, ADateThatIsNoneIsRefusedWithTheServersError) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_when (k NUMBER(2), d DATE)");
  struct Case {
    int key;
    unsigned char bytes[7];
    SQLINTEGER native;
  } cases[] = {
      {1, {119, 195, 2, 30, 1, 1, 1}, 1839},   // 1995-02-30
      {2, {119, 100, 2, 29, 1, 1, 1}, 1839},   // 1900-02-29
      {3, {119, 195, 4, 31, 13, 1, 1}, 1839},  // 1995-04-31 12:00
      {4, {120, 124, 2, 29, 14, 1, 16}, 0},    // 2024-02-29 13:00:15
  };
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t_when VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    SQLINTEGER key = c.key;
    SQLLEN length = 7;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 2, 0, &key, 0, nullptr);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_TIMESTAMP, 19, 0, (SQLPOINTER)c.bytes, 7, &length);
    const SQLRETURN rc = SQLExecute(stmt);
    if (!c.native) {
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << describe(nullptr, nullptr, stmt);
      continue;
    }
    ASSERT_EQ(rc, SQL_ERROR);
    const auto found = diagnostics(nullptr, nullptr, stmt);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].native, c.native) << found[0].text;
    EXPECT_NE(found[0].text.find("ORA-01839"), std::string::npos) << found[0].text;
  }
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  const struct {
    const char* sql;
    SQLINTEGER native;
  } texts[] = {
      {"INSERT INTO t_when VALUES (5, TO_DATE('1995-02-30','YYYY-MM-DD'))", 1839},
      {"INSERT INTO t_when VALUES (6, '1995-13-01 00:00:00')", 1843},
      {"INSERT INTO t_when VALUES (7, 'the fourth of July')", 1861},
      {"UPDATE t_when SET d = '2024-02-29 24:00:00'", 1850},
  };
  for (const auto& t : texts) EXPECT_EQ(refused(stmt, t.sql).native, t.native) << t.sql;
  EXPECT_EQ(query(stmt, "SELECT k, d FROM t_when ORDER BY k"), std::vector<std::string>{"4|2024-02-29 13:00:15"});
}

// A value longer than its CHAR, VARCHAR2 or RAW column is refused by the
// server (1401) however it comes: a parameter of its column's size, one
// the driver sends whole as a LONG value because it is longer than the
// size it was bound with, a literal, an UPDATE; the table keeps what it
// had. A value that fits is kept, a CHAR filled with blanks.
TEST_F(OracleTest, AValueLongerThanItsColumnIsRefused) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_len (k NUMBER(2), v VARCHAR2(10), c CHAR(5), r RAW(4))");
  exec(stmt, "INSERT INTO t_len VALUES (1, '0123456789', 'ab', '0A0B0C0D')");
  const std::string longer(25, 'x');
  const unsigned char bytes[5] = {1, 2, 3, 4, 5};
  struct Case {
    const char* name;
    SQLSMALLINT cType, sqlType;
    SQLULEN size;
    const void* value;
    SQLLEN length;
    const char* column;
  } cases[] = {
      {"VARCHAR of its column's size", SQL_C_CHAR, SQL_VARCHAR, 25, longer.c_str(), SQL_NTS, "v"},
      {"VARCHAR sent as LONG", SQL_C_CHAR, SQL_VARCHAR, 10, longer.c_str(), SQL_NTS, "v"},
      {"CHAR", SQL_C_CHAR, SQL_CHAR, 6, "abcdef", SQL_NTS, "c"},
      {"RAW", SQL_C_BINARY, SQL_VARBINARY, 5, bytes, 5, "r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLLEN length = c.length;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, c.size, 0, (SQLPOINTER)c.value, 0, &length);
    const std::string sql = std::string("INSERT INTO t_len (k, ") + c.column + ") VALUES (2, ?)";
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_ERROR);
    const auto found = diagnostics(nullptr, nullptr, stmt);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].native, 1401) << found[0].text;
    EXPECT_NE(found[0].text.find("ORA-01401"), std::string::npos) << found[0].text;
  }
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  EXPECT_EQ(refused(stmt, "INSERT INTO t_len (k, v) VALUES (3, '0123456789A')").native, 1401);
  EXPECT_EQ(refused(stmt, "UPDATE t_len SET c = c || 'xyz'").native, 1401);
  EXPECT_EQ(query(stmt, "SELECT k, v, c, r FROM t_len"), std::vector<std::string>{"1|0123456789|ab   |0A0B0C0D"});
}

// A NUMBER keeps as many digits before its point as its precision leaves
// and rounds to its scale; more digits are refused (1438), a text that is
// no number too (1722).
TEST_F(OracleTest, ANumberTooWideForItsColumnIsRefused) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_prec (k NUMBER(2), n NUMBER(5,2))");
  const struct {
    const char* value;
    SQLINTEGER native;
  } cases[] = {{"1234.5", 1438}, {"999.995", 1438}, {"-1000", 1438}, {"1.235", 0}, {"-999.994", 0}};
  SQLINTEGER key = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    ++key;
    SQLLEN length = SQL_NTS;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 2, 0, &key, 0, nullptr);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 10, 3, (SQLPOINTER)c.value, 0, &length);
    const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)"INSERT INTO t_prec VALUES (?, ?)", SQL_NTS);
    if (!c.native) {
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << describe(nullptr, nullptr, stmt);
      continue;
    }
    EXPECT_EQ(rc, SQL_ERROR);
    const auto found = diagnostics(nullptr, nullptr, stmt);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].native, c.native) << found[0].text;
  }
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  EXPECT_EQ(refused(stmt, "INSERT INTO t_prec VALUES (9, 'twelve')").native, 1722);
  EXPECT_EQ(refused(stmt, "UPDATE t_prec SET n = n * 1000").native, 1438);
  EXPECT_EQ(query(stmt, "SELECT k, n FROM t_prec ORDER BY k"), (std::vector<std::string>{"4|1.24", "5|-999.99"}));
}

// NUMBERs wider than a double, kept exactly, sort and compare by value
// among the others: ORDER BY either way, comparisons with literals, with
// a range and with a wide parameter.
TEST_F(OracleTest, WideNumbersSortAndCompareByValue) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_sorted (k NUMBER(2), n NUMBER(32,10), bare NUMBER)");
  const std::string wide = "1234567890123456789012.0123456789", negative = "-1234567890123456789012.5";
  const std::vector<std::pair<int, std::string>> values = {{1, wide}, {2, "5"}, {3, negative}, {4, "-3"}, {5, "10.5"}};
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t_sorted VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS);
  for (const auto& value : values) {
    SQLINTEGER key = value.first;
    SQLLEN length = SQL_NTS;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 2, 0, &key, 0, nullptr);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 32, 10, (SQLPOINTER)value.second.c_str(), 0,
                     &length);
    SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 38, 10, (SQLPOINTER)value.second.c_str(), 0,
                     &length);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << describe(nullptr, nullptr, stmt);
  }
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  struct Case {
    const char* sql;
    std::vector<std::string> keys;
  } cases[] = {
      {"SELECT k FROM t_sorted ORDER BY n", {"3", "4", "2", "5", "1"}},
      {"SELECT k FROM t_sorted ORDER BY bare DESC", {"1", "5", "2", "4", "3"}},
      {"SELECT k FROM t_sorted WHERE n < 0 ORDER BY k", {"3", "4"}},
      {"SELECT k FROM t_sorted WHERE bare > 7 ORDER BY k", {"1", "5"}},
      {"SELECT k FROM t_sorted WHERE n BETWEEN -5 AND 6 ORDER BY k", {"2", "4"}},
  };
  for (const Case& c : cases) EXPECT_EQ(query(stmt, c.sql), c.keys) << c.sql;
  const std::string bound = "-1234567890123456789012.4";
  SQLLEN length = SQL_NTS;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 32, 10, (SQLPOINTER)bound.c_str(), 0, &length);
  EXPECT_EQ(query(stmt, "SELECT k FROM t_sorted WHERE bare < ?"), std::vector<std::string>{"3"});
}

// A NUMBER literal wider than a double is the server's exact value: it is
// stored, compared and sorted by all its digits, signed or not, and a
// literal in the select list comes back whole.
TEST_F(OracleTest, WideNumberLiteralsKeepAllTheirDigits) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_wide_literal (k NUMBER(2), n NUMBER(32,10), bare NUMBER)");
  exec(stmt, "INSERT INTO t_wide_literal VALUES (1, 1234567890123456789012.0123456789, 98765432109876543210)");
  exec(stmt, "INSERT INTO t_wide_literal VALUES (2, -1234567890123456789012.5, -98765432109876543210.25)");
  exec(stmt, "INSERT INTO t_wide_literal VALUES (3, 1234567890123456789012.0123456788, 98765432109876543211)");
  exec(stmt, "INSERT INTO t_wide_literal VALUES (4, -5, 7)");
  EXPECT_EQ(query(stmt, "SELECT k, n, TO_CHAR(bare) FROM t_wide_literal ORDER BY k"),
            (std::vector<std::string>{"1|1234567890123456789012.0123456789|98765432109876543210",
                                      "2|-1234567890123456789012.5000000000|-98765432109876543210.25",
                                      "3|1234567890123456789012.0123456788|98765432109876543211",
                                      "4|-5.0000000000|7"}));
  struct Case {
    const char* sql;
    std::vector<std::string> keys;
  } cases[] = {
      {"SELECT k FROM t_wide_literal ORDER BY n", {"2", "4", "3", "1"}},
      {"SELECT k FROM t_wide_literal ORDER BY bare DESC", {"3", "1", "4", "2"}},
      {"SELECT k FROM t_wide_literal WHERE n = 1234567890123456789012.0123456789", {"1"}},
      {"SELECT k FROM t_wide_literal WHERE n > 1234567890123456789012.0123456788", {"1"}},
      {"SELECT k FROM t_wide_literal WHERE n < -1234567890123456789012.4 ORDER BY k", {"2"}},
      {"SELECT k FROM t_wide_literal WHERE bare BETWEEN -98765432109876543210.3 AND 98765432109876543210 ORDER BY k",
       {"1", "2", "4"}},
      {"SELECT k FROM t_wide_literal WHERE n IN (-5, 1234567890123456789012.0123456788) ORDER BY k", {"3", "4"}},
      {"SELECT k FROM t_wide_literal WHERE k=2 AND n=-1234567890123456789012.5", {"2"}},
      {"SELECT TO_CHAR(-12345678901234567890.25) FROM t_wide_literal WHERE k = 4", {"-12345678901234567890.25"}},
  };
  for (const Case& c : cases) EXPECT_EQ(query(stmt, c.sql), c.keys) << c.sql;
  // A literal in the select list is a number, as the server describes it.
  exec(stmt, "SELECT 12345678901234567890.25, n FROM t_wide_literal WHERE k = 4");
  EXPECT_EQ(describedTypes(stmt, 2), (std::vector<SQLSMALLINT>{SQL_DOUBLE, SQL_DECIMAL}));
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
