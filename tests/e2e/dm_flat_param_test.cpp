// Parameters and DDL of the file SQL engine through the real unixODBC Driver
// Manager, from a C++ application: a table made with CREATE TABLE, then
// values bound with SQLBindParameter as an application binds them, wide
// text included, and the engine's refusals as the application sees them.
#include "flat_dm_fixture.h"

#include <string>
#include <vector>

namespace {

// An empty data folder: the test makes its table with CREATE TABLE.
class FlatParamManagerTest : public FlatDriverManagerTest {
 protected:
  FlatParamManagerTest() : FlatDriverManagerTest(false) {}
};

TEST_F(FlatParamManagerTest, BoundValuesAndRefusals) {
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"CREATE TABLE words (id INTEGER, word CHAR(10))", SQL_NTS), SQL_SUCCESS)
      << error();
  struct stat st;
  ASSERT_EQ(stat((data_ + "/words.ftt").c_str(), &st), 0);
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"SELECT id FROM words WHERE word = ? AND id = ?", SQL_NTS), SQL_SUCCESS)
      << error();

  // "é€" as UTF-16LE, the way pyodbc sends text by default.
  SQLWCHAR wide[3] = {0x00E9, 0x20AC, 0};
  SQLLEN wideLength = 4;
  SQLINTEGER id = 1;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 2, 0, wide, sizeof(wide),
                             &wideLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << error();
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);

  // A wide text where the statement compares with a number: its ODBC 2
  // meaning, VARCHAR, is checked, and refused.
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 2, 0, wide, sizeof(wide),
                             &wideLength),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
  const std::string refusal = error();
  EXPECT_EQ(refusal.substr(0, 6), "07006 ") << refusal;
  EXPECT_NE(refusal.find("The SQL type given for parameter 2 is inconsistent"), std::string::npos) << refusal;

  // A text with a zero byte inside its length.
  char text[4] = {'a', 'b', 0, 'c'};
  SQLLEN textLength = 4;
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4, 0, text, 4, &textLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
  EXPECT_NE(error().find("Embedded NULL terminators are not allowed in SQL_C_CHAR parameters."), std::string::npos)
      << error();
  textLength = SQL_NTS;
  EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << error();
  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_CLOSE), SQL_SUCCESS);

  // The prepared statement holds the table open: another statement cannot
  // drop it; the statement itself can, its query going first.
  SQLHSTMT other = SQL_NULL_HSTMT;
  ASSERT_EQ(SQLAllocStmt(dbc_, &other), SQL_SUCCESS);
  EXPECT_EQ(SQLExecDirect(other, (SQLCHAR*)"DROP TABLE words", SQL_NTS), SQL_ERROR);
  SQLCHAR state[6] = {0}, message[512] = {0};
  SQLINTEGER native = 0;
  SQLError(env_, dbc_, other, state, &native, message, sizeof(message), nullptr);
  EXPECT_NE(std::string(reinterpret_cast<char*>(message)).find("You cannot delete a file that is already open"),
            std::string::npos)
      << message;
  SQLFreeStmt(other, SQL_DROP);
  EXPECT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"DROP TABLE words", SQL_NTS), SQL_SUCCESS) << error();
  EXPECT_NE(stat((data_ + "/words.ftt").c_str(), &st), 0);
}

// LibreOffice's setNull binds a NULL with the parameter's SQL type and a
// column size of 0, and its setString a text with the text's length: the
// NULLs are stored, whatever size they came with; a value that is not NULL
// still needs the size its SQL type asks (S1104).
TEST_F(FlatParamManagerTest, NullsBoundWithoutASizeAsLibreOfficeBindsThem) {
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"CREATE TABLE n (id INTEGER, amount NUMERIC(8,2), word CHAR(10), day DATE)",
                          SQL_NTS),
            SQL_SUCCESS)
      << error();
  ASSERT_EQ(SQLPrepare(stmt_, (SQLCHAR*)"INSERT INTO n (id, amount, word, day) VALUES (?, ?, ?, ?)", SQL_NTS),
            SQL_SUCCESS)
      << error();
  SQLINTEGER id = 1;
  SQLLEN null = SQL_NULL_DATA;
  struct Binding {
    SQLSMALLINT cType, sqlType;
  } nulls[] = {
      {SQL_C_CHAR, SQL_NUMERIC}, {SQL_C_CHAR, SQL_DECIMAL}, {SQL_C_CHAR, SQL_VARCHAR}, {SQL_C_TYPE_DATE, SQL_TYPE_DATE},
      {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
  };
  ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), SQL_SUCCESS);
  for (const Binding& b : nulls) {
    for (SQLUSMALLINT number = 2; number <= 4; ++number)
      ASSERT_EQ(SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, b.cType, b.sqlType, 0, 0, nullptr, 0, &null),
                SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << b.sqlType << ": " << error();
    ++id;
  }
  // A text as setString binds it, beside NULLs bound as setNull binds them.
  char word[] = "Eve";
  SQLLEN wordLength = 3;
  ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 3, 0, word, 3, &wordLength),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt_), SQL_SUCCESS) << error();
  // The same text with no size: refused.
  ASSERT_EQ(SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, word, 3, &wordLength),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt_), SQL_ERROR);
  const std::string refusal = error();
  EXPECT_EQ(refusal.substr(0, 6), "S1104 ") << refusal;
  EXPECT_NE(refusal.find("cannot have a precision of zero.  Error in parameter 3."), std::string::npos) << refusal;

  ASSERT_EQ(SQLFreeStmt(stmt_, SQL_RESET_PARAMS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt_, (SQLCHAR*)"SELECT id, amount, word, day FROM n ORDER BY id", SQL_NTS), SQL_SUCCESS)
      << error();
  std::vector<std::string> rows;
  while (SQLFetch(stmt_) == SQL_SUCCESS) {
    std::string row;
    for (SQLUSMALLINT column = 1; column <= 4; ++column) {
      char value[32] = {0};
      SQLLEN length = 0;
      ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt_, column, SQL_C_CHAR, value, sizeof(value), &length)));
      row += (column > 1 ? "," : "") + (length == SQL_NULL_DATA ? std::string("NULL") : std::string(value));
    }
    rows.push_back(row);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"1,NULL,NULL,NULL", "2,NULL,NULL,NULL", "3,NULL,NULL,NULL",
                                            "4,NULL,NULL,NULL", "5,NULL,NULL,NULL", "6,NULL,Eve       ,NULL"}));
}

}  // namespace
