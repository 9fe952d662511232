// What the record of a DBPROCESS knows of its session (ss_process.h).
#include "drivers/sqlserver/connection/ss_process.h"

#include <algorithm>
#include <cctype>

bool SSProcess::isIn(const unsigned char* database) const {
  const char* current = dbname(handle);
  const std::string answer = current ? current : "";
  const char* wanted = reinterpret_cast<const char*>(database);
  // A server that spells the name otherwise still matches: after dbuse("Sales") recorded "sales"
  // as the answer, wanted "Sales" matches while dbname still reads "sales".
  return answer == wanted || (usedDatabase == wanted && usedDatabaseAnswer == answer);
}

void SSProcess::forgetSettingsNamedIn(const std::string& text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  // Lowercased first, so any mention, "SET ROWCOUNT" alike, marks the setting unknown (-1).
  if (lower.find("rowcount") != std::string::npos) rowCount = -1;
  if (lower.find("textsize") != std::string::npos) textSize = -1;
}
