// The working parts of CREATE INDEX and of PACK's rebuild, shared by
// dbf_index_create.cpp and dbf_index_build.cpp (not exported): a key
// expression compiled against a table and evaluated for its records, the
// shape of a key in each index kind, a new index file written under a
// unique temporary name beside its target, and the build of one index or
// tag in it.
#pragma once

#include "drivers/dbase/index/dbf_index_desc.h"
#include "util/os/bos.h"

#include <memory>
#include <string>

class DbfFileDesc;
class FlatStatement;

namespace dbfddl {

// The KEY and FOR expressions of an index compiled against the table of a
// reader; as a key source, the key of the reader's current record and
// whether its FOR condition holds.
class KeyProgram : public DbfKeySource {
 public:
  KeyProgram(FlatStatement* statement, DbfFileDesc* reader) : statement_(statement), reader_(reader) {}
  ~KeyProgram() override;
  KeyProgram(const KeyProgram&) = delete;
  KeyProgram& operator=(const KeyProgram&) = delete;

  // Compiles the KEY text (ANSI): STRVAL and NUMVAL give 4422; a logical
  // result 4408; a memo, binary or untyped one 4423.
  KvStatus compileKey(const std::string& text);
  // Compiles the FOR text (ANSI); a result that is not logical gives 4420.
  KvStatus compileFor(const std::string& text);
  KvStatus recordValue(DbfFileDesc* reader, uint8_t* value, uint32_t* length, bool* include) override;

  int16_t type() const { return type_; }    // the compiler's type of the key
  uint16_t width() const { return width_; }
  bool simple() const { return simple_; }   // only columns and "+"
  // A column that is the whole key, or -1.
  int32_t wholeColumn() const;
  // The length and decimals a numeric .NTX key takes from the columns of
  // the expression: the widest column, one more for each step up of the
  // decimals.
  void ntxNumericShape(uint16_t* length, uint16_t* decimals) const;

 private:
  FlatStatement* statement_;
  DbfFileDesc* reader_;
  uint8_t* key_ = nullptr;   // ramAlloc'd programs
  uint8_t* for_ = nullptr;
  int16_t type_ = 0;
  uint16_t width_ = 0;
  bool simple_ = false;
};

// The key of a new index of kind: letter (C, N, D) and length. Checks the
// length against the kind (4416 for .NTX, else 4403).
struct KeyShape {
  unsigned char letter = 'C';
  uint16_t length = 0;
  uint16_t decimals = 0;
};
KvStatus keyShapeFor(uint32_t kind, const KeyProgram& key, bool descending, KeyShape* shape);

// A file being written under a temporary name beside target: renamed over
// target by commit, removed when it goes uncommitted. file is the index
// file object over it, whose path (for messages) is target's.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  // The file under target's work name (dbfWorkName: TN.$NTX for TN.NTX),
  // made only when no file has that name; held exclusively while it is
  // written. A file of that name that no open holds was left by a process
  // that died making it, and goes first; one that another open holds is
  // another writer's at work (1508). copyOf (may be null) gives the first
  // contents (a whole copy of the file).
  KvStatus open(const unsigned char* target, int copyOf, DbfSharedDesc* table);
  // The file under a name the caller chose (a leftover of the name is
  // replaced: the caller holds what keeps others from the name), empty.
  KvStatus openNamed(const unsigned char* target, const unsigned char* name, DbfSharedDesc* table);
  KvStatus commit();
  // Closes the file and keeps it under its temporary name (PACK renames it).
  KvStatus keep(unsigned char* tempName);
  // Closes and deletes the file now, rather than with the object.
  void drop();
  DbfIndexFile* file() const { return file_.get(); }
  const unsigned char* tempName() const { return tempName_; }

 private:
  std::unique_ptr<DbfIndexFile> file_;
  unsigned char target_[bosPathBytes] = {};
  unsigned char tempName_[bosPathBytes] = {};
  bool done_ = false;
};

// The index descriptor of kind over file: a single-index file's header, the
// tag of an .MDX (its number) or of a .CDX (its header offset). keyType is
// the key's letter.
KvStatus openIndex(DbfIndexFile* file, DbfSharedDesc* table, const unsigned char* tableBase, uint32_t kind,
                   uint32_t tag, unsigned char keyType, std::unique_ptr<DbfIndexDesc>* out);
// Fills an index from the reader's records (each through key).
KvStatus fillIndex(DbfIndexDesc* index, DbfFileDesc* reader, KeyProgram* key, bool uniqueConstraint);

// ANSI text to the table's code page.
std::string toTablePage(const std::string& text, bool oem);
std::string toAnsi(const unsigned char* text, bool oem);

}  // namespace dbfddl
