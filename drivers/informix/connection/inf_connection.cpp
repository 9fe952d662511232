// InfConnection: keys, logon and disconnect, transactions and isolation,
// SQLGetInfo items asked of the driver, and the library's errors. The
// prompting and browse-connect steps are in inf_logon.cpp.
#include "drivers/informix/connection/inf_connection.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "base/setup/base_setup.h"
#include "base/statement/base_statement.h"
#include "drivers/informix/connection/inf_errors.h"
#include "drivers/informix/connection/inf_info.h"
#include "drivers/informix/escapes/inf_escapes.h"
#include "drivers/informix/informix_messages.h"
#include "drivers/informix/statement/inf_statement.h"
#include "util/containers/value_parser.h"
#include "util/os/bos.h"
#include "util/profiles/profile.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// The bytes _rgetmsg writes a message into.
enum : int32_t { messageBytes = 512 };
// The buffers of the logon's single-row queries: a user name of up to 8
// characters, a user type of 1, a version of up to 4.
enum : uint32_t { userBytes = 9, userTypeBytes = 2, versionBytes = 5 };

// The client's profile file, from whose INET_CONNECTION section readClientPassword reads the
// passwd entry.
const unsigned char* const clientIni = kvU("informix.ini");

// A null value gives an empty string, which fillConnectBlock then leaves unset in the connect
// block.
std::string valueOf(const unsigned char* text) { return text ? kvC(text) : ""; }

// A switch's value is the value of its setup list: "0 - Close" is "0".
std::string switchOf(const unsigned char* text) {
  // Only the first BaseSetupListValueLength characters are kept, so "0 - Close" becomes "0". A
  // null value gives an empty string.
  return text ? std::string(kvC(text), BaseSetupListValueLength(text)) : "";
}

// The driver's own connection option: cursor stability on or off.
const BaseOptionRow infOptionRows[] = {
    {InfConnection::optionCursorStability, optionNumber},
};

}  // namespace

// The OnLine type table is the starting choice; connectLogon replaces it with the SE table once
// the opened database reports an SE engine.
InfConnection::InfConnection(BaseEnv* env) : BaseConnection(env) {
  declareOptions(infOptionRows, uint16_t(sizeof(infOptionRows) / sizeof(infOptionRows[0])));
  setInfoChain(&infInfoTable);
  setTypeTable(infOnLineTypes, infOnLineTypeCount);
  addFlags(capabilities);
  setLimits(0, 0, 2147483647);
}

InfConnection::~InfConnection() {
  if (context_) {
    // A connection freed without a disconnect still lets its context go.
    InfClient client;
    // releaseContext makes context_ current and ends it with _wsqlexit, leaving no context current
    // and needs-connect set.
    client.releaseContext(context_);
    context_ = nullptr;
  }
}

// The module is found by the address of infLoadString. When the lookup fails, the last error is
// cleared and the name stays empty. A size of 0 writes nothing; otherwise the name is cut to size
// - 1 bytes and always terminated, so size 5 turns "abcdefg" into "abcd".
void InfConnection::getDllName(unsigned char* buffer, uint32_t size) {
  unsigned char name[bosNameBytes];
  name[0] = 0;
  if (bosGetModuleName(reinterpret_cast<const void*>(&infLoadString), name) != kvSuccess)
    KvErrorKeeper::clearLastError();
  if (size == 0) return;
  std::strncpy(kvC(buffer), kvC(name), size - 1);
  buffer[size - 1] = 0;
}

short InfConnection::getDriverResourceStr(uint16_t id, unsigned char* buffer, uint32_t size) {
  return infLoadString(id, buffer, size);
}

// Keys are compared without regard to case. Only these four keys are held to infConnectFieldChars
// (18) characters here, and a null value passes. Password and every other key are accepted here,
// though fillConnectBlock still refuses an over-long password at connect.
bool InfConnection::setupValueAccepted(const char* key, const unsigned char* value) {
  for (const char* field : {"HostName", "LogonID", "Service", "Protocol"})
    if (strcasecmp(key, field) == 0) return !value || std::strlen(kvC(value)) <= size_t(infConnectFieldChars);
  return true;
}

// The Database key is read first. infDatabaseFromIni is set only when a non-empty name came back
// with source 1, and cleared in every other case. A failed read of any key returns kvFailure,
// leaving set whatever fields were already read.
KvStatus InfConnection::connectInit(KvValueParser* parser) {
  informixFlags_ &= ~uint32_t(infPasswordNeeded);
  struct Key {
    const char* shortKey;
    const char* longKey;
    const char* defaultValue;
    std::string* out;
    bool isSwitch;
  };
  // Each key is looked up by its short and long name. The three switches default to "0" and keep
  // only their list value; the plain keys become empty when absent.
  const Key keys[] = {
      {"HOST", "HostName", nullptr, &host_, false},
      {"SERV", "Service", nullptr, &service_, false},
      {"PRO", "Protocol", nullptr, &protocol_, false},
      {"CB", "CursorBehavior", "0", &cursorBehavior_, true},
      {"IQ", "IdentifierQuote", "0", &identifierQuote_, true},
      {"SAT", "ShowAllTables", "0", &showAllTables_, true},
  };
  unsigned char* value = nullptr;
  uint16_t source = 2;
  if (getConnectionValue(parser, "DB", "Database", nullptr, &value, &source) != kvSuccess) return kvFailure;
  if (value && value[0]) setDatabaseName(value);
  if (value && value[0] && source == 1) {
    informixFlags_ |= infDatabaseFromIni;
  } else {
    informixFlags_ &= ~uint32_t(infDatabaseFromIni);
  }
  ramFree(value);
  for (const Key& key : keys) {
    value = nullptr;
    if (getConnectionValue(parser, key.shortKey, key.longKey, key.defaultValue, &value, nullptr) != kvSuccess)
      return kvFailure;
    *key.out = key.isSwitch ? switchOf(value) : valueOf(value);
    ramFree(value);
  }
  return kvSuccess;
}

// The profile default is an empty text, so a missing or empty passwd entry both set
// infPasswordNeeded. The flag is never cleared here; connectInit clears it.
void InfConnection::readClientPassword() {
  unsigned char password[20];
  password[0] = 0;
  ntGetProfileString(kvU("INET_CONNECTION"), kvU("passwd"), kvU(""), password, sizeof(password), clientIni);
  if (!password[0]) informixFlags_ |= infPasswordNeeded;
}

// The block is zeroed, then each field starts as the client's null text, with length 255 where the
// field has a length byte. An empty value therefore leaves the field unset. A value over 18
// characters raises msgInfValueTooLong, naming the key and the limit, and returns with the block
// partly filled. For example, host "srv1" gives host "srv1" with a terminator and hostLength 4.
// Service and protocol carry no length byte.
KvStatus InfConnection::fillConnectBlock(InfConnectBlock* block) {
  struct Field {
    const char* key;  // the name the message gives the value by
    std::string value;
    char* text;
    uint8_t* length;
  };
  std::memset(block, 0, sizeof(*block));
  Field fields[] = {
      {"HostName", host_, block->host, &block->hostLength},
      {"LogonID", valueOf(getUserId()), block->user, &block->userLength},
      {"Password", valueOf(getPassword()), block->password, &block->passwordLength},
      {"Service", service_, block->service, nullptr},
      {"Protocol", protocol_, block->protocol, nullptr},
  };
  for (Field& field : fields) {
    // This runs before the empty check, so a field the caller left empty still holds the null text
    // rather than the zero from memset.
    rsetnull(infHostChar, field.text);
    if (field.length) *field.length = infConnectNoValue;
    if (field.value.empty()) continue;
    if (field.value.size() > size_t(infConnectFieldChars)) {
      addOdbcError(stateGeneral, msgInfValueTooLong) << kvU(field.key) << uint32_t(infConnectFieldChars);
      return kvFailure;
    }
    // The conversion to the data source's character set works on the Field's own copy, so host_,
    // service_ and protocol_ keep their driver-side text.
    if (toDataSource(SQL_CHAR, &field.value[0], uint32_t(field.value.size())) != kvSuccess) return kvFailure;
    std::memcpy(field.text, field.value.data(), field.value.size());
    field.text[field.value.size()] = 0;
    if (field.length) *field.length = uint8_t(field.value.size());
  }
  return kvSuccess;
}

// Runs a one-row query into a blank-padded host CHAR buffer; bytes sets sqllen, capped at the
// buffer's 32. A negative SQLCODE is raised as an error. SQLCODE 100 succeeds with found false; a
// NULL succeeds with found true and an empty text. For example, with userBytes 9 the user "scott"
// arrives padded to "scott   " and comes out as "scott", converted to the driver's character set.
KvStatus InfConnection::selectText(InfClient& client, const char* sql, uint32_t bytes, std::string* text, bool* found) {
  char buffer[32];
  int16_t indicator = 0;
  std::memset(buffer, 0, sizeof(buffer));
  InfSqlvar entry{};
  entry.sqltype = infHostChar;
  entry.sqllen = int32_t(bytes < sizeof(buffer) ? bytes : sizeof(buffer));
  entry.sqldata = buffer;
  entry.sqlind = &indicator;
  InfSqlda output{1, &entry};
  *found = false;
  text->clear();
  client.selectOne(sql, &output);
  const int32_t code = client.sqlcode();
  if (code < 0) return raiseClientError(client, stateGeneral);
  if (code == infSqlNotFound) return kvSuccess;
  *found = true;
  if (indicator < 0) return kvSuccess;
  // The last byte is forced to zero, and strnlen is bounded by sqllen, so a buffer the library
  // filled without a terminator still ends inside it.
  buffer[sizeof(buffer) - 1] = 0;
  size_t length = strnlen(buffer, size_t(entry.sqllen));
  while (length && buffer[length - 1] == ' ') --length;
  text->assign(buffer, length);
  if (!text->empty() && toDriver(SQL_CHAR, &(*text)[0], uint32_t(text->size())) != kvSuccess) return kvFailure;
  return kvSuccess;
}

// The steps run in a fixed order. First the database name is checked. Then, under a lock-holding
// InfClient with no context switched in, the block is filled, any earlier context is released and
// a new one is made. Next the database is opened and its sqlwarn flags read. Last come the type
// table, the default isolation, the user name, the user type and the server version.
KvStatus InfConnection::connectLogon() {
  const unsigned char* database = getDatabaseName();
  if (!database || !database[0]) {
    addOdbcError(stateGeneral, msgConnectInfoMissing);
    return kvFailure;
  }
  {
    InfClient client;
    if (fillConnectBlock(client.connectBlock()) != kvSuccess) return kvFailure;
    if (context_) {
      client.releaseContext(context_);
      context_ = nullptr;
    }
    // The connect failure is reported as msgInfConnectFailed, and as the library's native error as
    // well when the SQLCODE is negative.
    context_ = client.makeContext();
    if (!context_) {
      addOdbcError(stateGeneral, msgInfConnectFailed);
      return client.sqlcode() < 0 ? raiseClientError(client, stateGeneral) : kvFailure;
    }
  }
  // A copy is converted, so the stored database name keeps the driver's character set.
  std::string name = kvC(database);
  if (toDataSource(SQL_CHAR, &name[0], uint32_t(name.size())) != kvSuccess) return kvFailure;
  InfClient client(context_);
  {
    client.database(name.c_str());
    if (client.sqlcode() < 0) return raiseClientError(client, stateGeneral);
    const InfSqlca& sqlca = client.sqlca();
    // databaseOpen_ is set before anything else can fail, so that setToAllocatedState closes the
    // database during the clean-up of a connect that fails later.
    databaseOpen_ = true;
    if (sqlca.sqlwarn[infWarnOnLine] == 'W') {
      informixFlags_ |= infOnLine;
    } else {
      informixFlags_ &= ~uint32_t(infOnLine);
    }
    if (sqlca.sqlwarn[infWarnAnsi] == 'W') {
      informixFlags_ |= infAnsi;
    } else {
      informixFlags_ &= ~uint32_t(infAnsi);
    }
  }
  if (isOnLine()) {
    setTypeTable(infOnLineTypes, infOnLineTypeCount);
  } else {
    setTypeTable(infSeTypes, infSeTypeCount);
  }
  // This matches the level the server starts with; applyIsolation compares against it and sends
  // nothing when a request asks for the same level.
  isolation_ = isAnsi() ? isolationRepeatableRead : isolationCommittedRead;
  std::string user;
  bool found = false;
  // userId_ is replaced only by a non-empty name that was found. When the copy cannot be
  // allocated, the old userId_ stays.
  if (selectText(client, "SELECT DISTINCT USER FROM INFORMIX . SYSUSERS", userBytes, &user, &found) != kvSuccess)
    return kvFailure;
  if (found && !user.empty()) {
    unsigned char* copy = ramAllocStr(kvU(user.c_str()));
    if (!copy) return kvFailure;
    ramFree(userId_);
    userId_ = copy;
  }
  if (selectText(client, "SELECT USERTYPE FROM INFORMIX . SYSUSERS WHERE USERNAME = USER", userTypeBytes,
                 &userType_, &found) != kvSuccess)
    return kvFailure;
  // At most one character is kept, whatever the row held.
  if (userType_.size() > 1) userType_.resize(1);
  std::string version;
  return serverVersion(&version);
}

// The query runs at most once per connection, and only with a context and an open database;
// otherwise the cached text, possibly empty, is returned. versionRead_ is set only after a
// successful read, so a failed read is tried again on the next call. With versionBytes 5, up to 4
// characters are kept.
KvStatus InfConnection::serverVersion(std::string* version) {
  if (!versionRead_ && context_ && databaseOpen_) {
    bool found = false;
    InfClient client(context_);
    if (selectText(client, "SELECT OWNER FROM INFORMIX . SYSTABLES WHERE TABID = 99", versionBytes,
                   &serverVersion_, &found) != kvSuccess)
      return kvFailure;
    versionRead_ = true;
  }
  *version = serverVersion_;
  return kvSuccess;
}

// status carries a failed read, so a caller can tell "not version 4" apart from a failure. The
// result is true only when the first character is '4'.
bool InfConnection::isVersion4(KvStatus* status) {
  std::string version;
  *status = serverVersion(&version);
  return *status == kvSuccess && !version.empty() && version[0] == '4';
}

// Every setting is reset whatever the close returned: switches go to "0" and isolation to
// committed read. The status from a failed close in the clean-up branch is still returned.
KvStatus InfConnection::setToAllocatedState() {
  KvStatus status = kvSuccess;
  if (context_) {
    InfClient client(context_);
    if (databaseOpen_ && isConnected()) {
      // A database that stays open keeps the connection, context, settings
      // and all: the disconnect has not happened.
      if (closeDatabaseToDisconnect(client) != kvSuccess) return kvFailure;
    } else if (databaseOpen_) {
      // The clean-up of a connect that failed after the database opened:
      // the context goes whatever the database said, so that the
      // connection can connect again.
      client.closeDatabase();
      if (client.sqlcode() < 0) status = raiseClientError(client, stateTxnState);
    }
    client.releaseContext(context_);
    context_ = nullptr;
  }
  databaseOpen_ = false;
  informixFlags_ = 0;
  host_.clear();
  service_.clear();
  protocol_.clear();
  userType_.clear();
  serverVersion_.clear();
  versionRead_ = false;
  cursorBehavior_ = "0";
  identifierQuote_ = "0";
  showAllTables_ = "0";
  isolation_ = isolationCommittedRead;
  return status;
}

// When the ANSI commit fails, the close is not tried, and the SQLCODE is the commit's. A failed
// close is raised with stateTxnState and a failed commit with stateGeneral. A broken link or
// missing connection becomes a stateDisconnectError warning with success, so the disconnect still
// goes ahead.
KvStatus InfConnection::closeDatabaseToDisconnect(InfClient& client) {
  // An ANSI database is always in a transaction: its work is committed
  // first, as leaving it would commit it.
  bool committed = true;
  if (isAnsi()) {
    client.commit();
    committed = client.sqlcode() >= 0;
  }
  if (committed) client.closeDatabase();
  const int32_t code = client.sqlcode();
  if (code >= 0) return kvSuccess;
  if (code != infLinkBroken && code != infNoConnection)
    return raiseClientError(client, committed ? stateTxnState : stateGeneral);
  std::string text;
  if (clientErrorText(client, &text) != kvSuccess) return kvFailure;
  addNativeWarning(stateDisconnectError, code, kvU(text.c_str()));
  return kvSuccess;
}

// sqlerrm is read no further than its 72 bytes. When _rgetmsg fails or gives an empty text, the
// message becomes, for example, "Server error -206." for code -206. The parameter is then merged
// in by infMessageWithParameter, and the result is converted to the driver's character set.
KvStatus InfConnection::clientErrorText(InfClient& client, std::string* text) {
  const int32_t code = client.sqlcode();
  const InfSqlca& sqlca = client.sqlca();
  const std::string parameter(sqlca.sqlerrm, strnlen(sqlca.sqlerrm, sizeof(sqlca.sqlerrm)));
  char message[messageBytes];
  message[0] = 0;
  if (client.messageText(code, message, messageBytes) != 0 || !message[0])
    std::snprintf(message, sizeof(message), "Server error %d.", int(code));
  message[messageBytes - 1] = 0;
  *text = infMessageWithParameter(message, parameter);
  if (!text->empty() && toDriver(SQL_CHAR, &(*text)[0], uint32_t(text->size())) != kvSuccess) return kvFailure;
  return kvSuccess;
}

// Always returns kvFailure, so callers can return its result directly. The SQLSTATE is the one
// infSqlStateOf picks for the code, given defaultState.
KvStatus InfConnection::raiseClientError(InfClient& client, uint16_t defaultState) {
  const int32_t code = client.sqlcode();
  std::string text;
  if (clientErrorText(client, &text) != kvSuccess) return kvFailure;
  addNativeError(infSqlStateOf(code, defaultState), code, kvU(text.c_str()));
  return kvFailure;
}

// ---------------------------------------------------------------- transactions

KvStatus InfConnection::checkContext() {
  // context_ is null before a logon and after setToAllocatedState; the library is never reached
  // then.
  if (context_) return kvSuccess;
  addOdbcError(stateNotConnected);
  return kvFailure;
}

KvStatus InfConnection::startTransaction() {
  if (checkContext() != kvSuccess) return kvFailure;
  // An ANSI database is always in a transaction, so BEGIN WORK is not sent.
  if (isAnsi()) return kvSuccess;
  InfClient client(context_);
  client.beginWork();
  return client.sqlcode() < 0 ? raiseClientError(client, stateGeneral) : kvSuccess;
}

KvStatus InfConnection::endTransaction(uint16_t type) {
  if (checkContext() != kvSuccess) return kvFailure;
  // Closing happens before the commit or rollback is sent; if forEach reports a failed close,
  // nothing is sent.
  if (isAnsi() && !keepsCursors()) {
    // An ANSI database ends its transaction with every cursor of the
    // connection closed first.
    const bool closed = statements_.forEach<BaseStatement>(
        [](BaseStatement* s) { return static_cast<InfStatement*>(s)->closeCursor() == kvSuccess; });
    if (!closed) return kvFailure;
  }
  InfClient client(context_);
  // Any type other than SQL_ROLLBACK commits.
  if (type == SQL_ROLLBACK) {
    client.rollback();
  } else {
    client.commit();
  }
  return client.sqlcode() < 0 ? raiseClientError(client, stateGeneral) : kvSuccess;
}

// ---------------------------------------------------------------- isolation

const char* InfConnection::isolationText(int32_t code) {
  switch (code) {
    case isolationDirtyRead: return " SET ISOLATION TO DIRTY READ";
    case isolationCommittedRead: return " SET ISOLATION TO COMMITTED READ";
    case isolationCursorStability: return " SET ISOLATION TO CURSOR STABILITY";
    // Reached by isolationRepeatableRead and by any code not listed above.
    default: return " SET ISOLATION TO REPEATABLE READ";
  }
}

int32_t InfConnection::isolationCode(SQLULEN value) {
  // An ODBC value outside these four gives -1, which setConnectOption answers with
  // msgInfIsolationValue.
  switch (value) {
    case SQL_TXN_READ_UNCOMMITTED: return isolationDirtyRead;
    case SQL_TXN_READ_COMMITTED: return isolationCommittedRead;
    case SQL_TXN_SERIALIZABLE: return isolationRepeatableRead;
    case txnCursorStability: return isolationCursorStability;
    default: return -1;
  }
}

KvStatus InfConnection::applyIsolation(int32_t code) {
  if (code == isolation_) return kvSuccess;
  if (checkContext() != kvSuccess) return kvFailure;
  InfClient client(context_);
  client.statement(isolationText(code));
  if (client.sqlcode() < 0) return raiseClientError(client, stateGeneral);
  // isolation_ changes only after the server accepted the statement, so a failed SET leaves the
  // recorded level as it was.
  isolation_ = code;
  return kvSuccess;
}

KvStatus InfConnection::setConnectOption(uint16_t option, SQLULEN value) {
  if (option == SQL_TXN_ISOLATION) {
    // Informix-SE has one level: accepted, nothing sent.
    if (!isOnLine()) return kvSuccess;
    const int32_t code = isolationCode(value);
    if (code < 0) {
      addOdbcError(stateArgumentValue, msgInfIsolationValue) << uint32_t(value);
      return kvFailure;
    }
    if (applyIsolation(code) != kvSuccess) return kvFailure;
    // The base class records the value only after the server has changed level.
    return BaseConnection::setConnectOption(option, value);
  }
  if (option == optionCursorStability) {
    // The option is ignored on SE, and when the level is dirty read or repeatable read. Otherwise
    // it toggles between cursor stability and committed read: at committed read, a value of 1
    // sends SET ISOLATION TO CURSOR STABILITY.
    if (isolation_ == isolationDirtyRead || isolation_ == isolationRepeatableRead || !isOnLine()) return kvSuccess;
    return applyIsolation(value ? isolationCursorStability : isolationCommittedRead);
  }
  return BaseConnection::setConnectOption(option, value);
}

KvStatus InfConnection::getConnectOption(uint16_t option, void* value) {
  if (option == optionCursorStability) {
    // Reports 1 only while the level is cursor stability; a null value buffer is accepted and left
    // alone.
    if (value) *static_cast<SQLULEN*>(value) = isolation_ == isolationCursorStability ? 1 : 0;
    return kvSuccess;
  }
  return BaseConnection::getConnectOption(option, value);
}

// ---------------------------------------------------------------- SQLGetInfo

KvStatus InfConnection::getAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind) {
  // A numeric answer travels inside the pointer itself; kind tells the caller how to read it.
  auto number = [&](uint32_t n, BaseInfoValType k) {
    *value = reinterpret_cast<void*>(uintptr_t(n));
    *kind = k;
    return kvSuccess;
  };
  auto text = [&](const std::string& t) {
    unsigned char* copy = ramAllocStr(kvU(t.c_str()));
    if (!copy) return kvFailure;
    *value = copy;
    *kind = infoText;
    return kvSuccess;
  };
  switch (type) {
    case SQL_DBMS_VER: {
      std::string version;
      if (serverVersion(&version) != kvSuccess) return kvFailure;
      // "0%02s.0000": the version in at least two places, zeros in front.
      version = version.substr(0, versionBytes - 1);
      // For example, version "5" becomes "05", so the answer is "005.0000"; "7.31" stays as it is
      // and gives "07.31.0000".
      if (version.size() < 2) version.insert(0, 2 - version.size(), '0');
      return text("0" + version + ".0000");
    }
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR: return number(keepsCursors() ? SQL_CB_PRESERVE : SQL_CB_CLOSE, infoU16);
    case SQL_DEFAULT_TXN_ISOLATION:
      return number(isOnLine() ? SQL_TXN_READ_COMMITTED : SQL_TXN_READ_UNCOMMITTED, infoMask);
    // A single blank is given when identifiers are not quoted.
    case SQL_IDENTIFIER_QUOTE_CHAR: return text(isAnsi() || quotesIdentifiers() ? "`" : " ");
    case SQL_TXN_ISOLATION_OPTION:
      return number(isOnLine() ? SQL_TXN_READ_UNCOMMITTED | SQL_TXN_READ_COMMITTED | SQL_TXN_SERIALIZABLE
                               : SQL_TXN_READ_UNCOMMITTED,
                    infoMask);
    case SQL_MAX_COLUMNS_IN_INDEX: return number(isOnLine() ? 16 : 8, infoU16);
    case SQL_MAX_INDEX_SIZE: return number(isOnLine() ? 255 : 120, infoU32);
    case 1024: return number(isolation_ == isolationCommittedRead ? 0 : 1, infoU16);
    // Any other item asked of the driver is answered with an empty text.
    default: return text("");
  }
}

int InfConnection::isBinaryCTypeHandled(int16_t sqlType) {
  // Types are compared after BaseOdbc2SqlType maps them. Only these eight give 1.
  switch (BaseOdbc2SqlType(sqlType)) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_DATE:
    case SQL_TIMESTAMP:
    case SQL_BIGINT: return 1;
    default: return 0;
  }
}

KvStatus InfConnection::expandNativeEscape(KvReplaceString* text, uint32_t argumentLength, EscapeType escapeType,
                                           EscapeFunctionType functionType) {
  // The current database name goes along with the text to be expanded.
  return infExpandNativeEscape(this, getDatabaseName(), text, argumentLength, escapeType, functionType);
}
