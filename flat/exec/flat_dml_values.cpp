// Values of INSERT and UPDATE: evaluation into the target column's storage
// form and the column store; see flat_dml_values.h.
#include "flat/exec/flat_dml_values.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "flat/connection/flat_changes.h"
#include "flat/connection/flat_connection.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/connection/flat_long_column.h"
#include "flat/connection/flat_shared_desc.h"
#include "flat/exec/flat_param.h"
#include "flat/exec/flat_param_values.h"
#include "flat/exec/flat_statement.h"
#include "flat/expr/flat_byte_code.h"
#include "flat/expr/flat_date_keys.h"
#include "flat/expr/flat_evaluator.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/sql/flat_descriptor.h"
#include "flat/sql/flat_select_field.h"
#include "util/memory/ram.h"

#include <cmath>
#include <cstring>

namespace {

enum : uint32_t {
  // Room for any computed result: texts end at 1024 bytes.
  resultBytes = 2600,
  // getFieldData's buffer size is 16 bits wide.
  fieldBytes = 0xFFFF,
  dateStructBytes = 6,
  timestampStructBytes = 16,
};

bool isBinarySqlType(int16_t type) {
  return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// A date or timestamp structure (year, month, day, then hour, minute,
// second and a zero fraction) of an engine date, rounded to the second.
uint32_t dateStructure(double date, bool withTime, unsigned char* out) {
  // The day fraction is rounded to the nearest second, and a result of 86400 carries into the next
  // day: a fraction of 0.999999 gives 86399.91 + 0.5, floored to 86400, which becomes second 0 of
  // day + 1.
  double seconds = std::floor((date - std::floor(date)) * 86400.0 + 0.5);
  double day = std::floor(date);
  if (seconds >= 86400.0) {
    seconds -= 86400.0;
    day += 1;
  }
  unsigned short year = 0, month = 0, dayOfMonth = 0;
  // The calendar date is taken from the day number after any carry, so a timestamp rounded up past
  // midnight shows the next day.
  JulianToYrMoDy(day, &year, &month, &dayOfMonth);
  const int16_t signedYear = int16_t(year);
  std::memcpy(out, &signedYear, 2);
  std::memcpy(out + 2, &month, 2);
  std::memcpy(out + 4, &dayOfMonth, 2);
  if (!withTime) return dateStructBytes;
  // After the carry, seconds lies in 0..86399, so the hour is at most 23; 45296 seconds gives 12,
  // 754 % 60 = 34 and 56, that is 12:34:56.
  const uint32_t whole = uint32_t(seconds);
  const uint16_t hms[3] = {uint16_t(whole / 3600), uint16_t(whole / 60 % 60), uint16_t(whole % 60)};
  std::memcpy(out + 6, hms, 6);
  // The fraction field at offset 12 is always zero because the value was already rounded to whole
  // seconds.
  std::memset(out + 12, 0, 4);
  return timestampStructBytes;
}

// Stores the double's 8 bytes as flatItDouble; used both for numbers and for logical results going
// into BIT or number targets.
KvStatus setDouble(FlatDmlValue* out, double value) { return out->set(&value, 8, flatItDouble); }

// A long column's value (a memo's text) as the value, whole.
KvStatus longColumnValue(const FlatSelectField* value, bool binary, FlatDmlValue* out) {
  uint32_t got = 0, total = 0;
  // A first read with no buffer asks only for the total length, which then sizes the single whole
  // read below.
  if (flatReadLongColumn(value->table, value->column, nullptr, 0, 0, &got, &total) != kvSuccess) return kvFailure;
  // An empty long value leaves out as the NULL that flatDmlEvaluate cleared it to.
  if (total == 0) return kvSuccess;
  if (total == flatLongLengthUnknown) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  KvRamPtr<unsigned char> buffer(static_cast<unsigned char*>(ramAlloc(total)));
  if (!buffer) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  if (flatReadLongColumn(value->table, value->column, buffer.get(), total, 0, &got, &total) != kvSuccess)
    return kvFailure;
  // Only the bytes actually read are kept; LONGVARBINARY columns become flatItBinary and other
  // long columns flatItChar.
  return out->set(buffer.get(), got, binary ? flatItBinary : flatItChar);
}

// A plain column item as the value: the column of the current record.
KvStatus columnValue(const FlatSelectField* value, FlatDmlValue* out) {
  // When the column is not found, the value is read as an ordinary field rather than as a long
  // one.
  const FlatSharedField* source = value->table->getShared()->getColumn(value->column);
  if (source && source->isLong()) return longColumnValue(value, source->getSqlType() == SQL_LONGVARBINARY, out);
  // Room for the column's width, its terminator and a double.
  const uint64_t wanted = uint64_t(value->precision) + 16;
  // Precision 10 asks for 26 bytes, while precision 70000 would ask for 70016 and is capped at
  // 65535 to fit the 16-bit size passed below.
  const uint32_t size = wanted > fieldBytes ? uint32_t(fieldBytes) : uint32_t(wanted);
  unsigned char* buffer = static_cast<unsigned char*>(ramAlloc(size));
  if (!buffer) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  int32_t length = 0;
  uint8_t kind = 0;
  KvStatus status = flatGetFieldData(value->table, value->column, buffer, &length, uint16_t(size), &kind);
  if (status == kvSuccess) {
    switch (kind) {
      // A NULL field leaves out cleared.
      case flatValueNull:
        break;
      case flatValueDouble:
      // Dates are passed on as the raw 8-byte engine double, not as the date structure that
      // computedValue builds.
      case flatValueDate:
        status = out->set(buffer, 8, flatItDouble);
        break;
      case flatValueLogical:
        status = out->set(buffer, 1, flatItBit);
        break;
      case flatValueText:
        // The text length counts the terminator: "hello" reports 6 and stores 5 bytes.
        status = out->set(buffer, length > 0 ? uint32_t(length - 1) : 0, flatItChar);
        break;
      default:
        status = out->set(buffer, length > 0 ? uint32_t(length) : 0, flatItBinary);
        break;
    }
  }
  // No return comes between the allocation and this point, so the buffer is freed on success and
  // on failure alike.
  ramFree(buffer);
  return status;
}

// A lone parameter marker as the value.
KvStatus parameterValue(FlatStatement* statement, uint16_t marker, FlatSharedField* field, FlatDmlValue* out) {
  const FlatParamValue* param = statement->getParamValues()->find(marker);
  // A marker with no value, or one never bound, leaves the value NULL.
  if (!param || param->boundType == 0) return kvSuccess;
  const uint32_t longType = param->boundType == SQL_LONGVARBINARY ? flatItBinary : flatItChar;
  if (param->longOffset >= 0) {
    // A long column keeps only the offset: the value has no bytes, yet isNull is false because the
    // offset is set.
    if (field->isLong()) {
      out->clear();
      out->setLongOffset(uint32_t(param->longOffset));
      return kvSuccess;
    }
    // A long value bound for a column of ordinary width is read whole: the
    // driver checks it as any other value.
    FlatConnection* connection = statement->getFlatConnection();
    unsigned char probe[1];
    uint32_t got = 0, total = 0;
    // A zero-byte read into probe only learns the total length.
    if (flatReadLongValue(connection, uint32_t(param->longOffset), 0, probe, 0, &got, &total) != kvSuccess)
      return kvFailure;
    if (total == 0) return kvSuccess;
    unsigned char* bytes = static_cast<unsigned char*>(ramAlloc(total));
    if (!bytes) {
      KvErrorKeeper::addMemoryError();
      return kvFailure;
    }
    KvStatus status = flatReadLongValue(connection, uint32_t(param->longOffset), 0, bytes, total, &got, &total);
    if (status == kvSuccess) status = out->set(bytes, got, longType);
    ramFree(bytes);
    return status;
  }
  // A parameter with no bytes or zero length stays NULL.
  if (!param->value || param->length == 0) return kvSuccess;
  return out->set(param->value, param->length, param->internalType);
}

// A long or binary column takes NULL or one text literal.
KvStatus literalValue(const uint8_t* code, FlatSharedField* field, FlatDmlValue* out) {
  // The only accepted forms are opNull directly followed by opEnd, or a single opText followed
  // directly by opEnd; any longer expression fails as a type mismatch.
  if (code[0] == opNull && code[1] == opEnd) return kvSuccess;
  const uint8_t* end = code[0] == opText ? getNextOp(code) : nullptr;
  if (!end || *end != opEnd) {
    addFlatSyntaxError(msgInsertTypeMismatch);
    return kvFailure;
  }
  // The literal's text follows its opcode byte and is terminated, so strlen gives its length.
  const unsigned char* text = code + 1;
  const uint32_t length = uint32_t(std::strlen(reinterpret_cast<const char*>(text)));
  const int16_t sqlType = field->getSqlType();
  // Long text columns take the literal as it stands.
  if (!isBinarySqlType(sqlType)) return out->set(text, length, flatItChar);
  const uint32_t width = field->getPrecision();
  // A width of 0 skips the check; with width 4, up to 8 hex digits pass and 10 fail with right
  // truncation.
  if (width && length > uint64_t(width) * 2) {
    addOdbcError(stateRightTruncation);
    return kvFailure;
  }
  // A BINARY column's bytes are its whole width, zero-filled.
  const uint32_t bytes = sqlType == SQL_BINARY && width > length / 2 ? width : length / 2;
  // At least one byte is allocated so that an empty literal still has a buffer to decode into.
  unsigned char* decoded = static_cast<unsigned char*>(ramAllocZ(bytes ? bytes : 1));
  if (!decoded) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  uint32_t decodedLength = 0;
  KvStatus status = flatDecodeHex(text, length, decoded, &decodedLength);
  // BINARY stores its full width, with trailing bytes left as zeros from the allocation; VARBINARY
  // and long binary store only the decoded length.
  if (status == kvSuccess) status = out->set(decoded, sqlType == SQL_BINARY ? bytes : decodedLength, flatItBinary);
  ramFree(decoded);
  return status;
}

// A computed value in the target's storage form.
KvStatus computedValue(FlatStatement* statement, FlatSqlDesc* query, const FlatSelectField* target,
                       const uint8_t* code, FlatDmlValue* out) {
  uint8_t result[resultBytes];
  int16_t length = 0;
  uint8_t kind = 0;
  if (evalExpr(statement, query, nullptr, code, result, sizeof(result), 0, &length, &kind) != kvSuccess)
    return kvFailure;
  // Empty results and these result kinds leave out NULL.
  if (length < 1 || kind == flatEvalNull || kind == flatEvalUndecidable || kind == flatEvalOuterBlank)
    return kvSuccess;
  const int16_t type = target->engineType;
  switch (kind) {
    case flatEvalLogical:
      // A logical result becomes 1.0 or 0.0 for BIT and number targets; other targets get a
      // one-byte bit.
      if (type == SQL_BIT || type == flatTypeNumber) return setDouble(out, result[0] ? 1.0 : 0.0);
      return out->set(result, 1, flatItBit);
    case flatEvalNumber:
    case flatEvalDate: {
      double value = 0;
      std::memcpy(&value, result, 8);
      // The blank date is stored as NULL.
      if (kind == flatEvalDate && value == flatBlankDate) return kvSuccess;
      // Number results going into date or timestamp targets are converted to the structure as
      // well, not only date results.
      if (type == flatTypeDate || type == flatTypeTimestamp) {
        unsigned char structure[timestampStructBytes];
        const uint32_t bytes = dateStructure(value, type == flatTypeTimestamp, structure);
        return out->set(structure, bytes, type == flatTypeDate ? flatItDate : flatItTimestamp);
      }
      return setDouble(out, value);
    }
    default:
      // Text and every remaining result kind are stored as characters of the evaluated length.
      return out->set(result, uint32_t(length), flatItChar);
  }
}

}  // namespace

FlatDmlValue::~FlatDmlValue() {
  if (bytes_ != inPlace_) ramFree(bytes_);
}

void FlatDmlValue::clear() {
  if (bytes_ != inPlace_) ramFree(bytes_);
  bytes_ = nullptr;
  length_ = 0;
  internalType_ = flatItChar;
  // Resetting the long offset too makes isNull true again after clear.
  longOffset_ = noLongOffset;
}

KvStatus FlatDmlValue::set(const void* bytes, uint32_t length, uint32_t internalType) {
  clear();
  // Values of up to 32 bytes, length 0 included, live in inPlace_; so a zero-length value has
  // non-null bytes and is not NULL by isNull.
  bytes_ = length <= inPlaceBytes ? inPlace_ : static_cast<unsigned char*>(ramAlloc(length));
  if (!bytes_) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  if (length) std::memcpy(bytes_, bytes, length);
  length_ = length;
  internalType_ = internalType;
  return kvSuccess;
}

KvStatus flatDmlEvaluate(FlatStatement* statement, FlatSqlDesc* query, const FlatSelectField* target,
                         const FlatSelectField* value, FlatDmlValue* out) {
  // Because out starts as NULL, every helper that returns success early leaves a NULL value.
  out->clear();
  FlatSharedField* field = target->table->getShared()->getColumn(target->column);
  if (!field) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  if (value->isPlainColumn()) return columnValue(value, out);
  const uint8_t* code = value->code;
  // A lone marker is opParameter, a 16-bit marker number and opEnd at code[3]; this test comes
  // before the long/binary check so that parameters still reach those columns.
  if (code[0] == opParameter && code[3] == opEnd) return parameterValue(statement, flatOperandU16(code + 1), field, out);
  // Long and binary targets accept only the literal forms; every other target evaluates the
  // expression.
  if (field->isLong() || isBinarySqlType(field->getSqlType())) return literalValue(code, field, out);
  return computedValue(statement, query, target, code, out);
}

KvStatus flatDmlStore(FlatFileDesc* table, uint16_t column, const FlatDmlValue& value) {
  // A blank outer-join row accepts a NULL, or an empty value with no long offset, and writes
  // nothing; anything else fails.
  if (table->getTableFlags() & FlatFileDesc::tableBlankRow) {
    if (value.isNull() || (value.getLongOffset() == FlatDmlValue::noLongOffset && value.getLength() == 0))
      return kvSuccess;
    addFlatError(stateGeneral, msgBlankOuterJoinUpdate);
    return kvFailure;
  }
  // The table is flagged as changed before the store, even when the store then fails.
  table->getShared()->addFlags(FlatSharedDesc::flagChanged);
  // A value held in the long-value store is passed by offset with no bytes.
  if (value.getLongOffset() != FlatDmlValue::noLongOffset)
    return flatStoreColumn(table, column, nullptr, 0, value.getInternalType(), value.getLongOffset());
  // A value logged for a column that is not long is checked by the column
  // store itself, before it is logged.
  FlatSharedField* field = table->getShared()->getColumn(column);
  // checkValue runs here unless the store checks the value itself, which it does only for a known
  // non-long column when the connection is not writing directly.
  const bool checkedByStore = field && !field->isLong() && !table->getShared()->getConnection()->isWritingDirectly();
  if (!checkedByStore &&
      table->checkValue(column, value.getBytes(), value.getLength(), value.getInternalType()) != kvSuccess)
    return kvFailure;
  return flatStoreColumn(table, column, value.getBytes(), value.getLength(), value.getInternalType(),
                         FlatDmlValue::noLongOffset);
}
