// The Informix 5 client library (ESQL/C) as the stand-in library states
// it: the SQLCA and its fields, the SQLCODEs it answers with, the SQLTYPE
// codes, the value structures (decimal, date, datetime, locator), the
// descriptors and the connection block (its functions are in
// inf_entries.h). Written from what the client is documented to be, apart
// from the driver's client header (drivers/informix/client/inf_client.h):
// the stand-in never includes that header, so a wrong constant or layout on
// the driver's side meets a library that disagrees, as the real one would.
// The driver's tests check each of the driver's constants and layouts
// against this statement (tests/drivers/informix/client/inf_client_test.cpp).
//
// The SQLCA: sqlcode (4 bytes), sqlerrm (72 characters: the parameter of
// the error's message), sqlerrp (8), sqlerrd (six 4-byte words: [0] the
// estimated rows, [1] the SERIAL an INSERT made, [2] the rows processed,
// [3] the cost, [4] where in the text an error stood, [5] the ROWID of the
// last row), sqlwarn (8 characters, 'W' or blank: [0] any, [1] the
// database has a log, [2] it is ANSI-compliant, [3] the engine is OnLine).
//
// Values:
//   DECIMAL   exponent, sign (1 positive, 0 negative, -1 NULL), digit count
//             (0..16) and 16 base-100 digits, the value 0.d1 d2 ... times
//             100^exponent; a column's length is precision * 256 + scale,
//             scale 255 a floating decimal.
//   DATE      a 4-byte count of days since 1899-12-31.
//   DATETIME and INTERVAL: a qualifier ((digits << 8) | (first << 4) |
//             last, fields YEAR 0, MONTH 2, DAY 4, HOUR 6, MINUTE 8, SECOND
//             10, FRACTION(n) 10 + n as the last field, FRACTION 12 as the
//             first) and a DECIMAL of the fields' digits.
//   BYTE and TEXT: a locator (kind 1 in memory, indicator, type, size,
//             status, buffer size (-1 on a fetch: the library allocates),
//             buffer).
#pragma once

#include <cstdint>

namespace inflib {

struct Sqlca {
  int32_t sqlcode;
  char sqlerrm[72];
  char sqlerrp[8];
  int32_t sqlerrd[6];
  char sqlwarn[8];
};

// Entries of sqlerrd and sqlwarn.
enum : int {
  errdEstimate = 0,
  errdSerial = 1,
  errdRows = 2,
  errdCost = 3,
  errdPosition = 4,
  errdRowId = 5,
};
enum : int {
  warnAny = 0,
  warnLogging = 1,
  warnAnsi = 2,
  warnOnLine = 3,
};

// SQLCODEs.
enum : int32_t {
  sqlNotFound = 100,
  errorSyntax = -201,              // A syntax error has occurred.
  errorIllegalCharacter = -202,    // An illegal character has been found in the statement.
  errorNoTable = -206,
  errorNoColumn = -217,
  errorValueCount = -236,          // Number of columns in INSERT does not match number of VALUES.
  errorDuplicate = -239,
  errorLocked = -243,
  errorStringTooLong = -280,       // A quoted string exceeds 256 bytes.
  errorNoMatchingQuote = -282,     // Found a quote for which there is no matching quote.
  errorNotOneRow = -284,
  errorImpliedNull = -292,         // An implied insert column (%s) does not accept NULLs.
  errorTableExists = -310,
  errorIndexExists = -316,
  errorNoIndex = -319,             // Index (%s) does not exist in database.
  errorColumnExists = -328,        // Column (%s) already exists in table.
  errorDatabaseNotFound = -329,
  errorNoDatabase = -349,
  errorNullInsert = -391,
  errorCursorNotOpen = -400,
  errorNotAvailable = -404,
  errorInTransaction = -535,
  errorDatabaseInTransaction = -759,  // Cannot use database commands in an explicit database transaction.
  errorBlobConvert = -608,         // Illegal attempt to convert Text/Byte blob type.
  errorBlobNeeded = -617,          // A blob data type must be supplied within this context.
  errorConnect = -908,
  errorPassword = -951,
  errorLockedUser = -952,
  errorExpired = -953,
  errorDecimalValue = -1200,
  errorDateYear = -1204,           // Invalid year in date.
  errorDateMonth = -1205,          // Invalid month in date.
  errorDateDay = -1206,            // Invalid day in date.
  errorCharToNumber = -1213,       // A character to numeric conversion error occurred.
  errorSmallintRange = -1214,      // Value too large to fit in a SMALLINT.
  errorIntegerRange = -1215,       // Value too large to fit in an INTEGER.
  errorBadDate = -1218,            // String to date conversion error.
  errorDecimalPrecision = -1226,   // Decimal or money value exceeds maximum precision.
  errorDatetimeValue = -1260,
  errorDatetimeCharacter = -1262,  // Non-numeric character in datetime or interval.
  errorDatetimeField = -1263,      // A field in a datetime or interval value is incorrect ...
  errorValueTooLong = -1279,       // Value exceeds string column length (an ANSI database).
  errorNoConnection = -1803,
  errorConnectionBroken = -25582,
};

// SQLTYPE codes; in the catalog's coltype, typeNotNull marks NOT NULL.
enum : int16_t {
  typeChar = 0,
  typeSmallint = 1,
  typeInteger = 2,
  typeFloat = 3,
  typeSmallfloat = 4,
  typeDecimal = 5,
  typeSerial = 6,
  typeDate = 7,
  typeMoney = 8,
  typeDatetime = 10,
  typeByte = 11,
  typeText = 12,
  typeVarchar = 13,
  typeInterval = 14,
  typeMask = 0xFF,
  typeNotNull = 0x100,
};
// Host types of output entries: CHAR blank-padded, VARCHAR as stored, both
// zero-terminated in sqllen bytes.
enum : int16_t { hostChar = 100, hostVarchar = 109 };

struct Decimal {
  int16_t exponent;
  int16_t sign;
  int16_t digitCount;
  uint8_t digits[16];
};
enum : int16_t { decimalPositive = 1, decimalNegative = 0, decimalNull = -1 };
enum : int { decimalMaxDigits = 16, floatingScale = 255 };

typedef int32_t Date;

enum : int {
  fieldYear = 0,
  fieldMonth = 2,
  fieldDay = 4,
  fieldHour = 6,
  fieldMinute = 8,
  fieldSecond = 10,
  fieldFraction1 = 11,
  fieldFraction = 12,
  fieldFraction5 = 15,
};
constexpr int16_t qualifier(int digits, int first, int last) { return int16_t((digits << 8) | (first << 4) | last); }
constexpr int qualifierFirst(int16_t qualifier) { return (qualifier >> 4) & 0xF; }
constexpr int qualifierLast(int16_t qualifier) { return qualifier & 0xF; }

struct Dtime {
  int16_t qualifier;
  Decimal value;
};
typedef Dtime Interval;

// The most bytes dttoasc and _intoasc write, the terminator included.
enum : int { dtimeTextBytes = 26, intervalTextBytes = 40 };

struct Locator {
  int16_t kind;
  int16_t indicator;
  int32_t type;
  int32_t size;
  int32_t status;
  int32_t bufferSize;
  char* buffer;
};
enum : int16_t { locatorMemory = 1 };

struct Sqlvar {
  int16_t sqltype;
  int32_t sqllen;
  char* sqldata;
  int16_t* sqlind;
  char* sqlname;
};
struct Sqlda {
  int16_t sqld;
  Sqlvar* sqlvar;
};

// The connection block: host, user and password of 18 characters and a
// zero each, with a length byte (255: none given), then service and
// protocol.
enum : int { connectFieldBytes = 19, connectFieldChars = 18 };
enum : uint8_t { connectNoValue = 255 };
struct ConnectBlock {
  char host[connectFieldBytes];
  uint8_t hostLength;
  char user[connectFieldBytes];
  uint8_t userLength;
  char password[connectFieldBytes];
  uint8_t passwordLength;
  char service[connectFieldBytes];
  char protocol[connectFieldBytes];
};

// The library's own objects, opaque to the caller.
struct Context;
struct Cursor;

enum : int32_t { locateCursor = 0, locateStatement = 1, locateFree = 2 };
enum : int32_t { cursorWithHold = 4096 };
struct FetchSpec {
  int32_t direction;
  int32_t row;
};
enum : int32_t { fetchNext = 1 };

}  // namespace inflib

