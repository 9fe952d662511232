// The ODBC 3 functions through which unixODBC deals with the drivers as
// ODBC 3 drivers (which makes it pass SQL_C_WCHAR and the 3.x type codes
// through unchanged): handle allocation and freeing over the ODBC 2
// allocators, the environment's version attribute, the statement
// attributes of rowsets and SQLFetchScroll. The drivers' behaviour and
// their 2.x SQLSTATEs stay as they are; unixODBC maps the states for an
// ODBC 3 application. SQLGetFunctions is deliberately absent: unixODBC
// answers it, and an ODBC 2 answer beside SQLAllocHandle would make it
// refuse statement allocation.
#include "entry/entry.h"

#include "base/handles/base_app_text.h"
#include "base/handles/base_call.h"
#include "base/handles/base_messages.h"
#include "entry/entry_export.h"
#include "entry/entry_firewall.h"

KV_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV* phenv);
KV_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV henv, SQLHDBC* phdbc);
KV_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT* phstmt);
KV_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV henv);
KV_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC hdbc);
KV_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT fOption);

// Environments, connections and statements come from the ODBC 2
// allocators (connection sharing included); descriptors are not offered.
KV_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT handleType, SQLHANDLE inputHandle, SQLHANDLE* outputHandle) {
  switch (handleType) {
    case SQL_HANDLE_ENV: return SQLAllocEnv(outputHandle);
    case SQL_HANDLE_DBC: return SQLAllocConnect(inputHandle, outputHandle);
    case SQL_HANDLE_STMT: return SQLAllocStmt(inputHandle, outputHandle);
    case SQL_HANDLE_DESC: {
      KV_CONNECTION(inputHandle);
      if (outputHandle) *outputHandle = SQL_NULL_HDESC;
      return entryFirewall(connection, [&] {
        BaseCall call(connection, SQL_API_SQLALLOCHANDLE);
        if (!call.isOpen()) return call.getResult();
        addOdbcError(stateNotCapable);
        return call.exit(SQL_ERROR);
      });
    }
    default:
      if (outputHandle) *outputHandle = SQL_NULL_HANDLE;
      return SQL_ERROR;
  }
}

KV_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT handleType, SQLHANDLE handle) {
  switch (handleType) {
    case SQL_HANDLE_ENV: return SQLFreeEnv(handle);
    case SQL_HANDLE_DBC: return SQLFreeConnect(handle);
    case SQL_HANDLE_STMT: return SQLFreeStmt(handle, SQL_DROP);
    case SQL_HANDLE_DESC: return SQL_INVALID_HANDLE;  // none is ever handed out
    default: return SQL_ERROR;
  }
}

KV_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV henv, SQLINTEGER attribute, SQLPOINTER value,
                                          SQLINTEGER length) {
  KV_ENV(henv);
  return entryFirewall(env, [&] { return env->SQLSetEnvAttr(attribute, value, length); });
}

KV_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV henv, SQLINTEGER attribute, SQLPOINTER value,
                                          SQLINTEGER bufferLength, SQLINTEGER* length) {
  KV_ENV(henv);
  return entryFirewall(env, [&] { return env->SQLGetEnvAttr(attribute, value, bufferLength, length); });
}

KV_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC hdbc, SQLINTEGER attribute, SQLPOINTER value,
                                              SQLINTEGER length) {
  KV_CONNECTION(hdbc);
  return entryFirewall(connection, [&] { return connection->SQLSetConnectAttr(attribute, value, length); });
}

KV_EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC hdbc, SQLINTEGER attribute, SQLPOINTER value,
                                              SQLINTEGER bufferLength, SQLINTEGER* length) {
  KV_CONNECTION(hdbc);
  return entryFirewall(connection,
                       [&] { return connection->SQLGetConnectAttr(attribute, value, bufferLength, length); });
}

// A text attribute (the connection's option table says which) comes and
// goes as UTF-16, its lengths counted in bytes.
KV_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER attribute, SQLPOINTER value,
                                               SQLINTEGER length) {
  KV_CONNECTION(hdbc);
  if (!connection->isTextOption(attribute)) return SQLSetConnectAttr(hdbc, attribute, value, length);
  BaseWideCall wide(textWideBytes);
  SQLCHAR* text = wide.in(static_cast<SQLWCHAR*>(value), length >= 0 ? length / 2 : length);
  return SQLSetConnectAttr(hdbc, attribute, text, SQL_NTS);
}

KV_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER attribute, SQLPOINTER value,
                                               SQLINTEGER bufferLength, SQLINTEGER* length) {
  KV_CONNECTION(hdbc);
  if (!connection->isTextOption(attribute)) return SQLGetConnectAttr(hdbc, attribute, value, bufferLength, length);
  BaseWideCall wide(textWideBytes);
  return SQLGetConnectAttr(hdbc, attribute, wide.out(static_cast<SQLWCHAR*>(value), length), bufferLength, length);
}

KV_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value,
                                           SQLINTEGER length) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] { return statement->SQLSetStmtAttr(attribute, value, length); });
}

KV_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value,
                                           SQLINTEGER bufferLength, SQLINTEGER* length) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] { return statement->SQLGetStmtAttr(attribute, value, bufferLength, length); });
}

// No statement attribute is text: the wide forms are the same calls.
KV_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value,
                                            SQLINTEGER length) {
  return SQLSetStmtAttr(hstmt, attribute, value, length);
}

KV_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER attribute, SQLPOINTER value,
                                            SQLINTEGER bufferLength, SQLINTEGER* length) {
  return SQLGetStmtAttr(hstmt, attribute, value, bufferLength, length);
}

KV_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT hstmt, SQLSMALLINT fetchOrientation, SQLLEN fetchOffset) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] { return statement->SQLFetchScroll(fetchOrientation, fetchOffset); });
}
