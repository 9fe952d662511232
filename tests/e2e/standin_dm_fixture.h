// What the C++ end-to-end tests of the drivers over a vendor stand-in
// (Oracle7, Informix, Ingres) share: the private directory of one process's
// configuration, the connections a test opens and TearDown closes, the
// statements it runs and their rows as text, the stand-in's call log
// (tests/standins/core/standin_call_log.h) read back, the scripts of the
// headless dialogs and the data sources' keys in odbc.ini.
//
// A driver's fixture derives StandinConfiguration (writing odbcinst.ini,
// odbc.ini and script.json into dir) and StandinDmTest (pointing dir_ at
// that directory in SetUp, with connect() as its default user).
#pragma once

#include "odbc_env.h"
#include "tests/standins/core/standin_call_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// One call of the stand-in's log: the function and its fields.
using StandinCall = kvstandin::CallRecord;

// A directory /tmp/PREFIXxxxxxx with an empty user.ini; the Driver Manager
// and the stand-in find the rest there through ODBCSYSINI (odbcinst.ini,
// odbc.ini), ODBCINI, HOME, KV_STANDIN_SCRIPT (script.json) and
// KV_STANDIN_LOG (calls.log). Both read their files once a process, so a
// process has one configuration. Removed when the process that made it ends
// (a child the tests fork leaves it to its parent).
struct StandinConfiguration {
  explicit StandinConfiguration(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    const char* made = mkdtemp(&pattern[0]);
    dir = made ? made : "/tmp";
    std::ofstream(dir + "/user.ini") << "";
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/user.ini").c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("KV_STANDIN_SCRIPT", (dir + "/script.json").c_str(), 1);
    setenv("KV_STANDIN_LOG", (dir + "/calls.log").c_str(), 1);
  }
  ~StandinConfiguration() {
    std::error_code ignored;
    if (dir != "/tmp" && getpid() == owner) std::filesystem::remove_all(dir, ignored);
  }
  StandinConfiguration(const StandinConfiguration&) = delete;
  StandinConfiguration& operator=(const StandinConfiguration&) = delete;

  std::string dir;
  pid_t owner = getpid();
};

class StandinDmTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& open : opened_) odbcClose(open.env, open.dbc, open.stmt);
    unsetenv("KV_DIALOG_SCRIPT");
  }

  // Writes a script for the headless dialogs (a new file each call) and
  // names it in KV_DIALOG_SCRIPT until TearDown.
  void dialogScript(const std::string& text) {
    static int made = 0;
    const std::string name = dir_ + "/dialog" + std::to_string(++made) + ".txt";
    std::ofstream(name) << text;
    setenv("KV_DIALOG_SCRIPT", name.c_str(), 1);
  }

  // A key of a data source's section in the user's odbc.ini ("<none>" when
  // it is not there).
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

  // Connects to a data source as user/password (or with a connection
  // string when source holds "=", its completed text kept in lastOut_) and
  // keeps the handles for TearDown; fails the test when the connect fails.
  // A null password sends none.
  SQLHSTMT connectAs(const std::string& source, const char* user, const char* password, SQLHDBC* dbcOut = nullptr,
                     SQLHENV* envOut = nullptr) {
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
                      password ? SQL_NTS : 0);
    }
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << source << " " << describe(open.env, open.dbc, nullptr);
    EXPECT_EQ(SQLAllocStmt(open.dbc, &open.stmt), SQL_SUCCESS);
    opened_.push_back(open);
    if (dbcOut) *dbcOut = open.dbc;
    if (envOut) *envOut = open.env;
    return open.stmt;
  }

  // Disconnects a connection that connectAs opened. The disconnect frees the
  // connection's statements, so TearDown must not free its statement again
  // (the Driver Manager would be handed a freed handle).
  SQLRETURN disconnect(SQLHDBC dbc) {
    for (Open& open : opened_) {
      if (open.dbc == dbc) open.stmt = SQL_NULL_HSTMT;
    }
    return SQLDisconnect(dbc);
  }

  // Connects by a connection string that must be refused (SQL_ERROR, no
  // prompt); the diagnostics the refusal left, the handles freed.
  static std::vector<Diagnostic> refusedConnect(const std::string& connection) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    EXPECT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    SQLCHAR out[256];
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

  // The SQL types SQLDescribeCol gives the first count columns of the
  // prepared or open result (0 for one it does not describe).
  static std::vector<SQLSMALLINT> describedTypes(SQLHSTMT stmt, SQLUSMALLINT count) {
    std::vector<SQLSMALLINT> types;
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
      SQLCHAR name[128];
      SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
      SQLULEN precision = 0;
      if (SQLDescribeCol(stmt, i, name, sizeof(name), &nameLength, &type, &precision, &scale, &nullable) != SQL_SUCCESS)
        type = 0;
      types.push_back(type);
    }
    return types;
  }

  std::vector<std::string> query(SQLHSTMT stmt, const std::string& sql) {
    exec(stmt, sql);
    return rows(stmt);
  }

  void clearCalls() { std::ofstream(dir_ + "/calls.log", std::ios::trunc); }
  // The calls logged since the last clearCalls, in order.
  std::vector<StandinCall> calls() const {
    std::vector<StandinCall> out;
    std::ifstream in(dir_ + "/calls.log");
    std::string line;
    while (std::getline(in, line)) {
      StandinCall call;
      EXPECT_TRUE(StandinCall::parse(line, &call)) << line;
      out.push_back(call);
    }
    return out;
  }
  std::vector<StandinCall> calls(const std::string& function) const {
    std::vector<StandinCall> out;
    for (const StandinCall& call : calls())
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
