// Transactions of the SQL Server driver: in manual-commit mode every
// DBPROCESS a statement uses runs its own server transaction, begun when the
// statement takes it; SQLTransact ends them all, one after the other.
// Without a commit service (FreeTDS has none that works) a commit can
// commit one DBPROCESS and fail on the next: the rest are then rolled back,
// and those committed stay committed.
#include "drivers/sqlserver/connection/ss_connection.h"
#include "drivers/sqlserver/statement/ss_statement.h"

#include "base/handles/base_messages.h"

#include <algorithm>

namespace {

KvStatus run(DBPROCESS* process, const char* text) {
  if (dbcmd(process, text) == FAIL || dbsqlexec(process) == FAIL) return kvFailure;
  DBRETCODE result;
  while ((result = dbresults(process)) != NO_MORE_RESULTS) {
    if (result == FAIL) return kvFailure;
    while (dbnextrow(process) > NO_MORE_ROWS) {
    }
  }
  KvErrorList* list = KvErrorKeeper::getErrorList();
  return list && (list->getErrorsMix() == mixErrors || list->getErrorsMix() == mixBoth) ? kvFailure : kvSuccess;
}

}  // namespace

bool SSConnection::isInTransaction(DBPROCESS* process) const {
  return std::find(transactionList_.begin(), transactionList_.end(), process) != transactionList_.end();
}

KvStatus SSConnection::beginTransaction(DBPROCESS* process) {
  if (isInTransaction(process)) return kvSuccess;
  if (run(process, "BEGIN TRANSACTION") != kvSuccess) {
    KvErrorList* list = KvErrorKeeper::getErrorList();
    if (list && list->getErrorsMix() == mixNone) addOdbcError(stateGeneral);
    return kvFailure;
  }
  transactionList_.push_back(process);
  return kvSuccess;
}

void SSConnection::rollbackList() {
  for (DBPROCESS* process : transactionList_)
    if (!dbdead(process)) kvIgnoreStatus(run(process, "ROLLBACK TRANSACTION"));
}

void SSConnection::emptyTransactionList() {
  std::vector<DBPROCESS*> list;
  list.swap(transactionList_);
  for (DBPROCESS* process : list)
    if (!holderOf(process)) giveBack(process);
}

KvStatus SSConnection::endTransaction(uint16_t type) {
  installHandlers();
  struct Release {
    SSConnection* c;
    ~Release() { c->releaseHandlers(); }
  } release{this};
  for (DBPROCESS* process : transactionList_) releaseResults(process);
  if (type == SQL_ROLLBACK) {
    rollbackList();
    emptyTransactionList();
    return kvSuccess;
  }
  for (size_t i = 0; i < transactionList_.size(); ++i) {
    if (run(transactionList_[i], "COMMIT TRANSACTION ") == kvSuccess) continue;
    // Those committed stay committed; the rest go back.
    for (size_t j = i; j < transactionList_.size(); ++j)
      if (!dbdead(transactionList_[j])) kvIgnoreStatus(run(transactionList_[j], "ROLLBACK TRANSACTION"));
    emptyTransactionList();
    KvErrorList* list = KvErrorKeeper::getErrorList();
    if (list && list->getErrorsMix() == mixNone) addOdbcError(stateGeneral);
    return kvFailure;
  }
  emptyTransactionList();
  return kvSuccess;
}
