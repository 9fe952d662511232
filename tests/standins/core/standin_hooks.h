// What a vendor stand-in plugs into the core's SQLite-backed mode: the text
// rewrite from its dialect, its SQL functions, its catalog views and the
// mapping of declared column types and SQLite errors to its own codes.
//
// A vendor stand-in sets its hooks once (Registry::setHooks) before the first
// session opens a database; every session's SQLite connection is then set up
// with them. Each hook may be left empty: the defaults are named beside it.
// Hooks run on the calling session's thread, on that session's connection
// only; they may keep no state of their own between calls unless they lock it.
#pragma once

#include "tests/standins/core/standin_types.h"

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

namespace kvstandin {

class Session;

// A declared column type as SQLite reports it, taken apart:
// "NUMBER(5,2)" gives base "NUMBER", first 5, second 2; "VARCHAR2(30)" gives
// "VARCHAR2", 30, -1; "LONG RAW" gives "LONG RAW", -1, -1; a column of an
// expression has no declared type (text "" and base "").  A type a dialect
// declared with exactType (standin_dialect.h) gives its own base and text
// back, with exact set.
struct DeclaredType {
  std::string text;    // as declared, trimmed
  std::string base;    // the words before "(", upper-cased, single spaces
  int32_t first = -1;  // first number in parentheses (-1 = none)
  int32_t second = -1; // second number in parentheses (-1 = none)
  bool exact = false;  // declared with exactType: the values stay as given

  static DeclaredType parse(const std::string& declared);
};

// A schema of catalog views that every session's connection gets: the core
// attaches an empty in-memory database under `name` and runs `statements`
// in it (CREATE VIEW name.view AS ...). SQLite refuses a view in one
// database that names a table of another, but the table-valued pragma
// functions reach the main database from there:
//   CREATE VIEW sys.all_tables AS
//     SELECT name AS table_name FROM pragma_table_list WHERE schema = 'main' AND type = 'table'
// With `name` "temp" nothing is attached and the statements make TEMP views
// (for a dialect whose catalog names have no schema).
struct CatalogSchema {
  std::string name;
  std::vector<std::string> statements;
};

struct SqliteHooks {
  // The vendor's dialect to SQLite, for a text no rule matched. Fails with a
  // status the statement's prepare then returns. Default: the text as given.
  std::function<Status(const Session& session, const std::string& sql, std::string* sqliteSql)> rewrite;

  // The SQLite type a table's column is created with, for a declared type
  // whose values SQLite would not keep as given (exactType in
  // standin_dialect.h); "" keeps the declared type. Applied to every CREATE
  // TABLE and ALTER TABLE ... ADD a session runs after the rewrite, and to
  // the server's setup statements. Default: every type as declared.
  std::function<std::string(const DeclaredType& declared)> columnType;

  // What the server keeps of a value written into a column, for the
  // declared types fitsColumn names: fitValue answers Ok with the value the
  // column keeps (a text cut to its length, a decimal rounded to its scale,
  // a date in its stored form, or the value as given), or the server's
  // error refusing it. The core runs it on every value an INSERT or an
  // UPDATE writes into such a column, whatever wrote it (a literal, a
  // parameter, an expression), through triggers it keeps on each table
  // (standin_column_fit.h); a refusal fails the statement, which then
  // leaves nothing changed. Default: every value goes in as given.
  std::function<bool(const DeclaredType& declared)> fitsColumn;
  std::function<Status(const DeclaredType& declared, const Value& given, Value* kept)> fitValue;

  // Registers the vendor's SQL functions on a new connection
  // (sqlite3_create_function_v2). Default: none.
  std::function<Status(sqlite3* db)> registerFunctions;

  // Attached to every connection after the functions are registered.
  std::vector<CatalogSchema> catalogs;

  // Fills a result column's vendor type, length, precision and scale from
  // its declared type; `firstValue` is the storage class of the column's
  // value in the first row (Null when there is no row yet or it is NULL),
  // the only clue for an expression. The core has set name and nullable.
  // Default: type = SQLite's storage class code (SQLITE_INTEGER 1,
  // SQLITE_FLOAT 2, SQLITE_TEXT 3, SQLITE_BLOB 4) from the declared type's
  // affinity or the first value, typeName = base, length/precision = first,
  // scale = second.
  std::function<void(const DeclaredType& declared, Value::Kind firstValue, Column* column)> describeColumn;

  // An SQLite failure as the vendor's server error. `code` is SQLite's
  // extended result code, `offset` the byte offset of the error in the
  // rewritten text (-1 when SQLite gives none). Default: number = code,
  // text = SQLite's message, position = offset.
  std::function<ServerError(int code, const std::string& message, int offset)> mapError;
};

}  // namespace kvstandin
