// The Informix driver's catalog functions through the real unixODBC Driver
// Manager, from a C++ application, against the stand-in's system catalog
// (informix.sys* over SQLite's own): SQLTables by owner, name and type
// (SYSTEM TABLE by table id), its lists of owners and types, what a user
// who is no DBA sees; SQLColumns with the client's types; SQLStatistics of
// an index on three columns and the table's own row; SQLSpecialColumns of
// a table that exists and of one that does not; SQLProcedures on OnLine
// and on a version 4 server.
#include "informix_dm_fixture.h"

#include <algorithm>
#include <regex>

namespace {

class InformixCatalogTest : public InformixTest {
 protected:
  // The rows of a catalog result, the given columns joined by "|".
  static std::vector<std::string> columns(SQLHSTMT stmt, std::initializer_list<SQLUSMALLINT> wanted) {
    std::vector<std::string> out;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      std::string row;
      bool first = true;
      for (SQLUSMALLINT c : wanted) {
        char value[256];
        SQLLEN length = 0;
        SQLGetData(stmt, c, SQL_C_CHAR, value, sizeof(value), &length);
        if (!first) row += "|";
        first = false;
        row += length == SQL_NULL_DATA ? "NULL" : std::string(value);
      }
      out.push_back(row);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return out;
  }
  static SQLCHAR* text(const char* value) { return (SQLCHAR*)value; }
};

TEST_F(InformixCatalogTest, TablesAreListedByOwnerNameAndType) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE VIEW emp_names AS SELECT ename FROM emp");
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(stmt, nullptr, 0, text("alice"), SQL_NTS, text("emp%"), SQL_NTS, nullptr, 0)));
  EXPECT_EQ(columns(stmt, {1, 2, 3, 4}),
            (std::vector<std::string>{"NULL|alice|emp|TABLE", "NULL|alice|emp_names|VIEW"}));
  // The server is asked for the owner with "%" behind it; the rows of
  // owners that only begin with it are not the application's.
  bool appended = false;
  for (const std::string& sql : prepared()) appended = appended || sql.find("owner like 'alice%'") != std::string::npos;
  EXPECT_TRUE(appended);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(stmt, nullptr, 0, text("ali"), SQL_NTS, nullptr, 0, nullptr, 0)));
  EXPECT_TRUE(columns(stmt, {3}).empty());
  // SYSTEM TABLE: tables of type T with an id up to 23.
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLTables(stmt, nullptr, 0, nullptr, 0, text("sys%"), SQL_NTS, text("'SYSTEM TABLE'"), SQL_NTS)));
  const std::vector<std::string> system = columns(stmt, {2, 3, 4});
  EXPECT_EQ(system.size(), 23u);
  for (const std::string& row : system) EXPECT_NE(row.find("|SYSTEM TABLE"), std::string::npos) << row;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, text("VIEW"), SQL_NTS)));
  EXPECT_EQ(columns(stmt, {3, 4}), std::vector<std::string>{"emp_names|VIEW"});
  ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(stmt, text(""), SQL_NTS, text("%"), SQL_NTS, text(""), SQL_NTS, nullptr, 0)));
  // The server's version row counts its version as an owner.
  EXPECT_EQ(columns(stmt, {2}), (std::vector<std::string>{"5.01", "alice", "informix"}));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(stmt, text(""), SQL_NTS, text(""), SQL_NTS, text(""), SQL_NTS, text("%"), SQL_NTS)));
  EXPECT_EQ(columns(stmt, {4}), (std::vector<std::string>{"SYNONYM", "SYSTEM TABLE", "TABLE", "VIEW"}));
  exec(stmt, "DROP VIEW emp_names");
}

TEST_F(InformixCatalogTest, AUserWhoIsNoDbaIsAskedForHisOwnAndGrantedTablesOnly) {
  struct Case {
    const char* user;
    const char* password;
    const char* source;
    bool restricted;
  };
  const Case cases[] = {{"alice", "secret", "Inf", false},
                        {"bob", "hunter2", "Inf", true},
                        {"bob", "hunter2", "DRIVER=KvInformix;DB=stores;HOST=ol;UID=bob;PWD=hunter2;SAT=1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.source);
    SQLHSTMT stmt = connect(c.source, nullptr, c.user, c.password);
    clearCalls();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLTables(stmt, nullptr, 0, nullptr, 0, text("emp"), SQL_NTS, nullptr, 0)));
    EXPECT_EQ(columns(stmt, {2, 3}), std::vector<std::string>{std::string(c.user) + "|emp"});
    const std::vector<std::string> sent = prepared();
    ASSERT_FALSE(sent.empty());
    const std::string restriction = std::string("(owner = '") + c.user + "' or exists";
    EXPECT_EQ(sent.back().find(restriction) != std::string::npos, c.restricted) << sent.back();
  }
}

TEST_F(InformixCatalogTest, ColumnsCarryTheClientsTypes) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_cols (c CHAR(12) NOT NULL, v VARCHAR(40), d DECIMAL(9,3), fd DECIMAL(12), "
             "m MONEY(7,2), k SERIAL, dt DATE, ts DATETIME YEAR TO FRACTION(5), b BYTE, t TEXT, s SMALLINT)");
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLColumns(stmt, nullptr, 0, nullptr, 0, text("t_cols"), SQL_NTS, nullptr, 0)));
  EXPECT_EQ(columns(stmt, {4, 5, 6, 7, 9, 11}),
            (std::vector<std::string>{
                "c|1|CHAR|12|NULL|0", "v|12|VARCHAR|40|NULL|1", "d|3|DECIMAL|9|3|1", "fd|8|FLOAT|15|NULL|1",
                "m|3|MONEY|7|2|1", "k|4|SERIAL|10|0|1", "dt|9|DATE|10|NULL|1",
                "ts|11|DATETIME YEAR TO FRACTION(5)|25|5|1", "b|-4|BYTE|2147483647|NULL|1",
                "t|-1|TEXT|2147483647|NULL|1", "s|5|SMALLINT|5|0|1"}));
  exec(stmt, "DROP TABLE t_cols");
}

TEST_F(InformixCatalogTest, StatisticsGiveOneRowForEachPartOfAnIndex) {
  SQLHSTMT stmt = connect("Inf");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLStatistics(stmt, nullptr, 0, nullptr, 0, text("emp"), SQL_NTS, SQL_INDEX_ALL,
                                          SQL_QUICK)));
  // The unique index, the other by parts, then the table's own row.
  EXPECT_EQ(columns(stmt, {2, 3, 4, 6, 7, 8, 9, 10}),
            (std::vector<std::string>{"alice|emp|0|emp_no|3|1|empno|A", "alice|emp|1|emp_three|3|1|dept|A",
                                      "alice|emp|1|emp_three|3|2|ename|D", "alice|emp|1|emp_three|3|3|hired|A",
                                      "alice|emp|NULL|NULL|0|NULL|NULL|NULL"}));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLStatistics(stmt, nullptr, 0, nullptr, 0, text("emp"), SQL_NTS, SQL_INDEX_UNIQUE,
                                          SQL_QUICK)));
  EXPECT_EQ(columns(stmt, {6, 8, 9}), (std::vector<std::string>{"emp_no|1|empno", "NULL|NULL|NULL"}));
}

// An index of eight parts, the most a server's index has, gives a row for
// each of them in order.
TEST_F(InformixCatalogTest, StatisticsOfAnIndexOfEightPartsGiveEightRows) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_eight (c1 INTEGER, c2 INTEGER, c3 INTEGER, c4 INTEGER, c5 INTEGER, c6 INTEGER, "
             "c7 INTEGER, c8 INTEGER, c9 INTEGER)");
  exec(stmt, "CREATE INDEX i_eight ON t_eight (c8, c7, c6, c5, c4, c3, c2, c1)");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLStatistics(stmt, nullptr, 0, nullptr, 0, text("t_eight"), SQL_NTS, SQL_INDEX_ALL,
                                          SQL_QUICK)));
  EXPECT_EQ(columns(stmt, {6, 8, 9}),
            (std::vector<std::string>{"i_eight|1|c8", "i_eight|2|c7", "i_eight|3|c6", "i_eight|4|c5", "i_eight|5|c4",
                                      "i_eight|6|c3", "i_eight|7|c2", "i_eight|8|c1", "NULL|NULL|NULL"}));
  exec(stmt, "DROP TABLE t_eight");
}

// A table's primary key and unique columns have their indexes, as the
// server makes them for the constraints, named by the server (the table's
// id, "_" and a number); a key that is one INTEGER column has its index
// too.
TEST_F(InformixCatalogTest, StatisticsListTheIndexesOfKeys) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE t_keyed (id INTEGER PRIMARY KEY, code CHAR(5) UNIQUE, n INTEGER)");
  exec(stmt, "CREATE TABLE t_keyed2 (a INTEGER, b CHAR(3), PRIMARY KEY (a, b))");
  const std::regex serverName("[0-9]+_[0-9]+");
  const struct {
    const char* table;
    std::vector<std::string> indexes;
  } tables[] = {
      {"t_keyed", {"0|key|1|code", "0|key|1|id", "NULL|NULL|NULL|NULL"}},
      {"t_keyed2", {"0|key|1|a", "0|key|2|b", "NULL|NULL|NULL|NULL"}},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.table);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLStatistics(stmt, nullptr, 0, nullptr, 0, text(t.table), SQL_NTS, SQL_INDEX_ALL,
                                            SQL_QUICK)));
    std::vector<std::string> indexes = columns(stmt, {4, 6, 8, 9});
    for (std::string& row : indexes) row = std::regex_replace(row, serverName, "key");
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, t.indexes);
  }
  exec(stmt, "DROP TABLE t_keyed");
  exec(stmt, "DROP TABLE t_keyed2");
}

TEST_F(InformixCatalogTest, SpecialColumnsAnswerRowidForATableThatPrepares) {
  SQLHSTMT stmt = connect("Inf");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, text("emp"), SQL_NTS,
                                              SQL_SCOPE_SESSION, SQL_NULLABLE)));
  EXPECT_EQ(columns(stmt, {1, 2, 3, 4, 5, 6, 7, 8}), std::vector<std::string>{"2|rowid|4|INTEGER|10|4|0|2"});
  const SQLRETURN rc = SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, text("nosuch"), SQL_NTS,
                                         SQL_SCOPE_SESSION, SQL_NULLABLE);
  EXPECT_EQ(rc, SQL_SUCCESS) << describe(nullptr, nullptr, stmt);
  EXPECT_TRUE(columns(stmt, {2}).empty());
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSpecialColumns(stmt, SQL_ROWVER, nullptr, 0, nullptr, 0, text("emp"), SQL_NTS,
                                              SQL_SCOPE_SESSION, SQL_NULLABLE)));
  EXPECT_TRUE(columns(stmt, {2}).empty());
}

TEST_F(InformixCatalogTest, ProceduresAreListedExceptOnAVersion4Server) {
  SQLHSTMT stmt = connect("Inf");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLProcedures(stmt, nullptr, 0, nullptr, 0, nullptr, 0)));
  EXPECT_EQ(columns(stmt, {2, 3, 8}), (std::vector<std::string>{"alice|audit|1", "alice|raise_pay|1"}));
  SQLHSTMT old = connect("InfSe");
  clearCalls();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLProcedures(old, nullptr, 0, nullptr, 0, nullptr, 0)));
  EXPECT_TRUE(columns(old, {3}).empty());
  EXPECT_TRUE(prepared().empty());
}

}  // namespace
