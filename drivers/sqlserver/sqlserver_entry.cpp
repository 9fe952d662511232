// What the SQL Server driver gives the entry points the Transact-SQL drivers
// share (drivers/tsql/tsql_entry.h): its number, its connection and
// statement, and its dialogs (dialogs/ss_dialogs.h).
#include "drivers/sqlserver/connection/ss_connection.h"
#include "drivers/sqlserver/dialogs/ss_dialogs.h"
#include "drivers/sqlserver/statement/ss_statement.h"
#include "drivers/tsql/tsql_entry.h"
#include "entry/entry.h"

const TsqlDriverEntry tsqlDriverEntry = {
    OdbcDriverNumber(7),
    [](BaseEnv* env) -> BaseConnection* { return entryBuild<SSConnection>(env); },
    [](BaseConnection* connection) -> BaseStatement* { return entryBuild<SSStatement>(connection); },
    &ssDialogs,
};
