// The test file driver's tables: open, records, values, record and header
// locks through the OS layer's byte-range locks, and single-column indexes
// kept as in-memory sorted maps; see flattest_table.h.
#include "drivers/flattest/flattest_table.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/flattest/flattest_connection.h"
#include "drivers/flattest/flattest_message_ids.h"
#include "flat/connection/flat_connection.h"
#include "flat/connection/flat_rid.h"
#include "flat/connection/flat_values.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "util/os/bos.h"
#include "util/byte_order.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The first byte of every record: '*' marks a deleted record, which scans and index builds skip
// and reads report as gone; a space marks a live one, and writeRecord always stores it before
// writing.
const unsigned char deletedMark = '*';
const unsigned char liveMark = ' ';

// Reports a damaged table file with its name and a short reason, and always returns kvFailure, so
// callers can return or assign its result directly.
KvStatus badFile(const unsigned char* name, const std::string& reason) {
  addOdbcError(stateGeneral, msgFlatTestBadFile) << name << reason.c_str();
  return kvFailure;
}

// Records written and deleted by the readers of this process, for the
// carried rows of sorted results (FlatTestFileDesc::carryHolds).
std::atomic<uint64_t> flatTestTableWrites{0};

// A line of the carry log (FlatTestFileDesc::TestKnobs), when one is
// named: the line, and ns after it unless negative.
void logCarry(const std::string& path, const char* line, int64_t ns = -1) {
  // An empty path means no log is named and nothing is written; a log that fails to open is
  // skipped, so logging never fails the caller.
  if (path.empty()) return;
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    if (ns >= 0) std::fprintf(f, "%s %lld\n", line, static_cast<long long>(ns));
    else std::fprintf(f, "%s\n", line);
    std::fclose(f);
  }
}

}  // namespace

// Bytes that sort as the numbers they encode.
std::string flatTestSortableDouble(double value) {
  // Works on the IEEE bit pattern: a negative number has every bit flipped, so larger magnitudes
  // sort lower, and a non-negative one gets the sign bit set, so it sorts above every negative.
  // The bytes go most significant first, so plain byte comparison follows numeric order. E.g. 1.0
  // (0x3FF0...) becomes 0xBFF0..., while -1.0 (0xBFF0...) becomes 0x400F..., which sorts below it.
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
  std::string key(8, '\0');
  for (int i = 0; i < 8; ++i) key[i] = char(bits >> (56 - 8 * i));
  return key;
}

namespace {
std::string sortableDouble(double value) { return flatTestSortableDouble(value); }
}  // namespace

// ---------------------------------------------------------------- FlatTestSharedField

FlatTestSharedField::~FlatTestSharedField() = default;
int16_t FlatTestSharedField::getFlatFieldType() { return getSqlType(); }
// Long columns are reported unsearchable and all others searchable; every column is reported
// updatable.
int16_t FlatTestSharedField::isSearchable() { return isLong() ? SQL_UNSEARCHABLE : SQL_SEARCHABLE; }
int16_t FlatTestSharedField::isUpdatable() { return 1; }

// ---------------------------------------------------------------- FlatTestSharedDesc

FlatTestSharedDesc::FlatTestSharedDesc(FlatConnection* connection, FlatFileDesc* reader, int file,
                                       const FlatTestLayout& layout)
    : FlatSharedDesc(connection, reader), file_(file), layout_(layout) {
  // The count starts as the header's count at open; refreshRecordCount keeps it in step with the
  // file afterwards.
  setRecordCount(layout.recordCount);
  addFlags(flagCacheable);
}

FlatTestSharedDesc::~FlatTestSharedDesc() {
  // Every byte-range lock still held is released before the file is closed.
  unlockAll();
  kvIgnoreStatus(bosFileClose(file_));  // every record went out through a checked write
}

// The record count is a 32-bit little-endian word at byte 12 of the header, the same word
// refreshRecordCount reads back.
KvStatus FlatTestSharedDesc::setRecordCnt() {
  unsigned char word[4];
  kvPutU32LE(word, getRecordCount());
  return bosFileWrite(file_, 12, word, 4);
}

KvStatus FlatTestSharedDesc::updateDir() {
  // The directory is synced only when the connection's engine flags ask for ultra-safe commit;
  // otherwise this does nothing and succeeds.
  if (getConnection()->getEngineFlags() & flatUltraSafeCommit) return bosupdir(file_);
  return kvSuccess;
}

KvStatus FlatTestSharedDesc::refreshRecordCount() {
  unsigned char word[4];
  uint32_t read = 0;
  // A read of fewer than 4 bytes means the header is cut short; a count over flatMaxRecordNumber
  // is refused and the in-memory count stays as it was.
  if (bosFileRead(file_, 12, word, 4, &read) != kvSuccess) return kvFailure;
  if (read != 4) return badFile(getName(), "short header");
  uint32_t count = kvGetU32LE(word);
  if (count > flatMaxRecordNumber) {
    addFlatError(stateGeneral, msgRecordNumberLimit) << getName() << uint32_t(flatMaxRecordNumber);
    return kvFailure;
  }
  setRecordCount(count);
  return kvSuccess;
}

// Record numbers start at 1. A read shorter than the record width counts as a damaged file, so
// callers get either a whole record or a failure.
KvStatus FlatTestSharedDesc::readRecordBytes(uint32_t record, unsigned char* buffer) {
  uint32_t read = 0;
  if (bosFileRead(file_, int64_t(recordOffset(record)), buffer, layout_.recordWidth, &read) != kvSuccess)
    return kvFailure;
  if (read != layout_.recordWidth) return badFile(getName(), "a record is cut short");
  return kvSuccess;
}

// Slot 0 is the header lock, slots from flatTestIndexLockSlot up are index and update locks, and
// the slots between are record numbers. Each slot is one byte at flatTestLockBase + slot. A slot
// already held returns at once, so locking twice needs only one unlock.
KvStatus FlatTestSharedDesc::lock(uint32_t slot) {
  if (holds(slot)) return kvSuccess;
  // The header, index and update locks are held only for the length of
  // one write or commit: another connection waits for them, as it does on
  // the dBASE driver. A record lock (a FOR UPDATE OF cursor's) is refused
  // at once.
  const bool waits = slot == 0 || slot >= flatTestIndexLockSlot;
  // A waiting lock is retried until flatTestLockAttempts is reached, sleeping 1 for each of the
  // first ten failures and 10 after that; the OS error of each failed try is cleared so that only
  // the record-locked error is reported.
  for (uint32_t attempt = 0;; ++attempt) {
    if (bosRegionLock(file_, 0, flatTestLockBase + slot, 1) == kvSuccess) break;
    KvErrorKeeper::clearLastError();
    if (!waits || attempt >= flatTestLockAttempts) {
      addFlatError(stateGeneral, msgRecordLocked);
      return kvFailure;
    }
    bossleep(uint16_t(attempt < 10 ? 1 : 10));
  }
  held_.insert(slot);
  // Another process may have appended meanwhile: the count and the
  // indexes follow the file once the lock is ours.
  if (slot == 0 || slot == flatTestIndexLockSlot) return refreshIndexes();
  return kvSuccess;
}

// Only a changed record count triggers a rebuild; rewrites that keep the count leave the maps as
// they are.
KvStatus FlatTestSharedDesc::refreshIndexes() {
  if (refreshRecordCount() != kvSuccess) return kvFailure;
  if (getRecordCount() == indexedRecords_) return kvSuccess;
  return buildIndexes();
}

void FlatTestSharedDesc::unlock(uint32_t slot) {
  // A slot that is not held is ignored; if the OS unlock fails, the slot stays in held_ so that
  // unlockAll tries again.
  if (!holds(slot)) return;
  if (bosRegionLock(file_, 1, flatTestLockBase + slot, 1) == kvSuccess) held_.erase(slot);
}

void FlatTestSharedDesc::unlockAll() {
  // Failures are ignored here and held_ always ends up empty.
  while (!held_.empty()) {
    uint32_t slot = *held_.begin();
    kvIgnoreStatus(bosRegionLock(file_, 1, flatTestLockBase + slot, 1));  // closing drops it anyway
    held_.erase(held_.begin());
  }
}

// Releases every held slot below flatTestIndexLockSlot, which includes slot 0 when it is held.
void FlatTestSharedDesc::unlockRecords() {
  for (auto it = held_.begin(); it != held_.end();) {
    const uint32_t slot = *it;
    if (slot >= flatTestIndexLockSlot) break;  // the set is ordered: the rest are index and update locks
    // The iterator moves on before unlock, because unlock erases the slot from held_.
    ++it;
    unlock(slot);
  }
}

// Returns null for a column without the flatTestIndexed flag. The pointer is into indexes_ and
// stays valid only until buildIndexes clears the map.
FlatTestSharedDesc::Index* FlatTestSharedDesc::getIndex(uint16_t column) {
  auto found = indexes_.find(column);
  return found == indexes_.end() ? nullptr : &found->second;
}

// The key of a NULL value (a non-zero first byte) is the empty string. Every other key is "v"
// followed by type-specific bytes, so it is never empty and all NULLs share one key that sorts
// first. INTEGER, DOUBLE and DATE values go through sortableDouble, so an INTEGER 5 and a DOUBLE
// 5.0 get the same key. BIT uses its one byte, a long value its stored length capped at the width,
// and any other type the full width including padding.
std::string FlatTestSharedDesc::keyOf(const unsigned char* record, uint16_t column) const {
  const FlatTestColumn& c = layout_.columns[column];
  const unsigned char* at = record + c.offset;
  if (at[0]) return std::string();
  ++at;
  switch (c.type) {
    case 'I': {
      int32_t v;
      std::memcpy(&v, at, 4);
      return "v" + sortableDouble(v);
    }
    case 'D':
    case 'T': {
      double v;
      std::memcpy(&v, at, 8);
      return "v" + sortableDouble(v);
    }
    case 'Y':
      return "v" + std::string(1, char(at[0]));
    case 'L':
      // A long value is a 4-byte little-endian length followed by its bytes; the length is capped
      // at the column's width.
      return "v" + std::string(reinterpret_cast<const char*>(at + 4), std::min<uint32_t>(kvGetU32LE(at), c.width));
    default:
      return "v" + std::string(reinterpret_cast<const char*>(at), c.width);
  }
}

KvStatus FlatTestSharedDesc::buildIndexes() {
  indexes_.clear();
  // The count is recorded before the reads, so refreshIndexes compares later counts against it; if
  // a read fails, the maps are left partly built.
  indexedRecords_ = getRecordCount();
  for (uint16_t i = 0; i < layout_.columns.size(); ++i)
    if (layout_.columns[i].flags & flatTestIndexed) indexes_[i];
  if (indexes_.empty()) return kvSuccess;
  std::vector<unsigned char> record(layout_.recordWidth);
  for (uint32_t n = 1; n <= getRecordCount(); ++n) {
    if (readRecordBytes(n, record.data()) != kvSuccess) return kvFailure;
    if (record[0] == deletedMark) continue;
    // Each live record adds one entry per index, from its key to its record number.
    for (auto& entry : indexes_) entry.second.emplace(keyOf(record.data(), entry.first), n);
  }
  return kvSuccess;
}

// ---------------------------------------------------------------- FlatTestFileDesc

FlatTestFileDesc::~FlatTestFileDesc() = default;

FlatTestFileDesc::TestKnobs FlatTestFileDesc::readTestKnobs() {
  TestKnobs knobs;
  // Both knobs come from the environment. atoi turns a non-numeric pause into 0, which means no
  // pause.
  if (const char* pause = std::getenv("KV_FLATTEST_SCAN_PAUSE_US")) knobs.scanPauseUs = unsigned(std::atoi(pause));
  if (const char* log = std::getenv("KV_FLATTEST_CARRY_LOG")) knobs.carryLog = log;
  return knobs;
}

// Returns 0 when the rid names no stored record: no rid, a provisional key, an offset inside the
// header or off a record boundary, or a number over the limit. E.g. with headerBytes 64 and
// recordWidth 20, offset 104 gives (104 - 64) / 20 + 1 = 3.
uint32_t FlatTestFileDesc::recordOf(FlatRid* rid) const {
  if (!rid) return 0;
  if (!table()->getKeyLength()) return static_cast<FlatNumericRid*>(rid)->getRecordNumber();
  // The key is the record's byte offset, big-endian; a provisional key of
  // a pending insert (top byte 0xFF) names no stored record.
  const auto* key = static_cast<const unsigned char*>(rid->get());
  uint64_t offset = 0;
  // The 8 key bytes are read most significant first.
  for (int i = 0; i < 8; ++i) offset = offset << 8 | key[i];
  const FlatTestLayout& layout = table()->getLayout();
  if (key[0] == 0xFF || offset < layout.headerBytes || (offset - layout.headerBytes) % layout.recordWidth) return 0;
  const uint64_t n = (offset - layout.headerBytes) / layout.recordWidth + 1;
  return n > flatMaxRecordNumber ? 0 : uint32_t(n);
}

uint32_t FlatTestFileDesc::ridNumber() const { return recordOf(rid_); }

// The offset from recordOffset(n) is written big-endian, the form recordOf reads back into n.
void FlatTestFileDesc::setRidRecord(uint32_t n) {
  if (!table()->getKeyLength()) {
    static_cast<FlatNumericRid*>(rid_)->setRecordNumber(n);
    return;
  }
  unsigned char key[8];
  const uint64_t offset = table()->recordOffset(n);
  for (int i = 0; i < 8; ++i) key[i] = uint8_t(offset >> (56 - 8 * i));
  rid_->set(key);
}

// A table this connection already opened is found by path and its shared descriptor reused, with
// no reopen or header parse. Otherwise the file is opened, its header parsed and checked, and a
// new shared descriptor built with its fields and indexes. Either way, the record buffer is sized
// to the record width and the rid is made.
KvStatus FlatTestFileDesc::openDataFile(FlatConnection* connection, const unsigned char* name) {
  for (FlatSharedDesc* shared = connection->getSharedTables(); shared; shared = shared->getNext()) {
    if (flatSameTablePath(shared->getName(), name)) {
      shared_ = shared;
      buffer_.assign(table()->getLayout().recordWidth, 0);
      // Every reader locks, the commit's writer too: its appends take the
      // header lock, or two processes would write the same record number.
      setLockLevel(1);
      return makeRid();
    }
  }
  unsigned char path[bosPathBytes];
  // The path is cut to bosPathBytes - 1 bytes and always ends in a zero.
  std::strncpy(kvC(path), kvC(name), sizeof(path) - 1);
  path[sizeof(path) - 1] = 0;
  int file = 0;
  if (bosFileOpen(path, bosOpenReadWrite, &file) != kvSuccess) {
    // The OS error is cleared so that only the table-not-exist error is reported.
    KvErrorKeeper::clearLastError();
    addFlatError(stateGeneral, msgTableNotExist) << name;
    return kvFailure;
  }
  // The header first, then everything it promises is checked before use.
  std::vector<unsigned char> header(flatTestHeaderBytes + flatTestColumnBytes * flatTestMaxColumns);
  uint32_t read = 0;
  FlatTestLayout layout;
  std::string reason;
  KvStatus status = bosFileRead(file, 0, header.data(), uint32_t(header.size()), &read);
  if (status == kvSuccess && !flatTestParseHeader(header.data(), read, &layout, &reason))
    status = badFile(name, reason);
  if (status == kvSuccess && layout.recordCount > flatMaxRecordNumber) {
    addFlatError(stateGeneral, msgRecordNumberLimit) << name << uint32_t(flatMaxRecordNumber);
    status = kvFailure;
  }
  if (status == kvSuccess) {
    // A seek to the end returns the size, or 0xFFFFFFFF on failure. The file must hold every
    // record the header counts, and the product is taken in 64 bits. E.g. a 64-byte header with 3
    // records of 20 bytes needs at least 124 bytes.
    uint32_t size = bosFileSeek(file, 0, 2);
    if (size == 0xFFFFFFFF || size < layout.headerBytes + uint64_t(layout.recordCount) * layout.recordWidth)
      status = badFile(name, "the file is shorter than its records");
  }
  if (status != kvSuccess) {
    // The close status is ignored so the first failure stays the one reported.
    kvIgnoreStatus(bosFileClose(file));  // clean-up; the first failure stands
    return kvFailure;
  }
  auto* shared = new FlatTestSharedDesc(connection, this, file, layout);
  if (!shared) {
    kvIgnoreStatus(bosFileClose(file));  // clean-up; the memory failure stands
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  // On a connection using offset keys, rids are 8-byte byte offsets (see recordOf), and
  // provisional keys are allowed for pending inserts.
  if (static_cast<FlatTestConnection*>(connection)->usesOffsetKeys()) {
    shared->setKeyLength(8);
    shared->addFlags(FlatSharedDesc::flagProvisionalKeys);
  }
  for (const FlatTestColumn& column : layout.columns) {
    auto* field = new FlatTestSharedField();
    if (!field || field->setName(kvU(column.name.c_str())) != kvSuccess) {
      delete field;
      return kvFailure;
    }
    // Maps the file's type letters to SQL types and type names; a letter not listed leaves the
    // field's SQL type and type name unset.
    static const struct {
      char type;
      int16_t sqlType;
      const char* name;
    } types[] = {{'C', SQL_CHAR, "CHAR"},     {'I', SQL_INTEGER, "INTEGER"},         {'D', SQL_DOUBLE, "DOUBLE"},
                 {'B', SQL_BINARY, "BINARY"}, {'L', SQL_LONGVARCHAR, "LONG VARCHAR"}, {'T', SQL_DATE, "DATE"},
                 {'Y', SQL_BIT, "BIT"}};
    for (const auto& t : types)
      if (t.type == column.type) {
        field->setSqlType(t.sqlType);
        if (field->setTypeName(kvU(t.name)) != kvSuccess) {
          delete field;
          return kvFailure;
        }
      }
    // Precision is 10 digits for INTEGER, 15 for DOUBLE and 10 for DATE; any other type uses its
    // byte width.
    field->setPrecision(column.type == 'I' ? 10 : column.type == 'D' ? 15 : column.type == 'T' ? 10 : column.width);
    // Unique columns are flagged as unique keys, and checkUnique enforces them through their
    // indexes.
    if (column.flags & flatTestUnique) field->setFlags(FlatSharedField::flagUniqueKey);
    if (shared->addColumn(field) != kvSuccess) return kvFailure;
  }
  // The indexes are built once at open, after every column is added.
  if (shared->setIdentifiers(name) != kvSuccess || shared->buildIndexes() != kvSuccess) return kvFailure;
  buffer_.assign(layout.recordWidth, 0);
  setLockLevel(1);
  return makeRid();
}

KvStatus FlatTestFileDesc::getMaxRecords(uint32_t* out) {
  // The count is reread first, so rows appended by another process are counted.
  if (table()->refreshRecordCount() != kvSuccess) return kvFailure;
  // With offset keys the table plays a driver that cannot count its rows.
  if (out) *out = table()->getKeyLength() ? 0xFFFFFFFFu : table()->getRecordCount();
  return kvSuccess;
}

// Each call counts one more scan and clears the scan position. A planned or index order first
// brings the indexes up to date, then fills order_: planOrder builds a planned order, and
// otherwise order_ holds the chosen index's record numbers in key order. The count is reread last;
// it bounds a plain scan.
KvStatus FlatTestFileDesc::resetToFirstRecord() {
  ++scans_;
  current_ = 0;
  scanned_ = 0;
  orderPosition_ = 0;
  if ((planned_ || indexColumn_ >= 0) && table()->refreshIndexes() != kvSuccess) return kvFailure;
  if (planned_) {
    if (planOrder() != kvSuccess) return kvFailure;
  } else if (indexColumn_ >= 0) {
    order_.clear();
    if (FlatTestSharedDesc::Index* index = table()->getIndex(uint16_t(indexColumn_)))
      for (const auto& entry : *index) order_.push_back(entry.second);
  }
  return table()->refreshRecordCount();
}

// The next record comes either from order_ or from the next record number in the file, and deleted
// records are skipped by looping. At the end *found stays 0. E.g. with 3 records and record 2
// deleted, calls yield 1, then 3, then the end.
KvStatus FlatTestFileDesc::readNextRec(uint16_t* found) {
  *found = 0;
  uint32_t count = table()->getRecordCount();
  for (;;) {
    uint32_t next = 0;
    if (indexColumn_ >= 0 || planned_) {
      if (orderPosition_ >= order_.size()) return kvSuccess;
      next = order_[orderPosition_++];
    } else {
      if (scanned_ >= count) {
        logCarry(knobs_.carryLog, "scan end");
        return kvSuccess;
      }
      // The optional test pause comes before each record of a plain scan.
      if (knobs_.scanPauseUs) usleep(knobs_.scanPauseUs);
      next = scanned_ + 1;
      scanned_ = next;
    }
    current_ = next;
    if (table()->readRecordBytes(next, buffer_.data()) != kvSuccess) return kvFailure;
    if (buffer_[0] == deletedMark) continue;
    setRidRecord(next);
    *found = 1;
    return kvSuccess;
  }
}

// The record is the one the rid names. The count is reread, so records appended elsewhere are
// seen. A rid naming no record, or one beyond the count, gives past-end rather than an error; a
// deleted record gives gone.
KvStatus FlatTestFileDesc::readRecord(GetRecRetType* out) {
  uint32_t n = ridNumber();
  if (n == 0 || table()->refreshRecordCount() != kvSuccess || n > table()->getRecordCount()) {
    *out = getRecPastEnd;
    return kvSuccess;
  }
  if (table()->readRecordBytes(n, buffer_.data()) != kvSuccess) return kvFailure;
  ++recordsRead_;
  logCarry(knobs_.carryLog, "read");
  current_ = n;
  *out = buffer_[0] == deletedMark ? getRecGone : getRecFound;
  return kvSuccess;
}

// Returns the size packCarried writes: one deletion byte plus each column's stored size, null flag
// included. E.g. columns of 5 and 9 bytes give 15. The result is 0, meaning the columns cannot be
// carried, when a column number is out of range or a column is a long column.
uint32_t FlatTestFileDesc::carriedBytes(const uint16_t* columns, uint16_t count) {
  const FlatTestLayout& layout = table()->getLayout();
  uint32_t bytes = 1;  // the deletion byte
  for (uint16_t i = 0; i < count; ++i) {
    if (columns[i] >= layout.columns.size() || layout.columns[columns[i]].type == 'L') return 0;
    bytes += layout.columns[columns[i]].size();
  }
  return bytes;
}

// Snapshots this process's write counter and the file's stamp; carryLooks_ restarts with the time
// of this look.
KvStatus FlatTestFileDesc::beginCarry() {
  carryWrites_ = flatTestTableWrites.load();
  if (bosFileStampOf(table()->getFile(), &carryStamp_) != kvSuccess) return kvFailure;
  carryStamp_.alwaysCurrent = false;  // a proof by time alone (see the header)
  carryLooks_.assign(1, carryStamp_.takenNs);
  logCarry(knobs_.carryLog, "look", carryStamp_.takenNs);
  return kvSuccess;
}

// The out buffer must hold carriedBytes for the same columns: the deletion byte, then each
// column's raw stored bytes in order.
KvStatus FlatTestFileDesc::packCarried(const uint16_t* columns, uint16_t count, uint8_t* out) {
  const FlatTestLayout& layout = table()->getLayout();
  *out++ = buffer_[0];
  for (uint16_t i = 0; i < count; ++i) {
    const FlatTestColumn& column = layout.columns[columns[i]];
    std::memcpy(out, buffer_.data() + column.offset, column.size());
    out += column.size();
  }
  return kvSuccess;
}

// Any write or delete by this process since beginCarry means the carry does not hold. Otherwise a
// fresh stamp is taken, logged and compared. When the carry holds, the fresh stamp becomes the one
// the next check compares against.
KvStatus FlatTestFileDesc::carryHolds(bool* holds) {
  *holds = false;
  if (flatTestTableWrites.load() != carryWrites_) return kvSuccess;
  BosFileStamp seen;
  if (bosFileStampOf(table()->getFile(), &seen) != kvSuccess) return kvFailure;
  seen.alwaysCurrent = false;
  carryLooks_.push_back(seen.takenNs);
  logCarry(knobs_.carryLog, "look", seen.takenNs);
  *holds = bosFileStampStillHolds(carryStamp_, seen) != 0;
  if (*holds) carryStamp_ = seen;
  return kvSuccess;
}

// Refused, with *held false, when this process wrote since beginCarry. Otherwise the deletion byte
// and the listed columns are restored in packCarried's layout, while other columns of the buffer
// keep what they held.
KvStatus FlatTestFileDesc::unpackCarried(const uint16_t* columns, uint16_t count, const uint8_t* in, bool* held) {
  *held = flatTestTableWrites.load() == carryWrites_;
  if (!*held) return kvSuccess;
  const FlatTestLayout& layout = table()->getLayout();
  buffer_[0] = *in++;
  for (uint16_t i = 0; i < count; ++i) {
    const FlatTestColumn& column = layout.columns[columns[i]];
    std::memcpy(buffer_.data() + column.offset, in, column.size());
    in += column.size();
  }
  current_ = ridNumber();
  return kvSuccess;
}

// Values come from the record buffer. A NULL has length 0. INTEGER and DOUBLE are returned as an
// 8-byte double and DATE as its raw 8 bytes. BIT is 1 or 0, and BINARY is the full width. Long and
// other values are text with a terminating zero that the length counts, and CHAR keeps its space
// padding. A buffer too small gets a right-truncation error and nothing is copied. E.g. a CHAR of
// width 10 needs 11 bytes and reports length 11.
KvStatus FlatTestFileDesc::getFieldData(uint16_t column, void* buffer, int32_t* length, uint16_t bufferSize,
                                        uint8_t* kind) {
  const FlatTestLayout& layout = table()->getLayout();
  if (column >= layout.columns.size()) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  const FlatTestColumn& c = layout.columns[column];
  const unsigned char* at = buffer_.data() + c.offset;
  auto* out = static_cast<unsigned char*>(buffer);
  if (at[0]) {
    *length = 0;
    *kind = flatValueNull;
    return kvSuccess;
  }
  ++at;
  uint32_t bytes = c.width;
  switch (c.type) {
    case 'I':
    case 'D': {
      double value;
      if (c.type == 'I') {
        int32_t v;
        std::memcpy(&v, at, 4);
        value = v;
      } else {
        std::memcpy(&value, at, 8);
      }
      if (bufferSize < 8) break;
      std::memcpy(out, &value, 8);
      *length = 8;
      *kind = flatValueDouble;
      return kvSuccess;
    }
    case 'T':
      if (bufferSize < 8) break;
      std::memcpy(out, at, 8);
      *length = 8;
      *kind = flatValueDate;
      return kvSuccess;
    case 'Y':
      if (bufferSize < 1) break;
      out[0] = at[0] ? 1 : 0;
      *length = 1;
      *kind = flatValueLogical;
      return kvSuccess;
    case 'B':
      if (bufferSize < bytes) break;
      std::memcpy(out, at, bytes);
      *length = int32_t(bytes);
      *kind = flatValueBinary;
      return kvSuccess;
    case 'L':
      bytes = std::min<uint32_t>(kvGetU32LE(at), c.width);
      at += 4;
      [[fallthrough]];
    default:
      // One byte more than the value, for the terminating zero.
      if (bufferSize < bytes + 1) break;
      std::memcpy(out, at, bytes);
      out[bytes] = 0;
      *length = int32_t(bytes + 1);
      *kind = flatValueText;
      return kvSuccess;
  }
  addOdbcError(stateRightTruncation);
  return kvFailure;
}

KvStatus FlatTestFileDesc::getRecordID(void* out) {
  rid_->fullGet(out);
  return kvSuccess;
}

// Positions on the rid's record without reading it; no record, or one beyond the last known count,
// is reported as a vanished locked record.
KvStatus FlatTestFileDesc::setRecordID() {
  uint32_t n = ridNumber();
  if (n == 0 || n > table()->getRecordCount()) {
    addFlatError(stateGeneral, msgRecordLockGone);
    return kvFailure;
  }
  current_ = n;
  return kvSuccess;
}

KvStatus FlatTestFileDesc::setRecordPosition() {
  // Past-end and deleted records both fail as a vanished locked record.
  GetRecRetType answer = getRecFound;
  if (readRecord(&answer) != kvSuccess) return kvFailure;
  if (answer != getRecFound) {
    addFlatError(stateGeneral, msgRecordLockGone);
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus FlatTestFileDesc::encode(uint16_t column, const void* value, uint32_t length, uint32_t internalType,
                                  unsigned char* record) {
  const FlatTestLayout& layout = table()->getLayout();
  if (column >= layout.columns.size()) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  const FlatTestColumn& c = layout.columns[column];
  unsigned char* at = record + c.offset;
  const auto* bytes = static_cast<const unsigned char*>(value);
  // The engine's NULL is a value of length 0, with or without a pointer.
  if (!value || length == 0) {
    at[0] = 1;
    std::memset(at + 1, 0, c.size() - 1);
    return kvSuccess;
  }
  switch (c.type) {
    case 'C':
    case 'B':
    case 'L': {
      if (internalType != flatItChar && internalType != flatItBinary) {
        addOdbcError(stateAssignment);
        return kvFailure;
      }
      if (length > c.width) {
        addOdbcError(stateRightTruncation);
        return kvFailure;
      }
      at[0] = 0;
      unsigned char* data = at + 1 + (c.type == 'L' ? 4 : 0);
      std::memset(data, c.type == 'C' ? ' ' : 0, c.width);
      std::memcpy(data, bytes, length);
      if (c.type == 'L') kvPutU32LE(at + 1, length);
      return kvSuccess;
    }
    default: {
      double number = 0;
      if (!flatInternalToDouble(bytes, length, internalType, &number) || std::isnan(number)) {
        addOdbcError(stateAssignment);
        return kvFailure;
      }
      at[0] = 0;
      if (c.type == 'D' || c.type == 'T') {
        std::memcpy(at + 1, &number, 8);
        return kvSuccess;
      }
      if (c.type == 'Y') {
        at[1] = number != 0 ? 1 : 0;
        return kvSuccess;
      }
      if (number != std::floor(number) || number < -2147483648.0 || number > 2147483647.0) {
        addOdbcError(stateNumericRange);
        return kvFailure;
      }
      int32_t v = int32_t(number);
      std::memcpy(at + 1, &v, 4);
      return kvSuccess;
    }
  }
}

KvStatus FlatTestFileDesc::checkValue(uint16_t column, const void* value, uint32_t length, uint32_t internalType) {
  // Encodes into a copy, so the record buffer is left unchanged and only the error counts.
  std::vector<unsigned char> scratch(buffer_);
  return encode(column, value, length, internalType, scratch.data());
}

KvStatus FlatTestFileDesc::updateColumn(uint16_t column, const void* value, uint32_t length,
                                        uint32_t internalType) {
  return encode(column, value, length, internalType, buffer_.data());
}

// Writes one piece of a long value at offset. A piece at offset 0 clears the data area, and the
// stored length becomes offset + length, so pieces must arrive in order: 100 bytes at 0, then 50
// at 100, store 150. A column that is not long accepts only a single piece at offset 0, encoded as
// char. The data starts 5 bytes into the field, after the flag and the length word.
KvStatus FlatTestFileDesc::updateLargeColumn(uint16_t column, const void* value, uint32_t length,
                                             uint32_t offset) {
  const FlatTestLayout& layout = table()->getLayout();
  if (column >= layout.columns.size() || layout.columns[column].type != 'L') {
    if (offset == 0) return encode(column, value, length, flatItChar, buffer_.data());
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  // No bytes at all: a NULL long value.
  if (!value) return offset == 0 ? encode(column, nullptr, 0, flatItChar, buffer_.data()) : kvSuccess;
  const FlatTestColumn& c = layout.columns[column];
  if (uint64_t(offset) + length > c.width) {
    addOdbcError(stateRightTruncation);
    return kvFailure;
  }
  unsigned char* at = buffer_.data() + c.offset;
  if (offset == 0) std::memset(at + 5, 0, c.width);
  at[0] = 0;
  if (length) std::memcpy(at + 5 + offset, value, length);
  kvPutU32LE(at + 1, offset + length);
  return kvSuccess;
}

// A NULL long value reports total 0. The total is capped at the width, and an offset at or past
// the end reads nothing.
KvStatus FlatTestFileDesc::getLargeColumn(uint16_t column, void* buffer, uint32_t size, uint32_t offset,
                                          uint32_t* got, uint32_t* total) {
  *got = 0;
  *total = 0;
  const FlatTestLayout& layout = table()->getLayout();
  if (column >= layout.columns.size() || layout.columns[column].type != 'L') {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  const FlatTestColumn& c = layout.columns[column];
  const unsigned char* at = buffer_.data() + c.offset;
  if (at[0]) return kvSuccess;
  *total = std::min<uint32_t>(kvGetU32LE(at + 1), c.width);
  if (offset < *total) {
    *got = std::min(size, *total - offset);
    // A length probe passes no buffer.
    if (*got) std::memcpy(buffer, at + 5 + offset, *got);
  }
  return kvSuccess;
}

// An append goes to the rid's record number, and an update to the current record. The write
// counter rises before the write, so a carry stops holding even when the write fails. The whole
// buffer is written, and the record is marked live first.
KvStatus FlatTestFileDesc::writeRecord(uint16_t mode) {
  uint32_t n = mode == flatWriteAppend ? ridNumber() : current_;
  // With offset keys an append goes behind the last record; the key it
  // gets is the offset it was written at.
  const bool keyedAppend = mode == flatWriteAppend && table()->getKeyLength();
  if (keyedAppend) {
    if (table()->refreshRecordCount() != kvSuccess) return kvFailure;
    n = table()->getRecordCount() + 1;
  }
  if (n == 0 || n > flatMaxRecordNumber) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  buffer_[0] = liveMark;
  ++flatTestTableWrites;
  if (bosFileWrite(table()->getFile(), int64_t(table()->recordOffset(n)), buffer_.data(),
                   uint32_t(buffer_.size())) != kvSuccess)
    return kvFailure;
  current_ = n;
  if (keyedAppend) setRidRecord(n);
  return kvSuccess;
}

// Every byte is zeroed, the record is marked live, and every column's null flag is set.
KvStatus FlatTestFileDesc::initializeForInsert() {
  // A new row has no record yet: key checks compare it with every record.
  current_ = 0;
  std::fill(buffer_.begin(), buffer_.end(), 0);
  buffer_[0] = liveMark;
  for (const FlatTestColumn& c : table()->getLayout().columns) buffer_[c.offset] = 1;
  return kvSuccess;
}

// The stored record is read rather than the buffer, so the index entries removed match the keys on
// disk. A record already deleted fails as vanished. In each index, only the entry with this record
// number under that key is removed, then only the deletion byte is written.
KvStatus FlatTestFileDesc::deleteRecord() {
  if (current_ == 0) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  std::vector<unsigned char> record(buffer_.size());
  if (table()->readRecordBytes(current_, record.data()) != kvSuccess) return kvFailure;
  if (record[0] == deletedMark) {
    addFlatError(stateGeneral, msgRecordLockGone);
    return kvFailure;
  }
  for (uint16_t i = 0; i < table()->getLayout().columns.size(); ++i)
    if (FlatTestSharedDesc::Index* index = table()->getIndex(i)) {
      auto range = index->equal_range(table()->keyOf(record.data(), i));
      for (auto it = range.first; it != range.second; ++it)
        if (it->second == current_) {
          index->erase(it);
          break;
        }
    }
  ++flatTestTableWrites;
  return bosFileWrite(table()->getFile(), int64_t(table()->recordOffset(current_)), &deletedMark, 1);
}

// The name is matched case-insensitively against an indexed column, and the scan restarts in that
// column's key order; an unknown name, or a column without an index, is an error.
KvStatus FlatTestFileDesc::useIndex(const unsigned char* name) {
  const FlatTestLayout& layout = table()->getLayout();
  for (uint16_t i = 0; i < layout.columns.size(); ++i)
    if (strcasecmp(layout.columns[i].name.c_str(), kvC(name)) == 0 && table()->getIndex(i)) {
      indexColumn_ = i;
      return resetToFirstRecord();
    }
  addOdbcError(stateGeneral, msgFlatTestNoIndex) << name;
  return kvFailure;
}

KvStatus FlatTestFileDesc::closeIndex(const unsigned char*) {
  // The name is ignored. Later reads follow the file order, and the scan position is not reset.
  indexColumn_ = -1;
  return kvSuccess;
}

// Only record and update locks take a slot; other modes succeed without locking. The current
// record is used when set, else the rid's. An update lock uses slot flatTestUpdateLockSlot + n.
KvStatus FlatTestFileDesc::lockRecord(uint16_t mode) {
  if (mode != flatLockRecord && mode != flatLockUpdate) return kvSuccess;
  uint32_t n = current_ ? current_ : ridNumber();
  if (n == 0 || n > flatMaxRecordNumber) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  return table()->lock(mode == flatLockUpdate ? flatTestUpdateLockSlot + n : n);
}

// Without a rid, record mode releases every record slot, and update mode only the current record's
// update slot. With a rid, the slot comes from the record number the rid names.
KvStatus FlatTestFileDesc::unlockRecord(uint16_t mode, FlatRid* rid) {
  if (mode != flatLockRecord && mode != flatLockUpdate) return kvSuccess;
  const uint32_t base = mode == flatLockUpdate ? uint32_t(flatTestUpdateLockSlot) : 0;
  if (!rid) {
    if (mode == flatLockRecord) {
      table()->unlockRecords();
    } else if (current_) {
      table()->unlock(base + current_);
    }
    return kvSuccess;
  }
  const uint32_t n = recordOf(rid);
  if (n <= flatMaxRecordNumber) table()->unlock(base + n);
  return kvSuccess;
}

// Taking the header or index lock rereads the count and rebuilds the indexes if the count changed.
KvStatus FlatTestFileDesc::lockHeaders() { return table()->lock(0); }

KvStatus FlatTestFileDesc::lockIndex() { return table()->lock(flatTestIndexLockSlot); }

void FlatTestFileDesc::unlockIndex() { table()->unlock(flatTestIndexLockSlot); }

void FlatTestFileDesc::unlockHeaders(uint16_t) { table()->unlock(0); }

// The key comes from the record buffer, so this must run while the buffer still holds the old
// values; otherwise no entry matches and *removed stays 0.
KvStatus FlatTestFileDesc::deleteKeyFromIndex(uint16_t column, uint16_t* removed) {
  if (removed) *removed = 0;
  FlatTestSharedDesc::Index* index = table()->getIndex(column);
  if (!index || current_ == 0) return kvSuccess;
  auto range = index->equal_range(table()->keyOf(buffer_.data(), column));
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == current_) {
      index->erase(it);
      if (removed) *removed = 1;
      break;
    }
  return kvSuccess;
}

KvStatus FlatTestFileDesc::addKeyToIndex(uint16_t column) {
  if (FlatTestSharedDesc::Index* index = table()->getIndex(column))
    index->emplace(table()->keyOf(buffer_.data(), column), current_);
  return kvSuccess;
}

KvStatus FlatTestFileDesc::addKeyToIndex() {
  // Columns without an index are skipped by the single-column overload.
  for (uint16_t i = 0; i < table()->getLayout().columns.size(); ++i)
    if (addKeyToIndex(i) != kvSuccess) return kvFailure;
  return kvSuccess;
}

// The indexes are brought up to date first. For each unique column with an index, any entry with
// the same key and a different record number is a duplicate. NULL keys never conflict.
KvStatus FlatTestFileDesc::checkUnique(const unsigned char* record, uint32_t self) {
  if (table()->refreshIndexes() != kvSuccess) return kvFailure;
  for (uint16_t i = 0; i < table()->getLayout().columns.size(); ++i) {
    if (!(table()->getLayout().columns[i].flags & flatTestUnique)) continue;
    FlatTestSharedDesc::Index* index = table()->getIndex(i);
    std::string key = table()->keyOf(record, i);
    if (!index || key.empty()) continue;
    auto range = index->equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second != self) {
        addFlatError(stateGeneral, msgDuplicateKey);
        return kvFailure;
      }
  }
  return kvSuccess;
}

// An insert passes 0 as itself; record numbers start at 1, so every matching entry is a duplicate.
KvStatus FlatTestFileDesc::checkKeyViolation() { return checkUnique(buffer_.data(), 0); }

// An update passes its own record number, so its own index entry is not counted as a duplicate.
KvStatus FlatTestFileDesc::checkKeyViolation2() { return checkUnique(buffer_.data(), current_); }
