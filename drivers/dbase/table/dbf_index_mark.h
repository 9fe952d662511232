// The mark a table's index changes leave beside the table while they are
// written, so that an index a writer left half-kept (killed mid-change, or
// failed after its record was written) is never read as if it were whole.
//
// The index files keep the formats other programs read: nothing is
// journaled inside them. Instead a small file beside the table, T.D$I for
// T.DBF, holds one slot a writer: a 32-bit change counter at byte 4 s of
// slot s, odd while that writer's change of the table is under way. A
// change here is everything from the write of a record whose keys must
// follow (an appended record, or a stored one whose key columns changed)
// to the last index page of its keys, or a whole batch of them (a
// commit): a process killed anywhere in between leaves the counter odd.
//
// A writer (one table handle of a connection, DbfSharedDesc) takes a free
// slot by locking its 4 bytes (an open-file-description lock, which the
// kernel lets go when the process dies) at its first change, makes the
// counter odd before the change's first write and even after its last,
// and keeps the file open and its slot locked for the next change, so
// that a change costs two writes of 4 bytes. When the table handle closes
// it lets the slot go and deletes the file when no other open holds it
// and every slot is even. So with no table open for writing there is no
// file, and a reader pays one stat of its name to know it; a reader of
// the writer's own table handle reads the counters through the writer's
// open file instead (one read). The delete holds the file by an exclusive
// open for a moment (one read of the counters, the delete); every other
// open of the mark meanwhile is refused by the file layer, and waits for
// it as the lock waits wait for another program's lock (20 ms, 80 ms,
// then 320 ms between attempts, without limit), so that a writer never
// fails and a reader never goes without its answer for it.
//
// An odd counter whose slot no lock holds is a change that never ended:
// its writer died, or failed after its record was written and left the
// slot so on purpose (leaveHalfKept). The table's indexes may then miss
// keys or hold stale ones; reads and key changes through them fail with
// 1214 "Index file is out of date. Please rebuild it." until PACK, which
// rebuilds every index of the table, deletes the mark (clear).
//
// Counter layout: slot s at byte offset 4 s, little-endian, slots 0-255;
// behind them, from byte 1024, the indexes rebuilt since a change was
// left half-kept (noteRebuilt).
#pragma once

#include "drivers/dbase/table/dbf_stop_point.h"
#include "util/os/bos.h"

#include <string>
#include <vector>

class DbfIndexMark {
 public:
  enum : uint32_t { slotCount = 256, slotBytes = 4 };

  DbfIndexMark() = default;
  // Lets the slot go (release), or leaves it odd when a change is still
  // open: its end was never reached.
  ~DbfIndexMark();
  DbfIndexMark(const DbfIndexMark&) = delete;
  DbfIndexMark& operator=(const DbfIndexMark&) = delete;

  // The mark of the table at tablePath (its name as the disk spells it).
  void setTable(const unsigned char* tablePath);
  const std::string& path() const { return path_; }
  const std::string& tablePath() const { return table_; }

  // Whether a change some writer began on the table's indexes never ended
  // (see above): one stat while there is no mark, one read through this
  // writer's own open mark. A change under way in a live writer (this one
  // too) is no such change. Failures of the look are no answer: halfKept
  // stays false and nothing is posted.
  void findHalfKept(bool* halfKept) const;
  // findHalfKept, failing with 1214 when it finds one.
  KvStatus checkWhole() const;
  // Whether any change of the table's indexes is under way, this writer's
  // and live writers' included, or never ended: while one is, the indexes
  // and the table's records may be out of step for a moment, and a reader
  // that finds them so judges nothing. A failed look answers true.
  bool anyChangeOpen() const;

  // The changes of other live writers under way now: each odd counter
  // whose slot a lock holds, but this writer's own, with its value. A
  // failed look finds none.
  struct OpenChange {
    uint32_t slot;
    uint32_t counter;
  };
  std::vector<OpenChange> othersUnderWay() const;
  // Waits until each of changes has ended (its counter moved on, or no
  // writer holds its slot any more: a writer that died), asking again
  // after 20 ms, 80 ms, then every 320 ms, as the lock waits do, without
  // limit. A mark that is gone or cannot be read ends the wait.
  void waitForEnd(const std::vector<OpenChange>& changes) const;

  // Brackets the writes of one change: begin makes this writer's counter
  // odd (taking a slot and creating the file at the first change), end
  // makes it even again. Nested brackets count: only the outermost acts.
  // A begin that fails posts 1214 and leaves nothing to end.
  KvStatus begin();
  void end();
  // Whether a bracket is open.
  bool isOpen() const { return depth_ != 0; }
  // Ends every open bracket leaving the counter odd and the slot unlocked:
  // the change is known to have left an index out of step with the table.
  void leaveHalfKept();
  // Lets the slot go and removes the file when no other open holds it and
  // every counter is even (no bracket may be open).
  void release();

  // Deletes the mark (PACK, with the table to itself, after every index
  // was rebuilt). A missing mark is no failure.
  KvStatus clear();

  // The way back from a change left half-kept without PACK: the indexes
  // rebuilt since (CREATE INDEX of each, after DROP INDEX), noted in the
  // mark behind its counters, one line each (dbfIndexIdentity), until
  // every index the table keeps is among them and the mark is deleted
  // (dbfSettleIndexMark). Only with the table held exclusively. Lines
  // beyond rebuiltMaxBytes are not read.
  KvStatus noteRebuilt(const std::string& identity);
  KvStatus readRebuilt(std::vector<std::string>* identities) const;
  enum : uint32_t { rebuiltMaxBytes = 64 * 1024 };

 private:
  KvStatus openShared();
  KvStatus takeSlot();
  void closeSlot();
  void removeIfIdle();
  void findHalfKeptIn(int handle, bool* halfKept) const;

  std::string path_;
  std::string table_;
  int handle_ = 0;       // the open mark while this writer holds a slot
  uint32_t slot_ = 0;
  uint32_t counter_ = 0;  // the slot's counter as last written
  uint32_t depth_ = 0;
};

// Posts 1214 "Index file is out of date.  Please rebuild it." for the
// table at tablePath, naming the table and what rebuilds its indexes;
// always kvFailure.
KvStatus dbfIndexOutOfDate(const std::string& tablePath);
