// The Informix 5 client library (ESQL/C), as the Informix driver calls it:
// every entry of the library the driver reaches is declared here, so that a
// reader sees the whole of the driver's traffic with the library in one
// file. The context-taking entries are called only through the driver's
// glue (inf_glue.h beside this file), which passes the current client
// context first; rtypname, rsetnull, dectodbl, deccvdbl, dttoasc and
// dtcvasc are called directly.
//
// No client library of this interface exists for Linux. The driver is linked
// against a library that exports these C functions; for the tests that is
// the stand-in under tests/standins/informix, which implements them over the
// shared stand-in server core and states the library itself
// (inf_library.h there): the driver's tests hold each constant and layout
// here against it.
//
// Widths are fixed here (int16_t for the library's 2-byte words, int32_t
// for its 4-byte ones), and every structure is sized with sizeof, never by a
// byte count written out. A structure that comes from the application as
// bytes (a raw decimal, date or datetime of SQL_C_BINARY) is checked for
// its exact size and copied, never overlaid.
//
// Memory: a descriptor _wiqdescribe makes, and the buffer of a fetched
// locator whose bufferSize is -1, are allocated by the library with malloc
// and belong to the caller, who releases them with free(). Everything the
// caller hands in (input descriptors, value buffers, locator buffers with a
// size) stays the caller's; the library keeps no pointer to it after the
// call returns.
#pragma once

#include <cstdint>

extern "C" {

// ---------------------------------------------------------------- SQLCA

// What the library reports about the last call. The driver reads its own
// copy of it (_WCopySqlcaStruct).
struct InfSqlca {
  int32_t sqlcode;   // 0 success, 100 no (more) rows, negative an error number
  char sqlerrm[72];  // the error's parameter (a name) that its message text takes for "%s"; zero-terminated
  char sqlerrp[8];
  int32_t sqlerrd[6];  // infErrd... below
  char sqlwarn[8];     // 'W' or blank; infWarn... below
};

// Entries of sqlerrd.
enum : int {
  infErrdEstimate = 0,    // estimated rows of a query
  infErrdSerial = 1,      // the SERIAL value an INSERT generated
  infErrdRows = 2,        // rows the statement processed
  infErrdCost = 3,
  infErrdPosition = 4,    // byte offset in the statement text where a syntax error was found
  infErrdRowId = 5,       // ROWID of the last row processed
};

// Entries of sqlwarn. After _wiqdbase: infWarnLogging when the database
// has a transaction log, infWarnAnsi when it is ANSI-compliant,
// infWarnOnLine when the engine is OnLine (else SE).
enum : int {
  infWarnAny = 0,
  infWarnLogging = 1,
  infWarnAnsi = 2,
  infWarnOnLine = 3,
};

// SQLCODEs the driver tests for: no (more) rows, a call made without a
// connection (the glue answers it itself rather than pass no context), and
// a network connection to the server that is broken.
enum : int32_t { infSqlNotFound = 100, infNoConnection = -1803, infLinkBroken = -25582 };

// ---------------------------------------------------------------- types

// SQLTYPE codes of columns, in sqltype of a descriptor entry and in the
// coltype of the catalog (whose bit infTypeNotNull marks NOT NULL).
enum : int16_t {
  infTypeChar = 0,
  infTypeSmallint = 1,
  infTypeInteger = 2,
  infTypeFloat = 3,
  infTypeSmallfloat = 4,
  infTypeDecimal = 5,
  infTypeSerial = 6,
  infTypeDate = 7,
  infTypeMoney = 8,
  infTypeDatetime = 10,
  infTypeByte = 11,
  infTypeText = 12,
  infTypeVarchar = 13,
  infTypeInterval = 14,
  infTypeMask = 0xFF,
  infTypeNotNull = 0x100,
};

// Host types the driver may set in an output entry before a fetch, to have
// text delivered zero-terminated: infHostChar blank-padded to the column's
// length, infHostVarchar as stored. sqllen is then the buffer's size.
enum : int16_t { infHostChar = 100, infHostVarchar = 109 };

// A DECIMAL or MONEY value: base-100 digits, most significant first, the
// value being 0.d1 d2 ... dn times 100 to the power exponent. A length of
// precision * 256 + scale describes such a column; scale 255 is a floating
// decimal.
struct InfDecimal {
  int16_t exponent;
  int16_t sign;        // 1 positive, 0 negative, -1 NULL
  int16_t digitCount;  // 0..16 (0: the value zero)
  uint8_t digits[16];  // each 0..99
};
enum : int16_t { infDecimalPositive = 1, infDecimalNegative = 0, infDecimalNull = -1 };
enum : int { infDecimalMaxDigits = 16, infFloatingScale = 255 };

// A DATE value: days since 1899-12-31 (day 0).
typedef int32_t InfDate;

// Qualifier of a DATETIME or INTERVAL: (digits << 8) | (first << 4) | last,
// with the fields below; the last field of a fraction is infFieldFraction1
// .. infFieldFraction5 (the number of its digits).
enum : int {
  infFieldYear = 0,
  infFieldMonth = 2,
  infFieldDay = 4,
  infFieldHour = 6,
  infFieldMinute = 8,
  infFieldSecond = 10,
  infFieldFraction1 = 11,
  infFieldFraction = 12,  // as the first field
  infFieldFraction5 = 15,
};
constexpr int16_t infQualifier(int digits, int first, int last) {
  return int16_t((digits << 8) | (first << 4) | last);
}
constexpr int infQualifierFirst(int16_t qualifier) { return (qualifier >> 4) & 0xF; }
constexpr int infQualifierLast(int16_t qualifier) { return qualifier & 0xF; }

// A DATETIME or INTERVAL value: its qualifier and its fields from the first
// to the last as one decimal whose integer part is the digits of the
// fields in order (a year 4 digits, every other field 2, the fraction as
// many as the qualifier names).
struct InfDtime {
  int16_t qualifier;
  InfDecimal value;
};
typedef InfDtime InfInterval;

// The most bytes dttoasc and _intoasc write, the terminator included.
enum : int { infDtimeTextBytes = 26, infIntervalTextBytes = 40 };

// A BYTE or TEXT value in memory.
struct InfLocator {
  int16_t kind;        // infLocatorMemory
  int16_t indicator;   // -1 NULL, else 0
  int32_t type;        // infTypeByte or infTypeText
  int32_t size;        // bytes of the value in buffer
  int32_t status;      // 0, or an error number of the last transfer
  int32_t bufferSize;  // bytes of buffer; -1 on a fetch: the library allocates it (the caller frees it)
  char* buffer;
};
enum : int16_t { infLocatorMemory = 1 };

// ---------------------------------------------------------------- descriptors

// One entry of a descriptor: a column of a result (after _wiqdescribe:
// sqltype, sqllen and sqlname are the column's) or a value handed in.
// sqldata and sqlind are the caller's: the value's buffer and its
// indicator (-1 NULL). Values by sqltype:
//   infTypeChar        text zero-terminated within sqllen bytes (input)
//   infHostChar        text blank-padded, zero-terminated, sqllen bytes of room (output)
//   infTypeVarchar,
//   infHostVarchar     text zero-terminated within sqllen bytes
//   infTypeSmallint    int16_t
//   infTypeInteger,
//   infTypeSerial      int32_t
//   infTypeFloat       double
//   infTypeSmallfloat  float
//   infTypeDecimal,
//   infTypeMoney       InfDecimal (sqllen precision * 256 + scale)
//   infTypeDate        InfDate
//   infTypeDatetime,
//   infTypeInterval    InfDtime (sqllen the qualifier)
//   infTypeByte,
//   infTypeText        InfLocator
struct InfSqlvar {
  int16_t sqltype;
  int32_t sqllen;
  char* sqldata;
  int16_t* sqlind;
  char* sqlname;  // the column's name (a described entry), else null
};

struct InfSqlda {
  int16_t sqld;  // entries
  InfSqlvar* sqlvar;
};

// ---------------------------------------------------------------- connecting

// What _iqconnect connects with. Every field holds at most
// infConnectFieldChars characters followed by a zero; a field left unset
// holds the client's null text (rsetnull with infHostChar). The three
// length bytes give the text's length, 255 when none was given.
enum : int { infConnectFieldBytes = 19, infConnectFieldChars = 18 };
enum : uint8_t { infConnectNoValue = 255 };
struct InfConnectBlock {
  char host[infConnectFieldBytes];
  uint8_t hostLength;
  char user[infConnectFieldBytes];
  uint8_t userLength;
  char password[infConnectFieldBytes];
  uint8_t passwordLength;
  char service[infConnectFieldBytes];
  char protocol[infConnectFieldBytes];
};

// The library's state of one connection to a server, and of one prepared
// statement or declared cursor within it.
struct InfContext;
struct InfCursor;

// How _wiqlocate_cursor finds a name: a cursor (made when the name is new),
// a prepared statement, or either of them to be freed.
enum : int32_t { infLocateCursor = 0, infLocateStatement = 1, infLocateFree = 2 };
// _wiqcddcl's flag: the cursor stays open across a commit.
enum : int32_t { infCursorWithHold = 4096 };
// What _wiqcftch fetches.
struct InfFetchSpec {
  int32_t direction;  // infFetchNext
  int32_t row;
};
enum : int32_t { infFetchNext = 1 };

// ---------------------------------------------------------------- entries

// Connects with the block; null when the server refused (the reason in the
// library's SQLCA of no context, which the next _WCopySqlcaStruct with a
// null context copies).
InfContext* _iqconnect(const InfConnectBlock* block);
// Ends the connection at process exit.
void _iqdisconnect(InfContext* context);
// Ends the connection; the context is gone afterwards.
int32_t _wsqlexit(InfContext* context);
// Copies the SQLCA of the context's last call into out.
int32_t _WCopySqlcaStruct(InfContext* context, InfSqlca* out);

// DATABASE name (exclusive 0), CLOSE DATABASE, BEGIN WORK, COMMIT WORK,
// ROLLBACK WORK.
int32_t _wiqdbase(InfContext* context, const char* name, int32_t exclusive);
int32_t _wiqdbclose(InfContext* context);
int32_t _wiqbeginwork(InfContext* context);
int32_t _wiqcommit(InfContext* context);
int32_t _wiqrollback(InfContext* context);

// Prepares text under name (made anew when the name is in use); the
// statement, or null on failure.
InfCursor* _wiqnprep(InfContext* context, const char* name, const char* text, int32_t zero);
// The statement or cursor of name (see infLocate...); null when none.
InfCursor* _wiqlocate_cursor(InfContext* context, const char* name, int32_t kind, int32_t zero1, int32_t zero2);
// Describes a prepared statement into *output (its result columns; none
// for a statement without).
int32_t _wiqdescribe(InfContext* context, InfCursor* statement, InfSqlda** output, int32_t zero);
// Declares cursor under cursorName on a prepared statement.
int32_t _wiqcddcl(InfContext* context, InfCursor* cursor, const char* cursorName, InfCursor* statement,
                  int32_t flags);
// Opens a declared cursor with the input values (reopen 1 when it was open
// with other values).
int32_t _wiqdcopen(InfContext* context, InfCursor* cursor, InfSqlda* input, int32_t zero1, int32_t zero2,
                   int32_t reopen);
// Fetches the next row into the output entries' buffers; SQLCODE 100 past
// the last.
int32_t _wiqcftch(InfContext* context, InfCursor* cursor, int32_t zero1, InfSqlda* output, int32_t zero2,
                  const InfFetchSpec* spec);
int32_t _wiqclose(InfContext* context, InfCursor* cursor);
// Frees a statement or a cursor (its name is free again).
int32_t _wiqfree(InfContext* context, InfCursor* object);
// Executes a prepared statement without result columns.
int32_t _wiqexecute(InfContext* context, InfCursor* statement, InfSqlda* input, int32_t zero1, int32_t zero2);
// Executes the statement whose text is the pieces (a null-terminated array).
int32_t _wiqstmnt(InfContext* context, const char* const* pieces, InfSqlda* input, int32_t zero1, int32_t zero2,
                  int32_t zero3);
// Runs a query of one row (more is -284) into output's entries.
int32_t _wiqslct(InfContext* context, const char* const* pieces, InfSqlda* input, int32_t zero1, int32_t zero2,
                 int32_t one, InfSqlda* output, int32_t zero3);

// The text of an INTERVAL (at most infIntervalTextBytes into out).
int32_t _intoasc(InfContext* context, const InfInterval* value, char* out);
// The message text of an SQLCODE into buffer (size bytes, zero-terminated).
// It may hold one "%s" that stands for the SQLCA's sqlerrm.
int32_t _rgetmsg(InfContext* context, int32_t code, char* buffer, int32_t size);

// Called without a context.
// The library's lower-case name of an SQLTYPE ("char", "decimal"...).
const char* rtypname(int32_t sqltype);
// Sets the null value of a host type at value (for infHostChar: an empty text).
int32_t rsetnull(int32_t type, char* value);
// DECIMAL to double and back (0 success, negative an error number).
int32_t dectodbl(const InfDecimal* value, double* out);
int32_t deccvdbl(double value, InfDecimal* out);
// A DATETIME to its text, the fields its qualifier names in the form
// "yyyy-mm-dd hh:mm:ss.fffff" (HOUR TO SECOND: "hh:mm:ss"; at most
// infDtimeTextBytes into out); and such a text into a DATETIME whose
// qualifier is already set. 0 success, negative an error number.
int32_t dttoasc(const InfDtime* value, char* out);
int32_t dtcvasc(const char* text, InfDtime* out);

}  // extern "C"
