// The SQL Server driver's unit tests run its classes on the stand-in
// DB-Library, whose servers answer from one script a process (the file
// KV_STANDIN_SCRIPT names, read at the first logon): the servers of every
// test file are here. SqlServerFixture makes a connection as the entry
// layer does and calls its ODBC operations; no error list is current
// between the calls, as between an application's calls.
#pragma once

#include "drivers/sqlserver/connection/ss_connection.h"
#include "drivers/sqlserver/statement/ss_statement.h"

#include "base/handles/base_env.h"
#include "entry/entry.h"
#include "tests/drivers/tsql/tsql_standin_script.h"
#include "tests/util/test_support.h"

#include <string>

namespace sstest {

// SS: plain rows, fixed-width columns as wide as a fixed type holds and
// wider, and a column of a type outside the driver's table whose values are
// bytes (240, a CLR user type's). NOINFO and CUTINFO: sp_server_info refused, or failing in its
// rows.
constexpr const char* script = R"json({"servers": [
  {"name": "SS", "users": [{"name": "sa", "password": "secret"}],
   "rules": [{"sql": "select many", "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1], [2], [3]]}]},
             {"sql": "select fixed", "results": [{"columns": [{"name": "c", "type": "char", "length": 8000},
                                                              {"name": "b", "type": "binary", "length": 4}],
                                                  "rows": [["ab", {"hex": "01"}]]}]},
             {"sql": "select widechar", "results": [{"columns": [{"name": "c", "type": "char", "length": 8001}],
                                                     "rows": [["ab"]]}]},
             {"sql": "select widebinary", "results": [{"columns": [{"name": "n", "type": "int"},
                                                                   {"name": "b", "type": "binary", "length": 2000000000}],
                                                       "rows": [[1, {"hex": "01"}]]}]},
             {"sql": "select udt", "results": [{"columns": [{"name": "u", "type": 240, "length": 40}],
                                                "rows": [[{"hex": "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F2021222324252627"}]]}]}]},
  {"name": "NOINFO", "users": [{"name": "sa", "password": "secret"}],
   "rules": [{"sql": "exec sp_server_info",
              "fail": {"number": 2812, "severity": 16, "text": "Could not find stored procedure 'sp_server_info'."}}]},
  {"name": "CUTINFO", "users": [{"name": "sa", "password": "secret"}],
   "rules": [{"sql": "exec sp_server_info",
              "fail": {"step": "fetch", "row": 2, "number": 1205, "severity": 13, "text": "chosen as deadlock victim"},
              "results": [{"columns": [{"name": "attribute_id", "type": "int"}, {"name": "attribute_name", "type": "varchar(60)"},
                                       {"name": "attribute_value", "type": "varchar(255)"}],
                           "rows": [[1, "DBMS_NAME", "SQL Server"], [2, "DBMS_VER", "4.2"]]}]}]}
]})json";

class SqlServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KvErrorKeeper::getErrorList(), nullptr);
    env_ = entryBuild<BaseEnv>(OdbcDriverNumber(7));
    connection_ = entryBuild<SSConnection>(static_cast<BaseEnv*>(env_));
    ASSERT_NE(connection_, nullptr);
  }
  void TearDown() override {
    if (connection_) {
      (void)connection_->SQLDisconnect();
      delete connection_;
    }
    delete env_;
    // Whatever a test did, the thread is left with no list current.
    EXPECT_EQ(KvErrorKeeper::getErrorList(), nullptr);
  }
  SQLRETURN connect(const std::string& server, const std::string& extra = "") {
    std::string text = "SRVR=" + server + ";UID=sa;PWD=secret" + extra;
    return connection_->SQLDriverConnect(nullptr, kvU(const_cast<char*>(text.c_str())), SQLSMALLINT(SQL_NTS), nullptr,
                                         0, nullptr, SQL_DRIVER_NOPROMPT);
  }
  SSStatement* newStatement() { return entryBuild<SSStatement>(static_cast<BaseConnection*>(connection_)); }
  // The first diagnostic of a handle's list: its SQLSTATE and text.
  static std::string firstError(BaseErrorList& list) {
    KvError* error = list.getErrorAtPos(0);
    return error ? kvC(error->getErrorText()) : "";
  }

  BaseEnv* env_ = nullptr;
  SSConnection* connection_ = nullptr;
};

}  // namespace sstest
