// The character sets the logon tries in turn, and text between the
// framework's Windows-1252 and the UTF-8 that FreeTDS hands out.
#include "drivers/sybase/connection/syb_charset.h"
#include "drivers/sybase/connection/syb_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string tried(const char* charset) {
  std::string out;
  for (const SybCharsetCandidate& c : sybCharsetCandidates(reinterpret_cast<const unsigned char*>(charset))) {
    if (!out.empty()) out += ",";
    out += c.asked + "=" + c.shown;
  }
  return out;
}

TEST(SybCharsetTest, TheLogonTriesTheAskedSetThenTheDefaultThenIso1) {
  const struct {
    const char* charset;
    const char* tried;  // name given to the library "=" name the messages give
  } cases[] = {
      {nullptr, "cp1252=default,iso_1=iso_1"},
      {"", "cp1252=default,iso_1=iso_1"},
      {"bogus", "bogus=bogus,cp1252=default,iso_1=iso_1"},
      {"utf8", "utf8=utf8,cp1252=default,iso_1=iso_1"},
      // A candidate the same as the one before it, case not compared, is
      // not tried twice.
      {"CP1252", "CP1252=CP1252,iso_1=iso_1"},
      {"cp1252", "cp1252=cp1252,iso_1=iso_1"},
      {"ISO_1", "ISO_1=ISO_1,cp1252=default,iso_1=iso_1"},
  };
  for (const auto& c : cases) EXPECT_EQ(tried(c.charset), c.tried) << (c.charset ? c.charset : "(none)");
}

TEST(SybCharsetTest, Windows1252AndUtf8BothWays) {
  const struct {
    const char* ansi;
    const char* utf8;
  } cases[] = {
      {"plain", "plain"},
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
      {"\x80", "\xE2\x82\xAC"},          // the euro sign
      {"\x9F", "\xC5\xB8"},              // Y with diaeresis
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ansi);
    EXPECT_EQ(sybAnsiToUtf8(c.ansi), c.utf8);
    std::string back;
    ASSERT_TRUE(sybUtf8ToAnsi(c.utf8, &back));
    EXPECT_EQ(back, c.ansi);
    EXPECT_EQ(sybUtf8ToAnsiLossy(c.utf8), c.ansi);
  }
}

TEST(SybCharsetTest, Utf8ThatWindows1252CannotHoldIsRefusedOrMarked) {
  const struct {
    const char* utf8;
    const char* lossy;
  } cases[] = {
      {"a\xC4\x80z", "a?z"},            // a character Windows-1252 lacks
      {"a\xF0\x9F\x98\x80z", "a?z"},    // beyond the 16-bit plane
      {"a\xC3", "a?"},                  // cut short
      {"a\xE2\x82z", "a?z"},            // cut short before another character
      {"a\x80z", "a?z"},                // a continuation byte alone
      {"a\xC0\xA9z", "a?z"},            // an over-long form
      {"\xE0\x80\xA9", "?"},            // an over-long three-byte form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string out;
    EXPECT_FALSE(sybUtf8ToAnsi(c.utf8, &out));
    EXPECT_EQ(sybUtf8ToAnsiLossy(c.utf8), c.lossy);
  }
}

}  // namespace
