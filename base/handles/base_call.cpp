// The call discipline; see base_call.h.
#include "base/handles/base_call.h"

#include "base/handles/base_app_text.h"

#include "base/handles/base_env.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_message_ids.h"
#include "base/statement/base_statement.h"
#include "util/os/bos.h"

#include <thread>

// What the discipline keeps for each thread, in one thread-local block so
// that a call reaches all of it with one look-up; its address is the
// thread's identity (baseThreadId), even as its alignment makes it.
struct BaseCallThread {
  // The statement whose call runs on this thread (the abort poll's subject).
  BaseStatement* runningStatement;
  // The refused call's handle, and whether SQLError has handed its S1010 out.
  const void* refusedHandle;
  bool refusalHandedOut;
  // Call locks this thread holds (its open calls', SQLCancel's): while it
  // holds one it never waits for a statement that another thread holds.
  uint32_t locksHeld;
};

namespace {

static_assert(alignof(BaseCallThread) >= 2, "a thread's identity leaves the lowest bit free");
thread_local BaseCallThread callThread = {nullptr, nullptr, false, 0};

// The calls that deliver rows: a cancel asked while one runs stops the
// statement at the row it got.
bool isFetchFunction(uint16_t function) {
  return function == SQL_API_SQLFETCH || function == SQL_API_SQLEXTENDEDFETCH || function == SQL_API_SQLFETCHSCROLL;
}

// Waits until the call of another thread that holds statement has ended:
// that call holds the connection's lock from just after it took the
// statement to its end, so the wait is for the lock. A holder that took the
// statement and still waits for the lock may be passed by this thread's
// look at it, which then lets it go and looks again a moment later.
void waitForTheHolder(BaseStatement* statement, uint32_t looks) {
  { std::lock_guard<std::recursive_mutex> wait(statement->getConnection()->getCallLock()); }
  if (looks < 8) std::this_thread::yield();
  else bossleep(1);
}

}  // namespace

uintptr_t baseThreadId() { return reinterpret_cast<uintptr_t>(&callThread); }

BaseCall::BaseCall(BaseConnection* connection, uint16_t function, ThreadCheckTypes type)
    : thread_(&callThread), connection_(connection) {
  thread_->refusedHandle = nullptr;
  lock_ = &connection->getCallLock();
  lock_->lock();
  ++thread_->locksHeld;
  if (!connection->threadCheck(type)) enter(function);
}

BaseCall::BaseCall(BaseStatement* statement, uint16_t function) : thread_(&callThread), statement_(statement) {
  thread_->refusedHandle = nullptr;
  // The statement is taken before the wait for its connection, so that a
  // second thread finds it held (and a cancel reaches the call) from here on.
  for (uint32_t looks = 0;; ++looks) {
    const BaseStatement::ClaimResult claim = statement->claimForCall(reinterpret_cast<uintptr_t>(thread_));
    if (claim == BaseStatement::claimNow) break;
    if (claim == BaseStatement::claimHeldHere) return;  // a re-entry: busy
    if (thread_->locksHeld == 0) {
      waitForTheHolder(statement, looks);
      continue;
    }
    // Another thread's call owns the statement and its list, and may wait
    // for a lock this thread holds: the refusal is kept for this thread's
    // SQLError.
    thread_->refusedHandle = statement;
    thread_->refusalHandedOut = false;
    result_ = SQL_ERROR;
    return;
  }
  lock_ = &statement->getConnection()->getCallLock();
  lock_->lock();
  ++thread_->locksHeld;
  if (statement->isMarkedBusy()) {
    // A connection call of this same thread holds every statement.
    statement->threadDone();
    return;
  }
  enter(function);
}

BaseCall::BaseCall(BaseEnv* env, uint16_t function) : thread_(&callThread), env_(env) {
  thread_->refusedHandle = nullptr;
  lock_ = &env->getCallLock();
  lock_->lock();
  ++thread_->locksHeld;
  if (!env->threadCheck()) enter(function);
}

BaseCall::~BaseCall() {
  if (open_) exit(SQL_ERROR);
  if (lock_) {
    --thread_->locksHeld;
    lock_->unlock();
  }
}

BaseCallLockHeld::BaseCallLockHeld() { ++callThread.locksHeld; }

BaseCallLockHeld::~BaseCallLockHeld() { --callThread.locksHeld; }

void BaseCall::enter(uint16_t function) {
  function_ = function;
  KvStatus entered = connection_ ? connection_->standardEntrance(function)
                     : statement_ ? statement_->standardEntrance(function)
                                  : env_->standardEntrance(function);
  open_ = true;
  if (statement_) {
    outerRunning_ = thread_->runningStatement;
    thread_->runningStatement = statement_;
    // A cancel that came as the last call was given back, a result still
    // open, stops the next fetch (a fetch loop goes no further): calls on
    // the open result before it keep it; once no result is open, it is
    // forgotten.
    if (isFetchFunction(function)) {
      if (statement_->takeLateCancel()) statement_->renewCancelRequest();
    } else if (statement_->getCursorState() != cursorOpen) {
      static_cast<void>(statement_->takeLateCancel());
    }
  }
  if (entered != kvSuccess) {
    result_ = exit(SQL_ERROR);
    return;
  }
  if (statement_ && function != SQL_API_SQLCANCEL) {
    if ((statement_->getFlags() & BaseStatement::flagAsync) && statement_->getAsyncFunction() != function) {
      addOdbcError(stateSequence);
      result_ = exit(SQL_ERROR);
      return;
    }
    ownsAsync_ = true;
  }
  // The text arguments of a wide call come in now, so that a character
  // that cannot is refused on the handle's own list.
  if (BaseWideCall::convertPending() != kvSuccess) result_ = exit(SQL_ERROR);
}

SQLRETURN BaseCall::exit(SQLRETURN result) {
  if (!open_) return result;
  open_ = false;
  if (statement_) {
    thread_->runningStatement = outerRunning_;
    // A call that a cancel stopped reports the cancel, whatever the loop
    // that noticed it said. A fetch that got its row meanwhile stops at that
    // row: the cancel was asked while it ran, and the row is not delivered
    // (a fetch loop that kept it would read on to the end of the rows). Any
    // other call that finished first keeps its result. A cursor the stopped
    // call left open is closed while the request still stands, so that the
    // driver stops the server's work instead of reading what is left, and
    // the scratch files of the stopped work go now.
    const bool fetch = isFetchFunction(function_);
    if (statement_->isCancelRequested() && (result == SQL_ERROR || (fetch && SQL_SUCCEEDED(result)))) {
      result = SQL_ERROR;
      statement_->getErrorList().clearErrors();
      addOdbcError(stateCancelled);
      // A close that fails has posted its reason beside the S1008.
      if (statement_->getCursorState() == cursorOpen) kvIgnoreStatus(statement_->closeCursor());
      static_cast<void>(statement_->takeCancelRequest());
    } else if (statement_->getCursorState() != cursorOpen) {
      // A call that finished first with no result open leaves nothing to
      // stop: the request goes with it.
      static_cast<void>(statement_->takeCancelRequest());
    }
    // Otherwise (a result is open: the cancel came while a value of a row
    // was read, or as the call ended) the request stays until the give-back
    // (threadDone), which keeps it for the statement's next fetch.
  }
  if (ownsAsync_) {
    if (result == SQL_STILL_EXECUTING) {
      statement_->setAsyncFunction(function_);
    } else {
      statement_->setFlags(statement_->getFlags() & ~uint32_t(BaseStatement::flagAsync));
      statement_->setAsyncFunction(0);
    }
  }
  result_ = connection_ ? connection_->standardExit(result)
            : statement_ ? statement_->standardExit(result)
                         : env_->standardExit(result);
  return result_;
}

KvStatus baseEnterCall(BaseErrorList* list) {
  // A call that posted nothing left its list empty, as most calls do.
  if (list->getCount() != 0 || list->isOutOfMemory()) list->clearErrors();
  KvErrorKeeper::setErrorList(list);
  return kvSuccess;
}

SQLRETURN baseLeaveCall(BaseErrorList* list, SQLRETURN result) {
  result = list->exitResult(result);
  KvErrorKeeper::giveUpErrorList();
  return result;
}

SQLRETURN baseHandOutRefusal(const void* handle, BaseConnection* owner, SQLCHAR* szSqlState,
                             SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                             SQLSMALLINT* pcbErrorMsg, int* handled) {
  *handled = 0;
  BaseCallThread& thread = callThread;
  if (!handle || handle != thread.refusedHandle) return SQL_NO_DATA_FOUND;
  *handled = 1;
  if (thread.refusalHandedOut) {
    thread.refusedHandle = nullptr;
    return SQL_NO_DATA_FOUND;
  }
  thread.refusalHandedOut = true;
  BaseErrorList list(owner);
  KvErrorKeeper::setErrorList(&list);
  addOdbcError(stateSequence);
  KvErrorKeeper::giveUpErrorList();
  return list.SQLError(szSqlState, pfNativeError, szErrorMsg, cbErrorMsgMax, pcbErrorMsg);
}

int baseAbortPoll() {
  const BaseStatement* statement = callThread.runningStatement;
  return statement && statement->isCancelRequested() ? 1 : 0;
}
