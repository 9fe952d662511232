// The stop points of the driver's writes; see dbf_stop_point.h. Compiled
// twice: without KV_DBASE_STOP_POINTS into the installed driver, where a
// stop point does nothing, and with it into the tests' driver library.
#include "drivers/dbase/table/dbf_stop_point.h"

#ifdef KV_DBASE_STOP_POINTS
#include "util/error_mark.h"
#include "util/memory/ram.h"
#include "util/os/bos.h"

#include <mutex>
#include <string>

void dbfStopPoint(const char* name) {
  static std::once_flag once;
  static std::string wanted;
  std::call_once(once, [] {
    KvErrorMark mark;
    unsigned char* value = nullptr;
    if (bosGetEnv(kvU("KV_DBASE_STOP_AT"), &value) == kvSuccess && value) wanted = kvC(value);
    ramFree(value);
    mark.dropNew();
  });
  if (!wanted.empty() && wanted == name) bosKillSelf();
}
#else
void dbfStopPoint(const char*) {}
#endif
