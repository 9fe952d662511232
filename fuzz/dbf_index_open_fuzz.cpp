// Fuzz target of opening a table's indexes through the dBASE driver: a
// hostile index file of each kind (dBASE II and III .NDX, .MDX, Clipper
// .NTX, FoxPro .IDX, standard or compact, and .CDX) lies beside a valid
// table and is opened the ways a table finds its indexes: named after the
// table in the statement, listed in RERUZ.INI, or as the production index
// the table's header names. Queries over the table (a range, an ORDER BY,
// an aggregate) either fail with a message or give rows; neither they nor
// the open ever change the table or the index file. Then, when asked,
// INSERT, UPDATE and DELETE run over it: they may write, but must neither
// crash nor hang.
//
// The index files start as valid ones the driver's CREATE INDEX made over
// the table at start-up, so that the fuzzer reaches past the headers.
// Input: byte 0 chooses the kind (bits 0-2, modulo 6), how the file is
// found (bits 3-4: named; RERUZ.INI; the production index (.MDX and .CDX)
// or named twice in two spellings; RERUZ.INI and named), whether the rest
// of the input replaces the valid file (bit 5) instead of being XORed onto
// it from byte 64 x byte 1, and whether the writes run (bit 6).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "drivers/dbase/statement/dbf_statement.h"
#include "fuzz/dbf_fuzz_session.h"

namespace {

// One kind: the dialect whose CREATE INDEX makes it, the statements that
// make it, and the file they make (in the template directory).
struct Kind {
  const char* createType;
  const char* made;       // the file CREATE INDEX writes
  const char* named;      // its name when the statement or RERUZ.INI names it
  const char* sql[3];
};
const Kind kinds[] = {
    {"DBASE2", "x.ndx", "x.ndx", {"CREATE INDEX x ON t (NAME)", nullptr, nullptr}},
    {"DBASE3", "x.ndx", "x.ndx", {"CREATE INDEX x ON t (NAME)", nullptr, nullptr}},
    {"DBASE4", "t.mdx", "x.mdx",
     {"CREATE INDEX NAME ON t (NAME)", "CREATE INDEX SAL ON t (SAL)", "CREATE INDEX CHEAP ON t (NAME) FOR (SAL < 3)"}},
    {"CLIPPER", "x.ntx", "x.ntx", {"CREATE INDEX x ON t (NAME)", nullptr, nullptr}},
    {"FOXPRO1", "x.idx", "x.idx", {"CREATE INDEX x ON t (SAL)", nullptr, nullptr}},
    {"FOXPRO25", "t.cdx", "x.cdx",
     {"CREATE INDEX NAME ON t (NAME)", "CREATE INDEX SAL ON t (SAL)", "CREATE INDEX CHEAP ON t (NAME) FOR (SAL < 3)"}},
};
const size_t kindCount = sizeof(kinds) / sizeof(kinds[0]);

// Runs sql on a new statement of the connection, fetching every row (up
// to a bound); its result.
SQLRETURN run(DbfConnection* connection, const std::string& sql) {
  auto* statement = build<DbfStatement>(static_cast<FlatConnection*>(connection));
  SQLRETURN rc = statement->SQLExecDirect(kvU(const_cast<char*>(sql.c_str())), SQL_NTS);
  if (SQL_SUCCEEDED(rc)) {
    for (int row = 0; row < 100000; ++row) {
      SQLRETURN fetched = statement->SQLFetch();
      if (!SQL_SUCCEEDED(fetched)) break;
    }
  }
  kvIgnoreStatus(statement->setToAllocatedState(1));
  delete statement;
  KvErrorKeeper::setErrorList(&connection->getErrorList());
  connection->getErrorList().clearErrors();
  return rc;
}

void clearDirectory(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) std::remove(entry.path().c_str());
}

bool same(const std::string& file, const std::string& bytes) { return readFile(file) == bytes; }

// The bytes of the file of dir named name without regard to case (the
// driver names the files it makes in its own case).
std::string readNamed(const std::string& dir, const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (strcasecmp(entry.path().filename().c_str(), name.c_str()) == 0) return readFile(entry.path().string());
  return std::string();
}

// The table and index file of each kind, as the driver made them.
struct Template {
  std::string table;
  std::string index;
};

struct Session {
  std::string dir;
  DbfConnection* connection = nullptr;
  Template made[kindCount];
  Session() {
    dir = dbfFuzzScratchDir("kvidxopenfuzz");
    for (size_t k = 0; k < kindCount; ++k) {
      clearDirectory(dir);
      std::string keys = std::string("CreateType=") + kinds[k].createType + ";";
      DbfConnection* maker = connectWith(keys);
      run(maker, "CREATE TABLE t (NAME CHAR(10), SAL NUMERIC(8,2))");
      run(maker, "INSERT INTO t (NAME, SAL) VALUES ('ALPHA', 1)");
      run(maker, "INSERT INTO t (NAME, SAL) VALUES ('BETA', 2.5)");
      run(maker, "INSERT INTO t (NAME, SAL) VALUES ('GAMMA', -3)");
      for (const char* sql : kinds[k].sql)
        if (sql) run(maker, sql);
      (void)maker->SQLDisconnect();
      made[k].table = readNamed(dir, "t.dbf");
      made[k].index = readNamed(dir, kinds[k].made);
      FUZZ_CHECK(!made[k].table.empty() && !made[k].index.empty());
    }
    clearDirectory(dir);
    connection = connectWith("");
  }
  // A connection on the directory; RERUZ.INI is only read, never written.
  DbfConnection* connectWith(const std::string& keys) {
    auto* env = build<BaseEnv>(OdbcDriverNumber(1));
    auto* dbc = build<DbfConnection>(static_cast<BaseEnv*>(env));
    std::string text = "DRIVER=dbase;DB=" + dir + ";" + keys;
    SQLRETURN rc = dbc->SQLDriverConnect(nullptr, kvU(const_cast<char*>(text.c_str())), SQLSMALLINT(SQL_NTS), nullptr,
                                         0, nullptr, SQL_DRIVER_NOPROMPT);
    FUZZ_CHECK(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO);
    KvErrorKeeper::setErrorList(&dbc->getErrorList());
    return dbc;
  }
};



}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Session* session = new Session();
  if (size < 2 || size > 0x40000) return 0;
  const size_t k = (data[0] & 7) % kindCount;
  const uint32_t source = (data[0] >> 3) & 3;
  const bool replace = (data[0] & 0x20) != 0;
  const bool writes = (data[0] & 0x40) != 0;
  const Kind& kind = kinds[k];
  const bool multiple = std::strchr(kind.made, 'm') || std::strchr(kind.made, 'c');
  const bool production = source == 2 && multiple;

  // The index file: the valid one with the input XORed onto it, or the
  // input itself.
  std::string index = session->made[k].index;
  if (replace) {
    index.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  } else {
    const size_t at = size_t(data[1]) * 64;
    if (index.size() < at + size - 2) index.resize(at + size - 2, '\0');
    for (size_t i = 2; i < size; ++i) index[at + i - 2] = char(index[at + i - 2] ^ data[i]);
  }
  std::string table = session->made[k].table;
  // The production-index byte (dBASE II headers have none).
  if (k != 0 && table.size() > 28) table[28] = production ? 1 : 0;

  clearDirectory(session->dir);
  const std::string tablePath = session->dir + "/t.dbf";
  const std::string indexName = production ? kind.made : kind.named;
  const std::string indexPath = session->dir + "/" + indexName;
  writeFile(tablePath, table.data(), table.size());
  writeFile(indexPath, index.data(), index.size());
  std::string spec = "t";
  if (source == 1 || source == 3) {
    const std::string ini = "[t.dbf]\r\nMAINTAIN0=" + indexName + "\r\n";
    writeFile(session->dir + "/RERUZ.INI", ini.data(), ini.size());
  }
  if (source == 0 || source == 3) spec = "t (" + indexName + ")";
  if (source == 2 && !multiple) spec = "t (" + indexName + ", " + session->dir + "/./" + indexName + ")";

  DbfConnection* connection = session->connection;
  connection->getErrorList().clearErrors();
  const char* const reads[] = {
      "SELECT NAME, SAL FROM %s WHERE NAME >= 'B'",
      "SELECT NAME FROM %s WHERE NAME = 'BETA' ORDER BY NAME",
      "SELECT NAME, SAL FROM %s WHERE SAL BETWEEN 0 AND 2 ORDER BY SAL DESC",
      "SELECT COUNT(*) FROM %s WHERE NAME LIKE 'A%%'",
  };
  char sql[512];
  for (const char* text : reads) {
    std::snprintf(sql, sizeof(sql), text, spec.c_str());
    run(connection, sql);
    // Opening and reading change neither file.
    FUZZ_CHECK(same(tablePath, table));
    FUZZ_CHECK(same(indexPath, index));
  }
  if (writes) {
    const char* const changes[] = {
        "INSERT INTO %s (NAME, SAL) VALUES ('DELTA', 4)",
        "UPDATE %s SET NAME = 'ZETA' WHERE NAME = 'ALPHA'",
        "UPDATE %s SET SAL = 7 WHERE SAL < 3",
        "DELETE FROM %s WHERE NAME = 'BETA'",
        "SELECT NAME FROM %s WHERE NAME >= 'A' ORDER BY NAME",
    };
    for (const char* text : changes) {
      std::snprintf(sql, sizeof(sql), text, spec.c_str());
      run(connection, sql);
    }
  }
  return 0;
}
