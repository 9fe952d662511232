// The query and describe caches and the id pools: an entry dropped for room
// gives its cursor id back (or leaves it to the statement using it), an
// entry is never shared by two statements, the describe cache keeps at most
// its size, and the pools hand out 63 ids, each once, also to two threads.
#include "drivers/ingres/statement/ing4_caches.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

Ing4Description columns(int16_t type) {
  Ing4SqlVar entry{};
  entry.sqltype = type;
  entry.sqllen = 4;
  return Ing4Description{entry};
}

// A statement of the test: takes an id from pool and adds its query.
Ing4CursorBlock take(Ing4IdPool* pool) {
  int16_t id = 0;
  EXPECT_TRUE(pool->take(&id));
  return ing4MakeCursorBlock(id);
}

TEST(Ing4Caches, TheCursorBlockNamesAndIds) {
  const Ing4CursorBlock block = ing4MakeCursorBlock(7);
  EXPECT_STREQ(block.cursorName, "C7");
  EXPECT_STREQ(block.statementName, "S7");
  EXPECT_EQ(block.id1, 7 + 18053);
  EXPECT_EQ(block.id2, 7 + 4094);
}

TEST(Ing4Caches, AFullQueryCacheDropsItsOldestEntryAndGivesItsIdBack) {
  Ing4IdPool pool;
  Ing4QueryCache cache(2, &pool);
  int statements[3];
  const char* texts[] = {"UPDATE a SET x = ?", "UPDATE b SET x = ?", "UPDATE c SET x = ?"};
  for (int i = 0; i < 3; ++i) {
    cache.add(texts[i], 9, columns(30), take(&pool), &statements[i]);
    EXPECT_TRUE(cache.release(&statements[i]));
  }
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_FALSE(cache.contains(texts[0]));
  EXPECT_TRUE(cache.contains(texts[1]) && cache.contains(texts[2]));
  // The first entry's id (1) went back to the pool; the others stay taken.
  EXPECT_FALSE(pool.isTaken(1));
  EXPECT_TRUE(pool.isTaken(2) && pool.isTaken(3));
  EXPECT_EQ(pool.takenCount(), 2);
  // Many drops leak nothing.
  for (int i = 0; i < 200; ++i) {
    int user = 0;
    cache.add("DELETE FROM t WHERE n = " + std::to_string(i), 3, {}, take(&pool), &user);
    cache.release(&user);
  }
  EXPECT_EQ(pool.takenCount(), 2);
  cache.clear();
  EXPECT_EQ(pool.takenCount(), 0);
}

TEST(Ing4Caches, AnEntryInUseIsNotSharedAndADroppedOneLeavesItsIdToItsUser) {
  Ing4IdPool pool;
  Ing4QueryCache cache(1, &pool);
  int first = 0, second = 0, third = 0;
  const Ing4CursorBlock block = take(&pool);
  cache.add("UPDATE t SET x = ?", 9, columns(30), block, &first);
  Ing4QueryCache::Hit hit;
  // In use by the first statement: the second is told nothing is cached.
  EXPECT_FALSE(cache.acquire("UPDATE t SET x = ?", &second, &hit));
  EXPECT_TRUE(cache.release(&first));
  ASSERT_TRUE(cache.acquire("UPDATE t SET x = ?", &second, &hit));
  EXPECT_EQ(hit.block.id, block.id);
  EXPECT_EQ(hit.kind, 9);
  ASSERT_EQ(hit.columns.size(), 1u);
  // A new query pushes the used entry out: its id stays taken, for the
  // statement that uses it to give back.
  cache.add("DELETE FROM t WHERE x = ?", 3, {}, take(&pool), &third);
  EXPECT_TRUE(pool.isTaken(block.id));
  EXPECT_FALSE(cache.release(&second));
  pool.give(block.id);
  EXPECT_TRUE(cache.release(&third));
  // The oldest entry no statement uses makes room in a full pool.
  EXPECT_TRUE(cache.dropOldestUnused());
  EXPECT_EQ(pool.takenCount(), 0);
  EXPECT_FALSE(cache.dropOldestUnused());
}

TEST(Ing4Caches, TheDescribeCacheKeepsAtMostItsSize) {
  Ing4DescribeCache cache(3);
  for (int i = 0; i < 50; ++i) cache.add("SELECT * FROM t" + std::to_string(i), columns(int16_t(i)));
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.find("SELECT * FROM t0"), nullptr);
  const Ing4Description* last = cache.find("SELECT * FROM t49");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ((*last)[0].sqltype, 49);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  Ing4DescribeCache off(0);
  off.add("SELECT 1", columns(30));
  EXPECT_EQ(off.size(), 0u);
}

TEST(Ing4Caches, APoolHandsOutSixtyThreeIdsLowestFirst) {
  Ing4IdPool pool;
  for (int16_t expected = 1; expected <= 63; ++expected) {
    int16_t id = 0;
    ASSERT_TRUE(pool.take(&id));
    EXPECT_EQ(id, expected);
  }
  int16_t id = 0;
  EXPECT_FALSE(pool.take(&id));
  pool.give(17);
  pool.give(0);
  pool.give(99);
  ASSERT_TRUE(pool.take(&id));
  EXPECT_EQ(id, 17);
}

TEST(Ing4Caches, TwoThreadsNeverTakeTheSameId) {
  Ing4IdPool pool;
  std::vector<int16_t> got[2];
  auto worker = [&pool](std::vector<int16_t>* out) {
    for (int round = 0; round < 2000; ++round) {
      int16_t id = 0;
      if (!pool.take(&id)) continue;
      out->push_back(id);
      if (out->size() > 20) {
        pool.give(out->front());
        out->erase(out->begin());
      }
    }
  };
  std::thread a(worker, &got[0]), b(worker, &got[1]);
  a.join();
  b.join();
  std::set<int16_t> held(got[0].begin(), got[0].end());
  for (int16_t id : got[1]) EXPECT_TRUE(held.insert(id).second) << "id " << id << " held twice";
  EXPECT_EQ(pool.takenCount(), int(held.size()));
}

}  // namespace
