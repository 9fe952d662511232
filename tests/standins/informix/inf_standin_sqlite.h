// The Informix dialect over the stand-in core's SQLite-backed mode:
// - a small text rewrite: USER, TODAY and CURRENT become values, a date
//   literal 'mm-dd-yyyy' becomes 'yyyy-mm-dd' (the form the stand-in
//   stores dates in), a DATETIME literal with fewer than five digits of
//   fraction ('yyyy-mm-dd hh:mm:ss.') gets all five (the form the stand-in
//   stores a YEAR TO FRACTION(5) in), the server's literal
//   DATETIME(value) first TO last becomes the value's text in the form its
//   qualifier is stored in (refused with -1262 or -1263 when it is none),
//   ALTER TABLE ... ADD (column) loses its parentheses;
// - DATETIME columns compare by value whatever the qualifiers of the two
//   sides (a YEAR TO SECOND column against a YEAR TO FRACTION(5) value or
//   column): their collation kv_datetime compares datetimeComparable's
//   texts;
// - the functions WEEKDAY, DAY, MONTH, YEAR, TRUNC, and UPPER and LOWER of
//   every Windows-1252 letter;
// - DECIMAL and MONEY columns wider than 15 digits keep exact values;
// - what the server makes of a value written into a column: a CHAR or
//   VARCHAR text longer than its column cut to it, or refused (-1279) in
//   an ANSI-compliant database; a text that is no number refused for a
//   numeric column (-1213), a SMALLINT or INTEGER out of range (-1214,
//   -1215), a DECIMAL or MONEY rounded to its scale and refused beyond its
//   precision (-1226); a DATE from a date's text or a day number, refused
//   when it is none (-1204 to -1206, -1218); a DATETIME from its
//   qualifier's fields, refused when it is none (-1262, -1263);
// - the system catalog informix.systables, syscolumns, sysindexes,
//   sysusers, systabauth, sysprocedures and sysprocauth: tables of an
//   attached in-memory database, filled from SQLite's own catalog
//   (refreshCatalog) before a statement that names them, every table owned
//   by the session's user; systables has the server's own tables (tabid 1
//   to 23) and the version row (tabid 99, its owner the server's setting
//   "version", default "5.01"); sysindexes has the indexes of a table's
//   constraints (primary key, unique columns) named as the server names
//   them (" <tabid>_<n>"), a key of one INTEGER column among them though
//   SQLite makes no index for it;
// - the client's type codes of declared column types (CHAR(n), SMALLINT,
//   INTEGER, SERIAL, FLOAT, SMALLFLOAT, DECIMAL(p,s), MONEY(p,s), DATE,
//   DATETIME first TO last, INTERVAL, BYTE, TEXT, VARCHAR(m));
// - SQLite's errors as the server's SQLCODEs, with the message's parameter
//   (a table or column name) kept for the SQLCA's sqlerrm (takeMappedParameter):
//   a duplicate key -239, NULL for a NOT NULL column -391 (-292 for one the
//   INSERT's column list leaves out, inf_standin_cursors.cpp), no table
//   -206, no column -217, a table or an index that exists -310, -316, no
//   index -319, a column that exists -328, values that do not match the
//   columns -236, a syntax error -201, a lock -243.
#pragma once

#include "tests/standins/core/standin_hooks.h"
#include "tests/standins/core/standin_session.h"

#include <string>

namespace infstandin {

kvstandin::SqliteHooks informixHooks();

// The session whose call runs on this thread, set at every call of the
// library: its user for USER and the catalog, and whether its database is
// ANSI-compliant (which refuses a text too long for its column).
void setCurrentContext(const std::string& user, bool ansi);

// Fills the catalog tables of the session's connection afresh from the
// database's tables. usertype: "D" for a DBA, else "R"; procedures: the
// server's setting "procedures" ("name:arguments,...").
kvstandin::Status refreshCatalog(kvstandin::Session* session, const std::string& user, const std::string& userType,
                                 const std::string& version, const std::string& procedures);

// The client's type code and length of a declared type ("" for an
// expression: kind decides).
void describeDeclared(const kvstandin::DeclaredType& declared, kvstandin::Value::Kind firstValue,
                      kvstandin::Column* column);

// The parameter of the last SQLite error mapped on this thread ("" when it
// had none), taken once.
std::string takeMappedParameter();

}  // namespace infstandin
