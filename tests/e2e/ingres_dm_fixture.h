// The Ingres driver's end-to-end configuration for C++ clients: a private
// odbcinst.ini and odbc.ini, and a stand-in script (KV_STANDIN_SCRIPT) with
// three servers, and the call log (KV_STANDIN_LOG) the tests read.
//
//   II      the user scott (and dave); its SQLite database starts with the
//           tables emp (empno, ename, sal MONEY, hired DATE, grade) and
//           "ingdba.emp" (the DBA's emp, other columns), the view emp_names,
//           the hash-structured index hash_emp_no and the index emp_name;
//           SQL level 00604, DBA ingdba; "SELECT TID FROM ingdba.rates"
//           is scripted (SQLite knows no owner.table).
//   local   the server of a target without "::" (database demo);
//           DB_NAME_CASE UPPER, user SCOTT.
//   STAR    an Ingres/Star server (DBMS_TYPE STAR) with the table parts.
//   BADLVL  an SQL level that is no level ("6.4").
//   BADTYPE a server whose DBMS_TYPE cannot be read: the logon fails after
//           the connect.
//
// unixODBC reads ODBCSYSINI and ODBCINI once a process, and the stand-in
// reads its script at its first call, so the configuration is one directory
// per process with the same text for every test; each test empties the call
// log and makes the tables it changes.
//
// Data sources: Ing (II::demo), IngLocal (demo alone), IngRepeat
// (RepeatedCacheSize 2, ValueReplacement, RepeatedSelects 2), IngLoop
// (EnableSelectLoop 1), IngDescribe (DescribeCacheSize 2), IngBadLevel,
// IngQuote (the database o'db), IngStar.
#pragma once

#include "odbc_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct IngresConfiguration {
  IngresConfiguration() {
    char pattern[] = "/tmp/kve2eingXXXXXX";
    const char* made = mkdtemp(pattern);
    dir = made ? made : "/tmp";
    std::ofstream(dir + "/odbcinst.ini") << "[KvIngres]\nDriver=" KV_INGRES_DRIVER "\nSetup=" KV_INGRES_DRIVER "\n";
    std::ofstream(dir + "/odbc.ini")
        << "[Ing]\nDriver=KvIngres\nServerName=II\nDatabase=demo\n\n"
        << "[IngLocal]\nDriver=KvIngres\nDatabase=demo\n\n"
        << "[IngRepeat]\nDriver=KvIngres\nServerName=II\nDatabase=demo\nRepeatedCacheSize=2\nValueReplacement=1\n"
           "RepeatedSelects=2\n\n"
        << "[IngLoop]\nDriver=KvIngres\nServerName=II\nDatabase=demo\nEnableSelectLoop=1\n\n"
        << "[IngDescribe]\nDriver=KvIngres\nServerName=II\nDatabase=demo\nDescribeCacheSize=2\n\n"
        << "[IngBadLevel]\nDriver=KvIngres\nServerName=BADLVL\nDatabase=demo\nRepeatedCacheSize=1\n\n"
        << "[IngQuote]\nDriver=KvIngres\nServerName=II\nDatabase=o'db\n\n"
        << "[IngStar]\nDriver=KvIngres\nServerName=STAR\nDatabase=demo\n";
    std::ofstream(dir + "/user.ini") << "";
    std::ofstream(dir + "/script.json") << R"json({
  "servers": [
    {"name": "II", "settings": {"sqlLevel": "00604", "dba": "ingdba"},
     "users": [{"name": "scott"}, {"name": "dave"}],
     "sqlite": {"file": "ii.db", "setup": [
        "CREATE TABLE emp (empno INTEGER NOT NULL, ename VARCHAR(10), sal MONEY, hired DATE, grade SMALLINT)",
        "INSERT INTO emp VALUES (7369, 'SMITH', 800, '1980-12-17', 1)",
        "INSERT INTO emp VALUES (7499, 'ALLEN', 1600.5, '1981-02-20 10:30:00', 2)",
        "CREATE TABLE \"ingdba.emp\" (dba_only CHAR(4), other INT)",
        "CREATE TABLE \"ingdba.rates\" (code CHAR(3), rate FLOAT)",
        "CREATE VIEW emp_names AS SELECT ename FROM emp",
        "CREATE UNIQUE INDEX hash_emp_no ON emp (empno)",
        "CREATE INDEX emp_name ON emp (ename)"
     ]},
     "rules": [{"sql": "SELECT TID FROM ingdba.rates",
                "results": [{"columns": [{"name": "tid", "type": 30, "length": 4}], "rows": []}]}]},
    {"name": "local", "settings": {"dbNameCase": "UPPER"},
     "users": [{"name": "SCOTT"}],
     "sqlite": {"file": "local.db", "setup": ["CREATE TABLE emp (empno INTEGER, ename VARCHAR(10))"]}},
    {"name": "STAR", "settings": {"dbmsType": "STAR"},
     "users": [{"name": "scott"}],
     "sqlite": {"file": "star.db", "setup": ["CREATE TABLE parts (id INTEGER)"]}},
    {"name": "BADLVL", "settings": {"sqlLevel": "6.4"},
     "users": [{"name": "scott"}],
     "sqlite": {"file": "bad.db"}},
    {"name": "BADTYPE", "users": [{"name": "scott"}],
     "sqlite": {"file": "badtype.db"},
     "rules": [{"sql": "SELECT cap_value FROM iidbcapabilities WHERE cap_capability ='DBMS_TYPE'",
                "fail": {"step": "prepare", "number": 30100, "text": "iidbcapabilities is not readable"}}]}
  ]
})json";
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/user.ini").c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("KV_STANDIN_SCRIPT", (dir + "/script.json").c_str(), 1);
    setenv("KV_STANDIN_LOG", (dir + "/calls.log").c_str(), 1);
  }
  ~IngresConfiguration() {
    std::error_code ignored;
    if (dir != "/tmp") std::filesystem::remove_all(dir, ignored);
  }
  static IngresConfiguration& get() {
    static IngresConfiguration configuration;
    return configuration;
  }
  std::string dir;
};

// One call of the stand-in's log: the function and its fields.
struct IngresCall {
  std::string function;
  std::vector<std::pair<std::string, std::string>> args;
  std::string arg(const std::string& key) const {
    for (const auto& a : args)
      if (a.first == key) return a.second;
    return "";
  }
};

class IngresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = IngresConfiguration::get().dir;
    clearCalls();
  }
  void TearDown() override {
    for (auto& open : opened_) odbcClose(open.env, open.dbc, open.stmt);
  }

  // Connects to a data source as scott (or with a connection string when
  // source holds "=") and keeps the handles for TearDown; fails the test
  // when the connect fails.
  SQLHSTMT connect(const std::string& source, SQLHDBC* dbcOut = nullptr, SQLHENV* envOut = nullptr) {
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
      rc = SQLConnect(open.dbc, (SQLCHAR*)source.c_str(), SQL_NTS, (SQLCHAR*)"scott", SQL_NTS, nullptr, 0);
    }
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << source << " " << describe(open.env, open.dbc, nullptr);
    EXPECT_EQ(SQLAllocStmt(open.dbc, &open.stmt), SQL_SUCCESS);
    opened_.push_back(open);
    if (dbcOut) *dbcOut = open.dbc;
    if (envOut) *envOut = open.env;
    return open.stmt;
  }

  SQLHSTMT newStatement(SQLHDBC dbc) {
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
    return stmt;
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

  // Runs a statement that must fail; its first diagnostic.
  Diagnostic refused(SQLHSTMT stmt, const std::string& sql) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_ERROR) << sql;
    const auto found = diagnostics(nullptr, nullptr, stmt);
    return found.empty() ? Diagnostic() : found[0];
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

  // A key of a data source's section in the user's odbc.ini; "<none>"
  // when absent.
  std::string iniValue(const std::string& section, const std::string& key) const {
    std::ifstream in(dir_ + "/user.ini");
    std::string line, current;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] == '[') {
        current = line.substr(1, line.find(']') - 1);
        continue;
      }
      const size_t eq = line.find('=');
      if (current != section || eq == std::string::npos) continue;
      std::string name = line.substr(0, eq), value = line.substr(eq + 1);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (name == key) return value;
    }
    return "<none>";
  }

  void clearCalls() { std::ofstream(dir_ + "/calls.log", std::ios::trunc); }
  std::vector<IngresCall> calls() const {
    std::vector<IngresCall> out;
    std::ifstream in(dir_ + "/calls.log");
    std::string line;
    while (std::getline(in, line)) {
      IngresCall call;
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
  std::vector<IngresCall> calls(const std::string& function) const {
    std::vector<IngresCall> out;
    for (const IngresCall& call : calls())
      if (call.function == function) out.push_back(call);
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
