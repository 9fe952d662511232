// The text driver through the real unixODBC Driver Manager, from a C++
// application: SQLGetInfo (1027 and the read-only answer), the type table,
// a value longer than its column read with the truncation warning, index
// statements refused with the driver's messages, and a table name that
// carries its directory.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "text_dm_fixture.h"

namespace {

class DmTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configuration();
    ASSERT_TRUE(SQL_SUCCEEDED(odbcOpen("Texts", &env_, &dbc_, &stmt_)));
  }
  void TearDown() override { odbcClose(env_, dbc_, stmt_); }
  std::string state(SQLHSTMT stmt, std::string* text = nullptr) {
    SQLCHAR sqlState[6] = {0}, message[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLError(env_, dbc_, stmt, sqlState, &native, message, sizeof(message), &length);
    if (text) *text = reinterpret_cast<char*>(message);
    return reinterpret_cast<char*>(sqlState);
  }
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

TEST_F(DmTextTest, InfoAndTypes) {
  char text[64] = {0};
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetInfo(dbc_, 1027, text, sizeof(text), &length), SQL_SUCCESS);
  EXPECT_STREQ(text, "TEXT");
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_DATA_SOURCE_READ_ONLY, text, sizeof(text), &length), SQL_SUCCESS);
  EXPECT_STREQ(text, "N");
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_DBMS_VER, text, sizeof(text), &length), SQL_SUCCESS);
  EXPECT_STREQ(text, "01.00.0000");
  ASSERT_EQ(SQLGetTypeInfo(stmt_, SQL_ALL_TYPES), SQL_SUCCESS);
  std::string names;
  while (SQLFetch(stmt_) == SQL_SUCCESS) {
    SQLLEN got = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, 1, SQL_C_CHAR, text, sizeof(text), &got)));
    names += std::string(text) + ";";
  }
  EXPECT_EQ(names, "NUMERIC;DATE;VARCHAR;");
}

TEST_F(DmTextTest, AValueLongerThanItsColumnIsCutWithAWarning) {
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT ID, TEXT FROM notes", SQL_NTS), SQL_SUCCESS);
  char value[32] = {0};
  SQLLEN got = 0;
  ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_CHAR, value, sizeof(value), &got), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  EXPECT_STREQ(value, "short");
  EXPECT_EQ(SQLFetch(stmt_), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(stmt_), "01004");
  EXPECT_STREQ(value, "much");  // five bytes kept, the trailing blank cut
  EXPECT_EQ(SQLFetch(stmt_), SQL_NO_DATA);
}

// Read with SQLGetData the cut value is whole: 01004 there would tell the
// application to call again for a rest that never comes.
TEST_F(DmTextTest, ACutValueReadWithGetDataIsWhole) {
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT ID, TEXT FROM notes", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_)));
  char value[32] = {0};
  SQLLEN got = 0;
  EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, value, sizeof(value), &got), SQL_SUCCESS);
  EXPECT_STREQ(value, "much");
  EXPECT_EQ(got, 4);
  EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, value, sizeof(value), &got), SQL_NO_DATA);
  // A buffer too small still gets the value in pieces, with 01004.
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT ID, TEXT FROM notes", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_)));
  EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, value, 3, &got), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(stmt_), "01004");
  EXPECT_STREQ(value, "mu");
  EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, value, 3, &got), SQL_SUCCESS);
  EXPECT_STREQ(value, "ch");
  EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_CHAR, value, 3, &got), SQL_NO_DATA);
  // As SQL_C_WCHAR (pyodbc's default) likewise: a second call answered with
  // 01004 and no data made pyodbc step its buffer back and the driver write
  // in front of it.
  const std::u16string much = u"much";
  for (const SQLLEN size : {SQLLEN(64), SQLLEN(6)}) {
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT ID, TEXT FROM notes", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt_)));
    std::u16string read;
    char16_t wide[32] = {0};
    SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
    int calls = 0;
    while (rc == SQL_SUCCESS_WITH_INFO && ++calls < 10) {
      rc = SQLGetData(stmt_, 2, SQL_C_WCHAR, wide, size, &got);
      if (SQL_SUCCEEDED(rc)) read += wide;
      if (rc == SQL_SUCCESS_WITH_INFO) {
        EXPECT_EQ(state(stmt_), "01004") << size;
      }
    }
    EXPECT_EQ(rc, SQL_SUCCESS) << size;
    EXPECT_EQ(calls, size == 64 ? 1 : 2) << size;
    EXPECT_TRUE(read == much) << size;
    EXPECT_EQ(SQLGetData(stmt_, 2, SQL_C_WCHAR, wide, size, &got), SQL_NO_DATA) << size;
  }
}

// A number with more decimals than its column's scale is written rounded
// to it, and the statement says so (01S07); as many, or fewer, is written
// without a word. Parameters and literals alike.
TEST_F(DmTextTest, ARoundedNumberIsAFractionalTruncation) {
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"CREATE TABLE amounts.txt (A NUMERIC(5,2), K VARCHAR(4))", SQL_NTS),
            SQL_SUCCESS)
      << state(stmt_);
  const struct {
    const char* value;
    SQLRETURN result;
    const char* written;
  } cases[] = {
      {"123.456", SQL_SUCCESS_WITH_INFO, "123.46"}, {"123.45", SQL_SUCCESS, "123.45"},
      {"7", SQL_SUCCESS, "7.00"},                   {"-0.126", SQL_SUCCESS_WITH_INFO, "-0.13"},
      {"1.5000", SQL_SUCCESS, "1.50"},
  };
  for (const auto& c : cases) {
    const std::string sql = std::string("INSERT INTO amounts.txt (A, K) VALUES (") + c.value + ", 'lit')";
    EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), c.result) << c.value;
    EXPECT_EQ(state(stmt_), c.result == SQL_SUCCESS_WITH_INFO ? "01S07" : "00000") << c.value;
    ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"INSERT INTO amounts.txt (A, K) VALUES (?, 'par')", SQL_NTS), SQL_SUCCESS);
    SQLLEN length = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_NUMERIC, 8, 3, (SQLPOINTER)c.value, 0,
                               &length),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), c.result) << c.value;
    EXPECT_EQ(state(stmt_), c.result == SQL_SUCCESS_WITH_INFO ? "01S07" : "00000") << c.value;
    ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  }
  std::ifstream in(configuration().data + "/amounts.txt", std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string expected;
  for (const auto& c : cases) expected += std::string(c.written) + ",\"lit\"\r\n" + c.written + ",\"par\"\r\n";
  EXPECT_EQ(file, expected);
  EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"DROP TABLE amounts.txt", SQL_NTS), SQL_SUCCESS) << state(stmt_);
}

TEST_F(DmTextTest, IndexStatementsAreRefused) {
  std::string text;
  EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"CREATE INDEX i ON notes (ID)", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(state(stmt_, &text), "37000");
  EXPECT_NE(text.find("Driver cannot create indexes."), std::string::npos) << text;
  EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"DROP INDEX notes.i", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(state(stmt_, &text), "37000");
  EXPECT_NE(text.find("Driver cannot drop indexes."), std::string::npos) << text;
}

TEST_F(DmTextTest, ATableNameMayCarryItsDirectory) {
  const std::string sql = "SELECT COUNT(*) FROM " + configuration().data + "/notes";
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << state(stmt_);
  SQLINTEGER count = 0;
  SQLLEN got = 0;
  ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
  ASSERT_EQ(SQLGetData(stmt_, 1, SQL_C_LONG, &count, 0, &got), SQL_SUCCESS);
  EXPECT_EQ(count, 2);
}

// A file KVTXT.INI does not define, with UndefinedTable Prompt: with quiet
// mode on (the default) it is guessed without a question; with a window in
// SQL_QUIET_MODE the question is posed, cannot be shown here, and the guess
// is taken all the same rather than failing with 1247.
TEST_F(DmTextTest, AnUndefinedFileIsGuessedWhenNoQuestionCanBeShown) {
  std::ofstream(configuration().data + "/loose.csv", std::ios::binary) << "5,five\r\n6,six\r\n";
  auto countRows = [&](std::string* stderrText) {
    char pattern[] = "/tmp/kve2eerrXXXXXX";
    const int capture = mkstemp(pattern);
    const int saved = dup(2);
    dup2(capture, 2);
    SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)"SELECT * FROM loose.csv", SQL_NTS);
    int rows = 0;
    while (SQL_SUCCEEDED(rc) && SQLFetch(stmt_) == SQL_SUCCESS) ++rows;
    SQLFreeStmt(stmt_, SQL_CLOSE);
    dup2(saved, 2);
    close(saved);
    std::ifstream in(pattern);
    stderrText->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    close(capture);
    unlink(pattern);
    return SQL_SUCCEEDED(rc) ? rows : -1;
  };
  std::string asked;
  EXPECT_EQ(countRows(&asked), 2);
  EXPECT_EQ(asked.find("There is no structure information"), std::string::npos) << asked;
  // Another connection, so that the open table is not shared.
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_TRUE(SQL_SUCCEEDED(odbcOpen("Texts", &env, &dbc)));
  odbcClose(env_, dbc_, stmt_);
  env_ = env;
  dbc_ = dbc;
  ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_QUIET_MODE, 0x1234), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocStmt(dbc_, &stmt_), SQL_SUCCESS);
  EXPECT_EQ(countRows(&asked), 2);
  EXPECT_NE(asked.find("Define Table: There is no structure information for file loose.csv."), std::string::npos)
      << asked;
}

}  // namespace
