// Catalog functions of the SQL Server driver: the catalog procedures
// (drivers/tsql/catalog/tsql_catalog_text.h) run on a DBPROCESS outside the
// connection's transaction, and their columns answered as the ODBC result's:
// column n of the result is column n of the procedure's, a number where the
// ODBC column is one, text with trailing blanks cut otherwise, NULL beyond
// the procedure's columns, and these rules on top:
//
//   procedures, procedure columns   names cut before a ";" (a procedure
//                                   group's number); SQLProcedures'
//                                   PROCEDURE_TYPE the constant 1, and
//                                   columns 4-7 one further on when the
//                                   procedure returned more than 7 columns
//   special columns                 SCOPE the constant 2 (NULL for
//                                   SQL_ROWVER), PSEUDO_COLUMN 1
//   tables, list of qualifiers      every column after the first NULL
//
// A qualifier that names no database gives an empty result, not an error.
#include "drivers/sqlserver/statement/ss_statement.h"

#include "base/catalog/base_catalog_columns.h"
#include "base/catalog/base_catalog_families.h"
#include "base/catalog/base_catalog_tables.h"
#include "base/handles/base_messages.h"
#include "base/handles/base_out_string.h"
#include "drivers/sqlserver/connection/ss_connection.h"
#include "drivers/tsql/catalog/tsql_catalog_shapes.h"
#include "drivers/tsql/catalog/tsql_catalog_text.h"
#include "util/memory/ram.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const unsigned char* argumentOf(const BaseCatalogInfo* info, uint16_t n) {
  if (!info) return nullptr;
  // SQLColumns keeps its arguments in a class of its own.
  if (info->getKind() == catalogColumns) {
    const BaseColumnsInfo* columns = static_cast<const BaseColumnsInfo*>(info);
    const unsigned char* pattern = columns->getPattern(n);
    return pattern ? pattern : columns->getArgument(n);
  }
  const BaseRowsCatalogInfo* rows = static_cast<const BaseRowsCatalogInfo*>(info);
  const unsigned char* pattern = rows->getPattern(n);
  return pattern ? pattern : rows->getArgument(n);
}

TsqlCatalogArgs tableArgs(const BaseCatalogInfo* info) {
  TsqlCatalogArgs args;
  args.qualifier = argumentOf(info, catalogArgQualifier);
  args.owner = argumentOf(info, catalogArgOwner);
  args.name = argumentOf(info, catalogArgTable);
  args.column = argumentOf(info, catalogArgColumn);
  return args;
}

bool errorStands() {
  KvErrorList* list = KvErrorKeeper::getErrorList();
  return list && (list->getErrorsMix() == mixErrors || list->getErrorsMix() == mixBoth);
}

// Whether the first n bytes of a and b are equal, ASCII case not compared
// (n 0: the whole texts).
bool sameIgnoringCase(const char* a, const char* b, size_t n = 0) {
  for (size_t i = 0; n == 0 || i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return false;
    if (!x) return true;
  }
  return true;
}

}  // namespace

KvStatus SSStatement::runCatalog(const unsigned char* qualifier, const unsigned char* text, uint32_t length) {
  SSConnection* connection = ssConnection();
  catalogKind_ = getCatalogInfo() ? int(getCatalogInfo()->getKind()) : -1;
  emptyCatalog_ = false;
  sourceColumns_ = 0;
  if (ensureCatalogFields() != kvSuccess) return kvFailure;
  connection->installHandlers();
  struct Release {
    SSConnection* c;
    ~Release() { c->releaseHandlers(); }
  } release{connection};
  if (acquire(true) != kvSuccess) return kvFailure;
  const unsigned char* database = qualifier && qualifier[0] ? qualifier : connection->getCurrentDatabase();
  if (database && database[0]) {
    const uint32_t before = KvErrorKeeper::getErrorList()->getCount();
    if (connection->useDatabase(process_, database) != kvSuccess) {
      if (!qualifier) return kvFailure;
      KvErrorKeeper::clearErrorsSince(before);
      connection->giveBack(process_);
      process_ = nullptr;
      emptyCatalog_ = true;
      return kvSuccess;
    }
  }
  dbsettime(int(options_[optWordQueryTimeout]));
  std::string command(reinterpret_cast<const char*>(text), length);
  if (dbcmd(process_, command.c_str()) == FAIL || dbsqlexec(process_) == FAIL) {
    dropIfBroken();
    if (!errorStands()) addOdbcError(stateGeneral);
    return kvFailure;
  }
  const DBRETCODE result = dbresults(process_);
  if (result == FAIL || errorStands()) {
    dropIfBroken();
    if (!errorStands()) addOdbcError(stateGeneral);
    return kvFailure;
  }
  sourceColumns_ = result == NO_MORE_RESULTS ? 0 : dbnumcols(process_);
  if (sourceColumns_ == 0) emptyCatalog_ = true;
  return kvSuccess;
}

KvStatus SSStatement::ensureCatalogFields() {
  // The framework reads the driver's rows by the ODBC result's column
  // numbers; where it has not laid out those columns yet (type
  // information), the driver describes them as text and numbers.
  const char* shape = tsqlCatalogShape(catalogKind_);
  const uint16_t count = uint16_t(std::strlen(shape));
  if (fieldCount_ >= count) return kvSuccess;
  deleteFields();
  if (allocArrays(count, arrayFields) != kvSuccess) return kvFailure;
  for (uint16_t i = 0; i < count; ++i) {
    BaseField* field = allocFld();
    if (!field) return kvFailure;
    fields_[i] = field;
    fieldCount_ = uint16_t(i + 1);
    field->sqlType = shape[i] == 'N' ? SQL_INTEGER : SQL_VARCHAR;
    field->precision = shape[i] == 'N' ? 10 : 128;
    field->nullable = SQL_NULLABLE;
  }
  return kvSuccess;
}

bool SSStatement::sourceText(int source, std::string* text) {
  text->clear();
  if (!process_ || source < 1 || source > sourceColumns_) return false;
  const BYTE* data = dbdata(process_, source);
  const DBINT length = dbdatlen(process_, source);
  if (!data || length < 0) return false;
  const int type = dbcoltype(process_, source);
  if (type == SYBCHAR || type == SYBVARCHAR || type == SYBTEXT) {
    text->assign(reinterpret_cast<const char*>(data), size_t(length));
  } else {
    char buffer[64];
    const DBINT converted = dbconvert(process_, type, data, length, SYBCHAR, reinterpret_cast<BYTE*>(buffer),
                                      DBINT(sizeof(buffer) - 1));
    if (converted < 0) return false;
    text->assign(buffer, size_t(converted));
  }
  while (!text->empty() && text->back() == ' ') text->pop_back();
  return true;
}

bool SSStatement::sourceNamed(int source, const char* name) {
  const char* actual = process_ && source <= sourceColumns_ ? dbcolname(process_, source) : nullptr;
  return actual && sameIgnoringCase(actual, name);
}

KvStatus SSStatement::catalogData(uint16_t column, int16_t cType, BaseOutString* out) {
  const char* shape = tsqlCatalogShape(catalogKind_);
  if (column == 0 || column > std::strlen(shape)) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  const bool numeric = shape[column - 1] == 'N';
  if (shape[column - 1] == '-') {
    out->setLength(SQL_NULL_DATA);
    return kvSuccess;
  }
  auto constant = [&](int32_t value) {
    return convertInternalToC(column, cType, out, &value, 4, itSLong);
  };
  auto null = [&]() {
    out->setLength(SQL_NULL_DATA);
    return kvSuccess;
  };
  int source = column;
  bool cutAtSemicolon = false;
  switch (catalogKind_) {
    case catalogProcedures:
      if (column == 8) return constant(1);
      if (column >= 4 && column <= 7 && sourceColumns_ > 7) source = column + 1;
      cutAtSemicolon = column <= 3;
      break;
    case catalogProcedureColumns: cutAtSemicolon = column <= 3; break;
    case catalogSpecialColumns:
      if (column == 1) return specialColumnType_ == SQL_ROWVER ? null() : constant(2);
      if (column == 8) return constant(1);
      break;
    case catalogTables: {
      const BaseTablesInfo* info = static_cast<const BaseTablesInfo*>(getCatalogInfo());
      if (info && info->getMode() == tablesListQualifiers && column > 1) return null();
      break;
    }
    default: break;
  }
  if (!process_) return null();
  const bool gateway = (ssConnection()->getOptions() & SSConnection::optGateway) != 0;
  std::string text;
  bool present = false;
  switch (catalogKind_) {
    case catalogColumns:
      // A NUMERIC column is answered as the server describes it: the driver
      // sends and reads its values with every digit.
      if (column == 11 && sourceColumns_ < 11) return null();
      break;
    case catalogProcedureColumns:
      // An older procedure has a column before COLUMN_NAME.
      if ((column == 4 || column == 5) && !sourceNamed(4, "column_name")) source = column + 1;
      break;
    case catalogTablePrivileges:
      if (column == 6 || column == 7) {
        if (sourceNamed(6, "privilege")) break;
        if (column == 7) return null();
        // Flags for SELECT, INSERT, UPDATE and DELETE: the last one granted.
        static const char* const names[] = {"SELECT", "INSERT", "UPDATE", "DELETE"};
        const char* granted = nullptr;
        for (int k = 0; k < 4; ++k)
          if (sourceText(6 + k, &text) && text == "1") granted = names[k];
        if (!granted) return null();
        return convertInternalToC(column, cType, out, granted, int32_t(std::strlen(granted)), itChar);
      }
      break;
    case catalogTables:
      // A gateway's synonym has no owner to give.
      if (gateway && column == 2 && sourceText(4, &text) && text.size() >= 7 &&
          sameIgnoringCase(text.c_str(), "SYNONYM", 7))
        return convertInternalToC(column, cType, out, "", 0, itChar);
      break;
    case catalogTypeInfo:
      if (column == 11 && sourceColumns_ <= 10) return null();
      break;
    default: break;
  }
  present = sourceText(source, &text);
  if (!present) return null();
  // The type information's prefix, suffix and parameters: empty is NULL.
  if (catalogKind_ == catalogTypeInfo && column >= 4 && column <= 6 && text.empty()) return null();
  if (cutAtSemicolon) {
    const size_t semicolon = text.find(';');
    if (semicolon != std::string::npos) text.resize(semicolon);
  }
  if (numeric) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || (end && *end)) return null();
    return constant(int32_t(value));
  }
  return convertInternalToC(column, cType, out, text.data(), int32_t(text.size()), itChar);
}

KvStatus SSStatement::getTypeInfo(int16_t sqlType) {
  KvString text;
  if (tsqlTypeInfoText(sqlType, &text) != kvSuccess) return kvFailure;
  typeInfoResult_ = true;
  const KvStatus status = runCatalog(nullptr, text.getStr(), text.getLength());
  catalogKind_ = catalogTypeInfo;
  return status;
}

namespace {
TsqlCatalogStyle styleOf(const SSConnection* connection) {
  TsqlCatalogStyle style;
  style.dialect = tsqlSqlServer;
  style.gateway = (connection->getOptions() & SSConnection::optGateway) != 0;
  return style;
}
}  // namespace

#define SS_RUN_CATALOG(builder, qualifierArg)                                         \
  do {                                                                                \
    KvString text;                                                                    \
    const TsqlCatalogArgs args = tableArgs(getCatalogInfo());                         \
    if (builder(args, styleOf(ssConnection()), &text) != kvSuccess) return kvFailure; \
    tsqlTrimCommas(&text);                                                            \
    return runCatalog(qualifierArg, text.getStr(), text.getLength());                 \
  } while (0)

KvStatus SSStatement::executeColumns() { SS_RUN_CATALOG(tsqlColumnsText, tableArgs(getCatalogInfo()).qualifier); }
KvStatus SSStatement::executeColPriv() {
  SS_RUN_CATALOG(tsqlColumnPrivilegesText, tableArgs(getCatalogInfo()).qualifier);
}
KvStatus SSStatement::executePrimary() { SS_RUN_CATALOG(tsqlPrimaryKeysText, tableArgs(getCatalogInfo()).qualifier); }
KvStatus SSStatement::executeTablePriv() {
  SS_RUN_CATALOG(tsqlTablePrivilegesText, tableArgs(getCatalogInfo()).qualifier);
}
KvStatus SSStatement::executeProcedures() {
  SS_RUN_CATALOG(tsqlProceduresText, tableArgs(getCatalogInfo()).qualifier);
}
KvStatus SSStatement::executeProcCols() {
  SS_RUN_CATALOG(tsqlProcedureColumnsText, tableArgs(getCatalogInfo()).qualifier);
}

KvStatus SSStatement::executeForeign() {
  const BaseCatalogInfo* info = getCatalogInfo();
  TsqlCatalogArgs args;
  args.qualifier = argumentOf(info, catalogArgPkQualifier);
  args.owner = argumentOf(info, catalogArgPkOwner);
  args.name = argumentOf(info, catalogArgPkTable);
  args.fkQualifier = argumentOf(info, catalogArgFkQualifier);
  args.fkOwner = argumentOf(info, catalogArgFkOwner);
  args.fkName = argumentOf(info, catalogArgFkTable);
  KvString text;
  if (tsqlForeignKeysText(args, styleOf(ssConnection()), &text) != kvSuccess) return kvFailure;
  tsqlTrimCommas(&text);
  return runCatalog(args.qualifier ? args.qualifier : args.fkQualifier, text.getStr(), text.getLength());
}

KvStatus SSStatement::executeStatistics(uint16_t) {
  const BaseStatisticsInfo* info = static_cast<const BaseStatisticsInfo*>(getCatalogInfo());
  TsqlCatalogArgs args = tableArgs(info);
  args.unique = info->getUnique();
  KvString text;
  if (tsqlStatisticsText(args, styleOf(ssConnection()), &text) != kvSuccess) return kvFailure;
  tsqlTrimCommas(&text);
  return runCatalog(args.qualifier, text.getStr(), text.getLength());
}

KvStatus SSStatement::executeSpecial(uint16_t* notHandled) {
  *notHandled = 0;
  const BaseSpecialColumnsInfo* info = static_cast<const BaseSpecialColumnsInfo*>(getCatalogInfo());
  specialColumnType_ = info->getColumnType();
  catalogKind_ = catalogSpecialColumns;
  if (info->getNullable() == SQL_NO_NULLS) {
    // The procedure cannot leave nullable columns out: nothing is sent and
    // the answer has no rows.
    emptyCatalog_ = true;
    return kvSuccess;
  }
  TsqlCatalogArgs args = tableArgs(info);
  args.columnType = info->getColumnType();
  args.scope = info->getScope();
  args.nullable = info->getNullable();
  KvString text;
  if (tsqlSpecialColumnsText(args, styleOf(ssConnection()), &text) != kvSuccess) return kvFailure;
  tsqlTrimCommas(&text);
  return runCatalog(args.qualifier, text.getStr(), text.getLength());
}

KvStatus SSStatement::executeTables(BaseInString* tableTypes) {
  BaseTablesInfo* info = static_cast<BaseTablesInfo*>(getCatalogInfo());
  catalogKind_ = catalogTables;
  if (info->getTypeMask() & typeFromColumns) {
    // SQLColumns' own search: the columns came from sp_columns already.
    emptyCatalog_ = true;
    return kvSuccess;
  }
  if (info->getMode() == tablesListTypes) {
    info->setTypeMask(info->getTypeMask() | typeTable | typeView | typeSystemTable);
    emptyCatalog_ = true;
    return kvSuccess;
  }
  TsqlCatalogArgs args = tableArgs(info);
  KvString quoted;
  const unsigned char* types = info->getTableTypes();
  if (types && types[0]) {
    if (tsqlQuoteTableTypes(types, uint32_t(std::strlen(kvC(types))), &quoted) != kvSuccess) return kvFailure;
    args.tableTypes = quoted.getStr();
  }
  KvString text;
  if (tsqlTablesText(args, styleOf(ssConnection()), info->getMode() == tablesListQualifiers,
                     info->getMode() == tablesListOwners, &text) != kvSuccess)
    return kvFailure;
  tsqlTrimCommas(&text);
  return runCatalog(args.qualifier, text.getStr(), text.getLength());
}
