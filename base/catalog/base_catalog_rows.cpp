// Catalog rows of fixed columns: their values, their order and the result
// sets made of them; see base_catalog_rows.h.
#include "base/catalog/base_catalog_rows.h"

#include "base/results/base_column_metrics.h"
#include "base/handles/base_out_string.h"
#include "base/statement/base_statement.h"
#include "util/memory/ram.h"
#include "util/containers/str_functions.h"

#include <cstring>

namespace {

// Collapses any comparison result to -1, 0 or 1, so strcmp and strCompareIntl results of any size
// read alike; for example, sign(-7) is -1.
int sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// Text keys: NULL first, two NULLs equal.
int compareText(const unsigned char* a, const unsigned char* b, CatalogKeyKind kind) {
  // With a NULL side the result is int(a != null) - int(b != null): NULL against text gives 0 - 1
  // = -1, so NULL sorts first, and two NULLs give 0.
  if (!a || !b) return int(a != nullptr) - int(b != nullptr);
  // Only keyBytes compares byte by byte with strcmp; every other kind that reaches here uses the
  // international collation.
  return sign(kind == keyBytes ? std::strcmp(kvC(a), kvC(b)) : strCompareIntl(a, b));
}

// The ODBC 2 types whose metrics the type fixes or derives; any other type
// (0, and the codes below BIT or above VARCHAR) reports what was stored.
bool isDerivedType(int16_t type) { return type >= SQL_BIT && type <= SQL_VARCHAR && type != 0; }

}  // namespace

// ---------------------------------------------------------------- rows

CatalogRowInfo::~CatalogRowInfo() {
  // The row owns each column's text, and every one of the catalogMaxColumns slots is freed, set or
  // not.
  for (unsigned char* text : texts_) ramFree(text);
}

// On a failed copy this returns kvFailure before adoptText, so the column keeps its old value; a
// null text stores NULL.
KvStatus CatalogRowInfo::setText(uint16_t column, const unsigned char* text, uint32_t length) {
  unsigned char* copy = nullptr;
  if (text) {
    copy = ramAllocStr(text, length);
    if (!copy) return kvFailure;
  }
  // adoptText frees the previous value, so setting a column twice does not leak.
  adoptText(column, copy);
  return kvSuccess;
}

// column is 1-based, and must lie in 1..catalogMaxColumns to stay inside texts_.
void CatalogRowInfo::adoptText(uint16_t column, unsigned char* text) {
  ramFree(texts_[column - 1]);
  texts_[column - 1] = text;
}

int CatalogRowInfo::compareKey(const CatalogRowInfo& other, const CatalogSortKey& key) const {
  if (key.kind == keyIntl || key.kind == keyBytes) return compareText(getText(key.column), other.getText(key.column), key.kind);
  const bool mine = hasNumber(key.column) != 0;
  const bool theirs = other.hasNumber(key.column) != 0;
  // Only whether the type column holds the number 0 counts: a row with 0 against one without gives
  // 1 - 0 = 1 and sorts after it, all other rows tie on this key, and a NULL type counts as not
  // zero.
  if (key.kind == keyTypeZeroLast) {
    const bool myZero = mine && getNumber(key.column) == 0;
    const bool theirZero = theirs && other.getNumber(key.column) == 0;
    return int(myZero) - int(theirZero);
  }
  // A missing number sorts before a present one, as NULL text does.
  if (!mine || !theirs) return int(mine) - int(theirs);
  // Both values are cut to int16_t first, so keyNumber compares the low 16 bits as signed (65535
  // reads as -1 and sorts before 0), and the int difference of two 16-bit values cannot overflow.
  return sign(int(int16_t(getNumber(key.column))) - int(int16_t(other.getNumber(key.column))));
}

// The other object must also be a CatalogRowInfo; the family's keys are tried in order, the first
// that differs decides, and rows equal on every key compare 0.
int16_t CatalogRowInfo::compare(const KvObject* other) const {
  const CatalogRowInfo& that = *static_cast<const CatalogRowInfo*>(other);
  for (uint16_t i = 0; i < family_->keyCount; ++i) {
    const int order = compareKey(that, family_->keys[i]);
    if (order) return int16_t(order);
  }
  return 0;
}

// Only indexName is freed here; the base destructor then frees the column texts.
SpecialRowInfo::~SpecialRowInfo() { ramFree(indexName); }

// ---------------------------------------------------------------- metrics

int32_t baseCatalogMetric(CatalogValueRule rule, const CatalogStoredMetrics& stored, bool* isNull) {
  // The first switch derives the metric for the type codes BIT through VARCHAR; its breaks hand
  // every other type to the second switch, which reports the stored value.
  const int16_t type = stored.dataType;
  const bool derived = isDerivedType(type);
  *isNull = false;
  switch (rule) {
    case rulePrecision:
      // A type of fixed precision gets it from BaseColumnPrecision, except a BIGINT with no stored
      // precision, which falls through and reads as NULL; rulePrecision never reaches the second
      // switch.
      if (derived && BaseColumnHasFixedPrecision(type)) {
        if (type != SQL_BIGINT || stored.hasPrecision)
          return int32_t(BaseColumnPrecision(type, uint32_t(stored.precision), bigintGiven));
      }
      *isNull = !stored.hasPrecision;
      return stored.precision;
    case ruleLength: {
      if (!derived) break;
      // DECIMAL and NUMERIC keep a nonzero stored length; a stored length of 0 or NULL is computed
      // from the precision and scale, and it is NULL only when the precision is NULL.
      if (type == SQL_DECIMAL || type == SQL_NUMERIC) {
        if (stored.hasLength && stored.length != 0) return stored.length;
        if (!stored.hasPrecision) {
          *isNull = true;
          return 0;
        }
      } else if (!BaseColumnHasFixedPrecision(type) && type != SQL_TIMESTAMP && !stored.hasPrecision) {
        *isNull = true;  // text and binary: the length is the precision
        return 0;
      }
      // A negative stored precision is clamped to 0 and a missing scale counts as 0 before the
      // length is computed.
      const BaseColumnShape shape = {type, uint32_t(stored.precision < 0 ? 0 : stored.precision),
                                     stored.hasScale ? stored.scale : int16_t(0), false, false};
      return int32_t(BaseColumnLength(shape));
    }
    case ruleScale: {
      if (!derived) break;
      // baseMetricNull from BaseColumnScale means the type has no scale; DECIMAL, NUMERIC and
      // TIMESTAMP with no stored scale read as NULL rather than as a default.
      const int16_t scale = BaseColumnScale(type, stored.scale);
      if (scale == baseMetricNull || ((type == SQL_DECIMAL || type == SQL_NUMERIC || type == SQL_TIMESTAMP) &&
                                      !stored.hasScale)) {
        *isNull = true;
        return 0;
      }
      return scale;
    }
    case ruleRadix: {
      if (!derived) break;
      const int16_t radix = BaseColumnRadix(type);
      *isNull = radix == baseMetricNull;
      return radix;
    }
    // Rules that are not metrics, ruleStored among them, reach the default of the second switch
    // and read as NULL.
    default:
      break;
  }
  // A type the framework does not derive: what the driver stored.
  switch (rule) {
    // Each stored metric carries its own presence flag, which becomes the NULL flag.
    case ruleLength: *isNull = !stored.hasLength; return stored.length;
    case ruleScale: *isNull = !stored.hasScale; return stored.scale;
    case ruleRadix: *isNull = !stored.hasRadix; return stored.radix;
    default: *isNull = true; return 0;
  }
}

// ---------------------------------------------------------------- result sets

BaseRowsCatalogInfo::BaseRowsCatalogInfo(BaseStatement* statement, const CatalogFamilyDesc* family)
    : BaseCatalogInfo(statement, family->kind), family_(family) {}

// Both the plain and the pattern copy of every argument slot are freed.
BaseRowsCatalogInfo::~BaseRowsCatalogInfo() {
  for (uint16_t i = 0; i < catalogMaxArguments; ++i) {
    ramFree(plain_[i]);
    ramFree(pattern_[i]);
  }
}

// n must be below catalogMaxArguments, which only the getters check. A null input leaves its slot
// null; on failure the copy that was made stays in its slot and is freed by the destructor.
KvStatus BaseRowsCatalogInfo::setArgument(uint16_t n, const unsigned char* plain, const unsigned char* pattern) {
  ramFree(plain_[n]);
  ramFree(pattern_[n]);
  plain_[n] = plain ? ramAllocStr(plain) : nullptr;
  pattern_[n] = pattern ? ramAllocStr(pattern) : nullptr;
  return (plain && !plain_[n]) || (pattern && !pattern_[n]) ? kvFailure : kvSuccess;
}

// This is virtual so that a family's result set can make its own row class.
CatalogRowInfo* BaseRowsCatalogInfo::makeRow() const { return new CatalogRowInfo(family_); }

// The first filter whose column fails its argument's pattern rejects the row; a family with no
// filters passes every row.
int BaseRowsCatalogInfo::passesFilters(const CatalogRowInfo& row) const {
  for (uint16_t i = 0; i < family_->filterCount; ++i) {
    const CatalogFilter& filter = family_->filters[i];
    if (!matchPattern(row.getText(filter.column), pattern_[filter.argument], filter.tableName)) return 0;
  }
  return 1;
}

KvStatus BaseRowsCatalogInfo::getColumnValue(uint16_t column, int16_t cType, BaseOutString* out) {
  const CatalogRowInfo* row = static_cast<const CatalogRowInfo*>(getCurrentRow());
  // With no current row, or with a column outside 1..columnCount, the value is NULL.
  if (!row || column < 1 || column > family_->columnCount) return putValue(column, cType, out, nullptr, 0, itChar);
  const CatalogColumnDesc& desc = family_->columns[column - 1];
  // Any column that is neither SMALLINT nor INTEGER is served as text, with a length of 0 when it
  // is NULL.
  if (desc.sqlType != SQL_SMALLINT && desc.sqlType != SQL_INTEGER) {
    const unsigned char* text = row->getText(column);
    return putValue(column, cType, out, text, text ? uint32_t(std::strlen(kvC(text))) : 0, itChar);
  }
  // The NULL rules below only add NULL, while the metric rules replace both the value and its NULL
  // flag.
  bool isNull = !row->hasNumber(column);
  int32_t value = row->getNumber(column);
  const uint16_t typeColumn = family_->typeColumn;
  // typeZero is false when the family has no type column (0) or the row's type is NULL.
  const bool typeZero = typeColumn && row->hasNumber(typeColumn) && row->getNumber(typeColumn) == 0;
  switch (family_->rules[column - 1]) {
    case ruleNullWhenTypeZero: isNull = isNull || typeZero; break;
    // For example, type 0 with value 5 gives 5, type 1 gives NULL, and type 0 with value -1 gives
    // NULL.
    case ruleOnlyWhenTypeZero: isNull = isNull || !typeZero || value == -1; break;
    case ruleNullWhenMinusOne: isNull = isNull || value == -1; break;
    case rulePrecision: case ruleLength: case ruleScale: case ruleRadix: {
      const uint16_t m = family_->metricsColumn;
      // A family that uses metric rules must set both typeColumn and metricsColumn. The four
      // stored values come from consecutive columns starting at metricsColumn, and the scale and
      // radix are cut to 16 bits.
      const CatalogStoredMetrics stored = {
          int16_t(row->getNumber(typeColumn)), row->getNumber(m), row->getNumber(uint16_t(m + 1)),
          int16_t(row->getNumber(uint16_t(m + 2))), int16_t(row->getNumber(uint16_t(m + 3))),
          row->hasNumber(m) != 0, row->hasNumber(uint16_t(m + 1)) != 0, row->hasNumber(uint16_t(m + 2)) != 0,
          row->hasNumber(uint16_t(m + 3)) != 0};
      value = baseCatalogMetric(family_->rules[column - 1], stored, &isNull);
      break;
    }
    default: break;
  }
  // A NULL is passed as itSLong whatever the column's type.
  if (isNull) return putValue(column, cType, out, nullptr, 0, itSLong);
  // A SMALLINT column hands over the low 16 bits as 2 bytes, and an INTEGER column hands over all
  // 4.
  if (desc.sqlType == SQL_SMALLINT) {
    const int16_t small = int16_t(value);
    return putValue(column, cType, out, &small, 2, itSShort);
  }
  return putValue(column, cType, out, &value, 4, itSLong);
}
