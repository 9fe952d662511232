// The error lists around the Sybase driver's calls: a call that made a
// private list current for a while (the logon's probes of the server, a
// cursor closed or a command cancelled with rows left) leaves the thread's
// current list as it found it.
#include "tests/drivers/sybase/sybase_test_support.h"

#include <string>

namespace {

TEST(SybaseErrorListTest, NoListStaysCurrentAfterACallThatUsedAPrivateOne) {
  ASSERT_EQ(KvErrorKeeper::getErrorList(), nullptr);
  BaseEnv* env = entryBuild<BaseEnv>(OdbcDriverNumber(8));
  // Rows left in a cursor (OC=0) and in a plain result (OC=1).
  for (const char* cursor : {"0", "1"}) {
    SCOPED_TRACE(cursor);
    auto* connection = entryBuild<SybConnection>(env);
    ASSERT_NE(connection, nullptr);
    std::string text = std::string("SRVR=SYB;UID=sa;PWD=secret;OC=") + cursor;
    ASSERT_TRUE(SQL_SUCCEEDED(connection->SQLDriverConnect(nullptr, kvU(const_cast<char*>(text.c_str())),
                                                           SQLSMALLINT(SQL_NTS), nullptr, 0, nullptr,
                                                           SQL_DRIVER_NOPROMPT)));
    // The logon probes the client's character set and the server's case
    // with their errors kept private.
    EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr) << "after the connect";
    auto* statement = entryBuild<SybStatement>(static_cast<BaseConnection*>(connection));
    ASSERT_NE(statement, nullptr);
    ASSERT_EQ(statement->SQLExecDirect(kvU(const_cast<char*>("select many")), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(statement->SQLFetch(), SQL_SUCCESS);
    ASSERT_EQ(statement->SQLFreeStmt(SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr) << "after closing a result with rows left";
    ASSERT_EQ(statement->SQLExecDirect(kvU(const_cast<char*>("select many")), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(statement->SQLFreeStmt(SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr) << "after freeing a statement with an open result";
    EXPECT_EQ(connection->SQLDisconnect(), SQL_SUCCESS);
    delete connection;
    EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr);
  }
  delete env;
}

}  // namespace
