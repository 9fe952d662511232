// Values fitted to their columns by the dialect; see standin_column_fit.h.
#include "tests/standins/core/standin_column_fit.h"

#include "tests/standins/core/standin_dialect.h"
#include "tests/standins/core/standin_sql_text.h"

#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kvstandin {

namespace {

// kv_fit is the SQL function the triggers call; each trigger's name is one of the two prefixes
// followed by the table name, and syncColumnFits finds its own triggers by these prefixes.
constexpr const char kFitFunction[] = "kv_fit";
constexpr const char kInsertTrigger[] = "kv_fit_insert_";
constexpr const char kUpdateTrigger[] = "kv_fit_update_";

// Per-thread hand-off from resultServerError to takeRaisedServerError: SQLite passes only a
// message back from a function, so the whole ServerError waits here, and raisedPending marks that
// it has not been taken yet.
thread_local bool raisedPending = false;
thread_local ServerError raised;

// kv_fit(value, declared type): what the column keeps of the value, or the
// server's refusal.
void fitFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  // The user data is the heap shared_ptr made by registerCoreFunctions, which keeps the hooks
  // alive for as long as the function exists.
  const SqliteHooks& hooks = *static_cast<const std::shared_ptr<const SqliteHooks>*>(sqlite3_user_data(context))->get();
  const Value given = valueOfSqlite(argv[0]);
  Value kept;
  // The second argument is the declared type text that triggersFor quoted into the trigger.
  const Status status = hooks.fitValue(DeclaredType::parse(sqliteArgText(argv[1])), given, &kept);
  if (status.isOk()) return resultValue(context, kept);
  // A server refusal goes through resultServerError so the caller can recover the whole error; any
  // other failure becomes a plain SQLite error carrying the status text.
  if (status.condition() == Condition::ServerError) return resultServerError(context, status.error());
  sqlite3_result_error(context, status.toString().c_str(), -1);
}

// SQLite's destructor for the user data: deleting the shared_ptr drops this registration's hold on
// the hooks.
void releaseHooks(void* hooks) { delete static_cast<std::shared_ptr<const SqliteHooks>*>(hooks); }

// The number is SQLite's extended code, and the text names the step that failed, followed by
// SQLite's message.
Status failure(sqlite3* db, const char* what) {
  ServerError error;
  error.number = sqlite3_extended_errcode(db);
  error.text = std::string(what) + ": " + sqlite3_errmsg(db);
  return Status::serverError(error);
}

// Rows of a query of one or two text columns.
bool readPairs(sqlite3* db, const std::string& sql, const std::string& argument,
               std::vector<std::pair<std::string, std::string>>* out) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
  // An empty argument means the query has no parameter, so nothing is bound.
  if (!argument.empty()) sqlite3_bind_text(stmt, 1, argument.c_str(), int(argument.size()), SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const std::string first = sqliteArgText(sqlite3_column_value(stmt, 0));
    // A one-column query gives "" as the second value.
    const std::string second = sqlite3_column_count(stmt) > 1 ? sqliteArgText(sqlite3_column_value(stmt, 1)) : "";
    out->emplace_back(first, second);
  }
  sqlite3_finalize(stmt);
  // False when stepping stopped on an error rather than at the end of the rows; any rows read
  // before the error stay in out.
  return rc == SQLITE_DONE;
}

// The two triggers a table needs for its fitted columns (name, declared
// type), by name.
void triggersFor(const std::string& table, const std::vector<std::pair<std::string, std::string>>& columns,
                 std::map<std::string, std::string>* out) {
  // With fitted columns a and b, changed joins two kv_fit tests with OR, assign joins two
  // assignments with commas, and names becomes the list a, b, each name quoted.
  const std::string quotedTable = sqlIdentifier(table);
  std::string changed, assign, names;
  for (const auto& column : columns) {
    const std::string name = sqlIdentifier(column.first), declared = sqlQuote(column.second);
    if (!changed.empty()) {
      changed += " OR ";
      assign += ", ";
      names += ", ";
    }
    // Compared byte for byte: a collation of the column may find a value
    // and its fitted form equal (blanks that fill a CHAR).
    changed += std::string(kFitFunction) + "(NEW." + name + ", " + declared + ") IS NOT NEW." + name + " COLLATE BINARY";
    assign += name + " = " + kFitFunction + "(" + name + ", " + declared + ")";
    names += name;
  }
  // Only rows holding a value that the fit would change are rewritten, and the rewrite finds the
  // row by rowid.
  const std::string body =
      " WHEN " + changed + " BEGIN UPDATE " + quotedTable + " SET " + assign + " WHERE rowid = NEW.rowid; END";
  // The trigger names use the raw table name; the name is quoted only where it is written into
  // SQL.
  const std::string insert = kInsertTrigger + table, update = kUpdateTrigger + table;
  (*out)[insert] = "CREATE TRIGGER " + sqlIdentifier(insert) + " AFTER INSERT ON " + quotedTable + body;
  (*out)[update] = "CREATE TRIGGER " + sqlIdentifier(update) + " AFTER UPDATE OF " + names + " ON " + quotedTable + body;
}

}  // namespace

// The decimal collation is always registered; kv_fit is added only when a fitValue hook exists,
// and otherwise the collation's status is returned.
Status registerCoreFunctions(sqlite3* db, std::shared_ptr<const SqliteHooks> hooks) {
  Status status = registerDecimalCollation(db);
  if (!status.isOk() || !hooks || !hooks->fitValue) return status;
  // Moved to the heap because SQLite keeps the pointer as opaque user data after this call
  // returns.
  auto* held = new std::shared_ptr<const SqliteHooks>(std::move(hooks));
  // SQLite calls releaseHooks when the function goes, even when this fails.
  if (sqlite3_create_function_v2(db, kFitFunction, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, held, fitFunction, nullptr,
                                 nullptr, releaseHooks) != SQLITE_OK)
    return failure(db, "kv_fit does not register");
  return Status::ok();
}

// Computes the wanted triggers by name, keeps each existing kv_fit trigger whose SQL text matches
// exactly, drops the rest and creates what is still missing. Without fitsColumn or fitValue
// nothing is wanted, so every kv_fit trigger is dropped.
Status syncColumnFits(sqlite3* db, const SqliteHooks& hooks) {
  std::map<std::string, std::string> wanted;
  if (hooks.fitsColumn && hooks.fitValue) {
    std::vector<std::pair<std::string, std::string>> tables;
    // SQLite's internal tables and WITHOUT ROWID tables (wr = 1) are left out; the triggers find
    // rows by rowid.
    if (!readPairs(db,
                   "SELECT name, '' FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND wr = 0 "
                   "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                   "", &tables))
      return failure(db, "the tables do not read");
    for (const auto& table : tables) {
      std::vector<std::pair<std::string, std::string>> columns, fitted;
      // Columns come in cid order, so the generated text is the same on every run and can equal
      // the stored text.
      if (!readPairs(db, "SELECT name, type FROM pragma_table_info(?1, 'main') ORDER BY cid", table.first, &columns))
        return failure(db, "the columns do not read");
      for (const auto& column : columns)
        if (hooks.fitsColumn(DeclaredType::parse(column.second))) fitted.push_back(column);
      if (!fitted.empty()) triggersFor(table.first, fitted, &wanted);
    }
  }
  std::vector<std::pair<std::string, std::string>> existing;
  if (!readPairs(db,
                 "SELECT name, sql FROM main.sqlite_master WHERE type = 'trigger' AND (name LIKE 'kv\\_fit\\_insert\\_%' "
                 "ESCAPE '\\' OR name LIKE 'kv\\_fit\\_update\\_%' ESCAPE '\\')",
                 "", &existing))
    return failure(db, "the triggers do not read");
  for (const auto& trigger : existing) {
    auto found = wanted.find(trigger.first);
    // sqlite_master keeps a trigger's CREATE text as it was issued, so an unchanged trigger
    // matches and is neither dropped nor remade.
    if (found != wanted.end() && found->second == trigger.second) {
      wanted.erase(found);
      continue;
    }
    if (sqlite3_exec(db, ("DROP TRIGGER main." + sqlIdentifier(trigger.first)).c_str(), nullptr, nullptr, nullptr) !=
        SQLITE_OK)
      return failure(db, "a trigger does not drop");
  }
  // What remains is either missing or was just dropped because its text changed.
  for (const auto& trigger : wanted)
    if (sqlite3_exec(db, trigger.second.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      return failure(db, "a trigger is not made");
  return Status::ok();
}

// Matches only the whole word after trimming and upper-casing: "create table" and a bare "CREATE"
// match, while "CREATED" does not, because the next character must not be a letter or digit.
bool changesSchema(const std::string& sql) {
  const std::string text = asciiUpper(trimSpace(sql));
  for (const char* verb : {"CREATE", "ALTER"}) {
    const size_t length = std::char_traits<char>::length(verb);
    if (text.compare(0, length, verb) == 0 && (text.size() == length || !std::isalnum((unsigned char)text[length])))
      return true;
  }
  return false;
}

void resultServerError(sqlite3_context* context, const ServerError& error) {
  // Any untaken error on this thread is overwritten by a later raise.
  raised = error;
  raisedPending = true;
  sqlite3_result_error(context, error.text.c_str(), int(error.text.size()));
}

// Takes the pending error at most once; it is cleared even when the message differs, so a stale
// error is never attached to a later, unrelated failure.
bool takeRaisedServerError(const std::string& message, ServerError* error) {
  if (!raisedPending) return false;
  raisedPending = false;
  if (message != raised.text) return false;
  *error = raised;
  return true;
}

Value valueOfSqlite(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return Value::ofInteger(sqlite3_value_int64(value));
    case SQLITE_FLOAT: return Value::ofFloat(sqlite3_value_double(value));
    case SQLITE_TEXT: return Value::ofText(sqliteArgText(value));
    case SQLITE_BLOB: {
      const void* blob = sqlite3_value_blob(value);
      // A zero-length blob may come back as a null pointer; it becomes empty bytes.
      return Value::ofBytes(blob ? std::string(static_cast<const char*>(blob), size_t(sqlite3_value_bytes(value)))
                                 : std::string());
    }
    // SQLITE_NULL and any other type become null.
    default: return Value::null();
  }
}

void resultValue(sqlite3_context* context, const Value& value) {
  switch (value.kind) {
    case Value::Kind::Integer: return sqlite3_result_int64(context, value.integer);
    case Value::Kind::Float: return sqlite3_result_double(context, value.real);
    case Value::Kind::Text:
      // SQLITE_TRANSIENT makes SQLite copy the bytes before value can go away.
      return sqlite3_result_text64(context, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    case Value::Kind::Bytes:
      return sqlite3_result_blob64(context, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT);
    case Value::Kind::Null: return sqlite3_result_null(context);
  }
}

}  // namespace kvstandin
