// What the Transact-SQL statements do alike besides the catalog functions
// (tsql_statement.h).
#include "drivers/tsql/statement/tsql_statement.h"

#include "base/statement/base_sql_string.h"
#include "drivers/tsql/ddl/tsql_ddl.h"

KvStatus TsqlStatement::rewriteTableDdl(BaseSqlString* sql) {
  // Nothing changes unless the connection sets flagModifySql, the catalog style is no gateway's,
  // and the verb is CREATE or ALTER.
  const KvSqlVerb verb = sql->getVerb();
  if (!(getConnection()->getFlags() & BaseConnection::flagModifySql) || catalogStyle().gateway ||
      (verb != sqlVerbCreate && verb != sqlVerbAlter))
    return kvSuccess;
  KvString rewritten;
  bool changed = false;
  if (tsqlRewriteTableDdl(sql->getText(), sql->getLength(), &rewritten, &changed) != kvSuccess) return kvFailure;
  // Only a change the rewriter reports replaces the text.
  if (!changed) return kvSuccess;
  // The substring spans the whole statement, so the rewritten text replaces all of it.
  const KvSubString whole(sql->getText(), sql->getLength());
  return sql->replaceSubString(&whole, rewritten.getStr(), rewritten.getLength());
}
