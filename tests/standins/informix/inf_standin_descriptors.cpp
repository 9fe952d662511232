// Descriptors of the Informix client stand-in: a prepared statement
// described into an output descriptor, the values of an input descriptor
// bound to a statement's markers (and the server's refusals of a value its
// column cannot take), and a fetched row's values written into an output
// descriptor's entries; see inf_standin.h.
#include "tests/standins/informix/inf_standin.h"

#include "tests/standins/core/standin_dialect.h"
#include "tests/standins/core/standin_sql_text.h"
#include "tests/standins/informix/inf_standin_sqlite.h"
#include "tests/standins/informix/inf_standin_values.h"

#include <cstdlib>
#include <cstring>

namespace infstandin {

using kvstandin::Status;
using kvstandin::Value;
using kvstandin::logCall;

namespace {

// Turns one entry of an input descriptor into a Value by its masked type. A negative indicator,
// absent data or a type not listed here all give null.
Value boundValue(const inflib::Sqlvar& entry) {
  if ((entry.sqlind && *entry.sqlind < 0) || !entry.sqldata) return Value::null();
  const char* data = entry.sqldata;
  switch (entry.sqltype & inflib::typeMask) {
    case inflib::typeChar:
    case inflib::typeVarchar:
    case inflib::hostChar:
    case inflib::hostVarchar: {
      // Character data need not be terminated: strnlen stops at sqllen bytes. So "ab\0…" with
      // sqllen 10 gives "ab", ten non-zero bytes give all ten, and a non-positive sqllen gives
      // empty text.
      const size_t room = entry.sqllen > 0 ? size_t(entry.sqllen) : 0;
      return Value::ofText(std::string(data, strnlen(data, room)));
    }
    case inflib::typeSmallint: {
      int16_t v = 0;
      // Copying the bytes out, rather than casting sqldata, reads the number whatever the data's
      // alignment.
      std::memcpy(&v, data, sizeof(v));
      return Value::ofInteger(v);
    }
    case inflib::typeInteger:
    case inflib::typeSerial: {
      int32_t v = 0;
      std::memcpy(&v, data, sizeof(v));
      return Value::ofInteger(v);
    }
    case inflib::typeFloat: {
      double v = 0;
      std::memcpy(&v, data, sizeof(v));
      return Value::ofFloat(v);
    }
    case inflib::typeSmallfloat: {
      float v = 0;
      std::memcpy(&v, data, sizeof(v));
      return Value::ofFloat(v);
    }
    case inflib::typeDecimal:
    case inflib::typeMoney: {
      inflib::Decimal v;
      std::memcpy(&v, data, sizeof(v));
      std::string text;
      // A decimal that fails to convert, or converts to empty text, binds as null rather than as a
      // number.
      if (!infstandin::decimalToText(v, &text) || text.empty()) return Value::null();
      // The exact decimal: a number when a double holds it, else (a column
      // of exactType) its text.
      return kvstandin::exactNumber(text);
    }
    case inflib::typeDate: {
      inflib::Date day = 0;
      std::memcpy(&day, data, sizeof(day));
      return Value::ofText(infstandin::dateToText(day));
    }
    case inflib::typeDatetime:
    case inflib::typeInterval: {
      inflib::Dtime v;
      std::memcpy(&v, data, sizeof(v));
      std::string text;
      // One case serves both types, so the masked type is tested again to pick the converter.
      const bool ok = (entry.sqltype & inflib::typeMask) == inflib::typeDatetime ? infstandin::datetimeToText(v, &text)
                                                                        : infstandin::intervalToText(v, &text);
      return ok ? Value::ofText(text) : Value::null();
    }
    case inflib::typeByte:
    case inflib::typeText: {
      inflib::Locator locator;
      std::memcpy(&locator, data, sizeof(locator));
      // The locator carries its own indicator, so a blob can be null even when the entry's
      // indicator is not.
      if (locator.indicator < 0) return Value::null();
      // The length comes from size, not a terminator, so zero bytes inside a blob are kept; a null
      // buffer or non-positive size gives an empty value.
      const std::string bytes(locator.buffer ? locator.buffer : "", locator.buffer && locator.size > 0 ? size_t(locator.size) : 0);
      // BYTE binds as bytes and TEXT as text, from the same buffer.
      return (entry.sqltype & inflib::typeMask) == inflib::typeByte ? Value::ofBytes(bytes) : Value::ofText(bytes);
    }
    default: return Value::null();
  }
}

// The declared types of the columns the markers of an INSERT's VALUES or
// an UPDATE's SET stand for, in the markers' order ("" for a marker inside
// an expression, or in any other place).
std::vector<std::string> markerColumnTypes(Context* context, const std::string& sql) {
  // The offsets of the '?' characters that fall outside string literals.
  std::vector<size_t> markers;
  const std::vector<LiteralSpan> literals = literalsOf(sql);
  // Both i and k only move forward, which relies on literalsOf giving its spans in order. A '?'
  // from a span's open to its close inclusive is skipped, so 'a?b' adds no marker.
  for (size_t i = 0, k = 0; i < sql.size(); ++i) {
    while (k < literals.size() && literals[k].close < i) ++k;
    if (k < literals.size() && i >= literals[k].open && i <= literals[k].close) continue;
    if (sql[i] == '?') markers.push_back(i);
  }
  // One entry per marker, each "" until a column is found; such markers later bind unchecked.
  std::vector<std::string> types(markers.size());
  if (markers.empty()) return types;
  // Gives the type to every marker whose offset lies in [begin, end).
  auto place = [&](size_t begin, size_t end, const std::string& type) {
    for (size_t m = 0; m < markers.size(); ++m)
      if (markers[m] >= begin && markers[m] < end) types[m] = type;
  };
  // An exact name match, "" when the table has no such column.
  auto typeOf = [](const std::vector<std::pair<std::string, std::string>>& columns, const std::string& name) {
    for (const auto& column : columns)
      if (column.first == name) return column.second;
    return std::string();
  };
  // True when the range, with blanks trimmed from both ends, is a lone '?': " ? " is a marker, but
  // "? + 1" is not.
  auto isMarker = [&](size_t begin, size_t end) {
    while (begin < end && std::strchr(" \t\r\n", sql[begin])) ++begin;
    while (end > begin && std::strchr(" \t\r\n", sql[end - 1])) --end;
    return end == begin + 1 && sql[begin] == '?';
  };
  InsertShape shape;
  if (insertShape(sql, &shape)) {
    const auto columns = tableColumns(context->session.get(), lower(shape.table));
    for (size_t i = 0; i < shape.items.size(); ++i) {
      if (!isMarker(shape.items[i].open, shape.items[i].close)) continue;
      std::string type;
      // With no column list, item i stands for the table's i-th column. For t(a INT, b DATE),
      // INSERT INTO t VALUES (1, ?) gives its marker "DATE".
      if (shape.columns.empty()) {
        if (i < columns.size()) type = columns[i].second;
      } else if (i < shape.columns.size()) {
        type = typeOf(columns, shape.columns[i]);
      }
      place(shape.items[i].open, shape.items[i].close, type);
    }
    return types;
  }
  // UPDATE table SET column = ?, ... [WHERE ...]
  size_t at = 0;
  // Only INSERT and UPDATE are read; any other statement leaves every type "".
  if (upperWord(sql, &at) != "UPDATE") return types;
  while (at < sql.size() && sql[at] == ' ') ++at;
  const size_t start = at;
  while (at < sql.size() && !std::strchr(" \t\r\n", sql[at])) ++at;
  std::string table = sql.substr(start, at - start);
  // A qualified name keeps what follows its last dot, so "owner.t" becomes "t".
  if (table.rfind('.') != std::string::npos) table = table.substr(table.rfind('.') + 1);
  if (upperWord(sql, &at) != "SET") return types;
  const auto columns = tableColumns(context->session.get(), lower(table));
  while (at < sql.size()) {
    const size_t nameStart = at;
    const std::string name = upperWord(sql, &at);
    // The SET list ends at WHERE or at the end of the text.
    if (name.empty() || name == "WHERE") break;
    while (at < sql.size() && sql[at] == ' ') ++at;
    // Anything but "name =" stops the scan, leaving the later markers "".
    if (at >= sql.size() || sql[at] != '=') break;
    const size_t valueStart = ++at;
    int depth = 0;
    while (at < sql.size()) {
      const char c = sql[at];
      // A quoted run is skipped whole, so commas or parentheses inside it do not end the value.
      if (c == '\'' || c == '"') {
        at = kvstandin::quotedRunEnd(sql, at);
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')') --depth;
      // Only a comma at depth 0 ends a value, so in "a = f(?, 1)" the comma stays inside it.
      if (c == ',' && depth == 0) break;
      size_t probe = at;
      // WHERE ends a value only as a word at depth 0, at the value's start or after a space. probe
      // is a copy, so reading the word does not move at.
      if (depth == 0 && (at == valueStart || sql[at - 1] == ' ') && upperWord(sql, &probe) == "WHERE") break;
      ++at;
    }
    (void)nameStart;
    // Only a value that is exactly a marker gets the column's type; the name is lowered before the
    // lookup.
    if (isMarker(valueStart, at)) place(valueStart, at, typeOf(columns, lower(name)));
    // A value followed by anything but a comma is the last one read.
    if (at >= sql.size() || sql[at] != ',') break;
    ++at;
  }
  return types;
}

// What the server answers to a value bound for a column of the declared
// type: 0 when it takes it, else the SQLCODE of its refusal. A blob goes
// into no column but a BYTE or TEXT one (-608), and a BYTE column takes a
// blob only (-617; a TEXT column takes a character value as its text); a
// text must read as a number for a numeric column (-1213) and as a date for
// a DATE one (-1204 to -1206 for its fields, -1218 for another form).
int32_t refusedBinding(const inflib::Sqlvar& entry, const std::string& declared) {
  // A marker with no known column, a null value or absent data is always taken.
  if (declared.empty() || (entry.sqlind && *entry.sqlind < 0) || !entry.sqldata) return 0;
  const std::string base = kvstandin::DeclaredType::parse(declared).base;
  const int16_t type = int16_t(entry.sqltype & inflib::typeMask);
  const bool blobValue = type == inflib::typeByte || type == inflib::typeText;
  // A blob bound for any column but BYTE or TEXT is refused.
  if (blobValue && base != "BYTE" && base != "TEXT") return inflib::errorBlobConvert;
  // A BYTE column takes nothing but a blob.
  if (!blobValue && base == "BYTE") return inflib::errorBlobNeeded;
  // Past the blob checks, only character values are tested; numbers, dates and the rest are taken
  // as they are.
  if (type != inflib::typeChar && type != inflib::typeVarchar && type != inflib::hostChar &&
      type != inflib::hostVarchar)
    return 0;
  const Value text = boundValue(entry);
  static const char* const numeric[] = {"SMALLINT", "INTEGER", "INT",   "SERIAL",  "FLOAT", "SMALLFLOAT",
                                        "REAL",     "DECIMAL", "DEC",   "NUMERIC", "MONEY", "DOUBLE PRECISION",
                                        nullptr};
  // For a numeric column the trimmed text must read as an exact number, so " 12 " is tested as
  // "12".
  for (const char* const* name = numeric; *name; ++name)
    if (base == *name) return kvstandin::exactNumber(kvstandin::trimSpace(text.bytes)).isNull() ? inflib::errorCharToNumber : 0;
  inflib::Date day = 0;
  // The code from dateFromText is the answer itself: 0 when the text reads as a date, else the
  // refusal.
  if (base == "DATE") return infstandin::dateFromText(kvstandin::trimSpace(text.bytes), &day);
  // Any other declared type takes any text.
  return 0;
}

}  // namespace

int32_t bindInput(Context* context, Object* statement, const inflib::Sqlda* input) {
  // Cleared first, so values from an earlier execution never stay bound, even when no input is
  // given.
  statement->statement->clearBindings();
  if (!input || input->sqld <= 0 || !input->sqlvar) return 0;
  // Only statements run on SQLite get column types; for any other, targets is empty and no binding
  // is refused.
  const std::vector<std::string> targets = statement->statement->source() == kvstandin::Statement::Source::Sqlite
                                               ? markerColumnTypes(context, statement->text)
                                               : std::vector<std::string>();
  for (int16_t i = 0; i < input->sqld; ++i) {
    // Markers beyond those found in the text are bound unchecked.
    const int32_t refused = size_t(i) < targets.size() ? refusedBinding(input->sqlvar[i], targets[size_t(i)]) : 0;
    // The first refusal stops the loop; entries before it stay bound.
    if (refused) return failCode(&context->sqlca, refused);
    // Statement parameters count from 1, descriptor entries from 0.
    Status status = statement->statement->bind(int(i) + 1, boundValue(input->sqlvar[i]));
    if (!status.isOk()) return failStatus(&context->sqlca, status);
  }
  return 0;
}

// Writes one fetched value into an output entry, converted to the entry's type. It returns false
// when the value cannot take that type. The indicator is set before anything else, even when the
// entry has no data.
bool writeValue(const inflib::Sqlvar& entry, const kvstandin::Column& column, const Value& value) {
  if (entry.sqlind) *entry.sqlind = value.isNull() ? -1 : 0;
  char* data = entry.sqldata;
  if (!data) return true;
  const int16_t type = int16_t(entry.sqltype & inflib::typeMask);
  if (value.isNull()) {
    // A null blob also marks its locator null. The locator is read first so that its other fields
    // stay as the caller set them.
    if (type == inflib::typeByte || type == inflib::typeText) {
      inflib::Locator locator;
      std::memcpy(&locator, data, sizeof(locator));
      locator.indicator = -1;
      locator.size = 0;
      std::memcpy(data, &locator, sizeof(locator));
    }
    return true;
  }
  const std::string text = value.text();
  switch (type) {
    case inflib::hostChar:
    case inflib::typeChar:
    case inflib::hostVarchar:
    case inflib::typeVarchar: {
      // With no room even for a terminator, nothing is written.
      if (entry.sqllen <= 0) return true;
      std::string out = text;
      // A CHAR column is as long as its length, blanks filling it.
      if ((type == inflib::hostChar || type == inflib::typeChar) && (column.type & inflib::typeMask) == inflib::typeChar &&
          column.length > 0 && out.size() < size_t(column.length))
        out.append(size_t(column.length) - out.size(), ' ');
      // One byte is kept for the terminator: sqllen 4 with "abcde" writes "abc" and a zero.
      if (out.size() > size_t(entry.sqllen - 1)) out.resize(size_t(entry.sqllen - 1));
      std::memcpy(data, out.data(), out.size());
      data[out.size()] = 0;
      return true;
    }
    case inflib::typeSmallint:
    case inflib::typeInteger:
    case inflib::typeSerial: {
      char* end = nullptr;
      // An integer value is used directly; any other kind goes through strtod on its text and
      // fails when no characters parse.
      const double real = value.kind == Value::Kind::Integer ? double(value.integer) : std::strtod(text.c_str(), &end);
      if (value.kind != Value::Kind::Integer && (end == text.c_str())) return false;
      if (type == inflib::typeSmallint) {
        // The range is ±32767, so -32768 is refused. The cast drops any fraction, so "3.9" stores
        // 3.
        if (real < -32767 || real > 32767) return false;
        const int16_t v = int16_t(real);
        std::memcpy(data, &v, sizeof(v));
      } else {
        if (real < -2147483647.0 || real > 2147483647.0) return false;
        // An integer value is cast directly rather than through the double.
        const int32_t v = value.kind == Value::Kind::Integer ? int32_t(value.integer) : int32_t(real);
        std::memcpy(data, &v, sizeof(v));
      }
      return true;
    }
    case inflib::typeFloat:
    case inflib::typeSmallfloat: {
      char* end = nullptr;
      const double real = value.kind == Value::Kind::Integer ? double(value.integer)
                          : value.kind == Value::Kind::Float ? value.real
                                                             : std::strtod(text.c_str(), &end);
      // Only a text value can fail here: integers and floats convert directly.
      if (value.kind == Value::Kind::Text && end == text.c_str()) return false;
      if (type == inflib::typeFloat) {
        std::memcpy(data, &real, sizeof(real));
      } else {
        // SMALLFLOAT stores the value narrowed to single precision.
        const float single = float(real);
        std::memcpy(data, &single, sizeof(single));
      }
      return true;
    }
    case inflib::typeDecimal:
    case inflib::typeMoney: {
      inflib::Decimal v;
      if (!infstandin::decimalFromText(text, &v)) return false;
      std::memcpy(data, &v, sizeof(v));
      return true;
    }
    case inflib::typeDate: {
      inflib::Date day = 0;
      // An integer value is stored as the date number itself. Text goes through dateFromText,
      // whose non-zero result means it did not parse.
      if (value.kind == Value::Kind::Integer) {
        day = inflib::Date(value.integer);
      } else if (infstandin::dateFromText(text, &day)) {
        return false;
      }
      std::memcpy(data, &day, sizeof(day));
      return true;
    }
    case inflib::typeDatetime:
    case inflib::typeInterval: {
      inflib::Dtime v;
      // The caller's structure is read first so that a qualifier it set is kept; a zero qualifier
      // takes the column's length.
      std::memcpy(&v, data, sizeof(v));
      if (v.qualifier == 0) v.qualifier = int16_t(column.length);
      // The two converters report success differently: datetimeFromText by 0, intervalFromText by
      // true.
      const bool ok = type == inflib::typeDatetime ? infstandin::datetimeFromText(text, &v) == 0
                                                   : infstandin::intervalFromText(text, &v);
      if (!ok) return false;
      std::memcpy(data, &v, sizeof(v));
      return true;
    }
    case inflib::typeByte:
    case inflib::typeText: {
      inflib::Locator locator;
      std::memcpy(&locator, data, sizeof(locator));
      locator.indicator = 0;
      locator.status = 0;
      // A bufferSize of -1 asks for a fresh buffer. At least one byte is taken, so even an empty
      // value gets a non-null buffer.
      if (locator.bufferSize == -1) {
        // The library's buffer, which the caller frees.
        locator.buffer = static_cast<char*>(std::malloc(value.bytes.size() ? value.bytes.size() : 1));
        if (!locator.buffer) return false;
        std::memcpy(locator.buffer, value.bytes.data(), value.bytes.size());
        locator.size = int32_t(value.bytes.size());
      } else {
        // Otherwise the value is copied into the caller's buffer, cut to bufferSize, and size
        // reports the bytes copied, not the value's full length.
        const size_t room = locator.buffer && locator.bufferSize > 0 ? size_t(locator.bufferSize) : 0;
        const size_t copied = value.bytes.size() < room ? value.bytes.size() : room;
        if (copied) std::memcpy(locator.buffer, value.bytes.data(), copied);
        locator.size = int32_t(copied);
      }
      std::memcpy(data, &locator, sizeof(locator));
      return true;
    }
    default:
      return false;
  }
}

// Fills each column's type code from its declared type name, and its length only where none is set
// (negative). The second loop then gives any length still unset 1 for CHAR and 0 otherwise,
// including columns that have no type name.
void resolveTypeNames(std::vector<kvstandin::Column>* columns) {
  for (kvstandin::Column& column : *columns) {
    if (column.typeName.empty()) continue;
    kvstandin::Column described;
    infstandin::describeDeclared(kvstandin::DeclaredType::parse(column.typeName), Value::Kind::Null, &described);
    column.type = described.type;
    if (column.length < 0) column.length = described.length;
  }
  for (kvstandin::Column& column : *columns)
    if (column.length < 0) column.length = (column.type & inflib::typeMask) == inflib::typeChar ? 1 : 0;
}

}  // namespace infstandin

using namespace infstandin;

// Builds an output descriptor from a prepared statement's columns and hands it to the caller as
// one allocation. A cursor, an unknown statement or a null output is refused.
INF_EXPORT int32_t _wiqdescribe(inflib::Context* handle, inflib::Cursor* statementHandle, inflib::Sqlda** output, int32_t zero) {
  Context* context = enter(handle);
  Object* statement = objectOf(context, statementHandle);
  logCall("iqdescribe", {{"context", context ? number(int64_t(context->number)) : "?"},
                     {"name", statement ? statement->name : "?"}});
  if (!context) return noContext();
  if (!statement || statement->isCursor || !output) return failCode(&context->sqlca, inflib::errorNotAvailable);
  // One block: the descriptor, its entries, then their names.
  const std::vector<kvstandin::Column>& columns = statement->columns;
  size_t names = 0;
  // Each name takes its bytes plus a terminator.
  for (const kvstandin::Column& column : columns) names += column.name.size() + 1;
  const size_t bytes = sizeof(inflib::Sqlda) + columns.size() * sizeof(inflib::Sqlvar) + names;
  // calloc zeroes the block, so every field not set below, such as sqldata and sqlind, starts
  // null.
  unsigned char* block = static_cast<unsigned char*>(std::calloc(1, bytes));
  if (!block) return fail(&context->sqlca, -208, "Memory allocation failed during query processing.");
  inflib::Sqlda* sqlda = reinterpret_cast<inflib::Sqlda*>(block);
  inflib::Sqlvar* vars = reinterpret_cast<inflib::Sqlvar*>(block + sizeof(inflib::Sqlda));
  char* text = reinterpret_cast<char*>(block + sizeof(inflib::Sqlda) + columns.size() * sizeof(inflib::Sqlvar));
  sqlda->sqld = int16_t(columns.size());
  // With no columns, sqld is 0 and sqlvar is null.
  sqlda->sqlvar = columns.empty() ? nullptr : vars;
  for (size_t i = 0; i < columns.size(); ++i) {
    const kvstandin::Column& column = columns[i];
    // A column that does not accept null carries the not-null flag in its type.
    vars[i].sqltype = int16_t(column.type | (column.nullable ? 0 : inflib::typeNotNull));
    vars[i].sqllen = column.length;
    // Each name points into the same block, so freeing the descriptor frees its entries and names
    // too.
    vars[i].sqlname = text;
    std::memcpy(text, column.name.c_str(), column.name.size() + 1);
    text += column.name.size() + 1;
  }
  *output = sqlda;
  return 0;
}
