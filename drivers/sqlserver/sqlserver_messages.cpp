// The SQL Server driver's string table: its messages, its name in the
// message prefix, its terms and the browse labels. Ids it does not have are
// looked up in the strings it shares with the Sybase driver.
#include "drivers/sqlserver/sqlserver_messages.h"

#include "base/handles/base_message_ids.h"
#include "drivers/sqlserver/sqlserver_message_ids.h"
#include "drivers/tsql/tsql_messages.h"
#include "util/resource.h"

namespace {

// The table holds the driver's messages, then its name, terms and version under the framework's
// string ids, then the browse labels. Labels 20141 to 20147 have no named id and appear as literal
// numbers. Each entry must stay in ascending id order.
constexpr KvMessage ssStrings[] = {
    {msgSsOneActiveStatement, "You cannot have more than one statement active, when SQL_AUTOCOMMIT is false."},
    {msgSsInitFailed, "An unexpected error occured with initializing the connection. (%n1)"},
    {msgSsServerWarning, "Warning: %s1"},
    {msgSsOptionNotAvailable, "The %s1 option is not available with this client library (FreeTDS DB-Library)."},
    {msgSsBadNumber, "Invalid %s1 value: '%s2'."},
    {msgSsConnectionLost, "The connection to the server was lost."},
    {msgSsTransactionLost,
     "The connection to the server was lost inside the transaction; nothing more runs or is committed in it until "
     "it is rolled back."},
    {msgSsCommitLost, "The connection to the server was lost inside the transaction: nothing of it was committed."},
    {msgSsNotInitialised,
     "DB-Library is not initialised: with DBInit=0 the application initialises it (dbinit) before it connects."},
    {msgSsColumnTooWide,
     "The server described column '%s1' as %n2 bytes wide; a fixed-width column holds at most %n3."},
    {msgSsValueTooLong, "The value of column %n1 is %n2 bytes long; the driver converts at most %n3."},
    {strDriverName, "SQL Server"},
    {strOwnerTerm, "owner"},
    {strQualifierTerm, "database"},
    {strProcedureTerm, "stored procedure"},
    {strTableTerm, "table"},
    {strDriverVersion, "02.00.0000"},
    {strSsServerLabel, "Server"},
    {strSsDatabaseLabel, "Database"},
    {20141, "Login ID"},
    {20142, "Password"},
    {20143, "AppName"},
    {20144, "WorkStation ID"},
    {20145, "Language"},
    {20146, "Cancel Behavior"},
    {20147, "NetAPI"},
};
// The table is searched by halving, which works only on a table sorted by id. This check fails the
// build if an entry is added out of order.
static_assert(kvMessagesSorted(ssStrings), "the string table is searched by halves: keep it sorted by id");

}  // namespace

// This looks the id up in ssStrings and copies the text into buffer, which is size bytes long. An
// id not in ssStrings is looked up in the shared Transact-SQL strings.
short ssLoadString(uint16_t id, unsigned char* buffer, uint32_t size) {
  return tsqlLoadStringWith(ssStrings, id, buffer, size);
}
