// Column rules shared by both Excel drivers; see xls_columns.h.
#include "drivers/excel/biff/xls_columns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sql.h>
#include <sqlext.h>

#include "base/convert/base_date.h"
#include "flat/flat_types.h"

// A FORMULA record only records its position and sets seen; a STRING then takes that position. The
// stored position is never cleared, so each STRING gets the most recent formula's place. Any other
// record kind passes through unchanged and returns true.
bool XlsFormulaPlace::place(uint16_t kind, BiffCell* cell) {
  if (kind == biffFormula) {
    row = cell->row;
    column = cell->column;
    seen = true;
  } else if (kind == biffString) {
    if (!seen) return false;
    cell->row = row;
    cell->column = column;
  }
  return true;
}

uint16_t xlsTypeWidth(XlsType type) {
  // Indexed directly by the type's value, so this array, names and types must all list the types
  // in XlsType's order.
  static const uint16_t widths[] = {1, 15, 10, 8, 19, 255, 255};
  return widths[type];
}

uint16_t xlsCharWidthOf(XlsType type) {
  switch (type) {
    case xlsLogical: return 4;
    case xlsNumber: return 12;
    case xlsDate:
    case xlsTime:
    case xlsTimestamp: return 22;
    default: return 255;
  }
}

const char* xlsTypeName(XlsType type) {
  static const char* names[] = {"LOGICAL", "NUMBER", "DATE", "TIME", "TIMESTAMP", "CHAR", "CHAR"};
  return names[type];
}

int16_t xlsSqlType(XlsType type) {
  static const int16_t types[] = {SQL_BIT, SQL_DOUBLE, SQL_DATE, SQL_TIME, SQL_TIMESTAMP, SQL_VARCHAR, SQL_VARCHAR};
  return types[type];
}

// A DATE or TIME column meeting a NUMBER cell keeps its type. A NUMBER or TIMESTAMP column is
// never changed by a later number cell.
void xlsGuessNumber(XlsType* type, uint16_t* width, XlsType formatClass, uint16_t charWidth) {
  switch (*type) {
    case xlsUnknown:
    case xlsLogical:
      *type = formatClass;
      break;
    case xlsDate:
    case xlsTime:
      if (formatClass == xlsTimestamp) *type = xlsTimestamp;
      break;
    case xlsChar:
      *width = std::max<uint16_t>(*width, charWidth);
      break;
    default:
      break;
  }
}

void xlsGuessText(XlsType* type, uint16_t* width) {
  *type = xlsChar;
  *width = 255;
}

void xlsGuessBoolean(XlsType* type) {
  if (*type == xlsUnknown) *type = xlsLogical;
}

std::string xlsNumberText(double number) {
  if (!std::isfinite(number)) return std::string();
  char text[400];
  // For example, 1234.567 becomes "1234.57".
  int length = std::snprintf(text, sizeof text, "%.2f", number);
  if (length <= 0 || size_t(length) >= sizeof text) return std::string();
  std::string out(text, size_t(length));
  // The count includes the two decimals, so 1e125 gives 126 integer digits plus 2, which is 128,
  // and the result is empty.
  size_t digits = size_t(std::count_if(out.begin(), out.end(), [](char c) { return c >= '0' && c <= '9'; }));
  if (digits > 126) return std::string();
  // No zero before the point: 0.5 is ".50", -0.05 "-.05".
  size_t zero = out[0] == '-' ? 1 : 0;
  if (out.compare(zero, 2, "0.") == 0) out.erase(zero, 1);
  // A small negative such as -0.001 rounds to "-0.00", becomes "-.00" above, and is shown here
  // without its sign.
  if (out == "-.00") out = ".00";
  return out;
}

uint32_t xlsSecondsOfDay(double number) {
  // For example, 1.75 has fraction .75, which gives 64800 seconds, or 18:00:00. For a negative
  // serial, -0.25 also gives .75. A fraction that rounds up to 86400 wraps to 0, and the day is
  // not advanced.
  double fraction = number - std::floor(number);
  double seconds = std::floor(fraction * 86400.0 + 0.5);
  return uint32_t(std::fmod(seconds, 86400.0));
}

bool xlsDayNumber(double serial, bool system1904, double* day) {
  if (system1904) {
    *day = serial + xlsDayBase1904;
    return true;
  }
  // Serial 60 is the spreadsheet's 29 February 1900.
  if (serial >= 60 && serial < 61) return false;
  // Before the day that never was the count is one day ahead.
  *day = serial + xlsDayBase1900 + (serial >= 0 && serial < 60 ? 1 : 0);
  return true;
}

bool xlsSerial1900(double day, double* serial) {
  // 1900-01-01 and 1900-03-01 in the framework's count.
  const double firstDay = xlsDayBase1900 + 2, marchFirst = xlsDayBase1900 + 61;
  // Written as a negation so that a NaN day is refused as well.
  if (!(day >= firstDay)) return false;
  *serial = day - xlsDayBase1900 - (day < marchFirst ? 1 : 0);
  return true;
}

bool xlsTimestampText(double number, bool system1904, std::string* text) {
  double day = 0;
  if (!xlsDayNumber(number, system1904, &day)) return false;
  if (!(day >= baseFirstDayNumber && day < baseLastDayNumber + 1)) return false;
  int16_t year = 0;
  uint16_t month = 0, dayOfMonth = 0;
  // Both bases are whole numbers, so the day's fraction equals the serial's fraction, and the time
  // can come from number directly.
  BaseJulianToDate(int32_t(std::floor(day)), &year, &month, &dayOfMonth);
  uint32_t seconds = xlsSecondsOfDay(number);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02u:%02u:%02u", year, month, dayOfMonth, seconds / 3600,
                seconds / 60 % 60, seconds % 60);
  *text = buffer;
  return true;
}

bool xlsFieldData(XlsType type, const XlsCellValue& value, void* buffer, int32_t* length, uint16_t bufferSize,
                  uint8_t* kind) {
  *length = 0;
  *kind = flatValueNull;
  if (value.null) return true;
  auto* out = static_cast<unsigned char*>(buffer);
  switch (type) {
    case xlsLogical:
      if (bufferSize < 1) return false;
      out[0] = value.logical;
      *length = 1;
      *kind = flatValueLogical;
      return true;
    case xlsNumber:
    case xlsDate:
    case xlsTime:
    case xlsTimestamp:
      if (bufferSize < 8) return false;
      // The double's 8 bytes are copied in the machine's own byte order.
      std::memcpy(out, &value.number, 8);
      *length = 8;
      *kind = type == xlsNumber ? flatValueDouble : flatValueDate;
      return true;
    default:
      // The terminator needs room too, so a 5-character text needs a bufferSize of at least 6.
      if (bufferSize < value.text.size() + 1) return false;
      std::memcpy(out, value.text.c_str(), value.text.size() + 1);
      *length = int32_t(value.text.size() + 1);
      *kind = flatValueText;
      return true;
  }
}
