// The client's value forms the Informix driver converts: DECIMAL to and
// from the framework's decimal text, the DATETIME span of a qualifier and
// the completion of a DATETIME's text to a full timestamp.
#include "drivers/informix/statement/inf_values.h"

#include "base/convert/base_date.h"
#include "base/convert/base_internal_type.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// "digits@point" and "-" in front for a negative value.
std::string textOf(const unsigned char* decimal, uint32_t length) {
  // The sign comes from the header flags, the digits are the bytes after the header, and point is
  // the header's point. Together they form the "digits@point" form compared below.
  const BaseDecimalHeader header = baseGetDecimalHeader(decimal);
  return std::string(header.flags & decimalNegative ? "-" : "") +
         std::string(reinterpret_cast<const char*>(decimal + baseDecimalHeaderBytes), length - baseDecimalHeaderBytes) +
         "@" + std::to_string(header.point);
}

// Fields not set here are zeroed; each element of digits is one base-100 digit, as the cases below
// show.
InfDecimal decimalOf(int16_t exponent, int16_t sign, std::initializer_list<uint8_t> digits) {
  InfDecimal value;
  std::memset(&value, 0, sizeof(value));
  value.exponent = exponent;
  value.sign = sign;
  value.digitCount = int16_t(digits.size());
  int i = 0;
  for (uint8_t d : digits) value.digits[i++] = d;
  return value;
}

TEST(InfValuesTest, ClientDecimalsBecomeDecimalTextAndBack) {
  struct Case {
    InfDecimal value;
    const char* text;
  };
  // The exponent counts base-100 digits before the point, and sign 0 means negative. So {12,34,56}
  // with exponent 2 is 12|34.56, giving text "123456" with four digits before the point. For
  // {1,20} with exponent -1, the value is 0.00 01 20; leading and trailing zeros are dropped,
  // leaving "12@-3". Zero has no digits and comes out as "0@1".
  const Case cases[] = {
      {decimalOf(2, 1, {12, 34, 56}), "123456@4"},        // 1234.56
      {decimalOf(1, 0, {8}), "-8@1"},                      // -8
      {decimalOf(0, 1, {5}), "5@-1"},                      // 0.05
      {decimalOf(-1, 1, {1, 20}), "12@-3"},                // 0.00012
      {decimalOf(0, 1, {}), "0@1"},                        // zero
      {decimalOf(3, 1, {1, 0, 0}), "1@5"},                 // 10000
      {decimalOf(16, 1, {99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99}),
       "99999999999999999999999999999999@32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned char text[infDecimalTextBytes];
    uint32_t length = 0;
    // Each value goes to text, back to a client decimal, and to text again; both texts must match,
    // so the conversion is lossless both ways.
    ASSERT_TRUE(infDecimalToInternal(c.value, text, &length));
    EXPECT_EQ(textOf(text, length), c.text);
    InfDecimal back;
    ASSERT_TRUE(infDecimalFromInternal(text, length, &back));
    unsigned char again[infDecimalTextBytes];
    uint32_t againLength = 0;
    ASSERT_TRUE(infDecimalToInternal(back, again, &againLength));
    EXPECT_EQ(textOf(again, againLength), c.text);
  }
}

TEST(InfValuesTest, MalformedOrOversizedDecimalsAreRefused) {
  // A digit of 100 is not base-100, sign 7 is neither sign, and a digit count of 17 is invalid
  // where 16 base-100 digits fit.
  InfDecimal bad = decimalOf(1, 1, {100});
  unsigned char text[infDecimalTextBytes];
  uint32_t length = 0;
  EXPECT_FALSE(infDecimalToInternal(bad, text, &length));
  bad = decimalOf(1, 7, {1});
  EXPECT_FALSE(infDecimalToInternal(bad, text, &length));
  bad = decimalOf(1, 1, {1});
  bad.digitCount = 17;
  EXPECT_FALSE(infDecimalIsValid(bad));
  // An exponent the client never writes would not even fit the decimal
  // text's point.
  EXPECT_FALSE(infDecimalToInternal(decimalOf(20000, 1, {1}), text, &length));
  // Exponent 64 is refused while -64 is accepted; sign -1 is refused.
  EXPECT_FALSE(infDecimalToInternal(decimalOf(64, 1, {1}), text, &length));
  EXPECT_TRUE(infDecimalToInternal(decimalOf(-64, 1, {1}), text, &length));
  EXPECT_FALSE(infDecimalToInternal(decimalOf(1, -1, {1}), text, &length));  // NULL has no value
  struct Case {
    const char* digits;
    int16_t point;
    bool fits;
  };
  // Going back, at most 32 decimal digits fit, and the point must give a base-100 exponent within
  // the range these cases bound.
  const Case cases[] = {
      {"123456789012345678901234567890123", 33, false},  // 33 digits
      {"12345678901234567890123456789012", 32, true},
      {"1", 126, true},    // 10^125: 0.1 times 100^63
      {"1", 127, false},   // 10^126: would need 100^64
      {"1", -129, true},   // 0.01 times 100^-64
      {"1", -131, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.digits) + "@" + std::to_string(c.point));
    // The header is written into the first 8 bytes, and the digit characters follow it.
    unsigned char in[8 + 64];
    BaseDecimalHeader header{c.point, uint16_t(std::strlen(c.digits)), 0};
    basePutDecimalHeader(in, header);
    std::memcpy(in + 8, c.digits, header.digitCount);
    InfDecimal out;
    EXPECT_EQ(infDecimalFromInternal(in, 8 + header.digitCount, &out), c.fits);
  }
  // A non-digit character is refused, and so is a length of 9 that is one short of the header's
  // two digits.
  unsigned char notDigits[10];
  BaseDecimalHeader header{1, 2, 0};
  basePutDecimalHeader(notDigits, header);
  std::memcpy(notDigits + 8, "1x", 2);
  InfDecimal out;
  EXPECT_FALSE(infDecimalFromInternal(notDigits, 10, &out));
  EXPECT_FALSE(infDecimalFromInternal(notDigits, 9, &out));
}

TEST(InfValuesTest, DateZeroIsTheLastDayOf1899) {
  // A client DATE counts days after infDateOffset, the Julian day of 1899-12-31, so 1995-07-04 is
  // day 34883.
  EXPECT_EQ(BaseDateToJulian(1899, 12, 31), infDateOffset);
  EXPECT_EQ(BaseDateToJulian(1995, 7, 4) - infDateOffset, 34883);
}

TEST(InfValuesTest, DatetimesAreCompletedToAFullTimestamp) {
  struct Case {
    int16_t qualifier;
    const char* text;
    const char* completed;  // null: refused
  };
  // Fields before the qualifier's first field are taken from 1111-11-11 11:11:11, while fields
  // after its last field are zero. So hour-to-second "10:11:12" becomes "1111-11-11
  // 10:11:12.00000", and the three fraction digits "345" are padded to five. Text with a missing
  // field, a non-digit, a first field after the last, or a qualifier not made by infQualifier is
  // refused.
  const Case cases[] = {
      {infQualifier(6, infFieldHour, infFieldSecond), "10:11:12", "1111-11-11 10:11:12.00000"},
      {infQualifier(19, infFieldYear, infFieldFraction5), "1995-07-04 10:11:12.12345", "1995-07-04 10:11:12.12345"},
      {infQualifier(8, infFieldYear, infFieldDay), "1995-07-04", "1995-07-04 00:00:00.00000"},
      // A month or day after the last field is the first one, so that the
      // date exists.
      {infQualifier(6, infFieldYear, infFieldMonth), "1995-07", "1995-07-01 00:00:00.00000"},
      {infQualifier(4, infFieldYear, infFieldYear), "1995", "1995-01-01 00:00:00.00000"},
      {infQualifier(5, infFieldSecond, infFieldFraction1 + 2), "12.345", "1111-11-11 11:11:12.34500"},
      {infQualifier(6, infFieldHour, infFieldSecond), "10:11", nullptr},
      {infQualifier(6, infFieldHour, infFieldSecond), "1x:11:12", nullptr},
      {infQualifier(6, infFieldSecond, infFieldHour), "10:11:12", nullptr},
      {int16_t(0x0F1F), "10:11:12", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string completed;
    // Success must match whether a completed text is expected; on success, the completed text is
    // compared too.
    EXPECT_EQ(infCompleteDatetime(c.text, c.qualifier, &completed), c.completed != nullptr);
    if (c.completed) {
      EXPECT_EQ(completed, c.completed);
    }
  }
}

}  // namespace
