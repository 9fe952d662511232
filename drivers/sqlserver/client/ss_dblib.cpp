// The DB-Library call sequences the SQL Server driver shares (ss_dblib.h).
#include "drivers/sqlserver/client/ss_dblib.h"

#include "util/error_list.h"

KvStatus ssRunCommand(DBPROCESS* process, const char* text) {
  if (dbcmd(process, text) == FAIL || dbsqlexec(process) == FAIL) return kvFailure;
  DBRETCODE result;
  while ((result = dbresults(process)) != NO_MORE_RESULTS) {
    if (result == FAIL) return kvFailure;
    // Each row is read and dropped, so that every result is drained to NO_MORE_RESULTS before the
    // DBPROCESS is given another command.
    while (dbnextrow(process) > NO_MORE_ROWS) {
    }
  }
  // DB-Library can answer success while the installed handlers have posted a server error, so the
  // error keeper decides the outcome.
  return KvErrorKeeper::errorStands() ? kvFailure : kvSuccess;
}

bool ssColumnText(DBPROCESS* process, int column, std::string* text) {
  text->clear();
  const BYTE* data = dbdata(process, column);
  const DBINT length = dbdatlen(process, column);
  if (!data || length < 0) return false;
  const int type = dbcoltype(process, column);
  // Character columns are copied byte for byte, so they have no length limit.
  if (type == SYBCHAR || type == SYBVARCHAR || type == SYBTEXT) {
    text->assign(reinterpret_cast<const char*>(data), size_t(length));
    return true;
  }
  // Any other type is converted into at most 63 bytes of text; a negative result from dbconvert
  // counts as failure.
  char buffer[64];
  const DBINT converted =
      dbconvert(process, type, data, length, SYBCHAR, reinterpret_cast<BYTE*>(buffer), DBINT(sizeof(buffer) - 1));
  if (converted < 0) return false;
  text->assign(buffer, size_t(converted));
  return true;
}
