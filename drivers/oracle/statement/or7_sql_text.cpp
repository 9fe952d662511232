// The text a statement sends to the server; see or7_sql_text.h.
#include "drivers/oracle/statement/or7_sql_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Checks the six C-locale white-space bytes directly, so the result never depends on the current
// locale.
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Besides letters, digits and '_', the bytes '$' and '#' also continue a word, so or7PrepareText
// takes a run such as "A$B#1" as one word.
bool isWordChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#';
}
bool isHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// Assumes isHexDigit(c) already held; any other byte falls through to the upper-case branch.
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
// Upper-cases ASCII letters only; bytes above 127 pass through unchanged.
unsigned char upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Only word is upper-cased, so keyword must already be upper case: "select" matches "SELECT", but
// a lower-case keyword never matches anything.
bool equalsWord(const std::string& word, const char* keyword) {
  const size_t n = std::strlen(keyword);
  if (word.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (upper(static_cast<unsigned char>(word[i])) != static_cast<unsigned char>(keyword[i])) return false;
  return true;
}

// words ends with a nullptr entry, which stops the scan.
bool isOneOf(const std::string& word, const char* const* words) {
  for (; *words; ++words)
    if (equalsWord(word, *words)) return true;
  return false;
}

// The value of a long literal: quoted is the literal with its quotes.
Or7LongLiteral longValue(const std::string& quoted) {
  // Strips the first and last byte, the two quotes; callers pass only closed literals longer than
  // or7LongLiteralChars, so quoted always has both.
  const std::string content = quoted.substr(1, quoted.size() - 2);
  bool hex = !content.empty();
  for (unsigned char c : content)
    if (!isHexDigit(c)) {
      hex = false;
      break;
    }
  Or7LongLiteral value;
  if (hex) {
    value.type = or7TypeLongRaw;
    size_t i = 0;
    // With an odd digit count the first digit alone makes the first byte: "ABC" gives 0x0A, 0xBC.
    if (content.size() % 2 != 0) value.bytes.push_back(char(hexValue(content[i++])));
    for (; i + 1 < content.size(); i += 2)
      value.bytes.push_back(char(hexValue(content[i]) * 16 + hexValue(content[i + 1])));
    return value;
  }
  value.type = or7TypeLong;
  // Undoes doubled quotes by copying the first quote and skipping the second: it''s becomes it's.
  for (size_t i = 0; i < content.size(); ++i) {
    value.bytes.push_back(content[i]);
    if (content[i] == '\'' && i + 1 < content.size() && content[i + 1] == '\'') ++i;
  }
  return value;
}

}  // namespace

std::string or7PlaceholderName(uint32_t number) {
  char name[16];
  // "%03d" pads to at least three digits but does not cut: 7 gives ":V007", 1234 gives ":V1234";
  // 16 bytes hold any uint32_t.
  std::snprintf(name, sizeof(name), or7PlaceholderFormat, number);
  return name;
}

void or7PrepareText(const unsigned char* text, uint32_t length, uint16_t markerCount, bool noWait,
                    Or7PreparedText* out) {
  // Both outputs are cleared first, so one Or7PreparedText can be reused across statements.
  out->text.clear();
  out->longs.clear();
  out->text.reserve(length + 8);
  // firstWord is the first word met while the output so far holds only blanks and "(", so "(
  // SELECT ..." still yields SELECT.
  std::string firstWord;
  bool seenFor = false, forUpdate = false;
  std::string previousWord;
  uint32_t i = 0;
  while (i < length) {
    const unsigned char c = text[i];
    if (c == '\'' || c == '"') {
      // A quoted text runs to its closing quote (a doubled quote stays
      // inside); one left open runs to the end.
      uint32_t end = i + 1;
      while (end < length) {
        if (text[end] == c) {
          if (end + 1 < length && text[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      // stop lies just past the closing quote, or at length when the quote is never closed.
      const uint32_t stop = end < length ? end + 1 : length;
      std::string quoted(reinterpret_cast<const char*>(text + i), stop - i);
      // Only a closed single-quoted literal is taken out; double-quoted identifiers, short
      // literals and unclosed ones are copied as they stand.
      if (c == '\'' && end < length && quoted.size() > or7LongLiteralChars) {
        out->longs.push_back(longValue(quoted));
        // Long literals number on after the markers: with 3 markers the first long literal becomes
        // ":V004".
        out->text += or7PlaceholderName(uint32_t(markerCount) + uint32_t(out->longs.size()));
        out->text += ' ';
      } else {
        out->text += quoted;
      }
      // A quoted text breaks FOR ... UPDATE, so FOR 'x' UPDATE does not count as FOR UPDATE.
      previousWord.clear();
      i = stop;
      continue;
    }
    if (c == '-' && i + 1 < length && text[i + 1] == '-') {
      // A line comment keeps the line break that ends it.
      while (i < length && text[i] != '\n') {
        const unsigned char k = text[i++];
        // Blanks and tabs inside the comment become blanks like elsewhere; only the line break at
        // its end is kept unchanged.
        out->text += char(isSpace(k) ? ' ' : k);
      }
      if (i < length) out->text += char(text[i++]);
      continue;
    }
    if (isWordChar(c)) {
      uint32_t end = i;
      while (end < length && isWordChar(text[end])) ++end;
      std::string word(reinterpret_cast<const char*>(text + i), end - i);
      if (firstWord.empty() && out->text.find_first_not_of(" (") == std::string::npos) firstWord = word;
      if (equalsWord(word, "FOR")) {
        seenFor = true;
      } else if (seenFor && equalsWord(word, "UPDATE") && equalsWord(previousWord, "FOR")) {
        forUpdate = true;
      }
      out->text += word;
      previousWord = word;
      i = end;
      continue;
    }
    out->text += char(isSpace(c) ? ' ' : c);
    // White space keeps previousWord, so "FOR   UPDATE" still matches across several blanks.
    if (!isSpace(c)) previousWord.clear();
    ++i;
  }

  static const char* const semicolonVerbs[] = {"ALTER", "DELETE", "DROP", "GRANT", "INSERT", "REVOKE", "SELECT",
                                               "UPDATE", nullptr};
  static const char* const deferredVerbs[] = {"ALTER", "CREATE", "DELETE", "DROP", "GRANT", "INSERT", "REVOKE",
                                              "UPDATE", "BEGIN", nullptr};
  if (isOneOf(firstWord, semicolonVerbs)) {
    size_t end = out->text.size();
    while (end > 0 && out->text[end - 1] == ' ') --end;
    // Only one ';' goes: "DELETE FROM t;;" keeps one ';'.
    if (end > 0 && out->text[end - 1] == ';') out->text.erase(end - 1);
  }
  out->isSelect = equalsWord(firstWord, "SELECT");
  // The two verb lists differ: CREATE and BEGIN are deferred but keep their ';', and SELECT loses
  // its ';' but is not deferred.
  out->deferred = isOneOf(firstWord, deferredVerbs);
  if (out->isSelect && forUpdate && noWait) {
    size_t end = out->text.size();
    while (end > 0 && out->text[end - 1] == ' ') --end;
    size_t start = end;
    while (start > 0 && isWordChar(static_cast<unsigned char>(out->text[start - 1]))) --start;
    if (!equalsWord(out->text.substr(start, end - start), "NOWAIT")) {
      // Trailing blanks are erased before " NOWAIT", so "... FOR UPDATE   " ends "... FOR UPDATE
      // NOWAIT".
      out->text.erase(end);
      out->text += " NOWAIT";
    }
  }
}
