// Parameters: SQLBindParameter's refusals, the parameter check's
// normalisations and errors, the SQLParamData/SQLPutData dialogue (order,
// pieces, limits, the driver's piece modes) and the literals of
// textualBindParam.
#include "tests/base/exec_test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

// Drives an ExecStatement through the ODBC entry points. Members such as params_, bound and
// executions are read directly to see what the check completed and what the driver received.
class ParamsTest : public StatementFixture<ExecConnection, ExecStatement> {
 protected:
  // Text of the next diagnostic on the statement's error list; used at the end of a test to show
  // that nothing is left.
  std::string text() {
    UnitDiagnostic d = nextDiagnostic(statement_->getErrorList());
    return d.text;
  }
  // SQLBindParameter with the parameter type defaulting to input, so most cases give only types,
  // sizes and buffers.
  SQLRETURN bind(SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN precision, SQLSMALLINT scale,
                 void* value, SQLLEN size, SQLLEN* length, SQLSMALLINT type = SQL_PARAM_INPUT) {
    return statement_->SQLBindParameter(number, type, cType, sqlType, precision, scale, value, size, length);
  }
  // Sends the string's bytes as one SQLPutData piece with an explicit length, so embedded zero
  // bytes of wide text get through. The const_cast is there only because the ODBC signature takes
  // a non-const pointer.
  SQLRETURN put(const std::string& piece) {
    return statement_->SQLPutData(const_cast<char*>(piece.data()), SQLLEN(piece.size()));
  }
};

// Refusals made by SQLBindParameter itself, before any execution; a case with an empty state must
// bind without a diagnostic.
TEST_F(ParamsTest, BindingRefusesWhatItCannotSend) {
  SQLINTEGER v = 0;
  struct Case {
    SQLSMALLINT paramType;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLLEN size;
    const char* state;
  } cases[] = {
      {SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 4, "S1105"},        // no output parameters here
      {SQL_PARAM_INPUT_OUTPUT, SQL_C_LONG, SQL_INTEGER, 4, "S1105"},
      {7, SQL_C_LONG, SQL_INTEGER, 4, "S1105"},
      {SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, -1, ""},           // old style: always input
      {SQL_PARAM_INPUT, 1234, SQL_INTEGER, 4, "S1003"},
      {SQL_PARAM_INPUT, SQL_C_LONG, 1234, 4, "S1004"},
      {SQL_PARAM_INPUT, SQL_C_LONG, SQL_GUID, 4, "S1004"},
      {SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 8, ""},
      {SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 8, ""},
      {SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 6, ""},
      {SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, -5, "S1090"},
  };
  // Every case binds parameter 1 again; the failing cases leave params_[0] as the last successful
  // binding set it.
  for (const Case& c : cases) {
    SQLRETURN rc = bind(1, c.cType, c.sqlType, 10, 0, &v, c.size, nullptr, c.paramType);
    // A non-empty state means SQL_ERROR, and state() must then read that state; an empty one means
    // SQL_SUCCESS with no diagnostic.
    EXPECT_EQ(rc, *c.state ? SQL_ERROR : SQL_SUCCESS) << c.cType << " " << c.sqlType;
    EXPECT_EQ(state(), c.state) << c.cType << " " << c.sqlType;
  }
  // The date binding is the last that succeeded, because the S1090 case after it changed nothing.
  EXPECT_EQ(statement_->params_[0]->sqlType, SQL_DATE) << "the ODBC 3 code is taken as its ODBC 2 type";
  // A wide SQL type is stored as its narrow twin, the same mapping BaseOdbc2SqlType gives.
  ASSERT_EQ(bind(1, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, &v, 8, nullptr), SQL_SUCCESS);
  EXPECT_EQ(statement_->params_[0]->sqlType, SQL_VARCHAR);
  // Parameter numbers start at 1, so number 0 is refused with S1093.
  EXPECT_EQ(bind(0, SQL_C_LONG, SQL_INTEGER, 10, 0, &v, 4, nullptr), SQL_ERROR);
  EXPECT_EQ(state(), "S1093");
}

// At SQLExecute the check completes a binding. SQL_C_DEFAULT becomes the SQL type's default C
// type, and fixed-size types get a fixed precision (INTEGER 99 becomes 10, scale 3 becomes 0). A
// timestamp's scale follows from its text length. In the passing cases the precision is 19 plus a
// point plus the scale digits (23 with 3, 26 with 6); 16 gives -2 and 13 gives -4. A precision of
// 25 with scale 3 fits no such length.
TEST_F(ParamsTest, TheCheckCompletesTheDescription) {
  struct Case {
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    uint32_t precision;
    int16_t scale;
    const char* state;
    const char* message;  // part of the first message
    uint32_t wantPrecision;
    int16_t wantScale;
    int16_t wantCType;
  } cases[] = {
      {SQL_C_DEFAULT, SQL_INTEGER, 99, 3, "", "", 10, 0, SQL_C_LONG},
      {SQL_C_CHAR, SQL_DOUBLE, 0, 0, "", "", 15, 0, SQL_C_CHAR},
      {SQL_C_CHAR, SQL_TINYINT, 0, 0, "", "", 3, 0, SQL_C_CHAR},
      {SQL_C_CHAR, SQL_TIMESTAMP, 16, 0, "", "", 16, -2, SQL_C_CHAR},
      {SQL_C_CHAR, SQL_TIMESTAMP, 13, 0, "", "", 13, -4, SQL_C_CHAR},
      {SQL_C_CHAR, SQL_TIMESTAMP, 23, 0, "", "", 23, 3, SQL_C_CHAR},
      {SQL_C_CHAR, SQL_TIMESTAMP, 26, 6, "", "", 26, 6, SQL_C_CHAR},
      {SQL_C_CHAR, SQL_TIMESTAMP, 17, 0, "S1104", "must have a precision of 13, 16, or 19.  Parameter number: 1, precision: 17.", 0, 0, 0},
      {SQL_C_CHAR, SQL_TIMESTAMP, 25, 3, "S1094", "You specified a precision of 25 and scale of 3.  Error in parameter 1.", 0, 0, 0},
      {SQL_C_CHAR, SQL_TIMESTAMP, 30, 10, "S1094", "", 0, 0, 0},
      {SQL_C_CHAR, SQL_VARCHAR, 0, 0, "S1104", "cannot have a precision of zero.  Error in parameter 1.", 0, 0, 0},
      {SQL_C_CHAR, SQL_DECIMAL, 0, 0, "S1104", "", 0, 0, 0},
      {SQL_C_CHAR, SQL_DECIMAL, 10, -2, "S1094", "does not allow negative scale values. Error in parameter 1.", 0, 0, 0},
      {SQL_C_DATE, SQL_INTEGER, 10, 0, "07006", "Unable to convert parameter 1.", 0, 0, 0},
  };
  // Each case prepares again, so the completed description starts fresh. The value is "12",
  // terminated, with SQL_NTS.
  for (const Case& c : cases) {
    ASSERT_EQ(prepare(statement_, "insert into t values (?)"), SQL_SUCCESS);
    char value[32] = "12";
    SQLLEN length = SQL_NTS;
    ASSERT_EQ(bind(1, c.cType, c.sqlType, c.precision, c.scale, value, sizeof(value), &length), SQL_SUCCESS);
    SQLRETURN rc = statement_->SQLExecute();
    const std::string label = std::to_string(c.sqlType) + "/" + std::to_string(c.precision);
    // Binding was accepted above, so every refusal here comes from SQLExecute. The message is
    // matched as a substring, and an empty message matches any text.
    if (*c.state) {
      EXPECT_EQ(rc, SQL_ERROR) << label;
      UnitDiagnostic d = nextDiagnostic(statement_->getErrorList());
      EXPECT_EQ(d.state, c.state) << label;
      EXPECT_NE(d.text.find(c.message), std::string::npos) << label << ": " << d.text;
      continue;
    }
    // SQL_SUCCESS_WITH_INFO is allowed; only an error fails, and its state is printed to explain
    // it.
    EXPECT_NE(rc, SQL_ERROR) << label << " " << state();
    // params_[0] holds what the check wrote back during execution.
    const BaseParam* param = statement_->params_[0];
    EXPECT_EQ(param->precision, c.wantPrecision) << label;
    EXPECT_EQ(param->scale, c.wantScale) << label;
    EXPECT_EQ(param->cType, c.wantCType) << label;
  }
}

// The size a NULL is bound with says nothing (LibreOffice's setNull binds
// a column size of 0): the size rules hold for the values that are not
// NULL, row by row, whenever one comes.
TEST_F(ParamsTest, TheSizeIsCheckedWhenAValueThatIsNotNullIsSent) {
  // Descriptions that would refuse a value; SQLBindParameter accepts each of them.
  struct Case {
    SQLSMALLINT sqlType;
    uint32_t precision;
    int16_t scale;
    const char* state;
  } cases[] = {
      {SQL_VARCHAR, 0, 0, "S1104"},   {SQL_CHAR, 0, 0, "S1104"},      {SQL_NUMERIC, 0, 0, "S1104"},
      {SQL_DECIMAL, 0, 0, "S1104"},   {SQL_BINARY, 0, 0, "S1104"},    {SQL_VARBINARY, 0, 0, "S1104"},
      {SQL_DECIMAL, 10, -2, "S1094"}, {SQL_TIMESTAMP, 0, 0, "S1104"}, {SQL_TIMESTAMP, 25, 3, "S1094"},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.sqlType) + "/" + std::to_string(c.precision);
    ASSERT_EQ(prepare(statement_, "insert into t values (?)"), SQL_SUCCESS);
    // Two rows of eight-byte buffers, both NULL at first; the row stride is sizeof(values[0]).
    char values[2][8] = {"12", "12"};
    SQLLEN lengths[2] = {SQL_NULL_DATA, SQL_NULL_DATA};
    ASSERT_EQ(bind(1, SQL_C_CHAR, c.sqlType, c.precision, c.scale, values, sizeof(values[0]), lengths), SQL_SUCCESS);
    // With one row (SQLParamOptions not yet called) the NULL executes despite its bad size, and
    // bound records it as SQL_NULL_DATA.
    EXPECT_EQ(statement_->SQLExecute(), SQL_SUCCESS) << label << ": " << state();
    ASSERT_FALSE(statement_->bound.empty()) << label;
    EXPECT_EQ(statement_->bound.back().length, SQL_NULL_DATA) << label;

    // Rows of values: the NULL row goes, the one with a value is refused.
    statement_->bound.clear();
    lengths[1] = SQL_NTS;
    // Two rows now: row 1 is still NULL and row 2 is "12" with SQL_NTS.
    ASSERT_EQ(statement_->SQLParamOptions(2, nullptr), SQL_SUCCESS);
    EXPECT_EQ(statement_->SQLExecute(), SQL_ERROR) << label;
    EXPECT_EQ(state(), c.state) << label;
    // Exactly one delivery, so row 1 reached the driver before row 2 was refused.
    EXPECT_EQ(statement_->bound.size(), 1u) << label << ": the first row's NULL";
    // Back to one row and no parameters, so the next case binds from nothing.
    ASSERT_EQ(statement_->SQLParamOptions(1, nullptr), SQL_SUCCESS);
    ASSERT_EQ(statement_->SQLFreeStmt(SQL_RESET_PARAMS), SQL_SUCCESS);
  }
}

// Without flagDriverTakesParams, a precision over the connection's maxCharLiteral is cut down to
// it with a 01000 warning. With the flag, the same binding passes without a warning.
TEST_F(ParamsTest, LongLiteralsAreLoweredWithoutNativeParameters) {
  connection_->maxCharLiteral = 100;
  ASSERT_EQ(prepare(statement_, "insert into t values (?)"), SQL_SUCCESS);
  char value[] = "x";
  ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_LONGVARCHAR, 5000, 0, value, 2, nullptr), SQL_SUCCESS);
  EXPECT_EQ(statement_->SQLExecute(), SQL_SUCCESS_WITH_INFO);
  // The 5000 was lowered to maxCharLiteral, 100.
  EXPECT_EQ(statement_->params_[0]->precision, 100u);
  UnitDiagnostic d = nextDiagnostic(statement_->getErrorList());
  EXPECT_EQ(d.state, "01000");
  EXPECT_NE(d.text.find("Parameter 1 precision exceeds the maximum literal length and will loose data"),
            std::string::npos);

  connection_->addFlags(BaseConnection::flagDriverTakesParams);
  // Bound again because the execution above wrote 100 into params_[0]; this run sees 5000 once
  // more.
  ASSERT_EQ(bind(1, SQL_C_CHAR, SQL_LONGVARCHAR, 5000, 0, value, 2, nullptr), SQL_SUCCESS);
  EXPECT_EQ(statement_->SQLExecute(), SQL_SUCCESS) << "a driver with parameters takes any length";
}

// The data-at-execution dialogue. SQLExecute answers SQL_NEED_DATA, each SQLParamData gives the
// next parameter needing data (token = its bound value pointer), SQLPutData fills it, and the last
// SQLParamData runs the statement.
TEST_F(ParamsTest, DataAtExecutionInOrder) {
  ASSERT_EQ(prepare(statement_, "insert into t values (?, ?, ?)"), SQL_SUCCESS);
  SQLINTEGER id = 5;
  char token2[] = "token2";
  // SQL_LEN_DATA_AT_EXEC(5000) declares the length, which fills the precision bound as 0.
  SQLLEN atExec2 = SQL_LEN_DATA_AT_EXEC(5000);
  SQLINTEGER token3 = 0;
  SQLLEN atExec3 = SQL_DATA_AT_EXEC;
  // Parameter 1 has its value already, so SQLParamData never names it; parameters 2 and 3 follow
  // in number order.
  ASSERT_EQ(bind(1, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(bind(2, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, token2, 0, &atExec2), SQL_SUCCESS);
  ASSERT_EQ(bind(3, SQL_C_LONG, SQL_INTEGER, 0, 0, &token3, 0, &atExec3), SQL_SUCCESS);

  // SQLPutData before any execution is a sequence error.
  EXPECT_EQ(put("early"), SQL_ERROR);
  EXPECT_EQ(state(), "S1010");
  ASSERT_EQ(statement_->SQLExecute(), SQL_NEED_DATA);
  // While data is awaited the cursor state is cursorExecuting, yet the driver has not run
  // (executions stays 0 until the last SQLParamData).
  EXPECT_EQ(statement_->getCursorState(), cursorExecuting);
  EXPECT_EQ(statement_->params_[1]->precision, 5000u) << "the length at execution declares it";
  EXPECT_EQ(put("early"), SQL_ERROR) << "before SQLParamData named the parameter";
  EXPECT_EQ(state(), "S1010");

  SQLPOINTER token = nullptr;
  ASSERT_EQ(statement_->SQLParamData(&token), SQL_NEED_DATA);
  // The token is the value pointer bound for parameter 2.
  EXPECT_EQ(token, token2);
  // Asking for the next parameter before anything was put for this one is S1010.
  EXPECT_EQ(statement_->SQLParamData(&token), SQL_ERROR) << "no data was put";
  EXPECT_EQ(state(), "S1010");
  // An invalid negative length is S1090 and names the parameter. It does not end the dialogue: the
  // next SQLPutData still goes to parameter 2.
  EXPECT_EQ(statement_->SQLPutData(token2, -5), SQL_ERROR);
  UnitDiagnostic d = nextDiagnostic(statement_->getErrorList());
  EXPECT_EQ(d.state, "S1090");
  EXPECT_NE(d.text.find("Negative length given for parameter 2."), std::string::npos);
  ASSERT_EQ(put("hello "), SQL_SUCCESS);
  // A SQL_NTS piece is measured to its terminator; the two pieces join into "hello world".
  ASSERT_EQ(statement_->SQLPutData(const_cast<char*>("world"), SQL_NTS), SQL_SUCCESS);
  // SQL_NULL_DATA after data was put is S1090, and the collected text stays.
  EXPECT_EQ(statement_->SQLPutData(nullptr, SQL_NULL_DATA), SQL_ERROR) << "NULL after data";
  EXPECT_EQ(state(), "S1090");

  ASSERT_EQ(statement_->SQLParamData(&token), SQL_NEED_DATA);
  EXPECT_EQ(token, &token3);
  SQLINTEGER three = 3;
  // For a fixed-size C type the length 0 is not used: the driver later receives the full four
  // bytes.
  ASSERT_EQ(statement_->SQLPutData(&three, 0), SQL_SUCCESS);
  // A second piece for a fixed-size C type is 22003.
  EXPECT_EQ(statement_->SQLPutData(&three, 0), SQL_ERROR) << "a number comes in one piece";
  EXPECT_EQ(state(), "22003");
  EXPECT_EQ(statement_->executions, 0);
  ASSERT_EQ(statement_->SQLParamData(&token), SQL_SUCCESS);
  EXPECT_EQ(statement_->executions, 1);

  // All three values reach the driver in number order, the collected text as a single bindWhole
  // call.
  ASSERT_EQ(statement_->bound.size(), 3u);
  EXPECT_EQ(statement_->bound[0].number, 1);
  EXPECT_EQ(statement_->bound[1].number, 2);
  EXPECT_EQ(statement_->bound[1].value, "hello world");
  EXPECT_EQ(statement_->bound[1].mode, bindWhole);
  EXPECT_EQ(statement_->bound[2].number, 3);
  EXPECT_EQ(statement_->bound[2].value, std::string("\3\0\0\0", 4));
  // Once executed no data is pending, so another SQLParamData is S1010.
  EXPECT_EQ(statement_->SQLParamData(&token), SQL_ERROR);
  EXPECT_EQ(state(), "S1010");
}

TEST_F(ParamsTest, PiecesMeetTheirLimits) {
  // rcs are the returns of successive 3000-byte puts. SQL_CHAR at 8000 takes 3000 and 3000, then
  // cuts the third piece to 2000 with 01004, collecting 8000. SQL_LONGVARCHAR at 8000 refuses that
  // third piece with 22001 instead. A precision of 70000 without pieces fails the first put with
  // S1001. Precision 0 takes all 9000. Text for SQL_INTEGER keeps 4096 of the 6000 offered, with
  // 01004.
  struct Case {
    SQLSMALLINT sqlType;
    SQLULEN precision;
    bool pieces;  // the driver takes long values in pieces
    std::vector<SQLRETURN> rcs;
    const char* lastState;
    size_t collected;
  } cases[] = {
      {SQL_CHAR, 8000, false, {SQL_SUCCESS, SQL_SUCCESS, SQL_SUCCESS_WITH_INFO}, "01004", 8000},
      {SQL_LONGVARCHAR, 8000, false, {SQL_SUCCESS, SQL_SUCCESS, SQL_ERROR}, "22001", 6000},
      {SQL_LONGVARCHAR, 70000, false, {SQL_ERROR}, "S1001", 0},
      {SQL_LONGVARCHAR, 0, false, {SQL_SUCCESS, SQL_SUCCESS, SQL_SUCCESS}, "", 9000},
      {SQL_LONGVARCHAR, 70000, true, {SQL_SUCCESS, SQL_SUCCESS, SQL_SUCCESS}, "", 9000},
      {SQL_INTEGER, 0, false, {SQL_SUCCESS, SQL_SUCCESS_WITH_INFO}, "01004", 4096},
  };
  for (const Case& c : cases) {
    // The flag lives on the connection, so each case sets or clears it rather than inheriting the
    // previous case's.
    if (c.pieces) connection_->addFlags(BaseConnection::flagLongDataInPieces);
    else connection_->clearFlags(BaseConnection::flagLongDataInPieces);
    ASSERT_EQ(prepare(statement_, "insert into t values (?)"), SQL_SUCCESS);
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    char token[] = "t";
    ASSERT_EQ(bind(1, SQL_C_CHAR, c.sqlType, c.precision, 0, token, 0, &atExec), SQL_SUCCESS);
    // Cleared after binding and before execution, so bound holds only this case's deliveries.
    statement_->bound.clear();
    ASSERT_EQ(statement_->SQLExecute(), SQL_NEED_DATA);
    SQLPOINTER got = nullptr;
    ASSERT_EQ(statement_->SQLParamData(&got), SQL_NEED_DATA);
    const std::string piece(3000, 'p');
    std::string label = std::to_string(c.sqlType) + "/" + std::to_string(c.precision);
    for (SQLRETURN rc : c.rcs) EXPECT_EQ(put(piece), rc) << label;
    EXPECT_EQ(state(), c.lastState) << label;
    // States starting with S or 2 are errors: SQL_CLOSE abandons the dialogue so the next case can
    // prepare. 01004 is only a warning, and the statement goes on to run.
    if (c.lastState[0] == 'S' || c.lastState[0] == '2') {
      ASSERT_EQ(statement_->SQLFreeStmt(SQL_CLOSE), SQL_SUCCESS);
      continue;
    }
    ASSERT_EQ(statement_->SQLParamData(&got), SQL_SUCCESS) << label;
    if (!c.pieces) {
      ASSERT_EQ(statement_->bound.size(), 1u);
      EXPECT_EQ(statement_->bound[0].value.size(), c.collected) << label;
      continue;
    }
    // The driver saw every piece, then the end.
    std::vector<int> modes;
    size_t bytes = 0;
    for (const auto& b : statement_->bound) {
      modes.push_back(b.mode);
      bytes += b.value.size();
    }
    // In piece mode each SQLPutData reaches the driver as its own call, and the closing
    // SQLParamData adds a last-piece call. Their bytes total all 9000; nothing is cut at a
    // precision of 70000.
    EXPECT_EQ(modes, (std::vector<int>{bindFirstPiece, bindNextPiece, bindNextPiece, bindLastPiece}));
    EXPECT_EQ(bytes, c.collected);
  }
  // state() in the loop took every diagnostic, so text() finds an empty list here.
  std::string last = text();
  EXPECT_EQ(last, "") << "no message left";
}

// A declared precision larger than what can be collected is refused at the first SQLPutData with
// S1001. In these cases the limit lies between 65536 and 70000 characters in each locale and
// width.
TEST_F(ParamsTest, PrecisionAboveWhatCanBeCollected) {
  // What can be collected counts the driver's characters, whatever bytes
  // the application takes for each (two for wide text, up to three for
  // narrow text under UTF-8).
  struct Case {
    const char* locale;
    SQLSMALLINT cType;
    SQLULEN precision;
    bool refused;
  } cases[] = {
      {"C", SQL_C_CHAR, 70000, true},       {"C", SQL_C_CHAR, 65536, false},
      {"C", SQL_C_WCHAR, 40000, false},     {"C", SQL_C_WCHAR, 70000, true},
      {"C.UTF-8", SQL_C_CHAR, 40000, false}, {"C.UTF-8", SQL_C_CHAR, 70000, true},
  };
  // LC_CTYPE is process-wide and the cases switch it, so the old value is saved here and restored
  // after the loop.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  for (const Case& c : cases) {
    const std::string label = std::string(c.locale) + "/" + std::to_string(c.cType) + "/" + std::to_string(c.precision);
    // The locale must exist on the machine running the tests.
    ASSERT_NE(std::setlocale(LC_CTYPE, c.locale), nullptr);
    ASSERT_EQ(prepare(statement_, "insert into t values (?)"), SQL_SUCCESS);
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    char token[] = "t";
    ASSERT_EQ(bind(1, c.cType, SQL_VARCHAR, c.precision, 0, token, 0, &atExec), SQL_SUCCESS);
    ASSERT_EQ(statement_->SQLExecute(), SQL_NEED_DATA);
    SQLPOINTER got = nullptr;
    ASSERT_EQ(statement_->SQLParamData(&got), SQL_NEED_DATA);
    if (!c.refused) {
      // An accepted precision takes a short value: two characters, as four bytes for wide text.
      EXPECT_EQ(put(c.cType == SQL_C_WCHAR ? std::string("a\0b\0", 4) : "ab"), SQL_SUCCESS) << label;
      EXPECT_EQ(statement_->SQLParamData(&got), SQL_SUCCESS) << label;
      ASSERT_EQ(statement_->SQLFreeStmt(SQL_CLOSE), SQL_SUCCESS);
      continue;
    }
    // With a refused precision the first piece fails, however small.
    EXPECT_EQ(put("abc"), SQL_ERROR) << label;
    UnitDiagnostic d = nextDiagnostic(statement_->getErrorList());
    EXPECT_EQ(d.state, "S1001") << label;
    EXPECT_NE(d.text.find("Parameter number 1 was declared with a precision of " + std::to_string(c.precision) +
                          " which is larger"),
              std::string::npos)
        << label;
    // After the failed put, SQL_CLOSE ends the waiting dialogue.
    EXPECT_EQ(statement_->getCursorState(), cursorNeedData) << "a failing SQLPutData changes no state";
    ASSERT_EQ(statement_->SQLFreeStmt(SQL_CLOSE), SQL_SUCCESS);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

// With textual set, each parameter is written into the executed text as a literal, and
// executedTexts records each text the driver ran. Numbers come padded with spaces; doubles in E
// notation with every digit needed to read back the same value; text quoted with its single quotes
// doubled and cut to the precision (with 01004); NULL as the word NULL. Dates, binary and bit take
// the angle-bracket forms shown.
TEST_F(ParamsTest, TextualParametersBecomeLiterals) {
  statement_->textual = true;
  struct Case {
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLULEN precision;
    std::string value;
    SQLLEN length;
    const char* literal;
    const char* state;
  } cases[] = {
      {SQL_C_DOUBLE, SQL_DOUBLE, 15, "", 8, " 1234567890E0 ", ""},
      // Every digit that makes the same double again.
      {SQL_C_DOUBLE, SQL_FLOAT, 15, "third", 8, " 0.33333333333333331E0 ", ""},
      {SQL_C_DOUBLE, SQL_REAL, 7, "tiny", 8, " 4.9406564584124654e-324 ", ""},
      {SQL_C_LONG, SQL_INTEGER, 10, "", 4, " 42 ", ""},
      {SQL_C_CHAR, SQL_VARCHAR, 20, "O'Brien", SQL_NTS, "'O''Brien'", ""},
      {SQL_C_CHAR, SQL_VARCHAR, 3, "abcdef", 6, "'abc'", "01004"},
      {SQL_C_CHAR, SQL_VARCHAR, 20, "", SQL_NULL_DATA, "NULL", ""},
      {SQL_C_CHAR, SQL_DATE, 10, "1999-12-31", SQL_NTS, "'1999-12-31'", ""},
      {SQL_C_DATE, SQL_DATE, 10, "", 6, "<D:1999-12-31>", ""},
      {SQL_C_BINARY, SQL_VARBINARY, 4, std::string("\x01\xAB", 2), 2, "<B:01AB>", ""},
      {SQL_C_CHAR, SQL_BIT, 1, "1", SQL_NTS, "<L:1>", ""},
      {SQL_C_WCHAR, SQL_WVARCHAR, 10, std::string("h\0i\0", 4), 4, "'hi'", ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(prepare(statement_, "insert into t values (?, ?)"), SQL_SUCCESS);
    // The value field picks the double: "third" gives 1/3, "tiny" the smallest subnormal double,
    // and any other value 1234567890.
    double dbl = c.value == "third" ? 1.0 / 3.0 : c.value == "tiny" ? 4.9406564584124654e-324 : 1234567890;
    SQLINTEGER lng = 42;
    DATE_STRUCT date = {1999, 12, 31};
    // Text goes into a terminated copy, so SQL_NTS finds an end and the buffer size counts the
    // terminator.
    std::string buffer = c.value;
    buffer.push_back('\0');
    // The C type chooses which storage the bound pointer refers to; text, wide and binary cases
    // use buffer.
    void* value = c.cType == SQL_C_DOUBLE ? static_cast<void*>(&dbl)
                  : c.cType == SQL_C_LONG ? static_cast<void*>(&lng)
                  : c.cType == SQL_C_DATE ? static_cast<void*>(&date)
                                          : static_cast<void*>(&buffer[0]);
    SQLLEN length = c.length;
    ASSERT_EQ(bind(1, c.cType, c.sqlType, c.precision, 0, value, SQLLEN(buffer.size()), &length), SQL_SUCCESS);
    SQLINTEGER second = 7;
    // A second integer parameter shows that literals fill the markers in order.
    ASSERT_EQ(bind(2, SQL_C_LONG, SQL_INTEGER, 0, 0, &second, 0, nullptr), SQL_SUCCESS);
    statement_->executedTexts.clear();
    SQLRETURN rc = statement_->SQLExecute();
    EXPECT_EQ(rc, *c.state ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << c.literal;
    EXPECT_EQ(state(), c.state) << c.literal;
    ASSERT_EQ(statement_->executedTexts.size(), 1u) << c.literal;
    // The statement's ", " followed by the literal " 7 " gives two spaces before 7.
    EXPECT_EQ(statement_->executedTexts[0], std::string("insert into t values (") + c.literal + ",  7 )");
  }
}

TEST_F(ParamsTest, TextualNarrowTextComesInAsAnsi) {
  // Under UTF-8 the application's text becomes the ANSI bytes of the
  // literal, cut to the precision between characters; bytes that are no
  // UTF-8 are refused and nothing runs.
  statement_->textual = true;
  // The second case's quote comes out doubled between the converted characters. The third is cut
  // to 2 characters, not 2 bytes, with 01004. LONGVARCHAR with precision 0 cuts nothing.
  struct Case {
    std::string value;
    SQLSMALLINT sqlType;
    SQLULEN precision;
    std::string literal;  // empty: refused
    const char* state;
  } cases[] = {
      {"\xC3\x88ve", SQL_VARCHAR, 20, "'\xC8ve'", ""},
      {"\xE2\x82\xAC'\xC5\x92", SQL_VARCHAR, 20, "'\x80''\x8C'", ""},
      {"\xC5\x92uvre", SQL_VARCHAR, 2, "'\x8Cu'", "01004"},
      {"\xC3\xA9t\xC3\xA9", SQL_LONGVARCHAR, 0, "'\xE9t\xE9'", ""},
      {"x\xC3(", SQL_VARCHAR, 20, "", "22005"},
      {"\xE2\x82\xBD", SQL_VARCHAR, 20, "", "22005"},  // U+20BD: no ANSI character
  };
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (const Case& c : cases) {
    ASSERT_EQ(prepare(statement_, "insert into t values (?)"), SQL_SUCCESS);
    std::string buffer = c.value;
    // The same variable is the buffer size and the indicator: the whole byte string, without a
    // terminator, is the value.
    SQLLEN length = SQLLEN(buffer.size());
    ASSERT_EQ(bind(1, SQL_C_CHAR, c.sqlType, c.precision, 0, &buffer[0], length, &length), SQL_SUCCESS);
    statement_->executedTexts.clear();
    const SQLRETURN rc = statement_->SQLExecute();
    EXPECT_EQ(state(), c.state) << c.literal;
    if (c.literal.empty()) {
      EXPECT_EQ(rc, SQL_ERROR);
      // A refused value means no text reached the driver at all.
      EXPECT_TRUE(statement_->executedTexts.empty());
      continue;
    }
    EXPECT_EQ(rc, *c.state ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << c.literal;
    ASSERT_EQ(statement_->executedTexts.size(), 1u) << c.literal;
    EXPECT_EQ(statement_->executedTexts[0], "insert into t values (" + c.literal + ")");
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
