// Opening a table's indexes: the format chosen by extension and dialect,
// the production index, the index list after a table name, RERUZ.INI's
// MAINTAIN and UNIQUE entries, the checks of a header against its KEY and
// FOR expressions, the key fields and the catalog's view of them; and the
// keys kept current by INSERT, UPDATE and DELETE.
#include "tests/drivers/dbase/index/dbf_index_test_support.h"

#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbf_index_open.h"
#include "drivers/dbase/index/dbf_ini.h"
#include "drivers/dbase/index/fox/fox_cdx.h"
#include "flat/connection/flat_values.h"
#include "flat/flat_message_ids.h"
#include "util/util_message_ids.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

const std::vector<TestField> people = {{"NAME", 'C', 10, 0}, {"CITY", 'C', 8, 0}, {"SAL", 'N', 8, 2}};

std::string person(const std::string& name, const std::string& city, double salary) {
  char record[64];
  std::snprintf(record, sizeof(record), " %-10.10s%-8.8s%8.2f", name.c_str(), city.c_str(), salary);
  return record;
}

// The records of t.dbf (people's layout) read from the file, deleted ones
// included (their keys stay in the indexes).
struct Person {
  uint32_t record;
  std::string name, city;
  double salary;
};
std::vector<Person> peopleIn(const std::string& bytes) {
  std::vector<Person> out;
  const uint32_t headerLength = uint8_t(bytes[8]) | uint32_t(uint8_t(bytes[9])) << 8;
  const uint32_t count = uint8_t(bytes[4]) | uint32_t(uint8_t(bytes[5])) << 8 | uint32_t(uint8_t(bytes[6])) << 16;
  for (uint32_t n = 1; n <= count; ++n) {
    const size_t at = headerLength + size_t(n - 1) * 27;
    if (at + 27 > bytes.size()) break;
    Person p{n, bytes.substr(at + 1, 10), bytes.substr(at + 11, 8), std::atof(bytes.substr(at + 19, 8).c_str())};
    out.push_back(p);
  }
  return out;
}

std::vector<std::string> lockedRanges(const std::string& file) { return procLockedRanges(file); }

}  // namespace

class DbfIndexOpenTest : public DbfIndexFixture {
 protected:
  // Lets go of the fixture's statement too, and sets the production-index
  // byte of t.dbf's header.
  void closeAndMarkProduction() {
    closeMade();
    drop(statement_);
    statement_ = nullptr;
    std::string bytes = readFile(path("t.dbf"));
    bytes[28] = 1;
    writeFile(path("t.dbf"), bytes);
  }
  // Lets go of the descriptors and files the fixture made, so that the
  // driver's own opening reads the files afresh.
  void closeMade() {
    cursors_.clear();
    for (auto it = indexes_.rbegin(); it != indexes_.rend(); ++it) delete *it;
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) delete *it;
    indexes_.clear();
    files_.clear();
  }
  // An index of the reader's table, written by the format's own writers
  // and built from the records' column (NAME unless given); name its file
  // name. A .MDX or .CDX file gets the tag tag (added to the file when it
  // exists). Returns the descriptor (the fixture's).
  DbfIndexDesc* makeIndex(uint32_t kind, const std::string& name, const std::string& keyText = "NAME",
                          uint16_t keyLength = 10, const std::string& forText = "", uint16_t column = 0,
                          const std::string& tag = "NAME", unsigned char type = 'C') {
    DbfIndexDesc* index = nullptr;
    const unsigned char* forC = forText.empty() ? nullptr : kvU(forText.c_str());
    const bool exists = access(path(name).c_str(), F_OK) == 0;
    switch (kind) {
      case dbfIndexNdx2: index = newNdx2(name, type, keyLength, keyText); break;
      case dbfIndexNdx3: index = newNdx3(name, type, keyLength, false, keyText); break;
      case dbfIndexMdx: {
        DbfIndexFile* file = exists ? newFile(name, false) : nullptr;
        if (file) {
          EXPECT_EQ(DbfMdxFile::readHeader(file, kvU("T"), false), kvSuccess);
        }
        index = newMdxTag(name, tag, type, keyLength, 0, keyText, forText, file);
        break;
      }
      case dbfIndexNtx: {
        DbfIndexFile* file = newFile(name, true);
        EXPECT_EQ(DbfNtxDesc::writeNewHeader(file, keyLength, 0, false, false, kvU(keyText.c_str()), forC),
                  kvSuccess);
        auto* ntx = new DbfNtxDesc(reader_->table());
        indexes_.push_back(ntx);
        unsigned char text[300];
        EXPECT_EQ(ntx->readHeader(file, type, text, sizeof(text)), kvSuccess);
        index = ntx;
        break;
      }
      case dbfIndexIdx: index = newFoxIdx(name, type, keyLength, forC ? 0x08 : 0, keyText, forText); break;
      case dbfIndexCompactIdx: {
        DbfIndexFile* file = newFile(name, true);
        EXPECT_EQ(FoxCdxDesc::writeNewCompactIdx(file, keyLength, forC ? 0x08 : 0, false, kvU(keyText.c_str()), forC),
                  kvSuccess);
        auto* fox = new FoxCdxDesc(reader_->table());
        indexes_.push_back(fox);
        unsigned char text[300];
        EXPECT_EQ(fox->readTagHeader(file, dbfIndexCompactIdx, 0, 0, type, text, sizeof(text)), kvSuccess);
        index = fox;
        break;
      }
      case dbfIndexCdx: {
        DbfIndexFile* file = newFile(name, !exists);
        if (!exists) {
          EXPECT_EQ(FoxCdxDesc::writeNewCdx(file, reader_->table()), kvSuccess);
        }
        uint32_t offset = 0;
        EXPECT_EQ(FoxCdxDesc::addTag(file, reader_->table(), kvU(tag.c_str()), keyLength, forC ? 0x08 : 0, false,
                                     kvU(keyText.c_str()), forC, &offset),
                  kvSuccess);
        auto* fox = new FoxCdxDesc(reader_->table());
        indexes_.push_back(fox);
        unsigned char text[300];
        EXPECT_EQ(fox->readTagHeader(file, dbfIndexCdx, offset, 0, type, text, sizeof(text)), kvSuccess);
        index = fox;
        break;
      }
      default: ADD_FAILURE() << kind; return nullptr;
    }
    EXPECT_EQ(build(index, column), kvSuccess) << name;
    return index;
  }

  // The driver's indexes of the reader's table (ROWID left out).
  static std::vector<DbfIndexDesc*> indexesOf(DbfFileDesc* reader) {
    std::vector<DbfIndexDesc*> out;
    for (FlatIndexDesc* entry = reader->getShared()->getIndexes(); entry; entry = entry->next)
      if (!entry->isRowId()) out.push_back(static_cast<DbfIndexDesc*>(entry));
    return out;
  }

  void writeIni(const std::string& text) { writeFile(path("RERUZ.INI"), text); }
};

// The format follows the extension's letters and the table's dialect; a
// statement that names the file opens it with the table, once however
// often it is named.
TEST_F(DbfIndexOpenTest, TheExtensionChoosesTheFormat) {
  struct Case {
    const char* file;
    uint32_t made;
    uint32_t opened;
    const char* name;  // the index's name: a tag's, or the file's base name
  };
  const Case cases[] = {
      {"a.ndx", dbfIndexNdx3, dbfIndexNdx3, "a"}, {"b.mdx", dbfIndexMdx, dbfIndexMdx, "NAME"},
      {"c.ntx", dbfIndexNtx, dbfIndexNtx, "c"},   {"d.idx", dbfIndexIdx, dbfIndexIdx, "d"},
      {"e.idx", dbfIndexCompactIdx, dbfIndexCompactIdx, "e"}, {"f.cdx", dbfIndexCdx, dbfIndexCdx, "NAME"},
      // Any extension but M, C, ?T and I is a dBASE III .NDX.
      {"g.xyz", dbfIndexNdx3, dbfIndexNdx3, "g"},
  };
  for (const Case& c : cases) {
    openTable(people, {person("Ann", "Oslo", 1)});
    makeIndex(c.made, c.file);
    closeMade();
    KvStatus status = kvSuccess;
    DbfStatement* statement =
        query(connection_, "t.dbf", &status, std::string("t (") + c.file + ", " + c.file + ")");
    ASSERT_EQ(status, kvSuccess) << c.file << " " << takeLastError();
    std::vector<DbfIndexDesc*> found = indexesOf(table(statement));
    ASSERT_EQ(found.size(), 1u) << c.file;
    EXPECT_EQ(found[0]->getFile()->getKind(), c.opened) << c.file;
    EXPECT_EQ(table(statement)->table()->indexFiles().getCount(), 1u) << c.file;
    EXPECT_STREQ(kvC(found[0]->name), c.name) << c.file;
    drop(statement);
  }
}

// A dBASE II table reads any extension but M and C as a dBASE II .NDX, and
// refuses an .MDX with 1238.
TEST_F(DbfIndexOpenTest, ADbaseTwoTableReadsItsOwnIndexes) {
  connection_ = connect("CreateType=DBASE2;");
  ASSERT_EQ(run(connection_, "CREATE TABLE T (NAME CHAR(10))"), SQL_SUCCESS);
  ASSERT_EQ(run(connection_, "INSERT INTO T (NAME) VALUES ('Ann')"), SQL_SUCCESS);
  statement_ = query(connection_, "T.DBF");
  reader_ = table(statement_);
  makeIndex(dbfIndexNdx2, "a.ntx");
  makeIndex(dbfIndexNdx3, "x.mdx");
  closeMade();
  DbfConnection* c = connect();
  DbfStatement* statement = query(c, "T.DBF", nullptr, "T (a.ntx)");
  std::vector<DbfIndexDesc*> found = indexesOf(table(statement));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->getFile()->getKind(), uint32_t(dbfIndexNdx2));
  drop(statement);
  KvStatus status = kvSuccess;
  drop(query(c, "T.DBF", &status, "T (x.mdx)"));
  EXPECT_EQ(status, kvFailure);
  EXPECT_EQ(errorsOf(c), std::vector<uint16_t>{msgDbfBadIndex});
  c->getErrorList().clearErrors();
  // A dBASE II index whose key does not compile is 1221, and the same
  // file listed in RERUZ.INI fails the table's open too.
  statement_ = query(connection_, "T.DBF");
  reader_ = table(statement_);
  makeIndex(dbfIndexNdx2, "bad.ndx", "NOSUCH");
  closeMade();
  drop(query(c, "T.DBF", &status, "T (bad.ndx)"));
  EXPECT_EQ(status, kvFailure);
  EXPECT_EQ(errorsOf(c), (std::vector<uint16_t>{msgFieldNotFound, msgDbfBadNdx2}));
  c->getErrorList().clearErrors();
  writeIni("[T.DBF]\r\nMAINTAIN0=bad.ndx\r\n");
  DbfConnection* listed = connect();
  drop(query(listed, "T.DBF", &status));
  EXPECT_EQ(status, kvFailure);
  EXPECT_EQ(errorsOf(listed), (std::vector<uint16_t>{msgFieldNotFound, msgDbfBadNdx2}));
}

// Headers and expressions that do not fit refuse the table with the
// kind's message, and nothing of the file stays open; a key that only
// disagrees with the header's length or type drops that index with 1219.
TEST_F(DbfIndexOpenTest, HeadersThatDoNotFitTheirExpressions) {
  struct Case {
    uint32_t kind;
    const char* file;
    const char* key;
    unsigned char type;
    uint16_t length;
    const char* forText;
    uint16_t error;  // 0: the table opens without the index, with warning 1219
  };
  const Case cases[] = {
      {dbfIndexNdx3, "a.ndx", "NOSUCH", 'C', 10, "", msgDbfBadNdx3},
      {dbfIndexNtx, "b.ntx", "NAME +", 'C', 10, "", msgDbfBadNtx},
      {dbfIndexIdx, "c.idx", "NAME", 'C', 10, "CITY", msgDbfBadIndex},  // a FOR that is not logical
      {dbfIndexCdx, "d.cdx", "UNKNOWN(NAME)", 'C', 10, "", msgDbfBadIndex},
      {dbfIndexNdx3, "e.ndx", "NAME", 'C', 5, "", 0},        // shorter than the key
      {dbfIndexNdx3, "f.ndx", "NAME", 'F', 8, "", 0},        // a number's type for a text
      {dbfIndexMdx, "g.mdx", "SAL", 'C', 10, "", 0},         // a text's type for a number
      {dbfIndexNtx, "h.ntx", "SAL", 'N', 40, "", 0},          // Clipper numbers are 32 characters at most
  };
  for (const Case& c : cases) {
    openTable(people, {});
    makeIndex(c.kind, c.file, c.key, c.length, c.forText, 0, "NAME", c.type);
    closeMade();
    DbfConnection* connection = connect();
    KvStatus status = kvSuccess;
    DbfStatement* statement = query(connection, "t.dbf", &status, std::string("t (") + c.file + ")");
    std::vector<uint16_t> errors = errorsOf(connection);
    if (c.error) {
      EXPECT_EQ(status, kvFailure) << c.file;
      ASSERT_FALSE(errors.empty()) << c.file;
      EXPECT_EQ(errors.back(), c.error) << c.file;
    } else {
      EXPECT_EQ(status, kvSuccess) << c.file;
      EXPECT_EQ(errors, std::vector<uint16_t>{msgDbfIndexReadOnly}) << c.file;
      EXPECT_TRUE(indexesOf(table(statement)).empty()) << c.file;
    }
    drop(statement);
  }
}

// The production index opens with the table and every writer keeps it
// current. A missing one is warning 1239 and the table is written without
// it; one that is there but cannot be opened stops every write (the
// message names it) while reads go on.
TEST_F(DbfIndexOpenTest, TheProductionIndex) {
  openTable(people, {});
  makeIndex(dbfIndexMdx, "t.mdx");
  makeIndex(dbfIndexMdx, "t.mdx", "CITY", 8, "", 1, "CITY");
  closeAndMarkProduction();

  DbfConnection* c = connect();
  DbfStatement* statement = query(c, "t.dbf");
  std::vector<DbfIndexDesc*> found = indexesOf(table(statement));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(found[0]->getFile()->isAlwaysMaintained());
  EXPECT_TRUE(errorsOf(c).empty());
  drop(statement);
  EXPECT_EQ(run(c, "INSERT INTO t (NAME, CITY, SAL) VALUES ('Bea', 'Rome', 2)"), SQL_SUCCESS);
  EXPECT_EQ(run(c, "UPDATE t SET CITY = 'Oslo'"), SQL_SUCCESS);

  // The production file gone: a warning, and writes go on.
  std::rename(path("t.mdx").c_str(), path("kept.mdx").c_str());
  DbfConnection* missing = connect();
  statement = query(missing, "t.dbf");
  EXPECT_EQ(errorsOf(missing), std::vector<uint16_t>{msgDbfNoProductionIndex});
  EXPECT_TRUE(indexesOf(table(statement)).empty());
  drop(statement);
  EXPECT_EQ(run(missing, "INSERT INTO t (NAME) VALUES ('Cy')"), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfNoProductionIndex});

  // There, but not a file that opens (a FIFO): reads go on, writes stop.
  ASSERT_EQ(mkfifo(path("t.mdx").c_str(), 0600), 0);
  const std::string before = readFile(path("t.dbf"));
  DbfConnection* blocked = connect();
  statement = query(blocked, "t.dbf");
  EXPECT_EQ(rows(table(statement)).size(), 2u);
  drop(statement);
  EXPECT_EQ(run(blocked, "INSERT INTO t (NAME) VALUES ('Di')"), SQL_ERROR);
  EXPECT_EQ(errors_, (std::vector<uint16_t>{msgDbfNoProductionIndex, msgDbfIndexNotOpened}));
  EXPECT_EQ(run(blocked, "UPDATE t SET CITY = 'Pisa'"), SQL_ERROR);
  EXPECT_EQ(run(blocked, "DELETE FROM t"), SQL_ERROR);
  EXPECT_TRUE(readFile(path("t.dbf")) == before);
}

// Where the production index comes from: with the header's byte 28 the
// table's .MDX, else its .CDX (a missing one is warning 1239); without it
// an .MDX of the table's name that is there, never a .CDX, and nothing for
// PACK's copy of the table ("T.D$F").
TEST_F(DbfIndexOpenTest, WhereTheProductionIndexComesFrom) {
  struct Case {
    const char* table;
    bool marked;  // byte 28
    std::vector<std::pair<uint32_t, const char*>> files;
    int opened;  // the kind opened, -1 none
    std::vector<uint16_t> messages;
  };
  const Case cases[] = {
      {"t.dbf", true, {{dbfIndexMdx, "t.mdx"}, {dbfIndexCdx, "t.cdx"}}, dbfIndexMdx, {}},
      {"t.dbf", true, {{dbfIndexCdx, "t.cdx"}}, dbfIndexCdx, {}},
      {"t.dbf", true, {}, -1, {msgDbfNoProductionIndex}},
      {"t.dbf", false, {{dbfIndexMdx, "t.mdx"}}, dbfIndexMdx, {}},
      {"t.dbf", false, {{dbfIndexCdx, "t.cdx"}}, -1, {}},
      {"t.dbf", false, {}, -1, {}},
      {"t.d$f", false, {{dbfIndexMdx, "t.mdx"}}, -1, {}},
      {"t.d$f", true, {{dbfIndexMdx, "t.mdx"}}, dbfIndexMdx, {}},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.table) + (c.marked ? " marked" : "") + " " +
                             std::to_string(c.files.size()) + " files";
    for (const char* f : {"t.mdx", "t.cdx", "t.dbf", "t.d$f"}) std::remove(path(f).c_str());
    openTable(people, {person("Ann", "Oslo", 1)}, "", "t.dbf");
    for (const auto& file : c.files) makeIndex(file.first, file.second);
    closeMade();
    drop(statement_);
    statement_ = nullptr;
    std::string bytes = readFile(path("t.dbf"));
    bytes[28] = c.marked ? 1 : 0;
    std::remove(path("t.dbf").c_str());
    writeFile(path(c.table), bytes);
    DbfConnection* connection = connect();
    KvStatus status = kvSuccess;
    DbfStatement* statement = query(connection, c.table, &status);
    ASSERT_EQ(status, kvSuccess) << what;
    std::vector<DbfIndexDesc*> found = indexesOf(table(statement));
    if (c.opened < 0) {
      EXPECT_TRUE(found.empty()) << what;
    } else {
      ASSERT_FALSE(found.empty()) << what;
      EXPECT_EQ(found[0]->getFile()->getKind(), uint32_t(c.opened)) << what;
    }
    EXPECT_EQ(errorsOf(connection), c.messages) << what;
    drop(statement);
  }
}

// A tag whose key disagrees with its header is left out with warning 1219;
// the file's other tags open and serve.
TEST_F(DbfIndexOpenTest, AMisfitTagLeavesTheOthers) {
  openTable(people, {person("Ann", "Oslo", 1)});
  makeIndex(dbfIndexMdx, "x.mdx", "NAME", 5, "", 0, "SHORT");
  makeIndex(dbfIndexMdx, "x.mdx", "CITY", 8, "", 1, "CITY");
  makeIndex(dbfIndexMdx, "x.mdx", "NAME", 10, "", 0, "NAME");
  closeMade();
  DbfConnection* c = connect();
  DbfStatement* statement = query(c, "t.dbf", nullptr, "t (x.mdx)");
  std::vector<DbfIndexDesc*> found = indexesOf(table(statement));
  std::vector<std::string> names;
  for (DbfIndexDesc* index : found) names.push_back(kvC(index->name));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CITY", "NAME"}));
  EXPECT_EQ(errorsOf(c), std::vector<uint16_t>{msgDbfIndexReadOnly});
  drop(statement);
}

// RERUZ.INI's MAINTAIN entries open with the table, each file once however
// it is spelt; a missing one is a warning. UNIQUE entries give the index
// the unique constraint, matched without regard to case.
TEST_F(DbfIndexOpenTest, TheEntriesOfRerzIni) {
  openTable(people, {person("Ann", "Oslo", 1)});
  makeIndex(dbfIndexNdx3, "names.ndx");
  makeIndex(dbfIndexCdx, "more.cdx", "CITY", 8, "", 1, "CITY");
  closeMade();
  writeIni("[t.dbf]\r\nMAINTAIN0=names.ndx\r\nMAINTAIN1=NAMES.NDX\r\nMAINTAIN2=gone.ndx\r\nMAINTAIN3=MORE.CDX\r\n"
           "UNIQUE0=Names.Ndx\r\nUNIQUE1=more.cdx,city\r\n");
  DbfConnection* c = connect();
  DbfStatement* statement = query(c, "t.dbf");
  std::vector<DbfIndexDesc*> found = indexesOf(table(statement));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(table(statement)->table()->indexFiles().getCount(), 2u);
  for (DbfIndexDesc* index : found) {
    EXPECT_TRUE(index->isMaintained());
    EXPECT_TRUE(index->isUniqueConstraint()) << kvC(index->name);
  }
  EXPECT_TRUE(table(statement)->getShared()->getColumn(0)->getFlags() & FlatSharedField::flagUniqueKey);
  std::vector<uint16_t> warnings = errorsOf(c);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], kvMsgCannotOpenFile);
  EXPECT_TRUE(c->getErrorList().getErrorAtPos(0)->isWarning());
  drop(statement);

  // The unique constraint at work: a second live Ann is refused, and so is
  // a second city; a deleted one does not count. (Each statement warns of
  // the missing MAINTAIN2 again.)
  struct Step {
    const char* sql;
    SQLRETURN rc;
  };
  const Step steps[] = {
      {"INSERT INTO t (NAME, CITY) VALUES ('Ann', 'Rome')", SQL_ERROR},
      {"INSERT INTO t (NAME, CITY) VALUES ('Bea', 'Oslo')", SQL_ERROR},
      {"INSERT INTO t (NAME, CITY) VALUES ('Bea', 'Rome')", SQL_SUCCESS_WITH_INFO},
      {"UPDATE t SET NAME = 'Ann' WHERE NAME = 'Bea'", SQL_ERROR},
      {"DELETE FROM t WHERE NAME = 'Ann'", SQL_SUCCESS_WITH_INFO},
      {"INSERT INTO t (NAME, CITY) VALUES ('Ann', 'Pisa')", SQL_SUCCESS_WITH_INFO},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(run(c, step.sql), step.rc) << step.sql;
    std::vector<uint16_t> expected{kvMsgCannotOpenFile};
    if (step.rc == SQL_ERROR) expected.push_back(msgDbfKeyViolation);
    EXPECT_EQ(errors_, expected) << step.sql;
  }

  // A statement that names a listed file, in another spelling, gets the
  // one index the table keeps, maintained.
  DbfConnection* named = connect();
  statement = query(named, "t.dbf", nullptr, "t (NAMES.ndx, MORE.cdx)");
  found = indexesOf(table(statement));
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(table(statement)->table()->indexFiles().getCount(), 2u);
  for (DbfIndexDesc* index : found) EXPECT_TRUE(index->isMaintained()) << kvC(index->name);
  drop(statement);
}

// Key fields: a column; a concatenation of pieces, each its own key field
// with its kind and flags; any other expression one key field that the
// catalog names by its KEY text. A FOR condition fills the index's filter.
TEST_F(DbfIndexOpenTest, KeyFieldsAndFilters) {
  openTable(people, {});
  makeIndex(dbfIndexNdx3, "plain.ndx", "NAME", 10);
  makeIndex(dbfIndexNdx3, "parts.ndx", "NAME+STR(SAL,10,2)+UPPER(CITY)", 28);
  makeIndex(dbfIndexNdx3, "expr.ndx", "SUBSTR(NAME,1,3)", 3);
  makeIndex(dbfIndexNtx, "sal.ntx", "SAL", 8, "", 2, "", 'N');
  makeIndex(dbfIndexIdx, "rich.idx", "NAME", 10, "SAL > 100");
  closeMade();
  DbfConnection* c = connect();
  DbfStatement* statement = query(c, "t.dbf", nullptr, "t (plain.ndx, parts.ndx, expr.ndx, sal.ntx, rich.idx)");
  DbfFileDesc* reader = table(statement);
  std::vector<DbfIndexDesc*> found = indexesOf(reader);
  ASSERT_EQ(found.size(), 5u);
  // Most key fields first.
  EXPECT_STREQ(kvC(found[0]->name), "parts");
  ASSERT_EQ(found[0]->keyCount, 3);
  struct Piece {
    uint16_t column;
    uint8_t kind;
    uint16_t length;
    uint32_t flags;
  };
  const Piece pieces[] = {{0, dbfPiecePlain, 10, 0},
                          {2, dbfPieceStr, 10, FlatKeyField::keyDriverBit1},
                          {1, dbfPieceUpper, 8, FlatKeyField::keyDriverBit2}};
  for (uint16_t i = 0; i < 3; ++i) {
    auto* key = static_cast<DbfKeyField*>(found[0]->keys[i]);
    EXPECT_EQ(key->column, pieces[i].column) << i;
    EXPECT_EQ(key->pieceKind, pieces[i].kind) << i;
    EXPECT_EQ(key->keyLength, pieces[i].length) << i;
    EXPECT_EQ(key->flags, pieces[i].flags) << i;
  }
  EXPECT_EQ(static_cast<DbfKeyField*>(found[0]->keys[1])->strDecimals, 2);
  for (DbfIndexDesc* index : found) {
    unsigned char column[64];
    ASSERT_EQ(index->getColumnName(column, sizeof(column), 0, reader), kvSuccess);
    const std::string name = kvC(index->name);
    if (name == "plain") {
      EXPECT_STREQ(kvC(column), "NAME");
      EXPECT_EQ(index->keys[0]->flags, 0u);
      EXPECT_EQ(index->filter, nullptr);
    } else if (name == "expr") {
      EXPECT_STREQ(kvC(column), "SUBSTR(NAME,1,3)");
      EXPECT_EQ(index->keys[0]->column, dbfExpressionColumn);
    } else if (name == "sal") {
      EXPECT_STREQ(kvC(column), "SAL");
      EXPECT_EQ(index->keys[0]->flags, uint32_t(FlatKeyField::keyDriverBit2));
    } else if (name == "rich") {
      ASSERT_NE(index->filter, nullptr);
      EXPECT_STREQ(kvC(index->filter), "SAL > 100");
    }
  }
  unsigned char qualifier[bosPathBytes];
  uint16_t isNull = 1;
  ASSERT_EQ(found[0]->getQualifier(qualifier, sizeof(qualifier), reader->getShared(), &isNull), kvSuccess);
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(std::string(kvC(qualifier)), path("t"));
  drop(statement);
}

// The format's own units decide what is too large: a FoxPro .IDX of 46 MB
// opens.
TEST_F(DbfIndexOpenTest, ALargeIdxOpens) {
  openTable(people, {});
  makeIndex(dbfIndexIdx, "big.idx");
  closeMade();
  const uint32_t size = 46u * 1000u * 1000u / 512u * 512u;
  std::string header = readFile(path("big.idx"));
  header[8] = char(size & 0xFF);
  header[9] = char((size >> 8) & 0xFF);
  header[10] = char((size >> 16) & 0xFF);
  header[11] = char(size >> 24);
  writeFile(path("big.idx"), header);
  ASSERT_EQ(truncate(path("big.idx").c_str(), off_t(size)), 0);
  DbfConnection* c = connect();
  KvStatus status = kvSuccess;
  DbfStatement* statement = query(c, "t.dbf", &status, "t (big.idx)");
  EXPECT_EQ(status, kvSuccess) << (errorsOf(c).empty() ? 0 : errorsOf(c).back());
  if (status == kvSuccess) {
    EXPECT_EQ(indexesOf(table(statement)).size(), 1u);
  }
  drop(statement);

  // A Clipper file whose free list starts 48 MiB in (a byte offset, in
  // 1024-byte pages) opens, and a write takes that free page.
  statement_ = query(connection_, "t.dbf");
  reader_ = table(statement_);
  makeIndex(dbfIndexNtx, "big.ntx");
  closeMade();
  const uint32_t freePage = 48u << 20;
  std::string ntx = readFile(path("big.ntx"));
  ntx[8] = char(freePage & 0xFF);
  ntx[9] = char((freePage >> 8) & 0xFF);
  ntx[10] = char((freePage >> 16) & 0xFF);
  ntx[11] = char(freePage >> 24);
  writeFile(path("big.ntx"), ntx);
  ASSERT_EQ(truncate(path("big.ntx").c_str(), off_t(freePage) + 1024), 0);
  writeIni("[t.dbf]\r\nMAINTAIN0=big.ntx\r\n");
  DbfConnection* clipper = connect();
  statement = query(clipper, "t.dbf", &status);
  EXPECT_EQ(status, kvSuccess) << (errorsOf(clipper).empty() ? 0 : errorsOf(clipper).back());
  EXPECT_EQ(indexesOf(table(statement)).size(), 1u);
  drop(statement);
  for (int i = 0; i < 60; ++i)
    ASSERT_EQ(run(clipper, "INSERT INTO t (NAME) VALUES ('N" + std::to_string(i) + "')"), SQL_SUCCESS) << i;
  EXPECT_EQ(kvGetU32LE(kvU(readFile(path("big.ntx")).data() + 8)), 0u) << "the free page was taken";
}

// A table's text is in the character set of its RERUZ.INI section's
// CHARSET (any case; else the connection's), unless the statement names
// one. Values, written records and index keys all follow it: an OEM table's
// "\x81ber" reads as "\xFCber", and a new "\xFCber" is stored, and keyed,
// as "\x81ber" so that the index finds it.
TEST_F(DbfIndexOpenTest, TheSectionsCharsetIsTheTables) {
  struct Case {
    const char* ini;
    const char* connectionKeys;
    const char* options;  // after the table name
    bool oem;
  };
  const Case cases[] = {
      {"", "", "", false},
      {"[t.dbf]\r\nCHARSET=IBMPC\r\n", "", "", true},
      {"[T.DBF]\r\ncharset=ibmpc\r\n", "", "", true},
      {"[t.dbf]\r\nCHARSET=IBMPC\r\n", "", "t (CHARSET=ANSI)", false},
      {"[t.dbf]\r\nCHARSET=ANSI\r\n", "CharSet=OEM;", "", false},
      {"[t.dbf]\r\nCHARSET=DOS\r\n", "CharSet=OEM;", "", true},
      {"[t.dbf]\r\nCHARSET=ANSI\r\n", "", "t (CHARSET=IBMPC)", true},
      {"[other.dbf]\r\nCHARSET=IBMPC\r\n", "", "", false},
  };
  for (const Case& c : cases) {
    std::remove(path("RERUZ.INI").c_str());
    openTable(people, {person("\x81" "ber", "Oslo", 1)});
    closeMade();
    drop(statement_);
    statement_ = nullptr;
    writeIni(c.ini);
    DbfConnection* connection = connect(c.connectionKeys);
    DbfStatement* statement = query(connection, "t.dbf", nullptr, c.options);
    EXPECT_EQ(bool(table(statement)->isOem()), c.oem) << c.ini << c.options;
    EXPECT_EQ(bool(table(statement)->table()->isOem()), c.oem) << c.ini << c.options;
    std::vector<Row> found = rows(table(statement));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0][0], c.oem ? "\xFC" "ber      " : "\x81" "ber      ") << c.ini << c.options;
    EXPECT_TRUE(errorsOf(connection).empty()) << c.ini << c.options;
    drop(statement);
  }

  // The keys of a maintained index follow the section's OEM set.
  openTable(people, {person("\x81" "ber", "Oslo", 1)});
  makeIndex(dbfIndexNdx3, "names.ndx");
  closeMade();
  drop(statement_);
  statement_ = nullptr;
  writeIni("[t.dbf]\r\nCHARSET=IBMPC\r\nMAINTAIN0=names.ndx\r\n");
  DbfConnection* c = connect();
  ASSERT_EQ(run(c, "INSERT INTO t (NAME, CITY, SAL) VALUES ('\xFC" "ber', 'Rome', 2)"), SQL_SUCCESS);
  const std::vector<Person> all = peopleIn(readFile(path("t.dbf")));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].name, "\x81" "ber      ");
  statement_ = query(c, "t.dbf");
  reader_ = table(statement_);
  DbfNdx3Desc* names = openNdx3(newFile("names.ndx", false));
  std::vector<IndexEntry> keys = entries(names);
  EXPECT_EQ(keys, (std::vector<IndexEntry>{{all[0].name, 1}, {all[1].name, 2}}));
  EXPECT_EQ(run(c, "DELETE FROM t WHERE NAME = '\xFC" "ber'"), SQL_SUCCESS);
  const std::string bytes = readFile(path("t.dbf"));
  const size_t headerLength = uint8_t(bytes[8]) | size_t(uint8_t(bytes[9])) << 8;
  EXPECT_EQ(bytes[headerLength], '*');
  EXPECT_EQ(bytes[headerLength + 27], '*');
}

// Each open of the table reads RERUZ.INI once, for its character set and
// its index entries alike, as the file stands then: a change between two
// statements of one connection shows in the second. A table whose
// character set the statement gives reads the entries by themselves.
TEST_F(DbfIndexOpenTest, EachOpenReadsRerzIniAsItStandsThen) {
  openTable(people, {person("Ann", "Oslo", 1)});
  makeIndex(dbfIndexNdx3, "names.ndx");
  closeMade();
  drop(statement_);
  statement_ = nullptr;
  const struct {
    const char* ini;  // null: no file
    const char* options;
    size_t indexes;
    bool oem;
  } cases[] = {
      {"[t.dbf]\r\nMAINTAIN0=names.ndx\r\n", "", 1, false},
      {nullptr, "", 0, false},
      {"[T.DBF]\r\nCHARSET=IBMPC\r\nMAINTAIN0=NAMES.NDX\r\n", "", 1, true},
      {"[t.dbf]\r\nCHARSET=IBMPC\r\n", "", 0, true},
      {"[t.dbf]\r\nMAINTAIN0=names.ndx\r\n", "t (CHARSET=ANSI)", 1, false},
      {"[t.dbf]\r\n", "t (CHARSET=ANSI)", 0, false},
      {"[other.dbf]\r\nMAINTAIN0=names.ndx\r\n", "", 0, false},
      {"[t.dbf]\r\nMAINTAIN0=names.ndx\r\n", "", 1, false},
  };
  DbfConnection* c = connect();
  for (const auto& step : cases) {
    std::remove(path("RERUZ.INI").c_str());
    if (step.ini) writeIni(step.ini);
    DbfStatement* statement = query(c, "t.dbf", nullptr, step.options);
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(indexesOf(table(statement)).size(), step.indexes) << (step.ini ? step.ini : "none") << step.options;
    EXPECT_EQ(bool(table(statement)->table()->isOem()), step.oem) << (step.ini ? step.ini : "none") << step.options;
    EXPECT_TRUE(errorsOf(c).empty());
    drop(statement);
  }
}

// useIndex finds an open index by its name in any case; closeIndex by its
// file's name; names of nothing open are 1226 and 1229.
TEST_F(DbfIndexOpenTest, CurrentIndex) {
  openTable(people, {});
  makeIndex(dbfIndexNdx3, "names.ndx");
  makeIndex(dbfIndexMdx, "more.mdx", "CITY", 8, "", 1, "CITY");
  closeMade();
  DbfConnection* c = connect();
  DbfStatement* statement = query(c, "t.dbf", nullptr, "t (names.ndx, more.mdx/city)");
  DbfFileDesc* reader = table(statement);
  ASSERT_NE(reader->getCurrentIndex(), nullptr);
  EXPECT_STREQ(kvC(reader->getCurrentIndex()->name), "CITY");
  EXPECT_EQ(reader->useIndex(kvU("  NAMES")), kvSuccess);
  EXPECT_STREQ(kvC(reader->getCurrentIndex()->name), "names");
  EXPECT_EQ(reader->closeIndex(kvU("more.mdx")), kvSuccess);
  EXPECT_NE(reader->getCurrentIndex(), nullptr);
  EXPECT_EQ(reader->closeIndex(kvU("/elsewhere/NAMES.NDX")), kvSuccess);
  EXPECT_EQ(reader->getCurrentIndex(), nullptr);
  EXPECT_EQ(reader->useIndex(kvU("nothing")), kvFailure);
  EXPECT_EQ(reader->closeIndex(kvU("nothing.ndx")), kvFailure);
  EXPECT_EQ(errorsOf(c), (std::vector<uint16_t>{msgDbfUseUnopenedIndex, msgDbfBadIndexName}));
  drop(statement);
}


class DbfIndexUpkeepTest : public DbfIndexOpenTest {
 protected:
  // The production t.mdx (tags NAME, and CITY for salaries above 100) and
  // RERUZ.INI's parts.ndx (UPPER(CITY)+STR(SAL,8,2)), sal.idx (SAL) and
  // names.ntx (NAME), all empty over an empty table.
  void makeIndexes() {
    openTable(people, {});
    makeIndex(dbfIndexMdx, "t.mdx");
    makeIndex(dbfIndexMdx, "t.mdx", "CITY", 8, "SAL > 100", 1, "CITY");
    makeIndex(dbfIndexNdx3, "parts.ndx", "UPPER(CITY)+STR(SAL,8,2)", 16);
    makeIndex(dbfIndexIdx, "sal.idx", "SAL", 8, "", 2, "", 'N');
    makeIndex(dbfIndexNtx, "names.ntx", "NAME", 10);
    closeAndMarkProduction();
    writeIni("[t.dbf]\r\nMAINTAIN0=parts.ndx\r\nMAINTAIN1=sal.idx\r\nMAINTAIN2=names.ntx\r\n");
  }

  // Reads every index afresh and compares its entries and its own check
  // with the keys the table's records give.
  void checkIndexes(const std::string& when) {
    DbfConnection* c = connect();
    connection_ = c;
    statement_ = query(c, "t.dbf");
    reader_ = table(statement_);
    const std::vector<Person> all = peopleIn(readFile(path("t.dbf")));
    DbfIndexFile* mdx = newFile("t.mdx", false);
    ASSERT_EQ(DbfMdxFile::readHeader(mdx, kvU("T"), false), kvSuccess);
    DbfMdxDesc* byName = openMdxTag(mdx, 0);
    DbfMdxDesc* byCity = openMdxTag(mdx, 1);
    DbfNdx3Desc* parts = openNdx3(newFile("parts.ndx", false));
    FoxIdxDesc* bySalary = openFoxIdx(newFile("sal.idx", false), 'N');
    auto* names = new DbfNtxDesc(reader_->table());
    indexes_.push_back(names);
    unsigned char text[300];
    ASSERT_EQ(names->readHeader(newFile("names.ntx", false), 'C', text, sizeof(text)), kvSuccess);

    auto compare = [&](DbfIndexDesc* index, const std::function<bool(const Person&, std::string*)>& keyOfPerson) {
      std::vector<IndexEntry> expected;
      for (const Person& p : all) {
        std::string key;
        if (keyOfPerson(p, &key)) expected.emplace_back(key, p.record);
      }
      std::vector<IndexEntry> got = entries(index);
      std::sort(expected.begin(), expected.end());
      std::sort(got.begin(), got.end());
      EXPECT_TRUE(got == expected) << when << " " << kvC(index->name) << ": " << got.size() << " entries, "
                                   << expected.size() << " expected";
      EXPECT_EQ(verify(index), expected.size()) << when << " " << kvC(index->name);
    };
    compare(byName, [](const Person& p, std::string* key) {
      *key = p.name;
      return true;
    });
    compare(byCity, [](const Person& p, std::string* key) {
      *key = p.city;
      return p.salary > 100;
    });
    compare(parts, [](const Person& p, std::string* key) {
      std::string city = p.city;
      for (char& ch : city) ch = char(std::toupper(uint8_t(ch)));
      char salary[32];
      std::snprintf(salary, sizeof(salary), "%8.2f", p.salary);
      *key = city + salary;
      return true;
    });
    compare(bySalary, [&](const Person& p, std::string* key) {
      *key = keyOf(bySalary, p.salary);
      return true;
    });
    compare(names, [](const Person& p, std::string* key) {
      *key = p.name;
      return true;
    });
  }
};

// Mixed statements keep every index current: keys follow inserts and
// changes of key and FOR columns, deleted records keep theirs.
TEST_F(DbfIndexUpkeepTest, MixedStatementsKeepEveryIndexCurrent) {
  makeIndexes();
  DbfConnection* c = connect();
  const char* const nameList[] = {"Ann", "Bea", "Cy", "Dan", "Eve", "Fay", "Gus"};
  const char* const cityList[] = {"Oslo", "Rome", "pisa", "Lima", "Kyiv"};
  std::mt19937 random(32);
  auto name = [&] { return std::string(nameList[random() % 7]); };
  auto city = [&] { return std::string(cityList[random() % 5]); };
  auto salary = [&] {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", double(int(random() % 25001) - 5000) / 100);
    return std::string(text);
  };
  for (int step = 0; step < 400; ++step) {
    std::string sql;
    switch (random() % 6) {
      case 0:
      case 1:
        sql = "INSERT INTO t (NAME, CITY, SAL) VALUES ('" + name() + "', '" + city() + "', " + salary() + ")";
        break;
      case 2: sql = "UPDATE t SET SAL = " + salary() + " WHERE NAME = '" + name() + "'"; break;
      case 3: sql = "UPDATE t SET CITY = '" + city() + "' WHERE SAL > " + salary(); break;
      case 4: sql = "UPDATE t SET NAME = '" + name() + "', SAL = " + salary() + " WHERE CITY = '" + city() + "'"; break;
      default: sql = "DELETE FROM t WHERE NAME = '" + name() + "'"; break;
    }
    SQLRETURN rc = run(c, sql);
    ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_NO_DATA_FOUND) << sql << " " << rc << " "
                                                               << (errors_.empty() ? 0 : errors_.back());
  }
  checkIndexes("after 400 statements");
}

// A change of a column no key reads leaves every index file as it was, and
// so does a transaction rolled back; its commit brings the keys.
TEST_F(DbfIndexUpkeepTest, UntouchedIndexesStayByteForByte) {
  makeIndexes();
  DbfConnection* c = connect();
  ASSERT_EQ(run(c, "INSERT INTO t (NAME, CITY, SAL) VALUES ('Ann', 'Oslo', 5)"), SQL_SUCCESS);
  ASSERT_EQ(run(c, "INSERT INTO t (NAME, CITY, SAL) VALUES ('Bea', 'Rome', 500)"), SQL_SUCCESS);
  const char* const files[] = {"t.mdx", "parts.ndx", "sal.idx", "names.ntx"};
  std::map<std::string, std::string> before;
  for (const char* f : files) before[f] = readFile(path(f));
  // Only names.ntx reads NAME... and t.mdx's NAME tag: a change of the
  // name to itself writes nothing either.
  ASSERT_EQ(run(c, "UPDATE t SET NAME = 'Ann' WHERE NAME = 'Ann'"), SQL_SUCCESS);
  for (const char* f : files) EXPECT_TRUE(readFile(path(f)) == before[f]) << f;

  ASSERT_EQ(c->applyConnectOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), kvSuccess);
  ASSERT_EQ(run(c, "INSERT INTO t (NAME, CITY, SAL) VALUES ('Cy', 'Lima', 300)"), SQL_SUCCESS);
  ASSERT_EQ(run(c, "UPDATE t SET SAL = 700 WHERE NAME = 'Ann'"), SQL_SUCCESS);
  ASSERT_EQ(run(c, "DELETE FROM t WHERE NAME = 'Bea'"), SQL_SUCCESS);
  ASSERT_EQ(c->SQLTransact(SQL_ROLLBACK), SQL_SUCCESS);
  for (const char* f : files) EXPECT_TRUE(readFile(path(f)) == before[f]) << f;

  ASSERT_EQ(run(c, "INSERT INTO t (NAME, CITY, SAL) VALUES ('Cy', 'Lima', 300)"), SQL_SUCCESS);
  ASSERT_EQ(run(c, "UPDATE t SET SAL = 700 WHERE NAME = 'Ann'"), SQL_SUCCESS);
  ASSERT_EQ(c->SQLTransact(SQL_COMMIT), SQL_SUCCESS);
  checkIndexes("after the commit");
}

// The index locks of a change, as other programs see them: the production
// index's lock byte under the dBASE scheme (.MDX) and under FOX (.CDX),
// held from lockIndex to unlockIndex; none under K+V, whose writers lock
// each key change.
TEST_F(DbfIndexUpkeepTest, IndexLocksShowInProcLocks) {
  struct Case {
    const char* keys;
    const char* file;
    uint32_t kind;
    std::vector<std::string> held;
  };
  const Case cases[] = {
      {"", "t.mdx", dbfIndexMdx, {"1879048190-1879048190"}},
      {"LCOMP=FOX;", "t.cdx", dbfIndexCdx, {"1073741822-1073741822"}},
      {"LCOMP=K+V;", "t.mdx", dbfIndexMdx, {}},
  };
  for (const Case& c : cases) {
    openTable(people, {});
    std::remove(path("t.mdx").c_str());
    std::remove(path("t.cdx").c_str());
    makeIndex(c.kind, c.file);
    closeAndMarkProduction();
    DbfConnection* connection = connect(c.keys);
    DbfStatement* statement = query(connection, "t.dbf");
    DbfFileDesc* reader = table(statement);
    ASSERT_EQ(indexesOf(reader).size(), 1u) << c.file;
    ASSERT_EQ(reader->lockIndex(), kvSuccess) << c.file;
    EXPECT_EQ(lockedRanges(path(c.file)), c.held) << c.file;
    reader->unlockIndex();
    EXPECT_TRUE(lockedRanges(path(c.file)).empty()) << c.file;
    drop(statement);
  }
}
