// Turning a script's JSON into server configurations. Each read* function
// takes one JSON value, checks its keys and types, and fills one structure;
// the first problem stops the whole read with its place in the text.
#include "tests/standins/core/standin_script.h"

#include "tests/standins/core/standin_json.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace kvstandin {

namespace {

// "open", "locked", "expired"; false for anything else.
bool parseUserState(const std::string& text, User::State* state) {
  // Only these three lowercase words are accepted, so "Open" is rejected; on false, *state is left
  // as it was.
  if (text == "open") *state = User::State::Open;
  else if (text == "locked") *state = User::State::Locked;
  else if (text == "expired") *state = User::State::Expired;
  else return false;
  return true;
}

// Reads one parsed script into a Script and keeps the message of the first problem found. Every
// read function returns false right after fail() records a message, and each caller returns at
// once on false, so error_ ends up holding exactly that first message.
class ScriptReader {
 public:
  // The base directory is joined onto relative file paths by resolve(); an empty base keeps every
  // path as written.
  explicit ScriptReader(std::string baseDirectory) : base_(std::move(baseDirectory)) {}

  const std::string& error() const { return error_; }

  // Unknown top-level keys are rejected before anything is read. After that come the optional call
  // log and then the required "servers" array. Each server is read in full before its name is
  // compared with the earlier servers. The script is filled as reading goes on, so it is left
  // partly built on failure; readScript discards it in that case.
  bool readDocument(const JsonValue& root, Script* script) {
    if (!expectObject(root, "the script", {"callLog", "servers"})) return false;
    if (const JsonValue* log = root.find("callLog")) {
      if (!readString(*log, "\"callLog\"", &script->callLog)) return false;
      // For example, base "/tmp/t" and "calls.log" give "/tmp/t/calls.log".
      script->callLog = resolve(script->callLog);
    }
    const JsonValue* servers = root.find("servers");
    if (!servers) return fail(root, "the script needs \"servers\"");
    if (!expectType(*servers, JsonValue::Type::Array, "\"servers\"")) return false;
    for (const JsonValue& item : servers->items()) {
      ServerConfig server;
      if (!readServer(item, &server)) return false;
      // Names are compared exactly, including case, and the error points at the second server that
      // uses the name.
      for (const ServerConfig& other : script->servers) {
        if (other.name == server.name) return fail(item, "the server \"" + server.name + "\" is given twice");
      }
      script->servers.push_back(std::move(server));
    }
    return true;
  }

 private:
  // The message starts with the place that where() reports for the offending value. It always
  // returns false, so callers can write `return fail(...)`.
  bool fail(const JsonValue& at, const std::string& what) {
    error_ = at.where() + ": " + what;
    return false;
  }

  // The message names both the expected type and the type found, through typeName(), for example
  // for "\"servers\"" given an object.
  bool expectType(const JsonValue& value, JsonValue::Type type, const std::string& what) {
    if (value.type() == type) return true;
    return fail(value, what + " must be " + JsonValue::typeName(type) + ", not " +
                           JsonValue::typeName(value.type()));
  }

  // An object whose keys are all among `allowed`.
  bool expectObject(const JsonValue& value, const std::string& what, std::initializer_list<const char*> allowed) {
    // The type is checked first. Each member key is then compared by exact text with the allowed
    // names, and the first key not among them fails with the whole list. For example, a database
    // given "sqll" reports 'unknown key "sqll" in a database (known: "name", "sqlite")' at that
    // member's value. No key is required here; callers check the ones they need.
    if (!expectType(value, JsonValue::Type::Object, what)) return false;
    for (const auto& member : value.members()) {
      bool known = false;
      for (const char* key : allowed) known = known || member.first == key;
      if (!known) {
        std::string list;
        // A comma goes before every name except the first.
        for (const char* key : allowed) list += std::string(list.empty() ? "" : ", ") + "\"" + key + "\"";
        return fail(member.second, "unknown key \"" + member.first + "\" in " + what + " (known: " + list + ")");
      }
    }
    return true;
  }

  bool readString(const JsonValue& value, const std::string& what, std::string* out) {
    if (!expectType(value, JsonValue::Type::String, what)) return false;
    *out = value.string();
    return true;
  }

  // A value that is not a number, or a number with a fraction, is reported as not whole. The range
  // check includes both ends, so with low 0, -1 fails with "must lie between 0 and
  // 9223372036854775807".
  bool readInteger(const JsonValue& value, const std::string& what, int64_t low, int64_t high, int64_t* out) {
    if (value.type() != JsonValue::Type::Number || !value.integral()) {
      return fail(value, what + " must be a whole number");
    }
    if (value.integer() < low || value.integer() > high) {
      return fail(value, what + " must lie between " + std::to_string(low) + " and " + std::to_string(high));
    }
    *out = value.integer();
    return true;
  }

  // The upper bound is always the int32 maximum. Every lower bound passed in this reader (0, -1 or
  // 1) fits an int32, so the cast cannot change the value.
  bool readInt32(const JsonValue& value, const std::string& what, int32_t low, int32_t* out) {
    int64_t v;
    if (!readInteger(value, what, low, std::numeric_limits<int32_t>::max(), &v)) return false;
    *out = static_cast<int32_t>(v);
    return true;
  }

  bool readBool(const JsonValue& value, const std::string& what, bool* out) {
    if (!expectType(value, JsonValue::Type::Bool, what)) return false;
    *out = value.boolean();
    return true;
  }

  // A setting or vendor value: a string, a whole number or a boolean, kept
  // as text ("12", "true").
  bool readScalarText(const JsonValue& value, const std::string& what, std::string* out) {
    switch (value.type()) {
      case JsonValue::Type::String: *out = value.string(); return true;
      case JsonValue::Type::Bool: *out = value.boolean() ? "true" : "false"; return true;
      // A whole number becomes its decimal text, so 12 is kept as "12". A number with a fraction,
      // such as 1.5, breaks out of the switch to the failure, as do null, arrays and objects.
      case JsonValue::Type::Number:
        if (value.integral()) {
          *out = std::to_string(value.integer());
          return true;
        }
        break;
      default: break;
    }
    return fail(value, what + " must be a string, a whole number or true/false");
  }

  // Each member is stored under its own key. The error names the key and the map, for example
  // "\"port\" in \"settings\"".
  bool readTextMap(const JsonValue& value, const std::string& what, std::map<std::string, std::string>* out) {
    if (!expectType(value, JsonValue::Type::Object, what)) return false;
    for (const auto& member : value.members()) {
      if (!readScalarText(member.second, "\"" + member.first + "\" in " + what, &(*out)[member.first])) return false;
    }
    return true;
  }

  // An empty path, a path starting with '/', or an empty base is returned unchanged; only '/'
  // marks a path as absolute. For example, base "scripts" and "a.db" give "scripts/a.db".
  std::string resolve(const std::string& path) const {
    if (path.empty() || path[0] == '/' || base_.empty()) return path;
    return base_ + "/" + path;
  }

  // "file.db" or {"file": "file.db", "setup": ["CREATE TABLE ...", ...]}.
  bool readSqliteFile(const JsonValue& value, SqliteFile* out) {
    // The string form is shorthand for a file with no setup statements; an empty name is rejected.
    if (value.type() == JsonValue::Type::String) {
      if (value.string().empty()) return fail(value, "\"sqlite\" needs a file name");
      out->path = resolve(value.string());
      return true;
    }
    // The object form needs "file"; "setup" is optional and must be an array of strings, which are
    // kept in the order given.
    if (!expectObject(value, "\"sqlite\"", {"file", "setup"})) return false;
    const JsonValue* file = value.find("file");
    if (!file) return fail(value, "\"sqlite\" needs \"file\"");
    if (!readString(*file, "\"file\"", &out->path)) return false;
    if (out->path.empty()) return fail(*file, "\"file\" needs a file name");
    out->path = resolve(out->path);
    if (const JsonValue* setup = value.find("setup")) {
      if (!expectType(*setup, JsonValue::Type::Array, "\"setup\"")) return false;
      for (const JsonValue& statement : setup->items()) {
        // The slot is added first and then filled in place by readString.
        out->setup.emplace_back();
        if (!readString(statement, "a setup statement", &out->setup.back())) return false;
      }
    }
    return true;
  }

  // Unknown keys are reported before any value is read. After that the keys are read in a fixed
  // order, whatever their order in the JSON: name, settings, users, databases, defaultDatabase,
  // sqlite, rules. That order decides which problem is reported when there are several.
  bool readServer(const JsonValue& value, ServerConfig* server) {
    if (!expectObject(value, "a server",
                      {"name", "settings", "users", "databases", "defaultDatabase", "sqlite", "rules"})) {
      return false;
    }
    const JsonValue* name = value.find("name");
    if (!name) return fail(value, "a server needs \"name\"");
    if (!readString(*name, "\"name\"", &server->name)) return false;
    if (server->name.empty()) return fail(*name, "a server's name may not be empty");
    if (const JsonValue* settings = value.find("settings")) {
      if (!readTextMap(*settings, "\"settings\"", &server->settings)) return false;
    }
    if (const JsonValue* users = value.find("users")) {
      if (!expectType(*users, JsonValue::Type::Array, "\"users\"")) return false;
      for (const JsonValue& item : users->items()) {
        User user;
        if (!readUser(item, &user)) return false;
        // User names must be unique within one server; the same name on another server is
        // accepted.
        for (const User& other : server->users) {
          if (other.name == user.name) return fail(item, "the user \"" + user.name + "\" is given twice");
        }
        server->users.push_back(std::move(user));
      }
    }
    if (const JsonValue* databases = value.find("databases")) {
      if (!expectType(*databases, JsonValue::Type::Array, "\"databases\"")) return false;
      for (const JsonValue& item : databases->items()) {
        Database database;
        // Each database needs "name"; its "sqlite" file is optional, and names must be unique
        // within the server.
        if (!expectObject(item, "a database", {"name", "sqlite"})) return false;
        const JsonValue* dbName = item.find("name");
        if (!dbName) return fail(item, "a database needs \"name\"");
        if (!readString(*dbName, "\"name\"", &database.name)) return false;
        if (const JsonValue* sqlite = item.find("sqlite")) {
          if (!readSqliteFile(*sqlite, &database.sqlite)) return false;
        }
        for (const Database& other : server->databases) {
          if (other.name == database.name) return fail(item, "the database \"" + database.name + "\" is given twice");
        }
        server->databases.push_back(std::move(database));
      }
    }
    // The value is kept as text; nothing here ties it to the names in "databases".
    if (const JsonValue* database = value.find("defaultDatabase")) {
      if (!readString(*database, "\"defaultDatabase\"", &server->defaultDatabase)) return false;
    }
    if (const JsonValue* sqlite = value.find("sqlite")) {
      if (!readSqliteFile(*sqlite, &server->sqlite)) return false;
    }
    if (const JsonValue* rules = value.find("rules")) {
      if (!expectType(*rules, JsonValue::Type::Array, "\"rules\"")) return false;
      // Rules keep their script order, which is the order the rule book tries them in, with the
      // first match answering.
      for (const JsonValue& item : rules->items()) {
        Rule rule;
        if (!readRule(item, &rule)) return false;
        server->rules.push_back(std::move(rule));
      }
    }
    return true;
  }

  // Only "name" is required. An absent password, state or database keeps the field's default in
  // User.
  bool readUser(const JsonValue& value, User* user) {
    if (!expectObject(value, "a user", {"name", "password", "state", "database"})) return false;
    const JsonValue* name = value.find("name");
    if (!name) return fail(value, "a user needs \"name\"");
    if (!readString(*name, "\"name\"", &user->name)) return false;
    if (const JsonValue* password = value.find("password")) {
      if (!readString(*password, "\"password\"", &user->password)) return false;
    }
    if (const JsonValue* state = value.find("state")) {
      std::string text;
      if (!readString(*state, "\"state\"", &text)) return false;
      if (!parseUserState(text, &user->state)) {
        return fail(*state, "\"state\" must be \"open\", \"locked\" or \"expired\"");
      }
    }
    if (const JsonValue* database = value.find("database")) {
      if (!readString(*database, "\"database\"", &user->database)) return false;
    }
    return true;
  }

  // An absent "match" keeps Rule's default of Exact. An absent "uses" keeps maxUses at -1, meaning
  // no limit. "uses" of 0 is accepted, and by the rule's contract that leaves it spent from the
  // start.
  bool readRule(const JsonValue& value, Rule* rule) {
    if (!expectObject(value, "a rule",
                      {"match", "sql", "ignoreCase", "uses", "responses", "results", "fail", "drop", "polls",
                       "vendor"})) {
      return false;
    }
    if (const JsonValue* match = value.find("match")) {
      std::string text;
      if (!readString(*match, "\"match\"", &text)) return false;
      if (!parseMatchKind(text, &rule->match)) {
        return fail(*match, "\"match\" must be \"exact\", \"prefix\" or \"regex\"");
      }
    }
    const JsonValue* sql = value.find("sql");
    if (!sql) return fail(value, "a rule needs \"sql\"");
    if (!readString(*sql, "\"sql\"", &rule->pattern)) return false;
    if (const JsonValue* ignoreCase = value.find("ignoreCase")) {
      if (!readBool(*ignoreCase, "\"ignoreCase\"", &rule->ignoreCase)) return false;
    }
    if (const JsonValue* uses = value.find("uses")) {
      if (!readInteger(*uses, "\"uses\"", 0, std::numeric_limits<int64_t>::max(), &rule->maxUses)) return false;
    }
    // A rule gives its answers in one of two forms: a "responses" list, or one response's keys
    // written directly on the rule. This flag records whether any of those keys appear on the
    // rule. A rule with neither form, such as {"sql": "COMMIT"}, gets one empty response: no
    // items, no failure, no drop.
    bool inline_ = false;
    for (const char* key : {"results", "fail", "drop", "polls", "vendor"}) inline_ = inline_ || value.find(key);
    if (const JsonValue* responses = value.find("responses")) {
      if (inline_) {
        return fail(value, "a rule gives either \"responses\" or one response's keys (\"results\", \"fail\", "
                           "\"drop\", \"polls\", \"vendor\"), not both");
      }
      if (!expectType(*responses, JsonValue::Type::Array, "\"responses\"")) return false;
      if (responses->items().empty()) return fail(*responses, "\"responses\" needs at least one response");
      for (const JsonValue& item : responses->items()) {
        Response response;
        // Each listed response has its keys checked here. An inline response was already checked
        // by the rule's own key list, which is why readResponse does not check keys itself.
        if (!expectObject(item, "a response", {"results", "fail", "drop", "polls", "vendor"})) return false;
        if (!readResponse(item, &response)) return false;
        rule->responses.push_back(std::move(response));
      }
    } else {
      Response response;
      if (!readResponse(value, &response)) return false;
      rule->responses.push_back(std::move(response));
    }
    // compile() runs only after the responses are collected, since it rejects an empty response
    // list. Whatever reason it gives is reported at the "sql" value.
    std::string why;
    if (!rule->compile(&why)) return fail(*sql, why);
    return true;
  }

  // The response keys of `value` (a response, or a rule holding one inline).
  bool readResponse(const JsonValue& value, Response* response) {
    if (const JsonValue* results = value.find("results")) {
      if (!expectType(*results, JsonValue::Type::Array, "\"results\"")) return false;
      for (const JsonValue& item : results->items()) {
        ResultItem result;
        if (!readItem(item, &result)) return false;
        response->items.push_back(std::move(result));
      }
    }
    // The presence of "fail", even as {}, makes the response fail. Absent place keys keep the
    // defaults: Execute, row 1, result set 1. Absent error fields keep ServerError's defaults.
    if (const JsonValue* failure = value.find("fail")) {
      if (!expectObject(*failure, "\"fail\"",
                        {"step", "row", "resultSet", "number", "severity", "state", "text", "position"})) {
        return false;
      }
      response->fails = true;
      if (!readPlace(*failure, &response->failAt)) return false;
      ServerError& error = response->failure;
      if (const JsonValue* v = failure->find("number")) {
        int64_t number;
        // The error number may be any int32, negatives included. Severity and state must be at
        // least 0, and position at least -1.
        if (!readInteger(*v, "\"number\"", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                         &number)) {
          return false;
        }
        error.number = static_cast<int32_t>(number);
      }
      if (const JsonValue* v = failure->find("severity")) {
        if (!readInt32(*v, "\"severity\"", 0, &error.severity)) return false;
      }
      if (const JsonValue* v = failure->find("state")) {
        if (!readInt32(*v, "\"state\"", 0, &error.state)) return false;
      }
      if (const JsonValue* v = failure->find("text")) {
        if (!readString(*v, "\"text\"", &error.text)) return false;
      }
      if (const JsonValue* v = failure->find("position")) {
        if (!readInt32(*v, "\"position\"", -1, &error.position)) return false;
      }
    }
    // "drop" takes only the place keys and may be given together with "fail" in the same response.
    if (const JsonValue* drop = value.find("drop")) {
      if (!expectObject(*drop, "\"drop\"", {"step", "row", "resultSet"})) return false;
      response->drops = true;
      if (!readPlace(*drop, &response->dropAt)) return false;
    }
    if (const JsonValue* polls = value.find("polls")) {
      if (!readInt32(*polls, "\"polls\"", 0, &response->polls)) return false;
    }
    if (const JsonValue* vendor = value.find("vendor")) {
      if (!readTextMap(*vendor, "\"vendor\"", &response->vendor)) return false;
    }
    return true;
  }

  // The caller has already limited the keys. "row" and "resultSet" are accepted for every step,
  // though only a fetch step uses them. Both must be at least 1, so places are 1-based.
  bool readPlace(const JsonValue& value, FaultPlace* place) {
    if (const JsonValue* step = value.find("step")) {
      std::string text;
      if (!readString(*step, "\"step\"", &text)) return false;
      if (!parseStep(text, &place->step)) {
        return fail(*step, "\"step\" must be \"prepare\", \"describe\", \"execute\" or \"fetch\"");
      }
    }
    if (const JsonValue* row = value.find("row")) {
      if (!readInteger(*row, "\"row\"", 1, std::numeric_limits<int64_t>::max(), &place->row)) return false;
    }
    if (const JsonValue* resultSet = value.find("resultSet")) {
      if (!readInt32(*resultSet, "\"resultSet\"", 1, &place->resultSet)) return false;
    }
    return true;
  }

  // Only "columns", "count", "status", "outputs" and "message" count toward the kind, not "rows".
  // So {"rows": [...]} alone counts 0 and fails with the general message.
  bool readItem(const JsonValue& value, ResultItem* item) {
    if (!expectObject(value, "a result", {"columns", "rows", "count", "status", "outputs", "message"})) return false;
    int kinds = 0;
    for (const char* key : {"columns", "count", "status", "outputs", "message"}) kinds += value.find(key) ? 1 : 0;
    if (kinds != 1) {
      return fail(value, "a result is exactly one of {\"columns\", \"rows\"}, {\"count\"}, {\"status\"}, "
                         "{\"outputs\"} or {\"message\"}");
    }
    // This check catches "rows" given next to another kind. For example, {"count": 1, "rows": []}
    // passes the count of kinds and is rejected here.
    if (value.find("rows") && !value.find("columns")) return fail(value, "\"rows\" need \"columns\"");
    if (const JsonValue* columns = value.find("columns")) {
      item->kind = ResultItem::Kind::ResultSet;
      if (!expectType(*columns, JsonValue::Type::Array, "\"columns\"")) return false;
      for (const JsonValue& c : columns->items()) {
        Column column;
        if (!readColumn(c, "a column", {"name", "type", "length", "precision", "scale", "nullable", "userType"},
                        &column)) {
          return false;
        }
        item->columns.push_back(std::move(column));
      }
      if (const JsonValue* rows = value.find("rows")) {
        if (!expectType(*rows, JsonValue::Type::Array, "\"rows\"")) return false;
        for (const JsonValue& r : rows->items()) {
          if (!expectType(r, JsonValue::Type::Array, "a row")) return false;
          // Every row must have one value per column. For example, two columns and the row [1]
          // give "a row has 1 values for 2 columns".
          if (r.items().size() != item->columns.size()) {
            return fail(r, "a row has " + std::to_string(r.items().size()) + " values for " +
                               std::to_string(item->columns.size()) + " columns");
          }
          Row row;
          for (const JsonValue& v : r.items()) {
            row.emplace_back();
            if (!readValue(v, &row.back())) return false;
          }
          item->rows.push_back(std::move(row));
        }
      }
    } else if (const JsonValue* count = value.find("count")) {
      item->kind = ResultItem::Kind::RowCount;
      // A count of -1 is accepted; no smaller value is.
      if (!readInteger(*count, "\"count\"", -1, std::numeric_limits<int64_t>::max(), &item->count)) return false;
    } else if (const JsonValue* status = value.find("status")) {
      item->kind = ResultItem::Kind::ReturnStatus;
      int64_t v;
      if (!readInteger(*status, "\"status\"", std::numeric_limits<int32_t>::min(),
                       std::numeric_limits<int32_t>::max(), &v)) {
        return false;
      }
      item->status = static_cast<int32_t>(v);
    } else if (const JsonValue* outputs = value.find("outputs")) {
      // An output parameter is read like a column, with an extra "value" key. Its name is copied
      // from the column name, and an absent value keeps Value's default.
      item->kind = ResultItem::Kind::OutputParams;
      if (!expectType(*outputs, JsonValue::Type::Array, "\"outputs\"")) return false;
      for (const JsonValue& o : outputs->items()) {
        OutputParam output;
        if (!readColumn(o, "an output parameter",
                        {"name", "type", "length", "precision", "scale", "nullable", "userType", "value"},
                        &output.type)) {
          return false;
        }
        output.name = output.type.name;
        if (const JsonValue* v = o.find("value")) {
          if (!readValue(*v, &output.value)) return false;
        }
        item->outputs.push_back(std::move(output));
      }
    } else {
      item->kind = ResultItem::Kind::Message;
      // This branch is reached only when "message" is present, because exactly one kind key was
      // found and the other four are absent, so the dereference always has a target.
      const JsonValue& m = *value.find("message");
      if (!expectObject(m, "\"message\"", {"number", "severity", "state", "text", "line", "procedure", "server"})) {
        return false;
      }
      Message& message = item->message;
      if (const JsonValue* v = m.find("number")) {
        int64_t number;
        if (!readInteger(*v, "\"number\"", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                         &number)) {
          return false;
        }
        message.number = static_cast<int32_t>(number);
      }
      if (const JsonValue* v = m.find("severity")) {
        if (!readInt32(*v, "\"severity\"", 0, &message.severity)) return false;
      }
      if (const JsonValue* v = m.find("state")) {
        if (!readInt32(*v, "\"state\"", 0, &message.state)) return false;
      }
      if (const JsonValue* v = m.find("text")) {
        if (!readString(*v, "\"text\"", &message.text)) return false;
      }
      if (const JsonValue* v = m.find("line")) {
        if (!readInt32(*v, "\"line\"", 0, &message.line)) return false;
      }
      if (const JsonValue* v = m.find("procedure")) {
        if (!readString(*v, "\"procedure\"", &message.procedure)) return false;
      }
      if (const JsonValue* v = m.find("server")) {
        if (!readString(*v, "\"server\"", &message.server)) return false;
      }
    }
    return true;
  }

  // The caller passes the allowed keys, so output parameters can also accept "value". "type" is
  // either a non-empty type name, stored in typeName, or an int32 vendor code, stored in type;
  // only the field that matches the JSON type is set. Length and precision must be at least -1,
  // and scale at least -128.
  bool readColumn(const JsonValue& value, const std::string& what, std::initializer_list<const char*> allowed,
                  Column* column) {
    if (!expectObject(value, what, allowed)) return false;
    if (const JsonValue* v = value.find("name")) {
      if (!readString(*v, "\"name\"", &column->name)) return false;
    }
    if (const JsonValue* v = value.find("type")) {
      if (v->type() == JsonValue::Type::String) {
        column->typeName = v->string();
        if (column->typeName.empty()) return fail(*v, "\"type\" may not be empty");
      } else {
        int64_t code;
        if (!readInteger(*v, "\"type\" (a vendor type code or a type name)", std::numeric_limits<int32_t>::min(),
                         std::numeric_limits<int32_t>::max(), &code)) {
          return false;
        }
        column->type = static_cast<int32_t>(code);
      }
    }
    if (const JsonValue* v = value.find("length")) {
      if (!readInt32(*v, "\"length\"", -1, &column->length)) return false;
    }
    if (const JsonValue* v = value.find("precision")) {
      if (!readInt32(*v, "\"precision\"", -1, &column->precision)) return false;
    }
    if (const JsonValue* v = value.find("scale")) {
      int64_t scale;
      if (!readInteger(*v, "\"scale\"", -128, std::numeric_limits<int32_t>::max(), &scale)) return false;
      column->scale = static_cast<int32_t>(scale);
    }
    if (const JsonValue* v = value.find("nullable")) {
      if (!readBool(*v, "\"nullable\"", &column->nullable)) return false;
    }
    if (const JsonValue* v = value.find("userType")) {
      int64_t userType;
      if (!readInteger(*v, "\"userType\"", std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                       &userType)) {
        return false;
      }
      column->userType = static_cast<int32_t>(userType);
    }
    return true;
  }

  // null, a whole number, a number with a fraction or exponent, a string
  // (text), or {"hex": "0A0B"} (bytes).
  bool readValue(const JsonValue& value, Value* out) {
    // A whole number becomes an integer value and any other number a float. Booleans and arrays
    // fall to the default branch and are rejected.
    switch (value.type()) {
      case JsonValue::Type::Null: *out = Value::null(); return true;
      case JsonValue::Type::Number:
        if (value.integral()) *out = Value::ofInteger(value.integer());
        else *out = Value::ofFloat(value.number());
        return true;
      case JsonValue::Type::String: *out = Value::ofText(value.string()); return true;
      case JsonValue::Type::Object: {
        if (!expectObject(value, "a bytes value", {"hex"})) return false;
        const JsonValue* hex = value.find("hex");
        if (!hex) return fail(value, "a bytes value is {\"hex\": \"0A0B...\"}");
        std::string digits;
        if (!readString(*hex, "\"hex\"", &digits)) return false;
        // An odd count is rejected before the loop, so digits[i + 1] always exists. For example,
        // "0a" gives high 0 and low 10, which is one byte of value 10; "" gives zero bytes.
        if (digits.size() % 2 != 0) return fail(*hex, "\"hex\" needs an even number of digits");
        std::string bytes;
        for (size_t i = 0; i < digits.size(); i += 2) {
          int high = hexDigit(digits[i]), low = hexDigit(digits[i + 1]);
          if (high < 0 || low < 0) return fail(*hex, "\"hex\" holds a character that is not a hexadecimal digit");
          bytes.push_back(static_cast<char>(high * 16 + low));
        }
        *out = Value::ofBytes(std::move(bytes));
        return true;
      }
      default:
        return fail(value, "a value must be null, a number, a string or {\"hex\": ...}, not " +
                               std::string(JsonValue::typeName(value.type())));
    }
  }

  // Accepts both cases of a through f; any other character gives -1.
  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::string base_;
  std::string error_;
};

}  // namespace

// parseJson fills *error itself when the text is not valid JSON. The script is read into a local
// and moved into *script only on success, so *script is left untouched whenever false is returned.
bool readScript(const std::string& text, const std::string& baseDirectory, Script* script, std::string* error) {
  JsonValue root;
  if (!parseJson(text, &root, error)) return false;
  Script read;
  ScriptReader reader(baseDirectory);
  if (!reader.readDocument(root, &read)) {
    *error = reader.error();
    return false;
  }
  *script = std::move(read);
  return true;
}

}  // namespace kvstandin
