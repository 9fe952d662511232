// The Informix driver through the real unixODBC Driver Manager, from a C++
// application, against the stand-in of its client library: the connection
// keys and what reaches the library's connection block, informix.ini's
// password and the prompt rules, OnLine and SE with their type tables and
// SQLGetInfo answers, isolation, ANSI databases and cursors at commit,
// the SQLCODE to SQLSTATE table and message texts, escapes, and two
// connections on two threads each kept to its own session.
#include "informix_dm_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace {

TEST_F(InformixTest, ConnectionKeysReachTheConnectionBlockAndTheCompletedString) {
  // One connect carries every key, so a single iqconnect and a single iqdbase call must come out
  // of it, with host, user, service and protocol passed through unchanged.
  connect("DRIVER=KvInformix;DB=stores;HOST=ol;SERV=sqlexec;PRO=tcp-ip;UID=alice;PWD=secret;CB=1;IQ=1;SAT=1");
  const auto connects = calls("iqconnect");
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].arg("host"), "ol");
  EXPECT_EQ(connects[0].arg("user"), "alice");
  EXPECT_EQ(connects[0].arg("service"), "sqlexec");
  EXPECT_EQ(connects[0].arg("protocol"), "tcp-ip");
  // The recorded password argument is "given" rather than the text itself, so this checks only
  // that a password reached the connection block.
  EXPECT_EQ(connects[0].arg("password"), "given");
  const auto databases = calls("iqdbase");
  ASSERT_EQ(databases.size(), 1u);
  EXPECT_EQ(databases[0].arg("name"), "stores");
  // Only the server keys are looked for in the completed connection string; what it does with UID,
  // PWD and the one-letter flags is left unchecked here.
  for (const char* key : {"DB=stores", "HOST=ol", "SERV=sqlexec", "PRO=tcp-ip"})
    EXPECT_NE(lastOut_.find(key), std::string::npos) << key << " in " << lastOut_;
}

TEST_F(InformixTest, AValueLongerThanItsConnectionFieldIsRefusedByName) {
  struct Case {
    const char* connection;
    const char* key;
  };
  // Each case overruns a single field, and the refusal text must name that field's key and carry
  // "18".
  const Case cases[] = {
      {"DRIVER=KvInformix;DB=stores;HOST=ol;SERV=a_service_name_of_19;UID=alice;PWD=secret", "Service"},
      {"DRIVER=KvInformix;DB=stores;HOST=a_host_name_that_is_far_too_long;UID=alice;PWD=secret", "HostName"},
      {"DRIVER=KvInformix;DB=stores;HOST=ol;UID=alice;PWD=a_password_beyond_the_field", "Password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection);
    const auto found = refusedConnect(c.connection);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].state, "S1000");
    EXPECT_NE(found[0].text.find(c.key), std::string::npos) << found[0].text;
    EXPECT_NE(found[0].text.find("18"), std::string::npos) << found[0].text;
  }
  // None of the overlong values got as far as iqconnect: the driver refuses them before the client
  // library is called.
  EXPECT_TRUE(calls("iqconnect").empty());
}

TEST_F(InformixTest, WithoutADatabaseAConnectThatMayNotPromptIsRefused) {
  // The data source gives no database, and the connect is refused before any iqconnect rather than
  // asking for one.
  const auto found = refusedConnect("DSN=InfNoDb;UID=alice;PWD=secret");
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].state, "S1000");
  EXPECT_NE(found[0].text.find("Insufficient information to connect to the data source."), std::string::npos)
      << found[0].text;
  EXPECT_TRUE(calls("iqconnect").empty());
}

TEST_F(InformixTest, InformixIniHoldsThePasswordAConnectionLeavesOut) {
  // No password given, none in informix.ini: a single blank is sent, which
  // alice's account refuses and carol's (who has none) takes.
  auto found = refusedConnect("DRIVER=KvInformix;DB=stores;HOST=ol;UID=alice");
  // Two diagnostics come back: the driver's generic connect failure first, then the server's
  // native -951, which names the user.
  ASSERT_GE(found.size(), 2u);
  EXPECT_NE(found[0].text.find("Error in establishing a connection."), std::string::npos) << found[0].text;
  EXPECT_EQ(found[1].native, -951);
  EXPECT_NE(found[1].text.find("alice"), std::string::npos) << found[1].text;
  ASSERT_FALSE(calls("iqconnect").empty());
  // With no password anywhere, the recorded password argument is "none", unlike the "given"
  // recorded when PWD is supplied.
  EXPECT_EQ(calls("iqconnect").back().arg("password"), "none");
  // A user without a password is let in on the same blank password.
  connect("DRIVER=KvInformix;DB=stores;HOST=ol;UID=carol");
  // informix.ini's password lets alice in.
  setClientPassword("secret");
  // The same string that failed for alice now succeeds, so the password must come from the client
  // password just set and not from the connection string.
  connect("DRIVER=KvInformix;DB=stores;HOST=ol;UID=alice");
}

TEST_F(InformixTest, OnLineAndSeAnswerTheirOwnTypesAndInformation) {
  struct Case {
    const char* source;
    SQLLEN types;
    const char* version;
    SQLUINTEGER isolationOptions;
    SQLUINTEGER defaultIsolation;
    SQLUSMALLINT columnsInIndex;
    SQLUINTEGER indexSize;
  };
  // OnLine answers 13 types and three isolation bits (read uncommitted, read committed,
  // serializable), matching the refusal of repeatable read further down; SE answers 10 types and
  // only read uncommitted, with smaller index limits.
  const Case cases[] = {{"Inf", 13, "05.01.0000", 11, 2, 16, 255}, {"InfSe", 10, "04.10.0000", 1, 1, 8, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = connect(c.source, &dbc);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetTypeInfo(stmt, SQL_ALL_TYPES)));
    // The row count is cast to SQLLEN so it compares with the case's signed type count.
    EXPECT_EQ(SQLLEN(rows(stmt).size()), c.types);
    char text[64] = {0};
    SQLSMALLINT length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_VER, text, sizeof(text), &length)));
    EXPECT_STREQ(text, c.version);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_NAME, text, sizeof(text), &length)));
    EXPECT_STREQ(text, "Informix");
    SQLUINTEGER mask = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_TXN_ISOLATION_OPTION, &mask, sizeof(mask), nullptr)));
    EXPECT_EQ(mask, c.isolationOptions);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DEFAULT_TXN_ISOLATION, &mask, sizeof(mask), nullptr)));
    EXPECT_EQ(mask, c.defaultIsolation);
    SQLUSMALLINT small = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_MAX_COLUMNS_IN_INDEX, &small, sizeof(small), nullptr)));
    EXPECT_EQ(small, c.columnsInIndex);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_MAX_INDEX_SIZE, &mask, sizeof(mask), nullptr)));
    EXPECT_EQ(mask, c.indexSize);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_IDENTIFIER_QUOTE_CHAR, text, sizeof(text), &length)));
    // A single blank as the identifier quote means no identifier quoting on these non-ANSI
    // sources, unlike the backtick an ANSI database answers.
    EXPECT_STREQ(text, " ");
  }
}

TEST_F(InformixTest, IsolationIsSetOnOnLineAndAcceptedWithoutATextOnSe) {
  SQLHDBC dbc = nullptr;
  connect("Inf", &dbc);
  // ODBC serializable is carried out with the server's REPEATABLE READ statement, as the sent list
  // below shows.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(dbc, SQL_TXN_ISOLATION, SQL_TXN_SERIALIZABLE)));
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(dbc, SQL_TXN_ISOLATION, SQL_TXN_READ_COMMITTED)));
  // Option 1040 turns cursor stability on from committed read.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(dbc, 1040, 1)));
  SQLULEN stability = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectOption(dbc, 1040, &stability)));
  EXPECT_EQ(stability, 1u);
  // Read as an integer attribute, into 32 bits: nothing after them is
  // written.
  struct {
    SQLUINTEGER value;
    SQLUINTEGER after;
  } attribute = {7, 0xA5A5A5A5u};
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttr(dbc, 1040, &attribute.value, sizeof(attribute.value), nullptr)));
  EXPECT_EQ(attribute.value, 1u);
  EXPECT_EQ(attribute.after, 0xA5A5A5A5u);
  std::vector<std::string> sent;
  // The isolation statements are collected in the order they were sent; each begins with a blank.
  for (const StandinCall& call : calls("iqstmnt")) sent.push_back(call.arg("sql"));
  EXPECT_EQ(sent, (std::vector<std::string>{" SET ISOLATION TO REPEATABLE READ", " SET ISOLATION TO COMMITTED READ",
                                            " SET ISOLATION TO CURSOR STABILITY"}));
  // An isolation the driver does not offer is refused before it is sent.
  EXPECT_EQ(SQLSetConnectOption(dbc, SQL_TXN_ISOLATION, SQL_TXN_REPEATABLE_READ), SQL_ERROR);

  // Calls are cleared so the SE check sees only what the second connection sends.
  clearCalls();
  connect("InfSe", &dbc);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(dbc, SQL_TXN_ISOLATION, SQL_TXN_READ_UNCOMMITTED)));
  // On SE the isolation change succeeds without any SET ISOLATION statement reaching the server.
  EXPECT_TRUE(calls("iqstmnt").empty());
}

TEST_F(InformixTest, AnAnsiDatabaseClosesCursorsAtCommitUnlessTheyAreKept) {
  for (const char* source : {"InfAnsi", "InfAnsiKeep"}) {
    SCOPED_TRACE(source);
    // Both ANSI sources run the same steps; only the kept variant should preserve the cursor
    // across the commit.
    const bool keep = std::string(source) == "InfAnsiKeep";
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = connect(source, &dbc);
    // Autocommit is turned off so the explicit commit below is what ends the transaction.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF)));
    SQLUSMALLINT behaviour = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_CURSOR_COMMIT_BEHAVIOR, &behaviour, sizeof(behaviour), nullptr)));
    EXPECT_EQ(behaviour, keep ? SQL_CB_PRESERVE : SQL_CB_CLOSE);
    char quote[4] = {0};
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof(quote), nullptr)));
    EXPECT_STREQ(quote, "`");
    exec(stmt, "SELECT ename FROM emp ORDER BY empno");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // Calls are cleared after the first fetch so only the commit's own calls are ordered below.
    clearCalls();
    // Commit through the connection handle, with no environment handle given.
    ASSERT_EQ(SQLTransact(nullptr, dbc, SQL_COMMIT), SQL_SUCCESS);
    std::vector<std::string> order;
    for (const StandinCall& call : calls())
      if (call.function == "iqclose" || call.function == "iqcommit") order.push_back(call.function);
    if (keep) {
      EXPECT_EQ(order, std::vector<std::string>{"iqcommit"});
      EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
      char name[16] = {0};
      SQLLEN length = 0;
      ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof(name), &length)));
      // The kept cursor resumes at the next row after the one fetched before the commit; the value
      // comes back blank-padded.
      EXPECT_STREQ(name, "ALLEN     ");
    } else {
      // Without keeping, the driver closes the open cursor before it commits, and fetching
      // afterwards fails.
      EXPECT_EQ(order, (std::vector<std::string>{"iqclose", "iqcommit"}));
      EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

TEST_F(InformixTest, ServerErrorsCarryTheirSqlStateCodeAndText) {
  SQLHSTMT stmt = connect("Inf");
  exec(stmt, "CREATE TABLE uniq (n INTEGER)");
  exec(stmt, "CREATE UNIQUE INDEX uniq_n ON uniq (n)");
  exec(stmt, "INSERT INTO uniq VALUES (1)");
  struct Case {
    const char* sql;
    const char* state;
    SQLINTEGER native;
    const char* text;
  };
  const Case cases[] = {
      {"SELECT * FROM nosuch", "S0002", -206, "The specified table (nosuch) is not in the database."},
      {"SELECT nocolumn FROM emp", "S0022", -217, "Column (nocolumn) not found in any table in the query."},
      {"INSERT INTO uniq VALUES (1)", "23000", -239, "duplicate value"},
      {"SELEC 1", "37000", -201, "A syntax error has occurred."},
      {"CREATE TABLE uniq (n INTEGER)", "S0001", -310, "Table (uniq) already exists in database."},
      // A message text is never a format: its one %s takes the parameter
      // as text, every other % stays.
      {"SELECT * FROM formats", "S0002", -206, "Table (x%sy) has 100% of %d rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The statement is closed before each case so a failed execute from the previous case cannot
    // leave it in a state that blocks the next.
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)c.sql, SQL_NTS), SQL_ERROR);
    const auto found = diagnostics(nullptr, nullptr, stmt);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].state, c.state);
    EXPECT_EQ(found[0].native, c.native);
    EXPECT_NE(found[0].text.find(c.text), std::string::npos) << found[0].text;
    // Every server error carries the full vendor, driver and source prefix in front of its text.
    EXPECT_NE(found[0].text.find("[KESTRANE][ODBC Informix driver][Informix]"), std::string::npos) << found[0].text;
  }
}

TEST_F(InformixTest, EscapesBecomeTheServersSql) {
  SQLHDBC dbc = nullptr;
  // The database name is quoted in the connection string because it holds an apostrophe, which the
  // DATABASE() escape must double.
  connect("DRIVER=KvInformix;DB=\"o'db\";HOST=ol;UID=alice;PWD=secret", &dbc);
  struct Case {
    const char* odbc;
    const char* native;
  };
  // The framework leaves one blank where the clause's opener stood.
  const Case cases[] = {
      {"SELECT {d '1995-07-04'} FROM t", "SELECT  '07-04-1995' FROM t"},
      {"SELECT {ts '1995-07-04 10:11:12'} FROM t", "SELECT  '1995-07-04 10:11:12.' FROM t"},
      {"SELECT {ts '1995-07-04 10:11:12.123456789'} FROM t", "SELECT  '1995-07-04 10:11:12.12345' FROM t"},
      {"SELECT {t '10:11:12'} FROM t", "SELECT  '10:11:12' FROM t"},
      {"SELECT {fn DAYOFWEEK(hired)} FROM t", "SELECT  (WEEKDAY(hired)+1) FROM t"},
      {"SELECT {fn DAYOFMONTH(hired)}, {fn TRUNCATE(x, 2)} FROM t", "SELECT  DAY(hired),  TRUNC(x, 2) FROM t"},
      {"SELECT {fn CURDATE()}, {fn USER()} FROM t", "SELECT  DATE(TODAY),  USER FROM t"},
      {"SELECT {fn CONCAT(a, 'b')} FROM t", "SELECT  a|| 'b' FROM t"},
      // The database's name as a literal: its quote doubled.
      {"SELECT {fn DATABASE()} FROM t", "SELECT  'o''db' FROM t"},
      {"SELECT * FROM t WHERE a LIKE 'x!%' {escape '!'}", "SELECT * FROM t WHERE a LIKE 'x!%'  ESCAPE '!'"},
      {"{call raise_pay(1, 2)}", " EXECUTE PROCEDURE raise_pay(1, 2)"},
  };
  for (const Case& c : cases) {
    SQLCHAR out[256] = {0};
    SQLINTEGER length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLNativeSql(dbc, (SQLCHAR*)c.odbc, SQL_NTS, out, sizeof(out), &length))) << c.odbc;
    EXPECT_STREQ(reinterpret_cast<char*>(out), c.native);
  }
  SQLCHAR out[256] = {0};
  SQLINTEGER length = 0;
  // SOUNDEX has no translation, so the whole native conversion fails rather than passing the
  // escape through.
  EXPECT_EQ(SQLNativeSql(dbc, (SQLCHAR*)"SELECT {fn SOUNDEX(a)} FROM t", SQL_NTS, out, sizeof(out), &length),
            SQL_ERROR);
}

TEST_F(InformixTest, TwoConnectionsOnTwoThreadsEachStayOnTheirOwnSession) {
  SQLHSTMT alice = connect("Inf");
  SQLHSTMT bob = connect("Inf", nullptr, "bob", "hunter2");
  // Each thread gets its own statement handle and its own error counter, so nothing but the driver
  // is shared between the two loops.
  auto run = [this](SQLHSTMT stmt, std::string user, int* wrong) {
    for (int i = 0; i < 150; ++i) {
      // The cursor is closed at the top of each round so the previous result set does not block
      // the next execute.
      SQLFreeStmt(stmt, SQL_CLOSE);
      if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"SELECT USER, ename FROM emp WHERE empno = 1", SQL_NTS))) {
        ++*wrong;
        continue;
      }
      char name[32] = {0};
      SQLLEN length = 0;
      // Only the first column, USER, is compared: a row answered on the other connection's session
      // would show the other user's name.
      if (SQLFetch(stmt) != SQL_SUCCESS || !SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof(name), &length)) ||
          std::string(name) != user)
        ++*wrong;
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
  };
  int wrongAlice = 0, wrongBob = 0;
  std::thread first(run, alice, "alice", &wrongAlice);
  std::thread second(run, bob, "bob", &wrongBob);
  first.join();
  second.join();
  EXPECT_EQ(wrongAlice, 0);
  EXPECT_EQ(wrongBob, 0);
}

TEST_F(InformixTest, AContextLeftOpenAtExitIsDisconnected) {
  // The connection is made in a child process so that process can end while still connected
  // without ending the test itself.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLAllocEnv(&env);
    SQLAllocConnect(env, &dbc);
    const SQLRETURN rc =
        SQLConnect(dbc, (SQLCHAR*)"Inf", SQL_NTS, (SQLCHAR*)"alice", SQL_NTS, (SQLCHAR*)"secret", SQL_NTS);
    // The process ends while connected.
    std::exit(SQL_SUCCEEDED(rc) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit status 3 would mean the child's connect itself failed rather than the disconnect at exit.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string log;
  for (const StandinCall& call : calls()) log += call.function + " ";
  // The calls the child made must show up in the parent's call log, with exactly one disconnect
  // made on the child's way out.
  EXPECT_EQ(calls("iqdisconnect").size(), 1u) << log;
}

}  // namespace
