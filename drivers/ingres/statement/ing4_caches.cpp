// The query and describe caches; see ing4_caches.h.
#include "drivers/ingres/statement/ing4_caches.h"

#include <cstdio>

// Example: an id of 7 gives id1 18060, id2 4101, "C7" and "S7". Even -32768 fits in the 12-byte
// names.
Ing4CursorBlock ing4MakeCursorBlock(int16_t id) {
  Ing4CursorBlock block;
  block.id = id;
  block.id1 = id + 18053;
  block.id2 = id + 4094;
  std::snprintf(block.cursorName, sizeof(block.cursorName), "C%d", int(id));
  std::snprintf(block.statementName, sizeof(block.statementName), "S%d", int(id));
  return block;
}

// Only the first entry with the text counts, so while it is in use any later entry with the same
// text is never handed out. The size test first skips most texts without comparing their bytes.
bool Ing4QueryCache::acquire(const std::string& text, const void* user, Hit* hit) {
  for (Entry& entry : entries_) {
    if (entry.text.size() != text.size() || entry.text != text) continue;
    if (entry.user) return false;
    entry.user = user;
    hit->kind = entry.kind;
    hit->columns = entry.columns;
    hit->block = entry.block;
    return true;
  }
  return false;
}

bool Ing4QueryCache::contains(const std::string& text) const {
  for (const Entry& entry : entries_)
    if (entry.text == text) return true;
  return false;
}

// A capacity of 0 keeps nothing. When the cache is full, the oldest entry goes even if a statement
// uses it; that statement then keeps its id, by drop's rule.
void Ing4QueryCache::add(const std::string& text, int kind, const Ing4Description& columns,
                         const Ing4CursorBlock& block, const void* user) {
  if (capacity_ == 0) return;
  while (entries_.size() >= capacity_) drop(0);
  Entry entry;
  entry.text = text;
  entry.kind = kind;
  entry.columns = columns;
  entry.block = block;
  entry.user = user;
  entries_.push_back(std::move(entry));
}

// Clears only the first entry held by user.
bool Ing4QueryCache::release(const void* user) {
  for (Entry& entry : entries_) {
    if (entry.user != user) continue;
    entry.user = nullptr;
    return true;
  }
  return false;
}

// The front of entries_ is the oldest, so the first entry not in use is the one dropped.
bool Ing4QueryCache::dropOldestUnused() {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].user) continue;
    drop(i);
    return true;
  }
  return false;
}

void Ing4QueryCache::clear() {
  while (!entries_.empty()) drop(0);
}

void Ing4QueryCache::drop(size_t index) {
  // An entry in use leaves its id to the statement that uses it.
  if (!entries_[index].user && pool_) pool_->give(entries_[index].block.id);
  entries_.erase(entries_.begin() + std::ptrdiff_t(index));
}

// The cache does not replace an existing key, so find returns the oldest description held for it.
const Ing4Description* Ing4DescribeCache::find(const std::string& key) const {
  for (const auto& entry : entries_)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

void Ing4DescribeCache::add(const std::string& key, const Ing4Description& columns) {
  if (capacity_ == 0) return;
  while (entries_.size() >= capacity_) entries_.pop_front();
  entries_.emplace_back(key, columns);
}
