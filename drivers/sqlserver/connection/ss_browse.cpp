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

#include <string>

namespace {

// The keys the server level asks for after the server.
const TsqlBrowseKey browseKeys[] = {
    {"UID", 20141, "?"},  {"*PWD", 20142, "?"},  {"*APP", 20143, "?"},      {"*WKID", 20144, "?"},
    {"*LANG", 20145, "?"}, {"*CAN", 20146, "{0,1}"}, {"*NAPI", 20147, "{0,1}"},
};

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
  // A value given in this step replaces the stored one; an empty one
  // clears it.
  const BrowseValue values[] = {{"SRVR", "ServerName", &server_}, {"DB", "Database", &database_},
                                {"APP", "ApplicationName", &application_}, {"WKID", "WorkstationID", &workstation_},
                                {"LANG", "Language", &language_}, {"CC", "CharConv", &charConv_},
                                {"CAN", "Cancel", &cancel}, {"NAPI", "Netapi", &netapi}};
  if (takeBrowseValues(parser, values, sizeof(values) / sizeof(values[0]), true) != kvSuccess) {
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
  return browseNextLevel(parser, missing, more,
                         {strSsServerLabel, strSsDatabaseLabel, browseKeys, sizeof(browseKeys) / sizeof(browseKeys[0])});
}

bool SSConnection::browseLoginMade() const { return login_ != nullptr; }

// Logged on once: the cached DBPROCESS shows that.
bool SSConnection::browseLoggedOn() {
  SSProcess* process = takeIdle(false);
  if (process) giveBack(process);
  return process != nullptr;
}

KvStatus SSConnection::browseUseDatabase(bool* used) {
  installHandlers();
  SSProcess* process = takeIdle(false);
  if (!process) process = openProcess();
  *used = process && useDatabase(process, database_) == kvSuccess;
  if (process) giveBack(process);
  releaseHandlers();
  if (*used) setDatabaseName(database_);
  return kvSuccess;
}

void SSConnection::browseCompletion(std::string* text) const {
  appendBrowseValue(text, "SRVR", server_);
  appendBrowseValue(text, "DB", database_);
  appendBrowseValue(text, "APP", application_);
  appendBrowseValue(text, "WKID", workstation_);
  appendBrowseValue(text, "LANG", language_);
  *text += (options_ & optCancel2) ? "CAN=2;" : (options_ & optCancel1) ? "CAN=1;" : "CAN=0;";
  *text += (options_ & optNetapi) ? "NAPI=1;" : "NAPI=0;";
}
