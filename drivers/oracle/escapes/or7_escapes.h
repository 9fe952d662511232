// The Oracle7 driver's native forms of the ODBC escape clauses.
//
//   {d 'v'}, {t 'v'}   TO_DATE('v','YYYY-MM-DD'), TO_DATE('v','HH24:MI:SS')
//   {ts 'v'}           TO_DATE('<first 19 characters of v>','YYYY-MM-DD HH24:MI:SS')
//   {call p(...)}      BEGIN p(...); END;
//   {?=call f(...)}    BEGIN ? :=f(...); END;
//   {escape 'c'}       ESCAPE 'c'
//   {oj ...}           the comma join with "(+)" marks (the framework's)
//   {fn ...}           the functions of or7_escapes.cpp's table; any other
//                      function and any other clause: 37000 with 6022
#pragma once

#include "base/connection/base_connection.h"

KvStatus or7ExpandNativeEscape(BaseConnection* connection, KvReplaceString* text, uint32_t length,
                               EscapeType type, EscapeFunctionType functionType);
