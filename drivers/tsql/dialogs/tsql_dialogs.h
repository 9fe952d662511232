// The dialogs the two Transact-SQL drivers run alike, each from a
// description of its own controls: the logon dialog of a prompting
// SQLDriverConnect, and the setup dialog of ConfigDSN (whose keys the
// framework's data-source setup fills and writes).
//
// Logon dialog: the server list from the data source's "Servers", the
// database list (where the dialog has one) from "Databases"; the known
// server, login id, password (and database) shown, the focus on the first
// of them that is empty. OK writes LogonID and ServerName (and Database)
// to the data source's section, keeps them and the password (which is
// never written) on the connection and connects: the errors are shown and
// the dialog stays open when that fails; on success any warnings are shown
// and the dialog ends. Cancel ends it unconnected.
#pragma once

#include "base/setup/base_setup.h"
#include "drivers/tsql/connection/tsql_connection.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_dialog_template.h"
#include "platform/headless/headless_window.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The controls both drivers' dialogs have, by the same ids.
enum TsqlControlId : uint16_t {
  tsqlControlServer = 300,
  tsqlControlLogonId = 301,
  tsqlControlPassword = 302,
  tsqlControlDatabase = 304,
};
// A label's id (a static control the code never reads).
constexpr uint16_t tsqlNoControl = 0xFFFF;

// Tables joined at compile time: first, then second.
template <class T, size_t M, size_t N>
constexpr std::array<T, M + N> tsqlJoin(const std::array<T, M>& first, const std::array<T, N>& second) {
  std::array<T, M + N> joined{};
  for (size_t i = 0; i < M; ++i) joined[i] = first[i];
  for (size_t i = 0; i < N; ++i) joined[M + i] = second[i];
  return joined;
}

// The keys both setup dialogs begin with, whose list controls are the
// driver's (text limit, default: none; the lists 255 bytes).
constexpr std::array<SetupInfo, 6> tsqlSetupRows(uint16_t serversControl, uint16_t databasesControl) {
  return {{{"Description", setupControlDescription, setupEdit, nullptr, nullptr, 80},
           {"ServerName", tsqlControlServer, setupEdit, nullptr, nullptr, 15},
           {"Database", tsqlControlDatabase, setupEdit, nullptr, nullptr, 15},
           {"Servers", serversControl, setupEdit, nullptr, nullptr, 255},
           {"Databases", databasesControl, setupEdit, nullptr, nullptr, 255},
           {"LogonID", tsqlControlLogonId, setupEdit, nullptr, nullptr, 30}}};
}
// The items every setup dialog begins with (the data source's name and
// description, the server) and ends with (OK and Cancel).
constexpr std::array<KvDialogItem, 7> tsqlSetupHead = {{{kvWindowStatic, tsqlNoControl, "Data &Source Name:"},
                                                         {kvWindowEdit, setupControlName, nullptr},
                                                         {kvWindowStatic, setupControlNameCompanion, "Data &Source Name"},
                                                         {kvWindowStatic, tsqlNoControl, "D&escription:"},
                                                         {kvWindowEdit, setupControlDescription, nullptr},
                                                         {kvWindowStatic, tsqlNoControl, "Server &Name:"},
                                                         {kvWindowEdit, tsqlControlServer, nullptr}}};
constexpr std::array<KvDialogItem, 3> tsqlSetupTail = {{{kvWindowStatic, tsqlNoControl, "Optional Settings"},
                                                         {kvWindowButton, kvIdOkButton, "OK"},
                                                         {kvWindowButton, kvIdCancelButton, "Cancel"}}};
// The items every logon dialog begins with: server, login id, password.
constexpr std::array<KvDialogItem, 6> tsqlLogonHead = {{{kvWindowStatic, tsqlNoControl, "&Server Name:"},
                                                         {kvWindowComboBox, tsqlControlServer, nullptr},
                                                         {kvWindowStatic, tsqlNoControl, "&Login ID:"},
                                                         {kvWindowEdit, tsqlControlLogonId, nullptr},
                                                         {kvWindowStatic, tsqlNoControl, "&Password:"},
                                                         {kvWindowEdit, tsqlControlPassword, nullptr}}};

struct TsqlLogonDialog {
  uint16_t dialogId;
  uint16_t server, logonId, password;
  uint16_t database;       // 0: none in this dialog
  uint16_t options;        // the Options button (0: none), running optionsDialog
  uint16_t optionsDialog;
  KvDialogProc optionsProc;
  uint16_t serverLimit;    // text limits; login id and password take 30
  uint16_t databaseLimit;
  bool loginIdRequired;    // a login id of blanks only: error 1209, the dialog stays
};

// What the logon dialog and the dialogs it runs (Options) are given.
struct TsqlLogonRequest {
  const TsqlLogonDialog* dialog;
  TsqlConnection* connection;
  int shown;
};

// Shows the logon dialog for connection. *shown: 0 it could not be shown
// (no error stands for that), 1 the user connected through it, 2 the user
// cancelled.
KvStatus tsqlLogonPrompt(const TsqlLogonDialog& dialog, TsqlConnection* connection, KvWindow* parent, int* shown);

// The setup dialog: at its start the framework fills the controls from the
// key table, the yield procedure's combo box (a Windows message pump:
// nothing to choose here) is disabled and the focus goes to the data source
// name; its commands are the framework's.
intptr_t tsqlSetupDialogMessage(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                uint16_t yieldControl);
template <uint16_t yieldControl>
intptr_t tsqlSetupDialogProc(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return tsqlSetupDialogMessage(dialog, message, wParam, lParam, yieldControl);
}

// What a driver's entry layer takes from its dialogs (tsql_entry.h): the
// setup dialog's key table, the dialogs' templates, and the setup dialog.
struct TsqlDriverDialogs {
  const SetupInfo* setupRows;
  uint16_t setupRowCount;
  const KvDialogTemplate* templates;
  uint16_t templateCount;
  uint16_t setupDialogId;
  KvDialogProc setupProc;
  // The check of the values setup writes, as the connection reads them.
  SetupValueCheck setupCheck;
};
