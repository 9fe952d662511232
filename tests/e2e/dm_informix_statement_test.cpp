// The Informix driver's statements through the real unixODBC Driver
// Manager, from a C++ application, against the stand-in of its client
// library: the statement and cursor names from the process's pool and its
// limit, the text rewrites the server sees (FOR UPDATE, ALTER TABLE ...
// ADD, back-quoted names), string literals the server refuses sent as
// parameters, the ROWID and SERIAL options, the client's value forms
// (DECIMAL, DATE, DATETIME, BYTE and TEXT in pieces) in several C types
// checked against what SQLite holds, raw binary values of the wrong size,
// and transactions.
#include "informix_dm_fixture.h"

#include <cstring>
#include <regex>

namespace {

// Two statements prepared on one connection must give four names in all, one statement name
// recorded by iqnprep and one cursor name recorded by iqcddcl for each, every one distinct and
// each an S followed by four digits.
TEST_F(InformixTest, EveryPreparedStatementTakesAStatementAndACursorName) {
  SQLHDBC dbc = nullptr;
  SQLHSTMT first = connect("Inf", &dbc);
  SQLHSTMT second = nullptr;
  ASSERT_EQ(SQLAllocStmt(dbc, &second), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(first, (SQLCHAR*)"SELECT ename FROM emp", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(second, (SQLCHAR*)"SELECT dept FROM emp", SQL_NTS), SQL_SUCCESS);
  std::vector<std::string> names;
  for (const StandinCall& call : calls("iqnprep")) names.push_back(call.arg("name"));
  for (const StandinCall& call : calls("iqcddcl")) names.push_back(call.arg("cursor"));
  ASSERT_EQ(names.size(), 4u);
  std::sort(names.begin(), names.end());
  // After sorting, std::unique returns the end only when no two neighbours match, that is when no
  // name was handed out twice.
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  for (const std::string& name : names) EXPECT_TRUE(std::regex_match(name, std::regex("S[0-9]{4}"))) << name;
  SQLFreeStmt(second, SQL_DROP);
}

// Prepares on fresh statements until one fails and expects the 256th to fail: if each prepare
// takes two names from 511, 255 prepares use 510 and leave one, too few for another.
TEST_F(InformixTest, ThePoolOf511NamesRunsOutAtThe256thPreparedStatement) {
  SQLHDBC dbc = nullptr;
  connect("Inf", &dbc);
  std::vector<SQLHSTMT> statements;
  SQLRETURN rc = SQL_SUCCESS;
  // The cap of 300 ends the loop if the pool never runs out, so the size check fails instead of
  // the test running on.
  while (statements.size() < 300) {
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
    statements.push_back(stmt);
    rc = SQLPrepare(stmt, (SQLCHAR*)"SELECT ename FROM emp", SQL_NTS);
    // Breaking on the first return that is not SQL_SUCCESS leaves the failing statement last in
    // the vector, where the diagnostics and the retry below look for it.
    if (rc != SQL_SUCCESS) break;
  }
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(statements.size(), 256u);
  const auto found = diagnostics(nullptr, nullptr, statements.back());
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].state, "S1000");
  EXPECT_NE(found[0].text.find("No more cursors available."), std::string::npos) << found[0].text;
  // A statement freed gives its names back.
  SQLFreeStmt(statements.front(), SQL_DROP);
  // The statement that ran out is prepared again with the same text and must now succeed on the
  // two names the drop returned.
  EXPECT_EQ(SQLPrepare(statements.back(), (SQLCHAR*)"SELECT ename FROM emp", SQL_NTS), SQL_SUCCESS);
  for (size_t i = 1; i < statements.size(); ++i) SQLFreeStmt(statements[i], SQL_DROP);
}

TEST_F(InformixTest, TheServerSeesItsOwnFormsOfForUpdateAlterAndBackQuotes) {
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = connect("InfQuote", &dbc);
  exec(stmt, "CREATE TABLE t_alter (n INTEGER)");
  exec(stmt, "ALTER TABLE t_alter ADD extra INTEGER");
  exec(stmt, "INSERT INTO t_alter VALUES (1, 2)");
  // The back-quoted query must still find the row inserted through the rewritten ALTER, so the
  // added column exists under its plain name.
  EXPECT_EQ(query(stmt, "SELECT `extra` FROM `alice`.`t_alter` WHERE `n` = 1"), std::vector<std::string>{"2"});
  // The FOR UPDATE query runs with autocommit off, and its work is committed before the prepared
  // texts are read.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF)));
  EXPECT_EQ(query(stmt, "SELECT n FROM t_alter FOR UPDATE OF n"), std::vector<std::string>{"1"});
  ASSERT_EQ(SQLTransact(nullptr, dbc, SQL_COMMIT), SQL_SUCCESS);
  const std::vector<std::string> sent = prepared();
  for (const char* expected : {"ALTER TABLE t_alter ADD ( extra INTEGER)",
                               "SELECT extra FROM \"alice\".t_alter WHERE n = 1", "SELECT n FROM t_alter FOR UPDATE"})
    EXPECT_NE(std::find(sent.begin(), sent.end(), expected), sent.end()) << expected;
}

TEST_F(InformixTest, StringLiteralsTheServerRefusesGoAsParameters) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_lit (id INTEGER, note CHAR(400))");
  const std::string longText(300, 'q');
  // Clearing the log first makes prepared() hold only the texts of the one INSERT below, so their
  // count and order can be checked exactly.
  clearCalls();
  exec(stmt, "INSERT INTO t_lit VALUES (1, '" + longText + "')");
  // Refused, tried with 'A', sent with a marker.
  const std::vector<std::string> sent = prepared();
  // Three texts: the INSERT as written, the same with the literal shortened to 'A', and the form
  // with a marker in its place.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], "INSERT INTO t_lit VALUES (1, 'A')");
  EXPECT_EQ(sent[2], "INSERT INTO t_lit VALUES (1, ?)");
  // Only the last form is executed, once, even though the server was shown three texts.
  ASSERT_EQ(calls("iqexecute").size(), 1u);
  EXPECT_EQ(calls("iqexecute")[0].arg("values"), "1");
  // SQLite holds the note at its full 300 characters, so the parameter carried the whole literal
  // and not the 'A' of the trial.
  EXPECT_EQ(sqliteRows(dir_, "SELECT id, length(note), substr(note, 1, 3) FROM t_lit"),
            std::vector<std::string>{"1|300|qqq"});
  // Into BYTE and TEXT columns: hexadecimal digits as bytes, other text as text.
  exec(stmt, "INSERT INTO media (id, pic) VALUES (1, '0a0bff')");
  exec(stmt, "INSERT INTO media (id, notes) VALUES (2, 'plain words')");
  exec(stmt, "INSERT INTO media (id, notes) VALUES (3, '" + longText + "')");
  // Row 1's six hexadecimal digits arrive as three bytes in pic, while rows 2 and 3 leave pic
  // empty and keep their notes as text, the 300-character one included.
  EXPECT_EQ(sqliteRows(dir_, "SELECT id, hex(pic), notes, length(notes) FROM media ORDER BY id"),
            (std::vector<std::string>{"1|0A0BFF|NULL|NULL", "2||plain words|11", "3||" + longText + "|300"}));
  // A literal in the middle keeps the application's parameters in order.
  SQLFreeStmt(stmt, SQL_CLOSE);
  // The literal sits between the application's two markers, so the driver's own marker must take
  // the second place in the order, with the application's markers first and third.
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)("INSERT INTO t_lit VALUES (?, '" + longText + "' || ?)").c_str(), SQL_NTS),
            SQL_SUCCESS);
  SQLINTEGER id = 7;
  char tail[] = "zz";
  SQLLEN tailLength = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), SQL_SUCCESS);
  // Column size 2 with SQL_NTS sends "zz"; stored after the 300 q's it gives length 302, and
  // substr from 299 yields the last two q's followed by zz.
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 2, 0, tail, 0, &tailLength), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << describe(nullptr, nullptr, stmt);
  EXPECT_EQ(sqliteRows(dir_, "SELECT length(note), substr(note, 299) FROM t_lit WHERE id = 7"),
            std::vector<std::string>{"302|qqzz"});
}

// Inserts a SERIAL row with an explicit 100, then one with 0, and reads the statement options the
// test calls serial and rowid, expecting 101 and 2, against a row count of 1.
TEST_F(InformixTest, StatementOptionsGiveTheNewSerialAndRowid) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_serial (id SERIAL, name CHAR(8))");
  // The serial, the ROWID and the rows processed all differ, so that each
  // option shows its own entry of the SQLCA.
  exec(stmt, "INSERT INTO t_serial VALUES (100, 'one')");
  // A 0 for a SERIAL column is expected to be given the next number, 101 after the 100 stored
  // before it, as the ordered query at the end confirms.
  exec(stmt, "INSERT INTO t_serial VALUES (0, 'two')");
  SQLULEN serial = 0, rowid = 0;
  ASSERT_EQ(SQLGetStmtOption(stmt, 1049, &serial), SQL_SUCCESS);
  ASSERT_EQ(SQLGetStmtOption(stmt, 1048, &rowid), SQL_SUCCESS);
  EXPECT_EQ(serial, 101u);
  EXPECT_EQ(rowid, 2u);
  SQLLEN rows = 0;
  ASSERT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
  EXPECT_EQ(rows, 1);
  // CHAR(8) values come back padded with blanks to eight characters.
  EXPECT_EQ(query(stmt, "SELECT id, name FROM t_serial ORDER BY id"),
            (std::vector<std::string>{"100|one     ", "101|two     "}));
}

TEST_F(InformixTest, ColumnsAreDescribedByTheirClientTypes) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_desc (c CHAR(10), v VARCHAR(20), s SMALLINT, i INTEGER, f FLOAT, r SMALLFLOAT, "
             "d DECIMAL(8,2), fd DECIMAL(12), sd DECIMAL(5), m MONEY(7,2), k SERIAL, dt DATE, "
             "ts DATETIME YEAR TO FRACTION(5), b BYTE, t TEXT)");
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"SELECT * FROM t_desc", SQL_NTS), SQL_SUCCESS);
  struct Case {
    const char* name;
    SQLSMALLINT type;
    SQLULEN precision;
    SQLSMALLINT scale;
    SQLSMALLINT nullable;
    const char* typeName;
  };
  // DECIMAL without a scale is described as a float: DECIMAL(12) as FLOAT with precision 15 and
  // DECIMAL(5) as SMALLFLOAT with precision 7. SERIAL is the only column reported as never null,
  // and BYTE and TEXT both report precision 2147483647.
  const Case cases[] = {
      {"c", SQL_CHAR, 10, 0, SQL_NULLABLE_UNKNOWN, "CHAR"},
      {"v", SQL_VARCHAR, 20, 0, SQL_NULLABLE_UNKNOWN, "VARCHAR"},
      {"s", SQL_SMALLINT, 5, 0, SQL_NULLABLE_UNKNOWN, "SMALLINT"},
      {"i", SQL_INTEGER, 10, 0, SQL_NULLABLE_UNKNOWN, "INTEGER"},
      {"f", SQL_DOUBLE, 15, 0, SQL_NULLABLE_UNKNOWN, "FLOAT"},
      {"r", SQL_REAL, 7, 0, SQL_NULLABLE_UNKNOWN, "SMALLFLOAT"},
      {"d", SQL_DECIMAL, 8, 2, SQL_NULLABLE_UNKNOWN, "DECIMAL"},
      {"fd", SQL_DOUBLE, 15, 0, SQL_NULLABLE_UNKNOWN, "FLOAT"},
      {"sd", SQL_REAL, 7, 0, SQL_NULLABLE_UNKNOWN, "SMALLFLOAT"},
      {"m", SQL_DECIMAL, 7, 2, SQL_NULLABLE_UNKNOWN, "MONEY"},
      {"k", SQL_INTEGER, 10, 0, SQL_NO_NULLS, "SERIAL"},
      {"dt", SQL_DATE, 10, 0, SQL_NULLABLE_UNKNOWN, "DATE"},
      {"ts", SQL_TIMESTAMP, 25, 5, SQL_NULLABLE_UNKNOWN, "DATETIME YEAR TO FRACTION(5)"},
      {"b", SQL_LONGVARBINARY, 2147483647, 0, SQL_NULLABLE_UNKNOWN, "BYTE"},
      {"t", SQL_LONGVARCHAR, 2147483647, 0, SQL_NULLABLE_UNKNOWN, "TEXT"},
  };
  SQLSMALLINT count = 0;
  ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  // Each result column must have a row in the table, 15 in all, so a column added to the CREATE
  // needs one here too.
  ASSERT_EQ(size_t(count), sizeof(cases) / sizeof(cases[0]));
  for (SQLUSMALLINT i = 0; i < count; ++i) {
    const Case& c = cases[i];
    // SCOPED_TRACE adds the column's name to every failure inside this iteration.
    SCOPED_TRACE(c.name);
    char name[32] = {0};
    SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN precision = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, i + 1, (SQLCHAR*)name, sizeof(name), &nameLength, &type, &precision, &scale,
                             &nullable),
              SQL_SUCCESS);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(precision, c.precision);
    EXPECT_EQ(scale, c.scale);
    EXPECT_EQ(nullable, c.nullable);
    char typeName[64] = {0};
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLColAttributes(stmt, i + 1, SQL_COLUMN_TYPE_NAME, typeName, sizeof(typeName), nullptr, nullptr)));
    EXPECT_STREQ(typeName, c.typeName);
  }
}

TEST_F(InformixTest, ValuesRoundTripInTheClientsForms) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_val (d DECIMAL(10,3), m MONEY(8,2), dt DATE, ts DATETIME YEAR TO FRACTION(5), "
             "hs DATETIME HOUR TO SECOND, f FLOAT)");
  // The HOUR TO SECOND column takes a literal, so six columns have five markers and the fifth
  // binding goes to f.
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t_val VALUES (?, ?, ?, ?, '10:11:12', ?)", SQL_NTS), SQL_SUCCESS);
  char decimal[] = "-1234.567";
  SQLLEN decimalLength = SQL_NTS;
  double money = 99.5;
  DATE_STRUCT date{1995, 7, 4};
  // The fraction is in nanoseconds: 123450000 is .12345 seconds, exactly the five places
  // FRACTION(5) keeps.
  TIMESTAMP_STRUCT stamp{1999, 12, 31, 23, 59, 58, 123450000};
  double real = 0.25;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 10, 3, decimal, 0, &decimalLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DECIMAL, 8, 2, &money, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DATE, SQL_DATE, 10, 0, &date, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 25, 5, &stamp, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 5, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &real, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << describe(nullptr, nullptr, stmt);
  // SQLite holds the plain forms: 99.5 without its second place and the time of day alone.
  EXPECT_EQ(sqliteRows(dir_, "SELECT d, m, dt, ts, hs, f FROM t_val"),
            std::vector<std::string>{"-1234.567|99.5|1995-07-04|1999-12-31 23:59:58.12345|10:11:12|0.25"});
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  // Read back through the driver, MONEY shows two places, the HOUR TO SECOND value comes as a full
  // timestamp with 1111-11-11 for its missing date, and 0.25 loses its leading zero.
  EXPECT_EQ(query(stmt, "SELECT d, m, dt, ts, hs, f FROM t_val"),
            std::vector<std::string>{"-1234.567|99.50|1995-07-04|1999-12-31 23:59:58.12345|1111-11-11 10:11:12.00000|.25"});
  // A DATETIME HOUR TO SECOND reaches SQL_C_TIME through its completed form.
  exec(stmt, "SELECT hs, dt, d FROM t_val");
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  TIME_STRUCT time{};
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_TIME, &time, sizeof(time), nullptr)));
  EXPECT_EQ(time.hour, 10);
  EXPECT_EQ(time.minute, 11);
  EXPECT_EQ(time.second, 12);
  DATE_STRUCT back{};
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 2, SQL_C_DATE, &back, sizeof(back), nullptr)));
  EXPECT_EQ(back.year, 1995);
  EXPECT_EQ(back.month, 7);
  EXPECT_EQ(back.day, 4);
  double number = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 3, SQL_C_DOUBLE, &number, sizeof(number), nullptr)));
  // The DECIMAL value must convert to exactly the double nearest -1234.567, so exact equality is
  // tested instead of a tolerance.
  EXPECT_EQ(number, -1234.567);
  SQLFreeStmt(stmt, SQL_CLOSE);
}

TEST_F(InformixTest, RawBinaryValuesMustBeTheClientsExactForm) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_raw (d DECIMAL(8,2), dt DATE, ts DATETIME YEAR TO FRACTION(5))");
  // The raw forms read back from the server.
  exec(stmt, "INSERT INTO t_raw VALUES (12.5, '07-04-1995', '1995-07-04 10:11:12.00000')");
  exec(stmt, "SELECT d, dt, ts FROM t_raw");
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  unsigned char rawDecimal[64], rawDate[64], rawStamp[64];
  SQLLEN decimalLength = 0, dateLength = 0, stampLength = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_BINARY, rawDecimal, sizeof(rawDecimal), &decimalLength), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_BINARY, rawDate, sizeof(rawDate), &dateLength), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_BINARY, rawStamp, sizeof(rawStamp), &stampLength), SQL_SUCCESS);
  // The raw lengths read back are the sizes each later case is measured against: 22 for DECIMAL, 4
  // for DATE and 24 for DATETIME.
  EXPECT_EQ(decimalLength, 22);
  EXPECT_EQ(dateLength, 4);
  EXPECT_EQ(stampLength, 24);
  SQLFreeStmt(stmt, SQL_CLOSE);
  struct Case {
    SQLSMALLINT sqlType;
    unsigned char* value;
    SQLLEN length;
    const char* state;  // "" when it must succeed
  };
  unsigned char garbage[64];
  std::memset(garbage, 0xEE, sizeof(garbage));
  // Only the exact raw length succeeds: a DECIMAL one byte short or with bytes of 0xEE fails with
  // 22003, and a DATE of 3 bytes, a DATETIME one byte long or a DATETIME of 0xEE bytes fails with
  // 22008.
  const Case cases[] = {
      {SQL_DECIMAL, rawDecimal, decimalLength, ""},
      {SQL_DECIMAL, rawDecimal, decimalLength - 1, "22003"},
      {SQL_DECIMAL, garbage, decimalLength, "22003"},
      {SQL_DATE, rawDate, dateLength, ""},
      {SQL_DATE, rawDate, 3, "22008"},
      {SQL_TIMESTAMP, rawStamp, stampLength, ""},
      {SQL_TIMESTAMP, rawStamp, stampLength + 1, "22008"},
      {SQL_TIMESTAMP, garbage, stampLength, "22008"},
  };
  const char* columns[] = {"d", "dt", "ts"};
  for (const Case& c : cases) {
    // The SQL type picks the column, so each case inserts into its own column alone.
    const char* column = columns[c.sqlType == SQL_DECIMAL ? 0 : c.sqlType == SQL_DATE ? 1 : 2];
    SCOPED_TRACE(std::string(column) + " " + std::to_string(c.length) + " " + c.state);
    // Closing and resetting before each prepare keeps a failed case's statement and bindings from
    // carrying into the next one.
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    const std::string sql = std::string("INSERT INTO t_raw (") + column + ") VALUES (?)";
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS);
    SQLLEN length = c.length;
    // Column size 25 and scale 5 are passed for every type; the length variable, not the buffer
    // size of 64, decides how many bytes are sent.
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, c.sqlType, 25, 5, c.value, 64, &length),
              SQL_SUCCESS);
    const SQLRETURN rc = SQLExecute(stmt);
    if (!*c.state) {
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << describe(nullptr, nullptr, stmt);
      continue;
    }
    EXPECT_EQ(rc, SQL_ERROR);
    const auto found = diagnostics(nullptr, nullptr, stmt);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].state, c.state) << found[0].text;
  }
  // One literal row plus one row for each of the three successful cases makes 4, and each column
  // is filled in 2 of them.
  EXPECT_EQ(sqliteRows(dir_, "SELECT count(*), count(d), count(dt), count(ts) FROM t_raw"),
            std::vector<std::string>{"4|2|2|2"});
  // The DECIMAL sent back in its raw bytes stores the same 12.5, so DISTINCT finds a single value.
  EXPECT_EQ(sqliteRows(dir_, "SELECT DISTINCT d FROM t_raw WHERE d IS NOT NULL"), std::vector<std::string>{"12.5"});
}

TEST_F(InformixTest, TextLongerThanItsDeclaredSizeGoesWhole) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_text (c CHAR(20), v VARCHAR(20))");
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t_text VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
  char value[] = "abcdefghij";
  SQLLEN length = SQL_NTS;
  // Both parameters declare size 3 but point at ten characters; SQLite must receive all ten in
  // both columns.
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 3, 0, value, 0, &length), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 3, 0, value, 0, &length),
            SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(stmt))) << describe(nullptr, nullptr, stmt);
  EXPECT_EQ(sqliteRows(dir_, "SELECT c, v FROM t_text"), std::vector<std::string>{"abcdefghij|abcdefghij"});
}

TEST_F(InformixTest, ByteAndTextGoInPiecesBothWays) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_long (id INTEGER, b BYTE, t TEXT)");
  std::string text;
  for (int i = 0; i < 5000; ++i) text += char('a' + i % 26);
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += char(i % 256);
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t_long VALUES (1, ?, ?)", SQL_NTS), SQL_SUCCESS);
  // One at-execution length serves both parameters, and the pointers 1 and 2 are only tokens that
  // SQLParamData hands back to say which value it wants.
  SQLLEN atExecution = SQL_LEN_DATA_AT_EXEC(0);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0, (SQLPOINTER)1, 0,
                             &atExecution),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, (SQLPOINTER)2, 0,
                             &atExecution),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
  SQLPOINTER token = nullptr;
  // The loop ends on the first return other than SQL_NEED_DATA; the SQLite check below then shows
  // whether the row went in.
  while (SQLParamData(stmt, &token) == SQL_NEED_DATA) {
    const std::string& value = token == (SQLPOINTER)1 ? bytes : text;
    // Pieces of 700 bytes: the 3000 bytes go as four of 700 and one of 200, the 5000 characters as
    // seven of 700 and one of 100.
    for (size_t at = 0; at < value.size(); at += 700) {
      const size_t piece = std::min<size_t>(700, value.size() - at);
      ASSERT_EQ(SQLPutData(stmt, (SQLPOINTER)(value.data() + at), SQLLEN(piece)), SQL_SUCCESS)
          << describe(nullptr, nullptr, stmt);
    }
  }
  EXPECT_EQ(sqliteRows(dir_, "SELECT length(b), length(t) FROM t_long"), std::vector<std::string>{"3000|5000"});
  exec(stmt, "SELECT b, t FROM t_long");
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  for (SQLUSMALLINT column : {1, 2}) {
    std::string got;
    char piece[1000];
    SQLLEN length = 0;
    SQLRETURN rc;
    const SQLSMALLINT cType = column == 1 ? SQL_C_BINARY : SQL_C_CHAR;
    // SQLGetData is called on one column until it answers SQL_NO_DATA, each call giving the part
    // that follows the last.
    while ((rc = SQLGetData(stmt, column, cType, piece, sizeof(piece), &length)) != SQL_NO_DATA) {
      ASSERT_TRUE(SQL_SUCCEEDED(rc));
      // A SQL_C_CHAR piece ends in a terminator, so a full buffer holds 999 characters; a piece
      // whose length is unknown or exceeds that room adds the whole room, and the last piece adds
      // its own length.
      const size_t room = cType == SQL_C_BINARY ? sizeof(piece) : sizeof(piece) - 1;
      got.append(piece, length == SQL_NO_TOTAL || size_t(length) > room ? room : size_t(length));
    }
    EXPECT_EQ(got, column == 1 ? bytes : text);
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
}

TEST_F(InformixTest, ManualCommitOpensWorkAndAnAnsiDatabaseCommitsEachStatementInAutoCommit) {
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = connect("Inf", &dbc);
  exec(stmt, "CREATE TABLE t_txn (n INTEGER)");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF)));
  clearCalls();
  exec(stmt, "INSERT INTO t_txn VALUES (1)");
  ASSERT_EQ(SQLTransact(nullptr, dbc, SQL_COMMIT), SQL_SUCCESS);
  exec(stmt, "INSERT INTO t_txn VALUES (2)");
  ASSERT_EQ(SQLTransact(nullptr, dbc, SQL_ROLLBACK), SQL_SUCCESS);
  // In manual commit each INSERT after an end of work opens new work, so the commit and the
  // rollback make two BEGIN WORK calls.
  EXPECT_EQ(calls("iqbeginwork").size(), 2u);
  // Only the committed row 1 remains; row 2 went with the rollback.
  EXPECT_EQ(sqliteRows(dir_, "SELECT n FROM t_txn"), std::vector<std::string>{"1"});

  clearCalls();
  SQLHSTMT ansi = connect("InfAnsi");
  exec(ansi, "INSERT INTO t_txn VALUES (3)");
  // On the ANSI data source no BEGIN WORK is sent, and the one INSERT is committed by a single
  // call.
  EXPECT_TRUE(calls("iqbeginwork").empty());
  EXPECT_EQ(calls("iqcommit").size(), 1u);
  // Rows 1 and 3 are read together, so both data sources reach the same SQLite store.
  EXPECT_EQ(sqliteRows(dir_, "SELECT n FROM t_txn ORDER BY n"), (std::vector<std::string>{"1", "3"}));
}

// A cursor whose rows are read to their end is closed then, by the fetch
// that answers 100, not when the application lets the statement go: the
// library counts none of the session's cursors open as the next one opens.
TEST_F(InformixTest, ACursorReadToItsEndIsClosed) {
  SQLHDBC dbc = nullptr;
  SQLHSTMT first = connect("Inf", &dbc);
  SQLHSTMT second = newStatement(dbc);
  exec(first, "SELECT empno FROM emp");
  int fetched = 0;
  while (SQLFetch(first) == SQL_SUCCESS) ++fetched;
  // emp holds two rows, and the loop has read past both to the fetch that ends the rows.
  EXPECT_EQ(fetched, 2);
  clearCalls();
  EXPECT_EQ(query(second, "SELECT empno FROM emp ORDER BY empno"), (std::vector<std::string>{"1", "2"}));
  const auto opens = calls("iqdcopen");
  ASSERT_EQ(opens.size(), 1u);
  // The second statement's one open reports no open cursors, though the first statement is still
  // allocated.
  EXPECT_EQ(opens[0].arg("openCursors"), "0");
  EXPECT_EQ(SQLFreeStmt(second, SQL_DROP), SQL_SUCCESS);
}

// The server closes a database only outside a transaction: a disconnect
// while work that BEGIN WORK opened is pending is refused (-759, 25000)
// and the connection stays as it was, context, statements and that work:
// the statements are freed (SQLFreeStmt, SQLFreeHandle) or used again,
// the work goes on and ends as the application says (another connection
// reads what a COMMIT stored), and the disconnect then goes ahead.
TEST_F(InformixTest, ADisconnectRefusedInsideATransactionKeepsTheConnectionAndItsWork) {
  // Each ending is tried on a fresh connection: COMMIT must leave both rows for another
  // connection, ROLLBACK none.
  const struct {
    const char* end;
    std::vector<std::string> stored;
  } cases[] = {
      {"COMMIT WORK", {"1", "2"}},
      {"ROLLBACK WORK", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = connect("Inf", &dbc);
    // One extra statement only prepared and one with an open cursor test both ways of freeing
    // while the refused connection still holds the work.
    SQLHSTMT dropped = newStatement(dbc), freed = newStatement(dbc);
    exec(stmt, "CREATE TABLE t_close (n INTEGER)");
    exec(stmt, "BEGIN WORK");
    exec(stmt, "INSERT INTO t_close VALUES (1)");
    ASSERT_EQ(SQLPrepare(dropped, (SQLCHAR*)"SELECT n FROM t_close", SQL_NTS), SQL_SUCCESS);
    exec(freed, "SELECT n FROM t_close");
    clearCalls();
    ASSERT_EQ(SQLDisconnect(dbc), SQL_ERROR);
    const auto refusal = diagnostics(nullptr, dbc, nullptr);
    ASSERT_FALSE(refusal.empty());
    EXPECT_EQ(refusal[0].state, "25000");
    EXPECT_EQ(refusal[0].native, -759);
    EXPECT_TRUE(calls("sqlexit").empty()) << "the context stays";
    // The pending INSERT has not reached SQLite, so the refusal left the work uncommitted.
    EXPECT_TRUE(sqliteRows(dir_, "SELECT n FROM t_close").empty());

    // Both SQLFreeStmt with SQL_DROP and SQLFreeHandle must succeed on the connection whose
    // disconnect was refused.
    EXPECT_EQ(SQLFreeStmt(dropped, SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, freed), SQL_SUCCESS);
    exec(stmt, "INSERT INTO t_close VALUES (2)");
    EXPECT_EQ(query(stmt, "SELECT n FROM t_close ORDER BY n"), (std::vector<std::string>{"1", "2"}));
    exec(stmt, c.end);
    // A second connection reads the store only after the work has ended, so it sees what COMMIT
    // stored or nothing.
    SQLHSTMT other = connect("Inf");
    EXPECT_EQ(query(other, "SELECT n FROM t_close ORDER BY n"), c.stored);
    // With the work ended, the disconnect that was refused before now succeeds.
    EXPECT_EQ(disconnect(dbc), SQL_SUCCESS);
    // The table is dropped through the other connection so the next case can create it again.
    exec(other, "DROP TABLE t_close");
  }
}

// A server that can no longer be reached keeps nothing to disconnect from:
// the disconnect goes ahead, the context is let go, and the broken link is
// told as a warning (01002), for an ANSI database, whose work is committed
// first, as for the others.
TEST_F(InformixTest, ADisconnectFromALostServerGoesAheadWithAWarning) {
  // The same check runs on an ordinary and an ANSI data source.
  for (const char* source : {"Inf", "InfAnsi"}) {
    SCOPED_TRACE(source);
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = connect(source, &dbc);
    // The DELETE on t_lost must fail with native -25582, the code the disconnect's warning later
    // carries.
    const Diagnostic lost = refused(stmt, "DELETE FROM t_lost");
    EXPECT_EQ(lost.native, -25582) << lost.text;
    clearCalls();
    EXPECT_EQ(disconnect(dbc), SQL_SUCCESS_WITH_INFO);
    const auto found = diagnostics(nullptr, dbc, nullptr);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].state, "01002");
    EXPECT_EQ(found[0].native, -25582);
    // Exactly one sqlexit is expected: the context is let go even though the link is broken.
    EXPECT_EQ(calls("sqlexit").size(), 1u);
  }
}

}  // namespace
