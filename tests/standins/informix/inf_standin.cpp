// The stand-in of the Informix client library (as inf_library.h states
// it) over the stand-in server core: a context holds a core
// session, a prepared statement a core statement, a cursor its statement
// and whether it is open. Every call is written to the core's call log
// (function, the context's number, key arguments, SQL text).
//
// Connecting: the block's host names a server of the core's registry (from
// KV_STANDIN_SCRIPT at first use, or added by a test); without a host, the
// first server by name. Without a password (or a blank one) the password is
// informix.ini's [INET_CONNECTION] passwd in the user's configuration
// directory ($XDG_CONFIG_HOME/kestrane, else ~/.config/kestrane), as the
// client reads it; a user whose script password is empty needs none.
// Refusals: no server -908, wrong user or password -951, a locked account
// -952, an expired password -953.
//
// The server's settings the stand-in reads: "engine" ("online", the
// default, or "se"), "ansi" (names of the databases that are ANSI, comma
// separated; "*" all), "logging" ("false": databases without a log),
// "version" (default "5.01"), "dbaUsers" (comma separated), "procedures"
// ("name:arguments,..."). DATABASE sets sqlwarn[1] (logging), [2] (ANSI)
// and [3] (OnLine); an ANSI database runs every statement in a
// transaction, the others commit each statement unless BEGIN WORK opened
// one.
//
// Outcomes become SQLCODEs: a server error its number (scripted, as a
// negative number, or SQLite's through the dialect), with its message text
// for _rgetmsg and sqlerrm from the response's vendor value "sqlerrm" or
// the mapped error's parameter; no rule and no database -201; a lost
// session -25582. A scripted response's vendor values "sqlerrd1",
// "sqlerrd2", "sqlerrd5" and "sqlwarn" (eight characters) fill the SQLCA.
// In the SQLite mode the stand-in itself refuses a string literal longer
// than 256 bytes (-280), one a line break ends before its closing quote
// (-282), one holding another control character (-202) and one inserted
// into a BYTE or TEXT column (-617), the error position just after the
// literal; and a value bound for an INSERT's or an UPDATE's column that
// cannot take it: a BYTE or TEXT value for another column (-608), another
// value for a BYTE column (-617), a text that is no number for a numeric
// column (-1213), one that is no date for a DATE column (-1218). Decimals
// go in exactly (a DECIMAL wider than 15 digits keeps all of them). An
// INSERT into a table with a SERIAL column gives a 0 or NULL serial the
// next number and reports it in sqlerrd[1].
#include "tests/standins/informix/inf_entries.h"

#include "tests/standins/core/standin_dialect.h"
#include "tests/standins/core/standin_server.h"
#include "tests/standins/core/standin_session.h"
#include "tests/standins/core/standin_sql_text.h"
#include "tests/standins/informix/inf_standin_sqlite.h"
#include "tests/standins/informix/inf_standin_values.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#define INF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using kvstandin::Condition;
using kvstandin::Registry;
using kvstandin::Status;
using kvstandin::Value;
using kvstandin::logCall;

// Declared ahead because an Object points back to the Context that owns it.
struct Context;

// A prepared statement or a cursor, by its name in the context.
struct Object {
  // Chosen once, when the object is made: _wiqnprep makes statements and _wiqlocate_cursor makes
  // cursors. Calls that take only one kind check this flag and answer -404 for the other.
  bool isCursor = false;
  // The key under which the context's objects map holds this object. A second PREPARE of the same
  // name replaces the entry.
  std::string name;
  Context* context = nullptr;
  // A statement.
  std::string text;
  // Null for a cursor. A cursor reaches its statement's core statement through declaredOn.
  std::unique_ptr<kvstandin::Statement> statement;
  // Filled by describe at prepare time, with type names already turned into codes. _wiqdescribe
  // builds its descriptor from these, and fetches use them to pad CHAR values.
  std::vector<kvstandin::Column> columns;
  // A cursor: the statement it was declared on, and its state.
  std::shared_ptr<Object> declaredOn;
  // Set from the cursorWithHold flag of the declaration. A held cursor stays open across COMMIT
  // and ROLLBACK.
  bool hold = false;
  bool open = false;
  // True only when execution reached a result set. An open cursor without one answers 100 on its
  // first fetch.
  bool inResult = false;
};

struct Context {
  // Taken from the atomic counter, starting at 1. It serves only to tell contexts apart in the
  // call log.
  uint64_t number = 0;
  std::unique_ptr<kvstandin::Session> session;
  // Looked up by the server name chosen at connect. When it is null, setting() falls back to each
  // key's default.
  std::shared_ptr<kvstandin::Server> server;
  std::string user;
  // Reset by enter() at the start of every call, so _WCopySqlcaStruct shows the outcome of the
  // last call only.
  inflib::Sqlca sqlca;
  bool databaseOpen = false;
  // Both flags are set by DATABASE from the server's settings. An ANSI database always counts as
  // logging.
  bool ansi = false;
  bool logging = true;
  // Owns every statement and cursor of the context. Clearing this map, at DATABASE close or
  // disconnect, releases them.
  std::map<std::string, std::shared_ptr<Object>> objects;
  // Raw addresses of the objects currently in the map. objectOf accepts a handle only if it is
  // found here, so a freed handle or one from another context gives -404.
  std::set<const Object*> live;
};

// Guards liveContexts, noContextSqlca and lastTexts, which every context shares. Per-context state
// is not locked.
std::mutex stateMutex;
// A handle counts as valid only while its address is in this set; endContext removes it before
// deleting the context.
std::set<const Context*> liveContexts;
std::atomic<uint64_t> contextNumbers{0};
// The SQLCA of a failed connect, which no context holds.
inflib::Sqlca noContextSqlca;
// The message text of each code, as last reported, for _rgetmsg.
std::map<int32_t, std::string> lastTexts;

// Formats numbers for the call log's arguments.
std::string number(int64_t value) { return std::to_string(value); }

// Installs the Informix hooks into the core registry exactly once per process, before the first
// connect uses the registry.
void startOnce() {
  static std::once_flag once;
  std::call_once(once, [] { Registry::instance().setHooks(infstandin::informixHooks()); });
}

// Turns a caller's handle back into a Context only if it is still live. A disconnected or made-up
// pointer yields null instead of being dereferenced.
Context* contextOf(inflib::Context* context) {
  std::lock_guard<std::mutex> lock(stateMutex);
  Context* c = reinterpret_cast<Context*>(context);
  return liveContexts.count(c) ? c : nullptr;
}

// A null context or null handle yields null, as does an object the context no longer holds.
Object* objectOf(Context* context, inflib::Cursor* cursor) {
  Object* object = reinterpret_cast<Object*>(cursor);
  return context && object && context->live.count(object) ? object : nullptr;
}

// A handle is simply the Object's address. objectOf reverses this cast and checks it.
inflib::Cursor* handleOf(Object* object) { return reinterpret_cast<inflib::Cursor*>(object); }

// Zeroes sqlcode and sqlerrd, blanks all eight sqlwarn flags and puts a fixed tag into sqlerrp.
void resetSqlca(inflib::Sqlca* sqlca) {
  std::memset(sqlca, 0, sizeof(*sqlca));
  std::memset(sqlca->sqlwarn, ' ', sizeof(sqlca->sqlwarn));
  std::memcpy(sqlca->sqlerrp, "kvinf", 5);
}

// Copies at most 71 characters of the parameter, so sqlerrm always keeps a terminating zero. An
// empty parameter leaves the field all zero.
void setErrm(inflib::Sqlca* sqlca, const std::string& parameter) {
  const size_t copied = parameter.size() < sizeof(sqlca->sqlerrm) - 1 ? parameter.size() : sizeof(sqlca->sqlerrm) - 1;
  std::memset(sqlca->sqlerrm, 0, sizeof(sqlca->sqlerrm));
  std::memcpy(sqlca->sqlerrm, parameter.data(), copied);
}

// Records a failure in the given SQLCA and returns the code. The position goes into sqlerrd[4]
// only when it is not negative. A non-empty text becomes what _rgetmsg answers for this code, in
// every context, until it is reported again.
int32_t fail(inflib::Sqlca* sqlca, int32_t code, const std::string& text, const std::string& parameter = std::string(),
             int32_t position = -1) {
  sqlca->sqlcode = code;
  setErrm(sqlca, parameter);
  if (position >= 0) sqlca->sqlerrd[inflib::errdPosition] = position;
  if (!text.empty()) {
    std::lock_guard<std::mutex> lock(stateMutex);
    lastTexts[code] = text;
  }
  return code;
}

// Fails with an SQLCODE and the server's standard text of it.
int32_t failCode(inflib::Sqlca* sqlca, int32_t code, const std::string& parameter = std::string(),
                 int32_t position = -1) {
  return fail(sqlca, code, infstandin::errorText(code), parameter, position);
}

// Maps a core Status to an SQLCODE. Any condition not handled by name answers -999, with the
// status text for _rgetmsg.
int32_t failStatus(inflib::Sqlca* sqlca, const Status& status) {
  switch (status.condition()) {
    case Condition::ServerError: {
      const kvstandin::ServerError& error = status.error();
      // Server error numbers may arrive with either sign: 206 and -206 both give -206. A number of
      // 0 becomes -1, so a failure never looks like success.
      const int32_t code = error.number > 0 ? -error.number : (error.number == 0 ? -1 : error.number);
      // The parameter is whatever the dialect's error mapping left behind for this error; it fills
      // sqlerrm.
      return fail(sqlca, code, error.text, infstandin::takeMappedParameter(), error.position);
    }
    case Condition::ConnectionLost: return failCode(sqlca, inflib::errorConnectionBroken);
    case Condition::NoRule: return fail(sqlca, inflib::errorSyntax, "A syntax error has occurred: no rule and no database.");
    case Condition::UnknownDatabase: return failCode(sqlca, inflib::errorDatabaseNotFound);
    default: return fail(sqlca, -999, "The stand-in failed: " + status.toString());
  }
}

// The settings of the context's server.
std::string setting(const Context* context, const char* key, const char* fallback) {
  // Without a server every lookup gives the fallback, for example "online" for engine.
  return context->server ? context->server->settingOr(key, fallback) : fallback;
}

// A "*" list matches any name. Otherwise each comma-separated item is trimmed of spaces and
// compared exactly, case included. Example: "a, b" matches "b" but not "B".
bool listed(const std::string& list, const std::string& name) {
  if (list == "*") return true;
  std::stringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (item == name) return true;
  }
  return false;
}

// The one check every call with a context makes; the SQLCA is reset for
// the call.
Context* enter(inflib::Context* handle) {
  // An unknown handle returns null before any state is touched, so the no-context SQLCA is not
  // reset here.
  Context* context = contextOf(handle);
  if (!context) return nullptr;
  resetSqlca(&context->sqlca);
  // Hands the user and the ANSI mode to the Informix hooks before the call runs any SQL.
  infstandin::setCurrentContext(context->user, context->ansi);
  return context;
}

// Used by every call whose context handle is not live. The outcome is written to the shared
// no-context SQLCA, which is the one _WCopySqlcaStruct shows for such a handle.
int32_t noContext() {
  std::lock_guard<std::mutex> lock(stateMutex);
  resetSqlca(&noContextSqlca);
  // The number written here is inflib::errorNoConnection.
  noContextSqlca.sqlcode = -1803;
  lastTexts[inflib::errorNoConnection] = infstandin::errorText(inflib::errorNoConnection);
  return -1803;
}

// Lower-cases ASCII letters only; other bytes pass through unchanged.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// informix.ini's passwd, as the client reads it.
std::string clientPassword() {
  // XDG_CONFIG_HOME is used only when it is an absolute path. Otherwise the file is looked for
  // under HOME, and with no HOME there is no password.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string path;
  if (config && config[0] == '/') {
    path = std::string(config) + "/kestrane/informix.ini";
  } else {
    const char* home = std::getenv("HOME");
    if (!home) return std::string();
    path = std::string(home) + "/.config/kestrane/informix.ini";
  }
  // A missing or unreadable file reads as no lines, so the result is an empty password.
  std::ifstream in(path);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    // Drops a trailing carriage return, so a file with CRLF line ends reads the same as one with
    // LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Each section header switches the search on or off. Only a header equal to [INET_CONNECTION],
    // ignoring case, switches it on.
    if (!line.empty() && line[0] == '[') {
      inSection = lower(line) == "[inet_connection]";
      continue;
    }
    const size_t eq = line.find('=');
    // The key is compared ignoring case but without trimming. The value is everything after the
    // first '=' on the line, as it stands.
    if (inSection && eq != std::string::npos && lower(line.substr(0, eq)) == "passwd") return line.substr(eq + 1);
  }
  return std::string();
}

// A length of 255 means the field was not given. Otherwise the text stops at the first zero or at
// the length byte, whichever comes first, and never goes past the 19-byte field.
std::string blockText(const char* field, uint8_t length) {
  if (length == inflib::connectNoValue) return std::string();
  const size_t n = strnlen(field, inflib::connectFieldBytes);
  return std::string(field, n < length ? n : length);
}

// ---------------------------------------------------------------- SQL text

struct LiteralSpan {
  // Positions of the opening and closing quote characters themselves, so the literal's content
  // lies strictly between them.
  size_t open, close;
};

// Finds quoted runs in either quote style, treating a doubled quote as part of the run. Example:
// in "x = 'it''s'" a single span runs from the first quote to the last.
std::vector<LiteralSpan> literalsOf(const std::string& sql) {
  std::vector<LiteralSpan> spans;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c != '\'' && c != '"') continue;
    size_t end = i + 1;
    while (end < sql.size()) {
      if (sql[end] == c) {
        if (end + 1 < sql.size() && sql[end + 1] == c) {
          end += 2;
          continue;
        }
        break;
      }
      ++end;
    }
    // An unterminated quote stops the scan. Text after it yields no span, and so is not treated as
    // quoted by any caller.
    if (end >= sql.size()) break;
    spans.push_back({i, end});
    i = end;
  }
  return spans;
}

// Skips blanks, then reads one word of letters, digits and underscores in upper case. It stops at
// any other character without consuming it, so a '(' or '?' gives an empty word.
std::string upperWord(const std::string& sql, size_t* at) {
  while (*at < sql.size() && std::strchr(" \t\r\n", sql[*at])) ++*at;
  std::string word;
  while (*at < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[*at])) || sql[*at] == '_')) {
    char c = sql[(*at)++];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    word += c;
  }
  return word;
}

// An INSERT's table, and the column each VALUES entry goes to with the
// literal the entry is (if it is one literal).
struct InsertShape {
  std::string table;
  std::vector<std::string> columns;  // empty: the table's order
  std::vector<LiteralSpan> values;   // open = npos: not a literal
  std::vector<LiteralSpan> items;    // each entry's text, [open, close)
};

// Recognises only INSERT INTO table [(columns)] VALUES (...). Any other shape returns false, which
// callers take as "not an INSERT" and skip the extra checks.
bool insertShape(const std::string& sql, InsertShape* shape) {
  size_t at = 0;
  if (upperWord(sql, &at) != "INSERT" || upperWord(sql, &at) != "INTO") return false;
  while (at < sql.size() && sql[at] == ' ') ++at;
  size_t start = at;
  while (at < sql.size() && !std::strchr(" (\t\r\n", sql[at])) ++at;
  shape->table = sql.substr(start, at - start);
  // Only the part after the last dot is kept, so "owner.t" is looked up as "t".
  const size_t dot = shape->table.rfind('.');
  if (dot != std::string::npos) shape->table = shape->table.substr(dot + 1);
  while (at < sql.size() && sql[at] == ' ') ++at;
  if (at < sql.size() && sql[at] == '(') {
    // The first ')' ends the column list; column names contain no parentheses.
    const size_t close = sql.find(')', at);
    if (close == std::string::npos) return false;
    std::stringstream names(sql.substr(at + 1, close - at - 1));
    std::string name;
    while (std::getline(names, name, ',')) {
      name.erase(0, name.find_first_not_of(" \t\r\n"));
      name.erase(name.find_last_not_of(" \t\r\n") + 1);
      shape->columns.push_back(lower(name));
    }
    at = close + 1;
  }
  if (upperWord(sql, &at) != "VALUES") return false;
  while (at < sql.size() && sql[at] == ' ') ++at;
  if (at >= sql.size() || sql[at] != '(') return false;
  ++at;
  // Literal spans are found on the whole text, so commas and parentheses inside quotes are skipped
  // while the values are split.
  const std::vector<LiteralSpan> literals = literalsOf(sql);
  int depth = 0;
  size_t valueStart = at;
  // Runs one position past the end and treats it as ')', so a VALUES list missing its final
  // parenthesis still closes its last entry.
  for (; at <= sql.size(); ++at) {
    const char c = at < sql.size() ? sql[at] : ')';
    bool inLiteral = false;
    for (const LiteralSpan& span : literals)
      if (at >= span.open && at <= span.close) {
        at = span.close;
        inLiteral = true;
        break;
      }
    if (inLiteral) continue;
    if (c == '(') ++depth;
    // A ')' that closes a nested '(' only lowers the depth. Only a ')' at depth zero ends the
    // VALUES list.
    if (c == ')' && depth > 0) {
      --depth;
      continue;
    }
    if ((c == ',' && depth == 0) || (c == ')' && depth == 0)) {
      // Trims blanks from both ends of the entry, giving its range [a, b).
      size_t a = valueStart, b = at;
      while (a < b && std::strchr(" \t\r\n", sql[a])) ++a;
      while (b > a && std::strchr(" \t\r\n", sql[b - 1])) --b;
      LiteralSpan value{std::string::npos, std::string::npos};
      for (const LiteralSpan& span : literals)
        if (span.open == a && span.close + 1 == b) value = span;
      shape->values.push_back(value);
      shape->items.push_back({a, b});
      valueStart = at + 1;
      if (c == ')') break;
    }
  }
  return true;
}

// The declared types of a table's columns, by lower-case name, in order.
std::vector<std::pair<std::string, std::string>> tableColumns(kvstandin::Session* session, const std::string& table) {
  // An empty result means no SQLite connection, a failed prepare or an unknown table. Callers then
  // find no declared types and apply no type checks.
  std::vector<std::pair<std::string, std::string>> columns;
  Status status;
  sqlite3* db = session->sqliteConnection(&status);
  if (!db) return columns;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?1, 'main') ORDER BY cid", -1, &stmt,
                         nullptr) != SQLITE_OK)
    return columns;
  // SQLITE_TRANSIENT makes SQLite take its own copy of the name before the call returns.
  sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    const char* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    // Names are lower-cased to match InsertShape's column names. Types keep their declared
    // spelling for DeclaredType::parse.
    columns.emplace_back(lower(name ? name : ""), type ? type : "");
  }
  sqlite3_finalize(stmt);
  return columns;
}

// The server's refusals of a literal that the SQLite mode makes itself, the
// error position just after the literal: one longer than 256 bytes
// (-280), one that a line break ends before its closing quote (-282), one
// that holds another control character (-202), and one for a blob column
// (-617).
int32_t checkLiterals(Context* context, const std::string& sql) {
  // All literals are checked in text order, and the first refusal wins. The length, line-break and
  // control-character checks come before the blob-column check.
  for (const LiteralSpan& span : literalsOf(sql)) {
    // The position is the index just past the closing quote. Example: in "SELECT 'ab'" the quotes
    // sit at 7 and 10, so the error position is 11.
    const int32_t after = int32_t(span.close + 1);
    // Counts every byte between the quotes, so each doubled quote inside counts as two.
    if (span.close - span.open - 1 > 256)
      return failCode(&context->sqlca, inflib::errorStringTooLong, std::string(), after);
    for (size_t i = span.open + 1; i < span.close; ++i) {
      const unsigned char c = static_cast<unsigned char>(sql[i]);
      if (c == '\n' || c == '\r')
        return failCode(&context->sqlca, inflib::errorNoMatchingQuote, std::string(), after);
      // Tab is the only control character allowed inside a literal.
      if ((c < 0x20 && c != '\t') || c == 0x7F)
        return failCode(&context->sqlca, inflib::errorIllegalCharacter, std::string(), after);
    }
  }
  InsertShape shape;
  if (!insertShape(sql, &shape)) return 0;
  const auto columns = tableColumns(context->session.get(), lower(shape.table));
  for (size_t i = 0; i < shape.values.size(); ++i) {
    if (shape.values[i].open == std::string::npos) continue;
    std::string type;
    // Without a column list, the i-th value goes to the table's i-th column. With one, it goes to
    // the column of that name, and a value past the list's end has no type.
    if (shape.columns.empty()) {
      if (i < columns.size()) type = columns[i].second;
    } else if (i < shape.columns.size()) {
      for (const auto& column : columns)
        if (column.first == shape.columns[i]) type = column.second;
    }
    const std::string base = kvstandin::DeclaredType::parse(type).base;
    // Only literal values are checked, so a NULL or a number for a BYTE or TEXT column is not
    // refused here.
    if (base == "BYTE" || base == "TEXT")
      return failCode(&context->sqlca, inflib::errorBlobNeeded, std::string(), int32_t(shape.values[i].close + 1));
  }
  return 0;
}

// After an INSERT on SQLite: a SERIAL column left 0 or NULL takes the next
// number; the serial of the row goes to sqlerrd[1].
void assignSerial(Context* context, const std::string& sql, int64_t rowid) {
  InsertShape shape;
  if (!insertShape(sql, &shape)) return;
  const std::string table = lower(shape.table);
  std::string serial;
  // If several columns are SERIAL, the last one in column order is used.
  for (const auto& column : tableColumns(context->session.get(), table))
    if (kvstandin::DeclaredType::parse(column.second).base == "SERIAL") serial = column.first;
  if (serial.empty()) return;
  Status status;
  sqlite3* db = context->session->sqliteConnection(&status);
  if (!db) return;
  const std::string quotedTable = "\"" + table + "\"", quotedColumn = "\"" + serial + "\"";
  // Gives the row the table's largest serial plus one, only when its serial is NULL or 0. Example:
  // with existing serials 1 to 7, an inserted 0 becomes 8.
  const std::string assign = "UPDATE " + quotedTable + " SET " + quotedColumn + " = (SELECT coalesce(max(" +
                             quotedColumn + "), 0) + 1 FROM " + quotedTable + ") WHERE rowid = ?1 AND (" +
                             quotedColumn + " IS NULL OR " + quotedColumn + " = 0)";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, assign.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(stmt, 1, rowid);
    sqlite3_step(stmt);
  }
  // Finalizing a null statement after a failed prepare is a no-op, so no failure path leaks a
  // statement.
  sqlite3_finalize(stmt);
  // The serial is read back even when the INSERT supplied its own, so sqlerrd[1] reports the row's
  // serial in both cases.
  const std::string read = "SELECT " + quotedColumn + " FROM " + quotedTable + " WHERE rowid = ?1";
  if (sqlite3_prepare_v2(db, read.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(stmt, 1, rowid);
    // Nothing is reported in sqlerrd[1] if the row cannot be read back; the field then keeps its
    // value from enter(), which is 0.
    if (sqlite3_step(stmt) == SQLITE_ROW) context->sqlca.sqlerrd[inflib::errdSerial] = sqlite3_column_int(stmt, 0);
  }
  sqlite3_finalize(stmt);
}

// Any mention of "informix", in any case (as in informix.systables), counts as reading the
// catalog.
bool mentionsCatalog(const std::string& sql) { return lower(sql).find("informix") != std::string::npos; }

// Prepares text on the context's session (the catalog filled first when
// the text reads it); 0 or the SQLCODE of the refusal.
int32_t prepareText(Context* context, const std::string& text, std::unique_ptr<kvstandin::Statement>* statement) {
  // With no database open, no statement is prepared and the answer is -349.
  if (!context->databaseOpen) return failCode(&context->sqlca, inflib::errorNoDatabase);
  // The catalog is refilled before every such prepare, and only for servers backed by an SQLite
  // file. Users listed in dbaUsers are refreshed with type "D", others with "R".
  if (mentionsCatalog(text) && context->server && !context->server->config().sqlite.path.empty()) {
    const std::string userType = listed(setting(context, "dbaUsers", ""), context->user) ? "D" : "R";
    Status status = infstandin::refreshCatalog(context->session.get(), context->user, userType,
                                               setting(context, "version", "5.01"),
                                               setting(context, "procedures", ""));
    if (!status.isOk()) return failStatus(&context->sqlca, status);
  }
  Status status = context->session->prepare(text, statement);
  if (!status.isOk()) return failStatus(&context->sqlca, status);
  // The literal checks apply only to statements SQLite will run. Scripted rule responses are
  // returned as scripted.
  if ((*statement)->source() == kvstandin::Statement::Source::Sqlite) {
    const int32_t refused = checkLiterals(context, text);
    if (refused) {
      // A refused statement is dropped, so callers never keep one that failed the checks.
      statement->reset();
      return refused;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- values

Value boundValue(const inflib::Sqlvar& entry) {
  // A negative indicator or a missing data pointer binds NULL whatever the declared type.
  if ((entry.sqlind && *entry.sqlind < 0) || !entry.sqldata) return Value::null();
  const char* data = entry.sqldata;
  switch (entry.sqltype & inflib::typeMask) {
    case inflib::typeChar:
    case inflib::typeVarchar:
    case inflib::hostChar:
    case inflib::hostVarchar: {
      // Character data is read up to its first zero or sqllen bytes, whichever comes first. A
      // length of zero or less reads as an empty text.
      const size_t room = entry.sqllen > 0 ? size_t(entry.sqllen) : 0;
      return Value::ofText(std::string(data, strnlen(data, room)));
    }
    case inflib::typeSmallint: {
      int16_t v = 0;
      std::memcpy(&v, data, sizeof(v));
      return Value::ofInteger(v);
    }
    case inflib::typeInteger:
    case inflib::typeSerial: {
      int32_t v = 0;
      std::memcpy(&v, data, sizeof(v));
      return Value::ofInteger(v);
    }
    case inflib::typeFloat: {
      double v = 0;
      std::memcpy(&v, data, sizeof(v));
      return Value::ofFloat(v);
    }
    case inflib::typeSmallfloat: {
      float v = 0;
      std::memcpy(&v, data, sizeof(v));
      return Value::ofFloat(v);
    }
    case inflib::typeDecimal:
    case inflib::typeMoney: {
      inflib::Decimal v;
      std::memcpy(&v, data, sizeof(v));
      std::string text;
      // A decimal that cannot be turned into text, or gives an empty one, binds NULL.
      if (!infstandin::decimalToText(v, &text) || text.empty()) return Value::null();
      // The exact decimal: a number when a double holds it, else (a column
      // of exactType) its text.
      return kvstandin::exactNumber(text);
    }
    case inflib::typeDate: {
      inflib::Date day = 0;
      std::memcpy(&day, data, sizeof(day));
      // A DATE binds as its text form, not as its day count.
      return Value::ofText(infstandin::dateToText(day));
    }
    case inflib::typeDatetime:
    case inflib::typeInterval: {
      inflib::Dtime v;
      std::memcpy(&v, data, sizeof(v));
      std::string text;
      const bool ok = (entry.sqltype & inflib::typeMask) == inflib::typeDatetime ? infstandin::datetimeToText(v, &text)
                                                                        : infstandin::intervalToText(v, &text);
      return ok ? Value::ofText(text) : Value::null();
    }
    case inflib::typeByte:
    case inflib::typeText: {
      inflib::Locator locator;
      std::memcpy(&locator, data, sizeof(locator));
      // A blob's own indicator can make it NULL even when the entry's indicator says not NULL.
      if (locator.indicator < 0) return Value::null();
      // The locator's size decides how many bytes are read. A null buffer or a size of zero or
      // less binds an empty value.
      const std::string bytes(locator.buffer ? locator.buffer : "", locator.buffer && locator.size > 0 ? size_t(locator.size) : 0);
      // BYTE binds as bytes, TEXT as text, from the same buffer contents.
      return (entry.sqltype & inflib::typeMask) == inflib::typeByte ? Value::ofBytes(bytes) : Value::ofText(bytes);
    }
    default: return Value::null();
  }
}

// The declared types of the columns the markers of an INSERT's VALUES or
// an UPDATE's SET stand for, in the markers' order ("" for a marker inside
// an expression, or in any other place).
std::vector<std::string> markerColumnTypes(Context* context, const std::string& sql) {
  std::vector<size_t> markers;
  const std::vector<LiteralSpan> literals = literalsOf(sql);
  // Collects the '?' markers outside literals. Literal spans are in text order, so k only moves
  // forward.
  for (size_t i = 0, k = 0; i < sql.size(); ++i) {
    while (k < literals.size() && literals[k].close < i) ++k;
    if (k < literals.size() && i >= literals[k].open && i <= literals[k].close) continue;
    if (sql[i] == '?') markers.push_back(i);
  }
  std::vector<std::string> types(markers.size());
  if (markers.empty()) return types;
  // Gives a type to the markers that fall inside [begin, end).
  auto place = [&](size_t begin, size_t end, const std::string& type) {
    for (size_t m = 0; m < markers.size(); ++m)
      if (markers[m] >= begin && markers[m] < end) types[m] = type;
  };
  auto typeOf = [](const std::vector<std::pair<std::string, std::string>>& columns, const std::string& name) {
    for (const auto& column : columns)
      if (column.first == name) return column.second;
    return std::string();
  };
  // True only when the range is exactly one '?' once blanks are trimmed. A marker inside an
  // expression such as "? + 1" therefore keeps an empty type.
  auto isMarker = [&](size_t begin, size_t end) {
    while (begin < end && std::strchr(" \t\r\n", sql[begin])) ++begin;
    while (end > begin && std::strchr(" \t\r\n", sql[end - 1])) --end;
    return end == begin + 1 && sql[begin] == '?';
  };
  InsertShape shape;
  // An INSERT matches columns to values the same way checkLiterals does. It returns without trying
  // the UPDATE form.
  if (insertShape(sql, &shape)) {
    const auto columns = tableColumns(context->session.get(), lower(shape.table));
    for (size_t i = 0; i < shape.items.size(); ++i) {
      if (!isMarker(shape.items[i].open, shape.items[i].close)) continue;
      std::string type;
      if (shape.columns.empty()) {
        if (i < columns.size()) type = columns[i].second;
      } else if (i < shape.columns.size()) {
        type = typeOf(columns, shape.columns[i]);
      }
      place(shape.items[i].open, shape.items[i].close, type);
    }
    return types;
  }
  // UPDATE table SET column = ?, ... [WHERE ...]
  size_t at = 0;
  // UPDATE form. Example: "UPDATE t SET a = ?, b = ? + 1 WHERE c = ?" gives [type of a, "", ""].
  if (upperWord(sql, &at) != "UPDATE") return types;
  while (at < sql.size() && sql[at] == ' ') ++at;
  const size_t start = at;
  while (at < sql.size() && !std::strchr(" \t\r\n", sql[at])) ++at;
  std::string table = sql.substr(start, at - start);
  if (table.rfind('.') != std::string::npos) table = table.substr(table.rfind('.') + 1);
  if (upperWord(sql, &at) != "SET") return types;
  const auto columns = tableColumns(context->session.get(), lower(table));
  while (at < sql.size()) {
    const size_t nameStart = at;
    const std::string name = upperWord(sql, &at);
    // The SET list ends at WHERE or at any token that is not a word.
    if (name.empty() || name == "WHERE") break;
    while (at < sql.size() && sql[at] == ' ') ++at;
    if (at >= sql.size() || sql[at] != '=') break;
    const size_t valueStart = ++at;
    int depth = 0;
    while (at < sql.size()) {
      const char c = sql[at];
      // Quoted runs are skipped whole, so commas and WHERE inside a string never end the value.
      if (c == '\'' || c == '"') {
        at = kvstandin::quotedRunEnd(sql, at);
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (c == ',' && depth == 0) break;
      size_t probe = at;
      // WHERE ends a value only at depth zero, and only at the value's start or right after a
      // blank. A column such as "xwhere" is therefore never mistaken for it.
      if (depth == 0 && (at == valueStart || sql[at - 1] == ' ') && upperWord(sql, &probe) == "WHERE") break;
      ++at;
    }
    (void)nameStart;
    if (isMarker(valueStart, at)) place(valueStart, at, typeOf(columns, lower(name)));
    // A comma starts the next assignment. Anything else ends the list.
    if (at >= sql.size() || sql[at] != ',') break;
    ++at;
  }
  return types;
}

// What the server answers to a value bound for a column of the declared
// type: 0 when it takes it, else the SQLCODE of its refusal. A blob goes
// into no column but a BYTE or TEXT one (-608), and a BYTE column takes a
// blob only (-617; a TEXT column takes a character value as its text); a
// text must read as a number for a numeric column (-1213) and as a date for
// a DATE one (-1204 to -1206 for its fields, -1218 for another form).
int32_t refusedBinding(const inflib::Sqlvar& entry, const std::string& declared) {
  // Nothing is refused when the column's type is unknown, or when the value is NULL.
  if (declared.empty() || (entry.sqlind && *entry.sqlind < 0) || !entry.sqldata) return 0;
  const std::string base = kvstandin::DeclaredType::parse(declared).base;
  const int16_t type = int16_t(entry.sqltype & inflib::typeMask);
  const bool blobValue = type == inflib::typeByte || type == inflib::typeText;
  if (blobValue && base != "BYTE" && base != "TEXT") return inflib::errorBlobConvert;
  if (!blobValue && base == "BYTE") return inflib::errorBlobNeeded;
  // After the blob checks, only character values are checked further. A bound number or date
  // passes even into a column of another type.
  if (type != inflib::typeChar && type != inflib::typeVarchar && type != inflib::hostChar &&
      type != inflib::hostVarchar)
    return 0;
  const Value text = boundValue(entry);
  static const char* const numeric[] = {"SMALLINT", "INTEGER", "INT",   "SERIAL",  "FLOAT", "SMALLFLOAT",
                                        "REAL",     "DECIMAL", "DEC",   "NUMERIC", "MONEY", "DOUBLE PRECISION",
                                        nullptr};
  for (const char* const* name = numeric; *name; ++name)
    if (base == *name) return kvstandin::exactNumber(kvstandin::trimSpace(text.bytes)).isNull() ? inflib::errorCharToNumber : 0;
  inflib::Date day = 0;
  // dateFromText's return is used directly: 0 when the text is a date, else its SQLCODE.
  if (base == "DATE") return infstandin::dateFromText(kvstandin::trimSpace(text.bytes), &day);
  return 0;
}

int32_t bindInput(Context* context, Object* statement, const inflib::Sqlda* input) {
  // Bindings are cleared every time, so values from an earlier execute or open never carry over,
  // even when no input is given.
  statement->statement->clearBindings();
  if (!input || input->sqld <= 0 || !input->sqlvar) return 0;
  // Declared targets are worked out only for SQLite statements. Entries of scripted statements are
  // bound unchecked.
  const std::vector<std::string> targets = statement->statement->source() == kvstandin::Statement::Source::Sqlite
                                               ? markerColumnTypes(context, statement->text)
                                               : std::vector<std::string>();
  for (int16_t i = 0; i < input->sqld; ++i) {
    // Entries beyond the markers that were found have no target and are not checked.
    const int32_t refused = size_t(i) < targets.size() ? refusedBinding(input->sqlvar[i], targets[size_t(i)]) : 0;
    if (refused) return failCode(&context->sqlca, refused);
    // Descriptor entries are 0-based, while the core's positions start at 1.
    Status status = statement->statement->bind(int(i) + 1, boundValue(input->sqlvar[i]));
    if (!status.isOk()) return failStatus(&context->sqlca, status);
  }
  return 0;
}

// Writes value into an output entry; false when the value cannot be
// written as the entry's type (the fetch then fails with -1213 / -1264).
bool writeValue(const inflib::Sqlvar& entry, const kvstandin::Column& column, const Value& value) {
  // The indicator is written before the data pointer is checked, so an entry with only an
  // indicator still learns whether the value is NULL.
  if (entry.sqlind) *entry.sqlind = value.isNull() ? -1 : 0;
  char* data = entry.sqldata;
  if (!data) return true;
  const int16_t type = int16_t(entry.sqltype & inflib::typeMask);
  if (value.isNull()) {
    // A NULL blob also marks its locator: indicator -1 and size 0, with the other locator fields
    // left as the caller set them.
    if (type == inflib::typeByte || type == inflib::typeText) {
      inflib::Locator locator;
      std::memcpy(&locator, data, sizeof(locator));
      locator.indicator = -1;
      locator.size = 0;
      std::memcpy(data, &locator, sizeof(locator));
    }
    return true;
  }
  const std::string text = value.text();
  switch (type) {
    case inflib::hostChar:
    case inflib::typeChar:
    case inflib::hostVarchar:
    case inflib::typeVarchar: {
      // Without room even for the terminating zero, nothing is written.
      if (entry.sqllen <= 0) return true;
      std::string out = text;
      // A CHAR column is as long as its length, blanks filling it.
      if ((type == inflib::hostChar || type == inflib::typeChar) && (column.type & inflib::typeMask) == inflib::typeChar &&
          column.length > 0 && out.size() < size_t(column.length))
        out.append(size_t(column.length) - out.size(), ' ');
      // Keeps at most sqllen - 1 bytes, room for the zero. Example: a CHAR(5) value "ab" with
      // sqllen 10 becomes "ab   "; with sqllen 3 it becomes "ab".
      if (out.size() > size_t(entry.sqllen - 1)) out.resize(size_t(entry.sqllen - 1));
      std::memcpy(data, out.data(), out.size());
      data[out.size()] = 0;
      return true;
    }
    case inflib::typeSmallint:
    case inflib::typeInteger:
    case inflib::typeSerial: {
      char* end = nullptr;
      // Text is read with strtod. A value that does not start with a number fails, and a
      // fractional one is truncated toward zero: "3.9" gives 3.
      const double real = value.kind == Value::Kind::Integer ? double(value.integer) : std::strtod(text.c_str(), &end);
      if (value.kind != Value::Kind::Integer && (end == text.c_str())) return false;
      if (type == inflib::typeSmallint) {
        // The range is symmetric, so -32768 fails even though an int16_t could hold it.
        if (real < -32767 || real > 32767) return false;
        const int16_t v = int16_t(real);
        std::memcpy(data, &v, sizeof(v));
      } else {
        if (real < -2147483647.0 || real > 2147483647.0) return false;
        // Integer values are copied directly; the range check has already passed.
        const int32_t v = value.kind == Value::Kind::Integer ? int32_t(value.integer) : int32_t(real);
        std::memcpy(data, &v, sizeof(v));
      }
      return true;
    }
    case inflib::typeFloat:
    case inflib::typeSmallfloat: {
      char* end = nullptr;
      const double real = value.kind == Value::Kind::Integer ? double(value.integer)
                          : value.kind == Value::Kind::Float ? value.real
                                                             : std::strtod(text.c_str(), &end);
      // Only a text value that does not read as a number fails. An integer or float value always
      // converts.
      if (value.kind == Value::Kind::Text && end == text.c_str()) return false;
      if (type == inflib::typeFloat) {
        std::memcpy(data, &real, sizeof(real));
      } else {
        const float single = float(real);
        std::memcpy(data, &single, sizeof(single));
      }
      return true;
    }
    case inflib::typeDecimal:
    case inflib::typeMoney: {
      inflib::Decimal v;
      if (!infstandin::decimalFromText(text, &v)) return false;
      std::memcpy(data, &v, sizeof(v));
      return true;
    }
    case inflib::typeDate: {
      inflib::Date day = 0;
      // An integer value is taken as the day count itself. A text value must read as a date, and
      // dateFromText's non-zero SQLCODE means it does not.
      if (value.kind == Value::Kind::Integer) {
        day = inflib::Date(value.integer);
      } else if (infstandin::dateFromText(text, &day)) {
        return false;
      }
      std::memcpy(data, &day, sizeof(day));
      return true;
    }
    case inflib::typeDatetime:
    case inflib::typeInterval: {
      inflib::Dtime v;
      std::memcpy(&v, data, sizeof(v));
      // The caller's own qualifier in the buffer decides the fields. Only a zero qualifier takes
      // the column's, which the column stores as its length.
      if (v.qualifier == 0) v.qualifier = int16_t(column.length);
      const bool ok = type == inflib::typeDatetime ? infstandin::datetimeFromText(text, &v) == 0
                                                   : infstandin::intervalFromText(text, &v);
      if (!ok) return false;
      std::memcpy(data, &v, sizeof(v));
      return true;
    }
    case inflib::typeByte:
    case inflib::typeText: {
      inflib::Locator locator;
      std::memcpy(&locator, data, sizeof(locator));
      locator.indicator = 0;
      locator.status = 0;
      // A buffer size of -1 asks the library to allocate. At least one byte is allocated, so an
      // empty value still gets a non-null buffer.
      if (locator.bufferSize == -1) {
        // The library's buffer, which the caller frees.
        locator.buffer = static_cast<char*>(std::malloc(value.bytes.size() ? value.bytes.size() : 1));
        if (!locator.buffer) return false;
        std::memcpy(locator.buffer, value.bytes.data(), value.bytes.size());
        locator.size = int32_t(value.bytes.size());
      } else {
        // A caller's buffer is filled up to its size. A longer value is cut off, and size reports
        // the bytes actually copied.
        const size_t room = locator.buffer && locator.bufferSize > 0 ? size_t(locator.bufferSize) : 0;
        const size_t copied = value.bytes.size() < room ? value.bytes.size() : room;
        if (copied) std::memcpy(locator.buffer, value.bytes.data(), copied);
        locator.size = int32_t(copied);
      }
      std::memcpy(data, &locator, sizeof(locator));
      return true;
    }
    default:
      // Types outside the list fail the fetch.
      return false;
  }
}

// A scripted column may name its type instead of giving its code.
void resolveTypeNames(std::vector<kvstandin::Column>* columns) {
  // A scripted column given by name takes its code from the Informix description of that declared
  // type. A length the script supplied (zero or more) is kept.
  for (kvstandin::Column& column : *columns) {
    if (column.typeName.empty()) continue;
    kvstandin::Column described;
    infstandin::describeDeclared(kvstandin::DeclaredType::parse(column.typeName), Value::Kind::Null, &described);
    column.type = described.type;
    if (column.length < 0) column.length = described.length;
  }
  // Any length still unknown becomes 1 for CHAR and 0 for every other type.
  for (kvstandin::Column& column : *columns)
    if (column.length < 0) column.length = (column.type & inflib::typeMask) == inflib::typeChar ? 1 : 0;
}

// The vendor values of a scripted response into the SQLCA.
void applyVendor(Context* context, const kvstandin::Statement& statement) {
  const auto& vendor = statement.vendor();
  const struct {
    const char* key;
    int index;
  } errd[] = {{"sqlerrd1", inflib::errdSerial}, {"sqlerrd2", inflib::errdRows}, {"sqlerrd5", inflib::errdRowId}};
  for (const auto& e : errd) {
    auto found = vendor.find(e.key);
    // Values are read with atoi, so text that is not a number gives 0.
    if (found != vendor.end()) context->sqlca.sqlerrd[e.index] = std::atoi(found->second.c_str());
  }
  auto warn = vendor.find("sqlwarn");
  // A shorter sqlwarn value replaces only the leading flags. The rest keep the blanks (or DATABASE
  // flags) already there.
  if (warn != vendor.end())
    std::memcpy(context->sqlca.sqlwarn, warn->second.data(),
                warn->second.size() < sizeof(context->sqlca.sqlwarn) ? warn->second.size()
                                                                    : sizeof(context->sqlca.sqlwarn));
  auto errm = vendor.find("sqlerrm");
  if (errm != vendor.end()) setErrm(&context->sqlca, errm->second);
}

// A failure of a statement that has a response: the response's sqlerrm
// is the error's parameter (a prepare refused by a rule fails before there
// is one; a rule failing at "describe" fails in _wiqnprep with it).
int32_t failStatement(Context* context, const kvstandin::Statement& statement, const Status& status) {
  // The response's sqlerrm is written after the failure, so it replaces the mapped error's
  // parameter in sqlerrm.
  const int32_t code = failStatus(&context->sqlca, status);
  auto errm = statement.vendor().find("sqlerrm");
  if (errm != statement.vendor().end()) setErrm(&context->sqlca, errm->second);
  return code;
}

// Commit or rollback closes every cursor not declared WITH HOLD.
void closeCursorsAtTransactionEnd(Context* context) {
  for (auto& entry : context->objects) {
    Object& object = *entry.second;
    // Only the open flag changes. A later fetch on the closed cursor then answers -400.
    if (object.isCursor && object.open && !object.hold) object.open = false;
  }
}

// Steps past the statement's leading non-result-set items, such as row counts. It returns false
// when stepping fails or no result set follows.
bool toResultSet(Object* cursor) {
  kvstandin::Statement& statement = *cursor->declaredOn->statement;
  while (!statement.atEnd() && statement.current().kind != kvstandin::ResultItem::Kind::ResultSet) {
    if (!statement.nextResult().isOk()) return false;
  }
  return !statement.atEnd();
}

// Runs a statement object to its end (no result set read).
int32_t executeObject(Context* context, Object* statement, const inflib::Sqlda* input) {
  // bindInput has already written the failure to the SQLCA, so its sqlcode is the answer.
  if (bindInput(context, statement, input)) return context->sqlca.sqlcode;
  Status status = statement->statement->execute();
  if (!status.isOk()) return failStatement(context, *statement->statement, status);
  kvstandin::Statement& run = *statement->statement;
  int64_t count = run.changes();
  // A scripted response reports its own row count when its current item is one. Otherwise the
  // core's change count is used.
  if (run.source() == kvstandin::Statement::Source::Rule) {
    if (!run.atEnd() && run.current().kind == kvstandin::ResultItem::Kind::RowCount) count = run.current().count;
  } else if (run.source() == kvstandin::Statement::Source::Sqlite) {
    context->sqlca.sqlerrd[inflib::errdRowId] = int32_t(run.lastInsertRowid());
    // Serials are assigned only when a row changed. assignSerial itself checks that the text is an
    // INSERT into a table with a SERIAL column.
    if (count > 0) assignSerial(context, statement->text, run.lastInsertRowid());
  }
  // A negative count is reported as 0 rows.
  context->sqlca.sqlerrd[inflib::errdRows] = int32_t(count < 0 ? 0 : count);
  // Runs last, so a scripted sqlerrd or sqlwarn value overrides the figures just computed.
  applyVendor(context, run);
  return context->sqlca.sqlcode;
}

// The pieces form a null-terminated array and are joined without separators. A null array gives an
// empty text.
std::string joinPieces(const char* const* pieces) {
  std::string text;
  for (; pieces && *pieces; ++pieces) text += *pieces;
  return text;
}

void makeWarnings(Context* context) {
  inflib::Sqlca& sqlca = context->sqlca;
  // Every engine setting except "se" counts as OnLine.
  const bool online = setting(context, "engine", "online") != "se";
  sqlca.sqlwarn[inflib::warnLogging] = context->logging ? 'W' : ' ';
  sqlca.sqlwarn[inflib::warnAnsi] = context->ansi ? 'W' : ' ';
  sqlca.sqlwarn[inflib::warnOnLine] = online ? 'W' : ' ';
  // After DATABASE, the first flag is always set, whatever the others are.
  sqlca.sqlwarn[inflib::warnAny] = 'W';
}

}  // namespace

// ---------------------------------------------------------------- connecting

INF_EXPORT inflib::Context* _iqconnect(const inflib::ConnectBlock* block) {
  // The script is loaded through the registry on every connect. A failed load refuses with -908
  // before any logon is tried.
  startOnce();
  Status loaded = Registry::instance().loadScriptFromEnvironment();
  // A null block is treated as a block with every field empty.
  const std::string host = block ? blockText(block->host, block->hostLength) : "";
  const std::string user = block ? blockText(block->user, block->userLength) : "";
  std::string password = block ? blockText(block->password, block->passwordLength) : "";
  const std::string service = block ? std::string(block->service, strnlen(block->service, inflib::connectFieldBytes)) : "";
  const std::string protocol =
      block ? std::string(block->protocol, strnlen(block->protocol, inflib::connectFieldBytes)) : "";
  // A password made only of blanks counts as none given. The log records only whether one was
  // given, never its value.
  const bool passwordGiven = password.find_first_not_of(' ') != std::string::npos;
  logCall("iqconnect", {{"host", host}, {"user", user}, {"service", service}, {"protocol", protocol},
                    {"password", passwordGiven ? "given" : "none"}});
  // With no password given, informix.ini's passwd is used instead, and may itself be empty.
  if (!passwordGiven) password = clientPassword();
  kvstandin::LogonRequest request;
  request.server = host;
  if (request.server.empty()) {
    const std::vector<std::string> names = Registry::instance().serverNames();
    // With no host, the registry's first server name is used. With no servers at all the name
    // stays empty and logon decides the outcome.
    if (!names.empty()) request.server = names.front();
  }
  request.user = user;
  request.password = password;
  // A refusal returns no context, so its outcome lives in the shared no-context SQLCA, with the
  // server or user as sqlerrm's parameter.
  auto refuse = [&](int32_t code, const std::string& parameter) -> inflib::Context* {
    std::lock_guard<std::mutex> lock(stateMutex);
    resetSqlca(&noContextSqlca);
    noContextSqlca.sqlcode = code;
    setErrm(&noContextSqlca, parameter);
    // A code with no standard message text gets a generic one, so _rgetmsg never answers empty for
    // a refused connect.
    lastTexts[code] = infstandin::errorText(code).empty() ? "The connection was refused." : infstandin::errorText(code);
    return nullptr;
  };
  if (!loaded.isOk()) return refuse(-908, request.server);
  std::unique_ptr<kvstandin::Session> session;
  Status status = Registry::instance().logon(request, &session);
  switch (status.condition()) {
    case Condition::Ok: break;
    case Condition::UnknownUser:
    case Condition::WrongPassword: return refuse(-951, user);
    case Condition::AccountLocked: return refuse(-952, user);
    case Condition::PasswordExpired: return refuse(-953, user);
    default: return refuse(-908, request.server);
  }
  Context* context = new Context();
  // The counter starts at 0 and is incremented first, so the first context is number 1.
  context->number = ++contextNumbers;
  context->session = std::move(session);
  context->server = Registry::instance().server(request.server);
  context->user = user;
  resetSqlca(&context->sqlca);
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    // The context becomes valid to every other entry point only once it is in this set.
    liveContexts.insert(context);
  }
  return reinterpret_cast<inflib::Context*>(context);
}

// Shared by disconnect and SQLEXIT. An unknown handle is logged with "?" and left alone.
static void endContext(inflib::Context* handle, const char* function) {
  Context* context = contextOf(handle);
  logCall(function, {{"context", context ? number(int64_t(context->number)) : "?"}});
  if (!context) return;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    // Removed from the live set first, so no other call can find the context while it is torn
    // down.
    liveContexts.erase(context);
  }
  // The statements go before the session they were prepared on.
  context->objects.clear();
  // The raw pointers are cleared too, because the objects they name have just been released.
  context->live.clear();
  delete context;
}

INF_EXPORT void _iqdisconnect(inflib::Context* context) { endContext(context, "iqdisconnect"); }

// Unlike _iqdisconnect, which ignores an unknown handle, this one answers -1803.
INF_EXPORT int32_t _wsqlexit(inflib::Context* context) {
  if (!contextOf(context)) return noContext();
  endContext(context, "sqlexit");
  return 0;
}

INF_EXPORT int32_t _WCopySqlcaStruct(inflib::Context* handle, inflib::Sqlca* out) {
  // Only a null output pointer fails. A handle that is not live gets a copy of the no-context
  // SQLCA.
  if (!out) return -1;
  Context* context = contextOf(handle);
  if (!context) {
    std::lock_guard<std::mutex> lock(stateMutex);
    *out = noContextSqlca;
    return 0;
  }
  *out = context->sqlca;
  return 0;
}

// ---------------------------------------------------------------- databases and transactions

INF_EXPORT int32_t _wiqdbase(inflib::Context* handle, const char* name, int32_t exclusive) {
  Context* context = enter(handle);
  logCall("iqdbase", {{"context", context ? number(int64_t(context->number)) : "?"}, {"name", name ? name : ""}});
  if (!context) return noContext();
  const std::string database = name ? name : "";
  Status status = context->session->useDatabase(database);
  // Any failure to open the database answers -329, with the database name as sqlerrm's parameter.
  if (!status.isOk()) return failCode(&context->sqlca, inflib::errorDatabaseNotFound, database);
  context->databaseOpen = true;
  // The ANSI mode comes from the server's ansi list. Logging is off only when the setting says
  // "false" and the database is not ANSI.
  context->ansi = listed(setting(context, "ansi", ""), database);
  context->logging = setting(context, "logging", "true") != "false" || context->ansi;
  // An ANSI database is always in a transaction; the others commit each
  // statement until BEGIN WORK.
  context->session->setAutocommit(!context->ansi);
  makeWarnings(context);
  return 0;
}

// Rolls back any open transaction and drops every statement and cursor. A failed rollback stops
// the close, leaving the database open and the objects kept.
INF_EXPORT int32_t _wiqdbclose(inflib::Context* handle) {
  Context* context = enter(handle);
  logCall("iqdbclose", {{"context", context ? number(int64_t(context->number)) : "?"}});
  if (!context) return noContext();
  if (!context->databaseOpen) return failCode(&context->sqlca, inflib::errorNoDatabase);
  if (context->session->inTransaction()) {
    Status status = context->session->rollback();
    if (!status.isOk()) return failStatus(&context->sqlca, status);
  }
  context->objects.clear();
  context->live.clear();
  context->databaseOpen = false;
  return 0;
}

// Handles BEGIN WORK, COMMIT WORK and ROLLBACK WORK, chosen by the function name the wrapper
// passes.
static int32_t transaction(inflib::Context* handle, const char* function) {
  Context* context = enter(handle);
  logCall(function, {{"context", context ? number(int64_t(context->number)) : "?"}});
  if (!context) return noContext();
  if (!context->databaseOpen) return failCode(&context->sqlca, inflib::errorNoDatabase);
  kvstandin::Session& session = *context->session;
  Status status;
  if (std::strcmp(function, "iqbeginwork") == 0) {
    // An ANSI database is always in a transaction, so BEGIN WORK there answers -535, just as it
    // does inside an open transaction.
    if (context->ansi || session.inTransaction()) return failCode(&context->sqlca, inflib::errorInTransaction);
    status = session.begin();
  } else {
    status = std::strcmp(function, "iqcommit") == 0 ? session.commit() : session.rollback();
    // Cursors are closed whether or not the commit or rollback succeeded.
    closeCursorsAtTransactionEnd(context);
  }
  return status.isOk() ? 0 : failStatus(&context->sqlca, status);
}

INF_EXPORT int32_t _wiqbeginwork(inflib::Context* context) { return transaction(context, "iqbeginwork"); }
INF_EXPORT int32_t _wiqcommit(inflib::Context* context) { return transaction(context, "iqcommit"); }
INF_EXPORT int32_t _wiqrollback(inflib::Context* context) { return transaction(context, "iqrollback"); }

// ---------------------------------------------------------------- statements and cursors

INF_EXPORT inflib::Cursor* _wiqnprep(inflib::Context* handle, const char* name, const char* text, int32_t zero) {
  // A successful prepare returns the object's address as its handle. Every failure returns null
  // with its code in the context's SQLCA.
  Context* context = enter(handle);
  logCall("iqnprep", {{"context", context ? number(int64_t(context->number)) : "?"},
                  {"name", name ? name : ""},
                  {"sql", text ? text : ""}});
  if (!context) {
    noContext();
    return nullptr;
  }
  // A missing name or text answers -201 without preparing anything.
  if (!name || !text) {
    failCode(&context->sqlca, inflib::errorSyntax);
    return nullptr;
  }
  auto object = std::make_shared<Object>();
  object->name = name;
  object->context = context;
  object->text = text;
  // A name in use is let go first, as a new PREPARE of it does.
  auto old = context->objects.find(name);
  // The old object is released before the new text is prepared. A failed prepare therefore leaves
  // the name unbound. A cursor declared on the old statement keeps that statement alive through
  // its own reference.
  if (old != context->objects.end()) {
    context->live.erase(old->second.get());
    context->objects.erase(old);
  }
  if (prepareText(context, object->text, &object->statement)) return nullptr;
  // The columns are described at prepare time, so a rule that fails at "describe" fails the
  // prepare with its sqlerrm.
  Status status = object->statement->describe(&object->columns);
  if (!status.isOk()) {
    failStatement(context, *object->statement, status);
    return nullptr;
  }
  resolveTypeNames(&object->columns);
  // A successful prepare can still set SQLCA values from a scripted response.
  applyVendor(context, *object->statement);
  context->objects[name] = object;
  context->live.insert(object.get());
  return handleOf(object.get());
}

INF_EXPORT inflib::Cursor* _wiqlocate_cursor(inflib::Context* handle, const char* name, int32_t kind, int32_t zero1,
                                         int32_t zero2) {
  Context* context = enter(handle);
  logCall("iqlocate_cursor", {{"context", context ? number(int64_t(context->number)) : "?"},
                          {"name", name ? name : ""},
                          {"kind", number(kind)}});
  if (!context) {
    noContext();
    return nullptr;
  }
  const std::string key = name ? name : "";
  auto found = context->objects.find(key);
  // An existing name is returned for any kind, except that asking for a statement by a cursor's
  // name answers -404.
  if (found != context->objects.end()) {
    if (kind == inflib::locateStatement && found->second->isCursor) {
      failCode(&context->sqlca, inflib::errorNotAvailable);
      return nullptr;
    }
    return handleOf(found->second.get());
  }
  // Only a cursor lookup creates an object for an unknown name. Other kinds answer -404 for it.
  if (kind != inflib::locateCursor) {
    failCode(&context->sqlca, inflib::errorNotAvailable);
    return nullptr;
  }
  auto cursor = std::make_shared<Object>();
  cursor->isCursor = true;
  cursor->name = key;
  cursor->context = context;
  // The new cursor is undeclared until _wiqcddcl gives it a statement; opening it before that
  // answers -404.
  context->objects[key] = cursor;
  context->live.insert(cursor.get());
  return handleOf(cursor.get());
}

INF_EXPORT int32_t _wiqdescribe(inflib::Context* handle, inflib::Cursor* statementHandle, inflib::Sqlda** output, int32_t zero) {
  Context* context = enter(handle);
  Object* statement = objectOf(context, statementHandle);
  logCall("iqdescribe", {{"context", context ? number(int64_t(context->number)) : "?"},
                     {"name", statement ? statement->name : "?"}});
  if (!context) return noContext();
  // Describing a cursor, an unknown handle, or describing with no place for the result answers
  // -404.
  if (!statement || statement->isCursor || !output) return failCode(&context->sqlca, inflib::errorNotAvailable);
  // One block: the descriptor, its entries, then their names.
  const std::vector<kvstandin::Column>& columns = statement->columns;
  size_t names = 0;
  for (const kvstandin::Column& column : columns) names += column.name.size() + 1;
  // The whole descriptor is one allocation, so the caller releases it with a single free of the
  // Sqlda. Example: columns "id" and "name" add 3 + 5 name bytes after two Sqlvar entries.
  const size_t bytes = sizeof(inflib::Sqlda) + columns.size() * sizeof(inflib::Sqlvar) + names;
  // calloc leaves sqldata and sqlind null in every entry, for the caller to point at its own
  // buffers before fetching.
  unsigned char* block = static_cast<unsigned char*>(std::calloc(1, bytes));
  if (!block) return fail(&context->sqlca, -208, "Memory allocation failed during query processing.");
  inflib::Sqlda* sqlda = reinterpret_cast<inflib::Sqlda*>(block);
  inflib::Sqlvar* vars = reinterpret_cast<inflib::Sqlvar*>(block + sizeof(inflib::Sqlda));
  char* text = reinterpret_cast<char*>(block + sizeof(inflib::Sqlda) + columns.size() * sizeof(inflib::Sqlvar));
  sqlda->sqld = int16_t(columns.size());
  // A statement with no columns gets sqld 0 and a null sqlvar.
  sqlda->sqlvar = columns.empty() ? nullptr : vars;
  for (size_t i = 0; i < columns.size(); ++i) {
    const kvstandin::Column& column = columns[i];
    // Non-nullable columns carry the NOT NULL bit above the type code, as the catalog's coltype
    // does.
    vars[i].sqltype = int16_t(column.type | (column.nullable ? 0 : inflib::typeNotNull));
    vars[i].sqllen = column.length;
    vars[i].sqlname = text;
    std::memcpy(text, column.name.c_str(), column.name.size() + 1);
    text += column.name.size() + 1;
  }
  *output = sqlda;
  return 0;
}

INF_EXPORT int32_t _wiqcddcl(inflib::Context* handle, inflib::Cursor* cursorHandle, const char* cursorName,
                             inflib::Cursor* statementHandle, int32_t flags) {
  Context* context = enter(handle);
  Object* cursor = objectOf(context, cursorHandle);
  Object* statement = objectOf(context, statementHandle);
  logCall("iqcddcl", {{"context", context ? number(int64_t(context->number)) : "?"},
                  {"cursor", cursorName ? cursorName : ""},
                  {"statement", statement ? statement->name : "?"},
                  {"flags", number(flags)}});
  if (!context) return noContext();
  if (!cursor || !cursor->isCursor || !statement || statement->isCursor)
    return failCode(&context->sqlca, inflib::errorNotAvailable);
  // Looked up by name so the cursor shares the map's ownership of the statement.
  cursor->declaredOn = context->objects[statement->name];
  cursor->hold = (flags & inflib::cursorWithHold) != 0;
  // Declaring again closes the cursor; the next fetch needs a new open.
  cursor->open = false;
  return 0;
}

INF_EXPORT int32_t _wiqdcopen(inflib::Context* handle, inflib::Cursor* cursorHandle, inflib::Sqlda* input, int32_t zero1,
                              int32_t zero2, int32_t reopen) {
  Context* context = enter(handle);
  Object* cursor = objectOf(context, cursorHandle);
  logCall("iqdcopen", {{"context", context ? number(int64_t(context->number)) : "?"},
                   {"cursor", cursor ? cursor->name : "?"},
                   {"values", number(input ? input->sqld : 0)}});
  if (!context) return noContext();
  if (!cursor || !cursor->isCursor || !cursor->declaredOn || !cursor->declaredOn->statement)
    return failCode(&context->sqlca, inflib::errorNotAvailable);
  Object* statement = cursor->declaredOn.get();
  // Input is bound on the declared statement's object, so every cursor declared on that statement
  // shares its bindings.
  if (bindInput(context, statement, input)) return context->sqlca.sqlcode;
  Status status = statement->statement->execute();
  if (!status.isOk()) return failStatement(context, *statement->statement, status);
  applyVendor(context, *statement->statement);
  // Opening succeeds even without a result set. In that case fetches answer 100.
  cursor->inResult = toResultSet(cursor);
  cursor->open = true;
  return 0;
}

INF_EXPORT int32_t _wiqcftch(inflib::Context* handle, inflib::Cursor* cursorHandle, int32_t zero1, inflib::Sqlda* output,
                             int32_t zero2, const inflib::FetchSpec* spec) {
  Context* context = enter(handle);
  Object* cursor = objectOf(context, cursorHandle);
  logCall("iqcftch", {{"context", context ? number(int64_t(context->number)) : "?"},
                  {"cursor", cursor ? cursor->name : "?"}});
  if (!context) return noContext();
  // A closed cursor, an undeclared one or an unknown handle answers -400.
  if (!cursor || !cursor->isCursor || !cursor->open || !cursor->declaredOn)
    return failCode(&context->sqlca, inflib::errorCursorNotOpen);
  if (!cursor->inResult) {
    context->sqlca.sqlcode = inflib::sqlNotFound;
    return inflib::sqlNotFound;
  }
  kvstandin::Row row;
  bool done = false;
  Status status = cursor->declaredOn->statement->fetch(&row, &done);
  if (!status.isOk()) return failStatus(&context->sqlca, status);
  if (done) {
    context->sqlca.sqlcode = inflib::sqlNotFound;
    return inflib::sqlNotFound;
  }
  const std::vector<kvstandin::Column>& columns = cursor->declaredOn->columns;
  if (output && output->sqlvar) {
    // Writes only as many entries as the descriptor, the row and the described columns all have.
    // Extra entries on any side are left untouched.
    for (int16_t i = 0; i < output->sqld && size_t(i) < row.size() && size_t(i) < columns.size(); ++i) {
      // Every value that cannot be written answers -1213, whatever its type.
      if (!writeValue(output->sqlvar[i], columns[size_t(i)], row[size_t(i)]))
        return failCode(&context->sqlca, inflib::errorCharToNumber);
    }
  }
  // Reports the number of rows the statement has fetched so far, not just this one.
  context->sqlca.sqlerrd[inflib::errdRows] = int32_t(cursor->declaredOn->statement->rowsFetched());
  return 0;
}

INF_EXPORT int32_t _wiqclose(inflib::Context* handle, inflib::Cursor* cursorHandle) {
  Context* context = enter(handle);
  Object* cursor = objectOf(context, cursorHandle);
  logCall("iqclose", {{"context", context ? number(int64_t(context->number)) : "?"},
                  {"cursor", cursor ? cursor->name : "?"}});
  if (!context) return noContext();
  if (!cursor || !cursor->isCursor) return failCode(&context->sqlca, inflib::errorNotAvailable);
  // Closing keeps the declaration, so the cursor can be opened again. Closing a cursor that is
  // already closed is not an error.
  cursor->open = false;
  cursor->inResult = false;
  return 0;
}

INF_EXPORT int32_t _wiqfree(inflib::Context* handle, inflib::Cursor* objectHandle) {
  Context* context = enter(handle);
  Object* object = objectOf(context, objectHandle);
  logCall("iqfree", {{"context", context ? number(int64_t(context->number)) : "?"},
                 {"name", object ? object->name : "?"}});
  if (!context) return noContext();
  if (!object) return failCode(&context->sqlca, inflib::errorNotAvailable);
  // Removed from the live set first, so the handle stops being accepted. Cursors still declared on
  // a freed statement keep it alive.
  context->live.erase(object);
  context->objects.erase(object->name);
  return 0;
}

INF_EXPORT int32_t _wiqexecute(inflib::Context* handle, inflib::Cursor* statementHandle, inflib::Sqlda* input, int32_t zero1,
                               int32_t zero2) {
  Context* context = enter(handle);
  Object* statement = objectOf(context, statementHandle);
  logCall("iqexecute", {{"context", context ? number(int64_t(context->number)) : "?"},
                    {"name", statement ? statement->name : "?"},
                    {"values", number(input ? input->sqld : 0)}});
  if (!context) return noContext();
  // Cursors and cursor-only handles cannot be executed and answer -404.
  if (!statement || statement->isCursor || !statement->statement)
    return failCode(&context->sqlca, inflib::errorNotAvailable);
  return executeObject(context, statement, input);
}

INF_EXPORT int32_t _wiqstmnt(inflib::Context* handle, const char* const* pieces, inflib::Sqlda* input, int32_t zero1,
                             int32_t zero2, int32_t zero3) {
  Context* context = enter(handle);
  const std::string text = joinPieces(pieces);
  logCall("iqstmnt", {{"context", context ? number(int64_t(context->number)) : "?"}, {"sql", text}});
  if (!context) return noContext();
  // SET ISOLATION TO ...: kept by the session.
  std::string words = lower(text);
  words.erase(0, words.find_first_not_of(' '));
  if (words.rfind("set isolation to ", 0) == 0) {
    const std::string level = words.substr(17);
    const int32_t code = level == "dirty read" ? 0 : level == "committed read" ? 1
                         : level == "cursor stability" ? 2 : level == "repeatable read" ? 3 : -1;
    if (code < 0) return failCode(&context->sqlca, inflib::errorSyntax);
    context->session->setIsolation(code);
    return 0;
  }
  // A one-off object on the stack: it is never entered in the context's map, so no handle to it
  // exists after the call.
  Object object;
  object.context = context;
  object.text = text;
  if (prepareText(context, text, &object.statement)) return context->sqlca.sqlcode;
  return executeObject(context, &object, input);
}

INF_EXPORT int32_t _wiqslct(inflib::Context* handle, const char* const* pieces, inflib::Sqlda* input, int32_t zero1,
                            int32_t zero2, int32_t one, inflib::Sqlda* output, int32_t zero3) {
  Context* context = enter(handle);
  const std::string text = joinPieces(pieces);
  logCall("iqslct", {{"context", context ? number(int64_t(context->number)) : "?"}, {"sql", text}});
  if (!context) return noContext();
  Object object;
  object.context = context;
  object.text = text;
  // Handles a singleton SELECT: prepare, describe, bind, execute, then read the first result set.
  if (prepareText(context, text, &object.statement)) return context->sqlca.sqlcode;
  Status status = object.statement->describe(&object.columns);
  if (!status.isOk()) return failStatus(&context->sqlca, status);
  resolveTypeNames(&object.columns);
  if (bindInput(context, &object, input)) return context->sqlca.sqlcode;
  status = object.statement->execute();
  if (!status.isOk()) return failStatus(&context->sqlca, status);
  kvstandin::Statement& run = *object.statement;
  // If stepping to the next result fails, the loop stops where it is and the checks below decide
  // the answer.
  while (!run.atEnd() && run.current().kind != kvstandin::ResultItem::Kind::ResultSet) {
    if (!run.nextResult().isOk()) break;
  }
  // No result set at all answers 100, the same as an empty one.
  if (run.atEnd()) {
    context->sqlca.sqlcode = inflib::sqlNotFound;
    return inflib::sqlNotFound;
  }
  kvstandin::Row row;
  bool done = false;
  status = run.fetch(&row, &done);
  if (!status.isOk()) return failStatus(&context->sqlca, status);
  if (done) {
    context->sqlca.sqlcode = inflib::sqlNotFound;
    return inflib::sqlNotFound;
  }
  if (output && output->sqlvar) {
    for (int16_t i = 0; i < output->sqld && size_t(i) < row.size() && size_t(i) < object.columns.size(); ++i)
      if (!writeValue(output->sqlvar[i], object.columns[size_t(i)], row[size_t(i)]))
        return failCode(&context->sqlca, inflib::errorCharToNumber);
  }
  kvstandin::Row more;
  // A second row answers -284 after the first row has already been written to the output.
  status = run.fetch(&more, &done);
  if (status.isOk() && !done) return failCode(&context->sqlca, inflib::errorNotOneRow);
  // Success always reports one row.
  context->sqlca.sqlerrd[inflib::errdRows] = 1;
  return 0;
}

// ---------------------------------------------------------------- texts and values

INF_EXPORT int32_t _rgetmsg(inflib::Context* handle, int32_t code, char* buffer, int32_t size) {
  // Texts come from the code-keyed table shared by all contexts, so the answer is the text most
  // recently reported for the code in any context.
  logCall("rgetmsg", {{"code", number(code)}});
  if (!buffer || size <= 0) return -1;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    auto found = lastTexts.find(code);
    if (found != lastTexts.end()) text = found->second;
  }
  // Next comes the server's standard text, and last a "not found" message naming the code.
  if (text.empty()) {
    text = infstandin::errorText(code);
    if (text.empty()) text = "Message number " + number(code) + " not found.";
  }
  // Keeps at most size - 1 bytes, so the buffer is always zero-terminated.
  const size_t copied = text.size() < size_t(size - 1) ? text.size() : size_t(size - 1);
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = 0;
  return 0;
}

INF_EXPORT int32_t _intoasc(inflib::Context* handle, const inflib::Interval* value, char* out) {
  if (!value || !out) return -1260;
  std::string text;
  // The text and its terminator must fit in 40 bytes, otherwise the answer is -1260 and nothing is
  // written.
  if (!infstandin::intervalToText(*value, &text) || text.size() + 1 > size_t(inflib::intervalTextBytes)) return -1260;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

INF_EXPORT const char* rtypname(int32_t sqltype) {
  // The NOT NULL bit and any higher bits are masked off first. An unknown code gives an empty
  // name.
  switch (sqltype & inflib::typeMask) {
    case inflib::typeChar: return "char";
    case inflib::typeSmallint: return "smallint";
    case inflib::typeInteger: return "integer";
    case inflib::typeFloat: return "float";
    case inflib::typeSmallfloat: return "smallfloat";
    case inflib::typeDecimal: return "decimal";
    case inflib::typeSerial: return "serial";
    case inflib::typeDate: return "date";
    case inflib::typeMoney: return "money";
    case inflib::typeDatetime: return "datetime";
    case inflib::typeByte: return "byte";
    case inflib::typeText: return "text";
    case inflib::typeVarchar: return "varchar";
    case inflib::typeInterval: return "interval";
    default: return "";
  }
}

INF_EXPORT int32_t rsetnull(int32_t type, char* value) {
  if (!value) return -1;
  // Only the character host types are touched, becoming empty strings. Every other type is left as
  // it is and still answers 0.
  if (type == inflib::hostChar || type == inflib::typeChar) value[0] = 0;
  return 0;
}

INF_EXPORT int32_t dectodbl(const inflib::Decimal* value, double* out) {
  std::string text;
  // Converts through the decimal's text with strtod. A decimal with no text answers -1200.
  if (!value || !out || !infstandin::decimalToText(*value, &text) || text.empty()) return -1200;
  *out = std::strtod(text.c_str(), nullptr);
  return 0;
}

INF_EXPORT int32_t deccvdbl(double value, inflib::Decimal* out) {
  // NaN (the only value unequal to itself) and magnitudes beyond 1e126 answer -1200.
  if (!out || value != value || value > 1e126 || value < -1e126) return -1200;
  char text[64];
  // Fifteen significant digits, so for example 0.1 becomes "0.1" and not its full binary
  // expansion.
  std::snprintf(text, sizeof(text), "%.15g", value);
  return infstandin::decimalFromText(text, out) ? 0 : -1200;
}

INF_EXPORT int32_t dttoasc(const inflib::Dtime* value, char* out) {
  std::string text;
  // The text and its terminator must fit in 26 bytes, otherwise the answer is -1260 and nothing is
  // written.
  if (!value || !out || !infstandin::datetimeToText(*value, &text) || text.size() + 1 > size_t(inflib::dtimeTextBytes))
    return -1260;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

INF_EXPORT int32_t dtcvasc(const char* text, inflib::Dtime* out) {
  if (!text || !out) return inflib::errorDatetimeValue;
  // The result is datetimeFromText's own code: 0 on success, or the SQLCODE of the refusal.
  return infstandin::datetimeFromText(text, out);
}
