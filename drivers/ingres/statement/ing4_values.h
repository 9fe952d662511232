// The Ingres driver's value texts, both ways: DATE values as the run time
// hands them over (text), timestamps as the driver sends them, and the
// server's SQL level as SQL_DBMS_VER shows it. Pure functions over bytes, so
// that unit tables and a fuzz target reach them without a server.
//
// A DATE is fetched as CHAR text "dd-mmm-yyyy hh:mm:ss", the month as three
// letters in any case, the time absent (blanks) for a date without one:
//   offset 0-1 day, 3-5 month, 7-10 year, 12-13 hour, 15-16 minute, 18-19 second
// A timestamp parameter is sent as 24 characters "dd-Mon-yyyy hh:mm:ss" and
// four blanks.
#pragma once

#include "base/base_types.h"

#include <cstdint>
#include <string>

enum : uint32_t {
  ing4DateTextChars = 25,   // a DATE is fetched as CHAR of this length
  ing4StampTextChars = 24,  // a timestamp parameter's text
};

// The DATE text (length bytes, blank-padded) as a timestamp, fraction 0.
// False, leaving *out alone, when the text is no date: too short, a day,
// month, year, hour, minute or second that is not digits or out of its
// range (the day within its month), or a month name the table does not
// hold. An empty or all-blank text is no date either.
bool ing4ParseDate(const unsigned char* text, uint32_t length, SQL_TIMESTAMP_STRUCT* out);

// The timestamp as the 24-character parameter text (and a terminator) in
// out; the fraction is dropped. False for a year outside 1-9999 or another
// field out of its range.
bool ing4FormatStamp(const SQL_TIMESTAMP_STRUCT& value, char out[ing4StampTextChars + 1]);

// SQL_DBMS_VER from the COMMON/SQL_LEVEL text: "00.00.0000" with the
// level's characters 2, 3, 4 and 5 at positions 1, 2, 4 and 5, counted from
// 1 ("00604" gives "06.04.0000"). False when the level, trailing blanks cut,
// is not exactly five digits.
bool ing4DbmsVersion(const std::string& level, std::string* version);
