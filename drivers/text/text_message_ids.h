// Named ids of the text driver's own strings: its messages (1207-1299), its
// name and the labels, type names, month and weekday names the framework,
// the engine and the date masks ask for (20101 and up). The texts stand
// beside them in text_messages.cpp, a table sorted by id.
#pragma once

#include <cstdint>

enum TextMessageId : uint16_t {
  // A table definition inside a statement.
  msgTxtDefDelimiter = 1207,       // "Delimiter must be a single character or TAB"
  msgTxtDefCommaOrParen = 1224,    // "Missing ',' or ')' in SQL statement"
  msgTxtDefScaleWidth = 1226,      // "The number of Decimal Digits can not exceed the Width"
  msgTxtDefNumberWidth = 1228,     // "Number width must be between 1 and 254."
  msgTxtDefCharWidth = 1229,       // "Character width must be between 1 and 9999."
  msgTxtDefDateMask = 1230,        // "Invalid date mask: %s1."
  msgTxtDefUnknownOption = 1231,   // "Unknown option in list: %s1."
  msgTxtDefNoParen = 1232,         // "Missing '(' character after datatype."
  msgTxtDefNoEquals = 1233,        // "Missing '=' after HEADERLINE, CHARSET, DELIMITER, or PARSE in SQL statement"
  msgTxtDefHeaderLine = 1234,      // "Expecting either a 1(TRUE) or a 0(FALSE) for HEADERLINE value."
  msgTxtDefCharSet = 1235,         // "Expecting either IBMPC or ANSI for CHARSET value."
  msgTxtDefParseQuotes = 1236,     // "PARSE string must be enclosed within double quote characters."
  msgTxtDefParseNestedStart = 1237,  // "Nested START of field characters '['."
  msgTxtDefParseNestedEnd = 1238,  // "Nested END of field characters ']'."
  msgTxtDefParseNoEnd = 1239,      // "PARSE line ended without finding an END of field character ']'."
  msgTxtTableNotExist = 1240,      // "Table %s1 does not exist."
  msgTxtIniNoName = 1241,          // "Missing field name field in KVTXT.INI file."
  msgTxtIniNoOffset = 1242,        // "Missing offset field in KVTXT.INI file."
  msgTxtIniNoLength = 1243,        // "Missing length field in KVTXT.INI file."
  msgTxtIniNoPrecision = 1244,     // "Missing precision field in KVTXT.INI file."
  msgTxtIniNoScale = 1245,         // "Missing scale field in KVTXT.INI file."
  msgTxtIniBadType = 1246,         // "Unknown data type in KVTXT.INI file %s1."
  msgTxtNoDefinition = 1247,       // "File name missing in INI file."
  msgTxtTableNameLong = 1250,      // "Table name is longer than 32 characters."
  msgTxtTableExists = 1251,        // "Table already exists."
  msgTxtColumnTwice = 1252,        // "Column %s1 is defined more than once."
  msgTxtColumnNameLong = 1253,     // "Column %s1 is longer than 32 characters."
  msgTxtMaskMonthAbbr = 1255,      // "Month abbreviation mask must be either mmm, Mmm, or MMM."
  msgTxtMaskMonthName = 1256,      // "Month name mask must be either mmmm, Mmmm, or MMMM."
  msgTxtMaskDayAbbr = 1257,        // "Day abbreviation mask must be either ddd, Ddd, or DDD."
  msgTxtMaskDayName = 1258,        // "Day name mask must be either dddd, Dddd, or DDDD."
  msgTxtMaskNoQuote = 1259,        // "Can not find the ending quote in the date mask."
  msgTxtMaskInvalid = 1260,        // "Invalid date mask."
  msgTxtMaskTooSmall = 1261,       // "The Column in the file is to small for the entire date string."
  msgTxtMaskNoMatch = 1262,        // "Data can not be converted using the given mask."
  msgTxtIniNoMask = 1263,          // "No mask in INI file."
  msgTxtNoCreateIndex = 1264,      // "Driver cannot create indexes."
  msgTxtNoDropIndex = 1265,        // "Driver cannot drop indexes."
  msgTxtBadDate = 1266,            // "Invalid date value %s1."
  // Beyond the driver's original table: values of KVTXT.INI and of the
  // connection that the driver refuses rather than misreads.
  msgTxtIniBadValue = 1270,        // "Invalid %s1 value '%s2' in KVTXT.INI file for table %s3."
  msgTxtBadDelimiter = 1271,       // "Invalid delimiter character: %s1"
  msgTxtMaskYearRange = 1272,      // "The year %n1 cannot be written by a two-digit year mask."
  msgTxtTooManyColumns = 1273,     // "The first line of the file holds more than %n1 columns."
  // Values read that do not fit their columns, named by line and column.
  msgTxtGuessTooNarrow = 1274,     // "The value on line %s1 of column %s2 is longer than ..." (22001)
  msgTxtNumberRange = 1275,        // "The value %s1 on line %s2 of column %s3 does not fit NUMERIC(%n4,%n5)." (22003)
  msgTxtNotNumber = 1276,          // "The value %s1 on line %s2 of column %s3 is not a number." (22005)

  strTxtDriverName = 20101,        // "Text": the name in the message prefix
  strTxtOwnerTerm = 20102,
  strTxtQualifierTerm = 20104,
  strTxtProcedureTerm = 20105,
  strTxtTableTerm = 20106,
  strTxtDriverVersion = 20107,
  strTxtParamLength = 20108,
  strTxtParamMaxLength = 20109,
  strTxtParamPrecision = 20110,
  strTxtParamPrecisionScale = 20111,
  strTxtWarning = 20115,
  strTxtMonthAbbreviations = 20116,  // "JANFEB...DEC", three letters a month
  strTxtTypeVarchar = 20118,
  strTxtTypeDate = 20119,
  strTxtTypeNumeric = 20120,
  strTxtMonthFirst = 20125,          // "JANUARY"; 20136 "DECEMBER"
  strTxtDayFirst = 20137,            // "SUNDAY"; 20143 "SATURDAY"
  strTxtDayAbbreviations = 20144,    // "SUNMON...SAT", three letters a day
  // The dialogs' texts (drivers/text/dialogs).
  strTxtAskDefinition = 20145,       // "There is no structure information for file %s. ..."
  strTxtDefineTable = 20146,         // "Define Table"
  strTxtTypeComma = 20147,           // the table types in combo order: Comma, Tab, Fixed, Character
  strTxtTypeTab = 20148,
  strTxtTypeFixed = 20149,
  strTxtTypeCharacter = 20150,
  strTxtParseButton = 20151,         // "Pars&e"
  strTxtGuessButton = 20152,         // "&Guess"
  strTxtAskModify = 20153,           // "Do you want to change the column information?"
  strTxtModifyColumn = 20154,        // "Modify Column"
  strTxtColumnExists = 20155,        // "A column by that name already exists."
  strTxtAddColumn = 20156,           // "Add Column"
  strTxtNoMask = 20157,              // "You must supply a date mask."
  strTxtDateMask = 20158,            // "Date Mask"
  strTxtBadMask = 20159,             // "The date mask is not valid."
  strTxtAskRemove = 20160,           // "Do you want to remove the column information?"
  strTxtRemoveColumn = 20161,        // "Remove Column"
  strTxtParseNested = 20162,         // "A field start character '[' ..."
  strTxtParseLine = 20163,           // "Parse Line"
  strTxtParseStray = 20164,          // "A field end character ']' ..."
  strTxtParseOpen = 20165,           // "No closing field end character ']' was found."
  // Beyond the driver's original table: values the Define Table dialog
  // refuses rather than writes into a definition that cannot be read back.
  strTxtOutOfRange = 20170,          // "%s must be a whole number from %u to %u."
  strTxtNotWritten = 20171,          // "The definition was not written: %s"
  strTxtNoColumns = 20172,           // "The table has no columns."
};
