// A row that INSERT appends to an Excel 2-4 worksheet: each value the
// engine stores is turned into what its cell will hold, and the row becomes
// the records of biff3_writer.h in one buffer.
//
// What a column of each type stores (the day base 2415019 is the Julian day
// of the worksheet's day 0, 1899-12-30):
//
//   type       | cell                          | value
//   LOGICAL    | BOOLERR                       | 1 for any number but zero (NaN too), else 0
//   NUMBER     | NUMBER, XF 15                 | the value as a double; NaN and infinities refused (22003)
//   DATE       | NUMBER, XF 20 (m/d/yy)        | Julian day - 2415019
//   TIME       | NUMBER, XF 21 (h:mm:ss)       | whole seconds of the day / 86400
//   TIMESTAMP  | NUMBER, XF 19 (m/d/yy h:mm)   | Julian day with the time as fraction - 2415019
//   CHAR       | LABEL, XF 15                  | the text cut to the column's width
//
// A value of no bytes is NULL and writes no cell; a date, time or timestamp
// given as the double 1e100 (the engine's blank date) is NULL too. A text
// longer than the 255 bytes a LABEL can hold is refused with 22001, never
// cut; within 255 bytes it is cut to the column's declared width. Text
// that holds a zero byte is refused (22005): it would read back cut.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/excel/biff/biff_records.h"
#include "util/kv_types.h"

// One column of a new row.
struct Xls24NewValue {
  bool null = true;
  bool logical = false;
  double number = 0;  // NUMBER: the number; DATE, TIME, TIMESTAMP: the worksheet's day number
  std::string text;   // CHAR, Windows-1252 bytes
};

// Stores length bytes of value in the engine's internal type into out for
// a column of type (xlsLogical..xlsChar) and width. Failures: 22001 for a
// text longer than the width (at most 255 bytes; blanks beyond it are
// dropped), 22003 for a number that is none or out of
// range, 22005 for a value that is no value of the type, 22008 for a date
// or time that is none; out is then left as it was.
KvStatus xls24StoreValue(XlsType type, uint16_t width, const void* value, uint32_t length, uint32_t internalType,
                         Xls24NewValue* out);

// The records of data row row (1 to 16383): one cell for each column whose
// value is not NULL, in column order, then the EOF record.
void xls24RowRecords(uint16_t row, const std::vector<XlsType>& types, const std::vector<Xls24NewValue>& values,
                     std::vector<unsigned char>* out);
