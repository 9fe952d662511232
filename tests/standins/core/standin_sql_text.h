// Pieces of SQL text that the vendor stand-ins read and write alike (in
// their SQLite dialects and in what their libraries parse themselves): ASCII
// case, white space at the ends, string literals and identifiers with their
// quotes doubled, the end of a quoted run, and a SQLite function's argument
// as text.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>

namespace kvstandin {

// text with a to z made A to Z; every other byte as it stands.
std::string asciiUpper(std::string text);

// text without the white space (blank, tab, line breaks, form feed,
// vertical tab) at either end.
std::string trimSpace(const std::string& text);

// text as a SQL string literal: in single quotes, each one inside doubled.
std::string sqlQuote(const std::string& text);
// name as a SQL identifier: in double quotes, each one inside doubled.
std::string sqlIdentifier(const std::string& name);

// Where the run that sql[open] (a single or double quote) opens ends: the
// offset just past its closing quote, a doubled quote staying inside the run;
// sql.size() when the run is not closed.
size_t quotedRunEnd(const std::string& sql, size_t open);

// A SQLite function's argument as text ("" for NULL), embedded zero bytes
// kept.
std::string sqliteArgText(sqlite3_value* value);

}  // namespace kvstandin
