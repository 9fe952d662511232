// The catalog procedure texts and their argument builder (tsql_catalog_text.h).
#include "drivers/tsql/catalog/tsql_catalog_text.h"

#include "util/containers/scanner.h"

#include <sql.h>
#include <cstdio>
#include <cstring>

namespace {

// The quote of an argument: the double quote for the table types and, in
// the SQL Server driver, for everything on a gateway connection.
char quoteOf(const char* name, const TsqlCatalogStyle& style) {
  // The table-type list always takes the double quote, whatever the dialect or connection; because
  // tsqlQuoteTableTypes has already wrapped its items in apostrophes, the whole list goes to the
  // server as one double-quoted value.
  if (std::strcmp(name, "table_type") == 0) return '"';
  return style.gateway && style.dialect == tsqlSqlServer ? '"' : '\'';
}

// An argument goes by position exactly when the connection is a gateway, so on a gateway no
// argument carries its @name.
KvStatus add(KvString* text, const char* name, const unsigned char* value, const TsqlCatalogStyle& style) {
  return tsqlAppendArgument(text, name, value, style.gateway, quoteOf(name, style));
}

// Whatever out held before is discarded. The procedure text ends in a blank, and the first
// argument follows that blank.
KvStatus start(KvString* out, const char* procedure) {
  out->unInitialize();
  return out->initialize(kvU(procedure));
}

// The table name, owner and qualifier are appended in that order, which is their order as
// positional parameters. A null table name becomes "%", so sp_columns with no table gives
// "@table_name='%',".
KvStatus tableTriple(KvString* out, const TsqlCatalogArgs& args, const TsqlCatalogStyle& style) {
  if (add(out, "table_name", args.name ? args.name : kvU("%"), style) != kvSuccess ||
      add(out, "table_owner", args.owner, style) != kvSuccess ||
      add(out, "table_qualifier", args.qualifier, style) != kvSuccess)
    return kvFailure;
  return kvSuccess;
}

}  // namespace

// A null value appends only its comma, which keeps the later positional arguments in their places.
// In named mode that comma is taken back by the next named argument, or by tsqlTrimCommas at the
// end.
KvStatus tsqlAppendArgument(KvString* text, const char* name, const unsigned char* value, bool positional,
                            char quote) {
  if (!value) return text->concat(',');
  // The header's example runs as follows: "...@table_name='t'," plus a null owner gives
  // "...'t',,". The qualifier's loop then drops one comma, because it sits behind a comma, and
  // stops at "'t',", because a quote precedes that comma. The loop also drops the comma after
  // "exec sp_fkeys ", because a blank precedes it.
  if (!positional) {
    // Empty places in front of a named argument go: a comma behind a comma
    // or a blank.
    while (text->getLength() >= 2 && text->getStr()[text->getLength() - 1] == ',' &&
           (text->getStr()[text->getLength() - 2] == ',' || text->getStr()[text->getLength() - 2] == ' '))
      text->setLength(text->getLength() - 1);
    // The buffer is terminated again at the shortened length.
    if (text->getLength()) text->getBuffer()[text->getLength()] = 0;
    if (text->concat('@') != kvSuccess || text->concat(kvU(name)) != kvSuccess || text->concat('=') != kvSuccess)
      return kvFailure;
  }
  // The value is taken up to its first zero byte, and addQuotedBytes wraps it in the chosen quote.
  KvSubString view(value, uint32_t(std::strlen(kvC(value))));
  if (text->addQuotedBytes(&view, quote) != kvSuccess) return kvFailure;
  return text->concat(',');
}

// The named mode takes back empty places the same way tsqlAppendArgument does. The number itself
// is written unquoted. In this file every call passes positional true.
KvStatus tsqlAppendNumber(KvString* text, const char* name, int32_t value, bool positional) {
  if (!positional) {
    while (text->getLength() >= 2 && text->getStr()[text->getLength() - 1] == ',' &&
           (text->getStr()[text->getLength() - 2] == ',' || text->getStr()[text->getLength() - 2] == ' '))
      text->setLength(text->getLength() - 1);
    if (text->getLength()) text->getBuffer()[text->getLength()] = 0;
    if (text->concat('@') != kvSuccess || text->concat(kvU(name)) != kvSuccess || text->concat('=') != kvSuccess)
      return kvFailure;
  }
  if (text->concat(value) != kvSuccess) return kvFailure;
  return text->concat(',');
}

// For example, "exec sp_columns 't',," becomes "exec sp_columns 't'", and "exec
// sp_stored_procedures " loses its blank. When nothing needs cutting, the text is left as it is.
void tsqlTrimCommas(KvString* text) {
  uint32_t length = text->getLength();
  while (length && (text->getStr()[length - 1] == ',' || text->getStr()[length - 1] == ' ')) --length;
  if (length == text->getLength()) return;
  text->setLength(length);
  text->getBuffer()[length] = 0;
}

KvStatus tsqlQuoteTableTypes(const unsigned char* list, uint32_t length, KvString* out) {
  out->unInitialize();
  if (out->initialize(128) != kvSuccess) return kvFailure;
  // Apostrophes act as the scanner's quote, so a comma inside a quoted item does not split it.
  KvScanner scanner(list, length);
  scanner.setQuoteChars('\'', 0xFFFF, 0xFFFF);
  KvToken item;
  for (;;) {
    scanner.getDelimitedToken(item, ',');
    if (item.getType() == kvTokenEnd) break;
    if (item.getLength()) {
      // An item that already starts with an apostrophe is copied as given, and any other item is
      // quoted. An empty item writes nothing, but the separator after it is still copied.
      KvStatus status = item.getText()[0] == '\'' ? out->concat(item.getText(), item.getLength())
                                                   : out->addQuotedBytes(&item, '\'');
      if (status != kvSuccess) return kvFailure;
    }
    KvToken separator;
    scanner.getToken(separator);
    if (separator.getType() == kvTokenEnd) break;
    if (out->concat(separator.getText(), separator.getLength()) != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}

KvStatus tsqlTypeInfoText(int16_t sqlType, KvString* out) {
  // The buffer holds "exec sp_datatype_info " plus any int16 value with its sign.
  char text[40];
  std::snprintf(text, sizeof(text), "exec sp_datatype_info %d", int(sqlType));
  return start(out, text);
}

KvStatus tsqlColumnPrivilegesText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out) {
  if (start(out, "exec sp_column_privileges ") != kvSuccess || tableTriple(out, args, style) != kvSuccess)
    return kvFailure;
  // A null column name leaves a trailing comma for the runner to cut.
  return add(out, "column_name", args.column, style);
}

KvStatus tsqlColumnsText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out) {
  if (start(out, "exec sp_columns ") != kvSuccess || tableTriple(out, args, style) != kvSuccess) return kvFailure;
  return add(out, "column_name", args.column, style);
}

KvStatus tsqlForeignKeysText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out) {
  // The primary-key triple comes before the foreign-key triple. Unlike tableTriple, a null
  // pktable_name is not replaced with "%".
  if (start(out, "exec sp_fkeys ") != kvSuccess || add(out, "pktable_name", args.name, style) != kvSuccess ||
      add(out, "pktable_owner", args.owner, style) != kvSuccess ||
      add(out, "pktable_qualifier", args.qualifier, style) != kvSuccess ||
      add(out, "fktable_name", args.fkName, style) != kvSuccess ||
      add(out, "fktable_owner", args.fkOwner, style) != kvSuccess)
    return kvFailure;
  return add(out, "fktable_qualifier", args.fkQualifier, style);
}

KvStatus tsqlPrimaryKeysText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out) {
  if (start(out, "exec sp_pkeys ") != kvSuccess) return kvFailure;
  return tableTriple(out, args, style);
}

KvStatus tsqlProcedureColumnsText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out) {
  if (start(out, "exec sp_sproc_columns ") != kvSuccess ||
      add(out, "procedure_name", args.name, style) != kvSuccess ||
      add(out, "procedure_owner", args.owner, style) != kvSuccess ||
      add(out, "procedure_qualifier", args.qualifier, style) != kvSuccess)
    return kvFailure;
  return add(out, "column_name", args.column, style);
}

KvStatus tsqlProceduresText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out) {
  if (start(out, "exec sp_stored_procedures ") != kvSuccess) return kvFailure;
  // On a gateway the procedure is called with no arguments at all.
  if (style.gateway) return kvSuccess;
  if (add(out, "sp_name", args.name, style) != kvSuccess || add(out, "sp_owner", args.owner, style) != kvSuccess)
    return kvFailure;
  return add(out, "sp_qualifier", args.qualifier, style);
}

KvStatus tsqlSpecialColumnsText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out) {
  if (start(out, "exec sp_special_columns ") != kvSuccess) return kvFailure;
  // When not on a gateway, SQL_BEST_ROWID is sent as "R" and any other column type as "V". A
  // gateway sends the ODBC number itself, unquoted and by position.
  const bool rowId = args.columnType == SQL_BEST_ROWID;
  KvStatus status = style.gateway ? tsqlAppendNumber(out, "col_type", args.columnType, true)
                                  : add(out, "col_type", kvU(rowId ? "R" : "V"), style);
  if (status != kvSuccess || tableTriple(out, args, style) != kvSuccess) return kvFailure;
  // Only the Sybase driver on a gateway adds scope and nullable, by position after the table
  // triple.
  if (style.gateway && style.dialect == tsqlSybase) {
    if (tsqlAppendNumber(out, "scope", args.scope, true) != kvSuccess ||
        tsqlAppendNumber(out, "nullable", args.nullable, true) != kvSuccess)
      return kvFailure;
  }
  return kvSuccess;
}

KvStatus tsqlStatisticsText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out) {
  if (start(out, "exec sp_statistics ") != kvSuccess || tableTriple(out, args, style) != kvSuccess) return kvFailure;
  const bool unique = args.unique == SQL_INDEX_UNIQUE;
  // When not on a gateway, is_unique is "Y" for SQL_INDEX_UNIQUE and "N" otherwise. A SQL Server
  // gateway gets a bare digit after the triple's trailing comma: "0" for unique, "1" otherwise. A
  // Sybase gateway gets nothing more.
  if (!style.gateway) return add(out, "is_unique", kvU(unique ? "Y" : "N"), style);
  if (style.dialect == tsqlSqlServer) return out->concat(kvU(unique ? "0" : "1"));
  return kvSuccess;
}

KvStatus tsqlTablePrivilegesText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, KvString* out) {
  if (start(out, "exec sp_table_privileges ") != kvSuccess) return kvFailure;
  return tableTriple(out, args, style);
}

KvStatus tsqlTablesText(const TsqlCatalogArgs& args, const TsqlCatalogStyle& style, int listQualifiers,
                        int listOwners, KvString* out) {
  // Listing the qualifiers wins over listing the owners, and both win over a search; neither list
  // takes any of args.
  if (listQualifiers) return start(out, "exec sp_databases");
  if (listOwners) return start(out, "exec sp_tables '','%',''");
  if (start(out, "exec sp_tables ") != kvSuccess) return kvFailure;
  if (style.gateway && style.dialect == tsqlSqlServer) {
    // On a SQL Server gateway a null or empty qualifier is sent as "%", so the positional
    // qualifier is never left blank.
    const unsigned char* qualifier = args.qualifier && args.qualifier[0] ? args.qualifier : kvU("%");
    if (add(out, "table_name", args.name ? args.name : kvU("%"), style) != kvSuccess ||
        add(out, "table_owner", args.owner, style) != kvSuccess ||
        add(out, "table_qualifier", qualifier, style) != kvSuccess)
      return kvFailure;
  } else if (tableTriple(out, args, style) != kvSuccess) {
    return kvFailure;
  }
  // A null type list leaves only a comma, which the runner cuts.
  return add(out, "table_type", args.tableTypes, style);
}
