// What CREATE INDEX and DROP INDEX share; see dbf_index_common.h.
#include "drivers/dbase/statement/dbf_index_common.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/dbase/connection/dbf_connection.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/dbase/dbf_mdx.h"
#include "drivers/dbase/index/dbf_ini.h"
#include "drivers/dbase/index/fox/fox_cdx.h"
#include "drivers/dbase/records/dbf_file_desc.h"
#include "drivers/dbase/table/dbf_index_mark.h"
#include "drivers/dbase/table/dbf_shared_desc.h"
#include "drivers/dbase/table/dbf_table_swap.h"
#include "flat/exec/flat_statement.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/sql/flat_ddl_internal.h"
#include "util/memory/ram.h"
#include "util/charsets/charset.h"
#include "util/charsets/charset_oem.h"
#include "util/error_mark.h"
#include "util/profiles/ini_file.h"
#include "util/resource.h"
#include "util/util_message_ids.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <algorithm>
#include <vector>

namespace {

enum : uint32_t {
  mdxStoredNameAt = 4,
  mdxStoredNameChars = 15,
  indexTableBit = 0x80000000,
};

const unsigned char* fileNameOf(const unsigned char* path) {
  const unsigned char* name = path;
  for (const unsigned char* p = path; *p; ++p)
    if (*p == '/') name = p + 1;
  return name;
}

}  // namespace

// Copies the whole path into directory, which must fit there, and lets bosParseName split it into
// base and ext. section becomes "base.ext", the key used for this table in the directory's ini.
// sibling appends base straight after directory, so directory serves as a prefix.
KvStatus DbfTablePaths::split(const unsigned char* path) {
  std::memcpy(directory, path, std::strlen(kvC(path)) + 1);
  if (bosParseName(directory, base, ext, 1) != kvSuccess) return kvFailure;
  std::snprintf(kvC(section), sizeof(section), "%s.%s", kvC(base), kvC(ext));
  return kvSuccess;
}

KvStatus DbfTablePaths::sibling(const char* otherExt, unsigned char* out) const {
  // snprintf returns the length it needed. A value of bosPathBytes or more means the name was cut
  // short, so it is reported as too long, naming base.
  const int length = std::snprintf(kvC(out), bosPathBytes, "%s%s.%s", kvC(directory), kvC(base), otherExt);
  if (length < 0 || uint32_t(length) >= bosPathBytes) {
    kvAddUtilityError(kvMsgFileNameTooLong) << base;
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus DbfTablePaths::sibling(const unsigned char* otherExt, unsigned char* out) const {
  return sibling(kvC(otherExt), out);
}

// Accepts "file", "file/tag", "file /tag" and "/tag". *position moves past what was read only on
// success. Example: "EMP/BYNAME", where EMP is not a directory under the database directory, gives
// file "EMP" and tag "BYNAME". "DATA/EMP", where DATA is a directory, and "X/EMP.MDX", which has a
// dot after the slash, stay whole file names.
KvStatus dbfReadFileAndTag(DbfConnection* connection, const unsigned char** position, std::string* file,
                           std::string* tag, uint16_t missingName) {
  file->clear();
  tag->clear();
  const unsigned char* p = flatSkipWhite(*position);
  auto readName = [&p](std::string* out) {
    unsigned char* read = nullptr;
    if (flatReadName(&p, &read) != kvSuccess) return kvFailure;
    *out = read ? kvC(read) : "";
    ramFree(read);
    return kvSuccess;
  };
  bool slash = false;
  if (*p == '/') {
    slash = true;
    ++p;
  } else {
    if (readName(file) != kvSuccess) return kvFailure;
    if (file->empty()) {
      addFlatSyntaxError(missingName);
      return kvFailure;
    }
    size_t last = file->rfind('/');
    if (last != std::string::npos && file->find('.', last) == std::string::npos) {
      std::string before = file->substr(0, last);
      unsigned char directory[bosPathBytes];
      bool isDirectory = false;
      // A failing path build or attribute read only means "not a directory", so the errors it
      // raised are discarded.
      KvErrorMark mark;
      if (!before.empty() &&
          bospath(directory, connection->getDatabaseDirectory(), kvU(before.c_str()), nullptr) == kvSuccess)
        isDirectory = (bosfattr(directory) & bosAttrDirectory) != 0;
      mark.dropNew();
      if (!isDirectory) {
        *tag = file->substr(last + 1);
        *file = before;
        // "EMP/" leaves an empty tag, so the tag is read as the next name.
        slash = tag->empty();
      }
    }
    // Whitespace may come before the slash. When no slash follows, p is not moved, so the position
    // stays just after the file name.
    if (!slash && tag->empty()) {
      const unsigned char* q = flatSkipWhite(p);
      if (*q == '/') {
        slash = true;
        p = q + 1;
      }
    }
  }
  if (slash) {
    if (readName(tag) != kvSuccess) return kvFailure;
    if (tag->empty()) {
      addFlatSyntaxError(missingName);
      return kvFailure;
    }
  }
  // This applies to tags taken from either form, including ones split out of the file name.
  if (tag->size() > dbfMdxTagNameChars) {
    addFlatSyntaxError(msgIndexNameTooLong) << tag->c_str();
    return kvFailure;
  }
  *position = p;
  return kvSuccess;
}

// Compares case-insensitively. NDX maps to the dbfIndexNdx3 kind, and an unknown extension gives
// -1.
int dbfIndexKindOfExtension(const unsigned char* ext) {
  static const struct {
    const char* ext;
    int kind;
  } kinds[] = {{"MDX", dbfIndexMdx}, {"NDX", dbfIndexNdx3}, {"NTX", dbfIndexNtx},
               {"CDX", dbfIndexCdx}, {"IDX", dbfIndexIdx}};
  for (const auto& k : kinds)
    if (strcasecmp(kvC(ext), k.ext) == 0) return k.kind;
  return -1;
}

// Only the file-name part is searched for the dot, so a dot in a directory name does not count.
bool dbfIsTagFile(const unsigned char* path) {
  const char* dot = std::strrchr(kvC(fileNameOf(path)), '.');
  return dot && (strcasecmp(dot + 1, "MDX") == 0 || strcasecmp(dot + 1, "CDX") == 0);
}

// A missing file or an unreadable tag list gives false, with its errors dropped. Any extension
// other than MDX is read as a CDX. MDX names are copied into the fixed-size slots of the CDX list,
// so a single case-insensitive scan serves both kinds.
bool dbfFileHoldsTag(const unsigned char* path, const unsigned char* tag, bool oem) {
  if (!bosexist(path)) return false;
  KvErrorMark mark;
  std::vector<unsigned char> names(foxMaxListedTags * (foxTagNameBytes + 1));
  uint32_t count = 0;
  const char* dot = std::strrchr(kvC(fileNameOf(path)), '.');
  KvStatus status;
  if (dot && strcasecmp(dot + 1, "MDX") == 0) {
    unsigned char list[dbfMdxMaxTags + 1][dbfMdxTagNameChars + 1];
    uint16_t n = 0;
    status = DbfMdxFile::listTags(path, oem, list, &n);
    for (uint16_t i = 0; status == kvSuccess && i < n && i < foxMaxListedTags; ++i)
      std::memcpy(&names[i * (foxTagNameBytes + 1)], list[i], dbfMdxTagNameChars + 1);
    count = n;
  } else {
    status = FoxCdxDesc::listTags(path, oem, names.data(), foxMaxListedTags, &count);
  }
  if (status != kvSuccess) {
    mark.dropNew();
    return false;
  }
  for (uint32_t i = 0; i < count && i < foxMaxListedTags; ++i)
    if (strcasecmp(kvC(&names[i * (foxTagNameBytes + 1)]), kvC(tag)) == 0) return true;
  return false;
}

// Matches the file name with or without its extension, case-insensitively. For "d/BYNAME.NTX",
// both "byname.ntx" and "BYNAME" match, and "BYNAM" does not.
bool dbfSameIndexName(const unsigned char* path, const unsigned char* name) {
  const unsigned char* file = fileNameOf(path);
  if (strcasecmp(kvC(file), kvC(name)) == 0) return true;
  const char* dot = std::strrchr(kvC(file), '.');
  size_t length = dot ? size_t(dot - kvC(file)) : std::strlen(kvC(file));
  return std::strlen(kvC(name)) == length && strncasecmp(kvC(file), kvC(name), length) == 0;
}

// The prefix compared runs up to and including the last '/'. With directory "/db/", the index
// "/db/X.NDX" is stored as "X.NDX", and "/other/X.NDX" is stored whole.
void dbfIniIndexValue(const unsigned char* directory, const unsigned char* indexPath, unsigned char* value) {
  const unsigned char* name = fileNameOf(indexPath);
  size_t directoryLength = size_t(name - indexPath);
  if (directoryLength == std::strlen(kvC(directory)) && std::strncmp(kvC(indexPath), kvC(directory), directoryLength) == 0)
    std::strcpy(kvC(value), kvC(name));
  else
    std::strcpy(kvC(value), kvC(indexPath));
}

// Reads at most 15 bytes from offset 4 and cuts the text at a short read. An empty stored name is
// accepted. An OEM name is converted to ANSI before a case-insensitive compare limited to 15
// characters, so a longer base whose first 15 characters match passes.
KvStatus dbfCheckMdxTable(int handle, const unsigned char* base, bool oem) {
  unsigned char stored[mdxStoredNameChars + 1] = {0};
  uint32_t got = 0;
  if (bosFileRead(handle, mdxStoredNameAt, stored, mdxStoredNameChars, &got) != kvSuccess) return kvFailure;
  stored[got < mdxStoredNameChars ? got : mdxStoredNameChars] = 0;
  if (!stored[0]) return kvSuccess;
  unsigned char name[mdxStoredNameChars + 1];
  if (oem) kvOemToAnsi(name, stored);
  else std::memcpy(name, stored, sizeof(name));
  if (strncasecmp(kvC(name), kvC(base), mdxStoredNameChars) == 0) return kvSuccess;
  addOdbcError(stateGeneral, msgDbfMdxOtherTable) << name;
  return kvFailure;
}

// ---------------------------------------------------------------- DbfIndexTable

DbfIndexTable::~DbfIndexTable() {
  // The shared description is flagged never-cache before the reader that holds it is deleted.
  if (!reader_) return;
  if (FlatSharedDesc* shared = reader_->getShared()) shared->addFlags(FlatSharedDesc::flagNeverCache);
  delete reader_;
}

// The charset comes from the ini section of the table. The open and the indexTableBit test run
// together under the table-list lock, so two opens cannot both find the bit clear. While the bit
// is set on a shared table, a further successful open here is turned into msgSharedOpenLimit. The
// bit is set even when the open itself failed, as long as a shared description exists.
KvStatus DbfIndexTable::open(const unsigned char* tablePath, const DbfTablePaths& paths, bool exclusive) {
  auto* connection = static_cast<DbfConnection*>(statement_->getFlatConnection());
  DbfIni ini(connection);
  uint16_t oem = 0;
  if (ini.open(paths.directory) != kvSuccess || ini.getCharset(paths.section, &oem) != kvSuccess) return kvFailure;
  reader_ = new DbfFileDesc(connection);
  if (!reader_) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  reader_->setCharset(oem != 0);
  {
    FlatTableListLock lock(connection);
    KvStatus status = exclusive ? reader_->openExclusive(connection, tablePath)
                                : reader_->openDataFile(connection, tablePath);
    if (FlatSharedDesc* shared = reader_->getShared()) {
      if (!(shared->getUserMask() & indexTableBit)) {
        shared->setUserMask(shared->getUserMask() | indexTableBit);
        reader_->setUserBit(indexTableBit);
      } else if (status == kvSuccess) {
        addFlatError(stateGeneral, msgSharedOpenLimit) << tablePath;
        status = kvFailure;
      }
    }
    if (status != kvSuccess) return kvFailure;
  }
  if (reader_->completeColumns() != kvSuccess) return kvFailure;
  // Deleted records are delivered as well as live ones, so an index built from this reader covers
  // them too.
  reader_->setRecordsDelivered(DbfFileDesc::readDeleted | DbfFileDesc::readLive);
  return kvSuccess;
}

// ---------------------------------------------------------------- DbfHeldFile

KvStatus DbfHeldFile::open(const unsigned char* path) {
  unsigned char name[bosPathBytes];
  std::strcpy(kvC(name), kvC(path));
  // Exclusive read-write, so the file stays held against other opens until close.
  return bosFileOpen(name, bosOpenReadWrite | bosOpenExclusive, &handle_);
}

KvStatus DbfHeldFile::remove(const unsigned char* path) {
  // The delete goes through the held handle. The handle is then closed whatever the delete
  // returned, and that result is passed back.
  const KvStatus status = bosFileDeleteHeld(handle_, path);
  close();
  return status;
}

void DbfHeldFile::close() {
  // Zero means no handle, and close errors are ignored. Resetting to zero makes a repeated close
  // do nothing.
  if (handle_) kvIgnoreStatus(bosFileClose(handle_));
  handle_ = 0;
}

// ---------------------------------------------------------------- the way back from a half-kept change

std::string dbfIndexIdentity(const unsigned char* path, const std::string& tag) {
  std::string identity = kvC(path);
  // Uppercased so that identities compare case-insensitively. For example, "/db/emp.mdx" with tag
  // "byname" becomes "/DB/EMP.MDX|BYNAME".
  if (!tag.empty()) identity += "|" + tag;
  for (char& c : identity) c = char(kvToUpper(uint8_t(c)));
  return identity;
}

namespace {

// The identities of an index file's indexes: its tags, or the file itself.
KvStatus indexesOfFile(const unsigned char* path, bool oem, std::vector<std::string>* identities) {
  // A missing file adds no identities and still succeeds. A file that is neither MDX nor CDX
  // counts as one index with an empty tag.
  if (!bosexist(path)) return kvSuccess;
  const char* dot = std::strrchr(kvC(fileNameOf(path)), '.');
  if (dot && strcasecmp(dot + 1, "MDX") == 0) {
    unsigned char names[dbfMdxMaxTags + 1][dbfMdxTagNameChars + 1];
    uint16_t count = 0;
    if (DbfMdxFile::listTags(path, oem, names, &count) != kvSuccess) return kvFailure;
    for (uint16_t i = 0; i < count && i <= dbfMdxMaxTags; ++i)
      identities->push_back(dbfIndexIdentity(path, kvC(names[i])));
  } else if (dot && strcasecmp(dot + 1, "CDX") == 0) {
    std::vector<unsigned char> names(foxMaxListedTags * (foxTagNameBytes + 1));
    uint32_t count = 0;
    if (FoxCdxDesc::listTags(path, oem, names.data(), foxMaxListedTags, &count) != kvSuccess) return kvFailure;
    for (uint32_t i = 0; i < count && i < foxMaxListedTags; ++i)
      identities->push_back(dbfIndexIdentity(path, kvC(&names[i * (foxTagNameBytes + 1)])));
  } else {
    identities->push_back(dbfIndexIdentity(path, std::string()));
  }
  return kvSuccess;
}

}  // namespace

// The production index is the MDX sibling. When that does not exist and the table reports a
// production index, the CDX sibling is used instead. Maintained entries from the ini follow in
// order.
KvStatus dbfTableIndexes(DbfConnection* connection, DbfSharedDesc* table, const DbfTablePaths& paths,
                         std::vector<std::string>* identities) {
  identities->clear();
  const bool oem = table->isOem();
  unsigned char production[bosPathBytes];
  if (paths.sibling("MDX", production) != kvSuccess) return kvFailure;
  if (!bosexist(production) && table->getProductionIndex() && paths.sibling("CDX", production) != kvSuccess)
    return kvFailure;
  if (indexesOfFile(production, oem, identities) != kvSuccess) return kvFailure;
  DbfIni ini(connection);
  if (ini.open(paths.directory) != kvSuccess) return kvFailure;
  for (uint16_t i = 0; i < 0xFFFF; ++i) {
    unsigned char entry[bosPathBytes];
    KvErrorMark mark;
    // The list ends at the first entry that cannot be read or is empty, and the errors from that
    // final read are dropped.
    if (ini.getMaintained(paths.section, i, entry, sizeof(entry)) != kvSuccess || !entry[0]) {
      mark.dropNew();
      break;
    }
    unsigned char path[bosPathBytes];
    // The entry is resolved against the table's directory, with NDX passed as bospath's extension
    // argument.
    if (bospath(path, paths.directory, entry, kvU("NDX")) != kvSuccess) return kvFailure;
    if (indexesOfFile(path, oem, identities) != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}

// Clears a half-kept mark only once every current index of the table appears in the rebuilt list.
// Example: with indexes {A, B|T1} and rebuilt {A}, the mark stays, and after rebuilt names B|T1 it
// is cleared. A table with no indexes clears at once. Any failure leaves the mark in place and
// drops its errors.
void dbfSettleIndexMark(DbfConnection* connection, DbfSharedDesc* table, const DbfTablePaths& paths,
                        const std::string* rebuilt) {
  DbfIndexMark& mark = table->indexMark();
  bool halfKept = false;
  mark.findHalfKept(&halfKept);
  if (!halfKept) return;
  KvErrorMark errors;
  std::vector<std::string> kept, done;
  if ((!rebuilt || mark.noteRebuilt(*rebuilt) == kvSuccess) && mark.readRebuilt(&done) == kvSuccess &&
      dbfTableIndexes(connection, table, paths, &kept) == kvSuccess) {
    bool every = true;
    for (const std::string& index : kept)
      every = every && std::find(done.begin(), done.end(), index) != done.end();
    if (every) kvIgnoreStatus(mark.clear());
  }
  errors.dropNew();
}

// ---------------------------------------------------------------- replacements of a table's files

KvStatus dbfCopyWholeFile(const std::string& from, const std::string& to) {
  unsigned char name[bosPathBytes];
  std::strcpy(kvC(name), to.c_str());
  int out = 0;
  if (bosFileOpen(name, bosOpenCreate, &out) != kvSuccess) return kvFailure;
  KvStatus status = kvSuccess;
  if (bosexist(kvU(from.c_str()))) {
    std::strcpy(kvC(name), from.c_str());
    int in = 0;
    status = bosFileOpen(name, 0, &in);
    std::vector<unsigned char> chunk(64 * 1024);
    for (int64_t at = 0; status == kvSuccess;) {
      uint32_t got = 0;
      status = bosFileRead(in, at, chunk.data(), uint32_t(chunk.size()), &got);
      if (status != kvSuccess || got == 0) break;
      status = bosFileWrite(out, at, chunk.data(), got);
      at += got;
    }
    if (in) kvIgnoreStatus(bosFileClose(in));
  }
  if (status == kvSuccess) status = bosupdir(out);
  if (bosFileClose(out) != kvSuccess) status = kvFailure;
  return status;
}

// Appends the ini copy and then its work name in the same directory. Example: "/db/x.ini" adds
// "/db/" plus the work name, and a path without '/' adds the bare work name.
KvStatus dbfIniCopyWorkFiles(const std::string& iniCopy, std::vector<std::string>* workFiles) {
  unsigned char work[bosNameBytes];
  if (kvIniWorkName(kvU(iniCopy.c_str()), work) != kvSuccess) return kvFailure;
  const size_t slash = iniCopy.rfind('/');
  workFiles->push_back(iniCopy);
  workFiles->push_back(iniCopy.substr(0, slash == std::string::npos ? 0 : slash + 1) + kvC(work));
  return kvSuccess;
}

DbfSwapIntent::~DbfSwapIntent() {
  // An intent that was written but never committed is undone here.
  if (written_ && !committed_) dbfDropTableSwap(table_);
}

KvStatus DbfSwapIntent::write(const std::vector<std::string>& workFiles) {
  if (dbfIntendTableSwap(table_, workFiles) != kvSuccess) return kvFailure;
  // Set only after the intent is recorded, so the destructor undoes only an intent that exists.
  written_ = true;
  dbfSwapStep(dbfSwapStepWorkFilesNamed);
  return kvSuccess;
}
