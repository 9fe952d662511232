// Or7Statement's catalog operations: each builds its dictionary query
// (or7_catalog_sql.h), runs it through the statement's cursor with 128 rows
// a fetch, and serves the family's result columns from the query's rows
// through catalogData, the adapter between the two.
//
// The dictionary view prefix is "dba" where "select 1 from sys.dba_catalog"
// parses, else "all": found once a logon for the local database (kept on the
// connection), tried at every call over a database link. Over a link, the
// server codes 1729 and 2019 (the link cannot be opened or does not
// resolve) give an empty result instead of an error.
#include "drivers/oracle/statement/or7_statement.h"

#include "base/catalog/base_catalog_columns.h"
#include "base/catalog/base_catalog_families.h"
#include "base/catalog/base_catalog_tables.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/oracle/catalog/or7_catalog_sql.h"
#include "drivers/oracle/connection/or7_connection.h"
#include "drivers/oracle/connection/or7_errors.h"
#include "drivers/oracle/oracle_messages.h"
#include "drivers/oracle/statement/or7_values.h"
#include "util/error_mark.h"

#include <cstdlib>
#include <cstring>

namespace {

// A catalog argument as the query builders take it (null: absent).
struct Argument {
  // Records whether the argument was given at all. When it was not, value stays empty and get()
  // returns null, so a query builder leaves out the test or falls back to USER. The fields stay
  // public so that executeTables can overwrite them after construction.
  explicit Argument(const unsigned char* text) : present(text != nullptr), value(text ? kvC(text) : "") {}
  const std::string* get() const { return present ? &value : nullptr; }
  bool present;
  std::string value;
};

// Strips only trailing blanks, so "SYS  " becomes "SYS" while leading blanks stay. An all-blank
// value becomes empty.
std::string rightTrimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// These are the same two owners the query builders list in their owner filters. Tables they own
// are reported as SYSTEM TABLE.
bool isSystemOwner(const std::string& owner) { return owner == "SYS" || owner == "SYSTEM"; }

// Decimal text as plain digits ("12.5", "-3").
std::string decimalText(const unsigned char* decimal, uint32_t length) {
  // The decimal holds a header followed by one character per digit. point counts the digits before
  // the decimal point. For digits "125": point 2 gives "12.5", point 5 gives "12500", point 0
  // gives "0.125" and point -1 gives "0.0125".
  const BaseDecimalHeader header = baseGetDecimalHeader(decimal);
  const std::string digits(reinterpret_cast<const char*>(decimal + baseDecimalHeaderBytes),
                           length - baseDecimalHeaderBytes);
  std::string text = (header.flags & decimalNegative) ? "-" : "";
  const int32_t point = header.point;
  if (point <= 0) return text + "0." + std::string(size_t(-point), '0') + digits;
  if (size_t(point) >= digits.size()) return text + digits + std::string(size_t(point) - digits.size(), '0');
  return text + digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
}

}  // namespace

// Only the local prefix is cached on the connection. A linked call probes every time. The probe
// closes and reopens the statement's cursor, so it must run before runCatalogQuery opens the
// cursor for the real query.
KvStatus Or7Statement::viewPrefix(const std::string& link, std::string* prefix) {
  if (link.empty() && !or7()->getViewPrefix().empty()) {
    *prefix = or7()->getViewPrefix();
    return kvSuccess;
  }
  closeCursor();
  if (openCursor() != kvSuccess) return kvFailure;
  std::string probe = or7PrefixProbe(link);
  if (connection_->toDataSource(SQL_CHAR, &probe[0], uint32_t(probe.size())) != kvSuccess) return kvFailure;
  // The parse is not deferred (0), so the parse alone tells whether the view can be read. Any
  // failure other than a lost session just selects "all".
  const bool readable = oparse(&cda_, kvU(probe.c_str()), int32_t(probe.size()), 0, 1) == 0;
  if (!readable && or7IsSessionLost(cda_.returnCode)) return cursorError();
  closeCursor();
  *prefix = readable ? "dba" : "all";
  if (link.empty()) or7()->setViewPrefix(*prefix);
  return kvSuccess;
}

// The order matters. It checks the session, drops the previous catalog columns, and records kind
// and link for catalogData. It then passes the text through toDataSource as a writable copy,
// reopens the cursor, parses, describes and finally executes with the first fetch.
KvStatus Or7Statement::runCatalogQuery(const std::string& text, Or7ResultKind kind, const std::string& link) {
  if (or7()->checkSession() != kvSuccess) return kvFailure;
  deleteCatalogColumns();
  catalog_ = kind;
  catalogLink_ = link;
  emptyResult_ = false;
  std::string sent = text;
  if (connection_->toDataSource(SQL_CHAR, &sent[0], uint32_t(sent.size())) != kvSuccess) return kvFailure;
  closeCursor();
  if (openCursor() != kvSuccess) return kvFailure;
  // The parse is deferred (1), so a fault in the text may surface only later, in describe or in
  // the execution.
  if (oparse(&cda_, kvU(sent.c_str()), int32_t(sent.size()), 1, 1) != 0) return cursorError();
  if (describe() != kvSuccess) return kvFailure;
  // describe may mark the result empty. In that case nothing is executed and the caller gets
  // success with no rows.
  if (emptyResult_) return kvSuccess;
  // The fetch position is reset so that nothing from an earlier result set carries over into the
  // first fetch of this one.
  rowsPerFetch_ = 128;
  onRow_ = false;
  nextRow_ = 0;
  rowsInArray_ = 0;
  noMoreRows_ = false;
  return executeAndFetch();
}

// The qualifier argument as a database link: empty when none, refused
// (S1009) when it holds what no link name can.
static KvStatus catalogLinkOf(const unsigned char* qualifier, std::string* link) {
  // The link is cleared first, so a null or empty qualifier means the local database.
  link->clear();
  if (!qualifier || !qualifier[0]) return kvSuccess;
  // The link is appended unquoted after "@" in every dictionary query, so anything that fails this
  // test is refused with S1009 here.
  if (!or7IsValidLinkName(qualifier)) {
    addOdbcError(stateArgumentValue, msgOr7BadLinkName) << qualifier;
    return kvFailure;
  }
  *link = kvC(qualifier);
  return kvSuccess;
}

// The three listing modes are handled before any argument is read. The type list runs no query and
// only sets the mask, and its result is empty. qualifierRowPending_ is set only once the qualifier
// query has succeeded.
KvStatus Or7Statement::executeTables(BaseInString* tableTypes) {
  auto* info = static_cast<BaseTablesInfo*>(getCatalogInfo());
  switch (info->getMode()) {
    case tablesListTypes:
      info->setTypeMask(typeTable | typeView | typeSystemTable | typeSynonym);
      catalog_ = or7ResultTables;
      emptyResult_ = true;
      return kvSuccess;
    case tablesListOwners: return runCatalogQuery(or7OwnersQuery(), or7ResultOwners, std::string());
    case tablesListQualifiers:
      if (runCatalogQuery(or7QualifiersQuery(), or7ResultQualifiers, std::string()) != kvSuccess) return kvFailure;
      qualifierRowPending_ = true;
      return kvSuccess;
    default:
      break;
  }
  std::string link, prefix;
  if (catalogLinkOf(info->getArgument(catalogArgQualifier), &link) != kvSuccess) return kvFailure;
  if (viewPrefix(link, &prefix) != kvSuccess) return kvFailure;
  Argument owner(info->getPattern(catalogArgOwner));
  const unsigned char* plainOwner = info->getArgument(catalogArgOwner);
  // An owner given as an empty exact argument stands for PUBLIC, whatever the pattern held. For
  // example, owner "" becomes "and owner like'PUBLIC'escape'\'".
  if (plainOwner && !plainOwner[0]) {
    owner.present = true;
    owner.value = "PUBLIC";
  }
  const Argument table(info->getPattern(catalogArgTable));
  const uint32_t mask = info->getTypeMask();
  // Only the four table-type bits the builder knows are kept. An every-type flag, or the
  // typeAllNamed mask, collapses to 0, which the builder reads as all types.
  uint32_t types = mask & (or7TypeTable | or7TypeView | or7TypeSystemTable | or7TypeSynonym);
  if ((mask & typeEveryType) || mask == typeAllNamed) types = 0;
  // hasCatalogComments chooses between the _tab_comments view and the _catalog view. It also
  // decides how synonyms are queried.
  return runCatalogQuery(or7TablesQuery(prefix, link, or7()->hasCatalogComments(), types, owner.get(), table.get()),
                         or7ResultTables, link);
}

KvStatus Or7Statement::executeColumns() {
  auto* info = static_cast<BaseColumnsInfo*>(getCatalogInfo());
  std::string link, prefix;
  if (catalogLinkOf(info->getArgument(0), &link) != kvSuccess) return kvFailure;
  if (viewPrefix(link, &prefix) != kvSuccess) return kvFailure;
  // All three arguments are LIKE patterns. An absent one adds no condition.
  const Argument owner(info->getPattern(1)), table(info->getPattern(2)), column(info->getPattern(3));
  return runCatalogQuery(
      or7ColumnsQuery(prefix, link, or7()->hasCatalogComments(), owner.get(), table.get(), column.get()),
      or7ResultColumns, link);
}

KvStatus Or7Statement::executeStatistics(uint16_t internalCall) {
  auto* info = static_cast<BaseStatisticsInfo*>(getCatalogInfo());
  std::string link, prefix;
  if (catalogLinkOf(info->getArgument(catalogArgQualifier), &link) != kvSuccess) return kvFailure;
  if (viewPrefix(link, &prefix) != kvSuccess) return kvFailure;
  // Owner and table are exact names here, not patterns. An absent owner becomes USER in the query.
  const Argument owner(info->getArgument(catalogArgOwner));
  const Argument table(info->getArgument(catalogArgTable));
  // uniqueOnly keeps only UNIQUE indexes. A non-internal call (internalCall 0) adds the table's
  // own row, whose kind is 0.
  return runCatalogQuery(or7StatisticsQuery(prefix, link, owner.get(), table.value,
                                            info->getUnique() == SQL_INDEX_UNIQUE, internalCall == 0),
                         or7ResultStatistics, link);
}

KvStatus Or7Statement::executePrimary() {
  auto* info = static_cast<BaseRowsCatalogInfo*>(getCatalogInfo());
  std::string link, prefix;
  if (catalogLinkOf(info->getArgument(catalogArgQualifier), &link) != kvSuccess) return kvFailure;
  if (viewPrefix(link, &prefix) != kvSuccess) return kvFailure;
  const Argument owner(info->getArgument(catalogArgOwner));
  const Argument table(info->getArgument(catalogArgTable));
  // Only the owner may be absent, and then it falls back to USER. The table name is used as it
  // stands.
  return runCatalogQuery(or7PrimaryKeysQuery(prefix, link, owner.get(), table.value), or7ResultPrimaryKeys, link);
}

KvStatus Or7Statement::executeProcedures() {
  auto* info = static_cast<BaseRowsCatalogInfo*>(getCatalogInfo());
  std::string link, prefix;
  if (catalogLinkOf(info->getArgument(catalogArgQualifier), &link) != kvSuccess) return kvFailure;
  if (viewPrefix(link, &prefix) != kvSuccess) return kvFailure;
  const Argument owner(info->getPattern(catalogArgOwner));
  const Argument name(info->getPattern(catalogArgProcedure));
  // Owner and name are LIKE patterns, and either may be absent.
  return runCatalogQuery(or7ProceduresQuery(prefix, link, owner.get(), name.get()), or7ResultProcedures, link);
}

KvStatus Or7Statement::executeSpecial(uint16_t* notHandled) {
  *notHandled = 0;
  auto* info = static_cast<BaseSpecialColumnsInfo*>(getCatalogInfo());
  // The result state is set before anything else, so every early return leaves an empty
  // special-columns result.
  catalog_ = or7ResultSpecial;
  emptyResult_ = true;
  specialRowPending_ = false;
  if (or7()->checkSession() != kvSuccess) return kvFailure;
  // Only SQL_BEST_ROWID with scope CURROW or TRANSACTION can give a row. Every other request
  // succeeds with no rows.
  if (info->getColumnType() != SQL_BEST_ROWID ||
      (info->getScope() != SQL_SCOPE_CURROW && info->getScope() != SQL_SCOPE_TRANSACTION))
    return kvSuccess;
  std::string link;
  if (catalogLinkOf(info->getArgument(catalogArgQualifier), &link) != kvSuccess) return kvFailure;
  const Argument owner(info->getArgument(catalogArgOwner));
  const Argument table(info->getArgument(catalogArgTable));
  // This probes the table itself, not the dictionary, so no view prefix is needed. Owner, table
  // and link are quoted identifiers.
  std::string text = or7SpecialQuery(owner.get(), table.value, link);
  if (connection_->toDataSource(SQL_CHAR, &text[0], uint32_t(text.size())) != kvSuccess) return kvFailure;
  closeCursor();
  if (openCursor() != kvSuccess) return kvFailure;
  const bool parsed = oparse(&cda_, kvU(text.c_str()), int32_t(text.size()), 0, 1) == 0;
  if (!parsed && or7IsSessionLost(cda_.returnCode)) return cursorError();
  closeCursor();
  // The table has row identifiers when their query parses: one row, served
  // without a further query.
  specialRowPending_ = parsed;
  return kvSuccess;
}

// Reads a column of the current fetched row, with 1-based numbering. It returns false when there
// is no row, the column is out of range, the column is LONG, the indicator is missing, or the
// value is NULL. NUMBER values are decoded into decimal text. Other values are copied and, when a
// translation DLL is loaded, translated in place with its status ignored.
bool Or7Statement::queryText(uint16_t column, std::string* out) {
  if (!onRow_ || column == 0 || column > catalogColumns_.size()) return false;
  Or7Field* field = catalogColumns_[column - 1];
  if (field->isLong() || field->indicators.size() <= currentRow_ || field->indicators[currentRow_] == -1)
    return false;
  // Row r sits at r times bufferBytes in the column's array. For example, row 3 with 32-byte
  // buffers starts at byte 96. The length is then capped at the buffer width.
  const unsigned char* bytes = field->data.data() + size_t(currentRow_) * field->bufferBytes;
  uint32_t length = field->lengths[currentRow_];
  if (length > field->bufferBytes) length = field->bufferBytes;
  if (field->oracleType == or7TypeNumber) {
    unsigned char decimal[or7DecimalBytes];
    uint32_t decimalLength = 0;
    if (!or7DecodeNumber(bytes, length, decimal, &decimalLength)) return false;
    *out = decimalText(decimal, decimalLength);
    return true;
  }
  out->assign(reinterpret_cast<const char*>(bytes), length);
  if (connection_->hasTranslationDll() && length)
    kvIgnoreStatus(connection_->toDriver(SQL_CHAR, &(*out)[0], length));
  return true;
}

// The number is read through the text form. strtol stops at the first non-digit, so "12.5" yields
// 12. Empty text counts as absent.
bool Or7Statement::queryNumber(uint16_t column, int32_t* out) {
  std::string text;
  if (!queryText(column, &text) || text.empty()) return false;
  *out = int32_t(std::strtol(text.c_str(), nullptr, 10));
  return true;
}

// Maps a column of the ODBC result family onto the query's columns for the current row. Text goes
// out as itChar and numbers as 4-byte itSLong. An absent query value becomes SQL_NULL_DATA.
KvStatus Or7Statement::catalogData(uint16_t column, int16_t cType, BaseOutString* out) {
  auto null = [&]() {
    out->setLength(SQL_NULL_DATA);
    return kvSuccess;
  };
  auto text = [&](const std::string& value) {
    return convertInternalToC(column, cType, out, value.data(), int32_t(value.size()), itChar);
  };
  auto number = [&](int32_t value) { return convertInternalToC(column, cType, out, &value, 4, itSLong); };
  auto queried = [&](uint16_t queryColumn, bool trim) {
    std::string value;
    if (!queryText(queryColumn, &value)) return null();
    return text(trim ? rightTrimmed(value) : value);
  };
  auto queriedNumber = [&](uint16_t queryColumn) {
    int32_t value = 0;
    return queryNumber(queryColumn, &value) ? number(value) : null();
  };
  switch (catalog_) {
    case or7ResultOwners:
      // Only column 2 carries data, taken from query column 1 (the user name). Every other column
      // is NULL.
      return column == 2 ? queried(1, true) : null();
    case or7ResultQualifiers:
      if (column != 1) return null();
      // While the local database's row is being served, the qualifier is the empty string rather
      // than a link name.
      if (onLocalQualifier_) return text(std::string());
      return queried(1, true);
    case or7ResultTables:
      switch (column) {
        // The qualifier is the link the query ran over, which is empty for the local database.
        case 1: return text(catalogLink_);
        case 2: return queried(1, true);
        case 3: return queried(2, true);
        case 4: {
          std::string type, owner;
          if (!queryText(3, &type)) return null();
          type = rightTrimmed(type);
          // A TABLE whose owner is SYS or SYSTEM is reported as SYSTEM TABLE. For example,
          // ("SYS","T","TABLE") gives "SYSTEM TABLE".
          if (type == "TABLE" && queryText(1, &owner) && isSystemOwner(rightTrimmed(owner))) type = "SYSTEM TABLE";
          return text(type);
        }
        // Remarks are passed through untrimmed.
        case 5: return queried(4, false);
        default: return null();
      }
    case or7ResultColumns: {
      if (column == 1) return text(catalogLink_);
      if (column == 2) return queried(1, true);
      if (column == 3) return queried(2, true);
      if (column == 4) return queried(3, true);
      if (column == 8 || column == 10) return null();
      if (column == 12) return queried(9, false);
      if (column == 11) {
        std::string nullable;
        // NULLABLE is 1 only for "Y". Any other value, including a missing one, gives 0.
        return number(queryText(8, &nullable) && rightTrimmed(nullable) == "Y" ? 1 : 0);
      }
      // Every other column derives from or7DictionaryType, so each call re-reads query columns 4
      // to 7. For example, NUMBER with precision 10 and scale 2 gives SQL_DECIMAL with precision
      // 10 and scale 2. A type the mapping refuses posts a general error and fails the call.
      std::string dataType;
      int32_t length = 0, precision = 0, scale = 0;
      if (!queryText(4, &dataType)) dataType.clear();
      const bool hasLength = queryNumber(5, &length);
      const bool hasPrecision = queryNumber(6, &precision);
      const bool hasScale = queryNumber(7, &scale);
      Or7ColumnType type;
      if (!or7DictionaryType(rightTrimmed(dataType), hasLength ? &length : nullptr,
                             hasPrecision ? &precision : nullptr, hasScale ? &scale : nullptr, &type)) {
        addOdbcError(stateGeneral, msgOr7UnexpectedDictionary);
        return kvFailure;
      }
      if (column == 5) return number(type.sqlType);
      if (column == 6) return text(type.typeName);
      if (column == 7) return type.hasPrecision ? number(type.precision) : null();
      if (column == 9) return type.sqlType == SQL_DECIMAL && type.hasScale ? number(type.scale) : null();
      return null();
    }
    case or7ResultStatistics: {
      int32_t kind = 0;
      // Query column 6 holds 3 on index rows and 0 on the table's own row. This kind value decides
      // columns 4 and 10.
      const bool hasKind = queryNumber(6, &kind);
      switch (column) {
        case 1: return text(catalogLink_);
        case 2: return queried(1, true);
        case 3: return queried(2, true);
        case 4: {
          std::string uniqueness;
          // A NULL uniqueness means NULL on the table row and 1 otherwise. "UNIQUE" gives 0 and
          // any other text gives 1.
          if (!queryText(3, &uniqueness)) return hasKind && kind == 0 ? null() : number(1);
          return number(rightTrimmed(uniqueness) == "UNIQUE" ? 0 : 1);
        }
        case 6: return queried(5, true);
        case 7: return queriedNumber(6);
        case 8: return queriedNumber(7);
        case 9: return queried(8, true);
        // Collation is "A" on index rows and NULL on the table row.
        case 10: return hasKind && kind != 0 ? text("A") : null();
        default: return null();
      }
    }
    case or7ResultPrimaryKeys:
      switch (column) {
        case 1: return text(catalogLink_);
        case 2: return queried(1, true);
        case 3: return queried(2, true);
        case 4: return queried(3, true);
        case 5: return queriedNumber(4);
        case 6: return queried(5, true);
        default: return null();
      }
    case or7ResultProcedures:
      switch (column) {
        case 1: return text(catalogLink_);
        case 2: return queried(1, true);
        case 3: return queried(2, true);
        case 8: {
          std::string type;
          if (!queryText(3, &type)) return null();
          // An object_type that starts with 'F' is a function. Anything else, including empty
          // text, is a procedure.
          return number(!type.empty() && type[0] == 'F' ? SQL_PT_FUNCTION : SQL_PT_PROCEDURE);
        }
        default: return null();
      }
    case or7ResultSpecial:
      switch (column) {
        // This is the one fixed row executeSpecial allows for: the ROWID pseudo-column, valid for
        // the transaction.
        case 1: return number(SQL_SCOPE_TRANSACTION);
        case 2: return text("ROWID");
        case 3: return number(SQL_CHAR);
        case 4: return text("ROWID");
        case 5: return number(18);
        case 6: return number(18);
        case 8: return number(SQL_PC_PSEUDO);
        default: return null();
      }
    default:
      return null();
  }
}
