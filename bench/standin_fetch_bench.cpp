// The stand-in server core's SQLite-backed fetch against SQLite's own API on
// the same file: 100,000 rows of five columns (integer, text, float, text,
// integer), read once through a core session and statement and once with
// sqlite3_step and the column calls, in nanoseconds a row. What the core
// adds here is what every server driver's fetch benchmark pays for its
// stand-in.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/standins/core/standin_server.h"
#include "tests/standins/core/standin_session.h"

namespace {

// Rows both fetches read, and the divisor that turns each fetch's seconds into nanoseconds a row.
constexpr int kRows = 100000;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One sqlite3_exec runs both statements: the recursive CTE counts i from 1 to kRows, so row i
// holds i, 'name i', i * 1.25, a note ending in i, and i % 2. Returns false when the open or
// either statement fails, closing the handle in both cases.
bool makeFile(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  std::string sql =
      "CREATE TABLE t (id INTEGER, name VARCHAR(30), amount DOUBLE, note VARCHAR(40), flag INTEGER);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) +
      ") INSERT INTO t SELECT i, 'name ' || i, i * 1.25, 'a note of some length ' || i, i % 2 FROM n;";
  bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// The timing covers prepare, every step and finalize, but not the open or close. Each row adds
// both integers, the truncated amount and the byte lengths of the two texts copied into strings,
// the same sum coreFetch builds from its row.
double rawFetch(const std::string& path, long* checksum) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  auto start = std::chrono::steady_clock::now();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, name, amount, note, flag FROM t", -1, &stmt, nullptr);
  std::string name, note;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    *checksum += sqlite3_column_int64(stmt, 0) + sqlite3_column_int64(stmt, 4);
    name.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), sqlite3_column_bytes(stmt, 1));
    note.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)), sqlite3_column_bytes(stmt, 3));
    *checksum += static_cast<long>(sqlite3_column_double(stmt, 2)) + name.size() + note.size();
  }
  sqlite3_finalize(stmt);
  double seconds = secondsSince(start);
  sqlite3_close(db);
  return seconds;
}

// Registers a server named BENCH with one user over the file and logs on before the clock starts,
// so only prepare, execute and the fetch loop are timed. Returns -1 when logon, prepare or execute
// fails.
double coreFetch(const std::string& path, long* checksum) {
  using namespace kvstandin;
  ServerConfig config;
  config.name = "BENCH";
  config.users.push_back({"u", "p", User::State::Open, ""});
  config.sqlite.path = path;
  Registry::instance().addServer(config);
  std::unique_ptr<Session> session;
  if (!Registry::instance().logon({"BENCH", "u", "p", ""}, &session).isOk()) return -1;
  auto start = std::chrono::steady_clock::now();
  std::unique_ptr<Statement> statement;
  if (!session->prepare("SELECT id, name, amount, note, flag FROM t", &statement).isOk() ||
      !statement->execute().isOk()) {
    return -1;
  }
  Row row;
  bool done = false;
  // The loop stops at the first fetch that fails or sets done; a failed fetch ends it quietly with
  // a short checksum, which main then reports as differing.
  while (statement->fetch(&row, &done).isOk() && !done) {
    *checksum += row[0].integer + row[4].integer + static_cast<long>(row[2].real) + row[1].bytes.size() +
                 row[3].bytes.size();
  }
  return secondsSince(start);
}

}  // namespace

int main() {
  char folder[] = "/tmp/kvstandinbenchXXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::string path = std::string(folder) + "/bench.db";
  if (!makeFile(path)) {
    std::fprintf(stderr, "the benchmark's file does not build\n");
    return 1;
  }
  // Both times start at 1e9 seconds, so the first round's time always replaces them; the sums keep
  // the last round's values.
  long rawSum = 0, coreSum = 0;
  double raw = 1e9, core = 1e9;
  for (int round = 0; round < 3; ++round) {  // the best of three, after a warm cache
    long sum = 0;
    // Sum is reset before each fetch, so each checksum comes from a single pass and is not
    // accumulated across rounds.
    raw = std::min(raw, rawFetch(path, &sum));
    rawSum = sum;
    sum = 0;
    core = std::min(core, coreFetch(path, &sum));
    coreSum = sum;
  }
  std::printf("%d rows of 5 columns\n", kRows);
  std::printf("sqlite3 API      %8.1f ns a row\n", raw * 1e9 / kRows);
  // The ratio is core time over raw time; for example, 0.005 s over 100,000 rows prints 50.0 ns a
  // row.
  std::printf("stand-in core    %8.1f ns a row  (%.2fx)%s\n", core * 1e9 / kRows, core / raw,
              rawSum == coreSum ? "" : "  CHECKSUMS DIFFER");
  // Removes the database and the -wal and -shm files SQLite may leave beside it before removing
  // the directory, which must be empty by then.
  unlink(path.c_str());
  unlink((path + "-wal").c_str());
  unlink((path + "-shm").c_str());
  rmdir(folder);
  return rawSum == coreSum ? 0 : 1;
}
