// SQLTables: its modes, its table-type mask and its core; see
// base_catalog_tables.h. Steps of the core: 1 the driver's executeTables,
// 2 reading its rows.
#include "base/catalog/base_catalog_tables.h"

#include "base/handles/base_messages.h"
#include "base/handles/base_out_string.h"
#include "base/statement/base_statement.h"
#include "util/memory/ram.h"
#include "util/containers/scanner.h"

#include <cstring>

// The element count of a static array, used for the counts of the family description.
#define KV_COUNT(table) uint16_t(sizeof(table) / sizeof((table)[0]))

namespace {

const CatalogColumnDesc tablesColumns[] = {
    {"TABLE_QUALIFIER", SQL_VARCHAR, SQL_NULLABLE, 128}, {"TABLE_OWNER", SQL_VARCHAR, SQL_NULLABLE, 128},
    {"TABLE_NAME", SQL_VARCHAR, SQL_NULLABLE, 128},      {"TABLE_TYPE", SQL_VARCHAR, SQL_NULLABLE, 128},
    {"REMARKS", SQL_VARCHAR, SQL_NULLABLE, 254},
};
// No column of SQLTables has a NULL rule: every value reads as it was stored.
const CatalogValueRule tablesRules[] = {ruleStored, ruleStored, ruleStored, ruleStored, ruleStored};
// The rows are ordered by TABLE_TYPE byte by byte, then by qualifier, owner and name in the
// international collation.
const CatalogSortKey tablesKeys[] = {
    {tablesType, keyBytes}, {tablesQualifier, keyIntl}, {tablesOwner, keyIntl}, {tablesName, keyIntl}};
// All three name arguments are patterns; the table-type list is not among them and is kept apart
// by setTableTypes.
const CatalogArgumentDesc tablesArguments[] = {
    {SQL_MAX_QUALIFIER_NAME_LEN, 1}, {SQL_MAX_OWNER_NAME_LEN, 1}, {SQL_MAX_TABLE_NAME_LEN, 1}};
// This family has no required argument, no filters (passesSearch filters instead), and no type or
// metrics column.
const CatalogFamilyDesc tablesFamily = {
    catalogTables, KV_COUNT(tablesColumns), tablesColumns, tablesRules, KV_COUNT(tablesKeys), tablesKeys,
    KV_COUNT(tablesArguments), tablesArguments, 0, 0, nullptr, 0, 0};

struct TypeName {
  uint32_t bit;
  const char* name;
};

// The seven ODBC table types, in the order their rows are made.
const TypeName typeNames[] = {
    {typeTable, "TABLE"},         {typeSystemTable, "SYSTEM TABLE"},
    {typeSynonym, "SYNONYM"},     {typeView, "VIEW"},
    {typeAlias, "ALIAS"},         {typeGlobalTemporary, "GLOBAL TEMPORARY"},
    {typeLocalTemporary, "LOCAL TEMPORARY"},
};

// The bit of a type name (0 for a type outside the seven).
uint32_t typeBit(const unsigned char* text, uint32_t length) {
  // The match must be exact in both length and bytes, so "table" or "TABLE " gives 0.
  for (const TypeName& type : typeNames) {
    if (std::strlen(type.name) == length && std::memcmp(type.name, text, length) == 0) return type.bit;
  }
  return 0;
}

// An argument's length in bytes (SQL_NTS: zero-terminated).
uint32_t argumentLength(const SQLCHAR* text, SQLSMALLINT length) {
  // A null text has length 0, and so does any negative length other than SQL_NTS.
  if (!text) return 0;
  return length == SQL_NTS ? uint32_t(std::strlen(reinterpret_cast<const char*>(text)))
                           : length < 0 ? 0 : uint32_t(length);
}
bool isAnyString(const SQLCHAR* text, SQLSMALLINT length) {
  // The argument must be exactly "%": one byte, given with a length of 1 or SQL_NTS. "%%" gives
  // false.
  return text && argumentLength(text, length) == 1 && text[0] == '%' && (length == 1 || length == SQL_NTS);
}
bool isEmpty(const SQLCHAR* text, SQLSMALLINT length) {
  // A null pointer is not empty, so an absent argument never selects a list mode.
  return text && (length == 0 || (length == SQL_NTS && text[0] == 0));
}

}  // namespace

const CatalogFamilyDesc& baseTablesFamily() { return tablesFamily; }

BaseTablesInfo::BaseTablesInfo(BaseStatement* statement) : BaseRowsCatalogInfo(statement, &tablesFamily) {}

BaseTablesInfo::~BaseTablesInfo() { ramFree(tableTypes_); }

CatalogRowInfo* BaseTablesInfo::makeRow() const { return new TablesRowInfo(family_); }

// The old copy is freed first, and a null text leaves the types absent.
KvStatus BaseTablesInfo::setTableTypes(const unsigned char* text, uint32_t length) {
  ramFree(tableTypes_);
  tableTypes_ = nullptr;
  if (!text) return kvSuccess;
  tableTypes_ = ramAllocStr(text, length);
  return tableTypes_ ? kvSuccess : kvFailure;
}

void BaseTablesInfo::parseTableTypes(const unsigned char* text, uint32_t length) {
  // "%" stands for every type, as it would for any other argument.
  if (!text || (length == 1 && text[0] == '%')) {
    typeMask_ = typeAllNamed;
    return;
  }
  // Each known name ORs its bit into the mask and unknown names add nothing. "'TABLE','VIEW'"
  // yields typeTable | typeView, while a list of only unknown names leaves the mask at 0.
  typeMask_ = 0;
  KvScanner scanner(text, length);
  KvToken token;
  for (;;) {
    scanner.getDelimitedToken(token, ',');
    if (token.getType() == kvTokenEnd) return;
    const unsigned char* item = token.getText();
    uint32_t bytes = token.getLength();
    // One pair of enclosing single quotes is stripped; an item shorter than two bytes stays as it
    // is.
    if (bytes >= 2 && item[0] == '\'' && item[bytes - 1] == '\'') {
      ++item;
      bytes -= 2;
    }
    typeMask_ |= typeBit(item, bytes);
    // This consumes the separator after each item, and the end of the text stops the loop.
    scanner.getToken(token, kvSearchNormal);  // the comma
    if (token.getType() == kvTokenEnd) return;
  }
}

int BaseTablesInfo::passesSearch(const CatalogRowInfo& row) const {
  // Only the owner and name patterns are checked here, the name with matchPattern's table-name
  // flag set.
  if (!matchPattern(row.getText(tablesOwner), pattern_[1], 0)) return 0;
  if (!matchPattern(row.getText(tablesName), pattern_[2], 1)) return 0;
  if (typeMask_ & (typeFromColumns | typeEveryType)) return 1;
  const unsigned char* type = row.getText(tablesType);
  const uint32_t bit = type ? typeBit(type, uint32_t(std::strlen(kvC(type)))) : 0;
  // A row with no type, or with a type outside the seven, always passes; any other row needs its
  // type's bit in the mask, so a mask of 0 passes only those rows.
  return bit == 0 || (typeMask_ & bit) != 0;
}

KvStatus BaseTablesInfo::addTypeRows() {
  // Only the seven type bits make rows: the internal-call and every-type
  // bits name no type.
  for (const TypeName& type : typeNames) {
    // One row is made per selected type, in typeNames order, and each holds only TABLE_TYPE.
    if (!(typeMask_ & type.bit)) continue;
    CatalogRowInfo* row = makeRow();
    if (!row) return kvFailure;
    if (row->setText(tablesType, kvU(type.name), uint32_t(std::strlen(type.name))) != kvSuccess) {
      delete row;
      return kvFailure;
    }
    if (appendRow(row) != kvSuccess) return kvFailure;
  }
  return kvSuccess;
}

// ---------------------------------------------------------------- core

KvStatus BaseStatement::tablesCore(BaseTablesInfo* info) {
  const uint32_t mode = info->getMode();
  // Step 1 runs the driver's executeTables. An asynchronous return leaves the step at 1, so the
  // next call executes again; step 2 is stored only once the cursor is open.
  if (info->getResumeStep() <= 1) {
    info->setResumeStep(1);
    const unsigned char* types = info->getTableTypes();
    BaseInString tableTypes(types, types ? SQL_NTS : 0);
    BaseInString none;
    if (executeTables(types ? &tableTypes : &none) != kvSuccess) return kvFailure;
    if (flags_ & flagAsync) return kvSuccess;
    cursorState_ = cursorOpen;
    info->setResumeStep(2);
  }
  // When types are listed and any named bit is set, the rows are built from the mask and no driver
  // row is read.
  if (mode == tablesListTypes && (info->getTypeMask() & typeAllNamed)) {
    if (info->addTypeRows() != kvSuccess) return kvFailure;
  } else {
    // Which columns each mode reads.
    const bool reads[6] = {false, mode == tablesSearch || mode == tablesListQualifiers,
                           mode == tablesSearch || mode == tablesListOwners, mode == tablesSearch,
                           mode == tablesSearch || mode == tablesListTypes, mode == tablesSearch};
    // An asynchronous return during fetching leaves the step at 2, so a later call resumes this
    // loop.
    for (;;) {
      uint16_t endOfData = 0;
      if (fetchRow(&endOfData) != kvSuccess) return kvFailure;
      if (flags_ & flagAsync) return kvSuccess;
      if (endOfData) break;
      CatalogRowInfo* row = info->makeRow();
      if (!row) return kvFailure;
      // reads is indexed by column number, and entry 0 is unused. A column that the mode does not
      // read stays NULL: tablesListOwners reads only the second entry.
      for (uint16_t column = tablesQualifier; column <= tablesRemarks; ++column) {
        if (!reads[column]) continue;
        unsigned char* text = nullptr;
        const KvStatus status = getCatalogValue(column, &text);
        // The text is adopted before the status is checked, so a partial value belongs to the row
        // and is freed when the row is deleted.
        row->adoptText(column, text);
        if (status != kvSuccess) {
          delete row;
          return kvFailure;
        }
      }
      // Only a search filters; the list modes keep every fetched row.
      if (mode == tablesSearch && !info->passesSearch(*row)) {
        delete row;
        continue;
      }
      if (info->appendRow(row) != kvSuccess) return kvFailure;
    }
  }
  if (finishCatalogRows(info) != kvSuccess) return kvFailure;
  // The list modes read one column from every driver row, so the same name can arrive many times
  // before this.
  info->deleteDuplicates();
  return kvSuccess;
}

SQLRETURN BaseStatement::SQLTables(SQLCHAR* szQualifier, SQLSMALLINT cbQualifier, SQLCHAR* szOwner,
                                   SQLSMALLINT cbOwner, SQLCHAR* szTable, SQLSMALLINT cbTable, SQLCHAR* szTableType,
                                   SQLSMALLINT cbTableType) {
  BaseCall call(this, SQL_API_SQLTABLES);
  if (!call.isOpen()) return call.getResult();
  BaseCatalogInfo* resumed = nullptr;
  // When an unfinished call hands back its info, the core resumes at its stored step without
  // reading the arguments again.
  if (enterCatalogCall(catalogTables, &resumed) != kvSuccess) return call.exit(SQL_ERROR);
  BaseTablesInfo* info = static_cast<BaseTablesInfo*>(resumed);
  if (info) return leaveCatalogCall(&call, tablesCore(info));

  info = new BaseTablesInfo(this);
  if (!info) return leaveCatalogCall(&call, kvFailure);
  pushCatalogInfo(info);
  if (setCatalogColumns(tablesFamily.columnCount, tablesColumns) != kvSuccess) return leaveCatalogCall(&call, kvFailure);
  const bool qualifierEmpty = isEmpty(szQualifier, cbQualifier);
  const bool ownerEmpty = isEmpty(szOwner, cbOwner);
  const bool tableEmpty = isEmpty(szTable, cbTable);
  // Example: a qualifier of "%" with the owner and table both empty lists qualifiers, while an
  // owner of "%" together with a null table pointer stays a search, because a null is not empty.
  uint32_t mode = tablesSearch;
  uint16_t limit = 0;
  if (isAnyString(szQualifier, cbQualifier) && ownerEmpty && tableEmpty) {
    mode = tablesListQualifiers;
    limit = SQL_MAX_QUALIFIER_NAME_LEN;
  } else if (qualifierEmpty && isAnyString(szOwner, cbOwner) && tableEmpty) {
    mode = tablesListOwners;
    limit = SQL_MAX_OWNER_NAME_LEN;
  } else if (qualifierEmpty && ownerEmpty && tableEmpty && isAnyString(szTableType, cbTableType)) {
    mode = tablesListTypes;
  }
  info->setMode(mode);
  if (limit) {
    KvStatus status = kvSuccess;
    const uint32_t most = connection_->getInfoNumber(limit, &status);
    if (status != kvSuccess) return leaveCatalogCall(&call, kvFailure);
    // A limit of 0 from the data source means it has no qualifiers or owners to list, which is
    // reported as not capable.
    if (most == 0) {
      addOdbcError(stateNotCapable);
      return leaveCatalogCall(&call, kvFailure);
    }
  }
  // Only a search stores the name arguments and the table types; the list modes keep none of them.
  if (mode == tablesSearch) {
    const SQLCHAR* texts[] = {szQualifier, szOwner, szTable};
    const SQLSMALLINT lengths[] = {cbQualifier, cbOwner, cbTable};
    for (uint16_t i = 0; i < 3; ++i) {
      if (getCatalogArgument(texts[i], lengths[i], tablesArguments[i].infoType, info->plainSlot(i),
                             info->patternSlot(i)) != kvSuccess)
        return leaveCatalogCall(&call, kvFailure);
    }
    // A negative length other than SQL_NTS is rejected only when the table-type pointer is
    // non-null.
    if (cbTableType < 0 && cbTableType != SQL_NTS && szTableType) {
      addOdbcError(stateStringLength);
      return leaveCatalogCall(&call, kvFailure);
    }
    const uint32_t typesLength = argumentLength(szTableType, cbTableType);
    // The mask is parsed from the argument bytes, and the copy is kept for the executeTables call
    // in tablesCore.
    info->parseTableTypes(szTableType, typesLength);
    if (info->setTableTypes(szTableType, typesLength) != kvSuccess) return leaveCatalogCall(&call, kvFailure);
  }
  return leaveCatalogCall(&call, tablesCore(info));
}
