// Plain identifiers (tsql_identifiers.h).
#include "drivers/tsql/tsql_identifiers.h"

#include <cstddef>

namespace {

bool isIdentifierStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '#' || c == '@' || c >= 0x80;
}
bool isIdentifierPart(unsigned char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9') || c == '$'; }

}  // namespace

bool tsqlIsPlainIdentifier(const unsigned char* name) {
  if (!name || !isIdentifierStart(name[0])) return false;
  size_t length = 1;
  for (; name[length]; ++length)
    if (!isIdentifierPart(name[length]) || length >= 128) return false;
  return true;
}
