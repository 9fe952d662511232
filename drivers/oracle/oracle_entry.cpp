// The Oracle7 driver's builders for the entry layer and its data-source
// setup: SQLAllocEnv builds a plain BaseEnv with the driver's number,
// SQLAllocConnect an Or7Connection, SQLAllocStmt an Or7Statement. ConfigDSN
// writes the data source's keys, through the setup dialog when the
// installer gives it a window.
#include "drivers/oracle/connection/or7_connection.h"
#include "drivers/oracle/dialogs/or7_dialogs.h"
#include "drivers/oracle/statement/or7_statement.h"
#include "entry/entry.h"
#include "entry/entry_setup.h"

#include <odbcinst.h>

namespace {

const OdbcDriverNumber oracleDriverNumber = 14;

// The dialogs are shown through the entry layer's modal wrapper, which
// finds this library's templates.
__attribute__((constructor)) void useEntryDialogs() { or7SetModalRunner(entryModalDialog); }

}  // namespace

BaseEnv* entryMakeEnv() { return entryBuild<BaseEnv>(oracleDriverNumber); }
BaseConnection* entryMakeConnection(BaseEnv* env) { return entryBuild<Or7Connection>(env); }
BaseStatement* entryMakeStatement(BaseConnection* connection) { return entryBuild<Or7Statement>(connection); }

const KvDialogTemplate* entryDialogTemplates(uint16_t* count) { return or7DialogTemplates(count); }

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND hwnd, WORD fRequest, LPCSTR lpszDriver,
                                                                        LPCSTR lpszAttributes) {
  uint16_t rowCount = 0;
  const SetupInfo* rows = or7SetupRows(&rowCount);
  return entryConfigDsn(hwnd, fRequest, lpszDriver, lpszAttributes, rows, rowCount, or7SetupDialogId,
                        or7SetupDialogProc, Or7Connection::setupValueAccepted);
}
