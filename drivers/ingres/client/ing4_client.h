// The Ingres embedded-SQL run time, as the Ingres driver calls it: every
// entry of the run time the driver uses is declared here, so that a reader
// sees the whole of the driver's traffic with the library in one file.
//
// No run time of this interface exists for Linux. The driver is linked
// against a library that exports these C functions; for the tests that is
// the stand-in under tests/standins/ingres, which implements them over the
// shared stand-in server core and states the run time itself
// (ing4_library.h there): the driver's tests hold each constant and layout
// here against it.
//
// The run time works on a current session and a current SQLCA:
//   IILQssSetSqlio(ing4SessionAttribute, ...) makes a session current;
//   IILQsidSessID names the session of the next IIsqConnect or
//   IIsqDisconnect (a successful connect also makes it current);
//   IIsqInit hands the run time the SQLCA that the calls after it fill:
//   sqlcode 0 on success, ing4SqlcodeNoRows (100) when a fetch finds no more
//   rows, negative for an error (whose text IIeqiqio gives as "ERRORTEXT");
//   sqlerrd[2] the rows the last statement processed.
// Both are the process's, not a thread's: under its own lock, the driver
// makes its session current before every call it makes, and hands its
// SQLCA at the start of each statement.
//
// Widths are fixed here: the run time's integers are int32_t, its
// indicators, types and lengths in the descriptor areas int16_t. Descriptor
// areas are sized with ing4SqldaBytes, never with the 32-bit layout's byte
// counts.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The SQL communications area.
struct Ing4Sqlca {
  char sqlcaid[8];  // "SQLCA   "
  int32_t sqlcabc;  // sizeof(Ing4Sqlca)
  int32_t sqlcode;
  struct {
    int16_t sqlerrml;
    char sqlerrmc[70];
  } sqlerrm;
  char sqlerrp[8];
  int32_t sqlerrd[6];
  char sqlwarn[8];  // [0] 'W' when any other is set; [1] 'W' a value was cut
  char sqlext[8];
};

// One entry of a descriptor area: a result column (IIsqDescribe fills the
// type, length and name; the caller sets type, length, data and indicator
// before IIcsDaGet) or a parameter (the caller sets all of them before
// IIsqDaIn). A negative type is the nullable form of the type (the value
// then has an indicator). sqllen of a VARCHAR is its most characters; its
// data holds a 2-byte length (machine order) and then the characters.
struct Ing4SqlVar {
  int16_t sqltype;
  int16_t sqllen;
  void* sqldata;
  int16_t* sqlind;  // -1 NULL, 0 a value; null for a type that is not nullable
  struct {
    int16_t sqlnamel;
    char sqlnamec[34];
  } sqlname;
};

// A descriptor area of sqln entries, sqld of them in use.
struct Ing4Sqlda {
  char sqldaid[8];  // "SQLDA   "
  int32_t sqldabc;  // ing4SqldaBytes(sqln)
  int16_t sqln;
  int16_t sqld;
  Ing4SqlVar sqlvar[1];
};

// Data types (absolute values; the negative of a type is its nullable form).
enum : int16_t {
  ing4TypeDate = 3,     // described; fetched as CHAR text "dd-mmm-yyyy hh:mm:ss"
  ing4TypeMoney = 5,    // described; fetched as an 8-byte FLOAT
  ing4TypeChar = 20,    // blank-padded characters
  ing4TypeVarchar = 21, // 2-byte length, then the characters
  ing4TypeInteger = 30, // 1, 2 or 4 bytes
  ing4TypeFloat = 31,   // 4 or 8 bytes
  ing4TypeString = 32,  // zero-terminated text handed to IIwritio and IIeqiqio
};

// The SQLCA's codes other than errors.
enum : int32_t { ing4SqlcodeNoRows = 100 };
// The attribute of IILQssSetSqlio that makes a session current.
enum : int32_t { ing4SessionAttribute = 11 };
// IIxact: end the session's transaction.
enum : int32_t { ing4XactRollback = 2, ing4XactCommit = 3 };
// IIexDefine: begin (1) and end (0) a repeated query's definition; IIexExec: run it (1).
enum : int32_t { ing4DefineBegin = 1, ing4DefineEnd = 0, ing4ExecRun = 1 };

// Bytes of a descriptor area of entries entries (at least one).
inline size_t ing4SqldaBytes(int16_t entries) {
  return offsetof(Ing4Sqlda, sqlvar) + sizeof(Ing4SqlVar) * size_t(entries > 0 ? entries : 1);
}

// ---- sessions
void IIsqInit(Ing4Sqlca* sqlca);
void IILQsidSessID(int32_t sessionId);
// attribute ing4SessionAttribute with type 30 and length 2: data is the
// 16-bit id of the session to make current.
void IILQssSetSqlio(int32_t attribute, int16_t* indicator, int32_t isVariable, int32_t type, int32_t length,
                    void* data);
// The user of the next IIsqConnect.
void IIsqUser(const char* user);
// Connects the session IILQsidSessID named to target ("server::database" or
// a database alone); options (or null) is one flag argument.
void IIsqConnect(int32_t language, const char* target, const char* options);
void IIsqDisconnect(void);
void IIxact(int32_t what);
// INQUIRE: the value of name ("ERRORTEXT": the text of the last error) into
// data (length bytes, zero-terminated, cut to fit).
void IIeqiqio(int16_t* indicator, int32_t isVariable, int32_t type, int32_t length, void* data, const char* name);

// ---- dynamic SQL
// Prepares text as statementName; with sqlda its sqld becomes the number of
// result columns, and the first sqln entries are described.
void IIsqPrepare(int32_t language, const char* statementName, Ing4Sqlda* sqlda, int32_t usingNames,
                 const char* text);
// Describes the first sqln result columns of statementName into sqlda.
void IIsqDescribe(int32_t language, const char* statementName, Ing4Sqlda* sqlda, int32_t usingNames);
// Executes statementName (a statement without result columns) at the next
// IIsyncup, with the parameters IIsqDaIn hands.
void IIsqExStmt(const char* statementName, int32_t usingParams);
// The parameter values of the statement being sent, from sqlda's entries.
void IIsqDaIn(int32_t language, Ing4Sqlda* sqlda);
// Modifier of the repeated query being defined: 1 it is a SELECT.
void IIsqMods(int32_t mode);

// ---- cursors
// Opens cursorName: the text written next (IIwritio) is the name of a
// prepared statement, optionally followed by " for readonly "; IIcsQuery
// runs it with the parameters IIsqDaIn handed.
void IIcsOpen(const char* cursorName, int32_t id1, int32_t id2);
// Appends text to the statement being sent.
void IIwritio(int32_t trim, int16_t* indicator, int32_t isVariable, int32_t type, int32_t length, const char* text);
void IIcsQuery(const char* cursorName, int32_t id1, int32_t id2);
// Fetches the cursor's next row: 1 on a row, 0 at the end (sqlcode 100) or
// after an error.
int32_t IIcsRetrieve(const char* cursorName, int32_t id1, int32_t id2);
// The fetched row's values into sqlda's entries, in the types and lengths
// they ask for.
void IIcsDaGet(int32_t language, Ing4Sqlda* sqlda);
void IIcsERetrieve(void);
void IIcsClose(const char* cursorName, int32_t id1, int32_t id2);

// ---- select loops and repeated queries
// Runs the SELECT sent so far (the text written, or the repeated query of
// IIexExec) as a select loop.
void IIretinit(const char* queryName, int32_t flags);
// The loop's next row: 1 on a row, 0 at the end or after an error.
int32_t IInextget(void);
// The next column of the loop's row into data: length bytes (a VARCHAR's
// 2-byte length included).
void IIgetdomio(int16_t* indicator, int32_t isVariable, int32_t type, int32_t length, void* data);
// The next value of the statement being sent (a parameter of IIexExec, or
// the value behind "$n=" of a definition); length 0 for a VARCHAR, whose
// length is its prefix.
void IIputdomio(int16_t* indicator, int32_t isVariable, int32_t type, int32_t length, const void* data);
// 1 when the last call ended in an error.
int32_t IIerrtest(void);
// Ends a select loop (the rows not read are dropped).
void IIflush(const char* fileName, int32_t line);
// Sends the statement and waits for its answer.
void IIsyncup(const char* fileName, int32_t line);
// A repeated query: IIsexec starts it; IInexec is 1 while it has not run
// (not yet tried, or the server did not know it when IIexExec tried).
void IIsexec(void);
int32_t IInexec(void);
void IIexExec(int32_t what, const char* queryName, int32_t id1, int32_t id2);
void IIexDefine(int32_t what, const char* queryName, int32_t id1, int32_t id2);

}  // extern "C"
