// The server's value formats in the stand-in; see or7_standin_formats.h.
#include "tests/standins/oracle/or7_standin_formats.h"

#include "tests/standins/core/standin_dialect.h"
#include "tests/standins/oracle/or7_library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace or7standin {

// Trace of "-12.5": digits "125" with point 2, already even, padded to "1250", exponent 2/2-1 = 0,
// so byte 0xC1 is inverted to 0x3E and the pairs 12 and 50 are stored as 101-12 = 89 and 101-50 =
// 51, then the closing 102: {0x3E, 89, 51, 102}. A positive number stores each pair plus one
// instead and has no closing byte.
bool numberFromText(const std::string& text, std::string* bytes) {
  // Sign, digits and the decimal exponent of the value 0.<digits> x 10^point.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;
  long point = 0;
  bool seenPoint = false, any = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      any = true;
      // A zero before the first significant digit is not kept. Before the point it changes
      // nothing; after it, each one lowers point by one, so "0.001" ends with digits "1" and point
      // -2, that is 0.1 x 10^-2.
      if (digits.empty() && c == '0') {
        if (seenPoint) --point;
        continue;
      }
      digits += c;
      if (!seenPoint) ++point;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  // Text with no digit at all, such as "", "-" or ".", is no number.
  if (!any) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    char* end = nullptr;
    // The exponent shifts point directly, so "3e4" gives digits "3" and point 1+4 = 5. A mark with
    // no digits after it, as in "3e", makes the text no number.
    const long exponent = std::strtol(text.c_str() + i + 1, &end, 10);
    if (end == text.c_str() + i + 1) return false;
    i = size_t(end - text.c_str());
    point += exponent;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  // Only blanks may follow the number, so "12x" is refused here.
  if (i != text.size()) return false;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  bytes->clear();
  // All digits were zeros, so the value is zero, which is the single byte 0x80 whatever sign was
  // written.
  if (digits.empty()) {
    bytes->push_back(char(0x80));
    return true;
  }
  // Base-100 pairs need an even point, and an odd one is made even by a leading '0' digit. "3e4"
  // becomes digits "03" with point 6, so its one pair is 3 and the exponent is 6/2-1 = 2: 3 x
  // 100^2 = 30000.
  if (point % 2 != 0) {
    digits.insert(0, 1, '0');
    ++point;
  }
  // Forty decimal digits are twenty pairs. With the exponent byte that makes 21 bytes, the most
  // numberToText accepts.
  if (digits.size() > 40) digits.resize(40);  // cut, never rounded: a test server
  if (digits.size() % 2) digits += '0';
  const long exponent = point / 2 - 1;  // the first pair counts 100^exponent
  // For this range the byte 0xC1 + exponent stays within 0x81..0xFF. A value further out is
  // refused, not clipped.
  if (exponent < -64 || exponent > 62) return false;
  const unsigned char exponentByte = (unsigned char)(0xC1 + exponent);
  // A negative number inverts the exponent byte's bits, which puts it below 0x80, and stores each
  // pair as 101-pair, so no digit byte of either sign reaches 102.
  bytes->push_back(char(negative ? (unsigned char)(~exponentByte) : exponentByte));
  for (size_t k = 0; k < digits.size(); k += 2) {
    const int pair = (digits[k] - '0') * 10 + (digits[k + 1] - '0');
    bytes->push_back(char(negative ? 101 - pair : pair + 1));
  }
  // The closing 102 is added only while there is room. With twenty pairs the value already fills
  // 21 bytes and ends without it.
  if (negative && bytes->size() < 21) bytes->push_back(char(102));
  return true;
}

// Reverses numberFromText. The bytes {0xC3, 4} give exponent 2 and pair 3, so digits are "03" with
// point 2 x (2+1) = 6. The leading zero is dropped (point becomes 5), and zeros fill the text out
// to "30000".
bool numberToText(const std::string& bytes, std::string* text) {
  if (bytes.empty() || bytes.size() > 21) return false;
  const unsigned char first = (unsigned char)bytes[0];
  // Zero is 0x80 alone. 0x80 followed by further bytes gives an empty text and false.
  if (first == 0x80) {
    *text = bytes.size() == 1 ? "0" : "";
    return bytes.size() == 1;
  }
  // A positive exponent byte is above 0x80 and a negative one's inverted byte is below it. The
  // inversion is undone before 0xC1 is subtracted.
  const bool negative = first < 0x80;
  const int exponent = int(negative ? (unsigned char)(~first) : first) - 0xC1;
  // A negative number whose exponent and digits take fewer than 21 bytes
  // ends with 102, which no digit is (a digit is stored as 2 to 101): with
  // it, 21 bytes are 19 digits and the 102. Only 20 digits take all 21
  // bytes without it. The server refuses a shorter one without its 102,
  // and any 102 before the end.
  size_t last = bytes.size();
  if (negative) {
    if ((unsigned char)bytes.back() == or7lib::numberNegativeEnd) {
      --last;
    } else if (bytes.size() < or7lib::numberMaxBytes) {
      return false;
    }
  }
  std::string digits;
  for (size_t k = 1; k < last; ++k) {
    const int stored = (unsigned char)bytes[k];
    const int pair = negative ? 101 - stored : stored - 1;
    // Each byte must map back to a pair 0..99. A 102 anywhere but the removed end maps to -1 or
    // 101 and is refused here.
    if (pair < 0 || pair > 99) return false;
    digits += char('0' + pair / 10);
    digits += char('0' + pair % 10);
  }
  if (digits.empty()) return false;
  // Each exponent step is two decimal digits. For example, {0xBF, 11} gives exponent -2, point -2
  // and pair 10, trimmed to digits "1", and the text "0.001".
  long point = 2L * (exponent + 1);  // digits left of the decimal point
  while (!digits.empty() && digits[0] == '0') {
    digits.erase(0, 1);
    --point;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  // There are three shapes: all digits after the point with zeros between ("0.001"), a whole
  // number filled out with zeros ("30000"), or the point inside the digits ("-12.5").
  if (point <= 0) {
    out += "0." + std::string(size_t(-point), '0') + digits;
  } else if (size_t(point) >= digits.size()) {
    out += digits + std::string(size_t(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
  }
  *text = out;
  return true;
}

// Reads "YYYY-MM-DD[ HH:MM[:SS]]" field by field: the fetch of every DATE
// value comes through here.
int readDateFields(const std::string& text, int fields[6]) {
  // separators[n] is what must follow field n+1: '-' after year and month, ' ' after the day, and
  // ':' after hour and minute. The trailing 0 is never compared, since reading stops at six
  // fields.
  static const char separators[] = {'-', '-', ' ', ':', ':', 0};
  size_t i = 0;
  int read = 0;
  while (read < 6) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') break;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000) value = value * 10 + (text[i++] - '0');
    fields[read++] = value;
    // Reading stops at the sixth field, at the end of the text, or at any character other than the
    // expected separator, and the count of complete fields is returned. Fields not reached keep
    // the caller's values, which are zeros in dateFromText.
    if (read == 6 || i >= text.size() || text[i] != separators[read - 1]) break;
    ++i;
  }
  return read;
}

int32_t dateFieldsError(int year, int month, int day, int hour, int minute, int second) {
  // Checks run in field order, so a date wrong in several fields gets the code of its first wrong
  // field. The month-length check comes only once the day is within 1..31.
  if (year < 1 || year > 9999) return or7lib::codeDateYear;
  if (month < 1 || month > 12) return or7lib::codeDateMonth;
  if (day < 1 || day > 31) return or7lib::codeDateDay;
  if (day > kvstandin::daysInMonth(year, month)) return or7lib::codeDateForMonth;
  if (hour < 0 || hour > 23) return or7lib::codeDateHour;
  if (minute < 0 || minute > 59) return or7lib::codeDateMinute;
  if (second < 0 || second > 59) return or7lib::codeDateSecond;
  return 0;
}

int32_t dateFromText(const std::string& text, unsigned char bytes[7]) {
  int fields[6] = {0, 0, 0, 0, 0, 0};
  const int read = readDateFields(text, fields);
  // Fewer than three fields is text of another form. Hour, minute and second that are not given
  // stay 0, so a text up to the day is midnight.
  if (read < 3) return or7lib::codeDateFormat;
  const int year = fields[0], month = fields[1], day = fields[2], hour = fields[3], minute = fields[4],
            second = fields[5];
  const int32_t error = dateFieldsError(year, month, day, hour, minute, second);
  if (error) return error;
  // The century and the year within it are each stored plus 100, and the time fields plus 1. Year
  // 1234 becomes bytes 112 and 134, and hour 0 becomes 1.
  bytes[0] = (unsigned char)(year / 100 + 100);
  bytes[1] = (unsigned char)(year % 100 + 100);
  bytes[2] = (unsigned char)month;
  bytes[3] = (unsigned char)day;
  bytes[4] = (unsigned char)(hour + 1);
  bytes[5] = (unsigned char)(minute + 1);
  bytes[6] = (unsigned char)(second + 1);
  return 0;
}

int32_t dateToText(const unsigned char bytes[7], std::string* text) {
  // A century or year byte below 100 is a year before the first.
  if (bytes[0] < 100 || bytes[1] < 100 || bytes[1] > 199) return or7lib::codeDateYear;
  const int year = (bytes[0] - 100) * 100 + (bytes[1] - 100);
  // The time bytes are undone by subtracting 1, so a stored 0 there becomes -1 and is refused by
  // dateFieldsError like any other out-of-range field.
  const int32_t error = dateFieldsError(year, bytes[2], bytes[3], bytes[4] - 1, bytes[5] - 1, bytes[6] - 1);
  if (error) return error;
  char out[32];
  // Seconds are always written, so a date read from text without a time comes back ending in "
  // 00:00:00".
  std::snprintf(out, sizeof(out), "%04d-%02d-%02d %02d:%02d:%02d", year, bytes[2], bytes[3], bytes[4] - 1,
                bytes[5] - 1, bytes[6] - 1);
  *text = out;
  return 0;
}

namespace {

const kvstandin::ErrorTexts& texts() {
  // Built on the first call and kept for the program's life. The or7lib code is the key, and the
  // ORA number inside each text is what callers see.
  static const kvstandin::ErrorTexts texts = {
      {or7lib::codeUniqueViolated, "ORA-00001: unique constraint violated"},
      {or7lib::codeInvalidStatement, "ORA-00900: invalid SQL statement"},
      {or7lib::codeNoSuchColumn, "ORA-00904: invalid column name"},
      {or7lib::codeTooManyValues, "ORA-00913: too many values"},
      {or7lib::codeInconsistentTypes, "ORA-00932: inconsistent datatypes"},
      {or7lib::codeNoSuchTable, "ORA-00942: table or view does not exist"},
      {or7lib::codeNotEnoughValues, "ORA-00947: not enough values"},
      {or7lib::codeNameInUse, "ORA-00955: name is already used by an existing object"},
      {or7lib::codeMaxOpenCursors, "ORA-01000: maximum open cursors exceeded"},
      {or7lib::codeInvalidCursor, "ORA-01001: invalid cursor"},
      {or7lib::codeFetchSequence, "ORA-01002: fetch out of sequence"},
      {or7lib::codeNotQuery, "ORA-01003: no statement parsed"},
      {or7lib::codeNoMoreColumns, "ORA-01007: variable not in select list"},
      {or7lib::codeNotAllBound, "ORA-01008: not all variables bound"},
      {or7lib::codeNotLoggedOn, "ORA-01012: not logged on"},
      {or7lib::codeBadLogon, "ORA-01017: invalid username/password; logon denied"},
      {or7lib::codeIllegalVariable, "ORA-01036: illegal variable name/number"},
      {or7lib::codeNullInsert, "ORA-01400: mandatory (NOT NULL) column is missing or NULL during insert"},
      {or7lib::codeValueTooLarge, "ORA-01401: inserted value too large for column"},
      {or7lib::codeNoSuchIndex, "ORA-01418: specified index does not exist"},
      {or7lib::codeNoData, "ORA-01403: no data found"},
      {or7lib::codeTruncated, "ORA-01406: fetched column value was truncated"},
      {or7lib::codeArgumentRange, "ORA-01428: argument is out of range"},
      {or7lib::codeInvalidHex, "ORA-01465: invalid hex number"},
      {or7lib::codePrecision, "ORA-01438: value larger than specified precision allows for this column"},
      {or7lib::codeInvalidNumber, "ORA-01722: invalid number"},
      {or7lib::codeDateForMonth, "ORA-01839: date not valid for month specified"},
      {or7lib::codeDateYear, "ORA-01841: (full) year must be between -4713 and +9999, and not be 0"},
      {or7lib::codeDateMonth, "ORA-01843: not a valid month"},
      {or7lib::codeDateDay, "ORA-01847: day of month must be between 1 and last day of month"},
      {or7lib::codeDateHour, "ORA-01850: hour must be between 0 and 23"},
      {or7lib::codeDateMinute, "ORA-01851: minutes must be between 0 and 59"},
      {or7lib::codeDateSecond, "ORA-01852: seconds must be between 0 and 59"},
      {or7lib::codeDateFormat, "ORA-01861: literal does not match format string"},
      {or7lib::codeLinkLost, "ORA-03113: end-of-file on communication channel"},
      {or7lib::codeNotConnected, "ORA-03114: not connected to ORACLE"},
      {or7lib::codeUnknownService, "ORA-12154: TNS:could not resolve service name"},
      {or7lib::codeAccountLocked, "ORA-28000: the account is locked"},
      {or7lib::codePasswordExpired, "ORA-28001: the password has expired"},
  };
  return texts;
}

}  // namespace

std::string errorText(int32_t code) { return kvstandin::errorTextOf(texts(), code); }
kvstandin::ServerError serverError(int32_t code) { return kvstandin::serverErrorOf(texts(), code); }

// Each field is zero-padded hexadecimal at its full width, so every row identifier is exactly
// 8+1+4+1+4 = 18 characters, the length describeColumn gives a ROWID column.
std::string rowIdText(uint32_t block, uint16_t row, uint16_t file) {
  char out[24];
  std::snprintf(out, sizeof(out), "%08X.%04X.%04X", unsigned(block), unsigned(row), unsigned(file));
  return out;
}

}  // namespace or7standin
