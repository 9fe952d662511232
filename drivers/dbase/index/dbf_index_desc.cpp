// The base of the dBASE driver's indexes: geometry and key form, the kept
// pages and the paths through them, the key order, the duplicate rule of
// sorted keys and the bulk build over the record sort; see dbf_index_desc.h.
#include "drivers/dbase/index/dbf_index_desc.h"

#include "base/handles/base_error_list.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/records/dbf_file_desc.h"
#include "drivers/dbase/table/dbf_index_mark.h"
#include "drivers/dbase/table/dbf_shared_desc.h"
#include "flat/connection/flat_rid.h"
#include "flat/expr/flat_date_keys.h"
#include "util/byte_order.h"
#include "util/files/sort.h"
#include "util/os/bos.h"

#include <algorithm>
#include <cstring>

namespace {

// Pages the free lists keep: the leaves last used, and the pages above the
// leaves up to these bytes (the upper levels of a tree of a million keys,
// about 1,100 pages of 512 bytes, with room to spare).
enum : uint32_t { keptLevels = 64, keptUpperBytes = 1u << 20, firstKeptBuckets = 64 };


// The base name of a path: its last component without the extension.
void baseNameOf(const unsigned char* path, unsigned char* name, uint32_t size) {
  const unsigned char* start = path;
  for (const unsigned char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') start = p + 1;
  uint32_t length = uint32_t(std::strlen(kvC(start)));
  for (uint32_t i = length; i > 0; --i)
    if (start[i - 1] == '.') {
      length = i - 1;
      break;
    }
  if (length >= size) length = size - 1;
  std::memcpy(name, start, length);
  name[length] = 0;
}

}  // namespace

DbfKeyField::~DbfKeyField() = default;

TreeInfo::~TreeInfo() {
  if (!pageInBlock) ramFree(page);
}

DbfKeySource::~DbfKeySource() = default;

DbfIndexCursor::~DbfIndexCursor() {
  if (!index_) return;
  if (readLocked) index_->unlockForRead(this);
  index_->releasePath(this);
}

uint32_t DbfIndexCursor::record() const {
  if (fixedRecord) return fixedRecord;
  return reader_ ? reader_->currentRecord() : 0;
}

bool DbfIndexCursor::hasNoRecord() const {
  return !reader_ || !reader_->getRid() || reader_->getRid()->getState() == ridNoRecord;
}

// ---------------------------------------------------------------- the descriptor

DbfIndexDesc::DbfIndexDesc(DbfSharedDesc* table) : table_(table) { oem_ = table && table->isOem(); }

DbfIndexDesc::~DbfIndexDesc() {
  // Every batch ends with writeHeldPages, which writes and frees what is
  // held; copies still here belong to a batch cut short and are dropped.
  freeHeld();
  freeSpareCopies();
  ramFree(held_);
  for (KeptList* list : {&leaves_, &uppers_})
    while (TreeInfo* level = list->newest) {
      list->newest = level->parent;
      delete level;
    }
  while (TreeInfo* level = spareLevels_) {
    spareLevels_ = level->parent;
    delete level;
  }
  ramFree(keyProgram_);
  ramFree(forProgram_);
}

KvStatus DbfIndexDesc::initialize(DbfIndexFile* file) {
  file_ = file;
  // What the open reads of the index was read after the open's look.
  keptLook_ = file->lastLook();
  tagNumber_ = 0;
  stateFlags_ = stateOneRegion;
  descending_ = 0;
  unsigned char name[bosNameBytes];
  baseNameOf(file->getPath() ? file->getPath() : kvU(""), name, sizeof(name));
  if (FlatIndexDesc::initialize(name, 1) != kvSuccess) return kvFailure;
  if (file->isIntlSort()) flags |= indexIntlSort;
  return kvSuccess;
}

FlatKeyField* DbfIndexDesc::allocKeyField() { return new DbfKeyField; }

KvStatus DbfIndexDesc::setKeyFieldCount(uint16_t count) {
  auto** fields = static_cast<FlatKeyField**>(ramAlloc(sizeof(FlatKeyField*) * (count ? count : 1)));
  if (!fields) return kvFailure;
  for (uint16_t i = 0; i < count; ++i) {
    fields[i] = allocKeyField();
    if (!fields[i]) {
      while (i > 0) delete fields[--i];
      ramFree(fields);
      KvErrorKeeper::addMemoryError();
      return kvFailure;
    }
  }
  for (uint16_t i = 0; keys && i < keyCount; ++i) delete keys[i];
  ramFree(keys);
  keys = fields;
  keyCount = count;
  return kvSuccess;
}

KvStatus DbfIndexDesc::getQualifier(unsigned char* buffer, uint16_t size, FlatSharedDesc* table, uint16_t* isNull) {
  if (isNull) *isNull = 0;
  if (!buffer || size == 0) return kvSuccess;
  const unsigned char* path = table && table->getName() ? table->getName() : kvU("");
  uint32_t length = uint32_t(std::strlen(kvC(path)));
  // The extension of the last component goes; a dot in a directory stays.
  for (uint32_t i = length; i > 0 && path[i - 1] != '/'; --i)
    if (path[i - 1] == '.') {
      length = i - 1;
      break;
    }
  if (length >= size) length = size - 1u;
  std::memcpy(buffer, path, length);
  buffer[length] = 0;
  return kvSuccess;
}

KvStatus DbfIndexDesc::getColumnName(unsigned char* buffer, uint16_t size, uint16_t key, FlatFileDesc* cursor) {
  if (key >= keyCount || keys[key]->column != dbfExpressionColumn)
    return FlatIndexDesc::getColumnName(buffer, size, key, cursor);
  if (!buffer || size == 0) return kvSuccess;
  unsigned char text[dbfKeyValueBytes];
  text[0] = 0;
  if (getKeyText(text, sizeof(text)) != kvSuccess) return kvFailure;
  uint32_t length = uint32_t(strnlen(kvC(text), sizeof(text) - 1));
  if (length >= size) length = size - 1u;
  std::memcpy(buffer, text, length);
  buffer[length] = 0;
  return kvSuccess;
}

void DbfIndexDesc::setKeyForm(unsigned char type, uint16_t length, uint16_t entrySize, uint16_t maxKeys) {
  keyType_ = type;
  keyLength_ = length;
  entrySize_ = entrySize;
  maxKeys_ = maxKeys;
  switch (type) {
    case 'D': case 'F': keyCompare_ = dbfCompareDoubleKeys; break;
    case 'N': keyCompare_ = length == dbfBcdKeyBytes ? dbfCompareBcdKeys : dbfCompareDoubleKeys; break;
    default: keyCompare_ = nullptr; break;
  }
}

int DbfIndexDesc::compareKeys(const uint8_t* a, const uint8_t* b) const {
  if (keyCompare_) return keyCompare_(a, b);
  return dbfCompareTextKeys(a, b, keyLength_, (flags & indexIntlSort) != 0);
}

KvStatus DbfIndexDesc::makeKey(const uint8_t* value, uint32_t length, uint8_t* key) {
  switch (keyType_) {
    case 'C':
      dbfMakeTextKey(value, length, keyLength_, oem_, key);
      return kvSuccess;
    case 'D':
    case 'F':
      std::memset(key, 0, dbfDoubleKeyBytes);
      std::memcpy(key, value, length < dbfDoubleKeyBytes ? length : uint32_t(dbfDoubleKeyBytes));
      return kvSuccess;
    case 'N': {
      double number = 0;
      if (length >= sizeof(number)) std::memcpy(&number, value, sizeof(number));
      if (keyLength_ == dbfBcdKeyBytes) dbfMakeBcdKey(number, key);
      else std::memcpy(key, &number, sizeof(number));
      return kvSuccess;
    }
    default:
      return kvSuccess;
  }
}

KvStatus DbfIndexDesc::appendSortedKey(DbfIndexCursor* cursor, const uint8_t* value, uint32_t length) {
  uint8_t key[dbfIndexMaxKeyBytes];
  if (makeKey(value, length, key) != kvSuccess) return kvFailure;
  bool live = true;
  if (isUniqueConstraint() && isRecordLive(cursor->reader(), cursor->record(), &live) != kvSuccess) return kvFailure;
  return appendBuiltKey(cursor, key, live);
}

KvStatus DbfIndexDesc::writeHeader() { return file_ ? file_->invalid() : kvFailure; }

KvStatus DbfIndexDesc::lockForWrite(DbfIndexCursor*) { return kvSuccess; }
void DbfIndexDesc::unlockIndexFile() {}
KvStatus DbfIndexDesc::lockForRead(DbfIndexCursor*) { return kvSuccess; }
void DbfIndexDesc::unlockForRead(DbfIndexCursor* cursor) { cursor->readLocked = false; }
KvStatus DbfIndexDesc::beginPageWrites() { return kvSuccess; }
void DbfIndexDesc::endPageWrites() {}
KvStatus DbfIndexDesc::verifyPage(uint32_t, uint32_t, DbfVerifyState*) { return kvSuccess; }

KvStatus DbfIndexDesc::getKeyText(unsigned char* text, uint32_t size) {
  if (size) text[0] = 0;
  return kvSuccess;
}

KvStatus DbfIndexDesc::checkPage(const TreeInfo*) { return kvSuccess; }

KvStatus DbfIndexDesc::checkChild(const TreeInfo*, const TreeInfo*) { return kvSuccess; }

KvStatus DbfIndexDesc::isEmptyTree(DbfIndexCursor* cursor, bool* empty) {
  *empty = root_ == 0;  // a file without a tree yet
  releasePath(cursor);
  if (*empty) return kvSuccess;
  TreeInfo* level = nullptr;
  if (pushPage(cursor, root_, &level) != kvSuccess) return kvFailure;
  *empty = getPageKeyCount(level->page) == 0;
  releasePath(cursor);
  return kvSuccess;
}

KvStatus DbfIndexDesc::isRecordLive(DbfFileDesc* reader, uint32_t n, bool* live) {
  *live = true;
  DbfSharedDesc* table = reader ? reader->table() : nullptr;
  if (!table || n == 0) return kvSuccess;
  auto* record = static_cast<unsigned char*>(ramAlloc(table->getRecordLength()));
  if (!record) return kvFailure;
  uint32_t got = 0;
  KvStatus status = table->readRecordBytes(n, record, &got, 0);
  if (status == kvSuccess && got > 0) *live = record[0] != dbfDeletedMark;
  ramFree(record);
  return status;
}

KvStatus DbfIndexDesc::checkSortedDuplicate(const uint8_t* previous, const uint8_t* key, bool previousLive, bool live,
                                            bool* skip) {
  *skip = false;
  if (std::memcmp(previous, key, keyLength_) != 0) {
    stateFlags_ &= ~uint32_t(stateLiveSeen);
    return kvSuccess;
  }
  if (isUniqueConstraint()) {
    if (previousLive) stateFlags_ |= stateLiveSeen;
    if ((stateFlags_ & stateLiveSeen) && live) {
      addOdbcError(stateIntegrity, msgDbfKeyViolation);
      return kvFailure;
    }
    // A live record skipped under the unique property still counts for
    // the records that follow it.
    if (live) stateFlags_ |= stateLiveSeen;
  }
  if (isUniqueProperty()) *skip = true;
  return kvSuccess;
}

// ---------------------------------------------------------------- kept pages and paths

void DbfIndexDesc::unhashKept(TreeInfo* level) {
  if (!level->keptHashed) return;
  for (TreeInfo** link = keptBucket(level->pageNo); *link; link = &(*link)->nextKept)
    if (*link == level) {
      *link = level->nextKept;
      break;
    }
  level->nextKept = nullptr;
  level->keptHashed = false;
  --keptHashedCount_;
}

void DbfIndexDesc::hashKept(TreeInfo* level) {
  if (keptByPage_.size() < firstKeptBuckets || keptHashedCount_ >= 2 * keptByPage_.size()) {
    // More buckets: every kept level goes into the new ones.
    std::vector<TreeInfo*> old;
    old.swap(keptByPage_);
    try {
      keptByPage_.assign(old.empty() ? size_t(firstKeptBuckets) : old.size() * 4, nullptr);
    } catch (const std::bad_alloc&) {
      keptByPage_.swap(old);  // fuller chains then
    }
    if (!old.empty() && keptByPage_.size() != old.size()) {
      for (TreeInfo* chain : old)
        while (TreeInfo* kept = chain) {
          chain = kept->nextKept;
          TreeInfo** bucket = keptBucket(kept->pageNo);
          kept->nextKept = *bucket;
          *bucket = kept;
        }
    }
    if (keptByPage_.empty()) return;  // no room for a single bucket: the page is not found again
  }
  TreeInfo** bucket = keptBucket(level->pageNo);
  level->nextKept = *bucket;
  *bucket = level;
  level->keptHashed = true;
  ++keptHashedCount_;
}

void DbfIndexDesc::unlinkFree(TreeInfo* level) {
  unhashKept(level);
  KeptList& list = level->keptUpper ? uppers_ : leaves_;
  if (level->newerFree) level->newerFree->parent = level->parent;
  else list.newest = level->parent;
  if (level->parent) level->parent->newerFree = level->newerFree;
  else list.oldest = level->newerFree;
  level->parent = nullptr;
  level->newerFree = nullptr;
  level->keptUpper = false;
  --list.count;
}

TreeInfo* DbfIndexDesc::takeLevel() {
  TreeInfo* level = nullptr;
  if (leaves_.count >= keptLevels) {
    // The leaf level released longest ago.
    level = leaves_.oldest;
    unlinkFree(level);
  } else if (spareLevels_) {
    level = spareLevels_;
    spareLevels_ = level->parent;
    --spareCount_;
  } else {
    level = newLevel();
    if (!level) return nullptr;
  }
  std::memset(level->page, 0, getBufferBytes());
  level->pageNo = 0;
  level->parent = nullptr;
  level->position = 0;
  level->depth = 0;
  level->generation = generation_;
  return level;
}

TreeInfo* DbfIndexDesc::newLevel() {
  // The level and its page buffer are one block: every search of a new
  // descriptor (one a statement) makes a level for each level of the tree.
  void* block = ramAlloc(uint32_t(sizeof(TreeInfo)) + getBufferBytes());
  if (!block) return nullptr;
  auto* level = new (block) TreeInfo;
  level->page = static_cast<unsigned char*>(block) + sizeof(TreeInfo);
  level->pageInBlock = true;
  return level;
}

void DbfIndexDesc::dropLevel(TreeInfo* level) {
  if (spareCount_ >= maxSpareLevels) {
    delete level;
    return;
  }
  level->pageNo = 0;
  level->parent = spareLevels_;
  spareLevels_ = level;
  ++spareCount_;
}

void DbfIndexDesc::keepIn(KeptList* list, TreeInfo* level, uint32_t most) {
  level->keptUpper = list == &uppers_;
  level->parent = list->newest;
  level->newerFree = nullptr;
  if (list->newest) list->newest->newerFree = level;
  else list->oldest = level;
  list->newest = level;
  if (level->pageNo) hashKept(level);
  if (++list->count <= most) return;
  TreeInfo* oldest = list->oldest;
  unlinkFree(oldest);
  dropLevel(oldest);
}

void DbfIndexDesc::freeLevel(TreeInfo* level) {
  // A page read above the deepest level a path reached lies above the
  // leaves (every leaf of these trees is at one depth).
  const bool upper = level->pageNo && level->depth && level->depth < deepest_;
  const uint32_t upperMost = keptUpperBytes / getPageSize();
  keepIn(upper ? &uppers_ : &leaves_, level, upper ? (upperMost > keptLevels ? upperMost : keptLevels) : keptLevels);
}

KvStatus DbfIndexDesc::pushPage(DbfIndexCursor* cursor, uint32_t pageNo, TreeInfo** out) {
  *out = nullptr;
  if (pageNo == 0 || cursor->depth >= dbfIndexMaxDepth) return file_->invalid();
  for (const TreeInfo* level = cursor->top; level; level = level->parent)
    if (level->pageNo == pageNo) return file_->invalid();

  // A kept level that holds the page as it is now; else a level to read it
  // into.
  TreeInfo* level = nullptr;
  for (TreeInfo* kept = keptByPage_.empty() ? nullptr : *keptBucket(pageNo); kept; kept = kept->nextKept)
    if (kept->pageNo == pageNo && kept->generation == generation_) {
      level = kept;
      unlinkFree(level);
      // The room behind the page holds what an entry moved there last:
      // empty, as after a read, so that what a change moves back into the
      // page does not depend on where the page came from.
      std::memset(level->page + getPageSize(), 0, getBufferBytes() - getPageSize());
      break;
    }
  if (!level) {
    level = takeLevel();
    if (!level) return kvFailure;
    if (readIndexPage(pageNo, level->page) != kvSuccess) {
      freeLevel(level);
      return kvFailure;
    }
    level->pageNo = pageNo;
    level->generation = generation_;
    if (checkPage(level) != kvSuccess || (cursor->top && checkChild(cursor->top, level) != kvSuccess)) {
      level->pageNo = 0;
      freeLevel(level);
      return kvFailure;
    }
  }
  level->position = 0;
  level->parent = cursor->top;
  cursor->top = level;
  ++cursor->depth;
  level->depth = cursor->depth;
  if (cursor->depth > deepest_) deepest_ = cursor->depth;
  *out = level;
  return kvSuccess;
}

void DbfIndexDesc::popLevel(DbfIndexCursor* cursor) {
  TreeInfo* level = cursor->top;
  if (!level) return;
  cursor->top = level->parent;
  --cursor->depth;
  freeLevel(level);
}

void DbfIndexDesc::releasePath(DbfIndexCursor* cursor) {
  while (cursor->top) popLevel(cursor);
  cursor->depth = 0;
}

KvStatus DbfIndexDesc::writeLevel(TreeInfo* level) {
  for (TreeInfo* kept = keptByPage_.empty() ? nullptr : *keptBucket(level->pageNo); kept;) {
    TreeInfo* next = kept->nextKept;
    if (kept != level && kept->pageNo == level->pageNo) {
      unhashKept(kept);
      kept->pageNo = 0;
    }
    kept = next;
  }
  KvStatus status = holding_ ? holdPage(level) : file_->writePage(level->pageNo, level->page, getPageSize());
  if (status != kvSuccess) {
    level->pageNo = 0;
    return kvFailure;
  }
  level->generation = generation_;
  return kvSuccess;
}

KvStatus DbfIndexDesc::readIndexPage(uint32_t pageNo, uint8_t* buffer) {
  if (held_) {
    for (const TreeInfo* copy = held_[pageNo & (heldBuckets - 1)]; copy; copy = copy->nextHeld)
      if (copy->pageNo == pageNo) {
        std::memcpy(buffer, copy->page, getPageSize());
        return kvSuccess;
      }
  }
  ++pagesRead_;
  return file_->readPage(pageNo, buffer, getPageSize());
}

// ---------------------------------------------------------------- held pages

bool DbfIndexDesc::canHoldWrites() {
  const uint32_t kind = file_ ? file_->getKind() : uint32_t(dbfIndexKindCount);
  return kind == dbfIndexNdx2 || kind == dbfIndexNdx3 || kind == dbfIndexMdx;
}

void DbfIndexDesc::holdWrites() {
  holding_ = file_ && canHoldWrites();
  if (holding_) {
    settledRoot_ = root_;
    settledEof_ = file_->getEofPage();
  }
}

void DbfIndexDesc::freeHeld() {
  for (uint32_t b = 0; held_ && b < heldBuckets; ++b)
    while (TreeInfo* copy = held_[b]) {
      held_[b] = copy->nextHeld;
      spareHeld(copy);
    }
  heldCount_ = 0;
}

void DbfIndexDesc::spareHeld(TreeInfo* copy) {
  copy->nextHeld = spareCopies_;
  spareCopies_ = copy;
}

void DbfIndexDesc::freeSpareCopies() {
  while (TreeInfo* copy = spareCopies_) {
    spareCopies_ = copy->nextHeld;
    delete copy;
  }
}

KvStatus DbfIndexDesc::writeHeldNow() {
  if (!holding_) return kvSuccess;
  if (writeHeld(true) != kvSuccess) return kvFailure;
  settledRoot_ = root_;
  settledEof_ = file_->getEofPage();
  return kvSuccess;
}

void DbfIndexDesc::dropHeldPages() {
  if (!holding_) return;
  freeHeld();
  headerHeld_ = false;
  dropHeldHeader();
  root_ = rootAtStart_ = settledRoot_;
  file_->setEofPage(settledEof_);
  eofAtStart_ = settledEof_;
  markStale();
}

KvStatus DbfIndexDesc::holdPage(const TreeInfo* level) {
  if (!held_) {
    held_ = static_cast<TreeInfo**>(ramAllocZ(uint32_t(sizeof(TreeInfo*) * heldBuckets)));
    if (!held_) return kvFailure;
  }
  TreeInfo** bucket = &held_[level->pageNo & (heldBuckets - 1)];
  TreeInfo* copy = *bucket;
  while (copy && copy->pageNo != level->pageNo) copy = copy->nextHeld;
  if (!copy) {
    // In the middle of a change: the pages go, the header stays held (it
    // may already count a page this change has not handed over yet). Not
    // while the table holds its appended records, whose keys these pages
    // may name: the next settle point writes them all, the records first.
    if (heldCount_ >= maxHeldPages && !(table_ && table_->isHoldingRecords()) && writeHeld(false) != kvSuccess)
      return kvFailure;
    // A copy the last settle point wrote, else a new one. A copy keeps
    // only the page's bytes, so it is a plain level in one block whatever
    // the index's own levels carry besides (a compact leaf's decoded
    // entries, several times the page, which a copy would allocate and
    // touch for nothing).
    if ((copy = spareCopies_)) spareCopies_ = copy->nextHeld;
    else copy = DbfIndexDesc::newLevel();
    if (!copy) return kvFailure;
    copy->pageNo = level->pageNo;
    copy->nextHeld = *bucket;
    *bucket = copy;
    ++heldCount_;
  }
  std::memcpy(copy->page, level->page, getPageSize());
  return kvSuccess;
}

namespace {

enum : uint32_t { heldRunBytes = 65536 };  // at most one write of the OS layer

bool byPageNo(const TreeInfo* a, const TreeInfo* b) { return a->pageNo < b->pageNo; }

// Writes held pages in page order, each run of pages that lie next to each
// other in the file in one write of at most heldRunBytes (pages that a
// batch adds lie at the end of the file, one after the other). The first
// failure stops the writing.
KvStatus writePagesInRuns(DbfIndexFile* file, TreeInfo** pages, uint32_t count, uint32_t pageBytes) {
  std::sort(pages, pages + count, byPageNo);
  auto* run = pageBytes <= heldRunBytes ? static_cast<unsigned char*>(ramAlloc(heldRunBytes)) : nullptr;
  if (!run) KvErrorKeeper::clearLastError();  // a page at a time then
  KvStatus status = kvSuccess;
  for (uint32_t first = 0; status == kvSuccess && first < count;) {
    const uint64_t start = uint64_t(pages[first]->pageNo) * dbfIndexPageUnit;
    uint32_t last = first;
    while (run && last + 1 < count && (last + 2 - first) * uint64_t(pageBytes) <= heldRunBytes &&
           uint64_t(pages[last + 1]->pageNo) * dbfIndexPageUnit == start + (last + 1 - first) * uint64_t(pageBytes))
      ++last;
    if (last == first) {
      status = file->writePage(pages[first]->pageNo, pages[first]->page, pageBytes);
    } else {
      for (uint32_t k = first; k <= last; ++k) std::memcpy(run + (k - first) * pageBytes, pages[k]->page, pageBytes);
      status = file->write(start, run, (last + 1 - first) * pageBytes);
    }
    if (status == kvSuccess) dbfStopPoint("index-write");
    first = last + 1;
  }
  ramFree(run);
  return status;
}

}  // namespace

KvStatus DbfIndexDesc::writeHeld(bool withHeader) {
  KvStatus status = kvSuccess;
  // The copies in page order; without room for the list, bucket by bucket.
  auto* pages = heldCount_ ? static_cast<TreeInfo**>(ramAlloc(uint32_t(sizeof(TreeInfo*) * heldCount_))) : nullptr;
  if (heldCount_ && !pages) KvErrorKeeper::clearLastError();
  uint32_t listed = 0;
  for (uint32_t b = 0; held_ && b < heldBuckets; ++b)
    while (TreeInfo* copy = held_[b]) {
      held_[b] = copy->nextHeld;
      if (pages && listed < heldCount_) {
        pages[listed++] = copy;
        continue;
      }
      if (status == kvSuccess && (status = file_->writePage(copy->pageNo, copy->page, getPageSize())) == kvSuccess)
        dbfStopPoint("index-write");
      spareHeld(copy);
    }
  if (listed && status == kvSuccess) status = writePagesInRuns(file_, pages, listed, getPageSize());
  for (uint32_t k = 0; k < listed; ++k) spareHeld(pages[k]);
  ramFree(pages);
  heldCount_ = 0;
  if (withHeader && status == kvSuccess && headerHeld_) status = writeHeldHeader();
  if (withHeader || status != kvSuccess) headerHeld_ = false;
  // Kept levels may hold pages whose write failed: they are read again.
  if (status != kvSuccess) markStale();
  return status;
}

KvStatus DbfIndexDesc::writeHeldHeader() { return kvSuccess; }

void DbfIndexDesc::dropHeldHeader() {}

KvStatus DbfIndexDesc::writeHeldPages() {
  KvStatus status = writeHeld(true);
  ramFree(held_);
  held_ = nullptr;
  holding_ = false;
  freeSpareCopies();
  return status;
}

// ---------------------------------------------------------------- bulk build and check

KvStatus DbfIndexDesc::buildIndex(DbfIndexCursor* cursor, DbfKeySource* source) {
  DbfFileDesc* reader = cursor->reader();
  if (!reader || !reader->getRid() || !file_) return file_ ? file_->invalid() : kvFailure;
  // Sort records: the key as it sorts (a text key as made; a number as its
  // byte-comparable double), the record number high byte first, and
  // whether the record is live. Equal keys sort by record number, in the
  // index's direction; in an index that keeps one entry a key the lowest
  // record comes first whatever the direction, so that the build keeps the
  // first record of each key, as upkeep row by row does.
  bool text = keyType_ == 'C';
  uint16_t sortBytes = text ? keyLength_ : uint16_t(dbfDoubleKeyBytes);
  uint16_t direction = isDescending() ? uint16_t(sortKeyDescending) : uint16_t(0);
  uint16_t recordOrder = isUniqueProperty() || isUniqueConstraint() ? uint16_t(0) : direction;
  auto* sort = new KvSort(uint16_t(sortBytes + 5));
  if (!sort) return kvFailure;
  KvStatus status = sort->addKey(uint16_t(direction | (text && (flags & indexIntlSort) ? sortKeyIntl : 0)), 0, sortBytes);
  if (status == kvSuccess) status = sort->addKey(recordOrder, sortBytes, 4);
  if (status == kvSuccess) status = startNewTree(cursor);
  if (status == kvSuccess) status = reader->resetToFirstRecord();

  auto* value = static_cast<uint8_t*>(ramAlloc(dbfKeyValueBytes));
  if (!value) status = kvFailure;
  while (status == kvSuccess) {
    uint16_t found = 0;
    if ((status = reader->readNextRec(&found)) != kvSuccess || !found) break;
    uint32_t length = 0;
    bool include = true;
    if ((status = source->recordValue(reader, value, &length, &include)) != kvSuccess) break;
    if (!include) continue;
    if (length > dbfKeyValueBytes) {
      status = file_->invalid();
      break;
    }
    void* slot = nullptr;
    if ((status = sort->nextSlot(&slot)) != kvSuccess) break;
    auto* bytes = static_cast<uint8_t*>(slot);
    if (text) {
      status = makeKey(value, length, bytes);
    } else {
      std::memset(bytes, 0, dbfDoubleKeyBytes);
      std::memcpy(bytes, value, length < dbfDoubleKeyBytes ? length : uint32_t(dbfDoubleKeyBytes));
      MakeMemComparable(bytes);
    }
    kvPutU32BE(bytes + sortBytes, cursor->record());
    bytes[sortBytes + 4] = reader->getRecordBuffer()[0] != dbfDeletedMark;
  }
  ramFree(value);

  // The sorted entries go through the reader's addIndexEntry, the table
  // contract's step of a bulk build.
  reader->setBuildCursor(cursor);
  while (status == kvSuccess) {
    void* record = nullptr;
    if ((status = sort->getSorted(&record)) != kvSuccess || !record) break;
    status = reader->addIndexEntry(static_cast<uint8_t*>(record));
  }
  reader->setBuildCursor(nullptr);
  delete sort;
  if (status == kvSuccess) status = finishBuild(cursor);
  if (status != kvSuccess) {
    releasePath(cursor);
    markStale();
  }
  return status;
}

KvStatus DbfIndexDesc::addIndexEntry(DbfIndexCursor* cursor, const uint8_t* entry) {
  const bool text = keyType_ == 'C';
  const uint16_t sortBytes = text ? keyLength_ : uint16_t(dbfDoubleKeyBytes);
  static_cast<FlatNumericRid*>(cursor->reader()->getRid())->setRecordNumber(kvGetU32BE(entry + sortBytes));
  uint8_t key[dbfIndexMaxKeyBytes];
  if (text) {
    std::memcpy(key, entry, keyLength_);
  } else {
    uint8_t number[dbfDoubleKeyBytes];
    std::memcpy(number, entry, sizeof(number));
    UndoMemComparable(number);
    if (makeKey(number, sizeof(number), key) != kvSuccess) return kvFailure;
  }
  return appendBuiltKey(cursor, key, entry[sortBytes + 4] != 0);
}

KvStatus DbfFileDesc::addIndexEntry(uint8_t* entry) {
  if (!buildCursor_) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  return buildCursor_->index()->addIndexEntry(buildCursor_, entry);
}

KvStatus DbfIndexDesc::proveKeptState(bool* unchanged) {
  if (file_->lookUnchangedSince(&keptLook_, unchanged) != kvSuccess) return kvFailure;
  if (!*unchanged) markStale();
  return kvSuccess;
}

KvStatus DbfIndexDesc::verifyTree(uint32_t* keyCount) {
  *keyCount = 0;
  uint64_t bytes = 0;
  if (file_->size(&bytes) != kvSuccess) return kvFailure;
  uint64_t pages = bytes / dbfIndexPageUnit + 1;
  if (pages > dbfIndexMaxEofPage) return file_->invalid();
  DbfVerifyState state;
  state.visitedPages = uint32_t(pages);
  state.visited = static_cast<unsigned char*>(ramAllocZ(uint32_t((pages + 7) / 8)));
  if (!state.visited) return kvFailure;
  KvStatus status = verifyPage(root_, 1, &state);
  ramFree(state.visited);
  if (status == kvSuccess) *keyCount = state.keyCount;
  return status;
}

// ---------------------------------------------------------------- a change taken back

void DbfIndexDesc::keepChangeState(ChangeState* state) const {
  state->root = root_;
  state->eofPage = file_ ? file_->getEofPage() : 0;
  state->eofAtStart = eofAtStart_;
  state->rootAtStart = rootAtStart_;
}

void DbfIndexDesc::restoreChangeState(const ChangeState& state) {
  root_ = state.root;
  if (file_) file_->setEofPage(state.eofPage);
  eofAtStart_ = state.eofAtStart;
  rootAtStart_ = state.rootAtStart;
  markStale();
}
