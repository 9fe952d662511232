// The Informix driver's builders for the entry layer and its data-source
// setup: SQLAllocEnv builds a plain BaseEnv with the driver's number,
// SQLAllocConnect an InfConnection, SQLAllocStmt an InfStatement. ConfigDSN
// writes the data source's keys, through the setup dialog when the
// installer gives it a window.
#include "drivers/informix/connection/inf_connection.h"
#include "drivers/informix/dialogs/inf_dialogs.h"
#include "drivers/informix/statement/inf_statement.h"
#include "entry/entry.h"
#include "entry/entry_setup.h"

#include <odbcinst.h>

namespace {

const OdbcDriverNumber informixDriverNumber = 12;

// The dialogs are shown through the entry layer's modal wrapper, which
// finds this library's templates.
__attribute__((constructor)) void useEntryDialogs() { infSetModalRunner(entryModalDialog); }

}  // namespace

BaseEnv* entryMakeEnv() { return entryBuild<BaseEnv>(informixDriverNumber); }
BaseConnection* entryMakeConnection(BaseEnv* env) { return entryBuild<InfConnection>(env); }
BaseStatement* entryMakeStatement(BaseConnection* connection) { return entryBuild<InfStatement>(connection); }

const KvDialogTemplate* entryDialogTemplates(uint16_t* count) { return infDialogTemplates(count); }

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND hwnd, WORD fRequest, LPCSTR lpszDriver,
                                                                        LPCSTR lpszAttributes) {
  uint16_t rowCount = 0;
  const SetupInfo* rows = infSetupRows(&rowCount);
  return entryConfigDsn(hwnd, fRequest, lpszDriver, lpszAttributes, rows, rowCount, infSetupDialogId,
                        infSetupDialogProc, InfConnection::setupValueAccepted);
}
