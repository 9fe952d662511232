// The CREATE/ALTER TABLE rewriter (tsql_ddl.h). The statement is read with
// the scanner, a parenthesised group being one token, so that sizes,
// CHECK conditions and quoted names never split a definition; what changes
// is gathered as edits at offsets of the original text and applied in one
// copy at the end.
#include "drivers/tsql/ddl/tsql_ddl.h"

#include "base/handles/base_error_list.h"
#include "drivers/tsql/tsql_message_ids.h"
#include "util/containers/scanner.h"

#include <cstring>
#include <vector>

namespace {

struct Edit {
  uint32_t offset;
  uint32_t removed;  // bytes of the original replaced
  const char* text;
};

// What the rewriter keeps of a token (tokens themselves are not copied).
struct Piece {
  const unsigned char* text;
  uint32_t length;
  uint32_t type;
  uint32_t offset;
  uint32_t getLength() const { return length; }
  const unsigned char* getText() const { return text; }
  uint32_t getType() const { return type; }
  uint32_t getOffset() const { return offset; }
};

template <typename Token>
bool isWord(const Token& token, const char* word) {
  if (token.getType() != kvTokenWord || token.getLength() != std::strlen(word)) return false;
  for (uint32_t i = 0; i < token.getLength(); ++i) {
    unsigned char c = token.getText()[i];
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

template <typename Token>
bool isGroup(const Token& token) {
  return token.getType() == kvTokenQuoted && token.getLength() >= 2 && token.getText()[0] == '(';
}

void setUp(KvScanner& scanner) {
  scanner.setQuoteChars('\'', '"', 0xFFFF);
  scanner.setGroupFlags(KvScanner::groupParentheses);
}

const char* const constraintWords[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK"};

struct Rewrite {
  std::vector<Edit> edits;
  bool sawNull = false;      // a column said NULL itself
  bool addedNull = false;    // " NULL" was added to a column
  bool addedNotNull = false; // " NOT NULL" was added to a BIT column
  bool unreadable = false;   // a quote or group the text does not close
};

// One definition: its tokens (at the list's level) from the scanner. end is
// the offset, in the original, just behind its last token.
void rewriteDefinition(const std::vector<Piece>& tokens, uint32_t base, Rewrite* rewrite) {
  if (tokens.size() < 2) return;  // empty, or a name without a type
  for (const char* word : constraintWords)
    if (isWord(tokens[0], word)) return;
  if (tokens[1].getType() != kvTokenWord && tokens[1].getType() != kvTokenQuoted) return;
  size_t typeEnd = 2;
  if (tokens.size() > 2 && isGroup(tokens[2])) typeEnd = 3;
  if (tokens.size() > typeEnd) {
    if (isWord(tokens[typeEnd], "NULL")) rewrite->sawNull = true;
    return;
  }
  const Piece& last = tokens[typeEnd - 1];
  const bool bit = isWord(tokens[1], "BIT");
  rewrite->edits.push_back({base + last.getOffset() + last.getLength(), 0, bit ? " NOT NULL" : " NULL"});
  (bit ? rewrite->addedNotNull : rewrite->addedNull) = true;
}

// The definitions of text[from, to), separated by commas at their level.
void rewriteList(const unsigned char* text, uint32_t from, uint32_t to, Rewrite* rewrite) {
  KvScanner scanner(text + from, to - from);
  setUp(scanner);
  std::vector<Piece> definition;
  KvToken token;
  for (;;) {
    scanner.getToken(token);
    if (token.getType() == kvTokenUnclosed) {
      rewrite->unreadable = true;
      return;
    }
    const bool end = token.getType() == kvTokenEnd;
    if (end || token.getType() == ',') {
      rewriteDefinition(definition, from, rewrite);
      definition.clear();
      if (end) return;
      continue;
    }
    definition.push_back({token.getText(), token.getLength(), token.getType(), token.getOffset()});
  }
}

}  // namespace

KvStatus tsqlRewriteTableDdl(const unsigned char* sql, uint32_t length, KvString* out, bool* changed) {
  *changed = false;
  if (!sql) return kvSuccess;
  KvScanner scanner(sql, length);
  setUp(scanner);
  KvToken token;
  scanner.getToken(token);
  const bool create = isWord(token, "CREATE");
  if (!create && !isWord(token, "ALTER")) return kvSuccess;
  scanner.getToken(token);
  if (!isWord(token, "TABLE")) return kvSuccess;

  Rewrite rewrite;
  for (;;) {
    scanner.getToken(token);
    if (token.getType() == kvTokenEnd) return kvSuccess;
    if (token.getType() == kvTokenUnclosed) return kvSuccess;
    if (create && isGroup(token)) {
      rewriteList(sql, token.getOffset() + 1, token.getOffset() + token.getLength() - 1, &rewrite);
      break;
    }
    if (!create && isWord(token, "ADD")) {
      KvToken list;
      KvToken after;
      scanner.getToken(list);
      scanner.getToken(after);
      if (isGroup(list) && after.getType() == kvTokenEnd) {
        const uint32_t open = list.getOffset();
        const uint32_t close = open + list.getLength() - 1;
        rewrite.edits.push_back({open, 1, " "});
        rewriteList(sql, open + 1, close, &rewrite);
        rewrite.edits.push_back({close, 1, " "});
      } else {
        rewriteList(sql, token.getOffset() + token.getLength(), length, &rewrite);
      }
      break;
    }
  }
  if (rewrite.unreadable || rewrite.edits.empty()) return kvSuccess;

  // The edits stand in ascending offsets: the list's "(" first, the
  // definitions in order, its ")" last.
  KvString result;
  uint32_t grow = 0;
  for (const Edit& edit : rewrite.edits) grow += uint32_t(std::strlen(edit.text));
  if (result.initialize(length + grow + 1) != kvSuccess) return kvFailure;
  uint32_t copied = 0;
  for (const Edit& edit : rewrite.edits) {
    if (result.concat(sql + copied, edit.offset - copied) != kvSuccess || result.concat(kvU(edit.text)) != kvSuccess)
      return kvFailure;
    copied = edit.offset + edit.removed;
  }
  if (result.concat(sql + copied, length - copied) != kvSuccess) return kvFailure;
  if (out->initialize(result.getStr(), result.getLength()) != kvSuccess) return kvFailure;
  *changed = true;
  if (rewrite.sawNull && rewrite.addedNull) addOdbcWarning(stateWarning, msgTsqlNullKeyword);
  if (rewrite.addedNotNull) addOdbcWarning(stateWarning, msgTsqlNullableBit);
  return kvSuccess;
}
