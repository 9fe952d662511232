// DbfReadAhead: records of one .DBF table read ahead, in file order, for a
// reader that the engine is about to position on them in another order (the
// rows of a sorted keyset). Reading each such record by itself costs a
// system call a row; reading them in ascending record order lets records
// that lie close together come in one read, so that a table read back in
// sorted order costs about as many reads as a scan of its file.
//
// The records asked for are held as the file had them at load: a record is
// handed out only while no table of this driver was written by this
// process since (dbfTableWrites), so that a change made by this process
// (another statement or connection) is always read anew. Changes other
// programs make after the load are seen from the next load on, as pages of
// the block cache are.
//
// Memory: at most dbfReadAheadBytes of record images, and per record asked
// for 4 bytes of its number and 4 of its place among the images; the file
// is read in pieces of at most dbfReadAheadPieceBytes.
#pragma once

#include "util/kv_types.h"

#include <cstdint>
#include <memory>
#include <vector>

class DbfSharedDesc;

enum : uint32_t {
  dbfReadAheadBytes = 16u << 20,
  dbfReadAheadPieceBytes = 256u << 10,
  // Records at most this many bytes apart are read in one piece, the bytes
  // between them with them: reading them costs less than another call.
  dbfReadAheadGapBytes = 8u << 10,
  // How many places ahead of the one asked for take fetches an image into
  // the processor's cache.
  dbfReadAheadPrefetch = 8,
};

// Counts the writes of this process to the records of this driver's
// tables (DbfSharedDesc::writeRecordBytes, and an append cut back); a
// table PACK replaces is opened anew, with readers of its own.
void dbfNoteTableWrite();
uint64_t dbfTableWrites();

class DbfReadAhead {
 public:
  // Reads the records numbered numbers[0 .. count) (0: none; the order in
  // which they will be asked for, repeats allowed) of table, as many of the
  // leading ones as dbfReadAheadBytes of images hold: *taken of them.
  // Whatever was held before is dropped first. A record the file does not
  // hold whole is not held.
  KvStatus load(const DbfSharedDesc* table, const uint32_t* numbers, uint32_t count, uint32_t* taken);
  // Copies record n (the table's record length) into buffer when it is
  // held and nothing was written since the load: true; false otherwise.
  bool take(uint32_t n, unsigned char* buffer);
  // Nothing is held: take would answer false (a scan asks on every record).
  bool isEmpty() const { return asked_.empty(); }
  void clear();

 private:
  KvStatus readImages(const DbfSharedDesc* table);

  uint32_t recordLength_ = 0;
  uint64_t writes_ = 0;         // dbfTableWrites at the load
  std::vector<uint32_t> asked_;    // the numbers in the order given
  std::vector<uint32_t> placeOf_;  // asked_[k]'s index in numbers_
  std::vector<uint32_t> numbers_;  // distinct numbers, ascending
  std::vector<uint8_t> held_;      // 1 when numbers_[u]'s image was read whole
  // numbers_[u]'s image at u * recordLength_, and a piece of the file as
  // read; neither is cleared before it is read into.
  std::unique_ptr<uint8_t[]> images_;
  size_t imageBytes_ = 0;
  std::unique_ptr<uint8_t[]> piece_;
  uint32_t next_ = 0;  // the place in asked_ expected next
};
