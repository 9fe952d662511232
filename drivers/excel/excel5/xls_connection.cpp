// The Excel 5 connection, its statement and its table names; see
// xls_connection.h.
#include "drivers/excel/excel5/xls_connection.h"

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
#include "drivers/excel/excel5_message_ids.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/sql/flat_sql_token.h"
#include "util/memory/ram.h"
#include "util/os/bos.h"

namespace {

// A driver-private info type: xlsRows lists it as asked, and getAskedForInfo answers it with an
// empty text while refusing every other type with stateNotCapable.
enum : uint16_t { infoPrivateMacFileInfo = 1027 };
// Kept without the dot: getExt copies it as is, and checkExt compares case-insensitively, so "xls"
// and "Xls" are both accepted.
const char extension[] = "XLS";

// The driver's rows, sorted by info type; the engine's follow. Table names
// are not cut: a name is as long as a workbook keeps it (255 characters).
constexpr BaseInfoRow xlsRows[] = {
    KV_INFO_TEXT(SQL_DBMS_VER, "05.00.0000"),                     // 18
    KV_INFO_TEXT(SQL_DATA_SOURCE_READ_ONLY, "Y"),                 // 25
    KV_INFO_U16(SQL_IDENTIFIER_CASE, SQL_IC_SENSITIVE),           // 28
    KV_INFO_U16(SQL_MAX_COLUMN_NAME_LEN, 32),                     // 30
    KV_INFO_U16(SQL_MAX_TABLE_NAME_LEN, 255),                     // 35
    KV_INFO_U32(SQL_POSITIONED_STATEMENTS, SQL_PS_SELECT_FOR_UPDATE),  // 80
    KV_INFO_U16(SQL_FILE_USAGE, SQL_FILE_QUALIFIER),              // 84
    KV_INFO_ASKED(infoPrivateMacFileInfo),
};
// The trailing numbers are the info types' values; the private 1027 is the largest and so stays
// last.
static_assert(baseInfoRowsSorted(xlsRows), "the driver's rows must be sorted by info type");
const BaseInfoTable xlsInfo = {sizeof(xlsRows) / sizeof(xlsRows[0]), nullptr, xlsRows};

// The type table, in type-index order.
const BaseTypeRow xlsTypes[] = {
    {"LOGICAL", strXlsTypeLogical, SQL_BIT, 1, nullptr, nullptr, 0, 1, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"NUMBER", strXlsTypeNumber, SQL_DOUBLE, 15, nullptr, nullptr, 0, 1, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"DATE", strXlsTypeDate, SQL_DATE, 10, "{", "}", 0, 1, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"TIME", strXlsTypeTime, SQL_TIME, 8, "{", "}", 0, 1, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"TIMESTAMP", strXlsTypeTimestamp, SQL_TIMESTAMP, 19, "{", "}", 0, 1, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"CHAR", strXlsTypeChar, SQL_VARCHAR, 255, "'", "'", strXlsParamMaxLength, 1, SQL_SEARCHABLE, typeCaseSensitive,
     0, 0},
};

// When ramAllocStr gives no memory, *out is null and the call fails.
KvStatus copyOut(const std::string& text, unsigned char** out) {
  *out = ramAllocStr(kvU(text.c_str()));
  return *out ? kvSuccess : kvFailure;
}

}  // namespace

// The info chain and type table are installed before any connect, so SQLGetInfo and the type rows
// answer from xlsRows and xlsTypes.
XlsConnection::XlsConnection(BaseEnv* env) : FlatConnection(env) {
  setInfoChain(&xlsInfo);
  setTypeTable(xlsTypes, sizeof(xlsTypes) / sizeof(xlsTypes[0]));
  addEngineFlags(flatCtor2000);
  // Defined names are tables, and SELECT finds one by its exact name: the
  // catalog functions match their patterns the same way.
  clearFlags(BaseConnection::flagPatternNoCase);
}

XlsConnection::~XlsConnection() = default;

// The module is located through the address of xlsLoadString, a function of this driver; if that
// fails the error is dropped and name stays empty, so buffer receives "". A size of 0 writes
// nothing; otherwise at most size-1 bytes are copied and the last byte is always 0 (size 1 gives
// "").
void XlsConnection::getDllName(unsigned char* buffer, uint32_t size) {
  unsigned char name[bosNameBytes];
  name[0] = 0;
  if (bosGetModuleName(reinterpret_cast<const void*>(&xlsLoadString), name) != kvSuccess)
    KvErrorKeeper::clearLastError();
  if (size == 0) return;
  std::strncpy(kvC(buffer), kvC(name), size - 1);
  buffer[size - 1] = 0;
}

// Database is read first, and only when it is absent or empty is DataDirectory tried; if both are
// empty workbook_ stays empty and connectLogon refuses the connect.
KvStatus XlsConnection::connectInit(KvValueParser* parser) {
  if (getConnectOptions(parser) != kvSuccess) return kvFailure;
  unsigned char* value = nullptr;
  if (getConnectionValue(parser, "DB", "Database", nullptr, &value, nullptr) != kvSuccess) return kvFailure;
  if ((!value || !value[0])) {
    ramFree(value);
    value = nullptr;
    if (getConnectionValue(parser, "DD", "DataDirectory", nullptr, &value, nullptr) != kvSuccess) return kvFailure;
  }
  // The string assignment may throw bad_alloc; value is freed on that path as well as the normal
  // one.
  try {
    workbook_ = value ? kvC(value) : "";
  } catch (const std::bad_alloc&) {
    ramFree(value);
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  ramFree(value);

  value = nullptr;
  if (getConnectionValue(parser, "FG", "FieldGuessing", "1", &value, nullptr) != kvSuccess) return kvFailure;
  // Only the exact text "0" turns guessing off: an absent key, "1", "no" or "false" all leave it
  // on.
  fieldGuessing_ = !(value && std::strcmp(kvC(value), "0") == 0);
  ramFree(value);

  value = nullptr;
  if (getConnectionValue(parser, "SR", "ScanRows", "25", &value, nullptr) != kvSuccess) return kvFailure;
  // An empty ScanRows is read as the default 25, the same as an absent one.
  const char* text = value && value[0] ? kvC(value) : "25";
  uint32_t rows = 0;
  const bool number = flatScanRowsValue(kvU(text), &rows);
  // The error is recorded while text may still point into value, which is freed only afterwards.
  if (!number) addKeyValueError("ScanRows", kvU(text));
  ramFree(value);
  if (!number) return kvFailure;
  scanRows_ = rows;
  return kvSuccess;
}

// The workbook is opened once here so that a bad path fails the connect; the book is not released,
// and stays in books_ until drvrSetToAllocatedState empties the list.
KvStatus XlsConnection::connectLogon() {
  if (workbook_.empty()) {
    addOdbcError(stateGeneral, msgConnectInfoMissing);
    return kvFailure;
  }
  XlsBookDesc* book = nullptr;
  return acquireWorkbook(kvU(workbook_.c_str()), &book);
}

KvStatus XlsConnection::getAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind) {
  if (type != infoPrivateMacFileInfo) {
    addOdbcError(stateNotCapable);
    return kvFailure;
  }
  unsigned char* text = ramAllocStr(kvU(""));
  if (!text) return kvFailure;
  *value = text;
  *kind = infoText;
  return kvSuccess;
}

short XlsConnection::getResourceStr(uint16_t id, unsigned char* buffer, uint32_t size) {
  return xlsLoadString(id, buffer, size);
}

// listing_ is cleared without releaseWorkbook because books_.clear() destroys every book at once,
// that one included.
KvStatus XlsConnection::drvrSetToAllocatedState() {
  listing_ = nullptr;
  listPosition_ = 0;
  books_.clear();
  return kvSuccess;
}

void XlsConnection::getExt(unsigned char* buffer) { std::strcpy(kvC(buffer), extension); }

KvStatus XlsConnection::checkExt(const unsigned char* ext) {
  return ext && strcasecmp(kvC(ext), extension) == 0 ? kvSuccess : kvFailure;
}

// The path is made full in a copy and compared byte for byte with each open book's path(); a match
// is shared and its useCount raised. A path too long for the buffer skips the search and always
// opens a new book.
KvStatus XlsConnection::acquireWorkbook(const unsigned char* path, XlsBookDesc** book) {
  *book = nullptr;
  unsigned char full[bosPathBytes];
  uint32_t length = kvTextLength(path);
  if (length < sizeof full) {
    std::memcpy(full, path, length + 1);
    if (bosfpath(full) != kvSuccess) return kvFailure;
    for (auto& open : books_) {
      if (open->path() == kvC(full)) {
        ++open->useCount;
        *book = open.get();
        return kvSuccess;
      }
    }
  }
  // On an openWorkbook failure the unique_ptr frees the book, and the error comes from
  // openWorkbook.
  std::unique_ptr<XlsBookDesc> opened(new (std::nothrow) XlsBookDesc());
  if (!opened) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  if (opened->openWorkbook(path) != kvSuccess) return kvFailure;
  // If push_back throws, opened still owns the book and frees it.
  try {
    books_.push_back(std::move(opened));
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  *book = books_.back().get();
  return kvSuccess;
}

// Erasing the last use destroys the book through its unique_ptr; a pointer not in books_ is
// ignored.
void XlsConnection::releaseWorkbook(XlsBookDesc* book) {
  for (size_t i = 0; i < books_.size(); ++i) {
    if (books_[i].get() != book) continue;
    if (--book->useCount == 0) books_.erase(books_.begin() + long(i));
    return;
  }
}

// A cursor over a workbook's defined names: first acquires the qualifier's workbook, or the
// connection's, at position 0, and each later call advances by one. The third argument is not
// read. With two names the calls give names[0], names[1], then a null name, at which point the
// book is released; calls after that keep returning a null name.
KvStatus XlsConnection::getTable(unsigned char** name, const unsigned char* qualifier, const unsigned char*,
                                 uint16_t first) {
  *name = nullptr;
  if (first) {
    // A listing begun earlier and not run to its end is released here, so its book's count does
    // not stay raised.
    if (listing_) releaseWorkbook(listing_);
    listing_ = nullptr;
    const unsigned char* path = qualifier && qualifier[0] ? qualifier : kvU(workbook_.c_str());
    if (acquireWorkbook(path, &listing_) != kvSuccess) return kvFailure;
    listPosition_ = 0;
  } else {
    ++listPosition_;
  }
  if (!listing_) return kvSuccess;
  if (listPosition_ < listing_->names().size()) return copyOut(listing_->names()[listPosition_].name, name);
  releaseWorkbook(listing_);
  listing_ = nullptr;
  return kvSuccess;
}

// A name that holds a backslash carries its own workbook: for "C:\data\book.xls\Sales" the part
// before the last backslash is made full and "Sales" is appended. Any other name is appended to
// the qualifier, or else to the connection's workbook. path must hold bosPathBytes bytes.
KvStatus XlsConnection::tableFullName(const unsigned char* qualifier, const unsigned char* name, unsigned char* path) {
  std::string full;
  try {
    if (std::strchr(kvC(name), '\\')) {
      // A workbook named in the statement: its path made full, then the name.
      std::string text = kvC(name);
      size_t cut = text.rfind('\\');
      unsigned char book[bosPathBytes];
      // rfind cannot miss here, since strchr has already found a backslash.
      if (cut >= sizeof book) {
        addOdbcError(stateGeneral, msgXlsNoWorkbook) << name;
        return kvFailure;
      }
      std::memcpy(book, text.data(), cut);
      book[cut] = 0;
      if (bosfpath(book) != kvSuccess) return kvFailure;
      full = std::string(kvC(book)) + "\\" + text.substr(cut + 1);
    } else {
      unsigned char book[bosPathBytes];
      // The reference binds either workbook_ or a temporary copy of the qualifier, whose life the
      // binding extends to the end of this block.
      const std::string& workbook = qualifier && qualifier[0] ? std::string(kvC(qualifier)) : workbook_;
      if (workbook.size() >= sizeof book) {
        addOdbcError(stateGeneral, msgXlsNoWorkbook) << kvU(workbook.c_str());
        return kvFailure;
      }
      std::memcpy(book, workbook.c_str(), workbook.size() + 1);
      if (bosfpath(book) != kvSuccess) return kvFailure;
      full = std::string(kvC(book)) + "\\" + kvC(name);
    }
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  // A joined path that does not fit is reported as the table not being found in the connection's
  // workbook.
  if (full.size() >= bosPathBytes) {
    addOdbcError(stateGeneral, msgXlsTableNotFound) << name << kvU(workbook_.c_str());
    return kvFailure;
  }
  std::memcpy(path, full.c_str(), full.size() + 1);
  return kvSuccess;
}

KvStatus XlsConnection::resolveTableName(const unsigned char* qualifier, const unsigned char* name,
                                         unsigned char* path) {
  return tableFullName(qualifier, name, path);
}

// The name is split at the last backslash, which tableFullName always inserts. A book already open
// is shared; otherwise it is opened for this check and closed again by releaseWorkbook.
KvStatus XlsConnection::doesTableExist(const unsigned char* name, uint16_t* exists) {
  *exists = 0;
  unsigned char full[bosPathBytes];
  if (tableFullName(nullptr, name, full) != kvSuccess) return kvFailure;
  std::string text = kvC(full);
  size_t cut = text.rfind('\\');
  XlsBookDesc* book = nullptr;
  if (acquireWorkbook(kvU(text.substr(0, cut).c_str()), &book) != kvSuccess) return kvFailure;
  *exists = book->findName(text.substr(cut + 1)) ? 1 : 0;
  releaseWorkbook(book);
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

FlatSqlDesc* XlsStatement::allocSqlDesc() {
  auto* query = new XlsSqlDesc(this);
  if (!query) KvErrorKeeper::addMemoryError();
  return query;
}

// The name is read as one run; when it ends in a backslash or ".xls", the next run is read as
// well. After a backslash any run is joined; after ".xls" only a run starting with a backslash or
// "/" is, the "/" becoming a backslash: "book.xls" then "/Sales" gives "book.xls\Sales". Nothing
// joined, or a result ending in a backslash, fails with the missing-table-name error.
KvStatus XlsSqlDesc::parseTableName(const unsigned char** position, FlatFileDesc* table, unsigned char** name) {
  *name = nullptr;
  unsigned char* first = nullptr;
  if (flatReadName(position, &first) != kvSuccess) return kvFailure;
  if (!first) {
    addFlatSyntaxError(msgMissingTableName);
    return kvFailure;
  }
  std::string text;
  try {
    // Back-quoted parts (the identifier quote the driver announces) keep
    // blanks and the separators: a workbook's path and a name may be
    // quoted apart or together.
    flatStripBackquotes(first);
    text = kvC(first);
    ramFree(first);
    // "path\ Sales" and "book.xls \Sales": a workbook and its name in two runs.
    size_t length = text.size();
    bool endsInSlash = length > 4 && text[length - 1] == '\\';
    bool endsInXls = length >= 4 && strcasecmp(text.c_str() + length - 4, ".xls") == 0;
    if (endsInSlash || endsInXls) {
      unsigned char* next = nullptr;
      if (flatReadName(position, &next) != kvSuccess) return kvFailure;
      if (next) flatStripBackquotes(next);
      bool joined = next && (endsInSlash || next[0] == '\\' || next[0] == '/');
      if (joined) text += next[0] == '/' ? "\\" + std::string(kvC(next) + 1) : std::string(kvC(next));
      ramFree(next);
      if (!joined || text.back() == '\\') {
        addOdbcError(stateSyntax, msgXlsMissingTableName);
        return kvFailure;
      }
    }
    // The catalog separator the driver announces ("/") between a workbook
    // and a name stands for the driver's own "\".
    if (text.find('\\') == std::string::npos) {
      // The scan runs from the end, so the last "/" preceded by ".xls" is the one replaced:
      // "C:/data/book.xls/Sales" becomes "C:/data/book.xls\Sales".
      for (size_t at = text.size(); at >= 5; --at) {
        if (text[at - 1] == '/' && strncasecmp(text.c_str() + at - 5, ".xls", 4) == 0) {
          text[at - 1] = '\\';
          break;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  auto* reader = static_cast<XlsFileDesc*>(table);
  // The list is emptied on every parse so that an earlier statement's declared columns do not
  // carry over to a FROM without one.
  reader->declared().clear();
  if (*flatSkipWhite(*position) == '(' && xlsParseDeclaredList(position, &reader->declared()) != kvSuccess)
    return kvFailure;
  *name = ramAllocStr(kvU(text.c_str()));
  return *name ? kvSuccess : kvFailure;
}

// Parses "(type, type, ...)". CHAR and CHARACTER take a width of 1 to 255; DATE maps to
// xlsTimestamp, and NUM, FLOAT, INT, INTEGER, MONEY and NUMBER all map to xlsNumber. On a failure
// columns keeps the entries already parsed.
KvStatus xlsParseDeclaredList(const unsigned char** position, std::vector<XlsDeclaredColumn>* columns) {
  static const struct {
    const char* word;
    XlsType type;
  } words[] = {{"NUM", xlsNumber},     {"FLOAT", xlsNumber},   {"INT", xlsNumber},      {"INTEGER", xlsNumber},
               {"MONEY", xlsNumber},   {"NUMBER", xlsNumber},  {"DATE", xlsTimestamp},  {"LOGICAL", xlsLogical},
               {"TIME", xlsTime},      {"TIMESTAMP", xlsTimestamp}};
  FlatToken token;
  // This read consumes the "(" the caller has already seen; it is not checked again.
  if (token.read(position, flatScanOperator) != kvSuccess) return kvFailure;  // "("
  try {
    for (;;) {
      if (token.read(position, flatScanOperator) != kvSuccess) return kvFailure;
      if (token.isEnd()) {
        addFlatSyntaxError(msgMissingRightParen);
        return kvFailure;
      }
      XlsDeclaredColumn column{xlsUnknown, 0};
      if (token.is("CHAR") || token.is("CHARACTER")) {
        FlatToken width;
        if (width.read(position, flatScanOperator) != kvSuccess) return kvFailure;
        if (!width.is("(")) {
          addOdbcError(stateSyntax, msgXlsBadTypeSyntax);
          return kvFailure;
        }
        if (width.read(position, flatScanOperator) != kvSuccess) return kvFailure;
        // Fewer than 20 digits keeps the value within unsigned long long before the range check:
        // "0300" reads as 300 and fails the width check, while "00255" is accepted.
        bool digits = width.getLength() > 0 && width.getLength() < 20;
        for (uint32_t i = 0; digits && i < width.getLength(); ++i)
          digits = width.getText()[i] >= '0' && width.getText()[i] <= '9';
        if (!digits) {
          addOdbcError(stateSyntax, msgXlsBadTypeSyntax);
          return kvFailure;
        }
        unsigned long long value = std::strtoull(kvC(width.getText()), nullptr, 10);
        if (value < 1 || value > 255) {
          addOdbcError(stateSyntax, msgXlsCharWidth);
          return kvFailure;
        }
        FlatToken close;
        if (close.read(position, flatScanOperator) != kvSuccess) return kvFailure;
        if (!close.is(")")) {
          addOdbcError(stateSyntax, msgXlsBadTypeSyntax);
          return kvFailure;
        }
        column = {xlsChar, uint16_t(value)};
      } else {
        for (const auto& w : words)
          if (token.is(w.word)) column = {w.type, 0};
        if (column.type == xlsUnknown) {
          std::string word(reinterpret_cast<const char*>(token.getText()), token.getLength());
          addOdbcError(stateSyntax, msgXlsSyntax) << kvU(word.c_str());
          return kvFailure;
        }
      }
      columns->push_back(column);
      // After each column only ")" (which ends the list) or "," may follow; the end of the text
      // reports a missing right parenthesis.
      if (token.read(position, flatScanOperator) != kvSuccess) return kvFailure;
      if (token.isEnd()) {
        addFlatSyntaxError(msgMissingRightParen);
        return kvFailure;
      }
      if (token.is(")")) return kvSuccess;
      if (!token.is(",")) {
        addOdbcError(stateSyntax, msgXlsMissingCommaOrParen);
        return kvFailure;
      }
    }
  } catch (const std::bad_alloc&) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
}
