// The dBASE driver's string table: its messages, its name in the message
// prefix, the terms and labels the framework's SQLGetInfo and type rows
// ask for, the logical letters and the names of the dialects.
#include "drivers/dbase/dbase_message_ids.h"

#include "util/resource.h"

namespace {

// Pairs each DbaseMessageId with its text. kvLoadStringFromTable searches it by halves, so the
// entries must stand in strictly ascending id order. A new entry goes at its id's place, not at
// the end, or the build stops at the static_assert below.
constexpr KvMessage dbaseStrings[] = {
    {msgDbfIndexRead, "Error reading index file: %s1"},
    {msgDbfDropNoTable, "Cannot drop table %s1.  Table does not exist."},
    {msgDbfMemoOtherTable, "Memo file for table %s1 is marked as belonging to a different table."},
    {msgDbfMemoCorrupt, "Corrupt memo file, read error"},
    {msgDbfIndexOutOfDate, "Index file is out of date.  Please rebuild it."},
    {msgDbfDbase2Types, "dBASE II files cannot contain DATE, MEMO, or FLOAT fields."},
    {msgDbfDbase3Float, "dBASE III files cannot contain FLOAT fields."},
    {msgDbfIndexLengthMismatch, "Index expression lengths don't match. Please rebuild index."},
    {msgDbfIndexTypeMismatch, "Index expression data type mismatch.  Please rebuild index."},
    {msgDbfIndexReadOnly, "Index will be read-only due to an error parsing '%s1' in %s2. %s3"},
    {msgDbfBadNdx2, "Not a valid dBASE II index file: %s1"},
    {msgDbfBadNdx3, "Not a valid dBASE III index file: %s1"},
    {msgDbfMdxOtherTable, "MDX file was created for database: %s1"},
    {msgDbfKeyNotFound, "Record being deleted not found in index file"},
    {msgDbfUseUnopenedIndex, "Attempt to use an index that hasn't been opened: %s1"},
    {msgDbfDbase2Fields, "The limit is 32 fields in dBASE II files"},
    {msgDbfBadIndexName, "Invalid dBASE index file name: %s1"},
    {msgDbfCharWidth, "Character width must be between 1 and %n1: %s2"},
    {msgDbfNumericWidth, "A numeric column's width must be between 1 and 20 (19 if column has a decimal): %s1"},
    {msgDbfNumericDecimals, "A numeric column's decimal must be less than its width: %s1"},
    {msgDbfCannotOpenExclusive, "Cannot open table exclusively: %s1"},
    {msgDbfKeyViolation, "Attempted index operation has resulted in a key violation."},
    {msgDbfIndexOnlyInIni, "Index removed from RERUZ.INI, but actual index was not found."},
    {msgDbfBadIndex, "Not a valid index file: %s1"},
    {msgDbfNoProductionIndex, "Production MDX or CDX file not found for table: %s1"},
    {msgDbfBadDecimalFormat, "Unsupported decimal format."},
    {msgDbfBadNtx, "Not a valid Clipper index file: %s1"},
    {msgDbfIndexNotOpened, "Index file %s1 could not be opened; the table cannot be changed until it can."},
    {msgDbfMemoFileMissing, "The table's memo file %s1 was not found."},
    {msgDbfRebuildIndexes,
     "Table %s1: DROP INDEX and CREATE INDEX each of its indexes, or PACK %s2 (which also removes its deleted "
     "records for good)."},
    {msgDbfIndexFileMissing, "Index file does not exist. To create, specify an expression and tag name."},
    {msgDbfKeyTooLong, "Index expression result must be less than 101 characters."},
    {msgDbfTagNotFound, "Tag name not found in index file."},
    {msgDbfTagNeeded, "You must give a tag name for MDX or CDX files."},
    {msgDbfTagsOnlyMdxCdx, "Only MDX or CDX files can contain tags."},
    {msgDbfExpressionNeeded, "You must give an expression to create an index."},
    {msgDbfLogicalKey, "The index expression cannot evaluate to a logical."},
    {msgDbfIndexFileFull, "The %s1 file is full (%n2 tags maximum)."},
    {msgDbfIndexFileOpen, "You cannot create an index in a file that is already open: %s1"},
    {msgDbfTagFirstLetter, "Tag names must begin with a letter."},
    {msgDbfTagCharacters, "Tag names must consist of letters, numbers, and underscores."},
    {msgDbfKeyTextTooLong, "A %s1 KEY expression can only be %n2 characters long."},
    {msgDbfForTextTooLong, "A %s1 FOR expression can only be %n2 characters long."},
    {msgDbfNtxKeyTooLong, "Clipper index expression result must be less than 250 characters."},
    {msgDbfNdx2NoUnique, "dBASE II indexes do not support the dBASE unique property."},
    {msgDbfMixedDirections,
     "Cannot create composite dBASE indexes with a mixture of ascending and descending columns."},
    {msgDbfNoForInType, "Default index type does not support FOR expressions."},
    {msgDbfBadForExpression, "The given FOR expression is not valid."},
    {msgDbfNoDescending, "A %s1 index cannot be descending."},
    {msgDbfFunctionInKey, "The %s1 function is not valid in a dBASE index expression."},
    {msgDbfBadKeyExpression, "The given KEY expression is not valid."},
    {strDbfDriverName, "dBASE"},
    {strDbfOwnerTerm, "owner"},
    {strDbfQualifierTerm, "Directory"},
    {strDbfProcedureTerm, "procedure"},
    {strDbfTableTerm, "Table"},
    {strDbfDriverVersion, "02.00.0000"},
    {strDbfParamLength, "length"},
    {strDbfParamPrecisionScale, "precision,scale"},
    {strDbfLogicalLetters, "FTNY"},
    {strDbfTypeChar, "Char"},
    {strDbfTypeDate, "Date"},
    {strDbfTypeNumeric, "Numeric"},
    {strDbfTypeMemo, "Memo"},
    {strDbfTypeLogical, "Logical"},
    {strDbfTypeFloat, "Float"},
    {strDbfTypeGeneral, "General"},
    {strDbfTypePicture, "Picture"},
    {strDbfTypeBinary, "Binary"},
    {strDbfNameFoxPro, "FoxPro"},
    {strDbfNameFoxBase, "FoxBASE"},
    {strDbfNameClipper, "Clipper"},
    {strDbfNameDbase2, "dBASE II"},
    {strDbfNameDbase3, "dBASE III"},
    {strDbfNameDbase4, "dBASE IV"},
    {strDbfNameDbase5, "dBASE V"},
};

// Walks each neighbouring pair and returns false at the first pair whose earlier id is not below
// the later one. So an entry out of order and a repeated id both fail. A table of one entry
// passes.
constexpr bool sortedById() {
  // The element count comes from sizeof, so it follows the table as entries are added or removed.
  for (size_t i = 1; i < sizeof(dbaseStrings) / sizeof(dbaseStrings[0]); ++i)
    if (dbaseStrings[i - 1].id >= dbaseStrings[i].id) return false;
  return true;
}
// Evaluated while compiling, so a misplaced entry stops the build and costs nothing at run time.
static_assert(sortedById(), "the string table is searched by halves: keep it sorted by id");

}  // namespace

// Hands the table and its element count to the shared lookup, which takes the buffer before the
// id. As the header states, the result is the text's length, or 0 when the id is not in the table.
short dbfLoadString(uint16_t id, unsigned char* buffer, uint32_t size) {
  return kvLoadStringFromTable(dbaseStrings, sizeof(dbaseStrings) / sizeof(dbaseStrings[0]), buffer, id, size);
}

// Extends the error just raised with one of this driver's sentences, such as the table and rebuild
// advice of msgDbfRebuildIndexes. The caller then streams that sentence's %s1 and %s2 values with
// <<.
KvError& dbfAppendText(uint16_t id) {
  KvError* last = KvErrorKeeper::getLastError();
  // With no error to extend, or only a static one, the caller still gets something to stream into:
  // the shared sink, where its << values go nowhere.
  if (!last || last->isStatic()) return KvError::sinkError();
  // Byte 0 holds the separating blank and the loaded text starts at byte 1, so the text gets 511
  // bytes of room.
  unsigned char text[512];
  text[0] = ' ';
  // An id missing from the table leaves the error untouched, without even the blank, and hands
  // back the sink.
  if (dbfLoadString(id, text + 1, sizeof(text) - 1) == 0) return KvError::sinkError();
  last->appendText(text);
  // Restarts the parameter count, so the caller's following << values fill the markers of the
  // appended sentence. That is also why the error itself is returned.
  last->restartParams();
  return *last;
}
