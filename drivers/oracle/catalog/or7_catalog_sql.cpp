// The dictionary queries of the catalog functions; see or7_catalog_sql.h.
#include "drivers/oracle/catalog/or7_catalog_sql.h"

namespace {

// Gives "@" + link, or nothing for the local database. For example, "sys.dba_catalog" + at("hq")
// gives "sys.dba_catalog@hq".
std::string at(const std::string& link) { return link.empty() ? std::string() : "@" + link; }

// An absent pattern adds nothing. Otherwise the condition starts with "and " and uses backslash as
// the escape character. For example, owner pattern "A%" gives "and owner like'A%'escape'\'".
std::string like(const char* column, const std::string* pattern) {
  if (!pattern) return std::string();
  return std::string("and ") + column + " like" + or7QuoteLiteral(*pattern) + "escape'\\'";
}

// The trailing blank after USER keeps it apart from the "and" that follows it in the text.
std::string ownerEquals(const std::string* owner) { return owner ? or7QuoteLiteral(*owner) : "USER "; }

}  // namespace

// Null or empty text is refused. Each character must come from the listed set, so a quote, a blank
// or a semicolon fails.
bool or7IsValidLinkName(const unsigned char* text) {
  if (!text || !text[0]) return false;
  for (const unsigned char* p = text; *p; ++p) {
    const unsigned char c = *p;
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '$' || c == '#' || c == '.' || c == '@';
    if (!ok) return false;
  }
  return true;
}

// For example, it's becomes 'it''s'.
std::string or7QuoteLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// For example, a"b becomes "a""b".
std::string or7QuoteIdentifier(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string or7OwnersQuery() { return "select username from sys.all_users where username<>'_NEXT_USER'"; }

// Each link name appears once, even when both PUBLIC and the current user own it.
std::string or7QualifiersQuery() {
  return "select distinct db_link from sys.all_db_links where owner in('PUBLIC',user)";
}

// The '~' seed keeps the IN list valid whatever types are chosen, since each type adds ",'X'".
// With table and system-table both set, or neither, there is no owner filter beyond the patterns.
// With system tables alone, only SYS and SYSTEM are kept. With the comments view, synonyms are not
// in the main query and come from a second query on _synonyms instead.
std::string or7TablesQuery(const std::string& prefix, const std::string& link, bool comments, uint32_t types,
                           const std::string* owner, const std::string* table) {
  const uint32_t all = or7TypeTable | or7TypeView | or7TypeSystemTable | or7TypeSynonym;
  if ((types & all) == 0) types = all;
  const bool allTypes = (types & all) == all;
  const bool tables = (types & (or7TypeTable | or7TypeSystemTable)) != 0;
  const bool views = (types & or7TypeView) != 0;
  const bool system = (types & or7TypeSystemTable) != 0;
  const bool plainTables = (types & or7TypeTable) != 0;
  const bool synonyms = (types & or7TypeSynonym) != 0;
  std::string main;
  main = "select owner,table_name,table_type,";
  main += comments ? "comments" : "NULL";
  main += " from sys." + prefix + (comments ? "_tab_comments" : "_catalog") + at(link);
  main += " where table_type in('~'";
  if (tables) main += ",'TABLE'";
  if (views) main += ",'VIEW'";
  if (synonyms && !comments) main += ",'SYNONYM'";
  main += ")";
  if (!system) {
    main += "and owner not in('SYS','SYSTEM')";
  } else if (!plainTables) {
    main += "and owner in('SYS','SYSTEM')";
  }
  main += like("owner", owner);
  main += like("table_name", table);
  if (!comments || !synonyms) return main;
  std::string synonymQuery = "select owner,synonym_name,'SYNONYM',NULL from sys." + prefix + "_synonyms" + at(link) +
                             " where 1=1 ";
  // When every type is asked for, no owner filter is added to the synonym query.
  if (!allTypes) {
    if (!system) {
      synonymQuery += "and owner not in('SYS','SYSTEM')and table_owner not in('SYS','SYSTEM')";
    } else if (!plainTables) {
      synonymQuery += "and(owner in('SYS','SYSTEM')or table_owner in('SYS','SYSTEM'))";
    }
  }
  synonymQuery += like("owner", owner);
  synonymQuery += like("synonym_name", table);
  // When only synonyms are asked for, the synonym query stands alone. Otherwise the two queries
  // are joined with union all.
  if (tables || views) return main + "union all " + synonymQuery;
  return synonymQuery;
}

// The comments variant joins _col_comments on owner, table and column name. Rows are ordered by
// owner, table and column_id.
std::string or7ColumnsQuery(const std::string& prefix, const std::string& link, bool comments,
                            const std::string* owner, const std::string* table, const std::string* column) {
  std::string text =
      "select a.owner,a.table_name,a.column_name,data_type,data_length,data_precision,data_scale,nullable,";
  text += comments ? "comments from sys." : "NULL from sys.";
  text += prefix + "_tab_columns" + at(link);
  if (comments) {
    text += " a,sys." + prefix + "_col_comments" + at(link) +
            " b where a.owner=b.owner and a.table_name=b.table_name and a.column_name=b.column_name ";
  } else {
    text += " a where 1=1 ";
  }
  text += like("a.owner", owner);
  text += like("a.table_name", table);
  text += like("a.column_name", column);
  return text + "order by 1,2,column_id";
}

std::string or7StatisticsQuery(const std::string& prefix, const std::string& link, const std::string* owner,
                               const std::string& table, bool uniqueOnly, bool tableRow) {
  // Index rows carry a literal 3 in column 6. The optional union adds one row per matching table,
  // with 0 and NULLs in those places.
  std::string text = "select a.table_owner,a.table_name,uniqueness,a.owner,a.index_name,3,column_position,"
                     "column_name from sys." +
                     prefix + "_indexes" + at(link) + " a,sys." + prefix + "_ind_columns" + at(link) +
                     " b where a.owner=index_owner and a.index_name=b.index_name and a.table_owner=" +
                     ownerEquals(owner) + "and a.table_name=" + or7QuoteLiteral(table);
  if (uniqueOnly) text += "and uniqueness='UNIQUE'";
  if (tableRow) {
    text += "union all select c.owner,c.table_name,NULL,NULL,NULL,0,0,NULL from sys." + prefix + "_tables" +
            at(link) + " c where c.owner=" + ownerEquals(owner) + "and c.table_name=" + or7QuoteLiteral(table);
  }
  return text;
}

std::string or7PrimaryKeysQuery(const std::string& prefix, const std::string& link, const std::string* owner,
                                const std::string& table) {
  // Only constraints of type 'P' are read, one row per key column with its position.
  return "select a.owner,a.table_name,b.column_name,b.position,a.constraint_name from sys." + prefix +
         "_constraints" + at(link) + " a,sys." + prefix + "_cons_columns" + at(link) +
         " b where a.owner=b.owner and a.constraint_name=b.constraint_name and a.constraint_type='P'and a.owner=" +
         ownerEquals(owner) + "and a.table_name=" + or7QuoteLiteral(table);
}

std::string or7ProceduresQuery(const std::string& prefix, const std::string& link, const std::string* owner,
                               const std::string* name) {
  // Owner and name are tested with LIKE but without an escape clause, unlike the other builders.
  std::string text = "select owner,object_name,object_type from sys." + prefix + "_objects" + at(link) +
                     " where object_type in('FUNCTION','PROCEDURE')";
  if (owner) text += "and owner like" + or7QuoteLiteral(*owner);
  if (name) text += "and object_name like" + or7QuoteLiteral(*name);
  return text;
}

std::string or7SpecialQuery(const std::string* owner, const std::string& table, const std::string& link) {
  // Quoting keeps the names exact: their case stays as given and blanks are kept.
  std::string text = "SELECT ROWID FROM ";
  if (owner) text += or7QuoteIdentifier(*owner) + ".";
  text += or7QuoteIdentifier(table);
  if (!link.empty()) text += "@" + or7QuoteIdentifier(link);
  return text;
}

std::string or7PrefixProbe(const std::string& link) { return "select 1 from sys.dba_catalog" + at(link); }

// The mapping goes by the first letter of the type. A length that is absent or 0 becomes 128 for
// the sizes. For example, VARCHAR2 with length 30 gives type 12 and precision 30. For 'N', a
// precision gives DECIMAL, a scale alone gives DOUBLE named NUMBER, and neither gives DECIMAL 38.
bool or7DictionaryType(const std::string& dataType, const int32_t* length, const int32_t* precision,
                       const int32_t* scale, Or7ColumnType* out) {
  *out = Or7ColumnType();
  if (dataType.empty()) return false;
  out->typeName = dataType;
  const int32_t size = length && *length ? *length : 128;
  switch (dataType[0]) {
    case 'C':
      out->sqlType = 1;  // SQL_CHAR
      out->hasPrecision = true;
      out->precision = size;
      return true;
    case 'D':
      out->sqlType = 11;  // SQL_TIMESTAMP
      out->hasPrecision = true;
      out->precision = 19;
      return true;
    case 'F':
      out->sqlType = 8;  // SQL_DOUBLE
      return true;
    case 'L':
      // Only the 4-character name (LONG) maps to -1. Longer names starting with L map to -4.
      out->sqlType = dataType.size() == 4 ? -1 : -4;  // LONG, LONG RAW
      out->hasPrecision = true;
      out->precision = 2147483647;
      return true;
    case 'M':
    case 'U':
    case 'V':
      out->sqlType = 12;  // SQL_VARCHAR
      out->hasPrecision = true;
      out->precision = size;
      return true;
    case 'N':
      if (precision) {
        out->sqlType = 3;  // SQL_DECIMAL
        out->hasPrecision = true;
        out->precision = *precision;
        out->hasScale = scale != nullptr;
        out->scale = scale ? *scale : 0;
      } else if (scale) {
        out->sqlType = 8;
        out->typeName = "NUMBER";
      } else {
        out->sqlType = 3;
        out->hasPrecision = true;
        out->precision = 38;
      }
      return true;
    case 'R':
      // A 3-character name maps to VARBINARY with its length. Any other name starting with R maps
      // to SQL_CHAR.
      if (dataType.size() == 3) {
        out->sqlType = -3;  // SQL_VARBINARY
        out->hasPrecision = true;
        out->precision = size;
      } else {
        out->sqlType = 1;  // ROWID as SQL_CHAR
      }
      return true;
    default:
      return false;
  }
}
