// The stand-in's script of the SQL Server driver's unit tests, written before
// the first test and removed after the last (sqlserver_test_support.h).
#include "tests/drivers/sqlserver/sqlserver_test_support.h"

namespace {
const ::testing::Environment* const standinScript =
    ::testing::AddGlobalTestEnvironment(new TsqlStandinScript("kvsqlsrvunit", sstest::script));
}  // namespace
