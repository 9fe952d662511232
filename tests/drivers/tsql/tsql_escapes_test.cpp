// Escape clauses in their Transact-SQL and gateway forms, through the
// framework's escape pass as a statement meets it.
#include "tests/drivers/tsql/tsql_test_connection.h"

#include "base/handles/base_message_ids.h"
#include "drivers/tsql/tsql_message_ids.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// One statement and what the escape pass should make of it.
struct Case {
  const char* sql;
  const char* expected;  // "<n>": fails with message n
};

// Each case goes through TsqlTestConnection::translate; rules on connection_ can be changed
// between calls and stay changed for the rest of the test.
class TsqlEscapesTest : public ::testing::Test {
 protected:
  void run(const Case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(connection_.translate(cases[i].sql), cases[i].expected) << cases[i].sql;
  }
  // env_ is declared before connection_, which takes its address, so it is built first and
  // destroyed last.
  BaseEnv env_{1};
  TsqlTestConnection connection_{&env_};
};

// A brace escape is replaced in place with a space left where it began, hence the two spaces after
// select throughout.
TEST_F(TsqlEscapesTest, DateAndTimeLiterals) {
  // Dates become year, month name and two-digit day; times become 12-hour with AM/PM, so 13 is
  // 01PM, 00 is 12AM and 12 is 12PM. A month of 13, a missing day, a non-digit, hour 24, one-digit
  // fields or a fraction are refused.
  const Case cases[] = {
      {"select {d '1995-05-31'}", "select  '1995 May 31'"},
      {"select {d '2001-01-02'}", "select  '2001 Jan 02'"},
      {"select {t '13:05:00'}", "select  '01:05:00PM'"},
      {"select {t '00:10:20'}", "select  '12:10:20AM'"},
      {"select {t '12:00:00'}", "select  '12:00:00PM'"},
      {"select {t '11:59:59'}", "select  '11:59:59AM'"},
      // Malformed literals change nothing and say what the form is.
      {"select {d '1995-13-01'}", "<6029>"},
      {"select {d '1995-05'}", "<6029>"},
      {"select {d 'x995-05-01'}", "<6029>"},
      {"select {t '24:00:00'}", "<6030>"},
      {"select {t '1:5:00'}", "<6030>"},
      {"select {t '10:05:00.5'}", "<6030>"},
  };
  run(cases, sizeof(cases) / sizeof(cases[0]));
}

// Without a fraction a timestamp is a plain literal; with one it goes through
// convert(datetime,...,109) with three millisecond digits after a colon, so .5 is :500 and .99 is
// :990. A date alone, hour 25 or a bare dot is 6031.
TEST_F(TsqlEscapesTest, TimestampsWithMillisecondsGoThroughConvert) {
  const Case cases[] = {
      {"select {ts '1995-05-31 13:05:00'}", "select  '1995 May 31 01:05:00PM'"},
      {"select {ts '1995-05-31 13:05:00.5'}", "select  convert(datetime,'1995 May 31 01:05:00:500PM',109)"},
      {"select {ts '1995-05-31 09:05:00.123'}", "select  convert(datetime,'1995 May 31 09:05:00:124AM',109)"},
      {"select {ts '1995-05-31 09:05:00.126999'}", "select  convert(datetime,'1995 May 31 09:05:00:127AM',109)"},
      {"select {ts '1995-05-31 09:05:00.99'}", "select  convert(datetime,'1995 May 31 09:05:00:990AM',109)"},
      {"select {ts '1995-05-31'}", "<6031>"},
      {"select {ts '1995-05-31 25:00:00'}", "<6031>"},
      {"select {ts '1995-05-31 10:00:00.'}", "<6031>"},
  };
  run(cases, sizeof(cases) / sizeof(cases[0]));
  // With timestampConvert off the same value is a plain literal, milliseconds and all.
  connection_.rules.timestampConvert = false;
  EXPECT_EQ(connection_.translate("select {ts '1995-05-31 13:05:00.5'}"), "select  '1995 May 31 01:05:00:500PM'");
}

// Functions are renamed or reshaped: CONCAT and MOD become parenthesised operators, LEFT a
// SUBSTRING from 1. CONVERT names the server type; SQL_DATE has none (6045), a missing type is
// 6040, and a function with no mapping is 6022.
TEST_F(TsqlEscapesTest, ScalarFunctions) {
  const Case cases[] = {
      {"select {fn UCASE(name)}", "select  UPPER(name)"},
      {"select {fn LENGTH(name)}", "select  DATALENGTH(name)"},
      {"select {fn CONCAT(a, 'x')}", "select  (a+ 'x')"},
      {"select {fn MOD(7, 3)}", "select  (7% 3)"},
      {"select {fn LEFT(name, 3)}", "select  SUBSTRING(name,1, 3)"},
      {"select {fn DAYOFMONTH(d)}", "select  DATEPART(day,d)"},
      {"select {fn MONTHNAME (d)}", "select  DATENAME(month,d)"},
      {"select {fn NOW()}", "select  GETDATE()"},
      {"select {fn USER()}", "select  SUSER_NAME()"},
      {"select {fn IFNULL(a, 0)}", "select  ISNULL(a, 0)"},
      {"select {fn ATAN2(y, x)}", "select  ATN2(y, x)"},
      {"select {fn CONVERT(x, SQL_NUMERIC)}", "select  CONVERT(money,x)"},
      {"select {fn CONVERT(x, SQL_VARCHAR)}", "select  CONVERT(varchar,x)"},
      {"select {fn CONVERT(x, SQL_DATE)}", "<6045>"},
      {"select {fn CONVERT(x)}", "<6040>"},
      {"select {fn CURDATE()}", "<6022>"},
      {"select {fn LOCATE('a', b)}", "<6022>"},
  };
  run(cases, sizeof(cases) / sizeof(cases[0]));
  // Under Sybase the exact numeric types keep their own names instead of money.
  connection_.rules.dialect = tsqlSybase;
  EXPECT_EQ(connection_.translate("select {fn CONVERT(x, SQL_NUMERIC)}"), "select  CONVERT(numeric,x)");
  EXPECT_EQ(connection_.translate("select {fn CONVERT(x, SQL_DECIMAL)}"), "select  CONVERT(decimal,x)");
}

// Functions Transact-SQL shares pass through by name; the rest map to LOWER, REPLICATE, DATENAME
// or DATEPART with the part written first, or DB_NAME.
TEST_F(TsqlEscapesTest, EveryScalarFunctionHasItsTransactSqlForm) {
  const Case cases[] = {
      {"select {fn ASCII(a)}", "select  ASCII(a)"},
      {"select {fn CHAR(65)}", "select  CHAR(65)"},
      {"select {fn DIFFERENCE(a, b)}", "select  DIFFERENCE(a, b)"},
      {"select {fn LCASE(a)}", "select  LOWER(a)"},
      {"select {fn LTRIM(a)}", "select  LTRIM(a)"},
      {"select {fn REPEAT(a, 3)}", "select  REPLICATE(a, 3)"},
      {"select {fn RIGHT(a, 2)}", "select  RIGHT(a, 2)"},
      {"select {fn RTRIM(a)}", "select  RTRIM(a)"},
      {"select {fn SOUNDEX(a)}", "select  SOUNDEX(a)"},
      {"select {fn SPACE(3)}", "select  SPACE(3)"},
      {"select {fn SUBSTRING(a, 2, 3)}", "select  SUBSTRING(a, 2, 3)"},
      {"select {fn ABS(x)}", "select  ABS(x)"},
      {"select {fn ACOS(x)}", "select  ACOS(x)"},
      {"select {fn ASIN(x)}", "select  ASIN(x)"},
      {"select {fn ATAN(x)}", "select  ATAN(x)"},
      {"select {fn CEILING(x)}", "select  CEILING(x)"},
      {"select {fn COS(x)}", "select  COS(x)"},
      {"select {fn COT(x)}", "select  COT(x)"},
      {"select {fn DEGREES(x)}", "select  DEGREES(x)"},
      {"select {fn EXP(x)}", "select  EXP(x)"},
      {"select {fn FLOOR(x)}", "select  FLOOR(x)"},
      {"select {fn LOG(x)}", "select  LOG(x)"},
      {"select {fn LOG10(x)}", "select  LOG10(x)"},
      {"select {fn PI()}", "select  PI()"},
      {"select {fn POWER(x, 2)}", "select  POWER(x, 2)"},
      {"select {fn RADIANS(x)}", "select  RADIANS(x)"},
      {"select {fn RAND()}", "select  RAND()"},
      {"select {fn ROUND(x, 2)}", "select  ROUND(x, 2)"},
      {"select {fn SIGN(x)}", "select  SIGN(x)"},
      {"select {fn SIN(x)}", "select  SIN(x)"},
      {"select {fn SQRT(x)}", "select  SQRT(x)"},
      {"select {fn TAN(x)}", "select  TAN(x)"},
      {"select {fn DAYNAME(d)}", "select  DATENAME(weekday,d)"},
      {"select {fn DAYOFWEEK(d)}", "select  DATEPART(weekday,d)"},
      {"select {fn DAYOFYEAR(d)}", "select  DATEPART(dy,d)"},
      {"select {fn HOUR(d)}", "select  DATEPART(hour,d)"},
      {"select {fn MINUTE(d)}", "select  DATEPART(minute,d)"},
      {"select {fn MONTH(d)}", "select  DATEPART(month,d)"},
      {"select {fn QUARTER(d)}", "select  DATEPART(quarter,d)"},
      {"select {fn SECOND(d)}", "select  DATEPART(second,d)"},
      {"select {fn WEEK(d)}", "select  DATEPART(week,d)"},
      {"select {fn YEAR(d)}", "select  DATEPART(year,d)"},
      {"select {fn DATABASE()}", "select  DB_NAME()"},
  };
  run(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(TsqlEscapesTest, EveryMonthOfADateLiteralHasItsName) {
  const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Month m of both the date and the timestamp forms is names[m - 1], each built with day 15.
  for (int month = 1; month <= 12; ++month) {
    char sql[64], expected[64];
    std::snprintf(sql, sizeof(sql), "select {d '2001-%02d-15'}", month);
    std::snprintf(expected, sizeof(expected), "select  '2001 %s 15'", names[month - 1]);
    EXPECT_EQ(connection_.translate(sql), expected);
    std::snprintf(sql, sizeof(sql), "select {ts '2001-%02d-15 10:00:00'}", month);
    std::snprintf(expected, sizeof(expected), "select  '2001 %s 15 10:00:00AM'", names[month - 1]);
    EXPECT_EQ(connection_.translate(sql), expected);
  }
}

// call becomes EXEC with the parentheses dropped; a return value is refused here (6022) and text
// after the call is 6041. Binary becomes a 0x literal, empty binary NULL, a non-hex digit 6005; an
// outer join becomes the *= form in a WHERE.
TEST_F(TsqlEscapesTest, CallsBinaryAndJoins) {
  const Case cases[] = {
      {"{call myproc(1, 'a')}", " EXEC myproc 1, 'a'"},
      {"{call myproc}", " EXEC myproc"},
      {"{call dbo.p (?)}", " EXEC dbo.p ?"},
      {"{? = call myproc(1)}", "<6022>"},
      {"{call p(1) x}", "<6041>"},
      {"select {b 'A0ff'}", "select  0xA0ff"},
      {"select {b ''}", "select  NULL"},
      {"select {b 'zz'}", "<6005>"},
      {"select * from {oj a LEFT OUTER JOIN b ON a.x = b.x}", "select * from  a , b  WHERE  a.x *= b.x"},
      {"select {escape '\\'}", "<6022>"},
  };
  run(cases, sizeof(cases) / sizeof(cases[0]));
  // Sybase takes the return-value form, writing the marker before the procedure name.
  connection_.rules.dialect = tsqlSybase;
  EXPECT_EQ(connection_.translate("{? = call myproc(1)}"), " EXEC ? = myproc 1");
}

TEST_F(TsqlEscapesTest, GatewayWritesDb2Forms) {
  // With gateway set, dates, times and timestamps take DB2 function forms in a select, with dots
  // in times and six fraction digits, a seventh cut off; in an insert's values they are plain
  // strings.
  connection_.rules.gateway = true;
  // Binary becomes a character string with a quote doubled; a zero byte is 1281 and an odd digit
  // count 6005. UCASE and outer joins have no gateway form.
  const Case cases[] = {
      {"select {d '1995-05-31'}", "select  DATE('1995-05-31')"},
      {"select {t '13:05:00'}", "select  TIME('13.05.00')"},
      {"select {ts '1995-05-31 13:05:00.5'}", "select  TIMESTAMP('1995-05-31-13.05.00.500000')"},
      {"select {ts '1995-05-31 13:05:00'}", "select  TIMESTAMP('1995-05-31-13.05.00.000000')"},
      {"select {ts '1995-05-31 13:05:00.1234567'}", "select  TIMESTAMP('1995-05-31-13.05.00.123456')"},
      {"insert into t values ({ts '1995-05-31 13:05:00.5'})", "insert into t values ( '1995-05-31-13.05.00.500000')"},
      {"insert into t values ({d '1995-05-31'})", "insert into t values ( '1995-05-31')"},
      {"select {fn LEFT(a, 2)}", "select  SUBSTR(a,1, 2)"},
      {"select {fn DAYOFMONTH(d)}", "select  DAY(d)"},
      {"select {fn NOW()}", "select  CURRENT TIMESTAMP"},
      {"select {fn USER()}", "select  USER"},
      {"select {fn UCASE(a)}", "<6022>"},
      {"{call p(1)}", " EXEC p 1"},
      {"select {b '41'}", "select  'A'"},
      {"select {b '4127'}", "select  'A'''"},
      {"select {b '4100'}", "<1281>"},
      {"select {b '411'}", "<6005>"},
      {"select * from {oj a LEFT OUTER JOIN b ON a.x = b.x}", "<6022>"},
  };
  run(cases, sizeof(cases) / sizeof(cases[0]));
}

// tsqlConvertType returns the server type name with its trailing comma, matches the ODBC name
// without regard to case, and among these differs by dialect only for NUMERIC and DECIMAL.
TEST_F(TsqlEscapesTest, ConvertTypeTable) {
  struct TypeCase {
    const char* odbc;
    const char* sqlServer;
    const char* sybase;
  };
  const TypeCase cases[] = {
      {"SQL_CHAR", "char,", "char,"},       {"SQL_NUMERIC", "money,", "numeric,"},
      {"SQL_DECIMAL", "money,", "decimal,"}, {"sql_integer", "int,", "int,"},
      {"SQL_DOUBLE", "float,", "float,"},   {"SQL_LONGVARBINARY", "image,", "image,"},
      {"SQL_BIT", "bit,", "bit,"},          {"SQL_TINYINT", "tinyint,", "tinyint,"},
  };
  for (const TypeCase& c : cases) {
    const uint32_t n = uint32_t(std::strlen(c.odbc));
    EXPECT_STREQ(tsqlConvertType(kvU(c.odbc), n, tsqlSqlServer), c.sqlServer) << c.odbc;
    EXPECT_STREQ(tsqlConvertType(kvU(c.odbc), n, tsqlSybase), c.sybase) << c.odbc;
  }
  // A type with no server form, and an empty name, give nullptr.
  EXPECT_EQ(tsqlConvertType(kvU("SQL_DATE"), 8, tsqlSqlServer), nullptr);
  EXPECT_EQ(tsqlConvertType(kvU(""), 0, tsqlSqlServer), nullptr);
}

}  // namespace
