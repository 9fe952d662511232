// Field text of numbers, dates and logicals, read and written.
#include "drivers/dbase/values/dbf_field_text.h"
#include "flat/connection/flat_values.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(DbfFieldTextTest, Numbers) {
  const struct {
    std::string text;
    DbfTextResult result;
    double value;
  } cases[] = {
      {"    12", dbfTextValue, 12},       {"12    ", dbfTextValue, 12},     {"  -3.50", dbfTextValue, -3.5},
      {"   +.5", dbfTextValue, 0.5},      {" 1e3", dbfTextValue, 1000},     {"      ", dbfTextBlank, 0},
      {"", dbfTextBlank, 0},              {"******", dbfTextBlank, 0},      {std::string("\0\0\0", 3), dbfTextBlank, 0},
      {"  1 2", dbfTextBad, 0},           {"abc", dbfTextBad, 0},           {"1,5", dbfTextBad, 0},
      {"--1", dbfTextBad, 0},             {"  +", dbfTextBad, 0},           {"1e999", dbfTextBad, 0},
  };
  for (const auto& c : cases) {
    double value = -99;
    EXPECT_EQ(dbfReadNumber(u(c.text), uint32_t(c.text.size()), &value), c.result) << c.text;
    if (c.result == dbfTextValue) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  // The field's bytes only: a digit right behind it is not read.
  std::string record = "12345";
  double value = 0;
  ASSERT_EQ(dbfReadNumber(u(record), 2, &value), dbfTextValue);
  EXPECT_EQ(value, 12);
}

// Every number text reads as the nearest double, as from_chars reads it:
// the usual field texts (a sign, up to 15 digits and a point) and those past
// them (16 or more digits, exponents) alike, so no value changes with the
// way it is read.
TEST(DbfFieldTextTest, NumbersReadAsTheNearestDouble) {
  const char* fixed[] = {"0.1", "-0.3", "9007199254740993", "999999999999999", "0.000000000000001",
                         "123456789.012345", "-0", "5.", "-.5", "00000000000000000001", "1234567890123456.7",
                         "0.30000000000000004", "4503599627370497.5", "7.0e-1"};
  std::mt19937_64 random(20261211);
  std::vector<std::string> texts(std::begin(fixed), std::end(fixed));
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + int(random() % 18);
    std::string text = random() % 4 == 0 ? "-" : "";
    for (int d = 0; d < digits; ++d) text += char('0' + random() % 10);
    text.insert(text.size() - random() % (digits + 1), ".");
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    double expected = 0, value = 0;
    std::from_chars(text.data(), text.data() + text.size(), expected);
    ASSERT_EQ(dbfReadNumber(u(text), uint32_t(text.size()), &value), dbfTextValue) << text;
    EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << " " << value << " " << expected;
  }
}

TEST(DbfFieldTextTest, NumbersWithinTheFieldsDeclaration) {
  const struct {
    std::string text;
    uint16_t decimals;
    DbfTextResult result;
  } cases[] = {
      {"      1e300", 0, dbfTextOutOfRange}, {"   1e9", 0, dbfTextOutOfRange}, {"  999999", 0, dbfTextValue},
      {"   1e5", 0, dbfTextValue},           {"  -1e5", 0, dbfTextOutOfRange}, {"123.45", 2, dbfTextValue},
      {"1234.5", 2, dbfTextOutOfRange},      {"-0.125", 3, dbfTextValue},      {"  -1.5", 2, dbfTextValue},
      {"      ", 2, dbfTextBlank},           {" 1,5  ", 0, dbfTextBad},
  };
  for (const auto& c : cases) {
    double value = 0;
    EXPECT_EQ(dbfReadFieldNumber(u(c.text), uint16_t(c.text.size()), c.decimals, &value), c.result)
        << c.text << " " << c.decimals;
  }
  // A field of 255 places, 200 of them decimals, still refuses 1e300.
  std::string wide = std::string(250, ' ') + "1e300";
  double value = 0;
  EXPECT_EQ(dbfReadFieldNumber(u(wide), 255, 200, &value), dbfTextOutOfRange);
}

// A field's value and range as the general reading gives them: the text
// as dbfReadNumber reads it, and the integer digits counted from the value.
DbfTextResult generalFieldNumber(const unsigned char* text, uint16_t width, uint16_t decimals, double* out) {
  double value = 0;
  DbfTextResult read = dbfReadNumber(text, width, &value);
  if (read != dbfTextValue) return read;
  uint32_t digits = 0;
  for (double bound = 1; std::fabs(value) >= bound && digits <= width; bound *= 10) ++digits;
  if (!dbfNumberFitsField(digits, value < 0, width, decimals)) return dbfTextOutOfRange;
  *out = value;
  return dbfTextValue;
}

// Field texts of every shape (right-aligned or not, NUL padded, signs,
// points, too many digits, exponents, stray characters, overflow marks)
// read alike by dbfReadFieldNumber and by the general reading above.
TEST(DbfFieldTextTest, FieldNumbersReadAsTheGeneralReadingDoes) {
  const std::string fixed[] = {"  123456", "-1234567", "99999999", "  -0", "0.5", "  9.99", "  -.0",
                               std::string("12\0\0", 4), "1234.5", "-999.99", " 00012", "000000000000000000",
                               "  1e5", " 1 2", "+5", "+-5", "-", ".", "  ****", "123456789012345",
                               "1234567890123456", "0.00000000000001"};
  struct Case {
    std::string text;
    uint16_t decimals;
  };
  std::vector<Case> cases;
  for (const std::string& text : fixed)
    for (uint16_t decimals = 0; decimals < text.size() && decimals < 4; ++decimals) cases.push_back({text, decimals});
  std::mt19937_64 random(20261212);
  const char alphabet[] = "0123456789 -.";
  const char rare[] = {'+', '*', 'e', '\0', ','};
  for (int i = 0; i < 50000; ++i) {
    const size_t width = 1 + random() % 20;
    std::string text;
    if (random() % 2) {
      // A plausible field: blanks, a sign, digits with a point, blanks.
      std::string number = random() % 4 == 0 ? "-" : "";
      const size_t digits = 1 + random() % width;
      for (size_t d = 0; d < digits; ++d) number += char('0' + random() % 10);
      if (random() % 2) number.insert(number.size() - random() % (digits + 1), ".");
      if (number.size() > width) number.resize(width);
      const size_t before = random() % (width - number.size() + 1);
      text = std::string(before, ' ') + number + std::string(width - before - number.size(), ' ');
    } else {
      for (size_t k = 0; k < width; ++k)
        text += random() % 16 == 0 ? rare[random() % sizeof(rare)] : alphabet[random() % (sizeof(alphabet) - 1)];
    }
    cases.push_back({text, uint16_t(random() % width)});
  }
  for (const Case& c : cases) {
    double expected = -7, value = -7;
    const DbfTextResult want = generalFieldNumber(u(c.text), uint16_t(c.text.size()), c.decimals, &expected);
    ASSERT_EQ(dbfReadFieldNumber(u(c.text), uint16_t(c.text.size()), c.decimals, &value), want)
        << "[" << c.text << "] " << c.decimals;
    EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << "[" << c.text << "] " << value << " " << expected;
  }
}

TEST(DbfFieldTextTest, Dates) {
  const struct {
    std::string text;
    DbfTextResult result;
    int32_t year, month, day;
  } cases[] = {
      {"19991231", dbfTextValue, 1999, 12, 31}, {"20240229", dbfTextValue, 2024, 2, 29},
      {"        ", dbfTextBlank, 0, 0, 0},      {" 9991231", dbfTextBlank, 0, 0, 0},
      {"00000000", dbfTextBlank, 0, 0, 0},      {std::string(8, '\0'), dbfTextBlank, 0, 0, 0},
      {"1999123", dbfTextBad, 0, 0, 0},
      // dBASE checks neither the calendar nor the digits; nor does the
      // reader: each character counts as the digit it would be.
      {"19991332", dbfTextValue, 1999, 13, 32}, {"1999-1-1", dbfTextValue, 1999, -29, -29},
  };
  for (const auto& c : cases) {
    int32_t y = 0, m = 0, d = 0;
    EXPECT_EQ(dbfReadDate(u(c.text), uint32_t(c.text.size()), &y, &m, &d), c.result) << c.text;
    if (c.result == dbfTextValue) {
      EXPECT_EQ(y, c.year) << c.text;
      EXPECT_EQ(m, c.month) << c.text;
      EXPECT_EQ(d, c.day) << c.text;
    }
  }
}

TEST(DbfFieldTextTest, LogicalsByTheLetterTable) {
  const unsigned char letters[] = "FTNY";
  const struct {
    unsigned char letter;
    DbfTextResult result;
    int value;
  } cases[] = {
      {'T', dbfTextValue, 1}, {'Y', dbfTextValue, 1}, {'F', dbfTextValue, 0}, {'N', dbfTextValue, 0},
      // Lower case is not in the table: false, as the driver always read it.
      {'y', dbfTextValue, 0}, {'t', dbfTextValue, 0}, {'X', dbfTextValue, 0}, {'?', dbfTextBlank, 0},
      {' ', dbfTextBlank, 0},
      {0, dbfTextBlank, 0},
  };
  for (const auto& c : cases) {
    int value = -1;
    EXPECT_EQ(dbfReadLogical(c.letter, letters, &value), c.result) << c.letter;
    if (c.result == dbfTextValue) {
      EXPECT_EQ(value, c.value) << c.letter;
    }
  }
}

TEST(DbfFieldTextTest, NumberTextForAField) {
  const struct {
    std::string value;
    uint16_t width, decimals;
    DbfNumberFit fit;
    std::string text;
  } cases[] = {
      {"-3.5", 8, 2, dbfNumberFits, "   -3.50"},
      {"123456", 5, 0, dbfNumberTooLarge, ""},
      {"12345", 5, 0, dbfNumberFits, "12345"},
      {"-12345", 5, 0, dbfNumberTooLarge, ""},
      {"-1234", 5, 0, dbfNumberFits, "-1234"},
      {"0.5", 5, 2, dbfNumberFits, " 0.50"},
      {"-0.5", 5, 2, dbfNumberFits, "-0.50"},
      {"0.5", 3, 2, dbfNumberFits, ".50"},
      {"0", 3, 0, dbfNumberFits, "  0"},
      {"-0.001", 6, 2, dbfNumberFits, "  0.00"},
      {"1.005", 6, 2, dbfNumberFits, "  1.01"},
      {"9.999", 5, 2, dbfNumberFits, "10.00"},
      {"99.999", 5, 2, dbfNumberTooLarge, ""},
      {"  42  ", 4, 0, dbfNumberFits, "  42"},
      {"007", 3, 0, dbfNumberFits, "  7"},
      {"3e2", 5, 1, dbfNumberFits, "300.0"},
      {"12345678901234567.25", 20, 2, dbfNumberFits, "12345678901234567.25"},
      {"abc", 5, 0, dbfNumberBad, ""},
      {"", 5, 0, dbfNumberBad, ""},
  };
  for (const auto& c : cases) {
    unsigned char out[64];
    std::memset(out, '#', sizeof(out));
    EXPECT_EQ(dbfFormatNumberText(u(c.value), uint32_t(c.value.size()), c.width, c.decimals, ' ', out), c.fit)
        << c.value;
    if (c.fit == dbfNumberFits) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.width), c.text) << c.value;
    }
  }
  unsigned char out[16];
  ASSERT_EQ(dbfFormatDouble(-3.5, 8, 2, ' ', out), dbfNumberFits);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), "   -3.50");
  EXPECT_EQ(dbfFormatDouble(123456, 5, 0, ' ', out), dbfNumberTooLarge);
  EXPECT_EQ(dbfFormatDouble(1.0 / 0.0, 5, 0, ' ', out), dbfNumberBad);
}

TEST(DbfFieldTextTest, DoublesRoundAsTheirDecimalTextHalfAwayFromZero) {
  // The decimal text of each double rounds as the same text would: 2.5,
  // 0.125 and 1.005 are halves as written, although the binary value of
  // 1.005 lies below it and 2.5 rounds to 2 half to even.
  const struct {
    double value;
    uint16_t width, decimals;
    std::string text;
  } cases[] = {
      {2.5, 3, 0, "  3"},       {-2.5, 3, 0, " -3"},    {0.125, 6, 2, "  0.13"}, {-0.125, 6, 2, " -0.13"},
      {1.005, 6, 2, "  1.01"},  {0.124, 6, 2, "  0.12"}, {3.5, 3, 0, "  4"},     {1e-300, 6, 2, "  0.00"},
      {0.1 + 0.2, 6, 2, "  0.30"}, {99.995, 6, 2, "100.00"},
  };
  for (const auto& c : cases) {
    unsigned char out[16];
    ASSERT_EQ(dbfFormatDouble(c.value, c.width, c.decimals, ' ', out), dbfNumberFits) << c.value;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.width), c.text) << c.value;
  }
  unsigned char out[8];
  EXPECT_EQ(dbfFormatDouble(99.995, 5, 2, ' ', out), dbfNumberTooLarge) << "the carry needs a place";
}

TEST(DbfFieldTextTest, WholeDoublesWriteAsTheirShortestText) {
  // Whole numbers take a way of their own to their digits: what they write,
  // and whether they fit, is what their shortest text (std::to_chars)
  // writes, for every width and number of places, both signs, the powers
  // of ten and the ends of the range below 2^53 and beyond it.
  std::vector<double> values = {0.0, -0.0, 1, 9, 10, 99, 100, 123456789, 9007199254740991.0, 9007199254740992.0,
                                9007199254740994.0, 1e16, 1e20, 0.5, 1.5};
  for (double ten = 1; ten < 1e17; ten *= 10) values.insert(values.end(), {ten - 1, ten, ten + 1});
  std::mt19937_64 random(53);
  for (int k = 0; k < 2000; ++k) values.push_back(double(random() >> (11 + random() % 50)));
  for (size_t k = 0, n = values.size(); k < n; ++k) values.push_back(-values[k]);
  for (double value : values) {
    char text[64];
    const auto written = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed);
    ASSERT_EQ(written.ec, std::errc());
    const std::string shortest(text, written.ptr);
    for (uint16_t width = 1; width <= 20; ++width) {
      for (uint16_t decimals = 0; decimals <= width && decimals <= 4; ++decimals) {
        unsigned char fast[32], general[32];
        std::memset(fast, '#', sizeof(fast));
        std::memset(general, '#', sizeof(general));
        const DbfNumberFit fit = dbfFormatDouble(value, width, decimals, ' ', fast);
        ASSERT_EQ(fit, dbfFormatNumberText(u(shortest), uint32_t(shortest.size()), width, decimals, ' ', general))
            << value << " " << width << "," << decimals;
        if (fit == dbfNumberFits) {
          ASSERT_EQ(std::string(reinterpret_cast<char*>(fast), width),
                    std::string(reinterpret_cast<char*>(general), width))
              << value << " " << width << "," << decimals;
        }
      }
    }
  }
}

TEST(DbfFieldTextTest, DatesWrittenAndDayNumbersBack) {
  unsigned char out[8];
  ASSERT_TRUE(dbfFormatDate(1999, 12, 31, out));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), "19991231");
  ASSERT_TRUE(dbfFormatDate(33, 1, 2, out));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), "00330102");
  EXPECT_FALSE(dbfFormatDate(10000, 1, 1, out));
  EXPECT_FALSE(dbfFormatDate(2000, 13, 1, out));
  for (int32_t y : {1, 1582, 1600, 1900, 1999, 2000, 2024, 9999})
    for (int32_t m : {1, 2, 3, 12})
      for (int32_t d : {1, 28, 29}) {
        int32_t year = 0, month = 0, day = 0;
        dbfJulianToDate(flatJulianDay(y, m, d), &year, &month, &day);
        if (m == 2 && d == 29 && !((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) continue;
        EXPECT_EQ(year * 10000 + month * 100 + day, y * 10000 + m * 100 + d);
      }
}

TEST(DbfFieldTextTest, NumberTextOfADirectFetch) {
  const struct {
    std::string field;
    uint16_t decimals;
    DbfTextResult result;
    std::string text;
  } cases[] = {
      {"   -3.50", 2, dbfTextValue, "-3.50"}, {"42      ", 0, dbfTextValue, "42"},
      {"        ", 0, dbfTextBlank, ""},      {"********", 0, dbfTextBlank, ""},
      {"    3.50", 0, dbfTextBad, ""},        {"   1e5  ", 0, dbfTextBad, ""},
      {std::string("42\0\0\0\0\0\0", 8), 0, dbfTextValue, "42"},
      // More digits before the point than N(8,2) or N(3,0) holds.
      {"123456.5", 2, dbfTextOutOfRange, ""}, {"12345.50", 2, dbfTextValue, "12345.50"},
      {"000012.5", 2, dbfTextValue, "000012.5"}, {"-1234567", 0, dbfTextValue, "-1234567"},
      // Zeros count once a digit that is not 0 came; a sign and blanks
      // inside are the conversion's to judge; asterisks are blank only
      // when nothing else is there.
      {"  100000", 2, dbfTextOutOfRange, ""},   {"-0012345", 0, dbfTextValue, "-0012345"},
      {"  +1 2  ", 0, dbfTextValue, "+1 2"},     {"   *  * ", 0, dbfTextBlank, ""},
      {"**12    ", 0, dbfTextBad, ""},
  };
  for (const auto& c : cases) {
    uint32_t start = 0, length = 0;
    EXPECT_EQ(dbfDirectNumberText(u(c.field), uint32_t(c.field.size()), c.decimals, &start, &length), c.result)
        << c.field;
    ASSERT_LE(start + length, c.field.size()) << c.field;
    EXPECT_EQ(c.field.substr(start, length), c.text) << c.field;
  }
}

}  // namespace
