// The dBASE driver's builders for the entry layer and its data-source
// setup: SQLAllocEnv builds a plain BaseEnv with the driver's number,
// SQLAllocConnect a DbfConnection, SQLAllocStmt a DbfStatement. ConfigDSN
// writes the data source's keys, through the setup dialog when the
// installer gives a window (setup/dbf_setup.h).
#include "drivers/dbase/connection/dbf_connection.h"
#include "drivers/dbase/connection/dbf_dialect.h"
#include "drivers/dbase/setup/dbf_setup.h"
#include "drivers/dbase/statement/dbf_statement.h"
#include "entry/entry.h"
#include "entry/entry_setup.h"

#include <odbcinst.h>
#include <strings.h>

namespace {

// The driver's number that its environments keep.
const OdbcDriverNumber dbaseDriverNumber = 1;

// A setup value as a connection reads its key: a CreateType with no
// dialect fails every connect, and so do the engine's keys it refuses.
bool setupValueAccepted(const char* key, const unsigned char* value) {
  uint32_t createType = 0;
  if (strcasecmp(key, "CreateType") == 0) return dbfFindDialect(value, &createType) != 0;
  return flatSetupValueAccepted(key, value);
}

}  // namespace

BaseEnv* entryMakeEnv() {
  dbfSetDialogModule(entryModuleInstance());
  return entryBuild<BaseEnv>(dbaseDriverNumber);
}
BaseConnection* entryMakeConnection(BaseEnv* env) { return entryBuild<DbfConnection>(env); }
BaseStatement* entryMakeStatement(BaseConnection* connection) {
  return entryBuild<DbfStatement>(static_cast<FlatConnection*>(connection));
}

const KvDialogTemplate* entryDialogTemplates(uint16_t* count) { return dbfDialogTemplates(count); }

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND hwnd, WORD fRequest, LPCSTR lpszDriver,
                                                                        LPCSTR lpszAttributes) {
  dbfSetDialogModule(entryModuleInstance());
  uint16_t rowCount = 0;
  const SetupInfo* rows = dbfSetupRows(&rowCount);
  return entryConfigDsn(hwnd, fRequest, lpszDriver, lpszAttributes, rows, rowCount, dbfSetupDialogId,
                        dbfSetupDialogProc, setupValueAccepted);
}
