// The pool of statement and cursor names: one process-wide set of ids
// 1..511 (0 is never used), each named "S%04d". A prepared statement takes
// two (its statement and its cursor) and gives them back when it is freed.
// Connections on several threads take and give ids at once: the pool is
// locked.
#pragma once

#include <cstdint>
#include <string>

enum : uint16_t { infNamePoolSize = 512 };

// Takes the lowest free id; false when every id is taken.
bool infTakeNameId(uint16_t* id);
// Gives an id back (0 and ids not taken are ignored).
void infGiveNameId(uint16_t id);
// "S0001" ... for an id.
std::string infNameOf(uint16_t id);
// Ids taken now, for tests.
uint32_t infNameIdsTaken();
