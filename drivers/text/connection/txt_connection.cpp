// The text connection; see txt_connection.h.
#include "drivers/text/connection/txt_connection.h"

#include "base/catalog/base_type_info.h"
#include "base/handles/base_messages.h"
#include "drivers/text/dialogs/txt_dialogs.h"
#include "drivers/text/guess/txt_guess.h"
#include "drivers/text/schema/txt_ini.h"
#include "drivers/text/statement/txt_ddl.h"
#include "drivers/text/statement/txt_sql_def.h"
#include "drivers/text/table/txt_table.h"
#include "drivers/text/text_message_ids.h"
#include "drivers/text/text_messages.h"
#include "flat/flat_errors.h"
#include "flat/flat_message_ids.h"
#include "flat/sql/flat_descriptor.h"
#include "util/memory/ram.h"
#include "util/os/bos.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// Info types outside ODBC's own, answered by the driver's rows below. macFileInfoEntryChars is how
// many characters of a MacFileInfo value come before the part that info type 1027 answers.
enum : uint16_t {
  infoPrivate1020 = 1020,
  infoPrivate1025 = 1025,
  infoPrivateMacFileInfo = 1027,
  macFileInfoEntryChars = 5,  // "ttxt,TEXT": four characters and a comma
};

// The driver's own rows, sorted by info type; the engine's follow.
const BaseInfoRow txtRows[] = {
    KV_INFO_TEXT(SQL_DBMS_VER, "01.00.0000"),                          // 18
    KV_INFO_ASKED(SQL_DATA_SOURCE_READ_ONLY),                          // 25
    KV_INFO_U16(SQL_MAX_COLUMN_NAME_LEN, 32),                          // 30: KVTXT.INI keeps 32 bytes
    KV_INFO_TEXT(SQL_USER_NAME, ""),                                   // 47
    KV_INFO_U32(SQL_POSITIONED_STATEMENTS, SQL_PS_SELECT_FOR_UPDATE),  // 80
    KV_INFO_U16(SQL_MAX_COLUMNS_IN_TABLE, txtMaxColumns),              // 101
    KV_INFO_U16(infoPrivate1020, 1),
    KV_INFO_U32(infoPrivate1025, 0x48000000),
    KV_INFO_ASKED(infoPrivateMacFileInfo),
};
// The KV_INFO_ASKED rows carry no stored value: getAskedForInfo works out their answers at call
// time, and it handles exactly those two types itself.
const BaseInfoTable txtInfo = {sizeof(txtRows) / sizeof(txtRows[0]), nullptr, txtRows};

// NUMERIC, DATE, VARCHAR: the type indexes CREATE TABLE names.
const BaseTypeRow txtTypes[] = {
    {"NUMERIC", strTxtTypeNumeric, SQL_NUMERIC, 15, nullptr, nullptr, strTxtParamPrecisionScale, 1,
     SQL_ALL_EXCEPT_LIKE, 0, 0, 15},
    {"DATE", strTxtTypeDate, SQL_DATE, 10, "{", "}", 0, 1, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"VARCHAR", strTxtTypeVarchar, SQL_VARCHAR, 32767, "'", "'", strTxtParamMaxLength, 1, SQL_SEARCHABLE,
     typeCaseSensitive, 0, 0},
};

// Inserts, back-quoted names, column names compared without case, owners
// taken by catalog calls; no updates, deletes or index files.
const uint32_t engineSet = flatInsertAllowed | flatStripQuotes | flatColumnsNoCase | flatOwnersUsable;
// The constructor clears these flags before it adds engineSet, so a flag named in both sets would
// end up set.
const uint32_t engineClear = flatUpdateAllowed | flatDeleteAllowed | flatDriver10 | flatIndexFiles | flatCtor2000;

// Hands out a copy made by ramAllocStr, tagged as text. If the allocation fails, neither value nor
// kind is written.
KvStatus answerText(const std::string& text, void** value, BaseInfoValType* kind) {
  unsigned char* copy = ramAllocStr(kvU(text.c_str()));
  if (!copy) return kvFailure;
  *value = copy;
  *kind = infoText;
  return kvSuccess;
}

// Cuts only trailing spaces and tabs; callers strip leading blanks themselves. The string is taken
// by value, so the caller's text is left alone. For example, "  csv \t" becomes "  csv".
std::string rtrim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

}  // namespace

// Worked example: " csv, NONE ,CSV,,dat" gives {"csv", "", "dat"}. "CSV" repeats "csv" once case
// is ignored, and the empty item is skipped. An empty value gives an empty list.
std::vector<std::string> txtParseExtensions(const std::string& value) {
  std::vector<std::string> list;
  size_t start = 0;
  for (;;) {
    const size_t comma = value.find(',', start);
    // With no comma left, the item runs to the end of value.
    std::string item = rtrim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    size_t lead = item.find_first_not_of(" \t");
    // An item made only of blanks becomes empty here and is skipped below.
    item = lead == std::string::npos ? std::string() : item.substr(lead);
    if (!item.empty()) {
      // "NONE" becomes the empty extension only after the emptiness test, so it is kept as the
      // marker for files without an extension.
      if (strcasecmp(item.c_str(), "NONE") == 0) item.clear();
      bool seen = false;
      // Comparing "" with "" matches, so "NONE" given twice still yields one empty entry.
      for (const std::string& e : list) seen = seen || strcasecmp(e.c_str(), item.c_str()) == 0;
      if (!seen) list.push_back(item);
    }
    // A trailing comma makes one more pass, which produces an empty item that is skipped.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return list;
}

TxtConnection::TxtConnection(BaseEnv* env) : FlatConnection(env) {
  setInfoChain(&txtInfo);
  setTypeTable(txtTypes, sizeof(txtTypes) / sizeof(txtTypes[0]));
  clearEngineFlags(engineClear);
  addEngineFlags(engineSet);
}

TxtConnection::~TxtConnection() = default;

// The name looked up is that of the module containing txtLoadString. A failed lookup leaves the
// name empty and drops the error, so this call never reports one. At most size-1 bytes are copied
// and the buffer is always terminated; a size of 0 writes nothing.
void TxtConnection::getDllName(unsigned char* buffer, uint32_t size) {
  unsigned char name[bosNameBytes];
  name[0] = 0;
  if (bosGetModuleName(reinterpret_cast<const void*>(&txtLoadString), name) != kvSuccess)
    KvErrorKeeper::clearLastError();
  if (size == 0) return;
  std::strncpy(kvC(buffer), kvC(name), size - 1);
  buffer[size - 1] = 0;
}

// Engine options are read first. Any failed key read fails the whole connect. ExtraExtensions has
// no default, so when it is not given the extension list is empty.
KvStatus TxtConnection::connectInit(KvValueParser* parser) {
  if (getConnectOptions(parser) != kvSuccess) return kvFailure;
  auto read = [&](const char* shortKey, const char* longKey, const char* defaultValue, std::string* out) {
    unsigned char* value = nullptr;
    // value can stay null when the key is absent with no default; it is then read as "".
    if (getConnectionValue(parser, shortKey, longKey, defaultValue, &value, nullptr) != kvSuccess) return false;
    *out = value ? kvC(value) : "";
    ramFree(value);
    return true;
  };
  std::string value;
  if (!read("EE", "ExtraExtensions", nullptr, &value)) return kvFailure;
  extensions_ = txtParseExtensions(value);
  if (!read("FLN", "FirstLineNames", "0", &value)) return kvFailure;
  // Only exactly "1" turns the setting on; "01" or "yes" leave it off.
  firstLineNames_ = value == "1";
  if (!read("SR", "ScanRows", "25", &value)) return kvFailure;
  // As the Excel drivers read it: a value that is no number is refused,
  // not taken for the default.
  scanRows_ = 25;
  // An empty value keeps 25. Only a non-empty value is parsed, and a bad one is reported with its
  // key and text.
  if (!value.empty() && !flatScanRowsValue(kvU(value.c_str()), &scanRows_)) {
    addKeyValueError("ScanRows", kvU(value.c_str()));
    return kvFailure;
  }
  if (!read("TT", "TableType", "Comma", &value)) return kvFailure;
  tableType_ = txtTableTypeOf(value);
  if (!read("DC", "Delimiter", ",", &value)) return kvFailure;
  // Only the first character is used, so "|;" gives '|'. An empty value gives a comma.
  delimiter_ = value.empty() ? ',' : uint8_t(value[0]);
  // The check runs whatever the TableType is, so an unusable Delimiter fails the connect even for
  // Comma tables.
  if (!txtDelimiterUsable(delimiter_)) {
    addOdbcError(stateGeneral, msgTxtBadDelimiter) << kvU(value.c_str());
    return kvFailure;
  }
  if (!read("UT", "UndefinedTable", "Prompt", &value)) return kvFailure;
  // Any value other than "Guess" (case ignored), misspellings included, means Prompt.
  undefinedAction_ = strcasecmp(value.c_str(), "Guess") == 0 ? txtUndefinedGuess : txtUndefinedPrompt;
  if (!read("MFI", "MacFileInfo", "ttxt,TEXT", &value)) return kvFailure;
  // Kept exactly as given; the 1027 answer cuts its own part out of it.
  macFileInfo_ = value;
  return kvSuccess;
}

// There is nothing to check at logon, so this always succeeds.
KvStatus TxtConnection::connectLogon() { return kvSuccess; }

KvStatus TxtConnection::getAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind) {
  switch (type) {
    case SQL_DATA_SOURCE_READ_ONLY:
      // Tables take INSERT: only a read-only access mode makes the data
      // source read-only.
      return answerText((getEngineFlags() & flatReadOnly) ? "Y" : "N", value, kind);
    case infoPrivateMacFileInfo:
      // With "ttxt,TEXT" (9 characters, more than 5), substr(5, 4) gives "TEXT". A value of 5
      // characters or fewer answers an empty string.
      return answerText(macFileInfo_.size() > macFileInfoEntryChars ? macFileInfo_.substr(macFileInfoEntryChars, 4)
                                                                      : std::string(),
                        value, kind);
    default:
      return FlatConnection::getAskedForInfo(type, value, kind);
  }
}

KvStatus TxtConnection::getConnectOption(uint16_t option, void* value) {
  // The setup-dialog option reads as 1. A null value pointer is accepted, and nothing is written.
  if (option == flatOptionSetupDialog) {
    if (value) *static_cast<SQLUINTEGER*>(value) = 1;
    return kvSuccess;
  }
  return FlatConnection::getConnectOption(option, value);
}

// On every failure path *writer stays null. The reader's shared link is cleared before the reader
// is deleted.
KvStatus TxtConnection::prepareToCommit(FlatSharedDesc* shared, FlatFileDesc** writer) {
  *writer = nullptr;
  auto* reader = new TxtFileDesc();
  if (!reader) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  if (reader->attachForCommit(static_cast<TxtSharedDesc*>(shared)) != kvSuccess) {
    reader->setShared(nullptr);
    delete reader;
    return kvFailure;
  }
  *writer = reader;
  return kvSuccess;
}

short TxtConnection::getResourceStr(uint16_t id, unsigned char* buffer, uint32_t size) {
  return txtLoadString(id, buffer, size);
}

// Only the extension list and the table listing are reset; the other settings are replaced at the
// next connectInit.
KvStatus TxtConnection::drvrSetToAllocatedState() {
  extensions_.clear();
  listing_.clear();
  listed_ = 0;
  return kvSuccess;
}

// Writes four bytes ("TXT" and its terminator), so buffer must hold at least that many.
void TxtConnection::getExt(unsigned char* buffer) { std::strcpy(kvC(buffer), "TXT"); }

// The comparison is exact and case-sensitive: "txt" fails, and so does a null ext.
KvStatus TxtConnection::checkExt(const unsigned char* ext) {
  return ext && std::strcmp(kvC(ext), "TXT") == 0 ? kvSuccess : kvFailure;
}

// A nonzero first rebuilds the listing. Each call then hands out the next name. Once every name
// has been given, *name stays null and the call still succeeds.
KvStatus TxtConnection::getTable(unsigned char** name, const unsigned char* qualifier, const unsigned char*,
                                 uint16_t first) {
  *name = nullptr;
  if (first) {
    listing_.clear();
    listed_ = 0;
    // An empty qualifier falls back to the database directory, and if that is null, to ".".
    const unsigned char* directory = qualifier && qualifier[0] ? qualifier : getDatabaseDirectory();
    if (!directory) directory = kvU(".");
    TxtIni ini;
    std::vector<std::string> tables, files;
    // The listing begins with KVTXT.INI's table names, in the order listTables gives them.
    if (ini.open(directory) != kvSuccess || ini.listTables(&tables, &files) != kvSuccess) return kvFailure;
    listing_ = tables;
    // A file is left out when its name matches a defined file or a table name, case ignored.
    auto defined = [&](const std::string& file) {
      for (const std::string& f : files)
        if (strcasecmp(f.c_str(), file.c_str()) == 0) return true;
      for (const std::string& t : tables)
        if (strcasecmp(t.c_str(), file.c_str()) == 0) return true;
      return false;
    };
    for (const std::string& ext : extensions_) {
      std::vector<unsigned char> pattern(bosPathBytes + bosNameBytes);
      std::string text = std::string(kvC(directory)) + "/*" + (ext.empty() ? "" : "." + ext);
      // A pattern too long for the path buffer silently skips that extension.
      if (text.size() >= bosPathBytes) continue;
      std::vector<std::string> found;
      void* search = nullptr;
      for (;;) {
        // The pattern is copied back in on every round because bosFindFiles writes each found name
        // into the same buffer. A null search handle marks the end.
        std::memcpy(pattern.data(), text.c_str(), text.size() + 1);
        if (bosFindFiles(&search, pattern.data()) != kvSuccess) return kvFailure;
        if (!search) break;
        std::string file = kvC(pattern.data());
        // For the empty extension, only names with no dot are listed.
        if (ext.empty() && file.find('.') != std::string::npos) continue;
        if (!defined(file)) found.push_back(file);
      }
      // The files are sorted within each extension, in byte order and case-sensitive; the
      // extensions keep their list order.
      std::sort(found.begin(), found.end());
      listing_.insert(listing_.end(), found.begin(), found.end());
    }
  }
  if (listed_ >= listing_.size()) return kvSuccess;
  *name = ramAllocStr(kvU(listing_[listed_++].c_str()));
  return *name ? kvSuccess : kvFailure;
}

KvStatus TxtConnection::resolveTableName(const unsigned char* qualifier, const unsigned char* name,
                                         unsigned char* path) {
  std::string directory, table;
  txtSplitTablePath(kvC(name), &directory, &table);
  if (table.empty()) {
    addFlatSyntaxError(msgMissingTableName);
    return kvFailure;
  }
  // A name with no directory part and no leading slash lies in the qualifier's directory, or else
  // the database directory. A name whose directory part is empty but which starts with a slash
  // lies in "/".
  if (directory.empty() && name[0] != '/' && name[0] != '\\') {
    const unsigned char* base = qualifier && qualifier[0] ? qualifier : getDatabaseDirectory();
    directory = base ? kvC(base) : ".";
  } else if (directory.empty()) {
    directory = "/";
  }
  // Backslashes become slashes and trailing slashes are cut, but a lone "/" is kept. For example,
  // "C:\data\\" becomes "C:/data".
  for (char& c : directory)
    if (c == '\\') c = '/';
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return bosJoinPath(path, kvU(directory.c_str()), kvU(table.c_str()));
}

void TxtConnection::bringSetupDialog(uint32_t) {
  // The option's 32-bit value cannot hold a window of this platform, and
  // the dialogs need none.
  txtBringSetupDialog(nullptr, nullptr, getDatabaseDirectory(), scanRows_);
}

KvStatus TxtConnection::defineUndefined(const std::string& directory, const std::string& file,
                                        const TxtTableDef* given, TxtTableDef* def) {
  // The user is asked only under Prompt, when the statement gave no definition and quiet mode is
  // off.
  if (undefinedAction_ == txtUndefinedPrompt && !given && !(getFlags() & flagQuietNoWindow)) {
    TxtDefineInfo info;
    info.directory = directory;
    info.file = file;
    info.scanRows = scanRows_;
    switch (txtAskForDefinition(nullptr, &info)) {
      case txtAskRefused:
        addOdbcError(stateSyntax, msgTxtNoDefinition);
        return kvFailure;
      case txtAskDefined:
        // The user's definition, whatever a Guess put into it first.
        *def = info.def;
        for (TxtColumnDef& column : def->columns) column.guessed = false;
        return kvSuccess;
      case txtAskNotShown:
        // A question or dialog that could not be shown leaves the guess.
        break;
    }
  }
  // The guess uses the connection's settings; given, when present, is passed on to be laid over
  // the guess.
  TxtGuessOptions options;
  options.tableType = tableType_;
  options.delimiter = delimiter_;
  options.firstLineNames = firstLineNames_;
  options.scanRows = scanRows_;
  options.dayFirst = txtDayFirstSetting();
  if (txtGuessFile(directory, file, options, given, def) != kvSuccess) return kvFailure;
  // The OEM flag always follows the engine flag here, replacing whatever the guess left in it. A
  // definition from the dialog keeps its own flag.
  def->oem = (getEngineFlags() & flatOem) != 0;
  return kvSuccess;
}

KvStatus TxtStatement::allocFileDesc(FlatFileDesc** out) {
  *out = new TxtFileDesc();
  if (!*out) {
    KvErrorKeeper::addMemoryError();
    return kvFailure;
  }
  return kvSuccess;
}

FlatSqlDesc* TxtStatement::allocSqlDesc() {
  auto* query = new TxtSqlDesc(this);
  if (!query) KvErrorKeeper::addMemoryError();
  return query;
}

FlatDescriptor* TxtStatement::allocCreateDesc() {
  auto* create = new TxtCreateDesc(this);
  if (!create) KvErrorKeeper::addMemoryError();
  return create;
}

FlatDescriptor* TxtStatement::allocDropTableDesc() {
  auto* drop = new TxtDropTableDesc(this);
  if (!drop) KvErrorKeeper::addMemoryError();
  return drop;
}

// Index DDL is refused: both index allocators record a syntax-state error and return null.
FlatDescriptor* TxtStatement::allocCrIndexDesc() {
  addOdbcError(stateSyntax, msgTxtNoCreateIndex);
  return nullptr;
}

FlatDescriptor* TxtStatement::allocDropIndexDesc() {
  addOdbcError(stateSyntax, msgTxtNoDropIndex);
  return nullptr;
}

// Every entry point that may read rows advances the connection's read serial before delegating. A
// table reader then sees a new number and takes the file's size again.
SQLRETURN TxtStatement::SQLExecDirect(SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
  textConnection()->nextReadSerial();
  return FlatStatement::SQLExecDirect(szSqlStr, cbSqlStr);
}

SQLRETURN TxtStatement::SQLExecute() {
  textConnection()->nextReadSerial();
  return FlatStatement::SQLExecute();
}

SQLRETURN TxtStatement::SQLExtendedFetch(SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                                         SQLUSMALLINT* rgfRowStatus) {
  textConnection()->nextReadSerial();
  return FlatStatement::SQLExtendedFetch(fFetchType, irow, pcrow, rgfRowStatus);
}

SQLRETURN TxtStatement::SQLFetch() {
  textConnection()->nextReadSerial();
  return FlatStatement::SQLFetch();
}

// SQLParamData is included because supplying the last data-at-execution parameter runs the
// statement.
SQLRETURN TxtStatement::SQLParamData(SQLPOINTER* prgbValue) {
  textConnection()->nextReadSerial();
  return FlatStatement::SQLParamData(prgbValue);
}
