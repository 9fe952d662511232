// The Informix client's value forms as the stand-in library keeps them:
// decimals from and to text, DATE day numbers from and to the texts
// "yyyy-mm-dd" and "mm-dd-yyyy", DATETIME and INTERVAL values from and to
// the text of their qualifier's fields. The library's own functions
// (dectodbl, dttoasc ...) and the values it stores in SQLite use these.
#pragma once

#include "tests/standins/informix/inf_library.h"

#include <cstdint>
#include <string>

namespace infstandin {

// A decimal from a number's text ("-12.5", "3e4"); false when it is none
// or does not fit 32 digits.
bool decimalFromText(const std::string& text, inflib::Decimal* out);
// The text of a well-formed decimal ("-12.5"; NULL: ""); false when it is not well formed.
bool decimalToText(const inflib::Decimal& value, std::string* text);

// Days since 1899-12-31 of "yyyy-mm-dd" (a time after it is ignored) or
// "mm-dd-yyyy"; false for anything else or a date that does not exist.
bool dateFromText(const std::string& text, inflib::Date* out);
std::string dateToText(inflib::Date day);

// A DATETIME from the text of its qualifier's fields, or from a full
// "yyyy-mm-dd hh:mm:ss.fffff" (cut to the qualifier); false when it fits
// neither. And its text.
bool datetimeFromText(const std::string& text, inflib::Dtime* value);
bool datetimeToText(const inflib::Dtime& value, std::string* text);
// An INTERVAL's text: the first field as wide as it comes, the others two
// digits (the fraction as many as the qualifier names), with "-" between
// year and month, " " before the hour, ":" and ".".
bool intervalFromText(const std::string& text, inflib::Interval* value);
bool intervalToText(const inflib::Interval& value, std::string* text);

}  // namespace infstandin
