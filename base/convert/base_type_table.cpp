// The tables of C types and SQL types, and the checks and defaults built on
// them; see base_type_table.h and base_convert.h.
#include "base/convert/base_type_table.h"

#include "base/convert/base_convert.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_message_ids.h"
#include "base/handles/base_messages.h"

namespace {

constexpr uint8_t numericCTypes = classNumeric;

// One row per C type code. The signed and unsigned forms differ only for SQL_C_TINYINT,
// SQL_C_SHORT and SQL_C_LONG, the codes that carry no sign of their own. A size of 0 marks char,
// wide char, binary and default, whose length varies. SQL_C_NUMERIC's 19 bytes match
// baseNumericStructBytes. Only SQL_C_WCHAR is wide, and only the two 64-bit integers are native64.
constexpr BaseCTypeInfo cTypes[] = {
    // C type           class           size  form         unsigned form  wide   native64
    {SQL_C_CHAR, classChar, 0, itChar, itChar, false, false},
    {SQL_C_WCHAR, classChar, 0, itChar, itChar, true, false},
    {SQL_C_BINARY, classBinary, 0, itBinary, itBinary, false, false},
    {SQL_C_DEFAULT, classDefault, 0, formOfValue, formOfValue, false, false},
    {SQL_C_BIT, numericCTypes, 1, itBit, itBit, false, false},
    {SQL_C_TINYINT, numericCTypes, 1, itSTinyInt, itUTinyInt, false, false},
    {SQL_C_STINYINT, numericCTypes, 1, itSTinyInt, itSTinyInt, false, false},
    {SQL_C_UTINYINT, numericCTypes, 1, itUTinyInt, itUTinyInt, false, false},
    {SQL_C_SHORT, numericCTypes, 2, itSShort, itUShort, false, false},
    {SQL_C_SSHORT, numericCTypes, 2, itSShort, itSShort, false, false},
    {SQL_C_USHORT, numericCTypes, 2, itUShort, itUShort, false, false},
    {SQL_C_LONG, numericCTypes, 4, itSLong, itULong, false, false},
    {SQL_C_SLONG, numericCTypes, 4, itSLong, itSLong, false, false},
    {SQL_C_ULONG, numericCTypes, 4, itULong, itULong, false, false},
    {SQL_C_SBIGINT, numericCTypes, 8, itSBigInt, itSBigInt, false, true},
    {SQL_C_UBIGINT, numericCTypes, 8, itUBigInt, itUBigInt, false, true},
    {SQL_C_FLOAT, numericCTypes, 4, itFloat, itFloat, false, false},
    {SQL_C_DOUBLE, numericCTypes, 8, itDouble, itDouble, false, false},
    {SQL_C_NUMERIC, numericCTypes, 19, itDecimal, itDecimal, false, false},
    {SQL_C_DATE, classDate, 6, itDate, itDate, false, false},
    {SQL_C_TIME, classTime, 6, itTime, itTime, false, false},
    {SQL_C_TIMESTAMP, classTimestamp, 16, itTimestamp, itTimestamp, false, false},
    {SQL_C_TYPE_DATE, classDate, 6, itDate, itDate, false, false},
    {SQL_C_TYPE_TIME, classTime, 6, itTime, itTime, false, false},
    {SQL_C_TYPE_TIMESTAMP, classTimestamp, 16, itTimestamp, itTimestamp, false, false},
};

// A text SQL type keeps its odbc2 argument as its ODBC 2 code, so the wide types report their
// narrow counterparts. Every form is itChar, the default C type is SQL_C_CHAR and all three byte
// counts are 0.
#define KV_TEXT_SQL(type, odbc2)                                                                                 \
  {type, odbc2, classChar, SQL_C_CHAR, formOfValue, formOfValue, itChar, itChar, itChar, itChar, 0, 0, 0}
// A binary SQL type is its own ODBC 2 type, and every form it has is itBinary.
#define KV_BINARY_SQL(type)                                                                                   \
  {type, type, classBinary, SQL_C_BINARY, formOfValue, formOfValue, itBinary, itBinary, itBinary, itBinary, 0, \
   0, 0}

// SQL_BIGINT, SQL_NUMERIC and SQL_DECIMAL default to SQL_C_CHAR and use itPacked for both images.
// SQL_BIT's parameter image is a tiny integer while its column image stays itBit. Only the
// floating types have a text clamp, and only the date and time types have text bytes. The
// SQL_TYPE_ codes report their ODBC 2 forms as ODBC 2 types.
constexpr BaseSqlTypeInfo sqlTypes[] = {
    KV_TEXT_SQL(SQL_CHAR, SQL_CHAR),
    KV_TEXT_SQL(SQL_VARCHAR, SQL_VARCHAR),
    KV_TEXT_SQL(SQL_LONGVARCHAR, SQL_LONGVARCHAR),
    KV_TEXT_SQL(SQL_WCHAR, SQL_CHAR),
    KV_TEXT_SQL(SQL_WVARCHAR, SQL_VARCHAR),
    KV_TEXT_SQL(SQL_WLONGVARCHAR, SQL_LONGVARCHAR),
    KV_BINARY_SQL(SQL_BINARY),
    KV_BINARY_SQL(SQL_VARBINARY),
    KV_BINARY_SQL(SQL_LONGVARBINARY),
    // type, ODBC 2 type, class, default C type, pivot (signed, unsigned),
    // column image (signed, unsigned), parameter image (signed, unsigned),
    // image bytes, text bytes, text clamp
    {SQL_BIT, SQL_BIT, classNumeric, SQL_C_BIT, itBit, itBit, itBit, itBit, itSTinyInt, itUTinyInt, 1, 0, 0},
    {SQL_TINYINT, SQL_TINYINT, classNumeric, SQL_C_TINYINT, itSTinyInt, itUTinyInt, itSTinyInt, itUTinyInt,
     itSTinyInt, itUTinyInt, 1, 0, 0},
    {SQL_SMALLINT, SQL_SMALLINT, classNumeric, SQL_C_SHORT, itSShort, itUShort, itSShort, itUShort, itSShort,
     itUShort, 2, 0, 0},
    {SQL_INTEGER, SQL_INTEGER, classNumeric, SQL_C_LONG, itSLong, itULong, itSLong, itULong, itSLong, itULong, 4, 0,
     0},
    {SQL_BIGINT, SQL_BIGINT, classNumeric, SQL_C_CHAR, itSBigInt, itUBigInt, itPacked, itPacked, itPacked, itPacked,
     0, 0, 0},
    {SQL_NUMERIC, SQL_NUMERIC, classNumeric, SQL_C_CHAR, itDecimal, itDecimal, itPacked, itPacked, itPacked,
     itPacked, 0, 0, 0},
    {SQL_DECIMAL, SQL_DECIMAL, classNumeric, SQL_C_CHAR, itDecimal, itDecimal, itPacked, itPacked, itPacked,
     itPacked, 0, 0, 0},
    {SQL_REAL, SQL_REAL, classNumeric, SQL_C_FLOAT, itFloat, itFloat, itFloat, itFloat, itFloat, itFloat, 4, 0, 13},
    {SQL_FLOAT, SQL_FLOAT, classNumeric, SQL_C_DOUBLE, itDouble, itDouble, itDouble, itDouble, itDouble, itDouble, 8,
     0, 22},
    {SQL_DOUBLE, SQL_DOUBLE, classNumeric, SQL_C_DOUBLE, itDouble, itDouble, itDouble, itDouble, itDouble, itDouble,
     8, 0, 22},
    {SQL_DATE, SQL_DATE, classDate, SQL_C_DATE, itDate, itDate, itDate, itDate, itDate, itDate, 6, 11, 0},
    {SQL_TIME, SQL_TIME, classTime, SQL_C_TIME, itTime, itTime, itTime, itTime, itTime, itTime, 6, 9, 0},
    {SQL_TIMESTAMP, SQL_TIMESTAMP, classTimestamp, SQL_C_TIMESTAMP, itTimestamp, itTimestamp, itTimestamp,
     itTimestamp, itTimestamp, itTimestamp, 16, 20, 0},
    {SQL_TYPE_DATE, SQL_DATE, classDate, SQL_C_DATE, itDate, itDate, itDate, itDate, itDate, itDate, 6, 11, 0},
    {SQL_TYPE_TIME, SQL_TIME, classTime, SQL_C_TIME, itTime, itTime, itTime, itTime, itTime, itTime, 6, 9, 0},
    {SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP, classTimestamp, SQL_C_TIMESTAMP, itTimestamp, itTimestamp, itTimestamp,
     itTimestamp, itTimestamp, itTimestamp, 16, 20, 0},
};

#undef KV_TEXT_SQL
#undef KV_BINARY_SQL

// Every code in the two tables lies in [typeCodeLow, typeCodeHigh], so a
// lookup reads its row from an index over that span instead of searching
// the table: conversions look their types up several times for each value
// an application fetches.
constexpr int typeCodeLow = -64;
// The span holds 127 - (-64) + 1 = 192 codes, so each index below takes 192 bytes.
constexpr int typeCodeHigh = 127;

// rowPlusOne[code - typeCodeLow] is 0 for a code outside the table, else
// the number of the first row with that code plus one.
struct TypeIndex {
  uint8_t rowPlusOne[typeCodeHigh - typeCodeLow + 1];
};

template <class Info, size_t count>
constexpr bool codesInSpan(const Info (&table)[count], int16_t Info::*code) {
  // The value 0 means absent, so a row number plus one must stay at or below 255 to fit a uint8_t;
  // count < 255 keeps it at or below 254.
  static_assert(count < 255, "a row number plus one fits a byte");
  for (const Info& info : table) {
    // A code outside the span would make buildIndex write outside rowPlusOne.
    if (info.*code < typeCodeLow || info.*code > typeCodeHigh) return false;
  }
  return true;
}

template <class Info, size_t count>
constexpr TypeIndex buildIndex(const Info (&table)[count], int16_t Info::*code) {
  // The index starts all zero, so any code no row names stays absent.
  TypeIndex index{};
  // Rows are walked from last to first, so when two rows share a code, the first one is written
  // last and wins. Codes in rows 5 and 3 write 6, then 4.
  for (size_t row = count; row > 0; --row) index.rowPlusOne[table[row - 1].*code - typeCodeLow] = uint8_t(row);
  return index;
}

// These checks stop the build with a readable message before buildIndex can index outside its
// array during constant evaluation.
static_assert(codesInSpan(cTypes, &BaseCTypeInfo::cType), "C type codes outside the index span");
static_assert(codesInSpan(sqlTypes, &BaseSqlTypeInfo::sqlType), "SQL type codes outside the index span");
// Both indexes are compile-time constants, so lookups depend on no start-up order.
constexpr TypeIndex cTypeIndex = buildIndex(cTypes, &BaseCTypeInfo::cType);
constexpr TypeIndex sqlTypeIndex = buildIndex(sqlTypes, &BaseSqlTypeInfo::sqlType);

template <class Info, size_t count>
const Info* findInIndex(const Info (&table)[count], const TypeIndex& index, int16_t code) {
  // The span check comes before the subscript. Code -65, or anything above 127, returns nullptr
  // without reading the array.
  if (code < typeCodeLow || code > typeCodeHigh) return nullptr;
  // Code c reads entry c + 64, so code -64 reads entry 0.
  const uint8_t rowPlusOne = index.rowPlusOne[code - typeCodeLow];
  return rowPlusOne ? &table[rowPlusOne - 1] : nullptr;
}

// Which C type classes each SQL type class converts with; the same for
// result columns (SQL type to C type) and parameters (C type to SQL type).
struct AllowedClasses {
  // One SQL class bit.
  uint8_t sqlClass;
  // The mask of the C classes allowed with it.
  uint8_t cClasses;
};
// Char, binary and default C types convert with every SQL class this table lists.
constexpr uint8_t anyValue = classChar | classBinary | classDefault;
// Date takes a timestamp C value but not a time value, and time takes a timestamp but not a date.
// Timestamp takes all three, and char takes every class.
const AllowedClasses allowedClasses[] = {
    {classChar, classAll},
    {classNumeric, anyValue | classNumeric},
    {classDate, anyValue | classDate | classTimestamp},
    {classTime, anyValue | classTime | classTimestamp},
    {classTimestamp, anyValue | classDate | classTime | classTimestamp},
    {classBinary, anyValue},
};

}  // namespace

const BaseCTypeInfo* baseFindCType(int16_t cType) { return findInIndex(cTypes, cTypeIndex, cType); }

const BaseSqlTypeInfo* baseFindSqlType(int16_t sqlType) { return findInIndex(sqlTypes, sqlTypeIndex, sqlType); }

// This is a linear search over the six entries. An SQL class missing from the table gets anyValue.
uint8_t baseAllowedCClasses(uint8_t sqlClass) {
  for (const AllowedClasses& entry : allowedClasses) {
    if (entry.sqlClass == sqlClass) return entry.cClasses;
  }
  return anyValue;
}

// ---------------------------------------------------------------- public

int16_t BaseDefaultCType(int16_t sqlType) {
  const BaseSqlTypeInfo* info = baseFindSqlType(sqlType);
  // An unknown SQL type is fetched as SQL_C_CHAR by default.
  return info ? info->defaultCType : int16_t(SQL_C_CHAR);
}

int16_t BaseOdbc2SqlType(int16_t sqlType) {
  const BaseSqlTypeInfo* info = baseFindSqlType(sqlType);
  // An unknown code comes back unchanged, while a code in the table gives its odbc2Type: SQL_WCHAR
  // gives SQL_CHAR.
  return info ? info->odbc2Type : sqlType;
}

uint32_t BaseCTypeSize(int16_t cType) {
  const BaseCTypeInfo* info = baseFindCType(cType);
  // Both unknown codes and the variable-length types give 0.
  return info ? info->size : 0;
}

// The C type is checked first, and an unknown one posts stateProgramType before the SQL type is
// looked at.
KvStatus BaseCheckColumnConversion(uint16_t column, int16_t sqlType, int16_t cType) {
  const BaseCTypeInfo* c = baseFindCType(cType);
  if (!c) {
    addOdbcError(stateProgramType);
    return kvFailure;
  }
  // A driver's own SQL type outside the tables converts as binary data does.
  const BaseSqlTypeInfo* sql = baseFindSqlType(sqlType);
  // The conversion passes when the allowed mask and the C type's class share a bit. An unknown SQL
  // type falls back to classBinary, whose mask is anyValue, so it accepts only char, binary and
  // default C types.
  if (baseAllowedCClasses(sql ? sql->typeClass : uint8_t(classBinary)) & c->typeClass) return kvSuccess;
  // The message takes the column, then the SQL type, then the C type. The parameter version takes
  // the C type before the SQL type.
  addOdbcError(stateRestrictedType, msgColumnNotConvertible) << uint32_t(column) << int32_t(sqlType)
                                                             << int32_t(cType);
  return kvFailure;
}

// Unlike the column check, an SQL type missing from the table fails here with stateSqlType.
KvStatus BaseCheckParamConversion(uint16_t parameter, int16_t cType, int16_t sqlType) {
  const BaseCTypeInfo* c = baseFindCType(cType);
  if (!c) {
    addOdbcError(stateProgramType);
    return kvFailure;
  }
  const BaseSqlTypeInfo* sql = baseFindSqlType(sqlType);
  if (!sql) {
    addOdbcError(stateSqlType);
    return kvFailure;
  }
  // The same class masks serve parameters as columns, read in the other direction.
  if (baseAllowedCClasses(sql->typeClass) & c->typeClass) return kvSuccess;
  // The arguments are the parameter, the C type, then the SQL type.
  addOdbcError(stateRestrictedType, msgParamNotConvertible) << uint32_t(parameter) << int32_t(cType)
                                                            << int32_t(sqlType);
  return kvFailure;
}
