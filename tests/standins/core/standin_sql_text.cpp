// SQL text pieces of the stand-ins' SQLite dialects; see standin_sql_text.h.
#include "tests/standins/core/standin_sql_text.h"

namespace kvstandin {

// Only the bytes a to z change, so the bytes of a UTF-8 multibyte sequence (all 0x80 and above)
// pass through untouched.
std::string asciiUpper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

std::string trimSpace(const std::string& text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  size_t begin = 0, end = text.size();
  while (begin < end && space(text[begin])) ++begin;
  while (end > begin && space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

namespace {

std::string quotedWith(const std::string& text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    out += c;
    // Each quote inside the text is written twice, so it's in single quotes becomes 'it''s'.
    if (c == quote) out += quote;
  }
  return out + quote;
}

}  // namespace

std::string sqlQuote(const std::string& text) { return quotedWith(text, '\''); }

std::string sqlIdentifier(const std::string& name) { return quotedWith(name, '"'); }

size_t quotedRunEnd(const std::string& sql, size_t open) {
  // An open offset past the end is answered like an unclosed run.
  if (open >= sql.size()) return sql.size();
  const char quote = sql[open];
  size_t end = open + 1;
  while (end < sql.size()) {
    if (sql[end] == quote) {
      // A doubled quote stays inside the run: for "'a''b' x" with open 0, offset 2 sees the pair
      // and jumps to 4, offset 5 closes, and 6 is returned.
      if (end + 1 < sql.size() && sql[end + 1] == quote) {
        end += 2;
        continue;
      }
      return end + 1;
    }
    ++end;
  }
  return sql.size();
}

std::string sqliteArgText(sqlite3_value* value) {
  const unsigned char* text = sqlite3_value_text(value);
  // The text is fetched before the byte count so the count is the UTF-8 length; using the count
  // rather than the terminator keeps embedded zero bytes, and a NULL argument gives a null pointer
  // and so "".
  return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_value_bytes(value))) : "";
}

}  // namespace kvstandin
