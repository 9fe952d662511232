// The evaluator's machine, shared by its source files and not exported:
// the value stack over the scratch area and the operations' helpers.
// flat_evaluator.cpp holds the main loop and the values that come from
// outside (columns, parameters, ROWID, aggregates, subqueries, CURRENT OF,
// key segments); flat_eval_logic.cpp the operators (arithmetic,
// comparisons, logic, IN, BETWEEN, IIF, concatenation);
// flat_eval_functions.cpp the scalar functions.
//
// Scratch discipline: values lie one after another in the scratch area; a
// text is followed by a NUL there. An operation takes its operands from the
// top of the stack and writes its result where its first operand began, so
// the area in use always ends where the top value ends. Values are named by
// their offsets, so the area may move to a larger block (a column's value
// wider than the room left) without a value changing.
#pragma once

#include "flat/expr/flat_byte_code.h"
#include "flat/expr/flat_evaluator.h"
#include "flat/flat_message_ids.h"
#include "util/containers/str_functions.h"

#include <cstring>

namespace flateval {

// The kinds of flat_evaluator.h, and one of the machine's own: the bytes of
// a fixed-layout key built by key segments (opcode 44).
enum : uint8_t { kindKey = 0x80 };

inline bool isText(uint8_t kind) { return kind == flatEvalText || kind == flatEvalFunctionText; }
inline bool isNumeric(uint8_t kind) { return kind == flatEvalNumber || kind == flatEvalDate; }
inline bool isNullish(uint8_t kind) { return kind == flatEvalNull || kind == flatEvalOuterBlank; }
inline bool hasNoValue(uint8_t kind) { return isNullish(kind) || kind == flatEvalUndecidable; }
// Scratch bytes a value takes: a text and its NUL, else its bytes.
inline uint32_t storageOf(uint8_t kind, uint32_t length) { return isText(kind) ? length + 1 : length; }

// The order of two numbers and a comparison's answer for an order: the
// evaluator's public rules (flat_evaluator.h).
inline int sign(double a, double b) { return flatNumberOrder(a, b); }
inline bool answers(uint8_t opcode, int order) { return flatComparisonAnswers(opcode, order); }

// Posts an engine message under S1000 and fails.
KvStatus evalFailure(uint16_t message);

// A value as the comparisons see it: its kind, its bytes (a text without
// its NUL, a logical's byte) and, for a number or date, its double.
struct ValueView {
  uint8_t kind;
  const uint8_t* bytes;
  uint32_t length;
  double number;
};

// The rules of comparison, shared by the machine and the prepared
// condition (flatAnswerCondition), so that both answer alike.
// Text comparison: NULL-aware whole texts without trailing blanks, else a
// over the length of b; international order when the connection asks.
int compareText(bool nullAware, bool intlSort, const uint8_t* a, uint32_t aLength, const uint8_t* b,
                uint32_t bLength);
// -1, 0, 1 of two values of comparable kinds; 0 with *ok 0 when their
// kinds cannot be compared.
int compareValues(bool nullAware, bool intlSort, const ValueView& a, const ValueView& b, bool* ok);
// LIKE of a text with a pattern (both texts).
bool likes(const ValueView& text, const ValueView& pattern);

// Plain data: a machine is made for every evaluation (every row of a scan),
// so its stack is left unset and only entries below the depth are read.
struct Entry {
  uint8_t kind;
  uint32_t offset;  // in the scratch area
  uint32_t length;  // bytes of the value (a text without its NUL)
};

class Machine {
 public:
  Machine(FlatStatement* statement, FlatSqlDesc* query, FlatFileDesc* table, uint16_t mode);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  KvStatus run(const uint8_t* program);
  KvStatus result(uint8_t* out, uint32_t capacity, int16_t* length, uint8_t* kind);
  // Fails for a result longer than capacity: 4091 for a long column's
  // value, else 3954.
  KvStatus resultTooLong(const Entry& e, uint32_t capacity);

  // ---- flat_eval_logic.cpp
  KvStatus arithmetic(uint8_t opcode);
  KvStatus negate();
  KvStatus logicalNot();
  KvStatus concatenate(uint8_t opcode);
  KvStatus compare(uint8_t opcode);
  KvStatus outerPrefix(uint8_t opcode, const uint8_t** next);
  KvStatus isNull();
  KvStatus andOr(uint8_t opcode);
  KvStatus between();
  KvStatus inList(uint16_t count);
  KvStatus iif();

  // ---- flat_eval_functions.cpp
  KvStatus trim(uint8_t opcode);
  KvStatus changeCase(uint8_t opcode);
  KvStatus substr(uint8_t arguments);
  KvStatus leftRight(uint8_t opcode);
  KvStatus space();
  KvStatus length();
  KvStatus chr();
  KvStatus numberFunction(uint8_t opcode);
  KvStatus str(uint8_t arguments);
  KvStatus datePart(uint8_t opcode);
  KvStatus dtos();
  KvStatus dtoc(uint8_t arguments);
  KvStatus dateValue(uint8_t arguments);
  KvStatus value();
  KvStatus strValue();

  // ---- the stack (defined below: every operation uses them, on every row)
  // Fails with 3954 unless n values are on the stack (a malformed program).
  KvStatus need(uint16_t n);
  // The value n places below the top (0: the top).
  Entry& at(uint16_t n) { return stack_[depth_ - 1 - n]; }
  const uint8_t* bytes(const Entry& e) const { return area_ + e.offset; }
  double number(const Entry& e) const;
  KvStatus pushValue(uint8_t kind, const void* value, uint32_t length, uint32_t limit);
  KvStatus pushDouble(uint8_t kind, double value);
  KvStatus pushMark(uint8_t kind);
  // Takes the top count values and leaves the result where the first of
  // them began; value may point into the scratch area.
  KvStatus replace(uint16_t count, uint8_t kind, const void* value, uint32_t length);
  KvStatus replaceDouble(uint16_t count, uint8_t kind, double value);
  KvStatus replaceLogical(uint16_t count, bool value);
  KvStatus replaceMark(uint16_t count, uint8_t kind);
  // Of count operands, the first NULL (kept as it is) or undecidable one
  // becomes the result: answered 1 when it did.
  bool propagateMissing(uint16_t count, KvStatus* status);
  // compareValues of two stack values under the machine's settings.
  int compareValues(const Entry& a, const Entry& b, bool* ok) const {
    return flateval::compareValues(nullAware_, intlSort_, view(a), view(b), ok);
  }
  ValueView view(const Entry& e) const { return ValueView{e.kind, bytes(e), e.length, number(e)}; }
  KvStatus kindError(uint8_t opcode);
  bool nullAware() const { return nullAware_; }

 private:
  KvStatus column(const uint8_t* op);
  // A long column's value (a memo's text), read whole; binary: a long
  // binary column's, whose bytes are a function's text.
  KvStatus longColumn(FlatFileDesc* table, uint16_t number, bool binary);
  KvStatus rowId(const uint8_t* op);
  KvStatus parameter(uint16_t number);
  KvStatus aggregate(uint16_t index);
  KvStatus subquery(const uint8_t* op, const uint8_t** next);
  KvStatus exists(uint16_t index);
  KvStatus scalarSubquery(uint16_t index);
  KvStatus currentOf(const uint8_t* op);
  KvStatus keySegment(uint16_t end);
  // A table's place in the join: 0 when it has a current row, else the
  // kind its values take (undecidable or the blank outer-join value).
  uint8_t tableState(FlatFileDesc* table) const;
  FlatFileDesc* tableOf(uint32_t handle) const;

  FlatStatement* statement_;
  FlatSqlDesc* query_;
  FlatFileDesc* table_;
  uint16_t mode_;
  bool nullAware_;
  bool intlSort_;
  uint8_t matched_ = 1;
  uint8_t pendingOuter_ = 0;  // 23 or 24 waiting for its comparison
  // Where the last long column's value was pushed: a result that is that
  // value and does not fit its caller is refused naming its length.
  uint32_t longValueOffset_ = UINT32_MAX;
  uint16_t depth_ = 0;
  uint32_t used_ = 0;
  Entry stack_[flatEvalStackEntries + 1];
  // The scratch area: the machine's own bytes, or a block of the
  // allocator once a column's value needed more room than they leave
  // (makeRoom); capacity_ bytes either way, and 8 more behind them.
  uint8_t* area_;
  uint32_t capacity_ = flatEvalScratchBytes;
  uint8_t* grown_ = nullptr;
  uint8_t scratch_[flatEvalScratchBytes + 8];

  // Room for bytes more behind the values in use: the area moves to a
  // larger block when it has not. Fails with the memory error.
  KvStatus makeRoom(uint32_t bytes);
  // The limits of flat_evaluator.h, as room the area must still have: a
  // value from outside is read while more than flatEvalScratchBytes -
  // flatEvalReadLimit bytes are free, and a text constant may not come
  // nearer the end than flatEvalScratchBytes - flatEvalConstantLimit. In
  // the machine's own area these are the fixed limits.
  bool readRoomLeft() const { return capacity_ - used_ > flatEvalScratchBytes - flatEvalReadLimit; }
  // Whether that room is still there once bytes more are in use.
  bool readRoomLeftAfter(uint32_t bytes) const {
    return capacity_ - used_ > bytes && capacity_ - used_ - bytes > flatEvalScratchBytes - flatEvalReadLimit;
  }
  uint32_t constantLimit() const { return capacity_ - (flatEvalScratchBytes - flatEvalConstantLimit); }
};

inline KvStatus Machine::need(uint16_t n) {
  if (depth_ >= n) return kvSuccess;
  return evalFailure(msgExpressionLimit);
}

inline double Machine::number(const Entry& e) const {
  double value = 0;
  if (e.length == 8) std::memcpy(&value, area_ + e.offset, 8);
  return value;
}

inline KvStatus Machine::pushValue(uint8_t kind, const void* value, uint32_t length, uint32_t limit) {
  const uint32_t size = storageOf(kind, length);
  if (depth_ >= flatEvalStackEntries || size > limit || used_ > limit - size) return evalFailure(msgEvalStackOverflow);
  if (value) std::memmove(area_ + used_, value, length);
  if (isText(kind)) area_[used_ + length] = 0;
  stack_[depth_++] = Entry{kind, used_, length};
  used_ += size;
  return kvSuccess;
}

inline KvStatus Machine::pushDouble(uint8_t kind, double value) {
  return pushValue(kind, &value, 8, capacity_);
}

inline KvStatus Machine::pushMark(uint8_t kind) { return pushValue(kind, nullptr, 0, capacity_); }

inline KvStatus Machine::replace(uint16_t count, uint8_t kind, const void* value, uint32_t length) {
  const uint32_t offset = at(uint16_t(count - 1)).offset;
  if (isText(kind) && length > flatMaxTextResult) return evalFailure(msgStringTooLong);
  const uint32_t size = storageOf(kind, length);
  if (size > capacity_ - offset) return evalFailure(msgEvalStackOverflow);
  if (value && length) std::memmove(area_ + offset, value, length);
  if (isText(kind)) area_[offset + length] = 0;
  depth_ = uint16_t(depth_ - count + 1);
  at(0) = Entry{kind, offset, length};
  used_ = offset + size;
  return kvSuccess;
}

inline KvStatus Machine::replaceDouble(uint16_t count, uint8_t kind, double value) {
  return replace(count, kind, &value, 8);
}

inline KvStatus Machine::replaceLogical(uint16_t count, bool value) {
  const uint8_t byte = value ? 1 : 0;
  return replace(count, flatEvalLogical, &byte, 1);
}

inline KvStatus Machine::replaceMark(uint16_t count, uint8_t kind) { return replace(count, kind, nullptr, 0); }

}  // namespace flateval
