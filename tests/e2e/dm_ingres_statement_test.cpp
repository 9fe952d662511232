// The Ingres driver's statements and catalog functions through the real
// unixODBC Driver Manager, from a C++ application: the cursor pool,
// REPEATED queries with value replacement and the query cache (its
// evictions giving ids back, its entries never shared), the describe cache
// after DDL, cursors " for readonly ", SET statements, select loops, and
// SQLTables, SQLColumns, SQLStatistics and SQLSpecialColumns over the ii*
// catalog views.
#include "ingres_dm_fixture.h"

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>

namespace {

int count(const std::vector<StandinCall>& calls, const std::string& function) {
  int n = 0;
  for (const StandinCall& call : calls) n += call.function == function;
  return n;
}

TEST_F(IngresTest, TheSixtyFourthOpenCursorIsRefused) {
  SQLHDBC dbc = nullptr;
  connect("Ing", &dbc);
  std::vector<SQLHSTMT> statements;
  for (int i = 0; i < 64; ++i) {
    SQLHSTMT stmt = newStatement(dbc);
    const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)"SELECT empno FROM emp", SQL_NTS);
    if (i < 63) {
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << i << " " << describe(nullptr, nullptr, stmt);
      statements.push_back(stmt);
      continue;
    }
    EXPECT_EQ(rc, SQL_ERROR);
    const auto found = diagnostics(nullptr, nullptr, stmt);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].state, "S1000");
    EXPECT_NE(found[0].text.find("Unable to open a new cursor"), std::string::npos) << found[0].text;
    // A statement given back makes room.
    SQLFreeStmt(statements.back(), SQL_DROP);
    statements.pop_back();
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"SELECT empno FROM emp", SQL_NTS)));
    statements.push_back(stmt);
  }
  for (SQLHSTMT stmt : statements) SQLFreeStmt(stmt, SQL_DROP);
}

TEST_F(IngresTest, CursorsAreReadOnlyUnlessForUpdate) {
  SQLHSTMT stmt = connect("Ing");
  EXPECT_EQ(query(stmt, "SELECT ename FROM emp WHERE empno = 7369"), std::vector<std::string>{"SMITH"});
  const auto writes = calls("IIwritio");
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[writes.size() - 1].arg("text"), " for readonly ");
  EXPECT_EQ(calls("IIretinit").size(), 0u);
}

// A repeated UPDATE run twice with other values shares one definition on
// the server: defined once, run twice.
TEST_F(IngresTest, RepeatedStatementsWithOtherValuesShareOneCachedQuery) {
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = connect("IngRepeat", &dbc);
  exec(stmt, "CREATE TABLE t_rep (k INTEGER, v VARCHAR(10), x FLOAT)");
  exec(stmt, "INSERT INTO t_rep VALUES (1, 'one', 1.5)");
  exec(stmt, "INSERT INTO t_rep VALUES (2, 'two', -2)");
  clearCalls();
  exec(stmt, "SET LOCKMODE SESSION WHERE READLOCK = NOLOCK");
  exec(stmt, "UPDATE t_rep SET v = 'uno', x = x-1 WHERE k = 1");
  exec(stmt, "UPDATE t_rep SET v = 'dos', x = x-1 WHERE k = 2");
  const auto all = calls();
  EXPECT_EQ(count(all, "IIexDefine"), 2);  // one definition: its begin and its end
  EXPECT_EQ(count(all, "IIexExec"), 3);    // unknown once, then run twice
  const auto definitions = calls("IIexDefine");
  ASSERT_EQ(definitions.size(), 2u);
  EXPECT_EQ(definitions[1].arg("sql"), "UPDATE t_rep SET v =  $0=, x = x- $1= WHERE k =  $2=");
  EXPECT_EQ(query(stmt, "SELECT k, v, x FROM t_rep ORDER BY k"), (std::vector<std::string>{"1|uno|.5", "2|dos|-3"}));
  // The word REPEATED asks for it even without the cache's keyword rules.
  clearCalls();
  exec(stmt, "REPEATED DELETE FROM t_rep WHERE k = 2");
  EXPECT_EQ(count(calls(), "IIexDefine"), 2);
  EXPECT_EQ(query(stmt, "SELECT k FROM t_rep"), std::vector<std::string>{"1"});
}

// A third repeated query in a cache of two drops the first, whose cursor id
// goes back: a hundred distinct queries leave no id behind.
TEST_F(IngresTest, DroppedCacheEntriesGiveTheirCursorsBack) {
  SQLHSTMT stmt = connect("IngRepeat");
  exec(stmt, "CREATE TABLE t_many (k INTEGER, v INTEGER)");
  for (int i = 0; i < 100; ++i) {
    const std::string sql = "INSERT INTO t_many (k, v) VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ")";
    // Distinct texts: the column list changes with i.
    const std::string distinct = i % 2 ? sql : "INSERT INTO t_many (v, k) VALUES (" + std::to_string(i) + ", " +
                                                  std::to_string(i) + ")";
    exec(stmt, distinct + std::string(size_t(i), ' '));
  }
  EXPECT_EQ(query(stmt, "SELECT count(*) FROM t_many"), std::vector<std::string>{"100"});
  clearCalls();
  // The first query was dropped: it is defined again.
  exec(stmt, "INSERT INTO t_many (v, k) VALUES (7, 7)");
  EXPECT_EQ(count(calls(), "IIexDefine"), 2);
}

// Two statements prepared on the same repeated text each run a query of
// their own: the second does not take the first one's cursor, and either
// can go without the other losing its query.
TEST_F(IngresTest, OneCachedQueryIsNeverSharedByTwoStatements) {
  SQLHDBC dbc = nullptr;
  SQLHSTMT first = connect("IngRepeat", &dbc);
  SQLHSTMT second = newStatement(dbc);
  exec(first, "CREATE TABLE t_share (k INTEGER, v INTEGER)");
  exec(first, "INSERT INTO t_share VALUES (1, 0)");
  exec(first, "INSERT INTO t_share VALUES (2, 0)");
  const char* update = "UPDATE t_share SET v = v + ? WHERE k = ?";
  ASSERT_EQ(SQLPrepare(first, (SQLCHAR*)update, SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLPrepare(second, (SQLCHAR*)update, SQL_NTS), SQL_SUCCESS);
  SQLINTEGER add1 = 10, key1 = 1, add2 = 100, key2 = 2;
  SQLBindParameter(first, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &add1, 0, nullptr);
  SQLBindParameter(first, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key1, 0, nullptr);
  SQLBindParameter(second, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &add2, 0, nullptr);
  SQLBindParameter(second, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key2, 0, nullptr);
  clearCalls();
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(first))) << describe(nullptr, nullptr, first);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(second))) << describe(nullptr, nullptr, second);
  }
  std::set<std::string> queries;
  for (const StandinCall& call : calls("IIexExec")) queries.insert(call.arg("name") + "/" + call.arg("id2"));
  EXPECT_EQ(queries.size(), 2u);
  SQLFreeStmt(first, SQL_DROP);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(second)));
  SQLHSTMT check = newStatement(dbc);
  EXPECT_EQ(query(check, "SELECT k, v FROM t_share ORDER BY k"), (std::vector<std::string>{"1|20", "2|300"}));
  SQLFreeStmt(check, SQL_DROP);
  SQLFreeStmt(second, SQL_DROP);
}

// A select loop holds the session until its rows are read: another
// statement of the connection is refused meanwhile, never run inside it.
TEST_F(IngresTest, AnOpenSelectLoopHoldsTheSession) {
  SQLHDBC dbc = nullptr;
  SQLHSTMT loop = connect("IngLoop", &dbc);
  SQLHSTMT other = newStatement(dbc);
  exec(loop, "SELECT ename FROM emp ORDER BY empno");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(loop)));
  const Diagnostic d = refused(other, "SELECT empno FROM emp");
  EXPECT_EQ(d.state, "S1000");
  EXPECT_NE(d.text.find("still reading its rows"), std::string::npos) << d.text;
  EXPECT_EQ(rows(loop), std::vector<std::string>{"ALLEN"});
  EXPECT_EQ(query(other, "SELECT empno FROM emp ORDER BY empno"), (std::vector<std::string>{"7369", "7499"}));
  SQLFreeStmt(other, SQL_DROP);
}

// A SELECT described from the cache is described anew once a statement
// changed the table.
TEST_F(IngresTest, TheDescribeCacheForgetsWhatDdlChanged) {
  SQLHSTMT stmt = connect("IngDescribe");
  exec(stmt, "CREATE TABLE t_shape (a INTEGER)");
  exec(stmt, "INSERT INTO t_shape VALUES (1)");
  EXPECT_EQ(query(stmt, "SELECT * FROM t_shape WHERE a = 1"), std::vector<std::string>{"1"});
  clearCalls();
  EXPECT_EQ(query(stmt, "SELECT * FROM t_shape WHERE a > 0"), std::vector<std::string>{"1"});
  EXPECT_EQ(count(calls(), "IIsqDescribe"), 0);  // from the cache
  exec(stmt, "DROP TABLE t_shape");
  exec(stmt, "CREATE TABLE t_shape (a INTEGER, b VARCHAR(5))");
  exec(stmt, "INSERT INTO t_shape VALUES (2, 'two')");
  clearCalls();
  EXPECT_EQ(query(stmt, "SELECT * FROM t_shape WHERE a = 2"), std::vector<std::string>{"2|two"});
  EXPECT_EQ(count(calls(), "IIsqDescribe"), 1);
}

TEST_F(IngresTest, SetStatementsOnlyOutsideATransaction) {
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = connect("Ing", &dbc);
  clearCalls();
  exec(stmt, "SET AUTOCOMMIT OFF");
  const auto all = calls();
  ASSERT_GE(all.size(), 3u);
  std::vector<std::string> order;
  for (const StandinCall& call : all)
    if (call.function == "IIxact" || call.function == "IIwritio" || call.function == "IIsyncup")
      order.push_back(call.function);
  EXPECT_EQ(order, (std::vector<std::string>{"IIxact", "IIwritio", "IIsyncup"}));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF)));
  const Diagnostic d = refused(stmt, "SET LOCKMODE SESSION WHERE READLOCK = NOLOCK");
  EXPECT_EQ(d.state, "S1000");
  EXPECT_NE(d.text.find("INGRES does not allow SET statements when inside a transaction"), std::string::npos)
      << d.text;
  // The refused statement still began a transaction for the framework:
  // ended, so that the connection can go.
  EXPECT_TRUE(SQL_SUCCEEDED(SQLTransact(nullptr, dbc, SQL_ROLLBACK)));
}

TEST_F(IngresTest, SelectLoopsRunSelectsWithoutParameters) {
  SQLHSTMT stmt = connect("IngLoop");
  clearCalls();
  EXPECT_EQ(query(stmt, "SELECT empno, ename, sal FROM emp ORDER BY empno"),
            (std::vector<std::string>{"7369|SMITH|800.00", "7499|ALLEN|1600.50"}));
  EXPECT_EQ(calls("IIretinit").size(), 1u);
  EXPECT_EQ(calls("IIcsOpen").size(), 0u);
  // With a parameter the statement is a cursor.
  SQLINTEGER key = 7499;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr);
  EXPECT_EQ(query(stmt, "SELECT ename FROM emp WHERE empno = ?"), std::vector<std::string>{"ALLEN"});
  EXPECT_EQ(calls("IIcsOpen").size(), 1u);
}

TEST_F(IngresTest, ColumnsAreDescribedFromTheirIngresTypes) {
  SQLHSTMT stmt = connect("Ing");
  exec(stmt, "SELECT empno, ename, sal, hired, grade, 1 + 1 FROM emp");
  struct Expected {
    const char* name;
    SQLSMALLINT type;
    SQLULEN precision;
    SQLSMALLINT scale;
    SQLSMALLINT nullable;
  };
  const Expected expected[] = {
      {"empno", SQL_INTEGER, 10, 0, SQL_NO_NULLS}, {"ename", SQL_VARCHAR, 10, 0, SQL_NULLABLE},
      {"sal", SQL_DECIMAL, 15, 2, SQL_NULLABLE},   {"hired", SQL_TIMESTAMP, 19, 0, SQL_NULLABLE},
      {"grade", SQL_SMALLINT, 5, 0, SQL_NULLABLE}, {"1 + 1", SQL_INTEGER, 10, 0, SQL_NULLABLE},
  };
  for (SQLUSMALLINT i = 0; i < 6; ++i) {
    char name[64] = {0};
    SQLSMALLINT type = 0, scale = 0, nullable = 0;
    SQLULEN precision = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, SQLUSMALLINT(i + 1), (SQLCHAR*)name, sizeof(name), nullptr, &type, &precision,
                             &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_STREQ(name, expected[i].name);
    EXPECT_EQ(type, expected[i].type) << name;
    EXPECT_EQ(precision, expected[i].precision) << name;
    EXPECT_EQ(scale, expected[i].scale) << name;
    EXPECT_EQ(nullable, expected[i].nullable) << name;
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
}

// ---------------------------------------------------------------- catalog

TEST_F(IngresTest, TablesOfTheVisibleOwnersByType) {
  SQLHSTMT stmt = connect("Ing");
  // Views only: neither user tables nor system tables.
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, (SQLCHAR*)"VIEW", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(rows(stmt), std::vector<std::string>{"NULL|scott|emp_names|VIEW|NULL"});
  // Tables: the user's and the DBA's (rates), each once: the user's emp
  // hides the DBA's.
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, (SQLCHAR*)"TABLE", SQL_NTS), SQL_SUCCESS);
  const auto tables = rows(stmt);
  std::set<std::string> names;
  for (const std::string& row : tables) {
    EXPECT_NE(row.find("|TABLE|"), std::string::npos) << row;
    names.insert(row);
  }
  EXPECT_EQ(names.size(), tables.size());
  EXPECT_TRUE(names.count("NULL|scott|emp|TABLE|NULL") && names.count("NULL|ingdba|rates|TABLE|NULL"));
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"ii%", SQL_NTS, (SQLCHAR*)"SYSTEM TABLE", SQL_NTS),
            SQL_SUCCESS);
  EXPECT_EQ(rows(stmt).size(), 6u);
  // A pattern is never sent as "=": the framework's filter picks the rows.
  clearCalls();
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"em%", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(rows(stmt), (std::vector<std::string>{"NULL|scott|emp|TABLE|NULL", "NULL|scott|emp_names|VIEW|NULL"}));
  for (const StandinCall& call : calls("IIsqPrepare"))
    EXPECT_EQ(call.arg("sql").find("AND table_name="), std::string::npos) << call.arg("sql");
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"no_such_table", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  EXPECT_TRUE(rows(stmt).empty());
}

// Tables have owners: SQLTables lists the visible ones that have tables,
// and an owner argument narrows every catalog call. A named owner reaches
// the tables of its own that the user's hide; a pattern lists what the
// user sees.
TEST_F(IngresTest, OwnersAreListedAndNameTheirTables) {
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = connect("Ing", &dbc);
  SQLUSMALLINT ownerLength = 0;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_MAX_OWNER_NAME_LEN, &ownerLength, sizeof(ownerLength), nullptr), SQL_SUCCESS);
  EXPECT_EQ(ownerLength, 24);
  char term[32] = {0};
  ASSERT_EQ(SQLGetInfo(dbc, SQL_OWNER_TERM, term, sizeof(term), nullptr), SQL_SUCCESS);
  EXPECT_STREQ(term, "Username");
  ASSERT_EQ(SQLTables(stmt, (SQLCHAR*)"", SQL_NTS, (SQLCHAR*)"%", SQL_NTS, (SQLCHAR*)"", SQL_NTS, nullptr, 0),
            SQL_SUCCESS)
      << describe(nullptr, nullptr, stmt);
  EXPECT_EQ(rows(stmt), (std::vector<std::string>{"NULL|$ingres|NULL|NULL|NULL", "NULL|ingdba|NULL|NULL|NULL",
                                                  "NULL|scott|NULL|NULL|NULL"}));
  struct Case {
    const char* owner;
    const char* table;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"ingdba", "emp", {"NULL|ingdba|emp|TABLE|NULL"}},  // hidden from a listing, reached by its owner
      {"ingdba", "rates", {"NULL|ingdba|rates|TABLE|NULL"}},
      {"ing%", "emp", {}},
      {"ing%", "r%", {"NULL|ingdba|rates|TABLE|NULL"}},
      {"%", "emp", {"NULL|scott|emp|TABLE|NULL"}},
      {"scott", "emp", {"NULL|scott|emp|TABLE|NULL"}},
      {"scott", "rates", {}},
      {"nobody", "emp", {}},
      {"", "emp", {}},  // tables without an owner: none
  };
  for (const Case& c : cases) {
    clearCalls();
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, (SQLCHAR*)c.owner, SQL_NTS, (SQLCHAR*)c.table, SQL_NTS, nullptr, 0),
              SQL_SUCCESS)
        << c.owner << " " << describe(nullptr, nullptr, stmt);
    EXPECT_EQ(rows(stmt), c.rows) << c.owner << "." << c.table;
    // A name without wildcards is compared in the query.
    const bool named = std::string(c.owner).find('%') == std::string::npos;
    bool sent = false;
    for (const StandinCall& call : calls("IIsqPrepare"))
      sent |= call.arg("sql").find(std::string("AND table_owner='") + c.owner + "'") != std::string::npos;
    EXPECT_EQ(sent, named) << c.owner;
  }
  // SQLColumns and SQLStatistics of a named owner's table.
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, (SQLCHAR*)"ingdba", SQL_NTS, (SQLCHAR*)"emp", SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  std::vector<std::string> columns;
  for (const std::string& row : rows(stmt)) columns.push_back(row.substr(0, row.find('|', row.find("|emp|") + 5)));
  EXPECT_EQ(columns, (std::vector<std::string>{"NULL|ingdba|emp|dba_only", "NULL|ingdba|emp|other"}));
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, (SQLCHAR*)"scott", SQL_NTS, (SQLCHAR*)"rates", SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_TRUE(rows(stmt).empty());
  struct OwnerRows {
    const char* owner;
    size_t rows;
  };
  for (const OwnerRows& c : {OwnerRows{"scott", 3u}, OwnerRows{"ingdba", 1u}, OwnerRows{"nobody", 0u}}) {
    ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, (SQLCHAR*)c.owner, SQL_NTS, (SQLCHAR*)"emp", SQL_NTS, SQL_INDEX_ALL,
                            SQL_QUICK),
              SQL_SUCCESS)
        << c.owner;
    EXPECT_EQ(rows(stmt).size(), c.rows) << c.owner;
  }
  // SQLSpecialColumns probes owner.table; an owner that is no name owns
  // nothing and is not sent.
  for (const OwnerRows& c : {OwnerRows{"ingdba", 1u}, OwnerRows{"nobody", 0u}, OwnerRows{"", 0u},
                              OwnerRows{"x'y", 0u}}) {
    clearCalls();
    ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, (SQLCHAR*)c.owner, SQL_NTS, (SQLCHAR*)"rates",
                                SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE),
              SQL_SUCCESS)
        << c.owner;
    EXPECT_EQ(rows(stmt).size(), c.rows) << c.owner;
    const bool probed = !calls("IIsqPrepare").empty();
    EXPECT_EQ(probed, std::string(c.owner) == "ingdba" || std::string(c.owner) == "nobody") << c.owner;
  }
}

// The user's emp hides the DBA's emp; the DBA's rates is shown.
TEST_F(IngresTest, ColumnsOfTheUsersTableHideTheDbas) {
  SQLHSTMT stmt = connect("Ing");
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"emp", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  std::vector<std::string> got;
  while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    char table[64] = {0}, column[64] = {0}, typeName[64] = {0};
    SQLSMALLINT dataType = 0, nullable = 0;
    SQLINTEGER precision = 0;
    SQLLEN length = 0, precisionLength = 0;
    SQLGetData(stmt, 3, SQL_C_CHAR, table, sizeof(table), &length);
    SQLGetData(stmt, 4, SQL_C_CHAR, column, sizeof(column), &length);
    SQLGetData(stmt, 5, SQL_C_SSHORT, &dataType, 0, &length);
    SQLGetData(stmt, 6, SQL_C_CHAR, typeName, sizeof(typeName), &length);
    SQLGetData(stmt, 7, SQL_C_SLONG, &precision, 0, &precisionLength);
    SQLGetData(stmt, 11, SQL_C_SSHORT, &nullable, 0, &length);
    got.push_back(std::string(table) + "." + column + ":" + std::to_string(dataType) + ":" + typeName + ":" +
                  (precisionLength == SQL_NULL_DATA ? std::string("NULL") : std::to_string(precision)) + ":" +
                  std::to_string(nullable));
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(got, (std::vector<std::string>{"emp.empno:4:INTEGER:10:0", "emp.ename:12:VARCHAR:10:1",
                                           "emp.sal:3:MONEY:15:1", "emp.hired:11:DATE:19:1",
                                           "emp.grade:5:SMALLINT:5:1"}));
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"rates", SQL_NTS, (SQLCHAR*)"rate", SQL_NTS),
            SQL_SUCCESS);
  const auto rates = rows(stmt);
  ASSERT_EQ(rates.size(), 1u);
  EXPECT_EQ(rates[0].substr(0, 26), "NULL|ingdba|rates|rate|8|F");
}

TEST_F(IngresTest, StatisticsReportHashIndexesAsHashed) {
  SQLHSTMT stmt = connect("Ing");
  ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"emp", SQL_NTS, SQL_INDEX_ALL, SQL_QUICK),
            SQL_SUCCESS);
  std::vector<std::string> got;
  while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    char table[64] = {0}, index[64] = {0}, column[64] = {0};
    SQLSMALLINT nonUnique = -1, type = -1;
    SQLLEN nonUniqueLength = 0, indexLength = 0, length = 0;
    SQLGetData(stmt, 3, SQL_C_CHAR, table, sizeof(table), &length);
    SQLGetData(stmt, 4, SQL_C_SSHORT, &nonUnique, 0, &nonUniqueLength);
    SQLGetData(stmt, 6, SQL_C_CHAR, index, sizeof(index), &indexLength);
    SQLGetData(stmt, 7, SQL_C_SSHORT, &type, 0, &length);
    SQLGetData(stmt, 9, SQL_C_CHAR, column, sizeof(column), &length);
    got.push_back(std::string(table) + ":" + (nonUniqueLength == SQL_NULL_DATA ? "NULL" : std::to_string(nonUnique)) +
                  ":" + (indexLength == SQL_NULL_DATA ? "NULL" : index) + ":" + std::to_string(type) + ":" + column);
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(got, (std::vector<std::string>{"emp:0:hash_emp_no:2:empno", "emp:1:emp_name:3:ename",
                                           "emp:NULL:NULL:0:"}));
}

// A table's primary key and unique columns have their indexes, as the
// server makes them for the constraints, named by the server ("$", the
// table, "_u" and a number); a key that is one INTEGER column has its index
// too.
TEST_F(IngresTest, StatisticsListTheIndexesOfKeys) {
  SQLHSTMT stmt = connect("Ing");
  exec(stmt, "CREATE TABLE t_keyed (id INTEGER PRIMARY KEY, code CHAR(5) UNIQUE, n INTEGER)");
  exec(stmt, "CREATE TABLE t_keyed2 (a INTEGER, b CHAR(3), PRIMARY KEY (a, b))");
  const std::regex serverName("\\$t_keyed2?_u[0-9]{8}");
  const struct {
    const char* table;
    std::vector<std::string> indexes;
  } tables[] = {
      {"t_keyed", {"0|key|1|code", "0|key|1|id", "NULL|NULL|NULL|NULL"}},
      {"t_keyed2", {"0|key|1|a", "0|key|2|b", "NULL|NULL|NULL|NULL"}},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.table);
    ASSERT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)t.table, SQL_NTS, SQL_INDEX_ALL, SQL_QUICK),
              SQL_SUCCESS);
    std::vector<std::string> indexes;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      std::string row;
      for (SQLUSMALLINT c : {4, 6, 8, 9}) {
        char value[64] = {0};
        SQLLEN length = 0;
        SQLGetData(stmt, c, SQL_C_CHAR, value, sizeof(value), &length);
        row += (row.empty() ? "" : "|") + (length == SQL_NULL_DATA ? std::string("NULL") : std::string(value));
      }
      indexes.push_back(std::regex_replace(row, serverName, "key"));
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, t.indexes);
  }
  exec(stmt, "DROP TABLE t_keyed");
  exec(stmt, "DROP TABLE t_keyed2");
}

// A cursor whose rows are read to their end is closed then, by the fetch
// that answers 100, not when the application lets the statement go: the
// run time counts none of the session's cursors open as the next one
// opens. A fetch that brings no row with another code (an event of the
// session, 710) ends nothing: it fails with what the run time answered.
TEST_F(IngresTest, ACursorReadToItsEndIsClosed) {
  SQLHDBC dbc = nullptr;
  SQLHSTMT first = connect("Ing", &dbc);
  SQLHSTMT second = newStatement(dbc);
  exec(first, "SELECT empno FROM emp");
  int fetched = 0;
  while (SQLFetch(first) == SQL_SUCCESS) ++fetched;
  EXPECT_EQ(fetched, 2);
  clearCalls();
  EXPECT_EQ(query(second, "SELECT ename FROM emp ORDER BY empno"), (std::vector<std::string>{"SMITH", "ALLEN"}));
  const auto opens = calls("IIcsOpen");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].arg("openCursors"), "0");
  exec(second, "SELECT n FROM ending");
  EXPECT_EQ(SQLFetch(second), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(second), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(second), SQL_ERROR);
  const auto found = diagnostics(nullptr, nullptr, second);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].state, "S1000");
  EXPECT_NE(found[0].text.find("SQLCODE 710"), std::string::npos) << found[0].text;
  EXPECT_EQ(SQLFreeStmt(second, SQL_DROP), SQL_SUCCESS);
}

TEST_F(IngresTest, SpecialColumnsNameTheTupleIdOfATableThatExists) {
  SQLHSTMT stmt = connect("Ing");
  ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, (SQLCHAR*)"emp", SQL_NTS,
                              SQL_SCOPE_CURROW, SQL_NULLABLE),
            SQL_SUCCESS);
  EXPECT_EQ(rows(stmt), std::vector<std::string>{"0|TID|4|TID|10|4|0|2"});
  ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, (SQLCHAR*)"no_such_table", SQL_NTS,
                              SQL_SCOPE_CURROW, SQL_NULLABLE),
            SQL_SUCCESS);
  EXPECT_TRUE(rows(stmt).empty());
  EXPECT_TRUE(diagnostics(nullptr, nullptr, stmt).empty());
  ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, (SQLCHAR*)"emp", SQL_NTS,
                              SQL_SCOPE_SESSION, SQL_NULLABLE),
            SQL_SUCCESS);
  EXPECT_TRUE(rows(stmt).empty());
}

// On an Ingres/Star server the registered objects are listed too, and a
// name beginning with "ii" is a system table there.
TEST_F(IngresTest, StarServersListTheirRegistrations) {
  SQLHSTMT stmt = connect("IngStar");
  clearCalls();
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, (SQLCHAR*)"TABLE,SYSTEM TABLE", SQL_NTS),
            SQL_SUCCESS);
  const auto got = rows(stmt);
  EXPECT_NE(std::find(got.begin(), got.end(), "NULL|scott|parts|TABLE|NULL"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "NULL|$ingres|iistar_objects|SYSTEM TABLE|NULL"), got.end());
  bool union_ = false;
  for (const StandinCall& call : calls("IIsqPrepare"))
    union_ |= call.arg("sql").find("iiregistrations") != std::string::npos;
  EXPECT_TRUE(union_);
}

// Sessions, cursor ids and the ids of cached queries go back at each
// disconnect: connecting again and again never runs out of either.
TEST_F(IngresTest, DisconnectsGiveEveryIdBack) {
  SQLHENV env = nullptr;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  for (int round = 0; round < 70; ++round) {
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR*)"IngRepeat", SQL_NTS, (SQLCHAR*)"scott", SQL_NTS, nullptr, 0)))
        << round << " " << describe(env, dbc, nullptr);
    ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
    const char* statements[] = {"DELETE FROM emp WHERE empno = -1", "UPDATE emp SET grade = 1 WHERE empno = -2"};
    for (const char* sql : statements)
      ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS)))
          << round << " " << describe(nullptr, nullptr, stmt);
    SQLFreeStmt(stmt, SQL_DROP);
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    SQLFreeConnect(dbc);
  }
  SQLFreeEnv(env);
}

}  // namespace
