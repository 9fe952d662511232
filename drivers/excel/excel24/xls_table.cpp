// Opening a worksheet as a table, the scan that finds its "Database" area
// and names and types its columns, and the rows read from it (xls_table.h).
#include "drivers/excel/excel24/xls_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include <sql.h>
#include <sqlext.h>

#include "base/handles/base_error_list.h"
#include "base/handles/base_message_ids.h"
#include "drivers/excel/biff24/xls24_ddl.h"
#include "drivers/excel/excel24/xls_connection.h"
#include "drivers/excel/excel24_message_ids.h"
#include "flat/connection/flat_rid.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "util/byte_order.h"
#include "util/os/bos.h"
#include "util/util_message_ids.h"

namespace {

// The width a CHAR column grows to for a number cell: an INTEGER record's
// text is shorter than a number's with its decimals.
constexpr uint16_t integerCharWidth = 8;
constexpr uint16_t numberCharWidth = 12;

// Appends a path to the newest message as the file is spelled on disk: the
// table EMPLOYEES opens employees.xls, and messages name that.
void appendDiskName(const std::string& path) {
  unsigned char name[bosPathBytes];
  bosDiskName(kvU(path.c_str()), name);
  KvErrorKeeper::appendTextToLastError(name);
}

KvStatus notWorksheet(const std::string& path) {
  addOdbcError(stateSyntax, msgXl4NotWorksheet);
  appendDiskName(path);
  return kvFailure;
}

}  // namespace

// ---------------------------------------------------------------- columns

int16_t XlsSharedField::getFlatFieldType() { return xlsSqlType(type); }
uint16_t XlsSharedField::getAttributes() { return type == xlsChar ? 8 : 0; }
int16_t XlsSharedField::isSearchable() { return type == xlsChar ? SQL_SEARCHABLE : SQL_ALL_EXCEPT_LIKE; }
int16_t XlsSharedField::isUpdatable() { return 0; }

KvStatus Xl4FileSource::read(uint64_t offset, unsigned char* buffer, uint32_t length, uint32_t* got) {
  return bosFileRead(file_, int64_t(offset), buffer, length, got);
}

XlsSharedDesc::~XlsSharedDesc() {
  if (file) kvIgnoreStatus(bosFileClose(file));  // the reader writes nothing
}

// ---------------------------------------------------------------- opening

XlsFileDesc::~XlsFileDesc() = default;

KvStatus XlsFileDesc::makeReader() {
  source_.setFile(table()->file);
  reader_.reset(new (std::nothrow) Xl4RecordReader(&source_));
  if (!reader_) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  try {
    values_.assign(table()->getColumnCount(), Value());
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  nextRow_ = 0;
  atEnd_ = false;
  return makeRid();
}

KvStatus XlsFileDesc::attachForCommit(XlsSharedDesc* shared) {
  shared_ = shared;
  return makeReader();
}

KvStatus XlsFileDesc::readFailure() const {
  uint16_t number = KvErrorKeeper::getLastErrorNumber();
  if (number == msgXl4NotWorksheet || number == msgXl4Password) appendDiskName(table()->fullPath);
  return kvFailure;
}

KvStatus XlsFileDesc::openDataFile(FlatConnection* flatConnection, const unsigned char* name) {
  auto* xls = static_cast<XlsConnection*>(flatConnection);
  std::string path;
  try {
    path = kvC(name);
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  // A table of the same file and column mode is shared.
  for (FlatSharedDesc* s = xls->getSharedTables(); s; s = s->getNext()) {
    auto* candidate = static_cast<XlsSharedDesc*>(s);
    if (!candidate->valid || candidate->fullPath != path) continue;
    bool same;
    if (!declared_.empty()) {
      same = candidate->mode == XlsSharedDesc::modeDeclared && declared_.size() >= candidate->getColumnCount();
      for (uint16_t c = 0; same && c < candidate->getColumnCount(); ++c) {
        const XlsSharedField* f = candidate->field(c);
        same = f->type == declared_[c].type && (f->type != xlsChar || f->width == declared_[c].width);
      }
    } else {
      same = candidate->mode == (xls->fieldGuessing() ? XlsSharedDesc::modeGuessed : XlsSharedDesc::modeAllChar);
    }
    if (!same) continue;
    if (candidate->getUserMask() == FlatSharedDesc::allUsers) {
      addFlatError(stateGeneral, msgSharedOpenLimit) << name;
      return kvFailure;
    }
    shared_ = candidate;
    return makeReader();
  }
  if (buildShared(xls, path) != kvSuccess) return kvFailure;
  return makeReader();
}

KvStatus XlsFileDesc::buildShared(XlsConnection* xls, const std::string& path) {
  auto* shared = new XlsSharedDesc(xls, this);
  if (!shared) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  // The table is linked to the connection now; a failure below leaves it
  // invalid, never reused, and the engine deletes it with this reader.
  try {
    shared->fullPath = path;
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  unsigned char name[bosPathBytes];
  if (path.size() >= sizeof name) {
    kvAddUtilityError(kvMsgFileNameTooLong) << kvU(path.c_str());
    return kvFailure;
  }
  std::memcpy(name, path.c_str(), path.size() + 1);
  // Read-write, so that rows can be added to it; a file that may only be
  // read opens for reading.
  if (bosFileOpen(name, bosOpenReadWrite, &shared->file) != kvSuccess) {
    KvErrorKeeper::clearLastError();
    shared->file = 0;
    if (bosFileOpen(name, 0, &shared->file) != kvSuccess) {
      shared->file = 0;
      uint16_t number = KvErrorKeeper::getLastErrorNumber();
      if (!bosexist(name) && bosCountFiles(name, nullptr) == 0) {
        // No worksheet of that name: the table is missing, not a file
        // that could not be opened.
        KvErrorKeeper::clearLastError();
        addTableFileNotFound(name);
      } else if (number == kvMsgCannotOpenFile || number == kvMsgFileNotFound || number == kvMsgPathNotFound) {
        resetLastErrorSqlState(stateTableNotFound);
      }
      return kvFailure;
    }
    shared->readOnly = true;
  }
  if (shared->setIdentifiers(name) != kvSuccess) return kvFailure;
  int64_t size = 0;
  if (bosFileSize(shared->file, &size) != kvSuccess) return kvFailure;
  // Rows are named by their offsets, which must stay record numbers.
  if (size > int64_t(flatMaxRecordNumber)) return notWorksheet(path);
  unsigned char head[xl4HeadBytes];
  uint32_t got = 0;
  if (bosFileRead(shared->file, 0, head, sizeof head, &got) != kvSuccess) return kvFailure;
  if (!xl4IsWorksheet(head, got, &shared->version)) return notWorksheet(path);
  shared->mode = !declared_.empty() ? XlsSharedDesc::modeDeclared
                 : xls->fieldGuessing() ? XlsSharedDesc::modeGuessed
                                        : XlsSharedDesc::modeAllChar;
  source_.setFile(shared->file);
  shared_ = shared;
  Xl4RecordReader reader(&source_);
  if (scan(shared, &reader) != kvSuccess) return kvFailure;

  // Declared types, then the final types and widths. A worksheet this
  // connection created has the types its CREATE gave (an empty column
  // cannot tell that it is a NUMBER), unless the statement declares others.
  const std::vector<XlsDeclaredColumn>* created =
      declared_.empty() ? xls->createdTables().find(Xl4CreatedTables::keyOf(name)) : nullptr;
  const std::vector<XlsDeclaredColumn>& types = created ? *created : declared_;
  const uint16_t columns = shared->getColumnCount();
  for (uint16_t c = 0; c < columns && c < types.size(); ++c) {
    shared->field(c)->type = types[c].type;
    shared->field(c)->width = types[c].width;
  }
  for (uint16_t c = 0; c < columns; ++c) {
    XlsSharedField* field = shared->field(c);
    if (field->type == xlsUnknown) {
      field->type = xlsChar;
      field->width = 255;
    } else if (shared->mode == XlsSharedDesc::modeAllChar && !created) {
      field->width = xlsCharWidthOf(field->type);
      field->type = xlsChar;
    } else if (field->type != xlsChar) {
      field->width = xlsTypeWidth(field->type);
    }
    field->setSqlType(xlsSqlType(field->type));
    field->setPrecision(field->width);
    if (field->setTypeName(kvU(xlsTypeName(field->type))) != kvSuccess) return kvFailure;
  }
  shared->valid = true;
  return kvSuccess;
}

// Reads the worksheet from its start: the formats, the 1904 flag and the
// "Database" name, then the header row, which names the columns, and the
// first rows (ScanRows of them, 0 all), which guess their types unless the
// statement declared them. Cells count only after the name. Records come
// in row order, so the scan stops at the first cell beyond the rows it
// looks at.
KvStatus XlsFileDesc::scan(XlsSharedDesc* shared, Xl4RecordReader* reader) {
  XlsConnection* xls = static_cast<XlsConnection*>(shared->getConnection());
  const uint32_t rowLimit = std::min<uint32_t>(xls->scanRows(), xlsMaxScanRows);
  const bool declared = shared->mode == XlsSharedDesc::modeDeclared;
  const Xl4Area& area = shared->area;
  bool named = false, dataSet = false;
  XlsFormulaPlace formula;
  uint64_t offset = 0;
  auto setFirstData = [&](uint64_t at) {
    if (!dataSet) shared->firstDataOffset = at;
    dataSet = true;
  };
  for (;;) {
    Xl4Record record;
    bool end = false;
    if (reader->next(&offset, shared->version, &shared->formats, &record, &end) != kvSuccess) return readFailure();
    if (end) break;
    if (record.low == xl4Eof) {
      shared->eofOffset = record.offset;
      offset = record.offset;
      break;
    }
    if (record.low == xl41904) {
      shared->is1904 = record.length >= 2 && kvGetU16LE(record.data) == 1;
      continue;
    }
    if (record.low == xl4Name) {
      if (named || !xl4DatabaseArea(shared->version, record.data, record.length, &shared->area)) continue;
      named = true;
      uint16_t columns = uint16_t(area.lastColumn - area.firstColumn + 1);
      for (uint16_t c = 0; c < columns; ++c) {
        auto* field = new XlsSharedField();
        if (!field) {
          KvErrorKeeper::addMemoryError();
          return kvFailure;
        }
        char generated[16];
        std::snprintf(generated, sizeof generated, "FIELD%u", unsigned(c + 1));
        if (field->setName(kvU(generated)) != kvSuccess || shared->addColumn(field) != kvSuccess) {
          delete field;
          return kvFailure;
        }
      }
      continue;
    }
    if (!named) continue;
    BiffCell cell;
    uint16_t format = 0;
    bool integer = false;
    if (!xl4DecodeCell(shared->version, record.low, record.data, record.length, &cell, &format, &integer))
      return notWorksheet(shared->fullPath);
    if (!formula.place(cell.kind, &cell)) continue;
    if (rowLimit && cell.row > uint32_t(area.firstRow) + rowLimit) {
      setFirstData(record.offset);
      break;
    }
    if (!shared->inColumns(cell.column)) continue;
    XlsSharedField* field = shared->field(uint16_t(cell.column - area.firstColumn));
    if (cell.row == area.firstRow) {
      if (cell.kind == biffLabel) {
        std::string name(reinterpret_cast<const char*>(cell.text),
                         std::min<uint32_t>(cell.textLength, xlsMaxColumnNameChars));
        if (field->setName(kvU(name.c_str())) != kvSuccess) return kvFailure;
      }
      continue;
    }
    if (cell.row < area.firstRow || cell.row > area.lastRow) continue;
    setFirstData(record.offset);
    if (declared) break;
    if (cell.isNumber) {
      // An INTEGER record of a BIFF3 or BIFF4 file is a plain number.
      XlsType cellClass = integer && shared->version != xl4Biff2
                              ? xlsNumber
                              : xl4CellClass(shared->version, shared->formats, format);
      xlsGuessNumber(&field->type, &field->width, cellClass, integer ? integerCharWidth : numberCharWidth);
    } else if (cell.kind == biffLabel || cell.kind == biffString) {
      xlsGuessText(&field->type, &field->width);
    } else if (cell.isBoolean || cell.isError) {
      xlsGuessBoolean(&field->type);
    }
  }
  if (!named) {
    addOdbcError(stateSyntax, msgXl4NoDatabase);
    appendDiskName(shared->fullPath);
    return kvFailure;
  }
  setFirstData(offset);
  return kvSuccess;
}

// ---------------------------------------------------------------- rows

KvStatus XlsFileDesc::readRow(uint64_t start, uint64_t* next, bool* found) {
  *found = false;
  for (Value& v : values_) {
    v.null = true;
    v.text.clear();
  }
  XlsSharedDesc* shared = table();
  const Xl4Area& area = shared->area;
  uint64_t offset = start;
  uint16_t currentRow = 0;
  XlsFormulaPlace formula;
  // A record of a row beyond the area, or of a row after the one taken,
  // ends the row; records come in row order.
  auto endsRow = [&](uint16_t row) { return row > area.lastRow || (*found && row > currentRow); };
  for (;;) {
    Xl4Record record;
    bool end = false;
    if (reader_->next(&offset, shared->version, nullptr, &record, &end) != kvSuccess) return readFailure();
    if (end) {
      *next = offset;
      return kvSuccess;
    }
    if (record.low == xl4Eof) {
      *next = record.offset;
      return kvSuccess;
    }
    if (record.low == xl4Name || record.low == xl41904) continue;
    BiffCell cell;
    uint16_t format = 0;
    bool integer = false;
    if (!xl4DecodeCell(shared->version, record.low, record.data, record.length, &cell, &format, &integer))
      return notWorksheet(shared->fullPath);
    if (!formula.place(cell.kind, &cell)) continue;
    if (endsRow(cell.row)) {
      *next = record.offset;
      return kvSuccess;
    }
    if (cell.row <= area.firstRow || !shared->inColumns(cell.column)) continue;
    uint16_t column = uint16_t(cell.column - area.firstColumn);
    if (cell.isNumber) {
      setNumber(column, cell.number, xl4CellClass(shared->version, shared->formats, format), integer);
    } else if (cell.kind == biffLabel || cell.kind == biffString) {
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

void XlsFileDesc::setNumber(uint16_t column, double number, XlsType formatClass, bool integer) {
  const XlsSharedField* field = table()->field(column);
  Value& v = values_[column];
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
      v.null = !xlsDayNumber(number, table()->is1904, &v.number);
      break;
    case xlsTime:
      v.number = xlsSecondsOfDay(number) / 86400.0;
      break;
    default: {
      std::string text;
      if (integer && (table()->version != xl4Biff2 || formatClass == xlsNumber)) {
        text = std::to_string(unsigned(number));
      } else if (!integer && formatClass == xlsNumber) {
        text = xlsNumberText(number);
        if (text.empty()) {
          v.null = true;
          return;
        }
      } else if (!xlsTimestampText(number, table()->is1904, &text)) {
        v.null = true;  // no date of the calendar
        return;
      }
      if (text.size() > field->width) text.resize(field->width);
      v.text = text;
      break;
    }
  }
}

void XlsFileDesc::setText(uint16_t column, const unsigned char* text, uint16_t length) {
  const XlsSharedField* field = table()->field(column);
  Value& v = values_[column];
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

KvStatus XlsFileDesc::getMaxRecords(uint32_t*) { return kvSuccess; }

KvStatus XlsFileDesc::resetToFirstRecord() {
  nextRow_ = 0;
  atEnd_ = false;
  if (reader_) reader_->invalidate();  // rows may have been added since
  return kvSuccess;
}

KvStatus XlsFileDesc::readNextRec(uint16_t* found) {
  *found = 0;
  auto* rid = static_cast<FlatNumericRid*>(rid_);
  if (atEnd_) return kvSuccess;
  if (!nextRow_) reader_->invalidate();
  uint64_t start = nextRow_ ? nextRow_ : table()->firstDataOffset;
  uint64_t next = 0;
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
  rid->setRecordNumber(uint32_t(start));
  nextRow_ = next;
  *found = 1;
  return kvSuccess;
}

KvStatus XlsFileDesc::readRecord(GetRecRetType* out) {
  auto* rid = static_cast<FlatNumericRid*>(rid_);
  uint32_t start = rid->getRecordNumber();
  *out = getRecPastEnd;
  if (start == 0) return kvSuccess;
  uint64_t next = 0;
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

void XlsFileDesc::resetToAllocatedState() { declared_.clear(); }

KvStatus XlsFileDesc::getFieldData(uint16_t column, void* buffer, int32_t* length, uint16_t bufferSize,
                                   uint8_t* kind) {
  if (column >= values_.size()) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  if (xlsFieldData(table()->field(column)->type, values_[column], buffer, length, bufferSize, kind))
    return kvSuccess;
  addOdbcError(stateGeneral);
  return kvFailure;
}
