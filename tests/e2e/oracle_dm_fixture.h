// The Oracle7 driver's end-to-end configuration for C++ clients: a private
// odbcinst.ini and odbc.ini, and a stand-in script (KV_STANDIN_SCRIPT) with
// one server ORCL, whose users are SCOTT/tiger and a locked account, whose
// SQLite database starts with the table EMP, and whose scripted rules
// answer what SQLite cannot: a PL/SQL procedure with output parameters, a
// result whose session drops mid-fetch, a database link that does not
// resolve. The call log (KV_STANDIN_LOG) is a file the tests read.
//
// unixODBC reads ODBCSYSINI and ODBCINI once a process, and the stand-in
// reads its script at its first logon, so the configuration is one directory
// per process with the same text for every test; each test empties the call
// log and makes the tables it needs.
//
// Data sources: Orcl (ServerName ORCL), OrclManual (OCON=0), OrclNoWait
// (LockTimeOut 0), OrclComments (CatalogComments 1), OrclSmall (ArraySize
// 100), OrclServers (Servers for the logon dialog).
#pragma once

#include "odbc_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct OracleConfiguration {
  OracleConfiguration() {
    char pattern[] = "/tmp/kve2eoraXXXXXX";
    const char* made = mkdtemp(pattern);
    dir = made ? made : "/tmp";
    std::ofstream(dir + "/odbcinst.ini") << "[KvOracle]\nDriver=" KV_ORACLE_DRIVER "\nSetup=" KV_ORACLE_DRIVER "\n";
    std::ofstream(dir + "/odbc.ini")
        << "[Orcl]\nDriver=KvOracle\nServerName=ORCL\n\n"
        << "[OrclManual]\nDriver=KvOracle\nServerName=ORCL\nOCON=0\n\n"
        << "[OrclNoWait]\nDriver=KvOracle\nServerName=ORCL\nLockTimeOut=0 - NoWait\n\n"
        << "[OrclComments]\nDriver=KvOracle\nServerName=ORCL\nCatalogComments=1\n\n"
        << "[OrclSmall]\nDriver=KvOracle\nServerName=ORCL\nArraySize=100\n\n"
        << "[OrclServers]\nDriver=KvOracle\nServers=ORCL,OTHER\n";
    std::ofstream(dir + "/user.ini") << "";
    std::ofstream(dir + "/script.json") << R"json({
  "servers": [
    {"name": "ORCL",
     "users": [{"name": "SCOTT", "password": "tiger"}, {"name": "ADAMS", "password": "x", "state": "locked"}],
     "sqlite": {"file": "orcl.db", "setup": [
        "CREATE TABLE emp (empno NUMBER(4) PRIMARY KEY, ename VARCHAR2(10), sal NUMBER(7,2), hired DATE, notes LONG)",
        "INSERT INTO emp VALUES (7369, 'SMITH', 800, '1980-12-17 00:00:00', NULL)",
        "INSERT INTO emp VALUES (7499, 'ALLEN', 1600.5, '1981-02-20 10:30:00', NULL)",
        "CREATE INDEX emp_name ON emp (ename)"
     ]},
     "rules": [
       {"match": "regex", "sql": "^ *BEGIN getsal\\(:V001,:V002\\); END;$",
        "results": [{"outputs": [{"name": ":V002", "type": 2, "value": 1234.5}]}]},
       {"match": "prefix", "sql": "SELECT * FROM dropping",
        "results": [{"columns": [{"name": "N", "type": 2, "length": 22}],
                     "rows": [[1], [2], [3], [4], [5]]}],
        "drop": {"step": "fetch", "row": 3}},
       {"match": "regex", "sql": "@REMOTE", "ignoreCase": true,
        "fail": {"step": "prepare", "number": 2019, "text": "ORA-02019: connection description for remote database not found"}}
     ]}
  ]
})json";
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/user.ini").c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("KV_STANDIN_SCRIPT", (dir + "/script.json").c_str(), 1);
    setenv("KV_STANDIN_LOG", (dir + "/calls.log").c_str(), 1);
  }
  ~OracleConfiguration() {
    std::error_code ignored;
    if (dir != "/tmp") std::filesystem::remove_all(dir, ignored);
  }
  static OracleConfiguration& get() {
    static OracleConfiguration configuration;
    return configuration;
  }
  std::string dir;
};

// One call of the stand-in's log: the function and its fields.
struct OracleCall {
  std::string function;
  std::vector<std::pair<std::string, std::string>> args;
  std::string arg(const std::string& key) const {
    for (const auto& a : args)
      if (a.first == key) return a.second;
    return "";
  }
};

class OracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = OracleConfiguration::get().dir;
    clearCalls();
  }
  void TearDown() override {
    for (auto& open : opened_) odbcClose(open.env, open.dbc, open.stmt);
  }

  // Connects to a data source (or a connection string when it holds "=") as
  // SCOTT/tiger and keeps the handles for TearDown; fails the test when the
  // connect fails.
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
    } else {
      rc = SQLConnect(open.dbc, (SQLCHAR*)source.c_str(), SQL_NTS, (SQLCHAR*)"scott", SQL_NTS, (SQLCHAR*)"tiger",
                      SQL_NTS);
    }
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << source << " " << describe(open.env, open.dbc, nullptr);
    EXPECT_EQ(SQLAllocStmt(open.dbc, &open.stmt), SQL_SUCCESS);
    opened_.push_back(open);
    if (dbcOut) *dbcOut = open.dbc;
    if (envOut) *envOut = open.env;
    return open.stmt;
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
  std::vector<OracleCall> calls() const {
    std::vector<OracleCall> out;
    std::ifstream in(dir_ + "/calls.log");
    std::string line;
    while (std::getline(in, line)) {
      OracleCall call;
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
  std::vector<OracleCall> calls(const std::string& function) const {
    std::vector<OracleCall> out;
    for (const OracleCall& call : calls())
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
};
