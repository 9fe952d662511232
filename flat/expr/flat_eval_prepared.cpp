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
// Most conditions are plain: each term compares one column with constants.
// While every term gives TRUE or FALSE, their results take a byte each, so
// where each term starts in the machine's scratch area is known before the
// row is read; such a condition is answered term by term, a term of a
// number or text column against constants of its kind in place, without
// its operands' walk. The first term that gives anything else sends the
// row to the steps, which start again from the first operand. The commonest
// filter of all, one comparison of a column with a number, is answered
// before any of this is set up.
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
#include "flat/connection/flat_shared_desc.h"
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

namespace {

// The bytes of an operand instruction (column, number, date, text); 0 for
// any other.
uint32_t operandBytes(const uint8_t* op) {
  switch (*op) {
    case opColumn: return 7;
    case opNumber:
    case opDate: return 9;
    case opText: return uint32_t(std::strlen(reinterpret_cast<const char*>(op + 1))) + 2;
    default: return 0;
  }
}

}  // namespace

bool flatPrepareCondition(FlatStatement* statement, FlatSqlDesc* query, uint16_t mode, const uint8_t* program,
                          FlatPreparedCondition* out) {
  if (!statement || (mode & flatEvalIndexKey)) return false;
  // Every program taken starts with an operand and another operand or a
  // minus: the programs evalExpr runs for every row of a sort or a group
  // (a column, a key) are turned away here, at once.
  const uint32_t firstBytes = operandBytes(program);
  if (firstBytes == 0 || (operandBytes(program + firstBytes) == 0 && program[firstBytes] != opNegate)) return false;
  out->operandCount = 0;
  out->stepCount = 0;
  out->columnCount = 0;
  out->plainCount = 0;
  out->one.table = nullptr;
  bool plain = true;
  // What the machine's stack would hold: true for an operand, false for a
  // result; no program this accepts goes deeper than a term's operands on
  // top of the results waiting for their AND.
  bool isOperand[flatPreparedTerms + 3];
  // The columns' table handles, looked up once the program is known to be
  // a conjunction (0: a constant), so that the programs this does not take
  // (most that evalExpr runs) cost no look-up.
  uint32_t handles[flatPreparedOperands];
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
      handles[out->operandCount] = 0;
      if (opcode == opColumn) {
        handles[out->operandCount] = flatOperandU32(op + 1);
        operand.column = flatOperandU16(op + 5);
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
      if (handles[out->operandCount - 1] || (operand.kind != flatEvalNumber && operand.kind != flatEvalDate))
        return false;
      operand.kind = flatEvalNumber;
      operand.number = -operand.number;
    } else if (isTermOpcode(opcode) || opcode == opBetween) {
      const uint8_t count = opcode == opBetween ? 3 : 2;
      if (depth < count || terms >= flatPreparedTerms) return false;
      for (uint16_t i = 1; i <= count; ++i)
        if (!isOperand[depth - i]) return false;
      // A term's operands are the last ones read, in program order, and
      // the results below them are one byte each while all are logical.
      const uint8_t first = uint8_t(out->operandCount - count);
      uint8_t columns = 0, column = 0;
      for (uint8_t k = 0; k < count; ++k) {
        if (handles[first + k]) {
          ++columns;
          column = k;
        }
      }
      if (columns == 1) {
        // The column first, or second of two; the rest number or date
        // constants under a comparison or BETWEEN, or text constants.
        bool numbers = opcode != opLike && (column == 0 || count == 2);
        bool texts = column == 0 || count == 2;
        for (uint8_t k = 0; k < count; ++k) {
          const uint8_t kind = out->operands[first + k].kind;
          if (k == column) continue;
          if (kind != flatEvalNumber && kind != flatEvalDate) numbers = false;
          if (kind != flatEvalText) texts = false;
        }
        const uint8_t constants = numbers ? uint8_t(flatEvalNumber) : texts ? uint8_t(flatEvalText) : uint8_t(0);
        out->plainTerms[out->plainCount++] =
            FlatPreparedCondition::PlainTerm{out->stepCount, column, constants, uint16_t(depth - count)};
      } else {
        plain = false;
      }
      out->steps[out->stepCount++] = FlatPreparedCondition::Step{opcode, first, count};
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
  // The machine's column(): the table by its handle; one that is missing
  // is the machine's to refuse. A column read twice has one slot.
  for (uint8_t i = 0; i < out->operandCount; ++i) {
    if (!handles[i]) continue;
    FlatPreparedCondition::Operand& operand = out->operands[i];
    FlatFileDesc* table = statement->getTableByHandle(handles[i]);
    if (!table || !table->getShared()) return false;
    // A column wider than the room a condition's read may count on is the
    // machine's, which makes the room for it.
    if (flatColumnReadWidth(table, operand.column) > flatEvalScratchBytes - flatEvalReadLimit) return false;
    // So is a long column's value, which the machine reads whole.
    const FlatSharedField* field = table->getShared()->getColumn(operand.column);
    if (!field || field->isLong()) return false;
    operand.table = table;
    operand.slot = out->columnCount;
    for (uint8_t k = 0; k < i; ++k) {
      const FlatPreparedCondition::Operand& other = out->operands[k];
      if (other.table == table && other.column == operand.column) {
        operand.slot = other.slot;
        break;
      }
    }
    if (operand.slot == out->columnCount) ++out->columnCount;
  }
  out->program = program;
  out->plain = plain;
  if (out->stepCount == 1 && out->plainCount == 1 && out->plainTerms[0].constants == flatEvalNumber &&
      out->steps[0].opcode != opBetween) {
    const uint8_t column = out->plainTerms[0].column;
    out->one.table = out->operands[column].table;
    out->one.constant = out->operands[1 - column].number;
    out->one.column = out->operands[column].column;
    // The machine reads the column behind the constant when it comes first.
    out->one.room = uint16_t(flatEvalScratchBytes - 8u * column - 1);
    out->one.opcode = out->steps[0].opcode;
    out->one.columnFirst = column == 0;
  }
  out->nullAware = query && (query->getFlags() & FlatSqlDesc::flagNullAware);
  out->intlSort = (statement->getFlatConnection()->getEngineFlags() & flatIntlSort) != 0;
  return true;
}

namespace {

// What reading an operand came to.
enum Read : uint8_t { readDone, readGiveUp, readFailed };

// Reads operand as the machine pushes it, at used bytes of its scratch
// area (the machine's count, moved on by the value's storage): a constant,
// a column's value (a number, date or NULL kept in its slot for the
// column's next operand), undecidable on a table on no record, blank on
// one on its blank row. readGiveUp where the machine would fail on it;
// readFailed when the read failed. Inlined into each caller: a scan calls
// it for every term of every row, and the call costs as much as the rest.
[[gnu::always_inline]] inline Read readOperand(const FlatPreparedCondition& condition, const FlatPreparedCondition::Operand& operand,
                        Kept* kept, uint8_t* scratch, uint32_t* used, ValueView* value) {
  if (!operand.table) {
    value->kind = operand.kind;
    if (operand.kind == flatEvalText) {
      const uint32_t size = operand.length + 1;
      if (*used > flatEvalConstantLimit - size) return readGiveUp;
      value->bytes = operand.text;
      value->length = operand.length;
      *used += size;
    } else {
      value->number = operand.number;
      *used += 8;
    }
    return readDone;
  }
  // Values of the kinds without bytes: what compareValues reads of them.
  value->bytes = nullptr;
  value->length = 0;
  value->number = 0;
  const uint16_t flags = operand.table->getTableFlags();
  if (flags & FlatFileDesc::tableNotPositioned) {
    value->kind = flatEvalUndecidable;
    return readDone;
  }
  if (flags & FlatFileDesc::tableBlankRow) {
    value->kind = flatEvalOuterBlank;
    return readDone;
  }
  if (*used >= flatEvalReadLimit) return readGiveUp;
  Kept& held = kept[operand.slot];
  if (held.held) {
    value->kind = held.kind;
    value->number = held.number;
    if (value->kind != flatEvalNull) *used += 8;
    return readDone;
  }
  // The reader may use all the area there is, less one byte for the NUL
  // that a binary value gets behind it.
  const uint32_t room = flatEvalScratchBytes - *used - 1;
  uint8_t* into = scratch + *used;
  int32_t length = 0;
  uint8_t kind = flatValueNull;
  if (flatGetFieldData(operand.table, operand.column, into, &length, uint16_t(room), &kind) != kvSuccess)
    return readFailed;
  if (length < 0 || uint32_t(length) > room) return readGiveUp;
  switch (kind) {
    case flatValueNull:
      value->kind = flatEvalNull;
      held = Kept{true, flatEvalNull, 0};
      return readDone;
    case flatValueText: {
      const uint32_t bytes = length > 0 ? uint32_t(length) - 1 : 0;
      if (bytes == 0 && condition.nullAware) {
        value->kind = flatEvalNull;
        return readDone;
      }
      *value = ValueView{flatEvalText, into, bytes, 0};
      *used += bytes + 1;
      return readDone;
    }
    case flatValueDouble:
    case flatValueDate:
      if (length != 8) return readGiveUp;
      value->kind = kind;
      std::memcpy(&value->number, into, 8);
      held = Kept{true, kind, value->number};
      *used += 8;
      return readDone;
    case flatValueLogical:
      if (length != 1) return readGiveUp;
      *value = ValueView{flatEvalLogical, into, 1, 0};
      *used += 1;
      return readDone;
    case flatValueBinary:
      *value = ValueView{flatEvalFunctionText, into, uint32_t(length), 0};
      *used += uint32_t(length) + 1;
      return readDone;
    default:
      return readGiveUp;
  }
}

// Reads the operands of a term from used on and answers it.
inline Read answerTerm(const FlatPreparedCondition& condition, const FlatPreparedCondition::Step& step, Kept* kept,
                       uint8_t* scratch, uint32_t used, Result* result) {
  ValueView values[3];
  for (uint8_t k = 0; k < step.count; ++k) {
    const Read read = readOperand(condition, condition.operands[step.first + k], kept, scratch, &used, &values[k]);
    if (read != readDone) return read;
  }
  const bool answered = step.opcode == opBetween
                            ? answerBetween(condition, values[0], values[1], values[2], result)
                            : answerComparison(condition, step.opcode, values[0], values[1], result);
  return answered ? readDone : readGiveUp;
}

// A plain term whose column holds a number or date, or NULL, against
// number or date constants (flatPrepareCondition marks such terms):
// compareValues' first case, or FALSE against NULL, without reading the
// constants as operands. readGiveUp for any other value, which the term's
// operands then answer.
inline Read answerNumberTerm(const FlatPreparedCondition& condition, const FlatPreparedCondition::PlainTerm& term,
                             Kept* kept, uint8_t* scratch, bool* truth) {
  const FlatPreparedCondition::Step& step = condition.steps[term.step];
  const FlatPreparedCondition::Operand* operands = condition.operands + step.first;
  // A constant before the column is a number: 8 bytes.
  uint32_t used = term.base + 8u * term.column;
  ValueView value;
  const Read read = readOperand(condition, operands[term.column], kept, scratch, &used, &value);
  if (read != readDone) return read;
  if (value.kind == flatEvalNull) {
    *truth = false;
    return readDone;
  }
  if (!flateval::isNumeric(value.kind)) return readGiveUp;
  if (step.opcode == opBetween) {
    *truth = flateval::sign(value.number, operands[1].number) >= 0 && flateval::sign(value.number, operands[2].number) <= 0;
  } else {
    const double constant = operands[1 - term.column].number;
    *truth = flateval::answers(step.opcode, term.column == 0 ? flateval::sign(value.number, constant)
                                                             : flateval::sign(constant, value.number));
  }
  return readDone;
}

// A plain term whose column holds a text, or NULL, against text
// constants (flatPrepareCondition marks such terms): compareText or LIKE
// on the two texts in their order, or FALSE against NULL, with the
// machine's check that each constant behind the column still fits its
// scratch area. readGiveUp for any other value.
inline Read answerTextTerm(const FlatPreparedCondition& condition, const FlatPreparedCondition::PlainTerm& term,
                           Kept* kept, uint8_t* scratch, bool* truth) {
  const FlatPreparedCondition::Step& step = condition.steps[term.step];
  const FlatPreparedCondition::Operand* operands = condition.operands + step.first;
  uint32_t used = term.base;
  if (term.column == 1) {
    // The constant before the column (a comparison or LIKE of two).
    const uint32_t size = operands[0].length + 1;
    if (used > flatEvalConstantLimit - size) return readGiveUp;
    used += size;
  }
  ValueView value;
  const Read read = readOperand(condition, operands[term.column], kept, scratch, &used, &value);
  if (read != readDone) return read;
  if (value.kind == flatEvalNull) {
    *truth = false;
    return readDone;
  }
  if (!flateval::isText(value.kind)) return readGiveUp;
  for (uint8_t k = uint8_t(term.column + 1); k < step.count; ++k) {
    const uint32_t size = operands[k].length + 1;
    if (used > flatEvalConstantLimit - size) return readGiveUp;
    used += size;
  }
  auto compared = [&](const FlatPreparedCondition::Operand& constant, bool columnFirst) {
    return columnFirst ? flateval::compareText(condition.nullAware, condition.intlSort, value.bytes, value.length,
                                               constant.text, constant.length)
                       : flateval::compareText(condition.nullAware, condition.intlSort, constant.text,
                                               constant.length, value.bytes, value.length);
  };
  if (step.opcode == opBetween) {
    *truth = compared(operands[1], true) >= 0 && compared(operands[2], true) <= 0;
  } else if (step.opcode == opLike) {
    const ValueView constant{flatEvalText, operands[1 - term.column].text, operands[1 - term.column].length, 0};
    *truth = term.column == 0 ? flateval::likes(value, constant) : flateval::likes(constant, value);
  } else {
    *truth = flateval::answers(step.opcode, compared(operands[1 - term.column], term.column == 0));
  }
  return readDone;
}

// A plain condition term by term: each term's result lies where it began,
// and the results before it take a byte each, as long as all are TRUE or
// FALSE; readGiveUp at the first that is not (the steps then answer).
Read answerPlain(const FlatPreparedCondition& condition, Kept* kept, uint8_t* scratch, bool* truth) {
  bool all = true;
  for (uint8_t t = 0; t < condition.plainCount; ++t) {
    const FlatPreparedCondition::PlainTerm& term = condition.plainTerms[t];
    bool one = false;
    Read read = term.constants == flatEvalNumber ? answerNumberTerm(condition, term, kept, scratch, &one)
                : term.constants == flatEvalText   ? answerTextTerm(condition, term, kept, scratch, &one)
                                                   : readGiveUp;
    if (read == readGiveUp) {
      Result result{flatEvalLogical, false, term.base};
      read = answerTerm(condition, condition.steps[term.step], kept, scratch, term.base, &result);
      if (read == readDone && result.kind != flatEvalLogical) return readGiveUp;
      one = result.truth;
    }
    if (read != readDone) return read;
    all = all && one;
  }
  *truth = all;
  return readDone;
}

}  // namespace

namespace {

// One comparison of a column with a number or date constant, the whole of
// most filters: the column read where the machine reads it (8 bytes in
// when the constant comes first) and compared; false for anything but a
// number, a date or NULL on a record, which the steps then answer.
bool answerOneComparison(const FlatPreparedCondition::OneComparison& one, FlatConditionAnswer* answer,
                         KvStatus* status) {
  if (one.table->getTableFlags() & (FlatFileDesc::tableNotPositioned | FlatFileDesc::tableBlankRow)) return false;
  uint8_t value[flatEvalScratchBytes];
  int32_t length = 0;
  uint8_t kind = flatValueNull;
  if (flatGetFieldData(one.table, one.column, value, &length, one.room, &kind) != kvSuccess) {
    *status = kvFailure;
    return true;
  }
  if (length < 0 || uint32_t(length) > one.room) return false;
  if (kind == flatValueNull) {
    *answer = flatConditionFalse;
    return true;
  }
  if ((kind != flatValueDouble && kind != flatValueDate) || length != 8) return false;
  double number = 0;
  std::memcpy(&number, value, 8);
  const int order = one.columnFirst ? flateval::sign(number, one.constant) : flateval::sign(one.constant, number);
  *answer = flateval::answers(one.opcode, order) ? flatConditionTrue : flatConditionFalse;
  return true;
}

}  // namespace

bool flatAnswerCondition(const FlatPreparedCondition& condition, FlatConditionAnswer* answer, KvStatus* status) {
  *status = kvSuccess;
  if (condition.one.table && answerOneComparison(condition.one, answer, status)) return true;
  uint8_t scratch[flatEvalScratchBytes + 8];
  Kept kept[flatPreparedOperands];
  for (uint8_t i = 0; i < condition.columnCount; ++i) kept[i].held = false;
  if (condition.plain) {
    bool truth = false;
    const Read read = answerPlain(condition, kept, scratch, &truth);
    if (read == readFailed) {
      *status = kvFailure;
      return true;
    }
    if (read == readDone) {
      *answer = truth ? flatConditionTrue : flatConditionFalse;
      return true;
    }
    // The columns are read again from the start, as the machine would.
    for (uint8_t i = 0; i < condition.columnCount; ++i) kept[i].held = false;
  }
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
    Result result{flatEvalLogical, false, used};
    const Read read = answerTerm(condition, step, kept, scratch, used, &result);
    if (read == readFailed) {
      *status = kvFailure;
      return true;
    }
    if (read == readGiveUp) return false;
    used = result.offset + storageOfResult(result.kind);
    results[depth++] = result;
  }
  // A conjunction of terms is logical or undecidable.
  const Result& last = results[0];
  if (last.kind == flatEvalUndecidable) *answer = flatConditionUndecidable;
  else if (last.kind == flatEvalLogical) *answer = last.truth ? flatConditionTrue : flatConditionFalse;
  else return false;
  return true;
}
