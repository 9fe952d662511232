// The Informix driver's end-to-end configuration for C++ clients: a private
// odbcinst.ini and odbc.ini, a configuration directory for informix.ini
// (XDG_CONFIG_HOME), and a stand-in script (KV_STANDIN_SCRIPT) with two
// servers: "ol", an Informix-OnLine 5.01 whose database "ansidb" is ANSI,
// and "se", an Informix-SE 4.10. Their users: alice/secret (a DBA on ol),
// bob/hunter2, carol without a password. Both servers share one SQLite
// database, which starts with the tables emp (an index on three columns)
// and media (BYTE and TEXT); scripted rules answer what SQLite cannot: a
// procedure call, an error whose message text holds printf directives.
// The call log (KV_STANDIN_LOG) is a file the tests read.
//
// unixODBC reads ODBCSYSINI and ODBCINI once a process, and the stand-in
// reads its script at its first connect, so the configuration is one
// directory per process with the same text for every test; each test
// empties the call log and makes the tables it needs.
//
// Data sources (Driver KvInformix): Inf (stores on ol), InfAnsi (ansidb on
// ol), InfAnsiKeep (the same, CursorBehavior 1), InfSe (stores on se),
// InfQuote (IdentifierQuote 1), InfNoDb and InfBrowse (no database, a
// Databases list).
#pragma once

#include "odbc_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct InformixConfiguration {
  InformixConfiguration() {
    char pattern[] = "/tmp/kve2einfXXXXXX";
    const char* made = mkdtemp(pattern);
    dir = made ? made : "/tmp";
    std::ofstream(dir + "/odbcinst.ini") << "[KvInformix]\nDriver=" KV_INFORMIX_DRIVER
                                            "\nSetup=" KV_INFORMIX_DRIVER "\n";
    std::ofstream(dir + "/odbc.ini")
        << "[Inf]\nDriver=KvInformix\nDatabase=stores\nHostName=ol\n\n"
        << "[InfAnsi]\nDriver=KvInformix\nDatabase=ansidb\nHostName=ol\n\n"
        << "[InfAnsiKeep]\nDriver=KvInformix\nDatabase=ansidb\nHostName=ol\nCursorBehavior=1\n\n"
        << "[InfSe]\nDriver=KvInformix\nDatabase=stores\nHostName=se\n\n"
        << "[InfQuote]\nDriver=KvInformix\nDatabase=stores\nHostName=ol\nIdentifierQuote=1\n\n"
        << "[InfNoDb]\nDriver=KvInformix\nHostName=ol\nDatabases=stores,ansidb\n\n"
        << "[InfBrowse]\nDriver=KvInformix\nHostName=ol\nDatabases=stores,ansidb\n";
    std::ofstream(dir + "/user.ini") << "";
    std::filesystem::create_directories(dir + "/config/kestrane");
    const std::string users =
        R"json([{"name": "alice", "password": "secret"}, {"name": "bob", "password": "hunter2"},
            {"name": "carol", "password": ""}])json";
    const std::string setup = R"json("sqlite": {"file": "srv.db", "setup": [
        "CREATE TABLE emp (empno SERIAL, ename CHAR(10), dept INTEGER, salary DECIMAL(8,2), hired DATE)",
        "CREATE INDEX emp_three ON emp (dept, ename DESC, hired)",
        "CREATE UNIQUE INDEX emp_no ON emp (empno)",
        "INSERT INTO emp VALUES (1, 'SMITH', 10, 800, '1980-12-17')",
        "INSERT INTO emp VALUES (2, 'ALLEN', 20, 1600.5, '1981-02-20')",
        "CREATE TABLE media (id INTEGER, pic BYTE, notes TEXT)"
     ]})json";
    std::ofstream(dir + "/script.json") << R"json({
  "servers": [
    {"name": "ol",
     "settings": {"engine": "online", "ansi": "ansidb", "version": "5.01", "dbaUsers": "alice",
                  "procedures": "raise_pay:2,audit:0"},
     "users": )json" << users << R"json(,
     )json" << setup << R"json(,
     "rules": [
       {"match": "regex", "sql": "^EXECUTE PROCEDURE raise_pay", "ignoreCase": true, "results": [{"count": 0}]},
       {"match": "exact", "sql": "SELECT * FROM formats",
        "fail": {"step": "describe", "number": -206, "text": "Table (%s) has 100% of %d rows"},
        "vendor": {"sqlerrm": "x%sy"}}
     ]},
    {"name": "se",
     "settings": {"engine": "se", "version": "4.10"},
     "users": )json" << users << R"json(,
     )json" << setup << R"json(}
  ]
})json";
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/user.ini").c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("KV_STANDIN_SCRIPT", (dir + "/script.json").c_str(), 1);
    setenv("KV_STANDIN_LOG", (dir + "/calls.log").c_str(), 1);
  }
  // A child process the tests fork leaves the directory to its parent.
  ~InformixConfiguration() {
    std::error_code ignored;
    if (dir != "/tmp" && getpid() == owner) std::filesystem::remove_all(dir, ignored);
  }
  static InformixConfiguration& get() {
    static InformixConfiguration configuration;
    return configuration;
  }
  std::string dir;
  pid_t owner = getpid();
};

// One call of the stand-in's log: the function and its fields.
struct InformixCall {
  std::string function;
  std::vector<std::pair<std::string, std::string>> args;
  std::string arg(const std::string& key) const {
    for (const auto& a : args)
      if (a.first == key) return a.second;
    return "";
  }
};

class InformixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = InformixConfiguration::get().dir;
    clearCalls();
    setClientPassword("");
  }
  void TearDown() override {
    for (auto& open : opened_) odbcClose(open.env, open.dbc, open.stmt);
  }

  // informix.ini's passwd ("" writes no file).
  void setClientPassword(const std::string& password) {
    const std::string path = dir_ + "/config/kestrane/informix.ini";
    if (password.empty()) {
      std::remove(path.c_str());
    } else {
      std::ofstream(path) << "[INET_CONNECTION]\npasswd=" << password << "\n";
    }
  }

  // Connects to a data source as alice/secret (or with a connection string
  // when source holds "=") and keeps the handles for TearDown; fails the
  // test when the connect fails.
  SQLHSTMT connect(const std::string& source, SQLHDBC* dbcOut = nullptr, const char* user = "alice",
                   const char* password = "secret") {
    Open open;
    EXPECT_EQ(SQLAllocEnv(&open.env), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocConnect(open.env, &open.dbc), SQL_SUCCESS);
    SQLRETURN rc;
    if (source.find('=') != std::string::npos) {
      SQLCHAR out[512];
      SQLSMALLINT length = 0;
      rc = SQLDriverConnect(open.dbc, nullptr, (SQLCHAR*)source.c_str(), SQL_NTS, out, sizeof(out), &length,
                            SQL_DRIVER_NOPROMPT);
      lastOut_ = std::string(reinterpret_cast<char*>(out), length > 0 ? size_t(length) : 0);
    } else {
      rc = SQLConnect(open.dbc, (SQLCHAR*)source.c_str(), SQL_NTS, (SQLCHAR*)user, SQL_NTS, (SQLCHAR*)password,
                      SQL_NTS);
    }
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << source << " " << describe(open.env, open.dbc, nullptr);
    EXPECT_EQ(SQLAllocStmt(open.dbc, &open.stmt), SQL_SUCCESS);
    opened_.push_back(open);
    if (dbcOut) *dbcOut = open.dbc;
    return open.stmt;
  }

  // A connect that must fail: its diagnostics.
  std::vector<Diagnostic> refusedConnect(const std::string& connection) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    EXPECT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    SQLCHAR out[512];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connection.c_str(), SQL_NTS, out, sizeof(out), &length,
                               SQL_DRIVER_NOPROMPT),
              SQL_ERROR)
        << connection;
    std::vector<Diagnostic> found = diagnostics(env, dbc, nullptr);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
    return found;
  }

  static std::string describe(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
    std::string text;
    for (const Diagnostic& d : diagnostics(env, dbc, stmt)) text += d.state + " " + d.text + "; ";
    return text;
  }

  // Runs a statement that must succeed.
  void exec(SQLHSTMT stmt, const std::string& sql) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << describe(nullptr, nullptr, stmt);
  }

  // Every row of the open result as text ("NULL" for NULL), columns joined
  // by "|".
  static std::vector<std::string> rows(SQLHSTMT stmt) {
    std::vector<std::string> out;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      std::string row;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        char value[4096];
        SQLLEN length = 0;
        SQLGetData(stmt, c, SQL_C_CHAR, value, sizeof(value), &length);
        if (c > 1) row += "|";
        row += length == SQL_NULL_DATA ? "NULL" : std::string(value);
      }
      out.push_back(row);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return out;
  }

  std::vector<std::string> query(SQLHSTMT stmt, const std::string& sql) {
    exec(stmt, sql);
    return rows(stmt);
  }

  void clearCalls() { std::ofstream(dir_ + "/calls.log", std::ios::trunc); }
  std::vector<InformixCall> calls() const {
    std::vector<InformixCall> out;
    std::ifstream in(dir_ + "/calls.log");
    std::string line;
    while (std::getline(in, line)) {
      InformixCall call;
      std::stringstream fields(line);
      std::string field;
      std::getline(fields, call.function, '\t');
      while (std::getline(fields, field, '\t')) {
        const size_t eq = field.find('=');
        call.args.emplace_back(field.substr(0, eq), eq == std::string::npos ? "" : unescape(field.substr(eq + 1)));
      }
      out.push_back(call);
    }
    return out;
  }
  // A field as the log wrote it: tabs, line breaks and backslashes escaped.
  static std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\' || i + 1 == text.size()) {
        out += text[i];
        continue;
      }
      const char next = text[++i];
      out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
  }
  std::vector<InformixCall> calls(const std::string& function) const {
    std::vector<InformixCall> out;
    for (const InformixCall& call : calls())
      if (call.function == function) out.push_back(call);
    return out;
  }
  // The texts the server was asked to prepare, in order.
  std::vector<std::string> prepared() const {
    std::vector<std::string> out;
    for (const InformixCall& call : calls("iqnprep")) out.push_back(call.arg("sql"));
    return out;
  }

  struct Open {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
  };
  std::vector<Open> opened_;
  std::string dir_;
  std::string lastOut_;
};
