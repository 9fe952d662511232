// The mark a table's index changes leave beside the table while they are
// written, so that an index a writer left half-kept (killed mid-change, or
// failed after its record was written) is never read as if it were whole.
//
// The index files keep the formats other programs read: nothing is
// journaled inside them. Instead a small file beside the table, T.D$I for
// T.DBF, holds one slot a writer: a 32-bit change counter at byte 4 s of
// slot s, odd while that writer's change of the table's index files is
// under way. A writer (one table handle of a connection, DbfSharedDesc)
// takes a free slot by locking its 4 bytes (an open-file-description lock,
// which the kernel lets go when the process dies), makes the counter odd
// before the first index write of a change and even after the last, then
// lets the slot go and deletes the file when no other open holds it and
// every slot is even. So in the steady state there is no file, and a
// reader pays one stat of its name to know it.
//
// An odd counter whose slot no lock holds is a change that never ended:
// its writer died, or failed after its record was written and left the
// slot so on purpose (leaveHalfKept). The table's indexes may then miss
// keys or hold stale ones; reads and key changes through them fail with
// 1214 "Index file is out of date. Please rebuild it." until PACK, which
// rebuilds every index of the table, deletes the mark (clear).
//
// Counter layout: slot s at byte offset 4 s, little-endian, slots 0-63.
#pragma once

#include "util/os/bos.h"

#include <string>

class DbfIndexMark {
 public:
  enum : uint32_t { slotCount = 64, slotBytes = 4 };

  DbfIndexMark() = default;
  ~DbfIndexMark();
  DbfIndexMark(const DbfIndexMark&) = delete;
  DbfIndexMark& operator=(const DbfIndexMark&) = delete;

  // The mark of the table at tablePath (its name as the disk spells it).
  void setTable(const unsigned char* tablePath);
  const std::string& path() const { return path_; }

  // Whether a change some writer began on the table's indexes never ended
  // (see above): one stat while there is no mark. A change under way in a
  // live writer is no such change. Failures of the look are no answer:
  // halfKept stays false and nothing is posted.
  void findHalfKept(bool* halfKept) const;
  // findHalfKept, failing with 1214 when it finds one.
  KvStatus checkWhole() const;

  // Brackets the writes of one change: begin makes this writer's counter
  // odd (taking a slot, creating the file when missing), end makes it even
  // again, lets the slot go and removes the file when it can. Nested
  // brackets count: only the outermost acts.
  KvStatus begin();
  void end();
  // Ends the bracket leaving the counter odd: the change is known to have
  // left an index out of step with the table.
  void leaveHalfKept();

  // Deletes the mark (PACK, with the table to itself, after every index
  // was rebuilt). A missing mark is no failure.
  KvStatus clear();

 private:
  KvStatus openShared();
  void closeSlot(bool even);
  void removeIfIdle();

  std::string path_;
  int handle_ = 0;
  uint32_t slot_ = 0;
  uint32_t counter_ = 0;
  uint32_t depth_ = 0;
};

// Test seam for stops at chosen points of the driver's writes: when the
// environment variable KV_DBASE_STOP_AT (read once a process) equals name,
// the process is killed at once (SIGKILL), as a kill -9 would stop it
// there. Names: "index-write" (after the first page of a key change was
// written), "swap-first-rename" (a journaled replacement of a table's
// files, CREATE INDEX's or PACK's, after its first rename).
void dbfStopPoint(const char* name);
