// One open index file: its handle, reads and writes by page, and the
// messages that name it; see dbf_index_file.h.
#include "drivers/dbase/index/dbf_index_file.h"

#include "base/handles/base_error_list.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/table/dbf_index_mark.h"
#include "drivers/dbase/table/dbf_shared_desc.h"
#include "flat/connection/flat_connection.h"
#include "util/os/bos.h"

#include <cstring>
#include <mutex>

namespace {

// The heads of the index files this process opened last, each with the look
// at the file its open made before reading it: a table open of a statement
// reads the header of each of the table's index files, which stays the
// same while no program changes the file. At most keptHeadCount files.
enum : uint32_t { keptHeadCount = 8 };

struct KeptHead {
  BosFileStamp stamp;  // takenNs 0: a free slot
  uint32_t bytes = 0;
  unsigned char head[dbfIndexKeptHeadBytes];
  uint64_t lastUse = 0;
};

struct KeptHeads {
  std::mutex mutex;
  KeptHead slots[keptHeadCount];
  uint64_t uses = 0;
};

KeptHeads& keptHeads() {
  static KeptHeads kept;
  return kept;
}

// Copies the kept head of the file that seen shows into head (with its byte
// count) while it still holds; false when there is none.
bool takeKeptHead(const BosFileStamp& seen, unsigned char* head, uint32_t* bytes) {
  KeptHeads& kept = keptHeads();
  std::lock_guard<std::mutex> guard(kept.mutex);
  for (KeptHead& slot : kept.slots) {
    if (slot.stamp.takenNs == 0 || slot.stamp.device != seen.device || slot.stamp.inode != seen.inode) continue;
    if (!bosFileStampStillHolds(slot.stamp, seen)) return false;
    slot.lastUse = ++kept.uses;
    std::memcpy(head, slot.head, slot.bytes);
    *bytes = slot.bytes;
    return true;
  }
  return false;
}

// Keeps the head read after the look that gave stamp, in the slot of the
// same file or the one used longest ago.
void keepHead(const BosFileStamp& stamp, const unsigned char* head, uint32_t bytes) {
  KeptHeads& kept = keptHeads();
  std::lock_guard<std::mutex> guard(kept.mutex);
  KeptHead* target = &kept.slots[0];
  for (KeptHead& slot : kept.slots) {
    if (slot.stamp.takenNs != 0 && slot.stamp.device == stamp.device && slot.stamp.inode == stamp.inode) {
      target = &slot;
      break;
    }
    if (slot.lastUse < target->lastUse) target = &slot;
  }
  target->stamp = stamp;
  target->bytes = bytes;
  std::memcpy(target->head, head, bytes);
  target->lastUse = ++kept.uses;
}

}  // namespace

uint16_t dbfIndexMaxKeyLength(uint32_t kind) {
  static const uint16_t largest[dbfIndexKindCount] = {100, 100, 100, 250, 100, 240, 240};
  return kind < dbfIndexKindCount ? largest[kind] : 0;
}

DbfIndexFile::DbfIndexFile(void* owner, DbfSharedDesc* table) : owner_(owner) {
  if (table && table->getConnection())
    intlSort_ = (table->getConnection()->getEngineFlags() & flatIntlSort) != 0;
}

DbfIndexFile::~DbfIndexFile() {
  close();
  ramFree(path_);
}

KvStatus DbfIndexFile::setPath(const unsigned char* path) {
  unsigned char* copy = ramAllocStr(path);
  if (!copy) return kvFailure;
  ramFree(path_);
  path_ = copy;
  return kvSuccess;
}

KvStatus DbfIndexFile::open(bool readOnly, bool exclusive) {
  unsigned char name[bosPathBytes];
  size_t length = path_ ? std::strlen(kvC(path_)) : 0;
  if (length == 0 || length >= sizeof(name)) return invalid();
  std::memcpy(name, path_, length + 1);
  close();
  uint32_t mode = (readOnly ? 0 : uint32_t(bosOpenReadWrite)) | (exclusive ? uint32_t(bosOpenExclusive) : 0);
  if (bosFileOpen(name, mode, &handle_) != kvSuccess) return kvFailure;
  takeOpenLook();
  // Messages about the file name it as it is on disk.
  bosDiskName(name, name);
  return setPath(name);
}

void DbfIndexFile::takeOpenLook() {
  if (!bosFileOpenedStamp(handle_, &look_)) look_ = BosFileStamp();
  unchangedSinceOpen_ = true;
}

bool DbfIndexFile::canCloseKept() const {
  return handle_ && isUnchangedSinceOpen() && !changing_ && !lockByteHolders && !readLockCount && !readSlotHolders &&
         !fileLockHolders && !fileLockLength;
}

void DbfIndexFile::closeKept() {
  const BosFileStamp kept = look_;
  close();
  look_ = kept;
  unchangedSinceOpen_ = true;
}

KvStatus DbfIndexFile::reopenKept(bool readOnly, bool* same) {
  *same = false;
  const BosFileStamp kept = look_;
  unsigned char name[bosPathBytes];
  size_t length = path_ ? std::strlen(kvC(path_)) : 0;
  if (length == 0 || length >= sizeof(name)) return invalid();
  std::memcpy(name, path_, length + 1);
  if (bosFileOpen(name, readOnly ? 0 : uint32_t(bosOpenReadWrite), &handle_) != kvSuccess) return kvFailure;
  takeOpenLook();
  *same = bosFileStampStillHolds(kept, look_) != 0;
  if (!*same) close();
  return kvSuccess;
}

void DbfIndexFile::close() {
  if (handle_) (void)(bosFileClose(handle_));
  handle_ = 0;
  identityRead_ = false;
  openingReads_ = false;
  look_ = BosFileStamp();
  unchangedSinceOpen_ = false;
}

void DbfIndexFile::beginOpeningReads() {
  openingReads_ = handle_ != 0;
  headValid_ = false;
}

KvStatus DbfIndexFile::readCurrent(uint64_t offset, void* buffer, uint32_t length, uint32_t* got) {
  const bool opening = openingReads_;
  openingReads_ = false;
  const KvStatus status = read(offset, buffer, length, got);
  openingReads_ = opening;
  return status;
}

KvStatus DbfIndexFile::read(uint64_t offset, void* buffer, uint32_t length, uint32_t* got) {
  *got = 0;
  if (offset > uint64_t(INT64_MAX)) return fail(msgDbfIndexRead);
  if (openingReads_ && kept_.empty() && offset + length <= dbfIndexKeptHeadBytes && !bosHoldsRegionLocks(handle_)) {
    if (!headValid_) {
      // The bracket's first read: the kept copy while the open's look shows
      // the file unchanged since it was read, else the file's head now.
      BosFileStamp seen;
      const bool stamped = bosFileOpenedStamp(handle_, &seen) != 0;
      head_.resize(dbfIndexKeptHeadBytes);
      if (!stamped || !takeKeptHead(seen, head_.data(), &headBytes_)) {
        if (bosFileRead(handle_, 0, head_.data(), dbfIndexKeptHeadBytes, &headBytes_) != kvSuccess) return kvFailure;
        if (stamped) keepHead(seen, head_.data(), headBytes_);
      }
      headValid_ = true;
    }
    const uint64_t end = offset + length < headBytes_ ? offset + length : headBytes_;
    if (end > offset) std::memcpy(buffer, head_.data() + offset, size_t(end - offset));
    *got = end > offset ? uint32_t(end - offset) : 0;
    return kvSuccess;
  }
  if (bosFileRead(handle_, int64_t(offset), buffer, length, got) != kvSuccess) return kvFailure;
  // The change's writes over the file's bytes; a write beyond the file's
  // end leaves zeros between, as the file would have.
  uint64_t end = offset + *got;
  const uint64_t stop = offset + length;
  auto* out = static_cast<unsigned char*>(buffer);
  for (const KeptWrite& kept : kept_) {
    const uint64_t from = kept.offset > offset ? kept.offset : offset;
    const uint64_t keptEnd = kept.offset + kept.bytes.size();
    const uint64_t to = keptEnd < stop ? keptEnd : stop;
    if (from >= to) continue;
    if (from > end) std::memset(out + (end - offset), 0, size_t(from - end));
    std::memcpy(out + (from - offset), kept.bytes.data() + (from - kept.offset), size_t(to - from));
    if (to > end) end = to;
  }
  *got = uint32_t(end - offset);
  return kvSuccess;
}

KvStatus DbfIndexFile::readPage(uint32_t page, void* buffer, uint32_t length) {
  uint32_t got = 0;
  if (read(uint64_t(page) * dbfIndexPageUnit, buffer, length, &got) != kvSuccess) return kvFailure;
  if (got != length) return fail(msgDbfIndexRead);
  return kvSuccess;
}

KvStatus DbfIndexFile::write(uint64_t offset, const void* data, uint32_t length) {
  openingReads_ = false;
  if (offset > uint64_t(INT64_MAX)) return invalid();
  if (!changing_) return bosFileWrite(handle_, int64_t(offset), data, length);
  if (length == 0) return kvSuccess;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // A page written again in one change replaces its earlier copy.
  for (KeptWrite& kept : kept_) {
    if (kept.offset == offset && kept.bytes.size() == length) {
      std::memcpy(kept.bytes.data(), bytes, length);
      return kvSuccess;
    }
  }
  kept_.push_back(KeptWrite{offset, std::vector<unsigned char>(bytes, bytes + length)});
  return kvSuccess;
}

KvStatus DbfIndexFile::writeNow(uint64_t offset, const void* data, uint32_t length) {
  openingReads_ = false;
  if (offset > uint64_t(INT64_MAX)) return invalid();
  return bosFileWrite(handle_, int64_t(offset), data, length);
}

void DbfIndexFile::beginChange() {
  kept_.clear();
  changing_ = true;
}

KvStatus DbfIndexFile::commitChange() {
  changing_ = false;
  KvStatus status = kvSuccess;
  for (const KeptWrite& kept : kept_) {
    status = bosFileWrite(handle_, int64_t(kept.offset), kept.bytes.data(), uint32_t(kept.bytes.size()));
    if (status != kvSuccess) break;
    dbfStopPoint("index-write");
  }
  kept_.clear();
  return status;
}

void DbfIndexFile::abortChange() {
  changing_ = false;
  kept_.clear();
}

KvStatus DbfIndexFile::writePage(uint32_t page, const void* data, uint32_t length) {
  return write(uint64_t(page) * dbfIndexPageUnit, data, length);
}

KvStatus DbfIndexFile::size(uint64_t* bytes) {
  int64_t size = 0;
  if (bosFileSize(handle_, &size) != kvSuccess) return kvFailure;
  *bytes = uint64_t(size);
  for (const KeptWrite& kept : kept_)
    if (kept.offset + kept.bytes.size() > *bytes) *bytes = kept.offset + kept.bytes.size();
  return kvSuccess;
}

KvStatus DbfIndexFile::identity(uint64_t* device, uint64_t* inode) {
  if (!identityRead_) {
    BosFileStamp stamp;
    if (bosFileStampOf(handle_, &stamp) != kvSuccess) return kvFailure;
    device_ = stamp.device;
    inode_ = stamp.inode;
    identityRead_ = true;
  }
  *device = device_;
  *inode = inode_;
  return kvSuccess;
}

KvStatus DbfIndexFile::lookUnchanged(bool* unchanged) { return lookUnchangedSince(&look_, unchanged); }

KvStatus DbfIndexFile::lookUnchangedSince(BosFileStamp* last, bool* unchanged) {
  *unchanged = false;
  BosFileStamp seen;
  if (bosFileStampOf(handle_, &seen) != kvSuccess) return kvFailure;
  *unchanged = bosFileStampStillHolds(*last, seen) != 0;
  if (!*unchanged) unchangedSinceOpen_ = false;
  *last = seen;
  return kvSuccess;
}

KvStatus DbfIndexFile::invalid() const { return fail(msgDbfBadIndex); }

KvStatus DbfIndexFile::fail(uint16_t messageId) const {
  addOdbcError(stateGeneral, messageId) << (path_ ? path_ : kvU(""));
  return kvFailure;
}
