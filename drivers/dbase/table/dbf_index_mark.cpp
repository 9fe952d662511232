// The mark of index changes under way beside a table; see dbf_index_mark.h.
#include "drivers/dbase/table/dbf_index_mark.h"

#include "base/handles/base_error_list.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/locks/dbf_locks.h"
#include "drivers/dbase/table/dbf_table_swap.h"
#include "util/byte_order.h"
#include "util/error_list.h"
#include "util/error_mark.h"
#include "util/memory/ram.h"
#include "util/util_message_ids.h"

#include <cstring>
#include <mutex>

namespace {

enum : uint32_t { markBytes = DbfIndexMark::slotCount * DbfIndexMark::slotBytes };

// Opens the mark at path with flags. An open is refused ("Access to file
// denied", 1508) only while another open holds the file exclusively: a
// writer that found the mark idle and removes it (removeIfIdle), which
// holds it for one read and the delete and never waits meanwhile. That
// open is waited for as the lock waits wait for another program's lock
// (dbfLockWaitMs: 20 ms, 80 ms, then 320 ms between attempts, without
// limit), so that a writer, or a reader looking for a change left
// half-kept, never fails or answers for want of a moment. Any other
// failure fails at once.
KvStatus openMark(const std::string& path, uint32_t flags, int* handle) {
  for (uint32_t attempt = 1;; ++attempt) {
    unsigned char name[bosPathBytes];
    std::strcpy(kvC(name), path.c_str());
    if (bosFileOpen(name, flags, handle) == kvSuccess) return kvSuccess;
    if (KvErrorKeeper::getLastErrorNumber() != kvMsgAccessDenied) return kvFailure;
    KvErrorKeeper::clearLastError();
    bossleep(dbfLockWaitMs(attempt));
  }
}

// The counters of the mark open as handle; missing bytes read as 0.
KvStatus readCounters(int handle, uint32_t* counters) {
  unsigned char bytes[markBytes] = {0};
  uint32_t got = 0;
  if (bosFileRead(handle, 0, bytes, markBytes, &got) != kvSuccess) return kvFailure;
  for (uint32_t s = 0; s < DbfIndexMark::slotCount; ++s) counters[s] = kvGetU32LE(bytes + s * DbfIndexMark::slotBytes);
  return kvSuccess;
}

KvStatus writeCounter(int handle, uint32_t slot, uint32_t value) {
  unsigned char bytes[DbfIndexMark::slotBytes];
  kvPutU32LE(bytes, value);
  return bosFileWrite(handle, int64_t(slot) * DbfIndexMark::slotBytes, bytes, sizeof(bytes));
}

}  // namespace

DbfIndexMark::~DbfIndexMark() {
  if (!handle_) return;
  if (depth_) leaveHalfKept();
  else release();
}

void DbfIndexMark::setTable(const unsigned char* tablePath) {
  table_ = kvC(tablePath);
  path_ = dbfSwapName(table_, 'I');
}

KvStatus dbfIndexOutOfDate(const std::string& tablePath) {
  addOdbcError(stateGeneral, msgDbfIndexOutOfDate);
  if (tablePath.empty()) return kvFailure;
  // The table as statements name it: its file name without the extension.
  const size_t slash = tablePath.rfind('/');
  std::string name = slash == std::string::npos ? tablePath : tablePath.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  dbfAppendText(msgDbfRebuildIndexes) << tablePath.c_str() << name.c_str();
  return kvFailure;
}

void DbfIndexMark::findHalfKeptIn(int handle, bool* halfKept) const {
  uint32_t before[slotCount], after[slotCount];
  if (readCounters(handle, before) != kvSuccess) return;
  for (uint32_t s = 0; s < slotCount && !*halfKept; ++s) {
    // This writer's own slot is live: it holds the slot.
    if (!(before[s] & 1) || (handle_ && s == slot_)) continue;
    // Odd, and no writer holds the slot: a change that never ended. Read
    // again after the look at the lock, so that a writer that ended its
    // change and let the slot go in between is not taken for one.
    int held = 0;
    if (bosRegionTest(handle, s * slotBytes, slotBytes, &held) != kvSuccess) return;
    if (held || readCounters(handle, after) != kvSuccess) continue;
    *halfKept = after[s] == before[s];
  }
}

void DbfIndexMark::findHalfKept(bool* halfKept) const {
  *halfKept = false;
  KvErrorMark mark;
  if (handle_) {
    // The file stays while this writer holds it open: no stat needed.
    findHalfKeptIn(handle_, halfKept);
    mark.dropNew();
    return;
  }
  if (path_.empty() || !bosExistsExactly(kvU(path_.c_str()))) return;
  int handle = 0;
  if (openMark(path_, 0, &handle) != kvSuccess) {
    mark.dropNew();
    return;
  }
  findHalfKeptIn(handle, halfKept);
  kvIgnoreStatus(bosFileClose(handle));
  mark.dropNew();
}

KvStatus DbfIndexMark::checkWhole() const {
  bool halfKept = false;
  findHalfKept(&halfKept);
  if (!halfKept) return kvSuccess;
  return dbfIndexOutOfDate(table_);
}

bool DbfIndexMark::anyChangeOpen() const {
  if (depth_) return true;
  KvErrorMark mark;
  int handle = handle_;
  if (!handle) {
    if (path_.empty() || !bosExistsExactly(kvU(path_.c_str()))) return false;
    if (openMark(path_, 0, &handle) != kvSuccess) {
      mark.dropNew();
      return true;
    }
  }
  uint32_t counters[slotCount];
  bool open = readCounters(handle, counters) != kvSuccess;
  for (uint32_t s = 0; s < slotCount && !open; ++s) open = (counters[s] & 1) != 0;
  if (handle != handle_) kvIgnoreStatus(bosFileClose(handle));
  mark.dropNew();
  return open;
}

std::vector<DbfIndexMark::OpenChange> DbfIndexMark::othersUnderWay() const {
  std::vector<OpenChange> changes;
  KvErrorMark mark;
  int handle = handle_;
  if (!handle && (path_.empty() || !bosExistsExactly(kvU(path_.c_str())) || openMark(path_, 0, &handle) != kvSuccess)) {
    mark.dropNew();
    return changes;
  }
  uint32_t counters[slotCount];
  if (readCounters(handle, counters) == kvSuccess) {
    for (uint32_t s = 0; s < slotCount; ++s) {
      if (!(counters[s] & 1) || (handle_ && s == slot_)) continue;
      int held = 0;
      if (bosRegionTest(handle, s * slotBytes, slotBytes, &held) == kvSuccess && held)
        changes.push_back(OpenChange{s, counters[s]});
    }
  }
  if (handle != handle_) kvIgnoreStatus(bosFileClose(handle));
  mark.dropNew();
  return changes;
}

void DbfIndexMark::waitForEnd(const std::vector<OpenChange>& changes) const {
  for (uint32_t attempt = 1; !changes.empty(); ++attempt) {
    bool open = false;
    for (const OpenChange& now : othersUnderWay())
      for (const OpenChange& seen : changes) open = open || (now.slot == seen.slot && now.counter == seen.counter);
    if (!open) return;
    bossleep(dbfLockWaitMs(attempt));
  }
}

KvStatus DbfIndexMark::openShared() {
  // The file may be removed between the open and its lock by a writer that
  // found it idle: an open that holds a file no longer under the name is
  // given up and made again (each time, that writer's remove is done).
  // Once open, the shared open keeps every other writer from removing it.
  for (;;) {
    if (openMark(path_, bosOpenCreateKeep, &handle_) != kvSuccess) return kvFailure;
    if (bosIsSameFile(handle_, kvU(path_.c_str()))) return kvSuccess;
    kvIgnoreStatus(bosFileClose(handle_));
    handle_ = 0;
  }
}

KvStatus DbfIndexMark::takeSlot() {
  if (openShared() != kvSuccess) return kvFailure;
  // The file has every slot, so that a look at the counters is one read.
  // Growing it adds zeros behind what is there and never writes over a
  // counter, whoever grows it at the same time.
  int64_t size = 0;
  KvStatus grown = bosFileOpenedSize(handle_, &size);
  if (grown == kvSuccess && size < int64_t(markBytes)) grown = bosFileTruncate(handle_, markBytes);
  uint32_t counters[slotCount];
  if (grown == kvSuccess && readCounters(handle_, counters) == kvSuccess) {
    for (uint32_t s = 0; s < slotCount; ++s) {
      KvErrorMark mark;
      if (bosRegionLock(handle_, 0, s * slotBytes, slotBytes) != kvSuccess) {
        mark.dropNew();
        continue;
      }
      // Read under the lock: a slot left odd by a writer that died keeps
      // its word for the readers, and is not taken.
      uint32_t now[slotCount];
      if (readCounters(handle_, now) == kvSuccess && !(now[s] & 1)) {
        slot_ = s;
        counter_ = now[s];
        return kvSuccess;
      }
      kvIgnoreStatus(bosRegionLock(handle_, 1, s * slotBytes, slotBytes));
      mark.dropNew();
    }
  }
  // No slot to be had (more writers than slots, or a file that cannot be
  // read): no change is begun.
  kvIgnoreStatus(bosFileClose(handle_));
  handle_ = 0;
  return dbfIndexOutOfDate(table_);
}

KvStatus DbfIndexMark::begin() {
  if (depth_++) return kvSuccess;
  if (path_.empty()) return kvSuccess;
  if (!handle_ && takeSlot() != kvSuccess) {
    depth_ = 0;
    return kvFailure;
  }
  if (writeCounter(handle_, slot_, counter_ + 1) != kvSuccess) {
    // Nothing is known to be written: the slot goes, the change is not made.
    depth_ = 0;
    closeSlot();
    return kvFailure;
  }
  ++counter_;
  return kvSuccess;
}

void DbfIndexMark::closeSlot() {
  KvErrorMark mark;
  kvIgnoreStatus(bosRegionLock(handle_, 1, slot_ * slotBytes, slotBytes));
  kvIgnoreStatus(bosFileClose(handle_));
  handle_ = 0;
  mark.dropNew();
}

void DbfIndexMark::end() {
  if (depth_ == 0 || --depth_) return;
  if (!handle_) return;
  KvErrorMark mark;
  if (writeCounter(handle_, slot_, counter_ + 1) == kvSuccess) {
    ++counter_;
  } else {
    // The counter stays odd: with the slot let go the change counts as
    // never ended, which is the safe side.
    closeSlot();
  }
  mark.dropNew();
}

void DbfIndexMark::leaveHalfKept() {
  depth_ = 0;
  if (handle_) closeSlot();
}

void DbfIndexMark::release() {
  if (depth_ || !handle_) return;
  closeSlot();
  removeIfIdle();
}

void DbfIndexMark::removeIfIdle() {
  // Only with no other open of the file (an exclusive open), and only when
  // every counter is even: an odd one keeps its word for the readers.
  KvErrorMark mark;
  unsigned char name[bosPathBytes];
  std::strcpy(kvC(name), path_.c_str());
  int handle = 0;
  if (bosFileOpen(name, bosOpenReadWrite | bosOpenExclusive, &handle) == kvSuccess) {
    uint32_t counters[slotCount];
    bool even = readCounters(handle, counters) == kvSuccess;
    for (uint32_t s = 0; even && s < slotCount; ++s) even = !(counters[s] & 1);
    if (even) kvIgnoreStatus(bosFileDeleteHeld(handle, kvU(path_.c_str())));
    kvIgnoreStatus(bosFileClose(handle));
  }
  mark.dropNew();
}

KvStatus DbfIndexMark::noteRebuilt(const std::string& identity) {
  int handle = 0;
  if (openMark(path_, bosOpenReadWrite, &handle) != kvSuccess) return kvFailure;
  int64_t size = 0;
  KvStatus status = bosFileOpenedSize(handle, &size);
  // The list starts behind every counter, whatever the file's size.
  if (status == kvSuccess && size < int64_t(markBytes)) {
    status = bosFileTruncate(handle, markBytes);
    size = markBytes;
  }
  const std::string line = identity + "\n";
  if (status == kvSuccess) status = bosFileWrite(handle, size, line.data(), uint32_t(line.size()));
  if (status == kvSuccess) status = bosupdir(handle);
  if (bosFileClose(handle) != kvSuccess) status = kvFailure;
  return status;
}

KvStatus DbfIndexMark::readRebuilt(std::vector<std::string>* identities) const {
  identities->clear();
  if (path_.empty() || !bosExistsExactly(kvU(path_.c_str()))) return kvSuccess;
  int handle = 0;
  if (openMark(path_, 0, &handle) != kvSuccess) return kvFailure;
  std::string text(rebuiltMaxBytes, '\0');
  uint32_t got = 0;
  const KvStatus status = bosFileRead(handle, markBytes, &text[0], rebuiltMaxBytes, &got);
  kvIgnoreStatus(bosFileClose(handle));
  if (status != kvSuccess) return kvFailure;
  text.resize(got);
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a line cut short was never noted whole
    if (end > at) identities->push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return kvSuccess;
}

KvStatus DbfIndexMark::clear() {
  if (path_.empty() || !bosexist(kvU(path_.c_str()))) return kvSuccess;
  return bosFileDelete(kvU(path_.c_str()));
}
