// WHERE conditions over dBASE values: a scan whose condition is a
// conjunction of comparisons answers it from the condition read once
// (flatPrepareCondition); its rows and failures must be those of the
// machine answering the same condition inside (condition) OR .F., which no
// preparation takes. The cases run over number fields with negative
// values, decimals, blanks and asterisks, text with trailing blanks, case
// and OEM letters, blank dates and logicals, deleted records, under
// NULL-aware and dBASE comparison, the international order and the OEM
// character set; and over a field whose text is no number. A one-table
// scan also lets the driver pass over the records that certainly fail the
// condition (the scan filter), and so does the scan of a join's first
// table for the terms of that table alone: long runs of them, and rows a
// transaction changed, must come out as the evaluator answers them.
#include "tests/drivers/dbase/dbase_test_support.h"

#include <algorithm>

namespace {

class DbfFilterTest : public DbfFixture {
 protected:
  // The rows of a query, each its values joined by '|' (trailing blanks
  // dropped), sorted; "<error N>" (the first message number) when it fails.
  std::vector<std::string> select(DbfConnection* connection, const std::string& sql) {
    auto* statement = dbfBuild<DbfStatement>(static_cast<FlatConnection*>(connection));
    std::string error;
    std::vector<std::string> out = fetchRows(statement, sql, &error);
    std::sort(out.begin(), out.end());
    if (!error.empty()) out.push_back(error);
    drop(statement);
    use(connection);
    return out;
  }


  // Each condition's rows against the general run's, on every connection
  // setting and table option list; items and tables as SELECT takes them.
  void compare(const std::string& items, const std::vector<std::string>& tables,
               const std::vector<std::string>& conditions) {
    const char* settings[] = {"", "COMP=DBASE", "IS=1", "IS=1;COMP=DBASE", "CS=IBMPC", "CS=IBMPC;IS=1"};
    for (const char* setting : settings) {
      DbfConnection* connection = connect(setting);
      for (const char* options : {"", " (RECORDS=ALL)"}) {
        std::string from;
        for (const std::string& table : tables) from += (from.empty() ? "" : ", ") + table + options;
        for (const std::string& condition : conditions) {
          SCOPED_TRACE(std::string(setting) + " | " + from + " | " + condition);
          const std::string head = "SELECT " + items + " FROM " + from + " WHERE ";
          const std::vector<std::string> general = select(connection, head + "(" + condition + ") OR .F.");
          EXPECT_EQ(select(connection, head + condition), general);
        }
      }
    }
  }
};

// ID N(4,0), AMT N(8,2), GRP N(3,0), NAME C(8), BORN D, OK L; deleted
// records start with "*".
std::vector<TestField> filterFields() {
  return {{"ID", 'N', 4, 0}, {"AMT", 'N', 8, 2}, {"GRP", 'N', 3, 0},
          {"NAME", 'C', 8, 0}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}};
}
// One record: deletion mark, then each field's text right-aligned
// (numbers) or left-aligned (the rest) in its width.
std::string record(bool deleted, const std::vector<std::string>& values) {
  const std::vector<TestField> fields = filterFields();
  std::string out(1, deleted ? '*' : ' ');
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string value = values[i];
    const size_t width = fields[i].length;
    if (value.size() < width) {
      const std::string pad(width - value.size(), ' ');
      value = fields[i].type == 'N' ? pad + value : value + pad;
    }
    out += value.substr(0, width);
  }
  return out;
}
std::vector<std::string> filterRecords() {
  return {
      record(false, {"1", "100.00", "7", "AB", "20000101", "T"}),
      record(false, {"2", "-12.50", "-12", "ab", "19991231", "F"}),
      record(false, {"3", "0.00", "0", "", "", ""}),
      record(false, {"4", "", "7", "ABC", "20000102", "T"}),
      record(false, {"5", "1.5  ", "12", "AB  Z", "19700101", "F"}),
      record(false, {"6", "-0.25", "7", "\x82t\x82", "20000101", "Y"}),
      record(false, {"7", "********", "", "e", "", "?"}),
      record(true, {"8", "50.00", "7", "AB", "20000101", "T"}),
      record(true, {"9", "-99.99", "0", "zz", "19991231", "N"}),
      record(false, {"10", "5000", "1", "AB", "00000000", ""}),
      record(false, {"11", "5099.99", "1", "Ab", "20000101", "T"}),
      record(false, {"12", "999.99", "12", "", "20000101", "T"}),
      record(false, {"13", "0005000.", "-1", "AB\x82", "20000101", "t"}),
  };
}

TEST_F(DbfFilterTest, ConjunctionsAnswerAsTheEvaluator) {
  writeFile(path("t.dbf"), dbfTableBytes(0x03, filterFields(), filterRecords()));
  compare("ID, AMT, NAME", {"t"},
          {
              // numbers: signs, decimals, blanks, one comparison or several
              "AMT > 1", "AMT >= -12.5 AND AMT < 100", "AMT >= 5000 AND AMT < 5100", "AMT BETWEEN -1 AND 1.5",
              "AMT BETWEEN 1.5 AND -1", "-0.25 = AMT", "AMT <> 0 AND GRP = 7", "AMT < 1000 AND GRP > 0 AND ID <> 6",
              "GRP BETWEEN -12 AND 7 AND AMT >= 0", "ID = 3", "AMT = -0",
              // text: trailing blanks, prefixes, case, OEM letters
              "NAME = 'AB'", "NAME = 'AB      '", "NAME = 'AB '", "'AB' = NAME", "NAME > 'AB'", "NAME < 'b'",
              "NAME >= 'e'", "NAME = ''", "NAME <> 'ab'", "NAME < '\xe9'", "NAME = '\xe9t\xe9'",
              "NAME BETWEEN 'A' AND 'B'", "NAME BETWEEN 'a' AND '\xe9z'", "NAME LIKE 'A%'", "NAME LIKE 'A_'",
              "NAME = 'AB' AND AMT > 0",
              // dates and logicals
              "BORN > {12/31/1999}", "BORN BETWEEN {12/31/1999} AND {01/01/2000} AND OK = .T.", "OK = .F.",
              // columns against columns
              "GRP = ID", "AMT > GRP AND NAME >= NAME",
          });
}

TEST_F(DbfFilterTest, JoinsAnswerAsTheEvaluator) {
  writeFile(path("t.dbf"), dbfTableBytes(0x03, filterFields(), filterRecords()));
  writeFile(path("u.dbf"), dbfTableBytes(0x03, filterFields(), filterRecords()));
  compare("t.ID, u.ID", {"t", "u"},
          {"t.GRP = u.GRP AND t.AMT < 100", "t.AMT < 100 AND t.GRP = u.GRP", "t.NAME = u.NAME AND u.ID > 2",
           "t.GRP = u.GRP AND t.NAME = u.NAME AND t.AMT BETWEEN -20 AND 200", "t.BORN = u.BORN AND t.OK = u.OK",
           // the first table's own terms judge its scan; its other columns
           // (read by a term with the other table) only read
           "t.AMT < 100 AND t.GRP = u.GRP AND t.NAME > 'A'", "u.AMT < 100 AND t.GRP = u.GRP",
           "t.GRP < u.GRP AND t.ID > 9", "t.OK = u.OK AND t.AMT > 0",
           // outer joins: the first table on the kept side, and on the
           // optional side, where its scan is never filtered
           "t.GRP *= u.GRP AND t.AMT < 100", "t.GRP =* u.GRP AND t.AMT < 100",
           "t.GRP =* u.GRP AND t.AMT < 100 AND u.ID > 3"});
}

// A number field whose text is no number fails the read wherever the
// condition reads it, FALSE terms before it or not.
TEST_F(DbfFilterTest, AFieldThatIsNoNumberFailsAlike) {
  std::vector<std::string> records = filterRecords();
  records.push_back(record(false, {"14", "12x.00", "7", "AB", "20000101", "T"}));
  writeFile(path("t.dbf"), dbfTableBytes(0x03, filterFields(), records));
  const std::vector<std::string> conditions = {"AMT > 1", "ID > 100 AND AMT > 1", "AMT > 1 AND ID > 100",
                                               "NAME = 'zz' AND AMT BETWEEN 0 AND 1"};
  compare("ID", {"t"}, conditions);
  DbfConnection* connection = connect();
  EXPECT_EQ(select(connection, "SELECT ID FROM t WHERE ID > 100 AND AMT > 1").back().rfind("<error", 0), 0u);
  // In a join, a record of the first table whose own term is FALSE still
  // fails the statement when a term with the other table reads the bad
  // field.
  writeFile(path("u.dbf"), dbfTableBytes(0x03, filterFields(), filterRecords()));
  compare("t.ID, u.ID", {"t", "u"},
          {"t.ID > 100 AND t.AMT = u.AMT", "t.AMT = u.AMT AND t.ID > 100", "t.ID > 100 AND t.GRP = u.GRP"});
  EXPECT_EQ(select(connection, "SELECT t.ID FROM t, u WHERE t.ID > 100 AND t.AMT = u.AMT").back().rfind("<error", 0),
            0u);
}

// Runs of failing records longer than the driver passes over at once, and
// matches at the start, in the middle and at the end of the table.
TEST_F(DbfFilterTest, LongRunsOfFailingRecordsAnswerAsTheEvaluator) {
  std::vector<std::string> records;
  for (int id = 1; id <= 300; ++id) {
    const std::string amount = id % 50 == 0 ? "" : std::to_string(id * 7 % 1000) + ".25";
    const std::string name = id % 3 == 0 ? "AB" : id % 3 == 1 ? "ab" : "X" + std::to_string(id % 40);
    const std::string born = id % 11 == 0 ? "" : "2000" + std::string(id % 12 < 9 ? "0" : "") +
                                                      std::to_string(id % 12 + 1) + "15";
    records.push_back(record(id % 17 == 0, {std::to_string(id), amount, std::to_string(id % 9), name, born,
                                            id % 2 ? "T" : "F"}));
  }
  writeFile(path("t.dbf"), dbfTableBytes(0x03, filterFields(), records));
  compare("ID, AMT, NAME", {"t"},
          {"ID = 1", "ID = 150", "ID = 300", "300 = ID", "ID > 298", "ID BETWEEN 120 AND 125", "AMT = 0.25",
           "AMT > 990", "AMT < 10 AND GRP = 0", "NAME = 'X7' AND ID > 100", "NAME LIKE 'X1%' AND AMT > 500",
           "BORN = {06/15/2000} AND ID < 200", "ID <> 7 AND AMT >= 999"});
}

// Within a transaction a row is judged on the values the transaction gave
// it, not on the record the file still holds.
TEST_F(DbfFilterTest, RowsChangedInATransactionAreJudgedOnTheirNewValues) {
  writeFile(path("t.dbf"), dbfTableBytes(0x03, filterFields(), filterRecords()));
  DbfConnection* connection = connect();
  ASSERT_EQ(connection->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  EXPECT_EQ(run(connection, "UPDATE t SET AMT = 4242 WHERE ID = 3"), SQL_SUCCESS);
  EXPECT_EQ(select(connection, "SELECT ID FROM t WHERE AMT = 4242"), std::vector<std::string>{"3"});
  EXPECT_EQ(select(connection, "SELECT ID FROM t WHERE ID = 3 AND AMT = 0"), std::vector<std::string>{});
  EXPECT_EQ(run(connection, "DELETE FROM t WHERE ID = 1"), SQL_SUCCESS);
  EXPECT_EQ(select(connection, "SELECT ID FROM t WHERE AMT = 100"), std::vector<std::string>{});
  ASSERT_EQ(connection->SQLTransact(SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(select(connection, "SELECT ID FROM t WHERE AMT = 100"), std::vector<std::string>{"1"});
  EXPECT_EQ(select(connection, "SELECT ID FROM t WHERE AMT = 4242"), std::vector<std::string>{});
}

}  // namespace
