// What both Excel drivers do alike with a table's columns and cell values:
// the widths, names and SQL types of the type table's entries, how a cell
// guesses its column's type, the STRING record's place, and the texts of
// numbers and dates shown in a CHAR column.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/excel/biff/biff_records.h"

// Day numbers of the two date systems' day 0: 1899-12-30 and 1903-12-31 in
// the framework's count (a serial number plus the base is a day number).
constexpr double xlsDayBase1900 = 2415019;
constexpr double xlsDayBase1904 = 2416481;
constexpr uint32_t xlsMaxColumnNameChars = 32;
constexpr uint32_t xlsMaxScanRows = 65535;

// A STRING record carries no cell position: it holds the text result of the
// FORMULA record before it. Keeps the last formula's position and gives it to
// the STRING that follows; false for a STRING with no formula before it.
struct XlsFormulaPlace {
  uint16_t row = 0;
  uint16_t column = 0;
  bool seen = false;
  bool place(uint16_t kind, BiffCell* cell);
};

// One column's value of the current row, as a table's reader keeps it.
struct XlsCellValue {
  bool null = true;
  uint8_t logical = 0;
  double number = 0;
  std::string text;
};

// Hands a value of a column of a type to the engine (getFieldData): a
// LOGICAL as one byte, NUMBER and the date types as their double, every
// other type as its text with the terminator; a null as no bytes. False
// when the value does not fit bufferSize.
bool xlsFieldData(XlsType type, const XlsCellValue& value, void* buffer, int32_t* length, uint16_t bufferSize,
                  uint8_t* kind);

// The width of a type shown as it is (unknown: 255).
uint16_t xlsTypeWidth(XlsType type);
// The width a column of a type takes when FieldGuessing is off and it is
// read as CHAR.
uint16_t xlsCharWidthOf(XlsType type);
// The type table's name of a type (unknown: CHAR).
const char* xlsTypeName(XlsType type);
// The SQL type of a type index.
int16_t xlsSqlType(XlsType type);

// A number cell of a format class guessed into a column: an unknown or
// LOGICAL column takes the class; DATE or TIME becomes TIMESTAMP beside a
// TIMESTAMP cell; a CHAR column grows to at least charWidth.
void xlsGuessNumber(XlsType* type, uint16_t* width, XlsType formatClass, uint16_t charWidth);
// A text cell makes the column CHAR of width 255.
void xlsGuessText(XlsType* type, uint16_t* width);
// A boolean or error cell makes an unknown column LOGICAL.
void xlsGuessBoolean(XlsType* type);

// The text of a number shown in a CHAR column: fixed point with 2
// decimals, no leading zero before the point (0.5 ".50", -2 "-2.00"); empty
// when it has more than 126 digits or is no number.
std::string xlsNumberText(double number);
// The whole seconds of a day fraction x - floor(x), rounded, modulo 86400.
uint32_t xlsSecondsOfDay(double number);
// The framework's day number (with the time as its fraction) of a
// worksheet's serial number in its date system; false for no day. The 1900
// system counts as the spreadsheet does, with a 29 February 1900 that never
// was: serials 0 to 59 are 1899-12-31 to 1900-02-28, 60 is no day, 61 on
// count from 1899-12-30 (1900-03-01 on), and a negative serial, which the
// spreadsheet shows no date for, counts from 1899-12-30 too. The 1904
// system counts from 1904-01-01.
bool xlsDayNumber(double serial, bool system1904, double* day);
// The serial number of a day number in the 1900 system, the one the
// driver writes; false before 1900-01-01 (serial 1), which such a
// worksheet cannot hold.
bool xlsSerial1900(double day, double* serial);
// The timestamp text "yyyy-mm-dd hh:mm:ss" of a serial number in a date
// system; false when it is no day or lies outside the framework's calendar.
bool xlsTimestampText(double number, bool system1904, std::string* text);
