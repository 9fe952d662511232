// Tokens of statement text; see flat_sql_token.h.
#include "flat/sql/flat_sql_token.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "util/charsets/charset.h"
#include "util/memory/ram.h"

#include <cstring>

const unsigned char* flatSkipWhite(const unsigned char* position) {
  while (*position != 0 && !kvIsDbcsLeadByte(*position) && kvCharIsSpace(*position)) ++position;
  return position;
}

FlatToken::~FlatToken() { release(); }

void FlatToken::release() {
  ramFree(block_);
  block_ = nullptr;
  length_ = 0;
}

namespace {

// A plain byte of a word: an ASCII letter, digit or "_" that leads no
// double-byte character.
inline bool plainWordByte(unsigned char c) {
  return c < 0x80 && !kvIsDbcsLeadByte(c) && (kvCharIsAlnum(c) || c == '_');
}

}  // namespace

bool FlatToken::readPlain(const unsigned char** position, uint16_t mode) {
  // Words of the words and dotted-names modes (the others go to buttoken):
  // a plain word that a plain ASCII byte ends is read here as buttoken
  // reads it, and so are "," and ")", which start no longer operator.
  const uint16_t kind = mode & kvButModeMask;
  if (kind != kvButModeWords && kind != kvButModeDottedNames) return false;
  const unsigned char* p = start_;
  const unsigned char c = *p;
  uint32_t length = 0;
  if ((c == ',' || c == ')') && !kvIsDbcsLeadByte(c)) {
    length = 1;
  } else {
    if (c >= '0' && c <= '9') return false;  // a number: buttoken's
    while (plainWordByte(p[length])) ++length;
    if (length == 0 || length > kvButtokenMaxBytes) return false;
    const unsigned char next = p[length];
    // A byte beyond ASCII may be a letter of the word, and a dot joins a
    // dotted name.
    if (next >= 0x80 || kvIsDbcsLeadByte(next) || (next == '.' && kind == kvButModeDottedNames)) return false;
  }
  if (mode & kvButKeepCase) {
    std::memcpy(buffer_, p, length);
  } else {
    for (uint32_t i = 0; i < length; ++i) buffer_[i] = kvToUpper(p[i]);
  }
  buffer_[length] = 0;
  length_ = length;
  *position = p + length;
  return true;
}

KvStatus FlatToken::read(const unsigned char** position, uint16_t mode) {
  release();
  start_ = flatSkipWhite(*position);
  if (readPlain(position, mode)) return kvSuccess;
  buffer_[0] = 0;
  if (buttoken(buffer_, position, mode) != kvSuccess) {
    // An unclosed quote or an overlong token is a fault of the statement.
    resetLastErrorSqlState(stateSyntax);
    buffer_[0] = 0;
    return kvFailure;
  }
  block_ = buttokenBlock(buffer_);
  length_ = uint32_t(std::strlen(reinterpret_cast<const char*>(getText())));
  return kvSuccess;
}

bool FlatToken::isQuoted() const {
  unsigned char c = first();
  return length_ >= 2 && (c == '\'' || c == '"' || c == '`');
}

bool FlatToken::isPunctuation() const {
  unsigned char c = first();
  return length_ == 1 && !kvIsDbcsLeadByte(c) && !kvCharIsAlnum(c) && c != '_' && c != '\'' && c != '"' &&
         c != '`';
}

bool FlatToken::isNumber() const {
  const unsigned char* text = getText();
  return (text[0] >= '0' && text[0] <= '9') || (text[0] == '.' && text[1] >= '0' && text[1] <= '9');
}

void flatStripBackquotes(unsigned char* name) {
  unsigned char* out = name;
  for (const unsigned char* in = name; *in;) {
    if (*in == '`') {
      if (in[1] == '`') *out++ = '`';
      in += in[1] == '`' ? 2 : 1;
      continue;
    }
    uint32_t bytes = kvCharBytes(in);
    for (uint32_t i = 0; i < bytes; ++i) *out++ = *in++;
  }
  *out = 0;
}

KvStatus flatReadName(const unsigned char** position, unsigned char** name) {
  *name = nullptr;
  const unsigned char* start = flatSkipWhite(*position);
  const unsigned char* p = start;
  bool quoted = false;
  while (*p != 0) {
    if (*p == '`') {
      quoted = !quoted;
    } else if (!quoted && ((!kvIsDbcsLeadByte(*p) && kvCharIsSpace(*p)) || std::strchr(",()|;", *p))) {
      break;
    }
    p += kvCharBytes(p);
  }
  *position = p;
  if (p == start) return kvSuccess;
  *name = ramAllocStr(start, uint32_t(p - start));
  if (!*name) return kvFailure;
  // Single and double quotes make a text in this dialect (SELECT "NAME"
  // selects the text NAME); a name in them would become a file name with
  // the quotes in it.
  if (*start == '"' || *start == '\'') {
    addFlatSyntaxError(msgQuotedName) << *name;
    ramFree(*name);
    *name = nullptr;
    return kvFailure;
  }
  return kvSuccess;
}
