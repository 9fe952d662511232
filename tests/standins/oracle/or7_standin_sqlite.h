// The Oracle dialect over the core's SQLite-backed mode: a small text
// rewrite (SYSDATE and USER; FOR UPDATE, which SQLite does not know, cut),
// the functions TO_DATE, TO_CHAR, TO_NUMBER, NVL, TRUNC, LN, CEIL and INSTR
// (and UPPER and LOWER of every Windows-1252 letter),
// the sys.all_* and sys.dba_* dictionary views the catalog functions query
// (in an attached database "sys", every object owned by the session's
// user; a primary key's index named as the key, PK_<table>, an unnamed
// unique constraint's SYS_C and seven digits, a key of one INTEGER column
// listed with its index though SQLite makes none), the server's type codes of declared column types, columns whose
// values stay exact (LONG as its text; NUMBER, DECIMAL and NUMERIC without
// a precision or wider than 15 digits, and FLOAT, as exact decimals), what
// the server makes of a value written into a column (a CHAR, VARCHAR2 or
// RAW value longer than its column refused with 1401, a CHAR one filled
// with blanks, a RAW one from text as hexadecimal digits or 1465; a NUMBER
// rounded to its scale, 1438 when its precision is too small for it, 1722
// when it is no number; a DATE 1839 to 1861 when it is no date; 932 for a
// value of another kind), and SQLite's errors as server codes (1 unique
// key, 1400 NOT NULL, 904 column, 942 table, 955 name in use, 913 and 947
// more or fewer values than columns, 1418 no such index, 900 anything
// else).
#pragma once

#include "tests/standins/core/standin_hooks.h"

namespace or7standin {

kvstandin::SqliteHooks oracleHooks();
// The user the dictionary views and USER name: the session whose call runs
// on this thread, set at every call of the interface.
void setCurrentUser(const std::string& user);

}  // namespace or7standin
