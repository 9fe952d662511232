// The records of an Excel 2, 3 or 4 worksheet file as the Excel 2-4 driver
// reads them: the worksheet check of the file's first bytes, the record
// reader, the number formats and XF records that give a number cell its
// format class, the "Database" name, and the cell records of the three
// versions.
//
// A worksheet is a plain file of records: a 16-bit type and a 16-bit data
// length (little-endian), then the data. Records are told apart by the low
// byte of their type. The version is the high byte of the first record's
// type (0 BIFF2, 2 BIFF3, 4 BIFF4). Cell layouts (offsets into the data):
//
//   record      | low byte | BIFF3 and BIFF4            | BIFF2
//   cell header |          | 0 row, 2 column, 4 XF u16  | 0 row, 2 column, 4-6 attributes
//               |          |                            | (low 6 bits of 5: format index)
//   INTEGER     | 0x02     | -                          | 7 value u16
//   NUMBER      | 0x03     | 6 double                   | 7 double
//   LABEL       | 0x04     | 6 length u16, 8 text       | 7 length u8, 8 text
//   BOOLERR     | 0x05     | 6 value, 7 error flag      | 7 value, 8 error flag
//   FORMULA     | 0x06     | 6 result; u16 at 12 0xFFFF:| 7 result; u16 at 13 0xFFFF:
//               |          | 6 kind, 8 boolean          | 7 kind, 9 boolean
//   STRING      | 0x07     | 0 length u16, 2 text       | 0 length u8, 1 text
//   RK          | 0x7E     | 6 RK value u32             | -
#pragma once

#include <cstdint>
#include <vector>

#include "drivers/excel/biff/biff_records.h"
#include "util/kv_types.h"

// Low bytes of the record types the driver acts on.
enum : uint8_t {
  xl4Integer = 0x02,
  xl4Number = 0x03,
  xl4Label = 0x04,
  xl4BoolErr = 0x05,
  xl4Formula = 0x06,
  xl4String = 0x07,
  xl4Bof = 0x09,
  xl4Eof = 0x0A,
  xl4Name = 0x18,
  xl4Format = 0x1E,
  xl41904 = 0x22,
  xl4FilePass = 0x2F,
  xl4Xf = 0x43,
  xl4Rk = 0x7E,
};

// BIFF versions: the high byte of the BOF record's type.
enum : uint8_t { xl4Biff2 = 0, xl4Biff3 = 2, xl4Biff4 = 4 };

enum : uint32_t {
  xl4HeadBytes = 10,        // the BOF record the check reads
  xl4BufferBytes = 2084,    // the reader's window
  xl4MaxDataBytes = 2080,   // the longest record the reader takes
  xl4MaxXfs = 4096,         // XF records kept (a BIFF4 sheet has at most 4050)
};

// The first bytes of a file (got of them): a BIFF2, BIFF3 or BIFF4
// worksheet starts with a BOF record (type low byte 0x09, high byte 0, 2 or
// 4; no other version) whose sheet type (file byte 6) is 0x10. version
// receives the high byte.
bool xl4IsWorksheet(const unsigned char* head, uint32_t got, uint8_t* version);

// The format class of a FORMAT record's text (length bytes). first: format
// 0 (the file's first FORMAT record; in BIFF4 the one of index 0), always
// NUMBER. A text that holds "#" or "0",
// "General" (in any case) or "@" is NUMBER; the date texts "m/d/yy",
// "d\-mmm", "mmm\-yy", "d\-mmm\-yy" are DATE; the time texts "h:mm",
// "h:mm:ss", "h:mm\ AM/PM", "h:mm:ss\ AM/PM" TIME; any other TIMESTAMP.
XlsType xl4FormatTextClass(const unsigned char* text, uint32_t length, bool first);

// The number formats of a worksheet and its XF records, as the reader meets
// them; the format class of a number cell.
class Xl4Formats {
 public:
  Xl4Formats();
  // A FORMAT record's data of the file's version: BIFF2 and BIFF3 formats
  // are numbered in file order, a BIFF4 FORMAT record carries its own index.
  void addFormat(uint8_t version, const unsigned char* data, uint32_t length);
  // An XF record's data: its format index (byte 1).
  void addXf(const unsigned char* data, uint32_t length);
  // The class of a BIFF3/4 cell's XF index: NUMBER when the index is past
  // the XF records read or its format was never defined.
  XlsType classOfXf(uint16_t xf) const;
  // The class of a format index (a BIFF2 cell's attribute bits): NUMBER when
  // no FORMAT record defined it.
  XlsType classOfFormat(uint16_t format) const;

 private:
  XlsType classes_[256];
  bool filled_[256];
  uint32_t formatRecords_ = 0;
  std::vector<uint8_t> xfFormats_;
};

// Where the reader takes its bytes from: a worksheet file, or memory.
class Xl4ByteSource {
 public:
  virtual ~Xl4ByteSource() = default;
  // Up to length bytes at offset into buffer; got receives the count, short
  // only at the end of the data.
  virtual KvStatus read(uint64_t offset, unsigned char* buffer, uint32_t length, uint32_t* got) = 0;
};

// One record as the reader delivers it. data points into the reader's
// window and stays valid until its next call.
struct Xl4Record {
  uint64_t offset = 0;  // of the record's header
  uint16_t type = 0;
  uint8_t low = 0;      // the type's low byte
  uint16_t length = 0;
  const unsigned char* data = nullptr;
};

// Reads records through a 2084-byte window over a source. Only the bytes
// the last fill really read are ever taken as records: a record that runs
// past the end of the data is a damaged file, never completed with what an
// earlier fill left in the window.
class Xl4RecordReader {
 public:
  explicit Xl4RecordReader(Xl4ByteSource* source) : source_(source) {}

  // The next record at or after *offset that the driver acts on: INTEGER,
  // NUMBER, LABEL, BOOLERR, FORMULA, STRING, NAME, 1904, RK and EOF. With
  // formats set, FORMAT and XF records on the way are added to it; every
  // other record is stepped over. *offset moves behind the record returned.
  // end receives true (and no record) when no byte is left at the offset.
  // Failures (SQLSTATE 37000): a FILEPASS record, 1225; a record longer
  // than 2080 bytes or cut short by the end of the data, 1226.
  KvStatus next(uint64_t* offset, uint8_t version, Xl4Formats* formats, Xl4Record* record, bool* end);
  // Drops the window, so that the next record is read from the source
  // afresh (after the file was written).
  void invalidate() { valid_ = 0; }

 private:
  KvStatus fill(uint64_t offset);

  Xl4ByteSource* source_;
  unsigned char window_[xl4BufferBytes];
  uint64_t start_ = 0;   // the source offset of window_[0]
  uint32_t valid_ = 0;   // bytes of the window the last fill read
};

// The area of a worksheet's "Database" name.
struct Xl4Area {
  uint16_t firstRow = 0;
  uint16_t lastRow = 0;
  uint16_t firstColumn = 0;
  uint16_t lastColumn = 0;
};

// Whether a NAME record's data is the "Database" name, in either form: in a
// BIFF3 or BIFF4 file the built-in name (flag 0x0020, formula length 7,
// code byte 4) whose formula is one area reference; in any version the user
// name "Database" (the BIFF2 layout) followed by an area reference. The
// reference's relative-reference bits are dropped. An area whose last row
// or column lies before its first is no database area.
bool xl4DatabaseArea(uint8_t version, const unsigned char* data, uint32_t length, Xl4Area* area);

// Decodes a cell record (low byte type) of a version into cell: row,
// column, and the value (INTEGER as a number with isInteger). format
// receives the cell's format reference: a BIFF2 cell's format index, a
// BIFF3/4 cell's XF index. False when the record is too short for its
// fields. A STRING gets no row or column.
bool xl4DecodeCell(uint8_t version, uint8_t type, const unsigned char* data, uint32_t length, BiffCell* cell,
                   uint16_t* format, bool* isInteger);

// The format class of a decoded cell's format reference.
XlsType xl4CellClass(uint8_t version, const Xl4Formats& formats, uint16_t format);
