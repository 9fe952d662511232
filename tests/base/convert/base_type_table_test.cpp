// Which C type and SQL type pairs convert (every pair, against the table
// written out here independently), the refusals of types outside the
// tables, default C types, fixed sizes and the ODBC 2 SQL type of each code.
#include "base/convert/base_convert.h"
#include "tests/base/convert_test_support.h"

#include <algorithm>
#include <set>

namespace {

class TypeTableTest : public ConvertTest {};

// The six text SQL types, narrow and wide; the reference table lets any of them convert with every
// C type that allCTypes lists.
const int16_t textSqlTypes[] = {SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR, SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR};
// Numeric SQL types take the any-value C types plus every numeric C type. For example, SQL_REAL
// with SQL_C_UBIGINT must pass both checks, while SQL_REAL with SQL_C_DATE must fail both.
const int16_t numericSqlTypes[] = {SQL_BIT,     SQL_TINYINT, SQL_BIGINT, SQL_NUMERIC, SQL_DECIMAL,
                                   SQL_INTEGER, SQL_SMALLINT, SQL_FLOAT, SQL_REAL,    SQL_DOUBLE};
// Binary SQL types have no rule of their own in allowedCTypes, so they convert only with the four
// any-value C types.
const int16_t binarySqlTypes[] = {SQL_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY};

// Each numeric C code is listed under every name it has (SQL_C_LONG and SQL_C_SLONG, SQL_C_SHORT
// and SQL_C_SSHORT). The set built from them keeps each distinct code once.
const int16_t numericCTypes[] = {SQL_C_LONG,   SQL_C_SHORT,    SQL_C_FLOAT,    SQL_C_DOUBLE,  SQL_C_SLONG,
                                 SQL_C_ULONG,  SQL_C_SSHORT,   SQL_C_USHORT,   SQL_C_STINYINT, SQL_C_UTINYINT,
                                 SQL_C_TINYINT, SQL_C_BIT,     SQL_C_SBIGINT,  SQL_C_UBIGINT};
// SQL_C_DEFAULT stands here beside the concrete types, so the pair test checks it in both
// directions like any other C type.
const int16_t anyValueCTypes[] = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY, SQL_C_DEFAULT};

// The C types the pair test iterates over: numeric, any-value and the three ODBC 2 date and time
// types. A set, so a code found in two arrays counts once.
std::set<int16_t> allCTypes() {
  std::set<int16_t> all(std::begin(numericCTypes), std::end(numericCTypes));
  all.insert(std::begin(anyValueCTypes), std::end(anyValueCTypes));
  all.insert({SQL_C_DATE, SQL_C_TIME, SQL_C_TIMESTAMP});
  return all;
}

// The C types each SQL type converts with, as the design lists them.
std::set<int16_t> allowedCTypes(int16_t sqlType) {
  // The any-value C types are the floor for every SQL type, binary ones and dates included.
  std::set<int16_t> allowed(std::begin(anyValueCTypes), std::end(anyValueCTypes));
  // Tells whether sqlType is in one of the SQL type arrays.
  auto in = [&](const int16_t* begin, const int16_t* end) { return std::find(begin, end, sqlType) != end; };
  // Text converts with everything, so the full set is returned at once instead of being added to
  // allowed.
  if (in(std::begin(textSqlTypes), std::end(textSqlTypes))) return allCTypes();
  if (in(std::begin(numericSqlTypes), std::end(numericSqlTypes))) {
    allowed.insert(std::begin(numericCTypes), std::end(numericCTypes));
  }
  // SQL_DATE takes SQL_C_DATE and SQL_C_TIMESTAMP but not SQL_C_TIME. SQL_TIME takes SQL_C_TIME
  // and SQL_C_TIMESTAMP but not SQL_C_DATE. SQL_TIMESTAMP takes all three.
  if (sqlType == SQL_DATE) allowed.insert({SQL_C_DATE, SQL_C_TIMESTAMP});
  if (sqlType == SQL_TIME) allowed.insert({SQL_C_TIME, SQL_C_TIMESTAMP});
  if (sqlType == SQL_TIMESTAMP) allowed.insert({SQL_C_DATE, SQL_C_TIME, SQL_C_TIMESTAMP});
  return allowed;
}

// Each SQL type against each C type in both directions: fetching a column (SQL to C) and binding a
// parameter (C to SQL) must both agree with the reference table.
TEST_F(TypeTableTest, EveryPairOfTheTable) {
  std::vector<int16_t> sqlTypes(std::begin(textSqlTypes), std::end(textSqlTypes));
  sqlTypes.insert(sqlTypes.end(), std::begin(numericSqlTypes), std::end(numericSqlTypes));
  sqlTypes.insert(sqlTypes.end(), std::begin(binarySqlTypes), std::end(binarySqlTypes));
  // The ODBC 2 date and time codes; the ODBC 3 SQL_TYPE_ codes are covered by CodesOutsideOdbc2.
  sqlTypes.insert(sqlTypes.end(), {SQL_DATE, SQL_TIME, SQL_TIMESTAMP});
  for (int16_t sqlType : sqlTypes) {
    const std::set<int16_t> allowed = allowedCTypes(sqlType);
    for (int16_t cType : allCTypes()) {
      const bool expected = allowed.count(cType) != 0;
      // The 7 is only the column or parameter number that a refusal text would name; here only the
      // return code is compared.
      EXPECT_EQ(BaseCheckColumnConversion(7, sqlType, cType) == kvSuccess, expected) << sqlType << " -> " << cType;
      EXPECT_EQ(BaseCheckParamConversion(7, cType, sqlType) == kvSuccess, expected) << cType << " -> " << sqlType;
      // A refused pair leaves two 07006, one from each call; for example, SQL_DATE with
      // SQL_C_TIME.
      EXPECT_EQ(takeDiagnostics(), expected ? diag() : (std::vector<std::string>{"07006", "07006"}));
    }
  }
}

// A refusal text gives the column or parameter number and the raw codes of both types, in the
// order of the conversion.
TEST_F(TypeTableTest, RefusalsNameTheColumnOrParameterAndTheTypes) {
  EXPECT_NE(BaseCheckColumnConversion(3, SQL_DATE, SQL_C_LONG), kvSuccess);
  // SQL_DATE is 9 and SQL_C_LONG is 4 in the ODBC headers. The expected text has two spaces
  // between its sentences.
  EXPECT_EQ(lastText(), "Unable to convert column 3.  Cannot convert from SQL type 9 to C type 4.");
  EXPECT_NE(BaseCheckParamConversion(2, SQL_C_DATE, SQL_INTEGER), kvSuccess);
  // For a parameter the direction turns round: from C type 9 (SQL_C_DATE) to SQL type 4
  // (SQL_INTEGER).
  EXPECT_EQ(lastText(), "Unable to convert parameter 2.  Cannot convert from C type 9 to SQL type 4.");
  EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"07006", "07006"}));
}

// The ODBC 3 codes unixODBC passes through: dates 91-93 and the wide SQL
// types are taken as their ODBC 2 twins; anything else is out of range.
TEST_F(TypeTableTest, CodesOutsideOdbc2) {
  // SQL_C_TYPE_DATE against the ODBC 2 SQL_DATE succeeds, so the ODBC 3 C code is taken as its
  // ODBC 2 twin before the lookup.
  EXPECT_EQ(BaseCheckColumnConversion(1, SQL_DATE, SQL_C_TYPE_DATE), kvSuccess);
  EXPECT_EQ(BaseCheckParamConversion(1, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP), kvSuccess);
  EXPECT_EQ(BaseCheckParamConversion(1, SQL_C_WCHAR, SQL_WVARCHAR), kvSuccess);
  EXPECT_EQ(BaseCheckParamConversion(1, SQL_C_SBIGINT, SQL_BIGINT), kvSuccess);
  // SQL_C_NUMERIC is not in allCTypes, so the pair test never meets it. These two calls show it
  // converts with a decimal and with text.
  EXPECT_EQ(BaseCheckParamConversion(1, SQL_C_NUMERIC, SQL_DECIMAL), kvSuccess);
  EXPECT_EQ(BaseCheckColumnConversion(1, SQL_VARCHAR, SQL_C_NUMERIC), kvSuccess);
  EXPECT_TRUE(takeDiagnostics().empty());
  // Beside codes near the real ones, the extremes of the 16-bit range and
  // the codes around the span the tables are indexed over.
  const int16_t farCodes[] = {-32768, -65, -64, -63, 126, 127, 128, 32767};
  // Unknown C types: SQL_C_GUID, an arbitrary large code and 0, followed by the far codes.
  std::vector<int16_t> unknownCTypes = {int16_t(SQL_C_GUID), int16_t(12345), int16_t(0)};
  unknownCTypes.insert(unknownCTypes.end(), std::begin(farCodes), std::end(farCodes));
  for (int16_t cType : unknownCTypes) {
    EXPECT_NE(BaseCheckColumnConversion(1, SQL_VARCHAR, cType), kvSuccess) << cType;
    EXPECT_NE(BaseCheckParamConversion(1, cType, SQL_VARCHAR), kvSuccess) << cType;
    // An unknown C type gives S1003 from both calls, not the 07006 of a known pair that does not
    // convert.
    EXPECT_EQ(takeDiagnostics(), (std::vector<std::string>{"S1003", "S1003"})) << cType;
  }
  // As a parameter target, -150 is refused like any unknown SQL type, even though as a column type
  // it converts (see below).
  std::vector<int16_t> unknownSqlTypes = {int16_t(SQL_GUID), int16_t(0), int16_t(-150)};
  unknownSqlTypes.insert(unknownSqlTypes.end(), std::begin(farCodes), std::end(farCodes));
  for (int16_t sqlType : unknownSqlTypes) {
    // Only the parameter direction is checked here, because a column of an unknown SQL type is
    // accepted.
    EXPECT_NE(BaseCheckParamConversion(1, SQL_C_CHAR, sqlType), kvSuccess) << sqlType;
    EXPECT_EQ(takeDiagnostics(), diag("S1004")) << sqlType;
  }
  // A driver's own column type converts as binary data does.
  EXPECT_EQ(BaseCheckColumnConversion(1, -150, SQL_C_CHAR), kvSuccess);
  // SQL_C_LONG is not one of the any-value C types, so a -150 column refuses it with 07006, as
  // SQL_BINARY would.
  EXPECT_NE(BaseCheckColumnConversion(1, -150, SQL_C_LONG), kvSuccess);
  EXPECT_EQ(takeDiagnostics(), diag("07006"));
}

TEST_F(TypeTableTest, DefaultsSizesAndOdbc2Types) {
  // SQL_FLOAT defaults to SQL_C_DOUBLE, not SQL_C_FLOAT. Numeric, decimal and bigint default to
  // text. A wide SQL type defaults to the narrow SQL_C_CHAR, and an unknown code such as -150
  // defaults to text too.
  struct Default {
    int16_t sqlType, cType;
  } defaults[] = {
      {SQL_BIT, SQL_C_BIT},           {SQL_TINYINT, SQL_C_TINYINT},   {SQL_SMALLINT, SQL_C_SHORT},
      {SQL_INTEGER, SQL_C_LONG},      {SQL_REAL, SQL_C_FLOAT},        {SQL_FLOAT, SQL_C_DOUBLE},
      {SQL_DOUBLE, SQL_C_DOUBLE},     {SQL_DATE, SQL_C_DATE},         {SQL_TIME, SQL_C_TIME},
      {SQL_TIMESTAMP, SQL_C_TIMESTAMP}, {SQL_BINARY, SQL_C_BINARY},   {SQL_VARBINARY, SQL_C_BINARY},
      {SQL_LONGVARBINARY, SQL_C_BINARY}, {SQL_CHAR, SQL_C_CHAR},      {SQL_LONGVARCHAR, SQL_C_CHAR},
      {SQL_NUMERIC, SQL_C_CHAR},      {SQL_DECIMAL, SQL_C_CHAR},      {SQL_BIGINT, SQL_C_CHAR},
      {SQL_WVARCHAR, SQL_C_CHAR},     {-150, SQL_C_CHAR},
  };
  for (const Default& d : defaults) EXPECT_EQ(BaseDefaultCType(d.sqlType), d.cType) << d.sqlType;

  // Variable-length C types (char, wchar, binary) have size 0. Dates and times take 6 bytes,
  // timestamps 16 and SQL_C_NUMERIC 19.
  struct Size {
    int16_t cType;
    uint32_t bytes;
  } sizes[] = {
      {SQL_C_BIT, 1},    {SQL_C_TINYINT, 1}, {SQL_C_UTINYINT, 1}, {SQL_C_SHORT, 2},  {SQL_C_USHORT, 2},
      {SQL_C_LONG, 4},   {SQL_C_SLONG, 4},   {SQL_C_FLOAT, 4},    {SQL_C_DOUBLE, 8}, {SQL_C_SBIGINT, 8},
      {SQL_C_DATE, 6},   {SQL_C_TIME, 6},    {SQL_C_TIMESTAMP, 16}, {SQL_C_CHAR, 0}, {SQL_C_WCHAR, 0},
      {SQL_C_BINARY, 0}, {SQL_C_NUMERIC, 19},
  };
  for (const Size& s : sizes) EXPECT_EQ(BaseCTypeSize(s.cType), s.bytes) << s.cType;

  // Wide text maps to its narrow twin and SQL_TYPE_TIMESTAMP maps to SQL_TIMESTAMP. ODBC 2 codes,
  // -150 and the 16-bit extremes come back unchanged.
  EXPECT_EQ(BaseOdbc2SqlType(SQL_WCHAR), SQL_CHAR);
  EXPECT_EQ(BaseOdbc2SqlType(SQL_WVARCHAR), SQL_VARCHAR);
  EXPECT_EQ(BaseOdbc2SqlType(SQL_WLONGVARCHAR), SQL_LONGVARCHAR);
  EXPECT_EQ(BaseOdbc2SqlType(SQL_TYPE_TIMESTAMP), SQL_TIMESTAMP);
  EXPECT_EQ(BaseOdbc2SqlType(SQL_INTEGER), SQL_INTEGER);
  EXPECT_EQ(BaseOdbc2SqlType(-150), -150);
  for (int16_t code : {-32768, -64, 127, 32767}) EXPECT_EQ(BaseOdbc2SqlType(code), code);
}

}  // namespace
