// The stand-in of the Ingres embedded-SQL run time (as ing4_library.h
// states it) over the stand-in server core. Like the run time, it keeps
// one current session and one SQLCA for the process; its own state is
// locked, so that calls from several threads never corrupt it, but which
// session a call runs on is whatever was made current last: keeping its
// sessions apart is the caller's business. Every call is written to the
// core's call log.
//
// Sessions are numbered by the caller (IILQsidSessID). IIsqConnect's target
// "server::database" names a server of the core's registry and a database;
// a database alone connects to the server "local". The user is IIsqUser's,
// or the server's setting "defaultUser" when none was given (the login of
// the process). The script's settings of a server: dbNameCase (UPPER,
// LOWER, MIXED: the case of names in the catalog and of the user), dbmsType,
// sqlLevel, dba, defaultUser (see ing4_standin_sqlite.h).
//
// SQLCODEs: a scripted error's number (made negative), an SQLite error's
// (ing4_standin_sqlite.cpp); a connect refused -33000 (unknown server or
// database) or -33002 (user); no rule and no database -39000; a lost
// session -39100; a fetched value that does not fit its place -40100; a
// call out of order -39990; 100 when a fetch finds no more rows.
//
// A scripted response's vendor value "endSqlcode" is the SQLCODE a fetch
// that finds no more rows answers in place of 100, for a run time that
// ends the rows otherwise (a warning or an event of the session).
//
// The call log's IIcsOpen tells the cursors of the session open as the
// cursor opens ("openCursors"; one read to its end stays open until
// IIcsClose or the end of the transaction).
//
// Repeated queries: IIexDefine (1) ... IIexDefine (0) records a definition
// under its name and two ids; its text holds " $n=" before each value
// (logged whole), and the definition runs with those places as parameters.
// IIexExec runs a definition the session knows; for one it does not know,
// IInexec stays 1 and nothing runs. Scripted rules match a definition by
// its text with "?" at each " $n=".
#include "tests/standins/ingres/ing4_entries.h"

#include "tests/standins/core/standin_server.h"
#include "tests/standins/core/standin_session.h"
#include "tests/standins/ingres/ing4_standin_sqlite.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#define ING4_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using kvstandin::Column;
using kvstandin::Condition;
using kvstandin::Registry;
using kvstandin::Row;
using kvstandin::Status;
using kvstandin::Value;
using kvstandin::logCall;

// A statement with its result's state: a prepared statement, an open
// cursor or the session's select loop.
struct Query {
  std::string text;
  std::unique_ptr<kvstandin::Statement> statement;
  std::vector<Column> columns;
  Row row;                 // the current row
  size_t nextColumn = 0;   // the select loop's next IIgetdomio
  bool open = false;
};

struct Definition {
  std::string text;  // as defined, " $n=" in it
  std::string sql;   // "?" at each " $n="
  bool select = false;
};

typedef std::tuple<std::string, int32_t, int32_t> DefinitionKey;

struct Session {
  int32_t id = 0;
  std::unique_ptr<kvstandin::Session> core;
  std::string user;
  std::map<std::string, std::unique_ptr<Query>> prepared;  // by statement name
  std::map<std::string, std::unique_ptr<Query>> cursors;   // by cursor name
  std::map<DefinitionKey, Definition> definitions;
  std::unique_ptr<Query> loop;                             // the select loop
};

// What is being sent between the calls that open a statement and the call
// that runs it.
enum class Pending { none, execStatement, openCursor, repeated, define };

struct Runtime {
  std::mutex mutex;
  ing4lib::Sqlca* sqlca = nullptr;
  ing4lib::Sqlca scratch;  // filled when no SQLCA was handed over
  int32_t current = 0;
  int32_t named = 0;
  std::string user;
  std::map<int32_t, std::unique_ptr<Session>> sessions;
  std::string errorText;
  bool failed = false;
  Pending pending = Pending::none;
  std::string text;         // IIwritio's text so far
  std::string name;         // the statement, cursor or query the pending action names
  int32_t id1 = 0, id2 = 0;
  std::vector<Value> values;
  std::vector<size_t> valuePlaces;  // a definition: where in text each value stands
  bool notExecuted = false;         // IInexec
  bool defineSelect = false;        // IIsqMods(1)
};

Runtime& runtime() {
  static Runtime instance;
  return instance;
}

ing4lib::Sqlca& sqlca(Runtime& rt) { return rt.sqlca ? *rt.sqlca : rt.scratch; }

std::string number(int64_t value) { return std::to_string(value); }

void fail(Runtime& rt, int32_t code, const std::string& text) {
  sqlca(rt).sqlcode = code < 0 ? code : -code;
  rt.errorText = text;
  rt.failed = true;
}

void failStatus(Runtime& rt, const Status& status) {
  switch (status.condition()) {
    case Condition::ServerError: return fail(rt, status.error().number, status.error().text);
    case Condition::ConnectionLost: return fail(rt, ing4lib::sqlcodeLost, "The connection to the server has been lost.");
    case Condition::UnknownServer:
    case Condition::UnknownDatabase:
      return fail(rt, ing4lib::sqlcodeNoServer, "No such server or database: " + status.error().text);
    case Condition::UnknownUser:
    case Condition::WrongPassword:
    case Condition::AccountLocked:
    case Condition::PasswordExpired: return fail(rt, ing4lib::sqlcodeNoUser, "The user may not connect: " + status.error().text);
    case Condition::NoRule: return fail(rt, ing4lib::sqlcodeNoRule, "No rule answers the statement: " + status.error().text);
    default: return fail(rt, ing4lib::sqlcodeMisuse, status.toString());
  }
}

// The dialect's hooks, and the script and call log the environment names,
// before the first call is logged.
Status startOnce() {
  static std::once_flag once;
  std::call_once(once, [] { Registry::instance().setHooks(ing4standin::ingresHooks()); });
  return Registry::instance().loadScriptFromEnvironment();
}

// A session whose select loop is open runs nothing else.
bool loopHolds(Runtime& rt, Session* session) {
  if (!session || !session->loop) return false;
  fail(rt, ing4lib::sqlcodeMisuse, "A select loop is open on the session.");
  return true;
}

Session* currentSession(Runtime& rt) {
  auto found = rt.sessions.find(rt.current);
  if (found == rt.sessions.end()) {
    fail(rt, ing4lib::sqlcodeMisuse, "No session is current.");
    return nullptr;
  }
  Session* session = found->second.get();
  ing4standin::setCurrent(&session->core->server(), session->user);
  return session;
}

void clearPending(Runtime& rt) {
  rt.pending = Pending::none;
  rt.text.clear();
  rt.name.clear();
  rt.values.clear();
  rt.valuePlaces.clear();
}

// A value handed in: type, length and bytes as ing4_library.h says.
Value valueFrom(const int16_t* indicator, int16_t type, int32_t length, const void* data) {
  if ((indicator && *indicator == -1) || !data) return Value::null();
  const unsigned char* p = static_cast<const unsigned char*>(data);
  switch (type < 0 ? -type : type) {
    case ing4lib::typeChar:
    case ing4lib::typeString: {
      size_t size = type == ing4lib::typeString || length <= 0 ? std::strlen(reinterpret_cast<const char*>(p))
                                                          : size_t(length);
      const void* end = std::memchr(p, 0, size);
      if (end) size = size_t(static_cast<const unsigned char*>(end) - p);
      std::string text(reinterpret_cast<const char*>(p), size);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      // The driver's dates go as CHAR text; the database keeps them as ISO.
      std::string iso;
      if ((type == ing4lib::typeChar || type == -ing4lib::typeChar) && ing4standin::dateToIso(text, &iso))
        return Value::ofText(iso);
      return Value::ofText(text);
    }
    case ing4lib::typeVarchar: {
      uint16_t size = 0;
      std::memcpy(&size, p, sizeof(size));
      return Value::ofText(std::string(reinterpret_cast<const char*>(p + 2), size));
    }
    case ing4lib::typeInteger: {
      if (length == 1) return Value::ofInteger(int8_t(p[0]));
      if (length == 2) {
        int16_t v = 0;
        std::memcpy(&v, p, sizeof(v));
        return Value::ofInteger(v);
      }
      int32_t v = 0;
      std::memcpy(&v, p, sizeof(v));
      return Value::ofInteger(v);
    }
    case ing4lib::typeFloat: {
      if (length == 4) {
        float v = 0;
        std::memcpy(&v, p, sizeof(v));
        return Value::ofFloat(v);
      }
      double v = 0;
      std::memcpy(&v, p, sizeof(v));
      return Value::ofFloat(v);
    }
    default: return Value::null();
  }
}

// Writes value into a place of type and length (a VARCHAR's characters for
// an entry, or, with wholeVarchar, the whole buffer); false, with the SQLCA
// set, when it does not fit there. column tells a DATE column.
bool writeValue(Runtime& rt, const Column& column, const Value& value, int16_t type, int32_t length,
                bool wholeVarchar, int16_t* indicator, void* data) {
  unsigned char* p = static_cast<unsigned char*>(data);
  if (value.isNull()) {
    if (!indicator) {
      fail(rt, ing4lib::sqlcodeOverflow, "A NULL value was fetched into a place without an indicator.");
      return false;
    }
    *indicator = -1;
    return true;
  }
  if (indicator) *indicator = 0;
  if (!p) return true;
  const int16_t kind = type < 0 ? int16_t(-type) : type;
  switch (kind) {
    case ing4lib::typeInteger:
    case ing4lib::typeFloat: {
      double real = value.kind == Value::Kind::Integer ? double(value.integer)
                    : value.kind == Value::Kind::Float ? value.real
                                                       : std::strtod(value.bytes.c_str(), nullptr);
      if (kind == ing4lib::typeFloat) {
        if (length == 4) {
          const float single = float(real);
          std::memcpy(p, &single, sizeof(single));
        } else {
          std::memcpy(p, &real, sizeof(real));
        }
        return true;
      }
      const int64_t whole = value.kind == Value::Kind::Integer ? value.integer : int64_t(std::trunc(real));
      const int64_t most = length == 1 ? 127 : length == 2 ? 32767 : 2147483647;
      if (whole > most || whole < -most - 1) {
        fail(rt, ing4lib::sqlcodeOverflow, "A fetched number does not fit its place.");
        return false;
      }
      if (length == 1) p[0] = uint8_t(int8_t(whole));
      if (length == 2) {
        const int16_t v = int16_t(whole);
        std::memcpy(p, &v, sizeof(v));
      }
      if (length == 4) {
        const int32_t v = int32_t(whole);
        std::memcpy(p, &v, sizeof(v));
      }
      return true;
    }
    default:
      break;
  }
  std::string text = value.text();
  const int columnType = column.type < 0 ? -column.type : column.type;
  std::string ingres;
  if (columnType == ing4lib::typeDate && ing4standin::isoToIngres(text, &ingres)) text = ingres;
  if (kind == ing4lib::typeVarchar) {
    const size_t most = size_t(wholeVarchar ? (length > 2 ? length - 2 : 0) : (length > 0 ? length : 0));
    if (text.size() > most) {
      text.resize(most);
      sqlca(rt).sqlwarn[0] = sqlca(rt).sqlwarn[1] = 'W';
    }
    const uint16_t size = uint16_t(text.size());
    std::memcpy(p, &size, sizeof(size));
    std::memcpy(p + 2, text.data(), text.size());
    return true;
  }
  // CHAR: blank-padded to its length.
  const size_t most = size_t(length > 0 ? length : 0);
  if (text.size() > most) {
    text.resize(most);
    sqlca(rt).sqlwarn[0] = sqlca(rt).sqlwarn[1] = 'W';
  }
  text.resize(most, ' ');
  std::memcpy(p, text.data(), most);
  return true;
}

// The Ingres type of a column (scripted columns may name it).
void typeColumns(std::vector<Column>* columns) {
  static const std::map<std::string, std::pair<int, int>> names = {
      {"DATE", {ing4lib::typeDate, 12}},    {"MONEY", {ing4lib::typeMoney, 8}},   {"CHAR", {ing4lib::typeChar, -1}},
      {"VARCHAR", {ing4lib::typeVarchar, -1}}, {"INTEGER", {ing4lib::typeInteger, 4}}, {"FLOAT", {ing4lib::typeFloat, 8}}};
  for (Column& column : *columns) {
    auto found = names.find(column.typeName);
    if (column.typeName.empty() || found == names.end()) continue;
    column.type = found->second.first;
    if (column.length < 0) column.length = found->second.second < 0 ? 32 : found->second.second;
  }
}

// Prepares text on the session into query; a SELECT whose columns SQLite
// cannot type before a row is run once to learn them.
bool prepareQuery(Runtime& rt, Session* session, const std::string& text, Query* query) {
  query->text = text;
  query->statement.reset();
  query->columns.clear();
  query->open = false;
  Status status = session->core->prepare(text, &query->statement);
  if (!status.isOk()) {
    failStatus(rt, status);
    return false;
  }
  status = query->statement->describe(&query->columns);
  if (!status.isOk()) {
    failStatus(rt, status);
    return false;
  }
  bool untyped = false;
  for (const Column& column : query->columns)
    if (column.type == ing4lib::typeVarchar && column.length == 2000) untyped = true;
  if (untyped && query->statement->source() == kvstandin::Statement::Source::Sqlite &&
      query->statement->parameterCount() == 0) {
    std::vector<Column> typed;
    if (query->statement->execute().isOk() && query->statement->describe(&typed).isOk() &&
        typed.size() == query->columns.size())
      query->columns = typed;
  }
  typeColumns(&query->columns);
  return true;
}

void describeInto(const std::vector<Column>& columns, ing4lib::Sqlda* sqlda) {
  if (!sqlda) return;
  sqlda->sqld = int16_t(columns.size() > 32767 ? 32767 : columns.size());
  const size_t described = sqlda->sqln < 0 ? 0 : std::min<size_t>(size_t(sqlda->sqln), columns.size());
  for (size_t i = 0; i < described; ++i) {
    const Column& column = columns[i];
    ing4lib::SqlVar& entry = sqlda->sqlvar[i];
    const int16_t type = int16_t(column.type < 0 ? -column.type : column.type);
    entry.sqltype = column.nullable ? int16_t(-type) : type;
    entry.sqllen = int16_t(column.length < 0 ? 0 : column.length > 32767 ? 32767 : column.length);
    const size_t nameLength = std::min<size_t>(column.name.size(), sizeof(entry.sqlname.sqlnamec));
    entry.sqlname.sqlnamel = int16_t(nameLength);
    std::memset(entry.sqlname.sqlnamec, ' ', sizeof(entry.sqlname.sqlnamec));
    std::memcpy(entry.sqlname.sqlnamec, column.name.data(), nameLength);
  }
}

// Binds values in order and runs the query; positions it on its result set.
bool runQuery(Runtime& rt, Query* query, const std::vector<Value>& values) {
  kvstandin::Statement& statement = *query->statement;
  for (size_t i = 0; i < values.size(); ++i) {
    Status status = statement.bind(int(i + 1), values[i]);
    if (!status.isOk()) {
      failStatus(rt, status);
      return false;
    }
  }
  Status status = statement.execute();
  if (!status.isOk()) {
    failStatus(rt, status);
    return false;
  }
  while (!statement.atEnd() && statement.current().kind != kvstandin::ResultItem::Kind::ResultSet &&
         statement.current().kind != kvstandin::ResultItem::Kind::RowCount) {
    if (!statement.nextResult().isOk()) break;
  }
  int64_t count = statement.changes();
  if (!statement.atEnd() && statement.current().kind == kvstandin::ResultItem::Kind::RowCount)
    count = statement.current().count;
  if (!statement.atEnd() && statement.current().kind == kvstandin::ResultItem::Kind::ResultSet) {
    query->open = true;
    count = 0;
  }
  sqlca(rt).sqlerrd[2] = int32_t(count);
  return true;
}

// The next row of query: true on a row; false at the end (sqlcode 100) or
// after an error.
bool nextRow(Runtime& rt, Query* query) {
  if (!query->open) {
    sqlca(rt).sqlcode = ing4lib::sqlcodeNoRows;
    return false;
  }
  bool done = false;
  Status status = query->statement->fetch(&query->row, &done);
  if (!status.isOk()) {
    query->open = false;
    failStatus(rt, status);
    return false;
  }
  if (done) {
    query->open = false;
    const auto& vendor = query->statement->vendor();
    auto end = vendor.find("endSqlcode");
    sqlca(rt).sqlcode = end == vendor.end() ? int32_t(ing4lib::sqlcodeNoRows) : int32_t(std::atol(end->second.c_str()));
    return false;
  }
  query->nextColumn = 0;
  ++sqlca(rt).sqlerrd[2];
  return true;
}

// The definition's SQL: "?" at each " $n=".
std::string definitionSql(const std::string& text, const std::vector<size_t>& places) {
  std::string sql;
  size_t from = 0;
  for (size_t place : places) {
    // The " $n=" written before the value ends at place.
    const size_t marker = text.rfind(" $", place);
    const size_t cut = marker == std::string::npos || marker < from ? place : marker;
    sql += text.substr(from, cut - from) + " ?";
    from = place;
  }
  return sql + text.substr(from);
}

std::string cText(const char* text) { return text ? text : ""; }

// A status whose failure the first connect reports.
void kvIgnore(const Status&) {}

bool isSetStatement(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos || text.size() < start + 4) return false;
  const std::string word = text.substr(start, 4);
  return (word[0] == 'S' || word[0] == 's') && (word[1] == 'E' || word[1] == 'e') &&
         (word[2] == 'T' || word[2] == 't') && word[3] == ' ';
}

// Runs fn with the stand-in's state locked; an exception of the core or the
// standard library becomes an error of the call.
template <class Fn>
auto guarded(Fn fn) -> decltype(fn(runtime())) {
  Runtime& rt = runtime();
  std::lock_guard<std::mutex> lock(rt.mutex);
  try {
    kvIgnore(startOnce());
    return fn(rt);
  } catch (const std::exception& e) {
    fail(rt, ing4lib::sqlcodeMisuse, std::string("The stand-in failed: ") + e.what());
  } catch (...) {
    fail(rt, ing4lib::sqlcodeMisuse, "The stand-in failed.");
  }
  return decltype(fn(rt))();
}

}  // namespace

// ---------------------------------------------------------------- sessions

ING4_EXPORT void IIsqInit(ing4lib::Sqlca* area) {
  guarded([&](Runtime& rt) {
    logCall("IIsqInit", {});
    rt.sqlca = area;
    ing4lib::Sqlca& ca = sqlca(rt);
    ca.sqlcode = 0;
    std::memset(ca.sqlerrd, 0, sizeof(ca.sqlerrd));
    std::memset(ca.sqlwarn, ' ', sizeof(ca.sqlwarn));
    rt.failed = false;
  });
}

ING4_EXPORT void IILQsidSessID(int32_t sessionId) {
  guarded([&](Runtime& rt) {
    logCall("IILQsidSessID", {{"session", number(sessionId)}});
    rt.named = sessionId;
  });
}

ING4_EXPORT void IILQssSetSqlio(int32_t attribute, int16_t* indicator, int32_t isVariable, int32_t type,
                                int32_t length, void* data) {
  guarded([&](Runtime& rt) {
    int16_t id = 0;
    if (data && length == 2) std::memcpy(&id, data, sizeof(id));
    logCall("IILQssSetSqlio", {{"attribute", number(attribute)}, {"session", number(id)}});
    if (attribute != ing4lib::sessionAttribute || !data || length != 2) return fail(rt, ing4lib::sqlcodeMisuse, "Bad IILQssSetSqlio.");
    if (!rt.sessions.count(id)) return fail(rt, ing4lib::sqlcodeMisuse, "No session " + number(id) + ".");
    rt.current = id;
  });
}

ING4_EXPORT void IIsqUser(const char* user) {
  guarded([&](Runtime& rt) {
    logCall("IIsqUser", {{"user", cText(user)}});
    rt.user = cText(user);
  });
}

ING4_EXPORT void IIsqConnect(int32_t language, const char* target, const char* options) {
  guarded([&](Runtime& rt) {
    const std::string given = cText(target);
    logCall("IIsqConnect", {{"target", given}, {"user", rt.user}, {"options", cText(options)}});
    const std::string user = rt.user;
    rt.user.clear();
    Status loaded = startOnce();
    if (!loaded.isOk()) return fail(rt, ing4lib::sqlcodeNoServer, loaded.toString());
    if (rt.named <= 0 || rt.sessions.count(rt.named)) return fail(rt, ing4lib::sqlcodeMisuse, "No free session was named.");
    kvstandin::LogonRequest request;
    const size_t separator = given.find("::");
    request.server = separator == std::string::npos ? "local" : given.substr(0, separator);
    request.database = separator == std::string::npos ? given : given.substr(separator + 2);
    std::shared_ptr<kvstandin::Server> server = Registry::instance().server(request.server);
    request.user = user;
    if (request.user.empty()) request.user = server ? server->settingOr("defaultUser", "ingres") : "ingres";
    // The server keeps names in its own case, the user's among them.
    if (server) request.user = ing4standin::foldName(*server, request.user);
    // The run time carries no password: the server trusts the login the
    // user name stands for.
    if (server)
      for (const kvstandin::User& known : server->config().users)
        if (known.name == request.user) request.password = known.password;
    std::unique_ptr<kvstandin::Session> core;
    Status status = Registry::instance().logon(request, &core);
    if (!status.isOk()) return failStatus(rt, status);
    // A session's transaction lasts until it is committed or rolled back.
    core->setAutocommit(false);
    auto session = std::make_unique<Session>();
    session->id = rt.named;
    session->user = request.user;
    session->core = std::move(core);
    rt.sessions[rt.named] = std::move(session);
    rt.current = rt.named;
  });
}

ING4_EXPORT void IIsqDisconnect(void) {
  guarded([&](Runtime& rt) {
    const int32_t id = rt.named ? rt.named : rt.current;
    logCall("IIsqDisconnect", {{"session", number(id)}});
    auto found = rt.sessions.find(id);
    if (found == rt.sessions.end()) return fail(rt, ing4lib::sqlcodeMisuse, "No session " + number(id) + ".");
    Session* session = found->second.get();
    // Statements go before their session.
    session->loop.reset();
    session->cursors.clear();
    session->prepared.clear();
    rt.sessions.erase(found);
    if (rt.current == id) rt.current = 0;
    rt.named = 0;
  });
}

ING4_EXPORT void IIxact(int32_t what) {
  guarded([&](Runtime& rt) {
    logCall("IIxact", {{"what", number(what)}, {"session", number(rt.current)}});
    Session* session = currentSession(rt);
    if (!session) return;
    // The end of a transaction closes the session's cursors and loop.
    session->loop.reset();
    session->cursors.clear();
    for (auto& entry : session->prepared) entry.second->open = false;
    if (!session->core->inTransaction()) return;
    Status status = what == ing4lib::xactRollback ? session->core->rollback() : session->core->commit();
    if (!status.isOk()) failStatus(rt, status);
  });
}

ING4_EXPORT void IIeqiqio(int16_t* indicator, int32_t isVariable, int32_t type, int32_t length, void* data,
                          const char* name) {
  guarded([&](Runtime& rt) {
    logCall("IIeqiqio", {{"name", cText(name)}});
    if (!data || length <= 0) return;
    std::string value = cText(name) == "ERRORTEXT" ? rt.errorText : std::string();
    if (value.size() >= size_t(length)) value.resize(size_t(length) - 1);
    std::memcpy(data, value.c_str(), value.size() + 1);
    if (indicator) *indicator = 0;
  });
}

// ---------------------------------------------------------------- dynamic SQL

ING4_EXPORT void IIsqPrepare(int32_t language, const char* statementName, ing4lib::Sqlda* sqlda, int32_t usingNames,
                             const char* text) {
  guarded([&](Runtime& rt) {
    logCall("IIsqPrepare", {{"session", number(rt.current)}, {"name", cText(statementName)}, {"sql", cText(text)}});
    Session* session = currentSession(rt);
    if (!session || loopHolds(rt, session)) return;
    auto query = std::make_unique<Query>();
    if (!prepareQuery(rt, session, cText(text), query.get())) return;
    describeInto(query->columns, sqlda);
    session->prepared[cText(statementName)] = std::move(query);
  });
}

ING4_EXPORT void IIsqDescribe(int32_t language, const char* statementName, ing4lib::Sqlda* sqlda, int32_t usingNames) {
  guarded([&](Runtime& rt) {
    logCall("IIsqDescribe", {{"name", cText(statementName)}});
    Session* session = currentSession(rt);
    if (!session) return;
    auto found = session->prepared.find(cText(statementName));
    if (found == session->prepared.end()) return fail(rt, ing4lib::sqlcodeMisuse, "No statement " + cText(statementName) + ".");
    describeInto(found->second->columns, sqlda);
  });
}

ING4_EXPORT void IIsqExStmt(const char* statementName, int32_t usingParams) {
  guarded([&](Runtime& rt) {
    logCall("IIsqExStmt", {{"name", cText(statementName)}});
    clearPending(rt);
    rt.pending = Pending::execStatement;
    rt.name = cText(statementName);
  });
}

ING4_EXPORT void IIsqDaIn(int32_t language, ing4lib::Sqlda* sqlda) {
  guarded([&](Runtime& rt) {
    const int count = sqlda ? sqlda->sqld : 0;
    logCall("IIsqDaIn", {{"count", number(count)}});
    for (int i = 0; i < count; ++i) {
      const ing4lib::SqlVar& entry = sqlda->sqlvar[i];
      rt.values.push_back(valueFrom(entry.sqlind, entry.sqltype, entry.sqllen, entry.sqldata));
      // A CHAR value as the caller's bytes, trailing blanks and all.
      const bool isChar = entry.sqltype == ing4lib::typeChar || entry.sqltype == -ing4lib::typeChar;
      const std::string raw = isChar && entry.sqldata && !(entry.sqlind && *entry.sqlind == -1)
                                  ? std::string(static_cast<const char*>(entry.sqldata),
                                                strnlen(static_cast<const char*>(entry.sqldata),
                                                        size_t(entry.sqllen > 0 ? entry.sqllen : 0)))
                                  : std::string();
      logCall("IIsqDaIn.value", {{"type", number(entry.sqltype)}, {"value", rt.values.back().toString()}, {"raw", raw}});
    }
  });
}

ING4_EXPORT void IIsqMods(int32_t mode) {
  guarded([&](Runtime& rt) {
    logCall("IIsqMods", {{"mode", number(mode)}});
    rt.defineSelect = mode == 1;
  });
}

// ---------------------------------------------------------------- cursors

ING4_EXPORT void IIcsOpen(const char* cursorName, int32_t id1, int32_t id2) {
  guarded([&](Runtime& rt) {
    // The cursors of the current session open as this one opens: a caller
    // that closes each cursor once its rows are read leaves none.
    auto session = rt.sessions.find(rt.current);
    const size_t openCursors = session == rt.sessions.end() ? 0 : session->second->cursors.size();
    logCall("IIcsOpen", {{"cursor", cText(cursorName)}, {"id1", number(id1)}, {"id2", number(id2)},
                         {"openCursors", number(int64_t(openCursors))}});
    clearPending(rt);
    rt.pending = Pending::openCursor;
    rt.name = cText(cursorName);
    rt.id1 = id1;
    rt.id2 = id2;
  });
}

ING4_EXPORT void IIwritio(int32_t trim, int16_t* indicator, int32_t isVariable, int32_t type, int32_t length,
                          const char* text) {
  guarded([&](Runtime& rt) {
    logCall("IIwritio", {{"text", cText(text)}});
    rt.text += cText(text);
  });
}

ING4_EXPORT void IIcsQuery(const char* cursorName, int32_t id1, int32_t id2) {
  guarded([&](Runtime& rt) {
    logCall("IIcsQuery", {{"cursor", cText(cursorName)}, {"sent", rt.text}});
    Session* session = currentSession(rt);
    if (!session || loopHolds(rt, session)) return clearPending(rt);
    if (rt.pending != Pending::openCursor || rt.name != cText(cursorName)) {
      clearPending(rt);
      return fail(rt, ing4lib::sqlcodeMisuse, "IIcsQuery without IIcsOpen.");
    }
    // The text sent is the statement's name, then " for readonly ".
    std::string statementName = rt.text;
    const size_t blank = statementName.find(' ');
    if (blank != std::string::npos) statementName.resize(blank);
    auto found = session->prepared.find(statementName);
    const std::vector<Value> values = rt.values;
    clearPending(rt);
    if (found == session->prepared.end()) return fail(rt, ing4lib::sqlcodeMisuse, "No statement " + statementName + ".");
    auto cursor = std::make_unique<Query>();
    if (!prepareQuery(rt, session, found->second->text, cursor.get())) return;
    if (!runQuery(rt, cursor.get(), values)) return;
    session->cursors[cText(cursorName)] = std::move(cursor);
  });
}

ING4_EXPORT int32_t IIcsRetrieve(const char* cursorName, int32_t id1, int32_t id2) {
  return guarded([&](Runtime& rt) -> int32_t {
    logCall("IIcsRetrieve", {{"cursor", cText(cursorName)}});
    Session* session = currentSession(rt);
    if (!session) return 0;
    auto found = session->cursors.find(cText(cursorName));
    if (found == session->cursors.end()) {
      fail(rt, ing4lib::sqlcodeMisuse, "No cursor " + cText(cursorName) + " is open.");
      return 0;
    }
    rt.name = cText(cursorName);
    return nextRow(rt, found->second.get()) ? 1 : 0;
  });
}

ING4_EXPORT void IIcsDaGet(int32_t language, ing4lib::Sqlda* sqlda) {
  guarded([&](Runtime& rt) {
    logCall("IIcsDaGet", {{"cursor", rt.name}});
    Session* session = currentSession(rt);
    if (!session || !sqlda) return;
    auto found = session->cursors.find(rt.name);
    if (found == session->cursors.end()) return fail(rt, ing4lib::sqlcodeMisuse, "IIcsDaGet without IIcsRetrieve.");
    const Query& query = *found->second;
    const size_t count = std::min<size_t>(size_t(sqlda->sqld < 0 ? 0 : sqlda->sqld), query.row.size());
    for (size_t i = 0; i < count; ++i) {
      ing4lib::SqlVar& entry = sqlda->sqlvar[i];
      const Column column = i < query.columns.size() ? query.columns[i] : Column();
      if (!writeValue(rt, column, query.row[i], entry.sqltype, entry.sqllen, false, entry.sqlind, entry.sqldata))
        return;
    }
  });
}

ING4_EXPORT void IIcsERetrieve(void) {
  guarded([&](Runtime& rt) { logCall("IIcsERetrieve", {}); });
}

ING4_EXPORT void IIcsClose(const char* cursorName, int32_t id1, int32_t id2) {
  guarded([&](Runtime& rt) {
    logCall("IIcsClose", {{"cursor", cText(cursorName)}});
    Session* session = currentSession(rt);
    if (!session) return;
    if (!session->cursors.erase(cText(cursorName))) fail(rt, -30120, "The cursor is not open.");
  });
}

// ---------------------------------------------------------------- select loops and repeated queries

// The statement sent so far as a Query: the written text, or the repeated
// query IIexExec named (null when the session does not know it).
static std::unique_ptr<Query> pendingQuery(Runtime& rt, Session* session) {
  auto query = std::make_unique<Query>();
  if (rt.pending == Pending::repeated) {
    auto found = session->definitions.find(DefinitionKey(rt.name, rt.id1, rt.id2));
    if (found == session->definitions.end()) return nullptr;
    // The server knows the query: it runs, well or not.
    rt.notExecuted = false;
    if (!prepareQuery(rt, session, found->second.sql, query.get())) return nullptr;
    return query;
  }
  if (rt.pending == Pending::execStatement) {
    auto found = session->prepared.find(rt.name);
    if (found == session->prepared.end()) {
      fail(rt, ing4lib::sqlcodeMisuse, "No statement " + rt.name + ".");
      return nullptr;
    }
    if (!prepareQuery(rt, session, found->second->text, query.get())) return nullptr;
    return query;
  }
  if (!prepareQuery(rt, session, rt.text, query.get())) return nullptr;
  return query;
}

ING4_EXPORT void IIretinit(const char* queryName, int32_t flags) {
  guarded([&](Runtime& rt) {
    logCall("IIretinit", {{"name", cText(queryName)}, {"sent", rt.text}});
    Session* session = currentSession(rt);
    if (!session || loopHolds(rt, session)) return clearPending(rt);
    std::unique_ptr<Query> query = pendingQuery(rt, session);
    const std::vector<Value> values = rt.values;
    clearPending(rt);
    if (!query) return;
    if (!runQuery(rt, query.get(), values)) return;
    session->loop = std::move(query);
  });
}

ING4_EXPORT int32_t IInextget(void) {
  return guarded([&](Runtime& rt) -> int32_t {
    logCall("IInextget", {});
    Session* session = currentSession(rt);
    if (!session || !session->loop) return 0;
    if (nextRow(rt, session->loop.get())) return 1;
    session->loop.reset();
    if (sqlca(rt).sqlcode == ing4lib::sqlcodeNoRows) sqlca(rt).sqlcode = 0;
    return 0;
  });
}

ING4_EXPORT void IIgetdomio(int16_t* indicator, int32_t isVariable, int32_t type, int32_t length, void* data) {
  guarded([&](Runtime& rt) {
    logCall("IIgetdomio", {{"type", number(type)}});
    Session* session = currentSession(rt);
    if (!session || !session->loop) return fail(rt, ing4lib::sqlcodeMisuse, "IIgetdomio outside a select loop.");
    Query& query = *session->loop;
    if (query.nextColumn >= query.row.size()) return fail(rt, ing4lib::sqlcodeMisuse, "IIgetdomio past the last column.");
    const size_t column = query.nextColumn++;
    const Column described = column < query.columns.size() ? query.columns[column] : Column();
    writeValue(rt, described, query.row[column], int16_t(type), length, true, indicator, data);
  });
}

ING4_EXPORT void IIputdomio(int16_t* indicator, int32_t isVariable, int32_t type, int32_t length, const void* data) {
  guarded([&](Runtime& rt) {
    const Value value = valueFrom(indicator, int16_t(type), length, data);
    logCall("IIputdomio", {{"type", number(type)}, {"value", value.toString()}});
    if (rt.pending == Pending::define) rt.valuePlaces.push_back(rt.text.size());
    rt.values.push_back(value);
  });
}

ING4_EXPORT int32_t IIerrtest(void) {
  return guarded([&](Runtime& rt) -> int32_t {
    logCall("IIerrtest", {});
    return rt.failed ? 1 : 0;
  });
}

ING4_EXPORT void IIflush(const char* fileName, int32_t line) {
  guarded([&](Runtime& rt) {
    logCall("IIflush", {});
    Session* session = currentSession(rt);
    if (session) session->loop.reset();
  });
}

ING4_EXPORT void IIsyncup(const char* fileName, int32_t line) {
  guarded([&](Runtime& rt) {
    logCall("IIsyncup", {{"sent", rt.text}});
    Session* session = currentSession(rt);
    if (!session || loopHolds(rt, session)) return clearPending(rt);
    // A SET statement changes the session's settings, which the stand-in
    // does not keep.
    if (rt.pending == Pending::none && isSetStatement(rt.text)) return clearPending(rt);
    std::unique_ptr<Query> query = pendingQuery(rt, session);
    const std::vector<Value> values = rt.values;
    clearPending(rt);
    if (!query) return;
    runQuery(rt, query.get(), values);
  });
}

ING4_EXPORT void IIsexec(void) {
  guarded([&](Runtime& rt) {
    logCall("IIsexec", {});
    rt.notExecuted = true;
  });
}

ING4_EXPORT int32_t IInexec(void) {
  return guarded([&](Runtime& rt) -> int32_t {
    logCall("IInexec", {{"notExecuted", rt.notExecuted ? "1" : "0"}});
    return rt.notExecuted ? 1 : 0;
  });
}

ING4_EXPORT void IIexExec(int32_t what, const char* queryName, int32_t id1, int32_t id2) {
  guarded([&](Runtime& rt) {
    logCall("IIexExec", {{"name", cText(queryName)}, {"id1", number(id1)}, {"id2", number(id2)}});
    clearPending(rt);
    rt.pending = Pending::repeated;
    rt.name = cText(queryName);
    rt.id1 = id1;
    rt.id2 = id2;
  });
}

ING4_EXPORT void IIexDefine(int32_t what, const char* queryName, int32_t id1, int32_t id2) {
  guarded([&](Runtime& rt) {
    if (what == ing4lib::defineBegin) {
      logCall("IIexDefine", {{"what", "1"}, {"name", cText(queryName)}, {"id1", number(id1)}, {"id2", number(id2)}});
      clearPending(rt);
      rt.pending = Pending::define;
      rt.name = cText(queryName);
      rt.id1 = id1;
      rt.id2 = id2;
      return;
    }
    logCall("IIexDefine", {{"what", "0"}, {"name", cText(queryName)}, {"id1", number(id1)}, {"id2", number(id2)},
                       {"sql", rt.text}});
    Session* session = currentSession(rt);
    if (!session) return clearPending(rt);
    if (rt.pending != Pending::define) {
      clearPending(rt);
      return fail(rt, ing4lib::sqlcodeMisuse, "IIexDefine (0) without IIexDefine (1).");
    }
    Definition definition;
    definition.text = rt.text;
    definition.sql = definitionSql(rt.text, rt.valuePlaces);
    definition.select = rt.defineSelect;
    rt.defineSelect = false;
    clearPending(rt);
    // The server checks the definition as it takes it.
    Query probe;
    if (!prepareQuery(rt, session, definition.sql, &probe)) return;
    probe.statement.reset();
    session->definitions[DefinitionKey(cText(queryName), id1, id2)] = definition;
  });
}
