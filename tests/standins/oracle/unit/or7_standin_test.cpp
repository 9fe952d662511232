// The stand-in of the Oracle 7 call interface through its C functions, as
// the driver calls them: a logoff rolls back what is pending and a commit
// keeps it; a session dropped mid-fetch answers 3113, then 3114 to every
// later call; fetched NUMBER, DATE and text values and their indicators;
// odescr past the last column; the refusals of calls out of order or naming
// what is not there. The stand-in reads its script from
// KV_STANDIN_SCRIPT at its first logon, once a process: the tests share one
// script and its SQLite file, whether CTest runs each in a process of its own
// or the binary runs them all.
#include "tests/standins/oracle/or7_entries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The script and its SQLite file, one directory a process.
struct ScriptDirectory {
  ScriptDirectory() {
    char pattern[] = "/tmp/kvor7standinXXXXXX";
    const char* made = mkdtemp(pattern);
    dir = made ? made : "/tmp";
    std::ofstream(dir + "/script.json") << R"json({"servers": [{"name": "ORCL",
      "users": [{"name": "SCOTT", "password": "tiger"}],
      "sqlite": {"file": "orcl.db", "setup": ["CREATE TABLE t (n NUMBER(6,2), d DATE, s VARCHAR2(10))",
                                              "INSERT INTO t VALUES (-12.5, '2001-02-03 04:05:06', 'abc')",
                                              "INSERT INTO t VALUES (NULL, NULL, 'toolong')",
                                              "CREATE TABLE u (s VARCHAR2(5))"]},
      "rules": [{"match": "exact", "sql": "SELECT n FROM dropping",
                 "results": [{"columns": [{"name": "N", "type": 2}], "rows": [[1], [2], [3]]}],
                 "drop": {"step": "fetch", "row": 2}}]}]})json";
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

class Or7StandinTest : public ::testing::Test {
 protected:
  void SetUp() override { ScriptDirectory::get(); }
  void logon(or7lib::DataArea* lda, or7lib::HostDataArea* hda) {
    std::memset(lda, 0, sizeof(*lda));
    std::memset(hda, 0, sizeof(*hda));
    ASSERT_EQ(orlon(lda, hda, reinterpret_cast<const unsigned char*>("SCOTT/tiger@ORCL"), -1, nullptr, -1, 0), 0);
  }
  void run(or7lib::DataArea* lda, const char* sql) {
    or7lib::DataArea cda;
    std::memset(&cda, 0, sizeof(cda));
    ASSERT_EQ(oopen(&cda, lda, nullptr, -1, -1, nullptr, -1), 0);
    ASSERT_EQ(oparse(&cda, reinterpret_cast<const unsigned char*>(sql), -1, 1, 1), 0) << sql;
    ASSERT_EQ(oexec(&cda), 0) << sql << " " << cda.returnCode;
    ASSERT_EQ(oclose(&cda), 0);
  }
  int count(or7lib::DataArea* lda) {
    or7lib::DataArea cda;
    std::memset(&cda, 0, sizeof(cda));
    EXPECT_EQ(oopen(&cda, lda, nullptr, -1, -1, nullptr, -1), 0);
    EXPECT_EQ(oparse(&cda, reinterpret_cast<const unsigned char*>("SELECT count(*) FROM u"), -1, 0, 1), 0);
    char text[16] = {0};
    int16_t indicator = 0;
    uint16_t length = 0;
    EXPECT_EQ(odefin(&cda, 1, text, sizeof(text) - 1, or7lib::typeVarchar2, -1, &indicator, nullptr, -1, -1, &length,
                     nullptr),
              0);
    oexfet(&cda, 1, 0, 0);
    oclose(&cda);
    return std::atoi(text);
  }
};

TEST_F(Or7StandinTest, LogoffRollsBackAndCommitKeeps) {
  or7lib::DataArea lda;
  or7lib::HostDataArea hda;
  logon(&lda, &hda);
  const int before = count(&lda);
  ASSERT_EQ(ocof(&lda), 0);
  run(&lda, "INSERT INTO u (s) VALUES ('x')");
  EXPECT_EQ(count(&lda), before + 1);
  ASSERT_EQ(ologof(&lda), 0);
  logon(&lda, &hda);
  EXPECT_EQ(count(&lda), before);
  ASSERT_EQ(ocof(&lda), 0);
  run(&lda, "INSERT INTO u (s) VALUES ('y')");
  ASSERT_EQ(ocom(&lda), 0);
  ASSERT_EQ(ologof(&lda), 0);
  logon(&lda, &hda);
  EXPECT_EQ(count(&lda), before + 1);
  ologof(&lda);
}

TEST_F(Or7StandinTest, ValuesIndicatorsAndDescribe) {
  or7lib::DataArea lda;
  or7lib::HostDataArea hda;
  logon(&lda, &hda);
  or7lib::DataArea cda;
  std::memset(&cda, 0, sizeof(cda));
  ASSERT_EQ(oopen(&cda, &lda, nullptr, -1, -1, nullptr, -1), 0);
  ASSERT_EQ(oparse(&cda, reinterpret_cast<const unsigned char*>("SELECT n, d, s FROM t ORDER BY s"), -1, 0, 1), 0);
  int32_t size = 0, nameLength = 30, display = 0;
  int16_t type = 0, precision = 0, scale = 0, nullOk = 0;
  unsigned char name[31] = {0};
  ASSERT_EQ(odescr(&cda, 1, &size, &type, name, &nameLength, &display, &precision, &scale, &nullOk), 0);
  EXPECT_EQ(type, or7lib::typeNumber);
  EXPECT_EQ(precision, 6);
  EXPECT_EQ(scale, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name), size_t(nameLength)), "n");
  EXPECT_NE(odescr(&cda, 4, &size, &type, name, &nameLength, &display, &precision, &scale, &nullOk), 0);
  EXPECT_EQ(cda.returnCode, or7lib::codeNoMoreColumns);
  unsigned char numbers[2][22], dates[2][7], texts[2][5];
  int16_t indicators[3][2];
  uint16_t lengths[3][2];
  ASSERT_EQ(odefin(&cda, 1, numbers, 22, or7lib::typeNumber, -1, indicators[0], nullptr, -1, -1, lengths[0], nullptr), 0);
  ASSERT_EQ(odefin(&cda, 2, dates, 7, or7lib::typeDate, -1, indicators[1], nullptr, -1, -1, lengths[1], nullptr), 0);
  ASSERT_EQ(odefin(&cda, 3, texts, 5, or7lib::typeVarchar2, -1, indicators[2], nullptr, -1, -1, lengths[2], nullptr), 0);
  // The second row's text is cut to its buffer: 1406 for the fetch, the
  // full length in the indicator.
  EXPECT_NE(oexfet(&cda, 2, 0, 0), 0);
  EXPECT_EQ(cda.returnCode, or7lib::codeTruncated);
  EXPECT_EQ(cda.rowsProcessed, 2u);
  const unsigned char minus125[] = {0x3E, 0x59, 0x33, 0x66};  // -12.5
  ASSERT_EQ(lengths[0][0], sizeof(minus125));
  EXPECT_EQ(std::memcmp(numbers[0], minus125, sizeof(minus125)), 0);
  const unsigned char date[] = {120, 101, 2, 3, 5, 6, 7};
  EXPECT_EQ(std::memcmp(dates[0], date, 7), 0);
  EXPECT_EQ(indicators[0][1], -1);
  EXPECT_EQ(indicators[1][1], -1);
  EXPECT_EQ(indicators[2][1], 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(texts[1]), lengths[2][1]), "toolo");
  oclose(&cda);
  ologof(&lda);
}

// What the library refuses of a caller that calls out of order or names
// what is not there: a bind of a name the text has not (1036; names are
// the text's in any case), an execution with a variable of the text
// unbound (1008), a fetch before the cursor was executed or after the end
// of its rows was told (1002), a define past the select list (1007), and
// any call on a cursor that is closed (1001).
TEST_F(Or7StandinTest, CallsOutOfOrderOrNamingWhatIsNotThereAreRefused) {
  or7lib::DataArea lda;
  or7lib::HostDataArea hda;
  logon(&lda, &hda);
  or7lib::DataArea cda;
  std::memset(&cda, 0, sizeof(cda));
  auto text = [](const char* sql) { return reinterpret_cast<const unsigned char*>(sql); };
  char value[8] = "abc";
  int16_t indicator = 0;
  ASSERT_EQ(oopen(&cda, &lda, nullptr, -1, -1, nullptr, -1), 0);
  ASSERT_EQ(oparse(&cda, text("SELECT s FROM t WHERE s = :V001 OR s = ':V002'"), -1, 0, 1), 0);
  EXPECT_NE(obndra(&cda, text(":V002"), -1, value, 8, or7lib::typeCharz, -1, &indicator, nullptr, nullptr, 0, nullptr,
                   nullptr, -1, -1),
            0);
  EXPECT_EQ(cda.returnCode, or7lib::codeIllegalVariable);
  EXPECT_NE(ofen(&cda, 1), 0);
  EXPECT_EQ(cda.returnCode, or7lib::codeFetchSequence);
  char out[2][16];
  int16_t indicators[2];
  uint16_t lengths[2];
  EXPECT_NE(odefin(&cda, 5, out, 16, or7lib::typeVarchar2, -1, indicators, nullptr, -1, -1, lengths, nullptr), 0);
  EXPECT_EQ(cda.returnCode, or7lib::codeNoMoreColumns);
  ASSERT_EQ(odefin(&cda, 1, out, 16, or7lib::typeVarchar2, -1, indicators, nullptr, -1, -1, lengths, nullptr), 0);
  EXPECT_NE(oexfet(&cda, 2, 0, 0), 0);
  EXPECT_EQ(cda.returnCode, or7lib::codeNotAllBound);
  ASSERT_EQ(obndra(&cda, text(":v001"), -1, value, 8, or7lib::typeCharz, -1, &indicator, nullptr, nullptr, 0, nullptr,
                   nullptr, -1, -1),
            0);
  // One row of the two asked for: the end is told with it, and a fetch
  // after that is out of sequence.
  EXPECT_NE(oexfet(&cda, 2, 0, 0), 0);
  EXPECT_EQ(cda.returnCode, or7lib::codeNoData);
  EXPECT_EQ(cda.rowsProcessed, 1u);
  EXPECT_NE(ofen(&cda, 2), 0);
  EXPECT_EQ(cda.returnCode, or7lib::codeFetchSequence);
  ASSERT_EQ(oclose(&cda), 0);
  EXPECT_NE(oclose(&cda), 0);
  EXPECT_EQ(cda.returnCode, or7lib::codeInvalidCursor);
  EXPECT_NE(oexec(&cda), 0);
  EXPECT_EQ(cda.returnCode, or7lib::codeInvalidCursor);
  ologof(&lda);
}

TEST_F(Or7StandinTest, ADroppedSessionAnswers3113Then3114) {
  or7lib::DataArea lda;
  or7lib::HostDataArea hda;
  logon(&lda, &hda);
  or7lib::DataArea cda;
  std::memset(&cda, 0, sizeof(cda));
  ASSERT_EQ(oopen(&cda, &lda, nullptr, -1, -1, nullptr, -1), 0);
  ASSERT_EQ(oparse(&cda, reinterpret_cast<const unsigned char*>("SELECT n FROM dropping"), -1, 0, 1), 0);
  unsigned char number[22];
  int16_t indicator = 0;
  uint16_t length = 0;
  ASSERT_EQ(odefin(&cda, 1, number, 22, or7lib::typeNumber, -1, &indicator, nullptr, -1, -1, &length, nullptr), 0);
  ASSERT_EQ(oexfet(&cda, 1, 0, 0), 0);
  EXPECT_NE(ofen(&cda, 1), 0);
  EXPECT_EQ(cda.returnCode, or7lib::codeLinkLost);
  EXPECT_NE(ofen(&cda, 1), 0);
  EXPECT_EQ(cda.returnCode, or7lib::codeNotConnected);
  EXPECT_NE(ocom(&lda), 0);
  EXPECT_EQ(lda.returnCode, or7lib::codeNotConnected);
  unsigned char text[256];
  ASSERT_EQ(oerhms(&lda, or7lib::codeLinkLost, text, sizeof(text)), 0);
  EXPECT_NE(std::string(reinterpret_cast<char*>(text)).find("ORA-03113"), std::string::npos);
  oclose(&cda);
  EXPECT_NE(ologof(&lda), 0);
}

}  // namespace
