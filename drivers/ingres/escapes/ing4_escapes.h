// The Ingres driver's native forms of the ODBC escape clauses.
//
//   {t 'hh:mm:ss'}         'hh:mm:ss'
//   {d 'yyyy-mm-dd'}       'yyyy_mm_dd'
//   {ts 'yyyy-mm-dd hh:mm:ss[.f]'}  'yyyy_mm_dd hh:mm:ss' (the fraction dropped)
//   {fn ...}               the functions of ing4_escapes.cpp's table; DATABASE
//                          the database name as a quoted literal
//   {escape 'c'}           ESCAPE 'c'
//   {call p(a, b)}         EXEC p a, b (a call without its argument list in
//                          parentheses: 37000, 6005)
//   any other function or clause: 37000 with 6022
#pragma once

#include "base/connection/base_connection.h"

KvStatus ing4ExpandNativeEscape(BaseConnection* connection, KvReplaceString* text, uint32_t length, EscapeType type,
                                EscapeFunctionType functionType, const unsigned char* databaseName);
