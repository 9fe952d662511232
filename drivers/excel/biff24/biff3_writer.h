// The BIFF3 worksheets the Excel 2-4 driver writes: the file that CREATE
// TABLE makes, the records INSERT appends for one row, and the checks that
// guard a write (a file must still be a worksheet this driver made before
// a row is appended; DROP TABLE deletes only a BIFF2-4 worksheet).
//
// A new worksheet, record by record (file offsets; every record is a 16-bit
// type, a 16-bit data length and the data):
//
//   offset | record              | type   | data
//   0      | BOF                 | 0x0209 | version 0, worksheet 0x0010, build 0x04B4
//   10     | FONT x4             | 0x0231 | 200 twips, plain, bold, italic, bold
//          |                     |        | italic, colour 0x7FFF, "MS Sans Serif"
//   106    | built-in formats    | 0x0056 | 23
//   112    | FORMAT x23          | 0x001E | length byte, text (formats 0-22)
//   472    | NAME "Database"     | 0x0218 | built-in code 4, area token 0x2D: first
//          |                     |        | row 0, last row at 486 (u16), first
//          |                     |        | column 0, last column at 489 (u8)
//   490    | XF x22              | 0x0243 | 15 plain, 19 m/d/yy h:mm, 20 m/d/yy,
//          |                     |        | 21 h:mm:ss
//   842    | STYLE x4            | 0x0293 | Comma, Currency, Normal, Percent
//   874    | CODEPAGE            | 0x0042 | 1252: labels are Windows-1252 bytes,
//          |                     |        | which other readers then decode right
//   880    | LABEL per column    | 0x0204 | row 0, column i, XF 15, length u16, name
//   ...    | EOF                 | 0x000A | (none)
//
// The CODEPAGE record stands behind the STYLE records, so the NAME record
// keeps its offset and INSERT finds the area's last row at 486.
//
// A row that INSERT appends is written over the EOF record: one cell record
// for each column that has a value, then a new EOF, in one buffer written
// at once. The area's last row is the number of data rows; data rows are
// 1-16383 (a BIFF3 worksheet has 16384 rows).
//
//   cell     | type   | length | data
//   BOOLERR  | 0x0205 | 8      | row, column, XF 15, value byte (0 or 1), error flag 0
//   NUMBER   | 0x0203 | 14     | row, column, XF, IEEE double
//   LABEL    | 0x0204 | 8 + n  | row, column, XF 15, n u16, n bytes (n <= 255)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : uint16_t {
  // XF records of the template a cell names.
  biff3XfPlain = 15,
  biff3XfTimestamp = 19,
  biff3XfDate = 20,
  biff3XfTime = 21,
};

enum : uint32_t {
  biff3NameOffset = 472,          // the "Database" NAME record
  biff3NameLastRowOffset = 486,   // its last row (u16)
  biff3LabelsOffset = 880,        // the first column label
  biff3MaxColumns = 256,          // the NAME's last column is one byte
  biff3MaxLabelBytes = 255,       // the longest text a LABEL is written with
  biff3MaxDataRow = 16383,        // the last row of a BIFF3 worksheet
  biff3EofBytes = 4,
  biff24BofBytes = 10,            // what biff24IsWorksheetBof looks at
};

// The bytes of a new worksheet whose "Database" area is row 0 over
// names.size() columns (1 to biff3MaxColumns), each labelled with its
// name (at most biff3MaxLabelBytes bytes, Windows-1252): the template, one
// LABEL a column, and the EOF.
void biff3NewWorksheet(const std::vector<std::string>& names, std::vector<unsigned char>* out);

// Appends one cell record of a row to out.
void biff3AppendBoolean(std::vector<unsigned char>* out, uint16_t row, uint16_t column, bool value);
void biff3AppendNumber(std::vector<unsigned char>* out, uint16_t row, uint16_t column, uint16_t xf, double value);
// length at most biff3MaxLabelBytes.
void biff3AppendLabel(std::vector<unsigned char>* out, uint16_t row, uint16_t column, const unsigned char* text,
                      uint32_t length);
void biff3AppendEof(std::vector<unsigned char>* out);

// Whether the first bytes of a file (length of them) are those of a new
// worksheet of columns columns made by biff3NewWorksheet, up to its first
// label, whatever its NAME's last row: a worksheet this driver made and no
// other program has rewritten since. lastRow receives the NAME's last row.
bool biff3IsOwnWorksheet(const unsigned char* head, uint32_t length, uint32_t columns, uint16_t* lastRow);

// Whether the first biff24BofBytes bytes of a file are the BOF record of an
// Excel 2, 3 or 4 worksheet: type 0x0009, 0x0209 or 0x0409 and the sheet
// type 0x0010 at file byte 6. A BIFF5 or BIFF8 BOF (0x0809) is none.
bool biff24IsWorksheetBof(const unsigned char* head, uint32_t length);
