// The Sybase driver's builders for the entry layer and its data-source
// setup: SQLAllocEnv builds a plain BaseEnv with the driver's number,
// SQLAllocConnect a SybConnection (or the connection parked for sharing),
// SQLAllocStmt a SybStatement. ConfigDSN writes the data source's keys,
// through the setup dialog when the installer gives a window
// (dialogs/syb_dialogs.h).
#include "drivers/sybase/connection/syb_connection.h"
#include "drivers/sybase/dialogs/syb_dialogs.h"
#include "drivers/sybase/statement/syb_statement.h"
#include "entry/entry.h"
#include "entry/entry_setup.h"

#include <odbcinst.h>

namespace {

const OdbcDriverNumber sybaseDriverNumber = 6;

}  // namespace

BaseEnv* entryMakeEnv() { return entryBuild<BaseEnv>(sybaseDriverNumber); }
BaseConnection* entryMakeConnection(BaseEnv* env) { return entryBuild<SybConnection>(env); }
BaseStatement* entryMakeStatement(BaseConnection* connection) { return entryBuild<SybStatement>(connection); }

const KvDialogTemplate* entryDialogTemplates(uint16_t* count) { return sybDialogTemplates(count); }

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND hwnd, WORD fRequest, LPCSTR lpszDriver,
                                                                        LPCSTR lpszAttributes) {
  uint16_t rowCount = 0;
  const SetupInfo* rows = sybSetupRows(&rowCount);
  return entryConfigDsn(hwnd, fRequest, lpszDriver, lpszAttributes, rows, rowCount, sybSetupDialogId,
                        sybSetupDialogProc);
}
