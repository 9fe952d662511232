// The catalog functions of the Transact-SQL drivers (TsqlStatement,
// tsql_statement.h): each builds its procedure's text from the framework's
// catalog-information object and has the driver run it; the framework then
// reads the ODBC result's columns through catalogData. Column n of a result
// is column n of the procedure's (or the column its name says,
// tsql_catalog_shapes.h), a number where the ODBC column is one, text with
// trailing blanks cut otherwise, NULL beyond the procedure's columns, and
// these rules on top:
//
//   type information      LITERAL_PREFIX, LITERAL_SUFFIX, CREATE_PARAMS
//                         empty are NULL
//   procedures, procedure names cut before a ";" (a procedure group's
//   procedure columns     number); PROCEDURE_TYPE the constant 1; an older
//                         sp_sproc_columns has a column before COLUMN_NAME
//   special columns       SCOPE the constant 2 (NULL for SQL_ROWVER),
//                         PSEUDO_COLUMN 1
//   table privileges      an older procedure's four flags for SELECT,
//                         INSERT, UPDATE and DELETE: the last one granted
//   tables, list of       every column after the first NULL; the SQL Server
//   qualifiers            driver on a gateway answers no owner for a
//                         synonym
//
// SQLSpecialColumns asking for columns that cannot be NULL sends nothing
// and answers no rows (the procedure cannot leave nullable ones out).
#include "drivers/tsql/statement/tsql_statement.h"

#include "base/catalog/base_catalog_columns.h"
#include "base/catalog/base_catalog_families.h"
#include "base/catalog/base_catalog_tables.h"
#include "base/handles/base_messages.h"
#include "base/handles/base_out_string.h"
#include "drivers/tsql/catalog/tsql_catalog_shapes.h"
#include "drivers/tsql/tsql_identifiers.h"

#include <cstdlib>
#include <cstring>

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

// The table-type flag that says the framework answers SQLTables itself.
constexpr uint32_t typeAnsweredByFramework = 0x80;

}  // namespace

// ---------------------------------------------------------------- the calls

void TsqlStatement::resetCatalog() {
  catalogKind_ = -1;
  sourceColumns_ = 0;
  emptyCatalog_ = false;
  typeInfoResult_ = false;
}

KvStatus TsqlStatement::ensureCatalogFields() {
  const char* shape = tsqlCatalogShape(catalogKind_, catalogStyle().dialect);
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

KvStatus TsqlStatement::runText(const unsigned char* qualifier, KvString* text) {
  if (const BaseCatalogInfo* info = getCatalogInfo()) catalogKind_ = int(info->getKind());
  if (!resumingCatalog()) {
    emptyCatalog_ = false;
    sourceColumns_ = 0;
  }
  if (ensureCatalogFields() != kvSuccess) return kvFailure;
  tsqlTrimCommas(text);
  return runCatalog(qualifier, text->getStr(), text->getLength());
}

KvStatus TsqlStatement::runTableCatalog(KvStatus (*builder)(const TsqlCatalogArgs&, const TsqlCatalogStyle&,
                                                            KvString*)) {
  KvString text;
  const TsqlCatalogArgs args = tableArgs(getCatalogInfo());
  if (!resumingCatalog() && builder(args, catalogStyle(), &text) != kvSuccess) return kvFailure;
  return runText(args.qualifier, &text);
}

KvStatus TsqlStatement::executeColumns() { return runTableCatalog(tsqlColumnsText); }
KvStatus TsqlStatement::executeColPriv() { return runTableCatalog(tsqlColumnPrivilegesText); }
KvStatus TsqlStatement::executePrimary() { return runTableCatalog(tsqlPrimaryKeysText); }
KvStatus TsqlStatement::executeTablePriv() { return runTableCatalog(tsqlTablePrivilegesText); }
KvStatus TsqlStatement::executeProcedures() { return runTableCatalog(tsqlProceduresText); }
KvStatus TsqlStatement::executeProcCols() { return runTableCatalog(tsqlProcedureColumnsText); }

KvStatus TsqlStatement::executeForeign() {
  const BaseCatalogInfo* info = getCatalogInfo();
  TsqlCatalogArgs args;
  args.qualifier = argumentOf(info, catalogArgPkQualifier);
  args.owner = argumentOf(info, catalogArgPkOwner);
  args.name = argumentOf(info, catalogArgPkTable);
  args.fkQualifier = argumentOf(info, catalogArgFkQualifier);
  args.fkOwner = argumentOf(info, catalogArgFkOwner);
  args.fkName = argumentOf(info, catalogArgFkTable);
  KvString text;
  if (!resumingCatalog() && tsqlForeignKeysText(args, catalogStyle(), &text) != kvSuccess) return kvFailure;
  return runText(args.qualifier ? args.qualifier : args.fkQualifier, &text);
}

KvStatus TsqlStatement::executeStatistics(uint16_t) {
  const BaseStatisticsInfo* info = static_cast<const BaseStatisticsInfo*>(getCatalogInfo());
  TsqlCatalogArgs args = tableArgs(info);
  args.unique = info->getUnique();
  KvString text;
  if (!resumingCatalog() && tsqlStatisticsText(args, catalogStyle(), &text) != kvSuccess) return kvFailure;
  return runText(args.qualifier, &text);
}

KvStatus TsqlStatement::executeSpecial(uint16_t* notHandled) {
  *notHandled = 0;
  const BaseSpecialColumnsInfo* info = static_cast<const BaseSpecialColumnsInfo*>(getCatalogInfo());
  specialColumnType_ = info->getColumnType();
  catalogKind_ = catalogSpecialColumns;
  if (info->getNullable() == SQL_NO_NULLS) {
    emptyCatalog_ = true;
    return kvSuccess;
  }
  TsqlCatalogArgs args = tableArgs(info);
  args.columnType = info->getColumnType();
  args.scope = info->getScope();
  args.nullable = info->getNullable();
  KvString text;
  if (!resumingCatalog() && tsqlSpecialColumnsText(args, catalogStyle(), &text) != kvSuccess) return kvFailure;
  return runText(args.qualifier, &text);
}

KvStatus TsqlStatement::executeTables(BaseInString*) {
  BaseTablesInfo* info = static_cast<BaseTablesInfo*>(getCatalogInfo());
  catalogKind_ = catalogTables;
  const TsqlCatalogStyle style = catalogStyle();
  // SQLColumns' own search (its columns came from sp_columns already), and
  // what the framework answers itself, send nothing.
  if (info->getTypeMask() & (typeFromColumns | typeAnsweredByFramework)) {
    emptyCatalog_ = true;
    return kvSuccess;
  }
  if (info->getMode() == tablesListTypes) {
    uint32_t mask = info->getTypeMask() | typeTable | typeView | typeSystemTable;
    if (style.gateway) mask |= typeSynonym | typeAlias;
    info->setTypeMask(mask);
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
  if (!resumingCatalog() && tsqlTablesText(args, style, info->getMode() == tablesListQualifiers,
                                           info->getMode() == tablesListOwners, &text) != kvSuccess)
    return kvFailure;
  return runText(args.qualifier, &text);
}

KvStatus TsqlStatement::getTypeInfo(int16_t sqlType) {
  KvString text;
  if (!resumingCatalog() && tsqlTypeInfoText(sqlType, &text) != kvSuccess) return kvFailure;
  typeInfoResult_ = true;
  catalogKind_ = catalogTypeInfo;
  return runText(nullptr, &text);
}

// ---------------------------------------------------------------- the columns

KvStatus TsqlStatement::getData(uint16_t column, int16_t cType, BaseOutString* out) {
  return catalogKind_ >= 0 ? catalogData(column, cType, out) : columnData(column, cType, out);
}

KvStatus TsqlStatement::rowCount(int32_t* count) {
  *count = rowCount_;
  return kvSuccess;
}

KvStatus TsqlStatement::catalogData(uint16_t column, int16_t cType, BaseOutString* out) {
  const TsqlCatalogStyle style = catalogStyle();
  const char* shape = tsqlCatalogShape(catalogKind_, style.dialect);
  if (column == 0 || column > std::strlen(shape)) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  auto constant = [&](int32_t value) { return convertInternalToC(column, cType, out, &value, 4, itSLong); };
  auto null = [&]() {
    out->setLength(SQL_NULL_DATA);
    return kvSuccess;
  };
  auto text = [&](const std::string& value) {
    return convertInternalToC(column, cType, out, value.data(), int32_t(value.size()), itChar);
  };
  if (shape[column - 1] == '-') return null();
  int source = column;
  bool cutAtSemicolon = false;
  switch (catalogKind_) {
    case catalogProcedures:
      if (column == 8) return constant(1);
      source = tsqlCatalogSource(catalogKind_, column, sourceColumns_,
                                 [this](int s, const char* name) { return sourceNamed(s, name); });
      cutAtSemicolon = column <= 3;
      break;
    case catalogProcedureColumns:
      cutAtSemicolon = column <= 3;
      // An older procedure has a column before COLUMN_NAME.
      if ((column == 4 || column == 5) && !sourceNamed(4, "column_name")) source = column + 1;
      break;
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
  if (emptyCatalog_) return null();
  std::string value;
  switch (catalogKind_) {
    case catalogTablePrivileges:
      if ((column == 6 || column == 7) && !sourceNamed(6, "privilege")) {
        if (column == 7) return null();
        // Flags for SELECT, INSERT, UPDATE and DELETE: the last one granted.
        static const char* const names[] = {"SELECT", "INSERT", "UPDATE", "DELETE"};
        const char* granted = nullptr;
        for (int k = 0; k < 4; ++k)
          if (sourceText(6 + k, &value) && value == "1") granted = names[k];
        return granted ? text(granted) : null();
      }
      break;
    case catalogTables:
      // A gateway's synonym has no owner to give.
      if (style.dialect == tsqlSqlServer && style.gateway && column == 2 && sourceText(4, &value) &&
          value.size() >= 7 && tsqlSameIgnoringCase(value.c_str(), "SYNONYM", 7))
        return text("");
      break;
    default: break;
  }
  if (!sourceText(source, &value)) return null();
  // The type information's prefix, suffix and parameters: empty is NULL.
  if (catalogKind_ == catalogTypeInfo && column >= 4 && column <= 6 && value.empty()) return null();
  if (cutAtSemicolon) {
    const size_t semicolon = value.find(';');
    if (semicolon != std::string::npos) value.resize(semicolon);
  }
  if (shape[column - 1] == 'N') {
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || (end && *end)) return null();
    return constant(int32_t(number));
  }
  return text(value);
}
