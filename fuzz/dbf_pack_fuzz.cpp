// Fuzz target of PACK over hostile memo files: the first input byte picks
// the table's format (dBASE III, dBASE IV, FoxPro) and its memo field's
// type (M, G, B, P); the next three bytes give three records, each byte's
// low bits the record's memo block number and its top bit the deletion
// mark; the rest is the memo file. PACK either fails and leaves both files
// as they were, with no new file beside them, or succeeds: then the table
// holds the live records, the memo file grew by no more than a copy of the
// old one for each of them, and a second PACK of the result succeeds.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <unistd.h>

#include "drivers/dbase/statement/dbf_statement.h"
#include "fuzz/dbf_fuzz_session.h"
#include "util/byte_order.h"

namespace {

struct Session {
  std::string dir;
  DbfConnection* connection = nullptr;
  Session() {
    dir = dbfFuzzScratchDir("kvpackfuzz");
    connection = dbfFuzzConnect(dir);
  }
};

// Three records: CODE C(4), then a memo-type field of 10.
std::string tableBytes(uint8_t version, char type, const uint8_t* records) {
  const uint32_t headerLength = 32 + 64 + 1, recordLength = 15;
  std::string bytes(headerLength, '\0');
  bytes[0] = char(version);
  kvPutU32LE(&bytes[4], 3);
  kvPutU16LE(&bytes[8], uint16_t(headerLength));
  kvPutU16LE(&bytes[10], uint16_t(recordLength));
  std::memcpy(&bytes[32], "CODE", 4);
  bytes[43] = 'C';
  kvPutU16LE(&bytes[48], 4);
  std::memcpy(&bytes[64], "MEMO", 4);
  bytes[75] = type;
  bytes[80] = 10;
  bytes[headerLength - 1] = 0x0D;
  for (int i = 0; i < 3; ++i) {
    char block[16];
    std::snprintf(block, sizeof(block), "%10u", unsigned(records[i] & 0x7F));
    bytes += (records[i] & 0x80) ? '*' : ' ';
    bytes += "ABCD";
    bytes += block;
  }
  bytes += '\x1A';
  return bytes;
}

SQLRETURN pack(DbfConnection* connection) {
  auto* statement = build<DbfStatement>(static_cast<FlatConnection*>(connection));
  SQLRETURN rc = statement->SQLExecDirect(kvU(const_cast<char*>("PACK t")), SQL_NTS);
  kvIgnoreStatus(statement->setToAllocatedState(1));
  delete statement;
  KvErrorKeeper::setErrorList(&connection->getErrorList());
  connection->getErrorList().clearErrors();
  return rc;
}

bool noNewFiles(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().find('$') != std::string::npos) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Session* session = new Session();
  if (size < 4 || size > 0x40000) return 0;
  const uint8_t versions[] = {0x83, 0x8B, 0xF5};
  const char types[] = {'M', 'G', 'B', 'P'};
  const uint8_t version = versions[(data[0] & 0x0F) % 3];
  const char type = types[(data[0] >> 4) % 4];
  const std::string tablePath = session->dir + "/t.dbf";
  const std::string memoPath = session->dir + (version == 0xF5 ? "/t.fpt" : "/t.dbt");
  for (const auto& entry : std::filesystem::directory_iterator(session->dir)) std::remove(entry.path().c_str());
  const std::string table = tableBytes(version, type, data + 1);
  writeFile(tablePath, table.data(), table.size());
  writeFile(memoPath, data + 4, size - 4);

  uint32_t live = 0;
  for (int i = 1; i <= 3; ++i) live += (data[i] & 0x80) ? 0 : 1;
  DbfConnection* connection = session->connection;
  connection->getErrorList().clearErrors();
  const SQLRETURN rc = pack(connection);
  FUZZ_CHECK(noNewFiles(session->dir));
  const std::string packedTable = readFile(tablePath);
  const std::string packedMemo = readFile(memoPath);
  if (rc != SQL_SUCCESS) {
    FUZZ_CHECK(packedTable == table);
    FUZZ_CHECK(packedMemo.size() == size - 4 && std::memcmp(packedMemo.data(), data + 4, size - 4) == 0);
    return 0;
  }
  FUZZ_CHECK(packedTable.size() == 97 + 15 * live + 1);
  FUZZ_CHECK(kvGetU32LE(&packedTable[4]) == live);
  // Each live value is copied once, padded to whole blocks (of at least 8
  // bytes), behind a header of at most 512 bytes.
  FUZZ_CHECK(packedMemo.size() <= 512 + 65536 + live * (size - 4 + 2 + 65536));
  FUZZ_CHECK(pack(connection) == SQL_SUCCESS);
  return 0;
}
