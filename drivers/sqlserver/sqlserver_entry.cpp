// The SQL Server driver's builders for the entry layer and its data-source
// setup: SQLAllocEnv builds a plain BaseEnv with the driver's number,
// SQLAllocConnect an SSConnection, SQLAllocStmt an SSStatement. ConfigDSN
// writes the data source's keys, through the setup dialog when the
// installer gives a window (dialogs/ss_dialogs.h).
#include "drivers/sqlserver/connection/ss_connection.h"
#include "drivers/sqlserver/dialogs/ss_dialogs.h"
#include "drivers/sqlserver/statement/ss_statement.h"
#include "entry/entry.h"
#include "entry/entry_setup.h"

#include <odbcinst.h>

namespace {

const OdbcDriverNumber sqlServerDriverNumber = 7;

}  // namespace

BaseEnv* entryMakeEnv() { return entryBuild<BaseEnv>(sqlServerDriverNumber); }
BaseConnection* entryMakeConnection(BaseEnv* env) { return entryBuild<SSConnection>(env); }
BaseStatement* entryMakeStatement(BaseConnection* connection) { return entryBuild<SSStatement>(connection); }

const KvDialogTemplate* entryDialogTemplates(uint16_t* count) { return ssDialogTemplates(count); }

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND hwnd, WORD fRequest, LPCSTR lpszDriver,
                                                                        LPCSTR lpszAttributes) {
  uint16_t rowCount = 0;
  const SetupInfo* rows = ssSetupRows(&rowCount);
  return entryConfigDsn(hwnd, fRequest, lpszDriver, lpszAttributes, rows, rowCount, ssSetupDialogId,
                        ssSetupDialogProc);
}
