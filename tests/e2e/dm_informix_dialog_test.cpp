// The Informix driver's dialogs and prompts through the Driver Manager and
// unixODBC's installer: ConfigDSN's keys with their defaults, the scripted
// setup dialog, the "Logon to INFORMIX" dialog by completion mode (a
// password informix.ini does not hold, a database from the data source),
// what a confirmed logon writes back into the data source, and the steps of
// SQLBrowseConnect.
#include "informix_dm_fixture.h"

#include <odbcinst.h>

namespace {

class InformixDialogTest : public InformixTest {
 protected:
  SQLRETURN prompt(const char* text, SQLUSMALLINT completion, std::string* completed) {
    Open open;
    EXPECT_EQ(SQLAllocEnv(&open.env), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocConnect(open.env, &open.dbc), SQL_SUCCESS);
    opened_.push_back(open);
    SQLCHAR out[512] = {0};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLDriverConnect(open.dbc, reinterpret_cast<SQLHWND>(0x1), (SQLCHAR*)text, SQL_NTS, out,
                                          sizeof(out), &length, completion);
    *completed = reinterpret_cast<char*>(out);
    return rc;
  }
};

TEST_F(InformixDialogTest, ConfigDsnWritesItsKeysWithTheirDefaults) {
  ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, "KvInformix",
                                  "DSN=Plain\0Database=stores\0HostName=ol\0CursorBehavior=1 - Preserve\0"));
  ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, "KvInformix", "DSN=Closing\0Database=stores\0HostName=ol\0"
                                  "CursorBehavior=0 - Close\0"));
  struct Key {
    const char* key;
    const char* value;
  };
  const Key keys[] = {{"Database", "stores"}, {"HostName", "ol"}, {"Service", "sqlexec"}, {"YieldProc", "1"},
                      {"CursorBehavior", "1"}};  // a list item's value, not its text
  for (const Key& k : keys) EXPECT_EQ(iniValue("Plain", k.key), k.value) << k.key;
  SQLHDBC dbc = nullptr;
  connect("Plain", &dbc);
  SQLUSMALLINT behaviour = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_CURSOR_COMMIT_BEHAVIOR, &behaviour, sizeof(behaviour), nullptr)));
  EXPECT_EQ(behaviour, SQL_CB_PRESERVE);
  EXPECT_EQ(calls("iqconnect").back().arg("service"), "sqlexec");
  // A switch is read by its first word, its label left aside.
  connect("Closing", &dbc);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_CURSOR_COMMIT_BEHAVIOR, &behaviour, sizeof(behaviour), nullptr)));
  EXPECT_EQ(behaviour, SQL_CB_CLOSE);
}

TEST_F(InformixDialogTest, TheSetupDialogFillsAndWritesEveryRow) {
  dialogScript(
      "dialog ODBC INFORMIX Driver Setup\n"
      "text 401 Dialog\n"
      "text 402 made in the dialog\n"
      "text 300 stores\n"
      "text 307 stores,ansidb\n"
      "text 301 ol\n"
      "text 302 alice\n"
      "expect 304 sqlexec\n"
      "select 305 tcp-ip\n"
      "select 309 1 - Preserve\n"
      "ok\n");
  ASSERT_TRUE(SQLConfigDataSource(reinterpret_cast<HWND>(0x1), ODBC_ADD_DSN, "KvInformix", "\0"));
  struct Key {
    const char* key;
    const char* value;
  };
  const Key keys[] = {{"Description", "made in the dialog"}, {"Database", "stores"}, {"Databases", "stores,ansidb"},
                      {"HostName", "ol"}, {"LogonID", "alice"}, {"Service", "sqlexec"}, {"Protocol", "tcp-ip"},
                      {"CursorBehavior", "1"}};
  for (const Key& k : keys) EXPECT_EQ(iniValue("Dialog", k.key), k.value) << k.key;
}

TEST_F(InformixDialogTest, CompletionPromptsForAMissingPasswordOrADatabaseFromTheDataSource) {
  std::string completed;
  // Everything given in the string and informix.ini holds a password: no
  // dialog (none is scripted; one would fail).
  setClientPassword("secret");
  ASSERT_TRUE(SQL_SUCCEEDED(
      prompt("DRIVER=KvInformix;DB=stores;HOST=ol;UID=alice;PWD=secret", SQL_DRIVER_COMPLETE, &completed)));
  // No password and none in informix.ini: the dialog asks; cancelled, it
  // connects nothing.
  setClientPassword("");
  dialogScript("dialog Logon to INFORMIX\nexpect 300 stores\nexpect 302 alice\ncancel\n");
  EXPECT_EQ(prompt("DRIVER=KvInformix;DB=stores;HOST=ol;UID=alice", SQL_DRIVER_COMPLETE, &completed), SQL_NO_DATA);
  // The database from the data source: the dialog asks even with a password.
  dialogScript("dialog Logon to INFORMIX\nexpect 300 stores\nexpect 301 ol\nok\n");
  ASSERT_TRUE(SQL_SUCCEEDED(prompt("DSN=Inf;UID=alice;PWD=secret", SQL_DRIVER_COMPLETE, &completed)))
      << completed;
  EXPECT_NE(completed.find("DB=stores"), std::string::npos) << completed;
  EXPECT_NE(completed.find("HOST=ol"), std::string::npos) << completed;
}

TEST_F(InformixDialogTest, AConfirmedLogonConnectsAndWritesItsValuesIntoTheDataSource) {
  dialogScript(
      "dialog Logon to INFORMIX\n"
      "text 300 ansidb\n"
      "text 302 bob\n"
      "text 303 hunter2\n"
      "ok\n");
  std::string completed;
  ASSERT_TRUE(SQL_SUCCEEDED(prompt("DSN=InfNoDb", SQL_DRIVER_PROMPT, &completed))) << completed;
  EXPECT_NE(completed.find("DB=ansidb"), std::string::npos) << completed;
  ASSERT_FALSE(calls("iqdbase").empty());
  EXPECT_EQ(calls("iqdbase").back().arg("name"), "ansidb");
  EXPECT_EQ(calls("iqconnect").back().arg("user"), "bob");
  EXPECT_EQ(iniValue("InfNoDb", "Database"), "ansidb");
  EXPECT_EQ(iniValue("InfNoDb", "LogonID"), "bob");
}

TEST_F(InformixDialogTest, BrowseConnectAsksForTheDatabaseThenLogsOn) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  opened_.push_back(Open{env, dbc, nullptr});
  SQLCHAR out[512] = {0};
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLBrowseConnect(dbc, (SQLCHAR*)"DSN=InfBrowse;UID=alice;PWD=secret", SQL_NTS, out, sizeof(out), &length),
            SQL_NEED_DATA);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "DB:Database Name={stores,ansidb};");
  // Each round names the user again: the framework reads UID and PWD from
  // every round's string.
  ASSERT_EQ(SQLBrowseConnect(dbc, (SQLCHAR*)"DB=stores;UID=alice;PWD=secret", SQL_NTS, out, sizeof(out), &length),
            SQL_SUCCESS)
      << describe(env, dbc, nullptr);
  EXPECT_NE(std::string(reinterpret_cast<char*>(out)).find("DB=stores;"), std::string::npos) << out;
  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  opened_.back().stmt = stmt;
  EXPECT_EQ(query(stmt, "SELECT ename FROM emp WHERE empno = 2"), std::vector<std::string>{"ALLEN     "});
}

}  // namespace
