// CREATE INDEX and DROP INDEX of the dBASE driver, and the rebuild of a
// table's index files that PACK asks for.
//
// CREATE INDEX has two grammars, chosen by the connection's ModifySql flag.
// Without it (the dBASE form):
//
//   CREATE [UNIQUE] INDEX [file] [/ tag] ON table ( expression [ASC | ASCENDING | DESC | DESCEND | DESCENDING] )
//
// UNIQUE is the dBASE unique property (the index keeps the first record of
// each key). A file without an extension is an .MDX when a tag follows, else
// an .NDX; a leading "/" names a tag of the table's production .MDX. A "/"
// inside the file token separates a tag only when what stands before it is
// no directory ("EMP/NAME", "EMP.MDX/NAME"), so that "data/emp" stays a
// path. RERUZ.INI is not touched.
//
// With ModifySql (the default, the ODBC form; the engine reads most of it):
//
//   CREATE [UNIQUE] INDEX name [/ UNIQUE] ON table ( column [ASC|DESC] [, ...] | expression ) [FOR ( condition )]
//
// The name is a tag of the production file under DBASE4, DBASE5 (.MDX) and
// FOXPRO25 (.CDX), else a file: .NTX (CLIPPER), .IDX (FOXBASE, FOXPRO1) or
// .NDX. UNIQUE after CREATE is the unique constraint: recorded in RERUZ.INI
// as a UNIQUE entry (duplicates are refused on writes) while the header's
// unique property stays clear; "/ UNIQUE" sets the property instead. A
// column list becomes a key expression: one column alone, several joined
// with "+", dates as DTOS(c) and numbers as STR(c,w[,d]). A new single-index
// file is listed as a MAINTAIN entry.
//
// The key expression is compiled against the table; its result gives the
// key: text (C), number (N) or date (D); a logical or memo result is
// refused. Each kind's header is written by its format (NDX II and III,
// MDX tag, NTX, standard IDX, compact IDX, CDX tag) and the tree is filled
// from every record (deleted ones included) through the bulk build.
//
// Crash safety: nothing is written under a file's real name until it is
// complete. A new file, and an existing .MDX or .CDX that gains a tag, is
// written as a copy under a unique temporary name beside it (created
// exclusively) and renamed over the real name at the end; so a failure, or
// a process killed at any point, leaves the index files as they were (or,
// once the rename is done, the finished index). The table's header flags
// (production index at byte 28, a column's production-MDX flag at byte 31
// of its descriptor) and RERUZ.INI follow the rename. The table is opened
// exclusively (no other open of its file, in any process) for the whole
// statement, and so is an existing index file that gains a tag.
//
// DROP INDEX, with ModifySql:  DROP INDEX table.index
//   the index is looked up in the table's RERUZ.INI section (a MAINTAIN
//   entry by its base name, a UNIQUE entry by tag or base name), else it is
//   a tag of the table's production .MDX (or .CDX when there is no .MDX).
// Without it:  DROP INDEX file [/ tag] [ON table [... CHARSET = value]]
//              DROP INDEX / tag ON table
// A single-index file is deleted; a tag is removed from its .MDX or .CDX
// (the file rewritten under a temporary name and renamed, so that it is
// never seen half-changed), and the file is deleted when no tag remains.
// Every file is opened exclusively before anything is written (the table
// too, when the file is its production index, whose flags follow the tags):
// an index or table another process has open is refused with nothing
// changed, and a file is deleted while still held, so that no process
// opens it between the close and the unlink. RERUZ.INI loses the index's
// entries; the table header's production flags are brought up to date.
#pragma once

#include "flat/sql/flat_ddl.h"
#include "util/os/bos.h"

#include <string>

class DbfConnection;
class DbfFileDesc;
class DbfHeldFile;
class DbfIni;
class DbfIndexFile;
class DbfIndexTable;
struct DbfTablePaths;
class FlatStatement;

class DbfCrIndexDesc : public FlatCrIndexDesc {
 public:
  // The descriptor's flags.
  enum : uint32_t {
    keySimple = 0x1,       // the key holds only column references and "+"
    keyDescending = 0x2,
    uniqueProperty = 0x4,  // dBASE UNIQUE: the index keeps the first record of a key
    productionFile = 0x10, // the file is the table's production .MDX or .CDX
  };

  explicit DbfCrIndexDesc(FlatStatement* statement) : FlatCrIndexDesc(statement) {}
  ~DbfCrIndexDesc() override;

  KvStatus parse(const unsigned char* text, uint32_t* position) override;
  KvStatus execute() override;
  // The name, then "/ UNIQUE"; its meaning by CreateType (a tag, or a file
  // whose extension must be the dialect's: 4034).
  KvStatus parseIndexName(const unsigned char** position) override;
  KvStatus canCreateIndexName(const unsigned char* name) override;
  // A column list (the engine reads it) or a dBASE key expression.
  KvStatus parseColumnIdentifiers(const unsigned char** position) override;
  KvStatus canCreateColumnNameInIndex(const unsigned char* name) override;

  // What the parse found (for tests).
  const std::string& getKeyText() const { return keyText_; }
  const std::string& getForText() const { return forText_; }
  const std::string& getTag() const { return tag_; }
  const std::string& getFileName() const { return fileName_; }
  uint32_t getFlags() const { return flags_; }

 private:
  DbfConnection* connection() const;
  bool modifySql() const;
  KvStatus parseDbaseForm(const unsigned char** position);
  // "(" expression [direction] ")" of the dBASE form (the "(" is read).
  KvStatus readKeyExpression(const unsigned char** position);
  KvStatus parseFor(const unsigned char** position);
  // The ODBC form's check that no index of the table has the name.
  KvStatus checkNameFree();
  // The key text from the column list.
  KvStatus keyFromColumns(DbfFileDesc* reader);
  KvStatus run(DbfFileDesc* reader, const unsigned char* tablePath, const unsigned char* indexPath);

  std::string fileName_;   // as written; empty for a tag of the production file
  std::string tag_;
  std::string tableName_;  // as written
  std::string keyText_;
  std::string forText_;
  uint32_t flags_ = 0;
};

class DbfDropIndexDesc : public FlatDropIndexDesc {
 public:
  explicit DbfDropIndexDesc(FlatStatement* statement) : FlatDropIndexDesc(statement) {}
  ~DbfDropIndexDesc() override;

  KvStatus parse(const unsigned char* text, uint32_t* position) override;
  KvStatus execute() override;

  // What the parse found (for tests): the index file (empty for a
  // single-index file), the tag or single-index file path, the table.
  const std::string& getIndexFile() const { return indexFile_; }
  const std::string& getName() const { return name_; }
  const std::string& getTablePath() const { return tablePath_; }

 private:
  DbfConnection* connection() const;
  KvStatus parseDbaseForm(const unsigned char** position);
  KvStatus parseOdbcForm(const unsigned char** position);
  KvStatus removeIniEntries(const unsigned char* indexPath, bool tag);
  KvStatus removeIniEntriesIn(DbfIni* ini, const DbfTablePaths& paths, const unsigned char* indexPath, bool tag);
  // Whether the table's RERUZ.INI section names the index file.
  bool iniNamesIndex(const DbfTablePaths& paths, const unsigned char* indexPath);
  // The named table, when it exists and changes with the index (indexPath
  // is its production file, of which a tag goes, or its RERUZ.INI section
  // names the file), opened exclusively into opened: journaled then true,
  // and isProduction for its production file; 1234 and the like while
  // another open holds it.
  KvStatus openTable(const unsigned char* indexPath, bool tag, DbfIndexTable* opened, bool* isProduction,
                     bool* journaled);
  // The tag out of the copy of its .MDX or .CDX open as file.
  KvStatus removeTag(DbfIndexFile* file, uint16_t* left);
  // The drop as one replacement of the table's files through its journal
  // (table/dbf_table_swap.h): the file deleted, or its copy without the
  // tag renamed over it, RERUZ.INI without the index's entries renamed
  // over it, and the production flags following; a process killed at any
  // point leaves all as it was, or a journal the next open finishes.
  KvStatus dropJournaled(const unsigned char* path, bool tag, DbfFileDesc* reader, bool isProduction,
                         DbfHeldFile* held);

  std::string indexFile_;
  std::string name_;
  std::string tablePath_;
  bool oem_ = false;
  bool listed_ = false;  // found in RERUZ.INI
};

// PACK's rebuild: a complete new copy of the index file at indexPath, built
// from the records reader delivers (the reader stands on the packed table,
// opened exclusively, delivering every record). Every tag of an .MDX or
// .CDX and the one index of any other file keeps its KEY and FOR
// expressions, order and unique property, with a tree of the new records.
// The copy is written under a unique temporary name beside indexPath, or
// under copyPath when given (a name the caller keeps others from, such as
// PACK's swap names under the table's exclusive open; a leftover of it is
// replaced), which newPath (bosPathBytes) receives; the caller renames it
// over indexPath (bosReplaceCommit needs the handle: the file is closed, so
// rename() it) when the table's files are in place, or deletes it. On
// failure nothing new is left and indexPath is unchanged.
KvStatus dbfRebuildIndexFile(FlatStatement* statement, DbfFileDesc* reader, const unsigned char* indexPath,
                             unsigned char* newPath, const unsigned char* copyPath = nullptr);
