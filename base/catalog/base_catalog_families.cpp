// The fixed-row catalog families: their descriptions (result columns, NULL
// rules, orders, arguments, filters), their result sets, and the ODBC calls
// SQLStatistics, SQLPrimaryKeys, SQLForeignKeys, SQLProcedures,
// SQLProcedureColumns, SQLTablePrivileges and SQLColumnPrivileges on the
// common road of catalog calls (base_catalog_calls.cpp). SQLSpecialColumns'
// own answer is in base_special_columns.cpp.
#include "base/catalog/base_catalog_families.h"

#include "base/statement/base_statement.h"

// Yields the element count of a fixed array at compile time as uint16_t; given a pointer instead
// of an array it would divide the pointer's size and give a wrong count, so use it only on the
// tables below.
#define KV_COUNT(table) uint16_t(sizeof(table) / sizeof((table)[0]))

namespace {

// Short names for the ODBC nullability codes so that each column entry fits on one line.
constexpr uint16_t noNulls = SQL_NO_NULLS;
constexpr uint16_t nullable = SQL_NULLABLE;

// ---------------------------------------------------------------- SQLStatistics

const CatalogColumnDesc statColumns[] = {
    {"TABLE_QUALIFIER", SQL_VARCHAR, nullable, 128}, {"TABLE_OWNER", SQL_VARCHAR, nullable, 128},
    {"TABLE_NAME", SQL_VARCHAR, noNulls, 128},       {"NON_UNIQUE", SQL_SMALLINT, nullable, 0},
    {"INDEX_QUALIFIER", SQL_VARCHAR, nullable, 128}, {"INDEX_NAME", SQL_VARCHAR, nullable, 128},
    {"TYPE", SQL_SMALLINT, noNulls, 0},              {"SEQ_IN_INDEX", SQL_SMALLINT, nullable, 0},
    {"COLUMN_NAME", SQL_VARCHAR, nullable, 128},     {"COLLATION", SQL_CHAR, nullable, 1},
    {"CARDINALITY", SQL_INTEGER, nullable, 0},       {"PAGES", SQL_INTEGER, nullable, 0},
    {"FILTER_CONDITION", SQL_VARCHAR, nullable, 128},
};
// One rule per result column, in column order: the 13 entries here must line up with the 13
// entries of statColumns. The TYPE-dependent rules sit on every column from NON_UNIQUE to
// FILTER_CONDITION except TYPE itself.
const CatalogValueRule statRules[] = {
    ruleStored,           ruleStored,           ruleStored, ruleNullWhenTypeZero, ruleNullWhenTypeZero,
    ruleNullWhenTypeZero, ruleStored,           ruleNullWhenTypeZero, ruleNullWhenTypeZero, ruleNullWhenTypeZero,
    ruleOnlyWhenTypeZero, ruleOnlyWhenTypeZero, ruleNullWhenTypeZero,
};
// Keys apply in order, and a later key decides only between rows that tie on all earlier ones.
// TYPE appears twice: first with keyTypeZeroLast, then as a plain number.
const CatalogSortKey statKeys[] = {
    {statType, keyTypeZeroLast}, {statNonUnique, keyNumber}, {statType, keyNumber},
    {statIndexQualifier, keyIntl}, {statIndexName, keyIntl}, {statSeqInIndex, keyNumber},
};
// Qualifier, owner and table name, no patterns: the families that name one
// table.
const CatalogArgumentDesc oneTableArguments[] = {
    {SQL_MAX_QUALIFIER_NAME_LEN, 0}, {SQL_MAX_OWNER_NAME_LEN, 0}, {SQL_MAX_TABLE_NAME_LEN, 0}};
// The table name is required: setupRowsCall tests texts[requiredArgument - 1], so catalogArgTable
// + 1 names the argument at catalogArgTable. A value of 0 requires nothing. A null table name
// fails with the argument-value error before the result set is pushed.
const CatalogFamilyDesc statFamily = {
    catalogStatistics, KV_COUNT(statColumns), statColumns, statRules, KV_COUNT(statKeys), statKeys,
    KV_COUNT(oneTableArguments), oneTableArguments, catalogArgTable + 1, 0, nullptr, statType, 0};

// ---------------------------------------------------------------- SQLSpecialColumns

const CatalogColumnDesc specialColumns[] = {
    {"SCOPE", SQL_SMALLINT, nullable, 0},        {"COLUMN_NAME", SQL_VARCHAR, noNulls, 128},
    {"DATA_TYPE", SQL_SMALLINT, noNulls, 0},     {"TYPE_NAME", SQL_VARCHAR, noNulls, 128},
    {"PRECISION", SQL_INTEGER, nullable, 0},     {"LENGTH", SQL_INTEGER, nullable, 0},
    {"SCALE", SQL_SMALLINT, nullable, 0},        {"PSEUDO_COLUMN", SQL_SMALLINT, nullable, 0},
};
// Every special column is taken as the driver stores it.
const CatalogValueRule specialRules[] = {ruleStored, ruleStored, ruleStored, ruleStored,
                                         ruleStored, ruleStored, ruleStored, ruleStored};
// Rows are ordered by SCOPE alone, so rows with equal scopes are decided by no key here.
const CatalogSortKey specialKeys[] = {{specialScope, keyNumber}};
// Shares the one-table arguments and the required table name with SQLStatistics. runRowsCall sends
// this kind to specialCore instead of rowsCore.
const CatalogFamilyDesc specialFamily = {
    catalogSpecialColumns, KV_COUNT(specialColumns), specialColumns, specialRules, KV_COUNT(specialKeys),
    specialKeys, KV_COUNT(oneTableArguments), oneTableArguments, catalogArgTable + 1, 0, nullptr, 0, 0};

// ---------------------------------------------------------------- SQLPrimaryKeys

const CatalogColumnDesc primaryColumns[] = {
    {"TABLE_QUALIFIER", SQL_VARCHAR, nullable, 128}, {"TABLE_OWNER", SQL_VARCHAR, nullable, 128},
    {"TABLE_NAME", SQL_VARCHAR, noNulls, 128},       {"COLUMN_NAME", SQL_VARCHAR, noNulls, 128},
    {"KEY_SEQ", SQL_SMALLINT, noNulls, 0},           {"PK_NAME", SQL_VARCHAR, nullable, 128},
};
// Six rules for the six columns, all stored unchanged.
const CatalogValueRule primaryRules[] = {ruleStored, ruleStored, ruleStored, ruleStored, ruleStored, ruleStored};
// Sort-key column numbers here are 1-based, the same numbering readFamilyRows uses when it reads
// columns 1 to columnCount. Column 5 is KEY_SEQ, so a two-column key's rows come out with sequence
// 1 before sequence 2.
const CatalogSortKey primaryKeys[] = {{5, keyNumber}};
// No argument is a pattern and no filter is listed, so every row the driver returns is kept.
const CatalogFamilyDesc primaryFamily = {
    catalogPrimaryKeys, KV_COUNT(primaryColumns), primaryColumns, primaryRules, KV_COUNT(primaryKeys),
    primaryKeys, KV_COUNT(oneTableArguments), oneTableArguments, catalogArgTable + 1, 0, nullptr, 0, 0};

// ---------------------------------------------------------------- SQLForeignKeys

const CatalogColumnDesc foreignColumns[] = {
    {"PKTABLE_QUALIFIER", SQL_VARCHAR, nullable, 128}, {"PKTABLE_OWNER", SQL_VARCHAR, nullable, 128},
    {"PKTABLE_NAME", SQL_VARCHAR, noNulls, 128},       {"PKCOLUMN_NAME", SQL_VARCHAR, noNulls, 128},
    {"FKTABLE_QUALIFIER", SQL_VARCHAR, nullable, 128}, {"FKTABLE_OWNER", SQL_VARCHAR, nullable, 128},
    {"FKTABLE_NAME", SQL_VARCHAR, noNulls, 128},       {"FKCOLUMN_NAME", SQL_VARCHAR, noNulls, 128},
    {"KEY_SEQ", SQL_SMALLINT, noNulls, 0},             {"UPDATE_RULE", SQL_SMALLINT, nullable, 0},
    {"DELETE_RULE", SQL_SMALLINT, nullable, 0},        {"FK_NAME", SQL_VARCHAR, nullable, 128},
    {"PK_NAME", SQL_VARCHAR, nullable, 128},
};
// Columns 10 and 11, UPDATE_RULE and DELETE_RULE, are the only ones with a rule other than
// ruleStored.
const CatalogValueRule foreignRules[] = {
    ruleStored, ruleStored, ruleStored, ruleStored,           ruleStored,           ruleStored, ruleStored,
    ruleStored, ruleStored, ruleNullWhenMinusOne, ruleNullWhenMinusOne, ruleStored, ruleStored,
};
// Orders by the primary-key table (columns 1 to 3), then the foreign-key table (5 to 7), then
// KEY_SEQ (9). Text columns use keyIntl; the sequence number uses keyNumber.
const CatalogSortKey foreignKeys[] = {{1, keyIntl}, {2, keyIntl}, {3, keyIntl}, {5, keyIntl},
                                      {6, keyIntl}, {7, keyIntl}, {9, keyNumber}};
// The first three entries check the primary-key table's names and the last three the foreign-key
// table's. SQLForeignKeys passes its six texts in this same order.
const CatalogArgumentDesc twoTableArguments[] = {
    {SQL_MAX_QUALIFIER_NAME_LEN, 0}, {SQL_MAX_OWNER_NAME_LEN, 0}, {SQL_MAX_TABLE_NAME_LEN, 0},
    {SQL_MAX_QUALIFIER_NAME_LEN, 0}, {SQL_MAX_OWNER_NAME_LEN, 0}, {SQL_MAX_TABLE_NAME_LEN, 0}};
// requiredArgument is 0, so neither table name is demanded here. A null name is skipped by
// getCatalogArgument.
const CatalogFamilyDesc foreignFamily = {
    catalogForeignKeys, KV_COUNT(foreignColumns), foreignColumns, foreignRules, KV_COUNT(foreignKeys),
    foreignKeys, KV_COUNT(twoTableArguments), twoTableArguments, 0, 0, nullptr, 0, 0};

// ---------------------------------------------------------------- SQLProcedures

const CatalogColumnDesc procColumns[] = {
    {"PROCEDURE_QUALIFIER", SQL_VARCHAR, nullable, 128}, {"PROCEDURE_OWNER", SQL_VARCHAR, nullable, 128},
    {"PROCEDURE_NAME", SQL_VARCHAR, noNulls, 128},       {"NUM_INPUT_PARAMS", SQL_INTEGER, noNulls, 0},
    {"NUM_OUTPUT_PARAMS", SQL_INTEGER, noNulls, 0},      {"NUM_RESULT_SETS", SQL_INTEGER, noNulls, 0},
    {"REMARKS", SQL_VARCHAR, nullable, 254},             {"PROCEDURE_TYPE", SQL_SMALLINT, nullable, 0},
};
// Eight rules for the eight columns of procColumns.
const CatalogValueRule procRules[] = {ruleStored, ruleStored, ruleStored, ruleStored,
                                      ruleStored, ruleStored, ruleStored, ruleStored};
// Qualifier, owner, then procedure name, all compared as text.
const CatalogSortKey procKeys[] = {{1, keyIntl}, {2, keyIntl}, {3, keyIntl}};
// The owner and procedure name are patterns and get a pattern copy as well as the plain name; a
// lone "%" leaves both copies unset. The qualifier is never a pattern.
const CatalogArgumentDesc procArguments[] = {
    {SQL_MAX_QUALIFIER_NAME_LEN, 0}, {SQL_MAX_OWNER_NAME_LEN, 1}, {SQL_MAX_PROCEDURE_NAME_LEN, 1}};
// Each pattern argument has a filter on its result column: column 2 for the owner and column 3 for
// the procedure name. This lets rows the driver returns be checked against the pattern copies.
const CatalogFilter procFilters[] = {{2, catalogArgOwner, 0}, {3, catalogArgProcedure, 1}};
// Every column is the driver's: the parameter and result-set counts are
// what the data source says (NULL where the driver knows none), not NULL
// whatever it says.
const CatalogFamilyDesc procFamily = {
    catalogProcedures, KV_COUNT(procColumns), procColumns, procRules, KV_COUNT(procKeys), procKeys,
    KV_COUNT(procArguments), procArguments, 0, KV_COUNT(procFilters), procFilters, 0, 0};

// ---------------------------------------------------------------- SQLProcedureColumns

const CatalogColumnDesc procColColumns[] = {
    {"PROCEDURE_QUALIFIER", SQL_VARCHAR, nullable, 128}, {"PROCEDURE_OWNER", SQL_VARCHAR, nullable, 128},
    {"PROCEDURE_NAME", SQL_VARCHAR, noNulls, 128},       {"COLUMN_NAME", SQL_VARCHAR, noNulls, 128},
    {"COLUMN_TYPE", SQL_SMALLINT, noNulls, 0},           {"DATA_TYPE", SQL_SMALLINT, noNulls, 0},
    {"TYPE_NAME", SQL_VARCHAR, noNulls, 128},            {"PRECISION", SQL_INTEGER, nullable, 0},
    {"LENGTH", SQL_INTEGER, nullable, 0},                {"SCALE", SQL_SMALLINT, nullable, 0},
    {"RADIX", SQL_SMALLINT, nullable, 0},                {"NULLABLE", SQL_SMALLINT, noNulls, 0},
    {"REMARKS", SQL_VARCHAR, nullable, 254},
};
// Columns 8 to 11 (PRECISION, LENGTH, SCALE, RADIX) carry their own rules; the rest are stored
// unchanged.
const CatalogValueRule procColRules[] = {
    ruleStored, ruleStored, ruleStored, ruleStored, ruleStored, ruleStored, ruleStored,
    rulePrecision, ruleLength, ruleScale, ruleRadix, ruleStored, ruleStored,
};
// Column 5 is COLUMN_TYPE, so within one procedure the rows are grouped by parameter kind.
const CatalogSortKey procColKeys[] = {{1, keyIntl}, {2, keyIntl}, {3, keyIntl}, {5, keyNumber}};
// All but the qualifier are patterns: owner, procedure name and column name.
const CatalogArgumentDesc procColArguments[] = {{SQL_MAX_QUALIFIER_NAME_LEN, 0},
                                                {SQL_MAX_OWNER_NAME_LEN, 1},
                                                {SQL_MAX_PROCEDURE_NAME_LEN, 1},
                                                {SQL_MAX_COLUMN_NAME_LEN, 1}};
// Filters on columns 2, 3 and 4 match the three pattern arguments one for one.
const CatalogFilter procColFilters[] = {
    {2, catalogArgOwner, 0}, {3, catalogArgProcedure, 1}, {4, catalogArgProcColumn, 0}};
// The last two fields are the only nonzero pair besides statFamily's.
const CatalogFamilyDesc procColFamily = {
    catalogProcedureColumns, KV_COUNT(procColColumns), procColColumns, procColRules, KV_COUNT(procColKeys),
    procColKeys, KV_COUNT(procColArguments), procColArguments, 0, KV_COUNT(procColFilters), procColFilters,
    6, 8};

// ---------------------------------------------------------------- SQLTablePrivileges

const CatalogColumnDesc tablePrivColumns[] = {
    {"TABLE_QUALIFIER", SQL_VARCHAR, nullable, 128}, {"TABLE_OWNER", SQL_VARCHAR, nullable, 128},
    {"TABLE_NAME", SQL_VARCHAR, noNulls, 128},       {"GRANTOR", SQL_VARCHAR, nullable, 128},
    {"GRANTEE", SQL_VARCHAR, noNulls, 128},          {"PRIVILEGE", SQL_VARCHAR, noNulls, 128},
    {"IS_GRANTABLE", SQL_VARCHAR, nullable, 3},
};
// Seven rules for the seven columns, all stored unchanged.
const CatalogValueRule tablePrivRules[] = {ruleStored, ruleStored, ruleStored, ruleStored,
                                           ruleStored, ruleStored, ruleStored};
// Column 6 is PRIVILEGE, the last tiebreak after the table's three names.
const CatalogSortKey tablePrivKeys[] = {{1, keyIntl}, {2, keyIntl}, {3, keyIntl}, {6, keyIntl}};
// The owner and table name are patterns here, unlike the one-table families.
const CatalogArgumentDesc tablePrivArguments[] = {
    {SQL_MAX_QUALIFIER_NAME_LEN, 0}, {SQL_MAX_OWNER_NAME_LEN, 1}, {SQL_MAX_TABLE_NAME_LEN, 1}};
// Filters on column 2 (owner) and column 3 (table name), the two pattern arguments.
const CatalogFilter tablePrivFilters[] = {{2, catalogArgOwner, 0}, {3, catalogArgTable, 1}};
const CatalogFamilyDesc tablePrivFamily = {
    catalogTablePrivileges, KV_COUNT(tablePrivColumns), tablePrivColumns, tablePrivRules,
    KV_COUNT(tablePrivKeys), tablePrivKeys, KV_COUNT(tablePrivArguments), tablePrivArguments, 0,
    KV_COUNT(tablePrivFilters), tablePrivFilters, 0, 0};

// ---------------------------------------------------------------- SQLColumnPrivileges

const CatalogColumnDesc colPrivColumns[] = {
    {"TABLE_QUALIFIER", SQL_VARCHAR, nullable, 128}, {"TABLE_OWNER", SQL_VARCHAR, nullable, 128},
    {"TABLE_NAME", SQL_VARCHAR, noNulls, 128},       {"COLUMN_NAME", SQL_VARCHAR, noNulls, 128},
    {"GRANTOR", SQL_VARCHAR, nullable, 128},         {"GRANTEE", SQL_VARCHAR, noNulls, 128},
    {"PRIVILEGE", SQL_VARCHAR, noNulls, 128},        {"IS_GRANTABLE", SQL_VARCHAR, nullable, 3},
};
// Eight rules for the eight columns, all stored unchanged.
const CatalogValueRule colPrivRules[] = {ruleStored, ruleStored, ruleStored, ruleStored,
                                         ruleStored, ruleStored, ruleStored, ruleStored};
// Orders by column 4, COLUMN_NAME, then column 7, PRIVILEGE; the table's own names are not keys.
const CatalogSortKey colPrivKeys[] = {{4, keyIntl}, {7, keyIntl}};
// Only the column name is a pattern; the table it belongs to is named exactly.
const CatalogArgumentDesc colPrivArguments[] = {{SQL_MAX_QUALIFIER_NAME_LEN, 0},
                                                {SQL_MAX_OWNER_NAME_LEN, 0},
                                                {SQL_MAX_TABLE_NAME_LEN, 0},
                                                {SQL_MAX_COLUMN_NAME_LEN, 1}};
// One filter, on column 4 against the column-name argument.
const CatalogFilter colPrivFilters[] = {{4, catalogArgColumn, 0}};
// Like the one-table families, the table name is required through catalogArgTable + 1.
const CatalogFamilyDesc colPrivFamily = {
    catalogColumnPrivileges, KV_COUNT(colPrivColumns), colPrivColumns, colPrivRules, KV_COUNT(colPrivKeys),
    colPrivKeys, KV_COUNT(colPrivArguments), colPrivArguments, catalogArgTable + 1, KV_COUNT(colPrivFilters),
    colPrivFilters, 0, 0};

}  // namespace

// Each accessor returns a reference to a namespace-scope constant, so it stays valid for the whole
// run.
const CatalogFamilyDesc& baseStatisticsFamily() { return statFamily; }
const CatalogFamilyDesc& baseSpecialColumnsFamily() { return specialFamily; }
const CatalogFamilyDesc& basePrimaryKeysFamily() { return primaryFamily; }
const CatalogFamilyDesc& baseForeignKeysFamily() { return foreignFamily; }
const CatalogFamilyDesc& baseProceduresFamily() { return procFamily; }
const CatalogFamilyDesc& baseProcedureColumnsFamily() { return procColFamily; }
const CatalogFamilyDesc& baseTablePrivilegesFamily() { return tablePrivFamily; }
const CatalogFamilyDesc& baseColumnPrivilegesFamily() { return colPrivFamily; }

// Each constructor binds its result set to its family's description; that is where setupRowsCall
// and readFamilyRows read columns, arguments and filters.
BaseStatisticsInfo::BaseStatisticsInfo(BaseStatement* statement) : BaseRowsCatalogInfo(statement, &statFamily) {}
BaseSpecialColumnsInfo::BaseSpecialColumnsInfo(BaseStatement* statement)
    : BaseRowsCatalogInfo(statement, &specialFamily) {}
// Special-column rows are SpecialRowInfo built from this family's description. readFamilyRows
// deletes a row itself when a read fails or a filter rejects it.
CatalogRowInfo* BaseSpecialColumnsInfo::makeRow() const { return new SpecialRowInfo(family_); }
BasePrimaryKeysInfo::BasePrimaryKeysInfo(BaseStatement* statement)
    : BaseRowsCatalogInfo(statement, &primaryFamily) {}
BaseForeignKeysInfo::BaseForeignKeysInfo(BaseStatement* statement)
    : BaseRowsCatalogInfo(statement, &foreignFamily) {}
BaseProceduresInfo::BaseProceduresInfo(BaseStatement* statement) : BaseRowsCatalogInfo(statement, &procFamily) {}
BaseProcedureColumnsInfo::BaseProcedureColumnsInfo(BaseStatement* statement)
    : BaseRowsCatalogInfo(statement, &procColFamily) {}
BaseTablePrivilegesInfo::BaseTablePrivilegesInfo(BaseStatement* statement)
    : BaseRowsCatalogInfo(statement, &tablePrivFamily) {}
BaseColumnPrivilegesInfo::BaseColumnPrivilegesInfo(BaseStatement* statement)
    : BaseRowsCatalogInfo(statement, &colPrivFamily) {}

// ---------------------------------------------------------------- ODBC calls

namespace {
// runRowsCall reads options only for statistics and special columns. For the other kinds these
// zeros are never read; they only give the call a valid pointer.
constexpr uint16_t noOptions[3] = {0, 0, 0};
}  // namespace

// The trailing unnamed parameter is accepted and ignored.
SQLRETURN BaseStatement::SQLStatistics(SQLCHAR* szQualifier, SQLSMALLINT cbQualifier, SQLCHAR* szOwner,
                                       SQLSMALLINT cbOwner, SQLCHAR* szTable, SQLSMALLINT cbTable,
                                       SQLUSMALLINT fUnique, SQLUSMALLINT) {
  // setupRowsCall pairs texts[i] and lengths[i] with arguments[i], so this order must follow
  // oneTableArguments.
  const SQLCHAR* texts[] = {szQualifier, szOwner, szTable};
  const SQLSMALLINT lengths[] = {cbQualifier, cbOwner, cbTable};
  // Only options[0] is used here; runRowsCall passes it to setUnique.
  const uint16_t options[3] = {fUnique, 0, 0};
  return runRowsCall(SQL_API_SQLSTATISTICS, catalogStatistics, texts, lengths, options);
}

SQLRETURN BaseStatement::SQLSpecialColumns(SQLUSMALLINT fColType, SQLCHAR* szQualifier, SQLSMALLINT cbQualifier,
                                           SQLCHAR* szOwner, SQLSMALLINT cbOwner, SQLCHAR* szTable,
                                           SQLSMALLINT cbTable, SQLUSMALLINT fScope, SQLUSMALLINT fNullable) {
  const SQLCHAR* texts[] = {szQualifier, szOwner, szTable};
  const SQLSMALLINT lengths[] = {cbQualifier, cbOwner, cbTable};
  // The order must match setOptions(options[0], options[1], options[2]) in runRowsCall.
  const uint16_t options[3] = {fColType, fScope, fNullable};
  return runRowsCall(SQL_API_SQLSPECIALCOLUMNS, catalogSpecialColumns, texts, lengths, options);
}

SQLRETURN BaseStatement::SQLPrimaryKeys(SQLCHAR* szQualifier, SQLSMALLINT cbQualifier, SQLCHAR* szOwner,
                                        SQLSMALLINT cbOwner, SQLCHAR* szTable, SQLSMALLINT cbTable) {
  const SQLCHAR* texts[] = {szQualifier, szOwner, szTable};
  const SQLSMALLINT lengths[] = {cbQualifier, cbOwner, cbTable};
  return runRowsCall(SQL_API_SQLPRIMARYKEYS, catalogPrimaryKeys, texts, lengths, noOptions);
}

SQLRETURN BaseStatement::SQLForeignKeys(SQLCHAR* szPkQualifier, SQLSMALLINT cbPkQualifier, SQLCHAR* szPkOwner,
                                        SQLSMALLINT cbPkOwner, SQLCHAR* szPkTable, SQLSMALLINT cbPkTable,
                                        SQLCHAR* szFkQualifier, SQLSMALLINT cbFkQualifier, SQLCHAR* szFkOwner,
                                        SQLSMALLINT cbFkOwner, SQLCHAR* szFkTable, SQLSMALLINT cbFkTable) {
  // The primary-key table's three names come first, then the foreign-key table's, as in
  // twoTableArguments.
  const SQLCHAR* texts[] = {szPkQualifier, szPkOwner, szPkTable, szFkQualifier, szFkOwner, szFkTable};
  const SQLSMALLINT lengths[] = {cbPkQualifier, cbPkOwner, cbPkTable, cbFkQualifier, cbFkOwner, cbFkTable};
  return runRowsCall(SQL_API_SQLFOREIGNKEYS, catalogForeignKeys, texts, lengths, noOptions);
}

SQLRETURN BaseStatement::SQLProcedures(SQLCHAR* szQualifier, SQLSMALLINT cbQualifier, SQLCHAR* szOwner,
                                       SQLSMALLINT cbOwner, SQLCHAR* szProcName, SQLSMALLINT cbProcName) {
  const SQLCHAR* texts[] = {szQualifier, szOwner, szProcName};
  const SQLSMALLINT lengths[] = {cbQualifier, cbOwner, cbProcName};
  return runRowsCall(SQL_API_SQLPROCEDURES, catalogProcedures, texts, lengths, noOptions);
}

SQLRETURN BaseStatement::SQLProcedureColumns(SQLCHAR* szQualifier, SQLSMALLINT cbQualifier, SQLCHAR* szOwner,
                                             SQLSMALLINT cbOwner, SQLCHAR* szProcName, SQLSMALLINT cbProcName,
                                             SQLCHAR* szColumn, SQLSMALLINT cbColumn) {
  // Four texts for the four procColArguments; the column-name pattern is last.
  const SQLCHAR* texts[] = {szQualifier, szOwner, szProcName, szColumn};
  const SQLSMALLINT lengths[] = {cbQualifier, cbOwner, cbProcName, cbColumn};
  return runRowsCall(SQL_API_SQLPROCEDURECOLUMNS, catalogProcedureColumns, texts, lengths, noOptions);
}

SQLRETURN BaseStatement::SQLTablePrivileges(SQLCHAR* szQualifier, SQLSMALLINT cbQualifier, SQLCHAR* szOwner,
                                            SQLSMALLINT cbOwner, SQLCHAR* szTable, SQLSMALLINT cbTable) {
  const SQLCHAR* texts[] = {szQualifier, szOwner, szTable};
  const SQLSMALLINT lengths[] = {cbQualifier, cbOwner, cbTable};
  return runRowsCall(SQL_API_SQLTABLEPRIVILEGES, catalogTablePrivileges, texts, lengths, noOptions);
}

SQLRETURN BaseStatement::SQLColumnPrivileges(SQLCHAR* szQualifier, SQLSMALLINT cbQualifier, SQLCHAR* szOwner,
                                             SQLSMALLINT cbOwner, SQLCHAR* szTable, SQLSMALLINT cbTable,
                                             SQLCHAR* szColumn, SQLSMALLINT cbColumn) {
  // The column name is fourth, the only pattern argument of this family.
  const SQLCHAR* texts[] = {szQualifier, szOwner, szTable, szColumn};
  const SQLSMALLINT lengths[] = {cbQualifier, cbOwner, cbTable, cbColumn};
  return runRowsCall(SQL_API_SQLCOLUMNPRIVILEGES, catalogColumnPrivileges, texts, lengths, noOptions);
}
