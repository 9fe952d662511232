// The Excel 2-4 driver's builders for the entry layer and its setup keys:
// SQLAllocEnv builds a plain BaseEnv with the driver's number,
// SQLAllocConnect an XlsConnection, SQLAllocStmt an XlsStatement.
// ConfigDSN writes the six keys of a data source, through the setup dialog
// (xls_setup.h, "&Database Directory:" for control 300) when the installer
// gives a window; the directory is stored without trailing separators.
#include "drivers/excel/excel24/xls_connection.h"
#include "entry/entry.h"
#include "entry/entry_setup.h"
#include "drivers/excel/excel24_message_ids.h"
#include "drivers/excel/xls_setup.h"

#include <string>

#include <odbcinst.h>
#include <strings.h>

namespace {

const OdbcDriverNumber excel24DriverNumber = 1;

// A setup value as a connection reads its key: a ScanRows that is no
// number fails every connect, and so do the engine's keys it refuses.
bool setupValueAccepted(const char* key, const unsigned char* value) {
  uint32_t rows = 0;
  if (strcasecmp(key, "ScanRows") == 0) return flatScanRowsValue(value, &rows);
  return flatSetupValueAccepted(key, value);
}

// The data source's keys. The directory's path has no length limit of its own.
const SetupInfo setupRows[] = {
    {"Description", setupControlDescription, setupEdit, nullptr, nullptr, 80},
    {"Database", xlsControlDatabase, setupEdit, nullptr, nullptr, 0},
    {"ScanRows", xlsControlScanRows, setupEdit, nullptr, "25", 8},
    {"FileOpenCache", xlsControlFileOpenCache, setupEdit, nullptr, "0", 5},
    {"CacheSize", xlsControlCacheSize, setupEdit, nullptr, "4", 5},
    {"IntlSort", xlsControlIntlSort, setupCheckBox, "1", "0", 0},
};

// OK first removes the directory's trailing separators.
intptr_t setupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return xlsSetupDialogProc(dialog, message, wParam, lParam, true, reinterpret_cast<const void*>(&xl4LoadString));
}

}  // namespace

BaseEnv* entryMakeEnv() { return entryBuild<BaseEnv>(excel24DriverNumber); }
BaseConnection* entryMakeConnection(BaseEnv* env) { return entryBuild<XlsConnection>(env); }
BaseStatement* entryMakeStatement(BaseConnection* connection) {
  return entryBuild<XlsStatement>(static_cast<FlatConnection*>(connection));
}

const KvDialogTemplate* entryDialogTemplates(uint16_t* count) {
  *count = 1;
  return xlsSetupTemplate("ODBC Excel Driver Setup", "&Database Directory:");
}

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND hwnd, WORD fRequest, LPCSTR lpszDriver,
                                                                        LPCSTR lpszAttributes) {
  // The directory is stored without its trailing separators, also when no
  // dialog runs (the installer's only path here).
  std::string trimmed;
  try {
    trimmed = xlsTrimDatabaseAttribute(lpszAttributes);
  } catch (...) {
    trimmed.clear();  // the list as given: the framework reports what it must
  }
  return entryConfigDsn(hwnd, fRequest, lpszDriver, trimmed.empty() ? lpszAttributes : trimmed.c_str(), setupRows,
                        sizeof(setupRows) / sizeof(setupRows[0]), xlsSetupDialogId, setupDialogProc,
                        setupValueAccepted);
}
