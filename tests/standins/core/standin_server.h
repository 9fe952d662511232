// Stand-in servers by name, and the process-wide registry that holds them.
//
// A server has users (name, password, account state, default database),
// databases, settings (key/value texts a vendor stand-in reads: a DBMS
// version, an SQL level, the character sets accepted, ...), its scripted
// rules, and optionally an SQLite database file for the statements no rule
// answers. A server's configuration does not change once added; replacing a
// server by name leaves sessions already logged on to the old one with it.
//
// Each vendor stand-in links its own copy of the core, so each has its own
// registry: two stand-ins loaded in one process keep separate servers.
#pragma once

#include "tests/standins/core/standin_call_log.h"
#include "tests/standins/core/standin_hooks.h"
#include "tests/standins/core/standin_rules.h"
#include "tests/standins/core/standin_types.h"

#include <atomic>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kvstandin {

class Session;

struct User {
  enum class State { Open, Locked, Expired };
  std::string name;
  std::string password;
  State state = State::Open;
  std::string database;    // current database after logon when the logon names none ("" = none)
};

// An SQLite database file, and statements that fill a new one. The setup
// statements run once, inside one transaction, on a file whose
// user_version is 0, and then set user_version to 1: so a file that another
// process (or an earlier run) set up is left alone.
struct SqliteFile {
  std::string path;                 // "" = none
  std::vector<std::string> setup;
};

struct Database {
  std::string name;
  SqliteFile sqlite;                // "" path: the server's own file
};

struct ServerConfig {
  std::string name;
  std::map<std::string, std::string> settings;
  std::vector<User> users;
  // When empty, any database name is accepted (there is nothing to check
  // against) and every database uses the server's SQLite file.
  std::vector<Database> databases;
  std::string defaultDatabase;      // when neither logon nor user names one
  SqliteFile sqlite;                // the server's SQLite file ("" path: scripted only)
  std::vector<Rule> rules;
};

class Server {
 public:
  const ServerConfig& config() const { return config_; }
  const std::string& name() const { return config_.name; }

  // A setting's text; false (and *value untouched) when the server has none.
  bool setting(const std::string& key, std::string* value) const;
  std::string settingOr(const std::string& key, const std::string& fallback) const;
  // Name/value rows (a server-information table): the defaults in their
  // order, each replaced by the setting "<prefix>NAME" when the server has
  // one, then the prefix's other settings in key order.
  std::vector<std::pair<std::string, std::string>> settingsOver(
      const std::vector<std::pair<std::string, std::string>>& defaults, const std::string& prefix) const;

  // The rules with their use counts (shared by every session of the server).
  RuleBook& rules() const { return *rules_; }

  // The database entry of that name, or nullptr (also when the server lists
  // no databases).
  const Database* findDatabase(const std::string& name) const;
  // The SQLite file a session uses in `database`: the database's own file,
  // else the server's; nullptr when there is none.
  const SqliteFile* sqliteFileFor(const std::string& database) const;

  // Transactions ended on this server's sessions since it was added, by
  // commit and by rollback (a logoff or a drop with changes pending counts
  // as a rollback).
  int64_t commits() const { return commits_.load(); }
  int64_t rollbacks() const { return rollbacks_.load(); }

 private:
  friend class Registry;
  friend class Session;
  explicit Server(ServerConfig config);

  // Once per file and process, on the first connection opened to it: puts
  // the file in WAL mode and runs its setup statements (unless the file's
  // user_version says another process did), their tables' column types as
  // the hooks' columnType makes them.
  Status prepareFile(const SqliteFile& file, sqlite3* db, const SqliteHooks& hooks);

  ServerConfig config_;
  std::unique_ptr<RuleBook> rules_;
  std::atomic<int64_t> commits_{0};
  std::atomic<int64_t> rollbacks_{0};
  std::mutex setupMutex_;
  std::set<std::string> preparedFiles_;
};

// How long a session waits for another's lock on an SQLite file.
constexpr int kBusyTimeoutMs = 5000;

struct LogonRequest {
  std::string server;
  std::string user;
  std::string password;
  std::string database;   // "" = the user's, else the server's default
};

class Registry {
 public:
  // The registry of this copy of the core.
  static Registry& instance();

  // Checks and adds a server (its rules compiled), replacing one of the same
  // name. A rule that does not compile or a row of the wrong width fails
  // with Misuse naming the server and the rule's index.
  Status addServer(ServerConfig config);
  // The server of that name, or nullptr.
  std::shared_ptr<Server> server(const std::string& name) const;
  std::vector<std::string> serverNames() const;
  // Forgets every server and the scripts loadScriptFileOnce read (hooks and
  // the call log stay). For tests.
  void clear();

  void setHooks(SqliteHooks hooks);
  std::shared_ptr<const SqliteHooks> hooks() const;

  // Reads a script (standin_script.h) and adds its servers; relative file
  // names in it are taken from the script's folder. A script that does not
  // read adds nothing and fails with Misuse and the reason (with its line).
  Status loadScriptFile(const std::string& path);
  // As loadScriptFile, the first time a path is asked for in the process;
  // later calls with the same path return the first call's status and leave
  // the servers (and their rules' uses) as they are. For a script named by
  // a connection key: each connection asks, the first one reads it.
  Status loadScriptFileOnce(const std::string& path);
  Status loadScriptText(const std::string& text, const std::string& baseDirectory);
  // Reads the script named by the environment variable KV_STANDIN_SCRIPT
  // (and opens the call log KV_STANDIN_LOG names), the first time it is
  // called in the process; later calls return the first call's status.
  // Without the variables: Ok, nothing added. A vendor
  // stand-in calls it at its first use (the process that loads the driver
  // through the Driver Manager has no other way to configure it).
  Status loadScriptFromEnvironment();

  // Logs a user on: the server by name, the user and password checked, the
  // database checked (UnknownServer, UnknownUser, WrongPassword,
  // AccountLocked, PasswordExpired, UnknownDatabase, each with a text).
  Status logon(const LogonRequest& request, std::unique_ptr<Session>* session);

 private:
  Registry() = default;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Server>> servers_;
  std::shared_ptr<const SqliteHooks> hooks_ = std::make_shared<const SqliteHooks>();
  std::once_flag environmentOnce_;
  Status environmentStatus_;
  std::mutex loadedMutex_;                    // held while a script loads: not mutex_
  std::map<std::string, Status> loaded_;      // loadScriptFileOnce's paths
};

// Writes one line of the call log (CallLog::write) once the script that
// KV_STANDIN_SCRIPT names has been read (Registry::loadScriptFromEnvironment),
// so that the log file the script names has the first call too. The vendor
// stand-ins log every call they receive through it.
void logCall(const std::string& function, std::initializer_list<std::pair<std::string, std::string>> args = {});
// The same for a record made beforehand (a call logged when it returns,
// with what it answered).
void logCall(const CallRecord& record);

}  // namespace kvstandin
