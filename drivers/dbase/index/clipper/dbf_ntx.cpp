// Clipper .NTX files: header, keys, the B-tree of items in 1024-byte
// pages, the free list and the lock byte; see dbf_ntx.h.
#include "drivers/dbase/index/clipper/dbf_ntx.h"

#include "base/handles/base_error_list.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbf_index_locks.h"
#include "drivers/dbase/table/dbf_shared_desc.h"
#include "flat/expr/flat_date_keys.h"
#include "util/byte_order.h"
#include "util/charsets/charset_oem.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Byte offsets of the header fields in page 0. All are 16-bit except the 32-bit root and free-list
// offsets at 4 and 8, so the first 12 bytes are all that writeHeader and refreshHeader touch. The
// key text runs from 22 up to the unique flag at 278. The descending flag and the FOR text are
// read only when the signature carries ntxExtended. maxKeySize caps the key in bytes.
enum : uint32_t {
  signatureAt = 0,
  versionAt = 2,
  rootAt = 4,
  freeAt = 8,
  itemSizeAt = 12,
  keySizeAt = 14,
  decimalsAt = 16,
  maxItemsAt = 18,
  halfPageAt = 20,
  keyTextAt = 22,
  uniqueAt = 278,
  descendingAt = 280,
  forTextAt = 282,
  maxKeySize = 250,
};

// A file without the extended flag marks a descending index by wrapping its key text as
// DESCEND(...). sizeof counts the NUL, so it is one more than the prefix's 8 letters.
const char descendPrefix[] = "DESCEND(";

// Copies a text of at most limit bytes, NUL-terminated.
void copyText(unsigned char* out, uint32_t size, const unsigned char* from, uint32_t limit) {
  if (size == 0) return;
  uint32_t length = 0;
  while (length < limit && from[length]) ++length;
  if (length >= size) length = size - 1;
  std::memcpy(out, from, length);
  out[length] = 0;
}

// Marks the bytes that continue a name, so an alias is matched only where a name starts.
bool identifierByte(unsigned char c) { return std::isalnum(c) || c == '_'; }

}  // namespace

DbfNtxDesc::DbfNtxDesc(DbfSharedDesc* table) : DbfIndexDesc(table) {}

// forText_ is allocated by the first getFilterCondition that finds a FOR text, then reused; it
// lives until here.
DbfNtxDesc::~DbfNtxDesc() { ramFree(forText_); }

// Reports msgDbfBadNtx on the file and passes on the status that gives, so every structural check
// can end with return invalid().
KvStatus DbfNtxDesc::invalid() const { return file_->fail(msgDbfBadNtx); }

// A node offset must lie past the header page, so 0 and the header itself fail. It must also fall
// on a page unit and stay below the format's last page. This is the guard applied before any
// offset read from the file becomes a page number.
bool DbfNtxDesc::validPageOffset(uint32_t offset) const {
  return offset >= ntxPageBytes && offset % dbfIndexPageUnit == 0 && offset / dbfIndexPageUnit < dbfIndexMaxEofPage;
}

// ---------------------------------------------------------------- header

void DbfNtxDesc::stripTableAlias(const unsigned char* tableName, const unsigned char* text, unsigned char* out,
                                 uint32_t size) {
  // Removes each case-insensitive tablename-> prefix found where a name starts; without a table
  // name the text is copied as it is. For example, table ORDERS turns orders->NAME+ORDERS->CITY
  // into NAME+CITY, while XORDERS->CITY and ORDERSX->CITY stay whole.
  if (size == 0) return;
  size_t nameLength = tableName ? std::strlen(kvC(tableName)) : 0;
  uint32_t o = 0;
  // o + 1 < size keeps one byte for the terminator; longer text is cut there.
  for (size_t i = 0; text[i] && o + 1 < size;) {
    bool tokenStart = i == 0 || !identifierByte(text[i - 1]);
    if (nameLength && tokenStart && strncasecmp(kvC(text + i), kvC(tableName), nameLength) == 0 &&
        text[i + nameLength] == '-' && text[i + nameLength + 1] == '>') {
      i += nameLength + 2;
      continue;
    }
    out[o++] = text[i++];
  }
  out[o] = 0;
}

// Clears the caller's key text first, so a failure leaves it empty. Then reads and checks the
// header and fills the descriptor's key form, flags, root and free list. It returns the key text
// with any DESCEND( wrapper and table alias removed.
KvStatus DbfNtxDesc::readHeader(DbfIndexFile* file, unsigned char keyType, unsigned char* keyText, uint32_t size) {
  if (size) keyText[0] = 0;
  if (initialize(file) != kvSuccess) return kvFailure;
  file->setKind(dbfIndexNtx);
  file->setPageSize(ntxPageBytes);
  uint8_t header[ntxPageBytes] = {0};
  uint32_t got = 0;
  if (file->read(0, header, ntxHeaderBytes, &got) != kvSuccess) return kvFailure;
  // A file shorter than the header cannot be this format, so it is reported as a bad index rather
  // than as a read error.
  if (got < ntxHeaderBytes) return invalid();
  signature_ = kvGetU16LE(header + signatureAt);
  version_ = kvGetU16LE(header + versionAt);
  uint32_t root = kvGetU32LE(header + rootAt);
  freeList_ = kvGetU32LE(header + freeAt);
  // An item is a 4-byte child offset, a 4-byte record number and the key, hence itemSize = keySize
  // + 8. For example, a 10-byte key gives 18-byte items. With 50 items, the count, the 51-slot
  // offset table and 51 items take 2 + 102 + 918 = 1022 of the 1024 bytes.
  uint32_t itemSize = kvGetU16LE(header + itemSizeAt), keySize = kvGetU16LE(header + keySizeAt);
  decimals_ = kvGetU16LE(header + decimalsAt);
  uint32_t maxItems = kvGetU16LE(header + maxItemsAt);
  halfPage_ = kvGetU16LE(header + halfPageAt);
  // The table, the items and one more child must fit a page; a page holds
  // two items at least, and the half page is at most half of them.
  if (keySize == 0 || keySize > maxKeySize || itemSize != keySize + 8 || maxItems < 2 ||
      2 + 2 * (maxItems + 1) + (maxItems + 1) * itemSize > ntxPageBytes || halfPage_ == 0 ||
      halfPage_ > maxItems / 2 || !validPageOffset(root) || (freeList_ && !validPageOffset(freeList_)) ||
      (keyType != 'C' && keyType != 'N' && keyType != 'D' && keyType != 'F'))
    return invalid();
  // Kept in page units; writeHeader multiplies it back into a byte offset.
  root_ = root / dbfIndexPageUnit;
  setKeyForm(keyType, uint16_t(keySize), uint16_t(itemSize), uint16_t(maxItems));
  // Keys are text for every type: bytes compare, numbers and dates
  // without the locale's collation.
  keyCompare_ = nullptr;
  if (keyType != 'C') flags &= ~uint32_t(indexIntlSort);
  indexFlags_ = kvGetU16LE(header + uniqueAt) ? indexUniqueProperty : 0;
  // 0 makes allocatePage measure the file again before it appends a page.
  nextPage_ = 0;

  unsigned char raw[ntxTextBytes + 1] = {0};
  // The copy stops at ntxTextBytes - 1 bytes, so a field without a NUL still yields a terminated
  // string.
  copyText(raw, sizeof(raw), header + keyTextAt, ntxTextBytes - 1);
  const unsigned char* key = raw;
  size_t length = std::strlen(kvC(raw));
  // Extended files keep descending as a flag of its own; others wrap the key text, so
  // DESCEND(NAME) becomes key NAME with descending_ set. length must exceed 9, so at least one
  // byte stands between the parentheses. The closing one is cut in place.
  if (signature_ & ntxExtended) {
    descending_ = kvGetU16LE(header + descendingAt) ? 1 : 0;
  } else if (length > sizeof(descendPrefix) && strncasecmp(kvC(raw), descendPrefix, sizeof(descendPrefix) - 1) == 0 &&
             raw[length - 1] == ')') {
    descending_ = 1;
    raw[length - 1] = 0;
    key = raw + sizeof(descendPrefix) - 1;
  }
  const unsigned char* tableName = table_ ? table_->getBaseName() : nullptr;
  // Alias removal runs only when the caller gave room; a zero size leaves keyText untouched.
  if (size) stripTableAlias(tableName, key, keyText, size);
  return kvSuccess;
}

// Writes the header page and an empty root page in one write from offset 0, so a new file is two
// pages with the root second. Both texts must leave room for a terminator inside their fields. A
// text that is too long, or a key size outside 1..maxKeySize, is reported as a bad index file.
KvStatus DbfNtxDesc::writeNewHeader(DbfIndexFile* file, uint16_t keySize, uint16_t decimals, bool unique,
                                    bool descending, const unsigned char* keyText, const unsigned char* forText) {
  if (keySize == 0 || keySize > maxKeySize) return file->fail(msgDbfBadNtx);
  size_t keyBytes = keyText ? std::strlen(kvC(keyText)) : 0, forBytes = forText ? std::strlen(kvC(forText)) : 0;
  if (keyBytes >= ntxTextBytes || forBytes >= ntxTextBytes) return file->fail(msgDbfBadNtx);
  uint8_t bytes[2 * ntxPageBytes] = {0};
  uint32_t itemSize = keySize + 8u;
  // The largest item count whose offset table, items and one more child slot fit a page. For
  // example, a 10-byte key gives 18-byte items, (1024 - 4) / 20 - 1 = 50 items and a half page of
  // 25.
  uint32_t maxItems = (ntxPageBytes - 4) / (itemSize + 2) - 1;
  // The extended flag is set only when it carries something. A plain index keeps the layout that
  // readHeader reads through the DESCEND( wrapper.
  bool extended = descending || forBytes;
  kvPutU16LE(bytes + signatureAt, uint16_t(ntxNewSignature | (extended ? ntxExtended : 0)));
  kvPutU32LE(bytes + rootAt, ntxPageBytes);
  kvPutU16LE(bytes + itemSizeAt, uint16_t(itemSize));
  kvPutU16LE(bytes + keySizeAt, keySize);
  kvPutU16LE(bytes + decimalsAt, decimals);
  kvPutU16LE(bytes + maxItemsAt, uint16_t(maxItems));
  kvPutU16LE(bytes + halfPageAt, uint16_t(maxItems / 2));
  if (keyBytes) std::memcpy(bytes + keyTextAt, keyText, keyBytes);
  kvPutU16LE(bytes + uniqueAt, unique ? 1 : 0);
  if (extended) {
    kvPutU16LE(bytes + descendingAt, descending ? 1 : 0);
    if (forBytes) std::memcpy(bytes + forTextAt, forText, forBytes);
  }
  uint8_t* root = bytes + ntxPageBytes;
  // Slot i points at 2 * maxItems + 4 + i * itemSize, just past the table of maxItems + 1 entries;
  // with 50 items of 18 bytes that is 104, 122, 140 and so on. The count stays 0, so the root
  // starts empty.
  for (uint32_t i = 0; i <= maxItems; ++i) kvPutU16LE(root + 2 + 2 * i, uint16_t(2 * maxItems + 4 + i * itemSize));
  file->setKind(dbfIndexNtx);
  return file->write(0, bytes, sizeof(bytes));
}

// Reads the key text straight from the file on each call, turning OEM bytes into ANSI when oem_ is
// set. Unlike readHeader, it leaves any table alias and DESCEND( wrapper in place. The text is cut
// to size - 1 bytes.
KvStatus DbfNtxDesc::getKeyText(unsigned char* text, uint32_t size) {
  if (size) text[0] = 0;
  uint8_t bytes[ntxTextBytes] = {0};
  uint32_t got = 0;
  if (file_->read(keyTextAt, bytes, sizeof(bytes), &got) != kvSuccess) return kvFailure;
  if (got < sizeof(bytes)) return invalid();
  unsigned char raw[ntxTextBytes] = {0};
  copyText(raw, sizeof(raw), bytes, ntxTextBytes - 1);
  if (size == 0) return kvSuccess;
  uint32_t length = uint32_t(std::strlen(kvC(raw)));
  if (length >= size) length = size - 1;
  if (oem_) kvOemToAnsi(text, raw, length);
  else std::memcpy(text, raw, length);
  text[length] = 0;
  return kvSuccess;
}

// Only extended files have a FOR text; others, and an empty field, give a null pointer with
// success. The text returned lives in forText_, which this descriptor owns and overwrites on the
// next call. It has OEM bytes turned into ANSI and the table alias removed.
KvStatus DbfNtxDesc::getFilterCondition(uint8_t** text, FlatFileDesc*) {
  *text = nullptr;
  if (!(signature_ & ntxExtended)) return kvSuccess;
  uint8_t bytes[ntxTextBytes] = {0};
  uint32_t got = 0;
  if (file_->read(forTextAt, bytes, sizeof(bytes), &got) != kvSuccess) return kvFailure;
  if (got < sizeof(bytes)) return invalid();
  unsigned char raw[ntxTextBytes] = {0}, ansi[ntxTextBytes] = {0};
  copyText(raw, sizeof(raw), bytes, ntxTextBytes - 1);
  if (!raw[0]) return kvSuccess;
  uint32_t length = uint32_t(std::strlen(kvC(raw)));
  if (oem_) kvOemToAnsi(ansi, raw, length);
  else std::memcpy(ansi, raw, length);
  // Allocated once, at the field's full size; if the allocation fails, the call ends with
  // kvFailure.
  if (!forText_ && !(forText_ = static_cast<unsigned char*>(ramAlloc(ntxTextBytes)))) return kvFailure;
  stripTableAlias(table_ ? table_->getBaseName() : nullptr, ansi, forText_, ntxTextBytes);
  *text = forText_;
  return kvSuccess;
}

// Rewrites only the first 12 bytes: the signature as read, the version one above the file's, and
// the in-memory root and free-list head. Taking the version from the file rather than from
// version_ makes each write advance whatever another writer left. The 16-bit version goes back to
// 0 after 65,535.
KvStatus DbfNtxDesc::writeHeader() {
  uint8_t bytes[12];
  uint32_t got = 0;
  if (file_->read(0, bytes, sizeof(bytes), &got) != kvSuccess) return kvFailure;
  if (got < sizeof(bytes)) return invalid();
  version_ = uint16_t(kvGetU16LE(bytes + versionAt) + 1);
  kvPutU16LE(bytes + versionAt, version_);
  kvPutU32LE(bytes + rootAt, root_ * dbfIndexPageUnit);
  kvPutU32LE(bytes + freeAt, freeList_);
  return file_->write(0, bytes, sizeof(bytes));
}

KvStatus DbfNtxDesc::refreshHeader() {
  // The kept pages stand only when the look under this lock shows the
  // file as the last one did: the version, which writers advance for
  // other programs, is the same again after 65,536 changes.
  bool unchanged = false;
  if (proveKeptState(&unchanged) != kvSuccess) return kvFailure;
  uint8_t bytes[12];
  uint32_t got = 0;
  if (file_->read(0, bytes, sizeof(bytes), &got) != kvSuccess) return kvFailure;
  if (got < sizeof(bytes)) return invalid();
  // Offsets another program wrote are checked before use, as in readHeader.
  uint32_t root = kvGetU32LE(bytes + rootAt), freeList = kvGetU32LE(bytes + freeAt);
  if (!validPageOffset(root) || (freeList && !validPageOffset(freeList))) return invalid();
  root_ = root / dbfIndexPageUnit;
  freeList_ = freeList;
  // Another writer may have grown the file, so allocatePage measures it again.
  nextPage_ = 0;
  // The version as the file has it, for the next header write.
  uint16_t version = kvGetU16LE(bytes + versionAt);
  if (version != version_) {
    version_ = version;
    markStale();
  }
  return kvSuccess;
}

// ---------------------------------------------------------------- keys

KvStatus DbfNtxDesc::makeKey(const uint8_t* value, uint32_t length, uint8_t* key) {
  // Builds the fixed-width key text that is compared byte by byte. Character keys come from
  // dbfMakeTextKey. Numbers and dates become right-justified digit text, so byte order follows
  // value order among values of one sign.
  uint16_t size = keyLength_;
  if (keyType_ == 'C') {
    dbfMakeTextKey(value, length, size, oem_, key);
    // A descending character key takes each byte's complement to 256, reversing byte order: 'A'
    // (0x41) becomes 0xBF and 'B' becomes 0xBE.
    if (descending_)
      for (uint16_t i = 0; i < size; ++i) key[i] = uint8_t(256 - key[i]);
    return kvSuccess;
  }
  // Key types other than C, N, F and D leave key as it was.
  if (keyType_ != 'N' && keyType_ != 'F' && keyType_ != 'D') return kvSuccess;
  double number = 0;
  // The value must hold a whole double; anything shorter counts as 0.
  if (length >= sizeof(number)) std::memcpy(&number, value, sizeof(number));
  char text[512];
  if (keyType_ == 'D') {
    // Anything not below 1e99, NaN included, counts as an empty date.
    bool empty = !(number < 1e99);
    if (!descending_) {
      // An empty date, or a key too short for eight digits, becomes all blanks.
      if (empty || size < 8) {
        std::memset(key, ' ', size);
        return kvSuccess;
      }
      unsigned short year = 0, month = 0, day = 0;
      JulianToYrMoDy(number, &year, &month, &day);
      // Year, month and day as four, two and two digits, so text order is date order; the rest of
      // a longer key stays blank.
      std::snprintf(text, sizeof(text), "%04u%02u%02u", unsigned(year % 10000), unsigned(month % 100),
                    unsigned(day % 100));
      std::memset(key, ' ', size);
      std::memcpy(key, text, 8);
      return kvSuccess;
    }
    // Descending dates count down from ntxDescendingDateBase, so a later day gives a smaller
    // number. An empty date takes the base itself, the value a day number of 0 would give.
    double shown = empty ? double(ntxDescendingDateBase) : double(ntxDescendingDateBase) - std::floor(number);
    std::snprintf(text, sizeof(text), "%*.0f", int(size), shown);
  } else {
    // Infinity and NaN are keyed as 0.
    if (!std::isfinite(number)) number = 0;
    // Width is the key size and the decimals are the column's, at most 20. For example, size 8
    // with 2 decimals turns 12.5 into '   12.50', which the loop below makes 00012.50.
    std::snprintf(text, sizeof(text), "%*.*f", int(size), int(decimals_ < 20 ? decimals_ : 20), number);
  }
  if (std::strlen(text) > size) {
    // Too wide for the key, as a .DBF numeric field shows it.
    std::memset(key, '*', size);
    return kvSuccess;
  }
  // Padding blanks become zeros, so equal-width digit text compares as the numbers do.
  for (uint16_t i = 0; i < size; ++i) key[i] = uint8_t(text[i] == ' ' ? '0' : text[i]);
  // Dates never take the flip. Numbers take it when negative or when descending, but not both.
  bool negative = keyType_ != 'D' && number < 0;
  // Each byte becomes 0x5C minus itself: digits 0..9 (0x30-0x39) map to 0x2C down to 0x23, '-' to
  // 0x2F and '.' stays 0x2E. Every flipped byte falls below the digit '0'.
  if (negative != (descending_ != 0) && keyType_ != 'D')
    for (uint16_t i = 0; i < size; ++i) key[i] = uint8_t(0x5C - key[i]);
  return kvSuccess;
}

// For N and F keys, a range of values maps onto a range of keys only when neither end is negative,
// because makeKey byte-flips negative values. Other key types always answer true.
bool DbfNtxDesc::rangeFollowsValues(double low, double high) const {
  if (keyType_ != 'N' && keyType_ != 'F') return true;
  return low >= 0 && high >= 0;
}

// ---------------------------------------------------------------- pages

uint16_t DbfNtxDesc::getPageKeyCount(const uint8_t* page) const { return count(page); }

// A page starts with a 16-bit item count, then a table of 16-bit offsets with one slot per item
// plus one for the rightmost child. Slot i points at item i: its first four bytes are the child
// before it, the next four the record number, then the key. The slots may name the items in any
// order, so every access goes through the table.
const uint8_t* DbfNtxDesc::itemAt(const uint8_t* page, uint32_t i) const { return page + kvGetU16LE(page + 2 + 2 * i); }
uint8_t* DbfNtxDesc::itemAt(uint8_t* page, uint32_t i) const { return page + kvGetU16LE(page + 2 + 2 * i); }
// Slot count(page) has only its child field in use: the page's rightmost subtree.
uint32_t DbfNtxDesc::childOf(const uint8_t* page, uint32_t i) const { return kvGetU32LE(itemAt(page, i)); }
uint32_t DbfNtxDesc::recordOf(const uint8_t* page, uint32_t i) const { return kvGetU32LE(itemAt(page, i) + 4); }

// An empty page with the offset table in slot order, item i at 2 * maxKeys_ + 4 + i * entrySize_,
// the same layout writeNewHeader gives the root.
void DbfNtxDesc::freshPage(uint8_t* page) const {
  std::memset(page, 0, ntxPageBytes);
  for (uint32_t i = 0; i <= maxKeys_; ++i) kvPutU16LE(page + 2 + 2 * i, uint16_t(2 * maxKeys_ + 4 + i * entrySize_));
}

// Unpacks the items in slot order, plus the child of slot n into last; the record and key of that
// slot are not read.
void DbfNtxDesc::readItems(const uint8_t* page, Items* out) const {
  uint16_t n = count(page);
  out->items.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    out->items[i].child = childOf(page, i);
    out->items[i].record = recordOf(page, i);
    std::memcpy(out->items[i].key, keyOf(page, i), keyLength_);
  }
  out->last = childOf(page, n);
}

// Rebuilds the page from a fresh table, so any earlier slot order is replaced by slot order. The
// caller keeps the item count at or below maxKeys_, because slot n must still exist for last.
void DbfNtxDesc::writeItems(uint8_t* page, const Items& items) const {
  freshPage(page);
  uint32_t n = uint32_t(items.items.size());
  kvPutU16LE(page, uint16_t(n));
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* item = itemAt(page, i);
    kvPutU32LE(item, items.items[i].child);
    kvPutU32LE(item + 4, items.items[i].record);
    std::memcpy(item + 8, items.items[i].key, keyLength_);
  }
  kvPutU32LE(itemAt(page, n), items.last);
}

KvStatus DbfNtxDesc::checkPage(const TreeInfo* level) {
  const uint8_t* page = level->page;
  uint32_t n = count(page);
  // More items than a page allows would make the table walks below run past it.
  if (n > maxKeys_) return invalid();
  // Every offset of the table: behind the table, the whole item within the
  // page, no two items overlapping (a write would run into another).
  uint16_t offsets[ntxPageBytes / 2];
  uint32_t tableEnd = 2 + 2 * (maxKeys_ + 1u);
  for (uint32_t i = 0; i <= maxKeys_; ++i) {
    offsets[i] = kvGetU16LE(page + 2 + 2 * i);
    if (offsets[i] < tableEnd || offsets[i] + uint32_t(entrySize_) > ntxPageBytes) return invalid();
  }
  // Sorting a copy lets overlap be tested between neighbours only. Unused slots take part too,
  // since a later insert writes into them.
  std::sort(offsets, offsets + maxKeys_ + 1);
  for (uint32_t i = 1; i <= maxKeys_; ++i)
    if (uint32_t(offsets[i]) < offsets[i - 1] + uint32_t(entrySize_)) return invalid();
  // A leaf has no children, an interior page a valid one at every position.
  bool leaf = childOf(page, 0) == 0;
  for (uint32_t i = 0; i <= n; ++i) {
    uint32_t child = childOf(page, i);
    if (leaf ? child != 0 : !validPageOffset(child)) return invalid();
  }
  // Only the root may be empty; items name records, keys in order.
  if (n == 0 && level->pageNo != root_) return invalid();
  for (uint32_t i = 0; i < n; ++i) {
    if (recordOf(page, i) == 0) return invalid();
    if (i > 0 && compareKeys(keyOf(page, i - 1), keyOf(page, i)) > 0) return invalid();
  }
  return kvSuccess;
}

KvStatus DbfNtxDesc::checkChild(const TreeInfo* parent, const TreeInfo* child) {
  // Position p of the parent leads to the keys between its items p - 1
  // and p (equal keys may stand on both sides).
  const uint32_t n = count(parent->page), keys = count(child->page);
  const int32_t p = parent->position;
  // Rejects a parent that is a leaf, a position outside its child slots, and a child without
  // items, since only the root may be empty.
  if (childOf(parent->page, 0) == 0 || p < 0 || uint32_t(p) > n) return invalid();
  if (keys == 0) return invalid();
  // Only the child's first and last keys are compared with the parent items around position p.
  if (p > 0 && compareKeys(keyOf(parent->page, uint32_t(p) - 1), keyOf(child->page, 0)) > 0) return invalid();
  if (uint32_t(p) < n && compareKeys(keyOf(child->page, keys - 1), keyOf(parent->page, uint32_t(p))) > 0)
    return invalid();
  return kvSuccess;
}

// Turns a byte offset from the file into a page number only after validPageOffset accepts it, then
// puts that page on the cursor's path.
KvStatus DbfNtxDesc::pushChild(DbfIndexCursor* cursor, uint32_t offset, TreeInfo** level) {
  *level = nullptr;
  if (!validPageOffset(offset)) return invalid();
  return pushPage(cursor, offset / dbfIndexPageUnit, level);
}

// Reads and checks a page that does not go on the cursor's path, such as a sibling or the child a
// root collapses into. The caller gets the level and must hand it back with freeLevel.
KvStatus DbfNtxDesc::readSide(uint32_t offset, TreeInfo** out) {
  *out = nullptr;
  if (!validPageOffset(offset)) return invalid();
  TreeInfo* level = takeLevel();
  if (!level) return kvFailure;
  if (file_->readPage(offset / dbfIndexPageUnit, level->page, ntxPageBytes) != kvSuccess) {
    freeLevel(level);
    return kvFailure;
  }
  level->pageNo = offset / dbfIndexPageUnit;
  level->generation = 0;
  if (checkPage(level) != kvSuccess) {
    // Cleared before the level goes back, so it no longer names the rejected page.
    level->pageNo = 0;
    freeLevel(level);
    return kvFailure;
  }
  *out = level;
  return kvSuccess;
}

// ---------------------------------------------------------------- walks

KvStatus DbfNtxDesc::descendLeftmost(DbfIndexCursor* cursor, uint32_t offset) {
  // Follows child slot 0 from offset down to a leaf, pushing each page at position 0, so the
  // cursor ends on the smallest key of that subtree.
  TreeInfo* level = nullptr;
  for (;;) {
    if (pushChild(cursor, offset, &level) != kvSuccess) return kvFailure;
    level->position = 0;
    if (childOf(level->page, 0) == 0) return kvSuccess;
    offset = childOf(level->page, 0);
  }
}

// Moves the cursor to the next item in key order. more is false once the walk has passed the last
// item, and the path is then empty.
KvStatus DbfNtxDesc::advance(DbfIndexCursor* cursor, bool* more) {
  *more = false;
  TreeInfo* level = cursor->top;
  if (!level) return kvSuccess;
  // Child slot i comes before item i and slot i + 1 after it.
  uint32_t i = uint32_t(level->position);
  if (childOf(level->page, 0) != 0) {
    // After an interior item: the first item of the subtree behind it.
    level->position = int32_t(i + 1);
    if (descendLeftmost(cursor, childOf(level->page, i + 1)) != kvSuccess) return kvFailure;
  } else {
    // When a page runs out, its parent's position already names the item that follows the finished
    // subtree, so popping is all the climb needs.
    level->position = int32_t(i + 1);
  }
  // Climb past the pages whose items are all behind.
  while (cursor->top && uint32_t(cursor->top->position) >= count(cursor->top->page)) popLevel(cursor);
  *more = cursor->top != nullptr;
  return kvSuccess;
}

// Finds a lower bound. On each page the search by halves finds the first item whose key is not
// below key, and the walk goes down the child slot at that position. If the leaf position ends
// past its last item, the pops below leave the cursor on the ancestor item that follows. If every
// key is smaller, the path ends empty.
KvStatus DbfNtxDesc::seekFirst(DbfIndexCursor* cursor, const uint8_t* key) {
  releasePath(cursor);
  uint32_t offset = root_ * dbfIndexPageUnit;
  TreeInfo* level = nullptr;
  for (;;) {
    if (pushChild(cursor, offset, &level) != kvSuccess) return kvFailure;
    const uint8_t* page = level->page;
    uint32_t low = 0, high = count(page);
    while (low < high) {
      uint32_t middle = (low + high) / 2;
      if (compareKeys(keyOf(page, middle), key) < 0) low = middle + 1;
      else high = middle;
    }
    level->position = int32_t(low);
    if (childOf(page, 0) == 0) break;
    offset = childOf(page, low);
  }
  while (cursor->top && uint32_t(cursor->top->position) >= count(cursor->top->page)) popLevel(cursor);
  return kvSuccess;
}

const uint8_t* DbfNtxDesc::keyAtCursor(DbfIndexCursor* cursor) {
  TreeInfo* level = cursor->top;
  // Null when the cursor is empty or stands past its page's last item.
  if (!level || level->position < 0 || uint32_t(level->position) >= count(level->page)) return nullptr;
  return keyOf(level->page, uint32_t(level->position));
}

// Returns the next record in key order, starting at the smallest key when the cursor has no path.
// Record 0 with success means the end. The path stays for the next call.
KvStatus DbfNtxDesc::nextKey(DbfIndexCursor* cursor, uint32_t* record) {
  *record = 0;
  bool more = false;
  if (!cursor->top) {
    if (descendLeftmost(cursor, root_ * dbfIndexPageUnit) != kvSuccess) {
      releasePath(cursor);
      return kvFailure;
    }
    while (cursor->top && uint32_t(cursor->top->position) >= count(cursor->top->page)) popLevel(cursor);
    // An empty root is popped at once, so an empty index ends on the first call.
    more = cursor->top != nullptr;
  } else if (advance(cursor, &more) != kvSuccess) {
    releasePath(cursor);
    return kvFailure;
  }
  if (!more) return kvSuccess;
  *record = recordOf(cursor->top->page, uint32_t(cursor->top->position));
  // Record 0 names no row, so it is taken as a bad index and the path is dropped.
  if (*record == 0) {
    releasePath(cursor);
    return invalid();
  }
  return kvSuccess;
}

KvStatus DbfNtxDesc::compareCurrentKey(DbfIndexCursor* cursor, const uint8_t* key, int* result) {
  const uint8_t* current = keyAtCursor(cursor);
  *result = current ? compareKeys(current, key) : 1;
  return kvSuccess;
}

// Leaves the cursor on the lower bound of key. With exact set, only that key itself is accepted;
// otherwise the next key at or above it is. record stays 0 when nothing qualifies.
KvStatus DbfNtxDesc::searchKey(DbfIndexCursor* cursor, const uint8_t* key, uint32_t* record, bool exact) {
  *record = 0;
  if (seekFirst(cursor, key) != kvSuccess) {
    releasePath(cursor);
    return kvFailure;
  }
  const uint8_t* current = keyAtCursor(cursor);
  if (current && (!exact || compareKeys(current, key) == 0))
    *record = recordOf(cursor->top->page, uint32_t(cursor->top->position));
  return kvSuccess;
}

// Looks for the item that has both this key and this record. keyFound tells whether the key is
// present at all, and found whether this record has it. When found, the cursor stands on that
// item.
KvStatus DbfNtxDesc::findItem(DbfIndexCursor* cursor, const uint8_t* key, uint32_t record, bool* found,
                              bool* keyFound) {
  *found = *keyFound = false;
  if (seekFirst(cursor, key) != kvSuccess) return kvFailure;
  // Equal keys run on in key order through leaves and interior pages;
  // their number is bounded by the file's items.
  for (uint32_t steps = 0; steps < dbfIndexMaxEofPage; ++steps) {
    const uint8_t* current = keyAtCursor(cursor);
    if (!current || compareKeys(current, key) != 0) return kvSuccess;
    *keyFound = true;
    if (recordOf(cursor->top->page, uint32_t(cursor->top->position)) == record) {
      *found = true;
      return kvSuccess;
    }
    bool more = false;
    if (advance(cursor, &more) != kvSuccess) return kvFailure;
    if (!more) return kvSuccess;
  }
  // Running out of steps is reported as a bad index.
  return invalid();
}

// ---------------------------------------------------------------- changes

KvStatus DbfNtxDesc::allocatePage(uint32_t* offset) {
  // Free pages are used first. Each free page holds the next one's offset in its first four bytes,
  // put there by releasePage, and 0 ends the list. A next offset that is misaligned, out of range
  // or the head itself stops the list from being followed.
  if (freeList_) {
    uint8_t link[4];
    uint32_t got = 0;
    if (file_->read(freeList_, link, sizeof(link), &got) != kvSuccess) return kvFailure;
    if (got < sizeof(link)) return file_->fail(msgDbfIndexRead);
    uint32_t next = kvGetU32LE(link);
    if (next % dbfIndexPageUnit || (next && !validPageOffset(next)) || next == freeList_) return invalid();
    *offset = freeList_;
    freeList_ = next;
    return kvSuccess;
  }
  // With no free page, pages are appended. The append position is worked out once from the file
  // size and then kept until refreshHeader, startNewTree or restoreChangeState changes it.
  if (nextPage_ == 0) {
    // The end of the file, rounded up to a page; the root stays where it is.
    uint64_t bytes = 0;
    if (file_->size(&bytes) != kvSuccess) return kvFailure;
    // Rounds up to a whole page, and never below two pages, the header and the root; a 2500-byte
    // file, for example, gives 3072.
    bytes = (bytes + ntxPageBytes - 1) / ntxPageBytes * ntxPageBytes;
    if (bytes < 2 * ntxPageBytes) bytes = 2 * ntxPageBytes;
    if (bytes / dbfIndexPageUnit >= dbfIndexMaxEofPage) return invalid();
    nextPage_ = uint32_t(bytes);
  }
  // Both units of the page handed out must stay below the format's limit.
  if (nextPage_ / dbfIndexPageUnit + 2 >= dbfIndexMaxEofPage) return invalid();
  *offset = nextPage_;
  nextPage_ += ntxPageBytes;
  return kvSuccess;
}

KvStatus DbfNtxDesc::releasePage(TreeInfo* level) {
  // The freed page is cleared and linked to the old head before it is written. It becomes the head
  // only when that write worked, so a failed write leaves the list as it was. The new head reaches
  // the file with the next writeHeader.
  std::memset(level->page, 0, ntxPageBytes);
  kvPutU32LE(level->page, freeList_);
  if (writeLevel(level) != kvSuccess) return kvFailure;
  freeList_ = level->pageNo * dbfIndexPageUnit;
  return kvSuccess;
}

// Inserts key with record at the leaf the search reaches and carries splits up the cursor's path,
// adding a root when the root splits. In memory only root_, freeList_ and nextPage_ change; the
// caller writes the header.
KvStatus DbfNtxDesc::insertItem(DbfIndexCursor* cursor, const uint8_t* key, uint32_t record) {
  // Down to the leaf: behind the equal keys, so that they keep the order
  // they came in.
  releasePath(cursor);
  uint32_t offset = root_ * dbfIndexPageUnit;
  TreeInfo* level = nullptr;
  for (;;) {
    if (pushChild(cursor, offset, &level) != kvSuccess) return kvFailure;
    const uint8_t* page = level->page;
    uint32_t low = 0, high = count(page);
    while (low < high) {
      uint32_t middle = (low + high) / 2;
      // <= makes this an upper bound, where seekFirst takes a lower one.
      if (compareKeys(keyOf(page, middle), key) <= 0) low = middle + 1;
      else high = middle;
    }
    level->position = int32_t(low);
    if (childOf(page, 0) == 0) break;
    offset = childOf(page, low);
  }
  Item item;
  item.child = 0;
  item.record = record;
  std::memcpy(item.key, key, keyLength_);
  uint32_t right = 0;  // the page behind the item going in (a split's upper part)
  // Each round inserts item at at->position. On a split, the median and the new page become the
  // item and right for the parent, whose position is the slot that led down here.
  for (TreeInfo* at = cursor->top;; at = at->parent) {
    Items items;
    readItems(at->page, &items);
    uint32_t p = uint32_t(at->position);
    if (p > items.items.size()) return invalid();
    // Item at p with right behind it: the item at p keeps its subtree (the
    // lower part), the one after it takes right.
    uint32_t leftChild = p < items.items.size() ? items.items[p].child : items.last;
    item.child = leftChild;
    if (p < items.items.size()) items.items[p].child = right;
    else items.last = right;
    items.items.insert(items.items.begin() + p, item);
    // The page has room, so only it is written and the tree keeps its shape.
    if (items.items.size() <= maxKeys_) {
      writeItems(at->page, items);
      return writeLevel(at);
    }
    // Split at the half page: the lower items stay, the median goes up,
    // the upper items go to a new page.
    uint32_t h = halfPage_;
    Items upper;
    upper.items.assign(items.items.begin() + h + 1, items.items.end());
    upper.last = items.last;
    Item median = items.items[h];
    items.last = median.child;
    items.items.resize(h);
    uint32_t newPage = 0;
    if (allocatePage(&newPage) != kvSuccess) return kvFailure;
    TreeInfo* fresh = takeLevel();
    if (!fresh) return kvFailure;
    fresh->pageNo = newPage / dbfIndexPageUnit;
    // The new page is written before the lower half replaces the split page.
    writeItems(fresh->page, upper);
    KvStatus status = writeLevel(fresh);
    freeLevel(fresh);
    writeItems(at->page, items);
    if (status != kvSuccess || writeLevel(at) != kvSuccess) return kvFailure;
    item = median;
    right = newPage;
    if (!at->parent) {
      // The root splits: a new root above the two halves.
      uint32_t rootPage = 0;
      if (allocatePage(&rootPage) != kvSuccess) return kvFailure;
      TreeInfo* root = takeLevel();
      if (!root) return kvFailure;
      root->pageNo = rootPage / dbfIndexPageUnit;
      Items top;
      // The old root stays where it is as the lower half. The new root holds the median, with that
      // lower half before it and the new page in its last slot.
      item.child = at->pageNo * dbfIndexPageUnit;
      top.items.push_back(item);
      top.last = right;
      writeItems(root->page, top);
      status = writeLevel(root);
      freeLevel(root);
      if (status != kvSuccess) return kvFailure;
      // The new root reaches the file with the caller's writeHeader.
      root_ = rootPage / dbfIndexPageUnit;
      return kvSuccess;
    }
  }
}

// Climbs from the page an item left, for at most dbfIndexMaxDepth + 1 steps. A non-root page with
// at least halfPage_ items ends the climb. A smaller one borrows from or merges with a sibling
// under the same parent; only a merge takes an item from the parent and goes on to it.
KvStatus DbfNtxDesc::rebalance(DbfIndexCursor*, TreeInfo* level) {
  for (uint32_t steps = 0; level && steps <= dbfIndexMaxDepth; ++steps) {
    TreeInfo* parent = level->parent;
    uint32_t n = count(level->page);
    if (!parent) {
      // A root without items and with a child: the child's page moves into
      // the root's place.
      if (n == 0 && childOf(level->page, 0) != 0) {
        TreeInfo* child = nullptr;
        if (readSide(childOf(level->page, 0), &child) != kvSuccess) return kvFailure;
        // The root keeps its page number, so root_ need not change, and the child's page goes to
        // the free list.
        std::memcpy(level->page, child->page, ntxPageBytes);
        KvStatus status = writeLevel(level);
        if (status == kvSuccess) status = releasePage(child);
        freeLevel(child);
        return status;
      }
      return kvSuccess;
    }
    if (n >= halfPage_) return kvSuccess;
    Items parentItems, own, sibling;
    readItems(parent->page, &parentItems);
    readItems(level->page, &own);
    uint32_t p = uint32_t(parent->position);
    if (p > parentItems.items.size() || parentItems.items.empty()) return invalid();
    // The right sibling is taken when there is one, otherwise the left; the separator is the
    // parent item between the two.
    bool right = p < parentItems.items.size();
    uint32_t separatorAt = right ? p : p - 1;
    // The right sibling is slot p + 1's child, which is last when p + 1 equals the item count; the
    // left one is slot p - 1's child.
    uint32_t siblingOffset = right ? (p + 1 < parentItems.items.size() ? parentItems.items[p + 1].child
                                                                        : parentItems.last)
                                   : parentItems.items[p - 1].child;
    TreeInfo* side = nullptr;
    if (readSide(siblingOffset, &side) != kvSuccess) return kvFailure;
    readItems(side->page, &sibling);
    // The items of both pages in order with the separator between them.
    Items* lower = right ? &own : &sibling;
    Items* upper = right ? &sibling : &own;
    TreeInfo* lowerLevel = right ? level : side;
    TreeInfo* upperLevel = right ? side : level;
    Item separator = parentItems.items[separatorAt];
    // Coming down between the two pages, the separator takes the lower page's last child as the
    // subtree before it.
    separator.child = lower->last;
    std::vector<Item> all(lower->items);
    all.push_back(separator);
    all.insert(all.end(), upper->items.begin(), upper->items.end());
    uint32_t lowerOffset = lowerLevel->pageNo * dbfIndexPageUnit;
    KvStatus status = kvSuccess;
    // The number of items to move so both sides end near even. For example, with halfPage_ 25, a
    // sibling of 25 gives 0 and so a merge, while one of 30 gives (30 - 25 + 1) / 2 = 3. A merge
    // needs a sibling of at most halfPage_ items, so all items plus the separator stay within 2 *
    // halfPage_. readHeader keeps that at or below the page's limit.
    uint32_t m = (uint32_t(sibling.items.size()) + 1 > halfPage_) ? (uint32_t(sibling.items.size()) - halfPage_ + 1) / 2 : 0;
    if (m == 0) {
      // Merge: one page holds them all; the upper page is freed and the
      // parent loses the separator.
      Items merged;
      merged.items = all;
      merged.last = upper->last;
      writeItems(lowerLevel->page, merged);
      parentItems.items.erase(parentItems.items.begin() + separatorAt);
      // The parent slot after the separator led to the upper page. After the erase it sits at
      // separatorAt and now leads to the merged page.
      if (separatorAt < parentItems.items.size()) parentItems.items[separatorAt].child = lowerOffset;
      else parentItems.last = lowerOffset;
      writeItems(parent->page, parentItems);
      status = writeLevel(lowerLevel);
      if (status == kvSuccess) status = releasePage(upperLevel);
      if (status == kvSuccess) status = writeLevel(parent);
      freeLevel(side);
      if (status != kvSuccess) return kvFailure;
      parent->position = int32_t(separatorAt);
      // The parent lost an item, so it may now be short itself.
      level = parent;
      continue;
    }
    // Borrow: m items move through the parent.
    uint32_t lowerCount = right ? uint32_t(own.items.size()) + m : uint32_t(sibling.items.size()) - m;
    Items newLower, newUpper;
    newLower.items.assign(all.begin(), all.begin() + lowerCount);
    newLower.last = all[lowerCount].child;
    newUpper.items.assign(all.begin() + lowerCount + 1, all.end());
    newUpper.last = upper->last;
    // The parent keeps its item count, so a borrow ends the climb.
    Item newSeparator = all[lowerCount];
    newSeparator.child = lowerOffset;
    parentItems.items[separatorAt] = newSeparator;
    writeItems(lowerLevel->page, newLower);
    writeItems(upperLevel->page, newUpper);
    writeItems(parent->page, parentItems);
    status = writeLevel(lowerLevel);
    if (status == kvSuccess) status = writeLevel(upperLevel);
    if (status == kvSuccess) status = writeLevel(parent);
    freeLevel(side);
    return status;
  }
  return kvSuccess;
}

// The same key and record already in the index counts as a bad index. Under the unique property, a
// key already present is not added again and the call still succeeds. After an insert the header
// gets the new root, free-list head and version. Any failure marks the kept pages stale, so they
// are read again.
KvStatus DbfNtxDesc::insertKey(DbfIndexCursor* cursor, const uint8_t* key) {
  uint32_t record = cursor->record();
  bool found = false, keyFound = false;
  KvStatus status = findItem(cursor, key, record, &found, &keyFound);
  if (status == kvSuccess && found) status = invalid();
  if (status == kvSuccess && keyFound && isUniqueProperty()) {
    releasePath(cursor);
    return kvSuccess;
  }
  if (status == kvSuccess) status = insertItem(cursor, key, record);
  if (status == kvSuccess) status = writeHeader();
  releasePath(cursor);
  if (status != kvSuccess) markStale();
  return status;
}

// A missing item is no error under the unique property, where a record may have been left out on
// insert; otherwise it raises msgDbfKeyNotFound.
KvStatus DbfNtxDesc::deleteKey(DbfIndexCursor* cursor, const uint8_t* key) {
  bool found = false, keyFound = false;
  KvStatus status = findItem(cursor, key, cursor->record(), &found, &keyFound);
  if (status == kvSuccess && !found) {
    releasePath(cursor);
    if (isUniqueProperty()) return kvSuccess;
    addOdbcError(stateGeneral, msgDbfKeyNotFound);
    return kvFailure;
  }
  TreeInfo* level = cursor->top;
  if (status == kvSuccess && childOf(level->page, 0) != 0) {
    // An interior item takes the last item of its left subtree's rightmost
    // leaf, which goes from there.
    TreeInfo* interior = level;
    uint32_t i = uint32_t(interior->position);
    // Child slot i lies before item i, and the walk then follows each page's last slot.
    uint32_t offset = childOf(interior->page, i);
    TreeInfo* at = nullptr;
    for (;;) {
      if ((status = pushChild(cursor, offset, &at)) != kvSuccess) break;
      uint32_t n = count(at->page);
      at->position = int32_t(n);
      if (childOf(at->page, 0) == 0) {
        if (n == 0) status = invalid();
        else at->position = int32_t(n - 1);
        break;
      }
      offset = childOf(at->page, n);
    }
    if (status == kvSuccess) {
      uint8_t* target = itemAt(interior->page, i);
      const uint8_t* source = itemAt(at->page, uint32_t(at->position));
      // Record and key are copied but the child offset in the first four bytes stays, so the
      // interior item keeps its subtree.
      std::memcpy(target + 4, source + 4, 4u + keyLength_);
      status = writeLevel(interior);
      // The item to remove is now the moved one, at the leaf.
      level = at;
    }
  }
  if (status == kvSuccess) {
    Items items;
    readItems(level->page, &items);
    items.items.erase(items.items.begin() + level->position);
    writeItems(level->page, items);
    status = writeLevel(level);
  }
  // Rebalancing starts at the page that lost the item, before the header records the root and the
  // free-list head.
  if (status == kvSuccess) status = rebalance(cursor, level);
  if (status == kvSuccess) status = writeHeader();
  releasePath(cursor);
  if (status != kvSuccess) markStale();
  return status;
}

// ---------------------------------------------------------------- build and check

KvStatus DbfNtxDesc::startNewTree(DbfIndexCursor* cursor) {
  // Starts a build over with a fresh empty root in the page after the header and no free pages.
  // Later pages come from the third page on, whatever the file held there.
  releasePath(cursor);
  TreeInfo* level = takeLevel();
  if (!level) return kvFailure;
  level->pageNo = ntxPageBytes / dbfIndexPageUnit;
  freshPage(level->page);
  KvStatus status = writeLevel(level);
  freeLevel(level);
  root_ = ntxPageBytes / dbfIndexPageUnit;
  freeList_ = 0;
  nextPage_ = 2 * ntxPageBytes;
  lastLive_ = false;
  stateFlags_ &= ~uint32_t(stateLiveSeen);
  if (status == kvSuccess) status = writeHeader();
  return status;
}

// Keys come in sorted during a build. Under a unique property or constraint, each key after the
// first is checked against the one before by checkSortedDuplicate, which may fail or ask to skip
// it. Either way, the new key becomes the one remembered.
KvStatus DbfNtxDesc::appendBuiltKey(DbfIndexCursor* cursor, const uint8_t* key, bool live) {
  if ((isUniqueProperty() || isUniqueConstraint()) && haveLast_) {
    bool skip = false;
    KvStatus status = checkSortedDuplicate(lastKey_, key, lastLive_, live, &skip);
    lastLive_ = live;
    std::memcpy(lastKey_, key, keyLength_);
    if (status != kvSuccess) return kvFailure;
    if (skip) return kvSuccess;
  } else {
    // The first key of a build takes this branch, which sets haveLast_.
    lastLive_ = live;
    std::memcpy(lastKey_, key, keyLength_);
    haveLast_ = true;
  }
  // Each key goes in by a full descent from the root, as a normal insert does.
  KvStatus status = insertItem(cursor, key, cursor->record());
  releasePath(cursor);
  return status;
}

// Clears haveLast_, so the next build's first key is not compared with this build's last. Then
// writes the header with the built tree's root and free list.
KvStatus DbfNtxDesc::finishBuild(DbfIndexCursor* cursor) {
  releasePath(cursor);
  haveLast_ = false;
  return writeHeader();
}

KvStatus DbfNtxDesc::verifyPage(uint32_t pageNo, uint32_t depth, DbfVerifyState* state) {
  return verifyNode(pageNo * dbfIndexPageUnit, depth, state);
}

// Walks the subtree in key order: child slot i, then item i. It fails on a depth beyond the limit,
// a page seen twice, or a page at depth above 1 with fewer than halfPage_ items. It also fails on
// leaves at unequal depths, a record 0, or a key below the one before, which state carries across
// pages.
KvStatus DbfNtxDesc::verifyNode(uint32_t offset, uint32_t depth, DbfVerifyState* state) {
  if (depth > dbfIndexMaxDepth || !validPageOffset(offset)) return file_->invalid();
  uint32_t pageNo = offset / dbfIndexPageUnit;
  if (pageNo + 1 >= state->visitedPages) return file_->invalid();
  // A page spans two units of the visited bitmap and both are marked, so a page reached twice, by
  // a loop or by two parents, fails.
  for (uint32_t half = 0; half < 2; ++half) {
    unsigned char& seen = state->visited[(pageNo + half) / 8];
    if (seen & (1u << ((pageNo + half) % 8))) return file_->invalid();
    seen = uint8_t(seen | (1u << ((pageNo + half) % 8)));
  }
  TreeInfo* level = nullptr;
  if (readSide(offset, &level) != kvSuccess) return kvFailure;
  KvStatus status = kvSuccess;
  uint32_t n = count(level->page);
  bool leaf = childOf(level->page, 0) == 0;
  if (depth > 1 && n < halfPage_) status = file_->invalid();
  if (status == kvSuccess && depth > 1 && n == 0) status = file_->invalid();
  state->keyCount += n;
  if (status == kvSuccess && leaf) {
    // 0xFFFF means no leaf has been seen yet; the first leaf's depth becomes the one every other
    // leaf must share.
    if (state->leafDepth == 0xFFFF) state->leafDepth = depth;
    else if (state->leafDepth != depth) status = file_->invalid();
  }
  for (uint32_t i = 0; status == kvSuccess && i <= n; ++i) {
    if (!leaf) status = verifyNode(childOf(level->page, i), depth + 1, state);
    if (status != kvSuccess || i == n) break;
    const uint8_t* key = keyOf(level->page, i);
    if (recordOf(level->page, i) == 0) status = file_->invalid();
    else if (state->haveLastKey && compareKeys(state->lastKey, key) > 0) status = file_->invalid();
    std::memcpy(state->lastKey, key, keyLength_);
    state->haveLastKey = true;
  }
  freeLevel(level);
  return status;
}

// ---------------------------------------------------------------- locks

KvStatus DbfNtxDesc::lockForWrite(DbfIndexCursor*) {
  // Takes the lock byte once per handle, records it on the file, then rereads the header so that
  // others' changes are seen before any write. If that fails, the lock is let go again.
  if (indexFlags_ & indexWriteLocked) return kvSuccess;
  if (dbfIndexHoldLockByte(file_, lockByte()) != kvSuccess) return kvFailure;
  file_->lockOffset = lockByte();
  file_->lockLength = 1;
  indexFlags_ |= indexWriteLocked;
  if (refreshHeader() != kvSuccess) {
    unlockIndexFile();
    return kvFailure;
  }
  return kvSuccess;
}

void DbfNtxDesc::unlockIndexFile() {
  // Does nothing unless this handle holds the write lock.
  if (!(indexFlags_ & indexWriteLocked)) return;
  dbfIndexReleaseLockByte(file_, lockByte());
  file_->lockOffset = 0;
  file_->lockLength = 0;
  indexFlags_ &= ~uint8_t(indexWriteLocked);
}

KvStatus DbfNtxDesc::lockForRead(DbfIndexCursor* cursor) {
  // Read locks belong to a cursor and are counted on the file; the same lock byte is held as for
  // writing.
  if (cursor->readLocked) return kvSuccess;
  if (dbfIndexHoldLockByte(file_, lockByte()) != kvSuccess) return kvFailure;
  ++file_->readLockCount;
  cursor->readLocked = true;
  cursor->readSlot = lockByte();
  // Under this handle's own write lock the index is this handle's.
  if (!(indexFlags_ & indexWriteLocked) && refreshHeader() != kvSuccess) {
    unlockForRead(cursor);
    return kvFailure;
  }
  return kvSuccess;
}

void DbfNtxDesc::unlockForRead(DbfIndexCursor* cursor) {
  if (!cursor->readLocked) return;
  // The count is never taken below 0.
  if (file_->readLockCount) --file_->readLockCount;
  dbfIndexReleaseLockByte(file_, lockByte());
  cursor->readSlot = 0;
  cursor->readLocked = false;
}

// ---------------------------------------------------------------- a change taken back

void DbfNtxDesc::keepChangeState(ChangeState* state) const {
  // Adds the values this format changes in memory during an insert or delete: the free-list head,
  // the append position and the version.
  DbfIndexDesc::keepChangeState(state);
  state->format[0] = freeList_;
  state->format[1] = nextPage_;
  state->format[2] = version_;
}

void DbfNtxDesc::restoreChangeState(const ChangeState& state) {
  DbfIndexDesc::restoreChangeState(state);
  // Read back from the slots keepChangeState filled; the version goes back to 16 bits.
  freeList_ = state.format[0];
  nextPage_ = state.format[1];
  version_ = uint16_t(state.format[2]);
}
