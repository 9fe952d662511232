// The stand-in scripts' JSON reader: a recursive descent over the text,
// counting lines and columns (columns in bytes, from 1) as it goes.
#include "tests/standins/core/standin_json.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kvstandin {

namespace {
// Containers may nest 64 deep: the outermost object or array reads at depth 0, so readObject and
// readArray refuse the one that would sit at depth 64. A scalar inside a depth-63 container is
// still read, since only containers check the depth.
constexpr int kMaxDepth = 64;
}

// Gives the place mark stored when the value was read: the line and column of its first character,
// in the same form as the prefix of the reader's error messages.
std::string JsonValue::where() const {
  return "line " + std::to_string(line_) + ", column " + std::to_string(column_);
}

// The switch names every enumerator, so the last return is reached only for a Type value outside
// the six.
const char* JsonValue::typeName(Type type) {
  switch (type) {
    case Type::Null: return "null";
    case Type::Bool: return "true or false";
    case Type::Number: return "a number";
    case Type::String: return "a string";
    case Type::Array: return "an array";
    case Type::Object: return "an object";
  }
  return "a value";
}

// Searches linearly in written order, so each key costs a pass over the members. Because the
// reader refuses a repeated key, at most one member can match.
const JsonValue* JsonValue::find(const std::string& key) const {
  for (const auto& member : members_) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

// Only advance() moves pos_, and it keeps line_ and column_ in step with it. Every error message
// and every value's mark therefore names the byte where reading stopped or started.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}

  // White space is allowed around the single value but nothing else: "1 2" fails at column 3 with
  // "unexpected text after the end of the document".
  bool read(JsonValue* value, std::string* error) {
    skipSpace();
    if (!readValue(value, 0)) {
      *error = error_;
      return false;
    }
    skipSpace();
    if (pos_ < text_.size()) {
      fail("unexpected text after the end of the document");
      *error = error_;
      return false;
    }
    return true;
  }

 private:
  // Always returns false, so callers can write "return fail(...)". The message uses the current
  // line and column, which is where reading stopped.
  bool fail(const std::string& what) {
    error_ = "line " + std::to_string(line_) + ", column " + std::to_string(column_) + ": " + what;
    return false;
  }
  bool atEnd() const { return pos_ >= text_.size(); }
  // Precondition: not atEnd(). Every caller checks that first.
  char peek() const { return text_[pos_]; }
  // Only '\n' starts a new line and sets the column back to 1. A '\r' counts as one column, so
  // "\r\n" still gives one line break.
  void advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++pos_;
  }
  // Skips only the four white-space characters JSON allows; a form feed or vertical tab falls
  // through to readValue's "unexpected character" error.
  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
  }
  // Called after the white space is skipped, so the mark points at the value's '{', '[', quote,
  // sign, digit or first letter.
  void mark(JsonValue* value) const {
    value->line_ = line_;
    value->column_ = column_;
  }

  // Picks the value's kind from its first character. A value that is read into a new member or
  // item starts as default, so "false" only needs to set the type: boolean_ is already false.
  bool readValue(JsonValue* value, int depth) {
    if (atEnd()) return fail("unexpected end of the document: a value is missing");
    mark(value);
    char c = peek();
    if (c == '{') return readObject(value, depth);
    if (c == '[') return readArray(value, depth);
    if (c == '"') {
      value->type_ = JsonValue::Type::String;
      return readString(&value->string_);
    }
    // A leading '+' or '.' does not come here. It falls through to the "unexpected character"
    // error.
    if (c == '-' || (c >= '0' && c <= '9')) return readNumber(value);
    if (readWord("true")) {
      value->type_ = JsonValue::Type::Bool;
      value->boolean_ = true;
      return true;
    }
    if (readWord("false")) {
      value->type_ = JsonValue::Type::Bool;
      return true;
    }
    if (readWord("null")) {
      value->type_ = JsonValue::Type::Null;
      return true;
    }
    // A byte outside printable ASCII is shown by printable, for example 0xC3 as "\xC3".
    return fail(std::string("unexpected character '") + printable(c) + "': a value is expected");
  }

  // Bytes from 0x20 to 0x7E stay as they are; any other byte becomes two upper-case hex digits, so
  // a tab reads "\x09".
  static std::string printable(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return std::string(1, c);
    static const char digits[] = "0123456789ABCDEF";
    return std::string("\\x") + digits[u >> 4] + digits[u & 15];
  }

  // compare clips at the end of the text, so a cut-off "tru" at the end does not match "true".
  // Nothing is consumed unless the whole word matches.
  bool readWord(const char* word) {
    size_t length = std::char_traits<char>::length(word);
    if (text_.compare(pos_, length, word) != 0) return false;
    size_t end = pos_ + length;
    // "nullx" is not null followed by garbage we accept later: refuse here.
    if (end < text_.size() && isalnum(static_cast<unsigned char>(text_[end]))) return false;
    for (size_t i = 0; i < length; ++i) advance();
    return true;
  }

  // "{}" is handled before the loop. After a comma the loop demands a key, so "{\"a\":1,}" fails
  // with "expected a string as an object key".
  bool readObject(JsonValue* value, int depth) {
    if (depth >= kMaxDepth) return fail("nesting deeper than 64 levels");
    value->type_ = JsonValue::Type::Object;
    advance();  // '{'
    skipSpace();
    if (!atEnd() && peek() == '}') {
      advance();
      return true;
    }
    for (;;) {
      skipSpace();
      if (atEnd()) return fail("unexpected end of the document inside an object");
      if (peek() != '"') return fail("expected a string as an object key");
      // Kept so that a repeated key's error points at that key's opening quote rather than at the
      // text after it.
      int keyLine = line_, keyColumn = column_;
      std::string key;
      if (!readString(&key)) return false;
      if (value->find(key)) {
        line_ = keyLine;
        column_ = keyColumn;
        return fail("the key \"" + key + "\" is given twice");
      }
      skipSpace();
      if (atEnd() || peek() != ':') return fail("expected ':' after an object key");
      advance();
      skipSpace();
      // The member goes in first and its value is read in place in its final slot, with no copy
      // afterwards.
      value->members_.emplace_back(key, JsonValue());
      if (!readValue(&value->members_.back().second, depth + 1)) return false;
      skipSpace();
      if (atEnd()) return fail("unexpected end of the document inside an object");
      if (peek() == ',') {
        advance();
        continue;
      }
      if (peek() == '}') {
        advance();
        return true;
      }
      return fail("expected ',' or '}' in an object");
    }
  }

  // After a comma a value must follow: "[1,]" fails at the ']' with "unexpected character ']': a
  // value is expected". "[" alone fails with "a value is missing".
  bool readArray(JsonValue* value, int depth) {
    if (depth >= kMaxDepth) return fail("nesting deeper than 64 levels");
    value->type_ = JsonValue::Type::Array;
    advance();  // '['
    skipSpace();
    if (!atEnd() && peek() == ']') {
      advance();
      return true;
    }
    for (;;) {
      skipSpace();
      value->items_.emplace_back();
      if (!readValue(&value->items_.back(), depth + 1)) return false;
      skipSpace();
      if (atEnd()) return fail("unexpected end of the document inside an array");
      if (peek() == ',') {
        advance();
        continue;
      }
      if (peek() == ']') {
        advance();
        return true;
      }
      return fail("expected ',' or ']' in an array");
    }
  }

  // Reads the digits most significant first and consumes them: "00e9" gives 0xE9, which is 233.
  bool readHex4(uint32_t* code) {
    *code = 0;
    for (int i = 0; i < 4; ++i) {
      if (atEnd()) return fail("unexpected end of the document inside a \\u escape");
      char c = peek();
      uint32_t digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return fail("a \\u escape needs four hexadecimal digits");
      *code = *code * 16 + digit;
      advance();
    }
    return true;
  }

  // Encodes a code point of up to 21 bits. For example, 0xE9 becomes 0xC3 (0xC0 | 3) followed by
  // 0xA9 (0x80 | 0x29).
  static void appendUtf8(uint32_t code, std::string* out) {
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (code >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // Length of the UTF-8 sequence at pos_ (1-4), or 0 when it is not a valid
  // one (overlong forms, surrogates and code points past U+10FFFF included).
  size_t utf8Length() const {
    unsigned char b0 = static_cast<unsigned char>(text_[pos_]);
    size_t length;
    uint32_t code;
    if (b0 < 0x80) return 1;
    if ((b0 & 0xE0) == 0xC0) { length = 2; code = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { length = 3; code = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { length = 4; code = b0 & 0x07; }
    else return 0;
    // A sequence cut off by the end of the text is invalid.
    if (pos_ + length > text_.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
      unsigned char b = static_cast<unsigned char>(text_[pos_ + i]);
      // Every byte after the first must have the form 10xxxxxx.
      if ((b & 0xC0) != 0x80) return 0;
      code = (code << 6) | (b & 0x3F);
    }
    // Indexed by the sequence's length, this gives the smallest code that needs that length. C0 80
    // decodes to 0, which is below 0x80 and so is refused as overlong.
    static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
  }

  // Called only when peek() is '"'. Raw bytes are checked as UTF-8 and copied as they are; escapes
  // are decoded into bytes.
  bool readString(std::string* out) {
    advance();  // opening quote
    for (;;) {
      if (atEnd()) return fail("unexpected end of the document inside a string");
      char c = peek();
      if (c == '"') {
        advance();
        return true;
      }
      // A raw newline is refused here as well, so line_ never changes inside a string.
      if (static_cast<unsigned char>(c) < 0x20) {
        return fail("a control character inside a string must be written as an escape");
      }
      if (c != '\\') {
        size_t length = utf8Length();
        if (length == 0) return fail("the text is not valid UTF-8");
        out->append(text_, pos_, length);
        // One column per byte keeps the arithmetic simple and exact.
        for (size_t i = 0; i < length; ++i) advance();
        continue;
      }
      // Steps over the backslash; the escape letter is then handled at the current position.
      advance();
      if (atEnd()) return fail("unexpected end of the document inside a string");
      char e = peek();
      switch (e) {
        case '"': out->push_back('"'); break;
        case '\\': out->push_back('\\'); break;
        case '/': out->push_back('/'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          advance();
          uint32_t code;
          if (!readHex4(&code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (text_.compare(pos_, 2, "\\u") != 0) return fail("a high surrogate must be followed by a low one");
            advance();
            advance();
            uint32_t low;
            if (!readHex4(&low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("a high surrogate must be followed by a low one");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return fail("a low surrogate without a high one");
          }
          // A raw NUL was already refused above as a control character, so no NUL can get into a
          // string.
          if (code == 0) return fail("a NUL character inside a string is not allowed");
          appendUtf8(code, out);
          // Skips the advance below because readHex4 has already stepped past the last digit.
          continue;  // readHex4 advanced past the digits
        }
        default:
          return fail(std::string("unknown escape '\\") + printable(e) + "'");
      }
      // Steps past the single letter of a simple escape.
      advance();
    }
  }

  // Follows JSON's number grammar: "-" alone, "01", "1." and "1e" each fail with their own
  // message, with the position just past the last byte read.
  bool readNumber(JsonValue* value) {
    size_t start = pos_;
    bool integral = true;
    if (peek() == '-') advance();
    if (atEnd() || !isdigit(static_cast<unsigned char>(peek()))) return fail("a number needs a digit");
    if (peek() == '0') {
      advance();
      if (!atEnd() && isdigit(static_cast<unsigned char>(peek()))) return fail("a number may not start with 0");
    } else {
      while (!atEnd() && isdigit(static_cast<unsigned char>(peek()))) advance();
    }
    if (!atEnd() && peek() == '.') {
      integral = false;
      advance();
      if (atEnd() || !isdigit(static_cast<unsigned char>(peek()))) return fail("a digit must follow '.'");
      while (!atEnd() && isdigit(static_cast<unsigned char>(peek()))) advance();
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      advance();
      if (!atEnd() && (peek() == '+' || peek() == '-')) advance();
      if (atEnd() || !isdigit(static_cast<unsigned char>(peek()))) return fail("an exponent needs a digit");
      while (!atEnd() && isdigit(static_cast<unsigned char>(peek()))) advance();
    }
    // The bytes have already been checked against the grammar, so strtod reads all of them.
    std::string digits = text_.substr(start, pos_ - start);
    value->type_ = JsonValue::Type::Number;
    value->number_ = std::strtod(digits.c_str(), nullptr);
    // "1e999" makes strtod return infinity, which is refused here.
    if (!std::isfinite(value->number_)) return fail("the number is too large");
    // Only text with no '.' and no exponent is tried as an integer, so "1.0" is not integral.
    // "9223372036854775808" sets ERANGE and stays non-integral, with only number_ set.
    if (integral) {
      errno = 0;
      long long v = std::strtoll(digits.c_str(), nullptr, 10);
      if (errno == 0) {
        value->integral_ = true;
        value->integer_ = v;
      }
    }
    return true;
  }

  // A reference: the reader must not outlive the text it reads.
  const std::string& text_;
  size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
  std::string error_;
};

// Resetting *value first means that defaults such as boolean_ false hold for the new document and
// not for whatever was parsed into it before.
bool parseJson(const std::string& text, JsonValue* value, std::string* error) {
  *value = JsonValue();
  JsonReader reader(text);
  return reader.read(value, error);
}

}  // namespace kvstandin
