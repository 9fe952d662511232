// The unique-constraint check of a change or a commit; see
// dbf_unique_check.h.
#include "drivers/dbase/index/dbf_unique_check.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbf_index_desc.h"
#include "drivers/dbase/index/dbf_index_locks.h"
#include "drivers/dbase/records/dbf_file_desc.h"
#include "flat/connection/flat_changes.h"
#include "flat/connection/flat_rid.h"
#include "util/error_list.h"

#include <algorithm>
#include <cstring>
#include <new>

// The keys of one index that the transaction's rows leave, each once: the
// keys (all of the index's key length) lie one after the other in one
// arena, found through an open-addressing table of their places, so that
// a key noted takes no block of its own.
class DbfUniqueCheck::KeySet {
 public:
  explicit KeySet(uint16_t keyLength) : length_(keyLength ? keyLength : 1) {}
  // Adds the key; false when the set has it already.
  bool add(const uint8_t* key) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t at = size_t(hashOf(key)) & mask;; at = (at + 1) & mask) {
      const uint32_t place = slots_[at];
      if (place == 0) {
        slots_[at] = count_ + 1;
        arena_.insert(arena_.end(), key, key + length_);
        ++count_;
        return true;
      }
      if (std::memcmp(arena_.data() + size_t(place - 1) * length_, key, length_) == 0) return false;
    }
  }

 private:
  uint64_t hashOf(const uint8_t* key) const {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint16_t i = 0; i < length_; ++i) hash = (hash ^ key[i]) * 0x100000001B3ull;
    return hash ^ (hash >> 29);
  }
  // Twice the slots (at least 64), every key placed again.
  void grow() {
    std::vector<uint32_t> slots(slots_.size() < 32 ? 64 : slots_.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    for (uint32_t k = 0; k < count_; ++k) {
      size_t at = size_t(hashOf(arena_.data() + size_t(k) * length_)) & mask;
      while (slots[at]) at = (at + 1) & mask;
      slots[at] = k + 1;
    }
    slots_.swap(slots);
  }

  uint16_t length_;
  std::vector<uint8_t> arena_;
  std::vector<uint32_t> slots_;  // a key's number + 1; 0: free
  uint32_t count_ = 0;
};

DbfUniqueCheck::DbfUniqueCheck(DbfFileDesc* reader) : reader_(reader) {}

DbfUniqueCheck::~DbfUniqueCheck() {
  for (auto at = taken_.rbegin(); at != taken_.rend(); ++at) (*at)->unlockIndexFile();
}

KvStatus DbfUniqueCheck::lockForWrite(std::vector<DbfIndexDesc*> indexes) {
  indexes.erase(std::remove_if(indexes.begin(), indexes.end(),
                               [](const DbfIndexDesc* index) {
                                 return (index->getIndexFlags() & DbfIndexDesc::indexWriteLocked) != 0;
                               }),
                indexes.end());
  if (dbfSortForLocking(&indexes) != kvSuccess) return kvFailure;
  const size_t before = taken_.size();
  for (DbfIndexDesc* index : indexes) {
    // Another tag of a file locked just before may hold this one's lock
    // with it.
    if (index->getIndexFlags() & DbfIndexDesc::indexWriteLocked) continue;
    DbfIndexCursor cursor(index, reader_);
    if (index->lockForWrite(&cursor) != kvSuccess) {
      while (taken_.size() > before) {
        taken_.back()->unlockIndexFile();
        taken_.pop_back();
      }
      return kvFailure;
    }
    taken_.push_back(index);
  }
  return kvSuccess;
}

bool DbfUniqueCheck::holds(const DbfIndexDesc* index) const {
  return std::find(taken_.begin(), taken_.end(), index) != taken_.end();
}

KvStatus DbfUniqueCheck::isClash(DbfIndexDesc* index, uint32_t found, uint32_t current, bool* clash) {
  *clash = false;
  if (found == current) return kvSuccess;
  *clash = true;
  FlatChangesDesc* log = reader_->table()->getChanges();
  if (!log || !log->getEntryCount()) return kvSuccess;
  FlatNumericRid stored;
  stored.setRecordNumber(found);
  unsigned char image[4];
  stored.fullGet(image);
  bool leaves = false;
  if (log->leavesRecord(image, [index](uint16_t column) { return index->usesColumn(column); }, &leaves) != kvSuccess)
    return kvFailure;
  *clash = !leaves;
  return kvSuccess;
}

KvStatus DbfUniqueCheck::search(DbfIndexDesc* index, const uint8_t* key, uint32_t current, DbfIndexCursor* cursor) {
  DbfSharedDesc* table = reader_->table();
  const uint32_t length = table->getRecordLength();
  try {
    if (record_.size() < length + 1u) record_.resize(length + 1u);
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  uint32_t found = 0;
  if (index->searchKey(cursor, key, &found, true) != kvSuccess) return kvFailure;
  // Each turn moves to the next entry: the walk ends within the index's
  // entries, and a damaged index that loops is stopped by the count. The
  // count may be older than the index (another program appended since it
  // was read): it is read again before the walk is taken for a loop.
  bool countRead = false;
  for (uint64_t steps = 0; found != 0; ++steps) {
    if (steps > uint64_t(table->getRecordCount()) + 1) {
      if (countRead) return index->getFile()->invalid();
      if (table->refreshRecordCount() != kvSuccess) return kvFailure;
      countRead = true;
      if (steps > uint64_t(table->getRecordCount()) + 1) return index->getFile()->invalid();
    }
    uint32_t got = 0;
    if (table->readRecordBytes(found, record_.data(), &got, 0) != kvSuccess) return kvFailure;
    bool clash = false;
    if (got == length && record_[0] != dbfDeletedMark && isClash(index, found, current, &clash) != kvSuccess)
      return kvFailure;
    if (clash) {
      addOdbcError(stateIntegrity, msgDbfKeyViolation);
      return kvFailure;
    }
    if (index->nextKey(cursor, &found) != kvSuccess) return kvFailure;
    if (!found) break;
    int order = 0;
    if (index->compareCurrentKey(cursor, key, &order) != kvSuccess) return kvFailure;
    if (order != 0) break;
  }
  return kvSuccess;
}

KvStatus DbfUniqueCheck::noteRowKey(DbfIndexDesc* index, const uint8_t* key) {
  bool added = false;
  try {
    KeySet* keys = nullptr;
    for (auto& entry : rowKeys_)
      if (entry.first == index) keys = entry.second.get();
    if (!keys) {
      rowKeys_.emplace_back(index, std::make_unique<KeySet>(index->getKeyLength()));
      keys = rowKeys_.back().second.get();
    }
    added = keys->add(key);
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  if (added) return kvSuccess;
  addOdbcError(stateIntegrity, msgDbfKeyViolation);
  return kvFailure;
}
