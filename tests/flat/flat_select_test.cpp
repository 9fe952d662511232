// Statement classification and SELECT parsing: the statement kinds and the
// end check, USE, the FROM list with correlation names, select lists and
// the result description, the clauses and their errors, UNION chains, the
// tail clauses, and the checks of GROUP BY, HAVING and DISTINCT.
#include "tests/flat/flat_sql_test_support.h"

#include "base/handles/base_messages.h"
#include "flat/connection/flat_shared_desc.h"
#include "flat/flat_message_ids.h"
#include "util/containers/buttoken.h"

namespace {

// A DDL or driver statement descriptor that reads a fixed number of tokens.
class WordsDesc : public FlatDescriptor {
 public:
  WordsDesc(FlatStatement* statement, int words) : FlatDescriptor(statement), words_(words) {}
  // Reads exactly words_ tokens, starting at text + *position. On any token failure it returns
  // kvFailure and leaves *position where it was. On success it moves *position just past the last
  // token read. Whatever follows is left for the caller's end check, so "DROP TABLE x junk" gets
  // past this parse and is then refused as msgUnexpectedText.
  KvStatus parse(const unsigned char* text, uint32_t* position) override {
    const unsigned char* p = text + *position;
    for (int i = 0; i < words_; ++i) {
      // The token text is thrown away; only the way buttoken moves p matters here. The extra 16
      // bytes give room beyond kvButtokenBufferBytes.
      unsigned char buffer[kvButtokenBufferBytes + 16];
      if (buttoken(buffer, &p, kvButModeWords) != kvSuccess) return kvFailure;
    }
    *position = uint32_t(p - text);
    return kvSuccess;
  }

 private:
  // Count of tokens the descriptor consumes; each use in this file passes 3.
  int words_;
};

// A driver statement that supports DDL and driver statements of three
// words ("CREATE TABLE x", "PACK TABLE x").
class DdlStatement : public FlatTestStatement {
 public:
  explicit DdlStatement(FlatConnection* c) : FlatTestStatement(c) {}
  // Each of the four DDL allocs returns a three-word reader. "CREATE TABLE x" or "CREATE UNIQUE x"
  // is therefore fully consumed, and the statement kind comes from the leading keywords checked in
  // StatementKinds.
  FlatDescriptor* allocDropTableDesc() override { return new WordsDesc(this, 3); }
  FlatDescriptor* allocCreateDesc() override { return new WordsDesc(this, 3); }
  FlatDescriptor* allocCrIndexDesc() override { return new WordsDesc(this, 3); }
  FlatDescriptor* allocDropIndexDesc() override { return new WordsDesc(this, 3); }
  // Only text whose first four bytes are "PACK" gets a descriptor, and strncmp makes that test
  // case sensitive. Any other special text goes to FlatTestStatement's own handling.
  FlatDescriptor* allocSpecialStmt(const unsigned char* text) override {
    if (std::strncmp(kvC(text), "PACK", 4) != 0) return FlatTestStatement::allocSpecialStmt(text);
    return new WordsDesc(this, 3);
  }
};

// A driver statement without DDL: the engine's own alloc operations.
class NoDdlStatement : public FlatTestStatement {
 public:
  explicit NoDdlStatement(FlatConnection* c) : FlatTestStatement(c) {}
  // These call FlatStatement's versions directly, so FlatTestStatement's overrides are skipped.
  // The test below expects those engine versions to refuse DDL with SQLSTATE S1C00.
  FlatDescriptor* allocDropTableDesc() override { return FlatStatement::allocDropTableDesc(); }
  FlatDescriptor* allocCreateDesc() override { return FlatStatement::allocCreateDesc(); }
  FlatDescriptor* allocCrIndexDesc() override { return FlatStatement::allocCrIndexDesc(); }
  FlatDescriptor* allocDropIndexDesc() override { return FlatStatement::allocDropIndexDesc(); }
};

class FlatSelectTest : public FlatSqlFixture {
 protected:
  // Collects the names of the select items of the head descriptor of statement. The default null
  // is handed on unchanged to head() and item(), which pick the statement. The count is read again
  // on every pass, so it must not change while the loop runs.
  std::vector<std::string> itemNames(FlatStatement* statement = nullptr) {
    std::vector<std::string> names;
    for (uint16_t i = 0; i < head(statement)->getItemCount(); ++i) names.push_back(kvC(item(i, statement)->name));
    return names;
  }
};

TEST_F(FlatSelectTest, StatementKinds) {
  // Kept in statements_ together with the fixture's own statements, so it lives as long as they
  // do.
  auto* ddl = flatBuild<DdlStatement>(static_cast<FlatConnection*>(connection_));
  statements_.push_back(ddl);
  struct Case {
    const char* text;
    // Zero means prepare must fail, getStatementKind must read 0 afterwards, and message is the
    // expected error id.
    uint16_t kind;  // 0: refused
    uint16_t message;
  } cases[] = {
      {"SELECT * FROM emp", flatKindSelect, 0},
      {"select * from emp;", flatKindSelect, 0},
      {"SELECT * FROM emp ; ;", flatKindSelect, 0},
      {"CREATE TABLE x", flatKindCreateTable, 0},
      {"create index x", flatKindCreateIndex, 0},
      {"CREATE UNIQUE x", flatKindCreateIndex, 0},
      {"DROP TABLE x ;", flatKindDropTable, 0},
      {"DROP INDEX x", flatKindDropIndex, 0},
      {"PACK TABLE x", flatKindSpecial, 0},
      {"DROP TABLE x junk", 0, msgUnexpectedText},
      {"DROP TABLE x ; junk", 0, msgUnexpectedText},
      {"CREATE VIEW x", 0, msgUnknownStatement},
      {"FOO", 0, msgUnexpectedText},
      {"FOO BAR", 0, msgUnknownStatement},
      {"", 0, msgUnknownStatement},
      {";", 0, msgUnknownStatement},
  };
  // Each case must succeed exactly when kind is nonzero, and the kind must read back as given. A
  // refused case must carry its message id. An accepted non-SELECT statement must describe no
  // result columns.
  for (const Case& c : cases) {
    KvStatus status = prepare(c.text, ddl);
    EXPECT_EQ(status, c.kind ? kvSuccess : kvFailure) << c.text << " " << lastError(ddl);
    EXPECT_EQ(ddl->getStatementKind(), c.kind) << c.text;
    if (!c.kind) {
      EXPECT_EQ(lastError(ddl), c.message) << c.text;
    } else if (c.kind != flatKindSelect) {
      EXPECT_EQ(ddl->getFieldCount(), 0) << c.text;
    }
  }
  // Prepared again only to read the formatted text. It names the offending word and ends with a
  // space after it.
  EXPECT_EQ(prepare("FOO", ddl), kvFailure);
  EXPECT_EQ(lastText(ddl), "Unexpected text at end of SQL statement: FOO ");
  // The engine's own statement refuses DDL it has no descriptor for.
  auto* noDdl = flatBuild<NoDdlStatement>(static_cast<FlatConnection*>(connection_));
  statements_.push_back(noDdl);
  // Both the full CREATE TABLE form and DROP INDEX are refused by the engine's allocs alike, each
  // with S1C00.
  for (const char* text : {"CREATE TABLE x (a CHAR(1))", "DROP INDEX x"}) {
    EXPECT_EQ(prepare(text, noDdl), kvFailure) << text;
    EXPECT_EQ(lastState(noDdl), "S1C00") << text;
  }
  // CREATE INDEX inside a transaction only on a driver that allows it.
  autocommit(connection_, false);
  // With autocommit off, the transaction flag is set by hand to make a transaction look open.
  // Clearing flatIndexInTxn then makes CREATE INDEX fail with msgIndexInTransaction, and setting
  // it lets the same text through. The transaction flag is cleared again at the end.
  connection_->addFlags(BaseConnection::flagTransaction);
  connection_->clearEngineFlags(flatIndexInTxn);
  EXPECT_EQ(prepare("CREATE INDEX x", ddl), kvFailure);
  EXPECT_EQ(lastError(ddl), msgIndexInTransaction);
  connection_->addEngineFlags(flatIndexInTxn);
  EXPECT_EQ(prepare("CREATE INDEX x", ddl), kvSuccess);
  connection_->clearFlags(BaseConnection::flagTransaction);
}

TEST_F(FlatSelectTest, UseSwitchesTheDatabase) {
  ScratchDirectory other;
  // emp is written only into the fixture's directory. After USE switches to the scratch one, emp
  // is no longer found there.
  ASSERT_TRUE(other.make("kvuse"));
  writeTable("emp", {{"ID", 'I', 4, 0}}, {});
  EXPECT_EQ(prepare("USE " + other.name()), kvSuccess);
  EXPECT_EQ(statement_->getStatementKind(), flatKindUse);
  EXPECT_EQ(statement_->getFieldCount(), 0);
  EXPECT_STREQ(kvC(connection_->getDatabaseDirectory()), other.name().c_str());
  EXPECT_EQ(prepare("SELECT * FROM emp"), kvFailure) << "the tables of the old directory are gone";
  EXPECT_EQ(lastError(), msgTableNotExist);
  // A trailing ";" after the directory is accepted and switches back, so emp resolves again. Any
  // other trailing word is refused as msgUnexpectedText.
  EXPECT_EQ(prepare("USE " + dir() + " ;"), kvSuccess);
  EXPECT_EQ(prepare("SELECT * FROM emp"), kvSuccess);
  EXPECT_EQ(prepare("USE " + dir() + " more"), kvFailure);
  EXPECT_EQ(lastError(), msgUnexpectedText);
}

TEST_F(FlatSelectTest, SelectListsAndDescriptions) {
  // "*" over two tables yields emp's seven columns and then dept's three, in FROM order. The
  // repeated names ID and DEPT are kept, which gives 10 items, 10 columns and 2 tables.
  ASSERT_EQ(prepare("SELECT * FROM emp, dept"), kvSuccess);
  EXPECT_EQ(itemNames(), (std::vector<std::string>{"ID", "NAME", "DEPT", "SAL", "HIRED", "ACTIVE", "NOTE", "ID",
                                                   "DEPT", "TITLE"}));
  EXPECT_EQ(statement_->getFieldCount(), 10);
  EXPECT_EQ(head()->getColumnTotal(), 10);
  EXPECT_EQ(head()->getTableCount(), 2);

  // An unqualified ROWID in a join is refused as msgDuplicateField.
  ASSERT_EQ(prepare("SELECT d.*, e.NAME, `SAL`, ID + 1, ROWID FROM emp e, dept d"), kvFailure);
  EXPECT_EQ(lastError(), msgDuplicateField) << "ROWID of a join must be qualified";
  // d.* comes first and adds dept's three columns. `sal` in back quotes resolves to SAL and is
  // named as the column is. A computed item is named by its own text, "e.ID + 1", and a qualified
  // ROWID by "e.ROWID".
  ASSERT_EQ(prepare("SELECT d.*, e.NAME, `sal`, e.ID + 1, e.ROWID FROM emp e, dept d"), kvSuccess);
  EXPECT_EQ(itemNames(), (std::vector<std::string>{"ID", "DEPT", "TITLE", "NAME", "SAL", "e.ID + 1", "e.ROWID"}));
  // Item 3 is e.NAME, a plain CHAR(10) column. Its table is the first table, emp, which comes
  // first in FROM even though d.* leads the select list.
  FlatSelectField* name = item(3);
  EXPECT_TRUE(name->isPlainColumn());
  EXPECT_EQ(name->sqlType, SQL_CHAR);
  EXPECT_EQ(name->precision, 10u);
  EXPECT_STREQ(kvC(name->typeName), "CHAR");
  EXPECT_EQ(name->nullable, SQL_NULLABLE);
  EXPECT_EQ(name->searchable, SQL_SEARCHABLE);
  EXPECT_EQ(name->table, head()->getFirstTable());
  // Item 5 is the computed e.ID + 1. It comes out as a nullable, searchable double with no type
  // name.
  FlatSelectField* computed = item(5);
  EXPECT_FALSE(computed->isPlainColumn());
  EXPECT_EQ(computed->sqlType, SQL_DOUBLE);
  EXPECT_EQ(computed->nullable, SQL_NULLABLE);
  EXPECT_EQ(computed->searchable, SQL_SEARCHABLE);
  EXPECT_EQ(computed->typeName, nullptr);

  // Items and names of every length: an alias of 31 and 32 bytes, an item
  // text of 127 and 128 bytes, and the names that come of them.
  {
    const std::string alias31(31, 'q');
    const std::string alias32(32, 'r');
    // "NAME + '" is 8 bytes and the closing quote 1 more, so bytes - 9 x's fill the rest. For
    // example, 127 gives 118 x's.
    auto sum = [](size_t bytes) {  // "NAME + 'xx...'" of exactly bytes bytes
      return "NAME + '" + std::string(bytes - 9, 'x') + "'";
    };
    static const size_t itemBytes[] = {127, 128, 200};
    for (size_t bytes : itemBytes) {
      const std::string item = sum(bytes);
      SCOPED_TRACE(bytes);
      // The label is only required to be a prefix of the item text, at least 16 bytes long. The
      // test takes its exact length from the driver, not from a fixed number.
      ASSERT_EQ(prepare("SELECT " + item + ", NAME FROM emp"), kvSuccess);
      // The driver's longest column name cuts the label.
      EXPECT_EQ(itemNames(), (std::vector<std::string>{item.substr(0, itemNames()[0].size()), "NAME"}));
      EXPECT_GE(itemNames()[0].size(), 16u);
    }
    // Aliases of 31 and 32 bytes both resolve in three places: a qualified NAME, the alias's "*",
    // and a back-quoted qualifier. That is 1 + 7 + 1 = 9 items, starting with NAME and ending with
    // ID.
    for (const std::string& alias : {alias31, alias32}) {
      SCOPED_TRACE(alias.size());
      ASSERT_EQ(prepare("SELECT " + alias + ".NAME, " + alias + ".*, `" + alias + "`.ID FROM emp " + alias),
                kvSuccess);
      EXPECT_EQ(itemNames().size(), 9u);
      EXPECT_EQ(itemNames().front(), "NAME");
      EXPECT_EQ(itemNames().back(), "ID");
    }
  }

  // One table: a lone ROWID is an item named ROWID of its table.
  ASSERT_EQ(prepare("SELECT ROWID, 1 + 2, NULL, 'x' + NAME FROM emp"), kvSuccess);
  EXPECT_EQ(itemNames(), (std::vector<std::string>{"ROWID", "1 + 2", "NULL", "'x' + NAME"}));
  // The ROWID item is tied to its table through rowIdHandle, which equals the handle of the only
  // table.
  EXPECT_EQ(item(0)->rowIdHandle, head()->getFirstTable()->getTableHandle());
  // Literal arithmetic cannot be null, while the NULL literal can. A literal placed before a
  // column in an expression also reads as not nullable.
  EXPECT_EQ(item(1)->nullable, SQL_NO_NULLS);
  EXPECT_EQ(item(2)->nullable, SQL_NULLABLE);
  EXPECT_EQ(item(3)->nullable, SQL_NO_NULLS) << "a literal before any column";

  // The types of computed columns.
  ASSERT_EQ(prepare("SELECT ID+1, HIRED+1, HIRED-HIRED, NAME+DEPT FROM emp"), kvSuccess);
  // Adding a number to a date keeps it a date, while subtracting two dates gives a double. Joining
  // two text columns gives VARCHAR with precision 14, against NAME's 10 alone.
  const int16_t types[] = {SQL_DOUBLE, SQL_DATE, SQL_DOUBLE, SQL_VARCHAR};
  const uint32_t precisions[] = {8, 8, 8, 14};
  for (uint16_t i = 0; i < 4; ++i) {
    EXPECT_EQ(item(i)->sqlType, types[i]) << i;
    EXPECT_EQ(item(i)->precision, precisions[i]) << i;
  }
}

// Each statement must fail with its message id. Afterwards the statement kind and field count must
// read 0, so a failed prepare leaves nothing described. When text is given, the formatted message
// is compared exactly, including the double spaces and trailing characters.
TEST_F(FlatSelectTest, Errors) {
  struct Case {
    const char* statement;
    uint16_t message;
    const char* text;  // the message as SQLError shows it, or null
  } cases[] = {
      {"SELECT * FROM emp x y", msgExtraCharacters, "Extra characters at end of query:  Y."},
      {"SELECT a", msgMissingClause, "Missing SQL Clause:  FROM."},
      {"SELECT * FROM", msgMissingTableName, nullptr},
      {"SELECT * FROM emp, ", msgMissingTableName, nullptr},
      {"SELECT * FROM emp(1)", msgUnknownOption, "Unknown option: ("},
      {"SELECT * FROM nothere", msgTableNotExist, nullptr},
      {"SELECT * FROM emp.dbf", msgBadExtension, nullptr},
      {"SELECT ID FROM emp, dept", msgAmbiguousField, "Ambiguous field name, qualify with file name: ID "},
      {"SELECT NOPE FROM emp", msgSelectFieldNotFound, "Field not found: NOPE "},
      {"SELECT x.* FROM emp", msgSelectFieldNotFound, nullptr},
      {"SELECT NAME FROM emp GROUP NAME", msgMissingClause, "Missing SQL Clause:  BY."},
      {"SELECT NAME FROM emp HAVING NAME > 'A'", msgHavingWithoutGroup, nullptr},
      {"SELECT NAME FROM emp WHERE ID", msgWhereNotLogical, "Where clause must evaluate to TRUE or FALSE"},
      {"SELECT DEPT FROM emp GROUP BY DEPT HAVING COUNT(*)", msgWhereNotLogical, nullptr},
      {"SELECT NAME FROM emp WHERE", msgEmptyClause, nullptr},
      {"SELECT NAME FROM emp WHERE ID = 1 WHERE ID = 2", msgKeywordTwice, "Keyword found more than once : WHERE "},
      {"SELECT NAME FROM emp WHERE CURRENT c1", msgMissingClause, "Missing SQL Clause:  OF."},
      {"SELECT NAME FROM emp ORDER NAME", msgMissingClause, nullptr},
      {"SELECT NAME FROM emp ORDER BY NAME ORDER BY ID", msgKeywordTwice, nullptr},
      {"SELECT NAME FROM emp ORDER BY", msgEmptyClause, nullptr},
      {"SELECT NAME FROM emp FOR UPDATE NAME", msgMissingClause, "Missing SQL Clause:  OF."},
      {"SELECT NAME, DEPT FROM emp GROUP BY DEPT", msgGroupByCoverage, nullptr},
      {"SELECT UPPER(NAME) FROM emp GROUP BY NAME", msgGroupByCoverage, nullptr},
      {"SELECT DEPT FROM emp GROUP BY DEPT HAVING NAME > 'A'", msgHavingWithoutGroup, nullptr},
      {"SELECT DISTINCT NAME FROM emp ORDER BY DEPT", msgDistinctOrderBy, nullptr},
      {"SELECT NAME FROM emp UNION SELECT DEPT FROM dept ORDER BY NAME", msgUnionOrderBy, nullptr},
      {"SELECT NAME FROM emp UNION SELECT DEPT, ID FROM dept", msgUnionColumnCount, nullptr},
      {"SELECT NAME FROM emp UNION SELECT ID FROM dept", msgUnionColumnTypes,
       "The data types of column 1 in the SELECT statements of a UNION are not compatible."},
      {"SELECT ID, HIRED FROM emp UNION SELECT ID, DEPT FROM dept", msgUnionColumnTypes, nullptr},
      {"SELECT NAME FROM emp UNION DELETE FROM dept", msgUnknownStatement, nullptr},
      {"SELECT NAME FROM emp FOR UPDATE OF NAME UNION SELECT DEPT FROM dept", msgSelectFieldNotFound, nullptr},
      {"SELECT NAME FROM emp UNION SELECT DEPT FROM dept FOR UPDATE OF DEPT", msgUnionInUpdate, nullptr},
      {"SELECT e.NAME FROM emp e, dept d FOR UPDATE OF NAME", msgJoinInUpdate, nullptr},
      {"SELECT DEPT FROM emp GROUP BY DEPT FOR UPDATE OF DEPT", msgGroupInUpdate, nullptr},
      {"SELECT DISTINCT NAME FROM emp FOR UPDATE OF NAME", msgDistinctInUpdate, nullptr},
      {"SELECT NAME FROM emp FOR UPDATE OF NOPE", msgSelectFieldNotFound, nullptr},
      {"SELECT NAME FROM emp FOR UPDATE OF", msgMissingUpdateField, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prepare(c.statement), kvFailure) << c.statement;
    EXPECT_EQ(lastError(), c.message) << c.statement << ": " << lastText();
    if (c.text) {
      EXPECT_EQ(lastText(), c.text) << c.statement;
    }
    EXPECT_EQ(statement_->getStatementKind(), 0) << c.statement;
    EXPECT_EQ(statement_->getFieldCount(), 0) << c.statement;
  }
  // SQLSTATE by kind of error: a missing select field gives S0022, and extra text after the query
  // gives 37000.
  EXPECT_EQ(prepare("SELECT NOPE FROM emp"), kvFailure);
  EXPECT_EQ(lastState(), "S0022");
  EXPECT_EQ(prepare("SELECT * FROM emp x y"), kvFailure);
  EXPECT_EQ(lastState(), "37000");
}

TEST_F(FlatSelectTest, ClausesAndChecks) {
  struct Case {
    const char* statement;
  } accepted[] = {
      {"SELECT DEPT, COUNT(*) FROM emp GROUP BY DEPT HAVING COUNT(*) > 1"},
      {"SELECT DEPT, UPPER(NAME) FROM emp GROUP BY DEPT, UPPER(NAME)"},
      {"SELECT DEPT, 1, SUM(SAL) FROM emp GROUP BY DEPT HAVING DEPT <> 'X' AND SUM(SAL) > 0"},
      {"SELECT DISTINCT NAME, ID FROM emp ORDER BY ID, NAME"},
      {"SELECT DISTINCT NAME FROM emp ORDER BY 1"},
      {"SELECT ALL NAME FROM emp"},
      {"SELECT NAME FROM emp WHERE (SELECT MAX(ID) FROM dept WHERE dept.DEPT = emp.DEPT) > 1"},
      {"SELECT NAME FROM emp WHERE ID IN (SELECT ID FROM dept GROUP BY ID HAVING COUNT(*) > 0)"},
      {"SELECT NAME FROM emp HAVING COUNT(*) > 1 GROUP BY NAME"},
      {"SELECT NAME FROM emp WHERE CURRENT OF c1"},
      {"SELECT NAME FROM emp FOR UPDATE OF NAME, `DEPT` ORDER BY 1"},
      {"SELECT NAME FROM emp FOR UPDATE OF XXX"},
  };
  // Among these, HAVING before GROUP BY and WHERE CURRENT OF are both accepted. So is ORDER BY by
  // position after DISTINCT.
  for (const auto& c : accepted) EXPECT_EQ(prepare(c.statement), kvSuccess) << c.statement << " " << lastError();

  // One statement sets the distinct, where, having and null-aware flags at once. The GROUP BY text
  // is kept with its surrounding spaces and compiles to one group code. The row count stays -1
  // after prepare, and the statement is marked fresh.
  ASSERT_EQ(prepare("SELECT DISTINCT NAME FROM emp WHERE ID > 0 GROUP BY NAME HAVING COUNT(*) > 0"), kvSuccess);
  const uint32_t flags = head()->getFlags();
  EXPECT_TRUE(flags & FlatSqlDesc::flagDistinct);
  EXPECT_TRUE(flags & FlatSqlDesc::flagHasWhere);
  EXPECT_TRUE(flags & FlatSqlDesc::flagHasHaving);
  EXPECT_TRUE(flags & FlatSqlDesc::flagNullAware);
  EXPECT_STREQ(kvC(head()->getGroupByText()), " NAME ");
  EXPECT_EQ(head()->getGroupByCodes().getCount(), 1);
  EXPECT_EQ(head()->getRowCount(), -1);
  EXPECT_TRUE(statement_->getEngineFlags() & FlatStatement::stmtFresh);

  ASSERT_EQ(prepare("SELECT NAME FROM emp FOR UPDATE OF NAME"), kvSuccess);
  EXPECT_TRUE(head()->getFlags() & FlatSqlDesc::flagForUpdate);
}

TEST_F(FlatSelectTest, Unions) {
  ASSERT_EQ(prepare("SELECT NAME, SAL FROM emp UNION ALL SELECT TITLE, ID FROM dept UNION SELECT DEPT, 1 FROM emp "
                    "ORDER BY 1 DESC, 2"),
            kvSuccess);
  // The three SELECTs are chained through getNextQuery, and the last link ends the chain with
  // null. The trailing ORDER BY belongs to the first descriptor, which holds both order items.
  FlatSqlDesc* first = head();
  FlatSqlDesc* second = first->getNextQuery();
  ASSERT_NE(second, nullptr);
  FlatSqlDesc* third = second->getNextQuery();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->getNextQuery(), nullptr);
  // A plain UNION makes the whole chain distinct.
  for (FlatSqlDesc* q : {first, second, third}) EXPECT_FALSE(q->getFlags() & FlatSqlDesc::flagUnionAll);
  EXPECT_TRUE(statement_->getEngineFlags() & FlatStatement::stmtUnion);
  // Result columns take the larger text precision.
  EXPECT_EQ(item(0)->precision, 20u);
  EXPECT_EQ(first->getOrderItems().getCount(), 2);

  ASSERT_EQ(prepare("SELECT NAME FROM emp UNION ALL SELECT DEPT FROM dept"), kvSuccess);
  EXPECT_TRUE(head()->getNextQuery()->getFlags() & FlatSqlDesc::flagUnionAll);
  // With only NAME and DEPT in the chain, the first column stays at NAME's 10.
  EXPECT_EQ(item(0)->precision, 10u);
}

// The lock list holds at most 32 tables; a self-join locks its table once.
TEST_F(FlatSelectTest, TableLimitAndSelfJoins) {
  // Three aliases of emp need just one lock.
  ASSERT_EQ(prepare("SELECT a.ID FROM emp a, emp b, emp c WHERE a.ID = b.ID"), kvSuccess);
  EXPECT_EQ(statement_->getLockCount(), 1);
  std::string from;
  // Tables t0 to t32 make 33 names in FROM, one more than the lock list holds. The failure leaves
  // the statement with no head descriptor.
  for (int i = 0; i < 33; ++i) {
    writeTable("t" + std::to_string(i), {{"X", 'I', 4, 0}}, {});
    from += (i ? ", t" : "t") + std::to_string(i);
  }
  EXPECT_EQ(prepare("SELECT t0.X FROM " + from), kvFailure);
  EXPECT_EQ(lastError(), msgTooManyTables);
  EXPECT_EQ(statement_->getHeadDescriptor(), nullptr);
  // A table may be named by its path, and by a back-quoted name.
  EXPECT_EQ(prepare("SELECT x.ID FROM " + dir() + "/emp x, `dept` WHERE x.DEPT = dept.DEPT"), kvSuccess)
      << lastText();
  // A name longer than a token is never cut into another table's name.
  std::string longName(120, 'q');
  // The full 120-byte name must show up in the error text, so it was not cut short when read.
  EXPECT_EQ(prepare("SELECT * FROM " + longName), kvFailure);
  EXPECT_EQ(lastError(), msgTableNotExist);
  EXPECT_NE(lastText().find(longName), std::string::npos);
}

}  // namespace
