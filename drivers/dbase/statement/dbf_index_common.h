// What CREATE INDEX and DROP INDEX share (not exported): a table's paths,
// the table opened exclusively for index work, an index file held
// exclusively, names of index files and tags, and the table header's
// production flags.
#pragma once

#include "util/os/bos.h"

#include <string>
#include <vector>

class DbfConnection;
class DbfFileDesc;
class DbfSharedDesc;
class FlatStatement;

// A table path split: its directory (with the trailing "/"), base name and
// extension, and its RERUZ.INI section (file name with extension).
struct DbfTablePaths {
  unsigned char directory[bosPathBytes] = {};
  unsigned char base[bosNameBytes] = {};
  unsigned char ext[bosNameBytes] = {};
  unsigned char section[bosNameBytes * 2] = {};
  KvStatus split(const unsigned char* path);
  // directory + base + "." + ext into out (bosPathBytes).
  KvStatus sibling(const char* ext, unsigned char* out) const;
  KvStatus sibling(const unsigned char* ext, unsigned char* out) const;
};

// The "[file] [/ tag]" of the dBASE forms of CREATE INDEX and DROP INDEX
// at *position (moved behind it): file (empty for a tag of the production
// file) and tag (empty for none), as written. A "/" inside the file token
// separates a tag only when what stands before it is no directory of the
// database directory (EMP/NAME and EMP.MDX/NAME name tags, data/emp a
// file). Neither a file nor a tag after "/" gives missingName (37000); a
// tag of 11 characters or more 3835. The tag is read up to white space, so
// that a bad character in it meets the tag rules.
KvStatus dbfReadFileAndTag(DbfConnection* connection, const unsigned char** position, std::string* file,
                           std::string* tag, uint16_t missingName);

// The kind an extension gives (NDX: dBASE III, IDX: standard; the caller
// refines both), -1 for none of MDX, NDX, NTX, CDX, IDX.
int dbfIndexKindOfExtension(const unsigned char* ext);
// Whether the file's extension is MDX or CDX.
bool dbfIsTagFile(const unsigned char* path);
// Whether an .MDX or .CDX file holds a tag of that name (without regard to
// case); false for a missing or unreadable file (no message stays).
bool dbfFileHoldsTag(const unsigned char* path, const unsigned char* tag, bool oem);
// Whether path's file name, with or without its extension, is name
// (without regard to case).
bool dbfSameIndexName(const unsigned char* path, const unsigned char* name);
// The RERUZ.INI value of an index file: its name with extension when it
// lies in directory, else its full path (bosPathBytes).
void dbfIniIndexValue(const unsigned char* directory, const unsigned char* indexPath, unsigned char* value);
// 1223 when the existing .MDX open on handle was made for another table
// (the 15 characters of its stored name against base, when it has one).
KvStatus dbfCheckMdxTable(int handle, const unsigned char* base, bool oem);

// A table opened for index work: a reader of its own, exclusively (no
// other open of the file, in this connection or any process; 1234 while a
// statement of the connection has it) or shared, delivering every record,
// deleted ones too, under user bit 31. The destructor lets the table go
// and removes it from the connection's cache, so that the next statement
// reads it afresh with its indexes.
class DbfIndexTable {
 public:
  explicit DbfIndexTable(FlatStatement* statement) : statement_(statement) {}
  ~DbfIndexTable();
  DbfIndexTable(const DbfIndexTable&) = delete;
  DbfIndexTable& operator=(const DbfIndexTable&) = delete;
  // The table's character set comes from its RERUZ.INI section (else the
  // connection's).
  KvStatus open(const unsigned char* tablePath, const DbfTablePaths& paths, bool exclusive);
  DbfFileDesc* reader() const { return reader_; }

 private:
  FlatStatement* statement_;
  DbfFileDesc* reader_ = nullptr;
};

// An existing file opened read-write and exclusively, closed with the
// object (or by close).
class DbfHeldFile {
 public:
  DbfHeldFile() = default;
  ~DbfHeldFile() { close(); }
  DbfHeldFile(const DbfHeldFile&) = delete;
  DbfHeldFile& operator=(const DbfHeldFile&) = delete;
  KvStatus open(const unsigned char* path);
  // Deletes the file under path (the name it was opened by) while still
  // holding it, so that no other process can open it in between and write
  // to a file about to lose its name; then closes it.
  KvStatus remove(const unsigned char* path);
  void close();
  int handle() const { return handle_; }

 private:
  int handle_ = 0;
};


// An index as the way back from a change left half-kept knows it (the
// table's index mark, table/dbf_index_mark.h): its file's full path, and
// for a tag of an .MDX or .CDX "|" and the tag's name, in upper case.
std::string dbfIndexIdentity(const unsigned char* path, const std::string& tag);
// The indexes the table at paths keeps, as identities: the tags of its
// production .MDX (or, flagged in the header, .CDX) and the files, and
// tags of .MDX and .CDX files, its RERUZ.INI section lists (MAINTAIN).
// Files that are missing keep nothing. oem: tag names in the table's code
// page.
KvStatus dbfTableIndexes(DbfConnection* connection, DbfSharedDesc* table, const DbfTablePaths& paths,
                         std::vector<std::string>* identities);
// After CREATE INDEX built rebuilt (an identity), or DROP INDEX (rebuilt
// null), with the table held exclusively: when the table's mark says that
// a change of its indexes never ended, notes the index rebuilt, and
// deletes the mark once every index the table keeps was rebuilt since (or
// it keeps none), so that rebuilding each index is a way back besides
// PACK. Failures of the mark's own file are cleared: the mark then stays.
void dbfSettleIndexMark(DbfConnection* connection, DbfSharedDesc* table, const DbfTablePaths& paths,
                        const std::string* rebuilt);

// A whole copy of the file from (none: an empty file) under to, synced.
KvStatus dbfCopyWholeFile(const std::string& from, const std::string& to);
// The work files of a copy of RERUZ.INI that is edited and then renamed
// over it (T.D$R), appended to workFiles: the copy, and the work file an
// edit of it writes before its rename (util/profiles/ini_file.h).
KvStatus dbfIniCopyWorkFiles(const std::string& iniCopy, std::vector<std::string>* workFiles);

// The journal of work files of a replacement of a table's files (CREATE
// INDEX, DROP INDEX; table/dbf_table_swap.h), written before the first of
// them is made, and deleted with the object unless the replacement was
// committed (its journal of renames took its place).
class DbfSwapIntent {
 public:
  explicit DbfSwapIntent(const unsigned char* tablePath) : table_(tablePath) {}
  ~DbfSwapIntent();
  DbfSwapIntent(const DbfSwapIntent&) = delete;
  DbfSwapIntent& operator=(const DbfSwapIntent&) = delete;
  KvStatus write(const std::vector<std::string>& workFiles);
  void committed() { committed_ = true; }

 private:
  const unsigned char* table_;
  bool written_ = false;
  bool committed_ = false;
};
