// The Informix client's value forms as the stand-in library keeps them:
// decimals from and to text, DATE day numbers from and to the texts
// "yyyy-mm-dd" and "mm-dd-yyyy", DATETIME and INTERVAL values from and to
// the text of their qualifier's fields (and the SQLCODEs refusing a value
// that is none), and the server's message texts. The library's own
// functions (dectodbl, dttoasc ...) and the values it stores in SQLite use
// these.
#pragma once

#include "tests/standins/core/standin_types.h"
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
// "mm-dd-yyyy" ("/" for "-" in either): 0, or the SQLCODE refusing it: a
// year (-1204), month (-1205) or day (-1206) out of range, or text of
// another form (-1218).
int32_t dateFromText(const std::string& text, inflib::Date* out);
std::string dateToText(inflib::Date day);

// A DATETIME from the text of its qualifier's fields, or from a full
// "yyyy-mm-dd hh:mm:ss.fffff" (cut to the qualifier): 0, or the SQLCODE
// refusing it: text of another form (-1262) or a field out of its range
// (-1263). And its text.
int32_t datetimeFromText(const std::string& text, inflib::Dtime* value);
bool datetimeToText(const inflib::Dtime& value, std::string* text);
// The text a DATETIME compares by whatever its qualifier, as the server
// compares two DATETIMEs by their value: the text of one whose fields
// start at its YEAR ("yyyy-mm[-dd[ hh[:mm[:ss[.f...]]]]]") with the fields
// it lacks on the right filled in (month and day 01, the others 0, five
// digits of fraction); any other text as it stands.
std::string datetimeComparable(const std::string& text);
// The server's message for an SQLCODE ("String to date conversion error.";
// "%s" where the SQLCA's sqlerrm goes), "" for one it has none for; and
// the server's error of an SQLCODE with that text.
std::string errorText(int32_t code);
kvstandin::ServerError serverError(int32_t code);

// An INTERVAL's text: the first field as wide as it comes, the others two
// digits (the fraction as many as the qualifier names), with "-" between
// year and month, " " before the hour, ":" and ".".
bool intervalFromText(const std::string& text, inflib::Interval* value);
bool intervalToText(const inflib::Interval& value, std::string* text);

}  // namespace infstandin
