// Opening a defined name as a table, the scan that names and types its
// columns, and the rows read from its sheet (xls_table.h).
#include "drivers/excel/excel5/xls_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <sql.h>
#include <sqlext.h>

#include "base/convert/base_date.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_message_ids.h"
#include "drivers/excel/excel5/xls_connection.h"
#include "drivers/excel/excel5_message_ids.h"
#include "flat/connection/flat_rid.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "util/byte_order.h"

namespace {

// True when the column lies in the area's inclusive column range; rows are not checked here, so
// each caller tests the row on its own.
bool inColumns(const XlsNameDesc& area, uint16_t column) {
  return column >= area.firstColumn && column <= area.lastColumn;
}

// Splits "path\name" at its last "\".
bool splitFullName(const std::string& fullName, std::string* path, std::string* name) {
  // The last backslash splits, so backslashes inside the path stay in it: C:\books\sales.xls\Sales
  // gives path C:\books\sales.xls and name Sales. A name with no backslash at all fails, and the
  // caller reports it as a table not found.
  size_t cut = fullName.rfind('\\');
  if (cut == std::string::npos) return false;
  *path = fullName.substr(0, cut);
  *name = fullName.substr(cut + 1);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- columns

int16_t XlsSharedField::getFlatFieldType() { return xlsSqlType(type); }
uint16_t XlsSharedField::getAttributes() { return type == xlsChar ? 8 : 0; }
// Text columns accept every predicate, LIKE included; the other types accept all but LIKE.
int16_t XlsSharedField::isSearchable() { return type == xlsChar ? SQL_SEARCHABLE : SQL_ALL_EXCEPT_LIKE; }
// Zero for every column, since the driver only reads.
int16_t XlsSharedField::isUpdatable() { return 0; }

XlsSharedDesc::~XlsSharedDesc() {
  // book is set only by acquireWorkbook in buildShared, so a table whose build stopped before that
  // point has nothing to give back.
  if (book) static_cast<XlsConnection*>(getConnection())->releaseWorkbook(book);
}

// ---------------------------------------------------------------- opening

XlsFileDesc::~XlsFileDesc() = default;

// The connection is read through the shared table, so this works only once openDataFile has set
// shared_.
XlsConnection* XlsFileDesc::connection() const { return static_cast<XlsConnection*>(shared_->getConnection()); }

// Runs after shared_ is set, for a reused table and for a new one alike. It gives this statement
// its own record reader over the shared workbook, a reusable record buffer and one value per
// column. It then rewinds and ends by making the row id.
KvStatus XlsFileDesc::makeReader() {
  // The nothrow forms return null instead of throwing, and the check below turns that into a
  // memory error.
  reader_.reset(new (std::nothrow) XlsCellBuffer(table()->book));
  record_.reset(new (std::nothrow) XlsCellBuffer::Record);
  if (!reader_ || !record_) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  try {
    // One value per column of the shared table; readRow sets each back to null before every row.
    values_.assign(table()->getColumnCount(), Value());
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  // A nextRow_ of 0 makes the next readNextRec start at the table's firstDataOffset.
  nextRow_ = 0;
  atEnd_ = false;
  return makeRid();
}

KvStatus XlsFileDesc::openDataFile(FlatConnection* flatConnection, const unsigned char* name) {
  auto* xls = static_cast<XlsConnection*>(flatConnection);
  std::string fullName;
  try {
    // Copying into a std::string can throw bad_alloc, which is reported here as a memory error.
    fullName = kvC(name);
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  // A table of the same name and column mode is shared.
  for (FlatSharedDesc* s = xls->getSharedTables(); s; s = s->getNext()) {
    auto* candidate = static_cast<XlsSharedDesc*>(s);
    // Tables whose build failed stay in the list with valid false and are passed over.
    if (!candidate->valid || candidate->fullName != fullName) continue;
    bool same;
    if (!declared_.empty()) {
      // A declared list matches only a declared table with at least as many columns, each agreeing
      // in type, and char columns in width too. For example, (CHAR(20), NUM) matches a table built
      // from (CHAR(20), NUM) but not one built from (CHAR(30), NUM).
      same = candidate->mode == XlsSharedDesc::modeDeclared && declared_.size() >= candidate->getColumnCount();
      for (uint16_t c = 0; same && c < candidate->getColumnCount(); ++c) {
        const XlsSharedField* f = candidate->field(c);
        same = f->type == declared_[c].type && (f->type != xlsChar || f->width == declared_[c].width);
      }
      // The size is checked again so that a longer list, such as three entries against a
      // two-column table, is no match even though its first two entries agree.
      same = same && declared_.size() == candidate->getColumnCount();
    } else {
      // Without a declared list, only the connection's guessing setting decides: guessed types or
      // all char.
      same = candidate->mode == (xls->fieldGuessing() ? XlsSharedDesc::modeGuessed : XlsSharedDesc::modeAllChar);
    }
    if (!same) continue;
    // A matching table whose user mask is already allUsers fails the open outright; the loop does
    // not look further and no second copy is built.
    if (candidate->getUserMask() == FlatSharedDesc::allUsers) {
      addFlatError(stateGeneral, msgSharedOpenLimit) << name;
      return kvFailure;
    }
    shared_ = candidate;
    return makeReader();
  }
  // No open table matched, so a new one is built, scanned and settled.
  if (buildShared(xls, fullName) != kvSuccess) return kvFailure;
  return makeReader();
}

// The steps are: split the name, take the workbook, find the area, and name the columns FIELDn.
// Then scan, apply the declared types, and settle each column's final type, width and SQL type.
// valid is set only at the end, so a failure at any step leaves a table that openDataFile never
// reuses.
KvStatus XlsFileDesc::buildShared(XlsConnection* xls, const std::string& fullName) {
  std::string path, tableName;
  if (!splitFullName(fullName, &path, &tableName)) {
    // With no backslash, the whole name is reported as the table and the workbook is given as
    // empty.
    addOdbcError(stateTableNotFound, msgXlsTableNotFound) << kvU(fullName.c_str()) << kvU("");
    return kvFailure;
  }
  auto* shared = new XlsSharedDesc(xls, this);
  if (!shared) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  // The table is linked to the connection now; a failure below leaves it
  // invalid, never reused, and the engine deletes it with this reader.
  try {
    shared->fullName = fullName;
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  // The use of the workbook taken here is given back by ~XlsSharedDesc.
  if (xls->acquireWorkbook(kvU(path.c_str()), &shared->book) != kvSuccess) return kvFailure;
  const XlsNameDesc* area = shared->book->findName(tableName);
  if (!area) {
    addOdbcError(stateTableNotFound, msgXlsTableNotFound) << kvU(tableName.c_str()) << kvU(shared->book->path().c_str());
    return kvFailure;
  }
  shared->area = *area;
  if (shared->setIdentifiers(kvU(tableName.c_str())) != kvSuccess ||
      shared->setQualifier(kvU(shared->book->path().c_str())) != kvSuccess)
    return kvFailure;
  // A declared list wins; otherwise the connection's guessing setting chooses. openDataFile
  // compares this mode when it looks for a table to reuse.
  shared->mode = !declared_.empty() ? XlsSharedDesc::modeDeclared
                 : xls->fieldGuessing() ? XlsSharedDesc::modeGuessed
                                        : XlsSharedDesc::modeAllChar;
  // Stream offsets serve as record numbers (row ids), so a stream larger than flatMaxRecordNumber
  // cannot be addressed and is refused as not Excel.
  if (shared->book->streamSize() > flatMaxRecordNumber) return xlsNotExcel(shared->book);
  // The area's columns are inclusive: first 2 and last 5 give 4 columns.
  uint16_t columns = uint16_t(area->lastColumn - area->firstColumn + 1);
  for (uint16_t c = 0; c < columns; ++c) {
    auto* field = new XlsSharedField();
    if (!field) {
      KvErrorKeeper::addMemoryError();
      return kvFailure;
    }
    char generated[16];
    // Default names are numbered from one (FIELD1, FIELD2, ...); scan replaces them with the
    // header row's text cells.
    std::snprintf(generated, sizeof generated, "FIELD%u", unsigned(c + 1));
    if (field->setName(kvU(generated)) != kvSuccess || shared->addColumn(field) != kvSuccess) {
      delete field;
      return kvFailure;
    }
  }
  // Every field starts as xlsUnknown, so a column with no data cell in the scanned rows is still
  // unknown after the scan.
  if (scan(shared) != kvSuccess) return kvFailure;

  // Declared types, then the final types and widths.
  for (uint16_t c = 0; c < columns && c < declared_.size(); ++c) {
    shared->field(c)->type = declared_[c].type;
    shared->field(c)->width = declared_[c].width;
  }
  for (uint16_t c = 0; c < columns; ++c) {
    XlsSharedField* field = shared->field(c);
    // Unknown becomes CHAR(255). In all-char mode a found type becomes char, with that type's
    // character width. Other non-char types take their type's width, and char keeps the width
    // already set.
    if (field->type == xlsUnknown) {
      field->type = xlsChar;
      field->width = 255;
    } else if (shared->mode == XlsSharedDesc::modeAllChar) {
      field->width = xlsCharWidthOf(field->type);
      field->type = xlsChar;
    } else if (field->type != xlsChar) {
      field->width = xlsTypeWidth(field->type);
    }
    field->setSqlType(xlsSqlType(field->type));
    // Precision carries the width: a char column's length, or the display size of any other type.
    field->setPrecision(field->width);
    if (field->setTypeName(kvU(xlsTypeName(field->type))) != kvSuccess) return kvFailure;
  }
  // Set last, because openDataFile reuses only valid tables.
  shared->valid = true;
  return kvSuccess;
}

// Reads the sheet from its BOF: the header row names the columns, and the
// first rows (ScanRows of them, 0 all) guess their types unless the
// statement declared them. Records come in row order, so the scan stops at
// the first cell beyond the rows it looks at.
KvStatus XlsFileDesc::scan(XlsSharedDesc* shared) {
  const XlsNameDesc& area = shared->area;
  XlsBookDesc* book = shared->book;
  XlsCellBuffer reader(book);
  auto record = std::make_unique<XlsCellBuffer::Record>();
  uint32_t offset = 0;
  // Finds where the area's sheet starts in the stream; the scan begins at that sheet's BOF.
  if (book->sheetOffset(area, &offset) != kvSuccess) return kvFailure;
  XlsConnection* xls = static_cast<XlsConnection*>(shared->getConnection());
  // ScanRows is capped at xlsMaxScanRows, while 0 stays 0, and a rowLimit of 0 turns off the early
  // stops below.
  uint32_t rowLimit = std::min<uint32_t>(xls->scanRows(), xlsMaxScanRows);
  bool declared = shared->mode == XlsSharedDesc::modeDeclared;
  bool dataSet = false;
  XlsFormulaPlace formula;
  uint32_t depth = 0;
  // Only the first call counts. firstDataOffset is then the area's first data record, or a record
  // past the scanned rows, or the sheet's EOF; readNextRec starts there.
  auto setFirstData = [&](uint32_t at) {
    if (!dataSet) shared->firstDataOffset = at;
    dataSet = true;
  };
  // Each record moves the offset on, and fetchRecord fails past the end.
  for (;;) {
    if (reader.fetchRecord(offset, record.get()) != kvSuccess) return kvFailure;
    uint32_t here = offset;
    // A record is a 4-byte header followed by length bytes of data, so the next one starts 4 +
    // length further on.
    offset += 4 + record->length;
    uint16_t type = record->type;
    if (type == biffBof) {
      // Only the outer BOF is checked: it needs at least two bytes, and its first little-endian
      // 16-bit word must be the BIFF5 version.
      if (depth == 0 && (record->copied < 2 || kvGetU16LE(record->data) != biff5Version)) return xlsNotExcel(table()->book);
      // depth counts nested BOF/EOF pairs: 1 inside the sheet, more inside an embedded chart.
      ++depth;
      continue;
    }
    if (type == biffEof) {
      // The sheet's own EOF ends the scan. If no data came first it becomes firstDataOffset, so
      // the first read finds no row.
      if (--depth == 0) {
        setFirstData(here);
        return kvSuccess;
      }
      continue;
    }
    if (depth != 1) continue;  // an embedded chart's records
    // A MULRK holds numbers of one row in consecutive columns; its shape gives the row, the first
    // column and the number of entries.
    if (type == biffMulRk) {
      uint16_t row, firstColumn;
      uint32_t entries;
      if (!biffMulRkShape(record->data, record->copied, &row, &firstColumn, &entries)) return xlsNotExcel(table()->book);
      // With ScanRows 25 and the header at row 3, the first record of row 29 or later stops the
      // scan. If no data came before it, it becomes firstDataOffset.
      if (rowLimit && row > uint32_t(area.firstRow) + rowLimit) {
        setFirstData(here);
        return kvSuccess;
      }
      // The header row gets no name from a MULRK, and rows outside the area give no types.
      if (row <= area.firstRow || row > area.lastRow) continue;
      bool any = false;
      // A record counts as data only if at least one of its entries lies in the area's columns.
      for (uint32_t i = 0; i < entries; ++i) any = any || inColumns(area, uint16_t(firstColumn + i));
      if (!any) continue;
      setFirstData(here);
      // A declared table needs only firstDataOffset. The header names come from earlier records,
      // so they are already set.
      if (declared) return kvSuccess;
      for (uint32_t i = 0; i < entries; ++i) {
        uint16_t column = uint16_t(firstColumn + i);
        if (!inColumns(area, column)) continue;
        uint16_t xf;
        double number;
        biffMulRkEntry(record->data, i, &xf, &number);
        {
          XlsSharedField* field = shared->field(uint16_t(column - area.firstColumn));
          // Each entry refines the column's type and width by the format class of its XF.
          xlsGuessNumber(&field->type, &field->width, book->formatClass(xf), 12);
        }
      }
      continue;
    }
    if (!biffIsCellRecord(type)) continue;
    BiffCell cell;
    if (!biffDecodeCell(type, record->data, record->copied, &cell)) return xlsNotExcel(table()->book);
    if (!formula.place(type, &cell)) continue;
    // The same stop as for a MULRK, here for a single cell.
    if (rowLimit && cell.row > uint32_t(area.firstRow) + rowLimit) {
      setFirstData(here);
      return kvSuccess;
    }
    if (!inColumns(area, cell.column)) continue;
    XlsSharedField* field = shared->field(uint16_t(cell.column - area.firstColumn));
    // In the header row only LABEL cells rename a column, cut to xlsMaxColumnNameChars; any other
    // cell there leaves the FIELDn name.
    if (cell.row == area.firstRow) {
      if (type == biffLabel) {
        std::string name(reinterpret_cast<const char*>(cell.text),
                         std::min<uint32_t>(cell.textLength, xlsMaxColumnNameChars));
        if (field->setName(kvU(name.c_str())) != kvSuccess) return kvFailure;
      }
      continue;
    }
    if (cell.row < area.firstRow || cell.row > area.lastRow) continue;
    setFirstData(here);
    if (declared) return kvSuccess;
    // Numbers refine the type by their format class, LABEL and STRING text goes to xlsGuessText,
    // booleans and error values go to xlsGuessBoolean, and other cells leave the guess alone.
    if (cell.isNumber) {
      xlsGuessNumber(&field->type, &field->width, book->formatClass(cell.xf), 12);
    } else if (type == biffLabel || type == biffString) {
      xlsGuessText(&field->type, &field->width);
    } else if (cell.isBoolean || cell.isError) {
      xlsGuessBoolean(&field->type);
    }
  }
}

// ---------------------------------------------------------------- rows

KvStatus XlsFileDesc::readRow(uint32_t start, uint32_t* next, bool* found) {
  *found = false;
  // Every column starts null, so a column with no cell in this row reads as null.
  for (Value& v : values_) {
    v.null = true;
    v.text.clear();
  }
  const XlsNameDesc& area = table()->area;
  XlsBookDesc* book = table()->book;
  uint32_t offset = start;
  // depth counts from 0 here, because start already lies inside the sheet, past its BOF.
  uint32_t depth = 0;
  uint16_t currentRow = 0;
  XlsFormulaPlace formula;
  // A record of a row beyond the area, or of a row after the one taken,
  // ends the row; records come in row order.
  auto endsRow = [&](uint16_t row) { return row > area.lastRow || (*found && row > currentRow); };
  for (;;) {
    if (reader_->fetchRecord(offset, record_.get()) != kvSuccess) return kvFailure;
    uint32_t here = offset;
    offset += 4 + record_->length;
    uint16_t type = record_->type;
    if (type == biffBof) {
      ++depth;
      continue;
    }
    if (type == biffEof) {
      // The sheet's EOF ends the row and becomes next, so the following call meets it at once,
      // finds no cell and reports no row.
      if (depth == 0) {
        *next = here;
        return kvSuccess;
      }
      --depth;
      continue;
    }
    // Records inside a nested BOF/EOF pair are skipped.
    if (depth != 0) continue;  // an embedded chart's records
    if (type == biffMulRk) {
      uint16_t row, firstColumn;
      uint32_t entries;
      if (!biffMulRkShape(record_->data, record_->copied, &row, &firstColumn, &entries)) return xlsNotExcel(table()->book);
      // Before any cell is taken, only a row past the area ends the read. After that, any later
      // row ends it too. For example, cells of row 5 followed by a MULRK of row 6: the MULRK ends
      // row 5 and its offset becomes next.
      if (endsRow(row)) {
        *next = here;
        return kvSuccess;
      }
      // The header row and rows above it give no values.
      if (row <= area.firstRow) continue;
      for (uint32_t i = 0; i < entries; ++i) {
        uint16_t column = uint16_t(firstColumn + i);
        if (!inColumns(area, column)) continue;
        uint16_t xf;
        double number;
        biffMulRkEntry(record_->data, i, &xf, &number);
        setNumber(uint16_t(column - area.firstColumn), number, book->formatClass(xf));
        *found = true;
        // currentRow is set only after an entry inside the area's columns, so records of other
        // columns never fix the row.
        currentRow = row;
      }
      continue;
    }
    if (!biffIsCellRecord(type)) continue;
    BiffCell cell;
    if (!biffDecodeCell(type, record_->data, record_->copied, &cell)) return xlsNotExcel(table()->book);
    if (!formula.place(type, &cell)) continue;
    if (endsRow(cell.row)) {
      *next = here;
      return kvSuccess;
    }
    // The same rule as for a MULRK: the header and what is above it give nothing, nor do columns
    // outside the area.
    if (cell.row <= area.firstRow || !inColumns(area, cell.column)) continue;
    uint16_t column = uint16_t(cell.column - area.firstColumn);
    if (cell.isNumber) {
      setNumber(column, cell.number, book->formatClass(cell.xf));
    } else if (type == biffLabel || type == biffString) {
      setText(column, cell.text, cell.textLength);
    } else if (cell.isBoolean) {
      setBoolean(column, cell.boolean);
    } else {
      // An error value, or a formula whose text its STRING brings.
      values_[column].null = true;
    }
    *found = true;
    currentRow = cell.row;
  }
}

// The column's type decides the conversion, not the cell's. A number in a char column becomes text
// according to its format class.
void XlsFileDesc::setNumber(uint16_t column, double number, XlsType formatClass) {
  const XlsSharedField* field = table()->field(column);
  Value& v = values_[column];
  // is1904 picks the workbook's date system, which shifts the meaning of a day serial.
  const bool system1904 = table()->book->is1904();
  v.null = false;
  switch (field->type) {
    case xlsLogical:
      v.logical = number != 0;
      break;
    case xlsNumber:
      v.number = number;
      break;
    case xlsDate:
    case xlsTimestamp:
      // The day that never was (serial 60) is no date.
      v.null = !xlsDayNumber(number, system1904, &v.number);
      break;
    case xlsTime:
      // Stored as a fraction of a day: 43200 seconds give 0.5.
      v.number = xlsSecondsOfDay(number) / 86400.0;
      break;
    default: {
      std::string text;
      // A number formatted as a plain number becomes its number text; any other format class is
      // read as a date serial and given as timestamp text.
      if (formatClass == xlsNumber) {
        text = xlsNumberText(number);
        if (text.empty()) {
          v.null = true;
          return;
        }
      } else {
        if (!xlsTimestampText(number, system1904, &text)) {
          v.null = true;  // no date of the calendar
          return;
        }
      }
      // Text longer than the column's width is cut: a width of 8 keeps the first 8 characters.
      if (text.size() > field->width) text.resize(field->width);
      v.text = text;
      break;
    }
  }
}

void XlsFileDesc::setText(uint16_t column, const unsigned char* text, uint16_t length) {
  const XlsSharedField* field = table()->field(column);
  Value& v = values_[column];
  // In a logical column, text is true when it is non-empty; in a char column it is cut to the
  // width; in any other column it reads as null.
  if (field->type == xlsLogical) {
    v.null = false;
    v.logical = length != 0;
  } else if (field->type == xlsChar) {
    v.null = false;
    v.text.assign(reinterpret_cast<const char*>(text), std::min<uint32_t>(length, field->width));
  } else {
    v.null = true;
  }
}

// A logical column keeps the value, a number column gets 1 or 0, a char column gets T or F, and
// date and time columns read null.
void XlsFileDesc::setBoolean(uint16_t column, uint8_t value) {
  const XlsSharedField* field = table()->field(column);
  Value& v = values_[column];
  v.null = false;
  if (field->type == xlsLogical) {
    v.logical = value != 0;
  } else if (field->type == xlsNumber) {
    v.number = value;
  } else if (field->type == xlsChar) {
    v.text = value ? "T" : "F";
  } else {
    v.null = true;
  }
}

// Rows are not counted, and out is left untouched.
KvStatus XlsFileDesc::getMaxRecords(uint32_t*) { return kvSuccess; }

// Rewinding reads nothing; the next readNextRec starts again at firstDataOffset.
KvStatus XlsFileDesc::resetToFirstRecord() {
  nextRow_ = 0;
  atEnd_ = false;
  return kvSuccess;
}

// Reads from nextRow_, or from firstDataOffset after an open or a rewind. The row's start offset
// becomes its record number, and the offset that ended it becomes nextRow_.
KvStatus XlsFileDesc::readNextRec(uint16_t* found) {
  *found = 0;
  auto* rid = static_cast<FlatNumericRid*>(rid_);
  // Once a read has failed or found no row, further calls report no row until resetToFirstRecord.
  if (atEnd_) return kvSuccess;
  uint32_t start = nextRow_ ? nextRow_ : table()->firstDataOffset;
  uint32_t next = 0;
  bool any = false;
  if (readRow(start, &next, &any) != kvSuccess) {
    rid->reset();
    atEnd_ = true;
    return kvFailure;
  }
  if (!any) {
    rid->reset();
    atEnd_ = true;
    return kvSuccess;
  }
  // The row id is the stream offset of the row's first record, which readRecord reads again from.
  rid->setRecordNumber(start);
  nextRow_ = next;
  *found = 1;
  return kvSuccess;
}

KvStatus XlsFileDesc::readRecord(GetRecRetType* out) {
  auto* rid = static_cast<FlatNumericRid*>(rid_);
  uint32_t start = rid->getRecordNumber();
  *out = getRecPastEnd;
  // A record number of 0 means no row is positioned, and it is reported as past the end.
  if (start == 0) return kvSuccess;
  uint32_t next = 0;
  bool any = false;
  if (readRow(start, &next, &any) != kvSuccess) {
    rid->reset();
    atEnd_ = true;
    return kvFailure;
  }
  *out = any ? getRecFound : getRecPastEnd;
  return kvSuccess;
}

KvStatus XlsFileDesc::getRecordID(void* out) {
  rid_->fullGet(out);
  return kvSuccess;
}

KvStatus XlsFileDesc::setRecordID() { return kvSuccess; }

// Only the declared list is dropped; the values and the shared table stay as they are.
void XlsFileDesc::resetToAllocatedState() { declared_.clear(); }

KvStatus XlsFileDesc::getFieldData(uint16_t column, void* buffer, int32_t* length, uint16_t bufferSize,
                                   uint8_t* kind) {
  // Columns are counted from zero, so a column at or past the count is refused.
  if (column >= values_.size()) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  // xlsFieldData converts the value by the column's type into the caller's buffer; a false result
  // becomes a general error.
  if (xlsFieldData(table()->field(column)->type, values_[column], buffer, length, bufferSize, kind))
    return kvSuccess;
  addOdbcError(stateGeneral);
  return kvFailure;
}
