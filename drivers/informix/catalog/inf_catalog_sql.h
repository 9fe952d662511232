// The system-catalog queries of the Informix driver's catalog functions,
// over the informix.sys* tables. Pure functions of the call's arguments, so
// that unit tests read the exact text.
//
// Every value goes into the text as a string literal, its quotes doubled:
// names compared with "=" and "in (", and patterns after "like", which
// also get a "%" before their closing quote (so an owner "scott" also
// matches "scottie"; the framework filters the rows by the pattern
// afterwards). Owner values are lower-cased unless the database is ANSI;
// table, column and procedure names always are.
#pragma once

#include <cstdint>
#include <string>

// 'text' with quotes doubled.
std::string infQuoted(const std::string& text);
// The text in lower case (ASCII letters).
std::string infLowered(const std::string& text);

// SQLTables listing owners.
std::string infOwnersQuery();

// Bits of the table types asked for.
enum : uint32_t { infTypesTable = 1, infTypesView = 2, infTypesSystem = 4, infTypesSynonym = 16 };
// SQLTables: types a mask of infTypes... (not 0); restrictTo the user whose
// own and granted tables alone are listed (empty: every table); owner and
// table patterns (null: none).
std::string infTablesQuery(uint32_t types, const std::string& restrictTo, const std::string* owner,
                           const std::string* table);

// SQLColumns: owner, table and column patterns (null: none); rows by owner,
// table name and column number.
std::string infColumnsQuery(const std::string* owner, const std::string* table, const std::string* column);

// SQLProcedures for user: the procedures granted to public or user (in an
// ANSI database also those user owns); owner and procedure patterns.
std::string infProceduresQuery(const std::string& user, bool ansi, const std::string* owner,
                               const std::string* procedure);

// SQLStatistics' first query: the table's columns by number.
std::string infStatisticsColumnsQuery(const std::string& table, const std::string* owner);
// SQLStatistics' index rows of the table of owner; withTable adds the table's
// own statistics row.
std::string infStatisticsQuery(const std::string& table, const std::string& owner, bool uniqueOnly, bool withTable);

// SQLSpecialColumns' probe: "SELECT ROWID FROM" the table (the owner in
// double quotes in an ANSI database).
std::string infSpecialQuery(const std::string* owner, const std::string& table, bool ansi);
