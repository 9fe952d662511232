// The entry points both Transact-SQL drivers build alike (tsql_entry.cpp,
// compiled into each driver): SQLAllocEnv builds a plain BaseEnv with the
// driver's number, SQLAllocConnect and SQLAllocStmt the driver's own
// connection and statement, and ConfigDSN writes the data source's keys,
// through the setup dialog when the installer gives a window. Each driver
// defines tsqlDriverEntry, which says what is its own.
#pragma once

#include "base/handles/base_env.h"
#include "drivers/tsql/dialogs/tsql_dialogs.h"

struct TsqlDriverEntry {
  OdbcDriverNumber number;
  BaseConnection* (*makeConnection)(BaseEnv* env);
  BaseStatement* (*makeStatement)(BaseConnection* connection);
  const TsqlDriverDialogs* dialogs;
};

// The driver's own (its <name>_entry.cpp).
extern const TsqlDriverEntry tsqlDriverEntry;
