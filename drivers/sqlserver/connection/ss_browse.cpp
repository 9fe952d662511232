// SQLBrowseConnect of the SQL Server driver, in two levels: the server
// level asks for the server (offered from the data source's "Servers"
// list), the login id and password and the optional keys; once the driver
// has logged on, the database level offers the databases "exec
// sp_databases" lists. Giving a database that dbuse takes completes the
// connect.
#include "drivers/sqlserver/connection/ss_connection.h"

#include "base/handles/base_messages.h"
#include "drivers/sqlserver/sqlserver_message_ids.h"
#include "drivers/sqlserver/sqlserver_messages.h"
#include "drivers/tsql/tsql_message_ids.h"
#include "util/containers/value_parser.h"
#include "util/memory/ram.h"
#include "util/profiles/profile.h"

#include <string>

namespace {

const unsigned char* const odbcIni = kvU("ODBC.INI");

std::string label(uint16_t id) {
  unsigned char text[128];
  text[0] = 0;
  ssLoadString(id, text, sizeof(text));
  return kvC(text);
}

// A value given in this step replaces the stored one; an empty one clears it.
KvStatus takeBrowseValue(KvValueParser* parser, const char* shortKey, const char* longKey, unsigned char** slot) {
  if (!parser) return kvSuccess;
  const KvSubString* value = parser->getAttributeValue(kvU(shortKey));
  if (!value) value = parser->getAttributeValue(kvU(longKey));
  if (!value) return kvSuccess;
  unsigned char* copy = value->getLength() ? ramAllocStr(value->getText(), value->getLength()) : nullptr;
  if (value->getLength() && !copy) return kvFailure;
  ramFree(*slot);
  *slot = copy;
  return kvSuccess;
}

}  // namespace

KvStatus SSConnection::connectBrowse(KvValueParser* parser, KvParamString* missing, unsigned* more) {
  *more = 1;
  // Browsing reads only its own keys: the others keep their defaults
  // (the driver initialises DB-Library itself, one idle DBPROCESS kept).
  if (browseLevel_ == 0 && !login_) {
    options_ |= optDbInit;
    cacheSize_ = 1;
  }
  unsigned char* cancel = nullptr;
  unsigned char* netapi = nullptr;
  if (takeBrowseValue(parser, "SRVR", "ServerName", &server_) != kvSuccess ||
      takeBrowseValue(parser, "DB", "Database", &database_) != kvSuccess ||
      takeBrowseValue(parser, "APP", "ApplicationName", &application_) != kvSuccess ||
      takeBrowseValue(parser, "WKID", "WorkstationID", &workstation_) != kvSuccess ||
      takeBrowseValue(parser, "LANG", "Language", &language_) != kvSuccess ||
      takeBrowseValue(parser, "CC", "CharConv", &charConv_) != kvSuccess ||
      takeBrowseValue(parser, "CAN", "Cancel", &cancel) != kvSuccess ||
      takeBrowseValue(parser, "NAPI", "Netapi", &netapi) != kvSuccess) {
    ramFree(cancel);
    ramFree(netapi);
    return kvFailure;
  }
  if (cancel) {
    options_ &= ~uint32_t(optCancel1 | optCancel2);
    if (cancel[0] == '1') options_ |= optCancel1;
    if (cancel[0] == '2') options_ |= optCancel2;
  }
  if (netapi) {
    if (netapi[0] == '0')
      options_ &= ~uint32_t(optNetapi);
    else
      options_ |= optNetapi;
  } else if (browseLevel_ == 0) {
    options_ |= optNetapi;
  }
  ramFree(cancel);
  ramFree(netapi);
  bool unused = false;
  if (parser && parser->getUnusedCount() != 0) {
    BaseReportUnusedConnectionAttrs(parser);
    unused = true;
  }

  // Logged on at an earlier step (the framework keeps no login id between
  // the steps): the database level goes on.
  if (!unused && server_ && (getUserId() || login_)) {
    if (database_ && !tsqlIsPlainIdentifier(database_)) {
      addOdbcError(stateCannotConnect, msgTsqlBadIdentifier) << database_;
      return kvFailure;
    }
    // Logged on once: the cached DBPROCESS shows that.
    unsigned char* database = database_;
    database_ = nullptr;
    DBPROCESS* process = takeIdle(false);
    KvStatus status = kvSuccess;
    if (process) {
      giveBack(process);
    } else {
      if (!password_) password_ = ramAllocStr(kvU(""));
      status = password_ ? connectLogon() : kvFailure;
    }
    database_ = database;
    if (status != kvSuccess) {
      serverInfo_.clear();
      return kvFailure;
    }
    if (database_) {
      browseLevel_ = 2;
      installHandlers();
      process = takeIdle(false);
      if (!process) process = openProcess();
      KvStatus used = process ? useDatabase(process, database_) : kvFailure;
      if (process) giveBack(process);
      releaseHandlers();
      if (used == kvSuccess) {
        *more = 0;
        setDatabaseName(database_);
        std::string text;
        auto add = [&](const char* key, const unsigned char* value) {
          if (value) text += std::string(key) + "=" + kvC(value) + ";";
        };
        add("SRVR", server_);
        add("DB", database_);
        add("APP", application_);
        add("WKID", workstation_);
        add("LANG", language_);
        text += (options_ & optCancel2) ? "CAN=2;" : (options_ & optCancel1) ? "CAN=1;" : "CAN=0;";
        text += (options_ & optNetapi) ? "NAPI=1;" : "NAPI=0;";
        return missing->initialize(kvU(text.c_str()));
      }
    }
    if (browseLevel_ == 2 && !database_) addOdbcWarning(stateGeneral, msgConnValueMissing);
    browseLevel_ = 2;
    std::string databases;
    if (oneColumnQuery("exec sp_databases", 1, &databases) != kvSuccess) return kvFailure;
    const std::string text = "*DB:" + label(strSsDatabaseLabel) + "={" + databases + "};";
    return missing->initialize(kvU(text.c_str()));
  }

  if (browseLevel_ == 1) addOdbcWarning(stateGeneral, msgConnValueMissing);
  browseLevel_ = 1;
  std::string servers;
  if (const unsigned char* dsn = getDataSourceName(); dsn && dsn[0]) {
    unsigned char value[512];
    value[0] = 0;
    ntGetProfileString(dsn, kvU("Servers"), kvU(""), value, sizeof(value), odbcIni);
    servers = kvC(value);
  }
  std::string text = "SRVR:" + label(strSsServerLabel) + "=" + (servers.empty() ? "?" : "{" + servers + "}") + ";";
  text += "UID:" + label(20141) + "=?;*PWD:" + label(20142) + "=?;*APP:" + label(20143) + "=?;*WKID:" +
          label(20144) + "=?;*LANG:" + label(20145) + "=?;*CAN:" + label(20146) + "={0,1};*NAPI:" + label(20147) +
          "={0,1};";
  return missing->initialize(kvU(text.c_str()));
}
