// PACK table: removes a table's deleted records for good.
//
// The live records are copied in record order into a new data file, byte
// for byte (the record text is not converted between character sets,
// which would not give every OEM character back); the memo values they
// name are copied into a new memo file, their bytes as stored, and each
// record's block numbers are set to the new places. The new data file
// keeps the old header with the new record count and today's date; the new
// memo file keeps the old header with the new next free block. Nothing of
// the old files is written: the new ones replace them only when complete,
// through the journaled replacement of table/dbf_table_swap.h (memo file
// first, then the data file), so that a failure, or a process killed at
// any point, leaves either the old table or the packed one. Every new file
// is named in the table's journal before the first of them is made: a
// process killed before the replacement is decided leaves its new files
// and that journal, and the next open of the table (or the next PACK)
// deletes them.
//
//   file          new file written as
//   T.DBF         T.D$F
//   T.DBT         T.D$T
//   T.FPT         T.F$T
//   T.MDX         T.M$X  (likewise T.C$X, EMP.N$X, EMP.I$X)
//
// The table is held by an exclusive open from start to end, so no other
// process (and no other connection) has it open meanwhile; a table open
// elsewhere is refused with 3965, and so is one this connection has open.
// PACK cannot run inside a manual-commit transaction (3966): it cannot be
// rolled back.
//
// Memo values are read as the memo reader reads them: a FoxPro value and a
// dBASE IV value by the length in their block header, a dBASE III P value
// by its length word, any other value as text up to its 0x1A, or up to the
// end of the file when it has none. A block number past the end of the
// memo file, or a header that breaks these rules, fails the statement with
// "Corrupt memo file, read error" (1213) and changes nothing.
//
// Every index file of the table (its production .MDX or .CDX and the
// files RERUZ.INI lists as maintained) is rebuilt from the packed file,
// each into a copy under its own swap name (T.M$X, EMP.N$X, ...) with the
// same KEY and FOR expressions, order and unique property and the records'
// new numbers; the copies join the replacement after the data file, so
// that the table, its memo file and its indexes are all replaced or none
// is. A rebuild that fails (a damaged index file, a key that no longer
// compiles, a full disk) fails the statement with its message and leaves
// every file as it was. An index file kept in another directory gets its
// copy in that directory.
//
// The statement's row count is the number of records kept.
#pragma once

#include "flat/sql/flat_descriptor.h"
#include "util/os/bos.h"

#include <string>
#include <vector>

class DbfConnection;

class DbfPackDesc : public FlatDescriptor {
 public:
  explicit DbfPackDesc(FlatStatement* statement) : FlatDescriptor(statement) {}
  ~DbfPackDesc() override;

  // PACK table: 3966 in a manual-commit transaction; 3820 without a table
  // name; the table's path (4017 for an extension other than DBF); 3965
  // when the connection has the table open.
  KvStatus parse(const unsigned char* text, uint32_t* position) override;
  KvStatus execute() override;

  const unsigned char* getPath() const { return path_; }

 private:
  DbfConnection* connection() const;
  // Builds a copy of each of indexFiles under the name of copyNames (given
  // as the disk spells it on return) from the records of the packed data
  // file at packedPath.
  KvStatus rebuildIndexes(const std::string& tablePath, const std::string& packedPath,
                          const std::vector<std::string>& indexFiles, std::vector<std::string>* copyNames);

  unsigned char path_[bosPathBytes] = {};
};
