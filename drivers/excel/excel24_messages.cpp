// The Excel 2-4 driver's string table: its messages, its name in the
// message prefix, and the terms and type names of SQLGetInfo and the type
// rows.
#include "drivers/excel/excel24_message_ids.h"

#include "util/resource.h"

namespace {

// The entries run in ascending id order, the messages (1200 to 1227) before the strings of 20101
// and up; a new entry must go at its id's place, or the build fails on the check below.
constexpr KvMessage excel24Strings[] = {
    {msgXl4ComputedField, "Can't define a computed field"},
    {msgXl4UnknownType, "Unknown data type: "},
    {msgXl4BadTypeSyntax, "Syntax error in data type portion of SQL statement"},
    {msgXl4InvalidParameter, "Invalid parameter"},
    {msgXl4Truncated,
     "Field definitions are too small.  Values from the following fields have been truncated: "},
    {msgXl4Aborted, "Operation aborted!"},
    {msgXl4NoDialog, "Can't bring up dialog box"},
    {msgXl4NoOptions, "The Excel driver doesn't support any options here"},
    {msgXl4UnexpectedEof, "Unexpected end-of-file encountered reading previously read record.  Re-issue the query."},
    {msgXl4WidthToken, "Invalid token in Character width: "},
    {msgXl4UnknownDatatype, "Unknown datatype: "},
    {msgXl4MissingTableName, "Missing table name"},
    {msgXl4TimeFormat, "Incorrect time format"},
    {msgXl4TooManyRows, "The maximum number of records that can be stored in an Excel table is 16383"},
    {msgXl4Syntax, "Syntax error in SQL statement: %s1"},
    {msgXl4MissingCommaOrParen, "Missing ',' or ')' in SQL statement"},
    {msgXl4MissingValue, "Missing value after '='"},
    {msgXl4CharWidth, "Character width must be between 1 and 255."},
    {msgXl4NoDatabase, "This file does not contain a database section : "},
    {msgXl4Password, "This file is PASSWORD protected : "},
    {msgXl4NotWorksheet, "This file is not a Microsoft Excel 2, 3, or 4 worksheet : "},
    {msgXl4AllNullRow,
     "A row whose values are all NULL cannot be stored in an Excel 2, 3 or 4 worksheet: it has no cell, and would "
     "not read back. Give at least one column a value."},
    {strXl4DriverName, "Excel Spreadsheet"},
    {strXl4QualifierTerm, "Directory"},
    {strXl4TableTerm, "File"},
    {strXl4DriverVersion, "02.00.0000"},
    {strXl4ParamLength, "length"},
    {strXl4ParamMaxLength, "max length"},
    {strXl4ParamPrecision, "precision"},
    {strXl4ParamPrecisionScale, "precision,scale"},
    {strXl4TypeChar, "Char"},
    {strXl4TypeDate, "Date"},
    {strXl4TypeLogical, "Logical"},
    {strXl4TypeNumber, "Number"},
    {strXl4TypeTime, "Time"},
    {strXl4TypeTimestamp, "Timestamp"},
};

// Each id must be strictly greater than the one before it, so a repeated id fails as surely as a
// misplaced one: 1210 then 1212 passes, while 1212 then 1212 returns false.
constexpr bool sortedById() {
  // Starting at the second entry compares each neighbouring pair once; a table of one entry would
  // count as sorted.
  for (size_t i = 1; i < sizeof(excel24Strings) / sizeof(excel24Strings[0]); ++i)
    if (excel24Strings[i - 1].id >= excel24Strings[i].id) return false;
  return true;
}
// The check runs while compiling, so an unsorted table never reaches the lookup, which would
// otherwise miss ids it holds.
static_assert(sortedById(), "the string table is searched by halves: keep it sorted by id");

}  // namespace

// The setup dialog in excel24_entry.cpp is handed this function's address, so its texts come from
// this same table.
short xl4LoadString(uint16_t id, unsigned char* buffer, uint32_t size) {
  // kvLoadStringFromTable takes the buffer before the id, the reverse of this function's own
  // order; the count passed is the table's entry count, not a byte size.
  return kvLoadStringFromTable(excel24Strings, sizeof(excel24Strings) / sizeof(excel24Strings[0]), buffer, id, size);
}
