// A stand-in of Client-Library and CS-Library over the stand-in server core:
// the calls the Sybase driver makes, with the prototypes of FreeTDS's
// ctpublic.h, answered from the core's scripted rules (or its SQLite mode).
// Test code, linked only by the test variant of the driver
// (kvsybasestandin), never installed. Each call is written to the call log
// under its Client-Library name.
//
// What it has that FreeTDS lacks: ct_debug (a debug file that cannot be
// opened fails with client message 147), ct_poll with asynchronous sends (a
// response's "polls" answer CS_TIMED_OUT that many times), and a list of
// the character sets cs_locale knows (the environment variable
// KV_CTLIB_CHARSETS names them, comma-separated; else iso_1, cp1252, utf8,
// cp850, cp437, roman8), a name outside it failing with a CS-Library
// message. It behaves as FreeTDS does where the driver depends on it: a
// cursor of more than one row a fetch gives its rows only to array
// bindings, cs_config(CS_LOC_PROP) fails, and cs_dt_crack counts months
// from 0.
//
// Requests, as the call log shows them (ct_send kind=...):
//   lang      a language command; parameters by name (@0001 ...)
//   rpc       a procedure call, matched by rules as "exec NAME ?, ?"
//   prepare   ct_dynamic CS_PREPARE: the text is prepared (a rule's
//             "fail" at step "prepare" refuses it); "execute" and
//             "dealloc" name its id
//   cursor    ct_cursor declare, rows and open in one send (rows= the
//             rows a fetch brings); "close"
// Texts answered before any rule: "use NAME" (5701), "exec sp_server_info"
// (defaults and the settings "serverInfo.NAME"), "exec Sp_SeRvEr_InFo"
// (2812 when the setting "caseSensitive" is "true"), "select DB_NAME ()",
// "select USER_NAME (-1)", "exec sp_databases", "set ..." and "select
// char(233)", whose answer says the client character set: UTF-8 (the
// core's texts as they are) unless the setting "clientCharset" is "iso_1".
//
// A response's vendor value "results" "fail" makes ct_results answer
// CS_FAIL after the messages, as a library whose results broke; "drop" in
// a response loses the connection (client message 50, CS_CON_STATUS dead).
//
// Column types: a script column's "type" is a Client-Library type code (0
// char, 8 int, 16 numeric ...) or a name ("int", "varchar", "datetime",
// "numeric" ...; "char" has user type 1, "varchar" 2, "binary" 3).
// Values: integers, floats, texts, bytes; DATETIME and DATETIME4 from
// texts "yyyy-mm-dd hh:mm:ss[.fff]", MONEY from numbers or decimal texts,
// NUMERIC and DECIMAL from decimal texts.
#include "tests/standins/core/standin_call_log.h"
#include "tests/standins/core/standin_server.h"
#include "tests/standins/core/standin_session.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <ctpublic.h>

#define CT_EXPORT extern "C" __attribute__((visibility("default")))

using namespace kvstandin;

namespace {

struct Param {
  std::string name;
  CS_INT type = 0;
  bool output = false;
  Value value;
  CS_INT precision = 0, scale = 0, maxlength = 0;
};

// One result the command gives, as ct_results hands it out.
struct Event {
  CS_INT type = 0;                 // CS_ROW_RESULT ... or 0 for a message
  std::vector<Column> columns;     // row, cursor, param, status, describe
  std::vector<Row> rows;           // scripted rows and outputs
  bool lazy = false;               // rows come from the core statement
  int64_t count = -1;              // CS_CMD_DONE's row count
  Message message;
};

struct Binding {
  CS_DATAFMT format{};
  CS_VOID* buffer = nullptr;
  CS_INT* copied = nullptr;
  CS_SMALLINT* indicator = nullptr;
};

}  // namespace

struct _cs_context {
  CS_CLIENTMSG_FUNC clientCallback = nullptr;
  CS_SERVERMSG_FUNC serverCallback = nullptr;
  CS_INT netio = CS_SYNC_IO;
  bool diagInline = false;
  std::vector<CS_CLIENTMSG> messages;   // CS-Library's, for cs_diag
  bool clientInit = false;
};

struct _cs_locale {
  std::string language, charset;
};

struct _cs_connection {
  CS_CONTEXT* context = nullptr;
  std::string user, password, app, host, ifile, charset, language;
  bool encryption = false;
  std::unique_ptr<Session> session;
  bool dead = false;
  std::map<std::string, std::string> dynamics;   // id to text
  CS_COMMAND* lastAsync = nullptr;                // the command sent asynchronously last
  std::string userData;                           // CS_USERDATA, as the caller gave it
};

struct _cs_command {
  CS_CONNECTION* connection = nullptr;
  // What the next send does.
  std::string kind;        // lang, rpc, prepare, execute, describe, dealloc, cursor, close
  std::string text;        // the text, procedure or dynamic id
  std::string cursorName;
  CS_INT cursorRows = 1;
  std::vector<Param> params;
  bool asyncSent = false;
  // The answer.
  std::unique_ptr<Statement> statement;
  std::vector<Event> events;
  size_t next = 0;          // the next event ct_results hands out
  bool answering = false;
  bool failResults = false; // the response asks for CS_FAIL from ct_results
  bool endSeen = false;
  Event* current = nullptr;
  int64_t lastCount = -1;
  // The current row.
  Row row;
  bool rowReady = false;
  size_t scriptedRow = 0;
  uint16_t getItem = 0;      // the column ct_get_data reads, from 1
  size_t getOffset = 0;
  std::map<CS_INT, Binding> bindings;
  bool cursorOpen = false;
};

namespace {

std::mutex libraryMutex;

SqliteHooks sqliteHooks();

Status loadScript() {
  static Status status = [] {
    Registry::instance().setHooks(sqliteHooks());
    return Registry::instance().loadScriptFromEnvironment();
  }();
  return status;
}

void log(const char* function, std::initializer_list<std::pair<std::string, std::string>> args = {}) {
  (void)loadScript();
  CallLog::instance().write(function, args);
}

std::string upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string textOf(const CS_CHAR* buffer, CS_INT length) {
  if (!buffer) return std::string();
  if (length == CS_NULLTERM || length < 0) return std::string(buffer);
  return std::string(buffer, size_t(length));
}

void clientMessage(CS_CONTEXT* context, CS_CONNECTION* connection, int severity, int number, const std::string& text) {
  if (!context || !context->clientCallback) return;
  CS_CLIENTMSG message;
  std::memset(&message, 0, sizeof(message));
  message.severity = severity;
  message.msgnumber = (1 << 24) | (1 << 16) | ((severity & 0xFF) << 8) | (number & 0xFF);
  std::snprintf(message.msgstring, sizeof(message.msgstring), "%s", text.c_str());
  message.msgstringlen = CS_INT(std::strlen(message.msgstring));
  context->clientCallback(context, connection, &message);
}

void libraryMessage(CS_CONTEXT* context, int severity, int number, const std::string& text) {
  CS_CLIENTMSG message;
  std::memset(&message, 0, sizeof(message));
  message.severity = severity;
  message.msgnumber = (2 << 24) | (1 << 16) | ((severity & 0xFF) << 8) | (number & 0xFF);
  std::snprintf(message.msgstring, sizeof(message.msgstring), "%s", text.c_str());
  message.msgstringlen = CS_INT(std::strlen(message.msgstring));
  if (context) context->messages.push_back(message);
}

void serverMessage(CS_CONNECTION* connection, const Message& m) {
  CS_CONTEXT* context = connection ? connection->context : nullptr;
  if (!context || !context->serverCallback) return;
  CS_SERVERMSG message;
  std::memset(&message, 0, sizeof(message));
  message.msgnumber = m.number;
  message.severity = m.severity;
  message.state = m.state;
  message.line = m.line;
  std::snprintf(message.text, sizeof(message.text), "%s", m.text.c_str());
  message.textlen = CS_INT(std::strlen(message.text));
  std::snprintf(message.proc, sizeof(message.proc), "%s", m.procedure.c_str());
  message.proclen = CS_INT(std::strlen(message.proc));
  context->serverCallback(context, connection, &message);
}

void serverError(CS_CONNECTION* connection, int number, int severity, const std::string& text) {
  Message m;
  m.number = number;
  m.severity = severity;
  m.text = text;
  serverMessage(connection, m);
}

// The connection is lost: told once, through the client callback.
void lose(CS_CONNECTION* connection) {
  if (!connection || connection->dead) return;
  connection->dead = true;
  if (connection->session) connection->session->drop();
  clientMessage(connection->context, connection, 5, 50, "Read from the server failed: the connection is dead.");
}

// A core failure as the library shows it.
void report(CS_CONNECTION* connection, const Status& status) {
  if (status.condition() == Condition::ConnectionLost) {
    lose(connection);
    return;
  }
  if (status.condition() == Condition::ServerError) {
    const ServerError& error = status.error();
    serverError(connection, error.number, error.severity ? error.severity : 16, error.text);
    return;
  }
  serverError(connection, 2812, 16, status.error().text);
}

// ---------------------------------------------------------------- types and values

CS_INT typeFromName(const std::string& name, int32_t* userType) {
  static const struct {
    const char* name;
    CS_INT type;
    int32_t user;
  } names[] = {{"char", CS_CHAR_TYPE, 1},          {"varchar", CS_CHAR_TYPE, 2},      {"text", CS_TEXT_TYPE, 19},
               {"binary", CS_BINARY_TYPE, 3},      {"varbinary", CS_BINARY_TYPE, 4},  {"image", CS_IMAGE_TYPE, 20},
               {"timestamp", CS_BINARY_TYPE, 80},  {"tinyint", CS_TINYINT_TYPE, 5},   {"smallint", CS_SMALLINT_TYPE, 6},
               {"int", CS_INT_TYPE, 7},            {"integer", CS_INT_TYPE, 7},       {"real", CS_REAL_TYPE, 23},
               {"float", CS_FLOAT_TYPE, 8},        {"bit", CS_BIT_TYPE, 16},          {"datetime", CS_DATETIME_TYPE, 12},
               {"smalldatetime", CS_DATETIME4_TYPE, 22}, {"money", CS_MONEY_TYPE, 11}, {"smallmoney", CS_MONEY4_TYPE, 21},
               {"numeric", CS_NUMERIC_TYPE, 10},   {"decimal", CS_DECIMAL_TYPE, 26}, {"bigint", CS_BIGINT_TYPE, 43}};
  std::string lower = name;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  const size_t paren = lower.find('(');
  if (paren != std::string::npos) lower.resize(paren);
  for (const auto& entry : names)
    if (lower == entry.name) {
      if (userType && !*userType) *userType = entry.user;
      return entry.type;
    }
  return CS_CHAR_TYPE;
}

CS_INT columnType(const Column& column, int32_t* userType) {
  *userType = column.userType;
  if (!column.typeName.empty()) return typeFromName(column.typeName, userType);
  return column.type;
}

CS_INT fixedLength(CS_INT type) {
  switch (type) {
    case CS_TINYINT_TYPE: case CS_BIT_TYPE: return 1;
    case CS_SMALLINT_TYPE: return 2;
    case CS_INT_TYPE: case CS_REAL_TYPE: case CS_MONEY4_TYPE: case CS_DATETIME4_TYPE: return 4;
    case CS_FLOAT_TYPE: case CS_MONEY_TYPE: case CS_DATETIME_TYPE: case CS_BIGINT_TYPE: return 8;
    case CS_NUMERIC_TYPE: case CS_DECIMAL_TYPE: return CS_INT(sizeof(CS_NUMERIC));
    default: return -1;
  }
}

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t year = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = int(year + (*m <= 2));
}

bool parseDateTime(const std::string& text, int64_t* days, int64_t* millis) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char fraction[16] = {0};
  const int got = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%9[0-9]", &y, &mo, &d, &h, &mi, &s, fraction);
  if (got < 3) return false;
  *days = daysFromCivil(y, unsigned(mo), unsigned(d)) - daysFromCivil(1900, 1, 1);
  int64_t ms = 0;
  for (int i = 0; i < 3; ++i) ms = ms * 10 + (fraction[i] ? fraction[i] - '0' : 0);
  *millis = ((int64_t(h) * 60 + mi) * 60 + s) * 1000 + ms;
  return true;
}

std::string textOf(const Value& value) {
  if (value.kind == Value::Kind::Integer) return std::to_string(value.integer);
  if (value.kind == Value::Kind::Float) {
    char buffer[40];
    std::snprintf(buffer, sizeof(buffer), "%.17g", value.real);
    return buffer;
  }
  return value.bytes;
}

int64_t integerOf(const Value& value) {
  if (value.kind == Value::Kind::Integer) return value.integer;
  if (value.kind == Value::Kind::Float) return int64_t(value.real);
  return std::strtoll(value.bytes.c_str(), nullptr, 10);
}

double doubleOf(const Value& value) {
  if (value.kind == Value::Kind::Float) return value.real;
  if (value.kind == Value::Kind::Integer) return double(value.integer);
  return std::strtod(value.bytes.c_str(), nullptr);
}

// A decimal text at scale as an integer of 10^-scale units, and its digits.
bool scaledDigits(const std::string& text, int scale, bool* negative, std::string* digits) {
  size_t i = 0;
  *negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) *negative = text[i++] == '-';
  std::string whole, fraction;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '.' && !point) point = true;
    else if (std::isdigit(static_cast<unsigned char>(text[i]))) (point ? fraction : whole).push_back(text[i]);
    else return false;
  }
  fraction.resize(size_t(scale), '0');
  *digits = whole + fraction;
  const size_t first = digits->find_first_not_of('0');
  *digits = first == std::string::npos ? "0" : digits->substr(first);
  return true;
}

// Bytes of the magnitude of precision digits, as the library sizes them.
int magnitudeBytes(int precision) {
  int bytes = 1;
  double most = 256;
  while (most < std::pow(10.0, precision)) {
    most *= 256;
    ++bytes;
  }
  return bytes;
}

bool numericOf(const std::string& text, int precision, int scale, CS_NUMERIC* out) {
  std::memset(out, 0, sizeof(*out));
  out->precision = (unsigned char)precision;
  out->scale = (unsigned char)scale;
  bool negative = false;
  std::string digits;
  if (!scaledDigits(text, scale, &negative, &digits) || int(digits.size()) > precision) return false;
  const int size = magnitudeBytes(precision);
  std::vector<unsigned> magnitude(size_t(size), 0);
  for (char c : digits) {
    unsigned carry = unsigned(c - '0');
    for (int k = size - 1; k >= 0; --k) {
      const unsigned v = magnitude[size_t(k)] * 10 + carry;
      magnitude[size_t(k)] = v & 0xFF;
      carry = v >> 8;
    }
  }
  out->array[0] = negative && digits != "0" ? 1 : 0;
  for (int k = 0; k < size; ++k) out->array[k + 1] = (unsigned char)magnitude[size_t(k)];
  return true;
}

std::string numericText(const CS_NUMERIC& number) {
  const int size = magnitudeBytes(number.precision ? number.precision : 1);
  std::vector<unsigned> magnitude;
  for (int k = 0; k < size; ++k) magnitude.push_back(number.array[k + 1]);
  std::string digits;
  for (int i = 0; i < 80; ++i) {
    unsigned remainder = 0;
    bool any = false;
    for (unsigned& byte : magnitude) {
      const unsigned v = remainder * 256 + byte;
      byte = v / 10;
      remainder = v % 10;
      any = any || byte;
    }
    digits.insert(digits.begin(), char('0' + remainder));
    if (!any && int(digits.size()) > number.scale) break;
  }
  if (number.scale > 0) digits.insert(digits.size() - size_t(number.scale), ".");
  return (number.array[0] ? "-" : "") + digits;
}

// A value in a type's storage as the library hands it out.
std::string storage(CS_INT type, const Value& value, const Column& column) {
  auto bytesOf = [](const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); };
  switch (type) {
    case CS_TINYINT_TYPE:
    case CS_BIT_TYPE: {
      const uint8_t v = uint8_t(integerOf(value));
      return bytesOf(&v, 1);
    }
    case CS_SMALLINT_TYPE: {
      const int16_t v = int16_t(integerOf(value));
      return bytesOf(&v, 2);
    }
    case CS_INT_TYPE: {
      const int32_t v = int32_t(integerOf(value));
      return bytesOf(&v, 4);
    }
    case CS_BIGINT_TYPE: {
      const int64_t v = integerOf(value);
      return bytesOf(&v, 8);
    }
    case CS_REAL_TYPE: {
      const float v = float(doubleOf(value));
      return bytesOf(&v, 4);
    }
    case CS_FLOAT_TYPE: {
      const double v = doubleOf(value);
      return bytesOf(&v, 8);
    }
    case CS_MONEY_TYPE:
    case CS_MONEY4_TYPE: {
      bool negative = false;
      std::string digits;
      if (!scaledDigits(textOf(value), 4, &negative, &digits)) digits = "0";
      const int64_t units = (negative ? -1 : 1) * std::strtoll(digits.c_str(), nullptr, 10);
      if (type == CS_MONEY4_TYPE) {
        CS_MONEY4 money{int32_t(units)};
        return bytesOf(&money, sizeof(money));
      }
      CS_MONEY money{int32_t(uint64_t(units) >> 32), uint32_t(uint64_t(units))};
      return bytesOf(&money, sizeof(money));
    }
    case CS_DATETIME_TYPE:
    case CS_DATETIME4_TYPE: {
      int64_t days = 0, millis = 0;
      parseDateTime(textOf(value), &days, &millis);
      if (type == CS_DATETIME4_TYPE) {
        CS_DATETIME4 stamp{uint16_t(days), uint16_t(millis / 60000)};
        return bytesOf(&stamp, sizeof(stamp));
      }
      CS_DATETIME stamp{int32_t(days), int32_t((millis * 300 + 500) / 1000)};
      return bytesOf(&stamp, sizeof(stamp));
    }
    case CS_NUMERIC_TYPE:
    case CS_DECIMAL_TYPE: {
      CS_NUMERIC number;
      const int precision = column.precision > 0 ? column.precision : 18;
      const int scale = column.scale > 0 ? column.scale : 0;
      numericOf(textOf(value), precision, scale, &number);
      return bytesOf(&number, size_t(2 + 1 + magnitudeBytes(precision)));
    }
    default: return textOf(value);
  }
}

// ---------------------------------------------------------------- the answer

void clearAnswer(CS_COMMAND* cmd) {
  cmd->statement.reset();
  cmd->events.clear();
  cmd->next = 0;
  cmd->answering = false;
  cmd->failResults = false;
  cmd->endSeen = false;
  cmd->current = nullptr;
  cmd->lastCount = -1;
  cmd->rowReady = false;
  cmd->scriptedRow = 0;
  cmd->getItem = 0;
  cmd->getOffset = 0;
}

Event messageEvent(const Message& message) {
  Event e;
  e.type = 0;
  e.message = message;
  return e;
}

Event doneEvent(CS_INT type, int64_t count) {
  Event e;
  e.type = type;
  e.count = count;
  return e;
}

Event rowsEvent(CS_INT type, std::vector<Column> columns, std::vector<Row> rows, bool lazy) {
  Event e;
  e.type = type;
  e.columns = std::move(columns);
  e.rows = std::move(rows);
  e.lazy = lazy;
  return e;
}

Column textColumn(const char* name, int length) {
  Column c;
  c.name = name;
  c.typeName = "varchar";
  c.length = length;
  return c;
}

void answerRows(CS_COMMAND* cmd, std::vector<Column> columns, std::vector<Row> rows) {
  const int64_t count = int64_t(rows.size());
  cmd->events.push_back(rowsEvent(CS_ROW_RESULT, std::move(columns), std::move(rows), false));
  cmd->events.push_back(doneEvent(CS_CMD_DONE, count));
}

void answerDone(CS_COMMAND* cmd, int64_t count) {
  cmd->events.push_back(doneEvent(CS_CMD_SUCCEED, count));
  cmd->events.push_back(doneEvent(CS_CMD_DONE, count));
}

void serverInfo(CS_COMMAND* cmd) {
  const Server& server = cmd->connection->session->server();
  static const std::vector<std::pair<std::string, std::string>> defaults = {
      {"DBMS_NAME", "SQL Server"},   {"DBMS_VER", "SQL Server/10.0/KV stand-in"},
      {"IDENTIFIER_CASE", "MIXED"},  {"TX_ISOLATION", "2"},
      {"COLUMN_LENGTH", "30"},       {"MAX_OWNER_NAME_LENGTH", "30"},
      {"MAX_QUAL_LENGTH", "30"},     {"TABLE_LENGTH", "30"},
      {"MULTI_RESULT_SETS", "Y"},    {"OWNER_TERM", "owner"},
      {"QUALIFIER_TERM", "database"}, {"TABLE_TERM", "table"},
      {"TXN_CAPABLE", "Y"},          {"ACCESSIBLE_TABLES", "Y"},
      {"ACCESSIBLE_SPROC", "Y"}};
  const std::vector<std::pair<std::string, std::string>> rows = server.settingsOver(defaults, "serverInfo.");
  Column id;
  id.name = "attribute_id";
  id.typeName = "int";
  id.length = 4;
  std::vector<Row> out;
  int number = 1;
  for (const auto& row : rows)
    out.push_back({Value::ofInteger(number++), Value::ofText(row.first), Value::ofText(row.second)});
  answerRows(cmd, {id, textColumn("attribute_name", 30), textColumn("attribute_value", 255)}, std::move(out));
  cmd->events.push_back(rowsEvent(CS_STATUS_RESULT, {}, {{Value::ofInteger(0)}}, false));
  cmd->events.push_back(doneEvent(CS_CMD_DONE, 0));
}

// Texts the stand-in answers itself; false when a rule or SQLite must.
bool builtin(CS_COMMAND* cmd, const std::string& text) {
  CS_CONNECTION* con = cmd->connection;
  const std::string upperText = upper(text);
  if (upperText.rfind("USE ", 0) == 0) {
    const std::string name = trim(text.substr(4));
    const Status status = con->session->useDatabase(name);
    if (!status.isOk()) {
      cmd->events.push_back(messageEvent(Message{911, 16, 1, "Attempt to locate entry in sysdatabases for database '" +
                                                              name + "' by name failed.", 0, "", ""}));
      cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
      return true;
    }
    cmd->events.push_back(messageEvent(Message{5701, 10, 1, "Changed database context to '" + name + "'.", 0, "", ""}));
    answerDone(cmd, -1);
    return true;
  }
  if (upperText == "EXEC SP_SERVER_INFO") {
    serverInfo(cmd);
    return true;
  }
  if (text == "exec Sp_SeRvEr_InFo") {
    if (con->session->server().settingOr("caseSensitive", "false") == "true") {
      cmd->events.push_back(messageEvent(Message{2812, 16, 5, "Stored procedure 'Sp_SeRvEr_InFo' not found.", 0, "", ""}));
      cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
      return true;
    }
    serverInfo(cmd);
    return true;
  }
  if (upperText == "SELECT DB_NAME ()") {
    answerRows(cmd, {textColumn("", 30)}, {{Value::ofText(con->session->database())}});
    return true;
  }
  if (upperText == "SELECT CHAR(233)") {
    // The core's text is UTF-8, and so is what the stand-in hands out,
    // unless the server's setting "clientCharset" says otherwise.
    const bool utf8 = con->session->server().settingOr("clientCharset", "utf8") == "utf8";
    answerRows(cmd, {textColumn("", 2)}, {{Value::ofText(utf8 ? "\xC3\xA9" : "\xE9")}});
    return true;
  }
  if (upperText == "SELECT USER_NAME (-1)") {
    answerRows(cmd, {textColumn("", 30)}, {{Value::ofText("dbo")}});
    return true;
  }
  if (upperText == "EXEC SP_DATABASES") {
    std::vector<Row> rows;
    for (const Database& database : con->session->server().config().databases)
      rows.push_back({Value::ofText(database.name), Value::ofInteger(2048), Value::null()});
    if (rows.empty()) rows.push_back({Value::ofText(con->session->database()), Value::ofInteger(2048), Value::null()});
    Column size;
    size.name = "database_size";
    size.typeName = "int";
    answerRows(cmd, {textColumn("database_name", 30), size, textColumn("remarks", 254)}, std::move(rows));
    cmd->events.push_back(rowsEvent(CS_STATUS_RESULT, {}, {{Value::ofInteger(0)}}, false));
    cmd->events.push_back(doneEvent(CS_CMD_DONE, 0));
    return true;
  }
  if (upperText.rfind("SET TRANSACTION ISOLATION LEVEL ", 0) == 0) {
    const std::string level = trim(text.substr(32));
    if (level != "0" && level != "1" && level != "3") {
      cmd->events.push_back(messageEvent(Message{102, 15, 1, "Incorrect syntax near 'level'.", 0, "", ""}));
      cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
      return true;
    }
    con->session->setIsolation(std::atoi(level.c_str()));
    answerDone(cmd, -1);
    return true;
  }
  if (upperText.rfind("SET ", 0) == 0) {
    answerDone(cmd, -1);
    return true;
  }
  return false;
}

// The events of the core statement's answer, the first result set read
// lazily.
void answerFromStatement(CS_COMMAND* cmd, CS_INT rowType) {
  Statement* st = cmd->statement.get();
  const auto& vendor = st->vendor();
  const auto fail = vendor.find("results");
  cmd->failResults = fail != vendor.end() && fail->second == "fail";
  for (; !st->atEnd(); st->nextResult()) {
    const ResultItem& item = st->current();
    switch (item.kind) {
      case ResultItem::Kind::ResultSet: {
        // Rows come from the statement when this is its current item.
        cmd->events.push_back(rowsEvent(rowType, item.columns, {}, true));
        cmd->events.push_back(doneEvent(CS_CMD_DONE, -2));
        return;
      }
      case ResultItem::Kind::RowCount: answerDone(cmd, item.count); break;
      case ResultItem::Kind::ReturnStatus:
        cmd->events.push_back(rowsEvent(CS_STATUS_RESULT, {}, {{Value::ofInteger(item.status)}}, false));
        cmd->events.push_back(doneEvent(CS_CMD_DONE, -1));
        break;
      case ResultItem::Kind::OutputParams: {
        std::vector<Column> columns;
        Row row;
        for (const OutputParam& output : item.outputs) {
          columns.push_back(output.type);
          columns.back().name = output.name;
          row.push_back(output.value);
        }
        cmd->events.push_back(rowsEvent(CS_PARAM_RESULT, columns, {row}, false));
        cmd->events.push_back(doneEvent(CS_CMD_DONE, -1));
        break;
      }
      case ResultItem::Kind::Message: cmd->events.push_back(messageEvent(item.message)); break;
    }
  }
}

// After a lazy result set: the statement's items behind it.
void continueStatement(CS_COMMAND* cmd) {
  Statement* st = cmd->statement.get();
  if (!st || st->atEnd()) return;
  const Status status = st->nextResult();
  if (!status.isOk()) {
    report(cmd->connection, status);
    return;
  }
  const CS_INT type = cmd->kind == "cursor" ? CS_CURSOR_RESULT : CS_ROW_RESULT;
  answerFromStatement(cmd, type);
}

Value valueOfParam(const Param& param) { return param.value; }

void send(CS_COMMAND* cmd) {
  clearAnswer(cmd);
  CS_CONNECTION* con = cmd->connection;
  cmd->answering = true;
  std::string logged;
  for (const Param& p : cmd->params)
    logged += (logged.empty() ? "" : ",") + (p.name.empty() ? std::string("?") : p.name) + (p.output ? " output" : "") +
              "=" + p.value.toString();
  if (cmd->kind == "cursor")
    log("ct_send", {{"kind", cmd->kind}, {"text", cmd->text}, {"name", cmd->cursorName}, {"params", logged},
                    {"rows", std::to_string(cmd->cursorRows)}});
  else
    log("ct_send", {{"kind", cmd->kind}, {"text", cmd->text}, {"name", cmd->cursorName}, {"params", logged}});
  if (con->dead || !con->session) {
    lose(con);
    cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
    return;
  }
  if (cmd->kind == "dealloc") {
    con->dynamics.erase(cmd->text);
    answerDone(cmd, -1);
    return;
  }
  if (cmd->kind == "close") {
    cmd->cursorOpen = false;
    answerDone(cmd, -1);
    return;
  }
  if (cmd->kind == "describe") {
    const auto found = con->dynamics.find(cmd->text);
    std::unique_ptr<Statement> st;
    std::vector<Column> columns;
    if (found != con->dynamics.end() && con->session->prepare(found->second, &st).isOk() && st->describe(&columns).isOk())
      cmd->events.push_back(rowsEvent(CS_DESCRIBE_RESULT, columns, {}, false));
    cmd->events.push_back(doneEvent(CS_CMD_SUCCEED, -1));
    return;
  }
  std::string text = cmd->text;
  if (cmd->kind == "lang" && builtin(cmd, trim(text))) return;
  if (cmd->kind == "rpc") {
    text = "exec " + cmd->text;
    for (size_t i = 0; i < cmd->params.size(); ++i) text += i ? ", ?" : " ?";
  }
  if (cmd->kind == "execute") {
    const auto found = con->dynamics.find(cmd->text);
    if (found == con->dynamics.end()) {
      cmd->events.push_back(messageEvent(Message{3805, 16, 1, "Dynamic statement '" + cmd->text + "' not found.", 0, "", ""}));
      cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
      return;
    }
    text = found->second;
  }
  Status status = con->session->prepare(trim(text), &cmd->statement);
  if (cmd->kind == "prepare") {
    if (!status.isOk()) {
      if (status.condition() == Condition::ConnectionLost) {
        lose(con);
        cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
        return;
      }
      const ServerError& error = status.error();
      cmd->events.push_back(messageEvent(Message{error.number ? error.number : 2812, error.severity ? error.severity : 16,
                                                 error.state, error.text, 0, "", ""}));
      cmd->failResults = cmd->statement == nullptr ? false : cmd->failResults;
      cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
      cmd->statement.reset();
      return;
    }
    const auto& vendor = cmd->statement->vendor();
    const auto fail = vendor.find("results");
    if (fail != vendor.end() && fail->second == "fail") {
      cmd->failResults = true;
      const auto number = vendor.find("number");
      cmd->events.push_back(messageEvent(
          Message{number != vendor.end() ? std::atoi(number->second.c_str()) : 192, 16, 1, "The prepare failed.", 0, "", ""}));
      cmd->statement.reset();
      return;
    }
    con->dynamics[cmd->cursorName] = cmd->text;
    answerDone(cmd, -1);
    cmd->statement.reset();
    return;
  }
  if (!status.isOk()) {
    if (status.condition() == Condition::ConnectionLost) {
      lose(con);
      cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
      return;
    }
    const ServerError& error = status.error();
    cmd->events.push_back(messageEvent(Message{error.number ? error.number : 2812, error.severity ? error.severity : 16,
                                               error.state, error.text, 0, "", ""}));
    cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
    return;
  }
  Statement* st = cmd->statement.get();
  int position = 1;
  for (const Param& p : cmd->params) {
    if (st->source() == Statement::Source::Sqlite && !p.name.empty() && cmd->kind == "lang")
      status = st->bind(p.name, valueOfParam(p));
    else
      status = st->bind(position, valueOfParam(p));
    ++position;
    if (!status.isOk()) break;
  }
  if (status.isOk()) status = st->execute();
  if (!status.isOk()) {
    if (status.condition() == Condition::ConnectionLost) {
      lose(con);
      cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
      return;
    }
    const ServerError& error = status.error();
    const auto& vendor = st->vendor();
    const auto fail = vendor.find("results");
    cmd->failResults = fail != vendor.end() && fail->second == "fail";
    cmd->events.push_back(messageEvent(Message{error.number ? error.number : 2812, error.severity ? error.severity : 16,
                                               error.state, error.text, 0, "", ""}));
    cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
    return;
  }
  if (cmd->kind == "cursor") cmd->cursorOpen = true;
  if (cmd->kind == "cursor") {
    answerDone(cmd, -1);
  }
  answerFromStatement(cmd, cmd->kind == "cursor" ? CS_CURSOR_RESULT : CS_ROW_RESULT);
}

// The next row of the current result into cmd->row.
bool nextRow(CS_COMMAND* cmd, bool* failed) {
  *failed = false;
  Event* e = cmd->current;
  if (!e) return false;
  cmd->getItem = 0;
  cmd->getOffset = 0;
  if (!e->lazy) {
    if (cmd->scriptedRow >= e->rows.size()) return false;
    cmd->row = e->rows[cmd->scriptedRow++];
    return true;
  }
  bool done = false;
  Row row;
  const Status status = cmd->statement ? cmd->statement->fetch(&row, &done) : Status::ok();
  if (!status.isOk()) {
    report(cmd->connection, status);
    *failed = true;
    return false;
  }
  if (done || !cmd->statement) {
    e->count = cmd->statement ? cmd->statement->rowsFetched() : 0;
    return false;
  }
  cmd->row = std::move(row);
  return true;
}

const Column* columnOf(CS_COMMAND* cmd, CS_INT item) {
  Event* e = cmd->current;
  if (!e || item < 1 || size_t(item) > e->columns.size()) return nullptr;
  return &e->columns[size_t(item) - 1];
}

// Whether the stand-in knows a character set: those KV_CTLIB_CHARSETS
// names (comma-separated; read at each call, since cs_locale comes before
// any server is named), else a fixed list.
bool knownCharset(const std::string& name) {
  const char* names = std::getenv("KV_CTLIB_CHARSETS");
  const std::string list = names && *names ? names : "iso_1,cp1252,utf8,cp850,cp437,roman8";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    if (trim(list.substr(start, end - start)) == name && !name.empty()) return true;
    start = end + 1;
  }
  return false;
}

// A value written into a binding of format.
bool writeBound(CS_COMMAND* cmd, const Binding& b, const Value& value, const Column& column, CS_INT row) {
  const CS_INT width = b.format.maxlength;
  char* target = static_cast<char*>(b.buffer) + size_t(row) * size_t(width > 0 ? width : 0);
  CS_INT* copied = b.copied ? b.copied + row : nullptr;
  CS_SMALLINT* indicator = b.indicator ? b.indicator + row : nullptr;
  if (value.isNull()) {
    if (indicator) *indicator = -1;
    if (copied) *copied = 0;
    if (width > 0) std::memset(target, 0, size_t(width));
    return true;
  }
  if (indicator) *indicator = 0;
  int32_t userType = 0;
  const CS_INT source = columnType(column, &userType);
  std::string bytes = b.format.datatype == CS_CHAR_TYPE && source != CS_CHAR_TYPE ? textOf(value)
                                                                                  : storage(b.format.datatype, value, column);
  const bool terminate = b.format.format == CS_FMT_NULLTERM;
  if (CS_INT(bytes.size() + (terminate ? 1 : 0)) > width) {
    bytes.resize(size_t(width - (terminate ? 1 : 0)));
    if (indicator) *indicator = 1;
  }
  std::memcpy(target, bytes.data(), bytes.size());
  if (terminate) target[bytes.size()] = 0;
  if (copied) *copied = CS_INT(bytes.size());
  return true;
}

// The SQLite mode in the server's terms: declared types as Client-Library
// types, SQLite's errors as the server's numbers.
SqliteHooks sqliteHooks() {
  SqliteHooks hooks;
  hooks.describeColumn = [](const DeclaredType& declared, Value::Kind first, Column* column) {
    int32_t userType = 0;
    std::string base = declared.base;
    for (char& c : base) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (base.empty()) {
      column->type = first == Value::Kind::Integer ? CS_INT_TYPE
                     : first == Value::Kind::Float ? CS_FLOAT_TYPE
                     : first == Value::Kind::Bytes ? CS_BINARY_TYPE
                                                   : CS_CHAR_TYPE;
      column->userType = column->type == CS_CHAR_TYPE ? 2 : column->type == CS_BINARY_TYPE ? 4 : 0;
      column->length = column->type == CS_CHAR_TYPE || column->type == CS_BINARY_TYPE ? 255 : -1;
      return;
    }
    column->type = typeFromName(base == "integer" ? "int" : base == "double" ? "float" : base, &userType);
    column->userType = userType;
    column->length = declared.first;
    if (column->type == CS_NUMERIC_TYPE || column->type == CS_DECIMAL_TYPE) {
      column->precision = declared.first > 0 ? declared.first : 18;
      column->scale = declared.second > 0 ? declared.second : 0;
      column->length = -1;
    }
    if (column->type == CS_CHAR_TYPE && column->length <= 0) column->length = base == "char" ? 1 : 255;
  };
  hooks.mapError = [](int code, const std::string& message, int offset) {
    ServerError error;
    error.severity = 16;
    error.text = message;
    error.position = offset;
    if (message.find("no such table") != std::string::npos) error.number = 208;
    else if (message.find("no such column") != std::string::npos) error.number = 207;
    else if (message.find("syntax error") != std::string::npos) error.number = 102;
    else if (message.find("UNIQUE") != std::string::npos) error.number = 2601;
    else if (message.find("NOT NULL") != std::string::npos) error.number = 515;
    else error.number = 20000 + (code & 0xFF);
    return error;
  };
  return hooks;
}

}  // namespace

// ---------------------------------------------------------------- CS-Library

CT_EXPORT CS_RETCODE cs_ctx_alloc(CS_INT, CS_CONTEXT** ctx) {
  try {
    log("cs_ctx_alloc");
    *ctx = new CS_CONTEXT();
    return CS_SUCCEED;
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE cs_ctx_drop(CS_CONTEXT* ctx) {
  log("cs_ctx_drop");
  delete ctx;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE cs_diag(CS_CONTEXT* ctx, CS_INT operation, CS_INT, CS_INT index, CS_VOID* buffer) {
  if (!ctx) return CS_FAIL;
  switch (operation) {
    case CS_INIT: ctx->diagInline = true; return CS_SUCCEED;
    case CS_CLEAR: ctx->messages.clear(); return CS_SUCCEED;
    case CS_STATUS: *static_cast<CS_INT*>(buffer) = CS_INT(ctx->messages.size()); return CS_SUCCEED;
    case CS_GET:
      if (index < 1 || size_t(index) > ctx->messages.size()) return CS_FAIL;
      std::memcpy(buffer, &ctx->messages[size_t(index) - 1], sizeof(CS_CLIENTMSG));
      return CS_SUCCEED;
    default: return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE cs_config(CS_CONTEXT* ctx, CS_INT, CS_INT property, CS_VOID*, CS_INT, CS_INT*) {
  // As FreeTDS: the locale goes to the connection, not the context.
  if (property == CS_LOC_PROP) {
    libraryMessage(ctx, 1, 2, "cs_config: CS_LOC_PROP is not supported on the context.");
    return CS_FAIL;
  }
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE cs_loc_alloc(CS_CONTEXT*, CS_LOCALE** locale) {
  *locale = new CS_LOCALE();
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE cs_loc_drop(CS_CONTEXT*, CS_LOCALE* locale) {
  delete locale;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE cs_locale(CS_CONTEXT* ctx, CS_INT action, CS_LOCALE* locale, CS_INT type, CS_VOID* buffer,
                               CS_INT length, CS_INT*) {
  try {
    if (!locale || action != CS_SET) return CS_FAIL;
    const std::string value = textOf(static_cast<CS_CHAR*>(buffer), length);
    log("cs_locale", {{"type", type == CS_SYB_CHARSET ? "charset" : "language"}, {"value", value}});
    if (type == CS_SYB_CHARSET) {
      if (!knownCharset(value)) {
        libraryMessage(ctx, 1, 16, "cs_locale: the character set '" + value + "' is unknown.");
        return CS_FAIL;
      }
      locale->charset = value;
      return CS_SUCCEED;
    }
    if (type == CS_SYB_LANG) {
      locale->language = value;
      return CS_SUCCEED;
    }
    return CS_FAIL;
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE cs_convert(CS_CONTEXT* ctx, CS_DATAFMT* from, CS_VOID* source, CS_DATAFMT* to, CS_VOID* target,
                                CS_INT* length) {
  try {
    if (!from || !to || !source || !target) return CS_FAIL;
    if (from->datatype == CS_CHAR_TYPE && (to->datatype == CS_NUMERIC_TYPE || to->datatype == CS_DECIMAL_TYPE)) {
      const std::string text = trim(textOf(static_cast<CS_CHAR*>(source), from->maxlength));
      CS_NUMERIC number;
      if (!numericOf(text, to->precision, to->scale, &number)) {
        libraryMessage(ctx, 1, 20, "cs_convert: the value '" + text + "' overflows its type.");
        return CS_FAIL;
      }
      std::memcpy(target, &number, sizeof(number));
      if (length) *length = CS_INT(sizeof(number));
      return CS_SUCCEED;
    }
    if (to->datatype == CS_CHAR_TYPE) {
      std::string text;
      if (from->datatype == CS_NUMERIC_TYPE || from->datatype == CS_DECIMAL_TYPE)
        text = numericText(*static_cast<CS_NUMERIC*>(source));
      else
        text = textOf(static_cast<CS_CHAR*>(source), from->maxlength);
      if (CS_INT(text.size()) > to->maxlength) return CS_FAIL;
      std::memcpy(target, text.data(), text.size());
      if (length) *length = CS_INT(text.size());
      return CS_SUCCEED;
    }
    libraryMessage(ctx, 1, 24, "cs_convert: the conversion is not supported.");
    return CS_FAIL;
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE cs_dt_crack_v2(CS_CONTEXT* ctx, CS_INT type, CS_VOID* value, CS_DATEREC* record) {
  if (!value || !record) return CS_FAIL;
  int64_t days = 0, millis = 0;
  if (type == CS_DATETIME_TYPE) {
    CS_DATETIME stamp;
    std::memcpy(&stamp, value, sizeof(stamp));
    days = stamp.dtdays;
    millis = (int64_t(stamp.dttime) * 1000 + 150) / 300;
  } else if (type == CS_DATETIME4_TYPE) {
    CS_DATETIME4 stamp;
    std::memcpy(&stamp, value, sizeof(stamp));
    days = stamp.days;
    millis = int64_t(stamp.minutes) * 60000;
  } else {
    libraryMessage(ctx, 1, 24, "cs_dt_crack: not a date type.");
    return CS_FAIL;
  }
  int y = 0;
  unsigned m = 0, d = 0;
  civilFromDays(days + daysFromCivil(1900, 1, 1), &y, &m, &d);
  std::memset(record, 0, sizeof(*record));
  record->dateyear = y;
  record->datemonth = CS_INT(m) - 1;  // months from 0, as the library gives them
  record->datedmonth = CS_INT(d);
  record->datehour = CS_INT(millis / 3600000);
  record->dateminute = CS_INT(millis / 60000 % 60);
  record->datesecond = CS_INT(millis / 1000 % 60);
  record->datemsecond = CS_INT(millis % 1000);
  return CS_SUCCEED;
}

#undef cs_dt_crack
CT_EXPORT CS_RETCODE cs_dt_crack(CS_CONTEXT* ctx, CS_INT type, CS_VOID* value, CS_DATEREC* record) {
  return cs_dt_crack_v2(ctx, type, value, record);
}

// ---------------------------------------------------------------- Client-Library: context

CT_EXPORT CS_RETCODE ct_init(CS_CONTEXT* ctx, CS_INT) {
  if (!ctx) return CS_FAIL;
  ctx->clientInit = true;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_exit(CS_CONTEXT* ctx, CS_INT) {
  if (ctx) ctx->clientInit = false;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_callback(CS_CONTEXT* ctx, CS_CONNECTION*, CS_INT action, CS_INT type, CS_VOID* function) {
  if (!ctx || action != CS_SET) return CS_FAIL;
  if (type == CS_CLIENTMSG_CB) ctx->clientCallback = reinterpret_cast<CS_CLIENTMSG_FUNC>(function);
  else if (type == CS_SERVERMSG_CB) ctx->serverCallback = reinterpret_cast<CS_SERVERMSG_FUNC>(function);
  else return CS_FAIL;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_config(CS_CONTEXT* ctx, CS_INT action, CS_INT property, CS_VOID* buffer, CS_INT, CS_INT*) {
  if (!ctx || action != CS_SET) return CS_FAIL;
  if (property == CS_NETIO) ctx->netio = *static_cast<CS_INT*>(buffer);
  if (property == CS_LOGIN_TIMEOUT) log("ct_config", {{"login_timeout", std::to_string(*static_cast<CS_INT*>(buffer))}});
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_debug(CS_CONTEXT* ctx, CS_CONNECTION* con, CS_INT operation, CS_INT flag, CS_CHAR* file,
                              CS_INT length) {
  try {
    if (operation != 3) return CS_SUCCEED;
    const std::string name = textOf(file, length);
    log("ct_debug", {{"file", name}});
    FILE* f = std::fopen(name.c_str(), "a");
    if (!f) {
      clientMessage(ctx, con, 1, 147, "ct_debug: the debug file '" + name + "' cannot be opened.");
      return CS_FAIL;
    }
    std::fclose(f);
    return CS_SUCCEED;
  } catch (...) {
    return CS_FAIL;
  }
}

// ---------------------------------------------------------------- connection

CT_EXPORT CS_RETCODE ct_con_alloc(CS_CONTEXT* ctx, CS_CONNECTION** con) {
  *con = new CS_CONNECTION();
  (*con)->context = ctx;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_con_props(CS_CONNECTION* con, CS_INT action, CS_INT property, CS_VOID* buffer, CS_INT length,
                                  CS_INT*) {
  if (!con) return CS_FAIL;
  if (property == CS_USERDATA) {
    if (action == CS_SET) {
      con->userData.assign(static_cast<const char*>(buffer), size_t(length > 0 ? length : 0));
      return CS_SUCCEED;
    }
    if (action == CS_GET && length >= CS_INT(con->userData.size())) {
      std::memcpy(buffer, con->userData.data(), con->userData.size());
      return CS_SUCCEED;
    }
    return CS_FAIL;
  }
  if (action == CS_GET && property == CS_CON_STATUS) {
    *static_cast<CS_INT*>(buffer) = (con->session ? CS_CONSTAT_CONNECTED : 0) | (con->dead ? CS_CONSTAT_DEAD : 0);
    return CS_SUCCEED;
  }
  if (action != CS_SET) return CS_FAIL;
  const std::string value = property == CS_LOC_PROP || property == CS_SEC_ENCRYPTION
                                ? std::string()
                                : textOf(static_cast<CS_CHAR*>(buffer), length);
  switch (property) {
    case CS_USERNAME: con->user = value; break;
    case CS_PASSWORD: con->password = value; break;
    case CS_APPNAME: con->app = value; break;
    case CS_HOSTNAME: con->host = value; break;
    case CS_IFILE: con->ifile = value; break;
    case CS_SEC_ENCRYPTION: con->encryption = *static_cast<CS_BOOL*>(buffer) == CS_TRUE; break;
    case CS_LOC_PROP: {
      const CS_LOCALE* locale = static_cast<CS_LOCALE*>(buffer);
      con->charset = locale->charset;
      con->language = locale->language;
      break;
    }
    default: break;
  }
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_connect(CS_CONNECTION* con, CS_CHAR* server, CS_INT length) {
  try {
    std::lock_guard<std::mutex> guard(libraryMutex);
    const std::string name = textOf(server, length);
    log("ct_connect", {{"server", name}, {"user", con->user}, {"app", con->app}, {"host", con->host},
                       {"charset", con->charset}, {"language", con->language}, {"ifile", con->ifile},
                       {"encryption", con->encryption ? "1" : "0"}});
    const Status loaded = loadScript();
    if (!loaded.isOk()) {
      clientMessage(con->context, con, 5, 7, "The stand-in's script does not read: " + loaded.error().text);
      return CS_FAIL;
    }
    const Status status = Registry::instance().logon({name, con->user, con->password, ""}, &con->session);
    switch (status.condition()) {
      case Condition::Ok:
        serverError(con, 5701, 10, "Changed database context to '" + con->session->database() + "'.");
        return CS_SUCCEED;
      case Condition::UnknownServer:
        clientMessage(con->context, con, 5, 7, "Requested server name not found: " + name + ".");
        return CS_FAIL;
      default:
        serverError(con, 4002, 14, "Login failed.");
        clientMessage(con->context, con, 5, 44, "Unable to connect: Adaptive Server is unavailable or does not exist.");
        return CS_FAIL;
    }
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE ct_close(CS_CONNECTION* con, CS_INT) {
  if (!con) return CS_FAIL;
  log("ct_close");
  con->session.reset();
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_con_drop(CS_CONNECTION* con) {
  delete con;
  return CS_SUCCEED;
}

// ---------------------------------------------------------------- commands

CT_EXPORT CS_RETCODE ct_cmd_alloc(CS_CONNECTION* con, CS_COMMAND** cmd) {
  if (!con) return CS_FAIL;
  *cmd = new CS_COMMAND();
  (*cmd)->connection = con;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_cmd_drop(CS_COMMAND* cmd) {
  if (cmd && cmd->connection && cmd->connection->lastAsync == cmd) cmd->connection->lastAsync = nullptr;
  delete cmd;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_command(CS_COMMAND* cmd, CS_INT type, const CS_VOID* buffer, CS_INT length, CS_INT) {
  if (!cmd || cmd->answering) return CS_FAIL;
  cmd->kind = type == CS_RPC_CMD ? "rpc" : "lang";
  cmd->text = textOf(static_cast<const CS_CHAR*>(buffer), length);
  cmd->params.clear();
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_dynamic(CS_COMMAND* cmd, CS_INT type, CS_CHAR* id, CS_INT idLength, CS_CHAR* buffer,
                                CS_INT length) {
  if (!cmd || cmd->answering) return CS_FAIL;
  cmd->params.clear();
  const std::string name = textOf(id, idLength);
  switch (type) {
    case CS_PREPARE:
      cmd->kind = "prepare";
      cmd->cursorName = name;
      cmd->text = textOf(buffer, length);
      return CS_SUCCEED;
    case CS_EXECUTE: cmd->kind = "execute"; break;
    case CS_DESCRIBE_OUTPUT: cmd->kind = "describe"; break;
    case CS_DEALLOC: cmd->kind = "dealloc"; break;
    default: return CS_FAIL;
  }
  cmd->text = name;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_cursor(CS_COMMAND* cmd, CS_INT type, CS_CHAR* name, CS_INT nameLength, CS_CHAR* text,
                               CS_INT length, CS_INT option) {
  if (!cmd) return CS_FAIL;
  switch (type) {
    case CS_CURSOR_DECLARE:
      if (cmd->answering) return CS_FAIL;
      cmd->kind = "cursor";
      cmd->cursorName = textOf(name, nameLength);
      cmd->text = textOf(text, length);
      cmd->cursorRows = 1;
      cmd->params.clear();
      return CS_SUCCEED;
    case CS_CURSOR_ROWS: cmd->cursorRows = option > 0 ? option : 1; return CS_SUCCEED;
    case CS_CURSOR_OPEN: return cmd->kind == "cursor" ? CS_SUCCEED : CS_FAIL;
    case CS_CURSOR_CLOSE:
      if (cmd->answering) return CS_FAIL;
      cmd->kind = "close";
      cmd->params.clear();
      return CS_SUCCEED;
    case CS_CURSOR_DEALLOC:
      if (cmd->answering) return CS_FAIL;
      cmd->kind = "close";
      return CS_SUCCEED;
    default: return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE ct_param(CS_COMMAND* cmd, CS_DATAFMT* format, CS_VOID* data, CS_INT length, CS_SMALLINT indicator) {
  try {
    if (!cmd || !format) return CS_FAIL;
    Param p;
    p.name = format->namelen > 0 ? std::string(format->name, size_t(format->namelen)) : std::string();
    p.type = format->datatype;
    p.output = (format->status & CS_RETURN) != 0;
    p.precision = format->precision;
    p.scale = format->scale;
    p.maxlength = format->maxlength;
    if (indicator == -1 || !data) {
      p.value = Value::null();
    } else {
      switch (format->datatype) {
        case CS_CHAR_TYPE:
        case CS_LONGCHAR_TYPE:
        case CS_VARCHAR_TYPE: p.value = Value::ofText(std::string(static_cast<char*>(data), size_t(length))); break;
        case CS_BINARY_TYPE:
        case CS_VARBINARY_TYPE: p.value = Value::ofBytes(std::string(static_cast<char*>(data), size_t(length))); break;
        case CS_INT_TYPE: p.value = Value::ofInteger(*static_cast<CS_INT*>(data)); break;
        case CS_SMALLINT_TYPE: p.value = Value::ofInteger(*static_cast<CS_SMALLINT*>(data)); break;
        case CS_TINYINT_TYPE:
        case CS_BIT_TYPE: p.value = Value::ofInteger(*static_cast<unsigned char*>(data)); break;
        case CS_FLOAT_TYPE: p.value = Value::ofFloat(*static_cast<CS_FLOAT*>(data)); break;
        case CS_REAL_TYPE: p.value = Value::ofFloat(*static_cast<CS_REAL*>(data)); break;
        case CS_NUMERIC_TYPE:
        case CS_DECIMAL_TYPE: p.value = Value::ofText(numericText(*static_cast<CS_NUMERIC*>(data))); break;
        default: return CS_FAIL;
      }
    }
    cmd->params.push_back(std::move(p));
    return CS_SUCCEED;
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE ct_send(CS_COMMAND* cmd) {
  try {
    if (!cmd || cmd->kind.empty()) return CS_FAIL;
    std::lock_guard<std::mutex> guard(libraryMutex);
    send(cmd);
    cmd->asyncSent = cmd->connection->context && cmd->connection->context->netio == CS_ASYNC_IO;
    if (cmd->asyncSent) cmd->connection->lastAsync = cmd;
    return CS_SUCCEED;
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE ct_poll(CS_CONTEXT* ctx, CS_CONNECTION* con, CS_INT, CS_CONNECTION** done, CS_COMMAND** which,
                             CS_INT* id, CS_INT* status) {
  std::lock_guard<std::mutex> guard(libraryMutex);
  log("ct_poll");
  if (done) *done = con;
  if (which) *which = con ? con->lastAsync : nullptr;
  if (id) *id = CT_SEND;
  if (status) *status = CS_SUCCEED;
  // The answer of the command sent last on the connection is ready when
  // its statement's polls are used up.
  (void)ctx;
  CS_COMMAND* cmd = con ? con->lastAsync : nullptr;
  if (cmd && cmd->statement && !cmd->statement->poll()) return CS_TIMED_OUT;
  if (con) con->lastAsync = nullptr;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_results(CS_COMMAND* cmd, CS_INT* type) {
  try {
    if (!cmd || !cmd->answering) return CS_FAIL;
    std::lock_guard<std::mutex> guard(libraryMutex);
    cmd->current = nullptr;
    cmd->rowReady = false;
    for (;;) {
      if (cmd->next >= cmd->events.size()) {
        if (cmd->connection->dead) {
          cmd->answering = false;
          return CS_FAIL;
        }
        if (cmd->failResults) {
          cmd->answering = false;
          cmd->failResults = false;
          return CS_FAIL;
        }
        cmd->answering = false;
        cmd->endSeen = true;
        return CS_END_RESULTS;
      }
      const size_t index = cmd->next++;
      if (cmd->events[index].type == 0) {
        const Message message = cmd->events[index].message;
        serverMessage(cmd->connection, message);
        continue;
      }
      if (cmd->events[index].type == CS_CMD_DONE && cmd->events[index].count == -2) {
        // The end of a lazy result set: what the statement has after it
        // (the events may move).
        cmd->events[index].count = cmd->statement ? cmd->statement->rowsFetched() : 0;
        continueStatement(cmd);
      }
      Event& e = cmd->events[index];
      if (e.type == CS_CMD_DONE || e.type == CS_CMD_SUCCEED) cmd->lastCount = e.count;
      cmd->current = &e;
      cmd->scriptedRow = 0;
      *type = e.type;
      return CS_SUCCEED;
    }
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE ct_res_info(CS_COMMAND* cmd, CS_INT type, CS_VOID* buffer, CS_INT, CS_INT*) {
  if (!cmd) return CS_FAIL;
  if (type == CS_ROW_COUNT) {
    *static_cast<CS_INT*>(buffer) = CS_INT(cmd->lastCount);
    return CS_SUCCEED;
  }
  if (type == CS_NUMDATA) {
    Event* e = cmd->current;
    if (!e) return CS_FAIL;
    CS_INT count = CS_INT(e->columns.size());
    if (e->type == CS_STATUS_RESULT) count = 1;
    *static_cast<CS_INT*>(buffer) = count;
    return CS_SUCCEED;
  }
  return CS_FAIL;
}

CT_EXPORT CS_RETCODE ct_describe(CS_COMMAND* cmd, CS_INT item, CS_DATAFMT* format) {
  if (!cmd || !format) return CS_FAIL;
  std::memset(format, 0, sizeof(*format));
  if (cmd->current && cmd->current->type == CS_STATUS_RESULT && item == 1) {
    format->datatype = CS_INT_TYPE;
    format->maxlength = 4;
    return CS_SUCCEED;
  }
  const Column* column = columnOf(cmd, item);
  if (!column) return CS_FAIL;
  int32_t userType = 0;
  const CS_INT type = columnType(*column, &userType);
  std::snprintf(format->name, sizeof(format->name), "%s", column->name.c_str());
  format->namelen = CS_INT(std::strlen(format->name));
  format->datatype = type;
  const CS_INT fixed = fixedLength(type);
  format->maxlength = fixed > 0 ? fixed : column->length > 0 ? column->length : (type == CS_TEXT_TYPE || type == CS_IMAGE_TYPE ? 32768 : 255);
  format->precision = column->precision > 0 ? column->precision : (type == CS_NUMERIC_TYPE || type == CS_DECIMAL_TYPE ? 18 : 0);
  format->scale = column->scale > 0 ? column->scale : 0;
  format->status = column->nullable ? CS_CANBENULL : 0;
  if (userType == 80) format->status |= CS_TIMESTAMP;
  format->usertype = userType;
  format->count = 1;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_bind(CS_COMMAND* cmd, CS_INT item, CS_DATAFMT* format, CS_VOID* buffer, CS_INT* copied,
                             CS_SMALLINT* indicator) {
  if (!cmd || !format || item < 1) return CS_FAIL;
  Binding b;
  b.format = *format;
  if (b.format.count <= 0) b.format.count = 1;
  b.buffer = buffer;
  b.copied = copied;
  b.indicator = indicator;
  cmd->bindings[item] = b;
  return CS_SUCCEED;
}

CT_EXPORT CS_RETCODE ct_fetch(CS_COMMAND* cmd, CS_INT, CS_INT, CS_INT, CS_INT* rowsRead) {
  try {
    if (!cmd || !cmd->current) return CS_FAIL;
    std::lock_guard<std::mutex> guard(libraryMutex);
    Event* e = cmd->current;
    if (rowsRead) *rowsRead = 0;
    if (e->type != CS_ROW_RESULT && e->type != CS_CURSOR_RESULT && e->type != CS_STATUS_RESULT &&
        e->type != CS_PARAM_RESULT)
      return CS_FAIL;
    CS_INT wanted = e->type == CS_CURSOR_RESULT ? cmd->cursorRows : 1;
    if (wanted > 1) {
      // As FreeTDS: more than one row a fetch only into bindings of as many.
      for (size_t i = 1; i <= e->columns.size(); ++i) {
        const auto found = cmd->bindings.find(CS_INT(i));
        if (found == cmd->bindings.end() || found->second.format.count != wanted) {
          clientMessage(cmd->connection->context, cmd->connection, 1, 60, "ct_fetch: bind count must equal cursor rows.");
          return CS_FAIL;
        }
      }
    }
    CS_INT got = 0;
    for (; got < wanted; ++got) {
      bool failed = false;
      if (!nextRow(cmd, &failed)) {
        if (failed) return CS_FAIL;
        break;
      }
      for (auto& entry : cmd->bindings) {
        const Column* column = columnOf(cmd, entry.first);
        if (!column || size_t(entry.first) > cmd->row.size()) continue;
        writeBound(cmd, entry.second, cmd->row[size_t(entry.first) - 1], *column, got);
      }
    }
    if (got == 0) {
      cmd->bindings.clear();
      cmd->rowReady = false;
      return CS_END_DATA;
    }
    cmd->rowReady = true;
    if (rowsRead) *rowsRead = got;
    return CS_SUCCEED;
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE ct_get_data(CS_COMMAND* cmd, CS_INT item, CS_VOID* buffer, CS_INT length, CS_INT* copied) {
  try {
    if (copied) *copied = 0;
    if (!cmd || !cmd->rowReady || !cmd->current) return CS_FAIL;
    Event* e = cmd->current;
    const size_t columns = e->type == CS_STATUS_RESULT ? 1 : e->columns.size();
    if (item < 1 || size_t(item) > columns || item < cmd->getItem) {
      clientMessage(cmd->connection->context, cmd->connection, 1, 61, "ct_get_data: the column was read already.");
      return CS_FAIL;
    }
    if (item != cmd->getItem) {
      cmd->getItem = uint16_t(item);
      cmd->getOffset = 0;
    }
    const Value& value = size_t(item) <= cmd->row.size() ? cmd->row[size_t(item) - 1] : Value();
    std::string bytes;
    if (!value.isNull()) {
      if (e->type == CS_STATUS_RESULT) {
        const int32_t status = int32_t(integerOf(value));
        bytes.assign(reinterpret_cast<const char*>(&status), 4);
      } else {
        int32_t userType = 0;
        const Column& column = e->columns[size_t(item) - 1];
        bytes = storage(columnType(column, &userType), value, column);
      }
    }
    const size_t left = bytes.size() > cmd->getOffset ? bytes.size() - cmd->getOffset : 0;
    const size_t take = length > 0 && size_t(length) < left ? size_t(length) : left;
    if (take) std::memcpy(buffer, bytes.data() + cmd->getOffset, take);
    cmd->getOffset += take;
    if (copied) *copied = CS_INT(take);
    if (cmd->getOffset < bytes.size()) return CS_SUCCEED;
    return size_t(item) == columns ? CS_END_DATA : CS_END_ITEM;
  } catch (...) {
    return CS_FAIL;
  }
}

CT_EXPORT CS_RETCODE ct_cancel(CS_CONNECTION*, CS_COMMAND* cmd, CS_INT type) {
  try {
    if (!cmd) return CS_SUCCEED;
    std::lock_guard<std::mutex> guard(libraryMutex);
    log("ct_cancel", {{"type", type == CS_CANCEL_ALL ? "all" : "current"}});
    if (type == CS_CANCEL_ALL) {
      clearAnswer(cmd);
      cmd->bindings.clear();
      cmd->cursorOpen = false;
      return CS_SUCCEED;
    }
    // The current result's rows go.
    bool failed = false;
    while (cmd->current && (cmd->current->type == CS_ROW_RESULT || cmd->current->type == CS_CURSOR_RESULT) &&
           nextRow(cmd, &failed)) {
    }
    cmd->bindings.clear();
    cmd->rowReady = false;
    return CS_SUCCEED;
  } catch (...) {
    return CS_FAIL;
  }
}
