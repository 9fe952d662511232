// The Oracle 7 call interface, as the Oracle7 driver calls it: every call of
// the client library the driver makes is declared here, so that a reader
// sees the whole of the driver's traffic with the library in one file.
//
// No client library of this interface exists for Linux. The driver is linked
// against a library that exports these C functions; for the tests that is
// the stand-in under tests/standins/oracle, which implements them over the
// shared stand-in server core and states the interface itself
// (or7_library.h there): the driver's tests hold each constant and layout
// here against it.
//
// Widths are fixed here, not taken from any vendor header: the interface's
// signed and unsigned 4-byte words are int32_t/uint32_t, its 2-byte words
// (indicators, returned lengths, column return codes, the return code of a
// data area) int16_t/uint16_t. Structures are sized with sizeof and never
// overlaid on bytes that come from elsewhere.
//
// Return values: every function returns 0 on success and non-zero on
// failure; the Oracle code of the outcome then stands in the data area's
// returnCode (0 success, 1403 no data, 1406 a fetched value was cut, ...).
#pragma once

#include <cstdint>

extern "C" {

// The row identifier of the last row a cursor processed (CDA).
struct Or7RowId {
  uint32_t blockNumber;
  uint16_t rowNumber;
  uint16_t fileNumber;
};

// A data area: the logon data area (LDA) of a connection and the cursor
// data area (CDA) of a statement have the same shape. The library fills it
// after every call; the caller reads it and never changes it, except that
// it zero-fills a new area before orlon or oopen.
struct Or7DataArea {
  uint16_t returnCode;     // the Oracle code of the last call (0: success)
  uint16_t functionCode;   // the SQL function of the parsed statement
  uint32_t rowsProcessed;  // rows processed so far by the cursor's statement
  uint16_t parseErrorOffset;  // where in the text a parse error stood
  uint8_t warningFlags;    // or7WarningAny ...
  uint8_t reserved;
  Or7RowId rowId;          // the last row processed
  uint32_t osError;        // the operating system's error behind a failure
  void* library;           // the library's own state; null in a new area
};
typedef Or7DataArea Or7Lda;
typedef Or7DataArea Or7Cda;

// Bits of warningFlags.
enum : uint8_t {
  or7WarningAny = 0x01,          // some warning flag is set
  or7WarningCompileErrors = 0x20,  // a stored procedure was created with compilation errors
};

// The host data area of a logged-on connection: the library's own bytes,
// never read by the driver.
struct Or7Hda {
  void* library;
  unsigned char opaque[248];
};

// Oracle codes the driver reads in a data area's returnCode.
enum : uint16_t {
  or7CodeNoData = 1403,         // no (more) rows
  or7CodeTruncated = 1406,      // a fetched value was cut to its buffer
  or7CodeNoMoreColumns = 1007,  // odescr past the last column
  or7CodeNotQuery = 1003,       // odescr of a statement without columns
  or7CodeLinkNotOpen = 2019,    // a database link that does not resolve
  or7CodeLinkFailed = 1729,     // ... or cannot be opened
  or7CodeNotLoggedOn = 1012,    // a call on a session that is gone
  or7CodeLinkLost = 3113,       // end of the communication channel
  or7CodeNotConnected = 3114,   // not connected to the server
};

// Oracle data types: internal (odescr's answer) and external (odefin,
// obndra).
enum : int16_t {
  or7TypeVarchar2 = 1,
  or7TypeNumber = 2,
  or7TypeVarnum = 6,      // external: a length byte, then the NUMBER bytes
  or7TypeLong = 8,
  or7TypeVarchar = 9,     // external: 2-byte length, then the text
  or7TypeRowid = 11,
  or7TypeDate = 12,
  or7TypeVarraw = 15,     // external: 2-byte length, then the bytes
  or7TypeRaw = 23,
  or7TypeLongRaw = 24,
  or7TypeLongVarchar = 94,  // external: 4-byte length, then the text
  or7TypeLongVarraw = 95,   // external: 4-byte length, then the bytes
  or7TypeChar = 96,
  or7TypeCharz = 97,        // external: zero-terminated text
};

// Connection: logon ("user/password@server" in uid, pswd null and -1),
// logoff, auto-commit on and off, commit, rollback, and the message text of
// an Oracle code into buffer (bufferSize bytes, zero-terminated).
int32_t orlon(Or7Lda* lda, Or7Hda* hda, const unsigned char* uid, int32_t uidLength, const unsigned char* pswd,
              int32_t pswdLength, int32_t audit);
int32_t ologof(Or7Lda* lda);
int32_t ocon(Or7Lda* lda);
int32_t ocof(Or7Lda* lda);
int32_t ocom(Or7Lda* lda);
int32_t orol(Or7Lda* lda);
int32_t oerhms(Or7Lda* lda, int32_t code, unsigned char* buffer, int32_t bufferSize);

// Cursors: open on a logged-on LDA (dbn, uid null with -1 lengths), close.
int32_t oopen(Or7Cda* cursor, Or7Lda* lda, const unsigned char* dbn, int32_t dbnLength, int32_t areaSize,
              const unsigned char* uid, int32_t uidLength);
int32_t oclose(Or7Cda* cursor);

// Parse: the text (length bytes, or -1 when zero-terminated); deferred 1
// leaves the parse to the first execution; language 1 is the native dialect.
int32_t oparse(Or7Cda* cursor, const unsigned char* text, int32_t length, int32_t deferred, uint32_t language);

// Describe select-list item position (1-based): its internal size, type,
// name (nameLength in: the buffer's size, out: the name's length), display
// size, precision, scale and whether it may be null. Past the last item the
// returnCode is 1007 (1003 for a statement without items).
int32_t odescr(Or7Cda* cursor, int32_t position, int32_t* size, int16_t* type, unsigned char* name,
               int32_t* nameLength, int32_t* displaySize, int16_t* precision, int16_t* scale, int16_t* nullOk);

// Define the fetch buffers of select-list item position: buffer holds
// bufferLength bytes per row, fetched as externalType; indicators (-1 NULL,
// 0 whole, >0 the length before a cut) and returned lengths are arrays of one
// entry per row; columnCodes is an optional array of per-row codes.
int32_t odefin(Or7Cda* cursor, int32_t position, void* buffer, int32_t bufferLength, int32_t externalType,
               int32_t scale, int16_t* indicator, const unsigned char* format, int32_t formatLength,
               int32_t formatType, uint16_t* returnedLength, uint16_t* columnCode);

// Bind placeholder name (":V001", nameLength bytes or -1) to the program
// variable value of valueSize bytes in externalType; indicator -1 is NULL.
// length and code are the value's length and a return code for output
// values; maxArray and currentArray (0 and null) are unused by the driver.
int32_t obndra(Or7Cda* cursor, const unsigned char* name, int32_t nameLength, void* value, int32_t valueSize,
               int32_t externalType, int32_t scale, int16_t* indicator, uint16_t* length, uint16_t* code,
               uint32_t maxArray, uint32_t* currentArray, const unsigned char* format, int32_t formatLength,
               int32_t formatType);

// Execute, then fetch up to rows rows into the defined arrays; rowsProcessed
// counts the rows fetched so far.
int32_t oexfet(Or7Cda* cursor, uint32_t rows, int32_t cancel, int32_t exact);
// Execute a statement that has no select list.
int32_t oexec(Or7Cda* cursor);
// Fetch the next rows rows into the defined arrays.
int32_t ofen(Or7Cda* cursor, int32_t rows);
// Read a piece of the LONG or LONG RAW item position of the current row:
// bufferLength bytes from byte offset on, as externalType; *returnedLength
// receives the bytes delivered.
int32_t oflng(Or7Cda* cursor, int32_t position, void* buffer, int32_t bufferLength, int32_t externalType,
              uint32_t* returnedLength, int32_t offset);

}  // extern "C"
