// The text driver's builders for the entry layer and its data-source
// setup: SQLAllocEnv builds a plain BaseEnv with the driver's number,
// SQLAllocConnect a TxtConnection, SQLAllocStmt a TxtStatement. ConfigDSN
// writes the data source's keys, through the setup dialog when the
// installer gives it a window.
#include "drivers/text/connection/txt_connection.h"
#include "drivers/text/dialogs/txt_dialog_ids.h"
#include "drivers/text/dialogs/txt_dialogs.h"
#include "entry/entry.h"
#include "entry/entry_setup.h"

#include "drivers/text/records/txt_row_reader.h"

#include <odbcinst.h>
#include <strings.h>

namespace {

const OdbcDriverNumber textDriverNumber = 2;

// The dialogs are shown through the entry layer's modal wrapper, which
// finds this library's templates.
__attribute__((constructor)) void useEntryDialogs() { txtSetModalRunner(entryModalDialog); }

// A setup value as a connection reads its key: a ScanRows that is no
// number and a delimiter no table can use fail every connect, and so do
// the engine's keys it refuses.
bool setupValueAccepted(const char* key, const unsigned char* value) {
  uint32_t rows = 0;
  if (strcasecmp(key, "ScanRows") == 0) return flatScanRowsValue(value, &rows);
  if (strcasecmp(key, "Delimiter") == 0) return txtDelimiterUsable(value[0]);
  return flatSetupValueAccepted(key, value);
}

}  // namespace

BaseEnv* entryMakeEnv() { return entryBuild<BaseEnv>(textDriverNumber); }
BaseConnection* entryMakeConnection(BaseEnv* env) { return entryBuild<TxtConnection>(env); }
BaseStatement* entryMakeStatement(BaseConnection* connection) {
  return entryBuild<TxtStatement>(static_cast<FlatConnection*>(connection));
}

const KvDialogTemplate* entryDialogTemplates(uint16_t* count) { return txtDialogTemplates(count); }

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND hwnd, WORD fRequest, LPCSTR lpszDriver,
                                                                        LPCSTR lpszAttributes) {
  uint16_t rowCount = 0;
  const SetupInfo* rows = txtSetupRows(&rowCount);
  return entryConfigDsn(hwnd, fRequest, lpszDriver, lpszAttributes, rows, rowCount, txtSetupDialogId,
                        txtSetupDialogProc, setupValueAccepted);
}
