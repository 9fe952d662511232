// The Excel 2-4 driver's worksheet records: the worksheet check, the format
// classes of FORMAT texts, XF and FORMAT lists, the record reader over the
// bytes it really read, the "Database" name and the cells of each version.
#include "drivers/excel/excel24/xls24_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/excel/excel24_message_ids.h"
#include "tests/util/test_support.h"
#include "util/byte_order.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds one record as the reader expects it: a 4-byte header holding the type and then the data
// length, both 16-bit little-endian, followed by the data. For example, record(0x000A, Bytes())
// gives 4 bytes. The data must stay under 65536 bytes for the header to hold its length.
Bytes record(uint16_t type, const Bytes& data) {
  Bytes out(4);
  kvPutU16LE(out.data(), type);
  kvPutU16LE(out.data() + 2, uint16_t(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Joins byte lists so tests can chain records with +. The left operand is taken by value, grown
// and returned, so neither argument changes.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The text's bytes, without the terminating zero.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Bytes in memory as a worksheet file.
class MemorySource : public Xl4ByteSource {
 public:
  explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
  // Serves reads from the held bytes. A read at or past the end succeeds with *got set to 0, and a
  // read near the end returns only the bytes left; that is how the reader meets a short fill.
  KvStatus read(uint64_t offset, unsigned char* buffer, uint32_t length, uint32_t* got) override {
    // Counts every call, including reads past the end.
    ++reads;
    *got = 0;
    if (offset >= bytes_.size()) return kvSuccess;
    *got = uint32_t(std::min<uint64_t>(length, bytes_.size() - offset));
    std::memcpy(buffer, bytes_.data() + offset, *got);
    return kvSuccess;
  }
  int reads = 0;

 private:
  Bytes bytes_;
};

TEST(Xl4Records, WorksheetCheckOfTheFirstBytes) {
  struct Case {
    Bytes head;
    bool worksheet;
    uint8_t version;
  } cases[] = {
      {{0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00, 0, 0}, true, 0},  // BIFF2
      {{0x09, 0x02, 0x06, 0x00, 0x00, 0x00, 0x10, 0x00, 0, 0}, true, 2},  // BIFF3
      {{0x09, 0x04, 0x06, 0x00, 0x00, 0x00, 0x10, 0x00, 0, 0}, true, 4},  // BIFF4
      {{0x09, 0x02, 0x06, 0x00, 0x00, 0x00, 0x20, 0x00, 0, 0}, false, 0},  // a chart, not a worksheet
      {{0x09, 0x08, 0x08, 0x00, 0x00, 0x05, 0x10, 0x00, 0, 0}, false, 0},  // a bare BIFF5 stream
      {{0x09, 0x06, 0x06, 0x00, 0x00, 0x00, 0x10, 0x00, 0, 0}, false, 0},  // no such version
      {{0x09, 0x03, 0x06, 0x00, 0x00, 0x00, 0x10, 0x00, 0, 0}, false, 0},
      {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0}, false, 0},  // a compound file
      {{0x09, 0x02, 0x06, 0x00, 0x00, 0x00, 0x10}, false, 0},              // too short
  };
  // Every header goes through the check, but only the cases expected to be worksheets have their
  // version compared.
  for (const Case& c : cases) {
    // Starts at 0xFF so that a worksheet answer which leaves the version unwritten cannot pass as
    // version 0.
    uint8_t version = 0xFF;
    // The first two bytes are printed on failure to tell the cases apart.
    EXPECT_EQ(xl4IsWorksheet(c.head.data(), uint32_t(c.head.size()), &version), c.worksheet)
        << int(c.head[0]) << " " << int(c.head[1]);
    if (c.worksheet) {
      EXPECT_EQ(version, c.version);
    }
  }
}

// The flag says whether the text is the file's first format. With it set the class is number
// whatever the text, as the two m/d/yy cases show side by side.
TEST(Xl4Records, FormatClassesOfTexts) {
  struct Case {
    const char* text;
    bool first;
    XlsType type;
  } cases[] = {
      {"m/d/yy", true, xlsNumber},  // the first format is the general one
      {"General", false, xlsNumber},
      {"general", false, xlsNumber},
      {"[Red]General", false, xlsNumber},
      {"@", false, xlsNumber},
      {"0.00%", false, xlsNumber},
      {"#,##0", false, xlsNumber},
      {"m/d/yy", false, xlsDate},
      {"d\\-mmm", false, xlsDate},
      {"mmm\\-yy", false, xlsDate},
      {"d\\-mmm\\-yy", false, xlsDate},
      {"h:mm", false, xlsTime},
      {"h:mm:ss", false, xlsTime},
      {"h:mm\\ AM/PM", false, xlsTime},
      {"h:mm:ss\\ AM/PM", false, xlsTime},
      {"mmm d, yyyy", false, xlsTimestamp},
      {"m/d/yy\\ h:mm", false, xlsTimestamp},
      {"M/D/YY", false, xlsTimestamp},  // the listed texts match as written
      {"", false, xlsTimestamp},
  };
  // The length comes from strlen, so the empty text goes in with length 0.
  for (const Case& c : cases)
    EXPECT_EQ(xl4FormatTextClass(reinterpret_cast<const unsigned char*>(c.text), uint32_t(std::strlen(c.text)),
                                 c.first),
              c.type)
        << c.text;
}

// BIFF2/3 FORMAT data is one length byte and then the text; "h:mm" gives {4,'h',':','m','m'}.
Bytes format23(const char* t) { return Bytes{uint8_t(std::strlen(t))} + text(t); }
// BIFF4 FORMAT data is the format's own index as 16-bit little-endian, then a length byte and the
// text. For example, format4(300, "h:mm") starts {0x2C, 0x01, 4}.
Bytes format4(uint16_t index, const char* t) {
  Bytes out{uint8_t(index & 0xFF), uint8_t(index >> 8), uint8_t(std::strlen(t))};
  return out + text(t);
}
// A 12-byte XF record whose second byte is the number of the format it names; every other byte is
// zero.
Bytes xf(uint8_t format) { return Bytes{0, format, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

TEST(Xl4Records, FormatsInFileOrderAndByTheirOwnIndex) {
  // BIFF3: formats numbered in file order; XF i names format i.
  Xl4Formats biff3;
  // These four formats get BIFF3 indices 0 to 3 in the order they are added.
  for (const char* t : {"General", "m/d/yy", "h:mm", "m/d/yy\\ h:mm"}) {
    Bytes f = format23(t);
    biff3.addFormat(xl4Biff3, f.data(), uint32_t(f.size()));
  }
  // Six XF records, numbered 0 to 5. XF 4 and XF 5 name formats that were never added.
  for (uint8_t i : {0, 1, 2, 3, 7, 200}) {
    Bytes x = xf(i);
    biff3.addXf(x.data(), uint32_t(x.size()));
  }
  struct Case {
    uint16_t xf;
    XlsType type;
  } cases3[] = {
      {0, xlsNumber}, {1, xlsDate}, {2, xlsTime}, {3, xlsTimestamp},
      {4, xlsNumber},    // format 7 was never defined
      {5, xlsNumber},    // format 200 neither
      {6, xlsNumber},    // past the XF records
      {255, xlsNumber},  // far past them
      {0x0101, xlsNumber},  // not XF 1 (a low byte alone would be)
  };
  // classOfXf takes a 16-bit XF index. 0x0101 must not be cut to its low byte 1, which would read
  // as a date.
  for (const Case& c : cases3) EXPECT_EQ(biff3.classOfXf(c.xf), c.type) << c.xf;

  // BIFF4: each FORMAT record names its index, here out of file order.
  Xl4Formats biff4;
  // The index comes from the record, not from the order of adding. Format 14 is added before
  // format 0 and is still found under 14.
  for (const Bytes& f : {format4(14, "m/d/yy"), format4(0, "General"), format4(20, "h:mm"), format4(300, "h:mm")})
    biff4.addFormat(xl4Biff4, f.data(), uint32_t(f.size()));
  struct FormatCase {
    uint16_t format;
    XlsType type;
  } cases4[] = {{0, xlsNumber}, {14, xlsDate}, {20, xlsTime}, {1, xlsNumber}, {2, xlsNumber}, {300, xlsNumber}};
  // Formats 1 and 2 were never added and read as number. Format 300 is added as h:mm, yet its case
  // expects number.
  for (const FormatCase& c : cases4) EXPECT_EQ(biff4.classOfFormat(c.format), c.type) << c.format;
}

// A fixture that captures the driver's error messages, so a failing read can be reported by its
// message number.
class Xl4ReaderTest : public ErrorCapturingTest {
 protected:
  void SetUp() override {
    ErrorCapturingTest::SetUp();
    list_->setOwner(nullptr);  // messages keep their numbers, without text
  }
  // Every record the reader returns from offset 0, as (low type, offset),
  // until the end or a failure (then the failure's message number last).
  std::vector<std::pair<int, uint64_t>> readAll(const Bytes& file, Xl4Formats* formats = nullptr) {
    // A fresh source and reader on every call, so no window or offset carries over between cases.
    MemorySource source(file);
    Xl4RecordReader reader(&source);
    std::vector<std::pair<int, uint64_t>> out;
    // The reader advances offset itself; the loop only hands the value back on the next call.
    uint64_t offset = 0;
    // The guard turns a reader that never reports the end into one test failure instead of a hang.
    for (int guard = 0; guard < 1000; ++guard) {
      Xl4Record r;
      bool end = false;
      // Always reads as BIFF3. formats may be null here; only the first reader test passes lists.
      if (reader.next(&offset, xl4Biff3, formats, &r, &end) != kvSuccess) {
        // -1 marks the failure entry, and its offset slot holds the message number instead.
        out.push_back({-1, lastErrorNumber()});
        return out;
      }
      if (end) return out;
      out.push_back({r.low, r.offset});
      // Each returned record must leave offset just past its 4-byte header and its data.
      EXPECT_EQ(offset, r.offset + 4 + r.length);
    }
    ADD_FAILURE() << "the reader does not end";
    return out;
  }
};

TEST_F(Xl4ReaderTest, RecordsActedOnAndOthersSteppedOver) {
  // Record sizes of 10, 24, 11 and 16 bytes put the first returned record at 61. Sizes of 18, 18,
  // 13 and 6 then put the others at 79, 97, 110 and 116. The records at 0, 10, 34 and 45 are not
  // among those returned.
  Bytes file = record(0x0209, Bytes(6)) + record(0x0231, Bytes(20)) + record(0x001E, format23("m/d/yy")) +
               record(0x0243, xf(0)) + record(0x0218, Bytes(14)) + record(0x0203, Bytes(14)) +
               record(0x0204, Bytes{0, 0, 0, 0, 0, 0, 1, 0, 'x'}) + record(0x0022, Bytes{1, 0}) +
               record(0x000A, Bytes());
  // Passing lists lets the FORMAT and XF records met on the way be added to them.
  Xl4Formats formats;
  auto got = readAll(file, &formats);
  std::vector<std::pair<int, uint64_t>> expected = {
      {xl4Name, 61}, {xl4Number, 79}, {xl4Label, 97}, {xl41904, 110}, {xl4Eof, 116}};
  EXPECT_EQ(got, expected);
  // The FORMAT and XF records went to the lists on the way.
  EXPECT_EQ(formats.classOfXf(0), xlsNumber);  // the first format is general
}

// Each failure ends the list with -1 and its message number. A 2080-byte record is still read,
// 2081 bytes fails, and an empty file gives neither a record nor a failure. The end-of-data record
// at 0 does not stop the loop, so the password record after it is still reached.
TEST_F(Xl4ReaderTest, DamagedAndProtectedFiles) {
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::pair<int, uint64_t>> expected;
  } cases[] = {
      {"a record longer than 2080 bytes", record(0x0209, Bytes(6)) + record(0x0203, Bytes(2081)),
       {{-1, msgXl4NotWorksheet}}},
      {"a record of 2080 bytes", record(0x0209, Bytes(6)) + record(0x0203, Bytes(2080)), {{xl4Number, 10}}},
      {"a record cut short by the end of the file",
       record(0x0209, Bytes(6)) + Bytes{0x03, 0x02, 14, 0, 1, 2, 3}, {{-1, msgXl4NotWorksheet}}},
      {"a header cut short", record(0x0209, Bytes(6)) + Bytes{0x03, 0x02}, {{-1, msgXl4NotWorksheet}}},
      {"a password", record(0x0209, Bytes(6)) + record(0x002F, Bytes(4)) + record(0x0203, Bytes(14)),
       {{-1, msgXl4Password}}},
      {"a password behind a record of the end of the data", record(0x000A, Bytes()) + record(0x002F, Bytes(4)),
       {{xl4Eof, 0}, {-1, msgXl4Password}}},
      {"nothing", Bytes(), {}},
  };
  // Errors are cleared so that each case's failure number comes only from that case.
  for (const Case& c : cases) {
    EXPECT_EQ(readAll(c.file), c.expected) << c.what;
    clearErrors();
  }
}

// A refill near the end of the file reads fewer bytes than the window
// holds: what an earlier fill left behind them is never a record.
TEST_F(Xl4ReaderTest, NoRecordFromBytesAnEarlierFillLeft) {
  // Record A (0-1500) hides a NUMBER record's image at file offset 604;
  // record B (1500-2104) runs past the first window, so it is read again
  // at 1500, and that fill reads 604 bytes: offset 2104 (window position
  // 604) is the end of the file.
  Bytes a(1496, 0);
  // A complete 18-byte record image placed at offset 600 of A's data, which is file offset 604
  // once A's 4-byte header is counted.
  Bytes image = record(0x0203, Bytes(14, 0x41));
  std::copy(image.begin(), image.end(), a.begin() + 600);
  Bytes file = record(0x0231, a) + record(0x0203, Bytes(600));
  // ASSERT stops the test if the layout traced above does not hold, since the expectation depends
  // on these exact offsets.
  ASSERT_EQ(file.size(), 2104u);
  auto got = readAll(file);
  // Only B at 1500 is returned; the image inside A's data never is.
  std::vector<std::pair<int, uint64_t>> expected = {{xl4Number, 1500}};
  EXPECT_EQ(got, expected);
}

Bytes builtinDatabase(uint16_t flags, uint8_t code, uint8_t token, uint16_t row1, uint16_t row2, uint8_t col1,
                      uint8_t col2) {
  // Built-in name data: flags at bytes 0-1, the name code at byte 6 and the token at byte 7. The
  // first and last rows sit at bytes 8 and 10 as 16-bit little-endian, and the first and last
  // columns at bytes 12 and 13.
  Bytes d = {uint8_t(flags), uint8_t(flags >> 8), 0, 1, 7, 0, code, token, 0, 0, 0, 0, col1, col2};
  kvPutU16LE(d.data() + 8, row1);
  kvPutU16LE(d.data() + 10, row2);
  return d;
}

Bytes userDatabase(const char* name, uint8_t token, uint16_t row1, uint16_t row2, uint8_t col1, uint8_t col2) {
  // User name data: the name's length at byte 3 and its text from byte 5, then the token, the two
  // rows and the two columns. For "Database" the token sits at byte 13, the rows at 14 and 16, and
  // the columns at 18 and 19, 20 bytes in all.
  Bytes d = {0, 0, 0, uint8_t(std::strlen(name)), 7};
  d = d + text(name) + Bytes{token, 0, 0, 0, 0, col1, col2};
  // The rows are written after the data is assembled, at offsets counted from the name's length.
  kvPutU16LE(d.data() + 5 + std::strlen(name) + 1, row1);
  kvPutU16LE(d.data() + 5 + std::strlen(name) + 3, row2);
  return d;
}

TEST(Xl4Records, DatabaseNames) {
  struct Case {
    const char* what;
    uint8_t version;
    Bytes data;
    bool found;
    Xl4Area area;
  } cases[] = {
      {"BIFF3 built-in", xl4Biff3, builtinDatabase(0x20, 4, 0x2D, 0, 10, 0, 2), true, {0, 10, 0, 2}},
      {"BIFF4 built-in", xl4Biff4, builtinDatabase(0x20, 4, 0x2D, 2, 5, 1, 4), true, {2, 5, 1, 4}},
      {"relative bits dropped", xl4Biff3, builtinDatabase(0x20, 4, 0x2D, 0xC001, 0xC003, 0, 0), true, {1, 3, 0, 0}},
      {"BIFF2 has no built-in names", xl4Biff2, builtinDatabase(0x20, 4, 0x2D, 0, 10, 0, 2), false, {}},
      {"another built-in name", xl4Biff3, builtinDatabase(0x20, 6, 0x2D, 0, 10, 0, 2), false, {}},
      {"not an area", xl4Biff3, builtinDatabase(0x20, 4, 0x24, 0, 10, 0, 2), false, {}},
      {"last row before the first", xl4Biff3, builtinDatabase(0x20, 4, 0x2D, 5, 4, 0, 2), false, {}},
      {"last column before the first", xl4Biff3, builtinDatabase(0x20, 4, 0x2D, 0, 4, 3, 2), false, {}},
      {"BIFF2 user name", xl4Biff2, userDatabase("Database", 0x2D, 0, 4, 0, 1), true, {0, 4, 0, 1}},
      {"the user name in BIFF3", xl4Biff3, userDatabase("Database", 0x2D, 1, 4, 0, 1), true, {1, 4, 0, 1}},
      {"the name matches as written", xl4Biff2, userDatabase("DATABASE", 0x2D, 0, 4, 0, 1), false, {}},
      {"another user name", xl4Biff2, userDatabase("Databasf", 0x2D, 0, 4, 0, 1), false, {}},
      {"a longer user name", xl4Biff2, userDatabase("Database1", 0x2D, 0, 4, 0, 1), false, {}},
      {"cut short", xl4Biff3, Bytes{0x20, 0, 0, 1, 7, 0, 4, 0x2D}, false, {}},
  };
  for (const Case& c : cases) {
    Xl4Area area;
    // Rows are read with their top two bits cleared, so 0xC001 and 0xC003 give 1 and 3. The
    // cut-short case holds 8 of the 14 bytes of a built-in name.
    EXPECT_EQ(xl4DatabaseArea(c.version, c.data.data(), uint32_t(c.data.size()), &area), c.found) << c.what;
    // The area is compared only when a name was found; the cases that are not found leave it
    // empty.
    if (!c.found) continue;
    EXPECT_EQ(area.firstRow, c.area.firstRow) << c.what;
    EXPECT_EQ(area.lastRow, c.area.lastRow) << c.what;
    EXPECT_EQ(area.firstColumn, c.area.firstColumn) << c.what;
    EXPECT_EQ(area.lastColumn, c.area.lastColumn) << c.what;
  }
}

// Writes the double's bits little-endian whatever the host's byte order, giving the byte layout
// the cell records hold.
Bytes doubleBytes(double d) {
  Bytes out(8);
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  kvPutU64LE(out.data(), bits);
  return out;
}

TEST(Xl4Records, CellsOfEachVersion) {
  // BIFF3/4 cell header: row, column and XF index, each 16-bit little-endian.
  const Bytes head3 = {3, 0, 2, 0, 17, 0};         // row 3, column 2, XF 17
  // BIFF2 cell header: row and column as 16-bit little-endian, then three attribute bytes, one
  // byte longer than the BIFF3 header.
  const Bytes head2 = {3, 0, 2, 0, 0x05, 0x4E, 0};  // format 14 (0x4E & 0x3F), font bits above it
  struct Case {
    const char* what;
    uint8_t version;
    uint8_t type;
    Bytes data;
    bool decoded;
    uint16_t format;
    bool integer;
    double number;
    std::string text;
    int boolean;  // -1: none; 2: an error
  } cases[] = {
      {"BIFF3 NUMBER", xl4Biff3, xl4Number, head3 + doubleBytes(2.5), true, 17, false, 2.5, "", -1},
      {"BIFF2 NUMBER", xl4Biff2, xl4Number, head2 + doubleBytes(-4), true, 14, false, -4, "", -1},
      {"BIFF2 INTEGER", xl4Biff2, xl4Integer, head2 + Bytes{0xFF, 0xFF}, true, 14, true, 65535, "", -1},
      {"BIFF4 RK", xl4Biff4, xl4Rk, head3 + Bytes{0x0A, 0, 0, 0}, true, 17, false, 2, "", -1},
      {"BIFF2 has no RK", xl4Biff2, xl4Rk, head2 + Bytes{0x0A, 0, 0, 0}, false, 0, false, 0, "", -1},
      {"BIFF3 LABEL", xl4Biff3, xl4Label, head3 + Bytes{2, 0} + text("ab"), true, 17, false, 0, "ab", -1},
      {"BIFF2 LABEL", xl4Biff2, xl4Label, head2 + Bytes{3} + text("abc"), true, 14, false, 0, "abc", -1},
      {"LABEL longer than its record", xl4Biff3, xl4Label, head3 + Bytes{3, 0} + text("ab"), false, 0, false, 0, "",
       -1},
      {"BIFF3 BOOLERR", xl4Biff3, xl4BoolErr, head3 + Bytes{1, 0}, true, 17, false, 0, "", 1},
      {"BIFF2 BOOLERR error", xl4Biff2, xl4BoolErr, head2 + Bytes{7, 1}, true, 14, false, 0, "", 2},
      {"BIFF3 FORMULA number", xl4Biff3, xl4Formula, head3 + doubleBytes(3) + Bytes{0, 0, 0, 0}, true, 17, false, 3,
       "", -1},
      {"BIFF2 FORMULA boolean", xl4Biff2, xl4Formula,
       head2 + Bytes{1, 0, 1, 0, 0, 0, 0xFF, 0xFF} + Bytes{0, 0}, true, 14, false, 0, "", 1},
      {"BIFF3 FORMULA error", xl4Biff3, xl4Formula, head3 + Bytes{2, 0, 7, 0, 0, 0, 0xFF, 0xFF}, true, 17, false, 0,
       "", 2},
      {"BIFF3 STRING", xl4Biff3, xl4String, Bytes{2, 0} + text("xy"), true, 0, false, 0, "xy", -1},
      {"BIFF2 STRING", xl4Biff2, xl4String, Bytes{2} + text("xy"), true, 0, false, 0, "xy", -1},
      {"BIFF3 NUMBER cut short", xl4Biff3, xl4Number, head3 + Bytes(7), false, 0, false, 0, "", -1},
      {"BIFF2 cell header cut short", xl4Biff2, xl4Number, Bytes(6), false, 0, false, 0, "", -1},
  };
  for (const Case& c : cases) {
    BiffCell cell;
    uint16_t format = 0;
    bool integer = false;
    // ASSERT ends the test at the first decode result that differs, before the fields of an
    // undecoded cell are read.
    ASSERT_EQ(xl4DecodeCell(c.version, c.type, c.data.data(), uint32_t(c.data.size()), &cell, &format, &integer),
              c.decoded)
        << c.what;
    if (!c.decoded) continue;
    // STRING records carry no cell header, so row and column are not checked there and their
    // format stays 0.
    if (c.type != xl4String) {
      EXPECT_EQ(cell.row, 3) << c.what;
      EXPECT_EQ(cell.column, 2) << c.what;
    }
    EXPECT_EQ(format, c.format) << c.what;
    // Only the BIFF2 INTEGER case expects the flag. The RK case decodes to the whole number 2 and
    // still expects false.
    EXPECT_EQ(integer, c.integer) << c.what;
    // The number is compared only when the cell says it holds one.
    if (cell.isNumber) {
      EXPECT_EQ(cell.number, c.number) << c.what;
    }
    // A null text reads as empty, and textLength, not a terminator, bounds the text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cell.text ? cell.text : kvU("")), cell.textLength), c.text)
        << c.what;
    // Folds error and boolean into one int: 2 for an error, the boolean's value for a boolean, -1
    // for neither.
    int boolean = cell.isError ? 2 : cell.isBoolean ? cell.boolean : -1;
    EXPECT_EQ(boolean, c.boolean) << c.what;
  }
}

}  // namespace
