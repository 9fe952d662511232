// A stand-in of Client-Library and CS-Library over the stand-in server core:
// the calls the Sybase driver makes, with the prototypes of FreeTDS's
// ctpublic.h, answered from the core's scripted rules (or its SQLite mode).
// Test code, linked only by the test variant of the driver
// (kvsybasestandin), never installed. Each call is written to the call log
// under its Client-Library name.
//
// What it has that FreeTDS lacks: ct_debug (a debug file that cannot be
// opened fails with client message 147), ct_poll with asynchronous sends (a
// response's "polls" answer CS_TIMED_OUT that many times), and a list of
// the character sets cs_locale knows (the environment variable
// KV_CTLIB_CHARSETS names them, comma-separated; else iso_1, cp1252, utf8,
// cp850, cp437, roman8), a name outside it failing with a CS-Library
// message. It behaves as FreeTDS does where the driver depends on it: a
// cursor of more than one row a fetch gives its rows only to array
// bindings, cs_config(CS_LOC_PROP) fails, and cs_dt_crack counts months
// from 0. It refuses FreeTDS's CS_CLIENTCHARSET, as a library that converts
// to a set of its own choosing.
//
// Requests, as the call log shows them (ct_send kind=...):
//   lang      a language command; parameters by name (@0001 ...)
//   rpc       a procedure call, matched by rules as "exec NAME ?, ?"
//   prepare   ct_dynamic CS_PREPARE: the text is prepared (a rule's
//             "fail" at step "prepare" refuses it); "execute" and
//             "dealloc" name its id
//   cursor    ct_cursor declare, rows and open in one send (rows= the
//             rows a fetch brings); "close"
// Texts answered before any rule: "use NAME" (5701), "exec sp_server_info"
// (defaults and the settings "serverInfo.NAME"), "exec Sp_SeRvEr_InFo"
// (2812 when the setting "caseSensitive" is "true"), "select DB_NAME ()",
// "select USER_NAME (-1)", "exec sp_databases", "set ..." and "select
// char(233)", whose answer says the client character set: UTF-8 (the
// core's texts as they are) unless the setting "clientCharset" is "iso_1".
//
// A response's vendor value "results" "fail" makes ct_results answer
// CS_FAIL after the messages, as a library whose results broke; "drop" in
// a response loses the connection (client message 50, CS_CON_STATUS dead).
//
// Column types: a script column's "type" is a Client-Library type code (0
// char, 8 int, 16 numeric ...) or a name ("int", "varchar", "datetime",
// "numeric" ...; "char" has user type 1, "varchar" 2, "binary" 3).
// Values: integers, floats, texts, bytes; DATETIME and DATETIME4 from
// texts "yyyy-mm-dd hh:mm:ss[.fff]", MONEY from numbers or decimal texts,
// NUMERIC and DECIMAL from decimal texts.
//
// The library's pieces, one concern a file: this header (its handles and
// the helpers the files share), ctlib_messages.cpp (client, library and
// server messages), ctlib_values.cpp (types and values), ctlib_answer.cpp
// (a sent command's answer, the SQLite dialect), ctlib_cslib.cpp (the
// CS-Library entries) and ctlib_standin.cpp (the Client-Library entries).
#pragma once

#include "tests/standins/core/standin_server.h"
#include "tests/standins/core/standin_session.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <ctpublic.h>

#define CT_EXPORT extern "C" __attribute__((visibility("default")))

namespace ctstandin {

using kvstandin::Column;
using kvstandin::Message;
using kvstandin::Row;
using kvstandin::Status;
using kvstandin::Value;

struct Param {
  std::string name;
  CS_INT type = 0;
  bool output = false;
  Value value;
  CS_INT precision = 0, scale = 0, maxlength = 0;
};

// One result the command gives, as ct_results hands it out.
struct Event {
  CS_INT type = 0;                 // CS_ROW_RESULT ... or 0 for a message
  std::vector<Column> columns;     // row, cursor, param, status, describe
  std::vector<Row> rows;           // scripted rows and outputs
  bool lazy = false;               // rows come from the core statement
  int64_t count = -1;              // CS_CMD_DONE's row count
  Message message;
};

struct Binding {
  CS_DATAFMT format{};
  CS_VOID* buffer = nullptr;
  CS_INT* copied = nullptr;
  CS_SMALLINT* indicator = nullptr;
};

}  // namespace ctstandin

struct _cs_context {
  CS_CLIENTMSG_FUNC clientCallback = nullptr;
  CS_SERVERMSG_FUNC serverCallback = nullptr;
  CS_INT netio = CS_SYNC_IO;
  bool diagInline = false;
  std::vector<CS_CLIENTMSG> messages;   // CS-Library's, for cs_diag
  bool clientInit = false;
};

struct _cs_locale {
  std::string language, charset;
};

struct _cs_connection {
  CS_CONTEXT* context = nullptr;
  std::string user, password, app, host, ifile, charset, language;
  bool encryption = false;
  std::unique_ptr<kvstandin::Session> session;
  bool dead = false;
  std::map<std::string, std::string> dynamics;   // id to text
  CS_COMMAND* lastAsync = nullptr;                // the command sent asynchronously last
  std::string userData;                           // CS_USERDATA, as the caller gave it
};

struct _cs_command {
  CS_CONNECTION* connection = nullptr;
  // What the next send does.
  std::string kind;        // lang, rpc, prepare, execute, describe, dealloc, cursor, close
  std::string text;        // the text, procedure or dynamic id
  std::string cursorName;
  CS_INT cursorRows = 1;
  std::vector<ctstandin::Param> params;
  bool asyncSent = false;
  // The answer.
  std::unique_ptr<kvstandin::Statement> statement;
  std::vector<ctstandin::Event> events;
  size_t next = 0;          // the next event ct_results hands out
  bool answering = false;
  bool failResults = false; // the response asks for CS_FAIL from ct_results
  bool endSeen = false;
  ctstandin::Event* current = nullptr;
  int64_t lastCount = -1;
  // The current row.
  ctstandin::Row row;
  bool rowReady = false;
  size_t scriptedRow = 0;
  uint16_t getItem = 0;      // the column ct_get_data reads, from 1
  size_t getOffset = 0;
  std::map<CS_INT, ctstandin::Binding> bindings;
  bool cursorOpen = false;
};

namespace ctstandin {

// Held by every call that reaches a session or a command's answer.
extern std::mutex libraryMutex;

// Sets the SQLite dialect and reads the script KV_STANDIN_SCRIPT names,
// once; later calls give the first call's status.
Status loadScript();
// A buffer of length bytes (CS_NULLTERM or negative: zero-terminated).
std::string bufferText(const CS_CHAR* buffer, CS_INT length);

// ---- messages (ctlib_messages.cpp)
// A Client-Library message through the context's client callback.
void clientMessage(CS_CONTEXT* context, CS_CONNECTION* connection, int severity, int number, const std::string& text);
// A CS-Library message, kept for cs_diag.
void libraryMessage(CS_CONTEXT* context, int severity, int number, const std::string& text);
// A server message through the context's server callback.
void serverMessage(CS_CONNECTION* connection, const Message& m);
void serverError(CS_CONNECTION* connection, int number, int severity, const std::string& text);
// The connection is lost: told once, through the client callback.
void lose(CS_CONNECTION* connection);
// A core failure as the library shows it.
void report(CS_CONNECTION* connection, const Status& status);

// ---- types and values (ctlib_values.cpp)
// A type by its name ("int", "varchar(10)" ...); CS_CHAR_TYPE when unknown.
// *userType, when 0, takes the name's user type.
CS_INT typeFromName(const std::string& name, int32_t* userType);
// A column's type (by its name when it has one) and user type.
CS_INT columnType(const Column& column, int32_t* userType);
// The bytes of a fixed-length type; -1 for the others.
CS_INT fixedLength(CS_INT type);
// Days from 1970-01-01 of a civil date, and back.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d);
void civilFromDays(int64_t z, int* y, unsigned* m, unsigned* d);
int64_t integerOf(const Value& value);
// Decimal text into a CS_NUMERIC of precision and scale, and back.
bool numericOf(const std::string& text, int precision, int scale, CS_NUMERIC* out);
std::string numericText(const CS_NUMERIC& number);
// A value in a type's storage as the library hands it out.
std::string storage(CS_INT type, const Value& value, const Column& column);
// A value written into row `row` of a binding.
bool writeBound(CS_COMMAND* cmd, const Binding& b, const Value& value, const Column& column, CS_INT row);

// ---- the answer (ctlib_answer.cpp)
void clearAnswer(CS_COMMAND* cmd);
// Sends the command: its answer becomes the command's events.
void send(CS_COMMAND* cmd);
// After a lazy result set: the statement's items behind it.
void continueStatement(CS_COMMAND* cmd);
// The next row of the current result into cmd->row; *failed when the
// fetch failed (reported).
bool nextRow(CS_COMMAND* cmd, bool* failed);
// The column of item (from 1) of the current result, or null.
const Column* columnOf(CS_COMMAND* cmd, CS_INT item);

}  // namespace ctstandin
