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

TEST_F(DbfVerifyTest, EachKeyMustBeItsRecordsAndEachRecordMustHaveItsKey) {
  // Indexes that leave records out by design pass: a FOR condition, the
  // dBASE unique property (one record a key), deleted records kept. Then
  // the record numbers of a leaf's first two entries are exchanged, byte by
  // byte: as many keys as records, each record named once, and the pages
  // as right as before, but two keys name each other's record.
  const std::vector<TestField> fields = {{"NAME", 'C', 8, 0}, {"N", 'N', 4, 0}};
  struct Case {
    const char* createType;
    const char* modifySql;
    const char* create;
    const char* verify;
    const char* file;
    size_t firstRecordAt;  // the first leaf entry's record number (0: none checked)
    size_t secondRecordAt;
    size_t recordBytes;
    bool bigEndian;
  } cases[] = {
      {"DBASE3", "1", "CREATE INDEX BYNAME ON t (NAME)", "VERIFY INDEX t.byname", "BYNAME.NDX", 512 + 8,
       512 + 8 + 16, 4, false},
      {"DBASE3", "0", "CREATE UNIQUE INDEX UNAME.NDX ON t (NAME)", "VERIFY INDEX t.uname", "UNAME.NDX", 0, 0, 0,
       false},
      {"CLIPPER", "1", "CREATE INDEX BYN ON t (N) FOR (N > 2)", "VERIFY INDEX t.byn", "BYN.NTX", 0, 0, 0, false},
      {"FOXPRO1", "1", "CREATE INDEX BYNAME ON t (NAME)", "VERIFY INDEX t.byname", "BYNAME.IDX", 512 + 12 + 8,
       512 + 12 + 12 + 8, 4, true},
      {"DBASE4", "1", "CREATE INDEX BYNAME ON t (NAME)", "VERIFY INDEX t.byname", "t.MDX", 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.create);
    for (const char* f : {"t.dbf", "BYNAME.NDX", "UNAME.NDX", "BYN.NTX", "BYNAME.IDX", "t.MDX", "RERUZ.INI"})
      std::remove(path(f).c_str());
    writeFile(path("t.dbf"),
              dbfTableBytes(0x03, fields, {" carol      1", " alice      2", "*bob        3", " carol      4",
                                           " dave       5"}));
    DbfConnection* connection = connect(std::string("CreateType=") + c.createType + ";ModifySql=" + c.modifySql + ";");
    ASSERT_EQ(connection->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
    use(connection);
    ASSERT_EQ(run(connection, c.create), SQL_SUCCESS) << (errors_.empty() ? 0 : errors_[0]);
    if (*c.modifySql == '0') {
      writeFile(path("RERUZ.INI"), std::string("[t.dbf]\nNUMMAINTAINED=1\nMAINTAIN0=") + c.file + "\n");
      connection = connect(std::string("CreateType=") + c.createType + ";");
      use(connection);
    }
    EXPECT_EQ(run(connection, c.verify), SQL_SUCCESS) << (errors_.empty() ? 0 : errors_[0]);
    if (!c.firstRecordAt) continue;
    std::string index = readFile(path(c.file));
    ASSERT_GT(index.size(), c.secondRecordAt + c.recordBytes);
    // Two record numbers of the table, the first two entries' in key order
    // (alice's and the deleted bob's).
    auto recordAt = [&](size_t at) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(index.data() + at);
      return c.bigEndian ? kvGetU32BE(bytes) : kvGetU32LE(bytes);
    };
    ASSERT_EQ(recordAt(c.firstRecordAt), 2u);
    ASSERT_EQ(recordAt(c.secondRecordAt), 3u);
    std::swap_ranges(index.begin() + long(c.firstRecordAt), index.begin() + long(c.firstRecordAt + c.recordBytes),
                     index.begin() + long(c.secondRecordAt));
    writeFile(path(c.file), index);
    connection = connect(std::string("CreateType=") + c.createType + ";");
    use(connection);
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
