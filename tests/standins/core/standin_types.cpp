// Printing and comparing the stand-in core's plain data.
#include "tests/standins/core/standin_types.h"

#include <charconv>
#include <cstdio>

namespace kvstandin {

bool Value::operator==(const Value& other) const {
  // Kinds must match first, so the integer 1 and the float 1.0 are unequal.
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::Null: return true;
    case Kind::Integer: return integer == other.integer;
    // This is plain double comparison: a NaN never equals itself, and 0.0 equals -0.0.
    case Kind::Float: return real == other.real;
    case Kind::Text:
    // The kinds already match here, so text 'a' and bytes 'a' stay unequal.
    case Kind::Bytes: return bytes == other.bytes;
  }
  // Reached only for a kind outside the enumerators.
  return false;
}

std::string Value::text() const {
  switch (kind) {
    case Kind::Integer: return std::to_string(integer);
    case Kind::Float: {
      char out[40];
      // to_chars with no format writes the shortest form that reads back as the same double and
      // adds no terminator, so written.ptr marks the end.
      const auto written = std::to_chars(out, out + sizeof(out), real);
      return std::string(out, written.ptr);
    }
    case Kind::Text:
    case Kind::Bytes: return bytes;
    // NULL falls through to the empty string.
    case Kind::Null: break;
  }
  return std::string();
}

std::string Value::toString() const {
  switch (kind) {
    case Kind::Null: return "NULL";
    case Kind::Integer: return std::to_string(integer);
    case Kind::Float: {
      char buffer[32];
      // Seventeen significant digits differ from text(): 0.1 prints here as 0.10000000000000001.
      std::snprintf(buffer, sizeof buffer, "%.17g", real);
      return buffer;
    }
    case Kind::Text: {
      std::string out = "'";
      for (char c : bytes) {
        // The quote is added before the character itself, doubling it: O'Brien becomes 'O''Brien'.
        if (c == '\'') out += '\'';
        out += c;
      }
      return out + "'";
    }
    case Kind::Bytes: {
      static const char digits[] = "0123456789ABCDEF";
      std::string out = "X'";
      for (char c : bytes) {
        // The cast to unsigned keeps bytes of 0x80 and above from giving negative shifts; the high
        // nibble comes first, so the byte 0x0A writes "0A".
        unsigned char u = static_cast<unsigned char>(c);
        out += digits[u >> 4];
        out += digits[u & 15];
      }
      return out + "'";
    }
  }
  return "?";
}

const char* conditionName(Condition condition) {
  switch (condition) {
    case Condition::Ok: return "Ok";
    case Condition::ServerError: return "ServerError";
    case Condition::ConnectionLost: return "ConnectionLost";
    case Condition::NoRule: return "NoRule";
    case Condition::UnknownServer: return "UnknownServer";
    case Condition::UnknownUser: return "UnknownUser";
    case Condition::WrongPassword: return "WrongPassword";
    case Condition::AccountLocked: return "AccountLocked";
    case Condition::PasswordExpired: return "PasswordExpired";
    case Condition::UnknownDatabase: return "UnknownDatabase";
    case Condition::Misuse: return "Misuse";
  }
  return "?";
}

std::string Status::toString() const {
  if (isOk()) return "Ok";
  std::string out = conditionName(condition_);
  // Only ServerError shows its number, as in "ServerError 942: text"; any other failure shows its
  // name, then ": " and the text when there is one.
  if (condition_ == Condition::ServerError) out += " " + std::to_string(error_.number);
  if (!error_.text.empty()) out += ": " + error_.text;
  return out;
}

const char* stepName(Step step) {
  switch (step) {
    case Step::Prepare: return "prepare";
    case Step::Describe: return "describe";
    case Step::Execute: return "execute";
    case Step::Fetch: return "fetch";
  }
  return "?";
}

bool parseStep(const std::string& text, Step* step) {
  // The match is exact and case-sensitive: "Fetch" finds nothing, returns false and leaves *step
  // alone.
  static const Step steps[] = {Step::Prepare, Step::Describe, Step::Execute, Step::Fetch};
  for (Step s : steps) {
    if (text == stepName(s)) {
      *step = s;
      return true;
    }
  }
  return false;
}

std::string errorTextOf(const ErrorTexts& texts, int32_t number) {
  auto found = texts.find(number);
  // A number the table lacks gives the empty text.
  return found == texts.end() ? std::string() : found->second;
}

ServerError serverErrorOf(const ErrorTexts& texts, int32_t number) {
  // Severity and state stay 0 and position stays -1, from the defaults of ServerError.
  ServerError error;
  error.number = number;
  error.text = errorTextOf(texts, number);
  return error;
}

}  // namespace kvstandin
