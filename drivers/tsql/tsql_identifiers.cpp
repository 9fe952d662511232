// Plain identifiers (tsql_identifiers.h).
#include "drivers/tsql/tsql_identifiers.h"

#include <cctype>
#include <cstddef>

namespace {

bool isIdentifierStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '#' || c == '@' || c >= 0x80;
}
bool isIdentifierPart(unsigned char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9') || c == '$'; }

}  // namespace

// The length counts from 1 with the first byte, and a byte at index 128 fails, so 128 bytes pass
// and 129 fail. A null or empty name fails.
bool tsqlIsPlainIdentifier(const unsigned char* name) {
  if (!name || !isIdentifierStart(name[0])) return false;
  size_t length = 1;
  for (; name[length]; ++length)
    if (!isIdentifierPart(name[length]) || length >= 128) return false;
  return true;
}

bool tsqlSameIgnoringCase(const char* a, const char* b, size_t n) {
  // With n of 0 the loop ends only at a difference or at a terminator both share; with n it also
  // stops after n equal bytes.
  for (size_t i = 0; n == 0 || i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return false;
    if (!x) return true;
  }
  return true;
}
