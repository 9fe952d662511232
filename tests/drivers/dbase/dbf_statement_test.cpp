// The dBASE statement: table options and index lists after a table name,
// the test of an option list, and the driver's own statements.
#include "flat/flat_message_ids.h"
#include "tests/drivers/dbase/dbase_test_support.h"

namespace {

// Adds to DbfFixture one helper that drives a query descriptor's own table-name reader, so a test
// can see both the name it read and where it stopped.
class DbfStatementTest : public DbfFixture {
 protected:
  // The query's own reading of a FROM table: the name as the engine reads
  // names, then the list behind it; the name read and the text left.
  static KvStatus parseName(DbfSqlDesc* query, const char* text, std::string* name = nullptr,
                            std::string* rest = nullptr) {
    // parseTableName moves position past the name and any list behind it, so after the call
    // position marks the unread text that is returned as rest.
    const unsigned char* position = kvU(text);
    unsigned char* read = nullptr;
    KvStatus status = query->parseTableName(&position, nullptr, &read);
    // If nothing was read, read stays null and the name comes back empty instead of being
    // converted.
    if (name) *name = read ? kvC(read) : "";
    if (rest) *rest = kvC(position);
    // The name's text was copied into a std::string above, so the buffer parseTableName allocated
    // is released before returning.
    ramFree(read);
    return status;
  }
};

// In each case, rest is the text left after the name and its list, and -1 marks an option the list
// left unset. For CHARSET and COMPATIBILITY, any written value other than the capital word for one
// setting picks the other setting, while unknown RECORDS or LOCKING values (SOME, OFTEN) leave
// those options unset.
TEST_F(DbfStatementTest, OptionsAfterATableName) {
  DbfConnection* connection = connect();
  const struct {
    const char* text;
    const char* rest;  // what is left after the table and its list
    int compatibility, oem, lockLevel;
    uint32_t records;
  } cases[] = {
      {"EMP WHERE X = 1", " WHERE X = 1", -1, -1, -1, 0},
      {"EMP (RECORDS=DELETED) WHERE", " WHERE", -1, -1, -1, DbfFileDesc::readDeleted},
      {"EMP (RECORDS=ALL, LOCKING=NONE)", "", -1, -1, dbfLockNone, DbfFileDesc::readDeleted | DbfFileDesc::readLive},
      {"EMP(CHARSET=ANSI)", "", -1, 0, -1, 0},
      {"EMP ( CHARSET = WINDOWS )", "", -1, 0, -1, 0},
      {"EMP (CHARSET=IBMPC,LOCKING=FILE)", "", -1, 1, dbfLockFile, 0},
      {"EMP (COMPATIBILITY=DBASE, RECORDS=SOME, LOCKING=OFTEN)", "", 0, -1, -1, 0},
      {"`my table` (COMPATIBILITY=ANSI)", "", 1, -1, -1, 0},
      // Values are compared as written: none of these is the capital word.
      {"EMP (RECORDS=all, CHARSET=ansi, LOCKING=none, COMPATIBILITY=dbase)", "", 1, 1, -1, 0},
  };
  // position is an offset into c.text, so c.text + position is the tail after the table name and
  // its list; each case gets fresh options.
  for (const auto& c : cases) {
    DbfTableOptions options;
    uint32_t position = 0;
    ASSERT_EQ(dbfParseTableName(connection, kvU(c.text), &position, &options), kvSuccess) << c.text;
    EXPECT_STREQ(c.text + position, c.rest) << c.text;
    EXPECT_EQ(options.compatibility, c.compatibility) << c.text;
    EXPECT_EQ(options.oem, c.oem) << c.text;
    EXPECT_EQ(options.lockLevel, c.lockLevel) << c.text;
    EXPECT_EQ(options.records, c.records) << c.text;
    // None of these lists names an index file, so no index list is built.
    EXPECT_FALSE(options.indexList);
  }
}

// Each malformed list fails with exactly one message, SQLSTATE 37000 and the text shown. Option
// names are case-sensitive, so "records" is unknown, and a list with no name in front is reported
// as a missing table name.
TEST_F(DbfStatementTest, BadOptionListsAreSyntaxErrors) {
  DbfConnection* connection = connect();
  const struct {
    const char* text;
    uint16_t message;
    const char* shown;
  } cases[] = {
      {"EMP (FOO=1)", msgUnknownOption, "Unknown option: FOO"},
      {"EMP (records=ALL)", msgUnknownOption, "Unknown option: records"},
      {"EMP (T1.NDX/use)", msgMissingClause, "Missing SQL Clause:  USE."},
      {"EMP (RECORDS=ALL", msgMissingClause, "Missing SQL Clause:  )."},
      {"EMP (RECORDS=ALL; LOCKING=NONE)", msgMissingClause, "Missing SQL Clause:  )."},
      {"EMP (T1.NDX/NOUSE)", msgMissingClause, "Missing SQL Clause:  USE."},
      {"EMP (T1.NDX T2.NDX)", msgMissingClause, "Missing SQL Clause:  )."},
      {"", msgMissingTableName, "Missing table name in SELECT statement"},
      {"(RECORDS=ALL)", msgMissingTableName, "Missing table name in SELECT statement"},
  };
  for (const auto& c : cases) {
    // The errors are cleared for each case, so errorsOf sees only that case's message.
    connection->getErrorList().clearErrors();
    DbfTableOptions options;
    uint32_t position = 0;
    EXPECT_EQ(dbfParseTableName(connection, kvU(c.text), &position, &options), kvFailure) << c.text;
    ASSERT_EQ(errorsOf(connection), std::vector<uint16_t>{c.message}) << c.text;
    EXPECT_EQ(stateOf(connection), "37000");
    EXPECT_STREQ(kvC(connection->getErrorList().getErrorAtPos(0)->getErrorText()), c.shown);
  }
}

// Traced entries: T1.NDX/USE opens the file and uses index T1; t2 gets .NDX appended with its case
// kept; /LASTNAME only names a tag to use; BIG.MDX/CITY opens the file and uses tag CITY; the
// backquoted name keeps its space.
TEST_F(DbfStatementTest, IndexListsNameFilesAndTags) {
  DbfConnection* connection = connect();
  DbfTableOptions options;
  uint32_t position = 0;
  const char* text = "EMP (T1.NDX/USE, t2, /LASTNAME, BIG.MDX/CITY, `my idx`.NTX) ORDER BY X";
  ASSERT_EQ(dbfParseTableName(connection, kvU(text), &position, &options), kvSuccess);
  EXPECT_STREQ(text + position, " ORDER BY X");
  ASSERT_TRUE(options.indexList);
  // File entries are resolved against the fixture's directory, but tag names are not.
  const std::string d = dir() + "/";
  std::vector<std::pair<std::string, uint16_t>> expected = {
      {d + "T1.NDX", DbfIndexName::openFile}, {"T1", DbfIndexName::useIndex},
      {d + "t2.NDX", DbfIndexName::openFile}, {"LASTNAME", DbfIndexName::useIndex},
      {d + "BIG.MDX", DbfIndexName::openFile}, {"CITY", DbfIndexName::useIndex},
      {d + "my idx.NTX", DbfIndexName::openFile},
  };
  std::vector<std::pair<std::string, uint16_t>> got;
  for (const auto& entry : options.indexes) got.push_back({entry.text, entry.kind});
  EXPECT_EQ(got, expected);
}

// The answer is 1 for text that starts with a name carrying NDX, MDX, IDX, CDX or NTX in either
// case, or with an option assignment. It is 0 for a bare extension, plain column names, another
// extension or empty text.
TEST_F(DbfStatementTest, WhatIsAnOptionList) {
  const struct {
    const char* text;
    int answer;
  } cases[] = {
      {"NAME.NDX)", 1}, {"a.mdx, b.ntx)", 1}, {"X.IDX)", 1}, {"X.CDX)", 1}, {"RECORDS=ALL)", 1},
      {"A.NDX)", 1},    {".NDX)", 0},          {"NAME, CITY)", 0}, {"NAME.TXT)", 0}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(dbfIsOptionList(kvU(c.text)), c.answer) << c.text;
  DbfConnection* connection = connect();
  auto* statement = dbfBuild<DbfStatement>(static_cast<FlatConnection*>(connection));
  // answer starts at 9 so the check proves the statement's method wrote 1 into it.
  uint16_t answer = 9;
  ASSERT_EQ(statement->isOptionList(kvU("CHARSET=ANSI)"), &answer), kvSuccess);
  EXPECT_EQ(answer, 1);
  delete statement;
}

// The query's reader takes paths with slashes and extensions as one name, strips backquotes, and
// keeps the parsed options in getTableOptions.
TEST_F(DbfStatementTest, TheQueryReadsPathsAndListsBehindThem) {
  DbfConnection* connection = connect();
  auto* statement = dbfBuild<DbfStatement>(static_cast<FlatConnection*>(connection));
  auto* query = static_cast<DbfSqlDesc*>(statement->allocSqlDesc());
  const struct {
    const char* text;
    const char* name;
    const char* rest;
    uint32_t records;
  } cases[] = {
      {"/data/emp (RECORDS=DELETED) WHERE X = 1", "/data/emp", " WHERE X = 1", DbfFileDesc::readDeleted},
      {"sub/emp.dbf(RECORDS=ALL), DEPT", "sub/emp.dbf", ", DEPT", DbfFileDesc::readDeleted | DbfFileDesc::readLive},
      {"`my table` E", "my table", " E", 0},
  };
  for (const auto& c : cases) {
    std::string name, rest;
    ASSERT_EQ(parseName(query, c.text, &name, &rest), kvSuccess) << c.text;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(rest, c.rest) << c.text;
    // Each parse replaces the options of the one before: the third case has no list and reads back
    // 0 after the earlier RECORDS=ALL.
    EXPECT_EQ(query->getTableOptions().records, c.records) << c.text;
  }
  connection->getErrorList().clearErrors();
  // A failing parse leaves exactly one message on the connection, the same message
  // dbfParseTableName gives for that text.
  EXPECT_EQ(parseName(query, "EMP (FOO=1)"), kvFailure);
  EXPECT_EQ(errorsOf(connection), std::vector<uint16_t>{msgUnknownOption});
  connection->getErrorList().clearErrors();
  EXPECT_EQ(parseName(query, ""), kvFailure);
  EXPECT_EQ(errorsOf(connection), std::vector<uint16_t>{msgMissingTableName});
  delete query;
  delete statement;
}

TEST_F(DbfStatementTest, TheDriversOwnStatements) {
  DbfConnection* connection = connect();
  auto* statement = dbfBuild<DbfStatement>(static_cast<FlatConnection*>(connection));
  const struct {
    const char* text;
    const char* state;
  } cases[] = {
      {"VERIFY EMP", "37000"}, {"FROBNICATE", "37000"}, {"", "37000"},
  };
  for (const auto& c : cases) {
    connection->getErrorList().clearErrors();
    // Text that is not one of the driver's statements, including VERIFY without INDEX and empty
    // text, yields no descriptor and SQLSTATE 37000.
    EXPECT_EQ(statement->allocSpecialStmt(kvU(c.text)), nullptr) << c.text;
    EXPECT_EQ(stateOf(connection), c.state) << c.text;
  }
  // PACK and VERIFY INDEX, in any case, are the driver's own descriptors
  // (tests in dbf_pack_test.cpp and dbf_verify_test.cpp).
  for (const char* text : {"PACK EMP", "  pack emp", "VERIFY INDEX ON EMP", "verify index emp.x"}) {
    connection->getErrorList().clearErrors();
    FlatDescriptor* descriptor = statement->allocSpecialStmt(kvU(text));
    EXPECT_NE(descriptor, nullptr) << text;
    // A recognised statement leaves no SQLSTATE behind.
    EXPECT_EQ(stateOf(connection), "") << text;
    delete descriptor;
  }
  // The query PACK prepares refuses a table the connection has open.
  writeFile(path("emp.dbf"), dbfTableBytes(0x03, {{"NAME", 'C', 4, 0}}, {}));
  DbfStatement* open = query(connection, "emp.dbf");
  auto* pack = static_cast<DbfSqlDesc*>(statement->allocSqlDesc());
  // With the pack flag set, the name parse checks whether the connection has the table open, and
  // it fails until drop(open) closes that reader.
  pack->setPackQuery(1);
  connection->getErrorList().clearErrors();
  EXPECT_EQ(parseName(pack, "EMP"), kvFailure);
  EXPECT_EQ(errorsOf(connection), std::vector<uint16_t>{msgCannotPackInUse});
  drop(open);
  EXPECT_EQ(parseName(pack, "EMP"), kvSuccess);
  delete pack;
  // The query's string comparison follows Compatibility.
  auto* ansi = static_cast<DbfSqlDesc*>(statement->allocSqlDesc());
  // A fresh query compares strings ANSI-style, but a COMPATIBILITY=DBASE list turns that off for
  // that query only.
  EXPECT_EQ(ansi->isAnsiCompare(), 1);
  ASSERT_EQ(parseName(ansi, "EMP (COMPATIBILITY=DBASE)"), kvSuccess);
  EXPECT_EQ(ansi->isAnsiCompare(), 0);
  delete ansi;
  delete statement;
  // Compatibility=DBASE given at connect time changes the default for every query the connection
  // allocates.
  DbfConnection* dbase = connect("Compatibility=DBASE");
  auto* other = dbfBuild<DbfStatement>(static_cast<FlatConnection*>(dbase));
  auto* query = static_cast<DbfSqlDesc*>(other->allocSqlDesc());
  EXPECT_EQ(query->isAnsiCompare(), 0);
  delete query;
  delete other;
}

}  // namespace
