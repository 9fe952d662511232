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
  // The private configuration directory; tests write user.ini and freetds.conf there directly.
  const std::string& dir() const { return fixture_.dir(); }
  // Each call returns the log as it stands at that moment, so a test can compare counts taken
  // before and after a step.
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
     {"sql": "delete gone", "results": [{"count": 3}]},
     {"sql": "select vanish", "drop": {"step": "execute"},
      "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1]]}]},
     {"sql": "select numbers", "results": [{"columns": [
        {"name": "ti", "type": "tinyint", "nullable": false}, {"name": "si", "type": "smallint", "nullable": false},
        {"name": "i", "type": "int", "nullable": false}, {"name": "bi", "type": "bigint", "nullable": false},
        {"name": "r", "type": "real", "nullable": false}, {"name": "f", "type": "float", "nullable": false},
        {"name": "bt", "type": "bit", "nullable": false}, {"name": "m", "type": "money", "nullable": false},
        {"name": "sm", "type": "smallmoney", "nullable": false},
        {"name": "dt", "type": "datetime", "nullable": false},
        {"name": "sdt", "type": "smalldatetime", "nullable": false},
        {"name": "ni", "type": "int"}, {"name": "nsi", "type": "smallint"}, {"name": "nf", "type": "float"},
        {"name": "nr", "type": "real"}, {"name": "nm", "type": "money"}],
       "rows": [[1, 2, 3, -8589934593, 4.5, 5.25, 1, "12.3456", "-1.5", "2024-02-29 13:05:00.003",
                 "2024-02-29 23:59:00", 6, 7, 1.5, 2.25, "1.5"]]}]},
     {"sql": "select slow", "vendor": {"delay": "3"},
      "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1]]}]},
     {"sql": "exec sp_table_privileges @table_name='old'", "match": "prefix", "results": [{"columns": [
        {"name": "table_qualifier", "type": "varchar"}, {"name": "table_owner", "type": "varchar"},
        {"name": "table_name", "type": "varchar"}, {"name": "grantor", "type": "varchar"},
        {"name": "grantee", "type": "varchar"}, {"name": "select_priv", "type": "int"},
        {"name": "insert_priv", "type": "int"}, {"name": "update_priv", "type": "int"},
        {"name": "delete_priv", "type": "int"}],
        "rows": [["db", "dbo", "old", "dbo", "ann", 1, 1, 0, 0], ["db", "dbo", "old", "dbo", "bob", 0, 0, 0, 0]]}]}]},
  {"name": "SS", "users": [{"name": "sa", "password": "secret"}],
   "rules": [
     {"sql": "select slow", "polls": 3, "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[7]]}]},
     {"sql": "select sick", "vendor": {"libraryError": 20010, "severity": 9},
      "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1]]}]},
     {"sql": "select ailing", "vendor": {"libraryError": 20010, "severity": 7},
      "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1]]}]},
     {"sql": "select lost", "drop": {"step": "fetch", "row": 2},
      "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1], [2], [3]]}]},
     {"sql": "select one", "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1]]}]},
     {"sql": "delete gone", "results": [{"count": 3}]},
     {"sql": "select vanish", "drop": {"step": "execute"},
      "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1]]}]},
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
  // A member, so the servers and files live as long as the process-wide instance.
  kvtds::TdsServers fixture_;
};

// Parameterised by build: each test reads the parameter through standin() and works through
// connect(), statement(), lastState() and the handles env_, dbc_ and stmt_ of the base fixture.
class SqlServerTest : public kvtds::TdsDriverTest {
 protected:
  // Makes the process-wide servers before the base fixture's own setup runs, so the configuration
  // exists when it does.
  void SetUp() override {
    Servers::get();
    TdsDriverTest::SetUp();
  }
  std::string serverConnectionString() const override {
    return standin() ? "DRIVER={Kestrane SQL Server stand-in};SRVR=SS;UID=sa;PWD=secret" : "DRIVER={Kestrane SQL Server};SRVR=kvtest;UID=sa;PWD=secret";
  }
  // The log of whichever server this instance talks to, used to count what a step sent.
  std::string log() const { return standin() ? Servers::get().standinLog() : Servers::get().tdsLog(); }
};

TEST_P(SqlServerTest, ALostServerGives08S01AndDisconnectFreesEverything) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  // "select lost" drops the connection when the second row is fetched, so the first SQLFetch
  // succeeds and the second fails.
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select lost", SQL_NTS), SQL_SUCCESS);
  SQLRETURN rc = SQL_SUCCESS;
  int rows = 0;
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) ++rows;
  EXPECT_EQ(rc, SQL_ERROR);
  // Exactly one row arrives before the drop, and the error's state is 08S01.
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(lastState(), "08S01");
  // The statement's later calls fail the same way, or take a new DBPROCESS.
  SQLFreeStmt(stmt, SQL_CLOSE);
  // Disconnect must still succeed although the statement's DBPROCESS was lost.
  EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  stmt_ = nullptr;  // freed with the connection
}

// Describing a prepared SELECT before SQLExecute may run it to learn its columns. The test
// requires SQLExecute to reuse that run: the log shows "sql=select one" once, and the fetched
// value is still 1.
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
  // Restarts the search one character past each hit, so every occurrence in the log is counted.
  for (size_t at = log.find("sql=select one"); at != std::string::npos; at = log.find("sql=select one", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << log;
}

TEST_P(SqlServerTest, ALostServerIs08S01FirstAndEndsTheTransaction) {
  // Lost before any answer.
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  // "select vanish" drops the connection at execute, before any result, so SQLExecDirect itself
  // fails with 08S01.
  EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select vanish", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(lastState(), "08S01");
  EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  stmt_ = nullptr;
  // In manual-commit mode: the commit cannot reach the server, says so,
  // and the transaction is over, so that the connection still lets go.
  for (const SQLUSMALLINT end : {SQL_COMMIT, SQL_ROLLBACK}) {
    SCOPED_TRACE(end == SQL_COMMIT ? "commit" : "rollback");
    ASSERT_EQ(connect(), SQL_SUCCESS);
    // Manual-commit mode, so the lost connection happens inside an open transaction.
    ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << lastState();
    stmt = statement();
    // The first row is read; the drop at the second row then happens while the transaction is
    // open.
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select lost", SQL_NTS), SQL_SUCCESS) << lastState();
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
    }
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(lastState(), "08S01");
    // Nothing more runs in the transaction, on this statement or another
    // (the one that lost its DBPROCESS would take a new one), until it ends.
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLHSTMT other = nullptr;
    ASSERT_EQ(SQLAllocStmt(dbc_, &other), SQL_SUCCESS);
    // Both the statement that lost its DBPROCESS and a freshly allocated one must refuse work,
    // with 08S01 as their first diagnostic, while the transaction has not ended.
    for (SQLHSTMT on : {stmt, other}) {
      EXPECT_EQ(SQLExecDirect(on, (SQLCHAR*)"delete gone", SQL_NTS), SQL_ERROR);
      const std::vector<Diag> d = diags(env_, dbc_, on);
      ASSERT_FALSE(d.empty());
      EXPECT_EQ(d.front().state, "08S01");
    }
    // COMMIT cannot reach the server and fails with 08S01. ROLLBACK succeeds, since the server
    // already rolled back what it lost.
    rc = SQLTransact(env_, dbc_, end);
    if (end == SQL_COMMIT) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(connectionState(), "08S01");
    } else {
      // What the server lost it rolled back itself.
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << connectionState();
    }
    // The transaction is over: the next one runs.
    EXPECT_EQ(SQLExecDirect(other, (SQLCHAR*)"delete gone", SQL_NTS), SQL_SUCCESS) << lastState();
    // Ends the new transaction so that SQLDisconnect is not refused for an open one.
    EXPECT_EQ(SQLTransact(env_, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
    SQLFreeStmt(other, SQL_DROP);
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS) << connectionState();
    // stmt came from statement(); the disconnect freed it with the connection.
    stmt_ = nullptr;
  }
}

TEST_P(SqlServerTest, AStatementWithoutRowsIsNotRunToBeDescribed) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  // Runs of "delete gone" logged so far; the checks below compare against this number.
  const size_t before = count(log(), "sql=delete gone");
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"delete gone", SQL_NTS), SQL_SUCCESS) << lastState();
  SQLSMALLINT columns = -1;
  // "delete gone" answers only a row count, so it must be described as having 0 columns without
  // reaching the server.
  ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS) << lastState();
  EXPECT_EQ(columns, 0);
  EXPECT_EQ(count(log(), "sql=delete gone"), before) << "described without running";
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << lastState();
  SQLLEN rows = 0;
  ASSERT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
  // 3 is the count the script's rule gives for "delete gone".
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(count(log(), "sql=delete gone"), before + 1);
}

TEST_P(SqlServerTest, DisconnectWithStatementsStillOpenFreesEverything) {
  // Statements in every state, some holding a DBPROCESS inside a
  // transaction, when the connection goes (AddressSanitizer sees a use
  // after free).
  for (const bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual commit" : "autocommit");
    ASSERT_EQ(connect(), SQL_SUCCESS);
    if (manual) {
      ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    }
    // Three statements in different states: one with an open result, one prepared, one only
    // allocated.
    SQLHSTMT reading = nullptr, prepared = nullptr, idle = nullptr;
    ASSERT_EQ(SQLAllocStmt(dbc_, &reading), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(dbc_, &prepared), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(dbc_, &idle), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(reading, (SQLCHAR*)"select lost", SQL_NTS), SQL_SUCCESS);
    // One row read; the drop at the second row is never reached, so the result stays open.
    ASSERT_EQ(SQLFetch(reading), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(prepared, (SQLCHAR*)"select one", SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT columns = 0;
    // In autocommit the prepared statement is also described, which may leave it holding a result.
    // In manual commit the transaction is rolled back instead.
    if (!manual) {
      ASSERT_EQ(SQLNumResultCols(prepared, &columns), SQL_SUCCESS) << lastState();
    } else {
      ASSERT_EQ(SQLTransact(env_, dbc_, SQL_ROLLBACK), SQL_SUCCESS) << connectionState();
    }
    // The disconnect frees all three statements with the connection. The next round connects anew
    // on the same dbc_.
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS) << connectionState();
  }
}

INSTANTIATE_TEST_SUITE_P(BothServers, SqlServerTest, ::testing::Values("freetds", "standin"));

using FreeTdsTest = SqlServerTest;

TEST_P(FreeTdsTest, TheCurrentQualifierIsAPlainIdentifierAndFollowsUse) {
  // The DB keyword selects pubs at connect, and the qualifier reports it.
  ASSERT_EQ(connect(";DB=pubs"), SQL_SUCCESS);
  char name[64] = {0};
  ASSERT_EQ(SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, name), SQL_SUCCESS);
  EXPECT_STREQ(name, "pubs");
  // A name containing a semicolon is rejected rather than placed in a USE; the log check below
  // shows "drop table x" never reached the server.
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, (SQLULEN) "sales; drop table x"), SQL_ERROR);
  // An accepted name reaches the server as "use [sales]", which the log shows once a statement has
  // run.
  ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, (SQLULEN) "sales"), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select one", SQL_NTS), SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_NE(Servers::get().tdsLog().find("use [sales]"), std::string::npos);
  // A USE the application runs itself changes the qualifier the driver reports.
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"use master", SQL_NTS), SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, name), SQL_SUCCESS);
  EXPECT_STREQ(name, "master");
  EXPECT_EQ(Servers::get().tdsLog().find("drop table x"), std::string::npos);
  // As an attribute: cut to the buffer with its whole length; set by its
  // length, without a terminator.
  char cut[8];
  std::memset(cut, '#', sizeof(cut));
  SQLINTEGER length = 0;
  // A 3-byte buffer holds "ma" and a terminator. The fourth byte keeps its '#', and length reports
  // all 6 characters of "master", so the call warns of truncation.
  EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, cut, 3, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::string(cut, 4), std::string("ma\0#", 4));
  EXPECT_EQ(length, 6);
  // Length 4 takes only "pubs", so the rest of the text is never used as a name.
  ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "pubs; drop table y", 4), SQL_SUCCESS);
  ASSERT_EQ(SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, name), SQL_SUCCESS);
  EXPECT_STREQ(name, "pubs");
}

TEST_P(FreeTdsTest, AnEarlierStatementsMaximumRowsCutsNoCatalogCall) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  // Runs a statement and closes it, ignoring the result, so the drops pass whether or not the
  // tables exist.
  auto run = [&](const char* text) {
    SQLExecDirect(stmt, (SQLCHAR*)text, SQL_NTS);
    SQLFreeStmt(stmt, SQL_CLOSE);
  };
  // Left by an earlier run in this process, then made anew.
  for (const char* text : {"drop table mr_wide", "drop table mr_two", "drop table mr_three"}) run(text);
  for (const char* text : {"create table mr_wide (a int, b int, c int, d int, e int)", "create table mr_two (a int)",
                           "create table mr_three (a int)", "insert into mr_wide (a) values (1)",
                           "insert into mr_wide (a) values (2)", "insert into mr_wide (a) values (3)"})
    run(text);
  // Counts the rows a statement yields, then closes its cursor for the next call.
  auto rows = [&](SQLHSTMT on) {
    int n = 0;
    while (SQLFetch(on) == SQL_SUCCESS) ++n;
    SQLFreeStmt(on, SQL_CLOSE);
    return n;
  };
  // SQL_MAX_ROWS 2 cuts the statement's own SELECT; the statement goes, and
  // its DBPROCESS back to the cache, the server's row count still 2.
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_MAX_ROWS, 2), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select a from mr_wide", SQL_NTS), SQL_SUCCESS) << lastState();
  EXPECT_EQ(rows(stmt), 2);
  SQLFreeStmt(stmt, SQL_DROP);
  stmt_ = nullptr;
  // The catalog calls run on a new statement, which may take the cached DBPROCESS. SQLColumns must
  // still list all 5 columns of mr_wide, and SQLTables all 3 mr tables, neither cut to 2.
  SQLHSTMT catalog = statement();
  ASSERT_EQ(SQLColumns(catalog, nullptr, 0, nullptr, 0, (SQLCHAR*)"mr_wide", SQL_NTS, nullptr, 0), SQL_SUCCESS)
      << lastState();
  EXPECT_EQ(rows(catalog), 5);
  ASSERT_EQ(SQLTables(catalog, nullptr, 0, nullptr, 0, (SQLCHAR*)"mr%", SQL_NTS, nullptr, 0), SQL_SUCCESS)
      << lastState();
  EXPECT_EQ(rows(catalog), 3);
  // A statement of its own still gets every row.
  ASSERT_EQ(SQLExecDirect(catalog, (SQLCHAR*)"select a from mr_wide", SQL_NTS), SQL_SUCCESS) << lastState();
  // All three inserted rows come back once no row limit applies.
  EXPECT_EQ(rows(catalog), 3);
}

TEST_P(FreeTdsTest, ACommitOrRollbackTheServerAnswersWithAMessageWarnsReadably) {
  // The application ended the transaction with its own statement: the
  // driver's COMMIT or ROLLBACK finds none, which the server says (3902,
  // 3903). Nothing is left to end: success with a warning that both
  // unixODBC's SQLEndTran (which asks for the cursor behaviours before it
  // reads the driver's diagnostics) and SQLTransact hand out.
  const struct {
    // Whether the transaction ends through SQLEndTran or through SQLTransact.
    bool endTran;
    SQLUSMALLINT type;
    // The application's own statement, which ends the transaction before the driver's call.
    const char* own;
    // The expected server message: 3903 when ROLLBACK follows the application's COMMIT, 3902 when
    // COMMIT follows its ROLLBACK.
    SQLINTEGER native;
  } cases[] = {{true, SQL_ROLLBACK, "commit", 3903},
               {false, SQL_ROLLBACK, "commit", 3903},
               {true, SQL_COMMIT, "rollback", 3902},
               {false, SQL_COMMIT, "rollback", 3902}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.endTran ? "SQLEndTran " : "SQLTransact ") + c.own);
    ASSERT_EQ(connect(), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << lastState();
    SQLHSTMT stmt = statement();
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)c.own, SQL_NTS), SQL_SUCCESS) << lastState();
    SQLFreeStmt(stmt, SQL_CLOSE);
    const SQLRETURN rc = c.endTran ? SQLEndTran(SQL_HANDLE_DBC, dbc_, c.type) : SQLTransact(env_, dbc_, c.type);
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    std::vector<Diag> d;
    // SQLEndTran's diagnostics are read on the connection handle, record by record, until
    // SQLGetDiagRec stops succeeding.
    if (c.endTran) {
      SQLCHAR state[6] = {0}, text[512] = {0};
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      for (SQLSMALLINT i = 1; SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, i, state, &native, text,
                                                           sizeof(text), &length));
           ++i)
        d.push_back({reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(text)});
    } else {
      // diags() reads the connection's records for SQLTransact, with no statement handle.
      d = diags(env_, dbc_, nullptr);
    }
    // Exactly one record: the server's message as a warning with state 01000. That differs from
    // the 25000 the same numbers get when raised as errors.
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d.front().state, "01000");
    EXPECT_EQ(d.front().native, c.native);
    EXPECT_NE(d.front().text.find("has no corresponding BEGIN TRANSACTION"), std::string::npos) << d.front().text;
    // The statement is dropped before each disconnect, so every round starts with a fresh
    // connection and statement.
    SQLFreeStmt(stmt, SQL_DROP);
    stmt_ = nullptr;
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS) << connectionState();
  }
}

TEST_P(FreeTdsTest, AnImageAsHexTextLeavesRoomForTheTerminator) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select image", SQL_NTS), SQL_SUCCESS);
  // This execution and fetch are redone inside the loop, which first closes the cursor.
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
    // Filled with 'x' so that any write at or past the given size shows up.
    std::memset(buffer, 'x', sizeof(buffer));
    SQLLEN length = 0;
    // Every size is too small for 10 characters and a terminator, so each call warns of truncation
    // and reports the full length of 10.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, c.size, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[c.size], 'x') << "nothing written past the buffer";
    EXPECT_EQ(length, 10);
  }
}

TEST_P(FreeTdsTest, BrowseConnectAsksForTheServerThenOffersTheDatabases) {
  // The DSN lists its servers in a Servers key; the driver offers them as the choices for SRVR.
  std::ofstream(Servers::get().dir() + "/user.ini")
      << "[browse]\nDriver=Kestrane SQL Server\nServers=kvtest, other\n";
  SQLCHAR out[1024] = {0};
  SQLSMALLINT length = 0;
  // The first step names only the DSN. The answer lists the keywords still needed, with optional
  // ones marked by '*' and choices given in braces.
  ASSERT_EQ(SQLBrowseConnect(dbc_, (SQLCHAR*)"DSN=browse", SQL_NTS, out, sizeof(out), &length), SQL_NEED_DATA);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)),
            "SRVR:Server={kvtest, other};UID:Login ID=?;*PWD:Password=?;*APP:AppName=?;*WKID:WorkStation ID=?;"
            "*LANG:Language=?;*CAN:Cancel Behavior={0,1};*NAPI:NetAPI={0,1};");
  // With server and logon, the driver connects and asks the server's sp_databases. DB is then
  // offered as the one optional keyword left.
  ASSERT_EQ(SQLBrowseConnect(dbc_, (SQLCHAR*)"SRVR=kvtest;UID=sa;PWD=secret", SQL_NTS, out, sizeof(out), &length),
            SQL_NEED_DATA);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "*DB:Database={master,pubs,sales};");
  EXPECT_NE(Servers::get().tdsLog().find("sql=exec sp_databases"), std::string::npos);
  // A database the server refuses fails the step with the server's message
  // alone (no warning that a value is missing); a browse begun again then
  // completes in one step.
  EXPECT_EQ(SQLBrowseConnect(dbc_, (SQLCHAR*)"DB=nosuch", SQL_NTS, out, sizeof(out), &length), SQL_ERROR);
  const std::vector<Diag> refused = diags(env_, dbc_, nullptr);
  ASSERT_FALSE(refused.empty());
  for (const Diag& d : refused) EXPECT_EQ(d.state + " " + std::to_string(d.native), "08004 911") << d.text;
  // After the failure the browse starts again, so the string must carry everything from DSN on; it
  // completes in one call.
  ASSERT_EQ(SQLBrowseConnect(dbc_, (SQLCHAR*)"DSN=browse;SRVR=kvtest;UID=sa;PWD=secret;DB=pubs", SQL_NTS, out,
                             sizeof(out), &length),
            SQL_SUCCESS)
      << lastState();
  const std::string done = reinterpret_cast<char*>(out);
  // The completed string carries CAN=0 and NAPI=1, values the first step offered as choices.
  EXPECT_NE(done.find("SRVR=kvtest;DB=pubs;CAN=0;NAPI=1;"), std::string::npos) << done;
}

TEST_P(FreeTdsTest, TheLogonDialogRefusesABlankLoginAndWritesWhatWasTyped) {
  // A server list with uneven spacing and an empty item between commas.
  std::ofstream(Servers::get().dir() + "/user.ini")
      << "[logon]\nDriver=Kestrane SQL Server\nServers=alpha, beta,,gamma\n";
  const std::string script = Servers::get().dir() + "/logon.txt";
  // A login of spaces is refused and the dialog stays open, as the expect line confirms. The real
  // values are then typed and control 303 clicked, and the options dialog takes the database and
  // workstation.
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
  // The dialog runner reads the script named here; the variable is removed after the call so later
  // tests run without it.
  setenv("KV_DIALOG_SCRIPT", script.c_str(), 1);
  SQLCHAR out[512] = {0};
  SQLSMALLINT length = 0;
  // Prompting needs a window handle; any non-null value asks for the dialogs.
  const SQLRETURN rc = SQLDriverConnect(dbc_, reinterpret_cast<SQLHWND>(0x1), (SQLCHAR*)"DSN=logon", SQL_NTS, out,
                                        sizeof(out), &length, SQL_DRIVER_PROMPT);
  unsetenv("KV_DIALOG_SCRIPT");
  ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << lastState();
  EXPECT_NE(std::string(reinterpret_cast<char*>(out)).find("SRVR=kvtest"), std::string::npos) << out;
  std::string ini = readFile(Servers::get().dir() + "/user.ini");
  // odbcinst writes "key = value", so spaces are removed before searching.
  ini.erase(std::remove(ini.begin(), ini.end(), ' '), ini.end());
  EXPECT_NE(ini.find("LogonID=sa"), std::string::npos) << ini;
  EXPECT_NE(ini.find("ServerName=kvtest"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Database=pubs"), std::string::npos) << ini;
  EXPECT_NE(ini.find("WorkstationID=box"), std::string::npos) << ini;
  // The typed password must not appear anywhere in the file.
  EXPECT_EQ(ini.find("secret"), std::string::npos) << "the password is not written";
}

TEST_P(FreeTdsTest, SetupWritesTheSixteenKeysThroughTheDialog) {
  const std::string script = Servers::get().dir() + "/setup.txt";
  // OK and control 312 start disabled. OK is enabled only once a name is typed into 401.
  std::ofstream(script) << "dialog ODBC SQL Server Driver Setup\n"
                           "expect-enabled 1 0\n"
                           "expect-enabled 312 0\n"
                           "text 401 made\n"
                           "expect-enabled 1 1\n"
                           "text 300 kvtest\n"
                           "check 315\n"
                           // FreeTDS's DB-Library has no commit service, so
                           // every connect would refuse TwoPhaseCommit=1: the
                           // dialog stays open until the box is cleared.
                           "ok\n"
                           "expect-check 315 1\n"
                           "uncheck 315\n"
                           "ok\n";
  setenv("KV_DIALOG_SCRIPT", script.c_str(), 1);
  // The literal "\0" ends in two nulls, an empty attribute list, so every value comes from the
  // dialog.
  const BOOL done = SQLConfigDataSource(reinterpret_cast<HWND>(0x1), ODBC_ADD_DSN, "Kestrane SQL Server", "\0");
  unsetenv("KV_DIALOG_SCRIPT");
  EXPECT_TRUE(done);
  // odbcinst writes "key = value"; the data source goes to the user's file.
  std::string ini = readFile(Servers::get().dir() + "/user.ini");
  ini.erase(std::remove(ini.begin(), ini.end(), ' '), ini.end());
  EXPECT_NE(ini.find("[made]"), std::string::npos) << ini;
  // Besides the typed server, these keys come from the dialog's defaults. TwoPhaseCommit is 0
  // because the box was cleared before the final OK.
  for (const char* key : {"ServerName=kvtest", "TwoPhaseCommit=0", "Gateway=0", "Cancel=1",
                          "YieldProc=1", "CursorCacheSize=1", "Netapi=0"})
    EXPECT_NE(ini.find(key), std::string::npos) << key << "\n" << ini;
}

TEST_P(FreeTdsTest, AQueryTimeOutIsS1T00AndTheNextStatementTakesANewDbprocess) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  // One second, shorter than the KVTEST rule's delay for "select slow", so execution fails with a
  // time-out.
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_QUERY_TIMEOUT, 1), SQL_SUCCESS);
  EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select slow", SQL_NTS), SQL_ERROR);
  const std::string state = lastState();
  // Either the ODBC 2 or the ODBC 3 spelling of the time-out state passes.
  EXPECT_TRUE(state == "S1T00" || state == "HYT00") << state;
  SQLFreeStmt(stmt, SQL_CLOSE);
  // FreeTDS leaves a DBPROCESS that timed out dead: the driver opens another.
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_QUERY_TIMEOUT, 0), SQL_SUCCESS);
  // A query time-out of 0 means no limit; success here needs a DBPROCESS that still works.
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select one", SQL_NTS), SQL_SUCCESS) << lastState();
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
}

TEST_P(FreeTdsTest, FixedSizeNumbersHaveOdbcsColumnSizes) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select numbers", SQL_NTS), SQL_SUCCESS) << lastState();
  // Expected per column, in the select's order: type name, ODBC type, column size, scale and text
  // value. For example, money and smallmoney are SQL_DECIMAL with scale 4, so "-1.5" reads back as
  // "-1.5000".
  const struct {
    const char* name;
    SQLSMALLINT type;
    SQLULEN size;
    SQLSMALLINT scale;
    const char* value;
  } columns[] = {
      {"tinyint", SQL_TINYINT, 3, 0, "1"},
      {"smallint", SQL_SMALLINT, 5, 0, "2"},
      {"int", SQL_INTEGER, 10, 0, "3"},
      {"bigint", SQL_BIGINT, 19, 0, "-8589934593"},
      {"real", SQL_REAL, 7, 0, "4.5"},
      {"float", SQL_FLOAT, 15, 0, "5.25"},
      {"bit", SQL_BIT, 1, 0, "1"},
      {"money", SQL_DECIMAL, 19, 4, "12.3456"},
      {"smallmoney", SQL_DECIMAL, 10, 4, "-1.5000"},
      {"datetime", SQL_TIMESTAMP, 23, 3, "2024-02-29 13:05:00.003"},
      {"smalldatetime", SQL_TIMESTAMP, 16, 0, "2024-02-29 23:59:00"},
      // Nullable: the server sends them by their width.
      {"int", SQL_INTEGER, 10, 0, "6"},
      {"smallint", SQL_SMALLINT, 5, 0, "7"},
      {"float", SQL_FLOAT, 15, 0, "1.5"},
      {"real", SQL_REAL, 7, 0, "2.25"},
      {"money", SQL_DECIMAL, 19, 4, "1.5000"},
  };
  SQLSMALLINT n = 0;
  ASSERT_EQ(SQLNumResultCols(stmt, &n), SQL_SUCCESS);
  // One expected entry for each of the rule's sixteen columns.
  ASSERT_EQ(n, SQLSMALLINT(sizeof(columns) / sizeof(columns[0])));
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << lastState();
  for (SQLUSMALLINT i = 1; i <= n; ++i) {
    const auto& c = columns[i - 1];
    SCOPED_TRACE(std::to_string(i) + " " + c.name);
    SQLCHAR name[64];
    SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, i, name, sizeof(name), &nameLength, &type, &size, &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(scale, c.scale);
    SQLLEN length = 0;
    // SQL_COLUMN_PRECISION must equal the size SQLDescribeCol gave.
    ASSERT_EQ(SQLColAttributes(stmt, i, SQL_COLUMN_PRECISION, nullptr, 0, nullptr, &length), SQL_SUCCESS);
    EXPECT_EQ(SQLULEN(length), c.size);
    char typeName[64] = {0};
    SQLSMALLINT typeNameLength = 0;
    ASSERT_EQ(SQLColAttributes(stmt, i, SQL_COLUMN_TYPE_NAME, typeName, sizeof(typeName), &typeNameLength, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(typeName, c.name);
    char value[64] = {0};
    // Every value is read as text from the one fetched row.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, i, SQL_C_CHAR, value, sizeof(value), &length))) << lastState();
    EXPECT_STREQ(value, c.value);
  }
}

TEST_P(FreeTdsTest, TablePrivilegesOfBothLayouts) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  // Joins columns 2 to 7 of each row with commas, writing NULL for a null value, and sorts the
  // rows so the comparison ignores their order.
  auto rows = [&](const char* table) {
    std::vector<std::string> out;
    EXPECT_EQ(SQLTablePrivileges(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)table, SQL_NTS), SQL_SUCCESS) << lastState();
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      std::string row;
      for (SQLUSMALLINT column = 2; column <= 7; ++column) {
        char value[64] = {0};
        SQLLEN length = 0;
        EXPECT_EQ(SQLGetData(stmt, column, SQL_C_CHAR, value, sizeof(value), &length), SQL_SUCCESS);
        row += (column > 2 ? "," : "") + (length == SQL_NULL_DATA ? std::string("NULL") : std::string(value));
      }
      out.push_back(row);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    std::sort(out.begin(), out.end());
    return out;
  };
  // The server's procedure with a PRIVILEGE column: its rows as they are.
  SQLExecDirect(stmt, (SQLCHAR*)"drop table tp", SQL_NTS);  // left by an earlier run in this process
  SQLFreeStmt(stmt, SQL_CLOSE);
  // Created here so the server's own procedure answers for tp: five rows, one per privilege, all
  // grantable.
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"create table tp (a int)", SQL_NTS), SQL_SUCCESS) << lastState();
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(rows("tp"), (std::vector<std::string>{"dbo,tp,dbo,dbo,DELETE,YES", "dbo,tp,dbo,dbo,INSERT,YES",
                                                  "dbo,tp,dbo,dbo,REFERENCES,YES", "dbo,tp,dbo,dbo,SELECT,YES",
                                                  "dbo,tp,dbo,dbo,UPDATE,YES"}));
  // An older server's flags for SELECT, INSERT, UPDATE and DELETE: the last
  // one granted, and nothing of grantability.
  EXPECT_EQ(rows("old"), (std::vector<std::string>{"dbo,old,dbo,ann,INSERT,NULL", "dbo,old,dbo,bob,NULL,NULL"}));
}

TEST_P(FreeTdsTest, ServerMessagesHaveTheirStates) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  // Each message as the server sends an error (severity 16, the statement
  // failed): its ODBC 2 state, or 01000 for the one that only warns,
  // beside the general error of the failed statement.
  const struct {
    int number;
    const char* state;
  } cases[] = {
      {102, "37000"},  {103, "37000"},  {110, "21S01"},  {159, "S0012"},  {168, "22003"},  {207, "S0022"},
      {208, "S0002"},  {213, "21S01"},  {232, "22003"},  {233, "23000"},  {245, "22005"},  {257, "22005"},
      {515, "23000"},  {911, "08004"},
      {1200, "01000"}, {1906, "S0002"}, {1911, "S0022"}, {1913, "S0011"}, {2601, "23000"}, {2627, "23000"},
      {2705, "S0021"}, {2714, "S0001"}, {2812, "37000"}, {3607, "22012"}, {3701, "S0002"}, {3902, "25000"},
      {3903, "25000"}, {4002, "08004"}, {4501, "21S02"}, {4502, "21S02"}, {4604, "37000"}, {4901, "37000"},
      {4902, "S0002"}, {18456, "28000"}, {18486, "28000"}, {18487, "28000"}, {18488, "28000"}, {9999, "S1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // Builds "raiserror N 'failed N'", which the server answers with message N.
    const std::string text = "raiserror " + std::to_string(c.number) + " 'failed " + std::to_string(c.number) + "'";
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)text.c_str(), SQL_NTS), SQL_ERROR);
    const std::vector<Diag> d = diags(env_, dbc_, stmt);
    ASSERT_FALSE(d.empty());
    // The server's message is found by its native number, not by its position.
    const auto own = std::find_if(d.begin(), d.end(), [&](const Diag& x) { return x.native == c.number; });
    ASSERT_NE(own, d.end());
    EXPECT_EQ(own->state, c.state) << own->text;
    // For 1200, the one that only warns, the statement's general error S1000 leads. For every
    // other number, the message's own state comes first.
    if (std::string(c.state) == "01000") {
      EXPECT_EQ(d.front().state, "S1000") << "the failure first, the warning beside it";
    } else {
      EXPECT_EQ(own, d.begin()) << "the error's own state first";
    }
    // Closed so each case starts on a statement with no pending result.
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  // Information (severity 10) warns: the statement succeeds with it.
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"raiserror('only so you know', 10, 1)", SQL_NTS), SQL_SUCCESS_WITH_INFO);
  const std::vector<Diag> d = diags(env_, dbc_, stmt);
  // The information message is the only record, and it carries 01000.
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d.front().state, "01000");
}

TEST_P(FreeTdsTest, AServerThatCannotBeReachedIs08001) {
  // Nothing listens on port 1; kvunknown is in no configuration.
  std::ofstream(Servers::get().dir() + "/freetds.conf", std::ios::app)
      << "[kvnothere]\n\thost = 127.0.0.1\n\tport = 1\n\ttds version = 7.4\n";
  // kvnothere has an entry but nothing listening; kvunknown has no entry at all. Both must fail
  // with 08001 first.
  for (const char* server : {"kvnothere", "kvunknown"}) {
    SCOPED_TRACE(server);
    // Connects by driver name, with no DSN and no prompting.
    const std::string text = std::string("DRIVER={Kestrane SQL Server};SRVR=") + server + ";UID=sa;PWD=secret";
    SQLCHAR out[256];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, out, sizeof(out), &length,
                               SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    const std::vector<Diag> d = diags(env_, dbc_, nullptr);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.front().state, "08001") << d.front().text;
  }
}

// FreeTdsTest's tests run only with the FreeTDS build.
INSTANTIATE_TEST_SUITE_P(FreeTds, FreeTdsTest, ::testing::Values("freetds"));

using StandinTest = SqlServerTest;

TEST_P(StandinTest, AnAsynchronousExecutionAnswersStillExecutingUntilReady) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  // With async on, each SQLExecDirect call with the same text polls the one running execution
  // until it is done.
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON), SQL_SUCCESS);
  int stillExecuting = 0;
  SQLRETURN rc;
  // The SS rule asks for polls before answering, so at least one call returns SQL_STILL_EXECUTING.
  // The bound of 100 ends the loop if it never finishes.
  while ((rc = SQLExecDirect(stmt, (SQLCHAR*)"select slow", SQL_NTS)) == SQL_STILL_EXECUTING && stillExecuting < 100)
    ++stillExecuting;
  ASSERT_EQ(rc, SQL_SUCCESS) << lastState();
  EXPECT_GE(stillExecuting, 1);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLINTEGER n = 0;
  SQLLEN indicator = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, &indicator), SQL_SUCCESS);
  // 7 is the SS rule's row, which tells this answer apart from the other queries' 1.
  EXPECT_EQ(n, 7);
}

TEST_P(StandinTest, ACancelledAsynchronousExecutionEndsWithS1008) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON), SQL_SUCCESS);
  // Runs of "select slow" logged so far.
  const size_t before = count(log(), "sql=select slow");
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select slow", SQL_NTS), SQL_STILL_EXECUTING);
  // SQLCancel ends the running execution. The next call with the same text reports S1008 instead
  // of starting another run, so the log gains only one entry.
  ASSERT_EQ(SQLCancel(stmt), SQL_SUCCESS) << lastState();
  EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select slow", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(lastState(), "S1008");
  EXPECT_EQ(count(log(), "sql=select slow"), before + 1) << "the cancelled statement is not run again";
  // The statement runs afterwards, and a later cancel-free execution is not
  // taken for cancelled.
  for (int round = 0; round < 2; ++round) {
    SQLRETURN rc;
    int polls = 0;
    // Two rounds show that a cancel does not stay pending on the statement.
    while ((rc = SQLExecDirect(stmt, (SQLCHAR*)"select slow", SQL_NTS)) == SQL_STILL_EXECUTING && polls < 100)
      ++polls;
    ASSERT_EQ(rc, SQL_SUCCESS) << lastState();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLINTEGER n = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(n, 7);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

TEST_P(StandinTest, ALibraryErrorOfSeverityEightOrMoreReplacesTheDbprocess) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  // DB-Library's error of severity 8 or more (resource, communication,
  // fatal) leaves the DBPROCESS unfit, though it lives: the next statement
  // opens a new one. A lesser one keeps it.
  const struct {
    const char* sql;
    size_t opened;
  } cases[] = {{"select sick", 1}, {"select ailing", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Counts dbopen calls before the case, so the check compares opens across both statements.
    const size_t before = count(log(), "dbopen");
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)c.sql, SQL_NTS), SQL_ERROR);
    SQLFreeStmt(stmt, SQL_CLOSE);
    // The next statement must succeed either way, on the old DBPROCESS or a new one.
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select one", SQL_NTS), SQL_SUCCESS) << lastState();
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(count(log(), "dbopen"), before + c.opened);
  }
}

TEST_P(StandinTest, AStatementPastTheSentLimitIsRefusedBeforeAnythingIsSent) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  // Sixteen values of 8 MiB and 16 bytes, each written as a hexadecimal
  // literal of 16 MiB and 34 characters: with the text around them 566
  // bytes more than the 256 MiB a statement may take.
  std::vector<unsigned char> bytes(8u * 1024u * 1024u + 16u, 0xAB);
  SQLLEN length = SQLLEN(bytes.size());
  std::string text = "select ?";
  for (int i = 1; i < 16; ++i) text += ",?";
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)text.c_str(), SQL_NTS), SQL_SUCCESS) << lastState();
  for (SQLUSMALLINT i = 1; i <= 16; ++i)
    ASSERT_EQ(SQLBindParameter(stmt, i, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, bytes.size(), 0,
                               bytes.data(), length, &length),
              SQL_SUCCESS);
  // Counts dbsqlsend calls before execution, so the check below shows nothing was sent.
  const size_t sent = count(log(), "dbsqlsend");
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  const std::vector<Diag> d = diags(env_, dbc_, stmt);
  ASSERT_FALSE(d.empty());
  // The refusal is 22001, and its text names both sizes.
  EXPECT_EQ(d.front().state, "22001");
  EXPECT_NE(d.front().text.find("268436022 bytes, more than the 268435456"), std::string::npos) << d.front().text;
  EXPECT_EQ(count(log(), "dbsqlsend"), sent) << "nothing of it went to the server";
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
  // SHORTVER reports "SQL Server/4", and the driver must hand it back unchanged.
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_DBMS_VER, version, sizeof(version), &size), SQL_SUCCESS);
  EXPECT_STREQ(version, "SQL Server/4");
}

TEST_P(StandinTest, TablePrivilegeFlagsAnswerTheLastOneGranted) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  // "t" matches the SS rule for sp_table_privileges by prefix. Its flags give ann select and
  // insert, and bob nothing.
  ASSERT_EQ(SQLTablePrivileges(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"t", SQL_NTS), SQL_SUCCESS);
  std::vector<std::string> rows;
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    char grantee[32] = {0}, privilege[32] = {0};
    SQLLEN length = 0, privilegeLength = 0;
    ASSERT_EQ(SQLGetData(stmt, 5, SQL_C_CHAR, grantee, sizeof(grantee), &length), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt, 6, SQL_C_CHAR, privilege, sizeof(privilege), &privilegeLength), SQL_SUCCESS);
    // Grantee from column 5 and privilege from column 6; NULL where the driver returns no
    // privilege for a grantee.
    rows.push_back(std::string(grantee) + "=" + (privilegeLength == SQL_NULL_DATA ? "NULL" : privilege));
  }
  std::sort(rows.begin(), rows.end());  // the framework orders by privilege
  EXPECT_EQ(rows, (std::vector<std::string>{"ann=INSERT", "bob=NULL"}));
}

INSTANTIATE_TEST_SUITE_P(Standin, StandinTest, ::testing::Values("standin"));

}  // namespace
