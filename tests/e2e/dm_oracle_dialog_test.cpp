// The Oracle7 driver's dialogs and prompts through the Driver Manager and
// unixODBC's installer: ConfigDSN's seven keys written without a window and
// through the scripted setup dialog, the "Logon to Oracle" dialog of a
// prompting SQLDriverConnect (confirmed, cancelled, asked for what is
// missing), and the steps of SQLBrowseConnect.
#include "oracle_dm_fixture.h"

#include <odbcinst.h>

namespace {

// Adds a prompting connect that runs on its own environment and connection.
class OracleDialogTest : public OracleTest {
 protected:
  // Each call allocates a fresh environment and connection and records them in opened_ before
  // connecting, so a failed prompt still leaves them listed; the connection is returned through
  // dbcOut even when the connect fails.
  SQLRETURN prompt(const char* text, SQLUSMALLINT completion, std::string* completed, SQLHDBC* dbcOut) {
    Open open;
    EXPECT_EQ(SQLAllocEnv(&open.env), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocConnect(open.env, &open.dbc), SQL_SUCCESS);
    opened_.push_back(open);
    SQLCHAR out[512] = {0};
    SQLSMALLINT length = 0;
    // SQLDriverConnect does not prompt with a null window handle, so a non-null dummy handle is
    // passed; the dialog's answers come from the script set with dialogScript.
    const SQLRETURN rc = SQLDriverConnect(open.dbc, reinterpret_cast<SQLHWND>(0x1), (SQLCHAR*)text, SQL_NTS, out,
                                          sizeof(out), &length, completion);
    *completed = reinterpret_cast<char*>(out);
    *dbcOut = open.dbc;
    return rc;
  }
};

TEST_F(OracleDialogTest, ConfigDsnWritesItsSevenKeysWithTheirDefaults) {
  // The attribute list is NUL-separated and ends with a double NUL; only three keys besides DSN
  // are given, so LockTimeOut and Description below show the values written for keys left out.
  ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, "KvOracle",
                                  "DSN=Plain\0ServerName=ORCL\0ArraySize=1000\0CatalogComments=1\0"));
  struct Key {
    const char* key;
    const char* value;
  };
  const Key keys[] = {{"ServerName", "ORCL"},      {"ArraySize", "1000"}, {"CatalogComments", "1"},
                      {"LockTimeOut", "-1"}, {"Description", ""}};  // a list item's value, not its text
  for (const Key& k : keys) EXPECT_EQ(iniValue("Plain", k.key), k.value) << k.key;
  // The data source connects with what was written.
  SQLHSTMT stmt = connect("Plain");
  // The data source written without a window is enough to log on.
  EXPECT_EQ(query(stmt, "SELECT ename FROM emp WHERE empno = 7369"), std::vector<std::string>{"SMITH"});
}

TEST_F(OracleDialogTest, TheSetupDialogFillsAndWritesEveryRow) {
  // The script fills the name (401), description, server, server list and user, picks the lock
  // choice "0 - NoWait", expects 60000 already in 305, ticks 306 and confirms; the asserts below
  // tie each control to its key.
  dialogScript(
      "dialog Oracle7 Setup\n"
      "text 401 Dialog\n"
      "text 402 made in the dialog\n"
      "text 300 ORCL\n"
      "text 303 ORCL,OTHER\n"
      "text 301 scott\n"
      "select 304 0 - NoWait\n"
      "expect 305 60000\n"
      "check 306\n"
      "ok\n");
  // With an empty attribute list and a non-null window, every value written comes from the dialog.
  ASSERT_TRUE(SQLConfigDataSource(reinterpret_cast<HWND>(0x1), ODBC_ADD_DSN, "KvOracle", "\0"));
  EXPECT_EQ(iniValue("Dialog", "Description"), "made in the dialog");
  EXPECT_EQ(iniValue("Dialog", "ServerName"), "ORCL");
  EXPECT_EQ(iniValue("Dialog", "Servers"), "ORCL,OTHER");
  EXPECT_EQ(iniValue("Dialog", "LogonID"), "scott");
  EXPECT_EQ(iniValue("Dialog", "LockTimeOut"), "0");
  // 60000 was in the field before the script, as its expect line requires.
  EXPECT_EQ(iniValue("Dialog", "ArraySize"), "60000");
  EXPECT_EQ(iniValue("Dialog", "CatalogComments"), "1");
}

TEST_F(OracleDialogTest, ThePromptLogsOnWithWhatTheUserTyped) {
  dialogScript(
      "dialog Logon to Oracle\n"
      "expect 501 scott\n"
      "text 500 ORCL\n"
      "text 502 tiger\n"
      "ok\n");
  std::string completed;
  SQLHDBC dbc = nullptr;
  // The user comes from the connection string and is expected in 501; the server and password are
  // typed in the dialog.
  ASSERT_TRUE(SQL_SUCCEEDED(prompt("DSN=OrclServers;UID=scott", SQL_DRIVER_PROMPT, &completed, &dbc)));
  EXPECT_NE(completed.find("SRVR=ORCL"), std::string::npos) << completed;
  EXPECT_NE(completed.find("UID=scott"), std::string::npos) << completed;
  char server[64] = {0};
  ASSERT_EQ(SQLGetInfo(dbc, SQL_SERVER_NAME, server, sizeof(server), nullptr), SQL_SUCCESS);
  // The session uses the server typed in the dialog.
  EXPECT_STREQ(server, "ORCL");
}

TEST_F(OracleDialogTest, CompletionAsksOnlyWhenSomethingIsMissing) {
  std::string completed;
  SQLHDBC dbc = nullptr;
  // Nothing missing: no dialog (no script is given; one would be an error).
  ASSERT_TRUE(SQL_SUCCEEDED(
      prompt("DRIVER=KvOracle;SRVR=ORCL;UID=scott;PWD=tiger", SQL_DRIVER_COMPLETE, &completed, &dbc)));
  // The password missing: the dialog asks, and cancelling it connects nothing.
  dialogScript("dialog 101\nexpect 500 ORCL\ncancel\n");
  // The dialog shows the ORCL given by SRVR in 500, and cancelling it makes SQLDriverConnect
  // return SQL_NO_DATA.
  EXPECT_EQ(prompt("DRIVER=KvOracle;SRVR=ORCL;UID=scott", SQL_DRIVER_COMPLETE, &completed, &dbc), SQL_NO_DATA);
}

TEST_F(OracleDialogTest, BrowseConnectAsksForServerUserAndPasswordThenLogsOn) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  opened_.push_back(Open{env, dbc, nullptr});
  SQLCHAR out[512] = {0};
  SQLSMALLINT length = 0;
  // With only a DSN the first step returns SQL_NEED_DATA and lists what is still needed.
  ASSERT_EQ(SQLBrowseConnect(dbc, (SQLCHAR*)"DSN=OrclServers", SQL_NTS, out, sizeof(out), &length), SQL_NEED_DATA);
  // SRVR offers the choices ORCL and OTHER; "?" marks a value still to be supplied, and "*" marks
  // PWD as optional in the browse syntax.
  EXPECT_STREQ(reinterpret_cast<char*>(out), "SRVR:Server Name={ORCL,OTHER};UID:User ID=?;*PWD:Password=?;");
  // The second step supplies all three, completes the logon and returns the full connection
  // string.
  ASSERT_EQ(SQLBrowseConnect(dbc, (SQLCHAR*)"SRVR=ORCL;UID=scott;PWD=tiger", SQL_NTS, out, sizeof(out), &length),
            SQL_SUCCESS)
      << describe(env, dbc, nullptr);
  EXPECT_NE(std::string(reinterpret_cast<char*>(out)).find("SRVR=ORCL;"), std::string::npos) << out;
  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  // The opened_ entry now holds all three handles of this connection.
  opened_.back().stmt = stmt;
  EXPECT_EQ(query(stmt, "SELECT ename FROM emp WHERE empno = 7499"), std::vector<std::string>{"ALLEN"});
}

}  // namespace
