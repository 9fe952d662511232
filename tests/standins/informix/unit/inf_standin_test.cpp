// The stand-in of the Informix client library through its C functions, as
// the driver's glue calls them: connecting and DATABASE with the engine and
// ANSI warnings the script drives, a prepared query described and fetched
// into the caller's buffers, the SQLite mode's refusals of string literals
// (their SQLCODE and position), SERIAL numbers and their sqlerrd[1], the
// scripted SQLCA values, and the value forms of DECIMAL, DATE and DATETIME.
// The stand-in reads its script from KV_STANDIN_SCRIPT at its first connect
// (each test runs in a process of its own).
#include "tests/standins/informix/inf_entries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The script and its SQLite file, one directory a process: the stand-in
// reads KV_STANDIN_SCRIPT once, at its first connect.
struct ScriptDirectory {
  // Makes a fresh directory from the template, which mkdtemp fills in place and so must be a
  // writable array; if mkdtemp fails, the script is written straight into /tmp instead.
  ScriptDirectory() {
    char pattern[] = "/tmp/kvinfstandinXXXXXX";
    const char* made = mkdtemp(pattern);
    dir = made ? made : "/tmp";
    // The tests rely on every value here: server ol_srv with engine online and ANSI database
    // ansidb, user alice with password secret, and table t holding one row whose SERIAL id is 1.
    // There are two exact rules: the DELETE answers 3 rows with vendor values for sqlerrd, and the
    // SELECT fails at describe with -206 and sqlerrm "missing".
    std::ofstream(dir + "/script.json") << R"json({"servers": [{"name": "ol_srv",
      "settings": {"engine": "online", "ansi": "ansidb", "version": "5.01"},
      "users": [{"name": "alice", "password": "secret"}],
      "sqlite": {"file": "srv.db", "setup": [
        "CREATE TABLE t (id SERIAL, name CHAR(6), price DECIMAL(8,2), born DATE, blob BYTE, stamp \"DATETIME YEAR TO SECOND\")",
        "INSERT INTO t VALUES (1, 'ab', 12.5, '1995-07-04', NULL, '1995-07-04 10:11:12')"]},
      "rules": [{"match": "exact", "sql": "DELETE FROM scripted",
                 "results": [{"count": 3}], "vendor": {"sqlerrd2": "3", "sqlerrd5": "77"}},
                {"match": "exact", "sql": "SELECT * FROM missing",
                 "fail": {"step": "describe", "number": -206, "text": "The specified table (%s) is not in the database."},
                 "vendor": {"sqlerrm": "missing"}}]}]})json";
    setenv("KV_STANDIN_SCRIPT", (dir + "/script.json").c_str(), 1);
  }
  ~ScriptDirectory() {
    std::error_code ignored;
    // When mkdtemp failed, dir is /tmp itself, so removal is skipped rather than wiping /tmp.
    if (dir != "/tmp") std::filesystem::remove_all(dir, ignored);
  }
  // This function-local static is built on the first SetUp and destroyed at process exit, so the
  // script outlives every test's connection.
  static ScriptDirectory& get() {
    static ScriptDirectory directory;
    return directory;
  }
  std::string dir;
};

class InfStandinTest : public ::testing::Test {
 protected:
  void SetUp() override { ScriptDirectory::get(); }
  // Only a test that got a context from connect has one to close; the rest leave context_ null.
  void TearDown() override {
    if (context_) _wsqlexit(context_);
  }
  // The field must have room for the text and its terminator; the length byte, when given, gets
  // the text's size without the terminator.
  static void put(char* field, uint8_t* length, const char* text) {
    std::strcpy(field, text);
    if (length) *length = uint8_t(std::strlen(text));
  }
  void connect(const char* database) {
    inflib::ConnectBlock block;
    std::memset(&block, 0, sizeof(block));
    // Every length starts as connectNoValue, so a field that put does not fill stays marked as
    // having no value.
    block.hostLength = block.userLength = block.passwordLength = inflib::connectNoValue;
    put(block.host, &block.hostLength, "ol_srv");
    put(block.user, &block.userLength, "alice");
    put(block.password, &block.passwordLength, "secret");
    context_ = _iqconnect(&block);
    ASSERT_NE(context_, nullptr);
    ASSERT_EQ(_wiqdbase(context_, database, 0), 0);
  }
  // The SQLCODE and message of the last call, for failure messages.
  std::string why() const {
    // The buffer is zero-filled so message is a terminated string even when _rgetmsg writes
    // nothing into it.
    char message[256] = {0};
    _rgetmsg(context_, sqlca().sqlcode, message, sizeof(message));
    return std::to_string(sqlca().sqlcode) + " " + message + " (" + sqlca().sqlerrm + ")";
  }
  // Each call copies the context's SQLCA afresh, so it always shows the state left by the most
  // recent library call.
  inflib::Sqlca sqlca() const {
    inflib::Sqlca out;
    _WCopySqlcaStruct(context_, &out);
    return out;
  }
  inflib::Context* context_ = nullptr;
};

// Opening ansidb warns both on the online engine and on ANSI mode, because the settings name
// ansidb as ANSI; the plain database opened after the close clears only the ANSI warning.
TEST_F(InfStandinTest, DatabaseWarningsTellTheEngineAndAnsiMode) {
  connect("ansidb");
  EXPECT_EQ(sqlca().sqlwarn[inflib::warnOnLine], 'W');
  EXPECT_EQ(sqlca().sqlwarn[inflib::warnAnsi], 'W');
  ASSERT_EQ(_wiqdbclose(context_), 0);
  ASSERT_EQ(_wiqdbase(context_, "plain", 0), 0);
  EXPECT_EQ(sqlca().sqlwarn[inflib::warnAnsi], ' ');
}

// With no context to read, the SQLCA is taken with a null context, and the refusal puts the user's
// name in sqlerrm.
TEST_F(InfStandinTest, AWrongPasswordGivesNoContextAndItsReason) {
  inflib::ConnectBlock block;
  std::memset(&block, 0, sizeof(block));
  block.hostLength = block.userLength = block.passwordLength = inflib::connectNoValue;
  put(block.user, &block.userLength, "alice");
  put(block.password, &block.passwordLength, "wrong");
  EXPECT_EQ(_iqconnect(&block), nullptr);
  inflib::Sqlca out;
  _WCopySqlcaStruct(nullptr, &out);
  EXPECT_EQ(out.sqlcode, -951);
  EXPECT_STREQ(out.sqlerrm, "alice");
}

TEST_F(InfStandinTest, APreparedQueryIsDescribedAndFetchedIntoTheCallersBuffers) {
  connect("plain");
  inflib::Cursor* statement = _wiqnprep(context_, "S0001", "SELECT name, price, born, stamp FROM t", 0);
  ASSERT_NE(statement, nullptr) << why();
  inflib::Sqlda* output = nullptr;
  ASSERT_EQ(_wiqdescribe(context_, statement, &output, 0), 0);
  ASSERT_EQ(output->sqld, 4);
  EXPECT_EQ(output->sqlvar[0].sqltype & inflib::typeMask, inflib::typeChar);
  EXPECT_EQ(output->sqlvar[0].sqllen, 6);
  EXPECT_EQ(output->sqlvar[1].sqltype & inflib::typeMask, inflib::typeDecimal);
  // A DECIMAL's sqllen is its precision times 256 plus its scale: for DECIMAL(8,2) that is 8*256+2
  // = 2050.
  EXPECT_EQ(output->sqlvar[1].sqllen, 8 * 256 + 2);
  EXPECT_EQ(output->sqlvar[2].sqltype & inflib::typeMask, inflib::typeDate);
  EXPECT_EQ(output->sqlvar[3].sqllen, inflib::qualifier(14, inflib::fieldYear, inflib::fieldSecond));
  char name[7] = {0};
  inflib::Decimal price;
  inflib::Date born = 0;
  inflib::Dtime stamp{};
  // The receiving Dtime takes the described qualifier, so the fetch fills the YEAR TO SECOND
  // fields.
  stamp.qualifier = int16_t(output->sqlvar[3].sqllen);
  int16_t indicators[4] = {0};
  // The CHAR(6) column is read as host text into 7 bytes, which leaves room for a terminator after
  // the six padded characters.
  output->sqlvar[0].sqltype = inflib::hostChar;
  output->sqlvar[0].sqllen = sizeof(name);
  output->sqlvar[0].sqldata = name;
  output->sqlvar[1].sqldata = reinterpret_cast<char*>(&price);
  output->sqlvar[2].sqldata = reinterpret_cast<char*>(&born);
  output->sqlvar[3].sqldata = reinterpret_cast<char*>(&stamp);
  for (int i = 0; i < 4; ++i) output->sqlvar[i].sqlind = &indicators[i];
  inflib::Cursor* cursor = _wiqlocate_cursor(context_, "S0002", inflib::locateCursor, 0, 0);
  ASSERT_EQ(_wiqcddcl(context_, cursor, "S0002", statement, 0), 0);
  ASSERT_EQ(_wiqdcopen(context_, cursor, nullptr, 0, 0, 0), 0);
  const inflib::FetchSpec next = {inflib::fetchNext, 0};
  ASSERT_EQ(_wiqcftch(context_, cursor, 0, output, 0, &next), 0);
  EXPECT_STREQ(name, "ab    ");  // blank-padded to CHAR(6)
  double real = 0;
  ASSERT_EQ(dectodbl(&price, &real), 0);
  EXPECT_EQ(real, 12.5);
  // Day 1 is 1900-01-01. The years 1900 through 1994 give 95*365 + 23 leap days = 34698, and
  // January through June 1995 plus 4 days give 185, for a total of 34883.
  EXPECT_EQ(born, 34883);  // 1995-07-04
  char text[inflib::dtimeTextBytes] = {0};
  ASSERT_EQ(dttoasc(&stamp, text), 0);
  EXPECT_STREQ(text, "1995-07-04 10:11:12");
  EXPECT_EQ(_wiqcftch(context_, cursor, 0, output, 0, &next), inflib::sqlNotFound);
  // The caller frees the Sqlda that _wiqdescribe handed back.
  std::free(output);
}

// Each position is the offset just past the literal's closing quote. For example, "INSERT INTO t
// (name) VALUES (" is 29 characters and the quoted 300 x's take 302 more. The two -617 cases name
// the BYTE column blob, first by its name and then as the fifth value in column order.
TEST_F(InfStandinTest, StringLiteralsTheServerRefusesCarryTheirCodeAndPosition) {
  connect("plain");
  struct Case {
    std::string sql;
    int32_t code;
    int32_t position;
  };
  const std::string longText(300, 'x');
  const Case cases[] = {
      {"INSERT INTO t (name) VALUES ('" + longText + "')", -280, 29 + 302},
      {"INSERT INTO t (id, blob) VALUES (5, '0a0b')", -617, 42},
      {"INSERT INTO t VALUES (5, 'x', 1, NULL, '0a0b', NULL)", -617, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(_wiqnprep(context_, "S0001", c.sql.c_str(), 0), nullptr);
    EXPECT_EQ(sqlca().sqlcode, c.code) << why();
    EXPECT_EQ(sqlca().sqlerrd[inflib::errdPosition], c.position);
  }
}

// The insert asks for id 0 and gets 2, the SERIAL after the existing 1. The DELETE's row counts
// come from the rule, and the failing SELECT's message is the rule's text with its %s left
// unfilled.
TEST_F(InfStandinTest, AnInsertGetsTheNextSerialAndScriptedValuesFillTheSqlca) {
  connect("plain");
  inflib::Cursor* statement = _wiqnprep(context_, "S0001", "INSERT INTO t (id, name) VALUES (0, 'new')", 0);
  ASSERT_NE(statement, nullptr) << why();
  ASSERT_EQ(_wiqexecute(context_, statement, nullptr, 0, 0), 0);
  EXPECT_EQ(sqlca().sqlerrd[inflib::errdSerial], 2);
  EXPECT_EQ(sqlca().sqlerrd[inflib::errdRows], 1);
  statement = _wiqnprep(context_, "S0003", "DELETE FROM scripted", 0);
  ASSERT_NE(statement, nullptr) << why();
  ASSERT_EQ(_wiqexecute(context_, statement, nullptr, 0, 0), 0);
  EXPECT_EQ(sqlca().sqlerrd[inflib::errdRows], 3);
  EXPECT_EQ(sqlca().sqlerrd[inflib::errdRowId], 77);
  EXPECT_EQ(_wiqnprep(context_, "S0005", "SELECT * FROM missing", 0), nullptr);
  EXPECT_EQ(sqlca().sqlcode, -206);
  EXPECT_STREQ(sqlca().sqlerrm, "missing");
  char message[128];
  ASSERT_EQ(_rgetmsg(context_, -206, message, sizeof(message)), 0);
  EXPECT_STREQ(message, "The specified table (%s) is not in the database.");
}

// Each double must come back exactly after passing through a decimal, including a negative
// fraction and 1e20.
TEST(InfStandinValuesTest, DecimalsDatesAndDatetimesConvert) {
  struct DecimalCase {
    double value;
    const char* text;
  };
  for (const DecimalCase& c : {DecimalCase{12.5, "12.5"}, DecimalCase{-0.0625, "-0.0625"}, DecimalCase{1e20, "1e20"}}) {
    inflib::Decimal decimal;
    ASSERT_EQ(deccvdbl(c.value, &decimal), 0) << c.text;
    double back = 0;
    ASSERT_EQ(dectodbl(&decimal, &back), 0);
    EXPECT_EQ(back, c.value) << c.text;
  }
  struct DatetimeCase {
    int16_t qualifier;
    const char* in;
    const char* out;
  };
  // Each qualifier's length counts its digits: YEAR TO FRACTION(5) is 14+5 = 19, HOUR TO SECOND is
  // 6, and YEAR TO DAY is 8. February 29 is accepted in 2024.
  const DatetimeCase datetimes[] = {
      {inflib::qualifier(19, inflib::fieldYear, inflib::fieldFraction5), "1995-07-04 10:11:12.12345", "1995-07-04 10:11:12.12345"},
      {inflib::qualifier(6, inflib::fieldHour, inflib::fieldSecond), "10:11:12", "10:11:12"},
      {inflib::qualifier(8, inflib::fieldYear, inflib::fieldDay), "2024-02-29", "2024-02-29"},
  };
  for (const DatetimeCase& c : datetimes) {
    inflib::Dtime value{};
    value.qualifier = c.qualifier;
    ASSERT_EQ(dtcvasc(c.in, &value), 0) << c.in;
    char text[inflib::dtimeTextBytes] = {0};
    ASSERT_EQ(dttoasc(&value, text), 0);
    EXPECT_STREQ(text, c.out);
  }
  inflib::Dtime invalid{};
  invalid.qualifier = inflib::qualifier(8, inflib::fieldYear, inflib::fieldDay);
  // 2023 is not a leap year, so day 29 is out of range for February and the conversion answers a
  // nonzero code.
  EXPECT_NE(dtcvasc("2023-02-29", &invalid), 0);
}

}  // namespace
