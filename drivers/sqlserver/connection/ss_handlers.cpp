// The DB-Library handlers and their SQLSTATE tables (ss_handlers.h).
#include "drivers/sqlserver/connection/ss_handlers.h"

#include "drivers/sqlserver/connection/ss_process.h"

#include "base/handles/base_error_list.h"
#include "drivers/sqlserver/sqlserver_message_ids.h"
#include "drivers/tsql/connection/tsql_states.h"
#include "util/error_list.h"
#include "util/os/bos.h"

#include <string>

namespace {

const TsqlNumberState messageStates[] = {
    {102, stateSyntax},          {103, stateSyntax},         {110, stateInsertValueList},
    {159, stateIndexNotFound},   {168, stateNumericRange},   {207, stateColumnNotFound},
    {208, stateTableNotFound},   {213, stateInsertValueList}, {232, stateNumericRange},
    {233, stateIntegrity},       {245, stateAssignment},     {257, stateAssignment},
    {515, stateIntegrity},       {911, stateConnectRejected},
    {2627, stateIntegrity},      {18456, stateAuthorization}, {18486, stateAuthorization},
    {18487, stateAuthorization}, {18488, stateAuthorization},
    {1200, stateWarning},        {1906, stateTableNotFound}, {1911, stateColumnNotFound},
    {1913, stateIndexExists},    {2601, stateIntegrity},     {2705, stateColumnExists},
    {2714, stateTableExists},    {2812, stateSyntax},        {3607, stateDivisionByZero},
    {3701, stateTableNotFound},  {3902, stateTxnState},      {3903, stateTxnState},
    {4002, stateConnectRejected}, {4501, stateDegreeMismatch}, {4502, stateDegreeMismatch},
    {4604, stateSyntax},         {4901, stateSyntax},        {4902, stateTableNotFound},
};

// A connection DB-Library could not make (no such server name in its
// configuration, a host it cannot resolve, nothing listening) is 08001;
// a link lost on the way is 08S01.
const TsqlNumberState errorStates[] = {
    {SYBETIME, stateTimeout},     {SYBECONN, stateCannotConnect}, {SYBEFCON, stateCannotConnect},
    {SYBESOCK, stateCannotConnect}, {SYBEINTF, stateCannotConnect}, {SYBEUHST, stateCannotConnect},
    {SYBEREAD, stateLinkFailure}, {SYBEWRIT, stateLinkFailure},
    {SYBESEOF, stateLinkFailure}, {SYBEDDNE, stateLinkFailure},   {SYBECLOS, stateLinkFailure},
    {SYBEPWD, stateAuthorization},
};

// The user data of a DBPROCESS is the connection's record of it, which lives
// as long as the DBPROCESS; the commit service's has none.
void storeSeverity(DBPROCESS* process, int16_t severity) {
  if (!process || dbdead(process)) return;
  if (auto* record = reinterpret_cast<SSProcess*>(dbgetuserdata(process))) record->severity = severity;
}

}  // namespace

uint16_t ssMessageState(int32_t msgno, bool* alwaysWarning) {
  *alwaysWarning = msgno == 1200;
  return tsqlStateOf(messageStates, msgno, stateGeneral);
}

uint16_t ssErrorState(int dberr) {
  return tsqlStateOf(errorStates, dberr, stateGeneral);
}

bool ssErrorIsLinkFailure(int dberr) { return ssErrorState(dberr) == stateLinkFailure; }

namespace {

int handleError(DBPROCESS* process, int severity, int dberr, int oserr, char* dberrstr, char* oserrstr) {
  // The wait that the interrupt check ended (a cancel of the running
  // statement): DB-Library sends an attention and keeps the DBPROCESS; the
  // statement says S1008 itself.
  if (dberr == SYBETIME && bosabort()) return INT_TIMEOUT;
  storeSeverity(process, int16_t(severity));
  const unsigned char* text = kvU(dberrstr ? dberrstr : "");
  const uint16_t state = ssErrorState(dberr);
  // A time-out, a refused connection and a lost one are always told: they
  // decide what the application does next.
  if (state == stateTimeout || state == stateCannotConnect || state == stateLinkFailure) {
    if (!(state == stateLinkFailure && KvErrorKeeper::errorStands())) ssPutBeforeWarnings(addNativeError(state, dberr, text));
    return INT_CANCEL;
  }
  if (KvErrorKeeper::errorStands() || dberr == SYBESMSG) return INT_CANCEL;
  if (dberr != 0 && oserr != -1 && oserr != 0 && oserrstr && oserrstr[0]) {
    std::string joined = std::string(kvC(text)) + oserrstr;
    ssPutBeforeWarnings(addNativeError(state, dberr, kvU(joined.c_str())));
  } else {
    ssPutBeforeWarnings(addNativeError(state, dberr ? dberr : oserr, text));
  }
  return INT_CANCEL;
}

int handleMessage(DBPROCESS* process, DBINT msgno, int severity, char* msgtext) {
  storeSeverity(process, 0);
  std::string text = msgtext ? msgtext : "";
  if (msgno == 5701 || msgno == 5703 || (msgno == -1 && text.empty())) return 0;
  if (msgno == 0) {
    addOdbcWarning(stateWarning, msgSsServerWarning) << kvU(text.c_str());
    return 0;
  }
  if (msgno == 3705 && !text.empty() && text.back() == '\t') text.pop_back();
  bool alwaysWarning = false;
  const uint16_t state = ssMessageState(msgno, &alwaysWarning);
  // Severity 10 and below is information (PRINT, a raiserror of severity
  // 10, the server's notes): a warning, never the call's failure.
  if (alwaysWarning || severity <= ssInformationSeverity)
    addNativeWarning(alwaysWarning ? state : uint16_t(stateWarning), msgno, kvU(text.c_str()));
  else
    ssPutBeforeWarnings(addNativeError(state, msgno, kvU(text.c_str())));
  return 0;
}

}  // namespace

// The handlers are DB-Library's C callbacks: nothing thrown crosses them.
// What they could not allocate for is the call's memory error; the call
// itself goes on as the handler's answer says.
int ssErrHandler(DBPROCESS* process, int severity, int dberr, int oserr, char* dberrstr, char* oserrstr) {
  try {
    return handleError(process, severity, dberr, oserr, dberrstr, oserrstr);
  } catch (...) {
    KvErrorKeeper::addMemoryError();
    return dberr == SYBETIME && bosabort() ? INT_TIMEOUT : INT_CANCEL;
  }
}

int ssMsgHandler(DBPROCESS* process, DBINT msgno, int, int severity, char* msgtext, char*, char*, int) {
  try {
    return handleMessage(process, msgno, severity, msgtext);
  } catch (...) {
    KvErrorKeeper::addMemoryError();
    return 0;
  }
}

void ssWarningsFrom(uint32_t before) {
  KvErrorList* list = KvErrorKeeper::getErrorList();
  if (!list) return;
  for (uint32_t i = before; i < list->getCount(); ++i)
    if (KvError* error = list->getErrorAtPos(i)) error->setFlags(error->getFlags() | KvError::flagWarning);
}

void ssPutBeforeWarnings(const KvError& posted) {
  KvErrorList* list = KvErrorKeeper::getErrorList();
  if (!list || list->getCount() < 2 || list->getLastError() != &posted) return;
  uint32_t place = list->getCount() - 1;
  while (place > 0) {
    const KvError* before = list->getErrorAtPos(place - 1);
    if (!before || !before->isWarning()) break;
    --place;
  }
  if (place != list->getCount() - 1) list->moveLastNodeToPos(place);
}

int ssCheckInterrupt(void*) { return bosabort() ? 1 : 0; }

int ssHandleInterrupt(void*) { return INT_CANCEL; }

void ssPostCancelled() {
  const KvError& posted = addOdbcError(stateCancelled);
  KvErrorList* list = KvErrorKeeper::getErrorList();
  if (list && list->getCount() > 1 && list->getLastError() == &posted) list->moveLastNodeToPos(0);
}
