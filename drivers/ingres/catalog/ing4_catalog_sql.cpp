// The catalog queries and value mapping; see ing4_catalog_sql.h.
#include "drivers/ingres/catalog/ing4_catalog_sql.h"

#include "base/base_types.h"

namespace {

// Builds the body of an SQL "in(...)" list from the three visible owners, each quoted. For
// example, user bob, DBA sa and the lower-case system owner give 'bob','sa','$ingres'.
std::string ownerList(const Ing4CatalogOwners& owners) {
  return ing4Quoted(owners.user) + "," + ing4Quoted(owners.dba) + "," + ing4Quoted(owners.system);
}

// Upper-cases ASCII letters only, so matching against the fixed type names below does not depend
// on the locale; every other byte passes through unchanged.
std::string upperText(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// Cuts trailing blanks and NUL bytes, which pad fixed-width catalog values, and then any leading
// blanks. For example, "  CHAR \0\0" becomes "CHAR", and an all-blank text becomes empty.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

}  // namespace

Ing4CatalogOwners ing4CatalogOwners(const std::string& user, const std::string& dba, int identifierCase) {
  Ing4CatalogOwners owners;
  owners.user = user;
  owners.dba = dba;
  // Every identifierCase other than 1, whether lower, mixed or unknown, gets the lower-case system
  // owner. The user and DBA names are stored exactly as passed, with no folding.
  owners.system = identifierCase == 1 ? "$INGRES" : "$ingres";
  return owners;
}

std::string ing4Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    // The quote is written twice, so it cannot end the literal: O'Hara becomes 'O''Hara'. An empty
    // text gives ''.
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Only ASCII letters change, and any identifierCase other than 1 or 2 returns the text as it is.
std::string ing4FoldCase(const std::string& text, int identifierCase) {
  std::string out = text;
  for (char& c : out) {
    if (identifierCase == 1 && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (identifierCase == 2 && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

bool ing4HasWildcard(const std::string& pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A backslash makes the scan skip the next character, whatever it is. So "a\_b" has no
    // wildcard, while in "a\\_b" the second backslash is the escaped character and the "_" after
    // it counts. A backslash at the end simply ends the scan.
    if (pattern[i] == '\\') {
      ++i;
      continue;
    }
    if (pattern[i] == '%' || pattern[i] == '_') return true;
  }
  return false;
}

std::string ing4TablesQuery(const Ing4CatalogOwners& owners, const std::string* owner, const std::string* table,
                            uint32_t types, bool star) {
  const std::string user = ing4Quoted(owners.user);
  // Concatenating table_type and system_use gives the two-character text that ing4TableType reads.
  // Rows of type 'I' are always left out.
  std::string text = "select distinct table_name,table_type+system_use,table_owner from iitables where "
                     "table_type<>'I'and table_owner in(" + ownerList(owners) + ")";
  if (owner) {
    // The in-list above still applies, so an owner outside the three visible ones finds no rows.
    text += "AND table_owner=" + ing4Quoted(*owner);
  } else {
    // This is a correlated subquery. The user's own rows always pass, and a DBA or system row
    // passes only when the user has no table of the same name.
    text += "and(table_owner=" + user + "or not exists(select 1 from iitables c where c.table_owner=" + user +
            "and c.table_name=iitables.table_name))";
  }
  if (table) text += "AND table_name=" + ing4Quoted(*table);
  // Without its type bit, only user-owned rows (system_use 'U') of that type are removed; tables
  // and views marked 'S' are governed only by the system bit.
  if (!(types & ing4TablesTable)) text += "AND NOT(TABLE_TYPE='T'AND system_use='U')";
  if (!(types & ing4TablesView)) text += "AND NOT(TABLE_TYPE='V'AND system_use='U')";
  if (!(types & ing4TablesSystem)) text += " AND SYSTEM_USE<>'S'";
  // The registrations branch carries none of the owner, name or type conditions above. It appends
  // 'U' so its type text reads as a user object, and the union merges any duplicate rows.
  if (star)
    text += " union select distinct object_name,object_type+'U',object_owner from iiregistrations where "
            "object_type <>'I'";
  return text;
}

std::string ing4OwnersQuery(const Ing4CatalogOwners& owners) {
  // Uses the same visible owners and 'I' exclusion as the tables query, but not the rule that
  // hides DBA and system tables.
  return "select distinct table_owner from iitables where table_type<>'I'and table_owner in(" + ownerList(owners) +
         ")";
}

std::string ing4ColumnsQuery(const Ing4CatalogOwners& owners, const std::string* owner, const std::string* table,
                             const std::string* column) {
  std::string text =
      "select distinct a.table_owner,a.table_name,a.column_name,a.column_ingdatatype,a.column_length,"
      "a.column_scale,a.column_nulls,a.column_sequence,a.column_datatype from iicolumns a, iitables b where "
      "b.table_name=a.table_name and b.table_type <>'I' and ";
  if (owner) {
    text += "a.table_owner in(" + ownerList(owners) + ")AND a.table_owner=" + ing4Quoted(*owner);
  } else {
    // Rows pass when they are the user's, or belong to the DBA or system owner and the user has no
    // table of the same name. The join to iitables (b) supplies the name for that check and the
    // 'I' exclusion.
    text += "(a.table_owner=" + ing4Quoted(owners.user) + "or(a.table_owner in(" + ing4Quoted(owners.dba) + "," +
            ing4Quoted(owners.system) + ")and not exists(select 1 from iitables c where c.table_owner=" +
            ing4Quoted(owners.user) + "and c.table_name=b.table_name)))";
  }
  if (table) text += "AND b.table_name=" + ing4Quoted(*table);
  if (column) text += " AND a.column_name=" + ing4Quoted(*column);
  // Sorts by table_name and then column_sequence, which are the second and eighth selected
  // columns.
  return text + "order by 2, 8";
}

std::string ing4StatisticsQuery(const Ing4CatalogOwners& owners, const std::string* owner, const std::string& table,
                                bool uniqueOnly, bool tableRow) {
  std::string text =
      "SELECT base_owner,base_name,unique_rule,a.index_name,storage_structure,key_sequence,column_name,"
      "sort_direction FROM iiindexes a,iiindex_columns b WHERE a.index_name=b.index_name and base_name=" +
      ing4Quoted(table);
  // The table name is always required. uniqueOnly keeps only indexes whose unique_rule is 'U'.
  if (uniqueOnly) text += "AND unique_rule='U'";
  if (owner) {
    text += "AND base_owner in(" + ownerList(owners) + ")AND base_owner=" + ing4Quoted(*owner);
  } else {
    // This applies the same hiding rule as the columns query, with base_name as the table that the
    // user's own tables may shadow.
    text += "AND(base_owner=" + ing4Quoted(owners.user) + "or(base_owner in(" + ing4Quoted(owners.dba) + "," +
            ing4Quoted(owners.system) + ")and not exists(select 1 from iitables where table_owner=" +
            ing4Quoted(owners.user) + "and table_name=base_name)))";
  }
  if (tableRow) {
    // Adds one row per matching table whose columns are all NULL except the name. Its NULL
    // storage_structure makes ing4IndexType report it as the table's statistics row. This row
    // checks the visible owners but not the hiding rule.
    text += "UNION SELECT distinct NULL,table_name,NULL,NULL,NULL,NULL,NULL,NULL FROM iitables where "
            "table_type<>'I'and table_name=" + ing4Quoted(table) + "AND table_owner in(" + ownerList(owners) + ")";
    if (owner) text += "AND table_owner=" + ing4Quoted(*owner);
  }
  return text;
}

bool ing4IsPlainName(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    // Only ASCII letters and digits count, so any byte outside ASCII, a blank or a quote makes the
    // name need quoting.
    if (!letter && !digit && c != '_' && c != '@' && c != '#' && c != '$') return false;
  }
  return true;
}

std::string ing4SpecialQuery(const std::string* owner, const std::string& table) {
  // The owner and table are inserted unquoted, giving "SELECT TID FROM owner.table" or "SELECT TID
  // FROM table".
  return "SELECT TID FROM " + (owner ? *owner + "." : std::string()) + table;
}

const char* ing4TableType(const std::string& name, const std::string& typeAndUse, bool star) {
  // The checks run in order: a second character 'S' means system ("VS" is SYSTEM TABLE). With
  // star, a name beginning "ii" in any case is also system. A first character 'V' means VIEW
  // ("VU"), and anything else, including empty text, is TABLE.
  if (typeAndUse.size() >= 2 && typeAndUse[1] == 'S') return "SYSTEM TABLE";
  if (star && name.size() >= 2 && (name[0] == 'i' || name[0] == 'I') && (name[1] == 'i' || name[1] == 'I'))
    return "SYSTEM TABLE";
  if (!typeAndUse.empty() && typeAndUse[0] == 'V') return "VIEW";
  return "TABLE";
}

int16_t ing4ColumnDataType(int32_t ingType, int32_t length, const std::string& dataType) {
  // For -1 the type comes from the column_datatype name. INT and FLOAT use the length to pick a
  // width: INT of length 2 is SQL_SMALLINT, and FLOAT of length 8 is SQL_DOUBLE. An unknown name
  // gives 0.
  if (ingType == -1) {
    const std::string name = upperText(trimmed(dataType));
    if (name == "INTEGER") return SQL_INTEGER;
    if (name == "INT") return length == 1 ? SQL_TINYINT : length == 2 ? SQL_SMALLINT : SQL_INTEGER;
    if (name == "SMALLINT") return SQL_SMALLINT;
    if (name == "FLOAT") return length == 4 ? SQL_REAL : SQL_DOUBLE;
    if (name == "REAL") return SQL_REAL;
    if (name == "DOUBLE") return SQL_DOUBLE;
    if (name == "CHARACTER" || name == "CHAR" || name == "C") return SQL_CHAR;
    if (name == "VARCHAR" || name == "TEXT") return SQL_VARCHAR;
    if (name == "DATE") return SQL_TIMESTAMP;
    if (name == "MONEY") return SQL_DECIMAL;
    return 0;
  }
  // Taking the absolute value makes nullable and plain forms alike: -30 with length 1 gives
  // SQL_TINYINT, and -31 with length 4 gives SQL_REAL. Type 5 (money) becomes SQL_DECIMAL.
  switch (ingType < 0 ? -ingType : ingType) {
    case 5:
    case 10: return SQL_DECIMAL;
    case 20:
    case 32: return SQL_CHAR;
    case 21:
    case 37: return SQL_VARCHAR;
    case 30: return length == 1 ? SQL_TINYINT : length == 2 ? SQL_SMALLINT : SQL_INTEGER;
    case 31: return length == 4 ? SQL_REAL : SQL_DOUBLE;
    case 3: return SQL_TIMESTAMP;
    default: return 0;
  }
}

int16_t ing4IndexType(const std::string* storageStructure) {
  // A null structure comes from the tableRow union row of the statistics query. A padded "hash   "
  // counts as hashed once trimmed and upper-cased.
  if (!storageStructure) return SQL_TABLE_STAT;
  const std::string structure = upperText(trimmed(*storageStructure));
  return structure == "HASH" ? SQL_INDEX_HASHED : SQL_INDEX_OTHER;
}
