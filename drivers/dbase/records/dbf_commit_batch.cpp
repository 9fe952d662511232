// What a commit's writer prepares before its first write; see
// dbf_commit_batch.h.
#include "drivers/dbase/records/dbf_commit_batch.h"

#include "drivers/dbase/connection/dbf_connection.h"
#include "drivers/dbase/index/dbf_index_desc.h"
#include "drivers/dbase/index/dbf_index_open.h"
#include "drivers/dbase/records/dbf_file_desc.h"
#include "drivers/dbase/table/dbf_index_mark.h"
#include "flat/connection/flat_file_desc.h"
#include "util/error_mark.h"
#include "util/os/bos.h"

#include <algorithm>

namespace {

// The pages keys new keys may add to a tree of height levels held in a
// file of pages pages, whose pages hold at least fill entries each (by the
// longest entry). Each key splits at most every page on its path and adds
// a root: height + 2 pages a key, when the keys are few. Every format
// splits a full page into halves: a page split once needs more than fill
// / 2 entries to split again, and every split sends one entry up, so the
// splits S of the whole batch are at most the pages there are plus the
// entries that come in, at all levels, over fill / 2:
// S <= pages + 2 (keys + S) / fill, that is S <= (pages fill + 2 keys) /
// (fill - 2); each split adds a page and, at the root, one more. The
// smaller bound holds.
uint64_t pagesForKeys(uint64_t keys, uint64_t height, uint64_t pages, uint64_t fill) {
  const uint64_t perKey = keys * (height + 2);
  if (fill < 4) return perKey;
  const uint64_t splits = (pages * fill + 2 * keys + fill - 3) / (fill - 2);
  return std::min(perKey, 2 * splits + 1);
}

}  // namespace

DbfCommitBatch::~DbfCommitBatch() { endMark(); }

void DbfCommitBatch::noteKeys(uint16_t mode, const uint16_t* columns, uint16_t columnCount) {
  DbfSharedDesc* table = writer_->table();
  for (FlatIndexDesc* entry = table->getIndexes(); entry; entry = entry->next) {
    if (entry->isRowId()) continue;
    auto* index = static_cast<DbfIndexDesc*>(entry);
    if (!dbfIndexMaintainedBy(index, writer_)) continue;
    bool follows = mode == flatWriteAppend;
    for (uint16_t i = 0; i < columnCount && !follows; ++i) follows = index->usesColumn(columns[i]);
    if (!follows) continue;
    auto at = std::find_if(counts_.begin(), counts_.end(), [index](const Count& c) { return c.index == index; });
    if (at == counts_.end()) counts_.push_back(Count{index, 1});
    else ++at->keys;
  }
}

KvStatus DbfCommitBatch::prepare() {
  if (counts_.empty() || writer_->table()->isReadOnly()) return kvSuccess;
  if (reserveIndexRoom() != kvSuccess) {
    trimReservations();
    return kvFailure;
  }
  // The mark last: a refusal above leaves no file made.
  if (openMark() != kvSuccess) {
    trimReservations();
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus DbfCommitBatch::reserveIndexRoom() {
  const bool unlocked = writer_->getLockLevel() == dbfLockNone;
  // The room each file needs, in bytes beyond the end its header gives.
  struct Need {
    DbfIndexFile* file;
    uint64_t bytes;
  };
  std::vector<Need> needs;
  for (const Count& count : counts_) {
    DbfIndexDesc* index = count.index;
    if (!unlocked && !(index->getIndexFlags() & DbfIndexDesc::indexWriteLocked)) continue;
    // The tree's height: a walk to its first entry, the deepest path met
    // before, or one level for an empty tree.
    DbfIndexCursor cursor(index, writer_);
    uint32_t record = 0;
    if (index->nextKey(&cursor, &record) != kvSuccess) return kvFailure;
    uint64_t height = std::max<uint64_t>({cursor.depth, index->getDeepestPath(), 1});
    index->releasePath(&cursor);
    uint64_t fileBytes = 0;
    if (index->getFile()->size(&fileBytes) != kvSuccess) return kvFailure;
    const uint64_t pageBytes = index->getPageSize();
    const uint64_t unitsPerPage = (pageBytes + dbfIndexPageUnit - 1) / dbfIndexPageUnit;
    const uint64_t bytes = pagesForKeys(count.keys, height, (fileBytes + pageBytes - 1) / pageBytes,
                                        (pageBytes > 64 ? pageBytes - 64 : 0) / (index->getKeyLength() + 12u)) *
                           unitsPerPage * dbfIndexPageUnit;
    auto at = std::find_if(needs.begin(), needs.end(), [&](const Need& n) { return n.file == index->getFile(); });
    if (at == needs.end()) needs.push_back(Need{index->getFile(), bytes});
    else at->bytes += bytes;
  }
  for (const Need& need : needs) {
    uint64_t size = 0;
    if (need.file->size(&size) != kvSuccess) return kvFailure;
    const uint64_t headerEnd = uint64_t(need.file->getEofPage()) * dbfIndexPageUnit;
    const uint64_t from = std::max(size, headerEnd);
    const uint64_t end = from + need.bytes > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : from + need.bytes;
    if (bosFileReserve(need.file->getHandle(), int64_t(end)) != kvSuccess) return kvFailure;
    if (end > size) reserved_.push_back(Room{need.file, end});
  }
  return kvSuccess;
}

KvStatus DbfCommitBatch::openMark() {
  if (marked_) return kvSuccess;
  if (writer_->table()->indexMark().begin() != kvSuccess) return kvFailure;
  marked_ = true;
  return kvSuccess;
}

void DbfCommitBatch::endMark() {
  markWanted_ = false;
  if (!marked_) return;
  marked_ = false;
  writer_->table()->indexMark().end();
}

void DbfCommitBatch::trimReservations() {
  KvErrorMark mark;
  for (const Room& room : reserved_) {
    uint64_t size = 0;
    if (room.file->getHandle() && room.file->size(&size) == kvSuccess && size < room.end)
      kvIgnoreStatus(bosFileTruncate(room.file->getHandle(), int64_t(size)));
  }
  reserved_.clear();
  mark.dropNew();
}
