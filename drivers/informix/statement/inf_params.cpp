// InfStatement's parameters: each fills the input descriptor's entry of its
// marker (in text order among the converted literals) with the client type
// its SQL type asks for:
//
//   SQL type                        client type, sqllen                  value
//   CHAR                            CHAR, bytes + 1                      zero-terminated text
//   VARCHAR                         VARCHAR, bytes + 1                   zero-terminated text
//   NUMERIC, DECIMAL, BIGINT        DECIMAL, precision * 256 + scale     a decimal
//   INTEGER                         INTEGER, 4                           int32_t
//   SMALLINT, BIT, TINYINT          SMALLINT, 2                          int16_t
//   FLOAT, DOUBLE                   DECIMAL, 4351 (16 digits, floating)  a decimal
//   REAL                            DECIMAL, 2303 (8 digits, floating)   a decimal
//   DATE                            DATE, 4                              days since 1899-12-31
//   TIMESTAMP                       DATETIME YEAR TO FRACTION(5)         a datetime
//   LONGVARBINARY, LONGVARCHAR      BYTE, TEXT                           a locator over the value
//   BINARY, VARBINARY               BYTE                                 a locator over the value
// Any other SQL type is refused with S1C00 (1207).
//
// Text goes whole: a value longer than its declared size is sent as it is
// (the server holds the column to its size), never cut or written past a
// buffer. A DECIMAL, DATE or DATETIME given as SQL_C_BINARY is the client's
// own form and is checked before it is sent: exactly the structure's size,
// and a well-formed value (22003 for a decimal, 22008 for a date or
// datetime). Long values in pieces keep what their declared size holds,
// with 01004.
#include "drivers/informix/statement/inf_statement.h"

#include "base/convert/base_date.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/informix/connection/inf_connection.h"
#include "drivers/informix/informix_messages.h"
#include "drivers/informix/statement/inf_values.h"

#include <cstdio>
#include <cstring>

namespace {

enum : uint32_t { longMaxBytes = 0x7FFFFFF0 };

const int16_t timestampQualifier = infQualifier(19, infFieldYear, infFieldFraction5);
static_assert(infQualifier(19, infFieldYear, infFieldFraction5) == 4879, "YEAR TO FRACTION(5)");

// The bytes of a text value the application gave (SQL_NTS: up to its
// terminator); what a conversion into text can make of it at most.
uint64_t givenBytes(const BaseParam* param, const void* value, int32_t length) {
  uint64_t given = length >= 0 ? uint64_t(length) : 0;
  if (length == SQL_NTS && value) given = std::strlen(static_cast<const char*>(value));
  if (param->cType == SQL_C_WCHAR) given = given / 2 * 3;
  return given;
}

}  // namespace

void InfStatement::unbindParams() {
  for (InputValue& value : inputValues_) {
    value.bytes.clear();
    value.longData.clear();
    value.indicator = -1;
    value.locator = InfLocator{};
  }
}

KvStatus InfStatement::bindParam(uint16_t parameter, void* value, int32_t length, int mode) {
  if (parameter == 0 || parameter > markerEntries_.size() || markerEntries_[parameter - 1] >= inputValues_.size()) {
    addOdbcError(stateInvalidParamNumber);
    return kvFailure;
  }
  BaseParam* param = getParamRecord(parameter);
  if (!param) {
    addOdbcError(stateInvalidParamNumber);
    return kvFailure;
  }
  const uint16_t entryIndex = markerEntries_[parameter - 1];
  InputValue* input = &inputValues_[entryIndex];
  InfSqlvar* entry = &inputVars_[entryIndex];
  const int16_t sqlType = BaseOdbc2SqlType(param->sqlType);
  // BYTE is the server's one binary type: BINARY and VARBINARY values go
  // as BYTE too.
  if (sqlType == SQL_LONGVARBINARY || sqlType == SQL_LONGVARCHAR || sqlType == SQL_BINARY ||
      sqlType == SQL_VARBINARY)
    return collectLongPiece(parameter, param, input, entry, value, length, mode);
  return encodeParam(parameter, param, input, entry, value, length);
}

KvStatus InfStatement::encodeParam(uint16_t parameter, BaseParam* param, InputValue* input, InfSqlvar* entry,
                                   void* value, int32_t length) {
  const int16_t sqlType = BaseOdbc2SqlType(param->sqlType);
  const bool rawBytes = param->cType == SQL_C_BINARY && inf()->isBinaryCTypeHandled(sqlType);
  auto setEntry = [&](int16_t type, int32_t sqllen, uint32_t bytes) {
    entry->sqltype = type;
    entry->sqllen = sqllen;
    input->bytes.assign(bytes, 0);
    entry->sqldata = reinterpret_cast<char*>(input->bytes.data());
  };
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR: {
      const int16_t type = sqlType == SQL_CHAR ? infTypeChar : infTypeVarchar;
      if (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM) {
        setEntry(type, int32_t(param->precision) + 1, 1);
        input->indicator = -1;
        return kvSuccess;
      }
      const uint64_t given = givenBytes(param, value, length);
      if (given > longMaxBytes) {
        addOdbcError(stateRightTruncation, msgInfValueTooLong) << kvU("the parameter") << uint32_t(longMaxBytes);
        return kvFailure;
      }
      std::vector<unsigned char> scratch(size_t(given) + 64);
      int32_t converted = 0;
      if (convertCToInternal(parameter, value, length, itChar, scratch.data(), &converted,
                             uint32_t(scratch.size())) != kvSuccess)
        return kvFailure;
      if (converted < 0) converted = 0;
      if (converted && connection_->toDataSource(param->sqlType, scratch.data(), uint32_t(converted)) != kvSuccess)
        return kvFailure;
      const uint32_t room = (uint32_t(converted) > param->precision ? uint32_t(converted) : param->precision) + 1;
      setEntry(type, int32_t(room), room);
      std::memcpy(input->bytes.data(), scratch.data(), size_t(converted));
      input->indicator = 0;
      return kvSuccess;
    }
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_BIGINT:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_REAL: {
      int32_t sqllen = 0;
      if (sqlType == SQL_FLOAT || sqlType == SQL_DOUBLE) {
        sqllen = 16 * 256 + infFloatingScale;
      } else if (sqlType == SQL_REAL) {
        sqllen = 8 * 256 + infFloatingScale;
      } else {
        const uint32_t precision = param->precision ? (param->precision > 32 ? 32 : param->precision) : 16;
        const int16_t scale = param->scale < 0 ? 0 : (param->scale > int16_t(precision) ? int16_t(precision) : param->scale);
        sqllen = int32_t(precision * 256 + uint32_t(scale));
      }
      setEntry(infTypeDecimal, sqllen, sizeof(InfDecimal));
      if (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM) {
        input->indicator = -1;
        return kvSuccess;
      }
      InfDecimal decimal;
      std::memset(&decimal, 0, sizeof(decimal));
      if (rawBytes) {
        if (value && length == int32_t(sizeof(InfDecimal))) std::memcpy(&decimal, value, sizeof(decimal));
        if (!value || length != int32_t(sizeof(InfDecimal)) || !infDecimalIsValid(decimal) ||
            decimal.sign == infDecimalNull) {
          addOdbcError(stateNumericRange, msgInfBadBinaryDecimal) << uint32_t(sizeof(InfDecimal));
          return kvFailure;
        }
      } else if (sqlType == SQL_FLOAT || sqlType == SQL_DOUBLE || sqlType == SQL_REAL) {
        double real = 0;
        int32_t converted = 0;
        if (convertCToInternal(parameter, value, length, itDouble, &real, &converted, sizeof(real)) != kvSuccess)
          return kvFailure;
        if (deccvdbl(real, &decimal) != 0) {
          addOdbcError(stateNumericRange, msgInfValueExceedsLimits);
          return kvFailure;
        }
      } else {
        unsigned char text[baseDecimalHeaderBytes + 96];
        int32_t converted = 0;
        if (convertCToInternal(parameter, value, length, itDecimal, text, &converted, sizeof(text)) != kvSuccess)
          return kvFailure;
        if (converted < 0 || !infDecimalFromInternal(text, uint32_t(converted), &decimal)) {
          addOdbcError(stateNumericRange, msgInfValueExceedsLimits);
          return kvFailure;
        }
      }
      std::memcpy(input->bytes.data(), &decimal, sizeof(decimal));
      input->indicator = 0;
      return kvSuccess;
    }
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_BIT:
    case SQL_TINYINT: {
      const bool wide = sqlType == SQL_INTEGER;
      setEntry(wide ? infTypeInteger : infTypeSmallint, wide ? 4 : 2, wide ? 4 : 2);
      if (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM) {
        input->indicator = -1;
        return kvSuccess;
      }
      int32_t converted = 0;
      if (convertCToInternal(parameter, value, length, wide ? itSLong : itSShort, input->bytes.data(), &converted,
                             uint32_t(input->bytes.size())) != kvSuccess)
        return kvFailure;
      input->indicator = 0;
      return kvSuccess;
    }
    case SQL_DATE: {
      setEntry(infTypeDate, sizeof(InfDate), sizeof(InfDate));
      if (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM) {
        input->indicator = -1;
        return kvSuccess;
      }
      InfDate day = 0;
      if (rawBytes) {
        if (!value || length != int32_t(sizeof(InfDate))) {
          addOdbcError(stateDatetimeOverflow, msgInfBadBinaryDate) << uint32_t(sizeof(InfDate));
          return kvFailure;
        }
        std::memcpy(&day, value, sizeof(day));
      } else {
        DATE_STRUCT date{};
        int32_t converted = 0;
        if (convertCToInternal(parameter, value, length, itDate, &date, &converted, sizeof(date)) != kvSuccess)
          return kvFailure;
        day = BaseDateToJulian(date.year, date.month, date.day) - infDateOffset;
      }
      std::memcpy(input->bytes.data(), &day, sizeof(day));
      input->indicator = 0;
      return kvSuccess;
    }
    case SQL_TIMESTAMP: {
      param->precision = 25;
      param->scale = 5;
      setEntry(infTypeDatetime, timestampQualifier, sizeof(InfDtime));
      if (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM) {
        input->indicator = -1;
        return kvSuccess;
      }
      InfDtime stamp;
      std::memset(&stamp, 0, sizeof(stamp));
      if (rawBytes) {
        char check[infDtimeTextBytes + 1];
        std::memset(check, 0, sizeof(check));
        if (value && length == int32_t(sizeof(InfDtime))) std::memcpy(&stamp, value, sizeof(stamp));
        if (!value || length != int32_t(sizeof(InfDtime)) || stamp.qualifier != timestampQualifier ||
            !infDecimalIsValid(stamp.value) || dttoasc(&stamp, check) != 0) {
          addOdbcError(stateDatetimeOverflow, msgInfBadBinaryDatetime) << uint32_t(sizeof(InfDtime));
          return kvFailure;
        }
      } else {
        TIMESTAMP_STRUCT value0{};
        int32_t converted = 0;
        if (convertCToInternal(parameter, value, length, itTimestamp, &value0, &converted, sizeof(value0)) !=
            kvSuccess)
          return kvFailure;
        char text[96];
        std::snprintf(text, sizeof(text), "%04d-%02u-%02u %02u:%02u:%02u.%05u", int(value0.year),
                      unsigned(value0.month), unsigned(value0.day), unsigned(value0.hour), unsigned(value0.minute),
                      unsigned(value0.second), unsigned(value0.fraction / 10000));
        stamp.qualifier = timestampQualifier;
        const int32_t result = dtcvasc(text, &stamp);
        if (result != 0) {
          addOdbcError(stateDatetimeOverflow) << kvU(text);
          return kvFailure;
        }
      }
      std::memcpy(input->bytes.data(), &stamp, sizeof(stamp));
      input->indicator = 0;
      return kvSuccess;
    }
    default:
      addNativeResourceError(stateNotCapable, msgInfUnknownType);
      return kvFailure;
  }
}

KvStatus InfStatement::collectLongPiece(uint16_t parameter, BaseParam* param, InputValue* input, InfSqlvar* entry,
                                        void* value, int32_t length, int mode) {
  const bool binary = BaseOdbc2SqlType(param->sqlType) != SQL_LONGVARCHAR;
  // The declared size bounds the value; none declared bounds nothing.
  const uint32_t most = param->precision && param->precision < longMaxBytes ? param->precision : longMaxBytes;
  if (mode == bindWhole || mode == bindFirstPiece) {
    input->longData.clear();
    input->longCut = false;
    input->indicator = 0;
  }
  if (mode != bindLastPiece) {
    if (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM) {
      input->indicator = -1;
    } else {
      // A piece converted on its own: its text comes in from the
      // application's code set, or its hexadecimal digits become bytes
      // (22005 for a character that is none).
      std::vector<unsigned char> piece(size_t(givenBytes(param, value, length)) + 8);
      int32_t converted = 0;
      // The conversion holds a value to the declared size; a long value
      // without one is bounded by nothing, so the piece converts whole.
      const uint32_t declared = param->precision;
      if (!declared) param->precision = uint32_t(piece.size());
      const KvStatus status = convertCToInternal(parameter, value, length, binary ? itBinary : itChar, piece.data(),
                                                 &converted, uint32_t(piece.size()));
      param->precision = declared;
      if (status != kvSuccess) return kvFailure;
      uint32_t take = converted > 0 ? uint32_t(converted) : 0;
      if (uint64_t(input->longData.size()) + take > most) {
        take = most - uint32_t(input->longData.size());
        if (!input->longCut) addOdbcWarning(stateTruncated);
        input->longCut = true;
      }
      if (!binary && take && connection_->toDataSource(param->sqlType, piece.data(), take) != kvSuccess)
        return kvFailure;
      input->longData.insert(input->longData.end(), piece.begin(), piece.begin() + take);
    }
  }
  // The locator points at what was collected; the entry is complete after
  // the whole value or its last piece.
  input->locator = InfLocator{};
  input->locator.kind = infLocatorMemory;
  input->locator.type = binary ? infTypeByte : infTypeText;
  input->locator.indicator = input->indicator;
  input->locator.size = int32_t(input->longData.size());
  input->locator.bufferSize = int32_t(input->longData.size());
  input->locator.buffer = reinterpret_cast<char*>(input->longData.data());
  entry->sqltype = binary ? infTypeByte : infTypeText;
  entry->sqllen = int32_t(sizeof(InfLocator));
  entry->sqldata = reinterpret_cast<char*>(&input->locator);
  return kvSuccess;
}
