// The client's value forms as the stand-in keeps them (see
// inf_standin_values.h), and the library's value routines over them
// (rtypname, dectodbl, dttoasc ...).
#include "tests/standins/informix/inf_standin_values.h"

#include "tests/standins/core/standin_dialect.h"
#include "tests/standins/informix/inf_standin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace infstandin {

namespace {

// True only for the ASCII digits 0 to 9, so signs, points and spaces are left to the callers.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits and the place of the point in them, from a number's text.
bool parseNumber(const std::string& text, bool* negative, std::string* digits, int* point) {
  // Splits a number's text into its sign, its bare digits and the point's place, counted as digits
  // before it. An exponent moves the point, so " -12.5e1 " gives negative, "125" and point 3. It
  // returns false when there is no digit, when an exponent has no digit or more than five, or when
  // anything but spaces follows.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  *negative = false;
  // A leading '+' is taken and leaves the number positive.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) *negative = text[i++] == '-';
  digits->clear();
  *point = -1;
  bool any = false;
  for (; i < text.size(); ++i) {
    if (isDigit(text[i])) {
      *digits += text[i];
      any = true;
    } else if (text[i] == '.' && *point < 0) {
      *point = int(digits->size());
    } else {
      break;
    }
  }
  // "-", "." and "" have no digit and are refused here.
  if (!any) return false;
  // A text without a point has its point after its last digit.
  if (*point < 0) *point = int(digits->size());
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) expNegative = text[i++] == '-';
    int exponent = 0, count = 0;
    for (; i < text.size() && isDigit(text[i]) && count < 5; ++i, ++count) exponent = exponent * 10 + (text[i] - '0');
    if (count == 0) return false;
    *point += expNegative ? -exponent : exponent;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  // Only spaces may follow the number, so "12abc" is refused.
  return i == text.size();
}

// Width in digits of each field of a qualifier, from its first to its last.
std::vector<int> fieldWidths(int first, int last) {
  // Widths line up, one for one, with the fields that fieldsOf gives for the same qualifier. A
  // counted fraction gets one digit for each step from fieldFraction1 to last, so a qualifier that
  // starts at FRACTION yields only that width.
  std::vector<int> widths;
  const int order[] = {inflib::fieldYear, inflib::fieldMonth, inflib::fieldDay, inflib::fieldHour, inflib::fieldMinute, inflib::fieldSecond};
  for (int field : order) {
    if (field < first || field > last) continue;
    widths.push_back(field == inflib::fieldYear ? 4 : 2);
  }
  if (last >= inflib::fieldFraction1) widths.push_back(last - inflib::fieldFraction1 + 1);
  return widths;
}

// The first field must be a whole field or FRACTION. The last must be a whole field or a fraction
// with a digit count. A qualifier starting at FRACTION needs a counted fraction as its last.
bool validQualifier(int16_t qualifier) {
  const int first = inflib::qualifierFirst(qualifier), last = inflib::qualifierLast(qualifier);
  const bool firstOk = first == inflib::fieldYear || first == inflib::fieldMonth || first == inflib::fieldDay || first == inflib::fieldHour ||
                       first == inflib::fieldMinute || first == inflib::fieldSecond || first == inflib::fieldFraction;
  const bool lastOk = last == inflib::fieldYear || last == inflib::fieldMonth || last == inflib::fieldDay || last == inflib::fieldHour ||
                      last == inflib::fieldMinute || last == inflib::fieldSecond ||
                      (last >= inflib::fieldFraction1 && last <= inflib::fieldFraction5);
  return firstOk && lastOk && first <= last && !(first == inflib::fieldFraction && last < inflib::fieldFraction1);
}

// The digits of an integer kept in a decimal, count of them (zeros in front).
bool integerDigits(const inflib::Decimal& value, int count, std::string* digits) {
  // A Decimal keeps base-100 pairs, with exponent counting the pairs before the point. This writes
  // the 2*exponent digits of the whole part, with pairs past digitCount as zeros, padded to count.
  // With pairs {20,24} and exponent 2, count 6 gives "002024", while count 3 is refused because
  // the '2' cut off is not zero.
  if (value.sign != inflib::decimalPositive || value.digitCount < 0 || value.digitCount > inflib::decimalMaxDigits) return false;
  // Negative values, fractions below 1 and more than 32 pairs cannot be a field string.
  if (value.exponent < 0 || value.exponent > 32) return false;
  std::string all;
  for (int i = 0; i < value.exponent; ++i) {
    const int pair = i < value.digitCount ? value.digits[i] : 0;
    if (pair > 99) return false;
    all += char('0' + pair / 10);
    all += char('0' + pair % 10);
  }
  // Digits after the point would be no integer.
  for (int i = value.exponent; i < value.digitCount; ++i)
    if (value.digits[i] != 0) return false;
  if (int(all.size()) < count) all.insert(0, size_t(count) - all.size(), '0');
  const size_t extra = all.size() - size_t(count);
  for (size_t i = 0; i < extra; ++i)
    if (all[i] != '0') return false;
  *digits = all.substr(extra);
  return true;
}

// An odd count gets a zero in front, so "12345" becomes pairs 1, 23 and 45 with exponent 3.
// Trailing zero pairs are kept, unlike in decimalFromText.
void integerFromDigits(const std::string& digits, inflib::Decimal* value) {
  std::string even = digits.size() % 2 ? "0" + digits : digits;
  std::memset(value, 0, sizeof(*value));
  value->sign = inflib::decimalPositive;
  value->exponent = int16_t(even.size() / 2);
  value->digitCount = int16_t(even.size() / 2);
  for (size_t i = 0; i < even.size(); i += 2) value->digits[i / 2] = uint8_t((even[i] - '0') * 10 + (even[i + 1] - '0'));
}

// The SQLCODE refusing a date's fields; 0 when they make one.
int32_t dateError(int year, int month, int day) {
  // Year, then month, then day are checked, so 13-32-0000 reports the year.
  if (year < 1 || year > 9999) return inflib::errorDateYear;
  if (month < 1 || month > 12) return inflib::errorDateMonth;
  if (day < 1 || day > kvstandin::daysInMonth(year, month)) return inflib::errorDateDay;
  return 0;
}

// Days from 0001-01-01 (day 0).
int64_t daysFromCivil(int year, int month, int day) {
  // January and February count as months of the year before, so a leap day ends the counted year.
  // Only differences matter here, because every caller subtracts dayZero.
  year -= month <= 2;
  // Floors the 400-year era for negative years too.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil. Given daysFromCivil(y, m, d) it returns y, m and d.
void civilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = int(doy - (153 * mp + 2) / 5 + 1);
  *month = int(mp < 10 ? mp + 3 : mp - 9);
  *year = int(y + (*month <= 2));
}

// Date 0 is 1899-12-31, so dateFromText("1900-01-01") gives 1 and dateToText(-1) gives
// "1899-12-30".
const int64_t dayZero = daysFromCivil(1899, 12, 31);

// The separator written before each field but the first.
char separatorBefore(int field, bool interval) {
  // Datetimes read "2024-01-02 03:04:05.123". Intervals put a space before the day, as in "5
  // 03:04" for DAY TO MINUTE, but keep '-' before the month, as in "1-06". Fractions fall to the
  // default '.'.
  switch (field) {
    case inflib::fieldMonth:
    case inflib::fieldDay: return interval && field == inflib::fieldDay ? ' ' : '-';
    case inflib::fieldHour: return ' ';
    case inflib::fieldMinute:
    case inflib::fieldSecond: return ':';
    default: return '.';
  }
}

// The counted fraction appears as fieldFraction, so fields[f] and the widths from fieldWidths
// describe the same field at each index.
std::vector<int> fieldsOf(int first, int last) {
  std::vector<int> fields;
  const int order[] = {inflib::fieldYear, inflib::fieldMonth, inflib::fieldDay, inflib::fieldHour, inflib::fieldMinute, inflib::fieldSecond};
  for (int field : order)
    if (field >= first && field <= last) fields.push_back(field);
  if (last >= inflib::fieldFraction1) fields.push_back(inflib::fieldFraction);
  return fields;
}

}  // namespace

// "123.45" gives digits "12345" with the point at 3. The point is made even by a zero in front,
// giving "012345" at 4: pairs 01, 23 and 45 with exponent 2. "0.05" loses its leading zeros to
// become "5" at -1, then "05" at 0, which is one pair after the point.
bool decimalFromText(const std::string& text, inflib::Decimal* out) {
  bool negative = false;
  std::string digits;
  int point = 0;
  std::memset(out, 0, sizeof(*out));
  if (!parseNumber(text, &negative, &digits, &point)) return false;
  size_t first = 0;
  // Each leading zero dropped moves the point one left, so the value stays the same.
  while (first < digits.size() && digits[first] == '0') {
    ++first;
    --point;
  }
  digits = digits.substr(first);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  out->sign = negative ? inflib::decimalNegative : inflib::decimalPositive;
  // Zero in any spelling, "-0" included, becomes positive with no pairs and exponent 0, left by
  // the memset.
  if (digits.empty()) {
    out->sign = inflib::decimalPositive;
    return true;
  }
  if (point % 2 != 0) {
    digits.insert(0, 1, '0');
    ++point;
  }
  // A zero at the end fills the last pair without changing the value.
  if (digits.size() % 2) digits += '0';
  // Digits past 32 are cut, as the client's conversion does.
  if (digits.size() > 32) digits.resize(32);
  const int exponent = point / 2;
  // Magnitudes whose exponent falls outside -64..63 pairs are refused.
  if (exponent < -64 || exponent > 63) return false;
  out->exponent = int16_t(exponent);
  out->digitCount = int16_t(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) out->digits[i / 2] = uint8_t((digits[i] - '0') * 10 + (digits[i + 1] - '0'));
  while (out->digitCount > 0 && out->digits[out->digitCount - 1] == 0) --out->digitCount;
  return true;
}

// A null decimal gives "" and true, which dectodbl treats as failure. Pairs {1,23,45} with
// exponent 2 give "012345", then "0123.45", then "123.45".
bool decimalToText(const inflib::Decimal& value, std::string* text) {
  text->clear();
  if (value.sign == inflib::decimalNull) return true;
  if ((value.sign != inflib::decimalPositive && value.sign != inflib::decimalNegative) || value.digitCount < 0 ||
      value.digitCount > inflib::decimalMaxDigits)
    return false;
  std::string digits;
  for (int i = 0; i < value.digitCount; ++i) {
    if (value.digits[i] > 99) return false;
    digits += char('0' + value.digits[i] / 10);
    digits += char('0' + value.digits[i] % 10);
  }
  // The point is placed in digits, two for each pair of exponent.
  int point = 2 * value.exponent;
  if (digits.find_first_not_of('0') == std::string::npos) {
    *text = "0";
    return true;
  }
  // The point lies before every digit. Exponent -1 with pair 05 gives "0.0005".
  if (point <= 0) {
    digits.insert(0, size_t(-point), '0');
    digits.insert(0, "0.");
  } else if (size_t(point) >= digits.size()) {
    digits.append(size_t(point) - digits.size(), '0');
  } else {
    digits.insert(size_t(point), ".");
  }
  // No zeros in front of the whole part, none behind the fraction.
  size_t start = 0;
  while (start + 1 < digits.size() && digits[start] == '0' && digits[start + 1] != '.') ++start;
  digits = digits.substr(start);
  // Trailing zeros are trimmed only in a fraction; in "1200" they are significant.
  if (digits.find('.') != std::string::npos) {
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
  }
  *text = (value.sign == inflib::decimalNegative ? "-" : "") + digits;
  return true;
}

// Two forms are accepted. One is yyyy-mm-dd or yyyy/mm/dd, where text[4] must be the separator so
// that the year has four characters. The other is mm-dd-yyyy or mm/dd/yyyy. "12-31-1899" fails the
// first test because text[4] is '1', then reads as month 12, day 31, year 1899, giving Date 0. The
// result is 0 or the refusing SQLCODE.
int32_t dateFromText(const std::string& text, inflib::Date* out) {
  int a = 0, b = 0, c = 0;
  char s1 = 0, s2 = 0;
  int year = 0, month = 0, day = 0;
  // Texts shorter than ten characters are refused, so "1/2/2024" gives errorBadDate.
  if (std::sscanf(text.c_str(), "%4d%c%2d%c%2d", &a, &s1, &b, &s2, &c) == 5 && text.size() >= 10 && text[4] == s1 &&
      (s1 == '-' || s1 == '/')) {
    year = a, month = b, day = c;
  } else if (std::sscanf(text.c_str(), "%2d%c%2d%c%4d", &a, &s1, &b, &s2, &c) == 5 && text.size() >= 10 &&
             (s1 == '-' || s1 == '/')) {
    month = a, day = b, year = c;
  } else {
    return inflib::errorBadDate;
  }
  const int32_t refused = dateError(year, month, day);
  if (refused) return refused;
  *out = inflib::Date(daysFromCivil(year, month, day) - dayZero);
  return 0;
}

// A four-digit year, zero-padded, always in yyyy-mm-dd form.
std::string dateToText(inflib::Date day) {
  int year = 0, month = 0, dayOfMonth = 0;
  civilFromDays(int64_t(day) + dayZero, &year, &month, &dayOfMonth);
  char text[16];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d", year, month, dayOfMonth);
  return text;
}

// The qualifier is read from *value, so the caller sets it first. The text holds either just the
// qualifier's fields or a full timestamp starting yyyy-mm-dd. For HOUR TO MINUTE, "2024-01-02
// 03:04:05" is padded to the form, cut to the five characters starting at the hour to give
// "03:04", and stored as digits 0304.
int32_t datetimeFromText(const std::string& text, inflib::Dtime* value) {
  const int16_t qualifier = value->qualifier;
  if (!validQualifier(qualifier)) return inflib::errorDatetimeField;
  const int first = inflib::qualifierFirst(qualifier), last = inflib::qualifierLast(qualifier);
  const std::vector<int> widths = fieldWidths(first, last);
  // The text of just the qualifier's fields, or a full timestamp of which
  // the qualifier's part is taken.
  std::string part = text;
  while (!part.empty() && part.back() == ' ') part.pop_back();
  size_t wanted = 0;
  for (int w : widths) wanted += size_t(w);
  // One separator between neighbouring fields.
  wanted += widths.size() - 1;
  if (part.size() >= 10 && part[4] == '-' && part[7] == '-') {
    const std::string form = "0000-00-00 00:00:00.00000";
    std::string full = part.size() < form.size() ? part + form.substr(part.size()) : part;
    // Indexed by the first field's code, this gives the character where that field begins in form.
    const int starts[] = {0, 0, 5, 0, 8, 0, 11, 0, 14, 0, 17, 0, 20};
    part = full.substr(size_t(starts[first]), wanted);
  }
  // Characters past the qualifier's last field are ignored.
  if (part.size() > wanted) part.resize(wanted);
  std::string digits;
  size_t at = 0;
  for (size_t f = 0; f < widths.size(); ++f) {
    if (f > 0) {
      if (at >= part.size()) break;
      // Any one character is skipped as a separator without being checked.
      ++at;  // a separator
    }
    std::string field;
    while (at < part.size() && isDigit(part[at]) && field.size() < size_t(widths[f])) field += part[at++];
    if (field.empty()) return inflib::errorDatetimeCharacter;
    // A fraction given with fewer digits is filled with zeros.
    if (f + 1 == widths.size() && last >= inflib::fieldFraction1) field.append(size_t(widths[f]) - field.size(), '0');
    // Every other field needs its full width, so "2024-1-02" is refused.
    if (field.size() != size_t(widths[f])) return inflib::errorDatetimeCharacter;
    digits += field;
  }
  if (digits.size() == 0) return inflib::errorDatetimeCharacter;
  // The fields left out at the end of a shorter text are zero.
  size_t total = 0;
  for (int w : widths) total += size_t(w);
  if (digits.size() < total) digits.append(total - digits.size(), '0');
  // Each field within its range; a day within its month when the year
  // and month stand beside it.
  const std::vector<int> fields = fieldsOf(first, last);
  int year = 0, month = 0;
  size_t start = 0;
  // Months and days must be at least 1. Hours run to 23, minutes and seconds to 59. The year and
  // the fraction have no upper bound. YEAR TO DAY "2024-02-30" is refused by the day check.
  for (size_t f = 0; f < fields.size(); ++f) {
    const int field = std::stoi(digits.substr(start, size_t(widths[f])));
    start += size_t(widths[f]);
    const int most = fields[f] == inflib::fieldMonth ? 12 : fields[f] == inflib::fieldDay ? 31
                     : fields[f] == inflib::fieldHour ? 23 : fields[f] == inflib::fieldMinute ? 59
                     : fields[f] == inflib::fieldSecond ? 59 : -1;
    const int least = fields[f] == inflib::fieldMonth || fields[f] == inflib::fieldDay ? 1 : 0;
    if (fields[f] == inflib::fieldYear) year = field;
    if (fields[f] == inflib::fieldMonth) month = field;
    if (most >= 0 && (field < least || field > most)) return inflib::errorDatetimeField;
    if (fields[f] == inflib::fieldDay && first == inflib::fieldYear && dateError(year, month, field))
      return inflib::errorDatetimeField;
  }
  // The value is kept as one integer made of the fields' digits in order.
  integerFromDigits(digits, &value->value);
  return 0;
}

// The inverse of datetimeFromText. YEAR TO MINUTE digits 202401020304 give "2024-01-02 03:04". A
// value with more digits than the qualifier, or with a fraction, is refused.
bool datetimeToText(const inflib::Dtime& value, std::string* text) {
  if (!validQualifier(value.qualifier)) return false;
  const int first = inflib::qualifierFirst(value.qualifier), last = inflib::qualifierLast(value.qualifier);
  const std::vector<int> widths = fieldWidths(first, last);
  const std::vector<int> fields = fieldsOf(first, last);
  int total = 0;
  for (int w : widths) total += w;
  std::string digits;
  if (!integerDigits(value.value, total, &digits)) return false;
  text->clear();
  size_t at = 0;
  for (size_t f = 0; f < widths.size(); ++f) {
    if (f > 0) *text += separatorBefore(fields[f], false);
    *text += digits.substr(at, size_t(widths[f]));
    at += size_t(widths[f]);
  }
  return true;
}

// Brings a YEAR TO anything text to full YEAR TO FRACTION(5) form so that two qualifiers compare
// as plain strings. "2024-01-02 03:04:05.5" gives "2024-01-02 03:04:05.50000", and "2024" gives
// "2024-01-01 00:00:00.00000". Any text that does not fit the form comes back unchanged: a year
// not four digits, a wrong separator, a short field, or more than five fraction digits.
std::string datetimeComparable(const std::string& text) {
  // The fields of a YEAR TO ... text, each with its separator before it.
  static const struct {
    char separator;
    size_t digits;
  } fields[] = {{0, 4}, {'-', 2}, {'-', 2}, {' ', 2}, {':', 2}, {':', 2}, {'.', 5}};
  static const char* const filled[] = {"", "01", "01", "00", "00", "00", "00000"};
  std::string out;
  size_t at = 0;
  for (size_t f = 0; f < sizeof(fields) / sizeof(fields[0]); ++f) {
    // Text used up after the year fills every later field; f >= 1 keeps an empty text from being
    // filled.
    if (at == text.size() && f >= 1) {
      // A field the value lacks on the right.
      out += fields[f].separator;
      out += filled[f];
      continue;
    }
    if (f > 0) {
      if (at >= text.size() || text[at] != fields[f].separator) return text;
      out += text[at++];
    }
    size_t digits = 0;
    while (at < text.size() && isDigit(text[at]) && digits < fields[f].digits) {
      out += text[at++];
      ++digits;
    }
    // Every field is whole but the fraction, which may have fewer digits.
    if (fields[f].separator != '.' && digits != fields[f].digits) return text;
    out.append(fields[f].digits - digits, '0');
  }
  return at == text.size() ? out : text;
}

// Splits the text on every run of non-digits and needs one number per field. Byte 8..15 of the
// qualifier gives the total digit count; the first field takes whatever the later fields leave of
// it. With DAY TO HOUR and a length of 5, the day gets 3 digits, so "5 3" gives 00503.
bool intervalFromText(const std::string& text, inflib::Interval* value) {
  const int16_t qualifier = value->qualifier;
  if (!validQualifier(qualifier)) return false;
  const int first = inflib::qualifierFirst(qualifier), last = inflib::qualifierLast(qualifier);
  std::vector<int> widths = fieldWidths(first, last);
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (isDigit(c)) {
      current += c;
    } else if (!current.empty()) {
      parts.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) parts.push_back(current);
  if (parts.size() != widths.size()) return false;
  // The first field takes the digits the qualifier's length leaves it.
  int rest = 0;
  for (size_t i = 1; i < widths.size(); ++i) rest += widths[i];
  const int length = (qualifier >> 8) & 0xFF;
  // A length no larger than the later fields leaves the first field at its usual width.
  widths[0] = length > rest ? length - rest : widths[0];
  std::string digits;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string field = parts[i];
    // A number wider than its field is refused; a narrower one is padded on the left.
    if (field.size() > size_t(widths[i])) return false;
    field.insert(0, size_t(widths[i]) - field.size(), '0');
    digits += field;
  }
  integerFromDigits(digits, &value->value);
  return true;
}

// Same widths as intervalFromText. Only the first field loses its leading zeros, becoming "0" when
// it is all zeros. DAY TO HOUR digits 00503 give "5 03".
bool intervalToText(const inflib::Interval& value, std::string* text) {
  if (!validQualifier(value.qualifier)) return false;
  const int first = inflib::qualifierFirst(value.qualifier), last = inflib::qualifierLast(value.qualifier);
  std::vector<int> widths = fieldWidths(first, last);
  const std::vector<int> fields = fieldsOf(first, last);
  int rest = 0;
  for (size_t i = 1; i < widths.size(); ++i) rest += widths[i];
  const int length = (value.qualifier >> 8) & 0xFF;
  widths[0] = length > rest ? length - rest : widths[0];
  int total = 0;
  for (int w : widths) total += w;
  std::string digits;
  if (!integerDigits(value.value, total, &digits)) return false;
  text->clear();
  size_t at = 0;
  for (size_t f = 0; f < widths.size(); ++f) {
    std::string field = digits.substr(at, size_t(widths[f]));
    at += size_t(widths[f]);
    if (f == 0) {
      size_t nonZero = field.find_first_not_of('0');
      field = nonZero == std::string::npos ? "0" : field.substr(nonZero);
    } else {
      *text += separatorBefore(fields[f], true);
    }
    *text += field;
  }
  return true;
}

namespace {

// A function-local static, so the table is built once, on first use, and shared by errorText and
// serverError.
const kvstandin::ErrorTexts& texts() {
  static const kvstandin::ErrorTexts texts = {
      {inflib::errorSyntax, "A syntax error has occurred."},
      {inflib::errorIllegalCharacter, "An illegal character has been found in the statement."},
      {inflib::errorNoTable, "The specified table (%s) is not in the database."},
      {inflib::errorNoColumn, "Column (%s) not found in any table in the query."},
      {inflib::errorValueCount, "Number of columns in INSERT does not match number of VALUES."},
      {inflib::errorDuplicate, "Could not insert new row - duplicate value in a UNIQUE INDEX column."},
      {inflib::errorLocked, "Could not position within a table (%s)."},
      {inflib::errorStringTooLong, "A quoted string exceeds 256 bytes."},
      {inflib::errorNoMatchingQuote, "Found a quote for which there is no matching quote."},
      {inflib::errorNotOneRow, "A subquery has returned not exactly one row."},
      {inflib::errorImpliedNull, "An implied insert column (%s) does not accept NULLs."},
      {inflib::errorTableExists, "Table (%s) already exists in database."},
      {inflib::errorIndexExists, "Index (%s) already exists in database."},
      {inflib::errorNoIndex, "Index (%s) does not exist in database."},
      {inflib::errorColumnExists, "Column (%s) already exists in table."},
      {inflib::errorDatabaseNotFound, "Database not found or no system permission."},
      {inflib::errorNoDatabase, "Database not selected yet."},
      {inflib::errorNullInsert, "Cannot insert a null into column (%s)."},
      {inflib::errorCursorNotOpen, "Fetch attempted on unopen cursor."},
      {inflib::errorNotAvailable, "The cursor or statement is not available."},
      {inflib::errorInTransaction, "Already in transaction."},
      {inflib::errorDatabaseInTransaction, "Cannot use database commands in an explicit database transaction."},
      {inflib::errorBlobConvert, "Illegal attempt to convert Text/Byte blob type."},
      {inflib::errorBlobNeeded, "A blob data type must be supplied within this context."},
      {inflib::errorConnect, "Attempt to connect to database server (%s) failed."},
      {inflib::errorPassword, "Incorrect password or user %s is not known on the database server."},
      {inflib::errorLockedUser, "User (%s)'s password is not correct for the database server."},
      {inflib::errorExpired, "The password of user (%s) has expired."},
      {inflib::errorDateYear, "Invalid year in date."},
      {inflib::errorDateMonth, "Invalid month in date."},
      {inflib::errorDateDay, "Invalid day in date."},
      {inflib::errorCharToNumber, "A character to numeric conversion error occurred."},
      {inflib::errorSmallintRange, "Value too large to fit in a SMALLINT."},
      {inflib::errorIntegerRange, "Value too large to fit in an INTEGER."},
      {inflib::errorBadDate, "String to date conversion error."},
      {inflib::errorDecimalPrecision, "Decimal or money value exceeds maximum precision."},
      {inflib::errorDatetimeCharacter, "Non-numeric character in datetime or interval."},
      {inflib::errorDatetimeField,
       "A field in a datetime or interval value is incorrect or an illegal operation specified on datetime field."},
      {inflib::errorValueTooLong, "Value exceeds string column length."},
      {inflib::errorNoConnection, "Connection does not exist."},
      {inflib::errorConnectionBroken, "Network connection is broken."},
  };
  return texts;
}

}  // namespace

// Both look codes up in the one table through the core's helpers.
std::string errorText(int32_t code) { return kvstandin::errorTextOf(texts(), code); }
kvstandin::ServerError serverError(int32_t code) { return kvstandin::serverErrorOf(texts(), code); }

}  // namespace infstandin

// ---------------------------------------------------------------- the library's value routines

INF_EXPORT int32_t _intoasc(inflib::Context* handle, const inflib::Interval* value, char* out) {
  if (!value || !out) return -1260;
  std::string text;
  // The text and its terminator must fit in intervalTextBytes; otherwise -1260, as for a qualifier
  // or value the text routine refuses.
  if (!infstandin::intervalToText(*value, &text) || text.size() + 1 > size_t(inflib::intervalTextBytes)) return -1260;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

INF_EXPORT const char* rtypname(int32_t sqltype) {
  // Bits outside typeMask are ignored, and an unknown type gives "".
  switch (sqltype & inflib::typeMask) {
    case inflib::typeChar: return "char";
    case inflib::typeSmallint: return "smallint";
    case inflib::typeInteger: return "integer";
    case inflib::typeFloat: return "float";
    case inflib::typeSmallfloat: return "smallfloat";
    case inflib::typeDecimal: return "decimal";
    case inflib::typeSerial: return "serial";
    case inflib::typeDate: return "date";
    case inflib::typeMoney: return "money";
    case inflib::typeDatetime: return "datetime";
    case inflib::typeByte: return "byte";
    case inflib::typeText: return "text";
    case inflib::typeVarchar: return "varchar";
    case inflib::typeInterval: return "interval";
    default: return "";
  }
}

INF_EXPORT int32_t rsetnull(int32_t type, char* value) {
  if (!value) return -1;
  // A char, whether given as host or column type, becomes the empty string.
  if (type == inflib::hostChar || type == inflib::typeChar) value[0] = 0;
  return 0;
}

INF_EXPORT int32_t dectodbl(const inflib::Decimal* value, double* out) {
  std::string text;
  // The value goes through its decimal text; a null decimal gives "" and -1200.
  if (!value || !out || !infstandin::decimalToText(*value, &text) || text.empty()) return -1200;
  *out = std::strtod(text.c_str(), nullptr);
  return 0;
}

INF_EXPORT int32_t deccvdbl(double value, inflib::Decimal* out) {
  // value != value is true only for NaN.
  if (!out || value != value || value > 1e126 || value < -1e126) return -1200;
  char text[64];
  // With %.15g, 0.1 prints as "0.1", not as its binary expansion. 1e100 prints as "1e+100", which
  // decimalFromText reads as pair 01 with exponent 51.
  std::snprintf(text, sizeof(text), "%.15g", value);
  return infstandin::decimalFromText(text, out) ? 0 : -1200;
}

INF_EXPORT int32_t dttoasc(const inflib::Dtime* value, char* out) {
  std::string text;
  // Refused for a bad qualifier, a value that does not fit it, or a text too long for
  // dtimeTextBytes.
  if (!value || !out || !infstandin::datetimeToText(*value, &text) || text.size() + 1 > size_t(inflib::dtimeTextBytes))
    return -1260;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

INF_EXPORT int32_t dtcvasc(const char* text, inflib::Dtime* out) {
  // The qualifier must already be set in *out; the result is 0 or the SQLCODE from
  // datetimeFromText.
  if (!text || !out) return inflib::errorDatetimeValue;
  return infstandin::datetimeFromText(text, out);
}
