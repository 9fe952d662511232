// The error lists around the SQL Server driver's calls: a call that made a
// private list current for a while (the logon's probe of the server, rows
// nobody reads) leaves the thread's current list as it found it, and the
// driver's internal operations run with no list current at all fail or go
// on without touching one.
#include "drivers/sqlserver/connection/ss_connection.h"
#include "drivers/sqlserver/statement/ss_statement.h"

#include "base/handles/base_env.h"
#include "entry/entry.h"
#include "tests/util/test_support.h"

#include <fstream>
#include <string>

namespace {

// The stand-in DB-Library reads its script once a process, from the file
// KV_STANDIN_SCRIPT names.
class StandinScript : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir_.make("kvsqlsrvunit"));
    std::ofstream(dir_.path("script.json")) << R"json({"servers": [
  {"name": "SS", "users": [{"name": "sa", "password": "secret"}],
   "rules": [{"sql": "select many", "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1], [2], [3]]}]}]},
  {"name": "NOINFO", "users": [{"name": "sa", "password": "secret"}],
   "rules": [{"sql": "exec sp_server_info",
              "fail": {"number": 2812, "severity": 16, "text": "Could not find stored procedure 'sp_server_info'."}}]},
  {"name": "CUTINFO", "users": [{"name": "sa", "password": "secret"}],
   "rules": [{"sql": "exec sp_server_info",
              "fail": {"step": "fetch", "row": 2, "number": 1205, "severity": 13, "text": "chosen as deadlock victim"},
              "results": [{"columns": [{"name": "attribute_id", "type": "int"}, {"name": "attribute_name", "type": "varchar(60)"},
                                       {"name": "attribute_value", "type": "varchar(255)"}],
                           "rows": [[1, "DBMS_NAME", "SQL Server"], [2, "DBMS_VER", "4.2"]]}]}]}
]})json";
    environment_.set("KV_STANDIN_SCRIPT", dir_.path("script.json"));
    environment_.set("KV_STANDIN_LOG", dir_.path("calls.log"));
  }
  void TearDown() override { environment_.restore(); }

 private:
  ScratchDirectory dir_;
  EnvironmentGuard environment_;
};
const ::testing::Environment* const standinScript = ::testing::AddGlobalTestEnvironment(new StandinScript);

// A connection of the driver, made and freed as the entry layer does; no
// error list is current around the test's calls.
class SqlServerErrorListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KvErrorKeeper::getErrorList(), nullptr);
    env_ = entryBuild<BaseEnv>(OdbcDriverNumber(7));
    connection_ = entryBuild<SSConnection>(static_cast<BaseEnv*>(env_));
    ASSERT_NE(connection_, nullptr);
  }
  void TearDown() override {
    if (connection_) {
      (void)connection_->SQLDisconnect();
      delete connection_;
    }
    delete env_;
    // Whatever a test did, the thread is left with no list current.
    EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr);
  }
  SQLRETURN connect(const std::string& server) {
    std::string text = "SRVR=" + server + ";UID=sa;PWD=secret";
    return connection_->SQLDriverConnect(nullptr, kvU(const_cast<char*>(text.c_str())), SQLSMALLINT(SQL_NTS), nullptr,
                                         0, nullptr, SQL_DRIVER_NOPROMPT);
  }

  BaseEnv* env_ = nullptr;
  SSConnection* connection_ = nullptr;
};

TEST_F(SqlServerErrorListTest, NoListStaysCurrentAfterACallThatUsedAPrivateOne) {
  // The logon probes the server's case with its errors kept private.
  ASSERT_EQ(connect("SS"), SQL_SUCCESS);
  EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr) << "after the connect";
  // Rows nobody reads are let go with their messages kept private.
  auto* statement = entryBuild<SSStatement>(static_cast<BaseConnection*>(connection_));
  ASSERT_NE(statement, nullptr);
  ASSERT_EQ(statement->SQLExecDirect(kvU(const_cast<char*>("select many")), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(statement->SQLFetch(), SQL_SUCCESS);
  ASSERT_EQ(statement->SQLFreeStmt(SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr) << "after closing a result with rows left";
  ASSERT_EQ(statement->SQLExecDirect(kvU(const_cast<char*>("select many")), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(statement->SQLFreeStmt(SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr) << "after freeing a statement with an open result";
}

}  // namespace
