// The glue between the Informix driver and its client library, over the
// stand-in: contexts made, switched and released; a wrapped call connects
// first when needed; a connect that fails leaves its own failure in the
// driver's SQLCA, never the SQLCODE of an earlier call; the SQLCA copied
// after every call. The stand-in reads its script at its first connect.
#include "drivers/informix/glue/inf_glue.h"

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
    std::ofstream(dir + "/script.json") << R"json({"servers": [{"name": "srv",
      "users": [{"name": "alice", "password": "secret"}],
      "sqlite": {"file": "glue.db", "setup": ["CREATE TABLE t (n INTEGER)"]}}]})json";
    setenv("KV_STANDIN_SCRIPT", (dir + "/script.json").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~Script() {
    std::error_code ignored;
    if (dir != "/tmp") std::filesystem::remove_all(dir, ignored);
  }
  std::string dir;
};

void fillBlock(const char* user, const char* password) {
  InfConnectBlock* block = infConnectBlock();
  std::memset(block, 0, sizeof(*block));
  block->hostLength = infConnectNoValue;
  std::strcpy(block->user, user);
  block->userLength = uint8_t(std::strlen(user));
  std::strcpy(block->password, password);
  block->passwordLength = uint8_t(std::strlen(password));
}

TEST(InfGlueTest, ContextsAreMadeSwitchedAndReleased) {
  Script::get();
  InfClientLock lock;
  EXPECT_TRUE(infNeedsConnect());
  fillBlock("alice", "secret");
  InfContext* first = infMakeContext();
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(infNeedsConnect());
  InfContext* second = infMakeContext();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(infSwitchContext(first), second);
  EXPECT_EQ(infDatabase("db"), 0);
  EXPECT_EQ(infSqlcode(), 0);
  EXPECT_EQ(infSqlca().sqlwarn[infWarnOnLine], 'W');
  // A statement on the closed database fails with the library's SQLCODE.
  EXPECT_EQ(infSwitchContext(second), first);
  EXPECT_EQ(infPrepare("S0001", "SELECT n FROM t"), nullptr);
  EXPECT_EQ(infSqlcode(), -349);
  EXPECT_EQ(infReleaseContext(first), second);
  EXPECT_TRUE(infNeedsConnect());
  infReleaseContext(second);
  EXPECT_TRUE(infNeedsConnect());
  EXPECT_EQ(infExit(), 0);
}

TEST(InfGlueTest, AWrappedCallConnectsFirstAndAFailedConnectLeavesItsOwnReason) {
  Script::get();
  InfClientLock lock;
  fillBlock("alice", "secret");
  // Needs-connect set: the call connects with the block.
  EXPECT_EQ(infDatabase("db"), 0);
  EXPECT_FALSE(infNeedsConnect());
  EXPECT_EQ(infPrepare("S0001", "SELECT n FROM nowhere"), nullptr);
  EXPECT_EQ(infSqlcode(), -206);
  infExit();
  // The next connect is refused: the call fails without reaching the
  // library, and the SQLCA says why, not what the last call said.
  fillBlock("alice", "wrong");
  EXPECT_EQ(infDatabase("db"), 1);
  EXPECT_EQ(infSqlcode(), -951);
  EXPECT_STREQ(infSqlca().sqlerrm, "alice");
  EXPECT_TRUE(infNeedsConnect());
  EXPECT_EQ(infGetContext(), nullptr);
}

}  // namespace
