// The text driver's half of the engine's table contract. TxtSharedField is
// one column; TxtSharedDesc one open text file of a connection (its
// definition, file number and where the data starts); TxtFileDesc one
// statement's reader over it (its row reader and position, the row being
// inserted).
//
// Rows are named by 8-byte keys holding the byte offset of the row's first
// character (big-endian, so that key order is file order); the table has
// no record count. Rows are read and appended, never changed in place.
#pragma once

#include "drivers/text/guess/txt_guess.h"
#include "drivers/text/records/txt_row_reader.h"
#include "drivers/text/records/txt_row_writer.h"
#include "drivers/text/schema/txt_ini.h"
#include "flat/connection/flat_file_desc.h"
#include "flat/connection/flat_shared_desc.h"
#include "flat/expr/flat_scan_filter.h"
#include "util/os/bos.h"

#include <memory>
#include <string>
#include <vector>

class TxtConnection;

enum : uint32_t {
  txtRowKeyBytes = 8,
  // The byte locked while a row is appended, beyond any text file's data.
  txtAppendLockOffset = 0x7FFFFFFF,
};

class TxtSharedField : public FlatSharedField {
 public:
  explicit TxtSharedField(const TxtColumnDef& def) : def_(def) {}
  ~TxtSharedField() override;
  int16_t getFlatFieldType() override;
  uint16_t getAttributes() override;
  int16_t isSearchable() override;
  int16_t isUpdatable() override;
  const TxtColumnDef& def() const { return def_; }

 private:
  TxtColumnDef def_;
};

class TxtSharedDesc : public FlatSharedDesc {
 public:
  TxtSharedDesc(FlatConnection* connection, FlatFileDesc* reader);
  ~TxtSharedDesc() override;

  // Opens the file of a definition in directory (read-write, else
  // read-only) and builds the columns. A missing file fails with S0002.
  KvStatus open(const std::string& directory, const std::string& tableName, const TxtTableDef& def);

  int getFile() const { return file_; }
  bool isReadOnly() const { return readOnly_; }
  bool isUsable() const { return usable_; }
  const TxtTableDef& getDef() const { return def_; }
  const std::vector<TxtColumnSpan>& getSpans() const { return spans_; }
  const std::string& getDirectory() const { return directory_; }
  const std::string& getTableName() const { return tableName_; }
  uint64_t getDataStart() const { return dataStart_; }
  void setDataStart(uint64_t offset) { dataStart_ = offset; }
  // A table KVTXT.INI does not define, and the definition its opening
  // statement gave (null: none). A statement shares it only when both gave
  // none or the two definitions are equal.
  bool isUndefined() const { return undefined_; }
  void setUndefined(const TxtTableDef* given);
  bool takesDefinition(const TxtTableDef* given) const;

 private:
  int file_ = 0;
  bool readOnly_ = false;
  bool usable_ = false;
  TxtTableDef def_;
  std::vector<TxtColumnSpan> spans_;
  std::string directory_;
  std::string tableName_;
  uint64_t dataStart_ = 0;
  bool undefined_ = false;
  std::unique_ptr<TxtTableDef> given_;
};

// Reads a table's file through bosFileRead.
class TxtFileSource : public TxtByteSource {
 public:
  void setFile(int file) { file_ = file; }
  KvStatus read(uint64_t offset, unsigned char* buffer, uint32_t length, uint32_t* got) override;

 private:
  int file_ = 0;
};

// Guesses the definition of the file directory/file (txtGuessTable),
// reading it through a read-only open of its own.
KvStatus txtGuessFile(const std::string& directory, const std::string& file, const TxtGuessOptions& options,
                      const TxtTableDef* given, TxtTableDef* out);

class TxtFileDesc : public FlatFileDesc {
 public:
  TxtFileDesc();
  ~TxtFileDesc() override;

  // Path: the directory, "/", and a table name KVTXT.INI defines or a file
  // name (TxtConnection::resolveTableName).
  KvStatus openDataFile(FlatConnection* connection, const unsigned char* name) override;
  KvStatus getMaxRecords(uint32_t* out) override;
  KvStatus readNextRec(uint16_t* found) override;
  KvStatus readRecord(GetRecRetType* out) override;
  KvStatus getFieldData(uint16_t column, void* buffer, int32_t* length, uint16_t bufferSize,
                        uint8_t* kind) override;
  KvStatus getRecordID(void* out) override;
  KvStatus setRecordID() override;
  KvStatus setRecordPosition() override;
  KvStatus resetToFirstRecord() override;
  KvStatus updateColumn(uint16_t column, const void* value, uint32_t length, uint32_t internalType) override;
  KvStatus writeRecord(uint16_t mode) override;
  KvStatus initializeForInsert() override;
  KvStatus checkValue(uint16_t column, const void* value, uint32_t length, uint32_t internalType) override;
  // The rows a scan would deliver, counted by their ends alone.
  KvStatus countRecords(uint64_t* count, bool* counted) override;
  // Reads the rows a sorted result names next in file order, keeping their
  // bytes, so that their readRecord calls read nothing.
  KvStatus readAhead(const uint8_t* images, uint32_t count, uint32_t* taken) override;
  // Carried columns of a sorted result: each column's value as the reader
  // split it (its length, whether the file held more, and its bytes, in a
  // slot of the column's length), given back to the reader as the row's.
  // They hold while the file shows the look it showed before the sort read
  // it (bosFileStampStillHolds: a stamp of times older than 2.5 seconds,
  // on a local file system of any age, else less than a second old); each
  // look that holds is the next one's base.
  // Rows are never changed in place by this driver: a row it appends shows
  // in the file's look, and nothing else of this process changes a row.
  uint32_t carriedBytes(const uint16_t* columns, uint16_t count) override;
  KvStatus beginCarry() override;
  KvStatus packCarried(const uint16_t* columns, uint16_t count, uint8_t* out) override;
  KvStatus carryHolds(bool* holds) override;
  KvStatus unpackCarried(const uint16_t* columns, uint16_t count, const uint8_t* in, bool* held) override;

  // A writer for the engine's commit, on a table already open.
  KvStatus attachForCommit(TxtSharedDesc* shared);
  // The definition the statement gives the table (owned from here on);
  // it applies when KVTXT.INI does not define the table.
  void setGivenDefinition(std::unique_ptr<TxtTableDef> given) { given_ = std::move(given); }
  const TxtTableDef* getGivenDefinition() const { return given_.get(); }

 private:
  TxtSharedDesc* table() const { return static_cast<TxtSharedDesc*>(shared_); }
  KvStatus attach();
  void setRowKey(uint64_t offset);
  // The row offset a key names; false for none (a provisional key).
  bool rowOfKey(FlatRid* rid, uint64_t* offset) const;
  // The text a value takes in a column's file form; rounded, when given,
  // tells whether a number lost decimals beyond the column's scale.
  KvStatus formatValue(uint16_t column, const void* value, uint32_t length, uint32_t internalType,
                       std::string* out, bool* rounded = nullptr);
  KvStatus appendRow(const std::string& row, uint64_t* rowOffset);
  // The line of the file (from 1) that the byte at offset is on, as a
  // message names it.
  std::string lineOf(uint64_t offset);
  // Takes the file's size again once in each call of the connection that
  // reads rows (TxtConnection::getReadSerial), when the row at offset would
  // be read from what an earlier call read.
  KvStatus followFile(uint64_t offset);
  // Whether the current row certainly fails the engine's scan filter: its
  // terms' columns read as getFieldData reads them.
  bool scanFilterFails(const FlatScanFilter& filter);

  TxtFileSource source_;
  TxtRowReader reader_;
  uint64_t position_ = 0;
  bool started_ = false;
  // The current row is the insert buffer (a new row, or a pending insert
  // the engine loaded into it), not the row the reader read.
  bool insertRow_ = false;
  std::vector<TxtOutValue> insert_;
  std::vector<double> limits_;
  std::unique_ptr<TxtTableDef> given_;
  uint64_t readSerial_ = 0;

  // Rows read ahead for a sorted result, in the order of the readRecord
  // calls to come (aheadNext_ the next), their bytes in aheadBytes_.
  struct AheadRow {
    uint64_t offset = 0;
    uint64_t next = 0;    // the offset behind the row
    uint32_t at = 0;      // its bytes in aheadBytes_
    uint32_t size = 0;
    uint8_t state = 0;    // aheadNotHeld, aheadGone, aheadPlain, aheadRules
  };
  enum : uint8_t { aheadNotHeld = 0, aheadGone = 1, aheadPlain = 2, aheadRules = 3 };
  std::vector<AheadRow> ahead_;
  std::vector<unsigned char> aheadBytes_;
  // The carried values of the current row (unpackCarried), which the
  // reader's values point into.
  std::vector<char> carried_;
  std::vector<const char*> carriedData_;
  std::vector<uint32_t> carriedSizes_;
  std::vector<uint8_t> carriedCut_;
  BosFileStamp carryStamp_;
  size_t aheadNext_ = 0;
  // The held row for offset, the next to come or one a little beyond it.
  const AheadRow* takeAhead(uint64_t offset);
  void dropAhead();
};

// Whether two definitions read a file alike (file names not compared).
bool txtSameDefinition(const TxtTableDef& a, const TxtTableDef& b);

// Splits "dir/name" (either separator) into its directory and name.
void txtSplitTablePath(const std::string& path, std::string* directory, std::string* name);
