// The script reader: the README's example reads as documented, JSON is read
// strictly, and every malformed script is refused with its line and column,
// never taken in part.
#include "standin_test_support.h"

#include "tests/standins/core/standin_json.h"
#include "tests/standins/core/standin_script.h"

#include <fstream>
#include <sstream>

namespace kvstandin {
namespace {

// The example of tests/standins/README.md (tests/standins/example_script.json).
TEST(StandinScript, ExampleReadsAsDocumented) {
  // The path steps up from the test data folder to the example script; if it does not open, the
  // ASSERT ends the test before anything is parsed.
  std::ifstream in(KV_TEST_DATA "/../standins/example_script.json");
  ASSERT_TRUE(in);
  std::stringstream text;
  // Copying the stream buffer pulls the whole file into one string, because readScript takes the
  // script's text rather than a stream.
  text << in.rdbuf();
  Script script;
  std::string error;
  // The second argument is a base folder: the expectations below show each file name in the script
  // coming back joined onto "/base". When reading is refused, the reason is streamed into the
  // failure message.
  ASSERT_TRUE(readScript(text.str(), "/base", &script, &error)) << error;
  EXPECT_EQ(script.callLog, "/base/calls.log");
  ASSERT_EQ(script.servers.size(), 1u);
  const ServerConfig& server = script.servers[0];
  EXPECT_EQ(server.name, "ORCL");
  // Settings are held as text, so a setting is compared with "50", not the number; at() throws if
  // the key is absent, which ends the test with an exception rather than a plain failure.
  EXPECT_EQ(server.settings.at("maxCursors"), "50");
  ASSERT_EQ(server.users.size(), 4u);
  EXPECT_EQ(server.users[1].database, "sales");
  EXPECT_EQ(server.users[2].state, User::State::Expired);
  EXPECT_EQ(server.users[3].state, User::State::Locked);
  EXPECT_EQ(server.databases[1].sqlite.path, "/base/sales.db");
  EXPECT_EQ(server.defaultDatabase, "main");
  EXPECT_EQ(server.sqlite.path, "/base/orcl.db");
  EXPECT_EQ(server.sqlite.setup.size(), 2u);
  // Every check below picks rules, responses, items and rows by index, so the test relies on
  // readScript keeping the order in which the script gives them.
  ASSERT_EQ(server.rules.size(), 5u);
  const Rule& first = server.rules[0];
  EXPECT_EQ(first.match, MatchKind::Exact);
  const ResultItem& set = first.responses[0].items[0];
  EXPECT_EQ(set.columns[0].typeName, "VARCHAR2");
  EXPECT_EQ(set.columns[1].type, 2);
  // A JSON null in a row arrives as Value::null(), which compares equal to a freshly made null
  // value.
  EXPECT_EQ(set.rows[1][1], Value::null());
  const Rule& update = server.rules[1];
  EXPECT_TRUE(update.ignoreCase);
  // A limit of two uses together with two responses: the second response describes a failure,
  // checked just below.
  EXPECT_EQ(update.maxUses, 2);
  EXPECT_EQ(update.responses.size(), 2u);
  EXPECT_EQ(update.responses[0].vendor.at("sqlerrd2"), "3");
  EXPECT_TRUE(update.responses[1].fails);
  EXPECT_EQ(update.responses[1].failure.number, 54);
  const Rule& big = server.rules[2];
  EXPECT_EQ(big.match, MatchKind::Regex);
  EXPECT_EQ(big.responses[0].polls, 2);
  EXPECT_TRUE(big.responses[0].drops);
  // The drop is placed by a step and a row number together, here during fetching at row 3.
  EXPECT_EQ(big.responses[0].dropAt.step, Step::Fetch);
  EXPECT_EQ(big.responses[0].dropAt.row, 3);
  const Response& rpc = server.rules[3].responses[0];
  EXPECT_EQ(rpc.items[0].message.procedure, "sp_check");
  EXPECT_EQ(rpc.items[0].message.line, 4);
  // A byte value compares equal only to a Value made with ofBytes from the same bytes.
  EXPECT_EQ(rpc.items[2].outputs[1].value, Value::ofBytes("\x0A\x0B"));
  const Response& missing = server.rules[4].responses[0];
  EXPECT_EQ(missing.failAt.step, Step::Prepare);
  // The prepare-step failure also carries a position within the SQL text.
  EXPECT_EQ(missing.failure.position, 14);
}

// Each case is parsed as a whole document; the string fields are checked only for String cases,
// and the number fields only for Number cases.
TEST(StandinJson, Values) {
  struct Case {
    const char* text;
    JsonValue::Type type;
    const char* string;
    bool integral;
    int64_t integer;
    double number;
  } cases[] = {
      {"null", JsonValue::Type::Null, "", false, 0, 0},
      {" true ", JsonValue::Type::Bool, "", false, 0, 0},
      {"-0", JsonValue::Type::Number, "", true, 0, 0},
      {"9223372036854775807", JsonValue::Type::Number, "", true, INT64_MAX, 9223372036854775807.0},
      {"9223372036854775808", JsonValue::Type::Number, "", false, 0, 9223372036854775808.0},
      {"-1.5e2", JsonValue::Type::Number, "", false, 0, -150},
      {"1E+2", JsonValue::Type::Number, "", false, 0, 100},
      {"\"a\\\"b\\\\c\\/d\\n\\t\\u00e9\\ud83d\\ude00\"", JsonValue::Type::String, "a\"b\\c/d\n\t\xC3\xA9\xF0\x9F\x98\x80",
       false, 0, 0},
      {"\"caf\xC3\xA9\"", JsonValue::Type::String, "caf\xC3\xA9", false, 0, 0},
  };
  for (const Case& c : cases) {
    JsonValue value;
    std::string error;
    // Every text here must parse, so a refusal prints the case and the parser's reason.
    ASSERT_TRUE(parseJson(c.text, &value, &error)) << c.text << ": " << error;
    EXPECT_EQ(value.type(), c.type) << c.text;
    if (c.type == JsonValue::Type::String) {
      EXPECT_EQ(value.string(), c.string) << c.text;
    }
    if (c.type == JsonValue::Type::Number) {
      // integral() is false for "-1.5e2" even though its value is the whole number -150, and false
      // for 9223372036854775808, which is one past INT64_MAX; integer() then gives 0, as both
      // cases expect, while "-0" counts as integral with integer 0.
      EXPECT_EQ(value.integral(), c.integral) << c.text;
      EXPECT_EQ(value.integer(), c.integer) << c.text;
      // EXPECT_DOUBLE_EQ allows a few units in the last place, so the huge cases compare against
      // their nearest double.
      EXPECT_DOUBLE_EQ(value.number(), c.number) << c.text;
    }
  }
}

// Each case pairs a malformed text with a piece of the expected reason; line and column are
// 1-based, for example "{\"a\" 1}" fails at column 6, where the 1 stands and the colon should be.
TEST(StandinJson, MalformedText) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "line 1, column 1: unexpected end of the document: a value is missing"},
      {"{", "line 1, column 2: unexpected end of the document inside an object"},
      {"{\"a\" 1}", "line 1, column 6: expected ':' after an object key"},
      {"{\"a\": 1,}", "line 1, column 9: expected a string as an object key"},
      {"[1, 2,]", "line 1, column 7: unexpected character ']'"},
      {"[1 2]", "line 1, column 4: expected ',' or ']' in an array"},
      {"{\"a\": 1, \"a\": 2}", "line 1, column 10: the key \"a\" is given twice"},
      {"\n\n  [nul]", "line 3, column 4: unexpected character 'n'"},
      {"// comment\n{}", "line 1, column 1: unexpected character '/'"},
      {"{} {}", "line 1, column 4: unexpected text after the end of the document"},
      {"01", "line 1, column 2: a number may not start with 0"},
      {"1.", "line 1, column 3: a digit must follow '.'"},
      {"-", "line 1, column 2: a number needs a digit"},
      {"1e", "line 1, column 3: an exponent needs a digit"},
      {"1e999", "line 1, column 6: the number is too large"},
      {"NaN", "line 1, column 1: unexpected character 'N'"},
      {"\"a\nb\"", "line 1, column 3: a control character inside a string must be written as an escape"},
      {"\"\\x\"", "line 1, column 3: unknown escape '\\x'"},
      {"\"\\u12\"", "line 1, column 6: a \\u escape needs four hexadecimal digits"},
      {"\"\\ud800\"", "line 1, column 8: a high surrogate must be followed by a low one"},
      {"\"\\udc00\"", "line 1, column 8: a low surrogate without a high one"},
      {"\"\\u0000\"", "a NUL character inside a string is not allowed"},
      {"\"\xC3\"", "line 1, column 2: the text is not valid UTF-8"},
      {"\"\xC0\xAF\"", "the text is not valid UTF-8"},           // overlong
      {"\"\xED\xA0\x80\"", "the text is not valid UTF-8"},       // a surrogate
      {"\"\xFF\"", "the text is not valid UTF-8"},
      {"\"abc", "line 1, column 5: unexpected end of the document inside a string"},
      {"truex", "line 1, column 1: unexpected character 't'"},
      {std::string(65, '[') + std::string(65, ']'), "line 1, column 65: nesting deeper than 64 levels"},
      {std::string(100000, '['), "nesting deeper than 64 levels"},
      {std::string("[1\0]", 4), "line 1, column 3: expected ',' or ']' in an array"},
  };
  // A case whose expected reason has no "line" prefix only checks the wording, not the position.
  for (const Case& c : cases) {
    JsonValue value;
    std::string error;
    // parseJson must return false; the error is then searched for the expected piece, not compared
    // whole.
    EXPECT_FALSE(parseJson(c.text, &value, &error)) << c.text;
    // Matching a substring lets one case check just the reason while another also checks where it
    // was found, e.g. "{} {}" points at column 4, the second "{".
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n got: " << error << "\n want: " << c.error;
  }
  // 64 levels are fine.
  JsonValue value;
  std::string error;
  // Exactly 64 nested arrays are accepted, so the 65-level case above marks the limit; there the
  // error points at column 65, the first bracket past it.
  EXPECT_TRUE(parseJson(std::string(64, '[') + std::string(64, ']'), &value, &error)) << error;
}

// Each script is valid JSON but breaks one rule of the script format; the expected text is again a
// piece of the reason.
TEST(StandinScript, MalformedScripts) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[]", "line 1, column 1: the script must be an object, not an array"},
      {"{}", "line 1, column 1: the script needs \"servers\""},
      {"{\"servers\": {}}", "line 1, column 13: \"servers\" must be an array, not an object"},
      {"{\"servers\": [], \"callLogs\": \"x\"}", "line 1, column 29: unknown key \"callLogs\" in the script"},
      {"{\"servers\": [{}]}", "line 1, column 14: a server needs \"name\""},
      {"{\"servers\": [{\"name\": \"\"}]}", "line 1, column 23: a server's name may not be empty"},
      {"{\"servers\": [{\"name\": \"A\"}, {\"name\": \"A\"}]}", "line 1, column 29: the server \"A\" is given twice"},
      {"{\"servers\": [{\"name\": \"A\", \"users\": [{\"name\": \"u\", \"state\": \"closed\"}]}]}",
       "column 61: \"state\" must be \"open\", \"locked\" or \"expired\""},
      {"{\"servers\": [{\"name\": \"A\", \"users\": [{\"name\": \"u\"}, {\"name\": \"u\"}]}]}",
       "the user \"u\" is given twice"},
      {"{\"servers\": [{\"name\": \"A\", \"users\": [{\"password\": \"p\"}]}]}", "a user needs \"name\""},
      {"{\"servers\": [{\"name\": \"A\", \"settings\": {\"v\": 1.5}}]}",
       "\"v\" in \"settings\" must be a string, a whole number or true/false"},
      {"{\"servers\": [{\"name\": \"A\", \"sqlite\": {\"setup\": []}}]}", "\"sqlite\" needs \"file\""},
      {"{\"servers\": [{\"name\": \"A\", \"sqlite\": \"\"}]}", "\"sqlite\" needs a file name"},
      {"{\"servers\": [{\"name\": \"A\", \"sqlite\": {\"file\": \"x\", \"setup\": [1]}}]}",
       "a setup statement must be a string, not a number"},
      {"{\"servers\": [{\"name\": \"A\", \"databases\": [{\"name\": \"d\"}, {\"name\": \"d\"}]}]}",
       "the database \"d\" is given twice"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"results\": []}]}]}", "a rule needs \"sql\""},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"match\": \"like\"}]}]}",
       "\"match\" must be \"exact\", \"prefix\" or \"regex\""},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"(x\", \"match\": \"regex\"}]}]}",
       "line 1, column 46: the regular expression does not compile"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"uses\": -1}]}]}",
       "\"uses\" must lie between 0 and"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"uses\": 1.5}]}]}", "\"uses\" must be a whole number"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"responses\": []}]}]}",
       "\"responses\" needs at least one response"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"responses\": [{}], \"polls\": 1}]}]}",
       "a rule gives either \"responses\" or one response's keys"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"responses\": [{\"sql\": \"y\"}]}]}]}",
       "unknown key \"sql\" in a response"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"result\": []}]}]}",
       "unknown key \"result\" in a rule (known: \"match\", \"sql\""},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"results\": [{}]}]}]}",
       "a result is exactly one of"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"results\": [{\"count\": 1, \"status\": 0}]}]}]}",
       "a result is exactly one of"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"results\": [{\"rows\": [[1]]}]}]}]}",
       "a result is exactly one of"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"results\": [{\"columns\": [{\"name\": \"a\"}], "
       "\"rows\": [[1, 2]]}]}]}]}",
       "a row has 2 values for 1 columns"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"results\": [{\"columns\": [{\"name\": \"a\"}], "
       "\"rows\": [[[1]]]}]}]}]}",
       "a value must be null, a number, a string or {\"hex\": ...}, not an array"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"results\": [{\"columns\": [{\"name\": \"a\"}], "
       "\"rows\": [[{\"hex\": \"ABC\"}]]}]}]}]}",
       "\"hex\" needs an even number of digits"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"results\": [{\"columns\": [{\"name\": \"a\"}], "
       "\"rows\": [[{\"hex\": \"0G\"}]]}]}]}]}",
       "\"hex\" holds a character that is not a hexadecimal digit"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"results\": [{\"columns\": [{\"type\": true}]}]}]}]}",
       "\"type\" (a vendor type code or a type name) must be a whole number"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"results\": [{\"columns\": [{\"length\": -2}]}]}]}]}",
       "\"length\" must lie between -1 and 2147483647"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"results\": [{\"count\": 99999999999999999999}]}]}]}",
       "\"count\" must be a whole number"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"fail\": {\"step\": \"parse\"}}]}]}",
       "\"step\" must be \"prepare\", \"describe\", \"execute\" or \"fetch\""},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"fail\": {\"row\": 0}}]}]}",
       "\"row\" must lie between 1 and"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"fail\": {\"number\": 4294967296}}]}]}",
       "\"number\" must lie between -2147483648 and 2147483647"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"drop\": {\"step\": \"fetch\", \"text\": \"t\"}}]}]}",
       "unknown key \"text\" in \"drop\""},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"polls\": -1}]}]}", "\"polls\" must lie between 0"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"vendor\": {\"k\": null}}]}]}",
       "\"k\" in \"vendor\" must be a string, a whole number or true/false"},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"results\": [{\"message\": {\"txt\": \"a\"}}]}]}]}",
       "unknown key \"txt\" in \"message\""},
      {"{\"servers\": [{\"name\": \"A\", \"rules\": [{\"sql\": \"x\", \"results\": [{\"outputs\": [{\"value\": []}]}]}]}]}",
       "a value must be null, a number, a string or {\"hex\": ...}, not an array"},
  };
  // The base folder is empty here because no case depends on file names being resolved.
  for (const Case& c : cases) {
    Script script;
    std::string error;
    EXPECT_FALSE(readScript(c.text, "", &script, &error)) << c.text;
    // Columns point at the offending value, not its key: in "{\"servers\": {}}" column 13 is the
    // "{" that follows the colon.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n got: " << error << "\n want: " << c.error;
    // rfind with position 0 only matches at the start, so every script error, even one whose case
    // leaves out the position, must begin with "line ".
    EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    // Nothing is taken in part: in the duplicate-server case the first "A" was valid, yet the
    // script still ends up with no servers.
    EXPECT_TRUE(script.servers.empty());
  }
}

// The fixture only gives these tests their own name; path, scratch_, logon, run and rows come from
// StandinTest or its support header.
class StandinScriptLoadTest : public StandinTest {};

// A script that fails part-way adds none of its servers; the file's name
// leads the reason.
TEST_F(StandinScriptLoadTest, NothingTakenFromABadScript) {
  // The temporary ofstream is destroyed at the end of the statement, which flushes and closes the
  // file before it is loaded; the first server is valid and the second is not.
  std::ofstream(path("bad.json")) << "{\"servers\": [{\"name\": \"GOOD\"},\n {\"name\": \"BAD\", \"x\": 1}]}";
  Status status = Registry::instance().loadScriptFile(path("bad.json"));
  // A script that does not read is reported as Misuse.
  EXPECT_EQ(status.condition(), Condition::Misuse);
  EXPECT_EQ(status.error().text.rfind(path("bad.json") + ": line 2, column 23: unknown key \"x\"", 0), 0u)
      << status.error().text;
  // The valid server "GOOD" is not registered either, since the whole file was refused.
  EXPECT_TRUE(Registry::instance().serverNames().empty());
  // A file that does not exist is also Misuse, and its reason says the file "does not open".
  status = Registry::instance().loadScriptFile(path("missing.json"));
  EXPECT_EQ(status.condition(), Condition::Misuse);
  EXPECT_NE(status.error().text.find("does not open"), std::string::npos);
  // A folder is no script either.
  status = Registry::instance().loadScriptFile(scratch_);
  EXPECT_EQ(status.condition(), Condition::Misuse);
}

// A script named by a connection key: each connection asks for it, the
// first one reads it, and the rules' uses go on counting.
TEST_F(StandinScriptLoadTest, ReadOncePerPath) {
  // One rule with two responses, so successive runs of "x" can tell from the count which response
  // they got.
  std::ofstream(path("once.json")) << R"json({"servers": [{"name": "ONCE", "users": [{"name": "u", "password": "p"}],
      "rules": [{"sql": "x", "responses": [{"results": [{"count": 1}]}, {"results": [{"count": 2}]}]}]}]})json";
  std::vector<int64_t> counts;
  for (int connection = 0; connection < 3; ++connection) {
    // Each pass stands for a new connection naming the same script; only the first call reads the
    // file, and the later ones leave the loaded server and its rule counters in place.
    ASSERT_TRUE(Registry::instance().loadScriptFileOnce(path("once.json")).isOk());
    auto session = logon("ONCE", "u", "p");
    auto statement = run(*session, "x");
    ASSERT_TRUE(statement);
    // The count comes from the response the rule gives on this use.
    counts.push_back(statement->current().count);
  }
  // The first use gets count 1 and the second gets 2; the third gets 2 again, so once the
  // responses run out the last one is repeated, and the counters carry on across the repeated load
  // calls.
  EXPECT_EQ(counts, (std::vector<int64_t>{1, 2, 2}));
  // Loaded again as a new file: the uses start over.
  ASSERT_TRUE(Registry::instance().loadScriptFile(path("once.json")).isOk());
  auto session = logon("ONCE", "u", "p");
  EXPECT_EQ(run(*session, "x")->current().count, 1);
  // A script that does not read gives its reason every time.
  for (int connection = 0; connection < 2; ++connection) {
    // A failed read is not remembered as done: each call tries again and reports the same reason.
    Status status = Registry::instance().loadScriptFileOnce(path("missing.json"));
    EXPECT_EQ(status.condition(), Condition::Misuse);
    EXPECT_NE(status.error().text.find("does not open"), std::string::npos);
  }
}

TEST_F(StandinScriptLoadTest, CodeBuiltServer) {
  // A server is built in code without a script and handed straight to addServer, which checks it
  // as the script reader would.
  ServerConfig config;
  config.name = "CODE";
  config.users.push_back({"u", "p", User::State::Open, ""});
  Response response;
  response.items.push_back(ResultItem::resultSet({Column{"A", 1, "", -1, -1, -1, true, 0}},
                                                 {{Value::ofText("x")}, {Value::null()}}));
  config.rules.push_back(Rule::exact("select a", response));
  ASSERT_TRUE(Registry::instance().addServer(config).isOk());
  auto session = logon("CODE", "u", "p");
  auto statement = run(*session, "select a");
  ASSERT_TRUE(statement);
  // rows() renders a text value quoted and a null as NULL, one string per row.
  EXPECT_EQ(rows(*statement), (std::vector<std::string>{"'x'", "NULL"}));

  ServerConfig bad;
  bad.name = "BAD";
  // "[" does not compile as a regular expression, so addServer must refuse the whole server.
  bad.rules.push_back(Rule::regex("[", Response()));
  Status status = Registry::instance().addServer(bad);
  EXPECT_EQ(status.condition(), Condition::Misuse);
  // The reason names the server and the rule's zero-based index.
  EXPECT_NE(status.error().text.find("server BAD, rule 0"), std::string::npos) << status.error().text;
  // A refused server is not registered under its name.
  EXPECT_FALSE(Registry::instance().server("BAD"));
  // A default ServerConfig, which has an empty name, is refused too.
  EXPECT_EQ(Registry::instance().addServer(ServerConfig()).condition(), Condition::Misuse);
}

}  // namespace
}  // namespace kvstandin
