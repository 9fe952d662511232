// Server errors: the SQLSTATE of an Oracle code, and the codes that mean the
// session itself is gone.
#pragma once

#include <cstdint>

// The framework's SQLSTATE index of an Oracle code (S1000 for a code the
// table does not name; 08S01 for a lost session).
uint16_t or7SqlStateOf(int32_t code);
// Whether the code says the session is gone: end of the communication
// channel, not connected, not logged on.
bool or7IsSessionLost(int32_t code);
