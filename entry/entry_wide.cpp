// The wide (W) entry points: each is its narrow function with the text
// arguments in UTF-16LE. unixODBC calls them for every application of a
// driver that has them, converting nothing itself. The arguments are named
// in a BaseWideCall (base/handles/base_app_text.h): the framework converts
// the input strings at the call's entrance and writes the named output
// buffers as UTF-16LE, in one place for every driver. Lengths of input
// strings count characters; output buffers count characters, except those
// of SQLGetInfoW and SQLColAttributesW, which count bytes.
#include "entry/entry.h"

#include "base/handles/base_app_text.h"
#include "entry/entry_export.h"

#include <sqlucode.h>

// ---------------------------------------------------------------- connections

KV_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC hdbc, SQLWCHAR* szDSN, SQLSMALLINT cbDSN, SQLWCHAR* szUID,
                                        SQLSMALLINT cbUID, SQLWCHAR* szAuthStr, SQLSMALLINT cbAuthStr) {
  // The wide call counts these lengths in characters. It lives until the narrow function returns,
  // so the converted strings it hands out are used inside its lifetime. The handle is not checked
  // here and goes to SQLConnect as given.
  BaseWideCall wide(textWideChars);
  // Each input string is converted with its own length, and that length goes on to SQLConnect
  // unchanged, SQL_NTS included.
  return SQLConnect(hdbc, wide.in(szDSN, cbDSN), cbDSN, wide.in(szUID, cbUID), cbUID, wide.in(szAuthStr, cbAuthStr),
                    cbAuthStr);
}

// The connection string passes through in both directions, and the window handle and completion
// mode go through untouched.
KV_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR* szConnStrIn,
                                              SQLSMALLINT cbConnStrIn, SQLWCHAR* szConnStrOut,
                                              SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                              SQLUSMALLINT fDriverCompletion) {
  BaseWideCall wide(textWideChars);
  // The output buffer is named with pcbConnStrOut, the pointer through which SQLDriverConnect
  // reports the length. cbConnStrOutMax reaches the narrow function as the application gave it, in
  // characters.
  return SQLDriverConnect(hdbc, hwnd, wide.in(szConnStrIn, cbConnStrIn), cbConnStrIn,
                          wide.out(szConnStrOut, pcbConnStrOut), cbConnStrOutMax, pcbConnStrOut, fDriverCompletion);
}

// Browsing follows SQLDriverConnectW's pattern: one input string and one output buffer with its
// reported length, without a window or completion mode.
KV_EXPORT SQLRETURN SQL_API SQLBrowseConnectW(SQLHDBC hdbc, SQLWCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                              SQLWCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax,
                                              SQLSMALLINT* pcbConnStrOut) {
  BaseWideCall wide(textWideChars);
  // The input's length and the output's maximum stay in characters and go to SQLBrowseConnect
  // unchanged.
  return SQLBrowseConnect(hdbc, wide.in(szConnStrIn, cbConnStrIn), cbConnStrIn, wide.out(szConnStrOut, pcbConnStrOut),
                          cbConnStrOutMax, pcbConnStrOut);
}

// All three handles pass through as given; SQLError chooses which of them it reads.
KV_EXPORT SQLRETURN SQL_API SQLErrorW(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLWCHAR* szSqlState,
                                      SQLINTEGER* pfNativeError, SQLWCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                                      SQLSMALLINT* pcbErrorMsg) {
  BaseWideCall wide(textWideChars);
  // The SQLSTATE buffer is named without a length pointer because SQLError reports no length for
  // it. The message buffer is tied to pcbErrorMsg.
  return SQLError(henv, hdbc, hstmt, wide.out(szSqlState, nullptr), pfNativeError,
                  wide.out(szErrorMsg, pcbErrorMsg), cbErrorMsgMax, pcbErrorMsg);
}

// rgbInfoValue comes as an untyped pointer and is named as a UTF-16 buffer here.
KV_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                                        SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue) {
  // Unlike the other wide calls in this file except SQLColAttributesW, this one counts the output
  // buffer's length in bytes.
  BaseWideCall wide(textWideBytes);
  // cbInfoValueMax is passed on as a byte count, and pcbInfoValue is the pointer the output is
  // tied to.
  return SQLGetInfo(hdbc, fInfoType, wide.out(static_cast<SQLWCHAR*>(rgbInfoValue), pcbInfoValue), cbInfoValueMax,
                    pcbInfoValue);
}

// Here the lengths are SQLINTEGER, not SQLSMALLINT, but they still count characters.
KV_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn,
                                          SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
  BaseWideCall wide(textWideChars);
  // The converted statement and its length go in; the native text comes back through szSqlStr,
  // tied to pcbSqlStr.
  return SQLNativeSql(hdbc, wide.in(szSqlStrIn, cbSqlStrIn), cbSqlStrIn, wide.out(szSqlStr, pcbSqlStr), cbSqlStrMax,
                      pcbSqlStr);
}

// A text option's value (the connection's option table says which options
// are texts) is a zero-terminated text; a text read back goes into a
// buffer of SQL_MAX_OPTION_STRING_LENGTH characters and a terminator.
KV_EXPORT SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLULEN vParam) {
  // A null handle returns SQL_INVALID_HANDLE here, before the connection's option table is asked
  // about fOption.
  KV_CONNECTION(hdbc);
  // A numeric option's vParam is a value, not a pointer, so it goes to the narrow function
  // untouched.
  if (!connection->isTextOption(fOption)) return SQLSetConnectOption(hdbc, fOption, vParam);
  BaseWideCall wide(textWideChars);
  // A text option carries its pointer in vParam. With no length argument, the text is read up to
  // its terminator, hence SQL_NTS.
  auto* text = wide.in(reinterpret_cast<SQLWCHAR*>(vParam), SQL_NTS);
  // The converted text's pointer goes back into an SQLULEN through uintptr_t, the same form vParam
  // had on the way in.
  return SQLSetConnectOption(hdbc, fOption, SQLULEN(reinterpret_cast<uintptr_t>(text)));
}

// A text option is read back through the same option-table test as SQLSetConnectOptionW, and a
// null handle is refused first.
KV_EXPORT SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
  KV_CONNECTION(hdbc);
  // A non-text option's value is written straight into pvParam by the narrow function.
  if (!connection->isTextOption(fOption)) return SQLGetConnectOption(hdbc, fOption, pvParam);
  BaseWideCall wide(textWideChars);
  // No length pointer is named because SQLGetConnectOption reports none. This counts characters,
  // while SQLGetConnectAttrW counts bytes.
  return SQLGetConnectOption(hdbc, fOption, wide.out(static_cast<SQLWCHAR*>(pvParam), nullptr));
}

// ---------------------------------------------------------------- statements

KV_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
  // The statement text is converted once and executed with its SQLINTEGER length unchanged.
  BaseWideCall wide(textWideChars);
  return SQLExecDirect(hstmt, wide.in(szSqlStr, cbSqlStr), cbSqlStr);
}

// Preparing converts the text exactly as SQLExecDirectW does.
KV_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
  BaseWideCall wide(textWideChars);
  return SQLPrepare(hstmt, wide.in(szSqlStr, cbSqlStr), cbSqlStr);
}

// Only the column name is text. The type, size, scale and nullability outputs are numbers and pass
// through.
KV_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLWCHAR* szColName,
                                            SQLSMALLINT cbColNameMax, SQLSMALLINT* pcbColName,
                                            SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef, SQLSMALLINT* pibScale,
                                            SQLSMALLINT* pfNullable) {
  BaseWideCall wide(textWideChars);
  // szColName is tied to pcbColName, and cbColNameMax counts characters.
  return SQLDescribeCol(hstmt, icol, wide.out(szColName, pcbColName), cbColNameMax, pcbColName, pfSqlType, pcbColDef,
                        pibScale, pfNullable);
}

// The descriptor value may be numeric, in which case it comes back through pfDesc. Only rgbDesc is
// named as text.
KV_EXPORT SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                              SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,
                                              SQLLEN* pfDesc) {
  // Byte counting, as in SQLGetInfoW: cbDescMax and *pcbDesc are byte counts.
  BaseWideCall wide(textWideBytes);
  return SQLColAttributes(hstmt, icol, fDescType, wide.out(static_cast<SQLWCHAR*>(rgbDesc), pcbDesc), cbDescMax,
                          pcbDesc, pfDesc);
}

// The cursor name is read back through an output buffer tied to pcbCursor.
KV_EXPORT SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursorMax,
                                              SQLSMALLINT* pcbCursor) {
  BaseWideCall wide(textWideChars);
  return SQLGetCursorName(hstmt, wide.out(szCursor, pcbCursor), cbCursorMax, pcbCursor);
}

// Setting the cursor name is the input form of the same text, with its length in characters.
KV_EXPORT SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursor) {
  BaseWideCall wide(textWideChars);
  return SQLSetCursorName(hstmt, wide.in(szCursor, cbCursor), cbCursor);
}

// ---------------------------------------------------------------- catalog

KV_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT hstmt, SQLWCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                       SQLWCHAR* szOwner, SQLSMALLINT cbOwner, SQLWCHAR* szTable, SQLSMALLINT cbTable,
                                       SQLWCHAR* szTableType, SQLSMALLINT cbTableType) {
  // Each of the four patterns is converted with its own length. Every length reaches SQLTables
  // beside its string, unchanged.
  BaseWideCall wide(textWideChars);
  return SQLTables(hstmt, wide.in(szQualifier, cbQualifier), cbQualifier, wide.in(szOwner, cbOwner), cbOwner,
                   wide.in(szTable, cbTable), cbTable, wide.in(szTableType, cbTableType), cbTableType);
}

KV_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                        SQLWCHAR* szOwner, SQLSMALLINT cbOwner, SQLWCHAR* szTable,
                                        SQLSMALLINT cbTable, SQLWCHAR* szColumn, SQLSMALLINT cbColumn) {
  // The column pattern is converted in the same way as the three before it.
  BaseWideCall wide(textWideChars);
  return SQLColumns(hstmt, wide.in(szQualifier, cbQualifier), cbQualifier, wide.in(szOwner, cbOwner), cbOwner,
                    wide.in(szTable, cbTable), cbTable, wide.in(szColumn, cbColumn), cbColumn);
}

KV_EXPORT SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT hstmt, SQLWCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                           SQLWCHAR* szOwner, SQLSMALLINT cbOwner, SQLWCHAR* szTable,
                                           SQLSMALLINT cbTable, SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy) {
  // Only the three name arguments are text; fUnique and fAccuracy pass through untouched.
  BaseWideCall wide(textWideChars);
  return SQLStatistics(hstmt, wide.in(szQualifier, cbQualifier), cbQualifier, wide.in(szOwner, cbOwner), cbOwner,
                       wide.in(szTable, cbTable), cbTable, fUnique, fAccuracy);
}

KV_EXPORT SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLWCHAR* szQualifier,
                                               SQLSMALLINT cbQualifier, SQLWCHAR* szOwner, SQLSMALLINT cbOwner,
                                               SQLWCHAR* szTable, SQLSMALLINT cbTable, SQLUSMALLINT fScope,
                                               SQLUSMALLINT fNullable) {
  // fColType comes before the names and fScope and fNullable after them; these three go through
  // unchanged.
  BaseWideCall wide(textWideChars);
  return SQLSpecialColumns(hstmt, fColType, wide.in(szQualifier, cbQualifier), cbQualifier, wide.in(szOwner, cbOwner),
                           cbOwner, wide.in(szTable, cbTable), cbTable, fScope, fNullable);
}

KV_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                            SQLWCHAR* szOwner, SQLSMALLINT cbOwner, SQLWCHAR* szTable,
                                            SQLSMALLINT cbTable) {
  // The primary keys call takes three names, each converted with its own length.
  BaseWideCall wide(textWideChars);
  return SQLPrimaryKeys(hstmt, wide.in(szQualifier, cbQualifier), cbQualifier, wide.in(szOwner, cbOwner), cbOwner,
                        wide.in(szTable, cbTable), cbTable);
}

KV_EXPORT SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT hstmt, SQLWCHAR* szPkQualifier, SQLSMALLINT cbPkQualifier,
                                            SQLWCHAR* szPkOwner, SQLSMALLINT cbPkOwner, SQLWCHAR* szPkTable,
                                            SQLSMALLINT cbPkTable, SQLWCHAR* szFkQualifier, SQLSMALLINT cbFkQualifier,
                                            SQLWCHAR* szFkOwner, SQLSMALLINT cbFkOwner, SQLWCHAR* szFkTable,
                                            SQLSMALLINT cbFkTable) {
  // Six names are converted: three for the primary-key table, then three for the foreign-key
  // table, in the narrow function's order.
  BaseWideCall wide(textWideChars);
  return SQLForeignKeys(hstmt, wide.in(szPkQualifier, cbPkQualifier), cbPkQualifier, wide.in(szPkOwner, cbPkOwner),
                        cbPkOwner, wide.in(szPkTable, cbPkTable), cbPkTable, wide.in(szFkQualifier, cbFkQualifier),
                        cbFkQualifier, wide.in(szFkOwner, cbFkOwner), cbFkOwner, wide.in(szFkTable, cbFkTable),
                        cbFkTable);
}

KV_EXPORT SQLRETURN SQL_API SQLProceduresW(SQLHSTMT hstmt, SQLWCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                           SQLWCHAR* szOwner, SQLSMALLINT cbOwner, SQLWCHAR* szProcName,
                                           SQLSMALLINT cbProcName) {
  // The procedure name pattern is converted like the qualifier and owner.
  BaseWideCall wide(textWideChars);
  return SQLProcedures(hstmt, wide.in(szQualifier, cbQualifier), cbQualifier, wide.in(szOwner, cbOwner), cbOwner,
                       wide.in(szProcName, cbProcName), cbProcName);
}

KV_EXPORT SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT hstmt, SQLWCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                                 SQLWCHAR* szOwner, SQLSMALLINT cbOwner, SQLWCHAR* szProcName,
                                                 SQLSMALLINT cbProcName, SQLWCHAR* szColumn, SQLSMALLINT cbColumn) {
  // Four patterns are converted, the last naming the procedure's columns.
  BaseWideCall wide(textWideChars);
  return SQLProcedureColumns(hstmt, wide.in(szQualifier, cbQualifier), cbQualifier, wide.in(szOwner, cbOwner),
                             cbOwner, wide.in(szProcName, cbProcName), cbProcName, wide.in(szColumn, cbColumn),
                             cbColumn);
}

KV_EXPORT SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                                SQLWCHAR* szOwner, SQLSMALLINT cbOwner, SQLWCHAR* szTable,
                                                SQLSMALLINT cbTable) {
  // The table privileges call takes the same three names as SQLPrimaryKeysW.
  BaseWideCall wide(textWideChars);
  return SQLTablePrivileges(hstmt, wide.in(szQualifier, cbQualifier), cbQualifier, wide.in(szOwner, cbOwner), cbOwner,
                            wide.in(szTable, cbTable), cbTable);
}

KV_EXPORT SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                                 SQLWCHAR* szOwner, SQLSMALLINT cbOwner, SQLWCHAR* szTable,
                                                 SQLSMALLINT cbTable, SQLWCHAR* szColumn, SQLSMALLINT cbColumn) {
  // Column privileges add a column pattern to the three table names, each converted with its own
  // length.
  BaseWideCall wide(textWideChars);
  return SQLColumnPrivileges(hstmt, wide.in(szQualifier, cbQualifier), cbQualifier, wide.in(szOwner, cbOwner),
                             cbOwner, wide.in(szTable, cbTable), cbTable, wide.in(szColumn, cbColumn), cbColumn);
}
