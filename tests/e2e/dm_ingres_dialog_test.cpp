// The Ingres driver's logon dialog "Logon to INGRES 6.4/04" through the
// Driver Manager, played from dialog scripts: when each completion mode
// prompts, what the dialog offers and limits, a confirmed logon that
// connects with what was typed and saves it into the data source, a failed
// logon that keeps the dialog and saves nothing, and a logon that fails
// after the connect leaving no session behind.
#include "ingres_dm_fixture.h"

#include <odbcinst.h>

namespace {

const char* const logonTitle = "dialog Logon to INGRES 6.4/04\n";

class IngresDialogTest : public IngresTest {
 protected:
  // A data source of the user's odbc.ini, made through the installer.
  static void makeSource(const std::string& name, const std::string& keys) {
    std::string attributes = "DSN=" + name;
    attributes += '\0';
    attributes += keys;  // "Key=value\0..."
    attributes += '\0';
    ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, "KvIngres", attributes.c_str())) << name;
  }
  SQLRETURN prompt(const std::string& text, SQLUSMALLINT completion, std::string* completed,
                   SQLHDBC* dbcOut = nullptr) {
    Open open;
    EXPECT_EQ(SQLAllocEnv(&open.env), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocConnect(open.env, &open.dbc), SQL_SUCCESS);
    opened_.push_back(open);
    SQLCHAR out[512] = {0};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLDriverConnect(open.dbc, reinterpret_cast<SQLHWND>(0x1), (SQLCHAR*)text.c_str(), SQL_NTS,
                                          out, sizeof(out), &length, completion);
    *completed = reinterpret_cast<char*>(out);
    if (dbcOut) *dbcOut = open.dbc;
    return rc;
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(IngresDialogTest, EachCompletionModePromptsAsItShould) {
  makeSource("IngFull", std::string("ServerName=II") + '\0' + "Database=demo");
  makeSource("IngUserOnly", std::string("LogonID=scott"));
  // A dialog that is shown is cancelled, so that a prompt shows as
  // SQL_NO_DATA and a connect without one as success.
  struct Case {
    const char* connect;
    SQLUSMALLINT completion;
    bool prompts;
  };
  const Case cases[] = {
      {"DRIVER=KvIngres;SRVR=II;DB=demo;UID=scott", SQL_DRIVER_COMPLETE, false},
      {"DRIVER=KvIngres;SRVR=II;DB=demo;UID=scott", SQL_DRIVER_COMPLETE_REQUIRED, false},
      {"DRIVER=KvIngres;SRVR=II;DB=demo;UID=scott", SQL_DRIVER_PROMPT, true},
      {"DRIVER=KvIngres;DB=demo;UID=scott", SQL_DRIVER_COMPLETE, true},         // no server
      {"DRIVER=KvIngres;SRVR=II;UID=scott", SQL_DRIVER_COMPLETE_REQUIRED, true}, // no database
      {"DSN=IngFull;UID=scott", SQL_DRIVER_COMPLETE, true},                     // both from the data source
      {"DSN=IngFull;SRVR=II;UID=scott", SQL_DRIVER_COMPLETE, true},             // the database from it
      {"DSN=IngUserOnly;SRVR=II;DB=demo", SQL_DRIVER_COMPLETE, true},           // the user from it
      {"DSN=IngFull;UID=scott", SQL_DRIVER_NOPROMPT, false},
      {"DRIVER=KvIngres;DB=demo;UID=scott", SQL_DRIVER_NOPROMPT, false},        // the database alone
  };
  for (const Case& c : cases) {
    dialogScript(std::string(logonTitle) + "cancel\n");
    std::string completed;
    const SQLRETURN rc = prompt(c.connect, c.completion, &completed);
    if (c.prompts) {
      EXPECT_EQ(rc, SQL_NO_DATA) << c.connect << " completion " << c.completion;
    } else {
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << c.connect << " completion " << c.completion << " " << completed;
    }
  }
  // Without a dialog (no script) a prompt goes on as SQL_DRIVER_NOPROMPT:
  // it connects with what it has, and without a database it is refused.
  unsetenv("KV_DIALOG_SCRIPT");
  std::string completed;
  EXPECT_TRUE(SQL_SUCCEEDED(prompt("DSN=IngFull;UID=scott", SQL_DRIVER_PROMPT, &completed))) << completed;
  SQLHDBC dbc = nullptr;
  EXPECT_EQ(prompt("DRIVER=KvIngres;SRVR=II;UID=scott", SQL_DRIVER_COMPLETE, &completed, &dbc), SQL_ERROR);
  const auto found = diagnostics(nullptr, dbc, nullptr);
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(has(found[0].text, "Insufficient information to connect to the data source.")) << found[0].text;
}

TEST_F(IngresDialogTest, TheDialogOffersTheDataSourcesListsWithinItsLimits) {
  makeSource("IngLists", std::string("ServerName=II") + '\0' + "Database=demo" + '\0' + "Servers=II, STAR" + '\0' +
                             "Databases=demo,archive" + '\0' + "Options=-lock");
  // What the connection has is shown; the lists hold the data source's
  // items; what is typed is cut to each control's limit; a server and a
  // database that are not in the lists can still be typed.
  dialogScript(std::string(logonTitle) +
         "expect 300 II\n"
         "expect 301 demo\n"
         "expect 302 scott\n"
         "expect 303 -lock\n"
         "select 300 STAR\n"
         "select 301 archive\n"
         "text 300 ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"
         "expect 300 ABCDEFGHIJKLMNOPQR\n"
         "text 301 " + std::string(100, 'd') + "\n"
         "expect 301 " + std::string(79, 'd') + "\n"
         "text 302 " + std::string(30, 'u') + "\n"
         "expect 302 " + std::string(24, 'u') + "\n"
         "text 303 " + std::string(90, 'o') + "\n"
         "expect 303 " + std::string(79, 'o') + "\n"
         "cancel\n");
  std::string completed;
  EXPECT_EQ(prompt("DSN=IngLists;UID=scott", SQL_DRIVER_PROMPT, &completed), SQL_NO_DATA);
  // A list item that is not there cannot be chosen: the runner refuses the
  // step, the dialog is not taken as shown, and the connect goes on.
  dialogScript(std::string(logonTitle) + "select 300 OTHER\nok\n");
  EXPECT_TRUE(SQL_SUCCEEDED(prompt("DSN=IngLists;UID=scott", SQL_DRIVER_PROMPT, &completed)));
  EXPECT_TRUE(calls("IIsqConnect").empty() == false);
  EXPECT_EQ(calls("IIsqConnect").back().arg("target"), "II::demo");
}

TEST_F(IngresDialogTest, AConfirmedLogonConnectsWithWhatWasTypedAndSavesIt) {
  makeSource("IngTyped", std::string("Servers=II,STAR") + '\0' + "Databases=demo");
  dialogScript(std::string(logonTitle) +
         "expect 300\n"
         "expect 301\n"
         "select 300 II\n"
         "select 301 demo\n"
         "text 302 dave\n"
         "text 303 -nolock\n"
         "ok\n");
  std::string completed;
  SQLHDBC dbc = nullptr;
  ASSERT_TRUE(SQL_SUCCEEDED(prompt("DSN=IngTyped", SQL_DRIVER_COMPLETE, &completed, &dbc))) << completed;
  for (const char* key : {"SRVR=II", "DB=demo", "OPTS=-nolock", "UID=dave"})
    EXPECT_TRUE(has(completed, key)) << key << " in " << completed;
  const auto connects = calls("IIsqConnect");
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].arg("target"), "II::demo");
  EXPECT_EQ(connects[0].arg("user"), "dave");
  EXPECT_EQ(connects[0].arg("options"), "-nolock");
  const struct {
    const char* key;
    const char* value;
  } saved[] = {{"ServerName", "II"}, {"Database", "demo"}, {"LogonID", "dave"}, {"Options", "-nolock"},
               {"Servers", "II,STAR"}};
  for (const auto& k : saved) EXPECT_EQ(iniValue("IngTyped", k.key), k.value) << k.key;
  // The connection works as the user it logged on as.
  SQLHSTMT stmt = newStatement(dbc);
  opened_.back().stmt = stmt;
  EXPECT_EQ(query(stmt, "SELECT ename FROM emp WHERE empno = 7369"), std::vector<std::string>{"SMITH"});
  SQLCHAR user[64] = {0};
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_USER_NAME, user, sizeof(user), nullptr)));
  EXPECT_STREQ(reinterpret_cast<char*>(user), "dave");

  // Emptied in the dialog, the options are neither sent nor handed back,
  // and a server left out connects to the database alone.
  dialogScript(std::string(logonTitle) + "expect 303 -nolock\ntext 303\ntext 300\ntext 302 scott\nok\n");
  ASSERT_TRUE(SQL_SUCCEEDED(prompt("DSN=IngTyped", SQL_DRIVER_PROMPT, &completed))) << completed;
  EXPECT_FALSE(has(completed, "OPTS=")) << completed;
  EXPECT_FALSE(has(completed, "SRVR=")) << completed;
  EXPECT_EQ(calls("IIsqConnect").back().arg("target"), "demo");
  EXPECT_EQ(calls("IIsqConnect").back().arg("options"), "");
  // The data source no longer names the server (an empty value, or none).
  const std::string server = iniValue("IngTyped", "ServerName");
  EXPECT_TRUE(server.empty() || server == "<none>") << server;
}

TEST_F(IngresDialogTest, AFailedLogonKeepsTheDialogAndSavesNothing) {
  makeSource("IngRetry", std::string("ServerName=II") + '\0' + "Database=demo" + '\0' + "LogonID=scott");
  // The first OK fails (a server nobody knows), and so does the second (a
  // user the server does not know): the dialog stays with what was typed,
  // and the third OK connects.
  dialogScript(std::string(logonTitle) +
         "text 300 NOSRV\n"
         "ok\n"
         "expect 300 NOSRV\n"
         "text 300 II\n"
         "text 302 nobody\n"
         "ok\n"
         "expect 302 nobody\n"
         "text 302 scott\n"
         "ok\n");
  std::string completed;
  ASSERT_TRUE(SQL_SUCCEEDED(prompt("DSN=IngRetry", SQL_DRIVER_PROMPT, &completed))) << completed;
  std::vector<std::string> tries;
  for (const StandinCall& call : calls("IIsqConnect")) tries.push_back(call.arg("target") + " " + call.arg("user"));
  EXPECT_EQ(tries, (std::vector<std::string>{"NOSRV::demo scott", "II::demo nobody", "II::demo scott"}));
  EXPECT_EQ(iniValue("IngRetry", "ServerName"), "II");
  EXPECT_EQ(iniValue("IngRetry", "LogonID"), "scott");

  // Failed and then cancelled: unconnected, and the data source as it was.
  dialogScript(std::string(logonTitle) + "text 300 NOSRV\ntext 301 archive\nok\ncancel\n");
  EXPECT_EQ(prompt("DSN=IngRetry", SQL_DRIVER_PROMPT, &completed), SQL_NO_DATA);
  EXPECT_EQ(calls("IIsqConnect").back().arg("target"), "NOSRV::archive");
  EXPECT_EQ(iniValue("IngRetry", "Database"), "demo");
  EXPECT_EQ(iniValue("IngRetry", "ServerName"), "II");
}

TEST_F(IngresDialogTest, ALogonThatFailsAfterTheConnectLeavesNoSession) {
  // The server's DBMS_TYPE cannot be read: the logon fails after its
  // connect, ends that session and gives its id back; the dialog stays and
  // the next server connects on the same id (the lowest free one).
  dialogScript(std::string(logonTitle) + "ok\ntext 300 II\nok\n");
  std::string completed;
  ASSERT_TRUE(SQL_SUCCEEDED(prompt("DRIVER=KvIngres;SRVR=BADTYPE;DB=demo;UID=scott", SQL_DRIVER_PROMPT, &completed)))
      << completed;
  std::vector<std::string> sessions;
  for (const StandinCall& call : calls()) {
    if (call.function == "IILQsidSessID") sessions.push_back("name " + call.arg("session"));
    if (call.function == "IIsqConnect") sessions.push_back("connect " + call.arg("target"));
    if (call.function == "IIsqDisconnect") sessions.push_back("disconnect " + call.arg("session"));
  }
  ASSERT_FALSE(sessions.empty());
  const std::string id = sessions[0].substr(5);
  EXPECT_EQ(sessions, (std::vector<std::string>{"name " + id, "connect BADTYPE::demo", "name " + id, "disconnect " + id,
                                                "name " + id, "connect II::demo"}));
  // Through SQLConnect the error is the application's.
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  opened_.push_back(Open{env, dbc, nullptr});
  ASSERT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DRIVER=KvIngres;SRVR=BADTYPE;DB=demo;UID=scott", SQL_NTS,
                             nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
            SQL_ERROR);
  const auto found = diagnostics(nullptr, dbc, nullptr);
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(has(found[0].text, "iidbcapabilities is not readable")) << found[0].text;
  EXPECT_EQ(calls("IIsqDisconnect").size(), 2u);
}

}  // namespace
