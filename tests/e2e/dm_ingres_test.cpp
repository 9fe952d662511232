// The Ingres driver through the real unixODBC Driver Manager, from a C++
// application, against the stand-in of its run time: connection keys and
// targets, the session pool, the session made current before the run-time
// calls, DB_NAME_CASE, SQLGetInfo and the type table, transactions through
// IIxact, the server's errors, the escapes, DATE values and parameters, and
// two connections on two threads.
#include "ingres_dm_fixture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <thread>

namespace {

TEST_F(IngresTest, TargetsAreServerAndDatabaseOrTheDatabaseAlone) {
  connect("Ing");
  connect("IngLocal");
  // The first two connects name data sources and the third gives a full connection string;
  // lastOut_ is checked to echo back the SRVR, DB and OPTS keys that the third string passed in.
  connect("DRIVER=KvIngres;SRVR=II;DB=demo;OPTS=-lock;UID=dave");
  EXPECT_NE(lastOut_.find("SRVR=II"), std::string::npos) << lastOut_;
  EXPECT_NE(lastOut_.find("DB=demo"), std::string::npos) << lastOut_;
  EXPECT_NE(lastOut_.find("OPTS=-lock"), std::string::npos) << lastOut_;
  // The IIsqConnect entries follow the order of the three connects. "Ing" joins server and
  // database as "II::demo" with its user scott, "IngLocal" gives the database alone, and the third
  // passes OPTS through as options and UID as user.
  const auto connects = calls("IIsqConnect");
  ASSERT_EQ(connects.size(), 3u);
  EXPECT_EQ(connects[0].arg("target"), "II::demo");
  EXPECT_EQ(connects[0].arg("user"), "scott");
  EXPECT_EQ(connects[1].arg("target"), "demo");
  EXPECT_EQ(connects[2].arg("options"), "-lock");
  EXPECT_EQ(connects[2].arg("user"), "dave");
}

// Each connection key's short name turns on what it names; left out, each
// is "0" (off): SELECTs run as read-only cursors described each time, and
// nothing runs as a repeated query.
TEST_F(IngresTest, ShortKeysTurnOnWhatTheyNameAndEachIsOffByDefault) {
  // The table is made once, before the loop, on a connection of its own, so each case's UPDATE has
  // a table to run against. Because the table stays empty, "WHERE n = 0" matches no rows.
  exec(connect("Ing"), "CREATE TABLE t_keys (n INTEGER)");
  struct Case {
    const char* keys;
    int describes;       // IIsqDescribe for two SELECTs that differ in a literal
    int cursors;         // IIcsOpen for them
    bool loops;          // they are read as select loops (IIretinit)
    int selectDefines;   // IIexDefine for them (a definition's begin and end)
    int updateDefines;   // IIexDefine for an UPDATE with a literal
  };
  // Traced from the counts: the defaults describe and open a cursor for each SELECT. ESL=1 reads
  // both as loops with no cursor. RCS with VR gives the UPDATE one definition, which is two
  // IIexDefine calls. Adding RS=2 also defines the SELECTs, as loops, and leaves one describe.
  // DCS=2 alone keeps two cursors but describes once, so the second SELECT reuses the first one's
  // description.
  const Case cases[] = {
      {"", 2, 2, false, 0, 0},
      {"ESL=1", 2, 0, true, 0, 0},
      {"RCS=2;VR=1", 2, 2, false, 0, 2},
      {"RCS=2;VR=1;RS=2", 1, 0, true, 2, 2},
      {"DCS=2", 1, 2, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Each case gets a fresh connection, with its keys appended after UID. The empty case only
    // leaves a trailing ";".
    SQLHSTMT stmt = connect(std::string("DRIVER=KvIngres;SRVR=II;DB=demo;UID=scott;") + c.keys);
    // The log is cleared after the connect, so the counts cover only the two SELECTs and not the
    // connect's own calls.
    clearCalls();
    EXPECT_EQ(query(stmt, "SELECT ename FROM emp WHERE empno = 7369"), std::vector<std::string>{"SMITH"});
    EXPECT_EQ(query(stmt, "SELECT ename FROM emp WHERE empno = 7499"), std::vector<std::string>{"ALLEN"});
    EXPECT_EQ(int(calls("IIsqDescribe").size()), c.describes);
    EXPECT_EQ(int(calls("IIcsOpen").size()), c.cursors);
    EXPECT_EQ(!calls("IIretinit").empty(), c.loops);
    EXPECT_EQ(int(calls("IIexDefine").size()), c.selectDefines);
    // The log is cleared again so that the UPDATE's IIexDefine calls are counted alone, without
    // the SELECTs' definitions.
    clearCalls();
    exec(stmt, "UPDATE t_keys SET n = 1 WHERE n = 0");
    EXPECT_EQ(int(calls("IIexDefine").size()), c.updateDefines);
  }
}

TEST_F(IngresTest, WithoutADatabaseOrWithBadKeysTheConnectIsRefused) {
  struct Case {
    const char* connection;
    const char* state;
    const char* text;
  };
  // The cases are: no DB key at all, a user the server turns away, an unknown server, a
  // RepeatedCacheSize that is not a number, and 70000 for DescribeCacheSize. The last two are
  // refused as bad attribute values (S1009), and the text names the long form of the key.
  const Case cases[] = {
      {"DRIVER=KvIngres;SRVR=II;UID=scott", "S1000", "Insufficient information"},
      {"DRIVER=KvIngres;SRVR=II;DB=demo;UID=nobody", "S1000", "may not connect"},
      {"DRIVER=KvIngres;SRVR=NOWHERE;DB=demo;UID=scott", "S1000", "No such server"},
      {"DRIVER=KvIngres;SRVR=II;DB=demo;UID=scott;RCS=many", "S1009", "RepeatedCacheSize"},
      {"DRIVER=KvIngres;SRVR=II;DB=demo;UID=scott;DCS=70000", "S1009", "DescribeCacheSize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection);
    // refusedConnect returns the diagnostics of the failed connect. Only the first record is
    // checked, for its state and for a fragment of its text.
    const auto found = refusedConnect(c.connection);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].state, c.state);
    EXPECT_NE(found[0].text.find(c.text), std::string::npos) << found[0].text;
  }
}

// Browsing asks for the server and the database, then connects.
TEST_F(IngresTest, BrowseConnectAsksForServerAndDatabase) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  SQLCHAR out[512] = {0};
  SQLSMALLINT length = 0;
  // Only DRIVER and UID are given, so the driver answers SQL_NEED_DATA. It lists what is still
  // needed; by the browse syntax, the entries marked with "*" are optional.
  EXPECT_EQ(SQLBrowseConnect(dbc, (SQLCHAR*)"DRIVER=KvIngres;UID=scott", SQL_NTS, out, sizeof(out), &length),
            SQL_NEED_DATA);
  EXPECT_STREQ(reinterpret_cast<char*>(out),
               "SRVR:Host Name=?;DATABASE:Database Name=?;*UID:User Name=?;*OPTS:Options=?;");
  // The second round supplies SRVR and DATABASE, which completes the connect. The completed string
  // then puts UID first, followed by the two keys just given.
  EXPECT_TRUE(SQL_SUCCEEDED(SQLBrowseConnect(dbc, (SQLCHAR*)"SRVR=II;DATABASE=demo;UID=scott", SQL_NTS, out, sizeof(out),
                                             &length)))
      << describe(env, dbc, nullptr);
  EXPECT_NE(std::string(reinterpret_cast<char*>(out)).find("UID=scott;SRVR=II;DATABASE=demo;"), std::string::npos)
      << out;
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
}

// 63 sessions at once; the 64th connect is refused, and a session given
// back is taken again.
TEST_F(IngresTest, TheSixtyFourthSessionIsRefused) {
  SQLHENV env = nullptr;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  std::vector<SQLHDBC> connections;
  // The loop runs 64 times. Indexes 0 through 62 must succeed and are kept open, and only the last
  // pass, i == 63, takes the refusal branch.
  for (int i = 0; i < 64; ++i) {
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    const SQLRETURN rc = SQLConnect(dbc, (SQLCHAR*)"Ing", SQL_NTS, (SQLCHAR*)"scott", SQL_NTS, nullptr, 0);
    if (i < 63) {
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << i << " " << describe(env, dbc, nullptr);
      connections.push_back(dbc);
      continue;
    }
    EXPECT_EQ(rc, SQL_ERROR);
    // The refusal is read from the connection handle, and its first record must be the general
    // error S1000 with the pool's text.
    const auto found = diagnostics(env, dbc, nullptr);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].state, "S1000");
    EXPECT_NE(found[0].text.find("Unable to open a new cursor"), std::string::npos) << found[0].text;
    // Disconnecting the newest connection gives its session back. The same refused handle then
    // connects successfully and takes the freed place in the list.
    SQLDisconnect(connections.back());
    connections.pop_back();
    EXPECT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR*)"Ing", SQL_NTS, (SQLCHAR*)"scott", SQL_NTS, nullptr, 0)));
    connections.push_back(dbc);
  }
  // This cleanup covers the 63 handles left in the list, including the one that connected after
  // its refusal.
  for (SQLHDBC dbc : connections) {
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
  }
  SQLFreeEnv(env);
}

// Each run of run-time calls starts by making its connection's session
// current: two connections used in turn each read their own uncommitted row.
TEST_F(IngresTest, EachRunOfCallsMakesItsSessionCurrent) {
  SQLHDBC first = nullptr, second = nullptr;
  SQLHSTMT a = connect("Ing", &first);
  SQLHSTMT b = connect("Ing", &second);
  exec(a, "CREATE TABLE t_turns (who VARCHAR(10))");
  // Turning autocommit off on both connections keeps the INSERT uncommitted. Only then can b's
  // count of 0 show that b is not running on a's session.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(first, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(second, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF)));
  clearCalls();
  exec(a, "INSERT INTO t_turns VALUES ('first')");
  exec(b, "SELECT count(*) FROM t_turns");
  EXPECT_EQ(rows(b), std::vector<std::string>{"0"});
  EXPECT_EQ(query(a, "SELECT who FROM t_turns"), std::vector<std::string>{"first"});
  // Every call that works on a session comes after an IILQssSetSqlio, and
  // the sessions alternate as the statements do.
  std::vector<std::string> sessions;
  // Repeated switches to the same session are collapsed into one entry. The statements run in the
  // order a, b, a, so the first and third entries must match and the second must differ.
  for (const StandinCall& call : calls()) {
    if (call.function == "IILQssSetSqlio" && (sessions.empty() || sessions.back() != call.arg("session")))
      sessions.push_back(call.arg("session"));
  }
  ASSERT_GE(sessions.size(), 3u);
  EXPECT_NE(sessions[0], sessions[1]);
  EXPECT_EQ(sessions[0], sessions[2]);
  // The first call logged after clearCalls must be a session switch, so even the first statement
  // does nothing before making its session current.
  EXPECT_EQ(calls().front().function, "IILQssSetSqlio");
  // The rollbacks drop the uncommitted row. The CREATE ran under autocommit, so the table itself
  // stays.
  SQLTransact(nullptr, first, SQL_ROLLBACK);
  SQLTransact(nullptr, second, SQL_ROLLBACK);
}

// Every call into the run time (a prepare, an open and each of its writes,
// a fetch and each value it gets, a close, a commit, a repeated query's
// definition, a select loop's row) comes right after making the
// connection's session current, whichever connection ran last.
TEST_F(IngresTest, EveryCallComesRightAfterMakingItsSessionCurrent) {
  SQLHDBC plainDbc = nullptr, repeatDbc = nullptr, loopDbc = nullptr;
  SQLHSTMT plain = connect("Ing", &plainDbc);
  SQLHSTMT repeat = connect("IngRepeat", &repeatDbc);
  // There are three connections on different sources: the plain one, one using repeated queries
  // and one reading select loops. This way each kind of run-time call is made from more than one
  // path.
  SQLHSTMT loop = connect("IngLoop", &loopDbc);
  exec(plain, "CREATE TABLE t_each (k INTEGER, v VARCHAR(10))");
  // The log is cleared after the CREATE, so only the calls below are checked.
  clearCalls();
  exec(repeat, "INSERT INTO t_each VALUES (1, 'one')");
  exec(plain, "INSERT INTO t_each VALUES (2, 'two')");
  EXPECT_EQ(query(loop, "SELECT v FROM t_each ORDER BY k"), (std::vector<std::string>{"one", "two"}));
  // A loop left before its end is flushed.
  exec(loop, "SELECT v FROM t_each ORDER BY k");
  ASSERT_EQ(SQLFetch(loop), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(loop, SQL_CLOSE), SQL_SUCCESS);
  // A repeated query's UPDATE runs after the loop was closed early. Its definition and execution
  // must still start with a switch to its own session.
  exec(repeat, "UPDATE t_each SET v = 'uno' WHERE k = 1");
  EXPECT_EQ(query(plain, "SELECT k, v FROM t_each ORDER BY k"), (std::vector<std::string>{"1|uno", "2|two"}));
  // Manual commit followed by a rollback sends IIxact, and it also undoes the DELETE, so the table
  // keeps its two rows.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(plainDbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF)));
  exec(plain, "DELETE FROM t_each");
  ASSERT_TRUE(SQL_SUCCEEDED(SQLTransact(nullptr, plainDbc, SQL_ROLLBACK)));
  // An error's text is read on the session too.
  EXPECT_EQ(SQLExecDirect(plain, (SQLCHAR*)"SELECT * FROM t_missing", SQL_NTS), SQL_ERROR);
  // Disconnecting the loop connection logs IIsqDisconnect, which the list of kinds below requires.
  disconnect(loopDbc);
  const auto all = calls();
  std::map<std::string, int> seen;
  std::set<std::string> sessions;
  // Every call except the switches themselves and the logged parameter values must come directly
  // after a switch. Index 0 is rejected because nothing would precede it.
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string& function = all[i].function;
    // A parameter's value is logged as a part of its IIsqDaIn.
    if (function == "IILQssSetSqlio" || function == "IIsqDaIn.value") continue;
    ++seen[function];
    ASSERT_GT(i, 0u) << function;
    EXPECT_EQ(all[i - 1].function, "IILQssSetSqlio") << function << " at call " << i;
    // The calls that name their session ran on the one just made current.
    if (!all[i].arg("session").empty()) {
      EXPECT_EQ(all[i].arg("session"), all[i - 1].arg("session")) << function;
    }
    // The session of each preceding switch is collected. The three connections must account for
    // exactly three distinct sessions.
    sessions.insert(all[i - 1].arg("session"));
  }
  // Each kind listed must have run at least once. Without this, a path that stopped making a call
  // would pass the ordering check by default.
  const std::vector<std::string> kinds = {
      "IIsqInit",  "IIsqPrepare", "IIsqDescribe", "IIcsOpen", "IIwritio",   "IIcsQuery",     "IIcsRetrieve",
      "IIcsDaGet", "IIcsClose",   "IIxact",       "IIsexec",  "IInexec",    "IIexExec",      "IIexDefine",
      "IIputdomio", "IIsqExStmt", "IIsyncup",     "IIretinit", "IInextget", "IIgetdomio",    "IIerrtest",
      "IIflush",   "IIeqiqio",    "IILQsidSessID", "IIsqDisconnect"};
  for (const std::string& function : kinds) EXPECT_GT(seen[function], 0) << function << " never ran";
  EXPECT_EQ(sessions.size(), 3u);
}

TEST_F(IngresTest, UpperCaseNamesFoldTheUserAndCatalogArguments) {
  SQLHDBC dbc = nullptr;
  // This string has no SRVR, and the connection reports upper-case identifiers, unlike "Ing",
  // which the GetInfo test shows as lower case.
  SQLHSTMT stmt = connect("DRIVER=KvIngres;DB=demo;UID=scott", &dbc);
  SQLUSMALLINT identifierCase = 0;
  ASSERT_EQ(SQLGetInfo(dbc, SQL_IDENTIFIER_CASE, &identifierCase, sizeof(identifierCase), nullptr), SQL_SUCCESS);
  EXPECT_EQ(identifierCase, SQL_IC_UPPER);
  clearCalls();
  // The table and type arguments are given in lower or mixed case. Both the row returned and the
  // catalog query the driver prepares must show them in upper case.
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"emp", SQL_NTS, (SQLCHAR*)"TABLE", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(rows(stmt), std::vector<std::string>{"NULL|SCOTT|EMP|TABLE|NULL"});
  bool folded = false;
  // Only the last prepared statement that reads iitables decides the result. Its owner list must
  // hold the folded user beside INGDBA and $INGRES, and the table name must be folded to 'EMP'.
  for (const StandinCall& call : calls("IIsqPrepare")) {
    const std::string sql = call.arg("sql");
    if (sql.find("iitables") != std::string::npos)
      folded = sql.find("table_owner in('SCOTT','INGDBA','$INGRES')") != std::string::npos &&
               sql.find("table_name='EMP'") != std::string::npos;
  }
  EXPECT_TRUE(folded);
  // An owner is folded too.
  clearCalls();
  // Giving the owner as "scott" narrows the catalog query with an upper-cased owner term instead
  // of the list of three owners.
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, (SQLCHAR*)"scott", SQL_NTS, (SQLCHAR*)"emp", SQL_NTS, nullptr, 0),
            SQL_SUCCESS);
  EXPECT_EQ(rows(stmt), std::vector<std::string>{"NULL|SCOTT|EMP|TABLE|NULL"});
  ASSERT_FALSE(calls("IIsqPrepare").empty());
  EXPECT_NE(calls("IIsqPrepare").back().arg("sql").find("AND table_owner='SCOTT'"), std::string::npos);
}

TEST_F(IngresTest, GetInfoAnswersTheDriversItems) {
  SQLHDBC dbc = nullptr;
  connect("Ing", &dbc);
  struct Text {
    SQLUSMALLINT item;
    const char* value;
  };
  const Text texts[] = {
      {SQL_DBMS_VER, "06.04.0000"},  {SQL_SERVER_NAME, "II"},         {SQL_DBMS_NAME, "INGRES"},
      {SQL_SPECIAL_CHARACTERS, "@#$"}, {SQL_MULTIPLE_ACTIVE_TXN, "N"}, {SQL_OUTER_JOINS, "N"},
      {SQL_LIKE_ESCAPE_CLAUSE, "Y"},  {SQL_DRIVER_VER, "02.00.0000"},
  };
  for (const Text& t : texts) {
    // A zeroed 512-byte buffer keeps each answer NUL-terminated for EXPECT_STREQ.
    char value[512] = {0};
    SQLSMALLINT length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, t.item, value, sizeof(value), &length))) << t.item;
    EXPECT_STREQ(value, t.value) << t.item;
  }
  // The keyword list is compared whole, so any change in its order or contents fails the test.
  char keywords[512] = {0};
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_KEYWORDS, keywords, sizeof(keywords), nullptr)));
  EXPECT_STREQ(keywords,
               "abort,copy,do,elseif,endif,endloop,endwhile,if,integrity,message,modify,permit,relocate,return,save,"
               "savepoint,until,while");
  struct Number {
    SQLUSMALLINT item;
    SQLUINTEGER value;
    bool wide;
  };
  // wide marks the items answered as a 32-bit SQLUINTEGER; the rest are 16-bit SQLUSMALLINT. Each
  // item has to be read with the width the driver writes. "Ing" reports SQL_IC_LOWER here, while
  // the DB-only connection earlier reports upper case.
  const Number numbers[] = {
      {SQL_ACTIVE_STATEMENTS, 0, false},        {SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_DELETE, false},
      {SQL_DEFAULT_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, true}, {SQL_IDENTIFIER_CASE, SQL_IC_LOWER, false},
      {SQL_MAX_COLUMN_NAME_LEN, 24, false},     {SQL_MAX_TABLE_NAME_LEN, 24, false},
      {SQL_TXN_CAPABLE, SQL_TC_ALL, false},     {SQL_NUMERIC_FUNCTIONS, 0x86D49, true},
      {SQL_STRING_FUNCTIONS, 0x11655, true},    {SQL_SYSTEM_FUNCTIONS, 7, true},
      {SQL_TIMEDATE_FUNCTIONS, 0x1D67, true},   {SQL_TXN_ISOLATION_OPTION, 10, true},
      {SQL_MAX_ROW_SIZE, 2000, true},           {SQL_MAX_CHAR_LITERAL_LEN, 2000, true},
      {SQL_MAX_COLUMNS_IN_SELECT, 128, false},  {SQL_MAX_USER_NAME_LEN, 24, false},
      {SQL_ACTIVE_CONNECTIONS, 0, false},       {SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CB_DELETE, false},
      {SQL_MAX_CURSOR_NAME_LEN, 18, false},     {SQL_MAX_OWNER_NAME_LEN, 24, false},
      {SQL_NULL_COLLATION, SQL_NC_HIGH, false}, {SQL_GROUP_BY, SQL_GB_GROUP_BY_CONTAINS_SELECT, false},
      {SQL_MAX_COLUMNS_IN_GROUP_BY, 1000, false}, {SQL_MAX_COLUMNS_IN_INDEX, 32, false},
      {SQL_MAX_COLUMNS_IN_ORDER_BY, 1000, false}, {SQL_MAX_COLUMNS_IN_TABLE, 128, false},
      {SQL_MAX_INDEX_SIZE, 0, true},            {SQL_MAX_TABLES_IN_SELECT, 30, false},
  };
  for (const Number& n : numbers) {
    // Both buffers start at zero, and the narrow one widens for the comparison with the
    // SQLUINTEGER it is expected to equal.
    SQLUINTEGER wide = 0;
    SQLUSMALLINT narrow = 0;
    if (n.wide) {
      ASSERT_EQ(SQLGetInfo(dbc, n.item, &wide, sizeof(wide), nullptr), SQL_SUCCESS);
      EXPECT_EQ(wide, n.value) << n.item;
    } else {
      ASSERT_EQ(SQLGetInfo(dbc, n.item, &narrow, sizeof(narrow), nullptr), SQL_SUCCESS);
      EXPECT_EQ(narrow, n.value) << n.item;
    }
  }
}

TEST_F(IngresTest, ActiveStatementsAndTheVersionFollowTheServer) {
  struct Case {
    const char* source;
    SQLUSMALLINT active;
  };
  // A select loop holds the session: one statement. A query cache on a
  // server of level 00604 or below: one.
  const Case cases[] = {{"IngLoop", 1}, {"IngRepeat", 1}, {"Ing", 0}};
  for (const Case& c : cases) {
    SQLHDBC dbc = nullptr;
    connect(c.source, &dbc);
    // The buffer starts at 9, so an answer that was never written cannot pass as 0 or 1.
    SQLUSMALLINT active = 9;
    ASSERT_EQ(SQLGetInfo(dbc, SQL_ACTIVE_STATEMENTS, &active, sizeof(active), nullptr), SQL_SUCCESS);
    EXPECT_EQ(active, c.active) << c.source;
  }
  // A level that is not five digits is refused, not read at its places.
  SQLHDBC bad = nullptr;
  // The refused DBMS_VER puts the raw level in its text. SQL_ACTIVE_STATEMENTS is still answered
  // afterwards, with 0, on the same connection.
  connect("IngBadLevel", &bad);
  char version[64] = {0};
  EXPECT_EQ(SQLGetInfo(bad, SQL_DBMS_VER, version, sizeof(version), nullptr), SQL_ERROR);
  const auto found = diagnostics(nullptr, bad, nullptr);
  ASSERT_FALSE(found.empty());
  EXPECT_NE(found[0].text.find("SQL level '6.4'"), std::string::npos) << found[0].text;
  SQLUSMALLINT active = 9;
  ASSERT_EQ(SQLGetInfo(bad, SQL_ACTIVE_STATEMENTS, &active, sizeof(active), nullptr), SQL_SUCCESS);
  EXPECT_EQ(active, 0);
}

TEST_F(IngresTest, TheTypeTableHasItsNineRows) {
  SQLHSTMT stmt = connect("Ing");
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  std::vector<std::string> got;
  // Each row is read into a name, type and precision string. The lengths returned are not checked.
  while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    char name[64] = {0};
    SQLSMALLINT type = 0;
    SQLINTEGER precision = 0;
    SQLLEN length = 0;
    SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof(name), &length);
    SQLGetData(stmt, 2, SQL_C_SSHORT, &type, sizeof(type), &length);
    SQLGetData(stmt, 3, SQL_C_SLONG, &precision, sizeof(precision), &length);
    got.push_back(std::string(name) + ":" + std::to_string(type) + ":" + std::to_string(precision));
  }
  // The rows come in ascending order of ODBC type, from -6 up to 12. DATE is reported as type 11
  // with precision 19, the same values SQLDescribeCol gives for a DATE column.
  const std::vector<std::string> expected = {"INTEGER1:-6:3", "CHAR:1:2000",  "MONEY:3:15",
                                             "INTEGER:4:10",  "SMALLINT:5:5", "FLOAT4:7:7",
                                             "FLOAT:8:15",    "DATE:11:19", "VARCHAR:12:2000"};
  EXPECT_EQ(got, expected);
}

// Sessions run serializable, which the driver answers as the default; the
// other level it offers, read committed, is kept when set and sends
// nothing (the server has no statement for it, and serializable gives all
// that read committed promises); the levels it does not offer are refused.
TEST_F(IngresTest, IsolationLevelsAreTheOnesTheServerRuns) {
  SQLHDBC dbc = nullptr;
  connect("Ing", &dbc);
  SQLULEN level = 0;
  // A fresh connection reports serializable before anything is set.
  ASSERT_EQ(SQLGetConnectOption(dbc, SQL_TXN_ISOLATION, &level), SQL_SUCCESS);
  EXPECT_EQ(level, SQLULEN(SQL_TXN_SERIALIZABLE));
  // The log is cleared, and the setting must leave it empty, so read committed is only recorded
  // and never sent.
  clearCalls();
  ASSERT_EQ(SQLSetConnectOption(dbc, SQL_TXN_ISOLATION, SQL_TXN_READ_COMMITTED), SQL_SUCCESS);
  EXPECT_TRUE(calls().empty());
  ASSERT_EQ(SQLGetConnectOption(dbc, SQL_TXN_ISOLATION, &level), SQL_SUCCESS);
  EXPECT_EQ(level, SQLULEN(SQL_TXN_READ_COMMITTED));
  // Each refused level fails with S1C00, and the read committed set earlier remains in force
  // afterwards.
  for (SQLULEN refused : {SQLULEN(SQL_TXN_READ_UNCOMMITTED), SQLULEN(SQL_TXN_REPEATABLE_READ)}) {
    EXPECT_EQ(SQLSetConnectOption(dbc, SQL_TXN_ISOLATION, refused), SQL_ERROR) << refused;
    const auto found = diagnostics(nullptr, dbc, nullptr);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].state, "S1C00");
  }
  ASSERT_EQ(SQLGetConnectOption(dbc, SQL_TXN_ISOLATION, &level), SQL_SUCCESS);
  EXPECT_EQ(level, SQLULEN(SQL_TXN_READ_COMMITTED));
}

TEST_F(IngresTest, CommitAndRollbackGoThroughIIxact) {
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = connect("Ing", &dbc);
  exec(stmt, "CREATE TABLE t_txn (n INTEGER)");
  // Autocommit is turned off only after the CREATE, so the table is committed before the
  // transaction under test begins.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF)));
  clearCalls();
  exec(stmt, "INSERT INTO t_txn VALUES (1)");
  ASSERT_EQ(SQLTransact(nullptr, dbc, SQL_COMMIT), SQL_SUCCESS);
  exec(stmt, "INSERT INTO t_txn VALUES (2)");
  ASSERT_EQ(SQLTransact(nullptr, dbc, SQL_ROLLBACK), SQL_SUCCESS);
  // Only the committed 1 remains; the 2 inserted after the commit was rolled back.
  EXPECT_EQ(query(stmt, "SELECT n FROM t_txn"), std::vector<std::string>{"1"});
  std::vector<std::string> ends;
  // The first IIxact comes from the commit and the second from the rollback, so their "what" codes
  // are logged in that order.
  for (const StandinCall& call : calls("IIxact")) ends.push_back(call.arg("what"));
  EXPECT_EQ(ends, (std::vector<std::string>{"3", "2"}));
  // This rollback ends whatever the final SELECT left open under manual commit.
  SQLTransact(nullptr, dbc, SQL_ROLLBACK);
}

TEST_F(IngresTest, ServerErrorsCarryTheirTextCodeAndState) {
  SQLHSTMT stmt = connect("Ing");
  struct Case {
    const char* sql;
    const char* state;
    SQLINTEGER native;
    const char* text;
  };
  // Each statement fails differently: a missing table, a missing column, bad syntax and a
  // duplicate CREATE. Each case maps to its own SQLSTATE and negative native code, and "yntax"
  // matches either case of its first letter.
  const Case cases[] = {
      {"SELECT * FROM no_such_table", "S0002", -30100, "Table does not exist"},
      {"SELECT no_such_column FROM emp", "S0022", -30110, "Column does not exist"},
      {"SELEKT 1", "37000", -31000, "yntax"},
      {"CREATE TABLE emp (x INTEGER)", "S0001", -30200, "already exists"},
  };
  for (const Case& c : cases) {
    // refused runs the SQL, expects it to fail, and returns its first diagnostic. Every text must
    // carry the "[INGRES]" prefix.
    const Diagnostic d = refused(stmt, c.sql);
    EXPECT_EQ(d.state, c.state) << c.sql;
    EXPECT_EQ(d.native, c.native) << c.sql;
    EXPECT_NE(d.text.find(c.text), std::string::npos) << d.text;
    EXPECT_NE(d.text.find("[INGRES]"), std::string::npos) << d.text;
  }
  // The server's error text is fetched through IIeqiqio, so at least one such call must be logged.
  EXPECT_FALSE(calls("IIeqiqio").empty());
}

TEST_F(IngresTest, EscapesBecomeIngresText) {
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = connect("Ing", &dbc);
  struct Case {
    const char* odbc;
    const char* native;
  };
  // Each translation starts with the blank that replaces the opening brace. ts drops its fraction.
  // LENGTH appends a 'z' and subtracts one so that trailing blanks are counted. LOCATE swaps its
  // arguments. DATABASE writes the connected database as a literal. The escape clause leaves two
  // blanks.
  const Case cases[] = {
      {"{d '1995-07-04'}", " '1995_07_04'"},
      {"{ts '1995-07-04 10:11:12.123'}", " '1995_07_04 10:11:12'"},
      {"{t '10:11:12'}", " '10:11:12'"},
      {"{fn LENGTH('ab ')}", " (length('ab '+'z')-1)"},
      {"{fn LOCATE('b', ename)}", " mod(locate( ename,'b'),size( ename)+1)"},
      {"{fn LOG10(x)}", " (log(x)/log(10))"},
      {"{fn UCASE(ename)}", " uppercase(ename)"},
      {"{fn LEFT(ename, 2)}", " left(ename, 2)"},
      // As the driver has always written it; LTRIM is not among the
      // functions it reports.
      {"{fn LTRIM(ename)}", " trim(left(ename))"},
      {"{fn CURDATE()}", " date('today')"},
      {"{fn NOW()}", " date('now')"},
      {"{fn MONTH(hired)}", " date_part('month',hired)"},
      {"{fn USER()}", " username()"},
      {"{fn DATABASE()}", " 'demo'"},
      {"x LIKE 'a\\%' {escape '\\'}", "x LIKE 'a\\%'  ESCAPE '\\'"},
      {"{call proc(1, 'a')}", " EXEC proc 1, 'a'"},
  };
  // A translation failure prints the connection's diagnostics beside the escape, so the failing
  // case can be found.
  for (const Case& c : cases) {
    SQLCHAR out[512] = {0};
    SQLINTEGER length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLNativeSql(dbc, (SQLCHAR*)c.odbc, SQL_NTS, out, sizeof(out), &length)))
        << c.odbc << " " << describe(nullptr, dbc, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(out), c.native) << c.odbc;
  }
  // These are refused with syntax error 37000. The list covers a function the driver does not
  // translate, an outer join (the driver reports no outer joins), a call with no arguments and a
  // call that returns a value.
  const char* refusedEscapes[] = {"{fn CURTIME()}", "{fn SOUNDEX(x)}", "{oj a LEFT OUTER JOIN b ON a.x = b.x}",
                                  "{call proc}", "{?= call f(1)}"};
  for (const char* odbc : refusedEscapes) {
    SQLCHAR out[512] = {0};
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)odbc, SQL_NTS, out, sizeof(out), &length), SQL_ERROR) << odbc;
    const auto found = diagnostics(nullptr, dbc, nullptr);
    ASSERT_FALSE(found.empty()) << odbc;
    EXPECT_EQ(found[0].state, "37000") << odbc;
  }
  // They run: the trailing blank counts, the date is the day.
  EXPECT_EQ(query(stmt, "SELECT {fn LENGTH('ab ')}, {fn UCASE(ename)}, {fn MONTH(hired)} FROM emp WHERE empno = 7499"),
            std::vector<std::string>{"3|ALLEN|2"});
  // The date escape, translated to Ingres text, matches against emp's hired column.
  EXPECT_EQ(query(stmt, "SELECT ename FROM emp WHERE hired = {d '1980-12-17'}"), std::vector<std::string>{"SMITH"});
}

// The database name is written as a literal: a quote in it stays inside.
TEST_F(IngresTest, TheDatabaseEscapeQuotesTheName) {
  SQLHDBC dbc = nullptr;
  connect("IngQuote", &dbc);
  SQLCHAR out[128] = {0};
  SQLINTEGER length = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLNativeSql(dbc, (SQLCHAR*)"SELECT {fn DATABASE()}", SQL_NTS, out, sizeof(out), &length)));
  // The quote inside the database name is doubled. The two blanks are the one from "SELECT " and
  // the one put where the brace was.
  EXPECT_STREQ(reinterpret_cast<char*>(out), "SELECT  'o''db'");
}

TEST_F(IngresTest, DatesAreReadAsTimestampsAndSentAsIngresText) {
  SQLHSTMT stmt = connect("Ing");
  exec(stmt, "CREATE TABLE t_dates (d DATE, n INTEGER)");
  SQL_TIMESTAMP_STRUCT stamp = {1995, 7, 4, 10, 11, 12, 0};
  // The length indicator is the struct's size, so the timestamp is sent as a value and not as
  // NULL.
  SQLLEN stampLength = sizeof(stamp);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 19, 0, &stamp,
                                             sizeof(stamp), &stampLength)));
  clearCalls();
  exec(stmt, "INSERT INTO t_dates VALUES (?, 1)");
  bool sent = false;
  for (const StandinCall& call : calls("IIsqDaIn.value"))
    if (call.arg("raw") == "04-Jul-1995 10:11:12    ") sent = true;
  EXPECT_TRUE(sent);
  // Resetting the parameters keeps the next INSERTs, which have no markers, from carrying the
  // bound timestamp.
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  // A date given as a literal string is read back with a time of midnight, and the NULL date comes
  // back as SQL_NULL_DATA.
  exec(stmt, "INSERT INTO t_dates VALUES ('1980-12-17', 2)");
  exec(stmt, "INSERT INTO t_dates VALUES (NULL, 3)");
  // ORDER BY n returns the rows in the order they were inserted: the bound timestamp, then the
  // literal date, then NULL.
  exec(stmt, "SELECT d FROM t_dates ORDER BY n");
  std::vector<std::string> got;
  while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    SQL_TIMESTAMP_STRUCT value = {};
    SQLLEN length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_TIMESTAMP, &value, sizeof(value), &length)));
    if (length == SQL_NULL_DATA) {
      got.push_back("NULL");
      continue;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", value.year, value.month, value.day,
                  value.hour, value.minute, value.second);
    got.push_back(text);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"1995-07-04 10:11:12", "1980-12-17 00:00:00", "NULL"}));
  // The cursor is closed first so that the statement can run again for the description.
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLSMALLINT type = 0;
  SQLULEN precision = 0;
  exec(stmt, "SELECT d, n FROM t_dates");
  ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, &precision, nullptr, nullptr), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_TIMESTAMP);
  EXPECT_EQ(precision, 19u);
}

// What a parameter can be: the supported SQL types go to the server, any
// other is refused with 6059 before anything is sent.
TEST_F(IngresTest, ParametersOfEachTypeAndTheTypesRefused) {
  SQLHSTMT stmt = connect("Ing");
  // There is one column for each supported parameter type, and they are bound in the same order as
  // the six markers.
  exec(stmt, "CREATE TABLE t_params (s VARCHAR(20), c CHAR(5), i INTEGER, m SMALLINT, f FLOAT, r FLOAT4)");
  // The quote inside the text shows that a value sent as a parameter arrives exactly as given.
  char text[] = "O'Brien";
  char fixed[] = "ab";
  SQLINTEGER whole = -123456;
  SQLSMALLINT small = 42;
  double real = 2.5;
  float single = 0.25f;
  SQLLEN textLength = SQL_NTS, fixedLength = SQL_NTS, nullLength = SQL_NULL_DATA;
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text, 0, &textLength);
  SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 5, 0, fixed, 0, &fixedLength);
  SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &whole, 0, nullptr);
  SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_SSHORT, SQL_SMALLINT, 0, 0, &small, 0, nullptr);
  SQLBindParameter(stmt, 5, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &real, 0, nullptr);
  // The NULL indicator makes r NULL, even though single holds 0.25.
  SQLBindParameter(stmt, 6, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_REAL, 0, 0, &single, 0, &nullLength);
  exec(stmt, "INSERT INTO t_params VALUES (?, ?, ?, ?, ?, ?)");
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  // The CHAR(5) value comes back padded to five characters.
  EXPECT_EQ(query(stmt, "SELECT s, c, i, m, f, r FROM t_params"),
            std::vector<std::string>{"O'Brien|ab   |-123456|42|2.5|NULL"});
  struct Refused {
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
  };
  const Refused refusedTypes[] = {{SQL_C_CHAR, SQL_LONGVARCHAR}, {SQL_C_BINARY, SQL_BINARY}, {SQL_C_BIT, SQL_BIT},
                                  {SQL_C_CHAR, SQL_TIME},        {SQL_C_CHAR, SQL_BIGINT}};
  // For each refused pairing, the parameters are reset and marker 1 is bound again. The INSERT
  // must then fail with S1000 and the driver's text.
  for (const Refused& r : refusedTypes) {
    char value[] = "1";
    SQLLEN length = 1;
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, r.cType, r.sqlType, 10, 0, value, 1, &length);
    const Diagnostic d = refused(stmt, "INSERT INTO t_params (s) VALUES (?)");
    EXPECT_EQ(d.state, "S1000") << r.sqlType;
    EXPECT_NE(d.text.find("ODBC SQL data type not supported by this database."), std::string::npos) << d.text;
  }
}

// Two connections on two threads: a writer in manual-commit mode counts
// its own uncommitted rows after each insert, while a reader on its own
// session never sees them, however the threads' calls interleave. Run on
// each other's session, a statement would see the other's rows or miss its
// own prepared statement and cursor.
TEST_F(IngresTest, TwoConnectionsOnTwoThreadsKeepTheirSessions) {
  // The table is made under autocommit on a separate connection, so both threads find it
  // committed.
  SQLHSTMT setup = connect("Ing");
  exec(setup, "CREATE TABLE t_threads (n INTEGER)");
  std::atomic<int> wrong{0};
  // Each thread has its own environment, connection and statement. Every failed call or wrong
  // count adds to the atomic counter, which the main thread checks after both joins.
  auto worker = [&wrong](bool writer) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    SQLAllocEnv(&env);
    SQLAllocConnect(env, &dbc);
    if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR*)"Ing", SQL_NTS, (SQLCHAR*)"scott", SQL_NTS, nullptr, 0))) {
      ++wrong;
      return;
    }
    if (writer) SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    SQLAllocStmt(dbc, &stmt);
    for (int i = 1; i <= 40; ++i) {
      const std::string insert = "INSERT INTO t_threads VALUES (" + std::to_string(i) + ")";
      // Only the writer inserts. It expects its count to equal i, the number of rows it has added
      // so far, while the reader expects 0 on every pass.
      if (writer && !SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)insert.c_str(), SQL_NTS))) ++wrong;
      SQLINTEGER count = -1;
      if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"SELECT count(*) FROM t_threads", SQL_NTS)) ||
          !SQL_SUCCEEDED(SQLFetch(stmt)) || !SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &count, 0, nullptr)) ||
          count != (writer ? i : 0))
        ++wrong;
      SQLFreeStmt(stmt, SQL_CLOSE);
    }
    // The writer rolls back so its rows are never committed.
    if (writer) SQLTransact(nullptr, dbc, SQL_ROLLBACK);
    odbcClose(env, dbc, stmt);
  };
  // Both threads start together, and the result must hold however their calls interleave.
  std::thread one(worker, true), two(worker, false);
  one.join();
  two.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
