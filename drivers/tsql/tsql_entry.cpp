// The entry points of the Transact-SQL drivers (tsql_entry.h).
#include "drivers/tsql/tsql_entry.h"

#include "entry/entry.h"
#include "entry/entry_setup.h"

#include <odbcinst.h>

// Only the environment is the framework's own class. Connection and statement come from the
// driver's constructors, and a null from either ends SQLAllocConnect or SQLAllocStmt with
// SQL_ERROR.
BaseEnv* entryMakeEnv() { return entryBuild<BaseEnv>(tsqlDriverEntry.number); }
BaseConnection* entryMakeConnection(BaseEnv* env) { return tsqlDriverEntry.makeConnection(env); }
BaseStatement* entryMakeStatement(BaseConnection* connection) { return tsqlDriverEntry.makeStatement(connection); }

// Called by entryStartUp when the library loads; count is written before the table is returned.
const KvDialogTemplate* entryDialogTemplates(uint16_t* count) {
  *count = tsqlDriverEntry.dialogs->templateCount;
  return tsqlDriverEntry.dialogs->templates;
}

// Exported with default visibility so the installer finds it by name; it hands this driver's setup
// rows, dialog id, procedure and check to entryConfigDsn.
extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND hwnd, WORD fRequest, LPCSTR lpszDriver,
                                                                        LPCSTR lpszAttributes) {
  const TsqlDriverDialogs& dialogs = *tsqlDriverEntry.dialogs;
  return entryConfigDsn(hwnd, fRequest, lpszDriver, lpszAttributes, dialogs.setupRows, dialogs.setupRowCount,
                        dialogs.setupDialogId, dialogs.setupProc, dialogs.setupCheck);
}
