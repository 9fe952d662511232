// Scripted rules: matching by exact text, prefix and regular expression,
// first match wins, limited uses, sequences of responses, and the items,
// failures, drops and polls a response produces through a session.
#include "standin_test_support.h"

namespace kvstandin {
namespace {

// Exact compares the whole text, and Prefix needs the text to start with the pattern. An empty
// pattern matches only empty text under Exact but any text under Prefix. A regex is searched
// rather than anchored, so ^ and $ must be written out. ignoreCase applies to all three kinds, and
// \s matches a newline.
TEST(StandinRuleMatch, KindsAndCase) {
  struct Case {
    MatchKind kind;
    const char* pattern;
    bool ignoreCase;
    const char* text;
    bool matches;
  } cases[] = {
      {MatchKind::Exact, "select 1", false, "select 1", true},
      {MatchKind::Exact, "select 1", false, "select 1 ", false},
      {MatchKind::Exact, "select 1", false, "SELECT 1", false},
      {MatchKind::Exact, "select 1", true, "SELECT 1", true},
      {MatchKind::Exact, "", false, "", true},
      {MatchKind::Prefix, "exec sp_", false, "exec sp_tables 'a'", true},
      {MatchKind::Prefix, "exec sp_", false, "exec sp", false},
      {MatchKind::Prefix, "EXEC SP_", true, "exec Sp_SeRvEr_InFo", true},
      {MatchKind::Prefix, "", false, "anything", true},
      {MatchKind::Regex, "^select .* from emp$", false, "select a, b from emp", true},
      {MatchKind::Regex, "from emp", false, "select * from emp where x", true},  // searched, not anchored
      {MatchKind::Regex, "^from emp", false, "select * from emp", false},
      {MatchKind::Regex, "FROM\\s+EMP", true, "select * from\n emp", true},
      {MatchKind::Regex, ":V00[1-9]", false, "where a = :V003", true},
  };
  // The kind and case flag are set before compile, so compile sees the final settings. Each rule
  // is compiled before matches is called.
  for (const Case& c : cases) {
    Rule rule = Rule::exact(c.pattern, Response());
    rule.match = c.kind;
    rule.ignoreCase = c.ignoreCase;
    std::string error;
    ASSERT_TRUE(rule.compile(&error)) << error;
    EXPECT_EQ(rule.matches(c.text), c.matches) << c.pattern << " on " << c.text;
  }
}

// compile must fail, and the error must contain the reason. The cases are a regex that does not
// compile, a pattern of 5000 characters against a 4096 limit, 33 nested groups against 32, a rule
// left with no responses, and a result-set row holding 1 value for 2 columns.
TEST(StandinRuleMatch, RefusedRules) {
  struct Case {
    Rule rule;
    const char* reason;
  } cases[] = {
      {Rule::regex("(unclosed", Response()), "does not compile"},
      {Rule::regex(std::string(5000, 'a'), Response()), "longer than 4096"},
      {Rule::regex(std::string(33, '(') + std::string(33, ')'), Response()), "deeper than 32 levels"},
      {[] { Rule r = Rule::exact("x", Response()); r.responses.clear(); return r; }(), "at least one response"},
      {Rule::exact("x", [] {
         Response r;
         r.items.push_back(ResultItem::resultSet({Column(), Column()}, {{Value::ofInteger(1)}}));
         return r;
       }()),
       "1 values for 2 columns"},
  };
  for (Case& c : cases) {
    std::string error;
    EXPECT_FALSE(c.rule.compile(&error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// A 1001-character text ending in x matches, but a 70001-character one does not, although it also
// ends in x.
TEST(StandinRuleMatch, LongTextIsNoRegexMatch) {
  Rule rule = Rule::regex("x", Response());
  std::string error;
  ASSERT_TRUE(rule.compile(&error));
  EXPECT_TRUE(rule.matches(std::string(1000, 'a') + "x"));
  // Past 64 KiB the library's recursive matcher could exhaust the stack.
  EXPECT_FALSE(rule.matches(std::string(70000, 'a') + "x"));
}

// A response with a single row-count item. The tests read items.at(0).count back to tell which
// rule and which response answered.
Response countResponse(int64_t count) {
  Response response;
  response.items.push_back(ResultItem::rowCount(count));
  return response;
}

// take returns the first rule in order that matches and still has uses left, and it writes that
// rule's index. Rule 0 answers 1, then 2, and is then spent at maxUses 2. Rule 1 answers 10, then
// 20, and repeats 20 once its responses run out. The catch-all .* answers the rest with 99.
TEST(StandinRuleBook, FirstMatchUsesAndSequences) {
  std::vector<Rule> rules;
  // Two uses, answering 1 then 2; then spent, so the next rule answers.
  Rule limited = Rule::prefix("update", countResponse(1));
  limited.responses.push_back(countResponse(2));
  limited.maxUses = 2;
  rules.push_back(limited);
  // Three responses, no limit: the last repeats.
  Rule sequence = Rule::prefix("update", countResponse(10));
  sequence.responses.push_back(countResponse(20));
  rules.push_back(sequence);
  rules.push_back(Rule::regex(".*", countResponse(99)));
  Rule never = Rule::exact("delete", countResponse(5));
  never.maxUses = 0;
  rules.push_back(never);
  for (Rule& rule : rules) {
    std::string error;
    ASSERT_TRUE(rule.compile(&error)) << error;
  }
  RuleBook book(rules);
  struct Case {
    const char* text;
    int64_t count;
    size_t rule;
  } cases[] = {
      {"update a", 1, 0}, {"update b", 2, 0}, {"update c", 10, 1}, {"update d", 20, 1},
      {"update e", 20, 1}, {"select", 99, 2}, {"delete", 99, 2},
  };
  for (const Case& c : cases) {
    // Starts at an index no rule has, so the check proves take wrote it.
    size_t index = 100;
    std::shared_ptr<const Response> response = book.take(c.text, &index);
    ASSERT_TRUE(response) << c.text;
    EXPECT_EQ(response->items.at(0).count, c.count) << c.text;
    EXPECT_EQ(index, c.rule) << c.text;
  }
  // Uses count the answers each rule gave: rule 1 answered c, d and e, and rule 2 answered select
  // and delete.
  EXPECT_EQ(book.uses(0), 2);
  EXPECT_EQ(book.uses(1), 3);
  EXPECT_EQ(book.uses(2), 2);
  EXPECT_EQ(book.uses(3), 0);
}

// One server S with one user and nine rules, each keyed by exact SQL text. "select two" returns
// six items of different kinds plus vendor fields. The others script a failure at a step, polling,
// a dropped connection and a sequence of responses.
class StandinResponseTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    load(R"json({"servers": [{"name": "S", "users": [{"name": "scott", "password": "tiger"}], "rules": [
      {"sql": "select two", "results": [
        {"message": {"number": 5701, "severity": 10, "text": "changed database"}},
        {"columns": [{"name": "A", "type": 2, "length": 22, "precision": 5, "scale": 2, "nullable": false},
                     {"name": "B", "type": "VARCHAR2", "length": 10, "userType": 80}],
         "rows": [[1, "x"], [2.5, null], [-3, {"hex": "00FF"}]]},
        {"count": 7},
        {"columns": [{"name": "C", "type": 1}], "rows": [["y"]]},
        {"status": -4},
        {"outputs": [{"name": "@o", "type": 56, "value": 42}]}
      ], "vendor": {"sqlerrd1": 17, "sqlwarn": "W"}},
      {"sql": "fail prepare", "fail": {"step": "prepare", "number": 900, "text": "invalid SQL statement", "position": 3}},
      {"sql": "fail describe", "fail": {"step": "describe", "number": 904, "text": "invalid column"},
       "results": [{"columns": [{"name": "A", "type": 1}]}]},
      {"sql": "fail execute", "fail": {"number": 942, "severity": 16, "state": 1, "text": "no table"}},
      {"sql": "fail fetch", "fail": {"step": "fetch", "row": 2, "resultSet": 2, "number": 1555, "text": "too old"},
       "results": [{"columns": [{"name": "A", "type": 1}], "rows": [[1], [2]]},
                   {"columns": [{"name": "B", "type": 1}], "rows": [[3], [4], [5]]}]},
      {"sql": "async", "polls": 3, "results": [{"count": 1}]},
      {"sql": "drop fetch", "drop": {"step": "fetch", "row": 2},
       "results": [{"columns": [{"name": "A", "type": 1}], "rows": [[1], [2], [3]]}]},
      {"sql": "drop execute", "drop": {"step": "execute"}},
      {"sql": "rerun", "responses": [
        {"fail": {"number": 3803, "text": "changed since prepared"}},
        {"fail": {"number": 3803, "text": "changed since prepared"}},
        {"results": [{"count": 1}]}]}
    ]}]})json");
  }
};

// execute positions the statement on the first item, and nextResult moves to the next. After the
// last item atEnd stays true, and further nextResult calls still succeed.
TEST_F(StandinResponseTest, ItemsInOrder) {
  auto session = logon("S");
  std::unique_ptr<Statement> statement;
  ASSERT_TRUE(session->prepare("select two", &statement).isOk());
  EXPECT_EQ(statement->source(), Statement::Source::Rule);
  // Before execution, the description is the first result set's.
  std::vector<Column> columns;
  // Before execute, describe skips the leading message and reports the first result set's columns.
  // Column B was scripted without nullable and reads as nullable.
  ASSERT_TRUE(statement->describe(&columns).isOk());
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0].name, "A");
  EXPECT_EQ(columns[0].precision, 5);
  EXPECT_EQ(columns[0].scale, 2);
  EXPECT_FALSE(columns[0].nullable);
  EXPECT_EQ(columns[1].typeName, "VARCHAR2");
  EXPECT_EQ(columns[1].userType, 80);
  EXPECT_TRUE(columns[1].nullable);
  // Vendor fields come back as text, so the number 17 reads as "17".
  EXPECT_EQ(statement->vendor().at("sqlerrd1"), "17");
  EXPECT_EQ(statement->vendor().at("sqlwarn"), "W");

  ASSERT_TRUE(statement->execute().isOk());
  ASSERT_FALSE(statement->atEnd());
  EXPECT_EQ(statement->current().kind, ResultItem::Kind::Message);
  EXPECT_EQ(statement->current().message.number, 5701);
  EXPECT_EQ(statement->current().message.text, "changed database");
  ASSERT_TRUE(statement->nextResult().isOk());
  EXPECT_EQ(statement->current().kind, ResultItem::Kind::ResultSet);
  EXPECT_EQ(rows(*statement), (std::vector<std::string>{"1|'x'", "2.5|NULL", "-3|X'00FF'"}));
  ASSERT_TRUE(statement->nextResult().isOk());
  EXPECT_EQ(statement->current().kind, ResultItem::Kind::RowCount);
  EXPECT_EQ(statement->current().count, 7);
  // changes reports the row-count item's count while that item is current.
  EXPECT_EQ(statement->changes(), 7);
  // A result set left unread is skipped whole.
  ASSERT_TRUE(statement->nextResult().isOk());
  EXPECT_EQ(statement->current().columns.at(0).name, "C");
  ASSERT_TRUE(statement->nextResult().isOk());
  EXPECT_EQ(statement->current().kind, ResultItem::Kind::ReturnStatus);
  EXPECT_EQ(statement->current().status, -4);
  ASSERT_TRUE(statement->nextResult().isOk());
  ASSERT_EQ(statement->current().kind, ResultItem::Kind::OutputParams);
  EXPECT_EQ(statement->current().outputs.at(0).name, "@o");
  EXPECT_EQ(statement->current().outputs.at(0).type.type, 56);
  EXPECT_EQ(statement->current().outputs.at(0).value, Value::ofInteger(42));
  ASSERT_TRUE(statement->nextResult().isOk());
  EXPECT_TRUE(statement->atEnd());
  ASSERT_TRUE(statement->nextResult().isOk());
  EXPECT_TRUE(statement->atEnd());
  Row row;
  bool done;
  // Fetching after the last item is Misuse rather than done.
  EXPECT_EQ(statement->fetch(&row, &done).condition(), Condition::Misuse);

  // Executing again starts over with the same response.
  ASSERT_TRUE(statement->execute().isOk());
  EXPECT_EQ(statement->current().kind, ResultItem::Kind::Message);
}

// A prepare-step failure returns the error and leaves the statement null. A describe-step failure
// lets prepare succeed. A failure with no step fails execute, and its position reads -1 when none
// is scripted. The fetch failure counts row and result set from 1.
TEST_F(StandinResponseTest, FailuresAtEachStep) {
  auto session = logon("S");
  std::unique_ptr<Statement> statement;
  Status status = session->prepare("fail prepare", &statement);
  EXPECT_EQ(status.condition(), Condition::ServerError);
  EXPECT_EQ(status.error().number, 900);
  EXPECT_EQ(status.error().position, 3);
  EXPECT_EQ(status.error().text, "invalid SQL statement");
  EXPECT_FALSE(statement);

  ASSERT_TRUE(session->prepare("fail describe", &statement).isOk());
  std::vector<Column> columns;
  EXPECT_EQ(statement->describe(&columns).error().number, 904);

  ASSERT_TRUE(session->prepare("fail execute", &statement).isOk());
  status = statement->execute();
  EXPECT_EQ(status.error().number, 942);
  EXPECT_EQ(status.error().severity, 16);
  EXPECT_EQ(status.error().state, 1);
  EXPECT_EQ(status.error().position, -1);

  // The fetch of row 2 of the second result set fails; the first result
  // set's row 2 is read.
  auto fetchFails = run(*session, "fail fetch");
  ASSERT_TRUE(fetchFails);
  EXPECT_EQ(rows(*fetchFails).size(), 2u);
  ASSERT_TRUE(fetchFails->nextResult().isOk());
  Row row;
  bool done = false;
  ASSERT_TRUE(fetchFails->fetch(&row, &done).isOk());
  EXPECT_EQ(row.at(0), Value::ofInteger(3));
  status = fetchFails->fetch(&row, &done);
  EXPECT_EQ(status.error().number, 1555);
  EXPECT_EQ(status.error().text, "too old");
  // A scripted failure leaves the session usable, unlike a drop.
  EXPECT_FALSE(session->lost());
}

// With polls 3, the first three polls return false and every later one returns true. The next
// execute starts the count over.
TEST_F(StandinResponseTest, PollsBeforeReady) {
  auto session = logon("S");
  auto statement = run(*session, "async");
  ASSERT_TRUE(statement);
  std::vector<bool> answers;
  for (int i = 0; i < 5; ++i) answers.push_back(statement->poll());
  EXPECT_EQ(answers, (std::vector<bool>{false, false, false, true, true}));
  // Again from the start on the next execution.
  ASSERT_TRUE(statement->execute().isOk());
  EXPECT_FALSE(statement->poll());
}

// The second fetch hits row 2's drop. It returns ConnectionLost and marks the session lost, and
// from then on every statement and session call returns ConnectionLost.
TEST_F(StandinResponseTest, DropMidFetchLosesTheSession) {
  auto session = logon("S");
  auto statement = run(*session, "drop fetch");
  ASSERT_TRUE(statement);
  Row row;
  bool done = false;
  ASSERT_TRUE(statement->fetch(&row, &done).isOk());
  EXPECT_EQ(statement->fetch(&row, &done).condition(), Condition::ConnectionLost);
  EXPECT_TRUE(session->lost());
  // Every later call, on this statement, the session or a new statement.
  std::unique_ptr<Statement> other;
  std::vector<Column> columns;
  EXPECT_EQ(statement->fetch(&row, &done).condition(), Condition::ConnectionLost);
  EXPECT_EQ(statement->describe(&columns).condition(), Condition::ConnectionLost);
  EXPECT_EQ(statement->execute().condition(), Condition::ConnectionLost);
  EXPECT_EQ(statement->nextResult().condition(), Condition::ConnectionLost);
  EXPECT_EQ(statement->bind(1, Value::ofInteger(1)).condition(), Condition::ConnectionLost);
  EXPECT_EQ(session->prepare("select two", &other).condition(), Condition::ConnectionLost);
  EXPECT_EQ(session->commit().condition(), Condition::ConnectionLost);
  EXPECT_EQ(session->rollback().condition(), Condition::ConnectionLost);
  EXPECT_EQ(session->begin().condition(), Condition::ConnectionLost);
  EXPECT_EQ(session->useDatabase("x").condition(), Condition::ConnectionLost);

  // Another session of the same server is unharmed.
  auto second = logon("S");
  EXPECT_TRUE(run(*second, "select two"));

  // A drop at the execute step loses the session at execute, without any fetch.
  auto third = logon("S");
  std::unique_ptr<Statement> dropped;
  ASSERT_TRUE(third->prepare("drop execute", &dropped).isOk());
  EXPECT_EQ(dropped->execute().condition(), Condition::ConnectionLost);
  EXPECT_TRUE(third->lost());
}

// Each prepare takes the rule afresh, so the four prepares walk the sequence. The last response
// repeats, and a success reads error number 0.
TEST_F(StandinResponseTest, SequenceAnswersTheRerun) {
  auto session = logon("S");
  std::vector<int32_t> numbers;
  for (int i = 0; i < 4; ++i) {
    std::unique_ptr<Statement> statement;
    ASSERT_TRUE(session->prepare("rerun", &statement).isOk());
    numbers.push_back(statement->execute().error().number);
  }
  // Two failures, then success from the third prepare on.
  EXPECT_EQ(numbers, (std::vector<int32_t>{3803, 3803, 0, 0}));
}

// The rule's uses are shared by the server's sessions, so the first session's second prepare gets
// the third response.
TEST_F(StandinResponseTest, UsesAreSharedBySessions) {
  auto first = logon("S");
  auto second = logon("S");
  std::unique_ptr<Statement> statement;
  ASSERT_TRUE(first->prepare("rerun", &statement).isOk());
  EXPECT_EQ(statement->execute().error().number, 3803);
  ASSERT_TRUE(second->prepare("rerun", &statement).isOk());
  EXPECT_EQ(statement->execute().error().number, 3803);
  ASSERT_TRUE(first->prepare("rerun", &statement).isOk());
  EXPECT_TRUE(statement->execute().isOk());
}

// Text that no rule matches, on a server with no SQLite database, is NoRule, and the message names
// the missing database.
TEST_F(StandinResponseTest, NoRuleWithoutSqlite) {
  auto session = logon("S");
  std::unique_ptr<Statement> statement;
  Status status = session->prepare("select something else", &statement);
  EXPECT_EQ(status.condition(), Condition::NoRule);
  EXPECT_NE(status.error().text.find("no SQLite database"), std::string::npos);
}

// A rule statement reports parameterCount -1, yet binds at position 2 and by name both succeed.
// Values are kept by position and by name until clearBindings empties them.
TEST_F(StandinResponseTest, ScriptedParametersAreKept) {
  auto session = logon("S");
  std::unique_ptr<Statement> statement;
  ASSERT_TRUE(session->prepare("select two", &statement).isOk());
  EXPECT_EQ(statement->parameterCount(), -1);
  ASSERT_TRUE(statement->bind(2, Value::ofText("b")).isOk());
  ASSERT_TRUE(statement->bind(":V001", Value::ofInteger(1)).isOk());
  EXPECT_EQ(statement->bound().at(2), Value::ofText("b"));
  EXPECT_EQ(statement->boundByName().at(":V001"), Value::ofInteger(1));
  statement->clearBindings();
  EXPECT_TRUE(statement->bound().empty());
}

}  // namespace
}  // namespace kvstandin
