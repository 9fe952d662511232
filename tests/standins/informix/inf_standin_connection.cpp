// Contexts, connecting, databases and transactions of the Informix client
// stand-in; see inf_standin.h.
#include "tests/standins/informix/inf_standin.h"

#include "tests/standins/core/standin_dialect.h"
#include "tests/standins/informix/inf_standin_sqlite.h"
#include "tests/standins/informix/inf_standin_values.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace infstandin {

using kvstandin::Condition;
using kvstandin::Registry;
using kvstandin::Status;
using kvstandin::logCall;

namespace {

// Handles are raw Context pointers, so this set is what tells a live handle from a freed or
// foreign one; contextOf, _iqconnect and endContext touch it only while holding contextsMutex.
std::mutex contextsMutex;
std::set<const Context*> liveContexts;
// Pre-incremented in _iqconnect, so the first context is number 1; the number only labels the
// context in the call log.
std::atomic<uint64_t> contextNumbers{0};

// The informix hooks are installed into the registry once per process, before _iqconnect loads the
// script or logs on.
void startOnce() {
  static std::once_flag once;
  std::call_once(once, [] { Registry::instance().setHooks(infstandin::informixHooks()); });
}

// informix.ini's passwd, as the client reads it.
std::string clientPassword() {
  // XDG_CONFIG_HOME counts only when it is an absolute path; otherwise HOME is used, and without
  // HOME the password is empty. A missing file makes getline fail at once, which also gives an
  // empty password.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string path;
  if (config && config[0] == '/') {
    path = std::string(config) + "/kestrane/informix.ini";
  } else {
    const char* home = std::getenv("HOME");
    if (!home) return std::string();
    path = std::string(home) + "/.config/kestrane/informix.ini";
  }
  std::ifstream in(path);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    // Trailing carriage returns are dropped so a file with CRLF line ends matches the same way.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // Section headers compare case-insensitively but as the whole line, so "[Inet_Connection]"
      // matches and "[INET_CONNECTION] " with a trailing blank does not; any other section ends
      // the search area.
      inSection = lower(line) == "[inet_connection]";
      continue;
    }
    const size_t eq = line.find('=');
    // The key is lower-cased but not trimmed, and the value is everything after the first '='. So
    // "PASSWD=secret" gives "secret", while "passwd = x" has the key "passwd " and is skipped. The
    // first match wins.
    if (inSection && eq != std::string::npos && lower(line.substr(0, eq)) == "passwd") return line.substr(eq + 1);
  }
  return std::string();
}

// A length of connectNoValue means the field is absent. Otherwise the text stops at the first NUL
// within connectFieldBytes or at length, whichever comes first. For example, the field "abc\0"
// with length 10 gives "abc".
std::string blockText(const char* field, uint8_t length) {
  if (length == inflib::connectNoValue) return std::string();
  const size_t n = strnlen(field, inflib::connectFieldBytes);
  return std::string(field, n < length ? n : length);
}

void makeWarnings(Context* context) {
  inflib::Sqlca& sqlca = context->sqlca;
  // Any engine setting other than "se" counts as OnLine. The warning flag at warnAny is always
  // raised, so a successful DATABASE call always reports warnings.
  const bool online = setting(context, "engine", "online") != "se";
  sqlca.sqlwarn[inflib::warnLogging] = context->logging ? 'W' : ' ';
  sqlca.sqlwarn[inflib::warnAnsi] = context->ansi ? 'W' : ' ';
  sqlca.sqlwarn[inflib::warnOnLine] = online ? 'W' : ' ';
  sqlca.sqlwarn[inflib::warnAny] = 'W';
}

}  // namespace

std::string number(int64_t value) { return std::to_string(value); }

// Only ASCII A-Z are lowered; other bytes pass through unchanged.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

Context* contextOf(inflib::Context* context) {
  std::lock_guard<std::mutex> lock(contextsMutex);
  Context* c = reinterpret_cast<Context*>(context);
  return liveContexts.count(c) ? c : nullptr;
}

// An object is accepted only when its context is live and the object is in that context's live
// set, so a handle from another context or a freed object gives null.
Object* objectOf(Context* context, inflib::Cursor* cursor) {
  Object* object = reinterpret_cast<Object*>(cursor);
  return context && object && context->live.count(object) ? object : nullptr;
}

inflib::Cursor* handleOf(Object* object) { return reinterpret_cast<inflib::Cursor*>(object); }

// The SQLCA is reset before any work so a code from an earlier call never shows through. The
// session's user and ANSI flag are handed on for the call.
Context* enter(inflib::Context* handle) {
  Context* context = contextOf(handle);
  if (!context) return nullptr;
  resetSqlca(&context->sqlca);
  infstandin::setCurrentContext(context->user, context->ansi);
  return context;
}

// A context without a server always gets the fallback.
std::string setting(const Context* context, const char* key, const char* fallback) {
  return context->server ? context->server->settingOr(key, fallback) : fallback;
}

// The "*" wildcard applies only when the whole list is exactly "*". Items are trimmed of blanks
// only and compared case-sensitively, so "a, b" names "b" but not "B".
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

}  // namespace infstandin

using namespace infstandin;

// ---------------------------------------------------------------- connecting

INF_EXPORT inflib::Context* _iqconnect(const inflib::ConnectBlock* block) {
  startOnce();
  // A failed script load is kept and refused with -908 only after the call has been logged.
  Status loaded = Registry::instance().loadScriptFromEnvironment();
  const std::string host = block ? blockText(block->host, block->hostLength) : "";
  const std::string user = block ? blockText(block->user, block->userLength) : "";
  std::string password = block ? blockText(block->password, block->passwordLength) : "";
  const std::string service = block ? std::string(block->service, strnlen(block->service, inflib::connectFieldBytes)) : "";
  const std::string protocol =
      block ? std::string(block->protocol, strnlen(block->protocol, inflib::connectFieldBytes)) : "";
  // A password of only blanks counts as none, and only "given" or "none" reaches the log.
  const bool passwordGiven = password.find_first_not_of(' ') != std::string::npos;
  logCall("iqconnect", {{"host", host}, {"user", user}, {"service", service}, {"protocol", protocol},
                    {"password", passwordGiven ? "given" : "none"}});
  if (!passwordGiven) password = clientPassword();
  kvstandin::LogonRequest request;
  request.server = host;
  // Without a host the first registered server is used; with no servers the name stays empty and
  // the logon decides.
  if (request.server.empty()) {
    const std::vector<std::string> names = Registry::instance().serverNames();
    if (!names.empty()) request.server = names.front();
  }
  request.user = user;
  request.password = password;
  auto refuse = [&](int32_t code, const std::string& parameter) -> inflib::Context* {
    failWithoutContext(code, parameter);
    return nullptr;
  };
  if (!loaded.isOk()) return refuse(-908, request.server);
  std::unique_ptr<kvstandin::Session> session;
  Status status = Registry::instance().logon(request, &session);
  // Unknown user and wrong password share -951. Any condition not listed here falls to -908 with
  // the server name.
  switch (status.condition()) {
    case Condition::Ok: break;
    case Condition::UnknownUser:
    case Condition::WrongPassword: return refuse(-951, user);
    case Condition::AccountLocked: return refuse(-952, user);
    case Condition::PasswordExpired: return refuse(-953, user);
    default: return refuse(-908, request.server);
  }
  Context* context = new Context();
  context->number = ++contextNumbers;
  context->session = std::move(session);
  // The server is looked up again by the name used for the logon, so settings come from the server
  // the session belongs to.
  context->server = Registry::instance().server(request.server);
  context->user = user;
  resetSqlca(&context->sqlca);
  {
    std::lock_guard<std::mutex> lock(contextsMutex);
    // The context becomes visible to contextOf only after it is fully built.
    liveContexts.insert(context);
  }
  return reinterpret_cast<inflib::Context*>(context);
}

// The context leaves the live set before it is freed, so a concurrent contextOf cannot return it.
// An unknown handle is logged as "?" and ignored.
static void endContext(inflib::Context* handle, const char* function) {
  Context* context = contextOf(handle);
  logCall(function, {{"context", context ? number(int64_t(context->number)) : "?"}});
  if (!context) return;
  {
    std::lock_guard<std::mutex> lock(contextsMutex);
    liveContexts.erase(context);
  }
  // The statements go before the session they were prepared on.
  context->objects.clear();
  context->live.clear();
  delete context;
}

INF_EXPORT void _iqdisconnect(inflib::Context* context) { endContext(context, "iqdisconnect"); }

// Unlike _iqdisconnect, a handle that is no live context is reported with -1803.
INF_EXPORT int32_t _wsqlexit(inflib::Context* context) {
  if (!contextOf(context)) return noContext();
  endContext(context, "sqlexit");
  return 0;
}

// ---------------------------------------------------------------- databases and transactions

INF_EXPORT int32_t _wiqdbase(inflib::Context* handle, const char* name, int32_t exclusive) {
  Context* context = enter(handle);
  logCall("iqdbase", {{"context", context ? number(int64_t(context->number)) : "?"}, {"name", name ? name : ""}});
  if (!context) return noContext();
  const std::string database = name ? name : "";
  Status status = context->session->useDatabase(database);
  // Any failure to use the database becomes errorDatabaseNotFound, with the name as parameter.
  if (!status.isOk()) return failCode(&context->sqlca, inflib::errorDatabaseNotFound, database);
  context->databaseOpen = true;
  context->ansi = listed(setting(context, "ansi", ""), database);
  // An ANSI database always logs, even when the "logging" setting is "false".
  context->logging = setting(context, "logging", "true") != "false" || context->ansi;
  // An ANSI database is always in a transaction; the others commit each
  // statement until BEGIN WORK.
  context->session->setAutocommit(!context->ansi);
  // Warnings are set only after ansi and logging are known.
  makeWarnings(context);
  return 0;
}

INF_EXPORT int32_t _wiqdbclose(inflib::Context* handle) {
  Context* context = enter(handle);
  logCall("iqdbclose", {{"context", context ? number(int64_t(context->number)) : "?"}});
  if (!context) return noContext();
  if (!context->databaseOpen) return failCode(&context->sqlca, inflib::errorNoDatabase);
  // A server that cannot be reached closes nothing.
  Status alive = context->session->alive();
  if (!alive.isOk()) return failStatus(&context->sqlca, alive);
  // The database closes only outside a transaction: its work is committed
  // or rolled back first.
  if (context->session->inTransaction()) return failCode(&context->sqlca, inflib::errorDatabaseInTransaction);
  // Every prepared statement and cursor is dropped, so their handles stop being accepted by
  // objectOf.
  context->objects.clear();
  context->live.clear();
  context->databaseOpen = false;
  return 0;
}

// The operation is chosen by the function name, which is also the name written to the log.
static int32_t transaction(inflib::Context* handle, const char* function) {
  Context* context = enter(handle);
  logCall(function, {{"context", context ? number(int64_t(context->number)) : "?"}});
  if (!context) return noContext();
  if (!context->databaseOpen) return failCode(&context->sqlca, inflib::errorNoDatabase);
  kvstandin::Session& session = *context->session;
  Status status;
  if (std::strcmp(function, "iqbeginwork") == 0) {
    // BEGIN WORK is refused in an ANSI database, which is always in a transaction, and inside an
    // open transaction.
    if (context->ansi || session.inTransaction()) return failCode(&context->sqlca, inflib::errorInTransaction);
    status = session.begin();
  } else {
    status = std::strcmp(function, "iqcommit") == 0 ? session.commit() : session.rollback();
    // Cursors close even when the commit or rollback itself failed.
    closeCursorsAtTransactionEnd(context);
  }
  return status.isOk() ? 0 : failStatus(&context->sqlca, status);
}

INF_EXPORT int32_t _wiqbeginwork(inflib::Context* context) { return transaction(context, "iqbeginwork"); }
INF_EXPORT int32_t _wiqcommit(inflib::Context* context) { return transaction(context, "iqcommit"); }
INF_EXPORT int32_t _wiqrollback(inflib::Context* context) { return transaction(context, "iqrollback"); }
