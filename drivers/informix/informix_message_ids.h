// Named ids of the Informix driver's own strings: its messages (1201 and
// up) and its name, terms, type names and dialog labels (20101 and up). The
// texts stand beside them in informix_messages.cpp, a table sorted by id.
#pragma once

#include <cstdint>

enum InformixMessageId : uint16_t {
  msgInfLoginIncorrect = 1201,      // "Login incorrect."
  msgInfOneStatementActive = 1202,  // "You cannot have more than one statement active at a time."
  msgInfWarning = 1203,             // "Warning: %s1"
  msgInfNoMoreCursors = 1204,       // "No more cursors available."
  msgInfValueExceedsLimits = 1205,  // "Value to be converted exceeds system limits."
  msgInfOtherDatabase = 1206,       // "Cannot connect to a different database."
  msgInfUnknownType = 1207,         // "This is either an Unknown Type or is not supported currently."
  msgInfConnectFailed = 1208,       // "Error in establishing a connection."
  // Beyond the driver's original table: what the driver refuses rather than
  // sends, stores or reads wrongly.
  msgInfValueTooLong = 1220,        // "The value of %s1 is longer than the %n2 characters it can hold."
  msgInfBadBinaryDecimal = 1221,    // "A binary DECIMAL parameter must be a decimal of %n1 bytes."
  msgInfBadBinaryDate = 1222,       // "A binary DATE parameter must be a day number of %n1 bytes."
  msgInfBadBinaryDatetime = 1223,   // "A binary DATETIME parameter must be a DATETIME of %n1 bytes."
  msgInfBadServerValue = 1224,      // "The server returned a %s1 value that cannot be read."
  msgInfIsolationValue = 1225,      // "Transaction isolation %n1 is not offered; ..."
  msgInfLiteralNotFound = 1226,     // "The literal the server refused could not be found in the statement."

  strInfDriverName = 20101,         // "Informix"
  strInfOwnerTerm = 20102,          // "Owner"
  strInfQualifierTerm = 20104,      // "Database"
  strInfProcedureTerm = 20105,      // "Procedure"
  strInfTableTerm = 20106,          // "Table"
  strInfDriverVersion = 20107,      // "02.00.0000"
  strInfParamLength = 20108,        // "length"
  strInfParamMaxLength = 20109,     // "max length"
  strInfParamPrecision = 20110,     // "precision"
  strInfParamPrecisionScale = 20111,  // "precision,scale"
  strInfTypeChar = 20115,           // the local type names, 20115-20130
  strInfTypeVarchar = 20116,
  strInfTypeByte = 20117,
  strInfTypeText = 20118,
  strInfTypeSmallint = 20119,
  strInfTypeInteger = 20120,
  strInfTypeFloat = 20121,
  strInfTypeSmallfloat = 20122,
  strInfTypeDecimal = 20123,
  strInfTypeSerial = 20124,
  strInfTypeDate = 20125,
  strInfTypeMoney = 20126,
  strInfTypeDatetime = 20127,
  strInfTypeDatetimeHour = 20128,
  strInfTypeIntervalYear = 20129,
  strInfTypeIntervalDay = 20130,
  strInfDatabaseName = 20131,       // "Database Name": the browse-connect prompt
  strInfDatabases = 20132,          // "Databases"
};
