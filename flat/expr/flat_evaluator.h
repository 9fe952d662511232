// The expression evaluator: evalExpr runs one program of flat_byte_code.h
// against the current row of each table of a query and yields the value as
// bytes and a length. It is a stack machine over a fixed scratch area; no
// call allocates.
//
// Values have kinds: number and date (8-byte doubles; 1e100 is the blank
// date), text (its bytes, NUL-terminated in the scratch area), logical (one
// byte), NULL, undecidable (a table the value depends on has no current row
// yet, because a join is only partly positioned), and the blank outer-join
// value (a column of a table that stands on its blank outer-join row).
//
// NULL-aware mode is on when the mode lacks flatEvalIndexKey and the
// query's flagNullAware is set. In it an empty column or parameter, a blank
// date from DATEVAL or CTOD and an aggregate of no values are NULL, and
// texts compare without their trailing blanks. Outside it those values are
// ordinary (empty text, 0, the blank date) and a text compares equal to
// another that it begins with (the xBase rule: 'ABC' = 'AB').
//
// Comparisons: NULL against NULL behaves as equality (=, <=, >= are TRUE;
// <>, <, > FALSE), except under an outer-join prefix ("*=", "=*"), where a
// NULL key never matches; NULL against a value is FALSE; anything against an
// undecidable value is undecidable, so that a join never drops a row for a
// condition it cannot decide yet. AND gives FALSE when either side is
// FALSE, else undecidable, NULL, TRUE in that order; OR gives TRUE when
// either side is TRUE, else undecidable, NULL, FALSE. IN and BETWEEN with a
// NULL are FALSE. Arithmetic and functions of a NULL are NULL.
//
// Limits (each fails with its message under SQLSTATE S1000): 50 stack
// entries and a 2560-byte scratch area (3946; a text constant may not take
// the area beyond 2400 bytes, and a long column's, parameter's or
// subquery's value is read only while fewer than 1500 are in use, and only
// as far as the area reaches); text results of at most 1024 bytes (3945).
// A column's value up to its width (flatColumnReadWidth) is always read
// whole: the area grows for it, so that a value a driver reads can be
// compared and searched whatever its length; the limits are those of what
// the evaluator makes of it.
#pragma once

#include "flat/expr/flat_byte_code.h"
#include "flat/flat_types.h"
#include "util/containers/str_functions.h"

// Mode bits of evalExpr.
enum FlatEvalMode : uint16_t {
  // Index-key evaluation: columns are read from the table passed in, never
  // NULL-aware, key segments padded with blanks.
  flatEvalIndexKey = 0x2,
  // Key segments padded with blanks.
  flatEvalPadBlanks = 0x1000,
  // A text result longer than the caller's room is cut to it instead of
  // failing (a sort key, of which only the first bytes count).
  flatEvalCutText = 0x4000,
};

// Kinds of values, as the result's kind reports them; a driver's reader
// reports its values with the same bytes (FlatValueKind).
enum FlatEvalKind : uint8_t {
  flatEvalFunctionText = 0x00,  // text made by a function (CHR, SPACE, STR, ...): a text
  flatEvalUndecidable = 0x01,
  flatEvalNull = 0x02,
  flatEvalOuterBlank = 0x03,
  flatEvalNumber = 0x08,
  flatEvalLogical = 0x10,
  flatEvalDate = 0x20,
  flatEvalText = 0x40,
};
static_assert(int(flatEvalNull) == int(flatValueNull) && int(flatEvalNumber) == int(flatValueDouble) &&
                  int(flatEvalLogical) == int(flatValueLogical) && int(flatEvalDate) == int(flatValueDate) &&
                  int(flatEvalText) == int(flatValueText),
              "the evaluator's kinds are the readers' kinds");

enum : uint32_t {
  flatEvalStackEntries = 50,
  flatEvalScratchBytes = 2560,
  flatEvalConstantLimit = 2400,
  // The longest text literal every statement takes (its terminator makes
  // it flatEvalConstantLimit): SQL_MAX_CHAR_LITERAL_LEN. A longer one is
  // refused with 4090, which says a parameter takes the value.
  flatMaxTextLiteral = flatEvalConstantLimit - 1,
  flatEvalReadLimit = 1500,
  flatEvalSpaceLimit = 512,
  // The widest column whose values are read whole.
  flatEvalColumnLimit = 32767,
  // The longest value of a long column (a memo) an expression reads: it
  // is read whole, in a block that grows for it; a longer one fails as
  // memory that cannot be had.
  flatEvalLongValueLimit = 0x40000000,
};

// The room a value of a table's column takes when read, its terminator
// included: its width and 2, at least 18 (a number or date); 0 for a long
// column and a column wider than flatEvalColumnLimit, whose values are read
// as far as the room there is reaches.
KV_FLAT_API uint32_t flatColumnReadWidth(FlatFileDesc* table, uint16_t column);

// Runs program for the current rows of query (table: the table of an
// index-key evaluation, may be null otherwise). The result goes to out (at
// most outCapacity bytes): a text without its NUL, a number or date as its
// 8-byte double, a logical as its byte followed by the outer-join matched
// flag (so a logical needs 2 bytes), a key of segments (opcode 44) as the
// whole key. length is the result's byte count, 0 for NULL and -1 for
// undecidable; kind (may be null) its kind. A result larger than
// outCapacity fails with 3954. A program that is one column (in mode 0),
// and a condition that flatPrepareCondition takes, are answered without
// building the machine, with the machine's answer.
KV_FLAT_API KvStatus evalExpr(FlatStatement* statement, FlatSqlDesc* query, FlatFileDesc* table,
                              const uint8_t* program, uint8_t* out, uint32_t outCapacity, uint16_t mode,
                              int16_t* length, uint8_t* kind = nullptr);

// A WHERE program read once (flat_eval_prepared.cpp), for the programs
// most filters are: a conjunction (AND, nested any way) of at most
// flatPreparedTerms terms, each a comparison (17-22) or LIKE of two
// operands, or a BETWEEN of three, where an operand is a column of one of
// the statement's tables or a number, date or text constant.
// flatPrepareCondition fills it and answers true for such a program (mode
// without flatEvalIndexKey, statement not null); flatAnswerCondition then
// answers the program for the current rows as evalExpr would, without the
// machine: true with *answer (a logical result whose matched flag is 1, or
// undecidable) or with *status kvFailure when a column's read failed as the
// machine's read of it would; false where the machine would fail on a
// value (a kind it cannot compare, a value read beyond its limits), for
// evalExpr to answer. Every operand is read, in program order, as the
// machine reads it (the same room for the value, a table on no record
// undecidable, one on its blank outer-join row blank), a column once a
// program when it holds a number, a date or no value. The tables found by
// the columns' handles are kept: a prepared condition serves while the
// statement's tables stay as they are (one scan).
enum : uint16_t { flatPreparedTerms = 8, flatPreparedOperands = 3 * flatPreparedTerms };
enum FlatConditionAnswer : uint8_t { flatConditionFalse = 0, flatConditionTrue = 1, flatConditionUndecidable = 2 };
struct FlatPreparedCondition {
  // An operand: a column (table not null) or a constant.
  struct Operand {
    FlatFileDesc* table;
    const uint8_t* text;  // a text constant's bytes, in the program
    double number;        // a number or date constant
    uint32_t length;      // a text constant's bytes
    uint16_t column;
    uint8_t kind;  // a constant's FlatEvalKind
    uint8_t slot;  // a column's place among the distinct columns read
  };
  // A step in program order: a term over operands [first, first + count),
  // or (count 0) the AND of the two results before it.
  struct Step {
    uint8_t opcode;
    uint8_t first;
    uint8_t count;
  };
  // A term of a plain condition (below): its step, which of its operands
  // is the column, what the others are (flatEvalNumber: number or date
  // constants; flatEvalText: text constants; 0: any other term), and the
  // bytes the machine has in use as the term starts while every term
  // before it has given TRUE or FALSE (one each).
  struct PlainTerm {
    uint8_t step;
    uint8_t column;
    uint8_t constants;
    uint16_t base;
  };
  const uint8_t* program = nullptr;
  uint8_t operandCount = 0;
  uint8_t stepCount = 0;
  uint8_t columnCount = 0;
  // Plain: every term compares one column with constants; the answer then
  // goes term by term, without the steps, as long as each term gives TRUE
  // or FALSE.
  uint8_t plainCount = 0;
  bool plain = false;
  // When the condition is one comparison of a column with a number or
  // date constant (the whole of most filters), that comparison, answered
  // before anything else is set up: table not null, the column, the
  // constant, the room the machine leaves the column's value, the
  // comparison and the operands' order.
  struct OneComparison {
    FlatFileDesc* table;
    double constant;
    uint16_t column;
    uint16_t room;
    uint8_t opcode;
    bool columnFirst;
  };
  OneComparison one = {nullptr, 0, 0, 0, 0, true};
  bool nullAware = false;
  bool intlSort = false;
  // Filled up to the counts only: evalExpr makes one for every evaluation.
  Operand operands[flatPreparedOperands];
  Step steps[2 * flatPreparedTerms];
  PlainTerm plainTerms[flatPreparedTerms];
};
KV_FLAT_API bool flatPrepareCondition(FlatStatement* statement, FlatSqlDesc* query, uint16_t mode,
                                      const uint8_t* program, FlatPreparedCondition* out);
KV_FLAT_API bool flatAnswerCondition(const FlatPreparedCondition& condition, FlatConditionAnswer* answer,
                                     KvStatus* status);

// The order of two numbers (or dates) as every comparison of the
// evaluator sees it: numbers that are not NaN order as their values do (-0
// equal to +0), so the plain comparison answers for them; a NaN keeps
// floatCompare's place for it. Inline: a scan asks it for every record.
inline int flatNumberOrder(double a, double b) {
  if (a < b) return -1;
  if (a > b) return 1;
  if (a == b) return 0;
  return floatCompare(&a, &b);
}

// A comparison's answer (opGreater ... opNotEqual) for an order of its
// operands.
inline bool flatComparisonAnswers(uint8_t opcode, int order) {
  switch (opcode) {
    case opGreater: return order > 0;
    case opGreaterEqual: return order >= 0;
    case opLess: return order < 0;
    case opLessEqual: return order <= 0;
    case opEqual: return order == 0;
    default: return order != 0;  // opNotEqual
  }
}
