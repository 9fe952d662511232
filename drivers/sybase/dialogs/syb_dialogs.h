// The Sybase driver's dialogs: the setup dialog of ConfigDSN (its 13
// keys) and the logon dialog "Logon to System 10" of a prompting
// SQLDriverConnect. They run through the entry layer's modal runner, so
// that tests play them from dialog scripts.
#pragma once

#include "base/setup/base_setup.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_dialog_template.h"
#include "platform/headless/headless_window.h"

#include <cstdint>

class SybConnection;

enum SybDialogId : uint16_t {
  sybLogonDialogId = 1,
  sybSetupDialogId = 2,
};

// Controls of the dialogs.
enum SybControlId : uint16_t {
  sybControlServer = 300,
  sybControlLogonId = 301,
  sybControlPassword = 302,
  sybControlDatabase = 304,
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

const SetupInfo* sybSetupRows(uint16_t* count);
const KvDialogTemplate* sybDialogTemplates(uint16_t* count);
intptr_t sybSetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Shows the logon dialog for connection. *shown: 0 it could not be shown
// (no error stands for that), 1 the user connected through it, 2 the user
// cancelled.
KvStatus sybLogonPrompt(SybConnection* connection, KvWindow* parent, int* shown);
