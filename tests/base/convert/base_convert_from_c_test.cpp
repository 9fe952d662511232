// C types to internal forms (input parameters): the pivot of each SQL type,
// wide text narrowed to ANSI, 64-bit integers, SQL_C_BINARY images with
// their byte counts, checked dates, quoted date literals, hexadecimal text,
// and the target buffer's size honoured.
#include "base/convert/base_convert.h"
#include "base/convert/base_internal_type.h"
#include "tests/base/convert_test_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Raw byte images: values going in and target buffers coming out.
typedef std::vector<unsigned char> Bytes;

// The text without its terminating zero.
Bytes text(const char* value) { return Bytes(value, value + std::strlen(value)); }
template <class T>
Bytes raw(T value) {
  Bytes bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}
// UTF-16LE, low byte first for each code unit. A character beyond U+FFFF arrives as the two
// surrogate units that u16string already holds.
Bytes utf16(const std::u16string& value) {
  Bytes bytes;
  for (char16_t unit : value) {
    bytes.push_back(uint8_t(unit & 0xFF));
    bytes.push_back(uint8_t(unit >> 8));
  }
  return bytes;
}

BaseValueDesc param(int16_t sqlType, uint32_t precision = 0, int16_t scale = 0) {
  BaseValueDesc desc;
  desc.sqlType = sqlType;
  desc.precision = precision;
  desc.scale = scale;
  return desc;
}

// Fill byte for the target buffer, so that any byte still equal to it was not written.
const unsigned char untouched = 0xEE;

// status and length are what BaseConvertFromC returned; length starts at -99. pastSize is true
// when the byte just past outSize changed, which means the conversion wrote beyond the size it was
// given.
struct Sent {
  KvStatus status;
  Bytes out;  // the target buffer, outSize bytes
  int32_t length;
  bool pastSize;

  // Takes length bytes of out, but never more than the outSize bytes kept.
  std::string text() const { return std::string(out.begin(), out.begin() + std::min<size_t>(length, out.size())); }
  template <class T>
  T as() const {
    T value;
    std::memcpy(&value, out.data(), sizeof(T));
    return value;
  }
};

class FromCTest : public ConvertTest {
 protected:
  // Fills a 256-byte buffer with untouched and converts as parameter 5, which is why the messages
  // name parameter 5. The default length of -1000 means value.size(). withLength false passes a
  // null length pointer. A decimal target first gets a zeroed header. Only outSize bytes are kept,
  // and the byte at outSize is read, so outSize must stay below 256.
  Sent send(const BaseValueDesc& desc, int16_t cType, const Bytes& value, InternalType target, uint32_t outSize,
            SQLLEN length = -1000, bool withLength = true) {
    unsigned char out[256];
    std::memset(out, untouched, sizeof(out));
    if (target == itDecimal) basePutDecimalHeader(out, BaseDecimalHeader{0, 0, 0});
    Sent s;
    s.length = -99;
    s.status = BaseConvertFromC(5, desc, cType, value.data(), length == -1000 ? SQLLEN(value.size()) : length, target,
                                out, withLength ? &s.length : nullptr, outSize, nullptr);
    s.out.assign(out, out + outSize);
    s.pastSize = out[outSize] != untouched;
    return s;
  }
};

// Text through the pivot its SQL type calls for: numbers are checked and
// cut to the parameter's scale, whatever the target.
TEST_F(FromCTest, TextThroughThePivot) {
  // NUMERIC(5,2) cuts 123.456 to two decimals whatever the target: as text with a 01004 warning,
  // and as the double 123.45. The value 7 is padded to 7.00.
  Sent s = send(param(SQL_NUMERIC, 5, 2), SQL_C_CHAR, text("123.456"), itChar, 32);
  ASSERT_EQ(s.status, kvSuccess);
  EXPECT_EQ(s.text(), "123.45");
  EXPECT_EQ(takeDiagnostics(), diag("w01004"));
  s = send(param(SQL_NUMERIC, 5, 2), SQL_C_CHAR, text("7"), itChar, 32);
  EXPECT_EQ(s.text(), "7.00");
  s = send(param(SQL_NUMERIC, 5, 2), SQL_C_CHAR, text("123.456"), itDouble, 8);
  EXPECT_EQ(s.as<double>(), 123.45);
  takeDiagnostics();
  // A decimal target counts its 8 header bytes in the length: 12 is 8 plus the four digits 1234,
  // stored from offset 8. Point 3 marks three digits before the point. The digits are not padded
  // to the scale.
  s = send(param(SQL_NUMERIC, 5, 2), SQL_C_CHAR, text("123.4"), itDecimal, 16);
  ASSERT_EQ(s.status, kvSuccess);
  EXPECT_EQ(s.length, 12);
  EXPECT_EQ(std::string(s.out.begin() + 8, s.out.begin() + 12), "1234");
  EXPECT_EQ(baseGetDecimalHeader(s.out.data()).point, 3);

  // 1234.5 needs four digits before the point, more than NUMERIC(5,2) allows, so 22003. abc is not
  // a number, so 22005. 40000 is beyond SMALLINT even though the itSLong target could hold it: the
  // range comes from the SQL type, not the target.
  EXPECT_NE(send(param(SQL_NUMERIC, 5, 2), SQL_C_CHAR, text("1234.5"), itChar, 32).status, kvSuccess);
  EXPECT_NE(send(param(SQL_INTEGER), SQL_C_CHAR, text("abc"), itSLong, 4).status, kvSuccess);
  EXPECT_NE(send(param(SQL_SMALLINT), SQL_C_CHAR, text("40000"), itSLong, 4).status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"22003", "22005", "22003"}));

  s = send(param(SQL_INTEGER), SQL_C_DEFAULT, raw(int32_t(-7)), itSLong, 4);
  EXPECT_EQ(s.as<int32_t>(), -7) << "SQL_C_DEFAULT of INTEGER is SQL_C_LONG";
  s = send(param(SQL_DOUBLE), SQL_C_DOUBLE, raw(1234567890.5), itChar, 64);
  EXPECT_EQ(s.text(), "1234567890.5");
  // With SQL_NTS the length ends at the zero byte, so only ab is taken.
  s = send(param(SQL_VARCHAR, 20), SQL_C_CHAR, Bytes{'a', 'b', 0}, itChar, 32, SQL_NTS);
  EXPECT_EQ(s.text(), "ab");
  EXPECT_TRUE(takeDiagnostics().empty());
}

// SQL_C_WCHAR is UTF-16LE, narrowed to ANSI; a character ANSI lacks, or
// half a character, is an error, never a "?".
TEST_F(FromCTest, WideText) {
  // Seven UTF-16 code units. Narrowed, each becomes one ANSI byte, so the length is 7.
  const Bytes gruesse = utf16(u"Gr\u00FC\u00DFe \u20AC");
  Sent s = send(param(SQL_WVARCHAR, 20), SQL_C_WCHAR, gruesse, itChar, 32);
  ASSERT_EQ(s.status, kvSuccess);
  // Guards the comparison in case out were shorter than seven bytes.
  EXPECT_EQ(s.out.size() >= 7 ? Bytes(s.out.begin(), s.out.begin() + 7) : Bytes(),
            (Bytes{'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80}));
  EXPECT_EQ(s.length, 7);

  // Two zero bytes make the UTF-16 terminator that SQL_NTS looks for. The terminator is not
  // counted, so the length is still 7.
  Bytes terminated = gruesse;
  terminated.push_back(0);
  terminated.push_back(0);
  s = send(param(SQL_VARCHAR, 20), SQL_C_WCHAR, terminated, itChar, 32, SQL_NTS);
  EXPECT_EQ(s.length, 7);
  s = send(param(SQL_INTEGER), SQL_C_WCHAR, utf16(u"42"), itSLong, 4);
  EXPECT_EQ(s.as<int32_t>(), 42);
  EXPECT_TRUE(takeDiagnostics().empty());

  // U+03A9 has no ANSI byte, so the whole value fails and no byte of the target is written, the
  // leading a included.
  s = send(param(SQL_VARCHAR, 20), SQL_C_WCHAR, utf16(u"a\u03A9b"), itChar, 32);
  EXPECT_NE(s.status, kvSuccess);
  EXPECT_EQ(lastText(), "The character U+03A9 has no equivalent in the data source's character set.");
  EXPECT_EQ(s.out, Bytes(32, untouched)) << "nothing written";
  // This character is a surrogate pair and also fails with 22005.
  s = send(param(SQL_VARCHAR, 20), SQL_C_WCHAR, utf16(u"\U0001F600"), itChar, 32);
  EXPECT_NE(s.status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"22005", "22005"}));

  // Three bytes is not a whole number of 2-byte units, so S1090.
  s = send(param(SQL_VARCHAR, 20), SQL_C_WCHAR, Bytes{'a', 0, 'b'}, itChar, 32);
  EXPECT_NE(s.status, kvSuccess);
  EXPECT_EQ(lastText(), "A SQL_C_WCHAR value must be whole 2-byte characters; 3 bytes were given.");
  EXPECT_EQ(takeDiagnostics(), diag("S1090"));
}

// SQL_C_CHAR is in the application's code set: under a UTF-8 locale it
// comes in as UTF-8, and what ANSI lacks, or bytes that are not UTF-8, are
// refused; under the C locale the bytes are ANSI as they stand.
TEST_F(FromCTest, NarrowTextInTheLocalesCodeSet) {
  // Copied into a string before the locale is changed, because the pointer setlocale returns may
  // be overwritten by later setlocale calls.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  // Eight UTF-8 bytes making five characters.
  const Bytes eve{0xC3, 0x89, 'v', 'e', ' ', 0xE2, 0x82, 0xAC};  // "Ève €"
  Sent s = send(param(SQL_VARCHAR, 20), SQL_C_CHAR, eve, itChar, 32);
  EXPECT_EQ(s.status, kvSuccess);
  EXPECT_EQ(s.text(), "\xC9ve \x80");
  // The cut to VARCHAR(3) counts characters: the three bytes kept are the ANSI forms of Ève's
  // first three characters. Cutting three UTF-8 bytes instead would have kept É and v only.
  s = send(param(SQL_VARCHAR, 3), SQL_C_CHAR, eve, itChar, 3);
  EXPECT_EQ(s.text(), "\xC9ve") << "cut in characters of the parameter";
  takeDiagnostics();
  s = send(param(SQL_VARCHAR, 20), SQL_C_CHAR, Bytes{'x', 0xE2, 0x82, 0xBD}, itChar, 32);
  EXPECT_NE(s.status, kvSuccess);
  EXPECT_EQ(lastText(), "The character U+20BD has no equivalent in the data source's character set.");
  EXPECT_EQ(s.out, Bytes(32, untouched)) << "nothing written";
  // Counting from 0, byte 2 is 0xC9. The v after it cannot continue a UTF-8 character, so no
  // character begins there.
  s = send(param(SQL_VARCHAR, 20), SQL_C_CHAR, Bytes{'a', 'b', 0xC9, 'v'}, itChar, 32);
  EXPECT_NE(s.status, kvSuccess);
  EXPECT_EQ(lastText(),
            "Byte 2 of the text begins no character of the application's character set UTF-8 that the data "
            "source's character set can hold.");
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"22005", "22005"}));

  // Under the C locale the bytes pass through unchanged, 0xC9 included.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  s = send(param(SQL_VARCHAR, 20), SQL_C_CHAR, Bytes{0xC9, 'v', 'e'}, itChar, 32);
  EXPECT_EQ(s.status, kvSuccess);
  EXPECT_EQ(s.text(), "\xC9ve");
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST_F(FromCTest, SixtyFourBitIntegers) {
  // baseGet64 reads back the eight bytes written for the BIGINT target.
  Sent s = send(param(SQL_BIGINT, 19), SQL_C_SBIGINT, raw(int64_t(-5)), itSBigInt, 8);
  ASSERT_EQ(s.status, kvSuccess);
  EXPECT_EQ(baseGet64(s.out.data()), uint64_t(-5));
  s = send(param(SQL_INTEGER), SQL_C_SBIGINT, raw(int64_t(-5)), itSLong, 4);
  EXPECT_EQ(s.as<int32_t>(), -5);
  // INT64_MIN as text needs 20 characters, which fits in the 32-byte target.
  s = send(param(SQL_VARCHAR, 30), SQL_C_SBIGINT, raw(int64_t(INT64_MIN)), itChar, 32);
  EXPECT_EQ(s.text(), "-9223372036854775808");
  // 2 to the 50th is exact in a double, so the comparison can be exact.
  s = send(param(SQL_DOUBLE), SQL_C_UBIGINT, raw(uint64_t(1) << 50), itDouble, 8);
  EXPECT_EQ(s.as<double>(), 1125899906842624.0);
  EXPECT_TRUE(takeDiagnostics().empty());
  // 2 to the 40th does not fit INTEGER, and the largest unsigned 64-bit value does not fit a
  // signed BIGINT. Both give 22003.
  EXPECT_NE(send(param(SQL_INTEGER), SQL_C_SBIGINT, raw(int64_t(1) << 40), itSLong, 4).status, kvSuccess);
  EXPECT_NE(send(param(SQL_BIGINT, 19), SQL_C_UBIGINT, raw(~uint64_t(0)), itSBigInt, 8).status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"22003", "22003"}));
}

// The ODBC 3 numeric structure: precision, scale and sign bytes, then the
// magnitude in 16 bytes, least significant first.
Bytes numericStruct(unsigned __int128 magnitude, bool negative, uint8_t precision = 0, int8_t scale = 0) {
  // By the ODBC convention, a sign byte of 1 is positive and 0 is negative.
  Bytes bytes{precision, uint8_t(scale), uint8_t(negative ? 0 : 1)};
  // Sixteen bytes of magnitude, least significant first.
  for (int i = 0; i < 16; ++i, magnitude >>= 8) bytes.push_back(uint8_t(magnitude & 0xFF));
  return bytes;
}

// numericPrecision and numericScale are the binding's, used to read the structure. precision and
// scale are the SQL type's.
BaseValueDesc numericParam(int16_t sqlType, uint32_t precision, int16_t scale, uint32_t numericPrecision,
                           int16_t numericScale) {
  BaseValueDesc desc = param(sqlType, precision, scale);
  desc.numericPrecision = numericPrecision;
  desc.numericScale = numericScale;
  return desc;
}

// SQL_C_NUMERIC: the magnitude read at the binding's scale (the structure's
// own precision and scale bytes are the driver's to fill, not read), checked
// against the binding's precision, then through the SQL type's pivot.
TEST_F(FromCTest, NumericStructures) {
  // 10 to the 38th minus 1: 38 nines, which fits in 128 bits.
  unsigned __int128 largest = 1;
  for (int i = 0; i < 38; ++i) largest *= 10;
  largest -= 1;
  // Traced cases: 1250 at scale 2 is 12.50; negative 5 is -.05, with no leading zero; scale -1
  // makes 125 into 1250; 123456 at scale 4 is 12.3456, cut to 12.34 with a warning; negative zero
  // prints unsigned as 0.000; 4250 at scale 2 is 42.50, which INTEGER takes as 42 with a warning.
  // 1234567 has seven digits, more than a binding precision of 5. At binding scale 2 the same
  // magnitude is 12345.67, beyond NUMERIC(5,2).
  struct Case {
    BaseValueDesc desc;
    Bytes value;
    InternalType target;
    const char* text;  // the value as text, or the integer's digits
    const char* diagnostic;
  } cases[] = {
      {numericParam(SQL_NUMERIC, 10, 2, 10, 2), numericStruct(1250, false), itChar, "12.50", nullptr},
      {numericParam(SQL_DECIMAL, 10, 2, 10, 2), numericStruct(5, true, 10, 2), itChar, "-.05", nullptr},
      {numericParam(SQL_NUMERIC, 10, 0, 10, -1), numericStruct(125, false), itChar, "1250", nullptr},
      {numericParam(SQL_NUMERIC, 10, 2, 10, 4), numericStruct(123456, false), itChar, "12.34", "w01004"},
      {numericParam(SQL_VARCHAR, 50, 0, 38, 0), numericStruct(largest, false), itChar,
       "99999999999999999999999999999999999999", nullptr},
      {numericParam(SQL_VARCHAR, 50, 3, 0, 3), numericStruct(0, true), itChar, "0.000", nullptr},
      {numericParam(SQL_INTEGER, 10, 0, 0, 0), numericStruct(42, true), itSLong, "-42", nullptr},
      {numericParam(SQL_INTEGER, 10, 0, 6, 2), numericStruct(4250, false), itSLong, "42", "w01004"},
      {numericParam(SQL_DOUBLE, 15, 0, 10, 2), numericStruct(1250, false), itDouble, "12.5", nullptr},
      // More digits than the binding's precision, a value beyond its SQL type.
      {numericParam(SQL_NUMERIC, 10, 2, 5, 0), numericStruct(1234567, false), itChar, nullptr, "22003"},
      {numericParam(SQL_NUMERIC, 5, 2, 10, 2), numericStruct(1234567, false), itChar, nullptr, "22003"},
  };
  for (const Case& c : cases) {
    // Text targets get 64 bytes; the integer and double targets get 8.
    const Sent s = send(c.desc, SQL_C_NUMERIC, c.value, c.target, c.target == itChar ? 64 : 8);
    EXPECT_EQ(s.status == kvSuccess, c.text != nullptr) << c.desc.sqlType << " " << (c.text ? c.text : "");
    EXPECT_EQ(takeDiagnostics(), c.diagnostic ? diag(c.diagnostic) : diag()) << (c.text ? c.text : "");
    if (!c.text) continue;
    if (c.target == itChar) {
      EXPECT_EQ(s.text(), c.text);
    } else if (c.target == itSLong) {
      EXPECT_EQ(std::to_string(s.as<int32_t>()), c.text);
    } else {
      EXPECT_EQ(s.as<double>(), std::stod(c.text));
    }
  }
}

// SQL_C_BINARY is the fixed image of the SQL type: exactly its bytes, or,
// for text and binary types, at most the precision (cut with a warning).
TEST_F(FromCTest, BinaryImages) {
  // INTEGER takes exactly 4 bytes, so 3 and 5 bytes both fail. NUMERIC(5,2) takes a 3-byte packed
  // image, read as 123.45, and 2 bytes fail. CHAR(3) keeps abc of abcde with a warning. VARBINARY
  // bytes become hexadecimal digits for a text target and stay as they are for a binary one.
  struct Case {
    BaseValueDesc desc;
    Bytes value;
    InternalType target;
    uint32_t outSize;
    Bytes expected;  // empty: 22003 with 6050 naming expected and given bytes
    const char* message;
    bool warned;
  } cases[] = {
      {param(SQL_INTEGER), Bytes{1, 2, 3}, itSLong, 4, {},
       "A SQL_C_BINARY parameter was passed an incorrect number of bytes.  Expecting 4 bytes, application "
       "passed 3 bytes.",
       false},
      {param(SQL_INTEGER), Bytes{1, 2, 3, 4, 5}, itSLong, 4, {},
       "A SQL_C_BINARY parameter was passed an incorrect number of bytes.  Expecting 4 bytes, application "
       "passed 5 bytes.",
       false},
      {param(SQL_INTEGER), raw(int32_t(258)), itSLong, 4, raw(int32_t(258)), nullptr, false},
      {param(SQL_SMALLINT), raw(int16_t(-2)), itDouble, 8, raw(-2.0), nullptr, false},
      {param(SQL_DATE), raw(DATE_STRUCT{1995, 7, 4}), itDate, 6, raw(DATE_STRUCT{1995, 7, 4}), nullptr, false},
      {param(SQL_NUMERIC, 5, 2), Bytes{0x12, 0x34, 0x5C}, itDouble, 8, raw(123.45), nullptr, false},
      {param(SQL_NUMERIC, 5, 2), Bytes{0x12, 0x3C}, itChar, 8, {},
       "A SQL_C_BINARY parameter was passed an incorrect number of bytes.  Expecting 3 bytes, application "
       "passed 2 bytes.",
       false},
      {param(SQL_CHAR, 3), text("abcde"), itChar, 8, text("abc"), nullptr, true},
      {param(SQL_VARBINARY, 4), Bytes{0x01, 0xAB}, itChar, 8, text("01AB"), nullptr, false},
      {param(SQL_VARBINARY, 4), Bytes{0x01, 0xAB}, itBinary, 8, Bytes{0x01, 0xAB}, nullptr, false},
  };
  for (const Case& c : cases) {
    const Sent s = send(c.desc, SQL_C_BINARY, c.value, c.target, c.outSize);
    const std::vector<std::string> got = takeDiagnostics();
    // No case may write past the target size it was given, not even a failing one.
    EXPECT_FALSE(s.pastSize);
    if (c.expected.empty()) {
      EXPECT_NE(s.status, kvSuccess) << c.desc.sqlType << " " << c.value.size();
      EXPECT_EQ(got, diag("22003"));
      continue;
    }
    ASSERT_EQ(s.status, kvSuccess) << c.desc.sqlType;
    EXPECT_EQ(Bytes(s.out.begin(), s.out.begin() + c.expected.size()), c.expected) << c.desc.sqlType;
    EXPECT_EQ(got, c.warned ? diag("w01004") : diag()) << c.desc.sqlType;
  }
  // The first case is sent again because the loop already took its diagnostics. lastText then
  // reads the message it adds.
  send(param(SQL_INTEGER), SQL_C_BINARY, Bytes{1, 2, 3}, itSLong, 4);
  EXPECT_EQ(lastText(), cases[0].message);
  // A shorter packed decimal is taken as it is for a decimal-text target.
  const Sent s = send(param(SQL_NUMERIC, 5, 2), SQL_C_BINARY, Bytes{0x12, 0x3C}, itDecimal, 32);
  EXPECT_EQ(s.status, kvSuccess);
}

// Dates, times and timestamps are checked; quoted literals read from
// between their quotes.
TEST_F(FromCTest, DatesAndTimes) {
  // Each of the four is out of range and fails with 22008: a fraction of 1000000000, February 30,
  // hour 24, and month 13 given as text.
  EXPECT_NE(send(param(SQL_TIMESTAMP), SQL_C_TIMESTAMP, raw(TIMESTAMP_STRUCT{2000, 1, 1, 0, 0, 0, 1000000000}),
                 itTimestamp, 16)
                .status,
            kvSuccess);
  EXPECT_NE(send(param(SQL_DATE), SQL_C_DATE, raw(DATE_STRUCT{2000, 2, 30}), itDate, 6).status, kvSuccess);
  EXPECT_NE(send(param(SQL_TIME), SQL_C_TIME, raw(TIME_STRUCT{24, 0, 0}), itTime, 6).status, kvSuccess);
  EXPECT_NE(send(param(SQL_DATE), SQL_C_CHAR, text("1995-13-01"), itDate, 6).status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"22008", "22008", "22008", "22008"}));

  // Only the date between the quotes is read, from both the ODBC escape and the plain quoted form.
  // A date target takes the date of a quoted timestamp, and a time target takes its time.
  Sent s = send(param(SQL_DATE), SQL_C_CHAR, text("{d '1995-07-04'}"), itDate, 6);
  ASSERT_EQ(s.status, kvSuccess);
  EXPECT_EQ(s.as<DATE_STRUCT>().day, 4);
  s = send(param(SQL_DATE), SQL_C_CHAR, text("'1995-07-04 10:30:00'"), itDate, 6);
  EXPECT_EQ(s.as<DATE_STRUCT>().month, 7);
  s = send(param(SQL_TIME), SQL_C_CHAR, text("'1995-07-04 10:30:15'"), itTime, 6);
  EXPECT_EQ(s.as<TIME_STRUCT>().second, 15);
  EXPECT_TRUE(takeDiagnostics().empty());
  s = send(param(SQL_DATE), SQL_C_CHAR, text("1995-07-04"), itDouble, 8);
  EXPECT_EQ(s.as<double>(), 2449903.0) << "the engine's day number";
  // A date sent to a TIMESTAMP of precision 19 becomes midnight, and the text fills all 19
  // characters.
  s = send(param(SQL_TIMESTAMP, 19), SQL_C_DATE, raw(DATE_STRUCT{1995, 7, 4}), itChar, 32);
  EXPECT_EQ(s.text(), "1995-07-04 00:00:00");
  // The time of day is dropped for a DATE parameter, hence the single 01004 warning.
  s = send(param(SQL_DATE), SQL_C_TIMESTAMP, raw(TIMESTAMP_STRUCT{1995, 7, 4, 10, 30, 0, 0}), itDate, 6);
  EXPECT_EQ(s.as<DATE_STRUCT>().year, 1995);
  EXPECT_EQ(takeDiagnostics(), diag("w01004")) << "the time of day was dropped";
}

// Hexadecimal text into binary: two digits a byte, either case; a bad digit
// is an error in assignment.
TEST_F(FromCTest, HexadecimalText) {
  // Four digits make two bytes, so the length is 2.
  Sent s = send(param(SQL_VARBINARY, 10), SQL_C_CHAR, text("0aFF"), itBinary, 8);
  ASSERT_EQ(s.status, kvSuccess);
  EXPECT_EQ(Bytes(s.out.begin(), s.out.begin() + 2), (Bytes{0x0A, 0xFF}));
  EXPECT_EQ(s.length, 2);
  // A one-byte target keeps only the first byte, with a 01004 warning.
  s = send(param(SQL_VARBINARY, 10), SQL_C_CHAR, text("0aFF"), itBinary, 1);
  EXPECT_EQ(s.out, Bytes{0x0A});
  EXPECT_EQ(takeDiagnostics(), diag("w01004"));
  // G is not a hexadecimal digit, so 22005.
  s = send(param(SQL_VARBINARY, 10), SQL_C_CHAR, text("0G"), itBinary, 8);
  EXPECT_NE(s.status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), diag("22005"));
}

// The target's size is honoured: text is cut (terminated when no length
// is asked for), fixed forms that do not fit fail.
TEST_F(FromCTest, TargetSizeIsHonoured) {
  // Without a length pointer, the 4-byte target holds three characters and a terminating zero.
  // With one, it holds four characters, no terminator, and a length of 4. Both cuts warn.
  Sent s = send(param(SQL_VARCHAR, 10), SQL_C_CHAR, text("12345"), itChar, 4, -1000, false);
  EXPECT_EQ(std::string(s.out.begin(), s.out.end()), std::string("123\0", 4));
  EXPECT_FALSE(s.pastSize);
  EXPECT_EQ(takeDiagnostics(), diag("w01004"));
  s = send(param(SQL_VARCHAR, 10), SQL_C_CHAR, text("12345"), itChar, 4);
  EXPECT_EQ(s.text(), "1234");
  EXPECT_EQ(s.length, 4);
  EXPECT_EQ(takeDiagnostics(), diag("w01004"));
  // 2.5 in three bytes without a length: 2 and the point, then the terminator.
  s = send(param(SQL_VARCHAR, 10), SQL_C_DOUBLE, raw(2.5), itChar, 3, -1000, false);
  EXPECT_EQ(std::string(s.out.begin(), s.out.end()), std::string("2.\0", 3));
  EXPECT_FALSE(s.pastSize);
  takeDiagnostics();

  // A 2-byte target cannot hold an INTEGER. The packed and decimal targets are too small for
  // NUMERIC(9,2). The 1.5 alone would need only 8 plus 2 bytes, so the size comes from the
  // precision, not from the value.
  EXPECT_NE(send(param(SQL_INTEGER), SQL_C_LONG, raw(int32_t(1)), itSLong, 2).status, kvSuccess);
  EXPECT_NE(send(param(SQL_NUMERIC, 9, 2), SQL_C_CHAR, text("1.5"), itPacked, 4).status, kvSuccess);
  EXPECT_NE(send(param(SQL_NUMERIC, 9, 2), SQL_C_CHAR, text("1.5"), itDecimal, 16).status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"22003", "22003", "22003"}));
}

TEST_F(FromCTest, RefusedTypesAndLengths) {
  // In order: C_DATE cannot become INTEGER (07006); C_GUID is refused (S1003); an SQL_GUID
  // parameter is refused (S1004); a length of -5 and SQL_NTS for binary both give S1090.
  EXPECT_NE(send(param(SQL_INTEGER), SQL_C_DATE, raw(DATE_STRUCT{1995, 7, 4}), itSLong, 4).status, kvSuccess);
  EXPECT_EQ(lastText(), "Unable to convert parameter 5.  Cannot convert from C type 9 to SQL type 4.");
  EXPECT_NE(send(param(SQL_INTEGER), SQL_C_GUID, Bytes(16), itSLong, 4).status, kvSuccess);
  EXPECT_NE(send(param(SQL_GUID), SQL_C_CHAR, text("x"), itChar, 4).status, kvSuccess);
  EXPECT_NE(send(param(SQL_VARCHAR, 4), SQL_C_CHAR, text("x"), itChar, 4, -5).status, kvSuccess);
  EXPECT_NE(send(param(SQL_VARBINARY, 4), SQL_C_BINARY, Bytes{1, 0}, itBinary, 4, SQL_NTS).status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"07006", "S1003", "S1004", "S1090", "S1090"}));
  // A null value pointer with a length of 3 fails with S1009. Here the parameter number is 1.
  EXPECT_NE(BaseConvertFromC(1, param(SQL_VARCHAR, 4), SQL_C_CHAR, nullptr, 3, itChar, nullptr, nullptr, 0, nullptr),
            kvSuccess);
  EXPECT_EQ(takeDiagnostics(), diag("S1009"));
}

}  // namespace
