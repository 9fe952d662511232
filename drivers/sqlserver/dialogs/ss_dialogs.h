// The SQL Server driver's dialogs: the setup dialog of ConfigDSN (its 16
// keys), the logon dialog "Logon to SQL Server" of a prompting
// SQLDriverConnect and its "SQL Server Logon Options". They run through the
// entry layer's modal runner, so that tests play them from dialog scripts.
#pragma once

#include "base/setup/base_setup.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_dialog_template.h"
#include "platform/headless/headless_window.h"

#include <cstdint>

class SSConnection;

enum SsDialogId : uint16_t {
  ssLogonDialogId = 1,
  ssOptionsDialogId = 2,
  ssSetupDialogId = 3,
};

// Controls of the dialogs.
enum SsControlId : uint16_t {
  ssControlServer = 300,
  ssControlLogonId = 301,
  ssControlPassword = 302,
  ssControlOptions = 303,
  ssControlDatabase = 304,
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

const SetupInfo* ssSetupRows(uint16_t* count);
const KvDialogTemplate* ssDialogTemplates(uint16_t* count);
intptr_t ssSetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Shows the logon dialog for connection. *shown: 0 it could not be shown
// (no error stands for that), 1 the user connected through it, 2 the user
// cancelled.
KvStatus ssLogonPrompt(SSConnection* connection, KvWindow* parent, int* shown);
