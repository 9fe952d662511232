// How the Transact-SQL drivers describe a result column of a server type
// their value readers know: a row a type, keyed by the client library's
// type code (each driver has its table, the codes of DB-Library and
// Client-Library differing), applied to the framework's field alike.
#pragma once

#include "base/results/base_field.h"

#include <cstddef>
#include <cstdint>

struct TsqlTypeRow {
  int clientType;     // the client library's type code
  const char* name;   // TYPE_NAME
  int16_t sqlType;
  // The column size ODBC gives the type (the digits of a number: an
  // INTEGER is 10, not the 4 bytes of its value); 0: the column's own.
  uint32_t precision;
  int16_t scale;
  int16_t searchable;
  bool longValue;     // TEXT, IMAGE, floating point: the framework's column flag stays clear
  bool money;
  bool caseSensitive;
};

// The row of clientType among count rows; null when the table has none.
const TsqlTypeRow* tsqlFindType(const TsqlTypeRow* rows, size_t count, int clientType);
// Describes field as row says: SQL type, type name, column size (where the
// row gives one), scale, searchability, and the money, case and long-value
// marks.
void tsqlDescribeType(BaseField* field, const TsqlTypeRow& row);
