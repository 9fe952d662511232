// Sorted results that carry their select list: on a table whose file had
// not changed for seconds, a forward-only, read-only cursor of an ORDER BY
// delivers its rows from what the sort read, reading no record again, and
// they are the rows a keyset-driven cursor reads back; a change after the
// sort, by this process or by another program, makes the rows from there
// on read back, so that they read as they stand when they are fetched.
#include "tests/drivers/dbase/dbase_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Files whose times are older than this carry their rows (the look at a
// file proves nothing of a change within 2.5 seconds of its times).
void letFilesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(2700)); }

class DbfSortedTest : public DbfFixture {
 protected:
  struct Result {
    std::vector<std::string> rows;  // values joined by '|', "<null>" for NULL
    uint64_t readsAfterFirst = 0;   // records the first table read after the first row
    std::string error;
  };

  // The rows of sql on a new statement of connection with the cursor type
  // given; between the first fetch and the second, between runs the caller
  // may change the table (between).
  Result fetch(DbfConnection* connection, const std::string& sql, SQLULEN cursorType,
               const std::function<void()>& between = nullptr) {
    Result result;
    auto* statement = dbfBuild<DbfStatement>(static_cast<FlatConnection*>(connection));
    EXPECT_EQ(statement->SQLSetStmtOption(SQL_CURSOR_TYPE, cursorType), SQL_SUCCESS);
    SQLRETURN rc = statement->SQLExecDirect(kvU(const_cast<char*>(sql.c_str())), SQL_NTS);
    SQLSMALLINT columns = 0;
    if (SQL_SUCCEEDED(rc)) rc = statement->SQLNumResultCols(&columns);
    DbfFileDesc* first = SQL_SUCCEEDED(rc) ? table(statement) : nullptr;
    uint64_t readsAtFirst = 0;
    while (SQL_SUCCEEDED(rc)) {
      rc = statement->SQLFetch();
      if (!SQL_SUCCEEDED(rc)) break;
      std::string row;
      for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
        char buffer[256] = {0};
        SQLLEN length = 0;
        statement->SQLGetData(c, SQL_C_CHAR, buffer, sizeof(buffer), &length);
        std::string value = length == SQL_NULL_DATA ? "<null>" : buffer;
        while (!value.empty() && value.back() == ' ') value.pop_back();
        row += (c > 1 ? "|" : "") + value;
      }
      result.rows.push_back(row);
      if (result.rows.size() == 1) {
        readsAtFirst = first->getRecordsRead();
        if (between) between();
        use(connection);
      }
    }
    if (rc != SQL_NO_DATA_FOUND) {
      KvError* e = statement->getErrorList().getErrorAtPos(0);
      result.error = "<error " + std::to_string(e ? e->getNumber() : 0) + ">";
    }
    if (first) result.readsAfterFirst = first->getRecordsRead() - readsAtFirst;
    drop(statement);
    use(connection);
    return result;
  }

  // Writes text into field offset (width bytes) of record n of a table of
  // header bytes and record bytes, in place, as another program would; the
  // file's modification time is put back as it was.
  void writeInPlace(const std::string& file, uint32_t header, uint32_t record, uint32_t n, uint32_t offset,
                    const std::string& text) {
    struct stat before;
    ASSERT_EQ(stat(path(file).c_str(), &before), 0);
    std::fstream f(path(file), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(header + record * (n - 1) + offset));
    f.write(text.data(), std::streamsize(text.size()));
    f.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path(file).c_str(), times, 0), 0);
  }
};

const std::vector<TestField> itemFields = {
    {"ID", 'N', 6, 0}, {"NAME", 'C', 12, 0}, {"AMT", 'N', 8, 2}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}};

// The record text of an item (behind the deletion byte).
std::string item(int id, const std::string& name, const std::string& amount, const std::string& day, char ok) {
  char text[64];
  std::snprintf(text, sizeof(text), "%6d%-12.12s%8s%-8.8s%c", id, name.c_str(), amount.c_str(), day.c_str(), ok);
  return text;
}

TEST_F(DbfSortedTest, CarriedRowsAreTheRowsReadBack) {
  // Items with blank (NULL) fields, a deleted record, an OEM byte in a
  // name, duplicate names; tags for a join, one item without a tag.
  std::vector<std::string> items;
  for (int i = 1; i <= 300; ++i) {
    const std::string name = i % 50 == 0 ? "" : "N" + std::to_string((i * 37) % 101) + (i % 9 ? "" : "\x82");
    const std::string amount = i % 40 == 0 ? "" : std::to_string(i % 17) + "." + std::to_string(10 + i % 89);
    const std::string day = i % 30 == 0 ? "" : "2019" + std::string(i % 12 < 9 ? "0" : "") +
                                                  std::to_string(i % 12 + 1) + "1" + std::to_string(i % 9);
    items.push_back((i % 23 ? " " : "*") + item(i, name, amount, day, i % 3 ? 'T' : (i % 2 ? ' ' : 'F')));
  }
  writeFile(path("items.dbf"), dbfTableBytes(0x03, itemFields, items));
  std::vector<std::string> tags;
  for (int i = 1; i <= 300; i += 2) tags.push_back(" " + std::string(i < 10 ? "     " : i < 100 ? "    " : "   ") +
                                                   std::to_string(i) + "tag" + std::to_string(i % 7));
  writeFile(path("tags.dbf"), dbfTableBytes(0x03, {{"ID", 'N', 6, 0}, {"TAG", 'C', 5, 0}}, tags));
  letFilesSettle();

  struct Case {
    const char* sql;
    bool carried;  // the forward-only cursor reads no record after its sort
  } cases[] = {
      {"SELECT ID, NAME, AMT, DAY, OK FROM items ORDER BY NAME, ID", true},
      {"SELECT NAME, ID FROM items ORDER BY AMT DESC, ID", true},
      {"SELECT ID, ID, NAME FROM items ORDER BY DAY, ID", true},
      {"SELECT DISTINCT OK, NAME FROM items ORDER BY NAME DESC", true},
      {"SELECT i.ID, t.TAG, i.NAME FROM {oj items i LEFT OUTER JOIN tags t ON i.ID = t.ID} ORDER BY i.NAME, i.ID", true},
      {"SELECT ID, NAME FROM items WHERE AMT > 5 ORDER BY NAME, ID", true},
      // An expression is no plain column: the rows are read back.
      {"SELECT ID, NAME + 'x' FROM items ORDER BY NAME, ID", false},
  };
  for (const char* options : {"CacheSize=0", "CacheSize=0;Charset=OEM"}) {
    DbfConnection* connection = connect(options);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.sql) + " " + options);
      const Result carried = fetch(connection, c.sql, SQL_CURSOR_FORWARD_ONLY);
      const Result readBack = fetch(connection, c.sql, SQL_CURSOR_KEYSET_DRIVEN);
      EXPECT_EQ(carried.error, "");
      EXPECT_EQ(readBack.error, "");
      EXPECT_GT(carried.rows.size(), 100u);
      EXPECT_EQ(carried.rows, readBack.rows);
      EXPECT_GT(readBack.readsAfterFirst, 100u);
      if (c.carried) {
        EXPECT_EQ(carried.readsAfterFirst, 0u);
      } else {
        EXPECT_GT(carried.readsAfterFirst, 100u);
      }
    }
  }
}

TEST_F(DbfSortedTest, ChangesAfterTheSortAreReadBack) {
  // 3000 items whose name order is not their record order; the first row
  // fetched, a change comes: through another connection of this process
  // (UPDATEs), or written into the file in place by another program with
  // the file's modification time put back, in the same clock tick as the
  // sort or not. The rows fetched after it read as they stand: a change of
  // this process at once, another program's from the next piece of rows on
  // (past the first 64).
  const int count = 3000;
  auto keyOf = [](int id) { return (id * 7919) % count; };
  std::vector<std::string> records;
  for (int id = 1; id <= count; ++id) {
    char name[16];
    std::snprintf(name, sizeof(name), "N%05d", keyOf(id));
    records.push_back(" " + item(id, name, "1.00", "20200101", 'T'));
  }
  const std::string bytes = dbfTableBytes(0x03, itemFields, records);
  const uint32_t header = 32 + 32 * uint32_t(itemFields.size()) + 1, recordBytes = 1 + 6 + 12 + 8 + 8 + 1;
  // The record at place p of the name order, and one far down the order.
  std::vector<int> idAt(count);
  for (int id = 1; id <= count; ++id) idAt[keyOf(id)] = id;
  const int far = idAt[2000], first = idAt[10];
  const std::string sql = "SELECT ID, NAME FROM items ORDER BY NAME";

  struct Case {
    const char* name;
    bool sameTick;  // the change follows the sort at once; else after a wait
    std::function<void(DbfConnection* other)> change;
  } cases[] = {
      {"another connection", true,
       [&](DbfConnection* other) {
         EXPECT_EQ(run(other, "UPDATE items SET NAME = 'changed' WHERE ID = " + std::to_string(far)), SQL_SUCCESS);
         EXPECT_EQ(run(other, "UPDATE items SET NAME = 'early' WHERE ID = " + std::to_string(first)), SQL_SUCCESS);
       }},
      {"another program, the same tick", true,
       [&](DbfConnection*) { writeInPlace("items.dbf", header, recordBytes, uint32_t(far), 7, "changed     "); }},
      {"another program, later", false,
       [&](DbfConnection*) { writeInPlace("items.dbf", header, recordBytes, uint32_t(far), 7, "changed     "); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path("items.dbf"), bytes);
    letFilesSettle();
    DbfConnection* connection = connect("CacheSize=0");
    DbfConnection* other = connect("CacheSize=0");
    use(connection);
    const Result result = fetch(connection, sql, SQL_CURSOR_FORWARD_ONLY, [&] {
      if (!c.sameTick) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      c.change(other);
    });
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.rows.size(), size_t(count));
    const bool ownProcess = std::string(c.name) == "another connection";
    for (int place = 0; place < count; ++place) {
      const int id = idAt[place];
      char name[16];
      std::snprintf(name, sizeof(name), "N%05d", keyOf(id));
      std::string expected = std::to_string(id) + "|" + name;
      if (id == far) expected = std::to_string(id) + "|changed";
      if (id == first && ownProcess) expected = std::to_string(id) + "|early";
      if (place >= 64 || ownProcess || place == 0) {
        EXPECT_EQ(result.rows[size_t(place)], expected) << place;
      }
    }
    EXPECT_GT(result.readsAfterFirst, 0u);
    TearDown();
    SetUp();
  }
}

// The abort poll every long loop of the engine asks (every 16 rows), used
// here to make a sort long: it sleeps 10 ms at each question until the
// sort has run stretchMs, steadily, so that no gap between two questions
// is long; once the sort has run duringAtMs, it calls during once.
struct SortStretch {
  static inline int stretchMs = 0;
  static inline int duringAtMs = 0;
  static inline std::function<void()> during;
  static inline std::chrono::steady_clock::time_point first;
  static inline bool started = false;
  static int poll() {
    const auto now = std::chrono::steady_clock::now();
    if (!started) {
      started = true;
      first = now;
    }
    const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(now - first).count();
    if (during && ran >= duringAtMs) {
      auto once = std::move(during);
      during = nullptr;
      once();
    }
    if (ran < stretchMs) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
  }
};

TEST_F(DbfSortedTest, ALongSortKeepsItsCarriedRowsAndSeesAChangeMadeWhileItRan) {
  // A sort that runs for well over a second, steadily (the engine's abort
  // poll makes it wait a little every 16 rows), on a table that had not
  // changed for seconds: its rows are still carried at the first fetch,
  // none read back; and when another program writes a row the sort had
  // already read, in place with the file's time put back, while the sort
  // runs, every row reads as it stands.
  const int count = 3000;
  auto keyOf = [](int id) { return (id * 7919) % count; };
  std::vector<std::string> records;
  for (int id = 1; id <= count; ++id) {
    char name[16];
    std::snprintf(name, sizeof(name), "N%05d", keyOf(id));
    records.push_back(" " + item(id, name, "1.00", "20200101", 'T'));
  }
  const std::string bytes = dbfTableBytes(0x03, itemFields, records);
  const uint32_t header = 32 + 32 * uint32_t(itemFields.size()) + 1, recordBytes = 1 + 6 + 12 + 8 + 8 + 1;
  std::vector<int> idAt(count);
  for (int id = 1; id <= count; ++id) idAt[keyOf(id)] = id;
  // Record 5 is read early in the sort's scan, long before it ends.
  const int early = 5;

  struct Case {
    const char* name;
    bool change;
  } cases[] = {{"nothing changes", false}, {"another program writes while the sort runs", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path("items.dbf"), bytes);
    letFilesSettle();
    DbfConnection* connection = connect("CacheSize=0");
    SortStretch::stretchMs = 1500;
    SortStretch::duringAtMs = 600;
    SortStretch::started = false;
    SortStretch::during = nullptr;
    if (c.change)
      SortStretch::during = [&] { writeInPlace("items.dbf", header, recordBytes, early, 7, "changed     "); };
    bosSetAbortPoll(SortStretch::poll);
    const Result result = fetch(connection, "SELECT ID, NAME FROM items ORDER BY NAME", SQL_CURSOR_FORWARD_ONLY);
    bosSetAbortPoll(nullptr);
    const auto ran = std::chrono::steady_clock::now() - SortStretch::first;
    EXPECT_GE(ran, std::chrono::milliseconds(1500));
    EXPECT_EQ(SortStretch::during, nullptr);
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.rows.size(), size_t(count));
    for (int place = 0; place < count; ++place) {
      const int id = idAt[place];
      char name[16];
      std::snprintf(name, sizeof(name), "N%05d", keyOf(id));
      const std::string expected = std::to_string(id) + "|" + (c.change && id == early ? "changed" : name);
      EXPECT_EQ(result.rows[size_t(place)], expected) << place;
    }
    if (!c.change) {
      EXPECT_EQ(result.readsAfterFirst, 0u);
    }
    TearDown();
    SetUp();
  }
}

}  // namespace
