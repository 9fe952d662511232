// Sizes the server gives that the SQL Server driver allocates by: a
// fixed-width CHAR or BINARY column is padded to the width the server
// describes, so a width no fixed type holds is refused with a message that
// names the column, where the driver once padded a value of two bytes to
// two gigabytes.
#include "tests/drivers/sqlserver/sqlserver_test_support.h"

#include <cstring>

namespace {

using SqlServerSizesTest = sstest::SqlServerFixture;

TEST_F(SqlServerSizesTest, AFixedWidthColumnWiderThanAnyFixedTypeIsRefused) {
  ASSERT_EQ(connect("SS"), SQL_SUCCESS);
  SSStatement* statement = newStatement();
  ASSERT_NE(statement, nullptr);
  const struct {
    const char* sql;
    const char* column;
    const char* width;
  } refused[] = {{"select widechar", "'c'", "8001"}, {"select widebinary", "'b'", "2000000000"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(statement->SQLExecDirect(kvU(const_cast<char*>(c.sql)), SQL_NTS), SQL_ERROR);
    const std::string text = firstError(statement->getErrorList());
    EXPECT_NE(text.find(c.column), std::string::npos) << text;
    EXPECT_NE(text.find(c.width), std::string::npos) << text;
    EXPECT_NE(text.find("8000"), std::string::npos) << text;
    ASSERT_EQ(statement->SQLFreeStmt(SQL_CLOSE), SQL_SUCCESS);
  }
  // The widest a fixed type holds is read, padded; the DBPROCESS serves on.
  ASSERT_EQ(statement->SQLExecDirect(kvU(const_cast<char*>("select fixed")), SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(statement->SQLFetch(), SQL_SUCCESS);
  std::string value(9000, 'x');
  SQLLEN length = 0;
  ASSERT_EQ(statement->SQLGetData(1, SQL_C_CHAR, &value[0], SQLLEN(value.size()), &length), SQL_SUCCESS);
  EXPECT_EQ(length, 8000);
  EXPECT_EQ(std::strncmp(value.c_str(), "ab      ", 8), 0);
  unsigned char bytes[4] = {9, 9, 9, 9};
  ASSERT_EQ(statement->SQLGetData(2, SQL_C_BINARY, bytes, sizeof(bytes), &length), SQL_SUCCESS);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::memcmp(bytes, "\x01\0\0\0", 4), 0);
  EXPECT_EQ(statement->SQLFreeStmt(SQL_DROP), SQL_SUCCESS);
}

TEST_F(SqlServerSizesTest, BytesOfATypeOutsideTheTableReadAsTheirWholeHexadecimalText) {
  // DB-Library converts such a value to characters, two a byte: the room
  // the driver gives the conversion holds all of them.
  ASSERT_EQ(connect("SS"), SQL_SUCCESS);
  SSStatement* statement = newStatement();
  ASSERT_NE(statement, nullptr);
  ASSERT_EQ(statement->SQLExecDirect(kvU(const_cast<char*>("select udt")), SQL_NTS), SQL_SUCCESS);
  SQLCHAR name[16];
  SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
  SQLULEN size = 0;
  ASSERT_EQ(statement->SQLDescribeCol(1, name, sizeof(name), &nameLength, &type, &size, &scale, &nullable),
            SQL_SUCCESS);
  EXPECT_EQ(type, SQL_VARCHAR);
  EXPECT_EQ(size, 80u);
  ASSERT_EQ(statement->SQLFetch(), SQL_SUCCESS);
  char text[128] = {0};
  SQLLEN length = 0;
  ASSERT_EQ(statement->SQLGetData(1, SQL_C_CHAR, text, sizeof(text), &length), SQL_SUCCESS)
      << firstError(statement->getErrorList());
  EXPECT_EQ(length, 80);
  EXPECT_STREQ(text, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324252627");
  EXPECT_EQ(statement->SQLFreeStmt(SQL_DROP), SQL_SUCCESS);
}

}  // namespace
