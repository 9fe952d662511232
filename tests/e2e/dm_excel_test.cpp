// The Excel drivers through the real unixODBC Driver Manager, from a C++
// application. The Excel 5 driver: a workbook gnumeric wrote, read with
// bound columns of the C types an application asks for (text, double, date,
// time, timestamp, bit), its columns described, and the driver's errors as
// SQLError hands them out. The Excel 2-4 driver: its SQLGetInfo answers,
// the driver's own item numbers included, which no scripted client asks for.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Both drivers in one private odbcinst.ini, made once for the process:
// unixODBC reads ODBCSYSINI and ODBCINI once a process and keeps what it
// read, so every test of a binary run as a whole must find the same files.
// Each test connects with SQLDriverConnect and no data source.
struct ExcelConfiguration {
  ExcelConfiguration() {
    char pattern[] = "/tmp/kve2exlsXXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    FILE* f = std::fopen((dir + "/odbcinst.ini").c_str(), "w");
    if (!f) return;
    std::fprintf(f, "[KvExcel5]\nDriver=%s\n\n[KvExcel]\nDriver=%s\n", KV_EXCEL5_DRIVER, KV_EXCEL_DRIVER);
    std::fclose(f);
    f = std::fopen((dir + "/user.ini").c_str(), "w");
    if (!f) return;
    std::fclose(f);
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/user.ini").c_str(), 1);
    ready = true;
  }
  ~ExcelConfiguration() {
    if (dir.empty()) return;
    std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "%s failed\n", command.c_str());
  }
  std::string dir;
  bool ready = false;
};

const ExcelConfiguration& configuration() {
  static ExcelConfiguration shared;
  return shared;
}

class ExcelDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(configuration().ready) << "no private ODBC configuration";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)));
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_)));
  }
  void TearDown() override {
    if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  // Connects with the connection string as given.
  SQLRETURN connectWith(const std::string& text) {
    SQLCHAR out[1024];
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, out, sizeof out, &length,
                                    SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(rc)) SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
    return rc;
  }
  // The Excel 5 driver on a workbook.
  SQLRETURN connect(const std::string& workbook) { return connectWith("DRIVER={KvExcel5};Database=" + workbook); }
  // Back to an allocated connection, ready for the next connect.
  void disconnect() {
    if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    stmt_ = nullptr;
    SQLDisconnect(dbc_);
  }
  std::string diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {0}, text[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
    return std::string((char*)state) + " " + (char*)text;
  }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
};

class Excel5Test : public ExcelDriverTest {};
class Excel24Test : public ExcelDriverTest {};

TEST_F(Excel5Test, BoundColumnsOfEveryType) {
  ASSERT_TRUE(SQL_SUCCEEDED(connect(KV_EXCEL_DATA "/sales.xls"))) << diagnostic(SQL_HANDLE_DBC, dbc_);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT * FROM Sales", SQL_NTS)))
      << diagnostic(SQL_HANDLE_STMT, stmt_);
  const SQLSMALLINT types[] = {SQL_VARCHAR, SQL_DOUBLE, SQL_TYPE_DATE, SQL_BIT, SQL_TYPE_TIMESTAMP,
                               SQL_TYPE_TIME};
  const SQLUSMALLINT columns[] = {1, 2, 4, 5, 6, 7};
  for (int i = 0; i < 6; ++i) {
    SQLCHAR name[64];
    SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLDescribeCol(stmt_, columns[i], name, sizeof name, &nameLength, &type, &size, &scale, &nullable)));
    EXPECT_EQ(type, types[i]) << name;
    EXPECT_EQ(nullable, SQL_NULLABLE) << name;
  }
  char text[32];
  double qty = 0;
  SQL_DATE_STRUCT sold{};
  unsigned char paid = 9;
  SQL_TIMESTAMP_STRUCT when{};
  SQL_TIME_STRUCT at{};
  SQLLEN lengths[6];
  SQLBindCol(stmt_, 1, SQL_C_CHAR, text, sizeof text, &lengths[0]);
  SQLBindCol(stmt_, 2, SQL_C_DOUBLE, &qty, 0, &lengths[1]);
  SQLBindCol(stmt_, 4, SQL_C_TYPE_DATE, &sold, 0, &lengths[2]);
  SQLBindCol(stmt_, 5, SQL_C_BIT, &paid, 0, &lengths[3]);
  SQLBindCol(stmt_, 6, SQL_C_TYPE_TIMESTAMP, &when, 0, &lengths[4]);
  SQLBindCol(stmt_, 7, SQL_C_TYPE_TIME, &at, 0, &lengths[5]);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_))) << diagnostic(SQL_HANDLE_STMT, stmt_);
  EXPECT_STREQ(text, "Apple");
  EXPECT_EQ(qty, 3.0);
  EXPECT_EQ((sold.year * 100 + sold.month) * 100 + sold.day, 20240315);
  EXPECT_EQ(paid, 1);
  EXPECT_EQ((when.year * 100 + when.month) * 100 + when.day, 20240315);
  EXPECT_EQ(when.hour * 3600 + when.minute * 60 + when.second, 18 * 3600);
  EXPECT_EQ(at.hour * 3600 + at.minute * 60 + at.second, 12 * 3600);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_)));
  EXPECT_STREQ(text, "Pear");  // a formula's text result
  EXPECT_EQ(at.hour * 3600 + at.minute * 60 + at.second, 0);  // 0.999999 of a day is the next midnight
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_)));
  EXPECT_STREQ(text, "Plum");
  EXPECT_EQ(lengths[3], SQL_NULL_DATA);
  EXPECT_EQ(at.hour, 6);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_)));
  EXPECT_STREQ(text, "Kiwi");
  EXPECT_EQ(paid, 1);  // a formula's boolean result
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
}

TEST_F(Excel5Test, ErrorsAsTheApplicationSeesThem) {
  EXPECT_EQ(connect(KV_EXCEL_DATA "/sales97.xls"), SQL_ERROR);
  EXPECT_NE(diagnostic(SQL_HANDLE_DBC, dbc_).find("Cannot open stream Book.  OLE error code (2)."), std::string::npos)
      << diagnostic(SQL_HANDLE_DBC, dbc_);
  ASSERT_TRUE(SQL_SUCCEEDED(connect(KV_EXCEL_DATA "/sales.xls")));
  EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT * FROM Missing", SQL_NTS), SQL_ERROR);
  std::string message = diagnostic(SQL_HANDLE_STMT, stmt_);
  EXPECT_EQ(message.substr(0, 5), "42S02") << message;
  EXPECT_NE(message.find("The table Missing was not found in the workbook"), std::string::npos) << message;
}

// Every row the Excel 2-4 driver answers itself, each read into a buffer of
// its width: the standard items, the driver's own 1025 and 1027 (the file
// type of MacFileInfo), and the read-only answer that follows the access
// mode, not the driver.
TEST_F(Excel24Test, InfoRowsOfTheDriver) {
  enum Kind { text, u16, u32 };
  struct Case {
    const char* connection;  // after DRIVER and Database
    bool readOnly;
    SQLUSMALLINT type;
    Kind kind;
    const char* textValue;
    SQLUINTEGER number;
  };
  const Case cases[] = {
      {"", false, SQL_DBMS_VER, text, "4", 0},
      {"", false, SQL_DATA_SOURCE_READ_ONLY, text, "N", 0},
      {"", true, SQL_DATA_SOURCE_READ_ONLY, text, "Y", 0},
      {"", false, SQL_MAX_COLUMN_NAME_LEN, u16, nullptr, 32},
      {"", false, SQL_POSITIONED_STATEMENTS, u32, nullptr, SQL_PS_SELECT_FOR_UPDATE},
      {"", false, SQL_MAX_COLUMNS_IN_TABLE, u16, nullptr, 256},
      {"", false, 1025, u32, nullptr, 0x40000000},
      {"", false, 1027, text, "XLS3", 0},
      {";MacFileInfo=ABCD,WXYZ", false, 1027, text, "WXYZ", 0},
      {";MFI=ABCD,WXYZ", false, 1027, text, "WXYZ", 0},
      {";MacFileInfo=ABCD,LONGER", false, 1027, text, "LONG", 0},  // four characters
      {";MacFileInfo=ABCD", false, 1027, text, "", 0},             // no file type
  };
  for (const Case& c : cases) {
    const std::string where = std::string(c.connection) + " item " + std::to_string(c.type);
    SCOPED_TRACE(where);
    const SQLULEN mode = c.readOnly ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE;
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(mode), 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(connectWith(std::string("DRIVER={KvExcel};Database=") + KV_EXCEL_DATA + c.connection)))
        << diagnostic(SQL_HANDLE_DBC, dbc_);
    SQLSMALLINT length = -1;
    if (c.kind == text) {
      char value[64];
      std::memset(value, 'x', sizeof value);
      ASSERT_EQ(SQLGetInfo(dbc_, c.type, value, sizeof value, &length), SQL_SUCCESS) << diagnostic(SQL_HANDLE_DBC, dbc_);
      EXPECT_STREQ(value, c.textValue);
      EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(c.textValue)));
    } else if (c.kind == u16) {
      SQLUSMALLINT value[2] = {0xAAAA, 0xAAAA};  // the second one must stay untouched
      ASSERT_EQ(SQLGetInfo(dbc_, c.type, value, sizeof value[0], &length), SQL_SUCCESS)
          << diagnostic(SQL_HANDLE_DBC, dbc_);
      EXPECT_EQ(value[0], c.number);
      EXPECT_EQ(value[1], 0xAAAA);
    } else {
      SQLUINTEGER value[2] = {0xAAAAAAAA, 0xAAAAAAAA};
      ASSERT_EQ(SQLGetInfo(dbc_, c.type, value, sizeof value[0], &length), SQL_SUCCESS)
          << diagnostic(SQL_HANDLE_DBC, dbc_);
      EXPECT_EQ(value[0], c.number);
      EXPECT_EQ(value[1], 0xAAAAAAAAu);
    }
    disconnect();
  }
}

}  // namespace
