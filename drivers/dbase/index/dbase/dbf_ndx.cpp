// .NDX headers, their update, new headers and the index locks; see
// dbf_ndx.h.
#include "drivers/dbase/index/dbase/dbf_ndx.h"

#include "base/handles/base_error_list.h"
#include "drivers/dbase/connection/dbf_connection.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbf_index_locks.h"
#include "drivers/dbase/table/dbf_shared_desc.h"
#include "util/byte_order.h"
#include "util/charsets/charset_oem.h"

#include <cstring>

namespace {

// What differs between the two headers.
struct NdxForm {
  uint32_t headerBytes;  // bytes the reader takes
  // Offset of the root in the header: 2 in the dBASE II form, 0 in the dBASE III form.
  uint8_t rootAt;
  // The end-of-file page sits at byte 4 in both forms, so one 8-byte read from byte 0 covers root
  // and end for either form.
  uint8_t eofAt;
  bool wide;             // u32 root and end of file (else u16)
  uint8_t keyTextAt;
  uint8_t pageHeader;    // bytes before entry 0 of a page
  uint8_t pointerBytes;  // of the pointer behind a page's keys
  uint16_t message;      // the refusal of a bad header
};
// dBASE II: u16 root at 2 and end at 4, KEY text at 10, 2-byte page header and page pointer.
const NdxForm ndx2Form = {232, 2, 4, false, 10, 2, 2, msgDbfBadNdx2};
// dBASE III: u32 root at 0 and end at 4, KEY text at 24, 4-byte page header and page pointer.
const NdxForm ndx3Form = {248, 0, 4, true, 24, 4, 4, msgDbfBadNdx3};

enum : uint32_t {
  keyTextBytes = 220,
  newHeaderBytes = 512,
  // The K+V gate is the region's last byte: 0x180 + 63 = 0x1BF.
  kvRegionBase = 0x180,            // K+V: the header page's bytes
  // Under K+VVirtual the gate is 0x6FFFFFFF + 63 = 0x7000003E.
  kvVirtualRegionBase = 0x6FFFFFFF,
  // The value of the u16 at 20 that puts the dBASE III unique flag at byte 8 (bit 0x40) instead of
  // byte 23.
  ndx3FormMarker = 2,
};

// Any kind other than dbfIndexNdx2 takes the dBASE III form.
const NdxForm& formOf(uint32_t kind) { return kind == dbfIndexNdx2 ? ndx2Form : ndx3Form; }

// Whether n keys of entry bytes, the page header and the pointer behind
// the keys fit a 512-byte page, and a page holds at least two keys.
bool pageFits(const NdxForm& form, uint32_t maxKeys, uint32_t entrySize) {
  // Example for dBASE III with key length 10: entry size 20 and 25 keys give 4 + 25 * 20 + 4 =
  // 508, which is within 512.
  return maxKeys >= 2 && form.pageHeader + maxKeys * entrySize + form.pointerBytes <= dbfIndexPageUnit;
}

// Callers pass a zeroed 512-byte header, so the byte after the copied KEY text stays 0 and
// terminates it.
KvStatus writeHeaderBytes(DbfIndexFile* file, const unsigned char* header, const unsigned char* keyText,
                          uint32_t keyTextAt, uint32_t limit) {
  unsigned char bytes[newHeaderBytes];
  std::memcpy(bytes, header, sizeof(bytes));
  size_t length = keyText ? std::strlen(kvC(keyText)) : 0;
  // A KEY text longer than the form allows fails before anything is written.
  if (length > limit) return file->invalid();
  if (length) std::memcpy(bytes + keyTextAt, keyText, length);
  // The new file holds only the header page, so the next page to allocate is page 1.
  file->setEofPage(1);
  return file->write(0, bytes, sizeof(bytes));
}

}  // namespace

DbfNdxDesc::DbfNdxDesc(DbfSharedDesc* table) : DbfBtreeDesc(table) {}
DbfNdxDesc::~DbfNdxDesc() = default;

KvStatus DbfNdxDesc::refuse() const { return file_->fail(formOf(file_->getKind()).message); }

KvStatus DbfNdxDesc::takeRootAndEof(uint32_t root, uint32_t eof) {
  // An end of 0 leaves no room even for the header. A root other than 0 must lie below the end:
  // root 4 with end 5 is taken, root 5 with end 5 is refused. A root of 0 (no tree built) passes.
  if (eof == 0 || eof >= dbfIndexMaxEofPage || root >= dbfIndexMaxRootPage || (root && root >= eof)) return refuse();
  root_ = root;
  file_->setEofPage(eof);
  return kvSuccess;
}

KvStatus DbfNdxDesc::writeHeader() {
  // Nothing moved since the last write or note, so no write.
  if (file_->getEofPage() == eofAtStart_ && root_ == rootAtStart_) return kvSuccess;
  if (isHoldingWrites()) {
    // Only noted while writes are held. writeHeldHeader later puts out the root and end current at
    // that time.
    headerHeld_ = true;
  } else if (writeRootAndEof() != kvSuccess) {
    return kvFailure;
  }
  // New baselines, so the next call writes only after a further change.
  eofAtStart_ = file_->getEofPage();
  rootAtStart_ = root_;
  return kvSuccess;
}

KvStatus DbfNdxDesc::writeHeldHeader() { return writeRootAndEof(); }

KvStatus DbfNdxDesc::writeRootAndEof() {
  const NdxForm& form = formOf(file_->getKind());
  unsigned char bytes[8];
  // Root and end lie next to each other in both forms, so one write covers them: 8 bytes from 0,
  // or 4 bytes from 2.
  uint32_t length = form.wide ? 8 : 4;
  if (form.wide) {
    kvPutU32LE(bytes, root_);
    kvPutU32LE(bytes + 4, file_->getEofPage());
  } else {
    kvPutU16LE(bytes, uint16_t(root_));
    kvPutU16LE(bytes + 2, uint16_t(file_->getEofPage()));
  }
  return file_->write(form.rootAt, bytes, length);
}

KvStatus DbfNdxDesc::rereadHeader(bool eof) {
  const NdxForm& form = formOf(file_->getKind());
  unsigned char bytes[8];
  uint32_t got = 0;
  // Eight bytes from 0 hold root and end in both forms (II: bytes 2 to 5; III: bytes 0 to 7).
  if (file_->read(0, bytes, sizeof(bytes), &got) != kvSuccess) return kvFailure;
  if (got < sizeof(bytes)) return refuse();
  uint32_t root = form.wide ? kvGetU32LE(bytes + form.rootAt) : kvGetU16LE(bytes + form.rootAt);
  uint32_t end = form.wide ? kvGetU32LE(bytes + form.eofAt) : kvGetU16LE(bytes + form.eofAt);
  // Without eof the larger end is kept: if this handle knows 12 and the file says 10, 12 stays.
  // takeRootAndEof then checks the root against that end.
  if (takeRootAndEof(root, eof ? end : file_->getEofPage() > end ? file_->getEofPage() : end) != kvSuccess)
    return kvFailure;
  // Every kept page is read again on its next use.
  markStale();
  return kvSuccess;
}

uint32_t DbfNdxDesc::slotRegion() const {
  switch (table_->getDbfConnection()->getLockScheme()) {
    case dbfLockKv: return kvRegionBase;
    case dbfLockKvVirtual: return kvVirtualRegionBase;
    default: return 0;
  }
}

KvStatus DbfNdxDesc::lockForWrite(DbfIndexCursor*) {
  // A handle already holding the write lock takes nothing more and reads nothing again.
  if (indexFlags_ & indexWriteLocked) return kvSuccess;
  uint32_t region = slotRegion();
  if (region) {
    bool oneRegion = false;
    // The reader slots this handle holds are passed in. The call reports whether the region was
    // taken as one, and which bytes were taken one by one, so that unlockIndexFile can release
    // them the same way.
    if (dbfIndexLockRegionForWrite(file_->getHandle(), region, ownSlots_, &oneRegion, &writeBytes_) != kvSuccess)
      return kvFailure;
    if (oneRegion) stateFlags_ |= stateOneRegion;
    else stateFlags_ &= ~uint32_t(stateOneRegion);
    file_->lockOffset = region;
    file_->lockLength = dbfIndexRegionBytes;
  } else {
    if (dbfIndexHoldLockByte(file_) != kvSuccess) return kvFailure;
    file_->lockOffset = dbfIndexLockByte;
    file_->lockLength = 1;
  }
  // Set before the look at the file, so that unlockIndexFile on failure finds the lock to release.
  indexFlags_ |= indexWriteLocked;
  bool unchanged = false;
  if (file_->lookUnchanged(&unchanged) != kvSuccess || (!unchanged && rereadHeader(true) != kvSuccess)) {
    unlockIndexFile();
    return kvFailure;
  }
  return kvSuccess;
}

void DbfNdxDesc::unlockIndexFile() {
  if (!(indexFlags_ & indexWriteLocked)) return;
  uint32_t region = slotRegion();
  if (region) {
    dbfIndexUnlockRegionForWrite(file_->getHandle(), region, (stateFlags_ & stateOneRegion) != 0, writeBytes_);
    writeBytes_ = 0;
    // Reset to the one-region default for the next lock.
    stateFlags_ |= stateOneRegion;
  } else {
    dbfIndexReleaseLockByte(file_);
  }
  file_->lockOffset = 0;
  file_->lockLength = 0;
  indexFlags_ &= ~uint8_t(indexWriteLocked);
}

KvStatus DbfNdxDesc::lockForRead(DbfIndexCursor* cursor) {
  if (cursor->readLocked) return kvSuccess;
  uint32_t region = slotRegion();
  bool taken = false;
  if (region) {
    // Under this handle's own write lock a reader needs no slot.
    if (!(indexFlags_ & indexWriteLocked)) {
      if (dbfIndexLockSlot(file_->getHandle(), region, &cursor->readSlot) != kvSuccess) return kvFailure;
      // Bit (slot - region) marks the slot as this handle's: slot 0x185 under K+V is bit 5.
      ownSlots_ |= uint64_t(1) << (cursor->readSlot - region);
      taken = true;
    }
  } else {
    // Only the first holder of the lock byte looks at the file. Later holders count on the look
    // already taken under the same byte.
    taken = file_->lockByteHolders == 0;
    if (dbfIndexHoldLockByte(file_) != kvSuccess) return kvFailure;
    ++file_->readLockCount;
  }
  cursor->readLocked = true;
  // Under the lock no writer is in the file: a file that shows the look
  // of the last lock still has the root, the end and every page read
  // since, and nothing is read again.
  bool unchanged = false;
  // Nothing is looked at when no lock of this call's own was taken: either under this handle's
  // write lock or as a later holder of the byte.
  if (taken && (file_->lookUnchanged(&unchanged) != kvSuccess || (!unchanged && rereadHeader(false) != kvSuccess))) {
    // A failed look gives the lock back, so the cursor is left unlocked.
    unlockForRead(cursor);
    return kvFailure;
  }
  return kvSuccess;
}

void DbfNdxDesc::unlockForRead(DbfIndexCursor* cursor) {
  if (!cursor->readLocked) return;
  uint32_t region = slotRegion();
  if (region) {
    // A slot of 0 means the read lock was taken under this handle's write lock, with no slot.
    if (cursor->readSlot) {
      dbfIndexUnlock(file_->getHandle(), cursor->readSlot, 1);
      ownSlots_ &= ~(uint64_t(1) << (cursor->readSlot - region));
    }
  } else {
    // The count is kept from going below zero.
    if (file_->readLockCount) --file_->readLockCount;
    dbfIndexReleaseLockByte(file_);
  }
  cursor->readSlot = 0;
  cursor->readLocked = false;
}

void DbfNdxDesc::keepKeyText(const unsigned char* bytes) {
  static_assert(sizeof(keyText_) == keyTextBytes + 1, "the KEY text and its terminator");
  // 220 bytes are copied whatever their content, and the terminator goes at 220.
  std::memcpy(keyText_, bytes, keyTextBytes);
  keyText_[keyTextBytes] = 0;
  keyTextKept_ = true;
}

KvStatus DbfNdxDesc::getKeyText(unsigned char* text, uint32_t size) {
  // With no room at all, not even the terminator is written.
  if (size == 0) return kvSuccess;
  text[0] = 0;
  unsigned char bytes[keyTextBytes + 1] = {0};
  if (keyTextKept_) {
    std::memcpy(bytes, keyText_, sizeof(bytes));
  } else {
    const NdxForm& form = formOf(file_->getKind());
    uint32_t got = 0;
    if (file_->read(form.keyTextAt, bytes, keyTextBytes, &got) != kvSuccess) return kvFailure;
    if (got < keyTextBytes) return file_->invalid();
  }
  uint32_t length = uint32_t(std::strlen(kvC(bytes)));
  // The text is cut to fit with its terminator: a 15-character key into 10 bytes keeps 9.
  if (length >= size) length = size - 1;
  if (oem_) kvOemToAnsi(text, bytes, length);
  else std::memcpy(text, bytes, length);
  text[length] = 0;
  return kvSuccess;
}

// ---------------------------------------------------------------- dBASE II

DbfNdx2Desc::DbfNdx2Desc(DbfSharedDesc* table) : DbfNdxDesc(table) {}
DbfNdx2Desc::~DbfNdx2Desc() = default;

KvStatus DbfNdx2Desc::readHeader(DbfIndexFile* file, unsigned char* keyText, uint32_t size) {
  if (size) keyText[0] = 0;
  if (initialize(file) != kvSuccess) return kvFailure;
  file->setKind(dbfIndexNdx2);
  // NDX pages are always 512 bytes, whatever the header says.
  file->setPageSize(dbfIndexPageUnit);
  unsigned char header[ndx2Form.headerBytes + 1];
  uint32_t got = 0;
  if (file->read(0, header, ndx2Form.headerBytes, &got) != kvSuccess) return kvFailure;
  if (got < ndx2Form.headerBytes) return refuse();
  header[ndx2Form.headerBytes] = 0;
  uint32_t lengthPlus2 = header[6], entrySize = header[7], maxKeys = header[8];
  // A byte at 6 below 3 means a key length of 0. The entry must be exactly key length + 4: key
  // length 10 gives 12, 14, and 36 keys a page (2 + 504 + 2 = 508).
  if (lengthPlus2 < 3 || lengthPlus2 - 2 > dbfIndexMaxKeyLength(dbfIndexNdx2) || entrySize != lengthPlus2 + 2 ||
      !pageFits(ndx2Form, maxKeys, entrySize))
    return refuse();
  if (takeRootAndEof(kvGetU16LE(header + 2), kvGetU16LE(header + 4)) != kvSuccess) return kvFailure;
  // A type byte of 0 is character, anything else numeric.
  setKeyForm(header[9] == 0 ? 'C' : 'F', uint16_t(lengthPlus2 - 2), uint16_t(entrySize), uint16_t(maxKeys));
  // The dBASE II form has no unique property.
  indexFlags_ = 0;
  // Ends the KEY text at byte 230, within the 232 bytes read.
  header[ndx2Form.keyTextAt + keyTextBytes] = 0;
  keepKeyText(header + ndx2Form.keyTextAt);
  if (size) {
    // The copy stops at size - 1 bytes, and the last byte is set to 0 so the text is always
    // terminated.
    std::strncpy(kvC(keyText), kvC(header + ndx2Form.keyTextAt), size - 1);
    keyText[size - 1] = 0;
  }
  return kvSuccess;
}

KvStatus DbfNdx2Desc::writeNewHeader(DbfIndexFile* file, unsigned char type, uint16_t keyLength,
                                     const unsigned char* keyText) {
  if (keyLength == 0 || keyLength > dbfIndexMaxKeyLength(dbfIndexNdx2)) return file->fail(msgDbfBadNdx2);
  unsigned char header[newHeaderBytes] = {0};
  uint32_t entrySize = keyLength + 4u;
  // The root stays 0 from the zeroed header and the end is page 1: a tree a build still has to
  // make.
  kvPutU16LE(header + 4, 1);
  header[6] = uint8_t(keyLength + 2);
  header[7] = uint8_t(entrySize);
  // Key length 10 gives entry 14 and 509 / 14 = 36 keys.
  header[8] = uint8_t(509 / entrySize);
  header[9] = type == 'C' ? 0 : 1;
  file->setKind(dbfIndexNdx2);
  return writeHeaderBytes(file, header, keyText, ndx2Form.keyTextAt, 99);
}

// ---------------------------------------------------------------- dBASE III

DbfNdx3Desc::DbfNdx3Desc(DbfSharedDesc* table) : DbfNdxDesc(table) {}
DbfNdx3Desc::~DbfNdx3Desc() = default;

KvStatus DbfNdx3Desc::readHeader(DbfIndexFile* file, unsigned char* keyText, uint32_t size) {
  if (size) keyText[0] = 0;
  if (initialize(file) != kvSuccess) return kvFailure;
  file->setKind(dbfIndexNdx3);
  file->setPageSize(dbfIndexPageUnit);
  unsigned char header[ndx3Form.headerBytes + 1];
  uint32_t got = 0;
  if (file->read(0, header, ndx3Form.headerBytes, &got) != kvSuccess) return kvFailure;
  if (got < ndx3Form.headerBytes) return refuse();
  header[ndx3Form.headerBytes] = 0;
  uint32_t keyLength = kvGetU16LE(header + 12), maxKeys = kvGetU16LE(header + 14);
  uint32_t entrySize = kvGetU16LE(header + 18);
  // The entry must hold the key and 8 more bytes, with at most 11 more.
  if (keyLength == 0 || keyLength > dbfIndexMaxKeyLength(dbfIndexNdx3) || entrySize < keyLength + 8 ||
      entrySize - keyLength > 11 || !pageFits(ndx3Form, maxKeys, entrySize))
    return refuse();
  if (takeRootAndEof(kvGetU32LE(header), kvGetU32LE(header + 4)) != kvSuccess) return kvFailure;
  setKeyForm(kvGetU16LE(header + 16) == 0 ? 'C' : 'F', uint16_t(keyLength), uint16_t(entrySize), uint16_t(maxKeys));
  // With marker 2 the unique flag is bit 0x40 of byte 8; otherwise any byte at 23 other than 0
  // means unique.
  bool unique = kvGetU16LE(header + 20) == ndx3FormMarker ? (header[8] & indexUniqueProperty) != 0 : header[23] != 0;
  indexFlags_ = unique ? indexUniqueProperty : 0;
  header[ndx3Form.keyTextAt + keyTextBytes] = 0;
  keepKeyText(header + ndx3Form.keyTextAt);
  if (size) {
    std::strncpy(kvC(keyText), kvC(header + ndx3Form.keyTextAt), size - 1);
    keyText[size - 1] = 0;
  }
  return kvSuccess;
}

KvStatus DbfNdx3Desc::writeNewHeader(DbfIndexFile* file, unsigned char type, uint16_t keyLength, bool unique,
                                     const unsigned char* keyText) {
  if (keyLength == 0 || keyLength > dbfIndexMaxKeyLength(dbfIndexNdx3)) return file->fail(msgDbfBadNdx3);
  unsigned char header[newHeaderBytes] = {0};
  // Key length + 8 rounded up to a multiple of 4: 10 gives 20, 13 gives 24. This keeps
  // readHeader's range of 8 to 11 extra bytes.
  uint32_t entrySize = (keyLength + 11u) & ~3u;
  kvPutU32LE(header + 4, 1);
  kvPutU16LE(header + 12, keyLength);
  // 504 is 512 less the 4-byte page header and the 4-byte pointer: entry 20 gives 25 keys a page.
  kvPutU16LE(header + 14, uint16_t(504 / entrySize));
  kvPutU16LE(header + 16, type == 'C' ? 0 : 1);
  kvPutU16LE(header + 18, uint16_t(entrySize));
  // The u16 at 20 stays 0, so readHeader takes the unique flag from byte 23.
  header[23] = unique ? 1 : 0;
  file->setKind(dbfIndexNdx3);
  return writeHeaderBytes(file, header, keyText, ndx3Form.keyTextAt, keyTextBytes);
}
