// The expression evaluator: values of expressions compiled from SQL text
// and run against rows of the test file driver; NULL-aware and xBase text
// comparison, three-valued logic with undecidable values, outer-join
// prefixes, the scalar functions and their limits, parameters, key
// segments, CURRENT OF, and the bounds that keep the scratch area whole.
#include "tests/flat/flat_sql_test_support.h"

#include "base/handles/base_messages.h"
#include "flat/connection/flat_changes.h"
#include "flat/flat_message_ids.h"
#include "flat/query/flat_agg_field.h"

namespace {

class FlatEvaluatorTest : public FlatSqlFixture {};

struct ValueCase {
  const char* expression;
  const char* expected;
};

TEST_F(FlatEvaluatorTest, ValuesInNullAwareMode) {
  const ValueCase cases[] = {
      // arithmetic, NULL and division by zero
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"2 ** 3", "8"},
      {"- -5", "5"},
      {"-(2 - 5)", "3"},
      {"7 / 2", "3.5"},
      {"5 / 0", "NULL"},
      {"MOD(5, 0)", "NULL"},
      {"MOD(7, 3)", "1"},
      {"MOD(-7, 3)", "-1"},
      {"POW(2, 10)", "1024"},
      {"1 + NULL", "NULL"},
      {"NULL * 2", "NULL"},
      // three-valued logic
      {"NOT NULL", "NULL"},
      {"NULL AND .F.", "FALSE"},
      {"NULL AND .T.", "NULL"},
      {"NULL OR .T.", "TRUE"},
      {"NULL OR .F.", "NULL"},
      {"NOT .T.", "FALSE"},
      {".Y. AND NOT .F.", "TRUE"},
      // comparisons with NULL: two NULLs behave as equal values
      {"NULL = NULL", "TRUE"},
      {"NULL <= NULL", "TRUE"},
      {"NULL >= NULL", "TRUE"},
      {"NULL <> NULL", "FALSE"},
      {"NULL < NULL", "FALSE"},
      {"NULL > NULL", "FALSE"},
      {"1 = NULL", "FALSE"},
      {"1 <> NULL", "FALSE"},
      {"NULL IN (1, NULL)", "FALSE"},
      {"NULL BETWEEN 1 AND 2", "FALSE"},
      {"2 BETWEEN NULL AND 3", "FALSE"},
      {"NULL IS NULL", "TRUE"},
      {"1 IS NOT NULL", "TRUE"},
      // text comparison: whole texts without trailing blanks
      {"'AB ' = 'AB'", "TRUE"},
      {"'ABC' = 'AB'", "FALSE"},
      {"'AB' < 'ABC'", "TRUE"},
      {"'abc' LIKE 'a%'", "TRUE"},
      {"'abc' LIKE 'A%'", "FALSE"},
      {"'abc' LIKE 'a_c'", "TRUE"},
      {"'a%c' LIKE 'a\\%c'", "TRUE"},
      {"'abc' LIKE 'a\\%c'", "FALSE"},
      {"'abc' NOT LIKE 'x%'", "TRUE"},
      // other comparisons
      {"3 BETWEEN 1 AND 5", "TRUE"},
      {"6 NOT BETWEEN 1 AND 5", "TRUE"},
      {"3 IN (1, 2, 3)", "TRUE"},
      {"4 NOT IN (1, 2, 3)", "TRUE"},
      {"'B' IN ('A', 'B')", "TRUE"},
      {".T. = 1", "TRUE"},
      {".F. = 0", "TRUE"},
      {"2 != 3", "TRUE"},
      {"2 # 2", "FALSE"},
      {"2 !< 2", "TRUE"},
      // numbers order by value, -0 equal to 0; an overflow to infinity
      // orders beyond every number; a NaN (infinity less infinity) equals
      // itself, as its bits do
      {"-0 = 0", "TRUE"},
      {"-0 < 0", "FALSE"},
      {"-2.5 < -2", "TRUE"},
      {"-3 >= -2", "FALSE"},
      {"0.1 + 0.2 > 0.3", "TRUE"},
      {"POW(10, 400) > POW(10, 300)", "TRUE"},
      {"-POW(10, 400) < -POW(10, 300)", "TRUE"},
      {"POW(10, 400) - POW(10, 400) = POW(10, 400) - POW(10, 400)", "TRUE"},
      {"POW(10, 400) - POW(10, 400) <> 0", "TRUE"},
      {"{07/04/1995} = {07/04/1995 00:00:00}", "TRUE"},
      // text functions
      {"SUBSTR('ABCDEF', 3)", "CDEF"},
      {"SUBSTR('ABCDEF', 2, 3)", "BCD"},
      {"SUBSTR('ABC', 5, 1)", ""},
      {"SUBSTR('ABC', 0)", "ABC"},
      {"SUBSTR('ABC', -4, 2)", "AB"},
      {"SUBSTR('ABC', 2, -1)", ""},
      {"LEFT('ABC', 2)", "AB"},
      {"LEFT('ABC', -1)", ""},
      {"RIGHT('ABC', 5)", "ABC"},
      {"RIGHT('ABC', 2)", "BC"},
      {"RIGHT('ABC', -2)", ""},
      {"SPACE(3)", "   "},
      {"SPACES(0)", ""},
      {"LEN('ABC')", "3"},
      {"LEN('')", "0"},
      {"CHR(65)", "A"},
      {"UPPER('abc')", "ABC"},
      {"LOWER('ABC')", "abc"},
      {"UPPER('\xe9t\xe9')", "\xc9T\xc9"},
      {"LTRIM('  a ')", "a "},
      {"RTRIM('  a ')", "  a"},
      {"TRIM('a  ')", "a"},
      {"'A' + 'B'", "AB"},
      {"'AB  ' - 'CD'", "ABCD  "},
      {"'AB' + NULL", "AB"},
      {"NULL + 'AB'", "NULL"},
      // number functions
      {"INT(-2.7)", "-2"},
      {"INT(2.7)", "2"},
      {"ROUND(2.5, 0)", "3"},
      {"ROUND(-2.5, 0)", "-3"},
      {"ROUND(1.2345, 2)", "1.23"},
      {"ROUND(1250, -2)", "1300"},
      {"MIN(3, 4)", "3"},
      {"MAX(3, 4)", "4"},
      {"VAL('  -12.500xy')", "-12.5"},
      {"NUMVAL('42')", "42"},
      {"STR(3.14159, 6, 2)", "  3.14"},
      {"STR(123456, 3)", "***"},
      {"STR(-1.5, 5, 1)", " -1.5"},
      {"STR(42)", "        42"},
      {"STR(-0.004, 5, 2)", " 0.00"},
      {"STR(123.456, 5, 2)", "123.4"},
      {"STR(-123, 4)", "-123"},
      {"STR(-123, 3)", "***"},
      // dates
      {"{07/04/1995}", "1995-07-04"},
      {"{07/04/1995} + 1", "1995-07-05"},
      {"1 + {07/04/1995}", "1995-07-05"},
      {"{07/04/1995} - 4", "1995-06-30"},
      {"{07/05/1995} - {07/04/1995}", "1"},
      {"{07/04/1995 12:00:00}", "1995-07-04+0.500000"},
      {"MONTH({07/04/1995})", "7"},
      {"DAY({07/04/1995})", "4"},
      {"YEAR({07/04/1995})", "1995"},
      {"DTOS({07/04/1995})", "19950704"},
      {"DTOC({07/04/1995})", "07/04/95"},
      {"DTOC({07/04/1995}, 12, '-')", "1995-07-04"},
      {"DTOC({07/04/1995}, 11)", "04/07/1995"},
      {"CTOD('07/04/95')", "1995-07-04"},
      {"DATEVAL('1995-07-04', 2, '-')", "1995-07-04"},
      {"CTOD('junk')", "NULL"},
      {"CTOD('00/00/00')", "NULL"},
      // any type
      {"STRVAL(.T.)", "True"},
      {"STRVAL(.F.)", "False"},
      {"STRVAL(1.5)", "1.5"},
      {"STRVAL({07/04/1995})", "07/04/95"},
      {"STRVAL('x')", "x"},
      {"IIF(.T., 'a', 'b')", "a"},
      {"IIF(.F., 'a', 'b')", "b"},
      {"IIF(NULL, 1, 2)", "NULL"},
      {"IIF(.T., NULL, 2)", "NULL"},
  };
  for (const ValueCase& c : cases) EXPECT_EQ(value(c.expression), c.expected) << c.expression;
}

TEST_F(FlatEvaluatorTest, LimitsAndRefusals) {
  const ValueCase cases[] = {
      {"STR(1, 2, 2)", "ERROR 3949"},
      {"STR(1, 0)", "ERROR 3949"},
      {"STR(1, 2000)", "ERROR 3945"},
      {"CHR(0)", "ERROR 3952"},
      {"CHR(256)", "ERROR 3952"},
      {"SPACE(513)", "ERROR 3945"},
      {"SPACE(512) + SPACE(512)", ""},  // checked by length below
      {"SPACE(512) + SPACE(512) + 'x'", "ERROR 3945"},
      {"SPACE(512) - SPACE(512) + 'x'", "ERROR 3945"},
  };
  for (const ValueCase& c : cases) {
    std::string v = value(c.expression);
    if (std::string(c.expected).empty()) EXPECT_EQ(v.size(), 1024u) << c.expression;
    else EXPECT_EQ(v, c.expected) << c.expression;
  }
  EXPECT_EQ(lastState(), "S1000");
}

// The evaluation stack holds 50 values: an IN list of 48 values (with the
// tested value, 49 on the stack) works, 49 values do not.
TEST_F(FlatEvaluatorTest, InListStackLimit) {
  auto list = [](int n) {
    std::string text = "1 IN (";
    for (int i = 0; i < n; ++i) text += (i ? ", " : "") + std::to_string(i + 1);
    return text + ")";
  };
  EXPECT_EQ(value(list(48)), "TRUE");
  EXPECT_EQ(value(list(49)), "ERROR 3946");
  EXPECT_STREQ(lastText().c_str(), "Stack overflow in expression evaluator.  Query aborted!");
  // A longer list compiles (no fixed code buffer) and fails cleanly.
  EXPECT_EQ(value(list(300)), "ERROR 3946");
}

// Outside NULL-aware mode a text equals another that it begins with, empty
// values are values, and a date that does not parse is the blank date.
TEST_F(FlatEvaluatorTest, XbaseModeOutsideNullAwareMode) {
  const ValueCase cases[] = {
      {"'ABC' = 'AB'", "TRUE"},    {"'AB' = 'ABC'", "FALSE"},  {"'AB ' = 'AB'", "TRUE"},
      {"'AB' = 'AB '", "FALSE"},   {"'AB' IN ('ABC')", "TRUE"}, {"CTOD('junk')", "BLANK"},
      {"DTOS(CTOD('junk'))", "        "},
  };
  for (const ValueCase& c : cases) {
    ASSERT_EQ(prepare(std::string("SELECT ") + c.expression + " FROM one"), kvSuccess) << c.expression;
    head()->clearFlags(FlatSqlDesc::flagNullAware);
    position(1);
    EXPECT_EQ(evaluate(item(0)->code), c.expected) << c.expression;
  }
}

// A program that is one column is answered without the machine in mode 0;
// its value, kind and failures are the machine's, which answers it in any
// other mode (flatEvalPadBlanks changes nothing but key segments), for
// every column kind and row, NULL-aware or not, a result area too small,
// and the table on no record or on its blank outer-join row.
TEST_F(FlatEvaluatorTest, OneColumnAsTheMachine) {
  const char* columns[] = {"emp.ID",     "emp.NAME",   "emp.DEPT", "emp.SAL",
                           "emp.HIRED",  "emp.ACTIVE", "emp.NOTE", "dept.TITLE"};
  for (const char* column : columns) {
    for (int nullAware = 0; nullAware < 2; ++nullAware) {
      const std::string sql = std::string("SELECT ") + column + ", emp.ID FROM emp, dept";
      ASSERT_EQ(prepare(sql), kvSuccess) << sql << " " << lastText();
      if (!nullAware) head()->clearFlags(FlatSqlDesc::flagNullAware);
      uint8_t program[8] = {opColumn, 0, 0, 0, 0, 0, 0, opEnd};
      const FlatSelectField* it = item(0);
      kvPutU32LE(program + 1, it->table->getTableHandle());
      kvPutU16LE(program + 5, it->column);
      for (uint32_t row = 1; row <= 3; ++row) {
        for (uint16_t state : {uint16_t(0), uint16_t(FlatFileDesc::tableNotPositioned),
                               uint16_t(FlatFileDesc::tableBlankRow)}) {
          SCOPED_TRACE(std::string(column) + " row " + std::to_string(row) + " state " + std::to_string(state) +
                       " NULL-aware " + std::to_string(nullAware));
          // EMP on the row, DEPT (two rows) on the row or its last.
          for (FlatFileDesc* t = head()->getFirstTable(); t; t = t->getNextTable()) {
            position(t, t == head()->getFirstTable() ? row : std::min<uint32_t>(row, 2));
            t->setTableFlags(uint16_t(
                (t->getTableFlags() & ~(FlatFileDesc::tableNotPositioned | FlatFileDesc::tableBlankRow)) | state));
          }
          for (uint32_t capacity : {4096u, 4u, 1u}) {
            struct Outcome {
              KvStatus status;
              uint16_t error;
              int16_t length;
              uint8_t kind;
              uint8_t bytes[4096];
            } outcomes[2];
            const uint16_t modes[2] = {0, flatEvalPadBlanks};
            for (int k = 0; k < 2; ++k) {
              Outcome& o = outcomes[k];
              o.length = 7;
              o.kind = 99;
              std::memset(o.bytes, 0xEE, sizeof o.bytes);
              statement_->getErrorList().clearErrors();
              KvErrorKeeper::setErrorList(&statement_->getErrorList());
              o.status = evalExpr(statement_, head(), nullptr, program, o.bytes, capacity, modes[k], &o.length, &o.kind);
              KvErrorKeeper::giveUpErrorList();
              o.error = o.status == kvSuccess ? 0 : lastError();
            }
            ASSERT_EQ(outcomes[0].status, outcomes[1].status) << capacity;
            EXPECT_EQ(outcomes[0].error, outcomes[1].error) << capacity;
            if (outcomes[0].status != kvSuccess) continue;
            EXPECT_EQ(outcomes[0].kind, outcomes[1].kind) << capacity;
            ASSERT_EQ(outcomes[0].length, outcomes[1].length) << capacity;
            const int16_t compared = outcomes[0].kind == flatEvalLogical ? 2 : outcomes[0].length;
            if (compared > 0) {
              EXPECT_EQ(std::memcmp(outcomes[0].bytes, outcomes[1].bytes, size_t(compared)), 0) << capacity;
            }
          }
        }
      }
    }
  }
}

TEST_F(FlatEvaluatorTest, ColumnsOfRows) {
  struct RowCase {
    const char* expression;
    uint32_t row;
    const char* expected;
  } cases[] = {
      {"ID + 1", 1, "2"},
      {"NAME + '|'", 1, "SMITH     |"},
      {"TRIM(NAME) + '|' + DEPT", 2, "JONES|SALE"},
      {"SAL * 2", 1, "2001"},
      {"HIRED", 1, "1995-07-04"},
      {"HIRED + 1", 2, "2000-03-01"},
      {"ACTIVE", 1, "TRUE"},
      {"NOT ACTIVE", 2, "TRUE"},
      {"SAL", 3, "NULL"},
      {"SAL + 1", 3, "NULL"},
      {"HIRED", 3, "NULL"},
      {"ROWID", 2, "2"},
      {"NAME", 3, "          "},
      {"NAME IS NULL", 3, "FALSE"},
      {"IIF(SAL IS NULL, 'none', 'some')", 3, "none"},
  };
  for (const RowCase& c : cases) {
    ASSERT_EQ(prepare(std::string("SELECT ") + c.expression + ", ID FROM emp"), kvSuccess) << c.expression;
    position(c.row);
    EXPECT_EQ(itemValue(0), c.expected) << c.expression;
  }
  // A connection that reads blank texts as NULL tests them so.
  connection_->addEngineFlags(flatBlankIsNull);
  EXPECT_EQ(where("NAME IS NULL", 3), "TRUE");
  EXPECT_EQ(where("NAME IS NULL", 1), "FALSE");
  connection_->clearEngineFlags(flatBlankIsNull);
  EXPECT_EQ(where("NAME = 'SMITH'"), "TRUE");
  EXPECT_EQ(where("NAME = 'SMITH'", 2), "FALSE");
  // Subqueries are answered by the subquery stage (DEPT's IDs are 10 and 20).
  EXPECT_EQ(where("ID IN (SELECT ID FROM dept)"), "FALSE");
  EXPECT_EQ(where("ID * 10 IN (SELECT ID FROM dept)"), "TRUE");
}

// A comparison of a column with a number or date constant, which the
// machine answers without its stack, gives what the general run gives the
// same comparison inside a larger program: the answer, the matched flag,
// and the refusal of a value of another kind, on every row (NULLs too).
TEST_F(FlatEvaluatorTest, ColumnComparisonsAnswerAsTheGeneralRun) {
  const char* columns[] = {"ID", "SAL", "HIRED", "NAME", "ACTIVE"};
  const char* constants[] = {"1", "2", "2000", "1000.5", "-0", "{07/04/1995}", "{02/29/2000}"};
  const char* comparisons[] = {"=", "<>", "<", "<=", ">", ">="};
  uint32_t answered = 0, quickShaped = 0;
  for (uint32_t row = 1; row <= 3; ++row) {
    for (const char* column : columns) {
      for (const char* constant : constants) {
        for (const char* comparison : comparisons) {
          for (bool columnFirst : {true, false}) {
            const std::string plain = columnFirst ? std::string(column) + " " + comparison + " " + constant
                                                  : std::string(constant) + " " + comparison + " " + column;
            uint8_t quickMatched = 7, generalMatched = 7;
            const std::string quick = where(plain, row, &quickMatched);
            if (quick.rfind("PREPARE", 0) == 0) continue;  // refused by the compiler
            // Column and constant are 16 bytes, the comparison and the end 2
            // ("-0" is a constant and a negation).
            if (flatProgramLength(head()->getWhereCode()) == 18) ++quickShaped;
            const std::string general = where("(" + plain + ") AND ID = ID", row, &generalMatched);
            ASSERT_GT(flatProgramLength(head()->getWhereCode()), 18u) << plain;
            EXPECT_EQ(quick, general) << plain << " on row " << row;
            EXPECT_EQ(quickMatched, generalMatched) << plain << " on row " << row;
            if (quick == "TRUE" || quick == "FALSE") ++answered;
          }
        }
      }
    }
  }
  EXPECT_GT(answered, 100u);
  EXPECT_GT(quickShaped, 400u);
}

// A column of a table that has no current row is undecidable, and so is
// every comparison with it; AND and OR decide what they can.
TEST_F(FlatEvaluatorTest, UndecidableValues) {
  ASSERT_EQ(prepare("SELECT e.ID FROM emp e, dept d WHERE e.ID = 1"), kvSuccess);
  position(1);
  FlatFileDesc* dept = head()->getFirstTable()->getNextTable();
  dept->setTableFlags(FlatFileDesc::tableNotPositioned);
  const ValueCase cases[] = {
      {"d.ID = 10", "?"},
      {"d.ID = NULL", "?"},
      {"NULL < d.ID", "?"},
      {"d.ID = 10 AND e.ID = 2", "FALSE"},
      {"d.ID = 10 OR e.ID = 1", "TRUE"},
      {"d.ID = 10 AND e.ID = 1", "?"},
      {"d.ID = 10 OR NULL = 1", "?"},
      {"NOT d.ID = 10", "?"},
      {"d.ID IN (1, 2)", "?"},
      {"1 IN (2, d.ID)", "?"},
      {"1 IN (1, d.ID)", "TRUE"},
      {"d.ID BETWEEN 1 AND 2", "?"},
      {"d.ID IS NULL", "?"},
      {"d.DEPT + 'x' = 'x'", "?"},
  };
  for (const ValueCase& c : cases) {
    ASSERT_EQ(prepare(std::string("SELECT e.ID FROM emp e, dept d WHERE ") + c.expression), kvSuccess)
        << c.expression << " " << lastError();
    position(1);
    head()->getFirstTable()->getNextTable()->setTableFlags(FlatFileDesc::tableNotPositioned);
    EXPECT_EQ(evaluate(head()->getWhereCode()), c.expected) << c.expression;
  }
}

// "*=": a blank outer-join row satisfies the comparison; a failed
// comparison under the prefix clears the matched flag.
TEST_F(FlatEvaluatorTest, OuterJoinPrefixes) {
  struct OuterCase {
    const char* condition;
    uint16_t deptFlags;
    uint32_t deptRow;
    const char* expected;
    uint8_t matched;
  } cases[] = {
      {"e.DEPT *= d.DEPT", 0, 1, "TRUE", 1},
      {"e.DEPT *= d.DEPT", 0, 2, "FALSE", 0},
      {"e.DEPT *= d.DEPT", FlatFileDesc::tableBlankRow, 1, "TRUE", 1},
      {"d.DEPT =* e.DEPT", FlatFileDesc::tableBlankRow, 1, "TRUE", 1},
      {"d.DEPT =* e.DEPT", 0, 2, "FALSE", 0},
      {"d.DEPT = 'ACCT'", FlatFileDesc::tableBlankRow, 1, "FALSE", 1},
      {"d.DEPT IS NULL", FlatFileDesc::tableBlankRow, 1, "TRUE", 1},
  };
  for (const OuterCase& c : cases) {
    ASSERT_EQ(prepare(std::string("SELECT e.ID FROM emp e, dept d WHERE ") + c.condition), kvSuccess)
        << c.condition << " " << lastError();
    position(head()->getFirstTable(), 1);
    FlatFileDesc* dept = head()->getFirstTable()->getNextTable();
    position(dept, c.deptRow);
    dept->setTableFlags(uint16_t(dept->getTableFlags() | c.deptFlags));
    uint8_t matched = 9;
    EXPECT_EQ(evaluate(head()->getWhereCode(), nullptr, 0, &matched), c.expected) << c.condition;
    EXPECT_EQ(matched, c.matched) << c.condition;
  }
  // NULL keys (row 1 of each table): two NULLs are equal under "=", but
  // never match under an outer-join prefix, so the outer row gets the blank
  // row.
  writeTable("lkeys", {{"K", 'I', 4, 0}}, {{""}, {"1"}});
  writeTable("rkeys", {{"K", 'I', 4, 0}}, {{""}, {"1"}});
  struct NullKeyCase {
    const char* condition;
    uint32_t leftRow, rightRow;
    const char* expected;
    uint8_t matched;
  } nullCases[] = {
      {"l.K *= r.K", 1, 1, "FALSE", 0},
      {"l.K *= r.K", 2, 1, "FALSE", 0},
      {"l.K *= r.K", 1, 2, "FALSE", 0},
      {"l.K *= r.K", 2, 2, "TRUE", 1},
      {"r.K =* l.K", 1, 1, "FALSE", 0},
      {"l.K = r.K", 1, 1, "TRUE", 1},
  };
  for (const NullKeyCase& c : nullCases) {
    ASSERT_EQ(prepare(std::string("SELECT l.K FROM lkeys l, rkeys r WHERE ") + c.condition), kvSuccess)
        << c.condition << " " << lastError();
    position(head()->getFirstTable(), c.leftRow);
    position(head()->getFirstTable()->getNextTable(), c.rightRow);
    uint8_t matched = 9;
    EXPECT_EQ(evaluate(head()->getWhereCode(), nullptr, 0, &matched), c.expected)
        << c.condition << " rows " << c.leftRow << ", " << c.rightRow;
    EXPECT_EQ(matched, c.matched) << c.condition << " rows " << c.leftRow << ", " << c.rightRow;
  }
  ASSERT_EQ(prepare("SELECT e.ID FROM emp e, dept d WHERE e.DEPT *= d.DEPT"), kvSuccess);
  EXPECT_FALSE(head()->getFirstTable()->getTableFlags() & FlatFileDesc::tableOuterOptional);
  EXPECT_TRUE(head()->getFirstTable()->getNextTable()->getTableFlags() & FlatFileDesc::tableOuterOptional);
}

TEST_F(FlatEvaluatorTest, Parameters) {
  ASSERT_EQ(prepare("SELECT ID FROM emp WHERE NAME = ? AND ID = ? AND HIRED = ? AND SAL > ?"), kvSuccess);
  FlatParamValues* params = statement_->getParamValues();
  EXPECT_EQ(params->getCount(), 4);
  EXPECT_EQ(params->find(0)->markerType, SQL_VARCHAR);
  EXPECT_EQ(params->find(1)->markerType, SQL_DOUBLE);
  EXPECT_EQ(params->find(2)->markerType, SQL_DATE);
  DATE_STRUCT date = {1995, 7, 4};
  double id = 1;
  ASSERT_EQ(params->setValue(0, SQL_CHAR, flatItChar, "SMITH", 5), kvSuccess);
  ASSERT_EQ(params->setValue(1, SQL_INTEGER, flatItDouble, &id, 8), kvSuccess);
  ASSERT_EQ(params->setValue(2, SQL_DATE, flatItDate, &date, sizeof(date)), kvSuccess);
  ASSERT_EQ(params->setValue(3, SQL_NUMERIC, flatItDecimalText, "999.5", 5), kvSuccess);
  position(1);
  EXPECT_EQ(evaluate(head()->getWhereCode()), "TRUE");
  ASSERT_EQ(params->setValue(3, SQL_NUMERIC, flatItDecimalText, "1000.5", 6), kvSuccess);
  EXPECT_EQ(evaluate(head()->getWhereCode()), "FALSE");
  // No value (length 0) is NULL in NULL-aware mode.
  ASSERT_EQ(params->setValue(0, SQL_CHAR, flatItChar, nullptr, 0), kvSuccess);
  EXPECT_EQ(evaluate(head()->getWhereCode()), "FALSE");

  // A parameter value of any length is read whole, in room made for it
  // behind what is in use, and so is a long value put at execution time.
  ASSERT_EQ(prepare("SELECT ID FROM emp WHERE ? = NAME"), kvSuccess);
  std::string big(2000, 'x');
  ASSERT_EQ(params->setValue(0, SQL_VARCHAR, flatItChar, big.data(), uint32_t(big.size())), kvSuccess);
  position(1);
  EXPECT_EQ(evaluate(head()->getWhereCode()), "FALSE");
  ASSERT_EQ(prepare("SELECT ID FROM emp WHERE NAME < ? AND LEN(?) = 2000"), kvSuccess);
  ASSERT_EQ(params->setValue(0, SQL_VARCHAR, flatItChar, big.data(), uint32_t(big.size())), kvSuccess);
  ASSERT_EQ(params->setValue(1, SQL_VARCHAR, flatItChar, big.data(), uint32_t(big.size())), kvSuccess);
  position(1);
  EXPECT_EQ(evaluate(head()->getWhereCode()), "TRUE");
  ASSERT_EQ(prepare("SELECT ID FROM emp WHERE LEN(?) > 0"), kvSuccess);
  uint32_t offset = 0;
  use(connection_);
  ASSERT_EQ(flatSpoolLongValue(head()->getFirstTable(), flatSpoolWhole, big.data(), uint32_t(big.size()), &offset),
            kvSuccess);
  useNone();
  ASSERT_EQ(params->setLongValue(0, SQL_LONGVARCHAR, int32_t(offset)), kvSuccess);
  position(1);
  ASSERT_EQ(prepare("SELECT ID FROM emp WHERE LEN(?) = 2000"), kvSuccess);
  ASSERT_EQ(params->setLongValue(0, SQL_LONGVARCHAR, int32_t(offset)), kvSuccess);
  position(1);
  EXPECT_EQ(evaluate(head()->getWhereCode()), "TRUE");
}

// Columns are read only as far as the scratch area reaches: a value longer
// than the room left fails with the reader's error instead of overrunning.
// A column's value is read whole however wide the column; what the
// evaluator makes of it keeps its limits (texts of at most 1024 bytes).
TEST_F(FlatEvaluatorTest, WideColumnValuesAreReadWhole) {
  std::string wide(2000, 'w'), wider(3000, 'v'), widest(29999, 'u');
  writeTable("wide", {{"A", 'C', 2000, 0}, {"B", 'C', 3000, 0}, {"C", 'C', 30000, 0}}, {{wide, wider, widest + "z"}});
  ASSERT_EQ(prepare("SELECT A + '', LEN(A), B + '', LEN(B), LEN(C), LEFT(C, 3), RIGHT(C, 2) FROM wide"), kvSuccess);
  position(1);
  EXPECT_EQ(evaluate(item(1)->code), "2000");
  EXPECT_EQ(evaluate(item(0)->code), "ERROR 3945");
  EXPECT_EQ(evaluate(item(2)->code), "ERROR 3945");
  EXPECT_EQ(evaluate(item(3)->code), "3000");
  EXPECT_EQ(evaluate(item(4)->code), "30000");
  EXPECT_EQ(evaluate(item(5)->code), "uuu");
  EXPECT_EQ(evaluate(item(6)->code), "uz");
  // Comparisons and LIKE read both sides whole, a column beside another
  // and behind a constant included.
  const struct {
    const char* condition;
    const char* answer;
  } cases[] = {
      {"B = 'v'", "FALSE"},
      {"B <> 'v'", "TRUE"},
      {"B > 'vvv'", "TRUE"},
      {"C LIKE '%z'", "TRUE"},
      {"C LIKE '%uz%' AND A LIKE 'w%' AND B LIKE '%v'", "TRUE"},
      {"'x' > C AND LEN(A) = 2000", "TRUE"},
      {"C = A", "FALSE"},
      {"B = B AND C = C", "TRUE"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(prepare(std::string("SELECT 1 FROM wide WHERE ") + c.condition), kvSuccess) << lastText();
    position(1);
    EXPECT_EQ(evaluate(head()->getWhereCode()), c.answer) << c.condition;
  }
}

// Opcode 44: values padded and made byte-comparable into one fixed key.
TEST_F(FlatEvaluatorTest, KeySegments) {
  uint8_t program[64];
  uint8_t* p = program;
  *p++ = opNumber;
  flatPutDouble(p, -2.5);
  p += 8;
  *p++ = opKeySegment;
  kvPutU16LE(p, 8);
  p += 2;
  *p++ = opText;
  *p++ = 'A';
  *p++ = 'B';
  *p++ = 0;
  *p++ = opKeySegment;
  kvPutU16LE(p, 12);
  p += 2;
  *p++ = opLogical;
  *p++ = 1;
  *p++ = opKeySegment;
  kvPutU16LE(p, 13);
  p += 2;
  *p++ = opNull;
  *p++ = opKeySegment;
  kvPutU16LE(p, 16);
  p += 2;
  *p = opEnd;
  ASSERT_EQ(prepare("SELECT X FROM one"), kvSuccess);
  for (uint16_t mode : {uint16_t(0), uint16_t(flatEvalPadBlanks)}) {
    uint8_t out[64];
    int16_t length = 0;
    ASSERT_EQ(evalExpr(statement_, head(), nullptr, program, out, sizeof(out), mode, &length), kvSuccess);
    ASSERT_EQ(length, 16);
    uint8_t number[8];
    double v = -2.5;
    std::memcpy(number, &v, 8);
    MakeMemComparable(number);
    EXPECT_EQ(std::memcmp(out, number, 8), 0);
    const uint8_t pad = mode ? ' ' : 0;
    const uint8_t rest[8] = {'A', 'B', pad, pad, 2, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out + 8, rest, 8), 0) << mode;
  }
}

TEST_F(FlatEvaluatorTest, AggregateValues) {
  ASSERT_EQ(prepare("SELECT COUNT(*), SUM(SAL), MAX(NAME) FROM emp"), kvSuccess);
  KvArray& records = head()->getAggregates();
  ASSERT_EQ(records.getCount(), 3);
  EXPECT_EQ(evaluate(item(0)->code), "0");
  EXPECT_EQ(evaluate(item(1)->code), "NULL") << "no values: NULL";
  auto* count = static_cast<FlatAggField*>(records.getAt(0));
  auto* sum = static_cast<FlatAggField*>(records.getAt(1));
  auto* max = static_cast<FlatAggField*>(records.getAt(2));
  count->count = 3;
  sum->count = 2;
  double total = 3000.5;
  std::memcpy(sum->value, &total, 8);
  max->count = 2;
  std::memcpy(max->value, "SMITH", 6);
  EXPECT_EQ(evaluate(item(0)->code), "3");
  EXPECT_EQ(evaluate(item(1)->code), "3000.5");
  EXPECT_EQ(evaluate(item(2)->code), "SMITH");
}

// CURRENT OF is TRUE while a SELECT of the connection has the cursor name;
// otherwise 4013 names it.
TEST_F(FlatEvaluatorTest, CurrentOf) {
  struct Named : FlatTestStatement {
    explicit Named(FlatConnection* c) : FlatTestStatement(c) {}
    void name(const char* text) {
      ramFree(cursorName_);
      cursorName_ = ramAllocStr(kvU(text));
    }
  };
  auto* other = flatBuild<Named>(static_cast<FlatConnection*>(connection_));
  statements_.push_back(other);
  other->name("cur1");
  ASSERT_EQ(prepare("SELECT ID FROM emp", other), kvSuccess);
  EXPECT_EQ(where("CURRENT OF cur1"), "TRUE");
  EXPECT_EQ(where("CURRENT OF Cur1"), "ERROR 4013");
  EXPECT_EQ(lastText(), "Cursor name not found in the currently active list of statements : Cur1");
}

TEST_F(FlatEvaluatorTest, ResultCapacity) {
  ASSERT_EQ(prepare("SELECT 'abcdef' FROM one"), kvSuccess);
  uint8_t out[4];
  int16_t length = 0;
  KvErrorKeeper::setErrorList(&statement_->getErrorList());
  EXPECT_EQ(evalExpr(statement_, head(), nullptr, item(0)->code, out, sizeof(out), 0, &length), kvFailure);
  KvErrorKeeper::giveUpErrorList();
  EXPECT_EQ(lastError(), msgExpressionLimit);
}

}  // namespace
