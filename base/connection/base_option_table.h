// The connection options a connection takes, and the kind of value each
// one carries. The framework declares the ODBC options and its own; each
// layer above (the file engine, a driver) declares its own rows in its
// constructor. An option no row declares is refused (S1092) before any
// layer sees it, by every call that names options: SQLSetConnectOption,
// SQLGetConnectOption, SQLSetConnectAttr, SQLGetConnectAttr and their wide
// forms.
//
// The kind decides how the framework carries a value between the
// application and the layers, so that no layer ever writes into, or reads
// from, an application's buffer by itself:
//   number   set: the value itself. Get: the layer writes an SQLULEN into
//            a buffer of the framework's; the application receives it as a
//            32-bit SQLUINTEGER (ODBC's integer attributes), its buffer
//            length ignored.
//   pointer  as a number, but the application receives all of it (an
//            SQLULEN: a window handle).
//   text     set: the application's text, terminated (SQL_NTS) or given
//            with its length in bytes (SQLSetConnectAttr), is made a
//            terminated ANSI copy before the layer sees it; a negative
//            length other than SQL_NTS is S1090. Get: the layer writes
//            terminated ANSI text of at most baseOptionTextBytes bytes
//            into a buffer of the framework's (basePutOptionText); the
//            application receives it in its own code set (UTF-16 for a
//            wide call), cut to its buffer with 01004, the whole length in
//            *StringLength. SQLGetConnectOption has no buffer length: ODBC
//            gives it SQL_MAX_OPTION_STRING_LENGTH + 1 bytes.
#pragma once

#include "base/base_types.h"

enum BaseOptionKind : uint8_t {
  optionNumber = 0,
  optionText = 1,
  optionPointer = 2,
};

struct BaseOptionRow {
  uint16_t option;
  BaseOptionKind kind;
};

// Bytes of the buffer a layer's getConnectOption receives for a text
// option: a path and its terminator.
enum : uint32_t { baseOptionTextBytes = 4096 };

// The framework's rows: the statement options (as defaults of the
// connection's statements), the ODBC connection options 101 to 113, and
// ModifySql (1043).
KV_BASE_API const BaseOptionRow* baseFrameworkOptions(uint16_t* count);

// Writes text (ANSI, terminated; null reads as empty) as a text option's
// value into the framework's buffer value, cut to baseOptionTextBytes - 1
// bytes and terminated.
KV_BASE_API void basePutOptionText(void* value, const unsigned char* text);
