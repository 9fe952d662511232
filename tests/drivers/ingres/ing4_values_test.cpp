// The Ingres driver's value texts: DATE text as the run time hands it over,
// the timestamp text of a parameter, and SQL_DBMS_VER from the SQL level.
#include "drivers/ingres/statement/ing4_values.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Ing4Values, DateTextsParseOrAreRefused) {
  struct Case {
    const char* text;
    bool ok;
    int year, month, day, hour, minute, second;
  };
  // The accepted form is a two-digit day, a month name in any case and a four-digit year. It is
  // followed either by blanks or by " hh:mm:ss" with optional trailing blanks. The day is checked
  // against the month and leap year, so 29-feb passes in 2000 but not in 1999.
  const Case cases[] = {
      {"04-jul-1995 10:11:12      ", true, 1995, 7, 4, 10, 11, 12},
      {"29-FEB-2000 23:59:59", true, 2000, 2, 29, 23, 59, 59},
      {"17-dec-1980              ", true, 1980, 12, 17, 0, 0, 0},
      {"17-Dec-1980", true, 1980, 12, 17, 0, 0, 0},
      {"29-feb-1999", false, 0, 0, 0, 0, 0, 0},            // no such day
      {"04-jux-1995 10:11:12", false, 0, 0, 0, 0, 0, 0},   // no such month
      {"04-jul-1995 25:11:12", false, 0, 0, 0, 0, 0, 0},
      {"04-jul-1995 10:11", false, 0, 0, 0, 0, 0, 0},
      {"4-jul-1995", false, 0, 0, 0, 0, 0, 0},
      {"04-jul-95", false, 0, 0, 0, 0, 0, 0},
      {"1995-07-04", false, 0, 0, 0, 0, 0, 0},
      {"04-jul-1995 x", false, 0, 0, 0, 0, 0, 0},
      {"                         ", false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SQL_TIMESTAMP_STRUCT stamp;
    // Filling the struct with 0x55 bytes means a zero time or fraction can only come from the
    // parser, not from what the buffer held before.
    std::memset(&stamp, 0x55, sizeof(stamp));
    const bool ok =
        ing4ParseDate(reinterpret_cast<const unsigned char*>(c.text), uint32_t(std::strlen(c.text)), &stamp);
    EXPECT_EQ(ok, c.ok);
    // Fields are compared only when the case expects success and gets it.
    if (!ok || !c.ok) continue;
    EXPECT_EQ(stamp.year, c.year);
    EXPECT_EQ(stamp.month, c.month);
    EXPECT_EQ(stamp.day, c.day);
    EXPECT_EQ(stamp.hour, c.hour);
    EXPECT_EQ(stamp.minute, c.minute);
    EXPECT_EQ(stamp.second, c.second);
    EXPECT_EQ(stamp.fraction, 0u);
  }
}

TEST(Ing4Values, TimestampsAreSentWithFourTrailingBlanks) {
  // The expected texts are 24 characters: an 11-character date, a blank, an 8-character time and
  // four blanks. The fraction, 500 here, is dropped, and year 1 is padded to 0001.
  char text[ing4StampTextChars + 1];
  SQL_TIMESTAMP_STRUCT stamp = {1995, 7, 4, 10, 11, 12, 500};
  ASSERT_TRUE(ing4FormatStamp(stamp, text));
  EXPECT_STREQ(text, "04-Jul-1995 10:11:12    ");
  stamp = {1, 1, 1, 0, 0, 0, 0};
  ASSERT_TRUE(ing4FormatStamp(stamp, text));
  EXPECT_STREQ(text, "01-Jan-0001 00:00:00    ");
  // Refused: years 0 and 10000, 29 February in a non-leap year, month 13 and hour 24.
  const SQL_TIMESTAMP_STRUCT bad[] = {{0, 1, 1, 0, 0, 0, 0}, {10000, 1, 1, 0, 0, 0, 0}, {1999, 2, 29, 0, 0, 0, 0},
                                      {1999, 13, 1, 0, 0, 0, 0}, {1999, 1, 1, 24, 0, 0, 0}};
  for (const SQL_TIMESTAMP_STRUCT& b : bad) EXPECT_FALSE(ing4FormatStamp(b, text)) << b.year << "-" << b.month;
}

// The level is checked before its characters are read.
TEST(Ing4Values, TheSqlLevelGivesTheVersionOnlyWhenItIsFiveDigits) {
  struct Case {
    const char* level;
    const char* version;
  };
  // The first digit is dropped and the next four form the version, so "00604" gives "06.04.0000".
  // Trailing blanks are allowed, but a level that is not exactly five digits, or holds a
  // non-digit, gives no version.
  const Case cases[] = {
      {"00604", "06.04.0000"}, {"00605   ", "06.05.0000"}, {"01209", "12.09.0000"},
      {"", nullptr},           {"006", nullptr},            {"006041", nullptr},     {"0060x", nullptr},
  };
  for (const Case& c : cases) {
    std::string version;
    EXPECT_EQ(ing4DbmsVersion(c.level, &version), c.version != nullptr) << c.level;
    if (c.version) {
      EXPECT_EQ(version, c.version);
    }
  }
}

}  // namespace
