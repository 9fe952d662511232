// DbfSharedDesc: one open .DBF file of a connection, shared by every
// statement's reader of it (the engine's FlatSharedDesc): the file, its
// checked header (geometry, fields, record count), the flags of what was
// written, and the date of last update written back when a changed table
// closes. DbfSharedField is one field of it.
//
// Every byte offset into the file is computed here from the header
// length H and record length R: record n (from 1) lies at H + R * (n - 1),
// in 64 bits, so a large record number can never wrap into the header.
#pragma once

#include "drivers/dbase/connection/dbf_connection.h"
#include "drivers/dbase/locks/dbf_lock_table.h"
#include "drivers/dbase/memo/dbf_memo_file.h"
#include "drivers/dbase/table/dbf_header.h"
#include "drivers/dbase/table/dbf_index_mark.h"
#include "flat/connection/flat_shared_desc.h"
#include "util/files/block_cache.h"
#include "util/containers/kv_array.h"
#include "util/os/bos.h"
#include "util/profiles/ini_file.h"

#include <memory>
#include <string>

class DbfIndexFile;
class DbfIndexDesc;

class DbfSharedField : public FlatSharedField {
 public:
  DbfSharedField(DbfConnection* connection, const DbfFieldInfo& info);
  ~DbfSharedField() override;

  // Name (converted from OEM when oem is set), SQL type, type name,
  // precision and scale from the dialect's type row of the letter.
  KvStatus describe(const DbfDialect& dialect, bool oem);

  // B D G L M P: the type row's SQL type; F and N: SQL_DOUBLE; C and any
  // other: SQL_VARCHAR.
  int16_t getFlatFieldType() override;
  // 8 (case sensitive) for C and M.
  uint16_t getAttributes() override;
  // 0 for B G P, 3 (searchable) for C, 2 for the others.
  int16_t isSearchable() override;
  int16_t isUpdatable() override;

  DbfConnection* getDbfConnection() const { return connection_; }
  unsigned char getType() const { return type_; }
  uint16_t getLength() const { return length_; }
  uint16_t getDecimals() const { return decimals_; }
  uint32_t getOffset() const { return offset_; }
  int isMemoType() const { return type_ == 'B' || type_ == 'G' || type_ == 'M' || type_ == 'P'; }

 private:
  DbfConnection* connection_;
  unsigned char type_;
  uint16_t length_;
  uint16_t decimals_;
  uint32_t offset_;
  char storedName_[dbfMaxNameChars + 1];
  int16_t rowSqlType_ = 0;
};

class DbfSharedDesc : public FlatSharedDesc {
 public:
  // The table's flag word.
  enum : uint32_t {
    tableReadOnly = 0x1,   // opened read-only (the file or the connection is)
    tableWritten = 0x2,    // written since its directory entry was updated
    tableChanged = 0x4,    // changed: the date of last update is written on close
    tableExclusive = 0x8,  // opened exclusively (PACK, CREATE INDEX)
    tableValid = 0x40,     // header read and checked
    tableOem = 0x80,       // text is in the OEM character set
  };
  // The layout word.
  enum : uint32_t {
    layoutMemoFields = 0x1,       // has B, G, M or P fields
    layoutDbase3 = 0x2,           // dBASE III and later layout (not dBASE II)
    layoutMemoHeaderLocked = 0x4,
    layoutHeaderLocked = 0x8,
    layoutIndexWritten = 0x10,
  };

  // Opens the .DBF file at path and reads and checks its header; on
  // success a new shared table for the reader (linked into the
  // connection's list), else none at all. A read-write open that fails
  // falls back to read-only, except an exclusive one; a missing file is
  // S0002; header faults are 4015 and 4016 with the path.
  static KvStatus open(DbfConnection* connection, FlatFileDesc* reader, const unsigned char* path, bool exclusive,
                       bool oem, DbfSharedDesc** out);
  // Writes the date of last update when the table was changed, then closes
  // the file.
  ~DbfSharedDesc() override;

  // Writes the shared record count into the header (4 bytes at 4, dBASE
  // II 2 bytes at 1); while the count is held, only notes that the header
  // is behind.
  KvStatus setRecordCnt() override;
  // A batch of appends under the header lock and index locks that span it
  // holds the count: each append's setRecordCnt leaves
  // the header as it is, and writeHeldRecordCount writes the count once,
  // at the end, and stops holding. Meanwhile the shared count is the
  // table's: other programs, kept out of the indexes until then, never
  // meet a key whose record the header does not count yet.
  void holdRecordCount() {
    countHeld_ = true;
    appendedEnd_ = 0;
  }
  KvStatus writeHeldRecordCount();

  // ---- records held back for a commit's batch (DbfFileDesc::beginBatchWrites)
  // While the count is held and every index the batch changes holds its
  // pages, the records the batch appends are held too, in one buffer, and
  // written in one piece at a settle point (settleHeldWrites): before the
  // count that counts them and the index pages that name them, so that no
  // other program (under CLIPPER, which counts records by the file's size,
  // neither) meets a record's key or its count before its bytes. A failed
  // write of the held records takes the batch back to the last settle
  // point: the file cut back to the first held record with its end mark
  // (as appendRecordBytes leaves a failed append), the count and every
  // index as they were then. That holds only while the batch wrote nothing
  // else since that point: any other write of the table's records (a
  // change of a stored record) first settles what is held, and no record
  // is held again until the next settle point. Not for tables with memo
  // fields, whose memo values for the records are written as they come.
  // Starts holding, with room for the records the commit reserved
  // (reserveSpace), at most maxHeldRecordBytes; nothing is held when the
  // count is not held or there is no memory for the buffer.
  void holdRecords();
  bool isHoldingRecords() const { return heldRecords_ != nullptr; }
  bool holdsRecord(uint32_t n) const { return heldCount_ && n >= heldFirst_ && n - heldFirst_ < heldCount_; }
  uint32_t getHeldRecordCount() const { return heldCount_; }
  // Whether the buffer has room for one more record.
  bool hasRoomForRecord() const {
    return uint64_t(heldCount_ + 1) * recordLength_ + 1 <= heldCapacity_;
  }
  // Whether the table's records were written directly since the last
  // settle point: nothing may be held before the next one.
  bool hasDirectWrites() const { return directWrites_; }
  // Whether an index of the table holds as many pages as it may.
  bool hasFullIndex() const;
  // A settle point: the held records in one write, then the count, then
  // every index's held pages and header, holding going on. undone: the
  // records' write failed and the batch was taken back to the last settle
  // point (also noted for takeUndone).
  KvStatus settleHeldWrites(bool* undone);
  // Whether a settle took the batch back since the last call.
  bool takeUndone() {
    const bool undone = undonePending_;
    undonePending_ = false;
    return undone;
  }
  // Ends holding; what is still held is dropped (the batch settled first).
  void stopHoldingRecords();
  enum : uint32_t { maxHeldRecordBytes = 4u << 20 };
  // With UltraSafeCommit, writes the file through to the disk when it was
  // written since the last time.
  KvStatus updateDir() override;
  // The data file's device and inode: a commit of several tables takes
  // their locks in that order in every process.
  KvStatus getLockOrder(uint64_t* first, uint64_t* second) override;

  // Reads the record count into the shared count: from the header (at
  // most the whole records the file holds), or under LockCompatibility
  // CLIPPER from the file's size; while the header is behind a held count,
  // the shared count stands. header, when given, holds the first
  // headerBytes bytes of the file as just read: the count is taken from
  // them instead of read again.
  KvStatus refreshRecordCount(const unsigned char* header = nullptr, uint32_t headerBytes = 0);
  // Reads record n into buffer (R bytes) through the block cache, or from
  // the held records; got is the count read (R, or less past the end of
  // the file). A reader that goes on record by record passes its page copy
  // (hint 0 only), so that the records of one page are read without the
  // cache's lock.
  KvStatus readRecordBytes(uint32_t n, unsigned char* buffer, uint32_t* got, int hint,
                           BvmPageCopy* copy = nullptr);
  // Writes length bytes at the start of record n (R, or R + 1 for an
  // append that ends the file with 0x1A), into the held records when n is
  // one of them; fails on a read-only table.
  KvStatus writeRecordBytes(uint32_t n, const unsigned char* data, uint32_t length);
  // Sets aside room on the disk for count records from record first on,
  // and the end mark after them, without writing (bosFileReserve): a full
  // disk fails here, before anything of an insert or a commit is written.
  KvStatus reserveRecords(uint32_t first, uint32_t count);
  // A commit's room: appendedRecords after the counted records, and
  // longValues memo values of longBytes bytes in all (a table with memo
  // fields). Nothing on a read-only table, whose writes are refused.
  KvStatus reserveSpace(uint32_t appendedRecords, uint32_t longValues, uint64_t longBytes);
  // Appends record n: length bytes, the record and its end mark; while
  // records are held, the record is held (see holdRecords). A write that
  // fails part-way is cut back and the end mark put back where it was, so
  // that the file holds the records it held (no other program takes the
  // torn bytes for a record).
  KvStatus appendRecordBytes(uint32_t n, const unsigned char* data, uint32_t length);

  DbfConnection* getDbfConnection() const { return connection_; }
  DbfSharedField* getField(uint16_t column) const { return static_cast<DbfSharedField*>(getColumn(column)); }
  int getDataHandle() const { return dataHandle_; }
  uint32_t getHeaderLength() const { return headerLength_; }
  uint32_t getRecordLength() const { return recordLength_; }
  uint64_t recordOffset(uint32_t n) const { return headerLength_ + uint64_t(recordLength_) * (n - 1); }
  bool isDbase2() const { return !(layout_ & layoutDbase3); }
  uint32_t getTableFlags() const { return tableFlags_; }
  void addTableFlags(uint32_t bits) { tableFlags_ |= bits; }
  uint32_t getLayout() const { return layout_; }
  int isReadOnly() const { return (tableFlags_ & tableReadOnly) != 0; }
  // Fails a write with 3865 "Cannot modify a table which has been opened
  // read only."
  KvStatus refuseReadOnly();
  int isOem() const { return (tableFlags_ & tableOem) != 0; }
  uint8_t getVersion() const { return version_; }
  uint8_t getProductionIndex() const { return productionIndex_; }
  uint32_t getLastWrittenRecord() const { return lastWritten_; }
  void setLastWrittenRecord(uint32_t n) { lastWritten_ = n; }
  // The memo file (opened on first use) and the locks this connection
  // holds on the table.
  DbfMemoFile& memo() { return memo_; }
  DbfLockTable& locks() { return locks_; }
  // The mark of index changes under way beside the table.
  DbfIndexMark& indexMark() { return indexMark_; }
  // A change: the date is written on close, the directory entry updated.
  void markChanged() { tableFlags_ |= tableWritten | tableChanged; }
  // An index file of the table was written (its directory entry is
  // updated with the table's).
  void markIndexWritten() { layout_ |= layoutIndexWritten; }

  // ---- the table's open indexes (index/dbf_index_open.cpp)
  // The open index files (DbfIndexFile, owned), each opened once.
  KvArray& indexFiles() { return indexFiles_; }
  // The open index file of a path (as bosfpath made it), or null.
  DbfIndexFile* findIndexFile(const unsigned char* path) const;
  // Inserts index into the chain of index descriptions: behind every
  // index with at least as many key fields, before the ROWID index.
  void insertIndex(DbfIndexDesc* index);
  // Takes every index of file out of the chain and deletes them; with
  // closeFile the file goes too.
  void removeIndexesOf(DbfIndexFile* file, bool closeFile);
  // Whether RERUZ.INI was read for the table (by its first reader).
  bool areIndexesListed() const { return indexesListed_; }
  void setIndexesListed() { indexesListed_ = true; }
  // An index file that belongs to the table (its production index, or one
  // RERUZ.INI lists) exists but could not be opened: writes to the table
  // are refused while it is so, because they would leave it stale. Null:
  // none.
  const unsigned char* getUnopenedIndex() const { return unopenedIndex_; }
  KvStatus setUnopenedIndex(const unsigned char* path);
  // Fails a write with the message naming the index file that could not
  // be opened; succeeds when there is none.
  KvStatus refuseUnopenedIndex();

  // ---- kept closed between opens (DbfConnection::retireSharedDesc)
  // A table the cache closes may be kept with its files closed (their
  // shared locks go with them: an idle connection keeps no other program
  // from opening the table for itself), for the next open of the same file
  // on the connection, which takes it back as it is when its files are
  // still the files it read and show that nothing it keeps of them changed
  // (reopenKept). Only a table that holds nothing of a change: idle, valid,
  // opened shared, neither written nor holding records, a count, a lock or
  // a bracket of the index mark; RERUZ.INI read; every index file its
  // production index or one RERUZ.INI lists, each unchanged since its open
  // by every look taken at it; none left unopened.
  bool canKeepClosed() const;
  // Closes the files, keeping the rest.
  void keepClosed();
  // Opens the files again for a reader of path (the name as the open of
  // the table resolves it) whose RERUZ.INI text is ini (null: not read):
  // reopened when the data file is the same file, its header the same but
  // for the date and the count (read again only when the file shows a
  // change since its last look), RERUZ.INI the same text, and every index
  // file the same file unchanged since its last look. Otherwise what was
  // opened is closed again, and the caller deletes the table.
  KvStatus reopenKept(const unsigned char* path, const std::shared_ptr<const KvIniText>& ini, bool* reopened);
  // RERUZ.INI's text as the table's indexes were listed from it.
  void setListedIni(std::shared_ptr<const KvIniText> text) { listedIni_ = std::move(text); }
  // The listing of the indexes posted a warning (a listed file missing, an
  // index left out): every open of the table posts it again, so it is
  // not kept closed.
  void setListingWarned() { listingWarned_ = true; }

 private:
  DbfSharedDesc(DbfConnection* connection, FlatFileDesc* reader, int handle, const DbfHeaderInfo& header,
                uint32_t flags);
  KvStatus addFields(const DbfHeaderInfo& header);
  // Writes the shared count into the header now.
  KvStatus writeRecordCount();
  // After a failed write of appended records from byte start: the file cut
  // back to start, and an end mark there when it reached beyond it
  // (sizeBefore: its size before the write). Always kvFailure.
  KvStatus cutBackAppend(int64_t start, int64_t sizeBefore);
  // Keeps record n when it follows the held ones and fits.
  bool holdRecord(uint32_t n, const unsigned char* data, uint32_t length);
  // Writes the held records; on failure takes them back (cutBackAppend, the
  // shared count before them).
  KvStatus writeHeldRecords();

  DbfConnection* connection_;
  int dataHandle_;
  DbfMemoFile memo_;
  DbfLockTable locks_;
  DbfIndexMark indexMark_;
  uint32_t tableFlags_;
  uint32_t layout_ = 0;
  uint32_t headerLength_;
  uint32_t recordLength_;
  uint32_t lastWritten_ = 0;
  // Whole records the file was last seen to hold (its size), or that this
  // connection wrote since; a header count above it is checked against
  // the file's size again.
  uint32_t wholeRecords_ = 0;
  // The file's end up to which reserveRecords has set room aside.
  uint64_t reservedEnd_ = 0;
  bool countHeld_ = false;     // holdRecordCount
  bool countPending_ = false;  // the header is behind the shared count
  // While the count is held: the end of the last record appended (its
  // end-of-file mark included), 0 before the first. The file is at least
  // that long: no other writer appends or cuts under the header lock.
  uint64_t appendedEnd_ = 0;
  // The records the commit under way set room aside for (reserveSpace).
  uint32_t reservedAppends_ = 0;
  // Held records (holdRecords): heldCount_ records from number heldFirst_
  // and the end mark behind them, in a buffer of heldCapacity_ bytes.
  unsigned char* heldRecords_ = nullptr;  // owned
  uint32_t heldCapacity_ = 0;
  uint32_t heldFirst_ = 0;
  uint32_t heldCount_ = 0;
  bool directWrites_ = false;   // hasDirectWrites
  bool undonePending_ = false;  // takeUndone
  uint8_t version_;
  uint8_t productionIndex_;
  KvArray indexFiles_;
  bool indexesListed_ = false;
  unsigned char* unopenedIndex_ = nullptr;  // owned
  // What a table kept closed is checked against: the header as the open
  // read it, the data file's look at its open, RERUZ.INI's text.
  std::string header_;
  BosFileStamp dataLook_;
  std::shared_ptr<const KvIniText> listedIni_;
  bool keptClosed_ = false;
  bool listingWarned_ = false;
};
