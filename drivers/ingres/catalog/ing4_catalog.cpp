// Ing4Statement's catalog operations: each builds its query over the
// standard catalog views (ing4_catalog_sql.h), runs it through the
// statement's own prepare and execute steps as a cursor of its own, and
// serves the family's result columns from the query's rows through
// catalogData. The user and DBA names are read before the first catalog
// call that needs them. Table and column arguments are folded to the
// identifier case; one that holds a wildcard restricts nothing, and the
// framework's pattern filter decides. Owners are the tables' own
// (TABLE_OWNER of SQLTables and SQLColumns); SQLTables lists the visible
// owners that have tables.
#include "drivers/ingres/statement/ing4_statement.h"

#include "base/catalog/base_catalog_columns.h"
#include "base/catalog/base_catalog_families.h"
#include "base/catalog/base_catalog_tables.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/ingres/catalog/ing4_catalog_sql.h"
#include "drivers/ingres/connection/ing4_connection.h"
#include "drivers/ingres/connection/ing4_info.h"
#include "util/error_mark.h"

#include <cstdlib>
#include <cstring>

namespace {

// A name argument for "=": folded, and present only when its pattern form
// holds no wildcard.
struct NameArgument {
  // A null plain value leaves the argument absent. A pattern holding a wildcard does too, so the
  // query does not filter on it. With a null pattern, the plain value is always used as it stands
  // after folding.
  NameArgument(const unsigned char* plain, const unsigned char* pattern, int16_t identifierCase) {
    if (!plain || (pattern && ing4HasWildcard(kvC(pattern)))) return;
    present = true;
    value = ing4FoldCase(kvC(plain), identifierCase);
  }
  const std::string* get() const { return present ? &value : nullptr; }
  bool present = false;
  std::string value;
};

// Cuts both blanks and NUL bytes, the padding of fixed-length text fetched from the catalog.
std::string rightTrimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// TYPE_NAME of a DATA_TYPE: the name of the driver's type-table row.
const char* typeNameOf(int16_t dataType) {
  // Linear search in which the first matching row wins; nullptr when no row has the type, and the
  // caller then falls back to the catalog's own name.
  for (uint16_t i = 0; i < ing4TypeCount; ++i)
    if (ing4TypeTable[i].dataType == dataType) return ing4TypeTable[i].typeName;
  return nullptr;
}

}  // namespace

// The order matters. The earlier result is dropped first (a failure there is ignored). catalog_ is
// set before any step that can fail, then the text is converted in place to the data source's
// character set. Only then is the runtime lock taken; it is held through the session check, block,
// prepare, describe, column setup and run.
KvStatus Ing4Statement::runCatalogQuery(const std::string& text, Ing4ResultKind kind) {
  kvIgnoreStatus(setToAllocatedState(0));
  catalog_ = kind;
  text_ = text;
  if (connection_->toDataSource(SQL_CHAR, &text_[0], uint32_t(text_.size())) != kvSuccess) return kvFailure;
  Ing4Connection* connection = ing4();
  if (checkSessionFree() != kvSuccess) return kvFailure;
  std::unique_ptr<Ing4RuntimeLock> lock = connection->runtimeLock();
  if (connection->checkSession(*lock) != kvSuccess) return kvFailure;
  if (takeBlock() != kvSuccess) return kvFailure;
  if (prepareAndDescribe(*lock) != kvSuccess || makeColumns() != kvSuccess) return kvFailure;
  if (runPlain(*lock) != kvSuccess) return kvFailure;
  return kvSuccess;
}

KvStatus Ing4Statement::executeTables(BaseInString* tableTypes) {
  auto* info = static_cast<BaseTablesInfo*>(getCatalogInfo());
  // The type list is answered without a query: the mask names the three kinds the server has, and
  // the result is empty.
  if (info->getMode() == tablesListTypes) {
    info->setTypeMask(typeTable | typeView | typeSystemTable);
    catalog_ = ing4ResultTables;
    emptyResult_ = true;
    return kvSuccess;
  }
  if (info->getMode() == tablesListOwners) {
    // The user and DBA names are loaded here, before ing4CatalogOwners reads them.
    if (ing4()->readOwners() != kvSuccess) return kvFailure;
    const Ing4CatalogOwners owners =
        ing4CatalogOwners(ing4()->getUserName(), ing4()->getDbaName(), ing4()->getIdentifierCase());
    return runCatalogQuery(ing4OwnersQuery(owners), ing4ResultOwners);
  }
  if (info->getMode() == tablesListQualifiers) {
    // The framework refuses this list: the driver has no qualifiers.
    catalog_ = ing4ResultTables;
    emptyResult_ = true;
    return kvSuccess;
  }
  const uint32_t mask = info->getTypeMask();
  uint32_t types = mask & (typeTable | typeView | typeSystemTable);
  // A request by columns or for every type widens to all three kinds, whatever other bits the mask
  // holds.
  if (mask & (typeFromColumns | typeEveryType)) types = typeTable | typeView | typeSystemTable;
  // For example, a mask asking only for a type outside these three ends here with an empty result
  // and no query sent.
  if (types == 0) {
    // None of the types the server has was asked for.
    catalog_ = ing4ResultTables;
    emptyResult_ = true;
    return kvSuccess;
  }
  if (ing4()->readOwners() != kvSuccess) return kvFailure;
  const int16_t identifierCase = ing4()->getIdentifierCase();
  const NameArgument owner(info->getArgument(catalogArgOwner), info->getPattern(catalogArgOwner), identifierCase);
  const NameArgument table(info->getArgument(catalogArgTable), info->getPattern(catalogArgTable), identifierCase);
  const Ing4CatalogOwners owners =
      ing4CatalogOwners(ing4()->getUserName(), ing4()->getDbaName(), identifierCase);
  uint32_t bits = 0;
  if (types & typeTable) bits |= ing4TablesTable;
  if (types & typeView) bits |= ing4TablesView;
  if (types & typeSystemTable) bits |= ing4TablesSystem;
  return runCatalogQuery(ing4TablesQuery(owners, owner.get(), table.get(), bits, ing4()->isStar()),
                         ing4ResultTables);
}

KvStatus Ing4Statement::executeColumns() {
  auto* info = static_cast<BaseColumnsInfo*>(getCatalogInfo());
  if (ing4()->readOwners() != kvSuccess) return kvFailure;
  const int16_t identifierCase = ing4()->getIdentifierCase();
  const NameArgument owner(info->getArgument(1), info->getPattern(1), identifierCase);
  const NameArgument table(info->getArgument(2), info->getPattern(2), identifierCase);
  const NameArgument column(info->getArgument(3), info->getPattern(3), identifierCase);
  const Ing4CatalogOwners owners =
      ing4CatalogOwners(ing4()->getUserName(), ing4()->getDbaName(), identifierCase);
  return runCatalogQuery(ing4ColumnsQuery(owners, owner.get(), table.get(), column.get()), ing4ResultColumns);
}

KvStatus Ing4Statement::executeStatistics(uint16_t internalCall) {
  auto* info = static_cast<BaseStatisticsInfo*>(getCatalogInfo());
  if (ing4()->readOwners() != kvSuccess) return kvFailure;
  const int16_t identifierCase = ing4()->getIdentifierCase();
  const unsigned char* table = info->getArgument(catalogArgTable);
  const Ing4CatalogOwners owners =
      ing4CatalogOwners(ing4()->getUserName(), ing4()->getDbaName(), identifierCase);
  // The table name is folded and used even if it holds a wildcard, and a missing one becomes "".
  // The owner is given no pattern, so it is always taken literally.
  const std::string name = ing4FoldCase(table ? kvC(table) : "", identifierCase);
  const NameArgument owner(info->getArgument(catalogArgOwner), nullptr, identifierCase);
  return runCatalogQuery(
      ing4StatisticsQuery(owners, owner.get(), name, info->getUnique() == SQL_INDEX_UNIQUE, internalCall == 0),
      ing4ResultStatistics);
}

KvStatus Ing4Statement::executeSpecial(uint16_t* notHandled) {
  *notHandled = 0;
  auto* info = static_cast<BaseSpecialColumnsInfo*>(getCatalogInfo());
  // The result starts out empty: at most one row follows, and only when the probe below prepares.
  kvIgnoreStatus(setToAllocatedState(0));
  catalog_ = ing4ResultSpecial;
  emptyResult_ = true;
  // A tuple id names the row only while the cursor is on it.
  if (info->getColumnType() != SQL_BEST_ROWID || info->getScope() != SQL_SCOPE_CURROW) return kvSuccess;
  const unsigned char* table = info->getArgument(catalogArgTable);
  if (!table || !table[0]) return kvSuccess;
  // A named owner's table is probed as owner.table; an owner that is no
  // name (empty: tables without one) owns none.
  const int16_t identifierCase = ing4()->getIdentifierCase();
  const NameArgument owner(info->getArgument(catalogArgOwner), nullptr, identifierCase);
  if (owner.get() && !ing4IsPlainName(*owner.get())) return kvSuccess;
  text_ = ing4SpecialQuery(owner.get(), ing4FoldCase(kvC(table), identifierCase));
  if (connection_->toDataSource(SQL_CHAR, &text_[0], uint32_t(text_.size())) != kvSuccess) return kvFailure;
  Ing4Connection* connection = ing4();
  std::unique_ptr<Ing4RuntimeLock> lock = connection->runtimeLock();
  if (connection->checkSession(*lock) != kvSuccess) return kvFailure;
  if (takeBlock() != kvSuccess) return kvFailure;
  // Whether the probe prepares is the answer; its errors are nobody's.
  bool prepared = false;
  {
    const KvErrorMark mark;
    prepared = prepareAndDescribe(*lock) == kvSuccess;
    mark.dropNew();
  }
  // The block and description are dropped right after the probe, so nothing of the prepared text
  // stays. Only specialRowPending_ carries the answer to the fetch.
  releaseBlock();
  description_.clear();
  specialRowPending_ = prepared;
  return kvSuccess;
}

bool Ing4Statement::queryText(uint16_t column, std::string* out) {
  // Columns are numbered from 1. The result is false off a row, for column 0 or one past the
  // query's columns, and for a NULL (indicator -1).
  if (!onRow_ || column == 0 || column > queryColumns_.size()) return false;
  const Ing4Field* field = queryColumns_[column - 1].get();
  if (field->hasIndicator && field->indicator == -1) return false;
  const unsigned char* bytes = field->data.data();
  switch (field->fetchType) {
    case ing4TypeInteger: {
      int32_t value = 0;
      // Integers of 1, 2 or 4 bytes are sign-extended. Numbers return early, so they skip the
      // character conversion and trimming below.
      if (field->fetchLength == 1) value = int8_t(bytes[0]);
      if (field->fetchLength == 2) {
        int16_t small = 0;
        std::memcpy(&small, bytes, sizeof(small));
        value = small;
      }
      if (field->fetchLength == 4) std::memcpy(&value, bytes, sizeof(value));
      *out = std::to_string(value);
      return true;
    }
    case ing4TypeFloat: {
      double value = 0;
      if (field->fetchLength == 4) {
        float single = 0;
        std::memcpy(&single, bytes, sizeof(single));
        value = single;
      } else {
        // std::to_string writes six decimals, so 1.5 reads back as "1.500000".
        std::memcpy(&value, bytes, sizeof(value));
      }
      *out = std::to_string(value);
      return true;
    }
    case ing4TypeVarchar: {
      uint16_t length = 0;
      std::memcpy(&length, bytes, sizeof(length));
      // The two-byte length prefix of a varchar is capped at the fetch length, so a bad prefix
      // cannot read past the buffer.
      if (length > uint16_t(field->fetchLength)) length = uint16_t(field->fetchLength);
      out->assign(reinterpret_cast<const char*>(bytes + 2), length);
      break;
    }
    default:
      out->assign(reinterpret_cast<const char*>(bytes), size_t(field->fetchLength));
      break;
  }
  // A failed conversion back to the driver's character set is cleared and the text is kept
  // unconverted.
  if (!out->empty() && connection_->toDriver(SQL_CHAR, &(*out)[0], uint32_t(out->size())) != kvSuccess)
    KvErrorKeeper::clearLastError();
  *out = rightTrimmed(*out);
  return true;
}

bool Ing4Statement::queryNumber(uint16_t column, int32_t* out) {
  std::string text;
  if (!queryText(column, &text) || text.empty()) return false;
  char* end = nullptr;
  // strtol reads base 10 and stops at the first non-digit, so "1.500000" gives 1; the long is then
  // cut to 32 bits.
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  *out = int32_t(value);
  return true;
}

KvStatus Ing4Statement::catalogData(uint16_t column, int16_t cType, BaseOutString* out) {
  // Any family column a kind does not map is delivered as NULL. Text goes out as itChar and
  // numbers as 4-byte itSLong.
  auto null = [&]() {
    out->setLength(SQL_NULL_DATA);
    return kvSuccess;
  };
  auto text = [&](const std::string& value) {
    return convertInternalToC(column, cType, out, value.data(), int32_t(value.size()), itChar);
  };
  auto number = [&](int32_t value) { return convertInternalToC(column, cType, out, &value, 4, itSLong); };
  auto queried = [&](uint16_t queryColumn) {
    std::string value;
    return queryText(queryColumn, &value) ? text(value) : null();
  };
  switch (catalog_) {
    case ing4ResultOwners:
      return column == tablesOwner ? queried(1) : null();
    case ing4ResultTables:
      // The tables query's columns are 1 name, 2 type and 3 owner. TABLE_TYPE is derived from the
      // name and type text, and a NULL type counts as "".
      if (column == tablesOwner) return queried(3);
      if (column == tablesName) return queried(1);
      if (column == tablesType) {
        std::string name, type;
        if (!queryText(1, &name)) return null();
        if (!queryText(2, &type)) type.clear();
        return text(ing4TableType(name, type, ing4()->isStar()));
      }
      return null();
    case ing4ResultColumns: {
      if (column == 2) return queried(1);
      if (column == 3) return queried(2);
      if (column == 4) return queried(3);
      // Columns 1..3 of the query give the owner, table and column names. The rest are derived
      // from query columns 4 (type), 5 (length) and 9 (type name), where a NULL or non-numeric
      // value counts as 0.
      int32_t ingType = 0, length = 0;
      std::string dataTypeName;
      if (!queryNumber(4, &ingType)) ingType = 0;
      if (!queryNumber(5, &length)) length = 0;
      if (!queryText(9, &dataTypeName)) dataTypeName.clear();
      const int16_t dataType = ing4ColumnDataType(ingType, length, dataTypeName);
      switch (column) {
        case 5: return number(dataType);
        case 6: {
          const char* name = typeNameOf(dataType);
          return text(name ? name : dataTypeName);
        }
        // Size by type: the declared length for character types, 15 for DECIMAL and 19 for
        // TIMESTAMP; NULL for any other type. Column 9 gives scale 2 only for DECIMAL.
        case 7:
          if (dataType == SQL_CHAR || dataType == SQL_VARCHAR) return number(length);
          if (dataType == SQL_DECIMAL) return number(15);
          if (dataType == SQL_TIMESTAMP) return number(19);
          return null();
        case 9: return dataType == SQL_DECIMAL ? number(2) : null();
        case 11: {
          std::string nulls;
          // Only the text "Y" in query column 7 makes the column nullable; NULL or any other value
          // reports SQL_NO_NULLS.
          return number(queryText(7, &nulls) && nulls == "Y" ? SQL_NULLABLE : SQL_NO_NULLS);
        }
        default: return null();
      }
    }
    case ing4ResultStatistics: {
      std::string structure;
      // The structure is read for every column asked, though only statType uses it.
      const bool hasStructure = queryText(5, &structure);
      switch (column) {
        case statTable: return queried(2);
        case statNonUnique: {
          std::string rule;
          if (!queryText(3, &rule)) return null();
          // Only the rule "U" is unique (NON_UNIQUE 0); any other text gives 1, and a NULL rule
          // gives NULL.
          return number(rule == "U" ? 0 : 1);
        }
        case statIndexName: return queried(4);
        case statType: return number(ing4IndexType(hasStructure ? &structure : nullptr));
        case statSeqInIndex: {
          int32_t sequence = 0;
          return queryNumber(6, &sequence) ? number(sequence) : null();
        }
        case statColumnName: return queried(7);
        case statCollation: {
          std::string direction;
          if (!queryText(8, &direction) || direction.empty()) return null();
          // Only the first character of the direction text is delivered; an empty or NULL
          // direction gives NULL.
          return text(direction.substr(0, 1));
        }
        default: return null();
      }
    }
    case ing4ResultSpecial:
      // The row describes the TID pseudo column with fixed values; none of them is read from the
      // probe query.
      switch (column) {
        case specialScope: return number(SQL_SCOPE_CURROW);
        case specialColumnName: return text("TID");
        case specialDataType: return number(SQL_INTEGER);
        case specialTypeName: return text("TID");
        case specialPrecision: return number(10);
        case specialLength: return number(4);
        case specialScale: return number(0);
        case specialPseudoColumn: return number(SQL_PC_PSEUDO);
        default: return null();
      }
    default:
      // A plain result, or any kind without a mapping, is refused here with an invalid cursor
      // position error.
      addOdbcError(stateInvalidCursorPos);
      return kvFailure;
  }
}
