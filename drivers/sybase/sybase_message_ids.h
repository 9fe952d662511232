// Named ids of the Sybase driver's own strings (1212-1299 and its name and
// labels from 20101); the strings it shares with the SQL Server driver are
// in drivers/tsql/tsql_message_ids.h.
#pragma once

#include <cstdint>

enum SybaseMessageId : uint16_t {
  // 1212 (server information missing) is the shared msgTsqlServerInfoMissing.
  msgSybDdlInTempdb = 1213,        // "If you are preparing a statement in a transaction the database ..."
  msgSybDefaultCharset = 1214,     // "The default character set default has been selected."
  msgSybIso1Charset = 1215,        // "The character set iso_1 has been selected."
  msgSybNoCharset = 1216,          // "Unable to locate the requested character set %s1."
  msgSybNoContext = 1217,          // "Allocation of a Sybase Open Client Context failed. ..."
  msgSybDebugFailed = 1218,        // "Call to Open Client for debug information failed. ..."
  msgSybNoReturnStatus = 1219,     // "No return status will be returned from this stored procedure ..."
  // Beyond the original table: what FreeTDS's Client-Library cannot do,
  // values the driver refuses, and what the bounded re-run says.
  msgSybOptionNotAvailable = 1290,  // "The %s1 option is not available with this client library (%s2)."
  msgSybBadNumber = 1291,           // "Invalid %s1 value: '%s2'."
  msgSybBadIsolation = 1292,        // "Transaction isolation level %n1 is not one this driver can set."
  msgSybNoAsync = 1293,             // "Asynchronous execution is not available with this client library (%s1): ..."
  msgSybRerunsSpent = 1294,         // "The statement was run again %n1 times after the server asked for it; ..."
  msgSybConnectionLost = 1295,      // "The connection to the server was lost."
  // "The server described column '%s1' as %n2 wide; a fixed-width column holds at most %n3."
  msgSybColumnTooWide = 1296,

  strSybServerLabel = 20139,        // browse labels 20139-20148
  strSybDatabaseLabel = 20140,
};
