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
  return browseNextLevel(parser, missing, more,
                         {strSybServerLabel, strSybDatabaseLabel, browseKeys, sizeof(browseKeys) / sizeof(browseKeys[0])});
}

bool SybConnection::browseLoginMade() const { return client_ != nullptr; }

bool SybConnection::browseLoggedOn() { return isConnected() || client_; }

KvStatus SybConnection::browseUseDatabase(bool* used) {
  *used = useDatabase(database_) == kvSuccess;
  return *used || !reportIfDead() ? kvSuccess : kvFailure;
}

void SybConnection::browseCompletion(std::string* text) const {
  appendBrowseValue(text, "DB", database_);
  appendBrowseValue(text, "SRVR", server_);
  appendBrowseValue(text, "APP", application_);
  if (arraySize_ != 10) *text += "AS=" + std::to_string(arraySize_) + ";";
  appendBrowseValue(text, "CS", charset_);
  appendBrowseValue(text, "HOST", workstation_);
  appendBrowseValue(text, "IFILE", interfaces_);
  appendBrowseValue(text, "LANG", language_);
}
