// A benchmark client: runs one SQL text through the unixODBC Driver Manager on
// any connection string and prints one line that a script can read:
//
//   rows=<count> checksum=<16 hex digits> seconds=<time> cpu=<time>
//
// seconds is the wall time of the best run, cpu the process CPU time (user
// and system, CLOCK_PROCESS_CPUTIME_ID) of the run with the least of it:
// on a machine that others share, CPU time is the steadier measure.
//
// Query mode binds every result column (integers as SQL_C_SLONG, other
// numbers as SQL_C_DOUBLE, everything else as SQL_C_CHAR), fetches with a
// rowset through SQLExtendedFetch (SQL_ROWSET_SIZE, 100 by default) and sums
// a hash of each row; --fetch (below) reads the rows another way instead,
// with SQLGetData for instance. With --times K the statement is allocated, run,
// fetched and freed K times in each measured run (a short statement, such
// as a range of a thousand rows through an index, then takes long enough
// to measure). The sum does not depend on the row order and the hash
// is taken over a canonical text of each value (trailing blanks dropped; a
// number, bound as one or as text, written with four decimals and without
// them when they are all zero), so the same rows give the same checksum
// whichever driver delivers them and whatever type it reports.
//
// Lookup mode (--lookups N --keys K) runs a statement whose SQL has one
// parameter marker N times, each with another key from 1..K (a fixed
// scatter, the same on every driver), fetching its rows with SQLFetch into
// bound columns. By default each lookup is what most applications do:
// allocate a statement, SQLExecDirect the text with the key written in
// place of the marker, fetch, free. With --prepared 1 the statement is
// prepared once with the key bound as an integer parameter, then executed
// and closed N times. The time is that of all N lookups. --fetch says how
// the rows are read: "bound" (the default: columns bound for one row,
// SQLFetch), "getdata" (SQLFetch, then SQLGetData for each column, as
// pyodbc and most scripting clients read), or "rowset" (columns bound for a
// rowset of --rowset rows through SQL_ATTR_ROW_ARRAY_SIZE, SQLFetch, as
// block-fetching C clients read).
//
// Insert mode (--insert N) prepares an INSERT with four parameters and runs it
// N times in one transaction, with the rows of the benchmark table (the row
// function below, mirrored by bench/bench_table.py) numbered from --start;
// with --autocommit each INSERT is its own transaction.
//
// The time covers prepare, execute and fetch (and the commit in insert mode),
// not the connect. The best of --repeat runs is printed.
//
// Usage: odbc_bench [--rowset N] [--repeat R] [--times K] [--fetch bound|getdata|rowset]
//                   [--insert N [--start ID] [--autocommit 1]] [--lookups N --keys K [--prepared 1]]
//                   CONNECTION-STRING SQL
// In query mode --fetch reads the rows as in lookup mode (SQLGetData, or
// SQL_ATTR_ROW_ARRAY_SIZE rowsets); without it, through SQLExtendedFetch.
// Exit status: 0 done, 1 the driver refused (its diagnostics on stderr),
// 2 bad usage.
#include <sql.h>
#include <sqlext.h>

#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

enum class Fetch { bound, getdata, rowset };

struct Options {
  SQLULEN rowsetSize = 100;
  int repeat = 1;
  long times = 1;           // query mode: runs of the statement in one measured run
  long inserts = -1;  // -1: query mode
  long startId = 1;
  bool autocommit = false;  // insert mode: each INSERT commits
  long lookups = -1;        // lookup mode when >= 0
  long keys = 1;            // lookup mode: keys are 1..keys
  bool prepared = false;    // lookup mode: prepare once, execute each key
  Fetch fetch = Fetch::bound;  // lookup mode, and query mode when fetchGiven: how rows are read
  bool fetchGiven = false;     // --fetch was given
  std::string connection;
  std::string sql;
};

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// CPU time of the whole process, user and system.
double cpuNow() {
  timespec spent{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
  return double(spent.tv_sec) + double(spent.tv_nsec) * 1e-9;
}

// Prints every diagnostic of the handles to stderr, after what failed.
void report(const char* what, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
  std::fprintf(stderr, "%s failed\n", what);
  for (int i = 0; i < 20; ++i) {
    SQLCHAR state[6] = {0}, text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLError(env, dbc, stmt, state, &native, text, sizeof text, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    std::fprintf(stderr, "%s (%d) %s\n", reinterpret_cast<char*>(state), int(native), reinterpret_cast<char*>(text));
  }
}

bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// ---- the checksum

const uint64_t fnvOffset = 14695981039346656037ull;
const uint64_t fnvPrime = 1099511628211ull;

uint64_t fnv(uint64_t hash, const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= fnvPrime;
  }
  return hash;
}

// The canonical text of a number: four decimals (enough for the table's two
// and for sums and averages of them), without ".0000" for whole values, so a
// sum that one driver hands over as a double and another as rounded text
// reads the same.
std::string numberText(double value) {
  // std::to_chars with a precision writes what printf's "%.4f" writes, at a
  // fraction of its cost: the client's own formatting is timed with the
  // driver's work, so it must stay small beside it.
  char text[400];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
  std::string canonical(text, written.ec == std::errc() ? written.ptr : text);
  if (canonical.size() > 5 && canonical.compare(canonical.size() - 5, 5, ".0000") == 0) {
    canonical.resize(canonical.size() - 5);
  }
  if (canonical == "-0") canonical = "0";
  return canonical;
}

// Text without its trailing blanks; a text that is a whole number is
// canonicalized as the number, since drivers differ in the type they report
// for computed columns.
std::string textValue(const char* text, size_t length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  std::string value(text, length);
  if (!value.empty() && value.size() < 40) {
    char* end = nullptr;
    double number = std::strtod(value.c_str(), &end);
    if (end == value.c_str() + value.size() && std::isfinite(number)) return numberText(number);
  }
  return value;
}

// ---- query mode

enum class Bound { integer, number, text };

struct Column {
  Bound kind = Bound::text;
  SQLLEN width = 0;  // bytes of one value in the buffer
  std::vector<char> values;
  std::vector<SQLLEN> indicators;
};

Bound boundAs(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
      return Bound::integer;
    case SQL_DOUBLE:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_BIGINT:
      return Bound::number;
    default:
      return Bound::text;
  }
}

SQLSMALLINT cTypeOf(Bound kind) {
  return kind == Bound::integer ? SQL_C_SLONG : kind == Bound::number ? SQL_C_DOUBLE : SQL_C_CHAR;
}

uint64_t rowHash(const std::vector<Column>& columns, SQLULEN row) {
  uint64_t hash = fnvOffset;
  for (const Column& column : columns) {
    const SQLLEN indicator = column.indicators[row];
    const char* value = column.values.data() + row * column.width;
    std::string text;
    if (indicator == SQL_NULL_DATA) {
      text = std::string("\0N", 2);
    } else if (column.kind == Bound::integer) {
      int32_t number;
      std::memcpy(&number, value, sizeof number);
      text = numberText(number);
    } else if (column.kind == Bound::number) {
      double number;
      std::memcpy(&number, value, sizeof number);
      text = numberText(number);
    } else {
      // A value longer than the buffer was cut by the driver; hash what came.
      size_t length = indicator < 0 || indicator >= column.width ? std::strlen(value) : size_t(indicator);
      text = textValue(value, length);
    }
    hash = fnv(hash, text.data(), text.size());
    hash = fnv(hash, "\x1f", 1);
  }
  return hash;
}

// Describes the result columns of an executed statement and sets each
// column's buffer for rows rows; with bind, binds them.
bool describeColumns(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLULEN rows, bool bind, std::vector<Column>* columns) {
  SQLSMALLINT count = 0;
  if (!ok(SQLNumResultCols(stmt, &count))) {
    report("SQLNumResultCols", env, dbc, stmt);
    return false;
  }
  columns->assign(size_t(count), Column());
  for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(count); ++i) {
    SQLCHAR name[256];
    SQLSMALLINT nameLength = 0, sqlType = 0, scale = 0, nullable = 0;
    SQLULEN precision = 0;
    if (!ok(SQLDescribeCol(stmt, i, name, sizeof name, &nameLength, &sqlType, &precision, &scale, &nullable))) {
      report("SQLDescribeCol", env, dbc, stmt);
      return false;
    }
    Column& column = (*columns)[i - 1];
    column.kind = boundAs(sqlType);
    if (column.kind == Bound::integer) {
      column.width = sizeof(int32_t);
    } else if (column.kind == Bound::number) {
      column.width = sizeof(double);
    } else {
      // Room for the digits of a number or date shown as text, and a bound
      // for long columns.
      column.width = SQLLEN(precision < 40 ? 41 : precision > 4096 ? 4097 : precision + 1);
    }
    column.values.assign(size_t(column.width) * rows, 0);
    column.indicators.assign(rows, 0);
    if (bind && !ok(SQLBindCol(stmt, i, cTypeOf(column.kind), column.values.data(), column.width,
                               column.indicators.data()))) {
      report("SQLBindCol", env, dbc, stmt);
      return false;
    }
  }
  return true;
}

// One run of the statement: allocate, execute, fetch every row in rowsets
// through SQLExtendedFetch, free.
bool runQueryOnce(SQLHENV env, SQLHDBC dbc, const Options& options, uint64_t* rows, uint64_t* checksum) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!ok(SQLAllocStmt(dbc, &stmt))) {
    report("SQLAllocStmt", env, dbc, SQL_NULL_HSTMT);
    return false;
  }
  bool done = false;
  std::vector<Column> columns;
  std::vector<SQLUSMALLINT> status(options.rowsetSize);
  SQLULEN fetched = 0;
  SQLRETURN rc;
  *rows = 0;
  *checksum = 0;
  if (!ok(SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, options.rowsetSize))) {
    report("SQLSetStmtOption(SQL_ROWSET_SIZE)", env, dbc, stmt);
    goto out;
  }
  if (!ok(SQLExecDirect(stmt, (SQLCHAR*)options.sql.c_str(), SQL_NTS))) {
    report("SQLExecDirect", env, dbc, stmt);
    goto out;
  }
  if (!describeColumns(env, dbc, stmt, options.rowsetSize, true, &columns)) goto out;
  while (!columns.empty()) {
    rc = SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status.data());
    if (rc == SQL_NO_DATA_FOUND) break;
    if (!ok(rc)) {
      report("SQLExtendedFetch", env, dbc, stmt);
      goto out;
    }
    // A rowset of no rows that is not the end would make this loop forever.
    if (fetched == 0 || fetched > options.rowsetSize) {
      std::fprintf(stderr, "SQLExtendedFetch returned %d with %lu rows after %" PRIu64 " rows\n", int(rc),
                   static_cast<unsigned long>(fetched), *rows);
      if (rc == SQL_SUCCESS_WITH_INFO) report("the warning of SQLExtendedFetch", env, dbc, stmt);
      goto out;
    }
    for (SQLULEN row = 0; row < fetched; ++row) {
      if (status[row] == SQL_ROW_ERROR || status[row] == SQL_ROW_DELETED || status[row] == SQL_ROW_NOROW) continue;
      *checksum += rowHash(columns, row);
      ++*rows;
    }
  }
  done = true;
out:
  SQLFreeStmt(stmt, SQL_DROP);
  return done;
}


// ---- lookup mode

// The key of lookup number i: scattered over 1..keys so that consecutive
// lookups read other index pages, as an application's would.
long lookupKey(long i, long keys) { return long((uint32_t(i + 1) * 2654435761u) % uint32_t(keys)) + 1; }

// Sets up the reading of an executed statement's rows as options.fetch
// says: columns bound for one row or for a rowset, or only described (read
// with SQLGetData).
bool prepareFetch(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, const Options& options, std::vector<Column>* columns) {
  const bool rowset = options.fetch == Fetch::rowset;
  return describeColumns(env, dbc, stmt, rowset ? options.rowsetSize : 1, options.fetch != Fetch::getdata, columns);
}

// Sets the rowset attributes of a statement before it runs (rowset mode):
// the array size and where the driver puts the count of rows fetched.
bool setRowset(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, const Options& options, SQLULEN* fetched) {
  if (options.fetch != Fetch::rowset) return true;
  if (!ok(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(options.rowsetSize), 0)) ||
      !ok(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, fetched, 0))) {
    report("SQLSetStmtAttr(SQL_ATTR_ROW_ARRAY_SIZE)", env, dbc, stmt);
    return false;
  }
  return true;
}

// Reads the columns of the current row with SQLGetData into row 0 of their
// buffers.
bool getRow(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, std::vector<Column>* columns) {
  for (size_t i = 0; i < columns->size(); ++i) {
    Column& column = (*columns)[i];
    if (!ok(SQLGetData(stmt, SQLUSMALLINT(i + 1), cTypeOf(column.kind), column.values.data(), column.width,
                       column.indicators.data()))) {
      report("SQLGetData", env, dbc, stmt);
      return false;
    }
  }
  return true;
}

// Fetches every row of an executed statement as options.fetch says.
bool fetchRows(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, const Options& options, std::vector<Column>* columns,
               const SQLULEN* fetched, uint64_t* rows, uint64_t* checksum) {
  for (;;) {
    SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA_FOUND) return true;
    if (!ok(rc)) {
      report("SQLFetch", env, dbc, stmt);
      return false;
    }
    SQLULEN count = 1;
    if (options.fetch == Fetch::rowset) {
      count = *fetched;
      if (count == 0 || count > options.rowsetSize) {
        std::fprintf(stderr, "SQLFetch reported %lu rows in a rowset of %lu\n", static_cast<unsigned long>(count),
                     static_cast<unsigned long>(options.rowsetSize));
        return false;
      }
    } else if (options.fetch == Fetch::getdata && !getRow(env, dbc, stmt, columns)) {
      return false;
    }
    for (SQLULEN row = 0; row < count; ++row) {
      *checksum += rowHash(*columns, row);
      ++*rows;
    }
  }
}

// One run of the statement read as --fetch says: allocate, execute, fetch
// every row, free.
bool runQueryFetched(SQLHENV env, SQLHDBC dbc, const Options& options, uint64_t* rows, uint64_t* checksum) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!ok(SQLAllocStmt(dbc, &stmt))) {
    report("SQLAllocStmt", env, dbc, SQL_NULL_HSTMT);
    return false;
  }
  *rows = 0;
  *checksum = 0;
  std::vector<Column> columns;
  SQLULEN fetched = 0;
  bool done = false;
  if (!setRowset(env, dbc, stmt, options, &fetched)) {
    // reported
  } else if (!ok(SQLExecDirect(stmt, (SQLCHAR*)options.sql.c_str(), SQL_NTS))) {
    report("SQLExecDirect", env, dbc, stmt);
  } else {
    done = prepareFetch(env, dbc, stmt, options, &columns) &&
           (columns.empty() || fetchRows(env, dbc, stmt, options, &columns, &fetched, rows, checksum));
  }
  SQLFreeStmt(stmt, SQL_DROP);
  return done;
}

// --times runs of the statement; the rows and checksum are of one run.
bool runQuery(SQLHENV env, SQLHDBC dbc, const Options& options, uint64_t* rows, uint64_t* checksum) {
  for (long i = 0; i < options.times; ++i) {
    const bool done = options.fetchGiven ? runQueryFetched(env, dbc, options, rows, checksum)
                                         : runQueryOnce(env, dbc, options, rows, checksum);
    if (!done) return false;
  }
  return true;
}

bool runLookups(SQLHENV env, SQLHDBC dbc, const Options& options, uint64_t* rows, uint64_t* checksum) {
  *rows = 0;
  *checksum = 0;
  const size_t marker = options.sql.find('?');
  if (marker == std::string::npos) {
    std::fprintf(stderr, "lookup mode needs a '?' in the SQL\n");
    return false;
  }
  std::vector<Column> columns;
  SQLULEN fetched = 0;
  if (!options.prepared) {
    for (long i = 0; i < options.lookups; ++i) {
      std::string sql = options.sql;
      sql.replace(marker, 1, std::to_string(lookupKey(i, options.keys)));
      SQLHSTMT stmt = SQL_NULL_HSTMT;
      if (!ok(SQLAllocStmt(dbc, &stmt))) {
        report("SQLAllocStmt", env, dbc, SQL_NULL_HSTMT);
        return false;
      }
      bool done = false;
      if (!setRowset(env, dbc, stmt, options, &fetched)) {
        // reported
      } else if (!ok(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
        report("SQLExecDirect", env, dbc, stmt);
      } else {
        done = prepareFetch(env, dbc, stmt, options, &columns) &&
               fetchRows(env, dbc, stmt, options, &columns, &fetched, rows, checksum);
      }
      SQLFreeStmt(stmt, SQL_DROP);
      if (!done) return false;
    }
    return true;
  }
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!ok(SQLAllocStmt(dbc, &stmt))) {
    report("SQLAllocStmt", env, dbc, SQL_NULL_HSTMT);
    return false;
  }
  bool done = false;
  SQLINTEGER key = 0;
  if (!setRowset(env, dbc, stmt, options, &fetched)) goto out;
  if (!ok(SQLPrepare(stmt, (SQLCHAR*)options.sql.c_str(), SQL_NTS))) {
    report("SQLPrepare", env, dbc, stmt);
    goto out;
  }
  if (!ok(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr))) {
    report("SQLBindParameter", env, dbc, stmt);
    goto out;
  }
  for (long i = 0; i < options.lookups; ++i) {
    key = SQLINTEGER(lookupKey(i, options.keys));
    if (!ok(SQLExecute(stmt))) {
      report("SQLExecute", env, dbc, stmt);
      goto out;
    }
    if ((i == 0 && !prepareFetch(env, dbc, stmt, options, &columns)) ||
        !fetchRows(env, dbc, stmt, options, &columns, &fetched, rows, checksum)) {
      goto out;
    }
    if (!ok(SQLFreeStmt(stmt, SQL_CLOSE))) {
      report("SQLFreeStmt(SQL_CLOSE)", env, dbc, stmt);
      goto out;
    }
  }
  done = true;
out:
  SQLFreeStmt(stmt, SQL_DROP);
  return done;
}

// ---- insert mode

// Row id of the benchmark table; bench/bench_table.py computes the same.
struct BenchRow {
  int32_t id;
  int32_t grp;
  double amount;
  char name[21];
};

BenchRow benchRow(uint32_t id) {
  BenchRow row;
  const uint32_t mixed = id * 2654435761u;
  row.id = int32_t(id);
  row.grp = int32_t((mixed >> 12) % 1000u);
  row.amount = double(mixed % 1000000u) / 100.0;
  std::snprintf(row.name, sizeof row.name, "NAME%08u", (id * 40503u + 17u) % 100000000u);
  return row;
}

bool runInserts(SQLHENV env, SQLHDBC dbc, const Options& options, uint64_t* rows, uint64_t* checksum) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!ok(SQLAllocStmt(dbc, &stmt))) {
    report("SQLAllocStmt", env, dbc, SQL_NULL_HSTMT);
    return false;
  }
  bool done = false;
  BenchRow row{};
  SQLLEN nameLength = SQL_NTS;
  *rows = 0;
  *checksum = 0;
  if (!ok(SQLPrepare(stmt, (SQLCHAR*)options.sql.c_str(), SQL_NTS))) {
    report("SQLPrepare", env, dbc, stmt);
    goto out;
  }
  if (!ok(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &row.id, 0, nullptr)) ||
      !ok(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &row.grp, 0, nullptr)) ||
      !ok(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &row.amount, 0, nullptr)) ||
      !ok(SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 20, 0, row.name, sizeof row.name,
                           &nameLength))) {
    report("SQLBindParameter", env, dbc, stmt);
    goto out;
  }
  for (long i = 0; i < options.inserts; ++i) {
    row = benchRow(uint32_t(options.startId + i));
    if (!ok(SQLExecute(stmt))) {
      report("SQLExecute", env, dbc, stmt);
      goto out;
    }
    ++*rows;
    uint64_t hash = fnvOffset;
    for (const std::string& text : {numberText(row.id), numberText(row.grp), numberText(row.amount),
                                    textValue(row.name, std::strlen(row.name))}) {
      hash = fnv(hash, text.data(), text.size());
      hash = fnv(hash, "\x1f", 1);
    }
    *checksum += hash;
  }
  if (!options.autocommit && !ok(SQLTransact(env, dbc, SQL_COMMIT))) {
    report("SQLTransact(SQL_COMMIT)", env, dbc, SQL_NULL_HSTMT);
    goto out;
  }
  done = true;
out:
  if (!done && !options.autocommit) (void)SQLTransact(env, dbc, SQL_ROLLBACK);
  SQLFreeStmt(stmt, SQL_DROP);
  return done;
}

bool parseCount(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: odbc_bench [--rowset N] [--repeat R] [--times K] [--fetch bound|getdata|rowset] "
               "[--insert N [--start ID] [--autocommit 1]] [--lookups N --keys K [--prepared 1]] "
               "CONNECTION-STRING SQL\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int arg = 1;
  for (; arg + 1 < argc && std::strncmp(argv[arg], "--", 2) == 0; arg += 2) {
    long value = 0;
    const std::string flag = argv[arg];
    if (flag == "--rowset" && parseCount(argv[arg + 1], 1, 100000, &value)) {
      options.rowsetSize = SQLULEN(value);
    } else if (flag == "--repeat" && parseCount(argv[arg + 1], 1, 1000000, &value)) {
      options.repeat = int(value);
    } else if (flag == "--times" && parseCount(argv[arg + 1], 1, 100000000, &value)) {
      options.times = value;
    } else if (flag == "--fetch" && std::strcmp(argv[arg + 1], "bound") == 0) {
      options.fetch = Fetch::bound;
      options.fetchGiven = true;
    } else if (flag == "--fetch" && std::strcmp(argv[arg + 1], "getdata") == 0) {
      options.fetch = Fetch::getdata;
      options.fetchGiven = true;
    } else if (flag == "--fetch" && std::strcmp(argv[arg + 1], "rowset") == 0) {
      options.fetch = Fetch::rowset;
      options.fetchGiven = true;
    } else if (flag == "--insert" && parseCount(argv[arg + 1], 0, 100000000, &value)) {
      options.inserts = value;
    } else if (flag == "--start" && parseCount(argv[arg + 1], 1, 2000000000, &value)) {
      options.startId = value;
    } else if (flag == "--autocommit" && parseCount(argv[arg + 1], 0, 1, &value)) {
      options.autocommit = value == 1;
    } else if (flag == "--lookups" && parseCount(argv[arg + 1], 0, 100000000, &value)) {
      options.lookups = value;
    } else if (flag == "--keys" && parseCount(argv[arg + 1], 1, 2000000000, &value)) {
      options.keys = value;
    } else if (flag == "--prepared" && parseCount(argv[arg + 1], 0, 1, &value)) {
      options.prepared = value == 1;
    } else {
      return usage();
    }
  }
  if (argc - arg != 2) return usage();
  options.connection = argv[arg];
  options.sql = argv[arg + 1];
  if (options.inserts >= 0 && options.startId + options.inserts > 2147483647L) return usage();
  if (options.inserts >= 0 && options.lookups >= 0) return usage();

  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!ok(SQLAllocEnv(&env)) || !ok(SQLAllocConnect(env, &dbc))) {
    std::fprintf(stderr, "cannot allocate ODBC handles\n");
    return 1;
  }
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  if (!ok(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)options.connection.c_str(), SQL_NTS, out, sizeof out, &outLength,
                           SQL_DRIVER_NOPROMPT))) {
    report("SQLDriverConnect", env, dbc, SQL_NULL_HSTMT);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
    return 1;
  }
  int status = 0;
  if (options.inserts >= 0 && !options.autocommit &&
      !ok(SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF))) {
    report("SQLSetConnectOption(SQL_AUTOCOMMIT)", env, dbc, SQL_NULL_HSTMT);
    status = 1;
  }
  double best = -1, bestCpu = -1;
  uint64_t rows = 0, checksum = 0;
  for (int run = 0; run < options.repeat && status == 0; ++run) {
    // Each insert run adds its own rows after the last run's.
    Options thisRun = options;
    if (options.inserts > 0) thisRun.startId = options.startId + run * options.inserts;
    const double start = now();
    const double cpuStart = cpuNow();
    const bool done = options.inserts >= 0   ? runInserts(env, dbc, thisRun, &rows, &checksum)
                      : options.lookups >= 0 ? runLookups(env, dbc, thisRun, &rows, &checksum)
                                             : runQuery(env, dbc, thisRun, &rows, &checksum);
    const double cpu = cpuNow() - cpuStart;
    const double seconds = now() - start;
    if (!done) status = 1;
    if (best < 0 || seconds < best) best = seconds;
    if (bestCpu < 0 || cpu < bestCpu) bestCpu = cpu;
  }
  if (status == 0)
    std::printf("rows=%" PRIu64 " checksum=%016" PRIx64 " seconds=%.9f cpu=%.9f\n", rows, checksum, best, bestCpu);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  return status;
}
