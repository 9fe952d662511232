// Sizes the server gives that the Sybase driver allocates by: a fixed-width
// CHAR or BINARY value is padded to the width the server describes, so a
// width no page of the server holds is refused with a message that names
// the column, before any value is read.
#include "tests/drivers/sybase/sybase_test_support.h"

#include <string>

namespace {

TEST(SybaseSizesTest, AFixedWidthColumnWiderThanAPageIsRefused) {
  BaseEnv* env = entryBuild<BaseEnv>(OdbcDriverNumber(8));
  // Through a cursor (OC=0) and as a plain result (OC=1).
  for (const char* cursor : {"0", "1"}) {
    SCOPED_TRACE(cursor);
    auto* connection = entryBuild<SybConnection>(env);
    ASSERT_NE(connection, nullptr);
    std::string text = std::string("SRVR=SYB;UID=sa;PWD=secret;OC=") + cursor;
    ASSERT_TRUE(SQL_SUCCEEDED(connection->SQLDriverConnect(nullptr, kvU(const_cast<char*>(text.c_str())),
                                                           SQLSMALLINT(SQL_NTS), nullptr, 0, nullptr,
                                                           SQL_DRIVER_NOPROMPT)));
    auto* statement = entryBuild<SybStatement>(static_cast<BaseConnection*>(connection));
    ASSERT_NE(statement, nullptr);
    const struct {
      const char* sql;
      const char* said;
    } refused[] = {{"select widechar", "a fixed-width column holds at most 16384."},
                   {"select widebinary", "column 'wb' as 2000000000 wide; a fixed-width column holds at most 16384."}};
    for (const auto& c : refused) {
      SCOPED_TRACE(c.sql);
      SQLRETURN rc = statement->SQLExecDirect(kvU(const_cast<char*>(c.sql)), SQL_NTS);
      if (rc == SQL_SUCCESS) rc = statement->SQLFetch();
      EXPECT_EQ(rc, SQL_ERROR);
      const KvError* error = statement->getErrorList().getErrorAtPos(0);
      ASSERT_NE(error, nullptr);
      const std::string said = kvC(error->getErrorText());
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
      ASSERT_EQ(statement->SQLFreeStmt(SQL_CLOSE), SQL_SUCCESS);
    }
    // The widest a page holds is read, padded to its width (in characters
    // of the client's character set).
    ASSERT_EQ(statement->SQLExecDirect(kvU(const_cast<char*>("select widest")), SQL_NTS), SQL_SUCCESS);
    SQLCHAR name[16];
    SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN width = 0;
    ASSERT_EQ(statement->SQLDescribeCol(1, name, sizeof(name), &nameLength, &type, &width, &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_TRUE(width == 16384 || width == 4096) << width;
    ASSERT_EQ(statement->SQLFetch(), SQL_SUCCESS);
    std::string value(17000, 'x');
    SQLLEN length = 0;
    ASSERT_EQ(statement->SQLGetData(1, SQL_C_CHAR, &value[0], SQLLEN(value.size()), &length), SQL_SUCCESS);
    EXPECT_EQ(length, SQLLEN(width));
    EXPECT_EQ(value.compare(0, 4, "ab  "), 0);
    ASSERT_EQ(statement->SQLGetData(2, SQL_C_BINARY, &value[0], SQLLEN(value.size()), &length), SQL_SUCCESS);
    EXPECT_EQ(length, 16384);
    ASSERT_EQ(statement->SQLFreeStmt(SQL_DROP), SQL_SUCCESS);
    EXPECT_EQ(connection->SQLDisconnect(), SQL_SUCCESS);
    delete connection;
  }
  delete env;
}

}  // namespace
