// DbfCommitBatch: what the writer of a commit (DbfFileDesc::attachForCommit)
// prepares before the first write of its table and keeps until the last,
// so that a failure the commit can meet on its own (a full disk, a
// file-size limit, a file or directory it may not write) comes before
// anything of the table is written, while the whole transaction can still
// be kept:
//
// - the keys each index will take, counted as the commit's check goes over
//   the changes (noteKeys): every index the writer keeps for a new row, the
//   indexes that read a changed column for a stored one;
// - room in each index file for the pages those keys may add, set aside
//   (bosFileReserve) beyond what the table's records and memo values take
//   (DbfSharedDesc::reserveSpace): a key added splits at most every page
//   on its path and adds a root, so a key's share is the tree's height and
//   two pages more, and since every format splits a full page into halves,
//   a batch of many keys splits at most about the pages there are and two
//   pages for each fill of a page (pagesForKeys); what the writes did not
//   take is given back at the end
//   (trimReservations), under the index locks the commit still holds. Only
//   index files that no other writer extends meanwhile get room: those
//   whose write locks the commit holds through its writes (every index
//   under the dBASE, CLIPPER and FOX schemes, the unique ones under K+V
//   and K+VVirtual, whose writers lock each key change), or every one at
//   Locking NONE, where nothing is locked;
// - the bracket of the table's index mark (table/dbf_index_mark.h): opened
//   (the mark made, a slot taken, its counter made odd) before the first
//   record is written when any key will follow, ended after the batch's
//   last page (endBatchWrites), or by the destructor when nothing of the
//   batch was written.
#pragma once

#include "util/kv_types.h"

#include <cstdint>
#include <vector>

class DbfFileDesc;
class DbfIndexDesc;
class DbfIndexFile;

class DbfCommitBatch {
 public:
  explicit DbfCommitBatch(DbfFileDesc* writer) : writer_(writer) {}
  // Ends a bracket of the mark still open: the batch never wrote.
  ~DbfCommitBatch();
  DbfCommitBatch(const DbfCommitBatch&) = delete;
  DbfCommitBatch& operator=(const DbfCommitBatch&) = delete;

  // One change the commit will make whose keys follow (checkChange): mode
  // flatWriteAppend or flatWriteUpdate, with the columns an update sets.
  void noteKeys(uint16_t mode, const uint16_t* columns, uint16_t columnCount);
  // Under the commit's locks, after the check: the room of the index
  // files, then the mark's bracket. A failure leaves nothing set aside and
  // no bracket open.
  KvStatus prepare();
  // The bracket of the mark: wanted from beginBatchWrites on (a batch the
  // check did not foresee keys of opens it at its first record whose keys
  // follow: beginRecordMark); open from prepare or that record to
  // endBatchWrites.
  void wantMark() { markWanted_ = true; }
  bool wantsMark() const { return markWanted_ && !marked_; }
  KvStatus openMark();
  bool isMarked() const { return marked_; }
  void endMark();
  // Gives back the room the writes did not take: each index file cut back
  // to its size. Only while the locks that covered the room are held.
  void trimReservations();

 private:
  struct Count {
    DbfIndexDesc* index;
    uint64_t keys;
  };
  struct Room {
    DbfIndexFile* file;
    uint64_t end;
  };
  KvStatus reserveIndexRoom();

  DbfFileDesc* writer_;
  std::vector<Count> counts_;
  std::vector<Room> reserved_;
  bool markWanted_ = false;
  bool marked_ = false;
};
