// The process-wide pool of statement and cursor names: ids 1 to 511, the
// 512th request refused, an id given back taken again first.
#include "drivers/informix/statement/inf_name_pool.h"

#include <gtest/gtest.h>

namespace {

TEST(InfNamePoolTest, The512thRequestIsRefusedAndAnIdGivenBackIsTakenFirst) {
  std::vector<uint16_t> ids;
  uint16_t id = 0;
  while (infTakeNameId(&id)) ids.push_back(id);
  ASSERT_EQ(ids.size(), 511u);
  EXPECT_EQ(ids.front(), 1u);
  EXPECT_EQ(ids.back(), 511u);
  EXPECT_EQ(infNameOf(ids.front()), "S0001");
  EXPECT_EQ(infNameOf(ids.back()), "S0511");
  EXPECT_FALSE(infTakeNameId(&id));
  infGiveNameId(42);
  infGiveNameId(0);
  infGiveNameId(600);
  ASSERT_TRUE(infTakeNameId(&id));
  EXPECT_EQ(id, 42u);
  for (uint16_t taken : ids) infGiveNameId(taken);
  EXPECT_EQ(infNameIdsTaken(), 0u);
}

}  // namespace
