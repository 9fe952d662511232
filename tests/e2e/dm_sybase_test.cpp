// The Sybase driver from a C++ application through the unixODBC Driver
// Manager, against both servers: the real FreeTDS Client-Library talking
// TDS 5.0 to the TDS test server, and the driver's test variant on the
// stand-in Client-Library. What pyodbc cannot reach: connect warnings, the
// connect options, procedure calls with their return status and output
// parameters, long values read in pieces, asynchronous execution,
// SQLBrowseConnect, the logon and setup dialogs, the gateway's types.

#include <gtest/gtest.h>

#include "tds_dm_fixture.h"

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using kvtds::Diag;
using kvtds::diags;
using kvtds::readFile;

// Holds the one set of test servers every test in this file shares, built on first use. It hands
// out the working directory and the two servers' logs, which the tests search for what the driver
// sent.
class Servers {
 public:
  // A function-local static, so the servers are built once per process by the first caller and
  // reused by every later test, whatever the suite or parameter.
  static Servers& get() {
    static Servers servers;
    return servers;
  }
  // The shared directory where tests write the user data-source file and dialog scripts, and read
  // them back.
  const std::string& dir() const { return fixture_.dir(); }
  std::string standinLog() const { return fixture_.standinLog(); }
  std::string tdsLog() const { return fixture_.tdsLog(); }

 private:
  // Gives the fixture a name, the server script, two driver sections (each naming its library as
  // both Driver and Setup), and one entry, kvtest5, set to TDS 5.0 with client charset CP1252. The
  // real-server connection string names that entry in SRVR.
  Servers()
      : fixture_("kvsybase", script(),
                 "[Kestrane Sybase]\nDriver=" KV_SYBASE_DRIVER "\nSetup=" KV_SYBASE_DRIVER
                 "\n\n[Kestrane Sybase stand-in]\nDriver=" KV_SYBASE_STANDIN_DRIVER
                 "\nSetup=" KV_SYBASE_STANDIN_DRIVER "\n",
                 {{"kvtest5", "\ttds version = 5.0\n\tclient charset = CP1252\n"}}, KV_TDS_SERVER) {}
  // Builds the JSON that both servers load. The shared rules string is spliced into each server's
  // rules array. KVTEST also gets the addone signature and the "select types" rule; SYB also gets
  // "select slow".
  static std::string script() {
    // The same rules on both servers: KVTEST for the TDS test server, SYB
    // for the stand-in.
    const std::string rules = R"json(
     {"sql": "select lost", "drop": {"step": "fetch", "row": 2},
      "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1], [2], [3]]}]},
     {"sql": "select one", "match": "prefix", "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1]]}]},
     {"sql": "select three", "results": [{"columns": [{"name": "a", "type": "int"}, {"name": "b", "type": "varchar(5)"},
                                                     {"name": "c", "type": "int"}], "rows": [[1, "bee", 3]]}]},
     {"sql": "select text", "results": [{"columns": [{"name": "tx", "type": "text"}],
                                         "rows": [["0123456789abcdefghij"]]}]},
     {"sql": "select image", "results": [{"columns": [{"name": "im", "type": "image"}],
                                          "rows": [[{"hex": "000102030405060708090A0B0C0D0E0F10111213"}]]}]},
     {"sql": "delete gone", "results": [{"count": 3}]},
     {"sql": "select vanish", "drop": {"step": "execute"},
      "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1]]}]},
     {"sql": "exec rowsproc ?", "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1], [2]]},
                                            {"status": 5}]},
     {"sql": "exec addone ?, ?", "results": [{"status": 7}, {"outputs": [{"name": "@out", "type": "int", "value": 6}]}]},
     {"sql": "exec keepbytes ?, ?, ?", "results": [{"status": 3}]},
     {"sql": "exec addone @in = ?, @out = ?", "results": [{"status": 7},
        {"outputs": [{"name": "@out", "type": "int", "value": 6}]}]})json";
    // KVTEST's procedure setting declares @out as output, which the real-server call of addone
    // relies on. SYB's "select slow" holds its answer back for three polls, which the asynchronous
    // tests count.
    return R"json({"servers": [
  {"name": "KVTEST", "users": [{"name": "sa", "password": "secret"}],
   "settings": {"procedure.addone": "@in int, @out int output"},
   "databases": [{"name": "master"}, {"name": "pubs"}, {"name": "sales"}], "defaultDatabase": "master",
   "rules": [)json" + rules + R"json(,
     {"sql": "select types", "results": [{"columns": [
        {"name": "ti", "type": "tinyint", "nullable": false}, {"name": "si", "type": "smallint", "nullable": false},
        {"name": "i", "type": "int"}, {"name": "r", "type": "real", "nullable": false},
        {"name": "f", "type": "float"}, {"name": "bt", "type": "bit", "nullable": false},
        {"name": "bi", "type": "bigint", "nullable": false}, {"name": "dt", "type": "datetime"}, {"name": "sdt", "type": "smalldatetime"},
        {"name": "m", "type": "money"}, {"name": "sm", "type": "smallmoney"},
        {"name": "num", "type": "numeric", "precision": 28, "scale": 0},
        {"name": "dec", "type": "decimal", "precision": 12, "scale": 3},
        {"name": "c", "type": "char", "length": 10, "nullable": false}, {"name": "vc", "type": "varchar(10)"},
        {"name": "b", "type": "binary", "length": 4, "nullable": false}, {"name": "vb", "type": "varbinary(4)"},
        {"name": "ts", "type": "timestamp"}, {"name": "tx", "type": "text"}, {"name": "im", "type": "image"}],
       "rows": [[1, 2, 3, 4.5, 5.25, 1, -8589934593, "2024-02-29 13:05:00.003", "2024-02-29 23:59:00", "12.3456", "-1.5",
                 "1234567890123456789012345678", "-123456789.125", "ab", "cd", {"hex": "0102"}, {"hex": "03"},
                 {"hex": "0000000000000001"}, "long", {"hex": "0405"}]]}]}]},
  {"name": "SYB", "users": [{"name": "sa", "password": "secret"}],
   "databases": [{"name": "master"}, {"name": "pubs"}, {"name": "sales"}], "defaultDatabase": "master",
   "rules": [)json" + rules + R"json(,
     {"sql": "select slow", "polls": 3, "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[7]]}]}]}
]})json";
  }
  // Owns the running servers; because Servers lives in a static, they last until the process ends.
  kvtds::TdsServers fixture_;
};

// Parameterized on "freetds" or "standin"; standin() picks the driver, server and log used by
// every helper below.
class SybaseTest : public kvtds::TdsDriverTest {
 protected:
  // Servers::get() runs before the base SetUp so the servers and their configuration exist before
  // the base fixture does anything.
  void SetUp() override {
    Servers::get();
    TdsDriverTest::SetUp();
  }
  std::string serverConnectionString() const override {
    return standin() ? "DRIVER={Kestrane Sybase stand-in};SRVR=SYB;UID=sa;PWD=secret" : "DRIVER={Kestrane Sybase};SRVR=kvtest5;UID=sa;PWD=secret";
  }
  // Gathers diagnostics from the environment, the connection and the fixture's statement handle
  // together.
  std::vector<Diag> allDiags() { return diags(env_, dbc_, stmt_); }
  // The log of whichever server this parameter talks to, so one assertion covers both servers.
  std::string log() const { return standin() ? Servers::get().standinLog() : Servers::get().tdsLog(); }
};

// The "lost" rule returns three rows but drops the connection on fetching row 2. The same
// connection then also refuses a new statement with 08S01.
TEST_P(SybaseTest, ALostServerGives08S01AndDisconnectFreesEverything) {
  ASSERT_EQ(connect(";OC=1"), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  // The execute itself succeeds; the drop only comes at the fetch of the second row.
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select lost", SQL_NTS), SQL_SUCCESS);
  SQLRETURN rc = SQL_SUCCESS;
  int rows = 0;
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) ++rows;
  // Row 1 arrives, and the fetch of row 2 fails, so the loop counts exactly one row.
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(lastState(), "08S01");
  // Closing the cursor does not revive the connection: the next statement fails with the same
  // link-failure state.
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select one", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(lastState(), "08S01");
  EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  stmt_ = nullptr;  // freed with the connection
  // Lost before any answer (the TDS test server drops a connection only
  // outside cursors).
  for (const char* extra : {";OC=1", ""}) {
    // On the real server only the ";OC=1" pass runs, since that server drops connections only in
    // the case the comment above names.
    if (!standin() && !*extra) continue;
    SCOPED_TRACE(extra);
    ASSERT_EQ(connect(extra), SQL_SUCCESS);
    stmt = statement();
    // "select vanish" drops the connection at execute, so no result ever arrives and the execute
    // itself fails with 08S01.
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select vanish", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(lastState(), "08S01");
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select one", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(lastState(), "08S01");
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    stmt_ = nullptr;
  }
  // In a transaction: the rollback cannot reach the server, and the
  // connection still lets go.
  ASSERT_EQ(connect(";OC=1"), SQL_SUCCESS);
  // Turns autocommit off so that a transaction is open when the connection is lost.
  ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << lastState();
  stmt = statement();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select lost", SQL_NTS), SQL_SUCCESS) << lastState();
  while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
  }
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(lastState(), "08S01");
  // The rollback has no link to travel on, so it fails with 08S01 on the connection. The
  // disconnect after it must still succeed.
  EXPECT_EQ(SQLTransact(env_, dbc_, SQL_ROLLBACK), SQL_ERROR);
  const std::vector<Diag> d = diags(env_, dbc_, nullptr);
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.front().state, "08S01");
  EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
  stmt_ = nullptr;
}

// On the real server the call goes out as an RPC, which the log shows. The return status and the
// output parameter land in the bound buffers only after every result has been consumed.
TEST_P(SybaseTest, AProcedureCallGivesItsReturnStatusAndOutputParameters) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  SQLINTEGER status = -1, in = 5, out = -1;
  SQLLEN statusLength = 0, inLength = 0, outLength = 0;
  // The escape's leading "? =" makes parameter 1 the return status; parameters 2 and 3 map to @in
  // and @out.
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"{? = call addone(?, ?)}", SQL_NTS), SQL_SUCCESS) << lastState();
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &status, 0, &statusLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &in, 0, &inLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &out, 0, &outLength),
            SQL_SUCCESS);
  // Right after execute, status and out may still hold -1. The SQLMoreResults loop below drains
  // the results until the status and outputs have been delivered.
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << lastState();
  // The status and outputs come once the results are read to their end.
  while (SQLMoreResults(stmt) == SQL_SUCCESS) {
  }
  EXPECT_EQ(status, 7);
  EXPECT_EQ(out, 6);
  EXPECT_EQ(outLength, 4);
  // The "rpc" line is looked for only in the real server's log, whose format has it.
  if (!standin()) {
    EXPECT_NE(log().find("rpc\tconn="), std::string::npos) << log();
  }
  // Parameter 1 bound as input has nowhere to take the status: the
  // application's value stays.
  SQLFreeStmt(stmt, SQL_CLOSE);
  // Same prepared statement, with only parameter 1 rebound as input. 99 must survive because an
  // input parameter is never written back.
  status = 99;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &status, 0, &statusLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << lastState();
  while (SQLMoreResults(stmt) == SQL_SUCCESS) {
  }
  EXPECT_EQ(status, 99);
  EXPECT_EQ(out, 6);
  // A procedure whose rows come before its status: the status once the
  // rows are read.
  SQLFreeStmt(stmt, SQL_CLOSE);
  // Resets the bindings so the rowsproc call starts without addone's three parameters.
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  status = -1;
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"{? = call rowsproc(?)}", SQL_NTS), SQL_SUCCESS) << lastState();
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &status, 0, &statusLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &in, 0, &inLength),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << lastState();
  // rowsproc's rule sends two rows and then status 5. Reading the rows to their end is enough to
  // deliver the status, with no SQLMoreResults needed.
  int rows = 0;
  while (SQLFetch(stmt) == SQL_SUCCESS) ++rows;
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(status, 5);
  // Through FreeTDS the procedure's own end follows as a result without
  // rows.
  int more = 0;
  while (SQLMoreResults(stmt) == SQL_SUCCESS && more < 5) ++more;
  // At most one trailing empty result is tolerated. The counter caps at 5 so a driver that keeps
  // answering success cannot hang the test.
  EXPECT_LE(more, 1);
  // A literal among the arguments: a language command, and warning 1219.
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  // With the literal 3 in the argument list the prepare still succeeds, but with a warning. The
  // first diagnostic must be 01000 and carry the server's message.
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"{? = call addone(?, 3)}", SQL_NTS), SQL_SUCCESS_WITH_INFO);
  const std::vector<Diag> d = allDiags();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.front().state, "01000");
  EXPECT_NE(d.front().text.find("No return status will be returned"), std::string::npos) << d.front().text;
}

// Each size is passed as the column size of a long binary, a varbinary and a varchar parameter of
// the same call. Success is judged by the rule's return status 3 coming back.
TEST_P(SybaseTest, AProcedureParameterOfAnyColumnSizeIsDeclaredWithinBounds) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  // Column sizes an application may give (the largest SQLULEN, and one
  // whose hexadecimal text would pass 4 GB): each parameter is declared
  // within what a value may hold, and the call runs with its values.
  const SQLULEN sizes[] = {0x7FFFFFFF, 0xFFFFFFFF, ~SQLULEN(0)};
  for (const SQLULEN size : sizes) {
    SCOPED_TRACE(size);
    unsigned char bytes[] = {0x0A, 0x0B, 0x0C};
    char text[] = "abc";
    SQLLEN bytesLength = sizeof(bytes), textLength = 3;
    SQLINTEGER status = -1;
    SQLLEN statusLength = 0;
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"{? = call keepbytes(?, ?, ?)}", SQL_NTS), SQL_SUCCESS) << lastState();
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &status, 0, &statusLength),
              SQL_SUCCESS);
    // The same three-byte buffer and length serve parameters 2 and 3. The column size is the only
    // thing that varies between loop passes.
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, size, 0, bytes,
                               sizeof(bytes), &bytesLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, size, 0, bytes, sizeof(bytes),
                               &bytesLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, size, 0, text, sizeof(text),
                               &textLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << lastState();
    while (SQLMoreResults(stmt) == SQL_SUCCESS) {
    }
    // Status 3 comes from the keepbytes rule, so reaching it means the declared parameters were
    // accepted for every size.
    EXPECT_EQ(status, 3);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  }
}

// Runs twice, plain and with ";OC=1". Each pass reconnects so the pieces, the IMAGE reads and the
// column-order rule are checked under both settings.
TEST_P(SybaseTest, LongValuesComeInPiecesAndColumnsAreReadInAscendingOrder) {
  for (const char* extra : {"", ";OC=1"}) {
    SCOPED_TRACE(extra);
    // Ignores the result, since the first pass may find nothing connected. stmt_ is cleared
    // because the handle goes with the connection.
    SQLDisconnect(dbc_);
    if (stmt_) stmt_ = nullptr;
    ASSERT_EQ(connect(extra), SQL_SUCCESS);
    SQLHSTMT stmt = statement();
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select text", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    std::string whole;
    // Eight bytes hold seven characters plus the terminator. The 20-character TEXT therefore
    // arrives as 7 and 7, each truncated with 01004, and then a final 6 with SQL_SUCCESS, which
    // gives pieces == 2.
    char piece[8];
    SQLLEN length = 0;
    SQLRETURN rc;
    int pieces = 0;
    // Each truncated piece is NUL-terminated by the driver, so appending it as a C string takes
    // exactly its seven characters.
    while ((rc = SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof(piece), &length)) == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(lastState(), "01004");
      whole += piece;
      ++pieces;
    }
    // The last piece is appended after the loop, because the loop exits on the call that returned
    // SQL_SUCCESS.
    ASSERT_EQ(rc, SQL_SUCCESS);
    whole += piece;
    EXPECT_EQ(whole, "0123456789abcdefghij");
    EXPECT_EQ(pieces, 2);
    // Once the column has been read to its end, another SQLGetData on it reports SQL_NO_DATA.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof(piece), &length), SQL_NO_DATA);
    SQLFreeStmt(stmt, SQL_CLOSE);
    // An IMAGE as hexadecimal text in pieces, and as bytes in pieces.
    for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_BINARY}) {
      SCOPED_TRACE(cType);
      ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select image", SQL_NTS), SQL_SUCCESS);
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
      std::string image;
      while ((rc = SQLGetData(stmt, 1, cType, piece, sizeof(piece), &length)) == SQL_SUCCESS_WITH_INFO ||
             rc == SQL_SUCCESS) {
        // As text, the length of each piece is its strlen: 40 hex digits give five 7-digit pieces
        // and then 5. As bytes, length is the remaining total or SQL_NO_TOTAL, so only a remainder
        // of 8 or less is taken as-is: 20 bytes give 8, 8, then length 4.
        const size_t got = cType == SQL_C_CHAR ? std::strlen(piece)
                           : length == SQL_NO_TOTAL || length > SQLLEN(sizeof(piece)) ? sizeof(piece)
                                                                                       : size_t(length);
        image.append(piece, got);
        // Breaking on SQL_SUCCESS stops after the final piece instead of calling again and getting
        // SQL_NO_DATA, which would fail the assertion below.
        if (rc == SQL_SUCCESS) break;
      }
      ASSERT_EQ(rc, SQL_SUCCESS) << lastState();
      std::string expected;
      // The expected value is the bytes 0 through 19: as upper-case hex pairs for SQL_C_CHAR, and
      // as raw bytes for SQL_C_BINARY.
      for (int b = 0; b < 20; ++b) {
        if (cType == SQL_C_CHAR) {
          char two[3];
          std::snprintf(two, sizeof(two), "%02X", b);
          expected += two;
        } else {
          expected.push_back(char(b));
        }
      }
      EXPECT_EQ(image, expected);
      SQLFreeStmt(stmt, SQL_CLOSE);
    }
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select three", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLINTEGER c = 0;
    char b[8] = {0};
    // Reads column 3 first, with a zero buffer length, since a fixed-size SLONG target ignores it.
    ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_SLONG, &c, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(c, 3);
    // Columns are read in ascending order: column 2 after column 3 is
    // refused (SQL_GETDATA_EXTENSIONS has no SQL_GD_ANY_ORDER).
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, b, sizeof(b), &length), SQL_ERROR);
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
}

// Checks two guards: a qualifier that is not a plain name is refused before anything reaches the
// server, and an isolation level other than the two accepted ones is refused without a set
// statement being sent.
TEST_P(SybaseTest, TheCurrentQualifierIsAPlainIdentifierAndTheIsolationLevelOneOfTwo) {
  ASSERT_EQ(connect(";DB=pubs"), SQL_SUCCESS);
  char name[64] = {0};
  ASSERT_EQ(SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, name), SQL_SUCCESS);
  EXPECT_STREQ(name, "pubs");
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, (SQLULEN) "sales; drop table x"), SQL_ERROR);
  EXPECT_EQ(lastState(), "S1009");
  ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, (SQLULEN) "sales"), SQL_SUCCESS);
  ASSERT_EQ(SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, name), SQL_SUCCESS);
  EXPECT_STREQ(name, "sales");
  EXPECT_NE(log().find("use sales"), std::string::npos);
  EXPECT_EQ(log().find("drop table x"), std::string::npos);

  // Serializable is accepted and sent as level 3. The getter then reports the same level.
  ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_SUCCESS) << lastState();
  SQLULEN level = 0;
  ASSERT_EQ(SQLGetConnectOption(dbc_, SQL_TXN_ISOLATION, &level), SQL_SUCCESS);
  EXPECT_EQ(level, SQL_TXN_SERIALIZABLE);
  EXPECT_NE(log().find("set transaction isolation level 3"), std::string::npos);
  // Levels outside the two: refused, nothing sent.
  const size_t before = count(log(), "set transaction isolation level");
  // ORing two level flags makes a value that is no single level, so it is refused with S1009 like
  // an unsupported single one.
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_TXN_ISOLATION, SQL_TXN_READ_UNCOMMITTED | SQL_TXN_READ_COMMITTED),
            SQL_ERROR);
  EXPECT_EQ(lastState(), "S1009");
  // Repeatable read is refused too. The log count taken just before must not grow, proving nothing
  // was sent.
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_TXN_ISOLATION, SQL_TXN_REPEATABLE_READ), SQL_ERROR);
  EXPECT_EQ(count(log(), "set transaction isolation level"), before);
  ASSERT_EQ(SQLGetConnectOption(dbc_, SQL_TXN_ISOLATION, &level), SQL_SUCCESS);
  EXPECT_EQ(level, SQL_TXN_SERIALIZABLE);
}

// With ";OP=1" a statement without parameters is only sent when executed. A statement with a
// parameter is still prepared at SQLPrepare, as the two servers' log markers show.
TEST_P(SybaseTest, OptimizePrepareOneSendsAStatementWithoutParametersOnlyAtExecute) {
  ASSERT_EQ(connect(";OP=1;OC=1"), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  const size_t before = count(log(), "select one");
  // Counts the statement's text in the log before and after each step, so an earlier test's
  // "select one" does not matter.
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"select one", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(count(log(), "select one"), before) << "nothing sent at SQLPrepare";
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS);
  EXPECT_EQ(count(log(), "select one"), before + 1);
  SQLFreeStmt(stmt, SQL_CLOSE);
  // With parameters: a dynamic statement prepared at SQLPrepare.
  const size_t prepares = count(log(), standin() ? "kind=prepare" : "op=prepare");
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"select one where 1 = ?", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(count(log(), standin() ? "kind=prepare" : "op=prepare"), prepares + 1);
}

// Fixed answers the driver gives without asking the server, compared value for value. Numeric
// answers are split into 32-bit and 16-bit ones so each is read with its own buffer size.
TEST_P(SybaseTest, InfoAnswersFromTheTable) {
  ASSERT_EQ(connect(), SQL_SUCCESS);
  const struct {
    SQLUSMALLINT type;
    SQLUINTEGER value;
  } numbers[] = {{SQL_GETDATA_EXTENSIONS, 9},    {SQL_TXN_ISOLATION_OPTION, 10}, {SQL_STRING_FUNCTIONS, 458461},
                 {SQL_CONVERT_BINARY, 0x42D19}, {SQL_POS_OPERATIONS, 0},          {SQL_TIMEDATE_FUNCTIONS, 105981}};
  // Each entry is read into a SQLUINTEGER with its exact size. SCOPED_TRACE names the info type on
  // a mismatch.
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.type);
    SQLUINTEGER value = 0;
    ASSERT_EQ(SQLGetInfo(dbc_, n.type, &value, sizeof(value), nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, n.value);
  }
  const struct {
    SQLUSMALLINT type;
    SQLUSMALLINT value;
  } shorts[] = {{SQL_CURSOR_COMMIT_BEHAVIOR, 2}, {SQL_MAX_COLUMNS_IN_TABLE, 250}, {SQL_IDENTIFIER_CASE, 3},
                {SQL_ACTIVE_STATEMENTS, 0}};
  for (const auto& n : shorts) {
    SCOPED_TRACE(n.type);
    // Starts from 99, so a call that wrote nothing cannot pass for a zero answer.
    SQLUSMALLINT value = 99;
    ASSERT_EQ(SQLGetInfo(dbc_, n.type, &value, sizeof(value), nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, n.value);
  }
  // The two string answers reuse one buffer; each answer is NUL-terminated, so no stale characters
  // show.
  char text[64] = {0};
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_ODBC_SQL_OPT_IEF, text, sizeof(text), nullptr), SQL_SUCCESS);
  EXPECT_STREQ(text, "Y");
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_SPECIAL_CHARACTERS, text, sizeof(text), nullptr), SQL_SUCCESS);
  EXPECT_STREQ(text, "#@");
}

// The prepared statement is bound once and executed three times with 5, 6 and 7. Each run returns
// the one row of the prefix-matched "select one" rule.
TEST_P(SybaseTest, APreparedStatementRunsAgainWithEachValue) {
  // Through a cursor (the SELECT's value written into its text), and
  // through a dynamic statement on the server.
  for (const char* extra : {"", ";OC=1"}) {
    SCOPED_TRACE(extra);
    SQLDisconnect(dbc_);
    stmt_ = nullptr;
    ASSERT_EQ(connect(extra), SQL_SUCCESS);
    SQLHSTMT stmt = statement();
    SQLINTEGER value = 0;
    SQLLEN valueLength = 0;
    // Matches the "select one" rule by prefix, so the WHERE clause does not change the result: the
    // row is always n = 1.
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"select one where n = ?", SQL_NTS), SQL_SUCCESS) << lastState();
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, &valueLength),
              SQL_SUCCESS);
    // The bound buffer is changed before each SQLExecute. The driver must read the new value at
    // every run, not keep the first.
    for (SQLINTEGER each : {5, 6, 7}) {
      value = each;
      ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << lastState();
      SQLINTEGER n = 0;
      SQLLEN indicator = 0;
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << lastState();
      ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, &indicator), SQL_SUCCESS);
      EXPECT_EQ(n, 1);
      EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
      SQLFreeStmt(stmt, SQL_CLOSE);
    }
    // Only the plain pass is checked in the log: there the value is written into the statement
    // text as a quoted literal.
    if (std::string(extra).empty()) {
      for (const char* sent : {"select one where n = '5'", "select one where n = '6'", "select one where n = '7'"})
        EXPECT_NE(log().find(sent), std::string::npos) << sent;
    }
  }
}

// Asking for the column count of a prepared DELETE must not run it. The log's count of runs stays
// the same until SQLExecute adds exactly one, for both the plain and the ";OP=2" connection.
TEST_P(SybaseTest, AStatementWithoutRowsIsNotRunToBeDescribed) {
  for (const char* extra : {"", ";OP=2"}) {
    SCOPED_TRACE(extra);
    SQLDisconnect(dbc_);
    stmt_ = nullptr;
    ASSERT_EQ(connect(extra), SQL_SUCCESS);
    SQLHSTMT stmt = statement();
    // A run shows up either as a language command with the text or as an execute operation, with a
    // marker that differs per server. Both kinds are summed below.
    const std::string runs = standin() ? "kind=lang\ttext=delete gone" : "sql=delete gone";
    const size_t before = count(log(), runs) + count(log(), standin() ? "kind=execute" : "op=execute");
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"delete gone", SQL_NTS), SQL_SUCCESS) << lastState();
    SQLSMALLINT columns = -1;
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS) << lastState();
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(count(log(), runs) + count(log(), standin() ? "kind=execute" : "op=execute"), before)
        << "described without running";
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << lastState();
    SQLLEN rows = 0;
    // 3 is the count the "delete gone" rule reports.
    ASSERT_EQ(SQLRowCount(stmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(count(log(), runs) + count(log(), standin() ? "kind=execute" : "op=execute"), before + 1);
  }
}

// First every info type in the driver's list must answer, then a sample of the answers that come
// from the server is checked by value.
TEST_P(SybaseTest, EveryInfoTypeOfTheTableAnswers) {
  ASSERT_EQ(connect(";DB=pubs"), SQL_SUCCESS);
  // The driver's 74 info types; the 19 marked are asked of the server.
  const SQLUSMALLINT types[] = {1,  13, 15, 16, 17, 18, 19,  20,  21,  23,  24,   26,   27,   28,   30,   31,  32,   33,  34,
                                35, 36, 39, 42, 45, 46, 47,  48,  49,  50,  51,   52,   54,   55,   56,   57,  58,   59,  60,
                                61, 62, 64, 65, 67, 68, 69,  70,  71,  72,  73,   81,   85,   87,   88,   89,  90,   94,  97,
                                98, 99, 101, 104, 111, 1011, 1012, 1013, 1014, 1015, 1016, 1018, 1019, 1022, 1023, 1024, 1026};
  // Keeps the list in step with the count stated in the comment above.
  static_assert(sizeof(types) / sizeof(types[0]) == 74, "74 info types");
  // A 4096-byte buffer fits every answer, text or number, so the loop only checks that each type
  // succeeds.
  for (SQLUSMALLINT type : types) {
    SCOPED_TRACE(type);
    char value[4096] = {0};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetInfo(dbc_, type, value, sizeof(value), &length), SQL_SUCCESS) << lastState();
  }
  // Returns the answer as a string; a failure is reported with the type, and the empty string is
  // returned.
  auto text = [&](SQLUSMALLINT type) {
    char value[512] = {0};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetInfo(dbc_, type, value, sizeof(value), &length), SQL_SUCCESS) << type;
    return std::string(value);
  };
  // Always passes a buffer length of 4. For a 16-bit type the driver writes only two bytes into
  // small, and the result is widened for comparison.
  auto number = [&](SQLUSMALLINT type, bool wide) -> SQLUINTEGER {
    SQLUINTEGER value = 0;
    SQLUSMALLINT small = 0;
    EXPECT_EQ(SQLGetInfo(dbc_, type, wide ? static_cast<void*>(&value) : &small, 4, nullptr), SQL_SUCCESS) << type;
    return wide ? value : small;
  };
  // The asked ones, from sp_server_info and the server's own queries.
  EXPECT_EQ(text(SQL_SERVER_NAME), standin() ? "SYB" : "kvtest5");
  EXPECT_EQ(text(SQL_DATABASE_NAME), "pubs");
  EXPECT_EQ(text(SQL_DBMS_NAME), "SQL Server");
  // Only the prefix is fixed; the version that follows it is not checked.
  EXPECT_EQ(text(SQL_DBMS_VER).rfind("SQL Server/", 0), 0u);
  EXPECT_EQ(text(SQL_USER_NAME), "dbo");
  for (SQLUSMALLINT type : {SQL_ACCESSIBLE_TABLES, SQL_ACCESSIBLE_PROCEDURES, SQL_MULT_RESULT_SETS}) {
    const std::string yesNo = text(type);
    EXPECT_TRUE(yesNo == "Y" || yesNo == "N") << type << " " << yesNo;
  }
  EXPECT_EQ(text(SQL_OWNER_TERM), "owner");
  for (SQLUSMALLINT type : {SQL_QUALIFIER_TERM, SQL_TABLE_TERM}) EXPECT_FALSE(text(type).empty()) << type;
  EXPECT_EQ(number(SQL_ACTIVE_STATEMENTS, false), 0u);
  EXPECT_EQ(number(SQL_DEFAULT_TXN_ISOLATION, true), SQLUINTEGER(SQL_TXN_READ_COMMITTED));
  EXPECT_EQ(number(SQL_IDENTIFIER_CASE, false), SQLUINTEGER(SQL_IC_SENSITIVE));
  for (SQLUSMALLINT type : {SQL_MAX_COLUMN_NAME_LEN, SQL_MAX_OWNER_NAME_LEN, SQL_MAX_QUALIFIER_NAME_LEN,
                            SQL_MAX_TABLE_NAME_LEN})
    EXPECT_GE(number(type, false), 30u) << type;
  // Accepts either of two capability values, since the test does not fix which the server answers.
  const SQLUINTEGER capable = number(SQL_TXN_CAPABLE, false);
  EXPECT_TRUE(capable == 1 || capable == 2) << capable;
}

// Runs every SybaseTest case once against each server: "freetds" for the real library, "standin"
// for the test library.
INSTANTIATE_TEST_SUITE_P(BothServers, SybaseTest, ::testing::Values("freetds", "standin"));

using FreeTdsTest = SybaseTest;

// Options that need what FreeTDS lacks: password encryption and an interfaces file are refused at
// connect, while a debug file and asynchronous execution are declined with a warning and the
// connection carries on.
TEST_P(FreeTdsTest, WhatFreeTdsCannotDoIsRefusedOrSaid) {
  // Each option alone must fail the connect with 08001, and the message must name the library.
  for (const char* option : {";PE=1", ";IFILE=/etc/interfaces"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(connect(option), SQL_ERROR);
    const std::vector<Diag> d = allDiags();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.front().state, "08001");
    EXPECT_NE(d.front().text.find("FreeTDS Client-Library"), std::string::npos) << d.front().text;
  }
  // No ct_debug: warning 1218, and the logon goes on.
  ASSERT_EQ(connect(";DFN=/tmp/kv-debug.log"), SQL_SUCCESS_WITH_INFO);
  // The debug-file warning is the first diagnostic, yet the connect returns SQL_SUCCESS_WITH_INFO
  // and the connection is usable.
  std::vector<Diag> d = allDiags();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.front().state, "01000");
  EXPECT_NE(d.front().text.find("Call to Open Client for debug information failed"), std::string::npos);
  // No ct_poll: asynchronous execution is declined, and says why.
  SQLHSTMT stmt = statement();
  // The request returns 01S02 and the option stays off. The statement then runs synchronously and
  // returns SQL_SUCCESS.
  EXPECT_EQ(SQLSetStmtOption(stmt, SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON), SQL_SUCCESS_WITH_INFO);
  d = allDiags();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d.front().state, "01S02");
  // Starts at 1 so that reading back SQL_ASYNC_ENABLE_OFF, which is 0, proves the value was
  // written.
  SQLULEN async = 1;
  ASSERT_EQ(SQLGetStmtOption(stmt, SQL_ASYNC_ENABLE, &async), SQL_SUCCESS);
  EXPECT_EQ(async, SQL_ASYNC_ENABLE_OFF);
  EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select one", SQL_NTS), SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_DROP);
  stmt_ = nullptr;
  // Asked of the connection, for the statements to come: the same.
  EXPECT_EQ(SQLSetConnectOption(dbc_, SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON), SQL_SUCCESS_WITH_INFO);
  // The connection-level request is declined the same way, and a statement allocated after it
  // starts with asynchronous execution off.
  EXPECT_EQ(lastState(), "01S02");
  stmt = statement();
  ASSERT_EQ(SQLGetStmtOption(stmt, SQL_ASYNC_ENABLE, &async), SQL_SUCCESS);
  EXPECT_EQ(async, SQL_ASYNC_ENABLE_OFF);
  EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select one", SQL_NTS), SQL_SUCCESS) << lastState();
}

// A Database the connection names is the session's as the server spells
// it.
TEST_P(FreeTdsTest, TheDatabaseAtLogonIsTheOneTheServerNames) {
  // The database is asked for in upper case; both the current qualifier and SQL_DATABASE_NAME must
  // report the server's lower-case spelling.
  ASSERT_EQ(connect(";DB=PUBS"), SQL_SUCCESS) << connectionState();
  char qualifier[SQL_MAX_OPTION_STRING_LENGTH + 1] = {0}, database[SQL_MAX_OPTION_STRING_LENGTH + 1] = {0};
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, qualifier), SQL_SUCCESS) << connectionState();
  EXPECT_STREQ(qualifier, "pubs");
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_DATABASE_NAME, database, sizeof(database), &length), SQL_SUCCESS)
      << connectionState();
  EXPECT_STREQ(database, "pubs");
}

// After the application's own "use sales", both the qualifier and the database name follow the
// switch. A catalog call naming another database must return to sales afterwards.
TEST_P(FreeTdsTest, TheDatabaseNamesFollowAUseOfTheApplications) {
  ASSERT_EQ(connect(";DB=pubs"), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  // The switch is made by plain SQL, not by the connect option.
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"use sales", SQL_NTS), SQL_SUCCESS) << lastState();
  SQLFreeStmt(stmt, SQL_CLOSE);
  auto names = [&]() {
    char qualifier[64] = {0}, database[64] = {0};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetConnectOption(dbc_, SQL_CURRENT_QUALIFIER, qualifier), SQL_SUCCESS) << lastState();
    EXPECT_EQ(SQLGetInfo(dbc_, SQL_DATABASE_NAME, database, sizeof(database), &length), SQL_SUCCESS)
        << lastState();
    return std::string(qualifier) + "/" + database;
  };
  EXPECT_EQ(names(), "sales/sales");
  // A catalog function of another database goes back to the session's, not
  // to the one the connection began with.
  ASSERT_EQ(SQLTables(stmt, (SQLCHAR*)"pubs", SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS)
      << lastState();
  // Closes the catalog result before asking the server which database the session is now in.
  SQLFreeStmt(stmt, SQL_CLOSE);
  // Asks the server directly, so a name the driver remembers cannot mask where the session really
  // is.
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select db_name()", SQL_NTS), SQL_SUCCESS) << lastState();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  char current[64] = {0};
  SQLLEN length = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, current, sizeof(current), &length), SQL_SUCCESS);
  EXPECT_STREQ(current, "sales");
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(names(), "sales/sales");
}

// In each case the application ends the transaction itself and the driver's end then finds none.
// It must warn with 01000 and the server's number, while the application's own end outside a
// transaction fails with 25000.
TEST_P(FreeTdsTest, ACommitOrRollbackTheServerAnswersWithAMessageWarnsReadably) {
  // The application ended the transaction with its own statement: the
  // driver's COMMIT or ROLLBACK finds none, which the server says (3902,
  // 3903). Nothing is left to end: success with a warning that both
  // unixODBC's SQLEndTran and SQLTransact hand out. The application's own
  // COMMIT outside a transaction is 25000, with the server's text.
  const struct {
    bool endTran;
    SQLUSMALLINT type;
    const char* own;
    SQLINTEGER native;
  } cases[] = {{true, SQL_ROLLBACK, "commit", 3903},
               {false, SQL_ROLLBACK, "commit", 3903},
               {true, SQL_COMMIT, "rollback", 3902},
               {false, SQL_COMMIT, "rollback", 3902}};
  // Each case reconnects with autocommit off, so every case starts inside a fresh driver
  // transaction.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.endTran ? "SQLEndTran " : "SQLTransact ") + c.own);
    ASSERT_EQ(connect(), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << lastState();
    SQLHSTMT stmt = statement();
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)c.own, SQL_NTS), SQL_SUCCESS) << lastState();
    SQLFreeStmt(stmt, SQL_CLOSE);
    // The SQLEndTran cases read diagnostics through SQLGetDiagRec on the connection, the
    // SQLTransact cases through the diags helper. Both must show exactly one record.
    const SQLRETURN rc = c.endTran ? SQLEndTran(SQL_HANDLE_DBC, dbc_, c.type) : SQLTransact(env_, dbc_, c.type);
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    std::vector<Diag> d;
    // Reads every record until SQLGetDiagRec stops succeeding, so any extra record fails the size
    // check below.
    if (c.endTran) {
      SQLCHAR state[6] = {0}, text[512] = {0};
      SQLINTEGER native = 0;
      SQLSMALLINT length = 0;
      for (SQLSMALLINT i = 1; SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, i, state, &native, text,
                                                           sizeof(text), &length));
           ++i)
        d.push_back({reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(text)});
    } else {
      d = diags(env_, dbc_, nullptr);
    }
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d.front().state, "01000");
    EXPECT_EQ(d.front().native, c.native);
    EXPECT_NE(d.front().text.find("has no corresponding BEGIN TRANSACTION"), std::string::npos) << d.front().text;
    // Outside the driver's transaction, the application's own is refused.
    ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS) << lastState();
    // With autocommit back on, the same COMMIT or ROLLBACK text from the application is refused by
    // the server with 25000.
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)c.own, SQL_NTS), SQL_ERROR);
    d = diags(env_, dbc_, stmt);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.front().state, "25000");
    EXPECT_NE(d.front().text.find("has no corresponding BEGIN TRANSACTION"), std::string::npos) << d.front().text;
    // Drops the statement and disconnects, so the next case's connect starts clean.
    SQLFreeStmt(stmt, SQL_DROP);
    stmt_ = nullptr;
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS) << connectionState();
  }
}

// Every column of "select types" is described against the driver's table and then read as text.
// Padding and scale show in the values: char(10) "ab" comes back padded to ten characters,
// binary(4) 0x0102 as "01020000", smallmoney -1.5 as "-1.5000".
TEST_P(FreeTdsTest, EveryTypeIsDescribedFromTheDriversTable) {
  ASSERT_EQ(connect(";OC=1"), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select types", SQL_NTS), SQL_SUCCESS) << lastState();
  // Each entry gives the expected SQL type, precision, scale, nullability and text of one column,
  // in column order.
  const struct {
    const char* name;
    SQLSMALLINT type;
    SQLULEN precision;
    SQLSMALLINT scale;
    SQLSMALLINT nullable;
    const char* value;
  } columns[] = {
      {"tinyint", SQL_TINYINT, 3, 0, SQL_NO_NULLS, "1"},
      {"smallint", SQL_SMALLINT, 5, 0, SQL_NO_NULLS, "2"},
      {"int", SQL_INTEGER, 10, 0, SQL_NULLABLE, "3"},
      {"real", SQL_REAL, 7, 0, SQL_NO_NULLS, "4.5"},
      {"float", SQL_FLOAT, 15, 0, SQL_NULLABLE, "5.25"},
      {"bit", SQL_BIT, 1, 0, SQL_NO_NULLS, "1"},
      {"bigint", SQL_BIGINT, 19, 0, SQL_NO_NULLS, "-8589934593"},
      {"datetime", SQL_TIMESTAMP, 23, 3, SQL_NULLABLE, "2024-02-29 13:05:00.003"},
      {"smalldatetime", SQL_TIMESTAMP, 16, 0, SQL_NULLABLE, "2024-02-29 23:59:00"},
      {"money", SQL_DECIMAL, 19, 4, SQL_NULLABLE, "12.3456"},
      {"smallmoney", SQL_DECIMAL, 10, 4, SQL_NULLABLE, "-1.5000"},
      {"numeric", SQL_NUMERIC, 28, 0, SQL_NULLABLE, "1234567890123456789012345678"},
      {"decimal", SQL_DECIMAL, 12, 3, SQL_NULLABLE, "-123456789.125"},
      {"char", SQL_CHAR, 10, 0, SQL_NO_NULLS, "ab        "},
      {"varchar", SQL_VARCHAR, 10, 0, SQL_NULLABLE, "cd"},
      {"binary", SQL_BINARY, 4, 0, SQL_NO_NULLS, "01020000"},
      {"varbinary", SQL_VARBINARY, 4, 0, SQL_NULLABLE, "03"},
      {"timestamp", SQL_VARBINARY, 8, 0, SQL_NULLABLE, "0000000000000001"},
      {"text", SQL_LONGVARCHAR, 2147483647, 0, SQL_NULLABLE, "long"},
      {"image", SQL_LONGVARBINARY, 2147483647, 0, SQL_NULLABLE, "0405"},
  };
  // The table must list exactly as many columns as the result has, or indexing columns[i - 1]
  // would run past its end.
  SQLSMALLINT count = 0;
  ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  ASSERT_EQ(count, SQLSMALLINT(sizeof(columns) / sizeof(columns[0])));
  // Describes columns 1 to count before fetching. The type name comes from SQLColAttributes and
  // must equal the table's name.
  for (SQLUSMALLINT i = 1; i <= count; ++i) {
    const auto& c = columns[i - 1];
    SCOPED_TRACE(c.name);
    SQLCHAR name[64];
    SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN precision = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, i, name, sizeof(name), &nameLength, &type, &precision, &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(precision, c.precision);
    EXPECT_EQ(scale, c.scale);
    EXPECT_EQ(nullable, c.nullable);
    char typeName[64] = {0};
    SQLSMALLINT typeNameLength = 0;
    ASSERT_EQ(SQLColAttributes(stmt, i, SQL_COLUMN_TYPE_NAME, typeName, sizeof(typeName), &typeNameLength, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(typeName, c.name);
  }
  // One fetch, then every column is read as SQL_C_CHAR in ascending order, as the driver requires.
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << lastState();
  for (SQLUSMALLINT i = 1; i <= count; ++i) {
    const auto& c = columns[i - 1];
    SCOPED_TRACE(c.name);
    char value[64] = {0};
    SQLLEN length = 0;
    // Success with info is accepted, so a truncation warning would not fail the read; the compared
    // text does.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, i, SQL_C_CHAR, value, sizeof(value), &length))) << lastState();
    EXPECT_STREQ(value, c.value);
  }
}

// Browsing in steps: first the server, login and optional attributes; after logon the database
// list; then completion. A failed logon and a refused database each let browsing continue.
TEST_P(FreeTdsTest, BrowseConnectAsksForTheServerThenOffersTheDatabases) {
  // The data source's Servers key supplies the server choices offered in the first step's output.
  std::ofstream(Servers::get().dir() + "/user.ini") << "[browse]\nDriver=Kestrane Sybase\nServers=kvtest5, other\n";
  SQLCHAR out[1024] = {0};
  SQLSMALLINT length = 0;
  // The first step returns SQL_NEED_DATA and asks for SRVR with the two servers and for UID.
  // Entries with a leading asterisk are optional.
  ASSERT_EQ(SQLBrowseConnect(dbc_, (SQLCHAR*)"DSN=browse", SQL_NTS, out, sizeof(out), &length), SQL_NEED_DATA);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)),
            "SRVR:Server={kvtest5, other};UID:Login ID=?;*PWD:Password=?;*APP:AppName=?;*AS:Array Size=?;"
            "*CS:Character Set=?;*HOST:Host Name=?;*IFILE:Interfaces File=?;*LANG:Language=?;");
  // A logon that fails says why, and browsing goes on from there.
  EXPECT_EQ(SQLBrowseConnect(dbc_, (SQLCHAR*)"SRVR=kvtest5;UID=sa;PWD=wrong", SQL_NTS, out, sizeof(out), &length),
            SQL_ERROR);
  EXPECT_EQ(lastState(), "28000");
  // After the failed password, the same step with the right one proceeds. AS=5 given here must
  // still appear in the final string.
  ASSERT_EQ(SQLBrowseConnect(dbc_, (SQLCHAR*)"SRVR=kvtest5;UID=sa;PWD=secret;AS=5", SQL_NTS, out, sizeof(out),
                             &length),
            SQL_NEED_DATA)
      << lastState();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "*DB:Database={master,pubs,sales};");
  // A database the server refuses: the server's message is the step's
  // answer (no warning that a value is missing), and the database is asked
  // for again.
  EXPECT_EQ(SQLBrowseConnect(dbc_, (SQLCHAR*)"DB=nosuch", SQL_NTS, out, sizeof(out), &length), SQL_NEED_DATA);
  // The refused database leaves the step at the database request, with the same list offered
  // again.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "*DB:Database={master,pubs,sales};");
  std::vector<std::string> said;
  // Collects state and native number of every record; exactly one, the server's 08004 911, is
  // expected.
  for (const Diag& d : diags(env_, dbc_, nullptr)) said.push_back(d.state + " " + std::to_string(d.native));
  EXPECT_EQ(said, std::vector<std::string>{"08004 911"});
  ASSERT_EQ(SQLBrowseConnect(dbc_, (SQLCHAR*)"DB=pubs", SQL_NTS, out, sizeof(out), &length), SQL_SUCCESS)
      << lastState();
  // The completed connection string carries the chosen database, the server and the array size
  // given earlier.
  const std::string done = reinterpret_cast<char*>(out);
  EXPECT_NE(done.find("DB=pubs;SRVR=kvtest5;"), std::string::npos) << done;
  EXPECT_NE(done.find("AS=5;"), std::string::npos) << done;
}

// A scripted logon dialog fills in server, login, password and database. The completed string and
// the data source's saved keys reflect the typed values, but the password is not saved.
TEST_P(FreeTdsTest, TheLogonDialogWritesWhatWasTyped) {
  // The data source lists several servers, including an empty entry between commas, and two
  // databases for the dialog to offer.
  std::ofstream(Servers::get().dir() + "/user.ini")
      << "[logon]\nDriver=Kestrane Sybase\nServers=alpha, beta,,gamma\nDatabases=pubs,sales\n";
  const std::string script = Servers::get().dir() + "/logon.txt";
  std::ofstream(script) << "dialog Logon to System 10\n"
                           "text 300 kvtest5\n"
                           "text 301 sa\n"
                           "text 302 secret\n"
                           "text 304 sales\n"
                           "ok\n";
  // The environment variable is set only around the connect call and removed right after, so no
  // other test sees the script.
  setenv("KV_DIALOG_SCRIPT", script.c_str(), 1);
  SQLCHAR out[512] = {0};
  SQLSMALLINT length = 0;
  // A non-null window handle lets SQL_DRIVER_PROMPT show the dialog, which the script then drives.
  const SQLRETURN rc = SQLDriverConnect(dbc_, reinterpret_cast<SQLHWND>(0x1), (SQLCHAR*)"DSN=logon", SQL_NTS, out,
                                        sizeof(out), &length, SQL_DRIVER_PROMPT);
  unsetenv("KV_DIALOG_SCRIPT");
  ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << lastState();
  const std::string completed = reinterpret_cast<char*>(out);
  EXPECT_NE(completed.find("SRVR=kvtest5"), std::string::npos) << completed;
  EXPECT_NE(completed.find("DB=sales"), std::string::npos) << completed;
  std::string ini = readFile(Servers::get().dir() + "/user.ini");
  // Spaces are removed before searching, so "LogonID = sa" and "LogonID=sa" both match.
  ini.erase(std::remove(ini.begin(), ini.end(), ' '), ini.end());
  for (const char* key : {"LogonID=sa", "ServerName=kvtest5", "Database=sales"})
    EXPECT_NE(ini.find(key), std::string::npos) << key << "\n" << ini;
  // "secret" must appear nowhere in the saved file, under any key.
  EXPECT_EQ(ini.find("secret"), std::string::npos) << "the password is not written";
}

// Drives the setup dialog to add a data source named "made". Then checks that all thirteen keys
// are saved and that connecting through it sends the host and array size that were typed.
TEST_P(FreeTdsTest, SetupWritesTheThirteenKeysThroughTheDialog) {
  const std::string script = Servers::get().dir() + "/setup.txt";
  // The script first checks the states of two controls, types a name, checks that one control
  // changed state, then fills in the server, array size and host and confirms.
  std::ofstream(script) << "dialog ODBC Sybase System 10 Driver Setup\n"
                           "expect-enabled 1 0\n"
                           "expect-enabled 313 0\n"
                           "text 401 made\n"
                           "expect-enabled 1 1\n"
                           "text 300 kvtest5\n"
                           "text 308 20\n"
                           "text 310 box\n"
                           "ok\n";
  setenv("KV_DIALOG_SCRIPT", script.c_str(), 1);
  // The attribute string is empty, so every value comes from the dialog.
  const BOOL done = SQLConfigDataSource(reinterpret_cast<HWND>(0x1), ODBC_ADD_DSN, "Kestrane Sybase", "\0");
  unsetenv("KV_DIALOG_SCRIPT");
  EXPECT_TRUE(done);
  std::string ini = readFile(Servers::get().dir() + "/user.ini");
  // Spaces are stripped for the same reason as in the logon test. The check on the section header
  // confirms the data source was created under the typed name.
  ini.erase(std::remove(ini.begin(), ini.end(), ' '), ini.end());
  EXPECT_NE(ini.find("[made]"), std::string::npos) << ini;
  for (const char* key : {"ServerName=kvtest5", "ArraySize=20", "HostName=box", "YieldProc=1"})
    EXPECT_NE(ini.find(key), std::string::npos) << key << "\n" << ini;
  // The thirteen keys of the setup's table, each written.
  for (const char* key : {"Description", "ServerName", "Database", "Servers", "Databases", "LogonID", "InterfacesFile",
                          "ApplicationName", "ArraySize", "Charset", "HostName", "YieldProc", "Language"})
    EXPECT_NE(ini.find("\n" + std::string(key) + "="), std::string::npos) << key << "\n" << ini;
  // The data source it wrote connects, its workstation and array size
  // taken.
  const size_t start = log().size();
  // Connects through the new data source without prompting, supplying the login and password the
  // setup did not save.
  SQLCHAR out[512];
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)"DSN=made;UID=sa;PWD=secret", SQL_NTS, out, sizeof(out), &length,
                             SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS)
      << lastState();
  ASSERT_EQ(SQLExecDirect(statement(), (SQLCHAR*)"select three", SQL_NTS), SQL_SUCCESS) << lastState();
  // Only the log written since start is searched, so earlier tests' host or rows fields cannot
  // match.
  const std::string sent = log().substr(start);
  EXPECT_NE(sent.find("\thost=box\t"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\trows=20"), std::string::npos) << sent;
}

// Instantiated for the real library alone, since these cases depend on what FreeTDS lacks or on
// the TDS test server.
INSTANTIATE_TEST_SUITE_P(FreeTds, FreeTdsTest, ::testing::Values("freetds"));

using StandinTest = SybaseTest;

// Only iso_1 is offered, so the bogus set fails, the default fails, and iso_1 is chosen. The four
// warnings must come in exactly that order.
TEST_P(StandinTest, TheCharacterSetFallbackWarnsAtEachStep) {
  // Set only for the connect call and removed before any assertion can end the test early.
  setenv("KV_CTLIB_CHARSETS", "iso_1", 1);
  const SQLRETURN rc = connect(";CS=bogus");
  unsetenv("KV_CTLIB_CHARSETS");
  ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO) << lastState();
  std::vector<std::string> texts;
  // Keeps the state and the text after the last ']', dropping the bracketed prefixes. A text
  // without ']' gives npos + 1, which is 0, so it is kept whole.
  for (const Diag& d : allDiags()) texts.push_back(d.state + " " + d.text.substr(d.text.rfind(']') + 1));
  EXPECT_EQ(texts, (std::vector<std::string>{"01000 Unable to locate the requested character set bogus.",
                                             "01000 The default character set default has been selected.",
                                             "01000 Unable to locate the requested character set default.",
                                             "01000 The character set iso_1 has been selected."}));
}

// Each repeated SQLExecDirect call polls. The count is capped at 100 so a statement that never
// finishes cannot hang the test.
TEST_P(StandinTest, AnAsynchronousExecutionAnswersStillExecutingUntilReady) {
  ASSERT_EQ(connect(";OC=1"), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON), SQL_SUCCESS);
  int stillExecuting = 0;
  SQLRETURN rc;
  while ((rc = SQLExecDirect(stmt, (SQLCHAR*)"select slow", SQL_NTS)) == SQL_STILL_EXECUTING && stillExecuting < 100)
    ++stillExecuting;
  // The call that ends the loop must be the successful one; a cap of 100 reached would leave
  // SQL_STILL_EXECUTING here.
  ASSERT_EQ(rc, SQL_SUCCESS) << lastState();
  // The send itself, then the three polls the response holds back.
  EXPECT_EQ(stillExecuting, 4);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLINTEGER n = 0;
  SQLLEN indicator = 0;
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 0, &indicator), SQL_SUCCESS);
  EXPECT_EQ(n, 7);
  EXPECT_GE(count(Servers::get().standinLog(), "ct_poll"), 4u);
}

// After SQLCancel, the next call for the pending statement ends it with S1008. The same handle
// then executes another statement normally, polled to completion.
TEST_P(StandinTest, ACancelledAsynchronousExecutionEndsWithS1008) {
  ASSERT_EQ(connect(";OC=1"), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLSetStmtOption(stmt, SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select slow", SQL_NTS), SQL_STILL_EXECUTING);
  // Cancels while the first call is still in progress, after one SQL_STILL_EXECUTING answer.
  ASSERT_EQ(SQLCancel(stmt), SQL_SUCCESS) << lastState();
  EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select slow", SQL_NTS), SQL_ERROR);
  EXPECT_EQ(lastState(), "S1008");
  // The statement runs again afterwards.
  SQLRETURN rc;
  int polls = 0;
  while ((rc = SQLExecDirect(stmt, (SQLCHAR*)"select one", SQL_NTS)) == SQL_STILL_EXECUTING && polls < 100) ++polls;
  // The follow-up "select one" still runs asynchronously, so it is polled as well, under the same
  // cap of 100.
  ASSERT_EQ(rc, SQL_SUCCESS) << lastState();
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
}

// A login timeout of 0 set before connecting reaches the library as the value the log shows.
TEST_P(StandinTest, ALoginTimeOutOfZeroIsNoLimit) {
  ASSERT_EQ(SQLSetConnectOption(dbc_, SQL_LOGIN_TIMEOUT, 0), SQL_SUCCESS);
  ASSERT_EQ(connect(), SQL_SUCCESS);
  EXPECT_NE(Servers::get().standinLog().find("login_timeout=-9999"), std::string::npos);
}

// With ";GW=1" the type list is the gateway's: thirteen rows, one of them the
// long-varchar-for-bit-data type, looked up by its exact name.
TEST_P(StandinTest, AGatewayAnswersTheGatewayTypes) {
  ASSERT_EQ(connect(";GW=1"), SQL_SUCCESS);
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  std::vector<std::string> names;
  char name[64];
  SQLLEN length = 0;
  // Reads each type name with SQLGetData into a 64-byte buffer; the loop stops at the first fetch
  // that is not SQL_SUCCESS.
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof(name), &length), SQL_SUCCESS);
    names.push_back(name);
  }
  EXPECT_EQ(names.size(), 13u);
  EXPECT_NE(std::find(names.begin(), names.end(), "LONG VARCHAR()FOR BIT DATA"), names.end());
}

TEST_P(StandinTest, TheThirteenAttributesByTheirLongNamesReachTheLibrary) {
  const std::string dir = Servers::get().dir();
  // Marks the log's current end so the checks below see only this connection's entries.
  const size_t start = Servers::get().standinLog().size();
  const std::string text = "DRIVER={Kestrane Sybase stand-in};ServerName=SYB;UID=sa;PWD=secret;"
                           "ApplicationName=kvapp;ArraySize=3;Charset=iso_1;Database=pubs;WorkstationID=box;"
                           "InterfacesFile=" + dir + "/interfaces;Language=us_english;Gateway=1;"
                           "PasswordEncryption=1;OptimizePrepare=2;OptimizeCursor=0;DebugFileName=" + dir +
                           "/debug.log";
  // The connection uses SQL_DRIVER_NOPROMPT, so all values must come from the string itself.
  SQLCHAR out[1024];
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, out, sizeof(out), &length,
                             SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS)
      << lastState();
  SQLHSTMT stmt = statement();
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"select three", SQL_NTS), SQL_SUCCESS) << lastState();
  while (SQLFetch(stmt) == SQL_SUCCESS) {
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  // OptimizePrepare 2: a statement with parameters is not prepared.
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"select one where 1 = ?", SQL_NTS), SQL_SUCCESS);
  // Gateway: the gateway's type table.
  ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
  // Thirteen rows again identifies the gateway type table, as in the test above.
  int types = 0;
  while (SQLFetch(stmt) == SQL_SUCCESS) ++types;
  EXPECT_EQ(types, 13);
  // The same substring also holds the connection line's fields, the debug call with its file, and
  // the "use pubs" for the Database attribute.
  const std::string log = Servers::get().standinLog().substr(start);
  for (const std::string& field : std::vector<std::string>{
           "\tserver=SYB\tuser=sa\tapp=kvapp\thost=box\tcharset=iso_1\tlanguage=us_english\tifile=" + dir +
            "/interfaces\tencryption=1",
        "ct_debug\tfile=" + dir + "/debug.log", "text=use pubs", "kind=cursor\ttext=select three",
        "\trows=3"})
    EXPECT_NE(log.find(field), std::string::npos) << field << "\n" << log;
  // No prepare entry means the parameterized statement was not prepared under OptimizePrepare=2.
  EXPECT_EQ(log.find("kind=prepare"), std::string::npos) << log;
  // With cursors in use the driver reports 0 active statements.
  SQLUSMALLINT active = 99;
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_ACTIVE_STATEMENTS, &active, sizeof(active), nullptr), SQL_SUCCESS);
  EXPECT_EQ(active, 0);
  SQLFreeStmt(stmt, SQL_DROP);
  stmt_ = nullptr;
  SQLDisconnect(dbc_);
  // OptimizeCursor other than 0: a SELECT without a cursor, one active
  // statement a connection.
  ASSERT_EQ(connect(";OptimizeCursor=1"), SQL_SUCCESS);
  // Marks the log again so that only the new connection's SELECT is searched.
  const size_t again = Servers::get().standinLog().size();
  ASSERT_EQ(SQLExecDirect(statement(), (SQLCHAR*)"select three", SQL_NTS), SQL_SUCCESS);
  EXPECT_NE(Servers::get().standinLog().find("kind=lang\ttext=select three", again), std::string::npos);
  ASSERT_EQ(SQLGetInfo(dbc_, SQL_ACTIVE_STATEMENTS, &active, sizeof(active), nullptr), SQL_SUCCESS);
  // Without a cursor the SELECT runs as a language command, and the connection allows one active
  // statement.
  EXPECT_EQ(active, 1);
}

INSTANTIATE_TEST_SUITE_P(Standin, StandinTest, ::testing::Values("standin"));

}  // namespace
