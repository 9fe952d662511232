// Types and values of the Client-Library stand-in: type names and codes,
// the storage of each type as the library hands it out, dates, money and
// NUMERIC; see ctlib_standin.h.
#include "tests/standins/ctlib/ctlib_standin.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ctstandin {

// Lower-cases the name and drops anything from the first parenthesis, then matches it against the
// table; "VarChar(10)" becomes "varchar", giving CS_CHAR_TYPE and user type 2. An unknown name
// gives CS_CHAR_TYPE and leaves *userType untouched.
CS_INT typeFromName(const std::string& name, int32_t* userType) {
  static const struct {
    const char* name;
    CS_INT type;
    int32_t user;
  } names[] = {{"char", CS_CHAR_TYPE, 1},          {"varchar", CS_CHAR_TYPE, 2},      {"text", CS_TEXT_TYPE, 19},
               {"binary", CS_BINARY_TYPE, 3},      {"varbinary", CS_BINARY_TYPE, 4},  {"image", CS_IMAGE_TYPE, 20},
               {"timestamp", CS_BINARY_TYPE, 80},  {"tinyint", CS_TINYINT_TYPE, 5},   {"smallint", CS_SMALLINT_TYPE, 6},
               {"int", CS_INT_TYPE, 7},            {"integer", CS_INT_TYPE, 7},       {"real", CS_REAL_TYPE, 23},
               {"float", CS_FLOAT_TYPE, 8},        {"bit", CS_BIT_TYPE, 16},          {"datetime", CS_DATETIME_TYPE, 12},
               {"smalldatetime", CS_DATETIME4_TYPE, 22}, {"money", CS_MONEY_TYPE, 11}, {"smallmoney", CS_MONEY4_TYPE, 21},
               {"numeric", CS_NUMERIC_TYPE, 10},   {"decimal", CS_DECIMAL_TYPE, 26}, {"bigint", CS_BIGINT_TYPE, 43}};
  std::string lower = name;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  const size_t paren = lower.find('(');
  if (paren != std::string::npos) lower.resize(paren);
  for (const auto& entry : names)
    if (lower == entry.name) {
      // A user type the caller already holds, nonzero, is kept over the name's.
      if (userType && !*userType) *userType = entry.user;
      return entry.type;
    }
  return CS_CHAR_TYPE;
}

// Seeds *userType from the column first, so a scripted user type outranks the one its type name
// implies; a type name, when present, outranks the numeric code.
CS_INT columnType(const Column& column, int32_t* userType) {
  *userType = column.userType;
  if (!column.typeName.empty()) return typeFromName(column.typeName, userType);
  return column.type;
}

CS_INT fixedLength(CS_INT type) {
  switch (type) {
    case CS_TINYINT_TYPE: case CS_BIT_TYPE: return 1;
    case CS_SMALLINT_TYPE: return 2;
    case CS_INT_TYPE: case CS_REAL_TYPE: case CS_MONEY4_TYPE: case CS_DATETIME4_TYPE: return 4;
    case CS_FLOAT_TYPE: case CS_MONEY_TYPE: case CS_DATETIME_TYPE: case CS_BIGINT_TYPE: return 8;
    // The whole struct's size, though storage hands out only the bytes the precision needs.
    case CS_NUMERIC_TYPE: case CS_DECIMAL_TYPE: return CS_INT(sizeof(CS_NUMERIC));
    default: return -1;
  }
}

// Counts on a year that begins in March, so February and its leap day come last: January and
// February belong to the previous year. Check for 1970-01-01: y=1969, era=4, yoe=369, doy=306,
// doe=135080, and 4*146097+135080-719468 = 0.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int* y, unsigned* m, unsigned* d) {
  // Inverse of daysFromCivil; subtracting 146096 before dividing makes the era round down for
  // dates before year 0.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t year = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = int(year + (*m <= 2));
}

bool parseDateTime(const std::string& text, int64_t* days, int64_t* millis) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char fraction[16] = {0};
  // At most nine fraction digits reach the 16-byte buffer; fields sscanf never reaches stay 0, so
  // "2000-01-02" alone is midnight.
  const int got = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%9[0-9]", &y, &mo, &d, &h, &mi, &s, fraction);
  if (got < 3) return false;
  *days = daysFromCivil(y, unsigned(mo), unsigned(d)) - daysFromCivil(1900, 1, 1);
  int64_t ms = 0;
  // Only the first three fraction digits count, missing ones taken as 0: ".5" is 500 ms, ".1234"
  // is 123 ms.
  for (int i = 0; i < 3; ++i) ms = ms * 10 + (fraction[i] ? fraction[i] - '0' : 0);
  *millis = ((int64_t(h) * 60 + mi) * 60 + s) * 1000 + ms;
  return true;
}

int64_t integerOf(const Value& value) {
  if (value.kind == Value::Kind::Integer) return value.integer;
  // A float is cut toward zero; text is read as a base-10 prefix, so text with no leading number
  // gives 0.
  if (value.kind == Value::Kind::Float) return int64_t(value.real);
  return std::strtoll(value.bytes.c_str(), nullptr, 10);
}

double doubleOf(const Value& value) {
  if (value.kind == Value::Kind::Float) return value.real;
  if (value.kind == Value::Kind::Integer) return double(value.integer);
  return std::strtod(value.bytes.c_str(), nullptr);
}

// A decimal text at scale as an integer of 10^-scale units, and its digits.
bool scaledDigits(const std::string& text, int scale, bool* negative, std::string* digits) {
  size_t i = 0;
  *negative = false;
  // One leading sign is allowed; a second point or any other character makes the text fail.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) *negative = text[i++] == '-';
  std::string whole, fraction;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '.' && !point) point = true;
    else if (std::isdigit(static_cast<unsigned char>(text[i]))) (point ? fraction : whole).push_back(text[i]);
    else return false;
  }
  // The fraction is padded with zeros or cut, without rounding, to exactly scale digits: "12.3" at
  // scale 2 gives "1230", and "-0.001" gives "0" with negative set.
  fraction.resize(size_t(scale), '0');
  *digits = whole + fraction;
  // Leading zeros go so the caller can compare the digit count with a precision; nothing left
  // becomes "0".
  const size_t first = digits->find_first_not_of('0');
  *digits = first == std::string::npos ? "0" : digits->substr(first);
  return true;
}

// Bytes of the magnitude of precision digits, as the library sizes them.
int magnitudeBytes(int precision) {
  int bytes = 1;
  double most = 256;
  // The smallest byte count whose range 256^n reaches 10^precision: precision 1 needs 1 byte, 5
  // needs 3, 18 needs 8.
  while (most < std::pow(10.0, precision)) {
    most *= 256;
    ++bytes;
  }
  return bytes;
}

bool numericOf(const std::string& text, int precision, int scale, CS_NUMERIC* out) {
  // Zeroing first leaves unused array bytes and the sign at 0, including on failure.
  std::memset(out, 0, sizeof(*out));
  out->precision = (unsigned char)precision;
  out->scale = (unsigned char)scale;
  bool negative = false;
  std::string digits;
  // Fails when the digits, after leading zeros, outnumber the precision.
  if (!scaledDigits(text, scale, &negative, &digits) || int(digits.size()) > precision) return false;
  const int size = magnitudeBytes(precision);
  std::vector<unsigned> magnitude(size_t(size), 0);
  // Builds a big-endian base-256 magnitude by multiplying by 10 and adding each digit, the carry
  // moving from the last byte toward the first. "1.5" at precision 5, scale 1 is "15", stored as
  // 00 00 0F.
  for (char c : digits) {
    unsigned carry = unsigned(c - '0');
    for (int k = size - 1; k >= 0; --k) {
      const unsigned v = magnitude[size_t(k)] * 10 + carry;
      magnitude[size_t(k)] = v & 0xFF;
      carry = v >> 8;
    }
  }
  // array[0] is the sign byte; a negative zero is stored as positive.
  out->array[0] = negative && digits != "0" ? 1 : 0;
  for (int k = 0; k < size; ++k) out->array[k + 1] = (unsigned char)magnitude[size_t(k)];
  return true;
}

std::string numericText(const CS_NUMERIC& number) {
  // A precision of 0 is read as 1, so at least one magnitude byte is read.
  const int size = magnitudeBytes(number.precision ? number.precision : 1);
  std::vector<unsigned> magnitude;
  for (int k = 0; k < size; ++k) magnitude.push_back(number.array[k + 1]);
  std::string digits;
  // Each pass divides the magnitude by 10 and takes the remainder as the next digit from the
  // right; it stops once the quotient is zero and there are more digits than the scale, so a digit
  // always precedes the point. 00 00 0F at scale 1 gives "15", then "1.5".
  for (int i = 0; i < 80; ++i) {
    unsigned remainder = 0;
    bool any = false;
    for (unsigned& byte : magnitude) {
      const unsigned v = remainder * 256 + byte;
      byte = v / 10;
      remainder = v % 10;
      any = any || byte;
    }
    digits.insert(digits.begin(), char('0' + remainder));
    if (!any && int(digits.size()) > number.scale) break;
  }
  if (number.scale > 0) digits.insert(digits.size() - size_t(number.scale), ".");
  return (number.array[0] ? "-" : "") + digits;
}

// A value in a type's storage as the library hands it out.
std::string storage(CS_INT type, const Value& value, const Column& column) {
  // Values come out in the machine's own byte order; integer types keep only the low bytes of the
  // value.
  auto bytesOf = [](const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); };
  switch (type) {
    case CS_TINYINT_TYPE:
    case CS_BIT_TYPE: {
      const uint8_t v = uint8_t(integerOf(value));
      return bytesOf(&v, 1);
    }
    case CS_SMALLINT_TYPE: {
      const int16_t v = int16_t(integerOf(value));
      return bytesOf(&v, 2);
    }
    case CS_INT_TYPE: {
      const int32_t v = int32_t(integerOf(value));
      return bytesOf(&v, 4);
    }
    case CS_BIGINT_TYPE: {
      const int64_t v = integerOf(value);
      return bytesOf(&v, 8);
    }
    case CS_REAL_TYPE: {
      const float v = float(doubleOf(value));
      return bytesOf(&v, 4);
    }
    case CS_FLOAT_TYPE: {
      const double v = doubleOf(value);
      return bytesOf(&v, 8);
    }
    case CS_MONEY_TYPE:
    case CS_MONEY4_TYPE: {
      bool negative = false;
      std::string digits;
      // Money is a count of ten-thousandths: "12.34" gives 123400 units, and text that is not
      // decimal gives 0.
      if (!scaledDigits(value.text(), 4, &negative, &digits)) digits = "0";
      const int64_t units = (negative ? -1 : 1) * std::strtoll(digits.c_str(), nullptr, 10);
      if (type == CS_MONEY4_TYPE) {
        CS_MONEY4 money{int32_t(units)};
        return bytesOf(&money, sizeof(money));
      }
      // CS_MONEY splits the 64-bit count into a signed high half and an unsigned low half.
      CS_MONEY money{int32_t(uint64_t(units) >> 32), uint32_t(uint64_t(units))};
      return bytesOf(&money, sizeof(money));
    }
    case CS_DATETIME_TYPE:
    case CS_DATETIME4_TYPE: {
      int64_t days = 0, millis = 0;
      // Text that does not parse leaves 1900-01-01 00:00:00.
      parseDateTime(value.text(), &days, &millis);
      if (type == CS_DATETIME4_TYPE) {
        // DATETIME4 keeps days and minutes since midnight; DATETIME keeps the time in rounded
        // three-hundredths of a second, 1250 ms giving (375000+500)/1000 = 375.
        CS_DATETIME4 stamp{uint16_t(days), uint16_t(millis / 60000)};
        return bytesOf(&stamp, sizeof(stamp));
      }
      CS_DATETIME stamp{int32_t(days), int32_t((millis * 300 + 500) / 1000)};
      return bytesOf(&stamp, sizeof(stamp));
    }
    case CS_NUMERIC_TYPE:
    case CS_DECIMAL_TYPE: {
      CS_NUMERIC number;
      // Unset precision and scale default to 18 and 0; only the leading precision, scale, sign and
      // magnitude bytes are handed out, 11 bytes at precision 18.
      const int precision = column.precision > 0 ? column.precision : 18;
      const int scale = column.scale > 0 ? column.scale : 0;
      numericOf(value.text(), precision, scale, &number);
      return bytesOf(&number, size_t(2 + 1 + magnitudeBytes(precision)));
    }
    default: return value.text();
  }
}

bool writeBound(CS_COMMAND* cmd, const Binding& b, const Value& value, const Column& column, CS_INT row) {
  const CS_INT width = b.format.maxlength;
  // Row n of an array binding starts n*maxlength bytes into the buffer; its length and indicator
  // are entry n of their arrays.
  char* target = static_cast<char*>(b.buffer) + size_t(row) * size_t(width > 0 ? width : 0);
  CS_INT* copied = b.copied ? b.copied + row : nullptr;
  CS_SMALLINT* indicator = b.indicator ? b.indicator + row : nullptr;
  if (value.isNull()) {
    if (indicator) *indicator = -1;
    if (copied) *copied = 0;
    if (width > 0) std::memset(target, 0, size_t(width));
    return true;
  }
  if (indicator) *indicator = 0;
  int32_t userType = 0;
  const CS_INT source = columnType(column, &userType);
  // A character binding of a non-character column gets the value's text, not its storage bytes.
  std::string bytes = b.format.datatype == CS_CHAR_TYPE && source != CS_CHAR_TYPE ? value.text()
                                                                                  : storage(b.format.datatype, value, column);
  const bool terminate = b.format.format == CS_FMT_NULLTERM;
  // Too long for the width, counting the terminator, the bytes are cut and the indicator set to 1:
  // "hello" into 5 bytes with CS_FMT_NULLTERM becomes "hell", 4 copied.
  if (CS_INT(bytes.size() + (terminate ? 1 : 0)) > width) {
    bytes.resize(size_t(width - (terminate ? 1 : 0)));
    if (indicator) *indicator = 1;
  }
  std::memcpy(target, bytes.data(), bytes.size());
  if (terminate) target[bytes.size()] = 0;
  if (copied) *copied = CS_INT(bytes.size());
  return true;
}

}  // namespace ctstandin
