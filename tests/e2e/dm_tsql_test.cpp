// The two Transact-SQL drivers side by side from a C++ application through
// the unixODBC Driver Manager and the real FreeTDS (DB-Library for the SQL
// Server driver, Client-Library for the Sybase driver), against one TDS test
// server (tests/standins/tds/tds_server.py) that answers TDS 7.4 and 5.0:
// what both must do alike (the catalog procedures' columns taken by name),
// and what only the SQL Server driver's DBPROCESSes show (a DBPROCESS that
// outlives its statement).

#include <gtest/gtest.h>

#include "tds_dm_fixture.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class Servers {
 public:
  static Servers& get() {
    static Servers servers;
    return servers;
  }
  std::string tdsLog() const { return fixture_.tdsLog(); }

 private:
  Servers()
      : fixture_("kvtsql", script(),
                 "[Kestrane SQL Server]\nDriver=" KV_SQLSRV_DRIVER "\n\n[Kestrane Sybase]\nDriver=" KV_SYBASE_DRIVER
                 "\n",
                 {{"kvtest", "\ttds version = 7.4\n\tencryption = off\n"},
                  {"kvtest5", "\ttds version = 5.0\n\tclient charset = CP1252\n"}},
                 KV_TDS_SERVER) {}
  static std::string script() {
    // Databases whose names are 128, 300 and 2,000 characters long.
    std::string longNames;
    for (const std::string& name : longDatabaseNames())
      longNames += R"json(, {"name": ")json" + name + R"json(", "sqlite": {"file": "long)json" +
                   std::to_string(name.size()) + R"json(.db"}})json";
    // Logins whose default databases are the 128- and 300-character ones.
    const std::string longUsers = R"json(, {"name": "z128", "password": "secret", "database": ")json" +
                                  longDatabaseNames()[0] + R"json("}, {"name": "x300", "password": "secret", "database": ")json" +
                                  longDatabaseNames()[1] + R"json("})json";
    return R"json({"servers": [
  {"name": "KVTEST", "users": [{"name": "sa", "password": "secret"})json" + longUsers + R"json(],
   "settings": {"procedure.twoout": "@a int output, @b varchar(10) output", "procedure.addone": "@in int, @out int output"},
   "databases": [{"name": "master"}, {"name": "pubs"}, {"name": "odd-name"})json" + longNames + R"json(], "defaultDatabase": "master",
   "rules": [
     {"sql": "sp_stored_procedures.*oldstyle", "match": "regex", "results": [{"columns": [
        {"name": "procedure_qualifier", "type": "varchar(30)"}, {"name": "procedure_owner", "type": "varchar(30)"},
        {"name": "procedure_name", "type": "varchar(40)"}, {"name": "procedure_id", "type": "int"},
        {"name": "num_input_params", "type": "int"}, {"name": "num_output_params", "type": "int"},
        {"name": "num_result_sets", "type": "int"}, {"name": "remarks", "type": "varchar(254)"},
        {"name": "procedure_type", "type": "smallint"}],
        "rows": [["master", "dbo", "oldstyle;1", 77, 3, 0, 1, "kept for the old layout", 2]]}]},
     {"sql": "select many", "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1], [2], [3]]}]},
     {"sql": "update kept set n = 1", "results": [{"count": 1}]},
     {"sql": "ROLLBACK TRANSACTION", "results": [
        {"message": {"number": 0, "severity": 0, "state": 1, "text": "rolled back by the rule"}}]}]}
]})json";
  }

 public:
  static std::vector<std::string> longDatabaseNames() {
    return {std::string(128, 'z'), std::string(300, 'x'), std::string(2000, 'y')};
  }

 private:
  kvtds::TdsServers fixture_;
};

// A test of one of the two drivers (the parameter) on the TDS test server.
class TsqlTest : public kvtds::TdsDriverTest {
 protected:
  void SetUp() override {
    Servers::get();
    TdsDriverTest::SetUp();
  }
  bool sqlServer() const { return std::string(GetParam()) == "sqlserver"; }
  std::string serverConnectionString() const override {
    return sqlServer() ? "DRIVER={Kestrane SQL Server};SRVR=kvtest;UID=sa;PWD=secret"
                       : "DRIVER={Kestrane Sybase};SRVR=kvtest5;UID=sa;PWD=secret";
  }
};

// SQLProcedures answers NUM_INPUT_PARAMS, NUM_OUTPUT_PARAMS,
// NUM_RESULT_SETS and REMARKS from the server's columns of those names,
// wherever the procedure puts them: the standard eight columns, and a layout
// with a column more before them.
TEST_P(TsqlTest, ProceduresTakeTheServersColumnsByName) {
  ASSERT_EQ(connect(), SQL_SUCCESS) << lastState();
  const struct {
    const char* procedure;
    std::vector<std::string> row;
  } cases[] = {
      {"twoout", {"twoout", "0", "2", "-1", "NULL", "1"}},
      {"addone", {"addone", "1", "1", "-1", "NULL", "1"}},
      {"oldstyle", {"oldstyle", "3", "0", "1", "kept for the old layout", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.procedure);
    SQLHSTMT stmt = statement();
    ASSERT_EQ(SQLProcedures(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)c.procedure, SQL_NTS), SQL_SUCCESS) << lastState();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << lastState();
    std::vector<std::string> row;
    for (SQLUSMALLINT column = 3; column <= 8; ++column) {
      char value[64] = {0};
      SQLLEN length = 0;
      ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_CHAR, value, sizeof(value), &length))) << lastState();
      row.push_back(length == SQL_NULL_DATA ? "NULL" : value);
    }
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, TsqlTest, ::testing::Values("sqlserver", "sybase"));

using DatabaseNameTest = TsqlTest;

// The database a USE of the application's made current, however long the
// server's name for it: one of 128 characters (the longest plain
// identifier) is answered whole; a longer one is no name the driver could
// use again, and SQL_CURRENT_QUALIFIER and SQL_DATABASE_NAME say so instead
// of answering it. Nothing is written past an ODBC 2 caller's buffer of
// SQL_MAX_OPTION_STRING_LENGTH bytes and a terminator: one on the heap of
// exactly that size (AddressSanitizer), one with a guard behind it.
TEST_P(DatabaseNameTest, ALongDatabaseNameNeverOverrunsTheCallersBuffer) {
  ASSERT_EQ(connect(), SQL_SUCCESS) << lastState();
  constexpr size_t room = SQL_MAX_OPTION_STRING_LENGTH + 1;
  std::vector<std::string> names = Servers::longDatabaseNames();
  names.push_back("master");
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    SQLHSTMT stmt = statement();
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)("use " + name).c_str(), SQL_NTS), SQL_SUCCESS) << lastState();
    SQLFreeStmt(stmt, SQL_CLOSE);
    const bool kept = name.size() <= 128;
    std::unique_ptr<char[]> exact(new char[room]);
    std::vector<char> guarded(room + 64, '#');
    for (char* buffer : {exact.get(), guarded.data()}) {
      const SQLRETURN got = SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, buffer);
      if (kept) {
        ASSERT_EQ(got, SQL_SUCCESS) << connectionState();
        EXPECT_EQ(std::string(buffer), name);
      } else {
        ASSERT_EQ(got, SQL_ERROR);
        const std::vector<kvtds::Diag> d = kvtds::diags(env_, dbc_, nullptr);
        ASSERT_FALSE(d.empty());
        EXPECT_NE(d.front().text.find("is not a valid database name"), std::string::npos) << d.front().text;
      }
    }
    EXPECT_EQ(std::string(guarded.begin() + room, guarded.end()), std::string(64, '#')) << "written past the buffer";
    char info[room] = {0};
    SQLSMALLINT length = 0;
    const SQLRETURN asked = SQLGetInfo(dbc_, SQL_DATABASE_NAME, info, sizeof(info), &length);
    if (kept) {
      EXPECT_EQ(asked, SQL_SUCCESS);
      EXPECT_EQ(std::string(info), name);
    } else {
      EXPECT_EQ(asked, SQL_ERROR);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothDrivers, DatabaseNameTest, ::testing::Values("sqlserver", "sybase"));

using SqlServerSessionTest = TsqlTest;

// The database a login lands in is the session's as the server names it:
// one of 128 characters is answered whole; one of 300, which DB-Library
// knows only by the 255 characters of the logon's database change, is no
// name the driver could use again, so SQL_CURRENT_QUALIFIER and
// SQL_DATABASE_NAME say so instead of answering its start as the name.
// Statements run in it all the same, the driver sending no "use" of its
// own. A Database the connection names is answered as the server spells
// it.
TEST_P(SqlServerSessionTest, TheDatabaseAtLogonIsTheOneTheServerNames) {
  const std::vector<std::string> names = Servers::longDatabaseNames();
  const struct {
    const char* login;
    std::string database;
    bool kept;
  } cases[] = {{"UID=z128", names[0], true}, {"UID=x300", names[1], false}, {"UID=sa;DB=PUBS", "pubs", true}};
  auto why = [&]() {
    const std::vector<kvtds::Diag> d = kvtds::diags(env_, dbc_, nullptr);
    return d.empty() ? std::string() : d.front().state + " " + d.front().text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login);
    const std::string text = std::string("DRIVER={Kestrane SQL Server};SRVR=kvtest;PWD=secret;") + c.login;
    SQLCHAR out[512];
    SQLSMALLINT outLength = 0;
    ASSERT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, out, sizeof(out), &outLength,
                               SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS)
        << why();
    const size_t from = Servers::get().tdsLog().size();
    char qualifier[SQL_MAX_OPTION_STRING_LENGTH + 1] = {0}, info[SQL_MAX_OPTION_STRING_LENGTH + 1] = {0};
    SQLSMALLINT length = 0;
    const SQLRETURN asked = SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, qualifier);
    const SQLRETURN named = SQLGetInfo(dbc_, SQL_DATABASE_NAME, info, sizeof(info), &length);
    if (c.kept) {
      EXPECT_EQ(asked, SQL_SUCCESS) << connectionState();
      EXPECT_EQ(std::string(qualifier), c.database);
      EXPECT_EQ(named, SQL_SUCCESS) << connectionState();
      EXPECT_EQ(std::string(info), c.database);
    } else {
      EXPECT_EQ(asked, SQL_ERROR) << qualifier;
      const std::vector<kvtds::Diag> d = kvtds::diags(env_, dbc_, nullptr);
      ASSERT_FALSE(d.empty());
      EXPECT_NE(d.front().text.find("is not a valid database name"), std::string::npos) << d.front().text;
      EXPECT_EQ(named, SQL_ERROR) << info;
    }
    SQLHSTMT stmt = statement();
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select db_name()", SQL_NTS), SQL_SUCCESS) << lastState();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    std::string current(2100, '\0');
    SQLLEN got = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, &current[0], SQLLEN(current.size()), &got), SQL_SUCCESS);
    EXPECT_EQ(current.c_str(), c.database);
    SQLFreeStmt(stmt, SQL_DROP);
    stmt_ = nullptr;
    EXPECT_EQ(Servers::get().tdsLog().find("sql=use", from), std::string::npos);
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS) << connectionState();
  }
}

// A USE of a database whose name the driver could not send back in a "use"
// of its own makes the connection's database unknown: SQL_CURRENT_QUALIFIER
// says so, and the next statement runs where the application went instead
// of being sent back to the database before.
TEST_P(SqlServerSessionTest, AUseOfADatabaseTheDriverCannotNameIsFollowed) {
  ASSERT_EQ(connect(), SQL_SUCCESS) << connectionState();
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"use [odd-name]", SQL_NTS), SQL_SUCCESS) << lastState();
  SQLFreeStmt(stmt, SQL_CLOSE);
  char qualifier[SQL_MAX_OPTION_STRING_LENGTH + 1] = {0};
  EXPECT_EQ(SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, qualifier), SQL_ERROR) << qualifier;
  const std::vector<kvtds::Diag> d = kvtds::diags(env_, dbc_, nullptr);
  ASSERT_FALSE(d.empty());
  EXPECT_NE(d.front().text.find("odd-name"), std::string::npos) << d.front().text;
  const size_t from = Servers::get().tdsLog().size();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select db_name()", SQL_NTS), SQL_SUCCESS) << lastState();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  char current[64] = {0};
  SQLLEN got = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, current, sizeof(current), &got), SQL_SUCCESS);
  EXPECT_STREQ(current, "odd-name");
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(Servers::get().tdsLog().find("sql=use", from), std::string::npos);
  // A USE of one it can name makes the database known again.
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"use pubs", SQL_NTS), SQL_SUCCESS) << lastState();
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, qualifier), SQL_SUCCESS) << connectionState();
  EXPECT_STREQ(qualifier, "pubs");
}

INSTANTIATE_TEST_SUITE_P(SqlServer, SqlServerSessionTest, ::testing::Values("sqlserver"));

using SqlServerProcessTest = TsqlTest;

// Manual commit: the statement's DBPROCESS stays on the connection's
// transaction list after the statement is freed. The rollback's message
// reaches DB-Library's message handler with that DBPROCESS, and what the
// handler stores for it must not land in the freed statement
// (AddressSanitizer: a write after free).
TEST_P(SqlServerProcessTest, AStatementFreedInsideATransactionLeavesNothingPointingIntoIt) {
  ASSERT_EQ(connect(), SQL_SUCCESS) << lastState();
  ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocStmt(dbc_, &stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"update kept set n = 1", SQL_NTS), SQL_SUCCESS) << lastState();
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    // The rule's message makes the rollback a success with information
    // (unixODBC asks the connection for its cursor behaviour after a
    // transaction ends, which clears the message itself from the handle).
    EXPECT_EQ(SQLTransact(env_, dbc_, SQL_ROLLBACK), SQL_SUCCESS_WITH_INFO) << connectionState();
  }
  // The DBPROCESS went back to the connection and serves the next statement.
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select many", SQL_NTS), SQL_SUCCESS) << lastState();
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
}

// The texts of the language requests the TDS test server received after
// the first `from` lines of its call log.
std::vector<std::string> sentSince(const std::string& log, size_t from) {
  std::vector<std::string> sent;
  size_t line = 0, at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    if (line++ >= from && log.compare(at, 4, "sql\t") == 0) {
      const size_t text = log.find("\tsql=", at);
      if (text != std::string::npos && text < end) sent.push_back(log.substr(text + 5, end - text - 5));
    }
    at = end + 1;
  }
  return sent;
}

size_t lineCount(const std::string& log) { return size_t(std::count(log.begin(), log.end(), '\n')); }

// A statement on a DBPROCESS whose session already has the statement's
// settings goes to the server as one batch; a setting is sent when it
// changes, and again after a statement of the application's named it.
TEST_P(SqlServerProcessTest, AStatementIsOneBatchOnceTheSessionHasItsSettings) {
  ASSERT_EQ(connect(), SQL_SUCCESS) << lastState();
  SQLHSTMT stmt = statement();
  auto run = [&](const char* sql) {
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS) << sql << " " << lastState();
    int rows = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) ++rows;
    SQLFreeStmt(stmt, SQL_CLOSE);
    return rows;
  };
  run("select many");
  size_t from = lineCount(Servers::get().tdsLog());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run("select many"), 3);
  EXPECT_EQ(sentSince(Servers::get().tdsLog(), from),
            (std::vector<std::string>{"select many", "select many", "select many"}));

  // The most rows: set once, then the statements alone.
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_MAX_ROWS, 2), SQL_SUCCESS);
  from = lineCount(Servers::get().tdsLog());
  EXPECT_EQ(run("select many"), 2);
  EXPECT_EQ(run("select many"), 2);
  EXPECT_EQ(sentSince(Servers::get().tdsLog(), from),
            (std::vector<std::string>{"set rowcount 2", "select many", "select many"}));
  // The application's own limit: the driver's goes again before the next
  // statement.
  from = lineCount(Servers::get().tdsLog());
  run("set rowcount 1");
  EXPECT_EQ(run("select many"), 2);
  EXPECT_EQ(sentSince(Servers::get().tdsLog(), from),
            (std::vector<std::string>{"set rowcount 1", "set rowcount 2", "select many"}));
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_MAX_ROWS, 0), SQL_SUCCESS);
  EXPECT_EQ(run("select many"), 3);

  // The text size: what SQL_MAX_LENGTH asks, and with none the server's
  // largest, so that a TEXT or IMAGE value comes whole; sent when it changes
  // (DB-Library ends the command with a new line, which the log escapes).
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_MAX_LENGTH, 1000), SQL_SUCCESS);
  from = lineCount(Servers::get().tdsLog());
  run("select many");
  run("select many");
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_MAX_LENGTH, 0), SQL_SUCCESS);
  run("select many");
  run("select many");
  EXPECT_EQ(sentSince(Servers::get().tdsLog(), from),
            (std::vector<std::string>{"set textsize 1000\\n", "select many", "select many", "set textsize 2147483647\\n",
                                      "select many", "select many"}));

  // Another database: made current once.
  ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, (SQLULEN) "pubs"), SQL_SUCCESS) << connectionState();
  from = lineCount(Servers::get().tdsLog());
  run("select many");
  run("select many");
  EXPECT_EQ(sentSince(Servers::get().tdsLog(), from),
            (std::vector<std::string>{"use [pubs]", "select many", "select many"}));
  // A USE of the application's moves the session: the connection follows,
  // and nothing is sent again for it.
  from = lineCount(Servers::get().tdsLog());
  run("use master");
  run("select many");
  EXPECT_EQ(sentSince(Servers::get().tdsLog(), from), (std::vector<std::string>{"use master", "select many"}));
}

INSTANTIATE_TEST_SUITE_P(SqlServer, SqlServerProcessTest, ::testing::Values("sqlserver"));

}  // namespace
