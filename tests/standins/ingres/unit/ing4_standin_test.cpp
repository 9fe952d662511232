// The stand-in of the Ingres run time through its C functions, as the
// driver calls them: a repeated query is unknown until defined, then runs
// with its values at the " $n=" places; dates go in as Ingres text and come
// out as Ingres text; a select loop holds its session; closing a cursor
// that is not open answers -30120; ERRORTEXT is the last error's text. The
// stand-in reads its script from KV_STANDIN_SCRIPT at its first call, once a
// process: the tests share one script and its SQLite file (a table each),
// whether CTest runs each in a process of its own or the binary runs them
// all.
#include "tests/standins/ingres/ing4_entries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The script and its SQLite file, one directory a process.
struct ScriptDirectory {
  ScriptDirectory() {
    char pattern[] = "/tmp/kving4standinXXXXXX";
    const char* made = mkdtemp(pattern);
    dir = made ? made : "/tmp";
    std::ofstream(dir + "/script.json") << R"json({"servers": [{"name": "II", "users": [{"name": "scott"}],
      "sqlite": {"file": "ii.db", "setup": ["CREATE TABLE t (k INTEGER, d DATE, s VARCHAR(8))",
                                            "INSERT INTO t VALUES (1, '1995-07-04 10:11:12', 'one')",
                                            "CREATE TABLE t1 (k INTEGER, d DATE, s VARCHAR(8))",
                                            "INSERT INTO t1 VALUES (1, '1995-07-04 10:11:12', 'one')",
                                            "CREATE TABLE t2 (k INTEGER, d DATE, s VARCHAR(8))",
                                            "INSERT INTO t2 VALUES (1, '1995-07-04 10:11:12', 'one')"]}}]})json";
    setenv("KV_STANDIN_SCRIPT", (dir + "/script.json").c_str(), 1);
  }
  ~ScriptDirectory() {
    std::error_code ignored;
    if (dir != "/tmp") std::filesystem::remove_all(dir, ignored);
  }
  static ScriptDirectory& get() {
    static ScriptDirectory directory;
    return directory;
  }
  std::string dir;
};

class Ing4StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptDirectory::get();
    IIsqInit(&sqlca_);
    IILQsidSessID(1);
    IIsqUser("scott");
    IIsqConnect(0, "II::demo", nullptr);
    ASSERT_EQ(sqlca_.sqlcode, 0);
  }
  void TearDown() override {
    IIsqInit(&sqlca_);
    IILQsidSessID(1);
    IIsqDisconnect();
  }
  void write(const char* text) { IIwritio(0, nullptr, 1, ing4lib::typeString, 0, text); }
  // The rows of a select loop over text, each value as text.
  std::vector<std::string> loop(const char* text) {
    IIsqInit(&sqlca_);
    write(text);
    IIretinit("C1", 0);
    std::vector<std::string> rows;
    while (IInextget()) {
      char value[32] = {0};
      int16_t indicator = 0;
      IIgetdomio(&indicator, 1, ing4lib::typeChar, 25, value);
      rows.push_back(indicator == -1 ? "NULL" : value);
    }
    return rows;
  }
  std::string errorText() {
    char text[128] = {0};
    IIeqiqio(nullptr, 1, ing4lib::typeString, sizeof(text), text, "ERRORTEXT");
    return text;
  }

  ing4lib::Sqlca sqlca_{};
};

TEST_F(Ing4StandinTest, ARepeatedQueryRunsOnceDefined) {
  int32_t key = 1;
  const char value[] = "\x03\x00uno";
  auto run = [&]() {
    IIsqInit(&sqlca_);
    IIsexec();
    EXPECT_EQ(IInexec(), 1);
    IIexExec(ing4lib::execRun, "C5", 18058, 100001);
    IIputdomio(nullptr, 1, ing4lib::typeVarchar, 0, value);
    IIputdomio(nullptr, 1, ing4lib::typeInteger, 4, &key);
    IIsyncup(nullptr, 0);
    return IInexec();
  };
  // Unknown: nothing ran.
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(loop("SELECT s FROM t1"), std::vector<std::string>{"one                      "});
  IIsqInit(&sqlca_);
  IIexDefine(ing4lib::defineBegin, "C5", 18058, 100001);
  write("UPDATE t1 SET s =");
  write(" $0=");
  IIputdomio(nullptr, 1, ing4lib::typeVarchar, 0, value);
  write(" WHERE k =");
  write(" $1=");
  IIputdomio(nullptr, 1, ing4lib::typeInteger, 4, &key);
  IIexDefine(ing4lib::defineEnd, "C5", 18058, 100001);
  EXPECT_EQ(IIerrtest(), 0);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(sqlca_.sqlerrd[2], 1);
  EXPECT_EQ(loop("SELECT s FROM t1"), std::vector<std::string>{"uno                      "});
  // Other ids name another query.
  IIsqInit(&sqlca_);
  IIsexec();
  IIexExec(ing4lib::execRun, "C5", 18058, 100002);
  IIsyncup(nullptr, 0);
  EXPECT_EQ(IInexec(), 1);
}

TEST_F(Ing4StandinTest, DatesGoInAndComeOutAsIngresText) {
  const char stamp[] = "31-Dec-1999 23:59:58    ";
  int32_t key = 2;
  IIsqInit(&sqlca_);
  IIsqPrepare(0, "S1", nullptr, 0, "INSERT INTO t2 (k, d) VALUES (?, ?)");
  ASSERT_EQ(sqlca_.sqlcode, 0);
  std::vector<uint64_t> storage((ing4lib::sqldaBytes(2) + 7) / 8);
  ing4lib::Sqlda* in = reinterpret_cast<ing4lib::Sqlda*>(storage.data());
  in->sqln = in->sqld = 2;
  in->sqlvar[0] = {ing4lib::typeInteger, 4, &key, nullptr, {0, {0}}};
  in->sqlvar[1] = {ing4lib::typeChar, 25, const_cast<char*>(stamp), nullptr, {0, {0}}};
  IIsqExStmt("S1", 1);
  IIsqDaIn(0, in);
  IIsyncup(nullptr, 0);
  ASSERT_EQ(sqlca_.sqlcode, 0) << errorText();
  EXPECT_EQ(loop("SELECT d FROM t2 ORDER BY k"),
            (std::vector<std::string>{"04-jul-1995 10:11:12     ", "31-dec-1999 23:59:58     "}));
}

TEST_F(Ing4StandinTest, ALoopHoldsTheSessionAndErrorsKeepTheirText) {
  IIsqInit(&sqlca_);
  write("SELECT k FROM t");
  IIretinit("C1", 0);
  ASSERT_EQ(IInextget(), 1);
  IIsqPrepare(0, "S2", nullptr, 0, "SELECT 1");
  EXPECT_LT(sqlca_.sqlcode, 0);
  EXPECT_NE(errorText().find("select loop"), std::string::npos);
  IIflush(nullptr, 0);
  IIsqInit(&sqlca_);
  IIsqPrepare(0, "S2", nullptr, 0, "SELECT * FROM missing");
  EXPECT_EQ(sqlca_.sqlcode, -30100);
  EXPECT_NE(errorText().find("missing"), std::string::npos);
  IIsqInit(&sqlca_);
  IIcsClose("C9", 18062, 4103);
  EXPECT_EQ(sqlca_.sqlcode, -30120);
}

}  // namespace
