// The NUMBER, VARNUM and DATE formats; see or7_values.h.
#include "drivers/oracle/statement/or7_values.h"

#include <cstring>

namespace {

enum : uint8_t {
  zeroByte = 0x80,
  positiveBase = 0xC1,  // the exponent byte of a positive number whose first digit counts 100^0
  negativeEnd = 102,    // ends a negative number shorter than 21 bytes
};

// Writes decimal text from digits (ASCII, count of them) with the point and
// sign, stripping leading and trailing zeros.
void writeDecimal(const char* digits, uint32_t count, int32_t point, bool negative, unsigned char* out,
                  uint32_t* outLength) {
  uint32_t first = 0;
  while (first < count && digits[first] == '0') {
    ++first;
    --point;
  }
  uint32_t end = count;
  while (end > first && digits[end - 1] == '0') --end;
  BaseDecimalHeader header{};
  if (end == first) {
    header.point = 1;
    header.digitCount = 1;
    header.flags = 0;
    basePutDecimalHeader(out, header);
    out[baseDecimalHeaderBytes] = '0';
    *outLength = baseDecimalHeaderBytes + 1;
    return;
  }
  header.point = int16_t(point);
  header.digitCount = uint16_t(end - first);
  header.flags = negative ? uint32_t(decimalNegative) : 0u;
  basePutDecimalHeader(out, header);
  std::memcpy(out + baseDecimalHeaderBytes, digits + first, end - first);
  *outLength = baseDecimalHeaderBytes + (end - first);
}

}  // namespace

bool or7DecodeNumber(const uint8_t* bytes, uint32_t length, unsigned char* out, uint32_t* outLength) {
  if (!bytes || length == 0 || length > or7NumberMaxBytes) return false;
  if (bytes[0] == zeroByte) {
    if (length != 1) return false;
    writeDecimal("0", 1, 1, false, out, outLength);
    return true;
  }
  const bool negative = bytes[0] < zeroByte;
  const uint8_t exponent = negative ? uint8_t(~bytes[0]) : bytes[0];
  // 0x80 is zero's byte, never an exponent: a negative number cannot have
  // its complement 0x7F.
  if (exponent == zeroByte) return false;
  uint32_t digitBytes = length - 1;
  // A negative number shorter than the longest ends with its terminator.
  if (negative && digitBytes > 0 && bytes[length - 1] == negativeEnd) --digitBytes;
  if (digitBytes == 0 || digitBytes > or7NumberMaxDigits / 2) return false;
  char digits[or7NumberMaxDigits];
  for (uint32_t i = 0; i < digitBytes; ++i) {
    const int stored = bytes[1 + i];
    const int digit = negative ? 101 - stored : stored - 1;
    if (digit < 0 || digit > 99) return false;
    // The server writes its numbers normalised: the first digit is never 0.
    if (i == 0 && digit == 0) return false;
    digits[2 * i] = char('0' + digit / 10);
    digits[2 * i + 1] = char('0' + digit % 10);
  }
  // The first base-100 digit counts 100^(exponent - 0xC1): its two decimal
  // digits stand left of a point 2 * (exponent - 0xC0) digits in.
  const int32_t point = 2 * int32_t(exponent & 0x7F) - 128;
  writeDecimal(digits, 2 * digitBytes, point, negative, out, outLength);
  return true;
}

Or7EncodeResult or7EncodeNumber(const unsigned char* decimal, uint32_t length, uint8_t* out, uint32_t* outLength) {
  if (!decimal || length < baseDecimalHeaderBytes) return or7EncodeBadInput;
  const BaseDecimalHeader header = baseGetDecimalHeader(decimal);
  if (header.digitCount == 0 || header.digitCount > length - baseDecimalHeaderBytes) return or7EncodeBadInput;
  const unsigned char* source = decimal + baseDecimalHeaderBytes;
  // Digits with room for one alignment zero in front, a carry and an even
  // tail behind the 79 significant digits at most that come in.
  char digits[96];
  uint32_t count = 0;
  int32_t point = header.point;
  for (uint32_t i = 0; i < header.digitCount; ++i) {
    if (source[i] < '0' || source[i] > '9') return or7EncodeBadInput;
    if (count == 0 && source[i] == '0') {
      --point;
      continue;
    }
    if (count >= sizeof(digits) - 4) return or7EncodeBadInput;
    digits[count++] = char(source[i]);
  }
  while (count > 0 && digits[count - 1] == '0') --count;
  if (count == 0) {
    out[0] = zeroByte;
    *outLength = 1;
    return or7EncodeOk;
  }
  const bool negative = (header.flags & decimalNegative) != 0;
  for (int pass = 0; pass < 2; ++pass) {
    // Align: the point must fall between base-100 digits.
    if (point % 2 != 0) {
      std::memmove(digits + 1, digits, count);
      digits[0] = '0';
      ++count;
      ++point;
    }
    if (count <= or7NumberMaxDigits) break;
    // Round half up at the 40th digit; a carry out of the first digit makes
    // the value one digit longer, which is aligned again.
    const bool roundUp = digits[or7NumberMaxDigits] >= '5';
    count = or7NumberMaxDigits;
    if (!roundUp) break;
    int32_t i = int32_t(count) - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
      break;
    }
    std::memmove(digits + 1, digits, count);
    digits[0] = '1';
    ++count;
    ++point;
    // Drop the zeros behind the carry and align once more.
    while (count > 1 && digits[count - 1] == '0') --count;
  }
  while (count > 0 && digits[count - 1] == '0') --count;
  // A leading alignment zero pair may have come from rounding: the first
  // base-100 digit is never 0.
  if (count % 2 != 0) digits[count++] = '0';
  // The first base-100 digit counts 100^(point / 2 - 1).
  const int32_t exponent = point / 2 - 1;
  if (exponent < -64) return or7EncodeTooSmall;
  if (exponent > 62) return or7EncodeTooLarge;
  const uint8_t positiveExponent = uint8_t(positiveBase + exponent);
  const uint32_t digitBytes = count / 2;
  out[0] = negative ? uint8_t(~positiveExponent) : positiveExponent;
  for (uint32_t i = 0; i < digitBytes; ++i) {
    const int digit = (digits[2 * i] - '0') * 10 + (digits[2 * i + 1] - '0');
    out[1 + i] = uint8_t(negative ? 101 - digit : digit + 1);
  }
  uint32_t bytes = 1 + digitBytes;
  if (negative && bytes < or7NumberMaxBytes) out[bytes++] = negativeEnd;
  *outLength = bytes;
  return or7EncodeOk;
}

bool or7SplitVarnum(const uint8_t* bytes, uint32_t length, const uint8_t** number, uint32_t* numberLength) {
  if (!bytes || length < 2 || length > or7VarnumMaxBytes) return false;
  if (bytes[0] != length - 1) return false;
  *number = bytes + 1;
  *numberLength = length - 1;
  return true;
}

bool or7DecodeDate(const uint8_t bytes[or7DateBytes], SQL_TIMESTAMP_STRUCT* out) {
  const int32_t year = int32_t(bytes[0]) * 100 + int32_t(bytes[1]) - 10100;
  if (bytes[0] < 100 || bytes[1] < 100 || bytes[1] > 199 || year < 1 || year > 9999) return false;
  if (bytes[2] < 1 || bytes[2] > 12 || bytes[3] < 1 || bytes[3] > 31) return false;
  if (bytes[4] < 1 || bytes[4] > 24 || bytes[5] < 1 || bytes[5] > 60 || bytes[6] < 1 || bytes[6] > 60) return false;
  out->year = SQLSMALLINT(year);
  out->month = bytes[2];
  out->day = bytes[3];
  out->hour = SQLUSMALLINT(bytes[4] - 1);
  out->minute = SQLUSMALLINT(bytes[5] - 1);
  out->second = SQLUSMALLINT(bytes[6] - 1);
  out->fraction = 0;
  return true;
}

bool or7EncodeDate(const SQL_TIMESTAMP_STRUCT& value, uint8_t out[or7DateBytes]) {
  if (value.year < 1 || value.year > 9999 || value.month < 1 || value.month > 12 || value.day < 1 ||
      value.day > 31 || value.hour > 23 || value.minute > 59 || value.second > 59)
    return false;
  out[0] = uint8_t(value.year / 100 + 100);
  out[1] = uint8_t(value.year % 100 + 100);
  out[2] = uint8_t(value.month);
  out[3] = uint8_t(value.day);
  out[4] = uint8_t(value.hour + 1);
  out[5] = uint8_t(value.minute + 1);
  out[6] = uint8_t(value.second + 1);
  return true;
}
