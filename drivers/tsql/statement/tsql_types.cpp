// Result columns described from a type table (tsql_types.h).
#include "drivers/tsql/statement/tsql_types.h"

// Scans in table order, so with duplicate codes the first row wins; a count of 0 gives null.
const TsqlTypeRow* tsqlFindType(const TsqlTypeRow* rows, size_t count, int clientType) {
  for (size_t i = 0; i < count; ++i)
    if (rows[i].clientType == clientType) return &rows[i];
  return nullptr;
}

void tsqlDescribeType(BaseField* field, const TsqlTypeRow& row) {
  field->sqlType = row.sqlType;
  field->typeName = kvU(row.name);
  // A precision of 0 leaves the field's own column size.
  if (row.precision) field->precision = row.precision;
  field->scale = row.scale;
  field->searchable = row.searchable;
  // Only a long-value row touches flagPrivate1002; other rows leave that bit as the field had it.
  if (row.longValue) field->flags &= ~uint32_t(BaseField::flagPrivate1002);
  if (row.money) field->attributes |= BaseField::attrMoney;
  if (row.caseSensitive) field->attributes |= BaseField::attrCaseSensitive;
}
