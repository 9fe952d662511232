// Date masks; see txt_date_mask.h.
#include "drivers/text/masks/txt_date_mask.h"

#include "base/convert/base_date.h"
#include "base/handles/base_error_list.h"
#include "drivers/text/text_message_ids.h"
#include "drivers/text/text_messages.h"
#include "util/charsets/charset.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The syntax error is recorded only when an error list exists. Failure is returned either way, so
// callers without a list still see it.
KvStatus maskError(uint16_t id) {
  if (KvErrorKeeper::getErrorList()) addOdbcError(stateSyntax, id);
  return kvFailure;
}

// The names of month (1..12) or weekday (0..6), upper case as the strings hold them.
std::string monthAbbreviation(uint16_t month) { return std::string(txtString(strTxtMonthAbbreviations) + 3 * (month - 1), 3); }
// Full month names sit in consecutive strings from strTxtMonthFirst, month 1 first; day names do
// likewise from strTxtDayFirst, weekday 0 first.
std::string monthName(uint16_t month) { return txtString(uint16_t(strTxtMonthFirst + month - 1)); }
// As with months, each day abbreviation is a 3-byte slice of one string, with weekday 0 in the
// first slice.
std::string dayAbbreviation(uint16_t weekday) { return std::string(txtString(strTxtDayAbbreviations) + 3 * weekday, 3); }
std::string dayName(uint16_t weekday) { return txtString(uint16_t(strTxtDayFirst + weekday)); }

enum Casing { lowerCase, capitalised, upperCase };

// The names are stored in upper case. upperCase returns them as they are, and capitalised lowers
// all but the first byte, so "JANUARY" becomes "January".
std::string cased(std::string name, Casing casing) {
  if (casing == upperCase) return name;
  for (size_t i = casing == capitalised ? 1 : 0; i < name.size(); ++i) name[i] = char(kvToLower(uint8_t(name[i])));
  return name;
}

// Compares name.size() bytes of text without looking for its end; callers first check that the
// value has that many bytes left.
bool sameNoCase(const unsigned char* text, const std::string& name) {
  for (size_t i = 0; i < name.size(); ++i)
    if (kvToUpper(text[i]) != kvToUpper(uint8_t(name[i]))) return false;
  return true;
}

// A run of one letter (either case) from p: its length, and the token for
// the exact spellings of lengths 3 and 4 (0: none).
struct Run {
  // Letters in the run, counted in either case.
  size_t length;
  // Set only when the run is 3 or 4 long and spelled exactly in one of the three allowed casings.
  uint8_t token;
};

// Tokens from first3 run lower, capitalised, upper for 3 letters, then the same again for 4
// letters. So "Mmm" gives first3 + 1 and "MMMM" gives first3 + 5, while "mMm" matches none and
// leaves 0.
Run letterRun(const unsigned char* p, char lower, const char* const spellings3[3], const char* const spellings4[3],
              uint8_t first3) {
  size_t n = 0;
  while (kvToLower(p[n]) == uint8_t(lower)) ++n;
  Run run{n, 0};
  if (n == 3 || n == 4) {
    const char* const* spellings = n == 3 ? spellings3 : spellings4;
    for (uint8_t i = 0; i < 3; ++i)
      if (std::strncmp(reinterpret_cast<const char*>(p), spellings[i], n) == 0)
        run.token = uint8_t(first3 + (n == 4 ? 3 : 0) + i);
  }
  return run;
}

// Tokens that read digits from a value.
bool readsDigits(unsigned char token) {
  // txtParseDate uses this to let a digit follow m, d or yy directly when the next token reads
  // digits itself.
  return token == txtTokMonth || token == txtTokMonth2 || token == txtTokDay || token == txtTokDay2 ||
         token == txtTokYear2 || token == txtTokYear4 || token == txtTokDayNumber;
}

}  // namespace

// Compiles into a local buffer and copies to out only on success, so a failed mask leaves out as
// it was. out needs at most txtMaskBytes. Example: "mm/dd/yy" gives Month2, Slash, Day2, Slash,
// Year2 and a zero.
KvStatus txtCompileMask(const unsigned char* text, unsigned char* out) {
  static const char* const month3[3] = {"mmm", "Mmm", "MMM"};
  static const char* const month4[3] = {"mmmm", "Mmmm", "MMMM"};
  static const char* const day3[3] = {"ddd", "Ddd", "DDD"};
  static const char* const day4[3] = {"dddd", "Dddd", "DDDD"};
  unsigned char compiled[txtMaskBytes];
  size_t used = 0;
  // Room for n more bytes and the terminator.
  auto fits = [&](size_t n) { return used + n + 1 <= txtMaskBytes; };
  const unsigned char* p = text;
  while (*p) {
    const unsigned char c = *p;
    // A run of 1 or 2 letters reads digits, and 3 or 4 letters must be spelled in one casing. A
    // run of 5 or more is invalid.
    if (c == 'm' || c == 'M' || c == 'd' || c == 'D') {
      const bool month = c == 'm' || c == 'M';
      Run run = month ? letterRun(p, 'm', month3, month4, txtTokMonAbbrLower)
                      : letterRun(p, 'd', day3, day4, txtTokDayAbbrLower);
      uint8_t token = 0;
      if (run.length == 1) token = month ? txtTokMonth : txtTokDay;
      else if (run.length == 2) token = month ? txtTokMonth2 : txtTokDay2;
      else if (run.length <= 4) token = run.token;
      if (!token) {
        // A wrong casing gets a message that names the abbreviation or name rather than the
        // general one.
        if (run.length == 3) return maskError(month ? msgTxtMaskMonthAbbr : msgTxtMaskDayAbbr);
        if (run.length == 4) return maskError(month ? msgTxtMaskMonthName : msgTxtMaskDayName);
        return maskError(msgTxtMaskInvalid);
      }
      if (!fits(1)) return maskError(msgTxtMaskInvalid);
      compiled[used++] = token;
      p += run.length;
    } else if (c == 'y' || c == 'Y') {
      size_t n = 0;
      while (p[n] == 'y' || p[n] == 'Y') ++n;
      // Only 2 or 4 y's are accepted, in any mix of cases.
      if ((n != 2 && n != 4) || !fits(1)) return maskError(msgTxtMaskInvalid);
      compiled[used++] = n == 2 ? txtTokYear2 : txtTokYear4;
      p += n;
    } else if (c == 'J' || std::strchr("/-.:, ", c)) {
      static const char separators[] = "/-.:, ";
      if (!fits(1)) return maskError(msgTxtMaskInvalid);
      // Separators map by their place in the list onto consecutive tokens from txtTokSlash, so "-"
      // becomes txtTokSlash + 1.
      compiled[used++] = c == 'J' ? uint8_t(txtTokDayNumber)
                                  : uint8_t(txtTokSlash + (std::strchr(separators, c) - separators));
      ++p;
    } else if (c == '\\') {
      // A trailing backslash has nothing to quote and fails.
      if (!p[1] || !fits(2)) return maskError(msgTxtMaskInvalid);
      compiled[used++] = txtTokLiteral;
      compiled[used++] = p[1];
      p += 2;
    } else if (c == '"' || c == '\'') {
      // Quoted text runs to the next quote of the same kind. An empty pair such as "" compiles to
      // nothing, which txtMaskToText uses to split letter runs.
      const unsigned char* end = reinterpret_cast<const unsigned char*>(std::strchr(reinterpret_cast<const char*>(p + 1), c));
      if (!end) return maskError(msgTxtMaskNoQuote);
      const size_t n = size_t(end - p - 1);
      if (n) {
        // The length is stored in one byte, hence the limit of 255.
        if (n > 255 || !fits(2 + n)) return maskError(msgTxtMaskInvalid);
        compiled[used++] = txtTokQuoted;
        compiled[used++] = uint8_t(n);
        std::memcpy(compiled + used, p + 1, n);
        used += n;
      }
      p = end + 1;
    } else {
      return maskError(msgTxtMaskInvalid);
    }
  }
  compiled[used] = 0;
  std::memcpy(out, compiled, used + 1);
  return kvSuccess;
}

// Parts the mask does not set default to the current year, the current month and day 1. Leading
// blanks in the value are skipped, and the outputs are written only on success.
KvStatus txtParseDate(const unsigned char* value, uint32_t length, const unsigned char* mask, int16_t* year,
                      uint16_t* month, uint16_t* day) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int32_t y = local.tm_year + 1900, m = local.tm_mon + 1, d = 1;
  size_t at = 0;
  while (at < length && value[at] == ' ') ++at;
  auto left = [&]() { return size_t(length) - at; };
  auto digit = [&](size_t i) { return at + i < length && value[at + i] >= '0' && value[at + i] <= '9'; };
  // One or two digits in 1..limit.
  auto smallNumber = [&](int32_t limit, int32_t* out) {
    // Two digits are tried first and kept only within 1..limit; otherwise a single digit 1..9 is
    // taken. Under a month limit, "05" gives 5, "13" gives 1 with the 3 left behind, and "0"
    // fails.
    if (digit(0) && digit(1)) {
      int32_t v = (value[at] - '0') * 10 + (value[at + 1] - '0');
      if (v >= 1 && v <= limit) {
        *out = v;
        at += 2;
        return true;
      }
    }
    if (!digit(0)) return false;
    int32_t v = value[at] - '0';
    if (v < 1) return false;
    *out = v;
    at += 1;
    return true;
  };
  // The first of count names that the text at the position starts with.
  auto matchName = [&](int count, std::string (*name)(uint16_t), uint16_t first, int32_t* which) {
    for (int i = 0; i < count; ++i) {
      std::string n = name(uint16_t(first + i));
      // The first listed name that the value starts with wins. The comparison ignores case and is
      // made only when enough bytes are left.
      if (left() >= n.size() && sameNoCase(value + at, n)) {
        *which = first + i;
        at += n.size();
        return true;
      }
    }
    return false;
  };
  for (const unsigned char* t = mask; *t; ++t) {
    bool ok = true;
    int32_t ignored = 0;
    switch (*t) {
      case txtTokMonth:
      case txtTokMonth2:
        ok = smallNumber(12, &m);
        break;
      case txtTokDay:
      case txtTokDay2:
        ok = smallNumber(31, &d);
        break;
      case txtTokMonAbbrLower:
      case txtTokMonAbbrCap:
      case txtTokMonAbbrUpper:
        ok = left() >= 3 && matchName(12, monthAbbreviation, 1, &m);
        break;
      case txtTokMonNameLower:
      case txtTokMonNameCap:
      case txtTokMonNameUpper:
        ok = matchName(12, monthName, 1, &m);
        break;
      case txtTokDayAbbrLower:
      case txtTokDayAbbrCap:
      case txtTokDayAbbrUpper:
        // Weekday names are read past and never checked against the date.
        ok = matchName(7, dayAbbreviation, 0, &ignored);
        break;
      case txtTokDayNameLower:
      case txtTokDayNameCap:
      case txtTokDayNameUpper:
        ok = matchName(7, dayName, 0, &ignored);
        break;
      case txtTokYear2:
        ok = digit(0) && digit(1);
        if (ok) {
          // Two-digit years always read as 1900 to 1999.
          y = 1900 + (value[at] - '0') * 10 + (value[at + 1] - '0');
          at += 2;
        }
        break;
      case txtTokYear4:
        ok = digit(0) && digit(1) && digit(2) && digit(3);
        if (ok) {
          y = 0;
          // Four digits are taken as written; 0000 is refused by the range check after the loop.
          for (int i = 0; i < 4; ++i) y = y * 10 + (value[at + i] - '0');
          at += 4;
        }
        break;
      case txtTokDayNumber: {
        ok = digit(0);
        int64_t number = 0;
        // The number is checked after each digit, so a long run stops as soon as it passes
        // baseLastDayNumber.
        while (ok && digit(0)) {
          number = number * 10 + (value[at++] - '0');
          if (number > baseLastDayNumber) ok = false;
        }
        if (ok && number < baseFirstDayNumber) ok = false;
        if (ok) {
          int16_t yy = 0;
          uint16_t mm = 0, dd = 0;
          // A day number sets year, month and day together, overriding any parts read before it.
          BaseJulianToDate(int32_t(number), &yy, &mm, &dd);
          y = yy;
          m = mm;
          d = dd;
        }
        break;
      }
      case txtTokSlash:
      case txtTokDash:
      case txtTokDot:
      case txtTokColon:
      case txtTokComma:
      case txtTokBlank:
        // The value's byte at a separator's place is skipped without being compared to the
        // separator.
        ok = left() >= 1;
        if (ok) ++at;
        break;
      case txtTokLiteral:
        ++t;
        // A literal likewise takes one byte of the value without comparing it; the extra step
        // skips the mask byte after the token.
        ok = *t && left() >= 1;
        if (ok) ++at;
        break;
      case txtTokQuoted: {
        const uint8_t n = t[1];
        // The length byte must be non-zero, and the mask must hold that many bytes after it.
        if (!n || std::strlen(reinterpret_cast<const char*>(t + 2)) < n) return maskError(msgTxtMaskInvalid);
        ok = left() >= n;
        if (ok) at += n;
        // The length byte, then the text (which may hold any byte but 0).
        t += 1 + n;
        break;
      }
      default:
        ok = false;
        break;
    }
    // A number read by m, d or yy must end there: a digit right behind it
    // (1/2/1995 under m/d/yy, 13 under m/) belongs to a value the mask does
    // not describe, unless the next token reads digits itself (yymmdd).
    if (ok && (*t == txtTokMonth || *t == txtTokDay || *t == txtTokYear2) && !readsDigits(t[1]) && digit(0))
      ok = false;
    if (!ok) return maskError(msgTxtMaskNoMatch);
  }
  // Day and month are checked together: 2/31 is no date.
  if (y < 1 || y > 9999 || BaseValidateDate(int16_t(y), uint16_t(m), uint16_t(d)) != kvSuccess) {
    // When there is a list, its last error is dropped before the no-match error is added.
    if (KvErrorKeeper::getErrorList()) KvErrorKeeper::clearLastError();
    return maskError(msgTxtMaskNoMatch);
  }
  *year = int16_t(y);
  *month = uint16_t(m);
  *day = uint16_t(d);
  return kvSuccess;
}

KvStatus txtWriteDate(const unsigned char* mask, int16_t year, uint16_t month, uint16_t day, unsigned char* out,
                      uint32_t size) {
  // An invalid date fails before anything is written and without a mask error.
  if (BaseValidateDate(year, month, day) != kvSuccess) return kvFailure;
  const int32_t number = BaseDateToJulian(year, month, day);
  const uint16_t weekday = uint16_t((number + 1) % 7);
  std::string text;
  for (const unsigned char* t = mask; *t; ++t) {
    std::string piece;
    char digits[16];
    switch (*t) {
      case txtTokMonth: std::snprintf(digits, sizeof(digits), "%u", unsigned(month)); piece = digits; break;
      // "%.2u" pads to two digits, so month 3 gives "03".
      case txtTokMonth2: std::snprintf(digits, sizeof(digits), "%.2u", unsigned(month)); piece = digits; break;
      case txtTokMonAbbrLower: piece = cased(monthAbbreviation(month), lowerCase); break;
      case txtTokMonAbbrCap: piece = cased(monthAbbreviation(month), capitalised); break;
      case txtTokMonAbbrUpper: piece = cased(monthAbbreviation(month), upperCase); break;
      case txtTokMonNameLower: piece = cased(monthName(month), lowerCase); break;
      case txtTokMonNameCap: piece = cased(monthName(month), capitalised); break;
      case txtTokMonNameUpper: piece = cased(monthName(month), upperCase); break;
      case txtTokDay: std::snprintf(digits, sizeof(digits), "%u", unsigned(day)); piece = digits; break;
      case txtTokDay2: std::snprintf(digits, sizeof(digits), "%.2u", unsigned(day)); piece = digits; break;
      case txtTokDayAbbrLower: piece = cased(dayAbbreviation(weekday), lowerCase); break;
      case txtTokDayAbbrCap: piece = cased(dayAbbreviation(weekday), capitalised); break;
      case txtTokDayAbbrUpper: piece = cased(dayAbbreviation(weekday), upperCase); break;
      case txtTokDayNameLower: piece = cased(dayName(weekday), lowerCase); break;
      case txtTokDayNameCap: piece = cased(dayName(weekday), capitalised); break;
      case txtTokDayNameUpper: piece = cased(dayName(weekday), upperCase); break;
      case txtTokYear2:
        // Two digits read back as 19yy: any other century would come back
        // as another date.
        if (year < 1900 || year > 1999) {
          if (KvErrorKeeper::getErrorList()) addOdbcError(stateSyntax, msgTxtMaskYearRange) << int32_t(year);
          return kvFailure;
        }
        std::snprintf(digits, sizeof(digits), "%.2u", unsigned(year % 100));
        piece = digits;
        break;
      // Padded the same way, year 95 is written as "0095".
      case txtTokYear4: std::snprintf(digits, sizeof(digits), "%.4u", unsigned(year)); piece = digits; break;
      // The day number is written unpadded; txtParseDate reads it back through J.
      case txtTokDayNumber: std::snprintf(digits, sizeof(digits), "%ld", long(number)); piece = digits; break;
      case txtTokSlash: piece = "/"; break;
      case txtTokDash: piece = "-"; break;
      case txtTokDot: piece = "."; break;
      case txtTokColon: piece = ":"; break;
      case txtTokComma: piece = ","; break;
      case txtTokBlank: piece = " "; break;
      case txtTokLiteral:
        if (!t[1]) return maskError(msgTxtMaskInvalid);
        piece.assign(1, char(t[1]));
        ++t;
        break;
      case txtTokQuoted: {
        const uint8_t n = t[1];
        if (!n || std::strlen(reinterpret_cast<const char*>(t + 2)) < n) return maskError(msgTxtMaskInvalid);
        piece.assign(reinterpret_cast<const char*>(t + 2), n);
        t += 1 + n;
        break;
      }
      default:
        return maskError(msgTxtMaskInvalid);
    }
    // Room is kept for the terminator, so a size of 10 cannot take "12/31/1999", which needs 11
    // bytes.
    if (text.size() + piece.size() >= size) return maskError(msgTxtMaskTooSmall);
    text += piece;
  }
  // out is written only after every piece fits, so a failure leaves it untouched.
  std::memcpy(out, text.c_str(), text.size() + 1);
  return kvSuccess;
}

KvStatus txtMaskToText(const unsigned char* mask, unsigned char* out, uint32_t size) {
  // Indexed by the token byte itself; entry 0 stands for no token and is never reached, since 0
  // ends the mask.
  static const char* const texts[] = {"",    "m",    "mm",   "mmm",  "Mmm",  "MMM",  "mmmm", "Mmmm", "MMMM",
                                      "d",   "dd",   "ddd",  "Ddd",  "DDD",  "dddd", "Dddd", "DDDD", "yy",
                                      "yyyy", "J",   "/",    "-",    ".",    ":",    ",",    " "};
  std::string text;
  for (const unsigned char* t = mask; *t; ++t) {
    if (*t <= txtTokBlank) {
      // Runs of one letter compile as one token: "d" then "dd" is written
      // d""dd, so that it does not come back as "ddd".
      const char next = texts[*t][0];
      // Example: "yy" followed by "yy" becomes yy""yy, which compiles back to two two-digit years,
      // not yyyy.
      if (!text.empty() && std::strchr("mdy", kvToLower(uint8_t(next))) &&
          kvToLower(uint8_t(text.back())) == kvToLower(uint8_t(next)))
        text += "\"\"";
      text += texts[*t];
    } else if (*t == txtTokLiteral && t[1]) {
      // A literal goes back out behind a backslash, which txtCompileMask reads as one literal
      // byte.
      text += '\\';
      text += char(t[1]);
      ++t;
    } else if (*t == txtTokQuoted && t[1] && std::strlen(reinterpret_cast<const char*>(t + 2)) >= t[1]) {
      std::string quoted(reinterpret_cast<const char*>(t + 2), t[1]);
      // Quoted text ends at the next quote of its kind: the other kind
      // encloses a text that holds a double quote.
      const char quote = quoted.find('"') == std::string::npos ? '"' : '\'';
      text += quote + quoted + quote;
      // Steps past the length byte and the text; the loop's increment then moves to the next
      // token.
      t += 1 + t[1];
    } else {
      return maskError(msgTxtMaskInvalid);
    }
  }
  // size must exceed the text's length to hold the terminator; out is untouched on failure.
  if (text.size() >= size) return maskError(msgTxtMaskInvalid);
  std::memcpy(out, text.c_str(), text.size() + 1);
  return kvSuccess;
}
