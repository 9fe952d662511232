// Matching scripted rules and handing out their responses in sequence.
#include "tests/standins/core/standin_rules.h"

#include <algorithm>

namespace kvstandin {

namespace {

// Longest text a regular expression is tried on (see Rule::matches).
constexpr size_t kMaxRegexText = 64 * 1024;
// Longest pattern compiled, and deepest nesting of groups: the library's
// compiler recurses several frames per group.
constexpr size_t kMaxPatternBytes = 4096;
// groupDepth checks this limit on the pattern before std::regex sees it.
constexpr int kMaxGroupDepth = 32;

// The deepest nesting of "(" in a pattern, escapes skipped; a "(" inside a
// bracket expression counts too, which only errs on the safe side.
int groupDepth(const std::string& pattern) {
  // "(a(b))" gives 2. An escaped "\(" is skipped, and a ')' with no open group is ignored so the
  // depth never goes below 0.
  int depth = 0, deepest = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      ++i;
    } else if (pattern[i] == '(') {
      deepest = std::max(deepest, ++depth);
    } else if (pattern[i] == ')' && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Folds only A to Z, so with ignoreCase any byte from 0x80 up must match exactly.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// An empty pattern is a prefix of every text. Exact matching also compares lengths, so an empty
// exact pattern matches only empty text.
bool equalPrefix(const std::string& text, const std::string& pattern, bool ignoreCase) {
  if (text.size() < pattern.size()) return false;
  if (!ignoreCase) return text.compare(0, pattern.size(), pattern) == 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (lowerAscii(text[i]) != lowerAscii(pattern[i])) return false;
  }
  return true;
}

}  // namespace

// Each factory sets kind and the fields of that kind only; the rest keep ResultItem's defaults.
ResultItem ResultItem::resultSet(std::vector<Column> columns, std::vector<Row> rows) {
  ResultItem item;
  item.kind = Kind::ResultSet;
  item.columns = std::move(columns);
  item.rows = std::move(rows);
  return item;
}

ResultItem ResultItem::rowCount(int64_t count) {
  ResultItem item;
  item.kind = Kind::RowCount;
  item.count = count;
  return item;
}

ResultItem ResultItem::returnStatus(int32_t status) {
  ResultItem item;
  item.kind = Kind::ReturnStatus;
  item.status = status;
  return item;
}

ResultItem ResultItem::outputParams(std::vector<OutputParam> outputs) {
  ResultItem item;
  item.kind = Kind::OutputParams;
  item.outputs = std::move(outputs);
  return item;
}

ResultItem ResultItem::messageItem(Message message) {
  ResultItem item;
  item.kind = Kind::Message;
  item.message = std::move(message);
  return item;
}

// Accepts only the lower-case words, so "Exact" is refused. On failure *kind is left as it was.
bool parseMatchKind(const std::string& text, MatchKind* kind) {
  if (text == "exact") *kind = MatchKind::Exact;
  else if (text == "prefix") *kind = MatchKind::Prefix;
  else if (text == "regex") *kind = MatchKind::Regex;
  else return false;
  return true;
}

// take skips a rule whose shared_ is empty, so a rule answers only after compile. Each result
// set's rows must match its column count: 2 columns and a row of 3 values give "a row has 3 values
// for 2 columns".
bool Rule::compile(std::string* error) {
  if (responses.empty()) {
    *error = "a rule needs at least one response";
    return false;
  }
  for (const Response& response : responses) {
    for (const ResultItem& item : response.items) {
      if (item.kind != ResultItem::Kind::ResultSet) continue;
      for (const Row& row : item.rows) {
        if (row.size() != item.columns.size()) {
          *error = "a row has " + std::to_string(row.size()) + " values for " +
                   std::to_string(item.columns.size()) + " columns";
          return false;
        }
      }
    }
  }
  // The responses are copied into shared_ here; later edits to responses are seen only after
  // compile runs again. compiled_ is cleared first, so a regex rule whose compile fails never
  // matches.
  compiled_.reset();
  shared_.clear();
  for (const Response& response : responses) shared_.push_back(std::make_shared<const Response>(response));
  if (match != MatchKind::Regex) return true;
  if (pattern.size() > kMaxPatternBytes) {
    *error = "the regular expression is longer than 4096 bytes";
    return false;
  }
  if (groupDepth(pattern) > kMaxGroupDepth) {
    *error = "the regular expression nests groups deeper than 32 levels";
    return false;
  }
  // ECMAScript grammar, with icase added when ignoreCase is set.
  auto flags = std::regex::ECMAScript;
  if (ignoreCase) flags |= std::regex::icase;
  try {
    compiled_ = std::make_shared<const std::regex>(pattern, flags);
  } catch (const std::regex_error& e) {
    *error = std::string("the regular expression does not compile: ") + e.what();
    return false;
  }
  return true;
}

// A regex rule uses regex_search, so its pattern matches anywhere in the text unless it is
// anchored: "SELECT" matches "x SELECT y".
bool Rule::matches(const std::string& text) const {
  switch (match) {
    case MatchKind::Exact:
      return text.size() == pattern.size() && equalPrefix(text, pattern, ignoreCase);
    case MatchKind::Prefix:
      return equalPrefix(text, pattern, ignoreCase);
    case MatchKind::Regex:
      // A text longer than 64 KiB never matches a regex rule.
      if (!compiled_ || text.size() > kMaxRegexText) return false;
      try {
        return std::regex_search(text, *compiled_);
      } catch (const std::regex_error&) {
        // The matcher gives up on too complex a search: no match.
        return false;
      }
  }
  return false;
}

// ignoreCase and maxUses keep Rule's defaults. The rule still needs compile before it can answer.
Rule Rule::exact(std::string text, Response response) {
  Rule rule;
  rule.match = MatchKind::Exact;
  rule.pattern = std::move(text);
  rule.responses.push_back(std::move(response));
  return rule;
}

Rule Rule::prefix(std::string text, Response response) {
  Rule rule = exact(std::move(text), std::move(response));
  rule.match = MatchKind::Prefix;
  return rule;
}

Rule Rule::regex(std::string pattern, Response response) {
  Rule rule = exact(std::move(pattern), std::move(response));
  rule.match = MatchKind::Regex;
  return rule;
}

// Rules are tried in order and the first usable match wins. The lock is held through the search,
// so concurrent callers each take their own use. With two responses, uses 0 and 1 get the first
// and second responses, and every later use gets the second again.
std::shared_ptr<const Response> RuleBook::take(const std::string& text, size_t* ruleIndex) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (size_t i = 0; i < rules_.size(); ++i) {
    const Rule& rule = rules_[i];
    // A rule that has reached maxUses is passed over, so a later rule may answer the same text. A
    // maxUses of 0 means the rule never answers.
    if (rule.maxUses >= 0 && uses_[i] >= rule.maxUses) continue;
    if (!rule.matches(text)) continue;
    if (rule.shared_.empty()) continue;  // not compiled: never answers
    size_t next = static_cast<size_t>(uses_[i]);
    if (next >= rule.shared_.size()) next = rule.shared_.size() - 1;
    ++uses_[i];
    if (ruleIndex) *ruleIndex = i;
    return rule.shared_[next];
  }
  return nullptr;
}

// An index with no counter reports 0 uses.
int64_t RuleBook::uses(size_t index) const {
  std::lock_guard<std::mutex> hold(mutex_);
  return index < uses_.size() ? uses_[index] : 0;
}

}  // namespace kvstandin
