// DROP INDEX of the dBASE driver; see dbf_index_ddl.h.
#include "drivers/dbase/statement/dbf_index_ddl.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/dbase/connection/dbf_connection.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbase/dbf_mdx.h"
#include "drivers/dbase/index/dbf_ini.h"
#include "drivers/dbase/index/fox/fox_cdx.h"
#include "drivers/dbase/records/dbf_file_desc.h"
#include "drivers/dbase/statement/dbf_index_build.h"
#include "drivers/dbase/statement/dbf_index_common.h"
#include "drivers/dbase/table/dbf_shared_desc.h"
#include "drivers/dbase/table/dbf_table_swap.h"
#include "flat/exec/flat_statement.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/sql/flat_ddl_internal.h"
#include "util/charsets/charset.h"
#include "util/error_mark.h"
#include "util/files/block_cache.h"
#include "util/memory/ram.h"

#include <cstring>
#include <strings.h>

using namespace dbfddl;

namespace {

// Index names longer than this that no RERUZ.INI entry matches are refused in parseOdbcForm before
// being taken as a tag of the production .MDX.
enum : uint32_t { maxTagChars = 10 };

// Returns an upper-cased copy, byte by byte, so that a tag is matched and passed on in one case
// whatever case the statement used.
std::string upper(std::string text) {
  for (char& c : text) c = char(kvToUpper(uint8_t(c)));
  return text;
}

// The file name of path without its directory and extension.
std::string baseOf(const unsigned char* path) {
  // The name starts after the last '/', and the dot is looked for only there, so "data.d/emp.ndx"
  // gives "emp" and "a.b.ndx" gives "a.b".
  const char* name = kvC(path);
  for (const char* p = name; *p; ++p)
    if (*p == '/') name = p + 1;
  const char* dot = std::strrchr(name, '.');
  return dot ? std::string(name, size_t(dot - name)) : std::string(name);
}

// Case-insensitive test of the text after the last dot; a dot followed by a '/' belongs to a
// directory, so "data.mdx/emp" has no MDX extension.
bool extIs(const unsigned char* path, const char* ext) {
  const char* dot = std::strrchr(kvC(path), '.');
  return dot && !std::strchr(dot, '/') && strcasecmp(dot + 1, ext) == 0;
}

}  // namespace

DbfDropIndexDesc::~DbfDropIndexDesc() = default;

DbfConnection* DbfDropIndexDesc::connection() const {
  // The statement's connection is this driver's, so the downcast is what gives access to its
  // flags, paths and RERUZ.INI.
  return static_cast<DbfConnection*>(statement_->getFlatConnection());
}

// Reads the two leading words without checking them, then lets the connection's ModifySql flag
// choose the grammar; *position moves past the statement only when that parse succeeds.
KvStatus DbfDropIndexDesc::parse(const unsigned char* text, uint32_t* position) {
  const unsigned char* p = text + *position;
  FlatToken word;
  if (word.read(&p, flatScanOperator) != kvSuccess || word.read(&p, flatScanOperator) != kvSuccess)
    return kvFailure;
  KvStatus status = (connection()->getFlags() & BaseConnection::flagModifySql) ? parseOdbcForm(&p) : parseDbaseForm(&p);
  if (status != kvSuccess) return kvFailure;
  *position = uint32_t(p - text);
  return kvSuccess;
}

// Splits "table.index" at its last dot and finds the index in the table's RERUZ.INI section: first
// a MAINTAIN entry by base name, then a UNIQUE entry by tag or base name, else a tag of the
// production .MDX.
KvStatus DbfDropIndexDesc::parseOdbcForm(const unsigned char** position) {
  unsigned char* read = nullptr;
  if (flatReadName(position, &read) != kvSuccess) return kvFailure;
  // A name that reads as null becomes empty and is refused below as having no dot.
  std::string whole = read ? kvC(read) : "";
  ramFree(read);
  // flatStripEngrave works in place on a nul-terminated buffer, hence the copy.
  std::vector<unsigned char> copy(whole.begin(), whole.end());
  copy.push_back(0);
  if (connection()->flatStripEngrave(copy.data()) != kvSuccess) return kvFailure;
  whole = kvC(copy.data());
  size_t dot = whole.rfind('.');
  // Refused: no dot, a dot first or last, or a '/' after the last dot (then the dot is in a
  // directory). "emp.name" gives table "emp" and index "name".
  if (dot == std::string::npos || dot == 0 || dot + 1 == whole.size() || whole.find('/', dot) != std::string::npos) {
    addFlatSyntaxError(msgDropIndexSyntax);
    return kvFailure;
  }
  const std::string table = whole.substr(0, dot);
  const std::string index = whole.substr(dot + 1);
  unsigned char tablePath[bosPathBytes];
  if (connection()->getTableFullPath(kvU(table.c_str()), tablePath) != kvSuccess) return kvFailure;
  tablePath_ = kvC(tablePath);
  DbfTablePaths paths;
  if (paths.split(tablePath) != kvSuccess) return kvFailure;
  DbfIni ini(connection());
  uint16_t oem = 0;
  // The table's character set is kept so that the tag name is converted the same way when it is
  // removed from its .MDX or .CDX.
  if (ini.open(paths.directory) != kvSuccess || ini.getCharset(paths.section, &oem) != kvSuccess) return kvFailure;
  oem_ = oem != 0;
  unsigned char entryPath[bosPathBytes];
  // Entries are read by index until the first empty one; the 0xFFFF bound only caps the loop.
  for (uint16_t i = 0; i < 0xFFFF; ++i) {
    unsigned char entry[dbfIniValueBytes];
    if (ini.getMaintained(paths.section, i, entry, sizeof(entry)) != kvSuccess) return kvFailure;
    if (!entry[0]) break;
    // The entry resolves against the table's directory, with NDX for an entry that has no
    // extension.
    if (bospath(entryPath, paths.directory, entry, kvU("NDX")) != kvSuccess) return kvFailure;
    // Matched by base name without case: index "EMPNAME" matches an entry that resolves to
    // "data/empname.ntx".
    if (strcasecmp(baseOf(entryPath).c_str(), index.c_str()) == 0) {
      name_ = kvC(entryPath);
      listed_ = true;
      return kvSuccess;
    }
  }
  for (uint16_t i = 0; i < 0xFFFF; ++i) {
    unsigned char file[dbfIniValueBytes], tag[dbfIniValueBytes];
    if (ini.getUnique(paths.section, i, file, sizeof(file), tag, sizeof(tag)) != kvSuccess) return kvFailure;
    if (!file[0]) break;
    if (bospath(entryPath, paths.directory, file, kvU("NDX")) != kvSuccess) return kvFailure;
    // A UNIQUE entry with a tag makes this a tag drop: indexFile_ is the entry's file and name_
    // the tag upper-cased.
    if (tag[0] && strcasecmp(kvC(tag), index.c_str()) == 0) {
      indexFile_ = kvC(entryPath);
      name_ = upper(kvC(tag));
      listed_ = true;
      return kvSuccess;
    }
    // A UNIQUE entry without a tag is a single-index file, matched by base name like a MAINTAIN
    // entry.
    if (!tag[0] && strcasecmp(baseOf(entryPath).c_str(), index.c_str()) == 0) {
      name_ = kvC(entryPath);
      listed_ = true;
      return kvSuccess;
    }
  }
  // Found nowhere in RERUZ.INI: the name must then fit a tag.
  if (index.size() > maxTagChars) {
    addFlatSyntaxError(msgIndexNameTooLong) << index.c_str();
    return kvFailure;
  }
  // The table's sibling .MDX; execute falls back to a .CDX of the same name when no .MDX exists.
  if (paths.sibling("MDX", entryPath) != kvSuccess) return kvFailure;
  indexFile_ = kvC(entryPath);
  name_ = upper(index);
  return kvSuccess;
}

KvStatus DbfDropIndexDesc::parseDbaseForm(const unsigned char** position) {
  std::string file, tag;
  // Reads "file [/ tag]" or "/ tag"; the tag is upper-cased for the lookup in the index file.
  if (dbfReadFileAndTag(connection(), position, &file, &tag, msgDropIndexNoName) != kvSuccess) return kvFailure;
  tag = upper(tag);
  if (!file.empty()) {
    unsigned char path[bosPathBytes];
    // The file resolves against the database directory, taking MDX when a tag follows and NDX
    // otherwise.
    if (bospath(path, connection()->getDatabaseDirectory(), kvU(file.c_str()), kvU(tag.empty() ? "NDX" : "MDX")) !=
        kvSuccess)
      return kvFailure;
    // A single-index extension may not carry a tag; any other extension needs one, and execute
    // later refuses an extension that is neither .MDX nor .CDX.
    if (extIs(path, "NDX") || extIs(path, "NTX") || extIs(path, "IDX")) {
      if (!tag.empty()) {
        addNativeResourceError(stateSyntax, msgDbfTagsOnlyMdxCdx);
        return kvFailure;
      }
      name_ = kvC(path);
    } else {
      if (tag.empty()) {
        addNativeResourceError(stateSyntax, msgDbfTagNeeded);
        return kvFailure;
      }
      indexFile_ = kvC(path);
      name_ = tag;
    }
  } else {
    // "/ tag" alone: the file is the table's production .MDX, set once ON names the table.
    name_ = tag;
  }

  bool on = false;
  if (flatDdlTakeWord(position, "ON", &on) != kvSuccess) return kvFailure;
  // Without ON the table is unknown, so tablePath_ stays empty and no table flags or RERUZ.INI
  // entries change; this is allowed only when a file was named.
  if (!on) {
    if (file.empty()) {
      addFlatSyntaxError(msgDropIndexNoTable);
      return kvFailure;
    }
    DbfIni ini(connection());
    uint16_t oem = 0;
    // Without a table the connection's character set decides.
    if (ini.open(connection()->getDatabaseDirectory()) != kvSuccess || ini.getCharset(kvU(""), &oem) != kvSuccess)
      return kvFailure;
    oem_ = oem != 0;
    return kvSuccess;
  }
  unsigned char table[flatDdlTableNameBytes];
  bool found = false;
  if (flatDdlReadTableName(statement_, position, table, sizeof(table), &found) != kvSuccess) return kvFailure;
  if (!found) {
    addFlatSyntaxError(msgDropIndexNoTable);
    return kvFailure;
  }
  unsigned char tablePath[bosPathBytes];
  // The table resolves against the database directory, with DBF when no extension is written.
  if (bospath(tablePath, connection()->getDatabaseDirectory(), table, kvU("DBF")) != kvSuccess) return kvFailure;
  tablePath_ = kvC(tablePath);
  DbfTablePaths paths;
  if (paths.split(tablePath) != kvSuccess) return kvFailure;
  if (file.empty()) {
    unsigned char mdx[bosPathBytes];
    if (paths.sibling("MDX", mdx) != kvSuccess) return kvFailure;
    indexFile_ = kvC(mdx);
  }
  DbfIni ini(connection());
  uint16_t oem = 0;
  if (ini.open(paths.directory) != kvSuccess || ini.getCharset(paths.section, &oem) != kvSuccess) return kvFailure;
  oem_ = oem != 0;
  // ... CHARSET = value: the rest of the statement is read up to it.
  for (;;) {
    FlatToken token;
    if (token.read(position, flatScanOperator) != kvSuccess) return kvFailure;
    if (token.isEnd()) break;
    if (!token.is("CHARSET")) continue;
    FlatToken equals, value;
    if (equals.read(position, flatScanOperator) != kvSuccess || value.read(position, flatScanOperator) != kvSuccess)
      return kvFailure;
    oem_ = !(value.is("WINDOWS") || value.is("ANSI"));
  }
  return kvSuccess;
}

KvStatus DbfDropIndexDesc::execute() {
  // A non-empty indexFile_ marks a tag drop; the path is then the .MDX or .CDX, else the
  // single-index file itself.
  const bool tag = !indexFile_.empty();
  unsigned char path[bosPathBytes];
  std::strcpy(kvC(path), (tag ? indexFile_ : name_).c_str());
  // A file this connection holds open is refused before anything else is tried.
  if (connection()->isFileOpen(path)) {
    addFlatError(stateGeneral, msgDeleteOpenFile) << path;
    return kvFailure;
  }
  if (!bosexist(path)) {
    // A dBASE table's production tags may stand in a FoxPro .CDX.
    if (tag && extIs(path, "MDX")) {
      // Switches the extension's first letter from M to C keeping its case ("EMP.MDX" to
      // "EMP.CDX", "emp.mdx" to "emp.cdx"), and puts it back when the .CDX is missing too.
      char* letter = std::strrchr(kvC(path), '.') + 1;
      *letter = *letter == 'm' ? 'c' : 'C';
      if (!bosexist(path)) *letter = *letter == 'c' ? 'm' : 'M';
    }
    if (!bosexist(path)) {
      // The file is gone but RERUZ.INI still names it: only its entries are removed, with a
      // warning instead of an error.
      if (listed_) {
        if (removeIniEntries(path, tag) != kvSuccess) return kvFailure;
        addOdbcWarning(stateWarning, msgDbfIndexOnlyInIni);
        cleanUp();
        return kvSuccess;
      }
      addOdbcError(stateIndexNotFound);
      return kvFailure;
    }
  }
  // Asked again because the path may now name the .CDX.
  if (connection()->isFileOpen(path)) {
    addFlatError(stateGeneral, msgDeleteOpenFile) << path;
    return kvFailure;
  }
  const bool mdx = extIs(path, "MDX"), cdx = extIs(path, "CDX");
  if (!mdx && !cdx && !extIs(path, "NDX") && !extIs(path, "NTX") && !extIs(path, "IDX")) {
    addOdbcError(stateGeneral, msgDbfBadIndexName) << path;
    return kvFailure;
  }
  if (tag && !mdx && !cdx) {
    addNativeResourceError(stateGeneral, msgDbfTagsOnlyMdxCdx);
    return kvFailure;
  }
  // Everything that can refuse is asked before the first write: the
  // table, when it changes with the index (its production flags, its
  // RERUZ.INI entries), opened exclusively, as its files then change
  // together through its journal; then the file itself, held against
  // every other open, in any process, while it changes.
  DbfIndexTable table(statement_);
  bool isProduction = false, journaled = false;
  // journaled comes back true only when the table exists and changes with this index, and the
  // table is then held by table until the end.
  if (openTable(path, tag, &table, &isProduction, &journaled) != kvSuccess) return kvFailure;
  DbfHeldFile held;
  if (held.open(path) != kvSuccess) return kvFailure;
  // RERUZ.INI is opened once here so that a section that cannot be read refuses the drop before
  // any file changes.
  if (!tablePath_.empty()) {
    DbfTablePaths paths;
    DbfIni ini(connection());
    if (paths.split(kvU(tablePath_.c_str())) != kvSuccess || ini.open(paths.directory) != kvSuccess)
      return kvFailure;
  }
  if (journaled) {
    if (dropJournaled(path, tag, table.reader(), isProduction, &held) != kvSuccess) return kvFailure;
    cleanUp();
    return kvSuccess;
  }
  // The index alone: one rename or one delete.
  if (tag) {
    // The tag goes in a copy that replaces the file whole, so that no
    // reader ever meets a half-changed directory.
    NewFile copy;
    // The copy is made from the held handle, so the file is read while no other open can change
    // it.
    if (copy.open(path, held.handle(), nullptr) != kvSuccess) return kvFailure;
    uint16_t left = 0;
    if (removeTag(copy.file(), &left) != kvSuccess) return kvFailure;
    // With tags left the copy replaces the file; with none the file is deleted while still held,
    // so no process opens it between close and unlink.
    if (left) {
      if (copy.commit() != kvSuccess) return kvFailure;
      held.close();
    } else if (held.remove(path) != kvSuccess) {
      return kvFailure;
    }
  } else if (held.remove(path) != kvSuccess) {
    return kvFailure;
  }
  // RERUZ.INI changes only after the index file has been replaced or deleted.
  if (removeIniEntries(path, tag) != kvSuccess) return kvFailure;
  cleanUp();
  return kvSuccess;
}

KvStatus DbfDropIndexDesc::removeTag(DbfIndexFile* file, uint16_t* left) {
  // An .MDX takes the tag as written, with the OEM flag; a .CDX takes it converted to the table's
  // code page first.
  if (extIs(file->getPath(), "MDX")) return DbfMdxFile::removeTag(file, kvU(name_.c_str()), oem_, left);
  std::string name = toTablePage(name_, oem_);
  return FoxCdxDesc::removeTagEntry(file, nullptr, kvU(name.c_str()), left);
}

KvStatus DbfDropIndexDesc::dropJournaled(const unsigned char* path, bool tag, DbfFileDesc* reader, bool isProduction,
                                         DbfHeldFile* held) {
  // Order: the journal names its work files first, then the tag-less copy and the edited RERUZ.INI
  // copy are made, the index is let go, and one commit replaces all the files.
  DbfSharedDesc* shared = reader->table();
  const unsigned char* tablePath = kvU(tablePath_.c_str());
  DbfTablePaths paths;
  if (paths.split(tablePath) != kvSuccess) return kvFailure;
  DbfIni ini(connection());
  if (ini.open(paths.directory) != kvSuccess) return kvFailure;
  const std::string iniPath = kvC(ini.getPath());
  // A missing RERUZ.INI has nothing to rewrite, so it joins neither the work files nor the swap.
  const bool iniChanges = bosexist(ini.getPath()) != 0;
  const std::string iniCopy = dbfSwapName(tablePath_, 'R');
  // The work files are named in the table's journal before they are made.
  std::vector<std::string> workFiles;
  if (tag) workFiles.push_back(dbfWorkName(kvC(path)));
  if (iniChanges && dbfIniCopyWorkFiles(iniCopy, &workFiles) != kvSuccess) return kvFailure;
  DbfSwapIntent intent(tablePath);
  if (intent.write(workFiles) != kvSuccess) return kvFailure;
  // On any early return before the commit, the RERUZ.INI copy is removed by name; a commit clears
  // the name so the committed copy stays.
  struct Leftover {
    std::string name;
    ~Leftover() {
      if (!name.empty()) bosReplaceAbort(0, kvU(name.c_str()));
    }
  } leftover;
  std::vector<DbfSwapFile> files;
  NewFile copy;
  uint16_t left = 0;
  if (tag) {
    if (copy.open(path, held->handle(), nullptr) != kvSuccess || removeTag(copy.file(), &left) != kvSuccess)
      return kvFailure;
  }
  // left stays 0 for a single-index file, so that file is deleted too: an entry with an empty
  // source name tells the swap to delete its target.
  if (left) {
    unsigned char copyName[bosPathBytes];
    if (copy.keep(copyName) != kvSuccess) return kvFailure;
    files.push_back({kvC(copyName), kvC(path)});
  } else {
    // No tag left: the file goes, and its copy before the journal that
    // says so, which names no work file.
    copy.drop();
    files.push_back({std::string(), kvC(path)});
  }
  if (iniChanges) {
    // The name is set before copying, so a copy that fails halfway is also removed.
    leftover.name = iniCopy;
    if (dbfCopyWholeFile(iniPath, iniCopy) != kvSuccess) return kvFailure;
    DbfIni copyIni(connection());
    if (copyIni.openFile(kvU(iniCopy.c_str())) != kvSuccess ||
        removeIniEntriesIn(&copyIni, paths, path, tag) != kvSuccess)
      return kvFailure;
    files.push_back({iniCopy, iniPath});
  }
  // The file is let go for its rename or delete; the table, held
  // exclusively, keeps this driver's processes away from it.
  held->close();
  // Flags follow only for the table's production file, when its header has the production flag,
  // the table is writable and not dBASE II.
  const bool flags = isProduction && shared->getProductionIndex() && !shared->isReadOnly() && !shared->isDbase2();
  bool committed = false;
  const KvStatus swapped = dbfCommitTableSwap(tablePath, files, &committed, flags ? shared->getDataHandle() : 0,
                                              flags ? DbfFlagsFollow::reset : DbfFlagsFollow::none);
  // The commit can be reached even when swapped reports a failure; the intent is marked done and
  // the copies kept whenever it was.
  if (committed) {
    intent.committed();
    leftover.name.clear();
  }
  // The table header pages are flushed whether or not the swap succeeded, since the flags may have
  // been written.
  if (flags) kvIgnoreStatus(bvmFlush(connection()->getBlockCache(), shared->getDataHandle()));
  if (swapped != kvSuccess) return kvFailure;
  // With its indexes rebuilt or dropped, a table a killed writer left out
  // of step with them is whole again.
  dbfSettleIndexMark(connection(), shared, paths, nullptr);
  return kvSuccess;
}

KvStatus DbfDropIndexDesc::removeIniEntries(const unsigned char* indexPath, bool tag) {
  // A drop without a table has no RERUZ.INI section to change.
  if (tablePath_.empty()) return kvSuccess;
  DbfTablePaths paths;
  if (paths.split(kvU(tablePath_.c_str())) != kvSuccess) return kvFailure;
  DbfIni ini(connection());
  if (ini.open(paths.directory) != kvSuccess) return kvFailure;
  return removeIniEntriesIn(&ini, paths, indexPath, tag);
}

KvStatus DbfDropIndexDesc::removeIniEntriesIn(DbfIni* ini, const DbfTablePaths& paths, const unsigned char* indexPath,
                                              bool tag) {
  unsigned char value[bosPathBytes];
  // The entry is removed under two spellings: the name after the last '/' of indexPath (or value
  // when it has no '/') and indexPath as given; for a tag only UNIQUE entries of that tag go.
  dbfIniIndexValue(paths.directory, indexPath, value);
  const unsigned char* fileName = value;
  for (const unsigned char* p = indexPath; *p; ++p)
    if (*p == '/') fileName = p + 1;
  const unsigned char* tagArg = tag ? kvU(name_.c_str()) : nullptr;
  for (const unsigned char* form : {fileName, indexPath}) {
    if (ini->removeMaintained(paths.section, form) != kvSuccess) return kvFailure;
    if (ini->removeUnique(paths.section, form, tagArg) != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}

bool DbfDropIndexDesc::iniNamesIndex(const DbfTablePaths& paths, const unsigned char* indexPath) {
  // Errors raised while reading RERUZ.INI are dropped, so an unreadable file answers false instead
  // of failing the statement.
  KvErrorMark mark;
  DbfIni ini(connection());
  bool named = false;
  if (ini.open(paths.directory) == kvSuccess) {
    unsigned char entry[dbfIniValueBytes], tag[dbfIniValueBytes], full[bosPathBytes];
    auto names = [&]() {
      // Unlike parseOdbcForm, this compares whole resolved paths without case, not base names.
      return bospath(full, paths.directory, entry, kvU("NDX")) == kvSuccess &&
             strcasecmp(kvC(full), kvC(indexPath)) == 0;
    };
    for (uint16_t i = 0; !named && i < 0xFFFF; ++i) {
      if (ini.getMaintained(paths.section, i, entry, sizeof(entry)) != kvSuccess || !entry[0]) break;
      named = names();
    }
    for (uint16_t i = 0; !named && i < 0xFFFF; ++i) {
      if (ini.getUnique(paths.section, i, entry, sizeof(entry), tag, sizeof(tag)) != kvSuccess || !entry[0]) break;
      named = names();
    }
  }
  mark.dropNew();
  return named;
}

KvStatus DbfDropIndexDesc::openTable(const unsigned char* indexPath, bool tag, DbfIndexTable* opened,
                                     bool* isProduction, bool* journaled) {
  *isProduction = false;
  *journaled = false;
  // With no table, or none on disk, nothing is opened and the drop changes the index alone.
  if (tablePath_.empty() || !bosexist(kvU(tablePath_.c_str()))) return kvSuccess;
  DbfTablePaths table, index;
  if (table.split(kvU(tablePath_.c_str())) != kvSuccess || index.split(indexPath) != kvSuccess) return kvFailure;
  unsigned char production[bosPathBytes];
  // The production file is the table's sibling with the index's extension: table "data/emp.dbf"
  // and index "data/emp.cdx" give "data/emp.cdx", which counts only for a tag drop.
  if (table.sibling(index.ext, production) != kvSuccess) return kvFailure;
  *isProduction = tag && strcasecmp(kvC(production), kvC(indexPath)) == 0;
  if (!*isProduction && !iniNamesIndex(table, indexPath)) return kvSuccess;
  if (opened->open(kvU(tablePath_.c_str()), table, true) != kvSuccess) return kvFailure;
  *journaled = true;
  return kvSuccess;
}
