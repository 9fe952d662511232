// The text driver's string table: its messages, its name in the message
// prefix, the terms, labels and type names the framework asks for, and the
// month and weekday names of the date masks.
#include "drivers/text/text_messages.h"

#include "drivers/text/text_message_ids.h"

namespace {

// Each entry pairs an id with its text, in ascending id order. The month names sit at
// strTxtMonthFirst plus the month's index from 0, so DECEMBER is strTxtMonthFirst + 11 = 20136.
// The weekday names follow the same rule from strTxtDayFirst, with SUNDAY at 0. These runs of
// consecutive ids fall between their neighbours' ids, so the table stays sorted. The abbreviation
// strings hold three letters for each month or day: month k starts at offset 3k, so AUG, with k =
// 7, starts at 21.
constexpr KvMessage textStrings[] = {
    {msgTxtTableNotExist, "Table %s1 does not exist."},
    {msgTxtIniNoName, "Missing field name field in KVTXT.INI file."},
    {msgTxtIniNoOffset, "Missing offset field in KVTXT.INI file."},
    {msgTxtIniNoLength, "Missing length field in KVTXT.INI file."},
    {msgTxtIniNoPrecision, "Missing precision field in KVTXT.INI file."},
    {msgTxtIniNoScale, "Missing scale field in KVTXT.INI file."},
    {msgTxtIniBadType, "Unknown data type in KVTXT.INI file %s1."},
    {msgTxtNoDefinition, "File name missing in INI file."},
    {msgTxtTableNameLong, "Table name is longer than 32 characters."},
    {msgTxtTableExists, "Table already exists."},
    {msgTxtColumnTwice, "Column %s1 is defined more than once."},
    {msgTxtColumnNameLong, "Column name %s1 is longer than 32 characters."},
    {msgTxtMaskMonthAbbr, "Month abbreviation mask must be either mmm, Mmm, or MMM."},
    {msgTxtMaskMonthName, "Month name mask must be either mmmm, Mmmm, or MMMM."},
    {msgTxtMaskDayAbbr, "Day abbreviation mask must be either ddd, Ddd, or DDD."},
    {msgTxtMaskDayName, "Day name mask must be either dddd, Dddd, or DDDD."},
    {msgTxtMaskNoQuote, "Can not find the ending quote in the date mask."},
    {msgTxtMaskInvalid, "Invalid date mask."},
    {msgTxtMaskTooSmall, "The Column in the file is to small for the entire date string."},
    {msgTxtMaskNoMatch, "Data can not be converted using the given mask."},
    {msgTxtIniNoMask, "No mask in INI file."},
    {msgTxtNoCreateIndex, "Driver cannot create indexes."},
    {msgTxtNoDropIndex, "Driver cannot drop indexes."},
    {msgTxtBadDate, "Invalid date value %s1."},
    {msgTxtIniBadValue, "Invalid %s1 value '%s2' in KVTXT.INI file for table %s3."},
    {msgTxtBadDelimiter, "Invalid delimiter character: %s1"},
    {msgTxtMaskYearRange, "The year %n1 cannot be written by a two-digit year mask."},
    {strTxtDriverName, "Text"},
    {strTxtOwnerTerm, "owner"},
    {strTxtQualifierTerm, "Directory"},
    {strTxtProcedureTerm, "procedure"},
    {strTxtTableTerm, "File"},
    {strTxtDriverVersion, "02.00.0000"},
    {strTxtParamLength, "length"},
    {strTxtParamMaxLength, "max length"},
    {strTxtParamPrecision, "precision"},
    {strTxtParamPrecisionScale, "precision,scale"},
    {strTxtWarning, "Warning"},
    {strTxtMonthAbbreviations, "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC"},
    {strTxtTypeVarchar, "VARCHAR"},
    {strTxtTypeDate, "DATE"},
    {strTxtTypeNumeric, "NUMERIC"},
    {strTxtMonthFirst, "JANUARY"},
    {strTxtMonthFirst + 1, "FEBRUARY"},
    {strTxtMonthFirst + 2, "MARCH"},
    {strTxtMonthFirst + 3, "APRIL"},
    {strTxtMonthFirst + 4, "MAY"},
    {strTxtMonthFirst + 5, "JUNE"},
    {strTxtMonthFirst + 6, "JULY"},
    {strTxtMonthFirst + 7, "AUGUST"},
    {strTxtMonthFirst + 8, "SEPTEMBER"},
    {strTxtMonthFirst + 9, "OCTOBER"},
    {strTxtMonthFirst + 10, "NOVEMBER"},
    {strTxtMonthFirst + 11, "DECEMBER"},
    {strTxtDayFirst, "SUNDAY"},
    {strTxtDayFirst + 1, "MONDAY"},
    {strTxtDayFirst + 2, "TUESDAY"},
    {strTxtDayFirst + 3, "WEDNESDAY"},
    {strTxtDayFirst + 4, "THURSDAY"},
    {strTxtDayFirst + 5, "FRIDAY"},
    {strTxtDayFirst + 6, "SATURDAY"},
    {strTxtDayAbbreviations, "SUNMONTUEWEDTHUFRISAT"},
    {strTxtAskDefinition, "There is no structure information for file %s.  Would you like to enter some now?"},
    {strTxtDefineTable, "Define Table"},
    {strTxtTypeComma, "Comma"},
    {strTxtTypeTab, "Tab"},
    {strTxtTypeFixed, "Fixed"},
    {strTxtTypeCharacter, "Character"},
    {strTxtParseButton, "Pars&e"},
    {strTxtGuessButton, "&Guess"},
    {strTxtAskModify, "Do you want to change the column information?"},
    {strTxtModifyColumn, "Modify Column"},
    {strTxtColumnExists, "A column by that name already exists."},
    {strTxtAddColumn, "Add Column"},
    {strTxtNoMask, "You must supply a date mask."},
    {strTxtDateMask, "Date Mask"},
    {strTxtBadMask, "The date mask is not valid."},
    {strTxtAskRemove, "Do you want to remove the column information?"},
    {strTxtRemoveColumn, "Remove Column"},
    {strTxtParseNested, "A field start character '[' was encountered while inside of a field definition."},
    {strTxtParseLine, "Parse Line"},
    {strTxtParseStray, "A field end character ']' was encountered while outside of a field definition."},
    {strTxtParseOpen, "No closing field end character ']' was found."},
    {strTxtOutOfRange, "%s must be a whole number from %u to %u."},
    {strTxtNotWritten, "The definition was not written: %s"},
    {strTxtNoColumns, "The table has no columns."},
};
// The check runs at compile time, so an entry added out of id order stops the build rather than
// making lookups by halves miss entries that are present.
static_assert(kvMessagesSorted(textStrings), "the string table is searched by halves: keep it sorted by id");

}  // namespace

// The entry count is taken from the array's own size, so adding a row to the table needs no other
// change. The short status from kvLoadStringFromTable is passed straight back to the caller.
short txtLoadString(uint16_t id, unsigned char* buffer, uint32_t size) {
  // kvLoadStringFromTable takes the buffer before the id, the reverse of this function's own
  // order, so keep the two arguments in this order when editing the call.
  return kvLoadStringFromTable(textStrings, sizeof(textStrings) / sizeof(textStrings[0]), buffer, id, size);
}

// Unlike txtLoadString, this copies nothing: it hands back a pointer into the constant table,
// which stays valid for the life of the program.
const char* txtString(uint16_t id) {
  // A plain linear scan that stops at the first matching id, so it finds entries even if the
  // table's order were broken.
  for (const KvMessage& m : textStrings)
    if (m.id == id) return m.text;
  // An id not in the table gives an empty string rather than a null pointer, so callers can pass
  // the result on without a null check.
  return "";
}
