// CREATE INDEX of the dBASE driver; see dbf_index_ddl.h.
#include "drivers/dbase/statement/dbf_index_ddl.h"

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
#include "drivers/dbase/statement/dbf_index_build.h"
#include "drivers/dbase/statement/dbf_index_common.h"
#include "drivers/dbase/table/dbf_index_mark.h"
#include "drivers/dbase/table/dbf_table_swap.h"
#include "flat/exec/flat_statement.h"
#include "flat/expr/flat_byte_code.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/sql/flat_ddl_internal.h"
#include "util/charsets/charset.h"
#include "util/error_mark.h"
#include "util/files/block_cache.h"
#include "util/memory/ram.h"

#include <cstring>
#include <strings.h>
#include <vector>

using namespace dbfddl;

namespace {

// maxTagChars bounds tag names for the dBASE IV, dBASE V and FoxPro 2.5 create types in
// parseIndexName. maxColumnKeyText bounds a key built from a column list in keyFromColumns.
// maxForText bounds the FOR condition as parseFor reads it, before run checks the kind's own limit
// on the converted text.
enum : uint32_t { maxTagChars = 10, maxColumnKeyText = 256, maxForText = 261 };

// The text limits of a kind's header: KEY and FOR texts, with the kind's
// name in the messages.
struct TextLimits {
  const char* name;
  uint32_t key;
  uint32_t forText;  // 0: no FOR text
};
// Compact IDX has no case of its own, so it falls to the default and shares the CDX limits and the
// name "CDX" in messages. The NDX kinds carry a FOR limit of 0, but run rejects any FOR text for
// them with its own message. For compact IDX and CDX, run replaces the FOR limit with what the key
// text leaves of the key limit.
TextLimits textLimits(uint32_t kind) {
  switch (kind) {
    case dbfIndexNdx2: return {"dBASE II NDX", 99, 0};
    case dbfIndexNdx3: return {"dBASE III NDX", dbfMdxKeyTextBytes, 0};
    case dbfIndexMdx: return {"MDX", dbfMdxKeyTextBytes, dbfMdxForTextBytes - 1};
    case dbfIndexNtx: return {"NTX", ntxTextBytes - 1, ntxTextBytes - 1};
    case dbfIndexIdx: return {"IDX", foxExpressionBytes - 1, foxExpressionBytes - 1};
    default: return {"CDX", 255, 255};
  }
}

// These are the trailing words readKeyExpression strips from a key. Only a word starting with D
// sets keyDescending.
bool isDirectionWord(const std::string& word) {
  return word == "ASC" || word == "ASCENDING" || word == "DESC" || word == "DESCEND" || word == "DESCENDING";
}

// Upper-cases byte by byte through kvToUpper, so each byte of a multi-byte character is passed
// through it on its own.
std::string upper(std::string text) {
  for (char& c : text) c = char(kvToUpper(uint8_t(c)));
  return text;
}

}  // namespace

DbfCrIndexDesc::~DbfCrIndexDesc() = default;

// The statement's flat connection, which this driver's statements always reach as a DbfConnection.
DbfConnection* DbfCrIndexDesc::connection() const {
  return static_cast<DbfConnection*>(statement_->getFlatConnection());
}

// The connection flag chooses the grammar. When it is set, parse uses the ODBC form through the
// base parser, FOR and checkNameFree; otherwise it uses parseDbaseForm, which has no FOR clause
// and no name check.
bool DbfCrIndexDesc::modifySql() const {
  return (connection()->getFlags() & BaseConnection::flagModifySql) != 0;
}

// Both hooks accept any name; the real checks are in parseIndexName, run and checkNameFree.
KvStatus DbfCrIndexDesc::canCreateIndexName(const unsigned char*) { return kvSuccess; }
KvStatus DbfCrIndexDesc::canCreateColumnNameInIndex(const unsigned char*) { return kvSuccess; }

// ---------------------------------------------------------------- parse

KvStatus DbfCrIndexDesc::parse(const unsigned char* text, uint32_t* position) {
  // The dBASE form is parsed from the statement's first word with a local pointer, and *position
  // is moved only when the parse succeeds.
  if (!modifySql()) {
    const unsigned char* p = text + *position;
    if (parseDbaseForm(&p) != kvSuccess) return kvFailure;
    *position = uint32_t(p - text);
    return kvSuccess;
  }
  if (FlatCrIndexDesc::parse(text, position) != kvSuccess) return kvFailure;
  // tableName_ is kept for checkNameFree and execute, which resolve it to a full path.
  tableName_ = kvC(getTableName());
  const unsigned char* p = text + *position;
  if (parseFor(&p) != kvSuccess) return kvFailure;
  *position = uint32_t(p - text);
  return checkNameFree();
}

// "/ UNIQUE" is accepted in four spellings. "EMP/UNIQUE" arrives glued and is cut by the suffix
// test. "EMP/" ends in a slash and UNIQUE is taken next. "EMP /UNIQUE" or "EMP / UNIQUE" is found
// by peeking past white space. A slash not followed by UNIQUE gives msgMissingIndexName.
KvStatus DbfCrIndexDesc::parseIndexName(const unsigned char** position) {
  if (FlatCrIndexDesc::parseIndexName(position) != kvSuccess) return kvFailure;
  std::string name = kvC(getIndexName());
  // "/ UNIQUE", written with or without blanks.
  bool unique = false;
  std::string upperName = upper(name);
  if (upperName.size() > 7 && upperName.compare(upperName.size() - 7, 7, "/UNIQUE") == 0) {
    name.resize(name.size() - 7);
    unique = true;
  } else {
    bool slash = !name.empty() && name.back() == '/';
    if (slash) {
      name.pop_back();
    } else {
      const unsigned char* p = flatSkipWhite(*position);
      if (*p == '/') {
        slash = true;
        *position = p + 1;
      }
    }
    if (slash) {
      bool taken = false;
      if (flatDdlTakeWord(position, "UNIQUE", &taken) != kvSuccess) return kvFailure;
      if (!taken) {
        addFlatSyntaxError(msgMissingIndexName);
        return kvFailure;
      }
      unique = true;
    }
  }
  if (name.empty()) {
    addFlatSyntaxError(msgMissingIndexName);
    return kvFailure;
  }
  // For the tag-file create types the name is a tag: at most 10 characters, stored upper-cased in
  // tag_. Every other type takes a file name in fileName_.
  const uint32_t createType = connection()->getCreateType();
  if (unique) {
    if (createType == dbfDbase2) {
      addNativeResourceError(stateSyntax, msgDbfNdx2NoUnique);
      return kvFailure;
    }
    flags_ |= uniqueProperty;
  }
  if (createType == dbfDbase4 || createType == dbfDbase5 || createType == dbfFoxpro25) {
    if (name.size() > maxTagChars) {
      addFlatSyntaxError(msgIndexNameTooLong) << name.c_str();
      return kvFailure;
    }
    tag_ = upper(name);
    return kvSuccess;
  }
  unsigned char copy[bosPathBytes], base[bosNameBytes], ext[bosNameBytes];
  // This length check keeps the strcpy below inside copy.
  if (name.size() >= sizeof(copy)) {
    addFlatSyntaxError(msgBadIndexName) << name.c_str();
    return kvFailure;
  }
  std::strcpy(kvC(copy), name.c_str());
  if (bosParseName(copy, base, ext, 1) != kvSuccess) {
    // The error bosParseName recorded stays, but with a syntax state.
    resetLastErrorSqlState(stateSyntax);
    return kvFailure;
  }
  // The extension must fit the create type, without regard to case. Under Clipper, "EMPNAME"
  // becomes "EMPNAME.NTX" and "EMPNAME.NDX" is refused. FoxBASE and FoxPro 1 want IDX, and every
  // other non-tag type wants NDX.
  const char* expected = createType == dbfClipper ? "NTX"
                         : createType == dbfFoxbase || createType == dbfFoxpro1 ? "IDX"
                                                                                  : "NDX";
  if (!ext[0]) {
    name += std::string(".") + expected;
  } else if (strcasecmp(kvC(ext), expected) != 0) {
    addFlatSyntaxError(msgBadIndexName) << name.c_str();
    return kvFailure;
  }
  fileName_ = name;
  return kvSuccess;
}

// Peeks at two tokens without moving *position. "(NAME)", "(NAME, AGE)" and "(NAME DESC" go to the
// base column-list parser from the original position. "(UPPER(NAME))" has "(" as its second token,
// so it is read as an expression starting just inside the parenthesis.
KvStatus DbfCrIndexDesc::parseColumnIdentifiers(const unsigned char** position) {
  // "(" name and the token after it: ")", "," or a direction make a column
  // list; anything else an expression.
  const unsigned char* p = *position;
  FlatToken token;
  if (token.read(&p, flatScanOperator) != kvSuccess) return kvFailure;
  if (!token.is("(")) {
    addFlatSyntaxError(msgIndexNoLeftParen);
    return kvFailure;
  }
  const unsigned char* inside = p;
  FlatToken first, second;
  if (first.read(&p, flatScanOperator) != kvSuccess || second.read(&p, flatScanOperator) != kvSuccess)
    return kvFailure;
  if (!first.isEnd() && (second.is(")") || second.is(",") || second.is("ASC") || second.is("DESC")))
    return FlatCrIndexDesc::parseColumnIdentifiers(position);
  *position = inside;
  return readKeyExpression(position);
}

// *position must stand just after an opening "(", which is why depth starts at 1. The scan stops
// at the matching ")". Parentheses inside '…' or "…" are ignored, and kvCharBytes stepping keeps a
// trail byte from being taken for a parenthesis. With no matching ")", nothing is stored.
KvStatus DbfCrIndexDesc::readKeyExpression(const unsigned char** position) {
  const unsigned char* start = *position;
  const unsigned char* p = start;
  uint32_t depth = 1;
  unsigned char quote = 0;
  for (; *p; p += kvCharBytes(p)) {
    if (quote) {
      if (*p == quote) quote = 0;
      continue;
    }
    if (*p == '\'' || *p == '"') quote = *p;
    else if (*p == '(') ++depth;
    else if (*p == ')' && --depth == 0) break;
  }
  if (!*p) {
    addFlatSyntaxError(msgIndexNoRightParen);
    return kvFailure;
  }
  std::string text(reinterpret_cast<const char*>(start), size_t(p - start));
  *position = p + 1;
  // A last word of direction ends the expression.
  while (!text.empty() && kvCharIsSpace(uint8_t(text.back()))) text.pop_back();
  // For "UPPER(NAME) DESC", the last word DESC follows a blank, so keyDescending is set and the
  // key becomes "UPPER(NAME)". "NAMEDESC" keeps its text because no blank precedes the word. A
  // text that is only "DESC" has wordAt 0, so it is kept as the key.
  size_t wordAt = text.size();
  while (wordAt > 0 && kvCharIsAlpha(uint8_t(text[wordAt - 1]))) --wordAt;
  if (wordAt > 0 && kvCharIsSpace(uint8_t(text[wordAt - 1])) && isDirectionWord(upper(text.substr(wordAt)))) {
    if (kvToUpper(uint8_t(text[wordAt])) == 'D') flags_ |= keyDescending;
    text.resize(wordAt);
    while (!text.empty() && kvCharIsSpace(uint8_t(text.back()))) text.pop_back();
  }
  while (!text.empty() && kvCharIsSpace(uint8_t(text.front()))) text.erase(0, 1);
  keyText_ = text;
  return kvSuccess;
}

// FOR is optional, and the dBASE II and III create types refuse it. The condition must be in
// parentheses.
KvStatus DbfCrIndexDesc::parseFor(const unsigned char** position) {
  bool taken = false;
  if (flatDdlTakeWord(position, "FOR", &taken) != kvSuccess) return kvFailure;
  if (!taken) return kvSuccess;
  const uint32_t createType = connection()->getCreateType();
  if (createType == dbfDbase2 || createType == dbfDbase3) {
    addNativeResourceError(stateSyntax, msgDbfNoForInType);
    return kvFailure;
  }
  const unsigned char* p = flatSkipWhite(*position);
  if (*p != '(') {
    addNativeResourceError(stateSyntax, msgDbfBadForExpression);
    return kvFailure;
  }
  // The condition is read as a key expression is: to its closing ")".
  std::string key = keyText_;
  uint32_t flags = flags_;
  ++p;
  if (readKeyExpression(&p) != kvSuccess) return kvFailure;
  forText_ = keyText_;
  keyText_ = key;
  flags_ = flags;
  if (forText_.empty() || forText_.size() > maxForText) {
    addNativeResourceError(stateSyntax, msgDbfBadForExpression);
    return kvFailure;
  }
  *position = p;
  return kvSuccess;
}

// The grammar is "<word> [UNIQUE] INDEX [file] [/ tag] ON table (key [direction])", and the first
// word is read without a check.
KvStatus DbfCrIndexDesc::parseDbaseForm(const unsigned char** position) {
  FlatToken word;
  if (word.read(position, flatScanOperator) != kvSuccess || word.read(position, flatScanOperator) != kvSuccess)
    return kvFailure;
  if (word.is("UNIQUE")) {
    flags_ |= uniqueProperty;
    if (word.read(position, flatScanOperator) != kvSuccess) return kvFailure;
  }
  if (!word.is("INDEX")) {
    addFlatSyntaxError(msgCreateWhat);
    return kvFailure;
  }
  // [file] [/ tag]
  std::string file;
  if (dbfReadFileAndTag(connection(), position, &file, &tag_, msgMissingIndexName) != kvSuccess) return kvFailure;
  tag_ = upper(tag_);
  if (!file.empty()) {
    unsigned char copy[bosPathBytes], base[bosNameBytes], ext[bosNameBytes];
    if (file.size() >= sizeof(copy)) {
      addFlatSyntaxError(msgBadIndexName) << file.c_str();
      return kvFailure;
    }
    std::strcpy(kvC(copy), file.c_str());
    if (bosParseName(copy, base, ext, 1) != kvSuccess) return kvFailure;
    // A file without an extension gets .MDX when a tag follows and .NDX otherwise. So "EMP/NAME"
    // gives EMP.MDX with tag NAME, and "EMPX" gives EMPX.NDX. "/NAME" leaves fileName_ empty, and
    // execute then picks the production file.
    if (!ext[0]) file += tag_.empty() ? ".NDX" : ".MDX";
  }
  fileName_ = file;

  bool on = false;
  if (flatDdlTakeWord(position, "ON", &on) != kvSuccess) return kvFailure;
  if (!on) {
    addFlatSyntaxError(msgMissingOn);
    return kvFailure;
  }
  unsigned char table[flatDdlTableNameBytes];
  bool found = false;
  if (flatDdlReadTableName(statement_, position, table, sizeof(table), &found) != kvSuccess) return kvFailure;
  if (!found) {
    addFlatSyntaxError(msgMissingIndexTable);
    return kvFailure;
  }
  tableName_ = kvC(table);
  if (canCreateIndexForTableName(table) != kvSuccess) return kvFailure;
  const unsigned char* p = flatSkipWhite(*position);
  if (*p != '(') {
    addFlatSyntaxError(msgIndexNoLeftParen);
    return kvFailure;
  }
  *position = p + 1;
  return readKeyExpression(position);
}

// The ODBC form: no index of the table may have the new name.
KvStatus DbfCrIndexDesc::checkNameFree() {
  unsigned char tablePath[bosPathBytes];
  if (connection()->getTableFullPath(kvU(tableName_.c_str()), tablePath) != kvSuccess) return kvFailure;
  DbfTablePaths paths;
  if (paths.split(tablePath) != kvSuccess) return kvFailure;
  DbfIni ini(connection());
  if (ini.open(paths.directory) != kvSuccess) return kvFailure;
  uint16_t oem = 0;
  if (ini.getCharset(paths.section, &oem) != kvSuccess) return kvFailure;
  // A tag is checked against the production .MDX, and for FoxPro 2.5 also against the production
  // .CDX. A file name is checked only for an existing file beside the table.
  if (!tag_.empty()) {
    unsigned char mdx[bosPathBytes];
    if (paths.sibling("MDX", mdx) != kvSuccess) return kvFailure;
    if (DbfMdxFile::checkNewTagName(mdx, kvU(tag_.c_str()), oem != 0) != kvSuccess) return kvFailure;
    if (connection()->getCreateType() == dbfFoxpro25) {
      unsigned char cdx[bosPathBytes];
      if (paths.sibling("CDX", cdx) != kvSuccess) return kvFailure;
      if (dbfFileHoldsTag(cdx, kvU(tag_.c_str()), oem != 0)) {
        addFlatError(stateIndexExists, msgIndexExists) << tag_.c_str();
        return kvFailure;
      }
    }
  } else {
    unsigned char indexPath[bosPathBytes];
    if (bospath(indexPath, paths.directory, kvU(fileName_.c_str()), nullptr) != kvSuccess) return kvFailure;
    if (bosexist(indexPath)) {
      addFlatError(stateIndexExists, msgIndexExists) << indexPath;
      return kvFailure;
    }
  }
  // Walks the section's MAINTAIN entries in order until the first empty one. Each entry is
  // resolved against the table's directory with NDX as the default extension. A listed .MDX or
  // .CDX clashes only with a tag it holds; any other file clashes when its name, with or without
  // extension, equals the new tag or file name.
  for (uint16_t i = 0; i < 0xFFFF; ++i) {
    unsigned char entry[dbfIniValueBytes];
    if (ini.getMaintained(paths.section, i, entry, sizeof(entry)) != kvSuccess) return kvFailure;
    if (!entry[0]) break;
    unsigned char entryPath[bosPathBytes];
    if (bospath(entryPath, paths.directory, entry, kvU("NDX")) != kvSuccess) return kvFailure;
    bool taken;
    if (dbfIsTagFile(entryPath)) {
      taken = !tag_.empty() && dbfFileHoldsTag(entryPath, kvU(tag_.c_str()), oem != 0);
    } else {
      const std::string newName = tag_.empty() ? fileName_ : tag_;
      taken = dbfSameIndexName(entryPath, kvU(newName.c_str()));
    }
    if (taken) {
      addFlatError(stateIndexExists, msgIndexExists) << (tag_.empty() ? fileName_ : tag_).c_str();
      return kvFailure;
    }
  }
  return kvSuccess;
}

// ---------------------------------------------------------------- execute

KvStatus DbfCrIndexDesc::keyFromColumns(DbfFileDesc* reader) {
  DbfSharedDesc* table = reader->table();
  std::string text;
  for (uint16_t k = 0; k < getKeyCount(); ++k) {
    FlatKeyColumn* column = getKey(k);
    // The first column sets the direction, and every later column must match it; an index has only
    // one direction.
    if (k == 0 && column->descending) flags_ |= keyDescending;
    if (bool(column->descending) != bool(flags_ & keyDescending)) {
      addNativeResourceError(stateSyntax, msgDbfMixedDirections);
      return kvFailure;
    }
    uint16_t at = 0;
    while (at < table->getColumnCount() && strcasecmp(kvC(table->getField(at)->getName()), kvC(column->name)) != 0)
      ++at;
    if (at == table->getColumnCount()) {
      addFlatSyntaxError(msgBadColumnIdentifier) << column->name;
      return kvFailure;
    }
    DbfSharedField* field = table->getField(at);
    std::string name = kvC(field->getName());
    if (getKeyCount() == 1) {
      text = name;
      break;
    }
    if (k) text += "+";
    char piece[64 + bosNameBytes];
    const unsigned width = unsigned(field->getLength()) + (field->getDecimals() ? 1u : 0u);
    if (field->getType() == 'D') {
      std::snprintf(piece, sizeof(piece), "DTOS(%s)", name.c_str());
    } else if (field->getType() == 'F' || field->getType() == 'N') {
      if (field->getDecimals())
        std::snprintf(piece, sizeof(piece), "STR(%s,%u,%u)", name.c_str(), width, unsigned(field->getDecimals()));
      else
        std::snprintf(piece, sizeof(piece), "STR(%s,%u)", name.c_str(), width);
    } else {
      std::snprintf(piece, sizeof(piece), "%s", name.c_str());
    }
    text += piece;
  }
  // The limit applies to the generated text, with a message of its own for Clipper.
  if (text.size() > maxColumnKeyText) {
    if (connection()->getCreateType() == dbfClipper) addNativeResourceError(stateGeneral, msgDbfNtxKeyTooLong);
    else addNativeResourceError(stateGeneral, msgDbfKeyTooLong);
    return kvFailure;
  }
  keyText_ = text;
  return kvSuccess;
}

// Index creation is refused inside a transaction.
KvStatus DbfCrIndexDesc::execute() {
  if (connection()->getFlags() & BaseConnection::flagTransaction) {
    addFlatError(stateGeneral, msgIndexInTransaction);
    return kvFailure;
  }
  const uint32_t createType = connection()->getCreateType();
  unsigned char tablePath[bosPathBytes];
  if (connection()->getTableFullPath(kvU(tableName_.c_str()), tablePath) != kvSuccess) return kvFailure;
  DbfTablePaths paths;
  if (paths.split(tablePath) != kvSuccess) return kvFailure;

  unsigned char indexPath[bosPathBytes];
  // No file name means a tag of the production file beside the table: .CDX for FoxPro 2.5, .MDX
  // otherwise.
  if (fileName_.empty()) {
    if (paths.sibling(createType == dbfFoxpro25 ? "CDX" : "MDX", indexPath) != kvSuccess) return kvFailure;
  } else {
    unsigned char copy[bosPathBytes], base[bosNameBytes], ext[bosNameBytes];
    std::strcpy(kvC(copy), fileName_.c_str());
    if (bosParseName(copy, base, ext, 1) != kvSuccess) return kvFailure;
    const char* defaultExt = !tag_.empty()                                      ? (createType == dbfFoxpro25 ? "CDX" : "MDX")
                             : createType == dbfClipper                          ? "NTX"
                             : createType == dbfFoxbase || createType == dbfFoxpro1 ? "IDX"
                                                                                    : "NDX";
    // An explicit extension must be one that dbfIndexKindOfExtension knows.
    if (ext[0] && dbfIndexKindOfExtension(ext) < 0) {
      addOdbcError(stateGeneral, msgDbfBadIndexName) << fileName_.c_str();
      return kvFailure;
    }
    // The ODBC form puts a bare name beside the table, the dBASE form into
    // the database directory.
    const unsigned char* directory = modifySql() ? paths.directory : connection()->getDatabaseDirectory();
    if (bospath(indexPath, directory, kvU(fileName_.c_str()), kvU(defaultExt)) != kvSuccess) return kvFailure;
  }

  // The connection lets go of idle tables and files it holds.
  if (connection()->isFileOpen(indexPath)) {
    addNativeResourceError(stateGeneral, msgDbfIndexFileOpen) << indexPath;
    return kvFailure;
  }
  // The table is opened exclusively, and its destructor drops it from the connection's cache after
  // run. The open-file test is repeated once the table is held.
  DbfIndexTable table(statement_);
  if (table.open(tablePath, paths, true) != kvSuccess) return kvFailure;
  if (connection()->isFileOpen(indexPath)) {
    addNativeResourceError(stateGeneral, msgDbfIndexFileOpen) << indexPath;
    return kvFailure;
  }
  KvStatus status = run(table.reader(), tablePath, indexPath);
  // cleanUp runs only on success.
  if (status == kvSuccess) cleanUp();
  return status;
}

// The kind comes from the index path's extension and is then refined. IDX under FoxPro 2.5 becomes
// compact IDX, and NDX on a dBASE II table becomes dBASE II NDX.
KvStatus DbfCrIndexDesc::run(DbfFileDesc* reader, const unsigned char* tablePath, const unsigned char* indexPath) {
  DbfSharedDesc* table = reader->table();
  const bool oem = table->isOem();
  DbfTablePaths paths;
  if (paths.split(tablePath) != kvSuccess) return kvFailure;
  DbfTablePaths index;
  if (index.split(indexPath) != kvSuccess) return kvFailure;
  int kind = dbfIndexKindOfExtension(index.ext);
  if (kind < 0) {
    addOdbcError(stateGeneral, msgDbfBadIndexName) << indexPath;
    return kvFailure;
  }
  if (kind == dbfIndexIdx && connection()->getCreateType() == dbfFoxpro25) kind = dbfIndexCompactIdx;
  if (kind == dbfIndexNdx3 && table->isDbase2()) kind = dbfIndexNdx2;
  const bool tagFile = kind == dbfIndexMdx || kind == dbfIndexCdx;
  const bool exists = bosexist(indexPath) != 0;

  // In the ODBC form a column list is only turned into key text here, where the table's fields are
  // known.
  if (modifySql() && getKeyCount() > 0 && keyFromColumns(reader) != kvSuccess) return kvFailure;
  if ((flags_ & keyDescending) && (kind == dbfIndexNdx2 || kind == dbfIndexNdx3 || kind == dbfIndexIdx)) {
    addNativeResourceError(stateGeneral, msgDbfNoDescending) << (kind == dbfIndexIdx ? "IDX" : "NDX");
    return kvFailure;
  }
  // A tag file needs a tag. The message depends on what else is missing: a key without a tag, no
  // file to take one from, or no key expression.
  if (tagFile && tag_.empty()) {
    if (!keyText_.empty()) addNativeResourceError(stateGeneral, msgDbfTagNeeded);
    else if (!exists) addNativeResourceError(stateGeneral, msgDbfIndexFileMissing);
    else addNativeResourceError(stateGeneral, msgDbfExpressionNeeded);
    return kvFailure;
  }
  if (keyText_.empty()) {
    addNativeResourceError(stateGeneral, msgDbfExpressionNeeded);
    return kvFailure;
  }
  // Tags only go into .MDX or .CDX. A tag must start with a letter or a DBCS lead byte, and the
  // rest may be letters, digits, "_" and DBCS characters.
  if (!tag_.empty()) {
    if (!tagFile) {
      addNativeResourceError(stateGeneral, msgDbfTagsOnlyMdxCdx);
      return kvFailure;
    }
    const unsigned char* t = kvU(tag_.c_str());
    if (!kvCharIsAlpha(*t) && !kvIsDbcsLeadByte(*t)) {
      addNativeResourceError(stateGeneral, msgDbfTagFirstLetter);
      return kvFailure;
    }
    for (; *t; t += kvCharBytes(t)) {
      if (!kvCharIsAlnum(*t) && *t != '_' && !kvIsDbcsLeadByte(*t)) {
        addNativeResourceError(stateGeneral, msgDbfTagCharacters);
        return kvFailure;
      }
    }
  }

  // The key and its shape in this kind.
  KeyProgram key(statement_, reader);
  if (key.compileKey(keyText_) != kvSuccess) return kvFailure;
  if (!forText_.empty() && key.compileFor(forText_) != kvSuccess) return kvFailure;
  if (key.simple()) flags_ |= keySimple;
  const bool descending = (flags_ & keyDescending) != 0;
  KeyShape shape;
  if (keyShapeFor(uint32_t(kind), key, descending, &shape) != kvSuccess) return kvFailure;
  // The texts as stored, in the table's code page. A descending .NTX says
  // so in its extended header (the form the opener reads whatever the KEY
  // text holds), not by a DESCEND( ) around its KEY text.
  std::string keyText = toTablePage(keyText_, oem);
  std::string forText = toTablePage(forText_, oem);
  const TextLimits limits = textLimits(uint32_t(kind));
  // Limits are checked in bytes of the converted text.
  if (keyText.size() > limits.key) {
    addNativeResourceError(stateGeneral, msgDbfKeyTextTooLong) << limits.name << limits.key;
    return kvFailure;
  }
  uint32_t forLimit = limits.forText;
  // The key check above guarantees that keyText fits limits.key, so this subtraction cannot wrap.
  // With a 200-byte CDX key, the FOR text may take 55 bytes.
  if (kind == dbfIndexCompactIdx || kind == dbfIndexCdx) forLimit = limits.key - uint32_t(keyText.size());
  // The NDX kinds refuse any FOR text, whatever its length.
  if (!forText.empty() && (forText.size() > forLimit || (kind == dbfIndexNdx2 || kind == dbfIndexNdx3))) {
    if (kind == dbfIndexNdx2 || kind == dbfIndexNdx3) addNativeResourceError(stateSyntax, msgDbfNoForInType);
    else addNativeResourceError(stateGeneral, msgDbfForTextTooLong) << limits.name << forLimit;
    return kvFailure;
  }
  // The file is the production file when it is the tag file beside the table with the table's base
  // name. For example, table /db/EMP.DBF and index /db/emp.mdx compare equal without regard to
  // case.
  if (tagFile) {
    unsigned char production[bosPathBytes];
    if (paths.sibling(index.ext, production) != kvSuccess) return kvFailure;
    if (strcasecmp(kvC(production), kvC(indexPath)) == 0) flags_ |= productionFile;
  }

  // An existing file is held against every other open while its copy is
  // made; its contents go into the copy when a tag is added.
  DbfHeldFile old;
  if (exists && old.open(indexPath) != kvSuccess) return kvFailure;
  std::string tagName = toTablePage(tag_, oem);
  // An existing .MDX must belong to this table before a tag is added to it.
  if (exists && kind == dbfIndexMdx && dbfCheckMdxTable(old.handle(), paths.base, oem) != kvSuccess)
    return kvFailure;
  // The work files go into the table's journal as they are made, so that
  // a process killed before the build is done leaves none behind for good:
  // the next open of the table deletes them (table/dbf_table_swap.h). The
  // journal goes after them when the build is given up; the journal of the
  // renames replaces it when the build is done.
  DbfSwapIntent intent(tablePath);
  // RERUZ.INI changes only in the ODBC form. A plain index file gets a MAINTAIN entry, and a
  // unique index also gets a UNIQUE entry.
  const bool iniChanges = modifySql() && (!tagFile || isUnique());
  const std::string iniCopy = dbfSwapName(kvC(tablePath), 'R');
  // Named before they are made: a process killed at any point after leaves
  // nothing the next open does not know of.
  std::vector<std::string> workFiles = {dbfWorkName(kvC(indexPath))};
  if (iniChanges && dbfIniCopyWorkFiles(iniCopy, &workFiles) != kvSuccess) return kvFailure;
  if (intent.write(workFiles) != kvSuccess) return kvFailure;
  NewFile fresh;
  // For an existing tag file the held handle is passed, so the new copy starts from the old
  // contents. Otherwise the copy starts empty.
  if (fresh.open(indexPath, exists && tagFile ? old.handle() : 0, table) != kvSuccess) return kvFailure;
  dbfSwapStep(dbfSwapStepWorkFileMade);
  DbfIndexFile* file = fresh.file();
  // An existing .CDX that already lists foxMaxListedTags tags cannot take another.
  if (exists && kind == dbfIndexCdx) {
    // The copy's directory: the file itself is held exclusively.
    FoxCdxDesc directory(table);
    std::vector<FoxCdxTag> tags;
    if (directory.openTagDirectory(file) != kvSuccess || directory.readTags(&tags) != kvSuccess) return kvFailure;
    if (tags.size() >= foxMaxListedTags) {
      addNativeResourceError(stateGeneral, msgDbfIndexFileFull) << "CDX" << uint32_t(foxMaxListedTags);
      return kvFailure;
    }
  }
  const unsigned char* forArg = forText.empty() ? nullptr : kvU(forText.c_str());
  const unsigned char* keyArg = kvU(keyText.c_str());
  const bool uniqueProp = (flags_ & uniqueProperty) != 0;
  uint32_t tagRef = 0;
  KvStatus status = kvSuccess;
  // Each kind writes its own header. MDX and CDX first create the file when it is new, then add
  // the tag, whose number goes into tagRef for openIndex.
  switch (kind) {
    case dbfIndexNdx2:
      status = DbfNdx2Desc::writeNewHeader(file, shape.letter, shape.length, keyArg);
      break;
    case dbfIndexNdx3:
      status = DbfNdx3Desc::writeNewHeader(file, shape.letter, shape.length, uniqueProp, keyArg);
      break;
    case dbfIndexMdx: {
      if (!exists) status = DbfMdxFile::createFile(file, paths.base, (flags_ & productionFile) != 0);
      uint8_t tagFlags = uint8_t((descending ? DbfIndexDesc::indexDescending : 0) |
                                 (uniqueProp ? DbfIndexDesc::indexUniqueProperty : 0) |
                                 (key.simple() ? DbfMdxFile::plainColumns : 0));
      uint16_t number = 0;
      if (status == kvSuccess)
        status = DbfMdxFile::addTag(file, kvU(tagName.c_str()), shape.letter, shape.length, tagFlags, keyArg, forArg,
                                    &number);
      tagRef = number;
      break;
    }
    case dbfIndexNtx:
      status = DbfNtxDesc::writeNewHeader(file, shape.length, shape.decimals, uniqueProp, descending, keyArg, forArg);
      break;
    case dbfIndexIdx:
      status = FoxIdxDesc::writeNewHeader(file, shape.length,
                                          uint8_t((uniqueProp ? FoxIdxDesc::foxOptionUnique : 0) |
                                                  (forArg ? FoxIdxDesc::foxOptionFor : 0)),
                                          keyArg, forArg);
      break;
    case dbfIndexCompactIdx:
      status = FoxCdxDesc::writeNewCompactIdx(file, shape.length,
                                              uint8_t((uniqueProp ? FoxIdxDesc::foxOptionUnique : 0) |
                                                      (forArg ? FoxIdxDesc::foxOptionFor : 0)),
                                              descending, keyArg, forArg);
      break;
    default:
      if (!exists) status = FoxCdxDesc::writeNewCdx(file, table);
      if (status == kvSuccess)
        status = FoxCdxDesc::addTag(file, table, kvU(tag_.c_str()), shape.length,
                                    uint8_t((uniqueProp ? FoxIdxDesc::foxOptionUnique : 0) |
                                            (forArg ? FoxIdxDesc::foxOptionFor : 0)),
                                    descending, keyArg, forArg, &tagRef);
      break;
  }
  if (status != kvSuccess) return kvFailure;
  {
    std::unique_ptr<DbfIndexDesc> built;
    // A key shaped 'F' is opened with the 'N' type.
    const unsigned char openerType = shape.letter == 'F' ? 'N' : shape.letter;
    if (openIndex(file, table, paths.base, uint32_t(kind), tagRef, openerType, &built) != kvSuccess) return kvFailure;
    // The index is filled from every record the reader gives; the scoped block releases the built
    // descriptor before the swap.
    if (fillIndex(built.get(), reader, &key, isUnique() != 0) != kvSuccess) return kvFailure;
  }
  dbfSwapStep(dbfSwapStepIndexBuilt);
  dbfStopPoint("index-built");
  // Complete. The file takes its real name and RERUZ.INI its new entries
  // together, through the table's journal (table/dbf_table_swap.h): a
  // process killed at any point leaves both as they were, or a journal
  // that the next open of the table finishes. The table's production
  // flags for a new tag of its production file (byte 28, and for an .MDX
  // the flag of each field a tag keys) are set after the renames, before
  // the journal goes (the table is held exclusively, so no one opens it
  // in between), and by the next open that finishes the journal, so that
  // a killed build leaves neither a flag without its file nor a tag
  // without its flags.
  const bool flagsFollow = tagFile && (flags_ & productionFile) && !table->isReadOnly() && !table->isDbase2() &&
                           (kind == dbfIndexMdx || !table->getProductionIndex());
  unsigned char builtName[bosPathBytes];
  if (fresh.keep(builtName) != kvSuccess) return kvFailure;
  // Until the commit, leaving run early deletes the built file and the RERUZ.INI copy through
  // bosReplaceAbort.
  struct Leftovers {
    std::vector<std::string> names;
    ~Leftovers() {
      for (const std::string& name : names) bosReplaceAbort(0, kvU(name.c_str()));
    }
  } leftovers;
  leftovers.names.push_back(kvC(builtName));
  std::vector<DbfSwapFile> files = {{kvC(builtName), kvC(indexPath)}};
  if (iniChanges) {
    DbfIni ini(connection());
    if (ini.open(paths.directory) != kvSuccess) return kvFailure;
    const std::string iniPath = kvC(ini.getPath());
    leftovers.names.push_back(iniCopy);
    if (dbfCopyWholeFile(iniPath, iniCopy) != kvSuccess) return kvFailure;
    DbfIni copy(connection());
    if (copy.openFile(kvU(iniCopy.c_str())) != kvSuccess) return kvFailure;
    unsigned char value[bosPathBytes];
    dbfIniIndexValue(paths.directory, indexPath, value);
    // Each entry is removed before it is added, so re-creating an index leaves only one entry.
    // value is the bare file name when the index lies beside the table, and its full path
    // otherwise.
    if (!tagFile && (copy.removeMaintained(paths.section, value) != kvSuccess ||
                     copy.addMaintained(paths.section, value) != kvSuccess))
      return kvFailure;
    if (isUnique()) {
      const unsigned char* tagArg = tagFile ? kvU(tag_.c_str()) : nullptr;
      if (copy.removeUnique(paths.section, value, tagArg) != kvSuccess ||
          copy.addUnique(paths.section, value, tagArg) != kvSuccess)
        return kvFailure;
    }
    files.push_back({iniCopy, iniPath});
  }
  bool committed = false;
  const KvStatus swapped =
      dbfCommitTableSwap(tablePath, files, &committed, flagsFollow ? table->getDataHandle() : 0,
                         flagsFollow ? DbfFlagsFollow::set : DbfFlagsFollow::none);
  // Only after a commit do the work files belong to the swap journal, so neither the leftovers nor
  // the intent may delete them then.
  if (committed) {
    leftovers.names.clear();
    intent.committed();
  }
  // The header was written beside the block cache.
  if (flagsFollow) kvIgnoreStatus(bvmFlush(connection()->getBlockCache(), table->getDataHandle()));
  if (swapped != kvSuccess) return kvFailure;
  // The old file is held until the renames are done, so that no process writes to it in between.
  old.close();
  // A fresh index is one way back from a change a killed writer left
  // half-kept: once every index of the table is, its mark goes.
  const std::string rebuilt = dbfIndexIdentity(indexPath, tagFile ? tag_ : std::string());
  dbfSettleIndexMark(connection(), table, paths, &rebuilt);
  return kvSuccess;
}
