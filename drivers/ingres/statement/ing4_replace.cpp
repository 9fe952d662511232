// Repeated statements and value replacement; see ing4_replace.h.
#include "drivers/ingres/statement/ing4_replace.h"

#include "base/statement/base_sql_string.h"

#include <cstring>

namespace {

// end marks the end of the text and is returned by every call after it.
enum class TokenKind { end, string, identifier, comment, number, word, op, hexString };

// A token is the half-open span [start, end) of the text.
struct Token {
  TokenKind kind = TokenKind::end;
  size_t start = 0;
  size_t end = 0;
  bool closed = true;      // a string or identifier the text closes
  bool malformed = false;  // a number whose exponent has no digits
};

// Fixed to the six white-space characters of the C locale, whatever locale is set.
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Every byte from 0x80 up counts as a letter, so the bytes of multi-byte characters join words
// rather than becoming operators.
bool isWordStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '#' || c == '$' || c == '@' ||
         c >= 0x80;
}
bool isWordChar(unsigned char c) { return isWordStart(c) || isDigit(c); }

// Only ASCII letters change, so comparisons never depend on the locale.
unsigned char upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

// Holds a reference to the text, which must outlive it, and reads tokens forward from pos_.
class Lexer {
 public:
  explicit Lexer(const std::string& text) : text_(text) {}

  Token next() {
    const size_t n = text_.size();
    while (pos_ < n && isSpace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    Token token;
    token.start = pos_;
    if (pos_ >= n) {
      token.end = pos_;
      return token;
    }
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    const unsigned char after = pos_ + 1 < n ? static_cast<unsigned char>(text_[pos_ + 1]) : 0;
    if (c == '\'' || c == '"') {
      token.kind = c == '\'' ? TokenKind::string : TokenKind::identifier;
      // An unclosed quote runs to the end of the text, with closed set to false.
      pos_ = quotedEnd(pos_, c, &token.closed);
    } else if (c == '-' && after == '-') {
      token.kind = TokenKind::comment;
      while (pos_ < n && text_[pos_] != '\n') ++pos_;
    } else if (c == '/' && after == '*') {
      token.kind = TokenKind::comment;
      const size_t close = text_.find("*/", pos_ + 2);
      pos_ = close == std::string::npos ? n : close + 2;
    } else if (isDigit(c) || (c == '.' && isDigit(after))) {
      token.kind = TokenKind::number;
      scanNumber(&token);
    } else if ((c == 'x' || c == 'X') && after == '\'') {
      token.kind = TokenKind::hexString;
      // Starts from the quote after the X, so the token spans X and the quoted part.
      pos_ = quotedEnd(pos_ + 1, '\'', &token.closed);
    } else if (isWordStart(c)) {
      token.kind = TokenKind::word;
      while (pos_ < n && isWordChar(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    } else {
      // Any other byte is a one-character operator, including "?", "(", ")" and "-".
      token.kind = TokenKind::op;
      ++pos_;
    }
    token.end = pos_;
    return token;
  }

 private:
  // The end of the quoted part that starts with the quote at start (a
  // doubled quote stays inside); the text's end when it is not closed.
  size_t quotedEnd(size_t start, unsigned char quote, bool* closed) const {
    // 'it''s' ends after its last quote: the doubled quote at the middle is stepped over as one
    // character of the content.
    for (size_t i = start + 1; i < text_.size(); ++i) {
      if (static_cast<unsigned char>(text_[i]) != quote) continue;
      if (i + 1 < text_.size() && static_cast<unsigned char>(text_[i + 1]) == quote) {
        ++i;
        continue;
      }
      *closed = true;
      return i + 1;
    }
    *closed = false;
    return text_.size();
  }

  // "2.5E-3" is one number. "1." is a number too, while "1e" and "1e+" are malformed because no
  // digit follows the E and its sign.
  void scanNumber(Token* token) {
    const size_t n = text_.size();
    while (pos_ < n && isDigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ < n && text_[pos_] == '.') {
      ++pos_;
      while (pos_ < n && isDigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      const size_t digits = pos_;
      while (pos_ < n && isDigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      if (pos_ == digits) token->malformed = true;
    }
  }

  const std::string& text_;
  size_t pos_ = 0;
};

// Only the text's letters are uppercased, so word must be given in uppercase.
bool wordIs(const std::string& text, const Token& token, const char* word) {
  const size_t length = std::strlen(word);
  if (token.kind != TokenKind::word || token.end - token.start != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (upper(static_cast<unsigned char>(text[token.start + i])) != static_cast<unsigned char>(word[i]))
      return false;
  return true;
}

// words ends with a null pointer.
bool wordIn(const std::string& text, const Token& token, const char* const* words) {
  for (const char* const* w = words; *w; ++w)
    if (wordIs(text, token, *w)) return true;
  return false;
}

// Words after which a "-" starts a signed number rather than subtracting.
const char* const signKeywords[] = {"AND",  "OR",   "NOT",    "WHERE", "SET",   "VALUES", "BETWEEN", "IN",
                                    "LIKE", "IS",   "SELECT", "WHEN",  "THEN",  "ELSE",   "CASE",    "ON",
                                    "HAVING", "ESCAPE", "EXISTS", "ANY", "ALL", "SOME", "BY", "RETURN", nullptr};
const char* const aggregates[] = {"COUNT", "AVG", "SUM", nullptr};

// The quoted string's content with its doubled quotes made single.
std::string unquoted(const std::string& text, const Token& token) {
  std::string out;
  // Without a closing quote, every byte after the opening quote belongs to the content.
  const size_t last = token.closed ? token.end - 1 : token.end;
  for (size_t i = token.start + 1; i < last; ++i) {
    out += text[i];
    // Turns a doubled quote into one: 'it''s' gives it's.
    if (text[i] == '\'' && i + 1 < last && text[i + 1] == '\'') ++i;
  }
  return out;
}

// Where a token leaves the parsing for the next "-".
enum class Before { value, sign };

}  // namespace

// A closing quote that is doubled ends the quoted part and at once starts a new one, so 'a''b'
// stays quoted throughout. "a\tb 'x\ty'" becomes "a b 'x\ty'".
void ing4BlankWhiteSpace(std::string* text) {
  unsigned char quote = 0;
  for (char& ch : *text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (isSpace(c)) {
      ch = ' ';
    }
  }
}

// Only the first token counts, so a leading comment makes this false.
bool ing4StartsWithRepeated(const std::string& text) {
  Lexer lexer(text);
  return wordIs(text, lexer.next(), "REPEATED");
}

// Keeps anything before REPEATED and drops the word and the blanks after it: "  repeated  select
// 1" gives "  select 1".
std::string ing4WithoutRepeated(const std::string& text) {
  Lexer lexer(text);
  const Token first = lexer.next();
  if (!wordIs(text, first, "REPEATED")) return text;
  size_t rest = first.end;
  while (rest < text.size() && isSpace(static_cast<unsigned char>(text[rest]))) ++rest;
  return text.substr(0, first.start) + text.substr(rest);
}

int ing4StatementKind(const std::string& text) {
  Lexer lexer(text);
  Token token = lexer.next();
  if (wordIs(text, token, "REPEATED")) token = lexer.next();
  if (wordIs(text, token, "DELETE")) return sqlVerbDelete;
  if (wordIs(text, token, "INSERT")) return sqlVerbInsert;
  if (wordIs(text, token, "SELECT")) return sqlVerbSelect;
  if (wordIs(text, token, "UPDATE")) return sqlVerbUpdate;
  return sqlVerbOther;
}

const char* ing4ReplaceKeyword(int kind, int repeatedSelects) {
  switch (kind) {
    case sqlVerbDelete: return "WHERE";
    case sqlVerbInsert: return "VALUES";
    case sqlVerbUpdate: return "SET";
    // Any repeatedSelects other than 1 or 2 keeps a SELECT from being repeated.
    case sqlVerbSelect: return repeatedSelects == 1 || repeatedSelects == 2 ? "WHERE" : nullptr;
    default: return nullptr;
  }
}

// Works in two passes over one lexer. First it reads up to the keyword, noting aggregates in a
// SELECT. Then it walks the rest, copying the text and putting "?" in place of each literal taken
// out.
bool ing4ReplaceValues(const std::string& text, int kind, int repeatedSelects, Ing4Replacement* out) {
  *out = Ing4Replacement();
  const char* keyword = ing4ReplaceKeyword(kind, repeatedSelects);
  // A kind without a keyword leaves the text as it is and marks it not repeated.
  if (!keyword) {
    out->repeated = false;
    out->text = text;
    return true;
  }
  const bool select = kind == sqlVerbSelect;
  Lexer lexer(text);
  Token token = lexer.next();
  // When the keyword never appears, token is the end token, whose end is the text's length; the
  // whole text is copied and the result stays repeated, with no literals.
  for (; token.kind != TokenKind::end && !wordIs(text, token, keyword); token = lexer.next()) {
    if (select && wordIn(text, token, aggregates)) out->aggregate = true;
  }
  // With repeatedSelects 1, a SELECT stays repeated only when an aggregate comes before its WHERE.
  if (select && repeatedSelects != 2 && !out->aggregate) {
    out->repeated = false;
    out->text = text;
    return true;
  }
  // The text up to and with the keyword stays as it is.
  size_t copied = token.end;
  out->text = text.substr(0, copied);
  Before before = Before::sign;  // the keyword itself
  bool afterIs = false;          // the last words were IS or IS NOT
  bool inOrderBy = false, inGroupBy = false, afterEscape = false;
  Token pendingMinus;            // a "-" that may be a sign of the number after it
  bool minusPending = false;
  // Appends the text from the last copied point up to start, then "?", and moves the copied point
  // past the literal: "VALUES (1, 'a')" becomes "VALUES (?, ?)".
  auto replace = [&](size_t start, size_t end, Ing4Literal literal) {
    out->text.append(text, copied, start - copied);
    out->text += '?';
    copied = end;
    out->literals.push_back(std::move(literal));
  };
  for (token = lexer.next(); token.kind != TokenKind::end; token = lexer.next()) {
    if (token.kind == TokenKind::comment) continue;
    // Inside ORDER BY, inside GROUP BY up to HAVING, and for the single token after ESCAPE,
    // literals stay in the text.
    const bool kept = inOrderBy || inGroupBy || afterEscape;
    // A minus joins the number only when it ends exactly where the number starts: "= -1" gives "=
    // ?" with value "-1", and "= - 1" gives "= - ?" with value "1".
    const bool minusBefore = minusPending && token.kind == TokenKind::number && pendingMinus.end == token.start;
    minusPending = false;
    switch (token.kind) {
      case TokenKind::number:
        if (token.malformed) {
          // 1-based, so a malformed number at the text's start is position 1.
          out->errorPosition = uint32_t(token.start + 1);
          return false;
        }
        if (!kept) {
          const size_t start = minusBefore ? pendingMinus.start : token.start;
          replace(start, token.end, {Ing4Literal::number, text.substr(start, token.end - start)});
        }
        before = Before::value;
        break;
      case TokenKind::string:
        // An unclosed string is left in the text.
        if (!kept && token.closed) replace(token.start, token.end, {Ing4Literal::text, unquoted(text, token)});
        before = Before::value;
        break;
      // Hex strings and delimited identifiers are never replaced, but they count as values, so a
      // "-" after them subtracts.
      case TokenKind::hexString:
      case TokenKind::identifier:
        before = Before::value;
        break;
      case TokenKind::word:
        if (wordIs(text, token, "NULL")) {
          if (!kept && !select && !afterIs) replace(token.start, token.end, {Ing4Literal::null, std::string()});
          before = Before::value;
        } else if (wordIs(text, token, "ORDER")) {
          inOrderBy = true;
          before = Before::sign;
        } else if (wordIs(text, token, "GROUP")) {
          inGroupBy = true;
          // In a SELECT that depends on an aggregate (repeatedSelects not 2), GROUP after the
          // keyword drops every replacement made so far and leaves the statement not repeated.
          if (select && repeatedSelects != 2) {
            out->repeated = false;
            out->literals.clear();
            out->text = text;
            return true;
          }
          before = Before::sign;
        } else if (wordIs(text, token, "HAVING")) {
          inGroupBy = false;
          before = Before::sign;
        } else {
          before = wordIn(text, token, signKeywords) ? Before::sign : Before::value;
        }
        break;
      case TokenKind::op: {
        const char c = text[token.start];
        // The minus is only held for the very next token; after a value it is subtraction and
        // stays in the text.
        if (c == '-' && before != Before::value) {
          pendingMinus = token;
          minusPending = true;
        }
        // ")" closes an expression, so a "-" after it subtracts; after every other operator a "-"
        // can be a sign.
        before = c == ')' ? Before::value : Before::sign;
        break;
      }
      default:
        break;
    }
    // afterEscape lasts for exactly one token after ESCAPE.
    afterEscape = wordIs(text, token, "ESCAPE");
    // IS sets afterIs and a following NOT keeps it, so NULL stays in both "IS NULL" and "IS NOT
    // NULL". Any other token clears it, while comments were skipped above and change nothing.
    if (wordIs(text, token, "IS")) {
      afterIs = true;
    } else if (!wordIs(text, token, "NOT")) {
      afterIs = false;
    }
  }
  // Copies the text after the last replaced literal, or the whole rest when nothing was replaced.
  out->text.append(text, copied, std::string::npos);
  return true;
}

bool ing4FirstWordIs(const std::string& text, const char* word) {
  Lexer lexer(text);
  return wordIs(text, lexer.next(), word);
}

// A "?" inside a string, identifier or comment is part of that token, not an operator: "a=? and
// b='?'" gives "a=" and " and b='?'".
std::vector<std::string> ing4SplitAtMarkers(const std::string& text) {
  std::vector<std::string> pieces;
  Lexer lexer(text);
  size_t start = 0;
  for (Token token = lexer.next(); token.kind != TokenKind::end; token = lexer.next()) {
    if (token.kind != TokenKind::op || text[token.start] != '?') continue;
    pieces.push_back(text.substr(start, token.start - start));
    start = token.end;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}
