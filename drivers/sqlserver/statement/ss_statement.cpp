// SSStatement (ss_statement.h): acquiring a DBPROCESS, sending text,
// describing results, fetching and reading values.
#include "drivers/sqlserver/statement/ss_statement.h"

#include "base/convert/base_convert.h"
#include "base/convert/base_date.h"
#include "base/handles/base_messages.h"
#include "base/statement/base_sql_string.h"
#include "drivers/sqlserver/connection/ss_connection.h"
#include "drivers/sqlserver/connection/ss_handlers.h"
#include "drivers/sqlserver/sqlserver_message_ids.h"
#include "drivers/tsql/statement/tsql_types.h"
#include "drivers/tsql/tsql_message_ids.h"
#include "drivers/tsql/statement/tsql_values.h"
#include "drivers/tsql/statement/tsql_verbs.h"
#include "util/error_mark.h"
#include "util/memory/ram.h"
#include "util/os/bos.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A failure of the running statement: S1008 when it failed because it was
// cancelled, else the errors standing, else the general error.
KvStatus failWithGeneral() {
  if (bosabort())
    ssPostCancelled();
  else if (!KvErrorKeeper::errorStands())
    ssPutBeforeWarnings(addOdbcError(stateGeneral));
  return kvFailure;
}

// The fixed types; CHAR and BINARY are chosen by their variable flag and
// user type in describeColumns.
const TsqlTypeRow typeRows[] = {
    {SYBIMAGE, "image", SQL_LONGVARBINARY, 2147483647, 0, SQL_UNSEARCHABLE, true, false, false},
    {SYBTEXT, "text", SQL_LONGVARCHAR, 2147483647, 0, SQL_UNSEARCHABLE, true, false, true},
    {SYBINT1, "tinyint", SQL_TINYINT, 3, 0, SQL_ALL_EXCEPT_LIKE, false, false, false},
    {SYBBIT, "bit", SQL_BIT, 1, 0, SQL_UNSEARCHABLE, false, false, false},
    {SYBINT2, "smallint", SQL_SMALLINT, 5, 0, SQL_ALL_EXCEPT_LIKE, false, false, false},
    {SYBINT4, "int", SQL_INTEGER, 10, 0, SQL_ALL_EXCEPT_LIKE, false, false, false},
    {SYBDATETIME4, "smalldatetime", SQL_TIMESTAMP, 16, 0, SQL_SEARCHABLE, false, false, false},
    {SYBREAL, "real", SQL_REAL, 7, 0, SQL_ALL_EXCEPT_LIKE, true, false, false},
    {SYBMONEY, "money", SQL_DECIMAL, 19, 4, SQL_ALL_EXCEPT_LIKE, false, true, false},
    {SYBDATETIME, "datetime", SQL_TIMESTAMP, 23, 3, SQL_SEARCHABLE, false, false, false},
    {SYBFLT8, "float", SQL_FLOAT, 15, 0, SQL_ALL_EXCEPT_LIKE, true, false, false},
    {SYBMONEY4, "smallmoney", SQL_DECIMAL, 10, 4, SQL_ALL_EXCEPT_LIKE, false, true, false},
};

// A nullable type resolved by its width.
int resolveByWidth(int type, DBINT width) {
  switch (type) {
    case SYBINTN: return width == 4 ? int(SYBINT4) : width == 2 ? int(SYBINT2) : width == 8 ? int(SYBINT8) : int(SYBINT1);
    case SYBFLTN: return width == 8 ? int(SYBFLT8) : int(SYBREAL);
    case SYBMONEYN: return width == 8 ? int(SYBMONEY) : int(SYBMONEY4);
    case SYBDATETIMN: return width == 8 ? int(SYBDATETIME) : int(SYBDATETIME4);
    default: return type;
  }
}

// The widest fixed-width CHAR or BINARY column: what TDS's fixed types
// hold. Such a column's values are padded to its width, so a server that
// describes a wider one is refused rather than trusted with that memory.
constexpr uint32_t maxFixedWidth = 8000;
// The longest value of a type outside the driver's table that is converted
// to characters (its text takes up to twice as many bytes).
constexpr DBINT maxConvertedBytes = 0x10000000;

// The room DB-Library's conversion to characters of a value of length bytes
// of a type outside the driver's table may need: two a byte (bytes go as
// hexadecimal digits), never less than the 64 that the longest text of a
// number or a date takes. 0: the value is longer than the driver converts.
uint32_t conversionBytes(DBINT length) {
  if (length < 0 || length > maxConvertedBytes) return 0;
  return std::max<uint32_t>(64, uint32_t(length) * 2 + 2);
}

// The characters a value of a type outside the table can take when
// DB-Library converts it: numbers up to 38 digits with sign and point,
// dates in their long form; others their byte width (twice for bytes
// shown as hexadecimal).
uint32_t convertedWidth(int type, DBINT width) {
  switch (type) {
    case SYBNUMERIC:
    case SYBDECIMAL: return 40;
    case SYBINT8: return 20;
    default: return width > 0 && width < 0x3FFFFFFF ? uint32_t(width) * 2 : 255;
  }
}

// The TYPE_NAME of the gateway's type table for an SQL type: the first row
// with that type.
const char* gatewayTypeName(int16_t sqlType) {
  static const struct {
    int16_t sqlType;
    const char* name;
  } rows[] = {{SQL_LONGVARCHAR, "LONG VARCHAR"}, {SQL_CHAR, "CHAR"},       {SQL_DECIMAL, "DECIMAL"},
              {SQL_INTEGER, "INTEGER"},          {SQL_SMALLINT, "SMALLINT"}, {SQL_REAL, "FLOAT(21)"},
              {SQL_DOUBLE, "FLOAT(53)"},         {SQL_DATE, "DATE"},         {SQL_TIME, "TIME"},
              {SQL_TIMESTAMP, "TIMESTAMP"},      {SQL_VARCHAR, "VARCHAR"}};
  for (const auto& row : rows)
    if (row.sqlType == sqlType) return row.name;
  return "";
}

int32_t get32(const BYTE* data) {
  int32_t value;
  std::memcpy(&value, data, 4);
  return value;
}

// A money integer of 1/10000 units in the framework's decimal digit form.
uint32_t moneyDecimal(int64_t units, unsigned char* out) {
  const bool negative = units < 0;
  uint64_t magnitude = negative ? uint64_t(-(units + 1)) + 1 : uint64_t(units);
  char digits[24];
  const int count = std::snprintf(digits, sizeof(digits), "%llu", static_cast<unsigned long long>(magnitude));
  BaseDecimalHeader header;
  header.point = int16_t(count - 4);
  header.digitCount = uint16_t(count);
  header.flags = negative ? uint32_t(decimalNegative) : 0u;
  basePutDecimalHeader(out, header);
  std::memcpy(out + baseDecimalHeaderBytes, digits, size_t(count));
  return baseDecimalHeaderBytes + uint32_t(count);
}

}  // namespace

SSStatement::SSStatement(BaseConnection* connection) : TsqlStatement(connection) {}

// No statement is destroyed holding a DBPROCESS: SQLFreeStmt(SQL_DROP) and
// a disconnect return it to its allocated state first (setToAllocatedState
// gives the DBPROCESS back), and a connection that goes closes every
// DBPROCESS before its statements go (forget makes the holder let go).
SSStatement::~SSStatement() { ramFree(database_); }

SSConnection* SSStatement::ssConnection() const { return static_cast<SSConnection*>(getConnection()); }

DBPROCESS* SSStatement::dbprocess() const { return process_ ? process_->handle : nullptr; }

BaseField* SSStatement::allocFld() { return new SSField(); }

KvStatus SSStatement::acquire(bool catalog) {
  SSConnection* connection = ssConnection();
  // Nothing more runs in a transaction that lost a DBPROCESS: what ran
  // there is gone, and a later statement must not run, or be committed, as
  // if it had not. The application rolls back first.
  if (!connection->getAutocommit() && connection->transactionLost()) {
    addOdbcError(stateLinkFailure, msgSsTransactionLost);
    return kvFailure;
  }
  if (!(connection->getOptions() & SSConnection::optTwoPhaseCommit) && !connection->getAutocommit() && !process_ &&
      connection->otherStatementActive(this)) {
    addOdbcError(stateGeneral, msgSsOneActiveStatement);
    return kvFailure;
  }
  // closeProcess makes the statement forget the DBPROCESS.
  if (process_ && dbdead(dbprocess())) connection->closeProcess(process_);
  if (!process_) {
    SSProcess* process = connection->takeIdle(catalog);
    // A cached DBPROCESS whose server went away is replaced.
    while (process && dbdead(process->handle)) {
      connection->closeProcess(process);
      process = connection->takeIdle(catalog);
    }
    if (!process) process = connection->openProcess();
    if (!process) return kvFailure;
    connection->hold(process, this);
    process_ = process;
  }
  // The session's settings are sent only where they change: DB-Library
  // sends the text size's "set textsize" before the next command. With no
  // SQL_MAX_LENGTH the server sends TEXT and IMAGE values whole (its
  // largest text size); a smaller size would cut them without a word.
  const SQLULEN maxLength = options_[optWordMaxLength];
  const int64_t textSize = int64_t(maxLength ? maxLength : ssWholeTextSize);
  if (process_->textSize != textSize) {
    char size[24];
    std::snprintf(size, sizeof(size), "%lld", static_cast<long long>(textSize));
    if (dbsetopt(dbprocess(), DBTEXTSIZE, size, 0) == FAIL) {
      dropIfBroken();
      return failWithGeneral();
    }
    process_->textSize = textSize;
  }
  const unsigned char* charConv = connection->getCharConv();
  if (charConv && charConv[0] && !process_->charConvSent) {
    // A server without character conversion refuses it; that is no
    // reason to refuse the statement.
    const KvErrorMark mark;
    std::string text = std::string("SET CHARCONV (") + kvC(charConv) + ") ";
    if (ssRunCommand(dbprocess(), text.c_str()) != kvSuccess) mark.dropNew();
    process_->charConvSent = true;
  }
  if (!connection->getAutocommit() && !catalog && connection->beginTransaction(process_) != kvSuccess)
    return kvFailure;
  return kvSuccess;
}

void SSStatement::dropIfBroken() {
  if (!process_) return;
  if (process_->severity >= 8 || dbdead(dbprocess())) {
    // One inside a transaction stays on the list until it ends.
    if (SSConnection::isInTransaction(process_))
      ssConnection()->giveBack(process_);
    else
      ssConnection()->closeProcess(process_);
    process_ = nullptr;
  }
}

KvStatus SSStatement::putRowCount(int64_t rowCount) {
  // FreeTDS accepts DBROWCOUNT but does nothing with it: the limit is set
  // in the session, when it changes.
  if (process_->rowCount == rowCount) return kvSuccess;
  char limits[48];
  std::snprintf(limits, sizeof(limits), "set rowcount %lld", static_cast<long long>(rowCount));
  process_->rowCount = -1;
  if (ssRunCommand(dbprocess(), limits) != kvSuccess) {
    dropIfBroken();
    return failWithGeneral();
  }
  process_->rowCount = rowCount;
  return kvSuccess;
}

KvStatus SSStatement::putQueryTimeout() {
  // DB-Library's dbsettime is the process's: one connection's time-out
  // would bound another's statements, even one already waiting. Each
  // DBPROCESS takes the statement's own as its option instead.
  const SQLULEN seconds = getRequestTimeout();
  const int64_t timeout = seconds > SQLULEN(INT32_MAX) ? int64_t(INT32_MAX) : int64_t(seconds);
  if (process_->queryTimeout == timeout) return kvSuccess;
  process_->queryTimeout = -1;
  const std::string text = std::to_string(timeout);
  if ((timeout > 0 ? dbsetopt(dbprocess(), DBSETTIME, text.c_str(), 0) : dbclropt(dbprocess(), DBSETTIME, nullptr)) ==
      FAIL) {
    dropIfBroken();
    return failWithGeneral();
  }
  process_->queryTimeout = timeout;
  return kvSuccess;
}

KvStatus SSStatement::followDatabaseChange() {
  const char* changed = dbchange(dbprocess());
  if (!changed || !changed[0]) return kvSuccess;
  // A name that may be cut is asked of the server once nothing is pending;
  // until then the database is unknown.
  const bool whole = std::strlen(changed) < ssMaybeCutName;
  process_->databaseToAsk = !whole;
  const unsigned char* current = ssConnection()->getCurrentDatabase();
  if (whole && current && std::strcmp(kvC(current), changed) == 0) return kvSuccess;
  // A name the driver cannot use again makes the database unknown, rather
  // than leave the old one to be made current again before the next
  // statement.
  return ssConnection()->learnDatabase(changed, whole);
}

KvStatus SSStatement::prepareCompile(BaseSqlString* sql) {
  SSConnection* connection = ssConnection();
  if (rewriteTableDdl(sql) != kvSuccess) return kvFailure;
  ramFree(database_);
  database_ = nullptr;
  const unsigned char* database = connection->getCurrentDatabase();
  if (database && database[0]) {
    database_ = ramAllocStr(database);
    if (!database_) return kvFailure;
  }
  describedByExecution_ = false;
  flags_ |= flagKeepText;
  return kvSuccess;
}

KvStatus SSStatement::send(const unsigned char* text, uint32_t length, bool describeOnly) {
  SSConnection* connection = ssConnection();
  connection->installHandlers();
  struct Release {
    SSConnection* c;
    ~Release() { c->releaseHandlers(); }
  } release{connection};

  if (asyncPending_) {
    if (cancelRequested_) {
      asyncPending_ = false;
      cancelRequested_ = false;
      flags_ &= ~uint32_t(flagAsync);
      addOdbcError(stateCancelled);
      return kvFailure;
    }
    // FreeTDS has no dbdataready: the answer is there once the
    // connection's socket has something to read.
    if (!dbdead(dbprocess()) && !bosIsReadable(dbiordesc(dbprocess()), 0)) {
      flags_ |= flagAsync;
      return kvSuccess;
    }
    asyncPending_ = false;
    flags_ &= ~uint32_t(flagAsync);
    if (dbsqlok(dbprocess()) == FAIL) {
      dropIfBroken();
      return failWithGeneral();
    }
    return readResult();
  }

  if (acquire(false) != kvSuccess) return kvFailure;
  if (database_ && !process_->isIn(database_) && connection->useDatabase(process_, database_) != kvSuccess) {
    dropIfBroken();
    return kvFailure;
  }
  if (putQueryTimeout() != kvSuccess) return kvFailure;
  if (putRowCount(int64_t(describeOnly ? 0 : options_[optWordMaxRows])) != kvSuccess) return kvFailure;
  std::string command(reinterpret_cast<const char*>(text), length);
  process_->forgetSettingsNamedIn(command);
  if (connection->hasTranslationDll()) {
    if (connection->toDataSource(SQL_CHAR, command.data(), uint32_t(command.size())) != kvSuccess) return kvFailure;
  }
  if (dbcmd(dbprocess(), command.c_str()) == FAIL) {
    dropIfBroken();
    return failWithGeneral();
  }
  if (options_[optWordBits] & optBitAsync) {
    if (dbsqlsend(dbprocess()) == FAIL) {
      dropIfBroken();
      return failWithGeneral();
    }
    asyncPending_ = true;
    flags_ |= flagAsync;
    return kvSuccess;
  }
  if (dbsqlexec(dbprocess()) == FAIL) {
    dropIfBroken();
    return failWithGeneral();
  }
  return readResult();
}

KvStatus SSStatement::readResult() {
  rowCount_ = 0;
  const DBRETCODE result = dbresults(dbprocess());
  if (result == FAIL || KvErrorKeeper::errorStands()) {
    dropIfBroken();
    return failWithGeneral();
  }
  int columns = 0;
  if (result != NO_MORE_RESULTS) {
    columns = dbnumcols(dbprocess());
    if (columns == 0) rowCount_ = dbcount(dbprocess());
  }
  if (followDatabaseChange() != kvSuccess) return kvFailure;
  if (flags_ & flagColumnsKnown) return kvSuccess;
  if (columns == 0 && (ssConnection()->getOptions() & SSConnection::optGateway) && ssConnection()->getAutocommit() &&
      ssRunCommand(dbprocess(), "COMMIT") != kvSuccess) {
    // A gateway commits only when told, even in auto-commit mode.
    dropIfBroken();
    return failWithGeneral();
  }
  return describeColumns(columns);
}

KvStatus SSStatement::describeColumns(int count) {
  deleteFields();
  if (count <= 0) {
    fieldCount_ = 0;
    flags_ |= flagColumnsKnown;
    return kvSuccess;
  }
  if (count > baseMaxArrayEntries || allocArrays(uint16_t(count), arrayFields) != kvSuccess) return failWithGeneral();
  const bool gateway = (ssConnection()->getOptions() & SSConnection::optGateway) != 0;
  for (int i = 1; i <= count; ++i) {
    SSField* field = static_cast<SSField*>(allocFld());
    if (!field) return kvFailure;
    fields_[i - 1] = field;
    fieldCount_ = uint16_t(i);
    const char* name = dbcolname(dbprocess(), i);
    // A gateway names an expression's column EXPRESSION_n: no name.
    if (gateway && name && std::strlen(name) > 11 && std::strncmp(name, "EXPRESSION_", 11) == 0 &&
        name[11] >= '0' && name[11] <= '9')
      name = "";
    if (field->setText(&field->name, kvU(name ? name : "")) != kvSuccess) return kvFailure;
    const DBINT width = dbcollen(dbprocess(), i);
    const int declared = dbcoltype(dbprocess(), i);
    const int type = resolveByWidth(declared, width);
    const bool variable = dbvarylen(dbprocess(), i) != 0;
    const DBINT userType = dbcolutype(dbprocess(), i);
    field->dbType = type;
    field->width = width > 0 ? uint32_t(width) : 0;
    if (gateway) {
      if (describeGatewayColumn(field, i) != kvSuccess) return kvFailure;
      continue;
    }
    // Whether the column takes NULL is in the server's column description.
    DBCOL info;
    std::memset(&info, 0, sizeof(info));
    info.SizeOfStruct = DBINT(sizeof(info));
    if (dbcolinfo(dbprocess(), CI_REGULAR, i, 0, &info) == SUCCEED)
      field->nullable = info.Null ? SQL_NULLABLE : SQL_NO_NULLS;
    else
      field->nullable = declared != type ? SQL_NULLABLE : SQL_NULLABLE_UNKNOWN;
    field->searchable = SQL_SEARCHABLE;
    field->updatable = SQL_ATTR_READWRITE_UNKNOWN;
    field->flags |= BaseField::flagPrivate1002;
    if (type == SYBCHAR || type == SYBVARCHAR) {
      const bool fixed = type == SYBCHAR && !variable && userType != 2;
      field->sqlType = fixed ? SQL_CHAR : SQL_VARCHAR;
      field->typeName = kvU(fixed ? "char" : "varchar");
      field->precision = field->width;
      field->padded = fixed;
      field->attributes |= BaseField::attrCaseSensitive;
      continue;
    }
    if (type == SYBBINARY || type == SYBVARBINARY) {
      const bool timestamp = userType == 80;
      const bool fixed = type == SYBBINARY && !variable && userType != 4 && !timestamp;
      field->sqlType = fixed ? SQL_BINARY : SQL_VARBINARY;
      field->typeName = kvU(timestamp ? "timestamp" : fixed ? "binary" : "varbinary");
      field->precision = field->width;
      field->padded = fixed;
      continue;
    }
    if (type == SYBNUMERIC || type == SYBDECIMAL) {
      // Read as DB-Library converts them to characters: every digit.
      const DBTYPEINFO* digits = dbcoltypeinfo(dbprocess(), i);
      field->converted = true;
      field->sqlType = type == SYBNUMERIC ? SQL_NUMERIC : SQL_DECIMAL;
      field->typeName = kvU(type == SYBNUMERIC ? "numeric" : "decimal");
      field->precision = digits && digits->precision > 0 && digits->precision <= 38 ? uint32_t(digits->precision) : 38;
      field->scale = digits && digits->scale >= 0 && uint32_t(digits->scale) <= field->precision
                         ? int16_t(digits->scale)
                         : 0;
      field->searchable = SQL_ALL_EXCEPT_LIKE;
      continue;
    }
    if (type == SYBINT8) {
      field->sqlType = SQL_BIGINT;
      field->typeName = kvU("bigint");
      field->precision = 19;
      field->searchable = SQL_ALL_EXCEPT_LIKE;
      continue;
    }
    const TsqlTypeRow* row = tsqlFindType(typeRows, sizeof(typeRows) / sizeof(typeRows[0]), type);
    if (!row) {
      // A type outside the table (NUMERIC, DECIMAL, the wide and newer
      // types): its values are read as DB-Library's conversion to
      // characters gives them (getData), and described as such.
      field->converted = true;
      field->sqlType = SQL_VARCHAR;
      field->typeName = kvU("varchar");
      field->precision = convertedWidth(type, field->width);
      continue;
    }
    tsqlDescribeType(field, *row);
    if (type == SYBINT1) field->flags |= BaseField::flagUnsigned;
  }
  // A fixed-width column's values are padded to its width when read: a
  // width no fixed type holds is the server's mistake, not memory to spend.
  for (uint16_t i = 0; i < fieldCount_; ++i) {
    const SSField* field = static_cast<const SSField*>(fields_[i]);
    if (field->padded && field->width > maxFixedWidth) {
      addOdbcError(stateGeneral, msgSsColumnTooWide) << (field->name ? field->name : kvU("")) << field->width
                                                     << maxFixedWidth;
      ssConnection()->releaseResults(process_);
      return kvFailure;
    }
  }
  flags_ |= flagColumnsKnown;
  return kvSuccess;
}

KvStatus SSStatement::describeGatewayColumn(SSField* field, int column) {
  // The record: SQL type in the low byte (signed), the flag byte (bit 0
  // nullable, bit 1 case-sensitive, bits 2-3 updatable), the 16-bit length
  // in the high half.
  const uint32_t record = uint32_t(dbcolutype(dbprocess(), column));
  const int16_t sqlType = int16_t(int8_t(record & 0xFF));
  const uint32_t flags = (record >> 8) & 0xFF;
  const uint32_t length = record >> 16;
  field->nullable = (flags & 1) ? SQL_NULLABLE : SQL_NO_NULLS;
  if (flags & 2) field->attributes |= BaseField::attrCaseSensitive;
  field->updatable = int16_t((flags >> 2) & 3);
  field->searchable = SQL_SEARCHABLE;
  field->sqlType = sqlType;
  field->precision = length;
  field->scale = 0;
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_BINARY:
      field->padded = true;
      field->width = length;
      break;
    case SQL_NUMERIC:
    case SQL_DECIMAL: {
      const DBTYPEINFO* info = dbcoltypeinfo(dbprocess(), column);
      field->precision = info ? uint32_t(info->precision) : length;
      field->scale = info ? int16_t(info->scale) : 0;
      field->searchable = SQL_ALL_EXCEPT_LIKE;
      break;
    }
    case SQL_INTEGER:
    case SQL_SMALLINT: field->searchable = SQL_ALL_EXCEPT_LIKE; break;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      field->sqlType = length == 15 ? SQL_DOUBLE : SQL_REAL;
      field->precision = length == 15 ? 15 : 7;
      field->searchable = SQL_ALL_EXCEPT_LIKE;
      field->flags &= ~uint32_t(BaseField::flagPrivate1002);
      break;
    case SQL_TIMESTAMP:
      field->precision = 26;
      field->scale = 6;
      break;
    case SQL_LONGVARBINARY:
    case SQL_LONGVARCHAR:
      field->precision = 4036;
      if (sqlType == SQL_LONGVARCHAR) field->searchable = SQL_UNSEARCHABLE;
      field->flags &= ~uint32_t(BaseField::flagPrivate1002);
      break;
    default: break;
  }
  field->typeName = kvU(gatewayTypeName(field->sqlType));
  return kvSuccess;
}

KvStatus SSStatement::executePreparedStmt() {
  if (describedByExecution_ && !asyncPending_) {
    describedByExecution_ = false;
    return kvSuccess;
  }
  // The text with the parameters written in, else the prepared text the
  // framework kept (flagKeepText, set at prepare).
  if (asyncPending_) return send(kvU(""), 0, false);
  if (keptSql_ && keptSql_->getMarkerCount() > 0) {
    std::string text;
    const KvStatus assembled = assembleText(&text);
    std::vector<std::string>().swap(literals_);
    if (assembled != kvSuccess) return kvFailure;
    return send(reinterpret_cast<const unsigned char*>(text.data()), uint32_t(text.size()), false);
  }
  const KvString& text = getSqlText();
  if (text.getLength() != 0) return send(text.getStr(), text.getLength(), false);
  const BaseSqlString* sql = keptSql_ ? keptSql_ : sqlString_;
  if (!sql) return send(text.getStr(), text.getLength(), false);
  return send(sql->getText(), sql->getLength(), false);
}

KvStatus SSStatement::calcNumResultCols() {
  if (flags_ & flagColumnsKnown) return kvSuccess;
  const BaseSqlString* sql = keptSql_ ? keptSql_ : sqlString_;
  if (!sql) return kvSuccess;
  if (paramCount_ > 0) {
    BaseSqlString copy(sql->getText(), int32_t(sql->getLength()));
    if (copy.getVerb() != sqlVerbSelect) {
      fieldCount_ = 0;
      flags_ |= flagColumnsKnown;
      return kvSuccess;
    }
    KvString stripped;
    if (copy.stripParams(&stripped) != kvSuccess) return kvFailure;
    if (send(stripped.getStr(), stripped.getLength(), true) != kvSuccess) return kvFailure;
    ssConnection()->releaseResults(process_);
    return kvSuccess;
  }
  // A statement whose verb never brings rows has none, and is not run just
  // to be described: an UPDATE prepared and described but never executed
  // changes nothing.
  {
    BaseSqlString copy(sql->getText(), int32_t(sql->getLength()));
    if (tsqlVerbBringsNoRows(copy.getVerb())) {
      fieldCount_ = 0;
      flags_ |= flagColumnsKnown;
      return kvSuccess;
    }
  }
  // Described by running it: the execution that follows sends nothing.
  if (send(sql->getText(), sql->getLength(), false) != kvSuccess) return kvFailure;
  describedByExecution_ = true;
  return kvSuccess;
}

KvStatus SSStatement::fetchRow(uint16_t* endOfData) {
  *endOfData = 0;
  if (emptyCatalog_ || !process_) {
    *endOfData = 1;
    return kvSuccess;
  }
  SSConnection* connection = ssConnection();
  connection->installHandlers();
  for (;;) {
    if (connection->getYieldMode() != 1) connection->yield();
    const STATUS row = dbnextrow(dbprocess());
    if (row == NO_MORE_ROWS && bosabort()) {
      // The rows stopped because the statement was cancelled.
      connection->releaseHandlers();
      return failWithGeneral();
    }
    if (row == NO_MORE_ROWS) {
      *endOfData = 1;
      break;
    }
    if (row == FAIL || KvErrorKeeper::errorStands() || dbdead(dbprocess())) {
      connection->releaseHandlers();
      dropIfBroken();
      return failWithGeneral();
    }
    if (!typeInfoResult_) break;
    // The type information drops the rows that ODBC 2 has no type for.
    const BYTE* name = dbdata(dbprocess(), 1);
    const DBINT nameLength = dbdatlen(dbprocess(), 1);
    const std::string typeName = name ? std::string(reinterpret_cast<const char*>(name), size_t(nameLength)) : "";
    if (dbdata(dbprocess(), 2) == nullptr || typeName == "nchar" || typeName == "nvarchar") continue;
    break;
  }
  connection->releaseHandlers();
  return kvSuccess;
}

KvStatus SSStatement::columnData(uint16_t column, int16_t cType, BaseOutString* out) {
  if (!process_ || column == 0 || column > fieldCount_) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  SSField* field = static_cast<SSField*>(fields_[column - 1]);
  const BYTE* data = dbdata(dbprocess(), column);
  DBINT length = dbdatlen(dbprocess(), column);
  if (!data || length < 0) {
    out->setLength(SQL_NULL_DATA);
    return kvSuccess;
  }
  std::string copy;
  if (!getConnection()->hasTranslationDll() || (field->dbType != SYBCHAR && field->dbType != SYBTEXT)) {
    // values pass as they are
  } else {
    copy.assign(reinterpret_cast<const char*>(data), size_t(length));
    if (getConnection()->toDriver(field->sqlType, copy.data(), uint32_t(copy.size())) != kvSuccess) return kvFailure;
    data = reinterpret_cast<const BYTE*>(copy.data());
  }
  if (field->converted) {
    // DB-Library's own conversion to characters; a value too long for the
    // buffer is an error, not a cut text.
    const uint32_t room = conversionBytes(length);
    if (room == 0) {
      addOdbcError(stateGeneral, msgSsValueTooLong) << uint32_t(column) << uint32_t(length)
                                                    << uint32_t(maxConvertedBytes);
      return kvFailure;
    }
    std::string text(room + 1, '\0');
    const DBINT converted = dbconvert(dbprocess(), field->dbType, data, length, SYBCHAR,
                                      reinterpret_cast<BYTE*>(text.data()), DBINT(text.size() - 1));
    if (converted < 0) {
      addOdbcError(stateGeneral);
      return kvFailure;
    }
    text.resize(size_t(converted));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (field->sqlType == SQL_NUMERIC || field->sqlType == SQL_DECIMAL) {
      std::string decimal;
      if (!tsqlDecimalFromText(text, &decimal)) {
        addOdbcError(stateNumericRange);
        return kvFailure;
      }
      return convertInternalToC(column, cType, out, decimal.data(), int32_t(decimal.size()), itDecimal);
    }
    return convertInternalToCHuge(column, cType, out, text.data(), int32_t(text.size()), itChar);
  }
  switch (field->dbType) {
    case SYBCHAR:
    case SYBVARCHAR:
    case SYBTEXT:
    case SYBBINARY:
    case SYBVARBINARY:
    case SYBIMAGE: {
      const bool text = field->dbType == SYBCHAR || field->dbType == SYBVARCHAR || field->dbType == SYBTEXT;
      const InternalType type = text ? itChar : itBinary;
      const uint32_t units = uint32_t(length);
      if (field->padded && units < field->width) {
        std::string padded(reinterpret_cast<const char*>(data), size_t(length));
        padded.append(field->width - units, text ? ' ' : '\0');
        return convertInternalToCHuge(column, cType, out, padded.data(), int32_t(padded.size()), type);
      }
      return convertInternalToCHuge(column, cType, out, data, length, type);
    }
    case SYBINT1:
    case SYBBIT: return convertInternalToC(column, cType, out, data, 1, itUTinyInt);
    case SYBINT2: return convertInternalToC(column, cType, out, data, 2, itSShort);
    case SYBINT4: return convertInternalToC(column, cType, out, data, 4, itSLong);
    case SYBINT8: {
      unsigned char ordered[8];
      tsqlBigIntToInternal(data, ordered);
      return convertInternalToC(column, cType, out, ordered, 8, itSBigInt);
    }
    case SYBREAL: return convertInternalToC(column, cType, out, data, 4, itFloat);
    case SYBFLT8: return convertInternalToC(column, cType, out, data, 8, itDouble);
    case SYBMONEY4:
    case SYBMONEY: {
      int64_t units = 0;
      if (field->dbType == SYBMONEY4) {
        units = get32(data);
      } else {
        const uint32_t high = uint32_t(get32(data)), low = uint32_t(get32(data + 4));
        units = int64_t((uint64_t(high) << 32) | low);
      }
      unsigned char decimal[baseDecimalHeaderBytes + 24];
      const uint32_t bytes = moneyDecimal(units, decimal);
      return convertInternalToC(column, cType, out, decimal, int32_t(bytes), itDecimal);
    }
    case SYBDATETIME4:
    case SYBDATETIME: {
      int32_t days = 0;
      int64_t ticks = 0;
      if (field->dbType == SYBDATETIME4) {
        uint16_t d16 = 0, minutes = 0;
        std::memcpy(&d16, data, 2);
        std::memcpy(&minutes, data + 2, 2);
        days = d16;
        // 1440 minutes is the day's last moment: 23:59:59.
        ticks = int64_t(minutes) * 18000 - (minutes == 1440 ? 300 : 0);
      } else {
        days = get32(data);
        ticks = uint32_t(get32(data + 4));
      }
      TIMESTAMP_STRUCT stamp{};
      int16_t year = 0;
      uint16_t month = 0, day = 0;
      BaseJulianToDate(days + 2415021, &year, &month, &day);
      stamp.year = year;
      stamp.month = month;
      stamp.day = day;
      stamp.hour = SQLUSMALLINT(ticks / 1080000);
      stamp.minute = SQLUSMALLINT(ticks / 18000 % 60);
      stamp.second = SQLUSMALLINT(ticks / 300 % 60);
      // A tick is 10/3 ms: the millisecond is the nearest one, as the
      // server shows it (tick 299 is .997, not .996).
      stamp.fraction = field->dbType == SYBDATETIME ? SQLUINTEGER(((ticks % 300) * 1000 + 150) / 300 * 1000000) : 0;
      return convertInternalToC(column, cType, out, &stamp, int32_t(sizeof(stamp)), itTimestamp);
    }
    default: break;
  }
  return convertInternalToCHuge(column, cType, out, data, length, itChar);
}

KvStatus SSStatement::moreResults(uint16_t* noMore) {
  *noMore = 1;
  if (!process_) return kvSuccess;
  SSConnection* connection = ssConnection();
  connection->installHandlers();
  struct Release {
    SSConnection* c;
    ~Release() { c->releaseHandlers(); }
  } release{connection};
  if (connection->getOptions() & SSConnection::optCancel1) {
    dbcanquery(dbprocess());
  } else {
    STATUS row;
    while ((row = dbnextrow(dbprocess())) != NO_MORE_ROWS && row != FAIL) {
    }
  }
  if (KvErrorKeeper::errorStands()) return kvFailure;
  const DBRETCODE result = dbresults(dbprocess());
  if (result == FAIL || KvErrorKeeper::errorStands()) {
    dropIfBroken();
    return failWithGeneral();
  }
  // A USE anywhere in the batch moves the connection, as one in its first
  // statement does.
  if (followDatabaseChange() != kvSuccess) return kvFailure;
  if (result == NO_MORE_RESULTS) return kvSuccess;
  *noMore = 0;
  rowCount_ = 0;
  deleteFields();
  flags_ &= ~uint32_t(flagColumnsKnown);
  const int columns = dbnumcols(dbprocess());
  if (columns == 0) rowCount_ = dbcount(dbprocess());
  return describeColumns(columns);
}

KvStatus SSStatement::releaseOwnResults() {
  if (!process_) return kvSuccess;
  SSConnection* connection = ssConnection();
  if ((connection->getOptions() & SSConnection::optCancel2) && !connection->hasTransactions()) {
    connection->dropProcess(process_);
    return kvSuccess;
  }
  connection->installHandlers();
  if (isCancelRequested() && !dbdead(dbprocess())) {
    // A statement closed because it was cancelled stops the server's work
    // (an attention), whatever the Cancel mode says about reading the
    // rest: the rows may be many, or slow to come.
    dbcancel(dbprocess());
  } else {
    connection->releaseResults(process_);
  }
  // A USE in the part of the batch nobody read still moved the session.
  KvStatus followed = catalogKind_ < 0 ? followDatabaseChange() : kvSuccess;
  if (followed == kvSuccess && process_->databaseToAsk && !dbdead(dbprocess()))
    followed = connection->askDatabase(process_);
  connection->releaseHandlers();
  return followed;
}

KvStatus SSStatement::setToPreparedState() {
  const KvStatus released = releaseOwnResults();
  describedByExecution_ = false;
  if (process_) ssConnection()->giveBack(process_);
  process_ = nullptr;
  cancelRequested_ = false;
  catalogKind_ = -1;
  typeInfoResult_ = false;
  return released;
}

KvStatus SSStatement::setToAllocatedState(uint16_t drop) {
  const KvStatus released = releaseOwnResults();
  describedByExecution_ = false;
  if (process_) {
    ssConnection()->giveBack(process_);
    process_ = nullptr;
  }
  ramFree(database_);
  database_ = nullptr;
  std::vector<std::string>().swap(literals_);
  pieces_.release();
  cancelRequested_ = false;
  asyncPending_ = false;
  resetCatalog();
  return released;
}

KvStatus SSStatement::cancelAsyncOp() {
  cancelRequested_ = true;
  if (process_) {
    ssConnection()->installHandlers();
    dbcancel(dbprocess());
    ssConnection()->releaseHandlers();
  }
  // The execution stays pending until the application calls again: that
  // call answers S1008 (cancelled), and does not start the statement anew.
  return kvSuccess;
}

// Each value becomes the SQL literal the framework writes for it
// (textualLiteral): a NUMERIC or DECIMAL its exact digits (a DOUBLE would
// round 922337203685477.5807 to 922337203685478), text in quotes, dates
// and bits in the driver's forms; binary values are written here, 0x and
// their bytes in hexadecimal, whatever their length. A long value supplied
// at execution comes in pieces, joined before it is written.
KvStatus SSStatement::bindParam(uint16_t parameter, void* value, int32_t length, int mode) {
  BaseParam* param = getParamRecord(parameter);
  const BaseSqlString* prepared = keptSql_;
  if (!param || !prepared || parameter > prepared->getMarkerCount()) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  bool whole = false;
  if (pieces_.take(parameter, mode, &value, &length, &whole) != kvSuccess) return kvFailure;
  if (!whole) return kvSuccess;
  if (literals_.size() < prepared->getMarkerCount()) literals_.resize(prepared->getMarkerCount());
  std::string& literal = literals_[parameter - 1];
  const int16_t sqlType = BaseOdbc2SqlType(param->sqlType);
  if (length == SQL_NULL_DATA || (sqlType != SQL_BINARY && sqlType != SQL_VARBINARY && sqlType != SQL_LONGVARBINARY))
    return textualLiteral(parameter, value, length, &literal);
  // The bytes: as given for SQL_C_BINARY, half as many for hexadecimal text.
  const uint32_t room = length > 0 ? uint32_t(length) + 16 : 64;
  std::string bytes(room, '\0');
  int32_t count = 0;
  if (convertCToInternal(parameter, value, length, itBinary, &bytes[0], &count, room) != kvSuccess) return kvFailure;
  static const char digits[] = "0123456789ABCDEF";
  literal.assign("0x");
  literal.reserve(2 + 2 * size_t(count > 0 ? count : 0));
  for (int32_t i = 0; i < count; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[size_t(i)]);
    literal.push_back(digits[byte >> 4]);
    literal.push_back(digits[byte & 15]);
  }
  return kvSuccess;
}

KvStatus SSStatement::assembleText(std::string* out) {
  const BaseSqlString* prepared = keptSql_;
  const uint16_t markers = prepared ? prepared->getMarkerCount() : 0;
  if (!prepared || literals_.size() < markers) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  uint64_t total = prepared->getLength();
  for (uint16_t i = 0; i < markers; ++i) total += literals_[i].size();
  total -= markers;
  if (total > tsqlMaxSentBytes) {
    addOdbcError(stateRightTruncation, msgTsqlStatementTooLong)
        << uint32_t(total > UINT32_MAX ? UINT32_MAX : total) << tsqlMaxSentBytes;
    return kvFailure;
  }
  const char* text = reinterpret_cast<const char*>(prepared->getText());
  out->clear();
  out->reserve(size_t(total));
  uint32_t from = 0;
  for (uint16_t i = 0; i < markers; ++i) {
    const uint32_t at = prepared->getMarkerOffset(i);
    if (at < from || at >= prepared->getLength() || text[at] != '?') {
      addOdbcError(stateGeneral);
      return kvFailure;
    }
    out->append(text + from, at - from);
    out->append(literals_[i]);
    from = at + 1;
  }
  out->append(text + from, prepared->getLength() - from);
  return kvSuccess;
}
