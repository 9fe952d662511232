// The block cache: recently read 8 KB pages of data files, kept in memory
// and shared by every connection and file of the process (one cache, in
// ziz-task slot 4).
//
// Reads are served from cached pages; writes go to the file at once and then
// update the cached copies (write-through), so the cache never holds a change
// that the file lacks and dropping a page never writes. Memory is taken in
// 64 KB chunks of 8 pages, up to the limit set when the cache is made; at the
// limit the least recently used page is reused.
//
// A file's pages must be dropped (bvmFlush or bvmFileClose) before its file
// number is closed or reused, or later reads could see the other file's
// pages. A page whose range another handle has locked is never loaded: such
// reads go to the file, as they did where reading a locked range failed.
#pragma once

#include "util/kv_types.h"

struct BvmCache;

enum : uint32_t {
  bvmPageBytes = 8192,
  bvmPagesPerChunk = 8,  // one 64 KB chunk
  // Pages are counted in 16 bits with 0xFFFF meaning none: at most 8191
  // chunks (65528 pages, 512 MiB).
  bvmMaxChunks = 8191,
};

// The chunks for the file drivers' connection option CacheSize: a value
// above 63 is taken as kilobytes and divided by 64; the result is held to
// bvmMaxChunks. (The option's default, 4, is the caller's.)
KV_UTIL_API uint16_t bvmChunksForCacheSize(uint32_t cacheSize);

// Counts one more user of the process's cache and returns it, making it
// when there is none (chunks at most bvmMaxChunks; 0 makes a cache that
// holds no page). When a cache exists, chunks is ignored. Null when memory
// runs out (nothing is kept then).
KV_UTIL_API BvmCache* bvmInit(uint16_t chunks);
// Counts one user less; the last one frees the cache and clears the slot.
KV_UTIL_API void bvmTerm(BvmCache* cache);

// Reads up to length bytes at offset into buffer; read receives the count,
// less than length only at the end of the file. hint 1 asks not to displace
// cached pages: at the limit, pages that are not cached are read from the
// file. hint 2 is a read that no other read is to share (one record looked
// up by key): bytes on a page the cache does not hold are read from the
// file alone, and no page is loaded. Offsets are byte offsets from 0; pages
// are numbered in 32 bits. A null cache reads the file directly.
KV_UTIL_API KvStatus bvmFileRead(BvmCache* cache, int file, int64_t offset, void* buffer,
                                 uint32_t length, uint32_t* read, int hint);
// A reader's own copy of one page that the cache holds, for a reader that
// goes through a file record by record (a scan): see bvmFileReadCopied.
// Plain data; a zeroed copy (cache null) holds no page.
struct BvmPageCopy {
  const BvmCache* cache;
  const uint64_t* cacheGeneration;  // the cache's count of writes and flushes
  uint64_t generation;              // its value when the copy was made
  int file;
  uint32_t pageNo;
  uint32_t validBytes;
  unsigned char bytes[bvmPageBytes];
};

// The bytes that answer a read of length bytes at offset of file from the
// copy, as bvmFileReadCopied answers it without the cache's lock: null
// unless the copy is of that page of cache, holds the whole range, and
// nothing was written or flushed through the cache since it was made. A
// reader calls it on every record, so it is inline; the cache must still
// be in use (the reader's connection keeps it).
inline const unsigned char* bvmCopiedBytes(const BvmCache* cache, const BvmPageCopy* copy, int file, int64_t offset,
                                           uint32_t length) {
  if (copy->cache != cache || !cache || copy->file != file || offset < 0) return nullptr;
  const uint64_t inPage = uint64_t(offset) % bvmPageBytes;
  if (uint64_t(offset) / bvmPageBytes != copy->pageNo || inPage + length > copy->validBytes) return nullptr;
  if (copy->generation != __atomic_load_n(copy->cacheGeneration, __ATOMIC_ACQUIRE)) return nullptr;
  return copy->bytes + inPage;
}

// bvmFileRead with hint 0, through a reader's copy: a range that lies in
// the copied page, while nothing was written or flushed through the cache
// since the copy was made, is answered from the copy without the cache's
// lock (the lock per record was a good part of a scan). Any other read
// goes through the cache, and when the cache answers it from one of its
// pages, the reader's copy takes that page for the next reads. The answer
// is the cache's as long as it kept the page; a page another handle has
// locked is read from the file and never copied.
KV_UTIL_API KvStatus bvmFileReadCopied(BvmCache* cache, BvmPageCopy* copy, int file, int64_t offset, void* buffer,
                                       uint32_t length, uint32_t* read);
// Writes to the file, then copies the bytes into the cached pages they
// touch (pages are never loaded for a write). A page that the write extends
// grows; a gap between its valid bytes and the write reads as zeros, as the
// file's hole does. On failure the cache is unchanged.
KV_UTIL_API KvStatus bvmFileWrite(BvmCache* cache, int file, int64_t offset, const void* buffer,
                                  uint32_t length);
// Drops every cached page of the file (nothing is written); 0.
KV_UTIL_API KvStatus bvmFlush(BvmCache* cache, int file);
// File 0 does nothing; else bvmFlush and bosFileClose, and its result.
KV_UTIL_API KvStatus bvmFileClose(BvmCache* cache, int file);
