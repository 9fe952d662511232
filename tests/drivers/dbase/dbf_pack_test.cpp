// PACK of the dBASE driver: deleted records gone for good with the memo
// values of the others intact in every memo format, record bytes copied
// as they are, the statement's refusals (transaction, table in use here or
// in another process, bad names) and a corrupt memo file failing with the
// table unchanged; and a process killed at every step of the replacement
// of the files leaving the old table or the packed one, never a mix.
#include "tests/drivers/dbase/dbase_test_support.h"

#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/table/dbf_table_swap.h"
#include "flat/flat_message_ids.h"

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

namespace {

// The table t.dbf with indexes of every kind that the given dialects
// create, records 2, 5 and 6 deleted.
void writeIndexedTable(const std::string& file) {
  std::vector<std::string> records;
  const char* codes[] = {"PEAR", "FIG", "APPLE", "KIWI", "LIME", "DATE", "PLUM", "SLOE"};
  for (int i = 0; i < 8; ++i) {
    char record[16];
    std::snprintf(record, sizeof(record), "%c%-6s%3d", (i == 1 || i == 4 || i == 5) ? '*' : ' ', codes[i], i * 7 % 10);
    records.push_back(record);
  }
  writeFile(file, dbfTableBytes(0x03, {{"CODE", 'C', 6, 0}, {"N", 'N', 3, 0}}, records));
}

struct IndexCase {
  std::vector<std::pair<const char*, const char*>> creates;  // CreateType, CREATE INDEX
  std::pair<const char*, const char*> rename;                 // a file renamed afterwards, RERUZ.INI with it
  std::vector<const char*> verify;                            // VERIFY INDEX t.<name>
  std::vector<const char*> files;                             // the index files
};

const IndexCase indexCases[] = {
    {{{"DBASE4", "CREATE INDEX CODE ON t (CODE)"},
      {"DBASE4", "CREATE INDEX N ON t (N DESC)"},
      {"DBASE4", "CREATE INDEX SOME ON t (CODE) FOR (N > 3)"},
      {"DBASE3", "CREATE INDEX bycode ON t (CODE)"},
      {"CLIPPER", "CREATE INDEX byn ON t (N)"}},
     {"", ""},
     {"CODE", "N", "SOME", "bycode", "byn"},
     {"t.mdx", "bycode.ndx", "byn.ntx"}},
    // bycode.NDX and bycode.NTX: their copies need names of their own.
    {{{"FOXPRO25", "CREATE INDEX CODE ON t (CODE)"},
      {"FOXPRO25", "CREATE INDEX N ON t (N) FOR (N > 2)"},
      {"FOXPRO1", "CREATE INDEX byidx ON t (CODE)"},
      {"DBASE3", "CREATE INDEX bycode ON t (CODE)"},
      {"CLIPPER", "CREATE INDEX bycod2 ON t (N)"}},
     {"bycod2.NTX", "bycode.NTX"},
     {"CODE", "N", "byidx", "bycode"},
     {"t.cdx", "byidx.idx", "bycode.ndx", "bycode.ntx"}},
};

class DbfPackTest : public DbfFixture {
 protected:
  // DbfFixture::run with the row count in rowCount_.
  SQLRETURN run(DbfConnection* connection, const std::string& sql) {
    return DbfFixture::run(connection, sql, &rowCount_);
  }
  DbfConnection* autocommit(const std::string& extra = "") {
    DbfConnection* connection = connect(extra);
    EXPECT_EQ(connection->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS);
    use(connection);
    return connection;
  }
  // Every live row of a table, memo values included, through a fresh
  // connection (which also finishes a replacement a killed PACK decided).
  std::vector<Row> live(const std::string& file) {
    DbfConnection* connection = connect();
    FlatStatement* statement = query(connection, file);
    std::vector<Row> result = rows(table(statement));
    drop(statement);
    return result;
  }
  // The files of the scratch directory and their bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(dir()))
      all[entry.path().filename().string()] = readFile(entry.path().string());
    return all;
  }

  // The indexes of a case on t.dbf, each through a connection of its
  // dialect.
  void createIndexes(const IndexCase& c) {
    for (const auto& create : c.creates) {
      DbfConnection* connection = autocommit("CreateType=" + std::string(create.first) + ";");
      ASSERT_EQ(run(connection, create.second), SQL_SUCCESS) << create.second;
    }
    if (!c.rename.first[0]) return;
    std::filesystem::rename(path(c.rename.first), path(c.rename.second));
    std::string ini = readFile(path("RERUZ.INI"));
    const size_t at = ini.find(c.rename.first);
    ASSERT_NE(at, std::string::npos);
    writeFile(path("RERUZ.INI"), ini.replace(at, std::strlen(c.rename.first), c.rename.second));
  }
  static std::map<std::string, std::string> lowerNames(const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> lower;
    for (const auto& file : files) {
      std::string name = file.first;
      for (char& letter : name) letter = char(std::tolower(uint8_t(letter)));
      lower[name] = file.second;
    }
    return lower;
  }

  SQLLEN rowCount_ = -1;
};

TEST_F(DbfPackTest, DeletedRecordsGoAndMemoValuesStayInEveryMemoFormat) {
  struct Case {
    const char* table;
    const char* memo;
    const char* deleted;  // CODE of the records deleted
  } cases[] = {
      {"memo3v.dbf", "memo3v.dbt", "'K1', 'K2'"},    // dBASE III text, two blocks, OEM text
      {"memo4xb.dbf", "memo4xb.dbt", "'K1'"},        // dBASE IV block headers
      {"memofp.dbf", "memofp.fpt", "'K2'"},          // FoxPro, 128-byte blocks
      {"parts_fp.dbf", "parts_fp.fpt", ""},          // nothing deleted: the memo file is compacted all the same
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    copyData(c.table);
    copyData(c.memo);
    DbfConnection* connection = autocommit();
    if (c.deleted[0]) {
      ASSERT_EQ(run(connection, std::string("DELETE FROM ") + c.table + " WHERE CODE IN (" + c.deleted + ")"),
                SQL_SUCCESS);
    }
    const std::vector<Row> before = live(c.table);
    const std::string tableBefore = readFile(path(c.table));
    ASSERT_EQ(run(connection, std::string("PACK ") + c.table), SQL_SUCCESS) << (errors_.empty() ? 0 : errors_[0]);
    EXPECT_EQ(rowCount_, SQLLEN(before.size()));
    EXPECT_EQ(live(c.table), before);
    const std::string after = readFile(path(c.table));
    const uint32_t headerLength = uint8_t(after[8]) | uint32_t(uint8_t(after[9])) << 8;
    const uint32_t recordLength = uint8_t(after[10]) | uint32_t(uint8_t(after[11])) << 8;
    EXPECT_EQ(uint8_t(after[4]) | uint32_t(uint8_t(after[5])) << 8, before.size());
    EXPECT_EQ(after.size(), headerLength + recordLength * before.size() + 1) << "no deleted record stays";
    EXPECT_EQ(after.back(), '\x1A');
    EXPECT_EQ(after.substr(12, headerLength - 12), tableBefore.substr(12, headerLength - 12)) << "fields as before";
    for (const auto& file : files()) EXPECT_EQ(file.first.find('$'), std::string::npos) << file.first;
  }
}

TEST_F(DbfPackTest, RecordBytesAreCopiedAsTheyAreAndTheRowCountIsTheRecordsKept) {
  // Box-drawing and accented OEM bytes, which a round trip through the
  // ANSI code page would not all give back.
  std::string oem;
  for (int b = 0x80; b < 0x80 + 40; ++b) oem += char(b);
  const std::vector<TestField> fields = {{"CODE", 'C', 4, 0}, {"TEXT", 'C', 40, 0}};
  writeFile(path("RAW.DBF"), dbfTableBytes(0x03, fields, {" K1  " + oem, "*K2  gone", " K3  " + oem.substr(5)}));
  const std::string before = readFile(path("RAW.DBF"));
  DbfConnection* connection = autocommit();
  ASSERT_EQ(run(connection, "PACK RAW"), SQL_SUCCESS);
  EXPECT_EQ(rowCount_, 2);
  const std::string after = readFile(path("RAW.DBF"));
  const size_t header = 32 + 2 * 32 + 1, record = 45;
  EXPECT_EQ(after.substr(header, record), before.substr(header, record));
  EXPECT_EQ(after.substr(header + record, record), before.substr(header + 2 * record, record));
  EXPECT_EQ(after.size(), header + 2 * record + 1);

  // A table without deleted records keeps its record area byte for byte.
  ASSERT_EQ(run(connection, "PACK RAW.DBF"), SQL_SUCCESS);
  EXPECT_EQ(readFile(path("RAW.DBF")).substr(header), after.substr(header));
}

TEST_F(DbfPackTest, MemoTextWithoutItsEndMarkStopsAtTheEndOfTheFile) {
  const std::vector<TestField> fields = {{"CODE", 'C', 4, 0}, {"NOTE", 'M', 10, 0}};
  writeFile(path("T.DBF"), dbfTableBytes(0x83, fields, {" K1           1", "*K2           2", " K3           3"}));
  std::string memo(512, '\0');
  memo[0] = 4;
  memo += std::string("first") + "\x1A\x1A" + std::string(512 - 7, '\0');
  memo += std::string("second") + "\x1A\x1A" + std::string(512 - 8, '\0');
  memo += "last value, cut short";
  writeFile(path("T.DBT"), memo);
  DbfConnection* connection = autocommit();
  ASSERT_EQ(run(connection, "PACK T"), SQL_SUCCESS) << (errors_.empty() ? 0 : errors_[0]);
  EXPECT_EQ(live("T.DBF"), (std::vector<Row>{{"K1  ", "first"}, {"K3  ", "last value, cut short"}}));
  const std::string packed = readFile(path("T.DBT"));
  EXPECT_EQ(packed.size(), 3u * 512) << "header and two values of one block each";
  EXPECT_EQ(uint8_t(packed[0]), 3u) << "next free block";
}

TEST_F(DbfPackTest, RefusalsLeaveTheTableAsItWas) {
  copyData("memo3v.dbf");
  copyData("memo3v.dbt");
  writeFile(path("notes.txt"), "x");
  const auto before = files();
  struct Case {
    const char* sql;
    bool manualCommit;
    uint16_t error;
    const char* state;
  } cases[] = {
      {"PACK memo3v", true, msgCannotPackInTransaction, "S1000"},
      {"PACK", false, msgUnexpectedText, "37000"},  // the engine refuses a statement of one word
      {"PACK notes.txt", false, msgBadExtension, nullptr},
      {"PACK nosuch", false, 0, "S0002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    DbfConnection* connection = autocommit();
    if (c.manualCommit) {
      ASSERT_EQ(connection->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
      use(connection);
    }
    EXPECT_EQ(run(connection, c.sql), SQL_ERROR);
    if (c.error) {
      EXPECT_EQ(errors_, std::vector<uint16_t>{c.error});
    }
    if (c.state) {
      EXPECT_EQ(state_, c.state);
    }
  }
  // Open in a statement of the connection, and open in another process
  // (an open file description of its own holding the file).
  DbfConnection* connection = autocommit();
  FlatStatement* open = query(connection, "memo3v.dbf");
  EXPECT_EQ(run(connection, "PACK memo3v"), SQL_ERROR);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgCannotPackInUse});
  drop(open);
  const int other = ::open(path("memo3v.dbf").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_SH), 0);
  EXPECT_EQ(run(connection, "PACK memo3v"), SQL_ERROR);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgCannotPackInUse});
  ::close(other);
  EXPECT_TRUE(files() == before);
}

// An index file that cannot be rebuilt (here not an index at all) fails
// the PACK after the packed data file was written: every file stays as it
// was and no copy is left.
TEST_F(DbfPackTest, AnIndexThatCannotBeRebuiltFailsThePackAndChangesNothing) {
  const std::vector<TestField> fields = {{"CODE", 'C', 4, 0}};
  struct Case {
    uint8_t productionFlag;
    const char* indexFile;
    const char* ini;
  } cases[] = {
      {1, "T.MDX", ""},
      {1, "T.CDX", ""},
      {0, "T.MDX", ""},  // a plain T.MDX is the production file all the same
      {0, "NAMES.NDX", "[T.DBF]\r\nNUMMAINTAINED=1\r\nMAINTAIN0=NAMES\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.indexFile);
    for (const auto& file : files()) std::remove(path(file.first).c_str());
    std::string table = dbfTableBytes(0x03, fields, {" K1", "*K2"});
    table[28] = char(c.productionFlag);
    writeFile(path("T.DBF"), table);
    writeFile(path(c.indexFile), "index");
    if (c.ini[0]) writeFile(path("RERUZ.INI"), c.ini);
    const auto before = files();
    DbfConnection* connection = autocommit();
    EXPECT_EQ(run(connection, "PACK T"), SQL_ERROR);
    EXPECT_FALSE(errors_.empty());
    EXPECT_TRUE(files() == before);
  }
}

// PACK rebuilds each index file from the packed records: every index
// verifies (its key count is the packed table's record count), and the
// files are replaced together with the table.
TEST_F(DbfPackTest, EveryIndexFileIsRebuiltFromThePackedRecords) {
  for (const IndexCase& c : indexCases) {
    SCOPED_TRACE(c.files[0]);
    for (const auto& file : files()) std::remove(path(file.first).c_str());
    writeIndexedTable(path("t.dbf"));
    createIndexes(c);
    const auto before = lowerNames(files());
    DbfConnection* connection = autocommit();
    ASSERT_EQ(run(connection, "PACK t"), SQL_SUCCESS) << (errors_.empty() ? 0 : errors_[0]);
    EXPECT_EQ(rowCount_, 5);
    const auto after = lowerNames(files());
    EXPECT_EQ(after.size(), before.size());
    for (const char* file : c.files) EXPECT_NE(after.at(file), before.at(file)) << file;
    for (const auto& file : after) EXPECT_EQ(file.first.find('$'), std::string::npos) << file.first;
    for (const char* name : c.verify) {
      EXPECT_EQ(run(connection, std::string("VERIFY INDEX t.") + name), SQL_SUCCESS) << name;
    }
  }
}

TEST_F(DbfPackTest, ACorruptMemoFileFailsThePackAndChangesNothing) {
  const std::vector<TestField> fields = {{"CODE", 'C', 4, 0}, {"NOTE", 'M', 10, 0}};
  struct Case {
    const char* record;  // the second record's memo block number
    std::string valueHeader;
  } cases[] = {
      {"        99", ""},                                      // past the end of the file
      {"         2", std::string("\xFF\xFF\x08\x00\x04\x00\x00\x00", 8)},  // dBASE IV length below 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    writeFile(path("T.DBF"), dbfTableBytes(0x83, fields, {" K1           1", std::string(" K2 ") + c.record}));
    std::string memo(512, '\0');
    memo[0] = 3;
    memo += std::string("first\x1A\x1A") + std::string(512 - 7, '\0');
    memo += c.valueHeader + std::string(512 - c.valueHeader.size(), 'x');
    writeFile(path("T.DBT"), memo);
    const auto before = files();
    DbfConnection* connection = autocommit();
    EXPECT_EQ(run(connection, "PACK T"), SQL_ERROR);
    EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfMemoCorrupt});
    EXPECT_TRUE(files() == before) << "the new files are gone, the old ones unchanged";
  }
}

// A child process runs PACK and is killed at one step of the replacement
// of the files; afterwards the table reads as before or as packed, and the
// next open leaves no journal behind.
int killAtStep = 0;
void killHere(int step) {
  if (step == killAtStep) raise(SIGKILL);
}

TEST_F(DbfPackTest, AProcessKilledAtAnyStepLeavesTheOldTableOrThePackedOne) {
  copyData("memo3v.dbf");
  copyData("memo3v.dbt");
  {
    DbfConnection* connection = autocommit();
    ASSERT_EQ(run(connection, "DELETE FROM memo3v WHERE CODE = 'K1'"), SQL_SUCCESS);
  }
  const auto original = files();
  const std::vector<Row> rowsBefore = live("memo3v.dbf");
  std::vector<Row> allBefore;
  {
    DbfConnection* connection = connect();
    FlatStatement* statement = query(connection, "memo3v.dbf", nullptr, "memo3v (RECORDS=ALL)");
    allBefore = rows(table(statement));
    drop(statement);
  }
  ASSERT_EQ(allBefore.size(), rowsBefore.size() + 1);

  // Steps: before the journal of the renames (the journal of the work
  // files stands then), after it, after each of the two renames, after the
  // journal is deleted.
  for (int step : {1, 2, 3, 4, 100}) {
    SCOPED_TRACE(step);
    for (const auto& file : files()) std::remove(path(file.first).c_str());
    for (const auto& file : original) writeFile(path(file.first), file.second);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      killAtStep = step;
      dbfSetSwapStepHook(killHere);
      DbfConnection* connection = autocommit();
      run(connection, "PACK memo3v");
      _exit(3);  // not reached: every step of a successful PACK is reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const bool decided = step >= 2;
    EXPECT_EQ(std::filesystem::exists(path("memo3v.d$j")), step < 100);

    // Every record (deleted ones too) reads as before when the
    // replacement was not decided; only the live ones, packed, when it was.
    DbfConnection* connection = connect();
    FlatStatement* statement = query(connection, "memo3v.dbf", nullptr, "memo3v (RECORDS=ALL)");
    EXPECT_EQ(rows(table(statement)), decided ? rowsBefore : allBefore);
    drop(statement);
    EXPECT_FALSE(std::filesystem::exists(path("memo3v.d$j"))) << "the open finished the replacement";
    for (const auto& file : files()) EXPECT_EQ(file.first.find('$'), std::string::npos) << file.first;
    if (!decided) {
      EXPECT_EQ(readFile(path("memo3v.dbf")), original.at("memo3v.dbf"));
    }
  }
}

// The same with index files: killed while the copies of the indexes are
// built, or at any step of the replacement, the table and every index file
// are all as they were or all as a finished PACK leaves them, and every
// index verifies.
TEST_F(DbfPackTest, AProcessKilledAtAnyStepLeavesTheTableAndItsIndexesAllOldOrAllPacked) {
  const IndexCase& c = indexCases[0];
  writeIndexedTable(path("t.dbf"));
  createIndexes(c);
  const auto original = files();
  auto withoutCopies = [this]() {
    auto all = lowerNames(files());
    for (auto it = all.begin(); it != all.end();) it = it->first.find('$') == std::string::npos ? std::next(it) : all.erase(it);
    return all;
  };
  auto restore = [&]() {
    for (const auto& file : files()) std::remove(path(file.first).c_str());
    for (const auto& file : original) writeFile(path(file.first), file.second);
  };
  {
    DbfConnection* connection = autocommit();
    ASSERT_EQ(run(connection, "PACK t"), SQL_SUCCESS);
  }
  const auto packed = withoutCopies();
  const auto old = lowerNames(original);

  // Steps: each index copy complete (the first), before the journal, after
  // it, after each of the four renames (data file, .MDX, .NDX, .NTX), after
  // the journal is deleted.
  for (int step : {int(dbfSwapStepIndexBuilt), 1, 2, 3, 4, 5, 6, 100}) {
    SCOPED_TRACE(step);
    restore();
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      killAtStep = step;
      dbfSetSwapStepHook(killHere);
      DbfConnection* connection = autocommit();
      run(connection, "PACK t");
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const bool decided = step >= 2 && step != dbfSwapStepIndexBuilt;

    // The next open finishes a decided replacement.
    {
      DbfConnection* reading = connect();
      FlatStatement* statement = query(reading, "t.dbf", nullptr, "t (RECORDS=ALL)");
      EXPECT_EQ(rows(table(statement)).size(), decided ? 5u : 8u);
      drop(statement);
    }
    EXPECT_TRUE(withoutCopies() == (decided ? packed : old));
    EXPECT_EQ(files().size(), withoutCopies().size()) << "the open deleted every copy";
    DbfConnection* connection = autocommit();
    for (const char* name : c.verify) {
      EXPECT_EQ(run(connection, std::string("VERIFY INDEX t.") + name), SQL_SUCCESS) << name;
    }
  }
  // A later PACK replaces the copies a killed one left.
  restore();
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    killAtStep = dbfSwapStepIndexBuilt;
    dbfSetSwapStepHook(killHere);
    run(autocommit(), "PACK t");
    _exit(3);
  }
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_NE(lowerNames(files()).count("t.m$x"), 0u);
  DbfConnection* connection = autocommit();
  ASSERT_EQ(run(connection, "PACK t"), SQL_SUCCESS);
  EXPECT_TRUE(lowerNames(files()) == packed);
}

// An index file RERUZ.INI lists by its full path in another directory gets
// its copy in that directory, and the journals name it by its path: a PACK
// killed once the copy is complete, before the replacement is decided,
// leaves the copy, which the next open deletes; one killed once the
// replacement is decided is finished there by the next open.
TEST_F(DbfPackTest, AnIndexInAnotherDirectoryIsReplacedWithTheTable) {
  writeIndexedTable(path("t.dbf"));
  {
    DbfConnection* connection = autocommit("CreateType=DBASE3;");
    ASSERT_EQ(run(connection, "CREATE INDEX bycode ON t (CODE)"), SQL_SUCCESS);
  }
  std::filesystem::create_directory(path("elsewhere"));
  std::filesystem::rename(path("bycode.NDX"), path("elsewhere/bycode.NDX"));
  writeFile(path("RERUZ.INI"), "[t.dbf]\r\nNUMMAINTAINED=1\r\nMAINTAIN0=" + path("elsewhere/bycode.NDX") + "\r\n");
  const std::string before = readFile(path("elsewhere/bycode.NDX"));
  const std::string table = readFile(path("t.dbf"));
  for (int step : {int(dbfSwapStepIndexBuilt), 2}) {
    SCOPED_TRACE(step);
    writeFile(path("t.dbf"), table);
    writeFile(path("elsewhere/bycode.NDX"), before);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      killAtStep = step;
      dbfSetSwapStepHook(killHere);
      run(autocommit(), "PACK t");
      _exit(3);
    }
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const bool decided = step == 2;
    EXPECT_TRUE(std::filesystem::exists(path("elsewhere/bycode.N$X")));
    EXPECT_EQ(live("t.dbf").size(), 5u);
    EXPECT_FALSE(std::filesystem::exists(path("elsewhere/bycode.N$X")));
    EXPECT_FALSE(std::filesystem::exists(path("t.d$f")));
    EXPECT_FALSE(std::filesystem::exists(path("t.d$j")));
    EXPECT_EQ(readFile(path("elsewhere/bycode.NDX")) == before, !decided);
    EXPECT_EQ(readFile(path("t.dbf")) == table, !decided);
    DbfConnection* connection = autocommit();
    EXPECT_EQ(run(connection, "VERIFY INDEX t.bycode"), SQL_SUCCESS);
  }
}

// A journal that this driver did not write (names that leave the table's
// directory, or a pair in two directories) is not acted on: nothing is
// renamed and the table opens as it is.
TEST_F(DbfPackTest, AJournalThatBreaksTheRulesRenamesNothing) {
  std::filesystem::create_directory(path("a"));
  std::filesystem::create_directory(path("b"));
  struct Case {
    std::string journal;
  } cases[] = {
      {"new\t../victim\n"},
      {path("a/new") + "\t" + path("b/victim") + "\n"},
      {path("a/new") + "\t" + path("a/../b/victim") + "\n"},
      {"new\t" + path("b/victim") + "\n"},
      {"no tab here\n"},
  };
  writeFile(path("T.DBF"), dbfTableBytes(0x03, {{"CODE", 'C', 4, 0}}, {" K1"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.journal);
    writeFile(path("new"), "new");
    writeFile(path("a/new"), "new");
    writeFile(path("b/victim"), "victim");
    writeFile(path("victim"), "victim");
    writeFile(path("T.D$J"), c.journal);
    EXPECT_EQ(live("T.DBF").size(), 1u);
    EXPECT_EQ(readFile(path("b/victim")), "victim");
    EXPECT_EQ(readFile(path("victim")), "victim");
    EXPECT_TRUE(std::filesystem::exists(path("new")));
    EXPECT_TRUE(std::filesystem::exists(path("a/new")));
  }
}

}  // namespace
