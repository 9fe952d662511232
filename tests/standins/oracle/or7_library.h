// The Oracle 7 call interface as the stand-in library states it: the data
// areas' layout, the Oracle codes it answers with, the data types and the
// value formats (its functions are in or7_entries.h). Written from what the
// interface is documented to be, apart from the driver's client header
// (drivers/oracle/client/or7_client.h): the stand-in never includes that
// header, so a wrong constant or layout on the driver's side meets a library
// that disagrees, as the real one would. The driver's tests check each of
// the driver's constants and layouts against this statement
// (tests/drivers/oracle/or7_client_test.cpp).
//
// A data area (the logon data area of a connection, the cursor data area of
// a statement), in order: the return code (2 bytes), the SQL function code
// (2), the rows processed (4), the parse error offset (2), the warning
// flags (1), a reserved byte, the row identifier (block 4, row 2, file 2),
// the operating system's error (4), and the library's own pointer. The host
// data area is the library's pointer and 248 bytes of its own.
//
// Formats:
//   NUMBER  an exponent byte, then up to 20 base-100 digits (21 bytes at
//           most). Positive: exponent 0xC1 + k for a first digit worth
//           100^k, each digit d stored as d + 1. Negative: the exponent byte
//           complemented, each digit stored as 101 - d, and a byte 102 after
//           the last digit when the number has fewer than 21 bytes. Zero is
//           the one byte 0x80.
//   VARNUM  a length byte (1..21), then a NUMBER.
//   DATE    7 bytes: century + 100, year of the century + 100, month, day,
//           hour + 1, minute + 1, second + 1.
//   VARCHAR and VARRAW: a 2-byte length, then the bytes; LONG VARCHAR and
//           LONG VARRAW: a 4-byte length, then the bytes; CHARZ: text ending
//           in a zero byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace or7lib {

struct RowId {
  uint32_t blockNumber;
  uint16_t rowNumber;
  uint16_t fileNumber;
};

struct DataArea {
  uint16_t returnCode;
  uint16_t functionCode;
  uint32_t rowsProcessed;
  uint16_t parseErrorOffset;
  uint8_t warningFlags;
  uint8_t reserved;
  RowId rowId;
  uint32_t osError;
  void* library;
};

struct HostDataArea {
  void* library;
  unsigned char opaque[248];
};

// Bits of a data area's warning flags.
enum : uint8_t {
  warningAny = 0x01,
  warningCompileErrors = 0x20,  // a stored procedure was created with compilation errors
};

// Oracle codes in a data area's returnCode.
enum : uint16_t {
  codeSuccess = 0,
  codeUniqueViolated = 1,        // ORA-00001
  codeInvalidStatement = 900,    // ORA-00900
  codeNoSuchColumn = 904,        // ORA-00904
  codeTooManyValues = 913,       // ORA-00913: an INSERT with more values than columns
  codeInconsistentTypes = 932,   // ORA-00932: a value of a type the column cannot hold
  codeNoSuchTable = 942,         // ORA-00942
  codeNotEnoughValues = 947,     // ORA-00947: an INSERT with fewer values than columns
  codeNameInUse = 955,           // ORA-00955
  codeMaxOpenCursors = 1000,     // ORA-01000: more cursors than the session may have open
  codeInvalidCursor = 1001,      // ORA-01001: a cursor that is not open (closed, or never opened)
  codeFetchSequence = 1002,      // ORA-01002: a fetch after the end was told, or before an execution
  codeNotQuery = 1003,           // ORA-01003: odescr of a statement without a select list
  codeNoMoreColumns = 1007,      // ORA-01007: odescr or odefin past the last select-list item
  codeNotAllBound = 1008,        // ORA-01008: a bind variable of the text has no bind at execution
  codeNotLoggedOn = 1012,        // ORA-01012
  codeBadLogon = 1017,           // ORA-01017
  codeIllegalVariable = 1036,    // ORA-01036: obndra of a name that is no bind variable of the text
  codeNullInsert = 1400,         // ORA-01400
  codeValueTooLarge = 1401,      // ORA-01401: inserted value too large for column
  codeNoSuchIndex = 1418,        // ORA-01418: DROP INDEX of an index that does not exist
  codeNoData = 1403,             // ORA-01403: no (more) rows
  codeTruncated = 1406,          // ORA-01406: a fetched value was cut to its buffer
  codeArgumentRange = 1428,      // ORA-01428: a function's argument out of its range
  codeInvalidHex = 1465,         // ORA-01465: a text for a RAW that is no hexadecimal
  codePrecision = 1438,          // ORA-01438: value larger than the column's precision allows
  codeInvalidNumber = 1722,      // ORA-01722
  // A DATE that is none: its year (1841), month (1843), day (1847; 1839
  // a day the month does not have), hour (1850), minute (1851) or second
  // (1852), or a text of another form than the date's (1861).
  codeDateForMonth = 1839,
  codeDateYear = 1841,
  codeDateMonth = 1843,
  codeDateDay = 1847,
  codeDateHour = 1850,
  codeDateMinute = 1851,
  codeDateSecond = 1852,
  codeDateFormat = 1861,
  codeLinkFailed = 1729,         // ORA-01729: a database link cannot be opened
  codeLinkNotOpen = 2019,        // ORA-02019: a database link that does not resolve
  codeLinkLost = 3113,           // ORA-03113: end of the communication channel
  codeNotConnected = 3114,       // ORA-03114: not connected
  codeUnknownService = 12154,    // ORA-12154
  codeAccountLocked = 28000,     // ORA-28000
  codePasswordExpired = 28001,   // ORA-28001
};

// Data types: internal (odescr's answer) and external (odefin, obndra).
enum : int16_t {
  typeVarchar2 = 1,
  typeNumber = 2,
  typeVarnum = 6,
  typeLong = 8,
  typeVarchar = 9,
  typeRowid = 11,
  typeDate = 12,
  typeVarraw = 15,
  typeRaw = 23,
  typeLongRaw = 24,
  typeLongVarchar = 94,
  typeLongVarraw = 95,
  typeChar = 96,
  typeCharz = 97,
};

// Sizes of the formats.
enum : uint32_t {
  numberMaxBytes = 21,
  varnumMaxBytes = 22,
  dateBytes = 7,
  rowIdChars = 18,        // the text of a ROWID: 8, 4 and 4 hexadecimal digits with two points
};
enum : uint8_t {
  numberZero = 0x80,
  numberNegativeEnd = 102,
};

// The cursors a session may have open at once when its server's settings
// name no other number ("maxCursors").
enum : int { defaultMaxOpenCursors = 50 };

}  // namespace or7lib

