// The BIFF3 worksheets the Excel 2-4 driver writes: the new worksheet of
// CREATE TABLE record by record, the cells of an inserted row, the values
// each column type stores, and the checks that guard a write.
#include "drivers/excel/biff24/biff3_writer.h"
#include "drivers/excel/biff24/xls24_new_row.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "base/handles/base_message_ids.h"
#include "flat/flat_types.h"
#include "tests/util/test_support.h"
#include "util/byte_order.h"

namespace {

// One record as found in a byte stream: its offset from the start, its type, and its body without
// the 4-byte header.
struct Record {
  uint32_t offset;
  uint16_t type;
  std::vector<unsigned char> data;
};

// The records of a file, in order; fails the test when one overruns it.
std::vector<Record> records(const std::vector<unsigned char>& file) {
  std::vector<Record> out;
  // The walk stops when fewer than 4 bytes remain, so a trailing 1 to 3 bytes are passed over
  // without a failure.
  for (uint32_t at = 0; at + 4 <= file.size();) {
    const uint16_t type = kvGetU16LE(&file[at]);
    const uint16_t length = kvGetU16LE(&file[at + 2]);
    EXPECT_LE(at + 4 + length, file.size()) << "record at " << at;
    // After the failure is reported, the break keeps the copy below inside the file.
    if (at + 4 + length > file.size()) break;
    out.push_back({at, type, std::vector<unsigned char>(file.begin() + at + 4, file.begin() + at + 4 + length)});
    at += 4 + length;
  }
  return out;
}

std::string text(const std::vector<unsigned char>& bytes, size_t from, size_t length) {
  // The casts to long keep the iterator arithmetic in a signed type.
  return std::string(bytes.begin() + long(from), bytes.begin() + long(from + length));
}

double numberAt(const std::vector<unsigned char>& data) {
  // The 8-byte little-endian double follows the 6 bytes of row, column and XF in a NUMBER body.
  uint64_t bits = kvGetU64LE(&data[6]);
  double value;
  std::memcpy(&value, &bits, 8);
  return value;
}

TEST(Biff3Worksheet, TemplateRecordByRecord) {
  std::vector<unsigned char> file;
  biff3NewWorksheet({"A", "B", "C"}, &file);
  // The template takes 880 bytes. Each label of a one-letter name takes 13 bytes (4 header, 2 row,
  // 2 column, 2 XF, 2 length and 1 text), and the EOF takes 4, so the EOF starts at 880 + 39 =
  // 919.
  ASSERT_EQ(file.size(), 880u + 3 * 13 + 4);
  const std::vector<Record> all = records(file);

  // Where each kind of record stands, and how many there are.
  struct Place {
    uint16_t type;
    uint32_t firstOffset;
    size_t count;
  } places[] = {{0x0209, 0, 1},   {0x0231, 10, 4},  {0x0056, 106, 1}, {0x001E, 112, 23}, {0x0218, 472, 1},
                {0x0243, 490, 22}, {0x0293, 842, 4}, {0x0042, 874, 1}, {0x0204, 880, 3},  {0x000A, 919, 1}};
  // The index walks the records in order. Each Place claims the next count records and fixes where
  // the first of them starts.
  size_t next = 0;
  for (const Place& place : places) {
    ASSERT_LT(next, all.size());
    EXPECT_EQ(all[next].offset, place.firstOffset) << std::hex << place.type;
    for (size_t i = 0; i < place.count; ++i, ++next) EXPECT_EQ(all[next].type, place.type) << next;
  }
  // No record may follow the EOF that the table ends with.
  EXPECT_EQ(next, all.size());

  // The sheet type 0x0010 in bytes 2-3 is the type that biff24IsWorksheetBof accepts as a
  // worksheet.
  EXPECT_EQ(all[0].data, (std::vector<unsigned char>{0x00, 0x00, 0x10, 0x00, 0xB4, 0x04}));
  // The four fonts are identical except for the second word, which equals the font's index. The
  // name is a length byte followed by its text.
  for (int font = 0; font < 4; ++font) {
    const auto& data = all[1 + font].data;
    EXPECT_EQ(kvGetU16LE(&data[0]), 200);
    EXPECT_EQ(kvGetU16LE(&data[2]), font);
    EXPECT_EQ(kvGetU16LE(&data[4]), 0x7FFF);
    EXPECT_EQ(text(data, 7, data[6]), "MS Sans Serif");
  }
  // The count matches the 23 FORMAT records that follow.
  EXPECT_EQ(kvGetU16LE(&all[5].data[0]), 23);
  const char* formats[] = {"General", "0", "0.00", "#,##0", "#,##0.00", R"("$"#,##0_);\("$"#,##0\))",
                           R"("$"#,##0_);[Red]\("$"#,##0\))", R"("$"#,##0.00_);\("$"#,##0.00\))",
                           R"("$"#,##0.00_);[Red]\("$"#,##0.00\))", "0%", "0.00%", "0.00E+00", R"(#\ ?/?)",
                           "#\\ ?" "?/?" "?", "m/d/yy", R"(d\-mmm\-yy)", R"(d\-mmm)", R"(mmm\-yy)", R"(h:mm\ AM/PM)",
                           R"(h:mm:ss\ AM/PM)", "h:mm", "h:mm:ss", R"(m/d/yy\ h:mm)"};
  for (int i = 0; i < 23; ++i) {
    const auto& data = all[6 + i].data;
    // Each FORMAT body is a length byte followed by the format text.
    EXPECT_EQ(text(data, 1, data[0]), formats[i]) << i;
  }
  // The built-in "Database" name over row 0 and columns 0-2.
  EXPECT_EQ(all[29].data, (std::vector<unsigned char>{0x20, 0x00, 0x2F, 1, 7, 0, 4, 0x2D, 0, 0, 0, 0, 0, 2}));
  // XF 15 plain; 19, 20, 21 the timestamp, date and time formats.
  struct Xf {
    int index;
    uint8_t font, format;
  } xfs[] = {{0, 0, 0}, {1, 1, 0}, {3, 2, 0}, {15, 0, 0}, {16, 0, 4}, {17, 0, 8}, {18, 0, 9},
             {19, 0, 22}, {20, 0, 14}, {21, 0, 21}};
  for (const Xf& xf : xfs) {
    EXPECT_EQ(all[30 + xf.index].data[0], xf.font) << xf.index;
    EXPECT_EQ(all[30 + xf.index].data[1], xf.format) << xf.index;
  }
  EXPECT_EQ(all[30 + 15].data, (std::vector<unsigned char>{0, 0, 1, 0, 0, 0, 0, 0xCE, 0, 0, 0, 0}));
  // all[52] and all[54] are two of the four 0x0293 records.
  EXPECT_EQ(all[52].data, (std::vector<unsigned char>{0x10, 0x80, 3, 0xFF}));
  EXPECT_EQ(all[54].data, (std::vector<unsigned char>{0x00, 0x80, 0, 0xFF}));
  // The record at 874 holds code page 1252.
  EXPECT_EQ(kvGetU16LE(&all[56].data[0]), 1252);
  // One label per name on row 0, in column order. Its text length is at offset 6 and the text at
  // 8.
  for (int column = 0; column < 3; ++column) {
    const auto& data = all[57 + column].data;
    EXPECT_EQ(kvGetU16LE(&data[0]), 0);
    EXPECT_EQ(kvGetU16LE(&data[2]), column);
    EXPECT_EQ(kvGetU16LE(&data[4]), biff3XfPlain);
    EXPECT_EQ(text(data, 8, kvGetU16LE(&data[6])), std::string(1, char('A' + column)));
  }
  // In the NAME's area, the two-byte first row sits 2 bytes before this offset and the last row at
  // it. The first and last column are single bytes at +2 and +3, so a new worksheet's area covers
  // only the label row.
  EXPECT_EQ(kvGetU16LE(&file[biff3NameLastRowOffset]), 0);
}

TEST(Biff3Worksheet, WidestAndNarrowest) {
  struct Case {
    size_t columns;
    uint8_t lastColumn;
  } cases[] = {{1, 0}, {256, 255}};
  // One column and 256 columns are the ends of the single-byte last-column field: 0 and 255.
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (size_t i = 0; i < c.columns; ++i) names.push_back("C" + std::to_string(i));
    std::vector<unsigned char> file;
    biff3NewWorksheet(names, &file);
    EXPECT_EQ(file[biff3NameLastRowOffset + 3], c.lastColumn);
    const std::vector<Record> all = records(file);
    EXPECT_EQ(all.back().type, 0x000A);
    // 57 template records, one label per column, and the EOF.
    EXPECT_EQ(all.size(), 57 + c.columns + 1);
  }
}

TEST(Biff3Worksheet, OwnWorksheetCheck) {
  std::vector<unsigned char> file;
  biff3NewWorksheet({"NAME", "AMOUNT"}, &file);
  // The last row is set to 7 so that the check must read it back from the NAME.
  kvPutU16LE(&file[biff3NameLastRowOffset], 7);
  uint16_t lastRow = 0;
  EXPECT_TRUE(biff3IsOwnWorksheet(file.data(), uint32_t(file.size()), 2, &lastRow));
  EXPECT_EQ(lastRow, 7);

  struct Case {
    const char* what;
    uint32_t changedOffset;  // 0xFFFFFFFF: none
    uint32_t columns;
    uint32_t length;
  } cases[] = {
      {"another column count", 0xFFFFFFFF, 3, uint32_t(file.size())},
      {"no columns", 0xFFFFFFFF, 0, uint32_t(file.size())},
      {"cut before the labels", 0xFFFFFFFF, 2, biff3LabelsOffset - 1},
      {"a BIFF4 BOF", 1, 2, uint32_t(file.size())},
      {"a changed format", 200, 2, uint32_t(file.size())},
      {"the NAME's first row", biff3NameLastRowOffset - 2, 2, uint32_t(file.size())},
      {"no code page", 876, 2, uint32_t(file.size())},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> changed = file;
    // XOR with 0x04 flips one bit of one byte. Offset 200 falls inside the FORMAT records, and 876
    // inside the header of the record at 874.
    if (c.changedOffset != 0xFFFFFFFF) changed[c.changedOffset] ^= 0x04;
    EXPECT_FALSE(biff3IsOwnWorksheet(changed.data(), c.length, c.columns, &lastRow)) << c.what;
  }
}

TEST(Biff3Worksheet, WorksheetBof) {
  struct Case {
    std::vector<unsigned char> head;
    bool worksheet;
  } cases[] = {
      {{0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00, 0, 0}, true},     // BIFF2
      {{0x09, 0x02, 0x06, 0x00, 0x00, 0x00, 0x10, 0x00, 0xB4, 0x04}, true},  // BIFF3
      {{0x09, 0x04, 0x06, 0x00, 0x00, 0x00, 0x10, 0x00, 0, 0}, true},     // BIFF4
      {{0x09, 0x02, 0x06, 0x00, 0x00, 0x00, 0x40, 0x00, 0, 0}, false},    // a macro sheet
      {{0x09, 0x08, 0x10, 0x00, 0x00, 0x06, 0x10, 0x00, 0, 0}, false},    // BIFF8 BOF
      {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0}, false},    // a compound file
      {{0x09, 0x02, 0x06, 0x00, 0x00, 0x00, 0x10}, false},                // too short
      {{}, false},
  };
  // The second byte is printed to identify a failing case. The 7-byte head ends before the
  // sheet-type word is complete.
  for (const Case& c : cases)
    EXPECT_EQ(biff24IsWorksheetBof(c.head.data(), uint32_t(c.head.size())), c.worksheet)
        << (c.head.empty() ? 0 : int(c.head[1]));
}

TEST(Biff3Row, CellsOfOneRow) {
  // The last NUMBER column gets a NULL value, which must produce no record at all.
  std::vector<XlsType> types = {xlsChar, xlsNumber, xlsDate, xlsTime, xlsTimestamp, xlsLogical, xlsNumber};
  std::vector<Xls24NewValue> values(types.size());
  values[0] = {false, false, 0, "caf\xE9"};
  values[1] = {false, false, -2.5, ""};
  values[2] = {false, false, 45293, ""};
  values[3] = {false, false, 0.5, ""};
  values[4] = {false, false, 45293.25, ""};
  values[5] = {false, true, 0, ""};
  // values[6] stays NULL: no cell.
  std::vector<unsigned char> bytes;
  // The bytes for row 9 end with their own EOF record.
  xls24RowRecords(9, types, values, &bytes);
  const std::vector<Record> all = records(bytes);
  struct Expected {
    uint16_t type;
    uint16_t length;
    uint16_t xf;
  } expected[] = {{0x0204, 12, 15}, {0x0203, 14, 15}, {0x0203, 14, 20}, {0x0203, 14, 21},
                  {0x0203, 14, 19}, {0x0205, 8, 15}};
  ASSERT_EQ(all.size(), 7u);
  for (uint16_t i = 0; i < 6; ++i) {
    EXPECT_EQ(all[i].type, expected[i].type) << i;
    ASSERT_EQ(all[i].data.size(), expected[i].length) << i;
    EXPECT_EQ(kvGetU16LE(&all[i].data[0]), 9) << i;
    EXPECT_EQ(kvGetU16LE(&all[i].data[2]), i) << i;
    EXPECT_EQ(kvGetU16LE(&all[i].data[4]), expected[i].xf) << i;
  }
  EXPECT_EQ(text(all[0].data, 8, kvGetU16LE(&all[0].data[6])), "caf\xE9");
  EXPECT_EQ(numberAt(all[1].data), -2.5);
  EXPECT_EQ(numberAt(all[2].data), 45293);
  EXPECT_EQ(numberAt(all[3].data), 0.5);
  EXPECT_EQ(numberAt(all[4].data), 45293.25);
  // In BOOLERR, byte 6 is the value and byte 7 is 0, marking a boolean rather than an error.
  EXPECT_EQ(all[5].data[6], 1);
  EXPECT_EQ(all[5].data[7], 0);
  EXPECT_EQ(all[6].type, 0x000A);
  EXPECT_TRUE(all[6].data.empty());
}

class Xls24StoreValueTest : public ErrorCapturingTest {};

// The value bytes of an internal type.
template <typename T>
std::vector<unsigned char> bytesOf(const T& value) {
  std::vector<unsigned char> out(sizeof(T));
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}
// Text bytes without a terminating zero; the length travels separately.
std::vector<unsigned char> textBytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

TEST_F(Xls24StoreValueTest, WhatEachTypeStores) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Stamp {
    int16_t year;
    uint16_t month, day, hour, minute, second;
    uint32_t fraction;
  };
  // Text and width go in, and a failing state or the null, logical, number or text stored comes
  // out.
  struct Case {
    const char* what;
    XlsType type;
    uint16_t width;
    uint32_t internalType;
    std::vector<unsigned char> value;
    uint16_t state;  // 0: stored
    bool null;
    bool logical;
    double number;
    std::string text;
  } cases[] = {
      {"logical 0", xlsLogical, 1, flatItDouble, bytesOf(0.0), 0, false, false, 0, ""},
      {"logical -0", xlsLogical, 1, flatItDouble, bytesOf(-0.0), 0, false, false, 0, ""},
      {"logical 256 is true", xlsLogical, 1, flatItDouble, bytesOf(256.0), 0, false, true, 0, ""},
      {"logical 0.5 is true", xlsLogical, 1, flatItDouble, bytesOf(0.5), 0, false, true, 0, ""},
      {"logical NaN is true", xlsLogical, 1, flatItDouble, bytesOf(nan), 0, false, true, 0, ""},
      {"logical bit", xlsLogical, 1, flatItBit, {1}, 0, false, true, 0, ""},
      {"logical text 0", xlsLogical, 1, flatItChar, textBytes("0"), 0, false, false, 0, ""},
      {"logical text word", xlsLogical, 1, flatItChar, textBytes("yes"), stateAssignment, true, false, 0, ""},
      {"logical date", xlsLogical, 1, flatItDate, bytesOf(Stamp{2024, 1, 2, 0, 0, 0, 0}), stateAssignment, true,
       false, 0, ""},
      {"number", xlsNumber, 15, flatItDouble, bytesOf(-2.5), 0, false, false, -2.5, ""},
      {"number int", xlsNumber, 15, flatItInt32, bytesOf(int32_t(70000)), 0, false, false, 70000, ""},
      {"number text", xlsNumber, 15, flatItChar, textBytes("12.25"), 0, false, false, 12.25, ""},
      {"number bad text", xlsNumber, 15, flatItChar, textBytes("twelve"), stateAssignment, true, false, 0, ""},
      {"number NaN", xlsNumber, 15, flatItDouble, bytesOf(nan), stateNumericRange, true, false, 0, ""},
      {"number infinity", xlsNumber, 15, flatItDouble, bytesOf(-inf), stateNumericRange, true, false, 0, ""},
      {"date struct", xlsDate, 10, flatItDate, bytesOf(Stamp{2024, 1, 2, 0, 0, 0, 0}), 0, false, false, 45293, ""},
      {"date text", xlsDate, 10, flatItChar, textBytes("2024-01-02"), 0, false, false, 45293, ""},
      {"date double", xlsDate, 10, flatItDouble, bytesOf(2460312.0), 0, false, false, 45293, ""},
      {"date blank", xlsDate, 10, flatItDouble, bytesOf(1e100), 0, true, false, 0, ""},
      {"date not a date", xlsDate, 10, flatItDate, bytesOf(Stamp{2023, 2, 30, 0, 0, 0, 0}), stateDatetimeOverflow,
       true, false, 0, ""},
      {"date bad text", xlsDate, 10, flatItChar, textBytes("soon"), stateDatetimeOverflow, true, false, 0, ""},
      {"timestamp struct", xlsTimestamp, 19, flatItTimestamp, bytesOf(Stamp{2024, 1, 2, 6, 0, 0, 0}), 0, false,
       false, 45293.25, ""},
      {"timestamp text", xlsTimestamp, 19, flatItChar, textBytes("2024-01-02 18:00:00"), 0, false, false, 45293.75,
       ""},
      {"time struct", xlsTime, 8, flatItTime, bytesOf(Stamp{12, 0, 0, 0, 0, 0, 0}), 0, false, false, 0.5, ""},
      {"time text", xlsTime, 8, flatItChar, textBytes("06:00:00"), 0, false, false, 0.25, ""},
      {"time double keeps whole seconds", xlsTime, 8, flatItDouble, bytesOf(1.5 + 0.4 / 86400), 0, false, false,
       0.5, ""},
      {"time a second before midnight", xlsTime, 8, flatItDouble, bytesOf(86399.0 / 86400), 0, false, false,
       86399.0 / 86400, ""},
      {"char", xlsChar, 10, flatItChar, textBytes("abc"), 0, false, false, 0, "abc"},
      {"char longer than its width", xlsChar, 10, flatItChar, textBytes(std::string(20, 'x')), stateRightTruncation,
       true, false, 0, ""},
      {"char with blanks beyond its width", xlsChar, 5, flatItChar, textBytes("ab c    "), 0, false, false, 0,
       "ab c "},
      {"char with a letter beyond its width", xlsChar, 5, flatItChar, textBytes("ab c   d"), stateRightTruncation,
       true, false, 0, ""},
      {"char of 255 bytes", xlsChar, 255, flatItChar, textBytes(std::string(255, 'y')), 0, false, false, 0,
       std::string(255, 'y')},
      {"char of 256 bytes", xlsChar, 255, flatItChar, textBytes(std::string(256, 'y')), stateRightTruncation, true,
       false, 0, ""},
      {"char of 300 bytes into CHAR(10)", xlsChar, 10, flatItChar, textBytes(std::string(300, 'z')),
       stateRightTruncation, true, false, 0, ""},
      {"char with a zero byte", xlsChar, 10, flatItChar, textBytes(std::string("a\0b", 3)), stateAssignment, true,
       false, 0, ""},
      {"char from a number", xlsChar, 20, flatItDouble, bytesOf(12.5), 0, false, false, 0, "12.5"},
      {"char from a date", xlsChar, 20, flatItDate, bytesOf(Stamp{2024, 1, 2, 0, 0, 0, 0}), 0, false, false, 0,
       "2024-01-02"},
      {"null", xlsNumber, 15, flatItDouble, {}, 0, true, false, 0, ""},
  };
  for (const Case& c : cases) {
    clearErrors();
    Xls24NewValue out;
    out.text = "untouched";
    // An empty value is passed as a null pointer, which the "null" case expects to store NULL.
    const KvStatus status = xls24StoreValue(c.type, c.width, c.value.empty() ? nullptr : c.value.data(),
                                            uint32_t(c.value.size()), c.internalType, &out);
    if (c.state) {
      EXPECT_EQ(status, kvFailure) << c.what;
      ASSERT_NE(list_->getErrorAtPos(0), nullptr) << c.what;
      EXPECT_EQ(list_->getErrorAtPos(0)->getStateIndex(), c.state) << c.what;
      // A refused value must leave the output untouched; the "untouched" sentinel shows that.
      EXPECT_EQ(out.text, "untouched") << c.what;
      continue;
    }
    ASSERT_EQ(status, kvSuccess) << c.what << " " << firstErrorText();
    EXPECT_EQ(out.null, c.null) << c.what;
    if (c.null) continue;
    EXPECT_EQ(out.logical, c.logical) << c.what;
    // The 1e-9 tolerance allows for serials computed from days and seconds.
    EXPECT_NEAR(out.number, c.number, 1e-9) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;
  }
}

}  // namespace
