// The client's value forms; see inf_values.h.
#include "drivers/informix/statement/inf_values.h"

#include "base/convert/base_internal_type.h"

#include <cstring>

namespace {

// The exponent bounds are the client's base-100 range. maxDecimalDigits is two decimal digits for
// each base-100 digit: it sizes the digit buffer of infDecimalToInternal and caps the aligned
// digits of infDecimalFromInternal.
enum : int { exponentMin = -64, exponentMax = 63, maxDecimalDigits = 2 * infDecimalMaxDigits };

}  // namespace

bool infDecimalIsValid(const InfDecimal& value) {
  // A decimal whose sign is NULL passes this check, so a caller that needs a value must test the
  // sign as well, as infDecimalToInternal does.
  if (value.sign != infDecimalPositive && value.sign != infDecimalNegative && value.sign != infDecimalNull)
    return false;
  if (value.digitCount < 0 || value.digitCount > infDecimalMaxDigits) return false;
  if (value.exponent < exponentMin || value.exponent > exponentMax) return false;
  // Only the first digitCount digits are checked; entries past them are never read.
  for (int i = 0; i < value.digitCount; ++i)
    if (value.digits[i] > 99) return false;
  return true;
}

bool infDecimalToInternal(const InfDecimal& value, unsigned char* out, uint32_t* length) {
  if (!infDecimalIsValid(value) || value.sign == infDecimalNull) return false;
  // Two decimal digits for each base-100 digit; the point stands after
  // 2 * exponent of them.
  char digits[maxDecimalDigits];
  int count = 0;
  for (int i = 0; i < value.digitCount; ++i) {
    digits[count++] = char('0' + value.digits[i] / 10);
    digits[count++] = char('0' + value.digits[i] % 10);
  }
  // Worked example: digits {12, 34} with exponent 1 expand to "1234" with point 2, that is 12.34.
  // Digits {5} with exponent 0 give "05" with point 0; dropping the leading zero leaves "5" with
  // point -1, still 0.05.
  int32_t point = 2 * int32_t(value.exponent);
  int first = 0;
  while (first < count && digits[first] == '0') {
    ++first;
    --point;
  }
  int last = count;
  while (last > first && digits[last - 1] == '0') --last;
  BaseDecimalHeader header{};
  // No significant digit (digitCount 0 or all zeros) gives the single digit "0" with point 1, and
  // the negative flag is never set, so a negative zero comes out as plain zero.
  if (first == last) {
    // Zero.
    header.point = 1;
    header.digitCount = 1;
    header.flags = 0;
    basePutDecimalHeader(out, header);
    out[baseDecimalHeaderBytes] = '0';
    *length = baseDecimalHeaderBytes + 1;
    return true;
  }
  header.point = int16_t(point);
  header.digitCount = uint16_t(last - first);
  header.flags = value.sign == infDecimalNegative ? uint32_t(decimalNegative) : 0u;
  basePutDecimalHeader(out, header);
  std::memcpy(out + baseDecimalHeaderBytes, digits + first, size_t(last - first));
  *length = baseDecimalHeaderBytes + uint32_t(last - first);
  return true;
}

bool infDecimalFromInternal(const unsigned char* text, uint32_t length, InfDecimal* out) {
  std::memset(out, 0, sizeof(*out));
  // The header must be there before it is read; after this check, length minus the header bytes
  // cannot wrap below zero.
  if (length < baseDecimalHeaderBytes) return false;
  const BaseDecimalHeader header = baseGetDecimalHeader(text);
  if (header.digitCount > length - baseDecimalHeaderBytes) return false;
  const unsigned char* digits = text + baseDecimalHeaderBytes;
  // Significant digits only: leading zeros move the point, trailing ones go.
  uint32_t first = 0, last = header.digitCount;
  int32_t point = header.point;
  for (uint32_t i = 0; i < header.digitCount; ++i)
    if (digits[i] < '0' || digits[i] > '9') return false;
  while (first < last && digits[first] == '0') {
    ++first;
    --point;
  }
  while (last > first && digits[last - 1] == '0') --last;
  out->sign = (header.flags & decimalNegative) ? infDecimalNegative : infDecimalPositive;
  // Zero keeps the cleared exponent and digitCount, so it leaves with digitCount 0 and sign
  // positive whatever the flags said.
  if (first == last) {
    out->sign = infDecimalPositive;
    return true;
  }
  // Base-100 pairs: an odd point takes a zero digit in front.
  std::string aligned(reinterpret_cast<const char*>(digits + first), last - first);
  // Worked example: "123" with point 1 (1.23) has an odd point, so it becomes "0123" with point 2.
  // That gives pairs 01 and 23 with exponent 1. For 0.05, "5" with point -1 becomes "05" with
  // point 0, so the digit is 5 and the exponent is 0.
  if (point % 2 != 0) {
    aligned.insert(0, 1, '0');
    ++point;
  }
  // An odd digit count is padded with a trailing zero, which does not change the value, so the
  // last base-100 digit is complete.
  if (aligned.size() % 2) aligned += '0';
  // This check comes after the padding, so 32 significant digits that need a leading zero (33
  // aligned) are also refused.
  if (aligned.size() > size_t(maxDecimalDigits)) return false;
  const int32_t exponent = point / 2;
  if (exponent < exponentMin || exponent > exponentMax) return false;
  out->exponent = int16_t(exponent);
  out->digitCount = int16_t(aligned.size() / 2);
  for (size_t i = 0; i < aligned.size(); i += 2)
    out->digits[i / 2] = uint8_t((aligned[i] - '0') * 10 + (aligned[i + 1] - '0'));
  return true;
}

bool infDatetimeSpan(int16_t qualifier, uint32_t* first, uint32_t* last) {
  // Where each field starts and ends in "yyyy-mm-dd hh:mm:ss.fffff".
  const int start = infQualifierFirst(qualifier);
  const int end = infQualifierLast(qualifier);
  // Offsets into "yyyy-mm-dd hh:mm:ss.fffff": a field starts at 0, 5, 8, 11, 14, 17 or 20. A
  // qualifier starting at a fraction digit is refused, since only infFieldFraction is accepted as
  // a start.
  switch (start) {
    case infFieldYear: *first = 0; break;
    case infFieldMonth: *first = 5; break;
    case infFieldDay: *first = 8; break;
    case infFieldHour: *first = 11; break;
    case infFieldMinute: *first = 14; break;
    case infFieldSecond: *first = 17; break;
    case infFieldFraction: *first = 20; break;
    default: return false;
  }
  switch (end) {
    case infFieldYear: *last = 3; break;
    case infFieldMonth: *last = 6; break;
    case infFieldDay: *last = 9; break;
    case infFieldHour: *last = 12; break;
    case infFieldMinute: *last = 15; break;
    case infFieldSecond: *last = 18; break;
    default:
      if (end < infFieldFraction1 || end > infFieldFraction5) return false;
      *last = uint32_t(20 + end - infFieldFraction1);
      break;
  }
  // A qualifier that starts after it ends, such as HOUR TO YEAR, is refused.
  return *first <= *last;
}

bool infCompleteDatetime(const std::string& text, int16_t qualifier, std::string* completed) {
  uint32_t first = 0, last = 0;
  if (!infDatetimeSpan(qualifier, &first, &last)) return false;
  // Worked example: HOUR TO MINUTE spans 11..15, so five characters "hh:mm" are needed. Characters
  // of the text beyond the span are ignored.
  const uint32_t spanChars = last - first + 1;
  if (text.size() < spanChars) return false;
  //                     0123456789012345678901234
  std::string full =    "1111-11-11 11:11:11.00000";
  const std::string after = "0000-01-01 00:00:00.00000";
  // Only the positions after the span take the defaults of after; those before it keep "1111-11-11
  // 11:11:11". HOUR TO MINUTE "10:30" becomes "1111-11-11 10:30:00.00000".
  for (uint32_t i = last + 1; i < full.size(); ++i) full[i] = after[i];
  full.replace(first, spanChars, text, 0, spanChars);
  // The separators are the form's, whatever the text had there.
  const struct {
    uint32_t at;
    char c;
  } separators[] = {{4, '-'}, {7, '-'}, {10, ' '}, {13, ':'}, {16, ':'}, {19, '.'}};
  for (const auto& s : separators) full[s.at] = s.c;
  for (uint32_t i = 0; i < full.size(); ++i) {
    const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16 || i == 19;
    // Every non-separator position must be a digit, so a blank or sign inside the span makes the
    // completion fail.
    if (!separator && (full[i] < '0' || full[i] > '9')) return false;
  }
  *completed = full;
  return true;
}
