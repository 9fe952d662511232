// The stand-in script: servers, users, databases, settings and rules in one
// JSON document, for the tests that load a driver through the Driver Manager
// (isql, pyodbc, Perl DBI), where no C++ code can configure the stand-in.
// tests/standins/README.md describes the format with an example; the Python
// TDS test server reads the same rule format.
//
// The reader is strict: an unknown key, a value of the wrong type or out of
// range, or a rule that does not compile is an error naming its line and
// column ("line 12, column 9: a rule needs "sql""), and nothing is taken.
#pragma once

#include "tests/standins/core/standin_server.h"

#include <string>
#include <vector>

namespace kvstandin {

struct Script {
  std::string callLog;                // "" = none given
  std::vector<ServerConfig> servers;
};

// Reads a script's text. Relative file names (SQLite files, the call log)
// are taken from `baseDirectory` ("" = as written). The rules come back
// compiled.
bool readScript(const std::string& text, const std::string& baseDirectory, Script* script,
                std::string* error);

}  // namespace kvstandin
