// Named ids of the SQL Server driver's own strings (1203-1299 and its name
// and labels from 20101); the strings it shares with the Sybase driver
// are in drivers/tsql/tsql_message_ids.h.
#pragma once

#include <cstdint>

enum SqlServerMessageId : uint16_t {
  msgSsOneActiveStatement = 1203,  // "You cannot have more than one statement active, when SQL_AUTOCOMMIT is false."
  msgSsInitFailed = 1204,          // "An unexpected error occured with initializing the connection. (%n1)"
  msgSsServerWarning = 1205,       // "Warning: %s1"
  // Beyond the original table: what FreeTDS's DB-Library cannot do, and
  // values the driver refuses.
  msgSsOptionNotAvailable = 1290,  // "The %s1 option is not available with this client library (FreeTDS DB-Library)."
  msgSsBadNumber = 1291,           // "Invalid %s1 value: '%s2'."
  msgSsConnectionLost = 1292,      // "The connection to the server was lost."
  // "The connection to the server was lost inside the transaction; nothing more runs or is committed in it until
  // it is rolled back."
  msgSsTransactionLost = 1293,
  // "The connection to the server was lost inside the transaction: nothing of it was committed."
  msgSsCommitLost = 1294,
  // "DB-Library is not initialised: with DBInit=0 the application initialises it (dbinit) before it connects."
  msgSsNotInitialised = 1295,
  // Sizes the server gives that the driver does not take for allocations.
  // "The server described column '%s1' as %n2 bytes wide; a fixed-width column holds at most %n3."
  msgSsColumnTooWide = 1296,
  msgSsValueTooLong = 1297,        // "The value of column %n1 is %n2 bytes long; the driver converts at most %n3."

  strSsServerLabel = 20139,        // browse labels 20139-20147
  strSsDatabaseLabel = 20140,
};
