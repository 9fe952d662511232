// Statements and cursors of the Informix client stand-in: preparing,
// declaring, opening, fetching, closing and freeing, statements run at
// once, and what the server checks of a statement's text before it runs
// it; see inf_standin.h.
#include "tests/standins/informix/inf_standin.h"

#include "tests/standins/core/standin_dialect.h"
#include "tests/standins/core/standin_sql_text.h"
#include "tests/standins/informix/inf_standin_sqlite.h"
#include "tests/standins/informix/inf_standin_values.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace infstandin {

using kvstandin::Status;
using kvstandin::Value;
using kvstandin::logCall;

// Each quoted run starting with ' or " is recorded, with a doubled quote counted as part of the
// run. For example, x='it''s' gives the span {2, 8}. An unterminated quote stops the scan, so it
// and anything after it are not reported.
std::vector<LiteralSpan> literalsOf(const std::string& sql) {
  std::vector<LiteralSpan> spans;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c != '\'' && c != '"') continue;
    size_t end = i + 1;
    while (end < sql.size()) {
      if (sql[end] == c) {
        if (end + 1 < sql.size() && sql[end + 1] == c) {
          end += 2;
          continue;
        }
        break;
      }
      ++end;
    }
    if (end >= sql.size()) break;
    spans.push_back({i, end});
    // The scan resumes past the closing quote, so a quote of the other kind inside a literal never
    // starts a new one.
    i = end;
  }
  return spans;
}

// If the next character is punctuation, the result is an empty word and *at stays on that
// character.
std::string upperWord(const std::string& sql, size_t* at) {
  while (*at < sql.size() && std::strchr(" \t\r\n", sql[*at])) ++*at;
  std::string word;
  while (*at < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[*at])) || sql[*at] == '_')) {
    char c = sql[(*at)++];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    word += c;
  }
  return word;
}

// Only the form INSERT INTO t [(columns)] VALUES (...) is recognised; other shapes such as INSERT
// ... SELECT give false. Any owner or database prefix is cut at the last dot.
bool insertShape(const std::string& sql, InsertShape* shape) {
  size_t at = 0;
  if (upperWord(sql, &at) != "INSERT" || upperWord(sql, &at) != "INTO") return false;
  while (at < sql.size() && sql[at] == ' ') ++at;
  size_t start = at;
  while (at < sql.size() && !std::strchr(" (\t\r\n", sql[at])) ++at;
  shape->table = sql.substr(start, at - start);
  const size_t dot = shape->table.rfind('.');
  if (dot != std::string::npos) shape->table = shape->table.substr(dot + 1);
  while (at < sql.size() && sql[at] == ' ') ++at;
  // The column list runs to the first ')'. Names are split on commas, trimmed and lower-cased.
  if (at < sql.size() && sql[at] == '(') {
    const size_t close = sql.find(')', at);
    if (close == std::string::npos) return false;
    std::stringstream names(sql.substr(at + 1, close - at - 1));
    std::string name;
    while (std::getline(names, name, ',')) {
      name.erase(0, name.find_first_not_of(" \t\r\n"));
      name.erase(name.find_last_not_of(" \t\r\n") + 1);
      shape->columns.push_back(lower(name));
    }
    at = close + 1;
  }
  if (upperWord(sql, &at) != "VALUES") return false;
  while (at < sql.size() && sql[at] == ' ') ++at;
  if (at >= sql.size() || sql[at] != '(') return false;
  ++at;
  // Spans are computed over the whole text so that commas and parentheses inside quotes can be
  // skipped.
  const std::vector<LiteralSpan> literals = literalsOf(sql);
  int depth = 0;
  size_t valueStart = at;
  // The loop goes one position past the end and treats it as ')', so a missing closing parenthesis
  // still ends the last entry.
  for (; at <= sql.size(); ++at) {
    const char c = at < sql.size() ? sql[at] : ')';
    bool inLiteral = false;
    for (const LiteralSpan& span : literals)
      if (at >= span.open && at <= span.close) {
        at = span.close;
        inLiteral = true;
        break;
      }
    if (inLiteral) continue;
    if (c == '(') ++depth;
    // A ')' that closes a nested call such as f(a, b) only lowers the depth and does not end the
    // entry.
    if (c == ')' && depth > 0) {
      --depth;
      continue;
    }
    if ((c == ',' && depth == 0) || (c == ')' && depth == 0)) {
      size_t a = valueStart, b = at;
      while (a < b && std::strchr(" \t\r\n", sql[a])) ++a;
      while (b > a && std::strchr(" \t\r\n", sql[b - 1])) --b;
      LiteralSpan value{std::string::npos, std::string::npos};
      for (const LiteralSpan& span : literals)
        if (span.open == a && span.close + 1 == b) value = span;
      shape->values.push_back(value);
      shape->items.push_back({a, b});
      valueStart = at + 1;
      if (c == ')') break;
    }
  }
  return true;
}

std::vector<std::pair<std::string, std::string>> tableColumns(kvstandin::Session* session, const std::string& table) {
  std::vector<std::pair<std::string, std::string>> columns;
  Status status;
  sqlite3* db = session->sqliteConnection(&status);
  if (!db) return columns;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?1, 'main') ORDER BY cid", -1, &stmt,
                         nullptr) != SQLITE_OK)
    return columns;
  sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    const char* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    columns.emplace_back(lower(name ? name : ""), type ? type : "");
  }
  sqlite3_finalize(stmt);
  return columns;
}

// Only open cursors without WITH HOLD close. inResult is left as it is, but fetch checks open
// first.
void closeCursorsAtTransactionEnd(Context* context) {
  for (auto& entry : context->objects) {
    Object& object = *entry.second;
    if (object.isCursor && object.open && !object.hold) object.open = false;
  }
}

namespace {

// The server's refusals of a literal that the SQLite mode makes itself, the
// error position just after the literal: one longer than 256 bytes
// (-280), one that a line break ends before its closing quote (-282), one
// that holds another control character (-202), and one for a blob column
// (-617).
int32_t checkLiterals(Context* context, const std::string& sql) {
  // The first refusal found returns. For each literal the length is checked before its characters.
  for (const LiteralSpan& span : literalsOf(sql)) {
    const int32_t after = int32_t(span.close + 1);
    // The length counts the bytes between the quotes, with a doubled quote as two. For example,
    // open 10 and close 268 gives 257, which is refused.
    if (span.close - span.open - 1 > 256)
      return failCode(&context->sqlca, inflib::errorStringTooLong, std::string(), after);
    for (size_t i = span.open + 1; i < span.close; ++i) {
      const unsigned char c = static_cast<unsigned char>(sql[i]);
      // CR and LF are checked before other control characters, so they give -282 rather than -202.
      if (c == '\n' || c == '\r')
        return failCode(&context->sqlca, inflib::errorNoMatchingQuote, std::string(), after);
      // Tab is the one control character allowed; DEL is refused.
      if ((c < 0x20 && c != '\t') || c == 0x7F)
        return failCode(&context->sqlca, inflib::errorIllegalCharacter, std::string(), after);
    }
  }
  InsertShape shape;
  // A text that is not a recognised INSERT passes without the column checks.
  if (!insertShape(sql, &shape)) return 0;
  const auto columns = tableColumns(context->session.get(), lower(shape.table));
  for (size_t i = 0; i < shape.values.size(); ++i) {
    if (shape.values[i].open == std::string::npos) continue;
    std::string type;
    // Without a column list, the i-th value goes to the i-th table column; with one, it is matched
    // by name. A column that cannot be found leaves the type empty, and the value is not checked.
    if (shape.columns.empty()) {
      if (i < columns.size()) type = columns[i].second;
    } else if (i < shape.columns.size()) {
      for (const auto& column : columns)
        if (column.first == shape.columns[i]) type = column.second;
    }
    const std::string base = kvstandin::DeclaredType::parse(type).base;
    if (base == "BYTE" || base == "TEXT")
      return failCode(&context->sqlca, inflib::errorBlobNeeded, std::string(), int32_t(shape.values[i].close + 1));
  }
  return 0;
}

// After an INSERT on SQLite: a SERIAL column left 0 or NULL takes the next
// number; the serial of the row goes to sqlerrd[1].
void assignSerial(Context* context, const std::string& sql, int64_t rowid) {
  InsertShape shape;
  if (!insertShape(sql, &shape)) return;
  const std::string table = lower(shape.table);
  std::string serial;
  for (const auto& column : tableColumns(context->session.get(), table))
    if (kvstandin::DeclaredType::parse(column.second).base == "SERIAL") serial = column.first;
  if (serial.empty()) return;
  Status status;
  sqlite3* db = context->session->sqliteConnection(&status);
  if (!db) return;
  const std::string quotedTable = "\"" + table + "\"", quotedColumn = "\"" + serial + "\"";
  // The serial becomes max + 1 over the table, for example 8 when the largest is 7, and only if
  // the new row left it NULL or 0. An explicit serial stays, yet is still read back into
  // sqlerrd[1] below.
  const std::string assign = "UPDATE " + quotedTable + " SET " + quotedColumn + " = (SELECT coalesce(max(" +
                             quotedColumn + "), 0) + 1 FROM " + quotedTable + ") WHERE rowid = ?1 AND (" +
                             quotedColumn + " IS NULL OR " + quotedColumn + " = 0)";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, assign.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(stmt, 1, rowid);
    sqlite3_step(stmt);
  }
  sqlite3_finalize(stmt);
  const std::string read = "SELECT " + quotedColumn + " FROM " + quotedTable + " WHERE rowid = ?1";
  if (sqlite3_prepare_v2(db, read.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(stmt, 1, rowid);
    if (sqlite3_step(stmt) == SQLITE_ROW) context->sqlca.sqlerrd[inflib::errdSerial] = sqlite3_column_int(stmt, 0);
  }
  sqlite3_finalize(stmt);
}

// Any occurrence of "informix", even inside a string literal, triggers the catalog refresh.
bool mentionsCatalog(const std::string& sql) { return lower(sql).find("informix") != std::string::npos; }

// Prepares text on the context's session (the catalog filled first when
// the text reads it); 0 or the SQLCODE of the refusal.
int32_t prepareText(Context* context, const std::string& text, std::unique_ptr<kvstandin::Statement>* statement) {
  if (!context->databaseOpen) return failCode(&context->sqlca, inflib::errorNoDatabase);
  // The catalog is filled only for a server with an SQLite path. A user named in dbaUsers is given
  // type "D", anyone else "R".
  if (mentionsCatalog(text) && context->server && !context->server->config().sqlite.path.empty()) {
    const std::string userType = listed(setting(context, "dbaUsers", ""), context->user) ? "D" : "R";
    Status status = infstandin::refreshCatalog(context->session.get(), context->user, userType,
                                               setting(context, "version", "5.01"),
                                               setting(context, "procedures", ""));
    if (!status.isOk()) return failStatus(&context->sqlca, status);
  }
  Status status = context->session->prepare(text, statement);
  if (!status.isOk()) return failStatus(&context->sqlca, status);
  // Literal checks apply only to statements SQLite runs; scripted rules skip them.
  if ((*statement)->source() == kvstandin::Statement::Source::Sqlite) {
    const int32_t refused = checkLiterals(context, text);
    if (refused) {
      // On refusal the prepared statement is released, so the caller keeps nothing.
      statement->reset();
      return refused;
    }
  }
  return 0;
}

// Items that are not result sets, such as row counts, are skipped up to the first result set. The
// result is false on an error or when none is left.
bool toResultSet(Object* cursor) {
  kvstandin::Statement& statement = *cursor->declaredOn->statement;
  while (!statement.atEnd() && statement.current().kind != kvstandin::ResultItem::Kind::ResultSet) {
    if (!statement.nextResult().isOk()) return false;
  }
  return !statement.atEnd();
}

// The server refuses a NULL for a NOT NULL column with -391 when the
// INSERT names the column, and with -292 when its column list leaves the
// column out (an implied insert column without a default): code, or -292
// when such a column is there.
int32_t impliedNull(Context* context, const std::string& sql, int32_t code) {
  InsertShape shape;
  // Only errorNullInsert on an INSERT with an explicit column list is rewritten.
  if (code != inflib::errorNullInsert || !insertShape(sql, &shape) || shape.columns.empty()) return code;
  Status status;
  sqlite3* db = context->session->sqliteConnection(&status);
  sqlite3_stmt* stmt = nullptr;
  if (!db || sqlite3_prepare_v2(db,
                                "SELECT name FROM pragma_table_info(?1, 'main') WHERE \"notnull\" AND "
                                "dflt_value IS NULL ORDER BY cid",
                                -1, &stmt, nullptr) != SQLITE_OK)
    return code;
  const std::string table = lower(shape.table);
  sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  std::string implied;
  // The first NOT NULL column without a default (in cid order) that the list omits decides. For
  // example, with t(a NOT NULL, b NOT NULL) and INSERT INTO t(a), the result is -292 with "t.b",
  // overwriting the SQLCA that failStatement set.
  while (implied.empty() && sqlite3_step(stmt) == SQLITE_ROW) {
    const char* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    const std::string column = lower(name ? name : "");
    bool named = false;
    for (const std::string& listed : shape.columns) named = named || listed == column;
    if (!named) implied = table + "." + column;
  }
  sqlite3_finalize(stmt);
  return implied.empty() ? code : failCode(&context->sqlca, inflib::errorImpliedNull, implied);
}

// Runs a statement object to its end (no result set read).
int32_t executeObject(Context* context, Object* statement, const inflib::Sqlda* input) {
  // bindInput has already filled the SQLCA when it refuses.
  if (bindInput(context, statement, input)) return context->sqlca.sqlcode;
  Status status = statement->statement->execute();
  if (!status.isOk())
    return impliedNull(context, statement->text, failStatement(context, *statement->statement, status));
  kvstandin::Statement& run = *statement->statement;
  int64_t count = run.changes();
  // For a scripted rule, a current RowCount item gives the count; otherwise the session's change
  // count stands.
  if (run.source() == kvstandin::Statement::Source::Rule) {
    if (!run.atEnd() && run.current().kind == kvstandin::ResultItem::Kind::RowCount) count = run.current().count;
  } else if (run.source() == kvstandin::Statement::Source::Sqlite) {
    context->sqlca.sqlerrd[inflib::errdRowId] = int32_t(run.lastInsertRowid());
    // A serial is assigned only when a row was actually inserted.
    if (count > 0) assignSerial(context, statement->text, run.lastInsertRowid());
  }
  // A negative count is reported as 0.
  context->sqlca.sqlerrd[inflib::errdRows] = int32_t(count < 0 ? 0 : count);
  // Vendor values come last, so scripted sqlerrd values override the computed ones.
  applyVendor(context, run);
  return context->sqlca.sqlcode;
}

std::string joinPieces(const char* const* pieces) {
  std::string text;
  // Pieces are joined until a null entry; a null array gives empty text.
  for (; pieces && *pieces; ++pieces) text += *pieces;
  return text;
}

}  // namespace

}  // namespace infstandin

using namespace infstandin;

// ---------------------------------------------------------------- statements and cursors

INF_EXPORT inflib::Cursor* _wiqnprep(inflib::Context* handle, const char* name, const char* text, int32_t zero) {
  Context* context = enter(handle);
  logCall("iqnprep", {{"context", context ? number(int64_t(context->number)) : "?"},
                  {"name", name ? name : ""},
                  {"sql", text ? text : ""}});
  if (!context) {
    noContext();
    return nullptr;
  }
  // A missing name or text is a syntax error.
  if (!name || !text) {
    failCode(&context->sqlca, inflib::errorSyntax);
    return nullptr;
  }
  auto object = std::make_shared<Object>();
  object->name = name;
  object->context = context;
  object->text = text;
  // A name in use is let go first, as a new PREPARE of it does.
  auto old = context->objects.find(name);
  // The old object goes even if the new prepare then fails, so the name is left unbound and the
  // old handle is no longer accepted.
  if (old != context->objects.end()) {
    context->live.erase(old->second.get());
    context->objects.erase(old);
  }
  if (prepareText(context, object->text, &object->statement)) return nullptr;
  // The described columns are kept for the fetches of cursors declared on this statement.
  Status status = object->statement->describe(&object->columns);
  if (!status.isOk()) {
    failStatement(context, *object->statement, status);
    return nullptr;
  }
  resolveTypeNames(&object->columns);
  applyVendor(context, *object->statement);
  context->objects[name] = object;
  context->live.insert(object.get());
  return handleOf(object.get());
}

// An existing name is returned unless a statement was asked for and the name is a cursor. An
// unknown name creates an empty cursor only when a cursor is asked for.
INF_EXPORT inflib::Cursor* _wiqlocate_cursor(inflib::Context* handle, const char* name, int32_t kind, int32_t zero1,
                                         int32_t zero2) {
  Context* context = enter(handle);
  logCall("iqlocate_cursor", {{"context", context ? number(int64_t(context->number)) : "?"},
                          {"name", name ? name : ""},
                          {"kind", number(kind)}});
  if (!context) {
    noContext();
    return nullptr;
  }
  const std::string key = name ? name : "";
  auto found = context->objects.find(key);
  if (found != context->objects.end()) {
    if (kind == inflib::locateStatement && found->second->isCursor) {
      failCode(&context->sqlca, inflib::errorNotAvailable);
      return nullptr;
    }
    return handleOf(found->second.get());
  }
  if (kind != inflib::locateCursor) {
    failCode(&context->sqlca, inflib::errorNotAvailable);
    return nullptr;
  }
  auto cursor = std::make_shared<Object>();
  cursor->isCursor = true;
  cursor->name = key;
  cursor->context = context;
  context->objects[key] = cursor;
  context->live.insert(cursor.get());
  return handleOf(cursor.get());
}

INF_EXPORT int32_t _wiqcddcl(inflib::Context* handle, inflib::Cursor* cursorHandle, const char* cursorName,
                             inflib::Cursor* statementHandle, int32_t flags) {
  Context* context = enter(handle);
  Object* cursor = objectOf(context, cursorHandle);
  Object* statement = objectOf(context, statementHandle);
  logCall("iqcddcl", {{"context", context ? number(int64_t(context->number)) : "?"},
                  {"cursor", cursorName ? cursorName : ""},
                  {"statement", statement ? statement->name : "?"},
                  {"flags", number(flags)}});
  if (!context) return noContext();
  if (!cursor || !cursor->isCursor || !statement || statement->isCursor)
    return failCode(&context->sqlca, inflib::errorNotAvailable);
  // The cursor shares ownership of the statement object, so freeing the statement's name does not
  // break a cursor already declared on it.
  cursor->declaredOn = context->objects[statement->name];
  cursor->hold = (flags & inflib::cursorWithHold) != 0;
  // Declaring again marks the cursor closed, whatever its previous state.
  cursor->open = false;
  return 0;
}

INF_EXPORT int32_t _wiqdcopen(inflib::Context* handle, inflib::Cursor* cursorHandle, inflib::Sqlda* input, int32_t zero1,
                              int32_t zero2, int32_t reopen) {
  Context* context = enter(handle);
  Object* cursor = objectOf(context, cursorHandle);
  // The cursors of the context open as this one opens: a caller that
  // closes each cursor once its rows are read leaves none.
  size_t openCursors = 0;
  // The count is taken before this cursor opens. A cursor reopened without a close is counted
  // itself.
  if (context)
    for (const auto& entry : context->objects) openCursors += entry.second->isCursor && entry.second->open ? 1 : 0;
  logCall("iqdcopen", {{"context", context ? number(int64_t(context->number)) : "?"},
                   {"cursor", cursor ? cursor->name : "?"},
                   {"values", number(input ? input->sqld : 0)},
                   {"openCursors", number(int64_t(openCursors))}});
  if (!context) return noContext();
  if (!cursor || !cursor->isCursor || !cursor->declaredOn || !cursor->declaredOn->statement)
    return failCode(&context->sqlca, inflib::errorNotAvailable);
  Object* statement = cursor->declaredOn.get();
  // Opening runs the declared statement again with the new input values.
  if (bindInput(context, statement, input)) return context->sqlca.sqlcode;
  Status status = statement->statement->execute();
  if (!status.isOk()) return failStatement(context, *statement->statement, status);
  applyVendor(context, *statement->statement);
  // Without a result set the cursor is still open, but each fetch returns sqlNotFound.
  cursor->inResult = toResultSet(cursor);
  cursor->open = true;
  return 0;
}

INF_EXPORT int32_t _wiqcftch(inflib::Context* handle, inflib::Cursor* cursorHandle, int32_t zero1, inflib::Sqlda* output,
                             int32_t zero2, const inflib::FetchSpec* spec) {
  Context* context = enter(handle);
  Object* cursor = objectOf(context, cursorHandle);
  logCall("iqcftch", {{"context", context ? number(int64_t(context->number)) : "?"},
                  {"cursor", cursor ? cursor->name : "?"}});
  if (!context) return noContext();
  // A cursor that is closed, or never declared, gives errorCursorNotOpen.
  if (!cursor || !cursor->isCursor || !cursor->open || !cursor->declaredOn)
    return failCode(&context->sqlca, inflib::errorCursorNotOpen);
  if (!cursor->inResult) {
    context->sqlca.sqlcode = inflib::sqlNotFound;
    return inflib::sqlNotFound;
  }
  kvstandin::Row row;
  bool done = false;
  Status status = cursor->declaredOn->statement->fetch(&row, &done);
  if (!status.isOk()) return failStatus(&context->sqlca, status);
  if (done) {
    context->sqlca.sqlcode = inflib::sqlNotFound;
    return inflib::sqlNotFound;
  }
  const std::vector<kvstandin::Column>& columns = cursor->declaredOn->columns;
  if (output && output->sqlvar) {
    // Only as many entries are written as the descriptor, the row and the described columns all
    // have. An entry that cannot take its value fails the fetch with errorCharToNumber.
    for (int16_t i = 0; i < output->sqld && size_t(i) < row.size() && size_t(i) < columns.size(); ++i) {
      if (!writeValue(output->sqlvar[i], columns[size_t(i)], row[size_t(i)]))
        return failCode(&context->sqlca, inflib::errorCharToNumber);
    }
  }
  // sqlerrd reports the number of rows fetched so far on the statement.
  context->sqlca.sqlerrd[inflib::errdRows] = int32_t(cursor->declaredOn->statement->rowsFetched());
  return 0;
}

INF_EXPORT int32_t _wiqclose(inflib::Context* handle, inflib::Cursor* cursorHandle) {
  Context* context = enter(handle);
  Object* cursor = objectOf(context, cursorHandle);
  logCall("iqclose", {{"context", context ? number(int64_t(context->number)) : "?"},
                  {"cursor", cursor ? cursor->name : "?"}});
  if (!context) return noContext();
  // Closing a cursor that is not open succeeds; only a missing or non-cursor handle is refused.
  if (!cursor || !cursor->isCursor) return failCode(&context->sqlca, inflib::errorNotAvailable);
  cursor->open = false;
  cursor->inResult = false;
  return 0;
}

INF_EXPORT int32_t _wiqfree(inflib::Context* handle, inflib::Cursor* objectHandle) {
  Context* context = enter(handle);
  Object* object = objectOf(context, objectHandle);
  logCall("iqfree", {{"context", context ? number(int64_t(context->number)) : "?"},
                 {"name", object ? object->name : "?"}});
  if (!context) return noContext();
  if (!object) return failCode(&context->sqlca, inflib::errorNotAvailable);
  // Both statements and cursors are freed by handle; the object is removed from the live set and
  // from the name map.
  context->live.erase(object);
  context->objects.erase(object->name);
  return 0;
}

INF_EXPORT int32_t _wiqexecute(inflib::Context* handle, inflib::Cursor* statementHandle, inflib::Sqlda* input, int32_t zero1,
                               int32_t zero2) {
  Context* context = enter(handle);
  Object* statement = objectOf(context, statementHandle);
  logCall("iqexecute", {{"context", context ? number(int64_t(context->number)) : "?"},
                    {"name", statement ? statement->name : "?"},
                    {"values", number(input ? input->sqld : 0)}});
  if (!context) return noContext();
  if (!statement || statement->isCursor || !statement->statement)
    return failCode(&context->sqlca, inflib::errorNotAvailable);
  return executeObject(context, statement, input);
}

INF_EXPORT int32_t _wiqstmnt(inflib::Context* handle, const char* const* pieces, inflib::Sqlda* input, int32_t zero1,
                             int32_t zero2, int32_t zero3) {
  Context* context = enter(handle);
  const std::string text = joinPieces(pieces);
  logCall("iqstmnt", {{"context", context ? number(int64_t(context->number)) : "?"}, {"sql", text}});
  if (!context) return noContext();
  // SET ISOLATION TO ...: kept by the session.
  std::string words = lower(text);
  // Only leading blanks are removed and the remaining text must match exactly. "SET ISOLATION TO
  // DIRTY READ" gives 0, while a trailing semicolon or blank gives a syntax error.
  words.erase(0, words.find_first_not_of(' '));
  if (words.rfind("set isolation to ", 0) == 0) {
    const std::string level = words.substr(17);
    const int32_t code = level == "dirty read" ? 0 : level == "committed read" ? 1
                         : level == "cursor stability" ? 2 : level == "repeatable read" ? 3 : -1;
    if (code < 0) return failCode(&context->sqlca, inflib::errorSyntax);
    context->session->setIsolation(code);
    return 0;
  }
  // The temporary object and its statement last only for this call.
  Object object;
  object.context = context;
  object.text = text;
  if (prepareText(context, text, &object.statement)) return context->sqlca.sqlcode;
  return executeObject(context, &object, input);
}

INF_EXPORT int32_t _wiqslct(inflib::Context* handle, const char* const* pieces, inflib::Sqlda* input, int32_t zero1,
                            int32_t zero2, int32_t one, inflib::Sqlda* output, int32_t zero3) {
  Context* context = enter(handle);
  const std::string text = joinPieces(pieces);
  logCall("iqslct", {{"context", context ? number(int64_t(context->number)) : "?"}, {"sql", text}});
  if (!context) return noContext();
  Object object;
  object.context = context;
  object.text = text;
  if (prepareText(context, text, &object.statement)) return context->sqlca.sqlcode;
  Status status = object.statement->describe(&object.columns);
  if (!status.isOk()) return failStatus(&context->sqlca, status);
  resolveTypeNames(&object.columns);
  if (bindInput(context, &object, input)) return context->sqlca.sqlcode;
  status = object.statement->execute();
  if (!status.isOk()) return failStatus(&context->sqlca, status);
  kvstandin::Statement& run = *object.statement;
  // A failure while skipping items stops the skipping; then the fetch below reports whatever state
  // remains.
  while (!run.atEnd() && run.current().kind != kvstandin::ResultItem::Kind::ResultSet) {
    if (!run.nextResult().isOk()) break;
  }
  if (run.atEnd()) {
    context->sqlca.sqlcode = inflib::sqlNotFound;
    return inflib::sqlNotFound;
  }
  kvstandin::Row row;
  bool done = false;
  status = run.fetch(&row, &done);
  if (!status.isOk()) return failStatus(&context->sqlca, status);
  if (done) {
    context->sqlca.sqlcode = inflib::sqlNotFound;
    return inflib::sqlNotFound;
  }
  // The first row's values are written to the output before the second-row check, so they are
  // already written when errorNotOneRow is returned.
  if (output && output->sqlvar) {
    for (int16_t i = 0; i < output->sqld && size_t(i) < row.size() && size_t(i) < object.columns.size(); ++i)
      if (!writeValue(output->sqlvar[i], object.columns[size_t(i)], row[size_t(i)]))
        return failCode(&context->sqlca, inflib::errorCharToNumber);
  }
  kvstandin::Row more;
  status = run.fetch(&more, &done);
  // Only a second row that is actually read refuses with errorNotOneRow; a failed second fetch is
  // ignored, and sqlerrd then reports 1 row.
  if (status.isOk() && !done) return failCode(&context->sqlca, inflib::errorNotOneRow);
  context->sqlca.sqlerrd[inflib::errdRows] = 1;
  return 0;
}
