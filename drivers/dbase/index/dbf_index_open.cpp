// Opening a table's indexes, the table's chain of index descriptions, and
// the reader's current index; see dbf_index_open.h.
#include "drivers/dbase/index/dbf_index_open.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/dbase/connection/dbf_connection.h"
#include "drivers/dbase/dbase_message_ids.h"
#include "drivers/dbase/index/clipper/dbf_ntx.h"
#include "drivers/dbase/index/dbase/dbf_mdx.h"
#include "drivers/dbase/index/dbase/dbf_ndx.h"
#include "drivers/dbase/index/dbf_ini.h"
#include "drivers/dbase/index/fox/fox_cdx.h"
#include "drivers/dbase/records/dbf_file_desc.h"
#include "flat/exec/flat_statement.h"
#include "flat/expr/flat_byte_code.h"
#include "flat/expr/flat_compiler.h"
#include "flat/expr/flat_evaluator.h"
#include "util/charsets/charset.h"
#include "util/error_mark.h"
#include "util/memory/ram.h"
#include "util/os/bos.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

namespace {

enum : uint32_t {
  idxHeaderBytes = 1024,     // a FoxPro .IDX header
  idxStandardMinimum = 456,  // what a standard header needs
  idxOptionsAt = 14,
  idxCompactBit = 0x20,
  ntxLongestNumericKey = 32,  // Clipper numeric keys are text of at most 32 characters
  iniEntryBytes = 129,        // RERUZ.INI values read: a path of at most 128 characters
  iniTagBytes = 11,
};

// The message that says a file of the kind is not valid, naming it.
KvStatus invalidFile(DbfIndexFile* file) {
  switch (file->getKind()) {
    case dbfIndexNdx2: return file->fail(msgDbfBadNdx2);
    case dbfIndexNdx3: return file->fail(msgDbfBadNdx3);
    case dbfIndexNtx: return file->fail(msgDbfBadNtx);
    default: return file->invalid();
  }
}

// Whether an open failed only because the file is not there (or cannot
// be opened at all): such a file is left out with a warning.
bool isMissingFileError(uint16_t number) {
  return number == kvMsgCannotOpenFile || number == kvMsgFileNotFound || number == kvMsgPathNotFound;
}

// The last component of a path.
const unsigned char* lastComponent(const unsigned char* path) {
  const unsigned char* start = path;
  for (const unsigned char* p = path; *p; ++p)
    if (*p == '/') start = p + 1;
  return start;
}

// The extension of a path's last component (after its last "."), or "".
const unsigned char* extensionOf(const unsigned char* path) {
  const unsigned char* name = lastComponent(path);
  const unsigned char* dot = nullptr;
  for (const unsigned char* p = name; *p; ++p)
    if (*p == '.') dot = p;
  return dot && dot != name ? dot + 1 : kvU("");
}

// path with its extension replaced by ext into out (bosPathBytes); 1524
// when it would not fit.
KvStatus withExtension(const unsigned char* path, const char* ext, unsigned char* out) {
  const unsigned char* oldExt = extensionOf(path);
  size_t keep = *oldExt ? size_t(oldExt - path - 1) : std::strlen(kvC(path));
  if (keep + 1 + std::strlen(ext) + 1 > bosPathBytes) {
    kvAddUtilityError(kvMsgFileNameTooLong) << path;
    return kvFailure;
  }
  std::memcpy(out, path, keep);
  out[keep] = '.';
  std::strcpy(kvC(out) + keep + 1, ext);
  return kvSuccess;
}

// A ramAlloc copy of a program (null when out of memory).
uint8_t* copyProgram(const uint8_t* program, uint32_t length) {
  auto* copy = static_cast<uint8_t*>(ramAlloc(length ? length : 1));
  if (copy) std::memcpy(copy, program, length);
  return copy;
}

// The bytes of a program up to and with its opEnd.
uint32_t programLength(const uint8_t* program) {
  const uint8_t* op = program;
  while (*op != opEnd) op = getNextOp(op);
  return uint32_t(op - program) + 1;
}

// Compiles an index expression against the reader's table; program
// receives a ramAlloc copy. An empty text fails with no message of its
// own: the callers say that the file is not a valid index file.
KvStatus compileIndexExpr(FlatStatement* statement, DbfFileDesc* reader, const unsigned char* text,
                          uint8_t** program, int16_t* type, uint16_t* width) {
  *program = nullptr;
  if (!statement) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  // The stored text may end in blanks.
  std::vector<unsigned char> copy(text, text + std::strlen(kvC(text)) + 1);
  size_t length = copy.size() - 1;
  while (length > 0 && (copy[length - 1] == ' ' || copy[length - 1] == '\t')) copy[--length] = 0;
  if (length == 0) return kvFailure;
  FlatCodeBuffer code;
  const unsigned char* at = copy.data();
  uint16_t programLength = 0;
  if (statement->compileExpr(nullptr, reader, &at, &code, type, width, flatModeIndexKey, &programLength) !=
      kvSuccess)
    return kvFailure;
  *program = copyProgram(code.getData(), code.getLength());
  if (!*program) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  return kvSuccess;
}

// One piece of a composite character key.
struct KeyPiece {
  uint8_t kind = dbfPiecePlain;
  uint16_t column = 0;
  uint16_t width = 10;
  uint16_t decimals = 0;
};

// Splits a key program that concatenates pieces of columns (a column,
// UPPER, LOWER or DTOS of one, STR of one with constant width and
// decimals) with "+"; false for any other program.
bool splitPieces(const uint8_t* program, std::vector<KeyPiece>* pieces) {
  const uint8_t* op = program;
  for (uint32_t guard = 0; guard < 256; ++guard) {
    if (*op != opColumn) return false;
    KeyPiece piece;
    piece.column = flatOperandU16(op + 5);
    op = getNextOp(op);
    if (*op == opUpper || *op == opLower || *op == opDtos) {
      piece.kind = *op == opUpper ? dbfPieceUpper : *op == opLower ? dbfPieceLower : dbfPieceDtos;
      op = getNextOp(op);
    } else if (*op == opNumber || *op == opStr) {
      double numbers[2] = {10, 0};
      int given = 0;
      while (*op == opNumber && given < 2) {
        numbers[given++] = flatOperandDouble(op + 1);
        op = getNextOp(op);
      }
      if (*op != opStr || op[1] != given + 1) return false;
      if (numbers[0] < 1 || numbers[0] > 255 || numbers[1] < 0 || numbers[1] > 255) return false;
      piece.kind = dbfPieceStr;
      piece.width = uint16_t(numbers[0]);
      piece.decimals = uint16_t(numbers[1]);
      op = getNextOp(op);
    }
    pieces->push_back(piece);
    if (pieces->size() > 1) {
      if (*op != opConcat) return false;
      op = getNextOp(op);
    }
    if (*op == opEnd) return true;
  }
  return false;
}

// The columns a program reads, in order (with repeats).
void columnsOf(const uint8_t* program, std::vector<uint16_t>* columns) {
  if (!program) return;
  for (const uint8_t* op = program; *op != opEnd; op = getNextOp(op))
    if (*op == opColumn) columns->push_back(flatOperandU16(op + 5));
}

// The SQL type of an expression key of the compiler's type.
int16_t sqlTypeOf(int16_t type) {
  switch (type) {
    case flatTypeNumber: return SQL_DOUBLE;
    case flatTypeDate: return SQL_DATE;
    case flatTypeLogical: return SQL_BIT;
    default: return SQL_VARCHAR;
  }
}

// Warning 1219 for an index whose key does not fit its header; reason is
// 1217 or 1218.
void postReadOnly(DbfIndexDesc* index, const unsigned char* keyText, uint16_t reason) {
  unsigned char text[256];
  if (dbfLoadString(reason, text, sizeof(text)) == 0) text[0] = 0;
  addOdbcWarning(stateWarning, msgDbfIndexReadOnly) << keyText << (index->name ? index->name : kvU("")) << text;
}

// Checks the compiled key against the header (by kind): 0 it fits, else
// the reason (1217 or 1218) to leave the index out.
uint16_t keyMisfit(const DbfIndexDesc* index, uint32_t kind, int16_t type, uint16_t width) {
  const unsigned char letter = index->getKeyType();
  if (kind == dbfIndexNdx2 || kind == dbfIndexNdx3 || kind == dbfIndexMdx) {
    int16_t keyed = type;
    if (type == flatTypeDate && kind != dbfIndexMdx) keyed = flatTypeNumber;
    uint16_t length = width;
    if (keyed == flatTypeNumber) length = (kind == dbfIndexMdx && letter == 'N') ? uint16_t(dbfBcdKeyBytes) : 8;
    else if (keyed == flatTypeDate) length = 8;
    if (keyed == flatTypeText || keyed == flatTypeNumber || keyed == flatTypeDate)
      if (index->getKeyLength() < length) return msgDbfIndexLengthMismatch;
    switch (keyed) {
      case flatTypeNumber: return (letter == 'F' || letter == 'N') ? 0 : msgDbfIndexTypeMismatch;
      case flatTypeDate: return letter == 'D' ? 0 : msgDbfIndexTypeMismatch;
      case flatTypeText: return letter == 'C' ? 0 : msgDbfIndexTypeMismatch;
      default: return msgDbfIndexTypeMismatch;
    }
  }
  if (type != flatTypeText && type != flatTypeNumber && type != flatTypeDate) return msgDbfIndexTypeMismatch;
  if (kind == dbfIndexNtx && type == flatTypeNumber && index->getKeyLength() > ntxLongestNumericKey)
    return msgDbfIndexTypeMismatch;
  return 0;
}

// The key type letter of the formats whose letter follows the expression.
unsigned char letterOf(int16_t type) {
  return type == flatTypeNumber ? 'N' : type == flatTypeDate ? 'D' : 'C';
}

// Builds the key fields of an index from its compiled key.
KvStatus buildKeyFields(DbfIndexDesc* index, DbfSharedDesc* table, uint32_t kind, int16_t type) {
  std::vector<KeyPiece> pieces;
  const uint8_t* program = index->getKeyProgram();
  const bool single = program[0] == opColumn && program[7] == opEnd;
  const bool split = !single && type == flatTypeText && splitPieces(program, &pieces);
  const uint32_t descending = index->isDescending() ? uint32_t(FlatKeyField::keyDescending) : 0;
  if (single) {
    if (index->setKeyFieldCount(1) != kvSuccess) return kvFailure;
    uint16_t column = flatOperandU16(program + 5);
    FlatKeyField* key = index->keys[0];
    if (key->compileFieldName(table->getColumn(column), column) != kvSuccess) return kvFailure;
    key->flags = descending;
    // Clipper numbers are keyed as text whose negative numbers do not sort
    // by value.
    if (kind == dbfIndexNtx && type == flatTypeNumber) key->flags |= FlatKeyField::keyDriverBit2;
    return kvSuccess;
  }
  if (!split) {
    if (index->setKeyFieldCount(1) != kvSuccess) return kvFailure;
    FlatKeyField* key = index->keys[0];
    std::memset(key->keyCode, 0, sizeof(key->keyCode));
    key->column = dbfExpressionColumn;
    key->sqlType = sqlTypeOf(type);
    key->keyLength = index->getKeyLength();
    key->flags = descending | FlatKeyField::keyDriverBit1;
    return kvSuccess;
  }
  if (pieces.size() > 0xFFFF || index->setKeyFieldCount(uint16_t(pieces.size())) != kvSuccess) return kvFailure;
  for (size_t i = 0; i < pieces.size(); ++i) {
    auto* key = static_cast<DbfKeyField*>(index->keys[i]);
    const KeyPiece& piece = pieces[i];
    if (key->compileFieldName(table->getColumn(piece.column), piece.column) != kvSuccess) return kvFailure;
    key->pieceKind = piece.kind;
    key->flags = descending;
    switch (piece.kind) {
      case dbfPieceStr:
        key->sqlType = SQL_DOUBLE;
        key->keyLength = piece.width;
        key->strWidth = piece.width;
        key->strDecimals = piece.decimals;
        key->flags |= FlatKeyField::keyDriverBit1;
        break;
      case dbfPieceDtos:
        key->keyLength = 8;
        key->flags |= FlatKeyField::keyDriverBit1;
        break;
      case dbfPieceUpper:
      case dbfPieceLower:
        key->flags |= FlatKeyField::keyDriverBit2;
        break;
      default:
        break;
    }
  }
  return kvSuccess;
}

// Marks the columns of a unique index's key (shared field flag 4), and
// those its FOR condition reads: a change to one of them alone can bring a
// record's key into the index, and must be checked as a key change is.
void markUniqueColumns(DbfIndexDesc* index, DbfSharedDesc* table) {
  std::vector<uint16_t> columns;
  for (uint16_t i = 0; i < index->keyCount; ++i) {
    if (index->keys[i]->column == dbfExpressionColumn) columnsOf(index->getKeyProgram(), &columns);
    else columns.push_back(index->keys[i]->column);
  }
  for (uint16_t column : columns)
    if (FlatSharedField* field = table->getColumn(column))
      field->setFlags(field->getFlags() | FlatSharedField::flagUniqueKey);
  if (!index->getForProgram()) return;
  columns.clear();
  columnsOf(index->getForProgram(), &columns);
  for (uint16_t column : columns)
    if (FlatSharedField* field = table->getColumn(column))
      field->setFlags(field->getFlags() | FlatSharedField::flagUniqueCondition);
}

// The descriptions made for one file, deleted unless handed to the table.
struct Built {
  std::vector<DbfIndexDesc*> indexes;
  ~Built() {
    for (DbfIndexDesc* index : indexes) delete index;
  }
};

}  // namespace

KvStatus dbfReadIndexHeader(DbfIndexFile* file, DbfSharedDesc* table, uint16_t t, unsigned char letter,
                            const std::vector<FoxCdxTag>& tags, std::unique_ptr<DbfIndexDesc>* out) {
  unsigned char keyText[dbfKeyValueBytes];
  unsigned char forText[dbfKeyValueBytes];
  KvStatus status = kvFailure;
  switch (file->getKind()) {
    case dbfIndexNdx2: {
      auto* index = new DbfNdx2Desc(table);
      out->reset(index);
      status = index->readHeader(file, keyText, sizeof(keyText));
      break;
    }
    case dbfIndexNdx3: {
      auto* index = new DbfNdx3Desc(table);
      out->reset(index);
      status = index->readHeader(file, keyText, sizeof(keyText));
      break;
    }
    case dbfIndexMdx: {
      auto* index = new DbfMdxDesc(table);
      out->reset(index);
      status = index->readTag(file, t, keyText, sizeof(keyText), forText, sizeof(forText));
      break;
    }
    case dbfIndexNtx: {
      auto* index = new DbfNtxDesc(table);
      out->reset(index);
      status = index->readHeader(file, letter, keyText, sizeof(keyText));
      break;
    }
    case dbfIndexIdx: {
      auto* index = new FoxIdxDesc(table);
      out->reset(index);
      status = index->readHeader(file, letter, keyText, sizeof(keyText));
      break;
    }
    case dbfIndexCompactIdx: {
      auto* index = new FoxCdxDesc(table);
      out->reset(index);
      status = index->readTagHeader(file, dbfIndexCompactIdx, 0, 0, letter, keyText, sizeof(keyText));
      break;
    }
    case dbfIndexCdx: {
      auto* index = new FoxCdxDesc(table);
      out->reset(index);
      status = t < tags.size() ? index->openTag(file, tags[t], t, letter, keyText, sizeof(keyText)) : file->invalid();
      break;
    }
    default:
      return file->invalid();
  }
  if (!*out) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  return status;
}

namespace {

// Opens tag t of file: header, KEY and FOR compiled and checked. A tag
// whose key disagrees with its header is left out (out null) with warning
// 1219.
KvStatus openTag(DbfFileDesc* reader, FlatStatement* statement, DbfIndexFile* file, uint16_t t,
                 const std::vector<FoxCdxTag>& tags, bool maintained, std::unique_ptr<DbfIndexDesc>* out) {
  DbfSharedDesc* table = reader->table();
  const uint32_t kind = file->getKind();
  std::unique_ptr<DbfIndexDesc> index;
  if (dbfReadIndexHeader(file, table, t, 'C', tags, &index) != kvSuccess) return kvFailure;
  unsigned char keyText[dbfKeyValueBytes];
  keyText[0] = 0;
  if (index->getKeyText(keyText, sizeof(keyText)) != kvSuccess) return kvFailure;
  uint8_t* program = nullptr;
  int16_t type = 0;
  uint16_t width = 0;
  if (compileIndexExpr(statement, reader, keyText, &program, &type, &width) != kvSuccess) return invalidFile(file);
  std::unique_ptr<uint8_t, void (*)(const void*)> keyProgram(program, ramFree);
  // The formats whose key type follows the expression read their header
  // again with it.
  if ((kind == dbfIndexNtx || kind >= dbfIndexIdx) && letterOf(type) != 'C' &&
      (type == flatTypeNumber || type == flatTypeDate)) {
    if (dbfReadIndexHeader(file, table, t, letterOf(type), tags, &index) != kvSuccess) return kvFailure;
  }
  if (index->getRoot() >= dbfIndexMaxRootPage || index->getKeyLength() > dbfIndexMaxKeyLength(kind) ||
      index->getKeyLength() == 0 || index->getKeyLength() >= dbfIndexMaxKeyBytes - 5)
    return invalidFile(file);
  if (uint16_t reason = keyMisfit(index.get(), kind, type, width)) {
    postReadOnly(index.get(), keyText, reason);
    out->reset();
    return kvSuccess;
  }
  // The FOR condition.
  uint8_t* forProgram = nullptr;
  uint8_t* forText = nullptr;
  if (index->getFilterCondition(&forText, reader) != kvSuccess) return kvFailure;
  if (forText && forText[0]) {
    int16_t forType = 0;
    uint16_t forWidth = 0;
    if (compileIndexExpr(statement, reader, forText, &forProgram, &forType, &forWidth) != kvSuccess)
      return invalidFile(file);
    if (forType != flatTypeLogical) {
      ramFree(forProgram);
      return invalidFile(file);
    }
    // The engine reads such an index only for statements that name it and
    // only where the WHERE clause keeps to the condition; it matches the
    // condition's program, with table handle 0 as in key programs, against
    // the WHERE clause's.
    ramFree(index->filter);
    ramFree(index->filterCode);
    index->filter = ramAllocStr(forText);
    index->filterCode = copyProgram(forProgram, programLength(forProgram));
    if (!index->filter || !index->filterCode) {
      ramFree(forProgram);
      KvErrorKeeper::addMemoryError();
      return kvFailure;
    }
    for (uint8_t* op = index->filterCode; *op != opEnd; op = const_cast<uint8_t*>(getNextOp(op)))
      if (*op == opColumn) std::memset(op + 1, 0, 4);
  }
  index->setPrograms(keyProgram.release(), forProgram);
  if (buildKeyFields(index.get(), table, kind, type) != kvSuccess) return kvFailure;
  if (maintained) index->setMaintained();
  *out = std::move(index);
  return kvSuccess;
}

// Reads the file's own header (the tag directory of a multiple-index
// file) and sets its kind; tags receives a .CDX file's tags.
KvStatus readFileHeader(DbfFileDesc* reader, DbfIndexFile* file, std::vector<FoxCdxTag>* tags) {
  DbfSharedDesc* table = reader->table();
  const unsigned char* ext = extensionOf(file->getPath());
  const unsigned char first = kvToUpper(ext[0]);
  const unsigned char second = first ? kvToUpper(ext[1]) : 0;
  const bool dbase2 = table->isDbase2();
  if (first == 'M' || first == 'C') {
    file->setKind(first == 'M' ? dbfIndexMdx : dbfIndexCdx);
    if (dbase2) return file->invalid();
    if (first == 'M') return DbfMdxFile::readHeader(file, table->getBaseName(), table->isOem());
    FoxCdxDesc directory(table);
    if (directory.openTagDirectory(file) != kvSuccess || directory.readTags(tags) != kvSuccess) return kvFailure;
    if (tags->size() > 0xFFFF) return file->invalid();
    file->setTagCount(uint16_t(tags->size()));
    return kvSuccess;
  }
  if (dbase2) {
    file->setKind(dbfIndexNdx2);
  } else if (second == 'T') {
    file->setKind(dbfIndexNtx);
  } else if (first == 'I') {
    file->setKind(dbfIndexIdx);
    unsigned char header[idxHeaderBytes];
    uint32_t got = 0;
    if (file->read(0, header, sizeof(header), &got) != kvSuccess) return kvFailure;
    if (got < idxStandardMinimum) return file->invalid();
    if (header[idxOptionsAt] & idxCompactBit) {
      file->setKind(dbfIndexCompactIdx);
      if (got < idxHeaderBytes) return file->invalid();
    }
  } else {
    file->setKind(dbfIndexNdx3);
  }
  file->setTagCount(1);
  return kvSuccess;
}

// Marks the last error of the list as a warning.
void turnLastErrorIntoWarning() {
  if (KvError* last = KvErrorKeeper::getLastError())
    if (!last->isStatic()) last->setFlags(last->getFlags() | KvError::flagWarning);
}

// Opens an index file that belongs to the table (production or RERUZ.INI).
// A file that is not there is left out: missing (when not null) tells
// whether it was; one that is there but does not open blocks the table's
// writes. Other failures fail.
KvStatus openTableIndex(DbfFileDesc* reader, FlatStatement* statement, const unsigned char* path, bool maintained,
                        bool* missing) {
  *missing = false;
  KvErrorMark mark;
  if (openIndexFile(reader, statement, path, 0, maintained) == kvSuccess) return kvSuccess;
  if (!isMissingFileError(mark.newestNumber())) return kvFailure;
  *missing = true;
  if (bosexist(path)) return reader->table()->setUnopenedIndex(path);
  return kvSuccess;
}

// The table's production index: its path into out, empty for none.
void productionIndexPath(DbfSharedDesc* table, unsigned char* out) {
  out[0] = 0;
  const unsigned char* name = table->getName();
  if (!name) return;
  unsigned char mdx[bosPathBytes];
  {
    KvErrorMark mark;
    if (withExtension(name, "MDX", mdx) != kvSuccess) {
      mark.dropNew();
      return;
    }
  }
  if (table->getProductionIndex()) {
    if (bosexist(mdx)) {
      std::memcpy(out, mdx, std::strlen(kvC(mdx)) + 1);
      return;
    }
    KvErrorMark mark;
    if (withExtension(name, "CDX", out) != kvSuccess) {
      mark.dropNew();
      out[0] = 0;
    }
    return;
  }
  // PACK's copy of a table ("T.D$F") has no index of its own.
  const unsigned char* ext = extensionOf(name);
  if (ext[0] && ext[1] == '$') return;
  if (bosfattr(mdx) == bosAttrFile) std::memcpy(out, mdx, std::strlen(kvC(mdx)) + 1);
}

// Reads the table's RERUZ.INI section: opens the MAINTAIN files and gives
// the UNIQUE entries' indexes the unique constraint. snapshot: the file as
// this open of the table read it, used when it is of the same file.
KvStatus readIniEntries(DbfFileDesc* reader, FlatStatement* statement, DbfIniSnapshot* snapshot) {
  DbfSharedDesc* table = reader->table();
  unsigned char directory[bosPathBytes], section[dbfIniSectionBytes];
  if (!dbfIniPlaceOf(table->getName(), directory, section)) return kvSuccess;
  DbfIni ini(table->getDbfConnection());
  if (ini.open(directory) != kvSuccess) return kvFailure;
  if (snapshot->text && snapshot->path == kvC(ini.getPath())) {
    // The text this open read for the character set.
    ini.adoptText(std::move(snapshot->text));
  } else {
    // One read of the file for every entry: a file that cannot be read
    // fails each entry's read below as before.
    KvErrorMark mark;
    if (ini.holdText() != kvSuccess) mark.dropNew();
  }
  // The text the indexes are listed from, which a table kept closed is
  // checked against when it is opened again.
  std::shared_ptr<const KvIniText> listed = ini.releaseText();
  table->setListedIni(listed);
  ini.adoptText(std::move(listed));
  const unsigned char* ndx = kvU(table->getDbfConnection()->getExtension(dbfExtNdx));
  for (uint16_t i = 0; i < 0xFFFF; ++i) {
    unsigned char value[dbfIniValueBytes];
    {
      KvErrorMark mark;
      if (ini.getMaintained(section, i, value, sizeof(value)) != kvSuccess) {
        mark.dropNew();
        break;
      }
    }
    if (!value[0]) break;
    unsigned char path[bosPathBytes];
    if (bospath(path, directory, value, ndx) != kvSuccess) return kvFailure;
    bool missing = false;
    if (openTableIndex(reader, statement, path, true, &missing) != kvSuccess) return kvFailure;
    if (missing) turnLastErrorIntoWarning();
  }
  for (uint16_t i = 0; i < 0xFFFF; ++i) {
    unsigned char value[dbfIniValueBytes], tag[dbfIniValueBytes];
    {
      KvErrorMark mark;
      if (ini.getUnique(section, i, value, sizeof(value), tag, sizeof(tag)) != kvSuccess) {
        mark.dropNew();
        break;
      }
    }
    if (!value[0]) break;
    unsigned char path[bosPathBytes];
    if (bospath(path, directory, value, ndx) != kvSuccess) return kvFailure;
    // RERUZ.INI's writers remove entries without regard to case: they are
    // matched the same way.
    for (FlatIndexDesc* entry = table->getIndexes(); entry; entry = entry->next) {
      if (entry->isRowId()) continue;
      auto* index = static_cast<DbfIndexDesc*>(entry);
      DbfIndexFile* indexFile = index->getFile();
      if (strcasecmp(kvC(indexFile->getPath()), kvC(path)) != 0) continue;
      const bool tagged = indexFile->getKind() == dbfIndexMdx || indexFile->getKind() == dbfIndexCdx;
      if (tagged && (!index->name || strcasecmp(kvC(index->name), kvC(tag)) != 0)) continue;
      index->flags |= FlatIndexDesc::indexUnique;
      markUniqueColumns(index, table);
      break;
    }
  }
  return kvSuccess;
}

}  // namespace

// ---------------------------------------------------------------- the index's expressions

void DbfIndexDesc::setPrograms(uint8_t* keyProgram, uint8_t* forProgram) {
  ramFree(keyProgram_);
  ramFree(forProgram_);
  keyProgram_ = keyProgram;
  forProgram_ = forProgram;
}

KvStatus DbfIndexDesc::buildRecordKey(DbfFileDesc* reader, uint8_t* key) {
  std::memset(key, 0, dbfIndexMaxKeyBytes);
  if (!keyProgram_) return file_ ? file_->invalid() : kvFailure;
  uint8_t value[dbfKeyValueBytes];
  int16_t length = 0;
  uint8_t kind = flatEvalNull;
  if (evalExpr(nullptr, nullptr, reader, keyProgram_, value, sizeof(value), flatEvalIndexKey, &length, &kind) !=
      kvSuccess)
    return kvFailure;
  if (length <= 0 || kind == flatEvalNull || kind == flatEvalUndecidable) {
    // An empty value: no text, the number 0, the blank date.
    length = 0;
    if (keyType_ != 'C') {
      const double blank = (keyType_ == 'D' || kind == flatEvalDate) ? 1e100 : 0.0;
      std::memcpy(value, &blank, sizeof(blank));
      length = sizeof(blank);
    }
  }
  return makeKey(value, uint32_t(length), key);
}

KvStatus DbfIndexDesc::recordInIndex(DbfFileDesc* reader, bool* in) {
  *in = true;
  if (!forProgram_) return kvSuccess;
  uint8_t value[dbfKeyValueBytes];
  int16_t length = 0;
  uint8_t kind = flatEvalNull;
  if (evalExpr(nullptr, nullptr, reader, forProgram_, value, sizeof(value), flatEvalIndexKey, &length, &kind) !=
      kvSuccess)
    return kvFailure;
  *in = length > 0 && kind == flatEvalLogical && value[0] != 0;
  return kvSuccess;
}

bool DbfIndexDesc::usesColumn(uint16_t column) const {
  if (column == 0xFFFF) return true;
  std::vector<uint16_t> columns;
  columnsOf(keyProgram_, &columns);
  columnsOf(forProgram_, &columns);
  for (uint16_t used : columns)
    if (used == column) return true;
  return false;
}

// ---------------------------------------------------------------- the table's chain

DbfIndexFile* DbfSharedDesc::findIndexFile(const unsigned char* path) const {
  for (uint16_t i = 0; i < indexFiles_.getCount(); ++i) {
    auto* file = static_cast<DbfIndexFile*>(indexFiles_.getAt(i));
    // Files are found without regard to case: two spellings name one file.
    if (file->getPath() && strcasecmp(kvC(file->getPath()), kvC(path)) == 0) return file;
  }
  return nullptr;
}

void DbfSharedDesc::insertIndex(DbfIndexDesc* index) {
  FlatIndexDesc* head = getIndexes();
  FlatIndexDesc** link = &head;
  while (*link && !(*link)->isRowId() && (*link)->keyCount >= index->keyCount) link = &(*link)->next;
  index->next = *link;
  *link = index;
  setIndexes(head);
}

void DbfSharedDesc::removeIndexesOf(DbfIndexFile* file, bool closeFile) {
  FlatIndexDesc* head = getIndexes();
  FlatIndexDesc** link = &head;
  while (*link) {
    FlatIndexDesc* entry = *link;
    if (!entry->isRowId() && static_cast<DbfIndexDesc*>(entry)->getFile() == file) {
      *link = entry->next;
      entry->next = nullptr;
      delete entry;
    } else {
      link = &entry->next;
    }
  }
  setIndexes(head);
  if (!closeFile) return;
  for (uint16_t i = 0; i < indexFiles_.getCount(); ++i)
    if (indexFiles_.getAt(i) == file) {
      indexFiles_.deleteAtIndex(i);
      break;
    }
}

KvStatus DbfSharedDesc::setUnopenedIndex(const unsigned char* path) {
  if (unopenedIndex_) return kvSuccess;
  unopenedIndex_ = ramAllocStr(path);
  if (!unopenedIndex_) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus DbfSharedDesc::refuseUnopenedIndex() {
  if (!unopenedIndex_) return kvSuccess;
  addOdbcError(stateGeneral, msgDbfIndexNotOpened) << unopenedIndex_;
  return kvFailure;
}

// ---------------------------------------------------------------- opening

bool dbfIndexUsedBy(const DbfIndexDesc* index, const DbfFileDesc* reader) {
  const DbfIndexFile* file = index->getFile();
  if (!file) return false;
  return file->isAlwaysMaintained() || (file->getUseMask() & reader->lockBits()) != 0;
}

bool dbfIndexMaintainedBy(const DbfIndexDesc* index, const DbfFileDesc* reader) {
  if (index->isRowId() || (index->flags & DbfIndexDesc::indexDisabled)) return false;
  if (index->getIndexFlags() & DbfIndexDesc::indexReadOnly) return false;
  return dbfIndexUsedBy(index, reader);
}

KvStatus openIndexFile(DbfFileDesc* reader, FlatStatement* statement, const unsigned char* path, int handle,
                       bool maintained) {
  DbfSharedDesc* table = reader->table();
  unsigned char full[bosPathBytes];
  size_t length = path ? std::strlen(kvC(path)) : 0;
  if (length == 0 || length >= sizeof(full)) {
    if (handle) (void)(bosFileClose(handle));
    addOdbcError(stateGeneral, msgDbfBadIndexName) << (path ? path : kvU(""));
    return kvFailure;
  }
  std::memcpy(full, path, length + 1);
  if (bosfpath(full) != kvSuccess) {
    if (handle) (void)(bosFileClose(handle));
    return kvFailure;
  }
  if (DbfIndexFile* open = table->findIndexFile(full)) {
    if (!handle) {
      open->setUseMask(open->getUseMask() | reader->getUserBit());
      if (maintained) {
        open->setAlwaysMaintained();
        for (FlatIndexDesc* entry = table->getIndexes(); entry; entry = entry->next)
          if (!entry->isRowId() && static_cast<DbfIndexDesc*>(entry)->getFile() == open)
            static_cast<DbfIndexDesc*>(entry)->setMaintained();
      }
      return kvSuccess;
    }
    // A file written anew under the caller's handle replaces what was
    // read of it.
    table->removeIndexesOf(open, true);
  }

  std::unique_ptr<DbfIndexFile> file(new DbfIndexFile(reader, table));
  if (!file || file->setPath(full) != kvSuccess) {
    if (handle) (void)(bosFileClose(handle));
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  if (handle) {
    file->adopt(handle);
  } else if (file->open(table->isReadOnly(), (table->getTableFlags() & DbfSharedDesc::tableExclusive) != 0) !=
             kvSuccess) {
    return kvFailure;
  }
  file->setUseMask(reader->getUserBit());
  if (maintained) file->setAlwaysMaintained();

  // The header reads below are this open's unlocked reads: a file that
  // shows no change since the process last read its head is not read again
  // (the reads under the index lock always are).
  struct OpeningReads {
    DbfIndexFile* file;
    ~OpeningReads() { file->endOpeningReads(); }
  } opening{file.get()};
  if (!handle) file->beginOpeningReads();
  std::vector<FoxCdxTag> tags;
  if (readFileHeader(reader, file.get(), &tags) != kvSuccess) return kvFailure;
  if (file->getEofPage() >= dbfIndexMaxEofPage) return invalidFile(file.get());

  Built built;
  for (uint16_t t = 0; t < file->getTagCount(); ++t) {
    std::unique_ptr<DbfIndexDesc> index;
    if (openTag(reader, statement, file.get(), t, tags, maintained, &index) != kvSuccess) return kvFailure;
    if (index) built.indexes.push_back(index.release());
  }
  file->endOpeningReads();
  if (table->indexFiles().add(file.get()) != kvSuccess) return kvFailure;
  file.release();
  for (DbfIndexDesc* index : built.indexes) table->insertIndex(index);
  built.indexes.clear();
  return kvSuccess;
}

// ---------------------------------------------------------------- the reader

KvStatus DbfFileDesc::initializeIndexes(FlatStatement* statement) {
  // RERUZ.INI as attach read it serves this open only.
  DbfIniSnapshot snapshot = std::move(iniSnapshot_);
  iniSnapshot_.clear();
  // The index files' names are looked up in the directory as one stat of
  // it finds it.
  BosLookupHold hold;
  DbfSharedDesc* shared = table();
  // What the first open of the table posts (warnings), every open posts.
  KvErrorMark listing;
  if (shared->addRowIdDesc() != kvSuccess) return kvFailure;

  unsigned char production[bosPathBytes];
  productionIndexPath(shared, production);
  if (production[0]) {
    KvErrorMark mark;
    if (openIndexFile(this, statement, production, 0, false) != kvSuccess) {
      if (!isMissingFileError(mark.newestNumber())) return kvFailure;
      const bool exists = bosexist(production) != 0;
      mark.dropNew();
      addOdbcWarning(stateWarning, msgDbfNoProductionIndex) << shared->getName();
      if (exists && shared->setUnopenedIndex(production) != kvSuccess) return kvFailure;
    } else if (DbfIndexFile* file = shared->findIndexFile(production)) {
      // Other programs keep the production index with the table: every
      // writer keeps it current.
      file->setAlwaysMaintained();
    }
  }

  if (indexNames_) {
    KvStatus status = kvSuccess;
    for (uint16_t i = 0; status == kvSuccess && i < indexNames_->getCount(); ++i) {
      auto* entry = static_cast<DbfIndexName*>(indexNames_->getAt(i));
      if (entry->getKind() == DbfIndexName::useIndex) {
        if ((status = useIndex(entry->getText())) == kvSuccess) namedIndexes_.push_back(currentIndex_);
      } else if ((status = openIndexFile(this, statement, entry->getText(), 0, false)) == kvSuccess) {
        nameIndexesOf(entry->getText());
      }
    }
    delete indexNames_;
    indexNames_ = nullptr;
    if (status != kvSuccess) return kvFailure;
  }

  if (shared->areIndexesListed()) {
    for (FlatIndexDesc* entry = shared->getIndexes(); entry; entry = entry->next) {
      if (entry->isRowId()) continue;
      auto* index = static_cast<DbfIndexDesc*>(entry);
      if (index->isMaintained()) index->getFile()->setUseMask(index->getFile()->getUseMask() | userBit_);
    }
    return kvSuccess;
  }
  if (readIniEntries(this, statement, &snapshot) != kvSuccess) return kvFailure;
  shared->setIndexesListed();
  if (listing.newestNumber()) shared->setListingWarned();
  return kvSuccess;
}

void DbfFileDesc::nameIndexesOf(const unsigned char* path) {
  unsigned char full[bosPathBytes];
  const size_t length = std::strlen(kvC(path));
  if (length >= sizeof(full)) return;
  std::memcpy(full, path, length + 1);
  if (bosfpath(full) != kvSuccess) return;
  const DbfIndexFile* file = table()->findIndexFile(full);
  // The tags of a multiple-index file are named by their tag names.
  if (!file || file->getTagCount() != 1) return;
  for (FlatIndexDesc* entry = table()->getIndexes(); entry; entry = entry->next)
    if (!entry->isRowId() && static_cast<DbfIndexDesc*>(entry)->getFile() == file)
      namedIndexes_.push_back(static_cast<DbfIndexDesc*>(entry));
}

bool DbfFileDesc::namesIndex(const DbfIndexDesc* index) const {
  return std::find(namedIndexes_.begin(), namedIndexes_.end(), index) != namedIndexes_.end();
}

KvStatus DbfFileDesc::useIndex(const unsigned char* name) {
  while (name && *name == ' ') ++name;
  if (!name) name = kvU("");
  for (FlatIndexDesc* entry = table()->getIndexes(); entry; entry = entry->next) {
    if (entry->isRowId()) continue;
    auto* index = static_cast<DbfIndexDesc*>(entry);
    if (!dbfIndexUsedBy(index, this) || !index->name || strcasecmp(kvC(index->name), kvC(name)) != 0) continue;
    if (currentIndex_ != index && optDesc_ && optDesc_->index == currentIndex_) setOptDesc(nullptr);
    currentIndex_ = index;
    return kvSuccess;
  }
  addOdbcError(stateGeneral, msgDbfUseUnopenedIndex) << name;
  return kvFailure;
}

KvStatus DbfFileDesc::closeIndex(const unsigned char* name) {
  if (!name || !name[0]) {
    namedIndexes_.erase(std::remove(namedIndexes_.begin(), namedIndexes_.end(), currentIndex_), namedIndexes_.end());
    currentIndex_ = nullptr;
    return kvSuccess;
  }
  const unsigned char* wanted = lastComponent(name);
  bool matched = false;
  for (FlatIndexDesc* entry = table()->getIndexes(); entry; entry = entry->next) {
    if (entry->isRowId()) continue;
    auto* index = static_cast<DbfIndexDesc*>(entry);
    if (!dbfIndexUsedBy(index, this) || !index->getFile()->getPath()) continue;
    if (strcasecmp(kvC(lastComponent(index->getFile()->getPath())), kvC(wanted)) != 0) continue;
    matched = true;
    if (currentIndex_ == index) currentIndex_ = nullptr;
    namedIndexes_.erase(std::remove(namedIndexes_.begin(), namedIndexes_.end(), index), namedIndexes_.end());
  }
  if (matched) return kvSuccess;
  addOdbcError(stateGeneral, msgDbfBadIndexName) << name;
  return kvFailure;
}

void DbfFileDesc::releaseIndexFiles() {
  DbfSharedDesc* shared = table();
  if (!shared || !userBit_) return;
  KvArray& files = shared->indexFiles();
  for (uint16_t i = 0; i < files.getCount(); ++i) {
    auto* file = static_cast<DbfIndexFile*>(files.getAt(i));
    file->setUseMask(file->getUseMask() & ~userBit_);
  }
}
