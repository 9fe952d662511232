// Named ids of the Ingres driver's own strings: its messages (1201 and up)
// and its name, terms, type names and dialog labels (20101 and up). The
// texts stand beside them in ingres_messages.cpp, a table sorted by id.
#pragma once

#include <cstdint>

enum IngresMessageId : uint16_t {
  msgIng4BadVendorEscape = 1201,   // "Invalid vendor(SQLC) escape type"
  msgIng4DatabaseInUse = 1202,     // "You can't change to another database while statements are active ..."
  msgIng4NoCursor = 1203,          // "Unable to open a new cursor"
  msgIng4SetInTransaction = 1204,  // "INGRES does not allow SET statements when inside a transaction"
  msgIng4BadSyntaxAt = 1205,       // "Invalid syntax for statement at position %n1"
  msgIng4NoMessage = 1206,         // "No Ingres supplied error message:"
  msgIng4InternalCode = 1207,      // "\r\nIngres internal error code = "
  msgIng4Syntax = 1208,            // "yntax"
  // Beyond the driver's original table: what the driver refuses rather than
  // sends, stores or reads wrongly.
  msgIng4BadServerValue = 1220,    // "The server returned a %s1 value that cannot be read."
  msgIng4BadSqlLevel = 1221,       // "The server's SQL level '%s1' cannot be read."
  msgIng4NoSession = 1222,         // "The connection has no session with the server."
  msgIng4RepeatedNotRun = 1223,    // "The server did not run the repeated query."
  msgIng4BadSetting = 1224,        // "The connection attribute %s1 must be a number from %n1 to %n2: '%s2'."
  msgIng4ValueTooLong = 1225,      // "The value is longer than the %n1 bytes a parameter can hold."
  msgIng4BadDateValue = 1226,      // "The year %n1 cannot be stored in a DATE."
  msgIng4LoopOpen = 1227,          // "Another statement is still reading its rows on this connection; ..."
  msgIng4FetchWithoutRow = 1228,   // "The run time brought no row and neither ended the rows nor failed (SQLCODE %n1)."

  strIng4DriverName = 20101,       // "INGRES"
  strIng4OwnerTerm = 20102,        // "Username"
  strIng4QualifierTerm = 20104,    // "Database"
  strIng4ProcedureTerm = 20105,    // "Procedure"
  strIng4TableTerm = 20106,        // "Table"
  strIng4DriverVersion = 20107,    // "02.00.0000"
  strIng4ParamLength = 20108,      // "length"
  strIng4ParamMaxLength = 20109,   // "max length"
  strIng4ParamPrecision = 20110,   // "precision"
  strIng4ParamPrecisionScale = 20111,  // "precision,scale"
  strIng4TypeChar = 20115,         // the local type names
  strIng4TypeVarchar = 20116,
  strIng4TypeDate = 20117,
  strIng4TypeMoney = 20118,
  strIng4TypeFloat = 20119,
  strIng4TypeFloat4 = 20120,
  strIng4TypeInteger = 20121,
  strIng4TypeSmallint = 20122,
  strIng4TypeInteger1 = 20123,
  strIng4DatabaseName = 20124,     // browse-connect labels
  strIng4HostName = 20125,
  strIng4UserName = 20126,
  strIng4Options = 20127,
};
