// Or7Statement's parameters: each is bound by name (":V001" ...) to a buffer
// of its own in the external type its SQL type asks for, and the long
// literals taken out of the text are bound after them.
//
//   SQL type                   external type                 buffer bytes
//   CHAR                       97 CHARZ (zero-terminated)    size + 1, at most 2001
//   VARCHAR                    9 VARCHAR (2-byte length)     size + 2, at most 2002
//   BINARY, VARBINARY          15 VARRAW (2-byte length)     size + 2, at most 2002
//   numeric types              6 VARNUM (length byte)        22
//   DATE, TIME, TIMESTAMP      12 DATE                       7
//   LONGVARCHAR, LONGVARBINARY 94, 95 (4-byte length)        the value + 4
// Lengths in front of a value are in the machine's byte order.
//
// A text or binary value longer than its buffer goes whole as a LONG or
// LONG RAW value rather than cut: the buffer is never written past, and no
// shortened value is ever stored. A long value given in pieces longer than
// its declared size keeps what fits, with 01004. A NUMBER or DATE given as SQL_C_BINARY is the server's own
// form and is checked before it is sent: a VARNUM of at most 22 bytes whose
// length byte agrees (22003), a DATE of exactly 7 bytes of a valid date
// (22008).
#include "drivers/oracle/statement/or7_statement.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/oracle/connection/or7_connection.h"
#include "drivers/oracle/oracle_messages.h"
#include "drivers/oracle/statement/or7_values.h"

#include <cstring>

namespace {

// The byte sizes of the bind buffers. longMaxBytes is the most any one text or binary value may
// hold: encodeParam refuses more with tooLong, and collectLongPiece uses it as the bound when no
// size is declared.
enum : uint32_t {
  charMaxBytes = 2001,     // CHARZ: 2000 characters and the terminator
  varcharMaxBytes = 2002,  // VARCHAR, VARRAW: a 2-byte length and 2000 bytes
  longHeaderBytes = 4,
  longMaxBytes = 0x7FFFFFF0,
};

// Picks the external type a parameter is bound with, from its SQL type after BaseOdbc2SqlType. Any
// type not listed, the numeric ones among them, goes as VARNUM.
int16_t externalTypeOf(int16_t sqlType) {
  switch (BaseOdbc2SqlType(sqlType)) {
    case SQL_CHAR: return or7TypeCharz;
    case SQL_VARCHAR: return or7TypeVarchar;
    case SQL_BINARY:
    case SQL_VARBINARY: return or7TypeVarraw;
    case SQL_LONGVARCHAR: return or7TypeLongVarchar;
    case SQL_LONGVARBINARY: return or7TypeLongVarraw;
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP: return or7TypeDate;
    default: return or7TypeVarnum;
  }
}

// The precision plus the type's header, capped at the type's maximum. For example, CHAR(10) gives
// 11 and VARCHAR(3000) gives 3002, capped to 2002. The long types get only their 4-byte header
// here, because collectLongPiece sizes their buffers.
uint32_t bufferBytesOf(int16_t type, uint32_t precision) {
  switch (type) {
    case or7TypeCharz: return precision + 1 < charMaxBytes ? precision + 1 : charMaxBytes;
    case or7TypeVarchar:
    case or7TypeVarraw: return precision + 2 < varcharMaxBytes ? precision + 2 : varcharMaxBytes;
    case or7TypeDate: return or7DateBytes;
    case or7TypeVarnum: return or7VarnumMaxBytes;
    default: return longHeaderBytes;
  }
}

// The length is stored in the machine's byte order through memcpy, so at needs no alignment. It is
// cut to 16 bits, and callers pass at most 2000.
void putLength16(unsigned char* at, uint32_t length) {
  const uint16_t value = uint16_t(length);
  std::memcpy(at, &value, sizeof(value));
}

void putLength32(unsigned char* at, uint32_t length) { std::memcpy(at, &length, sizeof(length)); }

// Reports 22001 with the byte count filled into the message's %n1.
KvStatus tooLong(uint32_t most) {
  addOdbcError(stateRightTruncation, msgOr7ValueTooLong) << most;
  return kvFailure;
}

}  // namespace

// Every parameter of this statement is created as an Or7Param, which is what lets the static_casts
// elsewhere in this file hold.
BaseParam* Or7Statement::allocParam() { return new Or7Param(); }

// Only the indicators are set to null. Buffers and server bindings stay, so a later bind of the
// same buffer can skip obndra.
void Or7Statement::unbindParams() {
  for (uint16_t i = 0; i < paramCount_; ++i) {
    Or7Param* param = static_cast<Or7Param*>(params_[i]);
    if (!param) continue;
    param->indicator = -1;
  }
}

// obndra is skipped when the same address, size and external type are already bound. Any
// reallocation of the buffer changes data() and so forces a rebind. The indicator, length and code
// passed are the parameter's own fields, which stay in place for the server to use.
KvStatus Or7Statement::bindBuffer(uint16_t number, Or7Param* param) {
  if (param->boundAt == param->buffer.data() && param->boundBytes == param->bufferBytes &&
      param->boundType == param->externalType)
    return kvSuccess;
  const std::string name = or7PlaceholderName(number);
  if (obndra(&cda_, kvU(name.c_str()), -1, param->buffer.data(), int32_t(param->bufferBytes), param->externalType,
             -1, &param->indicator, &param->valueLength, &param->code, 0, nullptr, nullptr, -1, -1) != 0)
    return cursorError();
  param->boundAt = param->buffer.data();
  param->boundBytes = param->bufferBytes;
  param->boundType = param->externalType;
  return kvSuccess;
}

// boundLongs_ is rebuilt on every call. Each literal gets a 4-byte length in front and is bound to
// a placeholder numbered after the last parameter: with 3 parameters and 2 literals, these are
// numbers 4 and 5. No indicator is passed, so these values are never null.
KvStatus Or7Statement::bindLongLiterals() {
  boundLongs_.clear();
  for (const Or7LongLiteral& literal : text_.longs) {
    Or7LongLiteral bound;
    bound.type = literal.type == or7TypeLongRaw ? or7TypeLongVarraw : or7TypeLongVarchar;
    bound.bytes.assign(longHeaderBytes, '\0');
    putLength32(reinterpret_cast<unsigned char*>(&bound.bytes[0]), uint32_t(literal.bytes.size()));
    bound.bytes += literal.bytes;
    boundLongs_.push_back(std::move(bound));
  }
  // Binding waits until the vector is complete, because push_back can move the strings and so
  // change the addresses that obndra keeps.
  for (size_t i = 0; i < boundLongs_.size(); ++i) {
    const std::string name = or7PlaceholderName(uint32_t(paramCount_ + i + 1));
    Or7LongLiteral& bound = boundLongs_[i];
    if (obndra(&cda_, kvU(name.c_str()), -1, &bound.bytes[0], int32_t(bound.bytes.size()), bound.type, -1, nullptr,
               nullptr, nullptr, 0, nullptr, nullptr, -1, -1) != 0)
      return cursorError();
  }
  return kvSuccess;
}

// Long types are collected piece by piece. First and next pieces return before anything is bound,
// and only a whole value or the last piece is bound. Any other type is encoded into its fixed
// buffer and then bound.
KvStatus Or7Statement::bindParam(uint16_t parameter, void* value, int32_t length, int mode) {
  if (or7()->checkSession() != kvSuccess) return kvFailure;
  if (!cursorOpen_ || parameter == 0 || parameter > paramCount_ || !params_[parameter - 1]) {
    addOdbcError(stateInvalidParamNumber);
    return kvFailure;
  }
  Or7Param* param = static_cast<Or7Param*>(params_[parameter - 1]);
  // This is recomputed on every call, because encodeParam may have switched an oversize text or
  // binary value to a long type on an earlier call.
  param->externalType = externalTypeOf(param->sqlType);
  if (param->externalType == or7TypeLongVarchar || param->externalType == or7TypeLongVarraw) {
    if (collectLongPiece(parameter, param, value, length, mode) != kvSuccess) return kvFailure;
    if (mode == bindFirstPiece || mode == bindNextPiece) return kvSuccess;
  } else if (encodeParam(parameter, param, value, length) != kvSuccess) {
    return kvFailure;
  }
  if (bindBuffer(parameter, param) != kvSuccess) return kvFailure;
  // A statement whose columns wait for its parameters is described once
  // they are bound.
  return kvSuccess;
}

KvStatus Or7Statement::encodeParam(uint16_t parameter, Or7Param* param, void* value, int32_t length) {
  param->bufferBytes = bufferBytesOf(param->externalType, param->precision);
  // The buffer is reassigned only when its size changes. This keeps data() stable so that
  // bindBuffer can skip the rebind.
  if (param->buffer.size() != param->bufferBytes) param->buffer.assign(param->bufferBytes, 0);
  param->indicator = 0;
  param->valueLength = 0;
  const bool output = param->paramType == SQL_PARAM_OUTPUT;
  // Output-only, null and default values are all sent as null, with the buffer zeroed.
  if (output || length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM) {
    param->indicator = -1;
    std::memset(param->buffer.data(), 0, param->buffer.size());
    return kvSuccess;
  }
  unsigned char* buffer = param->buffer.data();
  // Binary C data for a type the connection handles is taken as the server's own byte form and
  // checked rather than converted.
  const bool rawBytes = param->cType == SQL_C_BINARY && or7()->isBinaryCTypeHandled(param->sqlType);
  switch (param->externalType) {
    case or7TypeVarnum: {
      if (rawBytes) {
        const uint8_t* number = nullptr;
        uint32_t numberLength = 0;
        unsigned char decimal[or7DecimalBytes];
        uint32_t decimalLength = 0;
        // A negative length counts as 0 bytes, which or7SplitVarnum then rejects.
        const uint32_t given = length < 0 ? 0 : uint32_t(length);
        if (!value || !or7SplitVarnum(static_cast<const uint8_t*>(value), given, &number, &numberLength) ||
            !or7DecodeNumber(number, numberLength, decimal, &decimalLength)) {
          addOdbcError(stateNumericRange, msgOr7BadBinaryNumber);
          return kvFailure;
        }
        std::memcpy(buffer, value, given);
        param->valueLength = uint16_t(given);
        return kvSuccess;
      }
      unsigned char decimal[baseDecimalHeaderBytes + 96];
      int32_t decimalLength = 0;
      if (convertCToInternal(parameter, value, length, itDecimal, decimal, &decimalLength, sizeof(decimal)) !=
          kvSuccess)
        return kvFailure;
      uint32_t numberLength = 0;
      // The number is written after the length byte, and valueLength counts that byte too. For
      // example, a 3-byte number gives buffer[0] = 3 and valueLength 4.
      switch (or7EncodeNumber(decimal, uint32_t(decimalLength), buffer + 1, &numberLength)) {
        case or7EncodeOk: break;
        // An exponent too small is reported as 22001, one too large as 22003; any other failure
        // gives the assignment state.
        case or7EncodeTooSmall:
          addOdbcError(stateRightTruncation, msgOr7ExponentTooSmall);
          return kvFailure;
        case or7EncodeTooLarge:
          addOdbcError(stateNumericRange, msgOr7ExponentTooLarge);
          return kvFailure;
        default:
          addOdbcError(stateAssignment);
          return kvFailure;
      }
      buffer[0] = uint8_t(numberLength);
      param->valueLength = uint16_t(numberLength + 1);
      return kvSuccess;
    }
    case or7TypeDate: {
      if (rawBytes) {
        SQL_TIMESTAMP_STRUCT check;
        if (!value || length != int32_t(or7DateBytes) || !or7DecodeDate(static_cast<const uint8_t*>(value), &check)) {
          addOdbcError(stateDatetimeOverflow, msgOr7BadBinaryDate);
          return kvFailure;
        }
        std::memcpy(buffer, value, or7DateBytes);
        param->valueLength = or7DateBytes;
        return kvSuccess;
      }
      SQL_TIMESTAMP_STRUCT stamp;
      // Zeroed first, so any fields the conversion leaves unset read as zero.
      std::memset(&stamp, 0, sizeof(stamp));
      int32_t stampLength = 0;
      if (convertCToInternal(parameter, value, length, itTimestamp, &stamp, &stampLength, sizeof(stamp)) !=
          kvSuccess)
        return kvFailure;
      if (!or7EncodeDate(stamp, buffer)) {
        addOdbcError(stateDatetimeOverflow, msgOr7BadDateValue) << int32_t(stamp.year);
        return kvFailure;
      }
      param->valueLength = or7DateBytes;
      return kvSuccess;
    }
    default:
      break;
  }
  // Text and bytes. A value longer than its type's buffer goes whole as a
  // LONG or LONG RAW value (a 4-byte length, then the bytes) instead of
  // being cut: the server takes it for a LONG column and refuses it with
  // its own error elsewhere.
  const bool binary = param->externalType == or7TypeVarraw;
  // Examples: VARCHAR(10) has bufferBytes 12, header 2 and most 10. CHAR(10) has bufferBytes 11,
  // header 0 and, after its terminator, most 10.
  const uint32_t header = param->externalType == or7TypeCharz ? 0 : 2;
  const uint32_t most = param->bufferBytes - header - (param->externalType == or7TypeCharz ? 1 : 0);
  // SQL_NTS is measured with strlen, and any other negative length counts as 0.
  uint64_t given = length >= 0 ? uint64_t(length) : 0;
  if (length == SQL_NTS && value) given = std::strlen(static_cast<const char*>(value));
  if (given > longMaxBytes) return tooLong(longMaxBytes);
  // The scratch space is large enough for either the given value or a full buffer, plus 64 bytes.
  // This lets a value that outgrows its buffer be converted whole.
  std::vector<unsigned char> scratch(size_t(given > most ? given : most) + 64);
  int32_t converted = 0;
  if (convertCToInternal(parameter, value, length, binary ? itBinary : itChar, scratch.data(), &converted,
                         uint32_t(scratch.size())) != kvSuccess)
    return kvFailure;
  if (converted < 0) converted = 0;
  // The text is converted to the data source's code set in place before it is measured, so the
  // comparison with most uses the converted length.
  if (!binary && connection_->toDataSource(param->sqlType, scratch.data(), uint32_t(converted)) != kvSuccess)
    return kvFailure;
  // The external type switches to a long type with a new, larger buffer. Its changed address makes
  // bindBuffer rebind, and bindParam recomputes the type on the next call.
  if (uint32_t(converted) > most) {
    param->externalType = binary ? or7TypeLongVarraw : or7TypeLongVarchar;
    param->bufferBytes = longHeaderBytes + uint32_t(converted);
    param->buffer.assign(param->bufferBytes, 0);
    putLength32(param->buffer.data(), uint32_t(converted));
    std::memcpy(param->buffer.data() + longHeaderBytes, scratch.data(), uint32_t(converted));
    return kvSuccess;
  }
  // The buffer holds most + 1 bytes, so a value of at most most bytes leaves room for the
  // terminator, which valueLength counts.
  if (param->externalType == or7TypeCharz) {
    std::memcpy(buffer, scratch.data(), uint32_t(converted));
    buffer[converted] = 0;
    param->valueLength = uint16_t(converted + 1);
  } else {
    putLength16(buffer, uint32_t(converted));
    std::memcpy(buffer + header, scratch.data(), uint32_t(converted));
    param->valueLength = uint16_t(converted + header);
  }
  return kvSuccess;
}

KvStatus Or7Statement::collectLongPiece(uint16_t parameter, Or7Param* param, void* value, int32_t length, int mode) {
  const bool binary = param->externalType == or7TypeLongVarraw;
  // The declared size bounds the value; none declared bounds nothing.
  const uint32_t most = param->precision && param->precision < longMaxBytes ? param->precision : longMaxBytes;
  // A whole value or a first piece starts afresh, with an empty value after the 4-byte header and
  // one spare byte.
  if (mode == bindWhole || mode == bindFirstPiece) {
    param->longBytes = 0;
    param->longCut = false;
    param->indicator = 0;
    param->buffer.assign(longHeaderBytes + 1, 0);
  }
  // The last piece carries no data: it only writes the collected length into the header and sets
  // the size that is bound.
  if (mode == bindLastPiece) {
    putLength32(param->buffer.data(), param->longBytes);
    param->bufferBytes = longHeaderBytes + param->longBytes;
    return kvSuccess;
  }
  if (length == SQL_NULL_DATA) {
    param->indicator = -1;
  } else if (param->paramType != SQL_PARAM_OUTPUT) {
    // A piece converted on its own: its text comes in from the
    // application's code set, or its hexadecimal digits become bytes.
    uint32_t pieceMost = length >= 0 ? uint32_t(length) : 0;
    if (length == SQL_NTS && value) pieceMost = uint32_t(std::strlen(static_cast<const char*>(value)));
    // A wide-character piece is given room for 3 bytes for every 2 bytes of input.
    if (param->cType == SQL_C_WCHAR) pieceMost = pieceMost / 2 * 3;
    std::vector<unsigned char> piece(size_t(pieceMost) + 8);
    int32_t converted = 0;
    if (convertCToInternal(parameter, value, length, binary ? itBinary : itChar, piece.data(), &converted,
                           uint32_t(piece.size())) != kvSuccess)
      return kvFailure;
    uint32_t take = converted > 0 ? uint32_t(converted) : 0;
    // Example: with most 100, 90 bytes kept and a 20-byte piece, 10 bytes are taken, longCut is
    // set and 01004 is raised. Later pieces then take 0 bytes and raise the warning again.
    if (uint64_t(param->longBytes) + take > most) {
      take = most - param->longBytes;
      param->longCut = true;
      addOdbcWarning(stateTruncated);
    }
    if (!binary && take && connection_->toDataSource(param->sqlType, piece.data(), take) != kvSuccess)
      return kvFailure;
    // resize keeps the earlier pieces and leaves one spare byte after the data.
    param->buffer.resize(longHeaderBytes + param->longBytes + take + 1);
    std::memcpy(param->buffer.data() + longHeaderBytes + param->longBytes, piece.data(), take);
    param->longBytes += take;
  }
  if (mode == bindWhole) {
    putLength32(param->buffer.data(), param->longBytes);
    param->bufferBytes = longHeaderBytes + param->longBytes;
  }
  return kvSuccess;
}

// After execution, the buffer of each output and input/output parameter is read by its external
// type. Text is converted to the driver's code set, and the value is handed to convertInternalToC
// for the application's C type. A null indicator only sets SQL_NULL_DATA, and only when the
// application gave a length pointer.
KvStatus Or7Statement::returnOutputParams() {
  for (uint16_t i = 0; i < paramCount_; ++i) {
    Or7Param* param = static_cast<Or7Param*>(params_[i]);
    if (!param || (param->paramType != SQL_PARAM_OUTPUT && param->paramType != SQL_PARAM_INPUT_OUTPUT)) continue;
    const uint16_t number = uint16_t(i + 1);
    if (param->indicator == -1) {
      if (param->length) *param->length = SQL_NULL_DATA;
      continue;
    }
    const unsigned char* buffer = param->buffer.data();
    const uint32_t size = uint32_t(param->buffer.size());
    KvStatus status = kvSuccess;
    switch (param->externalType) {
      case or7TypeCharz: {
        // The text runs up to the first zero byte, or fills the whole buffer when there is none.
        const void* end = std::memchr(buffer, 0, size);
        const uint32_t length = end ? uint32_t(static_cast<const unsigned char*>(end) - buffer) : size;
        std::string text(reinterpret_cast<const char*>(buffer), length);
        if (length && connection_->toDriver(param->sqlType, &text[0], length) != kvSuccess) return kvFailure;
        status = convertInternalToC(number, text.data(), int32_t(length), itChar);
        break;
      }
      case or7TypeVarchar:
      case or7TypeVarraw: {
        uint16_t length = 0;
        std::memcpy(&length, buffer, sizeof(length));
        // The stored length is clamped to the buffer's data area, so the copy never reads past it.
        if (uint32_t(length) + 2 > size) length = uint16_t(size - 2);
        std::string bytes(reinterpret_cast<const char*>(buffer + 2), length);
        const bool binary = param->externalType == or7TypeVarraw;
        if (!binary && length && connection_->toDriver(param->sqlType, &bytes[0], length) != kvSuccess)
          return kvFailure;
        status = convertInternalToC(number, bytes.data(), int32_t(length), binary ? itBinary : itChar);
        break;
      }
      case or7TypeVarnum: {
        const uint8_t* numberBytes = nullptr;
        uint32_t numberLength = 0;
        unsigned char decimal[or7DecimalBytes];
        uint32_t decimalLength = 0;
        // A length byte whose value plus 1 exceeds 22 gives a length of 0, which or7SplitVarnum
        // rejects, so the value is reported as unreadable.
        const uint32_t given = buffer[0] + 1u <= or7VarnumMaxBytes ? buffer[0] + 1u : 0;
        if (!or7SplitVarnum(buffer, given, &numberBytes, &numberLength) ||
            !or7DecodeNumber(numberBytes, numberLength, decimal, &decimalLength)) {
          addOdbcError(stateGeneral, msgOr7BadServerValue) << kvU("NUMBER");
          return kvFailure;
        }
        status = convertInternalToC(number, decimal, int32_t(decimalLength), itDecimal);
        break;
      }
      case or7TypeDate: {
        SQL_TIMESTAMP_STRUCT stamp;
        if (!or7DecodeDate(buffer, &stamp)) {
          addOdbcError(stateGeneral, msgOr7BadServerValue) << kvU("DATE");
          return kvFailure;
        }
        status = convertInternalToC(number, &stamp, int32_t(sizeof(stamp)), itTimestamp);
        break;
      }
      default:
        break;
    }
    // The loop stops at the first failed conversion. Parameters before it have already been
    // returned to the application.
    if (status != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}
