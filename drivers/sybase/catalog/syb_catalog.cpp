// Catalog functions of the Sybase driver: the catalog procedures
// (drivers/tsql/catalog/tsql_catalog_text.h) run as the statement's own
// language command, in the database the qualifier names, and their columns
// are answered as the ODBC result's (drivers/tsql/catalog/
// tsql_catalog_shapes.h): column n of the result is column n of the
// procedure's, a number where the ODBC column is one, text with trailing
// blanks cut otherwise, NULL beyond the procedure's columns, and these rules
// on top:
//
//   type information      LITERAL_PREFIX, LITERAL_SUFFIX, CREATE_PARAMS
//                         empty are NULL; columns 10-15 only where the
//                         procedure has them
//   columns               LENGTH (8) and RADIX (10) from the procedure
//   procedures, procedure names cut before a ";" (a procedure group's
//   procedure columns     number); PROCEDURE_TYPE the constant 1
//   special columns       SCOPE the constant 2 (NULL for SQL_ROWVER),
//                         PSEUDO_COLUMN 1
//   tables, list of       every column after the first NULL
//   qualifiers
//
// A qualifier that names no database gives an empty result, not an error.
// A catalog function that made another database current leaves the
// connection marked switched: its next statement goes back first.
#include "drivers/sybase/statement/syb_statement.h"

#include "base/catalog/base_catalog_columns.h"
#include "base/catalog/base_catalog_families.h"
#include "base/catalog/base_catalog_tables.h"
#include "base/handles/base_messages.h"
#include "base/handles/base_out_string.h"
#include "base/statement/base_sql_string.h"
#include "drivers/sybase/connection/syb_charset.h"
#include "drivers/sybase/connection/syb_connection.h"
#include "drivers/sybase/statement/syb_rules.h"
#include "drivers/tsql/catalog/tsql_catalog_shapes.h"
#include "drivers/tsql/catalog/tsql_catalog_text.h"
#include "util/error_mark.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const unsigned char* argumentOf(const BaseCatalogInfo* info, uint16_t n) {
  if (!info) return nullptr;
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

bool sameIgnoringCase(const char* a, const char* b) {
  for (size_t i = 0;; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return false;
    if (!x) return true;
  }
}

TsqlCatalogStyle styleOf(const SybConnection* connection) {
  TsqlCatalogStyle style;
  style.dialect = tsqlSybase;
  style.gateway = connection->isGateway();
  return style;
}

}  // namespace

KvStatus SybStatement::runCatalog(const unsigned char* qualifier, const unsigned char* text, uint32_t length) {
  SybConnection* connection = syb();
  catalogKind_ = getCatalogInfo() ? int(getCatalogInfo()->getKind()) : catalogKind_;
  if (!asyncSent_) {
    emptyCatalog_ = false;
    sourceColumns_ = 0;
    sourceFields_.clear();
    sourceNames_.clear();
    if (connection->followSession() != kvSuccess) return kvFailure;
    const unsigned char* own = connection->getCurrentDatabase();
    if (qualifier && qualifier[0] &&
        (connection->isSwitched() || !own || std::strcmp(kvC(qualifier), kvC(own)) != 0)) {
      const KvErrorMark mark;
      if (connection->useDatabase(qualifier, false) != kvSuccess) {
        // No such database: an empty answer, not an error.
        mark.dropNew();
        if (connection->reportIfDead()) return kvFailure;
        emptyCatalog_ = true;
        return kvSuccess;
      }
      connection->setSwitched(true);
    } else if (connection->isSwitched()) {
      if (own && connection->useDatabase(own, false) != kvSuccess) return kvFailure;
      connection->setSwitched(false);
    }
    catalog_ = true;
    std::string command(reinterpret_cast<const char*>(text), length);
    while (!command.empty() && (command.back() == ',' || command.back() == ' ')) command.pop_back();
    BaseSqlString sql(kvU(command.c_str()), int32_t(command.size()));
    if (prepareCompile(&sql) != kvSuccess) return kvFailure;
  }
  if (executePreparedStmt() != kvSuccess) return kvFailure;
  if (flags_ & flagAsync) return kvSuccess;
  if (!resultOpen_) emptyCatalog_ = true;
  return kvSuccess;
}

bool SybStatement::sourceText(int source, std::string* text) {
  text->clear();
  if (source < 1 || source > int(sourceFields_.size())) return false;
  if (readColumn(uint16_t(source)) != kvSuccess) {
    KvErrorKeeper::clearLastError();
    return false;
  }
  SybField* field = sourceFields_[size_t(source) - 1].get();
  if (field->isNull) return false;
  const std::string& value = field->value;
  auto integer = [&](size_t bytes) -> bool {
    if (value.size() < bytes) return false;
    int64_t number = 0;
    if (bytes == 1) number = static_cast<unsigned char>(value[0]);
    if (bytes == 2) {
      int16_t v;
      std::memcpy(&v, value.data(), 2);
      number = v;
    }
    if (bytes == 4) {
      int32_t v;
      std::memcpy(&v, value.data(), 4);
      number = v;
    }
    if (bytes == 8) std::memcpy(&number, value.data(), 8);
    *text = std::to_string(number);
    return true;
  };
  switch (field->ctType) {
    case CS_TINYINT_TYPE:
    case CS_BIT_TYPE: return integer(1);
    case CS_SMALLINT_TYPE: return integer(2);
    case CS_INT_TYPE: return integer(4);
    case CS_BIGINT_TYPE: return integer(8);
    case CS_NUMERIC_TYPE:
    case CS_DECIMAL_TYPE: {
      bool isNull = false;
      if (value.size() <= 2) return false;
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(value.data());
      uint32_t size = uint32_t(value.size() - 2);
      const uint32_t wanted = 1 + sybNumericBytes(bytes[0]);
      if (size > wanted) size = wanted;
      return sybNumericToText(bytes + 2, size, bytes[0], bytes[1], text, &isNull) && !isNull;
    }
    case CS_FLOAT_TYPE:
    case CS_REAL_TYPE: {
      double number = 0;
      if (field->ctType == CS_REAL_TYPE && value.size() >= 4) {
        float v;
        std::memcpy(&v, value.data(), 4);
        number = v;
      } else if (value.size() >= 8) {
        std::memcpy(&number, value.data(), 8);
      }
      char buffer[64];
      std::snprintf(buffer, sizeof(buffer), "%.15g", number);
      *text = buffer;
      return true;
    }
    default: break;
  }
  text->assign(syb()->isClientUtf8() ? sybUtf8ToAnsiLossy(value) : value);
  while (!text->empty() && text->back() == ' ') text->pop_back();
  return true;
}

bool SybStatement::sourceNamed(int source, const char* name) {
  return source >= 1 && source <= int(sourceNames_.size()) &&
         sameIgnoringCase(sourceNames_[size_t(source) - 1].c_str(), name);
}

KvStatus SybStatement::catalogData(uint16_t column, int16_t cType, BaseOutString* out) {
  const char* shape = tsqlCatalogShape(catalogKind_);
  if (column == 0 || column > std::strlen(shape)) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  auto constant = [&](int32_t value) { return convertInternalToC(column, cType, out, &value, 4, itSLong); };
  auto null = [&]() {
    out->setLength(SQL_NULL_DATA);
    return kvSuccess;
  };
  bool numeric = shape[column - 1] == 'N';
  if (catalogKind_ == catalogColumns && (column == 8 || column == 10)) {
    // LENGTH and RADIX: the procedure gives them.
    numeric = true;
    if (column == 10 && sourceColumns_ < 10) return null();
  } else if (shape[column - 1] == '-') {
    return null();
  }
  int source = column;
  bool cutAtSemicolon = false;
  switch (catalogKind_) {
    case catalogProcedures:
      if (column == 8) return constant(1);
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
  if (emptyCatalog_) return null();
  std::string text;
  switch (catalogKind_) {
    case catalogTypeInfo:
      if ((column == 10 || column == 12 || column == 14 || column == 15) && sourceColumns_ < int(column))
        return null();
      if (column == 11 && sourceColumns_ <= 10) return null();
      if (column == 13 && sourceColumns_ <= 12) return null();
      break;
    case catalogColumns:
      if (column == 11 && sourceColumns_ < 11) return null();
      if (column > 12) return null();
      break;
    case catalogForeignKeys:
      if (column >= 10 && sourceColumns_ < int(column)) return null();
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
    default: break;
  }
  if (!sourceText(source, &text)) return null();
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

KvStatus SybStatement::getTypeInfo(int16_t sqlType) {
  KvString text;
  if (tsqlTypeInfoText(sqlType, &text) != kvSuccess) return kvFailure;
  typeInfoResult_ = true;
  catalogKind_ = catalogTypeInfo;
  // The framework reads this result by the ODBC type-information columns,
  // which it has not laid out.
  if (fieldCount_ < 15) {
    deleteFields();
    const char* shape = tsqlCatalogShape(catalogTypeInfo);
    if (allocArrays(15, arrayFields) != kvSuccess) return kvFailure;
    for (uint16_t i = 0; i < 15; ++i) {
      BaseField* field = allocFld();
      if (!field) return kvFailure;
      fields_[i] = field;
      fieldCount_ = uint16_t(i + 1);
      field->sqlType = shape[i] == 'N' ? SQL_INTEGER : SQL_VARCHAR;
      field->precision = shape[i] == 'N' ? 10 : 128;
      field->nullable = SQL_NULLABLE;
    }
  }
  return runCatalog(nullptr, text.getStr(), text.getLength());
}

#define SYB_RUN_CATALOG(builder)                                                       \
  do {                                                                                 \
    KvString text;                                                                     \
    const TsqlCatalogArgs args = tableArgs(getCatalogInfo());                          \
    if (!asyncSent_ && builder(args, styleOf(syb()), &text) != kvSuccess) return kvFailure; \
    tsqlTrimCommas(&text);                                                             \
    return runCatalog(args.qualifier, text.getStr(), text.getLength());                \
  } while (0)

KvStatus SybStatement::executeColumns() { SYB_RUN_CATALOG(tsqlColumnsText); }
KvStatus SybStatement::executeColPriv() { SYB_RUN_CATALOG(tsqlColumnPrivilegesText); }
KvStatus SybStatement::executePrimary() { SYB_RUN_CATALOG(tsqlPrimaryKeysText); }
KvStatus SybStatement::executeTablePriv() { SYB_RUN_CATALOG(tsqlTablePrivilegesText); }
KvStatus SybStatement::executeProcedures() { SYB_RUN_CATALOG(tsqlProceduresText); }
KvStatus SybStatement::executeProcCols() { SYB_RUN_CATALOG(tsqlProcedureColumnsText); }

KvStatus SybStatement::executeForeign() {
  const BaseCatalogInfo* info = getCatalogInfo();
  TsqlCatalogArgs args;
  args.qualifier = argumentOf(info, catalogArgPkQualifier);
  args.owner = argumentOf(info, catalogArgPkOwner);
  args.name = argumentOf(info, catalogArgPkTable);
  args.fkQualifier = argumentOf(info, catalogArgFkQualifier);
  args.fkOwner = argumentOf(info, catalogArgFkOwner);
  args.fkName = argumentOf(info, catalogArgFkTable);
  KvString text;
  if (tsqlForeignKeysText(args, styleOf(syb()), &text) != kvSuccess) return kvFailure;
  tsqlTrimCommas(&text);
  return runCatalog(args.qualifier ? args.qualifier : args.fkQualifier, text.getStr(), text.getLength());
}

KvStatus SybStatement::executeStatistics(uint16_t) {
  const BaseStatisticsInfo* info = static_cast<const BaseStatisticsInfo*>(getCatalogInfo());
  TsqlCatalogArgs args = tableArgs(info);
  args.unique = info->getUnique();
  KvString text;
  if (tsqlStatisticsText(args, styleOf(syb()), &text) != kvSuccess) return kvFailure;
  tsqlTrimCommas(&text);
  return runCatalog(args.qualifier, text.getStr(), text.getLength());
}

KvStatus SybStatement::executeSpecial(uint16_t* notHandled) {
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
  if (tsqlSpecialColumnsText(args, styleOf(syb()), &text) != kvSuccess) return kvFailure;
  tsqlTrimCommas(&text);
  return runCatalog(args.qualifier, text.getStr(), text.getLength());
}

KvStatus SybStatement::executeTables(BaseInString*) {
  BaseTablesInfo* info = static_cast<BaseTablesInfo*>(getCatalogInfo());
  catalogKind_ = catalogTables;
  if (info->getTypeMask() & typeFromColumns) {
    emptyCatalog_ = true;
    return kvSuccess;
  }
  if (info->getMode() == tablesListTypes) {
    uint32_t mask = info->getTypeMask() | typeTable | typeView | typeSystemTable;
    if (syb()->isGateway()) mask |= typeSynonym | typeAlias;
    info->setTypeMask(mask);
    emptyCatalog_ = true;
    return kvSuccess;
  }
  if (info->getTypeMask() & 0x80) {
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
  if (tsqlTablesText(args, styleOf(syb()), info->getMode() == tablesListQualifiers,
                     info->getMode() == tablesListOwners, &text) != kvSuccess)
    return kvFailure;
  tsqlTrimCommas(&text);
  return runCatalog(args.qualifier, text.getStr(), text.getLength());
}
