// The mark of index changes under way beside a table; see dbf_index_mark.h.
#include "drivers/dbase/table/dbf_index_mark.h"

#include "base/handles/base_error_list.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/table/dbf_table_swap.h"
#include "util/byte_order.h"
#include "util/error_list.h"
#include "util/error_mark.h"
#include "util/memory/ram.h"

#include <cstring>
#include <mutex>

namespace {

enum : uint32_t { markBytes = DbfIndexMark::slotCount * DbfIndexMark::slotBytes, openAttempts = 50 };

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

void dbfStopPoint(const char* name) {
  static std::once_flag once;
  static std::string wanted;
  std::call_once(once, [] {
    KvErrorMark mark;
    unsigned char* value = nullptr;
    if (bosGetEnv(kvU("KV_DBASE_STOP_AT"), &value) == kvSuccess && value) wanted = kvC(value);
    ramFree(value);
    mark.dropNew();
  });
  if (!wanted.empty() && wanted == name) bosKillSelf();
}

DbfIndexMark::~DbfIndexMark() {
  if (handle_) closeSlot(depth_ == 0);
}

void DbfIndexMark::setTable(const unsigned char* tablePath) { path_ = dbfSwapName(kvC(tablePath), 'I'); }

void DbfIndexMark::findHalfKept(bool* halfKept) const {
  *halfKept = false;
  if (path_.empty() || !bosExistsExactly(kvU(path_.c_str()))) return;
  KvErrorMark mark;
  unsigned char name[bosPathBytes];
  std::strcpy(kvC(name), path_.c_str());
  int handle = 0;
  if (bosFileOpen(name, 0, &handle) != kvSuccess) {
    mark.dropNew();
    return;
  }
  uint32_t before[slotCount], after[slotCount];
  if (readCounters(handle, before) == kvSuccess) {
    for (uint32_t s = 0; s < slotCount && !*halfKept; ++s) {
      if (!(before[s] & 1)) continue;
      // Odd, and no writer holds the slot: a change that never ended.
      // Read again after the look at the lock, so that a writer that ended
      // its change and let the slot go in between is not taken for one.
      int held = 0;
      if (bosRegionTest(handle, s * slotBytes, slotBytes, &held) != kvSuccess) break;
      if (held || readCounters(handle, after) != kvSuccess) continue;
      *halfKept = after[s] == before[s];
    }
  }
  kvIgnoreStatus(bosFileClose(handle));
  mark.dropNew();
}

KvStatus DbfIndexMark::checkWhole() const {
  bool halfKept = false;
  findHalfKept(&halfKept);
  if (!halfKept) return kvSuccess;
  addOdbcError(stateGeneral, msgDbfIndexOutOfDate);
  return kvFailure;
}

KvStatus DbfIndexMark::openShared() {
  // The file may be removed between the open and its lock by a writer that
  // found it idle: an open that holds a file no longer under the name is
  // given up and made again.
  for (uint32_t attempt = 0; attempt < openAttempts; ++attempt) {
    unsigned char name[bosPathBytes];
    std::strcpy(kvC(name), path_.c_str());
    KvErrorMark mark;
    if (bosFileOpen(name, bosOpenCreateKeep, &handle_) != kvSuccess) {
      if (attempt + 1 == openAttempts) return kvFailure;
      mark.dropNew();
      bossleep(1);
      continue;
    }
    if (bosIsSameFile(handle_, kvU(path_.c_str()))) return kvSuccess;
    kvIgnoreStatus(bosFileClose(handle_));
    handle_ = 0;
  }
  addOdbcError(stateGeneral, msgDbfIndexOutOfDate);
  return kvFailure;
}

KvStatus DbfIndexMark::begin() {
  if (depth_++) return kvSuccess;
  if (path_.empty()) return kvSuccess;
  if (openShared() != kvSuccess) {
    depth_ = 0;
    return kvFailure;
  }
  uint32_t counters[slotCount];
  if (readCounters(handle_, counters) == kvSuccess) {
    for (uint32_t s = 0; s < slotCount; ++s) {
      KvErrorMark mark;
      if (bosRegionLock(handle_, 0, s * slotBytes, slotBytes) != kvSuccess) {
        mark.dropNew();
        continue;
      }
      // Read under the lock: a slot left odd by a writer that died keeps
      // its word for the readers, and is not taken.
      uint32_t now[slotCount];
      if (readCounters(handle_, now) == kvSuccess && !(now[s] & 1) &&
          writeCounter(handle_, s, now[s] + 1) == kvSuccess) {
        slot_ = s;
        counter_ = now[s] + 1;
        return kvSuccess;
      }
      kvIgnoreStatus(bosRegionLock(handle_, 1, s * slotBytes, slotBytes));
      mark.dropNew();
    }
  }
  // No slot to be had (more writers than slots, or a file that cannot be
  // read): the change is not begun.
  kvIgnoreStatus(bosFileClose(handle_));
  handle_ = 0;
  depth_ = 0;
  addOdbcError(stateGeneral, msgDbfIndexOutOfDate);
  return kvFailure;
}

void DbfIndexMark::closeSlot(bool even) {
  KvErrorMark mark;
  if (even) kvIgnoreStatus(writeCounter(handle_, slot_, counter_ + 1));
  kvIgnoreStatus(bosRegionLock(handle_, 1, slot_ * slotBytes, slotBytes));
  kvIgnoreStatus(bosFileClose(handle_));
  handle_ = 0;
  mark.dropNew();
  if (even) removeIfIdle();
}

void DbfIndexMark::end() {
  if (depth_ == 0 || --depth_) return;
  if (handle_) closeSlot(true);
}

void DbfIndexMark::leaveHalfKept() {
  if (depth_ == 0) return;
  depth_ = 0;
  if (handle_) closeSlot(false);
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

KvStatus DbfIndexMark::clear() {
  if (path_.empty() || !bosexist(kvU(path_.c_str()))) return kvSuccess;
  return bosFileDelete(kvU(path_.c_str()));
}
