// What the vendor stand-ins' SQLite dialects share, so that each keeps only
// its own vendor's names and numbers:
//
//   - exact values: SQLite keeps a NUMERIC column's values as doubles
//     (about 15 digits) and turns a text of digits into a number in a
//     column without CHAR, CLOB or TEXT in its type. A dialect declares the
//     columns whose values must stay as given with exactType: a long text
//     ("LONG") becomes "LONG_KV_TEXT", kept as given; a wide decimal
//     ("NUMBER(32,10)") becomes "NUMBER_KV_EXACT(32,10)", still NUMERIC, and
//     a bound decimal goes in as exactNumber makes it: a number when a
//     double holds it exactly, else its text as a BLOB, which no affinity
//     changes and which a fetch from such a column gives back as text
//     (such values compare equal to the same value bound alike, and sort
//     after the numbers). DeclaredType::parse gives the declared base back
//     ("LONG", "NUMBER").
//   - the kind of an expression's value, which SQLite does not declare:
//     the first row's value when there is one, else what the expression's
//     outermost function gives (count, length, sum ... are numbers);
//   - SQLite's failures in the terms every server has a number for;
//   - letter case beyond ASCII: the servers of the Oracle7, Informix and
//     Ingres stand-ins hold the drivers' Windows-1252 text, whose accented
//     letters SQLite's upper() and lower() leave alone (they change A to Z
//     only); registerWindows1252Case gives a dialect ones that change every
//     letter.
#pragma once

#include "tests/standins/core/standin_hooks.h"
#include "tests/standins/core/standin_types.h"

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

namespace kvstandin {

// ---- exact values

// The markers exactType puts behind a type's base, which DeclaredType::parse
// takes off again: a text kept as given, and a decimal kept exactly.
constexpr const char kExactTextMarker[] = "_KV_TEXT";
constexpr const char kExactDecimalMarker[] = "_KV_EXACT";

// The SQLite type of a column whose values stay as given: a decimal
// (decimal true) or a text.
std::string exactType(const DeclaredType& declared, bool decimal);

// The column types of a CREATE TABLE, or of the columns an ALTER TABLE ...
// ADD adds, rewritten: typeFor gets each column's declared type and gives
// the text to declare instead, or "" to keep it. Any other text comes back
// as it is.
std::string rewriteColumnTypes(const std::string& sql, const std::function<std::string(const DeclaredType&)>& typeFor);

// A decimal text ("-12.50", "1e3") as the value SQLite keeps exactly: an
// integer when it is one that fits 64 bits, a float when the double reads
// back as the same number, else its canonical text as bytes (a BLOB).
// Null for text that is no number.
Value exactNumber(const std::string& decimal);

// ---- expressions

// The kind of value an expression's text gives when the first row does not
// tell: Integer for count, length and the like, Float for avg and the
// like, Null when its text does not say.
Value::Kind expressionKind(const std::string& expression);
// The items of a SELECT's select list as written (each without its alias),
// split at the commas outside parentheses and quotes; empty when sql is no
// SELECT.
std::vector<std::string> selectListItems(const std::string& sql);

// ---- failures

enum class SqliteFailure { UniqueKey, NotNull, NoTable, NoColumn, Exists, Syntax, Busy, Other };
struct SqliteFailureInfo {
  SqliteFailure kind = SqliteFailure::Other;
  std::string name;  // the table, column or object the message names ("" when none)
};
// What an SQLite failure (extended code, message) is.
SqliteFailureInfo classifySqliteFailure(int code, const std::string& message);

// ---- letter case

// Windows-1252 text with every letter in upper or lower case.
std::string windows1252Upper(std::string text);
std::string windows1252Lower(std::string text);

// upper() and lower() of Windows-1252 on a connection, for a dialect's
// registerFunctions.
Status registerWindows1252Case(sqlite3* db);

}  // namespace kvstandin
