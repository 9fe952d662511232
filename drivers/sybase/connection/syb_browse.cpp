// SQLBrowseConnect of the Sybase driver, in two levels: the server level
// asks for the server (offered from the data source's "Servers" list), the
// login id and password and the optional keys; once the driver has logged
// on, the database level offers the databases "exec sp_databases" lists.
// Giving a database that "use" takes completes the connect.
#include "drivers/sybase/connection/syb_connection.h"

#include "base/handles/base_messages.h"
#include "drivers/sybase/sybase_message_ids.h"
#include "drivers/sybase/sybase_messages.h"
#include "drivers/tsql/dialogs/tsql_dialog_lists.h"
#include "drivers/tsql/tsql_identifiers.h"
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
  sybLoadString(id, text, sizeof(text));
  return kvC(text);
}

// A value given in this step replaces the stored one (an empty one leaves
// it as it is).
KvStatus takeBrowseValue(KvValueParser* parser, const char* shortKey, const char* longKey, unsigned char** slot) {
  if (!parser) return kvSuccess;
  const KvSubString* value = parser->getAttributeValue(kvU(shortKey));
  if (!value) value = parser->getAttributeValue(kvU(longKey));
  if (!value || value->getLength() == 0) return kvSuccess;
  unsigned char* copy = ramAllocStr(value->getText(), value->getLength());
  if (!copy) return kvFailure;
  ramFree(*slot);
  *slot = copy;
  return kvSuccess;
}

}  // namespace

KvStatus SybConnection::connectBrowse(KvValueParser* parser, KvParamString* missing, unsigned* more) {
  *more = 1;
  if (getFlags() & flagNoBrowse) browseLevel_ = 0;
  unsigned char* arraySize = nullptr;
  if (takeBrowseValue(parser, "APP", "ApplicationName", &application_) != kvSuccess ||
      takeBrowseValue(parser, "AS", "ArraySize", &arraySize) != kvSuccess ||
      takeBrowseValue(parser, "CS", "Charset", &charset_) != kvSuccess ||
      takeBrowseValue(parser, "DB", "Database", &database_) != kvSuccess ||
      takeBrowseValue(parser, "HOST", "HostName", &workstation_) != kvSuccess ||
      takeBrowseValue(parser, "IFILE", "InterfacesFile", &interfaces_) != kvSuccess ||
      takeBrowseValue(parser, "LANG", "Language", &language_) != kvSuccess ||
      takeBrowseValue(parser, "SRVR", "ServerName", &server_) != kvSuccess) {
    ramFree(arraySize);
    return kvFailure;
  }
  if (arraySize) {
    uint32_t number = 0;
    bool ok = arraySize[0] != 0;
    for (const unsigned char* p = arraySize; ok && *p; ++p) {
      ok = *p >= '0' && *p <= '9' && number <= 10000;
      number = number * 10 + uint32_t(*p - '0');
    }
    if (!ok || number == 0 || number > 10000) {
      addOdbcError(stateBadConnString, msgSybBadNumber) << kvU("ArraySize") << arraySize;
      ramFree(arraySize);
      return kvFailure;
    }
    arraySize_ = uint16_t(number);
    ramFree(arraySize);
  }
  bool unused = false;
  if (parser && parser->getUnusedCount() != 0) {
    BaseReportUnusedConnectionAttrs(parser);
    unused = true;
  }

  // Logged on at an earlier step (the framework keeps no login id between
  // the steps): the database level goes on.
  if (!unused && server_ && (getUserId() || client_)) {
    if (database_ && !tsqlIsPlainIdentifier(database_)) {
      addOdbcError(stateCannotConnect, msgTsqlBadIdentifier) << database_;
      return kvFailure;
    }
    unsigned char* database = database_;
    database_ = nullptr;
    KvStatus status = kvSuccess;
    if (!isConnected() && !client_) {
      if (!password_) password_ = ramAllocStr(kvU(""));
      status = password_ ? connectLogon() : kvFailure;
    }
    if (status != kvSuccess) {
      ramFree(database);
      serverInfo_.clear();
      return kvFailure;
    }
    ramFree(database_);
    database_ = database;
    if (database_) {
      browseLevel_ = 2;
      if (useDatabase(database_) == kvSuccess) {
        *more = 0;
        std::string text;
        auto add = [&](const char* key, const unsigned char* value) {
          if (value) text += std::string(key) + "=" + kvC(value) + ";";
        };
        add("DB", database_);
        add("SRVR", server_);
        add("APP", application_);
        if (arraySize_ != 10) text += "AS=" + std::to_string(arraySize_) + ";";
        add("CS", charset_);
        add("HOST", workstation_);
        add("IFILE", interfaces_);
        add("LANG", language_);
        return missing->initialize(kvU(text.c_str()));
      }
      // The database named cannot be used: it is asked for again.
      ramFree(database_);
      database_ = nullptr;
      if (reportIfDead()) return kvFailure;
    }
    if (browseLevel_ == 2)
      addOdbcWarning(stateGeneral, msgConnValueMissing);
    browseLevel_ = 2;
    std::string databases;
    if (oneColumnQuery("exec sp_databases", 1, &databases) != kvSuccess) return kvFailure;
    const std::string text = "*DB:" + label(strSybDatabaseLabel) + "={" + databases + "};";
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
  std::string text = "SRVR:" + label(strSybServerLabel) + "=" + (servers.empty() ? "?" : "{" + servers + "}") + ";";
  text += "UID:" + label(20141) + "=?;*PWD:" + label(20142) + "=?;*APP:" + label(20143) + "=?;*AS:" + label(20144) +
          "=?;*CS:" + label(20145) + "=?;*HOST:" + label(20146) + "=?;*IFILE:" + label(20147) + "=?;*LANG:" +
          label(20148) + "=?;";
  return missing->initialize(kvU(text.c_str()));
}
