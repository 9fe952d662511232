// Setup of a text data source as an application does it: SQLConfigDataSource
// through unixODBC's installer, which loads the text driver named as Setup
// in odbcinst.ini and calls its ConfigDSN; odbcinst shows what was written.
// With a window the setup dialog, the file chooser, the Define Table and
// Parse Table dialogs run from a script named by KV_DIALOG_SCRIPT, and the
// table they define is then read through the Driver Manager. The
// connection's setup option reaches the same dialogs.
#include "text_dm_fixture.h"

#include <gtest/gtest.h>
#include <odbcinst.h>

#include <cstdio>
#include <sstream>
#include <vector>

namespace {

// Any window handle that is not null asks for the dialog; the driver never
// follows a handle that is not one of its own windows.
HWND const someWindow = reinterpret_cast<HWND>(0x1);

std::string attrs(std::initializer_list<std::string> items) {
  std::string list;
  for (const std::string& item : items) list.append(item).push_back('\0');
  return list;
}

std::string readAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class TextSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configuration();
    // Each test starts from the definitions the configuration wrote, so
    // that one test's tables (run in one process) do not change another's.
    static const std::string definitions = readAll(configuration().data + "/KVTXT.INI");
    if (definitions == "<missing>") std::remove((configuration().data + "/KVTXT.INI").c_str());
    else std::ofstream(configuration().data + "/KVTXT.INI", std::ios::binary) << definitions;
    std::ofstream(configuration().dir + "/user.ini") << "";
    std::ofstream(configuration().data + "/fixed.txt", std::ios::binary)
        << "NAME  CITY    \r\nAnn   Paris   \r\nBob   Rome    \r\n";
  }
  void TearDown() override {
    for (const std::string& name : scripts_) std::remove(name.c_str());
    unsetenv("KV_DIALOG_SCRIPT");
  }
  BOOL configure(WORD request, const std::string& attributes, HWND window = nullptr) {
    return SQLConfigDataSource(window, request, "KvText", attributes.c_str());
  }
  std::string installerError() {
    DWORD code = 0;
    char message[512] = {0};
    WORD length = 0;
    if (!SQL_SUCCEEDED(SQLInstallerError(1, &code, message, sizeof(message), &length))) return "";
    return std::to_string(code) + " " + message;
  }
  // A script file of its own name (the runner reads a file once a process)
  // named in KV_DIALOG_SCRIPT.
  void script(const std::string& text) {
    static int made = 0;
    scripts_.push_back(configuration().dir + "/script" + std::to_string(++made) + ".txt");
    std::ofstream(scripts_.back()) << text;
    setenv("KV_DIALOG_SCRIPT", scripts_.back().c_str(), 1);
  }
  // The user data source as odbcinst shows it ("" when it is not there).
  std::string shown(const std::string& dsn) {
    std::string out;
    FILE* pipe = popen(("odbcinst -q -s -h -n '" + dsn + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return "";
    char chunk[512];
    for (size_t got; (got = fread(chunk, 1, sizeof(chunk), pipe)) > 0;) out.append(chunk, got);
    return pclose(pipe) == 0 ? out : "";
  }
  std::string kvtxtIni() const { return readAll(configuration().data + "/KVTXT.INI"); }
  // Every row of a query on a data source, values joined by "|".
  std::vector<std::string> rows(const std::string& dsn, const std::string& sql) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::vector<std::string> out;
    EXPECT_TRUE(SQL_SUCCEEDED(odbcOpen(dsn.c_str(), &env, &dbc, &stmt)));
    if (stmt && SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
      SQLSMALLINT columns = 0;
      SQLNumResultCols(stmt, &columns);
      while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        std::string row;
        for (SQLSMALLINT i = 1; i <= columns; ++i) {
          char value[64] = {0};
          SQLLEN got = 0;
          SQLGetData(stmt, SQLUSMALLINT(i), SQL_C_CHAR, value, sizeof(value), &got);
          row += (i > 1 ? "|" : "") + std::string(got == SQL_NULL_DATA ? "NULL" : value);
        }
        out.push_back(row);
      }
    } else {
      ADD_FAILURE() << sql;
    }
    odbcClose(env, dbc, stmt);
    return out;
  }

  std::vector<std::string> scripts_;
};

TEST_F(TextSetupTest, WithoutAWindowTheKeysAreWrittenAndServeConnections) {
  ASSERT_EQ(configure(ODBC_ADD_DSN, attrs({"DSN=plain", "Description=Notes as text", "Database=" + configuration().data,
                                           "FirstLineNames=1", "ExtraExtensions=csv"})),
            1)
      << installerError();
  // Every key of the setup rows: the given values and the defaults; the
  // check boxes not given (IntlSort, Charset) stay absent, so that IntlSort
  // keeps following the language.
  const std::string section = shown("plain");
  const std::vector<std::string> keys = {"Description=Notes as text",
                                         "Database=" + configuration().data,
                                         "ScanRows=25",
                                         "TableType=Comma",
                                         "Delimiter=",
                                         "UndefinedTable=GUESS",
                                         "ExtraExtensions=csv",
                                         "FileOpenCache=0",
                                         "CacheSize=4",
                                         "FirstLineNames=1"};
  std::string expected = "[plain]\nDriver=KvText\n";
  for (const std::string& key : keys) expected += key + "\n";
  EXPECT_EQ(section, expected);
  EXPECT_EQ(rows("plain", "SELECT ID, TEXT FROM notes"), (std::vector<std::string>{"1|short", "2|much"}));

  ASSERT_EQ(configure(ODBC_REMOVE_DSN, attrs({"DSN=plain"})), 1) << installerError();
  EXPECT_EQ(shown("plain"), "");
}

TEST_F(TextSetupTest, ScriptedDialogsDefineAFixedWidthTableThatReadsBack) {
  const std::string data = configuration().data;
  script("dialog ODBC Text Driver Setup\n"
         "expect 303 25\n"
         "expect 304 Comma\n"
         "expect-check 307 1\n"
         "expect-check 308 0\n"
         "text 300 " + data + "/\n"
         "check 310\n"
         "text 309 csv\n"
         "click 311\n"
         "ok\n"
         // Define...: the chooser gives one file, then is cancelled.
         "dialog Open\n"
         "expect 1088 " + data + "/\n"
         "text 1152 FIXED.TXT\n"
         "ok\n"
         "dialog Open\n"
         "cancel\n"
         "dialog Define Table\n"
         "expect 300 " + data + "\n"
         "expect 315 FIXED.TXT\n"
         "select 304 Fixed\n"
         "check 310\n"
         "click 307\n"
         "text 316 PLACES\n"
         "ok\n"
         "dialog Parse Table\n"
         "expect 331 [NAME  CITY    ]\n"
         "text 331 [NAME  ][CITY    ]\n"
         "ok\n");
  ASSERT_EQ(configure(ODBC_ADD_DSN, attrs({"DSN=dialogs"}), someWindow), 1) << installerError();
  const std::string section = shown("dialogs");
  for (const std::string& line : {"Database=" + data + "\n", std::string("FirstLineNames=1\n")})
    EXPECT_NE(section.find(line), std::string::npos) << line << " in\n" << section;
  EXPECT_EQ(section.find("ExtraExtensions=csv"), std::string::npos)
      << "an extension list typed while its box is unchecked is not saved\n" << section;
  EXPECT_NE(kvtxtIni().find("FIXED.TXT=PLACES"), std::string::npos) << kvtxtIni();
  EXPECT_EQ(rows("dialogs", "SELECT NAME, CITY FROM PLACES"), (std::vector<std::string>{"Ann|Paris", "Bob|Rome"}));

  // Configuring it again shows what was saved; the extension list is kept
  // when its box is checked.
  script("dialog ODBC Text Driver Setup\n"
         "expect 401 dialogs\n"
         "expect 300 " + data + "\n"
         "expect-check 310 1\n"
         "check 308\n"
         "text 309 csv\n"
         "ok\n");
  ASSERT_EQ(configure(ODBC_CONFIG_DSN, attrs({"DSN=dialogs"}), someWindow), 1) << installerError();
  EXPECT_NE(shown("dialogs").find("ExtraExtensions=csv\n"), std::string::npos) << shown("dialogs");
  script("dialog ODBC Text Driver Setup\nexpect 309 csv\nexpect-check 308 1\ncancel\n");
  ASSERT_EQ(configure(ODBC_CONFIG_DSN, attrs({"DSN=dialogs"}), someWindow), 1) << installerError();
}

TEST_F(TextSetupTest, CancelWritesNothing) {
  const std::string before = kvtxtIni(), users = readAll(configuration().dir + "/user.ini");
  script("dialog ODBC Text Driver Setup\n"
         "text 300 " + configuration().data + "\n"
         "click 311\n"
         "cancel\n"
         "dialog Open\n"
         "text 1152 fixed.txt\n"
         "ok\n"
         "dialog Open\n"
         "cancel\n"
         "dialog Define Table\n"
         "text 318 NAME\n"
         "click 312\n"
         "cancel\n");
  EXPECT_EQ(configure(ODBC_ADD_DSN, attrs({"DSN=cancelled"}), someWindow), 1) << installerError();
  EXPECT_EQ(shown("cancelled"), "");
  // Without a name OK waits for one.
  script("dialog ODBC Text Driver Setup\nexpect-enabled 1 0\ntext 401 named\nexpect-enabled 1 1\ncancel\n");
  EXPECT_EQ(configure(ODBC_ADD_DSN, attrs({}), someWindow), 1) << installerError();
  EXPECT_EQ(shown("named"), "");
  EXPECT_EQ(readAll(configuration().dir + "/user.ini"), users);
  EXPECT_EQ(kvtxtIni(), before);
}

TEST_F(TextSetupTest, TheConnectionsSetupOptionDefinesChosenFiles) {
  script("dialog Open\n"
         "expect 1088 " + configuration().data + "\n"
         "text 1152 fixed.txt\n"
         "ok\n"
         "dialog Open\n"
         "cancel\n"
         "dialog Define Table\n"
         "select 304 Fixed\n"
         "text 318 NAME\ntext 320 6\ntext 322 6\ntext 323 0\nclick 312\n"
         "text 318 CITY\ntext 320 8\ntext 322 8\ntext 323 6\nclick 312\n"
         "check 310\n"
         "ok\n");
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_TRUE(SQL_SUCCEEDED(odbcOpen("Texts", &env, &dbc)));
  EXPECT_EQ(SQLSetConnectOption(dbc, 1044, 0), SQL_SUCCESS);
  odbcClose(env, dbc);
  EXPECT_NE(kvtxtIni().find("fixed.txt=fixed"), std::string::npos) << kvtxtIni();
  EXPECT_EQ(rows("Texts", "SELECT CITY FROM fixed"), (std::vector<std::string>{"Paris", "Rome"}));
}

}  // namespace
