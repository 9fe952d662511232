// Key upkeep on INSERT, UPDATE and DELETE, the unique-constraint check and
// the index locks of a change; see dbf_file_desc.h.
//
// The engine brackets a change of a stored record with
// deleteKeyFromIndex (before the new values go into the record buffer) and
// addKeyToIndex (after the record is written), once for each changed
// column. The first keeps, for every index the reader keeps current whose
// key or FOR condition reads the column, the record's key and whether the
// record belonged to the index (state flag stateKeyRemoved pairs the two
// calls). The second then compares with the written record: a key that
// did not change is left alone, so the index file is not touched; a
// changed key is removed and the new one added; a record that leaves an
// index's FOR set loses its key, and one that enters it gets one. Nothing
// changes in an index before the record is written, so a change that fails
// on its way leaves every index as it was; and each index's key change is
// written whole or not at all (KeyChange below).
//
// A deleted record keeps its keys (dBASE deletes by the mark only); the
// unique-constraint check skips records that carry the mark. The check of
// a change written at once searches under the index's write lock, held
// until the change's keys are in (see checkKeyViolation2 in
// dbf_file_desc.h): the pages a connection kept from its earlier
// statements may miss keys other programs added since, and taking the
// lock reads them again.
//
// A writer that holds several index locks at once (every index for a
// whole change under the dBASE, CLIPPER and FOX schemes, the unique
// indexes a check locks) takes them in the one order every writer takes
// them in (dbfSortForLocking, index/dbf_index_locks.h). The unique-key
// checks are index/dbf_unique_check.h.
#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/dbase/connection/dbf_connection.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbf_index_locks.h"
#include "drivers/dbase/index/dbf_index_open.h"
#include "drivers/dbase/index/dbf_unique_check.h"
#include "drivers/dbase/records/dbf_commit_batch.h"
#include "drivers/dbase/records/dbf_file_desc.h"
#include "drivers/dbase/table/dbf_index_mark.h"
#include "flat/connection/flat_changes.h"
#include "flat/connection/flat_rid.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "util/error_mark.h"
#include "util/files/block_cache.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The reader's indexes in chain order.
template <typename Visit>
KvStatus forEachIndex(DbfFileDesc* reader, Visit visit) {
  for (FlatIndexDesc* entry = reader->table()->getIndexes(); entry; entry = entry->next) {
    if (entry->isRowId()) continue;
    if (visit(static_cast<DbfIndexDesc*>(entry)) != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}

// A write lock taken for one key change (K+V and K+VVirtual), let go
// however the change ends.
class KeyLock {
 public:
  KeyLock(DbfIndexDesc* index, bool wanted) : index_(index), wanted_(wanted) {}
  ~KeyLock() {
    if (held_) index_->unlockIndexFile();
  }
  KeyLock(const KeyLock&) = delete;
  KeyLock& operator=(const KeyLock&) = delete;
  KvStatus take(DbfIndexCursor* cursor) {
    if (!wanted_ || (index_->getIndexFlags() & DbfIndexDesc::indexWriteLocked)) return kvSuccess;
    if (index_->lockForWrite(cursor) != kvSuccess) return kvFailure;
    held_ = true;
    return kvSuccess;
  }

 private:
  DbfIndexDesc* index_;
  bool wanted_;
  bool held_ = false;
};

// One index's key change, written whole or not at all: the writes to its
// file are kept in memory until the change is complete (commit), and a
// change that fails part-way (a damaged page met after others were
// changed, a record missing from the index) is taken back with the
// index's state, so that its file stays as it was. Pages an index holds
// for a batch of changes (holdWrites) belong to the batch and are not kept
// here. Made after the change's lock, so that it ends before the lock goes.
//
// The pages are written with other processes' readers kept out of the
// index (beginPageWrites), so that they see the change whole or not at
// all. The written change is bracketed by the table's index mark (see
// table/dbf_index_mark.h): a process killed while it writes the pages
// leaves the mark saying so.
class KeyChange {
 public:
  explicit KeyChange(DbfIndexDesc* index) : index_(index), file_(index->getFile()) {
    if (index->isHoldingWrites() || file_->inChange()) return;
    index->keepChangeState(&state_);
    file_->beginChange();
    active_ = true;
  }
  ~KeyChange() {
    if (!active_) return;
    file_->abortChange();
    index_->restoreChangeState(state_);
  }
  KeyChange(const KeyChange&) = delete;
  KeyChange& operator=(const KeyChange&) = delete;
  KvStatus commit() {
    if (!active_) return kvSuccess;
    active_ = false;
    DbfIndexMark& mark = index_->getTable()->indexMark();
    if (index_->beginPageWrites() != kvSuccess || mark.begin() != kvSuccess) {
      index_->endPageWrites();
      file_->abortChange();
      index_->restoreChangeState(state_);
      return kvFailure;
    }
    const KvStatus written = file_->commitChange();
    index_->endPageWrites();
    if (written == kvSuccess) {
      mark.end();
      return kvSuccess;
    }
    mark.leaveHalfKept();
    index_->markStale();
    return kvFailure;
  }

 private:
  DbfIndexDesc* index_;
  DbfIndexFile* file_;
  DbfIndexDesc::ChangeState state_;
  bool active_ = false;
};

}  // namespace

bool DbfFileDesc::locksIndexesWhole() const {
  if (lockLevel_ == dbfLockNone || !table()) return false;
  uint32_t scheme = table()->getDbfConnection()->getLockScheme();
  return scheme != dbfLockKv && scheme != dbfLockKvVirtual;
}

bool DbfFileDesc::writesAtOnce() const { return commitWriter_ || (connection_ && connection_->isWritingDirectly()); }

void DbfFileDesc::releaseCheckLocks() { changeCheck_.reset(); }

KvStatus DbfFileDesc::lockIndex() {
  if (!locksIndexesWhole()) return kvSuccess;
  std::vector<DbfIndexDesc*> wanted;
  kvIgnoreStatus(forEachIndex(this, [this, &wanted](DbfIndexDesc* index) {
    if (dbfIndexMaintainedBy(index, this) && !(index->getIndexFlags() & DbfIndexDesc::indexWriteLocked))
      wanted.push_back(index);
    return kvSuccess;
  }));
  KvStatus status = dbfSortForLocking(&wanted);
  for (size_t i = 0; status == kvSuccess && i < wanted.size(); ++i) {
    DbfIndexCursor cursor(wanted[i], this);
    status = wanted[i]->lockForWrite(&cursor);
  }
  if (status != kvSuccess) unlockIndex();
  return status;
}

void DbfFileDesc::unlockIndex() {
  if (!table()) return;
  releaseCheckLocks();
  // The commit's room and its check's locks are kept to its last write,
  // which ends here: the room the writes did not take goes back while the
  // locks that cover it are still held.
  if (batch_) batch_->trimReservations();
  commitCheck_.reset();
  kvIgnoreStatus(forEachIndex(this, [this](DbfIndexDesc* index) {
    if (dbfIndexUsedBy(index, this)) index->unlockIndexFile();
    return kvSuccess;
  }));
}

void DbfFileDesc::beginBatchWrites() {
  // One bracket of the index mark for the whole batch, so that its records
  // cost no writes of the mark each: opened before the batch's first write
  // when its check counted keys that follow (reserveSpace), else by the
  // first record whose keys follow (beginRecordMark), before it is written.
  if (batch_ && table()) batch_->wantMark();
  // Only where the index write locks span the batch: another process reads
  // an index only after every held page and the count are written. Where
  // each key change takes and lets go of its index lock (K+V and
  // K+VVirtual), or no locks are taken, it may read a new key at any time,
  // so each page and the count that counts its record are written at once.
  if (!table() || !locksIndexesWhole()) return;
  // The count is held back only while no reader of another process can
  // meet a new key before it: every index the batch changes keeps them
  // out under its write lock. A standard .IDX lets readers in between its
  // key changes; for it each appended record is counted at once, before
  // its keys, as outside a batch.
  bool readersKeptOut = true;
  kvIgnoreStatus(forEachIndex(this, [this, &readersKeptOut](DbfIndexDesc* index) {
    if (dbfIndexMaintainedBy(index, this) && !index->writeLockKeepsReadersOut()) readersKeptOut = false;
    return kvSuccess;
  }));
  if (!readersKeptOut) return;
  if (table()->locks().headerHeld) table()->holdRecordCount();
  bool everyIndexHolds = true;
  kvIgnoreStatus(forEachIndex(this, [this, &everyIndexHolds](DbfIndexDesc* index) {
    if (!dbfIndexMaintainedBy(index, this)) return kvSuccess;
    if (index->getIndexFlags() & DbfIndexDesc::indexWriteLocked) index->holdWrites();
    if (!index->isHoldingWrites()) everyIndexHolds = false;
    return kvSuccess;
  }));
  // The appended records too, where a failed write of them can be taken
  // back whole: the count is held and every index they change holds its
  // pages (DbfSharedDesc::holdRecords).
  if (everyIndexHolds) table()->holdRecords();
}

KvStatus DbfFileDesc::settleBatchWrites(uint16_t next, bool* settled, bool* undone) {
  *settled = true;
  *undone = false;
  DbfSharedDesc* shared = table();
  if (!shared || !shared->isHoldingRecords()) return kvSuccess;
  // A settle point before a change of a stored record, whose write could
  // not be taken back, before an append that finds the span behind a
  // direct write or the buffer full, when an index holds all it may, and
  // at the end.
  bool settle = next == flatSettleAtEnd || shared->hasFullIndex();
  if (next == flatSettleBeforeChange) settle = settle || shared->getHeldRecordCount() != 0;
  if (next == flatSettleBeforeAppend) settle = settle || shared->hasDirectWrites() || !shared->hasRoomForRecord();
  KvStatus status = kvSuccess;
  if (settle) {
    bool taken = false;
    status = shared->settleHeldWrites(&taken);
  } else {
    *settled = shared->getHeldRecordCount() == 0;
  }
  // Also a settle point an append or a change met on its own.
  *undone = shared->takeUndone();
  return status;
}

KvStatus DbfFileDesc::endBatchWrites() {
  if (!table()) return kvSuccess;
  // The batch's bracket of the index mark ends after everything it held
  // is written, however that ends.
  struct BatchMark {
    DbfCommitBatch* batch;
    ~BatchMark() {
      if (batch) batch->endMark();
    }
  } batchMark{batch_.get()};
  // What the engine's last settle point left (nothing, as a rule); then
  // the count of the records written, then every index writes what it
  // holds, also after a failure before it.
  KvStatus status = kvSuccess;
  if (table()->isHoldingRecords()) {
    bool undone = false;
    status = table()->settleHeldWrites(&undone);
    table()->stopHoldingRecords();
  }
  if (table()->writeHeldRecordCount() != kvSuccess) status = kvFailure;
  bool holding = false;
  kvIgnoreStatus(forEachIndex(this, [&holding](DbfIndexDesc* index) {
    if (index->isHoldingWrites()) holding = true;
    return kvSuccess;
  }));
  if (!holding) return status;
  DbfIndexMark& mark = table()->indexMark();
  const bool marked = mark.begin() == kvSuccess;
  if (!marked) status = kvFailure;
  bool pagesWritten = true;
  kvIgnoreStatus(forEachIndex(this, [&pagesWritten](DbfIndexDesc* index) {
    if (index->isHoldingWrites() && index->writeHeldPages() != kvSuccess) pagesWritten = false;
    return kvSuccess;
  }));
  if (!pagesWritten) status = kvFailure;
  if (marked) {
    if (pagesWritten) mark.end();
    else mark.leaveHalfKept();
  }
  return status;
}

KvStatus DbfFileDesc::deleteKeyFromIndex(uint16_t column, uint16_t* removed) {
  const uint32_t record = currentRecord();
  return forEachIndex(this, [&](DbfIndexDesc* index) {
    if (!dbfIndexMaintainedBy(index, this) || !index->usesColumn(column)) return kvSuccess;
    DbfIndexDesc::OldKey& old = index->oldKey();
    // A change of this record that failed before its write left the key
    // it kept, which is still the record's: it stands.
    if ((index->getStateFlags() & DbfIndexDesc::stateKeyRemoved) && old.record == record) return kvSuccess;
    if (index->recordInIndex(this, &old.in) != kvSuccess || index->buildRecordKey(this, old.key) != kvSuccess) {
      index->clearStateFlags(DbfIndexDesc::stateKeyRemoved);
      return kvFailure;
    }
    old.record = record;
    index->addStateFlags(DbfIndexDesc::stateKeyRemoved);
    if (removed) *removed = 1;
    return kvSuccess;
  });
}

KvStatus DbfFileDesc::checkChange(uint16_t mode, const uint16_t* columns, uint16_t columnCount) {
  // The writes of a commit writer that checked its changes here need no
  // check of their own (checkKeyViolation2).
  if (commitWriter_) commitChecked_ = true;
  if (table()->refuseUnopenedIndex() != kvSuccess) return kvFailure;
  if (table()->isReadOnly()) {
    addFlatError(stateGeneral, msgTableReadOnly);
    return kvFailure;
  }
  bool keysFollow = false;
  if (mode == flatWriteAppend) {
    keysFollow = maintainsIndexes();
  } else if (mode == flatWriteUpdate) {
    kvIgnoreStatus(forEachIndex(this, [&](DbfIndexDesc* index) {
      if (!dbfIndexMaintainedBy(index, this)) return kvSuccess;
      for (uint16_t i = 0; i < columnCount && !keysFollow; ++i) keysFollow = index->usesColumn(columns[i]);
      return kvSuccess;
    }));
  }
  if (!keysFollow) return kvSuccess;
  if (batch_) batch_->noteKeys(mode, columns, columnCount);
  // One look at the mark serves the whole check of a commit.
  if (!markLooked_) {
    if (table()->indexMark().checkWhole() != kvSuccess) return kvFailure;
    markLooked_ = true;
  }
  return checkStoredUniqueKeys(mode == flatWriteAppend, columns, columnCount);
}

KvStatus DbfFileDesc::checkStoredUniqueKeys(bool newRow, const uint16_t* columns, uint16_t columnCount) {
  const uint32_t current = newRow ? 0 : currentRecord();
  std::vector<DbfIndexDesc*> unique;
  kvIgnoreStatus(forEachIndex(this, [this, &unique](DbfIndexDesc* index) {
    if (index->isUniqueConstraint() && dbfIndexMaintainedBy(index, this)) unique.push_back(index);
    return kvSuccess;
  }));
  if (unique.empty()) return kvSuccess;
  if (!commitCheck_) {
    // One check for the whole commit. Its index set is every unique index
    // the writer keeps, decided now and locked at once in the order every
    // writer locks in, for write, since the commit's writes follow:
    // taking the locks reads again what other programs changed since this
    // connection kept its pages, and holding them to the commit's last
    // write keeps what the check finds true. The writer's own whole-change
    // locks (lockIndex) cover them already under the dBASE, CLIPPER and
    // FOX schemes; at Locking NONE nothing is locked. The records are read
    // as the file holds them now, not as this connection cached them.
    auto check = std::make_unique<DbfUniqueCheck>(this);
    if (lockLevel_ != dbfLockNone && check->lockForWrite(unique) != kvSuccess) return kvFailure;
    if (bvmFlush(table()->getDbfConnection()->getBlockCache(), table()->getDataHandle()) != kvSuccess)
      return kvFailure;
    commitCheck_ = std::move(check);
  }
  for (DbfIndexDesc* index : unique) {
    bool uses = newRow;
    for (uint16_t i = 0; i < columnCount && !uses; ++i) uses = index->usesColumn(columns[i]);
    if (!uses) continue;
    bool in = false;
    if (index->recordInIndex(this, &in) != kvSuccess) return kvFailure;
    if (!in) continue;
    uint8_t key[dbfIndexMaxKeyBytes];
    if (index->buildRecordKey(this, key) != kvSuccess) return kvFailure;
    // Two rows the transaction leaves with one key clash whatever the
    // order of their writes; a stored record holding the key clashes
    // unless the transaction frees it.
    if (commitCheck_->noteRowKey(index, key) != kvSuccess) return kvFailure;
    DbfIndexCursor cursor(index, this);
    if (commitCheck_->search(index, key, current, &cursor) != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}

bool DbfFileDesc::changesKeys() {
  const uint32_t record = currentRecord();
  bool changes = false;
  kvIgnoreStatus(forEachIndex(this, [this, record, &changes](DbfIndexDesc* index) {
    if ((index->getStateFlags() & DbfIndexDesc::stateKeyRemoved) && index->oldKey().record == record &&
        dbfIndexMaintainedBy(index, this))
      changes = true;
    return kvSuccess;
  }));
  return changes;
}

bool DbfFileDesc::maintainsIndexes() {
  bool keeps = false;
  kvIgnoreStatus(forEachIndex(this, [this, &keeps](DbfIndexDesc* index) {
    if (dbfIndexMaintainedBy(index, this)) keeps = true;
    return kvSuccess;
  }));
  return keeps;
}

void DbfFileDesc::leaveIndexesHalfKept() {
  // The record is written and an index did not follow it: the table's
  // indexes are out of step with it until they are rebuilt.
  DbfIndexMark& mark = table()->indexMark();
  if (mark.begin() == kvSuccess) mark.leaveHalfKept();
}

KvStatus DbfFileDesc::addKeyToIndex(uint16_t column) {
  const KvStatus status = addChangedKeys(column);
  if (status != kvSuccess) leaveIndexesHalfKept();
  // The record's change ends with the column whose keys were the last to
  // replace.
  if (status != kvSuccess || !changesKeys()) endRecordMark();
  return status;
}

KvStatus DbfFileDesc::addChangedKeys(uint16_t column) {
  const uint32_t record = currentRecord();
  const bool perKey = lockLevel_ != dbfLockNone && !locksIndexesWhole();
  return forEachIndex(this, [&](DbfIndexDesc* index) {
    if (!(index->getStateFlags() & DbfIndexDesc::stateKeyRemoved) || !index->usesColumn(column)) return kvSuccess;
    index->clearStateFlags(DbfIndexDesc::stateKeyRemoved);
    DbfIndexDesc::OldKey& old = index->oldKey();
    if (old.record != record || !dbfIndexMaintainedBy(index, this)) return kvSuccess;
    bool in = false;
    uint8_t key[dbfIndexMaxKeyBytes];
    if (index->recordInIndex(this, &in) != kvSuccess || index->buildRecordKey(this, key) != kvSuccess)
      return kvFailure;
    if (in == old.in && (!in || std::memcmp(key, old.key, index->getKeyLength()) == 0)) return kvSuccess;
    DbfIndexCursor cursor(index, this);
    KeyLock lock(index, perKey);
    if (lock.take(&cursor) != kvSuccess) return kvFailure;
    KeyChange change(index);
    if (old.in && index->deleteKey(&cursor, old.key) != kvSuccess) return kvFailure;
    index->releasePath(&cursor);
    if (in && index->insertKey(&cursor, key) != kvSuccess) return kvFailure;
    index->releasePath(&cursor);
    if (change.commit() != kvSuccess) return kvFailure;
    table()->markIndexWritten();
    return kvSuccess;
  });
}

KvStatus DbfFileDesc::addKeyToIndex() {
  const KvStatus status = addNewKeys();
  if (status != kvSuccess) leaveIndexesHalfKept();
  endRecordMark();
  return status;
}

KvStatus DbfFileDesc::addNewKeys() {
  const bool perKey = lockLevel_ != dbfLockNone && !locksIndexesWhole();
  // The new record's keys end its change: the locks its check took go
  // however the upkeep ends.
  struct CheckLocks {
    DbfFileDesc* reader;
    ~CheckLocks() { reader->releaseCheckLocks(); }
  } checkLocks{this};
  return forEachIndex(this, [&](DbfIndexDesc* index) {
    index->clearStateFlags(DbfIndexDesc::stateKeyRemoved);
    if (!dbfIndexMaintainedBy(index, this)) return kvSuccess;
    bool in = false;
    uint8_t key[dbfIndexMaxKeyBytes];
    if (index->recordInIndex(this, &in) != kvSuccess) return kvFailure;
    if (!in) return kvSuccess;
    if (index->buildRecordKey(this, key) != kvSuccess) return kvFailure;
    DbfIndexCursor cursor(index, this);
    KeyLock lock(index, perKey);
    if (lock.take(&cursor) != kvSuccess) return kvFailure;
    KeyChange change(index);
    if (index->insertKey(&cursor, key) != kvSuccess) return kvFailure;
    index->releasePath(&cursor);
    if (change.commit() != kvSuccess) return kvFailure;
    table()->markIndexWritten();
    return kvSuccess;
  });
}

KvStatus DbfFileDesc::findLeftIndexes(const std::vector<DbfIndexDesc*>& indexes, std::vector<DbfIndexDesc*>* left) {
  const uint32_t current = currentRecord();
  if (current == 0) return kvSuccess;
  std::vector<DbfIndexDesc*> unsure;  // no key kept: the stored record tells
  for (DbfIndexDesc* index : indexes) {
    if (!index->getForProgram() || (index->getIndexFlags() & DbfIndexDesc::indexWriteLocked)) continue;
    bool in = false;
    if (index->recordInIndex(this, &in) != kvSuccess) return kvFailure;
    if (in) continue;
    const DbfIndexDesc::OldKey& old = index->oldKey();
    if ((index->getStateFlags() & DbfIndexDesc::stateKeyRemoved) && old.record == current) {
      if (old.in) left->push_back(index);
    } else {
      unsure.push_back(index);
    }
  }
  if (unsure.empty()) return kvSuccess;
  // The FOR conditions read the record buffer: the stored record goes into
  // it for them, and the changed values come back however they end.
  const uint32_t length = table()->getRecordLength();
  std::vector<unsigned char> changed(recordBuffer_, recordBuffer_ + length);
  struct Restore {
    unsigned char* buffer;
    const std::vector<unsigned char>& bytes;
    ~Restore() { std::memcpy(buffer, bytes.data(), bytes.size()); }
  } restore{recordBuffer_, changed};
  uint32_t got = 0;
  if (table()->readRecordBytes(current, recordBuffer_, &got, 0) != kvSuccess) return kvFailure;
  if (got != length) return kvSuccess;  // the file ends inside it: no stored record to leave
  recordBuffer_[0] = changed[0];
  for (DbfIndexDesc* index : unsure) {
    bool in = false;
    if (index->recordInIndex(this, &in) != kvSuccess) return kvFailure;
    if (in) left->push_back(index);
  }
  return kvSuccess;
}

KvStatus DbfFileDesc::checkKeyViolation() { return checkKeyViolation2(); }

KvStatus DbfFileDesc::checkKeyViolation2() {
  // A commit's rows were checked before its first write, under the locks
  // it still holds (checkChange).
  if (commitChecked_) return kvSuccess;
  const uint32_t current = currentRecord();
  // A change written at once searches under the index's write lock, whose
  // taking reads again what other programs changed, and keeps the locks
  // until its keys are in; a statement of a transaction confirms under
  // the read lock what the pages it kept show (see dbf_file_desc.h).
  //
  // Under K+V and K+VVirtual a change of a stored record that takes its key
  // out of a unique index while adding none (the record leaves the index's
  // FOR set) locks that index too, with the others: its key upkeep would
  // otherwise wait for that lock while holding the check's, and two changes
  // that move records in opposite directions between two such indexes
  // would each hold one and wait for the other's for ever.
  releaseCheckLocks();
  const bool underLock = lockLevel_ != dbfLockNone && writesAtOnce();
  std::vector<DbfIndexDesc*> unique;
  kvIgnoreStatus(forEachIndex(this, [this, &unique](DbfIndexDesc* index) {
    if (index->isUniqueConstraint() && dbfIndexMaintainedBy(index, this)) unique.push_back(index);
    return kvSuccess;
  }));
  if (unique.empty()) return kvSuccess;
  std::vector<DbfIndexDesc*> leaving;
  if (underLock && !locksIndexesWhole() && findLeftIndexes(unique, &leaving) != kvSuccess) return kvFailure;
  // The indexes the row is in, with their keys.
  struct Entered {
    DbfIndexDesc* index;
    uint8_t key[dbfIndexMaxKeyBytes];
  };
  std::vector<Entered> entered;
  std::vector<DbfIndexDesc*> locked;
  for (DbfIndexDesc* index : unique) {
    bool in = false;
    if (index->recordInIndex(this, &in) != kvSuccess) return kvFailure;
    if (in) {
      entered.push_back(Entered{index, {}});
      if (index->buildRecordKey(this, entered.back().key) != kvSuccess) return kvFailure;
    }
    if (in || std::find(leaving.begin(), leaving.end(), index) != leaving.end()) locked.push_back(index);
  }
  auto check = std::make_unique<DbfUniqueCheck>(this);
  if (underLock) {
    // The index set is decided; its locks are taken in the order every
    // writer locks in, before the first search.
    if (check->lockForWrite(locked) != kvSuccess) return kvFailure;
    if (dbfSortForLocking(&unique) != kvSuccess) return kvFailure;
    for (DbfIndexDesc* index : unique) {
      for (Entered& row : entered) {
        if (row.index != index) continue;
        DbfIndexCursor cursor(index, this);
        if (check->search(index, row.key, current, &cursor) != kvSuccess) return kvFailure;
      }
    }
    changeCheck_ = std::move(check);
    return kvSuccess;
  }
  for (Entered& row : entered) {
    DbfIndexDesc* index = row.index;
    DbfIndexCursor cursor(index, this);
    if (lockLevel_ == dbfLockNone || (index->getIndexFlags() & DbfIndexDesc::indexWriteLocked)) {
      if (check->search(index, row.key, current, &cursor) != kvSuccess) return kvFailure;
      continue;
    }
    // A statement of a transaction looks first in the pages it kept, which
    // may be older than the index: a key they miss, the commit's check
    // finds. What they show (a key taken, or a page that is no longer what
    // it was) is looked at again under the index's read lock, whose taking
    // reads again what other programs changed, and that answer stands. The
    // read lock goes with the cursor, before the next index's.
    {
      KvErrorMark mark;
      if (check->search(index, row.key, current, &cursor) == kvSuccess) continue;
      mark.dropNew();
    }
    index->releasePath(&cursor);
    if (index->lockForRead(&cursor) != kvSuccess) return kvFailure;
    if (check->search(index, row.key, current, &cursor) != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}
