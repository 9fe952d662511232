// The fixture of the C++ end-to-end tests of the Transact-SQL drivers: a
// private unixODBC configuration (ODBCSYSINI, ODBCINI, HOME), a stand-in
// script named by KV_STANDIN_SCRIPT (its call log in KV_STANDIN_LOG), and
// the TDS test server (tests/standins/tds/tds_server.py) started on a free
// localhost port from the same script, with a freetds.conf (FREETDSCONF)
// whose sections name it. Made once per process; the server ends with the
// process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kvtds {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One section of freetds.conf: its name and the lines after host and port.
struct ConfSection {
  std::string name;
  std::string lines;
};

class TdsServers {
 public:
  TdsServers(const std::string& prefix, const std::string& script, const std::string& odbcinst,
             const std::vector<ConfSection>& sections, const char* serverScript) {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    dir_ = mkdtemp(&pattern[0]);
    std::ofstream(dir_ + "/script.json") << script;
    std::ofstream(dir_ + "/odbcinst.ini") << odbcinst;
    std::ofstream(dir_ + "/user.ini") << "";
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    setenv("ODBCINI", (dir_ + "/user.ini").c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    setenv("KV_STANDIN_SCRIPT", (dir_ + "/script.json").c_str(), 1);
    setenv("KV_STANDIN_LOG", (dir_ + "/standin.log").c_str(), 1);
    const std::string portFile = dir_ + "/port";
    pid_ = fork();
    if (pid_ == 0) {
      // The server ends with this process, however it ends.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1);
      execl("/usr/bin/python3", "python3", serverScript, "--script", (dir_ + "/script.json").c_str(), "--port-file",
            portFile.c_str(), "--log", (dir_ + "/tds.log").c_str(), "--workdir", dir_.c_str(), (char*)nullptr);
      _exit(127);
    }
    for (int i = 0; i < 1500 && !std::filesystem::exists(portFile); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string port = readFile(portFile);
    std::ofstream conf(dir_ + "/freetds.conf");
    for (const ConfSection& section : sections)
      conf << "[" << section.name << "]\n\thost = 127.0.0.1\n\tport = " << port << "\n" << section.lines;
    conf.close();
    setenv("FREETDSCONF", (dir_ + "/freetds.conf").c_str(), 1);
  }
  ~TdsServers() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TdsServers(const TdsServers&) = delete;
  TdsServers& operator=(const TdsServers&) = delete;

  const std::string& dir() const { return dir_; }
  std::string standinLog() const { return readFile(dir_ + "/standin.log"); }
  std::string tdsLog() const { return readFile(dir_ + "/tds.log"); }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

struct Diag {
  std::string state;
  SQLINTEGER native = 0;
  std::string text;
};

// Every diagnostic of the handles, oldest first.
inline std::vector<Diag> diags(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  std::vector<Diag> out;
  for (;;) {
    SQLCHAR state[6] = {0}, text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLError(env, dbc, stmt, state, &native, text, sizeof(text), &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    out.push_back({reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(text)});
  }
  return out;
}

// A test of a Transact-SQL driver through the Driver Manager, run against
// one of its two servers (the test's parameter: "standin" for the stand-in
// library, else the TDS test server through FreeTDS): one environment and
// connection made at SetUp, a statement made when first asked for, all freed
// at TearDown. A test that disconnects sets stmt_ to null (the disconnect
// freed it).
class TdsDriverTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The driver's connection string to the test's server.
  virtual std::string serverConnectionString() const = 0;

  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
  }
  void TearDown() override {
    if (stmt_) SQLFreeStmt(stmt_, SQL_DROP);
    SQLDisconnect(dbc_);
    SQLFreeConnect(dbc_);
    SQLFreeEnv(env_);
  }
  bool standin() const { return std::string(GetParam()) == "standin"; }
  std::string connectionString(const std::string& extra = "") const { return serverConnectionString() + extra; }
  SQLRETURN connect(const std::string& extra = "") {
    const std::string text = connectionString(extra);
    SQLCHAR out[512];
    SQLSMALLINT length = 0;
    return SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, out, sizeof(out), &length,
                            SQL_DRIVER_NOPROMPT);
  }
  SQLHSTMT statement() {
    if (!stmt_) {
      EXPECT_EQ(SQLAllocStmt(dbc_, &stmt_), SQL_SUCCESS);
    }
    return stmt_;
  }
  // The state of the first diagnostic of all three handles, of the
  // environment and connection only.
  std::string lastState() {
    const std::vector<Diag> d = diags(env_, dbc_, stmt_);
    return d.empty() ? "" : d.front().state;
  }
  std::string connectionState() {
    const std::vector<Diag> d = diags(env_, dbc_, nullptr);
    return d.empty() ? "" : d.front().state;
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
};

}  // namespace kvtds
