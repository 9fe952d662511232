// What the stand-in core's tests share: a fixture that starts each test with
// an empty registry, default hooks and an empty in-memory call log, and a
// scratch folder for SQLite files and logs.
#pragma once

#include "tests/standins/core/standin_call_log.h"
#include "tests/standins/core/standin_server.h"
#include "tests/standins/core/standin_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kvstandin {

class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Registry::instance().clear();
    Registry::instance().setHooks(SqliteHooks());
    CallLog::instance().keepInMemory(true);
    CallLog::instance().clear();
    CallLog::instance().setFile("", nullptr);
    char pattern[] = "/tmp/kvstandinXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
  }
  void TearDown() override {
    Registry::instance().clear();
    CallLog::instance().setFile("", nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  std::string path(const std::string& name) const { return scratch_ + "/" + name; }

  // Loads a script's text (relative names from the scratch folder) and
  // fails the test when it does not read.
  void load(const std::string& json) {
    Status status = Registry::instance().loadScriptText(json, scratch_);
    ASSERT_TRUE(status.isOk()) << status.toString();
  }

  std::unique_ptr<Session> logon(const std::string& server, const std::string& user = "scott",
                                 const std::string& password = "tiger", const std::string& database = "") {
    std::unique_ptr<Session> session;
    Status status = Registry::instance().logon({server, user, password, database}, &session);
    EXPECT_TRUE(status.isOk()) << status.toString();
    return session;
  }

  // Prepares and executes; the statement, or nullptr with a test failure.
  std::unique_ptr<Statement> run(Session& session, const std::string& sql) {
    std::unique_ptr<Statement> statement;
    Status status = session.prepare(sql, &statement);
    EXPECT_TRUE(status.isOk()) << sql << ": " << status.toString();
    if (!status.isOk()) return nullptr;
    status = statement->execute();
    EXPECT_TRUE(status.isOk()) << sql << ": " << status.toString();
    return status.isOk() ? std::move(statement) : nullptr;
  }

  // Every row of the current result set, each as its values' toString()
  // joined by "|".
  static std::vector<std::string> rows(Statement& statement) {
    std::vector<std::string> out;
    for (;;) {
      Row row;
      bool done = false;
      Status status = statement.fetch(&row, &done);
      EXPECT_TRUE(status.isOk()) << status.toString();
      if (!status.isOk() || done) return out;
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i].toString();
      out.push_back(line);
    }
  }

  std::string scratch_;
};

}  // namespace kvstandin
