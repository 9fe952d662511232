// A logged-on session of a stand-in server, and the statements run on it.
//
// A session is the server's side of one connection: the user, the current
// database, the transaction state and isolation level, and (in the
// SQLite-backed mode) its own SQLite connection to the database file, so
// that its pending changes stay invisible to other sessions until commit.
// Sessions share nothing but the server's rule uses and counters, which are
// locked: two sessions may be used from two threads at once. One session is
// used by one thread at a time.
//
// A statement is one text prepared on a session. Session::prepare looks for
// a rule first (a use of the rule is taken there: one prepare, one use); a
// text no rule answers runs on SQLite after the vendor's rewrite, unless it
// is a transaction statement (BEGIN, COMMIT or ROLLBACK, optionally followed
// by WORK, or by TRAN or TRANSACTION and a name, and a final ";"), which the
// session carries out itself. Then:
//
//   bind*  ->  execute  ->  [poll until ready]  ->  for each item:
//              current() ... fetch rows of a result set ... nextResult()
//
// execute() positions on the first item (atEnd() when there is none);
// nextResult() drops what is left of the current item and moves on.
// Executing again starts over (a scripted statement answers the same
// response again; an SQLite one runs again with the current bindings).
//
// Once a session is dropped (drop(), or a scripted drop at a step), every
// call on it and its statements fails with ConnectionLost. A Statement must
// be destroyed before the Session it was prepared on.
#pragma once

#include "tests/standins/core/standin_hooks.h"
#include "tests/standins/core/standin_rules.h"
#include "tests/standins/core/standin_server.h"
#include "tests/standins/core/standin_types.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvstandin {

class Statement;

class Session {
 public:
  ~Session();   // the logoff: a pending transaction is rolled back
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Server& server() const { return *server_; }
  const std::string& user() const { return user_; }
  const std::string& database() const { return database_; }
  // A number unique among the sessions of the process, from 1.
  uint64_t id() const { return id_; }

  // Makes another database current: UnknownDatabase when the server lists
  // databases and not this one; Misuse while a transaction is open. A
  // statement prepared before the change goes on reading the database it
  // was prepared on.
  Status useDatabase(const std::string& name);

  // Transactions. With autocommit on (the default), each statement stands on
  // its own unless begin() (or a BEGIN statement) opened a transaction; with
  // it off, a transaction opens with the first statement and lasts until
  // commit() or rollback(). In the SQLite-backed mode a statement that
  // writes takes the database's write lock for the rest of the transaction
  // (other sessions' writes wait up to 5 seconds, then fail as busy).
  void setAutocommit(bool on);
  bool autocommit() const { return autocommit_; }
  Status begin();
  Status commit();
  Status rollback();
  bool inTransaction() const { return inTransaction_; }
  // Whether the open transaction changed anything (an SQLite write, or a
  // scripted response with a row count).
  bool pending() const { return pending_; }
  // Stored for the vendor stand-in; the core gives it no meaning.
  void setIsolation(int32_t level) { isolation_ = level; }
  int32_t isolation() const { return isolation_; }

  // The connection drops: what is pending is rolled back and every later
  // call fails with ConnectionLost.
  void drop();
  bool lost() const { return lost_; }
  // Ok, or ConnectionLost once the session is dropped.
  Status alive() const;

  // Prepares a statement (see the top of this file). Fails with the
  // scripted prepare failure, an SQLite or rewrite error, NoRule when no
  // rule matches and there is no SQLite database, or ConnectionLost.
  Status prepare(const std::string& sql, std::unique_ptr<Statement>* statement);

  // The session's SQLite connection, opened on first use; nullptr with the
  // reason in *status when the server has no SQLite file for the current
  // database or the file does not open. For a vendor stand-in that needs
  // more of SQLite than statements give (it must not end transactions on it).
  sqlite3* sqliteConnection(Status* status);

 private:
  friend class Registry;
  friend class Statement;
  Session(std::shared_ptr<Server> server, std::string user, std::string database);

  Status openSqlite();
  void closeSqlite();
  Status execSqlite(const char* sql);
  // An SQLite failure through the vendor's hook; the message is db's
  // (the session's connection when db is null).
  Status sqliteError(int code, int offset, sqlite3* db = nullptr) const;
  // Called by a statement before it runs: opens the implicit transaction,
  // marks it pending for a statement that writes, and takes SQLite's write
  // lock for one that writes there.
  Status beforeStatement(bool writes, bool onSqlite);
  void endTransaction(bool committed);

  std::shared_ptr<Server> server_;
  std::shared_ptr<const SqliteHooks> hooks_;
  std::string user_;
  std::string database_;
  uint64_t id_ = 0;
  bool autocommit_ = true;
  bool inTransaction_ = false;
  bool pending_ = false;
  int32_t isolation_ = 0;
  bool lost_ = false;
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  enum class Source { Rule, Sqlite, Transaction };
  Source source() const { return source_; }
  const std::string& text() const { return text_; }
  // The text SQLite runs (after the rewrite); "" for the other sources.
  const std::string& sqliteText() const { return sqliteText_; }
  // The index of the rule that answered (Source::Rule only).
  size_t ruleIndex() const { return ruleIndex_; }
  // The response's vendor values (empty for the other sources).
  const std::map<std::string, std::string>& vendor() const;

  // Parameters. SQLite: the number of its parameters and their binding by
  // 1-based position or by name as written in the text (":V001", "$1",
  // "@p"); a position or name it does not have is Misuse. Binding ends the
  // current result set (SQLite binds only a statement at rest). A scripted
  // statement keeps what is bound (bound(), boundByName()) and checks
  // nothing; parameterCount() is then -1.
  int parameterCount() const;
  Status bind(int position, const Value& value);
  Status bind(const std::string& name, const Value& value);
  void clearBindings();
  const std::map<int, Value>& bound() const { return boundByPosition_; }
  const std::map<std::string, Value>& boundByName() const { return boundByName_; }

  // The columns of the current result set, or (before execute) of the
  // first result set the statement will give; empty when there is none.
  // Fails with a scripted describe failure or ConnectionLost.
  Status describe(std::vector<Column>* columns);

  Status execute();
  // Each call before the response's polls are used up answers false ("not
  // ready"); then true. Without polls, true at once.
  bool poll();

  bool atEnd() const { return current_ == nullptr; }
  // The current item (atEnd() must be false). For an SQLite result set the
  // rows are not in it: fetch them.
  const ResultItem& current() const { return *current_; }
  Status nextResult();
  // The next row of the current result set into *row; *done is set (and
  // *row left alone) after the last one. Misuse when the current item is not
  // a result set.
  Status fetch(Row* row, bool* done);
  // Rows fetched from the current result set so far.
  int64_t rowsFetched() const { return rowsFetched_; }

  // SQLite: rows the last execution changed, and the rowid of the last row
  // the session inserted (0 when none); scripted: the row count item's
  // count, and 0.
  int64_t changes() const { return changes_; }
  int64_t lastInsertRowid() const { return lastInsertRowid_; }

 private:
  friend class Session;
  explicit Statement(Session* session) : session_(session) {}

  Status fault(Step step, int64_t row);        // a scripted failure or drop at this place, else Ok
  Status executeSqlite();
  void describeSqlite(bool rowReady, std::vector<Column>* columns) const;
  void readSqliteRow(Row* row) const;
  void moveToItem(size_t index);
  void resetSqlite();

  Session* session_;
  Source source_ = Source::Rule;
  std::string text_;
  std::string sqliteText_;
  size_t ruleIndex_ = 0;
  std::shared_ptr<const Response> response_;
  sqlite3_stmt* stmt_ = nullptr;
  std::map<int, Value> boundByPosition_;
  std::map<std::string, Value> boundByName_;

  bool executed_ = false;
  int32_t pollsLeft_ = 0;
  size_t itemIndex_ = 0;              // the response's item now current (scripted)
  int32_t resultSetNumber_ = 0;       // 1-based number of the current result set
  const ResultItem* current_ = nullptr;  // into response_, or &sqliteItem_; nullptr at the end
  ResultItem sqliteItem_;
  int64_t rowsFetched_ = 0;
  bool sqliteRowReady_ = false;       // SQLite: a stepped row waits to be fetched
  bool sqliteDone_ = false;           // SQLite: the result set has no more rows
  int64_t changes_ = 0;
  int64_t lastInsertRowid_ = 0;
};

}  // namespace kvstandin
