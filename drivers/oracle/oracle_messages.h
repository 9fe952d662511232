// The Oracle7 driver's strings by id (oracle_message_ids.h).
#pragma once

#include "drivers/oracle/oracle_message_ids.h"
#include "util/resource.h"

// Copies the string into buffer (size bytes, cut and terminated); returns
// its length, 0 for an id the driver has no string for.
short or7LoadString(uint16_t id, unsigned char* buffer, uint32_t size);
// The string itself ("" for an unknown id).
const char* or7String(uint16_t id);
