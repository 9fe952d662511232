// The block cache. What the cache holds is seen from outside: a second
// handle changes the file behind the cache's back, and a read through the
// cache that still returns the old bytes was served from a cached page.
#include "util/files/block_cache.h"

#include "tests/util/test_support.h"
#include "util/os/bos.h"
#include "util/os/zizdata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t page = bvmPageBytes;

// The byte at offset of a fresh file: differs from page to page and within.
unsigned char pattern(uint64_t offset) { return static_cast<unsigned char>((offset * 7 + offset / page) % 251); }

// Files in a scratch directory; the cache and the files a test opened go
// afterwards.
class BlockCacheTest : public ErrorCapturingTest {
 protected:
  void SetUp() override {
    ErrorCapturingTest::SetUp();
    ASSERT_TRUE(scratch_.make("kvbvm"));
  }
  void TearDown() override {
    for (int file : files_) EXPECT_EQ(bosFileClose(file), kvSuccess);
    while (cache_) release();
    ErrorCapturingTest::TearDown();
    scratch_.remove();
  }

  // A file of size bytes in the pattern, opened twice: through the cache
  // (data) and behind it (side).
  void makeFile(const char* name, uint64_t size) {
    std::string path = scratch_.path(name);
    std::vector<unsigned char> bytes(size);
    for (uint64_t i = 0; i < size; ++i) bytes[i] = pattern(i);
    unsigned char buffer[bosPathBytes];
    std::strcpy(kvC(buffer), path.c_str());
    ASSERT_EQ(bosFileOpen(buffer, bosOpenCreate | bosOpenReadWrite, &data_), kvSuccess);
    ASSERT_EQ(bosFileWrite(data_, 0, bytes.data(), uint32_t(size)), kvSuccess);
    std::strcpy(kvC(buffer), path.c_str());
    ASSERT_EQ(bosFileOpen(buffer, bosOpenReadWrite, &side_), kvSuccess);
    files_.push_back(data_);
    files_.push_back(side_);
  }
  void init(uint16_t chunks) {
    cache_ = bvmInit(chunks);
    ASSERT_NE(cache_, nullptr);
    ++users_;
  }
  void release() {
    bvmTerm(cache_);
    if (--users_ == 0) cache_ = nullptr;
  }
  // Reads through the cache; the bytes read.
  std::vector<unsigned char> read(int64_t offset, uint32_t length, int hint = 0) {
    std::vector<unsigned char> out(length);
    uint32_t got = 0;
    EXPECT_EQ(bvmFileRead(cache_, data_, offset, out.data(), length, &got, hint), kvSuccess);
    out.resize(got);
    return out;
  }
  // Overwrites one byte behind the cache.
  void changeBehind(uint64_t offset, unsigned char value) {
    ASSERT_EQ(bosFileWrite(side_, int64_t(offset), &value, 1), kvSuccess);
  }
  // Whether the page is cached: its first byte is changed behind the cache
  // and read through it with hint 1 (a full cache loads nothing); a cached
  // page still shows the old byte. The byte is then written back through the
  // cache, so file and cache agree again.
  bool isCached(uint32_t pageNo) {
    int64_t offset = int64_t(pageNo) * page;
    unsigned char original = 0;
    uint32_t n = 0;
    EXPECT_EQ(bosFileRead(side_, offset, &original, 1, &n), kvSuccess);
    EXPECT_EQ(n, 1u);
    changeBehind(uint64_t(offset), static_cast<unsigned char>(original ^ 0xFF));
    std::vector<unsigned char> got = read(offset, 1, 1);
    EXPECT_EQ(bvmFileWrite(cache_, data_, offset, &original, 1), kvSuccess);
    return !got.empty() && got[0] == original;
  }

  ScratchDirectory scratch_;
  BvmCache* cache_ = nullptr;
  int users_ = 0;
  int data_ = 0;
  int side_ = 0;
  std::vector<int> files_;
};

TEST(BlockCacheSize, CacheSizeOptionGivesChunks) {
  const struct {
    uint32_t cacheSize;
    uint16_t chunks;
  } cases[] = {{0, 0}, {4, 4}, {63, 63}, {64, 1}, {127, 1}, {128, 2}, {8191 * 64, 8191}, {4194304, 8191}};
  for (const auto& c : cases) EXPECT_EQ(bvmChunksForCacheSize(c.cacheSize), c.chunks) << c.cacheSize;
}

TEST_F(BlockCacheTest, OneCacheIsSharedAndCounted) {
  init(2);
  BvmCache* first = cache_;
  init(40);  // a size is taken only when the cache is made
  EXPECT_EQ(cache_, first);
  EXPECT_EQ(mdsGetZizTaskData(zizTaskBlockCache), first);
  release();
  EXPECT_EQ(mdsGetZizTaskData(zizTaskBlockCache), first);
  release();
  EXPECT_EQ(mdsGetZizTaskData(zizTaskBlockCache), nullptr);
}

TEST_F(BlockCacheTest, ReadsSpanPagesAndStopAtTheEnd) {
  makeFile("t.dat", 20000);
  init(4);
  std::vector<unsigned char> got = read(8000, 10000);
  ASSERT_EQ(got.size(), 10000u);
  for (uint32_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], pattern(8000 + i)) << i;
  // Pages 0, 1 and 2 were each loaded whole.
  EXPECT_TRUE(isCached(0));
  EXPECT_TRUE(isCached(1));
  EXPECT_TRUE(isCached(2));
  // The end of the file: the bytes that exist.
  got = read(15000, 10000);
  ASSERT_EQ(got.size(), 5000u);
  EXPECT_EQ(got[4999], pattern(19999));
  EXPECT_TRUE(read(30000, 10).empty());
  EXPECT_EQ(list_->getCount(), 0u);
}

TEST_F(BlockCacheTest, AtTheLimitTheLeastRecentlyUsedPageMakesRoom) {
  makeFile("t.dat", 12 * page);
  init(1);  // eight pages
  for (uint32_t p = 0; p < 8; ++p) read(int64_t(p) * page, 1);
  read(0, 1);  // page 0 is now the most recent; page 1 the least
  read(8 * page, 1);
  EXPECT_TRUE(isCached(0));
  EXPECT_FALSE(isCached(1));
  EXPECT_TRUE(isCached(8));
}

TEST_F(BlockCacheTest, PagesAreReusedInTheOrderOfTheirLastUse) {
  const struct {
    std::vector<uint32_t> uses;     // pages read, in order, after 0 to 7 were loaded
    std::vector<uint32_t> dropped;  // of 0 to 7, after pages 8, 9 and 10 were loaded
  } cases[] = {
      {{}, {0, 1, 2}},
      {{0, 1, 2}, {3, 4, 5}},
      {{3, 0, 5}, {1, 2, 4}},
      {{7, 6, 5, 4, 3, 2, 1, 0}, {7, 6, 5}},
      {{1, 1, 0, 1}, {2, 3, 4}},
  };
  for (const auto& c : cases) {
    makeFile("t.dat", 12 * page);
    init(1);
    for (uint32_t p = 0; p < 8; ++p) read(int64_t(p) * page, 1);
    for (uint32_t p : c.uses) read(int64_t(p) * page, 1);
    for (uint32_t p = 8; p < 11; ++p) read(int64_t(p) * page, 1);
    for (uint32_t p = 0; p < 11; ++p) {
      bool dropped = std::find(c.dropped.begin(), c.dropped.end(), p) != c.dropped.end();
      EXPECT_EQ(isCached(p), !dropped) << "page " << p << " after " << ::testing::PrintToString(c.uses);
    }
    release();
    for (int file : files_) EXPECT_EQ(bosFileClose(file), kvSuccess);
    files_.clear();
  }
}

TEST_F(BlockCacheTest, ACopiedPageAnswersAsTheCacheWould) {
  makeFile("t.dat", 3 * page + 100);
  init(1);
  auto copy = std::make_unique<BvmPageCopy>();
  auto readCopied = [&](int64_t offset, uint32_t length) {
    std::vector<unsigned char> out(length);
    uint32_t got = 0;
    EXPECT_EQ(bvmFileReadCopied(cache_, copy.get(), data_, offset, out.data(), length, &got), kvSuccess);
    out.resize(got);
    return out;
  };
  EXPECT_EQ(readCopied(10, 4), std::vector<unsigned char>({pattern(10), pattern(11), pattern(12), pattern(13)}));
  EXPECT_EQ(copy->cache, cache_);
  // A change behind the cache is not seen while the cache keeps the page.
  changeBehind(20, 0xEE);
  EXPECT_EQ(readCopied(20, 1)[0], pattern(20));
  // A write through the cache is seen at once, through any copy.
  const unsigned char written = 0x5A;
  ASSERT_EQ(bvmFileWrite(cache_, data_, 30, &written, 1), kvSuccess);
  EXPECT_EQ(readCopied(30, 1)[0], written);
  // After a flush the file answers again.
  ASSERT_EQ(bvmFlush(cache_, data_), kvSuccess);
  EXPECT_EQ(readCopied(20, 1)[0], 0xEE);
  // Across two pages, and at the end of the file.
  std::vector<unsigned char> across = readCopied(page - 2, 4);
  ASSERT_EQ(across.size(), 4u);
  EXPECT_EQ(across[3], pattern(page + 1));
  std::vector<unsigned char> tail = readCopied(3 * page + 90, 20);
  ASSERT_EQ(tail.size(), 10u);
  EXPECT_EQ(tail[9], pattern(3 * page + 99));
  EXPECT_TRUE(readCopied(4 * page, 10).empty());
  // A page that another handle has locked is read from the file and not
  // copied (the read across pages 0 and 1 loaded the pages ahead: dropped).
  ASSERT_EQ(bvmFlush(cache_, data_), kvSuccess);
  ASSERT_EQ(bosRegionLock(side_, 0, 2 * page + 500, 10), kvSuccess);
  EXPECT_EQ(readCopied(2 * page + 1, 1)[0], pattern(2 * page + 1));
  EXPECT_EQ(copy->cache, nullptr);
  changeBehind(2 * page + 2, 0xDD);
  EXPECT_EQ(readCopied(2 * page + 2, 1)[0], 0xDD);
  ASSERT_EQ(bosRegionLock(side_, 1, 2 * page + 500, 10), kvSuccess);
  EXPECT_EQ(list_->getCount(), 0u);
}

// A reader that goes on to the page after its copy's loads the pages ahead
// of it at once (at most eight, and half the cache); what it reads is the
// file's bytes throughout, records across two pages and the file's short
// last page included; a lock anywhere in the pages ahead leaves each to be
// read by itself, and the locked one is never loaded.
TEST_F(BlockCacheTest, AReaderGoingOnThroughTheFileLoadsThePagesAhead) {
  const uint64_t size = 20 * page + 100;
  makeFile("t.dat", size);
  init(4);
  auto copy = std::make_unique<BvmPageCopy>();
  // Reads the file in records of 41 bytes from offset on, up to end, and
  // checks each against the file's pattern.
  auto scan = [&](uint64_t from, uint64_t end) {
    for (uint64_t offset = from; offset < end; offset += 41) {
      unsigned char record[41];
      uint32_t got = 0;
      ASSERT_EQ(bvmFileReadCopied(cache_, copy.get(), data_, int64_t(offset), record, 41, &got), kvSuccess);
      ASSERT_EQ(got, uint32_t(std::min<uint64_t>(41, size - offset))) << offset;
      for (uint32_t i = 0; i < got; ++i) ASSERT_EQ(record[i], pattern(offset + i)) << offset + i;
    }
  };
  // The record across pages 0 and 1 brings page 1 in with the run ahead
  // of it (1 to 8), not alone with the run (2 to 9) at the record after.
  scan(0, page + 41);
  for (uint32_t n = 1; n < 9; ++n) EXPECT_TRUE(isCached(n)) << n;
  EXPECT_FALSE(isCached(9));
  scan(page + 41, size);
  EXPECT_TRUE(isCached(20));  // the short last page, loaded with its run
  EXPECT_EQ(list_->getCount(), 0u);

  // A lock in the pages ahead.
  ASSERT_EQ(bvmFlush(cache_, data_), kvSuccess);
  *copy = BvmPageCopy{};
  ASSERT_EQ(bosRegionLock(side_, 0, 5 * page + 300, 10), kvSuccess);
  scan(0, 8 * page);
  EXPECT_FALSE(isCached(5));
  EXPECT_TRUE(isCached(4));
  EXPECT_TRUE(isCached(6));
  changeBehind(5 * page + 7, 0xAB);
  EXPECT_EQ(read(5 * page + 7, 1)[0], 0xAB);
  changeBehind(5 * page + 7, pattern(5 * page + 7));
  ASSERT_EQ(bosRegionLock(side_, 1, 5 * page + 300, 10), kvSuccess);
  EXPECT_EQ(list_->getCount(), 0u);
}

// bvmCopiedBytes answers from a copy exactly where bvmFileReadCopied would
// answer without the cache: the copied page, the whole range within its
// valid bytes, the same file and cache, no write or flush since.
TEST_F(BlockCacheTest, CopiedBytesOnlyWhereTheCopyAnswers) {
  const struct {
    const char* what;
    int64_t offset;
    uint32_t length;
    bool otherFile;
    int change;  // 0 none, 1 a write through the cache, 2 a flush
    bool answered;
  } cases[] = {
      {"within the page", 2 * page + 10, 4, false, 0, true},
      {"the page's last byte", 3 * page - 1, 1, false, 0, true},
      {"across the page's end", 3 * page - 2, 4, false, 0, false},
      {"the page before", 2 * page - 1, 1, false, 0, false},
      {"a page far on", 2 * page + 4 * uint64_t(page) * 0x100000000ull, 1, false, 0, false},
      {"a negative offset", -1, 1, false, 0, false},
      {"another file", 2 * page + 10, 4, true, 0, false},
      {"after a write", 2 * page + 10, 4, false, 1, false},
      {"after a flush", 2 * page + 10, 4, false, 2, false},
  };
  for (const auto& c : cases) {
    makeFile("t.dat", 3 * page + 100);
    init(1);
    auto copy = std::make_unique<BvmPageCopy>();
    unsigned char byte = 0;
    uint32_t got = 0;
    ASSERT_EQ(bvmFileReadCopied(cache_, copy.get(), data_, 2 * page + 3, &byte, 1, &got), kvSuccess);
    ASSERT_EQ(copy->cache, cache_);
    if (c.change == 1) {
      const unsigned char written = 0x5A;
      ASSERT_EQ(bvmFileWrite(cache_, data_, 10, &written, 1), kvSuccess);
    } else if (c.change == 2) {
      ASSERT_EQ(bvmFlush(cache_, data_), kvSuccess);
    }
    const unsigned char* bytes = bvmCopiedBytes(cache_, copy.get(), c.otherFile ? side_ : data_, c.offset, c.length);
    EXPECT_EQ(bytes != nullptr, c.answered) << c.what;
    if (bytes && c.answered) {
      EXPECT_EQ(bytes[0], pattern(uint64_t(c.offset))) << c.what;
    }
    release();
    for (int file : files_) EXPECT_EQ(bosFileClose(file), kvSuccess);
    files_.clear();
  }
  // The end of the file: the last page's valid bytes bound the copy.
  makeFile("t.dat", 3 * page + 100);
  init(1);
  auto copy = std::make_unique<BvmPageCopy>();
  unsigned char byte = 0;
  uint32_t got = 0;
  ASSERT_EQ(bvmFileReadCopied(cache_, copy.get(), data_, 3 * page, &byte, 1, &got), kvSuccess);
  EXPECT_NE(bvmCopiedBytes(cache_, copy.get(), data_, 3 * page + 90, 10), nullptr);
  EXPECT_EQ(bvmCopiedBytes(cache_, copy.get(), data_, 3 * page + 90, 11), nullptr);
  EXPECT_EQ(bvmCopiedBytes(nullptr, copy.get(), data_, 3 * page + 90, 10), nullptr);
}

TEST_F(BlockCacheTest, HintOneLeavesAFullCacheAlone) {
  makeFile("t.dat", 12 * page);
  init(1);
  for (uint32_t p = 0; p < 8; ++p) read(int64_t(p) * page, 1);
  std::vector<unsigned char> got = read(9 * page + 5, 3, 1);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], pattern(9 * page + 5));
  for (uint32_t p = 0; p < 8; ++p) EXPECT_TRUE(isCached(p)) << p;
  EXPECT_FALSE(isCached(9));
}

// A read alone (hint 2) takes a page the cache holds from the cache, and
// reads any other from the file without loading it, even with room to
// spare; a write through the cache is in what it reads either way.
TEST_F(BlockCacheTest, HintTwoReadsAlonePagesTheCacheLacks) {
  makeFile("t.dat", 4 * page);
  init(1);
  read(0, 1);
  const unsigned char text[] = "through";
  ASSERT_EQ(bvmFileWrite(cache_, data_, 2 * page + 7, text, sizeof(text)), kvSuccess);
  for (const uint32_t p : {0u, 2u}) {
    std::vector<unsigned char> got = read(int64_t(p) * page + 7, sizeof(text), 2);
    ASSERT_EQ(got.size(), sizeof(text)) << p;
    EXPECT_EQ(got[0], p == 2 ? text[0] : pattern(p * page + 7)) << p;
  }
  EXPECT_EQ(read(4 * page - 2, 10, 2).size(), 2u);  // the end of the file
  EXPECT_TRUE(isCached(0));
  EXPECT_FALSE(isCached(2));
  EXPECT_FALSE(isCached(3));
}

TEST_F(BlockCacheTest, WritesGoThroughAndNeverLoadPages) {
  makeFile("t.dat", 12 * page);
  init(1);
  for (uint32_t p = 0; p < 8; ++p) read(int64_t(p) * page, 1);
  // Across the end of page 3 into page 4, both cached.
  const unsigned char text[] = "written through";
  ASSERT_EQ(bvmFileWrite(cache_, data_, 4 * page - 5, text, sizeof(text)), kvSuccess);
  unsigned char onDisk[sizeof(text)];
  uint32_t got = 0;
  ASSERT_EQ(bosFileRead(side_, 4 * page - 5, onDisk, sizeof(onDisk), &got), kvSuccess);
  EXPECT_EQ(std::memcmp(onDisk, text, sizeof(text)), 0);
  std::vector<unsigned char> cached = read(4 * page - 5, sizeof(text));
  EXPECT_EQ(std::memcmp(cached.data(), text, sizeof(text)), 0);
  // A page that is not cached stays uncached: loading it would have evicted one.
  ASSERT_EQ(bvmFileWrite(cache_, data_, 10 * page, text, sizeof(text)), kvSuccess);
  for (uint32_t p = 0; p < 8; ++p) EXPECT_TRUE(isCached(p)) << p;
  EXPECT_FALSE(isCached(10));
}

TEST_F(BlockCacheTest, FlushAndCloseDropPages) {
  makeFile("t.dat", 3 * page);
  init(1);
  read(0, 3 * page);
  ASSERT_TRUE(isCached(1));
  EXPECT_EQ(bvmFlush(cache_, data_), kvSuccess);
  EXPECT_FALSE(isCached(1));
  EXPECT_EQ(bvmFileClose(cache_, 0), kvSuccess);
  EXPECT_EQ(bvmFileClose(cache_, data_), kvSuccess);
  files_.erase(files_.begin());
  uint32_t got = 0;
  unsigned char byte;
  EXPECT_EQ(bosFileRead(data_, 0, &byte, 1, &got), kvFailure);  // closed
}

TEST_F(BlockCacheTest, APageLockedByAnotherHandleIsReadFromTheFile) {
  makeFile("t.dat", 2 * page);
  init(1);
  ASSERT_EQ(bosRegionLock(side_, 0, 100, 10), kvSuccess);
  std::vector<unsigned char> got = read(0, 200);
  ASSERT_EQ(got.size(), 200u);
  EXPECT_EQ(got[150], pattern(150));
  EXPECT_EQ(list_->getCount(), 0u);
  ASSERT_EQ(bosRegionLock(side_, 1, 100, 10), kvSuccess);
  EXPECT_FALSE(isCached(0));
  read(0, 1);
  EXPECT_TRUE(isCached(0));  // unlocked, the page is cached again
}

TEST_F(BlockCacheTest, PagesPast512MiBAndPast4GiBKeepTheirOwnBytes) {
  makeFile("sparse.dat", page);
  init(1);
  const int64_t offsets[] = {int64_t(65536) * page, int64_t(65537) * page, (int64_t(1) << 32) + 3 * page};
  unsigned char marks[] = {0x11, 0x22, 0x33};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(bosFileWrite(side_, offsets[i], &marks[i], 1), kvSuccess);
  EXPECT_EQ(read(0, 1)[0], pattern(0));
  for (int i = 0; i < 3; ++i) {
    std::vector<unsigned char> got = read(offsets[i], 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], marks[i]) << offsets[i];
  }
  EXPECT_EQ(read(0, 1)[0], pattern(0));
  EXPECT_EQ(read(page, 1)[0], 0);  // the hole after the first page
}

TEST_F(BlockCacheTest, AWriteBehindAPagesEndLeavesZerosInTheGap) {
  // A page buffer that held other bytes before: the first file's page is
  // dropped and its buffer serves the short file next.
  makeFile("full.dat", page);
  init(1);
  read(0, page);
  EXPECT_EQ(bvmFlush(cache_, data_), kvSuccess);
  makeFile("short.dat", 100);
  read(0, 100);  // cached with 100 valid bytes
  const unsigned char tail[] = {1, 2, 3, 4};
  ASSERT_EQ(bvmFileWrite(cache_, data_, 200, tail, sizeof(tail)), kvSuccess);
  std::vector<unsigned char> got = read(0, 204);
  ASSERT_EQ(got.size(), 204u);
  std::vector<unsigned char> onDisk(204);
  uint32_t n = 0;
  ASSERT_EQ(bosFileRead(side_, 0, onDisk.data(), 204, &n), kvSuccess);
  ASSERT_EQ(n, 204u);
  EXPECT_EQ(got, onDisk);
  for (uint32_t i = 100; i < 200; ++i) ASSERT_EQ(got[i], 0) << i;
}

TEST_F(BlockCacheTest, BadOffsetsAreRefused) {
  makeFile("t.dat", 100);
  init(1);
  unsigned char buffer[4];
  uint32_t got = 7;
  EXPECT_EQ(bvmFileRead(cache_, data_, -1, buffer, 4, &got, 0), kvFailure);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(KvErrorKeeper::getLastErrorNumber(), 1517);
  EXPECT_EQ(bvmFileWrite(cache_, data_, -8192, buffer, 4), kvFailure);
  const int64_t beyond = (int64_t(1) << 32) * page;
  EXPECT_EQ(bvmFileRead(cache_, data_, beyond, buffer, 4, &got, 0), kvFailure);
}

TEST_F(BlockCacheTest, ACacheOfNoPagesReadsAndWritesTheFile) {
  makeFile("t.dat", 2 * page);
  init(0);
  EXPECT_EQ(read(page + 1, 2)[1], pattern(page + 2));
  EXPECT_FALSE(isCached(1));
  const unsigned char byte = 0xAB;
  ASSERT_EQ(bvmFileWrite(cache_, data_, 5, &byte, 1), kvSuccess);
  EXPECT_EQ(read(5, 1)[0], 0xAB);
}

}  // namespace
