// The scan filter: the terms of a WHERE clause that a file driver tests on
// each record it reads in a scan, so that a record that certainly fails
// them is passed over inside the driver's read loop instead of travelling
// up through the join loop, the record identifier and the evaluator (the
// commonest query on an unindexed table, WHERE column = constant, reads a
// million records to deliver one).
//
// The engine makes a filter for the first table of a query (flat_keyset.h)
// from the prepared condition (flat_evaluator.h) when that condition is a
// conjunction of terms of which some compare one column of that table with
// constants, numbers and dates or texts: those terms judge. A record for
// which one of them is FALSE makes the whole conjunction FALSE, also in a
// join, where the scan of the first table runs while the other tables
// stand on no record (their terms are then undecidable, and FALSE AND
// undecidable is FALSE). The table's other columns that the condition
// reads come as read-only terms: the record is passed over only when they
// too read cleanly, since the evaluator would read them. flatReadNext hands
// the filter to the reader only for the length of one readNextRec call
// (FlatFileDesc::getScanFilter), and only while the table has no change
// log: a row this transaction changed is judged by the engine on its
// logged values.
//
// The contract with the driver:
// - In readNextRec, for a record it would deliver, the driver may read
//   each term's column from the record into a FlatScanValue, in the kinds
//   its getFieldData would give (a number or date as a double, a text with
//   its trailing blanks in the ANSI code page, NULL), and ask
//   flatScanFilterFails. When that says the record fails, the driver goes
//   on to the next record without delivering it, and counts it in
//   passedOver; after flatScanFilterRun records passed over in a row it
//   delivers the next one whatever it holds, so that the engine's abort
//   poll keeps its pace.
// - A value the driver cannot read the way getFieldData would (a kind it
//   does not take here, text that is no value of the field's type) is
//   given as flatScanValueUntold: the record is then never failed, and the
//   engine reads it, and reports what getFieldData reports.
// - The engine judges every record the driver delivers, so a filter only
//   removes records the engine would remove. flatScanFilterFails answers
//   "fails" only when every term's value was told and one term is FALSE:
//   the evaluator reads every operand of a condition before its answer
//   (a read that fails fails the statement, FALSE AND ... included), so a
//   record none of whose reads can fail is the only one it may skip.
// - The sizes of the values the filter takes are within the evaluator's
//   scratch limits (flatMakeScanFilter checks the columns' widths), so no
//   record the filter fails would have made the evaluator fail for room.
#pragma once

#include "flat/expr/flat_evaluator.h"
#include "flat/flat_types.h"

// A value the driver could not tell the way getFieldData would.
enum : uint8_t { flatScanValueUntold = 0xFF };

// Records a driver may pass over in a row before it delivers one anyway.
enum : uint32_t { flatScanFilterRun = 64 };

// One column's value of the current record, as the driver read it for a
// term: kind flatEvalNumber or flatEvalDate (number), flatEvalText (bytes
// and length: the field's bytes, trailing blanks kept, valid until the
// driver reads another record), flatEvalNull, or flatScanValueUntold.
struct FlatScanValue {
  uint8_t kind;
  double number;
  const uint8_t* bytes;
  uint32_t length;
};

// The constants of a read-only term: none. The term names a column whose
// value must be told for the record to be passed over; it judges nothing.
enum : uint8_t { flatScanReadOnly = 0 };

// A term: a column of the table compared with constants of one kind, or a
// column that is only read.
struct FlatScanTerm {
  uint16_t column;   // the table's column, as getFieldData numbers it
  uint8_t opcode;    // a comparison (opGreater ... opNotEqual), opBetween or opLike
  uint8_t constants; // flatEvalNumber (numbers and dates), flatEvalText or flatScanReadOnly
  bool columnFirst;  // the column is the first operand (always for BETWEEN)
  // The constants in program order: one, or BETWEEN's two bounds.
  double numbers[2];
  const uint8_t* texts[2];  // in the statement's program, which outlives the scan
  uint32_t lengths[2];
};

struct FlatScanFilter {
  // Tells one filter from another made later at the same address, so that
  // a driver may keep what it worked out for a filter (its columns'
  // places in the record) while the same filter comes back.
  uint64_t serial = 0;
  uint8_t termCount = 0;
  bool nullAware = false;
  bool intlSort = false;
  FlatScanTerm terms[flatPreparedTerms];
  // Records the driver passed over since the engine last looked.
  mutable uint64_t passedOver = 0;
};

class FlatFileDesc;

// Makes out from the prepared condition of a query whose first table is
// table, for its scan while the query's other tables stand on no record;
// false when the condition is not such a conjunction, has no term that
// judges, or its values could outgrow the evaluator's limits.
KV_FLAT_API bool flatMakeScanFilter(const FlatPreparedCondition& condition, FlatFileDesc* table,
                                    FlatScanFilter* out);

// Whether a term against number or date constants holds for a number (a
// column's value that is not NULL): the evaluator's order and comparison.
// Inline, for a driver's filter of one number term.
inline bool flatScanNumberHolds(const FlatScanTerm& term, double value) {
  if (term.opcode == opBetween)
    return flatNumberOrder(value, term.numbers[0]) >= 0 && flatNumberOrder(value, term.numbers[1]) <= 0;
  return flatComparisonAnswers(term.opcode, term.columnFirst ? flatNumberOrder(value, term.numbers[0])
                                                             : flatNumberOrder(term.numbers[0], value));
}

// True when a record whose terms' columns hold values (one a term, in the
// filter's term order) certainly fails the filter's condition: every value
// told, and some judging term FALSE.
KV_FLAT_API bool flatScanFilterFails(const FlatScanFilter& filter, const FlatScanValue* values);
