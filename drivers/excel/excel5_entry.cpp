// The Excel 5 driver's builders for the entry layer, its setup keys and its
// setup dialog: SQLAllocEnv builds a plain BaseEnv with the driver's number
// (the compound files are read by the platform layer, which needs no
// start-up), SQLAllocConnect an XlsConnection, SQLAllocStmt an
// XlsStatement. ConfigDSN writes the six keys of a data source, through
// the setup dialog when the installer gives a window.
// The setup dialog is the one both Excel drivers show (xls_setup.h), with
// "&Database Workbook:" for control 300.
#include "drivers/excel/excel5/xls_connection.h"
#include "entry/entry.h"
#include "entry/entry_setup.h"
#include "drivers/excel/excel5_message_ids.h"
#include "drivers/excel/xls_setup.h"

#include <odbcinst.h>
#include <strings.h>

namespace {

const OdbcDriverNumber excel5DriverNumber = 1;

// A setup value as a connection reads its key: a ScanRows that is no
// number fails every connect, and so do the engine's keys it refuses.
bool setupValueAccepted(const char* key, const unsigned char* value) {
  uint32_t rows = 0;
  if (strcasecmp(key, "ScanRows") == 0) return flatScanRowsValue(value, &rows);
  return flatSetupValueAccepted(key, value);
}

// The data source's keys. The workbook's path has no length limit of its own.
const SetupInfo setupRows[] = {
    {"Description", setupControlDescription, setupEdit, nullptr, nullptr, 80},
    {"Database", xlsControlDatabase, setupEdit, nullptr, nullptr, 0},
    {"ScanRows", xlsControlScanRows, setupEdit, nullptr, "25", 8},
    {"FileOpenCache", xlsControlFileOpenCache, setupEdit, nullptr, "0", 5},
    {"CacheSize", xlsControlCacheSize, setupEdit, nullptr, "256", 5},
    {"IntlSort", xlsControlIntlSort, setupCheckBox, "1", "0", 0},
};

intptr_t setupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return xlsSetupDialogProc(dialog, message, wParam, lParam, false, reinterpret_cast<const void*>(&xlsLoadString));
}

}  // namespace

BaseEnv* entryMakeEnv() { return entryBuild<BaseEnv>(excel5DriverNumber); }
BaseConnection* entryMakeConnection(BaseEnv* env) { return entryBuild<XlsConnection>(env); }
BaseStatement* entryMakeStatement(BaseConnection* connection) {
  return entryBuild<XlsStatement>(static_cast<FlatConnection*>(connection));
}

const KvDialogTemplate* entryDialogTemplates(uint16_t* count) {
  *count = 1;
  return xlsSetupTemplate("ODBC Excel 5 Driver Setup", "&Database Workbook:");
}

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND hwnd, WORD fRequest, LPCSTR lpszDriver,
                                                                        LPCSTR lpszAttributes) {
  return entryConfigDsn(hwnd, fRequest, lpszDriver, lpszAttributes, setupRows,
                        sizeof(setupRows) / sizeof(setupRows[0]), xlsSetupDialogId, setupDialogProc,
                        setupValueAccepted);
}
