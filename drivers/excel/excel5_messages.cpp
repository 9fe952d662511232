// The Excel 5 driver's string table: its messages, its name in the message
// prefix, the terms and type names of SQLGetInfo and the type rows, and the
// texts of its workbook choice.
#include "drivers/excel/excel5_message_ids.h"

#include "util/error_list.h"
#include "util/resource.h"

namespace {

// Each entry pairs an id with its text. The numbered markers %s1, %n1 and so on are filled, in
// order, by the parameters an error is given with <<.
constexpr KvMessage excel5Strings[] = {
    {msgXlsOleError, "OLE 2 error.  Code %n1; Severity %n2; Facility %n3"},
    {msgXlsNoWorkbook, "Workbook does not exist: %s1"},
    {msgXlsBadTypeSyntax, "Syntax error in data type portion of SQL statement"},
    {msgXlsOpenWorkbook, "Cannot open workbook, OLE error code (%n1) : %s2"},
    {msgXlsOpenStream, "Cannot open stream %s1.  OLE error code (%n2)."},
    {msgXlsReadStream, "Failure while reading from stream. OLE error code (%n1)."},
    {msgXlsTableNotFound, "The table %s1 was not found in the workbook %s2."},
    {msgXlsMissingTableName, "Missing table name"},
    {msgXlsSyntax, "Syntax error in SQL statement: %s1"},
    {msgXlsMissingCommaOrParen, "Missing ',' or ')' in SQL statement"},
    {msgXlsCharWidth, "Character width must be between 1 and 255."},
    {msgXlsPassword, "This file is PASSWORD protected : "},
    {msgXlsNotExcel, "This file is not a Microsoft Excel worksheet : "},
    {msgXlsNotCompoundFile,
     "The file %s1 is not an Excel 5 workbook: it does not begin as an OLE compound file, the container "
     "Excel 5 writes its workbooks in."},
    {msgXlsDamagedWorkbook,
     "The workbook %s1 is damaged: the sectors, sector chains or directory of its compound file do not hold "
     "together, or the file ends before its data (it may have been cut short)."},
    {msgXlsLaterFormat,
     "The workbook %s1 was saved as Excel 97 or later (a Workbook stream, BIFF8), which this driver does not "
     "read: save it as Excel 5.0/95."},
    {strXlsDriverName, "Excel"},
    {strXlsQualifierTerm, "Workbook"},
    {strXlsTableTerm, "List"},
    {strXlsDriverVersion, "02.00.0000"},
    {strXlsParamLength, "length"},
    {strXlsParamMaxLength, "max length"},
    {strXlsParamPrecision, "precision"},
    {strXlsParamPrecisionScale, "precision,scale"},
    {strXlsTypeLogical, "Logical"},
    {strXlsTypeNumber, "Number"},
    {strXlsTypeDate, "Date"},
    {strXlsTypeTime, "Time"},
    {strXlsTypeTimestamp, "Timestamp"},
    {strXlsTypeChar, "Char"},
    {strXlsChooseWorkbook, "Choose an Excel 5 Workbook as Database"},
    {strXlsWorkbookFilter, "Excel Workbooks(*.xls)|*.xls|"},
};

// Each neighbouring pair is compared with >=, so a repeated id fails the build as well as one out
// of order.
constexpr bool sortedById() {
  for (size_t i = 1; i < sizeof(excel5Strings) / sizeof(excel5Strings[0]); ++i)
    if (excel5Strings[i - 1].id >= excel5Strings[i].id) return false;
  return true;
}
static_assert(sortedById(), "the string table is searched by halves: keep it sorted by id");

}  // namespace

// The table's length is passed along with it, so the lookup stays within its entries.
short xlsLoadString(uint16_t id, unsigned char* buffer, uint32_t size) {
  return kvLoadStringFromTable(excel5Strings, sizeof(excel5Strings) / sizeof(excel5Strings[0]), buffer, id, size);
}

KvError& xlsAppendText(uint16_t id) {
  // Only a dynamic error can take more text. With no error, or a static one, the caller's <<
  // operands go to the sink instead.
  KvError* last = KvErrorKeeper::getLastError();
  if (!last || last->isStatic()) return KvError::sinkError();
  unsigned char text[512];
  // The leading blank separates the added text from the message, and the load is given one byte
  // less to leave room for it.
  text[0] = ' ';
  if (xlsLoadString(id, text + 1, sizeof(text) - 1) == 0) return KvError::sinkError();
  last->appendText(text);
  // The following << operands then fill the markers of the appended text.
  last->restartParams();
  return *last;
}
