// Readers of a table: the engine versions of the table contract's
// operations and the open that attaches a reader to its shared table; see
// flat_file_desc.h.
#include "flat/connection/flat_file_desc.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "flat/connection/flat_connection.h"
#include "flat/connection/flat_rid.h"
#include "flat/connection/flat_shared_desc.h"
#include "flat/exec/flat_statement.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/query/flat_index_desc.h"
#include "flat/query/flat_sorted_lookup.h"
#include "util/memory/ram.h"
#include "util/files/shared_file.h"

#include <cstring>
#include <new>

namespace {

// The answer of an operation the driver must supply.
KvStatus driverMustSupply() {
  // Records stateNotCapable and fails; the engine's version of each operation a driver has to
  // provide answers through it.
  addOdbcError(stateNotCapable);
  return kvFailure;
}

}  // namespace

FlatFileField::~FlatFileField() = default;

FlatFileDesc::FlatFileDesc() = default;

// Teardown order matters: the plan, lookup and rid go first, then the pending key and the column
// fields. Last, under the table-list lock, this reader's bit is cleared from the shared table's
// user mask before removeSharedDesc is offered the table. So if this was the last reader, the
// table can go to the cache.
FlatFileDesc::~FlatFileDesc() {
  delete optDesc_;
  optDesc_ = nullptr;
  delete lookup_;
  lookup_ = nullptr;
  delete rid_;
  rid_ = nullptr;
  clearPendingCursor();
  for (uint16_t i = 0; i < columns_.getCount(); ++i) {
    columnRoom_.drop(i, static_cast<FlatFileField*>(columns_.getAt(i)));
  }
  columns_.setCount(0);
  if (FlatSharedDesc* shared = shared_) {
    FlatConnection* connection = shared->getConnection();
    FlatTableListLock lock(connection);
    shared->setUserMask(shared->getUserMask() & ~userBit_);
    // Force 0 only offers the table; removeSharedDesc does nothing while other bits remain or
    // changes are pending. The 1 says the lock above is already held.
    connection->removeSharedDesc(shared, 0, 1);
  }
  delete spool_;
  ramFree(tableName_);
  ramFree(correlationName_);
}

namespace {

// A null text empties the slot. The copy is made before the old string is freed, so text may be
// the slot's own string. If allocation fails, the old value stays and kvFailure is returned.
KvStatus replaceCopy(unsigned char** slot, const unsigned char* text) {
  unsigned char* copy = nullptr;
  if (text && !(copy = ramAllocStr(text))) return kvFailure;
  ramFree(*slot);
  *slot = copy;
  return kvSuccess;
}

}  // namespace

KvStatus FlatFileDesc::setTableName(const unsigned char* name) { return replaceCopy(&tableName_, name); }
KvStatus FlatFileDesc::setCorrelationName(const unsigned char* name) {
  return replaceCopy(&correlationName_, name);
}

void FlatFileDesc::setLookup(FlatLookup* lookup) {
  // Setting the pointer already held is a no-op, so the object is not deleted while the caller
  // still passes it in. Any other value deletes the old object and takes ownership of the new one.
  if (lookup == lookup_) return;
  delete lookup_;
  lookup_ = lookup;
}

void FlatFileDesc::setOptDesc(FlatOptDesc* plan) {
  if (plan == optDesc_) return;
  delete optDesc_;
  optDesc_ = plan;
}

void FlatFileDesc::setRid(FlatRid* rid) {
  if (rid == rid_) return;
  delete rid_;
  rid_ = rid;
}

KvStatus FlatFileDesc::setPendingKey(const void* image, uint16_t length) {
  // The buffer is allocated only on the first call, at that call's length (at least one byte).
  // Later calls copy into the same buffer, so each later image must be no longer than the first
  // until clearPendingCursor frees it.
  if (!pendingKey_) {
    pendingKey_ = static_cast<unsigned char*>(ramAlloc(length ? length : 1));
    if (!pendingKey_) return kvFailure;
  }
  std::memcpy(pendingKey_, image, length);
  return kvSuccess;
}

void FlatFileDesc::clearPendingCursor() {
  ramFree(pendingKey_);
  pendingKey_ = nullptr;
  // After this, the next setPendingKey allocates afresh.
  pendingSerial_ = 0;
}

KvStatus FlatFileDesc::makeRid() {
  // An existing rid is kept, so repeated opens do not replace it.
  if (rid_) return kvSuccess;
  FlatRid* rid = nullptr;
  if (allocRid(&rid) != kvSuccess) return kvFailure;
  rid_ = rid;
  return kvSuccess;
}

// The table-list lock is held only while openDataFile attaches shared_ and a user bit is taken.
// The rid, the columns, the statement's registration and the index setup follow outside that lock.
KvStatus FlatFileDesc::openTable(const unsigned char* name, FlatStatement* statement) {
  FlatConnection* connection = statement->getFlatConnection();
  {
    FlatTableListLock lock(connection);
    KvStatus status = openDataFile(connection, name);
    // A bit is taken even when openDataFile failed but attached a table, so the destructor can
    // release it. For example, mask 0b0111 tries 1, 2, 4 and takes 8, giving 0b1111. With all 32
    // bits set, the bit shifts to 0.
    if (shared_) {
      // The lowest clear bit; a table whose 32 bits are taken is refused, so
      // that no reader without a bit could later release it under the others.
      uint32_t mask = shared_->getUserMask();
      uint32_t bit = 1;
      while (bit && (mask & bit)) bit <<= 1;
      if (!bit) {
        // The limit message is added only when openDataFile succeeded, so it is not stacked on the
        // driver's own error. Clearing shared_ stops the destructor from touching the other
        // readers' bits.
        if (status == kvSuccess) addFlatError(stateGeneral, msgSharedOpenLimit) << name;
        shared_ = nullptr;
        status = kvFailure;
      } else {
        shared_->setUserMask(mask | bit);
        userBit_ = bit;
      }
    }
    if (status != kvSuccess) return kvFailure;
  }
  // The rid is made after the open because allocRid reads the shared table's key length.
  if (!rid_ && makeRid() != kvSuccess) return kvFailure;
  // Columns are built only on the first open; a reopen keeps the fields it has.
  if (columns_.getCount() == 0 && completeColumns() != kvSuccess) return kvFailure;
  // The handle first: the driver's index descriptions name the table by it.
  if (statement->registerTable(this, &tableHandle_) != kvSuccess) return kvFailure;
  // The shared table's lock is held for the whole of initializeIndexes.
  FlatTableLock lock(shared_);
  return initializeIndexes(statement);
}

KvStatus FlatFileDesc::completeColumns() {
  // Fields are made from the current count up to the shared table's column count. For example, 3
  // fields held and 5 columns makes fields 3 and 4. A field that cannot be added goes back to
  // columnRoom_.
  for (uint16_t i = columns_.getCount(); i < shared_->getColumnCount(); ++i) {
    FlatFileField* field = columnRoom_.make(i);
    if (!field) {
      KvErrorKeeper::addMemoryError();
      return kvFailure;
    }
    if (columns_.add(field) != kvSuccess) {
      columnRoom_.drop(i, field);
      return kvFailure;
    }
  }
  return kvSuccess;
}

// ---------------------------------------------------------------- engine versions

KvStatus FlatFileDesc::openDataFile(FlatConnection*, const unsigned char*) { return driverMustSupply(); }
KvStatus FlatFileDesc::getMaxRecords(uint32_t*) { return driverMustSupply(); }
uint16_t FlatFileDesc::getMaxPages(uint32_t* out) {
  // Reports zero pages and returns 0.
  if (out) *out = 0;
  return 0;
}
KvStatus FlatFileDesc::readNextRec(uint16_t* found) {
  *found = 0;
  return driverMustSupply();
}
KvStatus FlatFileDesc::readRecord(GetRecRetType*) { return driverMustSupply(); }
KvStatus FlatFileDesc::getFieldData(uint16_t, void*, int32_t*, uint16_t, uint8_t*) { return driverMustSupply(); }
KvStatus FlatFileDesc::getRecordID(void*) { return driverMustSupply(); }
KvStatus FlatFileDesc::setRecordID() { return driverMustSupply(); }
KvStatus FlatFileDesc::setRecordPosition() { return driverMustSupply(); }
// Engine versions that simply succeed stand for drivers without record locks, header locks or
// index files.
KvStatus FlatFileDesc::resetToFirstRecord() { return kvSuccess; }
KvStatus FlatFileDesc::updateColumn(uint16_t, const void*, uint32_t, uint32_t) { return driverMustSupply(); }
KvStatus FlatFileDesc::updateLargeColumn(uint16_t, const void*, uint32_t, uint32_t) { return driverMustSupply(); }
KvStatus FlatFileDesc::writeRecord(uint16_t) { return driverMustSupply(); }
KvStatus FlatFileDesc::initializeForInsert() { return kvSuccess; }
KvStatus FlatFileDesc::deleteRecord() { return driverMustSupply(); }
KvStatus FlatFileDesc::useIndex(const unsigned char*) { return driverMustSupply(); }
KvStatus FlatFileDesc::lockRecord(uint16_t) { return kvSuccess; }
KvStatus FlatFileDesc::unlockRecord(uint16_t, FlatRid*) { return kvSuccess; }
KvStatus FlatFileDesc::lockHeaders() { return kvSuccess; }
KvStatus FlatFileDesc::lockIndex() { return kvSuccess; }
void FlatFileDesc::unlockIndex() {}
void FlatFileDesc::unlockHeaders(uint16_t) {}
KvStatus FlatFileDesc::deleteKeyFromIndex(uint16_t, uint16_t* removed) {
  if (removed) *removed = 0;
  return kvSuccess;
}
KvStatus FlatFileDesc::addKeyToIndex(uint16_t) { return kvSuccess; }
KvStatus FlatFileDesc::addKeyToIndex() { return kvSuccess; }
KvStatus FlatFileDesc::addIndexEntry(uint8_t*) { return kvSuccess; }
KvStatus FlatFileDesc::closeIndex(const unsigned char*) { return driverMustSupply(); }
void FlatFileDesc::resetToAllocatedState() {}
// No bytes are read: got and total are both 0.
KvStatus FlatFileDesc::getLargeColumn(uint16_t, void*, uint32_t, uint32_t, uint32_t* got, uint32_t* total) {
  if (got) *got = 0;
  if (total) *total = 0;
  return kvSuccess;
}
KvStatus FlatFileDesc::getTransactionInfo(uint8_t** data, uint16_t* length) {
  *data = nullptr;
  *length = 0;
  return kvSuccess;
}
KvStatus FlatFileDesc::setTransactionInfo(uint8_t*, uint16_t) { return kvSuccess; }
KvStatus FlatFileDesc::initializeIndexes(FlatStatement*) { return kvSuccess; }

KvStatus FlatFileDesc::allocRid(FlatRid** out) {
  *out = nullptr;
  // Key length 0 gives a numeric rid (a record number). Any other length gives a key rid sized to
  // it. A key rid whose initialize fails is deleted, and either failure adds a memory error.
  uint16_t keyLength = shared_ ? shared_->getKeyLength() : 0;
  if (keyLength == 0) {
    *out = new FlatNumericRid();
  } else {
    auto* rid = new FlatKeyRid();
    if (rid && rid->initialize(keyLength) != kvSuccess) {
      delete rid;
      rid = nullptr;
    }
    *out = rid;
  }
  if (!*out) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  return kvSuccess;
}

FlatOptDesc* FlatFileDesc::allocOptDesc(FlatIndexDesc* index) {
  // The plan ties this reader to index. The caller owns it until setOptDesc takes it.
  auto* plan = new FlatOptDesc;
  if (!plan) return nullptr;
  plan->cursor = this;
  plan->index = index;
  return plan;
}
KvStatus FlatFileDesc::evaluateOptDesc(uint16_t* usable) {
  if (usable) *usable = 0;
  return kvSuccess;
}
KvStatus FlatFileDesc::loadKeyBuffer(FlatOptBnd* bound, uint16_t part, uint8_t* value) {
  FlatIndexDesc* index = optDesc_ ? optDesc_->index : nullptr;
  // The call fails as not capable with no plan, no index, a part past keyCount, or no key buffer
  // in bound.
  if (!index || part >= index->keyCount || !bound->key) return driverMustSupply();
  const FlatKeyField* key = index->keys[part];
  uint8_t* at = bound->key + index->keyOffset(part);
  if (key->sqlType == SQL_CHAR || key->sqlType == SQL_VARCHAR) {
    // A text key ends at the shorter of the value and the key width.
    size_t length = strnlen(reinterpret_cast<const char*>(value), key->keyLength);
    // For a key width of 10 and the value "ABC", three bytes are copied and a 0 is written at
    // at[3]. Non-text keys copy the full key width.
    std::memcpy(at, value, length);
    at[length] = 0;
  } else {
    std::memcpy(at, value, key->keyLength);
  }
  return kvSuccess;
}
KvStatus FlatFileDesc::nullifyRid() {
  // Only an existing rid is reset; none is created here.
  if (rid_) rid_->reset();
  return kvSuccess;
}
KvStatus FlatFileDesc::checkKeyViolation() { return kvSuccess; }
KvStatus FlatFileDesc::checkKeyViolation2() { return kvSuccess; }
KvStatus FlatFileDesc::checkValue(uint16_t, const void*, uint32_t, uint32_t) { return driverMustSupply(); }
KvStatus FlatFileDesc::reserveSpace(uint32_t, uint32_t, uint64_t) { return kvSuccess; }
KvStatus FlatFileDesc::readAhead(const uint8_t*, uint32_t count, uint32_t* taken) {
  *taken = count;
  return kvSuccess;
}
void FlatFileDesc::beginBatchWrites() {}
KvStatus FlatFileDesc::endBatchWrites() { return kvSuccess; }
KvStatus FlatFileDesc::checkAllNullRow() { return kvSuccess; }
KvStatus FlatFileDesc::settleBatchWrites(uint16_t, bool* settled, bool* undone) {
  *settled = true;
  *undone = false;
  return kvSuccess;
}
KvStatus FlatFileDesc::checkChange(uint16_t, const uint16_t*, uint16_t) { return kvSuccess; }

KvStatus FlatFileDesc::countRecords(uint64_t* count, bool* counted) {
  *count = 0;
  *counted = false;
  return kvSuccess;
}
// The engine carries no bytes, so packCarried is never expected to succeed without a driver.
uint32_t FlatFileDesc::carriedBytes(const uint16_t*, uint16_t) { return 0; }
KvStatus FlatFileDesc::beginCarry() { return kvSuccess; }
KvStatus FlatFileDesc::packCarried(const uint16_t*, uint16_t, uint8_t*) { return driverMustSupply(); }
KvStatus FlatFileDesc::carryHolds(bool* holds) {
  *holds = false;
  return kvSuccess;
}
KvStatus FlatFileDesc::unpackCarried(const uint16_t*, uint16_t, const uint8_t*, bool* held) {
  *held = false;
  return kvSuccess;
}
