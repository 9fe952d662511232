// Byte-string functions and byte primitives: comparisons, quoting, searches,
// trimming, LIKE, and their double-byte behaviour.
#include "util/containers/str_functions.h"

#include "util/charsets/charset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

const unsigned char shiftJisLeadBytes[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};

class StrFunctions : public ::testing::Test {
 protected:
  // Lead bytes are global state, so clearing them after every test keeps the double-byte mode that
  // one test switched on from leaking into the next.
  void TearDown() override { kvSetDbcsLeadBytes(nullptr); }
  // Tests call this partway through, so the same input is checked first with every byte single and
  // then with 0x81 starting a pair, as the assertions below expect.
  static void dbcsOn() { kvSetDbcsLeadBytes(shiftJisLeadBytes); }
};

// The pointer aims into the string's own buffer, so it is valid only while that string lives; the
// case arrays keep their strings alive for the whole loop.
const unsigned char* u(const std::string& s) { return kvU(s.c_str()); }
// The counted forms get the real size, embedded zero bytes included, which the zero-terminated
// forms cannot see.
uint32_t len(const std::string& s) { return uint32_t(s.size()); }

TEST_F(StrFunctions, CompareCountedTexts) {
  struct Case {
    std::string a, b;
    int expected;
  };
  // Bytes compare unsigned and a proper prefix sorts first: "a" (0x61) is above "B" (0x42), "\xE9"
  // is above "e", and the last case reaches 'b' against 'c' behind a zero byte.
  const Case cases[] = {
      {"AB", "ABC", -1}, {"ABC", "AB", 1}, {"AB", "AB", 0},       {"", "", 0},
      {"", "a", -1},     {"a", "B", 1},    {"\xE9", "e", 1},      {std::string("a\0b", 3), std::string("a\0c", 3), -1},
  };
  for (const Case& c : cases) {
    // The result must be exactly -1, 0 or 1, not merely a value with the right sign.
    EXPECT_EQ(strCompare(u(c.a), len(c.a), u(c.b), len(c.b)), c.expected) << c.a << " / " << c.b;
  }
}

TEST_F(StrFunctions, CompareIgnoringCase) {
  struct Case {
    std::string a, b;
    int expected;
  };
  // Both sides are upper-cased before comparing, so "a" becomes 0x41, which is below "[" at 0x5B,
  // although the raw bytes would put "[" below "a".
  const Case cases[] = {
      {"abc", "ABC", 0},         {"abc", "ABD", -1},   {"ab", "ABC", -1}, {"ABC", "ab", 1},
      {"\xE9t\xE9", "\xC9T\xC9", 0},  // été
      {"\xFF", "\x9F", 0},       // ÿ Ÿ
      {"\xDF", "SS", 1},         // ß has no upper case of its own
      {"[", "a", 1},             // compared upper-cased: "A" < "["
      {"", "", 0},
  };
  // The zero-terminated and counted forms of compare and equality must all agree on every case.
  for (const Case& c : cases) {
    EXPECT_EQ(strCompareCi(u(c.a), u(c.b)), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(strCompareCi(u(c.a), len(c.a), u(c.b), len(c.b)), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(strEqualCi(u(c.a), u(c.b)), c.expected == 0) << c.a << " / " << c.b;
    EXPECT_EQ(strEqualCi(u(c.a), len(c.a), u(c.b), len(c.b)), c.expected == 0) << c.a << " / " << c.b;
  }
  // The counted lengths differ (2 against 1), so the texts are unequal even though the shared byte
  // matches ignoring case.
  EXPECT_FALSE(strEqualCi(kvU("ab"), 2, kvU("AB"), 1));
  // Only the first two bytes are read, so the differing X and Y are never reached.
  EXPECT_EQ(strCompareCi(kvU("abX"), 2, kvU("ABY"), 2), 0);
}

TEST_F(StrFunctions, DoubleBytePairsCompareExactly) {
  // The trail byte "a" is no letter inside a pair.
  const std::string a = "\x81" "a", b = "\x81" "A";
  // With no lead bytes, 0x81 is an ordinary byte and "a" folds to "A", so the texts are equal.
  EXPECT_EQ(strCompareCi(u(a), u(b)), 0);
  dbcsOn();
  // Now the trail byte is compared raw: 0x61 against 0x41 gives 1.
  EXPECT_EQ(strCompareCi(u(a), u(b)), 1);
  EXPECT_EQ(strCompareCi(u(a), len(a), u(b), len(b)), 1);
  EXPECT_FALSE(strEqualCi(u(a), u(b)));
  // Letters outside a pair still fold ("x" against "X"), and the identical pairs match.
  EXPECT_TRUE(strEqualCi(kvU("x\x81" "a"), kvU("X\x81" "a")));
}

TEST_F(StrFunctions, CompareWithMaxLengthAndPad) {
  // The limit of 3 stops before X and Y; at 4 they are compared, giving -1.
  EXPECT_EQ(strCompareWithMaxLength(kvU("abcX"), kvU("abcY"), 3), 0);
  EXPECT_EQ(strCompareWithMaxLength(kvU("abcX"), kvU("abcY"), 4), -1);
  // A limit beyond both lengths stops at the terminator, so the shorter prefix sorts first.
  EXPECT_EQ(strCompareWithMaxLength(kvU("ab"), kvU("abc"), 9), -1);
  EXPECT_EQ(strCompareWithMaxLength(kvU("\xE9"), kvU("e"), 1), 1);

  struct Case {
    const char *a, *b;
    int expected;
  };
  // A longer text equals the shorter one only when its extra tail is all spaces; any other tail
  // byte makes it greater, so "AB\t" is above "AB" even though a tab sorts below a space.
  const Case pad[] = {
      {"AB", "AB  ", 0}, {"AB  ", "AB", 0}, {"AB", "ABC", -1}, {"ABC", "AB", 1},
      {"AB", "AB x", -1}, {"AB\t", "AB", 1}, {"AA", "AB", -1}, {"", "", 0},
  };
  for (const Case& c : pad) EXPECT_EQ(strComparePad(kvU(c.a), kvU(c.b)), c.expected) << c.a << " / " << c.b;
}

TEST_F(StrFunctions, CompareInternational) {
  // Raw bytes would order "B" below "a"; here the letters are ordered ignoring case first, and "a"
  // then comes before "A" when the letters tie.
  EXPECT_EQ(strCompareIntl(kvU("a"), kvU("B")), -1);  // bytes would say 1
  EXPECT_EQ(strCompareIntl(kvU("B"), kvU("a")), 1);
  EXPECT_EQ(strCompareIntl(kvU("a"), kvU("A")), -1);
  // Raw bytes would give 1 here, since 0xE9 is above "e"; the international order puts the
  // accented text before "resumes".
  EXPECT_EQ(strCompareIntl(kvU("r\xE9sum\xE9"), kvU("resumes")), -1);
  // Only the counted bytes take part: "ab" against "ab" is 0, while three bytes against two makes
  // the longer text greater.
  EXPECT_EQ(strCompareIntl(kvU("abc"), 2, kvU("ab"), 2), 0);
  EXPECT_EQ(strCompareIntl(kvU("abc"), 3, kvU("ab"), 2), 1);
}

TEST_F(StrFunctions, FloatCompareOrdersLikeTheNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  // The values are listed in ascending order, so comparing the indexes gives the expected result;
  // the list covers both signs, tiny and huge magnitudes, and the infinities.
  const std::vector<double> values = {-inf, -1e300, -2.5, -1, -1e-300, 0, 1e-300, 1, 1.25, 1.5, 1e300, inf};
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t j = 0; j < values.size(); ++j) {
      int expected = i < j ? -1 : i > j ? 1 : 0;
      EXPECT_EQ(floatCompare(&values[i], &values[j]), expected) << values[i] << " / " << values[j];
    }
  }
  // Plus and minus zero compare equal, as numbers, although their bits differ.
  const double plusZero = 0.0, minusZero = -0.0;
  EXPECT_EQ(floatCompare(&plusZero, &minusZero), 0);
  EXPECT_EQ(floatCompare(&minusZero, &plusZero), 0);
  const double minusOne = -1;
  EXPECT_EQ(floatCompare(&minusZero, &minusOne), 1);
  // NaNs beyond the infinities of their sign; keys read at any address.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Negating the NaN flips its sign, giving a NaN that must sort below minus infinity, while the
  // positive one sorts above plus infinity.
  const double minusNan = -nan;
  EXPECT_EQ(floatCompare(&nan, &inf), 1);
  EXPECT_EQ(floatCompare(&minusNan, &values.front()), -1);
  EXPECT_EQ(floatCompare(&minusNan, &nan), -1);
  // The keys are placed at offsets 1 and 9, which are not aligned for a double, so floatCompare
  // must read keys at any address; memcpy puts them there without unaligned stores.
  unsigned char bytes[17];
  const double a = -2.5, b = 1e-300;
  std::memcpy(bytes + 1, &a, sizeof a);
  std::memcpy(bytes + 9, &b, sizeof b);
  EXPECT_EQ(floatCompare(bytes + 1, bytes + 9), -1);
  EXPECT_EQ(floatCompare(bytes + 9, bytes + 1), 1);
}

// 100000 bytes is more than a 16-bit count can hold, which these sizes exercise.
TEST_F(StrFunctions, MemCompareHugeIsUnsignedOverLargeBlocks) {
  std::vector<unsigned char> a(100000, 7), b(100000, 7);
  EXPECT_EQ(memCompareHuge(a.data(), b.data(), uint32_t(a.size())), 0);
  b.back() = 0x80;
  // A signed compare would rank 0x80 (-128) below 7; unsigned, 7 is less than 0x80, giving -1.
  EXPECT_EQ(memCompareHuge(a.data(), b.data(), uint32_t(a.size())), -1);
  EXPECT_EQ(memCompareHuge(b.data(), a.data(), uint32_t(a.size())), 1);
  // Shortening the length by one leaves out the only differing byte.
  EXPECT_EQ(memCompareHuge(a.data(), b.data(), uint32_t(a.size()) - 1), 0);
  // A zero length compares equal, even with null pointers.
  EXPECT_EQ(memCompareHuge(nullptr, nullptr, 0), 0);
}

TEST_F(StrFunctions, CopyBoundedAndExact) {
  unsigned char dest[16];
  std::memset(dest, 'Z', sizeof(dest));
  // With room for 4 bytes, at most 3 are copied plus the terminator; the result points at the
  // terminator, and dest[4] stays 'Z'.
  EXPECT_EQ(strCopy(dest, 4, kvU("abcdef")), dest + 3);
  EXPECT_STREQ(kvC(dest), "abc");
  EXPECT_EQ(dest[4], 'Z');
  EXPECT_EQ(strCopy(dest, 16, kvU("ab")), dest + 2);
  EXPECT_STREQ(kvC(dest), "ab");
  dest[0] = 'Q';
  EXPECT_EQ(strCopy(dest, 0, kvU("abc")), dest);  // no room even for the terminator
  // Nothing is written when the size is 0.
  EXPECT_EQ(dest[0], 'Q');

  std::memset(dest, 'Z', sizeof(dest));
  // The counted form copies exactly n bytes, terminates them, and returns dest + n.
  EXPECT_EQ(strCopy(dest, kvU("abcdef"), 2), dest + 2);
  EXPECT_STREQ(kvC(dest), "ab");
  EXPECT_EQ(strCopy(dest, kvU("a\0b"), 3), dest + 3);  // exactly n bytes, zeros included
  EXPECT_EQ(dest[2], 'b');
  EXPECT_EQ(dest[3], 0);
}

TEST_F(StrFunctions, QuoteAndUnquote) {
  unsigned char dest[64];
  // Each inner quote is doubled and the text is wrapped in quotes: 4 bytes + 1 doubled + 2
  // wrapping = 7, with the result pointing at the terminator.
  unsigned char* end = strCopyQuoted(dest, kvU("it's"), '\'');
  EXPECT_STREQ(kvC(dest), "'it''s'");
  EXPECT_EQ(end, dest + 7);
  // The predicted length matches the 7 bytes actually written.
  EXPECT_EQ(strQuotedLength(kvU("it's"), 4, '\''), 7u);
  // Only the first 3 bytes, a"b, are quoted with '"', so the inner '"' doubles and the "'" behind
  // them is never read.
  strCopyQuoted(dest, kvU("a\"b'c"), 3, '"');
  EXPECT_STREQ(kvC(dest), "\"a\"\"b\"");
  strCopy(dest, sizeof(dest), kvU("x="));
  // The quoted text is appended at the existing terminator; an empty text adds just the two
  // quotes.
  strCatQuoted(dest, kvU(""), '\'');
  EXPECT_STREQ(kvC(dest), "x=''");

  struct Case {
    const char *quoted, *plain;
  };
  // The first character picks the quote, a doubled quote yields one, and a single inner quote that
  // is not doubled is kept as it stands, as in 'a'b'.
  const Case unquote[] = {
      {"'it''s'", "it's"}, {"\"a\"", "a"}, {"''", ""}, {"'", ""}, {"", ""}, {"'a'b'", "a'b"}, {"''''", "'"},
  };
  for (const Case& c : unquote) {
    end = strCopyUnquoted(dest, kvU(c.quoted));
    EXPECT_STREQ(kvC(dest), c.plain) << c.quoted;
    // The returned pointer is at the terminator of the plain text.
    EXPECT_EQ(end, dest + std::strlen(c.plain));
  }
  // Unquoting in place works here because the output is never longer than the input and is written
  // no faster than it is read.
  unsigned char inPlace[] = "'a''b'";
  strCopyUnquoted(inPlace, inPlace);
  EXPECT_STREQ(kvC(inPlace), "a'b");
  // The counted form reads only the 5 bytes 'abc', so "def" is ignored.
  strCopyUnquoted(dest, kvU("'abc'def"), 5);
  EXPECT_STREQ(kvC(dest), "abc");
}

TEST_F(StrFunctions, QuotingKeepsDoubleByteTrailBytes) {
  dbcsOn();
  // 0x81 0x27: a pair whose trail byte is the quote character.
  unsigned char dest[16];
  // The quote that trails 0x81 belongs to the pair, so it is not doubled; only the wrapping quotes
  // are added.
  strCopyQuoted(dest, kvU("\x81'"), '\'');
  EXPECT_STREQ(kvC(dest), "'\x81''");
  // Taking the pair whole here too means its trail byte is not mistaken for the closing quote.
  strCopyUnquoted(dest, kvU("'\x81''"));
  EXPECT_STREQ(kvC(dest), "\x81'");
}

TEST_F(StrFunctions, RemoveQuotesOnlyFromProperlyQuotedTexts) {
  struct Case {
    const char *before, *after;
  };
  // Quotes are removed only when the text starts and ends with the quote and every inner quote is
  // doubled, so 'a'b' and ''' stay unchanged, and double quotes are left alone when the quote is
  // "'". The result is the new length.
  const Case cases[] = {
      {"'ab'", "ab"},   {"'it''s'", "it's"}, {"''", ""},         {"''''", "'"},
      {"'a'b'", "'a'b'"}, {"'ab", "'ab"},    {"ab'", "ab'"},     {"'", "'"},
      {"'''", "'''"},   {"\"ab\"", "\"ab\""}, {"", ""},
  };
  for (const Case& c : cases) {
    unsigned char s[32];
    strCopy(s, sizeof(s), kvU(c.before));
    EXPECT_EQ(strRemoveQuotes(s, '\''), std::strlen(c.after)) << c.before;
    EXPECT_STREQ(kvC(s), c.after) << c.before;
  }
  // The counted form leaves the bytes behind the text alone.
  unsigned char view[] = "'ab'XYZ";
  // Only the first three bytes are rewritten, to "ab" and a terminator; the old closing quote and
  // "XYZ" keep their places.
  EXPECT_EQ(strRemoveQuotes(view, 4, '\''), 2u);
  EXPECT_EQ(std::memcmp(view, "ab\0'XYZ", 8), 0);
}

TEST_F(StrFunctions, FindCharactersAndStrings) {
  // strFind returns the first match and strFindReverse the last, and both give null when there is
  // none.
  const unsigned char* s = kvU("a.b.c");
  EXPECT_EQ(strFind(s, '.'), s + 1);
  EXPECT_EQ(strFindReverse(s, '.'), s + 3);
  EXPECT_EQ(strFind(s, 'x'), nullptr);
  EXPECT_EQ(strFindReverse(s, 'x'), nullptr);
  const unsigned char* h = kvU("hello world");
  EXPECT_EQ(strFind(h, kvU("o w")), h + 4);
  // An empty needle matches at the start.
  EXPECT_EQ(strFind(h, kvU("")), h);
  EXPECT_EQ(strFind(h, kvU("worlds")), nullptr);
  unsigned char writable[] = "key=value";
  // For a writable text the match comes back as a writable pointer, so it can be cut there.
  unsigned char* eq = strFind(writable, '=');
  ASSERT_NE(eq, nullptr);
  *eq = 0;
  EXPECT_STREQ(kvC(writable), "key");
}

TEST_F(StrFunctions, FindStepsOverDoubleBytePairs) {
  // Without lead bytes 0x81 is a plain byte, so both searches match right after it.
  const unsigned char* s = kvU("\x81.x.");
  const unsigned char* t = kvU("\x81" "ab");
  EXPECT_EQ(strFind(s, '.'), s + 1);
  EXPECT_EQ(strFind(t, kvU("ab")), t + 1);
  dbcsOn();
  // Once 0x81 and "." form a pair, the first free "." is at offset 3.
  EXPECT_EQ(strFind(s, '.'), s + 3);
  // The reverse search also skips a "." that is the trail byte of a pair.
  EXPECT_EQ(strFindReverse(kvU("\x81."), '.'), nullptr);
  EXPECT_EQ(strFind(t, kvU("ab")), nullptr);  // "a" is the trail byte of a pair
  // "b" stands alone after the pair, so it is found at offset 2.
  EXPECT_EQ(strFind(t, kvU("b")), t + 2);
}

TEST_F(StrFunctions, FindOutsideQuotes) {
  struct Case {
    const char* s;
    char c, q1, q2, q3;
    int expected;  // offset, -1 for none
  };
  // Up to three quote characters may be given, with 0 for unused ones; a quoted part ends only at
  // the character that opened it, so inside `a'b` the "'" is plain text and the first free comma
  // is at 5.
  const Case cases[] = {
      {"a='x,y',b", ',', '\'', 0, 0, 7},
      {"'a,b'", ',', '\'', 0, 0, -1},
      {"\"a,b\",c", ',', '\'', '"', 0, 5},
      {"\"a,b\",c", ',', '\'', 0, 0, 2},  // double quotes are not quotes here
      {"`a'b`,'c,d'", ',', '\'', '"', '`', 5},
      {"'a,b", ',', '\'', 0, 0, -1},  // the quoted part runs to the end
      {"a,b", ',', 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    const unsigned char* found = strFind(kvU(c.s), c.c, c.q1, c.q2, c.q3);
    EXPECT_EQ(found ? int(found - kvU(c.s)) : -1, c.expected) << c.s;
  }
}

TEST_F(StrFunctions, ContainsAndDoesNotContain) {
  struct Case {
    std::string text;
    const char* chars;
    uint16_t classes;
    int contains, doesNotContain;
  };
  // strContains is 1 when every character is in the given set or classes, and strDoesNotContain is
  // 1 when none is; an empty text gives 1 to both, and a null set adds no characters.
  const Case cases[] = {
      {"abc", nullptr, kvContainsLower, 1, 0},
      {"abC", nullptr, kvContainsLower, 0, 0},
      {"abC", nullptr, kvContainsLower | kvContainsUpper, 1, 0},
      {"a-1", "-", kvContainsLower | kvContainsDigit, 1, 0},
      {"ABC", nullptr, kvContainsLower, 0, 1},
      {"", "x", kvContainsDigit, 1, 1},
      {"a b", " ", 0, 0, 0},
      {"ab", " ", 0, 0, 1},
      {"\xE9", nullptr, kvContainsLower | kvContainsUpper, 0, 1},  // classes are ASCII only
      {std::string("x\0", 2), "x", 0, 0, 0},                        // a zero byte is in no set
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strContains(u(c.text), len(c.text), kvU(c.chars), c.classes), c.contains) << c.text;
    EXPECT_EQ(strDoesNotContain(u(c.text), len(c.text), kvU(c.chars), c.classes), c.doesNotContain) << c.text;
  }
  dbcsOn();
  // A pair counts as one character: its trail byte "a" is not a lower-case letter.
  EXPECT_EQ(strContains(kvU("\x81" "a"), 2, nullptr, kvContainsLower), 0);
  EXPECT_EQ(strDoesNotContain(kvU("\x81" "a"), 2, nullptr, kvContainsLower), 1);
  // The set may hold a pair, and the text's pair matches it as one unit.
  EXPECT_EQ(strContains(kvU("\x81" "a"), 2, kvU("x\x81" "a"), 0), 1);
}

TEST_F(StrFunctions, RightTrim) {
  // Spaces, tabs, CR and LF are dropped from the end, and the new length is returned.
  EXPECT_EQ(strRightTrim(kvU("ab \t\r\n"), 6), 2u);
  EXPECT_EQ(strRightTrim(kvU("   "), 3), 0u);
  EXPECT_EQ(strRightTrim(kvU("ab\xA0"), 3), 3u);  // no-break space is data
  // Only spaces count as blanks here, so trimming stops at the tab, leaving 4.
  EXPECT_EQ(strRightTrimBlanks(kvU("ab \t "), 5), 4u);
  unsigned char s[] = "ab \t ";
  // The zero-terminated forms also write a terminator at the new end.
  EXPECT_EQ(strRightTrimBlanks(s), 4u);
  EXPECT_STREQ(kvC(s), "ab \t");
  EXPECT_EQ(strRightTrim(s), 2u);
  EXPECT_STREQ(kvC(s), "ab");
}

TEST_F(StrFunctions, Like) {
  struct Case {
    const char *text, *pattern;
    int caseSensitive, expected;
  };
  // Trailing blanks on either side are ignored, and a trailing tab in the text is ignored too,
  // unlike in strComparePad; the escape makes the next character literal and still folds it when
  // case is ignored.
  const Case cases[] = {
      {"ABC", "a%", 0, 1},
      {"ABC", "a%", 1, 0},
      {"AB  ", "AB", 1, 1},
      {"AB", "AB  ", 1, 1},
      {"AB\t", "AB", 1, 1},
      {"", "%", 1, 1},
      {"", "", 1, 1},
      {"", "%%", 1, 1},
      {"", "_", 1, 0},
      {"a", "", 1, 0},
      {"abc", "a_c", 1, 1},
      {"abc", "a__c", 1, 0},
      {"abc", "%c", 1, 1},
      {"abcbc", "%bc", 1, 1},
      {"abcbd", "%bc", 1, 0},
      {"abc", "%b%", 1, 1},
      {"aXbXc", "a%b%c", 1, 1},
      {"mississippi", "%iss%ppi", 1, 1},
      {"mississippi", "m%issip%", 1, 1},
      {"mississippi", "%issx%", 1, 0},
      {"abc", "%_", 1, 1},
      {"a", "%__", 1, 0},
      {"abc", "%_%_%_%", 1, 1},
      {"ab", "%_%_%_%", 1, 0},
      {"abc", "ab", 1, 0},
      {"ab", "abc", 1, 0},
      {"a%b", "a\\%b", 1, 1},
      {"aXb", "a\\%b", 1, 0},
      {"a_b", "a\\_b", 1, 1},
      {"aXb", "a\\_b", 1, 0},
      {"a\\", "a\\\\", 1, 1},
      {"aB", "a\\b", 0, 1},
      {"ab", "ab\\", 1, 0},  // an escape that ends the pattern never matches
      {"ab ", "ab\\ ", 1, 1},  // an escaped trailing blank is a trailing blank
      {"ab", "ab\\ ", 1, 1},
      {"\xE9t\xE9", "\xC9T_", 0, 1},
      {"\xE9t\xE9", "\xC9T_", 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strLike(kvU(c.text), kvU(c.pattern), '%', '_', '\\', c.caseSensitive), c.expected)
        << "'" << c.text << "' LIKE '" << c.pattern << "' case " << c.caseSensitive;
  }
  // Only 3 bytes of each are counted, so the pattern is just "abc", the "%" falls outside it, and
  // the text is read as "abc".
  EXPECT_EQ(strLike(kvU("abcdef"), 3, kvU("abc%"), 3, '%', '_', '\\', 1), 1);
  // With "*" and "?" as wildcards and escape 0, "%" is an ordinary character.
  EXPECT_EQ(strLike(kvU("a%b"), kvU("a%b"), '*', '?', 0, 1), 1);  // other wildcards: "%" is literal
  EXPECT_EQ(strLike(kvU("axb"), kvU("a%b"), '*', '?', 0, 1), 0);
  EXPECT_EQ(strLike(kvU("axxb"), kvU("a*b"), '*', '?', 0, 1), 1);
}

TEST_F(StrFunctions, LikeTakesDoubleBytePairsWhole) {
  const char* pair = "\x81" "a";
  // Without lead bytes "_" takes one byte and cannot cover both; ignoring case, "a" folds to "A".
  EXPECT_EQ(strLike(kvU(pair), kvU("_"), '%', '_', '\\', 1), 0);
  EXPECT_EQ(strLike(kvU(pair), kvU("\x81" "A"), '%', '_', '\\', 0), 1);
  dbcsOn();
  // "_" now takes the whole pair, while its trail byte must match exactly, so "a" against "A"
  // fails.
  EXPECT_EQ(strLike(kvU(pair), kvU("_"), '%', '_', '\\', 1), 1);
  EXPECT_EQ(strLike(kvU(pair), kvU("\x81" "A"), '%', '_', '\\', 0), 0);
  EXPECT_EQ(strLike(kvU("x\x81" "ay"), kvU("%\x81" "a_"), '%', '_', '\\', 1), 1);
  // A match cannot begin at a trail byte.
  EXPECT_EQ(strLike(kvU("x\x81" "ay"), kvU("%ay"), '%', '_', '\\', 1), 0);  // "a" is a trail byte
}

TEST_F(StrFunctions, IsAlpha) {
  struct Case {
    unsigned char c;
    int singleByte, doubleByte;
  };
  // The last column shows which bytes the lead-byte table turns alphabetic: 0xA1, 0xB0 and 0xD7
  // do, 0xA0 does not.
  const Case cases[] = {
      {'a', 1, 1},  {'Z', 1, 1},  {'1', 0, 0},  {'_', 0, 0},  {0xE9, 1, 1},
      {0xA0, 0, 0}, {0xA1, 0, 1}, {0xB0, 0, 1}, {0xD7, 0, 1}, {0xDF, 1, 1},
  };
  for (const Case& k : cases) EXPECT_EQ(kvIsAlpha(&k.c), k.singleByte) << int(k.c);
  dbcsOn();
  for (const Case& k : cases) EXPECT_EQ(kvIsAlpha(&k.c), k.doubleByte) << int(k.c);
}

TEST_F(StrFunctions, BytePrimitivesCopyInTheirDirection) {
  unsigned char forward[] = "abcdef";
  BUTMEMCP(forward + 1, forward, 4);  // first byte first repeats the "a"
  EXPECT_STREQ(kvC(forward), "aaaaaf");
  unsigned char backward[] = "abcdef";
  // Copying the last byte first keeps an overlapping source intact when moving up: "abcd" lands at
  // offsets 1 to 4.
  BUTMMCPD(backward + 1, backward, 4);
  EXPECT_STREQ(kvC(backward), "aabcdf");
  unsigned char down[] = "abcdef";
  BUTMMCPD(down, down + 1, 4);  // last byte first repeats the "e"
  EXPECT_STREQ(kvC(down), "eeeeef");
  // These sizes are above 65535, which the huge variants must handle; i * 7 gives the bytes a
  // pattern that is not uniform.
  std::vector<unsigned char> big(200000), copy(200000, 0);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  memCopyHuge(copy.data(), big.data(), uint32_t(big.size()));
  EXPECT_EQ(copy, big);
  // Only the first 150000 bytes are filled; the byte after them keeps its copied value.
  memFillHuge(copy.data(), 0xAB, 150000);
  EXPECT_EQ(copy[149999], 0xAB);
  EXPECT_EQ(copy[150000], big[150000]);
  unsigned char fill[4] = {1, 1, 1, 1};
  // The value comes before the count, so three bytes become 9 and the fourth keeps 1.
  BUTU8FIL(fill, 9, 3);
  EXPECT_EQ(std::memcmp(fill, "\x09\x09\x09\x01", 4), 0);
}

TEST_F(StrFunctions, BytePrimitivesCompareSwapAndStrings) {
  // Bytes compare unsigned: 0x80 is above 0x7F.
  EXPECT_EQ(BUTMMCMP("\x80", "\x7F", 1), 1);
  EXPECT_EQ(BUTMMCMP("ab", "ac", 2), -1);
  EXPECT_EQ(BUTMMCMP("ab", "ac", 1), 0);

  // Areas larger than the 512-byte pieces of a swap.
  std::vector<unsigned char> a(1300), b(1300);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = uint8_t(i);
    b[i] = uint8_t(255 - i);
  }
  const std::vector<unsigned char> a0 = a, b0 = b;
  // 1300 = 2 × 512 + 276, so the swap runs two full pieces and one partial piece.
  BUTMMSWP(a.data(), b.data(), uint16_t(a.size()));
  EXPECT_EQ(a, b0);
  EXPECT_EQ(b, a0);

  unsigned char s[32] = "ab";
  BUTSTCAT(s, kvU("cd"));
  EXPECT_STREQ(kvC(s), "abcd");
  EXPECT_LT(BUTSTCMP(kvU("abc"), kvU("abd")), 0);
  EXPECT_GT(BUTSTCMP(kvU("\xE9"), kvU("e")), 0);
  EXPECT_EQ(BUTSTCMP(kvU("x"), kvU("x")), 0);
  // The copy returns a pointer to its terminator.
  unsigned char* end = BUTSTCPY(s, kvU("xyz"));
  EXPECT_EQ(end, s + 3);
  EXPECT_EQ(*end, 0);
  EXPECT_EQ(BUTSTLEN(kvU("abc")), 3);
  std::string longText(70000, 'x');
  EXPECT_EQ(BUTSTLEN(u(longText)), 65535);  // saturates, never wraps to a small count
}

}  // namespace
