// Names the Transact-SQL drivers write into SQL of their own ("use NAME"):
// only a plain identifier is let through, so that no name a user gives can
// carry a second statement.
#pragma once

#include <cstddef>

// Whether name is a plain identifier: a letter, "_", "#", "@" or a byte
// from 0x80 first, then those, digits and "$"; at most 128 bytes.
bool tsqlIsPlainIdentifier(const unsigned char* name);

// Whether a and b are equal, ASCII case not compared; with n, only their
// first n bytes.
bool tsqlSameIgnoringCase(const char* a, const char* b, size_t n = 0);
