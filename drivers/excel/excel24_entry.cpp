// The Excel 2-4 driver's builders for the entry layer and its setup keys:
// SQLAllocEnv builds a plain BaseEnv with the driver's number,
// SQLAllocConnect an XlsConnection, SQLAllocStmt an XlsStatement.
// ConfigDSN writes the six keys of a data source.
#include "drivers/excel/excel24/xls_connection.h"
#include "entry/entry.h"
#include "entry/entry_setup.h"
#include "drivers/excel/excel24_message_ids.h"

#include <odbcinst.h>

namespace {

const OdbcDriverNumber excel24DriverNumber = 1;

enum : uint16_t {
  setupDialogId = 100,
  controlDatabase = 300,
  controlFileOpenCache = 301,
  controlScanRows = 302,
  controlIntlSort = 303,
  controlCacheSize = 304,
};

// The data source's keys. The directory's path has no length limit of its own.
const SetupInfo setupRows[] = {
    {"Description", setupControlDescription, setupEdit, nullptr, nullptr, 80},
    {"Database", controlDatabase, setupEdit, nullptr, nullptr, 0},
    {"ScanRows", controlScanRows, setupEdit, nullptr, "25", 8},
    {"FileOpenCache", controlFileOpenCache, setupEdit, nullptr, "0", 5},
    {"CacheSize", controlCacheSize, setupEdit, nullptr, "4", 5},
    {"IntlSort", controlIntlSort, setupCheckBox, "1", "0", 0},
};

// No dialog is offered yet: a request that asks for one fails.
intptr_t setupDialogProc(KvWindow*, uint32_t, uintptr_t, intptr_t) { return 0; }

}  // namespace

BaseEnv* entryMakeEnv() { return entryBuild<BaseEnv>(excel24DriverNumber); }
BaseConnection* entryMakeConnection(BaseEnv* env) { return entryBuild<XlsConnection>(env); }
BaseStatement* entryMakeStatement(BaseConnection* connection) {
  return entryBuild<XlsStatement>(static_cast<FlatConnection*>(connection));
}

const KvDialogTemplate* entryDialogTemplates(uint16_t* count) {
  *count = 0;
  return nullptr;
}

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND hwnd, WORD fRequest, LPCSTR lpszDriver,
                                                                        LPCSTR lpszAttributes) {
  return entryConfigDsn(hwnd, fRequest, lpszDriver, lpszAttributes, setupRows,
                        sizeof(setupRows) / sizeof(setupRows[0]), setupDialogId, setupDialogProc);
}
