// BIFF5 records and the Excel 5 workbook: RK numbers, number formats, the
// workbook globals of files gnumeric wrote and of streams built record by
// record, and the damaged streams that must give 1225 or 1226.
#include "drivers/excel/biff/xls_book_desc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "tests/drivers/excel/biff_test_support.h"
#include "drivers/excel/excel5_message_ids.h"

namespace {

// An RK value carries its flags in the low two bits: bit 1 set means the upper 30 bits are a
// signed integer, bit 0 set means the result is divided by 100, and with bit 1 clear the upper 30
// bits are the top of a double. For example, (1234 << 2) | 3 is the integer 1234 over 100, giving
// 12.34.
TEST(BiffRecords, RkNumbers) {
  // Keeps the upper 32 bits of the double's bit pattern. The RK value built from it drops the
  // lower half, so the cases use only doubles whose lower 32 bits are zero, such as 1.5 and -2.0.
  auto highHalf = [](double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return uint32_t(bits >> 32);
  };
  struct Case {
    uint32_t rk;
    double number;
  } cases[] = {
      {(5u << 2) | 2, 5},
      {(uint32_t(-7) << 2) | 2, -7},
      {(1234u << 2) | 3, 12.34},
      {highHalf(1.5), 1.5},
      {highHalf(1.5) | 1, 0.015},
      {highHalf(-2.0), -2.0},
      {(uint32_t(0x1FFFFFFF) << 2) | 2, 536870911},
  };
  // The RK value is printed in hex so that a failing case can be found among the seven.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(biffRkNumber(c.rk), c.number) << std::hex << c.rk;
}

// The classifier must see through colour brackets, locale tags, quoted text and backslash escapes.
// "[Blue]hh" still counts as a time, while "\"ym\"" and "0\\d" count as numbers because their
// letters are quoted or escaped.
TEST(BiffRecords, FormatClasses) {
  struct Case {
    const char* text;
    XlsType type;
  } texts[] = {
      {"m/d/yy", xlsDate},          {"d-mmm-yy", xlsDate},         {"mmm-yy", xlsDate},
      {"[$-409]d-mmm", xlsDate},    {"hh:mm:ss", xlsTime},         {"h:mm AM/PM", xlsTime},
      {"mm:ss", xlsTime},           {"[h]:mm", xlsTime},           {"[mm]", xlsTime},
      {"yyyy-mm-dd hh:mm", xlsTimestamp}, {"m/d/yy h:mm", xlsTimestamp},
      {"General", xlsNumber},       {"0.00", xlsNumber},           {"#,##0_);[Red](#,##0)", xlsNumber},
      {"0.0E+00", xlsNumber},       {"@", xlsNumber},              {"\"days\" 0", xlsNumber},
      {"[Red]0.00", xlsNumber},     {"0\\d", xlsNumber},           {"_(* #,##0_)", xlsNumber},
      {"\"ym\"", xlsNumber},        {"[Blue]hh", xlsTime},
  };
  for (const Case& c : texts)
    EXPECT_EQ(biffFormatTextClass(kvU(c.text), uint32_t(std::strlen(c.text))), c.type) << c.text;
  // Built-in format indexes with no FORMAT record: 14 and 17 are dates, 18, 21, 45 and 47 are
  // times, 22 is a timestamp, and the other listed indexes are numbers.
  std::map<uint16_t, XlsType> builtin = {{0, xlsNumber},  {13, xlsNumber},  {14, xlsDate},  {17, xlsDate},
                                         {18, xlsTime},   {21, xlsTime},    {22, xlsTimestamp}, {23, xlsNumber},
                                         {45, xlsTime},   {47, xlsTime},    {48, xlsNumber}, {49, xlsNumber}};
  for (const auto& b : builtin) EXPECT_EQ(biffBuiltinFormatClass(b.first), b.second) << b.first;
}

TEST(BiffRecords, CellRecordsShorterThanTheirFieldsAreRefused) {
  BiffCell cell;
  unsigned char data[32] = {};
  kvPutU16LE(data + 6, 20);  // a LABEL or STRING text longer than the record
  // The same 20 at offset 0 is the text length that opens a STRING record, so one buffer serves
  // both record kinds.
  kvPutU16LE(data, 20);
  // A LABEL needs 6 bytes of row, column and XF, 2 bytes of length and 20 text bytes, which is 28
  // in all. One byte fewer is refused.
  EXPECT_FALSE(biffDecodeCell(biffLabel, data, 27, &cell));
  EXPECT_TRUE(biffDecodeCell(biffLabel, data, 28, &cell));
  // A STRING needs 2 + 20 = 22 bytes, so 21 is short. The fixed minimums below are 14 for NUMBER
  // (6 + 8), 10 for RK (6 + 4) and 8 for BOOLERR.
  EXPECT_FALSE(biffDecodeCell(biffString, data, 21, &cell));
  EXPECT_FALSE(biffDecodeCell(biffNumber, data, 13, &cell));
  EXPECT_FALSE(biffDecodeCell(biffRk, data, 9, &cell));
  EXPECT_FALSE(biffDecodeCell(biffFormula, data, 13, &cell));
  EXPECT_FALSE(biffDecodeCell(biffBoolErr, data, 7, &cell));
  uint16_t row, column;
  uint32_t entries;
  // A MULRK is row, first column, 6-byte entries of XF plus RK, and a closing last column. Neither
  // 5 nor 11 bytes holds even one entry with that closing word.
  EXPECT_FALSE(biffMulRkShape(data, 5, &row, &column, &entries));
  EXPECT_FALSE(biffMulRkShape(data, 11, &row, &column, &entries));
  // First column 3 at offset 2. With 18 bytes there are (18 - 6) / 6 = 2 entries, which must end
  // at column 4.
  kvPutU16LE(data + 2, 3);
  kvPutU16LE(data + 16, 4);  // two entries: columns 3 and 4
  EXPECT_TRUE(biffMulRkShape(data, 18, &row, &column, &entries));
  EXPECT_EQ(entries, 2u);
  // Column 9 would need 7 entries, which disagrees with the 2 that the length gives.
  kvPutU16LE(data + 16, 9);  // the last column disagrees with the entries
  EXPECT_FALSE(biffMulRkShape(data, 18, &row, &column, &entries));
}

// Base for tests that build a workbook from raw globals bytes and check the book that XlsBookDesc
// reads from it.
class XlsBookTest : public ErrorCapturingTest {
 protected:
  void SetUp() override {
    ErrorCapturingTest::SetUp();
    // No connection owns the list: the driver's messages keep their numbers
    // and have no text.
    list_->setOwner(nullptr);
    ASSERT_TRUE(scratch_.make("kvxlsbook"));
  }
  // Opens a workbook whose "Book" is the stream given.
  KvStatus open(XlsBookDesc& book, const std::vector<unsigned char>& stream) {
    // Every call writes the same file name, so each open replaces the workbook of the previous
    // one.
    std::string path = scratch_.path("book.xls");
    writeWorkbook(path, stream);
    return book.openWorkbook(kvU(path.c_str()));
  }
  // Globals with a sheet's BOUNDSHEET, then extra, then EOF.
  static std::vector<unsigned char> globals(const std::function<void(BiffWriter&)>& extra) {
    BiffWriter w;
    w.bof();
    // XFs 0-15 all use format 0, so the first XF with a class of its own is 16.
    for (int i = 0; i < 16; ++i) w.xf(0);
    // XF 16 uses built-in date format 14. XF 17 names format 0x32 before the FORMAT that defines
    // it, yet NamesThatAreTables expects XF 17 to be a timestamp, so the order of these records
    // does not change formatClass.
    w.xf(14).xf(0x32).format(0x32, "yyyy-mm-dd hh:mm");
    w.boundSheet(0, "Sheet1");
    // Records from the test land after the sheet's BOUNDSHEET and before the EOF.
    extra(w);
    w.eof();
    return w.bytes;
  }

  ScratchDirectory scratch_;
};

TEST_F(XlsBookTest, GnumericWorkbookNamesAndFormats) {
  XlsBookDesc book;
  ASSERT_EQ(book.openWorkbook(kvU(KV_TEST_DATA "/excel/sales.xls")), kvSuccess) << firstErrorText();
  std::vector<std::string> names;
  // Names are collected in the order the book gives them, and the comparison below depends on that
  // order.
  for (const XlsNameDesc& n : book.names()) names.push_back(n.name);
  // One, Relative, Both, Local and gnumeric's built-in names are no tables.
  EXPECT_EQ(names, (std::vector<std::string>{"Noheads", "lower", "Sales", "Stock",
                                             "LongNameOfFortyCharactersForTheTest12345",
                                             "LongNameOfFortyCharactersForThe"}));
  const XlsNameDesc* sales = book.findName("Sales");
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->sheet, 0);
  EXPECT_EQ(sales->firstRow, 0);
  EXPECT_EQ(sales->lastRow, 5);
  EXPECT_EQ(sales->firstColumn, 0);
  EXPECT_EQ(sales->lastColumn, 6);
  // Lookup is case-sensitive: "Sales" is found but "SALES" is not.
  EXPECT_EQ(book.findName("SALES"), nullptr);
  // The 31-character name is a separate entry from the 40-character one, on sheet 1.
  EXPECT_EQ(book.findName("LongNameOfFortyCharactersForThe")->sheet, 1);
  EXPECT_FALSE(book.is1904());

  // The format class of each header-row cell below decides by the column:
  // Sold is "m/d/yy", When "yyyy-mm-dd hh:mm", At "hh:mm:ss" (gnumeric's own
  // formats 50-52), the rest General.
  uint32_t offset = 0;
  ASSERT_EQ(book.sheetOffset(*sales, &offset), kvSuccess);
  XlsCellBuffer reader(&book);
  auto record = std::make_unique<XlsCellBuffer::Record>();
  std::map<uint16_t, XlsType> classes;
  // The cap ends the walk even if the sheet never reaches an EOF record.
  for (int steps = 0; steps < 1000; ++steps) {
    ASSERT_EQ(reader.fetchRecord(offset, record.get()), kvSuccess);
    if (record->type == biffEof) break;
    BiffCell cell;
    // Decoding uses only the bytes actually copied, while the offset below advances by the
    // record's full declared length.
    if ((record->type == biffNumber || record->type == biffRk) &&
        biffDecodeCell(record->type, record->data, record->copied, &cell) && cell.row == 1)
      classes[cell.column] = book.formatClass(cell.xf);
    offset += 4 + record->length;
  }
  EXPECT_EQ(classes, (std::map<uint16_t, XlsType>{
                         {1, xlsNumber}, {3, xlsDate}, {5, xlsTimestamp}, {6, xlsTime}}));
}

// Of ten NAME records, only plain sheet-level areas and the built-in Database name become tables.
// The arguments after the name are first row, last row, first column and last column, as the
// firstRow and firstColumn checks below show.
TEST_F(XlsBookTest, NamesThatAreTables) {
  XlsBookDesc book;
  std::string forty(40, 'N');
  ASSERT_EQ(open(book, globals([&](BiffWriter& w) {
              w.name("Area", 0, 0, 9, 0, 3);
              w.name("Local", 0, 0, 9, 0, 3, 0, 1);                      // local to a sheet
              w.name("Cell", 0, 0, 0, 0, 0, 0, 0, 0x3A);                  // a single cell reference
              w.name("Relative", 0, 0, 0xC009, 0, 3);                     // relative rows
              w.name("TwoSheets", 0, 0, 9, 0, 3, 0, 0, 0x3B, 1);          // two sheets
              w.name("Hidden", 0, 0, 9, 0, 3, 0x0001);                    // flags other than 0
              // The built-in name with code 4 is kept under the name "Database". The one with code
              // 6 is dropped.
              w.name(std::string(1, '\x04'), 0, 2, 4, 1, 2, 0x0020);      // the built-in Database
              w.name(std::string(1, '\x06'), 0, 2, 4, 1, 2, 0x0020);      // another built-in name
              w.name(forty, 0, 0, 1, 0, 1);
              w.name("area", 0, 3, 4, 0, 0);
            })),
            kvSuccess)
      << firstErrorNumber();
  std::vector<std::string> names;
  for (const XlsNameDesc& n : book.names()) names.push_back(n.name);
  // "Area" and "area" are both kept, because names differ by case.
  EXPECT_EQ(names, (std::vector<std::string>{"Area", "Database", forty, "area"}));
  // A 32-character prefix of the forty-character name finds nothing.
  EXPECT_EQ(book.findName(forty.substr(0, 32)), nullptr);  // names are never cut
  EXPECT_EQ(book.findName("area")->firstRow, 3);
  EXPECT_EQ(book.findName("Database")->firstColumn, 1);
  EXPECT_EQ(book.formatClass(16), xlsDate);
  EXPECT_EQ(book.formatClass(17), xlsTimestamp);
  // formatClass on an index past the last XF gives xlsNumber rather than failing.
  EXPECT_EQ(book.formatClass(18), xlsNumber);  // no such XF
}

TEST_F(XlsBookTest, GlobalsRecords) {
  // 1904 dates; a record longer than what is delivered does not hide the
  // record after it; an unused record type of any length is stepped over.
  XlsBookDesc book;
  ASSERT_EQ(open(book, globals([](BiffWriter& w) {
              // A value of 1 turns on the 1904 date system.
              w.record(biff1904, BiffWriter::u16(1));
              w.record(0x00FC, std::vector<unsigned char>(3000, 0x18));
              // The FORMAT record declares 200 text bytes but carries 1800. The NAME after it is
              // still found, so the next record's position comes from the record header's length.
              w.record(biffFormat, BiffWriter::cat({BiffWriter::u16(0x40), {200}, std::vector<unsigned char>(1800, 'h')}));
              w.name("After", 0, 0, 1, 0, 1);
            })),
            kvSuccess)
      << firstErrorNumber();
  EXPECT_TRUE(book.is1904());
  ASSERT_EQ(book.names().size(), 1u);
  EXPECT_EQ(book.names()[0].name, "After");
}

TEST_F(XlsBookTest, RefusedWorkbooks) {
  struct Case {
    const char* what;
    std::vector<unsigned char> stream;
    uint16_t message;
  };
  // Drops bytes from the end: 4 removes the whole EOF record, whose body is empty, and 2 leaves
  // half of its header.
  auto without = [](std::vector<unsigned char> bytes, size_t cut) {
    bytes.resize(bytes.size() - cut);
    return bytes;
  };
  std::vector<unsigned char> good = globals([](BiffWriter&) {});
  Case cases[] = {
      {"password", globals([](BiffWriter& w) { w.record(biffFilePass, std::vector<unsigned char>(6, 0)); }),
       msgXlsPassword},
      {"BIFF8 version", BiffWriter().bof(5, 0x0600).eof().bytes, msgXlsNotExcel},
      {"BIFF4 BOF", BiffWriter().bof(5, 0x0500, 0x0409).eof().bytes, msgXlsNotExcel},
      {"BOF type with another high byte", BiffWriter().bof(5, 0x0500, 0x0A09).eof().bytes, msgXlsNotExcel},
      {"no BOF first", BiffWriter().eof().bof().eof().bytes, msgXlsNotExcel},
      {"empty stream", {}, msgXlsNotExcel},
      {"no EOF", without(good, 4), msgXlsNotExcel},
      {"a record cut by the end", BiffWriter().bof().rawHeader(biffXf, 16).record(0, {1, 2, 3}).bytes,
       msgXlsNotExcel},
      {"a header cut by the end", without(good, 2), msgXlsNotExcel},
      {"area rows reversed", globals([](BiffWriter& w) { w.name("Back", 0, 5, 2, 0, 1); }), msgXlsNotExcel},
      {"area columns reversed", globals([](BiffWriter& w) { w.name("Back", 0, 1, 2, 3, 1); }), msgXlsNotExcel},
      {"name longer than its record",
       globals([](BiffWriter& w) {
         // The length fields declare more than the 20 bytes that follow.
         w.record(biffName, BiffWriter::cat({BiffWriter::u16(0), {0, 50}, BiffWriter::u16(21),
                                             std::vector<unsigned char>(20, 0)}));
       }),
       msgXlsNotExcel},
      {"format longer than its record",
       globals([](BiffWriter& w) { w.record(biffFormat, BiffWriter::cat({BiffWriter::u16(60), {9}, BiffWriter::str("0.0")})); }),
       msgXlsNotExcel},
      {"XF too short", globals([](BiffWriter& w) { w.record(biffXf, {1, 2}); }), msgXlsNotExcel},
  };
  // Each case starts with a fresh book and no errors, and it must end with exactly one message.
  for (const Case& c : cases) {
    clearErrors();
    XlsBookDesc book;
    EXPECT_EQ(open(book, c.stream), kvFailure) << c.what;
    EXPECT_EQ(errors(), std::vector<uint16_t>{c.message}) << c.what;
  }
}

TEST_F(XlsBookTest, FilesThatAreNoExcel5Workbooks) {
  struct Case {
    std::string path;
    uint16_t message;
  } cases[] = {
      {"/nonexistent/book.xls", msgXlsNoWorkbook},
      {KV_TEST_DATA "/excel/sales97.xls", msgXlsOpenStream},  // Excel 97: "Workbook", no "Book"
      {KV_TEST_DATA "/excel/NOTES.md", msgXlsNotCompoundFile},
  };
  // The messages tell apart a missing file, a compound file without a "Book" stream, and a file
  // that is no compound file.
  for (const Case& c : cases) {
    clearErrors();
    XlsBookDesc book;
    EXPECT_EQ(book.openWorkbook(kvU(c.path.c_str())), kvFailure) << c.path;
    EXPECT_EQ(errors(), std::vector<uint16_t>{c.message}) << c.path;
  }
}

}  // namespace
