// Transact-SQL forms of the ODBC escape clauses, shared by the SQL Server
// and Sybase drivers: each driver's expandNativeEscape hands the clause here
// with the rules of its connection (base/statement/base_escape.h has the
// contract: the argument stands at the cursor of the replace string).
//
//   {t 'hh:mm:ss'}        'hh:mm:ssAM' on the 12-hour clock (0 and 12 as 12)
//   {d 'yyyy-mm-dd'}      'yyyy Mon dd'
//   {ts 'yyyy-mm-dd hh:mm[:ss[.f]]'}
//                         'yyyy Mon dd hh:mm[:ss]AM'; with a fraction
//                         ":mmm" milliseconds (a last digit 3 or 6 written
//                         4 or 7, the server's 1/300 s ticks) before the AM
//                         or PM, and, when the rules ask for it, the whole
//                         literal in convert(datetime,...,109)
//   {fn ...}              the Transact-SQL function (tsqlFunctionName);
//                         CONCAT(a,b) as (a+b), MOD(a,b) as (a%b), LEFT(a,n)
//                         as SUBSTRING(a,1,n), CONVERT(v,SQL_x) as
//                         CONVERT(native,v)
//   {oj ...}              the "*=" join
//   {call p(a,b)}         EXEC p a,b
//   {? = call p(...)}     Sybase: EXEC ? = p ...; SQL Server refuses it
//   {b 'hex'}, {l v}      0xhex, NULL when empty
//
// A SQL Server connection through a gateway writes DB2 forms instead (see
// tsql_escapes.cpp). A literal that is not of its escape's form is refused
// with the framework's message for it; a clause the server cannot express
// with 37000 and 6022; an unknown CONVERT type with 37000 and 6045.
#pragma once

#include "base/connection/base_connection.h"

enum TsqlDialect : int { tsqlSqlServer = 0, tsqlSybase = 1 };

struct TsqlEscapeRules {
  TsqlDialect dialect = tsqlSqlServer;
  // Timestamps with a fraction go through convert(datetime,...,109).
  bool timestampConvert = true;
  // SQL Server through a gateway: the DB2 forms.
  bool gateway = false;
};

KvStatus tsqlExpandEscape(BaseConnection* connection, KvReplaceString* text, uint32_t argumentLength,
                          EscapeType type, EscapeFunctionType function, const TsqlEscapeRules& rules);

// The native type of CONVERT for an ODBC type name (SQL_CHAR ...), followed
// by ","; null for a name that is no ODBC type CONVERT can reach.
const char* tsqlConvertType(const unsigned char* name, uint32_t length, TsqlDialect dialect);
