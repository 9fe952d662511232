// DbfIndexDesc: the base of every index of the dBASE driver, one object a
// single-index file (.NDX, .NTX, .IDX) or a tag (.MDX, .CDX), on the
// engine's FlatIndexDesc. It holds what every format shares: the index's
// geometry from its header (root, entry size, keys a page, key type and
// length), its flags, its key form and order, the pages it keeps read
// (TreeInfo levels), and the bulk build over the record sort. Each format
// derives from it and fills in the format operations (the virtual
// operations after FlatIndexDesc's), which the driver's own code calls:
// key upkeep on writes, index builds, VERIFY INDEX and the optimizer.
//
// A table reader walks an index through a DbfIndexCursor: its path of
// TreeInfo levels from the root to the current entry, each level a page
// buffer, its page number and the position in it. Levels a path lets go
// return to the index's free lists with their buffers, so that the next
// search that needs the same page (the upper levels, mostly) does not read
// it again. When a lock shows that another process changed the index (or
// cannot rule it out), every page the index keeps is marked stale
// (markStale) and read again on its next use.
//
// Every page read is checked before it is used (the format's checkPage,
// and checkChild against the parent entry that led to it): a key count
// beyond the page's room, keys out of order or outside the bounds their
// parent's keys set, child pointers of 0 or beyond the file, a page number
// of 0, a path deeper than dbfIndexMaxDepth or one that meets a page twice
// is "Not a valid index file" (1238); a page the file does not hold whole
// is "Error reading index file" (1201). Nothing is written while a damaged
// page is found. A page kept from an earlier read was checked then.
#pragma once

#include "drivers/dbase/index/dbf_index_file.h"
#include "drivers/dbase/index/dbf_index_keys.h"
#include "flat/query/flat_index_desc.h"

#include <vector>

class DbfFileDesc;
class DbfIndexDesc;
class DbfSharedDesc;

// One key column of a dBASE index. A key that is one column has one key
// field of that column. A character key that concatenates pieces of
// columns (NAME+UPPER(CITY)+DTOS(BORN)+STR(SALARY,10,2)) has one key field
// a piece, with the piece's kind; any other expression has one key field
// of column dbfExpressionColumn.
//
// The engine's flags: keyDriverBit1 marks a piece whose key is a
// conversion of the column's value (STR, DTOS) or an expression key;
// keyDriverBit2 a key whose order is not the value's order (UPPER and
// LOWER pieces, Clipper numeric keys, whose negative numbers sort by their
// text). An index delivers an ORDER BY only through key fields with
// neither bit.
enum : uint16_t { dbfExpressionColumn = 65535 };
enum DbfPieceKind : uint8_t {
  dbfPiecePlain = 0,
  dbfPieceStr = 1,
  dbfPieceDtos = 2,
  dbfPieceUpper = 3,
  dbfPieceLower = 4,
};
class DbfKeyField : public FlatKeyField {
 public:
  DbfKeyField() = default;
  ~DbfKeyField() override;
  uint8_t pieceKind = dbfPiecePlain;
  // STR's width and decimals.
  uint16_t strWidth = 0;
  uint16_t strDecimals = 0;
};

// One level of a path: a page buffer, the page it holds (0: none) and the
// position in it. The buffer has room for one entry more than a page, so
// that an entry moved behind a page's last one never runs past it; only
// the page's own bytes are written.
class TreeInfo : public KvObject {
 public:
  TreeInfo() = default;
  ~TreeInfo() override;
  uint32_t pageNo = 0;
  // Toward the root in a path; in the free list the level freed before it.
  TreeInfo* parent = nullptr;
  // In the free list: the level freed after it, and the next level of its
  // page-number bucket (keptHashed when it is in one).
  TreeInfo* newerFree = nullptr;
  TreeInfo* nextKept = nullptr;
  bool keptHashed = false;
  int32_t position = 0;
  unsigned char* page = nullptr;  // owned, or behind the level in its block
  uint32_t generation = 0;        // the index's generation when the page was read
  uint32_t depth = 0;             // its place on the path that read the page (1: the root; 0: none)
  bool keptUpper = false;         // in the free list of pages above the leaves
  bool pageInBlock = false;       // page lies in the level's own block
  TreeInfo* nextHeld = nullptr;   // the next held page of its bucket (holdWrites)
};

// A reader's place in one index: its path, and the read lock it holds.
// The destructor gives the path back to the index.
class DbfIndexCursor {
 public:
  DbfIndexCursor(DbfIndexDesc* index, DbfFileDesc* reader) : index_(index), reader_(reader) {}
  ~DbfIndexCursor();
  DbfIndexCursor(const DbfIndexCursor&) = delete;
  DbfIndexCursor& operator=(const DbfIndexCursor&) = delete;

  DbfIndexDesc* index() const { return index_; }
  DbfFileDesc* reader() const { return reader_; }
  // The record the reader stands on (its identifier's number), 0 for none;
  // fixedRecord instead when it is set.
  uint32_t record() const;
  // Whether the reader's identifier names no record (state 0x40).
  bool hasNoRecord() const;

  TreeInfo* top = nullptr;  // the current level; its parents lead to the root
  uint32_t depth = 0;
  // Leaf pages entered since the walk last started at the root: a walk
  // that enters more leaves than the file has pages goes round in circles.
  uint32_t leavesEntered = 0;
  // A read lock this cursor holds: readLocked, and under K+V the slot byte
  // taken (0: the index's own write lock covers it).
  bool readLocked = false;
  uint32_t readSlot = 0;
  // A record given directly rather than by the reader (the entries of a
  // tag directory, whose records are the tags' header offsets); 0: none.
  uint32_t fixedRecord = 0;

 private:
  DbfIndexDesc* index_;
  DbfFileDesc* reader_;
};

// Where a bulk build takes each record's key from: the KEY expression
// evaluated for the reader's current record, in the form makeKey takes (a
// text, or an 8-byte double). include false leaves the record out (its FOR
// condition does not hold). value has room for dbfKeyValueBytes (the
// evaluator's longest text result).
enum : uint32_t { dbfKeyValueBytes = 1024 };
class DbfKeySource {
 public:
  virtual ~DbfKeySource();
  virtual KvStatus recordValue(DbfFileDesc* reader, uint8_t* value, uint32_t* length, bool* include) = 0;
};

// What VERIFY INDEX carries through a walk of the tree.
struct DbfVerifyState {
  uint32_t keyCount = 0;
  uint32_t leafDepth = 0xFFFF;   // the depth of the first leaf; every leaf must be as deep
  unsigned char* visited = nullptr;  // a bit a page: no page may be met twice
  uint32_t visitedPages = 0;
  bool haveLastKey = false;
  uint32_t lastRecord = 0;
  uint8_t lastKey[dbfIndexMaxKeyBytes] = {0};
};

class DbfIndexDesc : public FlatIndexDesc {
 public:
  // The index flags (a byte of the header's meaning).
  enum : uint8_t {
    indexWriteLocked = 0x01,
    indexDescending = 0x08,      // as an .MDX tag header says
    indexUniqueProperty = 0x40,  // dBASE UNIQUE: only the first record of a key is indexed
    indexReadOnly = 0x80,        // read but never changed
  };
  // State flags.
  enum : uint32_t {
    stateLiveSeen = 0x01,   // a build has seen a live record with the current key
    stateOneRegion = 0x02,  // the last write lock was taken as one region
    stateKeyRemoved = 0x08, // the record's key was removed and must be added again
  };
  // The driver's bits of the engine's index flags (beside indexUnique, the
  // unique constraint).
  enum : uint32_t {
    indexIntlSort = 0x100,   // character keys compare by the international collation
    indexDisabled = 0x200,   // not maintained
  };

  explicit DbfIndexDesc(DbfSharedDesc* table);
  // Frees the levels of the free list.
  ~DbfIndexDesc() override;

  // Attaches the index to its file: the name becomes the file's base name,
  // the international sort is the file's, the order ascending; one key
  // field. Out of memory fails.
  KvStatus initialize(DbfIndexFile* file);
  FlatKeyField* allocKeyField() override;
  // Replaces the key fields by count new ones. Out of memory fails.
  KvStatus setKeyFieldCount(uint16_t count);

  // ---- catalog slots
  // The table's path without its extension.
  KvStatus getQualifier(unsigned char* buffer, uint16_t size, FlatSharedDesc* table, uint16_t* isNull) override;
  // The key field's column name; an expression key gives the KEY text.
  KvStatus getColumnName(unsigned char* buffer, uint16_t size, uint16_t key, FlatFileDesc* cursor) override;

  // ---- the compiled KEY and FOR expressions (dbf_index_open.cpp)
  // Takes over the programs (ramAlloc blocks; forProgram null: no FOR).
  void setPrograms(uint8_t* keyProgram, uint8_t* forProgram);
  const uint8_t* getKeyProgram() const { return keyProgram_; }
  const uint8_t* getForProgram() const { return forProgram_; }
  // The key of the reader's current record (dbfIndexMaxKeyBytes of room).
  KvStatus buildRecordKey(DbfFileDesc* reader, uint8_t* key);
  // Whether the reader's current record belongs to the index (its FOR
  // condition holds; always without one).
  KvStatus recordInIndex(DbfFileDesc* reader, bool* in);
  // Whether the key (or the FOR condition) reads column (0xFFFF: any).
  bool usesColumn(uint16_t column) const;
  // Kept current on every write of the readers that use its file.
  bool isMaintained() const { return maintained_; }
  void setMaintained() { maintained_ = true; }

  // ---- key upkeep (dbf_index_upkeep.cpp): the key a record had before a
  // change, kept (stateKeyRemoved) until the changed record is written.
  struct OldKey {
    uint32_t record = 0;
    bool in = false;  // the record belonged to the index (its FOR condition)
    uint8_t key[dbfIndexMaxKeyBytes] = {0};
  };
  OldKey& oldKey() { return oldKey_; }


  // ---- format operations, in slot order after FlatIndexDesc's
  // 17. The next entry in key order from the cursor's place (the first
  // when the cursor has no path): its record, 0 at the end (the path is
  // then let go).
  virtual KvStatus nextKey(DbfIndexCursor* cursor, uint32_t* record) = 0;
  // 18. The key at the cursor's place against key, in the index's order;
  // nonzero when the place holds no key.
  virtual KvStatus compareCurrentKey(DbfIndexCursor* cursor, const uint8_t* key, int* result) = 0;
  // 19. Descends from the root to the first entry of key: record is its
  // record, 0 when no entry has the key. Unless exact, the place then
  // moves over the duplicates that sort before the reader's record, where
  // an insert or a delete of that record belongs.
  virtual KvStatus searchKey(DbfIndexCursor* cursor, const uint8_t* key, uint32_t* record, bool exact) = 0;
  // 20. One key of a bulk build, in sorted order, for the reader's record:
  // a value as makeKey takes it.
  virtual KvStatus appendSortedKey(DbfIndexCursor* cursor, const uint8_t* value, uint32_t length);
  // 21. Writes the root and the end of the file to the header when pages
  // were added; the base has no header and fails.
  virtual KvStatus writeHeader();
  // 22. The key of a value (see dbf_index_keys.h); types it does not know
  // build nothing.
  virtual KvStatus makeKey(const uint8_t* value, uint32_t length, uint8_t* key);
  // 23-24. Adds or removes the reader's record under key.
  virtual KvStatus insertKey(DbfIndexCursor* cursor, const uint8_t* key) = 0;
  virtual KvStatus deleteKey(DbfIndexCursor* cursor, const uint8_t* key) = 0;
  // 25. The key count of a page.
  virtual uint16_t getPageKeyCount(const uint8_t* page) const = 0;
  // 26-28. The index's locks between processes; the base takes none.
  virtual KvStatus lockForWrite(DbfIndexCursor* cursor);
  virtual void unlockIndexFile();
  virtual KvStatus lockForRead(DbfIndexCursor* cursor);
  // 29. Prepares an empty tree for a bulk build.
  virtual KvStatus startNewTree(DbfIndexCursor* cursor) = 0;
  // 30. Checks the tree from the root (VERIFY INDEX): the key count in
  // state; a fault is 1238. The base succeeds at once.
  virtual KvStatus verifyPage(uint32_t page, uint32_t depth, DbfVerifyState* state);
  // 31. The KEY expression's text from the header (ANSI); empty in the base.
  virtual KvStatus getKeyText(unsigned char* text, uint32_t size);
  // Beyond the slots: lets go of the read lock the cursor holds.
  virtual void unlockForRead(DbfIndexCursor* cursor);
  // Bracket the writing of one key change's pages (DbfIndexFile's
  // commitChange), under the index's write lock: from beginPageWrites to
  // endPageWrites no reader of another process is in the file, so that a
  // reader sees each change whole or not at all. Formats whose read locks
  // already exclude the writer have nothing to do (the base); the standard
  // .IDX, whose readers hold slots beside a writer, waits for them there.
  virtual KvStatus beginPageWrites();
  virtual void endPageWrites();
  // Whether the write lock (lockForWrite) keeps the readers of other
  // processes out of the index for as long as it is held: true where read
  // and write locks exclude each other (the base), false for the standard
  // .IDX under Locking RECORD, whose readers are kept out only between
  // beginPageWrites and endPageWrites.
  virtual bool writeLockKeepsReadersOut() const { return true; }
  // A key already made, in sorted order (buildIndex); live: the record is
  // not marked deleted.
  virtual KvStatus appendBuiltKey(DbfIndexCursor* cursor, const uint8_t* key, bool live) = 0;
  // Ends a bulk build: writes what is still held and the header.
  virtual KvStatus finishBuild(DbfIndexCursor* cursor) = 0;

  // ---- a key change taken back (DbfIndexFile::abortChange): what the
  // change may have moved in memory, kept before it and put back after, so
  // that the index goes on from what its file still holds. Formats with
  // more of such state (a free list) keep it in format.
  struct ChangeState {
    uint32_t root = 0;
    uint32_t eofPage = 0;
    uint32_t eofAtStart = 0;
    uint32_t rootAtStart = 0;
    uint32_t format[3] = {0, 0, 0};
  };
  virtual void keepChangeState(ChangeState* state) const;
  // Puts the state back and marks every kept page stale.
  virtual void restoreChangeState(const ChangeState& state);

  // ---- the optimizer's side (dbf_index_opt.cpp)
  // 1 when the optimizer may read the index for the reader: the index
  // holds every record (no unique property), is kept current (neither
  // read-only nor disabled), its file is open for the reader, and its
  // order is one a range can be read in (byte order: a character key
  // under the international collation is not). Sets the key fields' order
  // flags first (markKeyOrder).
  KvStatus indexEligible(FlatFileDesc* cursor, uint16_t* eligible) override;
  // Each bounded key field's offset is the sum of the widths before it;
  // the buffer holds the whole key and a terminating zero.
  KvStatus allocKeyBuffer(FlatOptBnd* bound) override;
  // Sets the key fields' driver order bits where the index's order is not
  // the sort order of the column's values: STR, DTOS, UPPER and LOWER
  // pieces, .NTX numbers and dates (stored as text), text under the
  // international collation. Such an index never serves an ORDER BY.
  void markKeyOrder();
  // Positions the cursor on the first entry not below key in the index's
  // order; record receives its record, 0 when there is none. nextKey goes
  // on from there.
  virtual KvStatus seekAtLeast(DbfIndexCursor* cursor, const uint8_t* key, uint32_t* record);

  // ---- shared operations
  // The keys' order (not negated for descending indexes).
  int compareKeys(const uint8_t* a, const uint8_t* b) const;
  // Fills the index from the reader's records (the records its flags
  // deliver), keys from source, through the record sort; duplicates and
  // the unique rules as appendSortedKey. On failure the cursor's path is
  // let go.
  KvStatus buildIndex(DbfIndexCursor* cursor, DbfKeySource* source);
  // One sorted entry of buildIndex, as the sort holds it (the key as it
  // sorts: a text key as made, a number in its byte-comparable form; the
  // record number high byte first; 1 for a live record): a number is
  // turned back, made a key, and appended under that record.
  KvStatus addIndexEntry(DbfIndexCursor* cursor, const uint8_t* entry);
  // The duplicate rule of sorted keys: keys that differ clear
  // stateLiveSeen; an equal key under the unique constraint fails with
  // 1236 (23000) once a live record of the run was seen and another live
  // one comes; under the unique property skip is set.
  KvStatus checkSortedDuplicate(const uint8_t* previous, const uint8_t* key, bool previousLive, bool live,
                                bool* skip);
  // Checks the whole tree from the root: keyCount receives the keys.
  KvStatus verifyTree(uint32_t* keyCount);

  // Reads page pageNo onto the cursor's path (from the free list when a
  // level holds it fresh), checked; position 0.
  KvStatus pushPage(DbfIndexCursor* cursor, uint32_t pageNo, TreeInfo** level);
  // Gives the cursor's top level back to the free list.
  void popLevel(DbfIndexCursor* cursor);
  // Gives the whole path back.
  void releasePath(DbfIndexCursor* cursor);
  // A level not on any path, its buffer zeroed, holding no page; null out
  // of memory. Callers give it back with freeLevel.
  TreeInfo* takeLevel();
  void freeLevel(TreeInfo* level);
  // A new level with a buffer of getBufferBytes(); formats whose levels
  // keep more than a page (decoded compact leaves) make a larger kind.
  virtual TreeInfo* newLevel();
  // Writes a level's page (or holds it, see holdWrites) and forgets other
  // copies of that page.
  KvStatus writeLevel(TreeInfo* level);
  // Every page read before is read again on its next use.
  void markStale() { ++generation_; }
  // What the index keeps between its locks (the pages, the root and end
  // read from the header) is proved current by a look at the file taken
  // under the index's lock (DbfIndexFile::lookUnchangedSince), which no
  // change of the file, by this process or another, can leave as it was:
  // a change counter in the file (the .MDX tag's byte, the .NTX version)
  // comes back to the same value after 256 or 65,536 changes. Called with
  // a lock that keeps every other writer of the index out, taken just now
  // or held: unchanged receives whether the file is as it was at the
  // index's last such look (the first is the open's); when not, every
  // kept page is marked stale and the caller reads the header again.
  KvStatus proveKeptState(bool* unchanged);

  // ---- pages held back for a batch of changes (DbfFileDesc::beginBatchWrites)
  // From now on writeLevel keeps a copy of each page it is given instead
  // of writing it, and a page that is read takes the held copy, until
  // writeHeldPages: a leaf that row after row changes is written once.
  // The header's root and end of file are held too (writeHeader notes
  // them) and written after the pages, so that the header never names a
  // page the file does not have yet. The held copies are this handle's
  // alone, so the caller holds the index's write lock until they are
  // written: no other process reads the header or a page meanwhile.
  // The forms that hold pages (canHoldWrites) read a page only through
  // pushPage, readIndexPage and the readers built on them, which look at
  // the held copies first. At most maxHeldPages are held; one more writes
  // them all first, and the header still waits for the end (it may count a
  // page of the change under way that is not held yet).
  void holdWrites();
  // Writes every held page, then the held header, and stops holding. A
  // failed write drops the pages not yet written and the header, and the
  // pages kept are read again.
  KvStatus writeHeldPages();
  bool isHoldingWrites() const { return holding_; }
  uint32_t getHeldPageCount() const { return heldCount_; }
  // A settle point of the batch (DbfSharedDesc::settleHeldWrites): every
  // held page and the header written now, holding going on.
  KvStatus writeHeldNow();
  // Drops what is held since the last settle point (or since holdWrites):
  // the pages and the header, the root and end of file back to what the
  // file's header has, every kept page read again. While the table holds
  // its appended records, the bound of held pages waits for the next
  // settle point too, which comes between two changes.
  void dropHeldPages();
  enum : uint32_t { maxHeldPages = 4096, heldBuckets = 4096 };

  // ---- what the header gave
  DbfIndexFile* getFile() const { return file_; }
  DbfSharedDesc* getTable() const { return table_; }
  uint32_t getRoot() const { return root_; }
  void setRoot(uint32_t page) { root_ = page; }
  uint16_t getEntrySize() const { return entrySize_; }
  uint16_t getMaxKeys() const { return maxKeys_; }
  unsigned char getKeyType() const { return keyType_; }
  uint16_t getKeyLength() const { return keyLength_; }
  uint8_t getIndexFlags() const { return indexFlags_; }
  void setIndexFlags(uint8_t flags) { indexFlags_ = flags; }
  bool isDescending() const { return descending_ != 0; }
  bool isUniqueProperty() const { return (indexFlags_ & indexUniqueProperty) != 0; }
  bool isUniqueConstraint() const { return (flags & indexUnique) != 0; }
  uint32_t getStateFlags() const { return stateFlags_; }
  void addStateFlags(uint32_t bits) { stateFlags_ |= bits; }
  void clearStateFlags(uint32_t bits) { stateFlags_ &= ~bits; }
  uint16_t getTagNumber() const { return tagNumber_; }
  uint32_t getPageSize() const { return file_ ? file_->getPageSize() : uint32_t(dbfIndexPageUnit); }
  // The deepest path from the root any cursor took (0: none yet).
  uint32_t getDeepestPath() const { return deepest_; }
  // Bytes of a level's buffer: a page and one entry more.
  uint32_t getBufferBytes() const { return getPageSize() + entrySize_; }
  // Pages read from the file (not from kept levels), for benchmarks.
  uint64_t getPagesRead() const { return pagesRead_; }

  // Whether the tree holds no key at all (its root has none), read from
  // the root on the cursor's path (released first, then again).
  virtual KvStatus isEmptyTree(DbfIndexCursor* cursor, bool* empty);

 protected:
  // Checks a page just read (key count and the like); a fault is 1238.
  virtual KvStatus checkPage(const TreeInfo* level);
  // Checks a page just read below parent, the entry at parent's position
  // leading to it: for formats whose interior keys bound the keys below
  // them, the page's keys against those bounds; a fault is 1238. The base
  // has nothing to check.
  virtual KvStatus checkChild(const TreeInfo* parent, const TreeInfo* child);
  // Writes the header writeHeader held back while holding writes
  // (headerHeld_); only the forms that hold pages have one to write.
  virtual KvStatus writeHeldHeader();
  // Forgets what the format held of its header beyond the root and the
  // end of the file (dropHeldPages).
  virtual void dropHeldHeader();
  // The end of the file its header had at the last settle point (or at
  // holdWrites).
  uint32_t getSettledEof() const { return settledEof_; }
  // Whether the format can hold its writes (holdWrites) now; the base
  // holds those of the .NDX and .MDX forms.
  virtual bool canHoldWrites();
  // Reads page pageNo whole into buffer: its held copy when there is one
  // (holdWrites), else from the file.
  KvStatus readIndexPage(uint32_t pageNo, uint8_t* buffer);
  // Sets the key type and length, the order that goes with them, and the
  // entry geometry (after the header was checked).
  void setKeyForm(unsigned char type, uint16_t length, uint16_t entrySize, uint16_t maxKeys);
  // Whether record n of the reader's table is live (not marked deleted).
  KvStatus isRecordLive(DbfFileDesc* reader, uint32_t n, bool* live);

  DbfSharedDesc* table_;
  DbfIndexFile* file_ = nullptr;
  uint16_t tagNumber_ = 0;
  uint32_t tagHeaderOffset_ = 0;
  uint32_t root_ = 0;
  uint16_t entrySize_ = 0;
  uint16_t maxKeys_ = 0;
  unsigned char keyType_ = 'C';
  uint8_t indexFlags_ = 0;
  uint32_t eofAtStart_ = 0;   // the file's end when the current change began
  uint32_t rootAtStart_ = 0;  // the root then
  bool headerHeld_ = false;   // writeHeader was held back (holdWrites)
  uint16_t keyLength_ = 0;
  uint32_t descending_ = 0;
  DbfKeyCompare keyCompare_ = nullptr;  // null: text keys
  uint32_t stateFlags_ = stateOneRegion;
  bool oem_ = false;  // text keys are in the OEM character set

 private:
  // The look at the file under this index's last lock (proveKeptState).
  BosFileStamp keptLook_;
  uint8_t* keyProgram_ = nullptr;  // owned
  uint8_t* forProgram_ = nullptr;  // owned, null: no FOR condition
  bool maintained_ = false;
  OldKey oldKey_;
  // The page cache: the levels no path holds, in two lists, each from the
  // last freed (newest, linked by parent) to the first (oldest, linked back
  // by newerFree): the pages above the leaves (read on a path above its
  // deepest level), at most keptUpperBytes of them, so that the upper
  // levels of a large tree stay while lookups wander over its leaves, and
  // the others, at most keptLevels. Those that hold a page are also in
  // keptByPage_, chained by nextKept in buckets of page number modulo the
  // bucket count (grown with the pages kept), the later freed first.
  struct KeptList {
    TreeInfo* newest = nullptr;
    TreeInfo* oldest = nullptr;
    uint32_t count = 0;
  };
  KeptList leaves_;
  KeptList uppers_;
  std::vector<TreeInfo*> keptByPage_;
  uint32_t keptHashedCount_ = 0;
  uint32_t deepest_ = 0;  // the deepest level a path pushed
  TreeInfo** keptBucket(uint32_t pageNo) { return &keptByPage_[pageNo % keptByPage_.size()]; }
  void hashKept(TreeInfo* level);
  // Puts level at the new end of list; the oldest beyond most goes.
  void keepIn(KeptList* list, TreeInfo* level, uint32_t most);
  // Drops a level that no list keeps any more: to the spare levels, or
  // deleted.
  void dropLevel(TreeInfo* level);
  // Levels dropped from the old end of the free list, their buffers kept
  // for the next takeLevel (at most maxSpareLevels, linked by parent): a
  // search that reads a page does not allocate a level for it.
  enum : uint32_t { maxSpareLevels = 8 };
  TreeInfo* spareLevels_ = nullptr;
  uint32_t spareCount_ = 0;
  // Takes a level out of the free list (and its bucket).
  void unlinkFree(TreeInfo* level);
  void unhashKept(TreeInfo* level);
  // Held pages (holdWrites): heldBuckets chains by page number, ramAlloc
  // made on the first held page; heldCount_ copies in all.
  TreeInfo** held_ = nullptr;
  uint32_t heldCount_ = 0;
  bool holding_ = false;
  // The root and end of file the file's header has, as of holdWrites or
  // the last settle point (dropHeldPages).
  uint32_t settledRoot_ = 0;
  uint32_t settledEof_ = 0;
  // Gives the held copies back to the spare ones.
  void freeHeld();
  // Copies a settle point wrote, kept for the next held pages of the batch
  // (linked by nextHeld); the batch's end frees them.
  TreeInfo* spareCopies_ = nullptr;
  void spareHeld(TreeInfo* copy);
  void freeSpareCopies();
  KvStatus holdPage(const TreeInfo* level);
  // Writes the held pages and frees them, then with withHeader the held
  // header; holding goes on.
  KvStatus writeHeld(bool withHeader);
  uint32_t generation_ = 1;
  uint64_t pagesRead_ = 0;
};
