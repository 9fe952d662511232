// A sent command's answer in the Client-Library stand-in: the texts the
// stand-in answers itself, the core statement's items as ct_results hands
// them out, the rows, and the SQLite dialect in the server's terms; see
// ctlib_standin.h.
#include "tests/standins/ctlib/ctlib_standin.h"

#include "tests/standins/core/standin_sql_text.h"

#include <cctype>
#include <cstdlib>

namespace ctstandin {

using kvstandin::Condition;
using kvstandin::Database;
using kvstandin::DeclaredType;
using kvstandin::OutputParam;
using kvstandin::Registry;
using kvstandin::ResultItem;
using kvstandin::Server;
using kvstandin::ServerError;
using kvstandin::SqliteHooks;
using kvstandin::Statement;
using kvstandin::asciiUpper;
using kvstandin::logCall;
using kvstandin::trimSpace;

namespace {

// The SQLite mode in the server's terms: declared types as Client-Library
// types, SQLite's errors as the server's numbers.
SqliteHooks sqliteHooks() {
  SqliteHooks hooks;
  hooks.describeColumn = [](const DeclaredType& declared, Value::Kind first, Column* column) {
    int32_t userType = 0;
    std::string base = declared.base;
    // The declared base is lowercased, so the matches below ignore case: "VARCHAR" and "varchar"
    // are treated alike.
    for (char& c : base) c = char(std::tolower(static_cast<unsigned char>(c)));
    // With no declared type, the first value's kind decides. An integer gives CS_INT_TYPE with
    // user type 0 and length -1. A float gives CS_FLOAT_TYPE with user type 0 and length -1. Bytes
    // give CS_BINARY_TYPE with user type 4 and length 255. Anything else gives CS_CHAR_TYPE with
    // user type 2 and length 255.
    if (base.empty()) {
      column->type = first == Value::Kind::Integer ? CS_INT_TYPE
                     : first == Value::Kind::Float ? CS_FLOAT_TYPE
                     : first == Value::Kind::Bytes ? CS_BINARY_TYPE
                                                   : CS_CHAR_TYPE;
      column->userType = column->type == CS_CHAR_TYPE ? 2 : column->type == CS_BINARY_TYPE ? 4 : 0;
      column->length = column->type == CS_CHAR_TYPE || column->type == CS_BINARY_TYPE ? 255 : -1;
      return;
    }
    // The SQLite spellings "integer" and "double" become "int" and "float" before typeFromName,
    // which also sets the user type. The first declared number becomes the length.
    column->type = typeFromName(base == "integer" ? "int" : base == "double" ? "float" : base, &userType);
    column->userType = userType;
    column->length = declared.first;
    // Numeric and decimal carry precision and scale instead of a length. For example,
    // "decimal(10,2)" gives precision 10 and scale 2, while a bare "decimal" gives 18 and 0.
    if (column->type == CS_NUMERIC_TYPE || column->type == CS_DECIMAL_TYPE) {
      column->precision = declared.first > 0 ? declared.first : 18;
      column->scale = declared.second > 0 ? declared.second : 0;
      column->length = -1;
    }
    // A char type without a usable length gets 1 when the name is "char" itself. Any other name
    // that typeFromName maps to CS_CHAR_TYPE gets 255.
    if (column->type == CS_CHAR_TYPE && column->length <= 0) column->length = base == "char" ? 1 : 255;
  };
  hooks.mapError = [](int code, const std::string& message, int offset) {
    ServerError error;
    error.severity = 16;
    error.text = message;
    error.position = offset;
    // The first phrase found wins, so a message holding both "UNIQUE" and "NOT NULL" gives 2601. A
    // message with none of these phrases gets 20000 plus the code's low byte, so code 0x313 gives
    // 20019. Severity is always 16, and the offset becomes the position.
    if (message.find("no such table") != std::string::npos) error.number = 208;
    else if (message.find("no such column") != std::string::npos) error.number = 207;
    else if (message.find("syntax error") != std::string::npos) error.number = 102;
    else if (message.find("UNIQUE") != std::string::npos) error.number = 2601;
    else if (message.find("NOT NULL") != std::string::npos) error.number = 515;
    else error.number = 20000 + (code & 0xFF);
    return error;
  };
  return hooks;
}

}  // namespace

// ct_connect, ct_send, ct_poll, ct_results, ct_fetch and ct_cancel each hold this mutex around
// their work on the registry and the commands.
std::mutex libraryMutex;

Status loadScript() {
  // The function-local static runs the lambda once. The hooks are therefore set before the first
  // script load, and that load's status, good or bad, is returned to every later caller without
  // reading the script again.
  static Status status = [] {
    Registry::instance().setHooks(sqliteHooks());
    return Registry::instance().loadScriptFromEnvironment();
  }();
  return status;
}

// A null buffer gives an empty string, and CS_NULLTERM or any negative length reads up to the
// first NUL. Otherwise exactly length bytes are taken, embedded NULs included.
std::string bufferText(const CS_CHAR* buffer, CS_INT length) {
  if (!buffer) return std::string();
  if (length == CS_NULLTERM || length < 0) return std::string(buffer);
  return std::string(buffer, size_t(length));
}

// Resets what one answer leaves behind; it runs before each send and on a full cancel. Kind, text,
// params, bindings and cursorOpen stay as they are. Dropping the statement here also ends any lazy
// result set still open.
void clearAnswer(CS_COMMAND* cmd) {
  cmd->statement.reset();
  cmd->events.clear();
  cmd->next = 0;
  cmd->answering = false;
  cmd->failResults = false;
  cmd->endSeen = false;
  cmd->current = nullptr;
  cmd->lastCount = -1;
  cmd->rowReady = false;
  cmd->scriptedRow = 0;
  cmd->getItem = 0;
  cmd->getOffset = 0;
}

namespace {

Event messageEvent(const Message& message) {
  Event e;
  // Type 0 marks a message. ct_results hands such events to the server message callback and moves
  // on without returning them as results.
  e.type = 0;
  e.message = message;
  return e;
}

Event doneEvent(CS_INT type, int64_t count) {
  Event e;
  e.type = type;
  e.count = count;
  return e;
}

// A lazy event carries only columns. nextRow fetches its rows from cmd->statement rather than from
// rows.
Event rowsEvent(CS_INT type, std::vector<Column> columns, std::vector<Row> rows, bool lazy) {
  Event e;
  e.type = type;
  e.columns = std::move(columns);
  e.rows = std::move(rows);
  e.lazy = lazy;
  return e;
}

Column textColumn(const char* name, int length) {
  Column c;
  c.name = name;
  c.typeName = "varchar";
  c.length = length;
  return c;
}

// The CS_CMD_DONE count is the number of rows, so CS_ROW_COUNT in ct_res_info gives it after the
// set.
void answerRows(CS_COMMAND* cmd, std::vector<Column> columns, std::vector<Row> rows) {
  const int64_t count = int64_t(rows.size());
  cmd->events.push_back(rowsEvent(CS_ROW_RESULT, std::move(columns), std::move(rows), false));
  cmd->events.push_back(doneEvent(CS_CMD_DONE, count));
}

// A statement without rows answers CS_CMD_SUCCEED then CS_CMD_DONE, both with the same count.
// Callers pass -1 when there is no row count.
void answerDone(CS_COMMAND* cmd, int64_t count) {
  cmd->events.push_back(doneEvent(CS_CMD_SUCCEED, count));
  cmd->events.push_back(doneEvent(CS_CMD_DONE, count));
}

void serverInfo(CS_COMMAND* cmd) {
  const Server& server = cmd->connection->session->server();
  // settingsOver lays the server's settings under "serverInfo." over these defaults, and each
  // resulting pair becomes one row.
  static const std::vector<std::pair<std::string, std::string>> defaults = {
      {"DBMS_NAME", "SQL Server"},   {"DBMS_VER", "SQL Server/10.0/KV stand-in"},
      {"IDENTIFIER_CASE", "MIXED"},  {"TX_ISOLATION", "2"},
      {"COLUMN_LENGTH", "30"},       {"MAX_OWNER_NAME_LENGTH", "30"},
      {"MAX_QUAL_LENGTH", "30"},     {"TABLE_LENGTH", "30"},
      {"MULTI_RESULT_SETS", "Y"},    {"OWNER_TERM", "owner"},
      {"QUALIFIER_TERM", "database"}, {"TABLE_TERM", "table"},
      {"TXN_CAPABLE", "Y"},          {"ACCESSIBLE_TABLES", "Y"},
      {"ACCESSIBLE_SPROC", "Y"}};
  const std::vector<std::pair<std::string, std::string>> rows = server.settingsOver(defaults, "serverInfo.");
  Column id;
  id.name = "attribute_id";
  id.typeName = "int";
  id.length = 4;
  std::vector<Row> out;
  // Attribute ids are numbered from 1, in the order settingsOver returns the pairs.
  int number = 1;
  for (const auto& row : rows)
    out.push_back({Value::ofInteger(number++), Value::ofText(row.first), Value::ofText(row.second)});
  answerRows(cmd, {id, textColumn("attribute_name", 30), textColumn("attribute_value", 255)}, std::move(out));
  // Like a stored procedure's answer, the rows are followed by a return status of 0 and its own
  // CS_CMD_DONE.
  cmd->events.push_back(rowsEvent(CS_STATUS_RESULT, {}, {{Value::ofInteger(0)}}, false));
  cmd->events.push_back(doneEvent(CS_CMD_DONE, 0));
}

// Texts the stand-in answers itself; false when a rule or SQLite must.
bool builtin(CS_COMMAND* cmd, const std::string& text) {
  CS_CONNECTION* con = cmd->connection;
  // Matching uses the uppercased text, but names are cut from the original. So "use MyDb" switches
  // to "MyDb" with its case kept.
  const std::string upperText = asciiUpper(text);
  if (upperText.rfind("USE ", 0) == 0) {
    const std::string name = trimSpace(text.substr(4));
    const Status status = con->session->useDatabase(name);
    // An unknown database gives message 911 and CS_CMD_FAIL. A known one gives message 5701 and a
    // SUCCEED/DONE pair.
    if (!status.isOk()) {
      cmd->events.push_back(messageEvent(Message{911, 16, 1, "Attempt to locate entry in sysdatabases for database '" +
                                                              name + "' by name failed.", 0, "", ""}));
      cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
      return true;
    }
    cmd->events.push_back(messageEvent(Message{5701, 10, 1, "Changed database context to '" + name + "'.", 0, "", ""}));
    answerDone(cmd, -1);
    return true;
  }
  if (upperText == "EXEC SP_SERVER_INFO") {
    serverInfo(cmd);
    return true;
  }
  if (text == "exec Sp_SeRvEr_InFo") {
    if (con->session->server().settingOr("caseSensitive", "false") == "true") {
      cmd->events.push_back(messageEvent(Message{2812, 16, 5, "Stored procedure 'Sp_SeRvEr_InFo' not found.", 0, "", ""}));
      cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
      return true;
    }
    serverInfo(cmd);
    return true;
  }
  // Only exact texts match, spacing included. For example, "select db_name()" without the space is
  // not taken here and goes on to a rule or SQLite.
  if (upperText == "SELECT DB_NAME ()") {
    answerRows(cmd, {textColumn("", 30)}, {{Value::ofText(con->session->database())}});
    return true;
  }
  if (upperText == "SELECT CHAR(233)") {
    // The core's text is UTF-8, and so is what the stand-in hands out,
    // unless the server's setting "clientCharset" says otherwise.
    const bool utf8 = con->session->server().settingOr("clientCharset", "utf8") == "utf8";
    // With clientCharset utf8 the answer is character 233 encoded as UTF-8, hence the column
    // length of 2. Any other setting gives the single byte 233, which lets a driver learn which
    // encoding it receives.
    answerRows(cmd, {textColumn("", 2)}, {{Value::ofText(utf8 ? "\xC3\xA9" : "\xE9")}});
    return true;
  }
  if (upperText == "SELECT USER_NAME (-1)") {
    answerRows(cmd, {textColumn("", 30)}, {{Value::ofText("dbo")}});
    return true;
  }
  if (upperText == "EXEC SP_DATABASES") {
    std::vector<Row> rows;
    // Each configured database is listed with size 2048 and null remarks. With none configured,
    // the current database is the only row.
    for (const Database& database : con->session->server().config().databases)
      rows.push_back({Value::ofText(database.name), Value::ofInteger(2048), Value::null()});
    if (rows.empty()) rows.push_back({Value::ofText(con->session->database()), Value::ofInteger(2048), Value::null()});
    Column size;
    size.name = "database_size";
    size.typeName = "int";
    answerRows(cmd, {textColumn("database_name", 30), size, textColumn("remarks", 254)}, std::move(rows));
    cmd->events.push_back(rowsEvent(CS_STATUS_RESULT, {}, {{Value::ofInteger(0)}}, false));
    cmd->events.push_back(doneEvent(CS_CMD_DONE, 0));
    return true;
  }
  if (upperText.rfind("SET TRANSACTION ISOLATION LEVEL ", 0) == 0) {
    // 32 is the length of the prefix "SET TRANSACTION ISOLATION LEVEL ", so level holds what
    // follows it, trimmed.
    const std::string level = trimSpace(text.substr(32));
    // Only levels 0, 1 and 3 are accepted and passed to setIsolation. Any other text, "2"
    // included, answers message 102 and CS_CMD_FAIL.
    if (level != "0" && level != "1" && level != "3") {
      cmd->events.push_back(messageEvent(Message{102, 15, 1, "Incorrect syntax near 'level'.", 0, "", ""}));
      cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
      return true;
    }
    con->session->setIsolation(std::atoi(level.c_str()));
    answerDone(cmd, -1);
    return true;
  }
  // Any other SET statement succeeds without effect. It is checked after the isolation case so
  // that case keeps its validation.
  if (upperText.rfind("SET ", 0) == 0) {
    answerDone(cmd, -1);
    return true;
  }
  return false;
}

// The events of the core statement's answer, the first result set read
// lazily.
void answerFromStatement(CS_COMMAND* cmd, CS_INT rowType) {
  Statement* st = cmd->statement.get();
  const auto& vendor = st->vendor();
  const auto fail = vendor.find("results");
  // A "results" vendor setting of "fail" makes ct_results end with CS_FAIL instead of
  // CS_END_RESULTS once these events run out.
  cmd->failResults = fail != vendor.end() && fail->second == "fail";
  // Items become events in order up to the first result set. The walk stops there with the
  // statement still positioned on that set, and continueStatement resumes from it later.
  for (; !st->atEnd(); st->nextResult()) {
    const ResultItem& item = st->current();
    switch (item.kind) {
      case ResultItem::Kind::ResultSet: {
        // Rows come from the statement when this is its current item.
        cmd->events.push_back(rowsEvent(rowType, item.columns, {}, true));
        // Count -2 marks the end of a lazy set. Before returning that event, ct_results swaps in
        // rowsFetched and pulls in the items that follow.
        cmd->events.push_back(doneEvent(CS_CMD_DONE, -2));
        return;
      }
      case ResultItem::Kind::RowCount: answerDone(cmd, item.count); break;
      case ResultItem::Kind::ReturnStatus:
        cmd->events.push_back(rowsEvent(CS_STATUS_RESULT, {}, {{Value::ofInteger(item.status)}}, false));
        cmd->events.push_back(doneEvent(CS_CMD_DONE, -1));
        break;
      // All output parameters form a single row, with one column each; each column takes the
      // parameter's type and name.
      case ResultItem::Kind::OutputParams: {
        std::vector<Column> columns;
        Row row;
        for (const OutputParam& output : item.outputs) {
          columns.push_back(output.type);
          columns.back().name = output.name;
          row.push_back(output.value);
        }
        cmd->events.push_back(rowsEvent(CS_PARAM_RESULT, columns, {row}, false));
        cmd->events.push_back(doneEvent(CS_CMD_DONE, -1));
        break;
      }
      case ResultItem::Kind::Message: cmd->events.push_back(messageEvent(item.message)); break;
    }
  }
}

}  // namespace

// After a lazy result set: the statement's items behind it.
void continueStatement(CS_COMMAND* cmd) {
  Statement* st = cmd->statement.get();
  // There is nothing to continue without a statement, or when the statement is already past its
  // last item.
  if (!st || st->atEnd()) return;
  const Status status = st->nextResult();
  // On failure, the error goes to the callbacks and no events are added, so ct_results ends the
  // answer.
  if (!status.isOk()) {
    report(cmd->connection, status);
    return;
  }
  // The row type of the set just read is kept, so a cursor's later sets are also cursor results.
  const CS_INT type = cmd->kind == "cursor" ? CS_CURSOR_RESULT : CS_ROW_RESULT;
  answerFromStatement(cmd, type);
}

void send(CS_COMMAND* cmd) {
  // The previous answer state is cleared first and answering is set. From then on ct_command,
  // ct_dynamic and ct_cursor refuse to redefine the command until ct_results reaches the end.
  clearAnswer(cmd);
  CS_CONNECTION* con = cmd->connection;
  cmd->answering = true;
  std::string logged;
  // Parameters are logged as name=value joined by commas. Unnamed ones appear as "?" and output
  // ones get " output", e.g. "@a output=5,?=7", with values as Value::toString writes them.
  for (const Param& p : cmd->params)
    logged += (logged.empty() ? "" : ",") + (p.name.empty() ? std::string("?") : p.name) + (p.output ? " output" : "") +
              "=" + p.value.toString();
  if (cmd->kind == "cursor")
    logCall("ct_send", {{"kind", cmd->kind}, {"text", cmd->text}, {"name", cmd->cursorName}, {"params", logged},
                    {"rows", std::to_string(cmd->cursorRows)}});
  else
    logCall("ct_send", {{"kind", cmd->kind}, {"text", cmd->text}, {"name", cmd->cursorName}, {"params", logged}});
  // A dead or never-connected connection answers only CS_CMD_FAIL. lose sends its client message
  // only the first time.
  if (con->dead || !con->session) {
    lose(con);
    cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
    return;
  }
  // dealloc and close need no server work. dealloc forgets the prepared text stored under that id.
  if (cmd->kind == "dealloc") {
    con->dynamics.erase(cmd->text);
    answerDone(cmd, -1);
    return;
  }
  if (cmd->kind == "close") {
    cmd->cursorOpen = false;
    answerDone(cmd, -1);
    return;
  }
  // describe prepares the stored text only to learn its columns. When the id is unknown or either
  // step fails, the answer is CS_CMD_SUCCEED alone, with no describe result.
  if (cmd->kind == "describe") {
    const auto found = con->dynamics.find(cmd->text);
    std::unique_ptr<Statement> st;
    std::vector<Column> columns;
    if (found != con->dynamics.end() && con->session->prepare(found->second, &st).isOk() && st->describe(&columns).isOk())
      cmd->events.push_back(rowsEvent(CS_DESCRIBE_RESULT, columns, {}, false));
    cmd->events.push_back(doneEvent(CS_CMD_SUCCEED, -1));
    return;
  }
  std::string text = cmd->text;
  // Only language commands are tried against the built-in texts, and the match uses the trimmed
  // text.
  if (cmd->kind == "lang" && builtin(cmd, trimSpace(text))) return;
  // An RPC becomes an exec of the procedure with one placeholder per parameter; two parameters
  // give "exec proc ?, ?".
  if (cmd->kind == "rpc") {
    text = "exec " + cmd->text;
    for (size_t i = 0; i < cmd->params.size(); ++i) text += i ? ", ?" : " ?";
  }
  // execute runs the text stored by an earlier prepare under that id. An unknown id answers
  // message 3805.
  if (cmd->kind == "execute") {
    const auto found = con->dynamics.find(cmd->text);
    if (found == con->dynamics.end()) {
      cmd->events.push_back(messageEvent(Message{3805, 16, 1, "Dynamic statement '" + cmd->text + "' not found.", 0, "", ""}));
      cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
      return;
    }
    text = found->second;
  }
  Status status = con->session->prepare(trimSpace(text), &cmd->statement);
  // prepare only checks that the text prepares. The statement is never executed here and is
  // dropped on every path.
  if (cmd->kind == "prepare") {
    if (!status.isOk()) {
      // A lost connection fails without a server message. Other errors send the server's message,
      // with number 2812 and severity 16 substituted when they are zero.
      if (status.condition() == Condition::ConnectionLost) {
        lose(con);
        cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
        return;
      }
      const ServerError& error = status.error();
      cmd->events.push_back(messageEvent(Message{error.number ? error.number : 2812, error.severity ? error.severity : 16,
                                                 error.state, error.text, 0, "", ""}));
      cmd->failResults = cmd->statement == nullptr ? false : cmd->failResults;
      cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
      cmd->statement.reset();
      return;
    }
    const auto& vendor = cmd->statement->vendor();
    const auto fail = vendor.find("results");
    // A "results" vendor setting of "fail" sends a message numbered by the "number" setting, else
    // 192. No events follow, so ct_results ends with CS_FAIL, and the id is not stored.
    if (fail != vendor.end() && fail->second == "fail") {
      cmd->failResults = true;
      const auto number = vendor.find("number");
      cmd->events.push_back(messageEvent(
          Message{number != vendor.end() ? std::atoi(number->second.c_str()) : 192, 16, 1, "The prepare failed.", 0, "", ""}));
      cmd->statement.reset();
      return;
    }
    // The text is kept under the id, held in cursorName, for later execute, describe and dealloc
    // commands.
    con->dynamics[cmd->cursorName] = cmd->text;
    answerDone(cmd, -1);
    cmd->statement.reset();
    return;
  }
  if (!status.isOk()) {
    if (status.condition() == Condition::ConnectionLost) {
      lose(con);
      cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
      return;
    }
    const ServerError& error = status.error();
    cmd->events.push_back(messageEvent(Message{error.number ? error.number : 2812, error.severity ? error.severity : 16,
                                               error.state, error.text, 0, "", ""}));
    cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
    return;
  }
  Statement* st = cmd->statement.get();
  int position = 1;
  // Positions count every parameter, named ones included. Only SQLite language commands bind by
  // name, so after a named "@a" an unnamed parameter still takes position 2.
  for (const Param& p : cmd->params) {
    if (st->source() == Statement::Source::Sqlite && !p.name.empty() && cmd->kind == "lang")
      status = st->bind(p.name, p.value);
    else
      status = st->bind(position, p.value);
    ++position;
    // Binding stops at the first failure, and execute is then skipped.
    if (!status.isOk()) break;
  }
  if (status.isOk()) status = st->execute();
  if (!status.isOk()) {
    if (status.condition() == Condition::ConnectionLost) {
      lose(con);
      cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
      return;
    }
    const ServerError& error = status.error();
    // The failing statement's own "results" setting decides whether ct_results ends with CS_FAIL
    // after the message.
    const auto& vendor = st->vendor();
    const auto fail = vendor.find("results");
    cmd->failResults = fail != vendor.end() && fail->second == "fail";
    cmd->events.push_back(messageEvent(Message{error.number ? error.number : 2812, error.severity ? error.severity : 16,
                                               error.state, error.text, 0, "", ""}));
    cmd->events.push_back(doneEvent(CS_CMD_FAIL, -1));
    return;
  }
  // An opened cursor answers a SUCCEED/DONE pair before its cursor result set.
  if (cmd->kind == "cursor") cmd->cursorOpen = true;
  if (cmd->kind == "cursor") {
    answerDone(cmd, -1);
  }
  answerFromStatement(cmd, cmd->kind == "cursor" ? CS_CURSOR_RESULT : CS_ROW_RESULT);
}

// The next row of the current result into cmd->row.
bool nextRow(CS_COMMAND* cmd, bool* failed) {
  *failed = false;
  Event* e = cmd->current;
  if (!e) return false;
  // Each new row restarts ct_get_data's column and offset.
  cmd->getItem = 0;
  cmd->getOffset = 0;
  if (!e->lazy) {
    // Scripted rows are handed out from scriptedRow, which ct_results resets to 0 for each new
    // result.
    if (cmd->scriptedRow >= e->rows.size()) return false;
    cmd->row = e->rows[cmd->scriptedRow++];
    return true;
  }
  bool done = false;
  Row row;
  // A lazy set whose statement is gone behaves as ended.
  const Status status = cmd->statement ? cmd->statement->fetch(&row, &done) : Status::ok();
  if (!status.isOk()) {
    // failed separates a fetch error, already reported through the callbacks, from the normal end
    // of rows.
    report(cmd->connection, status);
    *failed = true;
    return false;
  }
  if (done || !cmd->statement) {
    // At the end, the event's count becomes the statement's total of fetched rows.
    e->count = cmd->statement ? cmd->statement->rowsFetched() : 0;
    return false;
  }
  cmd->row = std::move(row);
  return true;
}

const Column* columnOf(CS_COMMAND* cmd, CS_INT item) {
  Event* e = cmd->current;
  // Items are 1-based. Zero, negatives and numbers past the last column give null.
  if (!e || item < 1 || size_t(item) > e->columns.size()) return nullptr;
  return &e->columns[size_t(item) - 1];
}


}  // namespace ctstandin
