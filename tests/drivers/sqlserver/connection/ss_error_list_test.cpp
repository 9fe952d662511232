// The error lists around the SQL Server driver's calls: a call that made a
// private list current for a while (the logon's probe of the server, rows
// nobody reads) leaves the thread's current list as it found it, and the
// driver's internal operations run with no list current at all fail or go
// on without reading a list that is not there.
#include "tests/drivers/sqlserver/sqlserver_test_support.h"

namespace {

using SqlServerErrorListTest = sstest::SqlServerFixture;

TEST_F(SqlServerErrorListTest, NoListStaysCurrentAfterACallThatUsedAPrivateOne) {
  // The logon probes the server's case with its errors kept private.
  ASSERT_EQ(connect("SS"), SQL_SUCCESS);
  EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr) << "after the connect";
  // Rows nobody reads are let go with their messages kept private.
  SSStatement* statement = newStatement();
  ASSERT_NE(statement, nullptr);
  ASSERT_EQ(statement->SQLExecDirect(kvU(const_cast<char*>("select many")), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(statement->SQLFetch(), SQL_SUCCESS);
  ASSERT_EQ(statement->SQLFreeStmt(SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr) << "after closing a result with rows left";
  ASSERT_EQ(statement->SQLExecDirect(kvU(const_cast<char*>("select many")), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(statement->SQLFreeStmt(SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr) << "after freeing a statement with an open result";
}

// The logon's reading of sp_server_info with no list current (no ODBC call
// around it): a server that refuses the procedure, or fails in its rows,
// fails the logon, and nothing reads a list that is not there.
TEST_F(SqlServerErrorListTest, TheServerInformationFailsWithNoListCurrent) {
  for (const char* server : {"NOINFO", "CUTINFO"}) {
    SCOPED_TRACE(server);
    ASSERT_EQ(connection_->setLogonValues(kvU(server), kvU("sa"), kvU("secret")), kvSuccess);
    EXPECT_EQ(connection_->connectLogon(), kvFailure);
    EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr);
    EXPECT_EQ(connection_->setToAllocatedState(), kvSuccess);
  }
}

// A statement's first use of a DBPROCESS sends the connection's character
// conversion, whose refusal is dropped from the list: with no list current
// the statement still runs.
TEST_F(SqlServerErrorListTest, CharacterConversionOnANewDbprocessWithNoListCurrent) {
  ASSERT_EQ(connect("SS", ";CC=nosuchset"), SQL_SUCCESS);
  SSStatement* statement = newStatement();
  ASSERT_NE(statement, nullptr);
  ASSERT_EQ(statement->SQLPrepare(kvU(const_cast<char*>("select many")), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(statement->executePreparedStmt(), kvSuccess);
  EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr);
  EXPECT_EQ(statement->SQLFreeStmt(SQL_DROP), SQL_SUCCESS);
}

}  // namespace
