// The environment handle; see base_env.h.
#include "base/handles/base_env.h"

#include "base/handles/base_call.h"
#include "base/handles/base_lock_hooks.h"
#include "base/handles/base_messages.h"
#include "util/os/zizdata.h"

#include <mutex>

namespace {
// One process-wide mutex, apart from each environment's call lock. baseEnterLock and baseLeaveLock
// take and give it back by hand, so a thread that enters must also be the one that leaves.
std::mutex handleLock;
}

void baseEnterLock() { handleLock.lock(); }
void baseLeaveLock() { handleLock.unlock(); }

// The live-environment count is kept as an integer in the ziz-task slot's pointer and raised while
// a BaseLockHook is held; baseLiveEnvironments reads it the same way.
BaseEnv::BaseEnv(OdbcDriverNumber driverNumber) : errorList_(nullptr), driverNumber_(driverNumber) {
  BaseLockHook hook;
  auto count = reinterpret_cast<uintptr_t>(mdsGetZizTaskData(zizTaskEnvCount));
  mdsSetZizTaskData(zizTaskEnvCount, reinterpret_cast<void*>(count + 1));
}

BaseEnv::~BaseEnv() {
  BaseLockHook hook;
  auto count = reinterpret_cast<uintptr_t>(mdsGetZizTaskData(zizTaskEnvCount));
  // The count goes down only while it is above zero, so it never wraps below it.
  if (count) mdsSetZizTaskData(zizTaskEnvCount, reinterpret_cast<void*>(count - 1));
}

KvStatus BaseEnv::initialize() { return kvSuccess; }

// exchange sets the bit and reads the old value in one atomic step. Of two threads entering at
// once, only one reads 0, and BaseCall enters only on 0.
uint16_t BaseEnv::threadCheck() { return busy_.exchange(1) ? 1 : 0; }

void BaseEnv::threadDone() { busy_.store(0); }

uint32_t baseLiveEnvironments() {
  BaseLockHook hook;
  return uint32_t(reinterpret_cast<uintptr_t>(mdsGetZizTaskData(zizTaskEnvCount)));
}

SQLRETURN BaseEnv::SQLSetEnvAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  BaseCall call(this, SQL_API_SQLSETENVATTR);
  if (!call.isOpen()) return call.getResult();
  if (attribute != SQL_ATTR_ODBC_VERSION) {
    addOdbcError(stateOptionType);
    return call.exit(SQL_ERROR);
  }
  // The version travels in the pointer value itself, not through it: (SQLPOINTER)3 reads as
  // SQL_OV_ODBC3.
  const auto version = SQLINTEGER(reinterpret_cast<intptr_t>(value));
  if (version != SQL_OV_ODBC2 && version != SQL_OV_ODBC3) {
    addOdbcError(stateArgumentValue);
    return call.exit(SQL_ERROR);
  }
  odbcVersion_ = version;
  return call.exit(SQL_SUCCESS);
}

SQLRETURN BaseEnv::SQLGetEnvAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length) {
  BaseCall call(this, SQL_API_SQLGETENVATTR);
  if (!call.isOpen()) return call.getResult();
  if (attribute != SQL_ATTR_ODBC_VERSION) {
    addOdbcError(stateOptionType);
    return call.exit(SQL_ERROR);
  }
  // A null value or length pointer is skipped. The buffer length is not read, since the value is
  // always one SQLINTEGER.
  if (value) *static_cast<SQLINTEGER*>(value) = odbcVersion_;
  if (length) *length = sizeof(SQLINTEGER);
  return call.exit(SQL_SUCCESS);
}
