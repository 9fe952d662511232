// CREATE TABLE and DROP TABLE of the dBASE driver: the files each dialect
// writes (header, descriptors, memo file), the column rules of both
// grammars, a table replaced only when the new one is complete, and DROP
// TABLE removing the table with its memo, index files and RERUZ.INI section.
#include "tests/drivers/dbase/dbase_test_support.h"

#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbase/dbf_ndx.h"
#include "drivers/dbase/index/dbf_ini.h"
#include "drivers/dbase/statement/dbf_create.h"
#include "flat/flat_message_ids.h"
#include "util/util_message_ids.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace {

// Each test builds tables in the fixture's scratch directory. Every connection made through
// dialect() stays in the fixture's list until TearDown disconnects it, so a test may open several
// without closing any.
class DbfCreateTest : public DbfFixture {
 protected:
  // A connection creating in a dialect, with the dBASE grammar unless
  // engineGrammar.
  DbfConnection* dialect(const std::string& createType, bool engineGrammar = false) {
    // engineGrammar turns ModifySql on (1), and off (0) otherwise. No rc is passed, so the connect
    // must succeed, and the new connection's error list becomes the current one.
    return connect("CreateType=" + createType + ";ModifySql=" + (engineGrammar ? "1" : "0") + ";");
  }
  // The tests compare the result with "<missing>" to check that a file is absent.
  std::string bytes(const std::string& file) { return readFile(path(file)); }
  // Little-endian: bytes 0x34 0x12 give 0x1234. Each char is cast to uint8_t first, so a byte of
  // 0x80 or more is not sign-extended.
  static uint32_t u16(const std::string& b, size_t at) { return uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8; }
  // Built from two little-endian halves: bytes 01 00 00 00 give 1.
  static uint32_t u32(const std::string& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }
};

// Every dialect's files for one table with a text, a number and, where the
// dialect has one, a memo-type column.
TEST_F(DbfCreateTest, EachDialectWritesItsHeaderAndMemoFile) {
  // One row per dialect and column set; fields counts the descriptors, and recordLength is 1 (the
  // deletion byte) plus each column's width.
  struct Case {
    const char* createType;
    const char* columns;
    size_t fields;
    uint8_t version;
    const char* memoFile;  // null: none
    uint32_t recordLength;
    // When set, bytes 12..15 of each descriptor hold the field's offset in the record, counted
    // from the deletion byte.
    bool offsets;  // field offsets in the descriptors (FoxBASE, FoxPro)
  } cases[] = {
      {"DBASE3", "A CHAR(10), B NUMERIC(5,2)", 2, 0x03, nullptr, 17, false},
      {"DBASE3", "A CHAR(10), B NUMERIC(5,2), M MEMO", 3, 0x83, "T.DBT", 27, false},
      {"DBASE4", "A CHAR(10), B FLOAT(5,2), M MEMO", 3, 0x8B, "T.DBT", 27, false},
      {"DBASE5", "A CHAR(10), B NUMERIC(5,2), M MEMO, G GENERAL, X BINARY, D DATE, L LOGICAL", 7, 0x8B, "T.DBT",
       56, false},
      {"CLIPPER", "A CHAR(1000), B NUMERIC(5,2), M MEMO", 3, 0x83, "T.DBT", 1017, false},
      {"FOXBASE", "A CHAR(10), B NUMERIC(5,2), P PICTURE", 3, 0x83, "T.DBT", 27, true},
      {"FOXPRO1", "A CHAR(10), B NUMERIC(5,2), M MEMO", 3, 0xF5, "T.FPT", 27, true},
      {"FOXPRO25", "A CHAR(10), B NUMERIC(5,2), G GENERAL", 3, 0xF5, "T.FPT", 27, true},
      {"FOXPRO25", "A CHAR(10), B NUMERIC(5,2)", 2, 0x03, nullptr, 17, true},
  };
  // Removing the three files first keeps a table left by the previous case from being replaced,
  // which would post a warning and fail the SQL_SUCCESS check.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.createType) + " " + c.columns);
    for (const char* f : {"T.DBF", "T.DBT", "T.FPT"}) std::remove(path(f).c_str());
    DbfConnection* connection = dialect(c.createType);
    ASSERT_EQ(run(connection, std::string("CREATE TABLE T (") + c.columns + ")"), SQL_SUCCESS) << errors_.size();
    const std::string file = bytes("T.DBF");
    // At least a 32-byte header, two descriptors and the terminator: 97 bytes.
    ASSERT_GE(file.size(), 32u + 32 * 2 + 1);
    EXPECT_EQ(uint8_t(file[0]), c.version);
    EXPECT_EQ(u32(file, 4), 0u) << "record count";
    const size_t fields = c.fields;
    // The header length covers every descriptor and the 0x0D byte. For example, 3 fields give 32 +
    // 96 + 1 = 129. With no records and no end mark, the file is exactly that long.
    EXPECT_EQ(u16(file, 8), 32 + 32 * fields + 1);
    EXPECT_EQ(file.size(), 32 + 32 * fields + 1);
    EXPECT_EQ(uint8_t(file[32 + 32 * fields]), 0x0D);
    EXPECT_EQ(u16(file, 10), c.recordLength);
    // A: the text field; B: the number, one wider for its decimals.
    EXPECT_EQ(file.substr(32, 11), std::string("A\0\0\0\0\0\0\0\0\0\0", 11));
    EXPECT_EQ(file[43], 'C');
    // A's length is read as 16 bits at descriptor offset 16, so CLIPPER's CHAR(1000) uses both
    // bytes.
    EXPECT_EQ(u16(file, 48), std::string(c.columns).find("1000") != std::string::npos ? 1000u : 10u);
    // B's descriptor starts at 64, so its type letter sits at 64 + 11; its width and decimals
    // follow at 64 + 16 and 64 + 17.
    EXPECT_EQ(file[75], std::string(c.columns).find("FLOAT") != std::string::npos ? 'F' : 'N');
    EXPECT_EQ(uint8_t(file[80]), 6);
    EXPECT_EQ(uint8_t(file[81]), 2);
    // A begins right after the deletion byte (offset 1), and B begins after A: 1 + 10 = 11 for
    // CHAR(10), or 1001 for CLIPPER.
    EXPECT_EQ(u32(file, 32 + 12), c.offsets ? 1u : 0u);
    EXPECT_EQ(u32(file, 64 + 12), c.offsets ? 1u + u16(file, 48) : 0u);
    // Exactly the dialect's own memo file exists; the other extension must be absent.
    for (const char* memo : {"T.DBT", "T.FPT"})
      EXPECT_EQ(bytes(memo) != "<missing>", c.memoFile && std::strcmp(memo, c.memoFile) == 0) << memo;
    if (c.memoFile) {
      const std::string memo = bytes(c.memoFile);
      // A fresh memo file is a single 512-byte header block.
      ASSERT_EQ(memo.size(), 512u);
      if (c.version == 0xF5) {
        EXPECT_EQ(memo.substr(0, 8), std::string("\0\0\0\x01\0\0\x02\0", 8)) << "next block and block size, big-endian";
      } else {
        // dBASE memo files store the next free block as a little-endian 1.
        EXPECT_EQ(u32(memo, 0), 1u);
        // Only the dBASE IV-style header (version 0x8B) carries the table name at offset 8 and
        // non-zero bytes at 18..21; the other dialects leave both zero.
        const bool dbase4 = c.version == 0x8B;
        EXPECT_EQ(memo.substr(8, 2), dbase4 ? std::string("T\0", 2) : std::string("\0\0", 2));
        EXPECT_EQ(memo.substr(18, 4), dbase4 ? std::string("\x02\x01\x00\x02", 4) : std::string(4, '\0'));
      }
    }
    // The driver's own reader opens it, with the columns made.
    DbfStatement* statement = query(connection, "T.DBF");
    ASSERT_TRUE(table(statement));
    EXPECT_EQ(table(statement)->getShared()->getColumnCount(), fields);
    // A table just created has no records, so the reader finds none.
    EXPECT_TRUE(rows(table(statement)).empty());
    drop(statement);
  }
}

// DBASE2 uses an 8-byte header and 16-byte descriptors (name, type at 11, length at 12, decimals
// at 15). 521 bytes is 8 + 32 × 16 + 1: room for 32 descriptors and the terminator. The record
// length is 1 + 10 + 6 + 1 = 18.
TEST_F(DbfCreateTest, DbaseTwoHasItsOwnLayout) {
  DbfConnection* connection = dialect("DBASE2");
  ASSERT_EQ(run(connection, "CREATE TABLE T (A CHAR(10), B NUMERIC(5,2), L LOGICAL)"), SQL_SUCCESS);
  const std::string file = bytes("T.DBF");
  ASSERT_EQ(file.size(), 521u);
  EXPECT_EQ(file[0], 2);
  EXPECT_EQ(u16(file, 1), 0u);
  EXPECT_EQ(u16(file, 6), 18u) << "record length";
  EXPECT_EQ(file.substr(8, 12), std::string("A\0\0\0\0\0\0\0\0\0\0C", 12));
  EXPECT_EQ(uint8_t(file[8 + 12]), 10);
  EXPECT_EQ(file[24 + 11], 'N');
  EXPECT_EQ(uint8_t(file[24 + 12]), 6);
  EXPECT_EQ(uint8_t(file[24 + 15]), 2);
  EXPECT_EQ(uint8_t(file[40 + 12]), 1);
  // The terminator follows the third descriptor: 8 + 3 × 16 = 56. Everything after it is zero
  // padding.
  EXPECT_EQ(uint8_t(file[56]), 0x0D);
  EXPECT_EQ(file.substr(57), std::string(521 - 57, '\0'));
  DbfStatement* statement = query(connection, "T.DBF");
  ASSERT_TRUE(table(statement));
  EXPECT_EQ(table(statement)->getShared()->getColumnCount(), 3u);
  drop(statement);

  // 33 fields are one too many for the layout.
  std::string columns;
  // The result is "F0 CHAR(1), F1 CHAR(1), ..., F32 CHAR(1)".
  for (int i = 0; i < 33; ++i) columns += (i ? ", F" : "F") + std::to_string(i) + " CHAR(1)";
  EXPECT_EQ(run(connection, "CREATE TABLE U (" + columns + ")"), SQL_ERROR);
  EXPECT_EQ(errors_.back(), msgDbfDbase2Fields);
  // A failed create leaves no file behind.
  EXPECT_EQ(bytes("U.DBF"), "<missing>");
}

// A bWidth of 0 skips the width check. The cases show that NUMERIC stores its precision plus one
// when it has decimals: (19,2) gives 20, and (20,2) would need 21, past the limit, while
// NUMBER(20) with no decimals stays 20.
TEST_F(DbfCreateTest, ColumnRulesOfBothGrammars) {
  struct Case {
    const char* createType;
    bool engineGrammar;
    const char* sql;
    uint16_t error;       // 0: created
    uint32_t bWidth = 0;  // width of column B when created
  } cases[] = {
      {"DBASE5", false, "CREATE TABLE T (A CHAR(10), B NUMERIC(5,2))", 0, 6},
      {"DBASE5", false, "CREATE TABLE T (A CHAR(1), B NUMERIC(19,2))", 0, 20},
      {"DBASE5", false, "CREATE TABLE T (A CHAR(1), B NUMBER(20))", 0, 20},
      {"DBASE5", false, "CREATE TABLE T (A CHAR(1), B NUMERIC(20,2))", msgDbfNumericWidth},
      {"DBASE5", false, "CREATE TABLE T (A CHAR(1), B NUMERIC(2,2))", msgDbfNumericDecimals},
      {"DBASE5", false, "CREATE TABLE T (A CHAR(1), B NUMERIC(0))", msgDbfNumericWidth},
      {"DBASE5", false, "CREATE TABLE T (A CHARACTER(254), B NUMERIC(3,1))", 0, 4},
      {"DBASE5", false, "CREATE TABLE T (A CHAR(255))", msgDbfCharWidth},
      {"DBASE5", false, "CREATE TABLE T (A CHAR(0))", msgDbfCharWidth},
      {"CLIPPER", false, "CREATE TABLE T (A CHAR(1024))", 0},
      {"CLIPPER", false, "CREATE TABLE T (A CHAR(1025))", msgDbfCharWidth},
      {"DBASE5", false, "CREATE TABLE T (1ABC CHAR(1))", msgDdlColumnNameIllegal},
      {"DBASE5", false, "CREATE TABLE T (_ABC CHAR(1))", msgDdlColumnNameIllegal},
      {"DBASE5", false, "CREATE TABLE T (ABCDEFGHIJK CHAR(1))", msgDdlColumnNameTooLong},
      {"DBASE5", false, "CREATE TABLE T (ABCDEFGHIJ CHAR(1), A_1 CHAR(1))", 0},
      {"DBASE5", false, "CREATE TABLE T (`A-B` CHAR(1))", 0},
      {"DBASE5", false, "CREATE TABLE T (`A B` CHAR(1), `_x` CHAR(1))", 0},
      {"DBASE5", false, "CREATE TABLE T (`ABCDEFGHIJK` CHAR(1))", msgDdlColumnNameTooLong},
      {"DBASE5", false, "CREATE TABLE T (A CHAR(1), a CHAR(2))", msgColumnNotUnique},
      {"DBASE2", false, "CREATE TABLE T (D DATE)", msgDbfDbase2Types},
      {"DBASE2", false, "CREATE TABLE T (M MEMO)", msgDbfDbase2Types},
      {"DBASE2", false, "CREATE TABLE T (F FLOAT(5,2))", msgDbfDbase2Types},
      {"DBASE3", false, "CREATE TABLE T (F FLOAT(5,2))", msgDbfDbase3Float},
      {"FOXPRO25", false, "CREATE TABLE T (F FLOAT(5,2))", msgDbfDbase3Float},
      {"DBASE5", false, "CREATE TABLE T (P PICTURE)", msgCreateUnknownType},
      {"DBASE3", false, "CREATE TABLE T (G GENERAL)", msgCreateUnknownType},
      {"FOXPRO25", false, "CREATE TABLE T (B BINARY)", msgCreateUnknownType},
      {"DBASE5", false, "CREATE TABLE T (A VARCHAR(5))", msgCreateUnknownType},
      {"DBASE5", false, "CREATE TABLE", msgCreateNoTable},
      {"DBASE5", false, "CREATE TABLE T A CHAR(1)", msgCreateNoLeftParen},
      {"DBASE5", false, "CREATE TABLE T (A CHAR 1)", msgCreateNoLeftParen},
      {"DBASE5", false, "CREATE TABLE T (A CHAR(1)", msgCreateNoRightParen},
      {"DBASE5", false, "CREATE TABLE T (A CHAR(1) B CHAR(1))", msgCreateNoRightParen},
      {"DBASE5", false, "CREATE TABLE T (A DATE(8))", msgCreateNoRightParen},
      {"DBASE5", false, "CREATE TABLE T ()", msgDdlColumnNameIllegal},
      {"DBASE5", false, "CREATE TABLE T.TXT (A CHAR(1))", msgBadExtension},
      // The engine's grammar: SQL names through the type table, the same rules.
      {"DBASE5", true, "CREATE TABLE T (A CHAR(10), B NUMERIC(5,2))", 0, 6},
      {"DBASE5", true, "CREATE TABLE T (A CHARACTER(10), B NUMBER(19,2))", 0, 20},
      {"DBASE5", true, "CREATE TABLE T (A CHAR(1), B NUMERIC(2,2))", msgDbfNumericDecimals},
      {"DBASE5", true, "CREATE TABLE T (`1ABC` CHAR(1))", msgDdlColumnNameIllegal},
      {"DBASE5", true, "CREATE TABLE T (ABCDEFGHIJK CHAR(1))", msgDdlColumnNameTooLong},
      {"FOXPRO25", true, "CREATE TABLE T (A CHAR(1), F FLOAT(5,2))", msgDbfDbase3Float},
      {"DBASE4", true, "CREATE TABLE T (A CHAR(1), B FLOAT(5,2), M MEMO, D DATE, L LOGICAL)", 0, 6},
      {"DBASE2", true, "CREATE TABLE T (D DATE)", msgBadTypeName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.createType) + (c.engineGrammar ? " engine: " : " dBASE: ") + c.sql);
    // The previous case's table is removed so that a success is not a replacement and a failure
    // can be checked by T.DBF's absence.
    std::remove(path("T.DBF").c_str());
    std::remove(path("T.DBT").c_str());
    DbfConnection* connection = dialect(c.createType, c.engineGrammar);
    const SQLRETURN rc = run(connection, c.sql);
    if (c.error == 0) {
      EXPECT_EQ(rc, SQL_SUCCESS);
      const std::string table = bytes("T.DBF");
      ASSERT_NE(table, "<missing>");
      if (c.bWidth) {
        // B's width byte is at descriptor offset 16, that is 64 + 16.
        EXPECT_EQ(uint8_t(table[64 + 16]), c.bWidth);
      }
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      // The last posted number is checked, since a warning may come before it.
      EXPECT_EQ(errors_.empty() ? 0 : errors_.back(), c.error);
      // Every rejected column rule is reported with SQLSTATE 37000.
      EXPECT_EQ(state_, "37000");
      EXPECT_EQ(bytes("T.DBF"), "<missing>");
    }
  }
}

TEST_F(DbfCreateTest, AnOemConnectionWritesItsColumnNamesInOem) {
  DbfConnection* connection = connect("ModifySql=0;CharSet=OEM;");
  ASSERT_EQ(run(connection, "CREATE TABLE T (\xC4RGER CHAR(5))"), SQL_SUCCESS);  // Windows-1252 A umlaut
  EXPECT_EQ(uint8_t(bytes("T.DBF")[32]), 0x8E) << "code page 437 A umlaut";
  // The reader must still open a table whose column name was written in OEM.
  DbfStatement* statement = query(connection, "T.DBF");
  ASSERT_TRUE(table(statement));
  drop(statement);
}

TEST_F(DbfCreateTest, ReplacingATableKeepsTheOldOneUntilTheNewOneIsWhole) {
  // The old table has one record whose first byte, the deletion flag, is blank, and a section in
  // RERUZ.INI that names an index.
  writeFile(path("T.DBF"), dbfTableBytes(0x03, {{"OLD", 'C', 5, 0}}, {" hello"}));
  writeFile(path("RERUZ.INI"), "[T.DBF]\nNUMMAINTAINED=1\nMAINTAIN0=OLD.NDX\n[U.DBF]\nNUMMAINTAINED=0\n");
  const std::string old = bytes("T.DBF");

  // A failure at execute leaves the old table and its section alone.
  DbfConnection* dbase2 = dialect("DBASE2");
  std::string columns;
  for (int i = 0; i < 33; ++i) columns += (i ? ", F" : "F") + std::to_string(i) + " CHAR(1)";
  EXPECT_EQ(run(dbase2, "CREATE TABLE T (" + columns + ")"), SQL_ERROR);
  EXPECT_EQ(errors_.front(), msgTableExists) << "the warning of the parse comes first";
  EXPECT_EQ(bytes("T.DBF"), old);
  EXPECT_NE(bytes("RERUZ.INI").find("OLD.NDX"), std::string::npos);

  // Another process holding the table keeps it.
  const int held = open(path("T.DBF").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_SH), 0);
  DbfConnection* connection = dialect("DBASE5");
  EXPECT_EQ(run(connection, "CREATE TABLE T (NEW CHAR(3), M MEMO)"), SQL_ERROR);
  EXPECT_EQ(bytes("T.DBF"), old);
  EXPECT_EQ(bytes("T.DBT"), "<missing>");
  // Closing the descriptor releases the flock, so the next create can go ahead.
  close(held);

  // A successful replacement: warning 4010 with S0001, the new table, the
  // old section gone, no temporary file left behind.
  EXPECT_EQ(run(connection, "CREATE TABLE t (NEW CHAR(3), M MEMO)"), SQL_SUCCESS_WITH_INFO);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], msgTableExists);
  EXPECT_EQ(state_, "S0001");
  EXPECT_EQ(uint8_t(bytes("T.DBF")[0]), 0x8B);
  EXPECT_EQ(bytes("T.DBF").substr(32, 3), "NEW");
  // The T.DBF section is removed whole, and U.DBF's is left as written.
  EXPECT_EQ(bytes("RERUZ.INI"), "[U.DBF]\nNUMMAINTAINED=0\n");
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir())) {
    ++entries;
    // rfind("kv", 0) returns 0 only for a name beginning with "kv". No such temporary file may
    // remain.
    EXPECT_NE(entry.path().filename().string().rfind("kv", 0), 0u) << entry.path();
  }
  EXPECT_EQ(entries, 3);  // T.DBF, T.DBT, RERUZ.INI

  // A table this connection has open is not replaced.
  DbfStatement* statement = query(connection, "T.DBF");
  EXPECT_EQ(run(connection, "CREATE TABLE T (X CHAR(1))"), SQL_ERROR);
  EXPECT_EQ(errors_.back(), msgSaveOpenFile);
  drop(statement);
}

TEST_F(DbfCreateTest, DropTableRemovesTheTableWithEverythingItOwns) {
  DbfConnection* connection = dialect("DBASE5");
  ASSERT_EQ(run(connection, "CREATE TABLE EMP (A CHAR(1), M MEMO)"), SQL_SUCCESS);
  // The subdirectory holds an index that RERUZ.INI names by a full path.
  ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
  for (const char* f : {"EMP.MDX", "EMP.CDX", "EMP.FPT", "A.NDX", "sub/B.NDX", "KEEP.NDX", "NOTES.TXT"})
    writeFile(path(f), "x");
  // EMP.DBF's section mixes a relative name, a full path, a name with a non-index extension and a
  // bare "c". DEPT.DBF's section must survive with KEEP.NDX.
  writeFile(path("RERUZ.INI"), "[EMP.DBF]\nNUMMAINTAINED=4\nMAINTAIN0=A.NDX\nMAINTAIN1=" + path("sub/B.NDX") +
                                   "\nMAINTAIN2=NOTES.TXT\nMAINTAIN3=c\n[DEPT.DBF]\nMAINTAIN0=KEEP.NDX\n");
  writeFile(path("C.NDX"), "x");

  // The lower-case name finds EMP.DBF; the one warning is still a success, with info.
  EXPECT_EQ(run(connection, "DROP TABLE emp"), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfBadIndexName}) << "the entry that names no index file";
  for (const char* gone : {"EMP.DBF", "EMP.DBT", "EMP.FPT", "EMP.MDX", "EMP.CDX", "A.NDX", "sub/B.NDX", "C.NDX"})
    EXPECT_EQ(bytes(gone), "<missing>") << gone;
  // NOTES.TXT, though named in EMP.DBF's section, is expected to survive, and so is KEEP.NDX of
  // the other table.
  for (const char* kept : {"KEEP.NDX", "NOTES.TXT"}) EXPECT_EQ(bytes(kept), "x") << kept;
  EXPECT_EQ(bytes("RERUZ.INI"), "[DEPT.DBF]\nMAINTAIN0=KEEP.NDX\n");

  // No such table: 1202 with S0002.
  EXPECT_EQ(run(connection, "DROP TABLE EMP"), SQL_ERROR);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgDbfDropNoTable});
  EXPECT_EQ(state_, "S0002");
}

TEST_F(DbfCreateTest, DropTableLeavesATableInUseWhole) {
  DbfConnection* connection = dialect("DBASE5");
  ASSERT_EQ(run(connection, "CREATE TABLE EMP (A CHAR(1), M MEMO)"), SQL_SUCCESS);
  // A.NDX is an index the table opens with it: a header for the key A.
  {
    // The block scope ends the index object before RERUZ.INI is written and the table is opened.
    DbfIndexFile file(nullptr, nullptr);
    unsigned char name[bosPathBytes];
    // snprintf truncates a path longer than bosPathBytes rather than overrun name.
    std::snprintf(kvC(name), sizeof(name), "%s", path("A.NDX").c_str());
    int handle = 0;
    ASSERT_EQ(bosFileOpen(name, bosOpenCreate | bosOpenReadWrite, &handle), kvSuccess);
    file.adopt(handle);
    ASSERT_EQ(file.setPath(name), kvSuccess);
    ASSERT_EQ(DbfNdx3Desc::writeNewHeader(&file, 'C', 1, false, kvU("A")), kvSuccess);
  }
  writeFile(path("RERUZ.INI"), "[EMP.DBF]\nNUMMAINTAINED=1\nMAINTAIN0=A.NDX\n");

  // Open in this connection: 4035.
  DbfStatement* statement = query(connection, "EMP.DBF");
  // The statement still holds EMP.DBF open, so the drop is refused.
  EXPECT_EQ(run(connection, "DROP TABLE EMP"), SQL_ERROR);
  EXPECT_EQ(errors_, std::vector<uint16_t>{msgDeleteOpenFile});
  drop(statement);

  // Open elsewhere: the delete is refused and nothing of the table goes.
  const int held = open(path("EMP.DBF").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_SH), 0);
  // Only the refusal is checked here, not its message number.
  EXPECT_EQ(run(connection, "DROP TABLE EMP"), SQL_ERROR);
  close(held);
  // The refusal keeps the table, its memo, its index and its section all in place.
  for (const char* kept : {"EMP.DBF", "EMP.DBT", "A.NDX"}) EXPECT_NE(bytes(kept), "<missing>") << kept;
  EXPECT_NE(bytes("RERUZ.INI").find("A.NDX"), std::string::npos);
  // Once the descriptor is closed, the same drop succeeds without warnings, since A.NDX is a real
  // index file.
  EXPECT_EQ(run(connection, "DROP TABLE EMP"), SQL_SUCCESS);
}

}  // namespace
