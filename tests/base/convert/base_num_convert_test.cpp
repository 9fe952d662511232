// BaseConvertNum: text, integers, 64-bit values, packed decimal, decimal
// text, floats, doubles, dates and times into each other. Numbers are cut,
// never rounded; every failure posts exactly one SQLSTATE.
#include "base/convert/base_internal_type.h"
#include "base/convert/base_num_convert.h"
#include "tests/base/convert_test_support.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Bytes holds both the sources handed to BaseConvertNum and the bytes a conversion wrote, so
// expected and actual values compare directly with EXPECT_EQ.
typedef std::vector<unsigned char> Bytes;

// Copies the characters without the terminating null, so the source length passed on is strlen and
// an empty string gives a zero-length source.
Bytes text(const char* value) { return Bytes(value, value + std::strlen(value)); }
// Copies the native in-memory bytes of any value (float, double, integer or date struct), which is
// the layout the tests use for fixed-size sources.
template <class T>
Bytes raw(T value) {
  Bytes bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}
// Builds a 64-bit source through basePut64 rather than a native copy, the same layout the 64-bit
// tests read back with baseGet64.
Bytes big(uint64_t value) {
  Bytes bytes(8);
  basePut64(bytes.data(), value);
  return bytes;
}
// The header carries the point position, the digit count and the flags, followed by the ASCII
// digits; the point counts digits before the decimal point, so (3, "12345") is 123.45, (-1, "25")
// is .025 and (4, "25") is 2500.
Bytes decimalText(int16_t point, const char* digits, uint32_t flags) {
  const size_t count = std::strlen(digits);
  Bytes bytes(baseDecimalHeaderBytes + count);
  basePutDecimalHeader(bytes.data(), BaseDecimalHeader{point, uint16_t(count), flags});
  std::memcpy(bytes.data() + baseDecimalHeaderBytes, digits, count);
  return bytes;
}

// The sentinel byte that shows what a conversion did not write.
const unsigned char untouched = 0xEE;

// One conversion's outcome; written is cut to what the target could hold, while length is whatever
// the conversion reported, which for text can exceed what was written.
struct Result {
  KvStatus status;
  Bytes written;  // the bytes up to the first untouched one
  // The reported length, e.g. 7 for "123.456" cut into a room of 5 without the warning flag, but 5
  // with it.
  uint32_t length;
  bool pastRoom;  // something written beyond the room or the form's size
};

class NumTest : public ConvertTest {
 protected:
  // dstSize: the room of text, the precision of packed and decimal text.
  Result convert(InternalType from, const Bytes& source, InternalType to, uint32_t dstSize, int16_t scale = 0,
                 uint16_t flags = 0, uint32_t header = 0) {
    // Big enough for the largest room the tests ask for (100) plus the byte just past it that
    // detects overruns.
    unsigned char out[160];
    // Every byte starts as the sentinel, so the end of written text is found by scanning and any
    // write past the limit shows up.
    std::memset(out, untouched, sizeof(out));
    // For a decimal-text target the destination header is written first, because the flags passed
    // here (decimalApproximate) change how many digits the conversion keeps, as DecimalText shows.
    if (to == itDecimal) basePutDecimalHeader(out, BaseDecimalHeader{0, 0, header});
    // Seeded with a value no case expects, so a conversion that leaves the length unset cannot
    // pass as 0.
    uint32_t length = 12345;
    Result result;
    result.status = BaseConvertNum(from, source.data(), int32_t(source.size()), to, out, &length, dstSize, scale,
                                   flags);
    // The bytes the target may use: the room for text, the packed size for a precision (5 digits
    // gives the three bytes the packed cases expect), header plus precision digits for decimal
    // text, and the fixed internal size otherwise.
    uint32_t limit = to == itChar ? dstSize : to == itPacked ? basePackedBytes(dstSize)
                     : to == itDecimal ? baseDecimalHeaderBytes + dstSize
                                       : baseInternalSize(to);
    // Only the one byte at the limit is checked, which catches a write that runs just past the
    // room.
    result.pastRoom = out[limit] != untouched;
    uint32_t n = 0;
    while (to == itChar && n < sizeof(out) && out[n] != untouched) ++n;
    // Text is measured by the sentinel scan, so it holds exactly the characters written; other
    // targets take the reported length, capped at the limit so a failed conversion cannot copy
    // junk.
    result.written.assign(out, out + (to == itChar ? n : std::min<uint32_t>(length, limit)));
    result.length = length;
    return result;
  }
  std::string str(const Result& r) { return std::string(r.written.begin(), r.written.end()); }
};

// Plain number text (blanks, a minus, up to 15 digits and a point) into a
// double or an integer form is read without the decimal pivot. The same text
// with an exponent of 0 always takes the pivot: both must store the same
// bytes with the same status, length and diagnostics, for every target.
TEST_F(NumTest, PlainNumberTextStoresWhatThePivotStores) {
  // The texts sit on the edges of each integer range (255/256, 32768/-32769, 2147483648,
  // 4294967295/4294967296), at 15 digits, and in forms with blanks, a bare point, or leading
  // zeros.
  const char* texts[] = {"0",          "-0",          " -0.00 ",         "7",
                         "   749851",  "-12",         "12.",             ".5",
                         "-.25",       "12.00",       " -3.25 ",         "0.1",
                         "0.3",        "9344.43",     "-9999999.99",     "999999999",
                         "-999999999", "1000000000",  "4294967295",      "4294967296",
                         "2147483648", "-2147483648", "123456789012345", "12345678.9012345",
                         "0.000000000000001", "007", "1", "2", "255", "256", "-1", "32768", "-32769"};
  const InternalType targets[] = {itDouble, itSLong, itULong, itSShort, itUShort, itSTinyInt, itUTinyInt, itBit};
  for (const char* plain : texts) {
    for (InternalType to : targets) {
      // With flag 1 a cut fraction posts w01004 and with 0 it does not, as TextToIntegers shows;
      // both settings must agree between the two paths.
      for (uint16_t flags : {uint16_t(0), uint16_t(1)}) {
        const Result fast = convert(itChar, text(plain), to, 0, 0, flags);
        // Draining the diagnostics here leaves the pivot conversion's own messages to be compared
        // on the next call.
        const std::vector<std::string> fastDiagnostics = takeDiagnostics();
        std::string withExponent = plain;
        // The exponent goes after the last non-blank so trailing blanks stay trailing: " -3.25 "
        // becomes " -3.25E0 " and "0" becomes "0E0"; every text has a non-blank, so
        // find_last_not_of never returns npos.
        withExponent.insert(withExponent.find_last_not_of(' ') + 1, "E0");
        const Result pivot = convert(itChar, text(withExponent.c_str()), to, 0, 0, flags);
        EXPECT_EQ(fastDiagnostics, takeDiagnostics()) << plain << " to " << int(to);
        EXPECT_EQ(fast.status, pivot.status) << plain << " to " << int(to);
        // A failed conversion's bytes are unspecified, so only status and diagnostics are compared
        // then.
        if (fast.status != kvSuccess) continue;
        EXPECT_EQ(fast.written, pivot.written) << plain << " to " << int(to);
        EXPECT_EQ(fast.length, pivot.length) << plain << " to " << int(to);
        EXPECT_FALSE(fast.pastRoom);
      }
    }
  }
  // And the values themselves, for the double target.
  const struct {
    const char* text;
    double value;
  } doubles[] = {{" -3.25 ", -3.25}, {"0.1", 0.1}, {"9344.43", 9344.43}, {"123456789012345", 123456789012345.0},
                 {"-0", 0.0},        {".5", 0.5}};
  for (const auto& d : doubles) {
    const Result r = convert(itChar, text(d.text), itDouble, 0);
    ASSERT_EQ(r.status, kvSuccess) << d.text;
    // Starting at 1 keeps a stale zero from passing the "-0" case by accident.
    double value = 1;
    std::memcpy(&value, r.written.data(), sizeof value);
    EXPECT_EQ(value, d.value) << d.text;
    // The sign is checked separately because -0.0 == 0.0; "-0" must store a positive zero.
    EXPECT_EQ(std::signbit(value), std::signbit(d.value)) << d.text;
  }
}

// Text to every integer form: blanks, signs, exponents, the edges of each
// range, and text that is no number.
TEST_F(NumTest, TextToIntegers) {
  struct Case {
    const char* text;
    InternalType to;
    uint16_t flags;
    int64_t value;
    const char* diagnostic;  // a failure, or the warning of a cut
  } cases[] = {
      {" -12.50 ", itSLong, 1, -12, "w01004"},
      {" -12.50 ", itSLong, 0, -12, nullptr},
      {"1E3", itSLong, 1, 1000, nullptr},
      {"1e+2", itSLong, 1, 100, nullptr},
      {"1e-2", itSLong, 1, 0, "w01004"},
      {"+5", itSLong, 1, 5, nullptr},
      {"-  5", itSLong, 1, -5, nullptr},
      {"00000000000000000000000042", itSLong, 1, 42, nullptr},
      {"4294967295", itULong, 1, 4294967295, nullptr},
      {"4294967296", itULong, 1, 0, "22003"},
      {"-1", itULong, 1, 0, "22003"},
      {"-0.5", itULong, 1, 0, "w01004"},
      {"2147483647", itSLong, 1, 2147483647, nullptr},
      {"2147483648", itSLong, 1, 0, "22003"},
      {"-2147483648", itSLong, 1, -2147483648LL, nullptr},
      {"-2147483649", itSLong, 1, 0, "22003"},
      {"99999999999", itSLong, 1, 0, "22003"},
      {"32767", itSShort, 1, 32767, nullptr},
      {"32768", itSShort, 1, 0, "22003"},
      {"-32768", itSShort, 1, -32768, nullptr},
      {"65535", itUShort, 1, 65535, nullptr},
      {"65536", itUShort, 1, 0, "22003"},
      {"127", itSTinyInt, 1, 127, nullptr},
      {"-129", itSTinyInt, 1, 0, "22003"},
      {"255", itUTinyInt, 1, 255, nullptr},
      {"256", itUTinyInt, 1, 0, "22003"},
      {"1", itBit, 1, 1, nullptr},
      {"0.9", itBit, 1, 0, "w01004"},
      {"2", itBit, 1, 0, "22003"},
      {"12a", itSLong, 1, 0, "22005"},
      {"", itSLong, 1, 0, "22005"},
      {"   ", itSLong, 1, 0, "22005"},
      {".", itSLong, 1, 0, "22005"},
      {"-", itSLong, 1, 0, "22005"},
      {"1.2.3", itSLong, 1, 0, "22005"},
      {"1E", itSLong, 1, 0, "22005"},
      {"1E+", itSLong, 1, 0, "22005"},
      {"1E12345", itSLong, 1, 0, "22005"},  // more than 4 exponent characters
      {"1Ex2", itSLong, 1, 0, "22005"},
      {"E5", itSLong, 1, 0, "22005"},
  };
  for (const Case& c : cases) {
    const Result r = convert(itChar, text(c.text), c.to, 0, 0, c.flags);
    // A diagnostic beginning with 'w' is a warning: the conversion still succeeds with the cut
    // value, so only SQLSTATE-coded errors count as failures.
    const bool fails = c.diagnostic && c.diagnostic[0] != 'w';
    EXPECT_EQ(r.status == kvSuccess, !fails) << c.text;
    // Each case posts exactly one diagnostic or none, never a warning alongside an error.
    EXPECT_EQ(takeDiagnostics(), c.diagnostic ? diag(c.diagnostic) : diag()) << c.text;
    EXPECT_FALSE(r.pastRoom) << c.text;
    if (fails) continue;
    int64_t value = 0;
    // The value is read at the target's width and signedness; itBit and itUTinyInt are one
    // unsigned byte, and the default branch serves itULong.
    switch (c.to) {
      case itBit:
      case itUTinyInt: value = r.written[0]; break;
      case itSTinyInt: value = int8_t(r.written[0]); break;
      case itSShort: { int16_t v; std::memcpy(&v, r.written.data(), 2); value = v; break; }
      case itUShort: { uint16_t v; std::memcpy(&v, r.written.data(), 2); value = v; break; }
      case itSLong: { int32_t v; std::memcpy(&v, r.written.data(), 4); value = v; break; }
      default: { uint32_t v; std::memcpy(&v, r.written.data(), 4); value = v; break; }
    }
    EXPECT_EQ(value, c.value) << c.text;
    // On success, a cut included, the reported length is the target's fixed internal size.
    EXPECT_EQ(r.length, baseInternalSize(c.to)) << c.text;
  }
}

// The limit counts significant digits, not room: 80 sevens fail with 22003 even though the
// 100-byte room would hold them, while leading and trailing zeros are not counted, so 201 digits
// scaled by E-200 still convert.
TEST_F(NumTest, SignificantDigitsAreLimitedTo79) {
  const std::string many79(79, '7'), many80(80, '7');
  std::string zeros = "1" + std::string(200, '0') + "E-200";  // 1, whatever the zeros around it
  EXPECT_EQ(convert(itChar, text(many79.c_str()), itChar, 100).status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), diag());
  EXPECT_NE(convert(itChar, text(many80.c_str()), itChar, 100).status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), diag("22003"));
  const Result r = convert(itChar, text(zeros.c_str()), itChar, 100);
  // The zeros fall away entirely and the value writes back as the single digit 1.
  EXPECT_EQ(str(r), "1");
}

// 64-bit integers: the exact edges, the high word first, cut fractions.
TEST_F(NumTest, SixtyFourBitValues) {
  struct Case {
    const char* text;
    InternalType to;
    uint64_t bits;
    const char* diagnostic;
  } cases[] = {
      {"9223372036854775807", itSBigInt, 0x7FFFFFFFFFFFFFFFull, nullptr},
      {"9223372036854775808", itSBigInt, 0, "22003"},
      {"-9223372036854775808", itSBigInt, 0x8000000000000000ull, nullptr},
      {"-9223372036854775809", itSBigInt, 0, "22003"},
      {"18446744073709551615", itUBigInt, 0xFFFFFFFFFFFFFFFFull, nullptr},
      {"18446744073709551616", itUBigInt, 0, "22003"},
      {"99999999999999999999", itUBigInt, 0, "22003"},
      {"100000000000000000000", itUBigInt, 0, "22003"},
      {"-1", itUBigInt, 0, "22003"},
      {"-1", itSBigInt, 0xFFFFFFFFFFFFFFFFull, nullptr},
      {"123.9", itSBigInt, 123, "w01004"},
      {"-123.9", itSBigInt, uint64_t(-123), "w01004"},
      {"4294967296", itSBigInt, 0x100000000ull, nullptr},
  };
  for (const Case& c : cases) {
    // Flag 1 is passed so that cut fractions post w01004.
    const Result r = convert(itChar, text(c.text), c.to, 0, 0, 1);
    const bool fails = c.diagnostic && c.diagnostic[0] != 'w';
    EXPECT_EQ(r.status == kvSuccess, !fails) << c.text;
    EXPECT_EQ(takeDiagnostics(), c.diagnostic ? diag(c.diagnostic) : diag()) << c.text;
    if (fails) continue;
    // A 64-bit target is limited to 8 bytes, so written holds the whole value on success.
    ASSERT_EQ(r.written.size(), 8u) << c.text;
    EXPECT_EQ(baseGet64(r.written.data()), c.bits) << c.text;
    // Reading the first four bytes natively must give the upper 32 bits, so the stored form puts
    // the high word first whatever the host's byte order.
    uint32_t high;
    std::memcpy(&high, r.written.data(), 4);
    EXPECT_EQ(high, uint32_t(c.bits >> 32)) << "high word first: " << c.text;
  }
  // And back to text, both signs at their ends.
  EXPECT_EQ(str(convert(itSBigInt, big(0x8000000000000000ull), itChar, 30)), "-9223372036854775808");
  // Both extremes must print without overflow in the sign handling, e.g. the minimum signed value
  // keeps its full 19 digits after the minus.
  EXPECT_EQ(str(convert(itUBigInt, big(0xFFFFFFFFFFFFFFFFull), itChar, 30)), "18446744073709551615");
  EXPECT_EQ(str(convert(itSBigInt, big(uint64_t(-5)), itChar, 30)), "-5");
  EXPECT_EQ(str(convert(itSBigInt, big(0), itChar, 30)), "0");
  int32_t small = 0;
  // A 64-bit value narrows to a 32-bit integer when it fits: -70000 comes back unchanged.
  const Result r = convert(itSBigInt, big(uint64_t(-70000)), itSLong, 0);
  std::memcpy(&small, r.written.data(), 4);
  EXPECT_EQ(small, -70000);
  // 2 to the 40th does not fit 32 bits, so the narrowing fails with 22003 rather than keeping the
  // low word.
  EXPECT_NE(convert(itSBigInt, big(1ull << 40), itSLong, 0).status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), diag("22003"));
}

// Packed decimal both ways: digits cut, never rounded; the integer part
// must fit.
TEST_F(NumTest, PackedDecimal) {
  struct Case {
    const char* text;
    uint32_t precision;
    int16_t scale;
    Bytes bytes;
    const char* diagnostic;
  } cases[] = {
      {"123.456", 5, 2, {0x12, 0x34, 0x5C}, "w01004"},
      {"123.455", 5, 2, {0x12, 0x34, 0x5C}, "w01004"},
      {"1234.5", 5, 2, {}, "22003"},
      {"-1.5", 5, 2, {0x00, 0x15, 0x0D}, nullptr},
      {"12345", 4, 0, {0x12, 0x34, 0x5C}, nullptr},  // an even precision is widened by one digit
      {"0", 3, 0, {0x00, 0x0C}, nullptr},
      {"-0.001", 3, 2, {0x00, 0x0C}, "w01004"},
      {"12300", 3, -2, {0x12, 0x3C}, nullptr},
      {"12345", 3, -2, {0x12, 0x3C}, "w01004"},
      {"99999999999999999999", 19, 0, {}, "22003"},
  };
  for (const Case& c : cases) {
    // For a packed target dstSize is the precision in digits and scale the fraction digits; flag 1
    // makes cuts warn.
    const Result r = convert(itChar, text(c.text), itPacked, c.precision, c.scale, 1);
    const bool fails = c.diagnostic && c.diagnostic[0] != 'w';
    EXPECT_EQ(r.status == kvSuccess, !fails) << c.text;
    EXPECT_EQ(takeDiagnostics(), c.diagnostic ? diag(c.diagnostic) : diag()) << c.text;
    EXPECT_FALSE(r.pastRoom) << c.text;
    if (!fails) {
      // Sign nibble C marks positive and D negative: "123.456" at precision 5, scale 2 keeps
      // 123.45 with the third fraction digit dropped, and "123.455" gives the same bytes because
      // digits are cut, not rounded.
      EXPECT_EQ(r.written, c.bytes) << c.text;
    }
  }
  struct Back {
    Bytes bytes;
    int16_t scale;
    const char* text;
  } backs[] = {
      {{0x12, 0x34, 0x5C}, 2, "123.45"},
      {{0x12, 0x34, 0x5D}, 2, "-123.45"},
      {{0x12, 0x34, 0x5F}, 0, "12345"},
      {{0x00, 0x00, 0x5C}, 3, ".005"},
      {{0x00, 0x0D}, 0, "0"},
  };
  // Packed back to text places the point by scale; sign nibble F reads as positive, a negative
  // zero prints as "0", and a value below one has no leading zero (".005").
  for (const Back& b : backs) EXPECT_EQ(str(convert(itPacked, b.bytes, itChar, 20, b.scale)), b.text);
  // A nibble of A in a digit position is no digit, and an empty source has no sign nibble; both
  // fail with 22005.
  EXPECT_NE(convert(itPacked, Bytes{0x1A, 0x0C}, itChar, 20).status, kvSuccess);
  EXPECT_NE(convert(itPacked, Bytes{}, itChar, 20).status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"22005", "22005"}));
}

TEST_F(NumTest, DecimalText) {
  // Exact targets keep precision - scale integer digits and scale fraction
  // digits; approximate ones at most precision digits.
  Result r = convert(itChar, text("-123.456"), itDecimal, 6, 2, 1, 0);
  // -123.456 at precision 6, scale 2, exact, keeps at most 4 integer and 2 fraction digits:
  // 123.45, so point 3 with digits 12345 and a warning for the dropped 6.
  ASSERT_EQ(r.status, kvSuccess);
  EXPECT_EQ(r.written, decimalText(3, "12345", decimalNegative));
  EXPECT_EQ(r.length, 13u);
  EXPECT_EQ(takeDiagnostics(), diag("w01004"));
  // Five integer digits exceed the 6 - 2 = 4 an exact target allows, so this fails with 22003
  // instead of cutting.
  EXPECT_NE(convert(itChar, text("12345.6"), itDecimal, 6, 2, 1, 0).status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), diag("22003"));
  // An approximate target keeps at most 6 digits wherever the point falls: 12345.6789 becomes
  // 123456 with the point after five digits.
  r = convert(itChar, text("12345.6789"), itDecimal, 6, 2, 1, decimalApproximate);
  EXPECT_EQ(r.written, decimalText(5, "123456", decimalApproximate));
  EXPECT_EQ(takeDiagnostics(), diag("w01004"));
  // With scale 2, -0.001 loses every digit and flag 0 means no warning is posted.
  r = convert(itChar, text("-0.001"), itDecimal, 6, 2, 0, 0);
  EXPECT_EQ(r.written, decimalText(1, "0", 0)) << "nothing left is a positive zero";
  // Decimal text as a source; a short buffer or a non-digit is refused.
  EXPECT_EQ(str(convert(itDecimal, decimalText(-1, "25", decimalNegative), itChar, 20)), "-.025");
  EXPECT_EQ(str(convert(itDecimal, decimalText(4, "25", 0), itChar, 20)), "2500");
  // Dropping the last byte leaves fewer digits than the header's count, which is refused with
  // 22005, as is the non-digit in "2x".
  Bytes shortOne = decimalText(1, "25", 0);
  shortOne.pop_back();
  EXPECT_NE(convert(itDecimal, shortOne, itChar, 20).status, kvSuccess);
  EXPECT_NE(convert(itDecimal, decimalText(1, "2x", 0), itChar, 20).status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"22005", "22005"}));
}

// Numbers as text: fixed notation when it fits, then the exact rule (the
// integer part stands, fraction digits go) or, for approximate values,
// exponent notation; scale padding for exact values; the length reported.
TEST_F(NumTest, NumbersToText) {
  struct Case {
    InternalType from;
    Bytes source;
    uint32_t room;
    int16_t scale;
    uint16_t flags;
    const char* text;  // null: fails with 22003
    uint32_t length;
    bool warned;
  } cases[] = {
      {itDouble, raw(0.5), 2, 0, 0, ".5", 2, false},
      {itDouble, raw(1234567.0), 5, 0, 0, "1.2E6", 10, false},
      {itDouble, raw(1234567.0), 5, 0, 1, "1.2E6", 5, true},
      {itDouble, raw(1234567.0), 22, 0, 0, "1234567", 7, false},
      {itDouble, raw(1e300), 22, 0, 0, "1E300", 5, false},
      {itDouble, raw(-1.5e-10), 22, 0, 0, "-.00000000015", 13, false},
      {itDouble, raw(-1.5e-30), 22, 0, 0, "-1.5E-30", 8, false},
      {itDouble, raw(0.1), 22, 0, 0, ".1", 2, false},
      {itDouble, raw(1.0 / 3), 22, 0, 0, ".333333333333333", 16, false},
      {itDouble, raw(2.0 / 3), 22, 0, 0, ".666666666666667", 16, false},
      {itDouble, raw(-1.2345678901234567e-300), 22, 0, 0, "-1.23456789012346E-300", 22, false},
      {itDouble, raw(123456789012345678.0), 22, 0, 0, "123456789012346000", 18, false},
      {itDouble, raw(1.5), 2, 0, 0, "1.", 3, false},  // a point position of 1 cuts, never an exponent
      {itDouble, raw(12.5), 1, 0, 0, nullptr, 0, false},
      {itDouble, raw(1e300), 4, 0, 0, nullptr, 0, false},
      {itDouble, raw(1.5), 22, 2, baseNumExact, "1.50", 4, false},
      {itDouble, raw(1.5), 22, 2, 0, "1.5", 3, false},
      {itFloat, raw(0.1f), 22, 0, 0, ".1", 2, false},
      {itFloat, raw(1.0f / 3), 22, 0, 0, ".3333333", 8, false},
      {itChar, text("-12.50"), 10, 0, 0, "-12.5", 5, false},
      {itChar, text("-12.50"), 10, 3, 0, "-12.500", 7, false},
      {itChar, text("5"), 10, 2, 0, "5.00", 4, false},
      {itChar, text("5"), 3, 2, 0, "5.0", 3, false},  // padding only while room lasts
      {itChar, text("0.5"), 10, 0, 0, ".5", 2, false},
      {itChar, text("123.456"), 5, 0, 0, "123.4", 7, false},
      {itChar, text("123.456"), 5, 0, 1, "123.4", 5, true},
      {itChar, text("123.456"), 4, 0, 0, "123.", 7, false},
      {itChar, text("123.456"), 3, 0, 0, "123", 7, false},
      {itChar, text("123.456"), 2, 0, 0, nullptr, 0, false},
      {itChar, text("-.5"), 2, 0, 0, "0", 3, false},
      {itChar, text("1E5"), 10, 0, 0, "100000", 6, false},
      {itChar, text("1E-3"), 10, 0, 0, ".001", 4, false},
      {itChar, text("0"), 0, 0, 0, nullptr, 0, false},
      // Whole numbers, as a numeric column's text gives them: blanks go,
      // leading zeros and a plus go, minus zero is zero, trailing zeros
      // stay; the integer part must fit whole; a scale pads.
      {itChar, text("123456"), 10, 0, baseNumExact, "123456", 6, false},
      {itChar, text("  9123  "), 10, 0, baseNumExact, "9123", 4, false},
      {itChar, text("-45"), 10, 0, baseNumExact, "-45", 3, false},
      {itChar, text("0"), 10, 0, baseNumExact, "0", 1, false},
      {itChar, text("-0"), 10, 0, 0, "0", 1, false},
      {itChar, text("007"), 10, 0, 0, "7", 1, false},
      {itChar, text("+5"), 10, 0, 0, "5", 1, false},
      {itChar, text("- 5"), 10, 0, 0, "-5", 2, false},
      {itChar, text("12500"), 10, 0, 0, "12500", 5, false},
      {itChar, text("123456"), 6, 0, baseNumExact, "123456", 6, false},
      {itChar, text("123456"), 5, 0, baseNumExact, nullptr, 0, false},
      {itChar, text("-123456"), 6, 0, baseNumExact, nullptr, 0, false},
      {itChar, text("42"), 10, 2, baseNumExact, "42.00", 5, false},
      {itChar, text("42"), 10, -1, baseNumExact, "42", 2, false},
      {itChar, text("12345678901234567890123"), 30, 0, baseNumExact, "12345678901234567890123", 23, false},
      {itSLong, raw(int32_t(-2147483647 - 1)), 20, 0, 0, "-2147483648", 11, false},
      {itULong, raw(uint32_t(4294967295u)), 20, 0, 0, "4294967295", 10, false},
      {itSLong, raw(int32_t(12345)), 4, 0, 0, nullptr, 0, false},
      {itBit, Bytes{1}, 1, 0, 0, "1", 1, false},
  };
  // Each case converts into text with the given room and scale; flag 1 reports the written length
  // and warns on a cut, while flag 0 reports the full length silently ("123.456" in room 5 gives
  // length 7).
  for (const Case& c : cases) {
    const Result r = convert(c.from, c.source, itChar, c.room, c.scale, c.flags);
    const std::vector<std::string> got = takeDiagnostics();
    // Even a failed conversion must not write past the room.
    EXPECT_FALSE(r.pastRoom) << (c.text ? c.text : "(fails)");
    // A case without text must fail with exactly 22003, e.g. 12.5 in a room of 1, or 12345 as an
    // integer in a room of 4.
    if (!c.text) {
      EXPECT_NE(r.status, kvSuccess) << "room " << c.room;
      EXPECT_EQ(got, diag("22003")) << "room " << c.room;
      continue;
    }
    ASSERT_EQ(r.status, kvSuccess) << c.text;
    EXPECT_EQ(str(r), c.text);
    // The length is checked separately from the text because it can exceed what fits, e.g. "123."
    // in room 4 reports 7.
    EXPECT_EQ(r.length, c.length) << c.text;
    EXPECT_EQ(got, c.warned ? diag("w01004") : diag()) << c.text;
  }
}

// A double is written as its 15 correctly rounded significant digits. One
// that is the nearest double to a short decimal (a whole number, 3395.63)
// takes a shorter way to its digits; it must give what the general way
// gives: the digits of to_chars's scientific form, written here in fixed
// notation as the reference.
TEST_F(NumTest, DoublesAsTextGiveTheirFifteenDigitsByEitherWay) {
  // Builds the expected text independently: to_chars in scientific form with 14 digits after the
  // point gives 15 correctly rounded significant digits, and these are laid out in fixed notation
  // with no leading zero before the point and no trailing zeros after it.
  auto reference = [](double value) {
    char text[64];
    // One byte is held back so the terminator written next always fits.
    char* end = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::scientific, 14).ptr;
    *end = 0;
    std::string digits;
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    for (; p < end && *p != 'e'; ++p)
      if (*p != '.') digits += *p;
    // The exponent follows the 'e'; adding one turns it into the count of digits before the point,
    // e.g. 3.39563000000000e+03 gives point 4 and so "3395.63".
    int point = std::atoi(p + 1) + 1;
    const size_t first = digits.find_first_not_of('0');
    // Zero of either sign yields all-zero digits and returns "0" before any sign is added.
    if (first == std::string::npos) return std::string("0");
    point -= int(first);
    digits = digits.substr(first, digits.find_last_not_of('0') + 1 - first);
    std::string fixed = negative ? "-" : "";
    if (point > 0) {
      fixed += digits.substr(0, size_t(point));
      // When the point lies beyond the digits, zeros fill the gap: 1e15 has the one digit "1" and
      // point 16, giving a 1 followed by fifteen zeros.
      if (point > int(digits.size())) fixed += std::string(point - digits.size(), '0');
    }
    if (int(digits.size()) > point) {
      fixed += ".";
      // A point of zero or below puts zeros after the decimal point: 1e-10 has point -9, giving
      // "." plus nine zeros and "1".
      if (point < 0) fixed += std::string(size_t(-point), '0');
      fixed += digits.substr(point > 0 ? size_t(point) : 0);
    }
    return fixed;
  };
  std::vector<double> values = {0.0, -0.0, 1, -1, 0.1, 0.3, 3395.63, -9344.43, 0.5, 1e-10, 1.5e-11, 123456789012345.0,
                                999999999999999.0, 1e15, 1e15 + 2, 123456789.0123456, 12345.6789012345, 0.0001,
                                1.0 / 3, 2.0 / 3, 1e300, -1.2345678901234567e-300, 4.9e-324, 9007199254740993.0,
                                99999999.99, 0.000000000099999999, 5e-11, 1234567.12345678901};
  // Decimals of every length and place count around the shortcut's edges,
  // and doubles of every bit pattern.
  uint64_t state = 88172645463325252ull;
  // A xorshift generator with a fixed seed, so every run checks the same values.
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  for (int i = 0; i < 20000; ++i) {
    // Odd steps draw up to 16 digits and even steps up to 6, divided by a power of ten from 1 to
    // 1e12, so short decimals of every length and number of places are covered.
    const uint64_t digits = next() % (i % 2 ? 10000000000000000ull : 1000000ull);
    const double value = double(digits) / powers[next() % 13];
    // Two values in three stay positive; the rest are negated so both signs are covered.
    values.push_back(i % 3 ? value : -value);
    uint64_t bits = next();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    // Random bit patterns can be NaN or infinity, which have no 15-digit form, so only finite ones
    // are kept.
    if (std::isfinite(any)) values.push_back(any);
  }
  // The 1000-byte room never forces a cut, so only digit generation is under test.
  std::vector<unsigned char> out(1000);
  for (double value : values) {
    uint32_t length = 0;
    ASSERT_EQ(BaseConvertNum(itDouble, &value, 8, itChar, out.data(), &length, uint32_t(out.size()), 0, 0),
              kvSuccess)
        << value;
    // On a mismatch, hexfloat prints the exact bits of the failing double.
    EXPECT_EQ(std::string(out.begin(), out.begin() + length), reference(value)) << std::hexfloat << value;
  }
}

// Doubles into integer forms: the whole part, the fraction cut; NaN and
// infinity have no whole part and fail.
TEST_F(NumTest, DoublesIntoIntegerForms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    InternalType to;
    int64_t expected;
    const char* diagnostic;
  } cases[] = {
      {2147483647.9, itSLong, 2147483647, "w01004"},
      {2147483648.0, itSLong, 0, "22003"},
      {-2147483648.5, itSLong, -2147483648LL, "w01004"},
      {-2147483649.0, itSLong, 0, "22003"},
      {4294967295.0, itULong, 4294967295LL, nullptr},
      {4294967296.0, itULong, 0, "22003"},
      {-0.5, itULong, 0, "w01004"},
      {-1.0, itULong, 0, "22003"},
      {-0.5, itBit, 0, "22003"},
      {1.5, itBit, 1, "w01004"},
      {300.0, itUTinyInt, 0, "22003"},
      {-40000.0, itSShort, 0, "22003"},
      {nan, itSLong, 0, "22003"},
      {nan, itULong, 0, "22003"},
      {inf, itSShort, 0, "22003"},
      {-inf, itBit, 0, "22003"},
      {nan, itSBigInt, 0, "22003"},
      {inf, itPacked, 0, "22003"},
      {nan, itDate, 0, "22003"},
      {inf, itTimestamp, 0, "22003"},
  };
  for (const Case& c : cases) {
    // dstSize 10 serves as the precision for the packed case; flag 1 makes cut fractions warn.
    const Result r = convert(itDouble, raw(c.value), c.to, 10, 0, 1);
    const bool fails = c.diagnostic && c.diagnostic[0] != 'w';
    EXPECT_EQ(r.status == kvSuccess, !fails) << c.value << " into " << c.to;
    EXPECT_EQ(takeDiagnostics(), c.diagnostic ? diag(c.diagnostic) : diag()) << c.value << " into " << c.to;
    if (fails) continue;
    int64_t value = 0;
    if (c.to == itSLong) { int32_t v; std::memcpy(&v, r.written.data(), 4); value = v; }
    else if (c.to == itULong) { uint32_t v; std::memcpy(&v, r.written.data(), 4); value = v; }
    else value = r.written[0];
    EXPECT_EQ(value, c.expected) << c.value;
  }
  // Into float and double: infinity fits only a double; NaN stays NaN.
  EXPECT_NE(convert(itDouble, raw(inf), itFloat, 0).status, kvSuccess);
  EXPECT_NE(convert(itDouble, raw(3.5e38), itFloat, 0).status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"22003", "22003"}));
  float single = 0;
  Result r = convert(itDouble, raw(nan), itFloat, 0);
  std::memcpy(&single, r.written.data(), 4);
  EXPECT_TRUE(std::isnan(single));
  // A double target takes infinity as it is.
  r = convert(itDouble, raw(inf), itDouble, 0);
  double real = 0;
  std::memcpy(&real, r.written.data(), 8);
  EXPECT_EQ(real, inf);
}

TEST_F(NumTest, TextIntoFloatAndDouble) {
  struct Case {
    const char* text;
    InternalType to;
    double value;
    const char* diagnostic;
  } cases[] = {
      {"1.5", itDouble, 1.5, nullptr},
      {"123456789", itDouble, 123456789.0, nullptr},
      {"0.1", itDouble, 0.1, nullptr},
      {"-2.5E-3", itDouble, -0.0025, nullptr},
      {"1E308", itDouble, 1e308, nullptr},
      {"1E309", itDouble, 0, "22003"},
      {"1E-400", itDouble, 0, "22003"},
      {"12345678901234567890123", itDouble, 1.234567890123456e22, nullptr},  // 16 digits are used
      {"1.5", itFloat, 1.5, nullptr},
      {"3.5E38", itFloat, 0, "22003"},
  };
  for (const Case& c : cases) {
    // No flags are passed; none of these cases cuts a fraction.
    const Result r = convert(itChar, text(c.text), c.to, 0);
    EXPECT_EQ(r.status == kvSuccess, c.diagnostic == nullptr) << c.text;
    EXPECT_EQ(takeDiagnostics(), c.diagnostic ? diag(c.diagnostic) : diag()) << c.text;
    if (c.diagnostic) continue;
    double value;
    if (c.to == itFloat) {
      float single;
      std::memcpy(&single, r.written.data(), 4);
      value = single;
    } else {
      std::memcpy(&value, r.written.data(), 8);
    }
    // Exact equality holds because each expected value is the nearest double (or float) to the
    // text that was read.
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// Dates read as day numbers, times as seconds, timestamps as day-number
// doubles; and back.
TEST_F(NumTest, DatesAndTimesAsNumbers) {
  // The tests require year 1, month 1, day 1 to read as day number 1721426 and to convert back to
  // the same date.
  const DATE_STRUCT day1 = {1, 1, 1};
  // 1:01:01 reads as 3600 + 60 + 1 = 3661 seconds.
  const TIME_STRUCT oneHour = {1, 1, 1};
  // Noon adds half a day to the day number, giving 2451545.5.
  const TIMESTAMP_STRUCT noon = {2000, 1, 1, 12, 0, 0, 0};
  int32_t number = 0;
  std::memcpy(&number, convert(itDate, raw(day1), itSLong, 0).written.data(), 4);
  EXPECT_EQ(number, 1721426);
  uint32_t seconds = 0;
  std::memcpy(&seconds, convert(itTime, raw(oneHour), itULong, 0).written.data(), 4);
  EXPECT_EQ(seconds, 3661u);
  double real = 0;
  std::memcpy(&real, convert(itTimestamp, raw(noon), itDouble, 0).written.data(), 8);
  EXPECT_EQ(real, 2451545.5);

  DATE_STRUCT date{};
  // Six bytes cover the three 16-bit date fields; a time also takes six, a timestamp sixteen.
  std::memcpy(&date, convert(itSLong, raw(int32_t(1721426)), itDate, 0).written.data(), 6);
  EXPECT_EQ(date.year, 1);
  EXPECT_EQ(date.month, 1);
  EXPECT_EQ(date.day, 1);
  TIME_STRUCT time{};
  std::memcpy(&time, convert(itULong, raw(uint32_t(3661)), itTime, 0).written.data(), 6);
  EXPECT_EQ(time.hour, 1);
  EXPECT_EQ(time.second, 1);
  TIMESTAMP_STRUCT stamp{};
  std::memcpy(&stamp, convert(itDouble, raw(2451545.5), itTimestamp, 0).written.data(), 16);
  EXPECT_EQ(stamp.year, 2000);
  EXPECT_EQ(stamp.hour, 12);
  EXPECT_EQ(stamp.fraction, 0u);
  EXPECT_TRUE(takeDiagnostics().empty());

  // A time of day survives the trip through a double to the millisecond.
  const TIMESTAMP_STRUCT odd = {1995, 7, 4, 10, 0, 1, 250000000};
  std::memcpy(&real, convert(itTimestamp, raw(odd), itDouble, 0).written.data(), 8);
  std::memcpy(&stamp, convert(itDouble, raw(real), itTimestamp, 0).written.data(), 16);
  EXPECT_EQ(stamp.hour, 10);
  EXPECT_EQ(stamp.minute, 0);
  EXPECT_EQ(stamp.second, 1);
  EXPECT_EQ(stamp.fraction, 250000000u);

  // Day numbers outside the calendar and seconds beyond a day fail.
  EXPECT_NE(convert(itSLong, raw(int32_t(0)), itDate, 0).status, kvSuccess);
  EXPECT_NE(convert(itDouble, raw(-5.5), itTimestamp, 0).status, kvSuccess);
  EXPECT_NE(convert(itDouble, raw(1e300), itTimestamp, 0).status, kvSuccess);
  EXPECT_NE(convert(itULong, raw(uint32_t(86400)), itTime, 0).status, kvSuccess);
  EXPECT_NE(convert(itDate, raw(DATE_STRUCT{2000, 2, 30}), itSLong, 0).status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"22008", "22008", "22008", "22003", "22008"}));
}

TEST_F(NumTest, BadSourcesAndTargets) {
  // A bit source holding 2 is no bit value (22005); binary cannot be a number in either direction
  // (07006).
  EXPECT_NE(convert(itBit, Bytes{2}, itSLong, 0).status, kvSuccess);
  EXPECT_NE(convert(itBinary, Bytes{1, 2}, itSLong, 0).status, kvSuccess);
  EXPECT_NE(convert(itSLong, raw(int32_t(1)), itBinary, 0).status, kvSuccess);
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"22005", "07006", "07006"}));
  uint32_t length = 0;
  unsigned char out[8];
  // A negative source length of -5 is refused before conversion with S1090.
  EXPECT_NE(BaseConvertNum(itChar, "1", -5, itSLong, out, &length, 0, 0, 0), kvSuccess);
  EXPECT_EQ(takeDiagnostics(), diag("S1090"));
}

}  // namespace
