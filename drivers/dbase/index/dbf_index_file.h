// DbfIndexFile: one open index file of a table, shared by every index or
// tag it holds (all tags of one .MDX or .CDX, the one index of an .NDX,
// .NTX or .IDX), with what those indexes share: the handle, the kind, the
// page size, the end-of-file page and the byte-range locks this handle
// holds on the file.
//
// Page numbers count 512-byte units from the start of the file, whatever
// the page size (an .MDX page of 1024 bytes advances the end of the file
// by 2); page n starts at byte n * 512, computed in 64 bits.
//
// Every read of the file is checked: a page that the file does not hold
// whole is "Error reading index file" (1201) naming the path. Linux locks
// are advisory, so a read never fails because another process locked the
// range; the lock operations probe where a waiting read stood.
#pragma once

#include "util/memory/kv_object.h"
#include "util/os/bos.h"

#include <vector>

class DbfSharedDesc;

// Index kinds: the format of a file, set by its header reader.
enum DbfIndexKind : uint32_t {
  dbfIndexNdx2 = 0,        // dBASE II .NDX
  dbfIndexNdx3 = 1,        // dBASE III .NDX
  dbfIndexMdx = 2,         // dBASE IV .MDX, one index a tag
  dbfIndexNtx = 3,         // Clipper .NTX
  dbfIndexIdx = 4,         // FoxPro standard .IDX
  dbfIndexCompactIdx = 5,  // FoxPro compact .IDX
  dbfIndexCdx = 6,         // FoxPro .CDX, one index a tag
  dbfIndexKindCount = 7,
};

enum : uint32_t {
  dbfIndexPageUnit = 512,        // bytes of one page number step
  dbfIndexMaxKeyBytes = 256,     // room for the longest key of any kind, and more
  dbfIndexMaxEofPage = 1u << 25, // files ending beyond this page are refused
  dbfIndexMaxRootPage = 1u << 28,
  // Bytes at the start of a file that a table open's reads may take from
  // a copy kept by the process (DbfIndexFile::beginOpeningReads): every
  // kind's header, and an .MDX file's first tag entries.
  dbfIndexKeptHeadBytes = 1024,
  // Deepest path from a root to a leaf that is followed. A tree of pages
  // with two children at least stays far below it in any file that fits
  // in 2^25 pages; a deeper path is a cycle of child pointers or a corrupt
  // file.
  dbfIndexMaxDepth = 64,
};

// The largest key length of a kind (.NDX, .MDX and standard .IDX 100,
// .NTX 250, compact .IDX and .CDX 240); 0 for an unknown kind.
uint16_t dbfIndexMaxKeyLength(uint32_t kind);

class DbfIndexFile : public KvObject {
 public:
  // owner: the object that opened the file (not owned). table: the table
  // the file is opened for, or null; it gives the international sort.
  DbfIndexFile(void* owner, DbfSharedDesc* table);
  // Closes the handle.
  ~DbfIndexFile() override;

  // Copies the path (the file's name as opened, for messages and the
  // table's list of files). Out of memory fails.
  KvStatus setPath(const unsigned char* path);
  // Opens the file at the path: read-only, or read-write; exclusive: no
  // other open of the file while it is open (the table is open so).
  KvStatus open(bool readOnly, bool exclusive = false);
  // Takes over a handle the caller opened (CREATE INDEX); it is closed
  // with the file.
  void adopt(int handle) {
    handle_ = handle;
    identityRead_ = false;
    openingReads_ = false;
    look_ = BosFileStamp();
    unchangedSinceOpen_ = false;
  }
  // Closes the handle now (the file is deleted or renamed next).
  void close();

  // Reads length bytes at byte offset; got receives the count, less at the
  // end of the file.
  KvStatus read(uint64_t offset, void* buffer, uint32_t length, uint32_t* got);
  // ---- the reads of a table open (openIndexFile) of a file this object
  // opened (open, not adopt), between these two calls, of bytes within the file's first dbfIndexKeptHeadBytes: they
  // are answered from the copy of those bytes the process kept from an
  // earlier open of the same file while the look this open made at the file
  // (bosFileOpenedStamp, no system call of its own) shows it unchanged
  // since that copy was read (bosFileStampStillHolds); else the first of
  // them reads all those bytes at once and keeps them with that look. Only
  // the unlocked reads of an open may be answered so: the reads under the
  // index lock (the header's root and end of file) always read the file,
  // and so does every read outside the bracket or while a change is kept.
  // A write ends the bracket.
  void beginOpeningReads();
  void endOpeningReads() { openingReads_ = false; }
  // Reads as read does, from the file itself even within the bracket: for
  // a field another process may have written since the bracket's first
  // read (an .MDX file's end, read again for a root beyond the end the
  // open read first).
  KvStatus readCurrent(uint64_t offset, void* buffer, uint32_t length, uint32_t* got);
  // Reads a whole page: a short read is 1201 with the path.
  KvStatus readPage(uint32_t page, void* buffer, uint32_t length);
  // Writes length bytes at byte offset; during a change (beginChange) the
  // bytes are kept until the change ends.
  KvStatus write(uint64_t offset, const void* data, uint32_t length);
  KvStatus writePage(uint32_t page, const void* data, uint32_t length);
  // Writes at once, also during a change: the flags of the lock protocols,
  // which other processes must see while the change is under way.
  KvStatus writeNow(uint64_t offset, const void* data, uint32_t length);
  // The file's size in bytes (with what a change keeps beyond its end).
  KvStatus size(uint64_t* bytes);

  // ---- one change of the file, kept in memory until it is whole
  // Between beginChange and the end of the change, write keeps its bytes
  // instead of writing them, and read sees them over the file's, in the
  // order written. commitChange writes them all, in that order (a failed
  // write stops it: the rest is dropped); abortChange drops them, so that a
  // key change that fails part-way (a damaged page met after others were
  // changed, a record missing) leaves the file as it was. A change that is
  // under way is not begun again (inChange).
  void beginChange();
  KvStatus commitChange();
  void abortChange();
  bool inChange() const { return changing_; }
  // Which file the handle has open (its device and inode), the same in
  // every process that opens it: writers take the locks of several index
  // files in this order (see DbfFileDesc::lockIndex). Read once a handle.
  KvStatus identity(uint64_t* device, uint64_t* inode);

  // ---- what a lock of the file may keep from the last one
  // Whether the file is as it was at the previous look, for a caller that
  // holds the lock every writer of the file takes (so that no change is
  // under way and none comes while the caller reads): one fstat, compared
  // with that look by bosFileStampStillHolds (a look whose times had
  // settled 2.5 seconds; on a file system that is not local, at most a
  // second before). The first look is the
  // open's (what the open read of the file was read after it); a change,
  // a replacement or a look too old answer false. The look becomes the
  // next call's, so that what was read under the lock stays proved current
  // from lock to lock while the file does not change.
  KvStatus lookUnchanged(bool* unchanged);
  // The same look against one the caller keeps (last) instead of the
  // file's: the tags of an .MDX or .CDX file are each proved under their
  // own lock, so that one tag's look never stands in for another's. last
  // becomes the look now taken. A change found here is a change since the
  // open as well.
  KvStatus lookUnchangedSince(BosFileStamp* last, bool* unchanged);
  // The file's last look (the open's, for a file of tags): where the look
  // of an index of the file starts.
  const BosFileStamp& lastLook() const { return look_; }
  // Whether every look since the open found the file unchanged: what the
  // open read of it (its header, the tags) still holds.
  bool isUnchangedSinceOpen() const { return unchangedSinceOpen_ && look_.takenNs != 0; }
  // ---- kept closed between opens of the table (DbfSharedDesc::keepClosed)
  // Whether closeKept may close the file: open, unchanged since its open,
  // no lock and no change held.
  bool canCloseKept() const;
  // Closes the handle (its shared lock goes) and keeps the last look.
  void closeKept();
  // Opens the file again: same when it shows the look kept, the file
  // unchanged since (bosFileStampStillHolds); else the handle is closed
  // again.
  KvStatus reopenKept(bool readOnly, bool* same);

  // "Not a valid index file: %s1" (1238), and the other messages that name
  // the file, with the path filled in; always kvFailure.
  KvStatus invalid() const;
  KvStatus fail(uint16_t messageId) const;

  void* getOwner() const { return owner_; }
  int getHandle() const { return handle_; }
  const unsigned char* getPath() const { return path_; }
  uint32_t getKind() const { return kind_; }
  void setKind(uint32_t kind) { kind_ = kind; }
  uint16_t getPageSize() const { return pageSize_; }
  void setPageSize(uint16_t bytes) { pageSize_ = bytes; }
  uint16_t getTagCount() const { return tagCount_; }
  void setTagCount(uint16_t count) { tagCount_ = count; }
  // The next free page (in 512-byte units), as last read from or written
  // to the header.
  uint32_t getEofPage() const { return eofPage_; }
  void setEofPage(uint32_t page) { eofPage_ = page; }
  uint32_t getUseMask() const { return useMask_; }
  void setUseMask(uint32_t mask) { useMask_ = mask; }
  // Kept current by every writer of the table, whatever the use mask says:
  // the production index and the files RERUZ.INI lists, which other
  // programs keep current with the table.
  bool isAlwaysMaintained() const { return alwaysMaintained_; }
  void setAlwaysMaintained() { alwaysMaintained_ = true; }
  bool isIntlSort() const { return intlSort_; }

  // ---- locks this handle holds on the file, shared by its indexes
  // The one lock byte of the dBASE, CLIPPER and FOX schemes (0x6FFFFFFE),
  // which read and write locks of every tag share: the count of holders,
  // so that the byte is locked once and let go with the last holder (two
  // asks of one handle for one byte would refuse each other, which a
  // waiting lock would wait for without end).
  uint32_t lockByteHolders = 0;
  // Read locks counted on the file (the plans holding them).
  uint16_t readLockCount = 0;
  // Reader slots this handle holds in the 64-byte regions of the file's
  // tags (K+V, K+VVirtual).
  uint32_t readSlotHolders = 0;
  // A whole-file lock (MDX under Locking FILE) and the tags holding it.
  uint32_t fileLockOffset = 0;
  uint32_t fileLockLength = 0;
  uint32_t fileLockHolders = 0;
  // The region of the last write lock taken (for messages and tests).
  uint32_t lockOffset = 0;
  uint32_t lockLength = 0;

 private:
  void* owner_;
  int handle_ = 0;
  unsigned char* path_ = nullptr;  // owned
  uint32_t kind_ = dbfIndexNdx3;
  uint32_t eofPage_ = 0;
  uint32_t useMask_ = 0;
  uint16_t pageSize_ = dbfIndexPageUnit;
  uint16_t tagCount_ = 1;
  bool intlSort_ = false;
  bool alwaysMaintained_ = false;
  bool identityRead_ = false;
  bool changing_ = false;
  bool openingReads_ = false;  // within beginOpeningReads/endOpeningReads
  // The head of the file this open read or took from the kept copy, once
  // the bracket's first read has it: the file's first headBytes_ bytes
  // (fewer than dbfIndexKeptHeadBytes: the file ends there).
  bool headValid_ = false;
  uint32_t headBytes_ = 0;
  std::vector<unsigned char> head_;
  struct KeptWrite {
    uint64_t offset;
    std::vector<unsigned char> bytes;
  };
  std::vector<KeptWrite> kept_;  // the change's writes, in order
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  // The last look: the open's, then lookUnchanged's (none: takenNs 0); and
  // whether every look since the open showed the file unchanged.
  BosFileStamp look_;
  bool unchangedSinceOpen_ = false;
  // Takes the open's look of the handle as the last look.
  void takeOpenLook();
};
