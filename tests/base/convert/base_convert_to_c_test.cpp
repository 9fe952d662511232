// Internal forms to C types (result columns): text and its buffer minimums,
// hexadecimal binary, the 13- and 22-character clamps, numbers, dates,
// fixed binary images, wide text, 64-bit integers, refused C types, and
// values fetched in pieces.
#include "base/convert/base_convert.h"
#include "base/convert/base_internal_type.h"
#include "base/handles/base_out_string.h"
#include "tests/base/base_test_support.h"
#include "tests/base/convert_test_support.h"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// Copies the characters without their terminator, so "abc" gives a 3-byte value and the converter
// is handed the exact length.
Bytes text(const char* value) { return Bytes(value, value + std::strlen(value)); }
template <class T>
Bytes raw(T value) {
  Bytes bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// Sets only the SQL type, precision, scale and signedness; every other descriptor field keeps what
// BaseValueDesc's constructor gives it.
BaseValueDesc column(int16_t sqlType, uint32_t precision = 0, int16_t scale = 0, bool isUnsigned = false) {
  BaseValueDesc desc;
  desc.sqlType = sqlType;
  desc.precision = precision;
  desc.scale = scale;
  desc.isUnsigned = isUnsigned;
  return desc;
}

// Fill byte for the buffer before each call; a byte that still holds it afterwards was not written
// by the converter.
const unsigned char untouched = 0xEE;

// What one conversion call left behind, as captured by fetch.
struct Fetched {
  KvStatus status;
  Bytes buffer;  // the application's buffer, size bytes
  SQLLEN length;
  bool pastSize;  // a byte written beyond the buffer's size

  // The text up to its terminator.
  std::string text() const {
    // Without a zero byte, find returns the end, so the text runs to the buffer's last byte.
    const size_t end = std::find(buffer.begin(), buffer.end(), 0) - buffer.begin();
    return std::string(buffer.begin(), buffer.begin() + end);
  }
  // UTF-16LE up to its terminator.
  std::u16string wide() const {
    std::u16string out;
    // Units are read low byte first; an odd trailing byte is ignored and the first zero unit ends
    // the text.
    for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
      const char16_t unit = char16_t(buffer[i] | (buffer[i + 1] << 8));
      if (unit == 0) break;
      out += unit;
    }
    return out;
  }
  template <class T>
  T as() const {
    // Reads the first sizeof(T) bytes, so the buffer must be at least that large.
    T value;
    std::memcpy(&value, buffer.data(), sizeof(T));
    return value;
  }
};

class ToCTest : public ConvertTest {
 protected:
  // Runs one conversion into a 512-byte stack buffer. Column number 3 is passed every time, which
  // is why messages can name column 3. The size must stay below 512 because the byte at index size
  // is read to detect overflow. A true huge selects BaseConvertToCHuge with the same arguments.
  Fetched fetch(const BaseValueDesc& desc, int16_t cType, InternalType type, const Bytes& value, uint32_t size,
                uint32_t offset = 0, bool huge = false, BaseConnection* connection = nullptr) {
    unsigned char buffer[512];
    std::memset(buffer, untouched, sizeof(buffer));
    // Sentinel that no conversion produces, so a call that never sets the length keeps -99.
    SQLLEN length = -99;
    BaseOutString out(buffer, SQLLEN(size), &length);
    Fetched f;
    f.status = huge ? BaseConvertToCHuge(3, desc, cType, &out, value.data(), int32_t(value.size()), type, offset,
                                         connection)
                    : BaseConvertToC(3, desc, cType, &out, value.data(), int32_t(value.size()), type, offset,
                                     connection);
    // Only the first size bytes are kept, the part the application owns.
    f.buffer.assign(buffer, buffer + size);
    f.length = length;
    // Only the single byte just past the size is checked; a longer overrun beyond it would go
    // unseen.
    f.pastSize = buffer[size] != untouched;
    return f;
  }
};

// Shared inputs: a date and a timestamp on the same day, used in several tests.
const DATE_STRUCT july4 = {1995, 7, 4};
const TIMESTAMP_STRUCT july4At1030 = {1995, 7, 4, 10, 30, 0, 0};

// SQL_C_CHAR: buffer minimums of date columns, hexadecimal binary, copies,
// numbers in the column's scale.
TEST_F(ToCTest, TextAndItsBufferMinimums) {
  // A date needs 11 bytes (10 characters plus terminator) and 10 gives 22003 rather than a cut.
  // Five binary bytes become 10 hex characters; a 7-byte buffer takes 3 whole bytes (6 characters)
  // plus terminator, with the full length 10 reported. An integer that does not fit is refused,
  // while a NUMERIC value loses fraction digits with 01004, as "-123.45" becomes "-123.4" in 7
  // bytes.
  struct Case {
    BaseValueDesc desc;
    InternalType type;
    Bytes value;
    uint32_t size;
    const char* text;  // null: 22003 with "Numeric overflow."
    SQLLEN length;
    bool warned;
  } cases[] = {
      {column(SQL_DATE), itDate, raw(july4), 10, nullptr, 0, false},
      {column(SQL_DATE), itDate, raw(july4), 11, "1995-07-04", 10, false},
      {column(SQL_DATE), itDate, raw(DATE_STRUCT{1, 1, 1}), 11, "0001-01-01", 10, false},
      {column(SQL_DATE), itDate, raw(DATE_STRUCT{9999, 12, 31}), 11, "9999-12-31", 10, false},
      {column(SQL_DATE), itDate, raw(DATE_STRUCT{203, 10, 9}), 11, "0203-10-09", 10, false},
      {column(SQL_DATE), itChar, text("1995-07-04"), 10, nullptr, 0, false},
      {column(SQL_DATE), itChar, text("1995-07-04"), 11, "1995-07-04", 10, false},
      {column(SQL_TIME), itChar, text("10:30:00"), 8, nullptr, 0, false},
      {column(SQL_TIMESTAMP), itTimestamp, raw(july4At1030), 19, nullptr, 0, false},
      {column(SQL_TIMESTAMP), itTimestamp, raw(july4At1030), 20, "1995-07-04 10:30:00", 19, false},
      {column(SQL_VARBINARY), itBinary, Bytes{0x01, 0x02, 0xAB, 0x04, 0x05}, 7, "0102AB", 10, true},
      {column(SQL_VARBINARY), itBinary, Bytes{0x01, 0x02, 0xAB, 0x04, 0x05}, 11, "0102AB0405", 10, false},
      {column(SQL_VARCHAR), itChar, text("abcdef"), 4, "abc", 6, true},
      {column(SQL_VARCHAR), itChar, text("abcdef"), 7, "abcdef", 6, false},
      {column(SQL_INTEGER), itSLong, raw(int32_t(-42)), 4, "-42", 3, false},
      {column(SQL_INTEGER), itSLong, raw(int32_t(-42)), 3, nullptr, 0, false},
      {column(SQL_NUMERIC, 10, 2), itChar, text(" 12.5 "), 10, "12.50", 5, false},
      {column(SQL_NUMERIC, 10, 0), itChar, text("12.5"), 10, "12.5", 4, false},
      {column(SQL_NUMERIC, 5, 2), itPacked, Bytes{0x12, 0x34, 0x5D}, 10, "-123.45", 7, false},
      {column(SQL_NUMERIC, 5, 2), itPacked, Bytes{0x12, 0x34, 0x5D}, 7, "-123.4", 6, true},
  };
  // Each case is converted to SQL_C_CHAR into exactly its own size.
  for (const Case& c : cases) {
    const Fetched f = fetch(c.desc, SQL_C_CHAR, c.type, c.value, c.size);
    const std::vector<std::string> got = takeDiagnostics();
    EXPECT_FALSE(f.pastSize);
    // A null expected text marks a refusal: no success status and only 22003 among the
    // diagnostics.
    if (!c.text) {
      EXPECT_NE(f.status, kvSuccess) << c.desc.sqlType << " in " << c.size;
      EXPECT_EQ(got, diag("22003"));
      continue;
    }
    ASSERT_EQ(f.status, kvSuccess) << c.text;
    EXPECT_EQ(f.text(), c.text);
    EXPECT_EQ(f.length, c.length) << c.text;
    // Truncated text still succeeds and reports the whole length, as 6 for "abcdef" cut to "abc"
    // in a 4-byte buffer.
    EXPECT_EQ(got, c.warned ? diag("w01004") : diag()) << c.text;
  }
  // Repeats one overflow case and one truncation case to check the message text that goes with
  // each diagnostic.
  fetch(column(SQL_DATE), SQL_C_CHAR, itDate, raw(july4), 10);
  EXPECT_EQ(lastText(), "Numeric overflow.");
  fetch(column(SQL_VARBINARY), SQL_C_CHAR, itBinary, Bytes{1, 2, 3, 4, 5}, 7);
  EXPECT_EQ(lastText(), "Data Truncated.");
}

// REAL columns never show more than 13 characters, FLOAT and DOUBLE columns
// never more than 22, however large the buffer.
TEST_F(ToCTest, ApproximateColumnsAreClamped) {
  // A decimal header followed by thirty '7' digit bytes; the expected text shows only 22
  // characters of it.
  Bytes thirtyDigits(baseDecimalHeaderBytes + 30, '7');
  basePutDecimalHeader(thirtyDigits.data(), BaseDecimalHeader{5, 30, 0});
  struct Case {
    int16_t sqlType;
    InternalType type;
    Bytes value;
    const char* text;
    SQLLEN length;
  } cases[] = {
      {SQL_DOUBLE, itDouble, raw(-1.2345678901234567e-300), "-1.23456789012346E-300", 22},
      {SQL_FLOAT, itDouble, raw(1.0 / 3), ".333333333333333", 16},
      {SQL_DOUBLE, itDecimal, thirtyDigits, "77777.7777777777777777", 22},
      {SQL_DOUBLE, itChar, text("1234567890.12345678901234567"), "1234567890.12345678901", 22},
      {SQL_REAL, itFloat, raw(-1.2345678e-30f), "-1.234568E-30", 13},
      {SQL_REAL, itChar, text("3.14159265358979"), "3.14159265358", 13},
      {SQL_DECIMAL, itDouble, raw(1.0 / 3), ".333333333333333", 16},
  };
  for (const Case& c : cases) {
    // The buffer of 100 bytes is far larger than any clamp, so every cut comes from the column
    // type alone. In the case table, 1/3 in a FLOAT or DECIMAL column needs only 16 characters and
    // stays under the 22 limit.
    const Fetched f = fetch(column(c.sqlType, 15), SQL_C_CHAR, c.type, c.value, 100);
    ASSERT_EQ(f.status, kvSuccess) << c.text;
    EXPECT_EQ(f.text(), c.text);
    EXPECT_EQ(f.length, c.length) << c.text;
    // Clamping is not reported: no 01004 is expected even where digits were dropped.
    EXPECT_TRUE(takeDiagnostics().empty()) << c.text;
  }
}

TEST_F(ToCTest, NumericCTypes) {
  struct Case {
    BaseValueDesc desc;
    int16_t cType;
    InternalType type;
    Bytes value;
    int64_t expected;
    SQLLEN length;
    const char* diagnostic;
  } cases[] = {
      {column(SQL_INTEGER), SQL_C_LONG, itSLong, raw(int32_t(42)), 42, 4, nullptr},
      {column(SQL_INTEGER), SQL_C_LONG, itDouble, raw(3.7), 3, 4, "w01004"},
      {column(SQL_INTEGER, 10, 0, true), SQL_C_LONG, itULong, raw(uint32_t(4294967295u)), 4294967295LL, 4, nullptr},
      {column(SQL_INTEGER), SQL_C_LONG, itULong, raw(uint32_t(4294967295u)), 0, 0, "22003"},
      {column(SQL_SMALLINT), SQL_C_SHORT, itSLong, raw(int32_t(70000)), 0, 0, "22003"},
      {column(SQL_SMALLINT), SQL_C_USHORT, itSLong, raw(int32_t(65535)), 65535, 2, nullptr},
      {column(SQL_TINYINT), SQL_C_STINYINT, itChar, text("-128"), -128, 1, nullptr},
      {column(SQL_BIT), SQL_C_BIT, itBit, Bytes{1}, 1, 1, nullptr},
      {column(SQL_NUMERIC, 10, 2), SQL_C_SLONG, itChar, text("12.99"), 12, 4, "w01004"},
      {column(SQL_BIGINT, 19), SQL_C_SBIGINT, itChar, text("-9223372036854775808"),
       std::numeric_limits<int64_t>::min(), 8, nullptr},
      {column(SQL_INTEGER), SQL_C_SBIGINT, itSLong, raw(int32_t(-5)), -5, 8, nullptr},
      {column(SQL_BIGINT, 20, 0, true), SQL_C_UBIGINT, itChar, text("18446744073709551615"), -1, 8, nullptr},
      {column(SQL_BIGINT, 19), SQL_C_SLONG, itChar, text("9223372036854775807"), 0, 0, "22003"},
  };
  for (const Case& c : cases) {
    // An 8-byte buffer fits the widest C type here, the 64-bit integers.
    const Fetched f = fetch(c.desc, c.cType, c.type, c.value, 8);
    // Diagnostics starting with 'w' are warnings and leave the status at success; any other
    // diagnostic marks a failure.
    const bool fails = c.diagnostic && c.diagnostic[0] != 'w';
    EXPECT_EQ(f.status == kvSuccess, !fails) << c.cType << " " << c.expected;
    EXPECT_EQ(takeDiagnostics(), c.diagnostic ? diag(c.diagnostic) : diag()) << c.cType << " " << c.expected;
    if (fails) continue;
    EXPECT_EQ(f.length, c.length);
    int64_t value = 0;
    switch (c.cType) {
      // An unsigned column's SQL_C_LONG is read back as uint32_t, since 4294967295 only fits that
      // way; a signed column with the same value is refused with 22003. The double 3.7 arrives as
      // 3 with 01004.
      case SQL_C_LONG: value = c.desc.isUnsigned ? int64_t(f.as<uint32_t>()) : f.as<int32_t>(); break;
      case SQL_C_SLONG: value = f.as<int32_t>(); break;
      case SQL_C_USHORT: value = f.as<uint16_t>(); break;
      case SQL_C_STINYINT: value = f.as<int8_t>(); break;
      case SQL_C_BIT: value = f.as<uint8_t>(); break;
      // SQL_C_UBIGINT is read as int64_t too, so 18446744073709551615 is expected as -1.
      default: value = f.as<int64_t>(); break;  // the 64-bit types: native order
    }
    EXPECT_EQ(value, c.expected) << c.cType;
  }
}

// SQL_C_NUMERIC: the value at the numeric precision and scale (a column's
// own unless the application gave others), fraction digits beyond the
// scale cut with 01004, a whole part too long refused, the magnitude least
// significant byte first.
TEST_F(ToCTest, NumericStructure) {
  // Sets the precision and scale the application asked for, which the converter uses in place of
  // the column's own.
  auto numeric = [](BaseValueDesc desc, uint32_t precision, int16_t scale) {
    desc.numericPrecision = precision;
    desc.numericScale = scale;
    return desc;
  };
  struct Case {
    BaseValueDesc desc;
    InternalType type;
    Bytes value;
    uint8_t precision;
    int8_t scale;
    bool negative;
    uint64_t magnitude;
    const char* diagnostic;
  } cases[] = {
      {numeric(column(SQL_NUMERIC, 10, 2), 10, 2), itChar, text("12.5"), 10, 2, false, 1250, nullptr},
      {numeric(column(SQL_DOUBLE), 15, 2), itDouble, raw(-0.05), 15, 2, true, 5, nullptr},
      {numeric(column(SQL_NUMERIC, 5, 2), 10, 4), itPacked, Bytes{0x01, 0x23, 0x4D}, 10, 4, true, 123400, nullptr},
      {numeric(column(SQL_NUMERIC, 10, 3), 10, 2), itChar, text("1.239"), 10, 2, false, 123, "w01004"},
      {numeric(column(SQL_INTEGER), 0, 0), itSLong, raw(int32_t(42)), 38, 0, false, 42, nullptr},
      {numeric(column(SQL_INTEGER), 10, -2), itSLong, raw(int32_t(12345)), 10, -2, false, 123, "w01004"},
      {numeric(column(SQL_NUMERIC, 10, 2), 10, 2), itChar, text("-0"), 10, 2, false, 0, nullptr},
      {numeric(column(SQL_BIGINT, 19), 19, 0), itSBigInt, Bytes{0, 0, 0, 0x80, 0, 0, 0, 0}, 19, 0, true,
       9223372036854775808ull, nullptr},
      {numeric(column(SQL_NUMERIC, 10, 2), 5, 2), itChar, text("1234.5"), 0, 0, false, 0, "22003"},
      {numeric(column(SQL_VARCHAR, 10), 10, 2), itChar, text("abc"), 0, 0, false, 0, "22005"},
  };
  for (const Case& c : cases) {
    const Fetched f = fetch(c.desc, SQL_C_NUMERIC, c.type, c.value, 19);
    const bool fails = c.diagnostic && c.diagnostic[0] != 'w';
    EXPECT_EQ(f.status == kvSuccess, !fails) << c.magnitude;
    EXPECT_EQ(takeDiagnostics(), c.diagnostic ? diag(c.diagnostic) : diag()) << c.magnitude;
    EXPECT_FALSE(f.pastSize);
    if (fails) continue;
    EXPECT_EQ(f.length, 19);
    // Expected 19-byte layout: precision, scale, sign byte (1 for positive, 0 for negative), then
    // a 16-byte magnitude least significant byte first. A precision of 0 comes back as 38, and
    // "-0" comes back positive. A scale of -2 turns 12345 into 123 with 01004.
    Bytes expected{c.precision, uint8_t(c.scale), uint8_t(c.negative ? 0 : 1)};
    // Only the low 8 magnitude bytes can be nonzero here because the cases hold magnitudes in a
    // uint64_t.
    for (int i = 0; i < 16; ++i) expected.push_back(i < 8 ? uint8_t(c.magnitude >> (8 * i)) : 0);
    EXPECT_EQ(f.buffer, expected) << c.magnitude;
  }
  // No buffer: the length alone.
  SQLLEN length = 0;
  // No buffer and a zero size: the converter still reports the 19 bytes it would need.
  BaseOutString out(nullptr, 0, &length);
  EXPECT_EQ(BaseConvertToC(3, numeric(column(SQL_INTEGER), 10, 0), SQL_C_NUMERIC, &out, raw(int32_t(1)).data(), 4,
                           itSLong, 0, nullptr),
            kvSuccess);
  EXPECT_EQ(length, 19);
}

TEST_F(ToCTest, DateCTypes) {
  struct Case {
    int16_t sqlType;
    int16_t cType;
    InternalType type;
    Bytes value;
    TIMESTAMP_STRUCT expected;  // the fields the C type has
    const char* diagnostic;
  } cases[] = {
      {SQL_DATE, SQL_C_DATE, itChar, text("1995-07-04"), {1995, 7, 4, 0, 0, 0, 0}, nullptr},
      {SQL_DATE, SQL_C_TYPE_DATE, itDate, raw(july4), {1995, 7, 4, 0, 0, 0, 0}, nullptr},
      {SQL_DATE, SQL_C_TIMESTAMP, itChar, text("1995-07-04"), {1995, 7, 4, 0, 0, 0, 0}, nullptr},
      {SQL_DATE, SQL_C_TIMESTAMP, itDate, raw(july4), {1995, 7, 4, 0, 0, 0, 0}, nullptr},
      {SQL_TIMESTAMP, SQL_C_DATE, itChar, text("1995-07-04 10:30:00"), {1995, 7, 4, 0, 0, 0, 0}, "w01004"},
      {SQL_TIMESTAMP, SQL_C_TIMESTAMP, itDouble, raw(2449903.4375), {1995, 7, 4, 10, 30, 0, 0}, nullptr},
      {SQL_TIME, SQL_C_TIME, itChar, text("10:30:00"), {0, 0, 0, 10, 30, 0, 0}, nullptr},
      {SQL_DATE, SQL_C_DATE, itChar, text("1995-02-30"), {}, "22008"},
      {SQL_DATE, SQL_C_DATE, itDate, raw(DATE_STRUCT{1995, 13, 1}), {}, "22008"},
  };
  for (const Case& c : cases) {
    // A 16-byte buffer holds a TIMESTAMP_STRUCT, the largest of the three C types.
    const Fetched f = fetch(column(c.sqlType), c.cType, c.type, c.value, 16);
    const bool fails = c.diagnostic && c.diagnostic[0] != 'w';
    EXPECT_EQ(f.status == kvSuccess, !fails) << c.sqlType << " " << c.cType;
    EXPECT_EQ(takeDiagnostics(), c.diagnostic ? diag(c.diagnostic) : diag()) << c.sqlType << " " << c.cType;
    if (fails) continue;
    const unsigned char* bytes = f.buffer.data();
    const SQLLEN length = f.length;
    // A TIMESTAMP value fetched as SQL_C_DATE loses its time with 01004. February 30 and month 13
    // are both refused with 22008.
    if (c.cType == SQL_C_TIME) {
      TIME_STRUCT time;
      // TIME_STRUCT has three 2-byte fields, so 6 bytes cover it.
      std::memcpy(&time, bytes, 6);
      EXPECT_EQ(length, 6);
      EXPECT_EQ(time.hour, c.expected.hour);
      EXPECT_EQ(time.minute, c.expected.minute);
    } else if (c.cType == SQL_C_TIMESTAMP) {
      TIMESTAMP_STRUCT stamp;
      std::memcpy(&stamp, bytes, 16);
      EXPECT_EQ(length, 16);
      // The whole structure is compared, including the fraction field, which must be zero.
      EXPECT_EQ(std::memcmp(&stamp, &c.expected, 16), 0) << stamp.year << "-" << stamp.month << "-" << stamp.day
                                                          << " " << stamp.hour << ":" << stamp.minute;
    } else {
      DATE_STRUCT date;
      std::memcpy(&date, bytes, 6);
      EXPECT_EQ(length, 6);
      EXPECT_EQ(date.year, c.expected.year);
      EXPECT_EQ(date.month, c.expected.month);
      EXPECT_EQ(date.day, c.expected.day);
    }
  }
}

// SQL_C_BINARY: text and binary columns raw, other types as their fixed
// binary image, which must fit the buffer whole.
TEST_F(ToCTest, BinaryImages) {
  // Fixed-size images must fit whole: an integer in 3 bytes or a NUMERIC(5,2) image in 2 bytes
  // gives 22003. The image follows the column type, not the internal type, so a SMALLINT column
  // gives 2 bytes from a 32-bit value and a REAL column gives a 4-byte float from a double. Only
  // text and binary columns are cut, with 01004.
  struct Case {
    BaseValueDesc desc;
    InternalType type;
    Bytes value;
    uint32_t size;
    Bytes expected;  // empty: 22003
    SQLLEN length;
    bool warned;
  } cases[] = {
      {column(SQL_INTEGER), itSLong, raw(int32_t(0x01020304)), 3, {}, 0, false},
      {column(SQL_INTEGER), itSLong, raw(int32_t(0x01020304)), 4, raw(int32_t(0x01020304)), 4, false},
      {column(SQL_INTEGER), itChar, text("258"), 4, raw(int32_t(258)), 4, false},
      {column(SQL_SMALLINT), itSLong, raw(int32_t(-2)), 2, raw(int16_t(-2)), 2, false},
      {column(SQL_DOUBLE), itDouble, raw(1.5), 8, raw(1.5), 8, false},
      {column(SQL_REAL), itDouble, raw(1.5), 4, raw(1.5f), 4, false},
      {column(SQL_NUMERIC, 5, 2), itDouble, raw(123.45), 3, Bytes{0x12, 0x34, 0x5C}, 3, false},
      {column(SQL_NUMERIC, 5, 2), itDouble, raw(123.45), 2, {}, 0, false},
      {column(SQL_DATE), itChar, text("1995-07-04"), 6, raw(july4), 6, false},
      {column(SQL_VARCHAR), itChar, text("abc"), 2, text("ab"), 3, true},
      {column(SQL_VARBINARY), itBinary, Bytes{1, 2, 3}, 8, Bytes{1, 2, 3}, 3, false},
  };
  // Each case is fetched as SQL_C_BINARY into exactly its own size.
  for (const Case& c : cases) {
    const Fetched f = fetch(c.desc, SQL_C_BINARY, c.type, c.value, c.size);
    const std::vector<std::string> got = takeDiagnostics();
    EXPECT_FALSE(f.pastSize);
    if (c.expected.empty()) {
      EXPECT_NE(f.status, kvSuccess) << c.desc.sqlType << " in " << c.size;
      EXPECT_EQ(got, diag("22003"));
      continue;
    }
    ASSERT_EQ(f.status, kvSuccess) << c.desc.sqlType;
    // Only as many bytes as expected are compared; bytes past them may hold fill.
    EXPECT_EQ(Bytes(f.buffer.begin(), f.buffer.begin() + c.expected.size()), c.expected) << c.desc.sqlType;
    EXPECT_EQ(f.length, c.length) << c.desc.sqlType;
    EXPECT_EQ(got, c.warned ? diag("w01004") : diag()) << c.desc.sqlType;
  }
}

// A driver that hands binary images itself gets its bytes copied whole, or
// not at all.
TEST_F(ToCTest, DriverHandledBinary) {
  // Claims to handle binary images only for NUMERIC columns, so the converter copies the driver's
  // bytes instead of building an image.
  class BinaryConnection : public UnitConnection {
   public:
    using UnitConnection::UnitConnection;
    int isBinaryCTypeHandled(int16_t sqlType) override { return sqlType == SQL_NUMERIC; }
  };
  BaseEnv env(1);
  BinaryConnection connection(&env);
  const Bytes image = {9, 8, 7, 6, 5};
  // Five bytes into a 5-byte buffer are copied as they are; one byte less is refused with 22003,
  // not cut.
  Fetched f = fetch(column(SQL_NUMERIC, 5, 2), SQL_C_BINARY, itBinary, image, 5, 0, false, &connection);
  ASSERT_EQ(f.status, kvSuccess);
  EXPECT_EQ(f.buffer, image);
  f = fetch(column(SQL_NUMERIC, 5, 2), SQL_C_BINARY, itBinary, image, 4, 0, false, &connection);
  EXPECT_NE(f.status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), diag("22003"));
}

// SQL_C_WCHAR: the text of SQL_C_CHAR as UTF-16LE; room in 2-byte
// characters, lengths in bytes.
TEST_F(ToCTest, WideText) {
  // The expected text maps each of these seven bytes to one UTF-16 unit, so the whole value needs
  // 14 bytes. An 8-byte buffer holds 4 units, one of them the terminator, so 3 characters fit; a
  // 9-byte buffer leaves its odd byte unused and holds the same. A date's 10 characters need 22
  // bytes, and 21 gives 22003.
  const Bytes gruesse = {'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80};
  struct Case {
    BaseValueDesc desc;
    InternalType type;
    Bytes value;
    uint32_t size;
    std::u16string text;
    SQLLEN length;
    const char* diagnostic;
  } cases[] = {
      {column(SQL_VARCHAR), itChar, gruesse, 100, u"Gr\u00FC\u00DFe \u20AC", 14, nullptr},
      {column(SQL_VARCHAR), itChar, gruesse, 8, u"Gr\u00FC", 14, "w01004"},
      {column(SQL_VARCHAR), itChar, gruesse, 9, u"Gr\u00FC", 14, "w01004"},
      {column(SQL_VARCHAR), itChar, gruesse, 1, u"", 14, "w01004"},
      {column(SQL_INTEGER), itSLong, raw(int32_t(42)), 100, u"42", 4, nullptr},
      {column(SQL_VARBINARY), itBinary, Bytes{0xAB, 0x01}, 100, u"AB01", 8, nullptr},
      {column(SQL_DATE), itDate, raw(july4), 22, u"1995-07-04", 20, nullptr},
      {column(SQL_DATE), itDate, raw(july4), 21, u"", 0, "22003"},
  };
  // Each case is fetched as SQL_C_WCHAR into exactly its own size.
  for (const Case& c : cases) {
    const Fetched f = fetch(c.desc, SQL_C_WCHAR, c.type, c.value, c.size);
    const bool fails = c.diagnostic && c.diagnostic[0] != 'w';
    EXPECT_EQ(f.status == kvSuccess, !fails) << c.size;
    EXPECT_EQ(takeDiagnostics(), c.diagnostic ? diag(c.diagnostic) : diag()) << c.size;
    EXPECT_FALSE(f.pastSize) << c.size;
    if (fails) continue;
    EXPECT_EQ(f.wide(), c.text) << c.size;
    EXPECT_EQ(f.length, c.length) << c.size;
    // With a 1-byte buffer not even a 2-byte terminator fits, so the first byte must keep its
    // fill.
    if (c.size == 1) {
      EXPECT_EQ(f.buffer[0], untouched) << "no room even for a terminator";
    }
  }
}

// C types outside ODBC 2 that are not converted are refused; nothing
// "succeeds" without writing.
TEST_F(ToCTest, RefusedCTypesWriteNothing) {
  // One real C type and one arbitrary number; both give S1003, leave the length at -99 and write
  // nothing.
  for (int16_t cType : {int16_t(SQL_C_GUID), int16_t(12345)}) {
    const Fetched f = fetch(column(SQL_INTEGER), cType, itSLong, raw(int32_t(42)), 16);
    EXPECT_NE(f.status, kvSuccess) << cType;
    EXPECT_EQ(takeDiagnostics(), diag("S1003")) << cType;
    EXPECT_EQ(f.length, -99) << cType;
    EXPECT_EQ(f.buffer, Bytes(16, untouched)) << cType;
  }
}

// Long values in pieces: each piece carries on where the last one ended,
// the last comes without a warning.
TEST_F(ToCTest, PiecesJoinToTheWholeValue) {
  // 300 lowercase letters cycling through the alphabet, 150 bytes 0 to 149, and their uppercase
  // hex in 300 characters, matching the converter's "0102AB" style.
  std::string long300;
  for (int i = 0; i < 300; ++i) long300 += char('a' + i % 26);
  Bytes binary150(150);
  for (int i = 0; i < 150; ++i) binary150[i] = uint8_t(i);
  std::string hex150;
  for (int i = 0; i < 150; ++i) {
    static const char digits[] = "0123456789ABCDEF";
    hex150 += digits[i >> 4];
    hex150 += digits[i & 15];
  }
  // Expected counts: 300 characters in 101-byte buffers give 100 per piece, so 3 pieces. The
  // 202-byte wide buffer holds 100 characters per piece. Hex text holds 50 source bytes per piece,
  // and raw binary in 60 bytes comes as 60, 60 and 30. "123.456789" in 5 bytes comes as 4, 4 and 2
  // characters.
  struct Case {
    int16_t sqlType;
    int16_t cType;
    InternalType type;
    Bytes value;
    uint32_t size;
    std::string whole;
    int pieces;
  } cases[] = {
      {SQL_LONGVARCHAR, SQL_C_CHAR, itChar, text(long300.c_str()), 101, long300, 3},
      {SQL_LONGVARCHAR, SQL_C_WCHAR, itChar, text(long300.c_str()), 202, long300, 3},
      {SQL_LONGVARBINARY, SQL_C_CHAR, itBinary, binary150, 101, hex150, 3},
      {SQL_LONGVARBINARY, SQL_C_BINARY, itBinary, binary150, 60, std::string(binary150.begin(), binary150.end()), 3},
      {SQL_DECIMAL, SQL_C_CHAR, itChar, text("123.456789"), 5, "123.456789", 3},
  };
  for (bool huge : {false, true}) {
    for (const Case& c : cases) {
      // The DECIMAL case runs only through BaseConvertToC.
      if (huge && c.sqlType == SQL_DECIMAL) continue;
      std::string joined;
      uint32_t offset = 0;
      int pieces = 0;
      for (;;) {
        const Fetched f = fetch(column(c.sqlType, 300, 0), c.cType, c.type, c.value, c.size, offset, huge);
        ASSERT_EQ(f.status, kvSuccess);
        ++pieces;
        if (c.cType == SQL_C_WCHAR) {
          // Narrowing each unit to char is exact because the text is plain ASCII letters.
          for (char16_t unit : f.wide()) joined += char(unit);
        } else if (c.cType == SQL_C_BINARY) {
          // A binary piece may report more than the buffer holds, so at most size bytes are taken;
          // the first piece of 150 reports 150 and contributes 60.
          joined.append(f.buffer.begin(), f.buffer.begin() + std::min<SQLLEN>(f.length, c.size));
        } else {
          joined += f.text();
        }
        // A piece without a diagnostic is the last one; the count of 10 stops a loop that would
        // otherwise never end.
        if (takeDiagnostics().empty() || pieces > 10) break;
        // The next offset advances by the amount BaseGetDataPieceBytes gives for this C type,
        // column type and buffer size.
        offset += BaseGetDataPieceBytes(c.cType, c.sqlType, c.size);
      }
      EXPECT_EQ(joined, c.whole) << c.sqlType << " as " << c.cType << (huge ? " (huge)" : "");
      EXPECT_EQ(pieces, c.pieces) << c.sqlType << " as " << c.cType;
    }
  }
  // Zero means the value is not fetched in pieces: fixed-size C types, or a buffer of size 0.
  EXPECT_EQ(BaseGetDataPieceBytes(SQL_C_LONG, SQL_INTEGER, 4), 0u) << "fixed-size values come whole, once";
  EXPECT_EQ(BaseGetDataPieceBytes(SQL_C_CHAR, SQL_LONGVARCHAR, 0), 0u);
}

// A number in a column that is not numeric keeps its own kind; a driver's
// value shorter than its fixed-size form is refused before it is read.
TEST_F(ToCTest, ValuesThatDoNotMatchTheirColumn) {
  // A double in a VARCHAR column is written as "1E300" in its own form, not in the column's
  // precision.
  Fetched f = fetch(column(SQL_VARCHAR, 20), SQL_C_CHAR, itDouble, raw(1e300), 10);
  ASSERT_EQ(f.status, kvSuccess);
  EXPECT_EQ(f.text(), "1E300");
  // Two bytes for a 32-bit integer are refused with S1000.
  f = fetch(column(SQL_INTEGER), SQL_C_LONG, itSLong, Bytes{1, 2}, 4);
  EXPECT_NE(f.status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), diag("S1000"));
}

TEST_F(ToCTest, HugeBinaryAsTextNamesTheColumn) {
  // Three bytes need 6 hex characters; the 5-byte buffer holds "0102" and its terminator, and the
  // length reports all 6.
  const Fetched f = fetch(column(SQL_LONGVARBINARY), SQL_C_CHAR, itBinary, Bytes{1, 2, 3}, 5, 0, true);
  ASSERT_EQ(f.status, kvSuccess);
  EXPECT_EQ(f.text(), "0102");
  EXPECT_EQ(f.length, 6);
  // The message names column 3, the column number fetch passes on every call.
  EXPECT_EQ(lastText(), "Data truncated, column 3.");
  EXPECT_EQ(takeDiagnostics(), diag("w01004"));
  // Other C types convert as they do for any column.
  const Fetched n = fetch(column(SQL_INTEGER), SQL_C_LONG, itChar, text("77"), 4, 0, true);
  ASSERT_EQ(n.status, kvSuccess);
  EXPECT_EQ(n.as<int32_t>(), 77);
}

}  // namespace
