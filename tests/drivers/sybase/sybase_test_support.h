// The Sybase driver's unit tests run its classes on the stand-in
// Client-Library, whose servers answer from one script a process (the file
// KV_STANDIN_SCRIPT names, read at the first logon): the servers of every
// test file are here (sybase_test_support.cpp writes it).
#pragma once

#include "drivers/sybase/connection/syb_connection.h"
#include "drivers/sybase/statement/syb_statement.h"

#include "base/handles/base_env.h"
#include "entry/entry.h"
#include "tests/drivers/tsql/tsql_standin_script.h"

namespace sybtest {

// SYB: plain rows, and fixed-width columns as wide as a page holds and
// wider (70,000 bytes are 17,500 characters of a UTF-8 client).
constexpr const char* script = R"json({"servers": [
  {"name": "SYB", "users": [{"name": "sa", "password": "secret"}],
   "rules": [{"sql": "select many", "results": [{"columns": [{"name": "n", "type": "int"}], "rows": [[1], [2], [3]]}]},
             {"sql": "select widechar", "results": [{"columns": [{"name": "wc", "type": "char", "length": 70000}],
                                                     "rows": [["ab"]]}]},
             {"sql": "select widebinary", "results": [{"columns": [{"name": "wb", "type": "binary",
                                                                    "length": 2000000000}],
                                                       "rows": [[{"hex": "01"}]]}]},
             {"sql": "select widest", "results": [{"columns": [{"name": "c", "type": "char", "length": 16384},
                                                               {"name": "b", "type": "binary", "length": 16384}],
                                                   "rows": [["ab", {"hex": "01"}]]}]}]}
]})json";

}  // namespace sybtest
