// The statement handle: construction, the call discipline, the record
// arrays and the ODBC operations' defaults; see base_statement.h.
#include "base/statement/base_statement.h"

#include "base/catalog/base_catalog_info.h"
#include "base/handles/base_error_list.h"
#include "base/results/base_field.h"
#include "base/handles/base_lock_hooks.h"
#include "base/handles/base_messages.h"
#include "base/handles/base_out_string.h"
#include "base/statement/base_sql_string.h"
#include "util/memory/ram.h"

#include <cstring>

namespace {

// Grows a pointer array to n zero-filled entries.
template <class T>
KvStatus growArray(T*** array, uint16_t* capacity, uint16_t n) {
  if (n <= *capacity) return kvSuccess;
  void* block = *array;
  if (ramResizeZ(&block, uint32_t(n) * sizeof(T*)) != kvSuccess) return kvFailure;
  *array = static_cast<T**>(block);
  *capacity = n;
  return kvSuccess;
}

template <class T>
void deleteArray(T*** array, uint16_t* capacity) {
  if (*array) {
    for (uint16_t i = 0; i < *capacity; ++i) delete (*array)[i];
    ramFree(*array);
  }
  *array = nullptr;
  *capacity = 0;
}

}  // namespace

BaseStatement::BaseStatement(BaseConnection* connection)
    : connection_(connection), errorList_(connection) {
  std::memcpy(options_, connection->getStmtDefaults(), sizeof(options_));
  connection->getStatements().append(this);
}

BaseStatement::~BaseStatement() {
  connection_->getStatements().unlink(this);
  setCatalogInfo(nullptr);
  // A positioned statement that names this one must not read a freed (or
  // reused) object at its next execution.
  connection_->getStatements().forEach<BaseStatement>([this](BaseStatement* sibling) {
    if (sibling->currentOfStmt_ == this) sibling->currentOfStmt_ = nullptr;
    return true;
  });
  ramFree(cursorName_);
  ramFree(rowStatus_);
  delete sqlString_;
  delete keptSql_;
  delete resumeSql_;
  deleteEmulation();
  deleteBindings();
  deleteArray(&params_, &paramCapacity_);
  deleteFieldArray();
}

BaseField* BaseStatement::newPlainField() {
  for (uint16_t i = 0; i < inlineFields; ++i) {
    if (fieldRoomUsed_ & (1u << i)) continue;
    fieldRoomUsed_ = uint8_t(fieldRoomUsed_ | (1u << i));
    return new (fieldRoom_ + size_t(i) * sizeof(BaseField)) BaseField();
  }
  return new BaseField();
}

void BaseStatement::deleteField(BaseField* field) {
  if (!field) return;
  const auto* at = reinterpret_cast<const unsigned char*>(field);
  if (at >= fieldRoom_ && at < fieldRoom_ + sizeof(fieldRoom_)) {
    const size_t slot = size_t(at - fieldRoom_) / sizeof(BaseField);
    field->~BaseField();
    fieldRoomUsed_ = uint8_t(fieldRoomUsed_ & ~(1u << slot));
  } else {
    delete field;
  }
}

void BaseStatement::deleteFieldArray() {
  if (fields_) {
    for (uint16_t i = 0; i < fieldCapacity_; ++i) deleteField(fields_[i]);
    ramFree(fields_);
  }
  fields_ = nullptr;
  fieldCapacity_ = 0;
}

// ---------------------------------------------------------------- discipline

// callingThread_ holds the calling thread's identity (even, see
// baseThreadId) with the cancel mark in its lowest bit, so that taking the
// statement also forgets a cancel left over from a call that ended before
// it could see it, in one step that no cancel request can fall into. The
// statement is taken and given back without the handle lock: only a
// compare-and-swap from 0 takes it.
BaseStatement::ClaimResult BaseStatement::claimForCall(uintptr_t self) {
  uintptr_t holder = 0;
  if (callingThread_.compare_exchange_strong(holder, self)) return claimNow;
  return (holder & ~cancelMark) == self ? claimHeldHere : claimHeldElsewhere;
}

uint16_t BaseStatement::threadCheck() {
  BaseLockHook hook;
  if (markedBusy_) return 1;
  uintptr_t holder = 0;
  return callingThread_.compare_exchange_strong(holder, baseThreadId()) ? 0 : 1;
}

// A release: the next holder's compare-and-swap sees everything this call
// did, and no later read of this thread depends on the order of the
// give-back (the call lock is let go after it). A cancel mark found here
// came after the call's last look: it is noted before the release, which a
// mark that comes meanwhile makes fail and look again.
void BaseStatement::threadDone() {
  uintptr_t word = callingThread_.load(std::memory_order_relaxed);
  for (;;) {
    if (word & cancelMark) lateCancel_.store(true, std::memory_order_relaxed);
    if (callingThread_.compare_exchange_weak(word, 0, std::memory_order_release, std::memory_order_relaxed)) return;
  }
}

// Posts the refusal the last call left for its first reader; the error
// lists are a stack, so that a reader inside another call (a connection's
// call going over its statements) finds its own list current after.
void BaseStatement::postDeferredRefusal() {
  const uint16_t state = deferredRefusal_;
  deferredRefusal_ = 0;
  KvErrorKeeper::setErrorList(&errorList_);
  addOdbcError(state);
  KvErrorKeeper::giveUpErrorList();
}

bool BaseStatement::isBusy() const {
  BaseLockHook hook;
  return getCallingThread() != 0 || markedBusy_;
}

bool BaseStatement::requestCancelOfRunningCall() {
  const uintptr_t self = baseThreadId();
  uintptr_t word = callingThread_.load();
  for (;;) {
    const uintptr_t running = word & ~cancelMark;
    if (!running || running == self) return false;
    // A failed swap has read the word again: the call may have ended, or
    // another thread's call taken the statement since.
    if (callingThread_.compare_exchange_weak(word, word | cancelMark)) return true;
  }
}

KvStatus BaseStatement::allocArrays(uint16_t n, uint16_t which) {
  if (n == 0) return kvSuccess;
  if (n > baseMaxArrayEntries) {
    uint16_t msg = (which & arrayFields)     ? msgTooManyColumns
                   : (which & arrayBindings) ? msgTooManyBindings
                                             : msgTooManyParams;
    addOdbcError(stateColumnNumber, msg) << uint32_t(n) << uint32_t(baseMaxArrayEntries);
    return kvFailure;
  }
  if ((which & arrayFields) && growArray(&fields_, &fieldCapacity_, n) != kvSuccess) return kvFailure;
  if ((which & arrayBindings) && growArray(&bindings_, &bindingCapacity_, n) != kvSuccess) return kvFailure;
  if ((which & arrayParams) && growArray(&params_, &paramCapacity_, n) != kvSuccess) return kvFailure;
  return kvSuccess;
}

void BaseStatement::deleteFields() {
  deleteFieldArray();
  fieldCount_ = 0;
  flags_ = (flags_ | flagRebindAll) & ~uint32_t(flagColumnsKnown);
}

// ---------------------------------------------------------------- driver defaults

namespace {

// A catalog function whose rows the driver cannot produce.
KvStatus catalogNotSupported() {
  addOdbcError(stateNotSupported);
  return kvFailure;
}

}  // namespace

KvStatus BaseStatement::moreResults(uint16_t* noMore) {
  *noMore = 1;
  return kvSuccess;
}
KvStatus BaseStatement::executeSpecial(uint16_t* notHandled) {
  *notHandled = 1;
  return kvSuccess;
}
KvStatus BaseStatement::executeStatistics(uint16_t) { return catalogNotSupported(); }
KvStatus BaseStatement::executeTables(BaseInString*) { return catalogNotSupported(); }
KvStatus BaseStatement::executeColPriv() { return catalogNotSupported(); }
KvStatus BaseStatement::executeForeign() { return catalogNotSupported(); }
KvStatus BaseStatement::executePrimary() { return catalogNotSupported(); }
KvStatus BaseStatement::executeProcCols() { return catalogNotSupported(); }
KvStatus BaseStatement::executeProcedures() { return catalogNotSupported(); }
KvStatus BaseStatement::executeTablePriv() { return catalogNotSupported(); }
KvStatus BaseStatement::getTypeInfo(int16_t) { return kvFailure; }
KvStatus BaseStatement::fetchRandomRow(uint32_t, uint16_t*) { return kvFailure; }
KvStatus BaseStatement::nonStdColAttributes(uint16_t, uint16_t, BaseOutString*, SQLLEN*) {
  addOdbcError(stateNotCapable);
  return kvFailure;
}
KvStatus BaseStatement::calcNumResultCols() { return kvSuccess; }
KvStatus BaseStatement::bindFld(uint16_t) { return kvSuccess; }
void BaseStatement::unbindFlds() {}
void BaseStatement::unbindParams() {}
BaseParam* BaseStatement::allocParam() { return new BaseParam(); }
KvStatus BaseStatement::setToPreparedState() { return kvSuccess; }
KvStatus BaseStatement::setToAllocatedState(uint16_t) { return kvSuccess; }
const unsigned char* BaseStatement::getDriverCursorName() { return cursorName_; }
// A driver that cannot stop its operation says so; the operation stays
// pending and the application goes on calling it.
KvStatus BaseStatement::cancelAsyncOp() {
  addOdbcError(stateNotCapable);
  return kvFailure;
}
