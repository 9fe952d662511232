// The prepared condition (flat_evaluator.h): a WHERE program that is a
// conjunction of comparisons, read once as a scan starts and answered for
// each row without the machine.
//
// The answer follows the machine step by step. The machine evaluates every
// operand of every term, in program order, whatever an earlier term
// decided (a read that fails fails the program, FALSE AND ... included), so
// the answer reads them all too, in the same order; what it saves is the
// machine's dispatch, its copies and the walk over the byte code. Where the
// machine would fail for a reason other than a column's read (a kind it
// cannot compare, its scratch area's limits), the answer gives up and the
// machine runs instead: it fails the same way, as reading a column again
// reads the same value.
//
// Scratch accounting: the machine reads a column into its scratch area
// behind the values on its stack, with the room that is left there, and a
// memo or text value is cut to that room; the answer keeps the machine's
// count of bytes in use (a number or date 8, a text its bytes and a NUL, a
// logical 1, NULL and undecidable 0; a term's result where its first
// operand began) so that each read gets exactly the machine's room.
#include "flat/expr/flat_eval_internal.h"

#include "flat/connection/flat_changes.h"
#include "flat/connection/flat_connection.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/exec/flat_statement.h"
#include "flat/sql/flat_descriptor.h"

#include <cstring>

namespace {

bool isTermOpcode(uint8_t opcode) { return (opcode >= opGreater && opcode <= opNotEqual) || opcode == opLike; }

// A term's or an AND's result on the answer's stack: its kind (logical,
// undecidable; NULL for an AND of NULLs, which terms never give), its
// truth, and where the machine keeps it in its scratch area.
struct Result {
  uint8_t kind;
  bool truth;
  uint32_t offset;
};

uint32_t storageOfResult(uint8_t kind) { return kind == flatEvalLogical ? 1 : 0; }

// A column value read for the answer, kept for the column's next operand
// when it is a number, a date or NULL (a text is read again: its bytes lie
// in the scratch area, where later values overwrite them).
struct Kept {
  bool held;
  uint8_t kind;
  double number;
};

using flateval::ValueView;

// The machine's compare() without an outer-join prefix: undecidable when
// an operand is, else FALSE against NULL (TRUE for two NULLs under =, <=,
// >= and LIKE), else the comparison; false when the kinds do not compare.
bool answerComparison(const FlatPreparedCondition& condition, uint8_t opcode, const ValueView& a,
                      const ValueView& b, Result* result) {
  if (a.kind == flatEvalUndecidable || b.kind == flatEvalUndecidable) {
    result->kind = flatEvalUndecidable;
    return true;
  }
  result->kind = flatEvalLogical;
  if (flateval::isNullish(a.kind) || flateval::isNullish(b.kind)) {
    const bool bothNull = flateval::isNullish(a.kind) && flateval::isNullish(b.kind);
    result->truth = bothNull && (opcode == opLike || flateval::answers(opcode, 0));
    return true;
  }
  if (opcode == opLike) {
    if (!flateval::isText(a.kind) || !flateval::isText(b.kind)) return false;
    result->truth = flateval::likes(a, b);
    return true;
  }
  // compareValues' first case, the common one, without the call.
  if (flateval::isNumeric(a.kind) && flateval::isNumeric(b.kind)) {
    result->truth = flateval::answers(opcode, flateval::sign(a.number, b.number));
    return true;
  }
  bool ok = true;
  const int order = flateval::compareValues(condition.nullAware, condition.intlSort, a, b, &ok);
  if (!ok) return false;
  result->truth = flateval::answers(opcode, order);
  return true;
}

// The machine's between().
bool answerBetween(const FlatPreparedCondition& condition, const ValueView& value, const ValueView& low,
                   const ValueView& high, Result* result) {
  if (value.kind == flatEvalUndecidable || low.kind == flatEvalUndecidable || high.kind == flatEvalUndecidable) {
    result->kind = flatEvalUndecidable;
    return true;
  }
  result->kind = flatEvalLogical;
  if (flateval::isNullish(value.kind) || flateval::isNullish(low.kind) || flateval::isNullish(high.kind)) {
    result->truth = false;
    return true;
  }
  bool ok = true;
  const bool belowLow = flateval::compareValues(condition.nullAware, condition.intlSort, value, low, &ok) < 0;
  const bool aboveHigh =
      ok && flateval::compareValues(condition.nullAware, condition.intlSort, value, high, &ok) > 0;
  if (!ok) return false;
  result->truth = !belowLow && !aboveHigh;
  return true;
}

// The machine's andOr() for AND.
Result answerAnd(const Result& a, const Result& b) {
  auto isFalse = [](const Result& r) { return r.kind == flatEvalLogical && !r.truth; };
  if (isFalse(a) || isFalse(b)) return Result{flatEvalLogical, false, a.offset};
  if (a.kind == flatEvalUndecidable || b.kind == flatEvalUndecidable)
    return Result{flatEvalUndecidable, false, a.offset};
  if (flateval::isNullish(a.kind) || flateval::isNullish(b.kind)) return Result{flatEvalNull, false, a.offset};
  return Result{flatEvalLogical, true, a.offset};
}

}  // namespace

bool flatPrepareCondition(FlatStatement* statement, FlatSqlDesc* query, uint16_t mode, const uint8_t* program,
                          FlatPreparedCondition* out) {
  if (!statement || (mode & flatEvalIndexKey)) return false;
  out->operandCount = 0;
  out->stepCount = 0;
  out->columnCount = 0;
  // What the machine's stack would hold: true for an operand, false for a
  // result; no program this accepts goes deeper than a term's operands on
  // top of the results waiting for their AND.
  bool isOperand[flatPreparedTerms + 3];
  uint16_t depth = 0;
  uint16_t terms = 0;
  for (const uint8_t* op = program; *op != opEnd;) {
    const uint8_t* next = getNextOp(op);
    const uint8_t opcode = *op;
    if (opcode == opColumn || opcode == opNumber || opcode == opDate || opcode == opText) {
      if (out->operandCount >= flatPreparedOperands || depth >= flatPreparedTerms + 3) return false;
      FlatPreparedCondition::Operand& operand = out->operands[out->operandCount];
      operand.table = nullptr;
      operand.text = nullptr;
      operand.number = 0;
      operand.length = 0;
      operand.column = 0;
      operand.kind = 0;
      operand.slot = 0;
      if (opcode == opColumn) {
        // The machine's column(): the table by its handle; one that is
        // missing is the machine's to refuse.
        FlatFileDesc* table = statement->getTableByHandle(flatOperandU32(op + 1));
        if (!table || !table->getShared()) return false;
        operand.table = table;
        operand.column = flatOperandU16(op + 5);
        operand.slot = out->columnCount;
        for (uint8_t i = 0; i < out->operandCount; ++i) {
          const FlatPreparedCondition::Operand& other = out->operands[i];
          if (other.table == table && other.column == operand.column) {
            operand.slot = other.slot;
            break;
          }
        }
        if (operand.slot == out->columnCount) ++out->columnCount;
      } else if (opcode == opText) {
        operand.kind = flatEvalText;
        operand.text = op + 1;
        operand.length = uint32_t(next - op - 2);
        // A constant the machine could not push (3946) is the machine's.
        if (operand.length + 1 > flatEvalConstantLimit) return false;
      } else {
        operand.kind = opcode == opNumber ? uint8_t(flatEvalNumber) : uint8_t(flatEvalDate);
        operand.number = flatOperandDouble(op + 1);
      }
      ++out->operandCount;
      isOperand[depth++] = true;
    } else if (opcode == opNegate) {
      // A negative number is its magnitude and a minus: the machine's
      // negate() leaves the number negated (a date's too, as a number).
      if (depth == 0 || !isOperand[depth - 1]) return false;
      FlatPreparedCondition::Operand& operand = out->operands[out->operandCount - 1];
      if (operand.table || (operand.kind != flatEvalNumber && operand.kind != flatEvalDate)) return false;
      operand.kind = flatEvalNumber;
      operand.number = -operand.number;
    } else if (isTermOpcode(opcode) || opcode == opBetween) {
      const uint8_t count = opcode == opBetween ? 3 : 2;
      if (depth < count || terms >= flatPreparedTerms) return false;
      for (uint16_t i = 1; i <= count; ++i)
        if (!isOperand[depth - i]) return false;
      // A term's operands are the last ones read, in program order.
      out->steps[out->stepCount++] =
          FlatPreparedCondition::Step{opcode, uint8_t(out->operandCount - count), count};
      ++terms;
      depth = uint16_t(depth - count);
      isOperand[depth++] = false;
    } else if (opcode == opAnd) {
      if (depth < 2 || isOperand[depth - 1] || isOperand[depth - 2]) return false;
      out->steps[out->stepCount++] = FlatPreparedCondition::Step{opAnd, 0, 0};
      --depth;
    } else {
      return false;
    }
    op = next;
  }
  if (depth != 1 || isOperand[0]) return false;
  out->program = program;
  out->nullAware = query && (query->getFlags() & FlatSqlDesc::flagNullAware);
  out->intlSort = (statement->getFlatConnection()->getEngineFlags() & flatIntlSort) != 0;
  return true;
}

bool flatAnswerCondition(const FlatPreparedCondition& condition, FlatConditionAnswer* answer, KvStatus* status) {
  *status = kvSuccess;
  uint8_t scratch[flatEvalScratchBytes + 8];
  Kept kept[flatPreparedOperands];
  for (uint8_t i = 0; i < condition.columnCount; ++i) kept[i].held = false;
  Result results[flatPreparedTerms + 1];
  uint16_t depth = 0;
  uint32_t used = 0;
  for (uint8_t s = 0; s < condition.stepCount; ++s) {
    const FlatPreparedCondition::Step& step = condition.steps[s];
    if (step.count == 0) {
      const Result b = results[--depth];
      const Result a = results[--depth];
      const Result both = answerAnd(a, b);
      used = both.offset + storageOfResult(both.kind);
      results[depth++] = both;
      continue;
    }
    const uint32_t start = used;
    ValueView values[3];
    for (uint8_t k = 0; k < step.count; ++k) {
      const FlatPreparedCondition::Operand& operand = condition.operands[step.first + k];
      ValueView& value = values[k];
      if (!operand.table) {
        value.kind = operand.kind;
        if (operand.kind == flatEvalText) {
          const uint32_t size = operand.length + 1;
          if (used > flatEvalConstantLimit - size) return false;
          value.bytes = operand.text;
          value.length = operand.length;
          used += size;
        } else {
          value.number = operand.number;
          used += 8;
        }
        continue;
      }
      // Values of the kinds without bytes: what compareValues reads of them.
      value.bytes = nullptr;
      value.length = 0;
      value.number = 0;
      const uint16_t flags = operand.table->getTableFlags();
      if (flags & FlatFileDesc::tableNotPositioned) {
        value.kind = flatEvalUndecidable;
        continue;
      }
      if (flags & FlatFileDesc::tableBlankRow) {
        value.kind = flatEvalOuterBlank;
        continue;
      }
      if (used >= flatEvalReadLimit) return false;
      Kept& held = kept[operand.slot];
      if (held.held) {
        value.kind = held.kind;
        value.number = held.number;
        if (value.kind != flatEvalNull) used += 8;
        continue;
      }
      // The reader may use all the area there is, less one byte for the
      // NUL that a binary value gets behind it.
      const uint32_t room = flatEvalScratchBytes - used - 1;
      uint8_t* into = scratch + used;
      int32_t length = 0;
      uint8_t kind = flatValueNull;
      if (flatGetFieldData(operand.table, operand.column, into, &length, uint16_t(room), &kind) != kvSuccess) {
        *status = kvFailure;
        return true;
      }
      if (length < 0 || uint32_t(length) > room) return false;
      switch (kind) {
        case flatValueNull:
          value.kind = flatEvalNull;
          held = Kept{true, flatEvalNull, 0};
          break;
        case flatValueText: {
          const uint32_t bytes = length > 0 ? uint32_t(length) - 1 : 0;
          if (bytes == 0 && condition.nullAware) {
            value.kind = flatEvalNull;
            break;
          }
          value = ValueView{flatEvalText, into, bytes, 0};
          used += bytes + 1;
          break;
        }
        case flatValueDouble:
        case flatValueDate:
          if (length != 8) return false;
          value.kind = kind;
          std::memcpy(&value.number, into, 8);
          held = Kept{true, kind, value.number};
          used += 8;
          break;
        case flatValueLogical:
          if (length != 1) return false;
          value = ValueView{flatEvalLogical, into, 1, 0};
          used += 1;
          break;
        case flatValueBinary:
          value = ValueView{flatEvalFunctionText, into, uint32_t(length), 0};
          used += uint32_t(length) + 1;
          break;
        default:
          return false;
      }
    }
    Result result{flatEvalLogical, false, start};
    const bool answered = step.opcode == opBetween
                              ? answerBetween(condition, values[0], values[1], values[2], &result)
                              : answerComparison(condition, step.opcode, values[0], values[1], &result);
    if (!answered) return false;
    used = start + storageOfResult(result.kind);
    results[depth++] = result;
  }
  // A conjunction of terms is logical or undecidable.
  const Result& last = results[0];
  if (last.kind == flatEvalUndecidable) *answer = flatConditionUndecidable;
  else if (last.kind == flatEvalLogical) *answer = last.truth ? flatConditionTrue : flatConditionFalse;
  else return false;
  return true;
}
