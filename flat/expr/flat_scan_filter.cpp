// The scan filter (flat_scan_filter.h): made from a prepared condition, and
// its answer for one record's values, by the comparison rules the
// evaluator and the prepared condition share (flat_eval_internal.h).
#include "flat/expr/flat_scan_filter.h"

#include "flat/connection/flat_file_desc.h"
#include "flat/connection/flat_shared_desc.h"
#include "flat/expr/flat_eval_internal.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<uint64_t> lastSerial{0};

// The scratch bytes the evaluator's run of the whole condition can have in
// use at most stays below this, so that no read of it is refused or cut for
// room (a column is read while fewer than flatEvalReadLimit bytes are in
// use, with the rest of the area as its room; a text constant needs its
// bytes below flatEvalConstantLimit).
constexpr uint32_t kMostScratch = flatEvalReadLimit - 100;

}  // namespace

bool flatMakeScanFilter(const FlatPreparedCondition& condition, FlatFileDesc* table, FlatScanFilter* out) {
  if (!condition.program || !table || !table->getShared()) return false;
  if (condition.plainCount == 0 || condition.plainCount > flatPreparedTerms) return false;
  FlatSharedDesc* shared = table->getShared();
  // What the evaluator's run of the whole condition can have in use: each
  // operand (a column's value takes its width and a NUL as a text, 8 bytes
  // as a number or date; a column of another table, on no record while
  // the scan runs, takes none) and a byte for each term's result.
  uint32_t scratch = 0;
  for (uint8_t i = 0; i < condition.operandCount; ++i) {
    const FlatPreparedCondition::Operand& operand = condition.operands[i];
    if (operand.table == table) {
      const FlatSharedField* field = shared->getColumn(operand.column);
      if (!field || field->isLong()) return false;
      scratch += std::max<uint32_t>(8, field->getPrecision() + 1);
    } else if (!operand.table) {
      scratch += operand.kind == flatEvalText ? operand.length + 1 : 8;
    }
  }
  scratch += condition.stepCount;
  if (scratch > kMostScratch) return false;
  uint8_t count = 0;
  // The terms that judge: a column of the table against constants.
  for (uint8_t t = 0; t < condition.plainCount; ++t) {
    const FlatPreparedCondition::PlainTerm& plain = condition.plainTerms[t];
    if (plain.constants != flatEvalNumber && plain.constants != flatEvalText) continue;
    const FlatPreparedCondition::Step& step = condition.steps[plain.step];
    const FlatPreparedCondition::Operand* operands = condition.operands + step.first;
    const FlatPreparedCondition::Operand& column = operands[plain.column];
    if (column.table != table) continue;
    FlatScanTerm& term = out->terms[count];
    term.column = column.column;
    term.opcode = step.opcode;
    term.constants = plain.constants;
    term.columnFirst = plain.column == 0;
    uint8_t constant = 0;
    for (uint8_t k = 0; k < step.count; ++k) {
      if (k == plain.column) continue;
      if (constant >= 2) return false;
      term.numbers[constant] = operands[k].number;
      term.texts[constant] = operands[k].text;
      term.lengths[constant] = operands[k].length;
      ++constant;
    }
    if (constant != (step.opcode == opBetween ? 2 : 1)) return false;
    ++count;
  }
  if (count == 0) return false;
  // The table's other columns that the condition reads: told, or no
  // record is passed over (the evaluator would read them, and a read that
  // fails fails the statement).
  for (uint8_t i = 0; i < condition.operandCount; ++i) {
    const FlatPreparedCondition::Operand& operand = condition.operands[i];
    if (operand.table != table) continue;
    bool listed = false;
    for (uint8_t t = 0; t < count && !listed; ++t) listed = out->terms[t].column == operand.column;
    if (listed) continue;
    if (count >= flatPreparedTerms) return false;
    FlatScanTerm& term = out->terms[count++];
    term = FlatScanTerm{};
    term.column = operand.column;
    term.constants = flatScanReadOnly;
  }
  out->termCount = count;
  out->nullAware = condition.nullAware;
  out->intlSort = condition.intlSort;
  out->passedOver = 0;
  out->serial = ++lastSerial;
  return true;
}

namespace {

// A term against a text, as the prepared condition answers it.
bool textTermHolds(const FlatScanFilter& filter, const FlatScanTerm& term, const FlatScanValue& value) {
  auto compared = [&](uint8_t k, bool columnFirst) {
    return columnFirst ? flateval::compareText(filter.nullAware, filter.intlSort, value.bytes, value.length,
                                               term.texts[k], term.lengths[k])
                       : flateval::compareText(filter.nullAware, filter.intlSort, term.texts[k], term.lengths[k],
                                               value.bytes, value.length);
  };
  if (term.opcode == opBetween) return compared(0, true) >= 0 && compared(1, true) <= 0;
  if (term.opcode == opLike) {
    const flateval::ValueView text{flatEvalText, value.bytes, value.length, 0};
    const flateval::ValueView constant{flatEvalText, term.texts[0], term.lengths[0], 0};
    return term.columnFirst ? flateval::likes(text, constant) : flateval::likes(constant, text);
  }
  return flateval::answers(term.opcode, compared(0, term.columnFirst));
}

}  // namespace

bool flatScanFilterFails(const FlatScanFilter& filter, const FlatScanValue* values) {
  bool fails = false;
  for (uint8_t t = 0; t < filter.termCount; ++t) {
    const FlatScanTerm& term = filter.terms[t];
    const FlatScanValue& value = values[t];
    if (term.constants == flatScanReadOnly) {
      if (value.kind == flatScanValueUntold) return false;
      continue;
    }
    // NULL against a constant is FALSE.
    if (value.kind == flatEvalNull) {
      fails = true;
      continue;
    }
    bool holds = true;
    if (term.constants == flatEvalNumber) {
      // Any other kind is the evaluator's to judge (or to refuse).
      if (!flateval::isNumeric(value.kind)) return false;
      holds = flatScanNumberHolds(term, value.number);
    } else {
      if (value.kind != flatEvalText) return false;
      // The evaluator takes an empty text for NULL in NULL-aware mode.
      if (value.length == 0 && filter.nullAware) {
        fails = true;
        continue;
      }
      holds = textTermHolds(filter, term, value);
    }
    if (!holds) fails = true;
  }
  return fails;
}
