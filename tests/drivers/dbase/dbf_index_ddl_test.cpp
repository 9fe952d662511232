// CREATE INDEX and DROP INDEX of the dBASE driver through the statement:
// the file or tag each dialect and grammar makes, read back by Perl
// XBase's index reader (keys in order with their records) and checked by
// the driver's own tree check; the key texts a column list becomes; the
// table header's production flags and RERUZ.INI; every refusal leaving
// nothing behind; DROP INDEX of files and tags with RERUZ.INI kept right;
// PACK's rebuild of an index file; and processes killed in the middle of a
// build leaving the files as they were or finished.
#include "tests/drivers/dbase/index/dbf_index_test_support.h"

#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbf_ini.h"
#include "drivers/dbase/index/fox/fox_cdx.h"
#include "drivers/dbase/statement/dbf_index_build.h"
#include "drivers/dbase/statement/dbf_index_ddl.h"
#include "drivers/dbase/table/dbf_table_swap.h"
#include "flat/flat_message_ids.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

namespace {

// Walks an index with Perl XBase's XBase::Index: each key in hex (or as the
// number Perl makes of it) and its record. Arguments: the file, the tag
// ("" for a single-index file), numbers, the key type for the formats
// whose header does not say (C or N).
const char perlWalk[] = R"(use XBase::Index;
my ($file, $tag, $numbers, $type) = @ARGV;
my %options;
$options{"tag"} = $tag if $tag;
$options{"type"} = $type if $type;
my $index = XBase::Index->new($file, %options) or die XBase::Index->errstr;
$index->prepare_select;
while (my ($key, $record) = $index->fetch) {
  if ($numbers) { printf("%.15g %d\n", $key, $record); } else { print unpack("H*", $key), " $record\n"; }
}
)";

// The records of t.dbf: NAME C(10), AGE N(5,1), BORN D; record 3 deleted.
std::vector<std::string> tableRecords() {
  struct Row {
    bool deleted;
    const char* name;
    const char* age;
    const char* born;
  } rows[] = {{false, "Miller", "42.5", "19800102"}, {false, "adams", "7.0", "20011231"},
              {true, "Zorro", "1.5", "19990101"},    {false, "Baker", "-12.0", "19700615"},
              {false, "Adams", "30.0", ""},          {false, "miller", "42.5", "19800101"}};
  std::vector<std::string> records;
  char record[64];
  for (const Row& r : rows) {
    std::snprintf(record, sizeof(record), "%c%-10s%5s%-8s", r.deleted ? '*' : ' ', r.name, r.age, r.born);
    records.push_back(record);
  }
  return records;
}

class DbfIndexDdlTest : public DbfIndexFixture {
 protected:
  DbfConnection* dialect(const std::string& createType, bool modifySql) {
    return connect("CreateType=" + createType + ";ModifySql=" + (modifySql ? "1" : "0") + ";");
  }
  // The table t.dbf: NAME C(10), AGE N(5,1), BORN D; record 3 deleted.
  void writeTable(const std::string& file = "t.dbf") {
    writeFile(path(file), dbfTableBytes(0x03, {{"NAME", 'C', 10, 0}, {"AGE", 'N', 5, 1}, {"BORN", 'D', 8, 0}},
                                        tableRecords()));
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string ini(const std::string& section, const std::string& key) {
    DbfIni reader(nullptr);
    EXPECT_EQ(reader.open(kvU(dir().c_str())), kvSuccess);
    unsigned char value[512] = {0};
    if (key.rfind("MAINTAIN", 0) == 0)
      EXPECT_EQ(reader.getMaintained(kvU(section.c_str()), uint16_t(std::stoi(key.substr(8))), value, sizeof(value)),
                kvSuccess);
    else {
      unsigned char tag[64] = {0};
      EXPECT_EQ(reader.getUnique(kvU(section.c_str()), uint16_t(std::stoi(key.substr(6))), value, sizeof(value), tag,
                                 sizeof(tag)),
                kvSuccess);
      if (tag[0]) return std::string(kvC(value)) + "," + kvC(tag);
    }
    return kvC(value);
  }
  std::string bytes(const std::string& file) { return readFile(path(file)); }
  // Perl's walk of an index file (a full path, or a file of the scratch
  // directory); a file without an index extension is walked through a copy
  // named with ext.
  std::string walk(const std::string& file, const std::string& tag, bool numbers = false, const std::string& type = "",
                   const std::string& ext = "") {
    std::string name = file[0] == '/' ? file : path(file);
    if (!ext.empty()) {
      std::filesystem::copy_file(name, path("walked." + ext), std::filesystem::copy_options::overwrite_existing);
      name = path("walked." + ext);
    }
    std::string out = runScript("perl", perlWalk, {name, tag, numbers ? "1" : "", type});
    std::filesystem::remove(path("check.script"));
    if (!ext.empty()) std::filesystem::remove(name);
    return out;
  }

  // The driver's own walk of the first index of a file (kind as the file
  // says: the first tag of an .MDX or .CDX), records in index order, after
  // its tree check passed; the table is t.dbf.
  std::vector<uint32_t> ownWalk(const std::string& file, uint32_t kind, unsigned char keyType = 'C') {
    openTable({{"NAME", 'C', 10, 0}, {"AGE", 'N', 5, 1}, {"BORN", 'D', 8, 0}}, tableRecords());
    DbfIndexFile* opened = newFile(file, false);
    uint32_t tag = 0;
    if (kind == dbfIndexCdx) {
      FoxCdxDesc directory(reader_->table());
      std::vector<FoxCdxTag> tags;
      EXPECT_EQ(directory.openTagDirectory(opened), kvSuccess);
      EXPECT_EQ(directory.readTags(&tags), kvSuccess);
      if (tags.empty()) return {};
      tag = tags[0].headerOffset;
    }
    std::unique_ptr<DbfIndexDesc> index;
    EXPECT_EQ(dbfddl::openIndex(opened, reader_->table(), kvU("t"), kind, tag, keyType, &index), kvSuccess);
    if (!index) return {};
    std::vector<uint32_t> records;
    for (const IndexEntry& e : entries(index.get())) records.push_back(e.second);
    EXPECT_EQ(verify(index.get()), records.size());
    index.reset();
    drop(statement_);
    statement_ = nullptr;
    return records;
  }
  // A listing with the trailing blanks of each key cut (Perl cuts them
  // from the keys of some kinds only).
  static std::string trimmed(const std::string& listing) {
    std::string out;
    size_t start = 0;
    while (start < listing.size()) {
      size_t end = listing.find('\n', start);
      if (end == std::string::npos) end = listing.size();
      std::string line = listing.substr(start, end - start);
      size_t space = line.find(' ');
      if (space != std::string::npos) {
        std::string key = line.substr(0, space);
        while (key.size() >= 2 && key.compare(key.size() - 2, 2, "20") == 0 && key.size() % 2 == 0) key.resize(key.size() - 2);
        line = key + line.substr(space);
      }
      out += line + "\n";
      start = end + 1;
    }
    return out;
  }
  // The records of a walk's listing, in order.
  static std::vector<uint32_t> recordsOf(const std::string& listing) {
    std::vector<uint32_t> records;
    size_t at = 0;
    while ((at = listing.find(' ', at)) != std::string::npos) {
      records.push_back(uint32_t(std::stoul(listing.substr(++at))));
    }
    return records;
  }
};

// text n times over.
std::string repeated(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// A listing of keys as Perl prints them: text keys in hex of the key
// length, with their records.
std::string textListing(const std::vector<std::pair<std::string, uint32_t>>& entries, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const auto& e : entries) {
    std::string key = e.first;
    if (length) key.resize(length, ' ');
    for (unsigned char c : key) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    out += " " + std::to_string(e.second) + "\n";
  }
  return out;
}

}  // namespace

// Each dialect and grammar makes its file or tag; Perl XBase reads the keys
// of every record, deleted ones included, in order with their records, and
// the driver's check of the tree agrees.
TEST_F(DbfIndexDdlTest, EachKindIsBuiltAndReadsBackInOrder) {
  struct Case {
    const char* createType;
    bool modifySql;
    const char* sql;
    const char* file;  // the index file made
    const char* tag;   // "" for a single-index file
    const char* type;  // the key type for Perl, where the header does not say ("-": Perl reads no such file)
    uint32_t kind;
  } cases[] = {
      {"DBASE3", true, "CREATE INDEX NAMEIDX ON t (NAME)", "NAMEIDX.NDX", "", "", dbfIndexNdx3},
      {"DBASE3", false, "CREATE INDEX byname ON t (NAME)", "byname.NDX", "", "", dbfIndexNdx3},
      {"CLIPPER", true, "CREATE INDEX NAMEIDX ON t (NAME)", "NAMEIDX.NTX", "", "C", dbfIndexNtx},
      {"FOXPRO1", true, "CREATE INDEX NAMEIDX ON t (NAME)", "NAMEIDX.IDX", "", "C", dbfIndexIdx},
      {"FOXPRO25", false, "CREATE INDEX cmp.idx ON t (NAME)", "cmp.idx", "", "-", dbfIndexCompactIdx},
      {"DBASE4", true, "CREATE INDEX NAMEIDX ON t (NAME)", "t.MDX", "NAMEIDX", "", dbfIndexMdx},
      {"DBASE5", false, "CREATE INDEX other.mdx/BYNAME ON t (NAME)", "other.mdx", "BYNAME", "", dbfIndexMdx},
      {"FOXPRO25", true, "CREATE INDEX NAMEIDX ON t (NAME)", "t.CDX", "NAMEIDX", "C", dbfIndexCdx},
  };
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"Adams", 5}, {"Baker", 4}, {"Miller", 1}, {"Zorro", 3}, {"adams", 2}, {"miller", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    writeTable();
    std::filesystem::remove(path("RERUZ.INI"));
    DbfConnection* connection = dialect(c.createType, c.modifySql);
    ASSERT_EQ(run(connection, c.sql), SQL_SUCCESS) << (errors_.empty() ? 0 : errors_[0]);
    ASSERT_TRUE(std::filesystem::exists(path(c.file)));
    // Perl trims the blanks of keys it is told are text.
    if (std::string(c.type) != "-") {
      EXPECT_EQ(trimmed(walk(c.file, c.tag, false, c.type)), textListing(expected, 0));
    }
    EXPECT_EQ(ownWalk(c.file, c.kind), (std::vector<uint32_t>{5, 4, 1, 3, 2, 6}));
    // Nothing but the table, the index and the definitions file.
    for (const std::string& name : files())
      EXPECT_TRUE(name == "t.dbf" || name == c.file || name == "RERUZ.INI") << name;
    // RERUZ.INI lists a new single-index file of the ODBC form, never a tag.
    std::string listed = c.modifySql && !c.tag[0] ? c.file : "";
    EXPECT_EQ(ini("T.DBF", "MAINTAIN0"), listed);
    std::filesystem::remove(path(c.file));
  }
}

// A column list becomes the key text: one column alone; several joined with
// "+", dates through DTOS and numbers through STR with their width and
// decimals. Perl reads the composite key of the text the driver wrote.
TEST_F(DbfIndexDdlTest, AColumnListBecomesAKeyExpression) {
  writeTable();
  DbfConnection* connection = dialect("DBASE3", true);
  ASSERT_EQ(run(connection, "CREATE INDEX mix ON t (NAME, BORN, AGE)"), SQL_SUCCESS);
  std::string header = bytes("mix.NDX");
  EXPECT_EQ(std::string(header.c_str() + 24), "NAME+DTOS(BORN)+STR(AGE,6,1)");
  EXPECT_EQ(uint8_t(header[12]), 10 + 8 + 6);
  std::string listed = walk("mix.NDX", "");
  EXPECT_NE(listed.find(textListing({{"Miller    19800102  42.5", 1}}, 24)), std::string::npos) << listed;
  // Directions must agree.
  ASSERT_EQ(run(connection, "CREATE INDEX mixed ON t (NAME ASC, AGE DESC)"), SQL_ERROR);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfMixedDirections});
  EXPECT_FALSE(std::filesystem::exists(path("mixed.NDX")));
}

// Numbers and dates key as the kind stores them; a descending NTX and a
// FOR condition; the tree check of the driver passes on each.
TEST_F(DbfIndexDdlTest, NumericDateDescendingAndForKeys) {
  writeTable();
  DbfConnection* clipper = dialect("CLIPPER", true);
  ASSERT_EQ(run(clipper, "CREATE INDEX agedesc ON t (AGE DESC)"), SQL_SUCCESS);
  std::string ntx = bytes("agedesc.NTX");
  EXPECT_EQ(std::string(ntx.c_str() + 22), "AGE");
  EXPECT_EQ(ntx[0] & 1, 1);   // the extended header
  EXPECT_EQ(ntx[280], 1);     // descending
  EXPECT_EQ(uint8_t(ntx[14]), 6);  // the column's width and one for its decimals
  ASSERT_EQ(run(clipper, "CREATE INDEX young ON t (NAME) FOR (AGE < 10)"), SQL_SUCCESS);
  // Perl reads no .NTX with a FOR text (signature 7).
  EXPECT_EQ(ownWalk("young.NTX", dbfIndexNtx), (std::vector<uint32_t>{4, 3, 2}));

  DbfConnection* dbase4 = dialect("DBASE4", true);
  ASSERT_EQ(run(dbase4, "CREATE INDEX AGE ON t (AGE)"), SQL_SUCCESS);
  ASSERT_EQ(run(dbase4, "CREATE INDEX BORN ON t (BORN)"), SQL_SUCCESS);
  EXPECT_EQ(recordsOf(walk("t.MDX", "AGE")), (std::vector<uint32_t>{4, 3, 2, 5, 1, 6}));
  // Byte 28 and the columns that are whole keys (byte 31).
  std::string table = bytes("t.dbf");
  EXPECT_EQ(table[28], 1);
  EXPECT_EQ(table[32 + 31], 0);       // NAME: no tag of its own
  EXPECT_EQ(table[64 + 31], 1);       // AGE
  EXPECT_EQ(table[96 + 31], 1);       // BORN

  DbfConnection* fox = dialect("FOXPRO25", true);
  ASSERT_EQ(run(fox, "CREATE INDEX OLD ON t (BORN DESC)"), SQL_SUCCESS);
  std::string born = walk("t.CDX", "OLD", false, "C");
  EXPECT_EQ(born.size() > 0 && born.find("<rc") == std::string::npos, true) << born;
  // Records by descending date, the empty date first.
  EXPECT_EQ(recordsOf(born), (std::vector<uint32_t>{5, 2, 3, 1, 6, 4}));
}

// UNIQUE after CREATE is the constraint: a RERUZ.INI entry, the header's
// property clear; "/ UNIQUE" the property. A constraint that the rows break
// refuses the index, and nothing is left.
TEST_F(DbfIndexDdlTest, UniqueConstraintAndUniqueProperty) {
  writeTable();
  DbfConnection* connection = dialect("DBASE3", true);
  ASSERT_EQ(run(connection, "CREATE UNIQUE INDEX byname ON t (NAME)"), SQL_SUCCESS);
  EXPECT_EQ(bytes("byname.NDX")[23], 0);
  EXPECT_EQ(ini("T.DBF", "UNIQUE0"), "byname.NDX");
  EXPECT_EQ(ini("T.DBF", "MAINTAIN0"), "byname.NDX");

  ASSERT_EQ(run(connection, "CREATE INDEX byage/UNIQUE ON t (AGE)"), SQL_SUCCESS);
  EXPECT_EQ(bytes("byage.NDX")[23], 1);
  EXPECT_EQ(ini("T.DBF", "UNIQUE1"), "");
  // The property keeps the first record of each key: 42.5 once.
  EXPECT_EQ(walk("byage.NDX", "", true), "-12 4\n1.5 3\n7 2\n30 5\n42.5 1\n");

  auto before = files();
  ASSERT_EQ(run(connection, "CREATE UNIQUE INDEX dup ON t (AGE)"), SQL_ERROR);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfKeyViolation});
  EXPECT_EQ(files(), before);
  EXPECT_EQ(ini("T.DBF", "MAINTAIN2"), "");

  DbfConnection* dbase2 = dialect("DBASE2", true);
  ASSERT_EQ(run(dbase2, "CREATE INDEX x/UNIQUE ON t (NAME)"), SQL_ERROR);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfNdx2NoUnique});
  EXPECT_EQ(state_, "37000");
}

// A build that fails after its tag or header is written (here the unique
// constraint meets the two records of AGE 42.5) leaves no trace: an
// existing .MDX or .CDX byte for byte as it was, with no empty tag that
// would open as valid, a new file not made, no temporary file, and the
// table's indexes open and read as before.
TEST_F(DbfIndexDdlTest, AFailedBuildLeavesNoTag) {
  struct Case {
    const char* createType;
    const char* first;  // an index made before, or ""
    const char* file;   // the file the failed statement writes to
  } cases[] = {
      {"DBASE4", "CREATE INDEX NAME ON t (NAME)", "t.MDX"},
      {"FOXPRO25", "CREATE INDEX NAME ON t (NAME)", "t.CDX"},
      {"DBASE4", "", "t.MDX"},
      {"CLIPPER", "", "BYAGE.NTX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.createType) + " " + c.first);
    for (const std::string& name : files()) std::filesystem::remove(path(name));
    writeTable();
    DbfConnection* connection = dialect(c.createType, true);
    if (c.first[0]) {
      ASSERT_EQ(run(connection, c.first), SQL_SUCCESS);
    }
    const auto before = files();
    const std::string index = std::filesystem::exists(path(c.file)) ? bytes(c.file) : "";
    const std::string table = bytes("t.dbf");
    EXPECT_EQ(run(connection, "CREATE UNIQUE INDEX BYAGE ON t (AGE)"), SQL_ERROR);
    EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfKeyViolation});
    EXPECT_EQ(files(), before);
    if (!index.empty()) {
      EXPECT_EQ(bytes(c.file), index);
    }
    EXPECT_EQ(bytes("t.dbf"), table);
    // The name is free again, and the first index still reads.
    EXPECT_EQ(run(connection, "CREATE INDEX BYAGE ON t (AGE)"), SQL_SUCCESS) << (errors_.empty() ? 0 : errors_[0]);
    if (c.first[0]) {
      EXPECT_EQ(run(connection, "VERIFY INDEX t.NAME"), SQL_SUCCESS);
    }
  }
}

// Every refusal, in a table of cases: its message, and no file changed or
// left behind.
TEST_F(DbfIndexDdlTest, RefusalsLeaveNothingBehind) {
  struct Case {
    const char* createType;
    bool modifySql;
    std::string sql;  // built texts outlive the table
    uint16_t error;
  } cases[] = {
      {"DBASE3", true, "CREATE INDEX X.NTX ON t (NAME)", msgBadIndexName},
      {"DBASE3", true, "CREATE INDEX X ON t (NAME DESC)", msgDbfNoDescending},
      {"FOXPRO1", false, "CREATE INDEX x.idx ON t (NAME DESCENDING)", msgDbfNoDescending},
      {"DBASE3", true, "CREATE INDEX X ON t (NAME) FOR (AGE > 1)", msgDbfNoForInType},
      {"DBASE4", true, "CREATE INDEX ABCDEFGHIJK ON t (NAME)", msgIndexNameTooLong},
      {"DBASE4", true, "CREATE INDEX X ON t (AGE > 1)", msgDbfLogicalKey},
      {"DBASE4", true, "CREATE INDEX X ON t (STRVAL(AGE))", msgDbfFunctionInKey},
      {"DBASE4", true, "CREATE INDEX X ON t (NAME) FOR (NAME)", msgDbfBadForExpression},
      {"DBASE4", true, "CREATE INDEX X ON t (NOSUCH)", msgBadColumnIdentifier},
      {"DBASE4", true, "CREATE INDEX 9X ON t (NAME)", msgDbfTagFirstLetter},
      {"DBASE4", false, "CREATE INDEX /A-B ON t (NAME)", msgDbfTagCharacters},
      {"DBASE3", false, "CREATE INDEX x.ndx/TAG ON t (NAME)", msgDbfTagsOnlyMdxCdx},
      {"DBASE3", false, "CREATE INDEX x.mdx ON t (NAME)", msgDbfTagNeeded},
      {"DBASE3", false, "CREATE INDEX x.abc ON t (NAME)", msgDbfBadIndexName},
      {"DBASE3", false, "CREATE INDEX x ON t NAME", msgIndexNoLeftParen},
      {"DBASE3", false, "CREATE INDEX x ON t (NAME", msgIndexNoRightParen},
      {"DBASE3", false, "CREATE INDEX x t (NAME)", msgMissingOn},
      {"DBASE3", false, "CREATE UNIQUE FOO x ON t (NAME)", msgCreateWhat},
      {"DBASE3", false, "CREATE INDEX x ON t (NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME)",
       msgDbfKeyTooLong},
      {"CLIPPER", false,
       "CREATE INDEX x.ntx ON t (NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+"
       "NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME)",
       msgDbfNtxKeyTooLong},
      {"DBASE3", false, "CREATE INDEX x ON nosuch (NAME)", msgTableNotExist},
      {"DBASE4", true, "CREATE INDEX X ON t (NUMVAL(NAME))", msgDbfFunctionInKey},
      {"DBASE3", false, "CREATE INDEX x ON t ('')", msgDbfBadKeyExpression},
      {"DBASE3", false, "CREATE INDEX x ON t ()", msgDbfExpressionNeeded},
      {"DBASE3", false, "CREATE INDEX x.mdx ON t ()", msgDbfIndexFileMissing},
      // Texts longer than the header holds, though their keys are short.
      {"DBASE3", false, std::string("CREATE INDEX x ON t (NAME +") + std::string(230, ' ') + "NAME)",
       msgDbfKeyTextTooLong},
      {"FOXPRO1", true, "CREATE INDEX x ON t (NAME) FOR (AGE > 1" + repeated(" AND AGE > 1", 20) + ")",
       msgDbfForTextTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    writeTable();
    std::string table = bytes("t.dbf");
    auto before = files();
    DbfConnection* connection = dialect(c.createType, c.modifySql);
    EXPECT_EQ(run(connection, c.sql), SQL_ERROR);
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(errors_[0], c.error);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(bytes("t.dbf"), table);
  }
}

// Refusals that come of what the connection holds when the statement runs:
// an open transaction (3836); the table open on another statement (1234,
// or 4037 when it was open already at prepare); the index file open
// through another table (4410); and for DROP INDEX the file open (4035).
// Nothing is changed or left behind.
TEST_F(DbfIndexDdlTest, RefusalsOfWhatTheConnectionHolds) {
  writeTable();
  writeTable("u.dbf");
  // u keeps shared.NDX (a RERUZ.INI entry), which a query of u opens.
  DbfConnection* odbcForm = dialect("DBASE3", true);
  ASSERT_EQ(run(odbcForm, "CREATE INDEX shared ON u (NAME)"), SQL_SUCCESS);
  ASSERT_EQ(run(odbcForm, "CREATE INDEX held ON t (NAME)"), SQL_SUCCESS);
  DbfConnection* dbase4 = dialect("DBASE4", true);
  ASSERT_EQ(run(dbase4, "CREATE INDEX TAG ON t (AGE)"), SQL_SUCCESS);
  const std::string table = bytes("t.dbf");
  const auto before = files();

  struct Case {
    const char* createType;
    bool modifySql;
    const char* holds;  // "txn": a transaction; else a table a statement keeps open
    bool holdFirst;     // held before the statement is prepared
    const char* sql;
    uint16_t error;
  } cases[] = {
      {"DBASE3", true, "txn", false, "CREATE INDEX x ON t (NAME)", msgIndexInTransaction},
      {"DBASE3", true, "t.dbf", false, "CREATE INDEX x ON t (NAME)", msgDbfCannotOpenExclusive},
      {"DBASE3", false, "t.dbf", false, "CREATE INDEX x ON t (NAME)", msgDbfCannotOpenExclusive},
      {"DBASE3", true, "t.dbf", true, "CREATE INDEX x ON t (NAME)", msgIndexOpenTable},
      {"DBASE3", false, "u.dbf", false, "CREATE INDEX shared ON t (NAME)", msgDbfIndexFileOpen},
      {"DBASE5", false, "t.dbf", true, "CREATE INDEX t.mdx/X ON u (NAME)", msgDbfIndexFileOpen},
      {"DBASE3", true, "t.dbf", true, "DROP INDEX t.held", msgDeleteOpenFile},
      {"DBASE3", false, "u.dbf", true, "DROP INDEX shared ON u", msgDeleteOpenFile},
      {"DBASE4", true, "t.dbf", true, "DROP INDEX t.TAG", msgDeleteOpenFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    DbfConnection* connection = dialect(c.createType, c.modifySql);
    DbfStatement* holder = nullptr;
    auto hold = [&]() {
      if (std::string(c.holds) != "txn") {
        holder = query(connection, c.holds);
        return;
      }
      ASSERT_EQ(connection->SQLSetConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
      use(connection);
      ASSERT_EQ(run(connection, "UPDATE t SET NAME = 'Zed' WHERE NAME = 'nobody'"), SQL_SUCCESS);
      ASSERT_TRUE(connection->getFlags() & BaseConnection::flagTransaction);
    };
    if (c.holdFirst) hold();
    auto* statement = dbfBuild<DbfStatement>(static_cast<FlatConnection*>(connection));
    SQLRETURN rc = statement->SQLPrepare(kvU(const_cast<char*>(c.sql)), SQL_NTS);
    if (rc == SQL_SUCCESS) {
      if (!c.holdFirst) hold();
      rc = statement->SQLExecute();
    }
    EXPECT_EQ(rc, SQL_ERROR);
    std::vector<uint16_t> errors;
    for (uint32_t i = 0; KvError* e = statement->getErrorList().getErrorAtPos(i); ++i) errors.push_back(e->getNumber());
    EXPECT_EQ(errors, std::vector<uint16_t>{c.error});
    drop(statement);
    if (holder) drop(holder);
    use(connection);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(bytes("t.dbf"), table);
    EXPECT_EQ(ini("T.DBF", "MAINTAIN0"), "held.NDX");
    EXPECT_EQ(ini("U.DBF", "MAINTAIN0"), "shared.NDX");
  }
}

// A name the table's indexes already use is refused (3838), through the
// file, the production tags and RERUZ.INI; an .MDX made for another table
// is not touched (1223); an .MDX of 47 tags and a .CDX of 50 are full.
TEST_F(DbfIndexDdlTest, NamesInUseAndFullFiles) {
  writeTable();
  DbfConnection* dbase4 = dialect("DBASE4", true);
  ASSERT_EQ(run(dbase4, "CREATE INDEX NAME ON t (NAME)"), SQL_SUCCESS);
  EXPECT_EQ(run(dbase4, "CREATE INDEX name ON t (AGE)"), SQL_ERROR);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgIndexExists});
  DbfConnection* dbase3 = dialect("DBASE3", true);
  ASSERT_EQ(run(dbase3, "CREATE INDEX AGEX ON t (AGE)"), SQL_SUCCESS);
  EXPECT_EQ(run(dbase3, "CREATE INDEX agex ON t (NAME)"), SQL_ERROR);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgIndexExists});

  // 46 more tags fill the .MDX; the 48th is refused and the file stays.
  for (int t = 2; t <= 47; ++t)
    ASSERT_EQ(run(dbase4, "CREATE INDEX T" + std::to_string(t) + " ON t (NAME)"), SQL_SUCCESS) << t;
  std::string full = bytes("t.MDX");
  EXPECT_EQ(run(dbase4, "CREATE INDEX T48 ON t (NAME)"), SQL_ERROR);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfIndexFileFull});
  EXPECT_EQ(bytes("t.MDX"), full);

  DbfConnection* fox = dialect("FOXPRO25", true);
  for (int t = 1; t <= 50; ++t)
    ASSERT_EQ(run(fox, "CREATE INDEX F" + std::to_string(t) + " ON t (NAME)"), SQL_SUCCESS) << t << " " << (errors_.empty() ? 0 : errors_[0]);
  full = bytes("t.CDX");
  EXPECT_EQ(run(fox, "CREATE INDEX F51 ON t (NAME)"), SQL_ERROR);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfIndexFileFull});
  EXPECT_EQ(bytes("t.CDX"), full);

  writeTable("u.dbf");
  std::filesystem::copy_file(path("t.MDX"), path("u.mdx"));
  DbfConnection* dbase5 = dialect("DBASE5", false);
  EXPECT_EQ(run(dbase5, "CREATE INDEX u.mdx/X ON u (NAME)"), SQL_ERROR);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfMdxOtherTable});
}

// DROP INDEX: a file listed in RERUZ.INI goes with its entry (later entries
// move down); a production tag goes and the file with its last tag, the
// header flags with it; a .CDX is found for a missing .MDX; a listed file
// that is gone gives 1237; the rest of the errors.
TEST_F(DbfIndexDdlTest, DropIndexFilesAndTags) {
  writeTable();
  DbfConnection* dbase3 = dialect("DBASE3", true);
  for (const char* name : {"ONE", "TWO", "THREE"})
    ASSERT_EQ(run(dbase3, std::string("CREATE INDEX ") + name + " ON t (NAME)"), SQL_SUCCESS);
  ASSERT_EQ(run(dbase3, "DROP INDEX t.two"), SQL_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(path("TWO.NDX")));
  EXPECT_EQ(ini("T.DBF", "MAINTAIN0"), "ONE.NDX");
  EXPECT_EQ(ini("T.DBF", "MAINTAIN1"), "THREE.NDX");
  EXPECT_EQ(ini("T.DBF", "MAINTAIN2"), "");
  std::filesystem::remove(path("ONE.NDX"));
  EXPECT_EQ(run(dbase3, "DROP INDEX t.ONE"), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfIndexOnlyInIni});
  EXPECT_EQ(ini("T.DBF", "MAINTAIN0"), "THREE.NDX");
  EXPECT_EQ(run(dbase3, "DROP INDEX t.NOSUCH"), SQL_ERROR);
  EXPECT_EQ(state_, "S0012");
  EXPECT_EQ(run(dbase3, "DROP INDEX three"), SQL_ERROR);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgDropIndexSyntax});

  DbfConnection* dbase4 = dialect("DBASE4", true);
  ASSERT_EQ(run(dbase4, "CREATE INDEX NAME ON t (NAME)"), SQL_SUCCESS);
  ASSERT_EQ(run(dbase4, "CREATE INDEX AGE ON t (AGE)"), SQL_SUCCESS);
  ASSERT_EQ(run(dbase4, "DROP INDEX t.name"), SQL_SUCCESS);
  // The other tag still reads right, and only AGE keeps its column flag.
  EXPECT_EQ(recordsOf(walk("t.MDX", "AGE")), (std::vector<uint32_t>{4, 3, 2, 5, 1, 6}));
  std::string table = bytes("t.dbf");
  EXPECT_EQ(table[28], 1);
  EXPECT_EQ(table[32 + 31], 0);
  EXPECT_EQ(table[64 + 31], 1);
  ASSERT_EQ(run(dbase4, "DROP INDEX t.AGE"), SQL_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(path("t.MDX")));
  table = bytes("t.dbf");
  EXPECT_EQ(table[28], 0);
  EXPECT_EQ(table[64 + 31], 0);

  // FoxPro tags through the M-to-C fallback; a missing tag leaves the file
  // byte for byte.
  DbfConnection* fox = dialect("FOXPRO25", true);
  ASSERT_EQ(run(fox, "CREATE INDEX A ON t (NAME)"), SQL_SUCCESS);
  ASSERT_EQ(run(fox, "CREATE INDEX B ON t (AGE)"), SQL_SUCCESS);
  std::string cdx = bytes("t.CDX");
  EXPECT_EQ(run(fox, "DROP INDEX t.C"), SQL_ERROR);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfTagNotFound});
  EXPECT_EQ(bytes("t.CDX"), cdx);
  ASSERT_EQ(run(fox, "DROP INDEX t.A"), SQL_SUCCESS);
  EXPECT_EQ(walk("t.CDX", "B", false, "C").find("<rc"), std::string::npos);

  // The dBASE form.
  DbfConnection* plain = dialect("DBASE3", false);
  ASSERT_EQ(run(plain, "CREATE INDEX loose ON t (NAME)"), SQL_SUCCESS);
  ASSERT_EQ(run(plain, "DROP INDEX loose"), SQL_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(path("loose.NDX")));
  EXPECT_EQ(run(plain, "DROP INDEX /X"), SQL_ERROR);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgDropIndexNoTable});
  // The production tag B: no t.MDX, so t.CDX, whose last tag it is.
  ASSERT_EQ(run(plain, "DROP INDEX /B ON t"), SQL_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(path("t.CDX")));
  EXPECT_EQ(bytes("t.dbf")[28], 0);
}

// An index file another process has open is neither replaced nor dropped.
TEST_F(DbfIndexDdlTest, AnIndexOpenElsewhereIsNotDropped) {
  writeTable();
  DbfConnection* dbase3 = dialect("DBASE3", true);
  ASSERT_EQ(run(dbase3, "CREATE INDEX held ON t (NAME)"), SQL_SUCCESS);
  pid_t child = fork();
  if (child == 0) {
    int fd = ::open(path("held.NDX").c_str(), O_RDONLY);
    flock(fd, LOCK_SH);
    sleep(3);
    _exit(0);
  }
  usleep(300000);
  EXPECT_EQ(run(dbase3, "DROP INDEX t.held"), SQL_ERROR);
  EXPECT_TRUE(std::filesystem::exists(path("held.NDX")));
  EXPECT_EQ(ini("T.DBF", "MAINTAIN0"), "held.NDX");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(run(dbase3, "DROP INDEX t.held"), SQL_SUCCESS);
}

// A child process runs CREATE INDEX and is killed at one of its steps: once
// its work file exists (no journal names it yet), once the journal of work
// files names it, with the index built under its work name, before the
// journal of the renames, after it, after each rename (the index file,
// RERUZ.INI), after that journal is deleted. The next open of the table
// finds the files as they were, byte for byte, or as a build that was not
// killed leaves them, and no work file or journal stays for good: a work
// file no journal names is replaced by the next build of its index.
int killCreateAt = 0;
void killCreateHere(int step) {
  if (step == killCreateAt) raise(SIGKILL);
}

TEST_F(DbfIndexDdlTest, ABuildKilledAtAnyStepLeavesTheOldFilesOrTheFinishedOnes) {
  // A tag is added to a production file that has one already (first), or
  // makes the file.
  struct Case {
    const char* createType;
    const char* first;
    const char* sql;
    const char* file;
    const char* verify;
    std::vector<int> decided;  // the steps after which the build is done
  } cases[] = {
      {"DBASE3", "", "CREATE INDEX byname ON t (NAME)", "byname.NDX", "VERIFY INDEX t.byname", {2, 3, 4, 100}},
      {"CLIPPER", "", "CREATE INDEX byname ON t (NAME)", "byname.NTX", "VERIFY INDEX t.byname", {2, 3, 4, 100}},
      {"FOXPRO1", "", "CREATE INDEX byname ON t (NAME)", "byname.IDX", "VERIFY INDEX t.byname", {2, 3, 4, 100}},
      {"DBASE4", "CREATE INDEX BYAGE ON t (AGE)", "CREATE INDEX BYNAME ON t (NAME)", "t.MDX", "VERIFY INDEX t.BYNAME",
       {2, 3, 100}},
      {"FOXPRO25", "CREATE INDEX BYAGE ON t (AGE)", "CREATE INDEX BYNAME ON t (NAME)", "t.CDX",
       "VERIFY INDEX t.BYNAME", {2, 3, 100}},
      // The first tag: the table's production flag is set with the file.
      {"DBASE4", "", "CREATE INDEX BYNAME ON t (NAME)", "t.MDX", "VERIFY INDEX t.BYNAME", {2, 3, 100}},
      {"FOXPRO25", "", "CREATE INDEX BYNAME ON t (NAME)", "t.CDX", "VERIFY INDEX t.BYNAME", {2, 3, 100}},
  };
  auto folder = [this]() {
    std::map<std::string, std::string> all;
    for (const std::string& name : files()) all[name] = bytes(name);
    return all;
  };
  // Every connection goes, with the tables it holds open.
  auto hangUp = [this]() {
    for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) {
      KvErrorKeeper::setErrorList(&(*it)->getErrorList());
      (void)(*it)->disconnect();
      KvErrorKeeper::giveUpErrorList();
      delete *it;
    }
    connections_.clear();
  };
  auto clear = [this, &hangUp]() {
    hangUp();
    for (const auto& entry : std::filesystem::directory_iterator(dir())) std::filesystem::remove(entry.path());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The files before, and as a build that runs through leaves them.
    clear();
    writeTable();
    if (*c.first) {
      ASSERT_EQ(run(dialect(c.createType, true), c.first), SQL_SUCCESS);
    }
    hangUp();
    const auto before = folder();
    ASSERT_EQ(run(dialect(c.createType, true), c.sql), SQL_SUCCESS);
    hangUp();
    const auto built = folder();
    ASSERT_NE(built.count(c.file), 0u);

    for (int step : {int(dbfSwapStepWorkFileMade), int(dbfSwapStepWorkFilesNamed), int(dbfSwapStepIndexBuilt), 1, 2,
                     3, 4, 100}) {
      const bool decided = std::count(c.decided.begin(), c.decided.end(), step) != 0;
      if (step == 4 && !decided) continue;  // one rename only: no RERUZ.INI entry for a tag
      SCOPED_TRACE(step);
      clear();
      for (const auto& file : before) writeFile(path(file.first), file.second);
      std::fflush(nullptr);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        killCreateAt = step;
        dbfSetSwapStepHook(killCreateHere);
        run(dialect(c.createType, true), c.sql);
        _exit(3);  // not reached: a build that succeeds passes every step
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

      // The next open of the table finishes a decided build or deletes the
      // work files of one that was not.
      DbfConnection* reading = dialect(c.createType, true);
      std::string error;
      EXPECT_EQ(fetchRows(dbfBuild<DbfStatement>(static_cast<FlatConnection*>(reading)), "SELECT NAME FROM t", &error)
                    .size(),
                5u);
      EXPECT_EQ(error, "");
      hangUp();
      DbfConnection* connection = dialect(c.createType, true);
      // The journal names the work files before they are made, and a
      // decided build has the production flags (the MDX flags of the
      // fields among them) follow its file before the journal goes: the
      // next open leaves no work file and every byte as a whole build.
      const auto after = folder();
      EXPECT_TRUE(after == (decided ? built : before));
      if (decided) {
        EXPECT_EQ(run(connection, c.verify), SQL_SUCCESS);
        EXPECT_EQ(run(connection, c.sql), SQL_ERROR);
        EXPECT_EQ(errors_, std::vector<uint16_t>{msgIndexExists});
      } else {
        EXPECT_EQ(run(connection, c.sql), SQL_SUCCESS);
        EXPECT_TRUE(folder() == built);
      }
      ASSERT_EQ(run(connection, "INSERT INTO t (NAME) VALUES ('Aaron')"), SQL_SUCCESS);
      EXPECT_EQ(run(connection, c.verify), SQL_SUCCESS);
      for (const std::string& name : files()) EXPECT_EQ(name.find('$'), std::string::npos) << name;
    }
  }
}

// PACK's rebuild: a new copy of each kind of file, with the same header
// values and a tree of the reader's records, under a temporary name.
TEST_F(DbfIndexDdlTest, RebuildMakesAFreshCopyOfEachKind) {
  struct Case {
    const char* createType;
    const char* sql;
    const char* file;
    const char* tag;
    const char* type;
    const char* ext;
  } cases[] = {
      {"DBASE3", "CREATE INDEX r ON t (NAME)", "r.NDX", "", "", "ndx"},
      {"CLIPPER", "CREATE INDEX r ON t (AGE)", "r.NTX", "", "C", "ntx"},
      {"FOXPRO1", "CREATE INDEX r ON t (NAME) FOR (AGE > 5)", "r.IDX", "", "C", "idx"},
      {"DBASE4", "CREATE INDEX R ON t (AGE DESC)", "t.MDX", "R", "", "mdx"},
      {"FOXPRO25", "CREATE INDEX R ON t (NAME) FOR (AGE > 5)", "t.CDX", "R", "C", "cdx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    writeTable();
    DbfConnection* connection = dialect(c.createType, true);
    ASSERT_EQ(run(connection, c.sql), SQL_SUCCESS);
    std::string before = walk(c.file, c.tag, false, c.type);
    openTable({{"NAME", 'C', 10, 0}, {"AGE", 'N', 5, 1}, {"BORN", 'D', 8, 0}},
              tableRecords(),
              "CreateType=" + std::string(c.createType) + ";", "t.dbf");
    reader_->setRecordsDelivered(DbfFileDesc::readDeleted | DbfFileDesc::readLive);
    unsigned char fresh[bosPathBytes];
    ASSERT_EQ(dbfRebuildIndexFile(statement_, reader_, kvU(path(c.file).c_str()), fresh), kvSuccess);
    EXPECT_EQ(walk(kvC(fresh), c.tag, false, c.type, c.ext), before);
    std::filesystem::remove(kvC(fresh));
    drop(statement_);
    statement_ = nullptr;
    std::filesystem::remove(path(c.file));
    std::filesystem::remove(path("RERUZ.INI"));
  }
}
