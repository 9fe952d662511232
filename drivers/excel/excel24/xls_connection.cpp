// The Excel 2-4 connection, its statement and its table names; see
// xls_connection.h.
#include "drivers/excel/excel24/xls_connection.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include <sql.h>
#include <sqlext.h>

#include "base/catalog/base_type_info.h"
#include "base/connection/base_info.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_message_ids.h"
#include "drivers/excel/excel24_message_ids.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/sql/flat_ddl.h"
#include "flat/sql/flat_sql_token.h"
#include "util/memory/ram.h"
#include "util/os/bos.h"

namespace {

enum : uint16_t {
  infoPrivate1025 = 1025,
  infoPrivateMacFileInfo = 1027,
  macFileInfoEntryChars = 5,  // "XCEL,XLS3": four characters and a comma
};
const char extension[] = "XLS";

// The driver's rows, sorted by info type; the engine's follow.
constexpr BaseInfoRow xlsRows[] = {
    KV_INFO_TEXT(SQL_DBMS_VER, "4"),                                   // 18
    KV_INFO_ASKED(SQL_DATA_SOURCE_READ_ONLY),                          // 25
    KV_INFO_U16(SQL_MAX_COLUMN_NAME_LEN, 32),                          // 30
    KV_INFO_U32(SQL_POSITIONED_STATEMENTS, SQL_PS_SELECT_FOR_UPDATE),  // 80
    KV_INFO_U16(SQL_MAX_COLUMNS_IN_TABLE, 256),                        // 101
    KV_INFO_U32(infoPrivate1025, 0x40000000),
    KV_INFO_ASKED(infoPrivateMacFileInfo),
};
// Adding a row out of info-type order fails the build here rather than at run time.
static_assert(baseInfoRowsSorted(xlsRows), "the driver's rows must be sorted by info type");
const BaseInfoTable xlsInfo = {sizeof(xlsRows) / sizeof(xlsRows[0]), nullptr, xlsRows};

// The type table, in type-index order.
const BaseTypeRow xlsTypes[] = {
    {"LOGICAL", strXl4TypeLogical, SQL_BIT, 1, nullptr, nullptr, 0, 1, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"NUMBER", strXl4TypeNumber, SQL_DOUBLE, 15, nullptr, nullptr, 0, 1, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"DATE", strXl4TypeDate, SQL_DATE, 10, "{", "}", 0, 1, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"TIME", strXl4TypeTime, SQL_TIME, 8, "{", "}", 0, 1, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"TIMESTAMP", strXl4TypeTimestamp, SQL_TIMESTAMP, 19, "{", "}", 0, 1, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"CHAR", strXl4TypeChar, SQL_VARCHAR, 255, "'", "'", strXl4ParamMaxLength, 1, SQL_SEARCHABLE, typeCaseSensitive,
     0, 0},
};
// These are indexes into xlsTypes: NUMBER is row 1 and CHAR is row 5. Reordering xlsTypes means
// changing them too.
enum : uint16_t { typeRowNumber = 1, typeRowChar = 5 };

// Inserts and back-quoted names; no updates, deletes or index files.
const uint32_t engineSet = flatInsertAllowed | flatStripQuotes | flatCtor2000;
const uint32_t engineClear = flatUpdateAllowed | flatDeleteAllowed | flatDriver10 | flatIndexFiles;

// Type words are read with their case kept: they match only as written.
constexpr uint16_t scanTypeWord = flatScanOperator | kvButKeepCase;

// Returns a fresh allocation of the text, not the string's own buffer, which dies with the
// temporary string built at each call. If allocation fails, the result is kvFailure and value and
// kind stay untouched.
KvStatus answerText(const std::string& text, void** value, BaseInfoValType* kind) {
  unsigned char* copy = ramAllocStr(kvU(text.c_str()));
  if (!copy) return kvFailure;
  *value = copy;
  *kind = infoText;
  return kvSuccess;
}

// Whether a token is exactly the word, case included.
bool tokenIs(const FlatToken& token, const char* word) {
  // The length test comes first, so memcmp never reads past the word. "CHAR" does not match a
  // "CHARACTER" token, and "char" does not match "CHAR".
  return token.getLength() == std::strlen(word) && std::memcmp(token.getText(), word, token.getLength()) == 0;
}

}  // namespace

XlsConnection::XlsConnection(BaseEnv* env) : FlatConnection(env) {
  setInfoChain(&xlsInfo);
  setTypeTable(xlsTypes, sizeof(xlsTypes) / sizeof(xlsTypes[0]));
  // Clearing runs before adding and removes update, delete and index-file support from whatever
  // FlatConnection set. The two masks share no flag.
  clearEngineFlags(engineClear);
  addEngineFlags(engineSet);
}

XlsConnection::~XlsConnection() = default;

// The name is that of the module holding xl4LoadString. If it cannot be found, the error is
// dropped and the name stays empty.
void XlsConnection::getDllName(unsigned char* buffer, uint32_t size) {
  unsigned char name[bosNameBytes];
  name[0] = 0;
  if (bosGetModuleName(reinterpret_cast<const void*>(&xl4LoadString), name) != kvSuccess)
    KvErrorKeeper::clearLastError();
  // A zero size writes nothing. Otherwise the name is cut to size - 1 characters and always
  // terminated: size 4 turns "abcdef" into "abc".
  if (size == 0) return;
  std::strncpy(kvC(buffer), kvC(name), size - 1);
  buffer[size - 1] = 0;
}

KvStatus XlsConnection::connectInit(KvValueParser* parser) {
  // The engine's keys are read first, then the driver's three.
  if (getConnectOptions(parser) != kvSuccess) return kvFailure;
  // Copies the value into a string and frees it on every path. A null value becomes an empty
  // string.
  auto read = [&](const char* shortKey, const char* longKey, const char* defaultValue, std::string* out) {
    unsigned char* value = nullptr;
    if (getConnectionValue(parser, shortKey, longKey, defaultValue, &value, nullptr) != kvSuccess) return false;
    try {
      *out = value ? kvC(value) : "";
    } catch (const std::bad_alloc&) {
      ramFree(value);
      KvErrorKeeper::addMemoryError();
      return false;
    }
    ramFree(value);
    return true;
  };
  std::string value;
  if (!read("FG", "FieldGuessing", "1", &value)) return kvFailure;
  // Only exactly "0" turns guessing off; "no" or an empty value leave it on.
  fieldGuessing_ = value != "0";
  if (!read("SR", "ScanRows", "25", &value)) return kvFailure;
  // An empty value such as "SR=" falls back to 25.
  const char* text = value.empty() ? "25" : value.c_str();
  uint32_t rows = 0;
  // A value that is not a number fails the connect, and the error names the key and its text.
  if (!flatScanRowsValue(kvU(text), &rows)) {
    addKeyValueError("ScanRows", kvU(text));
    return kvFailure;
  }
  scanRows_ = rows;
  if (!read("MFI", "MacFileInfo", "XCEL,XLS3", &value)) return kvFailure;
  // Kept whole; getAskedForInfo cuts out its part when 1027 is asked.
  macFileInfo_ = value;
  return kvSuccess;
}

// Connecting takes no step after connectInit.
KvStatus XlsConnection::connectLogon() { return kvSuccess; }

KvStatus XlsConnection::getAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind) {
  switch (type) {
    case SQL_DATA_SOURCE_READ_ONLY:
      // Worksheets take CREATE TABLE, INSERT and DROP TABLE: only a
      // read-only access mode makes the data source read-only.
      return answerText((getEngineFlags() & flatReadOnly) ? "Y" : "N", value, kind);
    case infoPrivateMacFileInfo:
      // The first five characters are skipped and the next four returned: "XCEL,XLS3" gives
      // "XLS3". A value of five characters or fewer gives an empty answer.
      return answerText(macFileInfo_.size() > macFileInfoEntryChars ? macFileInfo_.substr(macFileInfoEntryChars, 4)
                                                                      : std::string(),
                        value, kind);
    default:
      // The engine's own items (the longest table name).
      return FlatConnection::getAskedForInfo(type, value, kind);
  }
}

// Makes a reader over the shared table for the commit. On failure *writer stays null, and the
// reader's shared link is cleared before it is deleted.
KvStatus XlsConnection::prepareToCommit(FlatSharedDesc* shared, FlatFileDesc** writer) {
  *writer = nullptr;
  auto* reader = new XlsFileDesc();
  if (!reader) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  if (reader->attachForCommit(static_cast<XlsSharedDesc*>(shared)) != kvSuccess) {
    reader->setShared(nullptr);
    delete reader;
    return kvFailure;
  }
  *writer = reader;
  return kvSuccess;
}

short XlsConnection::getResourceStr(uint16_t id, unsigned char* buffer, uint32_t size) {
  return xl4LoadString(id, buffer, size);
}

KvStatus XlsConnection::drvrSetToAllocatedState() {
  // Forgets the worksheets this connection created, so a later open no longer gives their columns
  // the types from CREATE.
  created_.clear();
  return kvSuccess;
}

// The buffer must hold at least four bytes: "XLS" and its terminator.
void XlsConnection::getExt(unsigned char* buffer) { std::strcpy(kvC(buffer), extension); }

KvStatus XlsConnection::checkExt(const unsigned char* ext) {
  // The match is exact and case-sensitive, so "xls" or a null pointer fails.
  return ext && std::strcmp(kvC(ext), extension) == 0 ? kvSuccess : kvFailure;
}

KvStatus XlsConnection::createAliases(FlatDataTypeParser* parser) {
  parser->addCandidate("CHARACTER", typeRowChar);
  parser->addCandidate("VARCHAR", typeRowChar);
  parser->addCandidate("FLOAT", typeRowNumber);
  return kvSuccess;
}

// ---------------------------------------------------------------- statement

KvStatus XlsStatement::allocFileDesc(FlatFileDesc** out) {
  *out = new XlsFileDesc();
  if (!*out) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  return kvSuccess;
}

FlatDescriptor* XlsStatement::allocCreateDesc() {
  auto* create = new XlsCreateDesc(this);
  if (!create) KvErrorKeeper::addMemoryError();
  return create;
}

FlatDescriptor* XlsStatement::allocDropTableDesc() {
  auto* drop = new XlsDropTableDesc(this);
  if (!drop) KvErrorKeeper::addMemoryError();
  return drop;
}

FlatSqlDesc* XlsStatement::allocSqlDesc() {
  auto* query = new XlsSqlDesc(this);
  if (!query) KvErrorKeeper::addMemoryError();
  return query;
}

// Reads the name and strips back quotes. If "(" follows, the declared list goes into the table, or
// into a discarded vector when table is null, so its syntax is still checked. On failure the copy
// is freed and *name stays null.
KvStatus XlsSqlDesc::parseTableName(const unsigned char** position, FlatFileDesc* table, unsigned char** name) {
  *name = nullptr;
  unsigned char* copy = nullptr;
  if (flatReadName(position, &copy) != kvSuccess) return kvFailure;
  // A successful read that yields no name means the name is missing.
  if (!copy) {
    addFlatSyntaxError(msgMissingTableName);
    return kvFailure;
  }
  if (statement_->getFlatConnection()->flatStripEngrave(copy) != kvSuccess) {
    ramFree(copy);
    return kvFailure;
  }
  // Cleared so that a list from an earlier statement does not change how openDataFile shares the
  // table and picks its mode.
  if (table) static_cast<XlsFileDesc*>(table)->declared().clear();
  if (*flatSkipWhite(*position) == '(') {
    std::vector<XlsDeclaredColumn> ignored;
    auto* list = table ? &static_cast<XlsFileDesc*>(table)->declared() : &ignored;
    if (xl4ParseDeclaredList(position, list) != kvSuccess) {
      ramFree(copy);
      return kvFailure;
    }
  }
  *name = copy;
  return kvSuccess;
}

KvStatus xl4ParseDeclaredList(const unsigned char** position, std::vector<XlsDeclaredColumn>* columns) {
  static const struct {
    const char* word;
    XlsType type;
  } words[] = {{"NUM", xlsNumber},   {"NUMBER", xlsNumber}, {"FLOAT", xlsNumber},    {"INT", xlsNumber},
               {"INTEGER", xlsNumber}, {"MONEY", xlsNumber}, {"DATE", xlsTimestamp}, {"LOGICAL", xlsLogical}};
  FlatToken token;
  // The caller has already seen "(" at the position; this read consumes it.
  if (token.read(position, flatScanOperator) != kvSuccess) return kvFailure;  // "("
  try {
    for (;;) {
      // Case is kept, so "char(10)" fails with msgXl4Syntax naming "char".
      if (token.read(position, scanTypeWord) != kvSuccess) return kvFailure;
      if (token.isEnd()) {
        addFlatSyntaxError(msgMissingRightParen);
        return kvFailure;
      }
      // xlsUnknown marks a word that matched nothing.
      XlsDeclaredColumn column{xlsUnknown, 0};
      if (tokenIs(token, "CHAR") || tokenIs(token, "CHARACTER")) {
        FlatToken part;
        if (part.read(position, flatScanOperator) != kvSuccess) return kvFailure;
        bool good = part.is("(");
        unsigned long long width = 0;
        if (good) {
          if (part.read(position, flatScanOperator) != kvSuccess) return kvFailure;
          // At most 19 digits fit in unsigned long long, so the conversion cannot overflow. An
          // empty or non-digit width is a syntax error.
          good = part.getLength() > 0 && part.getLength() < 20;
          for (uint32_t i = 0; good && i < part.getLength(); ++i)
            good = part.getText()[i] >= '0' && part.getText()[i] <= '9';
          if (good) width = std::strtoull(kvC(part.getText()), nullptr, 10);
        }
        if (good) {
          if (part.read(position, flatScanOperator) != kvSuccess) return kvFailure;
          good = part.is(")");
        }
        if (!good) {
          addOdbcError(stateSyntax, msgXl4BadTypeSyntax);
          return kvFailure;
        }
        // The width must be 1 to 255: CHAR(0) and CHAR(300) fail here. That range also makes the
        // uint16_t cast below exact.
        if (width < 1 || width > 255) {
          addOdbcError(stateSyntax, msgXl4CharWidth);
          return kvFailure;
        }
        column = {xlsChar, uint16_t(width)};
      } else {
        for (const auto& w : words)
          if (tokenIs(token, w.word)) column = {w.type, 0};
        if (column.type == xlsUnknown) {
          std::string word(reinterpret_cast<const char*>(token.getText()), token.getLength());
          addOdbcError(stateSyntax, msgXl4Syntax) << kvU(word.c_str());
          return kvFailure;
        }
      }
      // One entry per type, in order: "(CHAR(20), NUMBER)" gives {xlsChar, 20} then {xlsNumber,
      // 0}. A bad_alloc here is caught below.
      columns->push_back(column);
      // Each type must be followed by "," or ")". An end of text is reported as a missing right
      // parenthesis.
      if (token.read(position, flatScanOperator) != kvSuccess) return kvFailure;
      if (token.isEnd()) {
        addFlatSyntaxError(msgMissingRightParen);
        return kvFailure;
      }
      if (token.is(")")) return kvSuccess;
      if (!token.is(",")) {
        addOdbcError(stateSyntax, msgXl4MissingCommaOrParen);
        return kvFailure;
      }
    }
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
}
