// The Excel 2-4 driver's tables: a worksheet file of the database
// directory, read as the area of its "Database" name. The area's first row
// names the columns; the rows below it are the table's rows. XlsSharedDesc
// is one open worksheet of a connection (its file, version, area, formats
// and columns, found by the scan at open); XlsFileDesc is one statement's
// reader over it. A row is named by the file offset of its first record,
// so that a keyset or a positioned fetch reads it again from there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "drivers/excel/biff/xls_columns.h"
#include "drivers/excel/biff24/xls24_new_row.h"
#include "drivers/excel/excel24/xls24_records.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/connection/flat_shared_desc.h"

class XlsConnection;

// One entry of a statement's declared column list: FROM T (CHAR(20), NUM).
struct XlsDeclaredColumn {
  XlsType type;
  uint16_t width;
};

// A column: its type index and width (of text, or the type's display size).
class XlsSharedField : public FlatSharedField {
 public:
  int16_t getFlatFieldType() override;
  uint16_t getAttributes() override;
  int16_t isSearchable() override;
  int16_t isUpdatable() override;

  XlsType type = xlsUnknown;
  uint16_t width = 0;
};

// Reads a worksheet file through bosFileRead.
class Xl4FileSource : public Xl4ByteSource {
 public:
  void setFile(int file) { file_ = file; }
  KvStatus read(uint64_t offset, unsigned char* buffer, uint32_t length, uint32_t* got) override;

 private:
  int file_ = 0;
};

class XlsSharedDesc : public FlatSharedDesc {
 public:
  enum Mode : uint8_t { modeAllChar = 0, modeGuessed = 1, modeDeclared = 2 };

  XlsSharedDesc(FlatConnection* connection, FlatFileDesc* reader) : FlatSharedDesc(connection, reader) {}
  // Closes the file.
  ~XlsSharedDesc() override;

  XlsSharedField* field(uint16_t column) const { return static_cast<XlsSharedField*>(getColumn(column)); }
  bool inColumns(uint16_t column) const { return column >= area.firstColumn && column <= area.lastColumn; }

  std::string fullPath;  // as openDataFile received it
  int file = 0;
  bool readOnly = false;  // the file could be opened for reading only
  Mode mode = modeGuessed;
  uint8_t version = xl4Biff3;
  Xl4Area area;
  uint64_t firstDataOffset = 0;
  // The offset of the worksheet's EOF record when the scan reached it, else
  // 0; where a writer appends.
  uint64_t eofOffset = 0;
  bool is1904 = false;
  Xl4Formats formats;
  bool valid = false;
};

class XlsFileDesc : public FlatFileDesc {
 public:
  XlsFileDesc() = default;
  ~XlsFileDesc() override;

  // name: the worksheet's path (directory, name, ".XLS").
  KvStatus openDataFile(FlatConnection* connection, const unsigned char* name) override;
  // Rows are not counted.
  KvStatus getMaxRecords(uint32_t* out) override;
  KvStatus readNextRec(uint16_t* found) override;
  KvStatus readRecord(GetRecRetType* out) override;
  KvStatus getFieldData(uint16_t column, void* buffer, int32_t* length, uint16_t bufferSize, uint8_t* kind) override;
  KvStatus getRecordID(void* out) override;
  KvStatus setRecordID() override;
  KvStatus resetToFirstRecord() override;
  // Drops the declared column list.
  void resetToAllocatedState() override;

  // INSERT (biff24/xls24_insert.cpp): only into a worksheet this
  // connection created (else S1C00), with the types its CREATE gave.
  KvStatus initializeForInsert() override;
  KvStatus checkValue(uint16_t column, const void* value, uint32_t length, uint32_t internalType) override;
  // A row of NULLs only is refused (1227): a worksheet row is its cells,
  // and a row without one would not read back.
  KvStatus checkAllNullRow() override;
  KvStatus updateColumn(uint16_t column, const void* value, uint32_t length, uint32_t internalType) override;
  // Appends the row to the worksheet (flatWriteAppend only).
  KvStatus writeRecord(uint16_t mode) override;

  // The declared column list of the statement, set while its FROM clause
  // is read (before the open).
  std::vector<XlsDeclaredColumn>& declared() { return declared_; }
  // A reader for the engine's commit, on a table already open.
  KvStatus attachForCommit(XlsSharedDesc* shared);

 protected:
  XlsSharedDesc* table() const { return static_cast<XlsSharedDesc*>(shared_); }
  // Builds the reader and the row values over the shared table.
  KvStatus makeReader();

 private:
  using Value = XlsCellValue;

  KvStatus buildShared(XlsConnection* connection, const std::string& path);
  KvStatus scan(XlsSharedDesc* shared, Xl4RecordReader* reader);
  // Reads the row whose first record is at start; next receives the offset
  // of the record that ended it, found whether it had a cell of the area.
  KvStatus readRow(uint64_t start, uint64_t* next, bool* found);
  // A reading failure of the file: the worksheet errors get its path.
  KvStatus readFailure() const;
  void setNumber(uint16_t column, double number, XlsType formatClass, bool integer);
  void setText(uint16_t column, const unsigned char* text, uint16_t length);
  void setBoolean(uint16_t column, uint8_t value);

  Xl4FileSource source_;
  std::unique_ptr<Xl4RecordReader> reader_;
  std::vector<Value> values_;
  std::vector<XlsDeclaredColumn> declared_;
  std::vector<XlsDeclaredColumn> insertColumns_;  // the created types, while inserting
  std::vector<Xls24NewValue> newRow_;
  uint64_t nextRow_ = 0;  // offset of the next row's first record; 0 before the first
  bool atEnd_ = false;
};
