// A stand-in of DB-Library over the stand-in server core: the calls the SQL
// Server driver makes, with the prototypes of FreeTDS's sybdb.h, answered
// from the core's scripted rules (or its SQLite mode). Test code, linked only
// by the test variant of the driver (kvsqlsrvstandin), never installed.
//
// What it gives that FreeTDS cannot: a two-phase commit service and the
// gateway's column record. Each call is written to the call log under its
// DB-Library name.
//
// The commit service: open_commit logs the login on to the server (refused
// when the server's setting "openCommit" is "fail"); start_xact,
// commit_xact, abort_xact and remove_xact run the pseudo statements
// "start_xact APP NAME SITES", "commit_xact ID", "abort_xact ID" and
// "remove_xact ID N" on that session, so that a rule with "fail" makes the
// step fail (no rule: the step succeeds). Transaction ids count from 1 per
// process.
//
// Texts the stand-in answers itself (before any rule): an empty or blank
// command, "set rowcount N" (later results are cut to N rows), "use NAME"
// (the database changes: dbchange reports it), "PREPARE TRANSACTION" (fails
// when a rule for "PREPARE TRANSACTION" says so). "exec sp_server_info" that
// no rule answers is answered from the server's settings "serverInfo.NAME"
// over a default set; "exec Sp_SeRvEr_InFo" fails with 2812 when the
// setting "caseSensitive" is "true".
//
// dbcolinfo describes a column (CI_REGULAR only), its Null from the script
// column's "nullable".
//
// Column types: a script column's "type" is a DB-Library type code (56
// int, 38 INTN with "length" 1/2/4/8, 47 char, 39 varchar, ...) or a name
// ("int", "varchar", "datetime", ...). dbcoltype answers VARCHAR as CHAR
// and VARBINARY as BINARY with dbvarylen 1, as FreeTDS does, and the
// N-types as given (the driver resolves them by width). dbcolutype answers
// the column's "userType" as it stands: for a gateway column, the packed
// record (SQL type in the low byte, the flag byte, the 16-bit length in
// the high half); dbcoltypeinfo its precision and scale.
//
// dbconvert to SYBCHAR writes bytes (BINARY, VARBINARY, IMAGE and type 240,
// a CLR user type's) as hexadecimal digits, two a byte.
//
// Values: integers, floats, texts, bytes as the script gives them; DATETIME
// and DATETIME4 from texts "yyyy-mm-dd hh:mm:ss[.fff]", MONEY and MONEY4 from
// numbers or decimal texts; NUMERIC and DECIMAL are kept as their text and
// dbconvert answers it.
//
// A lost session (a scripted "drop", or a call on a dead DBPROCESS) calls
// the error handler with SYBESEOF and marks the DBPROCESS dead. A rule's
// vendor value "libraryError" (a DB-Library error number, with "severity")
// fails the execution with that library error on a DBPROCESS that lives
// on, as DB-Library's own errors (memory, a conversion) do.
#include "tests/standins/core/standin_call_log.h"
#include "tests/standins/core/standin_server.h"
#include "tests/standins/core/standin_session.h"
#include "tests/standins/core/standin_sql_text.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#define RETCODE DBRETCODE
#define DBLIB_UNIMPLEMENTED 1
#include <sybfront.h>
#include <sybdb.h>
#include <syberror.h>
#undef RETCODE

#define SS_EXPORT extern "C" __attribute__((visibility("default")))

using namespace kvstandin;

struct tds_dblib_loginrec {
  std::string user, password, app, host, language;
};

struct tds_dblib_dbprocess {
  std::unique_ptr<Session> session;
  std::unique_ptr<Statement> statement;
  std::string command;
  bool commandSent = false;
  bool dead = false;
  bool commitService = false;
  BYTE* userData = nullptr;
  // The answer being read.
  bool answered = false;        // dbsqlok done, dbresults may go
  bool resultsStarted = false;
  bool builtinAnswer = false;   // a built-in answer: builtinItems instead of the statement
  std::vector<ResultItem> builtinItems;
  size_t builtinIndex = 0;
  const ResultItem* item = nullptr;
  int64_t rowsRead = 0;
  int64_t count = -1;
  Row row;
  bool rowReady = false;
  std::vector<std::string> cells;
  std::vector<bool> nulls;
  std::vector<DBTYPEINFO> typeInfo;
  std::string changedDatabase;
  bool databaseChanged = false;
  int64_t rowLimit = 0;
  int pipe[2] = {-1, -1};
  bool pipeFull = false;
};

namespace {

// A CLR user type's column (TDS type 0xF0), which FreeTDS's dbcoltype
// answers as it stands: a type outside the driver's table whose values are
// bytes.
constexpr int standinUdtType = 240;

std::mutex libraryMutex;
EHANDLEFUNC errHandler = nullptr;
MHANDLEFUNC msgHandler = nullptr;
int queryTimeout = 0;
DBINT nextTransactionId = 1;

void serverMessage(DBPROCESS* process, int number, int severity, int state, const std::string& text) {
  MHANDLEFUNC handler = msgHandler;
  if (!handler) return;
  std::string message = text, server = process && process->session ? process->session->server().name() : "";
  std::string procedure;
  handler(process, number, state, severity, message.data(), server.data(), procedure.data(), 1);
}

void libraryError(DBPROCESS* process, int severity, int dberr, const char* text) {
  EHANDLEFUNC handler = errHandler;
  if (!handler) return;
  std::string message = text, os;
  handler(process, severity, dberr, -1, message.data(), os.data());
}

// A failed core call as DB-Library shows it: a server error through the
// message handler, a lost session through the error handler (the
// DBPROCESS is dead from then on).
void report(DBPROCESS* process, const Status& status) {
  if (status.condition() == Condition::ConnectionLost) {
    process->dead = true;
    libraryError(process, EXCOMM, SYBESEOF, "Unexpected EOF from the server");
    return;
  }
  if (status.condition() == Condition::ServerError) {
    const ServerError& error = status.error();
    serverMessage(process, error.number, error.severity ? error.severity : 16, error.state, error.text);
    return;
  }
  serverMessage(process, 2812, 16, 1, status.error().text);
}

bool checkAlive(DBPROCESS* process) {
  if (!process) return false;
  if (process->dead) {
    libraryError(process, EXCOMM, SYBESEOF, "Unexpected EOF from the server");
    return false;
  }
  return true;
}

// ---- column types

int typeFromName(const std::string& name) {
  static const struct {
    const char* name;
    int type;
  } names[] = {{"int", SYBINT4},       {"smallint", SYBINT2},   {"tinyint", SYBINT1},   {"bigint", SYBINT8},
               {"bit", SYBBIT},        {"real", SYBREAL},       {"float", SYBFLT8},     {"money", SYBMONEY},
               {"smallmoney", SYBMONEY4}, {"datetime", SYBDATETIME}, {"smalldatetime", SYBDATETIME4},
               {"char", SYBCHAR},      {"varchar", SYBVARCHAR}, {"text", SYBTEXT},      {"binary", SYBBINARY},
               {"varbinary", SYBVARBINARY}, {"image", SYBIMAGE}, {"numeric", SYBNUMERIC}, {"decimal", SYBDECIMAL},
               {"timestamp", SYBBINARY}};
  std::string lower = name;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& entry : names)
    if (lower == entry.name) return entry.type;
  return SYBCHAR;
}

int columnType(const Column& column) {
  if (!column.typeName.empty()) return typeFromName(column.typeName);
  if (column.type) return column.type;
  return SYBCHAR;
}

DBINT fixedWidth(int type) {
  switch (type) {
    case SYBINT1: case SYBBIT: return 1;
    case SYBINT2: return 2;
    case SYBINT4: case SYBREAL: case SYBMONEY4: case SYBDATETIME4: return 4;
    case SYBINT8: case SYBFLT8: case SYBMONEY: case SYBDATETIME: return 8;
    default: return -1;
  }
}

// ---- values to DB-Library's storage

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// "yyyy-mm-dd[ hh:mm[:ss[.fff]]]" as days since 1900-01-01 and milliseconds.
bool parseDateTime(const std::string& text, int64_t* days, int64_t* millis) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char fraction[16] = {0};
  const int got = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%9[0-9]", &y, &mo, &d, &h, &mi, &s, fraction);
  if (got < 3) return false;
  *days = daysFromCivil(y, unsigned(mo), unsigned(d)) - daysFromCivil(1900, 1, 1);
  int64_t ms = 0;
  for (int i = 0; i < 3; ++i) ms = ms * 10 + (fraction[i] ? fraction[i] - '0' : 0);
  *millis = ((int64_t(h) * 60 + mi) * 60 + s) * 1000 + ms;
  return true;
}

// A decimal text or number in units of 1/10000.
int64_t moneyUnits(const Value& value) {
  if (value.kind == Value::Kind::Integer) return value.integer * 10000;
  if (value.kind == Value::Kind::Float) return int64_t(std::llround(value.real * 10000));
  const std::string& text = value.bytes;
  bool negative = false;
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t units = 0;
  int decimals = -1;
  for (; i < text.size(); ++i) {
    if (text[i] == '.') {
      decimals = 0;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) break;
    if (decimals >= 4) continue;
    units = units * 10 + (text[i] - '0');
    if (decimals >= 0) ++decimals;
  }
  for (int k = decimals < 0 ? 0 : decimals; k < 4; ++k) units *= 10;
  return negative ? -units : units;
}

int64_t integerOf(const Value& value) {
  if (value.kind == Value::Kind::Integer) return value.integer;
  if (value.kind == Value::Kind::Float) return int64_t(value.real);
  return std::strtoll(value.bytes.c_str(), nullptr, 10);
}

double doubleOf(const Value& value) {
  if (value.kind == Value::Kind::Float) return value.real;
  if (value.kind == Value::Kind::Integer) return double(value.integer);
  return std::strtod(value.bytes.c_str(), nullptr);
}

template <typename T>
std::string bytesOf(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

std::string storage(int type, const Value& value) {
  switch (type) {
    case SYBINT1: case SYBBIT: return bytesOf(uint8_t(integerOf(value)));
    case SYBINT2: return bytesOf(int16_t(integerOf(value)));
    case SYBINT4: return bytesOf(int32_t(integerOf(value)));
    case SYBINT8: return bytesOf(int64_t(integerOf(value)));
    case SYBREAL: return bytesOf(float(doubleOf(value)));
    case SYBFLT8: return bytesOf(doubleOf(value));
    case SYBMONEY4: return bytesOf(int32_t(moneyUnits(value)));
    case SYBMONEY: {
      const uint64_t units = uint64_t(moneyUnits(value));
      return bytesOf(uint32_t(units >> 32)) + bytesOf(uint32_t(units));
    }
    case SYBDATETIME:
    case SYBDATETIME4: {
      int64_t days = 0, millis = 0;
      if (!parseDateTime(value.text(), &days, &millis)) return type == SYBDATETIME ? std::string(8, '\0') : std::string(4, '\0');
      if (type == SYBDATETIME4) return bytesOf(uint16_t(days)) + bytesOf(uint16_t(millis / 60000));
      return bytesOf(int32_t(days)) + bytesOf(uint32_t((millis * 300 + 500) / 1000));
    }
    default: return value.text();
  }
}

int resolvedType(int type, DBINT width) {
  switch (type) {
    case SYBVARCHAR: return SYBCHAR;
    case SYBVARBINARY: return SYBBINARY;
    default: (void)width; return type;
  }
}

// ---- the answer

const std::vector<Column>* currentColumns(DBPROCESS* p) {
  if (!p->item || p->item->kind != ResultItem::Kind::ResultSet) return nullptr;
  return &p->item->columns;
}

const Column* columnAt(DBPROCESS* p, int column) {
  const std::vector<Column>* columns = currentColumns(p);
  if (!columns || column < 1 || size_t(column) > columns->size()) return nullptr;
  return &(*columns)[size_t(column) - 1];
}

void clearAnswer(DBPROCESS* p) {
  p->statement.reset();
  p->answered = false;
  p->resultsStarted = false;
  p->builtinAnswer = false;
  p->builtinItems.clear();
  p->builtinIndex = 0;
  p->item = nullptr;
  p->rowReady = false;
  p->cells.clear();
  p->nulls.clear();
  p->rowsRead = 0;
}

void drainPipe(DBPROCESS* p) {
  if (!p->pipeFull) return;
  char byte;
  while (::read(p->pipe[0], &byte, 1) == 1) {
  }
  p->pipeFull = false;
}

ResultItem serverInfoItem(const Server& server) {
  static const std::vector<std::pair<std::string, std::string>> defaults = {
      {"DBMS_NAME", "SQL Server"},        {"DBMS_VER", "SQL Server/4.20/KV stand-in"},
      {"IDENTIFIER_CASE", "MIXED"},       {"TX_ISOLATION", "2"},
      {"COLUMN_LENGTH", "30"},            {"MAX_OWNER_NAME_LENGTH", "30"},
      {"MAX_QUAL_LENGTH", "30"},          {"TABLE_LENGTH", "30"},
      {"MULTI_RESULT_SETS", "Y"},         {"OWNER_TERM", "owner"},
      {"QUALIFIER_TERM", "database"},     {"TABLE_TERM", "table"},
      {"TXN_CAPABLE", "Y"},               {"ACCESSIBLE_TABLES", "Y"},
      {"ACCESSIBLE_SPROC", "Y"}};
  const std::vector<std::pair<std::string, std::string>> rows = server.settingsOver(defaults, "serverInfo.");
  std::vector<Column> columns(3);
  const char* names[] = {"attribute_id", "attribute_name", "attribute_value"};
  for (int i = 0; i < 3; ++i) {
    columns[size_t(i)].name = names[i];
    columns[size_t(i)].type = i == 0 ? SYBINT4 : SYBVARCHAR;
    columns[size_t(i)].length = i == 0 ? 4 : 255;
  }
  std::vector<Row> out;
  int id = 1;
  for (const auto& row : rows) out.push_back({Value::ofInteger(id++), Value::ofText(row.first), Value::ofText(row.second)});
  return ResultItem::resultSet(columns, out);
}

// Sends the command buffer: a built-in answer, or a statement of the core.
DBRETCODE sendCommand(DBPROCESS* p) {
  clearAnswer(p);
  p->commandSent = true;
  p->databaseChanged = false;
  const std::string text = trimSpace(p->command);
  const std::string upperText = asciiUpper(text);
  logCall("dbsqlsend", {{"session", std::to_string(p->session ? p->session->id() : 0)}, {"sql", p->command}});
  if (!checkAlive(p)) return FAIL;
  if (text.empty()) {
    p->builtinAnswer = true;
    p->builtinItems.push_back(ResultItem::rowCount(-1));
    return SUCCEED;
  }
  if (upperText.rfind("SET ROWCOUNT ", 0) == 0) {
    p->rowLimit = std::strtoll(text.c_str() + 13, nullptr, 10);
    p->builtinAnswer = true;
    p->builtinItems.push_back(ResultItem::rowCount(-1));
    return SUCCEED;
  }
  if (upperText.rfind("USE ", 0) == 0) {
    const std::string name = trimSpace(text.substr(4));
    const Status status = p->session->useDatabase(name);
    if (!status.isOk()) {
      serverMessage(p, 911, 16, 1, "Attempt to locate entry in sysdatabases for database '" + name + "' by name failed");
      return FAIL;
    }
    p->changedDatabase = name;
    p->databaseChanged = true;
    serverMessage(p, 5701, 0, 1, "Changed database context to '" + name + "'.");
    p->builtinAnswer = true;
    p->builtinItems.push_back(ResultItem::rowCount(-1));
    return SUCCEED;
  }
  std::unique_ptr<Statement> statement;
  Status status = p->session->prepare(text, &statement);
  // Texts no rule answers (on an SQLite server: that SQLite refuses).
  if (!status.isOk() && status.condition() != Condition::ConnectionLost) {
    if (upperText == "EXEC SP_SERVER_INFO" && text.find("Sp_SeRvEr") == std::string::npos) {
      p->builtinAnswer = true;
      p->builtinItems.push_back(serverInfoItem(p->session->server()));
      return SUCCEED;
    }
    if (text == "exec Sp_SeRvEr_InFo") {
      if (p->session->server().settingOr("caseSensitive", "false") == "true") {
        serverMessage(p, 2812, 16, 62, "Could not find stored procedure 'Sp_SeRvEr_InFo'.");
        return FAIL;
      }
      p->builtinAnswer = true;
      p->builtinItems.push_back(serverInfoItem(p->session->server()));
      return SUCCEED;
    }
    if (upperText == "PREPARE TRANSACTION") {
      p->builtinAnswer = true;
      p->builtinItems.push_back(ResultItem::rowCount(-1));
      return SUCCEED;
    }
  }
  if (status.isOk()) {
    p->statement = std::move(statement);
    const auto& vendor = p->statement->vendor();
    const auto error = vendor.find("libraryError");
    if (error != vendor.end()) {
      const auto severity = vendor.find("severity");
      libraryError(p, severity == vendor.end() ? EXPROGRAM : std::atoi(severity->second.c_str()),
                   std::atoi(error->second.c_str()), "A library error the script asked for.");
      p->statement.reset();
      return FAIL;
    }
    status = p->statement->execute();
  }
  if (!status.isOk()) {
    p->statement.reset();
    report(p, status);
    return FAIL;
  }
  if (p->statement->source() == Statement::Source::Transaction) {
    // The core carried it out: what is left is one DONE.
    p->statement.reset();
    p->builtinAnswer = true;
    p->builtinItems.push_back(ResultItem::rowCount(-1));
  }
  return SUCCEED;
}

const ResultItem* currentItem(DBPROCESS* p) {
  if (p->builtinAnswer) return p->builtinIndex < p->builtinItems.size() ? &p->builtinItems[p->builtinIndex] : nullptr;
  return p->statement && !p->statement->atEnd() ? &p->statement->current() : nullptr;
}

Status advance(DBPROCESS* p) {
  if (p->builtinAnswer) {
    ++p->builtinIndex;
    return Status::ok();
  }
  return p->statement ? p->statement->nextResult() : Status::ok();
}

}  // namespace

// ---- process

SS_EXPORT DBRETCODE dbinit(void) {
  logCall("dbinit");
  const Status status = Registry::instance().loadScriptFromEnvironment();
  if (!status.isOk()) std::fprintf(stderr, "dblib stand-in: %s\n", status.toString().c_str());
  return SUCCEED;
}

SS_EXPORT void dbexit(void) { logCall("dbexit"); }

// The stand-in opens DBPROCESSes whether dbinit was called or not: it
// answers DB-Library's default.
SS_EXPORT int dbgetmaxprocs(void) { return 25; }

SS_EXPORT EHANDLEFUNC dberrhandle(EHANDLEFUNC handler) {
  std::lock_guard<std::mutex> guard(libraryMutex);
  EHANDLEFUNC previous = errHandler;
  errHandler = handler;
  return previous;
}

SS_EXPORT MHANDLEFUNC dbmsghandle(MHANDLEFUNC handler) {
  std::lock_guard<std::mutex> guard(libraryMutex);
  MHANDLEFUNC previous = msgHandler;
  msgHandler = handler;
  return previous;
}

SS_EXPORT DBRETCODE dbsetlogintime(int seconds) {
  logCall("dbsetlogintime", {{"seconds", std::to_string(seconds)}});
  return SUCCEED;
}

SS_EXPORT DBRETCODE dbsettime(int seconds) {
  queryTimeout = seconds;
  logCall("dbsettime", {{"seconds", std::to_string(seconds)}});
  return SUCCEED;
}

// ---- login record

SS_EXPORT LOGINREC* dblogin(void) {
  logCall("dblogin");
  return new (std::nothrow) LOGINREC();
}

SS_EXPORT void dbloginfree(LOGINREC* login) {
  logCall("dbloginfree");
  delete login;
}

SS_EXPORT DBRETCODE dbsetlname(LOGINREC* login, const char* value, int which) {
  if (!login) return FAIL;
  const std::string text = value ? value : "";
  const char* item = "";
  switch (which) {
    case DBSETHOST: login->host = text; item = "host"; break;
    case DBSETUSER: login->user = text; item = "user"; break;
    case DBSETPWD: login->password = text; item = "password"; break;
    case DBSETAPP: login->app = text; item = "app"; break;
    case DBSETNATLANG: login->language = text; item = "language"; break;
    case DBSETCHARSET: item = "charset"; break;
    default: return FAIL;
  }
  logCall("dbsetlname", {{"item", item}, {"value", which == DBSETPWD ? "*" : text}});
  return SUCCEED;
}

// ---- connections

namespace {
DBPROCESS* openSession(LOGINREC* login, const char* server, bool commitService) {
  if (!Registry::instance().loadScriptFromEnvironment().isOk() || !login) return nullptr;
  const std::string name = server ? server : "";
  std::unique_ptr<Session> session;
  const Status status = Registry::instance().logon({name, login->user, login->password, ""}, &session);
  if (!status.isOk()) {
    switch (status.condition()) {
      case Condition::UnknownServer: libraryError(nullptr, EXCOMM, SYBECONN, "Unable to connect: Adaptive Server is unavailable or does not exist"); break;
      case Condition::WrongPassword:
      case Condition::UnknownUser:
        serverMessage(nullptr, 18456, 14, 1, "Login failed for user '" + login->user + "'.");
        libraryError(nullptr, EXCONVERSION, SYBEPWD, "Login incorrect.");
        break;
      default: serverMessage(nullptr, 4002, 14, 1, status.error().text); break;
    }
    return nullptr;
  }
  DBPROCESS* process = new (std::nothrow) DBPROCESS();
  if (!process) return nullptr;
  process->session = std::move(session);
  process->commitService = commitService;
  if (::pipe(process->pipe) == 0) {
    ::fcntl(process->pipe[0], F_SETFL, O_NONBLOCK);
  }
  return process;
}
}  // namespace

SS_EXPORT DBPROCESS* tdsdbopen(LOGINREC* login, const char* server, int) {
  DBPROCESS* process = openSession(login, server, false);
  logCall("dbopen", {{"server", server ? server : ""},
                 {"user", login ? login->user : ""},
                 {"app", login ? login->app : ""},
                 {"host", login ? login->host : ""},
                 {"language", login ? login->language : ""},
                 {"session", std::to_string(process ? process->session->id() : 0)}});
  return process;
}

SS_EXPORT void dbclose(DBPROCESS* process) {
  if (!process) return;
  logCall(process->commitService ? "close_commit" : "dbclose", {{"session", std::to_string(process->session ? process->session->id() : 0)}});
  clearAnswer(process);
  if (process->pipe[0] >= 0) ::close(process->pipe[0]);
  if (process->pipe[1] >= 0) ::close(process->pipe[1]);
  delete process;
}

SS_EXPORT DBBOOL dbdead(DBPROCESS* process) {
  if (!process) return TRUE;
  if (!process->dead && process->session && process->session->lost()) process->dead = true;
  return process->dead ? TRUE : FALSE;
}

SS_EXPORT DBRETCODE dbuse(DBPROCESS* process, const char* name) {
  logCall("dbuse", {{"session", std::to_string(process && process->session ? process->session->id() : 0)},
                {"database", name ? name : ""}});
  if (!checkAlive(process) || !name) return FAIL;
  const Status status = process->session->useDatabase(name);
  if (!status.isOk()) {
    serverMessage(process, 911, 16, 1,
                  std::string("Attempt to locate entry in sysdatabases for database '") + name + "' by name failed");
    return FAIL;
  }
  serverMessage(process, 5701, 0, 1, std::string("Changed database context to '") + name + "'.");
  return SUCCEED;
}

SS_EXPORT char* dbname(DBPROCESS* process) {
  if (!process || !process->session) return nullptr;
  return const_cast<char*>(process->session->database().c_str());
}

SS_EXPORT char* dbchange(DBPROCESS* process) {
  if (!process || !process->databaseChanged) return nullptr;
  return const_cast<char*>(process->changedDatabase.c_str());
}

SS_EXPORT void dbsetuserdata(DBPROCESS* process, BYTE* pointer) {
  if (process) process->userData = pointer;
}

SS_EXPORT BYTE* dbgetuserdata(DBPROCESS* process) { return process ? process->userData : nullptr; }

// The stand-in answers at once: it never waits long enough to ask the
// interrupt check, and takes the functions only to drop them.
SS_EXPORT void dbsetinterrupt(DBPROCESS*, DB_DBCHKINTR_FUNC, DB_DBHNDLINTR_FUNC) {}

SS_EXPORT DBRETCODE dbsetopt(DBPROCESS* process, int option, const char* text, int number) {
  (void)process;
  (void)number;
  logCall("dbsetopt", {{"option", std::to_string(option)}, {"value", text ? text : ""}});
  return SUCCEED;
}

SS_EXPORT DBRETCODE dbclropt(DBPROCESS* process, int option, const char*) {
  (void)process;
  logCall("dbclropt", {{"option", std::to_string(option)}});
  return SUCCEED;
}

SS_EXPORT int dbiordesc(DBPROCESS* process) {
  if (!process) return -1;
  // Each look at the descriptor is one poll of the pending answer.
  if (!process->pipeFull && (!process->statement || process->statement->poll())) {
    const char byte = 1;
    if (::write(process->pipe[1], &byte, 1) == 1) process->pipeFull = true;
  }
  return process->pipe[0];
}

// ---- commands

SS_EXPORT DBRETCODE dbcmd(DBPROCESS* process, const char cmdstring[]) {
  if (!process || !cmdstring) return FAIL;
  if (process->commandSent) {
    process->command.clear();
    process->commandSent = false;
  }
  process->command += cmdstring;
  return SUCCEED;
}

SS_EXPORT DBRETCODE dbfcmd(DBPROCESS* process, const char* format, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (length < 0 || size_t(length) >= sizeof(buffer)) return FAIL;
  return dbcmd(process, buffer);
}

SS_EXPORT DBRETCODE dbsqlsend(DBPROCESS* process) {
  if (!process) return FAIL;
  drainPipe(process);
  return sendCommand(process);
}

SS_EXPORT DBRETCODE dbsqlok(DBPROCESS* process) {
  if (!checkAlive(process)) return FAIL;
  drainPipe(process);
  if (process->statement)
    while (!process->statement->poll()) {
    }
  process->answered = true;
  return SUCCEED;
}

SS_EXPORT DBRETCODE dbsqlexec(DBPROCESS* process) {
  if (dbsqlsend(process) == FAIL) return FAIL;
  return dbsqlok(process);
}

namespace {
// Delivers message items standing at the current place, so that the
// current item is a result (or the end).
Status skipMessages(DBPROCESS* p) {
  for (;;) {
    const ResultItem* item = currentItem(p);
    if (!item) return Status::ok();
    if (item->kind == ResultItem::Kind::ResultSet || item->kind == ResultItem::Kind::RowCount) return Status::ok();
    if (item->kind == ResultItem::Kind::Message)
      serverMessage(p, item->message.number, item->message.severity, item->message.state, item->message.text);
    const Status status = advance(p);
    if (!status.isOk()) return status;
  }
}
}  // namespace

SS_EXPORT DBRETCODE dbresults(DBPROCESS* process) {
  if (!checkAlive(process)) return FAIL;
  if (!process->answered) return NO_MORE_RESULTS;
  Status status;
  if (process->resultsStarted) {
    status = advance(process);
    if (!status.isOk()) {
      report(process, status);
      return FAIL;
    }
  }
  process->resultsStarted = true;
  process->rowReady = false;
  process->rowsRead = 0;
  status = skipMessages(process);
  if (!status.isOk()) {
    report(process, status);
    return FAIL;
  }
  process->item = currentItem(process);
  if (!process->item) {
    process->answered = false;
    return NO_MORE_RESULTS;
  }
  process->count = process->item->kind == ResultItem::Kind::RowCount ? process->item->count : -1;
  process->typeInfo.clear();
  if (const std::vector<Column>* columns = currentColumns(process)) {
    for (const Column& column : *columns)
      process->typeInfo.push_back({column.precision < 0 ? 0 : column.precision, column.scale < 0 ? 0 : column.scale});
  }
  return SUCCEED;
}

SS_EXPORT DBINT dbcount(DBPROCESS* process) {
  if (!process) return -1;
  if (currentColumns(process)) return DBINT(process->rowsRead);
  return DBINT(process->count);
}

SS_EXPORT DBRETCODE dbcancel(DBPROCESS* process) {
  logCall("dbcancel", {{"session", std::to_string(process && process->session ? process->session->id() : 0)}});
  if (!process) return FAIL;
  clearAnswer(process);
  return SUCCEED;
}

SS_EXPORT DBRETCODE dbcanquery(DBPROCESS* process) {
  logCall("dbcanquery");
  if (!process) return FAIL;
  process->rowReady = false;
  // The rest of the current result's rows are dropped; dbresults goes on
  // with the next result.
  if (currentColumns(process)) process->rowsRead = -1;
  return SUCCEED;
}

// ---- results

SS_EXPORT int dbnumcols(DBPROCESS* process) {
  const std::vector<Column>* columns = process ? currentColumns(process) : nullptr;
  return columns ? int(columns->size()) : 0;
}

SS_EXPORT char* dbcolname(DBPROCESS* process, int column) {
  const Column* c = columnAt(process, column);
  return c ? const_cast<char*>(c->name.c_str()) : nullptr;
}

SS_EXPORT int dbcoltype(DBPROCESS* process, int column) {
  const Column* c = columnAt(process, column);
  return c ? resolvedType(columnType(*c), c->length) : -1;
}

SS_EXPORT DBINT dbvarylen(DBPROCESS* process, int column) {
  const Column* c = columnAt(process, column);
  if (!c) return 0;
  const int type = columnType(*c);
  return type == SYBVARCHAR || type == SYBVARBINARY || type == SYBTEXT || type == SYBIMAGE ? 1 : 0;
}

SS_EXPORT DBINT dbcollen(DBPROCESS* process, int column) {
  const Column* c = columnAt(process, column);
  if (!c) return -1;
  const DBINT fixed = fixedWidth(columnType(*c));
  if (c->length > 0) return c->length;
  if (fixed > 0) return fixed;
  return 255;
}

SS_EXPORT DBINT dbcolutype(DBPROCESS* process, int column) {
  const Column* c = columnAt(process, column);
  return c ? c->userType : -1;
}

// The column's description; Null says whether it takes NULL (the script
// column's "nullable", true unless it says otherwise).
SS_EXPORT DBRETCODE dbcolinfo(DBPROCESS* process, CI_TYPE type, DBINT column, DBINT, DBCOL* info) {
  const Column* c = columnAt(process, int(column));
  if (!c || !info || type != CI_REGULAR) return FAIL;
  const DBINT size = info->SizeOfStruct;
  std::memset(info, 0, sizeof(*info));
  info->SizeOfStruct = size;
  std::snprintf(info->Name, sizeof(info->Name), "%s", c->name.c_str());
  std::snprintf(info->ActualName, sizeof(info->ActualName), "%s", c->name.c_str());
  info->Type = SHORT(dbcoltype(process, int(column)));
  info->UserType = c->userType;
  info->MaxLength = dbcollen(process, int(column));
  info->Precision = BYTE(c->precision < 0 ? 0 : c->precision);
  info->Scale = BYTE(c->scale < 0 ? 0 : c->scale);
  info->VarLength = dbvarylen(process, int(column)) ? TRUE : FALSE;
  info->Null = c->nullable ? 1 : 0;
  return SUCCEED;
}

SS_EXPORT DBTYPEINFO* dbcoltypeinfo(DBPROCESS* process, int column) {
  if (!process || column < 1 || size_t(column) > process->typeInfo.size()) return nullptr;
  return &process->typeInfo[size_t(column) - 1];
}

SS_EXPORT STATUS dbnextrow(DBPROCESS* process) {
  if (!checkAlive(process)) return FAIL;
  const std::vector<Column>* columns = currentColumns(process);
  process->rowReady = false;
  if (!columns || process->rowsRead < 0) return NO_MORE_ROWS;
  if (process->rowLimit > 0 && process->rowsRead >= process->rowLimit) return NO_MORE_ROWS;
  Row row;
  bool done = false;
  if (process->builtinAnswer) {
    const ResultItem& item = process->builtinItems[process->builtinIndex];
    done = size_t(process->rowsRead) >= item.rows.size();
    if (!done) row = item.rows[size_t(process->rowsRead)];
  } else {
    const Status status = process->statement->fetch(&row, &done);
    if (!status.isOk()) {
      report(process, status);
      return FAIL;
    }
  }
  if (done) return NO_MORE_ROWS;
  ++process->rowsRead;
  process->cells.assign(columns->size(), std::string());
  process->nulls.assign(columns->size(), true);
  for (size_t i = 0; i < columns->size() && i < row.size(); ++i) {
    if (row[i].isNull()) continue;
    process->nulls[i] = false;
    int type = columnType((*columns)[i]);
    if (type == SYBINTN || type == SYBFLTN || type == SYBMONEYN || type == SYBDATETIMN) {
      const DBINT width = (*columns)[i].length;
      if (type == SYBINTN) type = width == 8 ? SYBINT8 : width == 2 ? SYBINT2 : width == 1 ? SYBINT1 : SYBINT4;
      if (type == SYBFLTN) type = width == 4 ? SYBREAL : SYBFLT8;
      if (type == SYBMONEYN) type = width == 4 ? SYBMONEY4 : SYBMONEY;
      if (type == SYBDATETIMN) type = width == 4 ? SYBDATETIME4 : SYBDATETIME;
    }
    process->cells[i] = storage(type, row[i]);
  }
  process->rowReady = true;
  return REG_ROW;
}

SS_EXPORT BYTE* dbdata(DBPROCESS* process, int column) {
  if (!process || !process->rowReady || column < 1 || size_t(column) > process->cells.size()) return nullptr;
  if (process->nulls[size_t(column) - 1]) return nullptr;
  std::string& cell = process->cells[size_t(column) - 1];
  // An empty value still has an address, as a zero-length column does.
  static BYTE empty = 0;
  return cell.empty() ? &empty : reinterpret_cast<BYTE*>(cell.data());
}

SS_EXPORT DBINT dbdatlen(DBPROCESS* process, int column) {
  if (!process || !process->rowReady || column < 1 || size_t(column) > process->cells.size()) return -1;
  if (process->nulls[size_t(column) - 1]) return 0;
  return DBINT(process->cells[size_t(column) - 1].size());
}

SS_EXPORT DBINT dbconvert(DBPROCESS*, int srctype, const BYTE* src, DBINT srclen, int desttype, BYTE* dest,
                          DBINT destlen) {
  if (!src || !dest || desttype != SYBCHAR) return -1;
  std::string text;
  switch (srctype) {
    case SYBINT1: case SYBBIT: text = std::to_string(unsigned(src[0])); break;
    case SYBINT2: { int16_t v; std::memcpy(&v, src, 2); text = std::to_string(v); break; }
    case SYBINT4: { int32_t v; std::memcpy(&v, src, 4); text = std::to_string(v); break; }
    case SYBINT8: { int64_t v; std::memcpy(&v, src, 8); text = std::to_string(v); break; }
    case SYBFLT8: { double v; std::memcpy(&v, src, 8); char b[40]; std::snprintf(b, sizeof(b), "%.15g", v); text = b; break; }
    case SYBREAL: { float v; std::memcpy(&v, src, 4); char b[40]; std::snprintf(b, sizeof(b), "%.7g", double(v)); text = b; break; }
    case SYBBINARY: case SYBVARBINARY: case SYBIMAGE: case standinUdtType: {
      // Bytes as hexadecimal digits, two a byte, as DB-Library writes them.
      static const char digits[] = "0123456789abcdef";
      for (DBINT i = 0; i < srclen; ++i) {
        text.push_back(digits[src[i] >> 4]);
        text.push_back(digits[src[i] & 15]);
      }
      break;
    }
    default: text.assign(reinterpret_cast<const char*>(src), size_t(srclen < 0 ? 0 : srclen)); break;
  }
  if (destlen >= 0 && DBINT(text.size()) > destlen) return -1;
  std::memcpy(dest, text.data(), text.size());
  return DBINT(text.size());
}

// ---- the two-phase commit service

namespace {
// One step of the service as a pseudo statement on its session: a rule that
// fails the text fails the step.
DBRETCODE serviceStep(DBPROCESS* service, const std::string& text) {
  if (!checkAlive(service)) return FAIL;
  std::unique_ptr<Statement> statement;
  Status status = service->session->prepare(text, &statement);
  if (status.condition() == Condition::NoRule) return SUCCEED;
  if (status.isOk()) status = statement->execute();
  if (!status.isOk()) {
    report(service, status);
    return FAIL;
  }
  return SUCCEED;
}
}  // namespace

SS_EXPORT DBPROCESS* open_commit(LOGINREC* login, char* servername) {
  if (!Registry::instance().loadScriptFromEnvironment().isOk()) return nullptr;
  std::shared_ptr<Server> server = Registry::instance().server(servername ? servername : "");
  if (server && server->settingOr("openCommit", "") == "fail") {
    logCall("open_commit", {{"server", servername ? servername : ""}, {"session", "0"}});
    libraryError(nullptr, EXCOMM, SYBECONN, "Unable to connect to the commit service");
    return nullptr;
  }
  DBPROCESS* process = openSession(login, servername, true);
  logCall("open_commit", {{"server", servername ? servername : ""},
                      {"session", std::to_string(process ? process->session->id() : 0)}});
  return process;
}

SS_EXPORT DBINT start_xact(DBPROCESS* connect, char* application_name, char* xact_name, int site_count) {
  DBINT id = 0;
  {
    std::lock_guard<std::mutex> guard(libraryMutex);
    id = nextTransactionId++;
  }
  const std::string app = application_name ? application_name : "", name = xact_name ? xact_name : "";
  logCall("start_xact", {{"app", app}, {"name", name}, {"sites", std::to_string(site_count)}});
  if (serviceStep(connect, "start_xact " + app + " " + name + " " + std::to_string(site_count)) == FAIL) return 0;
  return id;
}

SS_EXPORT void build_xact_string(char* xact_name, char* service_name, DBINT commid, char* result) {
  logCall("build_xact_string", {{"name", xact_name ? xact_name : ""}, {"service", service_name ? service_name : ""},
                            {"id", std::to_string(commid)}});
  // A name the server reads as one word: the service, the name, the id.
  std::snprintf(result, 128, "%s_%s_%ld", service_name ? service_name : "", xact_name ? xact_name : "",
                static_cast<long>(commid));
}

SS_EXPORT DBRETCODE commit_xact(DBPROCESS* connect, DBINT commid) {
  logCall("commit_xact", {{"id", std::to_string(commid)}});
  return serviceStep(connect, "commit_xact " + std::to_string(commid));
}

SS_EXPORT DBRETCODE abort_xact(DBPROCESS* connect, DBINT commid) {
  logCall("abort_xact", {{"id", std::to_string(commid)}});
  return serviceStep(connect, "abort_xact " + std::to_string(commid));
}

SS_EXPORT DBRETCODE remove_xact(DBPROCESS* connect, DBINT commid, int n) {
  logCall("remove_xact", {{"id", std::to_string(commid)}, {"n", std::to_string(n)}});
  return serviceStep(connect, "remove_xact " + std::to_string(commid) + " " + std::to_string(n));
}

SS_EXPORT void close_commit(DBPROCESS* connect) { dbclose(connect); }
