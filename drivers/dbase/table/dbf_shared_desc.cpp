// Shared tables of the dBASE driver: open and header check, fields, the
// record count, record bytes through the block cache, and the date of last
// update; see dbf_shared_desc.h.
#include "drivers/dbase/table/dbf_shared_desc.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/dbase/index/dbf_index_desc.h"
#include "drivers/dbase/index/dbf_index_file.h"
#include "drivers/dbase/records/dbf_read_ahead.h"
#include "drivers/dbase/table/dbf_table_swap.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/connection/flat_rid.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/query/flat_index_desc.h"
#include "util/files/block_cache.h"
#include "util/os/bos.h"
#include "util/byte_order.h"
#include "util/charsets/charset_oem.h"
#include "util/error_mark.h"
#include "util/memory/ram.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

KvStatus badFormat(const unsigned char* path, DbfHeaderFault fault) {
  if (fault == dbfHeaderEncrypted) addFlatError(stateGeneral, msgEncryptedTable);
  else addFlatError(stateGeneral, msgInvalidFileFormat) << path;
  return kvFailure;
}

enum : uint32_t { firstHeaderReadBytes = 1024 };

// The file's size; 0xFFFFFFFF when it cannot be told (or is 4 GiB or more).
uint32_t fileSize(int handle) { return bosFileSeek(handle, 0, 2); }

}  // namespace

// ---------------------------------------------------------------- DbfSharedField

DbfSharedField::DbfSharedField(DbfConnection* connection, const DbfFieldInfo& info)
    : connection_(connection), type_(info.type), length_(info.length), decimals_(info.decimals),
      offset_(info.offset) {
  std::memcpy(storedName_, info.name, sizeof(storedName_));
}

DbfSharedField::~DbfSharedField() = default;

KvStatus DbfSharedField::describe(const DbfDialect& dialect, bool oem) {
  unsigned char name[dbfMaxNameChars + 1];
  std::memcpy(name, storedName_, sizeof(name));
  if (oem) kvOemToAnsi(name, name);
  const BaseTypeRow& row = dialect.typeTable[dbfRowOfLetter(dialect, type_)];
  rowSqlType_ = row.dataType;
  if (setName(name) != kvSuccess || setTypeName(kvU(row.typeName)) != kvSuccess) return kvFailure;
  setSqlType(row.dataType);
  switch (type_) {
    case 'C':
      setPrecision(length_);
      break;
    case 'F':
    case 'N':
      setPrecision(decimals_ ? uint32_t(length_ - 1) : length_);
      setScale(int16_t(decimals_));
      break;
    default:
      setPrecision(row.precision);
      break;
  }
  return kvSuccess;
}

int16_t DbfSharedField::getFlatFieldType() {
  switch (type_) {
    case 'B': case 'D': case 'G': case 'L': case 'M': case 'P':
      return rowSqlType_;
    case 'F': case 'N':
      return SQL_DOUBLE;
    default:
      return SQL_VARCHAR;
  }
}

uint16_t DbfSharedField::getAttributes() { return type_ == 'C' || type_ == 'M' ? 8 : 0; }

int16_t DbfSharedField::isSearchable() {
  if (type_ == 'B' || type_ == 'G' || type_ == 'P') return SQL_UNSEARCHABLE;
  return type_ == 'C' ? SQL_SEARCHABLE : SQL_ALL_EXCEPT_LIKE;
}

int16_t DbfSharedField::isUpdatable() { return 1; }

// ---------------------------------------------------------------- DbfSharedDesc

KvStatus DbfSharedDesc::open(DbfConnection* connection, FlatFileDesc* reader, const unsigned char* path,
                             bool exclusive, bool oem, DbfSharedDesc** out) {
  *out = nullptr;
  unsigned char name[bosPathBytes];
  size_t pathLength = std::strlen(kvC(path));
  if (pathLength >= sizeof(name)) {
    addFlatError(stateGeneral, msgInvalidFileFormat) << path;
    return kvFailure;
  }
  std::memcpy(name, path, pathLength + 1);
  // A replacement of the table's files that a killed process decided is
  // finished before anything of the table is read (table/dbf_table_swap.h).
  if (dbfFinishTableSwap(name) != kvSuccess) return kvFailure;

  // Read-write unless the connection is read-only; a file that cannot be
  // written opens read-only. An exclusive open never falls back: PACK and
  // CREATE INDEX must not go on with a table others may still write.
  bool readOnly = (connection->getEngineFlags() & flatReadOnly) != 0;
  uint32_t mode = (readOnly ? 0 : uint32_t(bosOpenReadWrite)) | (exclusive ? uint32_t(bosOpenExclusive) : 0);
  int handle = 0;
  KvStatus status = bosFileOpen(name, mode, &handle);
  if (status != kvSuccess && !readOnly && !exclusive && bosexist(path)) {
    KvErrorKeeper::clearLastError();
    readOnly = true;
    status = bosFileOpen(name, 0, &handle);
  }
  if (status != kvSuccess) {
    // A missing file is a missing table; a name that two files answer to
    // (t.dbf and T.DBF) keeps the file layer's message, which names both.
    if (!bosexist(path) && bosCountFiles(path, nullptr) == 0) {
      KvErrorKeeper::clearLastError();
      addTableFileNotFound(path);
    }
    return kvFailure;
  }
  // From here on messages name the file as it is on disk.
  bosDiskName(name, name);

  // The header: its fixed part, then all of it, checked against itself and
  // the file's size before anything of it is used. The first read takes
  // as much as most headers are, so that a second is needed only for a
  // table of many fields.
  unsigned char first[firstHeaderReadBytes];
  uint32_t got = 0;
  DbfHeaderInfo header;
  DbfHeaderFault fault = dbfHeaderInvalid;
  status = bosFileRead(handle, 0, first, sizeof(first), &got);
  unsigned char* bytes = first;
  std::unique_ptr<unsigned char, void (*)(const void*)> longHeader(nullptr, ramFree);
  int64_t size = 0;
  if (status == kvSuccess) {
    uint32_t needed = dbfHeaderBytesNeeded(first, got);
    if (needed <= got) {
      got = needed;
    } else {
      longHeader.reset(static_cast<unsigned char*>(ramAlloc(needed)));
      bytes = longHeader.get();
      if (!bytes) status = kvFailure;
      else status = bosFileRead(handle, 0, bytes, needed, &got);
    }
  }
  if (status == kvSuccess) {
    // A size that cannot be told (or of 4 GiB or more) checks nothing. The
    // open has just found it.
    if (bosFileOpenedSize(handle, &size) != kvSuccess) {
      KvErrorKeeper::clearLastError();
      size = 0xFFFFFFFF;
    } else if (size >= 0xFFFFFFFF) {
      size = 0xFFFFFFFF;
    }
    fault = dbfParseHeader(bytes, got, uint64_t(size), &header, nullptr);
    if (fault != dbfHeaderValid) status = badFormat(name, fault);
  }
  if (status == kvSuccess && header.recordCount > flatMaxRecordNumber) {
    addFlatError(stateGeneral, msgRecordNumberLimit) << name << uint32_t(flatMaxRecordNumber);
    status = kvFailure;
  }
  if (status != kvSuccess) {
    (void)(bosFileClose(handle));
    return kvFailure;
  }

  uint32_t flags = tableValid | (readOnly ? uint32_t(tableReadOnly) : 0) | (exclusive ? uint32_t(tableExclusive) : 0) |
                   (oem ? uint32_t(tableOem) : 0);
  auto* shared = new DbfSharedDesc(connection, reader, handle, header, flags);
  if (!shared) {
    (void)(bosFileClose(handle));
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  // The size and the count just read stand for the file's state at this
  // open: the count is taken from the header bytes in hand, and checked
  // against the whole records of that size.
  if (size != 0xFFFFFFFF && size >= int64_t(header.headerLength) && header.recordLength) {
    const uint64_t whole = uint64_t(size - header.headerLength) / header.recordLength;
    shared->wholeRecords_ = whole < 0xFFFFFFFFu ? uint32_t(whole) : 0xFFFFFFFFu;
  }
  if (shared->addFields(header) != kvSuccess || shared->setIdentifiers(name) != kvSuccess ||
      shared->refreshRecordCount(bytes, got) != kvSuccess) {
    // The table goes again at once: no half-made table stays in the list.
    reader->setShared(nullptr);
    connection->removeSharedDesc(shared, 1, 1);
    return kvFailure;
  }
  shared->indexMark_.setTable(name);
  if (header.hasMemoFields) shared->memo_.openWithTable(shared);
  // What a later open checks the table against when the cache kept it
  // closed: the header as read, and the look the open took at the file.
  try {
    shared->header_.assign(reinterpret_cast<const char*>(bytes), got);
  } catch (const std::bad_alloc&) {
    shared->header_.clear();  // not kept closed then
  }
  if (!bosFileOpenedStamp(handle, &shared->dataLook_)) shared->dataLook_ = BosFileStamp();
  *out = shared;
  return kvSuccess;
}

DbfSharedDesc::DbfSharedDesc(DbfConnection* connection, FlatFileDesc* reader, int handle,
                             const DbfHeaderInfo& header, uint32_t flags)
    : FlatSharedDesc(connection, reader), connection_(connection), dataHandle_(handle), tableFlags_(flags),
      headerLength_(header.headerLength), recordLength_(header.recordLength), version_(header.version),
      productionIndex_(header.productionIndex) {
  if (header.hasMemoFields) layout_ |= layoutMemoFields;
  if (!header.dbase2) layout_ |= layoutDbase3;
  setRecordCount(header.recordCount);
  addFlags(flagCacheable);
  indexFiles_.setOwnsObjects(true);
}

DbfSharedDesc::~DbfSharedDesc() {
  if ((tableFlags_ & tableChanged) && !isReadOnly()) {
    // The date the user sees on this machine, as the other programs that
    // write these files stamp it: the local date, not UTC's.
    os_time now;
    bosLocalDate(&now);
    unsigned char date[3];
    dbfDateBytes(isDbase2(), now.year, now.month, now.day, date);
    // A failed date write loses nothing the table holds; its message stays
    // in whatever list is current.
    (void)(
        bvmFileWrite(connection_->getBlockCache(), dataHandle_, dbfDateOffset(isDbase2()), date, sizeof(date)));
  }
  if (dataHandle_) (void)(bvmFileClose(connection_->getBlockCache(), dataHandle_));
  memo_.close();
  // The index descriptions refer to their files: they go first.
  delete getIndexes();
  setIndexes(nullptr);
  indexFiles_.deleteContents();
  ramFree(unopenedIndex_);
  ramFree(heldRecords_);
}

// ---------------------------------------------------------------- kept closed

bool DbfSharedDesc::canKeepClosed() const {
  const uint32_t held = tableExclusive | tableWritten | tableChanged;
  if (!(tableFlags_ & tableValid) || (tableFlags_ & held) || !isIdle() || getChanges() || keptClosed_ || !dataHandle_)
    return false;
  if (countHeld_ || countPending_ || heldRecords_ || locks_.liveCount() || locks_.headerHeld || locks_.memoHeaderHeld ||
      locks_.fileLockLength || indexMark_.isOpen())
    return false;
  if (!indexesListed_ || !listedIni_ || listingWarned_ || unopenedIndex_ || header_.empty() || dataLook_.takenNs == 0)
    return false;
  for (uint16_t i = 0; i < indexFiles_.getCount(); ++i) {
    const auto* file = static_cast<const DbfIndexFile*>(indexFiles_.getAt(i));
    if (!file->isAlwaysMaintained() || !file->canCloseKept()) return false;
  }
  return true;
}

void DbfSharedDesc::keepClosed() {
  memo_.close();
  indexMark_.release();
  for (uint16_t i = 0; i < indexFiles_.getCount(); ++i) static_cast<DbfIndexFile*>(indexFiles_.getAt(i))->closeKept();
  (void)(bvmFileClose(connection_->getBlockCache(), dataHandle_));
  dataHandle_ = 0;
  keptClosed_ = true;
}

KvStatus DbfSharedDesc::reopenKept(const unsigned char* path, const std::shared_ptr<const KvIniText>& ini,
                                   bool* reopened) {
  *reopened = false;
  if (!keptClosed_ || !ini || !listedIni_) return kvSuccess;
  // Two empty texts may have no bytes at all.
  if (ini != listedIni_ && (ini->getLength() != listedIni_->getLength() ||
                            (ini->getLength() &&
                             std::memcmp(ini->getBytes(), listedIni_->getBytes(), ini->getLength()) != 0)))
    return kvSuccess;
  unsigned char name[bosPathBytes];
  const size_t length = std::strlen(kvC(path));
  if (length >= sizeof(name)) return kvSuccess;
  std::memcpy(name, path, length + 1);
  // Whatever fails here leaves the table to a fresh open, which reports it.
  KvErrorMark mark;
  int handle = 0;
  if (bosFileOpen(name, isReadOnly() ? 0 : uint32_t(bosOpenReadWrite), &handle) != kvSuccess) {
    mark.dropNew();
    return kvSuccess;
  }
  BosFileStamp look;
  if (!bosFileOpenedStamp(handle, &look)) look = BosFileStamp();
  bool same = look.takenNs && look.device == dataLook_.device && look.inode == dataLook_.inode;
  // A file that shows a change since its last look is read again: its
  // header must be the one the table was described from, but for the date
  // and the count.
  const bool unchanged = same && bosFileStampStillHolds(dataLook_, look) != 0;
  std::string header;
  if (same && !unchanged) {
    try {
      header.resize(header_.size());
    } catch (const std::bad_alloc&) {
      same = false;
    }
    uint32_t got = 0;
    if (same && (bosFileRead(handle, 0, &header[0], uint32_t(header.size()), &got) != kvSuccess || got != header.size()))
      same = false;
    const bool dbase2 = isDbase2();
    for (size_t at = 0; same && at < header.size(); ++at) {
      const bool count = at >= dbfCountOffset(dbase2) && at < size_t(dbfCountOffset(dbase2)) + dbfCountBytes(dbase2);
      const bool date = at >= dbfDateOffset(dbase2) && at < size_t(dbfDateOffset(dbase2)) + 3;
      if (!count && !date && header[at] != header_[at]) same = false;
    }
  }
  size_t reopenedFiles = 0;
  for (; same && reopenedFiles < indexFiles_.getCount(); ++reopenedFiles) {
    auto* file = static_cast<DbfIndexFile*>(indexFiles_.getAt(uint16_t(reopenedFiles)));
    if (file->reopenKept(isReadOnly(), &same) != kvSuccess) same = false;
  }
  if (!same) {
    for (size_t i = 0; i < reopenedFiles; ++i) static_cast<DbfIndexFile*>(indexFiles_.getAt(uint16_t(i)))->close();
    (void)(bosFileClose(handle));
    mark.dropNew();
    return kvSuccess;
  }
  dataHandle_ = handle;
  dataLook_ = look;
  keptClosed_ = false;
  if (!unchanged) {
    int64_t size = 0;
    if (bosFileOpenedSize(handle, &size) == kvSuccess && size >= int64_t(headerLength_) && recordLength_) {
      const uint64_t whole = uint64_t(size - headerLength_) / recordLength_;
      wholeRecords_ = whole < 0xFFFFFFFFu ? uint32_t(whole) : 0xFFFFFFFFu;
    }
    if (refreshRecordCount(reinterpret_cast<const unsigned char*>(header.data()), uint32_t(header.size())) !=
        kvSuccess)
      return kvFailure;
  }
  if (layout_ & layoutMemoFields) memo_.openWithTable(this);
  *reopened = true;
  return kvSuccess;
}

KvStatus DbfSharedDesc::addFields(const DbfHeaderInfo& header) {
  const DbfDialect& dialect = connection_->getDialect();
  for (const DbfFieldInfo& info : header.fields) {
    auto* field = new DbfSharedField(connection_, info);
    if (!field) {
      KvErrorKeeper::addMemoryError();
      return kvFailure;
    }
    if (field->describe(dialect, isOem()) != kvSuccess) {
      delete field;
      return kvFailure;
    }
    if (addColumn(field) != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}

KvStatus DbfSharedDesc::refreshRecordCount(const unsigned char* header, uint32_t headerBytes) {
  if (countPending_) return kvSuccess;
  uint32_t count = 0;
  if (connection_->getLockScheme() == dbfLockClipper) {
    // Clipper keeps no reliable count in the header: the records the file
    // holds. A file shorter than its header is damaged, not empty: an
    // append would land far beyond its end.
    uint32_t size = fileSize(dataHandle_);
    if (size == 0xFFFFFFFF) return kvFailure;
    if (size < headerLength_) {
      addFlatError(stateGeneral, msgInvalidFileFormat) << getName();
      return kvFailure;
    }
    count = (size - headerLength_) / recordLength_;
  } else {
    bool dbase2 = isDbase2();
    unsigned char bytes[4] = {0};
    uint32_t got = 0;
    if (header && headerBytes >= dbfCountOffset(dbase2) + dbfCountBytes(dbase2)) {
      got = dbfCountBytes(dbase2);
      std::memcpy(bytes, header + dbfCountOffset(dbase2), got);
    } else if (bosFileRead(dataHandle_, dbfCountOffset(dbase2), bytes, dbfCountBytes(dbase2), &got) != kvSuccess) {
      return kvFailure;
    }
    if (got != dbfCountBytes(dbase2)) {
      addFlatError(stateGeneral, msgInvalidFileFormat) << getName();
      return kvFailure;
    }
    count = dbase2 ? kvGetU16LE(bytes) : kvGetU32LE(bytes);
    // A count beyond the records the file holds (a writer stopped between
    // its count and its record, a copy cut short) stands for the whole
    // records there are: a scan ends after the last of them, and an append
    // writes right behind it, never a gap of records nobody inserted. The
    // file's size is asked only when the count goes beyond the records
    // known to be there.
    if (count > wholeRecords_) {
      int64_t size = 0;
      if (bosFileSize(dataHandle_, &size) != kvSuccess) return kvFailure;
      if (size < int64_t(headerLength_)) {
        addFlatError(stateGeneral, msgInvalidFileFormat) << getName();
        return kvFailure;
      }
      uint64_t whole = uint64_t(size - headerLength_) / recordLength_;
      wholeRecords_ = whole < 0xFFFFFFFFu ? uint32_t(whole) : 0xFFFFFFFFu;
      if (count > wholeRecords_) count = wholeRecords_;
    }
  }
  if (count > flatMaxRecordNumber) {
    addFlatError(stateGeneral, msgRecordNumberLimit) << getName() << uint32_t(flatMaxRecordNumber);
    return kvFailure;
  }
  setRecordCount(count);
  return kvSuccess;
}

KvStatus DbfSharedDesc::setRecordCnt() {
  if (isReadOnly()) return refuseReadOnly();
  bool dbase2 = isDbase2();
  unsigned char bytes[4];
  uint32_t count = getRecordCount();
  if (dbase2) {
    if (count > 0xFFFF) {
      addFlatError(stateGeneral, msgRecordNumberLimit) << getName() << uint32_t(0xFFFF);
      return kvFailure;
    }
    kvPutU16LE(bytes, uint16_t(count));
  } else {
    kvPutU32LE(bytes, count);
  }
  if (countHeld_) {
    countPending_ = true;
    markChanged();
    return kvSuccess;
  }
  if (bvmFileWrite(connection_->getBlockCache(), dataHandle_, dbfCountOffset(dbase2), bytes, dbfCountBytes(dbase2)) !=
      kvSuccess)
    return kvFailure;
  markChanged();
  return kvSuccess;
}

KvStatus DbfSharedDesc::writeRecordCount() {
  const bool held = countHeld_;
  countHeld_ = false;
  const KvStatus status = setRecordCnt();
  countHeld_ = held;
  return status;
}

KvStatus DbfSharedDesc::writeHeldRecordCount() {
  countHeld_ = false;
  if (!countPending_) return kvSuccess;
  countPending_ = false;
  return setRecordCnt();
}

// ---------------------------------------------------------------- held records

void DbfSharedDesc::holdRecords() {
  if (heldRecords_ || !countHeld_ || !reservedAppends_ || isReadOnly() || (layout_ & layoutMemoFields) ||
      recordLength_ == 0 || recordLength_ >= maxHeldRecordBytes)
    return;
  uint64_t records = reservedAppends_;
  const uint64_t most = (maxHeldRecordBytes - 1) / recordLength_;
  if (records > most) records = most;
  const uint32_t bytes = uint32_t(records * recordLength_ + 1);
  heldRecords_ = static_cast<unsigned char*>(ramAlloc(bytes));
  if (!heldRecords_) {
    // The records are written as they come then.
    KvErrorKeeper::clearLastError();
    return;
  }
  heldCapacity_ = bytes;
  heldFirst_ = 0;
  heldCount_ = 0;
  directWrites_ = false;
  undonePending_ = false;
}

void DbfSharedDesc::stopHoldingRecords() {
  ramFree(heldRecords_);
  heldRecords_ = nullptr;
  heldCapacity_ = 0;
  heldCount_ = 0;
  reservedAppends_ = 0;
  directWrites_ = false;
  undonePending_ = false;
}

bool DbfSharedDesc::holdRecord(uint32_t n, const unsigned char* data, uint32_t length) {
  // Behind a direct write nothing is held before the next settle point: a
  // failure could not take the batch back past that write.
  if (directWrites_ || length != recordLength_ + 1 || (heldCount_ && n != heldFirst_ + heldCount_) ||
      !hasRoomForRecord())
    return false;
  if (!heldCount_) heldFirst_ = n;
  // The record's end mark lands where the next record will go.
  std::memcpy(heldRecords_ + uint64_t(n - heldFirst_) * recordLength_, data, length);
  ++heldCount_;
  markChanged();
  lastWritten_ = n;
  return true;
}

bool DbfSharedDesc::hasFullIndex() const {
  for (FlatIndexDesc* entry = getIndexes(); entry; entry = entry->next) {
    if (entry->isRowId()) continue;
    if (static_cast<DbfIndexDesc*>(entry)->getHeldPageCount() >= DbfIndexDesc::maxHeldPages) return true;
  }
  return false;
}

KvStatus DbfSharedDesc::writeHeldRecords() {
  if (!heldCount_) return kvSuccess;
  const int64_t start = int64_t(recordOffset(heldFirst_));
  const uint32_t length = heldCount_ * recordLength_ + 1;
  const uint32_t last = heldFirst_ + heldCount_ - 1;
  heldCount_ = 0;
  int64_t sizeBefore = 0;
  KvStatus status = kvSuccess;
  // Right behind records this batch wrote the file's size is known.
  if (appendedEnd_ > uint64_t(start)) sizeBefore = int64_t(appendedEnd_);
  else status = bosFileSize(dataHandle_, &sizeBefore);
  if (status == kvSuccess) {
    status = bvmFileWrite(connection_->getBlockCache(), dataHandle_, start, heldRecords_, length);
    dbfNoteTableWrite();
    if (status == kvSuccess) {
      lastWritten_ = last;
      if (last > wholeRecords_) wholeRecords_ = last;
      appendedEnd_ = uint64_t(start) + length;
      return kvSuccess;
    }
    kvIgnoreStatus(cutBackAppend(start, sizeBefore));
  }
  // None of the held records stands: the count is the one the header has
  // since the last settle point.
  appendedEnd_ = 0;
  setRecordCount(heldFirst_ - 1);
  countPending_ = false;
  return kvFailure;
}

KvStatus DbfSharedDesc::settleHeldWrites(bool* undone) {
  *undone = false;
  if (writeHeldRecords() != kvSuccess) {
    // The keys of the records go with them: since the last settle point
    // the indexes took no other change (see holdRecords).
    for (FlatIndexDesc* entry = getIndexes(); entry; entry = entry->next)
      if (!entry->isRowId()) static_cast<DbfIndexDesc*>(entry)->dropHeldPages();
    *undone = true;
    undonePending_ = true;
    return kvFailure;
  }
  KvStatus status = kvSuccess;
  if (countPending_) {
    countPending_ = false;
    status = writeRecordCount();
  }
  bool holding = false;
  for (FlatIndexDesc* entry = getIndexes(); entry; entry = entry->next)
    if (!entry->isRowId() && static_cast<DbfIndexDesc*>(entry)->isHoldingWrites()) holding = true;
  if (holding) {
    const bool marked = indexMark_.begin() == kvSuccess;
    bool pagesWritten = marked;
    for (FlatIndexDesc* entry = getIndexes(); marked && entry; entry = entry->next) {
      if (entry->isRowId()) continue;
      auto* index = static_cast<DbfIndexDesc*>(entry);
      if (index->isHoldingWrites() && index->writeHeldNow() != kvSuccess) pagesWritten = false;
    }
    if (!pagesWritten) status = kvFailure;
    if (marked) {
      if (pagesWritten) indexMark_.end();
      else indexMark_.leaveHalfKept();
    }
  }
  directWrites_ = false;
  return status;
}

KvStatus DbfSharedDesc::updateDir() {
  if (!(connection_->getEngineFlags() & flatUltraSafeCommit)) return kvSuccess;
  bosflush();
  if (tableFlags_ & tableWritten) {
    if (bosupdir(dataHandle_) != kvSuccess) KvErrorKeeper::clearLastError();
    if (memo_.getHandle() && bosupdir(memo_.getHandle()) != kvSuccess) KvErrorKeeper::clearLastError();
    tableFlags_ &= ~uint32_t(tableWritten);
  }
  layout_ &= ~uint32_t(layoutIndexWritten);
  return kvSuccess;
}

KvStatus DbfSharedDesc::getLockOrder(uint64_t* first, uint64_t* second) {
  BosFileStamp stamp;
  if (bosFileStampOf(dataHandle_, &stamp) != kvSuccess) return kvFailure;
  *first = stamp.device;
  *second = stamp.inode;
  return kvSuccess;
}

KvStatus DbfSharedDesc::readRecordBytes(uint32_t n, unsigned char* buffer, uint32_t* got, int hint,
                                        BvmPageCopy* copy) {
  *got = 0;
  if (holdsRecord(n)) {
    std::memcpy(buffer, heldRecords_ + uint64_t(n - heldFirst_) * recordLength_, recordLength_);
    *got = recordLength_;
    return kvSuccess;
  }
  if (copy && hint == 0)
    return bvmFileReadCopied(connection_->getBlockCache(), copy, dataHandle_, int64_t(recordOffset(n)), buffer,
                             recordLength_, got);
  return bvmFileRead(connection_->getBlockCache(), dataHandle_, int64_t(recordOffset(n)), buffer, recordLength_, got,
                     hint);
}

KvStatus DbfSharedDesc::writeRecordBytes(uint32_t n, const unsigned char* data, uint32_t length) {
  if (isReadOnly()) return refuseReadOnly();
  if (n == 0) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  if (heldRecords_) {
    const uint64_t at = uint64_t(n - heldFirst_) * recordLength_;
    if (holdsRecord(n) && at + length <= uint64_t(heldCount_) * recordLength_ + 1) {
      std::memcpy(heldRecords_ + at, data, length);
      markChanged();
      return kvSuccess;
    }
    // Another record: what is held goes first (the engine settles before
    // each change of a stored record, so nothing is held here as a rule),
    // and until the next settle point nothing is held.
    bool undone = false;
    if (heldCount_ && settleHeldWrites(&undone) != kvSuccess) return kvFailure;
    directWrites_ = true;
  }
  const KvStatus written =
      bvmFileWrite(connection_->getBlockCache(), dataHandle_, int64_t(recordOffset(n)), data, length);
  // Records read ahead before this write (or a write of it that failed
  // part-way) are read again; counted after the write, so that a read-ahead
  // during it is not taken for one after it.
  dbfNoteTableWrite();
  if (written != kvSuccess) return kvFailure;
  markChanged();
  lastWritten_ = n;
  if (length >= recordLength_ && n > wholeRecords_) wholeRecords_ = n;
  return kvSuccess;
}

KvStatus DbfSharedDesc::reserveRecords(uint32_t first, uint32_t count) {
  if (first == 0 || count == 0) return kvSuccess;
  const uint64_t end = recordOffset(first) + uint64_t(recordLength_) * count + 1;
  if (end <= reservedEnd_) return kvSuccess;
  if (bosFileReserve(dataHandle_, int64_t(end)) != kvSuccess) return kvFailure;
  reservedEnd_ = end;
  return kvSuccess;
}

KvStatus DbfSharedDesc::reserveSpace(uint32_t appendedRecords, uint32_t longValues, uint64_t longBytes) {
  reservedAppends_ = appendedRecords;
  if (isReadOnly()) return kvSuccess;
  if (reserveRecords(getRecordCount() + 1, appendedRecords) != kvSuccess) return kvFailure;
  if (longValues && (layout_ & layoutMemoFields)) return memo_.reserve(this, longValues, longBytes);
  return kvSuccess;
}

KvStatus DbfSharedDesc::appendRecordBytes(uint32_t n, const unsigned char* data, uint32_t length) {
  if (heldRecords_ && holdRecord(n, data, length)) return kvSuccess;
  // The size before the write decides how a failed write is cut back: to
  // the record's start, and an end-of-file mark there when the file
  // reached beyond it. Right behind a record this batch appended, that is
  // known without asking. (writeRecordBytes writes what is held first.)
  if (heldRecords_ && heldCount_) {
    bool undone = false;
    if (settleHeldWrites(&undone) != kvSuccess) return kvFailure;
  }
  int64_t sizeBefore = 0;
  if (countHeld_ && appendedEnd_ > recordOffset(n)) sizeBefore = int64_t(appendedEnd_);
  else if (bosFileSize(dataHandle_, &sizeBefore) != kvSuccess) return kvFailure;
  if (writeRecordBytes(n, data, length) == kvSuccess) {
    if (countHeld_) appendedEnd_ = recordOffset(n) + length;
    return kvSuccess;
  }
  appendedEnd_ = 0;
  return cutBackAppend(int64_t(recordOffset(n)), sizeBefore);
}

KvStatus DbfSharedDesc::cutBackAppend(int64_t start, int64_t sizeBefore) {
  // The write's own failure is the error reported; should the cut back
  // fail as well, its message follows it.
  reservedEnd_ = 0;
  const KvStatus cut = bosFileTruncate(dataHandle_, sizeBefore < start ? sizeBefore : start);
  dbfNoteTableWrite();
  if (cut != kvSuccess) return kvFailure;
  if (bvmFlush(connection_->getBlockCache(), dataHandle_) != kvSuccess) return kvFailure;
  if (sizeBefore > start) {
    const unsigned char mark = dbfEndOfFile;
    if (bosFileWrite(dataHandle_, start, &mark, 1) != kvSuccess) return kvFailure;
  }
  return kvFailure;
}

KvStatus DbfSharedDesc::refuseReadOnly() {
  addFlatError(stateGeneral, msgTableReadOnly);
  return kvFailure;
}
