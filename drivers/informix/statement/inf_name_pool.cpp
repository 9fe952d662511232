// The process-wide pool of statement and cursor names; see inf_name_pool.h.
#include "drivers/informix/statement/inf_name_pool.h"

#include <bitset>
#include <cstdio>
#include <mutex>

namespace {

// One bit per id; bit 0 is never set because taking starts at 1, so count() is the number of ids
// handed out.
struct Pool {
  std::mutex lock;
  std::bitset<infNamePoolSize> taken;
};

// A function-local static is built on first use with thread-safe initialization.
Pool& pool() {
  static Pool instance;
  return instance;
}

}  // namespace

bool infTakeNameId(uint16_t* id) {
  Pool& p = pool();
  std::lock_guard<std::mutex> guard(p.lock);
  for (uint16_t n = 1; n < infNamePoolSize; ++n) {
    if (p.taken[n]) continue;
    p.taken[n] = true;
    *id = n;
    return true;
  }
  return false;
}

void infGiveNameId(uint16_t id) {
  // Out-of-range ids return before locking, since bitset indexing is unchecked.
  if (id == 0 || id >= infNamePoolSize) return;
  Pool& p = pool();
  std::lock_guard<std::mutex> guard(p.lock);
  p.taken[id] = false;
}

std::string infNameOf(uint16_t id) {
  char name[8];
  // Id 7 gives "S0007"; even 65535 ("S65535") fits the 8-byte buffer.
  std::snprintf(name, sizeof(name), "S%04u", unsigned(id));
  return name;
}

uint32_t infNameIdsTaken() {
  Pool& p = pool();
  std::lock_guard<std::mutex> guard(p.lock);
  return uint32_t(p.taken.count());
}
