// The Informix driver's end-to-end configuration for C++ clients: a private
// odbcinst.ini and odbc.ini, a configuration directory for informix.ini
// (XDG_CONFIG_HOME), and a stand-in script (KV_STANDIN_SCRIPT) with two
// servers: "ol", an Informix-OnLine 5.01 whose database "ansidb" is ANSI,
// and "se", an Informix-SE 4.10. Their users: alice/secret (a DBA on ol),
// bob/hunter2, carol without a password. Both servers share one SQLite
// database, which starts with the tables emp (an index on three columns)
// and media (BYTE and TEXT); scripted rules answer what SQLite cannot: a
// procedure call, an error whose message text holds printf directives,
// a statement whose execution loses the session (DELETE FROM t_lost).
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

#include "standin_dm_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct InformixConfiguration : StandinConfiguration {
  InformixConfiguration() : StandinConfiguration("kve2einf") {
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
       {"match": "exact", "sql": "DELETE FROM t_lost", "drop": {"step": "execute"}},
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
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  }
  static InformixConfiguration& get() {
    static InformixConfiguration configuration;
    return configuration;
  }
};

class InformixTest : public StandinDmTest {
 protected:
  void SetUp() override {
    dir_ = InformixConfiguration::get().dir;
    clearCalls();
    setClientPassword("");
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
  // when source holds "=").
  SQLHSTMT connect(const std::string& source, SQLHDBC* dbcOut = nullptr, const char* user = "alice",
                   const char* password = "secret") {
    return connectAs(source, user, password, dbcOut);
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

  // What the server's SQLite database holds, as text.
  static std::vector<std::string> sqliteRows(const std::string& dir, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((dir + "/srv.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
          if (c) row += "|";
          const unsigned char* text = sqlite3_column_text(stmt, c);
          row += text ? reinterpret_cast<const char*>(text) : "NULL";
        }
        out.push_back(row);
      }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }

  // The texts the server was asked to prepare, in order.
  std::vector<std::string> prepared() const {
    std::vector<std::string> out;
    for (const StandinCall& call : calls("iqnprep")) out.push_back(call.arg("sql"));
    return out;
  }
};
