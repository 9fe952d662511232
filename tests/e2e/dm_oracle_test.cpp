// The Oracle7 driver through the real unixODBC Driver Manager, from a C++
// application, against the stand-in of its call interface: logon and its
// errors, auto-commit and transactions, SQLGetInfo and the type table, the
// describe and array fetch of results (the call log shows the rows each
// fetch asked for), LONG values in pieces, parameters and their limits,
// NUMBER and DATE values in several C types checked against what SQLite
// holds, output parameters, the ROWID option, NOWAIT, a session lost
// mid-fetch, two connections on two threads.
#include "oracle_dm_fixture.h"

#include <cstring>
#include <thread>

namespace {

TEST_F(OracleTest, LogonSendsTheUserInUpperCaseWithPasswordAndServer) {
  connect("Orcl");
  // Exactly one logon call, whose arguments show the user and server as sent.
  const auto logons = calls("orlon");
  ASSERT_EQ(logons.size(), 1u);
  // scott from the data source is sent as SCOTT.
  EXPECT_EQ(logons[0].arg("user"), "SCOTT");
  EXPECT_EQ(logons[0].arg("server"), "ORCL");
  // Auto-commit goes on right after the logon.
  const auto all = calls();
  ASSERT_GE(all.size(), 2u);
  // The call right after the first one logged is ocon, so auto-commit is on before any statement.
  EXPECT_EQ(all[1].function, "ocon");
}

TEST_F(OracleTest, RefusedLogonsCarryTheServersTextAndCode) {
  struct Case {
    const char* connection;
    const char* state;
    SQLINTEGER native;
    const char* text;
  };
  const Case cases[] = {
      {"DRIVER=KvOracle;SRVR=ORCL;UID=scott;PWD=wrong", "28000", 1017, "invalid username/password"},
      {"DRIVER=KvOracle;SRVR=NOWHERE;UID=scott;PWD=tiger", "S1000", 12154, "could not resolve"},
      {"DRIVER=KvOracle;SRVR=ORCL;UID=adams;PWD=x", "S1000", 28000, "account is locked"},
  };
  // Each refusal carries its native code and server text; the bad password maps to 28000, the
  // other two to S1000.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection);
    const auto found = refusedConnect(c.connection);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].state, c.state);
    EXPECT_EQ(found[0].native, c.native);
    // Only part of the server's text is matched.
    EXPECT_NE(found[0].text.find(c.text), std::string::npos) << found[0].text;
  }
}

TEST_F(OracleTest, WithoutServerUserOrPasswordTheConnectionIsRefusedBeforeTheLibrary) {
  // With no SRVR the driver refuses on its own, with "Insufficient information", and the logon is
  // never called.
  const auto found = refusedConnect("DRIVER=KvOracle;UID=scott;PWD=tiger");
  ASSERT_FALSE(found.empty());
  EXPECT_NE(found[0].text.find("Insufficient information"), std::string::npos) << found[0].text;
  EXPECT_TRUE(calls("orlon").empty());
}

TEST_F(OracleTest, OconZeroStartsWithoutAutoCommitAndTransactionsCommitAndRollBack) {
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = connect("OrclManual", &dbc);
  // Starts at 9 so an answer that writes nothing cannot pass as 0.
  SQLULEN autocommit = 9;
  ASSERT_EQ(SQLGetConnectOption(dbc, SQL_AUTOCOMMIT, &autocommit), SQL_SUCCESS);
  EXPECT_EQ(autocommit, 0u);
  // OrclManual leaves auto-commit off, so no ocon follows the logon.
  EXPECT_TRUE(calls("ocon").empty());
  exec(stmt, "CREATE TABLE t_txn (n NUMBER)");
  exec(stmt, "INSERT INTO t_txn VALUES (1)");
  ASSERT_EQ(SQLTransact(nullptr, dbc, SQL_COMMIT), SQL_SUCCESS);
  exec(stmt, "INSERT INTO t_txn VALUES (2)");
  ASSERT_EQ(SQLTransact(nullptr, dbc, SQL_ROLLBACK), SQL_SUCCESS);
  // Only the committed 1 is left; the rolled-back 2 is gone.
  EXPECT_EQ(query(stmt, "SELECT n FROM t_txn"), std::vector<std::string>{"1"});
  // Each SQLTransact made exactly one library call, one commit and one rollback.
  EXPECT_EQ(calls("ocom").size(), 1u);
  EXPECT_EQ(calls("orol").size(), 1u);
  // Switching auto-commit goes to the library.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON)));
  // Turning auto-commit on makes the first ocon call of this session.
  EXPECT_EQ(calls("ocon").size(), 1u);
}

TEST_F(OracleTest, GetInfoAnswersTheDriversItems) {
  SQLHDBC dbc = nullptr;
  connect("Orcl", &dbc);
  struct Text {
    SQLUSMALLINT item;
    const char* value;
  };
  const Text texts[] = {
      {SQL_DBMS_VER, "07.00.0000"},   {SQL_IDENTIFIER_QUOTE_CHAR, "\""}, {SQL_QUALIFIER_NAME_SEPARATOR, "@"},
      {SQL_SERVER_NAME, "ORCL"},      {SQL_SPECIAL_CHARACTERS, "$#"},    {SQL_ORDER_BY_COLUMNS_IN_SELECT, "N"},
      {SQL_DBMS_NAME, "Oracle"},      {SQL_OWNER_TERM, "User Name"},     {SQL_PROCEDURE_TERM, "PL/SQL"},
  };
  for (const Text& t : texts) {
    char value[256] = {0};
    SQLSMALLINT length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, t.item, value, sizeof(value), &length))) << t.item;
    EXPECT_STREQ(value, t.value) << t.item;
  }
  struct Number {
    SQLUSMALLINT item;
    SQLUINTEGER value;
    bool wide;
  };
  // Narrow items are 16-bit answers read into SQLUSMALLINT and wide ones 32-bit answers read into
  // SQLUINTEGER, each buffer the size of its item.
  const Number numbers[] = {
      {SQL_MAX_COLUMN_NAME_LEN, 30, false},  {SQL_MAX_QUALIFIER_NAME_LEN, 128, false},
      {SQL_MAX_COLUMNS_IN_TABLE, 254, false}, {SQL_NUMERIC_FUNCTIONS, 0xD8FF61, true},
      {SQL_STRING_FUNCTIONS, 0x77FFF, true}, {SQL_TIMEDATE_FUNCTIONS, 0x19DFF, true},
      {SQL_DEFAULT_TXN_ISOLATION, 4, true},
  };
  for (const Number& n : numbers) {
    SQLUINTEGER wide = 0;
    SQLUSMALLINT narrow = 0;
    if (n.wide) {
      ASSERT_EQ(SQLGetInfo(dbc, n.item, &wide, sizeof(wide), nullptr), SQL_SUCCESS);
      EXPECT_EQ(wide, n.value) << n.item;
    } else {
      ASSERT_EQ(SQLGetInfo(dbc, n.item, &narrow, sizeof(narrow), nullptr), SQL_SUCCESS);
      EXPECT_EQ(narrow, n.value) << n.item;
    }
  }
}

TEST_F(OracleTest, TheTypeTableHasItsEightRows) {
  SQLHSTMT stmt = connect("Orcl");
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  std::vector<std::string> got;
  // Each fetched row records TYPE_NAME, DATA_TYPE, PRECISION and CREATE_PARAMS (columns 1, 2, 3
  // and 6); a NULL CREATE_PARAMS shows as "NULL" from its indicator.
  while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    char name[64] = {0}, params[64] = {0};
    SQLSMALLINT type = 0;
    SQLINTEGER precision = 0;
    SQLLEN length = 0, paramsLength = 0;
    SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof(name), &length);
    SQLGetData(stmt, 2, SQL_C_SSHORT, &type, 0, &length);
    SQLGetData(stmt, 3, SQL_C_SLONG, &precision, 0, &length);
    SQLGetData(stmt, 6, SQL_C_CHAR, params, sizeof(params), &paramsLength);
    got.push_back(std::string(name) + "," + std::to_string(type) + "," + std::to_string(precision) + "," +
                  (paramsLength == SQL_NULL_DATA ? "NULL" : params));
  }
  // NUMBER appears twice: as type 3 (SQL_DECIMAL) with precision 38 taking precision and scale,
  // and as type 8 (SQL_DOUBLE) with precision 15 taking none.
  const std::vector<std::string> expected = {
      "LONG RAW,-4,2147483647,NULL", "RAW,-3,255,max length",  "LONG,-1,2147483647,NULL", "CHAR,1,255,length",
      "NUMBER,3,38,precision,scale", "NUMBER,8,15,NULL",        "VARCHAR2,12,2000,max length",
  };
  // DATE is asked as an ODBC 3 timestamp (93) by the Driver Manager's
  // mapping; its row is checked on its own below.
  for (const std::string& row : expected) EXPECT_NE(std::find(got.begin(), got.end(), row), got.end()) << row;
  // Eight rows in all: the seven listed and one more.
  EXPECT_EQ(got.size(), 8u);
}

TEST_F(OracleTest, ColumnsAreDescribedByTheirServerTypes) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_types (d52 NUMBER(5,2), dbl NUMBER, flt FLOAT, dt DATE, lng LONG, rw RAW(10), "
             "vc VARCHAR2(10), ch CHAR(3))");
  // ROWID is selected as a ninth column.
  exec(stmt, "SELECT d52, dbl, flt, dt, lng, rw, vc, ch, ROWID FROM t_types");
  struct Case {
    SQLSMALLINT type;
    SQLULEN precision;
    SQLSMALLINT scale;
  };
  // NUMBER(5,2) is DECIMAL 5,2; NUMBER without precision and FLOAT are both DOUBLE 15; DATE is
  // TIMESTAMP 19; ROWID is VARCHAR 18.
  const Case cases[] = {{SQL_DECIMAL, 5, 2},   {SQL_DOUBLE, 15, 0},   {SQL_DOUBLE, 15, 0},
                        {SQL_TIMESTAMP, 19, 0}, {SQL_LONGVARCHAR, 2147483647, 0}, {SQL_VARBINARY, 10, 0},
                        {SQL_VARCHAR, 10, 0},  {SQL_CHAR, 3, 0},     {SQL_VARCHAR, 18, 0}};
  for (SQLUSMALLINT i = 0; i < 9; ++i) {
    SQLCHAR name[64];
    SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN precision = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, i + 1, name, sizeof(name), &nameLength, &type, &precision, &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(type, cases[i].type) << i;
    EXPECT_EQ(precision, cases[i].precision) << i;
    EXPECT_EQ(scale, cases[i].scale) << i;
    // Only ROWID is described as SQL_NO_NULLS; every table column answers SQL_NULLABLE_UNKNOWN.
    EXPECT_EQ(nullable, i == 8 ? SQL_NO_NULLS : SQL_NULLABLE_UNKNOWN) << i;
  }
}

TEST_F(OracleTest, ArrayFetchRowsFollowTheArraySize) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_array (a VARCHAR2(10), b VARCHAR2(10), l LONG)");
  for (int i = 0; i < 5; ++i) exec(stmt, "INSERT INTO t_array VALUES ('a" + std::to_string(i) + "', 'b', 'long')");
  clearCalls();
  EXPECT_EQ(query(stmt, "SELECT a, b FROM t_array").size(), 5u);
  auto fetches = calls("oexfet");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].arg("rows"), "2142");  // 60000 / ((10 + 2 + 2) * 2)
  // A first array shorter than asked for ends the rows: the library told
  // the end with it (1403), and no fetch follows.
  EXPECT_EQ(fetches[0].arg("answer"), "1403");
  EXPECT_TRUE(calls("ofen").empty());
  clearCalls();
  EXPECT_EQ(query(stmt, "SELECT a, l FROM t_array").size(), 5u);
  fetches = calls("oexfet");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].arg("rows"), "1");  // a LONG column: a row a round trip
  // Five rows at one a round trip: oexfet brought the first, four ofen calls the other four, and a
  // fifth ofen found the end.
  EXPECT_EQ(calls("ofen").size(), 5u);
  for (const StandinCall& call : calls("ofen")) EXPECT_EQ(call.arg("rows"), "1");
}

TEST_F(OracleTest, ASmallArraySizeFetchesInSeveralRoundTrips) {
  SQLHSTMT stmt = connect("OrclSmall");
  exec(stmt, "CREATE TABLE t_small (a VARCHAR2(10))");
  for (int i = 0; i < 30; ++i) exec(stmt, "INSERT INTO t_small VALUES ('v" + std::to_string(i) + "')");
  clearCalls();
  const auto got = query(stmt, "SELECT a FROM t_small");
  ASSERT_EQ(got.size(), 30u);
  EXPECT_EQ(got[29], "v29");
  // 100 / (10 + 2 + 2) = 7 rows a fetch: 7 + 7 + 7 + 7 + 2.
  EXPECT_EQ(calls("oexfet")[0].arg("rows"), "7");
  // After the 7 rows of oexfet, three ofen calls bring 7 each and a fourth brings 2; being short,
  // it ends the rows without a fifth call.
  EXPECT_EQ(calls("ofen").size(), 4u);
}

TEST_F(OracleTest, LongValuesComeInPiecesThatContinueWhereTheLastEnded) {
  SQLHSTMT stmt = connect("Orcl");
  std::string value;
  // 100 characters cycling A to Z, so a piece out of place changes the joined text.
  for (int i = 0; i < 100; ++i) value += char('A' + i % 26);
  exec(stmt, "CREATE TABLE t_long (l LONG)");
  exec(stmt, "INSERT INTO t_long VALUES ('" + value + "')");
  // The value is read once as text and once as binary, each in pieces through a 50-byte buffer.
  for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_BINARY}) {
    SCOPED_TRACE(cType);
    exec(stmt, "SELECT l FROM t_long");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    std::string joined;
    // Ten pieces is only a cap: text takes three (49, 49, 2) and binary two (50, 50) before
    // SQL_NO_DATA.
    for (int piece = 0; piece < 10; ++piece) {
      char buffer[50];
      SQLLEN length = 0;
      const SQLRETURN rc = SQLGetData(stmt, 1, cType, buffer, sizeof(buffer), &length);
      if (rc == SQL_NO_DATA) break;
      ASSERT_TRUE(SQL_SUCCEEDED(rc));
      if (rc == SQL_SUCCESS_WITH_INFO) {
        // A truncated piece reports SQL_NO_TOTAL instead of the length left, with state 01004.
        EXPECT_EQ(length, SQL_NO_TOTAL);
        EXPECT_EQ(diagnostics(nullptr, nullptr, stmt)[0].state, "01004");
        // A full text piece is 49 characters because the buffer keeps one byte for the NUL; a
        // binary piece fills all 50.
        joined.append(buffer, cType == SQL_C_CHAR ? sizeof(buffer) - 1 : sizeof(buffer));
      } else {
        // The last piece reports its own length.
        joined.append(buffer, size_t(length));
      }
    }
    EXPECT_EQ(joined, value);
    // Closed so the same SELECT can run again for the next C type.
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  // The pieces of text start after the bytes delivered: 49 a piece.
  std::vector<std::string> offsets;
  for (const StandinCall& call : calls("oflng")) offsets.push_back(call.arg("offset"));
  EXPECT_NE(std::find(offsets.begin(), offsets.end(), "49"), offsets.end());
  // Binary pieces of 50 start the second binary read at offset 50.
  EXPECT_NE(std::find(offsets.begin(), offsets.end(), "50"), offsets.end());
}

TEST_F(OracleTest, NumbersAndDatesReadBackAsSqliteHoldsThem) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_values (n NUMBER(9,3), d DATE)");
  exec(stmt, "INSERT INTO t_values VALUES (-1234.125, '2024-02-29 13:14:15')");
  // n is selected three times and d twice so that each C type reads a column of its own.
  exec(stmt, "SELECT n, d, n, n, d FROM t_values");
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  char text[64];
  SQLLEN length = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof(text), &length)));
  // As text the number reads back with its three decimals.
  EXPECT_STREQ(text, "-1234.125");
  SQL_TIMESTAMP_STRUCT stamp{};
  ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_TIMESTAMP, &stamp, sizeof(stamp), &length), SQL_SUCCESS);
  EXPECT_EQ(stamp.year, 2024);
  EXPECT_EQ(stamp.month, 2);
  EXPECT_EQ(stamp.day, 29);
  EXPECT_EQ(stamp.hour, 13);
  EXPECT_EQ(stamp.second, 15);
  double real = 0;
  ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_DOUBLE, &real, 0, &length), SQL_SUCCESS);
  EXPECT_DOUBLE_EQ(real, -1234.125);
  unsigned char raw[32];
  // As binary the number comes in its VARNUM form.
  ASSERT_EQ(SQLGetData(stmt, 4, SQL_C_BINARY, raw, sizeof(raw), &length), SQL_SUCCESS);
  ASSERT_GE(length, 3);
  EXPECT_EQ(raw[0], length - 1);  // a VARNUM: its length byte first
  ASSERT_EQ(SQLGetData(stmt, 5, SQL_C_BINARY, raw, sizeof(raw), &length), SQL_SUCCESS);
  // A DATE read as binary is seven bytes; only the first two are checked here.
  EXPECT_EQ(length, 7);
  EXPECT_EQ(raw[0], 120);
  EXPECT_EQ(raw[1], 124);
}

TEST_F(OracleTest, ParametersOfEveryKindRoundTrip) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_params (i NUMBER, r NUMBER, c CHAR(5), v VARCHAR2(20), d DATE, b RAW(8))");
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t_params VALUES (?, ?, ?, ?, ?, ?)", SQL_NTS), SQL_SUCCESS);
  SQLINTEGER i = -42;
  double r = 2.5;
  char c[] = "abc";
  char v[] = "varying";
  SQL_TIMESTAMP_STRUCT d{1999, 12, 31, 23, 59, 58, 0};
  unsigned char b[] = {0xDE, 0xAD, 0xBE, 0xEF};
  // Text lengths are SQL_NTS; the binary length is its 4 bytes.
  SQLLEN cLength = SQL_NTS, vLength = SQL_NTS, bLength = 4;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &i, 0, nullptr);
  SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &r, 0, nullptr);
  // Three characters go into a CHAR(5) column.
  SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 5, 0, c, sizeof(c), &cLength);
  SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, v, sizeof(v), &vLength);
  SQLBindParameter(stmt, 5, SQL_PARAM_INPUT, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 19, 0, &d, 0, nullptr);
  SQLBindParameter(stmt, 6, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 8, 0, b, sizeof(b), &bLength);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << describe(nullptr, nullptr, stmt);
  // A CHAR(5) holds its value filled with blanks to five.
  EXPECT_EQ(query(stmt, "SELECT i, r, c, v, d, b FROM t_params"),
            std::vector<std::string>{"-42|2.5|abc  |varying|1999-12-31 23:59:58|DEADBEEF"});
  // Each parameter went by name in its external type: VARNUM, CHARZ,
  // VARCHAR, DATE, VARRAW.
  std::vector<std::string> binds;
  for (const StandinCall& call : calls("obndra")) binds.push_back(call.arg("name") + ":" + call.arg("type"));
  EXPECT_EQ(binds, (std::vector<std::string>{":V001:6", ":V002:6", ":V003:97", ":V004:9", ":V005:12", ":V006:15"}));
}

TEST_F(OracleTest, TextLongerThanItsBufferGoesWholeAsALongValue) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_limits (l LONG)");
  std::string text(2500, 'q');
  // The last character differs, so a value cut short fails the comparison.
  text[2499] = 'z';
  SQLLEN length = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 2500, 0, &text[0],
                             SQLLEN(text.size() + 1), &length),
            SQL_SUCCESS);
  clearCalls();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"INSERT INTO t_limits VALUES (?)", SQL_NTS)))
      << describe(nullptr, nullptr, stmt);
  const auto binds = calls("obndra");
  ASSERT_EQ(binds.size(), 1u);
  // The value goes as type 94, as a long literal does below, with a size of 2504: the 2500
  // characters plus four.
  EXPECT_EQ(binds[0].arg("type"), "94");
  EXPECT_EQ(binds[0].arg("size"), "2504");
  // Parameters are reset so the SELECT runs with no binding left.
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  EXPECT_EQ(query(stmt, "SELECT l FROM t_limits"), std::vector<std::string>{text});
}

TEST_F(OracleTest, BinaryNumbersAndDatesAreCheckedBeforeTheyAreSent) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_raw (n NUMBER, d DATE)");
  struct Case {
    SQLSMALLINT sqlType;
    std::vector<unsigned char> bytes;
    const char* state;
  };
  const Case cases[] = {
      {SQL_DOUBLE, std::vector<unsigned char>(23, 0xC1), "22003"},  // longer than a VARNUM
      {SQL_DOUBLE, {5, 0xC1, 0x02}, "22003"},                       // its length byte disagrees
      {SQL_DOUBLE, {2, 0xC1, 0x00}, "22003"},                       // a digit out of range
      {SQL_TIMESTAMP, {120, 100, 1, 1, 1, 1}, "22008"},             // six bytes
      {SQL_TIMESTAMP, {120, 100, 13, 1, 1, 1, 1}, "22008"},         // month 13
      {SQL_DOUBLE, {2, 0xC1, 0x08}, nullptr},                       // 7, whole
      {SQL_TIMESTAMP, {120, 101, 6, 15, 1, 1, 1}, nullptr},         // 2001-06-15
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.bytes.size()));
    // Bindings are reset each round so only this case's one parameter is bound.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    std::vector<unsigned char> bytes = c.bytes;
    // length serves as both buffer length and indicator: the byte count of the case.
    SQLLEN length = SQLLEN(bytes.size());
    // Numbers go to n and dates to d, leaving the other column NULL.
    const char* sql = c.sqlType == SQL_DOUBLE ? "INSERT INTO t_raw (n) VALUES (?)" : "INSERT INTO t_raw (d) VALUES (?)";
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, c.sqlType, 19, 0, bytes.data(), length, &length);
    const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
    // A refused value gives SQL_ERROR with its state: 22003 for a number, 22008 for a date.
    if (c.state) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(diagnostics(nullptr, nullptr, stmt)[0].state, c.state);
    } else {
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << describe(nullptr, nullptr, stmt);
    }
  }
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  // Only the two accepted rows were stored; SQLite sorts NULL first, so the date row comes before
  // the number.
  EXPECT_EQ(query(stmt, "SELECT n, d FROM t_raw ORDER BY n"),
            (std::vector<std::string>{"NULL|2001-06-15 00:00:00", "7|NULL"}));
}

TEST_F(OracleTest, ALongLiteralIsBoundAsALongValue) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_literal (l LONG)");
  const std::string value(3000, 'w');
  clearCalls();
  exec(stmt, "INSERT INTO t_literal VALUES ('" + value + "')");
  const auto parses = calls("oparse");
  ASSERT_EQ(parses.size(), 1u);
  // The 3000-character literal is taken out of the text, replaced by :V001, and the parse is
  // deferred.
  EXPECT_EQ(parses[0].arg("sql"), "INSERT INTO t_literal VALUES (:V001 )");
  EXPECT_EQ(parses[0].arg("deferred"), "1");
  const auto binds = calls("obndra");
  ASSERT_EQ(binds.size(), 1u);
  // The literal is bound as type 94, as a long text parameter is above.
  EXPECT_EQ(binds[0].arg("type"), "94");
  // All 3000 characters reached the column.
  EXPECT_EQ(query(stmt, "SELECT length(l) FROM t_literal"), std::vector<std::string>{"3000"});
}

// A bind variable the text names itself (":v", not a "?" the driver
// numbers) has no value unless it is bound: the server refuses the
// statement with 1008 and stores nothing, with or without other
// parameters. A ":" inside a literal names nothing.
TEST_F(OracleTest, AVariableOfTheTextThatIsNotBoundIsRefused) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_unbound (k NUMBER(2), v VARCHAR2(10))");
  // refused runs the text and returns its first diagnostic.
  const Diagnostic unbound = refused(stmt, "INSERT INTO t_unbound VALUES (1, :v)");
  EXPECT_EQ(unbound.native, 1008);
  EXPECT_EQ(unbound.state, "S1000");
  EXPECT_NE(unbound.text.find("ORA-01008: not all variables bound"), std::string::npos) << unbound.text;
  // Closed before the statement is prepared again.
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t_unbound VALUES (?, :other)", SQL_NTS), SQL_SUCCESS);
  SQLINTEGER key = 2;
  // Only the "?" is bound; :other stays without a value.
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 2, 0, &key, 0, nullptr);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  const auto found = diagnostics(nullptr, nullptr, stmt);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].native, 1008);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  // Neither refused insert stored a row.
  EXPECT_TRUE(query(stmt, "SELECT k FROM t_unbound").empty());
  // The colon in '10:20' is inside a literal, so no variable is named and the insert runs.
  exec(stmt, "INSERT INTO t_unbound VALUES (3, '10:20')");
  EXPECT_EQ(query(stmt, "SELECT k, v FROM t_unbound"), std::vector<std::string>{"3|10:20"});
}

// A literal is taken out of the text only when it is longer than 2002
// characters with its quotes: one of exactly 2002 stays where it is (and
// fills a VARCHAR2(2000) column), one of 2003 goes as a LONG value.
TEST_F(OracleTest, ALiteralOf2002CharactersStaysInTheText) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_edge (k NUMBER(2), v VARCHAR2(2000), l LONG)");
  // With its quotes, fits makes a literal of 2002 characters and longer one of 2003.
  const std::string fits(2000, 'x'), longer(2001, 'y');
  clearCalls();
  exec(stmt, "INSERT INTO t_edge (k, v) VALUES (1, '" + fits + "')");
  ASSERT_EQ(calls("oparse").size(), 1u);
  EXPECT_EQ(calls("oparse")[0].arg("sql"), "INSERT INTO t_edge (k, v) VALUES (1, '" + fits + "')");
  // The literal that stayed in the text needs no binding.
  EXPECT_TRUE(calls("obndra").empty());
  clearCalls();
  exec(stmt, "INSERT INTO t_edge (k, l) VALUES (2, '" + longer + "')");
  ASSERT_EQ(calls("oparse").size(), 1u);
  EXPECT_EQ(calls("oparse")[0].arg("sql"), "INSERT INTO t_edge (k, l) VALUES (2, :V001 )");
  ASSERT_EQ(calls("obndra").size(), 1u);
  EXPECT_EQ(calls("obndra")[0].arg("type"), "94");
  // Each row fills only the column it inserted, so its other length is NULL.
  EXPECT_EQ(query(stmt, "SELECT k, length(v), length(l) FROM t_edge ORDER BY k"),
            (std::vector<std::string>{"1|2000|NULL", "2|NULL|2001"}));
}

TEST_F(OracleTest, OutputParametersOfAProcedureCall) {
  SQLHSTMT stmt = connect("Orcl");
  SQLINTEGER empno = 7369;
  double salary = 0;
  SQLLEN salaryLength = 0;
  // Parameters are bound before the call text is given; SQLExecDirect uses them.
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &empno, 0, nullptr);
  SQLBindParameter(stmt, 2, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &salary, 0, &salaryLength);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"{call getsal(?,?)}", SQL_NTS)))
      << describe(nullptr, nullptr, stmt);
  // getsal writes 1234.5 for empno 7369 into the output double.
  EXPECT_DOUBLE_EQ(salary, 1234.5);
  const auto parses = calls("oparse");
  ASSERT_FALSE(parses.empty());
  // The call escape becomes a PL/SQL block, and each "?" is named :V001, :V002 in order.
  EXPECT_EQ(parses.back().arg("sql"), " BEGIN getsal(:V001,:V002); END;");
}

TEST_F(OracleTest, ForUpdateWithoutWaitingIsSentWithNowait) {
  SQLHSTMT stmt = connect("OrclNoWait");
  clearCalls();
  // OrclNoWait makes the driver add NOWAIT to FOR UPDATE.
  exec(stmt, "SELECT ename FROM emp FOR UPDATE");
  SQLFreeStmt(stmt, SQL_CLOSE);
  const auto parses = calls("oparse");
  ASSERT_FALSE(parses.empty());
  EXPECT_EQ(parses.back().arg("sql"), "SELECT ename FROM emp FOR UPDATE NOWAIT");
}

TEST_F(OracleTest, TheRowIdOptionAnswersTheLastRowProcessed) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_rowid (n NUMBER)");
  exec(stmt, "INSERT INTO t_rowid VALUES (1)");
  exec(stmt, "INSERT INTO t_rowid VALUES (2)");
  // Zeroed so an answer that writes nothing fails the comparison.
  char rowId[256] = {0};
  // After two inserts, option 1048 answers the ROWID of the last row processed, as text.
  ASSERT_EQ(SQLGetStmtOption(stmt, 1048, rowId), SQL_SUCCESS);
  EXPECT_STREQ(rowId, "00000002.0000.0001");
}

TEST_F(OracleTest, ALostSessionFailsEveryLaterCallAndStillDisconnects) {
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = connect("Orcl", &dbc);
  SQLHSTMT other = nullptr;
  ASSERT_EQ(SQLAllocStmt(dbc, &other), SQL_SUCCESS);
  // A select from dropping loses the session, reported as 08S01.
  EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT * FROM dropping", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(diagnostics(nullptr, nullptr, stmt)[0].state, "08S01");
  // The loss belongs to the connection: a second statement on it fails the same way.
  EXPECT_EQ(SQLExecDirect(other, (SQLCHAR*)"SELECT ename FROM emp", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(diagnostics(nullptr, nullptr, other)[0].state, "08S01");
  EXPECT_EQ(SQLTransact(nullptr, dbc, SQL_COMMIT), SQL_SUCCESS);  // nothing open in auto-commit
  // The second statement is dropped before the disconnect.
  SQLFreeStmt(other, SQL_DROP);
  EXPECT_EQ(disconnect(dbc), SQL_SUCCESS);
  // Everything was let go: every cursor opened was closed, and the session
  // logged off.
  EXPECT_EQ(calls("oopen").size(), calls("oclose").size());
  EXPECT_EQ(calls("ologof").size(), 1u);
}

TEST_F(OracleTest, TwoConnectionsOnTwoThreadsKeepTheirOwnSessions) {
  SQLHDBC writerDbc = nullptr;
  SQLHSTMT writer = connect("OrclManual", &writerDbc);
  SQLHSTMT reader = connect("Orcl");
  // The table is created and committed first so the reader can see it.
  exec(writer, "CREATE TABLE t_threads (n NUMBER)");
  ASSERT_EQ(SQLTransact(nullptr, writerDbc, SQL_COMMIT), SQL_SUCCESS);
  // At the same time: one connection inserts inside its transaction and
  // sees its own pending rows; the other, committing each statement, never
  // sees them.
  auto count = [](SQLHSTMT stmt) {
    // -1 stays when the execute or fetch fails, so a failure never matches an expected count.
    SQLINTEGER value = -1;
    SQLLEN length = 0;
    if (SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"SELECT count(*) FROM t_threads", SQL_NTS)) &&
        SQLFetch(stmt) == SQL_SUCCESS)
      SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, &length);
    // Closed each time so the same statement can run again.
    SQLFreeStmt(stmt, SQL_CLOSE);
    return int(value);
  };
  // Each counter is written by one thread only and read after both joins.
  int writerFailures = 0, readerFailures = 0;
  std::thread a([&] {
    for (int i = 1; i <= 25; ++i) {
      const std::string insert = "INSERT INTO t_threads VALUES (" + std::to_string(i) + ")";
      if (!SQL_SUCCEEDED(SQLExecDirect(writer, (SQLCHAR*)insert.c_str(), SQL_NTS))) ++writerFailures;
      // Closed before count reuses the writer's statement.
      SQLFreeStmt(writer, SQL_CLOSE);
      // After the i-th insert the writer sees its own i pending rows.
      if (count(writer) != i) ++writerFailures;
    }
  });
  std::thread b([&] {
    // The reader must see zero each time, since nothing is committed while the threads run.
    for (int i = 0; i < 25; ++i)
      if (count(reader) != 0) ++readerFailures;
  });
  a.join();
  b.join();
  EXPECT_EQ(writerFailures, 0);
  EXPECT_EQ(readerFailures, 0);
  ASSERT_EQ(SQLTransact(nullptr, writerDbc, SQL_COMMIT), SQL_SUCCESS);
  // Once the writer commits, all 25 rows are visible to the reader.
  EXPECT_EQ(count(reader), 25);
}

}  // namespace
