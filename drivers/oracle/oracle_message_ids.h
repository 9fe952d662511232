// Named ids of the Oracle7 driver's own strings: its messages (1201 and up)
// and its name, terms, type names and dialog labels (20101 and up). The texts
// stand beside them in oracle_messages.cpp, a table sorted by id.
#pragma once

#include <cstdint>

enum OracleMessageId : uint16_t {
  msgOr7ExponentTooSmall = 1201,   // "Numbers cannot have an exponent less than -130."
  msgOr7ExponentTooLarge = 1202,   // "Numbers cannot have an exponent greater than 125."
  msgOr7CompileErrors = 1203,      // "Your stored procedure was created, but it had compilation errors."
  msgOr7UnexpectedDictionary = 1204,  // "Unexpected results returned from data dictionary. ..."
  // Beyond the driver's original table: what the driver refuses rather than
  // sends, stores or reads wrongly.
  msgOr7BadServerValue = 1220,     // "The server returned a %s1 value that cannot be read."
  msgOr7BadLinkName = 1221,        // "'%s1' is not a valid database link name."
  msgOr7ConnectionLost = 1222,     // "The connection to the server was lost."
  msgOr7BadBinaryNumber = 1223,    // "A binary NUMBER parameter must be a VARNUM of 2 to 22 bytes."
  msgOr7BadBinaryDate = 1224,      // "A binary DATE parameter must be 7 bytes of a valid date."
  msgOr7BadSetting = 1225,         // "The connection attribute %s1 must be a number: '%s2'."
  msgOr7ValueTooLong = 1226,       // "The value is longer than the %n1 bytes a parameter of its type can hold."
  msgOr7BadDateValue = 1227,       // "The year %n1 cannot be stored in a DATE."

  strOr7DriverName = 20101,        // "Oracle"
  strOr7OwnerTerm = 20102,         // "User Name"
  strOr7QualifierTerm = 20104,     // "Database"
  strOr7ProcedureTerm = 20105,     // "PL/SQL"
  strOr7TableTerm = 20106,         // "Table"
  strOr7DriverVersion = 20107,     // "02.00.0000"
  strOr7ParamLength = 20108,       // "length"
  strOr7ParamMaxLength = 20109,    // "max length"
  strOr7ParamPrecision = 20110,    // "precision"
  strOr7ParamPrecisionScale = 20111,  // "precision,scale"
  strOr7TypeChar = 20115,          // the local type names
  strOr7TypeLong = 20116,
  strOr7TypeNumber = 20117,
  strOr7TypeDate = 20118,
  strOr7TypeRaw = 20119,
  strOr7TypeLongRaw = 20120,
  strOr7TypeVarchar2 = 20121,
  strOr7ServerName = 20124,        // "Server Name": browse-connect prompts
  strOr7UserId = 20125,            // "User ID"
  strOr7Password = 20126,          // "Password"
};
