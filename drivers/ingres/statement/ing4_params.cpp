// Ing4Statement's input values: the parameters the application binds and
// the literals value replacement took out of a repeated statement, each an
// entry of the input descriptor.
//
//   SQL type                          Ingres type, length
//   CHAR, VARCHAR                     -21 (nullable VARCHAR), the text's length
//   NUMERIC, DECIMAL, FLOAT, DOUBLE   -31 (nullable FLOAT), 8, a double
//   REAL                              -31, 4, a float
//   INTEGER                           -30 (nullable INTEGER), 4
//   SMALLINT, TINYINT                 -30, 2
//   DATE, TIMESTAMP                   -20 (nullable CHAR), 25: "dd-Mon-yyyy hh:mm:ss" and four blanks
//   any other                         S1000, 6059
// A replaced literal is a VARCHAR (a quoted string), a FLOAT (a number) or a
// NULL VARCHAR. Texts pass through the translation library; a text longer
// than a descriptor entry can say (32767 bytes) is refused (22001, 1225).
#include "drivers/ingres/statement/ing4_statement.h"

#include "base/convert/base_num_convert.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/ingres/connection/ing4_connection.h"
#include "drivers/ingres/ingres_messages.h"
#include "drivers/ingres/statement/ing4_replace.h"
#include "drivers/ingres/statement/ing4_values.h"

#include <cstring>

namespace {

enum : uint32_t { maxTextBytes = 32767 };

KvStatus textInput(const unsigned char* text, uint32_t length, int16_t* type, int16_t* sqllen,
                   std::vector<unsigned char>* data) {
  // The check runs before any output is written, so on refusal *type, *sqllen and *data keep what
  // they held before the call.
  if (length > maxTextBytes) {
    addNativeResourceError(stateRightTruncation, msgIng4ValueTooLong) << uint32_t(maxTextBytes);
    return kvFailure;
  }
  *type = -ing4TypeVarchar;
  *sqllen = int16_t(length);
  // Zero-fills room for a two-byte length prefix and the text, with no terminator: a 3-byte text
  // gives 5 bytes, sqllen 3, and an empty text gives only the zero prefix.
  data->assign(size_t(length) + 2, 0);
  const uint16_t prefix = uint16_t(length);
  // The prefix is copied from a uint16_t, so it is in the host's byte order.
  std::memcpy(data->data(), &prefix, sizeof(prefix));
  // Skipped for an empty text, which leaves the entry as the bare prefix.
  if (length) std::memcpy(data->data() + 2, text, length);
  return kvSuccess;
}

}  // namespace

// Rebuilds inputs_ from nothing, one entry per literal and in the literals' order, so entry i is
// the value for the i-th "?" of the replaced text. A failure returns at once and leaves inputs_
// with only the entries built so far.
KvStatus Ing4Statement::literalInputs(const std::vector<Ing4Literal>& literals) {
  inputs_.clear();
  for (const Ing4Literal& literal : literals) {
    Input input;
    switch (literal.kind) {
      case Ing4Literal::text:
        // No translation happens here: prepareCompile translated the whole text before the
        // literals were taken out of it.
        if (textInput(kvU(literal.value.c_str()), uint32_t(literal.value.size()), &input.type, &input.length,
                      &input.data) != kvSuccess)
          return kvFailure;
        break;
      case Ing4Literal::number: {
        double value = 0;
        // The number as written, sign included, becomes a double: "-12" gives -12.0 in 8 bytes. A
        // number the conversion refuses fails the whole call.
        if (BaseConvertNum(itChar, literal.value.data(), int32_t(literal.value.size()), itDouble, &value, nullptr, 0,
                           0, 0) != kvSuccess)
          return kvFailure;
        input.type = -ing4TypeFloat;
        input.length = 8;
        input.data.assign(8, 0);
        std::memcpy(input.data.data(), &value, sizeof(value));
        break;
      }
      // A replaced NULL is an empty VARCHAR, just its zero prefix, with indicator -1 marking it
      // null.
      case Ing4Literal::null:
        input.type = -ing4TypeVarchar;
        input.length = 0;
        input.data.assign(2, 0);
        input.indicator = -1;
        break;
    }
    inputs_.push_back(std::move(input));
  }
  return kvSuccess;
}

// Builds a fresh descriptor over inputs_ on every call; its data and indicator pointers point into
// the entries of inputs_, so the area is only good while inputs_ is left alone. Null when there
// are no inputs, which runPlain takes as "no input descriptor".
Ing4Sqlda* Ing4Statement::inputArea() {
  if (inputs_.empty()) return nullptr;
  const size_t bytes = ing4SqldaBytes(int16_t(inputs_.size()));
  // Rounds the byte count up to whole 8-byte words, zero-filled; 100 bytes gives 13 words.
  inputBytes_.assign((bytes + 7) / 8, 0);
  Ing4Sqlda* area = reinterpret_cast<Ing4Sqlda*>(inputBytes_.data());
  std::memcpy(area->sqldaid, "SQLDA   ", 8);
  area->sqldabc = int32_t(bytes);
  // sqln and sqld are the same: the area holds exactly the entries it describes.
  area->sqln = int16_t(inputs_.size());
  area->sqld = int16_t(inputs_.size());
  for (size_t i = 0; i < inputs_.size(); ++i) {
    Ing4SqlVar& entry = area->sqlvar[i];
    entry.sqltype = inputs_[i].type;
    entry.sqllen = inputs_[i].length;
    entry.sqldata = inputs_[i].data.data();
    // The server reads nullness through this pointer, so the -1 set for a null value reaches it.
    entry.sqlind = &inputs_[i].indicator;
  }
  return area;
}

void Ing4Statement::unbindParams() {
  // Replaced literals belong to the statement's text; only parameters go.
  if (!repeated_ || paramCount_) inputs_.clear();
  // inputBytes_ holds pointers into inputs_, and inputArea builds it again on each run, so it is
  // always dropped.
  inputBytes_.clear();
}

// parameter is 1-based and fills inputs_[parameter - 1]. A value is null when length is
// SQL_NULL_DATA or value is null. The numeric cases return straight from their conversion when not
// null.
KvStatus Ing4Statement::bindParam(uint16_t parameter, void* value, int32_t length, int mode) {
  if (parameter == 0 || parameter > paramCount_ || !params_[parameter - 1]) {
    addOdbcError(stateInvalidParamNumber);
    return kvFailure;
  }
  // Grows inputs_ to the parameter count so parameters can be bound in any order; entries not
  // bound yet keep their default values.
  if (inputs_.size() < paramCount_) inputs_.resize(paramCount_);
  BaseParam* param = params_[parameter - 1];
  Input& input = inputs_[parameter - 1];
  // Cleared on every bind so that a null from an earlier bind does not stick to the new value.
  input.indicator = 0;
  const int16_t sqlType = BaseOdbc2SqlType(param->sqlType);
  const bool isNull = length == SQL_NULL_DATA || value == nullptr;
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR: {
      if (isNull) break;
      // A negative length other than SQL_NULL_DATA sizes the buffer as if it were 0, and lengths
      // above 4 × 32767 are capped. The buffer is three times the given length plus 16: a length
      // of 10 gives 46 bytes.
      uint64_t given = length >= 0 ? uint64_t(length) : 0;
      if (given > maxTextBytes * 4) given = maxTextBytes * 4;
      std::vector<unsigned char> text(size_t(given) * 3 + 16);
      int32_t converted = 0;
      if (convertCToInternal(parameter, value, length, itChar, text.data(), &converted, uint32_t(text.size())) !=
          kvSuccess)
        return kvFailure;
      // A negative converted count is taken as an empty text.
      if (converted < 0) converted = 0;
      // Translation works in place on the converted bytes and only when there are any.
      if (converted && connection_->toDataSource(param->sqlType, text.data(), uint32_t(converted)) != kvSuccess)
        return kvFailure;
      // The length limit is checked after translation, on the bytes that are sent.
      return textInput(text.data(), uint32_t(converted), &input.type, &input.length, &input.data);
    }
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_REAL: {
      // REAL is sent as a 4-byte float and the others as an 8-byte double, both in an 8-byte
      // buffer. A null keeps the zeroed buffer and the type set here, and goes on to the null
      // block below.
      const bool single = sqlType == SQL_REAL;
      input.type = -ing4TypeFloat;
      input.length = single ? 4 : 8;
      input.data.assign(8, 0);
      if (isNull) break;
      int32_t converted = 0;
      return convertCToInternal(parameter, value, length, single ? itFloat : itDouble, input.data.data(), &converted,
                                8);
    }
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT: {
      // Only INTEGER is sent in 4 bytes; SMALLINT and TINYINT both go as a 2-byte short in a
      // 4-byte buffer.
      const bool wide = sqlType == SQL_INTEGER;
      input.type = -ing4TypeInteger;
      input.length = wide ? 4 : 2;
      input.data.assign(4, 0);
      if (isNull) break;
      int32_t converted = 0;
      return convertCToInternal(parameter, value, length, wide ? itSLong : itSShort, input.data.data(), &converted,
                                4);
    }
    case SQL_DATE:
    case SQL_TIMESTAMP: {
      input.type = -ing4TypeChar;
      input.length = ing4DateTextChars;
      // One byte more than the entry's length, all zero, so the text is terminated.
      input.data.assign(ing4DateTextChars + 1, 0);
      if (isNull) break;
      SQL_TIMESTAMP_STRUCT stamp;
      std::memset(&stamp, 0, sizeof(stamp));
      int32_t converted = 0;
      if (convertCToInternal(parameter, value, length, itTimestamp, &stamp, &converted, sizeof(stamp)) != kvSuccess)
        return kvFailure;
      char text[ing4StampTextChars + 1];
      // A timestamp the formatter refuses is a datetime overflow, reported with its year.
      if (!ing4FormatStamp(stamp, text)) {
        addNativeResourceError(stateDatetimeOverflow, msgIng4BadDateValue) << int32_t(stamp.year);
        return kvFailure;
      }
      // Copies the formatted text without its terminator; the remaining bytes up to the entry's
      // length keep what assign left in them.
      std::memcpy(input.data.data(), text, ing4StampTextChars);
      // Translated in place as CHAR text, whatever the parameter's own SQL type.
      if (connection_->toDataSource(SQL_CHAR, input.data.data(), ing4StampTextChars) != kvSuccess) return kvFailure;
      break;
    }
    default:
      addOdbcError(stateGeneral, msgSqlTypeNotSupported);
      return kvFailure;
  }
  // The CHAR and VARCHAR cases break before setting a type, so a null text keeps the type of an
  // earlier bind, or becomes a nullable VARCHAR when the type is still 0. It also gets at least
  // the two bytes of a prefix.
  if (isNull) {
    if (input.type == 0) input.type = -ing4TypeVarchar;
    if (input.data.size() < 2) input.data.assign(2, 0);
    input.indicator = -1;
  }
  return kvSuccess;
}
