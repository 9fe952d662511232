// The Oracle7 driver's catalog functions and escape clauses through the
// Driver Manager: the dictionary queries it sends (the call log), their
// rows from the stand-in's dictionary views, database links as qualifiers
// (checked before they reach the text; one that does not resolve answers no
// rows), remarks on and off, SQLSpecialColumns' ROWID, and the native text
// of escape clauses.
#include "oracle_dm_fixture.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace {

// The SQL text of the last logged parse, or an empty string when nothing was parsed; a catalog
// call may parse more than once, and the statement whose rows are checked is the last one.
std::string lastParse(const std::vector<StandinCall>& parses) { return parses.empty() ? "" : parses.back().arg("sql"); }

// The first SQLTables after logon parses a probe of sys.dba_catalog before the catalog query; the
// later SQLColumns on the same connection must not probe again.
TEST_F(OracleTest, TablesAndColumnsComeFromTheDictionary) {
  SQLHSTMT stmt = connect("Orcl");
  // Clearing here drops the logon's calls, so parses[0] is the first parse made by SQLTables.
  clearCalls();
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"EMP", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(rows(stmt), std::vector<std::string>{"|SCOTT|EMP|TABLE|NULL"});
  const auto parses = calls("oparse");
  // At least two parses: the probe, then the query.
  ASSERT_GE(parses.size(), 2u);
  EXPECT_EQ(parses[0].arg("sql"), "select 1 from sys.dba_catalog");
  EXPECT_EQ(parses[1].arg("sql"),
            "select owner,table_name,table_type,NULL from sys.dba_catalog where table_type in('~','TABLE','VIEW',"
            "'SYNONYM')and table_name like'EMP'escape'\\'");
  // The prefix is found once a logon.
  clearCalls();
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"EMP", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  const std::vector<std::string> expected = {
      "|SCOTT|EMP|EMPNO|3|NUMBER|4|NULL|0|NULL|0|NULL", "|SCOTT|EMP|ENAME|12|VARCHAR2|10|NULL|NULL|NULL|1|NULL",
      "|SCOTT|EMP|SAL|3|NUMBER|7|NULL|2|NULL|1|NULL",   "|SCOTT|EMP|HIRED|11|DATE|19|NULL|NULL|NULL|1|NULL",
      "|SCOTT|EMP|NOTES|-1|LONG|2147483647|NULL|NULL|NULL|1|NULL"};
  // Rows are compared field by field because some fields are left out of the comparison.
  const auto got = rows(stmt);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // LENGTH and RADIX are the framework's to fill; the rest is the driver's.
    std::vector<std::string> gotFields, wantFields;
    // Split on '|', the leading empty field is the qualifier, so the twelve fields are the twelve
    // result columns of SQLColumns in order.
    std::stringstream a(got[i]), b(expected[i]);
    std::string field;
    while (std::getline(a, field, '|')) gotFields.push_back(field);
    while (std::getline(b, field, '|')) wantFields.push_back(field);
    ASSERT_EQ(gotFields.size(), 12u) << got[i];
    // Field indices are one less than the column numbers: 1 to 6 are owner through PRECISION and
    // 10 is NULLABLE; the qualifier (0), LENGTH (7), SCALE (8), RADIX (9) and REMARKS (11) are not
    // compared.
    for (size_t k : {1u, 2u, 3u, 4u, 5u, 6u, 10u}) EXPECT_EQ(gotFields[k], wantFields[k]) << got[i] << " " << k;
  }
  // SQLColumns reused the prefix found during SQLTables, so none of its parses is the probe.
  for (const StandinCall& call : calls("oparse")) EXPECT_NE(call.arg("sql"), "select 1 from sys.dba_catalog");
}

// The OrclComments data source turns remarks on, so tables are read from sys.dba_tab_comments
// instead of sys.dba_catalog, and synonyms are added from sys.dba_synonyms with union all.
TEST_F(OracleTest, RemarksComeFromTheCommentViewsWhenAsked) {
  SQLHSTMT stmt = connect("OrclComments");
  clearCalls();
  // The type list "'TABLE','SYNONYM'" is split: TABLE stays in the in-list of the first branch,
  // while SYNONYM adds the second branch.
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"EMP", SQL_NTS, (SQLCHAR*)"'TABLE','SYNONYM'", SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(rows(stmt), std::vector<std::string>{"|SCOTT|EMP|TABLE|NULL"});
  // Both branches leave out the owners SYS and SYSTEM, and the synonym branch also leaves out
  // synonyms whose table belongs to them.
  EXPECT_EQ(lastParse(calls("oparse")),
            "select owner,table_name,table_type,comments from sys.dba_tab_comments where table_type in('~','TABLE')"
            "and owner not in('SYS','SYSTEM')and table_name like'EMP'escape'\\'union all select owner,synonym_name,"
            "'SYNONYM',NULL from sys.dba_synonyms where 1=1 and owner not in('SYS','SYSTEM')and table_owner not in("
            "'SYS','SYSTEM')and synonym_name like'EMP'escape'\\'");
}

// SQL_INDEX_ALL gives several rows for EMP; one of them must be the ENAME column of EMP_NAME with
// type 3 (SQL_INDEX_OTHER), sequence 1 and collation "A".
TEST_F(OracleTest, StatisticsAndPrimaryKeys) {
  SQLHSTMT stmt = connect("Orcl");
  ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"EMP", SQL_NTS, SQL_INDEX_ALL, SQL_QUICK),
            SQL_SUCCESS);
  std::vector<std::string> got = rows(stmt);
  ASSERT_FALSE(got.empty());
  EXPECT_NE(std::find_if(got.begin(), got.end(),
                         [](const std::string& row) { return row.find("|EMP_NAME|3|1|ENAME|A|") != std::string::npos; }),
            got.end())
      << got[0];
  ASSERT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"EMP", SQL_NTS), SQL_SUCCESS);
  // EMP's key is the single column EMPNO, at sequence 1, in the constraint PK_EMP.
  EXPECT_EQ(rows(stmt), std::vector<std::string>{"|SCOTT|EMP|EMPNO|1|PK_EMP"});
}

// The given columns (from 1) of each row of the open result, joined by "|".
std::vector<std::string> picked(const std::vector<std::string>& rows, std::initializer_list<size_t> wanted) {
  std::vector<std::string> out;
  for (const std::string& row : rows) {
    std::vector<std::string> fields;
    std::stringstream split(row);
    for (std::string field; std::getline(split, field, '|');) fields.push_back(field);
    std::string kept;
    // Columns count from 1 and a column past the row's end gives an empty field; for
    // "|SCOTT|T|ID|1|PK" and {4, 5, 6} the result is "ID|1|PK", column 1 being the leading empty
    // field.
    for (size_t column : wanted) kept += (kept.empty() ? "" : "|") + (column <= fields.size() ? fields[column - 1] : "");
    out.push_back(kept);
  }
  return out;
}

// The index of a primary key bears the key's name, as the server names
// it, so that SQLStatistics and SQLPrimaryKeys agree; a key that is one
// INTEGER column has its index too; an unnamed unique constraint's index
// has a name of the server's SYS_C form. No name is SQLite's own.
TEST_F(OracleTest, AKeysIndexBearsTheKeysName) {
  SQLHSTMT stmt = connect("Orcl");
  exec(stmt, "CREATE TABLE t_keyed (id INTEGER PRIMARY KEY, code VARCHAR2(5) UNIQUE, n NUMBER(4))");
  // This key spans two columns, so both of its key rows carry the name PK_T_KEYED2, with sequences
  // 1 and 2.
  exec(stmt, "CREATE TABLE t_keyed2 (a NUMBER(4), b VARCHAR2(3), PRIMARY KEY (a, b))");
  // Key rows are COLUMN_NAME|KEY_SEQ|PK_NAME and index rows are the four columns picked below,
  // already sorted; the all-NULL index row is the table statistics row, which names no index.
  const struct {
    const char* table;
    std::vector<std::string> key, indexes;
  } tables[] = {
      {"T_KEYED", {"ID|1|PK_T_KEYED"}, {"0|PK_T_KEYED|1|ID", "0|SYS_C|1|CODE", "NULL|NULL|NULL|NULL"}},
      {"T_KEYED2", {"A|1|PK_T_KEYED2", "B|2|PK_T_KEYED2"},
       {"0|PK_T_KEYED2|1|A", "0|PK_T_KEYED2|2|B", "NULL|NULL|NULL|NULL"}},
  };
  // Seven digits after SYS_C are replaced below, so only the form of a server-chosen name is
  // checked.
  const std::regex sysName("SYS_C[0-9]{7}");
  for (const auto& t : tables) {
    SCOPED_TRACE(t.table);
    ASSERT_EQ(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)t.table, SQL_NTS), SQL_SUCCESS);
    // Columns 4, 5 and 6 of SQLPrimaryKeys are COLUMN_NAME, KEY_SEQ and PK_NAME.
    EXPECT_EQ(picked(rows(stmt), {4, 5, 6}), t.key);
    ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)t.table, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK),
              SQL_SUCCESS);
    // NON_UNIQUE, INDEX_NAME, SEQ_IN_INDEX, COLUMN_NAME.
    std::vector<std::string> indexes = picked(rows(stmt), {4, 6, 8, 9});
    for (std::string& row : indexes) row = std::regex_replace(row, sysName, "SYS_C");
    // Sorting makes the check independent of row order; "0" sorts before "N", so the statistics
    // row comes last as in the expected lists.
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, t.indexes);
  }
}

TEST_F(OracleTest, SpecialColumnsAnswerTheRowIdOfATableThatHasOne) {
  SQLHSTMT stmt = connect("Orcl");
  clearCalls();
  ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, (SQLCHAR*)"EMP", SQL_NTS,
                              SQL_SCOPE_CURROW, SQL_NULLABLE),
            SQL_SUCCESS);
  // One row: scope 1 (SQL_SCOPE_TRANSACTION), column ROWID of SQL type 1 (SQL_CHAR) with precision
  // and length 18, a NULL scale, and pseudo-column 2 (SQL_PC_PSEUDO).
  EXPECT_EQ(rows(stmt), std::vector<std::string>{"1|ROWID|1|ROWID|18|18|NULL|2"});
  // The driver learns whether the table has a ROWID by parsing a select of it from the quoted
  // name; with no owner given, no owner is written.
  EXPECT_EQ(lastParse(calls("oparse")), "SELECT ROWID FROM \"EMP\"");
  // A name with a double quote in it is quoted with the quote doubled.
  clearCalls();
  ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, (SQLCHAR*)"SC\"OTT", SQL_NTS, (SQLCHAR*)"NO\"NE",
                              SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE),
            SQL_SUCCESS);
  // No table of that name exists, and the call still succeeds, with an empty result instead of an
  // error.
  EXPECT_TRUE(rows(stmt).empty());
  EXPECT_EQ(lastParse(calls("oparse")), "SELECT ROWID FROM \"SC\"\"OTT\".\"NO\"\"NE\"");
  // Other requests have no answer.
  ASSERT_EQ(SQLSpecialColumns(stmt, SQL_ROWVER, nullptr, 0, nullptr, 0, (SQLCHAR*)"EMP", SQL_NTS, SQL_SCOPE_CURROW,
                              SQL_NULLABLE),
            SQL_SUCCESS);
  // SQL_ROWVER gives an empty result, not an error.
  EXPECT_TRUE(rows(stmt).empty());
}

TEST_F(OracleTest, DatabaseLinksAreCheckedAndOneThatDoesNotResolveHasNoRows) {
  SQLHSTMT stmt = connect("Orcl");
  // Each link holds a character the check turns down: a semicolon, a blank, a single quote, a
  // double quote or a parenthesis.
  const char* const refused[] = {"remote;drop table emp", "re mote", "x'y", "a\"b", "l)"};
  for (const char* link : refused) {
    SCOPED_TRACE(link);
    clearCalls();
    // Each is refused with SQL_ERROR and S1009, and no parse is logged, so the check runs before
    // any dictionary text is built.
    EXPECT_EQ(SQLTables(stmt, (SQLCHAR*)link, SQL_NTS, nullptr, 0, (SQLCHAR*)"EMP", SQL_NTS, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(diagnostics(nullptr, nullptr, stmt)[0].state, "S1009");
    EXPECT_TRUE(calls("oparse").empty());
  }
  clearCalls();
  // A link of letters joined by a dot passes the check.
  ASSERT_EQ(SQLTables(stmt, (SQLCHAR*)"REMOTE.WORLD", SQL_NTS, nullptr, 0, (SQLCHAR*)"EMP", SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_TRUE(rows(stmt).empty());
  const auto parses = calls("oparse");
  ASSERT_GE(parses.size(), 2u);
  // The probe goes over the link as "@REMOTE.WORLD"; the query that follows reads sys.all_catalog
  // over that link, where the local query read sys.dba_catalog.
  EXPECT_EQ(parses[0].arg("sql"), "select 1 from sys.dba_catalog@REMOTE.WORLD");
  EXPECT_NE(parses[1].arg("sql").find("from sys.all_catalog@REMOTE.WORLD where"), std::string::npos);
}

TEST_F(OracleTest, EscapeClausesBecomeOracleText) {
  SQLHDBC dbc = nullptr;
  connect("Orcl", &dbc);
  struct Case {
    const char* in;
    const char* out;
  };
  // The escape pass leaves one blank where each clause opened.
  const Case cases[] = {
      {"SELECT {fn LOCATE('b','abc')} FROM dual", "SELECT  INSTR('abc','b') FROM dual"},
      {"SELECT {fn LOCATE('b','abcb',3)} FROM dual", "SELECT  INSTR('abcb','b',3) FROM dual"},
      {"SELECT {ts '1995-06-01 12:30:00.25'} FROM dual",
       "SELECT  TO_DATE('1995-06-01 12:30:00','YYYY-MM-DD HH24:MI:SS') FROM dual"},
      {"SELECT {d '1995-06-01'}, {t '12:30:00'} FROM dual",
       "SELECT  TO_DATE('1995-06-01','YYYY-MM-DD'),  TO_DATE('12:30:00','HH24:MI:SS') FROM dual"},
      {"SELECT {fn CONCAT(a,b)}, {fn LEFT(a,2)}, {fn UCASE(a)} FROM t",
       "SELECT  ((a)||(b)),  SUBSTR(a,1,2),  UPPER(a) FROM t"},
      {"SELECT {fn INSERT(s,2,3,'x')} FROM t", "SELECT  (SUBSTR(s,1,2-1)||'x'||SUBSTR(s,2+3)) FROM t"},
      {"SELECT {fn CURDATE()}, {fn NOW()}, {fn USER()} FROM dual", "SELECT  TRUNC(SYSDATE,'J'),  SYSDATE,  USER FROM dual"},
      {"SELECT {fn DAYOFMONTH(d)}, {fn MONTHNAME(d)} FROM t",
       "SELECT  TO_NUMBER(TO_CHAR(d,'DD')),  TO_CHAR(d,'FMMonth') FROM t"},
      {"SELECT {fn IFNULL(a,0)}, {fn LOG10(x)}, {fn CEILING(x)} FROM t", "SELECT  NVL(a,0),  LOG(10,x),  CEIL(x) FROM t"},
      {"{call p(1,2)}", " BEGIN p(1,2); END;"},
      {"{?=call f(1)}", " BEGIN ? :=f(1); END;"},
      {"SELECT a FROM t WHERE a LIKE 'x!%' {escape '!'}", "SELECT a FROM t WHERE a LIKE 'x!%'  ESCAPE '!'"},
  };
  // Each output is compared as the whole native text; for INSERT(s,2,3,'x') the start 2 and length
  // 3 give SUBSTR(s,1,2-1), then 'x', then SUBSTR(s,2+3), with the arithmetic left to the server,
  // and the ts literal loses its fraction .25.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Zeroed so the compared text always ends in a NUL.
    SQLCHAR out[512] = {0};
    SQLINTEGER length = 0;
    // SQL_SUCCESS, not with info, means the 512 bytes held the whole text.
    ASSERT_EQ(SQLNativeSql(dbc, (SQLCHAR*)c.in, SQL_NTS, out, sizeof(out), &length), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(out), c.out);
  }
  // Functions without a translation are refused: SQL_ERROR with 37000, read from the connection
  // handle because SQLNativeSql has no statement.
  for (const char* refused : {"SELECT {fn CURTIME()} FROM dual", "SELECT {fn PI()} FROM dual",
                              "SELECT {fn CONVERT(a, SQL_CHAR)} FROM t", "SELECT {fn DATABASE()} FROM dual"}) {
    SQLCHAR out[512];
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)refused, SQL_NTS, out, sizeof(out), &length), SQL_ERROR) << refused;
    EXPECT_EQ(diagnostics(nullptr, dbc, nullptr)[0].state, "37000") << refused;
  }
}

TEST_F(OracleTest, EscapedDatesRunOnTheServer) {
  SQLHSTMT stmt = connect("Orcl");
  // The {d} escape runs on the server, and only SMITH's hire date is earlier.
  EXPECT_EQ(query(stmt, "SELECT ename FROM emp WHERE hired < {d '1981-01-01'}"), std::vector<std::string>{"SMITH"});
  // For empno 7499 YEAR gives 1981 and LOCATE('L', ename) gives 2, the position of the first L
  // counting from 1.
  EXPECT_EQ(query(stmt, "SELECT {fn YEAR(hired)}, {fn LOCATE('L', ename)} FROM emp WHERE empno = 7499"),
            std::vector<std::string>{"1981|2"});
}

}  // namespace
