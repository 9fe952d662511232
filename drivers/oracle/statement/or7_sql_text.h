// The text a statement sends to the server, made from the statement's text
// after the framework replaced each "?" by ":V001", ":V002" ... (its
// paramSubstFmtCnt with or7PlaceholderFormat). Pure functions, so that unit
// tables and a fuzz target reach them without a server.
//
// or7PrepareText, outside quoted strings and identifiers:
//   1. every white-space character becomes a blank, except the line break
//      that ends a "--" comment (the rest of the statement would become part
//      of the comment);
//   2. a single-quoted literal longer than or7LongLiteralChars (quotes
//      included) is taken out and replaced by the placeholder ":V<n> ", n
//      counting on after the statement's markers: a literal of hexadecimal
//      digits only becomes a LONG RAW value (two digits a byte; with an odd
//      count the first digit alone makes the first byte), any other a LONG
//      value with its doubled quotes undone;
//   3. ALTER, DELETE, DROP, GRANT, INSERT, REVOKE, SELECT and UPDATE lose one
//      trailing ";" (after trailing blanks);
//   4. a SELECT with FOR UPDATE gets " NOWAIT" at its end when asked, unless
//      it ends with NOWAIT already.
// It also tells whether the statement is parsed deferred: ALTER, CREATE,
// DELETE, DROP, GRANT, INSERT, REVOKE, UPDATE and PL/SQL blocks (BEGIN)
// have no result columns.
#pragma once

#include "drivers/oracle/client/or7_client.h"

#include <string>
#include <vector>

// The placeholder format of the statement's parameters.
#define or7PlaceholderFormat ":V%03d"

enum : uint32_t { or7LongLiteralChars = 2002 };

struct Or7LongLiteral {
  int16_t type;       // or7TypeLong or or7TypeLongRaw
  std::string bytes;  // the value
};

struct Or7PreparedText {
  std::string text;                    // what oparse receives
  std::vector<Or7LongLiteral> longs;   // bound after the statement's parameters
  bool deferred = false;               // parsed deferred, no result columns
  bool isSelect = false;
};

// Prepares text (length bytes) with markerCount markers already replaced.
// Never fails on any input; may throw std::bad_alloc.
void or7PrepareText(const unsigned char* text, uint32_t length, uint16_t markerCount, bool noWait,
                    Or7PreparedText* out);

// The placeholder name of parameter number (1-based): ":V001".
std::string or7PlaceholderName(uint32_t number);
