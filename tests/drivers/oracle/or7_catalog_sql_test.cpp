// The dictionary queries of the catalog functions as the server receives
// them, the database link names they accept, and the SQL types SQLColumns
// reports for the dictionary's data types.
#include "drivers/oracle/catalog/or7_catalog_sql.h"

#include <gtest/gtest.h>

namespace {

TEST(Or7CatalogSql, TablesByTypesCommentsAndLink) {
  // The owner pattern's % stays a wildcard, and the table's quote is doubled, as 'E''MP', inside a
  // like ... escape'\\' condition.
  const std::string owner = "SC%", table = "E'MP";
  struct Case {
    uint32_t types;
    bool comments;
    const char* link;
    std::string expected;
  };
  // With no type bits, all three kinds are listed and no owner is excluded. Tables and synonyms
  // leave out SYS and SYSTEM, while system tables keep only those owners, and a link is appended
  // to the view as @remote. Asking for comments moves tables to all_tab_comments and adds synonyms
  // from all_synonyms by union all, with NULL as their comment.
  const Case cases[] = {
      {0, false, "", "select owner,table_name,table_type,NULL from sys.all_catalog where table_type in('~','TABLE',"
                     "'VIEW','SYNONYM')and owner like'SC%'escape'\\'and table_name like'E''MP'escape'\\'"},
      {or7TypeTable | or7TypeSynonym, false, "remote",
       "select owner,table_name,table_type,NULL from sys.all_catalog@remote where table_type in('~','TABLE',"
       "'SYNONYM')and owner not in('SYS','SYSTEM')and owner like'SC%'escape'\\'and table_name like'E''MP'"
       "escape'\\'"},
      {or7TypeSystemTable, false, "",
       "select owner,table_name,table_type,NULL from sys.all_catalog where table_type in('~','TABLE')and owner in("
       "'SYS','SYSTEM')and owner like'SC%'escape'\\'and table_name like'E''MP'escape'\\'"},
      {or7TypeSynonym, true, "",
       "select owner,synonym_name,'SYNONYM',NULL from sys.all_synonyms where 1=1 and owner not in('SYS','SYSTEM')and "
       "table_owner not in('SYS','SYSTEM')and owner like'SC%'escape'\\'and synonym_name like'E''MP'escape'\\'"},
      {0, true, "",
       "select owner,table_name,table_type,comments from sys.all_tab_comments where table_type in('~','TABLE','VIEW')"
       "and owner like'SC%'escape'\\'and table_name like'E''MP'escape'\\'union all select owner,synonym_name,"
       "'SYNONYM',NULL from sys.all_synonyms where 1=1 and owner like'SC%'escape'\\'and synonym_name like'E''MP'"
       "escape'\\'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types);
    EXPECT_EQ(or7TablesQuery("all", c.link, c.comments, c.types, &owner, &table), c.expected);
  }
}

TEST(Or7CatalogSql, ColumnsStatisticsKeysProceduresAndRowId) {
  const std::string owner = "SCOTT", table = "EMP", column = "E%";
  // The first argument picks the views' prefix, dba here. A null owner leaves out its condition,
  // and rows are ordered by owner, table and column_id.
  EXPECT_EQ(or7ColumnsQuery("dba", "", false, nullptr, &table, &column),
            "select a.owner,a.table_name,a.column_name,data_type,data_length,data_precision,data_scale,nullable,"
            "NULL from sys.dba_tab_columns a where 1=1 and a.table_name like'EMP'escape'\\'and a.column_name like"
            "'E%'escape'\\'order by 1,2,column_id");
  // Asking for comments joins all_col_comments on owner, table and column, and the link is added
  // to both views. Null table and column patterns drop their conditions.
  EXPECT_EQ(or7ColumnsQuery("all", "l", true, &owner, nullptr, nullptr),
            "select a.owner,a.table_name,a.column_name,data_type,data_length,data_precision,data_scale,nullable,"
            "comments from sys.all_tab_columns@l a,sys.all_col_comments@l b where a.owner=b.owner and a.table_name="
            "b.table_name and a.column_name=b.column_name and a.owner like'SCOTT'escape'\\'order by 1,2,column_id");
  // Without an owner, the statistics compare table_owner with USER, and the table name uses =
  // rather than like. With both flags set, only unique indexes are listed, followed by a union all
  // row from all_tables whose index columns are NULL or 0.
  EXPECT_EQ(or7StatisticsQuery("all", "", nullptr, table, true, true),
            "select a.table_owner,a.table_name,uniqueness,a.owner,a.index_name,3,column_position,column_name from "
            "sys.all_indexes a,sys.all_ind_columns b where a.owner=index_owner and a.index_name=b.index_name and "
            "a.table_owner=USER and a.table_name='EMP'and uniqueness='UNIQUE'union all select c.owner,c.table_name,"
            "NULL,NULL,NULL,0,0,NULL from sys.all_tables c where c.owner=USER and c.table_name='EMP'");
  // Primary keys compare owner and table with =, keep only constraint type P, and append the link
  // to both views.
  EXPECT_EQ(or7PrimaryKeysQuery("dba", "x", &owner, table),
            "select a.owner,a.table_name,b.column_name,b.position,a.constraint_name from sys.dba_constraints@x a,"
            "sys.dba_cons_columns@x b where a.owner=b.owner and a.constraint_name=b.constraint_name and "
            "a.constraint_type='P'and a.owner='SCOTT'and a.table_name='EMP'");
  // Procedures match the owner with like but with no escape clause.
  EXPECT_EQ(or7ProceduresQuery("all", "", &owner, nullptr),
            "select owner,object_name,object_type from sys.all_objects where object_type in('FUNCTION','PROCEDURE')"
            "and owner like'SCOTT'");
  const std::string quoted = "a\"b";
  // Owner, table and link are each put in double quotes with their inner quotes doubled, so a"b
  // becomes "a""b". With no owner and no link, only the table is named.
  EXPECT_EQ(or7SpecialQuery(&quoted, "T\"", "link"), "SELECT ROWID FROM \"a\"\"b\".\"T\"\"\"@\"link\"");
  EXPECT_EQ(or7SpecialQuery(nullptr, "EMP", ""), "SELECT ROWID FROM \"EMP\"");
}

TEST(Or7CatalogSql, LinkNames) {
  // The accepted names hold letters, digits, '.', '$', '#', '_' and '@'. Blanks, tabs, quotes,
  // ';', ')', comment openers, an empty string and a null pointer are refused.
  for (const char* good : {"REMOTE", "remote.world", "L$1#_x", "link@qualifier"})
    EXPECT_TRUE(or7IsValidLinkName(reinterpret_cast<const unsigned char*>(good))) << good;
  for (const char* bad : {"", "a b", "a;drop table t", "a'b", "a\"b", "a)", "a--", "a/*", "a\tb"})
    EXPECT_FALSE(or7IsValidLinkName(reinterpret_cast<const unsigned char*>(bad))) << bad;
  EXPECT_FALSE(or7IsValidLinkName(nullptr));
}

TEST(Or7CatalogSql, DictionaryTypes) {
  struct Case {
    const char* dataType;
    int32_t length;
    bool hasPrecision;
    int32_t precision;
    bool hasScale;
    int32_t scale;
    int16_t sqlType;
    const char* typeName;
    const char* reportedPrecision;  // null: NULL
  };
  // A CHAR of length 0 reports precision 128, DATE reports 19, LONG and LONG RAW report
  // 2147483647, and FLOAT and ROWID report none. For NUMBER, precision 5 with scale 2 gives SQL
  // type 3 and precision 5, a scale alone gives 8 with no precision, and neither gives 3 with
  // precision 38.
  const Case cases[] = {
      {"CHAR", 10, false, 0, false, 0, 1, "CHAR", "10"},
      {"CHAR", 0, false, 0, false, 0, 1, "CHAR", "128"},
      {"DATE", 7, false, 0, false, 0, 11, "DATE", "19"},
      {"FLOAT", 22, false, 0, false, 0, 8, "FLOAT", nullptr},
      {"LONG", 0, false, 0, false, 0, -1, "LONG", "2147483647"},
      {"LONG RAW", 0, false, 0, false, 0, -4, "LONG RAW", "2147483647"},
      {"VARCHAR2", 30, false, 0, false, 0, 12, "VARCHAR2", "30"},
      {"MLSLABEL", 0, false, 0, false, 0, 12, "MLSLABEL", "128"},
      {"NUMBER", 22, true, 5, true, 2, 3, "NUMBER", "5"},
      {"NUMBER", 22, false, 0, true, 0, 8, "NUMBER", nullptr},
      {"NUMBER", 22, false, 0, false, 0, 3, "NUMBER", "38"},
      {"RAW", 16, false, 0, false, 0, -3, "RAW", "16"},
      {"ROWID", 6, false, 0, false, 0, 1, "ROWID", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dataType) + " " + std::to_string(c.length));
    Or7ColumnType type;
    // A null precision or scale pointer stands for a NULL dictionary column.
    ASSERT_TRUE(or7DictionaryType(c.dataType, &c.length, c.hasPrecision ? &c.precision : nullptr,
                                  c.hasScale ? &c.scale : nullptr, &type));
    EXPECT_EQ(type.sqlType, c.sqlType);
    EXPECT_EQ(type.typeName, c.typeName);
    EXPECT_EQ(type.hasPrecision, c.reportedPrecision != nullptr);
    if (c.reportedPrecision) {
      EXPECT_EQ(std::to_string(type.precision), c.reportedPrecision);
    }
  }
  Or7ColumnType type;
  const int32_t length = 4;
  // A data type outside the table, or an empty name, is refused.
  EXPECT_FALSE(or7DictionaryType("BLOB", &length, nullptr, nullptr, &type));
  EXPECT_FALSE(or7DictionaryType("", &length, nullptr, nullptr, &type));
}

}  // namespace
