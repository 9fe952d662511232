// SSProcess: one DBPROCESS of an SSConnection and what the driver keeps
// about it. The connection owns the record from dbopen to dbclose, and
// DB-Library's user data of the DBPROCESS points at the record, so that what
// the error handler stores there lands in memory that lives exactly as long
// as the DBPROCESS. (A statement lets its DBPROCESS go long before the
// connection closes it: one on the transaction list outlives the statement
// that used it, and a server message during its rollback is still stored.)
//
// A record is held by a statement (holder set), idle in the connection's
// cache, or neither while the connection itself uses it; independently of
// that it may be on the transaction list (transactionOrder set).
//
// The session settings are remembered too, so that a statement sends only
// those that change: a statement on a DBPROCESS whose settings already are
// the statement's goes to the server as one batch.
#pragma once

#include "drivers/sqlserver/client/ss_dblib.h"

#include <cstdint>
#include <string>

// The largest text size the server takes ("set textsize 2147483647"): a
// TEXT or IMAGE value of any length comes whole.
constexpr int64_t ssWholeTextSize = 2147483647;
// FreeTDS's DB-Library keeps 128 characters of a database's name (a TDS 7
// database change carries 255): a name that long may be the start of a
// longer one.
constexpr size_t ssMaybeCutName = 128;

class SSStatement;

struct SSProcess {
  explicit SSProcess(DBPROCESS* dbprocess) : handle(dbprocess) {}
  SSProcess(const SSProcess&) = delete;
  SSProcess& operator=(const SSProcess&) = delete;

  DBPROCESS* const handle;
  // The statement that holds it (null: none).
  SSStatement* holder = nullptr;
  // 0: no transaction was begun on it; else the place of its transaction
  // among the connection's, in the order they were begun (from 1).
  uint64_t transactionOrder = 0;
  // The severity of the last DB-Library error on it; a server message sets
  // it back to 0. 8 or more: the DBPROCESS is broken and is dropped.
  int16_t severity = 0;

  // ---- session settings: what the driver last made them
  // "set rowcount" (a new session counts every row; -1 unknown: the
  // application's own statement may have set it).
  int64_t rowCount = 0;
  // DBTEXTSIZE, which DB-Library sends as "set textsize" before the next
  // command (-1: never set by the driver, or unknown): SQL_MAX_LENGTH, or
  // ssWholeTextSize when the statement sets none.
  int64_t textSize = -1;
  // SET CHARCONV was sent (once a session: it is the connection's).
  bool charConvSent = false;
  // The query time-out last given to the DBPROCESS as its own option
  // DBSETTIME, in seconds (0: none, the process's, which the driver leaves
  // at no limit; -1: never given). Only the driver sets the option.
  int64_t queryTimeout = -1;
  // The database the driver last made current with dbuse, and what
  // DB-Library named the current database right after (the server may spell
  // it otherwise); a statement of the application that changes it shows in
  // dbname.
  std::string usedDatabase;
  std::string usedDatabaseAnswer;
  // A batch changed the session's database to a name DB-Library may know
  // only in part (ssMaybeCutName characters or more): the server is asked
  // for it once the DBPROCESS has nothing pending (SSStatement).
  bool databaseToAsk = false;

  // Whether the session's current database is database.
  bool isIn(const unsigned char* database) const;
  // The application's text may change what the driver remembers of the
  // session: a setting it names is taken as unknown.
  void forgetSettingsNamedIn(const std::string& text);
};
