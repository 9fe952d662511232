// Shared tables and their columns: construction into the connection's
// list, names, and the engine versions of the driver operations; see
// flat_shared_desc.h.
#include "flat/connection/flat_shared_desc.h"

#include "flat/connection/flat_changes.h"
#include "flat/connection/flat_connection.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/query/flat_index_desc.h"
#include "util/os/bos.h"
#include "util/memory/ram.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies text before freeing the old value, so a failed allocation leaves *field unchanged; a null
// text clears the field.
KvStatus replaceText(unsigned char** field, const unsigned char* text) {
  unsigned char* copy = text ? ramAllocStr(text) : nullptr;
  if (text && !copy) return kvFailure;
  ramFree(*field);
  *field = copy;
  return kvSuccess;
}

// The slot is read with an acquire load; only a pointer other than null and 1 is deleted, and the
// slot itself is not reset.
void deleteLock(KvSemaphore** holder) {
  KvSemaphore* lock = __atomic_load_n(holder, __ATOMIC_ACQUIRE);
  if (lock && lock != reinterpret_cast<KvSemaphore*>(1)) delete lock;
}

}  // namespace

// ---------------------------------------------------------------- FlatSharedField

FlatSharedField::~FlatSharedField() { freeName(); }
void FlatSharedField::freeName() {
  // A name kept in inlineName_ was never allocated and must not go to ramFree.
  if (name_ != inlineName_) ramFree(name_);
  name_ = nullptr;
}
int16_t FlatSharedField::getFlatFieldType() { return 0; }
uint16_t FlatSharedField::getAttributes() { return 0; }
int16_t FlatSharedField::isSearchable() { return 0; }
int16_t FlatSharedField::isUpdatable() { return 0; }
// A null name clears the field; a name of up to 15 bytes, such as "AMOUNT", is kept inline, and a
// longer one in its own block.
KvStatus FlatSharedField::setName(const unsigned char* name) {
  if (!name) {
    freeName();
    return kvSuccess;
  }
  const size_t length = std::strlen(reinterpret_cast<const char*>(name));
  // A 16-byte name needs 17 bytes with its terminator, more than inlineName_ holds, so it gets an
  // allocated copy.
  if (length >= inlineNameBytes) {
    unsigned char* copy = ramAllocStr(name, uint32_t(length));
    // The copy is made before the old name is freed, so a failed allocation keeps the old name.
    if (!copy) return kvFailure;
    freeName();
    name_ = copy;
    return kvSuccess;
  }
  std::memmove(inlineName_, name, length + 1);  // name may be the field's own
  // The old block is freed only after the memmove, since name may point into it.
  if (name_ != inlineName_) ramFree(name_);
  name_ = inlineName_;
  return kvSuccess;
}
KvStatus FlatSharedField::setTypeName(const unsigned char* typeName) {
  typeName_ = typeName;
  return kvSuccess;
}

// ---------------------------------------------------------------- FlatSharedDesc

FlatSharedDesc::FlatSharedDesc(FlatConnection* connection, FlatFileDesc* reader) : connection_(connection) {
  // Deleting the array deletes the fields it holds.
  columns_.setOwnsObjects(true);
  // The table is linked here, so the caller holds the connection's table-list lock.
  tableId_ = connection->linkSharedDesc(this);
  if (reader) reader->setShared(this);
  if (connection->getEngineFlags() & flatOem) flags_ |= flagOem;
}

FlatSharedDesc::~FlatSharedDesc() {
  delete changes_;
  delete indexes_;
  ramFree(name_);
  ramFree(baseName_);
  ramFree(qualifier_);
  deleteLock(&changeLogLock_);
  deleteLock(&tableLock_);
}

KvStatus FlatSharedDesc::setRecordCnt() { return kvSuccess; }
KvStatus FlatSharedDesc::updateDir() { return kvSuccess; }
KvStatus FlatSharedDesc::mangleRids() { return kvSuccess; }
FlatRidCompare FlatSharedDesc::getCompFunc() { return nullptr; }
KvStatus FlatSharedDesc::getLockOrder(uint64_t* first, uint64_t* second) {
  *first = 0;
  *second = 0;
  return kvSuccess;
}

// The parse works on a copy cut to bosPathBytes - 1 bytes, but name_ keeps the full name.
KvStatus FlatSharedDesc::setIdentifiers(const unsigned char* name) {
  size_t length = std::strlen(kvC(name));
  unsigned char directory[bosPathBytes];
  unsigned char base[bosNameBytes];
  unsigned char ext[bosNameBytes];
  if (length >= sizeof(directory)) {
    length = sizeof(directory) - 1;
  }
  std::memcpy(directory, name, length);
  directory[length] = 0;
  // directory is passed on to setQualifier after the parse.
  if (bosParseName(directory, base, ext, 1) != kvSuccess) return kvFailure;
  if (replaceText(&name_, name) != kvSuccess || replaceText(&baseName_, base) != kvSuccess) return kvFailure;
  // The change log's spill files have no name: a message about one (a
  // write past the file-size limit) says whose it is.
  char purpose[bosNameBytes + 48];
  // snprintf cuts the text at the buffer's end, so a long base name cannot overflow it.
  std::snprintf(purpose, sizeof(purpose), "the transaction's work file for table %s", kvC(base));
  pendingRows_.setPurpose(purpose);
  return setQualifier(directory);
}

KvStatus FlatSharedDesc::setQualifier(const unsigned char* path) {
  if (replaceText(&qualifier_, path) != kvSuccess) return kvFailure;
  uint32_t length = kvTextLength(qualifier_);
  // "/data/" is kept as "/data"; a lone "/" is kept, since its length is 1.
  if (length > 1 && qualifier_[length - 1] == '/') qualifier_[length - 1] = 0;
  return kvSuccess;
}

// Ownership passes in every case: on a failed add the field is deleted, so the caller must not use
// it afterwards.
KvStatus FlatSharedDesc::addColumn(FlatSharedField* field) {
  if (!field) return kvFailure;
  if (columns_.add(field) != kvSuccess) {
    delete field;
    return kvFailure;
  }
  return kvSuccess;
}
