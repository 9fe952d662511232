// Errors, error lists and the keeper of the calling thread's current list;
// see error_list.h.
#include "util/error_list.h"

#include "util/resource.h"
#include "util/os/zizdata.h"

#include <cstring>

namespace {

// Fixed text returned for the memory error, so reporting a lack of memory never needs an
// allocation.
const unsigned char outOfMemoryText[] = "Out Of Memory";

KvErrorList* currentList() {
  // The slot is null until a list has been made current on this thread, and after the last list
  // has been given up.
  return static_cast<KvErrorList*>(mdsGetZizThreadData(zizThreadErrorList));
}

// Walks a list's errors in order without touching its cursor.
template <class Visit>
void forEachError(const KvList& list, Visit visit) {
  // The callback always returns true, so every error is visited; a caller that wants to stop early
  // can only skip the rest.
  list.forEach<KvError>([&](KvError* error) {
    visit(error);
    return true;
  });
}

// The static memory and sink errors are shared function-level objects and must never be deleted;
// null is accepted.
void deleteUnlessStatic(KvError* error) {
  if (error && !error->isStatic()) delete error;
}

}  // namespace

// ---------------------------------------------------------------- KvError

KvError::KvError(uint16_t number, const unsigned char* text, ErrorType type, uint16_t stateIndex,
                 int32_t native)
    : native_(native), number_(number), stateIndex_(stateIndex) {
  // A text that cannot be copied leaves the error without one; the failed
  // allocation has put the list into its out-of-memory state, which
  // SQLError reports first.
  kvIgnoreStatus(text_.initialize(text ? text : kvU("")));
  // Only etWarning sets the flag; any other type leaves the error counting as an error in
  // getErrorsMix.
  if (type == etWarning) flags_ |= flagWarning;
}

KvError::KvError(StaticTag, uint16_t number, uint32_t flags) : number_(number), flags_(flags) {}

KvError::~KvError() = default;

KvError& KvError::memoryError() {
  // The memory flag makes getErrorText return the fixed text; the static flag makes appendText and
  // every fill do nothing.
  static KvError error(StaticTag{}, kvMsgOutOfMemory, flagStatic | flagMemory);
  return error;
}

KvError& KvError::sinkError() {
  // Number 0. Fills aimed at a static error, or made after a text failed to grow, end up here and
  // are dropped.
  static KvError error(StaticTag{}, 0, flagStatic | flagSink);
  return error;
}

const unsigned char* KvError::getErrorText() const {
  if (flags_ & flagMemory) return outOfMemoryText;
  return text_.getStr();
}

void KvError::appendText(const unsigned char* text) {
  if (flags_ & flagStatic) return;
  // As in the constructor: the out-of-memory state reports a failure.
  kvIgnoreStatus(text_.concat(text));
}

void KvError::setSqlState(const char* state) {
  // strncpy stops at 5 characters without a terminator, so the last byte is forced to 0 below; for
  // example, "42S02X" is stored as "42S02".
  std::strncpy(sqlState_, state ? state : "", sizeof(sqlState_) - 1);
  sqlState_[sizeof(sqlState_) - 1] = 0;
}

KvError& KvError::operator<<(const unsigned char* text) {
  if (flags_ & flagStatic) return sinkError();
  text_ << text;
  // Returning the sink once the text has failed makes every later << in the same chain land on the
  // sink.
  return text_.hasFailed() ? sinkError() : *this;
}

KvError& KvError::operator<<(uint32_t number) {
  if (flags_ & flagStatic) return sinkError();
  text_ << number;
  return text_.hasFailed() ? sinkError() : *this;
}

KvError& KvError::operator<<(int32_t number) {
  if (flags_ & flagStatic) return sinkError();
  text_ << number;
  return text_.hasFailed() ? sinkError() : *this;
}

KvError& KvError::operator<<(const KvSubString& text) {
  if (flags_ & flagStatic) return sinkError();
  text_ << text;
  return text_.hasFailed() ? sinkError() : *this;
}

// ---------------------------------------------------------------- KvErrorList

KvErrorList::KvErrorList(void* owner, unsigned keepAll)
    : owner_(owner), flags_(keepAll ? uint32_t(flagKeepAll) : 0u) {}

KvErrorList::~KvErrorList() { clearErrors(); }

void KvErrorList::clearErrors() {
  flags_ &= ~flagOutOfMemory;
  while (KvNode* node = removeFirstNode()) deleteUnlessStatic(static_cast<KvError*>(node));
}

KvError* KvErrorList::removeFirstError() {
  // The out-of-memory state reads back before any real node, and only once: clearing the flag lets
  // the next call return stored errors. A caller that deletes what it removes must skip static
  // errors.
  if (flags_ & flagOutOfMemory) {
    flags_ &= ~flagOutOfMemory;
    return &KvError::memoryError();
  }
  return static_cast<KvError*>(removeFirstNode());
}

KvError* KvErrorList::removeLastError() {
  if (flags_ & flagOutOfMemory) {
    flags_ &= ~flagOutOfMemory;
    return &KvError::memoryError();
  }
  return static_cast<KvError*>(removeLastNode());
}

KvError* KvErrorList::getLastError() {
  // Only peeks, so the out-of-memory state stays set.
  if (flags_ & flagOutOfMemory) return &KvError::memoryError();
  return static_cast<KvError*>(peekLast());
}

ErrorsMix KvErrorList::getErrorsMix() const {
  bool warnings = false, errors = false;
  // The out-of-memory state holds no node and is not counted. For example, two warnings and one
  // error give mixBoth.
  forEachError(*this, [&](KvError* e) { (e->isWarning() ? warnings : errors) = true; });
  if (!warnings && !errors) return mixNone;
  if (warnings && errors) return mixBoth;
  return errors ? mixErrors : mixWarnings;
}

KvStatus KvErrorList::concatErrors(KvString* out, unsigned char separator) const {
  KvStatus status = kvSuccess;
  bool first = true;
  forEachError(*this, [&](KvError* e) {
    // After the first failure, the remaining errors are skipped.
    if (status != kvSuccess) return;
    const unsigned char* text = e->getErrorText();
    uint32_t length = uint32_t(std::strlen(kvC(text)));
    // Appends to whatever out already holds. For example, errors "a" and "bc" with ';' add "a;bc",
    // because the separator goes only before the second and later errors.
    if (out->makeRoom(length + 1) != kvSuccess ||
        (!first && out->concat(char(separator)) != kvSuccess) ||
        out->concat(text, length) != kvSuccess)
      status = kvFailure;
    first = false;
  });
  return status;
}

void KvErrorList::setWarningAfterPos(uint32_t pos) {
  uint32_t index = 0;
  forEachError(*this, [&](KvError* e) {
    // Strictly after pos: with pos 0, the second error onward become warnings.
    if (index++ > pos) e->setFlags(e->getFlags() | KvError::flagWarning);
  });
}

void KvErrorList::appendTextStartingAtPos(const unsigned char* text, uint32_t pos) {
  uint32_t index = 0;
  forEachError(*this, [&](KvError* e) {
    // Unlike setWarningAfterPos, this includes the error at pos itself.
    if (index++ >= pos) e->appendText(text);
  });
}

KvError* KvErrorList::getErrorAtPos(uint32_t pos) const {
  KvError* found = nullptr;
  uint32_t index = 0;
  forEachError(*this, [&](KvError* e) {
    if (index++ == pos) found = e;
  });
  return found;
}

// ---------------------------------------------------------------- KvErrorKeeper

// Every ODBC call makes a list current and gives it up again: each reaches
// the thread's slot once, through its address.
void KvErrorKeeper::setErrorList(KvErrorList* list) {
  // The lists form a stack through previous_. Each setErrorList must be matched by one
  // giveUpErrorList, in reverse order.
  if (void** slot = mdsGetZizThreadDataAddress(zizThreadErrorList)) {
    list->previous_ = static_cast<KvErrorList*>(*slot);
    *slot = list;
    return;
  }
  // The thread's first list makes its record.
  list->previous_ = nullptr;
  // No slot exists yet, so this call creates it.
  mdsSetZizThreadData(zizThreadErrorList, list);
}

KvErrorList* KvErrorKeeper::giveUpErrorList() {
  void** slot = mdsGetZizThreadDataAddress(zizThreadErrorList);
  KvErrorList* list = slot ? static_cast<KvErrorList*>(*slot) : nullptr;
  // With nothing current, the slot is left untouched.
  if (!list) return nullptr;
  *slot = list->previous_;
  list->previous_ = nullptr;
  return list;
}

KvErrorList* KvErrorKeeper::getErrorList() { return currentList(); }

KvError& KvErrorKeeper::addError(KvError* error) {
  // Takes ownership of error: a refused error is deleted here.
  KvErrorList* list = currentList();
  if (!list) {
    deleteUnlessStatic(error);
    return KvError::sinkError();
  }
  // A list that is not keep-all and already holds an error refuses everything after it. A list
  // with only warnings still accepts.
  if (!list->isKeepAll()) {
    ErrorsMix mix = list->getErrorsMix();
    if (mix == mixBoth || mix == mixErrors) {
      deleteUnlessStatic(error);
      return KvError::sinkError();
    }
  }
  // A null error returns the sink and leaves the list unchanged.
  if (!error) return KvError::sinkError();
  list->append(error);
  return *error;
}

void KvErrorKeeper::addMemoryError() {
  KvErrorList* list = currentList();
  if (!list) return;
  if (!list->isKeepAll()) {
    ErrorsMix mix = list->getErrorsMix();
    // Drops the newest node, so that the memory error reads back in its place.
    if (mix == mixBoth || mix == mixErrors) clearLastError();
  }
  list->setOutOfMemory();
}

KvError* KvErrorKeeper::getLastError() {
  KvErrorList* list = currentList();
  return list ? list->getLastError() : nullptr;
}

uint16_t KvErrorKeeper::getLastErrorNumber() {
  KvError* last = getLastError();
  return last ? last->getNumber() : 0;
}

KvError& KvErrorKeeper::appendTextToLastError(const unsigned char* text) {
  KvError* last = getLastError();
  // While the list is out of memory, getLastError returns the static memory error, whose text is
  // never extended.
  if (!last || last->isStatic()) return KvError::sinkError();
  last->appendText(text);
  // Restarting the markers lets the following << calls fill the markers of the appended text.
  last->restartParams();
  return *last;
}

void KvErrorKeeper::clearLastError() {
  KvErrorList* list = currentList();
  if (!list) return;
  // Uses removeLastNode, so the out-of-memory state is left alone, unlike removeLastError.
  deleteUnlessStatic(static_cast<KvError*>(list->removeLastNode()));
}

bool KvErrorKeeper::errorStands() {
  KvErrorList* list = currentList();
  if (!list) return false;
  const ErrorsMix mix = list->getErrorsMix();
  return mix == mixErrors || mix == mixBoth;
}

void KvErrorKeeper::clearErrorsSince(uint32_t count) {
  KvErrorList* list = currentList();
  while (list && list->getCount() > count) deleteUnlessStatic(static_cast<KvError*>(list->removeLastNode()));
}

void* KvErrorKeeper::getOwnerOfList() {
  KvErrorList* list = currentList();
  return list ? list->getOwner() : nullptr;
}

KvError& addDatabaseError(uint16_t number, int32_t native, const unsigned char* text, ErrorType type) {
  return KvErrorKeeper::addError(new KvError(number, text, type, 0, native));
}

// ---------------------------------------------------------------- string tables

short kvLoadStringFromTable(const KvMessage* table, size_t count, unsigned char* buffer,
                            unsigned short id, uint32_t size) {
  // Returns 0 and writes nothing when there is no buffer to write into.
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  size_t low = 0, high = count;
  // Lower-bound binary search, which requires the table to be sorted by ascending id.
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (table[mid].id < id) low = mid + 1;
    else high = mid;
  }
  // A missing id leaves an empty string and returns 0.
  if (low == count || table[low].id != id) return 0;
  size_t length = std::strlen(table[low].text);
  // Truncates to size-1 bytes and to 0x7FFF so the length fits a short. With size 512, a 600-byte
  // text keeps 511 bytes.
  if (length > size - 1) length = size - 1;
  if (length > 0x7FFF) length = 0x7FFF;
  std::memcpy(buffer, table[low].text, length);
  buffer[length] = 0;
  return short(length);
}

KvError& kvAddErrorFromTable(const KvMessage* table, size_t count, unsigned short id) {
  unsigned char text[512];
  // A missing id still adds an error numbered id, with empty text.
  kvLoadStringFromTable(table, count, text, id, sizeof(text));
  return KvErrorKeeper::addError(new KvError(id, text, etError, 0, 0));
}

KvError& kvAppendTextFromTable(const KvMessage* table, size_t count, unsigned short id) {
  unsigned char text[512];
  kvLoadStringFromTable(table, count, text, id, sizeof(text));
  return KvErrorKeeper::appendTextToLastError(text);
}
