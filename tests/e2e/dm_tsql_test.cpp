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

#include <cstring>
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
    return R"json({"servers": [
  {"name": "KVTEST", "users": [{"name": "sa", "password": "secret"}],
   "settings": {"procedure.addone": "@in int, @out int output", "procedure.twoin": "@a int, @b varchar(10)"},
   "databases": [{"name": "master"}, {"name": "pubs"}], "defaultDatabase": "master",
   "rules": [
     {"sql": "select many", "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1], [2], [3]]}]},
     {"sql": "update kept set n = 1", "results": [{"count": 1}]},
     {"sql": "ROLLBACK TRANSACTION", "results": [
        {"message": {"number": 0, "severity": 0, "state": 1, "text": "rolled back by the rule"}}]}]}
]})json";
  }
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

INSTANTIATE_TEST_SUITE_P(SqlServer, SqlServerProcessTest, ::testing::Values("sqlserver"));

}  // namespace
