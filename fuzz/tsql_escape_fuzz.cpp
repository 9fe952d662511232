// Fuzz target of the Transact-SQL escape forms through the framework's
// escape pass.
//
// Input: one byte of rules (bit 0 Sybase, bit 1 gateway, bit 2 timestamps
// through convert), then the SQL text. Besides what the sanitizers catch:
// the rewritten text is terminated within its buffer, and a failure
// leaves a message.
#include "base/connection/base_connection.h"
#include "base/handles/base_env.h"
#include "drivers/tsql/escapes/tsql_escapes.h"
#include "fuzz/fuzz_check.h"

#include <vector>

namespace {

class FuzzConnection : public BaseConnection {
 public:
  explicit FuzzConnection(BaseEnv* env) : BaseConnection(env) { setQuoteChars('\'', '"', 0); }
  void getDllName(unsigned char* buffer, uint32_t size) override {
    if (size) buffer[0] = 0;
  }
  KvStatus connectInit(KvValueParser*) override { return kvSuccess; }
  KvStatus connectLogon() override { return kvSuccess; }
  KvStatus setToAllocatedState() override { return kvSuccess; }
  KvStatus connectLogonDialogStart(SQLHWND, SQLUSMALLINT, KvValueParser*) override { return kvSuccess; }
  short getDriverResourceStr(uint16_t, unsigned char* buffer, uint32_t size) override {
    if (size) buffer[0] = 0;
    return 0;
  }
  KvStatus expandNativeEscape(KvReplaceString* text, uint32_t length, EscapeType type,
                              EscapeFunctionType function) override {
    FUZZ_CHECK(length <= text->getLength());
    return tsqlExpandEscape(this, text, length, type, function, rules);
  }
  TsqlEscapeRules rules;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 60000) return 0;
  static BaseEnv* env = new BaseEnv(1);
  FuzzConnection connection(env);
  connection.rules.dialect = data[0] & 1 ? tsqlSybase : tsqlSqlServer;
  connection.rules.gateway = (data[0] & 2) != 0;
  connection.rules.timestampConvert = (data[0] & 4) != 0;
  KvString sql;
  if (sql.initialize(data + 1, uint32_t(size - 1)) != kvSuccess) return 0;
  KvErrorKeeper::setErrorList(&connection.getErrorList());
  uint16_t markers = 0;
  const KvStatus status = connection.expandEscapeClauses(&sql, &markers);
  FUZZ_CHECK(status == kvSuccess || connection.getErrorList().getCount() != 0);
  KvErrorKeeper::giveUpErrorList();
  FUZZ_CHECK(sql.getLength() < sql.getCapacity() || sql.getCapacity() == 0);
  if (sql.getCapacity()) FUZZ_CHECK(sql.getStr()[sql.getLength()] == 0);
  connection.getErrorList().clearErrors();
  return 0;
}
