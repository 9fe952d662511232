// Ids of the text driver's dialog templates and their controls, as its
// resource file had them. Scripts of the dialog runner name controls by
// these numbers.
#pragma once

#include <cstdint>

enum : uint16_t {
  txtSetupDialogId = 1,   // "ODBC Text Driver Setup"
  txtDefineDialogId = 2,  // "Define Table"
  txtParseDialogId = 3,   // "Parse Table"
};

enum : uint16_t {
  txtHelpButton = 10,
  // Setup dialog (401 name, 402 description and 403 the name's label are
  // the framework's).
  txtSetupDirectory = 300,
  txtSetupOpenCache = 301,
  txtSetupOem = 302,
  txtSetupScanRows = 303,
  txtSetupTableType = 304,
  txtSetupDelimiter = 305,
  txtSetupPrompt = 306,
  txtSetupGuess = 307,
  txtSetupUseExtensions = 308,
  txtSetupExtensions = 309,
  txtSetupFirstLineNames = 310,
  txtSetupDefine = 311,
  txtSetupIntlSort = 332,
  txtSetupCacheSize = 333,
  // Define Table dialog.
  txtDefineDirectory = 300,
  txtDefineOem = 302,
  txtDefineTableType = 304,
  txtDefineDelimiter = 305,
  txtDefineGuessParse = 307,
  txtDefineFirstLineNames = 310,
  txtDefineAdd = 312,
  txtDefineModify = 313,
  txtDefineRemove = 314,
  txtDefineFile = 315,
  txtDefineTableName = 316,
  txtDefineColumns = 317,
  txtDefineName = 318,
  txtDefineType = 319,
  txtDefinePrecision = 320,
  txtDefineScale = 321,
  txtDefineLength = 322,
  txtDefineOffset = 323,
  txtDefineDelimiterLabel = 324,
  txtDefineLengthLabel = 325,
  txtDefineOffsetLabel = 326,
  txtDefinePrecisionLabel = 327,
  txtDefineScaleLabel = 328,
  txtDefineMask = 329,
  txtDefineMaskLabel = 330,
  // Parse Table dialog.
  txtParseLineEdit = 331,
};
