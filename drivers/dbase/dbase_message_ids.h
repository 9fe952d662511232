// Named ids of the dBASE driver's own strings: its messages (1200-1499),
// its name and the labels and names the framework and the engine ask for
// (20101 and up). The texts stand beside them in dbase_messages.cpp, a
// table sorted by id (checked when it is compiled).
#pragma once

#include <cstdint>

enum DbaseMessageId : uint16_t {
  msgDbfIndexRead = 1201,          // "Error reading index file: %s1"
  msgDbfDropNoTable = 1202,        // "Cannot drop table %s1.  Table does not exist."
  msgDbfMemoOtherTable = 1203,     // "Memo file for table %s1 is marked as belonging to a different table."
  msgDbfMemoCorrupt = 1213,        // "Corrupt memo file, read error"
  msgDbfIndexOutOfDate = 1214,     // "Index file is out of date.  Please rebuild it."
  msgDbfDbase2Types = 1215,        // "dBASE II files cannot contain DATE, MEMO, or FLOAT fields."
  msgDbfDbase3Float = 1216,        // "dBASE III files cannot contain FLOAT fields."
  msgDbfIndexLengthMismatch = 1217,  // "Index expression lengths don't match. Please rebuild index."
  msgDbfIndexTypeMismatch = 1218,  // "Index expression data type mismatch.  Please rebuild index."
  msgDbfIndexReadOnly = 1219,      // "Index will be read-only due to an error parsing '%s1' in %s2. %s3"
  msgDbfBadNdx2 = 1221,            // "Not a valid dBASE II index file: %s1"
  msgDbfBadNdx3 = 1222,            // "Not a valid dBASE III index file: %s1" (also for .MDX files)
  msgDbfMdxOtherTable = 1223,      // "MDX file was created for database: %s1"
  msgDbfKeyNotFound = 1225,        // "Record being deleted not found in index file"
  msgDbfUseUnopenedIndex = 1226,   // "Attempt to use an index that hasn't been opened: %s1"
  msgDbfDbase2Fields = 1228,       // "The limit is 32 fields in dBASE II files"
  msgDbfBadIndexName = 1229,       // "Invalid dBASE index file name: %s1"
  msgDbfCharWidth = 1231,          // "Character width must be between 1 and %n1: %s2"
  msgDbfNumericWidth = 1232,       // "A numeric column's width must be between 1 and 20 ..."
  msgDbfNumericDecimals = 1233,    // "A numeric column's decimal must be less than its width: %s1"
  msgDbfCannotOpenExclusive = 1234,  // "Cannot open table exclusively: %s1"
  msgDbfKeyViolation = 1236,       // "Attempted index operation has resulted in a key violation."
  msgDbfIndexOnlyInIni = 1237,     // "Index removed from RERUZ.INI, but actual index was not found."
  msgDbfBadIndex = 1238,           // "Not a valid index file: %s1"
  msgDbfNoProductionIndex = 1239,  // "Production MDX or CDX file not found for table: %s1"
  msgDbfBadDecimalFormat = 1244,   // "Unsupported decimal format."
  msgDbfBadNtx = 1260,             // "Not a valid Clipper index file: %s1"
  // The table's index file exists but could not be opened: writes would
  // leave it stale, so they are refused.
  msgDbfIndexNotOpened = 1290,     // "Index file %s1 could not be opened; the table cannot be changed until it can."
  // Sentences appended to a message the Parts give (dbfAppendText): the
  // memo file that S0002 "Base table not found." is about, and the table
  // whose indexes 1214 "Index file is out of date." means, with what
  // rebuilds them.
  msgDbfMemoFileMissing = 1291,    // "The table's memo file %s1 was not found."
  msgDbfRebuildIndexes = 1292,     // "Table %s1: DROP INDEX and CREATE INDEX each of its indexes, or PACK %s2 ..."

  msgDbfIndexFileMissing = 4402,   // "Index file does not exist. To create, specify an expression and tag name."
  msgDbfKeyTooLong = 4403,         // "Index expression result must be less than 101 characters."
  msgDbfTagNotFound = 4404,        // "Tag name not found in index file."
  msgDbfTagNeeded = 4405,          // "You must give a tag name for MDX or CDX files."
  msgDbfTagsOnlyMdxCdx = 4406,     // "Only MDX or CDX files can contain tags."
  msgDbfExpressionNeeded = 4407,   // "You must give an expression to create an index."
  msgDbfLogicalKey = 4408,         // "The index expression cannot evaluate to a logical."
  msgDbfIndexFileFull = 4409,      // "The %s1 file is full (%n2 tags maximum)."
  msgDbfIndexFileOpen = 4410,      // "You cannot create an index in a file that is already open: %s1"
  msgDbfTagFirstLetter = 4411,     // "Tag names must begin with a letter."
  msgDbfTagCharacters = 4412,      // "Tag names must consist of letters, numbers, and underscores."
  msgDbfKeyTextTooLong = 4414,     // "A %s1 KEY expression can only be %n2 characters long."
  msgDbfForTextTooLong = 4415,     // "A %s1 FOR expression can only be %n2 characters long."
  msgDbfNtxKeyTooLong = 4416,      // "Clipper index expression result must be less than 250 characters."
  msgDbfNdx2NoUnique = 4417,       // "dBASE II indexes do not support the dBASE unique property."
  msgDbfMixedDirections = 4418,    // "Cannot create composite dBASE indexes with a mixture of ascending and ..."
  msgDbfNoForInType = 4419,        // "Default index type does not support FOR expressions."
  msgDbfBadForExpression = 4420,   // "The given FOR expression is not valid."
  msgDbfNoDescending = 4421,       // "A %s1 index cannot be descending."
  msgDbfFunctionInKey = 4422,      // "The %s1 function is not valid in a dBASE index expression."
  msgDbfBadKeyExpression = 4423,   // "The given KEY expression is not valid."

  strDbfDriverName = 20101,        // "dBASE": the name in the message prefix
  strDbfOwnerTerm = 20102,
  strDbfQualifierTerm = 20104,
  strDbfProcedureTerm = 20105,
  strDbfTableTerm = 20106,
  strDbfDriverVersion = 20107,
  strDbfParamLength = 20108,       // create parameters of CHAR
  strDbfParamPrecisionScale = 20111,  // create parameters of NUMERIC and FLOAT
  strDbfLogicalLetters = 20117,    // "FTNY": false, true, false, true
  strDbfTypeChar = 20118,
  strDbfTypeDate = 20119,
  strDbfTypeNumeric = 20120,
  strDbfTypeMemo = 20121,
  strDbfTypeLogical = 20122,
  strDbfTypeFloat = 20123,
  strDbfTypeGeneral = 20124,
  strDbfTypePicture = 20126,
  strDbfTypeBinary = 20127,
  strDbfNameFoxPro = 20128,
  strDbfNameFoxBase = 20129,
  strDbfNameClipper = 20130,
  strDbfNameDbase2 = 20131,
  strDbfNameDbase3 = 20132,
  strDbfNameDbase4 = 20133,
  strDbfNameDbase5 = 20134,
};

// The driver's text of an id into buffer (size bytes); its length, 0 when
// the driver has no such string.
short dbfLoadString(uint16_t id, unsigned char* buffer, uint32_t size);

class KvError;
// Appends the driver's text of an id, after a blank, to the newest error of
// the current list, whose markers it then fills (<<); the sink when there
// is none.
KvError& dbfAppendText(uint16_t id);
