// The text reader: turns the bytes of a delimited or fixed-width text file
// into rows of column values, reading through a window over a byte source.
//
// Delimited rows (table types Comma, Tab, Character):
//   - a value that starts with a double quote is quoted: inside it the
//     delimiter and LF are data and two double quotes stand for one; the
//     next single double quote closes it;
//   - after a closing quote (and in a value that does not start with one)
//     the value runs on to the next delimiter or LF; there a single double
//     quote is dropped and two stand for one;
//   - CR is dropped everywhere; ^Z (26) ends the value and the row and is
//     not consumed, so the next row starts there and finds the end;
//   - the byte after a DBCS lead byte is always data;
//   - values beyond the last column are read by the same rules and
//     dropped, so their quotes cannot make phantom rows;
//   - a value loses its trailing blanks; bytes beyond the column's length
//     are dropped, and the value is marked cut when one of them is not a
//     blank;
//   - lines that hold nothing (only CR and LF) are passed over.
// Fixed-width rows: the line up to LF (CR dropped and not counted, ^Z and
// the end of the file end it, a DBCS trail byte is data); each column is
// the bytes at its offset and length, less trailing blanks; a line too
// short for a column leaves it empty. Empty lines are passed over too.
//
// Reading a row only finds where it ends (COUNT(*) needs no more); its
// values are split from the row's bytes in the window when they are first
// asked for, up to the column asked for, so a statement that reads one
// column of six splits one. A row longer than the window is read value by
// value instead, keeping at most each column's length. Rows read again by
// their offsets, out of file order, read pieces sized to the rows seen.
//
// Offsets are 64-bit: a file of any size is read without wrapping.
#pragma once

#include "util/kv_types.h"

#include <string>
#include <string_view>
#include <vector>

enum TxtTableType : uint32_t { txtTableComma = 0, txtTableTab = 1, txtTableCharacter = 2, txtTableFixed = 3 };

enum : unsigned char { txtEndOfFileMark = 26 };

struct TxtColumnSpan {
  uint32_t offset = 0;  // fixed-width: the column's first byte in the line, from 0
  uint32_t length = 0;  // the most bytes a value keeps (fixed-width: its width)
};

// One value of a delimited row read without a column list: its first
// bytes and the bytes it holds in all (trailing blanks not counted when the
// whole value was kept).
struct TxtField {
  std::string text;
  uint64_t length = 0;
};

class TxtByteSource {
 public:
  virtual ~TxtByteSource() = default;
  // Up to length bytes at offset into buffer; got is short only at the end.
  virtual KvStatus read(uint64_t offset, unsigned char* buffer, uint32_t length, uint32_t* got) = 0;
};

class TxtRowReader {
 public:
  enum : uint32_t {
    defaultWindowBytes = 65536,
    // The least a row read again by its offset reads, when the window
    // does not hold it.
    firstRereadBytes = 256,
  };
  explicit TxtRowReader(TxtByteSource* source, uint32_t windowBytes = defaultWindowBytes);

  // The layout of the rows: table type, delimiter (delimited types) and
  // the columns in order.
  void configure(uint32_t tableType, unsigned char delimiter, const std::vector<TxtColumnSpan>& columns);
  // Forgets the bytes read so far (the file may have changed).
  void invalidate() {
    windowFill_ = 0;
    windowStart_ = 0;
    position_ = 0;
    rowHeld_ = false;
  }
  // The file's size now: bytes the window holds from there on are no
  // longer the file's (it was cut short), and a window that reached the
  // end of a file that has grown since no longer does.
  void fileSizeIs(uint64_t size);

  // Reads the row at offset (empty lines before it passed over). found 0
  // at the end of the data (no byte left, or ^Z). Only the row's end is
  // looked for here: its values are split from its bytes when value or
  // isCut first asks for them, up to the column asked for.
  KvStatus readRow(uint64_t offset, int* found);
  // The same for a row read again by its offset, out of the order of the
  // file (a sorted result): when the window does not hold it, the read is
  // sized to the longest row seen so far, not to the window.
  KvStatus rereadRow(uint64_t offset, int* found);
  // The same with a read of readBytes when the window does not hold the
  // row (rows read in file order with gaps between them).
  KvStatus readRowWith(uint64_t offset, uint32_t readBytes, int* found) {
    return locateRow(offset, readBytes, found);
  }
  // Whether the window holds the byte at offset.
  bool holds(uint64_t offset) const { return offset >= windowStart_ && offset - windowStart_ < windowFill_; }
  // The bytes of the longest row read so far, line end included.
  uint64_t longestRow() const { return longestRow_; }
  // The current row's bytes, its line end not included, and whether they
  // are plain (no double quote, CR, ^Z or DBCS byte among them): false for
  // a row longer than the window, which is read value by value.
  bool rowBytes(const unsigned char** bytes, uint32_t* size, bool* plain) const;
  // Makes bytes that rowBytes gave the current row, as found at offset with
  // the next row at next; its values are split from them when asked for,
  // so they must stay until the next read.
  void useRow(const unsigned char* bytes, uint32_t size, bool plain, uint64_t offset, uint64_t next);
  // Makes given values the current row's, as the row at offset (the
  // carried columns of a sorted result): column columns[i] holds the size
  // bytes at data[i] (which must stay until the next read) and is cut when
  // cut[i]; every other column is empty.
  void useValues(const uint16_t* columns, uint16_t count, const char* const* data, const uint32_t* sizes,
                 const uint8_t* cut, uint64_t offset);
  // The row's first byte and the offset just behind the row.
  uint64_t rowOffset() const { return rowOffset_; }
  uint64_t nextOffset() const { return nextOffset_; }
  size_t columnCount() const { return slots_.size(); }
  // The current row's value of a column (trailing blanks cut, at most the
  // column's length), and whether the file held more than that. Valid
  // until the next read of any kind.
  std::string_view value(size_t column) {
    if (column >= split_) split(column);
    return std::string_view(slots_[column].data, slots_[column].size);
  }
  bool isCut(size_t column) {
    if (column >= split_) split(column);
    return slots_[column].cut != 0;
  }

  // Reads the delimited row at offset (empty lines before it passed over)
  // as its values, however many it holds: each keeps at most keep bytes,
  // and at most most values are kept (the rest are read and dropped).
  // found 0 at the end of the data.
  KvStatus readFields(uint64_t offset, uint32_t keep, uint32_t most, std::vector<TxtField>* fields, int* found);

  // The offset behind the first line (a header of names), read by the same
  // rules as a row: quotes are honoured in delimited tables.
  KvStatus skipFirstLine(uint64_t* next);

  // How a value or a line ended: at the delimiter, at a line end (LF,
  // consumed), or at the end of the data (the end of the file or ^Z, not
  // consumed).
  enum End { endColumn, endLine, endData };

 private:
  friend struct TxtStreamInput;
  // The byte at the position (-1 at the end of the file, or a read
  // failure, which status_ keeps).
  int peek() {
    if (position_ < windowFill_) return window_[position_];
    return refill();
  }
  int refill();
  uint64_t offset() const { return windowStart_ + position_; }
  void seek(uint64_t offset);

  KvStatus locateRow(uint64_t offset, uint32_t readBytes, int* found);
  // Reads the row at the position, which is the window's first byte and
  // longer than the window, value by value.
  void readLongRow();
  void split(size_t column);
  void skipEmptyLines();

  TxtByteSource* source_;
  std::vector<unsigned char> window_;
  uint64_t windowStart_ = 0;
  uint32_t windowFill_ = 0;
  uint32_t position_ = 0;
  // The bytes a read of the window asks for, and whether the last read
  // got fewer: the window then reaches the end of the file.
  uint32_t readBytes_ = 0;
  bool windowAtEnd_ = false;
  KvStatus status_ = kvSuccess;

  uint32_t tableType_ = txtTableComma;
  unsigned char delimiter_ = ',';
  // Bytes the readers look at one by one: of a delimited value, and of a
  // fixed-width line.
  bool special_[256] = {};
  std::vector<TxtColumnSpan> columns_;
  uint32_t lineBytes_ = 0;  // fixed-width: the bytes of a line that any column uses
  std::string line_;

  // The current row: while rowHeld_ its bytes are rowBase_ + [rowBegin_,
  // rowEnd_), its line end not included: the window, or bytes given to
  // useRow (rowGiven_). rowPlain_ when they hold no double quote, CR or ^Z
  // and no DBCS byte, so that its values are the bytes between delimiters
  // as they stand. The columns before split_ are split, and the next starts
  // at splitAt_ unless the row ended (rowEnded_).
  bool rowHeld_ = false;
  bool rowGiven_ = false;
  const unsigned char* rowBase_ = nullptr;
  bool rowPlain_ = false;
  uint32_t rowBegin_ = 0;
  uint32_t rowEnd_ = 0;
  size_t split_ = 0;
  uint32_t splitAt_ = 0;
  bool rowEnded_ = false;
  uint64_t longestRow_ = 0;

  // A column's value: bytes in the window or in its owned_ string.
  struct Slot {
    const char* data = nullptr;
    uint32_t size = 0;
    uint8_t cut = 0;
  };
  std::vector<Slot> slots_;
  std::vector<std::string> owned_;
  void setOwned(size_t column);
  uint64_t rowOffset_ = 0;
  uint64_t nextOffset_ = 0;
};

// The bytes of a UTF-8 byte-order mark at the start of the file (3), else
// 0: they belong to no value.
KvStatus txtByteOrderMark(TxtByteSource* source, uint32_t* bytes);
// The delimiter of a table type (the given one for Character).
unsigned char txtDelimiterOf(uint32_t tableType, unsigned char delimiter);
// Whether a byte may serve as a delimiter: not a double quote, CR, LF, NUL
// or ^Z.
bool txtDelimiterUsable(unsigned char delimiter);
