// The prepared condition: which WHERE programs it takes, and that its
// answer for a row is the machine's for the same program, over a table of
// conditions (conjunctions, BETWEEN, text and number constants, LIKE,
// columns of two tables, kinds the machine refuses) on rows with NULLs,
// negative numbers, blanks and case, with and without NULL-aware mode and
// the international order, and with the second table of a join on no
// record or on its blank outer-join row.
#include "tests/flat/flat_sql_test_support.h"

#include "flat/connection/flat_connection.h"
#include "flat/connection/flat_file_desc.h"

namespace {

class FlatEvalPreparedTest : public FlatSqlFixture {
 protected:
  void SetUp() override {
    FlatSqlFixture::SetUp();
    const std::vector<TestRow> rows = {
        {"1", "1.5", "AB", "2000-01-01", "1", "long text"},
        {"2", "-2", "ab", "1999-12-31", "0", ""},
        {"3", "0", "", "", "", "x"},
        {"4", "", "ABC", "2000-01-02", "1", "AB"},
        {"5", "100", "AB  Z", "1970-01-01", "0", "long"},
        {"6", "-0.25", "\xe9t\xe9", "2000-01-01", "1", "\xe9"},
        {"7", "1.5", "e", "", "", ""},
        {"8", "", "", "", "", ""},
    };
    const std::vector<FlatTestColumn> columns = {{"ID", 'I', 4, 0}, {"N", 'D', 8, 0}, {"C", 'C', 6, 0},
                                                 {"T", 'T', 8, 0},  {"Y", 'Y', 1, 0}, {"L", 'L', 200, 0}};
    writeTable("flt", columns, rows);
    writeTable("flu", columns, rows);
    general_ = newStatement();
  }
  typedef std::vector<std::string> TestRow;

  // The answer of the prepared condition for the current rows: TRUE,
  // FALSE, ? (undecidable), ERROR n, or "machine" when it leaves the row to
  // the machine.
  std::string prepared(const FlatPreparedCondition& condition) {
    statement_->getErrorList().clearErrors();
    KvErrorKeeper::setErrorList(&statement_->getErrorList());
    FlatConditionAnswer answer = flatConditionFalse;
    KvStatus status = kvSuccess;
    const bool answered = flatAnswerCondition(condition, &answer, &status);
    KvErrorKeeper::giveUpErrorList();
    if (!answered) return "machine";
    if (status != kvSuccess) return "ERROR " + std::to_string(lastError());
    return answer == flatConditionTrue ? "TRUE" : answer == flatConditionFalse ? "FALSE" : "?";
  }

  // Positions the tables of the head query for a join case: the first on
  // row n, the second on row m, or (m 0) on no record, or (m -1) on its
  // blank outer-join row.
  void place(uint32_t n, int m) {
    FlatFileDesc* first = head()->getFirstTable();
    position(first, n);
    FlatFileDesc* second = first->getNextTable();
    if (!second) return;
    second->setTableFlags(uint16_t(second->getTableFlags() &
                                   ~(FlatFileDesc::tableNotPositioned | FlatFileDesc::tableBlankRow)));
    if (m > 0) position(second, uint32_t(m));
    else if (m == 0) second->setTableFlags(uint16_t(second->getTableFlags() | FlatFileDesc::tableNotPositioned));
    else second->setTableFlags(uint16_t(second->getTableFlags() | FlatFileDesc::tableBlankRow));
  }

  // For every row (and second-table place), the prepared answer against
  // the machine's for (condition) OR .F., which no preparation takes and
  // which the machine answers as it answers the condition. A row left to
  // the machine is the machine's to answer: it makes room where the
  // prepared condition's fixed area has none.
  void compare(const std::string& from, const std::string& condition, bool taken, bool join) {
    SCOPED_TRACE(condition);
    const std::vector<int> places = join ? std::vector<int>{1, 2, 3, 4, 6, 8, 0, -1} : std::vector<int>{1};
    for (int nullAware = 0; nullAware < 2; ++nullAware) {
      for (int intl = 0; intl < 2; ++intl) {
        SCOPED_TRACE("NULL-aware " + std::to_string(nullAware) + ", international " + std::to_string(intl));
        if (intl) connection_->addEngineFlags(flatIntlSort);
        else connection_->clearEngineFlags(flatIntlSort);
        FlatTestStatement* general = general_;
        ASSERT_EQ(prepare("SELECT 1 FROM " + from + " WHERE (" + condition + ") OR .F.", general), kvSuccess)
            << lastText(general);
        ASSERT_EQ(prepare("SELECT 1 FROM " + from + " WHERE " + condition), kvSuccess) << lastText();
        if (!nullAware) {
          head()->clearFlags(FlatSqlDesc::flagNullAware);
          head(general)->clearFlags(FlatSqlDesc::flagNullAware);
        }
        FlatPreparedCondition condition;
        FlatPreparedCondition notTaken;
        EXPECT_FALSE(flatPrepareCondition(general, head(general), 0, head(general)->getWhereCode(), &notTaken));
        ASSERT_EQ(flatPrepareCondition(statement_, head(), 0, head()->getWhereCode(), &condition), taken);
        if (!taken) continue;
        for (uint32_t n = 1; n <= 8; ++n) {
          for (int m : places) {
            SCOPED_TRACE("row " + std::to_string(n) + ", second " + std::to_string(m));
            place(n, m);
            FlatFileDesc* first = head(general)->getFirstTable();
            position(first, n);
            if (FlatFileDesc* second = first->getNextTable()) {
              FlatFileDesc* mine = head()->getFirstTable()->getNextTable();
              if (m > 0) position(second, uint32_t(m));
              second->setTableFlags(mine->getTableFlags());
            }
            const std::string machine = evaluate(head(general)->getWhereCode(), general);
            const std::string answer = prepared(condition);
            if (answer != "machine") {
              EXPECT_EQ(answer, machine);
            }
          }
        }
      }
    }
    connection_->clearEngineFlags(flatIntlSort);
  }

  FlatTestStatement* general_ = nullptr;  // the statement the machine answers
};

TEST_F(FlatEvalPreparedTest, AnswersAsTheMachineDoes) {
  struct Case {
    const char* condition;
    bool taken;
  } cases[] = {
      // numbers and dates, one comparison or several
      {"N > 1", true},
      {"1 < N", true},
      {"N >= -2 AND N < 100", true},
      {"N <> 0 AND ID < 5", true},
      {"-2 <= N AND 100 > N AND ID <> 3", true},
      {"(N > 0 AND ID > 1) AND (ID < 7 AND N <= 100)", true},
      {"N = -0.25", true},
      {"N >= -0", true},
      {"N BETWEEN -2 AND 1.5", true},
      {"N BETWEEN 1.5 AND -2", true},
      {"ID BETWEEN 2 AND 6 AND N BETWEEN 0 AND 100", true},
      {"T > {12/31/1999}", true},
      {"T BETWEEN {12/31/1999} AND {01/01/2000}", true},
      {"T = {01/01/2000} AND N = 1.5", true},
      {"N > -(2)", true},
      {"N BETWEEN -2 AND -0.25", true},
      {"1 = 1", true},
      // text: trailing blanks, prefixes, case, bytes above 127
      {"C = 'AB'", true},
      {"C = 'AB   '", true},
      {"'AB' = C", true},
      {"C > 'AB'", true},
      {"C < 'b'", true},
      {"C <= 'AB '", true},
      {"C >= 'e'", true},
      {"C < '\xe9'", true},
      {"C = ''", true},
      {"'' = C", true},
      {"C <> 'ab'", true},
      {"C BETWEEN 'A' AND 'B'", true},
      {"C BETWEEN 'a' AND '\xe9z'", true},
      {"C LIKE 'A%'", true},
      {"C LIKE '%B%' AND N > 0", true},
      {"C = 'AB' AND N = 1.5", true},
      // logicals against numbers
      {"Y = 1", true},
      {"Y <> 0 AND N > 0", true},
      // columns against columns
      {"N = ID", true},
      {"C >= C", true},
      {"T >= T AND N < ID", true},
      // not a conjunction of comparisons
      {"N > 1 OR ID = 2", false},
      {"NOT N > 1", false},
      {"N + 1 > 2", false},
      {"N IS NULL", false},
      {"N = NULL", false},
      {"ID IN (1, 2)", false},
      {"UPPER(C) = 'AB'", false},
      {"N > -ID", false},
      {"N > 1 AND ID > 1 AND ID > 2 AND ID > 3 AND ID > 4 AND ID > 5 AND ID > 6 AND ID > 7 AND ID > 8", false},
  };
  for (const Case& c : cases) compare("flt", c.condition, c.taken, false);
}

TEST_F(FlatEvalPreparedTest, JoinsAnswerAsTheMachineDoes) {
  const char* conditions[] = {
      "flt.N = flu.N",
      "flt.N = flu.N AND flt.ID < 5",
      "flt.ID < 5 AND flt.N = flu.N",
      "flt.C = flu.C AND flu.ID BETWEEN 2 AND 7",
      "flt.C > flu.C",
      "flt.C = flu.C AND flt.T <= flu.T",
      "flt.ID = flu.ID AND flt.N > 1 AND flu.C LIKE 'A%'",
      "flt.N = -1 AND flt.C BETWEEN flu.C AND 'Z'",
      // one column a term: the second table's terms on no record or its
      // blank row
      "flu.N > 1 AND flt.ID < 5",
      "flt.ID < 5 AND flu.N BETWEEN -2 AND 100",
      "flu.C = 'AB' AND flt.N > 0",
      "1 < flu.N AND flu.Y = 1 AND flt.T >= {01/01/2000}",
  };
  for (const char* condition : conditions) compare("flt, flu", condition, true, true);
}

// Scratch limits: a text constant as long as the machine takes is taken,
// one beyond is the machine's; a read behind a long constant gets the
// machine's room.
TEST_F(FlatEvalPreparedTest, LongConstantsAndTheScratchArea) {
  const std::string near(1000, 'x');
  compare("flt", "C < '" + near + "' AND C < '" + near + "'", true, false);
  compare("flt", "'" + near + "' > C AND '" + near + "' > C AND N > 0", true, false);
  // Behind a column the prepared condition has the column's bytes in use:
  // a constant that fits before C no longer fits behind it, and the machine,
  // which makes room for it, answers.
  const std::string edge(flatEvalConstantLimit - 6, 'x');
  compare("flt", "'" + edge + "' = C", true, false);
  compare("flt", "C = '" + edge + "'", true, false);
  compare("flt", "ID > 0 AND C BETWEEN 'A' AND '" + edge + "'", true, false);
  for (const std::string& condition : {"C = '" + edge + "'", "C < '" + edge + "' AND C < '" + edge + "'",
                                       "C BETWEEN 'A' AND '" + edge + "'"}) {
    SCOPED_TRACE(condition.substr(0, 12));
    ASSERT_EQ(prepare("SELECT 1 FROM flt WHERE " + condition), kvSuccess);
    for (uint32_t n = 1; n <= 8; ++n) {
      position(head()->getFirstTable(), n);
      EXPECT_NE(evaluate(head()->getWhereCode()).substr(0, 5), "ERROR") << n;
    }
  }
  const std::string beyond(flatEvalConstantLimit, 'x');
  ASSERT_EQ(prepare("SELECT 1 FROM flt WHERE C = '" + beyond + "'"), kvSuccess);
  FlatPreparedCondition condition;
  EXPECT_FALSE(flatPrepareCondition(statement_, head(), 0, head()->getWhereCode(), &condition));
}

TEST_F(FlatEvalPreparedTest, IndexKeysAndMissingStatementsAreNotTaken) {
  ASSERT_EQ(prepare("SELECT 1 FROM flt WHERE N > 1"), kvSuccess);
  FlatPreparedCondition condition;
  EXPECT_TRUE(flatPrepareCondition(statement_, head(), 0, head()->getWhereCode(), &condition));
  EXPECT_FALSE(flatPrepareCondition(statement_, head(), flatEvalIndexKey, head()->getWhereCode(), &condition));
  EXPECT_FALSE(flatPrepareCondition(nullptr, head(), 0, head()->getWhereCode(), &condition));
}

}  // namespace
