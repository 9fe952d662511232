// SQL_C_NUMERIC: the application's exact number as the ODBC 3 numeric
// structure (SQL_NUMERIC_STRUCT: a precision byte, a scale byte, a sign byte,
// 1 for positive and 0 for negative, and 16 bytes of magnitude, least
// significant first). Internal to the framework; the conversions to and from
// C are its users.
//
// The magnitude is read and written at the precision and scale the
// application gave outside the structure (the parameter's binding or the
// column's own), never at the structure's own bytes, which ODBC leaves to
// the driver to fill: a value of magnitude 1250 at scale 2 is 12.50, at
// scale -1 it is 12500.
#pragma once

#include "base/convert/base_internal_type.h"

enum : uint32_t {
  baseNumericStructBytes = 19,  // sizeof(SQL_NUMERIC_STRUCT)
  baseNumericMaxPrecision = 38,
  // Decimal text of a structure: the header and the 39 digits 16 bytes hold.
  baseNumericTextBytes = baseDecimalHeaderBytes + 39,
};

// The structure at numeric (19 bytes, any alignment) as exact decimal text
// into out (baseNumericTextBytes of room), its magnitude read at scale;
// *length receives the bytes written. A magnitude of more digits than
// precision (1 to 38; 0 or more checks only what 16 bytes hold) fails with
// 22003.
KvStatus baseNumericStructToDecimalText(const void* numeric, uint32_t precision, int16_t scale, unsigned char* out,
                                        uint32_t* length);

// A value in an internal form (packed decimal read at sourceScale) into the
// structure at out, at precision (1 to 38; anything else is 38) and scale:
// fraction digits beyond the scale are cut with 01004, a whole part longer
// than precision - scale fails with 22003, as any exact number's does.
KvStatus baseNumericStructFromValue(InternalType type, const void* data, int32_t length, int16_t sourceScale,
                                    uint32_t precision, int16_t scale, void* out);
