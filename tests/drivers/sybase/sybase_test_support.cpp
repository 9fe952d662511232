// The stand-in's script of the Sybase driver's unit tests, written before
// the first test and removed after the last (sybase_test_support.h).
#include "tests/drivers/sybase/sybase_test_support.h"

namespace {
const ::testing::Environment* const standinScript =
    ::testing::AddGlobalTestEnvironment(new TsqlStandinScript("kvsybaseunit", sybtest::script));
}  // namespace
