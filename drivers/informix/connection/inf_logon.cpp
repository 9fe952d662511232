// InfConnection: when SQLDriverConnect prompts (the logon dialog), and the
// steps of SQLBrowseConnect.
//
// Prompting by completion mode:
//   SQL_DRIVER_PROMPT            always.
//   SQL_DRIVER_COMPLETE(_REQUIRED) when a password is needed (informix.ini
//                                has none) and none was given, when no
//                                database was given, or when the database
//                                came from the data source's section.
//   SQL_DRIVER_NOPROMPT          never: without a database the connect fails
//                                with "Insufficient information to connect to
//                                the data source."; a needed password that
//                                was not given is sent as a single blank.
// A dialog that cannot be shown (no dialog script on Linux) leaves the
// connect to go on as SQL_DRIVER_NOPROMPT.
#include "drivers/informix/connection/inf_connection.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/informix/dialogs/inf_dialogs.h"
#include "drivers/informix/informix_messages.h"
#include "util/containers/value_parser.h"
#include "util/profiles/profile.h"

namespace {

const unsigned char* const odbcIni = kvU("ODBC.INI");

bool isMissing(const unsigned char* text) { return !text || !text[0]; }

// Replaces a connection text (user, password) with a copy of value.
KvStatus replaceText(unsigned char** slot, const std::string& value) {
  unsigned char* copy = ramAllocStr(kvU(value.c_str()));
  if (!copy) return kvFailure;
  ramFree(*slot);
  *slot = copy;
  return kvSuccess;
}

}  // namespace

std::string InfConnection::profileDatabases() const {
  const unsigned char* dsn = getDataSourceName();
  if (isMissing(dsn)) return std::string();
  unsigned char value[512];
  value[0] = 0;
  ntGetProfileString(dsn, kvU("Databases"), kvU(""), value, sizeof(value), odbcIni);
  return kvC(value);
}

KvStatus InfConnection::runLogonDialog(SQLHWND hwnd, int* shown, int* connected) {
  *connected = 0;
  InfLogonValues values;
  values.databases = profileDatabases();
  values.database = getDatabaseName() ? kvC(getDatabaseName()) : "";
  values.host = host_;
  values.user = getUserId() ? kvC(getUserId()) : "";
  values.password = getPassword() ? kvC(getPassword()) : "";
  values.service = service_;
  values.protocol = protocol_;
  for (;;) {
    if (infLogonPrompt(kvWindowFromHandle(hwnd), &values, shown) != kvSuccess) return kvFailure;
    if (*shown != 1) return kvSuccess;
    setDatabaseName(kvU(values.database.c_str()));
    informixFlags_ &= ~uint32_t(infDatabaseFromIni);
    host_ = values.host;
    service_ = values.service;
    protocol_ = values.protocol;
    if (replaceText(&userId_, values.user) != kvSuccess || replaceText(&password_, values.password) != kvSuccess)
      return kvFailure;
    // What the user confirmed becomes the data source's.
    const unsigned char* dsn = getDataSourceName();
    if (!isMissing(dsn)) {
      const struct {
        const char* key;
        const std::string* value;
      } keys[] = {{"Database", &values.database}, {"HostName", &values.host}, {"LogonID", &values.user},
                  {"Service", &values.service},   {"Protocol", &values.protocol}};
      for (const auto& key : keys)
        if (ntWriteProfileString(dsn, kvU(key.key), kvU(key.value->c_str()), odbcIni) != kvSuccess) return kvFailure;
    }
    if (finishConnect() == kvSuccess) {
      *connected = 1;
      return kvSuccess;
    }
    // The errors are shown and the dialog comes again.
    getErrorList().displayErrorWin(hwnd);
    getErrorList().deleteNodes();
  }
}

KvStatus InfConnection::finishWithKeys(KvValueParser* parser) {
  if (!isConnected() && finishConnect() != kvSuccess) return kvFailure;
  if (!parser) return kvSuccess;
  const struct {
    const char* shortKey;
    const char* longKey;
    std::string value;
  } keys[] = {{"DB", "Database", getDatabaseName() ? kvC(getDatabaseName()) : ""},
              {"HOST", "HostName", host_},
              {"SERV", "Service", service_},
              {"PRO", "Protocol", protocol_}};
  for (const auto& key : keys) {
    if (key.value.empty()) continue;
    if (parser->addAttribute(kvU(key.shortKey), kvU(key.value.c_str()), kvU(key.longKey)) != kvSuccess)
      return kvFailure;
  }
  return kvSuccess;
}

KvStatus InfConnection::connectLogonDialogStart(SQLHWND hwnd, SQLUSMALLINT completion, KvValueParser* parser) {
  readClientPassword();
  const bool passwordMissing = (informixFlags_ & infPasswordNeeded) && isMissing(getPassword());
  const bool completing = completion == SQL_DRIVER_COMPLETE || completion == SQL_DRIVER_COMPLETE_REQUIRED;
  const bool prompt =
      completion == SQL_DRIVER_PROMPT ||
      (completing && (passwordMissing || isMissing(getDatabaseName()) || (informixFlags_ & infDatabaseFromIni)));
  if (prompt && hwnd) {
    int shown = 0, connected = 0;
    if (runLogonDialog(hwnd, &shown, &connected) != kvSuccess) return kvFailure;
    if (shown == 2) return kvSuccess;  // cancelled: left unconnected
    if (shown == 1) return connected ? finishWithKeys(parser) : kvSuccess;
    // The dialog could not be shown: the connect goes on without prompting.
  }
  if (isMissing(getDatabaseName())) {
    addOdbcError(stateGeneral, msgConnectInfoMissing);
    return kvFailure;
  }
  if ((informixFlags_ & infPasswordNeeded) && isMissing(getPassword()) && replaceText(&password_, " ") != kvSuccess)
    return kvFailure;
  return finishWithKeys(parser);
}

KvStatus InfConnection::connectBrowse(KvValueParser* parser, KvParamString* missing, unsigned* more) {
  // The keys of this round; a database given now replaces the one known.
  if (connectInit(parser) != kvSuccess) return kvFailure;
  bool unused = false;
  if (parser && parser->getUnusedCount() != 0) {
    BaseReportUnusedConnectionAttrs(parser);
    unused = true;
  }
  if (!unused && !isMissing(getDatabaseName())) {
    if (connectLogon() != kvSuccess) return kvFailure;
    *more = 0;
    std::string text = "DB=";
    text += kvC(getDatabaseName());
    text += ';';
    return missing->initialize(kvU(text.c_str()));
  }
  // A round after the first that still names no database is told so.
  if (!(flags_ & flagNoBrowse)) addOdbcWarning(stateGeneral, msgConnValueMissing);
  *more = 1;
  const std::string databases = profileDatabases().substr(0, 511);
  std::string text = "DB:";
  text += infString(strInfDatabaseName);
  text += "=" + (databases.empty() ? std::string("?") : "{" + databases + "}") + ";";
  return missing->initialize(kvU(text.c_str()));
}
