// The NUMBER, VARNUM and DATE formats: known byte forms, round trips
// through the framework's decimal text, and what is refused.
#include "drivers/oracle/statement/or7_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Decimal text from a plain number text ("-12.5").
std::vector<unsigned char> decimalOf(const std::string& text) {
  // Builds the framework's decimal text, a header with point, digit count and sign flag followed
  // by the significant digits as characters, so the value is 0.digits times ten to the point.
  bool negative = !text.empty() && text[0] == '-';
  std::string digits;
  int point = 0;
  bool seenPoint = false;
  // Leading zeros are skipped, and those after the point each lower point by one: "0.01" gives
  // digits "1" with point -1, while "12.5" gives "125" with point 2.
  for (char c : text.substr(negative ? 1 : 0)) {
    if (c == '.') {
      seenPoint = true;
      continue;
    }
    if (digits.empty() && c == '0') {
      if (seenPoint) --point;
      continue;
    }
    digits += c;
    if (!seenPoint) ++point;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // An all-zero text becomes the single digit 0 with point 1 and no sign, so "-0" and "0.00" build
  // the same value as "0".
  if (digits.empty()) {
    digits = "0";
    point = 1;
    negative = false;
  }
  std::vector<unsigned char> out(baseDecimalHeaderBytes + digits.size());
  BaseDecimalHeader header{int16_t(point), uint16_t(digits.size()), negative ? uint32_t(decimalNegative) : 0u};
  basePutDecimalHeader(out.data(), header);
  std::memcpy(out.data() + baseDecimalHeaderBytes, digits.data(), digits.size());
  return out;
}

// Plain text of decimal text.
std::string textOf(const unsigned char* decimal, uint32_t length) {
  const BaseDecimalHeader header = baseGetDecimalHeader(decimal);
  std::string digits(reinterpret_cast<const char*>(decimal + baseDecimalHeaderBytes), length - baseDecimalHeaderBytes);
  std::string out = (header.flags & decimalNegative) ? "-" : "";
  // Point zero or below: digits "1" with point -1 print as 0.01.
  if (header.point <= 0) return out + "0." + std::string(size_t(-header.point), '0') + digits;
  // Point at or past the last digit pads with zeros: "1" with point 3 prints 100.
  if (size_t(header.point) >= digits.size()) return out + digits + std::string(header.point - digits.size(), '0');
  // Otherwise the point splits the digits: "125" with point 2 prints 12.5.
  return out + digits.substr(0, header.point) + "." + digits.substr(header.point);
}

struct NumberCase {
  const char* text;
  std::vector<unsigned char> bytes;
};

// Byte forms the server writes (exponent byte, base-100 digits).
const NumberCase numberCases[] = {
    {"0", {0x80}},
    {"1", {0xC1, 0x02}},
    {"100", {0xC2, 0x02}},
    {"123", {0xC2, 0x02, 0x18}},
    {"0.01", {0xC0, 0x02}},
    {"12.5", {0xC1, 0x0D, 0x33}},
    {"-1", {0x3E, 0x64, 0x66}},
    {"-123", {0x3D, 0x64, 0x4E, 0x66}},
    {"-0.5", {0x3F, 0x33, 0x66}},
    {"99999", {0xC3, 0x0A, 0x64, 0x64}},
};

// In the table a positive base-100 digit d is stored as d+1 (123 is pairs 1 and 23, bytes 0x02
// 0x18), a negative one as 101-d with 0x66 after the last (-1 is 0x64 0x66), and zero is the
// exponent byte alone; each case must decode to its text and encode back to the same bytes.
TEST(Or7Number, KnownFormsDecodeAndEncode) {
  for (const NumberCase& c : numberCases) {
    SCOPED_TRACE(c.text);
    unsigned char decimal[or7DecimalBytes];
    uint32_t decimalLength = 0;
    ASSERT_TRUE(or7DecodeNumber(c.bytes.data(), uint32_t(c.bytes.size()), decimal, &decimalLength));
    EXPECT_EQ(textOf(decimal, decimalLength), c.text);
    const std::vector<unsigned char> input = decimalOf(c.text);
    unsigned char bytes[or7NumberMaxBytes];
    uint32_t length = 0;
    ASSERT_EQ(or7EncodeNumber(input.data(), uint32_t(input.size()), bytes, &length), or7EncodeOk);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + length), c.bytes);
  }
}

TEST(Or7Number, LongValuesRoundHalfUpAtFortyDigits) {
  const std::string forty = "1234567890123456789012345678901234567890";
  struct Case {
    std::string in;
    std::string out;
  };
  // Twenty base-100 digits hold 40 decimal digits when the point falls
  // between pairs, 39 when an odd count of integer digits puts a zero in
  // front.
  const Case cases[] = {
      {forty, forty},
      {forty.substr(0, 39) + "45", forty.substr(0, 39) + "00"},
      {forty.substr(0, 39) + "51", "123456789012345678901234567890123456790" + std::string("00")},
      {std::string(41, '9'), "1" + std::string(41, '0')},
      {"0." + forty + "99", "0.1234567890123456789012345678901234567891"},
      {"0." + forty + "49", "0." + forty},
  };
  // Worked: 41 nines have an odd integer count, so 39 are kept and the first dropped 9 rounds up,
  // carrying to 1 and 41 zeros; "0." + forty + "99" keeps 40 fraction digits and the dropped 9
  // lifts the last 0 to 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::vector<unsigned char> input = decimalOf(c.in);
    unsigned char bytes[or7NumberMaxBytes];
    uint32_t length = 0;
    ASSERT_EQ(or7EncodeNumber(input.data(), uint32_t(input.size()), bytes, &length), or7EncodeOk);
    // The bound must hold even when a carry adds a digit, as with the 41 nines.
    ASSERT_LE(length, uint32_t(or7NumberMaxBytes));
    unsigned char decimal[or7DecimalBytes];
    uint32_t decimalLength = 0;
    ASSERT_TRUE(or7DecodeNumber(bytes, length, decimal, &decimalLength));
    const std::vector<unsigned char> expected = decimalOf(c.out);
    EXPECT_EQ(textOf(decimal, decimalLength), textOf(expected.data(), uint32_t(expected.size())));
  }
}

// decimalOf turns "1" and 125 zeros into digit 1 with point 126, value 1e125, the largest
// accepted; "0." with 127 zeros and "1" gives point -127, value 1e-128, the smallest. A negative
// value past the upper bound is refused too.
TEST(Or7Number, ExponentsOutsideTheFormatAreRefused) {
  struct Case {
    std::string text;
    Or7EncodeResult result;
  };
  const Case cases[] = {
      {"1" + std::string(125, '0'), or7EncodeOk},           // 1e125
      {"1" + std::string(126, '0'), or7EncodeTooLarge},     // 1e126
      {"-1" + std::string(126, '0'), or7EncodeTooLarge},
      {"0." + std::string(127, '0') + "1", or7EncodeOk},     // 1e-128
      {"0." + std::string(128, '0') + "1", or7EncodeTooSmall},  // 1e-129
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 8));
    const std::vector<unsigned char> input = decimalOf(c.text);
    unsigned char bytes[or7NumberMaxBytes];
    uint32_t length = 0;
    EXPECT_EQ(or7EncodeNumber(input.data(), uint32_t(input.size()), bytes, &length), c.result);
  }
}

TEST(Or7Number, BytesThatAreNoNumberAreRefused) {
  const std::vector<std::vector<unsigned char>> cases = {
      {},                        // empty
      {0x80, 0x01},              // zero with digits
      {0xC1},                    // positive without digits
      {0xC1, 0x00},              // digit byte 0
      {0xC1, 0x66},              // digit byte 102 in a positive number
      {0xFF, 0x65},              // the positive infinity
      {0x00},                    // the negative infinity
      {0x3E, 0x66},              // negative with only its end byte
      {0x7F, 0x2F},              // negative, with the complement of zero's byte as exponent
      {0xC1, 0x01, 0x02},        // a first digit of 0: not normalised
      std::vector<unsigned char>(22, 0xC1),  // too long
  };
  // The empty case passes a size of 0, with a data pointer that may be null, and must still be
  // refused.
  for (const auto& c : cases) {
    unsigned char decimal[or7DecimalBytes];
    uint32_t length = 0;
    EXPECT_FALSE(or7DecodeNumber(c.data(), uint32_t(c.size()), decimal, &length)) << c.size();
  }
}

// A VARNUM is a length byte followed by that many NUMBER bytes: {2, 0xC1, 0x02} yields the two
// bytes of 1, while a length byte that disagrees with the bytes present is refused, whether it
// claims more than follow or the buffer is cut to one byte.
TEST(Or7Varnum, TheLengthByteMustAgree) {
  const unsigned char good[] = {2, 0xC1, 0x02};
  const unsigned char longer[] = {3, 0xC1, 0x02};
  const uint8_t* number = nullptr;
  uint32_t length = 0;
  EXPECT_TRUE(or7SplitVarnum(good, 3, &number, &length));
  EXPECT_EQ(length, 2u);
  EXPECT_FALSE(or7SplitVarnum(longer, 3, &number, &length));
  EXPECT_FALSE(or7SplitVarnum(good, 1, &number, &length));
  std::vector<unsigned char> tooLong(23, 0xC1);
  tooLong[0] = 22;
  // Here the length byte agrees, 22 bytes following it, yet the split is refused, so an agreeing
  // length is still bounded.
  EXPECT_FALSE(or7SplitVarnum(tooLong.data(), 23, &number, &length));
}

// Bytes are century+100, year-in-century+100, month, day, then hour, minute and second each plus
// one: 1995-06-01 12:30:00 is 119 195 6 1 13 31 1, and year 1 is 100 101. The fraction is not
// stored and comes back as 0.
TEST(Or7Date, FieldsBothWays) {
  struct Case {
    SQL_TIMESTAMP_STRUCT stamp;
    std::vector<unsigned char> bytes;
  };
  const Case cases[] = {
      {{1995, 6, 1, 12, 30, 0, 0}, {119, 195, 6, 1, 13, 31, 1}},
      {{2000, 1, 1, 0, 0, 0, 0}, {120, 100, 1, 1, 1, 1, 1}},
      {{1, 12, 31, 23, 59, 59, 0}, {100, 101, 12, 31, 24, 60, 60}},
      {{9999, 2, 28, 8, 5, 9, 0}, {199, 199, 2, 28, 9, 6, 10}},
  };
  for (const Case& c : cases) {
    uint8_t bytes[or7DateBytes];
    ASSERT_TRUE(or7EncodeDate(c.stamp, bytes));
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 7), c.bytes);
    SQL_TIMESTAMP_STRUCT back;
    ASSERT_TRUE(or7DecodeDate(c.bytes.data(), &back));
    EXPECT_EQ(back.year, c.stamp.year);
    EXPECT_EQ(back.month, c.stamp.month);
    EXPECT_EQ(back.day, c.stamp.day);
    EXPECT_EQ(back.hour, c.stamp.hour);
    EXPECT_EQ(back.minute, c.stamp.minute);
    EXPECT_EQ(back.second, c.stamp.second);
    EXPECT_EQ(back.fraction, 0u);
  }
}

TEST(Or7Date, OutOfRangeFieldsAreRefused) {
  // Each row breaks one field: month 13 or 0, day 0, hour byte 25, minute byte 61, second byte 0,
  // century byte 99 (below century 0), and 100 100 (year 0).
  const std::vector<std::vector<unsigned char>> bytes = {
      {119, 195, 13, 1, 1, 1, 1}, {119, 195, 0, 1, 1, 1, 1}, {119, 195, 6, 0, 1, 1, 1}, {119, 195, 6, 1, 25, 1, 1},
      {119, 195, 6, 1, 1, 61, 1}, {119, 195, 6, 1, 1, 1, 0}, {99, 195, 6, 1, 1, 1, 1},  {100, 100, 6, 1, 1, 1, 1},
  };
  for (const auto& b : bytes) {
    SQL_TIMESTAMP_STRUCT out;
    EXPECT_FALSE(or7DecodeDate(b.data(), &out));
  }
  // Encoding refuses year 0 and 10000, month 13 and hour 24, the same bounds from the other side.
  const SQL_TIMESTAMP_STRUCT stamps[] = {{0, 1, 1, 0, 0, 0, 0}, {10000, 1, 1, 0, 0, 0, 0}, {2000, 13, 1, 0, 0, 0, 0},
                                         {2000, 1, 1, 24, 0, 0, 0}};
  for (const auto& s : stamps) {
    uint8_t out[or7DateBytes];
    EXPECT_FALSE(or7EncodeDate(s, out)) << s.year;
  }
}

}  // namespace
