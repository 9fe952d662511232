// The FoxPro B-tree and the standard .IDX file: header, nodes, walks,
// changes, the consistency check and the locks; see fox_idx.h.
#include "drivers/dbase/index/fox/fox_idx.h"

#include "base/handles/base_error_list.h"
#include "drivers/dbase/connection/dbf_connection.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbf_index_locks.h"
#include "drivers/dbase/locks/dbf_locks.h"
#include "drivers/dbase/table/dbf_shared_desc.h"
#include "flat/expr/flat_date_keys.h"
#include "util/byte_order.h"
#include "util/charsets/charset_oem.h"
#include "util/error_list.h"
#include "util/os/bos.h"

#include <algorithm>
#include <cstring>

namespace {

// Byte offsets in the standard .IDX header: root node offset, free-list head, end of the file, key
// length and option byte. readHeaderFields and writeHeader touch only the first headerFieldBytes
// of them. The KEY text starts at 16 and the FOR text at 236.
enum : uint32_t {
  headerRootAt = 0,
  headerFreeAt = 4,
  headerEndAt = 8,
  headerKeyLengthAt = 12,
  headerOptionsAt = 14,
  headerFieldBytes = 16,
  keyTextAt = 16,
  forTextAt = 236,
};

// Numeric keys were made byte-comparable by makeKey, so a plain memcmp over dbfDoubleKeyBytes
// orders them; the result is narrowed to -1, 0 or 1.
int foxCompareComparableKeys(const uint8_t* a, const uint8_t* b) {
  int result = std::memcmp(a, b, dbfDoubleKeyBytes);
  return result < 0 ? -1 : result > 0 ? 1 : 0;
}

// Copies a NUL-terminated text of at most limit bytes, converted from OEM
// when oem is set.
void copyText(unsigned char* text, uint32_t size, const unsigned char* from, uint32_t limit, bool oem) {
  // A zero size gets nothing, not even the NUL.
  if (size == 0) return;
  // The text ends at its first NUL or at limit, whichever comes first.
  uint32_t length = 0;
  while (length < limit && from[length]) ++length;
  // The text is cut so its NUL fits: size 10 and a 20-byte text copy 9 bytes, with the NUL at 9.
  if (length >= size) length = size - 1;
  if (oem) kvOemToAnsi(text, from, length);
  else std::memcpy(text, from, length);
  text[length] = 0;
}

}  // namespace

FoxIdxDesc::FoxIdxDesc(DbfSharedDesc* table) : DbfIndexDesc(table) {}

FoxIdxDesc::~FoxIdxDesc() { ramFree(forText_); }

// ---------------------------------------------------------------- header

KvStatus FoxIdxDesc::readHeader(DbfIndexFile* file, unsigned char keyType, unsigned char* keyText, uint32_t size) {
  // The key text is emptied first, so every failing return leaves an empty string behind.
  if (size) keyText[0] = 0;
  if (initialize(file) != kvSuccess) return kvFailure;
  file->setKind(dbfIndexIdx);
  file->setPageSize(foxNodeBytes);
  unsigned char header[foxIdxHeaderBytes] = {0};
  uint32_t got = 0;
  // The read may come up short; up to foxIdxHeaderMinimum bytes are enough, and the rest of header
  // stays zero.
  if (file->read(0, header, foxIdxHeaderBytes, &got) != kvSuccess) return kvFailure;
  if (got < foxIdxHeaderMinimum) return file->invalid();
  uint32_t keyLength = kvGetU16LE(header + headerKeyLengthAt);
  uint8_t options = header[headerOptionsAt];
  bool numeric = keyType != 'C';
  // Compact files are refused (they are FoxCdxDesc's), and so are key lengths of 0 or above the
  // .IDX limit. Any key type but C must have the double key width, and only C, N, D and F are
  // known.
  if ((options & foxOptionCompact) || keyLength == 0 || keyLength > dbfIndexMaxKeyLength(dbfIndexIdx) ||
      (numeric && keyLength != dbfDoubleKeyBytes) ||
      (keyType != 'C' && keyType != 'N' && keyType != 'D' && keyType != 'F'))
    return file->invalid();
  uint32_t root = kvGetU32LE(header + headerRootAt), freeList = kvGetU32LE(header + headerFreeAt);
  uint32_t end = kvGetU32LE(header + headerEndAt);
  // The end must be a non-zero multiple of the node size below the page limit: an end of 1536 with
  // 512-byte nodes gives eof page 3.
  if (end % foxNodeBytes || end < foxNodeBytes || end / foxNodeBytes >= dbfIndexMaxEofPage) return file->invalid();
  file->setEofPage(end / foxNodeBytes);
  // A root of 0 is let through here, and a free list of 0 or foxNoNode means an empty list; any
  // other value must be a node offset.
  if ((root && !validNodeOffset(root)) || (freeList != foxNoNode && freeList && !validNodeOffset(freeList)))
    return file->invalid();
  root_ = root / foxNodeBytes;
  // A stored 0 is turned into foxNoNode, so newNode only needs to test for foxNoNode.
  freeListHead_ = freeList ? freeList : foxNoNode;
  // A standard entry is the key followed by one 4-byte value (the record in a leaf, the child in
  // an interior node). The node holds as many whole entries as foxNodeRoomBytes allows.
  uint16_t entrySize = uint16_t(keyLength + 4);
  setKeyForm(keyType, uint16_t(keyLength), entrySize, uint16_t(foxNodeRoomBytes / entrySize));
  // N, D and F keys compare bytewise, because makeKey stores them in byte-comparable form.
  if (numeric) keyCompare_ = foxCompareComparableKeys;
  // Only the unique option is carried into indexFlags_; any earlier flags are replaced.
  indexFlags_ = (options & foxOptionUnique) ? indexUniqueProperty : 0;
  // The KEY text is passed on as stored, with no OEM conversion, unlike getKeyText.
  copyText(keyText, size, header + keyTextAt, foxExpressionBytes - 1, false);
  return kvSuccess;
}

KvStatus FoxIdxDesc::writeNewHeader(DbfIndexFile* file, uint16_t keyLength, uint8_t options,
                                    const unsigned char* keyText, const unsigned char* forText) {
  // The length is checked before anything is built or written.
  if (keyLength == 0 || keyLength > dbfIndexMaxKeyLength(dbfIndexIdx)) return file->invalid();
  unsigned char header[foxIdxHeaderBytes] = {0};
  // A new file has no root node (offset 0), an empty free list, and an end one node long, which
  // holds only the header.
  kvPutU32LE(header + headerRootAt, 0);
  kvPutU32LE(header + headerFreeAt, foxNoNode);
  kvPutU32LE(header + headerEndAt, foxNodeBytes);
  kvPutU16LE(header + headerKeyLengthAt, keyLength);
  // Of the given options only unique and FOR survive; any other bit is dropped.
  header[headerOptionsAt] = uint8_t(options & (foxOptionUnique | foxOptionFor));
  size_t keyBytes = keyText ? std::strlen(kvC(keyText)) : 0;
  size_t forBytes = forText ? std::strlen(kvC(forText)) : 0;
  // Each text must leave room for its NUL in its area. The header was zero-filled, so the copied
  // bytes end in NUL.
  if (keyBytes >= foxExpressionBytes || forBytes >= foxExpressionBytes) return file->invalid();
  if (keyBytes) std::memcpy(header + keyTextAt, keyText, keyBytes);
  if (forBytes) std::memcpy(header + forTextAt, forText, forBytes);
  file->setKind(dbfIndexIdx);
  // Eof page 1: the first newNode appends right after the header.
  file->setEofPage(1);
  return file->write(0, header, sizeof(header));
}

KvStatus FoxIdxDesc::getKeyText(unsigned char* text, uint32_t size) {
  if (size) text[0] = 0;
  unsigned char bytes[foxExpressionBytes] = {0};
  uint32_t got = 0;
  // The KEY area is read from the file on every call rather than kept; a short read is damage.
  if (file_->read(keyTextAt, bytes, sizeof(bytes), &got) != kvSuccess) return kvFailure;
  if (got < sizeof(bytes)) return file_->invalid();
  // Unlike readHeader, this copy is converted from OEM when the table is OEM.
  copyText(text, size, bytes, foxExpressionBytes - 1, oem_);
  return kvSuccess;
}

KvStatus FoxIdxDesc::getFilterCondition(uint8_t** text, FlatFileDesc*) {
  *text = nullptr;
  // Only the minimum header is read: the option byte and the FOR area both lie inside it.
  unsigned char header[foxIdxHeaderMinimum] = {0};
  uint32_t got = 0;
  if (file_->read(0, header, sizeof(header), &got) != kvSuccess) return kvFailure;
  if (got < sizeof(header)) return file_->invalid();
  // Without the FOR option, *text stays null and the call succeeds.
  if (!(header[headerOptionsAt] & foxOptionFor)) return kvSuccess;
  // The buffer is allocated once and reused, so a returned text is overwritten by the next call;
  // the destructor frees it.
  if (!forText_ && !(forText_ = static_cast<unsigned char*>(ramAlloc(foxExpressionBytes)))) return kvFailure;
  copyText(forText_, foxExpressionBytes, header + forTextAt, foxExpressionBytes - 1, oem_);
  *text = forText_;
  return kvSuccess;
}

// Reads root, free list, end and options fresh from the file. Only the end is checked here; the
// callers check root and free list themselves.
KvStatus FoxIdxDesc::readHeaderFields(uint32_t* root, uint32_t* freeList, uint32_t* end, uint8_t* options) {
  unsigned char bytes[headerFieldBytes];
  uint32_t got = 0;
  if (file_->read(0, bytes, sizeof(bytes), &got) != kvSuccess) return kvFailure;
  if (got < sizeof(bytes)) return file_->invalid();
  *root = kvGetU32LE(bytes + headerRootAt);
  *freeList = kvGetU32LE(bytes + headerFreeAt);
  *end = kvGetU32LE(bytes + headerEndAt);
  *options = bytes[headerOptionsAt];
  if (*end % foxNodeBytes || *end < foxNodeBytes || *end / foxNodeBytes >= dbfIndexMaxEofPage) return file_->invalid();
  return kvSuccess;
}

KvStatus FoxIdxDesc::writeHeader() {
  // Nothing is written unless a node was taken or freed, or the root moved, since the last write.
  if (!(foxFlags_ & foxHeaderDue)) return kvSuccess;
  unsigned char bytes[headerFieldBytes];
  uint32_t got = 0;
  // The 16 bytes are read back first, so the key length and option byte at 12 to 15 go back
  // exactly as the file has them now, including a writer-waiting bit another handle set.
  if (file_->read(0, bytes, sizeof(bytes), &got) != kvSuccess) return kvFailure;
  if (got < sizeof(bytes)) return file_->invalid();
  // root_ is a page number; the header holds its byte offset.
  kvPutU32LE(bytes + headerRootAt, root_ * foxNodeBytes);
  kvPutU32LE(bytes + headerFreeAt, freeListHead_);
  kvPutU32LE(bytes + headerEndAt, getEndOffset());
  if (file_->write(0, bytes, sizeof(bytes)) != kvSuccess) return kvFailure;
  // The due flag is cleared only after the write succeeds, so a failed write is tried again by the
  // next writeHeader.
  foxFlags_ &= ~uint32_t(foxHeaderDue);
  return kvSuccess;
}

KvStatus FoxIdxDesc::makeKey(const uint8_t* value, uint32_t length, uint8_t* key) {
  // Character keys use the common builder. Types other than N, D and F leave key untouched and
  // still succeed.
  if (keyType_ == 'C') return DbfIndexDesc::makeKey(value, length, key);
  if (keyType_ != 'N' && keyType_ != 'D' && keyType_ != 'F') return kvSuccess;
  // The key is zero-filled first, so a value shorter than dbfDoubleKeyBytes ends in zero bytes
  // before it is made byte-comparable.
  std::memset(key, 0, dbfDoubleKeyBytes);
  std::memcpy(key, value, length < dbfDoubleKeyBytes ? length : uint32_t(dbfDoubleKeyBytes));
  MakeMemComparable(key);
  return kvSuccess;
}

// The key count is the little-endian u16 at bytes 2 to 3 of a node.
uint16_t FoxIdxDesc::getPageKeyCount(const uint8_t* page) const { return kvGetU16LE(page + 2); }

// ---------------------------------------------------------------- nodes

uint16_t FoxIdxDesc::attributes(const TreeInfo* level) { return kvGetU16LE(level->page); }
// Node header: attributes at 0, count at 2, left sibling at 4 and right sibling at 8, all
// little-endian.
void FoxIdxDesc::setAttributes(TreeInfo* level, uint16_t value) { kvPutU16LE(level->page, value); }
uint16_t FoxIdxDesc::nodeCount(const TreeInfo* level) { return kvGetU16LE(level->page + 2); }
void FoxIdxDesc::setNodeCount(TreeInfo* level, uint16_t count) { kvPutU16LE(level->page + 2, count); }
namespace {

// A sibling link is a node's byte offset, a multiple of 512. Perl XBase
// writes the sibling links of the .IDX files it builds as node numbers
// instead (its child pointers are offsets): a link that is no multiple of
// 512 cannot be an offset, and is read as such a number. Links this driver
// writes are always offsets.
uint32_t siblingOffset(uint32_t link) {
  // None, an aligned offset, or a value too large to be a page number is returned as it stands;
  // anything else is taken as a node number, so link 3 becomes offset 1536.
  if (link == foxNoNode || link % foxNodeBytes == 0 || link >= dbfIndexMaxEofPage) return link;
  return link * foxNodeBytes;
}

}  // namespace

// Links are converted when they are read; the setters below always store the offset they are
// given.
uint32_t FoxIdxDesc::leftSibling(const TreeInfo* level) { return siblingOffset(kvGetU32LE(level->page + 4)); }
uint32_t FoxIdxDesc::rightSibling(const TreeInfo* level) { return siblingOffset(kvGetU32LE(level->page + 8)); }
void FoxIdxDesc::setLeftSibling(TreeInfo* level, uint32_t offset) { kvPutU32LE(level->page + 4, offset); }
void FoxIdxDesc::setRightSibling(TreeInfo* level, uint32_t offset) { kvPutU32LE(level->page + 8, offset); }

// Offset 0 is the header and foxNoNode means no node, so neither can name a node; an offset must
// also be aligned and below the page limit.
bool FoxIdxDesc::validNodeOffset(uint32_t offset) const {
  return offset && offset != foxNoNode && offset % foxNodeBytes == 0 && offset / foxNodeBytes < dbfIndexMaxEofPage;
}

KvStatus FoxIdxDesc::checkPage(const TreeInfo* level) {
  uint16_t attr = attributes(level);
  uint16_t n = nodeCount(level);
  // Any attribute bit other than root and leaf, or more keys than fit, marks the node as damaged.
  if (attr > (foxAttrRoot | foxAttrLeaf) || n > maxKeys_) return file_->invalid();
  // The entries are packed from the node's start: the bytes behind the
  // last are zero.
  for (uint32_t at = foxNodeHeaderBytes + uint32_t(n) * entrySize_; at < foxNodeBytes; ++at)
    if (level->page[at]) return file_->invalid();
  // The layout checks come first, so checkEntries reads only entries that lie inside the node.
  return checkEntries(const_cast<TreeInfo*>(level));
}

KvStatus FoxIdxDesc::checkEntries(TreeInfo* level) {
  const uint16_t n = nodeCount(level);
  const bool root = (attributes(level) & foxAttrRoot) != 0;
  // Only the node the header names is the root, and only a root leaf may
  // be empty: a node whose last key goes is removed.
  if (root != (level->pageNo == root_) || (n == 0 && !(root && nodeIsLeaf(level)))) return file_->invalid();
  const bool leaf = nodeIsLeaf(level);
  for (uint32_t i = 0; i < n; ++i) {
    if (leaf || interiorRecords()) {
      // Record 0 is never a record, so a leaf entry holding it is damage.
      if (entryRecordNumber(level, i) == 0) return file_->invalid();
    }
    if (!leaf) {
      const uint32_t child = entryChild(level, i);
      // A child must be a real node and never the node itself, which would make descend loop.
      if (!validNodeOffset(child) || child == offsetOf(level)) return file_->invalid();
    }
    // Keys may repeat but never fall; records of equal keys are not compared here.
    if (i > 0 && treeCompare(entryKey(level, i - 1), entryKey(level, i)) > 0) return file_->invalid();
  }
  return kvSuccess;
}

KvStatus FoxIdxDesc::checkChild(const TreeInfo* constParent, const TreeInfo* constChild) {
  // Entry p of the parent holds the greatest key of the node it leads to;
  // entry p - 1 the greatest of the node before it.
  auto* parent = const_cast<TreeInfo*>(constParent);
  auto* child = const_cast<TreeInfo*>(constChild);
  const uint16_t n = nodeCount(parent), keys = nodeCount(child);
  // The parent's position is the entry that led to the child.
  const int32_t p = parent->position;
  if (nodeIsLeaf(parent) || p < 0 || p >= n) return file_->invalid();
  // A child is never empty and never carries the root bit.
  if (keys == 0 || (attributes(child) & foxAttrRoot)) return file_->invalid();
  // Only keys are compared: the child's last key may not exceed the parent's entry, and the
  // previous entry may not exceed the child's first key.
  if (treeCompare(entryKey(child, keys - 1u), entryKey(parent, uint32_t(p))) > 0) return file_->invalid();
  if (p > 0 && treeCompare(entryKey(parent, uint32_t(p) - 1), entryKey(child, 0)) > 0) return file_->invalid();
  return kvSuccess;
}

const uint8_t* FoxIdxDesc::entryKey(TreeInfo* level, uint32_t i) { return entryAt(level, i); }

uint32_t FoxIdxDesc::entryRecordNumber(TreeInfo* level, uint32_t i) {
  // The record is big-endian right after the key. A standard interior entry has none, so 0 is
  // returned.
  if (nodeIsLeaf(level) || interiorRecords()) return kvGetU32BE(entryAt(level, i) + keyLength_);
  return 0;
}

uint32_t FoxIdxDesc::entryChild(TreeInfo* level, uint32_t i) {
  // The child follows the key, or the key and its record when interior entries hold records.
  return kvGetU32BE(entryAt(level, i) + keyLength_ + (interiorRecords() ? 4 : 0));
}

void FoxIdxDesc::setEntryChild(TreeInfo* level, uint32_t i, uint32_t child) {
  kvPutU32BE(entryAt(level, i) + keyLength_ + (interiorRecords() ? 4 : 0), child);
}

void FoxIdxDesc::setEntryMaximum(TreeInfo* level, uint32_t i, const uint8_t* key, uint32_t record) {
  uint8_t* entry = entryAt(level, i);
  // memmove, since key may point into this same page; the child stays as it was.
  std::memmove(entry, key, keyLength_);
  if (interiorRecords()) kvPutU32BE(entry + keyLength_, record);
}

// Standard entries all have one size, so room is only a count and the key does not matter.
bool FoxIdxDesc::hasRoom(TreeInfo* level, uint32_t, const uint8_t*, uint32_t) { return nodeCount(level) < maxKeys_; }

KvStatus FoxIdxDesc::insertEntry(TreeInfo* level, uint32_t i, const uint8_t* key, uint32_t record, uint32_t child) {
  uint16_t n = nodeCount(level);
  // An insert into a full node or past the end is refused; i == n appends.
  if (n >= maxKeys_ || i > n) return file_->invalid();
  uint8_t* at = entryAt(level, i);
  // Entries i to n-1 move up by one entry to open slot i.
  std::memmove(at + entrySize_, at, size_t(n - i) * entrySize_);
  std::memmove(at, key, keyLength_);
  // A leaf stores the record; an interior entry stores its child, and the record first when
  // interior entries hold one.
  if (nodeIsLeaf(level)) {
    kvPutU32BE(at + keyLength_, record);
  } else {
    if (interiorRecords()) kvPutU32BE(at + keyLength_, record);
    setEntryChild(level, i, child);
  }
  setNodeCount(level, uint16_t(n + 1));
  return kvSuccess;
}

KvStatus FoxIdxDesc::removeEntry(TreeInfo* level, uint32_t i) {
  uint16_t n = nodeCount(level);
  if (i >= n) return file_->invalid();
  uint8_t* at = entryAt(level, i);
  // Entries after i move down over it.
  std::memmove(at, at + entrySize_, size_t(n - 1 - i) * entrySize_);
  // The freed last slot is zeroed, so checkPage still finds only zero bytes behind the last entry.
  std::memset(entryAt(level, n - 1u), 0, entrySize_);
  setNodeCount(level, uint16_t(n - 1));
  return kvSuccess;
}

KvStatus FoxIdxDesc::moveEntriesRight(TreeInfo* destination, TreeInfo* source, uint32_t n) {
  uint16_t count = nodeCount(source);
  if (n > count) return file_->invalid();
  // The destination is expected to be new: its entries are overwritten from slot 0. With count 10
  // and n 6, four entries move and the source keeps six.
  std::memcpy(entryAt(destination, 0), entryAt(source, n), size_t(count - n) * entrySize_);
  // The source tail is zeroed to keep the zero bytes checkPage requires behind its last entry.
  std::memset(entryAt(source, n), 0, size_t(count - n) * entrySize_);
  setNodeCount(destination, uint16_t(count - n));
  setNodeCount(source, uint16_t(n));
  return kvSuccess;
}

// The split keeps half the entries by count; the new key and its place do not matter here.
uint32_t FoxIdxDesc::splitPoint(TreeInfo* level, uint32_t, const uint8_t*, uint32_t) { return nodeCount(level) / 2u; }

void FoxIdxDesc::clearNode(TreeInfo* level, bool leaf) {
  // The whole node is zeroed so the area behind its entries passes checkPage, and it starts with
  // no siblings.
  std::memset(level->page, 0, foxNodeBytes);
  setAttributes(level, leaf ? foxAttrLeaf : 0);
  setLeftSibling(level, foxNoNode);
  setRightSibling(level, foxNoNode);
}

KvStatus FoxIdxDesc::newNode(TreeInfo* level, bool leaf) {
  uint32_t offset = 0;
  if (freeListHead_ != foxNoNode) {
    // The head of the free list: its first 4 bytes name the next one.
    offset = freeListHead_;
    unsigned char link[4];
    uint32_t got = 0;
    // The head must be a node offset inside the file.
    if (!validNodeOffset(offset) || offset >= getEndOffset()) return file_->invalid();
    if (file_->read(offset, link, sizeof(link), &got) != kvSuccess) return kvFailure;
    if (got < sizeof(link)) return file_->fail(msgDbfIndexRead);
    uint32_t next = kvGetU32LE(link);
    // A next link that points back at the head would hand out the same node twice.
    if (next != foxNoNode && (!validNodeOffset(next) || next == offset)) return file_->invalid();
    freeListHead_ = next;
  } else {
    // Otherwise the node is appended at the current end. Only the eof page grows here; the file
    // grows when the node is written.
    offset = getEndOffset();
    if (file_->getEofPage() + 1 >= dbfIndexMaxEofPage) return file_->invalid();
    file_->setEofPage(file_->getEofPage() + 1);
  }
  // The free list or the end changed either way, so the header is due.
  foxFlags_ |= foxHeaderDue;
  level->pageNo = offset / foxNodeBytes;
  level->position = 0;
  clearNode(level, leaf);
  return kvSuccess;
}

KvStatus FoxIdxDesc::freeNode(TreeInfo* level) {
  // The freed node is written zeroed, with the old head in its first 4 bytes, before it becomes
  // the head, so the list on file stays linked.
  std::memset(level->page, 0, foxNodeBytes);
  kvPutU32LE(level->page, freeListHead_);
  if (writeLevel(level) != kvSuccess) return kvFailure;
  freeListHead_ = offsetOf(level);
  foxFlags_ |= foxHeaderDue;
  return kvSuccess;
}

// Standard tags keep nothing about appended keys.
void FoxIdxDesc::noteAppendedKey(TreeInfo*, const uint8_t*) {}

int FoxIdxDesc::entryOrder(TreeInfo* level, uint32_t i, const uint8_t* key, uint32_t record) {
  // Keys decide first. Records break ties only when a record is given and the entry holds one, so
  // record 0 compares equal to every entry of its key.
  int result = treeCompare(entryKey(level, i), key);
  if (result != 0 || record == 0 || (!nodeIsLeaf(level) && !interiorRecords())) return result;
  uint32_t own = entryRecordNumber(level, i);
  result = own < record ? -1 : own > record ? 1 : 0;
  // Descending reverses only the order of records among equal keys. With (A,5),(A,9) ascending and
  // (A,7) sought, the orders are -1 and +1, so searchNode returns 1.
  return descending_ ? -result : result;
}

// Binary search for the first entry not below (key, record); it returns the count when every entry
// is below.
uint32_t FoxIdxDesc::searchNode(TreeInfo* level, const uint8_t* key, uint32_t record) {
  uint32_t low = 0, high = nodeCount(level);
  while (low < high) {
    uint32_t middle = (low + high) / 2;
    if (entryOrder(level, middle, key, record) < 0) low = middle + 1;
    else high = middle;
  }
  return low;
}

// ---------------------------------------------------------------- reading nodes

KvStatus FoxIdxDesc::pushNode(DbfIndexCursor* cursor, uint32_t offset, TreeInfo** level) {
  *level = nullptr;
  // The offset is checked before it is turned into a page number.
  if (!validNodeOffset(offset)) return file_->invalid();
  return pushPage(cursor, offset / foxNodeBytes, level);
}

// Reads a node off the cursor's path (a sibling to relink, a node under verification); the caller
// frees it.
KvStatus FoxIdxDesc::readSideNode(uint32_t offset, TreeInfo** out) {
  *out = nullptr;
  if (!validNodeOffset(offset)) return file_->invalid();
  TreeInfo* level = takeLevel();
  if (!level) return kvFailure;
  level->generation = 0;  // never taken for a kept page
  // A failed read gives the level back at once.
  if (readIndexPage(offset / foxNodeBytes, level->page) != kvSuccess) {
    freeLevel(level);
    return kvFailure;
  }
  level->pageNo = offset / foxNodeBytes;
  if (checkPage(level) != kvSuccess) {
    // The level gives up its page number before it goes back, so the rejected page is not named by
    // it.
    level->pageNo = 0;
    freeLevel(level);
    return kvFailure;
  }
  *out = level;
  return kvSuccess;
}

KvStatus FoxIdxDesc::readRightOf(DbfIndexCursor* cursor, TreeInfo* level) {
  // The node to the right names this one as its left and goes on from
  // its keys: a node that does not is not this one's neighbour (a node
  // written over another, a link damaged).
  const uint32_t from = offsetOf(level);
  const uint16_t n = nodeCount(level);
  uint8_t last[dbfIndexMaxKeyBytes];
  // The last key is copied because the read below overwrites this page.
  if (n) std::memcpy(last, entryKey(level, n - 1u), keyLength_);
  if (readInto(cursor, level, rightSibling(level)) != kvSuccess) return kvFailure;
  // The node read must name the old node as its left sibling, and its first key may not be below
  // the old node's last key.
  if (leftSibling(level) != from) return file_->invalid();
  if (n && nodeCount(level) && treeCompare(last, entryKey(level, 0)) > 0) return file_->invalid();
  return kvSuccess;
}

KvStatus FoxIdxDesc::readInto(DbfIndexCursor* cursor, TreeInfo* level, uint32_t offset) {
  if (!validNodeOffset(offset)) return file_->invalid();
  uint32_t pageNo = offset / foxNodeBytes;
  // A page already on the cursor's path, other than this level, would be read twice: a link that
  // points back up the tree is damage.
  for (const TreeInfo* other = cursor->top; other; other = other->parent)
    if (other != level && other->pageNo == pageNo) return file_->invalid();
  level->generation = 0;
  // The page number is cleared during the read, so a failed read leaves the level naming no page;
  // it is set only once the bytes are in.
  level->pageNo = 0;
  if (readIndexPage(pageNo, level->page) != kvSuccess) return kvFailure;
  level->pageNo = pageNo;
  level->position = 0;
  if (checkPage(level) != kvSuccess) {
    level->pageNo = 0;
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus FoxIdxDesc::enterLeaf(DbfIndexCursor* cursor) {
  // A chain of siblings has fewer nodes than the file: a walk that enters
  // more goes round in circles.
  if (++cursor->leavesEntered <= file_->getEofPage()) return kvSuccess;
  uint64_t bytes = 0;
  if (file_->size(&bytes) != kvSuccess) return kvFailure;
  if (cursor->leavesEntered > bytes / foxNodeBytes + 1) return file_->invalid();
  return kvSuccess;
}

KvStatus FoxIdxDesc::stepRight(DbfIndexCursor* cursor, TreeInfo* level) {
  uint32_t right = rightSibling(level);
  // Callers step right only where a right sibling exists; a missing one here is damage.
  if (right == foxNoNode) return file_->invalid();
  if (TreeInfo* parent = level->parent) {
    // The parent moves to its next entry, or steps right itself when it was on its last. Its entry
    // must then lead to the same node as the sibling link.
    if (uint32_t(parent->position) + 1 < nodeCount(parent)) ++parent->position;
    else if (stepRight(cursor, parent) != kvSuccess) return kvFailure;
    if (entryChild(parent, uint32_t(parent->position)) != right) return file_->invalid();
  }
  if (enterLeaf(cursor) != kvSuccess) return kvFailure;
  bool leaf = nodeIsLeaf(level);
  if (readRightOf(cursor, level) != kvSuccess) return kvFailure;
  // The sibling must be of the same kind as the node and must not be empty.
  if (nodeIsLeaf(level) != leaf || nodeCount(level) == 0) return file_->invalid();
  // The new node is checked against the parent entry that now leads to it.
  return level->parent ? checkChild(level->parent, level) : kvSuccess;
}

// ---------------------------------------------------------------- walks

KvStatus FoxIdxDesc::descend(DbfIndexCursor* cursor, const uint8_t* key, uint32_t record, bool* exact) {
  *exact = false;
  // Each descent starts from the root with an empty path and a fresh count of leaves entered.
  releasePath(cursor);
  cursor->leavesEntered = 0;
  uint32_t offset = root_ * foxNodeBytes;
  TreeInfo* level = nullptr;
  for (;;) {
    if (pushNode(cursor, offset, &level) != kvSuccess) return kvFailure;
    uint32_t n = nodeCount(level);
    uint32_t i = searchNode(level, key, record);
    if (nodeIsLeaf(level)) {
      level->position = int32_t(i);
      break;
    }
    if (n == 0) return file_->invalid();
    // Above every key: the last child, whose keys are the greatest.
    if (i == n) i = n - 1;
    level->position = int32_t(i);
    offset = entryChild(level, i);
  }
  // The entries of one key may run on into the next leaves (standard
  // interior entries hold no record to tell where (key, record) goes).
  while (uint32_t(level->position) == nodeCount(level) && rightSibling(level) != foxNoNode) {
    if (stepRight(cursor, level) != kvSuccess) return kvFailure;
    level->position = int32_t(searchNode(level, key, record));
  }
  uint32_t i = uint32_t(level->position);
  *exact = record && i < nodeCount(level) && entryOrder(level, i, key, record) == 0;
  return kvSuccess;
}

KvStatus FoxIdxDesc::searchKey(DbfIndexCursor* cursor, const uint8_t* key, uint32_t* record, bool exact) {
  *record = 0;
  bool found = false;
  // Record 0 places the cursor on the first entry of key, or on the next greater entry.
  if (descend(cursor, key, 0, &found) != kvSuccess) {
    releasePath(cursor);
    return kvFailure;
  }
  TreeInfo* leaf = cursor->top;
  uint32_t i = uint32_t(leaf->position);
  // Past every key: record 0, no match.
  if (i >= nodeCount(leaf)) return kvSuccess;
  // Without exact, the record of the nearest entry at or above key is returned; with exact, only
  // an equal key gives a record.
  if (!exact || treeCompare(entryKey(leaf, i), key) == 0) *record = entryRecordNumber(leaf, i);
  return kvSuccess;
}

KvStatus FoxIdxDesc::nextKey(DbfIndexCursor* cursor, uint32_t* record) {
  *record = 0;
  TreeInfo* level = cursor->top;
  // With no path, the walk starts at the leftmost leaf at position 0; otherwise it moves one entry
  // on.
  if (!level) {
    cursor->leavesEntered = 0;
    uint32_t offset = root_ * foxNodeBytes;
    for (;;) {
      if (pushNode(cursor, offset, &level) != kvSuccess) {
        releasePath(cursor);
        return kvFailure;
      }
      level->position = 0;
      if (nodeIsLeaf(level)) break;
      if (nodeCount(level) == 0) {
        releasePath(cursor);
        return file_->invalid();
      }
      offset = entryChild(level, 0);
    }
  } else {
    ++level->position;
  }
  // The walk follows right links until it finds an entry; at the end of the chain the path goes
  // and record 0 means no more keys.
  while (uint32_t(level->position) >= nodeCount(level)) {
    uint32_t right = rightSibling(level);
    if (right == foxNoNode) {
      releasePath(cursor);
      return kvSuccess;
    }
    // The walk follows the leaves' chain; the levels above are left as
    // they were.
    if (enterLeaf(cursor) != kvSuccess || readRightOf(cursor, level) != kvSuccess) {
      releasePath(cursor);
      return kvFailure;
    }
    if (!nodeIsLeaf(level)) {
      releasePath(cursor);
      return file_->invalid();
    }
  }
  *record = entryRecordNumber(level, uint32_t(level->position));
  // A leaf entry with record 0 is damage, not the end.
  if (*record == 0) {
    releasePath(cursor);
    return file_->invalid();
  }
  return kvSuccess;
}

const uint8_t* FoxIdxDesc::keyAtCursor(DbfIndexCursor* cursor) {
  TreeInfo* level = cursor->top;
  // No path, or a position past the last entry, means there is no current key.
  if (!level || level->position < 0 || uint32_t(level->position) >= nodeCount(level)) return nullptr;
  return entryKey(level, uint32_t(level->position));
}

KvStatus FoxIdxDesc::compareCurrentKey(DbfIndexCursor* cursor, const uint8_t* key, int* result) {
  const uint8_t* current = keyAtCursor(cursor);
  *result = current ? treeCompare(current, key) : 1;
  return kvSuccess;
}

// ---------------------------------------------------------------- changes

KvStatus FoxIdxDesc::insertKey(DbfIndexCursor* cursor, const uint8_t* key) {
  // An ordinary insert ends build mode; appendBuiltKey turns it back on afterwards.
  building_ = false;
  uint32_t record = cursor->record();
  bool exact = false;
  KvStatus status = kvSuccess;
  // A unique-property tag keeps only the first record of a key: when the key is already present,
  // nothing is added and the call succeeds.
  if (isUniqueProperty()) {
    status = descend(cursor, key, 0, &exact);
    TreeInfo* leaf = cursor->top;
    if (status == kvSuccess && uint32_t(leaf->position) < nodeCount(leaf) &&
        treeCompare(entryKey(leaf, uint32_t(leaf->position)), key) == 0) {
      releasePath(cursor);
      return kvSuccess;
    }
  }
  // The pair's own place is found next; when it is already there, the tree is damaged.
  if (status == kvSuccess) status = descend(cursor, key, record, &exact);
  if (status == kvSuccess && exact) status = file_->invalid();
  if (status == kvSuccess) status = insertAt(cursor, cursor->top, uint32_t(cursor->top->position), key, record, 0);
  if (status == kvSuccess) status = writeHeader();
  releasePath(cursor);
  // On any failure the kept nodes are marked stale, so they are read again.
  if (status != kvSuccess) markStale();
  return status;
}

KvStatus FoxIdxDesc::deleteKey(DbfIndexCursor* cursor, const uint8_t* key) {
  building_ = false;
  bool exact = false;
  KvStatus status = descend(cursor, key, cursor->record(), &exact);
  // A missing pair is fine for a unique-property tag, whose insert may have skipped it; for others
  // it is a key-not-found error.
  if (status == kvSuccess && !exact) {
    releasePath(cursor);
    if (isUniqueProperty()) return kvSuccess;
    addOdbcError(stateGeneral, msgDbfKeyNotFound);
    return kvFailure;
  }
  if (status == kvSuccess) status = removeAt(cursor, cursor->top, uint32_t(cursor->top->position));
  if (status == kvSuccess) status = writeHeader();
  releasePath(cursor);
  if (status != kvSuccess) markStale();
  return status;
}

KvStatus FoxIdxDesc::propagateMaximum(TreeInfo* level) {
  // The node's greatest entry changed: each ancestor whose entry for it is
  // its own last entry passes the change further up.
  uint8_t key[dbfIndexMaxKeyBytes];
  uint16_t n = nodeCount(level);
  // An empty node has no greatest entry to pass up.
  if (n == 0) return kvSuccess;
  std::memcpy(key, entryKey(level, n - 1u), keyLength_);
  uint32_t record = entryRecordNumber(level, n - 1u);
  for (TreeInfo* parent = level->parent; parent; parent = parent->parent) {
    uint32_t p = uint32_t(parent->position);
    if (p >= nodeCount(parent)) return file_->invalid();
    setEntryMaximum(parent, p, key, record);
    if (writeNode(parent) != kvSuccess) return kvFailure;
    // The climb stops at the first ancestor where the entry is not its last: an append at a leaf
    // under parent position 1 of 3 entries updates only that parent.
    if (p + 1 != nodeCount(parent)) break;
  }
  return kvSuccess;
}

KvStatus FoxIdxDesc::ensureParent(DbfIndexCursor* cursor, TreeInfo* level, TreeInfo** parent) {
  if (level->parent) {
    *parent = level->parent;
    return kvSuccess;
  }
  // The root grows: a new interior root above it with one entry for it.
  TreeInfo* root = takeLevel();
  if (!root) return kvFailure;
  if (newNode(root, false) != kvSuccess) {
    freeLevel(root);
    return kvFailure;
  }
  setAttributes(root, foxAttrRoot);
  // The old root loses its root bit; the caller writes it.
  setAttributes(level, uint16_t(attributes(level) & ~foxAttrRoot));
  uint16_t n = nodeCount(level);
  // The new root's one entry holds the old root's greatest key and record and leads to it.
  if (n == 0 || insertEntry(root, 0, entryKey(level, n - 1u), entryRecordNumber(level, n - 1u), offsetOf(level)) !=
                    kvSuccess) {
    freeLevel(root);
    return file_->invalid();
  }
  root->position = 0;
  level->parent = root;
  // The path grows by one level above the old root.
  ++cursor->depth;
  root_ = root->pageNo;
  foxFlags_ |= foxHeaderDue;
  *parent = root;
  return writeLevel(root);
}

KvStatus FoxIdxDesc::setLeftOf(uint32_t offset, uint32_t left) {
  // foxNoNode is the end of the chain: there is nothing to relink.
  if (offset == foxNoNode) return kvSuccess;
  TreeInfo* side = nullptr;
  if (readSideNode(offset, &side) != kvSuccess) return kvFailure;
  setLeftSibling(side, left);
  KvStatus status = writeLevel(side);
  freeLevel(side);
  return status;
}

KvStatus FoxIdxDesc::insertAt(DbfIndexCursor* cursor, TreeInfo* level, uint32_t i, const uint8_t* keyIn,
                              uint32_t record, uint32_t child) {
  uint8_t key[dbfIndexMaxKeyBytes];
  // The key is copied because keyIn may point into a page the split below changes.
  std::memcpy(key, keyIn, keyLength_);
  // Each round climbs one level, so more rounds than the tree can have levels means a loop.
  for (uint32_t steps = 0; steps <= dbfIndexMaxDepth; ++steps) {
    uint16_t n = nodeCount(level);
    if (i > n) return file_->invalid();
    if (hasRoom(level, i, key, record)) {
      if (insertEntry(level, i, key, record, child) != kvSuccess || writeNode(level) != kvSuccess) return kvFailure;
      level->position = int32_t(i);
      // An entry put at the end is the node's new greatest, so the ancestors learn of it.
      return i == n ? propagateMaximum(level) : kvSuccess;
    }
    // A full node with no entries is damage. Otherwise the update lock is taken before the tree's
    // shape changes.
    if (n == 0 || lockForUpdate() != kvSuccess) return n == 0 ? file_->invalid() : kvFailure;
    TreeInfo* parent = nullptr;
    // The parent may be a new root made here.
    if (ensureParent(cursor, level, &parent) != kvSuccess) return kvFailure;
    TreeInfo* fresh = takeLevel();
    if (!fresh) return kvFailure;
    KvStatus status = newNode(fresh, nodeIsLeaf(level));
    // The old right sibling is kept before the links change; its left link must later name the new
    // node.
    uint32_t right = rightSibling(level);
    if (status == kvSuccess) {
      setAttributes(fresh, uint16_t(attributes(level) & ~foxAttrRoot));
      setLeftSibling(fresh, offsetOf(level));
      setRightSibling(fresh, right);
      setRightSibling(level, offsetOf(fresh));
    }
    if (status == kvSuccess && i == n) {
      // A full node's new greatest entry starts a new right sibling, which
      // takes the node's place on the path.
      if (insertEntry(fresh, 0, key, record, child) != kvSuccess || writeLevel(fresh) != kvSuccess ||
          writeLevel(level) != kvSuccess || setLeftOf(right, offsetOf(fresh)) != kvSuccess) {
        freeLevel(fresh);
        return kvFailure;
      }
      // The new node takes the old node's place on the cursor's path, so the cursor rests on the
      // new entry.
      fresh->parent = level->parent;
      fresh->position = 0;
      TreeInfo** link = &cursor->top;
      while (*link && *link != level) link = &(*link)->parent;
      if (!*link) {
        freeLevel(fresh);
        return file_->invalid();
      }
      *link = fresh;
      level->parent = nullptr;
      freeLevel(level);
      // The parent gains an entry just after the old node's, with the new key leading to the new
      // node; the old node's greatest is unchanged, so its entry stands.
      child = offsetOf(fresh);
      level = parent;
      i = uint32_t(parent->position) + 1;
      continue;
    }
    if (status == kvSuccess) {
      // Split: the new right node takes the upper entries; the parent's
      // entry for the node (whose greatest key went right) leads to it,
      // and the node's new greatest key goes in before that entry.
      uint32_t h = splitPoint(level, i, key, record);
      // New key above the split: with n 10, h 5 and i 8, the left keeps 6, the right gets 4, and
      // the key goes in at the right's position 2.
      if (h < i) {
        status = moveEntriesRight(fresh, level, h + 1);
        if (status == kvSuccess) status = insertEntry(fresh, i - (h + 1), key, record, child);
      } else {
        // Otherwise the left keeps h entries and takes the key at i: with i 3 it keeps 5, then
        // holds 6 beside a right of 5.
        status = moveEntriesRight(fresh, level, h);
        if (status == kvSuccess) status = insertEntry(level, i, key, record, child);
      }
      // Neither half may be left empty.
      if (status == kvSuccess && (nodeCount(level) == 0 || nodeCount(fresh) == 0)) status = file_->invalid();
    }
    if (status == kvSuccess && (writeLevel(fresh) != kvSuccess || writeLevel(level) != kvSuccess ||
                                setLeftOf(right, offsetOf(fresh)) != kvSuccess))
      status = kvFailure;
    if (status != kvSuccess) {
      freeLevel(fresh);
      return status;
    }
    uint32_t p = uint32_t(parent->position);
    // The parent entry that held the old node's greatest now leads to the new right node, whose
    // greatest that still is.
    setEntryChild(parent, p, offsetOf(fresh));
    freeLevel(fresh);
    uint16_t kept = nodeCount(level);
    // The old node's new greatest key and record then go into the parent at the same position,
    // pushing the entry for the new node up by one.
    std::memcpy(key, entryKey(level, kept - 1u), keyLength_);
    record = entryRecordNumber(level, kept - 1u);
    child = offsetOf(level);
    level = parent;
    i = p;
  }
  // More rounds than the depth limit means a loop.
  return file_->invalid();
}

KvStatus FoxIdxDesc::unlinkNode(TreeInfo* level) {
  // Each neighbour is made to skip this node; either side may be foxNoNode.
  uint32_t left = leftSibling(level), right = rightSibling(level);
  if (left != foxNoNode) {
    TreeInfo* side = nullptr;
    if (readSideNode(left, &side) != kvSuccess) return kvFailure;
    setRightSibling(side, right);
    KvStatus status = writeLevel(side);
    freeLevel(side);
    if (status != kvSuccess) return kvFailure;
  }
  return setLeftOf(right, left);
}

KvStatus FoxIdxDesc::removeAt(DbfIndexCursor*, TreeInfo* level, uint32_t i) {
  for (uint32_t steps = 0; steps <= dbfIndexMaxDepth; ++steps) {
    uint16_t n = nodeCount(level);
    // A removal past the last entry is refused.
    if (i >= n) return file_->invalid();
    TreeInfo* parent = level->parent;
    if (!parent && !nodeIsLeaf(level) && n == 1) {
      // The root's only child went: the root stays where the header points
      // and becomes an empty root leaf.
      clearNode(level, true);
      setAttributes(level, foxAttrRoot | foxAttrLeaf);
      foxFlags_ |= foxHeaderDue;
      return writeLevel(level);
    }
    if (parent && n < 2) {
      // The node's last entry goes: the node goes.
      if (lockForUpdate() != kvSuccess) return kvFailure;
      foxFlags_ |= foxHeaderDue;
      if (unlinkNode(level) != kvSuccess) return kvFailure;
      // Only at the root, and only with two entries, does the root lose a level.
      if (!parent->parent && nodeCount(parent) == 2) {
        // A root of two children keeps one: that child becomes the root.
        uint32_t survivor = entryChild(parent, parent->position == 0 ? 1 : 0);
        TreeInfo* side = nullptr;
        if (readSideNode(survivor, &side) != kvSuccess) return kvFailure;
        setAttributes(side, uint16_t(attributes(side) | foxAttrRoot));
        KvStatus status = writeLevel(side);
        freeLevel(side);
        // The removed node and the old root both go to the free list, and root_ moves to the
        // survivor.
        if (status != kvSuccess || freeNode(level) != kvSuccess || freeNode(parent) != kvSuccess) return kvFailure;
        root_ = survivor / foxNodeBytes;
        return kvSuccess;
      }
      if (freeNode(level) != kvSuccess) return kvFailure;
      // Otherwise the parent's entry for the freed node is removed in the next round.
      level = parent;
      i = uint32_t(parent->position);
      continue;
    }
    // Removing the last entry changes the node's greatest, which the ancestors must learn under
    // the update lock.
    bool last = i + 1 == n;
    if (removeEntry(level, i) != kvSuccess || writeLevel(level) != kvSuccess) return kvFailure;
    if (last && parent) {
      if (lockForUpdate() != kvSuccess) return kvFailure;
      return propagateMaximum(level);
    }
    return kvSuccess;
  }
  return file_->invalid();
}

// ---------------------------------------------------------------- bulk build

KvStatus FoxIdxDesc::startNewTree(DbfIndexCursor* cursor) {
  // The build starts a new root leaf, and root_ points to it from now on.
  releasePath(cursor);
  TreeInfo* level = takeLevel();
  if (!level) return kvFailure;
  if (newNode(level, true) != kvSuccess) {
    freeLevel(level);
    return kvFailure;
  }
  setAttributes(level, foxAttrRoot | foxAttrLeaf);
  root_ = level->pageNo;
  // The leaf goes on top of the cursor's path, where appends find it.
  level->parent = cursor->top;
  cursor->top = level;
  ++cursor->depth;
  // The duplicate tracking for checkSortedDuplicate starts over.
  stateFlags_ &= ~uint32_t(stateLiveSeen);
  lastLive_ = false;
  building_ = true;
  return writeLevel(level);
}

KvStatus FoxIdxDesc::flushPath(DbfIndexCursor* cursor) {
  // Writes every node on the path, top to root.
  for (TreeInfo* level = cursor->top; level; level = level->parent)
    if (writeLevel(level) != kvSuccess) return kvFailure;
  return kvSuccess;
}

// Rebuilds the path down the last entries to the rightmost leaf, placing the position just past
// its last entry, ready to append.
KvStatus FoxIdxDesc::descendRightEdge(DbfIndexCursor* cursor) {
  releasePath(cursor);
  uint32_t offset = root_ * foxNodeBytes;
  TreeInfo* level = nullptr;
  for (;;) {
    if (pushNode(cursor, offset, &level) != kvSuccess) return kvFailure;
    uint16_t n = nodeCount(level);
    level->position = int32_t(n);
    if (nodeIsLeaf(level)) return kvSuccess;
    if (n == 0) return file_->invalid();
    level->position = int32_t(n - 1);
    offset = entryChild(level, n - 1u);
  }
}

KvStatus FoxIdxDesc::appendBuiltKey(DbfIndexCursor* cursor, const uint8_t* key, bool live) {
  TreeInfo* leaf = cursor->top;
  // After an insert the path is gone, so the right edge is found again.
  if (!leaf && descendRightEdge(cursor) != kvSuccess) return kvFailure;
  leaf = cursor->top;
  uint16_t n = nodeCount(leaf);
  uint32_t record = cursor->record();
  // For unique tags, checkSortedDuplicate compares against the leaf's last key and decides whether
  // this key is skipped; lastLive_ records whether the previous key was live.
  if (n > 0 && (isUniqueProperty() || isUniqueConstraint())) {
    bool skip = false;
    KvStatus status = checkSortedDuplicate(entryKey(leaf, n - 1u), key, lastLive_, live, &skip);
    lastLive_ = live;
    if (status != kvSuccess) return kvFailure;
    if (skip) return kvSuccess;
  } else {
    lastLive_ = live;
  }
  foxFlags_ |= foxHeaderDue;
  if (n > 0 && entryOrder(leaf, n - 1u, key, record) >= 0) {
    // Not above the greatest entry (the sort's order of equal keys may
    // differ from the index's): an insert, then back to the right edge.
    if (flushPath(cursor) != kvSuccess || insertKey(cursor, key) != kvSuccess) return kvFailure;
    // insertKey cleared build mode, so it is turned back on.
    building_ = true;
    return descendRightEdge(cursor);
  }
  noteAppendedKey(leaf, key);
  // A key above the greatest is appended at the leaf's end and carried up by insertAt.
  return insertAt(cursor, leaf, n, key, record, 0);
}

KvStatus FoxIdxDesc::finishBuild(DbfIndexCursor* cursor) {
  // The path is written only while building; an insert that ended build mode already wrote its
  // nodes.
  KvStatus status = building_ ? flushPath(cursor) : kvSuccess;
  building_ = false;
  releasePath(cursor);
  if (status != kvSuccess) return kvFailure;
  foxFlags_ |= foxHeaderDue;
  // The header is always written at the end of a build.
  return writeHeader();
}

// ---------------------------------------------------------------- check

KvStatus FoxIdxDesc::verifyPage(uint32_t pageNo, uint32_t depth, DbfVerifyState* state) {
  // verifyLast_ holds, for each depth, the last node seen at that depth; foxNoNode means none yet.
  for (uint32_t& last : verifyLast_) last = foxNoNode;
  bool empty = false;
  KvStatus status = verifyNode(pageNo * foxNodeBytes, depth, state, nullptr, 0, &empty);
  // The last node of every level has no right sibling.
  for (uint32_t d = 0; status == kvSuccess && d <= dbfIndexMaxDepth; ++d) {
    if (verifyLast_[d] == foxNoNode) continue;
    TreeInfo* side = nullptr;
    if ((status = readSideNode(verifyLast_[d], &side)) != kvSuccess) break;
    if (rightSibling(side) != foxNoNode) status = file_->invalid();
    freeLevel(side);
  }
  return status;
}

KvStatus FoxIdxDesc::verifyNode(uint32_t offset, uint32_t depth, DbfVerifyState* state, const uint8_t* maximum,
                                uint32_t maximumRecord, bool* empty) {
  *empty = false;
  // The depth must be in range and the page inside the visited bitmap.
  if (depth > dbfIndexMaxDepth || !validNodeOffset(offset) || offset / foxNodeBytes >= state->visitedPages)
    return file_->invalid();
  uint32_t pageNo = offset / foxNodeBytes;
  unsigned char& seen = state->visited[pageNo / 8];
  // A node reached twice (a shared child, a cycle) is damage.
  if (seen & (1u << (pageNo % 8))) return file_->invalid();
  seen = uint8_t(seen | (1u << (pageNo % 8)));
  TreeInfo* level = nullptr;
  if (readSideNode(offset, &level) != kvSuccess) return kvFailure;
  KvStatus status = kvSuccess;
  uint16_t n = nodeCount(level);
  bool leaf = nodeIsLeaf(level);
  bool root = (attributes(level) & foxAttrRoot) != 0;
  // Only the node at depth 1 may carry the root bit.
  if (root != (depth == 1)) status = file_->invalid();
  // Siblings name the neighbours on the level, left to right.
  uint32_t& last = verifyLast_[depth];
  // The left link must name the node seen before on this level, and that node's right link must
  // name this one.
  if (status == kvSuccess && leftSibling(level) != last) status = file_->invalid();
  if (status == kvSuccess && last != foxNoNode) {
    TreeInfo* side = nullptr;
    if ((status = readSideNode(last, &side)) == kvSuccess) {
      if (rightSibling(side) != offset) status = file_->invalid();
      freeLevel(side);
    }
  }
  // This node is now the last seen on its level.
  last = offset;
  // Only a root leaf may be empty.
  if (status == kvSuccess && n == 0 && !(root && leaf)) status = file_->invalid();
  if (status == kvSuccess && n == 0) *empty = true;
  for (uint32_t i = 0; status == kvSuccess && i < n; ++i) {
    const uint8_t* key = entryKey(level, i);
    uint32_t record = entryRecordNumber(level, i);
    if ((leaf || interiorRecords()) && record == 0) status = file_->invalid();
    else if (leaf) {
      // Strictly rising (key, record) over the whole tree.
      if (state->haveLastKey) {
        int order = treeCompare(state->lastKey, key);
        // Equal keys are ordered by record, reversed when descending: ascending, a last record of
        // 5 then 9 gives -1, which passes.
        if (order == 0) order = descending_ ? (state->lastRecord < record ? 1 : state->lastRecord > record ? -1 : 0)
                                            : (state->lastRecord < record ? -1 : state->lastRecord > record ? 1 : 0);
        if (order >= 0) status = file_->invalid();
      }
      std::memcpy(state->lastKey, key, keyLength_);
      state->lastRecord = record;
      state->haveLastKey = true;
    } else {
      uint8_t own[dbfIndexMaxKeyBytes];
      std::memcpy(own, key, keyLength_);
      bool childEmpty = false;
      // Each child is checked against its parent entry's key and record as its greatest.
      status = verifyNode(entryChild(level, i), depth + 1, state, own, record, &childEmpty);
      // An interior entry may not lead to an empty node.
      if (status == kvSuccess && childEmpty) status = file_->invalid();
    }
  }
  if (status == kvSuccess && leaf) {
    state->keyCount += n;
    // 0xFFFF means no leaf seen yet; every later leaf must lie at the same depth.
    if (state->leafDepth == 0xFFFF) state->leafDepth = depth;
    else if (state->leafDepth != depth) status = file_->invalid();
  }
  if (status == kvSuccess && maximum && n > 0) {
    // The parent's key is this node's greatest.
    if (treeCompare(entryKey(level, n - 1u), maximum) != 0) status = file_->invalid();
    else if (interiorRecords() && entryRecordNumber(level, n - 1u) != maximumRecord) status = file_->invalid();
  }
  freeLevel(level);
  return status;
}

// ---------------------------------------------------------------- locks

uint16_t FoxIdxDesc::lockingLevel() const {
  DbfConnection* connection = table_ ? table_->getDbfConnection() : nullptr;
  // With no connection, record locking is assumed.
  return connection ? connection->getLockingLevel() : uint16_t(dbfLockRecord);
}

KvStatus FoxIdxDesc::lockForWrite(DbfIndexCursor*) {
  // A held write lock is not taken again.
  if (indexFlags_ & indexWriteLocked) return kvSuccess;
  int handle = file_->getHandle();
  // Under Locking FILE the lock covers a region of foxFileRegionBytes from the writer byte,
  // otherwise one byte; unlockIndexFile releases the same length.
  fileRegion_ = lockingLevel() == dbfLockFile;
  uint32_t length = fileRegion_ ? uint32_t(foxFileRegionBytes) : 1u;
  if (dbfIndexLockWaiting(handle, foxWriterByte, length) != kvSuccess) return kvFailure;
  // The file keeps the locked region.
  file_->lockOffset = foxWriterByte;
  file_->lockLength = length;
  indexFlags_ |= indexWriteLocked;
  uint32_t root = 0, freeList = 0, end = 0;
  uint8_t options = 0;
  // Root, free list and end are read again under the lock, since other handles may have changed
  // them.
  if (readHeaderFields(&root, &freeList, &end, &options) != kvSuccess ||
      (root && !validNodeOffset(root)) || (freeList != foxNoNode && freeList && !validNodeOffset(freeList))) {
    // A failure that left no error message gets the invalid-index one.
    if (KvErrorKeeper::getLastErrorNumber() == 0) (void)file_->invalid();
    // The lock is given back on any failure, so the caller holds nothing.
    unlockIndexFile();
    return kvFailure;
  }
  root_ = root / foxNodeBytes;
  freeListHead_ = freeList ? freeList : foxNoNode;
  file_->setEofPage(end / foxNodeBytes);
  // The nodes kept from before the lock are marked stale, so they are read again.
  markStale();
  return kvSuccess;
}

KvStatus FoxIdxDesc::lockForUpdate() {
  // Standard files under Locking RECORD only, once a write lock.
  if (!(indexFlags_ & indexWriteLocked) || (foxFlags_ & foxUpdateLocked) || file_->getKind() != dbfIndexIdx ||
      lockingLevel() != dbfLockRecord)
    return kvSuccess;
  int handle = file_->getHandle();
  // This descriptor's own reader slots are left out: a handle asking for a
  // range that overlaps its own lock is refused.
  uint32_t from = foxReaderFirstSlot;
  const uint32_t end = foxReaderFirstSlot + foxReaderRegionBytes;
  uint32_t slots[foxOwnSlotLimit];
  // The descriptor's slots are sorted, so the gaps between them can be locked in order.
  uint32_t count = ownSlotCount_;
  std::memcpy(slots, ownSlots_, sizeof(uint32_t) * count);
  std::sort(slots, slots + count);
  bool waiting = false;
  uint32_t lockedUpTo = from;
  KvStatus status = kvSuccess;
  // One range is locked per gap, each stopping before an own slot and the next starting after it:
  // with one own slot at first + 3, first to first + 2 is locked, then first + 4 to the end.
  for (uint32_t k = 0; k <= count && status == kvSuccess; ++k) {
    uint32_t stop = k < count ? slots[k] : end;
    if (stop > from) {
      if (bosRegionLock(handle, 0, from, stop - from) != kvSuccess) {
        // A refusal other than a busy region fails at once.
        if (KvErrorKeeper::getLastErrorNumber() != kvMsgRegionLocked) {
          status = kvFailure;
          break;
        }
        KvErrorKeeper::clearLastError();
        if (!waiting) {
          // Readers are in: new ones wait while this writer waits.
          unsigned char options = 0;
          uint32_t got = 0;
          // The writer-waiting bit is set at most once per call. foxSetWaiting is kept only when
          // the write succeeded, so the release clears only a bit this handle set.
          if (file_->read(headerOptionsAt, &options, 1, &got) == kvSuccess && got == 1) {
            options = uint8_t(options | foxOptionWriterWaiting);
            if (file_->writeNow(headerOptionsAt, &options, 1) == kvSuccess) foxFlags_ |= foxSetWaiting;
          }
          waiting = true;
        }
        status = dbfIndexLockWaiting(handle, from, stop - from);
        if (status != kvSuccess) break;
      }
      // lockedUpTo marks how far the ranges are held, for undoing them.
      lockedUpTo = stop;
    }
    from = stop + 1;
  }
  if (status != kvSuccess) {
    // Give back the pieces taken so far.
    uint32_t start = foxReaderFirstSlot;
    // The same gaps are walked again, but only up to lockedUpTo.
    for (uint32_t k = 0; k <= count && start < lockedUpTo; ++k) {
      uint32_t stop = k < count ? slots[k] : end;
      if (stop > lockedUpTo) stop = lockedUpTo;
      if (stop > start) dbfIndexUnlock(handle, start, stop - start);
      start = stop + 1;
    }
    return kvFailure;
  }
  // The sorted slot list is kept, so the release unlocks exactly these ranges even when ownSlots_
  // changes meanwhile.
  updateSlots_ = count;
  std::memcpy(updateSlotList_, slots, sizeof(uint32_t) * count);
  foxFlags_ |= foxUpdateLocked;
  return kvSuccess;
}

// Page writes are bracketed by the update lock: taken before, released after.
KvStatus FoxIdxDesc::beginPageWrites() { return lockForUpdate(); }

void FoxIdxDesc::endPageWrites() { releaseUpdateLock(); }

bool FoxIdxDesc::writeLockKeepsReadersOut() const {
  // Under Locking FILE the write lock's region covers every reader slot.
  return file_->getKind() != dbfIndexIdx || lockingLevel() != dbfLockRecord;
}

void FoxIdxDesc::releaseUpdateLock() {
  int handle = file_->getHandle();
  if (foxFlags_ & foxUpdateLocked) {
    uint32_t start = foxReaderFirstSlot;
    const uint32_t end = foxReaderFirstSlot + foxReaderRegionBytes;
    // Unlocks the same gaps lockForUpdate locked, skipping the kept own slots.
    for (uint32_t k = 0; k <= updateSlots_; ++k) {
      uint32_t stop = k < updateSlots_ ? updateSlotList_[k] : end;
      if (stop > start) dbfIndexUnlock(handle, start, stop - start);
      start = stop + 1;
    }
    updateSlots_ = 0;
    foxFlags_ &= ~uint32_t(foxUpdateLocked);
  }
  if (foxFlags_ & foxSetWaiting) {
    unsigned char options = 0;
    uint32_t got = 0;
    if (file_->read(headerOptionsAt, &options, 1, &got) == kvSuccess && got == 1) {
      options = uint8_t(options & ~foxOptionWriterWaiting);
      // Release cannot fail, so errors from clearing the waiting bit are dropped.
      if (file_->writeNow(headerOptionsAt, &options, 1) != kvSuccess) KvErrorKeeper::clearLastError();
    } else {
      KvErrorKeeper::clearLastError();
    }
    foxFlags_ &= ~uint32_t(foxSetWaiting);
  }
}

void FoxIdxDesc::unlockIndexFile() {
  if (!(indexFlags_ & indexWriteLocked)) return;
  // The update ranges go first, then the writer region, with the length it was locked with.
  releaseUpdateLock();
  dbfIndexUnlock(file_->getHandle(), foxWriterByte, fileRegion_ ? uint32_t(foxFileRegionBytes) : 1u);
  file_->lockOffset = 0;
  file_->lockLength = 0;
  indexFlags_ &= ~uint8_t(indexWriteLocked);
}

KvStatus FoxIdxDesc::takeReaderSlot(uint32_t* slot) {
  int handle = file_->getHandle();
  // Each group of foxReaderGroup slots is tried in turn for a free byte, sleeping longer after
  // each busy group.
  for (uint32_t group = foxReaderFirstSlot, attempt = 1; group + foxReaderGroup <= foxReaderLastSlot;
       group += foxReaderGroup, ++attempt) {
    if (dbfLockFirstFreeByte(handle, group, foxReaderGroup, slot) == kvSuccess) return kvSuccess;
    if (KvErrorKeeper::getLastErrorNumber() != kvMsgRegionLocked)
      return kvFailure;
    KvErrorKeeper::clearLastError();
    bossleep(dbfLockWaitMs(attempt));
  }
  // When every group is busy, the index is reported invalid.
  return file_->invalid();
}

KvStatus FoxIdxDesc::lockForRead(DbfIndexCursor* cursor) {
  if (cursor->readLocked) return kvSuccess;
  if (indexFlags_ & indexWriteLocked) {
    // This descriptor's own write lock covers its readers.
    cursor->readLocked = true;
    cursor->readSlot = 0;
    return kvSuccess;
  }
  // The descriptor holds at most foxOwnSlotLimit reader slots.
  if (ownSlotCount_ >= foxOwnSlotLimit) return file_->invalid();
  int handle = file_->getHandle();
  uint32_t root = 0, freeList = 0, end = 0;
  uint8_t options = 0;
  // New readers wait while a writer waits, as lockForUpdate's flag asks.
  for (uint32_t attempt = 1;; ++attempt) {
    if (readHeaderFields(&root, &freeList, &end, &options) != kvSuccess) return kvFailure;
    if (!(options & foxOptionWriterWaiting)) break;
    // A waiting writer's flag counts only while its lock is really held:
    // a writer that died leaves the flag but not the lock.
    int held = 0;
    if (bosRegionTest(handle, foxWriterByte, 1, &held) != kvSuccess) return kvFailure;
    if (!held) break;
    bossleep(dbfLockWaitMs(attempt));
  }
  uint32_t slot = 0;
  // The slot is recorded before the header is read, so unlockForRead can give it back on failure.
  if (takeReaderSlot(&slot) != kvSuccess) return kvFailure;
  ownSlots_[ownSlotCount_++] = slot;
  cursor->readSlot = slot;
  cursor->readLocked = true;
  // The root and end are read again under the read lock, and the kept nodes are marked stale.
  if (readHeaderFields(&root, &freeList, &end, &options) != kvSuccess || (root && !validNodeOffset(root))) {
    if (KvErrorKeeper::getLastErrorNumber() == 0) (void)file_->invalid();
    unlockForRead(cursor);
    return kvFailure;
  }
  root_ = root / foxNodeBytes;
  freeListHead_ = freeList ? freeList : foxNoNode;
  file_->setEofPage(end / foxNodeBytes);
  markStale();
  return kvSuccess;
}

void FoxIdxDesc::unlockForRead(DbfIndexCursor* cursor) {
  if (!cursor->readLocked) return;
  // Slot 0 stands for a read covered by the write lock, which holds no byte to unlock.
  if (cursor->readSlot) {
    dbfIndexUnlock(file_->getHandle(), cursor->readSlot, 1);
    for (uint32_t k = 0; k < ownSlotCount_; ++k)
      if (ownSlots_[k] == cursor->readSlot) {
        // The last slot fills the hole, since order does not matter.
        ownSlots_[k] = ownSlots_[--ownSlotCount_];
        break;
      }
  }
  cursor->readSlot = 0;
  cursor->readLocked = false;
}

// ---------------------------------------------------------------- a change taken back

void FoxIdxDesc::keepChangeState(ChangeState* state) const {
  DbfIndexDesc::keepChangeState(state);
  // Besides the common state, the free-list head and the header-due flag are kept, so an undone
  // change puts both back.
  state->format[0] = freeListHead_;
  state->format[1] = foxFlags_ & foxHeaderDue;
}

void FoxIdxDesc::restoreChangeState(const ChangeState& state) {
  DbfIndexDesc::restoreChangeState(state);
  freeListHead_ = state.format[0];
  // Only the header-due bit is restored; the other flags stay as they are.
  foxFlags_ = (foxFlags_ & ~uint32_t(foxHeaderDue)) | (state.format[1] & foxHeaderDue);
}
