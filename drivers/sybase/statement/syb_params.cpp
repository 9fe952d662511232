// SybStatement's parameters: each value is made into Client-Library's form
// for ct_param, or, where the statement's parameters are written into its
// text (a cursor's, or a statement with a long value outside a procedure
// call), into an SQL literal.
//
//   SQL type                   Client-Library type   value
//   CHAR, VARCHAR              CHAR (LONGCHAR past   text
//                              255 bytes)
//   NUMERIC, DECIMAL, BIGINT   NUMERIC               text, then cs_convert
//   INTEGER / SMALLINT         INT / SMALLINT
//   TINYINT / BIT              TINYINT / BIT
//   FLOAT, DOUBLE / REAL       FLOAT / REAL
//   DATE, TIME, TIMESTAMP      CHAR (26)             text
//   BINARY, VARBINARY          BINARY (LONGBINARY    bytes
//                              past 255 bytes)
//   LONGVARCHAR                LONGCHAR              text
//   LONGVARBINARY              LONGCHAR              the bytes in hexadecimal
//   others                                           S1C00
// A literal is NULL, 0x and the bytes in hexadecimal for binary types, or
// the value as text in apostrophes (an apostrophe inside doubled).
#include "drivers/sybase/statement/syb_statement.h"

#include "base/handles/base_messages.h"
#include "drivers/sybase/connection/syb_connection.h"
#include "drivers/tsql/tsql_message_ids.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

bool isBinary(int16_t type) { return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY; }
bool isLong(int16_t type) { return type == SQL_LONGVARCHAR || type == SQL_LONGVARBINARY; }

std::string hex(const unsigned char* bytes, size_t length) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

}  // namespace

void SybStatement::unbindParams() {
  pieces_.release();
  for (uint16_t i = 0; i < paramCount_ && i < paramCapacity_; ++i) {
    SybParam* param = static_cast<SybParam*>(params_[i]);
    if (!param) continue;
    std::vector<unsigned char>().swap(param->buffer);
    param->literal.clear();
    param->valueLength = -1;
  }
}

KvStatus SybStatement::bindParam(uint16_t parameter, void* value, int32_t length, int mode) {
  if (parameter == 0 || parameter > paramCount_ || !params_[parameter - 1]) {
    addOdbcError(stateInvalidParamNumber);
    return kvFailure;
  }
  // A long value supplied at execution: its pieces are joined, then it is
  // made ready whole (into the parameter's own buffer).
  bool whole = false;
  if (pieces_.take(parameter, mode, &value, &length, &whole) != kvSuccess) return kvFailure;
  if (!whole) return kvSuccess;
  if (parameter == 1) {
    // The way this execution's parameters go: into the text for a cursor
    // (declared on its text) and for a long value outside a procedure call.
    paramsInText_ = (cursorFlags_ & cursorThrough) != 0;
    if (!(stmtFlags_ & stmtRpc))
      for (uint16_t i = 0; i < paramCount_; ++i)
        if (params_[i] && isLong(BaseOdbc2SqlType(params_[i]->sqlType))) paramsInText_ = true;
  }
  SybParam* param = static_cast<SybParam*>(params_[parameter - 1]);
  param->inText = false;
  param->literal.clear();
  param->buffer.clear();
  param->valueLength = -1;
  std::memset(&param->format, 0, sizeof(param->format));
  // "? =": parameter 1 only receives the return status.
  if (parameter == 1 && (stmtFlags_ & stmtReturnStatus)) return kvSuccess;
  const bool output = param->paramType == SQL_PARAM_OUTPUT;
  const bool null = !output && (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM);
  const int16_t sqlType = BaseOdbc2SqlType(param->sqlType);
  param->format.status = param->paramType == SQL_PARAM_INPUT ? CS_INPUTVALUE : CS_RETURN;
  param->format.count = 1;

  // The value as text or bytes; text for the client library (not written
  // into the statement's text, which goes over whole) in its character set.
  auto asText = [&](bool binary, std::string* out, bool forClient) -> KvStatus {
    uint64_t given = length >= 0 ? uint64_t(length) : 0;
    if (given > tsqlMaxSentBytes) {
      addOdbcError(stateRightTruncation, msgTsqlValueTooLong) << uint32_t(parameter) << tsqlMaxSentBytes;
      return kvFailure;
    }
    std::vector<unsigned char> scratch(size_t(given) * 2 + 128);
    int32_t converted = 0;
    if (convertCToInternal(parameter, value, length, binary ? itBinary : itChar, scratch.data(), &converted,
                           uint32_t(scratch.size())) != kvSuccess)
      return kvFailure;
    if (converted < 0) converted = 0;
    out->assign(reinterpret_cast<const char*>(scratch.data()), size_t(converted));
    if (!binary && !out->empty() && connection_->toDataSource(sqlType, &(*out)[0], uint32_t(out->size())) != kvSuccess)
      return kvFailure;
    if (!binary && forClient) *out = syb()->toClient(*out);
    return kvSuccess;
  };

  if (paramsInText_ && !(stmtFlags_ & stmtRpc)) {
    param->inText = true;
    if (null || output) {
      param->literal = "NULL";
      return kvSuccess;
    }
    std::string text;
    if (asText(isBinary(sqlType), &text, false) != kvSuccess) return kvFailure;
    if (isBinary(sqlType)) {
      param->literal = text.empty() ? "NULL" : "0x" + hex(reinterpret_cast<const unsigned char*>(text.data()), text.size());
      return kvSuccess;
    }
    param->literal = "'";
    for (char c : text) {
      param->literal.push_back(c);
      if (c == '\'') param->literal.push_back('\'');
    }
    param->literal.push_back('\'');
    return kvSuccess;
  }

  auto fixed = [&](CS_INT type, InternalType internal, uint32_t size) -> KvStatus {
    param->format.datatype = type;
    param->format.maxlength = CS_INT(size);
    param->buffer.assign(size, 0);
    if (null || output) return kvSuccess;
    int32_t converted = 0;
    unsigned char scratch[16] = {0};
    if (convertCToInternal(parameter, value, length, internal, scratch, &converted, sizeof(scratch)) != kvSuccess)
      return kvFailure;
    std::memcpy(param->buffer.data(), scratch, size);
    param->valueLength = CS_INT(size);
    return kvSuccess;
  };
  const uint32_t columnSize = param->precision ? param->precision : 1;
  // The width a parameter is declared with: its value's length, or the
  // column size the application gave when that is more, but never more
  // than a value this driver sends may be (a column size near 4 GB, or
  // doubled for hexadecimal text, made a negative maxlength).
  auto declared = [](size_t valueLength, uint64_t columnWidth) -> CS_INT {
    const uint64_t width = std::max<uint64_t>(valueLength, std::min<uint64_t>(columnWidth, tsqlMaxSentBytes));
    return CS_INT(std::min<uint64_t>(width, uint64_t(INT32_MAX)));
  };

  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_LONGVARCHAR: {
      const bool date = sqlType == SQL_DATE || sqlType == SQL_TIME || sqlType == SQL_TIMESTAMP;
      std::string text;
      if (!null && !output && asText(false, &text, true) != kvSuccess) return kvFailure;
      // A CHAR value goes whole in at most sybMaxShortValue bytes (TDS 5.0
      // cuts a longer one): past that, as a long character value.
      param->format.datatype =
          sqlType == SQL_LONGVARCHAR || text.size() > sybMaxShortValue ? CS_LONGCHAR_TYPE : CS_CHAR_TYPE;
      const uint32_t size = date ? 26 : columnSize;
      param->format.maxlength = declared(text.size(), size);
      if (null || output) {
        param->buffer.assign(1, 0);
        return kvSuccess;
      }
      param->buffer.assign(text.begin(), text.end());
      if (param->buffer.empty()) param->buffer.push_back(0);
      param->valueLength = CS_INT(text.size());
      return kvSuccess;
    }
    case SQL_LONGVARBINARY: {
      param->format.datatype = CS_LONGCHAR_TYPE;
      std::string bytes;
      if (!null && !output && asText(true, &bytes, false) != kvSuccess) return kvFailure;
      const std::string text = hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
      param->format.maxlength = declared(text.size(), uint64_t(columnSize) * 2);
      param->buffer.assign(text.begin(), text.end());
      if (param->buffer.empty()) param->buffer.push_back(0);
      if (!null && !output) param->valueLength = CS_INT(text.size());
      return kvSuccess;
    }
    case SQL_BINARY:
    case SQL_VARBINARY: {
      std::string bytes;
      if (!null && !output && asText(true, &bytes, false) != kvSuccess) return kvFailure;
      // As for CHAR: a longer value would be cut.
      param->format.datatype = bytes.size() > sybMaxShortValue ? CS_LONGBINARY_TYPE : CS_BINARY_TYPE;
      param->format.maxlength = declared(bytes.size(), columnSize);
      param->buffer.assign(bytes.begin(), bytes.end());
      if (param->buffer.empty()) param->buffer.push_back(0);
      if (!null && !output) param->valueLength = CS_INT(bytes.size());
      return kvSuccess;
    }
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_BIGINT: {
      param->format.datatype = CS_NUMERIC_TYPE;
      param->format.precision = sqlType == SQL_BIGINT ? 19 : CS_INT(param->precision ? param->precision : 18);
      if (param->format.precision > 38) param->format.precision = 38;
      param->format.scale = sqlType == SQL_BIGINT || param->scale < 0 ? 0 : CS_INT(param->scale);
      if (param->format.scale > param->format.precision) param->format.scale = param->format.precision;
      param->format.maxlength = CS_INT(sizeof(CS_NUMERIC));
      param->buffer.assign(sizeof(CS_NUMERIC), 0);
      if (null || output) return kvSuccess;
      std::string text;
      if (asText(false, &text, false) != kvSuccess) return kvFailure;
      CS_DATAFMT from;
      std::memset(&from, 0, sizeof(from));
      from.datatype = CS_CHAR_TYPE;
      from.maxlength = CS_INT(text.size());
      CS_INT converted = 0;
      if (cs_convert(syb()->getContext(), &from, &text[0], &param->format, param->buffer.data(), &converted) !=
          CS_SUCCEED) {
        syb()->reportLibraryMessages();
        if (!KvErrorKeeper::getErrorList() || KvErrorKeeper::getErrorList()->getErrorsMix() == mixNone ||
            KvErrorKeeper::getErrorList()->getErrorsMix() == mixWarnings)
          addOdbcError(stateNumericRange);
        return kvFailure;
      }
      param->valueLength = CS_INT(sizeof(CS_NUMERIC));
      return kvSuccess;
    }
    case SQL_INTEGER: return fixed(CS_INT_TYPE, itSLong, 4);
    case SQL_SMALLINT: return fixed(CS_SMALLINT_TYPE, itSShort, 2);
    case SQL_TINYINT: return fixed(CS_TINYINT_TYPE, itUTinyInt, 1);
    case SQL_BIT: return fixed(CS_BIT_TYPE, itBit, 1);
    case SQL_FLOAT:
    case SQL_DOUBLE: return fixed(CS_FLOAT_TYPE, itDouble, 8);
    case SQL_REAL: return fixed(CS_REAL_TYPE, itFloat, 4);
    default: break;
  }
  addOdbcError(stateNotCapable);
  return kvFailure;
}
