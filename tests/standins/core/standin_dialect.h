// What the vendor stand-ins' SQLite dialects share, so that each keeps only
// its own vendor's names and numbers:
//
//   - exact values: SQLite keeps a NUMERIC column's values as doubles
//     (about 15 digits) and turns a text of digits into a number in a
//     column without CHAR, CLOB or TEXT in its type. A dialect declares the
//     columns whose values must stay as given with exactType: a long text
//     ("LONG") becomes "LONG_KV_TEXT", kept as given; a wide decimal
//     ("NUMBER(32,10)") becomes "NUMBER_KV_DECIMAL_TEXT(32,10) COLLATE
//     kv_decimal": every value is kept as its decimal text, and the
//     collation (registerDecimalCollation) compares and sorts them by their
//     values, against one another and against numbers, so that ORDER BY,
//     comparisons, MIN and MAX are numeric. A bound decimal goes in as
//     exactNumber makes it. DeclaredType::parse gives the declared base
//     back ("LONG", "NUMBER").
//   - decimal texts compared, rounded to a column's scale and checked
//     against its precision (compareDecimalTexts, fitDecimal), and the days
//     of a month: what a dialect's column fits (standin_hooks.h) need;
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
// takes off again: a text kept as given, and a decimal kept as its text
// (the word TEXT gives the column SQLite's text affinity).
constexpr const char kExactTextMarker[] = "_KV_TEXT";
constexpr const char kExactDecimalMarker[] = "_KV_DECIMAL_TEXT";
// The collation of exact decimal columns.
constexpr const char kDecimalCollation[] = "kv_decimal";

// The SQLite type of a column whose values stay as given: a decimal
// (decimal true) or a text.
std::string exactType(const DeclaredType& declared, bool decimal);

// The column types of a CREATE TABLE, or of the columns an ALTER TABLE ...
// ADD adds, rewritten: typeFor gets each column's declared type and gives
// the text to declare instead, or "" to keep it. Any other text comes back
// as it is.
std::string rewriteColumnTypes(const std::string& sql, const std::function<std::string(const DeclaredType&)>& typeFor);

// A decimal text ("-12.50", "1e3") as the value to bind for it: an integer
// when it is one that fits 64 bits, a float when it has at most 15
// significant digits (which SQLite writes back as the same text), else its
// canonical text ("-12.5", never an exponent), which an exact column keeps
// as it is. Null for text that is no number.
Value exactNumber(const std::string& decimal);

// The text with each number literal that a double cannot hold exactly (a
// value exactNumber keeps as text: more than 15 significant digits, or a
// whole number beyond 64 bits) written as its canonical decimal text under
// the decimal collation, ('-12345678901234567890.5' COLLATE kv_decimal),
// sign included when the sign is its own; SQLite would read such a literal
// as a double and lose its last digits. Quoted runs, comments, names and
// parameter numbers (?12, :V001) stay as they are, and so does every
// narrower literal.
std::string exactDecimalLiterals(const std::string& sql);
// Whether an expression's text is one such literal.
bool isExactDecimalLiteral(const std::string& expression);

// Registers the collation kDecimalCollation on a connection: decimal texts
// (and numbers written as text) by their values; a text that is no number
// after every number, such texts by their bytes.
Status registerDecimalCollation(sqlite3* db);

// ---- decimals

// Compares two decimal texts by value: below 0, 0 or above 0. A text that
// is no number compares after every number, such texts by their bytes.
int compareDecimalTexts(const std::string& a, const std::string& b);

// What a column of a precision and a scale makes of a decimal text.
enum class DecimalFit { Kept, TooWide, NotANumber };
// Rounds decimal half away from zero to scale digits behind the point
// (scale < 0: to precision significant digits; precision < 0 as well: not
// at all), then checks that at most precision - scale digits stand before
// the point (TooWide otherwise; no check without a precision or scale).
// *kept gets the canonical text of the rounded value ("-12.5", "0.25",
// "100", "0").
DecimalFit fitDecimal(const std::string& decimal, int32_t precision, int32_t scale, std::string* kept);

// ---- dates

// The days of a month of the Gregorian calendar; 0 for a month outside
// 1..12.
int daysInMonth(int year, int month);

// ---- catalogs

// An SQL condition, for a catalog view, that holds for the main database's
// table `table` (an expression naming it, "t.name") when its primary key
// is one INTEGER column: that column is SQLite's rowid, for which
// pragma_index_list lists no index, where a server has the key's index.
std::string rowidKeyCondition(const std::string& table);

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

// ValueCount: an INSERT's values are more or fewer than its columns;
// NoIndex: DROP INDEX of an index that does not exist; DuplicateColumn: a
// column named twice in CREATE TABLE, or one ALTER TABLE ADD adds again.
enum class SqliteFailure {
  UniqueKey, NotNull, NoTable, NoColumn, Exists, Syntax, Busy, ValueCount, NoIndex, DuplicateColumn, Other
};
struct SqliteFailureInfo {
  SqliteFailure kind = SqliteFailure::Other;
  std::string name;  // the table, column or object the message names ("" when none)
  long columns = -1;  // ValueCount: the columns the INSERT writes
  long values = -1;   // ValueCount: the values it gives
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
