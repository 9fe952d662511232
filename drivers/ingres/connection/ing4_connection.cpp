// Ing4Connection: attributes, logon and disconnect, the server's facts and
// errors, transactions, SQLGetInfo items asked of the driver, and the steps
// of SQLDriverConnect and SQLBrowseConnect.
#include "drivers/ingres/connection/ing4_connection.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/ingres/connection/ing4_errors.h"
#include "drivers/ingres/connection/ing4_info.h"
#include "drivers/ingres/dialogs/ing4_dialogs.h"
#include "drivers/ingres/escapes/ing4_escapes.h"
#include "drivers/ingres/ingres_messages.h"
#include "drivers/ingres/statement/ing4_statement.h"
#include "drivers/ingres/statement/ing4_values.h"
#include "util/containers/value_parser.h"
#include "util/os/bos.h"
#include "util/profiles/profile.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The profile file holding the data source's settings, read by profileValue and written by
// saveLogonValues.
const unsigned char* const odbcIni = kvU("ODBC.INI");

// The bytes of ERRORTEXT the run time is asked for.
enum : int32_t { errorTextBytes = 258 };

// Accepts only an optional sign followed by decimal digits filling the whole text. Checking the
// first character rejects the leading blanks strtol would skip, and the range is checked as a long
// before narrowing. For example, "65535" passes, while "12x", " 7" and empty text fail.
bool parseNumber(const unsigned char* text, int32_t* out) {
  if (!text || !text[0]) return false;
  const char* p = kvC(text);
  if (*p != '-' && *p != '+' && (*p < '0' || *p > '9')) return false;
  char* end = nullptr;
  const long value = std::strtol(p, &end, 10);
  if (end == p || *end || value < INT32_MIN || value > INT32_MAX) return false;
  *out = int32_t(value);
  return true;
}

// A null value becomes an empty string.
std::string text(const unsigned char* value) { return value ? kvC(value) : ""; }

std::string rightTrimmed(std::string value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
  return value;
}

bool startsWith(const std::string& value, const char* prefix) {
  return value.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

Ing4Connection::Ing4Connection(BaseEnv* env) : BaseConnection(env) {
  setInfoChain(&ing4InfoTable);
  setTypeTable(ing4TypeTable, ing4TypeCount);
  addFlags(capabilitiesSet);
  clearFlags(capabilitiesCleared);
  setQuoteChars('\'', 0, 0);
  setLimits(0, 0, 2000);
}

Ing4Connection::~Ing4Connection() {
  // A connection deleted while connected (its environment went first) still
  // ends its session and gives its ids back.
  if (sessionId_) kvIgnoreStatus(setToAllocatedState());
}

void Ing4Connection::getDllName(unsigned char* buffer, uint32_t size) {
  unsigned char name[bosNameBytes];
  name[0] = 0;
  // Looks up the file of the module that holds ing4LoadString. If the lookup fails, its error is
  // cleared and the name stays empty.
  if (bosGetModuleName(reinterpret_cast<const void*>(&ing4LoadString), name) != kvSuccess)
    KvErrorKeeper::clearLastError();
  if (size == 0) return;
  // Copies at most size-1 bytes and always terminates the buffer; a size of 0 writes nothing.
  std::strncpy(kvC(buffer), kvC(name), size - 1);
  buffer[size - 1] = 0;
}

short Ing4Connection::getDriverResourceStr(uint16_t id, unsigned char* buffer, uint32_t size) {
  return ing4LoadString(id, buffer, size);
}

std::string Ing4Connection::profileValue(const char* key) const {
  const unsigned char* dsn = getDataSourceName();
  // Without a data source name this gives an empty text. Otherwise the key is read from that data
  // source's section with "" as the default, into a 512-byte buffer.
  if (!dsn || !dsn[0]) return std::string();
  unsigned char value[512];
  value[0] = 0;
  ntGetProfileString(dsn, kvU(key), kvU(""), value, sizeof(value), odbcIni);
  return kvC(value);
}

KvStatus Ing4Connection::readNumber(KvValueParser* parser, const char* shortKey, const char* longKey, int32_t low,
                                    int32_t high, int32_t* out) {
  unsigned char* value = nullptr;
  // A missing key reads as "0".
  if (getConnectionValue(parser, shortKey, longKey, "0", &value, nullptr) != kvSuccess) return kvFailure;
  int32_t number = 0;
  // The value must parse wholly and lie within low..high. Otherwise the error names the long key,
  // the range and the text given, and *out is left unchanged. The value is freed on both paths.
  const bool ok = parseNumber(value, &number) && number >= low && number <= high;
  if (!ok)
    addOdbcError(stateArgumentValue, msgIng4BadSetting) << kvU(longKey) << low << high << (value ? value : kvU(""));
  ramFree(value);
  if (!ok) return kvFailure;
  *out = number;
  return kvSuccess;
}

KvStatus Ing4Connection::connectInit(KvValueParser* parser) {
  struct TextKey {
    const char* shortKey;
    const char* longKey;
    std::string* target;
    uint32_t profileFlag;
  };
  std::string database;
  const TextKey texts[] = {
      {"DB", "Database", &database, ingresDatabaseFromProfile},
      {"SRVR", "ServerName", &serverName_, ingresServerFromProfile},
      {"OPTS", "Options", &options_, 0},
  };
  // The flags are rebuilt on each call, so a profile flag or select-loop flag from an earlier
  // connect does not survive.
  ingresFlags_ = 0;
  for (const TextKey& key : texts) {
    unsigned char* value = nullptr;
    // Starts at a value other than 1, so only a value the parser reports as coming from the
    // profile (1) sets that key's profile flag.
    uint16_t source = 2;
    if (getConnectionValue(parser, key.shortKey, key.longKey, nullptr, &value, &source) != kvSuccess) return kvFailure;
    *key.target = text(value);
    ramFree(value);
    // An empty value never sets a profile flag, so an empty database or server still counts as
    // missing in the dialog step.
    if (!key.target->empty() && source == 1) ingresFlags_ |= key.profileFlag;
  }
  // An empty database is stored as null, which the logon and dialog checks treat as missing.
  setDatabaseName(database.empty() ? nullptr : kvU(database.c_str()));
  unsigned char* selectLoop = nullptr;
  if (getConnectionValue(parser, "ESL", "EnableSelectLoop", "0", &selectLoop, nullptr) != kvSuccess) return kvFailure;
  // Only the exact text "1" turns the select loop on.
  if (text(selectLoop) == "1") ingresFlags_ |= ingresSelectLoop;
  ramFree(selectLoop);
  unsigned char* replace = nullptr;
  if (getConnectionValue(parser, "VR", "ValueReplacement", "0", &replace, nullptr) != kvSuccess) return kvFailure;
  valueReplacement_ = text(replace) == "1";
  ramFree(replace);
  unsigned char* selects = nullptr;
  if (getConnectionValue(parser, "RS", "RepeatedSelects", "0", &selects, nullptr) != kvSuccess) return kvFailure;
  // Any text other than "1" or "2", including "0" or "yes", gives 0.
  repeatedSelects_ = text(selects) == "1" ? 1 : text(selects) == "2" ? 2 : 0;
  ramFree(selects);
  int32_t number = 0;
  // The range 0..65535 keeps the uint16_t narrowing below exact. A size of 0 means connectLogon
  // builds no cache.
  if (readNumber(parser, "RCS", "RepeatedCacheSize", 0, 65535, &number) != kvSuccess) return kvFailure;
  repeatedCacheSize_ = uint16_t(number);
  if (readNumber(parser, "DCS", "DescribeCacheSize", 0, 65535, &number) != kvSuccess) return kvFailure;
  describeCacheSize_ = uint16_t(number);
  return kvSuccess;
}

std::string Ing4Connection::connectTarget(const std::string& server, const std::string& database) {
  // For example, "srv" and "db" give "srv::db", only "db" gives "db", and only "srv" gives "srv".
  // Neither gives empty text, which connectLogon reports as missing connect information.
  if (!server.empty() && !database.empty()) return server + "::" + database;
  return server.empty() ? database : server;
}

std::string Ing4Connection::serverValueQuery(const std::string& name) {
  if (name == "DBMS_TYPE" || name == "DB_NAME_CASE" || name == "COMMON/SQL_LEVEL")
    return "SELECT cap_value FROM iidbcapabilities WHERE cap_capability ='" + name + "'";
  return "SELECT " + name + " FROM iidbconstants";
}

void Ing4Connection::forgetServerFacts() {
  // Clears what a logon learned from the server, so the next logon, readOwners and readSqlLevel
  // ask again. The identifier case falls back to mixed.
  userName_.clear();
  dbaName_.clear();
  sqlLevel_.clear();
  ownersRead_ = false;
  identifierCase_ = caseMixed;
  ingresFlags_ &= ~uint32_t(ingresStar);
  definitions_ = 0;
}

KvStatus Ing4Connection::connectLogon() {
  const std::string target = connectTarget(serverName_, text(getDatabaseName()));
  if (target.empty()) {
    addOdbcError(stateGeneral, msgConnectInfoMissing);
    return kvFailure;
  }
  std::string sentTarget = target;
  std::string sentUser = text(getUserId());
  std::string sentOptions = options_;
  // The target, user and options are converted in place to the data source's character set before
  // any run-time call. Empty values are skipped.
  for (std::string* value : {&sentTarget, &sentUser, &sentOptions})
    if (!value->empty() && toDataSource(SQL_CHAR, &(*value)[0], uint32_t(value->size())) != kvSuccess)
      return kvFailure;
  forgetServerFacts();
  int16_t id = 0;
  // The session id is taken only after every check that needs no run time, so an early failure
  // leaves the pool untouched.
  if (!ing4SessionPool().take(&id)) {
    addNativeResourceError(stateGeneral, msgIng4NoCursor);
    return kvFailure;
  }
  std::unique_ptr<Ing4RuntimeLock> lock = runtimeLock();
  // The SQLCA is handed over before the session is named and connected, so the connect's sqlcode
  // is read from it.
  Ing4Sqlca* sqlca = lock->init();
  lock->call(IILQsidSessID, id);
  if (!sentUser.empty()) lock->call(IIsqUser, sentUser.c_str());
  lock->call(IIsqConnect, 0, sentTarget.c_str(), sentOptions.empty() ? nullptr : sentOptions.c_str());
  if (sqlca->sqlcode < 0) {
    const KvStatus status = raiseServerError(*lock);
    // After a failed connect the id goes straight back, and sessionId_ stays 0.
    ing4SessionPool().give(id);
    return status;
  }
  sessionId_ = id;
  // A lock fixes at construction which session it makes current, so a new one is made after
  // sessionId_ is set.
  lock.reset();
  lock = runtimeLock();
  std::string value;
  KvStatus status = serverValue(*lock, "DB_NAME_CASE", &value);
  if (status == kvSuccess) {
    // Any other answer leaves the mixed case that forgetServerFacts set.
    if (value == "UPPER") identifierCase_ = caseUpper;
    if (value == "LOWER") identifierCase_ = caseLower;
    // The user's and the DBA's names as the server keeps them (the logon's
    // user name, or the login's when none was given), in its case.
    status = readOwners();
  }
  if (status == kvSuccess) status = serverValue(*lock, "DBMS_TYPE", &value);
  if (status != kvSuccess) {
    // A logon that fails after the connect leaves no session behind, so
    // that another try (the logon dialog's) starts afresh.
    kvIgnoreStatus(endSession());  // the first failure stands
    forgetServerFacts();
    return kvFailure;
  }
  // A DBMS_TYPE beginning with "STAR" sets ingresStar.
  if (startsWith(value, "STAR")) ingresFlags_ |= ingresStar;
  // Each cache is built only when its size is non-zero; the query cache draws its cursor ids from
  // the process's cursor pool.
  if (repeatedCacheSize_) queryCache_.reset(new Ing4QueryCache(repeatedCacheSize_, &ing4CursorPool()));
  if (describeCacheSize_) describeCache_.reset(new Ing4DescribeCache(describeCacheSize_));
  return kvSuccess;
}

std::string Ing4Connection::foldName(const std::string& name) const {
  // Folds like ing4FoldCase, but by the connection's identifierCase_; mixed case leaves the name
  // unchanged.
  std::string folded = name;
  for (char& c : folded) {
    if (identifierCase_ == caseUpper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (identifierCase_ == caseLower && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return folded;
}

KvStatus Ing4Connection::readOwners() {
  // The names are read once per logon, since forgetServerFacts clears ownersRead_. If either read
  // fails, neither name changes.
  if (ownersRead_) return kvSuccess;
  std::unique_ptr<Ing4RuntimeLock> lock = runtimeLock();
  std::string user, dba;
  if (serverValue(*lock, "user_name", &user) != kvSuccess || serverValue(*lock, "dba_name", &dba) != kvSuccess)
    return kvFailure;
  // Only the user name is folded; the DBA name stays as the server returned it.
  userName_ = foldName(user);
  dbaName_ = dba;
  ownersRead_ = true;
  return kvSuccess;
}

KvStatus Ing4Connection::serverValue(Ing4RuntimeLock& lock, const std::string& name, std::string* value) {
  // The value is emptied first, so a failure, no row or a NULL all leave it empty.
  value->clear();
  if (checkSession(lock) != kvSuccess) return kvFailure;
  int16_t id = 0;
  if (takeCursorId(&id) != kvSuccess) return kvFailure;
  const Ing4CursorBlock block = ing4MakeCursorBlock(id);
  // The destructor returns the cursor id to the pool on every return path below.
  struct GiveBack {
    int16_t id;
    ~GiveBack() { ing4CursorPool().give(id); }
  } giveBack{id};
  std::string query = serverValueQuery(name);
  if (toDataSource(SQL_CHAR, &query[0], uint32_t(query.size())) != kvSuccess) return kvFailure;
  // Backing the area with uint64_t keeps it 8-byte aligned for the pointers inside Ing4SqlVar. The
  // byte count is rounded up to whole words.
  std::vector<uint64_t> area((ing4SqldaBytes(1) + 7) / 8, 0);
  Ing4Sqlda* sqlda = reinterpret_cast<Ing4Sqlda*>(area.data());
  std::memcpy(sqlda->sqldaid, "SQLDA   ", 8);
  sqlda->sqldabc = int32_t(ing4SqldaBytes(1));
  sqlda->sqln = 1;
  Ing4Sqlca* sqlca = lock.init();
  lock.call(IIsqPrepare, 0, block.statementName, sqlda, 0, query.c_str());
  if (sqlca->sqlcode < 0) return raiseServerError(lock);
  Ing4SqlVar& column = sqlda->sqlvar[0];
  const int16_t type = int16_t(column.sqltype < 0 ? -column.sqltype : column.sqltype);
  // An answer with no result column, a type other than CHAR or VARCHAR, or a negative length is
  // reported as a bad server value naming the item.
  if (sqlda->sqld < 1 || (type != ing4TypeChar && type != ing4TypeVarchar) || column.sqllen < 0) {
    addOdbcError(stateGeneral, msgIng4BadServerValue) << kvU(name.c_str());
    return kvFailure;
  }
  // Holds sqllen bytes, plus 2 for a VARCHAR's length prefix, plus one spare zero byte: an sqllen
  // of 32 gives 35 bytes.
  std::vector<unsigned char> data(size_t(column.sqllen) + 3, 0);
  int16_t indicator = 0;
  column.sqldata = data.data();
  column.sqlind = &indicator;
  lock.call(IIcsOpen, block.cursorName, block.id1, block.id2);
  // The cursor's text is the statement name followed by " for readonly ", written before IIcsQuery
  // runs it.
  lock.call(IIwritio, 0, nullptr, 1, ing4TypeString, 0, block.statementName);
  lock.call(IIwritio, 0, nullptr, 1, ing4TypeString, 0, " for readonly ");
  lock.call(IIcsQuery, block.cursorName, block.id1, block.id2);
  if (sqlca->sqlcode < 0) return raiseServerError(lock);
  bool found = false;
  // Only the first row is read. An error in IIcsDaGet or IIcsERetrieve leaves found false.
  if (lock.call(IIcsRetrieve, block.cursorName, block.id1, block.id2)) {
    lock.call(IIcsDaGet, 0, sqlda);
    lock.call(IIcsERetrieve);
    found = sqlca->sqlcode >= 0;
  }
  // The code is saved because init() below zeroes the SQLCA before the close. It is put back so
  // the error reported is the fetch's, not the close's.
  const int32_t fetchCode = sqlca->sqlcode;
  lock.init();
  lock.call(IIcsClose, block.cursorName, block.id1, block.id2);
  if (fetchCode < 0) {
    sqlca->sqlcode = fetchCode;
    return raiseServerError(lock);
  }
  if (!found || indicator == -1) return kvSuccess;
  uint32_t length = uint32_t(column.sqllen);
  const unsigned char* bytes = data.data();
  if (type == ing4TypeVarchar) {
    uint16_t prefix = 0;
    std::memcpy(&prefix, data.data(), sizeof(prefix));
    // The length is the smaller of the prefix and sqllen, so a prefix larger than the buffer is
    // not read past. For example, sqllen 32 and prefix 5 take 5 bytes starting at offset 2.
    if (prefix < length) length = prefix;
    bytes += 2;
  }
  std::string result(reinterpret_cast<const char*>(bytes), length);
  if (!result.empty() && toDriver(SQL_CHAR, &result[0], uint32_t(result.size())) != kvSuccess) return kvFailure;
  *value = rightTrimmed(result);
  return kvSuccess;
}

KvStatus Ing4Connection::readSqlLevel(std::string* level) {
  // The level is cached until forgetServerFacts. An empty answer is asked for again on the next
  // call.
  if (sqlLevel_.empty()) {
    std::unique_ptr<Ing4RuntimeLock> lock = runtimeLock();
    if (serverValue(*lock, "COMMON/SQL_LEVEL", &sqlLevel_) != kvSuccess) return kvFailure;
  }
  *level = sqlLevel_;
  return kvSuccess;
}

KvStatus Ing4Connection::checkSession(const Ing4RuntimeLock& lock) {
  // A lock that cannot make its session current means no session was taken, which is reported as
  // not connected.
  if (lock.isCurrent()) return kvSuccess;
  addNativeResourceError(stateNotConnected, msgIng4NoSession);
  return kvFailure;
}

KvStatus Ing4Connection::takeCursorId(int16_t* id) {
  // A full pool first gives back what this connection's cache holds unused.
  for (;;) {
    if (ing4CursorPool().take(id)) return kvSuccess;
    if (!queryCache_ || !queryCache_->dropOldestUnused()) break;
  }
  addNativeResourceError(stateGeneral, msgIng4NoCursor);
  return kvFailure;
}

KvStatus Ing4Connection::raiseServerError(Ing4RuntimeLock& lock) {
  // The sqlcode is read before IIeqiqio, which runs on the same SQLCA.
  const int32_t sqlcode = lock.sqlca()->sqlcode;
  char message[errorTextBytes + 1];
  std::memset(message, 0, sizeof(message));
  lock.call(IIeqiqio, nullptr, 1, ing4TypeString, errorTextBytes, message, "ERRORTEXT");
  // The run time is asked for at most 258 bytes; the extra byte guarantees termination even when
  // the text fills them.
  message[errorTextBytes] = 0;
  std::string errorText = rightTrimmed(message);
  if (!errorText.empty() && toDriver(SQL_CHAR, &errorText[0], uint32_t(errorText.size())) != kvSuccess)
    return kvFailure;
  const std::string shown = ing4ErrorText(sqlcode, errorText);
  addNativeError(ing4SqlStateOf(sqlcode, shown), sqlcode, kvU(shown.c_str()));
  // Always fails, so callers can return its result directly as their own failure.
  return kvFailure;
}

KvStatus Ing4Connection::endSession() {
  // With no session, nothing is sent and the call succeeds.
  if (!sessionId_) return kvSuccess;
  KvStatus status = kvSuccess;
  std::unique_ptr<Ing4RuntimeLock> lock = runtimeLock();
  Ing4Sqlca* sqlca = lock->init();
  // IILQsidSessID names the session that IIsqDisconnect ends.
  lock->call(IILQsidSessID, sessionId_);
  lock->call(IIsqDisconnect);
  if (sqlca->sqlcode < 0) status = raiseServerError(*lock);
  // The id goes back whatever the server answered: the session is gone
  // from this connection either way.
  ing4SessionPool().give(sessionId_);
  sessionId_ = 0;
  return status;
}

KvStatus Ing4Connection::setToAllocatedState() {
  // Caches, logon values and server facts are dropped even when the disconnect fails; only the
  // disconnect's status is returned.
  const KvStatus status = endSession();
  queryCache_.reset();
  describeCache_.reset();
  serverName_.clear();
  options_.clear();
  forgetServerFacts();
  return status;
}

KvStatus Ing4Connection::endTransaction(uint16_t type) {
  KvStatus closed = kvSuccess;
  // Every statement's cursor is closed first. If any close fails, no commit or rollback is sent.
  getStatements().forEach<BaseStatement>([&closed](BaseStatement* statement) {
    if (static_cast<Ing4Statement*>(statement)->closeCursor() != kvSuccess) closed = kvFailure;
    return true;
  });
  if (closed != kvSuccess) return kvFailure;
  std::unique_ptr<Ing4RuntimeLock> lock = runtimeLock();
  if (checkSession(*lock) != kvSuccess) return kvFailure;
  Ing4Sqlca* sqlca = lock->init();
  // Any type other than SQL_ROLLBACK commits.
  lock->call(IIxact, type == SQL_ROLLBACK ? ing4XactRollback : ing4XactCommit);
  if (sqlca->sqlcode < 0) return raiseServerError(*lock);
  return kvSuccess;
}

KvStatus Ing4Connection::getAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind) {
  std::string answer;
  switch (type) {
    case SQL_ACTIVE_CONNECTIONS:
    case SQL_ACTIVE_STATEMENTS: {
      uint16_t count = 0;
      // With select loops, the count is 1. Otherwise, with a repeated-query cache, it is 1 when
      // the trimmed SQL level is at most "00604" as text ("00604" gives 1, "00605" gives 0).
      // Without either it is 0, which ODBC reads as no fixed limit.
      if (selectLoopsOn()) {
        count = 1;
      } else if (repeatedCacheSize_) {
        std::string level;
        if (readSqlLevel(&level) != kvSuccess) return kvFailure;
        count = rightTrimmed(level).compare("00604") <= 0 ? 1 : 0;
      }
      *value = reinterpret_cast<void*>(uintptr_t(count));
      *kind = infoU16;
      return kvSuccess;
    }
    case SQL_IDENTIFIER_CASE:
      *value = reinterpret_cast<void*>(uintptr_t(uint16_t(identifierCase_)));
      *kind = infoU16;
      return kvSuccess;
    case SQL_SERVER_NAME:
      answer = serverName_;
      break;
    case SQL_DBMS_VER: {
      std::string level;
      if (readSqlLevel(&level) != kvSuccess) return kvFailure;
      if (!ing4DbmsVersion(level, &answer)) {
        addNativeResourceError(stateGeneral, msgIng4BadSqlLevel) << kvU(level.c_str());
        return kvFailure;
      }
      break;
    }
    // Any other item is not answered by this connection.
    default:
      addOdbcError(stateNotCapable);
      return kvFailure;
  }
  // Text answers go back as a copy made with ramAllocStr; a failed allocation fails the call.
  unsigned char* copy = ramAllocStr(kvU(answer.c_str()));
  if (!copy) return kvFailure;
  *value = copy;
  *kind = infoText;
  return kvSuccess;
}

KvStatus Ing4Connection::expandNativeEscape(KvReplaceString* text, uint32_t argumentLength, EscapeType escapeType,
                                            EscapeFunctionType functionType) {
  return ing4ExpandNativeEscape(this, text, argumentLength, escapeType, functionType, getDatabaseName());
}

KvStatus Ing4Connection::connectLogonDialogStart(SQLHWND hwnd, SQLUSMALLINT completion, KvValueParser* parser) {
  const bool missing = !getDatabaseName() || !getDatabaseName()[0] || serverName_.empty();
  const bool fromProfile =
      (ingresFlags_ & (ingresDatabaseFromProfile | ingresServerFromProfile)) || (getFlags() & flagUidFromIni);
  const bool completing = completion == SQL_DRIVER_COMPLETE || completion == SQL_DRIVER_COMPLETE_REQUIRED;
  // SQL_DRIVER_PROMPT always prompts. COMPLETE and COMPLETE_REQUIRED prompt when the database or
  // server is missing, or when either (or the user id) came from the profile. For example,
  // COMPLETE with both typed in the string and no user id from the profile does not prompt.
  const bool prompt = completion == SQL_DRIVER_PROMPT || (completing && (missing || fromProfile));
  if (prompt && hwnd) {
    int shown = 0;
    if (ing4LogonPrompt(this, kvWindowFromHandle(hwnd), &shown) != kvSuccess) return kvFailure;
    // A result of 1 returns the dialog's values through addConnectKeys without calling
    // finishConnect here; any other value falls through.
    if (shown == 2) return kvSuccess;  // cancelled: left unconnected
    if (shown == 1) return addConnectKeys(parser);
    // The dialog could not be shown: the connect goes on as one that
    // prompts nothing.
  }
  // A database is needed; the server may be left out (the target is then
  // the database alone).
  if (!getDatabaseName() || !getDatabaseName()[0]) {
    addOdbcError(stateGeneral, msgConnectInfoMissing);
    return kvFailure;
  }
  if (finishConnect() != kvSuccess) return kvFailure;
  return addConnectKeys(parser);
}

KvStatus Ing4Connection::addConnectKeys(KvValueParser* parser) {
  // With no parser there is nothing to hand back.
  if (!parser) return kvSuccess;
  const struct {
    const char* shortKey;
    const char* longKey;
    std::string value;
  } keys[] = {{"SRVR", "ServerName", serverName_}, {"DB", "Database", text(getDatabaseName())},
              {"OPTS", "Options", options_}};
  for (const auto& key : keys) {
    if (key.value.empty()) {
      // What the logon dialog emptied is not handed back.
      parser->removeAttribute(kvU(key.shortKey));
      parser->removeAttribute(kvU(key.longKey));
      continue;
    }
    // A non-empty value is stored under both its short and long key names; the first failure stops
    // the loop.
    if (parser->addAttribute(kvU(key.shortKey), kvU(key.value.c_str()), kvU(key.longKey)) != kvSuccess)
      return kvFailure;
  }
  return kvSuccess;
}

KvStatus Ing4Connection::setLogonValues(const std::string& server, const std::string& database,
                                        const std::string& user, const std::string& options) {
  unsigned char* userCopy = nullptr;
  if (!user.empty()) {
    // The new user copy is made before the old one is freed, so a failed allocation leaves the
    // previous user id in place. An empty user becomes null.
    userCopy = ramAllocStr(kvU(user.c_str()));
    if (!userCopy) return kvFailure;
  }
  ramFree(userId_);
  userId_ = userCopy;
  setDatabaseName(database.empty() ? nullptr : kvU(database.c_str()));
  serverName_ = server;
  options_ = options;
  // Typed by the user: no longer the data source's.
  ingresFlags_ &= ~uint32_t(ingresDatabaseFromProfile | ingresServerFromProfile);
  clearFlags(flagUidFromIni);
  return kvSuccess;
}

KvStatus Ing4Connection::saveLogonValues() {
  const unsigned char* dsn = getDataSourceName();
  // Without a data source name, nothing is written and the call succeeds.
  if (!dsn || !dsn[0]) return kvSuccess;
  const struct {
    const char* key;
    std::string value;
  } keys[] = {{"Database", text(getDatabaseName())},
              {"ServerName", serverName_},
              {"LogonID", text(getUserId())},
              {"Options", options_}};
  // All four keys are written, empty ones included, stopping at the first write that fails.
  for (const auto& key : keys)
    if (ntWriteProfileString(dsn, kvU(key.key), kvU(key.value.c_str()), odbcIni) != kvSuccess) return kvFailure;
  return kvSuccess;
}

KvStatus Ing4Connection::connectBrowse(KvValueParser* parser, KvParamString* missing, unsigned* more) {
  if (connectInit(parser) != kvSuccess) return kvFailure;
  // Unused keys are reported, but browsing goes on.
  if (parser && parser->getUnusedCount() != 0) BaseReportUnusedConnectionAttrs(parser);
  const std::string database = text(getDatabaseName());
  // Only when both database and server are known does browsing log on; the answer then holds the
  // completed keys, with more set to 0.
  if (!database.empty() && !serverName_.empty()) {
    if (connectLogon() != kvSuccess) return kvFailure;
    *more = 0;
    std::string answer = "SRVR=" + serverName_ + ";DATABASE=" + database + ";";
    if (!options_.empty()) answer += "OPTS=" + options_ + ";";
    return missing->initialize(kvU(answer.c_str()));
  }
  *more = 1;
  auto offered = [](const std::string& list) { return list.empty() ? std::string("?") : "{" + list + "}"; };
  // Otherwise more is 1 and the answer lists the keys still wanted. Hosts and databases from the
  // profile are offered in braces (Hosts "a,b" gives "={a,b}"), or "?" when there are none. The
  // "*" marks UID and OPTS as optional.
  std::string answer = std::string("SRVR:") + ing4String(strIng4HostName) + "=" + offered(profileValue("Hosts")) +
                       ";DATABASE:" + ing4String(strIng4DatabaseName) + "=" + offered(profileValue("Databases")) +
                       ";*UID:" + ing4String(strIng4UserName) + "=?;*OPTS:" + ing4String(strIng4Options) + "=?;";
  return missing->initialize(kvU(answer.c_str()));
}
