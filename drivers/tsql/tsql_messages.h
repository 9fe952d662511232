// The strings the Transact-SQL drivers share (tsql_message_ids.h).
#pragma once

#include <cstdint>

// Copies string id into buffer (size bytes, cut and terminated); returns
// its length, 0 when the shared table has no such id.
short tsqlLoadString(uint16_t id, unsigned char* buffer, uint32_t size);
// The string itself ("" for an unknown id).
const char* tsqlString(uint16_t id);
