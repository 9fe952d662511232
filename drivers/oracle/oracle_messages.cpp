// The Oracle7 driver's string table: its messages, its name in the message
// prefix, the terms and type names the framework asks for, and the labels of
// the browse-connect prompts.
#include "drivers/oracle/oracle_messages.h"

namespace {

// Messages and other strings share one table, in ascending id order, because the table loader
// searches it by halves. A new entry must go in id order and needs its id named in
// oracle_message_ids.h as well.
constexpr KvMessage oracleStrings[] = {
    {msgOr7ExponentTooSmall, "Numbers cannot have an exponent less than -130."},
    {msgOr7ExponentTooLarge, "Numbers cannot have an exponent greater than 125."},
    {msgOr7CompileErrors, "Your stored procedure was created, but it had compilation errors."},
    {msgOr7UnexpectedDictionary,
     "Unexpected results returned from data dictionary.  This driver is to be used only against Oracle 7 "
     "databases."},
    {msgOr7BadServerValue, "The server returned a %s1 value that cannot be read."},
    {msgOr7BadLinkName, "'%s1' is not a valid database link name."},
    {msgOr7ConnectionLost, "The connection to the server was lost."},
    {msgOr7BadBinaryNumber, "A binary NUMBER parameter must be a VARNUM of 2 to 22 bytes."},
    {msgOr7BadBinaryDate, "A binary DATE parameter must be 7 bytes of a valid date."},
    {msgOr7BadSetting, "The connection attribute %s1 must be a number: '%s2'."},
    {msgOr7ValueTooLong, "The value is longer than the %n1 bytes a parameter of its type can hold."},
    {msgOr7BadDateValue, "The year %n1 cannot be stored in a DATE."},
    {strOr7DriverName, "Oracle"},
    {strOr7OwnerTerm, "User Name"},
    {strOr7QualifierTerm, "Database"},
    {strOr7ProcedureTerm, "PL/SQL"},
    {strOr7TableTerm, "Table"},
    {strOr7DriverVersion, "02.00.0000"},
    {strOr7ParamLength, "length"},
    {strOr7ParamMaxLength, "max length"},
    {strOr7ParamPrecision, "precision"},
    {strOr7ParamPrecisionScale, "precision,scale"},
    {strOr7TypeChar, "CHAR"},
    {strOr7TypeLong, "LONG"},
    {strOr7TypeNumber, "NUMBER"},
    {strOr7TypeDate, "DATE"},
    {strOr7TypeRaw, "RAW"},
    {strOr7TypeLongRaw, "LONG RAW"},
    {strOr7TypeVarchar2, "VARCHAR2"},
    {strOr7ServerName, "Server Name"},
    {strOr7UserId, "User ID"},
    {strOr7Password, "Password"},
};
// Checked at compile time, so a table left out of order stops the build instead of making lookups
// miss.
static_assert(kvMessagesSorted(oracleStrings), "the string table is searched by halves: keep it sorted by id");

}  // namespace

// The count comes from sizeof, so adding entries needs no other change. The loader takes buffer
// before id, unlike this function's own parameter order.
short or7LoadString(uint16_t id, unsigned char* buffer, uint32_t size) {
  return kvLoadStringFromTable(oracleStrings, sizeof(oracleStrings) / sizeof(oracleStrings[0]), buffer, id, size);
}

// This is a linear scan, so no sorting is needed here. The pointer returned is into the static
// table and lives as long as the program. An unknown id gives "", so callers can use the result
// without a null check.
const char* or7String(uint16_t id) {
  for (const KvMessage& m : oracleStrings)
    if (m.id == id) return m.text;
  return "";
}
