// The Sybase driver's dialogs: the setup dialog of ConfigDSN (its 13
// keys) and the logon dialog "Logon to System 10" of a prompting
// SQLDriverConnect. They run through the entry layer's modal runner, so
// that tests play them from dialog scripts; the logon and setup dialogs'
// procedures are the Transact-SQL drivers' (drivers/tsql/dialogs/
// tsql_dialogs.h).
#pragma once

#include "drivers/tsql/dialogs/tsql_dialogs.h"

#include <cstdint>

class SybConnection;

enum SybDialogId : uint16_t {
  sybLogonDialogId = 1,
  sybSetupDialogId = 2,
};

// Controls of the dialogs.
enum SybControlId : uint16_t {
  sybControlServer = tsqlControlServer,
  sybControlLogonId = tsqlControlLogonId,
  sybControlPassword = tsqlControlPassword,
  sybControlDatabase = tsqlControlDatabase,
  sybControlServers = 305,
  sybControlDatabases = 306,
  sybControlApplication = 307,
  sybControlArraySize = 308,
  sybControlCharset = 309,
  sybControlHostName = 310,
  sybControlInterfaces = 311,
  sybControlLanguage = 312,
  sybControlYieldProc = 313,
};

// The setup dialog's keys, the templates and the setup dialog, for the
// entry layer.
extern const TsqlDriverDialogs sybDialogs;
// Shows the logon dialog for connection (tsqlLogonPrompt).
KvStatus sybLogonPrompt(SybConnection* connection, KvWindow* parent, int* shown);
