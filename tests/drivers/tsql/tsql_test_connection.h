// A connection of the framework whose escape clauses are written by the
// shared Transact-SQL code under rules the test sets, for running the
// framework's escape pass over statements.
#pragma once

#include "base/connection/base_connection.h"
#include "base/handles/base_env.h"
#include "drivers/tsql/escapes/tsql_escapes.h"

#include <string>

class TsqlTestConnection : public BaseConnection {
 public:
  explicit TsqlTestConnection(BaseEnv* env) : BaseConnection(env) { setQuoteChars('\'', '"', 0); }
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
    return tsqlExpandEscape(this, text, length, type, function, rules);
  }

  // The statement after the escape pass, or "<n>" with the message number
  // of the failure.
  std::string translate(const std::string& sql) {
    KvString text;
    if (text.initialize(kvU(sql.c_str()), uint32_t(sql.size())) != kvSuccess) return "<memory>";
    KvErrorKeeper::setErrorList(&getErrorList());
    getErrorList().clearErrors();
    uint16_t markers = 0;
    const KvStatus status = expandEscapeClauses(&text, &markers);
    const uint16_t last = KvErrorKeeper::getLastErrorNumber();
    KvErrorKeeper::giveUpErrorList();
    if (status != kvSuccess) return "<" + std::to_string(last) + ">";
    return std::string(kvC(text.getStr()), text.getLength());
  }

  TsqlEscapeRules rules;
};
