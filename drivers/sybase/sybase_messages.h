// The Sybase driver's string table (sybase_messages.cpp).
#pragma once

#include <cstdint>

// The driver's string of id (its own, then the shared Transact-SQL ones):
// a terminated text of at most size bytes; its length, 0 when absent.
short sybLoadString(uint16_t id, unsigned char* buffer, uint32_t size);
