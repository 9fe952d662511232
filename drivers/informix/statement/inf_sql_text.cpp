// The statement text rewrites and the literal search; see inf_sql_text.h.
#include "drivers/informix/statement/inf_sql_text.h"

#include <cstring>
#include <vector>

namespace {

// Start and length are offsets into the lexed text; consecutive tokens touch, so offsets found
// among significant tokens still index the original string.
struct Token {
  enum Kind { Word, Quoted, BackQuoted, Marker, Punct, Space, Comment };
  Kind kind;
  uint32_t start;
  uint32_t length;
  bool closed;  // a quoted token whose closing quote is there
};

bool isWordChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#' || c >= 0x80;
}

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The tokens of the text, in order, covering it whole.
std::vector<Token> lex(const std::string& text) {
  std::vector<Token> tokens;
  const uint32_t size = uint32_t(text.size());
  uint32_t i = 0;
  while (i < size) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const uint32_t start = i;
    // Every token starts as a one-character Punct marked closed; only quoted tokens can end up
    // unclosed.
    Token token{Token::Punct, start, 1, true};
    if (c == '\'' || c == '"' || c == '`') {
      token.kind = c == '`' ? Token::BackQuoted : Token::Quoted;
      token.closed = false;
      for (++i; i < size; ++i) {
        if (static_cast<unsigned char>(text[i]) != c) continue;
        // A doubled quote of the same kind is an escaped quote inside the token, so 'it''s' lexes
        // as one Quoted token. A quote never closed runs the token to the end of the text.
        if (i + 1 < size && static_cast<unsigned char>(text[i + 1]) == c) {
          ++i;
          continue;
        }
        token.closed = true;
        ++i;
        break;
      }
    } else if (c == '-' && i + 1 < size && text[i + 1] == '-') {
      // A -- comment stops before the newline, which then lexes as Space.
      token.kind = Token::Comment;
      while (i < size && text[i] != '\n') ++i;
    } else if (c == '{') {
      // A { } comment includes its closing brace; without one it runs to the end of the text.
      token.kind = Token::Comment;
      while (i < size && text[i] != '}') ++i;
      if (i < size) ++i;
    } else if (isSpace(c)) {
      token.kind = Token::Space;
      while (i < size && isSpace(static_cast<unsigned char>(text[i]))) ++i;
    } else if (isWordChar(c)) {
      // Digits and bytes from 0x80 up are word characters, so 12 is a Word and 1.5 lexes as Word,
      // Punct, Word.
      token.kind = Token::Word;
      while (i < size && isWordChar(static_cast<unsigned char>(text[i]))) ++i;
    } else {
      // Any other character is its own one-character token, so <= is two Punct tokens.
      token.kind = c == '?' ? Token::Marker : Token::Punct;
      ++i;
    }
    token.length = i - start;
    tokens.push_back(token);
  }
  return tokens;
}

bool significant(const Token& token) { return token.kind != Token::Space && token.kind != Token::Comment; }

bool isWord(const std::string& text, const Token& token, const char* word) {
  const size_t length = std::strlen(word);
  if (token.kind != Token::Word || token.length != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = text[token.start + i];
    // Only ASCII letters are upper-cased, so the expected word must be given in upper case.
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

bool isPunct(const std::string& text, const Token& token, char c) {
  return token.kind == Token::Punct && text[token.start] == c;
}

// The word list must end with a nullptr.
bool isAnyWord(const std::string& text, const Token& token, const char* const* words) {
  for (; *words; ++words)
    if (isWord(text, token, *words)) return true;
  return false;
}

// The significant tokens only.
std::vector<Token> significantTokens(const std::string& text) {
  std::vector<Token> out;
  for (const Token& token : lex(text))
    if (significant(token)) out.push_back(token);
  return out;
}

// The name inside a back-quoted token, doubled back-quotes made single.
std::string backQuotedName(const std::string& text, const Token& token) {
  // An unclosed token has no closing back-quote to drop. For example `a``b` yields a`b.
  const uint32_t end = token.closed ? token.start + token.length - 1 : token.start + token.length;
  std::string name;
  for (uint32_t i = token.start + 1; i < end; ++i) {
    name += text[i];
    if (text[i] == '`' && i + 1 < end && text[i + 1] == '`') ++i;
  }
  return name;
}

}  // namespace

// Only the first FOR UPDATE pair among significant tokens counts; the case of the letters does not
// matter, and a pair inside quotes or comments never matches. Everything after the pair, such as
// OF a, b, is dropped, and so are any comment or ";" that follow. For example, SELECT * FROM t FOR
// UPDATE OF a becomes SELECT * FROM t FOR UPDATE.
bool infCutForUpdate(std::string* text) {
  const std::vector<Token> tokens = significantTokens(*text);
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!isWord(*text, tokens[i], "FOR") || !isWord(*text, tokens[i + 1], "UPDATE")) continue;
    // A clause with markers in it is no column list: it stays, so that
    // every parameter keeps its marker.
    for (size_t k = i + 2; k < tokens.size(); ++k)
      if (tokens[k].kind == Token::Marker) return false;
    std::string cut = text->substr(0, tokens[i].start);
    while (!cut.empty() && isSpace(static_cast<unsigned char>(cut.back()))) cut.pop_back();
    cut += " FOR UPDATE";
    // Text that already ends in a bare FOR UPDATE comes out identical and is reported as
    // unchanged.
    if (cut == *text) return false;
    *text = cut;
    return true;
  }
  return false;
}

bool infParenthesizeAlterAdd(std::string* text) {
  // Words as the server's table-name rule reads them: runs of anything but
  // white space and ",/()|", quoted tokens kept whole.
  const std::vector<Token> tokens = lex(*text);
  struct Word {
    uint32_t start, end;      // offsets
    size_t firstToken;
  };
  std::vector<Word> words;
  bool inWord = false;
  // At most five words are needed for the check below, so the scan stops early. A "." is not a
  // break, so owner.t or "o".t joins into one word, while a break character such as "(" forms a
  // word of its own.
  for (size_t i = 0; i < tokens.size() && words.size() < 5; ++i) {
    const Token& token = tokens[i];
    const bool breaks = !significant(token) ||
                        (token.kind == Token::Punct && std::strchr(",/()|", (*text)[token.start]) != nullptr);
    if (breaks) {
      inWord = false;
      if (significant(token)) words.push_back({token.start, token.start + token.length, i});
      continue;
    }
    if (inWord) {
      words.back().end = token.start + token.length;
    } else {
      words.push_back({token.start, token.start + token.length, i});
      inWord = true;
    }
  }
  // ALTER, TABLE, the table name and ADD are the minimum.
  if (words.size() < 4) return false;
  const auto wordIs = [&](const Word& word, const char* expected) {
    const Token& first = tokens[word.firstToken];
    // The word must be that single token alone, so ALTER.x is not ALTER.
    return word.end == first.start + first.length && isWord(*text, first, expected);
  };
  if (!wordIs(words[0], "ALTER") || !wordIs(words[1], "TABLE") || !wordIs(words[3], "ADD")) return false;
  // The token after ADD.
  size_t next = words[3].firstToken + 1;
  while (next < tokens.size() && !significant(tokens[next])) ++next;
  // An ADD already followed by "(", or by nothing at all, leaves the text unchanged.
  if (next >= tokens.size() || isPunct(*text, tokens[next], '(')) return false;
  // For example, ALTER TABLE t ADD c INT; becomes ALTER TABLE t ADD (c INT); after the steps
  // below.
  std::string rewritten = text->substr(0, words[3].end) + " (" + text->substr(words[3].end);
  size_t end = rewritten.size();
  while (end > 0 && isSpace(static_cast<unsigned char>(rewritten[end - 1]))) --end;
  // A final ";" stays last, outside the parentheses.
  const std::vector<Token> after = lex(rewritten);
  // The ";" is moved outside only when the last significant token is a real ";" Punct, not the
  // tail of an unclosed quoted string.
  if (end > 0 && rewritten[end - 1] == ';' && !after.empty() && after.back().kind != Token::Quoted) {
    size_t lastSignificant = after.size();
    while (lastSignificant > 0 && !significant(after[lastSignificant - 1])) --lastSignificant;
    if (lastSignificant > 0 && isPunct(rewritten, after[lastSignificant - 1], ';')) --end;
  }
  // The ")" goes before the trailing white space, which therefore stays after it.
  rewritten.insert(end, ")");
  *text = rewritten;
  return true;
}

// An open word starts a table context, and a close word or a parenthesis ends it. Because closing
// is tested first, FROM, which is in both lists, ends an open context rather than reopening it.
// For example, SELECT `c` FROM `o`.`t` becomes SELECT c FROM "o".t.
bool infRewriteBackQuotes(std::string* text) {
  static const char* const opens[] = {"UPDATE", "CREATE", "DROP", "ON", "INSERT", "FROM", "ALTER", nullptr};
  static const char* const closes[] = {"UNION", "AS", "TO", "SELECT", "FROM", "OF", "WHERE",
                                       "HAVING", "FOR", "GROUP", "ADD", "ORDER", nullptr};
  const std::vector<Token> tokens = significantTokens(*text);
  bool any = false;
  for (const Token& token : tokens)
    if (token.kind == Token::BackQuoted) any = true;
  // Text without back-quotes is left as it is and reported as unchanged.
  if (!any) return false;
  std::string out;
  uint32_t copied = 0;
  bool tableContext = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (token.kind != Token::BackQuoted) {
      const bool closing = isAnyWord(*text, token, closes) || isPunct(*text, token, '(') || isPunct(*text, token, ')');
      if (tableContext && closing) {
        tableContext = false;
      } else if (isAnyWord(*text, token, opens)) {
        tableContext = true;
      }
      continue;
    }
    const bool qualifies = i + 1 < tokens.size() && isPunct(*text, tokens[i + 1], '.');
    // A three-part name: this part, ".", a part, ".", a part.
    const bool firstOfThree = qualifies && i + 3 < tokens.size() && isPunct(*text, tokens[i + 3], '.') &&
                              (i < 1 || !isPunct(*text, tokens[i - 1], '.'));
    const std::string name = backQuotedName(*text, token);
    std::string replacement;
    if ((tableContext && qualifies) || (!tableContext && firstOfThree)) {
      replacement = "\"";
      for (char c : name) {
        replacement += c;
        // Inside the double-quoted replacement, a " in the name is doubled.
        if (c == '"') replacement += '"';
      }
      replacement += "\"";
    } else {
      replacement = name;
    }
    // The text between back-quoted tokens is copied byte for byte, so white space and comments
    // survive.
    out.append(*text, copied, token.start - copied);
    out += replacement;
    copied = token.start + token.length;
  }
  out.append(*text, copied, std::string::npos);
  *text = out;
  return true;
}

bool infIsLiteralError(int32_t sqlcode) {
  // These are the four server codes handled as a refused literal that the search below can locate.
  return sqlcode == infLiteralBlob || sqlcode == infLiteralTooLong || sqlcode == infLiteralUnmatched ||
         sqlcode == infLiteralBadChar;
}

bool infFindRefusedLiteral(const std::string& text, int32_t sqlcode, int32_t position, bool positionIsQuote,
                           InfLiteral* literal) {
  // The position may equal the text's size, just past the end, but not go beyond it.
  if (position < 0 || uint64_t(position) > text.size()) return false;
  const auto isQuote = [&](int64_t at) { return at >= 0 && (text[size_t(at)] == '\'' || text[size_t(at)] == '"'); };
  int64_t close = -1;
  // Where the closing quote is found depends on the code. For the unmatched and bad-character
  // codes it is the byte just before the position. With positionIsQuote it is the byte at the
  // position. Otherwise it is the last non-space byte before the position.
  if (sqlcode == infLiteralUnmatched || sqlcode == infLiteralBadChar) {
    if (isQuote(int64_t(position) - 1)) close = int64_t(position) - 1;
  } else if (positionIsQuote) {
    if (uint64_t(position) < text.size() && isQuote(position)) close = position;
  } else {
    int64_t at = int64_t(position) - 1;
    while (at >= 0 && isSpace(static_cast<unsigned char>(text[size_t(at)]))) --at;
    if (isQuote(at)) close = at;
  }
  if (close < 0) return false;
  for (const Token& token : lex(text)) {
    // Only a closed Quoted token whose last byte is that quote matches, so a doubled quote in the
    // middle of a literal is never taken for its end.
    if (token.kind != Token::Quoted || !token.closed || int64_t(token.start + token.length - 1) != close) continue;
    const char quote = text[token.start];
    literal->open = token.start;
    literal->close = uint32_t(close);
    literal->value.clear();
    for (uint32_t i = token.start + 1; i < uint32_t(close); ++i) {
      literal->value += text[i];
      // Doubled quotes are made single, so 'it''s' gives the value it's.
      if (text[i] == quote) ++i;
    }
    return true;
  }
  return false;
}

void infReplaceLiteral(std::string* text, const InfLiteral& literal, const std::string& with) {
  // The replacement covers open through close inclusive: with open 4 and close 10, seven bytes are
  // replaced.
  text->replace(literal.open, literal.close - literal.open + 1, with);
}

// Counts the markers that start before the offset. A ? inside quotes or comments is part of those
// tokens and is not counted, so for ? , '?' , ? an offset at the last ? gives 1.
uint32_t infMarkersBefore(const std::string& text, uint32_t offset) {
  uint32_t count = 0;
  for (const Token& token : lex(text)) {
    if (token.start >= offset) break;
    if (token.kind == Token::Marker) ++count;
  }
  return count;
}

bool infIsHexText(const std::string& text) {
  // The text must have an even length and contain only hexadecimal digits of either case.
  if (text.size() % 2) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}
