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

#include <string>

namespace {

// The keys the server level asks for after the server.
const TsqlBrowseKey browseKeys[] = {
    {"UID", 20141, "?"},   {"*PWD", 20142, "?"},   {"*APP", 20143, "?"},   {"*AS", 20144, "?"},
    {"*CS", 20145, "?"},   {"*HOST", 20146, "?"},  {"*IFILE", 20147, "?"}, {"*LANG", 20148, "?"},
};

}  // namespace

KvStatus SybConnection::connectBrowse(KvValueParser* parser, KvParamString* missing, unsigned* more) {
  *more = 1;
  if (getFlags() & flagNoBrowse) browseLevel_ = 0;
  unsigned char* arraySize = nullptr;
  // A value given in this step replaces the stored one (an empty one
  // leaves it as it is).
  const BrowseValue values[] = {{"APP", "ApplicationName", &application_}, {"AS", "ArraySize", &arraySize},
                                {"CS", "Charset", &charset_}, {"DB", "Database", &database_},
                                {"HOST", "HostName", &workstation_}, {"IFILE", "InterfacesFile", &interfaces_},
                                {"LANG", "Language", &language_}, {"SRVR", "ServerName", &server_}};
  if (takeBrowseValues(parser, values, sizeof(values) / sizeof(values[0]), false) != kvSuccess) {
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
      clearServerInfo();
      return kvFailure;
    }
    ramFree(database_);
    database_ = database;
    if (database_) {
      browseLevel_ = 2;
      if (useDatabase(database_) == kvSuccess) {
        *more = 0;
        std::string text;
        appendBrowseValue(&text, "DB", database_);
        appendBrowseValue(&text, "SRVR", server_);
        appendBrowseValue(&text, "APP", application_);
        if (arraySize_ != 10) text += "AS=" + std::to_string(arraySize_) + ";";
        appendBrowseValue(&text, "CS", charset_);
        appendBrowseValue(&text, "HOST", workstation_);
        appendBrowseValue(&text, "IFILE", interfaces_);
        appendBrowseValue(&text, "LANG", language_);
        return missing->initialize(kvU(text.c_str()));
      }
      // The database named cannot be used: it is asked for again.
      ramFree(database_);
      database_ = nullptr;
      if (reportIfDead()) return kvFailure;
    }
    return browseDatabases(missing, strSybDatabaseLabel);
  }
  return browseServers(missing, strSybServerLabel, browseKeys, sizeof(browseKeys) / sizeof(browseKeys[0]));
}
