// The engine's tokens: FlatToken reads plain words, "," and ")" itself and
// everything else through buttoken; token by token, over statements of
// every sort, it must give what buttoken gives in each of the engine's
// modes: the same text, the same end, the same failures (whose text it
// empties).
#include "flat/sql/flat_sql_token.h"
#include "tests/util/test_support.h"
#include "util/containers/buttoken.h"
#include "util/memory/ram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Token {
  KvStatus status;
  std::string text;
  size_t end;  // where the reading stopped, from the start of the text
};

std::vector<Token> withFlatToken(const std::string& text, uint16_t mode) {
  std::vector<Token> out;
  const unsigned char* start = reinterpret_cast<const unsigned char*>(text.c_str());
  const unsigned char* position = start;
  FlatToken token;
  for (int i = 0; i < 200; ++i) {
    const KvStatus status = token.read(&position, mode);
    out.push_back({status, reinterpret_cast<const char*>(token.getText()), size_t(position - start)});
    if (status != kvSuccess || token.isEnd()) break;
  }
  return out;
}

std::vector<Token> withButtoken(const std::string& text, uint16_t mode) {
  std::vector<Token> out;
  const unsigned char* start = reinterpret_cast<const unsigned char*>(text.c_str());
  const unsigned char* position = flatSkipWhite(start);
  for (int i = 0; i < 200; ++i) {
    unsigned char buffer[kvButtokenBufferBytes + sizeof(void*)] = {};
    const KvStatus status = buttoken(buffer, &position, mode);
    unsigned char* block = status == kvSuccess ? buttokenBlock(buffer) : nullptr;
    out.push_back({status, reinterpret_cast<const char*>(block ? block : buffer), size_t(position - start)});
    ramFree(block);
    if (status != kvSuccess || out.back().text.empty()) break;
    position = flatSkipWhite(position);
  }
  return out;
}

// The failures post their messages: a list is current.
class FlatTokenTest : public ErrorCapturingTest {};

TEST_F(FlatTokenTest, ReadsAsButtokenInEveryMode) {
  const std::string longWord(79, 'w'), longerWord(80, 'w'), longestWord(300, 'z');
  const std::vector<std::string> texts = {
      "SELECT ID, GRP, AMOUNT, NAME FROM BIG WHERE ID = 150001",
      "select id,name from t where a=1 and b<>2 or c>=3",
      "  Select\tA.B.C , D..E, F.G FROM `my table` x WHERE (a+b)*c <= 4.5e3",
      "SELECT _x, x_1, 12ab, .5, 3.14, a.5 FROM t",
      "SELECT NAME FROM t WHERE NAME = 'O''Brien' AND N LIKE 'A%' ",
      "SELECT \"quoted name\", `back` FROM t WHERE x = ?",
      "{fn UCASE(a)}, {d '2001-02-03'}, (+), a *= b, c =* d, x || y, !< !> **",
      "SELECT caf\xe9, \xe9t\xe9, na\xefve FROM t",
      "SELECT " + longWord + ", " + longerWord + " FROM t",
      "SELECT " + longestWord + " FROM t",
      "SELECT a FROM t WHERE b = 'never closed",
      "a,b,),(,c",
      "",
      "   ",
  };
  for (uint16_t mode : {uint16_t(flatScanOperator), uint16_t(flatScanOperand), uint16_t(flatScanName),
                        uint16_t(flatScanKeepCase)}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ": " + text);
      const std::vector<Token> expected = withButtoken(text, mode);
      const std::vector<Token> got = withFlatToken(text, mode);
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].status, expected[i].status) << "token " << i;
        // A token that fails is FlatToken's empty text.
        if (got[i].status == kvSuccess) {
          EXPECT_EQ(got[i].text, expected[i].text) << "token " << i;
        }
        EXPECT_EQ(got[i].end, expected[i].end) << "token " << i;
      }
    }
  }
}

}  // namespace
