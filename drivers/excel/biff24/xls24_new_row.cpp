// The values and records of a row that INSERT appends (xls24_new_row.h).
#include "drivers/excel/biff24/xls24_new_row.h"

#include <cmath>
#include <cstring>

#include "base/convert/base_date_convert.h"
#include "base/convert/base_num_convert.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_message_ids.h"
#include "drivers/excel/biff/xls_columns.h"
#include "drivers/excel/biff24/biff3_writer.h"
#include "flat/connection/flat_values.h"
#include "flat/flat_types.h"

namespace {

// The engine's blank date.
constexpr double blankDate = 1e100;

bool isText(uint32_t internalType) { return internalType == flatItChar; }
// An exact number (a DECIMAL or NUMERIC parameter) comes as its plain
// decimal text, "1234.56": read as text, it is a number.
bool isDecimalText(uint32_t internalType) { return internalType == flatItDecimalText; }
bool isDateTime(uint32_t internalType) {
  return internalType == flatItDate || internalType == flatItTime || internalType == flatItTimestamp;
}

KvStatus fail(uint16_t state) {
  addOdbcError(state);
  return kvFailure;
}

// Any value as a double (BaseConvertNum: text must be a number).
KvStatus toDouble(const void* value, uint32_t length, uint32_t internalType, double* out) {
  const InternalType source = isDecimalText(internalType) ? itChar : InternalType(internalType);
  return BaseConvertNum(source, value, int32_t(length), itDouble, out, nullptr, 0, 0, 0);
}

// A date, time or timestamp value as the engine's double: a Julian day with
// the time as fraction, or for a time column the fraction of a day. A
// double is taken as it is; text and the date and time structures are
// converted to the column's kind by the framework's rules (text is read
// as a timestamp for a date column; a time gets today's date there).
KvStatus toDayNumber(XlsType type, const void* value, uint32_t length, uint32_t internalType, double* out) {
  if (internalType == flatItDouble) {
    std::memcpy(out, value, 8);
    return kvSuccess;
  }
  if (!isText(internalType) && !isDateTime(internalType)) return toDouble(value, length, internalType, out);
  if (isDateTime(internalType) && length < baseInternalSize(InternalType(internalType))) return fail(stateAssignment);
  const InternalType target = type == xlsTime ? itTime : itTimestamp;
  const InternalType source = isText(internalType) ? itChar : InternalType(internalType);
  unsigned char converted[16] = {};
  if (BaseConvertDateTime(source, value, int32_t(length), target, converted, nullptr, sizeof converted, 0, 0) !=
      kvSuccess)
    return kvFailure;
  if (!flatInternalToDouble(converted, baseInternalSize(target), uint32_t(target), out)) return fail(stateAssignment);
  return kvSuccess;
}

}  // namespace

KvStatus xls24StoreValue(XlsType type, uint16_t width, const void* value, uint32_t length, uint32_t internalType,
                         Xls24NewValue* out) {
  Xls24NewValue stored;
  if (!value || length == 0) {
    *out = stored;
    return kvSuccess;
  }
  const auto* bytes = static_cast<const unsigned char*>(value);
  switch (type) {
    case xlsLogical: {
      double number = 0;
      if (isDateTime(internalType)) return fail(stateAssignment);
      if (toDouble(value, length, internalType, &number) != kvSuccess) return kvFailure;
      stored.logical = number != 0;  // NaN too: it is no zero
      break;
    }
    case xlsNumber:
      if (toDouble(value, length, internalType, &stored.number) != kvSuccess) return kvFailure;
      if (!std::isfinite(stored.number)) return fail(stateNumericRange);
      break;
    case xlsDate:
    case xlsTime:
    case xlsTimestamp: {
      double day = 0;
      if (toDayNumber(type, value, length, internalType, &day) != kvSuccess) return kvFailure;
      if (day == blankDate) {
        *out = stored;
        return kvSuccess;
      }
      if (!std::isfinite(day)) return fail(stateNumericRange);
      if (type == xlsTime) {
        double seconds = std::floor((day - std::floor(day)) * 86400.0 + 0.5);
        if (seconds >= 86400.0) seconds -= 86400.0;
        stored.number = seconds / 86400.0;
      } else if (!xlsSerial1900(day, &stored.number)) {
        // Before 1900-01-01: no serial of the worksheet's count holds it,
        // and a negative one other programs read a day off.
        return fail(stateDatetimeOverflow);
      }
      break;
    }
    case xlsChar: {
      if (isText(internalType) || isDecimalText(internalType)) {
        stored.text.assign(reinterpret_cast<const char*>(bytes), length);
      } else {
        // A number, date or time into a text column: its text.
        char text[64] = {};
        uint32_t written = 0;
        const InternalType source = InternalType(internalType);
        const KvStatus converted =
            isDateTime(internalType)
                ? BaseConvertDateTime(source, bytes, int32_t(length), itChar, text, &written, sizeof text - 1, 0, 0)
                : BaseConvertNum(source, bytes, int32_t(length), itChar, text, &written, sizeof text - 1, 0, 0);
        if (converted != kvSuccess) return kvFailure;
        stored.text.assign(text, written < sizeof text ? written : sizeof text - 1);
      }
      if (stored.text.find('\0') != std::string::npos) return fail(stateAssignment);
      // A text longer than its column is refused, as it would come back
      // cut; blanks beyond the width are no part of it.
      const size_t room = width && width < biff3MaxLabelBytes ? width : size_t(biff3MaxLabelBytes);
      if (stored.text.size() > room) {
        if (stored.text.find_first_not_of(' ', room) != std::string::npos) return fail(stateRightTruncation);
        stored.text.resize(room);
      }
      break;
    }
    default:
      return fail(stateAssignment);
  }
  stored.null = false;
  *out = std::move(stored);
  return kvSuccess;
}

void xls24RowRecords(uint16_t row, const std::vector<XlsType>& types, const std::vector<Xls24NewValue>& values,
                     std::vector<unsigned char>* out) {
  out->clear();
  for (size_t i = 0; i < values.size() && i < types.size(); ++i) {
    const Xls24NewValue& v = values[i];
    if (v.null) continue;
    const uint16_t column = uint16_t(i);
    switch (types[i]) {
      case xlsLogical: biff3AppendBoolean(out, row, column, v.logical); break;
      case xlsDate: biff3AppendNumber(out, row, column, biff3XfDate, v.number); break;
      case xlsTime: biff3AppendNumber(out, row, column, biff3XfTime, v.number); break;
      case xlsTimestamp: biff3AppendNumber(out, row, column, biff3XfTimestamp, v.number); break;
      case xlsChar:
        biff3AppendLabel(out, row, column, reinterpret_cast<const unsigned char*>(v.text.data()),
                         uint32_t(v.text.size()));
        break;
      default: biff3AppendNumber(out, row, column, biff3XfPlain, v.number); break;
    }
  }
  biff3AppendEof(out);
}
