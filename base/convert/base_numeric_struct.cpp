// SQL_C_NUMERIC to and from decimal text; see base_numeric_struct.h.
#include "base/convert/base_numeric_struct.h"

#include "base/convert/base_num_convert.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_message_ids.h"
#include "base/handles/base_messages.h"

#include <cstring>

namespace {

using Magnitude = unsigned __int128;

// Byte offsets in the structure.
enum : uint32_t { offPrecision = 0, offScale = 1, offSign = 2, offMagnitude = 3 };

KvStatus outOfRange() {
  addOdbcError(stateNumericRange, msgNumericOverflow);
  return kvFailure;
}

uint32_t effectivePrecision(uint32_t precision) {
  return precision >= 1 && precision <= baseNumericMaxPrecision ? precision : baseNumericMaxPrecision;
}

}  // namespace

KvStatus baseNumericStructToDecimalText(const void* numeric, uint32_t precision, int16_t scale, unsigned char* out,
                                        uint32_t* length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(numeric);
  Magnitude magnitude = 0;
  for (int i = 15; i >= 0; --i) magnitude = (magnitude << 8) | bytes[offMagnitude + i];

  // The digits, least significant first, then turned around.
  char digits[40];
  uint32_t count = 0;
  do {
    digits[count++] = char('0' + int(magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (precision >= 1 && precision <= baseNumericMaxPrecision && count > precision) return outOfRange();
  for (uint32_t i = 0; i < count / 2; ++i) std::swap(digits[i], digits[count - 1 - i]);

  const bool zero = count == 1 && digits[0] == '0';
  const int32_t point = zero ? 1 : int32_t(count) - scale;
  if (point > INT16_MAX || point < INT16_MIN) return outOfRange();
  const BaseDecimalHeader header{int16_t(point), uint16_t(count),
                                 (!zero && bytes[offSign] == 0) ? uint32_t(decimalNegative) : 0u};
  basePutDecimalHeader(out, header);
  std::memcpy(out + baseDecimalHeaderBytes, digits, count);
  *length = baseDecimalHeaderBytes + count;
  return kvSuccess;
}

KvStatus baseNumericStructFromValue(InternalType type, const void* data, int32_t length, int16_t sourceScale,
                                    uint32_t precision, int16_t scale, void* out) {
  precision = effectivePrecision(precision);
  // A packed decimal is read at its own scale first, whole: the scale of a
  // conversion is both the source's (packed) and the target's.
  unsigned char whole[baseDecimalHeaderBytes + 80];
  if (type == itPacked) {
    basePutDecimalHeader(whole, BaseDecimalHeader{0, 0, 0});
    uint32_t written = 0;
    if (BaseConvertNum(type, data, length, itDecimal, whole, &written, 79, sourceScale, baseNumWarn) != kvSuccess) {
      return kvFailure;
    }
    type = itDecimal;
    data = whole;
    length = int32_t(written);
  }
  // The value as exact decimal text of the precision and scale: a whole part
  // too long fails, fraction digits beyond the scale are cut and warned of.
  unsigned char text[baseDecimalHeaderBytes + 80];
  basePutDecimalHeader(text, BaseDecimalHeader{0, 0, 0});
  uint32_t written = 0;
  if (BaseConvertNum(type, data, length, itDecimal, text, &written, precision, scale, baseNumWarn) != kvSuccess) {
    return kvFailure;
  }
  const BaseDecimalHeader header = baseGetDecimalHeader(text);
  Magnitude magnitude = 0;
  const bool zero = header.digitCount == 1 && text[baseDecimalHeaderBytes] == '0';
  if (!zero) {
    for (uint32_t i = 0; i < header.digitCount; ++i) magnitude = magnitude * 10 + (text[baseDecimalHeaderBytes + i] - '0');
    // The digits hold at most scale fraction digits, so the magnitude at the
    // scale is the digits followed by zeros; the whole part's check keeps it
    // below 10^precision.
    for (int32_t zeros = int32_t(scale) - (int32_t(header.digitCount) - header.point); zeros > 0; --zeros) {
      magnitude *= 10;
    }
  }
  unsigned char* bytes = static_cast<unsigned char*>(out);
  bytes[offPrecision] = uint8_t(precision);
  bytes[offScale] = uint8_t(int8_t(scale));
  bytes[offSign] = (!zero && (header.flags & decimalNegative)) ? 0 : 1;
  for (int i = 0; i < 16; ++i) {
    bytes[offMagnitude + i] = uint8_t(magnitude & 0xFF);
    magnitude >>= 8;
  }
  return kvSuccess;
}
