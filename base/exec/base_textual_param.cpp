// textualBindParam: for data sources without parameters, a parameter's
// value is written into the statement's text as an SQL literal over its
// "?" marker. The execute step fills sqlText_ with the prepared text before
// the values of a row arrive; parameters come in ascending order, so the
// place of marker n is its place in the prepared text moved by what the
// literals before it added.
//
//   value                             written as
//   SQL_NULL_DATA                     NULL
//   SQL_C_CHAR for CHAR, VARCHAR,     'text' in ANSI (quotes doubled; cut
//   LONGVARCHAR                       to the precision in characters with
//                                     01004)
//   SQL_C_CHAR for DATE, TIME,        'text' as it stands, in ANSI
//   TIMESTAMP
//   SQL_C_DOUBLE, SQL_C_FLOAT for     " 0.33333333333333331E0 ": the
//   FLOAT, REAL, DOUBLE               digits that read back as the same
//                                     value (17, 9), E0 added to a long
//                                     number without exponent
//   anything else                     converted to text first, then
//     FLOAT, REAL, DOUBLE               " 1234567890E0 " (E0 added to a
//                                       long number without exponent)
//     TINYINT ... SMALLINT, NUMERIC,    " 123 "
//     DECIMAL, BIGINT
//     CHAR, VARCHAR, LONGVARCHAR        'text'
//     DATE, TIME, TIMESTAMP, BIT,       the driver's literal form
//     binary types                      (expandNativeEscape)
#include "base/statement/base_statement.h"

#include "base/convert/base_convert.h"
#include "base/handles/base_app_text.h"
#include "base/results/base_field.h"
#include "base/handles/base_messages.h"
#include "base/statement/base_sql_string.h"
#include "util/containers/str_functions.h"
#include "util/memory/ram.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool isCharSqlType(int16_t type) { return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR; }
bool isBinarySqlType(int16_t type) {
  return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// Bytes of a zero-terminated text in a buffer of bufferSize bytes (<= 0:
// unknown, the application promised a terminator).
SQLLEN boundedTextLength(const void* value, SQLLEN bufferSize) {
  if (bufferSize <= 0) return SQLLEN(std::strlen(static_cast<const char*>(value)));
  const void* end = std::memchr(value, 0, size_t(bufferSize));
  return end ? static_cast<const char*>(end) - static_cast<const char*>(value) : bufferSize;
}

// The escape kind whose native literal the driver writes for sqlType.
bool nativeLiteralOf(int16_t sqlType, EscapeType* type) {
  switch (sqlType) {
    case SQL_DATE: *type = escapeDate; return true;
    case SQL_TIME: *type = escapeTime; return true;
    case SQL_TIMESTAMP: *type = escapeTimestamp; return true;
    case SQL_BIT: *type = escapeBit; return true;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: *type = escapeBinary; return true;
    default: return false;
  }
}

// Appends text to out in quotes, a quote inside doubled (a DBCS trail byte
// that looks like one left alone).
void appendQuoted(std::string* out, const unsigned char* text, uint32_t length) {
  const size_t at = out->size();
  out->resize(at + strQuotedLength(text, length, '\''));
  unsigned char* end = strPutQuoted(reinterpret_cast<unsigned char*>(&(*out)[at]), text, length, '\'');
  out->resize(size_t(end - reinterpret_cast<unsigned char*>(&(*out)[0])));
}

}  // namespace

KvStatus BaseStatement::textualLiteral(uint16_t parameter, const void* value, SQLLEN length, std::string* out) {
  out->clear();
  BaseParam* param = getParamRecord(parameter);
  if (!param) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  if (length == SQL_NULL_DATA) {
    *out = "NULL";
    return kvSuccess;
  }
  if (param->cType == SQL_C_CHAR && (isCharSqlType(param->sqlType) || param->sqlType == SQL_DATE ||
                                     param->sqlType == SQL_TIME || param->sqlType == SQL_TIMESTAMP)) {
    SQLLEN bytes = length == SQL_NTS ? boundedTextLength(value, param->bufferSize) : length;
    if (bytes < 0 || bytes > SQLLEN(INT32_MAX / 2)) {
      addOdbcError(stateStringLength, msgNegativeParamLength) << uint32_t(parameter);
      return kvFailure;
    }
    // The application's text comes in as ANSI first, so that the precision
    // (in characters) cuts between characters.
    KvRamPtr<unsigned char> ansi(static_cast<unsigned char*>(ramAlloc(uint32_t(bytes) + 1)));
    if (!ansi) return kvFailure;
    uint32_t ansiBytes = 0;
    if (baseTextFromApp(static_cast<const unsigned char*>(value), uint32_t(bytes), ansi.get(), &ansiBytes) !=
        kvSuccess)
      return kvFailure;
    if (isCharSqlType(param->sqlType) && param->precision && ansiBytes > param->precision) {
      ansiBytes = uint32_t(param->precision);
      addOdbcWarning(stateTruncated, msgParamTruncated) << uint32_t(parameter);
    }
    appendQuoted(out, ansi.get(), ansiBytes);
    return kvSuccess;
  }
  if ((param->sqlType == SQL_FLOAT || param->sqlType == SQL_REAL || param->sqlType == SQL_DOUBLE) &&
      (param->cType == SQL_C_DOUBLE || param->cType == SQL_C_FLOAT) && value) {
    // A binary floating-point value is written with the digits that read
    // back as the same value (17 for a double, 9 for a single); the
    // framework's text of one keeps 15 and would change it.
    double number = 0;
    if (param->cType == SQL_C_DOUBLE) {
      std::memcpy(&number, value, sizeof(number));
    } else {
      float single = 0;
      std::memcpy(&single, value, sizeof(single));
      number = single;
    }
    if (!std::isfinite(number)) {
      addOdbcError(stateNumericRange);
      return kvFailure;
    }
    char digits[40];
    const int count =
        std::snprintf(digits, sizeof(digits), param->cType == SQL_C_DOUBLE ? "%.17g" : "%.9g", number);
    out->push_back(' ');
    out->append(digits, size_t(count));
    if (count > 9 && !std::strpbrk(digits, "eE")) out->append("E0");
    out->push_back(' ');
    return kvSuccess;
  }
  // The value as text: 512 bytes, or room for a long text or binary value
  // (twice its length where binary goes out as hexadecimal).
  uint32_t room = 512;
  const bool variable = param->cType == SQL_C_CHAR || param->cType == SQL_C_BINARY || param->cType == SQL_C_WCHAR;
  if (variable && length > 256) {
    if (length > SQLLEN(INT32_MAX / 2 - 2)) {
      addOdbcError(stateStringLength, msgNegativeParamLength) << uint32_t(parameter);
      return kvFailure;
    }
    room = uint32_t(length) + 2;
    if (param->cType == SQL_C_BINARY && isBinarySqlType(param->sqlType)) room = 2 * uint32_t(length) + 2;
  }
  KvRamPtr<unsigned char> text(static_cast<unsigned char*>(ramAlloc(room)));
  if (!text) return kvFailure;
  int32_t textLength = 0;
  if (convertCToInternal(parameter, value, length, itChar, text.get(), &textLength, room) != kvSuccess)
    return kvFailure;
  const char* digits = reinterpret_cast<const char*>(text.get());
  EscapeType escape = escapeDate;
  switch (param->sqlType) {
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      out->push_back(' ');
      out->append(digits, size_t(textLength));
      if (textLength > 9 && !std::memchr(digits, 'E', size_t(textLength)) &&
          !std::memchr(digits, 'e', size_t(textLength)))
        out->append("E0");
      out->push_back(' ');
      return kvSuccess;
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
      out->push_back(' ');
      out->append(digits, size_t(textLength));
      out->push_back(' ');
      return kvSuccess;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
      appendQuoted(out, text.get(), uint32_t(textLength));
      return kvSuccess;
    default: break;
  }
  if (!nativeLiteralOf(param->sqlType, &escape)) {
    // Every SQL type a binding accepts is written above; a marker is never
    // left out of the text.
    addOdbcError(stateSqlType);
    return kvFailure;
  }
  // The driver reads the literal's text and writes its own form of it.
  KvString native;
  if (native.initialize(text.get(), uint32_t(textLength)) != kvSuccess) return kvFailure;
  {
    KvReplaceString rewrite(&native);
    if (connection_->expandNativeEscape(&rewrite, uint32_t(textLength), escape, fnNone) != kvSuccess)
      return kvFailure;
    if (rewrite.getLength() > 0) rewrite.skip(rewrite.getLength());
  }
  out->assign(reinterpret_cast<const char*>(native.getStr()), native.getLength());
  return kvSuccess;
}

KvStatus BaseStatement::textualBindParam(uint16_t parameter, const void* value, SQLLEN length) {
  const BaseSqlString* prepared = keptSql_;
  if (!getParamRecord(parameter) || !prepared || parameter != textNextParam_ ||
      parameter > prepared->getMarkerCount()) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  const int64_t place = int64_t(prepared->getMarkerOffset(uint16_t(parameter - 1))) + textShift_;
  if (place < 0 || place >= int64_t(sqlText_.getLength()) || sqlText_.getStr()[place] != '?') {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  std::string literal;
  if (textualLiteral(parameter, value, length, &literal) != kvSuccess) return kvFailure;
  const uint32_t before = sqlText_.getLength();
  if (sqlText_.changeBytes(uint32_t(place), 1, kvU(literal.c_str()), uint32_t(literal.size())) != kvSuccess)
    return kvFailure;
  textShift_ += int64_t(sqlText_.getLength()) - int64_t(before);
  ++textNextParam_;
  return kvSuccess;
}
