// Rows as this connection's transaction sees them: a scan delivers the
// stored records with the transaction's updates and deletes applied, then
// the rows it inserted; a column of a row from the log comes from the log,
// converted by the column's SQL type into getFieldData's form.
#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "flat/connection/flat_changes.h"
#include "flat/connection/flat_connection.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/connection/flat_long_column.h"
#include "flat/connection/flat_rid.h"
#include "flat/connection/flat_shared_desc.h"
#include "flat/connection/flat_values.h"
#include "util/byte_order.h"
#include "util/memory/ram.h"
#include "util/containers/tree.h"

#include <cstring>

// ---- values logged in the framework's internal types, as numbers

int32_t flatJulianDay(int32_t year, int32_t month, int32_t day) {
  // Julian Day Number of a Gregorian date. a is 1 for January and February, so the year counts
  // from March and a leap day falls at its end. Example 2000-01-01: a = 1, y = 6799, m = 10,
  // giving 1 + 306 + 2481635 + 1699 - 67 + 16 - 32045 = 2451545.
  int32_t a = (14 - month) / 12;
  int32_t y = year + 4800 - a;
  int32_t m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

namespace {

// Decimal text ("-12.5", "3e2") as a double, without the process locale.
int decimalText(const unsigned char* text, uint32_t length, double* out) {
  // Only spaces before the sign are skipped, and anything after the number is ignored. "-12.5"
  // gives 12, then 12.5 after the point, then -12.5; "3e2" gives 3 times 10 twice, which is 300.
  uint32_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  bool negative = i < length && text[i] == '-';
  if (i < length && (text[i] == '-' || text[i] == '+')) ++i;
  double value = 0;
  int digits = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) value = value * 10 + (text[i] - '0');
  if (i < length && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < length && text[i] >= '0' && text[i] <= '9'; ++i, ++digits, scale /= 10)
      value += (text[i] - '0') * scale;
  }
  // Text with no digit before any exponent, such as "." or "e5", returns 0 and leaves out
  // untouched.
  if (!digits) return 0;
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = i < length && text[i] == '-';
    if (i < length && (text[i] == '-' || text[i] == '+')) ++i;
    int exponent = 0;
    // Exponent digits stop being read once the exponent reaches 400, which bounds the multiply or
    // divide loop below.
    for (; i < length && text[i] >= '0' && text[i] <= '9' && exponent < 400; ++i) exponent = exponent * 10 + (text[i] - '0');
    for (int e = 0; e < exponent; ++e) value = negativeExponent ? value / 10 : value * 10;
  }
  *out = negative ? -value : value;
  return 1;
}

}  // namespace

// Returns 1 with out set, or 0 when the type is not listed or there are fewer bytes than the type
// needs. Fixed-size numbers are copied in the machine's byte order. Dates become day numbers and
// times become fractions of a day, which is the numeric form getFieldData delivers.
int flatInternalToDouble(const unsigned char* bytes, uint32_t length, uint32_t type, double* out) {
  auto need = [&](uint32_t n) { return length >= n; };
  switch (type) {
    case flatItBit:
    case flatItUInt8: if (!need(1)) return 0; *out = bytes[0]; return 1;
    case flatItInt8: if (!need(1)) return 0; *out = int8_t(bytes[0]); return 1;
    case flatItInt16: { int16_t v; if (!need(2)) return 0; std::memcpy(&v, bytes, 2); *out = v; return 1; }
    case flatItUInt16: { uint16_t v; if (!need(2)) return 0; std::memcpy(&v, bytes, 2); *out = v; return 1; }
    case flatItInt32: { int32_t v; if (!need(4)) return 0; std::memcpy(&v, bytes, 4); *out = v; return 1; }
    case flatItUInt32: { uint32_t v; if (!need(4)) return 0; std::memcpy(&v, bytes, 4); *out = v; return 1; }
    case flatItInt64:
    // Each 32-bit half is copied in machine order, and the first half is the high word. For
    // example, high 1 and low 0 give 4294967296.
    case flatItUInt64: {
      // High word first.
      uint32_t high, low;
      if (!need(8)) return 0;
      std::memcpy(&high, bytes, 4);
      std::memcpy(&low, bytes + 4, 4);
      uint64_t v = (uint64_t(high) << 32) | low;
      *out = type == flatItInt64 ? double(int64_t(v)) : double(v);
      return 1;
    }
    case flatItFloat: { float v; if (!need(4)) return 0; std::memcpy(&v, bytes, 4); *out = v; return 1; }
    case flatItDouble: { double v; if (!need(8)) return 0; std::memcpy(&v, bytes, 8); *out = v; return 1; }
    case flatItDecimalText:
    case flatItChar:
      return decimalText(bytes, length, out);
    case flatItDate:
    // Year, month and day are three 16-bit fields. A timestamp adds its time of day only when it
    // has at least 12 bytes: 2000-01-01 12:00:00 gives 2451545.5.
    case flatItTimestamp: {
      int16_t year;
      uint16_t month, day;
      if (!need(6)) return 0;
      std::memcpy(&year, bytes, 2);
      std::memcpy(&month, bytes + 2, 2);
      std::memcpy(&day, bytes + 4, 2);
      double value = flatJulianDay(year, month, day);
      if (type == flatItTimestamp && need(12)) {
        uint16_t hms[3];
        std::memcpy(hms, bytes + 6, 6);
        value += (hms[0] * 3600.0 + hms[1] * 60.0 + hms[2]) / 86400.0;
      }
      *out = value;
      return 1;
    }
    // The time is a fraction of a day: 06:00:00 is 21600 / 86400 = 0.25.
    case flatItTime: {
      uint16_t hms[3];
      if (!need(6)) return 0;
      std::memcpy(hms, bytes, 6);
      *out = (hms[0] * 3600.0 + hms[1] * 60.0 + hms[2]) / 86400.0;
      return 1;
    }
    default:
      return 0;
  }
}

namespace {

// The size of the stack buffer that receives identifier images from the rid and the log index.
enum : uint32_t { maxImageBytes = 0x10000 };

// For a key identifier the pending-insert flag is in the first byte. For a numeric identifier it
// is the state decoded from the 32-bit little-endian word.
bool isPendingImage(const unsigned char* image, uint16_t keyLength) {
  if (keyLength) return (image[0] & ridPendingInsert) != 0;
  return FlatNumericRid::decodeState(kvGetU32LE(image)) == ridPendingInsert;
}

// The log a cursor's pending-row cursor belongs to, or null when the cursor
// must start over (the log it walked was freed).
FlatChangesDesc* currentLog(FlatFileDesc* cursor) {
  // If the serial differs, the cursor is cleared and takes the new log's serial, so the walk
  // restarts at that log's first key. If there is no log, the cursor is cleared and null is
  // returned.
  FlatChangesDesc* changes = cursor->getShared()->getChanges();
  if (!changes || changes->getSerial() != cursor->getPendingSerial()) {
    cursor->clearPendingCursor();
    if (changes) cursor->setPendingSerial(changes->getSerial());
  }
  return changes;
}

KvStatus tooSmall() {
  addOdbcError(stateGeneral);
  return kvFailure;
}

// Delivers logged bytes in getFieldData's form for a column of sqlType.
KvStatus deliver(int16_t sqlType, const unsigned char* bytes, uint32_t length, uint32_t type, void* buffer,
                 int32_t* outLength, uint16_t bufferSize, uint8_t* kind) {
  auto* out = static_cast<unsigned char*>(buffer);
  // A text value needs length + 1 bytes for its terminator: "abc" needs a bufferSize of at least 4
  // and reports length 4. Binary needs exactly length bytes. A bit is 1 only when the first byte
  // is nonzero, and an empty value gives 0. Every other type is converted to a double; a
  // conversion failure is reported before the size check.
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
      if (length + 1 > bufferSize) return tooSmall();
      std::memcpy(out, bytes, length);
      out[length] = 0;
      *outLength = int32_t(length + 1);
      *kind = flatValueText;
      return kvSuccess;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      if (length > bufferSize) return tooSmall();
      std::memcpy(out, bytes, length);
      *outLength = int32_t(length);
      *kind = flatValueBinary;
      return kvSuccess;
    case SQL_BIT:
      if (bufferSize < 1) return tooSmall();
      out[0] = length && bytes[0] ? 1 : 0;
      *outLength = 1;
      *kind = flatValueLogical;
      return kvSuccess;
    default: {
      double value = 0;
      if (!flatInternalToDouble(bytes, length, type, &value)) {
        addOdbcError(stateGeneral);
        return kvFailure;
      }
      if (bufferSize < sizeof(double)) return tooSmall();
      std::memcpy(out, &value, sizeof(value));
      *outLength = int32_t(sizeof(value));
      *kind = flatValueDouble;
      return kvSuccess;
    }
  }
}

}  // namespace

// Returns the cursor to the stored-record phase and records the log's write end, so that entries
// the scan's own statement adds later are never delivered. Setting the serial here keeps
// currentLog from clearing the cursor on its first call.
KvStatus flatStartScan(FlatFileDesc* cursor) {
  cursor->setRowFromLog(0);
  cursor->setPendingPosition(0);
  cursor->clearPendingCursor();
  FlatChangesDesc* changes = cursor->getShared()->getChanges();
  cursor->setPendingCount(changes ? changes->getWriteEnd() : 0);
  if (changes) cursor->setPendingSerial(changes->getSerial());
  return cursor->resetToFirstRecord();
}

// Two phases, chosen by the pending position. Position 0 walks the driver's stored records,
// dropping deleted ones and overlaying updated ones from the log. Position 1 then walks the log
// index for rows the transaction inserted. found stays 0 at the end of both phases.
KvStatus flatReadNext(FlatFileDesc* cursor, uint16_t* found, const FlatScanFilter* filter) {
  *found = 0;
  FlatSharedDesc* shared = cursor->getShared();
  uint16_t imageLength = shared->getRidImageLength();
  unsigned char image[maxImageBytes];
  cursor->setRowFromLog(0);
  if (cursor->getPendingPosition() == 0) {
    for (;;) {
      uint16_t read = 0;
      // The filter judges stored records: with a change log, a record may
      // hold what the transaction has since changed.
      cursor->setScanFilter(filter && !shared->getChanges() ? filter : nullptr);
      const KvStatus status = cursor->readNextRec(&read);
      cursor->setScanFilter(nullptr);
      if (status != kvSuccess) return kvFailure;
      if (!read) break;
      FlatChangesDesc* changes = shared->getChanges();
      if (!changes) {
        *found = 1;
        return kvSuccess;
      }
      // The record's identifier image is the key to its newest log entry; has 0 means the
      // transaction never touched the record.
      cursor->getRid()->fullGet(image);
      uint8_t kind = 0;
      uint32_t offset = 0, has = 0;
      if (changes->findEntry(image, &kind, &offset, &has) != kvSuccess) return kvFailure;
      if (!has) {
        *found = 1;
        return kvSuccess;
      }
      // A deleted record is skipped and the loop reads the next stored one.
      if (kind == flatChangeDelete || kind == flatChangeDeleteInserted) continue;
      // Columns the update did not change come from the record itself.
      if (changes->loadRow(cursor, offset, false) != kvSuccess) return kvFailure;
      cursor->setRowFromLog(1);
      *found = 1;
      return kvSuccess;
    }
    // The driver reports its end only once, because after this the scan stays in the log phase
    // until flatStartScan.
    cursor->setPendingPosition(1);
  }
  FlatChangesDesc* changes = currentLog(cursor);
  if (!changes) return kvSuccess;
  KvTree* index = changes->getIndex();
  // Each call examines at most the log's entry count plus one keys. Every key it passes becomes
  // the pending key, so the next call resumes after it.
  for (uint32_t steps = 0; steps <= changes->getEntryCount(); ++steps) {
    uint32_t offset = 0, has = 0;
    if (!cursor->getPendingKey()) {
      if (index->getFirst(image, &offset, &has, nullptr) != kvSuccess) return kvFailure;
    } else {
      // A search leaves the tree's own iterator at the last key delivered,
      // so the walk survives entries added meanwhile.
      uint32_t exact = 0;
      // The search only moves the tree's iterator to the last delivered key; getNext then yields
      // the following key.
      if (index->getData(cursor->getPendingKey(), &offset, &exact) != kvSuccess) return kvFailure;
      if (index->getNext(image, &offset, &has, nullptr) != kvSuccess) return kvFailure;
    }
    if (!has) return kvSuccess;
    if (cursor->setPendingKey(image, imageLength) != kvSuccess) return kvFailure;
    // Stored records were already handled in phase one. Entries at or beyond the recorded write
    // end belong to the scan's own statement.
    if (!isPendingImage(image, shared->getKeyLength()) || offset >= cursor->getPendingCount()) continue;
    uint8_t kind = 0;
    uint32_t exists = 0;
    uint32_t latest = 0;
    if (changes->findEntry(image, &kind, &latest, &exists) != kvSuccess) return kvFailure;
    // findEntry gives the latest entry for the key. An insert that was later deleted is skipped.
    if (kind != flatChangeInsert && kind != flatChangeUpdate) continue;
    cursor->getRid()->fullSet(image);
    if (changes->loadRow(cursor, latest, true) != kvSuccess) return kvFailure;
    cursor->setRowFromLog(1);
    *found = 1;
    return kvSuccess;
  }
  return kvSuccess;
}

// Returns 1 only when the row came from the log, the column has a placed log offset (offsetNoValue
// counts) and the log is still the one the cursor read. Otherwise the driver supplies the value.
int flatHasPendingValue(FlatFileDesc* cursor, uint16_t column) {
  if (!cursor->isRowFromLog()) return 0;
  FlatFileField* field = cursor->getColumn(column);
  FlatChangesDesc* changes = cursor->getShared()->getChanges();
  return field && field->getLogOffset() != FlatFileField::offsetNotPlaced && changes &&
         changes->getSerial() == cursor->getPendingSerial();
}

KvStatus flatGetFieldData(FlatFileDesc* cursor, uint16_t column, void* buffer, int32_t* length,
                          uint16_t bufferSize, uint8_t* kind) {
  if (!flatHasPendingValue(cursor, column)) return cursor->getFieldData(column, buffer, length, bufferSize, kind);
  FlatFileField* field = cursor->getColumn(column);
  FlatSharedDesc* shared = cursor->getShared();
  FlatChangesDesc* changes = shared->getChanges();
  FlatSharedField* sharedField = shared->getColumn(column);
  if (!sharedField) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  // When the row has no logged value, a CHAR column is filled with blanks to its precision unless
  // the connection has flatBlankIsNull set; every other column is NULL. For precision 5 the value
  // is five spaces and a terminator, length 6.
  if (field->getLogOffset() == FlatFileField::offsetNoValue) {
    uint32_t width = sharedField->getPrecision();
    bool blanks = sharedField->getSqlType() == SQL_CHAR &&
                 !(shared->getConnection()->getEngineFlags() & flatBlankIsNull);
    if (!blanks) {
      *length = 0;
      *kind = flatValueNull;
      return kvSuccess;
    }
    if (width + 1 > bufferSize) return tooSmall();
    std::memset(buffer, ' ', width);
    static_cast<unsigned char*>(buffer)[width] = 0;
    *length = int32_t(width + 1);
    *kind = flatValueText;
    return kvSuccess;
  }
  uint16_t logged = 0;
  uint32_t type = 0, valueLength = 0, bytes = 0;
  // readItem gives the logged type, length and the position of the value's bytes in the
  // pending-rows store.
  if (changes->readItem(uint32_t(field->getLogOffset()), &logged, &type, &valueLength, &bytes) != kvSuccess)
    return kvFailure;
  KvTmpFile* store = shared->getPendingRows();
  unsigned char* value = nullptr;
  uint32_t total = valueLength;
  // A long column logs a 4-byte handle. The first call, with size 0, only learns the total; the
  // second reads the whole value into a buffer of at least 1 byte.
  if (sharedField->isLong() && valueLength == 4) {
    unsigned char word[4];
    if (store->tmpRead(bytes, word, 4) != kvSuccess) return kvFailure;
    uint32_t got = 0;
    if (flatReadLongValue(shared->getConnection(), kvGetU32LE(word), 0, nullptr, 0, &got, &total) != kvSuccess)
      return kvFailure;
    value = static_cast<unsigned char*>(ramAlloc(total ? total : 1));
    if (!value) return kvFailure;
    if (flatReadLongValue(shared->getConnection(), kvGetU32LE(word), 0, value, total, &got, &total) != kvSuccess) {
      ramFree(value);
      return kvFailure;
    }
  } else {
    value = static_cast<unsigned char*>(ramAlloc(valueLength ? valueLength : 1));
    if (!value) return kvFailure;
    if (store->readHuge(bytes, value, valueLength) != kvSuccess) {
      ramFree(value);
      return kvFailure;
    }
  }
  // A logged value of length 0 is NULL.
  KvStatus status = kvSuccess;
  if (total == 0) {
    *length = 0;
    *kind = flatValueNull;
  } else {
    // The value buffer is freed after delivery, whether or not delivery succeeds.
    status = deliver(sharedField->getSqlType(), value, total, type, buffer, length, bufferSize, kind);
  }
  ramFree(value);
  return status;
}

// found is nonzero when the log's index holds an entry for the image. With no log, found is 0 and
// the call succeeds.
KvStatus flatHasPendingChanges(FlatSharedDesc* shared, const void* image, uint32_t* found) {
  *found = 0;
  FlatChangesDesc* changes = shared->getChanges();
  if (!changes) return kvSuccess;
  return changes->getIndex()->doesExist(image, found);
}

// Uses the same test as flatHasPendingValue, written out inline. Only a value logged for this
// column in the cursor's current log is read from the log; all others go to the driver.
KvStatus flatReadLongColumn(FlatFileDesc* cursor, uint16_t column, void* buffer, uint32_t size, uint32_t offset,
                            uint32_t* got, uint32_t* total) {
  *got = 0;
  *total = 0;
  FlatFileField* field = cursor->getColumn(column);
  FlatSharedDesc* shared = cursor->getShared();
  FlatChangesDesc* changes = shared->getChanges();
  if (!cursor->isRowFromLog() || !field || field->getLogOffset() == FlatFileField::offsetNotPlaced || !changes ||
      changes->getSerial() != cursor->getPendingSerial())
    return cursor->getLargeColumn(column, buffer, size, offset, got, total);
  // No logged value reads as NULL: got and total stay 0.
  if (field->getLogOffset() == FlatFileField::offsetNoValue) return kvSuccess;
  uint16_t logged = 0;
  uint32_t type = 0, length = 0, bytes = 0;
  if (changes->readItem(uint32_t(field->getLogOffset()), &logged, &type, &length, &bytes) != kvSuccess)
    return kvFailure;
  // A logged long value must be its 4-byte handle; any other length fails with a general error.
  if (length != 4) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  unsigned char word[4];
  if (shared->getPendingRows()->tmpRead(bytes, word, 4) != kvSuccess) return kvFailure;
  // Only the requested piece is read, starting at offset, directly from the handle's stored value.
  return flatReadLongValue(shared->getConnection(), kvGetU32LE(word), offset, buffer, size, got, total);
}
