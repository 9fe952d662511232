// The glue between the Informix driver and its client library, over the
// stand-in: contexts made, switched and released; a wrapped call connects
// first when needed; a connect that fails leaves its own failure in the
// driver's SQLCA, never the SQLCODE of an earlier call; the SQLCA copied
// after every call; a switch to no context sends nothing to the library.
// The stand-in reads its script at its first connect.
#include "drivers/informix/client/inf_glue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The script, one a process: the stand-in reads it at its first connect.
struct Script {
  static Script& get() {
    static Script script;
    return script;
  }
  Script() {
    char pattern[] = "/tmp/kvinfglueXXXXXX";
    const char* made = mkdtemp(pattern);
    dir = made ? made : "/tmp";
    std::ofstream(dir + "/script.json") << R"json({"callLog": "calls.log", "servers": [{"name": "srv",
      "users": [{"name": "alice", "password": "secret"}],
      "sqlite": {"file": "glue.db", "setup": ["CREATE TABLE t (n INTEGER)"]}}]})json";
    setenv("KV_STANDIN_SCRIPT", (dir + "/script.json").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~Script() {
    std::error_code ignored;
    if (dir != "/tmp") std::filesystem::remove_all(dir, ignored);
  }
  // The lines of the stand-in's call log so far.
  size_t calls() const {
    std::ifstream in(dir + "/calls.log");
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
  std::string dir;
};

void fillBlock(InfClient& client, const char* user, const char* password) {
  InfConnectBlock* block = client.connectBlock();
  std::memset(block, 0, sizeof(*block));
  block->hostLength = infConnectNoValue;
  std::strcpy(block->user, user);
  block->userLength = uint8_t(std::strlen(user));
  std::strcpy(block->password, password);
  block->passwordLength = uint8_t(std::strlen(password));
}

TEST(InfGlueTest, ContextsAreMadeSwitchedAndReleased) {
  Script::get();
  InfClient client;
  EXPECT_TRUE(client.needsConnect());
  fillBlock(client, "alice", "secret");
  InfContext* first = client.makeContext();
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(client.needsConnect());
  InfContext* second = client.makeContext();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(client.switchContext(first), second);
  EXPECT_EQ(client.database("db"), 0);
  EXPECT_EQ(client.sqlcode(), 0);
  EXPECT_EQ(client.sqlca().sqlwarn[infWarnOnLine], 'W');
  // A statement on the closed database fails with the library's SQLCODE.
  EXPECT_EQ(client.switchContext(second), first);
  EXPECT_EQ(client.prepare("S0001", "SELECT n FROM t"), nullptr);
  EXPECT_EQ(client.sqlcode(), -349);
  EXPECT_EQ(client.releaseContext(first), second);
  EXPECT_TRUE(client.needsConnect());
  client.releaseContext(second);
  EXPECT_TRUE(client.needsConnect());
  EXPECT_EQ(client.exit(), 0);
}

TEST(InfGlueTest, AWrappedCallConnectsFirstAndAFailedConnectLeavesItsOwnReason) {
  Script::get();
  InfClient client;
  fillBlock(client, "alice", "secret");
  // Needs-connect set: the call connects with the block.
  EXPECT_EQ(client.database("db"), 0);
  EXPECT_FALSE(client.needsConnect());
  EXPECT_EQ(client.prepare("S0001", "SELECT n FROM nowhere"), nullptr);
  EXPECT_EQ(client.sqlcode(), -206);
  client.exit();
  // The next connect is refused: the call fails without reaching the
  // library, and the SQLCA says why, not what the last call said.
  fillBlock(client, "alice", "wrong");
  EXPECT_EQ(client.database("db"), 1);
  EXPECT_EQ(client.sqlcode(), -951);
  EXPECT_STREQ(client.sqlca().sqlerrm, "alice");
  EXPECT_TRUE(client.needsConnect());
  EXPECT_EQ(client.currentContext(), nullptr);
}

// A connection without a context (never logged on, or let go) sends
// nothing: the library is never handed a null context, and the SQLCA says
// there is no connection rather than what the last call left.
TEST(InfGlueTest, ASwitchToNoContextSendsNothing) {
  Script::get();
  {
    InfClient client;
    fillBlock(client, "alice", "secret");
    InfContext* context = client.makeContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(client.database("db"), 0);
    EXPECT_EQ(client.prepare("S0001", "SELECT n FROM nowhere"), nullptr);
    EXPECT_EQ(client.sqlcode(), -206);
    client.releaseContext(context);
  }
  const size_t before = Script::get().calls();
  ASSERT_GT(before, 0u);
  InfClient client(nullptr);
  EXPECT_EQ(client.beginWork(), 1);
  EXPECT_EQ(client.sqlcode(), infNoConnection);
  EXPECT_EQ(client.sqlca().sqlcode, infNoConnection);
  EXPECT_EQ(client.statement(" SET ISOLATION TO DIRTY READ"), 1);
  EXPECT_EQ(client.commit(), 1);
  EXPECT_EQ(client.sqlcode(), infNoConnection);
  EXPECT_EQ(Script::get().calls(), before);
  EXPECT_EQ(client.currentContext(), nullptr);
}

}  // namespace
