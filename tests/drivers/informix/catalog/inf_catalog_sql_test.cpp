// The Informix driver's system-catalog queries: every value a quoted
// literal with its quotes doubled, "%" behind every pattern, the tables
// query's type list and its restriction to the user's own and granted
// tables, the statistics queries by column number.
#include "drivers/informix/catalog/inf_catalog_sql.h"

#include <gtest/gtest.h>

namespace {

// Type flags pick the tabtype letters. Owner and table patterns become like clauses with '%'
// appended and their quotes doubled, so o'k gives 'o''k%'. An empty restrictTo adds no ownership
// clause. A user such as bo'b limits the list to that user's own tables and those granted to
// public or to bo'b.
TEST(InfCatalogSqlTest, TablesQueriesNameTheirTypesOwnersAndPatterns) {
  const std::string owner = "o'k", table = "emp";
  struct Case {
    uint32_t types;
    const char* restrictTo;
    const std::string* owner;
    const std::string* table;
    const char* expected;
  };
  const Case cases[] = {
      {infTypesTable | infTypesView, "", nullptr, nullptr,
       "select owner,tabname,tabtype,tabid from informix.systables where tabtype in ('T','V')"},
      {infTypesSystem | infTypesSynonym, "", &owner, &table,
       "select owner,tabname,tabtype,tabid from informix.systables where tabtype in ('T','S','P')"
       " and owner like 'o''k%' and tabname like 'emp%'"},
      {infTypesView, "bo'b", nullptr, nullptr,
       "select owner,tabname,tabtype,tabid from informix.systables where tabtype in ('V')"
       " and (owner = 'bo''b' or exists (select 1 from informix.systabauth where"
       " informix.systables.tabid=informix.systabauth.tabid and grantee in ('public','bo''b')))"},
  };
  for (const Case& c : cases) EXPECT_EQ(infTablesQuery(c.types, c.restrictTo, c.owner, c.table), c.expected);
  EXPECT_EQ(infOwnersQuery(), "select distinct owner from informix.systables");
}

TEST(InfCatalogSqlTest, ColumnsProceduresAndStatisticsQuoteEveryValue) {
  // The owner holds quotes and an or-clause yet stays inside one literal, because each quote is
  // doubled.
  const std::string owner = "x' or '1'='1", table = "t'", column = "c";
  EXPECT_EQ(infColumnsQuery(&owner, &table, &column),
            "Select owner,tabname,colname,coltype,collength,colno,informix.syscolumns.tabid from "
            "informix.syscolumns,informix.systables where informix.syscolumns.tabid=informix.systables.tabid"
            " and owner like 'x'' or ''1''=''1%' and informix.systables.tabname like 't''%' and colname like 'c%'"
            " order by 1, 2, 6");
  // With the flag true, procedures granted to the user or owned by it are listed. The table
  // pattern t' becomes 't''%'.
  EXPECT_EQ(infProceduresQuery("al'ice", true, nullptr, &table),
            "Select distinct owner, procname, numargs from informix.sysprocedures, informix.sysprocauth where "
            "( informix.sysprocedures.procid = informix.sysprocauth.procid and grantee in ('public','al''ice')"
            " or owner like 'al''ice') and procname like 't''%' order by 1, 2");
  // The statistics column query compares names with = and appends no '%'.
  EXPECT_EQ(infStatisticsColumnsQuery(table, &owner),
            "Select colname,coltype,collength,colno from informix.syscolumns A, informix.systables B where "
            "A.tabid=B.tabid and B.tabname='t''' and owner='x'' or ''1''=''1' order by colno");
  // With both flags true, the query picks idxtype 'U' and adds a union row for the table itself.
  EXPECT_EQ(infStatisticsQuery("emp", "al'ice", true, true),
            "Select b.owner,tabname,idxtype,idxname,clustered,part1,part2,part3,part4,part5,part6,part7,part8 from "
            "informix.sysindexes a, informix.systables b where a.tabid=b.tabid and tabname='emp' and idxtype='U'"
            " and b.owner='al''ice' union Select owner,tabname,'',' ','', 0, 0, 0, 0, 0, 0, 0, 0 from "
            "informix.systables where tabname='emp' and owner='al''ice'");
  // With both flags false, no union row is added.
  EXPECT_EQ(infStatisticsQuery("emp", "a", false, false).find("union"), std::string::npos);
}

TEST(InfCatalogSqlTest, SpecialColumnsProbeTheTablesRowid) {
  const std::string owner = "o\"x";
  // The owner is quoted only when the flag is set, with its inner double quote doubled. Without
  // the flag it is written as given.
  EXPECT_EQ(infSpecialQuery(nullptr, "emp", false), "SELECT ROWID FROM emp");
  EXPECT_EQ(infSpecialQuery(&owner, "emp", false), "SELECT ROWID FROM o\"x.emp");
  EXPECT_EQ(infSpecialQuery(&owner, "emp", true), "SELECT ROWID FROM \"o\"\"x\".emp");
  EXPECT_EQ(infLowered("EmP_1"), "emp_1");
}

}  // namespace
