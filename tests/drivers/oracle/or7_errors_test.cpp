// The Oracle code to SQLSTATE table, and the codes that mean the session is
// gone.
#include "drivers/oracle/connection/or7_errors.h"

#include "base/handles/base_message_ids.h"

#include <gtest/gtest.h>

namespace {

TEST(Or7Errors, CodesAndTheirStates) {
  struct Case {
    int32_t code;
    uint16_t state;
  };
  // Several codes share one state (1 and 1400, or the three link failures), and each code not in
  // the mapping, here 900, 12154, 28000 and 0, is expected back as stateGeneral.
  const Case cases[] = {
      {1, stateIntegrity},          {1400, stateIntegrity},        {904, stateColumnNotFound},
      {913, stateInsertValueList},  {947, stateInsertValueList},   {942, stateTableNotFound},
      {955, stateTableExists},      {1004, stateAuthorization},    {1005, stateAuthorization},
      {1017, stateAuthorization},   {1408, stateIndexExists},      {1418, stateIndexNotFound},
      {1430, stateColumnExists},    {1730, stateDegreeMismatch},   {3113, stateLinkFailure},
      {3114, stateLinkFailure},     {1012, stateLinkFailure},      {900, stateGeneral},
      {12154, stateGeneral},        {28000, stateGeneral},         {0, stateGeneral},
  };
  for (const Case& c : cases) EXPECT_EQ(or7SqlStateOf(c.code), c.state) << c.code;
  // The three codes expected to mean a lost session are the ones mapped to stateLinkFailure above;
  // 1403, absent from the table, is checked not to count.
  for (int32_t code : {1012, 3113, 3114}) EXPECT_TRUE(or7IsSessionLost(code)) << code;
  for (int32_t code : {0, 1, 942, 1017, 1403}) EXPECT_FALSE(or7IsSessionLost(code)) << code;
}

}  // namespace
