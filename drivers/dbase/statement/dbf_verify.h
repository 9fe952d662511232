// VERIFY INDEX table.index: checks one open index of a table. The index's
// format walks its pages from the root (each page checked as every read
// checks it). Then the keys are matched with the records: each key names
// a record of the table, no record twice, and is the key that record
// gives (and, with a FOR condition, a record the condition takes); each
// record has its key, deleted ones included, as every index keeps them,
// except those a FOR condition leaves out and, under the unique property
// (one record a key), those whose key another record holds there.
//
// The name after the last period is the index: an index file's base name
// (EMPNO for EMPNO.NDX) or a tag of an .MDX or .CDX, found without regard
// to case among the indexes the table opens (its production index, the
// files RERUZ.INI lists). What comes before is the table. The table and
// the index are only read.
//
// The walk, the record count and the match run under the index's read
// lock, so that they see the index and the table at one moment. Under
// the K+V schemes another writer's change can be half-way even so (its
// record written, its key waiting for this lock): a mismatch found while
// another live writer's change of the table is under way (the table's
// index mark, table/dbf_index_mark.h) is not reported; once that change
// has ended the index is verified again.
//
// Messages: 4032 without a period; S0012 "Index not found." for a name
// the table has no index of; the format's own message for a damaged page;
// "Not a valid index file: %s1" (1238) with the index's name when a key
// and the records do not match.
#pragma once

#include "drivers/dbase/table/dbf_index_mark.h"
#include "flat/sql/flat_descriptor.h"

#include <vector>

class DbfFileDesc;
class DbfIndexCursor;
class DbfIndexDesc;

class DbfVerifyIndex : public FlatDescriptor {
 public:
  explicit DbfVerifyIndex(FlatStatement* statement) : FlatDescriptor(statement) {}
  // Deletes the table reader.
  ~DbfVerifyIndex() override;

  // Reads the name, opens the table with its indexes and finds the index.
  KvStatus parse(const unsigned char* text, uint32_t* position) override;
  KvStatus execute() override;

 private:
  // One verification under the index's read lock: mismatched tells that
  // the index and the table disagree, underWay receives the changes other
  // writers had under way then.
  KvStatus verifyOnce(bool* mismatched, std::vector<DbfIndexMark::OpenChange>* underWay);
  // The match of keys and the table's first records records, along walk.
  KvStatus matchRecords(DbfIndexCursor* walk, uint32_t records, bool* mismatched);
  KvStatus mismatch();

  FlatFileDesc* reader_ = nullptr;  // owned
  DbfIndexDesc* index_ = nullptr;   // the table's, found by parse
};
