// FoxPro compact indexes: the leaf entry codec, compact nodes decoded and
// packed whole, tag headers, the tag directory and its tags, and the lock
// byte of compact files; see fox_cdx.h.
#include "drivers/dbase/index/fox/fox_cdx.h"

#include "base/handles/base_error_list.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbf_index_locks.h"
#include "drivers/dbase/table/dbf_shared_desc.h"
#include "util/byte_order.h"
#include "util/charsets/charset_oem.h"

#include <cstring>
#include <strings.h>

namespace {

// Byte offsets of the fields in a tag header (tag…At) and in a leaf node (leaf…At). The first
// tagFieldBytes bytes of a header hold the root offset, free-list head, change counter, key length
// and options. That part is read under a lock and rewritten when the whole header is not due.
// Expression offsets stored in the header count from tagExpressionsAt.
enum : uint32_t {
  tagRootAt = 0,
  tagFreeAt = 4,
  tagCounterAt = 8,
  tagKeyLengthAt = 12,
  tagOptionsAt = 14,
  tagKeysAppendedAt = 16,
  tagDistinctAt = 20,
  tagOrderAt = 502,
  tagForOffsetAt = 504,
  tagForLengthAt = 506,
  tagKeyOffsetAt = 508,
  tagKeyLengthTextAt = 510,
  tagExpressionsAt = 512,
  tagFieldBytes = 16,
  leafFreeAt = 12,
  leafRecordMaskAt = 14,
  leafDuplicateMaskAt = 18,
  leafTrailingMaskAt = 19,
  leafRecordBitsAt = 20,
  leafDuplicateBitsAt = 21,
  leafTrailingBitsAt = 22,
  leafEntryBytesAt = 23,
  maxExpressionText = 255,
  directoryKeyLength = 10,
};

// Widths of an empty leaf by the highest set bit of the key length.
const FoxLeafWidths emptyLeafWidths[8] = {
    {14, 1, 1, 2}, {12, 2, 2, 2}, {18, 3, 3, 3}, {16, 4, 4, 3},
    {14, 5, 5, 3}, {12, 6, 6, 3}, {18, 7, 7, 4}, {16, 8, 8, 4},
};

// Reads the four width counts a leaf stores after its masks; decodeLeaf checks them with
// widthsValid before using them.
FoxLeafWidths widthsOf(const uint8_t* page) {
  return FoxLeafWidths{page[leafRecordBitsAt], page[leafDuplicateBitsAt], page[leafTrailingBitsAt],
                       page[leafEntryBytesAt]};
}

// Writes the counts and the masks made from them together, so the two cannot disagree; 4 duplicate
// bits, for instance, give a mask byte of 0x0F.
void putWidths(uint8_t* page, const FoxLeafWidths& w) {
  kvPutU32LE(page + leafRecordMaskAt, foxMask(w.recordBits));
  page[leafDuplicateMaskAt] = uint8_t(foxMask(w.duplicateBits));
  page[leafTrailingMaskAt] = uint8_t(foxMask(w.trailingBits));
  page[leafRecordBitsAt] = w.recordBits;
  page[leafDuplicateBitsAt] = w.duplicateBits;
  page[leafTrailingBitsAt] = w.trailingBits;
  page[leafEntryBytesAt] = w.entryBytes;
}

// Whether the widths can be read at all: the counts fill the entry
// exactly, no entry is over 6 bytes, the counts fit their byte fields.
bool widthsValid(const FoxLeafWidths& w) {
  // For example 16 record bits, 4 duplicate bits and 4 trailing bits fill a 3-byte entry exactly
  // (24 bits). A duplicate or trailing count over 8 bits could not match its one-byte mask field.
  return w.entryBytes >= 2 && w.entryBytes <= foxMaxEntryBytes && w.duplicateBits >= 1 && w.duplicateBits <= 8 &&
         w.trailingBits >= 1 && w.trailingBits <= 8 &&
         uint32_t(w.recordBits) + w.duplicateBits + w.trailingBits == 8u * w.entryBytes;
}

// The expression texts of a new tag header: KEY at 0, FOR behind it.
KvStatus putExpressions(DbfIndexFile* file, uint8_t* header, const unsigned char* keyText,
                        const unsigned char* forText) {
  // A null text counts as empty.
  size_t keyBytes = keyText ? std::strlen(kvC(keyText)) : 0;
  size_t forBytes = forText ? std::strlen(kvC(forText)) : 0;
  // Both texts and their terminating zeros must fit in the expression area; longer texts are
  // reported as an invalid index file.
  if (keyBytes + forBytes > maxExpressionText) return file->invalid();
  // The key text is copied without its zero: every caller cleared the header with newTagHeader
  // first, so the byte behind the text is already zero.
  std::memcpy(header + tagExpressionsAt, keyText ? keyText : kvU(""), keyBytes);
  kvPutU16LE(header + tagKeyOffsetAt, 0);
  // The stored lengths count the terminating zero. A key "NAME" with no FOR gives key length 5,
  // FOR offset 5 and FOR length 1.
  kvPutU16LE(header + tagKeyLengthTextAt, uint16_t(keyBytes + 1));
  if (forBytes) std::memcpy(header + tagExpressionsAt + keyBytes + 1, forText, forBytes);
  kvPutU16LE(header + tagForOffsetAt, uint16_t(keyBytes + 1));
  kvPutU16LE(header + tagForLengthAt, uint16_t(forBytes + 1));
  return kvSuccess;
}

// Starts from all zeros, so a new tag's root, free list, counter and appended-key counts are zero
// until something writes them.
void newTagHeader(uint8_t* header, uint16_t keyLength, uint8_t options, bool descending) {
  std::memset(header, 0, foxTagHeaderBytes);
  kvPutU16LE(header + tagKeyLengthAt, keyLength);
  header[tagOptionsAt] = options;
  header[15] = 1;
  kvPutU16LE(header + tagOrderAt, descending ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------- the codec

FoxLeafWidths foxLeafWidthsFor(uint16_t keyLength) {
  // Picks the table row by the highest set bit from bit 7 down to bit 1. Key length 10 (binary
  // 1010) gives row 3, and length 1 gives row 0.
  uint32_t row = 0;
  for (uint32_t bit = 7; bit >= 1; --bit)
    if (keyLength & (1u << bit)) {
      row = bit;
      break;
    }
  // A length of 256 or more may have none of bits 1 to 7 set (256 has none), so every length from
  // 128 up is sent to the last row here.
  if (keyLength >= 128) row = 7;
  return emptyLeafWidths[row];
}

// Shifting a 32-bit one by 32 places is undefined in C++, so 32 or more bits give all ones
// directly; foxMask(5) is 0x1F.
uint32_t foxMask(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// Packs the record, then the duplicate count, then the trailing count, from the low bit up, and
// writes the entry little-endian. With 16, 4 and 4 bits, record 0x1234, duplicate 2 and trailing 5
// give 0x521234, stored as 34 12 52.
void foxEncodeEntry(uint8_t* entry, const FoxLeafWidths& w, uint32_t record, uint32_t trailing, uint32_t duplicate) {
  uint64_t value = uint64_t(record & foxMask(w.recordBits)) |
                   (uint64_t(duplicate & foxMask(w.duplicateBits)) << w.recordBits) |
                   (uint64_t(trailing & foxMask(w.trailingBits)) << (w.recordBits + w.duplicateBits));
  for (uint32_t b = 0; b < w.entryBytes; ++b) entry[b] = uint8_t(value >> (8 * b));
}

uint32_t foxDecodeEntry(const uint8_t* entry, const FoxLeafWidths& w, uint32_t* trailing, uint32_t* duplicate) {
  // Only the entry's own L bytes are read: the last entry of a full leaf
  // ends at the node's end.
  uint64_t value = 0;
  // Assembled little-endian, the reverse of foxEncodeEntry.
  for (uint32_t b = 0; b < w.entryBytes; ++b) value |= uint64_t(entry[b]) << (8 * b);
  *duplicate = uint32_t(value >> w.recordBits) & foxMask(w.duplicateBits);
  *trailing = uint32_t(value >> (w.recordBits + w.duplicateBits)) & foxMask(w.trailingBits);
  // The record field can be wider than 32 bits. A value that no uint32_t record number can hold
  // decodes as record 0.
  uint64_t recordMask = w.recordBits >= 64 ? ~uint64_t(0) : (uint64_t(1) << w.recordBits) - 1;
  uint64_t record = value & recordMask;
  return record > 0xFFFFFFFFu ? 0 : uint32_t(record);
}

// Counts the significant bits of record and asks for one more entry byte when they fit in
// recordBits plus 8, two otherwise. Over 12 record bits, 0x12345 (17 bits) needs one more byte and
// 0x1234567 (25 bits) needs two. The callers repeat this until the mask covers the record.
uint32_t foxExtraRecordBytes(uint32_t record, uint8_t recordBits) {
  uint32_t bits = 0;
  while (bits < 32 && (record >> bits)) ++bits;
  return bits <= uint32_t(recordBits) + 8 ? 1 : 2;
}

// ---------------------------------------------------------------- levels

FoxTreeInfo::~FoxTreeInfo() {
  // Frees the decoded key and record arrays that newLevel allocated beside the page.
  ramFree(keys);
  ramFree(records);
}

FoxCdxDesc::FoxCdxDesc(DbfSharedDesc* table) : FoxIdxDesc(table) {}
FoxCdxDesc::~FoxCdxDesc() = default;

TreeInfo* FoxCdxDesc::newLevel() {
  auto* level = new FoxTreeInfo;
  if (!level) return nullptr;
  level->page = static_cast<unsigned char*>(ramAlloc(getBufferBytes()));
  // The key and record arrays hold one entry more than a leaf can. This lets insertEntry place the
  // new entry before encodeLeaf decides whether the leaf still fits. A zero key length still gets
  // one byte per entry.
  level->keys = static_cast<uint8_t*>(ramAlloc(uint32_t(foxLeafMaxEntries + 1) * (keyLength_ ? keyLength_ : 1u)));
  level->records = static_cast<uint32_t*>(ramAlloc(uint32_t(foxLeafMaxEntries + 1) * sizeof(uint32_t)));
  // If any of the three allocations fails, the whole level is deleted and null is returned, so
  // callers see a single failure.
  if (!level->page || !level->keys || !level->records) {
    delete level;
    return nullptr;
  }
  return level;
}

// Counts pad bytes at the key's end. With pad byte P, a 4-byte key "AB" followed by P P gives 2,
// and an all-pad key gives the whole key length.
uint32_t FoxCdxDesc::trailingCount(const uint8_t* key) const {
  uint32_t t = 0;
  uint8_t pad = padByte();
  while (t < keyLength_ && key[keyLength_ - 1 - t] == pad) ++t;
  return t;
}

// Counts equal leading bytes, up to limit: "ABCD" against "ABXY" with limit 4 gives 2.
uint32_t FoxCdxDesc::commonPrefix(const uint8_t* key, const uint8_t* previous, uint32_t limit) const {
  // An all-pad previous key shares nothing (its first byte tells most).
  if (previous[0] == padByte() && trailingCount(previous) == keyLength_) return 0;
  uint32_t d = 0;
  while (d < limit && key[d] == previous[d]) ++d;
  return d;
}

// The bytes a leaf stores for key after previous are its length without trailing pads, less the
// prefix it shares with previous. For a 4-byte key "ABC"+pad after "ABX"+pad, n is 3 and the
// shared prefix is 2, so 1 byte is stored. With no previous key, the whole unpadded part is
// stored.
uint32_t FoxCdxDesc::storedBytes(const uint8_t* key, const uint8_t* previous) const {
  uint32_t n = keyLength_ - trailingCount(key);
  return n - (previous && n ? commonPrefix(key, previous, n) : 0);
}

// Turns a leaf page into the level's key and record arrays. It checks the widths, the count and
// each entry against the page, so a damaged leaf is reported invalid instead of being read beyond
// the node.
KvStatus FoxCdxDesc::decodeLeaf(FoxTreeInfo* level) {
  const uint8_t* page = level->page;
  FoxLeafWidths w = widthsOf(page);
  uint32_t count = nodeCount(level);
  uint32_t freeSpace = kvGetU16LE(page + leafFreeAt);
  if (!widthsValid(w) || count > foxLeafMaxEntries || count * w.entryBytes > foxLeafAreaBytes ||
      freeSpace > foxLeafAreaBytes)
    return file_->invalid();
  uint32_t entriesEnd = foxLeafAreaAt + count * w.entryBytes;
  // Entries grow forward from foxLeafAreaAt, while key bytes are packed backward from the node's
  // end; the first entry's bytes come last in the node.
  uint32_t at = foxNodeBytes;  // the stored bytes of the entries so far begin here
  for (uint32_t j = 0; j < count; ++j) {
    uint32_t trailing = 0, duplicate = 0;
    uint32_t record = foxDecodeEntry(page + foxLeafAreaAt + j * w.entryBytes, w, &trailing, &duplicate);
    // The first entry has no predecessor to share bytes with, and no entry can share and pad more
    // than its key length.
    if (duplicate + trailing > keyLength_ || (j == 0 && duplicate)) return file_->invalid();
    uint32_t stored = keyLength_ - duplicate - trailing;
    // Key bytes may not run down into the entry area.
    if (at < entriesEnd + stored) return file_->invalid();
    at -= stored;
    uint8_t* key = level->keys + size_t(j) * keyLength_;
    // Duplicate bytes are copied from the key decoded just before, which is why keys must be
    // decoded in order.
    if (duplicate) std::memcpy(key, key - keyLength_, duplicate);
    std::memcpy(key + duplicate, page + at, stored);
    std::memset(key + duplicate + stored, padByte(), trailing);
    level->records[j] = record;
  }
  // The free space is what lies between the entries and the keys' bytes:
  // a count that is not the leaf's leaves it otherwise.
  if (entriesEnd + freeSpace != at) return file_->invalid();
  // Setting keyBytesKnown to false makes hasRoom measure the packed key bytes again from the
  // arrays.
  level->decodedCount = count;
  level->keyBytesKnown = false;
  return kvSuccess;
}

// Packs the level's decoded arrays back into the page, from entry `from` on. It returns false and
// leaves the page untouched when the records need a wider entry than foxMaxEntryBytes, when the
// count is over the maximum, or when the packed leaf overflows its area. Otherwise it writes the
// widths, free space and count, and caches the key byte total.
bool FoxCdxDesc::encodeLeaf(FoxTreeInfo* level, uint32_t from) {
  uint8_t* page = level->page;
  const FoxLeafWidths stored = widthsOf(page);
  FoxLeafWidths w = stored;
  uint32_t count = level->decodedCount;
  uint32_t largest = 0;
  for (uint32_t j = 0; j < count; ++j) largest = level->records[j] > largest ? level->records[j] : largest;
  // Widens the record field one or two bytes at a time until the largest record number fits, as
  // foxExtraRecordBytes decides.
  while (largest > foxMask(w.recordBits)) {
    uint32_t extra = foxExtraRecordBytes(largest, w.recordBits);
    if (w.entryBytes + extra > foxMaxEntryBytes) return false;
    w.entryBytes = uint8_t(w.entryBytes + extra);
    w.recordBits = uint8_t(w.recordBits + 8 * extra);
  }
  if (count > foxLeafMaxEntries) return false;
  // The entries before from stand in the page as they are, with their key
  // bytes, while the widths stay: only the rest is packed again.
  if (w.entryBytes != stored.entryBytes || w.recordBits != stored.recordBits || from > count ||
      from > nodeCount(level))
    from = 0;
  // Their key bytes: each entry's duplicate and trailing counts, the entry
  // read as one little-endian word where eight bytes lie within the node
  // (every change of a leaf counts the entries before it).
  uint32_t keptBytes = 0;
  // Masks off the bytes of the next entry that an eight-byte read takes in.
  const uint64_t entryMask = w.entryBytes >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * w.entryBytes)) - 1;
  const uint32_t duplicateMask = foxMask(w.duplicateBits), trailingMask = foxMask(w.trailingBits);
  for (uint32_t j = 0; j < from; ++j) {
    const uint8_t* entry = page + foxLeafAreaAt + j * w.entryBytes;
    uint32_t trailing = 0, duplicate = 0;
    // The fast path is used only where the eight-byte read stays inside the node. The last entries
    // go through foxDecodeEntry, which reads only their own bytes.
    if (foxLeafAreaAt + j * w.entryBytes + sizeof(uint64_t) <= foxNodeBytes) {
      uint64_t value = 0;
      for (uint32_t b = 0; b < sizeof(uint64_t); ++b) value |= uint64_t(entry[b]) << (8 * b);
      value &= entryMask;
      duplicate = uint32_t(value >> w.recordBits) & duplicateMask;
      trailing = uint32_t(value >> (w.recordBits + w.duplicateBits)) & trailingMask;
    } else {
      foxDecodeEntry(entry, w, &trailing, &duplicate);
    }
    // keptBytes counts the bytes at the node's end that hold the kept entries' keys; those bytes
    // stay where they are.
    keptBytes += keyLength_ - trailing - duplicate;
  }
  // One pass measures each further key's trailing and duplicate bytes, the
  // next writes them when they fit.
  uint16_t trailing[foxLeafMaxEntries], duplicate[foxLeafMaxEntries];
  uint32_t keyBytes = keptBytes;
  for (uint32_t j = from; j < count; ++j) {
    const uint8_t* key = level->keys + size_t(j) * keyLength_;
    trailing[j] = uint16_t(trailingCount(key));
    uint32_t n = keyLength_ - trailing[j];
    // The first entry and a key that is all pads share no prefix.
    duplicate[j] = uint16_t(j && n ? commonPrefix(key, key - keyLength_, n) : 0);
    keyBytes += n - duplicate[j];
  }
  // For example, 20 entries of 3 bytes with 150 key bytes use 210 bytes. The leaf fits if that is
  // within foxLeafAreaBytes, and what remains is recorded as free space.
  uint32_t used = count * w.entryBytes + keyBytes;
  if (used > foxLeafAreaBytes) return false;
  // New key bytes start just below those of the kept entries.
  uint32_t at = foxNodeBytes - keptBytes;
  const uint32_t entriesFrom = foxLeafAreaAt + from * w.entryBytes;
  // Clears the repacked entries, the free gap and the old bytes of the repacked keys, so the free
  // space holds zeros.
  std::memset(page + entriesFrom, 0, at - entriesFrom);
  for (uint32_t j = from; j < count; ++j) {
    uint32_t bytes = keyLength_ - trailing[j] - duplicate[j];
    at -= bytes;
    std::memcpy(page + at, level->keys + size_t(j) * keyLength_ + duplicate[j], bytes);
    foxEncodeEntry(page + foxLeafAreaAt + j * w.entryBytes, w, level->records[j], trailing[j], duplicate[j]);
  }
  putWidths(page, w);
  kvPutU16LE(page + leafFreeAt, uint16_t(foxLeafAreaBytes - used));
  setNodeCount(level, uint16_t(count));
  level->keyBytes = keyBytes;
  level->keyBytesKnown = true;
  return true;
}

// Checks a node that was just read. Leaves are decoded here, which is why the level is taken as
// non-const. Attribute values above root|leaf are refused.
KvStatus FoxCdxDesc::checkPage(const TreeInfo* constLevel) {
  auto* level = static_cast<FoxTreeInfo*>(const_cast<TreeInfo*>(constLevel));
  if (attributes(level) > (foxAttrRoot | foxAttrLeaf)) return file_->invalid();
  if (!nodeIsLeaf(level)) {
    if (nodeCount(level) > maxKeys_) return file_->invalid();
  } else if (decodeLeaf(level) != kvSuccess) {
    return kvFailure;
  }
  return checkEntries(level);
}

// Leaf keys come from the arrays that decodeLeaf filled, each keyLength_ bytes long with its pads
// restored; internal nodes are read by the base class.
const uint8_t* FoxCdxDesc::entryKey(TreeInfo* level, uint32_t i) {
  if (!nodeIsLeaf(level)) return FoxIdxDesc::entryKey(level, i);
  return static_cast<FoxTreeInfo*>(level)->keys + size_t(i) * keyLength_;
}

uint32_t FoxCdxDesc::entryRecordNumber(TreeInfo* level, uint32_t i) {
  if (!nodeIsLeaf(level)) return FoxIdxDesc::entryRecordNumber(level, i);
  return static_cast<FoxTreeInfo*>(level)->records[i];
}

// Tells whether inserting key and record at position i keeps the leaf within its area, worked out
// from the decoded arrays without packing. The widths grow for the record just as encodeLeaf would
// grow them.
bool FoxCdxDesc::hasRoom(TreeInfo* base, uint32_t i, const uint8_t* key, uint32_t record) {
  if (!nodeIsLeaf(base)) return FoxIdxDesc::hasRoom(base, i, key, record);
  auto* level = static_cast<FoxTreeInfo*>(base);
  uint32_t count = level->decodedCount;
  if (count >= foxLeafMaxEntries || i > count) return false;
  FoxLeafWidths w = widthsOf(level->page);
  uint32_t largest = record;
  for (uint32_t j = 0; j < count; ++j) largest = level->records[j] > largest ? level->records[j] : largest;
  while (largest > foxMask(w.recordBits)) {
    uint32_t extra = foxExtraRecordBytes(largest, w.recordBits);
    if (w.entryBytes + extra > foxMaxEntryBytes) return false;
    w.entryBytes = uint8_t(w.entryBytes + extra);
    w.recordBits = uint8_t(w.recordBits + 8 * extra);
  }
  // The packed bytes of the keys as they are, then what the new key
  // changes: its own bytes after its predecessor, and its successor's
  // after it instead of after the predecessor.
  const uint8_t* previous = i ? level->keys + size_t(i - 1) * keyLength_ : nullptr;
  // The packed size is counted once after each decode and afterwards kept by encodeLeaf.
  if (!level->keyBytesKnown) {
    level->keyBytes = 0;
    for (uint32_t j = 0; j < count; ++j)
      level->keyBytes +=
          storedBytes(level->keys + size_t(j) * keyLength_, j ? level->keys + size_t(j - 1) * keyLength_ : nullptr);
    level->keyBytesKnown = true;
  }
  uint32_t keyBytes = level->keyBytes + storedBytes(key, previous);
  if (i < count) {
    const uint8_t* next = level->keys + size_t(i) * keyLength_;
    // Take 4-byte padded keys with previous "AB", next "ABD" and new key "ABC". After previous,
    // next stores 1 byte, and it still stores 1 after the new key. The new key itself adds 1 byte,
    // so the keys grow by 1 byte and the leaf by one entry.
    keyBytes = keyBytes + storedBytes(next, key) - storedBytes(next, previous);
  }
  return (count + 1) * w.entryBytes + keyBytes <= foxLeafAreaBytes;
}

// Inserts into the arrays first and then packs from position i, because the entries before i keep
// their bytes.
KvStatus FoxCdxDesc::insertEntry(TreeInfo* base, uint32_t i, const uint8_t* key, uint32_t record, uint32_t child) {
  if (!nodeIsLeaf(base)) return FoxIdxDesc::insertEntry(base, i, key, record, child);
  auto* level = static_cast<FoxTreeInfo*>(base);
  uint32_t count = level->decodedCount;
  if (count >= foxLeafMaxEntries || i > count) return file_->invalid();
  // There is room for count+1 entries because newLevel sized the arrays one past the leaf maximum.
  std::memmove(level->keys + size_t(i + 1) * keyLength_, level->keys + size_t(i) * keyLength_,
               size_t(count - i) * keyLength_);
  std::memmove(level->records + i + 1, level->records + i, size_t(count - i) * sizeof(uint32_t));
  std::memmove(level->keys + size_t(i) * keyLength_, key, keyLength_);
  level->records[i] = record;
  level->decodedCount = count + 1;
  if (encodeLeaf(level, i)) return kvSuccess;
  // Does not fit: the entry goes again.
  std::memmove(level->keys + size_t(i) * keyLength_, level->keys + size_t(i + 1) * keyLength_,
               size_t(count - i) * keyLength_);
  // encodeLeaf wrote nothing when it failed, so putting the arrays back makes them match the page
  // again.
  std::memmove(level->records + i, level->records + i + 1, size_t(count - i) * sizeof(uint32_t));
  level->decodedCount = count;
  return file_->invalid();
}

// Keeps a copy of the removed key and record, so the leaf can be put back if repacking fails.
KvStatus FoxCdxDesc::removeEntry(TreeInfo* base, uint32_t i) {
  if (!nodeIsLeaf(base)) return FoxIdxDesc::removeEntry(base, i);
  auto* level = static_cast<FoxTreeInfo*>(base);
  uint32_t count = level->decodedCount;
  if (i >= count) return file_->invalid();
  uint8_t key[dbfIndexMaxKeyBytes];
  std::memcpy(key, level->keys + size_t(i) * keyLength_, keyLength_);
  uint32_t record = level->records[i];
  std::memmove(level->keys + size_t(i) * keyLength_, level->keys + size_t(i + 1) * keyLength_,
               size_t(count - 1 - i) * keyLength_);
  std::memmove(level->records + i, level->records + i + 1, size_t(count - 1 - i) * sizeof(uint32_t));
  level->decodedCount = count - 1;
  // Repacks from i: the entries before i keep their bytes, and the successor is packed against its
  // new predecessor.
  if (encodeLeaf(level, i)) return kvSuccess;
  // The successor would need more bytes than the entry gave back (its
  // prefix ran into the removed key's pad bytes): the leaf stays as it was.
  std::memmove(level->keys + size_t(i + 1) * keyLength_, level->keys + size_t(i) * keyLength_,
               size_t(count - 1 - i) * keyLength_);
  std::memmove(level->records + i + 1, level->records + i, size_t(count - 1 - i) * sizeof(uint32_t));
  std::memcpy(level->keys + size_t(i) * keyLength_, key, keyLength_);
  level->records[i] = record;
  level->decodedCount = count;
  return file_->invalid();
}

// Moves the entries from n on into destination for a split. Destination first takes source's
// widths and free-space bytes, so its entries pack with the same widths. Source is then repacked
// from n, which leaves its first n entries in place, and destination is packed again.
KvStatus FoxCdxDesc::moveEntriesRight(TreeInfo* destinationBase, TreeInfo* sourceBase, uint32_t n) {
  if (!nodeIsLeaf(sourceBase)) return FoxIdxDesc::moveEntriesRight(destinationBase, sourceBase, n);
  auto* source = static_cast<FoxTreeInfo*>(sourceBase);
  auto* destination = static_cast<FoxTreeInfo*>(destinationBase);
  uint32_t count = source->decodedCount;
  if (n > count) return file_->invalid();
  std::memcpy(destination->page + leafFreeAt, source->page + leafFreeAt, foxLeafAreaAt - leafFreeAt);
  std::memcpy(destination->keys, source->keys + size_t(n) * keyLength_, size_t(count - n) * keyLength_);
  std::memcpy(destination->records, source->records + n, size_t(count - n) * sizeof(uint32_t));
  destination->decodedCount = count - n;
  source->decodedCount = n;
  // The cached packed-byte totals of both leaves no longer hold after the move.
  destination->keyBytesKnown = source->keyBytesKnown = false;
  // A leaf on either side that does not pack is reported invalid.
  if (!encodeLeaf(source, n) || !encodeLeaf(destination)) return file_->invalid();
  return kvSuccess;
}

// For a leaf, picks where to cut the entries, with the new key placed at i. The halves are
// measured in packed bytes rather than in entry counts.
uint32_t FoxCdxDesc::splitPoint(TreeInfo* base, uint32_t i, const uint8_t* key, uint32_t record) {
  if (!nodeIsLeaf(base)) return FoxIdxDesc::splitPoint(base, i, key, record);
  // The entries with the new one among them are cut where the two halves
  // pack into the nearest byte counts, both fitting a leaf.
  auto* level = static_cast<FoxTreeInfo*>(base);
  uint32_t count = level->decodedCount;
  if (count < 2) return 0;
  FoxLeafWidths w = widthsOf(level->page);
  uint32_t largest = record;
  for (uint32_t j = 0; j < count; ++j) largest = level->records[j] > largest ? level->records[j] : largest;
  // The widths grow as encodeLeaf would grow them, stopping at the largest entry size.
  while (largest > foxMask(w.recordBits) && w.entryBytes < foxMaxEntryBytes) {
    uint32_t extra = foxExtraRecordBytes(largest, w.recordBits);
    w.entryBytes = uint8_t(w.entryBytes + extra);
    w.recordBits = uint8_t(w.recordBits + 8 * extra);
  }
  const uint8_t* keys[foxLeafMaxEntries + 1] = {};
  uint32_t stored[foxLeafMaxEntries + 1] = {};
  // Builds the merged list: the new key at position i, with the stored keys in order around it.
  for (uint32_t j = 0, k = 0; j <= count; ++j) keys[j] = j == i ? key : level->keys + size_t(k++) * keyLength_;
  uint32_t total = 0;
  for (uint32_t j = 0; j <= count; ++j) {
    uint32_t n = keyLength_ - trailingCount(keys[j]);
    // Each key's bytes as packed after its predecessor in the merged list.
    stored[j] = n - (j && n ? commonPrefix(keys[j], keys[j - 1], n) : 0);
    total += stored[j] + w.entryBytes;
  }
  uint32_t best = (count + 1) / 2, bestGap = 0xFFFFFFFF;
  uint32_t left = 0;
  for (uint32_t s = 1; s <= count; ++s) {
    left += stored[s - 1] + w.entryBytes;
    uint32_t first = keyLength_ - trailingCount(keys[s]);
    // Cut s leaves entries 0 to s-1 on the left. The right half's first key has no predecessor
    // there, so it stores its whole unpadded part instead of stored[s]. With total 100, left 48,
    // stored[s] 2 and first 8, the right half needs 58.
    uint32_t right = total - left - stored[s] + first;
    // Cuts where either half would overflow a leaf are skipped; if no cut fits, the middle one is
    // kept.
    if (left > foxLeafAreaBytes || right > foxLeafAreaBytes) continue;
    uint32_t gap = left > right ? left - right : right - left;
    if (gap < bestGap) {
      bestGap = gap;
      best = s;
    }
  }
  // Returns one less than the number of entries left of the cut: with 4 entries and an even cut
  // after 2, the result is 1.
  return best - 1;
}

// Resets the decoded state. A new leaf gets the empty widths for this key length and has its whole
// entry area free.
void FoxCdxDesc::clearNode(TreeInfo* base, bool leaf) {
  FoxIdxDesc::clearNode(base, leaf);
  auto* level = static_cast<FoxTreeInfo*>(base);
  level->decodedCount = 0;
  level->keyBytesKnown = false;
  if (!leaf) return;
  putWidths(level->page, foxLeafWidthsFor(keyLength_));
  kvPutU16LE(level->page + leafFreeAt, foxLeafAreaBytes);
}

// The file's size must be a whole number of nodes and below the page limit; the offset returned is
// where the next node goes.
KvStatus FoxCdxDesc::fileEnd(uint32_t* offset) {
  uint64_t bytes = 0;
  if (file_->size(&bytes) != kvSuccess) return file_->fail(msgDbfIndexRead);
  if (bytes % foxNodeBytes || bytes / foxNodeBytes >= dbfIndexMaxEofPage) return file_->invalid();
  *offset = uint32_t(bytes);
  return kvSuccess;
}

KvStatus FoxCdxDesc::newNode(TreeInfo* level, bool leaf) {
  // Compact files grow at their end; nodes emptied by deletes stay unused.
  if (file_->getEofPage() == 0) {
    // An end page of 0 means the end is unknown, so it is read from the file size; writeHeldHeader
    // and the tag writers reset it to 0.
    uint32_t end = 0;
    if (fileEnd(&end) != kvSuccess) return kvFailure;
    file_->setEofPage(end / foxNodeBytes);
  }
  // Refused when the page after the new one would reach dbfIndexMaxEofPage.
  if (file_->getEofPage() + 1 >= dbfIndexMaxEofPage) return file_->invalid();
  level->pageNo = file_->getEofPage();
  file_->setEofPage(file_->getEofPage() + 1);
  level->position = 0;
  clearNode(level, leaf);
  return kvSuccess;
}

KvStatus FoxCdxDesc::freeNode(TreeInfo*) { return kvSuccess; }

// Counts the keys and the distinct keys appended during a build by comparing each key with the
// last one appended. Equal keys count once only when they arrive one after another: A, A, B gives
// 3 keys and 2 distinct.
void FoxCdxDesc::noteAppendedKey(TreeInfo*, const uint8_t* key) {
  if (++keysAppended_ == 1 || std::memcmp(lastAppended_, key, keyLength_) != 0) ++distinctAppended_;
  std::memcpy(lastAppended_, key, keyLength_);
}

// ---------------------------------------------------------------- header

KvStatus FoxCdxDesc::readTagHeader(DbfIndexFile* file, uint32_t kind, uint32_t headerOffset, uint16_t tagNumber,
                                   unsigned char keyType, unsigned char* keyText, uint32_t size) {
  // The caller gets an empty text unless a key text is copied below.
  if (size) keyText[0] = 0;
  if (initialize(file) != kvSuccess) return kvFailure;
  file->setKind(kind);
  file->setPageSize(foxNodeBytes);
  tagHeaderOffset_ = headerOffset;
  tagNumber_ = tagNumber;
  uint8_t header[foxTagHeaderBytes];
  uint32_t got = 0;
  // An offset that is not on a node boundary is invalid; a failed read returns the read's own
  // failure.
  if (headerOffset % foxNodeBytes || file->read(headerOffset, header, sizeof(header), &got) != kvSuccess)
    return headerOffset % foxNodeBytes ? file->invalid() : kvFailure;
  if (got < sizeof(header)) return file->invalid();
  uint32_t keyLength = kvGetU16LE(header + tagKeyLengthAt);
  bool numeric = keyType != 'C';
  // Non-C keys must be exactly the double key width, and only key types C, N, D and F are
  // accepted.
  if (keyLength == 0 || keyLength > dbfIndexMaxKeyLength(dbfIndexCdx) || (numeric && keyLength != dbfDoubleKeyBytes) ||
      (keyType != 'C' && keyType != 'N' && keyType != 'D' && keyType != 'F'))
    return file->invalid();
  uint32_t root = kvGetU32LE(header + tagRootAt);
  if (root && !validNodeOffset(root)) return file->invalid();
  // The root is kept as a node number; a zero root offset is accepted without the node check.
  root_ = root / foxNodeBytes;
  freeListHead_ = kvGetU32LE(header + tagFreeAt);
  changeCounter_ = kvGetU32LE(header + tagCounterAt);
  // The maxKeys count allows keyLength plus 8 bytes per entry; with 10-byte keys that is 18 bytes.
  // checkPage uses this count to limit the entries of non-leaf nodes.
  uint16_t entrySize = uint16_t(keyLength + 8);
  setKeyForm(keyType, uint16_t(keyLength), entrySize, uint16_t(foxNodeRoomBytes / entrySize));
  // Numeric keys compare as raw bytes over the double key width, with the result clamped to -1, 0
  // or 1.
  if (numeric) keyCompare_ = [](const uint8_t* a, const uint8_t* b) {
    int result = std::memcmp(a, b, dbfDoubleKeyBytes);
    return result < 0 ? -1 : result > 0 ? 1 : 0;
  };
  descending_ = kvGetU16LE(header + tagOrderAt) ? 1 : 0;
  // Of the header's options, only the unique bit becomes a flag; the order word adds the
  // descending flag.
  indexFlags_ = uint8_t((header[tagOptionsAt] & foxOptionUnique) ? indexUniqueProperty : 0);
  if (descending_) indexFlags_ |= indexDescending;
  // The end of the file is found again from its size when a node is first taken.
  file->setEofPage(0);
  if (size) {
    // Zeroing the header's last byte stops any text scan at the end of the header.
    header[foxTagHeaderBytes - 1] = 0;
    uint32_t at = kvGetU16LE(header + tagKeyOffsetAt);
    // The key text's offset must point inside the header.
    if (at >= foxTagHeaderBytes - tagExpressionsAt) return file->invalid();
    const uint8_t* text = header + tagExpressionsAt + at;
    uint32_t length = 0;
    while (length < maxExpressionText && text[length]) ++length;
    // Cut to size - 1 bytes to leave room for the terminating zero.
    if (length >= size) length = size - 1;
    std::memcpy(keyText, text, length);
    keyText[length] = 0;
  }
  return kvSuccess;
}

// Reads the header from the file again on every call, so the text is the file's current one; OEM
// text is converted when oem_ is set.
KvStatus FoxCdxDesc::readTagText(bool forText, unsigned char* text, uint32_t size) {
  if (size) text[0] = 0;
  uint8_t header[foxTagHeaderBytes];
  uint32_t got = 0;
  if (file_->read(tagHeaderOffset_, header, sizeof(header), &got) != kvSuccess) return kvFailure;
  if (got < sizeof(header)) return file_->invalid();
  header[foxTagHeaderBytes - 1] = 0;
  uint32_t at = kvGetU16LE(header + (forText ? tagForOffsetAt : tagKeyOffsetAt));
  if (at >= foxTagHeaderBytes - tagExpressionsAt) return file_->invalid();
  const uint8_t* from = header + tagExpressionsAt + at;
  uint32_t length = 0;
  while (length < maxExpressionText && from[length]) ++length;
  // With size 0 nothing is written; only the header has been checked.
  if (size == 0) return kvSuccess;
  if (length >= size) length = size - 1;
  if (oem_) kvOemToAnsi(text, from, length);
  else std::memcpy(text, from, length);
  text[length] = 0;
  return kvSuccess;
}

KvStatus FoxCdxDesc::getKeyText(unsigned char* text, uint32_t size) { return readTagText(false, text, size); }

// Returns null when the tag lacks the FOR option. Otherwise the text is read into forText_, which
// is allocated once with room for the longest expression and its zero, and kept for later calls.
KvStatus FoxCdxDesc::getFilterCondition(uint8_t** text, FlatFileDesc*) {
  *text = nullptr;
  uint8_t options = 0;
  uint32_t got = 0;
  if (file_->read(tagHeaderOffset_ + tagOptionsAt, &options, 1, &got) != kvSuccess) return kvFailure;
  if (got < 1) return file_->invalid();
  if (!(options & foxOptionFor)) return kvSuccess;
  if (!forText_ && !(forText_ = static_cast<unsigned char*>(ramAlloc(maxExpressionText + 1)))) return kvFailure;
  if (readTagText(true, forText_, maxExpressionText + 1) != kvSuccess) return kvFailure;
  *text = forText_;
  return kvSuccess;
}

// While writes are held, it only notes in headerHeld_ that the header is owed.
KvStatus FoxCdxDesc::writeHeader() {
  if (isHoldingWrites()) {
    headerHeld_ = true;
    return kvSuccess;
  }
  return writeHeldHeader();
}

KvStatus FoxCdxDesc::writeHeldHeader() {
  // The end of the file is read again from its size by the next node
  // taken: other tags of the file, and other processes once the lock is
  // gone, grow it too. Held nodes are written before their header, so the
  // size then counts them.
  file_->setEofPage(0);
  // Only the first tagFieldBytes bytes are rewritten unless cdxWholeHeader is set, as startNewTree
  // sets it; then the appended-key counts are due as well.
  uint32_t length = (cdxFlags_ & cdxWholeHeader) ? uint32_t(foxTagHeaderBytes) : uint32_t(tagFieldBytes);
  uint8_t header[foxTagHeaderBytes];
  uint32_t got = 0;
  // The stored header is read first, so the fields not set here keep their values, and the counter
  // is advanced from the file's value rather than the kept one.
  if (file_->read(tagHeaderOffset_, header, length, &got) != kvSuccess) return kvFailure;
  if (got < length) return file_->invalid();
  kvPutU32LE(header + tagRootAt, root_ * foxNodeBytes);
  kvPutU32LE(header + tagFreeAt, freeListHead_);
  // Readers compare this counter in refreshFromHeader to find out whether their kept pages are
  // stale.
  kvPutU32LE(header + tagCounterAt, kvGetU32LE(header + tagCounterAt) + 1);
  if (cdxFlags_ & cdxWholeHeader) {
    kvPutU32LE(header + tagKeysAppendedAt, keysAppended_);
    kvPutU32LE(header + tagDistinctAt, distinctAppended_);
  }
  if (file_->write(tagHeaderOffset_, header, length) != kvSuccess) return kvFailure;
  // The flags are cleared only after the write succeeds, so a failed write leaves the header still
  // due.
  cdxFlags_ &= ~uint32_t(cdxWholeHeader);
  foxFlags_ &= ~uint32_t(foxHeaderDue);
  return kvSuccess;
}

// A new tree restarts the counts that noteAppendedKey keeps and asks for the whole header, so
// those counts get written.
KvStatus FoxCdxDesc::startNewTree(DbfIndexCursor* cursor) {
  keysAppended_ = 0;
  distinctAppended_ = 0;
  cdxFlags_ |= cdxWholeHeader;
  return FoxIdxDesc::startNewTree(cursor);
}

// ---------------------------------------------------------------- locks

KvStatus FoxCdxDesc::refreshFromHeader() {
  // The kept pages stand only when the look under this lock shows the
  // file as the tag's last one did: the tag's counter could come back to
  // its value.
  bool unchanged = false;
  if (proveKeptState(&unchanged) != kvSuccess) return kvFailure;
  uint8_t bytes[tagFieldBytes];
  uint32_t got = 0;
  if (file_->read(tagHeaderOffset_, bytes, sizeof(bytes), &got) != kvSuccess) return kvFailure;
  if (got < sizeof(bytes)) return file_->invalid();
  // The root and free-list head are taken from the file every time; kept pages are marked stale
  // only when the counter has moved.
  uint32_t root = kvGetU32LE(bytes + tagRootAt);
  if (root && !validNodeOffset(root)) return file_->invalid();
  root_ = root / foxNodeBytes;
  freeListHead_ = kvGetU32LE(bytes + tagFreeAt);
  uint32_t counter = kvGetU32LE(bytes + tagCounterAt);
  if (counter != changeCounter_) {
    changeCounter_ = counter;
    markStale();
  }
  return kvSuccess;
}

// Does nothing when the lock is already held. The flag is set before the header is read so that
// unlockIndexFile, which returns early without the flag, lets go of the byte when the refresh
// fails.
KvStatus FoxCdxDesc::lockForWrite(DbfIndexCursor*) {
  if (indexFlags_ & indexWriteLocked) return kvSuccess;
  if (dbfIndexHoldLockByte(file_, foxCompactLockByte) != kvSuccess) return kvFailure;
  // The file records which byte range the write lock covers.
  file_->lockOffset = foxCompactLockByte;
  file_->lockLength = 1;
  indexFlags_ |= indexWriteLocked;
  if (refreshFromHeader() != kvSuccess) {
    unlockIndexFile();
    return kvFailure;
  }
  return kvSuccess;
}

// Does nothing without the write flag, so calling it a second time is harmless.
void FoxCdxDesc::unlockIndexFile() {
  if (!(indexFlags_ & indexWriteLocked)) return;
  dbfIndexReleaseLockByte(file_, foxCompactLockByte);
  file_->lockOffset = 0;
  file_->lockLength = 0;
  indexFlags_ &= ~uint8_t(indexWriteLocked);
}

// Read locks are kept per cursor: a cursor that already holds one returns at once, and the file
// counts the holders in readLockCount.
KvStatus FoxCdxDesc::lockForRead(DbfIndexCursor* cursor) {
  if (cursor->readLocked) return kvSuccess;
  if (dbfIndexHoldLockByte(file_, foxCompactLockByte) != kvSuccess) return kvFailure;
  ++file_->readLockCount;
  cursor->readLocked = true;
  cursor->readSlot = foxCompactLockByte;
  // Each tag proves what it keeps under its own lock, also when the lock
  // byte was held for another tag of the file already; under this tag's
  // own write lock the tag is this handle's.
  if (!(indexFlags_ & indexWriteLocked) && refreshFromHeader() != kvSuccess) {
    unlockForRead(cursor);
    return kvFailure;
  }
  return kvSuccess;
}

// The holder count is never taken below zero.
void FoxCdxDesc::unlockForRead(DbfIndexCursor* cursor) {
  if (!cursor->readLocked) return;
  if (file_->readLockCount) --file_->readLockCount;
  dbfIndexReleaseLockByte(file_, foxCompactLockByte);
  cursor->readSlot = 0;
  cursor->readLocked = false;
}

// ---------------------------------------------------------------- files and tags

KvStatus FoxCdxDesc::writeNewCompactIdx(DbfIndexFile* file, uint16_t keyLength, uint8_t options, bool descending,
                                        const unsigned char* keyText, const unsigned char* forText) {
  // Writes a new file whose only content is one tag header at offset 0. Its options keep only the
  // unique and FOR bits, and the compact bit is added.
  if (keyLength == 0 || keyLength > dbfIndexMaxKeyLength(dbfIndexCompactIdx)) return file->invalid();
  uint8_t header[foxTagHeaderBytes];
  newTagHeader(header, keyLength, uint8_t((options & (foxOptionUnique | foxOptionFor)) | foxOptionCompact),
               descending);
  if (putExpressions(file, header, keyText, forText) != kvSuccess) return kvFailure;
  file->setKind(dbfIndexCompactIdx);
  file->setEofPage(0);
  return file->write(0, header, sizeof(header));
}

// Writes the header of a new tag directory at offset 0, with directoryKeyLength keys and no
// expressions. A temporary descriptor then opens that directory and starts and finishes an empty
// tree through it.
KvStatus FoxCdxDesc::writeNewCdx(DbfIndexFile* file, DbfSharedDesc* table) {
  uint8_t header[foxTagHeaderBytes];
  newTagHeader(header, directoryKeyLength, foxOptionCompact | foxOptionCdxTag, false);
  if (putExpressions(file, header, nullptr, nullptr) != kvSuccess) return kvFailure;
  file->setKind(dbfIndexCdx);
  file->setEofPage(0);
  if (file->write(0, header, sizeof(header)) != kvSuccess) return kvFailure;
  FoxCdxDesc directory(table);
  if (directory.openTagDirectory(file) != kvSuccess) return kvFailure;
  DbfIndexCursor cursor(&directory, nullptr);
  if (directory.startNewTree(&cursor) != kvSuccess) return kvFailure;
  return directory.finishBuild(&cursor);
}

// The directory is the tag at offset 0 with character keys; its key length must be
// directoryKeyLength and its order ascending.
KvStatus FoxCdxDesc::openTagDirectory(DbfIndexFile* file) {
  if (readTagHeader(file, dbfIndexCdx, 0, 0, 'C', nullptr, 0) != kvSuccess) return kvFailure;
  if (keyLength_ != directoryKeyLength || descending_) return file->invalid();
  foxFlags_ |= foxTagDirectory;
  return kvSuccess;
}

// The name is replaced only after its copy has been allocated, so a failed allocation keeps the
// old name.
KvStatus FoxCdxDesc::openTag(DbfIndexFile* file, const FoxCdxTag& tag, uint16_t tagNumber, unsigned char keyType,
                             unsigned char* keyText, uint32_t size) {
  if (readTagHeader(file, dbfIndexCdx, tag.headerOffset, tagNumber, keyType, keyText, size) != kvSuccess)
    return kvFailure;
  unsigned char* copy = ramAllocStr(tag.name);
  if (!copy) return kvFailure;
  ramFree(name);
  name = copy;
  return kvSuccess;
}

// Walks the directory's keys in order. Each key's record number is the offset of its tag's header
// and must lie on a node boundary. More than limit tags is treated as damage, and names lose the
// trailing spaces of the fixed name field.
KvStatus FoxCdxDesc::readTags(std::vector<FoxCdxTag>* tags, uint32_t limit) {
  tags->clear();
  DbfIndexCursor cursor(this, nullptr);
  for (;;) {
    uint32_t record = 0;
    if (nextKey(&cursor, &record) != kvSuccess) return kvFailure;
    if (!record) return kvSuccess;
    if (tags->size() >= limit || record % foxNodeBytes) return file_->invalid();
    FoxCdxTag tag;
    const uint8_t* key = keyAtCursor(&cursor);
    uint32_t length = foxTagNameBytes;
    while (length && key[length - 1] == ' ') --length;
    if (oem_) kvOemToAnsi(tag.name, key, length);
    else std::memcpy(tag.name, key, length);
    tag.name[length] = 0;
    tag.headerOffset = record;
    tags->push_back(tag);
  }
}

// Writes the new tag's header at the current end of the file, then enters its name in the
// directory with the header's offset as its record number.
KvStatus FoxCdxDesc::addTag(DbfIndexFile* file, DbfSharedDesc* table, const unsigned char* name, uint16_t keyLength,
                            uint8_t options, bool descending, const unsigned char* keyText,
                            const unsigned char* forText, uint32_t* headerOffset) {
  *headerOffset = 0;
  size_t nameLength = std::strlen(kvC(name));
  if (nameLength == 0 || nameLength > foxTagNameBytes || keyLength == 0 ||
      keyLength > dbfIndexMaxKeyLength(dbfIndexCdx))
    return file->invalid();
  FoxCdxDesc directory(table);
  if (directory.openTagDirectory(file) != kvSuccess) return kvFailure;
  uint32_t end = 0;
  if (directory.fileEnd(&end) != kvSuccess) return kvFailure;
  uint8_t header[foxTagHeaderBytes];
  newTagHeader(header, keyLength,
               uint8_t((options & (foxOptionUnique | foxOptionFor)) | foxOptionCompact | foxOptionCdxTag), descending);
  if (putExpressions(file, header, keyText, forText) != kvSuccess) return kvFailure;
  if (file->write(end, header, sizeof(header)) != kvSuccess) return kvFailure;
  // The end page is reset, so the next node is placed after the new header.
  file->setEofPage(0);
  uint8_t key[dbfIndexMaxKeyBytes];
  if (directory.makeKey(name, uint32_t(nameLength), key) != kvSuccess) return kvFailure;
  DbfIndexCursor cursor(&directory, nullptr);
  // fixedRecord makes the directory key carry the header offset rather than a table record.
  cursor.fixedRecord = end;
  if (directory.insertKey(&cursor, key) != kvSuccess) return kvFailure;
  *headerOffset = end;
  return kvSuccess;
}

// Lists tag names only for files whose name's first dot is followed by CDX, in any case: "a.cdx"
// is read, while "a.b.cdx" is not and gives count 0. Each name takes foxTagNameBytes + 1 bytes of
// names.
KvStatus FoxCdxDesc::listTags(const unsigned char* path, bool oem, unsigned char* names, uint32_t slots,
                              uint32_t* count) {
  *count = 0;
  const unsigned char* base = path;
  // base is the part after the last slash or backslash.
  for (const unsigned char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  const unsigned char* dot = reinterpret_cast<const unsigned char*>(std::strchr(kvC(base), '.'));
  if (!dot || strcasecmp(kvC(dot + 1), "CDX") != 0) return kvSuccess;
  DbfIndexFile file(nullptr, nullptr);
  if (file.setPath(path) != kvSuccess || file.open(true) != kvSuccess) return kvFailure;
  // No table is given, because the directory is only read for its names.
  FoxCdxDesc directory(nullptr);
  directory.oem_ = oem;
  std::vector<FoxCdxTag> tags;
  if (directory.openTagDirectory(&file) != kvSuccess || directory.readTags(&tags, foxMaxListedTags) != kvSuccess)
    return kvFailure;
  // Only as many names as there are slots are copied, but count reports every tag, so a caller can
  // see that the list was cut.
  for (uint32_t i = 0; i < tags.size() && i < slots; ++i)
    std::memcpy(names + size_t(i) * (foxTagNameBytes + 1), tags[i].name, foxTagNameBytes + 1);
  *count = uint32_t(tags.size());
  return kvSuccess;
}

// Removes a tag's directory entry by name; the tag's header and nodes are left in the file.
KvStatus FoxCdxDesc::removeTagEntry(DbfIndexFile* file, DbfSharedDesc* table, const unsigned char* name,
                                    uint16_t* remaining) {
  *remaining = 0;
  FoxCdxDesc directory(table);
  std::vector<FoxCdxTag> tags;
  if (directory.openTagDirectory(file) != kvSuccess || directory.readTags(&tags) != kvSuccess) return kvFailure;
  uint8_t key[dbfIndexMaxKeyBytes];
  size_t nameLength = std::strlen(kvC(name));
  if (directory.makeKey(name, uint32_t(nameLength), key) != kvSuccess) return kvFailure;
  DbfIndexCursor cursor(&directory, nullptr);
  uint32_t record = 0;
  // A name longer than the name field cannot be in the directory, so it is taken as not found
  // without a search.
  KvStatus status = nameLength > foxTagNameBytes ? kvSuccess : directory.searchKey(&cursor, key, &record, true);
  // The search path is released before its result is acted on, including on failure.
  directory.releasePath(&cursor);
  if (status != kvSuccess) return kvFailure;
  if (!record) {
    // The directory stays as it is: a missing name is no reason to drop
    // another tag, nor to report one dropped. The message is posted as the
    // .MDX posts it, with its number as the native error.
    addNativeResourceError(stateGeneral, msgDbfTagNotFound);
    return kvFailure;
  }
  cursor.fixedRecord = record;
  // On success, remaining is one less than the size of tags, which was read before the removal and
  // so still counted the removed tag.
  if (directory.deleteKey(&cursor, key) != kvSuccess) return kvFailure;
  *remaining = uint16_t(tags.size() - 1);
  return kvSuccess;
}
