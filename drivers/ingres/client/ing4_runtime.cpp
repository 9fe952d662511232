// The process's session and cursor pools, SQLCA and run-time lock; see
// ing4_runtime.h.
#include "drivers/ingres/client/ing4_runtime.h"

#include <cstring>

namespace {

// Being function-local static, the mutex exists on first use regardless of how other files'
// statics are built. It is recursive, so one thread can hold more than one Ing4RuntimeLock at a
// time.
std::recursive_mutex& runtimeMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// There is one SQLCA for the whole process: every lock's sqlca() and init() return this same
// object.
Ing4Sqlca processSqlca;

}  // namespace

bool Ing4IdPool::take(int16_t* id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Scans upward from 1, so the lowest free id wins and bit 0 is never set.
  for (int16_t n = 1; n <= maxId; ++n) {
    if (bits_ & (uint64_t(1) << n)) continue;
    bits_ |= uint64_t(1) << n;
    *id = n;
    return true;
  }
  return false;
}

void Ing4IdPool::give(int16_t id) {
  if (id < 1 || id > maxId) return;
  std::lock_guard<std::mutex> lock(mutex_);
  bits_ &= ~(uint64_t(1) << id);
}

bool Ing4IdPool::isTaken(int16_t id) const {
  if (id < 1 || id > maxId) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return (bits_ & (uint64_t(1) << id)) != 0;
}

int Ing4IdPool::takenCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Bit 0 is never set, so the count of set bits is the number of ids taken.
  return __builtin_popcountll(bits_);
}

Ing4IdPool& ing4SessionPool() {
  static Ing4IdPool pool;
  return pool;
}

Ing4IdPool& ing4CursorPool() {
  static Ing4IdPool pool;
  return pool;
}

Ing4RuntimeLock::Ing4RuntimeLock(int16_t sessionId)
    : lock_(runtimeMutex()), sessionId_(sessionId), current_(sessionId != 0 && ing4SessionPool().isTaken(sessionId)) {}

Ing4RuntimeLock::~Ing4RuntimeLock() = default;

void Ing4RuntimeLock::makeCurrent() {
  if (!current_) return;
  int16_t id = sessionId_;
  IILQssSetSqlio(ing4SessionAttribute, nullptr, 1, ing4TypeInteger, sizeof(id), &id);
}

Ing4Sqlca* Ing4RuntimeLock::init() {
  makeCurrent();
  // Zeroed and re-stamped before each IIsqInit, so no sqlcode or row count from an earlier
  // statement lingers.
  std::memset(&processSqlca, 0, sizeof(processSqlca));
  std::memcpy(processSqlca.sqlcaid, "SQLCA   ", 8);
  processSqlca.sqlcabc = int32_t(sizeof(processSqlca));
  IIsqInit(&processSqlca);
  return &processSqlca;
}

Ing4Sqlca* Ing4RuntimeLock::sqlca() { return &processSqlca; }
