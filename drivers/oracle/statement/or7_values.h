// The server's internal value formats, both ways: NUMBER (and VARNUM, a
// NUMBER behind a length byte) and DATE. Pure functions over bytes, so that
// unit tables and a fuzz target reach them without a server.
//
// DATE, 7 bytes:
//   byte  0          1            2      3    4         5           6
//         century+100 year%100+100 month  day  hour + 1  minute + 1  second + 1
//
// NUMBER, 1 to 21 bytes: an exponent byte, then base-100 digits, most
// significant first. Positive: exponent byte 0xC1 + k, where the first digit
// counts 100^k, and each digit d is stored as d + 1. Negative: the exponent
// byte is the one's complement of the positive one, each digit is stored as
// 101 - d, and a byte 102 ends the number when it has fewer than 21 bytes.
// Zero is the single byte 0x80. VARNUM: a length byte (1-21), then those
// bytes.
//
// The other side is the framework's decimal text form (itDecimal in
// base_internal_type.h): a header with the decimal point's position counted
// in digits from the left, the digit count and the sign, then ASCII digits
// with no leading or trailing zero (zero is "0" with point 1).
#pragma once

#include "base/convert/base_internal_type.h"

#include <cstdint>

enum : uint32_t {
  or7NumberMaxBytes = 21,  // exponent byte and 20 base-100 digits
  or7VarnumMaxBytes = 22,  // a length byte and a NUMBER
  or7DateBytes = 7,
  or7NumberMaxDigits = 40,  // decimal digits of 20 base-100 digits
  // Room for the decimal text of any NUMBER: the header and 40 digits.
  or7DecimalBytes = baseDecimalHeaderBytes + or7NumberMaxDigits,
};

// NUMBER bytes into decimal text at out (or7DecimalBytes of room); *outLength
// receives the bytes written. False, writing nothing, when the bytes are no
// NUMBER: empty, too long, a digit or terminator out of range, a first
// digit of 0 (the server writes its numbers normalised), or one of the
// infinities the format can also hold.
bool or7DecodeNumber(const uint8_t* bytes, uint32_t length, unsigned char* out, uint32_t* outLength);

// What or7EncodeNumber made of a value.
enum Or7EncodeResult : int {
  or7EncodeOk = 0,
  or7EncodeTooSmall = 1,  // below the smallest exponent a NUMBER holds (1201)
  or7EncodeTooLarge = 2,  // above the largest (1202)
  or7EncodeBadInput = 3,  // the decimal text is malformed
};
// Decimal text (length bytes, header and digits) into NUMBER bytes at out
// (or7NumberMaxBytes of room). A value with more than 40 significant digits,
// or more than the 20 base-100 digits hold once aligned, is rounded half up
// at the last digit kept. The exponent is checked after rounding: a NUMBER's
// exponent byte holds base-100 exponents -64 to 62, so the value's magnitude
// must lie in [1e-128, 1e126).
Or7EncodeResult or7EncodeNumber(const unsigned char* decimal, uint32_t length, uint8_t* out, uint32_t* outLength);

// A VARNUM (length byte first) of length bytes: whether it is one, and its
// NUMBER bytes. The length byte must equal the bytes that follow.
bool or7SplitVarnum(const uint8_t* bytes, uint32_t length, const uint8_t** number, uint32_t* numberLength);

// DATE bytes into a timestamp (fraction 0). False when a field is out of its
// range (month 1-12, day 1-31, hour, minute and second bytes 1-24, 1-60,
// 1-60) or the year is not 1 to 9999.
bool or7DecodeDate(const uint8_t bytes[or7DateBytes], SQL_TIMESTAMP_STRUCT* out);
// A timestamp into DATE bytes; the fraction is dropped (a DATE keeps whole
// seconds). False when the year is not 1 to 9999 or another field is out of
// its range.
bool or7EncodeDate(const SQL_TIMESTAMP_STRUCT& value, uint8_t out[or7DateBytes]);
