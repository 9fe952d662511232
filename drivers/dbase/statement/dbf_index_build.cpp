// Key programs, key shapes, new index files and index builds of CREATE
// INDEX, and PACK's rebuild of an index file; see dbf_index_build.h and
// dbf_index_ddl.h.
#include "drivers/dbase/statement/dbf_index_build.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/clipper/dbf_ntx.h"
#include "drivers/dbase/index/dbase/dbf_mdx.h"
#include "drivers/dbase/index/dbase/dbf_ndx.h"
#include "drivers/dbase/index/dbf_index_open.h"
#include "drivers/dbase/index/fox/fox_cdx.h"
#include "drivers/dbase/records/dbf_file_desc.h"
#include "drivers/dbase/statement/dbf_index_ddl.h"
#include "drivers/dbase/table/dbf_table_swap.h"
#include "flat/exec/flat_statement.h"
#include "flat/expr/flat_byte_code.h"
#include "flat/expr/flat_compiler.h"
#include "flat/expr/flat_evaluator.h"
#include "util/byte_order.h"
#include "util/charsets/charset.h"
#include "util/charsets/charset_oem.h"
#include "util/error_mark.h"
#include "util/memory/ram.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace dbfddl {

namespace {

// The length of one opColumn instruction; its column number is the 16-bit operand at byte 5.
// wholeColumn treats a 0 right after it as the program's end.
enum : uint16_t { opColumnBytes = 7 };

// Whether text calls the function name (a word followed by "(").
bool callsFunction(const std::string& text, const char* name) {
  // Case-insensitive search for name as a whole word followed by optional spaces and "(". "numval
  // (A)" matches, while "MYNUMVAL(A)" and "NUMVALX(A)" do not.
  const size_t length = std::strlen(name);
  for (size_t at = 0; at + length <= text.size(); ++at) {
    if (strncasecmp(text.c_str() + at, name, length) != 0) continue;
    if (at > 0 && (kvCharIsAlnum(uint8_t(text[at - 1])) || text[at - 1] == '_')) continue;
    size_t after = at + length;
    while (after < text.size() && kvCharIsSpace(uint8_t(text[after]))) ++after;
    if (after < text.size() && text[after] == '(') return true;
  }
  return false;
}

}  // namespace

// An OEM table gets a same-length ANSI-to-OEM copy; any other table gets the text unchanged.
std::string toTablePage(const std::string& text, bool oem) {
  if (!oem) return text;
  std::string out(text.size(), ' ');
  kvAnsiToOem(reinterpret_cast<unsigned char*>(&out[0]), reinterpret_cast<const unsigned char*>(text.data()),
              uint32_t(text.size()));
  return out;
}

// The reverse of toTablePage, from NUL-terminated text; empty text is returned without conversion.
std::string toAnsi(const unsigned char* text, bool oem) {
  std::string out(kvC(text));
  if (oem && !out.empty())
    kvOemToAnsi(reinterpret_cast<unsigned char*>(&out[0]), text, uint32_t(out.size()));
  return out;
}

// ---------------------------------------------------------------- KeyProgram

KeyProgram::~KeyProgram() {
  ramFree(key_);
  ramFree(for_);
}

// STRVAL() and NUMVAL() are refused before compiling. compileExpr in index-key mode sets type_ and
// width_, and the released code buffer becomes key_. key_ is replaced even when the type checks
// below then fail. A logical key has its own message; only text, number, date and timestamp keys
// pass.
KvStatus KeyProgram::compileKey(const std::string& text) {
  for (const char* function : {"STRVAL", "NUMVAL"}) {
    if (callsFunction(text, function)) {
      addNativeResourceError(stateGeneral, msgDbfFunctionInKey) << (std::string(function) + "()").c_str();
      return kvFailure;
    }
  }
  FlatCodeBuffer code;
  const unsigned char* p = kvU(text.c_str());
  uint16_t length = 0;
  if (statement_->compileExpr(nullptr, reader_, &p, &code, &type_, &width_, flatModeIndexKey, &length) != kvSuccess)
    return kvFailure;
  ramFree(key_);
  key_ = code.release();
  if (!key_) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  simple_ = isSimpleField(key_) != 0;
  if (type_ == flatTypeLogical) {
    addNativeResourceError(stateGeneral, msgDbfLogicalKey);
    return kvFailure;
  }
  if (type_ != flatTypeText && type_ != flatTypeNumber && type_ != flatTypeDate && type_ != flatTypeTimestamp) {
    addNativeResourceError(stateGeneral, msgDbfBadKeyExpression);
    return kvFailure;
  }
  return kvSuccess;
}

// Only the FOR program is kept; its width is dropped, and its type must be logical.
KvStatus KeyProgram::compileFor(const std::string& text) {
  FlatCodeBuffer code;
  const unsigned char* p = kvU(text.c_str());
  int16_t type = 0;
  uint16_t width = 0, length = 0;
  if (statement_->compileExpr(nullptr, reader_, &p, &code, &type, &width, flatModeIndexKey, &length) != kvSuccess)
    return kvFailure;
  ramFree(for_);
  for_ = code.release();
  if (!for_) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  if (type != flatTypeLogical) {
    addNativeResourceError(stateGeneral, msgDbfBadForExpression);
    return kvFailure;
  }
  return kvSuccess;
}

// When a FOR program exists, it runs first, and the record is included only if it yields a logical
// whose first byte is nonzero. A text key's length is the byte count evaluated. Every other key is
// a double of dbfDoubleKeyBytes, and an empty or non-number, non-date result is replaced: 0 for a
// number key, 1e100 for a date key.
KvStatus KeyProgram::recordValue(DbfFileDesc* reader, uint8_t* value, uint32_t* length, bool* include) {
  *include = true;
  *length = 0;
  if (for_) {
    uint8_t result[16] = {0};
    int16_t got = 0;
    uint8_t kind = 0;
    if (evalExpr(statement_, nullptr, reader, for_, result, sizeof(result), flatEvalIndexKey, &got, &kind) !=
        kvSuccess)
      return kvFailure;
    *include = kind == flatEvalLogical && got > 0 && result[0] != 0;
    if (!*include) return kvSuccess;
  }
  int16_t got = 0;
  uint8_t kind = 0;
  if (evalExpr(statement_, nullptr, reader, key_, value, dbfKeyValueBytes, flatEvalIndexKey, &got, &kind) !=
      kvSuccess)
    return kvFailure;
  if (type_ == flatTypeText) {
    *length = got > 0 ? uint32_t(got) : 0;
    return kvSuccess;
  }
  if (got <= 0 || (kind != flatEvalNumber && kind != flatEvalDate)) {
    // An empty number keys as 0, an empty date as the blank date.
    double blank = type_ == flatTypeNumber ? 0 : 1e100;
    std::memcpy(value, &blank, sizeof(blank));
  }
  *length = dbfDoubleKeyBytes;
  return kvSuccess;
}

// Gives the column number only when the whole program is one opColumn followed by the end;
// otherwise -1, including when no key is compiled.
int32_t KeyProgram::wholeColumn() const {
  if (!key_ || key_[0] != opColumn || key_[opColumnBytes] != 0) return -1;
  return flatOperandU16(key_ + 5);
}

// Takes the widest column length and the largest decimal count over all columns in the key, adding
// 1 to the length each time the decimals grow. With N(8,2) then N(10,0): 8, then 9 for the
// decimals, then 10 from the wider column, giving 10,2.
void KeyProgram::ntxNumericShape(uint16_t* length, uint16_t* decimals) const {
  *length = 0;
  *decimals = 0;
  for (const uint8_t* op = key_; op && *op; op = getNextOp(op)) {
    if (*op != opColumn) continue;
    DbfSharedField* field = reader_->table()->getField(flatOperandU16(op + 5));
    if (!field) continue;
    if (field->getLength() > *length) *length = field->getLength();
    if (field->getDecimals() > *decimals) {
      *decimals = field->getDecimals();
      ++*length;
    }
  }
  // A number of no column (a constant): the width the compiler gives text
  // of a number.
  if (*length == 0) *length = 10;
}

// ---------------------------------------------------------------- shapes

KvStatus keyShapeFor(uint32_t kind, const KeyProgram& key, bool descending, KeyShape* shape) {
  // A text key needs a known nonzero width. A number key is F for NDX and N otherwise, with length
  // BCD for MDX, column-based for NTX and a double otherwise. A date or timestamp key is F for NDX
  // and D otherwise, 8 bytes long, or 10 for a descending NTX key. The length is then checked
  // against the kind's limit.
  const bool fox = kind == dbfIndexIdx || kind == dbfIndexCompactIdx || kind == dbfIndexCdx;
  const bool ndx = kind == dbfIndexNdx2 || kind == dbfIndexNdx3;
  shape->decimals = 0;
  if (key.type() == flatTypeText) {
    if (key.width() == 0 || (key.width() & flatWidthUnknown)) {
      addNativeResourceError(stateGeneral, msgDbfBadKeyExpression);
      return kvFailure;
    }
    shape->letter = 'C';
    shape->length = key.width();
  } else if (key.type() == flatTypeNumber) {
    shape->letter = ndx ? 'F' : 'N';
    shape->length = kind == dbfIndexMdx ? uint16_t(dbfBcdKeyBytes) : uint16_t(dbfDoubleKeyBytes);
    if (kind == dbfIndexNtx) key.ntxNumericShape(&shape->length, &shape->decimals);
  } else {
    shape->letter = ndx ? 'F' : 'D';
    shape->length = kind == dbfIndexNtx && descending ? 10 : 8;
  }
  (void)fox;
  if (shape->length > dbfIndexMaxKeyLength(kind)) {
    if (kind == dbfIndexNtx) addNativeResourceError(stateGeneral, msgDbfNtxKeyTooLong);
    else addNativeResourceError(stateGeneral, msgDbfKeyTooLong);
    return kvFailure;
  }
  return kvSuccess;
}

// ---------------------------------------------------------------- NewFile

NewFile::~NewFile() {
  // The handle is taken back out of file_ before the abort, which is given it directly. A finished
  // commit, drop or keep leaves only that detach.
  if (!file_) return;
  int handle = file_->getHandle();
  file_->adopt(0);
  if (!done_) bosReplaceAbort(handle, tempName_);
}

// The temporary name comes from the last path part of dbfWorkName(target). With copyOf set, its
// bytes are copied in 64 KiB chunks until a read returns 0; a 150 KiB file, for example, is copied
// as reads at 0, 65536 and 131072.
KvStatus NewFile::open(const unsigned char* target, int copyOf, DbfSharedDesc* table) {
  std::strcpy(kvC(target_), kvC(target));
  const std::string work = dbfWorkName(kvC(target));
  const size_t slash = work.rfind('/');
  const unsigned char* name = kvU(work.c_str() + (slash == std::string::npos ? 0 : slash + 1));
  int handle = 0;
  if (bosReplaceOpenNamed(target, name, tempName_, &handle) != kvSuccess) {
    // A failure that leaves tempName_ empty is returned as is; one that names a file is treated as
    // that file already existing.
    if (!tempName_[0]) return kvFailure;
    // One there already: a leftover no open holds goes (held exclusively
    // while its name goes, so that no writer that just made it loses it);
    // one held is another writer's, and its "in use" is the answer.
    KvErrorKeeper::clearLastError();
    unsigned char leftover[bosPathBytes];
    std::strcpy(kvC(leftover), kvC(tempName_));
    tempName_[0] = 0;
    int held = 0;
    if (bosFileOpen(leftover, bosOpenReadWrite | bosOpenExclusive, &held) != kvSuccess) return kvFailure;
    KvStatus status = bosFileDeleteHeld(held, leftover);
    if (bosFileClose(held) != kvSuccess) status = kvFailure;
    if (status != kvSuccess || bosReplaceOpenNamed(target, name, tempName_, &handle) != kvSuccess) {
      tempName_[0] = 0;
      return kvFailure;
    }
  }
  file_.reset(new DbfIndexFile(nullptr, table));
  file_->adopt(handle);
  if (file_->setPath(target) != kvSuccess) return kvFailure;
  if (!copyOf) return kvSuccess;
  std::vector<unsigned char> chunk(64 * 1024);
  for (uint64_t at = 0;;) {
    uint32_t got = 0;
    if (bosFileRead(copyOf, int64_t(at), chunk.data(), uint32_t(chunk.size()), &got) != kvSuccess) return kvFailure;
    if (got == 0) return kvSuccess;
    if (bosFileWrite(handle, int64_t(at), chunk.data(), got) != kvSuccess) return kvFailure;
    at += got;
  }
}

// The named file is opened or created directly instead of as a new temporary. bosDiskName stores
// its on-disk spelling in tempName_, the name commit, drop and keep then use.
KvStatus NewFile::openNamed(const unsigned char* target, const unsigned char* name, DbfSharedDesc* table) {
  std::strcpy(kvC(target_), kvC(target));
  unsigned char path[bosPathBytes];
  std::strcpy(kvC(path), kvC(name));
  int handle = 0;
  if (bosFileOpen(path, bosOpenCreate, &handle) != kvSuccess) return kvFailure;
  bosDiskName(path, tempName_);  // a leftover's spelling, when it had another case
  file_.reset(new DbfIndexFile(nullptr, table));
  file_->adopt(handle);
  return file_->setPath(target);
}

// done_ is set before the rename, so the destructor never aborts after a commit, even a failed
// one.
KvStatus NewFile::commit() {
  int handle = file_->getHandle();
  file_->adopt(0);
  done_ = true;
  return bosReplaceCommit(handle, tempName_, target_);
}

// Does nothing when no file is open or it is already finished.
void NewFile::drop() {
  if (!file_ || done_) return;
  int handle = file_->getHandle();
  file_->adopt(0);
  done_ = true;
  bosReplaceAbort(handle, tempName_);
}

// Calls bosupdir on the handle, then closes it. On failure, the file is aborted by name only (its
// handle is already closed). On success, its temporary name is copied to the caller, which then
// owns the file under that name; nothing is renamed.
KvStatus NewFile::keep(unsigned char* tempName) {
  int handle = file_->getHandle();
  file_->adopt(0);
  KvStatus status = bosupdir(handle);
  if (bosFileClose(handle) != kvSuccess) status = kvFailure;
  if (status != kvSuccess) {
    bosReplaceAbort(0, tempName_);
    done_ = true;
    return kvFailure;
  }
  done_ = true;
  std::strcpy(kvC(tempName), kvC(tempName_));
  return kvSuccess;
}

// ---------------------------------------------------------------- open and fill

KvStatus openIndex(DbfIndexFile* file, DbfSharedDesc* table, const unsigned char* tableBase, uint32_t kind,
                   uint32_t tag, unsigned char keyType, std::unique_ptr<DbfIndexDesc>* out) {
  // The file is opened as the opener opens it, with the kind known: an
  // .MDX through its file header, a .CDX tag through the offset of its
  // header (the directory entry is not read back).
  file->setKind(kind);
  std::vector<FoxCdxTag> tags;
  // For MDX, the file header is read with the table's base name. For CDX, tag is the offset of the
  // tag header, passed as a one-entry tag list with tag 0. Every other kind passes tag unchanged.
  if (kind == dbfIndexMdx) {
    if (DbfMdxFile::readHeader(file, tableBase, table->isOem()) != kvSuccess) return kvFailure;
  } else if (kind == dbfIndexCdx) {
    FoxCdxTag named{};
    named.headerOffset = tag;
    tags.push_back(named);
    tag = 0;
  }
  return dbfReadIndexHeader(file, table, uint16_t(tag), keyType, tags, out);
}

KvStatus fillIndex(DbfIndexDesc* index, DbfFileDesc* reader, KeyProgram* key, bool uniqueConstraint) {
  // The flag is set before the build, so a duplicate key during the build is judged against it.
  // The records are walked through a DbfIndexCursor.
  if (uniqueConstraint) index->flags |= FlatIndexDesc::indexUnique;
  DbfIndexCursor walk(index, reader);
  return index->buildIndex(&walk, key);
}

}  // namespace dbfddl

// ---------------------------------------------------------------- PACK's rebuild

namespace {

using namespace dbfddl;

// Text of a fixed field of a header (NUL-terminated within width bytes).
std::string fieldText(const uint8_t* at, uint32_t width) {
  // Stops at the first NUL or after width bytes, whichever comes first.
  uint32_t length = 0;
  while (length < width && at[length]) ++length;
  return std::string(reinterpret_cast<const char*>(at), length);
}

std::string ansiOf(const std::string& stored, bool oem) { return toAnsi(kvU(stored.c_str()), oem); }

// The key type letter an opener gives a compiled key: C, N or D.
unsigned char openerType(const KeyProgram& key) {
  // Anything neither text nor number, timestamps included, is given D.
  return key.type() == flatTypeText ? 'C' : key.type() == flatTypeNumber ? 'N' : 'D';
}

// Compiles an index's KEY and FOR texts (as stored) against the reader.
KvStatus compileStored(KeyProgram* key, const std::string& keyText, const std::string& forText, bool oem) {
  if (key->compileKey(ansiOf(keyText, oem)) != kvSuccess) return kvFailure;
  // A FOR program is compiled only when FOR text was stored.
  if (!forText.empty() && key->compileFor(ansiOf(forText, oem)) != kvSuccess) return kvFailure;
  return kvSuccess;
}

// One index of the new file: its descriptor opened, filled, let go.
KvStatus buildOne(DbfIndexFile* file, DbfFileDesc* reader, const unsigned char* base, uint32_t kind, uint32_t tag,
                  KeyProgram* key) {
  std::unique_ptr<DbfIndexDesc> index;
  KvStatus status = openIndex(file, reader->table(), base, kind, tag, openerType(*key), &index);
  // The descriptor is filled only when it opened. The rebuild never asks for the unique constraint
  // here.
  if (status == kvSuccess) status = fillIndex(index.get(), reader, key, false);
  return status;
}

KvStatus rebuildSingle(FlatStatement* statement, DbfFileDesc* reader, DbfIndexFile* old, DbfIndexFile* file,
                       const unsigned char* base, uint32_t kind) {
  // Up to 1024 bytes of the old header are read, and each kind takes its key text, and sometimes
  // FOR text, from fixed places in them. The old settings go into a new header, and the index is
  // filled from the table.
  const bool oem = reader->table()->isOem();
  uint8_t header[1024] = {0};
  uint32_t got = 0;
  if (old->read(0, header, sizeof(header), &got) != kvSuccess) return kvFailure;
  // NTX needs its own header size; every other kind here is checked against the Fox minimum.
  if (got < (kind == dbfIndexNtx ? uint32_t(ntxHeaderBytes) : uint32_t(foxIdxHeaderMinimum))) return old->invalid();
  KeyProgram key(statement, reader);
  std::string keyText, forText;
  KvStatus status = kvFailure;
  switch (kind) {
    case dbfIndexNdx2:
      keyText = fieldText(header + 10, 220);
      if (compileStored(&key, keyText, "", oem) != kvSuccess) return kvFailure;
      status = DbfNdx2Desc::writeNewHeader(file, header[9] ? 'F' : 'C', uint16_t(header[6] - 2), kvU(keyText.c_str()));
      break;
    case dbfIndexNdx3: {
      keyText = fieldText(header + 24, 220);
      if (compileStored(&key, keyText, "", oem) != kvSuccess) return kvFailure;
      bool unique = kvGetU16LE(header + 20) == 2 ? (header[8] & 0x40) != 0 : header[23] != 0;
      status = DbfNdx3Desc::writeNewHeader(file, kvGetU16LE(header + 16) ? 'F' : 'C', kvGetU16LE(header + 12), unique,
                                           kvU(keyText.c_str()));
      break;
    }
    case dbfIndexNtx: {
      keyText = fieldText(header + 22, ntxTextBytes);
      bool extended = (kvGetU16LE(header) & DbfNtxDesc::ntxExtended) != 0;
      if (extended) forText = fieldText(header + 282, ntxTextBytes);
      // The key compiled is the one inside a DESCEND( ... ) wrapper.
      std::string inner = keyText;
      // Only a non-extended key is unwrapped: "DESCEND(NAME)" (13 bytes) gives substr(8, 4), that
      // is "NAME". The new header still stores the full text.
      if (!extended && inner.size() > 9 && strncasecmp(inner.c_str(), "DESCEND(", 8) == 0 && inner.back() == ')')
        inner = inner.substr(8, inner.size() - 9);
      unsigned char stripped[ntxTextBytes];
      // The table's base name is passed so a table alias in front of a column can be removed
      // before compiling.
      DbfNtxDesc::stripTableAlias(base, kvU(inner.c_str()), stripped, sizeof(stripped));
      if (compileStored(&key, kvC(stripped), forText, oem) != kvSuccess) return kvFailure;
      status = DbfNtxDesc::writeNewHeader(file, kvGetU16LE(header + 14), kvGetU16LE(header + 16),
                                          kvGetU16LE(header + 278) != 0, extended && kvGetU16LE(header + 280) != 0,
                                          kvU(keyText.c_str()), forText.empty() ? nullptr : kvU(forText.c_str()));
      break;
    }
    case dbfIndexIdx: {
      keyText = fieldText(header + 16, foxExpressionBytes);
      if (header[14] & FoxIdxDesc::foxOptionFor) forText = fieldText(header + 236, foxExpressionBytes);
      if (compileStored(&key, keyText, forText, oem) != kvSuccess) return kvFailure;
      status = FoxIdxDesc::writeNewHeader(file, kvGetU16LE(header + 12), header[14], kvU(keyText.c_str()),
                                          forText.empty() ? nullptr : kvU(forText.c_str()));
      break;
    }
    default: {  // compact .IDX
      // The key and FOR texts lie in the 512 bytes after offset 512, at offsets read from bytes
      // 508 and 504. An offset of 511 or more gives empty text.
      if (got < foxTagHeaderBytes) return old->invalid();
      uint32_t keyAt = kvGetU16LE(header + 508), forAt = kvGetU16LE(header + 504);
      if (keyAt < 511) keyText = fieldText(header + 512 + keyAt, 511 - keyAt);
      if ((header[14] & FoxIdxDesc::foxOptionFor) && forAt < 511) forText = fieldText(header + 512 + forAt, 511 - forAt);
      if (compileStored(&key, keyText, forText, oem) != kvSuccess) return kvFailure;
      status = FoxCdxDesc::writeNewCompactIdx(file, kvGetU16LE(header + 12), header[14], kvGetU16LE(header + 502) != 0,
                                              kvU(keyText.c_str()), forText.empty() ? nullptr : kvU(forText.c_str()));
      break;
    }
  }
  if (status != kvSuccess) return kvFailure;
  // A single-index file has one index, opened as tag 0.
  return buildOne(file, reader, base, kind, 0, &key);
}

KvStatus rebuildMdx(FlatStatement* statement, DbfFileDesc* reader, DbfIndexFile* old, DbfIndexFile* file,
                    const unsigned char* base) {
  DbfSharedDesc* table = reader->table();
  uint8_t header[48] = {0};
  uint32_t got = 0;
  if (old->read(0, header, sizeof(header), &got) != kvSuccess) return kvFailure;
  // A header shorter than 48 bytes marks the old file invalid. Its byte 24 carries over into the
  // new file.
  if (got < sizeof(header)) return old->invalid();
  if (DbfMdxFile::readHeader(old, base, table->isOem()) != kvSuccess) return kvFailure;
  if (DbfMdxFile::createFile(file, base, header[24] != 0) != kvSuccess) return kvFailure;
  const uint16_t tags = old->getTagCount();
  for (uint16_t t = 0; t < tags; ++t) {
    DbfMdxDesc tag(table);
    unsigned char keyText[512], forText[512];
    if (tag.readTag(old, t, keyText, sizeof(keyText), forText, sizeof(forText)) != kvSuccess) return kvFailure;
    KeyProgram key(statement, reader);
    if (compileStored(&key, kvC(keyText), kvC(forText), table->isOem()) != kvSuccess) return kvFailure;
    if (tag.getKeyLength() > dbfIndexMaxKeyLength(dbfIndexMdx)) {
      addNativeResourceError(stateGeneral, msgDbfKeyTooLong);
      return kvFailure;
    }
    // Only the descending and unique-property bits carry over; plainColumns is added when the
    // compiled key is a simple field.
    uint8_t flags = uint8_t(tag.getIndexFlags() & (DbfIndexDesc::indexDescending | DbfIndexDesc::indexUniqueProperty));
    if (key.simple()) flags |= DbfMdxFile::plainColumns;
    // The name as stored (the directory keeps it in the table's code page).
    std::string name = toTablePage(kvC(tag.name), table->isOem());
    uint16_t number = 0;
    // addTag returns the new tag's number, which buildOne uses to open and fill that tag.
    if (DbfMdxFile::addTag(file, kvU(name.c_str()), tag.getKeyType(), tag.getKeyLength(), flags, keyText,
                           forText[0] ? forText : nullptr, &number) != kvSuccess)
      return kvFailure;
    if (buildOne(file, reader, base, dbfIndexMdx, number, &key) != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}

KvStatus rebuildCdx(FlatStatement* statement, DbfFileDesc* reader, DbfIndexFile* old, DbfIndexFile* file,
                    const unsigned char* base) {
  DbfSharedDesc* table = reader->table();
  FoxCdxDesc directory(table);
  std::vector<FoxCdxTag> tags;
  // At most foxMaxListedTags tags are listed, and each is rebuilt in that order.
  if (directory.openTagDirectory(old) != kvSuccess || directory.readTags(&tags, foxMaxListedTags) != kvSuccess)
    return kvFailure;
  if (FoxCdxDesc::writeNewCdx(file, table) != kvSuccess) return kvFailure;
  for (const FoxCdxTag& tag : tags) {
    uint8_t header[foxTagHeaderBytes] = {0};
    uint32_t got = 0;
    if (old->read(tag.headerOffset, header, sizeof(header), &got) != kvSuccess) return kvFailure;
    if (got < sizeof(header)) return old->invalid();
    std::string keyText, forText;
    uint32_t keyAt = kvGetU16LE(header + 508), forAt = kvGetU16LE(header + 504);
    if (keyAt < 511) keyText = fieldText(header + 512 + keyAt, 511 - keyAt);
    if ((header[14] & FoxIdxDesc::foxOptionFor) && forAt < 511) forText = fieldText(header + 512 + forAt, 511 - forAt);
    KeyProgram key(statement, reader);
    if (compileStored(&key, keyText, forText, table->isOem()) != kvSuccess) return kvFailure;
    uint32_t offset = 0;
    // addTag returns the offset of the new tag header; openIndex takes that offset in place of a
    // tag number for CDX.
    if (FoxCdxDesc::addTag(file, table, tag.name, kvGetU16LE(header + 12), header[14], kvGetU16LE(header + 502) != 0,
                           kvU(keyText.c_str()), forText.empty() ? nullptr : kvU(forText.c_str()), &offset) != kvSuccess)
      return kvFailure;
    if (buildOne(file, reader, base, dbfIndexCdx, offset, &key) != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}

}  // namespace

KvStatus dbfRebuildIndexFile(FlatStatement* statement, DbfFileDesc* reader, const unsigned char* indexPath,
                             unsigned char* newPath, const unsigned char* copyPath) {
  // Cleared first, so the caller finds it empty after any failure.
  newPath[0] = 0;
  DbfSharedDesc* table = reader->table();
  unsigned char path[bosPathBytes], base[bosNameBytes], ext[bosNameBytes];
  std::strcpy(kvC(path), kvC(indexPath));
  if (bosParseName(path, base, ext, 1) != kvSuccess) return kvFailure;
  unsigned char tableBase[bosNameBytes], tableExt[bosNameBytes];
  std::strcpy(kvC(path), kvC(table->getName()));
  if (bosParseName(path, tableBase, tableExt, 1) != kvSuccess) return kvFailure;

  DbfIndexFile old(nullptr, table);
  if (old.setPath(indexPath) != kvSuccess || old.open(true) != kvSuccess) return kvFailure;
  uint32_t kind = dbfIndexNdx3;
  // The kind is taken from the extension: MDX and CDX first, then NDX2 for any other extension of
  // a dBASE II table, NTX, and IDX split into compact or not by the options byte at 14. NDX keeps
  // NDX3, and anything else is an error.
  if (strcasecmp(kvC(ext), "MDX") == 0) kind = dbfIndexMdx;
  else if (strcasecmp(kvC(ext), "CDX") == 0) kind = dbfIndexCdx;
  else if (table->isDbase2()) kind = dbfIndexNdx2;
  else if (strcasecmp(kvC(ext), "NTX") == 0) kind = dbfIndexNtx;
  else if (strcasecmp(kvC(ext), "IDX") == 0) {
    uint8_t options = 0;
    uint32_t got = 0;
    if (old.read(14, &options, 1, &got) != kvSuccess) return kvFailure;
    kind = (options & FoxIdxDesc::foxOptionCompact) ? dbfIndexCompactIdx : dbfIndexIdx;
  } else if (strcasecmp(kvC(ext), "NDX") != 0) {
    addOdbcError(stateGeneral, msgDbfBadIndexName) << indexPath;
    return kvFailure;
  }

  NewFile fresh;
  // With copyPath, the new file is written under that name; otherwise a work file is made beside
  // indexPath.
  if ((copyPath ? fresh.openNamed(indexPath, copyPath, table) : fresh.open(indexPath, 0, table)) != kvSuccess)
    return kvFailure;
  KvStatus status;
  if (kind == dbfIndexMdx) status = rebuildMdx(statement, reader, &old, fresh.file(), tableBase);
  else if (kind == dbfIndexCdx) status = rebuildCdx(statement, reader, &old, fresh.file(), tableBase);
  else status = rebuildSingle(statement, reader, &old, fresh.file(), tableBase, kind);
  if (status != kvSuccess) return kvFailure;
  // On success, the new file stays under its temporary name, returned in newPath, and the old
  // index file is left in place. On earlier failures, fresh's destructor aborts the new file.
  return fresh.keep(newPath);
}
