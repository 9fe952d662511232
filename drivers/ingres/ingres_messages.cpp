// The Ingres driver's string table: its messages, its name in the message
// prefix, the terms and type names the framework asks for, and the labels of
// the browse-connect prompts.
#include "drivers/ingres/ingres_messages.h"

namespace {

// constexpr, so the static_assert below can check the order while compiling. A new string goes in
// at its id's place, not at the end.
constexpr KvMessage ingresStrings[] = {
    {msgIng4BadVendorEscape, "Invalid vendor(SQLC) escape type"},
    {msgIng4DatabaseInUse, "You can't change to another database while statements are active on the current database"},
    {msgIng4NoCursor, "Unable to open a new cursor"},
    {msgIng4SetInTransaction, "INGRES does not allow SET statements when inside a transaction"},
    {msgIng4BadSyntaxAt, "Invalid syntax for statement at position %n1"},
    {msgIng4NoMessage, "No Ingres supplied error message:"},
    {msgIng4InternalCode, "\r\nIngres internal error code = "},
    {msgIng4Syntax, "yntax"},
    {msgIng4BadServerValue, "The server returned a %s1 value that cannot be read."},
    {msgIng4BadSqlLevel, "The server's SQL level '%s1' cannot be read."},
    {msgIng4NoSession, "The connection has no session with the server."},
    {msgIng4RepeatedNotRun, "The server did not run the repeated query."},
    {msgIng4BadSetting, "The connection attribute %s1 must be a number from %n1 to %n2: '%s2'."},
    {msgIng4ValueTooLong, "The value is longer than the %n1 bytes a parameter can hold."},
    {msgIng4BadDateValue, "The year %n1 cannot be stored in a DATE."},
    {msgIng4LoopOpen,
     "Another statement is still reading its rows on this connection; fetch them to the end or close it first."},
    {msgIng4FetchWithoutRow, "The run time brought no row and neither ended the rows nor failed (SQLCODE %n1)."},
    {strIng4DriverName, "INGRES"},
    {strIng4OwnerTerm, "Username"},
    {strIng4QualifierTerm, "Database"},
    {strIng4ProcedureTerm, "Procedure"},
    {strIng4TableTerm, "Table"},
    {strIng4DriverVersion, "02.00.0000"},
    {strIng4ParamLength, "length"},
    {strIng4ParamMaxLength, "max length"},
    {strIng4ParamPrecision, "precision"},
    {strIng4ParamPrecisionScale, "precision,scale"},
    {strIng4TypeChar, "CHAR"},
    {strIng4TypeVarchar, "VARCHAR"},
    {strIng4TypeDate, "DATE"},
    {strIng4TypeMoney, "MONEY"},
    {strIng4TypeFloat, "FLOAT"},
    {strIng4TypeFloat4, "FLOAT4"},
    {strIng4TypeInteger, "INTEGER"},
    {strIng4TypeSmallint, "SMALLINT"},
    {strIng4TypeInteger1, "INTEGER1"},
    {strIng4DatabaseName, "Database Name"},
    {strIng4HostName, "Host Name"},
    {strIng4UserName, "User Name"},
    {strIng4Options, "Options"},
};
static_assert(kvMessagesSorted(ingresStrings), "the string table is searched by halves: keep it sorted by id");

}  // namespace

// kvLoadStringFromTable takes the buffer before the id and the size after it, an order unlike this
// function's own. The table is searched there by halves, which is why it must stay sorted.
short ing4LoadString(uint16_t id, unsigned char* buffer, uint32_t size) {
  return kvLoadStringFromTable(ingresStrings, sizeof(ingresStrings) / sizeof(ingresStrings[0]), buffer, id, size);
}

// A linear scan that does not depend on the order. The text returned points into the static table,
// so it stays valid for as long as the program runs.
const char* ing4String(uint16_t id) {
  for (const KvMessage& m : ingresStrings)
    if (m.id == id) return m.text;
  return "";
}
