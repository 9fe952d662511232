// VERIFY INDEX; see dbf_verify.h.
#include "drivers/dbase/statement/dbf_verify.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_message_ids.h"
#include "drivers/dbase/connection/dbf_connection.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbf_index_desc.h"
#include "drivers/dbase/records/dbf_file_desc.h"
#include "drivers/dbase/table/dbf_index_mark.h"
#include "drivers/dbase/table/dbf_shared_desc.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/connection/flat_rid.h"
#include "flat/exec/flat_statement.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/sql/flat_sql_token.h"
#include "util/charsets/charset.h"
#include "util/memory/ram.h"
#include "util/os/bos.h"

#include <cstring>
#include <strings.h>

namespace {

enum : size_t { indexNameMaxChars = 128 };

// Skips one word of the statement (VERIFY, INDEX), as the statement's
// classification read it.
const unsigned char* skipWord(const unsigned char* at) {
  at = flatSkipWhite(at);
  while (*at && !kvCharIsSpace(*at)) ++at;
  return at;
}

}  // namespace

DbfVerifyIndex::~DbfVerifyIndex() { delete reader_; }

KvStatus DbfVerifyIndex::parse(const unsigned char* text, uint32_t* position) {
  const unsigned char* at = skipWord(skipWord(text + *position));
  unsigned char* name = nullptr;
  if (flatReadName(&at, &name) != kvSuccess) return kvFailure;
  unsigned char* dot = name ? kvU(std::strrchr(kvC(name), '.')) : nullptr;
  if (!dot || dot == name || !dot[1]) {
    ramFree(name);
    addFlatSyntaxError(msgDropIndexSyntax);
    return kvFailure;
  }
  *dot = 0;
  unsigned char indexName[indexNameMaxChars + 1];
  const size_t length = std::strlen(kvC(dot + 1));
  std::memcpy(indexName, dot + 1, length < indexNameMaxChars ? length : indexNameMaxChars);
  indexName[length < indexNameMaxChars ? length : indexNameMaxChars] = 0;

  // The table, opened with its indexes.
  FlatConnection* connection = statement_->getFlatConnection();
  unsigned char path[bosPathBytes];
  KvStatus status = connection->flatStripEngrave(name);
  if (status == kvSuccess) status = static_cast<DbfConnection*>(connection)->refuseAmbiguousTable(name);
  if (status == kvSuccess) status = connection->getTableFullPath(name, path);
  ramFree(name);
  if (status != kvSuccess || statement_->allocFileDesc(&reader_) != kvSuccess) return kvFailure;
  if (reader_->openTable(path, statement_) != kvSuccess) return kvFailure;

  // Index names are found without regard to case, as every name is.
  for (FlatIndexDesc* index = reader_->getShared()->getIndexes(); index; index = index->next) {
    if (index->isRowId() || !index->name) continue;
    if (strcasecmp(kvC(index->name), kvC(indexName)) == 0) {
      index_ = static_cast<DbfIndexDesc*>(index);
      break;
    }
  }
  if (!index_) {
    addOdbcError(stateIndexNotFound);
    return kvFailure;
  }
  *position = uint32_t(at - text);
  return kvSuccess;
}

KvStatus DbfVerifyIndex::execute() {
  DbfIndexMark& mark = static_cast<DbfFileDesc*>(reader_)->table()->indexMark();
  for (;;) {
    bool mismatched = false;
    std::vector<DbfIndexMark::OpenChange> underWay;
    if (verifyOnce(&mismatched, &underWay) != kvSuccess) return kvFailure;
    if (!mismatched) return kvSuccess;
    // A change another writer had under way when the mismatch was found
    // (its record written, its keys not yet: under K+V it waits for this
    // index's lock) may be all there is to it: once each such change has
    // ended, the index is verified again. Without one, the index and the
    // table disagree.
    if (underWay.empty()) return mismatch();
    mark.waitForEnd(underWay);
  }
}

KvStatus DbfVerifyIndex::mismatch() {
  addOdbcError(stateGeneral, msgDbfBadIndex) << index_->name;
  return kvFailure;
}

KvStatus DbfVerifyIndex::verifyOnce(bool* mismatched, std::vector<DbfIndexMark::OpenChange>* underWay) {
  auto* reader = static_cast<DbfFileDesc*>(reader_);
  // Under the index's read lock, which no writer of the index holds
  // meanwhile: the pages, the root and the record count read under it
  // are of one moment (the count read before it could miss the records
  // another process appended, with their keys, before the lock was had).
  DbfIndexCursor walk(index_, reader);
  if (reader->getLockLevel() != dbfLockNone && !(index_->getIndexFlags() & DbfIndexDesc::indexWriteLocked) &&
      index_->lockForRead(&walk) != kvSuccess)
    return kvFailure;
  uint32_t keys = 0;
  if (index_->verifyTree(&keys) != kvSuccess) return kvFailure;
  uint32_t records = 0;
  if (reader->getMaxRecords(&records) != kvSuccess) return kvFailure;
  if (matchRecords(&walk, records, mismatched) != kvSuccess) return kvFailure;
  // Looked at before the lock goes, while a change it holds back is still
  // under way.
  if (*mismatched) *underWay = reader->table()->indexMark().othersUnderWay();
  return kvSuccess;
}

KvStatus DbfVerifyIndex::matchRecords(DbfIndexCursor* walk, uint32_t records, bool* mismatched) {
  *mismatched = false;
  auto* reader = static_cast<DbfFileDesc*>(reader_);
  reader->setRecordsDelivered(DbfFileDesc::readDeleted | DbfFileDesc::readLive);
  auto* rid = static_cast<FlatNumericRid*>(reader->getRid());
  // Which records a key named so far, one bit a record.
  KvRamPtr<unsigned char> seen(static_cast<unsigned char*>(ramAllocZ(records / 8 + 1)));
  if (!rid || !seen) {
    if (!rid) addOdbcError(stateGeneral);
    return kvFailure;
  }
  const bool filtered = index_->getForProgram() != nullptr;
  const auto miss = [mismatched] {
    *mismatched = true;
    return kvSuccess;
  };
  uint8_t key[dbfIndexMaxKeyBytes];
  // Reads record n into the reader's buffer and makes its key; found: the
  // record is there; in: the FOR condition takes it.
  auto recordKey = [&](uint32_t n, bool* found, bool* in) {
    rid->setRecordNumber(n);
    GetRecRetType state = getRecFound;
    if (reader->readRecord(&state) != kvSuccess) return kvFailure;
    *found = state == getRecFound;
    if (!*found) return kvSuccess;
    if (index_->recordInIndex(reader, in) != kvSuccess) return kvFailure;
    return index_->buildRecordKey(reader, key);
  };
  uint32_t record = 0;
  if (index_->nextKey(walk, &record) != kvSuccess) return kvFailure;
  for (; record; ) {
    if (record > records || (seen.get()[record / 8] & (1u << (record % 8)))) return miss();
    seen.get()[record / 8] |= uint8_t(1u << (record % 8));
    bool found = false, in = true;
    if (recordKey(record, &found, &in) != kvSuccess) return kvFailure;
    if (!found || !in) return miss();
    int order = 0;
    if (index_->compareCurrentKey(walk, key, &order) != kvSuccess) return kvFailure;
    if (order != 0) return miss();
    if (index_->nextKey(walk, &record) != kvSuccess) return kvFailure;
  }
  // The records no key named: none, but those the index leaves out.
  for (uint32_t n = 1; n <= records; ++n) {
    if (seen.get()[n / 8] & (1u << (n % 8))) continue;
    if (!filtered && !index_->isUniqueProperty()) return miss();
    bool found = false, in = true;
    if (recordKey(n, &found, &in) != kvSuccess) return kvFailure;
    if (!found) return miss();
    if (!in) continue;
    if (!index_->isUniqueProperty()) return miss();
    // Under the unique property another record holds the key.
    uint32_t holder = 0;
    if (index_->searchKey(walk, key, &holder, true) != kvSuccess) return kvFailure;
    if (!holder) return miss();
  }
  return kvSuccess;
}
