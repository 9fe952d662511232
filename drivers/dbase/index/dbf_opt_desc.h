// DbfOptDesc: the dBASE driver's plan for reading a table through one of
// its indexes (the engine's FlatOptDesc, flat/query/flat_index_desc.h).
//
// The optimizer loads the range's ends into the plan through the reader's
// loadKeyBuffer, which keeps each end's values here; the reader's
// evaluateOptDesc turns them into keys of the index, walks the index from
// the first key of the range to the last and keeps the record numbers in
// the plan's list, in index order; readNextRec then delivers those records
// (dbf_index_opt.cpp). A plan on the ROWID pseudo index is a range of
// record numbers instead.
//
// The list keeps its first block of numbers in memory and the rest in a
// scratch store (KvTmpFile, 32768 bytes of cache), so that a range of
// millions of records takes little memory.
#pragma once

#include "flat/query/flat_index_desc.h"
#include "util/files/tmp_file.h"

#include <string>
#include <vector>

class DbfOptDesc : public FlatOptDesc {
 public:
  enum : uint32_t {
    blockEntries = 512,  // record numbers a block of the list holds
    listCacheBytes = 32768,
  };

  // One end's value of one key field, as the optimizer loaded it: a text
  // (text keys), else an 8-byte double.
  struct EndValue {
    bool loaded = false;
    double number = 0;
    std::string text;       // at most dbfIndexMaxKeyBytes bytes of it
    uint32_t textLength = 0;  // the whole text's length
  };

  DbfOptDesc();
  ~DbfOptDesc() override;

  // Empties the list and forgets the values of both ends.
  void reset();
  // The values of the end bound (&low or &high); null for another bound.
  std::vector<EndValue>* valuesOf(const FlatOptBnd* bound);

  // ---- the record-number list
  KvStatus append(uint32_t record);
  // Entry i (from 0) of the list; i must be below getCount().
  KvStatus entryAt(uint32_t i, uint32_t* record);
  uint32_t getCount() const { return count_; }

  // The plan has been evaluated for the current scan (evaluateOptDesc);
  // until then the reader scans in file order.
  bool evaluated = false;
  // A ROWID plan: the records rangeFirst to rangeLast (none when first is
  // above last).
  bool recordRange = false;
  uint32_t rangeFirst = 1;
  uint32_t rangeLast = 0;
  // What the last evaluation read: index pages from the file and keys.
  uint64_t pagesRead = 0;
  uint32_t keysRead = 0;

 private:
  std::vector<EndValue> lowValues_;
  std::vector<EndValue> highValues_;
  KvTmpFile* spill_ = nullptr;   // the blocks before the last, made on first use
  uint32_t count_ = 0;
  uint32_t tail_[blockEntries] = {};  // the last block, in memory
  uint32_t readBlock_[blockEntries] = {};
  uint32_t readBlockNumber_ = 0xFFFFFFFF;  // the spilled block held in readBlock_
};
