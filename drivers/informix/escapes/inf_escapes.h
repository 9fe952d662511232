// ODBC escape clauses in the Informix dialect (the connection's
// expandNativeEscape; the contract is base/statement/base_escape.h):
//
//   {d 'yyyy-mm-dd'}          'mm-dd-yyyy'
//   {t 'hh:mm:ss'}, {b '..'}  the literal in single quotes
//   {ts '...'}                single-quoted, at most 25 characters kept; one
//                             of exactly 19 ("yyyy-mm-dd hh:mm:ss") ends in "."
//   {fn LENGTH|ROUND|MONTH|YEAR(...)}  the same name, arguments as written
//   {fn TRUNCATE(...)}        TRUNC(...)
//   {fn DAYOFMONTH(...)}      DAY(...)
//   {fn CURDATE()}            DATE(TODAY)
//   {fn DAYOFWEEK(x)}         (WEEKDAY(x)+1)
//   {fn USER()}               USER
//   {fn DATABASE()}           the database's name as a string literal
//   {fn CONCAT(a,b)}          a||b
//   {oj ...}                  "t1 , OUTER t2" with the condition in WHERE
//   {escape 'c'}              ESCAPE 'c'
//   {call p(...)}             EXECUTE PROCEDURE p(...)
// Anything else is refused with 37000 (6022).
#pragma once

#include "base/connection/base_connection.h"

// databaseName: the connection's database (null: none), for {fn DATABASE()}.
KvStatus infExpandNativeEscape(BaseConnection* connection, const unsigned char* databaseName, KvReplaceString* text,
                               uint32_t argumentLength, EscapeType type, EscapeFunctionType functionType);
