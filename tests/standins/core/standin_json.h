// A small, strict JSON reader for the stand-in scripts (RFC 8259 with no
// extensions: no comments, no trailing commas, no NaN). Every value keeps the
// line and column where it starts, so that the script reader can name the
// place of a wrong value. Errors read "line 4, column 17: expected ':' after
// an object key".
//
// Limits that keep hostile input harmless: nesting deeper than 64 levels is
// refused (the reader recurses once per level), and so is text that is not
// valid UTF-8, a "\u" escape naming a lone surrogate, or a NUL in a string.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvstandin {

class JsonValue {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };

  Type type() const { return type_; }
  int line() const { return line_; }
  int column() const { return column_; }
  // "line 4, column 17", for messages about this value.
  std::string where() const;
  // "null", "true or false", "a number", "a string", "an array", "an object".
  static const char* typeName(Type type);

  bool isNull() const { return type_ == Type::Null; }
  bool boolean() const { return boolean_; }
  // A number as written: integral() tells whether it has no fraction and no
  // exponent and fits in 64 bits, and then integer() is exact.
  bool integral() const { return integral_; }
  int64_t integer() const { return integer_; }
  double number() const { return number_; }
  const std::string& string() const { return string_; }
  const std::vector<JsonValue>& items() const { return items_; }
  // Members in the order written; a key given twice is refused by the reader.
  const std::vector<std::pair<std::string, JsonValue>>& members() const { return members_; }
  // The member of that key, or nullptr.
  const JsonValue* find(const std::string& key) const;

 private:
  friend class JsonReader;
  Type type_ = Type::Null;
  int line_ = 1;
  int column_ = 1;
  bool boolean_ = false;
  bool integral_ = false;
  int64_t integer_ = 0;
  double number_ = 0;
  std::string string_;
  std::vector<JsonValue> items_;
  std::vector<std::pair<std::string, JsonValue>> members_;
};

// Reads one JSON text (surrounding white space allowed, nothing after it).
// On failure returns false with the reason, its line and column in *error.
bool parseJson(const std::string& text, JsonValue* value, std::string* error);

}  // namespace kvstandin
