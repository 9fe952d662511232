// The file drivers' private statement options 1040-1050: a caller adds,
// changes, deletes and locks the current row of the prepared single-table
// query, value by value. In autocommit mode the changes go straight to the
// driver, bracketed by its header, record and index locks when its table
// locks; in manual-commit mode they go to the table's change log.
//
// Values (option 1043) wait as pending values until 1040 (add) or 1044
// (update) stores them, or until a failure or 1050 drops them. Each keeps
// its C type's internal type; the driver's checkValue and updateColumn see
// the value in that type.
#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "flat/connection/flat_changes.h"
#include "flat/connection/flat_connection.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/connection/flat_rid.h"
#include "flat/connection/flat_shared_desc.h"
#include "flat/exec/flat_statement.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/sql/flat_descriptor.h"
#include "util/memory/ram.h"

#include <cstring>

namespace {

// C types a value may come in, their internal types and fixed sizes (0:
// counted by the length).
struct CTypeRow {
  int16_t cType;
  uint32_t internalType;
  // Zero means the byte count comes from the caller's length in rowValue. A fixed size ignores
  // that length: SQL_C_LONG always copies 4 bytes.
  uint32_t bytes;
};
// findCType searches this table in order. A C type that is not listed makes rowValue fail with
// stateNotCapable.
const CTypeRow cTypes[] = {
    {SQL_C_CHAR, flatItChar, 0},          {SQL_C_BINARY, flatItBinary, 0},
    {SQL_C_LONG, flatItInt32, 4},         {SQL_C_SLONG, flatItInt32, 4},
    {SQL_C_ULONG, flatItUInt32, 4},       {SQL_C_SHORT, flatItInt16, 2},
    {SQL_C_SSHORT, flatItInt16, 2},       {SQL_C_USHORT, flatItUInt16, 2},
    {SQL_C_TINYINT, flatItInt8, 1},       {SQL_C_STINYINT, flatItInt8, 1},
    {SQL_C_UTINYINT, flatItUInt8, 1},     {SQL_C_BIT, flatItBit, 1},
    {SQL_C_FLOAT, flatItFloat, 4},        {SQL_C_DOUBLE, flatItDouble, 8},
    {SQL_C_DATE, flatItDate, 6},          {SQL_C_TIME, flatItTime, 6},
    {SQL_C_TIMESTAMP, flatItTimestamp, 16},
};

// Returns the row for cType, or null when the table has none.
const CTypeRow* findCType(int16_t cType) {
  for (const CTypeRow& row : cTypes)
    if (row.cType == cType) return &row;
  return nullptr;
}

// One value waiting for option 1040 or 1044.
class FlatPendingValue : public KvObject {
 public:
  // The value owns data, which rowValue allocated with ramAlloc. pendingValues_ owns its objects,
  // so deleteContents frees each value's buffer as well.
  ~FlatPendingValue() override { ramFree(data); }
  // This is the column that resolveItem produced from the caller's item, not the item number
  // itself.
  uint16_t column = 0;
  uint32_t internalType = 0;
  // The number of bytes copied, which may be 0 for an empty string. data then still points to a
  // one-byte block.
  uint32_t length = 0;
  unsigned char* data = nullptr;
};

// The cast relies on pendingValues_ receiving only FlatPendingValue objects, which rowValue adds.
FlatPendingValue* pendingAt(KvArray& values, uint16_t i) { return static_cast<FlatPendingValue*>(values.getAt(i)); }

// Records stateNotCapable and returns the failure, so a caller can refuse in a single return.
KvStatus notCapable() {
  addOdbcError(stateNotCapable);
  return kvFailure;
}

}  // namespace

// Null when there is no head, no query or no table. privateOption treats that as a sequence error.
FlatFileDesc* FlatStatement::firstTable() const {
  FlatSqlDesc* query = head_ ? head_->getSqlDesc() : nullptr;
  return query ? query->getFirstTable() : nullptr;
}

// Deletes every pending value and its data, so the next add or update starts from an empty set.
void FlatStatement::dropPendingValues() { pendingValues_.deleteContents(); }

// Works in two modes. With anyKey it only scans and stores nothing; *anyKey becomes 1 if a pending
// column has flagsUniqueChange. With null it writes each value through flatStoreColumn and stops
// at the first failure. Callers scan first, then store under the locks or inside the log entry.
KvStatus FlatStatement::storePendingValues(FlatFileDesc* table, uint16_t* anyKey) {
  if (anyKey) *anyKey = 0;
  for (uint16_t i = 0; i < pendingValues_.getCount(); ++i) {
    FlatPendingValue* value = pendingAt(pendingValues_, i);
    if (anyKey) {
      // A column that the shared descriptor does not return counts as not touching a key.
      FlatSharedField* field = table->getShared()->getColumn(value->column);
      if (field && (field->getFlags() & FlatSharedField::flagsUniqueChange)) *anyKey = 1;
      continue;
    }
    if (flatStoreColumn(table, value->column, value->data, value->length, value->internalType, 0xFFFFFFFF) !=
        kvSuccess)
      return kvFailure;
  }
  return kvSuccess;
}

KvStatus FlatStatement::privateOption(uint16_t option, void* argument) {
  // Without a prepared query and first table, 1050 succeeds doing nothing and 1047 still counts.
  // Every other option is a sequence error.
  if (!head_ || !head_->getSqlDesc() || !firstTable()) {
    if (option == flatOptionUnlock) return kvSuccess;
    if (option != flatOptionRowCount) {
      addOdbcError(stateSequence);
      return kvFailure;
    }
  }
  // These options read their argument, so null fails. 1050 accepts null and releases as for a
  // non-update request.
  if (!argument && (option == flatOptionLockForChange || option == flatOptionRowValue ||
                    option == flatOptionUpdateRow || option == flatOptionRowCount)) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  switch (option) {
    // Add and delete act on the first table whatever item the caller named; 1042 and 1044 use the
    // resolved item's table.
    case flatOptionAddRow: return addRow(firstTable());
    case flatOptionDeleteRow: return deleteRow(firstTable());
    case flatOptionLockForChange: return lockForChange(static_cast<const FlatRowRequest*>(argument));
    case flatOptionRowValue: return rowValue(static_cast<const FlatRowValue*>(argument));
    case flatOptionUpdateRow: return updateRow(static_cast<const FlatRowRequest*>(argument));
    case flatOptionLockCurrentRow: return lockCurrentRow();
    case flatOptionRowCount: return countRows(static_cast<uint32_t*>(argument));
    case flatOptionUnlock: return unlockRow(static_cast<const FlatRowRequest*>(argument));
    default: return notCapable();
  }
}

// 1040: the pending values become a new row.
KvStatus FlatStatement::addRow(FlatFileDesc* table) {
  FlatConnection* connection = getFlatConnection();
  // A refused add also drops the pending values, so none of them can leak into a later add or
  // update.
  if (!(connection->getEngineFlags() & flatInsertAllowed)) {
    dropPendingValues();
    return notCapable();
  }
  FlatSharedDesc* shared = table->getShared();
  uint16_t anyKey = 0;
  // Scan mode only: it decides whether the key check below is needed.
  KvStatus status = storePendingValues(table, &anyKey);
  // The driver's key check of the new row: its values in the blank record
  // buffer, which is blank again afterwards.
  auto checkKeys = [this, table]() {
    KvStatus checked = kvSuccess;
    for (uint16_t i = 0; checked == kvSuccess && i < pendingValues_.getCount(); ++i) {
      FlatPendingValue* value = pendingAt(pendingValues_, i);
      checked = table->updateColumn(value->column, value->data, value->length, value->internalType);
    }
    if (checked == kvSuccess) checked = table->checkKeyViolation2();
    if (checked == kvSuccess) checked = table->initializeForInsert();
    return checked;
  };
  // Autocommit writes to the file now. headersLocked records whether unlockHeaders is owed, so a
  // failed lockHeaders is never undone.
  if (status == kvSuccess && connection->isWritingDirectly()) {
    bool locks = table->getLockLevel() != 0;
    bool headersLocked = false;
    if (locks) {
      status = table->lockHeaders();
      headersLocked = status == kvSuccess;
    }
    // Under the locks of the append, as for INSERT.
    if (status == kvSuccess && anyKey) status = checkKeys();
    // Any failure from here on skips the remaining steps but still reaches the header release.
    if (status == kvSuccess) status = table->getMaxRecords(nullptr);
    // Second, writing pass. It runs after checkKeys has blanked the buffer again with
    // initializeForInsert, so the record holds exactly the pending values.
    if (status == kvSuccess) status = storePendingValues(table, nullptr);
    if (status == kvSuccess) status = flatAppendRecord(table, 0);
    if (status == kvSuccess) status = shared->updateDir();
    if (status == kvSuccess) status = table->addKeyToIndex();
    // The headers are released whatever the status, before mangleRids runs.
    if (headersLocked) table->unlockHeaders(flatLockRecord);
    if (status == kvSuccess) status = shared->mangleRids();
  } else if (status == kvSuccess) {
    // Manual commit checks keys without locks, then frames the store with flatLogBegin and
    // flatLogEnd. A failed store abandons the open entry, so no partial row is logged.
    if (anyKey) status = checkKeys();
    if (status == kvSuccess) status = flatLogBegin(table, flatChangeInsert);
    if (status == kvSuccess) {
      status = storePendingValues(table, nullptr);
      if (status == kvSuccess) status = flatLogEnd(table);
      else flatLogAbandon(table);
    }
    // The shared table is marked appended only after its log entry is closed.
    if (status == kvSuccess) shared->addFlags(FlatSharedDesc::flagAppended);
  }
  // On success and on failure alike the 1042 claim ends and the values go, so each add needs fresh
  // 1043 calls.
  changeClaimed_ = 0;
  dropPendingValues();
  return status;
}

// 1041: the current row goes.
KvStatus FlatStatement::deleteRow(FlatFileDesc* table) {
  FlatConnection* connection = getFlatConnection();
  if (!(connection->getEngineFlags() & flatDeleteAllowed)) return notCapable();
  FlatSharedDesc* shared = table->getShared();
  // A failed unlock replaces only a success, so the first error is the one returned.
  if (connection->isWritingDirectly()) {
    bool locks = table->getLockLevel() != 0;
    KvStatus status = table->setRecordID();
    bool locked = false;
    if (status == kvSuccess && locks) {
      status = table->lockRecord(flatLockRecord);
      locked = status == kvSuccess;
    }
    if (status == kvSuccess) status = table->deleteRecord();
    if (locked) {
      KvStatus unlocked = table->unlockRecord(flatLockRecord, nullptr);
      if (status == kvSuccess) status = unlocked;
    }
    if (status == kvSuccess) status = shared->mangleRids();
    return status;
  }
  // A row already deleted in this transaction cannot go again.
  unsigned char image[0x10000];
  // The record's full ID is looked up in the table's change log. When there is no log, the delete
  // is logged at once.
  table->getRid()->fullGet(image);
  if (FlatChangesDesc* changes = shared->getChanges()) {
    uint8_t kind = 0;
    uint32_t offset = 0, found = 0;
    if (changes->findEntry(image, &kind, &offset, &found) != kvSuccess) return kvFailure;
    // A logged delete and the delete of a row inserted in this transaction both mean the row is
    // already gone.
    if (found && (kind == flatChangeDelete || kind == flatChangeDeleteInserted)) {
      addFlatError(stateGeneral, msgRecordLockGone);
      return kvFailure;
    }
  }
  // Begin and end run back to back because a delete logs no values.
  if (flatLogBegin(table, flatChangeDelete) != kvSuccess) return kvFailure;
  return flatLogEnd(table);
}

// 1042: the row is prepared for an update (request 1044) or an insert.
KvStatus FlatStatement::lockForChange(const FlatRowRequest* request) {
  FlatFileDesc* table = nullptr;
  uint16_t column = 0;
  // Item 0 is read as item 1, and the lock targets the table of the resolved item.
  if (head_->getSqlDesc()->resolveItem(request->item ? request->item : 1, &table, &column) != kvSuccess)
    return kvFailure;
  FlatConnection* connection = getFlatConnection();
  // For an update, manual commit only records the claim. Autocommit positions on the record and,
  // if the table locks, takes the record lock inside a header lock. The index lock is then taken
  // and released at once, and its failure does not change the result.
  if (request->request == flatOptionUpdateRow) {
    if (!connection->isWritingDirectly()) {
      changeClaimed_ = 1;
      return kvSuccess;
    }
    KvStatus status = table->setRecordID();
    if (status != kvSuccess || !table->getLockLevel()) return status;
    if (table->lockHeaders() != kvSuccess) return kvFailure;
    status = table->lockRecord(flatLockRecord);
    table->unlockHeaders(flatLockRecord);
    if (status == kvSuccess && table->lockIndex() == kvSuccess) table->unlockIndex();
    return status;
  }
  // Any other request prepares an insert: the record ID is cleared and the buffer blanked.
  if (table->nullifyRid() != kvSuccess || table->initializeForInsert() != kvSuccess) return kvFailure;
  if (!connection->isWritingDirectly()) changeClaimed_ = 1;
  return kvSuccess;
}

// 1043: one value of the row, checked by the driver and kept pending.
KvStatus FlatStatement::rowValue(const FlatRowValue* value) {
  FlatFileDesc* table = nullptr;
  uint16_t column = 0;
  if (head_->getSqlDesc()->resolveItem(value->item, &table, &column) != kvSuccess) return kvFailure;
  const CTypeRow* row = findCType(int16_t(value->cType));
  if (!row) {
    addOdbcError(stateNotCapable);
    return kvFailure;
  }
  // A length of 0 is read as SQL_NTS, so SQL_C_CHAR data "ab" with length 0 stores 2 bytes through
  // strlen.
  int32_t length = value->length;
  if (length == 0) length = SQL_NTS;
  uint32_t bytes = row->bytes;
  // Only counted types use the length; SQL_C_DATE always copies 6 bytes.
  if (!bytes) {
    if (length == SQL_NTS) {
      // Null data with a null-terminated length is reported with the same message as a negative
      // length.
      if (!value->data) {
        addOdbcError(stateStringLength, msgNegativeParamLength) << uint32_t(value->item);
        return kvFailure;
      }
      bytes = uint32_t(std::strlen(static_cast<const char*>(value->data)));
    } else if (length < 0) {
      addOdbcError(stateStringLength, msgNegativeParamLength) << uint32_t(value->item);
      return kvFailure;
    } else {
      bytes = uint32_t(length);
    }
  }
  auto* pending = new FlatPendingValue();
  if (!pending) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  pending->column = column;
  pending->internalType = row->internalType;
  pending->length = bytes;
  // At least one byte is allocated, so data is non-null even for an empty value.
  pending->data = static_cast<unsigned char*>(ramAlloc(bytes ? bytes : 1));
  // Fails if the allocation failed or bytes were expected but no data came. Only the missing-data
  // case records stateGeneral here.
  KvStatus status = pending->data && (bytes == 0 || value->data) ? kvSuccess : kvFailure;
  if (status == kvSuccess && bytes) std::memcpy(pending->data, value->data, bytes);
  if (status != kvSuccess && pending->data) addOdbcError(stateGeneral);
  // The driver checks the copy in the internal type before the value is kept.
  if (status == kvSuccess) status = table->checkValue(column, pending->data, bytes, row->internalType);
  if (status == kvSuccess) status = pendingValues_.add(pending);
  // A failure discards only this value; earlier values stay pending. In autocommit with locking it
  // releases the update and record locks and ends the claim.
  if (status != kvSuccess) {
    delete pending;
    if (getFlatConnection()->isWritingDirectly() && table->getLockLevel()) {
      // Releases after a failure; the failure's own error stands.
      kvIgnoreStatus(table->unlockRecord(flatLockUpdate, nullptr));
      kvIgnoreStatus(table->unlockRecord(flatLockRecord, nullptr));
    }
    changeClaimed_ = 0;
    return kvFailure;
  }
  return kvSuccess;
}

// 1044: the pending values change the current row.
KvStatus FlatStatement::updateRow(const FlatRowRequest* request) {
  FlatConnection* connection = getFlatConnection();
  FlatFileDesc* table = nullptr;
  uint16_t column = 0;
  // Refusals drop the pending values, as addRow does.
  if (!(connection->getEngineFlags() & flatUpdateAllowed)) {
    dropPendingValues();
    return notCapable();
  }
  // Item 0 is read as item 1, and the update goes to that item's table.
  if (head_->getSqlDesc()->resolveItem(request->item ? request->item : 1, &table, &column) != kvSuccess) {
    dropPendingValues();
    return kvFailure;
  }
  FlatSharedDesc* shared = table->getShared();
  uint16_t anyKey = 0;
  KvStatus status = storePendingValues(table, &anyKey);
  // The key check runs only when a value touches a unique key. It positions the record, applies
  // each value to the buffer and checks for a violation, all before any lock or log.
  if (status == kvSuccess && anyKey) {
    status = table->setRecordPosition();
    for (uint16_t i = 0; status == kvSuccess && i < pendingValues_.getCount(); ++i) {
      FlatPendingValue* value = pendingAt(pendingValues_, i);
      status = table->updateColumn(value->column, value->data, value->length, value->internalType);
    }
    if (status == kvSuccess) status = table->checkKeyViolation2();
  }
  if (status == kvSuccess && connection->isWritingDirectly()) {
    bool locks = table->getLockLevel() != 0;
    // Each changed column's index key is removed before the store and added back after the write,
    // so the index follows the new values.
    status = table->setRecordPosition();
    for (uint16_t i = 0; status == kvSuccess && i < pendingValues_.getCount(); ++i) {
      uint16_t removed = 0;
      status = table->deleteKeyFromIndex(pendingAt(pendingValues_, i)->column, &removed);
    }
    if (status == kvSuccess) status = storePendingValues(table, nullptr);
    if (status == kvSuccess) status = table->writeRecord(flatWriteUpdate);
    for (uint16_t i = 0; status == kvSuccess && i < pendingValues_.getCount(); ++i)
      status = table->addKeyToIndex(pendingAt(pendingValues_, i)->column);
    // Unlock failures turn a success into a failure but never skip the later releases.
    if (locks && table->unlockRecord(flatLockUpdate, nullptr) != kvSuccess) status = kvFailure;
    if (status == kvSuccess) status = shared->updateDir();
    // The index, the headers and the record are released even after a failed step.
    if (locks) {
      table->unlockIndex();
      table->unlockHeaders(flatLockUpdate);
      if (table->unlockRecord(flatLockRecord, nullptr) != kvSuccess) status = kvFailure;
    }
    if (status == kvSuccess) status = shared->mangleRids();
  } else if (status == kvSuccess) {
    // Manual commit logs the values as one update entry and abandons it if the store fails.
    status = flatLogBegin(table, flatChangeUpdate);
    if (status == kvSuccess) {
      status = storePendingValues(table, nullptr);
      if (status == kvSuccess) status = flatLogEnd(table);
      else flatLogAbandon(table);
    }
  }
  // The claim ends and the values go whatever the status.
  changeClaimed_ = 0;
  dropPendingValues();
  return status;
}

// 1045: the current row of every FROM table is read again and locked.
KvStatus FlatStatement::lockCurrentRow() {
  FlatSqlDesc* query = head_->getSqlDesc();
  // A query flagged for restart succeeds at once, with no read and no lock.
  if (query->getFlags() & FlatSqlDesc::flagRestart) return kvSuccess;
  // The first pass rereads every FROM table, so a gone row fails before any lock is taken.
  for (FlatFileDesc* table = query->getFirstTable(); table; table = table->getNextTable()) {
    GetRecRetType answer = getRecFound;
    if (table->readRecord(&answer) != kvSuccess) return kvFailure;
    if (answer == getRecGone) {
      addFlatError(stateGeneral, msgRecordLockGone);
      return kvFailure;
    }
  }
  // The second pass locks tables in FROM order. On a failure it releases those already locked, so
  // the call leaves either all lockable tables locked or none.
  for (FlatFileDesc* table = query->getFirstTable(); table; table = table->getNextTable()) {
    if (!table->getLockLevel()) continue;
    if (table->lockRecord(flatLockRecord) != kvSuccess) {
      // Releases after a failure; the failure's own error stands.
      for (FlatFileDesc* undo = query->getFirstTable(); undo != table; undo = undo->getNextTable())
        if (undo->getLockLevel()) kvIgnoreStatus(undo->unlockRecord(flatLockRecord, nullptr));
      return kvFailure;
    }
  }
  return kvSuccess;
}

// 1047: the rows of the statement as far as they are known.
KvStatus FlatStatement::countRows(uint32_t* count) {
  uint32_t rows = 0;
  FlatSqlDesc* query = head_ ? head_->getSqlDesc() : nullptr;
  // The first matching case wins. No head gives 0, kinds 50 and up use affected rows, and other
  // non-SELECTs use produced rows. A UNION uses rowCount_ with a negative value read as 0, and a
  // fresh select with ORDER BY gives 0. A grouped count comes next, then the cached count, then a
  // known query count.
  if (!head_) {
    rows = 0;
  } else if (statementKind_ >= 50) {
    rows = head_->getAffectedRows();
  } else if (statementKind_ != flatKindSelect) {
    rows = query ? query->getProducedRows() : 0;
  } else if (engineFlags_ & stmtUnion) {
    rows = rowCount_ < 0 ? 0 : uint32_t(rowCount_);
  } else if ((engineFlags_ & stmtFresh) && orderByText_) {
    rows = 0;
  } else if (query && (query->getFlags() & FlatSqlDesc::flagGrouped) && query->getRowCount() >= 0) {
    rows = uint32_t(query->getRowCount());
  } else if (cachedResultCount_) {
    rows = cachedResultCount_;
  } else if (query && query->getRowCount() >= 0) {
    rows = uint32_t(query->getRowCount());
  }
  SQLULEN maxRows = options_[optWordMaxRows];
  // A nonzero max-rows option caps the answer: 120 known rows with max rows 100 gives 100.
  if (maxRows && maxRows < rows) rows = uint32_t(maxRows);
  *count = rows;
  return kvSuccess;
}

// 1050: releases what 1042 took; always succeeds.
KvStatus FlatStatement::unlockRow(const FlatRowRequest* request) {
  FlatFileDesc* table = firstTable();
  // In manual commit lockForChange took no locks, so only the claim ends here.
  if (!getFlatConnection()->isWritingDirectly()) {
    changeClaimed_ = 0;
    return kvSuccess;
  }
  if (table && table->getLockLevel()) {
    // After an update request the index and record locks are freed. Any other request, or none,
    // frees the header lock.
    if (request && request->request == flatOptionUpdateRow) {
      table->unlockIndex();
      // Option 1050 always succeeds; an unlock that fails leaves its error.
      kvIgnoreStatus(table->unlockRecord(flatLockRecord, nullptr));
    } else {
      table->unlockHeaders(flatLockRecord);
    }
  }
  return kvSuccess;
}
