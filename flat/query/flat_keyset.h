// RidFileMgr: the keyset of one query. A query does not copy its result
// rows: for each row it keeps the record identifier images of the row's
// records, one a FROM table in FROM order, as one fixed-size entry of a
// KvSharedFile over the connection's scratch store (entry n, from 1, at
// (n - 1) * entry bytes). The keyset is filled lazily by the join loop: the
// FROM tables are combined as nested loops in FROM order (the last table
// advancing fastest), each table read through the optimizer's plan for the
// current rows of the tables before it, and each combination tested with
// the WHERE program; a row asked for again is re-read from its entry
// without a new scan.
//
// Outer joins: a table on the optional side ("*=", "=*", {oj ... LEFT OUTER
// JOIN ...}) that has no record qualifying for the current rows of the
// tables before it stands once on its blank row (identifier none), and that
// combination is tested like any other. Its entry keeps the identifier
// none, and a re-read puts the table back on its blank row.
//
// Grouped and aggregated queries: once the grouping sort has built a
// query's result rows (flat_group.h), the keyset serves those instead of
// the raw rows: row n is result row n, until a caller writes an order of
// its own (HAVING, ORDER BY, DISTINCT), whose entries are then 4-byte
// result-row numbers (big-endian, so that they sort as numbers). A query
// of aggregates only without GROUP BY has exactly one row, its aggregate
// values (its tables stand on no record).
//
// Rows written in a sorted order are read back in the keyset's order, all
// over their files: before it positions the tables on such a row, the
// keyset names the rows from it on to each table (FlatFileDesc::readAhead),
// a few at first and twice as many each time the reading goes on past
// them, so that a driver can read their records in file order.
//
// Placing the tables on a row. Whichever way a row is had (read again from
// its entry, named ahead in a sorted order, or carried), one step places
// the tables on it (placeRow): each table's identifier from the entry,
// then its record as this connection's transaction sees it, the change
// log asked once per table: a row the transaction inserted comes from the
// log, one it deleted is gone, one it changed is its stored record with
// the log's values over it. Only a record the log says nothing of is had
// from one of two sources: read back from the file, or the columns the
// sort carried (below). Rows deleted after they entered the keyset (by
// another connection, or in this connection's transaction) read back as
// gone (getRecGone), never as an error.
//
// Carried columns: a sorted keyset may carry, behind each entry's
// identifier images, the selected columns of the row as each table packed
// them when the sort read it (FlatFileDesc::packCarried; FlatCarry below
// names them; flat_sort.h says when a sort carries). The entries are then
// read a piece at a time (at most 8192 rows), and before each
// piece every table of the query is asked whether it is still as the sort
// read it (carryHolds): while it is, placing a row puts the carried
// columns back (unpackCarried) instead of reading the record, and a table
// none of whose columns is selected is not read at all. What proves a
// carried row current: against this connection's transaction, the log
// asked for each row as it is placed (a row the transaction changed or
// deleted since the sort reads as it stands); against this process's
// writes and other processes, each table's carryHolds (a write of this
// process, a change of the file's metadata, a look too old to tell make
// the rows from there on read back as any sorted rows are, so that a row
// changed or deleted after the sort reads as it stands when it is
// fetched).
#pragma once

#include "flat/expr/flat_evaluator.h"
#include "flat/expr/flat_scan_filter.h"

#include "flat/flat_types.h"

#include <vector>

class KvSharedFile;

// How getRid positions the tables.
enum GetRidType : uint16_t {
  getRidIdsOnly = 0,
  getRidRead = 1,
  getRidReadButLast = 2,
  getRidPosition = 3,
  getRidSetId = 4,
};

// What selectRecord says of the current combination.
enum SelRecRetType : uint16_t {
  selQualifies = 0,
  selUndecidable = 1,   // a table the condition reads is not positioned yet
  selFailsMatched = 2,  // FALSE with the evaluator's outer-join matched flag set
  selFails = 3,
};

class FlatGroupRows;

// The columns a sorted keyset carries (see above): for each FROM table (by
// its place in FROM order) the columns packed and the bytes they take at
// their offset in the carried part of an entry.
struct FlatCarriedTable {
  uint16_t table = 0;
  std::vector<uint16_t> columns;
  uint32_t offset = 0;
  uint32_t bytes = 0;
};
struct FlatCarry {
  std::vector<FlatCarriedTable> tables;
  uint32_t bytes = 0;  // of all of them
};

class KV_FLAT_API RidFileMgr {
 public:
  RidFileMgr(FlatStatement* statement, FlatSqlDesc* query);
  ~RidFileMgr();
  RidFileMgr(const RidFileMgr&) = delete;
  RidFileMgr& operator=(const RidFileMgr&) = delete;

  // Empties the keyset and starts the scan afresh at the next read (a new
  // execution): the optimizer chooses each table's plan again.
  KvStatus reset();
  // Makes row (from 1) the current row: its records current in every
  // table. result: found, past the end (the row count then stays the rows
  // found), or gone.
  KvStatus getRecord(uint32_t row, GetRecRetType* result);
  // Positions the tables on entry row of the keyset.
  KvStatus getRid(uint32_t row, GetRidType how, GetRecRetType* result);
  // Writes the tables' current identifiers as entry row (at most one past
  // the last).
  KvStatus setRid(uint32_t row);
  // Rows in the keyset so far, and whether the scan has ended (then it is
  // the query's row count).
  uint32_t getRows() const;
  // Empties the keyset for rows written in an order of the caller's (a
  // sort): the keyset is then complete, holding what appendRid writes. With
  // carry, each entry the caller writes holds the carried columns behind
  // the identifier images (getEntryBytes + carry->bytes in all).
  KvStatus beginWritten(const FlatCarry* carry = nullptr);
  // The FROM table at place (from 0), once the keyset started.
  FlatFileDesc* getTable(uint16_t place) const { return place < tableCount_ ? tables_[place] : nullptr; }
  // The carried columns of a written keyset no longer hold (a table
  // changed while the sort ran): every row is read back.
  void dropCarry() { carryBroken_ = true; }
  // Bytes an entry takes in the keyset: the identifier images and the
  // carried columns.
  uint32_t getStoredEntryBytes() const { return getEntryBytes() + carry_.bytes; }
  // Writes the current row's entry as the next row.
  KvStatus appendRid();
  // While recording is off, rows the scan adds are counted but their
  // entries are not written: for a caller that reads each row once, as it
  // comes, and then writes the keyset afresh (beginWritten), as a sort's
  // fill does. Reading such a row again fails. Turning recording on again
  // without writing the keyset afresh empties it, so that no row of it is
  // left without an entry.
  void setRecording(bool on);
  bool isComplete() const { return ended_ || groups_ || oneRow_; }
  // The bytes of one entry: the tables' identifier images, or 4 for a
  // result-row number of grouped rows.
  uint32_t getEntryBytes() const { return groups_ ? 4u : entryBytes_; }
  // The current row's entry image (getEntryBytes bytes) into out: the
  // tables' current identifiers in FROM order, or the current result-row
  // number of grouped rows.
  void packCurrent(uint8_t* out) const;
  // Writes an entry image as the next row of a written keyset.
  KvStatus appendEntry(const uint8_t* entry);
  // Writes count entry images (getStoredEntryBytes each), one after
  // another, as the next rows.
  KvStatus appendEntries(const uint8_t* entries, uint32_t count);
  // Positions the tables on the identifiers of a raw entry image (the
  // tables' images in FROM order), as getRid does for a row.
  KvStatus positionEntry(const uint8_t* entry, GetRidType how, GetRecRetType* result);

  // Grouped rows: takes rows over (owned, deleted by reset and the
  // destructor); the raw rows are dropped and row n becomes result row n.
  void setGroupRows(FlatGroupRows* rows);
  FlatGroupRows* getGroupRows() const { return groups_; }
  // A result of aggregate values only: row 1 and no other.
  void setOneRow();
  bool isOneRow() const { return oneRow_; }

 private:
  KvStatus start();
  KvStatus extend(uint32_t wanted);
  // Moves the table at level to its next candidate; *have 0 when it has
  // none left for the current rows of the tables before it.
  KvStatus advance(uint16_t level, bool* have);
  KvStatus positionCurrentOf(bool* have);
  // Reads the WHERE program into where_ when flatPrepareCondition takes it.
  void prepareWhere();
  KvStatus getGroupedRecord(uint32_t row, GetRecRetType* result);
  // Names the rows from row on to the tables (see above); of a keyset that
  // carries its columns, reads their entries only.
  KvStatus announce(uint32_t row);
  // The one step that places the tables on a row (see above): each
  // table's identifier from entry, then, as how asks, its record as this
  // connection's transaction sees it, the change log asked once per
  // table; fromCarry: a record the log says nothing of is had from the
  // columns entry carries (a table with none selected is not read), else
  // read back from the file.
  KvStatus placeRow(const uint8_t* entry, GetRidType how, bool fromCarry, GetRecRetType* result);
  uint32_t stride() const { return entryBytes_ + carry_.bytes; }
  void dropAnnounced();

  FlatStatement* statement_;
  FlatSqlDesc* query_;
  KvSharedFile* file_ = nullptr;
  FlatFileDesc** tables_ = nullptr;
  uint8_t* state_ = nullptr;  // per table: bits of the loop (see the .cpp)
  uint8_t* entry_ = nullptr;  // scratch entry
  // The row whose entry entry_ holds as the file holds it (0: none), so
  // that the scan, continuing after its last row, positions the tables on
  // that entry without reading it back from the file.
  uint32_t entryRow_ = 0;
  // The first row added while recording was off (0: every row is in the
  // file), and whether recording is off.
  uint32_t unrecordedFrom_ = 0;
  bool recordingOff_ = false;
  uint16_t tableCount_ = 0;
  uint32_t entryBytes_ = 0;
  uint32_t rows_ = 0;
  // Candidate records read by the scan, for the abort poll every 16.
  uint32_t candidates_ = 0;
  uint16_t level_ = 0;
  bool started_ = false;
  bool ended_ = false;
  bool currentOf_ = false;
  FlatGroupRows* groups_ = nullptr;
  bool oneRow_ = false;
  bool groupsWritten_ = false;  // the entries are result-row numbers in an order of their own
  // A written keyset of raw rows: the rows [aheadFirst_, aheadEnd_) are
  // named to the tables; aheadRows_ is how many were named last.
  bool readsAhead_ = false;
  uint32_t aheadFirst_ = 0;
  uint32_t aheadEnd_ = 0;
  uint32_t aheadRows_ = 0;
  uint8_t* aheadEntries_ = nullptr;  // the named rows' entries
  uint8_t* aheadImages_ = nullptr;   // one table's images of them
  uint32_t aheadBytes_ = 0;          // capacity of the entries
  uint32_t aheadImageBytes_ = 0;     // and of the images
  // The columns a written keyset carries (none: bytes 0); whether the
  // named rows are delivered from them (aheadCarried_), and whether a table
  // was found changed, after which every row is read back (carryBroken_).
  FlatCarry carry_;
  bool aheadCarried_ = false;
  bool carryBroken_ = false;
  // The WHERE program read once when flatPrepareCondition takes it (the
  // program null otherwise), made as the scan starts.
  FlatPreparedCondition where_;
  // The scan filter made from where_ for a query of one table, which the
  // driver may apply as it reads (flat/expr/flat_scan_filter.h); valid
  // while filtering_.
  FlatScanFilter scanFilter_;
  bool filtering_ = false;
};

// The WHERE program of query (or its HAVING program once its groups are
// built) on the current rows. No condition qualifies every row. A scan that
// prepared its condition (flatPrepareCondition) passes it along, and the
// prepared condition answers where it can.
KV_FLAT_API KvStatus flatSelectRecord(FlatStatement* statement, FlatSqlDesc* query, SelRecRetType* result,
                                      const FlatPreparedCondition* prepared = nullptr);

// Reads the record the cursor's identifier names as this connection's
// transaction sees it: the change log's values over the stored record,
// gone when the transaction deleted it; a pending insert from the log.
KV_FLAT_API KvStatus flatReadById(FlatFileDesc* cursor, GetRecRetType* result);
