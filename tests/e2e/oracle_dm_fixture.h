// The Oracle7 driver's end-to-end configuration for C++ clients: a private
// odbcinst.ini and odbc.ini, and a stand-in script (KV_STANDIN_SCRIPT) with
// one server ORCL, whose users are SCOTT/tiger and a locked account, whose
// SQLite database starts with the table EMP, and whose scripted rules
// answer what SQLite cannot: a PL/SQL procedure with output parameters, a
// result whose session drops mid-fetch, a database link that does not
// resolve, a NUMBER of 22 bytes (one more than a NUMBER has) and a text
// longer than its column says. The call log (KV_STANDIN_LOG) is a file the tests read.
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

#include "standin_dm_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct OracleConfiguration : StandinConfiguration {
  OracleConfiguration() : StandinConfiguration("kve2eora") {
    std::ofstream(dir + "/odbcinst.ini") << "[KvOracle]\nDriver=" KV_ORACLE_DRIVER "\nSetup=" KV_ORACLE_DRIVER "\n";
    std::ofstream(dir + "/odbc.ini")
        << "[Orcl]\nDriver=KvOracle\nServerName=ORCL\n\n"
        << "[OrclManual]\nDriver=KvOracle\nServerName=ORCL\nOCON=0\n\n"
        << "[OrclNoWait]\nDriver=KvOracle\nServerName=ORCL\nLockTimeOut=0 - NoWait\n\n"
        << "[OrclComments]\nDriver=KvOracle\nServerName=ORCL\nCatalogComments=1\n\n"
        << "[OrclSmall]\nDriver=KvOracle\nServerName=ORCL\nArraySize=100\n\n"
        << "[OrclServers]\nDriver=KvOracle\nServers=ORCL,OTHER\n";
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
       {"sql": "SELECT wide FROM dual",
        "results": [{"columns": [{"name": "WIDE", "type": 2, "length": 22, "precision": 0, "scale": 0}],
                     "rows": [[{"hex": "CB020202020202020202020202020202020202020202"}]]}]},
       {"sql": "SELECT cut FROM dual",
        "results": [{"columns": [{"name": "CUT", "type": 1, "length": 4}], "rows": [["ABCDEFGH"]]}]},
       {"match": "regex", "sql": "@REMOTE", "ignoreCase": true,
        "fail": {"step": "prepare", "number": 2019, "text": "ORA-02019: connection description for remote database not found"}}
     ]}
  ]
})json";
  }
  static OracleConfiguration& get() {
    static OracleConfiguration configuration;
    return configuration;
  }
};

class OracleTest : public StandinDmTest {
 protected:
  void SetUp() override {
    dir_ = OracleConfiguration::get().dir;
    clearCalls();
  }
  // Whatever a test does, the driver uses the library in order and names
  // only what is there: once its handles are closed, no call of the test
  // was refused as the library refuses a caller's misuse (a cursor that is
  // not open 1001, a fetch out of sequence 1002, a define past the select
  // list 1007, a bind of a name the text has not 1036). The library
  // answers each call with its code ("answer" in the call log).
  void TearDown() override {
    StandinDmTest::TearDown();
    for (const StandinCall& call : calls()) {
      const std::string answer = call.arg("answer");
      const bool misuse = answer == "1001" || answer == "1002" || answer == "1036" ||
                          (call.function == "odefin" && answer == "1007");
      EXPECT_FALSE(misuse) << "the library refused " << call.line();
    }
  }
  // Connects to a data source (or a connection string when it holds "=") as
  // SCOTT/tiger and keeps the handles for TearDown; fails the test when the
  // connect fails.
  SQLHSTMT connect(const std::string& source, SQLHDBC* dbcOut = nullptr, SQLHENV* envOut = nullptr) {
    return connectAs(source, "scott", "tiger", dbcOut, envOut);
  }
};
