// The Transact-SQL escape forms (tsql_escapes.h), and the DB2 forms of a
// SQL Server connection through a gateway:
//
//   {d 'yyyy-mm-dd'}      DATE('yyyy-mm-dd')
//   {t 'hh:mm:ss'}        TIME('hh.mm.ss')
//   {ts ...}              TIMESTAMP('yyyy-mm-dd-hh.mm.ss.ffffff'), six digits
//                         of fraction; inside INSERT ... VALUES the three
//                         literals lose their wrapper
//   {fn ...}              SUBSTR, LENGTH, DAY, HOUR ... (gatewayFunctions);
//                         CURDATE, CURTIME, NOW and USER as the special
//                         registers, their argument list dropped
//   {call p(a)}           EXEC p a
//   {b 'hex'}             the bytes between apostrophes (an apostrophe
//                         doubled; a zero byte refused, since it would end
//                         the text the gateway reads)
//   anything else         37000, 6022
//
// Literals are read whole into their parts before anything is written, so
// a malformed one changes nothing and every digit written was checked.
#include "drivers/tsql/escapes/tsql_escapes.h"

#include "base/handles/base_message_ids.h"
#include "base/handles/base_messages.h"
#include "drivers/tsql/tsql_message_ids.h"
#include "util/containers/scanner.h"

#include <cstdio>
#include <cstring>

namespace {

// The length comes from strlen, so only zero-terminated text without inner zero bytes can go
// through here.
KvStatus write(KvReplaceString* text, const char* bytes) {
  return text->addBytes(kvU(bytes), uint32_t(std::strlen(bytes)));
}

// The answer for an escape or function that has no form here: a syntax-state error, then failure.
KvStatus refuse() {
  addOdbcError(stateSyntax, msgEscapeNotSupported);
  return kvFailure;
}

// Like refuse, but the message names which kind of literal was malformed.
KvStatus badForm(uint16_t message) {
  addOdbcError(stateSyntax, message);
  return kvFailure;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// The blanks skipped around literals, arguments and names: space, tab, CR and LF.
bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A reader of literal text: digits, separators, end.
struct LiteralReader {
  // The literal's bytes, counted by length; at is the offset of the next unread byte, and each
  // successful read moves it forward.
  const unsigned char* text;
  uint32_t length;
  uint32_t at = 0;

  // Between min and max digits; their text and value.
  bool digits(uint32_t min, uint32_t max, const unsigned char** start, uint32_t* count, uint32_t* value) {
    *start = text + at;
    *count = 0;
    *value = 0;
    // Stops at max digits, at the end or at a non-digit, building the value in decimal: "07" gives
    // 7 with count 2.
    while (at < length && *count < max && isDigit(text[at])) {
      *value = *value * 10 + uint32_t(text[at] - '0');
      ++*count;
      ++at;
    }
    // Fails with fewer than min digits, or when a digit follows the max'th one: "12345" with max 4
    // fails instead of splitting.
    return *count >= min && !(at < length && isDigit(text[at]));
  }
  // Takes c only when it is the next byte; otherwise at stays where it is.
  bool take(unsigned char c) {
    if (at >= length || text[at] != c) return false;
    ++at;
    return true;
  }
  // True only when at least one blank was skipped, so a timestamp needs a blank between its date
  // and its time.
  bool blanks() {
    const uint32_t from = at;
    while (at < length && isBlank(text[at])) ++at;
    return at > from;
  }
  // Trailing blanks are allowed; anything else left over fails the literal.
  bool atEnd() {
    while (at < length && isBlank(text[at])) ++at;
    return at == length;
  }
};

// Year and day point into the literal and are written as they stand; the month is kept as a
// number, so it can be named or zero-padded.
struct DateParts {
  const unsigned char* year;
  uint32_t yearDigits;
  uint32_t month;
  const unsigned char* day;
  uint32_t dayDigits;
};

// The hour is a number, for the 12-hour clock or padding; the other parts point into the literal's
// text.
struct TimeParts {
  uint32_t hour;
  const unsigned char* minute;  // two digits
  const unsigned char* second;  // two digits, null when the literal has none
  const unsigned char* fraction;
  uint32_t fractionDigits;  // 0 when the literal has none
};

bool readDate(LiteralReader& in, DateParts* date) {
  const unsigned char* monthText = nullptr;
  uint32_t n = 0, year = 0, day = 0;
  // Year has 1 to 4 digits, month and day 1 to 2, with '-' between them; monthText and n only
  // receive output that is not needed.
  if (!in.digits(1, 4, &date->year, &date->yearDigits, &year) || !in.take('-') ||
      !in.digits(1, 2, &monthText, &n, &date->month) || !in.take('-') || !in.digits(1, 2, &date->day, &date->dayDigits, &day))
    return false;
  // Only the ranges are checked: month 1 to 12, day 1 to 31.
  return date->month >= 1 && date->month <= 12 && day >= 1 && day <= 31;
}

// hh:mm with optional :ss and, when allowed, .fraction after the seconds.
bool readTime(LiteralReader& in, bool secondsOptional, bool fractionAllowed, TimeParts* time) {
  const unsigned char* text = nullptr;
  uint32_t n = 0, minute = 0, second = 0;
  // Cleared first, so a time without seconds or fraction leaves them null and zero for the
  // writers.
  time->second = nullptr;
  time->fraction = nullptr;
  time->fractionDigits = 0;
  // The hour takes 1 or 2 digits and the minute exactly two: "9:05" reads, "9:5" fails.
  if (!in.digits(1, 2, &text, &n, &time->hour) || !in.take(':') || !in.digits(2, 2, &time->minute, &n, &minute))
    return false;
  if (time->hour > 23 || minute > 59) return false;
  // No second colon is accepted only where seconds are optional (timestamps); time literals need
  // them.
  if (!in.take(':')) return secondsOptional;
  if (!in.digits(2, 2, &time->second, &n, &second) || second > 59) return false;
  // With seconds present and no '.', the time is complete.
  if (!in.take('.')) return true;
  if (!fractionAllowed) return false;
  // The fraction is any run of digits, pointed at in place; more than six are cut later by
  // readTimestamp.
  time->fraction = in.text + in.at;
  while (in.at < in.length && isDigit(in.text[in.at])) {
    ++in.at;
    ++time->fractionDigits;
  }
  // A '.' with no digits after it fails.
  return time->fractionDigits > 0;
}

// Three letters per month, so month m starts at 3*(m-1): month 3 starts at offset 6.
const char monthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// "yyyy Mon dd" (no quotes).
KvStatus writeDate(KvReplaceString* text, const DateParts& date) {
  // The name with a blank on each side, five bytes written with no terminator, since sizeof gives
  // the count.
  char month[5] = {' ', 0, 0, 0, ' '};
  std::memcpy(month + 1, monthNames + 3 * (date.month - 1), 3);
  if (text->addBytes(date.year, date.yearDigits) != kvSuccess ||
      text->addBytes(kvU(month), sizeof(month)) != kvSuccess)
    return kvFailure;
  // The day is written as given, unpadded: "7" stays "7".
  return text->addBytes(date.day, date.dayDigits);
}

// "hh:mm[:ss][:mmm]AM" (no quotes): the 12-hour clock, milliseconds from
// the fraction's first three digits (padded with zeros), a last digit 3 or 6
// raised to 4 or 7, which the server's 1/300 s ticks keep.
KvStatus writeTime(KvReplaceString* text, const TimeParts& time) {
  // Hours 0 and 12 both show as 12: hour 0 gives "12:" with AM, hour 13 gives "01:" with PM.
  const uint32_t hour12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
  char hour[4];
  // Two digits, a colon and the terminator fill the four bytes, since hour12 is at most 12.
  std::snprintf(hour, sizeof(hour), "%02u:", hour12);
  if (write(text, hour) != kvSuccess || text->addBytes(time.minute, 2) != kvSuccess) return kvFailure;
  if (time.second && (write(text, ":") != kvSuccess || text->addBytes(time.second, 2) != kvSuccess))
    return kvFailure;
  if (time.fractionDigits) {
    char millis[5] = {':', '0', '0', '0', 0};
    // Up to three fraction digits replace the zeros: "5" gives ":500", "123456" gives ":123".
    for (uint32_t i = 0; i < 3 && i < time.fractionDigits; ++i) millis[1 + i] = char(time.fraction[i]);
    // Only the third digit is raised: ":123" becomes ":124", ":016" becomes ":017". The second
    // test sees the first's result, and 4 is not 6, so nothing is raised twice.
    if (millis[3] == '3') millis[3] = '4';
    if (millis[3] == '6') millis[3] = '7';
    if (write(text, millis) != kvSuccess) return kvFailure;
  }
  // AM or PM comes from the 24-hour value, not hour12.
  return write(text, time.hour < 12 ? "AM" : "PM");
}

// A time escape needs seconds and may have no fraction.
KvStatus timeLiteral(KvReplaceString* text, uint32_t length) {
  LiteralReader in{text->getText(), length};
  TimeParts time{};
  // Checked before the text is touched, so a malformed literal writes nothing and only adds the
  // error.
  if (!readTime(in, false, false, &time) || !in.atEnd()) return badForm(msgBadTimeEscape);
  // The literal's bytes are dropped from the input, then the 12-hour form is written between
  // apostrophes.
  text->skip(length);
  if (write(text, "'") != kvSuccess || writeTime(text, time) != kvSuccess) return kvFailure;
  return write(text, "'");
}

KvStatus dateLiteral(KvReplaceString* text, uint32_t length) {
  LiteralReader in{text->getText(), length};
  DateParts date{};
  if (!readDate(in, &date) || !in.atEnd()) return badForm(msgBadDateEscape);
  // The parts point into the unread text, which the writes may move: copy
  // what is written behind the first write.
  char day[3] = {};
  // The arrays hold at most 2 and 4 digits plus the zero that their initialisers leave; the month
  // is a number and needs no copy.
  std::memcpy(day, date.day, date.dayDigits);
  char year[5] = {};
  std::memcpy(year, date.year, date.yearDigits);
  date.day = kvU(day);
  date.year = kvU(year);
  text->skip(length);
  if (write(text, "'") != kvSuccess || writeDate(text, date) != kvSuccess) return kvFailure;
  return write(text, "'");
}

// The parts of a timestamp literal, copied out of the text.
struct Timestamp {
  // Each array is one byte longer than its part's most digits and starts zeroed, so every copy
  // ends terminated.
  char year[5] = {};
  char day[3] = {};
  char minute[3] = {};
  char second[3] = {};
  char fraction[7] = {};  // the first six digits
  DateParts date{};
  TimeParts time{};
};

// Reads a date, at least one blank, and a time whose fraction may have any length; only trailing
// blanks may follow.
bool readTimestamp(KvReplaceString* text, uint32_t length, bool secondsOptional, Timestamp* ts) {
  LiteralReader in{text->getText(), length};
  if (!readDate(in, &ts->date) || !in.blanks() || !readTime(in, secondsOptional, true, &ts->time) || !in.atEnd())
    return false;
  // The parts are pointed at the struct's own arrays, so they stay valid after the literal's bytes
  // are skipped and written over.
  std::memcpy(ts->year, ts->date.year, ts->date.yearDigits);
  std::memcpy(ts->day, ts->date.day, ts->date.dayDigits);
  std::memcpy(ts->minute, ts->time.minute, 2);
  ts->date.year = kvU(ts->year);
  ts->date.day = kvU(ts->day);
  ts->time.minute = kvU(ts->minute);
  if (ts->time.second) {
    std::memcpy(ts->second, ts->time.second, 2);
    ts->time.second = kvU(ts->second);
  }
  if (ts->time.fractionDigits) {
    // Beyond six digits the fraction is cut: "1234567" keeps "123456", of which writeTime uses
    // three.
    const uint32_t kept = ts->time.fractionDigits < 6 ? ts->time.fractionDigits : 6;
    std::memcpy(ts->fraction, ts->time.fraction, kept);
    ts->time.fraction = kvU(ts->fraction);
    ts->time.fractionDigits = kept;
  }
  return true;
}

// Writes "'yyyy Mon dd hh:mm[:ss][:mmm]AM'" and wraps it in convert(datetime, ..., 109) when both
// conditions at convert hold.
KvStatus timestampLiteral(KvReplaceString* text, uint32_t length, const TsqlEscapeRules& rules) {
  Timestamp ts;
  if (!readTimestamp(text, length, true, &ts)) return badForm(msgBadTimestampEscape);
  text->skip(length);
  // Wrapped only when the literal has a fraction and the rules ask for it; otherwise it is the
  // quoted text alone.
  const bool convert = ts.time.fractionDigits != 0 && rules.timestampConvert;
  if (convert && write(text, "convert(datetime,") != kvSuccess) return kvFailure;
  if (write(text, "'") != kvSuccess || writeDate(text, ts.date) != kvSuccess || write(text, " ") != kvSuccess ||
      writeTime(text, ts.time) != kvSuccess || write(text, "'") != kvSuccess)
    return kvFailure;
  return convert ? write(text, ",109)") : kvSuccess;
}

// ---------------------------------------------------------------------------
// Scalar functions

enum FunctionForm : int {
  formRename,     // the native name, the argument list as written
  formOpenComma,  // the native text ends in "," and takes the list's content
  formConcat,     // (a+b)
  formMod,        // (a%b)
  formLeft,       // NAME(a,1,b)
  formConvert,    // CONVERT(native,a)
  formRegister,   // the native text replaces the call, argument list included
};

struct NativeFunction {
  EscapeFunctionType function;
  const char* name;
  FunctionForm form;
};

// The native forms searched by function type when the rules are not a gateway's; a type missing
// here is refused.
const NativeFunction tsqlFunctions[] = {
    {fnAscii, "ASCII", formRename},
    {fnChar, "CHAR", formRename},
    {fnConcat, "+", formConcat},
    {fnDifference, "DIFFERENCE", formRename},
    {fnLcase, "LOWER", formRename},
    {fnLeft, "SUBSTRING", formLeft},
    {fnLtrim, "LTRIM", formRename},
    {fnLength, "DATALENGTH", formRename},
    {fnRepeat, "REPLICATE", formRename},
    {fnRight, "RIGHT", formRename},
    {fnRtrim, "RTRIM", formRename},
    {fnSoundex, "SOUNDEX", formRename},
    {fnSpace, "SPACE", formRename},
    {fnSubstring, "SUBSTRING", formRename},
    {fnUcase, "UPPER", formRename},
    {fnAbs, "ABS", formRename},
    {fnAcos, "ACOS", formRename},
    {fnAsin, "ASIN", formRename},
    {fnAtan, "ATAN", formRename},
    {fnAtan2, "ATN2", formRename},
    {fnCeiling, "CEILING", formRename},
    {fnCos, "COS", formRename},
    {fnCot, "COT", formRename},
    {fnDegrees, "DEGREES", formRename},
    {fnExp, "EXP", formRename},
    {fnFloor, "FLOOR", formRename},
    {fnLog, "LOG", formRename},
    {fnLog10, "LOG10", formRename},
    {fnMod, "%", formMod},
    {fnPi, "PI", formRename},
    {fnPower, "POWER", formRename},
    {fnRadians, "RADIANS", formRename},
    {fnRand, "RAND", formRename},
    {fnRound, "ROUND", formRename},
    {fnSign, "SIGN", formRename},
    {fnSin, "SIN", formRename},
    {fnSqrt, "SQRT", formRename},
    {fnTan, "TAN", formRename},
    {fnDayname, "DATENAME(weekday,", formOpenComma},
    {fnDayofmonth, "DATEPART(day,", formOpenComma},
    {fnDayofweek, "DATEPART(weekday,", formOpenComma},
    {fnDayofyear, "DATEPART(dy,", formOpenComma},
    {fnHour, "DATEPART(hour,", formOpenComma},
    {fnMinute, "DATEPART(minute,", formOpenComma},
    {fnMonth, "DATEPART(month,", formOpenComma},
    {fnMonthname, "DATENAME(month,", formOpenComma},
    {fnNow, "GETDATE", formRename},
    {fnQuarter, "DATEPART(quarter,", formOpenComma},
    {fnSecond, "DATEPART(second,", formOpenComma},
    {fnWeek, "DATEPART(week,", formOpenComma},
    {fnYear, "DATEPART(year,", formOpenComma},
    {fnUser, "SUSER_NAME", formRename},
    {fnDatabase, "DB_NAME", formRename},
    {fnIfnull, "ISNULL", formRename},
    {fnConvert, "CONVERT", formConvert},
};

// On a gateway this table replaces the other one entirely, so a function found only in
// tsqlFunctions, such as UCASE, is refused there.
const NativeFunction gatewayFunctions[] = {
    {fnLeft, "SUBSTR", formLeft},
    {fnLength, "LENGTH", formRename},
    {fnSubstring, "SUBSTR", formRename},
    {fnDayofmonth, "DAY", formRename},
    {fnHour, "HOUR", formRename},
    {fnMinute, "MINUTE", formRename},
    {fnMonth, "MONTH", formRename},
    {fnSecond, "SECOND", formRename},
    {fnYear, "YEAR", formRename},
    {fnCurdate, "CURRENT DATE", formRegister},
    {fnCurtime, "CURRENT TIME", formRegister},
    {fnNow, "CURRENT TIMESTAMP", formRegister},
    {fnUser, "USER", formRegister},
};

struct ConvertType {
  const char* odbcName;
  const char* sqlServer;
  const char* sybase;
};
// Each native text ends in a comma and takes the value after it; SQL_NUMERIC and SQL_DECIMAL
// differ by dialect, the rest are the same.
const ConvertType convertTypes[] = {
    {"SQL_CHAR", "char,", "char,"},
    {"SQL_NUMERIC", "money,", "numeric,"},
    {"SQL_DECIMAL", "money,", "decimal,"},
    {"SQL_INTEGER", "int,", "int,"},
    {"SQL_SMALLINT", "smallint,", "smallint,"},
    {"SQL_FLOAT", "float,", "float,"},
    {"SQL_DOUBLE", "float,", "float,"},
    {"SQL_REAL", "real,", "real,"},
    {"SQL_VARCHAR", "varchar,", "varchar,"},
    {"SQL_TIMESTAMP", "datetime,", "datetime,"},
    {"SQL_LONGVARCHAR", "text,", "text,"},
    {"SQL_BINARY", "binary,", "binary,"},
    {"SQL_VARBINARY", "varbinary,", "varbinary,"},
    {"SQL_LONGVARBINARY", "image,", "image,"},
    {"SQL_TINYINT", "tinyint,", "tinyint,"},
    {"SQL_BIT", "bit,", "bit,"},
};

// Folds only ASCII lower case, so word must be upper case; lengths must match exactly.
bool equalsNoCase(const unsigned char* text, uint32_t length, const char* word) {
  const size_t n = std::strlen(word);
  if (n != length) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// Where argument n (1-based) of the list "(a, b, ...)" at the start of
// source lies, blanks around it cut; false when the list or the argument is
// missing.
bool findArgument(const BaseConnection* connection, const unsigned char* source, uint32_t length, uint16_t n,
                  uint32_t* start, uint32_t* count) {
  KvScanner scanner(source, length);
  const unsigned char* quotes = connection->getQuoteChars();
  // A zero entry in the connection's quote characters is passed as 0xFFFF, the value this code
  // gives a quote slot it leaves unused.
  auto quote = [](unsigned char c) { return c ? uint16_t(c) : uint16_t(0xFFFF); };
  scanner.setQuoteChars(quote(quotes[0]), quote(quotes[1]), quote(quotes[2]));
  scanner.setGroupFlags(KvScanner::groupParentheses);
  KvToken list;
  scanner.getToken(list);
  // The list must be the first token, read as one parenthesised group; text before it or an
  // unclosed list gives false.
  if (list.getType() != kvTokenQuoted || list.getLength() < 2 || list.getText()[0] != '(') return false;
  const uint32_t inside = list.getOffset() + 1;
  const uint32_t insideEnd = list.getOffset() + list.getLength() - 1;
  // The inside of the list is scanned again, so token offsets from here on count from inside.
  scanner.setScanString(source + inside, insideEnd - inside);
  uint32_t argStart = 0;
  uint16_t number = 1;
  KvToken token;
  for (;;) {
    scanner.getToken(token);
    const bool end = token.getType() == kvTokenEnd;
    if (end || token.getType() == ',') {
      uint32_t from = argStart;
      // The last argument runs to the end of the inside; any other runs to its comma.
      uint32_t to = end ? insideEnd - inside : token.getOffset();
      // For "( a , b )" and n of 2, the text " b " between the comma and the end is trimmed to
      // "b", and start points at it in source.
      if (number == n) {
        while (from < to && isBlank(source[inside + from])) ++from;
        while (to > from && isBlank(source[inside + to - 1])) --to;
        *start = inside + from;
        *count = to - from;
        return true;
      }
      if (end) return false;
      ++number;
      // The next argument starts after the comma; commas inside nested groups or quotes belong to
      // one token and split nothing.
      argStart = token.getOffset() + 1;
    }
  }
}

// The list's "(" after the function name: blanks and the parenthesis are
// skipped, what follows (the arguments and the closing parenthesis) stays.
KvStatus dropOpeningParenthesis(KvReplaceString* text, uint32_t* rest) {
  uint32_t at = 0;
  const unsigned char* source = text->getText();
  while (at < *rest && isBlank(source[at])) ++at;
  // Only blanks may come before the '(', and a missing one counts as too few arguments.
  if (at >= *rest || source[at] != '(') {
    addOdbcError(stateSyntax, msgEscapeTooFewArgs);
    return kvFailure;
  }
  // Blanks and the '(' are dropped from the input, and rest shrinks by as many bytes.
  text->skip(at + 1);
  *rest -= at + 1;
  return kvSuccess;
}

KvStatus convertFunction(BaseConnection* connection, KvReplaceString* text, uint32_t* rest, TsqlDialect dialect) {
  uint32_t start = 0, count = 0;
  // The second argument is the ODBC type name: "(x, SQL_INTEGER)" gives "int," in both dialects.
  if (!findArgument(connection, text->getText(), *rest, 2, &start, &count)) {
    addOdbcError(stateSyntax, msgEscapeTooFewArgs);
    return kvFailure;
  }
  const char* native = tsqlConvertType(text->getText() + start, count, dialect);
  if (!native) {
    // The error carries the type name as the statement wrote it.
    addOdbcError(stateSyntax, msgBadConvertType) << KvSubString(text->getText() + start, count);
    return kvFailure;
  }
  if (write(text, "CONVERT(") != kvSuccess || write(text, native) != kvSuccess) return kvFailure;
  // The value, then the list that is left, "(, SQL_x)", goes.
  return connection->copyEscapeArgument(text, rest, 1, copyCloseAfter | copyEndCheck);
}

KvStatus function(BaseConnection* connection, KvReplaceString* text, uint32_t length, EscapeFunctionType type,
                  const TsqlEscapeRules& rules) {
  const char* odbcName = escapeFunctionName(type);
  const uint32_t nameBytes = odbcName ? uint32_t(std::strlen(odbcName)) : 0;
  // A type with no ODBC name, or a clause shorter than that name, is refused before any text
  // changes.
  if (!odbcName || nameBytes > length) return refuse();
  const NativeFunction* native = nullptr;
  const NativeFunction* table = rules.gateway ? gatewayFunctions : tsqlFunctions;
  const size_t count = rules.gateway ? sizeof(gatewayFunctions) / sizeof(gatewayFunctions[0])
                                     : sizeof(tsqlFunctions) / sizeof(tsqlFunctions[0]);
  // Each type appears at most once in either table, so the match is unique.
  for (size_t i = 0; i < count; ++i)
    if (table[i].function == type) native = &table[i];
  if (!native) return refuse();

  // The ODBC name is dropped from the input; rest counts what follows it, the argument list and
  // blanks included.
  text->skip(nameBytes);
  uint32_t rest = length - nameBytes;
  switch (native->form) {
    // "UCASE(x)" becomes "UPPER(x)", and "NOW()" becomes "GETDATE()".
    case formRename:
      if (write(text, native->name) != kvSuccess) return kvFailure;
      text->keep(rest);
      return kvSuccess;
    // "MONTH(d)" becomes "DATEPART(month," followed by the kept "d)".
    case formOpenComma:
      if (dropOpeningParenthesis(text, &rest) != kvSuccess || write(text, native->name) != kvSuccess)
        return kvFailure;
      text->keep(rest);
      return kvSuccess;
    // "CONCAT(a,b)" becomes "(a+b)" and "MOD(a,b)" becomes "(a%b)"; the end check after the second
    // argument refuses extra arguments.
    case formConcat:
    case formMod:
      if (connection->copyEscapeArgument(text, &rest, 1, copyOpenBefore) != kvSuccess ||
          write(text, native->name) != kvSuccess ||
          connection->copyEscapeArgument(text, &rest, 2, copyCloseAfter | copyEndCheck) != kvSuccess)
        return kvFailure;
      return kvSuccess;
    // "LEFT(s,n)" becomes "SUBSTRING(s,1,n)", or "SUBSTR(s,1,n)" on a gateway.
    case formLeft:
      if (write(text, native->name) != kvSuccess ||
          connection->copyEscapeArgument(text, &rest, 1, copyOpenBefore) != kvSuccess || write(text, ",1") != kvSuccess ||
          connection->copyEscapeArgument(text, &rest, 2, copyCommaBefore | copyCloseAfter | copyEndCheck) != kvSuccess)
        return kvFailure;
      return kvSuccess;
    case formConvert: return convertFunction(connection, text, &rest, rules.dialect);
    // The whole argument list is dropped: "CURDATE()" becomes "CURRENT DATE".
    case formRegister:
      text->skip(rest);
      return write(text, native->name);
  }
  return refuse();
}

// {call p(a, b)}: "EXEC p a, b". The argument list's parentheses go, when
// it has one; it must be the last thing of the clause.
KvStatus procedureCall(BaseConnection* connection, KvReplaceString* text, uint32_t length, const char* prefix) {
  const unsigned char* source = text->getText();
  uint32_t nameEnd = 0;
  while (nameEnd < length && source[nameEnd] != '(' && !isBlank(source[nameEnd])) ++nameEnd;
  // The name runs up to '(' or a blank; an empty name makes the escape malformed.
  if (nameEnd == 0) return badForm(msgBadEscape);
  uint32_t open = nameEnd;
  while (open < length && isBlank(source[open])) ++open;
  // The prefix is written and the name copied as written.
  if (write(text, prefix) != kvSuccess) return kvFailure;
  text->keep(nameEnd);
  uint32_t rest = length - nameEnd;
  // Only blanks after the name means a call without an argument list: "p " becomes "EXEC p".
  if (open == length) {
    text->skip(rest);
    return kvSuccess;
  }
  // Anything but '(' after the name's blanks is refused.
  if (text->getText()[open - nameEnd] != '(') return badForm(msgEscapeArgNotEnded);
  // The list must end the clause: find its closing parenthesis by scanning
  // it as one group.
  KvScanner scanner(text->getText() + (open - nameEnd), rest - (open - nameEnd));
  const unsigned char* quotes = connection->getQuoteChars();
  auto quote = [](unsigned char c) { return c ? uint16_t(c) : uint16_t(0xFFFF); };
  scanner.setQuoteChars(quote(quotes[0]), quote(quotes[1]), quote(quotes[2]));
  scanner.setGroupFlags(KvScanner::groupParentheses);
  KvToken list;
  KvToken after;
  scanner.getToken(list);
  scanner.getToken(after);
  // The list must be one closed group with nothing after it, so "p(a) x" and "p(a" are refused.
  if (list.getType() != kvTokenQuoted || after.getType() != kvTokenEnd) return badForm(msgEscapeArgNotEnded);
  // The offset of '(' in the text that follows the name.
  const uint32_t listStart = open - nameEnd + list.getOffset();
  // Drops the blanks and "(", writes one blank, keeps the list's inside and drops ")": "p (a, b)"
  // becomes "EXEC p a, b".
  text->skip(listStart + 1);
  if (write(text, " ") != kvSuccess) return kvFailure;
  text->keep(list.getLength() - 2);
  text->skip(rest - listStart - 1 - (list.getLength() - 2));
  return kvSuccess;
}

// The digit's value, or -1 for a byte that is no hex digit.
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The literal's hex digits, checked; blanks around them are not part of it.
bool readHex(const unsigned char* source, uint32_t length, uint32_t* count) {
  while (length && isBlank(source[length - 1])) --length;
  // Any other byte fails the literal, a leading blank included.
  for (uint32_t i = 0; i < length; ++i)
    if (hexValue(source[i]) < 0) return false;
  *count = length;
  return true;
}

KvStatus binaryLiteral(KvReplaceString* text, uint32_t length) {
  uint32_t digits = 0;
  if (!readHex(text->getText(), length, &digits)) return badForm(msgBadEscape);
  // A literal with no digits is written as NULL.
  if (digits == 0) {
    text->skip(length);
    return write(text, "NULL");
  }
  // The digits are kept as written behind "0x": "ff01" becomes "0xff01".
  if (write(text, "0x") != kvSuccess) return kvFailure;
  text->keep(digits);
  text->skip(length - digits);
  return kvSuccess;
}

// ---------------------------------------------------------------------------
// The gateway's DB2 forms

// Whether the text written so far (the statement up to the clause) holds
// the words INSERT and VALUES: the literals of an INSERT's value list go
// without their DATE(, TIME( or TIMESTAMP( wrapper. The written text lies
// in front of the unread rest in the same buffer.
bool inInsertValues(const KvReplaceString* text) {
  // The output lies in front of the unread rest in the same buffer, so this is the buffer's start.
  const unsigned char* start = text->getText() - text->getReadOffset();
  KvScanner scanner(start, text->getWriteOffset());
  bool insert = false, values = false;
  KvToken token;
  for (;;) {
    scanner.getToken(token);
    if (token.getType() == kvTokenEnd) break;
    if (token.getType() != kvTokenWord) continue;
    // The two words may stand anywhere in the written text, in either order and any case.
    if (equalsNoCase(token.getText(), token.getLength(), "INSERT")) insert = true;
    if (equalsNoCase(token.getText(), token.getLength(), "VALUES")) values = true;
  }
  return insert && values;
}

// Bare gives "'body'"; otherwise the wrapper and ")" go around it, as in "DATE('body')".
KvStatus wrapped(KvReplaceString* text, bool bare, const char* wrapper, const char* body) {
  if (!bare && write(text, wrapper) != kvSuccess) return kvFailure;
  if (write(text, "'") != kvSuccess || write(text, body) != kvSuccess || write(text, "'") != kvSuccess) return kvFailure;
  return bare ? kvSuccess : write(text, ")");
}

KvStatus gatewayLiteral(KvReplaceString* text, uint32_t length, EscapeType type) {
  // Decided from what was written before this literal.
  const bool bare = inInsertValues(text);
  // The longest body, a timestamp, takes 26 bytes: 4+2+2+2+2+2+6 digits and 6 separators.
  char body[40] = {};
  if (type == escapeDate) {
    LiteralReader in{text->getText(), length};
    DateParts date{};
    if (!readDate(in, &date) || !in.atEnd()) return badForm(msgBadDateEscape);
    // The month is zero-padded and the year and day kept as written: month 3 becomes "03" while a
    // day of "7" stays "7".
    std::snprintf(body, sizeof(body), "%.*s-%02u-%.*s", int(date.yearDigits), kvC(date.year), date.month,
                  int(date.dayDigits), kvC(date.day));
    text->skip(length);
    return wrapped(text, bare, "DATE(", body);
  }
  if (type == escapeTime) {
    LiteralReader in{text->getText(), length};
    TimeParts time{};
    if (!readTime(in, false, false, &time) || !in.atEnd()) return badForm(msgBadTimeEscape);
    // The hour is zero-padded: "9:05:30" becomes "09.05.30"; readTime here always demands the
    // seconds.
    std::snprintf(body, sizeof(body), "%02u.%.2s.%.2s", time.hour, kvC(time.minute), kvC(time.second));
    text->skip(length);
    return wrapped(text, bare, "TIME(", body);
  }
  Timestamp ts;
  if (!readTimestamp(text, length, true, &ts)) return badForm(msgBadTimestampEscape);
  // The fraction is padded to six digits: "5" gives "500000", none gives "000000".
  char fraction[7] = "000000";
  std::memcpy(fraction, ts.fraction, std::strlen(ts.fraction));
  // A timestamp without seconds is given "00".
  std::snprintf(body, sizeof(body), "%s-%02u-%s-%02u.%s.%s.%s", ts.year, ts.date.month, ts.day, ts.time.hour,
                ts.minute, ts.time.second ? ts.second : "00", fraction);
  text->skip(length);
  return wrapped(text, bare, "TIMESTAMP(", body);
}

// The literal's bytes between apostrophes. A zero byte would end the text
// where the gateway reads it: refused rather than cut.
KvStatus gatewayBinary(KvReplaceString* text, uint32_t length) {
  uint32_t digits = 0;
  // An odd number of digits is refused, since each byte takes two.
  if (!readHex(text->getText(), length, &digits) || digits % 2 != 0) return badForm(msgBadEscape);
  unsigned char bytes[256];
  KvString value;
  // Room for digits/2 bytes plus one.
  if (value.initialize(uint32_t(digits / 2 + 1)) != kvSuccess) return kvFailure;
  const unsigned char* source = text->getText();
  // Converted in chunks of at most 256 bytes (512 digits), each appended to value.
  for (uint32_t i = 0; i < digits; i += sizeof(bytes) * 2) {
    uint32_t n = 0;
    for (uint32_t j = i; j < digits && n < sizeof(bytes); j += 2) {
      bytes[n] = static_cast<unsigned char>(hexValue(source[j]) * 16 + hexValue(source[j + 1]));
      // A zero byte fails the whole literal before anything is skipped or written.
      if (bytes[n] == 0) {
        addOdbcError(stateSyntax, msgTsqlBadBinaryLiteral);
        return kvFailure;
      }
      ++n;
    }
    if (value.concat(bytes, n) != kvSuccess) return kvFailure;
  }
  text->skip(length);
  // The hex text is dropped and the bytes written between apostrophes by addQuotedBytes.
  return text->addQuotedBytes(value.getStr(), value.getLength(), '\'');
}

// Outer joins, calls with a return value, bit and LIKE escapes have no gateway form and are
// refused.
KvStatus gatewayEscape(BaseConnection* connection, KvReplaceString* text, uint32_t length, EscapeType type,
                       EscapeFunctionType functionType, const TsqlEscapeRules& rules) {
  switch (type) {
    case escapeDate:
    case escapeTime:
    case escapeTimestamp: return gatewayLiteral(text, length, type);
    case escapeFunction: return function(connection, text, length, functionType, rules);
    case escapeCall: return procedureCall(connection, text, length, "EXEC ");
    case escapeBinary: return gatewayBinary(text, length);
    default: break;
  }
  return refuse();
}

}  // namespace

// Case-insensitive; the Sybase column for tsqlSybase, the SQL Server column otherwise, and null
// for a name not in convertTypes.
const char* tsqlConvertType(const unsigned char* name, uint32_t length, TsqlDialect dialect) {
  for (const ConvertType& type : convertTypes)
    if (equalsNoCase(name, length, type.odbcName)) return dialect == tsqlSybase ? type.sybase : type.sqlServer;
  return nullptr;
}

KvStatus tsqlExpandEscape(BaseConnection* connection, KvReplaceString* text, uint32_t argumentLength,
                          EscapeType type, EscapeFunctionType functionType, const TsqlEscapeRules& rules) {
  // A null text or connection is refused with the syntax error.
  if (!text || !connection) return refuse();
  // The clause is cut to the text that is left, so no reader goes past it.
  const uint32_t length = argumentLength < text->getLength() ? argumentLength : text->getLength();
  // Gateway rules send every escape to the DB2 forms before any native form is tried.
  if (rules.gateway) return gatewayEscape(connection, text, length, type, functionType, rules);
  switch (type) {
    case escapeTime: return timeLiteral(text, length);
    case escapeDate: return dateLiteral(text, length);
    case escapeTimestamp: return timestampLiteral(text, length, rules);
    case escapeFunction: return function(connection, text, length, functionType, rules);
    case escapeOuterJoin: return connection->processOuterJoinEscape(text, length, outerJoinStarEquals);
    case escapeCall: return procedureCall(connection, text, length, "EXEC ");
    // A call with a return value has a form only for Sybase; otherwise it falls through to refuse.
    case escapeCallReturn:
      if (rules.dialect == tsqlSybase) return procedureCall(connection, text, length, "EXEC ? = ");
      break;
    case escapeBinary:
    // A bit escape is read like a binary one, as hex digits.
    case escapeBit: return binaryLiteral(text, length);
    // LIKE escapes are refused.
    case escapeLike: break;
  }
  return refuse();
}
