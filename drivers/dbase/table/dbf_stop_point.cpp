// The stop points of the driver's writes; see dbf_stop_point.h. Compiled
// twice: without KV_DBASE_STOP_POINTS into the installed driver, where a
// stop point does nothing, and with it into the tests' driver library.
#include "drivers/dbase/table/dbf_stop_point.h"

#ifdef KV_DBASE_STOP_POINTS
#include "util/error_mark.h"
#include "util/memory/ram.h"
#include "util/os/bos.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace {

// What the environment asks of the stop points, read once a process.
struct Wanted {
  std::string stop;   // KV_DBASE_STOP_AT
  std::string hold;   // KV_DBASE_HOLD_AT
  std::string pipes;  // KV_DBASE_HOLD_PIPES
};

std::string environmentValue(const char* name) {
  KvErrorMark mark;
  unsigned char* value = nullptr;
  std::string text;
  if (bosGetEnv(kvU(name), &value) == kvSuccess && value) text = kvC(value);
  ramFree(value);
  mark.dropNew();
  return text;
}

const Wanted& wanted() {
  static const Wanted read = {environmentValue("KV_DBASE_STOP_AT"), environmentValue("KV_DBASE_HOLD_AT"),
                              environmentValue("KV_DBASE_HOLD_PIPES")};
  return read;
}

// Holds the thread at the point: says so with a line (the point's name) on
// the FIFO <pipes>.reached, then waits for a byte on <pipes>.release.
void hold(const std::string& pipes, const char* name) {
  const int reached = open((pipes + ".reached").c_str(), O_WRONLY | O_CLOEXEC);
  if (reached >= 0) {
    const std::string line = std::string(name) + "\n";
    (void)!write(reached, line.data(), line.size());
    close(reached);
  }
  const int release = open((pipes + ".release").c_str(), O_RDONLY | O_CLOEXEC);
  if (release >= 0) {
    char byte = 0;
    while (read(release, &byte, 1) < 0 && errno == EINTR) {
    }
    close(release);
  }
}

}  // namespace

void dbfStopPoint(const char* name) {
  const Wanted& asked = wanted();
  if (!asked.stop.empty() && asked.stop == name) bosKillSelf();
  static std::atomic<bool> held{false};
  if (!asked.hold.empty() && asked.hold == name && !asked.pipes.empty() && !held.exchange(true))
    hold(asked.pipes, name);
}
#else
void dbfStopPoint(const char*) {}
#endif
