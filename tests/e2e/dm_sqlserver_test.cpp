// The SQL Server driver from a C++ application through the unixODBC Driver
// Manager, against both servers: the real FreeTDS DB-Library talking to the
// TDS test server (tests/standins/tds/tds_server.py, started here on a free
// localhost port) and the driver's test variant on the stand-in DB-Library
// (a script named by KV_STANDIN_SCRIPT). What pyodbc cannot reach: the
// connect options, the buffer of an IMAGE read as hexadecimal text, an
// asynchronous execution, SQLBrowseConnect, the logon and setup dialogs.

#include <gtest/gtest.h>

#include "tds_dm_fixture.h"

#include <odbcinst.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvtds::Diag;
using kvtds::diags;
using kvtds::readFile;

// A private configuration, the stand-in's script and the TDS test server,
// made once per process.
class Servers {
 public:
  static Servers& get() {
    static Servers servers;
    return servers;
  }
  const std::string& dir() const { return fixture_.dir(); }
  std::string standinLog() const { return fixture_.standinLog(); }
  std::string tdsLog() const { return fixture_.tdsLog(); }

 private:
  Servers()
      : fixture_("kvsqlsrv", script(),
                 "[Kestrane SQL Server]\nDriver=" KV_SQLSRV_DRIVER "\nSetup=" KV_SQLSRV_DRIVER
                 "\n\n[Kestrane SQL Server stand-in]\nDriver=" KV_SQLSRV_STANDIN_DRIVER
                 "\nSetup=" KV_SQLSRV_STANDIN_DRIVER "\n",
                 {{"kvtest", "\ttds version = 7.4\n\tencryption = off\n"}}, KV_TDS_SERVER) {}
  static std::string script() {
    return
        R"({"servers": [
  {"name": "KVTEST", "users": [{"name": "sa", "password": "secret"}],
   "databases": [{"name": "master"}, {"name": "pubs"}, {"name": "sales"}], "defaultDatabase": "master",
   "rules": [
     {"sql": "select image", "results": [{"columns": [{"name": "im", "type": "image"}],
                                          "rows": [[{"hex": "0102030405"}]]}]},
     {"sql": "select lost", "drop": {"step": "fetch", "row": 2},
      "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1], [2], [3]]}]},
     {"sql": "select one", "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1]]}]},
     {"sql": "select slow", "vendor": {"delay": "3"},
      "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1]]}]}]},
  {"name": "SS", "users": [{"name": "sa", "password": "secret"}],
   "rules": [
     {"sql": "select slow", "polls": 3, "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[7]]}]},
     {"sql": "select lost", "drop": {"step": "fetch", "row": 2},
      "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1], [2], [3]]}]},
     {"sql": "select one", "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1]]}]},
     {"sql": "exec sp_table_privileges", "match": "prefix", "results": [{"columns": [
        {"name": "table_qualifier", "type": "varchar"}, {"name": "table_owner", "type": "varchar"},
        {"name": "table_name", "type": "varchar"}, {"name": "grantor", "type": "varchar"},
        {"name": "grantee", "type": "varchar"}, {"name": "select_priv", "type": "int"},
        {"name": "insert_priv", "type": "int"}, {"name": "update_priv", "type": "int"},
        {"name": "delete_priv", "type": "int"}],
        "rows": [["db", "dbo", "t", "dbo", "ann", 1, 1, 0, 0], ["db", "dbo", "t", "dbo", "bob", 0, 0, 0, 0]]}]}]},
  {"name": "SHORTVER", "users": [{"name": "sa", "password": "secret"}],
   "settings": {"serverInfo.DBMS_VER": "SQL Server/4"}}
]})";
  }
  kvtds::TdsServers fixture_;
};

class SqlServerTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    Servers::get();
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
  }
  void TearDown() override {
    if (stmt_) SQLFreeStmt(stmt_, SQL_DROP);
    SQLDisconnect(dbc_);
    SQLFreeConnect(dbc_);
    SQLFreeEnv(env_);
  }
  bool standin() const { return std::string(GetParam()) == "standin"; }
  std::string connectionString(const std::string& extra = "") const {
    return standin() ? "DRIVER={Kestrane SQL Server stand-in};SRVR=SS;UID=sa;PWD=secret" + extra
                     : "DRIVER={Kestrane SQL Server};SRVR=kvtest;UID=sa;PWD=secret" + extra;
  }
  SQLRETURN connect(const std::string& extra = "") {
    const std::string text = connectionString(extra);
    SQLCHAR out[512];
    SQLSMALLINT length = 0;
    return SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, out, sizeof(out), &length,
                            SQL_DRIVER_NOPROMPT);
  }
  SQLHSTMT statement() {
    if (!stmt_) {
      EXPECT_EQ(SQLAllocStmt(dbc_, &stmt_), SQL_SUCCESS);
    }
    return stmt_;
  }
  std::string lastState() {
    const std::vector<Diag> d = diags(env_, dbc_, stmt_);
    return d.empty() ? "" : d.front().state;
  }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
};

TEST_P(SqlServerTest, ALostServerGives08S01AndDisconnectFreesEverything) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select lost", SQL_NTS), SQL_SUCCESS);
  SQLRETURN rc = SQL_SUCCESS;
  int rows = 0;
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) ++rows;
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(lastState(), "08S01");
  // The statement's later calls fail the same way, or take a new DBPROCESS.
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  stmt_ = nullptr;  // freed with the connection
}

TEST_P(SqlServerTest, NumResultColsBeforeExecuteRunsTheStatementOnce) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"select one", SQL_NTS), SQL_SUCCESS);
  SQLSMALLINT columns = 0;
  ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
  EXPECT_EQ(columns, 1);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  SQLINTEGER n = 0;
  SQLLEN indicator = 0;
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, &indicator), SQL_SUCCESS);
  EXPECT_EQ(n, 1);
  const std::string log = standin() ? Servers::get().standinLog() : Servers::get().tdsLog();
  size_t count = 0;
  for (size_t at = log.find("sql=select one"); at != std::string::npos; at = log.find("sql=select one", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(BothServers, SqlServerTest, ::testing::Values("freetds", "standin"));

using FreeTdsTest = SqlServerTest;

TEST_P(FreeTdsTest, TheCurrentQualifierIsAPlainIdentifierAndFollowsUse) {
  ASSERT_EQ(connect(";DB=pubs"), SQL_SUCCESS);
  char name[64] = {0};
  ASSERT_EQ(SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, name), SQL_SUCCESS);
  EXPECT_STREQ(name, "pubs");
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, (SQLULEN) "sales; drop table x"), SQL_ERROR);
  ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, (SQLULEN) "sales"), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select one", SQL_NTS), SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_NE(Servers::get().tdsLog().find("use [sales]"), std::string::npos);
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"use master", SQL_NTS), SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, name), SQL_SUCCESS);
  EXPECT_STREQ(name, "master");
  EXPECT_EQ(Servers::get().tdsLog().find("drop table x"), std::string::npos);
}

TEST_P(FreeTdsTest, AnImageAsHexTextLeavesRoomForTheTerminator) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select image", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  // Buffer sizes and what they hold: (size - 1) / 2 whole bytes.
  const struct {
    SQLLEN size;
    const char* text;
  } cases[] = {{10, "01020304"}, {9, "01020304"}, {8, "010203"}, {2, ""}, {1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select image", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char buffer[16];
    std::memset(buffer, 'x', sizeof(buffer));
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, c.size, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[c.size], 'x') << "nothing written past the buffer";
    EXPECT_EQ(length, 10);
  }
}

TEST_P(FreeTdsTest, BrowseConnectAsksForTheServerThenOffersTheDatabases) {
  std::ofstream(Servers::get().dir() + "/user.ini")
      << "[browse]\nDriver=Kestrane SQL Server\nServers=kvtest, other\n";
  SQLCHAR out[1024] = {0};
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLBrowseConnect(dbc_, (SQLCHAR*)"DSN=browse", SQL_NTS, out, sizeof(out), &length), SQL_NEED_DATA);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)),
            "SRVR:Server={kvtest, other};UID:Login ID=?;*PWD:Password=?;*APP:AppName=?;*WKID:WorkStation ID=?;"
            "*LANG:Language=?;*CAN:Cancel Behavior={0,1};*NAPI:NetAPI={0,1};");
  ASSERT_EQ(SQLBrowseConnect(dbc_, (SQLCHAR*)"SRVR=kvtest;UID=sa;PWD=secret", SQL_NTS, out, sizeof(out), &length),
            SQL_NEED_DATA);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "*DB:Database={master,pubs,sales};");
  EXPECT_NE(Servers::get().tdsLog().find("sql=exec sp_databases"), std::string::npos);
  ASSERT_EQ(SQLBrowseConnect(dbc_, (SQLCHAR*)"DB=pubs", SQL_NTS, out, sizeof(out), &length), SQL_SUCCESS);
  const std::string done = reinterpret_cast<char*>(out);
  EXPECT_NE(done.find("SRVR=kvtest;DB=pubs;CAN=0;NAPI=1;"), std::string::npos) << done;
}

TEST_P(FreeTdsTest, TheLogonDialogRefusesABlankLoginAndWritesWhatWasTyped) {
  std::ofstream(Servers::get().dir() + "/user.ini")
      << "[logon]\nDriver=Kestrane SQL Server\nServers=alpha, beta,,gamma\n";
  const std::string script = Servers::get().dir() + "/logon.txt";
  std::ofstream(script) << "dialog Logon to SQL Server\n"
                           "text 301    \n"
                           "ok\n"
                           "expect 301    \n"
                           "text 300 kvtest\n"
                           "text 301 sa\n"
                           "text 302 secret\n"
                           "click 303\n"
                           "ok\n"
                           "dialog SQL Server Logon Options\n"
                           "text 304 pubs\n"
                           "text 306 box\n"
                           "ok\n";
  setenv("KV_DIALOG_SCRIPT", script.c_str(), 1);
  SQLCHAR out[512] = {0};
  SQLSMALLINT length = 0;
  const SQLRETURN rc = SQLDriverConnect(dbc_, reinterpret_cast<SQLHWND>(0x1), (SQLCHAR*)"DSN=logon", SQL_NTS, out,
                                        sizeof(out), &length, SQL_DRIVER_PROMPT);
  unsetenv("KV_DIALOG_SCRIPT");
  ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << lastState();
  EXPECT_NE(std::string(reinterpret_cast<char*>(out)).find("SRVR=kvtest"), std::string::npos) << out;
  std::string ini = readFile(Servers::get().dir() + "/user.ini");
  ini.erase(std::remove(ini.begin(), ini.end(), ' '), ini.end());
  EXPECT_NE(ini.find("LogonID=sa"), std::string::npos) << ini;
  EXPECT_NE(ini.find("ServerName=kvtest"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Database=pubs"), std::string::npos) << ini;
  EXPECT_NE(ini.find("WorkstationID=box"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("secret"), std::string::npos) << "the password is not written";
}

TEST_P(FreeTdsTest, SetupWritesTheSixteenKeysThroughTheDialog) {
  const std::string script = Servers::get().dir() + "/setup.txt";
  std::ofstream(script) << "dialog ODBC SQL Server Driver Setup\n"
                           "expect-enabled 1 0\n"
                           "expect-enabled 312 0\n"
                           "text 401 made\n"
                           "expect-enabled 1 1\n"
                           "text 300 kvtest\n"
                           "check 315\n"
                           "ok\n";
  setenv("KV_DIALOG_SCRIPT", script.c_str(), 1);
  const BOOL done = SQLConfigDataSource(reinterpret_cast<HWND>(0x1), ODBC_ADD_DSN, "Kestrane SQL Server", "\0");
  unsetenv("KV_DIALOG_SCRIPT");
  EXPECT_TRUE(done);
  // odbcinst writes "key = value"; the data source goes to the user's file.
  std::string ini = readFile(Servers::get().dir() + "/user.ini");
  ini.erase(std::remove(ini.begin(), ini.end(), ' '), ini.end());
  EXPECT_NE(ini.find("[made]"), std::string::npos) << ini;
  for (const char* key : {"ServerName=kvtest", "TwoPhaseCommit=1", "Gateway=0", "Cancel=1",
                          "YieldProc=1", "CursorCacheSize=1", "Netapi=0"})
    EXPECT_NE(ini.find(key), std::string::npos) << key << "\n" << ini;
}

TEST_P(FreeTdsTest, AQueryTimeOutIsS1T00AndTheNextStatementTakesANewDbprocess) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_QUERY_TIMEOUT, 1), SQL_SUCCESS);
  EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select slow", SQL_NTS), SQL_ERROR);
  const std::string state = lastState();
  EXPECT_TRUE(state == "S1T00" || state == "HYT00") << state;
  SQLFreeStmt(stmt, SQL_CLOSE);
  // FreeTDS leaves a DBPROCESS that timed out dead: the driver opens another.
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_QUERY_TIMEOUT, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select one", SQL_NTS), SQL_SUCCESS) << lastState();
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(FreeTds, FreeTdsTest, ::testing::Values("freetds"));

using StandinTest = SqlServerTest;

TEST_P(StandinTest, AnAsynchronousExecutionAnswersStillExecutingUntilReady) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON), SQL_SUCCESS);
  int stillExecuting = 0;
  SQLRETURN rc;
  while ((rc = SQLExecDirect(stmt, (SQLCHAR*)"select slow", SQL_NTS)) == SQL_STILL_EXECUTING && stillExecuting < 100)
    ++stillExecuting;
  ASSERT_EQ(rc, SQL_SUCCESS) << lastState();
  EXPECT_GE(stillExecuting, 1);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLINTEGER n = 0;
  SQLLEN indicator = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, &indicator), SQL_SUCCESS);
  EXPECT_EQ(n, 7);
}

TEST_P(StandinTest, AVersionTextTooShortToEditIsAnsweredAsItStands) {
  const std::string text = "DRIVER={Kestrane SQL Server stand-in};SRVR=SHORTVER;UID=sa;PWD=secret";
  SQLCHAR out[256];
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, out, sizeof(out), &length,
                             SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS);
  char version[64] = {0};
  SQLSMALLINT size = 0;
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_DBMS_VER, version, sizeof(version), &size), SQL_SUCCESS);
  EXPECT_STREQ(version, "SQL Server/4");
}

TEST_P(StandinTest, TablePrivilegeFlagsAnswerTheLastOneGranted) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLTablePrivileges(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"t", SQL_NTS), SQL_SUCCESS);
  std::vector<std::string> rows;
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    char grantee[32] = {0}, privilege[32] = {0};
    SQLLEN length = 0, privilegeLength = 0;
    ASSERT_EQ(SQLGetData(stmt, 5, SQL_C_CHAR, grantee, sizeof(grantee), &length), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt, 6, SQL_C_CHAR, privilege, sizeof(privilege), &privilegeLength), SQL_SUCCESS);
    rows.push_back(std::string(grantee) + "=" + (privilegeLength == SQL_NULL_DATA ? "NULL" : privilege));
  }
  std::sort(rows.begin(), rows.end());  // the framework orders by privilege
  EXPECT_EQ(rows, (std::vector<std::string>{"ann=INSERT", "bob=NULL"}));
}

INSTANTIATE_TEST_SUITE_P(Standin, StandinTest, ::testing::Values("standin"));

}  // namespace
