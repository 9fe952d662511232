// The Oracle dialect over SQLite; see or7_standin_sqlite.h.
#include "tests/standins/oracle/or7_standin_sqlite.h"

#include "tests/standins/core/standin_column_fit.h"
#include "tests/standins/core/standin_dialect.h"
#include "tests/standins/core/standin_session.h"
#include "tests/standins/core/standin_sql_text.h"
#include "tests/standins/oracle/or7_library.h"
#include "tests/standins/oracle/or7_standin_formats.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace or7standin {

namespace {

using kvstandin::asciiUpper;
using kvstandin::quotedRunEnd;
using kvstandin::sqlQuote;
using kvstandin::sqliteArgText;

// Holds the user that kv_user() reports, set by setCurrentUser. Each thread has its own copy,
// empty until set, so on a thread that never set it the dictionary views show an empty owner.
thread_local std::string currentUser;

// These are the characters of an unquoted identifier or keyword, including the '$' and '#' Oracle
// names may hold. A run of them is one word for rewrite.
bool wordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#';
}

// SYSDATE and USER become values; FOR UPDATE ... goes (SQLite locks the
// whole database anyway).
kvstandin::Status rewrite(const kvstandin::Session& session, const std::string& sql, std::string* out) {
  // previous holds the last word seen, uppercased. A quoted run or any character other than blanks
  // and line ends clears it, so FOR and UPDATE match only as neighbours separated by white space,
  // in any letter case.
  out->clear();
  std::string previous;
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    // Quoted runs, strings and quoted names alike, are copied whole, so SYSDATE or USER inside
    // quotes stays as written.
    if (c == '\'' || c == '"') {
      const size_t end = quotedRunEnd(sql, i);
      out->append(sql, i, end - i);
      i = end;
      previous.clear();
      continue;
    }
    if (wordChar(c) && (i == 0 || !wordChar(sql[i - 1]))) {
      size_t end = i;
      while (end < sql.size() && wordChar(sql[end])) ++end;
      const std::string word = asciiUpper(sql.substr(i, end - i));
      // A name after a dot, such as t.USER, is a column of that name and is left alone.
      const bool qualified = i > 0 && sql[i - 1] == '.';
      if (word == "UPDATE" && previous == "FOR") {
        // Drop "FOR UPDATE" and what follows it.
        size_t cut = out->size();
        while (cut > 0 && (*out)[cut - 1] == ' ') --cut;
        // Everything from FOR on is dropped, so "SELECT a FROM t FOR UPDATE OF a NOWAIT" leaves
        // "SELECT a FROM t ". Only the keyword is erased; the blank before it stays.
        if (cut >= 3) out->erase(cut - 3);
        return kvstandin::Status::ok();
      }
      // SYSDATE becomes a call evaluated when the statement runs. USER becomes the session user as
      // an upper-case string literal, fixed at rewrite time, unless a '(' follows at once.
      if (!qualified && word == "SYSDATE") {
        *out += "kv_sysdate()";
      } else if (!qualified && word == "USER" && (end >= sql.size() || sql[end] != '(')) {
        *out += sqlQuote(asciiUpper(session.user()));
      } else {
        out->append(sql, i, end - i);
      }
      previous = word;
      i = end;
      continue;
    }
    *out += c;
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') previous.clear();
    ++i;
  }
  return kvstandin::Status::ok();
}

// ---------------------------------------------------------------- functions

// A date value: the text "YYYY-MM-DD HH:MM:SS" the stand-in stores.
bool parseDate(const std::string& text, struct tm* out) {
  unsigned char bytes[7];
  // dateFromText does the checking, so any text it refuses is no date here. The accepted bytes are
  // then spread into the tm fields, undoing its +100 and +1 offsets.
  if (dateFromText(text, bytes)) return false;
  std::memset(out, 0, sizeof(*out));
  out->tm_year = (bytes[0] - 100) * 100 + (bytes[1] - 100) - 1900;
  out->tm_mon = bytes[2] - 1;
  out->tm_mday = bytes[3];
  out->tm_hour = bytes[4] - 1;
  out->tm_min = bytes[5] - 1;
  out->tm_sec = bytes[6] - 1;
  out->tm_isdst = -1;
  // The round trip through timegm and gmtime_r in UTC fills tm_wday and tm_yday, which toChar's
  // FMDAY, D, DDD and WW formats read. Using UTC keeps a daylight-saving change from moving the
  // hour.
  time_t t = timegm(out);
  gmtime_r(&t, out);
  return true;
}

std::string formatDate(const struct tm& t) {
  char out[96];
  std::snprintf(out, sizeof(out), "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return out;
}

void resultText(sqlite3_context* context, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, since text is often a temporary that is gone
  // when this returns.
  sqlite3_result_text(context, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
}

void sysdate(sqlite3_context* context, int, sqlite3_value**) {
  const time_t now = time(nullptr);
  struct tm t;
  // SYSDATE is local time, while parseDate works in UTC. formatDate gives it the same text form
  // that stored dates have.
  localtime_r(&now, &t);
  resultText(context, formatDate(t));
}

void kvUser(sqlite3_context* context, int, sqlite3_value**) { resultText(context, asciiUpper(currentUser)); }

// TO_DATE(text, format): the formats the driver's escapes write.
void toDate(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  const std::string text = sqliteArgText(argv[0]);
  // With one argument, the text is read as the full stored form.
  const std::string format = argc > 1 ? asciiUpper(sqliteArgText(argv[1])) : "YYYY-MM-DD HH24:MI:SS";
  int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  std::string value;
  if (format == "HH24:MI:SS" && std::sscanf(text.c_str(), "%d:%d:%d", &a, &b, &c) == 3) {
    // A time alone falls on the first day of the current month.
    const time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char out[96];
    std::snprintf(out, sizeof(out), "%04d-%02d-01 %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, a, b, c);
    value = out;
  } else if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &a, &b, &c, &d, &e, &f) >= 3) {
    char out[96];
    std::snprintf(out, sizeof(out), "%04d-%02d-%02d %02d:%02d:%02d", a, b, c, d, e, f);
    value = out;
  }
  unsigned char bytes[7];
  // The rebuilt text is checked as a stored date would be, so an hour of 25 returns the server's
  // hour code. Text matching neither form returns the format code.
  const int32_t refused = value.empty() ? int32_t(or7lib::codeDateFormat) : dateFromText(value, bytes);
  if (refused) return kvstandin::resultServerError(context, serverError(refused));
  resultText(context, value);
}

// TO_CHAR(date, format) for the date formats of the driver's escapes;
// TO_CHAR(number) as text.
void toChar(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  if (argc < 2) {
    // With one argument, TO_CHAR returns its argument's text unchanged, whether it is a number or
    // not.
    resultText(context, sqliteArgText(argv[0]));
    return;
  }
  struct tm t;
  if (!parseDate(sqliteArgText(argv[0]), &t)) {
    return kvstandin::resultServerError(context, serverError(or7lib::codeDateFormat));
  }
  static const char* const days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
  const std::string format = asciiUpper(sqliteArgText(argv[1]));
  char out[96];
  // FMDAY and FMMONTH give full English names. The numeric formats print the number without zero
  // padding, so DD of the fifth day is "5". An unknown format falls back to the whole date text.
  if (format == "FMDAY") {
    resultText(context, days[t.tm_wday]);
  } else if (format == "FMMONTH") {
    resultText(context, months[t.tm_mon]);
  } else {
    // D counts Sunday as 1. WW counts seven-day steps from the first day of the year, so days 1 to
    // 7 are week 1 and day 8 starts week 2.
    int value = 0;
    if (format == "DD") value = t.tm_mday;
    else if (format == "D") value = t.tm_wday + 1;
    else if (format == "DDD") value = t.tm_yday + 1;
    else if (format == "HH24") value = t.tm_hour;
    else if (format == "MI") value = t.tm_min;
    else if (format == "MM") value = t.tm_mon + 1;
    else if (format == "Q") value = t.tm_mon / 3 + 1;
    else if (format == "SS") value = t.tm_sec;
    else if (format == "WW") value = t.tm_yday / 7 + 1;
    else if (format == "YYYY") value = t.tm_year + 1900;
    else return resultText(context, formatDate(t));
    std::snprintf(out, sizeof(out), "%d", value);
    resultText(context, out);
  }
}

void toNumber(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  const std::string text = sqliteArgText(argv[0]);
  std::string bytes;
  // numberFromText only decides whether the text is a number; its bytes are not used. A text that
  // strtoll reads to its end, such as "42", becomes an integer, while "1e3", "2.5" or one with
  // trailing blanks becomes a double.
  if (!numberFromText(text, &bytes)) {
    return kvstandin::resultServerError(context, serverError(or7lib::codeInvalidNumber));
  }
  char* end = nullptr;
  const long long whole = std::strtoll(text.c_str(), &end, 10);
  if (end && *end == 0) return sqlite3_result_int64(context, whole);
  sqlite3_result_double(context, std::strtod(text.c_str(), nullptr));
}

void nvl(sqlite3_context* context, int, sqlite3_value** argv) {
  sqlite3_result_value(context, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
}

void trunc(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const int type = sqlite3_value_type(argv[0]);
  if (type == SQLITE_NULL) return sqlite3_result_null(context);
  // Any TEXT argument is taken as a date and cut to midnight of its day. Text that is no date is
  // refused with the date-format code rather than read as a number.
  if (type == SQLITE_TEXT) {
    // A date: its day.
    struct tm t;
    if (!parseDate(sqliteArgText(argv[0]), &t)) {
      return kvstandin::resultServerError(context, serverError(or7lib::codeDateFormat));
    }
    t.tm_hour = t.tm_min = t.tm_sec = 0;
    return resultText(context, formatDate(t));
  }
  const double places = argc > 1 ? sqlite3_value_double(argv[1]) : 0;
  const double scale = std::pow(10.0, places);
  // Truncation is toward zero at the given number of decimal places. trunc(12.345, 1) is
  // trunc(123.45)/10 = 12.3, and trunc(-7.9) is -7.
  const double value = std::trunc(sqlite3_value_double(argv[0]) * scale) / scale;
  // With no places after the point the result is whole. Below 9e15, which is under 2^53 where a
  // double still holds every integer, it is returned as an integer; otherwise as a double.
  if (places <= 0 && std::fabs(value) < 9e15) return sqlite3_result_int64(context, (long long)value);
  sqlite3_result_double(context, value);
}

void ln(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  const double value = sqlite3_value_double(argv[0]);
  // Zero and negative arguments get the argument-out-of-range code rather than NaN or -infinity.
  if (value <= 0) {
    return kvstandin::resultServerError(context, serverError(or7lib::codeArgumentRange));
  }
  sqlite3_result_double(context, std::log(value));
}

void ceil(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  const double value = std::ceil(sqlite3_value_double(argv[0]));
  // The result is rounded up and always returned as an integer, so ceil(-1.5) is -1.
  sqlite3_result_int64(context, (long long)value);
}

// INSTR(text, part[, start]): 1-based position of part, 0 when absent.
void instr(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(context);
  const std::string text = sqliteArgText(argv[0]), part = sqliteArgText(argv[1]);
  // Positions are byte offsets in the text. A start below 1 counts as 1, and a start more than one
  // past the end finds nothing. For example, instr('abcabc', 'c', 4) searches from offset 3 and
  // returns 6.
  long start = argc > 2 ? long(sqlite3_value_int64(argv[2])) : 1;
  if (start < 1) start = 1;
  const size_t found = size_t(start - 1) <= text.size() ? text.find(part, size_t(start - 1)) : std::string::npos;
  sqlite3_result_int64(context, found == std::string::npos ? 0 : (long long)(found + 1));
}

// The parts of a declared type for the dictionary views.
void typeBase(sqlite3_context* context, int, sqlite3_value** argv) {
  const kvstandin::DeclaredType type = kvstandin::DeclaredType::parse(sqliteArgText(argv[0]));
  std::string base = type.base;
  // SQLite-style and ANSI names are reported under the Oracle name. Any other base, DATE or CHAR
  // for example, passes as declared, and an empty base reads as VARCHAR2.
  if (base == "INTEGER" || base == "INT" || base == "SMALLINT" || base == "NUMERIC" || base == "DECIMAL")
    base = "NUMBER";
  if (base == "TEXT" || base == "VARCHAR") base = "VARCHAR2";
  if (base == "REAL" || base == "DOUBLE") base = "FLOAT";
  if (base == "BLOB") base = "LONG RAW";
  resultText(context, base.empty() ? "VARCHAR2" : base);
}
void typeLength(sqlite3_context* context, int, sqlite3_value** argv) {
  const kvstandin::DeclaredType type = kvstandin::DeclaredType::parse(sqliteArgText(argv[0]));
  // 22 and 7 are the byte lengths describeColumn reports for NUMBER and DATE. Other types report
  // their declared first size when it is 0 or more, and 0 otherwise.
  if (type.base == "NUMBER" || type.base == "INTEGER" || type.base == "INT") return sqlite3_result_int(context, 22);
  if (type.base == "DATE") return sqlite3_result_int(context, 7);
  if (type.first >= 0) return sqlite3_result_int(context, type.first);
  sqlite3_result_int(context, 0);
}
void typePrecision(sqlite3_context* context, int, sqlite3_value** argv) {
  const kvstandin::DeclaredType type = kvstandin::DeclaredType::parse(sqliteArgText(argv[0]));
  if (type.base == "INTEGER" || type.base == "INT") return sqlite3_result_int(context, 38);
  if ((type.base == "NUMBER" || type.base == "DECIMAL" || type.base == "NUMERIC") && type.first >= 0)
    return sqlite3_result_int(context, type.first);
  sqlite3_result_null(context);
}
void typeScale(sqlite3_context* context, int, sqlite3_value** argv) {
  const kvstandin::DeclaredType type = kvstandin::DeclaredType::parse(sqliteArgText(argv[0]));
  // INTEGER and INT read as precision 38 with scale 0. NUMBER with a precision but no scale reads
  // as scale 0, and NUMBER with no precision has NULL precision and scale.
  if (type.base == "INTEGER" || type.base == "INT") return sqlite3_result_int(context, 0);
  if ((type.base == "NUMBER" || type.base == "DECIMAL" || type.base == "NUMERIC") && type.first >= 0)
    return sqlite3_result_int(context, type.second >= 0 ? type.second : 0);
  sqlite3_result_null(context);
}

// The name the server gives the index of an unnamed unique constraint,
// SYS_C and seven digits (here from the table's and SQLite's index's
// names, so that it stays the same).
void sysName(sqlite3_context* context, int, sqlite3_value** argv) {
  uint32_t hash = 2166136261u;
  // This is 32-bit FNV-1a over "table.index", reduced to seven decimal digits. It depends on the
  // names alone, so all_indexes and all_ind_columns agree and the name stays the same from run to
  // run.
  for (const char c : sqliteArgText(argv[0]) + "." + sqliteArgText(argv[1])) hash = (hash ^ uint8_t(c)) * 16777619u;
  char out[16];
  std::snprintf(out, sizeof(out), "SYS_C%07u", unsigned(hash % 10000000u));
  resultText(context, out);
}

kvstandin::Status registerFunctions(sqlite3* db) {
  // UPPER and LOWER of every letter of the drivers' Windows-1252.
  kvstandin::Status cased = kvstandin::registerWindows1252Case(db);
  if (!cased.isOk()) return cased;
  struct Function {
    const char* name;
    int arguments;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
  };
  // A function with optional arguments is listed once per argument count, since SQLite keys
  // functions on name and count. kv_sysdate and kv_user are left non-deterministic so SQLite does
  // not treat their results as constant.
  static const Function functions[] = {
      {"kv_sysdate", 0, sysdate, false}, {"kv_user", 0, kvUser, false},   {"to_date", 1, toDate, true},
      {"to_date", 2, toDate, true},      {"to_char", 1, toChar, true},     {"to_char", 2, toChar, true},
      {"to_number", 1, toNumber, true},  {"nvl", 2, nvl, true},            {"trunc", 1, trunc, true},
      {"trunc", 2, trunc, true},         {"ln", 1, ln, true},              {"ceil", 1, ceil, true},
      {"instr", 2, instr, true},         {"instr", 3, instr, true},        {"kv_type_base", 1, typeBase, true},
      {"kv_type_length", 1, typeLength, true}, {"kv_type_precision", 1, typePrecision, true},
      {"kv_type_scale", 1, typeScale, true},  {"kv_sys_name", 2, sysName, true},
  };
  for (const Function& f : functions) {
    const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
    // Registration stops at the first failure and reports it as an ORA-00600 error naming the
    // function. Functions registered before it stay registered.
    if (sqlite3_create_function_v2(db, f.name, f.arguments, flags, nullptr, f.call, nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
      kvstandin::ServerError error;
      error.number = 600;
      error.text = std::string("ORA-00600: cannot register ") + f.name;
      return kvstandin::Status::serverError(error);
    }
  }
  return kvstandin::Status::ok();
}

// ---------------------------------------------------------------- dictionary

kvstandin::CatalogSchema dictionary() {
  // Every view reads the main database's tables through the pragma
  // functions (a view may not name another database's tables).
  const std::string from = " FROM pragma_table_list AS t";
  // Only the main schema's tables and views count, without SQLite's own sqlite_ tables. Every view
  // below joins this FROM and WHERE.
  const std::string where = " WHERE t.schema='main' AND t.name NOT LIKE 'sqlite_%'";
  // These 13 names each get a dba_ view over the all_ view of the same name. A view added to the
  // statements needs its name here too to get its dba_ twin.
  const char* const names[] = {"users",   "db_links",    "catalog",     "tab_comments", "synonyms",
                               "tab_columns", "col_comments", "indexes", "ind_columns",  "tables",
                               "constraints", "cons_columns", "objects"};
  // The index of a table's primary key bears the constraint's name (the
  // name SQLPrimaryKeys gives), an unnamed unique constraint's a name of
  // the server's SYS_Cnnnnnnn; a key that is one INTEGER column is
  // SQLite's rowid, which SQLite lists no index for, and still has its
  // index.
  const std::string indexName =
      "CASE i.origin WHEN 'pk' THEN 'PK_' || upper(t.name) WHEN 'u' THEN kv_sys_name(t.name, i.name) "
      "ELSE upper(i.name) END";
  const std::string rowidKey = kvstandin::rowidKeyCondition("t.name");
  kvstandin::CatalogSchema schema;
  schema.name = "sys";
  // all_tab_comments reads all_catalog and all_col_comments reads all_tab_columns. all_constraints
  // and all_cons_columns list primary keys only, under the same PK_ name the key's index has.
  // db_links, synonyms and objects are empty views that still have their columns. Owners come from
  // kv_user(), so every row shows the current thread's user.
  schema.statements = {
      "CREATE VIEW sys.all_users AS SELECT kv_user() AS username",
      "CREATE VIEW sys.all_db_links AS SELECT NULL AS owner, NULL AS db_link WHERE 0",
      "CREATE VIEW sys.all_catalog AS SELECT kv_user() AS owner, upper(t.name) AS table_name, "
      "CASE t.type WHEN 'view' THEN 'VIEW' ELSE 'TABLE' END AS table_type" + from + where +
          " AND t.type IN ('table','view')",
      "CREATE VIEW sys.all_tab_comments AS SELECT owner, table_name, table_type, NULL AS comments "
      "FROM sys.all_catalog",
      "CREATE VIEW sys.all_synonyms AS SELECT NULL AS owner, NULL AS synonym_name, NULL AS table_owner, "
      "NULL AS table_name WHERE 0",
      "CREATE VIEW sys.all_tab_columns AS SELECT kv_user() AS owner, upper(t.name) AS table_name, "
      "upper(c.name) AS column_name, kv_type_base(c.type) AS data_type, kv_type_length(c.type) AS data_length, "
      "kv_type_precision(c.type) AS data_precision, kv_type_scale(c.type) AS data_scale, "
      "CASE WHEN c.\"notnull\" OR c.pk THEN 'N' ELSE 'Y' END AS nullable, c.cid + 1 AS column_id" + from +
          ", pragma_table_info(t.name, 'main') AS c" + where + " AND t.type IN ('table','view')",
      "CREATE VIEW sys.all_col_comments AS SELECT owner, table_name, column_name, NULL AS comments "
      "FROM sys.all_tab_columns",
      "CREATE VIEW sys.all_indexes AS SELECT kv_user() AS owner, " + indexName + " AS index_name, "
      "kv_user() AS table_owner, upper(t.name) AS table_name, "
      "CASE WHEN i.\"unique\" THEN 'UNIQUE' ELSE 'NONUNIQUE' END AS uniqueness" + from +
          ", pragma_index_list(t.name, 'main') AS i" + where + " AND t.type = 'table' "
          "UNION ALL SELECT kv_user(), 'PK_' || upper(t.name), kv_user(), upper(t.name), 'UNIQUE'" + from + where +
          " AND t.type = 'table' AND " + rowidKey,
      "CREATE VIEW sys.all_ind_columns AS SELECT kv_user() AS index_owner, " + indexName + " AS index_name, "
      "kv_user() AS table_owner, upper(t.name) AS table_name, upper(c.name) AS column_name, "
      "c.seqno + 1 AS column_position" + from +
          ", pragma_index_list(t.name, 'main') AS i, pragma_index_info(i.name, 'main') AS c" + where +
          " AND t.type = 'table' "
          "UNION ALL SELECT kv_user(), 'PK_' || upper(t.name), kv_user(), upper(t.name), upper(c.name), 1" + from +
          ", pragma_table_info(t.name, 'main') AS c" + where + " AND t.type = 'table' AND c.pk = 1 AND " + rowidKey,
      "CREATE VIEW sys.all_tables AS SELECT kv_user() AS owner, upper(t.name) AS table_name" + from + where +
          " AND t.type = 'table'",
      "CREATE VIEW sys.all_constraints AS SELECT kv_user() AS owner, 'PK_' || upper(t.name) AS constraint_name, "
      "'P' AS constraint_type, upper(t.name) AS table_name" + from + where +
          " AND t.type = 'table' AND EXISTS (SELECT 1 FROM pragma_table_info(t.name, 'main') WHERE pk > 0)",
      "CREATE VIEW sys.all_cons_columns AS SELECT kv_user() AS owner, 'PK_' || upper(t.name) AS constraint_name, "
      "upper(t.name) AS table_name, upper(c.name) AS column_name, c.pk AS position" + from +
          ", pragma_table_info(t.name, 'main') AS c" + where + " AND t.type = 'table' AND c.pk > 0",
      "CREATE VIEW sys.all_objects AS SELECT NULL AS owner, NULL AS object_name, NULL AS object_type WHERE 0",
  };
  // The dba_ views show what the all_ views show: one user's database.
  for (const char* name : names)
    schema.statements.push_back(std::string("CREATE VIEW sys.dba_") + name + " AS SELECT * FROM sys.all_" + name);
  return schema;
}

// ---------------------------------------------------------------- types and errors

void describeColumn(const kvstandin::DeclaredType& declared, kvstandin::Value::Kind firstValue,
                    kvstandin::Column* column) {
  const std::string& base = declared.base;
  // Precision and scale are reset first, so each branch only sets what differs from 0.
  column->precision = 0;
  column->scale = 0;
  // A column named ROWID, in any letter case, is the row identifier: 18 characters, the width of
  // rowIdText, and never null.
  if (asciiUpper(column->name) == "ROWID") {
    column->type = 11;
    column->length = 18;
    column->nullable = false;
    return;
  }
  if (base == "VARCHAR2" || base == "VARCHAR" || base == "NVARCHAR2" || base == "TEXT") {
    column->type = 1;
    // Without a declared size, VARCHAR2 and RAW describe as 2000 and CHAR as 1. A size of 0 counts
    // as none.
    column->length = declared.first > 0 ? declared.first : 2000;
  } else if (base == "CHAR" || base == "NCHAR") {
    column->type = 96;
    column->length = declared.first > 0 ? declared.first : 1;
  } else if (base == "NUMBER" || base == "NUMERIC" || base == "DECIMAL") {
    column->type = 2;
    column->length = 22;
    // NUMBER without precision or scale describes with 0 for both. INTEGER and its kin describe as
    // precision 38, scale 0.
    column->precision = declared.first > 0 ? declared.first : 0;
    column->scale = declared.second > 0 ? declared.second : 0;
  } else if (base == "INTEGER" || base == "INT" || base == "SMALLINT") {
    column->type = 2;
    column->length = 22;
    column->precision = 38;
  } else if (base == "FLOAT" || base == "REAL" || base == "DOUBLE") {
    column->type = 2;
    column->length = 22;
    // Floating types share the NUMBER code; scale -127 tells them apart from a NUMBER of scale 0.
    column->scale = -127;
  } else if (base == "DATE") {
    column->type = 12;
    column->length = 7;
  } else if (base == "LONG" || base == "CLOB") {
    column->type = 8;
    column->length = 0;
  } else if (base == "RAW") {
    column->type = 23;
    column->length = declared.first > 0 ? declared.first : 2000;
  } else if (base == "LONG RAW" || base == "BLOB") {
    column->type = 24;
    column->length = 0;
  } else {
    // An expression: by its first value.
    switch (firstValue) {
      case kvstandin::Value::Kind::Integer:
      case kvstandin::Value::Kind::Float:
        column->type = 2;
        column->length = 22;
        break;
      case kvstandin::Value::Kind::Bytes:
        column->type = 23;
        column->length = 2000;
        break;
      default:
        column->type = 1;
        column->length = 2000;
        break;
    }
  }
}

kvstandin::ServerError mapError(int code, const std::string& message, int offset) {
  kvstandin::ServerError error;
  // classifySqliteFailure sorts the SQLite code and message into a kind, and each kind becomes the
  // server's matching error. The offset is kept as the error's position in the statement.
  const kvstandin::SqliteFailureInfo failure = kvstandin::classifySqliteFailure(code, message);
  switch (failure.kind) {
    case kvstandin::SqliteFailure::UniqueKey: error = serverError(or7lib::codeUniqueViolated); break;
    case kvstandin::SqliteFailure::ValueCount:
      // A value count above the column count is too many values; any other count mismatch is
      // reported as not enough.
      error = serverError(failure.values > failure.columns ? or7lib::codeTooManyValues : or7lib::codeNotEnoughValues);
      break;
    case kvstandin::SqliteFailure::NoIndex: error = serverError(or7lib::codeNoSuchIndex); break;
    case kvstandin::SqliteFailure::NotNull: error = serverError(or7lib::codeNullInsert); break;
    case kvstandin::SqliteFailure::NoTable: error = serverError(or7lib::codeNoSuchTable); break;
    case kvstandin::SqliteFailure::NoColumn: error = serverError(or7lib::codeNoSuchColumn); break;
    case kvstandin::SqliteFailure::Exists: error = serverError(or7lib::codeNameInUse); break;
    case kvstandin::SqliteFailure::Busy:
      // A locked database becomes the server's resource-busy error. It has no entry in the text
      // table, so it is built here.
      error.number = 54;
      error.text = "ORA-00054: resource busy and acquire with NOWAIT specified";
      break;
    default:
      // Anything unclassified is an invalid statement, with SQLite's own message appended so the
      // cause stays readable.
      error = serverError(or7lib::codeInvalidStatement);
      error.text += ": " + message;
      break;
  }
  error.position = offset;
  return error;
}

// LONG values stay the text they were given, and a decimal NUMBER wider
// than a double's 15 digits (or without a precision, 38 digits), its
// exact decimal text (standin_dialect.h). A CHAR column compares without
// the blanks that fill it, as the server compares CHAR values.
std::string columnType(const kvstandin::DeclaredType& declared) {
  const std::string& base = declared.base;
  // LONG keeps the given text exactly. A NUMBER without precision or with more than 15 digits, and
  // every floating type, keeps exact decimal text. So NUMBER(20) is stored exactly, while
  // NUMBER(10,2) gets an empty result.
  if (base == "LONG") return kvstandin::exactType(declared, false);
  const bool decimal = base == "NUMBER" || base == "NUMERIC" || base == "DECIMAL";
  if ((decimal && (declared.first < 0 || declared.first > 15)) || base == "FLOAT" || base == "REAL" ||
      base == "DOUBLE")
    return kvstandin::exactType(declared, true);
  // SQLite's RTRIM collation ignores trailing blanks when comparing, so 'ab' matches the padded
  // 'ab  ' that fitValue stores in a CHAR(4).
  if (base == "CHAR" || base == "NCHAR") return declared.text + " COLLATE RTRIM";
  return std::string();
}

// ---------------------------------------------------------------- column fits

// What the server does with a value written into a column: a CHAR,
// VARCHAR2 or RAW value longer than its column is refused (1401), a CHAR
// one shorter filled with blanks; a NUMBER is rounded to its scale and
// refused when it needs more digits before the point than its precision
// leaves (1438) or is no number (1722); a DATE must be a date (its field's
// code, 1861 for text of another form).
enum class FitKind { None, Varchar, Char, Raw, Number, Date };

// FLOAT, REAL, DOUBLE, LONG, LONG RAW and BLOB all fall through to None.
FitKind fitKind(const kvstandin::DeclaredType& declared) {
  const std::string& base = declared.base;
  if (base == "VARCHAR2" || base == "VARCHAR" || base == "NVARCHAR2") return FitKind::Varchar;
  if (base == "CHAR" || base == "NCHAR") return FitKind::Char;
  if (base == "RAW") return FitKind::Raw;
  if (base == "NUMBER" || base == "NUMERIC" || base == "DECIMAL" || base == "INTEGER" || base == "INT" ||
      base == "SMALLINT")
    return FitKind::Number;
  if (base == "DATE") return FitKind::Date;
  return FitKind::None;
}

// True for the bases that fitValue checks or changes; columns of other bases take values as given.
bool fitsColumn(const kvstandin::DeclaredType& declared) { return fitKind(declared) != FitKind::None; }

// Hexadecimal digits as bytes; false for any other character.
bool hexToBytes(const std::string& digits, std::string* bytes) {
  std::string out;
  size_t at = 0;
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  // An odd count of digits puts the first one in a byte alone, so "ABC" becomes 0x0A, 0xBC. An
  // empty text gives no bytes and true.
  if (digits.size() % 2) {
    if (digit(digits[0]) < 0) return false;
    out += char(digit(digits[0]));
    at = 1;
  }
  for (; at < digits.size(); at += 2) {
    const int high = digit(digits[at]), low = digit(digits[at + 1]);
    if (high < 0 || low < 0) return false;
    out += char(high * 16 + low);
  }
  *bytes = out;
  return true;
}

kvstandin::Status refuse(int32_t code) { return kvstandin::Status::serverError(serverError(code)); }

kvstandin::Status fitValue(const kvstandin::DeclaredType& declared, const kvstandin::Value& given,
                           kvstandin::Value* kept) {
  *kept = given;
  if (given.isNull()) return kvstandin::Status::ok();
  const FitKind kind = fitKind(declared);
  switch (kind) {
    case FitKind::Varchar:
    case FitKind::Char:
    case FitKind::Raw: {
      std::string bytes = given.text();
      // A RAW column takes a text as hexadecimal digits, two a byte (an
      // odd first one alone).
      if (kind == FitKind::Raw && given.kind != kvstandin::Value::Kind::Bytes) {
        // The length limit below applies to the decoded bytes, so RAW(2) takes the four digits
        // "ABCD".
        if (!hexToBytes(bytes, &bytes)) return refuse(or7lib::codeInvalidHex);
        *kept = kvstandin::Value::ofBytes(bytes);
      }
      // Limits count bytes. With no declared size, VARCHAR2 takes up to 2000 and CHAR and RAW take
      // one.
      const size_t most = size_t(declared.first > 0 ? declared.first : kind == FitKind::Varchar ? 2000 : 1);
      if (bytes.size() > most) return refuse(or7lib::codeValueTooLarge);
      if (kind == FitKind::Char && bytes.size() < most)
        *kept = kvstandin::Value::ofText(bytes + std::string(most - bytes.size(), ' '));
      return kvstandin::Status::ok();
    }
    case FitKind::Number: {
      if (given.kind == kvstandin::Value::Kind::Bytes) return refuse(or7lib::codeInconsistentTypes);
      // NUMBER(p) has scale 0, NUMBER keeps 38 digits, INTEGER is NUMBER(38).
      const bool whole = declared.base == "INTEGER" || declared.base == "INT" || declared.base == "SMALLINT";
      // NUMBER(5,2) passes precision 5 and scale 2, NUMBER(5) passes 5 and 0, plain NUMBER passes
      // 38 and -1, and INTEGER passes 38 and 0.
      const int32_t precision = whole || declared.first <= 0 ? 38 : declared.first;
      const int32_t scale = whole ? 0 : declared.first <= 0 ? -1 : declared.second >= 0 ? declared.second : 0;
      std::string fitted;
      switch (kvstandin::fitDecimal(given.text(), precision, scale, &fitted)) {
        case kvstandin::DecimalFit::NotANumber: return refuse(or7lib::codeInvalidNumber);
        case kvstandin::DecimalFit::TooWide: return refuse(or7lib::codePrecision);
        case kvstandin::DecimalFit::Kept: break;
      }
      *kept = kvstandin::exactNumber(fitted);
      return kvstandin::Status::ok();
    }
    case FitKind::Date: {
      if (given.kind != kvstandin::Value::Kind::Text) return refuse(or7lib::codeInconsistentTypes);
      unsigned char bytes[or7lib::dateBytes];
      std::string text;
      const int32_t refused = dateFromText(given.text(), bytes);
      if (refused) return refuse(refused);
      // Writing the bytes back gives the full stored form, with zero-padded fields and seconds, so
      // a date given to the day alone is kept with 00:00:00. Its result is not checked because
      // dateFromText has just accepted these bytes.
      dateToText(bytes, &text);
      *kept = kvstandin::Value::ofText(text);
      return kvstandin::Status::ok();
    }
    case FitKind::None: break;
  }
  return kvstandin::Status::ok();
}

}  // namespace

// Call this on each thread before it runs statements, since kv_user() and the dictionary views
// read this per-thread value.
void setCurrentUser(const std::string& user) { currentUser = user; }

kvstandin::SqliteHooks oracleHooks() {
  kvstandin::SqliteHooks hooks;
  hooks.rewrite = rewrite;
  hooks.registerFunctions = registerFunctions;
  hooks.catalogs.push_back(dictionary());
  hooks.describeColumn = describeColumn;
  hooks.mapError = mapError;
  hooks.columnType = columnType;
  hooks.fitsColumn = fitsColumn;
  hooks.fitValue = fitValue;
  return hooks;
}

}  // namespace or7standin
