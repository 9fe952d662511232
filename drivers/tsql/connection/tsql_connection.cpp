// TsqlConnection (tsql_connection.h): the server information, the shared
// SQLGetInfo answers, the logon dialog's start, the browse levels' answers.
#include "drivers/tsql/connection/tsql_connection.h"

#include "base/handles/base_messages.h"
#include "drivers/tsql/tsql_identifiers.h"
#include "drivers/tsql/tsql_message_ids.h"
#include "util/containers/value_parser.h"
#include "util/memory/ram.h"
#include "util/profiles/profile.h"

#include <cstring>

namespace {

// What the probe of a server's case and the server information send.
constexpr const char* caseProbe = "exec Sp_SeRvEr_InFo";
constexpr const char* serverInfoQuery = "exec sp_server_info";

void trimRight(std::string* text) {
  while (!text->empty() && text->back() == ' ') text->pop_back();
}

// The leading decimal digits of text (at most nine) as a number.
uint32_t leadingNumber(const unsigned char* text) {
  uint32_t value = 0;
  // The loop stops at the first character that is not a digit, or after nine digits, so the value
  // fits in 32 bits: "30 chars" gives 30, and text with no leading digit gives 0.
  for (size_t i = 0; text[i] >= '0' && text[i] <= '9' && i < 9; ++i) value = value * 10 + uint32_t(text[i] - '0');
  return value;
}

}  // namespace

TsqlConnection::~TsqlConnection() { freeSharedAttributes(); }

void TsqlConnection::freeSharedAttributes() {
  // Each pointer is set to null after it is freed.
  for (unsigned char** slot : {&server_, &database_, &application_, &workstation_, &language_}) {
    ramFree(*slot);
    *slot = nullptr;
  }
}

// ---------------------------------------------------------------- logon

KvStatus TsqlConnection::setLogonValues(const unsigned char* server, const unsigned char* user,
                                        const unsigned char* password) {
  // An empty server is stored as null. All three copies are made before anything is replaced, so a
  // failed allocation frees the new copies and leaves the old values untouched.
  unsigned char* s = server && server[0] ? ramAllocStr(server) : nullptr;
  unsigned char* u = ramAllocStr(user);
  unsigned char* p = ramAllocStr(password);
  // A server that is absent on purpose is told apart here from a server whose copy failed.
  if ((server && server[0] && !s) || !u || !p) {
    ramFree(s);
    ramFree(u);
    ramFree(p);
    return kvFailure;
  }
  ramFree(server_);
  server_ = s;
  ramFree(userId_);
  userId_ = u;
  ramFree(password_);
  password_ = p;
  return kvSuccess;
}

KvStatus TsqlConnection::addPromptedAttributes(KvValueParser* parser) {
  return server_ ? parser->addAttribute(kvU("SRVR"), server_, kvU("ServerName")) : kvSuccess;
}

KvStatus TsqlConnection::connectLogonDialogStart(SQLHWND hwnd, SQLUSMALLINT completion, KvValueParser* parser) {
  // This line checks for a missing user or server. A missing password also counts as missing,
  // except under SQL_DRIVER_NOPROMPT. Both flags are taken before the empty password below is put
  // in.
  const bool missingNoPassword = !getUserId() || !server_;
  const bool missing = missingNoPassword || (completion != SQL_DRIVER_NOPROMPT && !password_);
  if (!password_) {
    password_ = ramAllocStr(kvU(""));
    if (!password_) return kvFailure;
  }
  // SQL_DRIVER_PROMPT always prompts, and SQL_DRIVER_NOPROMPT never does. The other completions
  // prompt only when something is missing; for example, SQL_DRIVER_COMPLETE with a user and a
  // server but no password prompts.
  const bool prompt = completion == SQL_DRIVER_PROMPT || (completion != SQL_DRIVER_NOPROMPT && missing);
  // Without a window handle no dialog is tried, and the connect continues to the checks below.
  if (prompt && hwnd) {
    int shown = 0;
    if (logonPrompt(kvWindowFromHandle(hwnd), &shown) != kvSuccess) return kvFailure;
    if (shown == 2) return kvSuccess;  // cancelled: left unconnected
    if (shown == 1) return parser ? addPromptedAttributes(parser) : kvSuccess;
    // The dialog could not be shown: the connect goes on as one that
    // prompts nothing.
  }
  // Without a dialog, a missing user or server is an error. A missing password is not, because the
  // empty one is used.
  if (missingNoPassword) {
    addOdbcError(stateCannotConnect, msgConnectInfoMissing);
    return kvFailure;
  }
  return finishConnect();
}

KvStatus TsqlConnection::expandNativeEscape(KvReplaceString* text, uint32_t argumentLength, EscapeType escapeType,
                                            EscapeFunctionType functionType) {
  return tsqlExpandEscape(this, text, argumentLength, escapeType, functionType, escapeRules());
}

KvStatus TsqlConnection::putCurrentQualifier(void* value) const {
  basePutOptionText(value, database_);
  return kvSuccess;
}

KvStatus TsqlConnection::learnDatabase(std::string name, bool whole) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // An empty or all-blank name leaves the current database as it was.
  if (name.empty()) return kvSuccess;
  // A partial name, or one that is not a plain identifier, is remembered only for
  // refuseUnknownDatabase, and the connection's database becomes unknown.
  if (!whole || !tsqlIsPlainIdentifier(kvU(name.c_str()))) {
    unkeptDatabase_ = std::move(name);
    return keepLearntDatabase(nullptr);
  }
  unkeptDatabase_.clear();
  return keepLearntDatabase(kvU(name.c_str()));
}

KvStatus TsqlConnection::refuseUnknownDatabase() const {
  if (unkeptDatabase_.empty()) return kvSuccess;
  // A name too long to be one is shown by its start, so that the message
  // stays readable.
  constexpr size_t shown = 128;
  // A name is cut only when cutting shortens it. A 200-character name shows as its first 128
  // characters plus "...", while a 131-character name is shown whole.
  const std::string name =
      unkeptDatabase_.size() > shown + 3 ? unkeptDatabase_.substr(0, shown) + "..." : unkeptDatabase_;
  addOdbcError(stateGeneral, msgTsqlBadIdentifier) << kvU(name.c_str());
  return kvFailure;
}

// ---------------------------------------------------------------- queries

KvStatus TsqlConnection::oneColumnQuery(const char* text, int column, std::string* out) {
  // Rows are joined with commas, and the column number counts from 1. Rows ("master"), ("pubs")
  // give "master,pubs". A row without that column adds an empty place between commas, and no rows
  // give an empty text.
  out->clear();
  std::vector<std::vector<std::string>> rows;
  if (queryRows(text, &rows) != kvSuccess) return kvFailure;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) out->push_back(',');
    if (column >= 1 && size_t(column) <= rows[i].size()) out->append(rows[i][size_t(column) - 1]);
  }
  return kvSuccess;
}

KvStatus TsqlConnection::loadServerInfo() {
  // The table is cleared first, so a failed read leaves no old attributes behind.
  serverInfo_.clear();
  std::vector<std::vector<std::string>> rows;
  // A server whose procedure names are case-sensitive does not find the
  // probe spelt in mixed case; what it says about that is not the
  // application's news.
  bool caseSensitive = false;
  {
    const KvPrivateErrorList quiet;
    // The probe counts as case-sensitive when its run fails or leaves an error standing in the
    // quiet list.
    caseSensitive = queryRows(caseProbe, &rows) != kvSuccess || quiet.errorStands();
  }
  if (queryRows(serverInfoQuery, &rows) != kvSuccess) {
    // A general error is posted only when the driver's run left no error of its own.
    if (!KvErrorKeeper::errorStands()) addOdbcError(stateGeneral);
    return kvFailure;
  }
  for (const std::vector<std::string>& row : rows) {
    // The name is in the second column and the value in the third; rows shorter than that are
    // skipped.
    if (row.size() < 3) continue;
    std::string name = row[1], value = row[2];
    trimRight(&name);
    trimRight(&value);
    // For example, on a case-sensitive server IDENTIFIER_CASE "MIXED" is stored as "SENSITIVE".
    if (caseSensitive && name == "IDENTIFIER_CASE" && value == "MIXED") value = "SENSITIVE";
    serverInfo_.emplace_back(std::move(name), std::move(value));
  }
  return kvSuccess;
}

KvStatus TsqlConnection::serverAttribute(const char* first, const char* second, const unsigned char** value) {
  // The first name is searched before the second, and a null name is skipped. Within one name, the
  // first match in the server's order wins.
  for (const char* name : {first, second}) {
    if (!name) continue;
    for (const auto& entry : serverInfo_)
      if (entry.first == name) {
        *value = kvU(entry.second.c_str());
        return kvSuccess;
      }
  }
  // The error names first, even when second was searched as well.
  addOdbcError(stateGeneral, msgTsqlServerInfoMissing) << kvU(first);
  return kvFailure;
}

// ---------------------------------------------------------------- SQLGetInfo

KvStatus TsqlConnection::answerNumber(uint32_t number, BaseInfoValType type, void** value, BaseInfoValType* kind) {
  *value = reinterpret_cast<void*>(uintptr_t(number));
  *kind = type;
  return kvSuccess;
}

KvStatus TsqlConnection::answerText(const std::string& text, void** value, BaseInfoValType* kind) {
  // The answer is a fresh copy of the text, sized by the string's length.
  unsigned char* copy = ramAllocStr(kvU(text.c_str()), uint32_t(text.size()));
  if (!copy) return kvFailure;
  *value = copy;
  *kind = infoText;
  return kvSuccess;
}

KvStatus TsqlConnection::answerAttribute(const char* first, const char* second, void** value, BaseInfoValType* kind) {
  const unsigned char* attribute = nullptr;
  if (serverAttribute(first, second, &attribute) != kvSuccess) return kvFailure;
  return answerText(kvC(attribute), value, kind);
}

KvStatus TsqlConnection::answerAttributeNumber(const char* first, const char* second, BaseInfoValType type,
                                             void** value, BaseInfoValType* kind) {
  const unsigned char* attribute = nullptr;
  if (serverAttribute(first, second, &attribute) != kvSuccess) return kvFailure;
  // Only the attribute's leading digits are used; see leadingNumber.
  return answerNumber(leadingNumber(attribute), type, value, kind);
}

KvStatus TsqlConnection::getAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind) {
  bool answered = false;
  const KvStatus status = driverAskedForInfo(type, value, kind, &answered);
  // An answer the driver gives, whether success or failure, is final.
  if (answered) return status;
  switch (type) {
    // With no server known, the answer is an empty text.
    case SQL_SERVER_NAME: return answerText(server_ ? kvC(server_) : "", value, kind);
    case SQL_DBMS_NAME: return answerAttribute("DBMS_NAME", nullptr, value, kind);
    case SQL_DBMS_VER: return answerAttribute("DBMS_VER", nullptr, value, kind);
    case SQL_ACCESSIBLE_TABLES: return answerAttribute("ACCESSIBLE_TABLES", nullptr, value, kind);
    case SQL_ACCESSIBLE_PROCEDURES: return answerAttribute("ACCESSIBLE_SPROC", "ACCESSIBLE_PROCEDURES", value, kind);
    case SQL_DEFAULT_TXN_ISOLATION:
      return answerAttributeNumber("TX_ISOLATION", "DEFAULT_TXN_ISOLATION", infoU32, value, kind);
    case SQL_MAX_COLUMN_NAME_LEN:
      return answerAttributeNumber("COLUMN_LENGTH", "MAX_COLUMN_NAME_LEN", infoU16, value, kind);
    case SQL_MAX_OWNER_NAME_LEN: return answerAttributeNumber("MAX_OWNER_NAME_LENGTH", nullptr, infoU16, value, kind);
    case SQL_MAX_QUALIFIER_NAME_LEN:
      return answerAttributeNumber("MAX_QUAL_LENGTH", "MAX_QUALIFIER_NAME_LENGTH", infoU16, value, kind);
    case SQL_MAX_TABLE_NAME_LEN:
      return answerAttributeNumber("TABLE_LENGTH", "MAX_TABLE_NAME_LENGTH", infoU16, value, kind);
    case SQL_MULT_RESULT_SETS: return answerAttribute("MULTI_RESULT_SETS", "MULT_RESULT_SETS", value, kind);
    case SQL_OWNER_TERM: return answerAttribute("OWNER_TERM", nullptr, value, kind);
    case SQL_QUALIFIER_TERM: return answerAttribute("QUALIFIER_TERM", nullptr, value, kind);
    case SQL_TABLE_TERM: return answerAttribute("TABLE_TERM", nullptr, value, kind);
    case SQL_TXN_CAPABLE: {
      const unsigned char* attribute = nullptr;
      if (serverAttribute("DDL_IN_TRANSACTION", "TXN_CAPABLE", &attribute) != kvSuccess) return kvFailure;
      // A value whose first character is 'Y' or '2' gives 1, and any other value gives 2.
      return answerNumber(attribute[0] == 'Y' || attribute[0] == '2' ? 1 : 2, infoU16, value, kind);
    }
    case SQL_USER_NAME: {
      std::string user;
      if (oneColumnQuery("select USER_NAME (-1)", 1, &user) != kvSuccess) return kvFailure;
      // Trailing blanks are cut from the user name before it is answered.
      trimRight(&user);
      return answerText(user, value, kind);
    }
    default: break;
  }
  // Any type that neither the driver nor the cases above answer ends here.
  addOdbcError(stateInfoType);
  return kvFailure;
}

// ---------------------------------------------------------------- SQLBrowseConnect

std::string TsqlConnection::label(uint16_t id) {
  unsigned char text[128];
  // The buffer starts empty, so a string id that is not found gives an empty label.
  text[0] = 0;
  getDriverResourceStr(id, text, sizeof(text));
  return kvC(text);
}

KvStatus TsqlConnection::browseDatabases(KvParamString* missing, uint16_t labelId) {
  // Asked again without a database (a database given at this step that
  // could not be used is the step's own answer).
  if (browseLevel_ == 2 && !database_) addOdbcWarning(stateGeneral, msgConnValueMissing);
  browseLevel_ = 2;
  std::string databases;
  if (oneColumnQuery("exec sp_databases", 1, &databases) != kvSuccess) return kvFailure;
  // For example, databases master and pubs with label L give "*DB:L={master,pubs};".
  const std::string text = "*DB:" + label(labelId) + "={" + databases + "};";
  return missing->initialize(kvU(text.c_str()));
}

KvStatus TsqlConnection::browseServers(KvParamString* missing, uint16_t labelId, const TsqlBrowseKey* keys,
                                       size_t keyCount) {
  // The warning is posted when the server level is answered a second time in a row.
  if (browseLevel_ == 1) addOdbcWarning(stateGeneral, msgConnValueMissing);
  browseLevel_ = 1;
  std::string servers;
  if (const unsigned char* dsn = getDataSourceName(); dsn && dsn[0]) {
    unsigned char value[512];
    value[0] = 0;
    // The data source's Servers entry is read from ODBC.INI into a 512-byte buffer, with an empty
    // default.
    ntGetProfileString(dsn, kvU("Servers"), kvU(""), value, sizeof(value), kvU("ODBC.INI"));
    servers = kvC(value);
  }
  // With no Servers entry the answer is "SRVR:L=?;", meaning any server; an entry "a,b" gives
  // "SRVR:L={a,b};".
  std::string text = "SRVR:" + label(labelId) + "=" + (servers.empty() ? "?" : "{" + servers + "}") + ";";
  for (size_t i = 0; i < keyCount; ++i)
    text += std::string(keys[i].key) + ":" + label(keys[i].labelId) + "=" + keys[i].choices + ";";
  return missing->initialize(kvU(text.c_str()));
}

KvStatus TsqlConnection::browseNextLevel(KvValueParser* parser, KvParamString* missing, unsigned* more,
                                        const BrowseLevels& levels) {
  bool unused = false;
  // Unused attributes are reported, and they send the step back to the server level.
  if (parser && parser->getUnusedCount() != 0) {
    BaseReportUnusedConnectionAttrs(parser);
    unused = true;
  }
  // Logged on at an earlier step (the framework keeps no login id between
  // the steps): the database level goes on.
  if (unused || !server_ || !(getUserId() || browseLoginMade()))
    return browseServers(missing, levels.serverLabel, levels.keys, levels.keyCount);
  // A database name that is not a plain identifier is refused before anything is sent to the
  // server.
  if (database_ && !tsqlIsPlainIdentifier(database_)) {
    addOdbcError(stateCannotConnect, msgTsqlBadIdentifier) << database_;
    return kvFailure;
  }
  // The logon runs without the database this step names: that one is
  // used below, where a database that cannot be used is asked for again.
  unsigned char* database = database_;
  // database_ is emptied so that the logon cannot use or free this step's database name.
  database_ = nullptr;
  KvStatus status = kvSuccess;
  if (!browseLoggedOn()) {
    // A missing password becomes an empty one, and a failed copy fails the step.
    if (!password_) password_ = ramAllocStr(kvU(""));
    status = password_ ? connectLogon() : kvFailure;
  }
  // The logon may have kept the server's own current database.
  ramFree(database_);
  database_ = database;
  if (status != kvSuccess) {
    // After a failed logon the server table is emptied.
    clearServerInfo();
    return kvFailure;
  }
  if (database_) {
    browseLevel_ = 2;
    bool used = false;
    if (browseUseDatabase(&used) != kvSuccess) return kvFailure;
    if (used) {
      *more = 0;
      std::string text;
      browseCompletion(&text);
      return missing->initialize(kvU(text.c_str()));
    }
    // The server's refusal is this step's answer, and the database is
    // asked for again.
    const KvStatus asked = browseDatabases(missing, levels.databaseLabel);
    // The refused name is freed after browseDatabases, so that call still sees a database and
    // posts no warning.
    ramFree(database_);
    database_ = nullptr;
    return asked;
  }
  return browseDatabases(missing, levels.databaseLabel);
}

KvStatus TsqlConnection::takeBrowseValues(KvValueParser* parser, const BrowseValue* values, size_t count,
                                          bool emptyClears) {
  // A null parser takes nothing. Each value is looked up by its short key first, then by its long
  // key.
  for (size_t i = 0; parser && i < count; ++i) {
    const KvSubString* value = parser->getAttributeValue(kvU(values[i].shortKey));
    if (!value) value = parser->getAttributeValue(kvU(values[i].longKey));
    // An empty value is skipped unless emptyClears is set; in that case the slot is freed and set
    // to null.
    if (!value || (value->getLength() == 0 && !emptyClears)) continue;
    unsigned char* copy = value->getLength() ? ramAllocStr(value->getText(), value->getLength()) : nullptr;
    // When a copy fails, the values taken before it stay replaced.
    if (value->getLength() && !copy) return kvFailure;
    ramFree(*values[i].slot);
    *values[i].slot = copy;
  }
  return kvSuccess;
}

void TsqlConnection::appendBrowseValue(std::string* text, const char* key, const unsigned char* value) {
  // A null value adds nothing to the text.
  if (value) *text += std::string(key) + "=" + kvC(value) + ";";
}
