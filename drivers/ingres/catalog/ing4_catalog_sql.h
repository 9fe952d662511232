// The catalog queries of the Ingres driver over the standard catalog views
// (iitables, iicolumns, iiindexes, iiindex_columns, iiregistrations), and
// the mapping of catalog values onto ODBC's. Pure functions over text, so
// that unit tables check the texts the server receives.
//
// Visible owners: the user, the DBA and the system owner ("$INGRES" where
// identifiers are upper case, else "$ingres"); a table of the DBA or the
// system owner is shown only when the user has none of that name. Names are
// written as single-quoted literals with their quotes doubled, compared
// with "=", and only given when the argument holds no wildcard (otherwise
// the query is not restricted by it and the framework's pattern filter
// decides). An owner argument (without wildcards) names the owner
// outright: the rows are that owner's tables, the ones the user's tables
// hide among them (they are still reached as owner.table); an owner that
// is not visible finds nothing.
#pragma once

#include <cstdint>
#include <string>

struct Ing4CatalogOwners {
  std::string user;
  std::string dba;
  std::string system;
};

// The owners seen under identifier case (1 upper, 2 lower, 3 mixed).
Ing4CatalogOwners ing4CatalogOwners(const std::string& user, const std::string& dba, int identifierCase);
// text as a single-quoted literal, its quotes doubled.
std::string ing4Quoted(const std::string& text);
// text upper-cased (case 1), lower-cased (2) or as it is (3).
std::string ing4FoldCase(const std::string& text, int identifierCase);
// Whether a catalog pattern (escapes kept, "\" the escape) holds a "%" or
// "_" that is not escaped.
bool ing4HasWildcard(const std::string& pattern);

// Table-type bits of the tables query.
enum : uint32_t { ing4TablesTable = 0x1, ing4TablesView = 0x2, ing4TablesSystem = 0x4 };

// SQLTables' search (types: the bits asked, at least one); owner and
// table null for every one. Its columns: table_name, table_type+system_use
// (TABLE_TYPE, ing4TableType), table_owner.
std::string ing4TablesQuery(const Ing4CatalogOwners& owners, const std::string* owner, const std::string* table,
                            uint32_t types, bool star);
// SQLTables' list of owners: the visible owners that own a table or view.
std::string ing4OwnersQuery(const Ing4CatalogOwners& owners);
// SQLColumns' query; owner, table and column null when not given.
std::string ing4ColumnsQuery(const Ing4CatalogOwners& owners, const std::string* owner, const std::string* table,
                             const std::string* column);
// SQLStatistics' query of table (of owner, when not null); with tableRow
// the table's own statistics row is added.
std::string ing4StatisticsQuery(const Ing4CatalogOwners& owners, const std::string* owner, const std::string& table,
                                bool uniqueOnly, bool tableRow);
// Whether text is a name the server reads without quotes: letters,
// digits, "_" and the special characters "@#$", not empty.
bool ing4IsPlainName(const std::string& text);
// The probe of SQLSpecialColumns: whether the table (owner.table when an
// owner is named) has tuple ids.
std::string ing4SpecialQuery(const std::string* owner, const std::string& table);

// TABLE_TYPE of a tables row: name (trailing blanks cut) and the
// table_type+system_use text.
const char* ing4TableType(const std::string& name, const std::string& typeAndUse, bool star);
// DATA_TYPE of a column: column_ingdatatype (its absolute value),
// column_length, and column_datatype where the type is -1. 0 for a type
// the table does not know.
int16_t ing4ColumnDataType(int32_t ingType, int32_t length, const std::string& dataType);
// TYPE of a statistics row: 2 hashed, 0 table statistics (null structure),
// 3 other.
int16_t ing4IndexType(const std::string* storageStructure);
