// The end of a transaction (FlatConnection::endTransaction): every shared
// table's change log is applied to the file through a writer that the
// driver opens (commit) or dropped (rollback), and every log is discarded
// either way. A commit prepares every table with changes (its locks, the
// check of its changes, the room they take) before it writes the first,
// and keeps what it prepared until the last is written: a failure while
// preparing leaves every table as it was and the transaction open. A
// failure while writing one table keeps what that table did not write and
// every later table's log, the transaction open with them; only a kill or
// a failure no preparation foresees (an I/O error) gets there.
//
// The whole end runs under the table-list lock, so no table opens or closes
// meanwhile; the driver's prepareToCommit therefore opens its writer with
// openDataFile, never openTable (which takes the list lock).
#include "base/statement/base_statement.h"
#include "flat/connection/flat_changes.h"
#include "flat/connection/flat_connection.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/connection/flat_shared_desc.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

FlatKeysetNotifier keysetNotifier = nullptr;

}  // namespace

void FlatConnection::setKeysetNotifier(FlatKeysetNotifier notifier) { keysetNotifier = notifier; }

void FlatConnection::notifyKeysetRow(uint32_t descriptorId, uint32_t keysetRow, uint32_t tablePosition,
                                     const void* image, uint16_t imageLength) {
  if (!keysetNotifier) return;
  statements_.forEach<BaseStatement>([&](BaseStatement* statement) {
    keysetNotifier(statement, descriptorId, keysetRow, tablePosition, image, imageLength);
    return true;
  });
}

namespace {

// The driver's writer for a table, with its record identifier; null on
// failure.
FlatFileDesc* openWriter(FlatConnection* connection, FlatSharedDesc* shared) {
  FlatFileDesc* writer = nullptr;
  KvStatus status = connection->prepareToCommit(shared, &writer);
  if (status == kvSuccess && !writer) {
    addOdbcError(stateGeneral);
    status = kvFailure;
  }
  if (status == kvSuccess && !writer->getRid()) {
    FlatRid* rid = nullptr;
    status = writer->allocRid(&rid);
    if (status == kvSuccess) writer->setRid(rid);
  }
  if (status != kvSuccess && writer) {
    writer->setShared(nullptr);
    delete writer;
    writer = nullptr;
  }
  return writer;
}

void closeWriter(FlatFileDesc* writer) {
  if (!writer) return;
  writer->setShared(nullptr);
  delete writer;
}

bool hasChanges(FlatSharedDesc* shared) {
  return shared->getChanges() && shared->getChanges()->getEntryCount();
}

// Ends a table's part of the transaction: its log is gone.
void discardLog(FlatSharedDesc* shared) {
  shared->clearFlags(FlatSharedDesc::flagPending);
  delete shared->getChanges();
  shared->setChanges(nullptr);
  shared->getPendingRows()->tmpTruncate();
}

uint32_t errorCount() {
  KvErrorList* list = KvErrorKeeper::getErrorList();
  uint32_t count = 0;
  while (list && list->getErrorAtPos(count)) ++count;
  return count;
}

// Names the table whose changes could not be committed, ahead of the
// reasons its failure added (from position mark on), so that an
// application that shows only the first diagnostic still learns which
// table it was.
KvStatus tableFailed(FlatSharedDesc* shared, uint32_t mark) {
  enum : uint32_t { keptReasons = 16 };
  KvError* reasons[keptReasons];
  uint32_t count = 0;
  KvErrorList* list = KvErrorKeeper::getErrorList();
  // Out of memory, the list keeps its order: nothing is moved.
  if (list && list->isOutOfMemory()) list = nullptr;
  for (uint32_t have = errorCount(); list && have > mark; --have) {
    KvError* reason = list->removeLastError();
    if (!reason) break;
    if (count < keptReasons) {
      reasons[count++] = reason;
    } else {
      delete reason;  // beyond the first reasons, the later ones add nothing
    }
  }
  addFlatError(stateGeneral, msgCommitTableFailed) << (shared->getName() ? shared->getName() : kvU(""));
  while (count) KvErrorKeeper::addError(reasons[--count]);
  return kvFailure;
}

}  // namespace

namespace {

// One table's part of a commit: its writer, from before the first write of
// any table to after the last.
struct CommitPart {
  FlatSharedDesc* shared;
  FlatFileDesc* writer;
  uint64_t order[2];
  bool prepared;
};

// The tables with changes, in the order their locks are taken: the
// driver's order (the same in every process), then the name, so that two
// commits over the same tables in two processes never each hold one and
// wait for the other's.
KvStatus partsInLockOrder(FlatSharedDesc* tables, std::vector<CommitPart>* parts) {
  for (FlatSharedDesc* shared = tables; shared; shared = shared->getNext()) {
    if (!hasChanges(shared)) continue;
    CommitPart part{shared, nullptr, {0, 0}, false};
    if (shared->getLockOrder(&part.order[0], &part.order[1]) != kvSuccess) return kvFailure;
    parts->push_back(part);
  }
  std::stable_sort(parts->begin(), parts->end(), [](const CommitPart& a, const CommitPart& b) {
    if (a.order[0] != b.order[0]) return a.order[0] < b.order[0];
    if (a.order[1] != b.order[1]) return a.order[1] < b.order[1];
    const unsigned char* an = a.shared->getName() ? a.shared->getName() : kvU("");
    const unsigned char* bn = b.shared->getName() ? b.shared->getName() : kvU("");
    return std::strcmp(kvC(an), kvC(bn)) < 0;
  });
  return kvSuccess;
}

}  // namespace

KvStatus FlatConnection::endTransaction(uint16_t type) {
  const bool commit = type == SQL_COMMIT;
  // The apply stores values through the column store, which must write to
  // the driver, not log again.
  addEngineFlags(flatWriteDirectly);
  FlatTableListLock lock(this);
  KvStatus result = kvSuccess;
  bool failed = false;
  // The tables whose part a commit ended whole (their logs gone).
  std::vector<FlatSharedDesc*> ended;
  if (commit) {
    // Every table with changes is prepared before the first is written:
    // its locks taken (in one order across the tables), its changes
    // checked under them and its room set aside, and all of it kept until
    // the last table is written, so that what the drivers can refuse, and
    // what another writer could change in between, is found before
    // anything is written; a failure there leaves the whole transaction as
    // it was. Then each table is written, and then each let go. A table
    // whose writes fail keeps what it did not write, and the tables after
    // it keep their logs: the transaction stays open with them.
    std::vector<CommitPart> parts;
    if (partsInLockOrder(sharedTables_, &parts) != kvSuccess) {
      result = kvFailure;
      failed = true;
    }
    for (CommitPart& part : parts) {
      if (failed) break;
      const uint32_t mark = errorCount();
      part.writer = openWriter(this, part.shared);
      if (part.writer) part.prepared = true;
      if (!part.writer || part.shared->getChanges()->prepare(part.writer) != kvSuccess) {
        result = tableFailed(part.shared, mark);
        failed = true;
      }
    }
    const bool preparedAll = !failed;
    for (CommitPart& part : parts) {
      if (!part.prepared) continue;
      FlatChangesDesc* log = part.shared->getChanges();
      bool applied = false;
      if (preparedAll && !failed) {
        const uint32_t mark = errorCount();
        applied = log->apply(part.writer) == kvSuccess;
        if (!applied) {
          result = tableFailed(part.shared, mark);
          failed = true;
        }
      }
      if (log->finish(part.writer, applied) != kvSuccess) {
        result = kvFailure;
        failed = true;
      }
      closeWriter(part.writer);
      part.writer = nullptr;
      // A table written whole ends its part; a table that failed keeps
      // what it did not write (nothing, when it failed before its first
      // entry), and every table after it its whole log.
      if (applied || !log->getEntryCount()) {
        discardLog(part.shared);
        ended.push_back(part.shared);
      }
    }
  }
  // Then (after a commit, the tables it did not write) each table's record
  // locks go and its log with them: a rollback's every table, a commit's
  // tables without changes.
  for (FlatSharedDesc* shared = sharedTables_; shared && !failed; shared = shared->getNext()) {
    if (std::find(ended.begin(), ended.end(), shared) != ended.end()) continue;
    FlatFileDesc* writer = openWriter(this, shared);
    KvStatus status = writer ? kvSuccess : kvFailure;
    if (status == kvSuccess) {
      writer->setUserBit(FlatSharedDesc::allUsers);
      status = writer->unlockRecord(flatLockRecord, nullptr);
    }
    closeWriter(writer);
    if (status != kvSuccess) result = kvFailure;
    discardLog(shared);
  }
  if (!failed) {
    trimTableCache();
    longValueStore_.tmpTruncate();
    longValueEnd_ = 0;
  }
  // After the end, a connection in manual-commit mode logs again: the next
  // change opens the next transaction.
  if (getAutocommit()) addEngineFlags(flatWriteDirectly);
  else clearEngineFlags(flatWriteDirectly);
  return result;
}
