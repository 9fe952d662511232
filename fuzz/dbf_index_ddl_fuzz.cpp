// Fuzz target of the dBASE driver's CREATE INDEX and DROP INDEX statements,
// both grammars. The first input byte picks the statement (bit 0: CREATE
// INDEX or DROP INDEX), the grammar (bit 1: ModifySql) and the dialect (bits
// 2-4: the CreateType); the rest is the statement's text after its two
// words. It runs on a fresh connection over a directory that holds a table
// with an .NDX kept in RERUZ.INI, a production .MDX of two tags and a .CDX
// of one. A statement that fails changes no file and leaves none behind; one
// that succeeds leaves no temporary file and the table's records as they
// were; what it adds are index files.
//
// Its words are in dbf_index_ddl_fuzz.dict:
//   dbf_index_ddl_fuzz -dict=fuzz/dbf_index_ddl_fuzz.dict -max_total_time=60 -max_len=4096
//
// Texts that could name files outside the scratch directory (a second "/",
// a "/" that starts a path, "..", "\", "~") are skipped: the statements take paths, and the target
// must not create or delete index files elsewhere on the machine.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <string>

#include "drivers/dbase/statement/dbf_statement.h"
#include "fuzz/dbf_fuzz_session.h"

namespace {

const char* const createTypes[] = {"DBASE2", "DBASE3",  "DBASE4",   "DBASE5",
                                   "CLIPPER", "FOXBASE", "FOXPRO1", "FOXPRO25"};

using Files = std::map<std::string, std::string>;

Files snapshot(const std::string& dir) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename().string()] = readFile(entry.path().string());
  return files;
}

void restore(const std::string& dir, const Files& files) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(entry.path());
  for (const auto& file : files) writeFile(dir + "/" + file.first, file.second.data(), file.second.size());
}

SQLRETURN run(DbfConnection* connection, const std::string& sql) {
  auto* statement = build<DbfStatement>(static_cast<FlatConnection*>(connection));
  FUZZ_CHECK(statement);
  SQLRETURN rc = statement->SQLExecDirect(kvU(const_cast<char*>(sql.c_str())), SQLINTEGER(sql.size()));
  kvIgnoreStatus(statement->setToAllocatedState(1));
  delete statement;
  KvErrorKeeper::setErrorList(&connection->getErrorList());
  connection->getErrorList().clearErrors();
  return rc;
}

// The session's environment; each input gets a connection of its own, so
// that no table cached from an earlier input meets the restored files.
struct Session {
  std::string dir;
  BaseEnv* env = nullptr;
  Files start;
  std::string records;  // t.dbf behind its header

  DbfConnection* connect(const std::string& options) {
    auto* connection = build<DbfConnection>(env);
    FUZZ_CHECK(connection);
    std::string text = "DRIVER=dbase;DB=" + dir + ";" + options;
    SQLRETURN rc = connection->SQLDriverConnect(nullptr, kvU(const_cast<char*>(text.c_str())), SQLSMALLINT(SQL_NTS),
                                                nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    FUZZ_CHECK(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO);
    KvErrorKeeper::setErrorList(&connection->getErrorList());
    return connection;
  }
  void disconnect(DbfConnection* connection) {
    KvErrorKeeper::setErrorList(&connection->getErrorList());
    (void)connection->disconnect();
    KvErrorKeeper::giveUpErrorList();
    delete connection;
  }

  Session() {
    dir = dbfFuzzScratchDir("kvidxddlfuzz");
    env = build<BaseEnv>(OdbcDriverNumber(1));
    FUZZ_CHECK(env);
    // t.dbf: NAME C(8), AGE N(5,1), BORN D; three records, the second deleted.
    std::string table(32 + 3 * 32 + 1, '\0');
    table[0] = 0x03;
    table[4] = 3;
    table[8] = char(table.size());
    table[10] = 1 + 8 + 5 + 8;
    const struct {
      const char* name;
      char type;
      char length;
      char decimals;
    } fields[] = {{"NAME", 'C', 8, 0}, {"AGE", 'N', 5, 1}, {"BORN", 'D', 8, 0}};
    for (int f = 0; f < 3; ++f) {
      std::memcpy(&table[32 + 32 * f], fields[f].name, std::strlen(fields[f].name));
      table[32 + 32 * f + 11] = fields[f].type;
      table[32 + 32 * f + 16] = fields[f].length;
      table[32 + 32 * f + 17] = fields[f].decimals;
    }
    table[32 + 3 * 32] = 0x0D;
    const struct {
      char mark;
      const char* name;
      const char* age;
      const char* born;
    } rows[] = {{' ', "carol", "42.5", "19800102"}, {'*', "bob", "7.0", "20011231"}, {' ', "alice", "-12.0", ""}};
    for (const auto& r : rows) {
      char record[32];
      std::snprintf(record, sizeof(record), "%c%-8s%5s%-8s", r.mark, r.name, r.age, r.born);
      records += record;
    }
    table += records + "\x1A";
    writeFile(dir + "/t.dbf", table.data(), table.size());
    const struct {
      const char* options;
      const char* sql;
    } setup[] = {{"CreateType=DBASE3;ModifySql=1", "CREATE INDEX A ON t (NAME)"},
                 {"CreateType=DBASE4;ModifySql=1", "CREATE INDEX N ON t (NAME)"},
                 {"CreateType=DBASE4;ModifySql=1", "CREATE INDEX G ON t (AGE) FOR (AGE > 0)"},
                 {"CreateType=FOXPRO25;ModifySql=0", "CREATE INDEX t.cdx/F ON t (BORN)"}};
    for (const auto& s : setup) {
      DbfConnection* connection = connect(s.options);
      FUZZ_CHECK(run(connection, s.sql) == SQL_SUCCESS);
      disconnect(connection);
    }
    start = snapshot(dir);
  }
};

bool isIndexFile(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  return ext == "NDX" || ext == "MDX" || ext == "NTX" || ext == "IDX" || ext == "CDX";
}

// Whether the text names no file outside the scratch directory: at most one
// "/", and that one not at the start of a token (an absolute path: a name in
// the root directory), save for the "/ tag" of the production file first in
// the dBASE form; no "..", "\" or "~".
bool staysInside(const std::string& text, bool modifySql) {
  if (std::count(text.begin(), text.end(), '/') > 1 || text.find("..") != std::string::npos ||
      text.find('\\') != std::string::npos || text.find('~') != std::string::npos)
    return false;
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return true;
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (!modifySql && slash == first) return true;
  if (slash == 0) return false;
  const unsigned char before = static_cast<unsigned char>(text[slash - 1]);
  return std::isalnum(before) || before == '.' || before == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Session* session = new Session();
  if (size < 1 || size > 2048) return 0;
  const bool create = (data[0] & 1) != 0;
  const bool modifySql = (data[0] & 2) != 0;
  const char* createType = createTypes[(data[0] >> 2) & 7];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (text.find('\0') != std::string::npos || !staysInside(text, modifySql)) return 0;
  const std::string sql = std::string(create ? "CREATE INDEX " : "DROP INDEX ") + text;

  restore(session->dir, session->start);
  DbfConnection* connection =
      session->connect(std::string("CreateType=") + createType + ";ModifySql=" + (modifySql ? "1" : "0"));
  const SQLRETURN rc = run(connection, sql);
  session->disconnect(connection);

  const Files after = snapshot(session->dir);
  if (rc == SQL_ERROR) {
    FUZZ_CHECK(after == session->start);
    return 0;
  }
  // What is there is the table, RERUZ.INI and index files, none empty (a
  // temporary file has no extension).
  for (const auto& file : after) {
    if (session->start.count(file.first)) continue;
    FUZZ_CHECK(isIndexFile(file.first));
    FUZZ_CHECK(!file.second.empty());
  }
  // The records are never touched; only the header's flags may change.
  const std::string& table = after.at("t.dbf");
  FUZZ_CHECK(table.size() == session->start.at("t.dbf").size());
  FUZZ_CHECK(table.compare(table.size() - 1 - session->records.size(), session->records.size(), session->records) ==
             0);
  return 0;
}
