// Values the Transact-SQL drivers hand to the framework's conversions.
#pragma once

#include "base/convert/base_internal_type.h"

#include <cstdint>
#include <cstring>
#include <string>

// Puts a BIGINT as the client library gives it (the machine's int64_t,
// 8 bytes at machine) into the framework's 64-bit form, the high word
// first (base_internal_type.h), into ordered.
inline void tsqlBigIntToInternal(const void* machine, unsigned char ordered[8]) {
  int64_t value = 0;
  std::memcpy(&value, machine, sizeof(value));
  basePut64(ordered, uint64_t(value));
}

// A decimal text ("-1234.567", as the client library converts a NUMERIC,
// DECIMAL or MONEY value) in the framework's decimal form: the header, then
// the digits without leading zeros, into out. False for text that is not
// a plain decimal number or has more than 80 digits.
bool tsqlDecimalFromText(const std::string& text, std::string* out);
