// Sessions and statements: logon state, transactions, scripted responses
// walked item by item, and the SQLite-backed mode.
#include "tests/standins/core/standin_session.h"

#include "tests/standins/core/standin_column_fit.h"
#include "tests/standins/core/standin_dialect.h"
#include "tests/standins/core/standin_sql_text.h"

#include <atomic>
#include <cctype>
#include <cstring>

namespace kvstandin {

namespace {

// Ids start at 1 and are unique across threads in this copy of the core.
std::atomic<uint64_t> nextSessionId{1};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The words of a text (runs of letters, digits, '_' and '$'; anything else
// but white space and a final ';' makes it no transaction statement).
enum class TransactionVerb { None, Begin, Commit, Rollback };

// Examples: "commit;" gives Commit, "begin transaction t1" gives Begin, "ROLLBACK WORK" gives
// Rollback, and "BEGIN DEFERRED", "ROLLBACK WORK x" and "ROLLBACK TO SAVEPOINT s" give None,
// leaving those texts to SQLite.
TransactionVerb transactionVerb(const std::string& sql) {
  std::vector<std::string> words;
  size_t i = 0, end = sql.size();
  while (end > 0 && (isSpace(sql[end - 1]) || sql[end - 1] == ';')) {
    // A doubled final ";" makes the text no transaction statement, e.g. "COMMIT;;".
    if (sql[end - 1] == ';' && end > 1 && sql[end - 2] == ';') return TransactionVerb::None;
    --end;
  }
  while (i < end) {
    if (isSpace(sql[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < end && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' || sql[i] == '$')) ++i;
    // Any character that is neither a word character nor white space, such as a ";" inside the
    // text, makes it None.
    if (i == start) return TransactionVerb::None;
    words.push_back(asciiUpper(sql.substr(start, i - start)));
  }
  if (words.empty() || words.size() > 3) return TransactionVerb::None;
  TransactionVerb verb;
  if (words[0] == "BEGIN") verb = TransactionVerb::Begin;
  else if (words[0] == "COMMIT") verb = TransactionVerb::Commit;
  else if (words[0] == "ROLLBACK") verb = TransactionVerb::Rollback;
  else return TransactionVerb::None;
  if (words.size() == 1) return verb;
  if (words[1] == "WORK") return words.size() == 2 ? verb : TransactionVerb::None;
  if (words[1] == "TRAN" || words[1] == "TRANSACTION") return verb;
  return TransactionVerb::None;
}

// A static, so Statement::vendor can return a reference that stays valid.
const std::map<std::string, std::string>& emptyMap() {
  static const std::map<std::string, std::string> empty;
  return empty;
}

Value::Kind kindOfSqliteType(int type) {
  switch (type) {
    case SQLITE_INTEGER: return Value::Kind::Integer;
    case SQLITE_FLOAT: return Value::Kind::Float;
    case SQLITE_TEXT: return Value::Kind::Text;
    case SQLITE_BLOB: return Value::Kind::Bytes;
    default: return Value::Kind::Null;
  }
}

// SQLite's affinity rules on a declared type, then the first value.
void defaultDescribe(const DeclaredType& declared, Value::Kind firstValue, Column* column) {
  // The tests run in SQLite's affinity order, so "FLOATING POINT" counts as INTEGER because it
  // holds "INT", and "VARCHAR" is TEXT before its "CHAR" could match anything later.
  const std::string& base = declared.base;
  auto has = [&base](const char* word) { return base.find(word) != std::string::npos; };
  int type;
  if (has("INT")) type = SQLITE_INTEGER;
  else if (has("CHAR") || has("CLOB") || has("TEXT")) type = SQLITE_TEXT;
  else if (has("BLOB")) type = SQLITE_BLOB;
  else if (has("REAL") || has("FLOA") || has("DOUB")) type = SQLITE_FLOAT;
  else if (base.empty()) {
    // No declared type: the first value decides, and a NULL or no row at all gives TEXT.
    switch (firstValue) {
      case Value::Kind::Integer: type = SQLITE_INTEGER; break;
      case Value::Kind::Float: type = SQLITE_FLOAT; break;
      case Value::Kind::Bytes: type = SQLITE_BLOB; break;
      default: type = SQLITE_TEXT;
    }
  } else {
    // A declared type that matches no word, e.g. "NUMERIC" or "DECIMAL", is INTEGER only when the
    // first value is an integer, else FLOAT.
    type = firstValue == Value::Kind::Integer ? SQLITE_INTEGER : SQLITE_FLOAT;
  }
  column->type = type;
  column->typeName = base;
  // Length and precision both take the first number of the declaration, -1 when none.
  column->length = declared.first;
  column->precision = declared.first;
  column->scale = declared.second;
}

}  // namespace

// Example: "  decimal ( 10, 2 ) " gives text "decimal ( 10, 2 )", base "DECIMAL", first 10, second
// 2; "TEXT" gives base "TEXT" and both numbers -1.
DeclaredType DeclaredType::parse(const std::string& declared) {
  DeclaredType type;
  size_t begin = 0, end = declared.size();
  while (begin < end && isSpace(declared[begin])) ++begin;
  while (end > begin && isSpace(declared[end - 1])) --end;
  type.text = declared.substr(begin, end - begin);
  size_t open = type.text.find('(');
  for (const char* marker : {kExactTextMarker, kExactDecimalMarker}) {
    // A marker is looked for only before the "(", and the position of "(" is found again after the
    // erase because the text has shifted.
    const size_t at = type.text.substr(0, open).find(marker);
    if (at == std::string::npos) continue;
    type.exact = true;
    type.text.erase(at, std::strlen(marker));
    open = type.text.find('(');
  }
  std::string words = type.text.substr(0, open);
  bool space = false;
  // Runs of white space inside the type words become one space, and leading white space adds
  // nothing because base is still empty.
  for (char c : words) {
    if (isSpace(c)) {
      space = !type.base.empty();
      continue;
    }
    if (space) type.base += ' ';
    space = false;
    type.base += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (open == std::string::npos) return type;
  // Up to two numbers inside the parentheses; anything odd leaves them -1.
  int32_t numbers[2] = {-1, -1};
  int count = 0;
  size_t i = open + 1;
  while (i < type.text.size() && count < 2) {
    while (i < type.text.size() && isSpace(type.text[i])) ++i;
    // A non-digit where a number should start ends the parse, so "(x)" leaves both numbers -1 and
    // "(10" still gives 10.
    if (i >= type.text.size() || !std::isdigit(static_cast<unsigned char>(type.text[i]))) break;
    int64_t n = 0;
    while (i < type.text.size() && std::isdigit(static_cast<unsigned char>(type.text[i]))) {
      n = n * 10 + (type.text[i] - '0');
      // Clamped on each digit, so a huge number becomes INT32_MAX instead of overflowing.
      if (n > INT32_MAX) n = INT32_MAX;
      ++i;
    }
    numbers[count++] = static_cast<int32_t>(n);
    while (i < type.text.size() && isSpace(type.text[i])) ++i;
    if (i < type.text.size() && type.text[i] == ',') ++i;
  }
  type.first = numbers[0];
  type.second = numbers[1];
  return type;
}

// ---- Session ---------------------------------------------------------------

Session::Session(std::shared_ptr<Server> server, std::string user, std::string database)
    : server_(std::move(server)),
      hooks_(Registry::instance().hooks()),
      user_(std::move(user)),
      database_(std::move(database)),
      id_(nextSessionId.fetch_add(1)) {}

Session::~Session() {
  // A session already dropped ended its transaction in drop().
  if (!lost_ && inTransaction_) endTransaction(false);
  closeSqlite();
}

Status Session::alive() const {
  if (lost_) return Status::failure(Condition::ConnectionLost, "the connection to the server was lost");
  return Status::ok();
}

void Session::drop() {
  // A second drop does nothing, so the rollback is never counted twice; after it every call fails
  // with ConnectionLost.
  if (lost_) return;
  if (inTransaction_) endTransaction(false);
  closeSqlite();
  lost_ = true;
}

Status Session::useDatabase(const std::string& name) {
  Status status = alive();
  if (!status.isOk()) return status;
  // The order of the checks means an unknown database is reported even while a transaction is
  // open.
  if (!server_->config().databases.empty() && !server_->findDatabase(name)) {
    return Status::failure(Condition::UnknownDatabase, "no database \"" + name + "\" on " + server_->name());
  }
  if (inTransaction_) {
    return Status::failure(Condition::Misuse, "the database cannot change while a transaction is open");
  }
  // Only a change of name closes the connection; the next statement opens the new database's file.
  if (name != database_) closeSqlite();
  database_ = name;
  return Status::ok();
}

// Takes effect at the next statement's beforeStatement; turning it on does not end a transaction
// already open.
void Session::setAutocommit(bool on) { autocommit_ = on; }

Status Session::begin() {
  Status status = alive();
  if (!status.isOk()) return status;
  // Only a flag: SQLite's BEGIN waits until the first writing statement, in beforeStatement.
  inTransaction_ = true;
  return Status::ok();
}

Status Session::commit() {
  Status status = alive();
  if (!status.isOk()) return status;
  // COMMIT goes to SQLite only when it has a transaction open; if it fails, inTransaction_ stays
  // set and nothing is counted.
  if (db_ && !sqlite3_get_autocommit(db_)) {
    status = execSqlite("COMMIT");
    if (!status.isOk()) return status;
  }
  endTransaction(true);
  return Status::ok();
}

Status Session::rollback() {
  Status status = alive();
  if (!status.isOk()) return status;
  endTransaction(false);
  return Status::ok();
}

// Ends the open transaction. A rollback undoes SQLite's side here, also a
// transaction that a statement of SQLite's own dialect opened (BEGIN
// DEFERRED, SAVEPOINT); a commit was done by the caller, who must see its
// failure. Only a transaction the session knew of is counted.
void Session::endTransaction(bool committed) {
  // The ROLLBACK's result is ignored: the transaction is ended and counted either way.
  if (!committed && db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  if (inTransaction_) (committed ? server_->commits_ : server_->rollbacks_).fetch_add(1);
  inTransaction_ = false;
  pending_ = false;
}

Status Session::beforeStatement(bool writes, bool onSqlite) {
  // With autocommit off every statement, reads included, puts the session in a transaction that
  // only commit or rollback ends.
  if (!autocommit_) inTransaction_ = true;
  if (inTransaction_ && writes) {
    // Only a writing SQLite statement with no SQLite transaction open starts one, and IMMEDIATE
    // takes the write lock up front; rule statements that report row counts only set pending_.
    if (onSqlite && db_ && sqlite3_get_autocommit(db_)) {
      Status status = execSqlite("BEGIN IMMEDIATE");
      if (!status.isOk()) return status;
    }
    pending_ = true;
  }
  return Status::ok();
}

Status Session::execSqlite(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return Status::ok();
  return sqliteError(sqlite3_extended_errcode(db_), -1);
}

Status Session::sqliteError(int code, int offset, sqlite3* db) const {
  // Statements pass their own connection's handle; without one, and with no open connection, the
  // text comes from the code alone.
  if (!db) db = db_;
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  ServerError error;
  // A function of the dialect refused with the server's own error.
  if (takeRaisedServerError(message, &error)) return Status::serverError(error);
  if (hooks_->mapError) {
    error = hooks_->mapError(code, message, offset);
  } else {
    error.number = code;
    error.text = message;
    error.position = offset;
  }
  return Status::serverError(error);
}

sqlite3* Session::sqliteConnection(Status* status) {
  *status = alive();
  if (!status->isOk()) return nullptr;
  // The connection opens lazily on the first call that needs it.
  if (!db_) *status = openSqlite();
  return status->isOk() ? db_ : nullptr;
}

Status Session::openSqlite() {
  const SqliteFile* file = server_->sqliteFileFor(database_);
  if (!file) {
    return Status::failure(Condition::NoRule, "no rule matches and " + server_->name() + " has no SQLite database");
  }
  sqlite3* db = nullptr;
  // SQLITE_OPEN_CREATE makes a missing file a new, empty one, which prepareFile then sets up.
  int rc = sqlite3_open_v2(file->path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed here.
    sqlite3_close_v2(db);
    ServerError error;
    error.number = rc;
    error.text = "the database " + file->path + " does not open: " + why;
    return Status::serverError(error);
  }
  db_ = db;
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db_, 1);
  // The functions first: the server's setup statements may need them.
  Status status = registerCoreFunctions(db_, hooks_);
  if (status.isOk() && hooks_->registerFunctions) status = hooks_->registerFunctions(db_);
  if (status.isOk()) status = server_->prepareFile(*file, db_, *hooks_);
  for (const CatalogSchema& schema : hooks_->catalogs) {
    if (!status.isOk()) break;
    // TEMP exists in every SQLite connection, so only other schemas are attached, each as a fresh
    // in-memory database.
    if (asciiUpper(schema.name) != "TEMP")
      status = execSqlite(("ATTACH DATABASE ':memory:' AS " + sqlIdentifier(schema.name)).c_str());
    // The catalogs live in memory per connection, so their statements run again on each open.
    for (const std::string& sql : schema.statements) {
      if (!status.isOk()) break;
      status = execSqlite(sql.c_str());
    }
  }
  // Closing on failure leaves db_ null, so the next statement retries the whole open.
  if (!status.isOk()) closeSqlite();
  return status;
}

void Session::closeSqlite() {
  if (!db_) return;
  // A statement still prepared keeps the connection until it is finalized
  // (close_v2): the statement then finds the session dropped or moved.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

Status Session::prepare(const std::string& sql, std::unique_ptr<Statement>* statement) {
  Status status = alive();
  if (!status.isOk()) return status;
  std::unique_ptr<Statement> made(new Statement(this));
  made->text_ = sql;
  size_t ruleIndex = 0;
  // Rules are asked first, so a rule can answer even a COMMIT or any text SQLite would run.
  if (std::shared_ptr<const Response> response = server_->rules().take(sql, &ruleIndex)) {
    made->source_ = Statement::Source::Rule;
    made->ruleIndex_ = ruleIndex;
    made->response_ = std::move(response);
    // A fault placed at Prepare fails here and no statement is handed back.
    status = made->fault(Step::Prepare, 0);
    if (!status.isOk()) return status;
    *statement = std::move(made);
    return Status::ok();
  }
  // Transaction statements never reach SQLite and need no connection.
  if (transactionVerb(sql) != TransactionVerb::None) {
    made->source_ = Statement::Source::Transaction;
    *statement = std::move(made);
    return Status::ok();
  }
  made->source_ = Statement::Source::Sqlite;
  if (!db_) {
    status = openSqlite();
    if (!status.isOk()) return status;
  }
  if (hooks_->rewrite) {
    status = hooks_->rewrite(*this, sql, &made->sqliteText_);
    if (!status.isOk()) return status;
  } else {
    made->sqliteText_ = sql;
  }
  // A dialect with exact columns keeps wide number literals exact too.
  if (hooks_->columnType)
    made->sqliteText_ = rewriteColumnTypes(exactDecimalLiterals(made->sqliteText_), hooks_->columnType);
  const std::string& text = made->sqliteText_;
  const char* tail = nullptr;
  // The length is passed so the text's size, not a NUL, bounds it.
  int rc = sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &made->stmt_, &tail);
  if (rc != SQLITE_OK) return sqliteError(sqlite3_extended_errcode(db_), sqlite3_error_offset(db_));
  // SQLite leaves stmt_ null for a text with only white space or comments.
  if (!made->stmt_) {
    ServerError error;
    if (hooks_->mapError) {
      error = hooks_->mapError(SQLITE_ERROR, "the text holds no statement", -1);
    } else {
      error.number = SQLITE_ERROR;
      error.text = "the text holds no statement";
    }
    return Status::serverError(error);
  }
  // Example: "SELECT 1; SELECT 2" fails with offset 10, the start of the second SELECT in the
  // rewritten text; trailing ";" and white space pass.
  for (const char* p = tail; p && p < text.c_str() + text.size(); ++p) {
    if (!isSpace(*p) && *p != ';') {
      ServerError error;
      const char* what = "the SQLite-backed mode runs one statement at a time";
      int offset = static_cast<int>(p - text.c_str());
      if (hooks_->mapError) {
        error = hooks_->mapError(SQLITE_ERROR, what, offset);
      } else {
        error.number = SQLITE_ERROR;
        error.text = what;
        error.position = offset;
      }
      return Status::serverError(error);
    }
  }
  *statement = std::move(made);
  return Status::ok();
}

// ---- Statement -------------------------------------------------------------

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

const std::map<std::string, std::string>& Statement::vendor() const {
  // Only a rule's response carries vendor data; other statements get the shared empty map.
  return response_ ? response_->vendor : emptyMap();
}

// A drop is checked before a failure; at Fetch the place must also match the 1-based row about to
// be read and the current result set number.
Status Statement::fault(Step step, int64_t row) {
  if (!response_) return Status::ok();
  auto at = [&](const FaultPlace& place) {
    if (place.step != step) return false;
    return step != Step::Fetch || (place.row == row && place.resultSet == resultSetNumber_);
  };
  if (response_->drops && at(response_->dropAt)) {
    session_->drop();
    // Returns the ConnectionLost that alive() now reports.
    return session_->alive();
  }
  if (response_->fails && at(response_->failAt)) return Status::serverError(response_->failure);
  return Status::ok();
}

int Statement::parameterCount() const {
  // -1 tells rule and transaction statements, which have no SQLite statement, apart from one with
  // 0 parameters.
  return stmt_ ? sqlite3_bind_parameter_count(stmt_) : -1;
}

Status Statement::bind(int position, const Value& value) {
  Status status = session_->alive();
  if (!status.isOk()) return status;
  if (source_ != Source::Sqlite) {
    // Rule and transaction statements keep any position without a range check.
    boundByPosition_[position] = value;
    return Status::ok();
  }
  if (position < 1 || position > sqlite3_bind_parameter_count(stmt_)) {
    return Status::failure(Condition::Misuse, "the statement has no parameter " + std::to_string(position));
  }
  // SQLite refuses to bind to a statement that has run and not been reset, and the reset also ends
  // any open result set.
  resetSqlite();
  int rc;
  switch (value.kind) {
    case Value::Kind::Null: rc = sqlite3_bind_null(stmt_, position); break;
    case Value::Kind::Integer: rc = sqlite3_bind_int64(stmt_, position, value.integer); break;
    case Value::Kind::Float: rc = sqlite3_bind_double(stmt_, position, value.real); break;
    case Value::Kind::Text:
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the value may change after the call.
      rc = sqlite3_bind_text64(stmt_, position, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    case Value::Kind::Bytes:
      rc = sqlite3_bind_blob64(stmt_, position, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT);
      break;
    default: rc = SQLITE_MISUSE;
  }
  if (rc != SQLITE_OK) return session_->sqliteError(rc, -1, sqlite3_db_handle(stmt_));
  boundByPosition_[position] = value;
  return Status::ok();
}

Status Statement::bind(const std::string& name, const Value& value) {
  Status status = session_->alive();
  if (!status.isOk()) return status;
  if (source_ != Source::Sqlite) {
    boundByName_[name] = value;
    return Status::ok();
  }
  // The name must carry its prefix character as written in the SQL; 0 means no such parameter.
  int position = sqlite3_bind_parameter_index(stmt_, name.c_str());
  if (position == 0) return Status::failure(Condition::Misuse, "the statement has no parameter " + name);
  status = bind(position, value);
  if (status.isOk()) boundByName_[name] = value;
  return status;
}

void Statement::clearBindings() {
  boundByPosition_.clear();
  boundByName_.clear();
  // The maps are cleared even on a lost session; SQLite's bindings only while it is alive.
  if (stmt_ && !session_->lost()) {
    resetSqlite();
    sqlite3_clear_bindings(stmt_);
  }
}

Status Statement::describe(std::vector<Column>* columns) {
  Status status = session_->alive();
  if (!status.isOk()) return status;
  status = fault(Step::Describe, 0);
  if (!status.isOk()) return status;
  columns->clear();
  // After execute the current result set's columns answer; an executed statement on a row count
  // gives no columns.
  if (current_ && current_->kind == ResultItem::Kind::ResultSet) {
    *columns = current_->columns;
    return Status::ok();
  }
  if (executed_) return Status::ok();
  if (source_ == Source::Sqlite) {
    // SQLite declares no type for an expression, and a server describes
    // one before any row is read: a statement that reads only is run to
    // its first row, whose values say what no declaration does, and is
    // then put back at rest with its bindings.
    bool rowReady = false;
    // Only a read-only statement is stepped, so describing never writes; sqlite3_reset keeps the
    // bindings.
    if (sqlite3_stmt_readonly(stmt_) && sqlite3_column_count(stmt_) > 0) rowReady = sqlite3_step(stmt_) == SQLITE_ROW;
    describeSqlite(rowReady, columns);
    sqlite3_reset(stmt_);
  } else if (response_) {
    // A rule statement not yet executed describes its first result set, none when the response has
    // none.
    for (const ResultItem& item : response_->items) {
      if (item.kind == ResultItem::Kind::ResultSet) {
        *columns = item.columns;
        break;
      }
    }
  }
  return Status::ok();
}

Status Statement::execute() {
  Status status = session_->alive();
  if (!status.isOk()) return status;
  // Every run starts from a clean state, so a statement can be executed again.
  executed_ = false;
  current_ = nullptr;
  resultSetNumber_ = 0;
  rowsFetched_ = 0;
  changes_ = 0;
  switch (source_) {
    case Source::Transaction: {
      executed_ = true;
      TransactionVerb verb = transactionVerb(text_);
      if (verb == TransactionVerb::Begin) return session_->begin();
      if (verb == TransactionVerb::Commit) return session_->commit();
      return session_->rollback();
    }
    case Source::Sqlite:
      return executeSqlite();
    case Source::Rule:
      break;
  }
  status = fault(Step::Execute, 0);
  if (!status.isOk()) return status;
  bool counts = false;
  for (const ResultItem& item : response_->items) {
    if (item.kind != ResultItem::Kind::RowCount) continue;
    // Example: items ResultSet, RowCount 3, RowCount 5 give changes_ 3, and any RowCount makes the
    // statement count as writing.
    if (!counts) changes_ = item.count;
    counts = true;
  }
  status = session_->beforeStatement(counts, false);
  if (!status.isOk()) return status;
  executed_ = true;
  pollsLeft_ = response_->polls;
  moveToItem(0);
  return Status::ok();
}

// Example: polls 2 gives false, false, then true on every later call.
bool Statement::poll() {
  if (pollsLeft_ <= 0) return true;
  --pollsLeft_;
  return false;
}

void Statement::moveToItem(size_t index) {
  itemIndex_ = index;
  rowsFetched_ = 0;
  if (index >= response_->items.size()) {
    current_ = nullptr;
    return;
  }
  current_ = &response_->items[index];
  // resultSetNumber_ counts the result sets reached, from 1, which is what Fetch faults are
  // matched against.
  if (current_->kind == ResultItem::Kind::ResultSet) ++resultSetNumber_;
}

Status Statement::nextResult() {
  Status status = session_->alive();
  if (!status.isOk()) return status;
  if (!current_) return Status::ok();
  if (source_ == Source::Rule) {
    moveToItem(itemIndex_ + 1);
  } else {
    // An SQLite statement has a single item, so moving on ends it.
    resetSqlite();
    current_ = nullptr;
  }
  return Status::ok();
}

Status Statement::fetch(Row* row, bool* done) {
  Status status = session_->alive();
  if (!status.isOk()) return status;
  if (!current_ || current_->kind != ResultItem::Kind::ResultSet) {
    return Status::failure(Condition::Misuse, "fetch without a result set");
  }
  *done = false;
  if (source_ == Source::Rule) {
    // The fault is checked before the end test, so one placed at rows.size() + 1 fires on the
    // fetch that would report done.
    status = fault(Step::Fetch, rowsFetched_ + 1);
    if (!status.isOk()) return status;
    if (rowsFetched_ >= static_cast<int64_t>(current_->rows.size())) {
      *done = true;
      return Status::ok();
    }
    *row = current_->rows[static_cast<size_t>(rowsFetched_++)];
    return Status::ok();
  }
  if (sqliteDone_) {
    *done = true;
    return Status::ok();
  }
  // executeSqlite already stepped to the first row, so that row is read without another step.
  if (!sqliteRowReady_) {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_DONE) {
      sqliteDone_ = true;
      *done = true;
      return Status::ok();
    }
    if (rc != SQLITE_ROW) {
      // After an error later fetches report done instead of stepping again.
      sqliteDone_ = true;
      sqlite3* db = sqlite3_db_handle(stmt_);
      return session_->sqliteError(sqlite3_extended_errcode(db), -1, db);
    }
  }
  readSqliteRow(row);
  sqliteRowReady_ = false;
  ++rowsFetched_;
  return Status::ok();
}

void Statement::resetSqlite() {
  if (stmt_) sqlite3_reset(stmt_);
  sqliteRowReady_ = false;
  // Done is true after a reset, so fetch reports no rows until executeSqlite sets the state
  // afresh.
  sqliteDone_ = true;
  if (source_ == Source::Sqlite) current_ = nullptr;
}

Status Statement::executeSqlite() {
  resetSqlite();
  bool writes = !sqlite3_stmt_readonly(stmt_);
  Status status = session_->beforeStatement(writes, true);
  if (!status.isOk()) return status;
  sqlite3* db = sqlite3_db_handle(stmt_);
  // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE
  // through other statements (DDL): a statement that changed nothing moved
  // no total.
  int64_t totalBefore = sqlite3_total_changes64(db);
  // One step only: a statement with rows keeps its first row ready; one without rows has run to
  // completion.
  int rc = sqlite3_step(stmt_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    status = session_->sqliteError(sqlite3_extended_errcode(db), -1, db);
    sqlite3_reset(stmt_);
    return status;
  }
  // Only writes are checked, so a read never resyncs the triggers.
  if (writes && changesSchema(sqliteText_)) {
    // The triggers that fit values to the columns follow the new schema.
    status = syncColumnFits(db, *session_->hooks_);
    if (!status.isOk()) {
      sqlite3_reset(stmt_);
      return status;
    }
  }
  executed_ = true;
  lastInsertRowid_ = sqlite3_last_insert_rowid(db);
  sqliteItem_ = ResultItem();
  if (sqlite3_column_count(stmt_) > 0) {
    sqliteItem_.kind = ResultItem::Kind::ResultSet;
    describeSqlite(rc == SQLITE_ROW, &sqliteItem_.columns);
    sqliteRowReady_ = rc == SQLITE_ROW;
    sqliteDone_ = rc == SQLITE_DONE;
    resultSetNumber_ = 1;
  } else {
    sqliteItem_.kind = ResultItem::Kind::RowCount;
    changes_ = sqlite3_total_changes64(db) != totalBefore ? sqlite3_changes64(db) : 0;
    sqliteItem_.count = changes_;
    sqlite3_reset(stmt_);
  }
  current_ = &sqliteItem_;
  return Status::ok();
}

void Statement::describeSqlite(bool rowReady, std::vector<Column>* columns) const {
  sqlite3* db = sqlite3_db_handle(stmt_);
  int count = sqlite3_column_count(stmt_);
  // The select list's items line up with the columns only when their counts match, checked per
  // column below.
  const std::vector<std::string> items = selectListItems(sqliteText_);
  columns->clear();
  for (int i = 0; i < count; ++i) {
    Column column;
    const char* name = sqlite3_column_name(stmt_, i);
    column.name = name ? name : "";
    const char* declared = sqlite3_column_decltype(stmt_, i);
    DeclaredType type = DeclaredType::parse(declared ? declared : "");
    const char* schema = sqlite3_column_database_name(stmt_, i);
    const char* table = sqlite3_column_table_name(stmt_, i);
    const char* origin = sqlite3_column_origin_name(stmt_, i);
    // Only a column read straight from a table has metadata; an expression keeps Column's own
    // nullable value.
    if (schema && table && origin) {
      int notNull = 0, primaryKey = 0, autoIncrement = 0;
      if (sqlite3_table_column_metadata(db, schema, table, origin, nullptr, nullptr, &notNull, &primaryKey,
                                        &autoIncrement) == SQLITE_OK) {
        // An INTEGER PRIMARY KEY is the rowid: never NULL.
        column.nullable = !notNull && !(primaryKey && type.base == "INTEGER");
      }
    }
    Value::Kind first = rowReady ? kindOfSqliteType(sqlite3_column_type(stmt_, i)) : Value::Kind::Null;
    // An expression with no row (or a NULL) to tell: what its text says;
    // a wide number literal is a number, though SQLite holds its text.
    if (!declared && (first == Value::Kind::Null || first == Value::Kind::Text)) {
      // When the counts differ, the column's name stands in for its text.
      const std::string& item = items.size() == size_t(count) ? items[size_t(i)] : column.name;
      if (first == Value::Kind::Null || isExactDecimalLiteral(item)) first = expressionKind(item);
    }
    // A dialect's describeColumn replaces the affinity rules entirely.
    if (session_->hooks_->describeColumn) session_->hooks_->describeColumn(type, first, &column);
    else defaultDescribe(type, first, &column);
    columns->push_back(std::move(column));
  }
}

void Statement::readSqliteRow(Row* row) const {
  int count = sqlite3_column_count(stmt_);
  // The row is resized to this statement's column count, so a Row reused from another statement
  // fits.
  row->resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Value& value = (*row)[static_cast<size_t>(i)];
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_INTEGER:
        value.kind = Value::Kind::Integer;
        value.integer = sqlite3_column_int64(stmt_, i);
        break;
      case SQLITE_FLOAT:
        value.kind = Value::Kind::Float;
        value.real = sqlite3_column_double(stmt_, i);
        break;
      case SQLITE_TEXT: {
        value.kind = Value::Kind::Text;
        const unsigned char* text = sqlite3_column_text(stmt_, i);
        // The byte count is used, not a NUL, so text with embedded NULs is kept whole; a null
        // pointer gives empty text.
        if (text) value.bytes.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
        else value.bytes.clear();
        break;
      }
      case SQLITE_BLOB: {
        value.kind = Value::Kind::Bytes;
        const void* blob = sqlite3_column_blob(stmt_, i);
        size_t length = static_cast<size_t>(sqlite3_column_bytes(stmt_, i));
        if (blob) value.bytes.assign(static_cast<const char*>(blob), length);
        else value.bytes.clear();
        break;
      }
      default:
        value.kind = Value::Kind::Null;
        value.bytes.clear();
    }
  }
}

}  // namespace kvstandin
