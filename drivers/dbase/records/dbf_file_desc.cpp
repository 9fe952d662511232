// Readers of .DBF tables: open, scans, reads by record number, appends,
// rewrites and deletes, the transaction bytes and the index names; see
// dbf_file_desc.h. Values are in dbf_values.cpp.
#include "drivers/dbase/records/dbf_file_desc.h"
#include "drivers/dbase/table/dbf_table_swap.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/dbase/connection/dbf_connection.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbf_index_desc.h"
#include "drivers/dbase/index/dbf_ini.h"
#include "drivers/dbase/index/dbf_opt_desc.h"
#include "drivers/dbase/index/dbf_unique_check.h"
#include "drivers/dbase/locks/dbf_locks.h"
#include "drivers/dbase/records/dbf_commit_batch.h"
#include "flat/connection/flat_rid.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "util/files/block_cache.h"
#include "util/byte_order.h"
#include "util/memory/ram.h"

#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

namespace {

// The first byte of the transaction bytes: the lock level in bits 0-1
// (RECORD 2, FILE 1, NONE 0) and bit 2 for "deleted records included".
enum : uint8_t { txnLevelBits = 0x3, txnLevelRecord = 2, txnLevelFile = 1, txnIncludeDeleted = 0x4 };
enum : uint16_t { transactionInfoBytes = 5 };

}  // namespace

// ---------------------------------------------------------------- DbfIndexName

DbfIndexName::~DbfIndexName() { ramFree(text_); }

KvStatus DbfIndexName::set(const unsigned char* text, uint16_t kind) {
  unsigned char* copy = ramAllocStr(text);
  if (!copy) return kvFailure;
  ramFree(text_);
  text_ = copy;
  kind_ = kind;
  return kvSuccess;
}

// ---------------------------------------------------------------- DbfFileDesc

DbfFileDesc::DbfFileDesc(DbfConnection* connection) : connection_(connection) {
  if (connection) {
    if (connection->getEngineFlags() & flatOem) readerFlags_ |= readerOem;
    setLockLevel(connection->getLockingLevel());
  }
}

DbfFileDesc::~DbfFileDesc() {
  // A record written whose keys never followed (the statement failed
  // between the two): the indexes are out of step with the table.
  if (recordMarked_ && table()) table()->indexMark().leaveHalfKept();
  batch_.reset();
  changeCheck_.reset();
  commitCheck_.reset();
  releaseIndexFiles();
  ramFree(recordBuffer_);
  ramFree(writeBuffer_);
  ramFree(pageCopy_);
  delete indexNames_;
}

uint32_t DbfFileDesc::currentRecord() const {
  return rid_ ? static_cast<FlatNumericRid*>(rid_)->getRecordNumber() : 0;
}

void DbfFileDesc::setCharset(bool oem) {
  readerFlags_ |= charsetGiven;
  if (oem) readerFlags_ |= readerOem;
  else readerFlags_ &= ~uint32_t(readerOem);
}

KvStatus DbfFileDesc::makeIndexNames() {
  if (indexNames_) {
    indexNames_->deleteContents();
    return kvSuccess;
  }
  indexNames_ = new KvArray();
  if (!indexNames_) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  indexNames_->setOwnsObjects(true);
  return kvSuccess;
}

KvStatus DbfFileDesc::allocateBuffer() {
  uint32_t length = table()->getRecordLength();
  ramFree(recordBuffer_);
  ramFree(writeBuffer_);
  recordBuffer_ = static_cast<unsigned char*>(ramAlloc(length + 2));
  writeBuffer_ = static_cast<unsigned char*>(ramAlloc(length + 1));
  if (!recordBuffer_ || !writeBuffer_) return kvFailure;
  std::memset(recordBuffer_, ' ', length);
  recordBuffer_[length] = dbfEndOfFile;
  recordBuffer_[length + 1] = 0;
  return kvSuccess;
}

KvStatus DbfFileDesc::openDataFile(FlatConnection* connection, const unsigned char* name) {
  return attach(connection, name, false);
}

KvStatus DbfFileDesc::openExclusive(FlatConnection* connection, const unsigned char* name) {
  return attach(connection, name, true);
}

KvStatus DbfFileDesc::attach(FlatConnection* connection, const unsigned char* name, bool exclusive) {
  auto* dbc = static_cast<DbfConnection*>(connection);
  if (!connection_) connection_ = dbc;
  iniSnapshot_.clear();
  // The names of the open (RERUZ.INI, a swap's journal, the table) are
  // looked up in the directory as one stat of it finds it.
  BosLookupHold hold;
  DbfSharedDesc* found = dbc->findSharedTable(name);
  // A replacement a killed process decided (CREATE INDEX, PACK) may rename
  // RERUZ.INI too: it is finished before the file is read below.
  if (!found && dbfFinishTableSwap(name) != kvSuccess) return kvFailure;
  // Without a CHARSET after its name the table's text is in the character
  // set of its RERUZ.INI section (else the connection's). It is read before
  // the table is described, so that column names, values and index keys
  // agree; a table already open in the connection's set needs no read.
  if (!(readerFlags_ & charsetGiven) && (!found || bool(found->isOem()) != bool(isOem()))) {
    bool oem = false;
    if (dbfIniTableCharset(dbc, name, &oem, &iniSnapshot_) != kvSuccess) return kvFailure;
    if (oem) readerFlags_ |= readerOem;
    else readerFlags_ &= ~uint32_t(readerOem);
  }
  if (found) {
    if (exclusive) {
      // An idle table the cache kept holds the file: it goes, so that the
      // exclusive open can have the file to itself.
      if (!found->isIdle()) {
        addOdbcError(stateGeneral, msgDbfCannotOpenExclusive) << found->getName();
        return kvFailure;
      }
      connection->removeSharedDesc(found, 1, 1);
    } else {
      return attachShared(found, name, true);
    }
  }
  if (exclusive) {
    // A table kept closed of the file is not to be taken back after what
    // the exclusive open does to it.
    dbc->dropKeptTables(name);
  } else if (DbfSharedDesc* kept = dbc->takeKeptTable(name, iniSnapshot_.text, isOem())) {
    // Opened again with its count as the file has it.
    return attachShared(kept, name, false);
  }
  DbfSharedDesc* shared = nullptr;
  if (DbfSharedDesc::open(dbc, this, name, exclusive, isOem(), &shared) != kvSuccess) return kvFailure;
  if (allocateBuffer() != kvSuccess) return kvFailure;
  return makeRid();
}

KvStatus DbfFileDesc::attachShared(DbfSharedDesc* found, const unsigned char* name, bool refreshCount) {
  if (found->getUserMask() == 0xFFFFFFFF) {
    addFlatError(stateGeneral, msgSharedOpenLimit) << found->getName();
    return kvFailure;
  }
  if (bool(found->isOem()) != bool(isOem())) {
    addFlatWarning(stateWarning, msgCharsetMismatch);
    setCharset(found->isOem());
  }
  shared_ = found;
  if ((refreshCount && found->refreshRecordCount() != kvSuccess) || allocateBuffer() != kvSuccess) return kvFailure;
  return makeRid();
}

KvStatus DbfFileDesc::attachForCommit(DbfSharedDesc* shared) {
  shared_ = shared;
  commitWriter_ = true;
  batch_ = std::make_unique<DbfCommitBatch>(this);
  setLockLevel(connection_ ? connection_->getLockingLevel() : 0);
  if (shared->isOem()) readerFlags_ |= readerOem;
  else readerFlags_ &= ~uint32_t(readerOem);
  if (allocateBuffer() != kvSuccess) return kvFailure;
  return makeRid();
}

KvStatus DbfFileDesc::getMaxRecords(uint32_t* out) {
  if (table()->refreshRecordCount() != kvSuccess) return kvFailure;
  if (out) *out = table()->getRecordCount();
  return kvSuccess;
}

KvStatus DbfFileDesc::resetToFirstRecord() {
  position_ = 0;
  // A scan in file order or over a range of record numbers ends at the
  // count: it is read again. A plan's list needs no new count: its walk
  // took in only records within the count it knew (reading the count again
  // for a record beyond it), and a count only grows while the table is
  // open (what makes it smaller, PACK and ZAP, needs the table to itself),
  // so a new count would pass over none of them.
  const DbfOptDesc* plan = scanPlan();
  if ((!plan || plan->recordRange) && getMaxRecords(nullptr) != kvSuccess) return kvFailure;
  loneRecord_ = plan && !plan->recordRange && plan->getCount() == 1;
  return bvmFlush(table()->getDbfConnection()->getBlockCache(), table()->getDataHandle());
}

DbfOptDesc* DbfFileDesc::scanPlan() const {
  auto* plan = dynamic_cast<DbfOptDesc*>(optDesc_);
  return plan && plan->evaluated ? plan : nullptr;
}

KvStatus DbfFileDesc::readNextRec(uint16_t* found) {
  *found = 0;
  auto* rid = static_cast<FlatNumericRid*>(rid_);
  DbfOptDesc* plan = scanPlan();
  const FlatScanFilter* filter = getScanFilter();
  uint32_t passedOver = 0;
  // Each turn moves the position on by one, and a position beyond the
  // count (or the plan's list or range) ends the scan: the loop ends.
  for (;;) {
    uint32_t candidate = position_ + 1;
    if (plan && !plan->recordRange) {
      if (position_ >= plan->getCount()) return kvSuccess;
      if (plan->entryAt(position_, &candidate) != kvSuccess) return kvFailure;
      ++position_;
      // The list is in key order: a record beyond the limit or the count
      // is passed over, not the end.
      if (candidate == 0 || candidate > table()->getRecordCount() || (recordLimit_ && candidate > recordLimit_))
        continue;
    } else {
      if (plan) {
        if (plan->rangeFirst > plan->rangeLast || uint64_t(plan->rangeFirst) + position_ > plan->rangeLast)
          return kvSuccess;
        candidate = plan->rangeFirst + position_;
      }
      if (candidate > table()->getRecordCount() || (recordLimit_ && candidate > recordLimit_)) return kvSuccess;
      ++position_;
    }
    rid->setRecordNumber(candidate);
    GetRecRetType state = getRecFound;
    if (readRecord(&state) != kvSuccess) return kvFailure;
    if (state == getRecPastEnd) {
      if (plan && !plan->recordRange) continue;
      rid->reset();
      return kvSuccess;
    }
    if (state == getRecGone) continue;
    if (!(readerFlags_ & currentDeleted) && !(readerFlags_ & readLive)) continue;
    // A record that certainly fails the engine's filter is not delivered,
    // up to a run of them, after which one goes up for the engine's abort
    // poll (it fails there too).
    if (filter && passedOver < flatScanFilterRun && scanFilterFails(*filter)) {
      ++passedOver;
      ++filter->passedOver;
      continue;
    }
    *found = 1;
    return kvSuccess;
  }
}

KvStatus DbfFileDesc::readRecord(GetRecRetType* out) {
  uint32_t n = currentRecord();
  if (n == 0 || n > table()->getRecordCount()) {
    *out = getRecPastEnd;
    return kvSuccess;
  }
  uint32_t length = table()->getRecordLength();
  uint32_t got = 0;
  if (!memoStage_.isEmpty()) memoStage_.clear();
  // Only K+V makes a reader wait for a writer; the wait answers at once
  // for every other scheme.
  if (dbfWaitForRecordWriter(table(), n) != kvSuccess) return kvFailure;
  ++recordsRead_;
  if (table()->holdsRecord(n)) {
    // Appended by the commit under way and not written yet.
    if (table()->readRecordBytes(n, recordBuffer_, &got, 0) != kvSuccess) return kvFailure;
  } else if (!ahead_.isEmpty() && ahead_.take(n, recordBuffer_)) {
    got = length;
  } else {
    // The record of a one-record list (a lookup of one key) is read alone
    // (hint 2): no other read of the scan shares its page, and the next
    // scan's start drops the file's pages anyway.
    const int hint = loneRecord_ ? 2 : accessMode_ == flatAccessById ? 1 : 0;
    if (hint == 0 && !pageCopy_) {
      pageCopy_ = static_cast<BvmPageCopy*>(ramAllocZ(sizeof(BvmPageCopy)));
      if (!pageCopy_) return kvFailure;
    }
    // A scan finds most records on the page it read last.
    const unsigned char* copied =
        hint == 0 ? bvmCopiedBytes(table()->getDbfConnection()->getBlockCache(), pageCopy_, table()->getDataHandle(),
                                   int64_t(table()->recordOffset(n)), length)
                  : nullptr;
    if (copied) {
      std::memcpy(recordBuffer_, copied, length);
      got = length;
    } else if (table()->readRecordBytes(n, recordBuffer_, &got, hint, pageCopy_) != kvSuccess) {
      return kvFailure;
    }
  }
  // A record the file ends inside is not a record: a count larger than the
  // file's records ends a scan there, and no byte of an earlier record is
  // ever taken for one of this.
  if (got != length) {
    std::memset(recordBuffer_, ' ', length);
    *out = getRecPastEnd;
    return kvSuccess;
  }
  if (recordBuffer_[0] == dbfEndOfFile) recordBuffer_[0] = dbfLiveMark;
  readerFlags_ &= ~uint32_t(currentDeleted);
  if (recordBuffer_[0] == dbfDeletedMark) {
    readerFlags_ |= currentDeleted;
    *out = (readerFlags_ & readDeleted) ? getRecFound : getRecGone;
    return kvSuccess;
  }
  recordBuffer_[0] = dbfLiveMark;
  *out = getRecFound;
  return kvSuccess;
}

KvStatus DbfFileDesc::getRecordID(void* out) {
  rid_->fullGet(out);
  return kvSuccess;
}

KvStatus DbfFileDesc::setRecordID() { return kvSuccess; }

uint32_t DbfFileDesc::carriedBytes(const uint16_t* columns, uint16_t count) {
  if (table()->getDbfConnection()->getLockScheme() == dbfLockKv) return 0;
  uint32_t bytes = 1;  // the deletion byte
  for (uint16_t i = 0; i < count; ++i) {
    const DbfSharedField* field = table()->getField(columns[i]);
    if (!field || field->isMemoType()) return 0;
    bytes += field->getLength();
  }
  return bytes;
}

KvStatus DbfFileDesc::beginCarry() {
  carryWrites_ = dbfTableWrites();
  return bosFileStampOf(table()->getDataHandle(), &carryStamp_);
}

KvStatus DbfFileDesc::packCarried(const uint16_t* columns, uint16_t count, uint8_t* out) {
  *out++ = recordBuffer_[0];
  for (uint16_t i = 0; i < count; ++i) {
    const DbfSharedField* field = table()->getField(columns[i]);
    std::memcpy(out, recordBuffer_ + field->getOffset(), field->getLength());
    out += field->getLength();
  }
  return kvSuccess;
}

KvStatus DbfFileDesc::carryHolds(bool* holds) {
  *holds = false;
  if (dbfTableWrites() != carryWrites_) return kvSuccess;
  BosFileStamp seen;
  if (bosFileStampOf(table()->getDataHandle(), &seen) != kvSuccess) return kvFailure;
  *holds = bosFileStampStillHolds(carryStamp_, seen) != 0;
  if (*holds) carryStamp_ = seen;
  return kvSuccess;
}

KvStatus DbfFileDesc::unpackCarried(const uint16_t* columns, uint16_t count, const uint8_t* in, bool* held) {
  *held = dbfTableWrites() == carryWrites_;
  if (!*held) return kvSuccess;
  if (!memoStage_.isEmpty()) memoStage_.clear();
  recordBuffer_[0] = *in++;
  readerFlags_ &= ~uint32_t(currentDeleted);
  if (recordBuffer_[0] == dbfDeletedMark) readerFlags_ |= currentDeleted;
  for (uint16_t i = 0; i < count; ++i) {
    const DbfSharedField* field = table()->getField(columns[i]);
    std::memcpy(recordBuffer_ + field->getOffset(), in, field->getLength());
    in += field->getLength();
  }
  return kvSuccess;
}

KvStatus DbfFileDesc::readAhead(const uint8_t* images, uint32_t count, uint32_t* taken) {
  *taken = count;
  if (count == 0 || table()->getDbfConnection()->getLockScheme() == dbfLockKv) {
    ahead_.clear();
    return kvSuccess;
  }
  try {
    std::vector<uint32_t> numbers(count);
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t number = 0;
      std::memcpy(&number, images + size_t(k) * sizeof number, sizeof number);
      // Pending rows of the transaction and other states are read by readRecord.
      const bool record = FlatNumericRid::decodeState(number) == ridRecord && number <= flatMaxRecordNumber;
      numbers[k] = record ? number : 0;
    }
    return ahead_.load(table(), numbers.data(), count, taken);
  } catch (const std::bad_alloc&) {
    // Without the memory every record is read by itself, as ever.
    ahead_.clear();
    *taken = count;
    return kvSuccess;
  }
}

KvStatus DbfFileDesc::setRecordPosition() {
  GetRecRetType state = getRecFound;
  return readRecord(&state);
}

KvStatus DbfFileDesc::initializeForInsert() {
  if (!memoStage_.isEmpty()) memoStage_.clear();
  std::memset(recordBuffer_, ' ', table()->getRecordLength());
  return kvSuccess;
}

KvStatus DbfFileDesc::writeRecord(uint16_t mode) {
  // What refuses the record refuses its memo values too: they are written
  // only when the record will be.
  KvStatus refused = table()->refuseUnopenedIndex();
  // Indexes a writer left half-kept take no further keys (nor records that
  // would need them) until they are rebuilt; inside a change this writer
  // began they were looked at when it began.
  DbfIndexMark& mark = table()->indexMark();
  const bool keysFollow = mode == flatWriteAppend ? maintainsIndexes() : changesKeys();
  if (refused == kvSuccess && keysFollow && !mark.isOpen()) refused = mark.checkWhole();
  uint32_t n = currentRecord();
  uint32_t length = table()->getRecordLength();
  if (refused == kvSuccess && n == 0) {
    addOdbcError(stateGeneral);
    refused = kvFailure;
  }
  if (refused == kvSuccess && table()->isReadOnly()) {
    addFlatError(stateGeneral, msgTableReadOnly);
    refused = kvFailure;
  }
  if (refused != kvSuccess) {
    memoStage_.clear();
    return kvFailure;
  }
  if (mode == flatWriteAppend && table()->reserveRecords(n, 1) != kvSuccess) {
    memoStage_.clear();
    return kvFailure;
  }
  if (keysFollow && beginRecordMark() != kvSuccess) {
    memoStage_.clear();
    return kvFailure;
  }
  KvStatus status = writeStagedMemos();
  // The buffer holds the file's bytes: fields the statement assigned were
  // converted as they were stored, the others are as they were read.
  if (status == kvSuccess && mode != flatWriteAppend) {
    status = table()->writeRecordBytes(n, recordBuffer_, length);
  } else if (status == kvSuccess) {
    recordBuffer_[0] = dbfLiveMark;
    status = table()->appendRecordBytes(n, recordBuffer_, length + 1);
  }
  // A record not written needs no keys: the indexes are as they were.
  if (status != kvSuccess) endRecordMark();
  else if (keysFollow) dbfStopPoint("record-write");
  return status;
}

KvStatus DbfFileDesc::beginRecordMark() {
  if (recordMarked_) return kvSuccess;
  DbfIndexMark& mark = table()->indexMark();
  // The batch's bracket, open to its end, as a rule from before its first
  // write (reserveSpace); one that cannot be had now is tried again by the
  // next record, which fails with it.
  if (batch_ && batch_->wantsMark() && batch_->openMark() != kvSuccess) return kvFailure;
  if (mark.begin() != kvSuccess) return kvFailure;
  recordMarked_ = true;
  return kvSuccess;
}

void DbfFileDesc::endRecordMark() {
  if (!recordMarked_) return;
  recordMarked_ = false;
  table()->indexMark().end();
}

KvStatus DbfFileDesc::reserveSpace(uint32_t appendedRecords, uint32_t longValues, uint64_t longBytes) {
  if (table()->reserveSpace(appendedRecords, longValues, longBytes) != kvSuccess) return kvFailure;
  return batch_ ? batch_->prepare() : kvSuccess;
}

KvStatus DbfFileDesc::deleteRecord() {
  if (table()->refuseUnopenedIndex() != kvSuccess) return kvFailure;
  uint32_t n = currentRecord();
  const unsigned char mark = dbfDeletedMark;
  if (table()->writeRecordBytes(n, &mark, 1) != kvSuccess) return kvFailure;
  recordBuffer_[0] = dbfDeletedMark;
  readerFlags_ |= currentDeleted;
  return kvSuccess;
}

void DbfFileDesc::resetToAllocatedState() {}

KvStatus DbfFileDesc::getTransactionInfo(uint8_t** data, uint16_t* length) {
  uint8_t level = lockLevel_ == dbfLockRecord ? txnLevelRecord : lockLevel_ == dbfLockFile ? txnLevelFile : 0;
  transactionInfo_[0] = uint8_t(level | ((readerFlags_ & readDeleted) ? txnIncludeDeleted : 0));
  kvPutU32LE(transactionInfo_ + 1, userBit_);
  *data = transactionInfo_;
  *length = transactionInfoBytes;
  return kvSuccess;
}

KvStatus DbfFileDesc::setTransactionInfo(uint8_t* data, uint16_t length) {
  if (!data || length < transactionInfoBytes) return kvSuccess;
  // Bits, not values: a byte of 6 is RECORD with deleted records included.
  uint8_t level = data[0] & txnLevelBits;
  setLockLevel(level == txnLevelFile ? uint16_t(dbfLockFile) : level ? uint16_t(dbfLockRecord) : uint16_t(dbfLockNone));
  if (data[0] & txnIncludeDeleted) readerFlags_ |= readDeleted;
  else readerFlags_ &= ~uint32_t(readDeleted);
  return kvSuccess;
}
