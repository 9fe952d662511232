// The Ingres driver's strings by id (ingres_message_ids.h).
#pragma once

#include "drivers/ingres/ingres_message_ids.h"
#include "util/resource.h"

// Copies the string into buffer (size bytes, cut and terminated); returns
// its length, 0 for an id the driver has no string for.
short ing4LoadString(uint16_t id, unsigned char* buffer, uint32_t size);
// The string itself ("" for an unknown id).
const char* ing4String(uint16_t id);
