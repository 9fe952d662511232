// The strings the Transact-SQL drivers share (tsql_message_ids.h).
#pragma once

#include "util/resource.h"

#include <cstddef>
#include <cstdint>

// Copies string id into buffer (size bytes, cut and terminated); returns
// its length, 0 when the shared table has no such id.
short tsqlLoadString(uint16_t id, unsigned char* buffer, uint32_t size);
// The string itself ("" for an unknown id).
const char* tsqlString(uint16_t id);
// Copies string id from a driver's own table (sorted by id), else from the
// shared strings; returns its length, 0 when neither has it.
template <size_t count>
short tsqlLoadStringWith(const KvMessage (&own)[count], uint16_t id, unsigned char* buffer, uint32_t size) {
  const short length = kvLoadStringFromTable(own, count, buffer, id, size);
  return length ? length : tsqlLoadString(id, buffer, size);
}
