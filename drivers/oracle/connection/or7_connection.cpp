// Or7Connection: attributes, logon and logoff, transactions, SQLGetInfo
// items asked of the driver, and the server's errors. The logon dialog and
// browse-connect are in or7_logon.cpp.
#include "drivers/oracle/connection/or7_connection.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/oracle/connection/or7_errors.h"
#include "drivers/oracle/connection/or7_info.h"
#include "drivers/oracle/escapes/or7_escapes.h"
#include "drivers/oracle/oracle_messages.h"
#include "util/charsets/charset.h"
#include "util/containers/value_parser.h"
#include "util/os/bos.h"
#include "util/profiles/profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Profile file name used by autoCommitAtLogon and profileServers, which both read only the data
// source's own section in it.
const unsigned char* const odbcIni = kvU("ODBC.INI");

// The bytes oerhms writes a message into.
enum : int32_t { messageBytes = 256 };

// A number, optionally followed by a blank and a label; false for anything
// else.
bool parseNumber(const unsigned char* text, int32_t* out) {
  // A null text fails here, before kvC or strtol touch it.
  if (!text) return false;
  const char* p = kvC(text);
  char* end = nullptr;
  // The first character must be a sign or a digit, so strtol never gets to skip leading blanks
  // itself: " 5" fails while "+5" reads 5.
  if (!*p || (*p != '-' && *p != '+' && (*p < '0' || *p > '9'))) return false;
  const long value = std::strtol(p, &end, 10);
  // Only the end of the text or a blank may follow the digits. So "-1 - Wait" reads -1, "12x"
  // fails, and the label after the blank is never checked.
  if (end == p || (*end && *end != ' ')) return false;
  // Range test before the narrowing cast, so the int32_t never wraps where long is wider than 32
  // bits.
  if (value < INT32_MIN || value > INT32_MAX) return false;
  *out = int32_t(value);
  return true;
}

// The numeric keys of a data source: names, default and range.
struct NumberKey {
  const char* shortKey;
  const char* longKey;
  const char* defaultValue;
  // low and high are inclusive bounds, tested by numberInRange.
  int32_t low;
  int32_t high;
};
// The range is that of uint16_t, so connectInit can store the value in arraySize_ exactly; the
// default 60000 lies inside it.
constexpr NumberKey arraySizeKey = {"AS", "ArraySize", "60000", 0, 65535};
// The range is that of int16_t, matching lockTimeOut_. The setup combo writes "0 - NoWait" or "-1
// - Wait", and parseNumber reads both by their leading number.
constexpr NumberKey lockTimeOutKey = {"LTO", "LockTimeOut", "-1", -32768, 32767};

bool numberInRange(const NumberKey& key, const unsigned char* value, int32_t* number) {
  // Short-circuit: the bounds are compared only after parseNumber succeeded; on failure *number
  // may keep whatever it held.
  return parseNumber(value, number) && *number >= key.low && *number <= key.high;
}

}  // namespace

// Keys match the long names without regard to case; any other key, the short names AS and LTO
// included, is accepted unchecked. Example: ("arraysize", "70000") gives false because 70000 >
// 65535; ("ArraySize", "512") gives true.
bool Or7Connection::setupValueAccepted(const char* key, const unsigned char* value) {
  int32_t number = 0;
  for (const NumberKey* numeric : {&arraySizeKey, &lockTimeOutKey})
    if (strcasecmp(key, numeric->longKey) == 0) return numberInRange(*numeric, value, &number);
  return true;
}

Or7Connection::Or7Connection(BaseEnv* env) : BaseConnection(env) {
  // Both data areas start zeroed; connectLogon and setToAllocatedState zero them again around each
  // session.
  std::memset(&lda_, 0, sizeof(lda_));
  std::memset(&hda_, 0, sizeof(hda_));
  setInfoChain(&or7InfoTable);
  setTypeTable(or7TypeTable, or7TypeCount);
  addFlags(capabilities);
  // These match the quote of the type table's literals and the SQL_IDENTIFIER_QUOTE_CHAR answer.
  setQuoteChars('\'', '"', 0);
  // The explicit \0 plus the literal's own terminator leave two NULs after "CONNECT BY".
  static const unsigned char stopWords[] = "CONNECT BY\0";
  setOuterJoinStopWords(stopWords);
}

Or7Connection::~Or7Connection() {
  ramFree(serverName_);
  // The lock is made lazily, so it is read atomically. Null (never made) and the value 1 are both
  // skipped; only any other pointer is deleted.
  KvSemaphore* lock = __atomic_load_n(&callLock_, __ATOMIC_ACQUIRE);
  if (lock && lock != reinterpret_cast<KvSemaphore*>(1)) delete lock;
}

void Or7Connection::getDllName(unsigned char* buffer, uint32_t size) {
  unsigned char name[bosNameBytes];
  name[0] = 0;
  // The module is found from the address of or7LoadString. On failure the kept error is cleared
  // and name stays empty, so the caller receives "".
  if (bosGetModuleName(reinterpret_cast<const void*>(&or7LoadString), name) != kvSuccess)
    KvErrorKeeper::clearLastError();
  if (size == 0) return;
  // strncpy does not terminate a truncated copy, so the last byte is forced to 0; at most size-1
  // bytes are kept.
  std::strncpy(kvC(buffer), kvC(name), size - 1);
  buffer[size - 1] = 0;
}

short Or7Connection::getDriverResourceStr(uint16_t id, unsigned char* buffer, uint32_t size) {
  return or7LoadString(id, buffer, size);
}

// Takes ownership of name and frees the previous one; callers pass ramAlloc'd text or null.
void Or7Connection::setServerName(unsigned char* name) {
  ramFree(serverName_);
  serverName_ = name;
}

// Example: LockTimeOut "-1 - Wait" parses to -1, which lies within -32768..32767, so *out becomes
// -1. The value text is freed on every path once it has been checked.
KvStatus Or7Connection::readNumber(KvValueParser* parser, const char* shortKey, const char* longKey,
                                   const char* defaultValue, int32_t low, int32_t high, int32_t* out) {
  unsigned char* value = nullptr;
  if (getConnectionValue(parser, shortKey, longKey, defaultValue, &value, nullptr) != kvSuccess) return kvFailure;
  int32_t number = 0;
  const bool ok = numberInRange(NumberKey{shortKey, longKey, defaultValue, low, high}, value, &number);
  // A null value is reported as empty text.
  if (!ok) addOdbcError(stateGeneral, msgOr7BadSetting) << kvU(longKey) << (value ? value : kvU(""));
  ramFree(value);
  if (!ok) return kvFailure;
  *out = number;
  return kvSuccess;
}

KvStatus Or7Connection::connectInit(KvValueParser* parser) {
  unsigned char* server = nullptr;
  // source is only compared with 1 afterwards; the 2 stays unless getConnectionValue overwrites
  // it.
  uint16_t source = 2;
  if (getConnectionValue(parser, "SRVR", "ServerName", nullptr, &server, &source) != kvSuccess) return kvFailure;
  // An empty ServerName counts as none, so logonString, isMissing and getServerName all see null
  // rather than "".
  if (server && !server[0]) {
    ramFree(server);
    server = nullptr;
  }
  setServerName(server);
  // This flag later makes SQL_DRIVER_COMPLETE show the logon dialog even when nothing is missing.
  serverFromProfile_ = server && source == 1;
  int32_t number = 0;
  // All reads share number, so each result is copied out before the next read.
  auto read = [&](const NumberKey& key) {
    return readNumber(parser, key.shortKey, key.longKey, key.defaultValue, key.low, key.high, &number);
  };
  if (read(arraySizeKey) != kvSuccess) return kvFailure;
  // readNumber's ranges make this cast and the int16_t cast below exact.
  arraySize_ = uint16_t(number);
  if (read(lockTimeOutKey) != kvSuccess) return kvFailure;
  lockTimeOut_ = int16_t(number);
  unsigned char* comments = nullptr;
  if (getConnectionValue(parser, "CC", "CatalogComments", "0", &comments, nullptr) != kvSuccess) return kvFailure;
  // Any text other than exactly "0" switches comments on: "1", "00" and "no" all give true, and a
  // null value gives false.
  catalogComments_ = comments && std::strcmp(kvC(comments), "0") != 0;
  ramFree(comments);
  return kvSuccess;
}

bool Or7Connection::autoCommitAtLogon() const {
  const unsigned char* dsn = getDataSourceName();
  // A connect without a data source name always switches auto-commit on.
  if (!dsn || !dsn[0]) return true;
  unsigned char value[32];
  value[0] = 0;
  ntGetProfileString(dsn, kvU("OCON"), kvU(""), value, sizeof(value), odbcIni);
  // Example: "0 - Off" parses to 0 and gives false; "abc" fails parseNumber and gives true. A
  // value longer than 31 bytes is cut by the 32-byte buffer.
  if (!value[0] || value[0] == '&') return true;
  int32_t number = 0;
  if (!parseNumber(value, &number)) return true;
  return number != 0;
}

std::string Or7Connection::profileServers() const {
  const unsigned char* dsn = getDataSourceName();
  if (!dsn || !dsn[0]) return std::string();
  // 256 bytes holds the 255 characters that the setup dialog's Servers field allows.
  unsigned char value[256];
  value[0] = 0;
  ntGetProfileString(dsn, kvU("Servers"), kvU(""), value, sizeof(value), odbcIni);
  return kvC(value);
}

std::string Or7Connection::logonString(const unsigned char* user, const unsigned char* password,
                                       const unsigned char* server) {
  std::string text = user ? kvC(user) : "";
  // Only the user is upper-cased, byte by byte. Example: user "scott", password "pw", server "srv"
  // give "SCOTT/pw@srv"; no user gives "/pw@srv".
  for (char& c : text) c = char(kvToUpper(static_cast<unsigned char>(c)));
  if (password && password[0]) {
    text += '/';
    text += kvC(password);
  }
  if (server && server[0]) {
    text += '@';
    text += kvC(server);
  }
  return text;
}

KvStatus Or7Connection::connectLogon() {
  std::string text = logonString(getUserId(), getPassword(), serverName_);
  // The logon text passes through toDataSource before orlon sees it; a failed conversion ends the
  // connect before any logon.
  if (toDataSource(SQL_CHAR, &text[0], uint32_t(text.size())) != kvSuccess) return kvFailure;
  // Fresh data areas and a cleared lost_ keep a previous, possibly lost, session from affecting
  // this logon.
  std::memset(&lda_, 0, sizeof(lda_));
  std::memset(&hda_, 0, sizeof(hda_));
  lost_ = false;
  // The password and server travel inside the text, so the separate password argument is null; the
  // -1 lengths leave orlon to measure the texts.
  if (orlon(&lda_, &hda_, kvU(text.c_str()), -1, nullptr, -1, 0) != 0) return raiseServerError(&lda_);
  // Set only after orlon succeeds, so setToAllocatedState logs off only a real session. A failure
  // of ocon below still leaves it true, so that session is logged off too.
  loggedOn_ = true;
  // A new session may see other dictionary views, so the prefix is decided again.
  viewPrefix_.clear();
  if (autoCommitAtLogon()) {
    if (ocon(&lda_) != 0) return raiseServerError(&lda_);
    autocommit_ = 1;
  } else {
    autocommit_ = 0;
  }
  return kvSuccess;
}

KvStatus Or7Connection::setToAllocatedState() {
  KvStatus status = kvSuccess;
  if (loggedOn_) {
    // A lost session has nothing left to log off; its failure is no news.
    if (ologof(&lda_) != 0 && !lost_) status = raiseServerError(&lda_);
  }
  // Every session field is reset even when the logoff failed; the failure is returned only through
  // status.
  loggedOn_ = false;
  lost_ = false;
  std::memset(&lda_, 0, sizeof(lda_));
  std::memset(&hda_, 0, sizeof(hda_));
  setServerName(nullptr);
  serverFromProfile_ = false;
  viewPrefix_.clear();
  return status;
}

KvStatus Or7Connection::checkSession() {
  // Also fails before any logon, so no statement reaches the library with a zeroed lda_.
  if (lost_ || !loggedOn_) {
    addOdbcError(stateLinkFailure, msgOr7ConnectionLost);
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus Or7Connection::raiseServerError(const Or7DataArea* area) {
  const int32_t code = area->returnCode;
  // lost_ is set before the text is fetched, so checkSession fails from here on.
  if (or7IsSessionLost(code)) lost_ = true;
  unsigned char text[messageBytes];
  text[0] = 0;
  {
    KvLazyLockGuard lock(callLock());
    // If no text comes back, the code alone is shown, zero-padded to five digits: 942 gives
    // "ORA-00942".
    if (oerhms(&lda_, code, text, messageBytes) != 0 || !text[0])
      std::snprintf(kvC(text), sizeof(text), "ORA-%05d", int(code));
  }
  // Forces a terminator in case the library filled the whole buffer.
  text[messageBytes - 1] = 0;
  // A failed conversion returns kvFailure without posting the native error.
  if (toDriver(SQL_CHAR, text, uint32_t(std::strlen(kvC(text)))) != kvSuccess) return kvFailure;
  // Example: 942 maps to stateTableNotFound; a code missing from the table maps to stateGeneral.
  addNativeError(or7SqlStateOf(code), code, text);
  return kvFailure;
}

KvStatus Or7Connection::endTransaction(uint16_t type) {
  if (checkSession() != kvSuccess) return kvFailure;
  // Any type other than SQL_ROLLBACK commits.
  const int32_t result = type == SQL_ROLLBACK ? orol(&lda_) : ocom(&lda_);
  return result == 0 ? kvSuccess : raiseServerError(&lda_);
}

KvStatus Or7Connection::setConnectOption(uint16_t option, SQLULEN value) {
  if (option == SQL_AUTOCOMMIT) {
    if (checkSession() != kvSuccess) return kvFailure;
    // The server is switched first, and the base records the option only after that succeeds. Any
    // non-zero value means on. Other options skip the session check and go straight to the base.
    const int32_t result = value ? ocon(&lda_) : ocof(&lda_);
    if (result != 0) return raiseServerError(&lda_);
  }
  return BaseConnection::setConnectOption(option, value);
}

KvStatus Or7Connection::getAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind) {
  // Only SQL_SERVER_NAME is marked as asked-for in the info table; any other type gets a fresh
  // empty text.
  if (type != SQL_SERVER_NAME) {
    *value = nullptr;
    *kind = infoText;
    unsigned char* empty = ramAllocStr(kvU(""));
    if (!empty) return kvFailure;
    *value = empty;
    return kvSuccess;
  }
  // A fresh copy is returned, "" while no server is known.
  unsigned char* text = ramAllocStr(serverName_ ? serverName_ : kvU(""));
  if (!text) return kvFailure;
  *value = text;
  *kind = infoText;
  return kvSuccess;
}

int Or7Connection::isBinaryCTypeHandled(int16_t sqlType) {
  // Example: SQL_LONGVARCHAR (-1) and SQL_VARBINARY (-3) lie outside both ranges, so they give 0.
  return (sqlType >= SQL_NUMERIC && sqlType <= SQL_TIMESTAMP) || (sqlType >= SQL_BIT && sqlType <= SQL_BIGINT) ||
         sqlType == 91 || sqlType == 92 || sqlType == 93;
}

KvStatus Or7Connection::expandNativeEscape(KvReplaceString* text, uint32_t argumentLength, EscapeType escapeType,
                                           EscapeFunctionType functionType) {
  return or7ExpandNativeEscape(this, text, argumentLength, escapeType, functionType);
}
