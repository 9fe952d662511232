// The logon and setup dialogs of the Transact-SQL drivers (tsql_dialogs.h).
#include "drivers/tsql/dialogs/tsql_dialogs.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/tsql/dialogs/tsql_dialog_lists.h"
#include "drivers/tsql/tsql_message_ids.h"
#include "entry/entry.h"
#include "util/error_list.h"
#include "util/os/win_util.h"

#include <string>

namespace {

// A null connection value is shown as empty text, so every control gets some text.
const unsigned char* orEmpty(const unsigned char* text) { return text ? text : kvU(""); }

// The first of the dialog's controls whose text is empty (the password
// when all are filled).
uint16_t firstEmpty(KvWindow* window, const TsqlLogonDialog& d) {
  // An id of 0 (a dialog with no database control) is skipped, and the order decides ties: an
  // empty server wins over an empty password.
  for (uint16_t id : {d.server, d.logonId, d.password, d.database})
    if (id && kvGetWindowTextLength(kvGetDlgItem(window, id)) == 0) return id;
  return d.password;
}

intptr_t startLogon(KvWindow* window, TsqlLogonRequest* request) {
  const TsqlLogonDialog& d = *request->dialog;
  TsqlConnection* c = request->connection;
  // Login id and password take 30 bytes, the LogonID limit of the setup table; the server and
  // database limits come from the description.
  kvIgnoreStatus(kvSetTextLimit(kvGetDlgItem(window, d.server), d.serverLimit));
  kvIgnoreStatus(kvSetTextLimit(kvGetDlgItem(window, d.logonId), 30));
  kvIgnoreStatus(kvSetTextLimit(kvGetDlgItem(window, d.password), 30));
  const unsigned char* dsn = c->getDataSourceName();
  // The request is stored on the window first, so later command messages can find it in logonProc;
  // the && chain stops at the first step that fails.
  bool filled = kvSetWinPointer(window, request) == kvSuccess &&
                tsqlFillList(kvGetDlgItem(window, d.server), tsqlProfileValue(dsn, "Servers")) == kvSuccess &&
                kvSetDlgItemText(window, d.server, orEmpty(c->getServer())) == kvSuccess &&
                kvSetDlgItemText(window, d.logonId, orEmpty(c->getUserId())) == kvSuccess &&
                kvSetDlgItemText(window, d.password, orEmpty(c->getPassword())) == kvSuccess;
  if (filled && d.database) {
    kvIgnoreStatus(kvSetTextLimit(kvGetDlgItem(window, d.database), d.databaseLimit));
    filled = tsqlFillList(kvGetDlgItem(window, d.database), tsqlProfileValue(dsn, "Databases")) == kvSuccess &&
             kvSetDlgItemText(window, d.database, orEmpty(c->getCurrentDatabase())) == kvSuccess;
  }
  // Any failed step ends the dialog with -1; the result is 1 when ending it worked.
  if (!filled) return kvEndDialog(window, -1) == kvSuccess;
  kvSetFocus(kvGetDlgItem(window, firstEmpty(window, d)));
  return 0;
}

intptr_t acceptLogon(KvWindow* window, TsqlLogonRequest* request) {
  const TsqlLogonDialog& d = *request->dialog;
  TsqlConnection* c = request->connection;
  // All three are read before any check, each at most 255 bytes.
  const std::string server = tsqlItemText(window, d.server), user = tsqlItemText(window, d.logonId),
                    password = tsqlItemText(window, d.password);
  KvErrorList* list = KvErrorKeeper::getErrorList();
  // The error count before this attempt marks where its errors begin, so clearErrorsSince drops
  // only those.
  const uint32_t before = list ? list->getCount() : 0;
  // A login id that is empty or all blanks is refused only when the description asks for one. The
  // error is shown and then dropped, and returning 1 with the focus on the login id keeps the
  // dialog open.
  if (d.loginIdRequired && user.find_first_not_of(' ') == std::string::npos) {
    addOdbcError(stateAuthorization, msgTsqlLoginIdMissing);
    if (list) static_cast<BaseErrorList*>(list)->displayErrorWin(window);
    KvErrorKeeper::clearErrorsSince(before);
    kvSetFocus(kvGetDlgItem(window, d.logonId));
    return 1;
  }
  const unsigned char* dsn = c->getDataSourceName();
  // These are written before the connect, so they stay in the profile even when the connect then
  // fails.
  tsqlWriteProfile(dsn, "LogonID", user);
  tsqlWriteProfile(dsn, "ServerName", server);
  // If this or chooseDatabase fails, returning 1 keeps the dialog open and nothing is shown here.
  if (c->setLogonValues(kvU(server.c_str()), kvU(user.c_str()), kvU(password.c_str())) != kvSuccess) return 1;
  if (d.database) {
    const std::string database = tsqlItemText(window, d.database);
    tsqlWriteProfile(dsn, "Database", database);
    if (c->chooseDatabase(kvU(database.c_str())) != kvSuccess) return 1;
  }
  if (c->finishConnect() != kvSuccess) {
    // The errors are shown and the user may try again.
    if (list) static_cast<BaseErrorList*>(list)->displayErrorWin(window);
    KvErrorKeeper::clearErrorsSince(before);
    return 1;
  }
  // On success, only the messages added since before are shown, and they are not cleared.
  if (list && list->getCount() > before) static_cast<BaseErrorList*>(list)->displayErrorWin(window);
  // Set before the dialog ends, so tsqlLogonPrompt reports that the user connected.
  request->shown = 1;
  return kvEndDialog(window, kvIdOkButton) == kvSuccess;
}

intptr_t logonProc(KvWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // lParam carries the request only with kvWmInitDialog; every later message gets it back from the
  // window pointer.
  if (message == kvWmInitDialog) return startLogon(window, reinterpret_cast<TsqlLogonRequest*>(lParam));
  if (message != kvWmCommand) return 0;
  auto* request = static_cast<TsqlLogonRequest*>(kvGetWinPointer(window));
  // A command that arrives before the pointer was stored is left unhandled.
  if (!request) return 0;
  const TsqlLogonDialog& d = *request->dialog;
  // The control id is the low 16 bits of wParam.
  const uint16_t control = uint16_t(wParam & 0xFFFF);
  if (control == kvIdOkButton) return acceptLogon(window, request);
  if (control == kvIdCancelButton) {
    request->shown = 2;
    return kvEndDialog(window, control) == kvSuccess;
  }
  // The d.options test keeps a dialog without an Options button (0) from matching a control id of
  // 0.
  if (d.options && control == d.options) {
    // The Options dialog runs modally with the same request, so it sees the same connection. Its
    // result is dropped and the command counts as handled.
    kvIgnoreStatus(entryModalDialog(window, d.optionsDialog, d.optionsProc, reinterpret_cast<intptr_t>(request)) == 0
                       ? kvSuccess
                       : kvFailure);
    return 1;
  }
  return 0;
}

}  // namespace

KvStatus tsqlLogonPrompt(const TsqlLogonDialog& dialog, TsqlConnection* connection, KvWindow* parent, int* shown) {
  *shown = 0;
  // The request lives on this frame, which outlasts the modal dialog that holds its address.
  TsqlLogonRequest request{&dialog, connection, 0};
  // A nonzero result leaves *shown at 0 and still reports success.
  if (entryModalDialog(parent, dialog.dialogId, logonProc, reinterpret_cast<intptr_t>(&request)) != 0) {
    // Without a dialog the connect goes on as one that prompts nothing.
    if (KvErrorKeeper::getLastErrorNumber() == 9999) KvErrorKeeper::clearLastError();
    return kvSuccess;
  }
  *shown = request.shown;
  return kvSuccess;
}

intptr_t tsqlSetupDialogMessage(KvWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                uint16_t yieldControl) {
  if (message == kvWmInitDialog) {
    // While the dialog starts, lParam carries the data source's info, which is stored before the
    // framework fills the controls.
    auto* info = reinterpret_cast<DSNInfoStruct*>(lParam);
    // If either step fails, the dialog ends with -1.
    if (kvSetWinPointer(dialog, info) != kvSuccess || BaseInitSetupDialog(dialog, info) != kvSuccess)
      return kvEndDialog(dialog, -1) == kvSuccess;
    kvEnableWindow(kvGetDlgItem(dialog, yieldControl), 0);
    BaseSetupNameChanged(dialog);
    kvSetFocus(kvGetDlgItem(dialog, setupControlName));
    return 0;
  }
  // Every command goes to the framework; any other message is left unhandled (0).
  return message == kvWmCommand ? BaseSetupDialogCommand(dialog, wParam) : 0;
}
