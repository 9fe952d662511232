// SybConnection (syb_connection.h): attributes, logon with the character-set
// fallback, the current database, connect options, transactions and
// disconnect.
#include "drivers/sybase/connection/syb_connection.h"

#include "base/handles/base_messages.h"
#include "drivers/sybase/connection/syb_callbacks.h"
#include "drivers/sybase/connection/syb_charset.h"
#include "drivers/sybase/dialogs/syb_dialogs.h"
#include "drivers/sybase/statement/syb_rules.h"
#include "drivers/sybase/statement/syb_statement.h"
#include "drivers/sybase/sybase_message_ids.h"
#include "drivers/sybase/sybase_messages.h"
#include "drivers/tsql/tsql_identifiers.h"
#include "drivers/tsql/tsql_message_ids.h"
#include "entry/entry.h"
#include "util/containers/text_convert.h"
#include "util/containers/value_parser.h"
#include "util/error_mark.h"
#include "util/memory/ram.h"
#include "util/os/bos.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

// The character set the framework keeps text in: without a Charset
// attribute the client library converts to it, so that widths are
// characters and nothing is converted twice.
constexpr const char* frameworkCharset = "cp1252";

// The server's answers to a COMMIT or ROLLBACK without a transaction.
constexpr int32_t msgCommitWithoutTransaction = 3902;
constexpr int32_t msgRollbackWithoutTransaction = 3903;

// The position at which a step's new messages start: the caller takes it before the step and
// compares after. It is 0 when the thread has no error list.
uint32_t errorCount() {
  KvErrorList* list = KvErrorKeeper::getErrorList();
  return list ? list->getCount() : 0;
}

// True only for an error that is not a warning at or after position before; warnings alone never
// make a step fail.
bool newErrorSince(uint32_t before) {
  KvErrorList* list = KvErrorKeeper::getErrorList();
  if (!list) return false;
  for (uint32_t i = before; i < list->getCount(); ++i)
    if (KvError* error = list->getErrorAtPos(i); error && !error->isWarning()) return true;
  return false;
}

// ASCII case folding through tolower; strings of different lengths never match.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Replaces *slot with a copy of value. A null or empty value leaves the slot null. The old value
// is freed only once the copy exists, so an allocation failure leaves the slot as it was.
KvStatus keep(unsigned char** slot, const unsigned char* value) {
  unsigned char* copy = value && value[0] ? ramAllocStr(value) : nullptr;
  if (value && value[0] && !copy) return kvFailure;
  ramFree(*slot);
  *slot = copy;
  return kvSuccess;
}

// The outer-join rewrite stops at COMPUTE as at the clauses it knows.
const unsigned char computeStopWords[] = "COMPUTE\0";

// A numeric setting: digits only, at most most.
bool numberSetting(const char* text, uint32_t most, uint32_t* out) {
  // Digits only; a null or empty text is refused. A digit is taken only while the number is still
  // at most most, so the product stays below 10 * most + 10 and cannot overflow. For example, with
  // most 10000, "100001" reaches 100001 and is refused at the end.
  uint32_t number = 0;
  bool ok = text && *text;
  for (const char* p = text; ok && *p; ++p) {
    if (*p < '0' || *p > '9' || number > most) ok = false;
    else number = number * 10 + uint32_t(*p - '0');
  }
  if (!ok || number > most) return false;
  *out = number;
  return true;
}

}  // namespace

// ArraySize needs digits up to 10000, and here 0 passes as well; Database needs a plain
// identifier. InterfacesFile is accepted only empty unless the linked library reads it; every
// other key passes.
bool SybConnection::setupValueAccepted(const char* key, const unsigned char* value) {
  uint32_t number = 0;
  if (strcasecmp(key, "ArraySize") == 0) return numberSetting(kvC(value), 10000, &number);
  if (strcasecmp(key, "Database") == 0) return tsqlIsPlainIdentifier(value);
  if (strcasecmp(key, "InterfacesFile") == 0) return sybClientReadsIfile || !value || !value[0];
  return true;
}

bool sybIsUtf8Charset(const std::string& name) {
  return sameIgnoringCase(name, "utf8") || sameIgnoringCase(name, "utf-8");
}

// The order is the Charset attribute (shown by its own name) or else the framework's set (shown as
// "default"), then the framework's set, then iso_1. A candidate asking for the same name as the
// one before it is dropped. With no Charset, or Charset "CP1252", the list is cp1252 then iso_1;
// with Charset "utf8" it is utf8, cp1252, iso_1.
std::vector<SybCharsetCandidate> sybCharsetCandidates(const unsigned char* charset) {
  std::vector<SybCharsetCandidate> candidates;
  const SybCharsetCandidate all[] = {
      {charset && charset[0] ? kvC(charset) : frameworkCharset, charset && charset[0] ? kvC(charset) : "default"},
      {frameworkCharset, "default"},
      {"iso_1", "iso_1"}};
  for (const SybCharsetCandidate& candidate : all) {
    if (!candidates.empty() && sameIgnoringCase(candidates.back().asked, candidate.asked)) continue;
    candidates.push_back(candidate);
  }
  return candidates;
}

SybConnection::SybConnection(BaseEnv* env) : TsqlConnection(env) {
  setQuoteChars('\'', '"', 0);
  clearFlags(flagForUpdateOf | flagNegativeScale);
  // Long values supplied at execution come to the statement in pieces, so
  // that no framework buffer bounds them.
  addFlags(flagDriverTakesParams | flagDefaultParams | flagOutputParams | flagNegativeScale | flagLoginTimeout |
           flagAsyncEnable | flagLongDataInPieces);
  setLimits(0, 0, 2147483647);
  setOuterJoinStopWords(computeStopWords);
  sybInstallInfoTable(this);
}

// The client handles go before the attributes they were made from.
SybConnection::~SybConnection() {
  releaseClient();
  freeAttributes();
}

void SybConnection::getDllName(unsigned char* buffer, uint32_t size) { entryGetDllName(buffer, size); }

short SybConnection::getDriverResourceStr(uint16_t id, unsigned char* buffer, uint32_t size) {
  return sybLoadString(id, buffer, size);
}

// SQLDescribeParam and SQLSetPos are reported as absent; everything else is answered by the base
// connection.
KvStatus SybConnection::isFunctionSupported(uint16_t function, uint16_t* exists) {
  if (function == SQL_API_SQLDESCRIBEPARAM || function == SQL_API_SQLSETPOS) {
    *exists = 0;
    return kvSuccess;
  }
  return BaseConnection::isFunctionSupported(function, exists);
}

// Frees the three strings only this driver keeps and nulls each, so a later connect starts without
// them.
void SybConnection::freeAttributes() {
  freeSharedAttributes();
  for (unsigned char** slot : {&charset_, &interfaces_, &debugFile_}) {
    ramFree(*slot);
    *slot = nullptr;
  }
}

// An absent or empty value leaves the slot null, through keep.
KvStatus SybConnection::readText(KvValueParser* parser, const char* shortKey, const char* longKey,
                                 unsigned char** slot) {
  unsigned char* value = nullptr;
  if (getConnectionValue(parser, shortKey, longKey, nullptr, &value, nullptr) != kvSuccess) return kvFailure;
  const KvStatus status = keep(slot, value);
  ramFree(value);
  return status;
}

// Without a value the default text is parsed. A text that is not digits up to most posts a
// connection-string error naming the long key and the text.
KvStatus SybConnection::readNumber(KvValueParser* parser, const char* shortKey, const char* longKey,
                                   const char* defaultValue, uint32_t most, uint16_t* out) {
  unsigned char* value = nullptr;
  if (getConnectionValue(parser, shortKey, longKey, defaultValue, &value, nullptr) != kvSuccess) return kvFailure;
  const char* text = value ? kvC(value) : defaultValue;
  uint32_t number = 0;
  if (!numberSetting(text, most, &number)) {
    addOdbcError(stateBadConnString, msgSybBadNumber) << kvU(longKey) << kvU(text ? text : "");
    ramFree(value);
    return kvFailure;
  }
  ramFree(value);
  *out = uint16_t(number);
  return kvSuccess;
}

KvStatus SybConnection::connectInit(KvValueParser* parser) {
  uint16_t gateway = 0;
  // Stops at the first value that fails to read or parse, leaving the ones read so far stored.
  if (readText(parser, "APP", "ApplicationName", &application_) != kvSuccess ||
      readNumber(parser, "AS", "ArraySize", "10", 10000, &arraySize_) != kvSuccess ||
      readText(parser, "CS", "Charset", &charset_) != kvSuccess ||
      readText(parser, "DB", "Database", &database_) != kvSuccess ||
      readText(parser, "WKID", "WorkstationID", &workstation_) != kvSuccess ||
      // The setup dialog stores the workstation as HostName: without a
      // WorkstationID, a data source's HostName is the one.
      (!workstation_ && readText(parser, "HOST", "HostName", &workstation_) != kvSuccess) ||
      readText(parser, "IFILE", "InterfacesFile", &interfaces_) != kvSuccess ||
      readText(parser, "LANG", "Language", &language_) != kvSuccess ||
      readNumber(parser, "GW", "Gateway", "0", 9, &gateway) != kvSuccess ||
      readText(parser, "SRVR", "ServerName", &server_) != kvSuccess ||
      readNumber(parser, "PE", "PasswordEncryption", "0", 9, &passwordEncryption_) != kvSuccess ||
      readNumber(parser, "OP", "OptimizePrepare", "0", 2, &optimizePrepare_) != kvSuccess ||
      readNumber(parser, "OC", "OptimizeCursor", "0", 65535, &optimizeCursor_) != kvSuccess ||
      readText(parser, "DFN", "DebugFileName", &debugFile_) != kvSuccess)
    return kvFailure;
  // ArraySize 0 passes the digit check and becomes 1.
  if (arraySize_ == 0) arraySize_ = 1;
  // Only Gateway=1 means a gateway: "2" is accepted (up to 9) but is not one.
  gateway_ = gateway == 1;
  return kvSuccess;
}

// ---------------------------------------------------------------- logon

void SybConnection::reportLibraryMessages() {
  // Posts the client messages the context kept inline (cs_diag CS_INIT), up to 100, for steps that
  // fail before the callbacks run or where the context keeps them. The posted number is the low
  // byte. 36 is a truncation warning and 20 a numeric-range state; otherwise the severity byte
  // decides between error and warning. The kept messages are cleared after.
  if (!context_) return;
  CS_INT count = 0;
  if (cs_diag(context_, CS_STATUS, CS_CLIENTMSG_TYPE, CS_UNUSED, &count) != CS_SUCCEED) return;
  for (CS_INT i = 1; i <= count && i <= 100; ++i) {
    CS_CLIENTMSG message;
    std::memset(&message, 0, sizeof(message));
    if (cs_diag(context_, CS_GET, CS_CLIENTMSG_TYPE, i, &message) != CS_SUCCEED) break;
    const int32_t number = message.msgnumber & 0xFF;
    const int32_t length = message.msgstringlen > 0 && message.msgstringlen < CS_MAX_MSG ? message.msgstringlen : 0;
    const std::string text(message.msgstring, size_t(length));
    if (number == 36) {
      addNativeWarning(stateTruncated, number, kvU(text.c_str()));
      continue;
    }
    const bool severe = (message.msgnumber & 0xFF00) != 0;
    const uint16_t state = number == 20 ? stateNumericRange : severe ? stateGeneral : stateWarning;
    if (severe)
      addNativeError(state, number, kvU(text.c_str()));
    else
      addNativeWarning(state, number, kvU(text.c_str()));
  }
  kvIgnoreStatus(cs_diag(context_, CS_CLEAR, CS_CLIENTMSG_TYPE, CS_UNUSED, nullptr) == CS_SUCCEED ? kvSuccess
                                                                                                  : kvFailure);
}

KvStatus SybConnection::openContext() {
  // Order matters: inline diagnostics are set before ct_init so that its failure can be reported.
  // clientInitialised_ is set right after ct_init, so releaseClient calls ct_exit only on a
  // context that was initialised.
  if (cs_ctx_alloc(CS_VERSION_100, &context_) != CS_SUCCEED || !context_) {
    context_ = nullptr;
    addOdbcError(stateCannotConnect, msgSybNoContext);
    return kvFailure;
  }
  CS_INT netio = CS_SYNC_IO;
  if (cs_diag(context_, CS_INIT, CS_UNUSED, CS_UNUSED, nullptr) != CS_SUCCEED ||
      ct_init(context_, CS_VERSION_100) != CS_SUCCEED) {
    reportLibraryMessages();
    // A library message already posted stands for the failure; the generic one is added only when
    // none does.
    if (!KvErrorKeeper::errorStands()) addOdbcError(stateCannotConnect, msgSybNoContext);
    return kvFailure;
  }
  clientInitialised_ = true;
  if (ct_callback(context_, nullptr, CS_SET, CS_CLIENTMSG_CB, reinterpret_cast<CS_VOID*>(&sybClientMessageCallback)) !=
          CS_SUCCEED ||
      ct_callback(context_, nullptr, CS_SET, CS_SERVERMSG_CB, reinterpret_cast<CS_VOID*>(&sybServerMessageCallback)) !=
          CS_SUCCEED ||
      ct_config(context_, CS_SET, CS_NETIO, &netio, CS_UNUSED, nullptr) != CS_SUCCEED ||
      cs_loc_alloc(context_, &locale_) != CS_SUCCEED) {
    locale_ = nullptr;
    reportLibraryMessages();
    if (!KvErrorKeeper::errorStands()) addOdbcError(stateCannotConnect);
    return kvFailure;
  }
  // The language goes on the locale only when one is given.
  if (language_ && cs_locale(context_, CS_SET, locale_, CS_SYB_LANG, kvC(language_), CS_NULLTERM, nullptr) !=
                       CS_SUCCEED) {
    reportLibraryMessages();
    if (!KvErrorKeeper::errorStands()) addOdbcError(stateCannotConnect);
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus SybConnection::chooseCharset() {
  // The first candidate cs_locale accepts becomes clientCharset_. Each refusal clears the
  // context's messages, posts a warning naming the set, and posts a second warning saying which
  // set comes next. Only a refusal of the last candidate fails the logon.
  const std::vector<SybCharsetCandidate> candidates = sybCharsetCandidates(charset_);
  for (size_t i = 0; i < candidates.size(); ++i) {
    const SybCharsetCandidate& candidate = candidates[i];
    if (cs_locale(context_, CS_SET, locale_, CS_SYB_CHARSET, const_cast<char*>(candidate.asked.c_str()), CS_NULLTERM,
                  nullptr) == CS_SUCCEED) {
      clientCharset_ = candidate.asked;
      return kvSuccess;
    }
    kvIgnoreStatus(cs_diag(context_, CS_CLEAR, CS_CLIENTMSG_TYPE, CS_UNUSED, nullptr) == CS_SUCCEED ? kvSuccess
                                                                                                    : kvFailure);
    if (i + 1 == candidates.size()) {
      // The last candidate failed too: the logon fails with what was said.
      addOdbcError(stateCannotConnect, msgSybNoCharset) << kvU(candidate.shown.c_str());
      return kvFailure;
    }
    addOdbcWarning(stateWarning, msgSybNoCharset) << kvU(candidate.shown.c_str());
    // The next candidate says which one the logon goes on with.
    if (candidates[i + 1].shown == "default")
      addOdbcWarning(stateWarning, msgSybDefaultCharset);
    else
      addOdbcWarning(stateWarning, msgSybIso1Charset);
  }
  return kvFailure;
}

SybDebugFunction sybDebugCall() {
  // The library that holds ct_init is the one to ask.
  unsigned char path[bosPathBytes];
  // A failed lookup of the module path is no error: its message is cleared and there is simply no
  // ct_debug.
  if (bosGetModulePath(reinterpret_cast<const void*>(&ct_init), path) != kvSuccess) {
    KvErrorKeeper::clearLastError();
    return nullptr;
  }
  void* library = bosLoadLibrary(path, 0);
  if (!library) return nullptr;
  // The library stays loaded: the driver links it anyway.
  return reinterpret_cast<SybDebugFunction>(bosGetProcAddress(library, "ct_debug"));
}

KvStatus SybConnection::applyDebugFile() {
  // Without a DebugFileName there is nothing to do. Whatever fails here only warns, so this always
  // returns success.
  if (!debugFile_) return kvSuccess;
  const uint32_t before = errorCount();
  SybDebugFunction debug = sybDebugCall();
  bool ok = debug != nullptr;
  if (ok) {
    ok = debug(context_, client_, sybDebugSetFlag, 1, nullptr, CS_UNUSED) == CS_SUCCEED &&
         debug(context_, client_, sybDebugSetFile, CS_UNUSED, kvC(debugFile_), CS_NULLTERM) == CS_SUCCEED;
  }
  if (ok) return kvSuccess;
  // A debug file that cannot be had is no reason to refuse the logon: a
  // warning, and what the library said about it stays a warning too.
  addOdbcWarning(stateWarning, msgSybDebugFailed);
  dropNativeError(147, before);
  KvErrorList* list = KvErrorKeeper::getErrorList();
  // Every message posted since before is made a warning, so errorStands after the logon does not
  // fail it for the debug file.
  for (uint32_t i = before; list && i < list->getCount(); ++i)
    if (KvError* error = list->getErrorAtPos(i)) error->setFlags(error->getFlags() | KvError::flagWarning);
  return kvSuccess;
}

KvStatus SybConnection::connectLogon() {
  // What FreeTDS's Client-Library accepts but does nothing with is refused
  // before anything is opened, rather than pretended.
  if (passwordEncryption_ == 1 && !sybClientEncrypts) {
    addOdbcError(stateCannotConnect, msgSybOptionNotAvailable) << kvU("PasswordEncryption") << kvU(sybClientName);
    return kvFailure;
  }
  if (interfaces_ && !sybClientReadsIfile) {
    addOdbcError(stateCannotConnect, msgSybOptionNotAvailable) << kvU("InterfacesFile") << kvU(sybClientName);
    return kvFailure;
  }
  // Database is checked before any handle is opened, so a bad name costs nothing to undo.
  if (database_ && !tsqlIsPlainIdentifier(database_)) {
    addOdbcError(stateCannotConnect, msgTsqlBadIdentifier) << database_;
    return kvFailure;
  }
  // A repeated logon starts from no handles at all.
  releaseClient();
  if (openContext() != kvSuccess || chooseCharset() != kvSuccess) {
    reportLibraryMessages();
    releaseClient();
    return kvFailure;
  }
  // cs_config(CS_LOC_PROP) is what the library documents; FreeTDS takes
  // the locale only on the connection (below).
  const bool contextLocale = cs_config(context_, CS_SET, CS_LOC_PROP, locale_, CS_UNUSED, nullptr) == CS_SUCCEED;
  kvIgnoreStatus(cs_diag(context_, CS_CLEAR, CS_CLIENTMSG_TYPE, CS_UNUSED, nullptr) == CS_SUCCEED ? kvSuccess
                                                                                                  : kvFailure);
  unsigned char program[bosNameBytes];
  if (!application_) {
    // No window to take a title from: the calling program's name.
    bosGetProgramName(program);
    // The calling program's name is cut to at most 29 bytes.
    program[29] = 0;
    if (program[0] && keep(&application_, program) != kvSuccess) return kvFailure;
  }
  if (ct_con_alloc(context_, &client_) != CS_SUCCEED || !client_) {
    client_ = nullptr;
    reportLibraryMessages();
    if (!KvErrorKeeper::errorStands()) addOdbcError(stateCannotConnect);
    releaseClient();
    return kvFailure;
  }
  CS_BOOL yes = CS_TRUE;
  SybConnection* self = this;
  // The connection carries a pointer to this object; the callbacks and clientText read it back to
  // find the connection a message belongs to.
  bool set = ct_con_props(client_, CS_SET, CS_USERDATA, &self, CS_INT(sizeof(self)), nullptr) == CS_SUCCEED;
  if (passwordEncryption_ == 1)
    set = ct_con_props(client_, CS_SET, CS_SEC_ENCRYPTION, &yes, CS_UNUSED, nullptr) == CS_SUCCEED;
  // Each property is set only while every earlier one succeeded, and a null value is skipped, so
  // the chain stops at the first refusal.
  auto property = [&](CS_INT which, const unsigned char* value) {
    if (set && value)
      set = ct_con_props(client_, CS_SET, which, const_cast<char*>(kvC(value)), CS_NULLTERM, nullptr) == CS_SUCCEED;
  };
  property(CS_USERNAME, getUserId());
  // An empty password is not sent as a property.
  if (getPassword() && getPassword()[0]) property(CS_PASSWORD, getPassword());
  property(CS_APPNAME, application_);
  property(CS_HOSTNAME, workstation_);
  property(CS_IFILE, interfaces_);
  if (set && !contextLocale) set = ct_con_props(client_, CS_SET, CS_LOC_PROP, locale_, CS_UNUSED, nullptr) == CS_SUCCEED;
  // FreeTDS takes its client character set from freetds.conf or the
  // process's locale, whatever the connection's locale says: the driver
  // names the set it sends itself (CS_CLIENTCHARSET), so that text crosses
  // alike under any locale. A library that does not take it is asked
  // after the logon which set it converts to (detectClientCharset).
  bool namedClientCharset = false;
  if (set) {
    // The quiet list keeps a library's complaint about the property from reaching the application.
    // The set counts as named only when the call succeeds and nothing was said.
    const KvPrivateErrorList quiet;
    namedClientCharset = ct_con_props(client_, CS_SET, CS_CLIENTCHARSET, const_cast<char*>(clientCharset_.c_str()),
                                      CS_NULLTERM, nullptr) == CS_SUCCEED &&
                         quiet.isEmpty();
  }
  // A login time-out of 0 means no limit; otherwise it is seconds.
  CS_INT timeout = getLoginTimeout() == 0 ? CS_NO_LIMIT : CS_INT(getLoginTimeout());
  if (set) set = ct_config(context_, CS_SET, CS_LOGIN_TIMEOUT, &timeout, CS_UNUSED, nullptr) == CS_SUCCEED;
  if (!set) {
    reportLibraryMessages();
    if (!KvErrorKeeper::errorStands()) addOdbcError(stateCannotConnect);
    releaseClient();
    return kvFailure;
  }
  const uint32_t before = errorCount();
  // Without ServerName, ct_connect gets a null name with length 0.
  if (ct_connect(client_, server_ ? const_cast<char*>(kvC(server_)) : nullptr, server_ ? CS_NULLTERM : 0) !=
      CS_SUCCEED) {
    // What the library says of a connection it could not make (no such
    // server name, nothing listening) is the connect's failure: 08001, not
    // the general state its number would give.
    KvErrorList* list = KvErrorKeeper::getErrorList();
    // Only general-state errors are retagged as 08001; static errors and warnings keep theirs.
    for (uint32_t i = before; list && i < list->getCount(); ++i)
      if (KvError* error = list->getErrorAtPos(i);
          error && !error->isStatic() && !error->isWarning() && error->getStateIndex() == stateGeneral)
        error->setStateIndex(stateCannotConnect);
    if (!newErrorSince(before)) addOdbcError(stateCannotConnect);
    releaseClient();
    return kvFailure;
  }
  // A successful logon leaves the server's chatter (database, language and
  // character set changed): nothing the application needs.
  KvErrorKeeper::clearErrorsSince(before);
  // A wait for the server is told to the client-message callback each
  // second, so that a cancel from another thread can stop it
  // (sybClientMessageCallback). A library that cannot set it on a
  // connection only loses that.
  CS_INT tick = 1;
  // waitsTick_ is set only after ct_connect, so during the logon a 20003 from the library is the
  // login time-out and goes to the message rules.
  waitsTick_ = ct_con_props(client_, CS_SET, CS_TIMEOUT, &tick, CS_UNUSED, nullptr) == CS_SUCCEED;
  // A named set is known; otherwise the server is asked which conversion the library applies.
  if (namedClientCharset)
    clientUtf8_ = sybIsUtf8Charset(clientCharset_);
  else
    detectClientCharset();
  // Any error still standing, from the debug file or the character-set probe, fails the logon.
  if (applyDebugFile() != kvSuccess || KvErrorKeeper::errorStands()) {
    releaseClient();
    return kvFailure;
  }
  if (database_ && useDatabase(database_) != kvSuccess) {
    releaseClient();
    return kvFailure;
  }
  // The session's database as the server names it: the login's default,
  // or Database as the server spells it (a gateway's is taken as given).
  if (!database_ || !gateway_) {
    std::string name;
    if (oneColumnQuery("select DB_NAME ()", 1, &name) != kvSuccess || learnDatabase(std::move(name)) != kvSuccess) {
      releaseClient();
      return kvFailure;
    }
  }
  // The logon's own change of database is known now.
  databaseMoved_ = false;
  if (loadServerInfo() != kvSuccess) {
    releaseClient();
    return kvFailure;
  }
  // A gateway answers with its own type table in place of the driver's.
  if (gateway_) {
    uint16_t count = 0;
    const BaseTypeRow* rows = sybGatewayTypes(&count);
    setTypeTable(rows, count);
  }
  if (KvErrorKeeper::errorStands()) {
    releaseClient();
    return kvFailure;
  }
  return kvSuccess;
}

void SybConnection::releaseClient() {
  // A command belongs to its connection: the statements' commands go
  // before the connection does (SQLDisconnect frees the statements after).
  KvList& statements = getStatements();
  // Each handle is nulled as it is dropped, so a second call finds nothing left to drop. ct_exit
  // runs only on a context ct_init accepted.
  for (uint32_t i = 0; i < statements.getCount(); ++i)
    if (SybStatement* statement = static_cast<SybStatement*>(statements.getNodeAtPos(i))) statement->releaseCommand();
  if (transaction_) {
    kvIgnoreStatus(ct_cancel(nullptr, transaction_, CS_CANCEL_ALL) == CS_SUCCEED ? kvSuccess : kvFailure);
    kvIgnoreStatus(ct_cmd_drop(transaction_) == CS_SUCCEED ? kvSuccess : kvFailure);
    transaction_ = nullptr;
  }
  if (locale_) {
    kvIgnoreStatus(cs_loc_drop(context_, locale_) == CS_SUCCEED ? kvSuccess : kvFailure);
    locale_ = nullptr;
  }
  if (client_) {
    kvIgnoreStatus(ct_close(client_, CS_FORCE_CLOSE) == CS_SUCCEED ? kvSuccess : kvFailure);
    kvIgnoreStatus(ct_con_drop(client_) == CS_SUCCEED ? kvSuccess : kvFailure);
    client_ = nullptr;
  }
  if (context_) {
    if (clientInitialised_) kvIgnoreStatus(ct_exit(context_, CS_FORCE_EXIT) == CS_SUCCEED ? kvSuccess : kvFailure);
    clientInitialised_ = false;
    kvIgnoreStatus(cs_ctx_drop(context_) == CS_SUCCEED ? kvSuccess : kvFailure);
    context_ = nullptr;
  }
}

KvStatus SybConnection::setToAllocatedState() {
  // Releases every handle and attribute and resets the session state, so the object can connect
  // again as if newly allocated.
  releaseClient();
  clearServerInfo();
  freeAttributes();
  browseLevel_ = 0;
  switched_ = false;
  databaseMoved_ = false;
  unkeptDatabase_.clear();
  waitsTick_ = false;
  isolation_ = 0;
  clientUtf8_ = false;
  clientCharset_.clear();
  setTypeTable(nullptr, 0);
  return kvSuccess;
}

// The probe runs under a private list, so its failure is silent and leaves clientUtf8_ false. The
// answer matches only when the library hands back the character in UTF-8's two-byte form.
void SybConnection::detectClientCharset() {
  // FreeTDS converts the server's text to its own client character set,
  // whatever the locale asked for: a character outside ASCII shows which.
  clientUtf8_ = false;
  const KvPrivateErrorList quiet;
  std::string probe;
  if (oneColumnQuery("select char(233)", 1, &probe) == kvSuccess) clientUtf8_ = probe == "\xC3\xA9";
}

// Text to the library is converted only for a UTF-8 client set; otherwise it is passed as it is.
std::string SybConnection::toClient(const std::string& text) const {
  return clientUtf8_ ? sybAnsiToUtf8(text) : text;
}

// False for text with a character Windows-1252 lacks, and then out is incomplete.
bool SybConnection::fromClient(const std::string& text, std::string* out) const {
  if (!clientUtf8_) {
    *out = text;
    return true;
  }
  return sybUtf8ToAnsi(text, out);
}

bool SybConnection::isDead() {
  // No client handle counts as dead; a status that cannot be read counts as alive.
  if (!client_) return true;
  CS_INT status = 0;
  if (ct_con_props(client_, CS_GET, CS_CON_STATUS, &status, CS_UNUSED, nullptr) != CS_SUCCEED) return false;
  return (status & CS_CONSTAT_DEAD) != 0;
}

bool SybConnection::reportIfDead() {
  // The 08S01 is posted once per error list: a link failure already there, from the callback or an
  // earlier check, is enough.
  if (!isDead()) return false;
  KvErrorList* list = KvErrorKeeper::getErrorList();
  for (uint32_t i = 0; list && i < list->getCount(); ++i)
    if (KvError* error = list->getErrorAtPos(i); error && error->getStateIndex() == stateLinkFailure) return true;
  addOdbcError(stateLinkFailure, msgSybConnectionLost);
  return true;
}

// Pre-increment, so the first name is made from 1.
std::string SybConnection::nextStatementName() { return sybStatementName(++statementCounter_); }

bool SybConnection::dropNativeError(int32_t native, uint32_t from) {
  KvErrorList* list = KvErrorKeeper::getErrorList();
  if (!list) return false;
  // Walks back from the newest message down to position from, and removes only the newest
  // non-static one with that native number.
  for (uint32_t i = list->getCount(); i-- > from;) {
    KvError* error = list->getErrorAtPos(i);
    if (error && !error->isStatic() && error->getNative() == native) {
      list->unlink(error);
      delete error;
      return true;
    }
  }
  return false;
}

// 0 when no message stands.
int32_t SybConnection::lastNative() {
  KvError* error = KvErrorKeeper::getLastError();
  return error ? error->getNative() : 0;
}

// ---------------------------------------------------------------- commands

bool SybConnection::drainResults(CS_COMMAND* command) {
  // Reads every result so the connection is free for the next command. Row-bearing results are
  // cancelled rather than read, and the guard stops after 100000 results. It returns whether any
  // message, warnings included, arrived.
  const uint32_t before = errorCount();
  CS_INT type = 0;
  CS_RETCODE code;
  for (uint32_t guard = 0; (code = ct_results(command, &type)) == CS_SUCCEED && guard < 100000; ++guard) {
    switch (type) {
      case CS_ROW_RESULT:
      case CS_CURSOR_RESULT:
      case CS_PARAM_RESULT:
      case CS_STATUS_RESULT:
      case CS_COMPUTE_RESULT:
        kvIgnoreStatus(ct_cancel(nullptr, command, CS_CANCEL_CURRENT) == CS_SUCCEED ? kvSuccess : kvFailure);
        break;
      default: break;
    }
  }
  // A CS_FAIL drops the native 155 posted since before.
  if (code == CS_FAIL) {
    dropNativeError(155, before);
    // The failed results leave the command to be cancelled all the same,
    // so that the connection takes the next one.
    kvIgnoreStatus(ct_cancel(nullptr, command, CS_CANCEL_ALL) == CS_SUCCEED ? kvSuccess : kvFailure);
  } else if (code != CS_END_RESULTS) {
    kvIgnoreStatus(ct_cancel(nullptr, command, CS_CANCEL_ALL) == CS_SUCCEED ? kvSuccess : kvFailure);
  }
  return errorCount() != before;
}

KvStatus SybConnection::runCommand(CS_COMMAND* command, const char* text) {
  // Sends text as a language command and drains it. It fails when either step fails or when a
  // non-warning error arrived meanwhile; a dead connection is reported either way.
  const uint32_t before = errorCount();
  if (ct_command(command, CS_LANG_CMD, const_cast<char*>(text), CS_NULLTERM, CS_UNUSED) != CS_SUCCEED ||
      ct_send(command) != CS_SUCCEED) {
    reportIfDead();
    if (!newErrorSince(before)) addOdbcError(stateGeneral);
    kvIgnoreStatus(ct_cancel(nullptr, command, CS_CANCEL_ALL) == CS_SUCCEED ? kvSuccess : kvFailure);
    return kvFailure;
  }
  drainResults(command);
  if (newErrorSince(before)) {
    reportIfDead();
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus SybConnection::keepDatabase(const unsigned char* name) {
  if (keep(&database_, name) != kvSuccess) return kvFailure;
  setDatabaseName(database_);
  return kvSuccess;
}

// Runs "use name" on its own command. With remember false (catalog functions) the kept Database
// and the moved flag stay as they were; with remember true the name becomes the connection's
// database.
KvStatus SybConnection::useDatabase(const unsigned char* name, bool remember) {
  if (!tsqlIsPlainIdentifier(name)) {
    addOdbcError(stateArgumentValue, msgTsqlBadIdentifier) << (name ? name : kvU(""));
    return kvFailure;
  }
  if (!client_) {
    addOdbcError(stateNotConnected);
    return kvFailure;
  }
  CS_COMMAND* command = nullptr;
  if (ct_cmd_alloc(client_, &command) != CS_SUCCEED || !command) {
    if (!reportIfDead() && !KvErrorKeeper::errorStands()) addOdbcError(stateGeneral);
    return kvFailure;
  }
  const std::string text = toClient(std::string("use ") + kvC(name));
  // The server's note of the change is this connection's own doing.
  const bool moved = databaseMoved_;
  const KvStatus status = runCommand(command, text.c_str());
  kvIgnoreStatus(ct_cmd_drop(command) == CS_SUCCEED ? kvSuccess : kvFailure);
  databaseMoved_ = moved;
  if (status != kvSuccess) return kvFailure;
  if (!remember) return kvSuccess;
  databaseMoved_ = false;
  unkeptDatabase_.clear();
  // Pointer comparison: a call passing database_ itself needs no new copy, and keep would free
  // what it copies from.
  if (name != database_) return keepDatabase(name);
  return kvSuccess;
}

KvStatus SybConnection::followSession() {
  // Asks the server only after a change was noted and while no catalog function has the connection
  // elsewhere; otherwise the kept name is current.
  if (!databaseMoved_ || switched_) return kvSuccess;
  std::string name;
  if (oneColumnQuery("select DB_NAME ()", 1, &name) != kvSuccess) return kvFailure;
  databaseMoved_ = false;
  return learnDatabase(std::move(name));
}

KvStatus SybConnection::queryRows(const char* text, std::vector<std::vector<std::string>>* rows) {
  // Runs text on its own command and returns only the first row result, every column bound as
  // text. It takes at most 1024 columns and stores at most 10000 rows. A column gets maxlength + 1
  // bytes, or 256 bytes when maxlength is 0 or 65536 and over: a maxlength of 30 gives 31. NULL
  // reads as empty, and a UTF-8 client set is converted with "?" for what does not convert.
  rows->clear();
  const uint32_t before = errorCount();
  CS_COMMAND* command = nullptr;
  if (!client_ || ct_cmd_alloc(client_, &command) != CS_SUCCEED || !command) {
    if (!reportIfDead() && !newErrorSince(before)) addOdbcError(stateGeneral);
    return kvFailure;
  }
  const std::string sent = toClient(text);
  if (ct_command(command, CS_LANG_CMD, const_cast<char*>(sent.c_str()), CS_NULLTERM, CS_UNUSED) == CS_SUCCEED &&
      ct_send(command) == CS_SUCCEED) {
    CS_INT type = 0;
    while (ct_results(command, &type) == CS_SUCCEED) {
      if (type == CS_CMD_DONE || type == CS_CMD_SUCCEED) continue;
      if (type != CS_ROW_RESULT) break;
      // Every column bound as text.
      CS_INT count = 0;
      if (ct_res_info(command, CS_NUMDATA, &count, CS_UNUSED, nullptr) != CS_SUCCEED || count <= 0 || count > 1024)
        break;
      const size_t columns = static_cast<size_t>(count);
      std::vector<std::string> buffers(columns);
      std::vector<CS_SMALLINT> indicators(columns, 0);
      std::vector<CS_INT> copied(columns, 0);
      bool bound = true;
      for (CS_INT k = 0; k < count && bound; ++k) {
        CS_DATAFMT format;
        std::memset(&format, 0, sizeof(format));
        bound = ct_describe(command, k + 1, &format) == CS_SUCCEED;
        if (!bound) break;
        const CS_INT width = format.maxlength > 0 && format.maxlength < 65536 ? format.maxlength : 255;
        buffers[size_t(k)].assign(size_t(width) + 1, '\0');
        CS_DATAFMT target;
        std::memset(&target, 0, sizeof(target));
        target.datatype = CS_CHAR_TYPE;
        target.format = CS_FMT_NULLTERM;
        target.maxlength = width + 1;
        target.count = 1;
        bound = ct_bind(command, k + 1, &target, &buffers[size_t(k)][0], &copied[size_t(k)],
                        &indicators[size_t(k)]) == CS_SUCCEED;
      }
      if (!bound) break;
      CS_INT fetched = 0;
      while (ct_fetch(command, CS_UNUSED, CS_UNUSED, CS_UNUSED, &fetched) == CS_SUCCEED && rows->size() < 10000) {
        std::vector<std::string> values;
        for (size_t k = 0; k < buffers.size(); ++k) {
          const std::string value = indicators[k] == -1 ? "" : buffers[k].c_str();
          values.push_back(clientUtf8_ ? sybUtf8ToAnsiLossy(value) : value);
        }
        rows->push_back(std::move(values));
      }
      break;
    }
  }
  // Cancelled and dropped on every path, so the connection is left with no pending results.
  kvIgnoreStatus(ct_cancel(nullptr, command, CS_CANCEL_ALL) == CS_SUCCEED ? kvSuccess : kvFailure);
  kvIgnoreStatus(ct_cmd_drop(command) == CS_SUCCEED ? kvSuccess : kvFailure);
  if (newErrorSince(before)) {
    reportIfDead();
    return kvFailure;
  }
  if (reportIfDead()) return kvFailure;
  return kvSuccess;
}

// Stores the name for the connect to use; nothing is sent.
KvStatus SybConnection::chooseDatabase(const unsigned char* name) { return keep(&database_, name); }

KvStatus SybConnection::logonPrompt(KvWindow* parent, int* shown) { return sybLogonPrompt(this, parent, shown); }

KvStatus SybConnection::addPromptedAttributes(KvValueParser* parser) {
  if (TsqlConnection::addPromptedAttributes(parser) != kvSuccess) return kvFailure;
  // A database chosen in the prompt joins the attributes as DB.
  return database_ ? parser->addAttribute(kvU("DB"), database_, kvU("Database")) : kvSuccess;
}

TsqlEscapeRules SybConnection::escapeRules() const {
  TsqlEscapeRules rules;
  rules.dialect = tsqlSybase;
  rules.gateway = false;
  rules.timestampConvert = true;
  return rules;
}

// ---------------------------------------------------------------- options

KvStatus SybConnection::getConnectOption(uint16_t option, void* value) {
  // The qualifier is read after following the session, so a "use" run by the application shows.
  if (option == SQL_CURRENT_QUALIFIER) {
    if (followSession() != kvSuccess || refuseUnknownDatabase() != kvSuccess) return kvFailure;
    return putCurrentQualifier(value);
  }
  // The isolation level last set successfully; before any is set, the base connection answers.
  if (option == SQL_TXN_ISOLATION && isolation_) {
    *static_cast<SQLULEN*>(value) = isolation_;
    return kvSuccess;
  }
  return BaseConnection::getConnectOption(option, value);
}

KvStatus SybConnection::setConnectOption(uint16_t option, SQLULEN value) {
  // The option is set to off, and the warning says why.
  if (option == SQL_ASYNC_ENABLE && value == SQL_ASYNC_ENABLE_ON && !sybClientPolls) {
    // As for a statement: the client library cannot poll, so the
    // statements to come run synchronously, and the option says so.
    addOdbcWarning(stateOptionChanged, msgSybNoAsync) << kvU(sybClientName);
    return BaseConnection::setConnectOption(option, SQL_ASYNC_ENABLE_OFF);
  }
  if (option == SQL_CURRENT_QUALIFIER) {
    const unsigned char* name = reinterpret_cast<const unsigned char*>(value);
    if (!tsqlIsPlainIdentifier(name)) {
      addOdbcError(stateArgumentValue, msgTsqlBadIdentifier) << (name ? name : kvU(""));
      return kvFailure;
    }
    // Remembered, so this database becomes the connection's own.
    return useDatabase(name);
  }
  if (option == SQL_TXN_ISOLATION) {
    std::string command;
    if (!sybIsolationCommand(uint32_t(value), &command)) {
      addOdbcError(stateArgumentValue, msgSybBadIsolation) << uint32_t(value);
      return kvFailure;
    }
    CS_COMMAND* handle = nullptr;
    if (!client_ || ct_cmd_alloc(client_, &handle) != CS_SUCCEED || !handle) {
      if (!reportIfDead() && !KvErrorKeeper::errorStands()) addOdbcError(stateGeneral);
      return kvFailure;
    }
    const KvStatus status = runCommand(handle, command.c_str());
    kvIgnoreStatus(ct_cmd_drop(handle) == CS_SUCCEED ? kvSuccess : kvFailure);
    if (status != kvSuccess) return kvFailure;
    // The level is recorded only after the server took the command.
    isolation_ = uint32_t(value);
    return BaseConnection::setConnectOption(option, value);
  }
  return BaseConnection::setConnectOption(option, value);
}

// ---------------------------------------------------------------- transactions

KvStatus SybConnection::startTransaction() {
  if (!client_) {
    addOdbcError(stateNotConnected);
    return kvFailure;
  }
  // One command serves every transaction of the connection: it is allocated once and dropped only
  // on failure or release.
  if (!transaction_ && (ct_cmd_alloc(client_, &transaction_) != CS_SUCCEED || !transaction_)) {
    transaction_ = nullptr;
    if (!reportIfDead() && !KvErrorKeeper::errorStands()) addOdbcError(stateGeneral);
    return kvFailure;
  }
  if (runCommand(transaction_, "BEGIN TRANSACTION") != kvSuccess) {
    kvIgnoreStatus(ct_cancel(nullptr, transaction_, CS_CANCEL_ALL) == CS_SUCCEED ? kvSuccess : kvFailure);
    kvIgnoreStatus(ct_cmd_drop(transaction_) == CS_SUCCEED ? kvSuccess : kvFailure);
    transaction_ = nullptr;
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus SybConnection::endTransaction(uint16_t type) {
  // No transaction command means nothing was begun, which counts as success.
  if (!transaction_) return kvSuccess;
  if (isDead()) {
    // The transaction ended with the connection: nothing is left to commit
    // or roll back, and SQLDisconnect must still be able to let go.
    reportIfDead();
    kvIgnoreStatus(ct_cmd_drop(transaction_) == CS_SUCCEED ? kvSuccess : kvFailure);
    transaction_ = nullptr;
    clearFlags(flagTransaction);
    return kvFailure;
  }
  // A result left open on the connection would keep the command from
  // going: statements reading rows without a cursor let them go first.
  KvList& list = getStatements();
  // A statement reading rows through a cursor keeps them; only plain open results are closed.
  for (uint32_t i = 0; i < list.getCount(); ++i) {
    SybStatement* statement = static_cast<SybStatement*>(list.getNodeAtPos(i));
    if (statement && statement->getCursorState() == cursorOpen && !statement->runsThroughCursor())
      kvIgnoreStatus(statement->returnToAllocatedState(0));
  }
  const uint32_t before = errorCount();
  const KvStatus status = runCommand(transaction_, type != SQL_COMMIT ? "ROLLBACK" : "COMMIT");
  if (status == kvSuccess) return kvSuccess;
  kvIgnoreStatus(ct_cancel(nullptr, transaction_, CS_CANCEL_ALL) == CS_SUCCEED ? kvSuccess : kvFailure);
  kvIgnoreStatus(ct_cmd_drop(transaction_) == CS_SUCCEED ? kvSuccess : kvFailure);
  transaction_ = nullptr;
  // The connection went while the command was on its way: as above.
  if (reportIfDead()) {
    clearFlags(flagTransaction);
    return kvFailure;
  }
  // 114 is never the point.
  dropNativeError(114, before);
  // A server that answers 3902 or 3903 has no transaction (the
  // application's own COMMIT or ROLLBACK ended it): nothing is left to end,
  // and its message is a warning, readable after SQLTransact.
  KvErrorList* errors = KvErrorKeeper::getErrorList();
  // The answer is taken as no transaction only when at least one new error arrived and every new
  // entry is a warning or 3902/3903. For example, a ROLLBACK answered by 3903 alone becomes a
  // 01000 warning, and the call succeeds.
  bool noTransaction = errors && newErrorSince(before);
  for (uint32_t i = before; noTransaction && i < errors->getCount(); ++i) {
    const KvError* error = errors->getErrorAtPos(i);
    noTransaction = error && (error->isWarning() || error->getNative() == msgCommitWithoutTransaction ||
                              error->getNative() == msgRollbackWithoutTransaction);
  }
  for (uint32_t i = before; noTransaction && i < errors->getCount(); ++i) {
    KvError* error = errors->getErrorAtPos(i);
    if (error->isWarning()) continue;
    error->setFlags(error->getFlags() | KvError::flagWarning);
    error->setStateIndex(stateWarning);
  }
  return newErrorSince(before) ? kvFailure : kvSuccess;
}

// ---------------------------------------------------------------- callbacks

namespace {

// A message's text in the framework's character set: the connection the
// message is about knows the client library's.
std::string clientText(CS_CONNECTION* client, const std::string& text) {
  // Reads the connection pointer stored as CS_USERDATA; a message without a connection, or from a
  // non-UTF-8 one, is returned as it is.
  SybConnection* connection = nullptr;
  CS_INT length = 0;
  if (client && ct_con_props(client, CS_GET, CS_USERDATA, &connection, CS_INT(sizeof(connection)), &length) ==
                    CS_SUCCEED &&
      connection && connection->isClientUtf8())
    return sybUtf8ToAnsiLossy(text);
  return text;
}

}  // namespace

// Posts nothing when the thread has no error list. A 5701 first marks the connection's database as
// changed, because the rule that follows ignores that message.
extern "C" CS_RETCODE sybServerMessageCallback(CS_CONTEXT*, CS_CONNECTION* connection, CS_SERVERMSG* message) {
  try {
    if (!message || !KvErrorKeeper::getErrorList()) return CS_SUCCEED;
    const int32_t length = message->textlen > 0 && message->textlen < CS_MAX_MSG ? message->textlen : 0;
    std::string text = clientText(connection, std::string(message->text, size_t(length)));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (message->msgnumber == 5701) {
      SybConnection* owner = nullptr;
      CS_INT size = 0;
      if (connection && ct_con_props(connection, CS_GET, CS_USERDATA, &owner, CS_INT(sizeof(owner)), &size) ==
                            CS_SUCCEED &&
          owner)
        owner->noteDatabaseChanged();
    }
    const SybMessageRule rule = sybServerMessageRule(message->msgnumber, message->severity, text.empty());
    if (rule.ignored) return CS_SUCCEED;
    if (rule.warning)
      addNativeWarning(rule.state, message->msgnumber, kvU(text.c_str()));
    else
      addNativeError(rule.state, message->msgnumber, kvU(text.c_str()));
    // After 7718 the driver's own error follows the server's.
    if (message->msgnumber == 7718) addOdbcError(stateGeneral, msgSybDdlInTempdb);
  } catch (...) {
    // Nothing may leave a callback into the client library.
  }
  return CS_SUCCEED;
}

extern "C" CS_RETCODE sybClientMessageCallback(CS_CONTEXT*, CS_CONNECTION* connection, CS_CLIENTMSG* message) {
  try {
    // Only a connection that asked for ticks treats the note as a tick. Without it the message
    // goes on to the rules, where 20003 ends the wait with S1T00 and a packed 63 is ignored.
    if (message && sybIsWaitTick(message->msgnumber)) {
      SybConnection* owner = nullptr;
      CS_INT size = 0;
      if (connection && ct_con_props(connection, CS_GET, CS_USERDATA, &owner, CS_INT(sizeof(owner)), &size) ==
                            CS_SUCCEED &&
          owner && owner->waitsTick()) {
        // A second of waiting: the wait goes on unless the statement this
        // thread runs was cancelled, which an attention stops (the
        // connection stays; the results end as cancelled).
        if (bosabort()) kvIgnoreStatus(ct_cancel(connection, nullptr, CS_CANCEL_ATTN) == CS_SUCCEED ? kvSuccess : kvFailure);
        return CS_SUCCEED;
      }
    }
    KvErrorList* list = KvErrorKeeper::getErrorList();
    if (!message || !list) return CS_SUCCEED;
    const SybMessageRule rule = sybClientMessageRule(message->msgnumber);
    if (rule.ignored) return CS_SUCCEED;
    // One lost connection is told once, however many calls find it.
    if (rule.state == stateLinkFailure)
      for (uint32_t i = 0; i < list->getCount(); ++i)
        if (KvError* error = list->getErrorAtPos(i); error && error->getStateIndex() == stateLinkFailure)
          return CS_SUCCEED;
    const int32_t length =
        message->msgstringlen > 0 && message->msgstringlen < CS_MAX_MSG ? message->msgstringlen : 0;
    const std::string text = clientText(connection, std::string(message->msgstring, size_t(length)));
    // The posted native number is the low byte, not the packed value.
    const int32_t number = message->msgnumber & 0xFF;
    if (rule.warning)
      addNativeWarning(rule.state, number, kvU(text.c_str()));
    else
      addNativeError(rule.state, number, kvU(text.c_str()));
    // Answering CS_FAIL ends the library's wait; every other message answers CS_SUCCEED.
    if (rule.endsWait) return CS_FAIL;
  } catch (...) {
  }
  return CS_SUCCEED;
}
