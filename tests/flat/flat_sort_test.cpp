// Tests of ORDER BY through the record sort: directions, positions, the
// syntax and capacity errors, the index that makes the sort unnecessary,
// and a sort larger than its memory that spills to its work file.
#include "tests/flat/flat_sql_test_support.h"

#include "drivers/flattest/flattest_table.h"
#include "flat/flat_message_ids.h"
#include "flat/query/flat_keyset.h"
#include "flat/query/flat_sort.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

class FlatSortTest : public FlatSqlFixture {
 protected:
  void SetUp() override {
    FlatSqlFixture::SetUp();
    const std::vector<std::vector<std::string>> rows = {
        {"1", "BAKER", "A", "100"}, {"2", "BANKS", "C", "200"}, {"3", "ADAMS", "B", "300"},
        {"4", "BA", "C", "400"},    {"5", "", "A", "500"},      {"6", "CARR", "B", "-50"},
        {"7", "BAZ", "C", "250"},   {"8", "ZED", "", "100"}};
    // PAY has indexes on SAL and NAME, PAYX none.
    writeTable("pay", {{"ID", 'I', 4, 0}, {"NAME", 'C', 10, flatTestIndexed}, {"DEPT", 'C', 4, 0},
                       {"SAL", 'D', 8, flatTestIndexed}},
               rows);
    writeTable("payx", {{"ID", 'I', 4, 0}, {"NAME", 'C', 10, 0}, {"DEPT", 'C', 4, 0}, {"SAL", 'D', 8, 0}}, rows);
  }

  // The first item of every row of sql after its ORDER BY, or "ERROR n";
  // sorted tells whether a sort ran.
  std::vector<std::string> ordered(const std::string& sql, int* sorted = nullptr, uint16_t blockLimit = 0) {
    if (prepare(sql) != kvSuccess) return {"PREPARE " + std::to_string(lastError())};
    RidFileMgr keyset(statement_, head());
    statement_->getErrorList().clearErrors();
    KvErrorKeeper::setErrorList(&statement_->getErrorList());
    KvStatus status = kvSuccess;
    bool ran = false;
    if (blockLimit) {
      ran = true;
      status = flatSortKeyset(statement_, head(), &keyset, &head()->getOrderItems(), blockLimit);
    } else {
      status = flatOrderKeyset(statement_, head(), &keyset, &ran);
    }
    std::vector<std::string> out;
    for (uint32_t n = 1; status == kvSuccess; ++n) {
      GetRecRetType result = getRecFound;
      status = keyset.getRecord(n, &result);
      if (status != kvSuccess || result != getRecFound) break;
      std::string value = itemValue(0, statement_);
      value.erase(value.find_last_not_of(' ') + 1);
      out.push_back(value);
    }
    KvErrorKeeper::giveUpErrorList();
    if (status != kvSuccess) out.push_back("ERROR " + std::to_string(lastError()));
    if (sorted) *sorted = ran;
    return out;
  }
};

TEST_F(FlatSortTest, OrdersWithAndWithoutAnIndex) {
  struct Case {
    const char* tail;
    std::vector<std::string> ids;
  } cases[] = {
      {"ORDER BY DEPT DESC, NAME", {"4", "2", "7", "3", "6", "5", "1", "8"}},
      {"ORDER BY DEPT, NAME DESC", {"8", "1", "5", "6", "3", "7", "2", "4"}},
      {"ORDER BY SAL DESC, ID", {"5", "4", "3", "7", "2", "1", "8", "6"}},
      {"ORDER BY SAL ASC, ID DESC", {"6", "8", "1", "2", "7", "3", "4", "5"}},
      {"ORDER BY 2, 1", {"5", "3", "4", "1", "2", "7", "6", "8"}},
      {"ORDER BY -ID", {"8", "7", "6", "5", "4", "3", "2", "1"}},
      {"ORDER BY NAME", {"5", "3", "4", "1", "2", "7", "6", "8"}},
  };
  for (const Case& c : cases) {
    for (const char* table : {"pay", "payx"}) {
      const std::string sql = std::string("SELECT ID, NAME FROM ") + table + " " + c.tail;
      EXPECT_EQ(ordered(sql), c.ids) << sql << " " << lastText();
    }
  }
  // A WHERE range and a join keep their rows, only reordered.
  EXPECT_EQ(ordered("SELECT ID FROM pay WHERE SAL >= 200 ORDER BY DEPT DESC, SAL DESC"),
            (std::vector<std::string>{"4", "7", "2", "3", "5"}));
  EXPECT_EQ(ordered("SELECT a.ID FROM payx a, pay b WHERE a.ID = b.ID AND b.SAL < 200 ORDER BY b.SAL, a.ID DESC"),
            (std::vector<std::string>{"6", "8", "1"}));
}

TEST_F(FlatSortTest, AnIndexThatDeliversTheOrderIsNotSorted) {
  int sorted = -1;
  const std::vector<std::string> bySal = {"6", "1", "8", "2", "7", "3", "4", "5"};
  EXPECT_EQ(ordered("SELECT ID FROM pay ORDER BY SAL", &sorted), bySal);
  EXPECT_EQ(sorted, 0);
  EXPECT_EQ(ordered("SELECT ID FROM payx ORDER BY SAL", &sorted), bySal);
  EXPECT_EQ(sorted, 1);
  EXPECT_EQ(ordered("SELECT ID FROM pay ORDER BY SAL DESC, ID", &sorted),
            (std::vector<std::string>{"5", "4", "3", "7", "2", "1", "8", "6"}));
  EXPECT_EQ(sorted, 1);
}

TEST_F(FlatSortTest, DistinctKeepsOneOfEqualRows) {
  struct Case {
    const char* sql;
    std::vector<std::string> firsts;
  } cases[] = {
      {"SELECT DISTINCT DEPT FROM %s", {"", "A", "B", "C"}},
      {"SELECT DISTINCT DEPT FROM %s ORDER BY DEPT DESC", {"C", "B", "A", ""}},
      {"SELECT DISTINCT SAL FROM %s ORDER BY 1 DESC", {"500", "400", "300", "250", "200", "100", "-50"}},
      {"SELECT DISTINCT DEPT, SAL FROM %s WHERE SAL = 100", {"", "A"}},
      {"SELECT DISTINCT DEPT + 'x' FROM %s WHERE DEPT <> 'A'", {"    x", "B   x", "C   x"}},
      {"SELECT DISTINCT ID / 100 FROM %s", {"0.01", "0.02", "0.03", "0.04", "0.05", "0.06", "0.07", "0.08"}},
      {"SELECT DISTINCT a.DEPT FROM %s a, pay b WHERE a.DEPT = b.DEPT ORDER BY 1", {"", "A", "B", "C"}},
  };
  for (const Case& c : cases) {
    for (const char* table : {"pay", "payx"}) {
      char sql[200];
      std::snprintf(sql, sizeof sql, c.sql, table);
      EXPECT_EQ(ordered(sql), c.firsts) << sql << " " << lastText();
    }
  }
}

TEST_F(FlatSortTest, KeysOfOpenTypesKeepTheirWholeText) {
  // IIF's type is left open by the compiler: its texts still order by all
  // their bytes, not by their first eight.
  EXPECT_EQ(ordered("SELECT ID FROM payx WHERE ID < 5 ORDER BY IIF(ID > 0, 'abcdefgh' + NAME, 'x') DESC"),
            (std::vector<std::string>{"2", "1", "4", "3"}));
  EXPECT_EQ(ordered("SELECT DISTINCT IIF(ID > 0, 'abcdefgh' + DEPT, 'x') FROM payx").size(), 4u);
}

TEST_F(FlatSortTest, NullsSortFirstInBothDirections) {
  writeTable("nul", {{"ID", 'I', 4, 0}, {"SAL", 'D', 8, 0}}, {{"1", ""}, {"2", "5"}, {"3", ""}, {"4", "-1"}});
  EXPECT_EQ(ordered("SELECT ID FROM nul ORDER BY SAL, ID"), (std::vector<std::string>{"1", "3", "4", "2"}));
  EXPECT_EQ(ordered("SELECT ID FROM nul ORDER BY SAL DESC, ID"), (std::vector<std::string>{"1", "3", "2", "4"}));
  EXPECT_EQ(ordered("SELECT DISTINCT SAL FROM nul").size(), 3u);
  // The same order with an index on the column, ascending or descending.
  writeTable("nulup", {{"ID", 'I', 4, 0}, {"SAL", 'D', 8, flatTestIndexed}},
             {{"1", ""}, {"2", "5"}, {"3", ""}, {"4", "-1"}});
  writeTable("nuldown", {{"ID", 'I', 4, 0}, {"SAL", 'D', 8, flatTestDescending}},
             {{"1", ""}, {"2", "5"}, {"3", ""}, {"4", "-1"}});
  for (const char* table : {"nulup", "nuldown"}) {
    const std::string from = std::string("SELECT ID FROM ") + table;
    EXPECT_EQ(ordered(from + " ORDER BY SAL DESC"), (std::vector<std::string>{"1", "3", "2", "4"})) << table;
    EXPECT_EQ(ordered(from + " ORDER BY SAL"), (std::vector<std::string>{"1", "3", "4", "2"})) << table;
  }
}

TEST_F(FlatSortTest, ListErrors) {
  // The list is checked when the statement is prepared; the sort reads the
  // items compiled then.
  EXPECT_EQ(ordered("SELECT ID FROM payx ORDER BY NAME DEPT"), (std::vector<std::string>{"PREPARE 3906"}));
  EXPECT_NE(lastText().find("DEPT"), std::string::npos) << lastText();
  EXPECT_EQ(ordered("SELECT ID FROM payx ORDER BY NAME DESC DEPT"), (std::vector<std::string>{"PREPARE 3906"}));
  // Programs beyond the key program's capacity fail before any write.
  std::string many = "SELECT ID FROM payx ORDER BY ID";
  for (int i = 0; i < 12; ++i) many += ", NAME + '" + std::string(240, char('a' + i)) + "'";
  EXPECT_EQ(ordered(many), (std::vector<std::string>{"ERROR 3954"})) << lastText();
}

// A text longer than its sort slot orders by the first bytes the slot
// holds; DISTINCT, which compares whole values, refuses one it cannot hold.
TEST_F(FlatSortTest, LongTextsOrderByTheirFirstBytes) {
  const std::string a(3000, 'a'), b(3000, 'b');
  writeTable("long", {{"ID", 'I', 4, 0}, {"T", 'C', 5000, 0}},
             {{"1", b + "1"}, {"2", a + "2"}, {"3", "c"}, {"4", a + "1"}, {"5", ""}});
  // 2 and 4 differ only beyond the slot: the next key orders them.
  EXPECT_EQ(ordered("SELECT ID FROM long ORDER BY T, ID DESC"), (std::vector<std::string>{"5", "4", "2", "1", "3"}));
  EXPECT_EQ(ordered("SELECT ID FROM long ORDER BY T DESC, ID"), (std::vector<std::string>{"3", "1", "2", "4", "5"}));
  EXPECT_EQ(ordered("SELECT DISTINCT T FROM long"), (std::vector<std::string>{"ERROR 3954"}));
}

TEST_F(FlatSortTest, ASortLargerThanItsMemorySpills) {
  // 3000 records of over 200 bytes against two 64 KB blocks: several runs.
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 3000; ++i) {
    const int key = (i * 7919) % 3000;
    rows.push_back({std::to_string(i), std::string(1, char('A' + key % 26)) + std::to_string(100000 + key)});
  }
  writeTable("big", {{"ID", 'I', 4, 0}, {"NAME", 'C', 200, 0}}, rows);
  const std::vector<std::string> ids = ordered("SELECT NAME FROM big ORDER BY NAME DESC", nullptr, 2);
  ASSERT_EQ(ids.size(), 3000u) << (ids.empty() ? "" : ids.back());
  for (size_t i = 1; i < ids.size(); ++i) ASSERT_GE(ids[i - 1], ids[i]) << i;
  EXPECT_EQ(ids.front(), "Z102989");
}

// A sort's fill reads each row once and writes the keyset afresh: rows
// read while the keyset does not record them are counted but cannot be
// read again, and recording turned on again without that rewrite empties
// the keyset, whose next reads scan again.
TEST_F(FlatSortTest, RowsReadWithoutRecordingAreNotReadAgain) {
  ASSERT_EQ(prepare("SELECT ID FROM payx"), kvSuccess);
  RidFileMgr keyset(statement_, head());
  KvErrorKeeper::setErrorList(&statement_->getErrorList());
  auto read = [&](uint32_t row) {
    GetRecRetType result = getRecFound;
    if (keyset.getRecord(row, &result) != kvSuccess) return std::string("ERROR");
    return result == getRecFound ? itemValue(0, statement_) : std::string("END");
  };
  EXPECT_EQ(read(1), "1");
  keyset.setRecording(false);
  for (uint32_t row = 2; row <= 8; ++row) EXPECT_EQ(read(row), std::to_string(row));
  EXPECT_EQ(read(9), "END");
  EXPECT_EQ(keyset.getRows(), 8u);
  EXPECT_EQ(read(1), "1") << "recorded before";
  EXPECT_EQ(read(3), "ERROR") << "not recorded";
  keyset.setRecording(true);
  EXPECT_EQ(keyset.getRows(), 0u);
  for (uint32_t row = 1; row <= 8; ++row) EXPECT_EQ(read(row), std::to_string(row));
  EXPECT_EQ(read(3), "3");
  KvErrorKeeper::giveUpErrorList();
}

// The abort poll every long loop of the engine asks (every 16 rows), used
// to make a sort long: it sleeps 10 ms at each question until the sort has
// run stretchMs, steadily, so that no gap between two questions is long;
// once the sort has run duringAtMs it calls during, once.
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

// The test driver proves the rows a sort carries by a look at the table's
// file that lasts a second (a proof by time alone, as on a file system that
// may answer from attributes it keeps). A sort that runs for well over a
// second, steadily, renews that proof as it goes: its rows are still
// carried when they are read, none read back. Another program's write of a
// row the sort had already read, in place with the file's time put back,
// while the sort runs, makes every row read as it stands.
TEST_F(FlatSortTest, ALongSortRenewsTheProofOfItsCarriedRows) {
  const int count = 3000;
  std::vector<std::vector<std::string>> rows;
  for (int id = 1; id <= count; ++id) {
    char name[16];
    std::snprintf(name, sizeof(name), "N%05d", id * 7919 % count);
    rows.push_back({std::to_string(id), name});
  }
  writeTable("long", {{"ID", 'I', 4, 0}, {"NAME", 'C', 10, 0}}, rows);
  // The NAME bytes of record n of that table: the header, the deletion
  // byte, ID's null byte and value, NAME's null byte.
  const FlatTestLayout layout = [&] {
    FlatTestLayout l;
    l.columns = {{"ID", 'I', 4, 0}, {"NAME", 'C', 10, 0}};
    std::string reason;
    flatTestCheckLayout(&l, &reason);
    return l;
  }();
  auto writeInPlace = [&](int record, const std::string& text) {
    const std::string file = tablePath("long");
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(layout.headerBytes + uint64_t(record - 1) * layout.recordWidth +
                           layout.columns[1].offset + 1));
    f.write(text.data(), std::streamsize(text.size()));
    f.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(2700));  // the file settles
  const int early = 5;  // read at the scan's start, long before the sort ends
  // The proof's looks, each less than a second after the one before (the
  // proof's life), are the test driver's to tell (getCarryLooks). On a busy
  // machine a sort may be held longer than that between two renewals, and
  // its rows are then rightly read back: such a run, of the sort where
  // nothing changes, is made again, a few times, so that the carried rows
  // are checked on a run whose looks came in time.
  for (bool change : {false, true}) {
    SCOPED_TRACE(change ? "another program writes while the sort runs" : "nothing changes");
    if (change) writeTable("long", {{"ID", 'I', 4, 0}, {"NAME", 'C', 10, 0}}, rows);
    if (change) std::this_thread::sleep_for(std::chrono::milliseconds(2700));
    for (int run = 1; run <= 3; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      ASSERT_EQ(prepare("SELECT ID, NAME FROM long ORDER BY NAME"), kvSuccess);
      RidFileMgr keyset(statement_, head());
      statement_->getErrorList().clearErrors();
      KvErrorKeeper::setErrorList(&statement_->getErrorList());
      SortStretch::stretchMs = 1500;
      SortStretch::duringAtMs = 600;
      SortStretch::started = false;
      SortStretch::during = change ? std::function<void()>([&] { writeInPlace(early, "changed   "); }) : nullptr;
      bosSetAbortPoll(SortStretch::poll);
      bool sorted = false;
      ASSERT_EQ(flatOrderKeyset(statement_, head(), &keyset, &sorted), kvSuccess);
      bosSetAbortPoll(nullptr);
      EXPECT_TRUE(sorted);
      EXPECT_GE(std::chrono::steady_clock::now() - SortStretch::first, std::chrono::milliseconds(1500));
      EXPECT_EQ(SortStretch::during, nullptr);
      auto* reader = static_cast<FlatTestFileDesc*>(head()->getFirstTable());
      // The sort's first look and its renewals as it ran, a quarter of a
      // second apart over a second and a half.
      EXPECT_GE(reader->getCarryLooks().size(), 2u);
      const uint64_t readBefore = reader->getRecordsRead();
      std::vector<std::string> got;
      for (uint32_t n = 1;; ++n) {
        GetRecRetType result = getRecFound;
        ASSERT_EQ(keyset.getRecord(n, &result), kvSuccess);
        if (result != getRecFound) break;
        std::string name = itemValue(1, statement_);
        name.erase(name.find_last_not_of(' ') + 1);
        got.push_back(itemValue(0, statement_) + "|" + name);
      }
      KvErrorKeeper::giveUpErrorList();
      std::vector<std::string> expected;
      std::vector<std::pair<std::string, int>> byName;
      for (int id = 1; id <= count; ++id) byName.emplace_back(rows[size_t(id - 1)][1], id);
      std::sort(byName.begin(), byName.end());
      for (const auto& [name, id] : byName)
        expected.push_back(std::to_string(id) + "|" + (change && id == early ? std::string("changed") : name));
      EXPECT_EQ(got, expected);
      if (change) break;
      const std::vector<int64_t>& looks = reader->getCarryLooks();
      bool inTime = true;
      for (size_t i = 1; i < looks.size(); ++i) inTime = inTime && looks[i] - looks[i - 1] < 1000000000;
      if (!inTime) continue;
      EXPECT_EQ(reader->getRecordsRead() - readBefore, 0u);
      break;
    }
  }
}

}  // namespace
