// VERIFY INDEX of the dBASE driver: an index CREATE INDEX built checks
// clean under any case of its name; after a record is appended behind the
// index's back (as a program that does not keep the index would) it fails
// with 1238; a name without a period and a name the table has no index of
// are refused.
#include "tests/drivers/dbase/dbase_test_support.h"

#include "drivers/dbase/dbase_message_ids.h"
#include "flat/flat_message_ids.h"

namespace {

class DbfVerifyTest : public DbfFixture {};

TEST_F(DbfVerifyTest, ABuiltIndexChecksCleanAndARecordAppendedBehindItsBackDoesNot) {
  const std::vector<TestField> fields = {{"NAME", 'C', 8, 0}};
  struct Case {
    const char* createType;
    const char* create;
    const char* verify;
  } cases[] = {
      {"DBASE3", "CREATE INDEX NAMEIDX ON t (NAME)", "VERIFY INDEX t.nameidx"},  // an .NDX RERUZ.INI keeps
      {"DBASE4", "CREATE INDEX ByName ON t (NAME)", "VERIFY INDEX T.DBF.BYNAME"},  // a tag of t.MDX
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.create);
    for (const char* f : {"t.dbf", "NAMEIDX.NDX", "t.MDX", "RERUZ.INI"}) std::remove(path(f).c_str());
    writeFile(path("t.dbf"), dbfTableBytes(0x03, fields, {" carol", " alice", "*bob"}));
    DbfConnection* connection = connect(std::string("CreateType=") + c.createType + ";");
    ASSERT_EQ(connection->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
    use(connection);
    ASSERT_EQ(run(connection, c.create), SQL_SUCCESS) << (errors_.empty() ? 0 : errors_[0]);
    EXPECT_EQ(run(connection, c.verify), SQL_SUCCESS) << (errors_.empty() ? 0 : errors_[0]);

    // A record appended by a program that keeps no index.
    std::string table = readFile(path("t.dbf"));
    table.pop_back();  // the end mark
    table += " dave    \x1A";
    table[4] = char(table[4] + 1);
    writeFile(path("t.dbf"), table);
    EXPECT_EQ(run(connection, c.verify), SQL_ERROR);
    EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfBadIndex});
  }
}

TEST_F(DbfVerifyTest, NamesWithoutAPeriodOrWithoutAnIndexAreRefused) {
  writeFile(path("t.dbf"), dbfTableBytes(0x03, {{"NAME", 'C', 8, 0}}, {" carol"}));
  DbfConnection* connection = connect();
  struct Case {
    const char* sql;
    const char* state;
    uint16_t error;
  } cases[] = {
      {"VERIFY INDEX t", "37000", msgDropIndexSyntax},
      {"VERIFY INDEX t.nosuch", "S0012", 0},
      {"VERIFY INDEX nosuch.name", "S0002", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(run(connection, c.sql), SQL_ERROR);
    EXPECT_EQ(state_, c.state);
    if (c.error) {
      EXPECT_EQ(errors_, std::vector<uint16_t>{c.error});
    }
  }
}

}  // namespace
