// The SQL text of a statement: verbs and object words, markers outside
// quotes, FOR UPDATE OF and WHERE CURRENT OF, and the texts made from them.
#include "tests/base/base_test_support.h"

#include "base/statement/base_sql_string.h"

#include <gtest/gtest.h>

namespace {

// Each test runs with list_ installed as the error list of KvErrorKeeper, so a diagnostic posted
// by a failing call can be read back from list_ with nextDiagnostic.
class SqlStringTest : public ::testing::Test {
 protected:
  void SetUp() override { KvErrorKeeper::setErrorList(&list_); }
  // Given up in TearDown, while the fixture and its list_ still exist, so the keeper does not keep
  // a list that is destroyed with the fixture.
  void TearDown() override { KvErrorKeeper::giveUpErrorList(); }
  BaseErrorList list_{nullptr};
};

// Builds the string from the part's length rather than from a terminating zero, so a token inside
// a longer text yields only its own characters.
std::string text(const KvSubString& part) { return std::string(kvC(part.getText()), part.getLength()); }

// The verb is the first word after leading blanks, matched in any case and only as a whole word:
// "selected" is sqlVerbOther. A text that starts with "(" or a quote, or holds only blanks, has no
// verb word. The object word is read only after CREATE, DROP and ALTER: a word it does not know,
// such as UNIQUE, is sqlObjectOther, and no following word gives sqlObjectNoWord. The other verbs
// leave sqlObjectUnknown with an empty token.
TEST_F(SqlStringTest, VerbAndObjectKind) {
  struct Case {
    const char* sql;
    KvSqlVerb verb;
    BaseSqlObjectKind kind;
    const char* object;
  } cases[] = {
      {"   select * from t", sqlVerbSelect, sqlObjectUnknown, ""},
      {"INSERT INTO t VALUES (1)", sqlVerbInsert, sqlObjectUnknown, ""},
      {"Update t set a = 1", sqlVerbUpdate, sqlObjectUnknown, ""},
      {"delete from t", sqlVerbDelete, sqlObjectUnknown, ""},
      {"grant all on t to u", sqlVerbGrant, sqlObjectUnknown, ""},
      {"revoke all on t from u", sqlVerbRevoke, sqlObjectUnknown, ""},
      {"create table t (a int)", sqlVerbCreate, sqlObjectTable, "table"},
      {"CREATE UNIQUE INDEX i ON t (a)", sqlVerbCreate, sqlObjectOther, "UNIQUE"},
      {"drop index i", sqlVerbDrop, sqlObjectIndex, "index"},
      {"DROP VIEW v", sqlVerbDrop, sqlObjectView, "VIEW"},
      {"alter synonym s", sqlVerbAlter, sqlObjectSynonym, "synonym"},
      {"drop", sqlVerbDrop, sqlObjectNoWord, ""},
      {"create (x)", sqlVerbCreate, sqlObjectNoWord, ""},
      {"pack t", sqlVerbOther, sqlObjectUnknown, ""},
      {"selected from t", sqlVerbOther, sqlObjectUnknown, ""},
      {"(select 1)", sqlVerbNoWord, sqlObjectUnknown, ""},
      {"'select'", sqlVerbNoWord, sqlObjectUnknown, ""},
      {"   ", sqlVerbNoWord, sqlObjectUnknown, ""},
      {"", sqlVerbNoWord, sqlObjectUnknown, ""},
  };
  for (const Case& c : cases) {
    BaseSqlString sql(kvU(c.sql), SQL_NTS);
    EXPECT_EQ(sql.getVerb(), c.verb) << c.sql;
    EXPECT_EQ(sql.getObjectKind(), c.kind) << c.sql;
    EXPECT_EQ(text(sql.getObjectToken()), c.object) << c.sql;
    // The verb is asked again after the other getters, to check that it is answered the same way
    // once it has been worked out.
    EXPECT_EQ(sql.getVerb(), c.verb) << "remembered: " << c.sql;
  }
}

// A marker is a "?" outside single, double and back quotes. Its offset is its byte position: in
// "insert into t values (?, ?)" the "(" is at 21, so the markers are at 22 and 25. A doubled quote
// inside a quoted text keeps it open, escape braces do not hide a marker, and a quote that is
// never closed hides every marker after it.
TEST_F(SqlStringTest, MarkersOutsideQuotes) {
  struct Case {
    const char* sql;
    std::vector<uint32_t> offsets;
  } cases[] = {
      {"insert into t values (?, ?)", {22, 25}},
      {"select * from t where a = '?' and b = ?", {38}},
      {"select \"?\" , `?`, ? from t", {18}},
      {"select 'it''s ?', ? from t", {18}},
      {"select {fn ucase(?)} from t", {17}},
      {"select a from t where b = 'never closed ?", {}},
      {"??", {0, 1}},
      {"", {}},
  };
  for (const Case& c : cases) {
    BaseSqlString sql(kvU(c.sql), SQL_NTS);
    ASSERT_EQ(sql.scanSql(sqlScanMarkers), kvSuccess) << c.sql;
    std::vector<uint32_t> got;
    for (uint16_t i = 0; i < sql.getMarkerCount(); ++i) got.push_back(sql.getMarkerOffset(i));
    EXPECT_EQ(got, c.offsets) << c.sql;
  }
  // The quote characters are the statement's: without the back quote, a
  // "?" between back quotes is a marker.
  BaseSqlString sql(kvU("select `?` from t"), SQL_NTS);
  // Only single and double quotes are set, and 0 is passed in place of the back quote, so the "?"
  // at offset 8 counts.
  sql.setQuoteChars('\'', '"', 0);
  ASSERT_EQ(sql.scanSql(sqlScanMarkers), kvSuccess);
  EXPECT_EQ(sql.getMarkerCount(), 1);
  // No quote character (0) quotes nothing, a zero byte of the text neither:
  // the markers between two zero bytes are markers, and a quote after them
  // still opens a quoted text.
  static const unsigned char zeros[] = {'?', 0, '?', 0, '\'', '?', '\'', '?'};
  // The length is given in bytes instead of SQL_NTS, so the text goes on past its zero bytes. The
  // markers at 0 and 2 count. The quote at 4 opens a quoted text that hides the "?" at 5, the
  // quote at 6 closes it, and 7 is a marker.
  BaseSqlString binary(zeros, int32_t(sizeof(zeros)));
  binary.setQuoteChars('\'', '"', 0);
  ASSERT_EQ(binary.scanSql(sqlScanMarkers), kvSuccess);
  std::vector<uint32_t> got;
  for (uint16_t i = 0; i < binary.getMarkerCount(); ++i) got.push_back(binary.getMarkerOffset(i));
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 2, 7}));
}

// FOR UPDATE OF is found only in a SELECT, and WHERE CURRENT OF only in an UPDATE or DELETE; the
// INSERT ... SELECT and UPDATE ... FOR UPDATE cases give 0. A position of 0 means no clause. The
// words may be in any case with any blanks between them, and they are ignored inside quotes. FOR
// BROWSE is not a clause, and neither is WHERE CURRENT without OF. Positions are byte offsets of
// FOR and of CURRENT, not of WHERE: "update t set a = 1 where current of c1" has WHERE at 19 and
// CURRENT at 25.
TEST_F(SqlStringTest, ClausesAreFoundInTheirVerbsOnly) {
  struct Case {
    const char* sql;
    uint32_t forUpdate;
    uint32_t currentOf;
    const char* cursor;
  } cases[] = {
      {"select a from t for update of a", 16, 0, ""},
      {"SELECT a FROM t FOR  Update  OF a", 16, 0, ""},
      {"select a from t where b = 'for update of'", 0, 0, ""},
      {"select a from t for browse", 0, 0, ""},
      {"update t set a = 1 where current of c1", 0, 25, "c1"},
      {"DELETE FROM t WHERE CURRENT OF SQL_CUR0001", 0, 20, "SQL_CUR0001"},
      {"delete from t where a = 1", 0, 0, ""},
      {"update t set a = 1 where current", 0, 0, ""},
      {"insert into t select a from u for update of a", 0, 0, ""},
      {"update t set a = 1 for update of a", 0, 0, ""},
  };
  for (const Case& c : cases) {
    BaseSqlString sql(kvU(c.sql), SQL_NTS);
    ASSERT_EQ(sql.scanSql(sqlScanClauses), kvSuccess) << c.sql;
    EXPECT_EQ(sql.getForUpdatePos(), c.forUpdate) << c.sql;
    EXPECT_EQ(sql.getCurrentOfPos(), c.currentOf) << c.sql;
    EXPECT_EQ(text(sql.getCursorNameToken()), c.cursor) << c.sql;
    if (c.currentOf) {
      // The span runs from CURRENT through the cursor name, which here ends the text. Example: 25
      // plus 13 for "current of c1" gives 38, the whole length.
      EXPECT_EQ(sql.getCurrentOfPos() + sql.getCurrentOfLength(), std::strlen(c.sql)) << c.sql;
    }
  }
}

// A WHERE CURRENT OF with nothing after OF, or with a quoted text where the name should be, fails
// the scan with 37000. The list is cleared first so that nextDiagnostic reads this case's error
// and not one left from the case before.
TEST_F(SqlStringTest, CurrentOfWithoutCursorNameIs37000) {
  for (const char* bad : {"update t set a = 1 where current of", "delete from t where current of 'c1"}) {
    list_.clearErrors();
    BaseSqlString sql(kvU(bad), SQL_NTS);
    EXPECT_EQ(sql.scanSql(sqlScanClauses | sqlScanMarkers), kvFailure) << bad;
    UnitDiagnostic d = nextDiagnostic(list_);
    EXPECT_EQ(d.state, "37000") << bad;
    EXPECT_NE(d.text.find("Cursor name missing after WHERE CURRENT OF"), std::string::npos) << d.text;
  }
}

// The copy runs up to the first WHERE, ORDER BY, GROUP BY, UNION or FOR UPDATE outside quotes, and
// keeps the blank before that word. With no such word, as in the quoted 'where' case, the whole
// text is copied.
TEST_F(SqlStringTest, StripParamsStopsAtTheFirstClause) {
  struct Case {
    const char* sql;
    const char* head;
  } cases[] = {
      {"select a, b from t where a = ?", "select a, b from t "},
      {"select a from t order by a", "select a from t "},
      {"select a from t group by a having count(*) > ?", "select a from t "},
      {"select a from t union select b from u", "select a from t "},
      {"select 'where' from t", "select 'where' from t"},
      {"select a from t for update of a", "select a from t "},
  };
  for (const Case& c : cases) {
    BaseSqlString sql(kvU(c.sql), SQL_NTS);
    KvString out;
    ASSERT_EQ(sql.stripParams(&out), kvSuccess);
    EXPECT_STREQ(kvC(out.getStr()), c.head) << c.sql;
  }
}

// Each marker outside quotes is written through the format with its number counted from 1: ":p%d"
// gives :p1 and :p2, "@P%03u" gives @P001, and "%%" gives a single percent sign. A format with no
// number conversion, such as "?" or "%s", is written as it stands for every marker. The quoted '?'
// is not touched, and the markers come from the scanSql call before it.
TEST_F(SqlStringTest, MarkersTakeTheDriversFormat) {
  struct Case {
    const char* format;
    const char* result;
  } cases[] = {
      {":p%d", "insert into t values (:p1, '?', :p2)"},
      {"@P%03u", "insert into t values (@P001, '?', @P002)"},
      {"%%%i", "insert into t values (%1, '?', %2)"},
      {"?", "insert into t values (?, '?', ?)"},
      {"%s", "insert into t values (%s, '?', %s)"},  // no text conversions: copied as it stands
  };
  for (const Case& c : cases) {
    BaseSqlString sql(kvU("insert into t values (?, '?', ?)"), SQL_NTS);
    ASSERT_EQ(sql.scanSql(sqlScanMarkers), kvSuccess);
    KvString out;
    ASSERT_EQ(sql.paramSubstFmtCnt(&out, kvU(c.format)), kvSuccess);
    EXPECT_STREQ(kvC(out.getStr()), c.result) << c.format;
  }
}

// The statement's own text is cut at FOR, keeping the blank before it, and the clause position
// goes back to 0. The caller's buffer stays as it was. A text with no FOR UPDATE keeps its 15
// bytes.
TEST_F(SqlStringTest, StripForUpdateCutsAtFor) {
  const char caller[] = "select a from t for update of a";
  BaseSqlString sql(kvU(caller), SQL_NTS);
  ASSERT_EQ(sql.scanSql(sqlScanClauses), kvSuccess);
  ASSERT_EQ(sql.stripForUpdate(), kvSuccess);
  EXPECT_EQ(std::string(kvC(sql.getText()), sql.getLength()), "select a from t ");
  EXPECT_EQ(sql.getForUpdatePos(), 0u);
  EXPECT_STREQ(caller, "select a from t for update of a") << "the caller's text is never written";
  BaseSqlString plain(kvU("select a from t"), SQL_NTS);
  ASSERT_EQ(plain.scanSql(sqlScanClauses), kvSuccess);
  ASSERT_EQ(plain.stripForUpdate(), kvSuccess);
  EXPECT_EQ(plain.getLength(), 15u);
}

// A replacement moves what lies behind it, and a token that starts where it
// starts takes its length.
TEST_F(SqlStringTest, ReplacementMovesThePlacesBehindIt) {
  // Before any replacement, the marker is at 17 and CURRENT is at 25.
  BaseSqlString sql(kvU("update t set a = ? where current of c1"), SQL_NTS);
  ASSERT_EQ(sql.getVerb(), sqlVerbUpdate);
  ASSERT_EQ(sql.scanSql(sqlScanMarkers | sqlScanClauses), kvSuccess);
  ASSERT_EQ(sql.getCurrentOfPos(), 25u);
  // A longer table name before everything remembered.
  KvSubString table(sql.getText() + 7, 1);
  // Replacing the 1 byte "t" at 7 with 6 bytes moves everything after it by 5: CURRENT goes from
  // 25 to 30 and the marker from 17 to 22. The verb token lies before the part and does not move.
  ASSERT_EQ(sql.replaceSubString(&table, kvU("orders"), 6), kvSuccess);
  EXPECT_EQ(std::string(kvC(sql.getText()), sql.getLength()), "update orders set a = ? where current of c1");
  EXPECT_EQ(sql.getCurrentOfPos(), 30u);
  EXPECT_EQ(sql.getMarkerOffset(0), 22u);
  EXPECT_EQ(text(sql.getCursorNameToken()), "c1");
  EXPECT_EQ(text(sql.getVerbToken()), "update");
  // The cursor name itself replaced: the token takes the new length.
  KvSubString name = sql.getCursorNameToken();
  // The name token starts where the replaced part starts, so it takes the new 15-byte length, and
  // the CURRENT OF span grows by 13 with it.
  ASSERT_EQ(sql.replaceSubString(&name, kvU("SQL_CUR00000001"), 15), kvSuccess);
  EXPECT_EQ(text(sql.getCursorNameToken()), "SQL_CUR00000001");
  EXPECT_EQ(sql.getCurrentOfPos() + sql.getCurrentOfLength(), sql.getLength()) << "the span grew with it";
  // An empty replacement deletes, and the marker in it goes too.
  KvSubString set(sql.getText() + 13, 10);
  ASSERT_EQ(sql.replaceSubString(&set, nullptr, 0), kvSuccess);
  EXPECT_EQ(std::string(kvC(sql.getText()), sql.getLength()), "update orders where current of SQL_CUR00000001");
  EXPECT_EQ(sql.getMarkerCount(), 0);
  EXPECT_EQ(sql.getCurrentOfPos(), 20u);
  // A part outside the text is refused.
  KvSubString outside(kvU("elsewhere"), 4);
  EXPECT_EQ(sql.replaceSubString(&outside, kvU("x"), 1), kvFailure);
}

}  // namespace
