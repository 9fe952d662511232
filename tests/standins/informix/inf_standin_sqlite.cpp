// The Informix dialect over SQLite; see inf_standin_sqlite.h.
#include "tests/standins/informix/inf_standin_sqlite.h"

#include "tests/standins/core/standin_column_fit.h"
#include "tests/standins/core/standin_dialect.h"
#include "tests/standins/core/standin_sql_text.h"
#include "tests/standins/informix/inf_standin_values.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace infstandin {

namespace {

using kvstandin::asciiUpper;
using kvstandin::quotedRunEnd;
using kvstandin::sqlQuote;
using kvstandin::sqliteArgText;

// The collation of DATETIME columns: two DATETIMEs compare by their value,
// whatever their qualifiers (datetimeComparable).
const char* const datetimeCollation = "kv_datetime";

// Declared ahead because rewrite builds a DATETIME literal's qualifier before the definition
// below.
int16_t qualifierOf(const std::string& declared, bool interval);

// Per-thread state. setCurrentContext sets the user and the ANSI flag, and fitValue reads that
// flag. mapError fills mappedParameter and takeMappedParameter empties it.
thread_local std::string currentUser;
thread_local bool currentAnsi = false;
thread_local std::string mappedParameter;

// Besides letters, digits and '_', the characters '$' and '#' count as part of a word.
bool wordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#';
}

// Accepts only the mm-dd-yyyy shape: ten characters, dashes at offsets 2 and 5, digits elsewhere.
// For example, "12-31-1999" passes.
bool isDateLiteral(const std::string& content) {
  if (content.size() != 10 || content[2] != '-' || content[5] != '-') return false;
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (content[i] < '0' || content[i] > '9') return false;
  return true;
}

// "yyyy-mm-dd hh:mm:ss." and up to four digits of fraction: the text of a
// DATETIME YEAR TO FRACTION with fewer digits than the five it keeps (the
// driver's timestamp escape ends with the point).
bool isFractionLiteral(const std::string& content) {
  // Twenty characters means the text ends at the point with no fraction digits. Twenty-four allows
  // four digits at most, since five already match the stored form.
  if (content.size() < 20 || content.size() > 24 || content[19] != '.') return false;
  static const char pattern[] = "dddd-dd-dd dd:dd:dd";
  for (size_t i = 0; i < 19; ++i) {
    const bool digit = content[i] >= '0' && content[i] <= '9';
    if (pattern[i] == 'd' ? !digit : content[i] != pattern[i]) return false;
  }
  for (size_t i = 20; i < content.size(); ++i)
    if (content[i] < '0' || content[i] > '9') return false;
  return true;
}

// Skips blanks and returns the following word in upper case. It returns an empty string when the
// next character after the blanks, such as '(', cannot start a word.
std::string nextWord(const std::string& sql, size_t from) {
  while (from < sql.size() && (sql[from] == ' ' || sql[from] == '\t' || sql[from] == '\n' || sql[from] == '\r'))
    ++from;
  size_t end = from;
  while (end < sql.size() && wordChar(sql[end])) ++end;
  return asciiUpper(sql.substr(from, end - from));
}

// Where the qualifier "first[(n)] TO last[(n)]" that starts at from (after
// DATETIME or INTERVAL) ends; from itself when there is none.
size_t qualifierEnd(const std::string& sql, size_t from) {
  static const char* const fields[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND", "FRACTION"};
  size_t at = from;
  auto skipBlanks = [&] {
    while (at < sql.size() && (sql[at] == ' ' || sql[at] == '\t' || sql[at] == '\n' || sql[at] == '\r')) ++at;
  };
  auto word = [&] {
    skipBlanks();
    const size_t start = at;
    while (at < sql.size() && wordChar(sql[at])) ++at;
    return asciiUpper(sql.substr(start, at - start));
  };
  auto field = [&] {
    const std::string name = word();
    bool known = false;
    for (const char* f : fields) known = known || name == f;
    if (known && at < sql.size() && sql[at] == '(') {
      const size_t close = sql.find(')', at);
      if (close == std::string::npos) return false;
      at = close + 1;
    }
    return known;
  };
  if (!field() || word() != "TO" || !field()) return from;
  return at;
}

// The Informix text to SQLite's; see the header.
kvstandin::Status rewrite(const kvstandin::Session& session, const std::string& sql, std::string* out) {
  out->clear();
  std::string previous;
  bool alterTable = false;
  int words = 0;
  bool dropParenthesis = false;
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      // quotedRunEnd gives the index just past the closing quote. The content is the run without
      // its two quotes.
      const size_t end = quotedRunEnd(sql, i);
      const std::string literal = sql.substr(i, end - i);
      const std::string content = literal.size() >= 2 ? literal.substr(1, literal.size() - 2) : std::string();
      // The session's own user as an owner ("alice".t) qualifies nothing
      // in SQLite: every table is the user's.
      if (c == '"' && end < sql.size() && sql[end] == '.' && asciiUpper(content) == asciiUpper(session.user())) {
        i = end + 1;
        continue;
      }
      // mm-dd-yyyy is reordered to yyyy-mm-dd. For example, '12-31-1999' becomes '1999-' +
      // '12-31', which is '1999-12-31'.
      if (isDateLiteral(content)) {
        *out += "'" + content.substr(6, 4) + "-" + content.substr(0, 5) + "'";
      } else if (isFractionLiteral(content)) {
        // A DATETIME with a fraction, as the server reads it wherever it
        // meets a DATETIME YEAR TO FRACTION(5): five digits of fraction,
        // as such a value is stored.
        const size_t dot = content.find('.');
        *out += "'" + content + std::string(5 - (content.size() - dot - 1), '0') + "'";
      } else if (c == '"') {
        // A string in double quotes is a string to the server.
        std::string text;
        // Inside the double quotes, a doubled "" is kept as one quote. The text is then put in
        // single quotes by sqlQuote.
        for (size_t k = 1; k + 1 < literal.size(); ++k) {
          text += literal[k];
          if (literal[k] == '"' && k + 2 < literal.size() && literal[k + 1] == '"') ++k;
        }
        *out += sqlQuote(text);
      } else {
        *out += literal;
      }
      // A literal clears previous, so a FOR and an UPDATE with a literal between them are not
      // taken as FOR UPDATE.
      i = end;
      previous.clear();
      ++words;
      continue;
    }
    // Only the start of a word is handled here. Because i then jumps to the word's end, no word is
    // split.
    if (wordChar(c) && (i == 0 || !wordChar(sql[i - 1]))) {
      size_t end = i;
      while (end < sql.size() && wordChar(sql[end])) ++end;
      const std::string word = asciiUpper(sql.substr(i, end - i));
      // A word right after a '.' is a column or table name, such as t.user. It is never rewritten
      // as a keyword or an owner.
      const bool qualified = i > 0 && sql[i - 1] == '.';
      ++words;
      if (words == 1 && word == "ALTER") alterTable = true;
      // Cuts the output back to its last "FOR" and stops the whole loop. Anything after UPDATE,
      // such as "OF col", is dropped too.
      if (word == "UPDATE" && previous == "FOR") {
        // SQLite locks the whole database anyway: FOR UPDATE goes.
        out->erase(asciiUpper(*out).rfind("FOR"));
        while (!out->empty() && out->back() == ' ') out->pop_back();
        break;
      }
      // Example: "DATETIME (2001-02-03) YEAR TO DAY" builds the qualifier from "DATETIME YEAR TO
      // DAY" and parses the value into it. The value is written back as text in quotes. A value
      // that does not parse fails the whole rewrite with the server's code.
      if (!qualified && word == "DATETIME") {
        // The server's literal DATETIME(value) first TO last: the value in
        // the form a DATETIME of that qualifier is kept in.
        size_t open = end;
        while (open < sql.size() && std::strchr(" \t\r\n", sql[open])) ++open;
        const size_t close = open < sql.size() && sql[open] == '(' ? sql.find(')', open) : std::string::npos;
        const size_t literalEnd = close == std::string::npos ? close : qualifierEnd(sql, close + 1);
        // Without a parenthesis, or with no qualifier after it, the word falls through to the type
        // case and the plain copy below.
        if (close != std::string::npos && literalEnd != close + 1) {
          inflib::Dtime value;
          std::memset(&value, 0, sizeof(value));
          value.qualifier = qualifierOf("DATETIME " + sql.substr(close + 1, literalEnd - close - 1), false);
          const int32_t refused = datetimeFromText(kvstandin::trimSpace(sql.substr(open + 1, close - open - 1)), &value);
          std::string text;
          if (refused) return kvstandin::Status::serverError(serverError(refused));
          if (!datetimeToText(value, &text)) return kvstandin::Status::serverError(serverError(inflib::errorDatetimeField));
          *out += sqlQuote(text);
          previous.clear();
          i = literalEnd;
          continue;
        }
      }
      if (!qualified && (word == "DATETIME" || word == "INTERVAL")) {
        // "DATETIME YEAR TO SECOND" as a type: one quoted name to SQLite.
        const size_t typeEnd = qualifierEnd(sql, end);
        // With no qualifier after it, DATETIME or INTERVAL is copied as a plain word.
        if (typeEnd != end) {
          *out += "\"" + sql.substr(i, typeEnd - i) + "\"";
          previous = word;
          i = typeEnd;
          continue;
        }
      }
      // An unquoted owner equal to the session's user is dropped together with its dot, so
      // "alice.t" becomes "t" for user alice, in any case.
      if (!qualified && end < sql.size() && sql[end] == '.' && word == asciiUpper(session.user())) {
        i = end + 1;
        continue;
      }
      // USER followed by '(' is left for a function of that name. CURRENT OF cursor keeps CURRENT
      // as it is.
      if (!qualified && word == "USER" && (end >= sql.size() || sql[end] != '(')) {
        *out += sqlQuote(session.user());
      } else if (!qualified && word == "TODAY") {
        *out += "kv_today()";
      } else if (!qualified && word == "CURRENT" && nextWord(sql, end) != "OF") {
        *out += "kv_current()";
      } else {
        out->append(sql, i, end - i);
      }
      // nextWord is empty when the next non-blank character is '('. For example, "ALTER TABLE t
      // ADD (c INTEGER)" becomes "ALTER TABLE t ADD c INTEGER" once the last ')' of the output is
      // removed at the end.
      if (alterTable && word == "ADD" && nextWord(sql, end).empty()) {
        // ALTER TABLE t ADD (column ...): SQLite adds one column, without
        // parentheses.
        size_t k = end;
        while (k < sql.size() && sql[k] == ' ') ++k;
        if (k < sql.size() && sql[k] == '(') {
          out->append(" ");
          i = k + 1;
          dropParenthesis = true;
          previous = word;
          continue;
        }
      }
      previous = word;
      i = end;
      continue;
    }
    *out += c;
    ++i;
  }
  // Removes the last ')' in the whole output, which is the one closing the ADD list.
  if (dropParenthesis) {
    size_t close = out->find_last_of(')');
    if (close != std::string::npos) out->erase(close, 1);
  }
  return kvstandin::Status::ok();
}

// ---------------------------------------------------------------- functions

void resultText(sqlite3_context* context, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because callers pass stack
  // buffers and temporary strings.
  sqlite3_result_text(context, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
}

// Today's date in local time as yyyy-mm-dd, with no time of day.
void today(sqlite3_context* context, int, sqlite3_value**) {
  const time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char out[64];
  std::snprintf(out, sizeof(out), "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  resultText(context, out);
}

// Local time with a fraction of five zeros, the same shape as a DATETIME YEAR TO FRACTION(5) that
// rewrite writes.
void current(sqlite3_context* context, int, sqlite3_value**) {
  const time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char out[96];
  std::snprintf(out, sizeof(out), "%04d-%02d-%02d %02d:%02d:%02d.00000", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  resultText(context, out);
}

// WEEKDAY (0 Sunday), DAY, MONTH, YEAR of a date.
void datePart(sqlite3_context* context, int, sqlite3_value** argv) {
  // NULL in gives NULL out. Text that is not a date raises the server's error in SQLite.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  inflib::Date day = 0;
  const int32_t refused = dateFromText(sqliteArgText(argv[0]), &day);
  if (refused) return kvstandin::resultServerError(context, serverError(refused));
  const std::string text = dateToText(day);
  // The user data is the index registered for each name in registerFunctions: 0 weekday, 1 day, 2
  // month, 3 year.
  const int which = *static_cast<int*>(sqlite3_user_data(context));
  int value = 0;
  switch (which) {
    // The added 7 keeps days before day zero in range. For example, day -1 gives ((-1 % 7) + 7) %
    // 7 = 6.
    case 0: value = int(((int64_t(day) % 7) + 7) % 7); break;  // 1899-12-31 was a Sunday
    // Day, month and year are read at offsets 8, 5 and 0 of the yyyy-mm-dd text that dateToText
    // returns.
    case 1: value = std::stoi(text.substr(8, 2)); break;
    case 2: value = std::stoi(text.substr(5, 2)); break;
    default: value = std::stoi(text.substr(0, 4)); break;
  }
  sqlite3_result_int(context, value);
}

void trunc(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  // Example: trunc(3.789, 1) scales by 10 to 37.89, truncates to 37 and divides back to 3.7,
  // returned as a double.
  const double places = argc > 1 ? sqlite3_value_double(argv[1]) : 0;
  const double scale = std::pow(10.0, places);
  const double value = std::trunc(sqlite3_value_double(argv[0]) * scale) / scale;
  // With no positive places, the result is returned as an integer, so trunc(-3.7) gives -3. The
  // 9e15 limit keeps the conversion within the whole numbers a double holds exactly.
  if (places <= 0 && std::fabs(value) < 9e15) return sqlite3_result_int64(context, (long long)value);
  sqlite3_result_double(context, value);
}

// The client's coltype and collength of a declared type, for syscolumns.
void columnType(sqlite3_context* context, int argc, sqlite3_value** argv) {
  kvstandin::Column column;
  describeDeclared(kvstandin::DeclaredType::parse(sqliteArgText(argv[0])), kvstandin::Value::Kind::Null, &column);
  // refreshCatalog passes c."notnull" as the second argument, so a NOT NULL column's coltype gets
  // inflib::typeNotNull added to it.
  const bool notNull = argc > 1 && sqlite3_value_int(argv[1]) != 0;
  sqlite3_result_int(context, column.type + (notNull ? inflib::typeNotNull : 0));
}

void columnLength(sqlite3_context* context, int, sqlite3_value** argv) {
  kvstandin::Column column;
  describeDeclared(kvstandin::DeclaredType::parse(sqliteArgText(argv[0])), kvstandin::Value::Kind::Null, &column);
  sqlite3_result_int(context, column.length);
}

// Both sides are brought to datetimeComparable's form before a byte comparison. The result is
// narrowed to -1, 0 or 1.
int compareDatetimes(void*, int lengthA, const void* a, int lengthB, const void* b) {
  const std::string left = datetimeComparable(std::string(static_cast<const char*>(a), size_t(lengthA)));
  const std::string right = datetimeComparable(std::string(static_cast<const char*>(b), size_t(lengthB)));
  const int order = left.compare(right);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Registration stops at the first failure and returns it as error -1. Anything registered before
// that stays on the connection.
kvstandin::Status registerFunctions(sqlite3* db) {
  // UPPER and LOWER of every letter of the drivers' Windows-1252.
  kvstandin::Status cased = kvstandin::registerWindows1252Case(db);
  if (!cased.isOk()) return cased;
  if (sqlite3_create_collation_v2(db, datetimeCollation, SQLITE_UTF8, nullptr, compareDatetimes, nullptr) !=
      SQLITE_OK) {
    kvstandin::ServerError error;
    error.number = -1;
    error.text = std::string("cannot register ") + datetimeCollation;
    return kvstandin::Status::serverError(error);
  }
  // Static so that the pointers handed to SQLite as user data stay valid for as long as the
  // connection lives.
  static int parts[] = {0, 1, 2, 3};
  struct Function {
    const char* name;
    int arguments;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
    void* data;
  };
  // trunc is registered twice, for one and for two arguments. One entry per argument count is how
  // SQLite takes an optional argument.
  const Function functions[] = {
      {"kv_today", 0, today, nullptr},        {"kv_current", 0, current, nullptr},
      {"weekday", 1, datePart, &parts[0]},    {"day", 1, datePart, &parts[1]},
      {"month", 1, datePart, &parts[2]},      {"year", 1, datePart, &parts[3]},
      {"trunc", 1, trunc, nullptr},           {"trunc", 2, trunc, nullptr},
      {"kv_coltype", 2, columnType, nullptr}, {"kv_collength", 1, columnLength, nullptr},
  };
  for (const Function& f : functions) {
    if (sqlite3_create_function_v2(db, f.name, f.arguments, SQLITE_UTF8, f.data, f.call, nullptr, nullptr,
                                   nullptr) != SQLITE_OK) {
      kvstandin::ServerError error;
      error.number = -1;
      error.text = std::string("cannot register ") + f.name;
      return kvstandin::Status::serverError(error);
    }
  }
  return kvstandin::Status::ok();
}

// ---------------------------------------------------------------- catalog

kvstandin::CatalogSchema catalog() {
  // Only creates the tables of the "informix" schema. refreshCatalog fills them from the live
  // database.
  kvstandin::CatalogSchema schema;
  schema.name = "informix";
  schema.statements = {
      "CREATE TABLE informix.systables (tabname CHAR(18), owner CHAR(8), tabid INTEGER, tabtype CHAR(1), "
      "ncols SMALLINT, nindexes SMALLINT)",
      "CREATE TABLE informix.syscolumns (colname CHAR(18), tabid INTEGER, colno SMALLINT, coltype SMALLINT, "
      "collength SMALLINT)",
      "CREATE TABLE informix.sysindexes (idxname CHAR(18), owner CHAR(8), tabid INTEGER, idxtype CHAR(1), "
      "clustered CHAR(1), part1 SMALLINT, part2 SMALLINT, part3 SMALLINT, part4 SMALLINT, part5 SMALLINT, "
      "part6 SMALLINT, part7 SMALLINT, part8 SMALLINT)",
      "CREATE TABLE informix.sysusers (username CHAR(8), usertype CHAR(1), priority SMALLINT, password CHAR(8))",
      "CREATE TABLE informix.systabauth (grantor CHAR(8), grantee CHAR(8), tabid INTEGER, tabauth CHAR(7))",
      "CREATE TABLE informix.sysprocedures (procname CHAR(18), owner CHAR(8), procid INTEGER, mode CHAR(1), "
      "numargs INTEGER)",
      "CREATE TABLE informix.sysprocauth (grantor CHAR(8), grantee CHAR(8), procid INTEGER, procauth CHAR(1))",
  };
  return schema;
}

// refreshCatalog gives these tabids 1, 2, 3 and so on in this order. They stay below 99, the tabid
// of the version row, and below the user tables that start at 100.
const char* const systemTables[] = {
    "systables",     "syscolumns",   "sysindexes",   "systabauth",  "syscolauth",  "sysviews",
    "sysusers",      "sysdepend",    "syssynonyms",  "syssyntable", "sysconstraints", "sysreferences",
    "syschecks",     "sysdefaults",  "syscoldepend", "sysprocedures", "sysprocbody", "sysprocplan",
    "sysprocauth",   "sysblobs",     "sysopclstr",   "systriggers", "systrigbody",
};

// ---------------------------------------------------------------- types and errors

// The qualifier of "DATETIME first TO last" or "INTERVAL first(n) TO last".
int16_t qualifierOf(const std::string& declared, bool interval) {
  // The text is split at whitespace, so a field's "(n)" must touch its name. For example, "DAY(3)"
  // works but "DAY (3)" does not.
  std::istringstream words(asciiUpper(declared));
  std::string word, firstName, lastName;
  words >> word;  // DATETIME or INTERVAL
  words >> firstName;
  std::string to;
  words >> to >> lastName;
  auto field = [](std::string name, int* digits) {
    const size_t paren = name.find('(');
    if (paren != std::string::npos) {
      *digits = std::atoi(name.c_str() + paren + 1);
      name.resize(paren);
    }
    if (name == "YEAR") return int(inflib::fieldYear);
    if (name == "MONTH") return int(inflib::fieldMonth);
    if (name == "DAY") return int(inflib::fieldDay);
    if (name == "HOUR") return int(inflib::fieldHour);
    if (name == "MINUTE") return int(inflib::fieldMinute);
    if (name == "SECOND") return int(inflib::fieldSecond);
    if (name == "FRACTION") return int(inflib::fieldFraction);
    return -1;
  };
  // A first field with no "(n)" gives no extra digits. A FRACTION without "(n)" counts as
  // FRACTION(3).
  int firstDigits = 0, lastDigits = 3;
  int first = field(firstName, &firstDigits);
  int last = lastName.empty() ? first : field(lastName, &lastDigits);
  // An unknown first field falls back to YEAR and an unknown last to FRACTION(5). Without "TO
  // last", the last field equals the first.
  if (first < 0) first = inflib::fieldYear;
  if (last < 0) last = inflib::fieldFraction5;
  if (last == inflib::fieldFraction) last = inflib::fieldFraction1 + (lastDigits > 0 && lastDigits <= 5 ? lastDigits : 3) - 1;
  int digits = 0;
  const int order[] = {inflib::fieldYear, inflib::fieldMonth, inflib::fieldDay, inflib::fieldHour, inflib::fieldMinute, inflib::fieldSecond};
  // YEAR counts four digits and every other field up to SECOND counts two. For example, YEAR TO
  // SECOND gives 4 + 5 * 2 = 14, and FRACTION(5) adds 5 for 19.
  for (int f : order)
    if (f >= first && f <= last) digits += f == inflib::fieldYear ? 4 : 2;
  if (last >= inflib::fieldFraction1) digits += last - inflib::fieldFraction1 + 1;
  // Only an INTERVAL widens its first field. For example, DAY(5) TO HOUR gives 2 + 2 = 4 digits,
  // plus 5 - 2, which makes 7.
  if (interval && firstDigits > 0) digits += firstDigits - (first == inflib::fieldYear ? 4 : 2);
  return inflib::qualifier(digits, first, last);
}

// Maps an SQLite failure to the server's error and keeps the object name that the failure names as
// the parameter. Some kinds clear that name and Busy uses "locked". The parameter is kept to 71
// characters and left for failStatus on this thread through takeMappedParameter.
kvstandin::ServerError mapError(int code, const std::string& message, int offset) {
  kvstandin::ServerError error;
  const kvstandin::SqliteFailureInfo failure = kvstandin::classifySqliteFailure(code, message);
  std::string parameter = failure.name;
  switch (failure.kind) {
    case kvstandin::SqliteFailure::UniqueKey:
      error = serverError(inflib::errorDuplicate);
      parameter.clear();
      break;
    case kvstandin::SqliteFailure::NotNull: error = serverError(inflib::errorNullInsert); break;
    case kvstandin::SqliteFailure::NoTable: error = serverError(inflib::errorNoTable); break;
    case kvstandin::SqliteFailure::NoColumn: error = serverError(inflib::errorNoColumn); break;
    case kvstandin::SqliteFailure::Exists:
      // An "already exists" message that starts with "index" is the index error. Any other is the
      // table error.
      error = serverError(message.rfind("index", 0) == 0 ? inflib::errorIndexExists : inflib::errorTableExists);
      break;
    case kvstandin::SqliteFailure::Syntax:
      error = serverError(inflib::errorSyntax);
      parameter.clear();
      break;
    case kvstandin::SqliteFailure::ValueCount:
      error = serverError(inflib::errorValueCount);
      parameter.clear();
      break;
    case kvstandin::SqliteFailure::NoIndex: error = serverError(inflib::errorNoIndex); break;
    case kvstandin::SqliteFailure::DuplicateColumn: error = serverError(inflib::errorColumnExists); break;
    case kvstandin::SqliteFailure::Busy:
      error = serverError(inflib::errorLocked);
      parameter = "locked";
      break;
    default:
      error.number = -999;
      error.text = "The server could not run the statement: " + message;
      parameter.clear();
      break;
  }
  error.position = offset;
  if (parameter.size() > 71) parameter.resize(71);
  mappedParameter = parameter;
  return error;
}

kvstandin::DeclaredType unquoted(const kvstandin::DeclaredType& given);

// A DECIMAL or MONEY wider than a double's 15 digits (a DECIMAL without a
// precision holds 16) keeps its exact value (standin_dialect.h); a
// DATETIME compares by its value, with any other DATETIME (its collation).
std::string sqliteColumnType(const kvstandin::DeclaredType& declared) {
  const std::string& base = declared.base;
  if (base == "DECIMAL" || base == "DEC" || base == "NUMERIC" || base == "MONEY") {
    if (declared.first < 0 || declared.first > 15) return kvstandin::exactType(declared, true);
  }
  // The check goes through unquoted because rewrite declares a qualified DATETIME in double
  // quotes.
  if (unquoted(declared).base.rfind("DATETIME", 0) == 0) return declared.text + " COLLATE " + datetimeCollation;
  return std::string();
}

// ---------------------------------------------------------------- column fits

enum class FitKind { None, Text, Smallint, Integer, Decimal, Real, Date, Datetime };

// A declared type without the quotes SQLite needs around a DATETIME's.
kvstandin::DeclaredType unquoted(const kvstandin::DeclaredType& given) {
  // Strips one matching pair of ' or " quotes and parses the inside again. Any other text is
  // returned unchanged.
  const std::string& text = given.text;
  const bool quoted = text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0];
  return quoted ? kvstandin::DeclaredType::parse(text.substr(1, text.size() - 2)) : given;
}

// INTERVAL, BYTE, TEXT and other unlisted types give None, so fitValue stores them as given.
FitKind fitKind(const kvstandin::DeclaredType& declared) {
  const std::string& base = declared.base;
  if (base == "CHAR" || base == "CHARACTER" || base == "NCHAR" || base == "VARCHAR" || base == "NVARCHAR")
    return FitKind::Text;
  if (base == "SMALLINT") return FitKind::Smallint;
  if (base == "INTEGER" || base == "INT" || base == "SERIAL") return FitKind::Integer;
  if (base == "DECIMAL" || base == "DEC" || base == "NUMERIC" || base == "MONEY") return FitKind::Decimal;
  if (base == "FLOAT" || base == "SMALLFLOAT" || base == "REAL" || base == "DOUBLE PRECISION" || base == "DOUBLE")
    return FitKind::Real;
  if (base == "DATE") return FitKind::Date;
  if (base.rfind("DATETIME", 0) == 0) return FitKind::Datetime;
  return FitKind::None;
}

bool fitsColumn(const kvstandin::DeclaredType& declared) { return fitKind(unquoted(declared)) != FitKind::None; }

kvstandin::Status refuse(int32_t code) { return kvstandin::Status::serverError(serverError(code)); }

kvstandin::Status fitValue(const kvstandin::DeclaredType& given, const kvstandin::Value& value,
                           kvstandin::Value* kept) {
  using kvstandin::Value;
  *kept = value;
  // NULL and byte values are never checked or converted.
  if (value.isNull() || value.kind == Value::Kind::Bytes) return kvstandin::Status::ok();
  const kvstandin::DeclaredType declared = unquoted(given);
  kvstandin::Column column;
  describeDeclared(declared, Value::Kind::Null, &column);
  const FitKind kind = fitKind(declared);
  switch (kind) {
    case FitKind::Text: {
      // CHAR(n) and VARCHAR(m[,r]) hold n and m bytes.
      const size_t most = size_t(column.length & (column.type == inflib::typeVarchar ? 0xFF : 0x7FFFFFFF));
      const std::string text = value.text();
      if (text.size() <= most) return kvstandin::Status::ok();
      // A database in ANSI mode refuses text that is too long. Otherwise the text is cut to the
      // column's size.
      if (currentAnsi) return refuse(inflib::errorValueTooLong);
      *kept = Value::ofText(text.substr(0, most));
      return kvstandin::Status::ok();
    }
    case FitKind::Smallint:
    case FitKind::Integer:
    case FitKind::Decimal:
    case FitKind::Real: {
      const std::string text = kvstandin::trimSpace(value.text());
      const Value number = kvstandin::exactNumber(text);
      if (number.isNull()) return refuse(inflib::errorCharToNumber);
      if (kind == FitKind::Real) {
        *kept = number;
        return kvstandin::Status::ok();
      }
      if (kind != FitKind::Decimal) {
        // Whole numbers within +-32767 or +-2147483647.
        const std::string most = kind == FitKind::Smallint ? "32767" : "2147483647";
        // The limits are compared as decimal text, so values too large for any integer type are
        // still refused correctly.
        if (kvstandin::compareDecimalTexts(text, most) > 0 || kvstandin::compareDecimalTexts(text, "-" + most) < 0)
          return refuse(kind == FitKind::Smallint ? inflib::errorSmallintRange : inflib::errorIntegerRange);
        *kept = number;
        return kvstandin::Status::ok();
      }
      // DECIMAL(p,s) rounds to its scale; DECIMAL(p) and DECIMAL float to
      // p digits.
      const int32_t precision = column.length >> 8;
      const int32_t scale = (column.length & 0xFF) == inflib::floatingScale ? -1 : column.length & 0xFF;
      std::string fitted;
      if (kvstandin::fitDecimal(text, precision, scale, &fitted) == kvstandin::DecimalFit::TooWide)
        return refuse(inflib::errorDecimalPrecision);
      *kept = kvstandin::exactNumber(fitted);
      return kvstandin::Status::ok();
    }
    case FitKind::Date: {
      inflib::Date day = 0;
      // An integer is taken as a day number as it stands. Text is parsed, and either way the value
      // is stored as dateToText's text.
      if (value.kind == Value::Kind::Integer) {
        day = inflib::Date(value.integer);
      } else {
        const int32_t refused = dateFromText(kvstandin::trimSpace(value.text()), &day);
        if (refused) return refuse(refused);
      }
      *kept = Value::ofText(dateToText(day));
      return kvstandin::Status::ok();
    }
    case FitKind::Datetime: {
      inflib::Dtime stamp;
      std::memset(&stamp, 0, sizeof(stamp));
      // The column's length is its qualifier, so the text is parsed against the declared fields
      // and then written back in that qualifier's form.
      stamp.qualifier = int16_t(column.length);
      std::string text;
      const int32_t refused = datetimeFromText(value.text(), &stamp);
      if (refused) return refuse(refused);
      if (!datetimeToText(stamp, &text)) return refuse(inflib::errorDatetimeField);
      *kept = Value::ofText(text);
      return kvstandin::Status::ok();
    }
    case FitKind::None: break;
  }
  return kvstandin::Status::ok();
}

}  // namespace

// Gives the client's coltype and collength for a declared type. The fixed width of each numeric
// type, the byte-packed forms of CHAR, VARCHAR, DECIMAL and MONEY, and the qualifier of DATETIME
// and INTERVAL are all encoded in collength.
void describeDeclared(const kvstandin::DeclaredType& given, kvstandin::Value::Kind firstValue,
                      kvstandin::Column* column) {
  // A type SQLite cannot read as words ("DATETIME YEAR TO SECOND") is
  // declared in quotes.
  const std::string& text = given.text;
  const bool quoted = text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0];
  const kvstandin::DeclaredType declared =
      quoted ? kvstandin::DeclaredType::parse(text.substr(1, text.size() - 2)) : given;
  const std::string& base = declared.base;
  column->precision = -1;
  column->scale = -1;
  const int first = declared.first, second = declared.second;
  if (base == "CHAR" || base == "CHARACTER" || base == "NCHAR") {
    column->type = inflib::typeChar;
    // A CHAR without a size is CHAR(1).
    column->length = first > 0 ? first : 1;
  } else if (base == "VARCHAR" || base == "NVARCHAR") {
    column->type = inflib::typeVarchar;
    // A VARCHAR's minimum goes in the second byte. For example, VARCHAR(20,5) gives 20 + 5 * 256 =
    // 1300.
    column->length = (first > 0 ? first : 1) + (second > 0 ? second * 256 : 0);
  } else if (base == "SMALLINT") {
    column->type = inflib::typeSmallint;
    column->length = 2;
  } else if (base == "INTEGER" || base == "INT") {
    column->type = inflib::typeInteger;
    column->length = 4;
  } else if (base == "SERIAL") {
    column->type = inflib::typeSerial;
    column->length = 4;
  } else if (base == "FLOAT" || base == "DOUBLE PRECISION" || base == "DOUBLE") {
    column->type = inflib::typeFloat;
    column->length = 8;
  } else if (base == "SMALLFLOAT" || base == "REAL") {
    column->type = inflib::typeSmallfloat;
    column->length = 4;
  } else if (base == "DECIMAL" || base == "DEC" || base == "NUMERIC") {
    column->type = inflib::typeDecimal;
    // Precision goes in the high byte and scale in the low one. DECIMAL(p) gets scale byte 255,
    // while NUMERIC(p) gets scale 0. A bare DECIMAL is 16 * 256 + 255.
    column->length = first > 0 ? first * 256 + (second >= 0 ? second : (base == "NUMERIC" ? 0 : 255)) : 16 * 256 + 255;
  } else if (base == "MONEY") {
    column->type = inflib::typeMoney;
    // A MONEY without a size is MONEY(16,2).
    column->length = (first > 0 ? first : 16) * 256 + (second >= 0 ? second : 2);
  } else if (base == "DATE") {
    column->type = inflib::typeDate;
    column->length = 4;
  } else if (base.rfind("DATETIME", 0) == 0) {
    column->type = inflib::typeDatetime;
    // A bare DATETIME is YEAR TO FRACTION(5), 19 digits, the same count qualifierOf gives for that
    // text.
    column->length = base == "DATETIME" ? inflib::qualifier(19, inflib::fieldYear, inflib::fieldFraction5)
                                        : qualifierOf(declared.text, false);
  } else if (base.rfind("INTERVAL", 0) == 0) {
    column->type = inflib::typeInterval;
    column->length = qualifierOf(declared.text, true);
  } else if (base == "BYTE" || base == "BLOB") {
    column->type = inflib::typeByte;
    column->length = 56;
  } else if (base == "TEXT" || base == "CLOB") {
    column->type = inflib::typeText;
    column->length = 56;
  } else {
    // An expression: by its first value.
    switch (firstValue) {
      case kvstandin::Value::Kind::Integer:
        column->type = inflib::typeInteger;
        column->length = 4;
        break;
      case kvstandin::Value::Kind::Float:
        column->type = inflib::typeFloat;
        column->length = 8;
        break;
      case kvstandin::Value::Kind::Bytes:
        column->type = inflib::typeByte;
        column->length = 56;
        break;
      default:
        column->type = inflib::typeVarchar;
        column->length = 255;
        break;
    }
  }
}

// Sets the user and ANSI flag of the calling thread only, so each thread must call it before its
// own statements.
void setCurrentContext(const std::string& user, bool ansi) {
  currentUser = user;
  currentAnsi = ansi;
}

std::string takeMappedParameter() {
  std::string parameter;
  parameter.swap(mappedParameter);
  return parameter;
}

// Empties the catalog tables and refills them in one batch. sqlite3_exec stops at the first
// statement that fails, and the statements before it stay applied.
kvstandin::Status refreshCatalog(kvstandin::Session* session, const std::string& user, const std::string& userType,
                                 const std::string& version, const std::string& procedures) {
  kvstandin::Status status;
  sqlite3* db = session->sqliteConnection(&status);
  if (!db) return status;
  std::string sql =
      "DELETE FROM informix.systables; DELETE FROM informix.syscolumns; DELETE FROM informix.sysindexes; "
      "DELETE FROM informix.sysusers; DELETE FROM informix.systabauth; DELETE FROM informix.sysprocedures; "
      "DELETE FROM informix.sysprocauth;";
  int tabid = 1;
  for (const char* name : systemTables)
    sql += "INSERT INTO informix.systables VALUES ('" + std::string(name) + "', 'informix', " +
           std::to_string(tabid++) + ", 'T', 0, 0);";
  const std::string owner = sqlQuote(user);
  // The row ' VERSION' takes tabid 99 and puts the version in its owner column.
  sql += "INSERT INTO informix.systables VALUES (' VERSION', " + sqlQuote(version) + ", 99, 'T', 0, 0);";
  // User tables and views get tabids from 100 in name order. SQLite's own tables are left out.
  sql += "INSERT INTO informix.systables SELECT t.name, " + owner +
         ", 99 + row_number() OVER (ORDER BY t.name), CASE t.type WHEN 'view' THEN 'V' ELSE 'T' END, 0, 0 "
         "FROM pragma_table_list AS t WHERE t.schema = 'main' AND t.type IN ('table', 'view') "
         "AND t.name NOT LIKE 'sqlite_%';";
  // The tabid >= 100 condition skips the system and version rows, so only user tables get rows in
  // syscolumns.
  sql += "INSERT INTO informix.syscolumns SELECT c.name, t.tabid, c.cid + 1, kv_coltype(c.type, c.\"notnull\"), "
         "kv_collength(c.type) FROM informix.systables AS t, pragma_table_info(t.tabname, 'main') AS c "
         "WHERE t.tabid >= 100;";
  std::string parts;
  // Builds part1 through part8 from the index's first eight key columns. Each is the column's
  // number from 1, negated when descending, or 0 when the index has no such column.
  for (int n = 0; n < 8; ++n)
    parts += ", coalesce((SELECT CASE WHEN x.\"desc\" THEN -(x.cid + 1) ELSE x.cid + 1 END FROM "
             "pragma_index_xinfo(i.name, 'main') AS x WHERE x.seqno = " + std::to_string(n) +
             " AND x.key = 1 AND x.cid >= 0), 0)";
  // The index of a constraint (a primary key, a unique column) bears the
  // server's name of it, a blank, the table's id, "_" and a number; a
  // primary key that is one INTEGER column is SQLite's rowid, which SQLite
  // lists no index for, and still has its index.
  sql += "INSERT INTO informix.sysindexes SELECT CASE WHEN i.origin = 'c' THEN i.name "
         "ELSE ' ' || t.tabid || '_' || (i.seq + 1) END, " +
         owner + ", t.tabid, CASE WHEN i.\"unique\" THEN 'U' ELSE 'D' END, ' '" + parts +
         " FROM informix.systables AS t, pragma_index_list(t.tabname, 'main') AS i "
         "WHERE t.tabid >= 100 AND t.tabtype = 'T';";
  // Adds an index row named ' tabid_0' for the primary key that rowidKeyCondition picks out. Its
  // one part is that column's number.
  sql += "INSERT INTO informix.sysindexes SELECT ' ' || t.tabid || '_0', " + owner +
         ", t.tabid, 'U', ' ', c.cid + 1, 0, 0, 0, 0, 0, 0, 0 FROM informix.systables AS t, "
         "pragma_table_info(t.tabname, 'main') AS c WHERE t.tabid >= 100 AND t.tabtype = 'T' AND c.pk = 1 AND " +
         kvstandin::rowidKeyCondition("t.tabname") + ";";
  sql += "INSERT INTO informix.sysusers VALUES (" + owner + ", " + sqlQuote(userType) + ", 5, NULL);";
  // Procedures "name:arguments" of the server's setting, granted to public.
  std::stringstream list(procedures);
  std::string item;
  int procid = 1;
  // Splits the list at commas and trims leading blanks, skipping empty items. An item without a
  // colon has no arguments. Each procedure gets the next procid from 1 and an execute grant to
  // public.
  while (std::getline(list, item, ',')) {
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    if (item.empty()) continue;
    const size_t colon = item.find(':');
    const std::string name = item.substr(0, colon);
    const int arguments = colon == std::string::npos ? 0 : std::atoi(item.c_str() + colon + 1);
    sql += "INSERT INTO informix.sysprocedures VALUES (" + sqlQuote(name) + ", " + owner + ", " +
           std::to_string(procid) + ", 'O', " + std::to_string(arguments) + ");";
    sql += "INSERT INTO informix.sysprocauth VALUES (" + owner + ", 'public', " + std::to_string(procid) + ", 'e');";
    ++procid;
  }
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    kvstandin::ServerError failure;
    failure.number = -999;
    failure.text = std::string("The catalog could not be read: ") + (error ? error : "");
    // sqlite3_free is called even when error is null, which SQLite accepts.
    sqlite3_free(error);
    return kvstandin::Status::serverError(failure);
  }
  return kvstandin::Status::ok();
}

// Collects this file's rewrite, functions, catalog, type mapping, error mapping and value fitting
// into one set of hooks.
kvstandin::SqliteHooks informixHooks() {
  kvstandin::SqliteHooks hooks;
  hooks.rewrite = rewrite;
  hooks.registerFunctions = registerFunctions;
  hooks.catalogs.push_back(catalog());
  hooks.describeColumn = describeDeclared;
  hooks.mapError = mapError;
  hooks.columnType = sqliteColumnType;
  hooks.fitsColumn = fitsColumn;
  hooks.fitValue = fitValue;
  return hooks;
}

}  // namespace infstandin
