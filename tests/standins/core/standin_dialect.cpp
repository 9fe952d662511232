// What the vendor stand-ins' SQLite dialects share; see standin_dialect.h.
#include "tests/standins/core/standin_dialect.h"

#include "tests/standins/core/standin_sql_text.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace kvstandin {

namespace {

// These byte tests cover ASCII only and do not depend on the locale, so no byte above 0x7F is ever
// taken as a blank, a word character or a digit.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// '$' and '#' count as word characters, so a token such as a$b or #t is read as one word by wordAt
// and by the scans below.
bool isWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ---- decimal texts

// A decimal text taken apart: its sign, its significant digits (no leading
// or trailing zero; empty for zero) and the power of ten of the first of
// them (the value is 0.d1d2... times 10^point).
struct DecimalParts {
  bool negative = false;
  // For "012.50" the loop collects "01250" with point 3. The leading zero moves point to 2, and
  // the trailing zero is then dropped, leaving "125" with point 2, which is 0.125 x 10^2 = 12.5.
  std::string digits;
  // The point is zero or negative for values below 0.1. For "0.0012" the loop gives "00012" with
  // point 1, and stripping three leading zeros leaves "12" with point -2.
  long point = 0;
};

// Accepts surrounding blanks, one sign, digits with at most one decimal point and an optional
// exponent. Any other text fails, and then out is left untouched. A text with no digit at all,
// such as "." or "-", fails. Forms like ".5" and "5." pass.
bool parseDecimal(const std::string& text, DecimalParts* out) {
  size_t i = 0, end = text.size();
  while (i < end && isSpace(text[i])) ++i;
  while (end > i && isSpace(text[end - 1])) --end;
  DecimalParts parts;
  if (i < end && (text[i] == '-' || text[i] == '+')) parts.negative = text[i++] == '-';
  std::string digits;
  long point = 0;
  bool seenPoint = false, any = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (isDigit(c)) {
      any = true;
      digits += c;
      // point counts every digit before the decimal point, leading zeros included. Those zeros are
      // taken off again below.
      if (!seenPoint) ++point;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      // The first character that is neither a digit nor the first point ends the digits. A second
      // point lands here too, so "1.2.3" fails at the end check.
      break;
    }
  }
  if (!any) return false;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    // An exponent needs at least one digit after its optional sign, so "1e" and "1e+" fail.
    if (i < end && (text[i] == '-' || text[i] == '+')) negativeExponent = text[i++] == '-';
    if (i >= end || !isDigit(text[i])) return false;
    // The exponent stops growing once it reaches 100000, so it stays below a million and point
    // cannot overflow a long.
    long exponent = 0;
    for (; i < end && isDigit(text[i]); ++i)
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    // For "1.5e3" the digits are "15" and point becomes 1 + 3 = 4, which is 1500.
    point += negativeExponent ? -exponent : exponent;
  }
  if (i != end) return false;
  size_t first = digits.find_first_not_of('0');
  // A value made only of zeros, such as "-0.000", becomes the zero parts with the sign cleared.
  // That way -0 and 0 compare equal and print as "0".
  if (first == std::string::npos) {
    parts.negative = false;
    *out = parts;
    return true;
  }
  point -= long(first);
  digits.erase(0, first);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  parts.digits = digits;
  parts.point = point;
  *out = parts;
  return true;
}

// The canonical text of a decimal: no exponent, no zero in front of the
// whole part or behind the fraction ("-12.5", "0.25", "100", "0").
std::string decimalText(const DecimalParts& parts) {
  if (parts.digits.empty()) return "0";
  std::string text = parts.negative ? "-" : "";
  // For digits "25", point 0 gives "0.25" and point -2 gives "0.0025".
  if (parts.point <= 0) {
    text += "0." + std::string(size_t(-parts.point), '0') + parts.digits;
  } else if (size_t(parts.point) >= parts.digits.size()) {
    text += parts.digits + std::string(size_t(parts.point) - parts.digits.size(), '0');
  } else {
    // For digits "125" with point 2, the text is "12.5".
    text += parts.digits.substr(0, size_t(parts.point)) + "." + parts.digits.substr(size_t(parts.point));
  }
  return text;
}

// Signs are compared first. Because the digits have no leading zero, a larger point always means a
// larger magnitude: 12.5 (point 2) is above 9.99 (point 1). At equal points the digit strings
// compare as text, so "12" < "125" < "13" matches 0.12 < 0.125 < 0.13. Negative values flip the
// result. The answer is always -1, 0 or 1.
int compareParts(const DecimalParts& a, const DecimalParts& b) {
  const int signA = a.digits.empty() ? 0 : a.negative ? -1 : 1;
  const int signB = b.digits.empty() ? 0 : b.negative ? -1 : 1;
  if (signA != signB) return signA < signB ? -1 : 1;
  if (signA == 0) return 0;
  int magnitude = a.point != b.point ? (a.point < b.point ? -1 : 1) : a.digits.compare(b.digits);
  magnitude = magnitude < 0 ? -1 : magnitude > 0 ? 1 : 0;
  return signA < 0 ? -magnitude : magnitude;
}

// Rounds parts half away from zero to its first keep digits.
void roundToDigits(DecimalParts* parts, long keep) {
  // keep counts significant digits, not fraction digits. fitDecimal passes point + scale to get a
  // number of places behind the point.
  if (keep >= long(parts->digits.size())) return;
  // A negative keep means the value lies more than one place below the last kept place. It rounds
  // to zero, as 0.006 does at scale 1 (point -2, keep -1).
  if (keep < 0) {
    *parts = DecimalParts();
    return;
  }
  // Only the first dropped digit decides. The sign is untouched, so the rounding goes half away
  // from zero. With keep 0, 0.06 at scale 1 rounds up to 0.1, and 0.04 rounds to zero.
  const bool up = parts->digits[size_t(keep)] >= '5';
  parts->digits.resize(size_t(keep));
  if (up) {
    // The carry runs left over nines. 19.95 at scale 1 (digits "1995", keep 3) becomes "200",
    // which is trimmed to "2" and gives 20.
    long at = keep - 1;
    while (at >= 0 && parts->digits[size_t(at)] == '9') parts->digits[size_t(at--)] = '0';
    if (at >= 0) {
      ++parts->digits[size_t(at)];
    } else {
      // When every kept digit was a nine, the carry adds a new leading digit. For 999 kept to 2
      // digits, "99" becomes "1" with point 4, which is 1000.
      parts->digits.insert(0, 1, '1');
      ++parts->point;
    }
  }
  while (!parts->digits.empty() && parts->digits.back() == '0') parts->digits.pop_back();
  if (parts->digits.empty()) *parts = DecimalParts();
}

// SQLite's collation callback. The two texts come with byte lengths and are not NUL-terminated, so
// each is copied into a string of exactly that length. The user data pointer is not used.
int decimalCollation(void*, int lengthA, const void* a, int lengthB, const void* b) {
  return compareDecimalTexts(std::string(static_cast<const char*>(a), size_t(lengthA)),
                             std::string(static_cast<const char*>(b), size_t(lengthB)));
}

// ---- letter case

// Windows-1252's letters beyond ASCII: a lower-case letter and its upper
// case (the accented letters of 0xE0-0xFE but the division sign, and the
// four letters of 0x8A-0x9F).
const unsigned char caseBeyondAscii[][2] = {{0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}};

// Maps one byte at a time: ASCII letters first, then the contiguous upper range shifted down by
// 0x20 (with one byte excluded), then the table's pairs. Any other byte is returned as it is.
unsigned char upperByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  for (const auto& pair : caseBeyondAscii)
    if (c == pair[0]) return pair[1];
  return c;
}

// This is the mirror of upperByte over the same ranges and pairs. For every lower-case letter that
// upperByte changes, lowerByte of the result gives that letter back.
unsigned char lowerByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  for (const auto& pair : caseBeyondAscii)
    if (c == pair[1]) return pair[0];
  return c;
}

// One body serves both functions. registerWindows1252Case gives upper a non-null user data pointer
// and lower a null one, and that pointer picks the direction. A NULL argument gives NULL.
// SQLITE_TRANSIENT makes SQLite copy the text, because the local string is destroyed on return.
void caseFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  const bool upper = sqlite3_user_data(context) != nullptr;
  const std::string text = upper ? windows1252Upper(sqliteArgText(argv[0])) : windows1252Lower(sqliteArgText(argv[0]));
  sqlite3_result_text(context, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

// ---- column definitions

// Skips blanks and comments from at; where the next token starts.
size_t skipBlanks(const std::string& sql, size_t at) {
  // The loop repeats because one comment may be followed by more blanks or comments. A line
  // comment stops at its newline, and an unclosed block comment runs to the end of the text.
  for (;;) {
    while (at < sql.size() && isSpace(sql[at])) ++at;
    if (at + 1 < sql.size() && sql[at] == '-' && sql[at + 1] == '-') {
      while (at < sql.size() && sql[at] != '\n') ++at;
      continue;
    }
    if (at + 1 < sql.size() && sql[at] == '/' && sql[at + 1] == '*') {
      const size_t close = sql.find("*/", at + 2);
      at = close == std::string::npos ? sql.size() : close + 2;
      continue;
    }
    return at;
  }
}

// The word at at (upper-cased) and where it ends; "" when no word starts
// there.
std::string wordAt(const std::string& sql, size_t at, size_t* end) {
  // end is set even when no word starts at at (then end equals at). The result is upper-cased so
  // callers can compare it with upper-case keywords.
  size_t stop = at;
  while (stop < sql.size() && isWordChar(sql[stop])) ++stop;
  *end = stop;
  return asciiUpper(sql.substr(at, stop - at));
}

// Where the parenthesis opened at open closes (past it); sql.size() when
// it does not.
size_t closeOf(const std::string& sql, size_t open) {
  // sql[open] must be the '(' to be matched, because depth starts at zero and counts it. Quoted
  // names, strings and bracketed names are stepped over whole, so parentheses inside them do not
  // count. An unbalanced or unclosed text gives sql.size().
  int depth = 0;
  for (size_t at = open; at < sql.size();) {
    const char c = sql[at];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      // The -1 here and the ++ below cancel out, so at lands where quotedRunEnd puts the end of
      // the run. For '[' the find leaves at on the ']' and the ++ steps past it.
      at = c == '[' ? sql.find(']', at) : quotedRunEnd(sql, at) - 1;
      if (at == std::string::npos) return sql.size();
      ++at;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return at + 1;
    ++at;
  }
  return sql.size();
}

// Rewrites the type of the column definition that starts at at (its name
// first) into out, up to the end of the type; returns where it ended.
size_t rewriteColumn(const std::string& sql, size_t at, const std::function<std::string(const DeclaredType&)>& typeFor,
                     std::string* out) {
  // A list entry that starts with a table constraint is not a column. Returning at unchanged lets
  // rewriteColumnList copy it through as plain text.
  static const char* const constraintWords[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN", nullptr};
  // Any of these words ends the type's words. AS covers a generated column's short form.
  static const char* const stopWords[] = {"NOT",     "NULL",    "DEFAULT",    "PRIMARY",   "UNIQUE", "CHECK",
                                          "REFERENCES", "COLLATE", "CONSTRAINT", "GENERATED", "AS",     nullptr};
  size_t end = at;
  const std::string first = wordAt(sql, at, &end);
  for (const char* const* w = constraintWords; *w; ++w)
    if (first == *w) return at;
  // The column's name.
  if (at < sql.size() && (sql[at] == '"' || sql[at] == '`')) {
    end = quotedRunEnd(sql, at);
  } else if (end == at) {
    return at;
  }
  // The name is copied exactly as written, quotes included.
  out->append(sql, at, end - at);
  // The type: words up to a constraint, then one parenthesis; or one name
  // in double quotes (a type of several words SQLite could not read, such
  // as a DATETIME's qualifier).
  size_t typeStart = skipBlanks(sql, end);
  size_t typeEnd = typeStart;
  const bool quoted = typeStart < sql.size() && sql[typeStart] == '"';
  if (quoted) typeEnd = quotedRunEnd(sql, typeStart);
  // Words are collected until a stop word, a non-word or a parenthesis. The first parenthesis
  // after a word closes the type, so "DECIMAL(10,2) NOT NULL" gives "DECIMAL(10,2)" and "DOUBLE
  // PRECISION" stays two words.
  for (size_t next = typeStart; !quoted;) {
    size_t wordEnd = next;
    const std::string word = wordAt(sql, next, &wordEnd);
    if (word.empty()) break;
    bool stop = false;
    for (const char* const* w = stopWords; *w && !stop; ++w) stop = word == *w;
    if (stop) break;
    typeEnd = wordEnd;
    next = skipBlanks(sql, wordEnd);
    if (next < sql.size() && sql[next] == '(') {
      typeEnd = closeOf(sql, next);
      break;
    }
  }
  // A column with no type, as in "id PRIMARY KEY", returns just past its name. The caller copies
  // the rest.
  if (typeEnd == typeStart) return end;
  const std::string declared = sql.substr(typeStart, typeEnd - typeStart);
  // typeFor chooses the new type. An empty answer keeps the declared text, and the blanks between
  // name and type are kept either way.
  const std::string replacement = typeFor(DeclaredType::parse(declared));
  out->append(sql, end, typeStart - end);
  *out += replacement.empty() ? declared : replacement;
  return typeEnd;
}

// Rewrites the column definitions of the list whose "(" is at open.
size_t rewriteColumnList(const std::string& sql, size_t open,
                         const std::function<std::string(const DeclaredType&)>& typeFor, std::string* out) {
  // A definition starts after the '(' and after each top-level comma. Nested parentheses and
  // quoted runs are copied whole, so the commas of "DECIMAL(10,2)", of a CHECK or of a string
  // never start a column. The closing ')' is copied as an ordinary character, so the result lies
  // just past the list.
  const size_t close = closeOf(sql, open);
  *out += '(';
  size_t at = open + 1;
  bool atStart = true;
  while (at < close) {
    if (atStart) {
      const size_t start = skipBlanks(sql, at);
      out->append(sql, at, start - at);
      at = rewriteColumn(sql, start, typeFor, out);
      atStart = false;
      continue;
    }
    const char c = sql[at];
    if (c == '\'' || c == '"' || c == '`') {
      const size_t end = quotedRunEnd(sql, at);
      out->append(sql, at, end - at);
      at = end;
      continue;
    }
    if (c == '(') {
      const size_t end = closeOf(sql, at);
      out->append(sql, at, end - at);
      at = end;
      continue;
    }
    *out += c;
    ++at;
    if (c == ',') atStart = true;
  }
  return at;
}

}  // namespace

// A bound of -1 is absent, and the second bound is written only together with the first.
// DECIMAL(10,2) becomes base + marker + "(10,2)". A decimal type also gets the decimal collation,
// so comparisons and ORDER BY on the column go by numeric value.
std::string exactType(const DeclaredType& declared, bool decimal) {
  std::string type = declared.base + (decimal ? kExactDecimalMarker : kExactTextMarker);
  if (declared.first >= 0) {
    type += "(" + std::to_string(declared.first);
    if (declared.second >= 0) type += "," + std::to_string(declared.second);
    type += ")";
  }
  if (decimal) type += std::string(" COLLATE ") + kDecimalCollation;
  return type;
}

// Only CREATE [TEMP|TEMPORARY] TABLE and ALTER TABLE are rewritten. Any other statement, such as
// CREATE INDEX or a SELECT, is returned unchanged. out starts with the text up to and including
// TABLE.
std::string rewriteColumnTypes(const std::string& sql,
                               const std::function<std::string(const DeclaredType&)>& typeFor) {
  size_t at = skipBlanks(sql, 0), end = at;
  const std::string verb = wordAt(sql, at, &end);
  if (verb != "CREATE" && verb != "ALTER") return sql;
  // CREATE [TEMP|TEMPORARY] TABLE name ( ... ) or ALTER TABLE name ADD ...
  at = skipBlanks(sql, end);
  std::string word = wordAt(sql, at, &end);
  if (verb == "CREATE" && (word == "TEMP" || word == "TEMPORARY")) {
    at = skipBlanks(sql, end);
    word = wordAt(sql, at, &end);
  }
  if (word != "TABLE") return sql;
  std::string out = sql.substr(0, end);
  at = end;
  if (verb == "CREATE") {
    // The first '(' after TABLE is taken as the column list. When there is none, the text is
    // returned unchanged.
    const size_t open = sql.find('(', at);
    if (open == std::string::npos) return sql;
    out.append(sql, at, open - at);
    at = rewriteColumnList(sql, open, typeFor, &out);
  } else {
    // The table's name, then ADD [COLUMN] definition, or ADD ( list ).
    for (;;) {
      const size_t start = skipBlanks(sql, at);
      if (start >= sql.size()) return sql;
      size_t wordEnd = start;
      const std::string next = wordAt(sql, start, &wordEnd);
      if (next == "ADD") {
        out.append(sql, at, wordEnd - at);
        at = wordEnd;
        break;
      }
      // Each step copies a whole word, a double-quoted run, or a single other character such as
      // the '.' of schema.table.
      const size_t stop = wordEnd > start ? wordEnd : (sql[start] == '"' ? quotedRunEnd(sql, start) : start + 1);
      out.append(sql, at, stop - at);
      at = stop;
    }
    size_t start = skipBlanks(sql, at);
    size_t wordEnd = start;
    if (wordAt(sql, start, &wordEnd) == "COLUMN") {
      out.append(sql, at, wordEnd - at);
      at = wordEnd;
      start = skipBlanks(sql, at);
    }
    out.append(sql, at, start - at);
    // "ADD (a INT, b TEXT)" goes through the list rewriter, and "ADD [COLUMN] a INT" rewrites a
    // single definition.
    at = start < sql.size() && sql[start] == '(' ? rewriteColumnList(sql, start, typeFor, &out)
                                                 : rewriteColumn(sql, start, typeFor, &out);
  }
  // Everything after the rewritten definitions, such as trailing constraints or a WITHOUT ROWID
  // clause, is copied as it stands.
  if (at < sql.size()) out.append(sql, at, std::string::npos);
  return out;
}

// Builds a condition that holds when the table's primary key is exactly one column of type INTEGER
// and no index of origin 'pk' backs it. A primary key SQLite keeps in an index of its own does not
// count. table is spliced in as it stands, so the caller must pass it as an SQL expression, a
// quoted literal for instance.
std::string rowidKeyCondition(const std::string& table) {
  return "(EXISTS (SELECT 1 FROM pragma_table_info(" + table + ", 'main') AS kv_key WHERE kv_key.pk = 1 AND "
         "upper(kv_key.type) = 'INTEGER') AND (SELECT count(*) FROM pragma_table_info(" + table +
         ", 'main') AS kv_part WHERE kv_part.pk > 0) = 1 AND NOT EXISTS (SELECT 1 FROM pragma_index_list(" + table +
         ", 'main') AS kv_index WHERE kv_index.origin = 'pk'))";
}

// Picks the SQLite value that holds the decimal without loss: an integer, else a float, else the
// canonical text. A text that does not parse gives NULL, and any zero gives integer 0.
Value exactNumber(const std::string& decimal) {
  DecimalParts parts;
  if (!parseDecimal(decimal, &parts)) return Value::null();
  if (parts.digits.empty()) return Value::ofInteger(0);
  // A whole number of up to 18 digits fits 64 bits.
  if (parts.point >= long(parts.digits.size()) && parts.point <= 18) {
    std::string whole = parts.digits + std::string(size_t(parts.point) - parts.digits.size(), '0');
    const int64_t magnitude = std::strtoll(whole.c_str(), nullptr, 10);
    return Value::ofInteger(parts.negative ? -magnitude : magnitude);
  }
  // SQLite writes a double as text with 15 digits: a float of more would
  // change in an exact column.
  const std::string text = decimalText(parts);
  // A float is chosen only when Value's own text of the double parses back to the same parts.
  // "0.1" and "1e20" qualify. A 19-digit whole number or "0.1234567890123456789" falls through to
  // text.
  if (parts.digits.size() <= 15) {
    const double real = std::strtod(text.c_str(), nullptr);
    DecimalParts again;
    if (std::isfinite(real) && parseDecimal(Value::ofFloat(real).text(), &again) && compareParts(again, parts) == 0)
      return Value::ofFloat(real);
  }
  return Value::ofText(text);
}

namespace {

// Where the number literal starting at at ends (digits, a point, digits, an
// exponent); at when none starts there.
size_t numberLiteralEnd(const std::string& sql, size_t at) {
  // Accepts forms such as "12", "1.", ".5", "1e5" and "1.5E-3", but not a lone ".". An 'e' that no
  // digit follows is left out, so "1e" ends before the e and the caller then sees a following word
  // character.
  size_t end = at;
  while (end < sql.size() && isDigit(sql[end])) ++end;
  const bool digitsBefore = end > at;
  if (end < sql.size() && sql[end] == '.') {
    const size_t point = end++;
    while (end < sql.size() && isDigit(sql[end])) ++end;
    if (!digitsBefore && end == point + 1) return at;
  } else if (!digitsBefore) {
    return at;
  }
  if (end < sql.size() && (sql[end] == 'e' || sql[end] == 'E')) {
    size_t exponent = end + 1;
    if (exponent < sql.size() && (sql[exponent] == '+' || sql[exponent] == '-')) ++exponent;
    if (exponent < sql.size() && isDigit(sql[exponent])) {
      end = exponent;
      while (end < sql.size() && isDigit(sql[end])) ++end;
    }
  }
  return end;
}

// Whether a '-' or '+' before a literal is its sign: it follows no value
// (the text's start, an opening parenthesis, a comma, an operator, or a
// word that ends no value).
bool signsLiteral(const std::string& out) {
  // Looks at the output written so far and checks its last non-blank character.
  size_t end = out.size();
  while (end > 0 && isSpace(out[end - 1])) --end;
  if (end == 0) return true;
  const char c = out[end - 1];
  // After an operator, an opening parenthesis or a comma, the sign is unary. In "x = -1.5" it
  // belongs to the literal.
  if (std::strchr("(,=<>*/+-|%", c)) return true;
  // Any other character, such as ')' or a closing quote, ends a value, so the sign is a binary
  // operator, as in "(a) - 1.5".
  if (!isWordChar(c)) return false;
  size_t start = end;
  while (start > 0 && isWordChar(out[start - 1])) --start;
  // After one of these keywords a value starts. After any other word, a column name for example,
  // the sign is binary, as in "a - 1.5".
  static const char* const words[] = {"SELECT", "WHERE", "AND", "OR", "NOT", "BETWEEN", "WHEN", "THEN", "ELSE",
                                      "CASE", "IN", "IS", "LIKE", "ON", "HAVING", "DEFAULT", "RETURN", nullptr};
  const std::string word = asciiUpper(out.substr(start, end - start));
  for (const char* const* w = words; *w; ++w)
    if (word == *w) return true;
  return false;
}

const char kLiteralCollate[] = " COLLATE ";

}  // namespace

// Replaces each number literal that exactNumber can keep only as text with a quoted text under the
// decimal collation, so SQLite does not round it. Literals that fit an integer or a double stay as
// written. out grows only when a literal is replaced, and copied marks how much of sql it covers.
// When nothing is replaced, sql itself is returned.
std::string exactDecimalLiterals(const std::string& sql) {
  std::string out;
  size_t at = 0, copied = 0;
  while (at < sql.size()) {
    const char c = sql[at];
    // Quoted runs are passed over unchanged. They are copied later with the text around them.
    if (c == '\'' || c == '"' || c == '`') {
      at = quotedRunEnd(sql, at);
      continue;
    }
    // A comment is skipped by skipBlanks, which also skips any blanks and comments that follow it.
    if ((c == '-' && at + 1 < sql.size() && sql[at + 1] == '-') ||
        (c == '/' && at + 1 < sql.size() && sql[at + 1] == '*')) {
      at = skipBlanks(sql, at);
      continue;
    }
    // A name or a parameter number goes whole: t1, x2e5, ?12, :V001.
    if (isWordChar(c) && !isDigit(c)) {
      while (at < sql.size() && isWordChar(sql[at])) ++at;
      continue;
    }
    if (c == '?' || c == ':' || c == '@') {
      ++at;
      while (at < sql.size() && isWordChar(sql[at])) ++at;
      continue;
    }
    const size_t end = numberLiteralEnd(sql, at);
    if (end == at) {
      ++at;
      continue;
    }
    // Digits touching a word character or a point, as in "1abc", "t.1" or "1.2.3", belong to a
    // longer token and are skipped together with it.
    if ((end < sql.size() && (isWordChar(sql[end]) || sql[end] == '.')) ||
        (at > 0 && (sql[at - 1] == '.' || isWordChar(sql[at - 1])))) {
      // Part of a longer token (1abc, t.1, 1.2.3): the token goes whole.
      at = end;
      while (at < sql.size() && (isWordChar(sql[at]) || sql[at] == '.')) ++at;
      continue;
    }
    const Value exact = exactNumber(sql.substr(at, end - at));
    if (exact.kind != Value::Kind::Text) {
      at = end;
      continue;
    }
    // The sign before it, when it is the literal's own.
    out.append(sql, copied, at - copied);
    std::string text = exact.bytes;
    size_t signAt = out.size();
    while (signAt > 0 && isSpace(out[signAt - 1])) --signAt;
    // Looks back over blanks for a '+' or '-' that belongs to the literal and moves it inside the
    // quotes. After "=", the text "- 1.23456789012345678901" becomes ('-1.23456789012345678901'
    // COLLATE ...). A binary sign stays outside.
    if (signAt > 0 && (out[signAt - 1] == '-' || out[signAt - 1] == '+') &&
        signsLiteral(out.substr(0, signAt - 1))) {
      const bool negative = out[signAt - 1] == '-';
      out.resize(signAt - 1);
      if (negative) text = text[0] == '-' ? text.substr(1) : "-" + text;
    }
    // This exact shape, ('text' COLLATE <collation>), is what isExactDecimalLiteral recognises.
    out += "(" + sqlQuote(text) + kLiteralCollate + kDecimalCollation + ")";
    at = copied = end;
  }
  if (copied == 0) return sql;
  out.append(sql, copied, std::string::npos);
  return out;
}

// Matches only the shape that exactDecimalLiterals writes: "('", a decimal, "'", " COLLATE ", the
// collation and ")". Surrounding blanks are allowed. At least one character must lie between the
// quotes, and it must parse as a decimal.
bool isExactDecimalLiteral(const std::string& expression) {
  const std::string text = trimSpace(expression);
  const std::string tail = std::string("'") + kLiteralCollate + kDecimalCollation + ")";
  if (text.size() < tail.size() + 3 || text.compare(0, 2, "('") != 0 ||
      text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  DecimalParts parts;
  return parseDecimal(text.substr(2, text.size() - tail.size() - 2), &parts);
}

// Registers compareDecimalTexts under kDecimalCollation on this connection. A failure carries
// SQLite's code and message.
Status registerDecimalCollation(sqlite3* db) {
  const int rc = sqlite3_create_collation_v2(db, kDecimalCollation, SQLITE_UTF8, nullptr, decimalCollation, nullptr);
  if (rc == SQLITE_OK) return Status::ok();
  ServerError error;
  error.number = rc;
  error.text = std::string("the decimal collation does not register: ") + sqlite3_errstr(rc);
  return Status::serverError(error);
}

// Numbers compare by value, a number comes before any non-number, and two non-numbers compare byte
// by byte. "2.50" equals "2.5", "10" is above "9.5", and "abc" is above "1".
int compareDecimalTexts(const std::string& a, const std::string& b) {
  DecimalParts partsA, partsB;
  const bool numberA = parseDecimal(a, &partsA), numberB = parseDecimal(b, &partsB);
  if (numberA && numberB) return compareParts(partsA, partsB);
  if (numberA != numberB) return numberA ? -1 : 1;
  const int bytes = a.compare(b);
  return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

// A scale of 0 or more rounds to that many places behind the point (point + scale significant
// digits). A negative scale with a positive precision rounds to precision significant digits.
// Otherwise the value is only made canonical. kept is written even when the result is TooWide. For
// precision 5 and scale 2, "123.456" is kept as "123.46", while "1234.5" is TooWide.
DecimalFit fitDecimal(const std::string& decimal, int32_t precision, int32_t scale, std::string* kept) {
  DecimalParts parts;
  if (!parseDecimal(decimal, &parts)) return DecimalFit::NotANumber;
  if (scale >= 0) {
    roundToDigits(&parts, parts.point + scale);
  } else if (precision > 0) {
    roundToDigits(&parts, precision);
  }
  *kept = decimalText(parts);
  // 0.d1d2... x 10^point has point digits before its point (none when
  // point <= 0); a scale beyond the precision asks for zeros behind it.
  if (precision > 0 && scale >= 0 && !parts.digits.empty() && parts.point > long(precision) - scale)
    return DecimalFit::TooWide;
  return DecimalFit::Kept;
}

// Uses the Gregorian leap rule, so 1900 has 28 days in February and 2000 has 29. A month outside 1
// to 12 gives 0, so every day number fails against it.
int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Guesses the kind an expression's value has from its text alone. The expression counts as Float
// when it is an exact decimal literal. A plain number is Integer unless it has '.', 'e' or 'E',
// and blanks and parentheses around it are stripped, so "(-12)" is Integer. A call to a listed
// function gets that list's kind. Anything else, such as "x + 1", is Null.
Value::Kind expressionKind(const std::string& expression) {
  if (isExactDecimalLiteral(expression)) return Value::Kind::Float;
  size_t at = 0;
  while (at < expression.size() && (isSpace(expression[at]) || expression[at] == '(')) ++at;
  // A sign followed by something other than a number, as in "-x", fails to parse and then fails
  // the name lookup too, because no word starts at the sign.
  if (at < expression.size() && (isDigit(expression[at]) || expression[at] == '-' || expression[at] == '+')) {
    DecimalParts parts;
    std::string literal = expression.substr(at);
    while (!literal.empty() && (isSpace(literal.back()) || literal.back() == ')')) literal.pop_back();
    if (parseDecimal(literal, &parts))
      return literal.find_first_of(".eE") == std::string::npos ? Value::Kind::Integer : Value::Kind::Float;
  }
  size_t end = at;
  // wordAt upper-cases the name, so "count(*)" matches COUNT.
  const std::string name = wordAt(expression, at, &end);
  const size_t open = skipBlanks(expression, end);
  if (name.empty() || open >= expression.size() || expression[open] != '(') return Value::Kind::Null;
  static const char* const integers[] = {"COUNT", "LENGTH", "CHAR_LENGTH", "OCTET_LENGTH", "INSTR", "LOCATE",
                                         "SIZE", "WEEKDAY", "DAY", "MONTH", "YEAR", "SIGN", "DATE_PART", nullptr};
  static const char* const reals[] = {"SUM", "AVG", "ABS", "ROUND", "TRUNC", "TRUNCATE", "MOD", "CEIL",
                                      "CEILING", "FLOOR", "POWER", "SQRT", "EXP", "LN", "LOG", "LOG10",
                                      "SIN", "COS", "TAN", "ATAN", "TO_NUMBER", nullptr};
  for (const char* const* w = integers; *w; ++w)
    if (name == *w) return Value::Kind::Integer;
  for (const char* const* w = reals; *w; ++w)
    if (name == *w) return Value::Kind::Float;
  return Value::Kind::Null;
}

// Splits the select list at commas outside parentheses and quotes, stopping at the first top-level
// clause word. "SELECT a, sum(b) AS total FROM t" gives {"a", "sum(b)"}. A text that does not
// start with SELECT gives an empty vector. A bare "SELECT" gives one empty item.
std::vector<std::string> selectListItems(const std::string& sql) {
  std::vector<std::string> items;
  size_t at = skipBlanks(sql, 0), end = at;
  if (wordAt(sql, at, &end) != "SELECT") return items;
  at = skipBlanks(sql, end);
  size_t wordEnd = at;
  const std::string quantifier = wordAt(sql, at, &wordEnd);
  if (quantifier == "DISTINCT" || quantifier == "ALL") at = wordEnd;
  std::string item;
  // Only the last " AS ", spaces on both sides, is taken as an alias, and only when no parenthesis
  // or quote follows it. That way "CAST(x AS INT)" keeps its AS.
  auto finish = [&] {
    // "expression AS alias" or "expression alias": the expression.
    std::string text = trimSpace(item);
    const std::string upper = asciiUpper(text);
    const size_t as = upper.rfind(" AS ");
    if (as != std::string::npos && text.find_first_of("()'\"", as) == std::string::npos)
      text = trimSpace(text.substr(0, as));
    items.push_back(text);
    item.clear();
  };
  int depth = 0;
  while (at < sql.size()) {
    const char c = sql[at];
    if (c == '\'' || c == '"' || c == '`') {
      const size_t close = quotedRunEnd(sql, at);
      item.append(sql, at, close - at);
      at = close;
      continue;
    }
    // Only whole words at depth 0 are checked, so a FROM inside a subquery or a word such as
    // FROMAGE does not end the list.
    if (depth == 0 && isWordChar(c) && (at == 0 || !isWordChar(sql[at - 1]))) {
      const std::string word = wordAt(sql, at, &end);
      if (word == "FROM" || word == "WHERE" || word == "GROUP" || word == "ORDER" || word == "UNION" ||
          word == "HAVING" || word == "INTO") {
        finish();
        return items;
      }
      item.append(sql, at, end - at);
      at = end;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      finish();
    } else {
      item += c;
    }
    ++at;
  }
  finish();
  return items;
}

// Checks run in the order written, and the first match wins. Unique, primary key and not-null
// failures are matched by extended code, the rest mostly by message text. after() gives the text
// behind the first occurrence of prefix, or "" when it is absent. "UNIQUE constraint failed: t.a"
// gives UniqueKey with name "t.a".
SqliteFailureInfo classifySqliteFailure(int code, const std::string& message) {
  SqliteFailureInfo info;
  auto after = [&](const char* prefix) {
    const size_t at = message.find(prefix);
    return at == std::string::npos ? std::string() : message.substr(at + std::strlen(prefix));
  };
  // The primary result code is the low byte of the extended code.
  const int primary = code & 0xFF;
  if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) {
    info.kind = SqliteFailure::UniqueKey;
    info.name = after("failed: ");
  } else if (code == SQLITE_CONSTRAINT_NOTNULL) {
    info.kind = SqliteFailure::NotNull;
    info.name = after("failed: ");
  } else if (message.rfind("no such table", 0) == 0) {
    info.kind = SqliteFailure::NoTable;
    info.name = after("no such table: ");
  } else if (message.rfind("no such column", 0) == 0) {
    info.kind = SqliteFailure::NoColumn;
    info.name = after("no such column: ");
  } else if (message.find("already exists") != std::string::npos) {
    // "table t already exists", "index i already exists"
    info.kind = SqliteFailure::Exists;
    // The name is the word after the first space, ending at the next space, so "table t already
    // exists" gives "t".
    const size_t space = message.find(' ');
    info.name = space == std::string::npos ? std::string() : message.substr(space + 1);
    info.name = info.name.substr(0, info.name.find(' '));
  } else if (message.find("syntax error") != std::string::npos ||
             message.find("incomplete input") != std::string::npos) {
    info.kind = SqliteFailure::Syntax;
  } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    info.kind = SqliteFailure::Busy;
  } else if (message.rfind("no such index: ", 0) == 0) {
    info.kind = SqliteFailure::NoIndex;
    info.name = after("no such index: ");
  } else if (message.rfind("duplicate column name: ", 0) == 0) {
    info.kind = SqliteFailure::DuplicateColumn;
    info.name = after("duplicate column name: ");
  } else {
    // "table t has 2 columns but 3 values were supplied", "3 values for 2
    // columns".
    char table[256] = {0};
    long columns = -1, values = -1;
    if (std::sscanf(message.c_str(), "table %255s has %ld columns but %ld values were supplied", table, &columns,
                    &values) == 3) {
      info.name = table;
    } else if (std::sscanf(message.c_str(), "%ld values for %ld columns", &values, &columns) != 2) {
      columns = values = -1;
    }
    if (columns >= 0 && values >= 0) {
      info.kind = SqliteFailure::ValueCount;
      info.columns = columns;
      info.values = values;
    }
  }
  return info;
}

// Works byte by byte on the copy taken by value and returns it changed. windows1252Lower does the
// same.
std::string windows1252Upper(std::string text) {
  for (char& c : text) c = char(upperByte(static_cast<unsigned char>(c)));
  return text;
}

std::string windows1252Lower(std::string text) {
  for (char& c : text) c = char(lowerByte(static_cast<unsigned char>(c)));
  return text;
}

// Replaces SQLite's built-in upper and lower on this connection. The static upperTag's address
// only has to be non-null and stay valid for caseFunction to test. SQLITE_DETERMINISTIC lets
// SQLite use the functions where a constant result is needed, such as in indexes. When upper
// fails, lower is not tried, and the error carries the first failing code.
Status registerWindows1252Case(sqlite3* db) {
  static int upperTag = 1;
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  int rc = sqlite3_create_function_v2(db, "upper", 1, flags, &upperTag, caseFunction, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, "lower", 1, flags, nullptr, caseFunction, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return Status::ok();
  ServerError error;
  error.number = rc;
  error.text = std::string("upper and lower do not register: ") + sqlite3_errstr(rc);
  return Status::serverError(error);
}

}  // namespace kvstandin
