// VERIFY INDEX table.index: checks one open index of a table. The index's
// format walks its pages from the root (each page checked as every read
// checks it) and counts the keys; the count must equal the table's record
// count, deleted records included, as every index keeps them. An index
// with the unique property (it keeps the first record of each key) or a
// FOR condition holds fewer keys by design and passes on its pages alone.
//
// The name after the last period is the index: an index file's base name
// (EMPNO for EMPNO.NDX) or a tag of an .MDX or .CDX, found without regard
// to case among the indexes the table opens (its production index, the
// files RERUZ.INI lists). What comes before is the table. The table and
// the index are only read.
//
// Messages: 4032 without a period; S0012 "Index not found." for a name
// the table has no index of; the format's own message for a damaged page;
// "Not a valid index file: %s1" (1238) with the index's name when the
// keys and the records differ in number.
#pragma once

#include "flat/sql/flat_descriptor.h"

class DbfFileDesc;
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
  FlatFileDesc* reader_ = nullptr;  // owned
  DbfIndexDesc* index_ = nullptr;   // the table's, found by parse
};
