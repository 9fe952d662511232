// The SQL Server driver's builders for the entry layer and its data-source
// setup: SQLAllocEnv builds a plain BaseEnv with the driver's number,
// SQLAllocConnect an SSConnection, SQLAllocStmt an SSStatement. ConfigDSN
// writes the data source's keys (the window-less path; the keys and
// defaults of the setup table below).
#include "drivers/sqlserver/connection/ss_connection.h"
#include "drivers/sqlserver/statement/ss_statement.h"
#include "entry/entry.h"
#include "entry/entry_setup.h"

#include <odbcinst.h>

namespace {

const OdbcDriverNumber sqlServerDriverNumber = 7;

// The data-source keys: profile key, control, kind, list or checked value,
// default, text limit.
const SetupInfo setupRows[] = {
    {"Description", 402, setupEdit, nullptr, nullptr, 80},
    {"ServerName", 300, setupEdit, nullptr, nullptr, 15},
    {"Database", 304, setupEdit, nullptr, nullptr, 15},
    {"Servers", 307, setupEdit, nullptr, nullptr, 255},
    {"Databases", 311, setupEdit, nullptr, nullptr, 255},
    {"LogonID", 301, setupEdit, nullptr, nullptr, 30},
    {"Language", 308, setupEdit, nullptr, nullptr, 255},
    {"ApplicationName", 305, setupEdit, nullptr, nullptr, 255},
    {"YieldProc", 312, setupComboList, "0 - Dispatch,1 - None,3 - Yield", "1 - None", 0},
    {"Cancel", 309, setupComboList, "0 - Fetch All, 1 - Cancel, 2 - Close", "1 - Cancel", 0},
    {"CursorCacheSize", 313, setupEdit, nullptr, "1", 5},
    {"WorkStationID", 306, setupEdit, nullptr, nullptr, 255},
    {"CharConv", 316, setupEdit, nullptr, nullptr, 255},
    {"Netapi", 310, setupCheckBox, "1", "0", 0},
    {"Gateway", 314, setupCheckBox, "1", "0", 0},
    {"TwoPhaseCommit", 315, setupCheckBox, "1", "0", 0},
};

intptr_t noDialog(KvWindow*, uint32_t, uintptr_t, intptr_t) { return 0; }

}  // namespace

BaseEnv* entryMakeEnv() { return entryBuild<BaseEnv>(sqlServerDriverNumber); }
BaseConnection* entryMakeConnection(BaseEnv* env) { return entryBuild<SSConnection>(env); }
BaseStatement* entryMakeStatement(BaseConnection* connection) { return entryBuild<SSStatement>(connection); }

const KvDialogTemplate* entryDialogTemplates(uint16_t* count) {
  *count = 0;
  return nullptr;
}

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND hwnd, WORD fRequest, LPCSTR lpszDriver,
                                                                        LPCSTR lpszAttributes) {
  return entryConfigDsn(hwnd, fRequest, lpszDriver, lpszAttributes, setupRows,
                        uint16_t(sizeof(setupRows) / sizeof(setupRows[0])), 3, noDialog);
}
