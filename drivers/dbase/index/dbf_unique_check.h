// DbfUniqueCheck: the unique-constraint check of one change (a statement's
// row, written at once or logged) or of one commit: which unique indexes
// it reads, the write locks it holds on them, and the one rule of what is
// a clash.
//
// A clash is a live stored record (no delete mark) whose key in a unique
// index is the key of the row the change leaves, unless it is the record
// the change is of, or the connection's own transaction deletes it or
// changes a column the index reads (the change log says so): its key is
// then free, as it will be once the transaction is written, and its new
// key, if any, is the transaction's row's key. The statement of a
// transaction, the commit's check before its first write, and a change
// written at once (whose connection has no log) all ask this rule, so that
// they agree. A commit also refuses two rows of its transaction that leave
// one key (noteRowKey), which no statement sees while both are pending.
//
// Locks: the check decides the indexes it will lock before it takes the
// first, sorts them into the order every writer locks in
// (dbfSortForLocking) and takes them in that order; the indexes the reader
// holds already (lockIndex) it leaves to the reader. It owns what it took
// and lets it go in its destructor, however the change ends: a change's
// check lives until the change's key upkeep is done, a commit's until the
// commit's last write (DbfFileDesc keeps them).
#pragma once

#include "util/kv_types.h"

#include <cstdint>
#include <memory>
#include <vector>

class DbfFileDesc;
class DbfIndexCursor;
class DbfIndexDesc;

class DbfUniqueCheck {
 public:
  explicit DbfUniqueCheck(DbfFileDesc* reader);
  // Lets go of the locks the check took, the last taken first.
  ~DbfUniqueCheck();
  DbfUniqueCheck(const DbfUniqueCheck&) = delete;
  DbfUniqueCheck& operator=(const DbfUniqueCheck&) = delete;

  // Takes the write locks of indexes that the reader does not hold yet, in
  // the order writers lock in; the list is sorted first. A lock that
  // cannot be had lets go of those taken here before it.
  KvStatus lockForWrite(std::vector<DbfIndexDesc*> indexes);
  // Whether the check took the lock of index.
  bool holds(const DbfIndexDesc* index) const;

  // The rule above for the live record found holding a key in index;
  // current: the record the change is of (0 for a new row).
  KvStatus isClash(DbfIndexDesc* index, uint32_t found, uint32_t current, bool* clash);
  // Searches index from the cursor's place for a live record holding key
  // that is a clash: 1236 (23000). The records are read as the table holds
  // them. A walk longer than the table's records is the index's damage.
  KvStatus search(DbfIndexDesc* index, const uint8_t* key, uint32_t current, DbfIndexCursor* cursor);
  // Notes key as a key of index that a row of the transaction leaves:
  // 1236 when another of its rows left it before.
  KvStatus noteRowKey(DbfIndexDesc* index, const uint8_t* key);

 private:
  class KeySet;

  DbfFileDesc* reader_;
  std::vector<DbfIndexDesc*> taken_;  // the write locks this check took
  // The keys the transaction's rows leave, an index each (noteRowKey).
  std::vector<std::pair<DbfIndexDesc*, std::unique_ptr<KeySet>>> rowKeys_;
  // A record read by the search, kept for the next one.
  std::vector<unsigned char> record_;
};
