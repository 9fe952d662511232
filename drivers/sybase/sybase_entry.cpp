// What the Sybase driver gives the entry points the Transact-SQL drivers
// share (drivers/tsql/tsql_entry.h): its number, its connection (or the
// connection parked for sharing) and statement, and its dialogs
// (dialogs/syb_dialogs.h).
#include "drivers/sybase/connection/syb_connection.h"
#include "drivers/sybase/dialogs/syb_dialogs.h"
#include "drivers/sybase/statement/syb_statement.h"
#include "drivers/tsql/tsql_entry.h"
#include "entry/entry.h"

const TsqlDriverEntry tsqlDriverEntry = {
    OdbcDriverNumber(6),
    [](BaseEnv* env) -> BaseConnection* { return entryBuild<SybConnection>(env); },
    [](BaseConnection* connection) -> BaseStatement* { return entryBuild<SybStatement>(connection); },
    &sybDialogs,
};
