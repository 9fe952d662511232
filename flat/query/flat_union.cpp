// UNION pairs; see flat_union.h.
#include "flat/query/flat_union.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_message_ids.h"
#include "flat/connection/flat_connection.h"
#include "flat/exec/flat_statement.h"
#include "flat/expr/flat_evaluator.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/query/flat_aggregates.h"
#include "flat/query/flat_keyset.h"
#include "flat/query/flat_sort.h"
#include "flat/sql/flat_descriptor.h"
#include "flat/sql/flat_select_field.h"
#include "flat/sql/flat_sql_token.h"
#include "util/os/bos.h"
#include "util/byte_order.h"
#include "util/memory/ram.h"
#include "util/files/shared_file.h"
#include "util/files/sort.h"

#include <cstdlib>
#include <cstring>

namespace {

// Each result row is kept in the pairs file as two big-endian 32-bit words: the query's index in
// the chain, then its row number in that query's keyset. A sort record carries the same pair
// behind a one-byte mark, so it has 1 + 4 + 4 tail bytes.
enum : uint32_t {
  pairBytes = 8,
  tailBytes = 9,  // the kept-link mark, query index and row number behind the slots
};

struct OrderKey {
  uint16_t item = 0;  // select item, from 0
  bool descending = false;
};

// The ORDER BY of a UNION: positions, each perhaps ASC or DESC.
KvStatus parseOrder(const unsigned char* text, uint16_t items, std::vector<OrderKey>* keys) {
  // A null or blank ORDER BY text gives no keys and succeeds, and build then takes the unsorted
  // path when no link drops duplicates.
  if (!text || !*flatSkipWhite(text)) return kvSuccess;
  for (;;) {
    FlatToken token;
    if (token.read(&text, flatScanOperator) != kvSuccess) return kvFailure;
    // A token that is not a number gives position 0, which fails the range check below with the
    // token's text. For example, "2 DESC, 1" with three items gives keys {1, descending} and {0,
    // ascending}.
    const long position = token.isNumber() ? std::strtol(reinterpret_cast<const char*>(token.getText()), nullptr, 10) : 0;
    if (position < 1 || position > long(items)) {
      addFlatError(stateSyntax, msgOrderBySyntax) << reinterpret_cast<const char*>(token.getText());
      return kvFailure;
    }
    OrderKey key;
    key.item = uint16_t(position - 1);
    if (token.read(&text, flatScanOperator) != kvSuccess) return kvFailure;
    // ASC or DESC is optional. When one is present, the token after it is read so that the checks
    // below always see the token that follows the key.
    if (token.is("DESC") || token.is("ASC")) {
      key.descending = token.is("DESC");
      if (token.read(&text, flatScanOperator) != kvSuccess) return kvFailure;
    }
    keys->push_back(key);
    // The count is checked after the push, so the list fails as soon as it reaches kvSortMaxKeys;
    // at most kvSortMaxKeys - 1 positions are accepted.
    if (keys->size() >= kvSortMaxKeys) {
      addFlatError(stateGeneral, msgExpressionLimit);
      return kvFailure;
    }
    // After each key only the end of the text or a comma may follow; anything else is reported
    // with its text.
    if (token.isEnd()) return kvSuccess;
    if (!token.is(",")) {
      addFlatError(stateSyntax, msgOrderBySyntax) << reinterpret_cast<const char*>(token.getText());
      return kvFailure;
    }
  }
}

}  // namespace

// current_ starts on the head; getRecord moves it to the query of each row it reads.
FlatUnionResult::FlatUnionResult(FlatStatement* statement, FlatSqlDesc* head)
    : statement_(statement), head_(head), current_(head) {}

// Only the pairs file is deleted here; the keysets go with their unique_ptr owners.
FlatUnionResult::~FlatUnionResult() { delete pairs_; }

KvStatus FlatUnionResult::appendPair(uint32_t query, uint32_t row) {
  // The next pair must end within a 32-bit file offset. Past that, the append fails with a memory
  // error instead of letting the offset wrap.
  if (uint64_t(rows_ + 1) * pairBytes > 0xFFFFFFFFull) {
    addOdbcError(stateMemory);
    return kvFailure;
  }
  uint8_t pair[pairBytes];
  kvPutU32BE(pair, query);
  kvPutU32BE(pair + 4, row);
  // rows_ grows only after a successful write, so a failed write leaves the row count as it was.
  if (pairs_->write(rows_ * pairBytes, pair, pairBytes) != kvSuccess) return kvFailure;
  ++rows_;
  return kvSuccess;
}

// Every call starts afresh: the row count, the current query, the pairs file (kept but truncated),
// the keysets and the query list are all reset.
KvStatus FlatUnionResult::build(const unsigned char* orderBy, uint16_t blockLimit) {
  rows_ = 0;
  current_ = head_;
  if (!pairs_) pairs_ = new KvSharedFile(statement_->getFlatConnection()->getScratchStore());
  if (!pairs_) {
    addOdbcError(stateMemory);
    return kvFailure;
  }
  pairs_->truncate();
  keysets_.clear();
  queries_.clear();

  // The head's item count is the column count that every query of the chain must match.
  const uint16_t items = head_->getItemCount();
  std::vector<OrderKey> order;
  if (parseOrder(orderBy, items, &order) != kvSuccess) return kvFailure;

  // Each query's own rows: aggregated and grouped, and its own DISTINCT.
  for (FlatSqlDesc* query = head_; query; query = query->getNextQuery()) {
    keysets_.push_back(std::make_unique<RidFileMgr>(statement_, query));
    RidFileMgr* keyset = keysets_.back().get();
    queries_.push_back(query);
    if (query->getItemCount() != items) {
      addFlatSyntaxError(msgUnionColumnCount);
      return kvFailure;
    }
    // Aggregated or grouped rows are computed into the query's keyset first, so the union reads
    // the query's result rows, not its table rows.
    if (query->getAggregates().getCount() || query->getGroupByText()) {
      uint16_t oneRow = 0;
      if (flatComputeAggregates(statement_, query, keyset, &oneRow, blockLimit) != kvSuccess) return kvFailure;
    }
    // A query's own DISTINCT sorts its keyset alone, before the union sees it.
    if ((query->getFlags() & FlatSqlDesc::flagDistinct) &&
        flatSortKeyset(statement_, query, keyset, nullptr, blockLimit) != kvSuccess)
      return kvFailure;
  }
  // UNION binds from the left: the queries up to the last link without
  // ALL drop duplicates among themselves; the UNION ALL links after it
  // add their rows as they are.
  uint32_t distinctQueries = 0;
  // The head has no link of its own, so the loop starts at 1. distinctQueries ends one past the
  // last link without ALL. For A UNION B UNION ALL C, q=1 gives 2 and q=2 keeps it: A and B drop
  // duplicates, and C is appended. It stays 0 when every link is ALL.
  for (uint32_t q = 1; q < queries_.size(); ++q)
    if (!(queries_[q]->getFlags() & FlatSqlDesc::flagUnionAll)) distinctQueries = q + 1;
  const bool all = distinctQueries == 0;

  // With no deduplication and no ORDER BY, the pairs are written in chain order straight from the
  // keysets.
  if (all && order.empty()) {
    // UNION ALL in chain order: no sort.
    for (uint32_t q = 0; q < queries_.size(); ++q) {
      for (uint32_t row = 1;; ++row) {
        GetRecRetType result = getRecFound;
        if (keysets_[q]->getRecord(row, &result) != kvSuccess) return kvFailure;
        if (result == getRecPastEnd) break;
        if (flatAbortRequested(row)) {
          return kvFailure;
        }
        // A row reported neither found nor past the end is skipped, but it still uses up its row
        // number.
        if (result == getRecFound && appendPair(q, row) != kvSuccess) return kvFailure;
      }
    }
    return kvSuccess;
  }

  // One slot a result column, at the width of the head's (the widest of
  // the chain).
  std::vector<uint16_t> offsets(items), lengths(items);
  uint32_t slotBytes = 0;
  for (uint16_t i = 0; i < items; ++i) {
    const FlatSelectField* field = head_->getItem(i);
    offsets[i] = uint16_t(slotBytes);
    // engineType, when set, decides the slot width instead of sqlType.
    lengths[i] = flatSortSlotLength(field->engineType ? field->engineType : field->sqlType, field->precision);
    slotBytes += lengths[i];
    // A sort record's length is a uint16_t, so the slots plus the tail must stay within 0xFFFF.
    if (slotBytes + tailBytes > 0xFFFF) {
      addFlatError(stateGeneral, msgExpressionLimit);
      return kvFailure;
    }
  }
  KvSort sort{uint16_t(slotBytes + tailBytes)};
  if (blockLimit) sort.setBlockLimit(blockLimit);
  // Only descending keys get sortKeyZeroFirst, and only in NULL-aware mode. Ascending keys get no
  // flags.
  const uint16_t zeroFirst = (head_->getFlags() & FlatSqlDesc::flagNullAware) ? sortKeyZeroFirst : 0;
  for (const OrderKey& key : order) {
    const uint16_t flags = key.descending ? uint16_t(sortKeyDescending | zeroFirst) : uint16_t(0);
    if (sort.addKey(flags, offsets[key.item], lengths[key.item]) != kvSuccess) return kvFailure;
  }
  // Rows of the distinct links sort before equal rows of the ALL links
  // (mark 0 before 1), so that a duplicate is always next to the row it
  // repeats.
  if (!all && (sort.addKey(0, 0, uint16_t(slotBytes)) != kvSuccess ||
               sort.addKey(0, uint16_t(slotBytes), 1) != kvSuccess))
    return kvFailure;

  // One scratch buffer takes each item's value in turn before it is encoded into its slot.
  uint8_t value[flatEvalScratchBytes];
  uint32_t filled = 0;
  for (uint32_t q = 0; q < queries_.size(); ++q) {
    FlatSqlDesc* query = queries_[q];
    // Each query compiles its own item programs, and they are freed when that query's loop ends.
    std::vector<KvRamPtr<uint8_t>> programs;  // the select items' programs
    for (uint16_t i = 0; i < items; ++i) {
      uint8_t* program = nullptr;
      if (flatSelectItemProgram(query->getItem(i), &program) != kvSuccess) return kvFailure;
      KvRamPtr<uint8_t> owned(program);
      programs.push_back(std::move(owned));
    }
    for (uint32_t row = 1;; ++row) {
      GetRecRetType result = getRecFound;
      if (keysets_[q]->getRecord(row, &result) != kvSuccess) return kvFailure;
      if (result == getRecPastEnd) break;
      if (result != getRecFound) continue;
      // filled counts rows across all queries, so the abort poll sees one running count.
      if (flatAbortRequested(++filled)) {
        return kvFailure;
      }
      void* slot = nullptr;
      if (sort.nextSlot(&slot) != kvSuccess) return kvFailure;
      uint8_t* record = static_cast<uint8_t*>(slot);
      for (uint16_t i = 0; i < items; ++i) {
        int16_t length = 0;
        uint8_t kind = 0;
        if (evalExpr(statement_, query, nullptr, programs[i].get(), value, sizeof value, 0, &length, &kind) !=
            kvSuccess)
          return kvFailure;
        flatEncodeSortValue(value, length, kind, record + offsets[i], lengths[i]);
      }
      // Mark 0 for the queries up to distinctQueries and 1 for the ALL links. Then the query index
      // and the row number follow, which are read back after sorting.
      record[slotBytes] = q < distinctQueries ? 0 : 1;
      kvPutU32BE(record + slotBytes + 1, q);
      kvPutU32BE(record + slotBytes + 5, row);
    }
  }
  for (;;) {
    void* sorted = nullptr;
    uint16_t equalKeys = 0;
    // equalKeys is how many leading keys this record shares with the one before. With every key
    // equal (the order keys, the whole slot range and the mark), both rows hold the same values
    // and both come from distinct links.
    if (sort.getSortedWithCompare(&sorted, &equalKeys) != kvSuccess) return kvFailure;
    if (!sorted) break;
    const uint8_t* record = static_cast<const uint8_t*>(sorted);
    // A row of the distinct links equal on every key to the one before (of
    // the distinct links too, by the mark) is a duplicate.
    if (!all && record[slotBytes] == 0 && equalKeys == sort.getKeyCount()) continue;
    // Pairs are appended in sorted order, so getRecord's row n is the n-th sorted row.
    if (appendPair(kvGetU32BE(record + slotBytes + 1), kvGetU32BE(record + slotBytes + 5)) != kvSuccess)
      return kvFailure;
  }
  return kvSuccess;
}

// n counts from 1. A zero n or one past rows_ reports past the end, with success.
KvStatus FlatUnionResult::getRecord(uint32_t n, GetRecRetType* result) {
  *result = getRecPastEnd;
  if (n == 0 || n > rows_) return kvSuccess;
  uint8_t pair[pairBytes];
  if (pairs_->read((n - 1) * pairBytes, pair, pairBytes) != kvSuccess) return kvFailure;
  const uint32_t index = kvGetU32BE(pair);
  // A query index beyond the chain fails with a general error instead of indexing past keysets_.
  if (index >= queries_.size()) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  // current_ is left on the query that the row came from.
  current_ = queries_[index];
  return keysets_[index]->getRecord(kvGetU32BE(pair + 4), result);
}
