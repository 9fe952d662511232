// InfStatement's catalog operations: each builds its system-catalog query
// (inf_catalog_sql.h), runs it through the statement's own prepare, open
// and fetch, and serves the family's result columns from the query's rows
// (catalogData, the adapter between the two). SQLSpecialColumns needs no
// rows: its one row is made when the table's ROWID query prepares.
//
// SQLStatistics: the first query reads the table's column names by number;
// the second returns one server row an index (and one for the table's own
// statistics), which is handed out once for each of its index parts: a
// part counter runs 1..8 over the row's part1..part8 and moves to the next
// server row at the first part that is 0. A part names a column by number
// (negative: descending); a part that names no column of the table reads
// as NULL.
#include "drivers/informix/catalog/inf_catalog_sql.h"
#include "drivers/informix/statement/inf_statement.h"

#include "base/catalog/base_catalog_columns.h"
#include "base/catalog/base_catalog_families.h"
#include "base/catalog/base_catalog_tables.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "drivers/informix/connection/inf_connection.h"
#include "drivers/informix/statement/inf_name_pool.h"
#include "util/error_mark.h"

#include <cstdlib>
#include <cstring>

namespace {

// An argument as the query builders take it (null: absent).
struct Argument {
  // Keeps a null pattern apart from an empty one: get() gives null only when no text was passed,
  // so the query builders leave out that argument's like clause. With lower set, the text is
  // folded by infLowered before it is stored.
  Argument(const unsigned char* text, bool lower)
      : present(text != nullptr), value(text ? (lower ? infLowered(kvC(text)) : std::string(kvC(text))) : "") {}
  const std::string* get() const { return present ? &value : nullptr; }
  bool present;
  std::string value;
};

// The statistics query's columns (0-based): owner, tabname, idxtype,
// idxname, clustered, part1 .. part8.
enum : uint16_t { statOwnerColumn = 0, statTableColumn = 1, statTypeColumn = 2, statNameColumn = 3,
                  statClusteredColumn = 4, statFirstPartColumn = 5 };
enum : int32_t { maxIndexParts = 8 };

// The largest table id of the server's own tables.
enum : int32_t { lastSystemTabid = 23 };

}  // namespace

std::string InfStatement::catalogUser() const {
  const unsigned char* user = connection_->getUserId();
  return user ? kvC(user) : "";
}

KvStatus InfStatement::runCatalogQuery(const std::string& text, InfResultKind kind) {
  if (freeClientObjects() != kvSuccess) return kvFailure;
  catalog_ = kind;
  emptyResult_ = false;
  // Starts the part counter past the last part, so a statistics result's first catalogFetch moves
  // part_ to 9, finds it above 8, resets it to 1 and fetches the first server row.
  part_ = maxIndexParts;
  // A statement with no client context cannot prepare, so the call fails with the not-connected
  // state before anything is sent.
  if (!inf()->getContext()) {
    addOdbcError(stateNotConnected);
    return kvFailure;
  }
  // The connection's toDataSource works on a copy, so the text handed to prepareOnce is what that
  // call leaves, and the caller's string is untouched.
  std::string sent = text;
  if (connection_->toDataSource(SQL_CHAR, &sent[0], uint32_t(sent.size())) != kvSuccess) return kvFailure;
  if (takeNames() != kvSuccess) return kvFailure;
  InfClient client(inf()->getContext());
  int32_t literalCode = 0, position = 0;
  if (prepareOnce(client, sent, &literalCode, &position) != kvSuccess) return kvFailure;
  // A nonzero literal code after a successful prepare still counts as a failure and is reported
  // from the client's own error.
  if (literalCode != 0) return inf()->raiseClientError(client, stateGeneral);
  if (setUpColumns() != kvSuccess) return kvFailure;
  // With no cursor declared there are no rows to read, so the result is marked empty and each
  // catalogFetch reports end of data at once.
  if (!cursorDeclared_) {
    emptyResult_ = true;
    return kvSuccess;
  }
  client.openCursor(cursor_, nullptr, 0);
  if (client.sqlcode() < 0) return inf()->raiseClientError(client, stateGeneral);
  cursorOpen_ = true;
  return kvSuccess;
}

KvStatus InfStatement::executeTables(BaseInString* tableTypes) {
  auto* info = static_cast<BaseTablesInfo*>(getCatalogInfo());
  switch (info->getMode()) {
    // Listing the types needs no query: the mask names the four kinds this server offers, and the
    // rows themselves come from an empty result.
    case tablesListTypes:
      info->setTypeMask(typeTable | typeView | typeSystemTable | typeSynonym);
      catalog_ = infResultTables;
      emptyResult_ = true;
      return kvSuccess;
    case tablesListOwners: return runCatalogQuery(infOwnersQuery(), infResultOwners);
    case tablesListQualifiers:
      // The server has no qualifiers.
      catalog_ = infResultTables;
      emptyResult_ = true;
      return kvSuccess;
    default:
      break;
  }
  const uint32_t mask = info->getTypeMask();
  uint32_t types = 0;
  // A type list that came from the columns call, or that asked for every type, takes all four
  // server kinds.
  if (mask & (typeFromColumns | typeEveryType)) {
    types = infTypesTable | infTypesView | infTypesSystem | infTypesSynonym;
  } else {
    if (mask & typeTable) types |= infTypesTable;
    if (mask & typeView) types |= infTypesView;
    if (mask & typeSystemTable) types |= infTypesSystem;
    if (mask & (typeSynonym | typeAlias)) types |= infTypesSynonym;
  }
  // When no asked type maps to a server kind, the call answers with no rows and sends no query.
  if (types == 0) {
    catalog_ = infResultTables;
    emptyResult_ = true;
    return kvSuccess;
  }
  // Unless every table is shown or the user's type is "D", the query keeps only tables the user
  // owns or that are granted to public or to the user.
  const bool restricted = !inf()->showsAllTables() && inf()->getUserType() != "D";
  // Owner patterns are lowered only outside an ANSI database. Table names are always lowered.
  const Argument owner(info->getPattern(catalogArgOwner), !inf()->isAnsi());
  const Argument table(info->getPattern(catalogArgTable), true);
  return runCatalogQuery(
      infTablesQuery(types, restricted ? catalogUser() : std::string(), owner.get(), table.get()), infResultTables);
}

KvStatus InfStatement::executeColumns() {
  auto* info = static_cast<BaseColumnsInfo*>(getCatalogInfo());
  const Argument owner(info->getPattern(1), !inf()->isAnsi());
  const Argument table(info->getPattern(2), true);
  const Argument column(info->getPattern(3), true);
  return runCatalogQuery(infColumnsQuery(owner.get(), table.get(), column.get()), infResultColumns);
}

KvStatus InfStatement::executeProcedures() {
  auto* info = static_cast<BaseRowsCatalogInfo*>(getCatalogInfo());
  KvStatus status = kvSuccess;
  // The version probe can fail. Its status is then returned together with an empty procedure
  // result.
  if (inf()->isVersion4(&status) || status != kvSuccess) {
    // A version 4 server has no procedures.
    catalog_ = infResultProcedures;
    emptyResult_ = true;
    return status;
  }
  const Argument owner(info->getPattern(catalogArgOwner), !inf()->isAnsi());
  const Argument procedure(info->getPattern(catalogArgProcedure), true);
  return runCatalogQuery(infProceduresQuery(catalogUser(), inf()->isAnsi(), owner.get(), procedure.get()),
                         infResultProcedures);
}

KvStatus InfStatement::executeStatistics(uint16_t internalCall) {
  auto* info = static_cast<BaseStatisticsInfo*>(getCatalogInfo());
  const Argument owner(info->getArgument(catalogArgOwner), !inf()->isAnsi());
  const Argument table(info->getArgument(catalogArgTable), true);
  // Step 1: the table's columns by number.
  indexColumns_.clear();
  // The first query fills indexColumns_, the number-to-name map that statColumnName looks up
  // later.
  if (runCatalogQuery(infStatisticsColumnsQuery(table.value, owner.get()), infResultStatistics) != kvSuccess)
    return kvFailure;
  for (;;) {
    bool end = true;
    if (fetchClientRow(&end) != kvSuccess) return kvFailure;
    if (end) break;
    IndexColumn column;
    int32_t number = 0;
    // Column 3 is colno in that query. A row without a readable name or number is skipped, not
    // treated as an error.
    if (!columnText(0, &column.name) || !columnNumber(3, &number)) continue;
    column.number = number;
    indexColumns_.push_back(column);
  }
  // Step 2: the index rows (and the table's own).
  const std::string ownerName = owner.present ? owner.value : catalogUser();
  // Only unique indexes are asked for under SQL_INDEX_UNIQUE. The table's own statistics row is
  // added only when internalCall is 0.
  return runCatalogQuery(
      infStatisticsQuery(table.value, ownerName, info->getUnique() == SQL_INDEX_UNIQUE, internalCall == 0),
      infResultStatistics);
}

KvStatus InfStatement::executeSpecial(uint16_t* notHandled) {
  *notHandled = 0;
  auto* info = static_cast<BaseSpecialColumnsInfo*>(getCatalogInfo());
  if (freeClientObjects() != kvSuccess) return kvFailure;
  catalog_ = infResultSpecial;
  emptyResult_ = true;
  specialRowPending_ = false;
  onSpecialRow_ = false;
  // Only the best-row-identifier request, with a scope up to session, can have a row. Any other
  // request succeeds with no rows.
  if (info->getColumnType() != SQL_BEST_ROWID || info->getScope() > SQL_SCOPE_SESSION) return kvSuccess;
  if (!inf()->getContext()) {
    addOdbcError(stateNotConnected);
    return kvFailure;
  }
  const unsigned char* ownerText = info->getArgument(catalogArgOwner);
  const unsigned char* tableText = info->getArgument(catalogArgTable);
  // An empty owner is taken as absent, so the query names the table alone. The owner keeps its
  // case.
  const Argument owner(ownerText && ownerText[0] ? ownerText : nullptr, false);
  std::string text = infSpecialQuery(owner.get(), tableText ? kvC(tableText) : "", inf()->isAnsi());
  if (connection_->toDataSource(SQL_CHAR, &text[0], uint32_t(text.size())) != kvSuccess) return kvFailure;
  if (takeNames() != kvSuccess) return kvFailure;
  // The probe's errors are no errors of the call: a table that does not
  // prepare has no row identifiers.
  bool prepared = false;
  {
    InfClient client(inf()->getContext());
    // Errors raised while the probe prepares are dropped: a failed prepare only means the table
    // has no rowid row.
    KvErrorMark mark;
    int32_t literalCode = 0, position = 0;
    prepared = prepareOnce(client, text, &literalCode, &position) == kvSuccess && literalCode == 0;
    mark.dropNew();
  }
  {
    KvErrorMark mark;
    // The probe's client objects are freed at once, since no cursor is ever opened on them. Errors
    // from that step are dropped the same way.
    kvIgnoreStatus(freeClientObjects());
    mark.dropNew();
  }
  catalog_ = infResultSpecial;
  // The single rowid row is offered only when the probe prepared.
  specialRowPending_ = prepared;
  emptyResult_ = !prepared;
  return kvSuccess;
}

KvStatus InfStatement::catalogFetch(uint16_t* endOfData) {
  *endOfData = 1;
  onSpecialRow_ = false;
  // The special-columns result yields at most one row: the first fetch after a good probe clears
  // the pending flag, and every later fetch reports the end.
  if (catalog_ == infResultSpecial) {
    if (!specialRowPending_) return kvSuccess;
    specialRowPending_ = false;
    onSpecialRow_ = true;
    *endOfData = 0;
    return kvSuccess;
  }
  if (emptyResult_) return kvSuccess;
  if (catalog_ == infResultStatistics) {
    // The same server row is handed out once for each nonzero part. For parts 3, -5, 0, the row is
    // fetched with part_ 1, served again with part_ 2 (-5), and at part_ 3 the 0 sends the counter
    // back to 1 and the next server row is read. The table's row, whose parts are all 0, is served
    // once.
    ++part_;
    int32_t partValue = 0;
    if (part_ <= maxIndexParts && columnNumber(uint16_t(statFirstPartColumn + part_ - 1), &partValue) &&
        partValue != 0) {
      *endOfData = 0;
      return kvSuccess;
    }
    part_ = 1;
  }
  bool end = true;
  if (fetchClientRow(&end) != kvSuccess) return kvFailure;
  *endOfData = end ? 1 : 0;
  return kvSuccess;
}

KvStatus InfStatement::catalogData(uint16_t column, int16_t cType, BaseOutString* out) {
  // The helpers answer through the statement's own conversion: text as itChar, numbers as a 4-byte
  // itSLong, and a query column that cannot be read comes back as NULL.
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
    return columnText(queryColumn, &value) ? text(value) : null();
  };
  switch (catalog_) {
    case infResultOwners:
      return column == tablesOwner ? queried(0) : null();
    case infResultTables:
      switch (column) {
        case tablesOwner: return queried(0);
        case tablesName: return queried(1);
        case tablesType: {
          std::string type;
          int32_t tabid = 0;
          if (!columnText(2, &type)) return null();
          // A table row whose tabid is at most lastSystemTabid is reported as a system table. The
          // type letters for synonyms both map to SYNONYM, and any other letter is passed through
          // unchanged.
          if (type == "T") return text(columnNumber(3, &tabid) && tabid <= lastSystemTabid ? "SYSTEM TABLE" : "TABLE");
          if (type == "V") return text("VIEW");
          if (type == "S" || type == "P") return text("SYNONYM");
          return text(type);
        }
        default: return null();
      }
    case infResultColumns: {
      // Family columns 2 to 4 (owner, table, column name) are read straight from query columns 0
      // to 2.
      if (column >= 2 && column <= 4) return queried(uint16_t(column - 2));
      int32_t coltype = 0, collength = 0;
      if (!columnNumber(3, &coltype) || !columnNumber(4, &collength)) return null();
      // Masking keeps the base type only. The not-null flag is read from the unmasked coltype
      // further down.
      const int16_t type = int16_t(coltype & infTypeMask);
      // collength packs two bytes: collength 2050 gives high 8 and low 2, which serve as the
      // decimal's precision and scale.
      const int32_t high = (collength >> 8) & 0xFF, low = collength & 0xFF;
      int16_t dataType = SQL_CHAR;
      switch (type) {
        case infTypeSmallint: dataType = SQL_SMALLINT; break;
        case infTypeInteger:
        case infTypeSerial: dataType = SQL_INTEGER; break;
        case infTypeFloat: dataType = SQL_DOUBLE; break;
        case infTypeSmallfloat: dataType = SQL_REAL; break;
        case infTypeDecimal:
          // A decimal whose low byte equals infFloatingScale is reported as a float. One with a
          // high byte of 9 or more (collength at least 2304, that is 9 times 256) becomes DOUBLE,
          // and a smaller one becomes REAL.
          dataType = low == infFloatingScale ? (collength >= 2304 ? SQL_DOUBLE : SQL_REAL) : SQL_DECIMAL;
          break;
        case infTypeMoney: dataType = SQL_DECIMAL; break;
        case infTypeDate: dataType = SQL_DATE; break;
        case infTypeDatetime: dataType = SQL_TIMESTAMP; break;
        case infTypeByte: dataType = SQL_LONGVARBINARY; break;
        case infTypeText: dataType = SQL_LONGVARCHAR; break;
        case infTypeVarchar: dataType = SQL_VARCHAR; break;
        default: dataType = SQL_CHAR; break;
      }
      switch (column) {
        case 5: return number(dataType);
        case 6: {
          if (dataType == SQL_TIMESTAMP) return text("DATETIME YEAR TO FRACTION(5)");
          if (dataType == SQL_REAL) return text("SMALLFLOAT");
          if (dataType == SQL_DOUBLE) return text("FLOAT");
          // Other types are named after the client library's type name, folded to upper case. A
          // null name gives an empty string.
          const char* name = rtypname(type);
          std::string upper = name ? name : "";
          for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
          return text(upper);
        }
        case 7:
          switch (dataType) {
            // The column size depends on the type: CHAR uses the whole collength, DECIMAL the high
            // byte, VARCHAR the low byte, and long types the largest 32-bit value.
            case SQL_CHAR: return number(collength);
            case SQL_DECIMAL: return number(high);
            case SQL_TIMESTAMP: return number(25);
            case SQL_VARCHAR: return number(low);
            case SQL_LONGVARBINARY:
            case SQL_LONGVARCHAR: return number(2147483647);
            default: return null();
          }
        case 9:
          if (dataType == SQL_TIMESTAMP) return number(5);
          if (dataType == SQL_DECIMAL) return number(low == infFloatingScale ? 0 : low);
          return null();
        case 11: return number(coltype >= infTypeNotNull ? SQL_NO_NULLS : SQL_NULLABLE);
        default: return null();
      }
    }
    case infResultProcedures:
      switch (column) {
        case 2: return queried(0);
        case 3: return queried(1);
        case 4: {
          int32_t arguments = 0;
          return columnNumber(2, &arguments) ? number(arguments) : null();
        }
        case 5:
        case 6: return number(-1);
        case 8: return number(SQL_PT_PROCEDURE);
        default: return null();
      }
    case infResultStatistics: {
      // The part columns are read by fixed position, so a result with fewer than the 13 expected
      // columns answers NULL for every column.
      if (columns_.size() < size_t(statFirstPartColumn + maxIndexParts)) return null();
      // The table's own row: its index name is blank.
      const Column& name = columns_[statNameColumn];
      const char* raw = reinterpret_cast<const char*>(name.buffer.data());
      // The index name is read raw from the column buffer. A name that begins with two blanks
      // marks the table's own statistics row, which gets no index name, position or column.
      const bool tableRow = name.indicator >= 0 && strnlen(raw, name.buffer.size()) >= 2 && raw[0] == ' ' &&
                            raw[1] == ' ';
      int32_t part = 0;
      // Reads the part that part_ currently points at. Every column below is served against that
      // one part.
      const bool hasPart = columnNumber(uint16_t(statFirstPartColumn + part_ - 1), &part);
      switch (column) {
        case statOwner: return queried(statOwnerColumn);
        case statTable: return queried(statTableColumn);
        case statNonUnique: {
          std::string type;
          if (!columnText(statTypeColumn, &type) || type.empty()) return null();
          // The index type letter "U" gives NON_UNIQUE 0; any other nonempty letter gives 1.
          return number(type == "U" ? 0 : 1);
        }
        case statIndexName: {
          if (tableRow || name.indicator < 0) return null();
          std::string value;
          if (!columnText(statNameColumn, &value)) return null();
          // One leading blank is dropped from an index name before it is returned.
          if (!value.empty() && value[0] == ' ') value.erase(0, 1);
          return text(value);
        }
        case statType: {
          if (tableRow) return number(SQL_TABLE_STAT);
          std::string clustered;
          return number(columnText(statClusteredColumn, &clustered) && clustered == "C" ? SQL_INDEX_CLUSTERED
                                                                                          : SQL_INDEX_OTHER);
        }
        case statSeqInIndex: return tableRow ? null() : number(part_);
        case statColumnName: {
          if (tableRow || !hasPart || part == 0) return null();
          // A negative part marks a descending column, so its absolute value is looked up in
          // indexColumns_. A number with no matching column reads as NULL.
          const int32_t wanted = part < 0 ? -part : part;
          for (const IndexColumn& entry : indexColumns_)
            if (entry.number == wanted) return text(entry.name);
          return null();
        }
        case statCollation:
          if (tableRow || !hasPart || part == 0) return null();
          return text(part > 0 ? "A" : "D");
        default: return null();
      }
    }
    case infResultSpecial:
      // Before the single row is fetched, and after it is passed, every special column reads as
      // NULL.
      if (!onSpecialRow_) return null();
      switch (column) {
        case specialScope: return number(SQL_SCOPE_SESSION);
        case specialColumnName: return text("rowid");
        case specialDataType: return number(SQL_INTEGER);
        case specialTypeName: return text("INTEGER");
        case specialPrecision: return number(10);
        case specialLength: return number(4);
        case specialScale: return number(0);
        case specialPseudoColumn: return number(SQL_PC_PSEUDO);
        default: return null();
      }
    default:
      return null();
  }
}
