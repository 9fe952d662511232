// The two caches of an Ingres connection, and the cursor block every
// statement's names and ids come from.
//
// Query cache: repeated queries already defined on the server, by their
// statement text (exact bytes), with their kind, result description and
// cursor block; RepeatedCacheSize entries, the oldest dropped for a new one.
// An entry owns its cursor id (taken from the process's cursor pool) while
// it stands; dropping an entry gives its id back, unless a statement is
// using the entry at that moment: that statement then owns the id and gives
// it back when it lets go (release answers false). An entry is used by one
// statement at a time: a statement that finds the text in use is told
// nothing is cached and defines its own.
//
// Describe cache: result descriptions of SELECTs by their text cut before
// the first WHERE, ORDER, GROUP, HAVING, FOR or UNION; DescribeCacheSize
// entries, the oldest dropped for a new one, and emptied by a statement
// that changes tables (clear).
#pragma once

#include "drivers/ingres/client/ing4_client.h"
#include "drivers/ingres/client/ing4_runtime.h"

#include <deque>
#include <string>
#include <vector>

// Names and ids of a statement's cursor, statement and repeated query.
struct Ing4CursorBlock {
  int16_t id = 0;   // from the cursor pool; 0: none
  int32_t id1 = 0;  // the first cursor id: id + 18053
  int32_t id2 = 0;  // the second: id + 4094, or a repeated query's own number
  char cursorName[12] = {0};     // "C" and the id
  char statementName[12] = {0};  // "S" and the id
};
Ing4CursorBlock ing4MakeCursorBlock(int16_t id);

// A result description: the described entries of an SQLDA, their data and
// indicator pointers cleared.
typedef std::vector<Ing4SqlVar> Ing4Description;

class Ing4QueryCache {
 public:
  // What a statement takes from an entry.
  struct Hit {
    int kind = 0;
    Ing4Description columns;
    Ing4CursorBlock block;
  };

  Ing4QueryCache(uint16_t capacity, Ing4IdPool* pool) : capacity_(capacity), pool_(pool) {}
  ~Ing4QueryCache() { clear(); }
  Ing4QueryCache(const Ing4QueryCache&) = delete;
  Ing4QueryCache& operator=(const Ing4QueryCache&) = delete;

  // The entry of text when no statement uses it: *hit filled and the entry
  // marked as user's. False when there is none or it is in use.
  bool acquire(const std::string& text, const void* user, Hit* hit);
  // Whether an entry of text stands (in use or not).
  bool contains(const std::string& text) const;
  // A new entry, in use by user, owning block's id. The oldest entry goes
  // first when the cache is full.
  void add(const std::string& text, int kind, const Ing4Description& columns, const Ing4CursorBlock& block,
           const void* user);
  // user lets go of its entry: true when an entry held it (the cache keeps
  // the id), false when its entry was dropped meanwhile (the id is user's
  // to give back).
  bool release(const void* user);
  // Drops the oldest entry no statement uses, giving its id back; false
  // when there is none.
  bool dropOldestUnused();
  // Drops every entry, giving back the ids of those not in use.
  void clear();

  uint16_t capacity() const { return capacity_; }
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string text;
    int kind = 0;
    Ing4Description columns;
    Ing4CursorBlock block;
    const void* user = nullptr;
  };
  void drop(size_t index);

  uint16_t capacity_;
  Ing4IdPool* pool_;
  std::deque<Entry> entries_;  // oldest first
};

class Ing4DescribeCache {
 public:
  explicit Ing4DescribeCache(uint16_t capacity) : capacity_(capacity) {}
  // The description cached for key, null when none.
  const Ing4Description* find(const std::string& key) const;
  void add(const std::string& key, const Ing4Description& columns);
  void clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  uint16_t capacity() const { return capacity_; }

 private:
  uint16_t capacity_;
  std::deque<std::pair<std::string, Ing4Description>> entries_;  // oldest first
};
