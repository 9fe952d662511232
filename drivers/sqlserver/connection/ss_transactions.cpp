// Transactions of the SQL Server driver: in manual-commit mode every
// DBPROCESS a statement uses runs its own server transaction, begun when the
// statement takes it; SQLTransact ends them all.
//
// Without two-phase commit they are committed one after the other: a
// commit can commit one DBPROCESS and fail on the next; the rest are then
// rolled back, and those committed stay committed (the design).
//
// With two-phase commit (TwoPhaseCommit=1, only where the DB-Library has a
// commit service: ss_dblib.h) the transactions form one distributed
// transaction of the commit service: open_commit and start_xact at the first
// begin, "BEGIN TRANSACTION name" on each DBPROCESS; at commit "PREPARE
// TRANSACTION " on each, commit_xact, then "COMMIT TRANSACTION " on each,
// remove_xact for each site, close_commit. A failed prepare or commit_xact
// rolls the whole transaction back.
//
// Whatever fails, no DBPROCESS is left inside a transaction: one whose
// ROLLBACK (or, after the commit service decided, whose COMMIT) failed is
// closed instead of going back to the cache, so that no later statement
// runs inside what is left of it.
//
// A transaction that lost a DBPROCESS (the server went away) lost what ran
// there: every later statement of the connection fails with 08S01 until
// SQLTransact ends the transaction, and a commit commits nothing (the rest
// is rolled back, the commit fails with 08S01). A COMMIT or ROLLBACK of the
// driver's that the server answers with 3902 or 3903 (the application's own
// statement ended the transaction) ends nothing and warns.
#include "drivers/sqlserver/connection/ss_connection.h"
#include "drivers/sqlserver/connection/ss_handlers.h"
#include "drivers/sqlserver/statement/ss_statement.h"

#include "base/handles/base_messages.h"
#include "drivers/sqlserver/sqlserver_message_ids.h"

#include <algorithm>
#include <string>

namespace {

constexpr const char* commitApplication = "KV";
constexpr const char* commitTransactionName = "ZERORO";
constexpr const char* commitServiceName = "SERVICE";
constexpr int commitSites = 64;   // the most DBPROCESSes one distributed transaction spans

constexpr int32_t msgCommitWithoutTransaction = 3902;
constexpr int32_t msgRollbackWithoutTransaction = 3903;

// Runs one of the driver's own transaction commands on process. A server
// that answers it with 3902 or 3903 has no transaction there (the
// application's own COMMIT or ROLLBACK ended it): nothing is left to end,
// and its message is a warning (01000), readable after SQLTransact.
KvStatus runTransactionCommand(DBPROCESS* process, const char* text) {
  KvErrorList* list = KvErrorKeeper::getErrorList();
  const uint32_t before = list ? list->getCount() : 0;
  if (ssRunCommand(process, text) == kvSuccess) return kvSuccess;
  if (!list || dbdead(process) || list->getCount() == before) return kvFailure;
  for (uint32_t i = before; i < list->getCount(); ++i) {
    const KvError* error = list->getErrorAtPos(i);
    if (!error || (!error->isWarning() && error->getNative() != msgCommitWithoutTransaction &&
                   error->getNative() != msgRollbackWithoutTransaction))
      return kvFailure;
  }
  for (uint32_t i = before; i < list->getCount(); ++i) {
    KvError* error = list->getErrorAtPos(i);
    if (error->isWarning()) continue;
    error->setFlags(error->getFlags() | KvError::flagWarning);
    error->setStateIndex(stateWarning);
  }
  return KvErrorKeeper::errorStands() ? kvFailure : kvSuccess;
}

// Runs text, and counts a failure that posted nothing as a general one.
KvStatus runOrPost(DBPROCESS* process, const char* text) {
  if (runTransactionCommand(process, text) == kvSuccess) return kvSuccess;
  if (!KvErrorKeeper::errorStands()) addOdbcError(stateGeneral);
  return kvFailure;
}

}  // namespace

std::vector<SSProcess*> SSConnection::transactionList() const {
  std::vector<SSProcess*> list;
  for (const auto& process : processes_)
    if (isInTransaction(process.get())) list.push_back(process.get());
  std::sort(list.begin(), list.end(),
            [](const SSProcess* a, const SSProcess* b) { return a->transactionOrder < b->transactionOrder; });
  return list;
}

bool SSConnection::transactionLost() const {
  if (transactionLost_) return true;
  return std::any_of(processes_.begin(), processes_.end(), [](const std::unique_ptr<SSProcess>& process) {
    return isInTransaction(process.get()) && dbdead(process->handle);
  });
}

bool SSConnection::hasTransactions() const {
  return std::any_of(processes_.begin(), processes_.end(),
                     [](const std::unique_ptr<SSProcess>& process) { return isInTransaction(process.get()); });
}

void SSConnection::closeCommitService() {
  if (commitService_) close_commit(commitService_);
  commitService_ = nullptr;
  transactionId_ = 0;
}

KvStatus SSConnection::beginTransaction(SSProcess* process) {
  if (isInTransaction(process)) return kvSuccess;
  std::string command = "BEGIN TRANSACTION";
  if (options_ & optTwoPhaseCommit) {
    if (!transactionId_) {
      KvErrorList* list = KvErrorKeeper::getErrorList();
      const uint32_t before = list ? list->getCount() : 0;
      commitService_ = open_commit(login_, server_ ? const_cast<char*>(kvC(server_)) : nullptr);
      if (commitService_)
        KvErrorKeeper::clearErrorsSince(before);
      if (!commitService_ || KvErrorKeeper::errorStands()) {
        closeCommitService();
        if (!KvErrorKeeper::errorStands()) addOdbcError(stateCannotConnect);
        return kvFailure;
      }
      transactionId_ = start_xact(commitService_, const_cast<char*>(commitApplication),
                                  const_cast<char*>(commitTransactionName), commitSites);
      if (transactionId_ <= 0) {
        closeCommitService();
        if (!KvErrorKeeper::errorStands()) addOdbcError(stateGeneral);
        return kvFailure;
      }
      char name[128] = {0};
      build_xact_string(const_cast<char*>(commitTransactionName), const_cast<char*>(commitServiceName),
                        transactionId_, name);
      name[sizeof(name) - 1] = 0;
      transactionName_ = name;
    }
    command += " " + transactionName_;
  }
  if (runOrPost(process->handle, command.c_str()) != kvSuccess) {
    // A distributed transaction no DBPROCESS joined is given up at once.
    if ((options_ & optTwoPhaseCommit) && !hasTransactions()) {
      if (commitService_) kvIgnoreStatus(abort_xact(commitService_, transactionId_) == SUCCEED ? kvSuccess : kvFailure);
      closeCommitService();
    }
    return kvFailure;
  }
  process->transactionOrder = ++transactionsBegun_;
  return kvSuccess;
}

void SSConnection::rollbackList() {
  const bool twoPhase = (options_ & optTwoPhaseCommit) && commitService_;
  if (twoPhase) kvIgnoreStatus(abort_xact(commitService_, transactionId_) == SUCCEED ? kvSuccess : kvFailure);
  std::vector<SSProcess*> broken;
  for (SSProcess* process : transactionList()) {
    if (!dbdead(process->handle) && runTransactionCommand(process->handle, "ROLLBACK TRANSACTION") == kvSuccess) {
      if (twoPhase) kvIgnoreStatus(remove_xact(commitService_, transactionId_, 1) == SUCCEED ? kvSuccess : kvFailure);
      continue;
    }
    broken.push_back(process);
  }
  if (twoPhase) closeCommitService();
  emptyTransactionList(broken);
}

void SSConnection::leaveTransaction(SSProcess* process, bool broken) {
  process->transactionOrder = 0;
  if (broken)
    closeProcess(process);
  else if (!process->holder)
    giveBack(process);
}

void SSConnection::emptyTransactionList(const std::vector<SSProcess*>& broken) {
  for (SSProcess* process : transactionList())
    leaveTransaction(process, std::find(broken.begin(), broken.end(), process) != broken.end());
}

KvStatus SSConnection::endTransaction(uint16_t type) {
  installHandlers();
  struct Release {
    SSConnection* c;
    ~Release() { c->releaseHandlers(); }
  } release{this};
  // A DBPROCESS the server dropped (or that the driver had to close) took
  // its part of the transaction with it. Nothing of such a transaction is
  // committed, not even what ran on its other DBPROCESSes: they are rolled
  // back and the commit fails with the lost link (08S01). Either way the
  // transaction is over, so that SQLDisconnect can still let the
  // connection go instead of answering 25000 for a transaction nothing can
  // end, and a rollback succeeds: the server rolled back the lost part
  // itself.
  const bool lost = transactionLost();
  transactionLost_ = false;
  if (lost && type != SQL_ROLLBACK) {
    for (SSProcess* process : transactionList()) releaseResults(process);
    rollbackList();
    ssPutBeforeWarnings(addOdbcError(stateLinkFailure, msgSsCommitLost));
    clearFlags(flagTransaction);
    return kvFailure;
  }
  if (finishTransaction(type) == kvSuccess) return kvSuccess;
  if (lost) {
    if (!KvErrorKeeper::errorStands()) addOdbcError(stateLinkFailure);
    clearFlags(flagTransaction);
  }
  return kvFailure;
}

KvStatus SSConnection::finishTransaction(uint16_t type) {
  const bool twoPhase = (options_ & optTwoPhaseCommit) && commitService_;
  const std::vector<SSProcess*> list = transactionList();
  if (twoPhase)
    kvIgnoreStatus(remove_xact(commitService_, transactionId_, commitSites - int(list.size())) == SUCCEED
                       ? kvSuccess
                       : kvFailure);
  for (SSProcess* process : list) releaseResults(process);
  if (type == SQL_ROLLBACK) {
    rollbackList();
    return kvSuccess;
  }
  if (twoPhase) {
    for (SSProcess* process : list)
      if (runOrPost(process->handle, "PREPARE TRANSACTION ") != kvSuccess) {
        rollbackList();
        return kvFailure;
      }
    if (commit_xact(commitService_, transactionId_) == FAIL || KvErrorKeeper::errorStands()) {
      if (!KvErrorKeeper::errorStands()) addOdbcError(stateGeneral);
      rollbackList();
      return kvFailure;
    }
  }
  std::vector<SSProcess*> broken;
  for (SSProcess* process : list) {
    KvErrorList* errors = KvErrorKeeper::getErrorList();
    const uint32_t before = errors ? errors->getCount() : 0;
    if (runOrPost(process->handle, "COMMIT TRANSACTION ") == kvSuccess) {
      if (twoPhase) kvIgnoreStatus(remove_xact(commitService_, transactionId_, 1) == SUCCEED ? kvSuccess : kvFailure);
      // Committed: it leaves the list, so that a failure further on does
      // not roll it back.
      if (!twoPhase) leaveTransaction(process, false);
      continue;
    }
    if (twoPhase) {
      // The commit service decided to commit: this site's commit is
      // finished by the service's recovery, not by this connection. The
      // DBPROCESS is closed and what its server said is a warning.
      ssWarningsFrom(before);
      broken.push_back(process);
      continue;
    }
    // Those committed stay committed; the rest go back.
    rollbackList();
    return kvFailure;
  }
  if (twoPhase) closeCommitService();
  emptyTransactionList(broken);
  return kvSuccess;
}
