// Scripted rules: how a stand-in server answers a statement text without a
// database behind it.
//
// A rule matches a text exactly, by prefix or by regular expression
// (std::regex, ECMAScript, searched anywhere in the text unless anchored),
// optionally without regard to ASCII case. A server's rules are tried in the
// order given; the first whose pattern matches and whose uses are not spent
// answers. Each use takes the rule's next response; after the last response
// the last one answers again (until `maxUses`, when given, is spent: then the
// rule no longer matches and the search goes on to the next rules).
//
// A response is what one statement produces, in order: result sets, row
// counts, return status, output parameters and messages; and how it goes
// wrong: a failure at a step (prepare, describe, execute, or the fetch of row
// N of result set K), or the session dropped at a step. `polls` is the number
// of times an asynchronous call reports "not ready" before it is.
//
// `vendor` holds key/value texts that only the vendor stand-in reads (for
// example an SQLCA's sqlerrd or sqlwarn fields): the core carries them.
#pragma once

#include "tests/standins/core/standin_types.h"

#include <map>
#include <mutex>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace kvstandin {

// One thing a statement produces. Exactly the fields of its kind are used.
struct ResultItem {
  enum class Kind { ResultSet, RowCount, ReturnStatus, OutputParams, Message };
  Kind kind = Kind::RowCount;
  std::vector<Column> columns;        // ResultSet
  std::vector<Row> rows;              // ResultSet: each row has columns.size() values
  int64_t count = 0;                  // RowCount
  int32_t status = 0;                 // ReturnStatus
  std::vector<OutputParam> outputs;   // OutputParams
  Message message;                    // Message

  static ResultItem resultSet(std::vector<Column> columns, std::vector<Row> rows);
  static ResultItem rowCount(int64_t count);
  static ResultItem returnStatus(int32_t status);
  static ResultItem outputParams(std::vector<OutputParam> outputs);
  static ResultItem messageItem(Message message);
};

// Where a scripted failure or a drop happens. For Step::Fetch, `row` is the
// 1-based row whose fetch fails and `resultSet` the 1-based result set it
// belongs to; both are ignored for the other steps.
struct FaultPlace {
  Step step = Step::Execute;
  int64_t row = 1;
  int32_t resultSet = 1;
};

struct Response {
  std::vector<ResultItem> items;
  bool fails = false;
  FaultPlace failAt;
  ServerError failure;          // number, severity, state, text, position of the failure
  bool drops = false;
  FaultPlace dropAt;
  int32_t polls = 0;            // "not ready" answers before an asynchronous call is ready
  std::map<std::string, std::string> vendor;
};

enum class MatchKind { Exact, Prefix, Regex };

// "exact", "prefix", "regex"; false for anything else.
bool parseMatchKind(const std::string& text, MatchKind* kind);

struct Rule {
  MatchKind match = MatchKind::Exact;
  std::string pattern;
  bool ignoreCase = false;
  int64_t maxUses = -1;                 // -1: no limit
  std::vector<Response> responses;      // at least one

  // Checks the rule and compiles its pattern; false with a reason in *error
  // for an empty response list or a pattern that does not compile.
  bool compile(std::string* error);
  // Whether the pattern matches the text (compile() must have succeeded).
  // A regular expression is tried only on texts up to 64 KiB, since the
  // standard library's matcher recurses per character.
  bool matches(const std::string& text) const;

  static Rule exact(std::string text, Response response);
  static Rule prefix(std::string text, Response response);
  static Rule regex(std::string pattern, Response response);

 private:
  std::shared_ptr<const std::regex> compiled_;
  std::vector<std::shared_ptr<const Response>> shared_;   // responses, made by compile()
  friend class RuleBook;
};

// A server's rules with their use counts. Thread-safe: sessions of several
// threads take uses of one book.
class RuleBook {
 public:
  RuleBook() = default;
  explicit RuleBook(std::vector<Rule> rules) : rules_(std::move(rules)) {}
  RuleBook(const RuleBook&) = delete;
  RuleBook& operator=(const RuleBook&) = delete;

  // Finds the first rule that matches the text with a use left, takes that
  // use and returns the response it gives (shared, never changed); nullptr
  // when none matches. `ruleIndex`, when not null, gets the 0-based index of
  // the rule. The rules must have been compiled.
  std::shared_ptr<const Response> take(const std::string& text, size_t* ruleIndex = nullptr);
  // How many times rule `index` has answered.
  int64_t uses(size_t index) const;
  size_t size() const { return rules_.size(); }

 private:
  std::vector<Rule> rules_;
  mutable std::mutex mutex_;
  std::vector<int64_t> uses_ = std::vector<int64_t>(rules_.size(), 0);
};

}  // namespace kvstandin
