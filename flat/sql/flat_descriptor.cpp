// Statement descriptors: ownership of tables, UNION chains, subqueries and
// parse results; see flat_descriptor.h.
#include "flat/sql/flat_descriptor.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "flat/connection/flat_connection.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/connection/flat_rid.h"
#include "flat/exec/flat_statement.h"
#include "flat/connection/flat_shared_desc.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/query/flat_agg_field.h"
#include "flat/sql/flat_select_field.h"
#include "flat/sql/flat_sql_token.h"
#include "util/memory/ram.h"

// The base descriptor's execute and parse do nothing and succeed. Only FlatSqlDesc returns itself
// from getSqlDesc.
FlatDescriptor::~FlatDescriptor() = default;
KvStatus FlatDescriptor::execute() { return kvSuccess; }
KvStatus FlatDescriptor::parse(const unsigned char*, uint32_t*) { return kvSuccess; }
FlatSqlDesc* FlatDescriptor::getSqlDesc() { return nullptr; }

// These four lists own their objects, so deleteContents in the destructor deletes them.
FlatSqlDesc::FlatSqlDesc(FlatStatement* statement) : FlatDescriptor(statement) {
  subqueries_.setOwnsObjects(true);
  aggregates_.setOwnsObjects(true);
  orderItems_.setOwnsObjects(true);
  groupByCodes_.setOwnsObjects(true);
}

// Setting the same object again must not delete it; any other object replaces and deletes the old
// one.
void FlatSqlDesc::setAnswers(KvObject* answers) {
  if (answers_ != answers) delete answers_;
  answers_ = answers;
}

FlatSelectField* FlatSqlDesc::addItem() {
  const uint16_t index = items_.getCount();
  // The item is made in itemRoom_ under the index it gets in items_. If adding it to the list
  // fails, it is dropped back so that the room and the list stay in step.
  FlatSelectField* item = itemRoom_.make(index);
  if (!item) {
    KvErrorKeeper::addMemoryError();
    return nullptr;
  }
  if (items_.add(item) != kvSuccess) {
    itemRoom_.drop(index, item);
    return nullptr;
  }
  return item;
}

FlatSqlDesc::~FlatSqlDesc() {
  delete answers_;
  // Deleting the next query frees the rest of the UNION chain, so deleting the head frees it
  // whole.
  delete nextQuery_;
  for (uint16_t i = 0; i < items_.getCount(); ++i) {
    // Items go back to itemRoom_ by index. The count is then zeroed so that items_ holds no
    // pointers to dropped items.
    itemRoom_.drop(i, static_cast<FlatSelectField*>(items_.getAt(i)));
  }
  items_.setCount(0);
  aggregates_.deleteContents();
  orderItems_.deleteContents();
  groupByCodes_.deleteContents();
  subqueries_.deleteContents();
  // The tables let go of what the query held: index files (on a driver that
  // keeps them) and the lock of the current record when writing directly.
  // Failures here only add to a list nobody reads, so they are dropped.
  FlatConnection* connection = statement_ ? statement_->getFlatConnection() : nullptr;
  // Without a statement or connection, nothing is closed or unlocked, but the tables are still
  // deleted below.
  for (FlatFileDesc* table = firstTable_; table && connection; table = table->getNextTable()) {
    if (!table->getShared()) continue;
    if ((connection->getEngineFlags() & flatIndexFiles) && table->closeIndex(nullptr) != kvSuccess)
      KvErrorKeeper::clearLastError();
    FlatRid* rid = table->getRid();
    // The record lock is released only when the table's identifier is on a record and the
    // connection writes directly.
    if (rid && rid->getState() == ridRecord && connection->isWritingDirectly() &&
        table->unlockRecord(flatLockRecord, rid) != kvSuccess)
      KvErrorKeeper::clearLastError();
  }
  for (FlatFileDesc* table = firstTable_; table;) {
    // The next link is read before the delete, because the table holding it is freed.
    FlatFileDesc* next = table->getNextTable();
    delete table;
    table = next;
  }
  ramFree(whereCode_);
  ramFree(havingCode_);
  ramFree(groupByText_);
}

FlatSqlDesc* FlatSqlDesc::getSqlDesc() { return this; }

// On success the caller owns the copied name. On any failure the copy is freed and *name stays
// null.
KvStatus FlatSqlDesc::parseTableName(const unsigned char** position, FlatFileDesc*, unsigned char** name) {
  *name = nullptr;
  unsigned char* copy = nullptr;
  if (flatReadName(position, &copy) != kvSuccess) return kvFailure;
  if (!copy) {
    addFlatSyntaxError(msgMissingTableName);
    return kvFailure;
  }
  if (statement_->getFlatConnection()->flatStripEngrave(copy) != kvSuccess) {
    ramFree(copy);
    return kvFailure;
  }
  // A '(' right after the name is rejected as an unknown option.
  if (*flatSkipWhite(*position) == '(') {
    addFlatSyntaxError(msgUnknownOption) << "(";
    ramFree(copy);
    return kvFailure;
  }
  *name = copy;
  return kvSuccess;
}

KvStatus FlatSqlDesc::freeIndexLocks() { return kvSuccess; }
// column counts from 1. Zero, or an item that is not a plain column of a table, fails with the
// column-number error.
KvStatus FlatSqlDesc::getTableColumnAsCType(uint16_t column, void* out, int16_t cType) {
  FlatSelectField* item = column > 0 ? getItem(uint16_t(column - 1)) : nullptr;
  if (!item || !item->isPlainColumn() || !item->table) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  return statement_->getColumnData(item, column, cType, static_cast<BaseOutString*>(out));
}

bool FlatSqlDesc::readsOwnRecord(uint16_t) const { return false; }

void FlatSqlDesc::setParent(FlatSqlDesc* parent) {
  parent_ = parent;
  // A top-level query has depth 0, and each subquery has its parent's depth plus one.
  depth_ = parent ? uint16_t(parent->getDepth() + 1) : 0;
}

// The setters free the code they held and take ownership of the new code; a null clears it.
void FlatSqlDesc::setWhereCode(uint8_t* code) {
  ramFree(whereCode_);
  whereCode_ = code;
}

void FlatSqlDesc::setHavingCode(uint8_t* code) {
  ramFree(havingCode_);
  havingCode_ = code;
}

KvStatus FlatSqlDesc::setGroupByText(const unsigned char* text, uint32_t length) {
  // The copy is made before the old text is freed, so a failed copy keeps the old GROUP BY text.
  unsigned char* copy = ramAllocStr(text, length);
  if (!copy) return kvFailure;
  ramFree(groupByText_);
  groupByText_ = copy;
  return kvSuccess;
}

KvStatus FlatSqlDesc::addTable(FlatFileDesc* table) {
  if (!table) return kvFailure;
  // Tables form a doubly linked list in FROM order. The first added table also becomes
  // firstTable_.
  table->setPreviousTable(lastTable_);
  table->setNextTable(nullptr);
  if (lastTable_) lastTable_->setNextTable(table);
  else firstTable_ = table;
  lastTable_ = table;
  ++tableCount_;
  return kvSuccess;
}

KvStatus FlatSqlDesc::resolveItem(uint16_t item, FlatFileDesc** table, uint16_t* column) {
  if (items_.getCount() > 0) {
    FlatSelectField* field = item > 0 ? getItem(uint16_t(item - 1)) : nullptr;
    if (!field || !field->isPlainColumn() || !field->table) {
      addOdbcError(stateColumnNumber);
      return kvFailure;
    }
    *table = field->table;
    *column = field->column;
    return kvSuccess;
  }
  *table = firstTable_;
  if (!firstTable_ || !firstTable_->getShared() || item == 0 || item > firstTable_->getShared()->getColumnCount()) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  *column = uint16_t(item - 1);
  return kvSuccess;
}
