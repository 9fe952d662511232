// KvRoom: objects below its count are made inside the owner, later ones in
// blocks of their own, and every object is ended exactly once by drop.
#include "util/containers/kv_room.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int liveObjects = 0;

struct Counted {
  explicit Counted(std::string text) : text(std::move(text)) { ++liveObjects; }
  ~Counted() { --liveObjects; }
  std::string text;
};

struct Owner {
  KvRoom<Counted, 3> room;
};

TEST(KvRoomTest, ObjectsInsideAndBeyondTheRoomAreMadeAndEndedOnce) {
  liveObjects = 0;
  Owner owner;
  const auto* begin = reinterpret_cast<const unsigned char*>(&owner);
  const auto* end = begin + sizeof(owner);
  Counted* made[5] = {};
  for (uint32_t i = 0; i < 5; ++i) {
    made[i] = owner.room.make(i, "value " + std::to_string(i));
    ASSERT_NE(made[i], nullptr);
    const auto* at = reinterpret_cast<const unsigned char*>(made[i]);
    EXPECT_EQ(at >= begin && at < end, i < 3) << i;
    EXPECT_EQ(made[i]->text, "value " + std::to_string(i));
  }
  EXPECT_EQ(liveObjects, 5);
  // A slot is made again after its object is dropped.
  owner.room.drop(1, made[1]);
  made[1] = owner.room.make(1, "again");
  EXPECT_EQ(made[1]->text, "again");
  owner.room.drop(0, nullptr);
  for (uint32_t i = 0; i < 5; ++i) owner.room.drop(i, made[i]);
  EXPECT_EQ(liveObjects, 0);
}

}  // namespace
