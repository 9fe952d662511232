// What the Ingres driver keeps for the whole process: the pool of session
// ids, the pool of cursor ids, the SQLCA, and the lock around every run of
// calls into the run time.
//
// The run time's current session and SQLCA belong to the process, not to a
// thread (ing4_client.h). Two connections used on two threads would
// otherwise make their sessions current in between each other's calls and
// run statements on the wrong session, and two takers of an id could get
// the same one. So:
//   - the pools take and give ids under a lock of their own;
//   - every run of run-time calls holds Ing4RuntimeLock, the process's one
//     recursive lock, and makes each call through it: call() makes the
//     connection's session current (IILQssSetSqlio) right before the
//     entry it calls, and init() does so before handing the run time the
//     SQLCA at the start of each statement of the run time (the calls from
//     one IIsqInit to the next: a prepare, a cursor's open, one fetch, a
//     close, a commit). So no call runs on a session another connection
//     made current, and the call log shows the session set before each.
// Lock order: the run-time lock before a pool's lock, never the reverse.
#pragma once

#include "drivers/ingres/client/ing4_client.h"
#include "util/kv_types.h"

#include <cstdint>
#include <mutex>

// A pool of the ids 1..63 (0 is never taken), taken lowest first.
class Ing4IdPool {
 public:
  enum : int16_t { maxId = 63 };
  // The lowest free id into *id; false when all 63 are taken.
  bool take(int16_t* id);
  // Gives id back; an id that is not taken (or out of range) is ignored.
  void give(int16_t id);
  bool isTaken(int16_t id) const;
  int takenCount() const;

 private:
  mutable std::mutex mutex_;
  uint64_t bits_ = 0;  // bit n: id n is taken
};

// The process's pools.
Ing4IdPool& ing4SessionPool();
Ing4IdPool& ing4CursorPool();

// Holds the process's run-time lock for a scope. A session id of 0 (none:
// before a connect), or one the pool has not handed out, is never made
// current.
class Ing4RuntimeLock {
 public:
  explicit Ing4RuntimeLock(int16_t sessionId);
  ~Ing4RuntimeLock();
  Ing4RuntimeLock(const Ing4RuntimeLock&) = delete;
  Ing4RuntimeLock& operator=(const Ing4RuntimeLock&) = delete;

  // Whether the session can be made current: its id is taken in the pool.
  bool isCurrent() const { return current_; }
  // Starts a statement: makes the session current (when it can be) and
  // hands the run time the process's SQLCA (IIsqInit) afresh: read sqlcode
  // and sqlerrd after the calls that follow.
  Ing4Sqlca* init();
  Ing4Sqlca* sqlca();
  // Calls one entry of the run time with the given arguments (numbers,
  // names and pointers), making the session current (when it can be) right
  // before it; gives back what the entry gives.
  template <typename Entry, typename... Args>
  auto call(Entry entry, Args... args) {
    makeCurrent();
    return entry(args...);
  }

 private:
  void makeCurrent();

  std::unique_lock<std::recursive_mutex> lock_;
  int16_t sessionId_ = 0;
  bool current_ = false;
};
