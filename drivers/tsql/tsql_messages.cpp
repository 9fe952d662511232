// The string table the Transact-SQL drivers share.
#include "drivers/tsql/tsql_messages.h"

#include "drivers/tsql/tsql_message_ids.h"
#include "util/resource.h"

namespace {

// One table for both drivers. Ids must stay unique and ascending, because tsqlLoadString searches
// it by halves and tsqlLoadStringWith falls back here after a driver's own table.
constexpr KvMessage tsqlStrings[] = {
    {msgTsqlLoginIdMissing, "A Login ID must be specified."},
    {msgTsqlNullKeyword, "ODBC does not allow the NULL keyword in a CREATE TABLE statement."},
    {msgTsqlNullableBit,
     "SQLServer does not support NULLable bit columns.  Your CREATE or ALTER TABLE statement was modified.  The "
     "column was created with the NOT NULL attribute."},
    {msgTsqlServerInfoMissing, "The server info '%s1' was not found in exec sp_server_info."},
    {msgTsqlBadIdentifier, "'%s1' is not a valid database name."},
    {msgTsqlBadBinaryLiteral, "A binary literal holding a zero byte cannot be written for the gateway."},
    {msgTsqlStatementTooLong,
     "The statement with its parameter values would be %n1 bytes, more than the %n2 bytes this driver sends to the "
     "server in one statement."},
    {msgTsqlValueTooLong, "Parameter %n1 holds more than the %n2 bytes this driver sends to the server for one value."},
    {strTsqlLength, "length"},
    {strTsqlMaxLength, "max length"},
    {strTsqlPrecisionScale, "precision,scale"},
    {strTsqlTypeChar, "CHAR"},
    {strTsqlTypeVarchar, "VARCHAR"},
    {strTsqlTypeFloat, "FLOAT"},
    {strTsqlTypeDate, "DATE"},
    {strTsqlTypeTime, "TIME"},
    {strTsqlTypeSmallint, "SMALLINT"},
    {strTsqlTypeInteger, "INTEGER"},
    {strTsqlTypeDecimal, "DECIMAL"},
    {strTsqlTypeTimestamp, "TIMESTAMP"},
    {strTsqlTypeReal, ""},
    {strTsqlTypeLongVarchar, ""},
    {strTsqlTypeBinary, "CHAR()FOR BIT DATA"},
    {strTsqlTypeVarbinary, "VARCHAR()FOR BIT DATA"},
    {strTsqlTypeLongVarbinary, "LONG VARCHAR()FOR BIT DATA"},
};
// Checked at compile time, so an entry out of order stops the build instead of making a lookup by
// halves miss at run time.
static_assert(kvMessagesSorted(tsqlStrings), "the string table is searched by halves: keep it sorted by id");

}  // namespace

// The order of arguments differs: kvLoadStringFromTable takes the buffer before the id.
short tsqlLoadString(uint16_t id, unsigned char* buffer, uint32_t size) {
  return kvLoadStringFromTable(tsqlStrings, sizeof(tsqlStrings) / sizeof(tsqlStrings[0]), buffer, id, size);
}

// Scans linearly rather than by halves. It returns "" both for an unknown id and for
// strTsqlTypeReal and strTsqlTypeLongVarchar, whose text is empty, so the result cannot tell these
// cases apart.
const char* tsqlString(uint16_t id) {
  for (const KvMessage& m : tsqlStrings)
    if (m.id == id) return m.text;
  return "";
}
