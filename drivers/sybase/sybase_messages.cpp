// The Sybase driver's string table: its messages, its name in the message
// prefix, its terms and the browse labels. Ids it does not have are looked
// up in the strings it shares with the SQL Server driver.
#include "drivers/sybase/sybase_messages.h"

#include "base/handles/base_message_ids.h"
#include "drivers/sybase/sybase_message_ids.h"
#include "drivers/tsql/tsql_messages.h"
#include "util/resource.h"

namespace {

// Pairs each id with its text: the driver's own messages first, then the base name and term ids,
// then the browse labels. Only the first two labels have named ids, so 20141-20148 are written as
// bare numbers. In the texts, %s1, %s2 and %n1-%n3 mark where a message's arguments go.
constexpr KvMessage sybStrings[] = {
    {msgSybDdlInTempdb,
     "If you are preparing a statement in a transaction the database administrator must allow DDL statements in a "
     "tranaction for tempdb."},
    {msgSybDefaultCharset, "The default character set default has been selected."},
    {msgSybIso1Charset, "The character set iso_1 has been selected."},
    {msgSybNoCharset, "Unable to locate the requested character set %s1."},
    {msgSybNoContext,
     "Allocation of a Sybase Open Client Context failed.  Sybase normally generates a SYBINIT.ERR file contianing "
     "more specific reasons for failing."},
    {msgSybDebugFailed, "Call to Open Client for debug information failed. Make sure debugging DLLs are being used."},
    {msgSybNoReturnStatus,
     "No return status will be returned from this stored procedure unless you use only parameter markers to pass "
     "parameter values."},
    {msgSybOptionNotAvailable, "The %s1 option is not available with this client library (%s2)."},
    {msgSybBadNumber, "Invalid %s1 value: '%s2'."},
    {msgSybBadIsolation, "Transaction isolation level %n1 is not one this driver can set."},
    {msgSybNoAsync,
     "Asynchronous execution is not available with this client library (%s1): statements run synchronously."},
    {msgSybRerunsSpent,
     "The statement was run again %n1 times after the server asked for it; the server's last error stands."},
    {msgSybConnectionLost, "The connection to the server was lost."},
    {msgSybColumnTooWide, "The server described column '%s1' as %n2 wide; a fixed-width column holds at most %n3."},
    {strDriverName, "Sybase System 10"},
    {strOwnerTerm, "owner"},
    {strQualifierTerm, "database"},
    {strProcedureTerm, "stored procedure"},
    {strTableTerm, "table"},
    {strDriverVersion, "02.00.0000"},
    {strSybServerLabel, "Server"},
    {strSybDatabaseLabel, "Database"},
    {20141, "Login ID"},
    {20142, "Password"},
    {20143, "AppName"},
    {20144, "Array Size"},
    {20145, "Character Set"},
    {20146, "Host Name"},
    {20147, "Interfaces File"},
    {20148, "Language"},
};
// kvMessagesSorted is checked at compile time. An entry out of order, such as an id 1297 placed
// after strSybDatabaseLabel (20140), stops the build rather than letting lookups silently miss
// entries.
static_assert(kvMessagesSorted(sybStrings), "the string table is searched by halves: keep it sorted by id");

}  // namespace

// Only hands sybStrings on. tsqlLoadStringWith does the search, the fall-back to the shared
// Transact-SQL strings, the cut to size and the returned length, so a new Sybase string needs
// nothing more than its entry in the table, placed in id order.
short sybLoadString(uint16_t id, unsigned char* buffer, uint32_t size) {
  return tsqlLoadStringWith(sybStrings, id, buffer, size);
}
