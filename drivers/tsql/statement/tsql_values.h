// Values the Transact-SQL drivers hand to the framework's conversions.
#pragma once

#include "base/convert/base_internal_type.h"

#include <cstdint>
#include <cstring>

// Puts a BIGINT as the client library gives it (the machine's int64_t,
// 8 bytes at machine) into the framework's 64-bit form, the high word
// first (base_internal_type.h), into ordered.
inline void tsqlBigIntToInternal(const void* machine, unsigned char ordered[8]) {
  int64_t value = 0;
  std::memcpy(&value, machine, sizeof(value));
  basePut64(ordered, uint64_t(value));
}
