// The SQL Server driver's dialogs: the setup dialog of ConfigDSN (its 16
// keys), the logon dialog "Logon to SQL Server" of a prompting
// SQLDriverConnect and its "SQL Server Logon Options". They run through the
// entry layer's modal runner, so that tests play them from dialog scripts;
// the logon and setup dialogs' procedures are the Transact-SQL drivers'
// (drivers/tsql/dialogs/tsql_dialogs.h).
#pragma once

#include "drivers/tsql/dialogs/tsql_dialogs.h"

#include <cstdint>

class SSConnection;

// The setup dialog's keys, the templates and the setup dialog, for the
// entry layer.
extern const TsqlDriverDialogs ssDialogs;
// Shows the logon dialog for connection (tsqlLogonPrompt).
KvStatus ssLogonPrompt(SSConnection* connection, KvWindow* parent, int* shown);

enum SsDialogId : uint16_t {
  ssLogonDialogId = 1,
  ssOptionsDialogId = 2,
  ssSetupDialogId = 3,
};

// Controls of the dialogs.
enum SsControlId : uint16_t {
  ssControlServer = tsqlControlServer,
  ssControlLogonId = tsqlControlLogonId,
  ssControlPassword = tsqlControlPassword,
  ssControlOptions = 303,
  ssControlDatabase = tsqlControlDatabase,
  ssControlApplication = 305,
  ssControlWorkstation = 306,
  ssControlServers = 307,
  ssControlLanguage = 308,
  ssControlCancel = 309,
  ssControlNetapi = 310,
  ssControlDatabases = 311,
  ssControlYieldProc = 312,
  ssControlCacheSize = 313,
  ssControlGateway = 314,
  ssControlTwoPhase = 315,
  ssControlCharConv = 316,
};
