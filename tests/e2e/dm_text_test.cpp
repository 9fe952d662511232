// The text driver through the real unixODBC Driver Manager, from a C++
// application: SQLGetInfo (1027 and the read-only answer), the type table,
// a value longer than its column read with the truncation warning, index
// statements refused with the driver's messages, a table name that
// carries its directory, and sorted results that carry their rows.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The rows of sql on a new statement of dbc with the cursor type given,
// each its values as text joined by '|' ("<null>" for NULL); between runs
// after the first row.
std::vector<std::string> sortedRows(SQLHDBC dbc, const std::string& sql, SQLULEN cursorType,
                                    const std::function<void()>& between = nullptr) {
  std::vector<std::string> rows;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  EXPECT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  EXPECT_EQ(SQLSetStmtOption(stmt, SQL_CURSOR_TYPE, cursorType), SQL_SUCCESS);
  SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
  EXPECT_EQ(rc, SQL_SUCCESS) << sql;
  SQLSMALLINT columns = 0;
  if (rc == SQL_SUCCESS) {
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
  }
  while (rc == SQL_SUCCESS && SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
    std::string row;
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
      char text[256] = {0};
      SQLLEN got = 0;
      EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, c, SQL_C_CHAR, text, sizeof(text), &got))) << sql;
      row += (c > 1 ? "|" : "") + (got == SQL_NULL_DATA ? std::string("<null>") : std::string(text));
    }
    rows.push_back(row);
    if (rows.size() == 1 && between) between();
  }
  EXPECT_EQ(rc, SQL_NO_DATA) << sql;
  SQLFreeStmt(stmt, SQL_DROP);
  return rows;
}

// A directory of its own under the data folder with the tables defined in
// sections (KVTXT.INI text) and their files; its path.
std::string sortedTables(const std::string& name, const std::string& sections,
                         const std::vector<std::pair<std::string, std::string>>& files) {
  const std::string dir = configuration().data + "/" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  std::ofstream(dir + "/KVTXT.INI", std::ios::binary) << sections;
  for (const auto& file : files) std::ofstream(dir + "/" + file.first, std::ios::binary) << file.second;
  return dir;
}

// Files whose times are older than this carry the rows of a sort (the look
// at a file proves nothing of a change within 2.5 seconds of its times).
void letFilesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(2700)); }

// A sorted result of a forward-only cursor over files that had not changed
// for seconds carries its select list instead of reading its rows again:
// the rows are those a keyset-driven cursor reads back. Values cut to their
// column, NULLs, dates, quoted values, a join.
TEST_F(DmTextTest, SortedRowsCarriedAreTheRowsReadBack) {
  std::string rows, codes;
  for (int i = 1; i <= 400; ++i) {
    const std::string name = i % 31 == 0 ? "" : i % 13 == 0 ? "\"N" + std::to_string(i) + ",q\"" : "name" + std::to_string(i * 7 % 97);
    const std::string day = i % 17 == 0 ? "" : "2020-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10);
    const std::string amount = i % 19 == 0 ? "" : std::to_string(i % 23) + "." + std::to_string(i % 10);
    rows += std::to_string(i) + "," + name + "," + day + "," + amount + "\r\n";
    if (i % 3) codes += std::to_string(i) + ",c" + std::to_string(i % 11) + "\r\n";
  }
  const std::string dir = sortedTables(
      "carried",
      "[Defined Tables]\r\nrows.csv=rows\r\ncodes.csv=codes\r\n"
      "[rows]\r\nFILE=rows.csv\r\nFLN=0\r\nTT=Comma\r\nCharset=ANSI\r\nFIELD1=ID,NUMERIC,4,0,4,0,\r\n"
      "FIELD2=NAME,VARCHAR,6,0,6,0,\r\nFIELD3=DAY,DATE,10,0,10,0,yyyy-mm-dd\r\nFIELD4=AMT,NUMERIC,5,1,6,0,\r\n"
      "[codes]\r\nFILE=codes.csv\r\nFLN=0\r\nTT=Comma\r\nCharset=ANSI\r\nFIELD1=ID,NUMERIC,4,0,4,0,\r\n"
      "FIELD2=CODE,VARCHAR,3,0,3,0,\r\n",
      {{"rows.csv", rows}, {"codes.csv", codes}});
  letFilesSettle();
  const std::string t = dir + "/rows", c = dir + "/codes";
  for (const std::string& sql :
       {"SELECT ID, NAME, DAY, AMT FROM " + t + " ORDER BY NAME, ID", "SELECT NAME, ID FROM " + t + " ORDER BY AMT DESC, ID",
        "SELECT DISTINCT NAME FROM " + t + " ORDER BY NAME", "SELECT DAY, ID, DAY FROM " + t + " ORDER BY DAY, ID",
        "SELECT r.ID, k.CODE FROM " + t + " r, " + c + " k WHERE r.ID = k.ID ORDER BY k.CODE, r.ID"}) {
    const std::vector<std::string> carried = sortedRows(dbc_, sql, SQL_CURSOR_FORWARD_ONLY);
    EXPECT_GT(carried.size(), 10u) << sql;
    EXPECT_EQ(carried, sortedRows(dbc_, sql, SQL_CURSOR_KEYSET_DRIVEN)) << sql;
  }
}

// Another program rewrites rows of the file in place (the same length,
// its modification time put back) after the sort: the rows fetched from
// the next piece of rows on (past the first 64) read as they now stand, in
// the same clock tick as the sort or later.
TEST_F(DmTextTest, SortedRowsReadChangesMadeAfterTheSort) {
  const int count = 3000;
  auto keyOf = [](int id) { return (id * 7919) % 3000; };
  std::string file;
  std::vector<size_t> nameAt(count + 1);
  for (int id = 1; id <= count; ++id) {
    char line[32];
    std::snprintf(line, sizeof(line), "%04d,N%05d\r\n", id, keyOf(id));
    nameAt[size_t(id)] = file.size() + 5;
    file += line;
  }
  std::vector<int> idAt(count);
  for (int id = 1; id <= count; ++id) idAt[size_t(keyOf(id))] = id;
  const int far = idAt[2000];
  for (bool sameTick : {true, false}) {
    SCOPED_TRACE(sameTick ? "the same tick" : "later");
    const std::string dir = sortedTables(
        "changed",
        "[Defined Tables]\r\nrows.csv=rows\r\n[rows]\r\nFILE=rows.csv\r\nFLN=0\r\nTT=Comma\r\nCharset=ANSI\r\n"
        "FIELD1=ID,NUMERIC,4,0,4,0,\r\nFIELD2=NAME,VARCHAR,6,0,6,0,\r\n",
        {{"rows.csv", file}});
    letFilesSettle();
    const std::string path = dir + "/rows.csv";
    const std::vector<std::string> rows =
        sortedRows(dbc_, "SELECT ID, NAME FROM " + dir + "/rows ORDER BY NAME", SQL_CURSOR_FORWARD_ONLY, [&] {
          if (!sameTick) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          struct stat before;
          ASSERT_EQ(stat(path.c_str(), &before), 0);
          std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
          f.seekp(std::streamoff(nameAt[size_t(far)]));
          f.write("CHANGE", 6);
          f.close();
          const struct timespec times[2] = {before.st_atim, before.st_mtim};
          ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        });
    ASSERT_EQ(rows.size(), size_t(count));
    for (int place = 64; place < count; ++place) {
      char expected[32];
      std::snprintf(expected, sizeof(expected), "%d|N%05d", idAt[size_t(place)], keyOf(idAt[size_t(place)]));
      EXPECT_EQ(rows[size_t(place)], idAt[size_t(place)] == far ? std::to_string(far) + "|CHANGE" : expected)
          << place;
    }
  }
}

}  // namespace
