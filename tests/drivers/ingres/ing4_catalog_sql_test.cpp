// The catalog queries the server receives and the mapping of catalog
// values: owners and their precedence, "=" only for names without
// wildcards, the table-type exclusions, and DATA_TYPE, TABLE_TYPE and TYPE.
#include "drivers/ingres/catalog/ing4_catalog_sql.h"

#include "base/base_types.h"

#include <gtest/gtest.h>

namespace {

// The owners shared by the catalog tests: user "scott", and a DBA whose quote shows that owner
// names are escaped in every query. Case mode 2 lowers names.
const Ing4CatalogOwners owners = ing4CatalogOwners("scott", "ing'dba", 2);

TEST(Ing4CatalogSql, OwnersNamesAndWildcards) {
  // The system owner follows the case mode: upper case in mode 1, lower case in mode 3.
  EXPECT_EQ(ing4CatalogOwners("SCOTT", "DBA", 1).system, "$INGRES");
  EXPECT_EQ(ing4CatalogOwners("scott", "dba", 3).system, "$ingres");
  // Quoting doubles an embedded single quote; case mode 1 upper-cases, 2 lower-cases and 3 keeps
  // the name as given.
  EXPECT_EQ(ing4Quoted("O'Brien"), "'O''Brien'");
  EXPECT_EQ(ing4FoldCase("Emp_1", 1), "EMP_1");
  EXPECT_EQ(ing4FoldCase("Emp_1", 2), "emp_1");
  EXPECT_EQ(ing4FoldCase("Emp_1", 3), "Emp_1");
  struct Case {
    const char* pattern;
    bool wildcard;
  };
  // "%" and "_" are wildcards, and a backslash makes the next character literal. So "e\\_p" has
  // none, while in "e\\\\%" the backslash pair is one escaped backslash and the "%" after it is a
  // wildcard again.
  const Case cases[] = {{"emp", false},     {"em%", true},         {"e_p", true},
                        {"e\\_p", false},  {"e\\%\\\\", false}, {"e\\\\%", true}};
  for (const Case& c : cases) EXPECT_EQ(ing4HasWildcard(c.pattern), c.wildcard) << c.pattern;
}

// Every query that lists tables keeps non-index tables of the three owners; the head adds that a
// DBA or system table is shown only if scott has none of that name.
TEST(Ing4CatalogSql, TablesQueriesExcludeWhatIsNotAsked) {
  // The user's table hides the DBA's and the system's of the same name.
  const std::string visible =
      "select distinct table_name,table_type+system_use,table_owner from iitables where table_type<>'I'and "
      "table_owner in('scott','ing''dba','$ingres')";
  const std::string head = visible +
                           "and(table_owner='scott'or not exists(select 1 from iitables c where "
                           "c.table_owner='scott'and c.table_name=iitables.table_name))";
  const std::string table = "emp", dba = "ing'dba";
  struct Case {
    const std::string* owner;
    const std::string* table;
    uint32_t types;
    bool star;
    std::string tail;
  };
  // A table name without wildcards is compared with "=". When system tables are not asked for,
  // SYSTEM_USE<>'S' is added, and each unasked user type is excluded by its type with system_use
  // 'U'. System tables with the last flag set add a UNION over iiregistrations.
  const Case cases[] = {
      {nullptr, nullptr, ing4TablesTable | ing4TablesView | ing4TablesSystem, false, ""},
      {nullptr, &table, ing4TablesTable | ing4TablesView, false, "AND table_name='emp' AND SYSTEM_USE<>'S'"},
      // A named owner: all of its tables.
      {&dba, &table, ing4TablesTable | ing4TablesView | ing4TablesSystem, false, ""},
      // Views only: user tables and system tables are left out.
      {nullptr, nullptr, ing4TablesView, false, "AND NOT(TABLE_TYPE='T'AND system_use='U') AND SYSTEM_USE<>'S'"},
      {nullptr, nullptr, ing4TablesTable, false, "AND NOT(TABLE_TYPE='V'AND system_use='U') AND SYSTEM_USE<>'S'"},
      {nullptr, nullptr, ing4TablesSystem, true,
       "AND NOT(TABLE_TYPE='T'AND system_use='U')AND NOT(TABLE_TYPE='V'AND system_use='U') union select distinct "
       "object_name,object_type+'U',object_owner from iiregistrations where object_type <>'I'"},
  };
  for (const Case& c : cases) {
    // A named owner drops the precedence clause and just filters by that owner and the table name.
    if (c.owner) {
      EXPECT_EQ(ing4TablesQuery(owners, c.owner, c.table, c.types, c.star),
                visible + "AND table_owner='ing''dba'AND table_name='emp'");
    } else {
      EXPECT_EQ(ing4TablesQuery(owners, c.owner, c.table, c.types, c.star), head + c.tail);
    }
  }
  // Lists the distinct owners among the three, with the same index exclusion.
  EXPECT_EQ(ing4OwnersQuery(owners),
            "select distinct table_owner from iitables where table_type<>'I'and table_owner "
            "in('scott','ing''dba','$ingres')");
}

TEST(Ing4CatalogSql, ColumnsAndStatisticsPreferTheUsersTable) {
  const std::string table = "emp", column = "ename", dba = "ing'dba";
  // Columns use the same precedence as tables, compared through b.table_name. "order by 2, 8"
  // sorts on a.table_name and then a.column_sequence, the second and eighth selected columns.
  const std::string columnsSelect =
      "select distinct a.table_owner,a.table_name,a.column_name,a.column_ingdatatype,a.column_length,"
      "a.column_scale,a.column_nulls,a.column_sequence,a.column_datatype from iicolumns a, iitables b where "
      "b.table_name=a.table_name and b.table_type <>'I' and ";
  const std::string columnsHead = columnsSelect +
                                  "(a.table_owner='scott'or(a.table_owner in('ing''dba','$ingres')and not exists("
                                  "select 1 from iitables c where c.table_owner='scott'and "
                                  "c.table_name=b.table_name)))";
  EXPECT_EQ(ing4ColumnsQuery(owners, nullptr, &table, &column),
            columnsHead + "AND b.table_name='emp' AND a.column_name='ename'order by 2, 8");
  // A named owner keeps the owner list, adds an equality on that owner, and no column name adds no
  // column clause.
  EXPECT_EQ(ing4ColumnsQuery(owners, &dba, &table, nullptr),
            columnsSelect +
                "a.table_owner in('scott','ing''dba','$ingres')AND a.table_owner='ing''dba'AND b.table_name='emp'"
                "order by 2, 8");
  EXPECT_EQ(ing4ColumnsQuery(owners, nullptr, nullptr, nullptr), columnsHead + "order by 2, 8");
  // The fourth flag adds unique_rule='U', and the fifth appends a UNION row that carries only the
  // table's name, for the table itself. With a named owner, that row is also limited to the owner.
  const std::string statisticsHead =
      "SELECT base_owner,base_name,unique_rule,a.index_name,storage_structure,key_sequence,column_name,"
      "sort_direction FROM iiindexes a,iiindex_columns b WHERE a.index_name=b.index_name and base_name='emp'";
  const std::string visible =
      "AND(base_owner='scott'or(base_owner in('ing''dba','$ingres')and not exists(select 1 from iitables where "
      "table_owner='scott'and table_name=base_name)))";
  const std::string tableRow =
      "UNION SELECT distinct NULL,table_name,NULL,NULL,NULL,NULL,NULL,NULL FROM iitables where table_type<>'I'and "
      "table_name='emp'AND table_owner in('scott','ing''dba','$ingres')";
  EXPECT_EQ(ing4StatisticsQuery(owners, nullptr, "emp", true, true),
            statisticsHead + "AND unique_rule='U'" + visible + tableRow);
  EXPECT_EQ(ing4StatisticsQuery(owners, &dba, "emp", false, true),
            statisticsHead + "AND base_owner in('scott','ing''dba','$ingres')AND base_owner='ing''dba'" + tableRow +
                "AND table_owner='ing''dba'");
  // Without the fifth flag there is no UNION; the table name is still quoted with its quote
  // doubled.
  EXPECT_EQ(ing4StatisticsQuery(owners, nullptr, "o'x", false, false).find("UNION"), std::string::npos);
  EXPECT_NE(ing4StatisticsQuery(owners, nullptr, "o'x", false, false).find("base_name='o''x'"), std::string::npos);
  // TID is selected from the table, prefixed by the owner and a dot when one is given.
  EXPECT_EQ(ing4SpecialQuery(nullptr, "emp"), "SELECT TID FROM emp");
  const std::string ingdba = "ingdba";
  EXPECT_EQ(ing4SpecialQuery(&ingdba, "emp"), "SELECT TID FROM ingdba.emp");
  struct Name {
    const char* text;
    bool plain;
  };
  // Letters, digits, "_", "$", "@" and "#" make a plain name. Empty text, a quote, a space, a
  // semicolon or a dot does not.
  const Name names[] = {{"scott", true}, {"$ingres", true}, {"a_b@#9", true}, {"", false},
                        {"ing'dba", false}, {"x y", false}, {"x;drop", false}, {"a.b", false}};
  for (const Name& n : names) EXPECT_EQ(ing4IsPlainName(n.text), n.plain) << n.text;
}

TEST(Ing4CatalogSql, CatalogValuesMapToOdbcs) {
  struct TypeCase {
    int32_t ingType;
    int32_t length;
    const char* name;
    int16_t dataType;
  };
  // Types are chosen by code and length: code 30 is an integer by width and code 31 a float by
  // width. Code -1 uses the type name instead, which is trimmed and matched in any case; "INT" of
  // length 8 still gives SQL_INTEGER. An unknown code or name gives 0.
  const TypeCase types[] = {
      {5, 8, "", SQL_DECIMAL},     {-10, 8, "", SQL_DECIMAL},   {20, 10, "", SQL_CHAR},      {32, 10, "", SQL_CHAR},
      {-21, 10, "", SQL_VARCHAR},  {37, 10, "", SQL_VARCHAR},   {30, 1, "", SQL_TINYINT},    {30, 2, "", SQL_SMALLINT},
      {30, 4, "", SQL_INTEGER},    {31, 4, "", SQL_REAL},       {31, 8, "", SQL_DOUBLE},     {3, 12, "", SQL_TIMESTAMP},
      {99, 4, "", 0},              {-1, 4, "integer ", SQL_INTEGER}, {-1, 1, "INT", SQL_TINYINT},
      {-1, 2, "INT", SQL_SMALLINT}, {-1, 8, "INT", SQL_INTEGER}, {-1, 4, "float", SQL_REAL},
      {-1, 8, "FLOAT", SQL_DOUBLE},
      {-1, 0, "c", SQL_CHAR},      {-1, 0, "TEXT", SQL_VARCHAR}, {-1, 0, "DATE", SQL_TIMESTAMP},
      {-1, 0, "MONEY", SQL_DECIMAL},
      {-1, 0, "BLOB", 0},
  };
  for (const TypeCase& t : types)
    EXPECT_EQ(ing4ColumnDataType(t.ingType, t.length, t.name), t.dataType) << t.ingType << " " << t.name;
  // The second letter "S" of type plus system_use makes a SYSTEM TABLE even for a view. "iistar"
  // is a plain TABLE unless the last flag is set.
  EXPECT_STREQ(ing4TableType("emp", "TU", false), "TABLE");
  EXPECT_STREQ(ing4TableType("v", "VU", false), "VIEW");
  EXPECT_STREQ(ing4TableType("iitables", "VS", false), "SYSTEM TABLE");
  EXPECT_STREQ(ing4TableType("iistar", "TU", false), "TABLE");
  EXPECT_STREQ(ing4TableType("iistar", "TU", true), "SYSTEM TABLE");
  // HASH in any case, with or without trailing spaces, is hashed, and other structures are OTHER.
  // A null structure, as in the NULL table row of the statistics UNION, is the table's own
  // statistics row.
  const std::string hash = "HASH    ", lowerHash = "hash", btree = "btree";
  EXPECT_EQ(ing4IndexType(&hash), SQL_INDEX_HASHED);
  EXPECT_EQ(ing4IndexType(&lowerHash), SQL_INDEX_HASHED);
  EXPECT_EQ(ing4IndexType(&btree), SQL_INDEX_OTHER);
  EXPECT_EQ(ing4IndexType(nullptr), SQL_TABLE_STAT);
}

}  // namespace
