// Servers, the registry and logon.
#include "tests/standins/core/standin_server.h"

#include "tests/standins/core/standin_call_log.h"
#include "tests/standins/core/standin_column_fit.h"
#include "tests/standins/core/standin_dialect.h"
#include "tests/standins/core/standin_script.h"
#include "tests/standins/core/standin_session.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kvstandin {

// config_ is declared before rules_, so it is already moved in when the RuleBook is built from
// config_.rules; swapping the two members would build the book from a moved-from vector.
Server::Server(ServerConfig config) : config_(std::move(config)), rules_(new RuleBook(config_.rules)) {}

bool Server::setting(const std::string& key, std::string* value) const {
  auto found = config_.settings.find(key);
  if (found == config_.settings.end()) return false;
  *value = found->second;
  return true;
}

// The fallback also comes back when the setting exists with an empty text only if setting() says
// it is absent, so a present "" is returned as "".
std::string Server::settingOr(const std::string& key, const std::string& fallback) const {
  std::string value;
  return setting(key, &value) ? value : fallback;
}

// Example: defaults VERSION=1 and LEVEL=2, prefix "info.", settings info.LEVEL=3, info.ZONE=x and
// other=y give VERSION=1, LEVEL=3, ZONE=x. Settings are a std::map, so added rows come in key
// order. An empty prefix takes every setting.
std::vector<std::pair<std::string, std::string>> Server::settingsOver(
    const std::vector<std::pair<std::string, std::string>>& defaults, const std::string& prefix) const {
  std::vector<std::pair<std::string, std::string>> rows = defaults;
  for (const auto& setting : config_.settings) {
    // A key shorter than the prefix compares unequal here, so it is skipped rather than read past
    // its end.
    if (setting.first.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string name = setting.first.substr(prefix.size());
    bool replaced = false;
    // No break: when the defaults repeat a name, every row of that name takes the setting.
    for (auto& row : rows) {
      if (row.first == name) {
        row.second = setting.second;
        replaced = true;
      }
    }
    if (!replaced) rows.emplace_back(name, setting.second);
  }
  return rows;
}

const Database* Server::findDatabase(const std::string& name) const {
  for (const Database& database : config_.databases) {
    if (database.name == name) return &database;
  }
  return nullptr;
}

// A database's own file wins, then the server's file; a database named but not listed falls
// through to the server's file.
const SqliteFile* Server::sqliteFileFor(const std::string& database) const {
  const Database* entry = findDatabase(database);
  if (entry && !entry->sqlite.path.empty()) return &entry->sqlite;
  if (!config_.sqlite.path.empty()) return &config_.sqlite;
  return nullptr;
}

Status Server::prepareFile(const SqliteFile& file, sqlite3* db, const SqliteHooks& hooks) {
  // The lock and preparedFiles_ are per server and keyed by path, so sessions opening one file at
  // once prepare it once; other processes are kept apart only by SQLite's own locking below.
  std::lock_guard<std::mutex> hold(setupMutex_);
  if (preparedFiles_.count(file.path)) return Status::ok();
  auto run = [db](const std::string& sql) -> Status {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return Status::ok();
    ServerError error;
    error.number = rc;
    error.text = "setting up the database: " + std::string(message ? message : sqlite3_errstr(rc)) + " in: " + sql;
    sqlite3_free(message);
    return Status::serverError(error);
  };
  // WAL, kept in the file: readers never wait, and a session's changes stay
  // its own until it commits. Turning a new file to WAL while another
  // connection opens it fails as busy without SQLite's busy handler being
  // asked, so it is tried again for as long as the busy timeout.
  Status status;
  for (int waitedMs = 0;; waitedMs += 10) {
    status = run("PRAGMA journal_mode = WAL");
    // Only the primary code (the low byte of an extended code) decides a retry; the loop sleeps 10
    // ms a try, so it gives up after about kBusyTimeoutMs / 10 = 500 waits.
    int code = status.error().number & 0xFF;
    if (status.isOk() || (code != SQLITE_BUSY && code != SQLITE_LOCKED) || waitedMs >= kBusyTimeoutMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!status.isOk()) return status;
  // With no setup statements only WAL is needed, so no transaction is opened.
  if (file.setup.empty()) {
    preparedFiles_.insert(file.path);
    return Status::ok();
  }
  // The write lock first, so that of two processes setting up one new file
  // the second sees the first one's user_version.
  status = run("BEGIN IMMEDIATE");
  if (!status.isOk()) return status;
  sqlite3_stmt* query = nullptr;
  int version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &query, nullptr) == SQLITE_OK &&
      sqlite3_step(query) == SQLITE_ROW) {
    version = sqlite3_column_int(query, 0);
  }
  sqlite3_finalize(query);
  if (version == 0) {
    for (const std::string& sql : file.setup) {
      status = run(hooks.columnType ? rewriteColumnTypes(sql, hooks.columnType) : sql);
      // Each statement that changes the schema resyncs the column-fit triggers right away, so
      // later setup statements already see values fitted to the new columns.
      if (status.isOk() && changesSchema(sql)) status = syncColumnFits(db, hooks);
      if (!status.isOk()) break;
    }
    // Setting user_version inside the same transaction makes the setup and its marker commit or
    // vanish together.
    if (status.isOk()) status = run("PRAGMA user_version = 1");
  }
  // The path is not recorded on failure, so the next connection to the file tries the whole
  // preparation again.
  if (!status.isOk()) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return status;
  }
  status = run("COMMIT");
  if (!status.isOk()) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return status;
  }
  preparedFiles_.insert(file.path);
  return Status::ok();
}

Registry& Registry::instance() {
  // Never destroyed: a driver's static destructors may still log off.
  static Registry* registry = new Registry();
  return *registry;
}

Status Registry::addServer(ServerConfig config) {
  if (config.name.empty()) return Status::failure(Condition::Misuse, "a server needs a name");
  // Every rule is compiled before the lock is taken; the reported index counts from 0 in
  // config.rules.
  for (size_t i = 0; i < config.rules.size(); ++i) {
    std::string why;
    if (!config.rules[i].compile(&why)) {
      return Status::failure(Condition::Misuse,
                             "server " + config.name + ", rule " + std::to_string(i) + ": " + why);
    }
  }
  // The constructor is private to Server with Registry as its friend, so std::make_shared could
  // not call it.
  std::shared_ptr<Server> server(new Server(std::move(config)));
  std::lock_guard<std::mutex> hold(mutex_);
  // Sessions hold shared_ptrs, so a server replaced here lives on for the sessions already logged
  // on to it.
  servers_[server->name()] = server;
  return Status::ok();
}

std::shared_ptr<Server> Registry::server(const std::string& name) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto found = servers_.find(name);
  return found == servers_.end() ? nullptr : found->second;
}

std::vector<std::string> Registry::serverNames() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<std::string> names;
  for (const auto& entry : servers_) names.push_back(entry.first);
  return names;
}

void Registry::clear() {
  {
    // loadedMutex_ is taken and released before mutex_, never both at once, matching the other
    // paths that take loadedMutex_.
    std::lock_guard<std::mutex> hold(loadedMutex_);
    loaded_.clear();
  }
  std::lock_guard<std::mutex> hold(mutex_);
  servers_.clear();
}

// A Session copies this pointer when it is created, so new hooks reach only sessions logged on
// afterwards.
void Registry::setHooks(SqliteHooks hooks) {
  auto shared = std::make_shared<const SqliteHooks>(std::move(hooks));
  std::lock_guard<std::mutex> hold(mutex_);
  hooks_ = shared;
}

std::shared_ptr<const SqliteHooks> Registry::hooks() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return hooks_;
}

Status Registry::loadScriptText(const std::string& text, const std::string& baseDirectory) {
  Script script;
  std::string error;
  if (!readScript(text, baseDirectory, &script, &error)) return Status::failure(Condition::Misuse, error);
  // KV_STANDIN_LOG, when set, outranks the call log a script names.
  if (!script.callLog.empty() && std::getenv("KV_STANDIN_LOG") == nullptr) {
    if (!CallLog::instance().setFile(script.callLog, &error)) return Status::failure(Condition::Misuse, error);
  }
  for (ServerConfig& server : script.servers) {
    // Servers are added one at a time: a failing server leaves the ones before it in the script
    // added.
    Status status = addServer(std::move(server));
    if (!status.isOk()) return status;
  }
  return Status::ok();
}

Status Registry::loadScriptFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::failure(Condition::Misuse, "the script " + path + " does not open");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Status::failure(Condition::Misuse, "the script " + path + " does not read");
  size_t slash = path.rfind('/');
  // Examples: "/a/b.json" gives "/a", "/b.json" gives "/" (the root kept), and "b.json" gives "".
  std::string directory = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
  Status status = loadScriptText(text.str(), directory);
  if (!status.isOk()) return Status::failure(status.condition(), path + ": " + status.error().text);
  return status;
}

Status Registry::loadScriptFileOnce(const std::string& path) {
  // The lock covers the whole load, so concurrent callers wait for the first read; a failed status
  // is cached too and is not retried.
  std::lock_guard<std::mutex> hold(loadedMutex_);
  auto found = loaded_.find(path);
  if (found != loaded_.end()) return found->second;
  Status status = loadScriptFile(path);
  loaded_.emplace(path, status);
  return status;
}

Status Registry::loadScriptFromEnvironment() {
  std::call_once(environmentOnce_, [this] {
    // The script first: a script that is refused leaves no call log behind.
    const char* path = std::getenv("KV_STANDIN_SCRIPT");
    if (path && *path) {
      // The call log is switched away from memory before the script is read.
      CallLog::instance().keepInMemory(false);
      environmentStatus_ = loadScriptFileOnce(path);
      // A refused script returns before KV_STANDIN_LOG is looked at, so no log file is opened.
      if (!environmentStatus_.isOk()) return;
    }
    const char* log = std::getenv("KV_STANDIN_LOG");
    std::string error;
    if (log && *log && !CallLog::instance().setFile(log, &error)) {
      environmentStatus_ = Status::failure(Condition::Misuse, error);
    }
  });
  return environmentStatus_;
}

Status Registry::logon(const LogonRequest& request, std::unique_ptr<Session>* session) {
  std::shared_ptr<Server> found = server(request.server);
  if (!found) return Status::failure(Condition::UnknownServer, "no server named \"" + request.server + "\"");
  const User* user = nullptr;
  for (const User& candidate : found->config().users) {
    // No break: when two users share a name the last one listed is the one checked.
    if (candidate.name == request.user) user = &candidate;
  }
  if (!user) return Status::failure(Condition::UnknownUser, "no user \"" + request.user + "\" on " + request.server);
  // The checks run in order: an unknown user is reported before a wrong password, and a wrong
  // password before a locked or expired account.
  if (user->password != request.password) {
    return Status::failure(Condition::WrongPassword, "wrong password for \"" + request.user + "\"");
  }
  if (user->state == User::State::Locked) {
    return Status::failure(Condition::AccountLocked, "the account \"" + request.user + "\" is locked");
  }
  if (user->state == User::State::Expired) {
    return Status::failure(Condition::PasswordExpired, "the password of \"" + request.user + "\" has expired");
  }
  std::string database = request.database;
  // Example: a request with no database for a user whose database is "sales" logs on to "sales";
  // with neither, the server's defaultDatabase is used, and "" when it has none.
  if (database.empty()) database = user->database;
  if (database.empty()) database = found->config().defaultDatabase;
  // An empty name, or a server listing no databases, skips the check.
  if (!database.empty() && !found->config().databases.empty() && !found->findDatabase(database)) {
    return Status::failure(Condition::UnknownDatabase, "no database \"" + database + "\" on " + request.server);
  }
  session->reset(new Session(found, request.user, database));
  return Status::ok();
}

void logCall(const std::string& function, std::initializer_list<std::pair<std::string, std::string>> args) {
  (void)Registry::instance().loadScriptFromEnvironment();
  CallLog::instance().write(function, args);
}

void logCall(const CallRecord& record) {
  (void)Registry::instance().loadScriptFromEnvironment();
  CallLog::instance().write(record);
}

}  // namespace kvstandin
