// The Ingres dialect over the stand-in core's SQLite-backed mode, and the
// value texts the stand-in shares with it.
//
// Rewrite: a "+" with a quoted string or a CHAR catalog column beside it is
// concatenation ("||"); a quoted 'yyyy_mm_dd[ hh:mm:ss]' (the driver's date
// escapes) becomes 'yyyy-mm-dd[ hh:mm:ss]'; the word TID is the rowid.
// Functions: date, date_part, lowercase and uppercase (and lower and
// upper: every Windows-1252 letter), concat, left, right, trim (trailing
// blanks), locate, size, username, log (natural), and the catalog's
// helpers. What the server keeps of a value written into a column (the
// core's column fits, standin_column_fit.h): a text written into a
// CHAR(n) or VARCHAR(n) column keeps its first n bytes; a number outside
// its INTEGER1, SMALLINT, INTEGER or MONEY column, a text that is no
// number for one, and a text that is no date of the calendar for a DATE
// column are refused with the generic error of a data exception (-40200).
// SQLite's errors are the server's generic errors: a duplicate key or NULL
// for a NOT NULL column -30210, no table -30100, no column -30110, an
// object that exists -30200, a syntax error -31000, values that do not
// match the columns -32000, a lock -49900.
// Catalog: TEMP views iitables, iicolumns, iiindexes, iiindex_columns,
// iiregistrations, iidbconstants, iidbcapabilities over the database's
// tables. A table whose SQLite name is "owner.name" belongs to that owner;
// any other to the session's user. An index whose name begins with "hash"
// has the storage structure HASH. The indexes of a table's constraints
// (primary key, unique columns) are listed as the server names them
// ("$<table>_u<eight digits>"), a key of one INTEGER column among them
// though SQLite makes no index for it. Names are folded as the server's
// dbNameCase setting says (UPPER, LOWER: the default, or MIXED).
// Server settings read: dbNameCase, dbmsType (INGRES), sqlLevel (00605),
// dba (ingdba).
//
// Types (the Ingres codes): INTEGER/INTEGER4 30/4, SMALLINT/INTEGER2 30/2,
// INTEGER1/TINYINT 30/1, FLOAT/FLOAT8/DOUBLE 31/8, FLOAT4/REAL 31/4,
// CHAR(n)/C(n) 20/n, VARCHAR(n)/TEXT(n) 21/n, DATE 3/12, MONEY 5/8; in
// iicolumns any other declared type (INT among them) is -1 with its name.
// Dates are kept as ISO text ("yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss").
#pragma once

#include "tests/standins/core/standin_hooks.h"
#include "tests/standins/core/standin_server.h"

#include <string>

namespace ing4standin {

kvstandin::SqliteHooks ingresHooks();

// The session whose statements run next (its user, its server's settings),
// for the SQL functions.
void setCurrent(const kvstandin::Server* server, const std::string& user);
// A name folded by the server's dbNameCase setting.
std::string foldName(const kvstandin::Server& server, const std::string& name);

// Ingres date text ("04-jul-1995 10:11:12", "04-Jul-1995", the driver's
// escapes' "1995_07_04") or ISO text as ISO; false when it is neither.
bool dateToIso(const std::string& text, std::string* iso);
// ISO text as the Ingres date text the run time hands out (month lower
// case, no time for a date without one); false when it is not a date.
bool isoToIngres(const std::string& iso, std::string* text);

}  // namespace ing4standin
