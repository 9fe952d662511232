// What a server makes of the values written into its columns, in the
// SQLite-backed mode: a dialect's fitsColumn and fitValue (standin_hooks.h)
// run on every value an INSERT or an UPDATE writes into a column they name.
//
// The core keeps two triggers on each table of the database that has such
// columns, "kv_fit_insert_<table>" and "kv_fit_update_<table>": after a row
// is written, they call kv_fit(value, declared type) on each such column
// and write back what it answers; when that is a refusal, the statement
// fails with the server's error and its changes are undone. The triggers
// follow the tables: they are made or remade after each CREATE and ALTER
// a session runs (and after the server's setup statements), and a table
// dropped takes its triggers with it. Changes a trigger makes are not
// counted among the statement's rows.
//
// A function of a dialect (kv_fit, or one of its own) refuses with the
// server's own error through resultServerError; the session then reports
// that error as it stands instead of passing SQLite's message to mapError.
#pragma once

#include "tests/standins/core/standin_hooks.h"
#include "tests/standins/core/standin_types.h"

#include <sqlite3.h>

#include <memory>
#include <string>

namespace kvstandin {

// The core's functions and collations on a new connection: kv_fit over the
// hooks' fitValue (when there is one) and the decimal collation of exact
// columns (standin_dialect.h).
Status registerCoreFunctions(sqlite3* db, std::shared_ptr<const SqliteHooks> hooks);

// Makes the fitting triggers of every table of the connection's main
// database agree with its columns (made, remade or dropped). Without
// fitsColumn and fitValue, it drops any there are.
Status syncColumnFits(sqlite3* db, const SqliteHooks& hooks);

// Whether a statement's text changes the schema so that the triggers may
// need making again: CREATE or ALTER.
bool changesSchema(const std::string& sql);

// Fails the function call with the server's error: SQLite reports the
// error's text, and takeRaisedServerError gives the error back for it.
void resultServerError(sqlite3_context* context, const ServerError& error);
// The error a function of this thread raised last with resultServerError,
// when SQLite's message is its text; taken once.
bool takeRaisedServerError(const std::string& message, ServerError* error);

// A value as SQLite holds it, and back.
Value valueOfSqlite(sqlite3_value* value);
void resultValue(sqlite3_context* context, const Value& value);

}  // namespace kvstandin
