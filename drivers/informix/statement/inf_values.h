// The Informix client's value forms and the framework's: DECIMAL (the
// client's base-100 digits) to and from the framework's decimal text
// (InternalType itDecimal), DATE day numbers, and the completion of a
// DATETIME of any qualifier to a full "yyyy-mm-dd hh:mm:ss.fffff". Pure
// functions, so that unit tests and fuzz targets reach them alone.
#pragma once

#include "drivers/informix/client/inf_client.h"

#include <cstdint>
#include <string>

// The framework's day number (base/convert/base_date.h) of a client DATE
// is the DATE plus this: day 0 of the client is 1899-12-31.
enum : int32_t { infDateOffset = 2415020 };

// The most bytes of a decimal text infDecimalToInternal writes: the header
// and 32 digits.
enum : uint32_t { infDecimalTextBytes = 8 + 2 * infDecimalMaxDigits };

// Whether a client decimal is well formed: sign positive, negative or
// NULL, at most 16 digits, each 0..99, an exponent the client holds
// (-64..63).
bool infDecimalIsValid(const InfDecimal& value);

// A well-formed, non-NULL client decimal as decimal text into out
// (infDecimalTextBytes); false for one that is not well formed.
bool infDecimalToInternal(const InfDecimal& value, unsigned char* out, uint32_t* length);

// Decimal text (header and digits, length bytes) as a client decimal. False
// when it has more than 32 significant digits or an exponent beyond what
// the client holds (base 100: -64..63), or is not decimal text.
bool infDecimalFromInternal(const unsigned char* text, uint32_t length, InfDecimal* out);

// The span a DATETIME or INTERVAL qualifier covers in the 25 characters
// "yyyy-mm-dd hh:mm:ss.fffff": the first and the last character of its
// fields. False for a qualifier whose fields are not in that order.
bool infDatetimeSpan(int16_t qualifier, uint32_t* first, uint32_t* last);

// A DATETIME's text (its qualifier's fields, as dttoasc writes them)
// completed to 25 characters: the fields before the qualifier's first are
// 1111-11-11 11:11:11 (a date every calendar has), those after its last 0,
// except a month or day, which is 01; the separators are put in. False
// when the text does not fill the qualifier's span.
bool infCompleteDatetime(const std::string& text, int16_t qualifier, std::string* completed);
