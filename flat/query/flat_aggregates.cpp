// Aggregate accumulation; see flat_aggregates.h.
#include "flat/query/flat_aggregates.h"

#include "base/handles/base_messages.h"

#include "flat/connection/flat_file_desc.h"
#include "flat/connection/flat_shared_desc.h"
#include "flat/expr/flat_byte_code.h"
#include "flat/expr/flat_evaluator.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/query/flat_agg_field.h"
#include "flat/query/flat_group.h"
#include "flat/query/flat_keyset.h"
#include "flat/sql/flat_descriptor.h"
#include "flat/sql/flat_select_field.h"

#include <cstring>

bool flatIsCountAll(const FlatAggField* record) {
  return (record->flags & FlatAggField::aggCount) && record->program && record->program[0] == opText &&
         record->program[1] == 'A' && record->program[2] == 0;
}

namespace {

// Texts compare without their trailing blanks.
int compareText(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
  while (aLength && a[aLength - 1] == ' ') --aLength;
  while (bLength && b[bLength - 1] == ' ') --bLength;
  const uint32_t common = aLength < bLength ? aLength : bLength;
  const int c = std::memcmp(a, b, common);
  if (c) return c;
  return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

// Whether the item's program reads a column before its first aggregate.
bool readsColumnOutsideAggregate(const uint8_t* program) {
  for (const uint8_t* op = program; *op != opEnd; op = getNextOp(op)) {
    if (*op == opAggregate) return false;
    if (*op == opColumn || *op == opRowId) return true;
  }
  return false;
}

// GROUP BY and DISTINCT aggregates: through the grouping sort. A grouped
// query's keyset then serves its result rows, the qualifying ones only when
// it has a HAVING condition.
KvStatus groupQuery(FlatStatement* statement, FlatSqlDesc* query, RidFileMgr* keyset, bool onlyAggregates,
                    uint16_t* oneRow, uint16_t blockLimit) {
  auto* groups = new FlatGroupRows(statement, query, keyset);
  if (groups->build(blockLimit) != kvSuccess) {
    delete groups;
    return kvFailure;
  }
  if (!query->getGroupByText()) {
    // One group, kept in the aggregate records.
    delete groups;
    if (onlyAggregates) {
      *oneRow = 1;
      keyset->setOneRow();
      query->setRowCount(1);
      query->addFlags(FlatSqlDesc::flagAggregatesComputed);
    }
    return kvSuccess;
  }
  keyset->setGroupRows(groups);
  query->addFlags(FlatSqlDesc::flagGrouped);
  const uint8_t* having = query->getHavingCode();
  if (having && *having != opEnd) {
    const uint32_t count = groups->getRowCount();
    if (keyset->beginWritten() != kvSuccess) return kvFailure;
    for (uint32_t n = 1; n <= count; ++n) {
      GetRecRetType result = getRecFound;
      if (groups->readRow(n, &result) != kvSuccess) return kvFailure;
      if (result != getRecFound) continue;
      SelRecRetType select = selFails;
      if (flatSelectRecord(statement, query, &select) != kvSuccess) return kvFailure;
      if (select == selQualifies && keyset->appendRid() != kvSuccess) return kvFailure;
    }
  }
  query->setRowCount(int32_t(keyset->getRows()));
  return kvSuccess;
}

// Whether a query's aggregates are all COUNT(*), over one table and every
// row of it (no WHERE clause).
bool countsAllOnly(FlatSqlDesc* query) {
  KvArray& records = query->getAggregates();
  const uint8_t* where = query->getWhereCode();
  if (records.getCount() == 0 || query->getTableCount() != 1 || (where && *where != opEnd)) return false;
  for (uint16_t i = 0; i < records.getCount(); ++i)
    if (!flatIsCountAll(static_cast<FlatAggField*>(records.getAt(i)))) return false;
  return true;
}

// Such a query's counts as the table's driver tells them, when it can and
// the table has no change log (whose rows a scan would add or remove).
KvStatus countRows(FlatSqlDesc* query, bool* counted) {
  *counted = false;
  FlatFileDesc* table = query->getFirstTable();
  if (!table || !table->getShared() || table->getShared()->getChanges()) return kvSuccess;
  uint64_t count = 0;
  if (table->countRecords(&count, counted) != kvSuccess) return kvFailure;
  if (!*counted) return kvSuccess;
  if (count > 0xFFFFFFFFu) {
    // More rows than a count holds: the scan's own way of failing.
    *counted = false;
    return kvSuccess;
  }
  KvArray& records = query->getAggregates();
  for (uint16_t i = 0; i < records.getCount(); ++i) static_cast<FlatAggField*>(records.getAt(i))->count = uint32_t(count);
  return kvSuccess;
}

}  // namespace

KvStatus flatAccumulate(FlatAggField* record, const uint8_t* value, int16_t length, uint8_t kind) {
  return flatAccumulateInto(record, &record->count, record->value, value, length, kind);
}

KvStatus flatAccumulateInto(const FlatAggField* record, uint32_t* count, uint8_t* into, const uint8_t* value,
                            int16_t length, uint8_t kind) {
  const bool isNull = length <= 0 && kind != flatEvalText && kind != flatEvalFunctionText;
  if (isNull && !flatIsCountAll(record)) return kvSuccess;
  ++*count;
  if (record->flags & FlatAggField::aggCount) return kvSuccess;
  const uint32_t bytes = length > 0 ? uint32_t(length) : 0;
  if (kind == flatEvalNumber || kind == flatEvalDate) {
    double incoming = 0, current = 0;
    if (bytes < 8 || record->size < 8) return kvSuccess;
    std::memcpy(&incoming, value, 8);
    std::memcpy(&current, into, 8);
    if (*count == 1) current = incoming;
    else if (record->flags & (FlatAggField::aggSum | FlatAggField::aggAvg)) current += incoming;
    else if ((record->flags & FlatAggField::aggMin) && incoming < current) current = incoming;
    else if ((record->flags & FlatAggField::aggMax) && incoming > current) current = incoming;
    std::memcpy(into, &current, 8);
    return kvSuccess;
  }
  if (kind == flatEvalLogical) {
    if (bytes < 1) return kvSuccess;
    if (*count == 1 || ((record->flags & FlatAggField::aggMin) && value[0] < into[0]) ||
        ((record->flags & FlatAggField::aggMax) && value[0] > into[0]))
      into[0] = value[0];
    else if (record->flags & (FlatAggField::aggSum | FlatAggField::aggAvg))
      into[0] = uint8_t(into[0] + value[0]);
    return kvSuccess;
  }
  // Text: kept with its terminator in the record's size, which a value of
  // the argument's width fits; a longer one (a memo's) is refused rather
  // than cut.
  const uint32_t room = record->size ? record->size - 1u : 0u;
  if (bytes > room) {
    addFlatError(stateGeneral, msgLongValueTooLong) << bytes << room;
    return kvFailure;
  }
  const uint32_t kept = bytes;
  const uint32_t currentLength = uint32_t(strnlen(reinterpret_cast<const char*>(into), record->size));
  const int c = *count == 1 ? 0 : compareText(value, kept, into, currentLength);
  if (*count == 1 || ((record->flags & FlatAggField::aggMin) && c < 0) ||
      ((record->flags & FlatAggField::aggMax) && c > 0)) {
    if (kept) std::memcpy(into, value, kept);
    if (record->size) into[kept] = 0;
  }
  return kvSuccess;
}

KvStatus flatComputeAggregates(FlatStatement* statement, FlatSqlDesc* query, RidFileMgr* keyset, uint16_t* oneRow,
                                uint16_t blockLimit) {
  *oneRow = 0;
  query->clearFlags(FlatSqlDesc::flagAggregatesComputed | FlatSqlDesc::flagGrouped);
  KvArray& records = query->getAggregates();
  const bool grouped = query->getGroupByText() || (query->getFlags() & FlatSqlDesc::flagDistinctAggregate);
  if (records.getCount() == 0 && !grouped) return kvSuccess;
  for (uint16_t i = 0; i < records.getCount(); ++i) {
    auto* record = static_cast<FlatAggField*>(records.getAt(i));
    record->count = 0;
    std::memset(record->value, 0, record->size ? record->size : 1);
  }
  bool onlyAggregates = true;
  for (uint16_t i = 0; i < query->getItemCount(); ++i) {
    const FlatSelectField* item = query->getItem(i);
    if (item->isPlainColumn() || readsColumnOutsideAggregate(item->code)) onlyAggregates = false;
  }
  if (onlyAggregates && query->getTableCount() == 1) query->addFlags(FlatSqlDesc::flagAggregatesOnly);
  if (grouped) return groupQuery(statement, query, keyset, onlyAggregates, oneRow, blockLimit);

  bool counted = false;
  if (onlyAggregates && countsAllOnly(query) && countRows(query, &counted) != kvSuccess) return kvFailure;
  // On the stack: a nested subquery evaluates while this one holds its value.
  uint8_t value[flatEvalScratchBytes];
  for (uint32_t row = 1; !counted; ++row) {
    GetRecRetType result = getRecFound;
    if (keyset->getRecord(row, &result) != kvSuccess) return kvFailure;
    if (result == getRecPastEnd) break;
    if (result == getRecGone) continue;
    for (uint16_t i = 0; i < records.getCount(); ++i) {
      auto* record = static_cast<FlatAggField*>(records.getAt(i));
      int16_t length = 0;
      uint8_t kind = 0;
      if (evalExpr(statement, query, nullptr, record->program, value, sizeof(value), 0, &length, &kind) != kvSuccess)
        return kvFailure;
      if (flatAccumulate(record, value, length, kind) != kvSuccess) return kvFailure;
    }
  }
  for (uint16_t i = 0; i < records.getCount(); ++i) {
    auto* record = static_cast<FlatAggField*>(records.getAt(i));
    if ((record->flags & FlatAggField::aggAvg) && record->count && record->size >= 8) {
      double sum = 0;
      std::memcpy(&sum, record->value, 8);
      sum /= double(record->count);
      std::memcpy(record->value, &sum, 8);
    }
  }
  if (onlyAggregates) {
    // One row of aggregate values, also over no rows: COUNT 0, the others
    // NULL (their count is 0).
    *oneRow = 1;
    keyset->setOneRow();
    query->setRowCount(1);
    query->addFlags(FlatSqlDesc::flagAggregatesComputed);
  }
  return kvSuccess;
}
