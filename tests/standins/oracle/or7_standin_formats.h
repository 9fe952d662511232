// The server's value formats as the stand-in writes and reads them: NUMBER
// from and to decimal text, DATE from and to "YYYY-MM-DD HH:MM:SS" (and
// the codes refusing a date that is none), the ROWID text, and the
// server's message texts. Written apart from the driver's own codecs, so that the tests
// compare two implementations of the formats rather than one with itself.
#pragma once

#include "tests/standins/core/standin_types.h"

#include <cstdint>
#include <string>

namespace or7standin {

// A number written as decimal text ("-12.5", "3e4", "0.001") into NUMBER
// bytes (exponent byte and base-100 digits); false for text that is no
// number or lies outside what a NUMBER holds.
bool numberFromText(const std::string& text, std::string* bytes);
// NUMBER bytes as decimal text ("-12.5"); false for bytes that are no
// NUMBER: a digit out of range, no digit, or a negative number whose
// exponent and digits take fewer than 21 bytes that does not end with 102.
bool numberToText(const std::string& bytes, std::string* text);

// The Oracle code refusing the fields of a date (0 when they make one):
// the year 1..9999, the month, the day of that month, the time of day.
int32_t dateFieldsError(int year, int month, int day, int hour, int minute, int second);
// "YYYY-MM-DD[ HH:MM[:SS]]" into the 7 DATE bytes: 0, or the code refusing
// it (dateFieldsError, or 1861 for text of another form).
int32_t dateFromText(const std::string& text, unsigned char bytes[7]);
// DATE bytes as "YYYY-MM-DD HH:MM:SS": 0, or the code refusing them.
int32_t dateToText(const unsigned char bytes[7], std::string* text);

// The server's message for an Oracle code ("ORA-01861: literal does not
// match format string"); "" for a code it has no standard text for.
std::string errorText(int32_t code);
// The server's error of a code, with its standard text.
kvstandin::ServerError serverError(int32_t code);

// The text of a row identifier: block.row.file in 8, 4 and 4 hexadecimal
// digits.
std::string rowIdText(uint32_t block, uint16_t row, uint16_t file);

}  // namespace or7standin
