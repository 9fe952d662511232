// The Sybase driver's rules over text and numbers: statement names, EXEC
// statements, the markers of a text, the server errors that make a prepare
// fall back or a statement run again, the isolation commands, and NUMERIC
// values in Client-Library's base-256 form both ways.
#include "drivers/sybase/statement/syb_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(SybRulesTest, StatementNamesTakeTheCounterLeastSignificantByteFirst) {
  const struct {
    uint32_t counter;
    const char* name;
  } cases[] = {
      {1, "S01000000"},          {0x2A, "S2A000000"},        {0x12A, "S2A010000"},
      {0x100, "S00010000"},      {0x12345678, "S78563412"}, {0xFFFFFFFF, "SFFFFFFFF"},
      {0x00ABCDEF, "SEFCDAB00"}, {0, "S00000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(sybStatementName(c.counter), c.name) << c.counter;
}

TEST(SybRulesTest, ExecStatementsAreRemoteProcedureCallsOnlyWithMarkersAlone) {
  const struct {
    const char* text;
    bool examined;
    bool returnStatus;
    bool rpc;
    const char* procedure;
    const char* runs;
  } cases[] = {
      {"EXEC addone ?, ?", true, false, true, "addone", "addone"},
      {"EXEC ? = addone ?, ?", true, true, true, "addone", "addone"},
      {"exec addone", true, false, true, "addone", "addone"},
      {"EXECUTE addone ?", true, false, true, "addone", "addone"},
      // A group number joins the name.
      {"EXEC addone;2 ?", true, false, true, "addone;2", "addone;2"},
      {"EXEC addone ; 2 ?,?", true, false, true, "addone;2", "addone;2"},
      // A literal or a named argument among the markers: a language
      // command; the "? =" is cut from the text, so no status comes back.
      {"EXEC ? = addone ?, 3", true, true, false, "addone", "EXEC  addone ?, 3"},
      {"EXEC addone 'x', ?", true, false, false, "addone", "EXEC addone 'x', ?"},
      {"EXEC addone @in = ?, @out = ?", true, false, false, "addone", "EXEC addone @in = ?, @out = ?"},
      // No procedure name, or a "?" without "=": not an EXEC form.
      {"EXEC", false, false, false, "", ""},
      {"EXEC ?", false, false, false, "", ""},
      {"EXEC ? addone ?", false, false, false, "", ""},
      {"EXEC addone ; x", false, false, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SybExecForm form;
    ASSERT_EQ(sybExamineExec(c.text, &form), c.examined);
    if (!c.examined) continue;
    EXPECT_EQ(form.returnStatus, c.returnStatus);
    EXPECT_EQ(form.rpc, c.rpc);
    EXPECT_EQ(form.procedure, c.procedure);
    EXPECT_EQ(form.text, c.runs);
  }
}

TEST(SybRulesTest, ExecIsMatchedLikeThePatternExecPercent) {
  const struct {
    const char* text;
    bool exec;
  } cases[] = {
      {"EXEC p", true},   {"exec p", true},    {"  \t\nExEc p", true}, {"EXECUTE p", true}, {"EXEC", true},
      {"EXE", false},     {"select 1", false}, {"", false},            {" xEXEC", false},   {"EXEX p", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sybIsExec(c.text), c.exec) << c.text;
}

TEST(SybRulesTest, MarkersInQuotesAndCommentsAreText) {
  const struct {
    const char* text;
    std::vector<uint32_t> offsets;
  } cases[] = {
      {"select ? from t where a = ?", {7, 26}},
      {"select '?', \"?\", ?", {17}},
      {"select 'it''s ?', ?", {18}},
      {"select ? -- ?\n, ?", {7, 16}},
      {"select /* ? */ ?", {15}},
      {"select 'open ?", {}},
      {"select /* open ?", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(sybMarkerOffsets(c.text), c.offsets) << c.text;
}

// A cursor is declared over one statement only: a batch in any of its
// forms is found, and what a single SELECT holds (subqueries, unions, FOR
// UPDATE, a statement word quoted, commented or as a qualified column, a
// trailing ";") is not taken for one.
TEST(SybRulesTest, OneStatementOrABatch) {
  const struct {
    const char* text;
    bool one;
  } cases[] = {
      {"select 1", true},
      {"select 1;", true},
      {"select 1 ;  -- done\n /* end */ ", true},
      {"select a from t where a in (select b from u; select c from v)", true},
      {"select a from t union select b from u union all select c from v", true},
      {"select a from t for update of a", true},
      {"select 'select 2; update t set a = 1', \"delete\" from t", true},
      {"select a -- ; select 2\n from t /* ; insert */", true},
      {"select t.update, t.open from t", true},
      {"SELECT 1 AS a UNION\nALL\tSELECT 2", true},
      {"select @@rowcount, #tmp.x from #tmp", true},
      {"", true},
      {"select 1 as a; select 'two' as b", false},
      {"select 1; update counted set n = 1; select 'two'", false},
      {"select 1 select 2", false},
      {"SELECT 1\nINSERT INTO t VALUES (1)", false},
      {"select 1 exec p", false},
      {"select a from t if @@rowcount = 0 print 'none'", false},
      {"select 1; 'x'", false},
      {"select (1) ; (select 2)", false},
      {"select 1 set rowcount 0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sybIsOneStatement(c.text), c.one) << c.text;
}

TEST(SybRulesTest, WhichServerErrorsFallBackOrRunAgain) {
  // A failed prepare command: 2782 and 124.
  for (int32_t native : {2782, 124}) EXPECT_TRUE(sybPrepareRefusedByFailedCommand(native)) << native;
  for (int32_t native : {192, 111, 208, 0}) EXPECT_FALSE(sybPrepareRefusedByFailedCommand(native)) << native;
  // Failed results: 192 last, or 111 first.
  const struct {
    int32_t last, first;
    bool refused;
  } results[] = {{192, 0, true}, {192, 208, true}, {208, 111, true}, {111, 208, false},
                 {208, 192, false}, {2782, 2782, false}, {0, 0, false}};
  for (const auto& r : results)
    EXPECT_EQ(sybPrepareRefusedByFailedResults(r.last, r.first), r.refused) << r.last << " " << r.first;
  // The server asks for the statement again on these alone, a bounded
  // number of times.
  for (int32_t native : {3803, 3804, 7726, 7773}) EXPECT_TRUE(sybIsRerunError(native)) << native;
  for (int32_t native : {3802, 3805, 7725, 7774, 208, 0, -1}) EXPECT_FALSE(sybIsRerunError(native)) << native;
  EXPECT_EQ(sybMaxReruns, 3u);
}

TEST(SybRulesTest, OnlyReadCommittedAndSerializableMakeAnIsolationCommand) {
  const struct {
    uint32_t level;
    const char* command;  // null: refused
  } cases[] = {
      {SQL_TXN_READ_COMMITTED, "set transaction isolation level 1"},
      {SQL_TXN_SERIALIZABLE, "set transaction isolation level 3"},
      {SQL_TXN_READ_UNCOMMITTED, nullptr},
      {SQL_TXN_REPEATABLE_READ, nullptr},
      {SQL_TXN_READ_COMMITTED | SQL_TXN_SERIALIZABLE, nullptr},
      {0, nullptr},
      {16, nullptr},
  };
  for (const auto& c : cases) {
    std::string command = "untouched";
    EXPECT_EQ(sybIsolationCommand(c.level, &command), c.command != nullptr) << c.level;
    if (c.command) {
      EXPECT_EQ(command, c.command);
    }
  }
}

std::string hex(const uint8_t* bytes, uint32_t length) {
  std::string out;
  char two[3];
  for (uint32_t i = 0; i < length; ++i) {
    std::snprintf(two, sizeof(two), "%02X", bytes[i]);
    out += two;
  }
  return out;
}

std::vector<uint8_t> unhex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// A value, its precision and scale, and its bytes: a sign byte, then the
// magnitude in as many base-256 digits as the precision needs (FreeTDS's
// sizes: 2 bytes for precision 1 and 2, 6 for 10, 13 for 28, 17 for 38).
struct NumericCase {
  const char* text;
  int precision, scale;
  const char* bytes;
};
const NumericCase numericCases[] = {
    {"0", 1, 0, "0000"},
    {"7", 1, 0, "0007"},
    {"99", 2, 0, "0063"},
    {"-1234.567", 7, 3, "0112D687"},
    {"0.050", 10, 3, "000000000032"},
    {"-0.01", 10, 2, "010000000001"},
    {"12.34", 10, 2, "0000000004D2"},
    {"922337203685477.5807", 19, 4, "007FFFFFFFFFFFFFFF"},
    {"9999999999999999999999999999", 28, 0, "00204FCE5E3E2502610FFFFFFF"},
    {"-99999999999999999999999999999999999999", 38, 0, "014B3B4CA85A86C47A098A223FFFFFFFFF"},
    {"0.0000000000000000000000000000000000001", 38, 37, "0000000000000000000000000000000001"},
};

TEST(SybRulesTest, NumericValuesDecodeFromBase256) {
  for (const NumericCase& c : numericCases) {
    SCOPED_TRACE(c.text);
    const std::vector<uint8_t> bytes = unhex(c.bytes);
    std::string text;
    bool isNull = true;
    ASSERT_TRUE(sybNumericToText(bytes.data(), uint32_t(bytes.size()), c.precision, c.scale, &text, &isNull));
    EXPECT_FALSE(isNull);
    EXPECT_EQ(text, c.text);
  }
  // The server may send more bytes than the precision needs: the
  // magnitude is what counts.
  const std::vector<uint8_t> wide = unhex("000000000000000000002A");
  std::string text;
  bool isNull = true;
  ASSERT_TRUE(sybNumericToText(wide.data(), uint32_t(wide.size()), 5, 1, &text, &isNull));
  EXPECT_EQ(text, "4.2");
  // A value of no more than its sign byte is NULL.
  for (uint32_t length : {0u, 1u}) {
    const uint8_t sign[] = {0};
    ASSERT_TRUE(sybNumericToText(sign, length, 10, 2, &text, &isNull));
    EXPECT_TRUE(isNull);
    EXPECT_EQ(text, "");
  }
  // A magnitude with more digits than the precision, or a format that is
  // no NUMERIC format, is refused rather than cut.
  const std::vector<uint8_t> tooBig = unhex("002710");  // 10000
  EXPECT_FALSE(sybNumericToText(tooBig.data(), uint32_t(tooBig.size()), 4, 0, &text, &isNull));
  EXPECT_TRUE(sybNumericToText(tooBig.data(), uint32_t(tooBig.size()), 5, 0, &text, &isNull));
  for (const auto& format : {std::pair<int, int>{0, 0}, {78, 0}, {5, 6}, {5, -1}})
    EXPECT_FALSE(sybNumericToText(tooBig.data(), uint32_t(tooBig.size()), format.first, format.second, &text,
                                  &isNull))
        << format.first << "," << format.second;
}

TEST(SybRulesTest, NumericValuesEncodeToBase256) {
  for (const NumericCase& c : numericCases) {
    SCOPED_TRACE(c.text);
    uint8_t bytes[40] = {0};
    uint32_t length = 0;
    ASSERT_TRUE(sybNumericFromText(c.text, c.precision, c.scale, bytes, &length));
    EXPECT_EQ(hex(bytes, length), c.bytes);
    EXPECT_EQ(length, sybNumericBytes(c.precision) + 1);
  }
  const struct {
    const char* text;
    int precision, scale;
    const char* bytes;  // null: refused
  } cases[] = {
      // The fraction is rounded to the scale, half away from zero.
      {"1.005", 5, 2, "00000065"},
      {"-1.005", 5, 2, "01000065"},
      {"1.004", 5, 2, "00000064"},
      {"9.995", 5, 2, "000003E8"},
      // A negative value that rounds to zero is zero.
      {"-0.004", 3, 2, "000000"},
      {" +42 ", 3, 0, "00002A"},
      {"42.", 3, 0, "00002A"},
      {".5", 3, 1, "000005"},
      // What does not fit, or is no number.
      {"99.995", 4, 2, nullptr},
      {"12345", 4, 0, nullptr},
      {"", 5, 0, nullptr},
      {"-", 5, 0, nullptr},
      {".", 5, 0, nullptr},
      {"1.2.3", 5, 0, nullptr},
      {"1e5", 5, 0, nullptr},
      {"12 34", 5, 0, nullptr},
      {"0x10", 5, 0, nullptr},
      {"1", 0, 0, nullptr},
      {"1", 78, 0, nullptr},
      {"1", 5, 6, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t bytes[40] = {0};
    uint32_t length = 0;
    ASSERT_EQ(sybNumericFromText(c.text, c.precision, c.scale, bytes, &length), c.bytes != nullptr);
    if (c.bytes) {
      EXPECT_EQ(hex(bytes, length), c.bytes);
    }
  }
}

TEST(SybRulesTest, NumericValuesComeBackAsTheyWent) {
  // Every precision, the largest value and a small one, each sign.
  for (int precision = 1; precision <= 77; ++precision) {
    for (int scale : {0, precision / 2, precision}) {
      const std::string nines(size_t(precision), '9');
      std::string largest = precision > scale ? nines.substr(0, size_t(precision - scale)) : "0";
      if (scale) largest += "." + nines.substr(0, size_t(scale));
      for (const std::string& value : {largest, "-" + largest}) {
        SCOPED_TRACE(std::to_string(precision) + "," + std::to_string(scale) + " " + value);
        uint8_t bytes[40] = {0};
        uint32_t length = 0;
        ASSERT_TRUE(sybNumericFromText(value, precision, scale, bytes, &length));
        std::string text;
        bool isNull = true;
        ASSERT_TRUE(sybNumericToText(bytes, length, precision, scale, &text, &isNull));
        EXPECT_EQ(text, value);
      }
    }
  }
}

}  // namespace
