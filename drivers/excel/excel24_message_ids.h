// Named ids of the Excel 2-4 driver's own strings: its messages (1200-1227)
// and the name, terms and type names the framework and the engine ask for
// (20101 and up). The texts stand beside them in excel24_messages.cpp, a
// table sorted by id (checked when it is compiled).
#pragma once

#include <cstdint>

enum Excel24MessageId : uint16_t {
  msgXl4ComputedField = 1200,      // "Can't define a computed field"
  msgXl4UnknownType = 1201,        // "Unknown data type: "
  msgXl4BadTypeSyntax = 1202,      // "Syntax error in data type portion of SQL statement"
  msgXl4InvalidParameter = 1203,   // "Invalid parameter"
  msgXl4Truncated = 1204,          // "Field definitions are too small.  ..."
  msgXl4Aborted = 1205,            // "Operation aborted!"
  msgXl4NoDialog = 1206,           // "Can't bring up dialog box"
  msgXl4NoOptions = 1207,          // "The Excel driver doesn't support any options here"
  msgXl4UnexpectedEof = 1208,      // "Unexpected end-of-file encountered reading previously read record.  ..."
  msgXl4WidthToken = 1209,         // "Invalid token in Character width: "
  msgXl4UnknownDatatype = 1210,    // "Unknown datatype: "
  msgXl4MissingTableName = 1212,   // "Missing table name"
  msgXl4TimeFormat = 1214,         // "Incorrect time format"
  msgXl4TooManyRows = 1215,        // "The maximum number of records that can be stored in an Excel table is 16383"
  msgXl4Syntax = 1220,             // "Syntax error in SQL statement: %s1"
  msgXl4MissingCommaOrParen = 1221,  // "Missing ',' or ')' in SQL statement"
  msgXl4MissingValue = 1222,       // "Missing value after '='"
  msgXl4CharWidth = 1223,          // "Character width must be between 1 and 255."
  msgXl4NoDatabase = 1224,         // "This file does not contain a database section : " (then the path)
  msgXl4Password = 1225,           // "This file is PASSWORD protected : "
  msgXl4NotWorksheet = 1226,       // "This file is not a Microsoft Excel 2, 3, or 4 worksheet : "
  msgXl4AllNullRow = 1227,         // "A row whose values are all NULL cannot be stored in an Excel 2, 3 or 4 ..."

  strXl4DriverName = 20101,        // "Excel Spreadsheet": the name in the message prefix
  strXl4QualifierTerm = 20104,     // "Directory"
  strXl4TableTerm = 20106,         // "File"
  strXl4DriverVersion = 20107,
  strXl4ParamLength = 20108,
  strXl4ParamMaxLength = 20109,
  strXl4ParamPrecision = 20110,
  strXl4ParamPrecisionScale = 20111,
  strXl4TypeChar = 20114,
  strXl4TypeDate = 20115,
  strXl4TypeLogical = 20116,
  strXl4TypeNumber = 20117,
  strXl4TypeTime = 20118,
  strXl4TypeTimestamp = 20119,
};

// The driver's text of an id into buffer (size bytes); its length, 0 when
// the driver has no such string.
short xl4LoadString(uint16_t id, unsigned char* buffer, uint32_t size);
