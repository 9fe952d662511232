// DbfFileDesc: one statement's reader and writer of one .DBF table (the
// engine's FlatFileDesc). It walks the records, reads one by its number
// (the engine's FlatNumericRid holds numbers from 1), hands out and stores
// column values (dbf_values.cpp), appends, rewrites and deletes records,
// and keeps the options a statement gave after the table's name (which
// records it sees, its lock level, its character set, its index list).
//
// The record buffer holds R + 2 bytes: the record, then 0x1A and 0, so
// that the record's text after the deletion byte is always terminated and
// an append writes the end-of-file mark with the record. It holds the
// record as the file does, in the table's character set: text values are
// converted as they are read out of it or stored into it, never the whole
// record, because OEM and ANSI do not map back and forth for every
// character, and a field a statement does not assign must be written back
// byte for byte.
#pragma once

#include "drivers/dbase/index/dbf_ini.h"
#include "drivers/dbase/memo/dbf_memo_file.h"
#include "drivers/dbase/memo/dbf_memo_stage.h"
#include "drivers/dbase/records/dbf_read_ahead.h"
#include "drivers/dbase/table/dbf_shared_desc.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/expr/flat_scan_filter.h"
#include "util/containers/kv_array.h"
#include "util/os/bos.h"
#include "util/memory/ram.h"

#include <memory>
#include <vector>

class DbfCommitBatch;
class DbfConnection;
class DbfIndexDesc;
class DbfIndexCursor;
class DbfOptDesc;
class DbfUniqueCheck;
struct DbfHeldLock;

// An element of an index list after a table name: a path of an index file
// to open (0), or the name of an index or tag to make current (1).
class DbfIndexName : public KvObject {
 public:
  enum : uint16_t { openFile = 0, useIndex = 1 };
  DbfIndexName() = default;
  ~DbfIndexName() override;
  KvStatus set(const unsigned char* text, uint16_t kind);
  const unsigned char* getText() const { return text_; }
  uint16_t getKind() const { return kind_; }

 private:
  unsigned char* text_ = nullptr;
  uint16_t kind_ = openFile;
};

class DbfFileDesc : public FlatFileDesc {
 public:
  // The reader's flag word.
  enum : uint32_t {
    readDeleted = 0x1,      // deliver deleted records
    readLive = 0x2,         // deliver live records
    currentDeleted = 0x8,   // the current record is deleted (so it is not locked)
    memoNoHeader = 0x100,   // the memo value being read has no block header
    charsetGiven = 0x80,    // the statement named a CHARSET
    readerOem = 0x200,      // text in the OEM character set
  };

  // connection: the connection of the statement, or the connection that
  // makes the reader for its commit (attachForCommit); null takes the
  // connection the table is opened with.
  explicit DbfFileDesc(DbfConnection* connection);
  ~DbfFileDesc() override;

  // ---- the table contract (records)
  // Opens the table at a full path: the connection's shared table of that
  // path (4046 when its character set differs, 4044 when 32 readers have
  // it), or a new one whose header is read and checked. The character set
  // is the statement's CHARSET, else the CHARSET of the table's RERUZ.INI
  // section, else the connection's.
  KvStatus openDataFile(FlatConnection* connection, const unsigned char* name) override;
  KvStatus getMaxRecords(uint32_t* out) override;
  // The next record the reader delivers (live, deleted or both); found 0
  // at the end of the table, also when the header's count is larger than
  // the records the file holds. With an evaluated plan the records are
  // those of its list, in the list's order (an index's order), or of its
  // record-number range; otherwise the file's records in order.
  KvStatus readNextRec(uint16_t* found) override;
  // The record the identifier names: getRecFound, getRecPastEnd (beyond
  // the count, or the file ends inside it), getRecGone (deleted while
  // deleted records are not delivered).
  KvStatus readRecord(GetRecRetType* out) override;
  KvStatus getRecordID(void* out) override;
  KvStatus setRecordID() override;
  KvStatus setRecordPosition() override;
  // Reads the named records in file order (DbfReadAhead), for the
  // readRecord calls to come; not under K+V, whose readers wait for each
  // record's writer at the record's read.
  KvStatus readAhead(const uint8_t* images, uint32_t count, uint32_t* taken) override;
  // Carried columns of a sorted result: the record's deletion byte and the
  // fields' bytes as the record holds them, put back into the record
  // buffer as readRecord would have read them. Memo-type fields are not
  // carried, and nothing under K+V, whose readers wait for each record's
  // writer at the record's read. They hold while this process wrote no
  // table of the driver (dbfTableWrites) and the data file shows the look
  // it showed before the sort read it (bosFileStampStillHolds: a stamp of
  // times older than 2.5 seconds, on a local file system of any age, else
  // less than a second old); each look that holds is the next one's base.
  uint32_t carriedBytes(const uint16_t* columns, uint16_t count) override;
  KvStatus beginCarry() override;
  KvStatus packCarried(const uint16_t* columns, uint16_t count, uint8_t* out) override;
  KvStatus carryHolds(bool* holds) override;
  KvStatus unpackCarried(const uint16_t* columns, uint16_t count, const uint8_t* in, bool* held) override;
  // The count again (not for a plan's list, whose walk checked each of its
  // records against the count), and the file's cached pages dropped, so
  // that a new scan sees what other programs wrote.
  KvStatus resetToFirstRecord() override;
  // rewrite: record length bytes at the current record; append: the
  // record (deletion byte blank) and the 0x1A after it, at the number the
  // identifier holds. The memo values stored for the record are written
  // first, once everything that could refuse the record has been checked
  // and, for an append, the record's room on the disk is reserved: an
  // append that fails leaves the table's files as they were.
  KvStatus writeRecord(uint16_t mode) override;
  // The record buffer all blanks (memo values stored for another record
  // are dropped).
  KvStatus initializeForInsert() override;
  // "*" into the current record's first byte.
  KvStatus deleteRecord() override;
  // What writeRecord and deleteRecord would refuse before writing: a table
  // opened read-only, an index of the table that could not be opened, and
  // a change whose keys must follow (an append, an update of a column an
  // index's key uses) while a change some writer began never ended (1214,
  // table/dbf_index_mark.h), or a row whose key in a unique index is a
  // clash with a stored record (one another connection stored after this
  // transaction's statement looked) or another row of the transaction
  // takes (1236, checkStoredUniqueKeys). The check's locks are held to the
  // commit's last write, and the commit's rows are not checked again as
  // they are written.
  KvStatus checkChange(uint16_t mode, const uint16_t* columns, uint16_t columnCount) override;
  // The index of that name (a tag's name, or an index file's base name;
  // any case) among those the reader uses becomes its current index; 1226
  // when there is none.
  KvStatus useIndex(const unsigned char* name) override;
  // The current index stops being current when name (a file name, its
  // directory ignored) names its file, or when no name is given; a name
  // that matches no index the reader uses is 1229.
  KvStatus closeIndex(const unsigned char* name) override;
  void resetToAllocatedState() override;
  // Five bytes: the lock level and the include-deleted bit, then the
  // reader's user bit. setTransactionInfo takes the level and the bit for
  // deleted records back; the user bit stays in the log only: the commit
  // writer that replays an entry keeps holding its locks for every reader,
  // so that the unlock ending the commit lets go of all of them.
  KvStatus getTransactionInfo(uint8_t** data, uint16_t* length) override;
  KvStatus setTransactionInfo(uint8_t* data, uint16_t length) override;
  // Opens the table's indexes (index/dbf_index_open.h): the production
  // index, the files the statement names, the RERUZ.INI entries.
  KvStatus initializeIndexes(FlatStatement* statement) override;

  // ---- the table contract (the optimizer, index/dbf_index_opt.cpp)
  // A DbfOptDesc for index.
  FlatOptDesc* allocOptDesc(FlatIndexDesc* index) override;
  // Keeps one end's value of a key field in the plan (the ROWID index:
  // the engine's key buffer).
  KvStatus loadKeyBuffer(FlatOptBnd* bound, uint16_t part, uint8_t* value) override;
  // Lists the records of the plan's range in index order (a ROWID plan:
  // its record numbers); mode 0. A record number beyond the table's
  // records after the count is read again is 1214: the index is stale.
  KvStatus evaluateOptDesc(uint16_t* mode) override;

  // ---- the table contract (key upkeep, index/dbf_index_upkeep.cpp)
  // Before a record's column changes: removes the record's key from every
  // index the reader keeps current whose key or FOR condition reads the
  // column (0xFFFF: every index) and that holds the record (its FOR
  // condition); removed becomes 1 when a key was removed.
  KvStatus deleteKeyFromIndex(uint16_t column, uint16_t* removed) override;
  // After the record is written: adds the record's key back to those
  // indexes, and to indexes whose FOR condition the record now meets.
  KvStatus addKeyToIndex(uint16_t column) override;
  // A new record: its key in every index the reader keeps current.
  // Either addKeyToIndex that fails leaves the table's index mark saying
  // that its indexes are out of step with it (table/dbf_index_mark.h).
  KvStatus addKeyToIndex() override;
  // 1236 (23000) when the record buffer's key in an index with the unique
  // constraint is held by a stored record that is a clash: one other than
  // the record changed, which the connection's transaction neither deletes
  // nor changes a column of that the index reads (index/dbf_unique_check.h,
  // the one rule the commit's check follows too). A change that is written
  // at once (an autocommit statement's) searches each such index under its
  // write lock, so that the index is read as it stands (taking the lock
  // shows what other programs changed) and no other writer adds the key
  // before the change does: the lock the caller holds for the whole change
  // (lockIndex; dBASE, CLIPPER and FOX schemes), or else one the check
  // takes (K+V and K+VVirtual, whose writers lock each key change; or a
  // caller that took none) and keeps until the change's key upkeep is done
  // (changeCheck_). The check decides its indexes first and takes their
  // locks in the order every writer locks in. Under K+V and K+VVirtual
  // they include the unique indexes the change of a stored record takes
  // the record's key out of while adding none (findLeftIndexes), so that
  // the key upkeep waits for no index lock while it holds the check's. A
  // check that fails lets go of the locks it took.
  // At Locking NONE nothing is locked: the index is read as the
  // connection last read it. A statement of a transaction checks in the
  // pages the connection kept and, when they show a clash or a fault,
  // again under the index's read lock (whose taking reads again what other
  // programs changed), which answers; its commit checks again under the
  // write locks (checkChange). A commit writer's rows, checked there, are
  // not checked again.
  KvStatus checkKeyViolation2() override;
  // The same check for a new row as a commit appends it (the row has no
  // record yet: every live record with its key is another's), so that a
  // key another connection committed after the INSERT checked it is
  // refused before the record is written.
  KvStatus checkKeyViolation() override;
  // One entry of the bulk build running on this reader, in sorted order
  // (DbfIndexDesc::buildIndex sorts them and hands each here): the index
  // being built takes it (DbfIndexDesc::addIndexEntry). Fails when no build
  // runs.
  KvStatus addIndexEntry(uint8_t* entry) override;
  // The build whose entries addIndexEntry takes; null when it ends.
  void setBuildCursor(DbfIndexCursor* cursor) { buildCursor_ = cursor; }
  // The write locks of the indexes the reader keeps current (not under
  // K+V and K+VVirtual, whose writers lock each key change), taken in the
  // one order every writer takes index locks in, whatever the chain's
  // order (by file identity, then tag; see dbf_index_upkeep.cpp).
  KvStatus lockIndex() override;
  void unlockIndex() override;
  // A commit's batch of entries: when the index write locks span the
  // batch (lockIndex), the table holds its record count under the header
  // lock (DbfSharedDesc::holdRecordCount) and the indexes the reader keeps
  // current hold their changed pages (DbfIndexDesc::holdWrites); when
  // every one of them does, the appended records are held too
  // (DbfSharedDesc::holdRecords) and written at the settle points
  // settleBatchWrites chooses, each time before the count and the pages.
  // Under K+V and K+VVirtual, whose locks end with each key change, and
  // without locks, the records, the count and the pages are written at
  // once. endBatchWrites writes the count, then what every index holds.
  void beginBatchWrites() override;
  KvStatus endBatchWrites() override;
  KvStatus settleBatchWrites(uint16_t next, bool* settled, bool* undone) override;

  // ---- the table contract (values, dbf_values.cpp)
  KvStatus getFieldData(uint16_t column, void* buffer, int32_t* length, uint16_t bufferSize,
                        uint8_t* kind) override;
  KvStatus updateColumn(uint16_t column, const void* value, uint32_t length, uint32_t internalType) override;
  // A memo-type value, whole or a piece at a value offset: staged until
  // writeRecord (dbf_memo_stage.h). Other fields take it as text.
  KvStatus updateLargeColumn(uint16_t column, const void* value, uint32_t length, uint32_t offset) override;
  KvStatus getLargeColumn(uint16_t column, void* buffer, uint32_t size, uint32_t offset, uint32_t* got,
                          uint32_t* total) override;
  KvStatus checkValue(uint16_t column, const void* value, uint32_t length, uint32_t internalType) override;
  // Everything the commit will write set aside before its first write:
  // room for its appended records and memo values
  // (DbfSharedDesc::reserveSpace) and for the pages the keys its check
  // counted may add to each index file, and the bracket of the index mark
  // opened when any key follows (records/dbf_commit_batch.h), so that a
  // full disk, a file-size limit or a mark that cannot be made refuses the
  // commit with every file as it was.
  KvStatus reserveSpace(uint32_t appendedRecords, uint32_t longValues, uint64_t longBytes) override;

  // ---- the table contract (locks, locks/dbf_record_locks.cpp)
  // The current record's lock (flatLockRecord; at level FILE the
  // whole-file lock) or its update lock (flatLockUpdate, K+V only); a
  // record another program holds fails with 3961. Nothing at level NONE
  // or on a deleted record.
  KvStatus lockRecord(uint16_t mode) override;
  // Lets go of this reader's lock of the record rid names, or with no rid
  // of all its locks of that mode (flatLockRecord: also the whole-file
  // lock); a byte is unlocked when no reader of the connection holds it.
  // flatLockUpdate also lets go of the index locks a unique-constraint
  // check took.
  KvStatus unlockRecord(uint16_t mode, FlatRid* rid) override;
  // The table header lock (waiting while another program holds it), then
  // the index locks.
  KvStatus lockHeaders() override;
  // flatLockRecord: releases the header lock; then the index locks, except
  // under K+V and K+VVirtual. Either mode lets go of the index locks a
  // unique-constraint check took.
  void unlockHeaders(uint16_t mode) override;

  // ---- driver operations
  // Opens the table exclusively (PACK): 1234 when the connection has it
  // open; no read-only fallback.
  KvStatus openExclusive(FlatConnection* connection, const unsigned char* name);
  // Attaches to a shared table for the engine's commit. The writer has no
  // user bit of its own, so its locks are every reader's (lockBits).
  KvStatus attachForCommit(DbfSharedDesc* shared);
  // Options after the table name (dbf_table_options.cpp applies them).
  uint32_t getReaderFlags() const { return readerFlags_; }
  void setReaderFlags(uint32_t flags) { readerFlags_ = flags; }
  // RECORDS=DELETED: only deleted records; RECORDS=ALL: both kinds.
  void setRecordsDelivered(uint32_t readBits) {
    readerFlags_ = (readerFlags_ & ~uint32_t(readDeleted | readLive)) | readBits;
  }
  // CHARSET: OEM unless ANSI or WINDOWS.
  void setCharset(bool oem);
  int isOem() const { return (readerFlags_ & readerOem) != 0; }
  KvArray* getIndexNames() const { return indexNames_; }
  // The index useIndex made current (null: none).
  DbfIndexDesc* getCurrentIndex() const { return currentIndex_; }
  // Whether the statement named the index after the table: its tag made
  // current ("/ TAG", "FILE / USE"), or the file of a single index given
  // by its path. Only a named index with a FOR condition may be read.
  bool namesIndex(const DbfIndexDesc* index) const;
  KvStatus makeIndexNames();
  DbfSharedDesc* table() const { return static_cast<DbfSharedDesc*>(shared_); }
  const unsigned char* getRecordBuffer() const { return recordBuffer_; }
  uint32_t currentRecord() const;
  // The user bits this reader's locks are held for: its own bit, or, for
  // a reader without one (the connection's commit writer), every bit, so
  // that its unlock at the end of a transaction releases the locks every
  // statement of the transaction took.
  uint32_t lockBits() const { return userBit_ ? userBit_ : uint32_t(FlatSharedDesc::allUsers); }
  // Records read (readRecord) since the reader was made, for benchmarks.
  uint64_t getRecordsRead() const { return recordsRead_; }

 private:
  KvStatus attach(FlatConnection* connection, const unsigned char* name, bool exclusive);
  // The plan readNextRec follows: an evaluated DbfOptDesc, else null.
  DbfOptDesc* scanPlan() const;
  // Walks index from startKey (null: its first key) to stopKey (null: its
  // last), in index order, into the plan's list.
  KvStatus walkRange(DbfOptDesc* plan, DbfIndexDesc* index, const uint8_t* startKey, bool startExclusive,
                     const uint8_t* stopKey, bool stopExclusive);
  // Attaches to a shared table of the connection; refreshCount: read its
  // record count again (not for a table just opened again, whose count is
  // the file's).
  KvStatus attachShared(DbfSharedDesc* found, const unsigned char* name, bool refreshCount);
  KvStatus allocateBuffer();
  // Decimal or date text of a value for a field (dbf_values.cpp).
  // Memo text for the evaluator (memo/dbf_memo_values.cpp).
  KvStatus getMemoText(uint16_t column, unsigned char* buffer, uint16_t bufferSize, int32_t* length, uint8_t* kind);
  DbfMemoRead memoRequest(const DbfSharedField* field, uint16_t column, uint32_t offset) const;
  // Writes the staged memo values and their block numbers into the record
  // buffer; the stage is empty afterwards, whatever the outcome.
  KvStatus writeStagedMemos();
  KvStatus lockWholeFile();
  void releaseWholeFile();
  void releaseHeldLock(DbfHeldLock* entry, uint16_t mode);
  // Notes the index of the single-index file at path (as the statement
  // gave it) as named by the statement.
  void nameIndexesOf(const unsigned char* path);
  // Takes the reader's user bit out of the use masks of the table's index
  // files.
  void releaseIndexFiles();
  KvStatus addChangedKeys(uint16_t column);
  KvStatus addNewKeys();
  void leaveIndexesHalfKept();
  // Whether the reader keeps any index of its table current.
  bool maintainsIndexes();
  // Whether the current stored record's change takes keys of indexes out
  // (deleteKeyFromIndex kept them) that its keys must replace.
  bool changesKeys();
  // The bracket of the table's index mark around one record's change: from
  // before the write of a record whose keys must follow to after its last
  // key (addKeyToIndex), so that a process killed in between leaves the
  // mark saying so (table/dbf_index_mark.h). In a batch (beginBatchWrites
  // to endBatchWrites) the first record whose keys follow opens the
  // batch's bracket, which stays open to the batch's end, so that the
  // records after it cost nothing, and a batch that changes no key (an
  // UPDATE of columns no index keys) never touches the mark.
  KvStatus beginRecordMark();
  void endRecordMark();
  // Whether the index locks are taken once for a whole change (not under
  // K+V and K+VVirtual, nor at Locking NONE).
  bool locksIndexesWhole() const;
  // Whether the reader's changes are written as they are made: a
  // statement's reader in autocommit mode, or the commit's writer.
  bool writesAtOnce() const;
  // Lets go of the locks the unique-constraint check of the change under
  // way took (changeCheck_).
  void releaseCheckLocks();
  // The commit check's search of each unique index the row enters (a new
  // row, or a stored one whose changed columns the index reads) for a
  // record with its key that is a clash (index/dbf_unique_check.h), and
  // among the keys of the transaction's rows it met before.
  KvStatus checkStoredUniqueKeys(bool newRow, const uint16_t* columns, uint16_t columnCount);
  // Of indexes (unique, kept current by the reader, not write-locked), those
  // whose FOR condition the record buffer's values fail while the stored
  // record's key is in the index: a change of the current stored record to
  // those values takes its key out of them and adds none. The record's key
  // the change kept (stateKeyRemoved) tells for an index that has one, the
  // stored record for the others; a new record (no current record) leaves
  // none. The record buffer is as it was afterwards.
  KvStatus findLeftIndexes(const std::vector<DbfIndexDesc*>& indexes, std::vector<DbfIndexDesc*>* left);
  KvStatus encodeValue(uint16_t column, const void* value, uint32_t length, uint32_t internalType,
                       unsigned char* field, int* keepField);
  // Whether the current record certainly fails the engine's scan filter
  // (flat/expr/flat_scan_filter.h), its terms' fields read from the record
  // buffer as getFieldData reads them (values/dbf_scan_filter.cpp).
  bool scanFilterFails(const FlatScanFilter& filter);

  DbfConnection* connection_;
  bool commitWriter_ = false;              // made by attachForCommit
  bool recordMarked_ = false;              // beginRecordMark's bracket is open
  bool markLooked_ = false;                // checkChange found the index mark whole
  // The unique-constraint check of the change under way (checkKeyViolation2
  // of a change written at once), holding its index locks until the
  // change's key upkeep is done: the end of addKeyToIndex() for a new
  // record, the release of the record's update lock for a stored one, and
  // unlockIndex or unlockHeaders on a path that fails between them.
  std::unique_ptr<DbfUniqueCheck> changeCheck_;
  // A commit writer's check (checkChange), holding its locks to the
  // commit's last write (unlockIndex); commitChecked_: checkChange ran, so
  // that the commit's writes are not checked again.
  std::unique_ptr<DbfUniqueCheck> commitCheck_;
  bool commitChecked_ = false;
  // A commit writer's preparation of its writes and the bracket of the
  // index mark around them (records/dbf_commit_batch.h).
  std::unique_ptr<DbfCommitBatch> batch_;
  unsigned char* recordBuffer_ = nullptr;  // R + 2 bytes
  unsigned char* writeBuffer_ = nullptr;   // R + 1 bytes where a field's new text is made
  BvmPageCopy* pageCopy_ = nullptr;        // the page a scan reads on, made at its first record
  bool loneRecord_ = false;                // the scan started is a plan's list of one record
  DbfMemoCursor memo_;       // place in a memo value read in pieces
  DbfMemoStage memoStage_;   // memo values waiting for the record's write
  KvArray* indexNames_ = nullptr;  // DbfIndexName, owned
  DbfIndexDesc* currentIndex_ = nullptr;  // the table's, not owned
  DbfIndexCursor* buildCursor_ = nullptr;  // the bulk build in progress, not owned
  // The indexes the statement named (the table's, not owned; compared
  // only, never followed).
  std::vector<const DbfIndexDesc*> namedIndexes_;
  // RERUZ.INI as attach read it for the character set, kept for the
  // index entries that initializeIndexes reads next in the same open, and
  // dropped there.
  DbfIniSnapshot iniSnapshot_;
  uint32_t readerFlags_ = readLive;
  uint64_t recordsRead_ = 0;
  DbfReadAhead ahead_;
  // What a carried sorted result was read under (beginCarry).
  BosFileStamp carryStamp_;
  uint64_t carryWrites_ = 0;
  uint8_t transactionInfo_[5] = {0};
  // The fields of the last scan filter seen (by its serial): each term's
  // place in the record, or unusable when a term's field is of a type
  // the filter does not read here.
  struct ScanFilterField {
    uint32_t offset;
    uint16_t width;
    uint16_t decimals;
    unsigned char type;
  };
  uint64_t scanFilterSerial_ = 0;
  bool scanFilterUsable_ = false;
  // flatPreparedTerms entries, made for the first filter: most readers
  // never see one.
  KvRamPtr<ScanFilterField> scanFilterFields_;
};
