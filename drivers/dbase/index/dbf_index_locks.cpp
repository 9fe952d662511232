// Lock bytes and reader-slot regions of the index files; see
// dbf_index_locks.h.
#include "drivers/dbase/index/dbf_index_locks.h"

#include "drivers/dbase/index/dbf_index_desc.h"
#include "drivers/dbase/index/dbf_index_file.h"
#include "drivers/dbase/locks/dbf_locks.h"
#include "util/error_list.h"
#include "util/os/bos.h"
#include "util/resource.h"
#include "util/util_message_ids.h"

#include <algorithm>
#include <tuple>

// Retries only while the refusal is kvMsgRegionLocked, clearing that error each time so that a
// successful wait leaves no error behind; any other failure returns at once, and the wait has no
// limit.
KvStatus dbfIndexLockWaiting(int file, uint32_t offset, uint32_t length) {
  for (uint32_t attempt = 1;; ++attempt) {
    if (bosRegionLock(file, 0, offset, length) == kvSuccess) return kvSuccess;
    if (KvErrorKeeper::getLastErrorNumber() != kvMsgRegionLocked) return kvFailure;
    KvErrorKeeper::clearLastError();
    bossleep(dbfLockWaitMs(attempt));
  }
}

// A failed unlock is only cleared from the error list, so callers on failure paths can let regions
// go without losing their own error.
void dbfIndexUnlock(int file, uint32_t offset, uint32_t length) {
  if (bosRegionLock(file, 1, offset, length) != kvSuccess) KvErrorKeeper::clearLastError();
}

// Only probes with bosRegionTest and takes no lock, so the region may be locked again by the time
// this returns.
KvStatus dbfIndexWaitUnlocked(int file, uint32_t offset, uint32_t length) {
  for (uint32_t attempt = 1;; ++attempt) {
    int locked = 0;
    if (bosRegionTest(file, offset, length, &locked) != kvSuccess) return kvFailure;
    if (!locked) return kvSuccess;
    bossleep(dbfLockWaitMs(attempt));
  }
}

KvStatus dbfIndexHoldLockByte(DbfIndexFile* file, uint32_t offset) {
  // Only the first holder takes the system lock; if that fails the count stays unchanged, so a
  // later release does not unlock a byte never held.
  if (file->lockByteHolders == 0 && dbfIndexLockWaiting(file->getHandle(), offset, 1) != kvSuccess)
    return kvFailure;
  ++file->lockByteHolders;
  return kvSuccess;
}

void dbfIndexReleaseLockByte(DbfIndexFile* file, uint32_t offset) {
  // A release with no holders does nothing.
  if (file->lockByteHolders == 0) return;
  if (--file->lockByteHolders == 0) dbfIndexUnlock(file->getHandle(), offset, 1);
}

KvStatus dbfIndexLockRegionForWrite(int file, uint32_t base, uint64_t ownSlots, bool* oneRegion,
                                    uint64_t* lockedBytes) {
  *oneRegion = false;
  *lockedBytes = 0;
  // The gate is the region's last byte, base + 63.
  uint32_t gate = base + dbfIndexSlotCount;
  // With no slots of this handle's own, all 64 bytes are asked at once without waiting; only when
  // another handle refuses is the gate waited for, then the 63 slots, letting the gate go if the
  // slots fail.
  if (!ownSlots) {
    if (bosRegionLock(file, 0, base, dbfIndexRegionBytes) == kvSuccess) {
      *oneRegion = true;
      return kvSuccess;
    }
    if (KvErrorKeeper::getLastErrorNumber() != kvMsgRegionLocked) return kvFailure;
    KvErrorKeeper::clearLastError();
    if (dbfIndexLockWaiting(file, gate, 1) != kvSuccess) return kvFailure;
    if (dbfIndexLockWaiting(file, base, dbfIndexSlotCount) != kvSuccess) {
      dbfIndexUnlock(file, gate, 1);
      return kvFailure;
    }
    return kvSuccess;
  }
  if (dbfIndexLockWaiting(file, gate, 1) != kvSuccess) return kvFailure;
  // Bit 63 marks the gate already held. For example, with ownSlots bit 0 set, bytes base + 1 to
  // base + 62 are locked one by one and lockedBytes ends with bits 1 to 63.
  uint64_t locked = uint64_t(1) << dbfIndexSlotCount;
  for (uint32_t i = 0; i < dbfIndexSlotCount; ++i) {
    if (ownSlots & (uint64_t(1) << i)) continue;
    if (dbfIndexLockWaiting(file, base + i, 1) != kvSuccess) {
      // Lets go of the gate and every slot taken so far.
      dbfIndexUnlockRegionForWrite(file, base, false, locked);
      return kvFailure;
    }
    locked |= uint64_t(1) << i;
  }
  *lockedBytes = locked;
  return kvSuccess;
}

void dbfIndexUnlockRegionForWrite(int file, uint32_t base, bool oneRegion, uint64_t lockedBytes) {
  if (oneRegion) {
    dbfIndexUnlock(file, base, dbfIndexRegionBytes);
    return;
  }
  // lockedBytes 0 with oneRegion false is the gate-then-slots shape.
  if (!lockedBytes) {
    dbfIndexUnlock(file, base + dbfIndexSlotCount, 1);
    dbfIndexUnlock(file, base, dbfIndexSlotCount);
    return;
  }
  // Runs to i = 63 so that the gate is unlocked too.
  for (uint32_t i = 0; i <= dbfIndexSlotCount; ++i)
    if (lockedBytes & (uint64_t(1) << i)) dbfIndexUnlock(file, base + i, 1);
}

KvStatus dbfIndexLockSlot(int file, uint32_t base, uint32_t* slot) {
  *slot = 0;
  const uint32_t gate = base + dbfIndexSlotCount;
  // A writer that comes between the wait at the gate and the search holds
  // every slot (the region in one piece, or the gate and then the slots),
  // so every slot is refused: that is waited out like the gate. Only slots
  // refused again and again while the gate stays free are 63 readers,
  // which 1512 reports.
  for (uint32_t attempt = 1, refusedWithGateFree = 0;; ++attempt) {
    if (dbfIndexWaitUnlocked(file, gate, 1) != kvSuccess) return kvFailure;
    if (dbfLockFirstFreeByte(file, base, dbfIndexSlotCount, slot) == kvSuccess) return kvSuccess;
    if (KvErrorKeeper::getLastErrorNumber() != kvMsgRegionLocked) return kvFailure;
    KvErrorKeeper::clearLastError();
    int writerIn = 0;
    if (bosRegionTest(file, gate, 1, &writerIn) != kvSuccess) return kvFailure;
    // Only refusals seen while the gate is free count toward the limit, so a writer's passing hold
    // never ends the search.
    if (!writerIn && ++refusedWithGateFree >= dbfIndexSlotSearches) {
      kvAddUtilityError(kvMsgRegionLocked);
      return kvFailure;
    }
    bossleep(dbfLockWaitMs(attempt));
  }
}

KvStatus dbfSortForLocking(std::vector<DbfIndexDesc*>* indexes) {
  // Identities are read only when there is something to order.
  if (indexes->size() < 2) return kvSuccess;
  struct Place {
    uint64_t device;
    uint64_t inode;
    uint16_t tag;
    DbfIndexDesc* index;
  };
  std::vector<Place> places;
  places.reserve(indexes->size());
  for (DbfIndexDesc* index : *indexes) {
    Place place{0, 0, index->getTagNumber(), index};
    // On this failure the vector is left in its first order.
    if (index->getFile()->identity(&place.device, &place.inode) != kvSuccess) return kvFailure;
    places.push_back(place);
  }
  // The sort is stable, so entries with the same device, inode and tag keep their order in the
  // chain.
  std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    return std::tie(a.device, a.inode, a.tag) < std::tie(b.device, b.inode, b.tag);
  });
  for (size_t i = 0; i < places.size(); ++i) (*indexes)[i] = places[i].index;
  return kvSuccess;
}
