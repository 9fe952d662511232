// The Ingres dialect over SQLite; see ing4_standin_sqlite.h.
#include "tests/standins/ingres/ing4_standin_sqlite.h"

#include "tests/standins/core/standin_session.h"
#include "tests/standins/core/standin_dialect.h"
#include "tests/standins/core/standin_sql_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

namespace ing4standin {

namespace {

using kvstandin::asciiUpper;
using kvstandin::quotedRunEnd;
using kvstandin::sqliteArgText;

// These per-thread values are set by setCurrent and read by the SQL functions below, which are
// registered without a user-data pointer. A thread must call setCurrent before it runs statements
// that call username, kv_setting, kv_fold or kv_owner. While the server is null, settings fall
// back to their defaults and names are left unfolded.
thread_local const kvstandin::Server* currentServer = nullptr;
thread_local std::string currentUser;

// Each month takes exactly three letters, so a match at offset k is month k / 3 + 1, and month m
// starts at offset (m - 1) * 3.
const char* const months = "janfebmaraprmayjunjulaugsepoctnovdec";

// Only ASCII A-Z are changed; every other byte, including Windows-1252 letters, passes through as
// is.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// Because "$", "#" and "@" count as word characters, names such as "$ingres" or "$t_u00000001"
// stay one word token.
bool wordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#' || c == '@';
}

std::string setting(const std::string& key, const std::string& fallback) {
  // Without a current server, every setting reads as its fallback.
  return currentServer ? currentServer->settingOr(key, fallback) : fallback;
}

// ---------------------------------------------------------------- rewrite

// CHAR columns of the catalog that "+" joins as text.
bool isTextColumn(const std::string& word) {
  static const char* const names[] = {"TABLE_TYPE", "SYSTEM_USE", "OBJECT_TYPE", "TABLE_NAME", "COLUMN_NAME"};
  // The word is upper-cased before comparing, so "table_name" matches too. A double-quoted name
  // keeps its quotes in the token text and so never matches.
  const std::string name = asciiUpper(word);
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

// A double-quoted identifier is kept as a word, quotes included. Only single-quoted runs are
// quoted literals.
struct Token {
  enum Kind { word, quoted, other, space } kind;
  std::string text;
};

// Each token's text is the exact slice of the input, so joining every token's text gives back the
// statement unchanged. rewrite relies on this to copy everything it does not alter. Quoted runs
// end where quotedRunEnd says; whitespace and other characters become one token per character.
std::vector<Token> tokens(const std::string& sql) {
  std::vector<Token> out;
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      const size_t end = quotedRunEnd(sql, i);
      out.push_back({c == '\'' ? Token::quoted : Token::word, sql.substr(i, end - i)});
      i = end;
    } else if (wordChar(c)) {
      size_t end = i;
      while (end < sql.size() && wordChar(sql[end])) ++end;
      out.push_back({Token::word, sql.substr(i, end - i)});
      i = end;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      out.push_back({Token::space, std::string(1, c)});
      ++i;
    } else {
      out.push_back({Token::other, std::string(1, c)});
      ++i;
    }
  }
  return out;
}

// The driver's date escape 'yyyy_mm_dd[ hh:mm:ss]' as SQLite's form.
std::string isoLiteral(const std::string& quoted) {
  // The token includes both quotes, so fewer than 12 bytes leaves fewer than 10 inside, too short
  // for yyyy_mm_dd.
  if (quoted.size() < 12) return quoted;
  const std::string inner = quoted.substr(1, quoted.size() - 2);
  // Only the underscore escape is converted; 'yyyy-mm-dd' and 'dd-mmm-yyyy' literals, and text
  // that fails dateToIso, are copied unchanged.
  if (inner.size() >= 10 && inner[4] == '_' && inner[7] == '_') {
    std::string iso;
    if (dateToIso(inner, &iso)) return "'" + iso + "'";
  }
  return quoted;
}

// Makes three changes and copies everything else token by token. Single-quoted date escapes become
// ISO text. "+" becomes "||" when either nearest non-space neighbour is a quoted literal or a
// listed catalog column, so "table_name + 'x'" turns into "table_name || 'x'" while "1 + 2" stays.
// A bare TID becomes rowid, but "t.tid" keeps its name. The session is not used, and the result is
// always ok.
kvstandin::Status rewrite(const kvstandin::Session& session, const std::string& sql, std::string* out) {
  const std::vector<Token> all = tokens(sql);
  out->clear();
  // Steps left (-1) or right (+1) past space tokens. It returns null at either end of the
  // statement, so a "+" at the very start is judged on its right side only.
  auto neighbour = [&](size_t i, int step) -> const Token* {
    for (long j = long(i) + step; j >= 0 && j < long(all.size()); j += step)
      if (all[size_t(j)].kind != Token::space) return &all[size_t(j)];
    return nullptr;
  };
  for (size_t i = 0; i < all.size(); ++i) {
    const Token& token = all[i];
    if (token.kind == Token::quoted) {
      *out += isoLiteral(token.text);
      continue;
    }
    if (token.kind == Token::other && token.text == "+") {
      const Token* before = neighbour(i, -1);
      const Token* after = neighbour(i, 1);
      auto textual = [](const Token* t) {
        return t && (t->kind == Token::quoted || (t->kind == Token::word && isTextColumn(t->text)));
      };
      *out += textual(before) || textual(after) ? "||" : "+";
      continue;
    }
    // The comparison ignores case, so tid, TID and Tid are all treated alike.
    if (token.kind == Token::word && asciiUpper(token.text) == "TID") {
      const Token* before = neighbour(i, -1);
      // A preceding "." means the word is a qualified column name, which is left as written.
      if (!before || before->text != ".") {
        *out += "rowid";
        continue;
      }
    }
    *out += token.text;
  }
  return kvstandin::Status::ok();
}

// ---------------------------------------------------------------- functions

void resultText(sqlite3_context* context, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be destroyed as soon as this
  // returns.
  sqlite3_result_text(context, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
}

// Every checked function returns SQL NULL when any of its arguments is NULL.
bool anyNull(int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
  return false;
}

// Uses local time, in the same zero-padded form dateToIso writes, so stored dates and "now"
// compare as text.
std::string nowText(bool withTime) {
  const time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char out[64];
  if (withTime) {
    std::snprintf(out, sizeof(out), "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
  } else {
    std::snprintf(out, sizeof(out), "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  }
  return out;
}

// 'now' and 'today' are matched in any case. Any other text is passed to dateToIso in its original
// case, and a failure raises an SQL error instead of returning NULL.
void date(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(context);
  const std::string text = lower(sqliteArgText(argv[0]));
  if (text == "now") return resultText(context, nowText(true));
  if (text == "today") return resultText(context, nowText(false));
  std::string iso;
  if (!dateToIso(sqliteArgText(argv[0]), &iso))
    return sqlite3_result_error(context, "The text is not a valid date.", -1);
  resultText(context, iso);
}

// Takes (unit, date). A date without a time scans only three fields, so its hour, minute and
// second read as 0. Quarter is (month - 1) / 3 + 1: month 7 gives 6 / 3 + 1 = 3. An unit outside
// the map raises an error.
void datePart(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(context);
  std::string iso;
  if (!dateToIso(sqliteArgText(argv[1]), &iso))
    return sqlite3_result_error(context, "The text is not a valid date.", -1);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::sscanf(iso.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
  // The unit is lower-cased, so 'YEAR' and 'year' both work.
  const std::string unit = lower(sqliteArgText(argv[0]));
  const std::map<std::string, int> parts = {{"year", year},   {"month", month},   {"day", day},
                                            {"hour", hour},   {"minute", minute}, {"second", second},
                                            {"quarter", (month - 1) / 3 + 1}};
  auto found = parts.find(unit);
  if (found == parts.end()) return sqlite3_result_error(context, "Unknown date part.", -1);
  sqlite3_result_int(context, found->second);
}

// Every letter of the drivers' Windows-1252.
void lowercase(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(context);
  resultText(context, kvstandin::windows1252Lower(sqliteArgText(argv[0])));
}

void uppercase(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(context);
  resultText(context, kvstandin::windows1252Upper(sqliteArgText(argv[0])));
}

void concat(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(context);
  // Always takes exactly two arguments, each read as text.
  resultText(context, sqliteArgText(argv[0]) + sqliteArgText(argv[1]));
}

// Counts bytes. A count of zero or less gives ''. substr clamps a count past the end, so
// left('abc', 9) gives 'abc'.
void left(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(context);
  const std::string text = sqliteArgText(argv[0]);
  const long count = long(sqlite3_value_int64(argv[1]));
  resultText(context, count <= 0 ? std::string() : text.substr(0, size_t(count)));
}

// Counts bytes from the end: right('abcde', 2) gives 'de'. A count at or past the size gives the
// whole text, and zero or less gives ''.
void right(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(context);
  const std::string text = sqliteArgText(argv[0]);
  const long count = long(sqlite3_value_int64(argv[1]));
  if (count <= 0) return resultText(context, std::string());
  resultText(context, size_t(count) >= text.size() ? text : text.substr(text.size() - size_t(count)));
}

// Strips trailing blanks only; leading blanks and trailing tabs stay.
void trim(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(context);
  std::string text = sqliteArgText(argv[0]);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  resultText(context, text);
}

// locate(text, part): the 1-based place of part, or the size of text + 1.
void locate(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(context);
  const std::string text = sqliteArgText(argv[0]), part = sqliteArgText(argv[1]);
  // An empty part is found at 0 and so gives 1. For example, locate('abc', 'c') gives 3 and
  // locate('abc', 'x') gives 4.
  const size_t found = text.find(part);
  sqlite3_result_int64(context, found == std::string::npos ? (long long)(text.size() + 1) : (long long)(found + 1));
}

void size(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(context);
  // The byte count of the argument's text form, trailing blanks included.
  sqlite3_result_int64(context, (long long)sqliteArgText(argv[0]).size());
}

void naturalLog(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(context);
  // Text that does not read as a number converts to 0.0 and so lands in the error branch below.
  const double value = sqlite3_value_double(argv[0]);
  if (value <= 0) return sqlite3_result_error(context, "The logarithm of a number not above 0.", -1);
  sqlite3_result_double(context, std::log(value));
}

void username(sqlite3_context* context, int, sqlite3_value**) {
  // The user name is folded by the server's dbNameCase setting when a server is set; otherwise it
  // is returned as stored.
  resultText(context, currentServer ? foldName(*currentServer, currentUser) : currentUser);
}

void kvSetting(sqlite3_context* context, int, sqlite3_value** argv) {
  // Takes (key, fallback) and returns the current server's setting or the fallback.
  resultText(context, setting(sqliteArgText(argv[0]), sqliteArgText(argv[1])));
}

void kvFold(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(context);
  resultText(context, currentServer ? foldName(*currentServer, sqliteArgText(argv[0])) : sqliteArgText(argv[0]));
}

// The owner and the name of a table whose SQLite name may be "owner.name".
void kvOwner(sqlite3_context* context, int, sqlite3_value** argv) {
  // The text before the first dot is the owner: "o.t" gives "o". A name with no dot belongs to the
  // current thread's user.
  const std::string name = sqliteArgText(argv[0]);
  const size_t dot = name.find('.');
  resultText(context, dot == std::string::npos ? currentUser : name.substr(0, dot));
}

void kvName(sqlite3_context* context, int, sqlite3_value** argv) {
  const std::string name = sqliteArgText(argv[0]);
  // The text after the first dot, so "o.t" gives "t"; a name with no dot is returned whole.
  const size_t dot = name.find('.');
  resultText(context, dot == std::string::npos ? name : name.substr(dot + 1));
}

// A declared type in Ingres terms.
struct IngresType {
  // The code reads -1 for a type this mapping does not know.
  int code;       // -1: unknown to iicolumns
  // For the integer and float families this is a byte width; for CHAR and VARCHAR it is the
  // declared length.
  int length;
  std::string name;
};

// Matches the parsed base name exactly against fixed spellings. CHAR with no length gets 1, and
// VARCHAR or TEXT with no length gets 2000. A bare INT keeps code -1 with length 4, so iicolumns
// shows it as unknown while describeColumn still treats it as a 4-byte integer. Any other base
// keeps its own name, code -1, and its first size or 0.
IngresType ingresType(const kvstandin::DeclaredType& declared) {
  const std::string& base = declared.base;
  const int first = declared.first;
  if (base == "INTEGER" || base == "INTEGER4" || base == "INT4") return {30, 4, "INTEGER"};
  if (base == "SMALLINT" || base == "INTEGER2" || base == "INT2") return {30, 2, "SMALLINT"};
  if (base == "INTEGER1" || base == "TINYINT" || base == "INT1") return {30, 1, "INTEGER1"};
  if (base == "FLOAT" || base == "FLOAT8" || base == "DOUBLE" || base == "DOUBLE PRECISION") return {31, 8, "FLOAT"};
  if (base == "FLOAT4" || base == "REAL") return {31, 4, "FLOAT4"};
  if (base == "CHAR" || base == "C" || base == "CHARACTER") return {20, first > 0 ? first : 1, "CHAR"};
  if (base == "VARCHAR" || base == "TEXT") return {21, first > 0 ? first : 2000, "VARCHAR"};
  if (base == "DATE") return {3, 12, "DATE"};
  if (base == "MONEY") return {5, 8, "MONEY"};
  if (base == "INT") return {-1, 4, "INT"};
  return {-1, first > 0 ? first : 0, base};
}

void kvIngType(sqlite3_context* context, int, sqlite3_value** argv) {
  // The three kv_ing_ functions parse the declared type text again on every call, one row at a
  // time, for the iicolumns view.
  sqlite3_result_int(context, ingresType(kvstandin::DeclaredType::parse(sqliteArgText(argv[0]))).code);
}
void kvIngLength(sqlite3_context* context, int, sqlite3_value** argv) {
  sqlite3_result_int(context, ingresType(kvstandin::DeclaredType::parse(sqliteArgText(argv[0]))).length);
}
void kvIngName(sqlite3_context* context, int, sqlite3_value** argv) {
  resultText(context, ingresType(kvstandin::DeclaredType::parse(sqliteArgText(argv[0]))).name);
}

// Registers the Windows-1252 case functions first and stops if that fails. Then each table entry
// is registered without user data. On the first failure it returns -39000 naming the function, and
// entries registered before it stay registered. A function registered with the same name and
// argument count replaces SQLite's built-in, so one-argument date and trim here take over from
// SQLite's own.
kvstandin::Status registerFunctions(sqlite3* db) {
  kvstandin::Status cased = kvstandin::registerWindows1252Case(db);
  if (!cased.isOk()) return cased;
  struct Function {
    const char* name;
    int arguments;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
    // False for the functions that read the clock or the thread's current server and user. Only
    // deterministic functions may be used by SQLite in indexes and have repeated calls factored
    // out.
    bool deterministic;
  };
  static const Function functions[] = {
      {"date", 1, date, false},           {"date_part", 2, datePart, false}, {"lowercase", 1, lowercase, true},
      {"uppercase", 1, uppercase, true},  {"concat", 2, concat, true},       {"left", 2, left, true},
      {"right", 2, right, true},          {"trim", 1, trim, true},           {"locate", 2, locate, true},
      {"size", 1, size, true},            {"log", 1, naturalLog, true},      {"username", 0, username, false},
      {"kv_setting", 2, kvSetting, false}, {"kv_fold", 1, kvFold, false},    {"kv_owner", 1, kvOwner, false},
      {"kv_name", 1, kvName, true},       {"kv_ing_type", 1, kvIngType, true}, {"kv_ing_length", 1, kvIngLength, true},
      {"kv_ing_name", 1, kvIngName, true},
  };
  for (const Function& f : functions) {
    const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
    if (sqlite3_create_function_v2(db, f.name, f.arguments, flags, nullptr, f.call, nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
      kvstandin::ServerError error;
      error.number = -39000;
      error.text = std::string("The function ") + f.name + " cannot be registered.";
      return kvstandin::Status::serverError(error);
    }
  }
  return kvstandin::Status::ok();
}

// ---------------------------------------------------------------- catalog

kvstandin::CatalogSchema catalog() {
  // Lists the main schema's objects and leaves out SQLite's own sqlite_ tables.
  const std::string tables = " FROM pragma_table_list AS t WHERE t.schema='main' AND t.name NOT LIKE 'sqlite_%'";
  // The index of a constraint (a primary key, a unique column) bears the
  // server's name of it, "$", the table's name, "_u" and a number; a
  // primary key that is one INTEGER column is SQLite's rowid, which SQLite
  // lists no index for, and still has its index.
  const std::string indexName =
      "kv_fold(CASE i.origin WHEN 'c' THEN i.name ELSE '$' || kv_name(t.name) || '_u' || printf('%08d', i.seq + 1) "
      "END)";
  // Its number 00000000 sits below every synthesized seq + 1, which starts at 00000001, so the
  // rowid key's index name never clashes with another constraint index of the same table. For
  // table t it reads "$t_u00000000", then folded.
  const std::string keyName = "kv_fold('$' || kv_name(t.name) || '_u00000000')";
  const std::string rowidKey = kvstandin::rowidKeyCondition("t.name");
  // One row for each index SQLite lists on each ordinary table, with i.origin telling CREATE INDEX
  // ('c') apart from constraint indexes.
  const std::string withIndexes = " FROM pragma_table_list AS t, pragma_index_list(t.name, 'main') AS i "
                                  "WHERE t.schema='main' AND t.type='table' AND t.name NOT LIKE 'sqlite_%'";
  // One row for each table with a pk = 1 column that meets rowidKey, standing in for the key index
  // SQLite does not list.
  const std::string withKey = " FROM pragma_table_list AS t, pragma_table_info(t.name, 'main') AS c "
                              "WHERE t.schema='main' AND t.type='table' AND t.name NOT LIKE 'sqlite_%' AND c.pk = 1 "
                              "AND " + rowidKey;
  // The views are created as TEMP, so they live in the connection's temp schema and are rebuilt
  // per connection.
  kvstandin::CatalogSchema schema;
  schema.name = "temp";
  // iitables joins four parts: tables and views (T/V), indexes (I), rowid keys (I), and the six
  // catalog views themselves as system rows owned by '$ingres'. iicolumns numbers columns from 1,
  // always reports scale 0, and includes views. iiindexes reports HASH only for a CREATE INDEX
  // whose name starts with "hash" in any case. iiindex_columns keeps only key columns (x.key = 1),
  // numbered from 1. The constants and capabilities come from server settings, with the defaults
  // shown.
  schema.statements = {
      "CREATE TEMP VIEW iitables AS "
      "SELECT kv_fold(kv_name(t.name)) AS table_name, kv_fold(kv_owner(t.name)) AS table_owner, "
      "CASE t.type WHEN 'view' THEN 'V' ELSE 'T' END AS table_type, 'U' AS system_use" + tables +
          " AND t.type IN ('table','view') "
          "UNION ALL SELECT " + indexName + ", kv_fold(kv_owner(t.name)), 'I', 'U'" + withIndexes +
          " UNION ALL SELECT " + keyName + ", kv_fold(kv_owner(t.name)), 'I', 'U'" + withKey +
          " UNION ALL SELECT kv_fold(v.column1), kv_fold('$ingres'), 'V', 'S' FROM (VALUES ('iitables'), "
          "('iicolumns'), ('iiindexes'), ('iiindex_columns'), ('iidbconstants'), ('iidbcapabilities')) AS v",
      "CREATE TEMP VIEW iicolumns AS "
      "SELECT kv_fold(kv_name(t.name)) AS table_name, kv_fold(kv_owner(t.name)) AS table_owner, "
      "kv_fold(c.name) AS column_name, kv_ing_name(c.type) AS column_datatype, "
      "kv_ing_type(c.type) AS column_ingdatatype, kv_ing_length(c.type) AS column_length, 0 AS column_scale, "
      "CASE WHEN c.\"notnull\" THEN 'N' ELSE 'Y' END AS column_nulls, c.cid + 1 AS column_sequence "
      "FROM pragma_table_list AS t, pragma_table_info(t.name, 'main') AS c WHERE t.schema='main' AND "
      "t.name NOT LIKE 'sqlite_%' AND t.type IN ('table','view')",
      "CREATE TEMP VIEW iiindexes AS "
      "SELECT " + indexName + " AS index_name, kv_fold(kv_owner(t.name)) AS index_owner, "
      "kv_fold(kv_name(t.name)) AS base_name, kv_fold(kv_owner(t.name)) AS base_owner, "
      "CASE WHEN i.origin = 'c' AND lower(i.name) LIKE 'hash%' THEN 'HASH' ELSE 'btree' END AS storage_structure, "
      "CASE WHEN i.\"unique\" THEN 'U' ELSE 'D' END AS unique_rule" + withIndexes +
          " UNION ALL SELECT " + keyName + ", kv_fold(kv_owner(t.name)), kv_fold(kv_name(t.name)), "
          "kv_fold(kv_owner(t.name)), 'btree', 'U'" + withKey,
      "CREATE TEMP VIEW iiindex_columns AS "
      "SELECT " + indexName + " AS index_name, kv_fold(kv_owner(t.name)) AS index_owner, kv_fold(x.name) AS "
      "column_name, x.seqno + 1 AS key_sequence, CASE WHEN x.\"desc\" THEN 'D' ELSE 'A' END AS sort_direction "
      "FROM pragma_table_list AS t, pragma_index_list(t.name, 'main') AS i, pragma_index_xinfo(i.name, 'main') AS x "
      "WHERE t.schema='main' AND t.type='table' AND t.name NOT LIKE 'sqlite_%' AND x.key = 1 "
      "UNION ALL SELECT " + keyName + ", kv_fold(kv_owner(t.name)), kv_fold(c.name), 1, 'A'" + withKey,
      "CREATE TEMP VIEW iiregistrations AS SELECT kv_fold('iistar_objects') AS object_name, "
      "kv_fold('$ingres') AS object_owner, 'T' AS object_type",
      "CREATE TEMP VIEW iidbconstants AS SELECT username() AS user_name, "
      "kv_fold(kv_setting('dba', 'ingdba')) AS dba_name",
      "CREATE TEMP VIEW iidbcapabilities AS SELECT 'DB_NAME_CASE' AS cap_capability, kv_setting('dbNameCase', 'LOWER') "
      "AS cap_value UNION ALL SELECT 'DBMS_TYPE', kv_setting('dbmsType', 'INGRES') UNION ALL "
      "SELECT 'COMMON/SQL_LEVEL', kv_setting('sqlLevel', '00605')",
  };
  return schema;
}

// ---------------------------------------------------------------- types and errors

// The catalog's columns, described as the server's CHAR and INTEGER columns.
bool catalogColumn(const std::string& name, kvstandin::Column* column) {
  struct Entry {
    const char* name;
    int type;
    int length;
  };
  // Only codes 20 and 30 appear here; each length is the width the catalog column is described
  // with.
  static const Entry entries[] = {
      {"table_name", 20, 32},       {"table_owner", 20, 32},     {"table_type", 20, 1},   {"system_use", 20, 1},
      {"column_name", 20, 32},      {"column_datatype", 20, 32}, {"column_ingdatatype", 30, 2},
      {"column_length", 30, 4},     {"column_scale", 30, 2},     {"column_nulls", 20, 1},
      {"column_sequence", 30, 2},   {"index_name", 20, 32},      {"index_owner", 20, 32}, {"base_name", 20, 32},
      {"base_owner", 20, 32},       {"storage_structure", 20, 16}, {"unique_rule", 20, 1},
      {"key_sequence", 30, 2},      {"sort_direction", 20, 1},   {"object_name", 20, 32}, {"object_owner", 20, 32},
      {"object_type", 20, 1},       {"cap_capability", 20, 32},  {"cap_value", 20, 32},   {"user_name", 20, 32},
      {"dba_name", 20, 32},
  };
  // Names are lower-cased first, so matching ignores case. On no match the column is left
  // untouched and false is returned.
  const std::string key = lower(name);
  for (const Entry& entry : entries) {
    if (key != entry.name) continue;
    column->type = entry.type;
    column->length = entry.length;
    return true;
  }
  return false;
}

// Decides in this order: rowid or tid as a 4-byte integer; a column with no declared base whose
// name is a catalog column; a known declared type; a bare INT. Anything left, including unknown
// declared types such as code -1, is judged by the kind of its first value. Precision and scale
// are set to -1 in every case.
void describeColumn(const kvstandin::DeclaredType& declared, kvstandin::Value::Kind firstValue,
                    kvstandin::Column* column) {
  column->precision = -1;
  column->scale = -1;
  if (lower(column->name) == "rowid" || lower(column->name) == "tid") {
    column->type = 30;
    column->length = 4;
    return;
  }
  if (declared.base.empty() && catalogColumn(column->name, column)) return;
  const IngresType type = ingresType(declared);
  if (type.code > 0) {
    column->type = type.code;
    column->length = type.length;
    return;
  }
  if (declared.base == "INT") {
    column->type = 30;
    column->length = 4;
    return;
  }
  // An expression: by its first value.
  switch (firstValue) {
    // An integer first value gives code 30 with length 4, matching INTEGER.
    case kvstandin::Value::Kind::Integer:
      column->type = 30;
      column->length = 4;
      break;
    case kvstandin::Value::Kind::Float:
      column->type = 31;
      column->length = 8;
      break;
    // Text, NULL and any other kind fall back to VARCHAR(2000).
    default:
      column->type = 21;
      column->length = 2000;
      break;
  }
}

// The SQLite offset is kept as the error position. Messages are sorted by classifySqliteFailure;
// anything unclassified keeps its message and gets -39000.
kvstandin::ServerError mapError(int code, const std::string& message, int offset) {
  kvstandin::ServerError error;
  error.position = offset;
  const kvstandin::SqliteFailureInfo failure = kvstandin::classifySqliteFailure(code, message);
  switch (failure.kind) {
    case kvstandin::SqliteFailure::UniqueKey:
    case kvstandin::SqliteFailure::NotNull:
      error.number = -30210;
      error.text = "The row breaks a rule of the table: " + message;
      break;
    case kvstandin::SqliteFailure::NoTable:
      error.number = -30100;
      // With no colon in the message, find gives npos and npos + 1 wraps to 0, so the whole
      // message is used.
      error.text = "Table does not exist: " + message.substr(message.find(':') + 1);
      break;
    case kvstandin::SqliteFailure::NoColumn:
      error.number = -30110;
      error.text = "Column does not exist: " + message.substr(message.find(':') + 1);
      break;
    case kvstandin::SqliteFailure::Exists:
      error.number = -30200;
      error.text = "The object already exists: " + message;
      break;
    case kvstandin::SqliteFailure::Syntax:
      error.number = -31000;
      error.text = "Syntax error: " + message;
      break;
    case kvstandin::SqliteFailure::ValueCount:
      error.number = -32000;
      error.text = "The INSERT gives " + std::to_string(failure.values) + " values for " +
                   std::to_string(failure.columns) + " columns.";
      break;
    case kvstandin::SqliteFailure::Busy:
      error.number = -49900;
      error.text = "The table is locked by another session.";
      break;
    default:
      error.number = -39000;
      error.text = message;
      break;
  }
  return error;
}

// What the server keeps of a value written into a column, or its refusal
// of it (the generic error of a data exception, -40200, with what was
// wrong as its text): a text written into a CHAR(n) or VARCHAR(n) column
// keeps its first n bytes, as Ingres 6.4 keeps it, without a warning; a
// number goes into an INTEGER1, SMALLINT or INTEGER column without its
// fraction, within -128..127, -32768..32767 or -2147483648..2147483647,
// and into a MONEY column to the cent, within +-999999999999.99; a text
// must read as a number for either; a DATE takes a date of the calendar
// in one of the server's forms (dd-mmm-yyyy, yyyy_mm_dd, yyyy-mm-dd, with
// or without hh:mm:ss), "now", "today", or the empty date ''.
const int32_t dataException = -40200;

// True for exactly the codes fitValue changes: CHAR, VARCHAR, the integer family, MONEY and DATE.
// FLOAT (31) and unknown types give false.
bool fitsColumn(const kvstandin::DeclaredType& declared) {
  const int code = ingresType(declared).code;
  return code == 20 || code == 21 || code == 30 || code == 5 || code == 3;
}

kvstandin::Status refuseValue(const std::string& text) {
  kvstandin::ServerError error;
  error.number = dataException;
  error.text = text;
  return kvstandin::Status::serverError(error);
}

// A value written into a number column as a decimal text; false when it is
// no number.
bool numberText(const kvstandin::Value& value, std::string* text) {
  using kvstandin::Value;
  // Integers convert exactly through to_string.
  if (value.kind == Value::Kind::Integer) {
    *text = std::to_string(value.integer);
    return true;
  }
  if (value.kind == Value::Kind::Float) {
    char out[64];
    // %.17g keeps enough digits to read the same double back. The text is still written for
    // infinity or NaN, but false is returned for them.
    std::snprintf(out, sizeof(out), "%.17g", value.real);
    *text = out;
    return std::isfinite(value.real);
  }
  *text = kvstandin::trimSpace(value.text());
  return !kvstandin::exactNumber(*text).isNull();
}

kvstandin::Status fitValue(const kvstandin::DeclaredType& declared, const kvstandin::Value& given,
                           kvstandin::Value* kept) {
  using kvstandin::Value;
  *kept = given;
  // NULL is kept as given for every column type.
  if (given.isNull()) return kvstandin::Status::ok();
  const IngresType type = ingresType(declared);
  switch (type.code) {
    case 20:
    case 21: {
      // Truncates by bytes with no error, so 'abcdef' into CHAR(3) keeps 'abc'. Numbers are cut
      // through their text form too.
      const size_t most = size_t(type.length);
      if (given.text().size() > most) *kept = Value::ofText(given.text().substr(0, most));
      return kvstandin::Status::ok();
    }
    case 30:
    case 5: {
      std::string text;
      if (!numberText(given, &text))
        return refuseValue("'" + given.text() + "' is no number for the " + type.name + " column.");
      if (type.code == 5) {
        // Money is rounded to the cent with std::round, which rounds halves away from zero: 0.125
        // gives 12.5 cents, then 13, so 0.13 is stored.
        const double money = std::strtod(text.c_str(), nullptr);
        if (std::fabs(money) > 999999999999.99)
          return refuseValue("Money value " + text + " is out of range (+-999999999999.99).");
        *kept = Value::ofFloat(std::round(money * 100) / 100);
        return kvstandin::Status::ok();
      }
      // The whole part, by its digits.
      const size_t point = text.find_first_of(".eE");
      std::string whole = point == std::string::npos ? text : text.substr(0, point);
      // An exponent has to be applied first, so "1e3" goes through strtod and trunc and prints as
      // "1000".
      if (point != std::string::npos && text.find_first_of("eE") != std::string::npos) {
        char out[64];
        std::snprintf(out, sizeof(out), "%.0f", std::trunc(std::strtod(text.c_str(), nullptr)));
        whole = out;
      }
      // ".5" leaves "" and "-.5" leaves "-", and both become "0".
      if (whole.empty() || whole == "-" || whole == "+") whole = "0";
      // Length 1 bounds INTEGER1, length 2 bounds SMALLINT, and any other length bounds INTEGER.
      // For example, "32768" into a SMALLINT is above "32767" and is refused, while "-32768" fits.
      const char* const most = type.length == 1 ? "127" : type.length == 2 ? "32767" : "2147483647";
      const char* const least = type.length == 1 ? "-128" : type.length == 2 ? "-32768" : "-2147483648";
      if (kvstandin::compareDecimalTexts(whole, most) > 0 || kvstandin::compareDecimalTexts(whole, least) < 0)
        return refuseValue("Integer overflow: " + text + " does not fit the " + type.name + " column.");
      *kept = Value::ofInteger(std::strtoll(whole.c_str(), nullptr, 10));
      return kvstandin::Status::ok();
    }
    case 3: {
      // Only text is accepted; an integer or a float is refused even if it looks like a date.
      if (given.kind != Value::Kind::Text) return refuseValue("A number is no date.");
      const std::string text = kvstandin::trimSpace(given.text());
      const std::string word = lower(text);
      // Blank or all-space text is accepted. It is kept exactly as given, untrimmed, since kept
      // was set to given above.
      if (text.empty()) return kvstandin::Status::ok();
      if (word == "now" || word == "today") {
        *kept = Value::ofText(nowText(word == "now"));
        return kvstandin::Status::ok();
      }
      std::string iso;
      if (!dateToIso(text, &iso)) return refuseValue("'" + text + "' is no valid date.");
      *kept = Value::ofText(iso);
      return kvstandin::Status::ok();
    }
    // FLOAT and unknown types keep the value unchanged.
    default: return kvstandin::Status::ok();
  }
}

}  // namespace

// Only the pointer is stored. The server must stay valid while this thread runs statements that
// call the functions reading it.
void setCurrent(const kvstandin::Server* server, const std::string& user) {
  currentServer = server;
  currentUser = user;
}

std::string foldName(const kvstandin::Server& server, const std::string& name) {
  // The setting is upper-cased before comparing, so "upper" works too. Its default is LOWER.
  const std::string nameCase = asciiUpper(server.settingOr("dbNameCase", "LOWER"));
  if (nameCase == "UPPER") return asciiUpper(name);
  if (nameCase == "LOWER") return lower(name);
  // Any other setting value leaves the name as given.
  return name;
}

bool dateToIso(const std::string& given, std::string* iso) {
  std::string text = given;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool withTime = false;
  char monthName[4] = {0};
  // The first form is yyyy-mm-dd or yyyy_mm_dd, found by the separators at positions 4 and 7. The
  // separators are made '-' so one format reads both.
  if (text.size() >= 10 && (text[4] == '-' || text[4] == '_') && (text[7] == '-' || text[7] == '_')) {
    std::string normal = text;
    normal[4] = normal[7] = '-';
    const int read = std::sscanf(normal.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &year, &month, &day, &hour, &minute,
                                 &second);
    // The scan must read a whole date or a whole date and time: a scan that stops after one to
    // five fields, or reads none, is refused.
    if (read != 3 && read != 6) return false;
    withTime = read == 6;
  } else if (text.size() >= 11 && text[2] == '-' && text[6] == '-') {
    // %3c reads exactly three bytes without a terminator; the zero-filled monthName supplies it.
    const int read = std::sscanf(text.c_str(), "%2d-%3c-%4d %2d:%2d:%2d", &day, monthName, &year, &hour, &minute,
                                 &second);
    if (read != 3 && read != 6) return false;
    withTime = read == 6;
    const std::string name = lower(monthName);
    const char* found = std::strstr(months, name.c_str());
    // The offset must be a multiple of 3 so a match cannot span two months: "anf" occurs inside
    // "janfeb" at offset 1 and is refused. "Feb" is lowered to "feb", found at 3, and gives month
    // 3 / 3 + 1 = 2.
    if (name.size() != 3 || !found || (found - months) % 3) return false;
    month = int(found - months) / 3 + 1;
  } else {
    return false;
  }
  // Each field is checked against the calendar. The day limit comes from daysInMonth for that year
  // and month.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > kvstandin::daysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 || second < 0)
    return false;
  char out[96];
  if (withTime) {
    std::snprintf(out, sizeof(out), "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  } else {
    std::snprintf(out, sizeof(out), "%04d-%02d-%02d", year, month, day);
  }
  *iso = out;
  return true;
}

// The input is checked and normalised through dateToIso first, so any accepted form works. The
// output is dd-mmm-yyyy with the lower-case month from months: month 2 starts at offset 3, so
// "feb". The time is added only when the input had one.
bool isoToIngres(const std::string& iso, std::string* text) {
  std::string normal;
  if (!dateToIso(iso, &normal)) return false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  const int read = std::sscanf(normal.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
  char out[96];
  if (read == 6) {
    std::snprintf(out, sizeof(out), "%02d-%.3s-%04d %02d:%02d:%02d", day, months + (month - 1) * 3, year, hour,
                  minute, second);
  } else {
    std::snprintf(out, sizeof(out), "%02d-%.3s-%04d", day, months + (month - 1) * 3, year);
  }
  *text = out;
  return true;
}

// Bundles this dialect's rewrite, functions, catalog views, column description, error mapping and
// value fitting into one hooks value. The catalog statements are built anew on each call.
kvstandin::SqliteHooks ingresHooks() {
  kvstandin::SqliteHooks hooks;
  hooks.rewrite = rewrite;
  hooks.registerFunctions = registerFunctions;
  hooks.catalogs.push_back(catalog());
  hooks.describeColumn = describeColumn;
  hooks.mapError = mapError;
  hooks.fitsColumn = fitsColumn;
  hooks.fitValue = fitValue;
  return hooks;
}

}  // namespace ing4standin
