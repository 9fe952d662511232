// The Ingres embedded-SQL run time as the stand-in library states it: the
// SQLCA, the descriptor areas, the data types, the SQLCODEs it answers with
// and the numbers its calls take (its functions are in ing4_entries.h).
// Written from what the run time is documented to be, apart from the
// driver's client header (drivers/ingres/client/ing4_client.h): the stand-in
// never includes that header, so a wrong constant or layout on the driver's
// side meets a run time that disagrees, as the real one would. The driver's
// tests check each of the driver's constants and layouts against this
// statement (tests/drivers/ingres/ing4_client_test.cpp).
//
// The SQLCA: "SQLCA   ", its size, sqlcode (0 success, 100 no more rows,
// negative an error), sqlerrm (a 2-byte length and 70 characters),
// sqlerrp, sqlerrd (six 4-byte words; [2] the rows the statement
// processed), sqlwarn (8 characters: [0] 'W' when any other is set, [1] 'W'
// when a value was cut to its place) and sqlext.
//
// A descriptor area: "SQLDA   ", its size in bytes, sqln entries of which
// sqld are in use, then the entries: type (negative: the nullable form),
// length, data, indicator (-1 NULL), and a name of up to 34 characters
// behind its 2-byte length. A VARCHAR's data is a 2-byte length and the
// characters; its length in the entry is its most characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ing4lib {

struct Sqlca {
  char sqlcaid[8];
  int32_t sqlcabc;
  int32_t sqlcode;
  struct {
    int16_t sqlerrml;
    char sqlerrmc[70];
  } sqlerrm;
  char sqlerrp[8];
  int32_t sqlerrd[6];
  char sqlwarn[8];
  char sqlext[8];
};

struct SqlVar {
  int16_t sqltype;
  int16_t sqllen;
  void* sqldata;
  int16_t* sqlind;
  struct {
    int16_t sqlnamel;
    char sqlnamec[34];
  } sqlname;
};

struct Sqlda {
  char sqldaid[8];
  int32_t sqldabc;
  int16_t sqln;
  int16_t sqld;
  SqlVar sqlvar[1];
};

// Bytes of a descriptor area of entries entries (at least one).
inline size_t sqldaBytes(int16_t entries) {
  return offsetof(Sqlda, sqlvar) + sizeof(SqlVar) * size_t(entries > 0 ? entries : 1);
}

// Data types (the negative of a type is its nullable form).
enum : int16_t {
  typeDate = 3,
  typeMoney = 5,
  typeChar = 20,
  typeVarchar = 21,
  typeInteger = 30,
  typeFloat = 31,
  typeString = 32,  // zero-terminated text (IIwritio, IIeqiqio)
};

// SQLCODEs other than the server's own errors.
enum : int32_t {
  sqlcodeNoRows = 100,
  sqlcodeNoServer = -33000,   // a connect to an unknown server or database
  sqlcodeNoUser = -33002,     // a connect as an unknown user
  sqlcodeNoRule = -39000,
  sqlcodeLost = -39100,       // the session's connection was lost
  sqlcodeMisuse = -39990,     // a call out of order
  sqlcodeOverflow = -40100,   // a value does not fit the place it goes to
};

// sqlwarn entries.
enum : int { warnAny = 0, warnTruncated = 1 };

// The attribute of IILQssSetSqlio that makes a session current.
enum : int32_t { sessionAttribute = 11 };
// IIxact.
enum : int32_t { xactRollback = 2, xactCommit = 3 };
// IIexDefine and IIexExec.
enum : int32_t { defineBegin = 1, defineEnd = 0, execRun = 1 };

}  // namespace ing4lib

