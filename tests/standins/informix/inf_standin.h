// The stand-in of the Informix client library (as inf_library.h states
// it) over the stand-in server core: a context holds a core
// session, a prepared statement a core statement, a cursor its statement
// and whether it is open. Every call is written to the core's call log
// (function, the context's number, key arguments, SQL text).
//
// Connecting: the block's host names a server of the core's registry (from
// KV_STANDIN_SCRIPT at first use, or added by a test); without a host, the
// first server by name. Without a password (or a blank one) the password is
// informix.ini's [INET_CONNECTION] passwd in the user's configuration
// directory ($XDG_CONFIG_HOME/kestrane, else ~/.config/kestrane), as the
// client reads it; a user whose script password is empty needs none.
// Refusals: no server -908, wrong user or password -951, a locked account
// -952, an expired password -953.
//
// The server's settings the stand-in reads: "engine" ("online", the
// default, or "se"), "ansi" (names of the databases that are ANSI, comma
// separated; "*" all), "logging" ("false": databases without a log),
// "version" (default "5.01"), "dbaUsers" (comma separated), "procedures"
// ("name:arguments,..."). DATABASE sets sqlwarn[1] (logging), [2] (ANSI)
// and [3] (OnLine); an ANSI database runs every statement in a
// transaction, the others commit each statement unless BEGIN WORK opened
// one.
//
// Outcomes become SQLCODEs: a server error its number (scripted, as a
// negative number, or SQLite's through the dialect), with its message text
// for _rgetmsg and sqlerrm from the response's vendor value "sqlerrm" or
// the mapped error's parameter; no rule and no database -201; a lost
// session -25582. A scripted response's vendor values "sqlerrd1",
// "sqlerrd2", "sqlerrd5" and "sqlwarn" (eight characters) fill the SQLCA.
// In the SQLite mode the stand-in itself refuses a string literal longer
// than 256 bytes (-280), one a line break ends before its closing quote
// (-282), one holding another control character (-202) and one inserted
// into a BYTE or TEXT column (-617), the error position just after the
// literal; and a value bound for an INSERT's or an UPDATE's column that
// cannot take it: a BYTE or TEXT value for another column (-608), another
// value for a BYTE column (-617), a text that is no number for a numeric
// column (-1213), one that is no date for a DATE column (-1218). Decimals
// go in exactly (a DECIMAL wider than 15 digits keeps all of them). An
// INSERT into a table with a SERIAL column gives a 0 or NULL serial the
// next number and reports it in sqlerrd[1]. The call log's iqdcopen tells
// the cursors of the context open as the cursor opens ("openCursors"; one
// read to its end stays open until _wiqclose or the end of the
// transaction).
//
// The library's pieces, one concern a file: this header (its objects and
// the helpers the files share), inf_standin_connection.cpp (contexts,
// connecting, databases and transactions), inf_standin_cursors.cpp
// (statements and cursors, and what the server checks of a statement's
// text), inf_standin_descriptors.cpp (describing into an output
// descriptor, values read from an input descriptor and written into an
// output one), inf_standin_sqlca.cpp (the SQLCA and the message texts) and
// inf_standin_values.cpp (the value forms and the library's value
// routines).
#pragma once

#include "tests/standins/core/standin_server.h"
#include "tests/standins/core/standin_session.h"
#include "tests/standins/informix/inf_entries.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#define INF_EXPORT extern "C" __attribute__((visibility("default")))

namespace infstandin {

struct Context;

// A prepared statement or a cursor, by its name in the context.
struct Object {
  bool isCursor = false;
  std::string name;
  Context* context = nullptr;
  // A statement.
  std::string text;
  std::unique_ptr<kvstandin::Statement> statement;
  std::vector<kvstandin::Column> columns;
  // A cursor: the statement it was declared on, and its state.
  std::shared_ptr<Object> declaredOn;
  bool hold = false;
  bool open = false;
  bool inResult = false;
};

struct Context {
  uint64_t number = 0;
  std::unique_ptr<kvstandin::Session> session;
  std::shared_ptr<kvstandin::Server> server;
  std::string user;
  inflib::Sqlca sqlca;
  bool databaseOpen = false;
  bool ansi = false;
  bool logging = true;
  std::map<std::string, std::shared_ptr<Object>> objects;
  std::set<const Object*> live;
};

std::string number(int64_t value);
std::string lower(std::string text);

// ---- contexts (inf_standin_connection.cpp)
// The context a handle stands for, when it is a live one.
Context* contextOf(inflib::Context* handle);
// The one check every call with a context makes; the SQLCA is reset for
// the call. Null for a handle that is no live context.
Context* enter(inflib::Context* handle);
Object* objectOf(Context* context, inflib::Cursor* cursor);
inflib::Cursor* handleOf(Object* object);
// A setting of the context's server.
std::string setting(const Context* context, const char* key, const char* fallback);
// Whether a comma-separated list ("*": everything) names name.
bool listed(const std::string& list, const std::string& name);

// ---- the SQLCA (inf_standin_sqlca.cpp)
void resetSqlca(inflib::Sqlca* sqlca);
void setErrm(inflib::Sqlca* sqlca, const std::string& parameter);
// Sets SQLCODE code (with its message text for _rgetmsg, the parameter
// for sqlerrm and, from 0 on, the error's position); returns code.
int32_t fail(inflib::Sqlca* sqlca, int32_t code, const std::string& text, const std::string& parameter = std::string(),
             int32_t position = -1);
// Fails with an SQLCODE and the server's standard text of it.
int32_t failCode(inflib::Sqlca* sqlca, int32_t code, const std::string& parameter = std::string(),
                 int32_t position = -1);
int32_t failStatus(inflib::Sqlca* sqlca, const kvstandin::Status& status);
// A failure of a statement that has a response (its vendor value
// "sqlerrm" is the error's parameter).
int32_t failStatement(Context* context, const kvstandin::Statement& statement, const kvstandin::Status& status);
// The SQLCA of a call that has no context (a connect refused, a handle
// that is none), which _WCopySqlcaStruct hands out for a null context.
int32_t failWithoutContext(int32_t code, const std::string& parameter = std::string());
// A call on a handle that is no live context: -1803.
int32_t noContext();
// The vendor values of a scripted response into the SQLCA.
void applyVendor(Context* context, const kvstandin::Statement& statement);

// ---- statements and cursors (inf_standin_cursors.cpp)
// A quoted run of a text: its opening and closing quote.
struct LiteralSpan {
  size_t open, close;
};
std::vector<LiteralSpan> literalsOf(const std::string& sql);
// The next word from *at, upper-cased; *at after it.
std::string upperWord(const std::string& sql, size_t* at);
// An INSERT's table, and the column each VALUES entry goes to with the
// literal the entry is (if it is one literal).
struct InsertShape {
  std::string table;
  std::vector<std::string> columns;  // empty: the table's order
  std::vector<LiteralSpan> values;   // open = npos: not a literal
  std::vector<LiteralSpan> items;    // each entry's text, [open, close)
};
bool insertShape(const std::string& sql, InsertShape* shape);
// The declared types of a table's columns, by lower-case name, in order.
std::vector<std::pair<std::string, std::string>> tableColumns(kvstandin::Session* session, const std::string& table);
// Commit or rollback closes every cursor not declared WITH HOLD.
void closeCursorsAtTransactionEnd(Context* context);

// ---- descriptors (inf_standin_descriptors.cpp)
// Binds the values of an input descriptor to the statement's markers: 0,
// or the SQLCODE of the server's refusal of one.
int32_t bindInput(Context* context, Object* statement, const inflib::Sqlda* input);
// Writes value into an output entry; false when the value cannot be
// written as the entry's type.
bool writeValue(const inflib::Sqlvar& entry, const kvstandin::Column& column, const kvstandin::Value& value);
// A scripted column may name its type instead of giving its code.
void resolveTypeNames(std::vector<kvstandin::Column>* columns);

}  // namespace infstandin
