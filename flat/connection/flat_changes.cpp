// The change log of a table: writing entries, the index over them, long
// values, and applying a log at commit; see flat_changes.h for the format.
#include "flat/connection/flat_changes.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "flat/connection/flat_connection.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/connection/flat_rid.h"
#include "flat/connection/flat_shared_desc.h"
#include "flat/query/flat_index_desc.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "util/byte_order.h"
#include "util/memory/ram.h"
#include "util/resource.h"
#include "util/files/shared_file.h"
#include "util/containers/tree.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {

enum : uint32_t {
  linkBytes = 4,
  itemHeaderBytes = 2 + 4 + 4,  // column, type, length
  nodeBytes = 16,
  endMark = 0xFFFF,
  maxImageBytes = 0xFFFF + 1,
  copyChunk = 1024,             // long values move in pieces of this size
};

std::atomic<uint64_t> serialCounter{0};

// The values one unique column has in the rows a transaction leaves, each
// (its kind byte and its bytes) once: the values lie one after the other
// in one arena, found through an open-addressing table of their places,
// so that a value added takes no block of its own.
class ValueSet {
 public:
  // Adds the value; false when the set has it already.
  bool add(uint8_t kind, const unsigned char* bytes, uint32_t length) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    const uint64_t hash = hashOf(kind, bytes, length);
    const size_t mask = slots_.size() - 1;
    for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
      const uint32_t place = slots_[at];
      if (place == 0) {
        slots_[at] = uint32_t(arena_.size()) + 1;
        unsigned char head[5];
        kvPutU32LE(head, length);
        head[4] = kind;
        arena_.insert(arena_.end(), head, head + 5);
        arena_.insert(arena_.end(), bytes, bytes + length);
        ++count_;
        return true;
      }
      const unsigned char* stored = arena_.data() + place - 1;
      if (kvGetU32LE(stored) == length && stored[4] == kind && std::memcmp(stored + 5, bytes, length) == 0)
        return false;
    }
  }

 private:
  static uint64_t hashOf(uint8_t kind, const unsigned char* bytes, uint32_t length) {
    uint64_t hash = 0xCBF29CE484222325ull ^ kind;
    for (uint32_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash ^ (hash >> 29);
  }
  // Twice the slots (at least 64), every value placed again.
  void grow() {
    std::vector<uint32_t> old(slots_.size() < 32 ? 64 : slots_.size() * 2, 0);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (uint32_t place : old) {
      if (place == 0) continue;
      const unsigned char* stored = arena_.data() + place - 1;
      size_t at = size_t(hashOf(stored[4], stored + 5, kvGetU32LE(stored))) & mask;
      while (slots_[at]) at = (at + 1) & mask;
      slots_[at] = place;
    }
  }

  std::vector<unsigned char> arena_;  // each value: length (4 bytes), kind, bytes
  std::vector<uint32_t> slots_;       // a place in the arena + 1; 0: free
  uint32_t count_ = 0;
};

// A numeric image or a key image holds state 32: a row inserted by this
// transaction.
bool isPendingInsert(const unsigned char* image, uint16_t keyLength) {
  if (keyLength) return (image[0] & ridPendingInsert) != 0;
  return FlatNumericRid::decodeState(kvGetU32LE(image)) == ridPendingInsert;
}

// The image of a stored record whose key a pending image names (key
// tables keep the state in the image's first byte).
void storedImageOf(unsigned char* image) { image[0] = ridRecord; }

}  // namespace

// ---------------------------------------------------------------- FlatChangesDesc

FlatChangesDesc::FlatChangesDesc(FlatSharedDesc* shared) : shared_(shared), serial_(++serialCounter) {}

FlatChangesDesc::~FlatChangesDesc() { delete index_; }

KvTree* FlatChangesDesc::makeIndex() {
  FlatRidCompare compare = shared_->getCompFunc();
  if (!compare && shared_->getKeyLength() == 0) compare = treeU32Compare;
  auto* index = new KvTree(shared_->getRidImageLength(), 4, compare, 0);
  if (!index) KvErrorKeeper::addMemoryError();
  return index;
}

KvStatus FlatChangesDesc::initialize() {
  index_ = makeIndex();
  return index_ ? kvSuccess : kvFailure;
}

KvStatus FlatChangesDesc::keepFrom(const void* first) {
  KvTree* kept = makeIndex();
  if (!kept) return kvFailure;
  const uint16_t imageLength = shared_->getRidImageLength();
  unsigned char image[maxImageBytes];
  uint32_t offset = 0, found = 0, count = 0;
  bool keeping = false;
  KvTreeIterator walk;
  KvStatus status = walk.initialize(index_);
  if (status == kvSuccess) status = index_->getFirst(image, &offset, &found, &walk);
  while (status == kvSuccess && found) {
    // The walk is in index order: the first entry kept is the one that
    // failed, and every later one stays with it.
    if (!keeping) keeping = std::memcmp(image, first, imageLength) == 0;
    if (keeping) {
      uint32_t duplicate = 0;
      status = kept->add(image, &offset, &duplicate);
      ++count;
    }
    if (status == kvSuccess) status = index_->getNext(image, &offset, &found, &walk);
  }
  if (status != kvSuccess) {
    delete kept;
    return kvFailure;
  }
  delete index_;
  index_ = kept;
  entryCount_ = count;
  if (entryCount_ == 0) shared_->clearFlags(FlatSharedDesc::flagPending);
  return kvSuccess;
}

KvStatus FlatChangesDesc::writeBytes(const void* data, uint32_t length) {
  if (length == 0) return kvSuccess;
  if (uint64_t(writeEnd_) + length >= 0xFFFFFFFFu) {
    kvAddUtilityError(kvMsgDiskFull);
    return kvFailure;
  }
  if (shared_->getPendingRows()->writeHuge(writeEnd_, data, length) != kvSuccess) return kvFailure;
  writeEnd_ += length;
  return kvSuccess;
}

KvStatus FlatChangesDesc::beginEntry(FlatFileDesc* cursor, uint8_t kind) {
  uint32_t start = writeEnd_;
  FlatRid* rid = cursor->getRid();
  if (kind == flatChangeDelete && rid && (rid->getState() & ridPendingInsert)) kind = flatChangeDeleteInserted;
  // Link, kind, image and info length go in one write.
  unsigned char head[linkBytes + 1 + maxImageBytes + 2];
  kvPutU32LE(head, 0xFFFFFFFF);
  head[linkBytes] = kind;
  entryStart_ = start + linkBytes;
  entryKind_ = kind;
  previousEntry_ = noOffset;
  KvStatus status = kvSuccess;
  uint32_t headBytes = linkBytes + 1;
  uint8_t* info = nullptr;
  uint16_t infoLength = 0;
  if (kind != flatChangeDeleteInserted) {
    unsigned char* image = head + linkBytes + 1;
    uint16_t imageLength = shared_->getRidImageLength();
    std::memset(image, 0, imageLength);
    if (kind == flatChangeInsert) {
      // A pending numeric insert gets a provisional number of its own, so
      // that no two pending rows share a tree key; the image is final.
      if (shared_->getKeyLength() && (shared_->getFlags() & FlatSharedDesc::flagProvisionalKeys)) {
        // 0xFF bytes, then the provisional number: no byte offset the
        // driver gives comes near it.
        const uint16_t keyLength = shared_->getKeyLength();
        std::vector<unsigned char> key(keyLength, 0xFF);
        for (uint16_t i = 0; i < 4 && i < keyLength; ++i)
          key[keyLength - 1 - i] = uint8_t(nextProvisional_ >> (8 * i));
        rid->set(key.data());
        rid->set(uint8_t(ridPendingInsert));
      } else if (shared_->getKeyLength() == 0) {
        if (nextProvisional_ > flatMaxRecordNumber) {
          addFlatError(stateGeneral, msgRecordNumberLimit)
              << (shared_->getName() ? shared_->getName() : kvU("")) << uint32_t(flatMaxRecordNumber);
          status = kvFailure;
        } else {
          static_cast<FlatNumericRid*>(rid)->setRecordNumber(nextProvisional_);
          rid->set(uint8_t(ridPendingInsert));
        }
      }
    }
    if (rid) rid->fullGet(image);
    if (status == kvSuccess) status = cursor->getTransactionInfo(&info, &infoLength);
    kvPutU16LE(image + imageLength, infoLength);
    headBytes += imageLength + 2u;
  }
  if (status == kvSuccess) status = writeBytes(head, headBytes);
  if (status == kvSuccess) status = writeBytes(info, infoLength);
  if (status != kvSuccess) {
    writeEnd_ = start;
    return kvFailure;
  }
  if (kind == flatChangeInsert &&
      (shared_->getKeyLength() == 0 || (shared_->getFlags() & FlatSharedDesc::flagProvisionalKeys)))
    ++nextProvisional_;
  // The commit will append: it takes the header lock, not only the index's.
  if (kind == flatChangeInsert) shared_->addFlags(FlatSharedDesc::flagAppended);
  for (uint16_t i = 0; i < cursor->getColumns().getCount(); ++i)
    if (FlatFileField* field = cursor->getColumn(i)) field->setFlags(field->getFlags() & ~FlatFileField::flagChanged);
  if (entryCount_ == 0) shared_->addFlags(FlatSharedDesc::flagPending);
  ++entryCount_;
  return kvSuccess;
}

KvStatus FlatChangesDesc::logValue(FlatFileDesc* cursor, uint16_t column, const void* value, uint32_t length,
                                   uint32_t internalType) {
  // A short value goes with its header in one write.
  enum : uint32_t { shortItemBytes = 256 };
  unsigned char item[shortItemBytes];
  kvPutU16LE(item, column);
  kvPutU32LE(item + 2, internalType);
  kvPutU32LE(item + 6, length);
  if (length <= shortItemBytes - itemHeaderBytes) {
    if (length) std::memcpy(item + itemHeaderBytes, value, length);
    if (writeBytes(item, itemHeaderBytes + length) != kvSuccess) return kvFailure;
  } else if (writeBytes(item, itemHeaderBytes) != kvSuccess || writeBytes(value, length) != kvSuccess) {
    return kvFailure;
  }
  if (FlatFileField* field = cursor->getColumn(column)) field->setFlags(field->getFlags() | FlatFileField::flagChanged);
  return kvSuccess;
}

KvStatus FlatChangesDesc::copyForward(uint32_t previous, FlatFileDesc* cursor) {
  FlatLogEntry entry(this);
  if (entry.open(previous) != kvSuccess) return kvFailure;
  unsigned char buffer[copyChunk];
  for (bool more = false;;) {
    if (entry.next(&more) != kvSuccess) return kvFailure;
    if (!more) return kvSuccess;
    FlatFileField* field = cursor->getColumn(entry.column());
    if (field && (field->getFlags() & FlatFileField::flagChanged)) continue;
    unsigned char header[itemHeaderBytes];
    kvPutU16LE(header, entry.column());
    kvPutU32LE(header + 2, entry.type());
    kvPutU32LE(header + 6, entry.length());
    if (writeBytes(header, sizeof(header)) != kvSuccess) return kvFailure;
    const uint32_t length = entry.length();
    for (uint32_t done = 0; done < length;) {
      uint32_t piece = length - done > copyChunk ? uint32_t(copyChunk) : length - done;
      if (shared_->getPendingRows()->tmpRead(entry.bytesOffset() + done, buffer, piece) != kvSuccess) return kvFailure;
      if (writeBytes(buffer, piece) != kvSuccess) return kvFailure;
      done += piece;
    }
  }
}

KvStatus FlatChangesDesc::checkDuplicateKey(const void* image, uint32_t* deletedInLog) {
  *deletedInLog = 0;
  uint16_t imageLength = shared_->getRidImageLength();
  unsigned char stored[maxImageBytes];
  std::memcpy(stored, image, imageLength);
  uint8_t kind = 0;
  uint32_t offset = 0, found = 0;
  if (findEntry(image, &kind, &offset, &found) != kvSuccess) return kvFailure;
  if (found && (kind == flatChangeInsert || kind == flatChangeUpdate)) {
    addFlatError(stateGeneral, msgDuplicateKey);
    return kvFailure;
  }
  storedImageOf(stored);
  if (findEntry(stored, &kind, &offset, &found) != kvSuccess) return kvFailure;
  if (found && (kind == flatChangeInsert || kind == flatChangeUpdate)) {
    addFlatError(stateGeneral, msgDuplicateKey);
    return kvFailure;
  }
  // A key deleted in this transaction is free again; otherwise the driver
  // decides for the rows in the file.
  *deletedInLog = found;
  return kvSuccess;
}

KvStatus FlatChangesDesc::endEntry(FlatFileDesc* cursor) {
  uint32_t entry = entryStart_ - linkBytes;
  uint16_t imageLength = shared_->getRidImageLength();
  unsigned char image[maxImageBytes];
  FlatRid* rid = cursor->getRid();
  if (!rid) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  if (entryKind_ == flatChangeDeleteInserted) {
    // The row's tree entry points at the delete, so that scans and the
    // commit see that the pending insert is gone.
    rid->fullGet(image);
    return index_->changeData(image, &entry);
  }
  if (entryKind_ == flatChangeInsert && shared_->getKeyLength()) {
    rid->set(uint8_t(ridPendingInsert));
    rid->fullGet(image);
    uint32_t deletedInLog = 0;
    if (checkDuplicateKey(image, &deletedInLog) != kvSuccess) return kvFailure;
    if (!deletedInLog && cursor->checkKeyViolation() != kvSuccess) return kvFailure;
    // The header carries the final image, state 32 included.
    if (shared_->getPendingRows()->tmpWrite(entryStart_ + 1, image, imageLength) != kvSuccess) return kvFailure;
  } else {
    rid->fullGet(image);
  }
  if (entryKind_ == flatChangeUpdate) {
    uint8_t kind = 0;
    uint32_t previous = 0, found = 0;
    if (findEntry(image, &kind, &previous, &found) != kvSuccess) return kvFailure;
    if (found) {
      previousEntry_ = previous;
      if (copyForward(previous, cursor) != kvSuccess) return kvFailure;
    }
  }
  unsigned char mark[2];
  kvPutU16LE(mark, endMark);
  if (writeBytes(mark, 2) != kvSuccess) return kvFailure;
  uint32_t found = 0;
  if (index_->add(image, &entry, &found) != kvSuccess) return kvFailure;
  if (found && index_->changeData(image, &entry) != kvSuccess) return kvFailure;
  if (entryCount_ == 1 && !firstEntryLength_) firstEntryLength_ = writeEnd_ - entry;
  if (entryKind_ == flatChangeInsert) rid->reset();
  return kvSuccess;
}

void FlatChangesDesc::abandonEntry() {
  writeEnd_ = entryStart_ - linkBytes;
  if (entryCount_) --entryCount_;
  if (entryCount_ == 0) shared_->clearFlags(FlatSharedDesc::flagPending);
}

KvStatus FlatChangesDesc::addKeysetNotification(uint32_t entryOffset, uint32_t descriptorId, uint32_t keysetRow,
                                                uint32_t tablePosition) {
  KvTmpFile* store = shared_->getPendingRows();
  unsigned char node[nodeBytes];
  kvPutU32LE(node, descriptorId);
  kvPutU32LE(node + 4, keysetRow);
  kvPutU32LE(node + 8, tablePosition);
  kvPutU32LE(node + 12, 0xFFFFFFFF);
  uint32_t nodeOffset = writeEnd_;
  if (writeBytes(node, sizeof(node)) != kvSuccess) return kvFailure;
  // Append at the end of the entry's chain.
  uint32_t linkAt = entryOffset;
  for (uint32_t steps = 0; steps < entryCount_ + 0x100000; ++steps) {
    unsigned char word[4];
    if (store->tmpRead(linkAt, word, 4) != kvSuccess) return kvFailure;
    uint32_t next = kvGetU32LE(word);
    if (next == 0xFFFFFFFF) {
      kvPutU32LE(word, nodeOffset);
      return store->tmpWrite(linkAt, word, 4);
    }
    linkAt = next + 12;
  }
  addOdbcError(stateGeneral);
  return kvFailure;
}

// ---------------------------------------------------------------- reading

KvStatus FlatChangesDesc::findEntry(const void* image, uint8_t* kind, uint32_t* offset, uint32_t* found) {
  *found = 0;
  if (index_->getData(image, offset, found) != kvSuccess) return kvFailure;
  if (!*found) return kvSuccess;
  return shared_->getPendingRows()->tmpRead(*offset + linkBytes, kind, 1);
}

KvStatus FlatChangesDesc::readHeader(uint32_t offset, uint8_t* kind, void* image, uint32_t* valuesOffset,
                                     uint8_t** info, uint16_t* infoLength) {
  KvTmpFile* store = shared_->getPendingRows();
  const uint16_t imageLength = shared_->getRidImageLength();
  uint32_t at = offset + linkBytes + 1;
  // Kind, image and info length in one read where the log holds them
  // (an entry of kind 5 ends at its kind: the bytes behind it are not
  // used); byte by byte at the log's end.
  enum : uint32_t { shortHeaderBytes = 1 + 64 + 2 };
  unsigned char head[shortHeaderBytes];
  const uint32_t headBytes = 1u + imageLength + 2u;
  const bool whole = headBytes <= shortHeaderBytes && uint64_t(at) - 1 + headBytes <= writeEnd_;
  if (store->tmpRead(at - 1, whole ? head : kind, whole ? headBytes : 1) != kvSuccess) return kvFailure;
  if (whole) *kind = head[0];
  if (*kind == flatChangeDeleteInserted) {
    if (valuesOffset) *valuesOffset = at;
    if (infoLength) *infoLength = 0;
    return kvSuccess;
  }
  unsigned char lengthBytes[2];
  if (whole) {
    if (image) std::memcpy(image, head + 1, imageLength);
    std::memcpy(lengthBytes, head + 1 + imageLength, 2);
  } else {
    if (image && store->tmpRead(at, image, imageLength) != kvSuccess) return kvFailure;
    if (store->tmpRead(at + imageLength, lengthBytes, 2) != kvSuccess) return kvFailure;
  }
  at += imageLength;
  uint16_t length = kvGetU16LE(lengthBytes);
  at += 2;
  if (info && infoLength) {
    *info = nullptr;
    *infoLength = length;
    if (length) {
      *info = static_cast<uint8_t*>(ramAlloc(length));
      if (!*info || store->tmpRead(at, *info, length) != kvSuccess) {
        ramFree(*info);
        *info = nullptr;
        return kvFailure;
      }
    }
  }
  if (valuesOffset) *valuesOffset = at + length;
  return kvSuccess;
}

KvStatus FlatChangesDesc::readItem(uint32_t offset, uint16_t* column, uint32_t* type, uint32_t* length,
                                   uint32_t* bytes) {
  unsigned char header[itemHeaderBytes];
  // The whole item header in one read where the log holds it; the end
  // mark alone is 2 bytes, at the log's end too.
  const bool whole = uint64_t(offset) + itemHeaderBytes <= writeEnd_;
  if (shared_->getPendingRows()->tmpRead(offset, header, whole ? uint32_t(itemHeaderBytes) : 2) != kvSuccess)
    return kvFailure;
  *column = kvGetU16LE(header);
  if (*column == endMark) return kvSuccess;
  if (!whole && shared_->getPendingRows()->tmpRead(offset + 2, header + 2, 8) != kvSuccess) return kvFailure;
  *type = kvGetU32LE(header + 2);
  *length = kvGetU32LE(header + 6);
  *bytes = offset + itemHeaderBytes;
  if (*bytes + uint64_t(*length) > writeEnd_) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  return kvSuccess;
}

// ---------------------------------------------------------------- FlatLogEntry

FlatLogEntry::~FlatLogEntry() { ramFree(block_); }

KvStatus FlatLogEntry::open(uint32_t offset, void* image) {
  ended_ = true;
  if (log_->readHeader(offset, &kind_, image, &first_, nullptr, nullptr) != kvSuccess) return kvFailure;
  rewind();
  return kvSuccess;
}

bool FlatLogEntry::hasItems() const { return kind_ == flatChangeInsert || kind_ == flatChangeUpdate; }

void FlatLogEntry::rewind() {
  next_ = first_;
  steps_ = 0;
  ended_ = !hasItems();
}

KvStatus FlatLogEntry::next(bool* more, bool withValue) {
  *more = false;
  valueInBlock_ = false;
  if (ended_) return kvSuccess;
  if (++steps_ > 0xFFFF) {
    ended_ = true;
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  item_ = next_;
  // The header and a short value in one read where the log holds them:
  // most items take one operation on the store instead of two.
  enum : uint32_t { readAhead = 64 };
  unsigned char head[itemHeaderBytes + readAhead];
  KvTmpFile* store = log_->getShared()->getPendingRows();
  const bool ahead = withValue && uint64_t(item_) + sizeof(head) <= log_->getWriteEnd();
  if (!ahead) {
    if (log_->readItem(item_, &column_, &type_, &length_, &bytes_) != kvSuccess) return kvFailure;
  } else {
    if (store->tmpRead(item_, head, sizeof(head)) != kvSuccess) return kvFailure;
    column_ = kvGetU16LE(head);
    if (column_ != endMark) {
      type_ = kvGetU32LE(head + 2);
      length_ = kvGetU32LE(head + 6);
      bytes_ = item_ + itemHeaderBytes;
      if (bytes_ + uint64_t(length_) > log_->getWriteEnd()) {
        addOdbcError(stateGeneral);
        return kvFailure;
      }
    }
  }
  if (column_ == endMark) {
    ended_ = true;
    return kvSuccess;
  }
  next_ = bytes_ + length_;
  *more = true;
  if (!withValue) return kvSuccess;
  if (ahead && length_ <= readAhead) {
    if (length_) std::memcpy(inPlace_, head + itemHeaderBytes, length_);
    return kvSuccess;
  }
  return readValue();
}

KvStatus FlatLogEntry::readValue() {
  if (length_ == 0) return kvSuccess;
  unsigned char* into = inPlace_;
  if (length_ > inPlaceBytes) {
    if (length_ > blockBytes_) {
      ramFree(block_);
      blockBytes_ = 0;
      block_ = static_cast<unsigned char*>(ramAlloc(length_));
      if (!block_) return kvFailure;
      blockBytes_ = length_;
    }
    into = block_;
    valueInBlock_ = true;
  }
  return log_->getShared()->getPendingRows()->readHuge(bytes_, into, length_);
}

KvStatus FlatChangesDesc::entryLeaves(uint32_t offset, const std::function<bool(uint16_t)>& reads, bool* leaves) {
  *leaves = false;
  FlatLogEntry entry(this);
  if (entry.open(offset) != kvSuccess) return kvFailure;
  if (entry.kind() == flatChangeDelete) {
    *leaves = true;
    return kvSuccess;
  }
  bool more = false;
  while (!*leaves) {
    if (entry.next(&more) != kvSuccess) return kvFailure;
    if (!more) break;
    *leaves = reads(entry.column());
  }
  return kvSuccess;
}

KvStatus FlatChangesDesc::leavesRecord(const void* image, const std::function<bool(uint16_t)>& reads, bool* leaves) {
  *leaves = false;
  uint8_t kind = 0;
  uint32_t offset = 0, found = 0;
  if (findEntry(image, &kind, &offset, &found) != kvSuccess) return kvFailure;
  if (!found) return kvSuccess;
  return entryLeaves(offset, reads, leaves);
}

KvStatus FlatChangesDesc::placeValues(FlatFileDesc* cursor, uint32_t offset, int32_t missing) {
  for (uint16_t i = 0; i < cursor->getColumns().getCount(); ++i)
    if (FlatFileField* field = cursor->getColumn(i)) field->setLogOffset(missing);
  FlatLogEntry entry(this);
  if (entry.open(offset) != kvSuccess) return kvFailure;
  for (bool more = false;;) {
    if (entry.next(&more) != kvSuccess) return kvFailure;
    if (!more) return kvSuccess;
    if (FlatFileField* field = cursor->getColumn(entry.column())) field->setLogOffset(int32_t(entry.itemOffset()));
  }
}

KvStatus FlatChangesDesc::loadRow(FlatFileDesc* cursor, uint32_t offset, bool newRow) {
  if (newRow && cursor->initializeForInsert() != kvSuccess) return kvFailure;
  // Columns that are not long read from the driver's record buffer; long
  // ones from the log, where the entry places them (placeValues' rule).
  const int32_t missing = newRow ? FlatFileField::offsetNoValue : FlatFileField::offsetNotPlaced;
  for (uint16_t i = 0; i < cursor->getColumns().getCount(); ++i) {
    FlatFileField* field = cursor->getColumn(i);
    FlatSharedField* column = shared_->getColumn(i);
    if (field) field->setLogOffset(column && !column->isLong() ? FlatFileField::offsetNotPlaced : missing);
  }
  FlatLogEntry entry(this);
  if (entry.open(offset) != kvSuccess) return kvFailure;
  for (bool more = false;;) {
    if (entry.next(&more, true) != kvSuccess) return kvFailure;
    if (!more) return kvSuccess;
    FlatSharedField* field = shared_->getColumn(entry.column());
    if (!field || field->isLong()) {
      if (FlatFileField* place = cursor->getColumn(entry.column())) place->setLogOffset(int32_t(entry.itemOffset()));
      continue;
    }
    // Length 0 is the engine's NULL.
    if (cursor->updateColumn(entry.column(), entry.length() ? entry.value() : nullptr, entry.length(),
                             entry.type()) != kvSuccess)
      return kvFailure;
  }
}

// ---------------------------------------------------------------- commit

namespace {

// Stores the value of the entry's current item (read with it) into the
// writer's record buffer: long values from the long-value store, piece by
// piece.
KvStatus storeLogged(FlatChangesDesc* log, FlatFileDesc* writer, FlatLogEntry& entry) {
  FlatSharedField* field = log->getShared()->getColumn(entry.column());
  if (field && field->isLong() && entry.length() == 4)
    return flatStoreColumn(writer, entry.column(), nullptr, 0, entry.type(), kvGetU32LE(entry.value()));
  // Length 0 is the engine's NULL: the driver gets no value, as it does
  // when the statement writes directly.
  return writer->updateColumn(entry.column(), entry.length() ? entry.value() : nullptr, entry.length(), entry.type());
}

// The columns whose values the commit's check compares between the rows of
// a transaction: those flagged as unique keys, but not one that only an
// index of more than the column as it stands makes unique (several key
// fields, a key computed from an expression, a condition on the rows it
// holds). Two rows may share its value and still have distinct keys, or
// one of them be outside the index: the driver's key check decides for
// such keys as each row is written. A column that is a unique index's
// whole key on its own is compared.
std::vector<bool> columnsUniqueByValue(FlatSharedDesc* shared) {
  const uint16_t columnCount = shared->getColumnCount();
  std::vector<bool> whole(columnCount, false), partial(columnCount, false);
  bool partialOfAll = false;
  for (FlatIndexDesc* index = shared->getIndexes(); index; index = index->next) {
    if (index->isRowId() || !(index->flags & FlatIndexDesc::indexUnique)) continue;
    const bool alone = index->keyCount == 1 && !index->filter && !index->filterCode;
    for (uint16_t k = 0; k < index->keyCount; ++k) {
      const uint16_t column = index->keys[k]->column;
      if (column >= columnCount) {
        partialOfAll = true;  // an expression: it may read any column
      } else if (alone) {
        whole[column] = true;
      } else {
        partial[column] = true;
      }
    }
  }
  std::vector<bool> compared(columnCount, false);
  for (uint16_t i = 0; i < columnCount; ++i) {
    FlatSharedField* column = shared->getColumn(i);
    if (!column || column->isLong() || !(column->getFlags() & FlatSharedField::flagUniqueKey)) continue;
    compared[i] = whole[i] || !(partial[i] || partialOfAll);
  }
  return compared;
}

}  // namespace

KvStatus FlatChangesDesc::applyEntry(FlatFileDesc* writer, uint32_t offset, BatchSpan* span) {
  unsigned char image[maxImageBytes];
  FlatLogEntry entry(this);
  if (entry.open(offset, image) != kvSuccess) return kvFailure;
  const uint8_t kind = entry.kind();
  if (kind == flatChangeDeleteInserted) return kvSuccess;
  const bool isNew = kind != flatChangeDelete && isPendingInsert(image, shared_->getKeyLength());
  if (span) {
    bool settled = false, undone = false;
    KvStatus status = writer->settleBatchWrites(isNew ? flatSettleBeforeAppend : flatSettleBeforeChange, &settled,
                                                &undone);
    if (undone) span->undone = true;
    if (status != kvSuccess) return kvFailure;
    if (settled || !span->open) {
      std::memcpy(span->start, image, shared_->getRidImageLength());
      span->open = true;
    }
  }
  FlatRid* rid = writer->getRid();
  rid->fullSet(image);
  if (kind == flatChangeDelete) {
    if (writer->setRecordID() != kvSuccess) return kvFailure;
    return writer->deleteRecord();
  }
  if (isNew) {
    if (writer->nullifyRid() != kvSuccess || writer->initializeForInsert() != kvSuccess) return kvFailure;
  } else {
    if (writer->setRecordPosition() != kvSuccess || writer->lockRecord(flatLockUpdate) != kvSuccess) return kvFailure;
  }
  // Which columns change: an existing row loses their index keys first.
  for (bool more = false;;) {
    if (entry.next(&more, true) != kvSuccess) return kvFailure;
    if (!more) break;
    if (!isNew) {
      uint16_t removed = 0;
      if (writer->deleteKeyFromIndex(entry.column(), &removed) != kvSuccess) return kvFailure;
    }
    if (storeLogged(this, writer, entry) != kvSuccess) return kvFailure;
  }
  // Two pending rows of one transaction may carry the same unique key,
  // which no statement could see while both were in the log: the driver's
  // key check decides before the row reaches the file.
  if (!isNew) {
    if (writer->checkKeyViolation2() != kvSuccess) {
      kvIgnoreStatus(writer->unlockRecord(flatLockUpdate, rid));  // the key violation is the error
      return kvFailure;
    }
    if (writer->writeRecord(flatWriteUpdate) != kvSuccess) return kvFailure;
    entry.rewind();
    for (bool more = false;;) {
      if (entry.next(&more) != kvSuccess) return kvFailure;
      if (!more) break;
      if (writer->addKeyToIndex(entry.column()) != kvSuccess) return kvFailure;
    }
    return writer->unlockRecord(flatLockUpdate, rid);
  }
  if (writer->checkKeyViolation() != kvSuccess || flatAppendRecord(writer, 1) != kvSuccess) return kvFailure;
  if (shared_->setRecordCnt() != kvSuccess) return kvFailure;
  FlatConnection* connection = shared_->getConnection();
  if ((connection->getEngineFlags() & flatIndexFiles) && writer->addKeyToIndex() != kvSuccess) return kvFailure;
  // Statements whose keysets named the pending row learn its final
  // identifier.
  unsigned char finalImage[maxImageBytes];
  rid->fullGet(finalImage);
  return notifyKeysets(offset, finalImage);
}

KvStatus FlatChangesDesc::notifyKeysets(uint32_t offset, const unsigned char* image) {
  FlatConnection* connection = shared_->getConnection();
  KvTmpFile* store = shared_->getPendingRows();
  unsigned char word[nodeBytes];
  if (store->tmpRead(offset, word, 4) != kvSuccess) return kvFailure;
  uint32_t node = kvGetU32LE(word);
  for (uint32_t steps = 0; node != 0xFFFFFFFF && steps < 0x100000; ++steps) {
    if (node + uint64_t(nodeBytes) > writeEnd_ || store->tmpRead(node, word, nodeBytes) != kvSuccess) {
      addOdbcError(stateGeneral);
      return kvFailure;
    }
    connection->notifyKeysetRow(kvGetU32LE(word), kvGetU32LE(word + 4), kvGetU32LE(word + 8), image,
                                shared_->getRidImageLength());
    node = kvGetU32LE(word + 12);
  }
  return kvSuccess;
}

KvStatus FlatChangesDesc::renotifyUndone(const BatchSpan& span, const unsigned char* stop) {
  const uint16_t imageLength = shared_->getRidImageLength();
  unsigned char image[maxImageBytes];
  uint32_t offset = 0, found = 0;
  bool inSpan = false;
  KvTreeIterator walk;
  KvStatus status = walk.initialize(index_);
  if (status == kvSuccess) status = index_->getFirst(image, &offset, &found, &walk);
  while (status == kvSuccess && found) {
    if (stop && std::memcmp(image, stop, imageLength) == 0) break;
    if (!inSpan) inSpan = std::memcmp(image, span.start, imageLength) == 0;
    uint8_t kind = 0;
    if (inSpan) status = readHeader(offset, &kind, nullptr, nullptr, nullptr, nullptr);
    if (status == kvSuccess && inSpan && kind != flatChangeDeleteInserted && kind != flatChangeDelete &&
        isPendingInsert(image, shared_->getKeyLength()))
      status = notifyKeysets(offset, image);
    if (status == kvSuccess) status = index_->getNext(image, &offset, &found, &walk);
  }
  return status;
}

KvStatus FlatChangesDesc::check(FlatFileDesc* writer) {
  if (unusable_) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  const uint16_t columnCount = shared_->getColumnCount();
  // The values of the unique columns in the rows this transaction leaves.
  std::vector<ValueSet> uniques(columnCount);
  const std::vector<bool> compared = columnsUniqueByValue(shared_);
  std::vector<unsigned char> value;
  unsigned char image[maxImageBytes];
  uint32_t offset = 0, found = 0;
  KvTreeIterator walk;
  if (walk.initialize(index_) != kvSuccess) return kvFailure;
  if (index_->getFirst(image, &offset, &found, &walk) != kvSuccess) return kvFailure;
  FlatRid* rid = writer->getRid();
  std::vector<uint16_t> changed;
  while (found) {
    FlatLogEntry entry(this);
    if (entry.open(offset) != kvSuccess) return kvFailure;
    const uint8_t kind = entry.kind();
    if (kind != flatChangeDeleteInserted) {
      rid->fullSet(image);
      const bool newRow = isPendingInsert(image, shared_->getKeyLength()) != 0;
      if (!newRow && writer->setRecordPosition() != kvSuccess) return kvFailure;
      if (kind == flatChangeDelete && writer->checkChange(flatWriteDelete, nullptr, 0) != kvSuccess) return kvFailure;
      if (kind != flatChangeDelete) {
        if (loadRow(writer, offset, newRow) != kvSuccess) return kvFailure;
        changed.clear();
        for (bool more = false;;) {
          if (entry.next(&more) != kvSuccess) return kvFailure;
          if (!more) break;
          changed.push_back(entry.column());
        }
        for (uint16_t i = 0; i < columnCount; ++i) {
          if (!compared[i]) continue;
          FlatSharedField* column = shared_->getColumn(i);
          const uint32_t size = column->getPrecision() + 16 > 0xFFFF ? 0xFFFF : column->getPrecision() + 16;
          value.assign(size, 0);
          int32_t length = 0;
          uint8_t valueKind = flatValueNull;
          if (writer->getFieldData(i, value.data(), &length, uint16_t(size), &valueKind) != kvSuccess)
            return kvFailure;
          if (valueKind == flatValueNull || length <= 0) continue;
          if (!uniques[i].add(valueKind, value.data(), uint32_t(length) < size ? uint32_t(length) : size)) {
            addFlatError(stateGeneral, msgDuplicateKey);
            return kvFailure;
          }
        }
        // The driver's own check comes after the engine's, whose message
        // names a key of one column.
        if (writer->checkChange(newRow ? flatWriteAppend : flatWriteUpdate, changed.data(),
                                uint16_t(changed.size())) != kvSuccess)
          return kvFailure;
      }
    }
    if (index_->getNext(image, &offset, &found, &walk) != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}

KvStatus FlatChangesDesc::measureSpace(FlatCommitSpace* space) {
  unsigned char image[maxImageBytes];
  uint32_t offset = 0, found = 0;
  KvTreeIterator walk;
  if (walk.initialize(index_) != kvSuccess) return kvFailure;
  if (index_->getFirst(image, &offset, &found, &walk) != kvSuccess) return kvFailure;
  FlatConnection* connection = shared_->getConnection();
  // Only long values take space of their own: without long columns the
  // entries' values are not read.
  bool longColumns = false;
  for (uint16_t i = 0; i < shared_->getColumnCount() && !longColumns; ++i)
    if (FlatSharedField* column = shared_->getColumn(i)) longColumns = column->isLong();
  while (found) {
    FlatLogEntry entry(this);
    if (entry.open(offset) != kvSuccess) return kvFailure;
    if (entry.hasItems()) {
      if (isPendingInsert(image, shared_->getKeyLength())) ++space->appendedRecords;
      for (bool more = false; longColumns;) {
        if (entry.next(&more) != kvSuccess) return kvFailure;
        if (!more) break;
        FlatSharedField* field = shared_->getColumn(entry.column());
        if (!field || !field->isLong() || entry.length() != 4) continue;
        unsigned char word[4];
        if (shared_->getPendingRows()->tmpRead(entry.bytesOffset(), word, 4) != kvSuccess) return kvFailure;
        uint32_t got = 0, total = 0;
        if (flatReadLongValue(connection, kvGetU32LE(word), 0, nullptr, 0, &got, &total) != kvSuccess)
          return kvFailure;
        ++space->longValues;
        space->longBytes += total;
      }
    }
    if (index_->getNext(image, &offset, &found, &walk) != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}

KvStatus FlatChangesDesc::prepare(FlatFileDesc* writer) {
  if (unusable_) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  unsigned char image[maxImageBytes];
  uint32_t offset = 0, found = 0;
  if (index_->getFirst(image, &offset, &found, nullptr) != kvSuccess) return kvFailure;
  if (!found) return kvSuccess;
  uint8_t kind = 0;
  uint8_t* info = nullptr;
  uint16_t infoLength = 0;
  if (readHeader(offset, &kind, nullptr, nullptr, &info, &infoLength) != kvSuccess) return kvFailure;
  KvStatus status = writer->setTransactionInfo(info, infoLength);
  ramFree(info);
  if (status == kvSuccess && writer->getLockLevel()) {
    status = (shared_->getFlags() & FlatSharedDesc::flagAppended) ? writer->lockHeaders() : writer->lockIndex();
  }
  if (status == kvSuccess) status = writer->getMaxRecords(nullptr);
  if (status == kvSuccess) status = check(writer);
  // The room the entries need is set aside before the first of them is
  // written: a full disk fails the commit with the table as it was and the
  // whole log kept.
  FlatCommitSpace space;
  if (status == kvSuccess) status = measureSpace(&space);
  if (status == kvSuccess) status = writer->reserveSpace(space.appendedRecords, space.longValues, space.longBytes);
  return status;
}

KvStatus FlatChangesDesc::apply(FlatFileDesc* writer) {
  unsigned char image[maxImageBytes];
  uint32_t offset = 0, found = 0;
  KvTreeIterator walk;
  KvStatus status = walk.initialize(index_);
  // The image of the first entry the driver may still take back.
  KvRamPtr<unsigned char> spanStart;
  if (status == kvSuccess) {
    spanStart.reset(static_cast<unsigned char*>(ramAlloc(uint32_t(shared_->getRidImageLength()) + 1)));
    if (!spanStart) status = kvFailure;
  }
  if (status == kvSuccess) status = index_->getFirst(image, &offset, &found, &walk);
  if (status == kvSuccess && !found) return kvSuccess;
  const bool batch = status == kvSuccess;
  if (batch) writer->beginBatchWrites();
  BatchSpan span{spanStart.get(), false, false};
  bool entryFailed = false;
  while (status == kvSuccess && found) {
    status = applyEntry(writer, offset, &span);
    if (status != kvSuccess) {
      entryFailed = true;
      break;
    }
    status = index_->getNext(image, &offset, &found, &walk);
  }
  bool entriesWritten = status == kvSuccess;
  // What the driver kept back goes out now, also when an entry failed: the
  // entries before it are written and stand, unless the driver, failing to
  // write what it kept, took back the entries from the span's start.
  if (batch) {
    bool settled = false, undone = false;
    if (writer->settleBatchWrites(flatSettleAtEnd, &settled, &undone) != kvSuccess) status = kvFailure;
    if (undone) span.undone = true;
  }
  // What was not written stays in the transaction. Should even that fail,
  // the log can no longer be committed (its written entries would be
  // written twice): only a rollback ends it.
  if (span.undone && span.open) {
    entriesWritten = false;
    if (renotifyUndone(span, entryFailed ? image : nullptr) != kvSuccess || keepFrom(span.start) != kvSuccess)
      unusable_ = true;
  } else if (entryFailed) {
    if (keepFrom(image) != kvSuccess) unusable_ = true;
  }
  if (batch && writer->endBatchWrites() != kvSuccess) status = kvFailure;
  if (entriesWritten) {
    // Every entry is written: whatever fails now, none of them may be
    // written again by a later commit.
    index_->reset();
    entryCount_ = 0;
    if (status == kvSuccess) status = shared_->updateDir();
  }
  return status;
}

KvStatus FlatChangesDesc::finish(FlatFileDesc* writer, bool applied) {
  KvStatus status = applied ? writer->unlockRecord(flatLockRecord, nullptr) : kvSuccess;
  if (!applied || status != kvSuccess) {
    writer->unlockIndex();
    writer->setUserBit(FlatSharedDesc::allUsers);
    writer->unlockHeaders(flatLockRecord);
    return applied ? kvFailure : kvSuccess;
  }
  writer->unlockIndex();
  writer->unlockHeaders(flatLockRecord);
  return shared_->mangleRids();
}
