// The CREATE/ALTER TABLE nullability rewriter: what it adds, what it
// leaves, and its two warnings.
#include "drivers/tsql/ddl/tsql_ddl.h"
#include "drivers/tsql/tsql_message_ids.h"

#include "tests/util/test_support.h"

#include <string>

namespace {

// Runs the table DDL rewriter over one statement at a time and reads back the warnings it raised.
class TsqlDdlTest : public ErrorCapturingTest {
 protected:
  // The warnings' owner is no connection: the list has none, so that the
  // framework looks for no driver strings on the test object.
  void SetUp() override {
    ErrorCapturingTest::SetUp();
    // The keeper is released before list_ is deleted, so it never points at a freed list.
    KvErrorKeeper::giveUpErrorList();
    delete list_;
    list_ = new KvErrorList(nullptr, 1);
    KvErrorKeeper::setErrorList(list_);
  }
  // The rewritten text, or the text itself when nothing changed.
  std::string rewrite(const std::string& sql) {
    // Cleared first so errors() holds only the warnings of this call.
    clearErrors();
    KvString out;
    bool changed = false;
    EXPECT_EQ(tsqlRewriteTableDdl(kvU(sql.c_str()), uint32_t(sql.size()), &out, &changed), kvSuccess);
    // An unchanged statement leaves out unread, so the input is given back and cases list it as
    // their own expectation.
    return changed ? std::string(kvC(out.getStr()), out.getLength()) : sql;
  }
};

// Columns without a nullability get NULL and bit columns NOT NULL; constraints, quoted names and a
// column with DEFAULT are left as they are, and ALTER TABLE ADD loses its parentheses to spaces.
TEST_F(TsqlDdlTest, ColumnsGetNullAndBitColumnsNotNull) {
  struct Case {
    const char* sql;
    const char* expected;
    // Message numbers in the order raised; empty when none.
    std::vector<uint16_t> warnings;
  };
  const Case cases[] = {
      {"CREATE TABLE t (a int, b bit, c char(10) NOT NULL)",
       "CREATE TABLE t (a int NULL, b bit NOT NULL, c char(10) NOT NULL)", {msgTsqlNullableBit}},
      {"CREATE TABLE t (a int, d int NULL)", "CREATE TABLE t (a int NULL, d int NULL)", {msgTsqlNullKeyword}},
      {"create table t(a numeric(10,2), b varchar(20))", "create table t(a numeric(10,2) NULL, b varchar(20) NULL)", {}},
      {"CREATE TABLE t (a int NOT NULL, b int DEFAULT 0)", "CREATE TABLE t (a int NOT NULL, b int DEFAULT 0)", {}},
      {"CREATE TABLE t (a int, CONSTRAINT pk PRIMARY KEY (a), UNIQUE (a), CHECK (a > (1)))",
       "CREATE TABLE t (a int NULL, CONSTRAINT pk PRIMARY KEY (a), UNIQUE (a), CHECK (a > (1)))", {}},
      {"CREATE TABLE t (a int, PRIMARY KEY (a, b), FOREIGN KEY (b) REFERENCES u (b))",
       "CREATE TABLE t (a int NULL, PRIMARY KEY (a, b), FOREIGN KEY (b) REFERENCES u (b))", {}},
      {"CREATE TABLE t (\"odd, name\" int, 'x' char(3))", "CREATE TABLE t (\"odd, name\" int NULL, 'x' char(3) NULL)", {}},
      {"CREATE TABLE t (b BIT NULL)", "CREATE TABLE t (b BIT NULL)", {}},
      {"ALTER TABLE t ADD c int", "ALTER TABLE t ADD c int NULL", {}},
      {"ALTER TABLE t ADD (c int, d bit)", "ALTER TABLE t ADD  c int NULL, d bit NOT NULL ", {msgTsqlNullableBit}},
      {"ALTER TABLE t ADD (c int NOT NULL)", "ALTER TABLE t ADD  c int NOT NULL ", {}},
      // Not a table definition, or unreadable: left to the server.
      {"SELECT * FROM t", "SELECT * FROM t", {}},
      {"CREATE INDEX i ON t (a)", "CREATE INDEX i ON t (a)", {}},
      {"CREATE TABLE t (a int", "CREATE TABLE t (a int", {}},
      {"CREATE TABLE t (a char(3) DEFAULT 'x)", "CREATE TABLE t (a char(3) DEFAULT 'x)", {}},
      {"ALTER TABLE t DROP c", "ALTER TABLE t DROP c", {}},
      {"CREATE TABLE t ()", "CREATE TABLE t ()", {}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rewrite(c.sql), c.expected) << c.sql;
    // Both the text and the warnings are checked per case, so an unchanged text with a stray
    // warning still fails.
    EXPECT_EQ(errors(), c.warnings) << c.sql;
  }
}

// Both warnings come from one statement and the list reports them as warnings only;
// msgTsqlNullKeyword comes first although the bit column precedes the explicit NULL in the text.
TEST_F(TsqlDdlTest, WarningsAreWarnings) {
  rewrite("CREATE TABLE t (a int, b bit, c int NULL)");
  ASSERT_EQ(errors(), (std::vector<uint16_t>{msgTsqlNullKeyword, msgTsqlNullableBit}));
  EXPECT_EQ(list_->getErrorsMix(), mixWarnings);
}

}  // namespace
