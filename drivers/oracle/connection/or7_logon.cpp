// Or7Connection: the logon dialog of SQLDriverConnect and the steps of
// SQLBrowseConnect.
#include "drivers/oracle/connection/or7_connection.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/oracle/dialogs/or7_dialogs.h"
#include "drivers/oracle/oracle_messages.h"
#include "util/containers/value_parser.h"

#include <cstring>

namespace {

// Null and empty count alike as missing.
bool isMissing(const unsigned char* text) { return !text || !text[0]; }

}  // namespace

KvStatus Or7Connection::runLogonDialog(SQLHWND hwnd, int* shown, int* loggedOn) {
  Or7LogonValues values;
  values.servers = profileServers();
  // The dialog starts from the profile's server list and the current server and user; the password
  // is never pre-filled.
  values.server = serverName_ ? kvC(serverName_) : "";
  values.user = getUserId() ? kvC(getUserId()) : "";
  *loggedOn = 0;
  if (or7LogonPrompt(kvWindowFromHandle(hwnd), &values, shown) != kvSuccess) return kvFailure;
  // For 0 (not shown) and 2 (cancelled), nothing on the connection changes.
  if (*shown != 1) return kvSuccess;
  unsigned char* server = values.server.empty() ? nullptr : ramAllocStr(kvU(values.server.c_str()));
  unsigned char* user = ramAllocStr(kvU(values.user.c_str()));
  unsigned char* password = ramAllocStr(kvU(values.password.c_str()));
  // If any allocation fails, all three are freed and the connection keeps its old values. They
  // replace the old ones only when all three exist.
  if ((!server && !values.server.empty()) || !user || !password) {
    ramFree(server);
    ramFree(user);
    ramFree(password);
    return kvFailure;
  }
  setServerName(server);
  // The server now comes from the user, so SQL_DRIVER_COMPLETE no longer counts it as a profile
  // value.
  serverFromProfile_ = false;
  ramFree(userId_);
  userId_ = user;
  ramFree(password_);
  password_ = password;
  if (finishConnect() != kvSuccess) return kvFailure;
  *loggedOn = 1;
  return kvSuccess;
}

KvStatus Or7Connection::connectLogonDialogStart(SQLHWND hwnd, SQLUSMALLINT completion, KvValueParser* parser) {
  const bool missing = isMissing(serverName_) || isMissing(getUserId()) || isMissing(getPassword());
  const bool completing = completion == SQL_DRIVER_COMPLETE || completion == SQL_DRIVER_COMPLETE_REQUIRED;
  // SQL_DRIVER_PROMPT always prompts. The complete modes prompt when a value is missing or the
  // server came from the profile, and SQL_DRIVER_NOPROMPT never prompts. Example:
  // SQL_DRIVER_COMPLETE with server, user and password all in the connection string connects
  // without a dialog. Without hwnd there is no dialog either.
  const bool prompt = completion == SQL_DRIVER_PROMPT || (completing && (missing || serverFromProfile_));
  if (prompt && hwnd) {
    int shown = 0, loggedOn = 0;
    if (runLogonDialog(hwnd, &shown, &loggedOn) != kvSuccess) return kvFailure;
    if (shown == 2) return kvSuccess;  // cancelled: left unconnected
    if (shown == 1) {
      if (!loggedOn || !parser) return kvSuccess;
      // The chosen server is added back to the parser as SRVR.
      return serverName_ ? parser->addAttribute(kvU("SRVR"), serverName_, kvU("ServerName")) : kvSuccess;
    }
    // The dialog could not be shown: the connect goes on as one that
    // prompts nothing.
  }
  // missing was computed before any dialog, so it still applies when the dialog could not be
  // shown.
  if (missing) {
    addOdbcError(stateGeneral, msgConnectInfoMissing);
    return kvFailure;
  }
  return finishConnect();
}

KvStatus Or7Connection::connectBrowse(KvValueParser* parser, KvParamString* missing, unsigned* more) {
  // The attributes of this step: a server given now replaces the one known.
  unsigned char* keptServer = serverName_ ? ramAllocStr(serverName_) : nullptr;
  if (serverName_ && !keptServer) return kvFailure;
  // connectInit frees serverName_ through setServerName, so it is detached first and the kept copy
  // survives.
  serverName_ = nullptr;
  if (connectInit(parser) != kvSuccess) {
    ramFree(keptServer);
    return kvFailure;
  }
  unsigned char* given = nullptr;
  uint16_t source = 2;
  if (parser && getConnectionValue(parser, "SRVR", "ServerName", nullptr, &given, &source) != kvSuccess) {
    ramFree(keptServer);
    return kvFailure;
  }
  // Only a non-empty server given in this step (source 0) replaces the kept one; otherwise the
  // kept server is restored.
  if (given && source == 0 && given[0]) {
    setServerName(given);
    ramFree(keptServer);
  } else {
    ramFree(given);
    if (keptServer) setServerName(keptServer);
  }
  bool unused = false;
  // Unknown attributes are reported and force another browse round even when the server and user
  // are known.
  if (parser && parser->getUnusedCount() != 0) {
    BaseReportUnusedConnectionAttrs(parser);
    unused = true;
  }
  // The password is not required here. On success the completed string is "SRVR=name;".
  if (!unused && !isMissing(serverName_) && !isMissing(getUserId())) {
    if (connectLogon() != kvSuccess) return kvFailure;
    *more = 0;
    std::string text = "SRVR=";
    text += kvC(serverName_);
    text += ';';
    return missing->initialize(kvU(text.c_str()));
  }
  *more = 1;
  const std::string servers = profileServers();
  // Example: Servers "a,b" asks "SRVR:<label>={a,b};UID:<label>=?;*PWD:<label>=?;". The "*" marks
  // the password as optional.
  const std::string offered = servers.empty() ? "?" : "{" + servers + "}";
  std::string text = "SRVR:";
  text += or7String(strOr7ServerName);
  text += "=" + offered + ";UID:";
  text += or7String(strOr7UserId);
  text += "=?;*PWD:";
  text += or7String(strOr7Password);
  text += "=?;";
  return missing->initialize(kvU(text.c_str()));
}
