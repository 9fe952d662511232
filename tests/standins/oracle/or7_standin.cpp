// The stand-in of the Oracle 7 call interface (as or7_library.h states
// it) over the stand-in server core: logon data areas hold a core
// session, cursor data areas a core statement. Every call is written to the
// core's call log when it returns (function, cursor number, key arguments,
// SQL text, and the code it answered as "answer").
//
// The logon string "user/password@server" names a server of the core's
// registry (from KV_STANDIN_SCRIPT at first use, or added by a test).
// Outcomes become Oracle codes in the data area's returnCode:
//   logon: unknown server 12154, unknown user or wrong password 1017, locked
//   account 28000, expired password 28001;
//   a server error: its number (scripted, or SQLite's through the dialect
//   hooks); no rule and no database 900; a lost session 3113, and 3114 for
//   every later call; fetch past the last row 1403; a value cut to its
//   buffer 1406; odescr past the last item 1007; a cursor opened beyond
//   the session's limit (the server's setting "maxCursors", default 50)
//   1000; a call on a cursor that is not open 1001; ofen before the cursor
//   was executed, on a statement without a result set or after a fetch
//   told the end of the rows (1403) 1002; odefin past the select list
//   1007; an execution while a bind variable of the text (":name" outside
//   quotes and comments) has no bind 1008; obndra of a name the text has
//   not 1036; a bound VARNUM that is no NUMBER (a negative one without its
//   final byte 102, say) 1722; a bound DATE that is no date the code of
//   its first wrong field (1841 year, 1843 month, 1847 day, 1839 a day its
//   month does not have, 1850 hour, 1851 minute, 1852 second).
// In the SQLite mode the server fits what is written to its columns
// (or7_standin_sqlite.h): a value too long for its column 1401, a NUMBER
// too wide for its precision 1438.
// A scripted value given as bytes ({"hex": ...}) for a NUMBER column is
// handed out as those bytes: the server's form as it stands.
// A scripted response's vendor value "warningFlags" (a number) is copied
// into the cursor's warning flags after the parse; its output parameters
// are written into the bound buffers by name (":V002") or in bind order.
#include "tests/standins/oracle/or7_entries.h"

#include "tests/standins/core/standin_dialect.h"
#include "tests/standins/core/standin_server.h"
#include "tests/standins/core/standin_session.h"
#include "tests/standins/core/standin_sql_text.h"
#include "tests/standins/oracle/or7_standin_formats.h"
#include "tests/standins/oracle/or7_standin_sqlite.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#define OR7_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using kvstandin::Condition;
using kvstandin::Registry;
using kvstandin::Status;
using kvstandin::Value;
using kvstandin::logCall;

struct Cursor;

struct Logon {
  std::unique_ptr<kvstandin::Session> session;
  std::string user;
  // The cursors open on the session: at most the server's "maxCursors"
  // (default or7lib::defaultMaxOpenCursors) at a time; a logoff leaves
  // them without a session.
  std::set<Cursor*> cursors;
  size_t maxCursors = or7lib::defaultMaxOpenCursors;
};

struct Define {
  unsigned char* buffer = nullptr;
  int32_t size = 0;
  int32_t type = 0;
  int16_t* indicators = nullptr;
  uint16_t* lengths = nullptr;
  uint16_t* codes = nullptr;
};

struct Bind {
  std::string name;
  unsigned char* value = nullptr;
  int32_t size = 0;
  int32_t type = 0;
  int16_t* indicator = nullptr;
  uint16_t* length = nullptr;
};

struct Cursor {
  Logon* logon = nullptr;
  uint64_t number = 0;
  std::string text;
  bool parsed = false;  // prepared on the session
  std::unique_ptr<kvstandin::Statement> statement;
  std::vector<kvstandin::Column> columns;
  bool described = false;
  std::map<int32_t, Define> defines;
  std::vector<Bind> binds;
  // The bind variables of the text, upper-cased (":V001"), each with the
  // name as the text writes it.
  std::map<std::string, std::string> variables;
  kvstandin::Row lastRow;
  bool executed = false;  // executed since the last parse
  bool inResult = false;  // the execution gave a result set
  bool endTold = false;   // a fetch answered that no more rows come
};

std::atomic<uint64_t> cursorNumbers{0};

// The last text of each code, for oerhms.
std::mutex textsMutex;
std::map<int32_t, std::string> lastTexts;

int32_t fail(or7lib::DataArea* area, int32_t code, const std::string& text) {
  area->returnCode = uint16_t(code);
  std::string full = text;
  if (full.rfind("ORA-", 0) != 0) {
    char prefix[16];
    std::snprintf(prefix, sizeof(prefix), "ORA-%05d: ", int(code));
    full = prefix + full;
  }
  std::lock_guard<std::mutex> lock(textsMutex);
  lastTexts[code] = full;
  return 1;
}

// Fails with a code and the server's standard text of it.
int32_t failCode(or7lib::DataArea* area, int32_t code) { return fail(area, code, or7standin::errorText(code)); }

int32_t succeed(or7lib::DataArea* area) {
  area->returnCode = 0;
  return 0;
}

int32_t failStatus(or7lib::DataArea* area, const Status& status) {
  switch (status.condition()) {
    case Condition::ServerError: return fail(area, status.error().number, status.error().text);
    case Condition::ConnectionLost: return failCode(area, or7lib::codeLinkLost);
    case Condition::UnknownServer:
    case Condition::UnknownDatabase: return failCode(area, or7lib::codeUnknownService);
    case Condition::UnknownUser:
    case Condition::WrongPassword: return failCode(area, or7lib::codeBadLogon);
    case Condition::AccountLocked: return failCode(area, or7lib::codeAccountLocked);
    case Condition::PasswordExpired: return failCode(area, or7lib::codePasswordExpired);
    case Condition::NoRule:
      return fail(area, or7lib::codeInvalidStatement,
                  or7standin::errorText(or7lib::codeInvalidStatement) + ": " + status.error().text);
    default: return fail(area, 600, "ORA-00600: internal error: " + status.toString());
  }
}

std::string number(int64_t value) { return std::to_string(value); }

// A call's record in the call log, written when the call returns, with
// the code it answered in its data area ("answer"): the log shows what
// the library told the caller, refusals among it.
class Logged {
 public:
  Logged(const char* function, const or7lib::DataArea* area,
         std::initializer_list<std::pair<std::string, std::string>> fields)
      : area_(area) {
    record_.function = function;
    record_.args.assign(fields.begin(), fields.end());
  }
  ~Logged() {
    record_.args.emplace_back("answer", number(area_ ? area_->returnCode : 0));
    logCall(record_);
  }
  Logged(const Logged&) = delete;
  Logged& operator=(const Logged&) = delete;
  void add(const std::string& key, const std::string& value) { record_.args.emplace_back(key, value); }

 private:
  const or7lib::DataArea* area_;
  kvstandin::CallRecord record_;
};

// The bind variables of a text: ":" and a name or number, outside quoted
// strings and names and outside comments (":=" is PL/SQL's assignment). A
// DDL statement binds nothing (a trigger's :NEW and :OLD are its own).
std::map<std::string, std::string> bindVariables(const std::string& sql) {
  std::map<std::string, std::string> variables;
  size_t start = 0;
  while (start < sql.size() && (sql[start] == ' ' || sql[start] == '\t' || sql[start] == '\n' || sql[start] == '\r'))
    ++start;
  size_t end = start;
  while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) ++end;
  static const char* const ddl[] = {"CREATE", "ALTER", "DROP", "GRANT", "REVOKE", "TRUNCATE", "COMMENT", "RENAME"};
  const std::string verb = kvstandin::asciiUpper(sql.substr(start, end - start));
  for (const char* word : ddl)
    if (verb == word) return variables;
  auto nameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
  };
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      i = kvstandin::quotedRunEnd(sql, i);
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t line = sql.find('\n', i);
      i = line == std::string::npos ? sql.size() : line + 1;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t close = sql.find("*/", i + 2);
      i = close == std::string::npos ? sql.size() : close + 2;
    } else if (c == ':' && i + 1 < sql.size() && nameChar(sql[i + 1])) {
      size_t after = i + 1;
      while (after < sql.size() && nameChar(sql[after])) ++after;
      const std::string written = sql.substr(i, after - i);
      variables.emplace(kvstandin::asciiUpper(written), written);
      i = after;
    } else {
      ++i;
    }
  }
  return variables;
}

void startOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    Registry::instance().setHooks(or7standin::oracleHooks());
  });
}

Logon* logonOf(or7lib::DataArea* lda) { return lda ? static_cast<Logon*>(lda->library) : nullptr; }
Cursor* cursorOf(or7lib::DataArea* cda) { return cda ? static_cast<Cursor*>(cda->library) : nullptr; }
std::string cursorName(const Cursor* cursor) { return cursor ? number(int64_t(cursor->number)) : "?"; }

// A session that is gone answers 3114 to every call after the one that lost it.
int32_t checkSession(or7lib::DataArea* area, Logon* logon) {
  if (!logon || !logon->session) return failCode(area, or7lib::codeNotLoggedOn);
  if (logon->session->lost()) return failCode(area, or7lib::codeNotConnected);
  or7standin::setCurrentUser(logon->user);
  return 0;
}

int32_t prepare(Cursor* cursor, or7lib::DataArea* cda) {
  if (cursor->parsed) return 0;
  Status status = cursor->logon->session->prepare(cursor->text, &cursor->statement);
  if (!status.isOk()) return failStatus(cda, status);
  cursor->parsed = true;
  const auto& vendor = cursor->statement->vendor();
  auto flags = vendor.find("warningFlags");
  if (flags != vendor.end()) cda->warningFlags = uint8_t(std::atoi(flags->second.c_str()));
  return 0;
}

int32_t describeColumns(Cursor* cursor, or7lib::DataArea* cda) {
  if (cursor->described) return 0;
  if (prepare(cursor, cda)) return 1;
  Status status = cursor->statement->describe(&cursor->columns);
  if (!status.isOk()) return failStatus(cda, status);
  // A scripted column may name its type instead of giving its code.
  static const std::map<std::string, int32_t> names = {
      {"VARCHAR2", or7lib::typeVarchar2}, {"NUMBER", or7lib::typeNumber}, {"LONG", or7lib::typeLong}, {"ROWID", or7lib::typeRowid},
      {"DATE", or7lib::typeDate},         {"RAW", or7lib::typeRaw},       {"LONG RAW", or7lib::typeLongRaw}, {"CHAR", or7lib::typeChar}};
  for (kvstandin::Column& column : cursor->columns) {
    auto found = names.find(column.typeName);
    if (!column.typeName.empty() && found != names.end()) column.type = found->second;
  }
  cursor->described = true;
  return 0;
}

// The value a bound buffer holds, read at execution: 0, or the code with
// which the server refuses a buffer that holds no value of its type (a
// VARNUM that is no NUMBER 1722, a DATE that is no date its own code).
int32_t boundValue(const Bind& bind, Value* value) {
  *value = Value::null();
  if ((bind.indicator && *bind.indicator == -1) || !bind.value) return 0;
  const unsigned char* p = bind.value;
  switch (bind.type) {
    case or7lib::typeCharz: {
      const void* end = std::memchr(p, 0, size_t(bind.size));
      *value = Value::ofText(std::string(reinterpret_cast<const char*>(p),
                                         end ? size_t(static_cast<const unsigned char*>(end) - p) : size_t(bind.size)));
      return 0;
    }
    case or7lib::typeVarchar:
    case or7lib::typeVarraw: {
      uint16_t length = 0;
      std::memcpy(&length, p, 2);
      if (length + 2 > bind.size) length = uint16_t(bind.size - 2);
      std::string bytes(reinterpret_cast<const char*>(p + 2), length);
      *value = bind.type == or7lib::typeVarraw ? Value::ofBytes(bytes) : Value::ofText(bytes);
      return 0;
    }
    case or7lib::typeLongVarchar:
    case or7lib::typeLongVarraw: {
      uint32_t length = 0;
      std::memcpy(&length, p, 4);
      if (int64_t(length) + 4 > bind.size) length = uint32_t(bind.size - 4);
      std::string bytes(reinterpret_cast<const char*>(p + 4), length);
      *value = bind.type == or7lib::typeLongVarraw ? Value::ofBytes(bytes) : Value::ofText(bytes);
      return 0;
    }
    case or7lib::typeVarnum: {
      // The exact decimal: SQLite keeps it as a number when a double holds
      // it, else (a column of exactType) as its text.
      std::string text;
      if (p[0] < 1 || p[0] > or7lib::numberMaxBytes || int32_t(p[0]) + 1 > bind.size ||
          !or7standin::numberToText(std::string(reinterpret_cast<const char*>(p + 1), p[0]), &text))
        return or7lib::codeInvalidNumber;
      *value = kvstandin::exactNumber(text);
      return value->isNull() ? or7lib::codeInvalidNumber : 0;
    }
    case or7lib::typeDate: {
      std::string text;
      if (bind.size < int32_t(or7lib::dateBytes)) return or7lib::codeDateFormat;
      const int32_t refused = or7standin::dateToText(p, &text);
      if (!refused) *value = Value::ofText(text);
      return refused;
    }
    default: return 0;
  }
}

int32_t bindAll(Cursor* cursor, or7lib::DataArea* cda) {
  for (const Bind& bind : cursor->binds) {
    Value value;
    const int32_t refused = boundValue(bind, &value);
    if (refused) return failCode(cda, refused);
    auto written = cursor->variables.find(bind.name);
    Status status = cursor->statement->bind(written != cursor->variables.end() ? written->second : bind.name, value);
    if (!status.isOk()) return failStatus(cda, status);
  }
  return 0;
}

// Writes value into row `row` of a define; false when it was cut.
bool writeDefine(const Define& define, const kvstandin::Column& column, int32_t row, const Value& value) {
  int16_t* indicator = define.indicators ? define.indicators + row : nullptr;
  uint16_t* length = define.lengths ? define.lengths + row : nullptr;
  uint16_t* code = define.codes ? define.codes + row : nullptr;
  unsigned char* buffer = define.buffer ? define.buffer + size_t(row) * size_t(define.size) : nullptr;
  if (code) *code = 0;
  if (value.isNull()) {
    if (indicator) *indicator = -1;
    if (length) *length = 0;
    return true;
  }
  std::string bytes;
  switch (define.type) {
    case or7lib::typeNumber: {
      // A script may give a NUMBER's bytes as they stand ({"hex": ...}).
      if (value.kind == Value::Kind::Bytes) {
        bytes = value.bytes;
      } else if (!or7standin::numberFromText(value.text(), &bytes)) {
        bytes = std::string(1, char(or7lib::numberZero));
      }
      break;
    }
    case or7lib::typeDate: {
      unsigned char date[7];
      if (or7standin::dateFromText(value.text(), date)) std::memset(date, 0, sizeof(date));
      bytes.assign(reinterpret_cast<const char*>(date), 7);
      break;
    }
    default:
      if (column.type == or7lib::typeRowid && value.kind == Value::Kind::Integer) {
        bytes = or7standin::rowIdText(uint32_t(value.integer), 0, 1);
      } else {
        bytes = value.text();
      }
      break;
  }
  const bool cut = int64_t(bytes.size()) > define.size;
  const size_t copied = cut ? size_t(define.size) : bytes.size();
  if (buffer && copied) std::memcpy(buffer, bytes.data(), copied);
  if (indicator) *indicator = cut ? int16_t(bytes.size() > 32767 ? 32767 : bytes.size()) : 0;
  if (length) *length = uint16_t(copied);
  if (code && cut) *code = or7lib::codeTruncated;
  return !cut;
}

// Moves to the first result set of the current execution (skipping counts
// and messages); false when there is none.
bool toResultSet(Cursor* cursor) {
  kvstandin::Statement& statement = *cursor->statement;
  while (!statement.atEnd() && statement.current().kind != kvstandin::ResultItem::Kind::ResultSet) {
    if (!statement.nextResult().isOk()) return false;
  }
  return !statement.atEnd();
}

int32_t fetchRows(Cursor* cursor, or7lib::DataArea* cda, uint32_t rows) {
  bool anyCut = false;
  uint32_t fetched = 0;
  for (; fetched < rows; ++fetched) {
    kvstandin::Row row;
    bool done = false;
    Status status = cursor->statement->fetch(&row, &done);
    if (!status.isOk()) return failStatus(cda, status);
    if (done) break;
    for (auto& entry : cursor->defines) {
      const int32_t position = entry.first;
      if (position < 1 || size_t(position) > row.size()) continue;
      if (!writeDefine(entry.second, cursor->columns[size_t(position - 1)], int32_t(fetched), row[size_t(position - 1)]))
        anyCut = true;
    }
    cursor->lastRow = row;
    ++cda->rowsProcessed;
  }
  // A value cut to its buffer is told before the end of the rows: the
  // next fetch says there are no more.
  if (anyCut) return failCode(cda, or7lib::codeTruncated);
  if (fetched < rows) {
    cursor->endTold = true;
    return failCode(cda, or7lib::codeNoData);
  }
  return succeed(cda);
}

// Writes the response's output parameters into the bound buffers.
void writeOutputs(Cursor* cursor) {
  kvstandin::Statement& statement = *cursor->statement;
  while (!statement.atEnd()) {
    const kvstandin::ResultItem& item = statement.current();
    if (item.kind != kvstandin::ResultItem::Kind::OutputParams) {
      if (!statement.nextResult().isOk()) return;
      continue;
    }
    for (size_t i = 0; i < item.outputs.size(); ++i) {
      const kvstandin::OutputParam& output = item.outputs[i];
      Bind* bind = nullptr;
      for (Bind& candidate : cursor->binds)
        if (!output.name.empty() && candidate.name == output.name) bind = &candidate;
      if (!bind && output.name.empty() && i < cursor->binds.size()) bind = &cursor->binds[i];
      if (!bind || !bind->value) continue;
      const Value& value = output.value;
      if (value.isNull()) {
        if (bind->indicator) *bind->indicator = -1;
        continue;
      }
      if (bind->indicator) *bind->indicator = 0;
      std::string bytes;
      switch (bind->type) {
        case or7lib::typeVarnum: {
          std::string number;
          if (!or7standin::numberFromText(value.text(), &number)) number = std::string(1, char(or7lib::numberZero));
          bytes = std::string(1, char(number.size())) + number;
          break;
        }
        case or7lib::typeDate: {
          unsigned char date[7];
          if (or7standin::dateFromText(value.text(), date)) std::memset(date, 1, sizeof(date));
          bytes.assign(reinterpret_cast<const char*>(date), 7);
          break;
        }
        case or7lib::typeVarchar:
        case or7lib::typeVarraw: {
          std::string text = value.text();
          if (int64_t(text.size()) + 2 > bind->size) text.resize(size_t(bind->size - 2));
          const uint16_t length = uint16_t(text.size());
          bytes.assign(reinterpret_cast<const char*>(&length), 2);
          bytes += text;
          break;
        }
        default: {
          bytes = value.text();
          if (int64_t(bytes.size()) + 1 > bind->size) bytes.resize(size_t(bind->size - 1));
          bytes += '\0';
          break;
        }
      }
      if (int64_t(bytes.size()) > bind->size) bytes.resize(size_t(bind->size));
      std::memcpy(bind->value, bytes.data(), bytes.size());
      if (bind->length) *bind->length = uint16_t(bytes.size());
    }
    return;
  }
}

}  // namespace

OR7_EXPORT int32_t orlon(or7lib::DataArea* lda, or7lib::HostDataArea* hda, const unsigned char* uid, int32_t uidLength,
                         const unsigned char* pswd, int32_t pswdLength, int32_t audit) {
  if (!lda || !uid) return 1;
  startOnce();
  std::string text = uidLength < 0 ? reinterpret_cast<const char*>(uid)
                                   : std::string(reinterpret_cast<const char*>(uid), size_t(uidLength));
  Status loaded = Registry::instance().loadScriptFromEnvironment();
  kvstandin::LogonRequest request;
  const size_t at = text.find('@');
  if (at != std::string::npos) {
    request.server = text.substr(at + 1);
    text.erase(at);
  }
  const size_t slash = text.find('/');
  if (slash != std::string::npos) {
    request.password = text.substr(slash + 1);
    text.erase(slash);
  }
  request.user = text;
  Logged logged("orlon", lda, {{"user", request.user}, {"server", request.server}});
  if (!loaded.isOk()) return fail(lda, 12154, "ORA-12154: " + loaded.toString());
  std::unique_ptr<kvstandin::Session> session;
  Status status = Registry::instance().logon(request, &session);
  if (!status.isOk()) return failStatus(lda, status);
  // A new session does not commit by itself until ocon.
  session->setAutocommit(false);
  Logon* logon = new Logon();
  logon->session = std::move(session);
  logon->user = request.user;
  const long maxCursors = std::atol(
      logon->session->server().settingOr("maxCursors", std::to_string(int(or7lib::defaultMaxOpenCursors))).c_str());
  if (maxCursors > 0) logon->maxCursors = size_t(maxCursors);
  lda->library = logon;
  if (hda) hda->library = logon;
  return succeed(lda);
}

OR7_EXPORT int32_t ologof(or7lib::DataArea* lda) {
  Logon* logon = logonOf(lda);
  Logged logged("ologof", lda, {});
  if (!logon) return failCode(lda, or7lib::codeNotLoggedOn);
  const bool lost = logon->session && logon->session->lost();
  for (Cursor* open : logon->cursors) {
    // A statement goes before the session it was prepared on.
    open->statement.reset();
    open->logon = nullptr;
  }
  delete logon;
  lda->library = nullptr;
  if (lost) return failCode(lda, or7lib::codeNotConnected);
  return succeed(lda);
}

static int32_t transaction(or7lib::DataArea* lda, const char* function) {
  Logon* logon = logonOf(lda);
  Logged logged(function, lda, {});
  if (checkSession(lda, logon)) return 1;
  kvstandin::Session& session = *logon->session;
  Status status;
  if (std::strcmp(function, "ocon") == 0) {
    if (session.inTransaction()) status = session.commit();
    session.setAutocommit(true);
  } else if (std::strcmp(function, "ocof") == 0) {
    session.setAutocommit(false);
  } else if (std::strcmp(function, "ocom") == 0) {
    if (session.inTransaction()) status = session.commit();
  } else {
    if (session.inTransaction()) status = session.rollback();
  }
  return status.isOk() ? succeed(lda) : failStatus(lda, status);
}

OR7_EXPORT int32_t ocon(or7lib::DataArea* lda) { return transaction(lda, "ocon"); }
OR7_EXPORT int32_t ocof(or7lib::DataArea* lda) { return transaction(lda, "ocof"); }
OR7_EXPORT int32_t ocom(or7lib::DataArea* lda) { return transaction(lda, "ocom"); }
OR7_EXPORT int32_t orol(or7lib::DataArea* lda) { return transaction(lda, "orol"); }

OR7_EXPORT int32_t oerhms(or7lib::DataArea* lda, int32_t code, unsigned char* buffer, int32_t bufferSize) {
  logCall("oerhms", {{"code", number(code)}});
  if (!buffer || bufferSize <= 0) return 1;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(textsMutex);
    auto found = lastTexts.find(code);
    if (found != lastTexts.end()) text = found->second;
  }
  if (text.empty()) text = or7standin::errorText(code);
  if (text.empty()) {
    char fallback[64];
    std::snprintf(fallback, sizeof(fallback), "ORA-%05d: Message %d not found", int(code), int(code));
    text = fallback;
  }
  const size_t copied = text.size() < size_t(bufferSize - 1) ? text.size() : size_t(bufferSize - 1);
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = 0;
  return 0;
}

OR7_EXPORT int32_t oopen(or7lib::DataArea* cursor, or7lib::DataArea* lda, const unsigned char* dbn, int32_t dbnLength, int32_t areaSize,
                         const unsigned char* uid, int32_t uidLength) {
  if (!cursor) return 1;
  Logon* logon = logonOf(lda);
  const uint64_t id = ++cursorNumbers;
  Logged logged("oopen", cursor, {{"cursor", number(int64_t(id))}});
  if (checkSession(cursor, logon)) return 1;
  if (logon->cursors.size() >= logon->maxCursors)
    return failCode(cursor, or7lib::codeMaxOpenCursors);
  Cursor* state = new Cursor();
  state->logon = logon;
  state->number = id;
  logon->cursors.insert(state);
  cursor->library = state;
  cursor->rowsProcessed = 0;
  return succeed(cursor);
}

OR7_EXPORT int32_t oclose(or7lib::DataArea* cursor) {
  Cursor* state = cursorOf(cursor);
  Logged logged("oclose", cursor, {{"cursor", cursorName(state)}});
  if (!state) return failCode(cursor, or7lib::codeInvalidCursor);
  if (state->logon) state->logon->cursors.erase(state);
  delete state;
  cursor->library = nullptr;
  return succeed(cursor);
}

OR7_EXPORT int32_t oparse(or7lib::DataArea* cursor, const unsigned char* text, int32_t length, int32_t deferred,
                          uint32_t language) {
  Cursor* state = cursorOf(cursor);
  Logged logged("oparse", cursor, {{"cursor", cursorName(state)}, {"deferred", number(deferred)}});
  if (!state) return failCode(cursor, or7lib::codeInvalidCursor);
  if (!text) return 1;
  state->text = length < 0 ? reinterpret_cast<const char*>(text)
                           : std::string(reinterpret_cast<const char*>(text), size_t(length));
  logged.add("sql", state->text);
  if (checkSession(cursor, state->logon)) return 1;
  state->statement.reset();
  state->parsed = false;
  state->described = false;
  state->columns.clear();
  state->defines.clear();
  state->binds.clear();
  state->variables = bindVariables(state->text);
  state->inResult = false;
  state->executed = false;
  state->endTold = false;
  cursor->rowsProcessed = 0;
  cursor->warningFlags = 0;
  if (!deferred && prepare(state, cursor)) return 1;
  return succeed(cursor);
}

OR7_EXPORT int32_t odescr(or7lib::DataArea* cursor, int32_t position, int32_t* size, int16_t* type, unsigned char* name,
                          int32_t* nameLength, int32_t* displaySize, int16_t* precision, int16_t* scale,
                          int16_t* nullOk) {
  Cursor* state = cursorOf(cursor);
  Logged logged("odescr", cursor, {{"cursor", cursorName(state)}, {"position", number(position)}});
  if (!state) return failCode(cursor, or7lib::codeInvalidCursor);
  if (checkSession(cursor, state->logon)) return 1;
  if (describeColumns(state, cursor)) return 1;
  if (position < 1 || size_t(position) > state->columns.size())
    return failCode(cursor, or7lib::codeNoMoreColumns);
  const kvstandin::Column& column = state->columns[size_t(position - 1)];
  if (size) *size = column.length < 0 ? 0 : column.length;
  if (type) *type = int16_t(column.type);
  if (name && nameLength) {
    const size_t room = *nameLength > 0 ? size_t(*nameLength) : 0;
    const size_t copied = column.name.size() < room ? column.name.size() : room;
    std::memcpy(name, column.name.data(), copied);
    *nameLength = int32_t(copied);
  }
  if (displaySize) *displaySize = column.length < 0 ? 0 : column.length;
  if (precision) *precision = int16_t(column.precision < 0 ? 0 : column.precision);
  if (scale) *scale = int16_t(column.scale == -1 && column.type != or7lib::typeNumber ? 0 : column.scale);
  if (nullOk) *nullOk = column.nullable ? 1 : 0;
  return succeed(cursor);
}

OR7_EXPORT int32_t odefin(or7lib::DataArea* cursor, int32_t position, void* buffer, int32_t bufferLength, int32_t externalType,
                          int32_t scale, int16_t* indicator, const unsigned char* format, int32_t formatLength,
                          int32_t formatType, uint16_t* returnedLength, uint16_t* columnCode) {
  Cursor* state = cursorOf(cursor);
  Logged logged("odefin", cursor, {{"cursor", cursorName(state)},
                                   {"position", number(position)},
                                   {"type", number(externalType)},
                                   {"size", number(bufferLength)}});
  if (!state) return failCode(cursor, or7lib::codeInvalidCursor);
  if (checkSession(cursor, state->logon)) return 1;
  // A define names an item of the select list.
  if (describeColumns(state, cursor)) return 1;
  if (position < 1 || size_t(position) > state->columns.size())
    return failCode(cursor, or7lib::codeNoMoreColumns);
  Define define;
  define.buffer = static_cast<unsigned char*>(buffer);
  define.size = bufferLength;
  define.type = externalType;
  define.indicators = indicator;
  define.lengths = returnedLength;
  define.codes = columnCode;
  state->defines[position] = define;
  return succeed(cursor);
}

OR7_EXPORT int32_t obndra(or7lib::DataArea* cursor, const unsigned char* name, int32_t nameLength, void* value,
                          int32_t valueSize, int32_t externalType, int32_t scale, int16_t* indicator,
                          uint16_t* length, uint16_t* code, uint32_t maxArray, uint32_t* currentArray,
                          const unsigned char* format, int32_t formatLength, int32_t formatType) {
  Cursor* state = cursorOf(cursor);
  Bind bind;
  if (name)
    bind.name = nameLength < 0 ? reinterpret_cast<const char*>(name)
                               : std::string(reinterpret_cast<const char*>(name), size_t(nameLength));
  Logged logged("obndra", cursor, {{"cursor", cursorName(state)},
                                   {"name", bind.name},
                                   {"type", number(externalType)},
                                   {"size", number(valueSize)}});
  if (!state) return failCode(cursor, or7lib::codeInvalidCursor);
  if (checkSession(cursor, state->logon)) return 1;
  // The name is a bind variable of the parsed text, in any case.
  bind.name = kvstandin::asciiUpper(bind.name);
  if (!state->variables.count(bind.name)) return failCode(cursor, or7lib::codeIllegalVariable);
  bind.value = static_cast<unsigned char*>(value);
  bind.size = valueSize;
  bind.type = externalType;
  bind.indicator = indicator;
  bind.length = length;
  for (Bind& existing : state->binds) {
    if (existing.name == bind.name) {
      existing = bind;
      return succeed(cursor);
    }
  }
  state->binds.push_back(bind);
  return succeed(cursor);
}

static int32_t execute(Cursor* state, or7lib::DataArea* cursor) {
  state->executed = false;
  state->inResult = false;
  state->endTold = false;
  if (prepare(state, cursor)) return 1;
  // Every bind variable of the text has its bind.
  for (const auto& variable : state->variables) {
    bool bound = false;
    for (const Bind& bind : state->binds) bound = bound || bind.name == variable.first;
    if (!bound) return failCode(cursor, or7lib::codeNotAllBound);
  }
  if (bindAll(state, cursor)) return 1;
  Status status = state->statement->execute();
  if (!status.isOk()) return failStatus(cursor, status);
  state->executed = true;
  cursor->rowsProcessed = 0;
  const int64_t rowid = state->statement->lastInsertRowid();
  cursor->rowId.blockNumber = uint32_t(rowid);
  cursor->rowId.rowNumber = 0;
  cursor->rowId.fileNumber = 1;
  return 0;
}

OR7_EXPORT int32_t oexec(or7lib::DataArea* cursor) {
  Cursor* state = cursorOf(cursor);
  Logged logged("oexec", cursor, {{"cursor", cursorName(state)}});
  if (!state) return failCode(cursor, or7lib::codeInvalidCursor);
  if (checkSession(cursor, state->logon)) return 1;
  if (execute(state, cursor)) return 1;
  kvstandin::Statement& statement = *state->statement;
  int64_t count = statement.changes();
  if (state->statement->source() == kvstandin::Statement::Source::Rule) {
    // The scripted count, then the output parameters.
    if (!statement.atEnd() && statement.current().kind == kvstandin::ResultItem::Kind::RowCount)
      count = statement.current().count;
    writeOutputs(state);
  }
  cursor->rowsProcessed = uint32_t(count < 0 ? 0 : count);
  return succeed(cursor);
}

OR7_EXPORT int32_t oexfet(or7lib::DataArea* cursor, uint32_t rows, int32_t cancel, int32_t exact) {
  Cursor* state = cursorOf(cursor);
  Logged logged("oexfet", cursor, {{"cursor", cursorName(state)}, {"rows", number(rows)}});
  if (!state) return failCode(cursor, or7lib::codeInvalidCursor);
  if (checkSession(cursor, state->logon)) return 1;
  if (describeColumns(state, cursor)) return 1;
  if (execute(state, cursor)) return 1;
  state->inResult = toResultSet(state);
  if (!state->inResult) return failCode(cursor, or7lib::codeNoData);
  return fetchRows(state, cursor, rows);
}

OR7_EXPORT int32_t ofen(or7lib::DataArea* cursor, int32_t rows) {
  Cursor* state = cursorOf(cursor);
  Logged logged("ofen", cursor, {{"cursor", cursorName(state)}, {"rows", number(rows)}});
  if (!state) return failCode(cursor, or7lib::codeInvalidCursor);
  if (checkSession(cursor, state->logon)) return 1;
  // A fetch comes after the execution of a query and before its end was
  // told.
  if (!state->executed || !state->inResult || state->endTold) return failCode(cursor, or7lib::codeFetchSequence);
  if (rows <= 0) return failCode(cursor, or7lib::codeNoData);
  return fetchRows(state, cursor, uint32_t(rows));
}

OR7_EXPORT int32_t oflng(or7lib::DataArea* cursor, int32_t position, void* buffer, int32_t bufferLength, int32_t externalType,
                         uint32_t* returnedLength, int32_t offset) {
  Cursor* state = cursorOf(cursor);
  Logged logged("oflng", cursor, {{"cursor", cursorName(state)},
                                  {"position", number(position)},
                                  {"offset", number(offset)},
                                  {"length", number(bufferLength)}});
  if (!state) return failCode(cursor, or7lib::codeInvalidCursor);
  if (checkSession(cursor, state->logon)) return 1;
  if (returnedLength) *returnedLength = 0;
  if (position < 1 || size_t(position) > state->lastRow.size() || offset < 0 || bufferLength < 0)
    return failCode(cursor, or7lib::codeNoMoreColumns);
  const Value& value = state->lastRow[size_t(position - 1)];
  const std::string bytes = value.isNull() ? std::string() : value.text();
  size_t copied = 0;
  if (size_t(offset) < bytes.size()) {
    copied = bytes.size() - size_t(offset);
    if (copied > size_t(bufferLength)) copied = size_t(bufferLength);
    if (buffer && copied) std::memcpy(buffer, bytes.data() + offset, copied);
  }
  if (returnedLength) *returnedLength = uint32_t(copied);
  return succeed(cursor);
}
