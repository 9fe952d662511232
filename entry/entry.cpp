// The exported ODBC functions of a driver. Apart from the allocators, the
// freeing functions and SQLError, each is one virtual call on its handle,
// whose address is the handle the application holds. Connection sharing
// lives in shared_connection.cpp.
#include "entry/entry.h"

#include "base/handles/base_messages.h"
#include "entry/entry_export.h"
#include "entry/entry_firewall.h"
#include "entry/shared_connection.h"
#include "util/os/bos.h"
#include "util/os/message_box.h"
#include "util/os/zizdata.h"

#include <cstring>


namespace {

// This deliverable's module instance: an address that is unique to it.
const char moduleTag = 0;
// Null until entryStartUp gives it moduleTag's address. It keys the registered dialog templates,
// their removal at unload, and every entryModalDialog.
const void* moduleInstance = nullptr;

// Start-up of the module, where a Windows library would have its DllMain:
// the module instance, and the dialog templates that Windows kept among the
// module's resources.
__attribute__((constructor)) void entryStartUp() {
  // The test leaves an instance already set alone, so the key the templates are registered under
  // does not change.
  if (!moduleInstance) moduleInstance = &moduleTag;
  // Starts at 0 and is written by the driver's entryDialogTemplates before registration.
  uint16_t count = 0;
  const KvDialogTemplate* templates = entryDialogTemplates(&count);
  // Without its templates the driver's dialogs cannot be shown, which its
  // callers handle as any dialog that cannot be created; the reason is told
  // here, where it is known.
  if (kvRegisterDialogTemplates(moduleInstance, templates, count) != kvSuccess)
    kvMessageBox(nullptr, kvU("Too many driver libraries are loaded: this driver's dialogs cannot be shown."),
                 nullptr, kvMbOk);
}

// The templates live in this library, so they leave the table with it.
__attribute__((destructor)) void entryShutDown() { kvUnregisterDialogTemplates(moduleInstance); }

}  // namespace

const unsigned char* entryProfileName = reinterpret_cast<const unsigned char*>("ODBC.INI");

const void* entryModuleInstance() { return moduleInstance; }

// Asks the loader for the module holding this function's own code, which is this driver library,
// and copies that module's name into buffer.
void entryGetDllName(unsigned char* buffer, uint32_t size) {
  unsigned char name[bosNameBytes];
  // Set first so that a failed lookup leaves an empty name, not stack bytes, for strlen.
  name[0] = 0;
  // The loader knows every module it loaded; should it not, the name is empty.
  kvIgnoreStatus(bosGetModuleName(reinterpret_cast<const void*>(&entryGetDllName), name));
  size_t length = std::strlen(reinterpret_cast<const char*>(name));
  // A size of 0 writes nothing, not even the terminator.
  if (size == 0) return;
  // Cut to size - 1 bytes to leave room for the terminator: with size 8 and a 12-byte name, 7
  // bytes and a zero are written.
  if (length > size - 1) length = size - 1;
  std::memcpy(buffer, name, length);
  buffer[length] = 0;
}

// Returns 1 after posting msgDialogNotShown when the dialog cannot be created, else 0, whatever
// the dialog itself returned.
int entryModalDialog(KvWindow* parent, uint16_t templateId, KvDialogProc proc, intptr_t param) {
  KvWindow* active = kvGetActiveWindow();
  KvWindow* owner = parent;
  // The active window becomes the owner when there is no parent, or when the active window is a
  // child of parent. The dialog is then owned by the window the user is in.
  if (!parent || (active && kvIsChild(parent, active))) owner = active;
  intptr_t result = kvDialogBoxParam(moduleInstance, templateId, owner, proc, param);
  // If showing the dialog left another window active, focus goes back to the window that was
  // active before, provided it still exists.
  if (active && kvIsWindow(active) && kvGetActiveWindow() != active) kvSetFocus(active);
  if (result == -1) {
    KvErrorKeeper::addError(new KvError(msgDialogNotShown, reinterpret_cast<const unsigned char*>(""), etError, 0, 0));
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- allocation

KV_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV* phenv) {
  // A null output pointer is refused before anything is set up, so nothing needs undoing.
  if (!phenv) return SQL_ERROR;
  // The engine's long loops ask this poll whether SQLCancel stopped the
  // statement they run for.
  bosSetAbortPoll(baseAbortPoll);
  // Each environment takes one mdsZizTaskInit. Both failure paths below, and SQLFreeEnv, end it
  // with mdsZizTaskTerm.
  if (!mdsZizTaskInit()) {
    *phenv = nullptr;
    return SQL_ERROR;
  }
  BaseEnv* env = nullptr;
  // env is still null here. A build that fails or does not finish leaves it null, which the test
  // below catches.
  entryFirewall(env, [&] {
    env = entryMakeEnv();
    return SQL_SUCCESS;
  });
  if (!env) {
    mdsZizTaskTerm();
    return SQL_ERROR;
  }
  // Initialization runs as a second firewall call, now with the built env as its handle.
  SQLRETURN initialized =
      entryFirewall(env, [&] { return env->initialize() == kvSuccess ? SQL_SUCCESS : SQL_ERROR; });
  if (initialized != SQL_SUCCESS) {
    // A half-made environment is deleted before the task is ended, the reverse of their setup
    // order.
    delete env;
    mdsZizTaskTerm();
    return SQL_ERROR;
  }
  *phenv = env;
  return SQL_SUCCESS;
}

KV_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV henv, SQLHDBC* phdbc) {
  auto* env = static_cast<BaseEnv*>(henv);
  // A null environment is an invalid handle, unlike SQLAllocEnv's null output pointer, which is an
  // error.
  if (!env) return SQL_INVALID_HANDLE;
  return entryFirewall(env, [&] {
    // The BaseCall opens the call on env. When it cannot open, its own result is returned and no
    // connection is made.
    BaseCall call(env, SQL_API_SQLALLOCCONNECT);
    if (!call.isOpen()) return call.getResult();
    // A shared connection the environment may take (shared_connection.cpp) comes first; the driver
    // builds a new one only when none is offered.
    BaseConnection* connection = entryTakeSharedConnection(env);
    if (!connection) connection = entryMakeConnection(env);
    if (phdbc) *phdbc = connection;
    // The call closes through call.exit either way, with SQL_ERROR when neither source gave a
    // connection.
    return call.exit(connection ? SQL_SUCCESS : SQL_ERROR);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT* phstmt) {
  auto* connection = static_cast<BaseConnection*>(hdbc);
  if (!connection) return SQL_INVALID_HANDLE;
  return entryFirewall(connection, [&] {
    BaseCall call(connection, SQL_API_SQLALLOCSTMT);
    // As in SQLAllocConnect, a call that cannot open returns without building a statement.
    if (!call.isOpen()) return call.getResult();
    BaseStatement* statement = entryMakeStatement(connection);
    // A null from the driver's constructor ends the call with SQL_ERROR and leaves *phstmt
    // untouched.
    if (!statement) return call.exit(SQL_ERROR);
    if (phstmt) *phstmt = statement;
    return call.exit(SQL_SUCCESS);
  });
}

// Runs without a BaseCall or firewall and reports success in every case, a null handle included.
KV_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC hdbc) {
  auto* connection = static_cast<BaseConnection*>(hdbc);
  if (!connection) return SQL_SUCCESS;
  // True means this handle was one share of a connection others still hold, so the object must
  // outlive this call.
  if (entryReleaseConnection(connection)) return SQL_SUCCESS;  // a share went
  delete connection;
  return SQL_SUCCESS;
}

// An environment whose connections are all gone, or held by other
// environments through shares, goes; one that still has connections of its
// own stays, with S1010 in its list.
KV_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV henv) {
  if (!henv) return SQL_SUCCESS;  // nothing was counted for it
  auto* env = static_cast<BaseEnv*>(henv);
  // A refusal leaves the environment alive. Its list is emptied first, so S1010 is the only
  // diagnostic SQLError then hands out for it.
  if (entryReleaseEnvironment(env) != kvSuccess) {
    env->getErrorList().clearErrors();
    // The keeper points at env's list before the error is added and lets go right after, so the
    // S1010 lands there and later errors do not.
    KvErrorKeeper::setErrorList(&env->getErrorList());
    addOdbcError(stateSequence);
    KvErrorKeeper::giveUpErrorList();
    return SQL_ERROR;
  }
  // The delete comes before mdsZizTaskTerm, the same order SQLAllocEnv uses to undo a failed
  // setup.
  delete env;
  mdsZizTaskTerm();
  return SQL_SUCCESS;
}

KV_EXPORT SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* szSqlState,
                                     SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                                     SQLSMALLINT* pcbErrorMsg) {
  // A call refused because another thread's call held its statement left
  // its S1010 with the refused thread.
  if (auto* statement = static_cast<BaseStatement*>(hstmt)) {
    // handled tells whether a kept refusal for this statement was handed out; only then is refusal
    // the answer.
    int handled = 0;
    SQLRETURN refusal = baseHandOutRefusal(statement, statement->getConnection(), szSqlState, pfNativeError,
                                           szErrorMsg, cbErrorMsgMax, pcbErrorMsg, &handled);
    if (handled) return refusal;
  }
  // SQLError hands out what the last call left: no entrance, only the lock
  // and the busy bit of the handle asked.
  auto handOut = [&](auto* handle, std::recursive_mutex& lock, auto check) -> SQLRETURN {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (check()) return SQL_HANDLE_BUSY;
    // Built only after check passed, so threadDone runs once on every path out of the firewall for
    // a check that took the handle, and never for a busy one.
    struct Done {
      decltype(handle) held;
      ~Done() { held->threadDone(); }
    } done{handle};
    return entryFirewall(handle, [&] {
      return handle->getErrorList().SQLError(szSqlState, pfNativeError, szErrorMsg, cbErrorMsgMax, pcbErrorMsg);
    });
  };
  // Handles are tried from statement to connection to environment, and the first non-null one is
  // the one whose list is read.
  if (auto* statement = static_cast<BaseStatement*>(hstmt)) {
    // The list of a statement on which another thread's call runs is that
    // call's; this thread has nothing there.
    const uintptr_t running = statement->getCallingThread();
    // running is 0 when no call runs on the statement. A call running on this same thread does not
    // stop the read.
    if (running && running != baseThreadId()) return SQL_NO_DATA_FOUND;
    // A statement uses its connection's call lock, so handing out its list and the connection's
    // list share one lock.
    return handOut(statement, statement->getConnection()->getCallLock(), [&] { return statement->threadCheck(); });
  }
  if (auto* connection = static_cast<BaseConnection*>(hdbc))
    return handOut(connection, connection->getCallLock(), [&] { return connection->threadCheck(checkConnection); });
  if (auto* env = static_cast<BaseEnv*>(henv))
    return handOut(env, env->getCallLock(), [&] { return env->threadCheck(); });
  // Reached only when all three handles are null.
  return SQL_INVALID_HANDLE;
}

// ---------------------------------------------------------------- connections


KV_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR* szDSN, SQLSMALLINT cbDSN, SQLCHAR* szUID,
                                       SQLSMALLINT cbUID, SQLCHAR* szAuthStr, SQLSMALLINT cbAuthStr) {
  // KV_CONNECTION binds connection from hdbc. Unlike SQLDriverConnect, no entryRegisterIfShared
  // follows this connect.
  KV_CONNECTION(hdbc);
  return entryFirewall(connection, [&] {
    return connection->SQLConnect(szDSN, cbDSN, szUID, cbUID, szAuthStr, cbAuthStr);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn,
                                             SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut,
                                             SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                             SQLUSMALLINT fDriverCompletion) {
  KV_CONNECTION(hdbc);
  return entryFirewall(connection, [&] {
    SQLRETURN result = connection->SQLDriverConnect(hwnd, szConnStrIn, cbConnStrIn, szConnStrOut,
                                                    cbConnStrOutMax, pcbConnStrOut, fDriverCompletion);
    // The connect's result, success or failure, goes to entryRegisterIfShared, which decides from
    // it whether the connection joins the shared ones; the application still gets that same
    // result.
    entryRegisterIfShared(connection, result);
    return result;
  });
}

KV_EXPORT SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC hdbc, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                             SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax,
                                             SQLSMALLINT* pcbConnStrOut) {
  // Each browse round is forwarded alone, and a connection completed by browsing is not registered
  // for sharing here.
  KV_CONNECTION(hdbc);
  return entryFirewall(connection, [&] {
    return connection->SQLBrowseConnect(szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax, pcbConnStrOut);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) {
  KV_CONNECTION(hdbc);
  return entryFirewall(connection, [&] {
    // No share is released here; entryReleaseConnection is called only from SQLFreeConnect.
    return connection->SQLDisconnect();
  });
}

KV_EXPORT SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
  KV_CONNECTION(hdbc);
  return entryFirewall(connection, [&] {
    // The connection writes pvParam, whose size depends on fOption as ODBC defines it.
    return connection->SQLGetConnectOption(fOption, pvParam);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLULEN vParam) {
  KV_CONNECTION(hdbc);
  return entryFirewall(connection, [&] {
    // vParam carries an integer or a pointer, as fOption says, and is passed on unread.
    return connection->SQLSetConnectOption(fOption, vParam);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                                       SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue) {
  KV_CONNECTION(hdbc);
  return entryFirewall(connection, [&] {
    return connection->SQLGetInfo(fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn,
                                         SQLCHAR* szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
  KV_CONNECTION(hdbc);
  return entryFirewall(connection, [&] {
    // The translation is the connection's alone, with no statement involved; cbSqlStrIn may be
    // SQL_NTS.
    return connection->SQLNativeSql(szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLTransact(SQLHENV, SQLHDBC hdbc, SQLUSMALLINT fType) {
  // The environment argument is unread: only the given connection commits or rolls back, as fType
  // says.
  KV_CONNECTION(hdbc);
  return entryFirewall(connection, [&] {
    return connection->SQLTransact(fType);
  });
}

// ---------------------------------------------------------------- statements


KV_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                                       SQLLEN cbValueMax, SQLLEN* pcbValue) {
  // KV_STATEMENT binds statement from hstmt. rgbValue and pcbValue are written on later fetches,
  // so the application keeps them valid until the column is unbound.
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    return statement->SQLBindCol(icol, fCType, rgbValue, cbValueMax, pcbValue);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                                             SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                             SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                             SQLLEN* pcbValue) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // ipar counts from 1, and the bound buffers are read when the statement executes, not now.
    return statement->SQLBindParameter(ipar, fParamType, fCType, fSqlType, cbColDef, ibScale, rgbValue, cbValueMax,
                                       pcbValue);
  });
}

// A cancel with nothing running closes the statement and warns 01S05. The
// warning stays in the statement's list, but the call reports plain success:
// unixODBC reads the diagnostics of a cancel that succeeded with information
// through the driver's SQLGetDiagField, which an ODBC 2 driver does not
// have, and would call through a null pointer.
KV_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT hstmt) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    SQLRETURN result = statement->SQLCancel();
    // Only the with-info case is changed; errors and plain success pass through as they came.
    return result == SQL_SUCCESS_WITH_INFO ? SQL_SUCCESS : result;
  });
}

KV_EXPORT SQLRETURN SQL_API SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                             SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,
                                             SQLLEN* pfDesc) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // fDescType decides whether the answer goes to rgbDesc as a string or to pfDesc as a number.
    return statement->SQLColAttributes(icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                                SQLCHAR* szOwner, SQLSMALLINT cbOwner, SQLCHAR* szTable,
                                                SQLSMALLINT cbTable, SQLCHAR* szColumn, SQLSMALLINT cbColumn) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    return statement->SQLColumnPrivileges(szQualifier, cbQualifier, szOwner, cbOwner, szTable, cbTable, szColumn,
                                          cbColumn);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT hstmt, SQLCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                       SQLCHAR* szOwner, SQLSMALLINT cbOwner, SQLCHAR* szTable, SQLSMALLINT cbTable,
                                       SQLCHAR* szColumn, SQLSMALLINT cbColumn) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // Catalog calls leave their answer as a result set on the statement, read with SQLFetch like
    // any query.
    return statement->SQLColumns(szQualifier, cbQualifier, szOwner, cbOwner, szTable, cbTable, szColumn, cbColumn);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLCHAR* szColName,
                                           SQLSMALLINT cbColNameMax, SQLSMALLINT* pcbColName, SQLSMALLINT* pfSqlType,
                                           SQLULEN* pcbColDef, SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    return statement->SQLDescribeCol(icol, szColName, cbColNameMax, pcbColName, pfSqlType, pcbColDef, pibScale,
                                     pfNullable);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // Prepares and runs in one call; SQLPrepare with SQLExecute split the same work in two.
    return statement->SQLExecDirect(szSqlStr, cbSqlStr);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT hstmt) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // Needs a statement prepared by SQLPrepare. It may return SQL_NEED_DATA, after which
    // SQLParamData and SQLPutData supply the values.
    return statement->SQLExecute();
  });
}

KV_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                                             SQLUSMALLINT* rgfRowStatus) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // pcrow receives the number of rows fetched, and rgfRowStatus, when given, one status for each
    // row of the rowset.
    return statement->SQLExtendedFetch(fFetchType, irow, pcrow, rgfRowStatus);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // Writes each bound column of the next row into the buffers given to SQLBindCol.
    return statement->SQLFetch();
  });
}

KV_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR* szPkQualifier, SQLSMALLINT cbPkQualifier,
                                           SQLCHAR* szPkOwner, SQLSMALLINT cbPkOwner, SQLCHAR* szPkTable,
                                           SQLSMALLINT cbPkTable, SQLCHAR* szFkQualifier, SQLSMALLINT cbFkQualifier,
                                           SQLCHAR* szFkOwner, SQLSMALLINT cbFkOwner, SQLCHAR* szFkTable,
                                           SQLSMALLINT cbFkTable) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    return statement->SQLForeignKeys(szPkQualifier, cbPkQualifier, szPkOwner, cbPkOwner, szPkTable, cbPkTable,
                                     szFkQualifier, cbFkQualifier, szFkOwner, cbFkOwner, szFkTable, cbFkTable);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT fOption) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // Every option, dropping included, is the statement's own virtual call under the firewall,
    // unlike SQLFreeConnect, which deletes here.
    return statement->SQLFreeStmt(fOption);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursorMax,
                                             SQLSMALLINT* pcbCursor) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    return statement->SQLGetCursorName(szCursor, cbCursorMax, pcbCursor);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                                       SQLLEN cbValueMax, SQLLEN* pcbValue) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // Reads one column of the current row after a fetch; repeated calls on a long column return
    // its next part.
    return statement->SQLGetData(icol, fCType, rgbValue, cbValueMax, pcbValue);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    return statement->SQLGetStmtOption(fOption, pvParam);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT hstmt, SQLSMALLINT fSqlType) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // Answers as a result set with one row for each type, or only the types of fSqlType.
    return statement->SQLGetTypeInfo(fSqlType);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // Moves to the statement's next result, since a batch or a procedure may bring several.
    return statement->SQLMoreResults();
  });
}

KV_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    return statement->SQLNumParams(pcpar);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT hstmt, SQLSMALLINT* pccol) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    return statement->SQLNumResultCols(pccol);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT hstmt, SQLPOINTER* prgbValue) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // In the data-at-execution sequence, each call names through prgbValue the next parameter that
    // needs data, until the statement can run.
    return statement->SQLParamData(prgbValue);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLParamOptions(SQLHSTMT hstmt, SQLULEN crow, SQLULEN* pirow) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // crow sets how many sets of parameter values one execution sends; pirow, when given, reports
    // which set is being processed.
    return statement->SQLParamOptions(crow, pirow);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    return statement->SQLPrepare(szSqlStr, cbSqlStr);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                           SQLCHAR* szOwner, SQLSMALLINT cbOwner, SQLCHAR* szTable,
                                           SQLSMALLINT cbTable) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    return statement->SQLPrimaryKeys(szQualifier, cbQualifier, szOwner, cbOwner, szTable, cbTable);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                                SQLCHAR* szOwner, SQLSMALLINT cbOwner, SQLCHAR* szProcName,
                                                SQLSMALLINT cbProcName, SQLCHAR* szColumn, SQLSMALLINT cbColumn) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    return statement->SQLProcedureColumns(szQualifier, cbQualifier, szOwner, cbOwner, szProcName, cbProcName,
                                          szColumn, cbColumn);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT hstmt, SQLCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                          SQLCHAR* szOwner, SQLSMALLINT cbOwner, SQLCHAR* szProcName,
                                          SQLSMALLINT cbProcName) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    return statement->SQLProcedures(szQualifier, cbQualifier, szOwner, cbOwner, szProcName, cbProcName);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT hstmt, SQLPOINTER rgbValue, SQLLEN cbValue) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // Sends a value, or part of one, for the parameter SQLParamData last named; cbValue may be
    // SQL_NULL_DATA.
    return statement->SQLPutData(rgbValue, cbValue);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT hstmt, SQLLEN* pcrow) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // Counts the rows changed by the last INSERT, UPDATE or DELETE, as ODBC defines it.
    return statement->SQLRowCount(pcrow);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursor) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    return statement->SQLSetCursorName(szCursor, cbCursor);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLSetScrollOptions(SQLHSTMT hstmt, SQLUSMALLINT fConcurrency, SQLLEN crowKeyset,
                                                SQLUSMALLINT crowRowset) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // The ODBC 2 way of choosing concurrency, keyset size and rowset size for SQLExtendedFetch.
    return statement->SQLSetScrollOptions(fConcurrency, crowKeyset, crowRowset);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLULEN vParam) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    return statement->SQLSetStmtOption(fOption, vParam);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLCHAR* szQualifier,
                                              SQLSMALLINT cbQualifier, SQLCHAR* szOwner, SQLSMALLINT cbOwner,
                                              SQLCHAR* szTable, SQLSMALLINT cbTable, SQLUSMALLINT fScope,
                                              SQLUSMALLINT fNullable) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // fColType chooses between the best row identifier and the columns updated automatically.
    return statement->SQLSpecialColumns(fColType, szQualifier, cbQualifier, szOwner, cbOwner, szTable, cbTable,
                                        fScope, fNullable);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT hstmt, SQLCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                          SQLCHAR* szOwner, SQLSMALLINT cbOwner, SQLCHAR* szTable,
                                          SQLSMALLINT cbTable, SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // fUnique chooses all indexes or unique ones only; fAccuracy says whether the cardinality must
    // be current.
    return statement->SQLStatistics(szQualifier, cbQualifier, szOwner, cbOwner, szTable, cbTable, fUnique,
                                    fAccuracy);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                               SQLCHAR* szOwner, SQLSMALLINT cbOwner, SQLCHAR* szTable,
                                               SQLSMALLINT cbTable) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    return statement->SQLTablePrivileges(szQualifier, cbQualifier, szOwner, cbOwner, szTable, cbTable);
  });
}

KV_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT hstmt, SQLCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                      SQLCHAR* szOwner, SQLSMALLINT cbOwner, SQLCHAR* szTable, SQLSMALLINT cbTable,
                                      SQLCHAR* szTableType, SQLSMALLINT cbTableType) {
  KV_STATEMENT(hstmt);
  return entryFirewall(statement, [&] {
    // szTableType may list several types, separated by commas.
    return statement->SQLTables(szQualifier, cbQualifier, szOwner, cbOwner, szTable, cbTable, szTableType,
                                cbTableType);
  });
}
