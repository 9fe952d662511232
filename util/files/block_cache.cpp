// The block cache; see block_cache.h.
//
// Page descriptor (16 bytes, one per page the limit allows):
//   offset 0   uint32  file number, 0 = free
//   offset 4   uint32  page number (byte offset / 8192); 32 bits, so that
//                      pages past 512 MiB never alias those below
//   offset 8   uint16  valid bytes: what the page's read returned, less than
//                      8192 only at the end of the file
//   offset 10  uint16  link: next descriptor of its hash chain or of the
//                      free list, 0xFFFF at the end
//   offset 12  uint16  older: the next less recently used page, 0xFFFF for
//                      the least recently used
//   offset 14  uint16  newer: the next more recently used page, 0xFFFF for
//                      the most recently used
// Descriptor i's page lives in chunk i / 8 at byte (i mod 8) * 8192.
// Descriptors are made 8 at a time, as chunks are taken.
//
// Hash of (file, page): (M[file mod 16] * (page + 1) + file) mod 97.
//
// Recency: the pages that hold data are on one list in order of use, from
// the most recent (newest) to the least (oldest); a use moves its page to
// the front, and the page to reuse is the one at the back. Free pages are
// on no list. Finding the page to reuse is so one step, whatever the size
// of the cache.
//
// Copies: a reader may keep its own copy of the last page it read
// (BvmPageCopy). The cache counts every change of what it would answer
// (a write, a flush) in its generation; a copy made at the current
// generation answers as the cache would, without the cache's lock.
#include "util/files/block_cache.h"

#include "util/os/bos.h"
#include "util/error_mark.h"
#include "util/memory/ram.h"
#include "util/resource.h"
#include "util/locks/semaphore.h"
#include "util/util_message_ids.h"
#include "util/os/zizdata.h"

#include <cstring>

namespace {

constexpr uint16_t noIndex = 0xFFFF;
constexpr uint32_t bucketCount = 97;
constexpr uint32_t hashMultipliers[16] = {13, 61, 29, 43, 17, 67, 31, 47, 19, 71, 37, 53, 23, 73, 41, 59};

struct BvmPage {
  uint32_t file;
  uint32_t pageNo;
  uint16_t validBytes;
  uint16_t link;
  uint16_t older;
  uint16_t newer;
};
static_assert(sizeof(BvmPage) == 16, "a page costs 16 bytes of bookkeeping");

}  // namespace

struct BvmCache {
  // Counts the writes and flushes: read and written with atomic operations,
  // changed under the lock.
  uint64_t generation;
  KvSemaphore* lock;  // holder word of the cache's lock, made on first use
  uint32_t refCount;
  uint16_t pageLimit;
  uint16_t pagesMade;  // a multiple of 8
  uint16_t freeList;
  uint16_t newest;  // the ends of the recency list, 0xFFFF when it is empty
  uint16_t oldest;
  BvmPage* pages;      // room for pageLimit descriptors
  uint16_t buckets[bucketCount];
  unsigned char** chunks;  // pageLimit / 8 slots
};

namespace {

uint32_t bucketOf(uint32_t file, uint32_t pageNo) {
  uint64_t mixed = uint64_t(hashMultipliers[file % 16]) * (uint64_t(pageNo) + 1) + file;
  return uint32_t(mixed % bucketCount);
}

unsigned char* pageData(BvmCache* cache, uint16_t index) {
  return cache->chunks[index / bvmPagesPerChunk] + (index % bvmPagesPerChunk) * bvmPageBytes;
}

// Takes descriptor index off the recency list.
void unlinkFromRecency(BvmCache* cache, uint16_t index) {
  BvmPage& page = cache->pages[index];
  if (page.older != noIndex) cache->pages[page.older].newer = page.newer;
  else cache->oldest = page.newer;
  if (page.newer != noIndex) cache->pages[page.newer].older = page.older;
  else cache->newest = page.older;
  page.older = noIndex;
  page.newer = noIndex;
}

// Puts descriptor index, which is on no list, at the front of the recency list.
void linkAsNewest(BvmCache* cache, uint16_t index) {
  BvmPage& page = cache->pages[index];
  page.older = cache->newest;
  page.newer = noIndex;
  if (cache->newest != noIndex) cache->pages[cache->newest].newer = index;
  else cache->oldest = index;
  cache->newest = index;
}

// A use of a page that holds data: it becomes the most recently used.
void touch(BvmCache* cache, uint16_t index) {
  if (cache->newest == index) return;
  unlinkFromRecency(cache, index);
  linkAsNewest(cache, index);
}

void advanceGeneration(BvmCache* cache) { __atomic_add_fetch(&cache->generation, 1, __ATOMIC_RELEASE); }

// Takes descriptor index out of its hash chain.
void unlinkFromChain(BvmCache* cache, uint16_t index) {
  BvmPage& page = cache->pages[index];
  uint16_t* link = &cache->buckets[bucketOf(page.file, page.pageNo)];
  while (*link != noIndex) {
    if (*link == index) {
      *link = page.link;
      return;
    }
    link = &cache->pages[*link].link;
  }
}

// Takes a page that holds data off the recency list and onto the free list.
void makeFree(BvmCache* cache, uint16_t index) {
  unlinkFromRecency(cache, index);
  BvmPage& page = cache->pages[index];
  page.file = 0;
  page.link = cache->freeList;
  cache->freeList = index;
}

// Whether a page to be loaded would find no descriptor: none is free and
// none can be made, and hint 1 (or a cache of no pages) forbids reusing one.
bool noRoomFor(const BvmCache* cache, int hint) {
  return cache->freeList == noIndex && cache->pagesMade >= cache->pageLimit && (hint == 1 || cache->pagesMade == 0);
}

// Makes a free descriptor available. room receives 0 when there is none
// (at the limit with hint 1, or a cache of no pages).
KvStatus makeRoom(BvmCache* cache, int hint, int* room) {
  *room = 1;
  if (cache->freeList != noIndex) return kvSuccess;
  if (noRoomFor(cache, hint)) {
    *room = 0;
    return kvSuccess;
  }
  if (cache->pagesMade < cache->pageLimit) {
    auto* chunk = static_cast<unsigned char*>(ramAlloc64K());
    if (!chunk) return kvFailure;
    cache->chunks[cache->pagesMade / bvmPagesPerChunk] = chunk;
    for (uint16_t i = bvmPagesPerChunk; i > 0; --i) {
      uint16_t index = uint16_t(cache->pagesMade + i - 1);
      cache->pages[index] = BvmPage{0, 0, 0, cache->freeList, noIndex, noIndex};
      cache->freeList = index;
    }
    cache->pagesMade = uint16_t(cache->pagesMade + bvmPagesPerChunk);
    return kvSuccess;
  }
  uint16_t victim = cache->oldest;
  unlinkFromChain(cache, victim);
  makeFree(cache, victim);
  return kvSuccess;
}

// Finds the page (file, pageNo), loading it when create is set. found is
// null when the page is not held and is not to be loaded, when there is no
// room for it, or when another handle holds a lock on its range (the caller
// then reads the file directly). Called under the cache's lock.
KvStatus findPage(BvmCache* cache, int file, uint32_t pageNo, int create, int hint, BvmPage** found) {
  *found = nullptr;
  uint32_t fileNo = uint32_t(file);
  uint32_t bucket = bucketOf(fileNo, pageNo);
  for (uint16_t i = cache->buckets[bucket]; i != noIndex; i = cache->pages[i].link) {
    BvmPage& page = cache->pages[i];
    if (page.file == fileNo && page.pageNo == pageNo) {
      touch(cache, i);
      *found = &page;
      return kvSuccess;
    }
  }
  // A page that would find no room, or that a read alone would not share,
  // is read directly anyway: its locks need not be asked about (a read by
  // identifier in sorted order would pay a system call for each record).
  if (!create || cache->pageLimit == 0 || hint == 2 || noRoomFor(cache, hint)) return kvSuccess;

  int64_t pageOffset = int64_t(pageNo) * bvmPageBytes;
  KvErrorMark mark;
  // Linux locks do not make reads fail: a page with a range another handle
  // has locked is left to direct reads, as a refused read left it.
  int locked = 0;
  if (pageOffset <= int64_t(0xFFFFFFFFu - bvmPageBytes) &&
      bosRegionTest(file, uint32_t(pageOffset), bvmPageBytes, &locked) != kvSuccess) {
    mark.dropNew();
    locked = 0;
  }
  if (locked) return kvSuccess;

  int room = 0;
  if (makeRoom(cache, hint, &room) != kvSuccess) return kvFailure;
  if (!room) return kvSuccess;
  uint16_t index = cache->freeList;
  uint32_t got = 0;
  if (bosFileRead(file, pageOffset, pageData(cache, index), bvmPageBytes, &got) != kvSuccess) {
    if (mark.newestNumber() != kvMsgAccessDenied) return kvFailure;
    mark.dropNew();
    return kvSuccess;
  }
  BvmPage& page = cache->pages[index];
  cache->freeList = page.link;
  page.file = fileNo;
  page.pageNo = pageNo;
  page.validBytes = uint16_t(got);
  page.link = cache->buckets[bucket];
  cache->buckets[bucket] = index;
  linkAsNewest(cache, index);
  *found = &page;
  return kvSuccess;
}

// The most pages a scan's read-ahead loads at once (one chunk's worth),
// and at most half the cache, so that a run never pushes out all of what
// other readers use.
uint32_t runPagesFor(const BvmCache* cache) {
  const uint32_t half = cache->pageLimit / 2u;
  return half < uint32_t(bvmPagesPerChunk) ? half : uint32_t(bvmPagesPerChunk);
}

// Loads the pages of file from pageNo on (from pageNo + 1 when the cache
// holds pageNo: a record across two pages loads the second before the
// scan reaches it) that the cache does not hold, up to runPagesFor, with
// one lock probe and one read for them all: a scan that goes on to the
// page after its last finds the pages it reads next already loaded,
// instead of a probe and a read for each. Nothing is loaded when another
// handle holds a lock anywhere in the run's range (each page is then left
// to findPage, which probes it alone), nor beyond the end of the file.
// Called under the cache's lock.
KvStatus loadRun(BvmCache* cache, int file, uint32_t pageNo) {
  const uint32_t fileNo = uint32_t(file);
  auto held = [&](uint32_t n) {
    for (uint16_t i = cache->buckets[bucketOf(fileNo, n)]; i != noIndex; i = cache->pages[i].link)
      if (cache->pages[i].file == fileNo && cache->pages[i].pageNo == n) return true;
    return false;
  };
  if (held(pageNo)) {
    if (pageNo == 0xFFFFFFFFu) return kvSuccess;
    ++pageNo;
  }
  uint32_t count = 0;
  const uint32_t most = runPagesFor(cache);
  while (count < most && pageNo + count >= pageNo && !held(pageNo + count)) ++count;
  const int64_t runOffset = int64_t(pageNo) * bvmPageBytes;
  const uint64_t runBytes = uint64_t(count) * bvmPageBytes;
  if (count < 2 || uint64_t(runOffset) + runBytes > 0xFFFFFFFFu) return kvSuccess;
  KvErrorMark mark;
  int locked = 0;
  if (bosRegionTest(file, uint32_t(runOffset), uint32_t(runBytes), &locked) != kvSuccess) {
    mark.dropNew();
    return kvSuccess;
  }
  if (locked) return kvSuccess;
  uint16_t taken[bvmPagesPerChunk];
  unsigned char* data[bvmPagesPerChunk];
  uint32_t have = 0;
  for (; have < count; ++have) {
    int room = 0;
    if (makeRoom(cache, 0, &room) != kvSuccess || !room) break;
    taken[have] = cache->freeList;
    cache->freeList = cache->pages[taken[have]].link;
    data[have] = pageData(cache, taken[have]);
  }
  uint32_t got = 0;
  KvStatus status = have >= 2 ? bosFileReadPieces(file, runOffset, data, have, bvmPageBytes, &got) : kvSuccess;
  if (status != kvSuccess && mark.newestNumber() == kvMsgAccessDenied) {
    mark.dropNew();
    status = kvSuccess;
    got = 0;
  }
  for (uint32_t i = 0; i < have; ++i) {
    const uint64_t start = uint64_t(i) * bvmPageBytes;
    if (status != kvSuccess || got <= start) {
      // Not read (or nothing there): back to the free list.
      cache->pages[taken[i]].file = 0;
      cache->pages[taken[i]].link = cache->freeList;
      cache->freeList = taken[i];
      continue;
    }
    const uint64_t valid = got - start < uint64_t(bvmPageBytes) ? got - start : uint64_t(bvmPageBytes);
    BvmPage& page = cache->pages[taken[i]];
    const uint32_t bucket = bucketOf(fileNo, pageNo + i);
    page.file = fileNo;
    page.pageNo = pageNo + i;
    page.validBytes = uint16_t(valid);
    page.link = cache->buckets[bucket];
    cache->buckets[bucket] = taken[i];
    linkAsNewest(cache, taken[i]);
  }
  return status;
}

// Offsets from 0 whose last byte lies on a page that 32 bits can number.
KvStatus checkRange(int64_t offset, uint32_t length) {
  const uint64_t limit = (uint64_t(0xFFFFFFFFu) + 1) * bvmPageBytes;
  if (offset < 0 || uint64_t(offset) + length > limit) {
    addResourceError(kvMsgInvalidParameter);
    return kvFailure;
  }
  return kvSuccess;
}

void freeCache(BvmCache* cache) {
  if (cache->chunks) {
    for (uint16_t i = 0; i < cache->pagesMade / bvmPagesPerChunk; ++i) ramFree64K(cache->chunks[i]);
  }
  ramFree(cache->chunks);
  ramFree(cache->pages);
  // The lock's destructor clears the holder word, which lives in the cache.
  if (reinterpret_cast<uintptr_t>(cache->lock) > 1) delete cache->lock;
  ramFree(cache);
}

}  // namespace

uint16_t bvmChunksForCacheSize(uint32_t cacheSize) {
  uint32_t chunks = cacheSize > 63 ? cacheSize / 64 : cacheSize;
  return uint16_t(chunks < bvmMaxChunks ? chunks : bvmMaxChunks);
}

BvmCache* bvmInit(uint16_t chunks) {
  KvLazyLockGuard guard(&bvmSemaphore);
  auto* cache = static_cast<BvmCache*>(mdsGetZizTaskData(zizTaskBlockCache));
  if (!cache) {
    if (chunks > bvmMaxChunks) chunks = bvmMaxChunks;
    cache = static_cast<BvmCache*>(ramAllocZ(sizeof(BvmCache)));
    if (!cache) return nullptr;
    cache->pageLimit = uint16_t(chunks * bvmPagesPerChunk);
    cache->freeList = noIndex;
    cache->newest = noIndex;
    cache->oldest = noIndex;
    // Each cache counts its generations in a range of its own, so that a
    // copy made from a cache that is gone never passes for one of a new
    // cache made at the same address.
    static uint64_t cachesMade = 0;
    cache->generation = ++cachesMade << 40;
    for (uint16_t& bucket : cache->buckets) bucket = noIndex;
    if (chunks) {
      cache->pages = static_cast<BvmPage*>(ramAllocZ(uint32_t(cache->pageLimit) * sizeof(BvmPage)));
      cache->chunks = static_cast<unsigned char**>(ramAllocZ(uint32_t(chunks) * sizeof(unsigned char*)));
      if (!cache->pages || !cache->chunks) {
        freeCache(cache);
        return nullptr;
      }
    }
    mdsSetZizTaskData(zizTaskBlockCache, cache);
  }
  ++cache->refCount;
  return cache;
}

void bvmTerm(BvmCache* cache) {
  if (!cache) return;
  KvLazyLockGuard guard(&bvmSemaphore);
  if (cache->refCount > 1) {
    --cache->refCount;
    return;
  }
  if (mdsGetZizTaskData(zizTaskBlockCache) == cache) mdsSetZizTaskData(zizTaskBlockCache, nullptr);
  freeCache(cache);
}

namespace {

// Reads part bytes at position, all within one page, under the cache's lock:
// from the cached page when it holds them, else from the file. served
// receives the page that answered, null when the file did.
KvStatus readWithinPage(BvmCache* cache, int file, uint64_t position, unsigned char* out, uint32_t part, int hint,
                        uint32_t* got, const BvmPage** served) {
  *got = 0;
  *served = nullptr;
  const uint32_t pageNo = uint32_t(position / bvmPageBytes);
  const uint32_t inPage = uint32_t(position % bvmPageBytes);
  BvmPage* page = nullptr;
  if (findPage(cache, file, pageNo, 1, hint, &page) != kvSuccess) return kvFailure;
  if (page && page->validBytes >= inPage + part) {
    std::memcpy(out, pageData(cache, uint16_t(page - cache->pages)) + inPage, part);
    *got = part;
    *served = page;
    return kvSuccess;
  }
  return bosFileRead(file, int64_t(position), out, part, got);
}

}  // namespace

KvStatus bvmFileRead(BvmCache* cache, int file, int64_t offset, void* buffer, uint32_t length,
                     uint32_t* read, int hint) {
  uint32_t total = 0;
  if (read) *read = 0;
  if (checkRange(offset, length) != kvSuccess) return kvFailure;
  if (!cache) {
    KvStatus status = bosFileRead(file, offset, buffer, length, &total);
    if (read) *read = total;
    return status;
  }
  KvLazyLockGuard guard(&cache->lock);
  auto* out = static_cast<unsigned char*>(buffer);
  uint64_t position = uint64_t(offset);
  while (total < length) {
    uint32_t part = bvmPageBytes - uint32_t(position % bvmPageBytes);
    if (part > length - total) part = length - total;
    uint32_t got = 0;
    const BvmPage* served = nullptr;
    if (readWithinPage(cache, file, position, out + total, part, hint, &got, &served) != kvSuccess) return kvFailure;
    total += got;
    if (read) *read = total;
    if (got < part) break;
    position += part;
  }
  if (read) *read = total;
  return kvSuccess;
}

KvStatus bvmFileReadCopied(BvmCache* cache, BvmPageCopy* copy, int file, int64_t offset, void* buffer,
                           uint32_t length, uint32_t* read) {
  const uint64_t inPage = offset >= 0 ? uint64_t(offset) % bvmPageBytes : 0;
  if (!cache || !copy || cache->pageLimit == 0 || inPage + length > bvmPageBytes) {
    // A record that runs from the copy's page onto the next: the reader
    // goes on through the file, so the pages ahead come in now, in one run
    // with the next page, instead of the next page alone here and the run
    // at the record after it (a lock probe and a read fewer).
    if (cache && copy && cache->pageLimit != 0 && offset >= 0 && inPage + length > bvmPageBytes &&
        copy->cache == cache && copy->file == file && uint64_t(offset) / bvmPageBytes == copy->pageNo) {
      KvLazyLockGuard guard(&cache->lock);
      if (guard.isLocked() && loadRun(cache, file, copy->pageNo) != kvSuccess) return kvFailure;
    }
    return bvmFileRead(cache, file, offset, buffer, length, read, 0);
  }
  if (read) *read = 0;
  if (checkRange(offset, length) != kvSuccess) return kvFailure;
  const uint32_t pageNo = uint32_t(uint64_t(offset) / bvmPageBytes);
  if (const unsigned char* copied = bvmCopiedBytes(cache, copy, file, offset, length)) {
    std::memcpy(buffer, copied, length);
    if (read) *read = length;
    return kvSuccess;
  }
  KvLazyLockGuard guard(&cache->lock);
  // A reader that goes on to the page after the one its copy holds reads
  // on through the file: the pages ahead are loaded together.
  const bool onward = copy->cache == cache && copy->file == file && copy->pageNo + 1 == pageNo;
  copy->cache = nullptr;
  if (onward && guard.isLocked() && loadRun(cache, file, pageNo) != kvSuccess) return kvFailure;
  uint32_t got = 0;
  const BvmPage* served = nullptr;
  if (readWithinPage(cache, file, uint64_t(offset), static_cast<unsigned char*>(buffer), length, 0, &got, &served) !=
      kvSuccess)
    return kvFailure;
  if (read) *read = got;
  // A page read while the lock could not be made is not the cache's to copy.
  if (served && guard.isLocked()) {
    std::memcpy(copy->bytes, pageData(cache, uint16_t(served - cache->pages)), served->validBytes);
    copy->cache = cache;
    copy->cacheGeneration = &cache->generation;
    copy->generation = __atomic_load_n(&cache->generation, __ATOMIC_RELAXED);
    copy->file = file;
    copy->pageNo = pageNo;
    copy->validBytes = served->validBytes;
  }
  return kvSuccess;
}

KvStatus bvmFileWrite(BvmCache* cache, int file, int64_t offset, const void* buffer, uint32_t length) {
  if (checkRange(offset, length) != kvSuccess) return kvFailure;
  if (!cache) return bosFileWrite(file, offset, buffer, length);
  KvLazyLockGuard guard(&cache->lock);
  advanceGeneration(cache);
  if (bosFileWrite(file, offset, buffer, length) != kvSuccess) return kvFailure;
  const auto* in = static_cast<const unsigned char*>(buffer);
  uint64_t position = uint64_t(offset);
  uint32_t done = 0;
  while (done < length) {
    uint32_t pageNo = uint32_t(position / bvmPageBytes);
    uint32_t inPage = uint32_t(position % bvmPageBytes);
    uint32_t part = bvmPageBytes - inPage;
    if (part > length - done) part = length - done;
    BvmPage* page = nullptr;
    if (findPage(cache, file, pageNo, 0, 0, &page) != kvSuccess) return kvFailure;
    if (page) {
      unsigned char* data = pageData(cache, uint16_t(page - cache->pages));
      // The file reads zeros in a gap that the write leaves behind its end.
      if (inPage > page->validBytes) std::memset(data + page->validBytes, 0, inPage - page->validBytes);
      std::memcpy(data + inPage, in + done, part);
      if (inPage + part > page->validBytes) page->validBytes = uint16_t(inPage + part);
    }
    position += part;
    done += part;
  }
  return kvSuccess;
}

KvStatus bvmFlush(BvmCache* cache, int file) {
  if (!cache || file == 0) return kvSuccess;
  KvLazyLockGuard guard(&cache->lock);
  advanceGeneration(cache);
  uint32_t fileNo = uint32_t(file);
  for (uint16_t& head : cache->buckets) {
    uint16_t* link = &head;
    while (*link != noIndex) {
      uint16_t index = *link;
      if (cache->pages[index].file == fileNo) {
        *link = cache->pages[index].link;
        makeFree(cache, index);
      } else {
        link = &cache->pages[index].link;
      }
    }
  }
  return kvSuccess;
}

KvStatus bvmFileClose(BvmCache* cache, int file) {
  if (file == 0) return kvSuccess;
  KvStatus flushed = bvmFlush(cache, file);
  KvStatus closed = bosFileClose(file);
  return flushed == kvSuccess ? closed : kvFailure;
}
