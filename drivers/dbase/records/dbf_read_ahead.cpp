// Records read ahead in file order; see dbf_read_ahead.h.
#include "drivers/dbase/records/dbf_read_ahead.h"

#include "drivers/dbase/table/dbf_shared_desc.h"
#include "util/os/bos.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

std::atomic<uint64_t> tableWrites{0};

constexpr uint32_t kNotHeld = 0xFFFFFFFFu;

// Sorts (number << 32 | place) words by number: two passes of a radix sort
// on 13 bits each, as record numbers are below 2^26.
void sortByNumber(std::vector<uint64_t>* pairs) {
  constexpr uint32_t bits = 13, buckets = 1u << bits;
  std::vector<uint64_t> other(pairs->size());
  std::vector<uint32_t> counts(buckets);
  std::vector<uint64_t>* from = pairs;
  std::vector<uint64_t>* to = &other;
  for (uint32_t shift = 32; shift < 32 + 2 * bits; shift += bits) {
    std::fill(counts.begin(), counts.end(), 0u);
    for (uint64_t pair : *from) ++counts[(pair >> shift) & (buckets - 1)];
    uint32_t total = 0;
    for (uint32_t& count : counts) {
      const uint32_t here = count;
      count = total;
      total += here;
    }
    for (uint64_t pair : *from) (*to)[counts[(pair >> shift) & (buckets - 1)]++] = pair;
    std::swap(from, to);
  }
}

}  // namespace

void dbfNoteTableWrite() { tableWrites.fetch_add(1, std::memory_order_relaxed); }

uint64_t dbfTableWrites() { return tableWrites.load(std::memory_order_relaxed); }

void DbfReadAhead::clear() {
  asked_.clear();
  placeOf_.clear();
  numbers_.clear();
  held_.clear();
  next_ = 0;
}

KvStatus DbfReadAhead::load(const DbfSharedDesc* table, const uint32_t* numbers, uint32_t count, uint32_t* taken) {
  clear();
  *taken = count;
  recordLength_ = table->getRecordLength();
  if (count == 0 || recordLength_ == 0) return kvSuccess;
  const uint32_t most = dbfReadAheadBytes / recordLength_;
  if (count > most) count = most ? most : 1;
  *taken = count;
  writes_ = dbfTableWrites();

  // The distinct numbers in ascending order, each asked-for place knowing
  // its image: (number, place) pairs sorted by number.
  std::vector<uint64_t> pairs;
  pairs.reserve(count);
  for (uint32_t k = 0; k < count; ++k)
    if (numbers[k]) pairs.push_back(uint64_t(numbers[k]) << 32 | k);
  sortByNumber(&pairs);
  asked_.assign(numbers, numbers + count);
  placeOf_.assign(count, kNotHeld);
  numbers_.reserve(pairs.size());
  for (uint64_t pair : pairs) {
    const uint32_t number = uint32_t(pair >> 32);
    if (numbers_.empty() || numbers_.back() != number) numbers_.push_back(number);
    placeOf_[uint32_t(pair)] = uint32_t(numbers_.size() - 1);
  }
  held_.assign(numbers_.size(), 0);
  const size_t imageBytes = numbers_.size() * size_t(recordLength_);
  if (imageBytes > imageBytes_) {
    images_.reset(new uint8_t[imageBytes]);
    imageBytes_ = imageBytes;
  }
  if (!piece_) piece_.reset(new uint8_t[dbfReadAheadPieceBytes]);
  if (readImages(table) != kvSuccess) {
    clear();
    return kvFailure;
  }
  return kvSuccess;
}

// Reads the images in ascending order, one piece for each run of records
// that lie close together.
KvStatus DbfReadAhead::readImages(const DbfSharedDesc* table) {
  const int file = table->getDataHandle();
  const size_t distinct = numbers_.size();
  for (size_t first = 0; first < distinct;) {
    const uint64_t start = table->recordOffset(numbers_[first]);
    size_t last = first;
    while (last + 1 < distinct) {
      const uint64_t end = table->recordOffset(numbers_[last]) + recordLength_;
      const uint64_t next = table->recordOffset(numbers_[last + 1]);
      if (next - end > dbfReadAheadGapBytes || next + recordLength_ - start > dbfReadAheadPieceBytes) break;
      ++last;
    }
    const uint32_t length = uint32_t(table->recordOffset(numbers_[last]) + recordLength_ - start);
    // A record alone goes straight to its image.
    uint8_t* into = last != first ? piece_.get() : images_.get() + first * recordLength_;
    uint32_t got = 0;
    if (bosFileRead(file, int64_t(start), into, length, &got) != kvSuccess) return kvFailure;
    for (size_t u = first; u <= last; ++u) {
      const uint64_t at = table->recordOffset(numbers_[u]) - start;
      // A record the file ends inside is left to readRecord, which tells
      // it apart.
      if (at + recordLength_ > got) break;
      if (last != first) std::memcpy(images_.get() + u * recordLength_, piece_.get() + at, recordLength_);
      held_[u] = 1;
    }
    first = last + 1;
  }
  return kvSuccess;
}

bool DbfReadAhead::take(uint32_t n, unsigned char* buffer) {
  if (asked_.empty()) return false;
  if (dbfTableWrites() != writes_) {
    clear();
    return false;
  }
  uint32_t place = kNotHeld;
  if (next_ < asked_.size() && asked_[next_] == n) {
    place = placeOf_[next_++];
    // The images lie in file order and are asked for in another: the one
    // asked for dbfReadAheadPrefetch places on is fetched into the cache
    // now, so that its copy does not wait for memory.
    const size_t ahead = size_t(next_) + dbfReadAheadPrefetch;
    if (ahead < asked_.size() && placeOf_[ahead] != kNotHeld) {
      const uint8_t* image = images_.get() + size_t(placeOf_[ahead]) * recordLength_;
      __builtin_prefetch(image);
      __builtin_prefetch(image + recordLength_ - 1);
    }
  } else {
    auto found = std::lower_bound(numbers_.begin(), numbers_.end(), n);
    if (found != numbers_.end() && *found == n) place = uint32_t(found - numbers_.begin());
  }
  if (place == kNotHeld || !held_[place]) return false;
  std::memcpy(buffer, images_.get() + size_t(place) * recordLength_, recordLength_);
  return true;
}
