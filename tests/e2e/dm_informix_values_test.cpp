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

// The server compares two DATETIMEs by their value whatever their
// qualifiers: a YEAR TO SECOND column finds its instant given as a
// timestamp parameter (which the driver binds as YEAR TO FRACTION(5)), as
// a timestamp escape, or in a YEAR TO FRACTION(5) column, and orders by it
// against the other column. The server's own literal DATETIME(value)
// qualifier is a value of that qualifier, refused when it is none (-1263).
TEST_F(InformixTest, DatetimesCompareByTheirValueAcrossQualifiers) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_instant (k INTEGER, a DATETIME YEAR TO SECOND, b DATETIME YEAR TO FRACTION(5), "
             "h DATETIME HOUR TO MINUTE)");
  exec(stmt, "INSERT INTO t_instant VALUES (1, '2000-01-02 03:04:05', '2000-01-02 03:04:05.00000', '10:20')");
  exec(stmt, "INSERT INTO t_instant VALUES (2, '2000-01-02 03:04:06', '2000-01-02 03:04:05.10000', '10:21')");
  exec(stmt, "INSERT INTO t_instant (k, h) VALUES (3, DATETIME(11:30) HOUR TO MINUTE)");
  SQL_TIMESTAMP_STRUCT stamp{2000, 1, 2, 3, 4, 5, 0};
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 19, 0, &stamp, 0, nullptr);
  EXPECT_EQ(query(stmt, "SELECT k FROM t_instant WHERE a = ?"), std::vector<std::string>{"1"});
  EXPECT_EQ(query(stmt, "SELECT k FROM t_instant WHERE b = ?"), std::vector<std::string>{"1"});
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  const struct {
    const char* where;
    std::vector<std::string> keys;
  } cases[] = {
      {"a = {ts '2000-01-02 03:04:05'}", {"1"}},
      {"a = '2000-01-02 03:04:05.00000'", {"1"}},
      {"a = b", {"1"}},
      {"a > b", {"2"}},
      {"b < '2000-01-02 03:04:05.5'", {"1", "2"}},
      {"a BETWEEN '2000-01-02 03:04:05.5' AND '2000-01-03'", {"2"}},
      {"h = DATETIME(10:20) HOUR TO MINUTE", {"1"}},
      {"h = DATETIME(11:30) HOUR TO MINUTE", {"3"}},
      {"h > DATETIME(10:20) HOUR TO MINUTE", {"2", "3"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(query(stmt, std::string("SELECT k FROM t_instant WHERE ") + c.where + " ORDER BY k"), c.keys)
        << c.where;
  EXPECT_EQ(query(stmt, "SELECT k FROM t_instant WHERE a IS NOT NULL ORDER BY b DESC"),
            (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(refused(stmt, "SELECT k FROM t_instant WHERE h = DATETIME(25:00) HOUR TO MINUTE").native, -1263);
}

// A text longer than its CHAR or VARCHAR column is cut to it by the
// server, however it comes (literal, parameter, UPDATE); an ANSI-compliant
// database refuses it instead (-1279) and keeps what it had.
TEST_F(InformixTest, TextsLongerThanTheirColumnsAreCutOrRefused) {
  const std::string longer = "abcdefghijklmnopqrstuvwxy";
  const struct {
    const char* source;
    const char* table;
    SQLINTEGER native;
  } databases[] = {{"Inf", "t_cut", 0}, {"InfAnsi", "t_cut_ansi", -1279}};
  for (const auto& database : databases) {
    SCOPED_TRACE(database.source);
    SQLHSTMT stmt = connect(database.source);
    const std::string table = database.table;
    exec(stmt, "CREATE TABLE " + table + " (k INTEGER, c CHAR(5), v VARCHAR(5))");
    exec(stmt, "INSERT INTO " + table + " VALUES (0, 'abc', 'abc')");
    SQLLEN length = SQL_NTS;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 25, 0, (SQLPOINTER)longer.c_str(), 0, &length);
    const std::string statements[] = {
        "INSERT INTO " + table + " VALUES (1, '" + longer + "', '" + longer + "')",
        "INSERT INTO " + table + " (k, c) VALUES (2, ?)",
        "INSERT INTO " + table + " (k, v) VALUES (3, ?)",
        "UPDATE " + table + " SET v = v || 'defgh' WHERE k = 0",
    };
    for (const std::string& sql : statements) {
      SCOPED_TRACE(sql);
      SQLFreeStmt(stmt, SQL_CLOSE);
      const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
      if (!database.native) {
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << describe(nullptr, nullptr, stmt);
        continue;
      }
      EXPECT_EQ(rc, SQL_ERROR);
      const auto found = diagnostics(nullptr, nullptr, stmt);
      ASSERT_FALSE(found.empty());
      EXPECT_EQ(found[0].native, database.native) << found[0].text;
    }
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    const std::vector<std::string> kept =
        database.native ? std::vector<std::string>{"0|abc  |abc"}
                        : std::vector<std::string>{"0|abc  |abcde", "1|abcde|abcde", "2|abcde|NULL", "3|NULL|abcde"};
    EXPECT_EQ(query(stmt, "SELECT k, c, v FROM " + table + " ORDER BY k"), kept);
  }
}

// A DATE or DATETIME the column cannot hold is refused with the server's
// code for what is wrong: a month (-1205) or a day (-1206) out of range,
// a text of no date's form (-1218), a DATETIME field out of range (-1263)
// or a character that is no digit (-1262); whether it comes as a literal
// or as a parameter.
TEST_F(InformixTest, DatesAndDatetimesTheColumnCannotHoldAreRefused) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_when (k INTEGER, d DATE, dt DATETIME YEAR TO SECOND, hs DATETIME HOUR TO SECOND)");
  exec(stmt, "INSERT INTO t_when VALUES (1, '07-04-1995', '1995-07-04 10:11:12', '10:11:12')");
  const struct {
    const char* sql;
    SQLINTEGER native;
  } cases[] = {
      {"INSERT INTO t_when (k, d) VALUES (2, '02-30-1995')", -1206},
      {"INSERT INTO t_when (k, d) VALUES (3, '13-01-1995')", -1205},
      {"INSERT INTO t_when (k, d) VALUES (4, 'someday')", -1218},
      {"INSERT INTO t_when (k, dt) VALUES (5, '1995-07-04 25:00:00')", -1263},
      {"INSERT INTO t_when (k, dt) VALUES (6, '1995-02-29 10:00:00')", -1263},
      {"INSERT INTO t_when (k, dt) VALUES (7, 'high noon')", -1262},
      {"UPDATE t_when SET hs = '23:60:00'", -1263},
  };
  for (const auto& c : cases) EXPECT_EQ(refused(stmt, c.sql).native, c.native) << c.sql;
  const std::string day = "02/30/1995";
  SQLLEN length = SQL_NTS;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, (SQLPOINTER)day.c_str(), 0, &length);
  EXPECT_EQ(refused(stmt, "INSERT INTO t_when (k, d) VALUES (8, ?)").native, -1206);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  EXPECT_EQ(query(stmt, "SELECT k, d, dt, hs FROM t_when"),
            std::vector<std::string>{"1|1995-07-04|1995-07-04 10:11:12.00000|1111-11-11 10:11:12.00000"});
}

// A number the column cannot hold is refused with the server's code: a
// SMALLINT (-1214) or INTEGER (-1215) out of range, a DECIMAL or MONEY
// with more digits before its point than its precision leaves (-1226), a
// text that is no number (-1213); a DECIMAL keeps its value rounded to its
// scale.
TEST_F(InformixTest, NumbersTheColumnCannotHoldAreRefused) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_range (k INTEGER, s SMALLINT, d DECIMAL(5,2), m MONEY(6,2))");
  const struct {
    const char* sql;
    SQLINTEGER native;
  } cases[] = {
      {"INSERT INTO t_range (k, s) VALUES (1, 40000)", -1214},
      {"INSERT INTO t_range (k) VALUES (3000000000)", -1215},
      {"INSERT INTO t_range (k, d) VALUES (2, 1234.5)", -1226},
      {"INSERT INTO t_range (k, m) VALUES (3, 99999.999)", -1226},
      {"INSERT INTO t_range (k, d) VALUES (4, 'twelve')", -1213},
      {"INSERT INTO t_range VALUES (5, -32767, -999.994, 1234.565)", 0},
      {"UPDATE t_range SET d = d * 10", -1226},
  };
  for (const auto& c : cases) {
    if (c.native) {
      EXPECT_EQ(refused(stmt, c.sql).native, c.native) << c.sql;
    } else {
      exec(stmt, c.sql);
    }
  }
  SQLINTEGER big = 40000;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &big, 0, nullptr);
  EXPECT_EQ(refused(stmt, "UPDATE t_range SET s = ?").native, -1214);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  EXPECT_EQ(query(stmt, "SELECT k, s, d, m FROM t_range"), std::vector<std::string>{"5|-32767|-999.99|1234.57"});
}

// DECIMALs wider than a double, kept exactly, sort and compare by value
// among the others: ORDER BY either way, comparisons with literals, with
// a range and with a wide parameter.
TEST_F(InformixTest, WideDecimalsSortAndCompareByValue) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_sorted (k INTEGER, n DECIMAL(32,10), f DECIMAL)");
  const std::string wide = "1234567890123456789012.0123456789", negative = "-1234567890123456789012.5";
  const std::string floating = "1234567890.123456", floatingNegative = "-1234567890.123456";
  const struct {
    int key;
    std::string n, f;
  } values[] = {{1, wide, floating}, {2, "5", "5"}, {3, negative, floatingNegative}, {4, "-3", "-3"},
                {5, "10.5", "10.5"}};
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t_sorted VALUES (?, ?, ?)", SQL_NTS), SQL_SUCCESS);
  for (const auto& value : values) {
    SQLINTEGER key = value.key;
    SQLLEN length = SQL_NTS;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &key, 0, nullptr);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 32, 10, (SQLPOINTER)value.n.c_str(), 0,
                     &length);
    SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 16, 6, (SQLPOINTER)value.f.c_str(), 0,
                     &length);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << describe(nullptr, nullptr, stmt);
  }
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  struct Case {
    const char* sql;
    std::vector<std::string> keys;
  } cases[] = {
      {"SELECT k FROM t_sorted ORDER BY n", {"3", "4", "2", "5", "1"}},
      {"SELECT k FROM t_sorted ORDER BY f DESC", {"1", "5", "2", "4", "3"}},
      {"SELECT k FROM t_sorted WHERE n < 0 ORDER BY k", {"3", "4"}},
      {"SELECT k FROM t_sorted WHERE f > 7 ORDER BY k", {"1", "5"}},
      {"SELECT k FROM t_sorted WHERE n BETWEEN -5 AND 6 ORDER BY k", {"2", "4"}},
  };
  for (const Case& c : cases) EXPECT_EQ(query(stmt, c.sql), c.keys) << c.sql;
  const std::string bound = "-1234567890123456789012.4";
  SQLLEN length = SQL_NTS;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 32, 10, (SQLPOINTER)bound.c_str(), 0, &length);
  EXPECT_EQ(query(stmt, "SELECT k FROM t_sorted WHERE n < ?"), std::vector<std::string>{"3"});
}

// A DECIMAL literal wider than a double is the server's exact value: it is
// stored, compared and sorted by all its digits, signed or not.
TEST_F(InformixTest, WideDecimalLiteralsKeepAllTheirDigits) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_wide_literal (k INTEGER, n DECIMAL(32,10))");
  exec(stmt, "INSERT INTO t_wide_literal VALUES (1, 1234567890123456789012.0123456789)");
  exec(stmt, "INSERT INTO t_wide_literal VALUES (2, -1234567890123456789012.5)");
  exec(stmt, "INSERT INTO t_wide_literal VALUES (3, 1234567890123456789012.0123456788)");
  exec(stmt, "INSERT INTO t_wide_literal VALUES (4, -5)");
  EXPECT_EQ(query(stmt, "SELECT k, n FROM t_wide_literal ORDER BY k"),
            (std::vector<std::string>{"1|1234567890123456789012.0123456789", "2|-1234567890123456789012.5000000000",
                                      "3|1234567890123456789012.0123456788", "4|-5.0000000000"}));
  struct Case {
    const char* sql;
    std::vector<std::string> keys;
  } cases[] = {
      {"SELECT k FROM t_wide_literal ORDER BY n DESC", {"1", "3", "4", "2"}},
      {"SELECT k FROM t_wide_literal WHERE n = 1234567890123456789012.0123456789", {"1"}},
      {"SELECT k FROM t_wide_literal WHERE n > 1234567890123456789012.0123456788", {"1"}},
      {"SELECT k FROM t_wide_literal WHERE n BETWEEN -1234567890123456789012.4 AND 1234567890123456789012.0123456788 "
       "ORDER BY k",
       {"3", "4"}},
      {"SELECT k FROM t_wide_literal WHERE n IN (-5, -1234567890123456789012.5) ORDER BY k", {"2", "4"}},
  };
  for (const Case& c : cases) EXPECT_EQ(query(stmt, c.sql), c.keys) << c.sql;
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
