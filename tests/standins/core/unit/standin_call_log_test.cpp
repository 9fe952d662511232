// The call log: lines that read back as written, the in-memory view, and one
// file written by several threads and processes without mixed lines.
#include "standin_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <thread>

namespace kvstandin {
namespace {

std::vector<std::string> fileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(StandinCallRecord, LinesReadBackAsWritten) {
  struct Case {
    CallRecord record;
    const char* line;
  } cases[] = {
      {{"oopen", {}}, "oopen"},
      {{"oparse", {{"cursor", "1"}, {"sql", "SELECT a FROM t WHERE b = :V001"}}},
       "oparse\tcursor=1\tsql=SELECT a FROM t WHERE b = :V001"},
      {{"dbcmd", {{"sql", "select 1\nselect\t2"}}}, "dbcmd\tsql=select 1\\nselect\\t2"},
      {{"f", {{"path", "C:\\dir\\x"}, {"eq", "a=b=c"}, {"cr", "\r"}}}, "f\tpath=C:\\\\dir\\\\x\teq=a=b=c\tcr=\\r"},
      {{"f", {{"empty", ""}, {"", "keyless"}}}, "f\tempty=\t=keyless"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.record.line(), c.line);
    CallRecord back;
    ASSERT_TRUE(CallRecord::parse(std::string(c.line) + "\n", &back)) << c.line;
    EXPECT_EQ(back.function, c.record.function);
    EXPECT_EQ(back.args, c.record.args) << c.line;
  }
  CallRecord record{"f", {{"a", "1"}, {"a", "2"}}};
  EXPECT_EQ(record.arg("a"), "1");
  EXPECT_EQ(record.arg("b"), "");
  for (const char* bad : {"", "\tx=1", "f\tnoequals", "\n"}) {
    CallRecord ignored;
    EXPECT_FALSE(CallRecord::parse(bad, &ignored)) << bad;
  }
}

class StandinCallLogTest : public StandinTest {};

TEST_F(StandinCallLogTest, InMemoryView) {
  CallLog& log = CallLog::instance();
  log.write("orlon", {{"user", "scott"}, {"server", "ORCL"}});
  log.write("oopen", {{"cursor", "1"}});
  log.write("oclose", {{"cursor", "1"}});
  EXPECT_EQ(log.functions(), (std::vector<std::string>{"orlon", "oopen", "oclose"}));
  EXPECT_EQ(log.lines().at(0), "orlon\tuser=scott\tserver=ORCL");
  EXPECT_EQ(log.records().at(1).arg("cursor"), "1");
  log.clear();
  EXPECT_TRUE(log.functions().empty());
  log.keepInMemory(false);
  log.write("ologof");
  EXPECT_TRUE(log.functions().empty());
}

TEST_F(StandinCallLogTest, FileFromScriptAndRefusedPath) {
  load(R"json({"callLog": "calls.log", "servers": []})json");
  EXPECT_EQ(CallLog::instance().filePath(), path("calls.log"));
  CallLog::instance().write("dbopen", {{"server", "SYB"}});
  CallLog::instance().write("dbcmd", {{"sql", "select 1"}});
  EXPECT_EQ(fileLines(path("calls.log")), (std::vector<std::string>{"dbopen\tserver=SYB", "dbcmd\tsql=select 1"}));
  std::string error;
  EXPECT_FALSE(CallLog::instance().setFile(path("no/such/dir/calls.log"), &error));
  EXPECT_NE(error.find("does not open"), std::string::npos) << error;
  EXPECT_EQ(CallLog::instance().filePath(), "");
  // A script whose log does not open is refused whole.
  Status status = Registry::instance().loadScriptText(
      R"json({"callLog": "no/such/dir/x.log", "servers": [{"name": "X"}]})json", scratch_);
  EXPECT_EQ(status.condition(), Condition::Misuse);
  EXPECT_FALSE(Registry::instance().server("X"));
}

// Four threads here and two other processes append to one file; every line
// arrives whole, and each writer's lines keep their order.
TEST_F(StandinCallLogTest, ThreadsAndProcessesShareOneFile) {
  constexpr int kLines = 300;
  const std::string file = path("shared.log");
  ASSERT_TRUE(CallLog::instance().setFile(file, nullptr));
  CallLog::instance().keepInMemory(false);
  // A long SQL text makes a line far larger than a pipe's atomic write.
  const std::string longText(9000, 'x');
  auto writeLines = [&](const std::string& writer) {
    for (int i = 0; i < kLines; ++i) {
      CallLog::instance().write("oexec", {{"writer", writer}, {"n", std::to_string(i)}, {"sql", longText}});
    }
  };
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A process of its own opens the file itself.
      bool opened = CallLog::instance().setFile(file, nullptr);
      writeLines("process" + std::to_string(p));
      _exit(opened ? 0 : 1);
    }
    children.push_back(child);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(writeLines, "thread" + std::to_string(t));
  for (std::thread& thread : threads) thread.join();
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::map<std::string, int> next;
  std::vector<std::string> lines = fileLines(file);
  EXPECT_EQ(lines.size(), 6u * kLines);
  for (const std::string& line : lines) {
    CallRecord record;
    ASSERT_TRUE(CallRecord::parse(line, &record)) << line.substr(0, 80);
    ASSERT_EQ(record.function, "oexec");
    ASSERT_EQ(record.arg("sql"), longText);
    int& expected = next[record.arg("writer")];
    EXPECT_EQ(record.arg("n"), std::to_string(expected)) << record.arg("writer");
    ++expected;
  }
  EXPECT_EQ(next.size(), 6u);
}

// What a process that loads a driver through the Driver Manager does: the
// script and the log file from the environment, read once. Run in a child
// process, so that the once-only reading is that process's own.
TEST_F(StandinCallLogTest, ConfiguredFromTheEnvironment) {
  const std::string script = path("script.json");
  std::ofstream(script) << R"json({"callLog": "ignored.log", "servers": [{"name": "ENV",
      "users": [{"name": "u", "password": "p"}]}]})json";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("KV_STANDIN_SCRIPT", script.c_str(), 1);
    setenv("KV_STANDIN_LOG", path("env.log").c_str(), 1);
    int failures = 0;
    if (!Registry::instance().loadScriptFromEnvironment().isOk()) failures |= 1;
    if (!Registry::instance().server("ENV")) failures |= 2;
    // Read once: a changed variable is not read again.
    setenv("KV_STANDIN_SCRIPT", "/no/such/script.json", 1);
    if (!Registry::instance().loadScriptFromEnvironment().isOk()) failures |= 4;
    CallLog::instance().write("env", {{"a", "1"}});
    if (!CallLog::instance().functions().empty()) failures |= 8;   // nobody reads memory here
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(fileLines(path("env.log")), (std::vector<std::string>{"env\ta=1"}));
  EXPECT_TRUE(fileLines(path("ignored.log")).empty());

  // A script that does not read: the status says why, in every call, and
  // no call log is left behind.
  std::ofstream(path("bad.json")) << "{\"servers\": [\n  {\"name\": 1}]}";
  child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("KV_STANDIN_SCRIPT", path("bad.json").c_str(), 1);
    setenv("KV_STANDIN_LOG", path("bad.log").c_str(), 1);
    Status first = Registry::instance().loadScriptFromEnvironment();
    Status second = Registry::instance().loadScriptFromEnvironment();
    bool good = first.condition() == Condition::Misuse && second.condition() == Condition::Misuse &&
                first.error().text.find("bad.json: line 2, column 12") != std::string::npos;
    _exit(good ? 0 : 1);
  }
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(std::ifstream(path("bad.log")).good());
}

}  // namespace
}  // namespace kvstandin
