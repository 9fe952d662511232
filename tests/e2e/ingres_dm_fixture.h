// The Ingres driver's end-to-end configuration for C++ clients: a private
// odbcinst.ini and odbc.ini, and a stand-in script (KV_STANDIN_SCRIPT) with
// three servers, and the call log (KV_STANDIN_LOG) the tests read.
//
//   II      the user scott (and dave); its SQLite database starts with the
//           tables emp (empno, ename, sal MONEY, hired DATE, grade) and
//           "ingdba.emp" (the DBA's emp, other columns), the view emp_names,
//           the hash-structured index hash_emp_no and the index emp_name;
//           SQL level 00604, DBA ingdba; "SELECT TID FROM ingdba.rates"
//           is scripted (SQLite knows no owner.table), and "SELECT n FROM
//           ending", whose two rows end with SQLCODE 710 instead of 100.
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

#include "standin_dm_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct IngresConfiguration : StandinConfiguration {
  IngresConfiguration() : StandinConfiguration("kve2eing") {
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
                "results": [{"columns": [{"name": "tid", "type": 30, "length": 4}], "rows": []}]},
               {"sql": "SELECT n FROM ending",
                "results": [{"columns": [{"name": "n", "type": 30, "length": 4}], "rows": [[1], [2]]}],
                "vendor": {"endSqlcode": 710}}]},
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
  }
  static IngresConfiguration& get() {
    static IngresConfiguration configuration;
    return configuration;
  }
};

class IngresTest : public StandinDmTest {
 protected:
  void SetUp() override {
    dir_ = IngresConfiguration::get().dir;
    clearCalls();
  }
  // Connects to a data source as scott (or with a connection string when
  // source holds "=").
  SQLHSTMT connect(const std::string& source, SQLHDBC* dbcOut = nullptr, SQLHENV* envOut = nullptr) {
    return connectAs(source, "scott", nullptr, dbcOut, envOut);
  }
};
