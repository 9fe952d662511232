// The Ingres driver's escape clauses through the framework's escape pass, as
// a statement meets it: the literals, the functions in their three forms,
// DATABASE's quoting, LIKE's escape and procedure calls, and the clauses
// refused.
#include "drivers/ingres/escapes/ing4_escapes.h"

#include "base/handles/base_env.h"
#include "base/handles/base_message_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A framework connection whose escapes are the Ingres driver's, with a
// database name the test sets.
class Ing4EscapeConnection : public BaseConnection {
 public:
  explicit Ing4EscapeConnection(BaseEnv* env) : BaseConnection(env) { setQuoteChars('\'', '"', 0); }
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
    return ing4ExpandNativeEscape(this, text, length, type, function, kvU(database.c_str()));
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

  std::string database = "demo";
};

struct Case {
  const char* sql;
  const char* expected;  // "<n>": fails with message n
};

class Ing4EscapesTest : public ::testing::Test {
 protected:
  void run(const Case* cases, size_t count) {
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(connection_.translate(cases[i].sql), cases[i].expected) << cases[i].sql;
  }
  BaseEnv env_{1};
  Ing4EscapeConnection connection_{&env_};
};

TEST_F(Ing4EscapesTest, LiteralsKeepTheirTextWithUnderscoresInTheDate) {
  const Case cases[] = {
      {"select {d '1995-07-04'}", "select  '1995_07_04'"},
      {"select {t '10:11:12'}", "select  '10:11:12'"},
      {"select {ts '1995-07-04 10:11:12'}", "select  '1995_07_04 10:11:12'"},
      // The fraction goes: the server's dates keep whole seconds.
      {"select {ts '1995-07-04 10:11:12.999'}", "select  '1995_07_04 10:11:12'"},
      {"select a from t where d > {d '1995-07-04'} and d < {d '1996-01-01'}",
       "select a from t where d >  '1995_07_04' and d <  '1996_01_01'"},
  };
  run(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Ing4EscapesTest, FunctionsAreRenamedOrWrittenInIngresTerms) {
  const Case cases[] = {
      // Renamed: the argument list follows as written.
      {"{fn UCASE(a)}", " uppercase(a)"},
      {"{fn LCASE(a)}", " lowercase(a)"},
      {"{fn RTRIM(a)}", " trim(a)"},
      {"{fn CONCAT(a, 'x')}", " concat(a, 'x')"},
      {"{fn IFNULL(a, 0)}", " ifnull(a, 0)"},
      {"{fn USER()}", " username()"},
      {"{fn MOD(a, 3)}", " mod(a, 3)"},
      // Written from a template around the arguments.
      {"{fn LTRIM(a)}", " trim(left(a))"},
      {"{fn LENGTH('ab ')}", " (length('ab '+'z')-1)"},
      {"{fn LOCATE('b', a)}", " mod(locate( a,'b'),size( a)+1)"},
      {"{fn LOG10(x)}", " (log(x)/log(10))"},
      // The name and its "(" replaced.
      {"{fn CURDATE()}", " date('today')"},
      {"{fn NOW( )}", " date('now' )"},
      {"{fn YEAR(d)}", " date_part('year',d)"},
      {"{fn QUARTER (d)}", " date_part('quarter',d)"},
      {"{fn DAYOFMONTH(d)}", " date_part('day',d)"},
      // Nested: the inner one first.
      {"{fn UCASE({fn LTRIM(a)})}", " uppercase( trim(left(a)))"},
  };
  run(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Ing4EscapesTest, TheDatabaseIsALiteralWhoseQuotesAreDoubled) {
  const struct {
    const char* database;
    const char* expected;
  } cases[] = {
      {"demo", "select  'demo'"},
      {"o'db", "select  'o''db'"},
      {"x' or '1'='1", "select  'x'' or ''1''=''1'"},
      {"", "select  ''"},
  };
  for (const auto& c : cases) {
    connection_.database = c.database;
    EXPECT_EQ(connection_.translate("select {fn DATABASE()}"), c.expected) << c.database;
  }
}

TEST_F(Ing4EscapesTest, LikeEscapesAndProcedureCalls) {
  const Case cases[] = {
      {"a LIKE 'x\\%' {escape '\\'}", "a LIKE 'x\\%'  ESCAPE '\\'"},
      {"{call proc(1, 'a')}", " EXEC proc 1, 'a'"},
      {"{call proc()}", " EXEC proc "},
      {"{call proc (1) }", " EXEC proc 1"},
      // Without its argument list in parentheses a call is not understood.
      {"{call proc}", "<6005>"},
      {"{call proc(1}", "<6005>"},
  };
  run(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Ing4EscapesTest, WhatIngresHasNoFormForIsRefused) {
  const Case cases[] = {
      {"{fn CURTIME()}", "<6022>"},
      {"{fn SOUNDEX(a)}", "<6022>"},
      {"{fn DAYNAME(d)}", "<6022>"},
      {"{oj a LEFT OUTER JOIN b ON a.x = b.x}", "<6022>"},
      {"{?= call f(1)}", "<6022>"},
      // A function that takes the place of its "(" needs one.
      {"{fn CURDATE}", "<6005>"},
  };
  run(cases, sizeof(cases) / sizeof(cases[0]));
}

// Arguments missing from a template's function never leave the template's
// control bytes or a half-written text behind.
TEST_F(Ing4EscapesTest, MissingArgumentsFailCleanly) {
  for (const char* sql : {"{fn LOCATE('b')}", "{fn LOG10}", "{fn LTRIM(}", "{fn LOCATE(}"}) {
    const std::string got = connection_.translate(sql);
    EXPECT_EQ(got.front(), '<') << sql << " gave " << got;
  }
}

}  // namespace
