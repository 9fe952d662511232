// The texts of the catalog stored procedures the Transact-SQL drivers call
// for the ODBC catalog functions, and the argument builder behind them.
//
// An argument goes in by name ("@table_name='t',") or, on a gateway
// connection, by position ("'t',"); a missing one leaves only its comma, so
// that positions keep their place, and a named one first takes back the
// empty places in front of it:
//
//   SQLColumns(qualifier "pubs", owner none, table "t")
//     exec sp_columns @table_name='t',@table_qualifier='pubs'
//
// A text value is quoted with the apostrophe, or with the double quote for
// the table-type list (and, in the SQL Server driver, for every argument on
// a gateway connection), the quote inside it doubled. The runner cuts the
// trailing commas (tsqlTrimCommas) before it sends the text.
#pragma once

#include "drivers/tsql/escapes/tsql_escapes.h"
#include "util/containers/kv_string.h"

// What the texts depend on besides the call's arguments.
struct TsqlCatalogStyle {
  TsqlDialect dialect = tsqlSqlServer;
  bool gateway = false;
};

// Appends one argument (tsql_catalog_text.h). value null: only ",".
KvStatus tsqlAppendArgument(KvString* text, const char* name, const unsigned char* value, bool positional,
                            char quote);
KvStatus tsqlAppendNumber(KvString* text, const char* name, int32_t value, bool positional);
// Removes the trailing commas (and blanks).
void tsqlTrimCommas(KvString* text);
// The table-type list of SQLTables rebuilt for the server: every item
// quoted with apostrophes unless it is already (an apostrophe inside doubled),
// the commas between items kept: TABLE,'VIEW' gives 'TABLE','VIEW'.
KvStatus tsqlQuoteTableTypes(const unsigned char* list, uint32_t length, KvString* out);

// The arguments of one catalog call (null: not given).
struct TsqlCatalogArgs {
  const unsigned char* qualifier = nullptr;
  const unsigned char* owner = nullptr;
  const unsigned char* name = nullptr;    // table or procedure
  const unsigned char* column = nullptr;
  const unsigned char* fkQualifier = nullptr;  // SQLForeignKeys: the second triple
  const unsigned char* fkOwner = nullptr;
  const unsigned char* fkName = nullptr;
  const unsigned char* tableTypes = nullptr;   // already quoted (tsqlQuoteTableTypes)
  uint16_t columnType = 0;  // SQLSpecialColumns fColType
  uint16_t scope = 0;
  uint16_t nullable = 0;
  uint16_t unique = 0;      // SQLStatistics fUnique
};

// The text of each function, trailing commas left to the runner.
KvStatus tsqlTypeInfoText(int16_t sqlType, KvString* out);
KvStatus tsqlColumnPrivilegesText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out);
KvStatus tsqlColumnsText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out);
KvStatus tsqlForeignKeysText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out);
KvStatus tsqlPrimaryKeysText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out);
KvStatus tsqlProcedureColumnsText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out);
KvStatus tsqlProceduresText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out);
KvStatus tsqlSpecialColumnsText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out);
KvStatus tsqlStatisticsText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out);
KvStatus tsqlTablePrivilegesText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out);
// SQLTables: the qualifier list, the owner list, or a search.
KvStatus tsqlTablesText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, int listQualifiers,
                        int listOwners, KvString* out);
