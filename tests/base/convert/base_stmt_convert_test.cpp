// The statement's conversion operations: the column or parameter record
// describes the value, every message names the column or parameter, the
// SQLGetData offset is honoured, output parameters land in the bound buffer.
#include "base/results/base_field.h"
#include "base/handles/base_out_string.h"
#include "tests/base/base_test_support.h"
#include "tests/base/convert_test_support.h"

#include <cstring>

namespace {

// Opens the statement's protected column count, fields and parameters so the test can fill them in
// directly.
class ConvertingStatement : public UnitStatement {
 public:
  using UnitStatement::UnitStatement;
  using BaseStatement::fieldCount_;
  using BaseStatement::fields_;
  using BaseStatement::params_;
};

class StmtConvertTest : public ConvertTest {
 protected:
  // Two columns and two parameters are set up: column 1 is a VARCHAR of precision 20 and column 2
  // a SMALLINT, so numbers 1 and 2 are valid and 0 and 3 are not.
  void SetUp() override {
    ConvertTest::SetUp();
    env_ = new BaseEnv(1);
    connection_ = new UnitConnection(env_);
    statement_ = new ConvertingStatement(connection_);
    ASSERT_EQ(statement_->allocArrays(2, arrayFields | arrayParams), kvSuccess);
    for (int i = 0; i < 2; ++i) {
      statement_->fields_[i] = new BaseField();
      statement_->params_[i] = new BaseParam();
    }
    statement_->fieldCount_ = 2;
    statement_->fields_[0]->sqlType = SQL_VARCHAR;
    statement_->fields_[0]->precision = 20;
    statement_->fields_[1]->sqlType = SQL_SMALLINT;
  }
  void TearDown() override {
    delete connection_;
    delete env_;
    ConvertTest::TearDown();
  }
  BaseEnv* env_ = nullptr;
  UnitConnection* connection_ = nullptr;
  ConvertingStatement* statement_ = nullptr;
};

TEST_F(StmtConvertTest, MessagesNameTheColumn) {
  char buffer[8];
  SQLLEN length = 0;
  BaseOutString out(buffer, SQLLEN(sizeof(buffer)), &length);
  const int32_t big = 70000;
  // 70000 does not fit a C short, so column 2 fails with 22003 and the message names it.
  EXPECT_NE(statement_->convertInternalToC(2, SQL_C_SHORT, &out, &big, 4, itSLong), kvSuccess);
  EXPECT_EQ(lastText(), "Numeric value out of range. Error in column 2.");
  // Ten characters into an 8-byte buffer succeed but warn with w01004, and the message names the
  // column.
  EXPECT_EQ(statement_->convertInternalToC(1, SQL_C_CHAR, &out, "abcdefghij", 10, itChar), kvSuccess);
  EXPECT_EQ(lastText(), "Data truncated. Error in column 1.");
  EXPECT_NE(statement_->convertInternalToC(2, SQL_C_DATE, &out, &big, 4, itSLong), kvSuccess);
  EXPECT_EQ(lastText(), "Datetime field overflow. Error in column 2.");
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"22003", "w01004", "22008"}));

  // Column numbers outside 1 to 2 fail with S1002 before any conversion.
  EXPECT_NE(statement_->convertInternalToC(3, SQL_C_CHAR, &out, "x", 1, itChar), kvSuccess);
  EXPECT_NE(statement_->convertInternalToC(0, SQL_C_CHAR, &out, "x", 1, itChar), kvSuccess);
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"S1002", "S1002"}));
}

TEST_F(StmtConvertTest, ReadsFromTheGetDataOffset) {
  char buffer[8];
  SQLLEN length = 0;
  BaseOutString out(buffer, SQLLEN(sizeof(buffer)), &length);
  // Reading resumes at byte 7 of the value: "abcdefghij" leaves "hij", length 3.
  statement_->setGetDataOffset(7);
  ASSERT_EQ(statement_->convertInternalToC(1, SQL_C_CHAR, &out, "abcdefghij", 10, itChar), kvSuccess);
  EXPECT_STREQ(buffer, "hij");
  EXPECT_EQ(length, 3);
  const unsigned char bytes[] = {1, 2, 3, 4};
  // The four binary bytes all lie before offset 7, so nothing remains and the length is 0.
  ASSERT_EQ(statement_->convertInternalToCHuge(1, SQL_C_BINARY, &out, bytes, 4, itBinary), kvSuccess);
  EXPECT_EQ(length, 0) << "nothing is left past the offset";
  EXPECT_TRUE(takeDiagnostics().empty());
}

TEST_F(StmtConvertTest, OutputParameterLandsInTheBoundBuffer) {
  char value[4];
  SQLLEN length = 0;
  BaseParam& param = *statement_->params_[1];
  param.cType = SQL_C_CHAR;
  param.sqlType = SQL_INTEGER;
  // Parameter 2's bound char buffer holds 4 bytes: "42" fits with its terminator, while "12345"
  // fails with 22003 because a number's text must fit whole.
  param.value = value;
  param.bufferSize = sizeof(value);
  param.length = &length;
  const int32_t answer = 42;
  ASSERT_EQ(statement_->convertInternalToC(2, &answer, 4, itSLong), kvSuccess);
  EXPECT_STREQ(value, "42");
  EXPECT_EQ(length, 2);
  const int32_t tooLong = 12345;
  EXPECT_NE(statement_->convertInternalToC(2, &tooLong, 4, itSLong), kvSuccess);
  EXPECT_EQ(lastText(), "Numeric value out of range. Error in parameter 2.");
  // A C type of SQL_C_GUID for parameter 1 is refused with S1003.
  statement_->params_[0]->cType = SQL_C_GUID;
  EXPECT_NE(statement_->convertInternalToC(1, &answer, 4, itSLong), kvSuccess);
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"22003", "S1003"}));
}

// An input parameter's conversion errors leave the parameter to the
// delivery that fails with them, which names it once ("  Error in parameter
// 1."); its warnings name it here. A character beyond the first plane is
// named whole, not by the first half of its surrogate pair.
TEST_F(StmtConvertTest, InputParameterNamesItself) {
  BaseParam& param = *statement_->params_[0];
  param.cType = SQL_C_WCHAR;
  param.sqlType = SQL_WVARCHAR;
  param.precision = 10;
  // UTF-16 little-endian "ok" ending in a null, so SQL_NTS finds its end.
  const unsigned char wide[] = {'o', 0, 'k', 0, 0, 0};
  char out[8];
  int32_t length = 0;
  ASSERT_EQ(statement_->convertCToInternal(1, wide, SQL_NTS, itChar, out, &length, sizeof(out)), kvSuccess);
  EXPECT_EQ(std::string(out, length), "ok");
  const unsigned char omega[] = {0xA9, 0x03};
  // Ω (U+03A9) fails with 22005, and the warning or error names the character itself.
  EXPECT_NE(statement_->convertCToInternal(1, omega, 2, itChar, out, &length, sizeof(out)), kvSuccess);
  EXPECT_EQ(lastText(), "The character U+03A9 has no equivalent in the data source's character set.");
  // The surrogate pair D83D DE00 must be reported as the one character U+1F600, not its first
  // half; parameter 3 does not exist and fails with S1093.
  const unsigned char grinning[] = {'a', 0, 0x3D, 0xD8, 0x00, 0xDE};  // a U+1F600
  EXPECT_NE(statement_->convertCToInternal(1, grinning, 6, itChar, out, &length, sizeof(out)), kvSuccess);
  EXPECT_EQ(lastText(), "The character U+01F600 has no equivalent in the data source's character set.");
  EXPECT_NE(statement_->convertCToInternal(3, wide, 4, itChar, out, &length, sizeof(out)), kvSuccess);
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"22005", "22005", "S1093"}));
}

}  // namespace
