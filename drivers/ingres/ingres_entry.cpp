// The Ingres driver's builders for the entry layer and its data-source
// setup: SQLAllocEnv builds a plain BaseEnv with the driver's number,
// SQLAllocConnect an Ing4Connection, SQLAllocStmt an Ing4Statement. ConfigDSN
// writes the data source's keys, through the setup dialog when the installer
// gives it a window; the logon dialog runs through the layer's modal runner.
#include "drivers/ingres/connection/ing4_connection.h"
#include "drivers/ingres/dialogs/ing4_dialogs.h"
#include "drivers/ingres/statement/ing4_statement.h"
#include "entry/entry.h"
#include "entry/entry_setup.h"

#include <odbcinst.h>

namespace {

const OdbcDriverNumber ingresDriverNumber = 13;

// The dialogs are shown through the entry layer's modal wrapper, which
// finds this library's templates.
__attribute__((constructor)) void useEntryDialogs() { ing4SetModalRunner(entryModalDialog); }

}  // namespace

BaseEnv* entryMakeEnv() { return entryBuild<BaseEnv>(ingresDriverNumber); }
BaseConnection* entryMakeConnection(BaseEnv* env) { return entryBuild<Ing4Connection>(env); }
BaseStatement* entryMakeStatement(BaseConnection* connection) { return entryBuild<Ing4Statement>(connection); }

const KvDialogTemplate* entryDialogTemplates(uint16_t* count) { return ing4DialogTemplates(count); }

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND hwnd, WORD fRequest, LPCSTR lpszDriver,
                                                                        LPCSTR lpszAttributes) {
  uint16_t rowCount = 0;
  const SetupInfo* rows = ing4SetupRows(&rowCount);
  return entryConfigDsn(hwnd, fRequest, lpszDriver, lpszAttributes, rows, rowCount, ing4SetupDialogId,
                        ing4SetupDialogProc);
}
