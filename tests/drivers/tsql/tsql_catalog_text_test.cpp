// The catalog procedure texts: named and positional arguments, quoting,
// the empty places, and the table-type list.
#include "drivers/tsql/catalog/tsql_catalog_text.h"

#include "tests/util/test_support.h"

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace {

// Runs one catalog text builder per call and returns the finished statement, so tests compare
// whole statements.
class TsqlCatalogTextTest : public ErrorCapturingTest {
 protected:
  template <typename Builder>
  std::string text(Builder build, const TsqlCatalogArgs& args, bool gateway = false, TsqlDialect dialect = tsqlSqlServer) {
    TsqlCatalogStyle style;
    style.gateway = gateway;
    style.dialect = dialect;
    KvString out;
    // ASSERT cannot return from a function that returns a value, so a failed build is recorded and
    // what was written is still compared.
    EXPECT_EQ(build(args, style, &out), kvSuccess);
    // The expected texts end at the last given argument, while an empty place between given ones
    // stays, as in "t",,"q".
    tsqlTrimCommas(&out);
    return kvC(out.getStr());
  }
  static const unsigned char* u(const char* s) { return kvU(s); }
};

// Named form lists only the given arguments, in the builder's order: qualifier, set first, still
// follows @table_name. With nothing set, @table_name='%' remains.
TEST_F(TsqlCatalogTextTest, NamedArgumentsDropEmptyPlaces) {
  TsqlCatalogArgs args;
  args.qualifier = u("pubs");
  args.name = u("t");
  EXPECT_EQ(text(tsqlColumnsText, args), "exec sp_columns @table_name='t',@table_qualifier='pubs'");
  args.owner = u("dbo");
  args.column = u("c%");
  EXPECT_EQ(text(tsqlColumnsText, args),
            "exec sp_columns @table_name='t',@table_owner='dbo',@table_qualifier='pubs',@column_name='c%'");
  TsqlCatalogArgs none;
  EXPECT_EQ(text(tsqlColumnsText, none), "exec sp_columns @table_name='%'");
  EXPECT_EQ(text(tsqlPrimaryKeysText, args), "exec sp_pkeys @table_name='t',@table_owner='dbo',@table_qualifier='pubs'");
  TsqlCatalogArgs fk;
  fk.fkName = u("orders");
  EXPECT_EQ(text(tsqlForeignKeysText, fk), "exec sp_fkeys @fktable_name='orders'");
  TsqlCatalogArgs proc;
  proc.name = u("p");
  proc.column = u("@x");
  EXPECT_EQ(text(tsqlProcedureColumnsText, proc), "exec sp_sproc_columns @procedure_name='p',@column_name='@x'");
  // sp_stored_procedures takes only the name, so the column set on proc is dropped.
  EXPECT_EQ(text(tsqlProceduresText, proc), "exec sp_stored_procedures @sp_name='p'");
}

// Named form quotes with ' and doubles only '; the SQL Server gateway form quotes with " and
// doubles only ".
TEST_F(TsqlCatalogTextTest, QuotesAreDoubled) {
  TsqlCatalogArgs args;
  args.name = u("o'brien");
  args.owner = u("a\"b");
  EXPECT_EQ(text(tsqlTablePrivilegesText, args), "exec sp_table_privileges @table_name='o''brien',@table_owner='a\"b'");
  EXPECT_EQ(text(tsqlTablePrivilegesText, args, true), "exec sp_table_privileges \"o'brien\",\"a\"\"b\"");
  // A statement ended inside the value is not possible: the quote stays doubled.
  args.name = u("x'; drop table t --");
  EXPECT_EQ(text(tsqlPrimaryKeysText, args), "exec sp_pkeys @table_name='x''; drop table t --',@table_owner='a\"b'");
}

// Gateway form is positional: an empty owner keeps its place as ,, and the quote follows the
// dialect, " for SQL Server and ' for Sybase.
TEST_F(TsqlCatalogTextTest, GatewayArgumentsArePositional) {
  TsqlCatalogArgs args;
  args.name = u("t");
  args.qualifier = u("q");
  EXPECT_EQ(text(tsqlColumnsText, args, true), "exec sp_columns \"t\",,\"q\"");
  EXPECT_EQ(text(tsqlColumnsText, args, true, tsqlSybase), "exec sp_columns 't',,'q'");
  EXPECT_EQ(text(tsqlProceduresText, args, true), "exec sp_stored_procedures");
  // SQL_INDEX_UNIQUE is @is_unique='Y' named and 0 in the SQL Server gateway form, SQL_INDEX_ALL
  // is 1 there, and the Sybase gateway form writes no flag.
  args.unique = SQL_INDEX_UNIQUE;
  EXPECT_EQ(text(tsqlStatisticsText, args), "exec sp_statistics @table_name='t',@table_qualifier='q',@is_unique='Y'");
  EXPECT_EQ(text(tsqlStatisticsText, args, true), "exec sp_statistics \"t\",,\"q\",0");
  args.unique = SQL_INDEX_ALL;
  EXPECT_EQ(text(tsqlStatisticsText, args, true), "exec sp_statistics \"t\",,\"q\",1");
  EXPECT_EQ(text(tsqlStatisticsText, args, true, tsqlSybase), "exec sp_statistics 't',,'q'");
  // SQL_BEST_ROWID is 'R' named and 1 positional; only the Sybase gateway form appends scope and
  // nullable, here 1,1.
  args.columnType = SQL_BEST_ROWID;
  args.scope = 1;
  args.nullable = 1;
  EXPECT_EQ(text(tsqlSpecialColumnsText, args), "exec sp_special_columns @col_type='R',@table_name='t',@table_qualifier='q'");
  EXPECT_EQ(text(tsqlSpecialColumnsText, args, true), "exec sp_special_columns 1,\"t\",,\"q\"");
  EXPECT_EQ(text(tsqlSpecialColumnsText, args, true, tsqlSybase), "exec sp_special_columns 1,'t',,'q',1,1");
  args.columnType = SQL_ROWVER;
  EXPECT_EQ(text(tsqlSpecialColumnsText, args), "exec sp_special_columns @col_type='V',@table_name='t',@table_qualifier='q'");
}

TEST_F(TsqlCatalogTextTest, TablesAndTheirTypeList) {
  struct Case {
    const char* list;
    const char* quoted;
  };
  // Bare items get quotes, a space after a comma goes, quoted items stay, an inner quote is
  // doubled, and an empty list stays empty.
  const Case cases[] = {
      {"TABLE,'VIEW'", "'TABLE','VIEW'"},
      {"TABLE, VIEW", "'TABLE','VIEW'"},
      {"'SYSTEM TABLE'", "'SYSTEM TABLE'"},
      {"O'D", "'O''D'"},
      {"", ""},
  };
  for (const Case& c : cases) {
    KvString out;
    ASSERT_EQ(tsqlQuoteTableTypes(u(c.list), uint32_t(std::strlen(c.list)), &out), kvSuccess);
    EXPECT_STREQ(kvC(out.getStr()), c.quoted) << c.list;
  }
  TsqlCatalogArgs args;
  args.name = u("t%");
  args.tableTypes = u("'TABLE','VIEW'");
  // The lambda fits tsqlTablesText's two extra integers to the builder shape; with both 0 it lists
  // tables.
  EXPECT_EQ(text([](const TsqlCatalogArgs& a, const TsqlCatalogStyle& s, KvString* o) { return tsqlTablesText(a, s, 0, 0, o); }, args),
            "exec sp_tables @table_name='t%',@table_type=\"'TABLE','VIEW'\"");
  EXPECT_EQ(text([](const TsqlCatalogArgs& a, const TsqlCatalogStyle& s, KvString* o) { return tsqlTablesText(a, s, 0, 0, o); }, args, true),
            "exec sp_tables \"t%\",,\"%\",\"'TABLE','VIEW'\"");
  // A first extra integer of 1 gives sp_databases and a second gives a fixed sp_tables call; both
  // ignore the name t%.
  EXPECT_EQ(text([](const TsqlCatalogArgs& a, const TsqlCatalogStyle& s, KvString* o) { return tsqlTablesText(a, s, 1, 0, o); }, args),
            "exec sp_databases");
  EXPECT_EQ(text([](const TsqlCatalogArgs& a, const TsqlCatalogStyle& s, KvString* o) { return tsqlTablesText(a, s, 0, 1, o); }, args),
            "exec sp_tables '','%',''");
  KvString type;
  ASSERT_EQ(tsqlTypeInfoText(-1, &type), kvSuccess);
  EXPECT_STREQ(kvC(type.getStr()), "exec sp_datatype_info -1");
}

}  // namespace
