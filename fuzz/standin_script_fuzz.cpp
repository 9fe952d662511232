// Fuzz target of the stand-in script reader (tests/standins/core): its JSON
// reader and the checks that turn a document into servers and rules.
//
// Input: the first byte chooses how the rest is read: as a whole script, or
// spliced into a valid script as the list of one server's rules (so that
// most inputs reach the rule, response and item checks). Besides what the
// sanitizers catch, a refused script must say why, with its line, and an
// accepted one must hold only compiled rules whose rows fit their columns.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "tests/standins/core/standin_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string text = (data[0] & 1) ? body
                                   : "{\"servers\": [{\"name\": \"S\", \"users\": [{\"name\": \"u\"}], "
                                     "\"rules\": [" + body + "]}]}";
  kvstandin::Script script;
  std::string error;
  if (!kvstandin::readScript(text, "/base", &script, &error)) {
    FUZZ_CHECK(error.rfind("line ", 0) == 0);
    FUZZ_CHECK(script.servers.empty());
    return 0;
  }
  for (kvstandin::ServerConfig& server : script.servers) {
    FUZZ_CHECK(!server.name.empty());
    for (kvstandin::Rule& rule : server.rules) {
      FUZZ_CHECK(!rule.responses.empty());
      for (const kvstandin::Response& response : rule.responses) {
        for (const kvstandin::ResultItem& item : response.items) {
          for (const kvstandin::Row& row : item.rows) FUZZ_CHECK(row.size() == item.columns.size());
        }
      }
      std::string why;
      FUZZ_CHECK(rule.compile(&why));
    }
  }
  return 0;
}
