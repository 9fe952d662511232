// The Informix driver's string table: its messages, its name in the message
// prefix, the terms and type names the framework asks for, and the label
// of the browse-connect prompt.
#include "drivers/informix/informix_messages.h"

namespace {

// Entries must stay in ascending id order, with the 1201-and-up messages before the 20101-and-up
// strings; gaps such as 1208 to 1220 or 20102 to 20104 are allowed. A new entry goes where its id
// falls among the others.
constexpr KvMessage informixStrings[] = {
    {msgInfLoginIncorrect, "Login incorrect."},
    {msgInfOneStatementActive, "You cannot have more than one statement active at a time."},
    {msgInfWarning, "Warning: %s1"},
    {msgInfNoMoreCursors, "No more cursors available."},
    {msgInfValueExceedsLimits, "Value to be converted exceeds system limits."},
    {msgInfOtherDatabase, "Cannot connect to a different database."},
    {msgInfUnknownType, "This is either an Unknown Type or is not supported currently."},
    {msgInfConnectFailed, "Error in establishing a connection."},
    {msgInfValueTooLong, "The value of %s1 is longer than the %n2 characters it can hold."},
    {msgInfBadBinaryDecimal, "A binary DECIMAL parameter must be a decimal of %n1 bytes."},
    {msgInfBadBinaryDate, "A binary DATE parameter must be a day number of %n1 bytes."},
    {msgInfBadBinaryDatetime, "A binary DATETIME parameter must be a DATETIME of %n1 bytes."},
    {msgInfBadServerValue, "The server returned a %s1 value that cannot be read."},
    {msgInfIsolationValue,
     "Transaction isolation %n1 is not offered; use read uncommitted, read committed or serializable."},
    {msgInfLiteralNotFound, "The literal the server refused could not be found in the statement."},
    {strInfDriverName, "Informix"},
    {strInfOwnerTerm, "Owner"},
    {strInfQualifierTerm, "Database"},
    {strInfProcedureTerm, "Procedure"},
    {strInfTableTerm, "Table"},
    {strInfDriverVersion, "02.00.0000"},
    {strInfParamLength, "length"},
    {strInfParamMaxLength, "max length"},
    {strInfParamPrecision, "precision"},
    {strInfParamPrecisionScale, "precision,scale"},
    {strInfTypeChar, "CHAR"},
    {strInfTypeVarchar, "VARCHAR"},
    {strInfTypeByte, "BYTE"},
    {strInfTypeText, "TEXT"},
    {strInfTypeSmallint, "SMALLINT"},
    {strInfTypeInteger, "INTEGER"},
    {strInfTypeFloat, "FLOAT"},
    {strInfTypeSmallfloat, "SMALLFLOAT"},
    {strInfTypeDecimal, "DECIMAL"},
    {strInfTypeSerial, "SERIAL"},
    {strInfTypeDate, "DATE"},
    {strInfTypeMoney, "MONEY"},
    {strInfTypeDatetime, "DATETIME YEAR TO FRACTION(5)"},
    {strInfTypeDatetimeHour, "DATETIME HOUR TO FRACTION(5)"},
    {strInfTypeIntervalYear, "INTERVAL YEAR(6) TO MONTH"},
    {strInfTypeIntervalDay, "INTERVAL DAY(6) TO FRACTION(5)"},
    {strInfDatabaseName, "Database Name"},
    {strInfDatabases, "Databases"},
};
// kvMessagesSorted runs at compile time, so an entry out of order stops the build instead of
// surfacing later as a string that cannot be found.
static_assert(kvMessagesSorted(informixStrings), "the string table is searched by halves: keep it sorted by id");

}  // namespace

// The lookup is handed the table's element count computed from the array itself, so adding an
// entry needs no other change; the header gives the length-or-0 result.
short infLoadString(uint16_t id, unsigned char* buffer, uint32_t size) {
  // The table helper takes the buffer before the id, the reverse of this function's own parameter
  // order; swapping them compiles silently because both are integers or pointers only in part.
  return kvLoadStringFromTable(informixStrings, sizeof(informixStrings) / sizeof(informixStrings[0]), buffer, id,
                               size);
}

// A plain linear scan rather than the ordered search, which is adequate for a table of this size;
// the returned pointer is to a string literal, so it stays valid for the whole program.
const char* infString(uint16_t id) {
  for (const KvMessage& m : informixStrings)
    if (m.id == id) return m.text;
  return "";
}
