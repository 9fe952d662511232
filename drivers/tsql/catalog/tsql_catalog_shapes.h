// The ODBC result columns of each catalog function as both Transact-SQL
// drivers answer them from the catalog procedures' rows: 'T' text, 'N' a
// number, '-' always NULL, one letter a column, indexed by the framework's
// catalog kind (0 type information ... 10 tables). The framework reads the
// drivers' rows by these numbers.
//
// Column n of a result is column n of the procedure's, except where a
// column is looked up by its name: servers place SQLProcedures' counts and
// remarks differently (the standard eight columns, or a column more before
// them), and the name says which is which.
#pragma once

#include "drivers/tsql/escapes/tsql_escapes.h"

// The shape of kind as the dialect's driver answers it (the Sybase driver
// gives SQLColumns' LENGTH and RADIX from the procedure, the SQL Server
// driver NULL); an empty text for a kind outside 0-10.
const char* tsqlCatalogShape(int kind, TsqlDialect dialect);

// The name (any case) of the procedure's column that answers column n of
// kind's result; null where the column is taken by its position.
const char* tsqlCatalogSourceName(int kind, int column);

// The procedure's column that answers column n of kind's result: the one
// named as tsqlCatalogSourceName says, found with named(source, name) among
// the procedure's first sourceColumns; else column n itself.
template <class Named>
int tsqlCatalogSource(int kind, int column, int sourceColumns, Named named) {
  if (const char* name = tsqlCatalogSourceName(kind, column))
    for (int source = 1; source <= sourceColumns; ++source)
      if (named(source, name)) return source;
  return column;
}
