// INSERT into an Excel 2-4 worksheet: the write operations of XlsFileDesc.
//
// Only a worksheet this connection created takes rows (xls24_ddl.h); its
// columns' types are those its CREATE gave. Each value is checked and
// stored as its cell will hold it (xls24_new_row.h); writeRecord then
// appends the row:
//   1. the file is opened for writing and its append lock taken, so that
//      two writers of the worksheet (connections or processes) take turns;
//   2. the file must still begin as the driver wrote it (biff3_writer.h)
//      and end in its EOF record: a worksheet another program rewrote is
//      not written to (S1C00);
//   3. the new row is the NAME's last row + 1; the 16384th data row does
//      not fit a BIFF3 worksheet and is refused with 1215 before anything
//      is written;
//   4. the row's cells and a new EOF are written over the old EOF in one
//      write (the room reserved first), then the NAME's last row. When
//      either write fails, the old EOF is put back and the file cut behind
//      it, so the worksheet reads as before and the row does not count.
#include <cstring>

#include "base/handles/base_error_list.h"
#include "base/handles/base_message_ids.h"
#include "drivers/excel/biff/xls_columns.h"
#include "drivers/excel/biff24/biff3_writer.h"
#include "drivers/excel/biff24/xls24_ddl.h"
#include "drivers/excel/biff24/xls24_new_row.h"
#include "drivers/excel/excel24/xls_connection.h"
#include "drivers/excel/excel24/xls_table.h"
#include "drivers/excel/excel24_message_ids.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "util/byte_order.h"
#include "util/os/bos.h"

namespace {

enum : uint32_t {
  appendLockOffset = 0x7FFFFFFF,  // beyond any worksheet: locks no byte another program reads
  appendLockAttempts = 34,
};

uint16_t lockWaitMs(uint32_t attempt) { return attempt <= 1 ? 20 : attempt == 2 ? 80 : 320; }

// The worksheet opened for one append, with its append lock; both are let
// go when it goes.
class AppendFile {
 public:
  ~AppendFile() {
    if (locked_ && bosRegionLock(file_, 1, appendLockOffset, 1) != kvSuccess) KvErrorKeeper::clearLastError();
    if (file_ && bosFileClose(file_) != kvSuccess) KvErrorKeeper::clearLastError();
  }
  KvStatus open(const std::string& path) {
    unsigned char name[bosPathBytes];
    if (path.size() >= sizeof name) {
      addOdbcError(stateGeneral);
      return kvFailure;
    }
    std::memcpy(name, path.c_str(), path.size() + 1);
    if (bosFileOpen(name, bosOpenReadWrite, &file_) != kvSuccess) return kvFailure;
    for (uint32_t attempt = 1;; ++attempt) {
      if (bosRegionLock(file_, 0, appendLockOffset, 1) == kvSuccess) {
        locked_ = true;
        return kvSuccess;
      }
      const uint16_t number = KvErrorKeeper::getLastErrorNumber();
      KvErrorKeeper::clearLastError();
      // Where the system keeps no locks the row is written without one.
      if (number == kvMsgNoShare) return kvSuccess;
      if (attempt >= appendLockAttempts || bosRegionHeldInProcess(file_, appendLockOffset, 1)) {
        addFlatError(stateGeneral, msgRecordLocked);
        return kvFailure;
      }
      bossleep(lockWaitMs(attempt));
    }
  }
  int file() const { return file_; }

 private:
  int file_ = 0;
  bool locked_ = false;
};

// Puts the EOF record back at eof and cuts the file behind it, after a
// failed append; the append's own error is the one reported.
void restoreEnd(int file, uint64_t eof) {
  unsigned char record[biff3EofBytes] = {0x0A, 0x00, 0x00, 0x00};
  if (bosFileWrite(file, int64_t(eof), record, sizeof record) != kvSuccess) KvErrorKeeper::clearLastError();
  if (bosFileTruncate(file, int64_t(eof + sizeof record)) != kvSuccess) KvErrorKeeper::clearLastError();
}

KvStatus notCapable() {
  addOdbcError(stateNotCapable);
  return kvFailure;
}

}  // namespace

KvStatus XlsFileDesc::initializeForInsert() {
  auto* connection = static_cast<XlsConnection*>(table()->getConnection());
  const std::vector<XlsDeclaredColumn>* created =
      connection->createdTables().find(Xl4CreatedTables::keyOf(kvU(table()->fullPath.c_str())));
  // Only a worksheet this connection created is written to.
  if (!created || created->size() != table()->getColumnCount()) return notCapable();
  insertColumns_ = *created;
  newRow_.assign(created->size(), Xls24NewValue());
  for (Value& shown : values_) shown = Value();
  return kvSuccess;
}

KvStatus XlsFileDesc::checkValue(uint16_t column, const void* value, uint32_t length, uint32_t internalType) {
  if (column >= insertColumns_.size()) return notCapable();
  Xls24NewValue checked;
  return xls24StoreValue(insertColumns_[column].type, insertColumns_[column].width, value, length, internalType,
                         &checked);
}

KvStatus XlsFileDesc::checkAllNullRow() {
  addOdbcError(stateGeneral, msgXl4AllNullRow);
  return kvFailure;
}

KvStatus XlsFileDesc::updateColumn(uint16_t column, const void* value, uint32_t length, uint32_t internalType) {
  if (column >= insertColumns_.size()) return notCapable();
  Xls24NewValue& stored = newRow_[column];
  if (xls24StoreValue(insertColumns_[column].type, insertColumns_[column].width, value, length, internalType,
                      &stored) != kvSuccess)
    return kvFailure;
  // A row of this transaction not yet written is read from here, as a
  // stored row would read (getFieldData).
  if (column < values_.size()) {
    Value& shown = values_[column];
    // A column the reading statement declared otherwise shows no value.
    shown.null = stored.null || table()->field(column)->type != insertColumns_[column].type;
    shown.logical = stored.logical;
    shown.number = stored.number;
    if (!stored.null && (insertColumns_[column].type == xlsDate || insertColumns_[column].type == xlsTimestamp))
      shown.null = shown.null || !xlsDayNumber(stored.number, false, &shown.number);
    shown.text = stored.text;
  }
  return kvSuccess;
}

KvStatus XlsFileDesc::writeRecord(uint16_t mode) {
  if (mode != flatWriteAppend || insertColumns_.empty() || newRow_.size() != insertColumns_.size())
    return notCapable();
  XlsSharedDesc* shared = table();
  AppendFile target;
  if (target.open(shared->fullPath) != kvSuccess) return kvFailure;
  const int file = target.file();

  // The file must still be the worksheet the driver wrote, ending in EOF.
  unsigned char head[biff3LabelsOffset];
  uint32_t got = 0;
  int64_t size = 0;
  if (bosFileRead(file, 0, head, sizeof head, &got) != kvSuccess || bosFileSize(file, &size) != kvSuccess)
    return kvFailure;
  uint16_t lastRow = 0;
  unsigned char tail[biff3EofBytes] = {};
  uint32_t tailGot = 0;
  if (!biff3IsOwnWorksheet(head, got, uint32_t(insertColumns_.size()), &lastRow) ||
      size < int64_t(biff3LabelsOffset + biff3EofBytes))
    return notCapable();
  const uint64_t eof = uint64_t(size) - biff3EofBytes;
  if (bosFileRead(file, int64_t(eof), tail, sizeof tail, &tailGot) != kvSuccess) return kvFailure;
  if (tailGot != sizeof tail || kvGetU16LE(tail) != 0x000A || kvGetU16LE(tail + 2) != 0) return notCapable();

  if (lastRow >= biff3MaxDataRow) {
    addOdbcError(stateGeneral, msgXl4TooManyRows);
    return kvFailure;
  }
  const uint16_t row = uint16_t(lastRow + 1);
  std::vector<XlsType> types;
  for (const XlsDeclaredColumn& column : insertColumns_) types.push_back(column.type);
  std::vector<unsigned char> records;
  xls24RowRecords(row, types, newRow_, &records);

  if (bosFileReserve(file, int64_t(eof + records.size())) != kvSuccess) return kvFailure;
  if (bosFileWrite(file, int64_t(eof), records.data(), uint32_t(records.size())) != kvSuccess) {
    restoreEnd(file, eof);
    return kvFailure;
  }
  unsigned char rowBytes[2];
  kvPutU16LE(rowBytes, row);
  if (bosFileWrite(file, biff3NameLastRowOffset, rowBytes, sizeof rowBytes) != kvSuccess) {
    restoreEnd(file, eof);
    return kvFailure;
  }
  shared->area.lastRow = row;
  shared->eofOffset = eof + records.size() - biff3EofBytes;
  return kvSuccess;
}
