// Catalog functions of the SQL Server driver: the catalog procedures run on
// a DBPROCESS outside the connection's transaction, and their columns are
// read with DB-Library. What the calls send and how their columns answer
// the ODBC results is the Transact-SQL drivers' (TsqlStatement,
// drivers/tsql/catalog/tsql_catalog.cpp).
#include "drivers/sqlserver/statement/ss_statement.h"

#include "base/handles/base_messages.h"
#include "drivers/sqlserver/connection/ss_connection.h"
#include "drivers/tsql/tsql_identifiers.h"
#include "util/error_mark.h"

#include <string>

TsqlCatalogStyle SSStatement::catalogStyle() const {
  TsqlCatalogStyle style;
  style.dialect = tsqlSqlServer;
  style.gateway = (ssConnection()->getOptions() & SSConnection::optGateway) != 0;
  return style;
}

KvStatus SSStatement::runCatalog(const unsigned char* qualifier, const unsigned char* text, uint32_t length) {
  SSConnection* connection = ssConnection();
  connection->installHandlers();
  struct Release {
    SSConnection* c;
    ~Release() { c->releaseHandlers(); }
  } release{connection};
  if (acquire(true) != kvSuccess) return kvFailure;
  const unsigned char* database = qualifier && qualifier[0] ? qualifier : connection->getCurrentDatabase();
  if (database && database[0]) {
    const KvErrorMark mark;
    if (!process_->isIn(database) && connection->useDatabase(process_, database) != kvSuccess) {
      if (!qualifier) return kvFailure;
      mark.dropNew();
      connection->giveBack(process_);
      process_ = nullptr;
      emptyCatalog_ = true;
      return kvSuccess;
    }
  }
  if (putQueryTimeout() != kvSuccess) return kvFailure;
  // The procedure's SELECTs obey the session's "set rowcount": an earlier
  // statement's SQL_MAX_ROWS, or the application's own, must not cut them.
  if (putRowCount(0) != kvSuccess) return kvFailure;
  std::string command(reinterpret_cast<const char*>(text), length);
  if (dbcmd(dbprocess(), command.c_str()) == FAIL || dbsqlexec(dbprocess()) == FAIL) {
    dropIfBroken();
    if (!KvErrorKeeper::errorStands()) addOdbcError(stateGeneral);
    return kvFailure;
  }
  const DBRETCODE result = dbresults(dbprocess());
  if (result == FAIL || KvErrorKeeper::errorStands()) {
    dropIfBroken();
    if (!KvErrorKeeper::errorStands()) addOdbcError(stateGeneral);
    return kvFailure;
  }
  sourceColumns_ = result == NO_MORE_RESULTS ? 0 : dbnumcols(dbprocess());
  if (sourceColumns_ == 0) emptyCatalog_ = true;
  return kvSuccess;
}

bool SSStatement::sourceText(int source, std::string* text) {
  text->clear();
  if (!process_ || source < 1 || source > sourceColumns_ || !ssColumnText(dbprocess(), source, text)) return false;
  while (!text->empty() && text->back() == ' ') text->pop_back();
  return true;
}

bool SSStatement::sourceNamed(int source, const char* name) {
  const char* actual = process_ && source <= sourceColumns_ ? dbcolname(dbprocess(), source) : nullptr;
  return actual && tsqlSameIgnoringCase(actual, name);
}
