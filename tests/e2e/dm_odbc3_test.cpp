// The dBASE driver through unixODBC from a C application of each ODBC
// version. The drivers present themselves as ODBC 3 drivers but keep their
// 2.x states: an ODBC 2 application sees them as before, an ODBC 3 one as
// unixODBC maps them. Rowsets come from SQLFetch with the ODBC 3 row array
// attributes, from SQLFetchScroll and from SQLExtendedFetch, and the 3.x
// date codes (91-93) work in every call that takes a type.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

namespace {

struct Configuration {
  Configuration() {
    char pattern[] = "/tmp/kvo3XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return;
    dir = made;
    data = dir + "/data";
    std::filesystem::create_directory(data);
    std::ofstream(dir + "/odbcinst.ini") << "[KvDbase]\nDriver=" KV_DBASE_DRIVER "\n";
    std::ofstream(dir + "/odbc.ini") << "[Tables]\nDriver=KvDbase\nDatabase=" << data << "\n";
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
  }
  ~Configuration() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  std::string dir, data;
};

const Configuration& configuration() {
  static Configuration shared;
  return shared;
}

// The parameter is the application's ODBC version.
class Odbc3Test : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(configuration().dir.empty());
    if (odbc3()) {
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
      ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_SUCCESS);
      ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
    } else {
      ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
      ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
    }
    // No warning of a version the driver would not take.
    ASSERT_EQ(SQLConnect(dbc_, (SQLCHAR*)"Tables", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    run("DROP TABLE t", true);
    run("CREATE TABLE t (ID NUMERIC(4,0), NAME CHAR(10), D DATE)");
    for (int id = 1; id <= 5; ++id)
      run("INSERT INTO t VALUES (" + std::to_string(id) + ", 'N" + std::to_string(id) + "', {d '2024-01-" +
          std::to_string(10 + id) + "'})");
  }
  void TearDown() override {
    SQLDisconnect(dbc_);
    SQLFreeConnect(dbc_);
    SQLFreeEnv(env_);
  }
  bool odbc3() const { return GetParam() == 3; }
  SQLHSTMT statement() {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocStmt(dbc_, &stmt), SQL_SUCCESS);
    return stmt;
  }
  void run(const std::string& sql, bool mayFail = false) {
    SQLHSTMT stmt = statement();
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!mayFail) {
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << state(stmt);
    }
    SQLFreeStmt(stmt, SQL_DROP);
  }
  std::string state(SQLHSTMT stmt) {
    SQLCHAR text[6] = {0}, message[512] = {0};
    SQLINTEGER native = 0;
    SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, stmt, text, &native, message, sizeof(message), nullptr);
    return reinterpret_cast<char*>(text);
  }
  std::string connectionState() {
    SQLCHAR text[6] = {0}, message[512] = {0};
    SQLINTEGER native = 0;
    SQLError(SQL_NULL_HENV, dbc_, SQL_NULL_HSTMT, text, &native, message, sizeof(message), nullptr);
    return reinterpret_cast<char*>(text);
  }
  // The state an application of this version sees for a 2.x state.
  std::string expected(const char* odbc3State, const char* odbc2State) const {
    return odbc3() ? odbc3State : odbc2State;
  }

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

TEST_P(Odbc3Test, StatesAreTheDriversAsEachVersionKnowsThem) {
  struct Case {
    const char* what;
    const char* sql;  // null: the step below
    const char* odbc3State;
    const char* odbc2State;
  } cases[] = {
      {"syntax error", "SELEC ID FROM t", "42000", "37000"},
      {"missing table", "SELECT * FROM nosuch", "42S02", "S0002"},
      {"unsupported option", nullptr, "HYC00", "S1C00"},
  };
  for (const Case& c : cases) {
    SQLHSTMT stmt = statement();
    SQLRETURN rc = c.sql ? SQLExecDirect(stmt, (SQLCHAR*)c.sql, SQL_NTS) : SQLSetStmtOption(stmt, 1099, 1);
    EXPECT_EQ(rc, SQL_ERROR) << c.what;
    EXPECT_EQ(state(stmt), expected(c.odbc3State, c.odbc2State)) << c.what;
    SQLFreeStmt(stmt, SQL_DROP);
  }
  // A value cut by a small buffer: 01004 in both versions, and the rest
  // comes with the next call.
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT NAME FROM t WHERE ID = 1", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  char text[3] = {0};
  SQLLEN length = 0;
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof(text), &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(stmt), "01004");
  EXPECT_STREQ(text, "N1");
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof(text), &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(text, "  ");
  SQLFreeStmt(stmt, SQL_DROP);
  // An attribute that neither version's option code knows.
  if (odbc3()) {
    stmt = statement();
    EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_METADATA_ID, (SQLPOINTER)SQL_TRUE, 0), SQL_ERROR);
    EXPECT_EQ(state(stmt), "HY092");
    SQLFreeStmt(stmt, SQL_DROP);
  }
}

// The rowsets of each version: SQLFetch with the row array size and the
// status and rows-fetched pointers (ODBC 3), SQLExtendedFetch with the
// rowset size (ODBC 2, whose SQLFetch stays one row at a time).
TEST_P(Odbc3Test, BlockFetchFillsRowsets) {
  SQLHSTMT stmt = statement();
  SQLUSMALLINT statuses[3] = {0};
  SQLULEN fetched = 0;
  if (odbc3()) {
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    SQLULEN size = 0;
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 3u);
    SQLPOINTER pointer = nullptr;
    EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &pointer, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(pointer, &fetched);
  } else {
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, 3), SQL_SUCCESS);
  }
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT ID, NAME FROM t ORDER BY ID", SQL_NTS), SQL_SUCCESS);
  SQLINTEGER ids[3] = {0};
  SQLLEN idLengths[3] = {0};
  char names[3][11] = {};
  SQLLEN nameLengths[3] = {0};
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids, 0, idLengths), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, names, sizeof(names[0]), nameLengths), SQL_SUCCESS);
  auto fetch = [&] {
    return odbc3() ? SQLFetch(stmt) : SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, statuses);
  };
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  EXPECT_EQ(fetched, 3u);
  EXPECT_EQ(std::vector<SQLINTEGER>(ids, ids + 3), (std::vector<SQLINTEGER>{1, 2, 3}));
  EXPECT_STREQ(names[2], "N3        ");
  EXPECT_EQ(std::vector<SQLUSMALLINT>(statuses, statuses + 3),
            (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS}));
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(ids[0], 4);
  EXPECT_EQ(ids[1], 5);
  EXPECT_EQ(statuses[2], SQL_ROW_NOROW);
  EXPECT_EQ(fetch(), SQL_NO_DATA_FOUND);
  SQLFreeStmt(stmt, SQL_DROP);

  if (!odbc3()) {
    // ODBC 2: SQLFetch reads one row whatever the rowset size.
    stmt = statement();
    ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, 3), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT ID FROM t ORDER BY ID", SQL_NTS), SQL_SUCCESS);
    ids[1] = -1;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, ids, 0, idLengths), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], -1);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(ids[0], 2);
    SQLFreeStmt(stmt, SQL_DROP);
  }
}

// SQLFetchScroll: the next rowset on a forward-only cursor (what pyodbc's
// cursor.skip calls), and a move by number on a scrollable one.
TEST_P(Odbc3Test, FetchScrollMovesTheRowset) {
  if (!odbc3()) GTEST_SKIP() << "an ODBC 3 call";
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT ID FROM t ORDER BY ID", SQL_NTS), SQL_SUCCESS);
  SQLINTEGER id = 0;
  SQLLEN length = 0;
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, &length), SQL_SUCCESS);
  for (SQLINTEGER expectedId : {1, 2, 3}) {
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(id, expectedId);
  }
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0), SQL_ERROR);  // forward only
  SQLFreeStmt(stmt, SQL_DROP);

  stmt = statement();
  SQLRETURN rc = SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0);
  ASSERT_TRUE(SQL_SUCCEEDED(rc));
  SQLULEN type = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT ID FROM t ORDER BY ID", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, &length), SQL_SUCCESS);
  if (type != SQL_CURSOR_FORWARD_ONLY) {
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 4), SQL_SUCCESS);
    EXPECT_EQ(id, 4);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0), SQL_SUCCESS);
    EXPECT_EQ(id, 3);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS);
    EXPECT_EQ(id, 5);
  }
  SQLFreeStmt(stmt, SQL_DROP);
}

// Dates with the codes of the application's version: 91-93 for ODBC 3
// (which unixODBC now passes to the driver as they are), 9-11 for ODBC 2.
TEST_P(Odbc3Test, DateCodesOfEachVersion) {
  const SQLSMALLINT dateType = odbc3() ? SQL_TYPE_DATE : SQL_DATE;
  const SQLSMALLINT cDate = odbc3() ? SQL_C_TYPE_DATE : SQL_C_DATE;
  const SQLSMALLINT cTimestamp = odbc3() ? SQL_C_TYPE_TIMESTAMP : SQL_C_TIMESTAMP;
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"SELECT ID, D FROM t WHERE D = ?", SQL_NTS), SQL_SUCCESS);
  DATE_STRUCT wanted = {2024, 1, 13};
  SQLLEN wantedLength = sizeof(wanted);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, cDate, dateType, 10, 0, &wanted, 0, &wantedLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  SQLCHAR name[32];
  SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
  SQLULEN size = 0;
  ASSERT_EQ(SQLDescribeCol(stmt, 2, name, sizeof(name), &nameLength, &type, &size, &scale, &nullable), SQL_SUCCESS);
  EXPECT_EQ(type, dateType);
  DATE_STRUCT date = {};
  SQLLEN dateLength = 0;
  ASSERT_EQ(SQLBindCol(stmt, 2, cDate, &date, sizeof(date), &dateLength), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(date.year, 2024);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 13);
  TIMESTAMP_STRUCT stamp = {};
  SQLLEN stampLength = 0;
  ASSERT_EQ(SQLGetData(stmt, 1 + 1, cTimestamp, &stamp, sizeof(stamp), &stampLength), SQL_SUCCESS);
  EXPECT_EQ(stamp.day, 13);
  EXPECT_EQ(stamp.hour, 0);
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
  SQLFreeStmt(stmt, SQL_DROP);

  // The type of DATE columns by the version's code; dBASE tables have no
  // timestamp type, and asking for it finds no row rather than failing.
  stmt = statement();
  ASSERT_EQ(SQLGetTypeInfo(stmt, dateType), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLSMALLINT dataType = 0;
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_SHORT, &dataType, 0, &length), SQL_SUCCESS);
  EXPECT_EQ(dataType, SQL_DATE);  // the driver's own answer, passed on as it is
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLGetTypeInfo(stmt, odbc3() ? SQL_TYPE_TIMESTAMP : SQL_TIMESTAMP), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
  SQLFreeStmt(stmt, SQL_DROP);
}

// Rows of parameter values through the parameter-array attributes, which
// unixODBC passes through to an ODBC 3 driver (an ODBC 2 application's
// SQLParamOptions reaches the driver as SQL_ATTR_PARAMSET_SIZE too): rows
// laid out row-wise behind a binding offset, as pyodbc's fast_executemany
// lays them out, each row's status, and the rows processed. A row that
// fails stops the rows: those before it stay inserted.
TEST_P(Odbc3Test, ParameterArraysRunEveryRow) {
  struct Row {
    SQLINTEGER mark;  // a bound address of 0 would be no value at all
    SQLINTEGER id;
    SQLLEN idLength;
    char name[11];
    SQLLEN nameLength;
  };
  std::vector<Row> rows = {{0, 21, 0, "one", SQL_NTS},
                           {0, 22, 0, "", SQL_NULL_DATA},
                           {0, 0, SQL_NULL_DATA, "three", 5},
                           {0, 24, 0, "four", SQL_NTS},
                           {0, 99999, 0, "too big", SQL_NTS},  // NUMERIC(4,0)
                           {0, 26, 0, "six", SQL_NTS}};
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO t (ID, NAME) VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
  // The bound addresses are offsets into a row; the offset pointer moves
  // them onto the application's rows.
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0,
                             (SQLPOINTER)offsetof(Row, id), 0, (SQLLEN*)offsetof(Row, idLength)),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 10, 0,
                             (SQLPOINTER)offsetof(Row, name), sizeof(Row::name),
                             (SQLLEN*)offsetof(Row, nameLength)),
            SQL_SUCCESS);
  SQLULEN offset = SQLULEN(reinterpret_cast<uintptr_t>(rows.data()));
  SQLULEN processed = 0;
  std::vector<SQLUSMALLINT> status(rows.size(), 99);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)rows.size(), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
  SQLULEN size = 0;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, &size, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(size, rows.size());
  SQLPOINTER pointer = nullptr;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &pointer, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(pointer, &offset);

  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(state(stmt), expected("22003", "22003"));
  EXPECT_EQ(processed, 5u);
  const std::vector<SQLUSMALLINT> expectedStatus = {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS,
                                                    SQL_PARAM_SUCCESS, SQL_PARAM_ERROR,   SQL_PARAM_UNUSED};
  EXPECT_EQ(status, expectedStatus);

  // Without the failing row every row runs; the counts add up.
  rows.erase(rows.begin() + 4);
  for (Row& row : rows) row.id += row.idLength == SQL_NULL_DATA ? 0 : 10;
  offset = SQLULEN(reinterpret_cast<uintptr_t>(rows.data()));
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)rows.size(), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state(stmt);
  SQLLEN count = 0;
  ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(processed, 5u);
  EXPECT_EQ(status[4], SQL_PARAM_SUCCESS);
  // No rows at all would run nothing and report success.
  EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)0, 0), SQL_ERROR);
  SQLFreeStmt(stmt, SQL_DROP);

  stmt = statement();
  ASSERT_EQ(SQLExecDirect(stmt,
                          (SQLCHAR*)"SELECT ID, NAME FROM t WHERE ID > 20 OR ID IS NULL ORDER BY NAME, ID", SQL_NTS),
            SQL_SUCCESS);
  std::vector<std::string> got;
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    char id[12] = {0}, name[12] = {0};
    SQLLEN idLength = 0, nameLength = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, id, sizeof(id), &idLength), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof(name), &nameLength), SQL_SUCCESS);
    std::string text = nameLength == SQL_NULL_DATA ? "-" : name;
    text.erase(text.find_last_not_of(' ') + 1);
    got.push_back(std::string(idLength == SQL_NULL_DATA ? "-" : id) + " " + text);
  }
  SQLFreeStmt(stmt, SQL_DROP);
  const std::vector<std::string> want = {"22 -", "32 -", "24 four", "34 four", "21 one", "31 one",
                                         "36 six", "- three", "- three"};
  EXPECT_EQ(got, want);
}

// Connection attributes, which unixODBC passes through to an ODBC 3
// driver: the connection options by their numbers, the connection
// time-out, texts read back into the application's buffer (narrow and
// wide) and cut to it with 01004; attributes the drivers do not know are
// refused. A query time-out, which a file driver has none of, is taken as
// none with 01S02 (as pyodbc sets one on every statement).
TEST_P(Odbc3Test, ConnectionAttributes) {
  if (!odbc3()) GTEST_SKIP() << "ODBC 3 attributes";
  SQLUINTEGER number = 99;
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, (SQLPOINTER)3, SQL_IS_UINTEGER), SQL_SUCCESS);
  ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, &number, sizeof(number), nullptr), SQL_SUCCESS);
  EXPECT_EQ(number, 3u);
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &number, sizeof(number), nullptr), SQL_SUCCESS);
  EXPECT_EQ(number, SQLUINTEGER(SQL_AUTOCOMMIT_OFF));
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), SQL_SUCCESS);

  const std::string& data = configuration().data;
  char text[4200] = {0};
  SQLINTEGER length = 0;
  ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, text, sizeof(text), &length), SQL_SUCCESS);
  EXPECT_EQ(std::string(text), data);
  EXPECT_EQ(length, SQLINTEGER(data.size()));
  char small[6] = {0};
  ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, small, sizeof(small), &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::string(small), data.substr(0, 5));
  EXPECT_EQ(length, SQLINTEGER(data.size()));
  SQLWCHAR wide[4200] = {0};
  ASSERT_EQ(SQLGetConnectAttrW(dbc_, SQL_ATTR_CURRENT_CATALOG, wide, sizeof(wide), &length), SQL_SUCCESS);
  EXPECT_EQ(length, SQLINTEGER(2 * data.size()));
  std::string narrowed;
  for (size_t i = 0; wide[i]; ++i) narrowed.push_back(char(wide[i]));
  EXPECT_EQ(narrowed, data);
  // A qualifier given with its length, not terminated.
  std::string other = data + "/sub";
  std::filesystem::create_directory(other);
  const std::string given = other + "XYZ";
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER)given.data(), SQLINTEGER(other.size())),
            SQL_SUCCESS);
  ASSERT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, text, sizeof(text), &length), SQL_SUCCESS);
  EXPECT_EQ(std::string(text), other);
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER)data.c_str(), SQL_NTS), SQL_SUCCESS);

  EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_METADATA_ID, (SQLPOINTER)SQL_TRUE, 0), SQL_ERROR);
  SQLCHAR state[6] = {0};
  SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, state, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(state)), "HY092");

  SQLHSTMT stmt = statement();
  EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)3, 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(this->state(stmt), "01S02");
  SQLULEN timeout = 99;
  ASSERT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, &timeout, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(timeout, 0u);
  EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)0, 0), SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_DROP);
}

// The driver's own text option, CreateType (1045), and the database folder
// (SQL_CURRENT_QUALIFIER) of the file drivers: read back into the
// application's buffer as far as it goes, with 01004 and the whole length,
// never past it (the bytes after each buffer are checked; under the
// sanitizers a write past a buffer stops the test), in the narrow and the
// wide form; set by the length given, terminated or not. An option the
// driver does not have is refused.
TEST_P(Odbc3Test, TheDriversTextOptionsKeepToTheApplicationsBuffers) {
  const SQLUSMALLINT createType = 1045;
  struct Guarded {
    char text[8];
    char after[8];
  };
  auto fresh = [] {
    Guarded buffer;
    std::memset(&buffer, '#', sizeof(buffer));
    return buffer;
  };
  // ODBC 2's SQLGetConnectOption gives a text SQL_MAX_OPTION_STRING_LENGTH
  // + 1 bytes.
  char option[SQL_MAX_OPTION_STRING_LENGTH + 1 + 8];
  std::memset(option, '#', sizeof(option));
  ASSERT_EQ(SQLGetConnectOption(dbc_, createType, option), SQL_SUCCESS);
  EXPECT_STREQ(option, "DBASE5");
  ASSERT_EQ(SQLSetConnectOption(dbc_, createType, (SQLULEN) "FOXPRO25"), SQL_SUCCESS);
  ASSERT_EQ(SQLGetConnectOption(dbc_, createType, option), SQL_SUCCESS);
  EXPECT_STREQ(option, "FOXPRO25");
  EXPECT_EQ(SQLGetConnectOption(dbc_, 1046, option), SQL_ERROR);
  EXPECT_EQ(connectionState(), expected("HY092", "S1092"));
  EXPECT_EQ(SQLSetConnectOption(dbc_, 1046, (SQLULEN) "X"), SQL_ERROR);
  EXPECT_EQ(connectionState(), expected("HY092", "S1092"));

  // A folder longer than SQL_MAX_OPTION_STRING_LENGTH: its name is cut.
  std::string deep = configuration().data;
  while (deep.size() <= SQL_MAX_OPTION_STRING_LENGTH) deep += "/" + std::string(40, 'd');
  std::filesystem::create_directories(deep);
  ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, (SQLULEN)deep.c_str()), SQL_SUCCESS);
  std::memset(option, '#', sizeof(option));
  EXPECT_EQ(SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, option), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(connectionState(), "01004");
  EXPECT_EQ(std::string(option), deep.substr(0, SQL_MAX_OPTION_STRING_LENGTH));
  EXPECT_EQ(option[SQL_MAX_OPTION_STRING_LENGTH + 1], '#');
  ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, (SQLULEN)configuration().data.c_str()), SQL_SUCCESS);
  if (!odbc3()) return;

  Guarded buffer = fresh();
  SQLINTEGER length = -7;
  EXPECT_EQ(SQLGetConnectAttr(dbc_, createType, buffer.text, 4, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(connectionState(), "01004");
  EXPECT_STREQ(buffer.text, "FOX");
  EXPECT_EQ(length, 8);
  EXPECT_EQ(std::string(buffer.text + 4, 12), std::string(12, '#'));
  buffer = fresh();
  EXPECT_EQ(SQLGetConnectAttr(dbc_, createType, buffer.text, sizeof(buffer.text), &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(buffer.text, "FOXPRO2");
  EXPECT_EQ(std::string(buffer.after, 8), std::string(8, '#'));
  SQLWCHAR wide[8];
  std::memset(wide, 0xA5, sizeof(wide));
  EXPECT_EQ(SQLGetConnectAttrW(dbc_, createType, wide, 8, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, 16) << "bytes of UTF-16";
  EXPECT_EQ(std::vector<SQLWCHAR>(wide, wide + 4), (std::vector<SQLWCHAR>{'F', 'O', 'X', 0}));
  EXPECT_EQ(wide[4], 0xA5A5);

  // "DBASE3" of a longer text, no terminator within the length.
  const char given[] = {'D', 'B', 'A', 'S', 'E', '3', 'X', 'Y', 'Z'};
  ASSERT_EQ(SQLSetConnectAttr(dbc_, createType, (SQLPOINTER)given, 6), SQL_SUCCESS) << connectionState();
  buffer = fresh();
  ASSERT_EQ(SQLGetConnectAttr(dbc_, createType, buffer.text, sizeof(buffer.text), &length), SQL_SUCCESS);
  EXPECT_STREQ(buffer.text, "DBASE3");
  const SQLWCHAR wideGiven[] = {'D', 'B', 'A', 'S', 'E', '4', 'X'};
  ASSERT_EQ(SQLSetConnectAttrW(dbc_, createType, (SQLPOINTER)wideGiven, 12), SQL_SUCCESS) << connectionState();
  ASSERT_EQ(SQLGetConnectAttr(dbc_, createType, buffer.text, sizeof(buffer.text), &length), SQL_SUCCESS);
  EXPECT_STREQ(buffer.text, "DBASE4");
  EXPECT_EQ(SQLSetConnectAttr(dbc_, createType, (SQLPOINTER) "DBASE9", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(connectionState(), "HY009");
  EXPECT_EQ(SQLGetConnectAttr(dbc_, 1046, buffer.text, sizeof(buffer.text), &length), SQL_ERROR);
  EXPECT_EQ(connectionState(), "HY092");
  EXPECT_EQ(SQLSetConnectAttr(dbc_, 1046, (SQLPOINTER) "X", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(connectionState(), "HY092");
}

// SQL_C_NUMERIC, the ODBC 3 numeric structure, as a parameter (its
// magnitude read at the binding's decimal digits, checked against its
// column size) and as a column, bound or read with SQLGetData (at the
// column's precision and scale). Rows of values come as pyodbc's
// fast_executemany lays them out, row by row; a NULL comes with a column
// size of 0.
TEST_P(Odbc3Test, NumericStructuresAsParametersAndColumns) {
  if (!odbc3()) GTEST_SKIP() << "an ODBC 3 type";
  run("DROP TABLE amounts", true);
  run("CREATE TABLE amounts (ID NUMERIC(4,0), AMT NUMERIC(12,3))");
  auto numeric = [](uint64_t magnitude, bool negative, int8_t scale) {
    SQL_NUMERIC_STRUCT value;
    std::memset(&value, 0, sizeof(value));
    value.scale = SQLSCHAR(scale);
    value.sign = negative ? 0 : 1;
    for (int i = 0; i < 8; ++i) value.val[i] = SQLCHAR(magnitude >> (8 * i));
    return value;
  };
  struct Row {
    SQLINTEGER mark;  // a bound address of 0 would be no value at all
    SQL_NUMERIC_STRUCT id;
    SQLLEN idLength;
    SQL_NUMERIC_STRUCT amount;
    SQLLEN amountLength;
  };
  std::vector<Row> rows = {{0, numeric(1, false, 0), 0, numeric(12345, false, 3), 0},
                           {0, numeric(2, false, 0), 0, numeric(5, true, 3), 0},
                           {0, numeric(3, false, 0), 0, numeric(123456789125ull, false, 3), 0},
                           {0, numeric(4, false, 0), 0, numeric(0, false, 3), SQL_NULL_DATA}};
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO amounts (ID, AMT) VALUES (?, ?)", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_NUMERIC, 4, 0,
                             (SQLPOINTER)offsetof(Row, id), sizeof(SQL_NUMERIC_STRUCT),
                             (SQLLEN*)offsetof(Row, idLength)),
            SQL_SUCCESS)
      << state(stmt);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, 12, 3,
                             (SQLPOINTER)offsetof(Row, amount), sizeof(SQL_NUMERIC_STRUCT),
                             (SQLLEN*)offsetof(Row, amountLength)),
            SQL_SUCCESS)
      << state(stmt);
  SQLULEN offset = SQLULEN(reinterpret_cast<uintptr_t>(rows.data()));
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)rows.size(), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state(stmt);
  // A magnitude of more digits than the column size given is refused.
  rows = {{0, numeric(5, false, 0), 0, numeric(1234567890123ull, false, 3), 0}};
  offset = SQLULEN(reinterpret_cast<uintptr_t>(rows.data()));
  ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(state(stmt), "22003");
  SQLFreeStmt(stmt, SQL_DROP);

  stmt = statement();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT ID, AMT FROM amounts ORDER BY ID", SQL_NTS), SQL_SUCCESS);
  SQL_NUMERIC_STRUCT amount;
  SQLLEN amountLength = 0;
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_NUMERIC, &amount, sizeof(amount), &amountLength), SQL_SUCCESS);
  std::vector<std::string> got;
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    SQL_NUMERIC_STRUCT id;
    SQLLEN idLength = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_NUMERIC, &id, sizeof(id), &idLength), SQL_SUCCESS) << state(stmt);
    EXPECT_EQ(idLength, SQLLEN(sizeof(id)));
    EXPECT_EQ(int(id.precision), 4);
    EXPECT_EQ(int(id.scale), 0);
    std::string text = std::to_string(id.val[0]) + ":";
    if (amountLength == SQL_NULL_DATA) {
      text += "NULL";
    } else {
      uint64_t magnitude = 0;
      for (int i = 7; i >= 0; --i) magnitude = (magnitude << 8) | amount.val[i];
      text += std::string(amount.sign ? "" : "-") + std::to_string(magnitude) + "/" +
              std::to_string(int(amount.precision)) + "," + std::to_string(int(amount.scale));
    }
    got.push_back(text);
  }
  SQLFreeStmt(stmt, SQL_DROP);
  const std::vector<std::string> want = {"1:12345/12,3", "2:-5/12,3", "3:123456789125/12,3", "4:NULL"};
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Versions, Odbc3Test, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return "Odbc" + std::to_string(info.param); });

}  // namespace
