// The keyset and the join loop; see flat_keyset.h.
#include "flat/query/flat_keyset.h"

#include "base/connection/base_connection.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_message_ids.h"
#include "base/handles/base_messages.h"
#include "flat/connection/flat_changes.h"
#include "flat/connection/flat_connection.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/connection/flat_rid.h"
#include "flat/connection/flat_shared_desc.h"
#include "flat/exec/flat_statement.h"
#include "flat/expr/flat_byte_code.h"
#include "flat/expr/flat_evaluator.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/query/flat_group.h"
#include "flat/query/flat_optimizer.h"
#include "flat/query/flat_sorted_lookup.h"
#include "flat/sql/flat_descriptor.h"
#include "util/byte_order.h"
#include "util/memory/ram.h"
#include "util/files/shared_file.h"
#include "util/os/bos.h"

#include <cstring>

namespace {

// Bits of a table's state in the join loop.
enum : uint8_t {
  statePositioned = 0x1,  // its scan runs for the current rows of the tables before it
  stateMatched = 0x2,     // a record qualified, or matched the outer-join comparisons, for those rows
  stateBlankGiven = 0x4,  // its blank outer-join row was offered for them
  stateOptional = 0x8,    // the optional side of an outer join
  stateOnBlank = 0x10,    // stands on its blank row
};

void markUnpositioned(FlatFileDesc* table) {
  table->setTableFlags(uint16_t((table->getTableFlags() | FlatFileDesc::tableNotPositioned) &
                                ~FlatFileDesc::tableBlankRow));
  if (table->getRid()) table->getRid()->reset();
}

void markOnRecord(FlatFileDesc* table) {
  table->setTableFlags(
      uint16_t(table->getTableFlags() & ~(FlatFileDesc::tableNotPositioned | FlatFileDesc::tableBlankRow)));
}

void markOnBlank(FlatFileDesc* table) {
  table->setTableFlags(uint16_t((table->getTableFlags() & ~FlatFileDesc::tableNotPositioned) |
                                FlatFileDesc::tableBlankRow));
  if (table->getRid()) table->getRid()->reset();
}

}  // namespace

namespace {

// Where placeOnRecord has a stored record from: read back from the file,
// put back from the columns a sort carried, or not had at all (a table
// the row is delivered without: its identifier alone is set).
enum class StoredSource : uint8_t { file, carried, none };

// Places cursor (its identifier set) on the record as this connection's
// transaction sees it, asking the change log once: a row the transaction
// inserted comes from the log; one it deleted is gone; one it changed is
// its stored record, read back from the file, with the log's values over
// it. Only a record the log says nothing of is had from source: carried
// (the carriedBytes of carried, behind which *carryHeld says whether the
// driver still holds them; when it does not, the record is read back
// instead) or none. result: found, or gone.
KvStatus placeOnRecord(FlatFileDesc* cursor, StoredSource source, const FlatCarriedTable* carried,
                       const uint8_t* carriedBytes, bool* carryHeld, GetRecRetType* result) {
  *result = getRecGone;
  FlatRid* rid = cursor->getRid();
  FlatSharedDesc* shared = cursor->getShared();
  FlatChangesDesc* changes = shared ? shared->getChanges() : nullptr;
  cursor->setRowFromLog(0);
  uint8_t kind = 0;
  uint32_t offset = 0, found = 0;
  if (changes && changes->getEntryCount() > 0 && changes->findEntry(rid->fullGet(), &kind, &offset, &found) != kvSuccess)
    return kvFailure;
  if (rid->getState() == ridPendingInsert) {
    // A row this transaction inserted lives only in the log.
    if (!found || kind == flatChangeDelete || kind == flatChangeDeleteInserted) return kvSuccess;
    if (changes->loadRow(cursor, offset, true) != kvSuccess) return kvFailure;
    cursor->setRowFromLog(1);
    *result = getRecFound;
    return kvSuccess;
  }
  if (found && (kind == flatChangeDelete || kind == flatChangeDeleteInserted)) return kvSuccess;
  if (!found && source == StoredSource::none) {
    *result = getRecFound;
    return kvSuccess;
  }
  if (!found && source == StoredSource::carried) {
    bool held = false;
    if (cursor->unpackCarried(carried->columns.data(), uint16_t(carried->columns.size()), carriedBytes, &held) !=
        kvSuccess)
      return kvFailure;
    if (held) {
      *result = getRecFound;
      return kvSuccess;
    }
    *carryHeld = false;
  }
  if (cursor->readRecord(result) != kvSuccess) return kvFailure;
  if (*result != getRecFound || !found) return kvSuccess;
  if (changes->loadRow(cursor, offset, false) != kvSuccess) return kvFailure;
  cursor->setRowFromLog(1);
  return kvSuccess;
}

}  // namespace

KvStatus flatReadById(FlatFileDesc* cursor, GetRecRetType* result) {
  bool held = true;
  return placeOnRecord(cursor, StoredSource::file, nullptr, nullptr, &held, result);
}

KvStatus flatSelectRecord(FlatStatement* statement, FlatSqlDesc* query, SelRecRetType* result,
                          const FlatPreparedCondition* prepared) {
  *result = selQualifies;
  const uint8_t* condition =
      (query->getFlags() & FlatSqlDesc::flagGrouped) && query->getHavingCode() ? query->getHavingCode()
                                                                                 : query->getWhereCode();
  if (!condition || *condition == opEnd) return kvSuccess;
  uint8_t out[2600];
  int16_t length = 0;
  uint8_t kind = 0;
  FlatConditionAnswer answer = flatConditionFalse;
  KvStatus answered = kvSuccess;
  if (prepared && prepared->program == condition && flatAnswerCondition(*prepared, &answer, &answered)) {
    // evalExpr's answer to the same program.
    if (answered != kvSuccess) return kvFailure;
    out[0] = answer == flatConditionTrue ? 1 : 0;
    out[1] = 1;
    length = answer == flatConditionUndecidable ? -1 : 1;
    kind = answer == flatConditionUndecidable ? uint8_t(flatEvalUndecidable) : uint8_t(flatEvalLogical);
  } else if (evalExpr(statement, query, nullptr, condition, out, sizeof(out), 0, &length, &kind) != kvSuccess) {
    return kvFailure;
  }
  if (length == -1) {
    *result = selUndecidable;
    return kvSuccess;
  }
  if (kind == flatEvalLogical && length >= 1 && out[0]) return kvSuccess;
  // A logical result is its byte, and the outer-join matched flag behind it.
  *result = (kind == flatEvalLogical && length >= 1 && out[1]) ? selFailsMatched : selFails;
  if (query->getRowCount() > 0 && !(query->getFlags() & FlatSqlDesc::flagGrouped))
    query->setRowCount(query->getRowCount() - 1);
  return kvSuccess;
}

RidFileMgr::RidFileMgr(FlatStatement* statement, FlatSqlDesc* query) : statement_(statement), query_(query) {}

namespace {

// The first rows named to the tables, and the most entry bytes at once;
// the most rows of a piece delivered from carried columns, each piece
// beginning with the tables' look at their files.
constexpr uint32_t kFirstAheadRows = 64;
constexpr uint32_t kMostAheadBytes = 4u << 20;
constexpr uint32_t kCarriedPieceRows = 8192;

}  // namespace

// The tables free what they read ahead themselves: they may be gone first.
RidFileMgr::~RidFileMgr() {
  ramFree(aheadEntries_);
  ramFree(aheadImages_);
  delete groups_;
  delete file_;
  ramFree(tables_);
  ramFree(state_);
  ramFree(entry_);
}

KvStatus RidFileMgr::start() {
  if (started_) return kvSuccess;
  // A start that failed part way is tried again by the next fetch: the
  // blocks it made go first.
  ramFree(tables_);
  ramFree(state_);
  ramFree(entry_);
  tables_ = nullptr;
  state_ = nullptr;
  entry_ = nullptr;
  entryRow_ = 0;
  tableCount_ = query_->getTableCount();
  const uint16_t slots = tableCount_ ? tableCount_ : 1;
  tables_ = static_cast<FlatFileDesc**>(ramAllocZ(uint32_t(sizeof(FlatFileDesc*) * slots)));
  state_ = static_cast<uint8_t*>(ramAllocZ(slots));
  entryBytes_ = 0;
  uint16_t i = 0;
  for (FlatFileDesc* t = query_->getFirstTable(); t && i < tableCount_; t = t->getNextTable(), ++i) {
    if (tables_) tables_[i] = t;
    entryBytes_ += t->getShared()->getRidImageLength();
  }
  // At least the 4 bytes of a result-row number.
  entry_ = static_cast<uint8_t*>(ramAllocZ(entryBytes_ > 4 ? entryBytes_ : 4));
  FlatConnection* connection = statement_->getFlatConnection();
  if (!file_ && tables_ && state_ && entry_) file_ = new KvSharedFile(connection->getScratchStore());
  if (!tables_ || !state_ || !entry_ || !file_) {
    addOdbcError(stateMemory);
    return kvFailure;
  }
  for (i = 0; i < tableCount_; ++i) {
    state_[i] = (tables_[i]->getTableFlags() & FlatFileDesc::tableOuterOptional) ? stateOptional : 0;
    markUnpositioned(tables_[i]);
    if (flatOptimizeCursor(statement_, query_, tables_[i]) != kvSuccess) return kvFailure;
  }
  const uint8_t* where = query_->getWhereCode();
  currentOf_ = where && *where == opCurrentOf;
  prepareWhere();
  started_ = true;
  return kvSuccess;
}

void RidFileMgr::prepareWhere() {
  where_.program = nullptr;
  filtering_ = false;
  const uint8_t* where = query_->getWhereCode();
  if (where && *where != opEnd && !flatPrepareCondition(statement_, query_, 0, where, &where_))
    where_.program = nullptr;
  // The scan of the first table lets the driver pass over the records that
  // certainly fail the condition (flat_scan_filter.h): in a join, those for
  // which a term of that table alone is FALSE. Not when that table is the
  // optional side of an outer join, whose records failing the rest of the
  // condition still tell whether it gets a blank row; nor for WHERE
  // CURRENT OF, which reads one row.
  if (where_.program && tableCount_ >= 1 && !currentOf_ && !(state_[0] & stateOptional))
    filtering_ = flatMakeScanFilter(where_, tables_[0], &scanFilter_);
}

void RidFileMgr::setRecording(bool on) {
  recordingOff_ = !on;
  if (!on || !unrecordedFrom_) return;
  // Rows without entries: the keyset starts afresh.
  kvIgnoreStatus(reset());
}

KvStatus RidFileMgr::reset() {
  unrecordedFrom_ = 0;
  dropAnnounced();
  readsAhead_ = false;
  carry_ = FlatCarry();
  aheadCarried_ = false;
  carryBroken_ = false;
  entryRow_ = 0;
  if (file_) file_->truncate();
  delete groups_;
  groups_ = nullptr;
  oneRow_ = false;
  groupsWritten_ = false;
  rows_ = 0;
  ended_ = false;
  level_ = 0;
  if (started_) {
    prepareWhere();
    for (uint16_t i = 0; i < tableCount_; ++i) {
      tables_[i]->setAccessMode(FlatFileDesc::flatAccessScan);
      state_[i] &= stateOptional;
      markUnpositioned(tables_[i]);
      if (flatOptimizeCursor(statement_, query_, tables_[i]) != kvSuccess) return kvFailure;
    }
  }
  return kvSuccess;
}

uint32_t RidFileMgr::getRows() const {
  if (oneRow_) return 1;
  if (groups_ && !groupsWritten_) return groups_->getRowCount();
  return rows_;
}

KvStatus RidFileMgr::beginWritten(const FlatCarry* carry) {
  if (start() != kvSuccess) return kvFailure;
  file_->truncate();
  unrecordedFrom_ = 0;
  recordingOff_ = false;
  entryRow_ = 0;
  rows_ = 0;
  ended_ = true;
  if (groups_) groupsWritten_ = true;
  // Raw rows written in a sorted order are re-read all over their files,
  // unless their entries carry their columns: then only the entries are
  // read, a piece at a time.
  dropAnnounced();
  carry_ = carry && !groups_ ? *carry : FlatCarry();
  aheadCarried_ = false;
  carryBroken_ = false;
  readsAhead_ = !groups_ && entryBytes_ > 0;
  for (uint16_t i = 0; !groups_ && i < tableCount_; ++i) tables_[i]->setAccessMode(FlatFileDesc::flatAccessById);
  return kvSuccess;
}

void RidFileMgr::packCurrent(uint8_t* out) const {
  if (groups_) {
    kvPutU32BE(out, groups_->getCurrentRow());
    return;
  }
  uint32_t at = 0;
  for (uint16_t i = 0; i < tableCount_; ++i) {
    tables_[i]->getRid()->fullGet(out + at);
    at += tables_[i]->getShared()->getRidImageLength();
  }
}

KvStatus RidFileMgr::appendEntry(const uint8_t* entry) { return appendEntries(entry, 1); }

KvStatus RidFileMgr::appendEntries(const uint8_t* entries, uint32_t count) {
  if (start() != kvSuccess) return kvFailure;
  const uint32_t bytes = getStoredEntryBytes();
  if (uint64_t(rows_) + count > 0xFFFFFFFFull / (bytes ? bytes : 1)) {
    addFlatError(stateGeneral, msgExpressionLimit);
    return kvFailure;
  }
  entryRow_ = 0;
  if (file_->write(rows_ * bytes, entries, count * bytes) != kvSuccess) return kvFailure;
  rows_ += count;
  return kvSuccess;
}

KvStatus RidFileMgr::appendRid() {
  if (start() != kvSuccess) return kvFailure;
  entryRow_ = 0;
  packCurrent(entry_);
  return appendEntry(entry_);
}

void RidFileMgr::setGroupRows(FlatGroupRows* rows) {
  if (groups_ != rows) delete groups_;
  groups_ = rows;
  if (file_) file_->truncate();
  entryRow_ = 0;
  rows_ = 0;
  ended_ = true;
  groupsWritten_ = false;
}

void RidFileMgr::setOneRow() {
  if (file_) file_->truncate();
  entryRow_ = 0;
  rows_ = 0;
  ended_ = true;
  oneRow_ = true;
}

KvStatus RidFileMgr::getGroupedRecord(uint32_t row, GetRecRetType* result) {
  *result = getRecPastEnd;
  if (oneRow_) {
    if (row == 1) *result = getRecFound;
    return kvSuccess;
  }
  if (!groupsWritten_) return groups_->readRow(row, result);
  if (row == 0 || row > rows_) return kvSuccess;
  uint8_t number[4];
  if (file_->read((row - 1) * 4, number, 4) != kvSuccess) return kvFailure;
  return groups_->readRow(kvGetU32BE(number), result);
}

KvStatus RidFileMgr::setRid(uint32_t row) {
  if (start() != kvSuccess) return kvFailure;
  if (row == 0 || row > rows_ + 1) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  entryRow_ = 0;
  uint32_t at = 0;
  for (uint16_t i = 0; i < tableCount_; ++i) {
    const uint16_t length = tables_[i]->getShared()->getRidImageLength();
    tables_[i]->getRid()->fullGet(entry_ + at);
    at += length;
  }
  if (recordingOff_) {
    if (!unrecordedFrom_) unrecordedFrom_ = row;
  } else if (file_->write((row - 1) * stride(), entry_, entryBytes_) != kvSuccess) {
    return kvFailure;
  }
  entryRow_ = row;
  return kvSuccess;
}

KvStatus RidFileMgr::getRid(uint32_t row, GetRidType how, GetRecRetType* result) {
  *result = getRecFound;
  if (start() != kvSuccess) return kvFailure;
  if (groups_ || oneRow_) return getGroupedRecord(row, result);
  if (row == 0 || row > rows_) {
    *result = getRecPastEnd;
    return kvSuccess;
  }
  if (row == entryRow_) return positionEntry(entry_, how, result);
  if (unrecordedFrom_ && row >= unrecordedFrom_) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  entryRow_ = 0;
  if (file_->read((row - 1) * stride(), entry_, entryBytes_) != kvSuccess) return kvFailure;
  entryRow_ = row;
  return positionEntry(entry_, how, result);
}

KvStatus RidFileMgr::positionEntry(const uint8_t* entry, GetRidType how, GetRecRetType* result) {
  *result = getRecFound;
  if (start() != kvSuccess) return kvFailure;
  return placeRow(entry, how, false, result);
}

KvStatus RidFileMgr::placeRow(const uint8_t* entry, GetRidType how, bool fromCarry, GetRecRetType* result) {
  *result = getRecFound;
  uint32_t at = 0;
  GetRecRetType answer = getRecFound;
  bool carryHeld = true;
  for (uint16_t i = 0; i < tableCount_; ++i) {
    FlatFileDesc* table = tables_[i];
    const uint16_t length = table->getShared()->getRidImageLength();
    FlatRid* rid = table->getRid();
    rid->fullSet(entry + at);
    at += length;
    if (rid->getState() == ridNoRecord) {
      markOnBlank(table);
      continue;
    }
    markOnRecord(table);
    if (how == getRidIdsOnly || (how == getRidReadButLast && i + 1 == tableCount_)) continue;
    if (how == getRidPosition) {
      if (table->setRecordPosition() != kvSuccess) return kvFailure;
      continue;
    }
    if (how == getRidSetId) {
      if (table->setRecordID() != kvSuccess) return kvFailure;
      continue;
    }
    // From a carried row, a table whose columns are not selected is not
    // read at all, unless the log has a word on its record.
    const FlatCarriedTable* carried = nullptr;
    for (size_t k = 0; fromCarry && k < carry_.tables.size() && !carried; ++k)
      if (carry_.tables[k].table == i) carried = &carry_.tables[k];
    const StoredSource source = !fromCarry ? StoredSource::file : carried ? StoredSource::carried : StoredSource::none;
    GetRecRetType one = getRecFound;
    if (placeOnRecord(table, source, carried, carried ? entry + entryBytes_ + carried->offset : nullptr, &carryHeld,
                      &one) != kvSuccess)
      return kvFailure;
    if (!carryHeld) {
      // This process changed a table since the piece began: this row and
      // every later one are read back from their records.
      carryBroken_ = true;
      aheadCarried_ = false;
      return placeRow(entry, how, false, result);
    }
    if (one != getRecFound) answer = getRecGone;
  }
  *result = answer;
  return kvSuccess;
}

KvStatus RidFileMgr::getRecord(uint32_t row, GetRecRetType* result) {
  *result = getRecPastEnd;
  if (start() != kvSuccess) return kvFailure;
  if (groups_ || oneRow_) return getGroupedRecord(row, result);
  if (row == 0) return kvSuccess;
  if (row <= rows_) {
    if (!readsAhead_) return getRid(row, getRidRead, result);
    if ((row < aheadFirst_ || row >= aheadEnd_) && announce(row) != kvSuccess) return kvFailure;
    const uint8_t* entry = aheadEntries_ + size_t(row - aheadFirst_) * stride();
    return placeRow(entry, getRidRead, aheadCarried_, result);
  }
  if (ended_) return kvSuccess;
  if (extend(row) != kvSuccess) {
    // A failed scan starts afresh on the next read.
    if (reset() != kvSuccess) return kvFailure;
    return kvFailure;
  }
  if (row > rows_) return kvSuccess;
  // The loop stops on the wanted row, so the tables already stand on it.
  *result = getRecFound;
  return kvSuccess;
}

KvStatus RidFileMgr::announce(uint32_t row) {
  // Reading on from the rows named last names twice as many; a jump
  // elsewhere starts small again.
  uint32_t count = row == aheadEnd_ && aheadRows_ ? aheadRows_ * 2 : kFirstAheadRows;
  uint32_t most = kMostAheadBytes / stride();  // not 0: see beginWritten
  if (carry_.bytes && !carryBroken_ && most > kCarriedPieceRows) most = kCarriedPieceRows;
  if (count > most) count = most ? most : 1;
  if (count > rows_ - row + 1) count = rows_ - row + 1;
  const uint64_t bytes = uint64_t(count) * stride();
  if (bytes > aheadBytes_) {
    void* entries = aheadEntries_;
    if (ramResize(&entries, uint32_t(bytes)) != kvSuccess) return kvFailure;
    aheadEntries_ = static_cast<uint8_t*>(entries);
    aheadBytes_ = uint32_t(bytes);
  }
  // A join's tables each get their part of the entries apart, and so does
  // the table of entries that carry columns behind its images.
  const bool apart = tableCount_ > 1 || carry_.bytes;
  if (apart && bytes > aheadImageBytes_) {
    void* images = aheadImages_;
    if (ramResize(&images, uint32_t(bytes)) != kvSuccess) return kvFailure;
    aheadImages_ = static_cast<uint8_t*>(images);
    aheadImageBytes_ = uint32_t(bytes);
  }
  if (file_->read((row - 1) * stride(), aheadEntries_, uint32_t(bytes)) != kvSuccess) return kvFailure;
  // Carried columns serve the piece while every table holds, those whose
  // columns are not selected too: a row they no longer have is gone.
  aheadCarried_ = false;
  if (carry_.bytes && !carryBroken_) {
    bool holds = true;
    for (uint16_t i = 0; holds && i < tableCount_; ++i)
      if (tables_[i]->carryHolds(&holds) != kvSuccess) return kvFailure;
    aheadCarried_ = holds;
    carryBroken_ = !holds;
  }
  uint32_t held = count;
  uint32_t at = 0;
  for (uint16_t i = 0; !aheadCarried_ && i < tableCount_; ++i) {
    const uint16_t length = tables_[i]->getShared()->getRidImageLength();
    const uint8_t* images = aheadEntries_;
    if (apart) {
      for (uint32_t n = 0; n < count; ++n)
        std::memcpy(aheadImages_ + size_t(n) * length, aheadEntries_ + size_t(n) * stride() + at, length);
      images = aheadImages_;
    }
    at += length;
    uint32_t taken = count;
    if (tables_[i]->readAhead(images, count, &taken) != kvSuccess) return kvFailure;
    if (taken && taken < held) held = taken;
  }
  aheadFirst_ = row;
  aheadEnd_ = row + held;
  aheadRows_ = held;
  return kvSuccess;
}

void RidFileMgr::dropAnnounced() {
  if (aheadEnd_ > aheadFirst_) {
    for (uint16_t i = 0; i < tableCount_; ++i) {
      uint32_t taken = 0;
      kvIgnoreStatus(tables_[i]->readAhead(nullptr, 0, &taken));
    }
  }
  aheadFirst_ = aheadEnd_ = aheadRows_ = 0;
}

KvStatus RidFileMgr::positionCurrentOf(bool* have) {
  *have = false;
  const uint8_t* where = query_->getWhereCode();
  const uint16_t length = flatOperandU16(where + 1);
  const uint8_t* name = where + 3;
  FlatStatement* other = nullptr;
  statement_->getConnection()->getStatements().forEach<BaseStatement>([&](BaseStatement* candidate) {
    const unsigned char* cursor = candidate->getCursorName();
    if (cursor && std::strlen(reinterpret_cast<const char*>(cursor)) == length &&
        std::memcmp(cursor, name, length) == 0 &&
        static_cast<FlatStatement*>(candidate)->getStatementKind() == flatKindSelect)
      other = static_cast<FlatStatement*>(candidate);
    return other == nullptr;
  });
  if (!other) {
    return flatCursorNotFound(name, length);
  }
  // The other statement's reader of the same table names the row.
  FlatFileDesc* mine = tables_[0];
  FlatFileDesc* source = nullptr;
  FlatDescriptor* head = other->getHeadDescriptor();
  FlatSqlDesc* otherQuery = head ? head->getSqlDesc() : nullptr;
  for (FlatFileDesc* t = otherQuery ? otherQuery->getFirstTable() : nullptr; t && !source; t = t->getNextTable())
    if (t->getShared() == mine->getShared()) source = t;
  if (!source || !source->getRid() || source->getRid()->getState() == ridNoRecord ||
      (source->getTableFlags() & (FlatFileDesc::tableNotPositioned | FlatFileDesc::tableBlankRow))) {
    addOdbcError(stateCursorState, msgCurrentOfNotOnRow);
    return kvFailure;
  }
  mine->getRid()->fullSet(source->getRid()->fullGet());
  GetRecRetType found = getRecFound;
  if (flatReadById(mine, &found) != kvSuccess) return kvFailure;
  if (found != getRecFound) return kvSuccess;
  markOnRecord(mine);
  *have = true;
  return kvSuccess;
}

KvStatus RidFileMgr::advance(uint16_t level, bool* have) {
  *have = false;
  FlatFileDesc* table = tables_[level];
  uint8_t& state = state_[level];
  if (!(state & statePositioned)) {
    state = uint8_t((state & stateOptional) | statePositioned);
    if (currentOf_ && level == 0) {
      bool found = false;
      if (positionCurrentOf(&found) != kvSuccess) return kvFailure;
      // The positioned row is the scan's only candidate.
      state |= stateBlankGiven;
      if (!found) return kvSuccess;
      SelRecRetType select = selQualifies;
      if (flatSelectRecord(statement_, query_, &select) != kvSuccess) return kvFailure;
      *have = select == selQualifies || select == selUndecidable;
      return kvSuccess;
    }
    if (flatStartRecords(statement_, query_, table) != kvSuccess) return kvFailure;
  } else if (currentOf_ && level == 0) {
    return kvSuccess;
  }
  if (state & stateOnBlank) {
    // The blank row was the table's last candidate for these rows.
    state &= uint8_t(~stateOnBlank);
    return kvSuccess;
  }
  FlatConnection* connection = statement_->getFlatConnection();
  (void)connection;
  for (;;) {
    // A long scan or join asks every 16 candidates whether SQLCancel
    // stopped it, whichever way they come (a sorted lookup's matches do
    // not pass the scan's own poll).
    if (flatAbortRequested(++candidates_)) {
      return kvFailure;
    }
    uint16_t found = 0;
    // The filter stands for the condition flatSelectRecord judges: the
    // WHERE program (a grouped query's HAVING is judged on its groups).
    const bool filtered = filtering_ && level == 0 &&
                          !((query_->getFlags() & FlatSqlDesc::flagGrouped) && query_->getHavingCode());
    if (flatNextRecord(statement_, query_, table, &found, filtered ? &scanFilter_ : nullptr) != kvSuccess)
      return kvFailure;
    if (filtered && scanFilter_.passedOver) {
      // As flatSelectRecord counts each record that fails.
      const int32_t count = query_->getRowCount();
      if (count > 0 && !(query_->getFlags() & FlatSqlDesc::flagGrouped))
        query_->setRowCount(count > int64_t(scanFilter_.passedOver) ? int32_t(count - scanFilter_.passedOver) : 0);
      scanFilter_.passedOver = 0;
    }
    if (!found) {
      if ((state & stateOptional) && !(state & (stateMatched | stateBlankGiven))) {
        // No record qualified for the current outer rows: the blank row.
        state |= stateBlankGiven | stateOnBlank;
        markOnBlank(table);
        SelRecRetType select = selQualifies;
        if (flatSelectRecord(statement_, query_, &select) != kvSuccess) return kvFailure;
        if (select == selQualifies || select == selUndecidable) {
          *have = true;
          return kvSuccess;
        }
        state &= uint8_t(~stateOnBlank);
      }
      return kvSuccess;
    }
    markOnRecord(table);
    SelRecRetType select = selQualifies;
    if (flatSelectRecord(statement_, query_, &select, where_.program ? &where_ : nullptr) != kvSuccess)
      return kvFailure;
    if (select == selQualifies || select == selUndecidable) {
      state |= stateMatched;
      *have = true;
      return kvSuccess;
    }
    // The outer-join comparisons held and the rest of the condition failed:
    // the optional table has a matching record for these rows, so they get
    // no blank row (which the rest of the condition would judge instead of
    // the record that failed it).
    if (select == selFailsMatched && (state & stateOptional)) state |= stateMatched;
  }
}

KvStatus RidFileMgr::extend(uint32_t wanted) {
  if (tableCount_ == 0) {
    ended_ = true;
    return kvSuccess;
  }
  if (currentOf_ && wanted >= 2 && rows_ >= 1) {
    ended_ = true;
    return kvSuccess;
  }
  if (rows_ > 0 && !ended_) {
    // The tables may have been moved by re-reads: put them back on the
    // last row, where the scan continues.
    GetRecRetType back = getRecFound;
    const KvStatus placed = entryRow_ == rows_ ? positionEntry(entry_, getRidReadButLast, &back)
                                               : getRid(rows_, getRidReadButLast, &back);
    if (placed != kvSuccess) return kvFailure;
  }
  uint16_t level = level_;
  while (rows_ < wanted) {
    bool have = false;
    if (advance(level, &have) != kvSuccess) return kvFailure;
    if (!have) {
      state_[level] &= stateOptional;
      markUnpositioned(tables_[level]);
      if (level == 0) {
        ended_ = true;
        query_->setRowCount(int32_t(rows_));
        break;
      }
      --level;
      continue;
    }
    if (level + 1 < tableCount_) {
      ++level;
      state_[level] &= stateOptional;
      continue;
    }
    if (setRid(rows_ + 1) != kvSuccess) return kvFailure;
    ++rows_;
  }
  level_ = level;
  return kvSuccess;
}
