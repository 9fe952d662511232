// SSConnection (ss_connection.h): attributes, logon, the DBPROCESS cache,
// connect options and disconnect.
#include "drivers/sqlserver/connection/ss_connection.h"

#include "base/handles/base_messages.h"
#include "drivers/sqlserver/connection/ss_handlers.h"
#include "drivers/sqlserver/dialogs/ss_dialogs.h"
#include "drivers/sqlserver/sqlserver_message_ids.h"
#include "drivers/sqlserver/sqlserver_messages.h"
#include "drivers/sqlserver/statement/ss_statement.h"
#include "drivers/tsql/tsql_identifiers.h"
#include "drivers/tsql/tsql_message_ids.h"
#include "entry/entry.h"
#include "util/containers/text_convert.h"
#include "util/containers/value_parser.h"
#include "util/error_mark.h"
#include "util/memory/ram.h"
#include "util/os/dblib_init_count.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace {

// DB-Library is initialised once per process and its handlers stay
// installed while any connection of the driver is logged on: they are
// process-wide, and putting back another handler while a second connection
// runs on another thread would lose that connection's errors. For the same
// reason the library is ended (dbexit, which closes every DBPROCESS of the
// process) only once no connection of the driver is logged on, a
// connection with DBInit=0 included: a connection that counted itself as
// a user and goes first leaves its end owed until then.
std::mutex processLock;
uint32_t loggedOnCount = 0;   // connections logged on
uint32_t owedExits = 0;       // users counted by connections gone, not yet taken off

KvStatus freeAndKeep(unsigned char** slot, unsigned char* value) {
  ramFree(*slot);
  *slot = value;
  return kvSuccess;
}

// CursorCacheSize: a number up to 65535.
bool cacheSizeOf(const unsigned char* text, uint16_t* size) {
  if (!text) return false;
  KvErrorMark mark;
  const bool taken = convert(text, size) == kvSuccess;
  mark.dropNew();
  return taken;
}

// A switch of the data source is on when its value starts with 1.
bool switchedOn(const unsigned char* value) { return value && value[0] == '1'; }

}  // namespace

bool SSConnection::setupValueAccepted(const char* key, const unsigned char* value) {
  uint16_t size = 0;
  if (strcasecmp(key, "CursorCacheSize") == 0) return cacheSizeOf(value, &size);
  if (strcasecmp(key, "Database") == 0) return tsqlIsPlainIdentifier(value);
  if (strcasecmp(key, "TwoPhaseCommit") == 0) return ssClientHasCommitService || !switchedOn(value);
  if (strcasecmp(key, "Gateway") == 0) return ssClientHasGatewayRecord || !switchedOn(value);
  return true;
}

SSConnection::SSConnection(BaseEnv* env) : TsqlConnection(env) {
  setQuoteChars('\'', '"', 0);
  // Long values supplied at execution come to the statement in pieces, so
  // that no framework buffer bounds them (the statement writes them into
  // its text).
  addFlags(flagLoginTimeout | flagAsyncEnable | flagQueryTimeout | flagLongDataInPieces);
  setLimits(0, 0, 65534);
  ssInstallInfoTable(this, false);
}

SSConnection::~SSConnection() {
  // A connection freed without a disconnect still leaves no DBPROCESS whose
  // user data points at a record that is gone.
  while (!processes_.empty()) dropProcess(processes_.back().get());
  freeAttributes();
}

void SSConnection::getDllName(unsigned char* buffer, uint32_t size) { entryGetDllName(buffer, size); }

short SSConnection::getDriverResourceStr(uint16_t id, unsigned char* buffer, uint32_t size) {
  return ssLoadString(id, buffer, size);
}

void SSConnection::freeAttributes() {
  freeSharedAttributes();
  ramFree(charConv_);
  charConv_ = nullptr;
}

KvStatus SSConnection::readText(KvValueParser* parser, const char* shortKey, const char* longKey,
                                unsigned char** slot) {
  unsigned char* value = nullptr;
  if (getConnectionValue(parser, shortKey, longKey, nullptr, &value, nullptr) != kvSuccess) return kvFailure;
  if (value && !value[0]) {
    ramFree(value);
    value = nullptr;
  }
  return freeAndKeep(slot, value);
}

KvStatus SSConnection::readFlag(KvValueParser* parser, const char* shortKey, const char* longKey,
                                const char* defaultValue, uint32_t bit) {
  unsigned char* value = nullptr;
  if (getConnectionValue(parser, shortKey, longKey, defaultValue, &value, nullptr) != kvSuccess) return kvFailure;
  if (switchedOn(value))
    options_ |= bit;
  else
    options_ &= ~bit;
  ramFree(value);
  return kvSuccess;
}

KvStatus SSConnection::connectInit(KvValueParser* parser) {
  options_ &= optCountedUser;
  if (readText(parser, "SRVR", "ServerName", &server_) != kvSuccess ||
      readFlag(parser, "GW", "Gateway", "0", optGateway) != kvSuccess)
    return kvFailure;
  if (!(options_ & optGateway) && readText(parser, "DB", "Database", &database_) != kvSuccess) return kvFailure;
  if (readText(parser, "APP", "ApplicationName", &application_) != kvSuccess ||
      readText(parser, "WSID", "WorkstationID", &workstation_) != kvSuccess)
    return kvFailure;
  if (!workstation_ && readText(parser, "WKID", "WorkstationID", &workstation_) != kvSuccess) return kvFailure;
  if (readText(parser, "LANG", "Language", &language_) != kvSuccess) return kvFailure;
  unsigned char* cancel = nullptr;
  if (getConnectionValue(parser, "CAN", "Cancel", "0", &cancel, nullptr) != kvSuccess) return kvFailure;
  if (cancel && cancel[0] == '1') options_ |= optCancel1;
  if (cancel && cancel[0] == '2') options_ |= optCancel2;
  ramFree(cancel);
  if (readFlag(parser, "TPC", "TwoPhaseCommit", "0", optTwoPhaseCommit) != kvSuccess) return kvFailure;
  unsigned char* cache = nullptr;
  if (getConnectionValue(parser, "CCS", "CursorCacheSize", "1", &cache, nullptr) != kvSuccess) return kvFailure;
  uint16_t size = 0;
  if (!cacheSizeOf(cache, &size)) {
    addOdbcError(stateBadConnString, msgSsBadNumber) << kvU("CursorCacheSize") << (cache ? cache : kvU(""));
    ramFree(cache);
    return kvFailure;
  }
  ramFree(cache);
  cacheSize_ = size;
  if (readFlag(parser, "NAPI", "Netapi", "1", optNetapi) != kvSuccess ||
      readText(parser, "CC", "CharConv", &charConv_) != kvSuccess ||
      readFlag(parser, "DBI", "DBInit", "1", optDbInit) != kvSuccess ||
      readFlag(parser, "DTC", "DisableTimestampConvert", "0", optNoTimestampConvert) != kvSuccess)
    return kvFailure;
  return kvSuccess;
}

void SSConnection::installHandlers() {
  if (handlerNesting_++ == 0) {
    dberrhandle(ssErrHandler);
    dbmsghandle(ssMsgHandler);
  }
}

void SSConnection::releaseHandlers() {
  if (handlerNesting_) --handlerNesting_;
}

KvStatus SSConnection::connectLogon() {
  // What FreeTDS's DB-Library cannot do is refused before anything is
  // opened: its commit service only pretends, and it gives no gateway
  // column record.
  if ((options_ & optTwoPhaseCommit) && !ssClientHasCommitService) {
    addOdbcError(stateCannotConnect, msgSsOptionNotAvailable) << kvU("TwoPhaseCommit (Two Phase Commit)");
    return kvFailure;
  }
  if ((options_ & optGateway) && !ssClientHasGatewayRecord) {
    addOdbcError(stateCannotConnect, msgSsOptionNotAvailable) << kvU("Gateway (Using Gateway)");
    return kvFailure;
  }
  if (database_ && !tsqlIsPlainIdentifier(database_)) {
    addOdbcError(stateCannotConnect, msgTsqlBadIdentifier) << database_;
    return kvFailure;
  }
  {
    std::lock_guard<std::mutex> guard(processLock);
    if ((options_ & optDbInit) && !(options_ & optCountedUser)) {
      // The count is the utility library's, shared with every driver in the
      // process that uses DB-Library.
      if (countDBLibInits(1) == 0 && dbinit() == FAIL) {
        (void)countDBLibInits(0);
        addOdbcError(stateGeneral, msgSsInitFailed) << uint32_t(206);
        return kvFailure;
      }
      options_ |= optCountedUser;
    }
    // With DBInit=0 the application initialises DB-Library itself; FreeTDS
    // opens no DBPROCESS (it crashes in dbopen) before that.
    if (!(options_ & optDbInit) && dbgetmaxprocs() <= 0) {
      addOdbcError(stateCannotConnect, msgSsNotInitialised);
      return kvFailure;
    }
    if (!loggedOn_) {
      ++loggedOnCount;
      loggedOn_ = true;
    }
  }
  installHandlers();
  struct Release {
    SSConnection* c;
    ~Release() { c->releaseHandlers(); }
  } release{this};
  if (!login_) login_ = dblogin();
  if (!login_) {
    addOdbcError(stateGeneral, msgSsInitFailed) << uint32_t(304);
    return kvFailure;
  }
  // The framework keeps text in Windows-1252 and converts it for the
  // application; DB-Library converts the server's text to the same, so
  // that widths are characters and nothing is converted twice.
  if (dbsetlname(login_, "CP1252", DBSETCHARSET) == FAIL) {
    addOdbcError(stateGeneral, msgSsInitFailed) << uint32_t(304);
    return kvFailure;
  }
  if (language_) kvIgnoreStatus(dbsetlname(login_, kvC(language_), DBSETNATLANG) == SUCCEED ? kvSuccess : kvFailure);
  if (dbsetlname(login_, getUserId() ? kvC(getUserId()) : "", DBSETUSER) == FAIL ||
      dbsetlname(login_, getPassword() ? kvC(getPassword()) : "", DBSETPWD) == FAIL) {
    addOdbcError(stateGeneral, msgSsInitFailed) << uint32_t(319);
    return kvFailure;
  }
  if (application_ && dbsetlname(login_, kvC(application_), DBSETAPP) == FAIL) {
    addOdbcError(stateGeneral, msgSsInitFailed) << uint32_t(328);
    return kvFailure;
  }
  if (workstation_ && dbsetlname(login_, kvC(workstation_), DBSETHOST) == FAIL) {
    addOdbcError(stateGeneral, msgSsInitFailed) << uint32_t(358);
    return kvFailure;
  }
  if (KvErrorKeeper::getErrorList() && KvErrorKeeper::getErrorList()->getErrorsMix() == mixErrors) return kvFailure;
  SSProcess* process = openProcess();
  if (!process) return kvFailure;
  // The server information, and the session's database when DB-Library's
  // name for it will not do, are read on the logon's DBPROCESS.
  logonProcess_ = process;
  KvStatus loaded = learnLogonDatabase(process);
  if (loaded == kvSuccess) loaded = loadServerInfo();
  logonProcess_ = nullptr;
  if (loaded != kvSuccess) {
    dropProcess(process);
    return kvFailure;
  }
  giveBack(process);
  if (options_ & optGateway) {
    // A gateway offers no query time-out; it answers SQLGetInfo from its
    // own table.
    clearFlags(flagQueryTimeout);
    ssInstallInfoTable(this, true);
  }
  return kvSuccess;
}

SSProcess* SSConnection::openProcess() {
  KvErrorList* list = KvErrorKeeper::getErrorList();
  const uint32_t before = list ? list->getCount() : 0;
  // The login time-out is the process's in DB-Library: each open gives the
  // connection's own just before (an open of another connection at the
  // same moment may still take this one's).
  const SQLULEN loginTimeout = getLoginTimeout();
  dbsetlogintime(loginTimeout > SQLULEN(INT32_MAX) ? INT32_MAX : int(loginTimeout));
  DBPROCESS* handle = dbopen(login_, server_ ? kvC(server_) : nullptr);
  if (!handle) {
    if (!list || list->getCount() == before) addOdbcError(stateCannotConnect);
    return nullptr;
  }
  SSProcess* process = nullptr;
  try {
    processes_.push_back(std::make_unique<SSProcess>(handle));
    process = processes_.back().get();
  } catch (const std::bad_alloc&) {
    dbclose(handle);
    KvErrorKeeper::addMemoryError();
    return nullptr;
  }
  dbsetuserdata(handle, reinterpret_cast<BYTE*>(process));
  // A successful open leaves the server's logon chatter (database and
  // language changed) and nothing the application needs.
  KvErrorKeeper::clearErrorsSince(before);
  dbsetinterrupt(handle, ssCheckInterrupt, ssHandleInterrupt);
  if (database_ && !process->isIn(database_) && useDatabase(process, database_) != kvSuccess) {
    dropProcess(process);
    return nullptr;
  }
  return process;
}

void SSConnection::forget(SSProcess* process) {
  if (isInTransaction(process)) transactionLost_ = true;
  if (process->holder) process->holder->forgetProcess();
  idle_.erase(std::remove(idle_.begin(), idle_.end(), process), idle_.end());
  for (auto it = processes_.begin(); it != processes_.end(); ++it)
    if (it->get() == process) {
      processes_.erase(it);
      return;
    }
}

KvStatus SSConnection::useDatabase(SSProcess* process, const unsigned char* database) {
  if (!tsqlIsPlainIdentifier(database)) {
    addOdbcError(stateGeneral, msgTsqlBadIdentifier) << database;
    return kvFailure;
  }
  process->usedDatabase.clear();
  if (dbuse(process->handle, kvC(database)) == FAIL) {
    KvErrorList* list = KvErrorKeeper::getErrorList();
    if (!list || list->getErrorsMix() == mixNone || list->getErrorsMix() == mixWarnings) addOdbcError(stateGeneral);
    return kvFailure;
  }
  const char* answer = dbname(process->handle);
  process->usedDatabase = kvC(database);
  process->usedDatabaseAnswer = answer ? answer : "";
  return kvSuccess;
}

KvStatus SSConnection::learnLogonDatabase(SSProcess* process) {
  // The database the logon (or the Database attribute's dbuse) made
  // current, as the server spells it. DB-Library knows it from the
  // logon's database change, but may know a long name only in part (FreeTDS
  // keeps 128 characters of it; a TDS 7 change carries 255): a name of that
  // length, or one the driver could not use, is asked of the server whole.
  const char* named = dbname(process->handle);
  std::string name = named ? named : "";
  // DB-Library knows none: the Database attribute's, if any, stands.
  if (name.empty()) return kvSuccess;
  if ((name.size() >= ssMaybeCutName || !tsqlIsPlainIdentifier(kvU(name.c_str()))) && !(options_ & optGateway)) {
    std::string whole;
    const KvErrorMark mark;
    if (oneColumnQuery("select db_name()", 1, &whole) == kvSuccess && !whole.empty()) name = std::move(whole);
    mark.dropNew();
  }
  return learnDatabase(std::move(name));
}

KvStatus SSConnection::askDatabase(SSProcess* process) {
  process->databaseToAsk = false;
  std::vector<std::vector<std::string>> rows;
  const KvErrorMark mark;
  const bool said = queryRowsOn(process, "select db_name()", &rows) == kvSuccess && !rows.empty() &&
                    !rows.front().empty() && !rows.front().front().empty();
  mark.dropNew();
  return said ? learnDatabase(rows.front().front()) : kvSuccess;
}

KvStatus SSConnection::setCurrentDatabase(const unsigned char* name) {
  unsigned char* copy = name ? ramAllocStr(name) : nullptr;
  if (name && !copy) return kvFailure;
  kvIgnoreStatus(freeAndKeep(&database_, copy));
  // SQLGetInfo(SQL_DATABASE_NAME) answers what SQL_CURRENT_QUALIFIER does.
  setDatabaseName(database_);
  return kvSuccess;
}

SSProcess* SSConnection::takeIdle(bool catalog) {
  if (catalog) {
    for (size_t i = 0; i < idle_.size(); ++i) {
      if (isInTransaction(idle_[i])) continue;
      SSProcess* process = idle_[i];
      idle_.erase(idle_.begin() + long(i));
      return process;
    }
    return nullptr;
  }
  for (SSProcess* process : transactionList())
    if (!process->holder) return process;
  if (idle_.empty()) return nullptr;
  SSProcess* process = idle_.back();
  idle_.pop_back();
  return process;
}

void SSConnection::giveBack(SSProcess* process) {
  if (!process) return;
  process->holder = nullptr;
  if (isInTransaction(process)) return;
  if (idle_.size() < cacheSize_ && !dbdead(process->handle)) {
    idle_.push_back(process);
    return;
  }
  dropProcess(process);
}

void SSConnection::dropProcess(SSProcess* process) {
  if (!process) return;
  installHandlers();
  dbclose(process->handle);
  releaseHandlers();
  forget(process);
}

void SSConnection::releaseResults(SSProcess* record) {
  if (!record) return;
  DBPROCESS* process = record->handle;
  if (dbdead(process)) return;
  if (options_ & optCancel1) {
    dbcancel(process);
    return;
  }
  // The results are read to their end under a private list: what the
  // server says about rows nobody reads is not the application's news.
  const KvPrivateErrorList quiet;
  for (uint32_t guard = 0; guard < 1000000; ++guard) {
    STATUS row;
    do {
      row = dbnextrow(process);
      if (getYieldMode() != 1) yield();
    } while (row != NO_MORE_ROWS && row != FAIL && !dbdead(process));
    const DBRETCODE result = dbresults(process);
    if (result == NO_MORE_RESULTS || result == FAIL || dbdead(process)) break;
  }
}

void SSConnection::closeProcess(SSProcess* process) {
  if (!process) return;
  KvErrorList* list = KvErrorKeeper::getErrorList();
  const uint32_t before = list ? list->getCount() : 0;
  installHandlers();
  releaseResults(process);
  dbclose(process->handle);
  releaseHandlers();
  ssWarningsFrom(before);
  forget(process);
}

KvStatus SSConnection::queryRows(const char* text, std::vector<std::vector<std::string>>* rows) {
  return queryRowsOn(logonProcess_, text, rows);
}

KvStatus SSConnection::queryRowsOn(SSProcess* on, const char* text, std::vector<std::vector<std::string>>* rows) {
  rows->clear();
  installHandlers();
  SSProcess* record = on ? on : openProcess();
  DBPROCESS* process = record ? record->handle : nullptr;
  KvStatus status = process ? kvSuccess : kvFailure;
  if (status == kvSuccess && (dbcmd(process, text) == FAIL || dbsqlexec(process) == FAIL || dbresults(process) == FAIL))
    status = kvFailure;
  if (status == kvSuccess && dbnumcols(process) > 0) {
    STATUS row;
    while ((row = dbnextrow(process)) != NO_MORE_ROWS && row != FAIL && rows->size() < 10000) {
      std::vector<std::string> values;
      for (int column = 1; column <= dbnumcols(process); ++column) {
        std::string value;
        ssColumnText(process, column, &value);
        values.push_back(std::move(value));
      }
      rows->push_back(std::move(values));
    }
    if (row == FAIL) status = kvFailure;
  }
  if (on)
    releaseResults(record);
  else if (record)
    closeProcess(record);
  releaseHandlers();
  if (status != kvSuccess && !KvErrorKeeper::errorStands()) addOdbcError(stateGeneral);
  return status != kvSuccess || KvErrorKeeper::errorStands() ? kvFailure : kvSuccess;
}

KvStatus SSConnection::logonPrompt(KvWindow* parent, int* shown) { return ssLogonPrompt(this, parent, shown); }

KvStatus SSConnection::setWorkstation(const unsigned char* name) {
  unsigned char* copy = name ? ramAllocStr(name) : nullptr;
  if (name && !copy) return kvFailure;
  return freeAndKeep(&workstation_, copy);
}

TsqlEscapeRules SSConnection::escapeRules() const {
  TsqlEscapeRules rules;
  rules.dialect = tsqlSqlServer;
  rules.gateway = (options_ & optGateway) != 0;
  rules.timestampConvert = !(options_ & optNoTimestampConvert);
  return rules;
}

bool SSConnection::otherStatementActive(const SSStatement* except) {
  KvList& list = getStatements();
  for (uint32_t i = 0; i < list.getCount(); ++i) {
    SSStatement* statement = static_cast<SSStatement*>(list.getNodeAtPos(i));
    if (!statement || statement == except || !statement->getProcess()) continue;
    if ((statement->getFlags() & BaseStatement::flagColumnsKnown) && statement->getFieldCount() > 0 &&
        statement->getCursorState() == cursorOpen)
      return true;
  }
  return false;
}

KvStatus SSConnection::getConnectOption(uint16_t option, void* value) {
  if (option == SQL_CURRENT_QUALIFIER && !(options_ & optGateway)) {
    if (refuseUnknownDatabase() != kvSuccess) return kvFailure;
    return putCurrentQualifier(value);
  }
  return BaseConnection::getConnectOption(option, value);
}

KvStatus SSConnection::setConnectOption(uint16_t option, SQLULEN value) {
  if (option == SQL_CURRENT_QUALIFIER && !(options_ & optGateway)) {
    const unsigned char* name = reinterpret_cast<const unsigned char*>(value);
    if (!tsqlIsPlainIdentifier(name)) {
      addOdbcError(stateArgumentValue, msgTsqlBadIdentifier) << (name ? name : kvU(""));
      return kvFailure;
    }
    unkeptDatabase_.clear();
    return setCurrentDatabase(name);
  }
  if (option == SQL_AUTOCOMMIT && value == SQL_AUTOCOMMIT_OFF && !(options_ & optTwoPhaseCommit) &&
      otherStatementActive(nullptr)) {
    uint32_t active = 0;
    KvList& list = getStatements();
    for (uint32_t i = 0; i < list.getCount(); ++i) {
      SSStatement* statement = static_cast<SSStatement*>(list.getNodeAtPos(i));
      if (statement && statement->getProcess() && statement->getCursorState() == cursorOpen) ++active;
    }
    if (active > 1) {
      addOdbcError(stateGeneral, msgSsOneActiveStatement);
      return kvFailure;
    }
  }
  return BaseConnection::setConnectOption(option, value);
}

KvStatus SSConnection::setToAllocatedState() {
  KvStatus status = kvSuccess;
  if (login_) {
    installHandlers();
    if (commitService_) {
      kvIgnoreStatus(abort_xact(commitService_, transactionId_) == SUCCEED ? kvSuccess : kvFailure);
      closeCommitService();
    }
    // Every DBPROCESS goes, those statements still hold too: the
    // connection's transactions end with them, and the statements forget
    // theirs.
    while (!processes_.empty()) closeProcess(processes_.back().get());
    transactionsBegun_ = 0;
    transactionLost_ = false;
    unkeptDatabase_.clear();
    dbloginfree(login_);
    login_ = nullptr;
    releaseHandlers();
  }
  {
    std::lock_guard<std::mutex> guard(processLock);
    if (options_ & optCountedUser) {
      options_ &= ~uint32_t(optCountedUser);
      ++owedExits;
    }
    if (loggedOn_) {
      loggedOn_ = false;
      --loggedOnCount;
    }
    if (loggedOnCount == 0) {
      dberrhandle(nullptr);
      dbmsghandle(nullptr);
      for (; owedExits > 0; --owedExits)
        if (countDBLibInits(0) == 0) dbexit();
    }
  }
  handlerNesting_ = 0;
  freeAttributes();
  setDatabaseName(nullptr);
  transactionName_.clear();
  transactionId_ = 0;
  browseLevel_ = 0;
  if (options_ & optGateway) ssInstallInfoTable(this, false);
  clearServerInfo();
  options_ &= ~uint32_t(optNoTimestampConvert);
  return status;
}
