// The server's value formats as the stand-in writes and reads them: NUMBER
// from and to decimal text, DATE from and to "YYYY-MM-DD HH:MM:SS", and the
// ROWID text. Written apart from the driver's own codecs, so that the tests
// compare two implementations of the formats rather than one with itself.
#pragma once

#include <cstdint>
#include <string>

namespace or7standin {

// A number written as decimal text ("-12.5", "3e4", "0.001") into NUMBER
// bytes (exponent byte and base-100 digits); false for text that is no
// number or lies outside what a NUMBER holds.
bool numberFromText(const std::string& text, std::string* bytes);
// NUMBER bytes as decimal text ("-12.5"); false for bytes that are no
// NUMBER: a digit out of range, no digit, or a negative number of fewer
// than 21 bytes that does not end with 102.
bool numberToText(const std::string& bytes, std::string* text);

// "YYYY-MM-DD[ HH:MM[:SS]]" into the 7 DATE bytes; false otherwise.
bool dateFromText(const std::string& text, unsigned char bytes[7]);
// DATE bytes as "YYYY-MM-DD HH:MM:SS".
bool dateToText(const unsigned char bytes[7], std::string* text);

// The text of a row identifier: block.row.file in 8, 4 and 4 hexadecimal
// digits.
std::string rowIdText(uint32_t block, uint16_t row, uint16_t file);

}  // namespace or7standin
