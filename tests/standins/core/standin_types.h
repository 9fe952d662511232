// The plain data the stand-in server core hands to a vendor stand-in: values,
// column descriptions, server messages and errors, and the status every core
// call returns. Nothing here knows a vendor: type codes, error numbers and
// severities are whatever the script (or the vendor's SQLite hooks) put there,
// and the vendor stand-in gives them its own meaning.
//
// The core is test code: it is linked into the stand-ins of the client
// libraries, never into a deliverable. It throws nothing itself (a
// std::bad_alloc from the standard library may still pass through); every
// operation reports through a Status.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kvstandin {

// One value of a row, an output parameter or a bound parameter. Bytes and
// text both live in `bytes`; text is whatever bytes the script or SQLite
// hold (UTF-8 in practice), never converted by the core.
struct Value {
  enum class Kind { Null, Integer, Float, Text, Bytes };
  Kind kind = Kind::Null;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;

  static Value null() { return Value(); }
  static Value ofInteger(int64_t v) { Value x; x.kind = Kind::Integer; x.integer = v; return x; }
  static Value ofFloat(double v) { Value x; x.kind = Kind::Float; x.real = v; return x; }
  static Value ofText(std::string v) { Value x; x.kind = Kind::Text; x.bytes = std::move(v); return x; }
  static Value ofBytes(std::string v) { Value x; x.kind = Kind::Bytes; x.bytes = std::move(v); return x; }

  bool isNull() const { return kind == Kind::Null; }
  // The value as a character column shows it: an integer in decimal, a
  // float in the shortest form that reads back as the same double, text and
  // bytes as they are, NULL as "".
  std::string text() const;
  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }
  // A readable form for logs and test failures: NULL, 42, 1.5, 'text'
  // (quotes doubled), X'0A0B'.
  std::string toString() const;
};

using Row = std::vector<Value>;

// A result column as the server describes it. `type` is the vendor's type
// code; a script may instead name the type (`typeName`, e.g. "NUMBER"), and
// the vendor stand-in then maps the name to its code. -1 in a numeric field
// means "not given".
struct Column {
  std::string name;
  int32_t type = 0;
  std::string typeName;
  int32_t length = -1;     // bytes the server holds for a value (display or storage: vendor's choice)
  int32_t precision = -1;
  int32_t scale = -1;
  bool nullable = true;
  int32_t userType = 0;    // a user-defined type number (0 = none)
};

// An informational or error message the server sends along with results
// (number, severity, state and text as the vendor's protocol carries them).
struct Message {
  int32_t number = 0;
  int32_t severity = 0;
  int32_t state = 0;
  std::string text;
  int32_t line = 0;          // line of the batch or procedure (0 = not given)
  std::string procedure;     // procedure that raised it ("" = none)
  std::string server;        // server name ("" = the session's own)
};

// An output parameter of a procedure call, in the order of the call's
// parameters.
struct OutputParam {
  std::string name;
  Column type;               // type code, length, precision, scale as for a column
  Value value;
};

// A server error: a scripted failure, an SQLite error mapped by the vendor's
// hook, or a refusal of the core itself (logon, no matching rule).
struct ServerError {
  int32_t number = 0;
  int32_t severity = 0;
  int32_t state = 0;
  std::string text;
  int32_t position = -1;     // byte offset of the error in the SQL text (-1 = none)
};

// A server's standard message texts by error number, as a vendor stand-in
// states them; the text of a number ("" when the table has none), and the
// error of a number with that text.
using ErrorTexts = std::map<int32_t, std::string>;
std::string errorTextOf(const ErrorTexts& texts, int32_t number);
ServerError serverErrorOf(const ErrorTexts& texts, int32_t number);

// What a core call came to. Every condition but Ok carries a text in
// error().text; ServerError carries the rest of error() too.
enum class Condition {
  Ok,
  ServerError,       // the server refused or failed the request (scripted or SQLite)
  ConnectionLost,    // the session was dropped; every later call on it gives this too
  NoRule,            // no rule matches and the server has no SQLite database
  UnknownServer,     // logon: no server of that name
  UnknownUser,       // logon: no user of that name on the server
  WrongPassword,     // logon: the user's password differs
  AccountLocked,     // logon: the user's account is locked
  PasswordExpired,   // logon: the user's password has expired
  UnknownDatabase,   // logon or database change: the server has no such database
  Misuse             // the stand-in called the core out of order (a fault of the stand-in or test)
};

// The name of a condition for messages and test output ("ServerError", ...).
const char* conditionName(Condition condition);

class Status {
 public:
  Status() = default;
  static Status ok() { return Status(); }
  static Status failure(Condition condition, std::string text) {
    Status s;
    s.condition_ = condition;
    s.error_.text = std::move(text);
    return s;
  }
  static Status serverError(ServerError error) {
    Status s;
    s.condition_ = Condition::ServerError;
    s.error_ = std::move(error);
    return s;
  }

  bool isOk() const { return condition_ == Condition::Ok; }
  Condition condition() const { return condition_; }
  const ServerError& error() const { return error_; }
  // "ServerError 942: table or view does not exist" and the like.
  std::string toString() const;

 private:
  Condition condition_ = Condition::Ok;
  ServerError error_;
};

// The steps of a statement at which a scripted failure or a dropped session
// can be placed.
enum class Step { Prepare, Describe, Execute, Fetch };

// "prepare", "describe", "execute", "fetch"; the parse returns false for any
// other text.
const char* stepName(Step step);
bool parseStep(const std::string& text, Step* step);

}  // namespace kvstandin
