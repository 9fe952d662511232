// InfStatement: names, prepare with the text rewrites and the literal
// conversion, describe, open or execute, fetch and the values of a row;
// see inf_statement.h. Parameters are in inf_params.cpp, the catalog
// operations in catalog/inf_catalog.cpp.
#include "drivers/informix/statement/inf_statement.h"

#include "base/convert/base_date.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "base/handles/base_out_string.h"
#include "base/statement/base_sql_string.h"
#include "drivers/informix/connection/inf_connection.h"
#include "drivers/informix/informix_messages.h"
#include "drivers/informix/statement/inf_name_pool.h"
#include "drivers/informix/statement/inf_sql_text.h"
#include "drivers/informix/statement/inf_values.h"
#include "util/error_mark.h"

#include <cstdlib>
#include <cstring>

namespace {

// The bytes a fetch needs for a column of a client type; 0 for a type the
// driver does not know.
uint32_t bufferBytesOf(int16_t type, int32_t length) {
  // Each case gives the bytes the fetch writes into the column buffer. CHAR takes its length plus
  // one byte for the terminating NUL, and a negative length counts as 0. VARCHAR uses only the low
  // byte of the length, so an sqllen of 0x0132 gives 0x32 = 50 characters and a 51-byte buffer.
  // BYTE and TEXT hold only a locator. The 0 result is what setUpColumns rejects as an unknown
  // type.
  switch (type) {
    case infTypeChar: return uint32_t(length > 0 ? length : 0) + 1;
    case infTypeVarchar: return uint32_t(length & 0xFF) + 1;
    case infTypeSmallint: return sizeof(int16_t);
    case infTypeInteger:
    case infTypeSerial: return sizeof(int32_t);
    case infTypeFloat: return sizeof(double);
    case infTypeSmallfloat: return sizeof(float);
    case infTypeDecimal:
    case infTypeMoney: return sizeof(InfDecimal);
    case infTypeDate: return sizeof(InfDate);
    case infTypeDatetime:
    case infTypeInterval: return sizeof(InfDtime);
    case infTypeByte:
    case infTypeText: return sizeof(InfLocator);
    default: return 0;
  }
}

// For DECIMAL and MONEY the low byte of the length is the scale; a scale equal to infFloatingScale
// marks a floating decimal, which makeFields and deliverValue report as FLOAT or SMALLFLOAT.
bool isFloatingDecimal(int32_t length) { return (length & 0xFF) == infFloatingScale; }

// A fetched locator of a column buffer (the buffer holds an InfLocator).
InfLocator locatorOf(const std::vector<unsigned char>& buffer) {
  // The locator is copied out with memcpy rather than cast in place, so the caller gets a copy.
  // Any change must be copied back into the buffer, as freeFetchedLocators does. The buffer must
  // hold at least sizeof(InfLocator) bytes, which setUpColumns gives every BYTE and TEXT column.
  InfLocator locator;
  std::memcpy(&locator, buffer.data(), sizeof(locator));
  return locator;
}

}  // namespace

InfStatement::InfStatement(BaseConnection* connection) : BaseStatement(connection) {}

// A destructor cannot report failure, so the status of closing and freeing the client objects is
// dropped.
InfStatement::~InfStatement() { kvIgnoreStatus(freeClientObjects()); }

InfConnection* InfStatement::inf() const { return static_cast<InfConnection*>(connection_); }

BaseField* InfStatement::allocFld() { return new InfField(); }
BaseParam* InfStatement::allocParam() { return new InfParam(); }

// ---------------------------------------------------------------- names

KvStatus InfStatement::takeNames() {
  // An id already held is kept, and only the missing one is taken. If the statement id is taken
  // but the cursor id is not, the statement id stays held until freeClientObjects gives it back.
  if (statementId_ && cursorId_) return kvSuccess;
  if ((!statementId_ && !infTakeNameId(&statementId_)) || (!cursorId_ && !infTakeNameId(&cursorId_))) {
    addNativeResourceError(stateGeneral, msgInfNoMoreCursors);
    return kvFailure;
  }
  // The names are derived from the ids on every successful call, so they always match the ids
  // held.
  statementName_ = infNameOf(statementId_);
  cursorName_ = infNameOf(cursorId_);
  return kvSuccess;
}

// Only BYTE and TEXT columns whose buffers can hold a locator are touched. Nulling the buffer
// pointer keeps a second call from freeing the same memory twice. Setting bufferSize back to -1
// restores the state setUpColumns gave the locator, so the next fetch allocates again.
void InfStatement::freeFetchedLocators() {
  for (Column& column : columns_) {
    if ((column.type != infTypeByte && column.type != infTypeText) || column.buffer.size() < sizeof(InfLocator))
      continue;
    InfLocator locator = locatorOf(column.buffer);
    // A buffer the library allocated for the fetch is ours to free.
    if (locator.buffer) std::free(locator.buffer);
    locator.buffer = nullptr;
    locator.size = 0;
    locator.bufferSize = -1;
    std::memcpy(column.buffer.data(), &locator, sizeof(locator));
  }
}

// The locators live inside the column buffers, so they must be freed before columns_ is cleared,
// or their memory would be lost. The description from describe is released with std::free.
void InfStatement::freeOutput() {
  freeFetchedLocators();
  columns_.clear();
  if (output_) std::free(output_);
  output_ = nullptr;
}

// The cursor is closed first, then the prepared statement and the cursor are located by name and
// freed. The local state is reset in every case, even when the close failed or there is no
// context. Only a failed close sets a failure status.
KvStatus InfStatement::freeClientObjects() {
  KvStatus status = kvSuccess;
  InfContext* context = inf()->getContext();
  InfClient client(context);
  // Without a context there is no session to close or free on, so only the local state below is
  // reset.
  if (context && (statement_ || cursorDeclared_)) {
    if (cursorOpen_) {
      client.closeCursor(cursor_);
      if (client.sqlcode() < 0) status = inf()->raiseClientError(client, stateGeneral);
    }
    if (statement_) {
      InfCursor* statement = client.locate(statementName_.c_str(), infLocateFree);
      if (statement) client.free(statement);
    }
    if (cursorDeclared_) {
      InfCursor* cursor = client.locate(cursorName_.c_str(), infLocateFree);
      if (cursor) client.free(cursor);
    }
  }
  freeOutput();
  statement_ = nullptr;
  cursor_ = nullptr;
  cursorDeclared_ = false;
  // The open flag is saved before it is cleared, so the ANSI autocommit commit runs only when this
  // call actually closed a cursor, and only if that close succeeded.
  const bool wasOpen = cursorOpen_;
  cursorOpen_ = false;
  // The ids go back to the name pool and are zeroed, so the next takeNames takes fresh ones and
  // builds the names anew.
  infGiveNameId(statementId_);
  infGiveNameId(cursorId_);
  statementId_ = cursorId_ = 0;
  statementName_.clear();
  cursorName_.clear();
  if (status == kvSuccess && wasOpen && context) status = commitIfAnsiAutocommit(client);
  return status;
}

// ---------------------------------------------------------------- prepare

KvStatus InfStatement::prepareOnce(InfClient& client, const std::string& text, int32_t* literalCode,
                                   int32_t* position) {
  *literalCode = 0;
  *position = 0;
  // Each attempt replaces the description and the cursor declaration, so the output of an earlier
  // attempt is freed first.
  freeOutput();
  cursorDeclared_ = false;
  statement_ = client.prepare(statementName_.c_str(), text.c_str());
  const int32_t code = client.sqlcode();
  if (code < 0) {
    statement_ = nullptr;
    // A refusal over a string literal is not raised as an error. Its SQLCODE and the byte position
    // from the SQLCA are handed back with success, so the caller can turn the literal into a
    // marker and prepare again.
    if (infIsLiteralError(code)) {
      *literalCode = code;
      *position = client.sqlca().sqlerrd[infErrdPosition];
      return kvSuccess;
    }
    return inf()->raiseClientError(client, stateGeneral);
  }
  // The prepared statement is found by its name to get the handle that describe and execute take.
  statement_ = client.locate(statementName_.c_str(), infLocateStatement);
  if (!statement_ || client.sqlcode() < 0) return inf()->raiseClientError(client, stateGeneral);
  InfSqlda* described = nullptr;
  client.describe(statement_, &described);
  output_ = described;
  if (client.sqlcode() < 0) return inf()->raiseClientError(client, stateGeneral);
  // A cursor is declared only when the description has columns. Other statements are run with
  // execute, and cursorDeclared_ stays false. The cursor is declared WITH HOLD when the connection
  // keeps cursors.
  if (output_ && output_->sqld > 0) {
    cursor_ = client.locate(cursorName_.c_str(), infLocateCursor);
    if (!cursor_ || client.sqlcode() < 0) return inf()->raiseClientError(client, stateGeneral);
    client.declareCursor(cursor_, cursorName_.c_str(), statement_, inf()->keepsCursors() ? infCursorWithHold : 0);
    if (client.sqlcode() < 0) return inf()->raiseClientError(client, stateGeneral);
    cursorDeclared_ = true;
  }
  return kvSuccess;
}

// Each pass prepares the text. On a literal refusal it turns that one literal into a "?" marker
// with its own parameter slot, then tries again. The loop ends when a prepare succeeds, when the
// error is not about a literal, when no refused literal is found, or when the entry limit is
// reached.
KvStatus InfStatement::prepareConvertingLiterals(std::string* text, KvSqlVerb verb) {
  // The lock is held through the whole conversion, so that the SQLCA of a
  // refused prepare is still this statement's when it is reported.
  InfClient client(inf()->getContext());
  for (;;) {
    int32_t code = 0, position = 0;
    if (prepareOnce(client, *text, &code, &position) != kvSuccess) return kvFailure;
    if (code == 0) return kvSuccess;
    // The server version was read at logon: asking for it sends nothing.
    KvStatus versionStatus = kvSuccess;
    // The position points at the quote itself only for a blob refusal (-617) of an INSERT on a
    // version 4 server; in every other case the position lies after the literal.
    const bool positionIsQuote = code == infLiteralBlob && verb == sqlVerbInsert && inf()->isVersion4(&versionStatus);
    if (versionStatus != kvSuccess) return kvFailure;
    InfLiteral literal;
    // prepareOnce did not raise the literal error, so the SQLCA still holds the refused prepare,
    // and that error is what gets reported here.
    if (!infFindRefusedLiteral(*text, code, position, positionIsQuote, &literal))
      return inf()->raiseClientError(client, stateGeneral);
    // A blob refusal marks the literal as a blob value at once. The other literal errors do not
    // say what the place takes, so a trial prepare decides.
    int16_t kind = literalBlob;
    if (code != infLiteralBlob) {
      // Whether the place takes a character value: the literal as 'A'.
      std::string trial = *text;
      infReplaceLiteral(&trial, literal, "'A'");
      int32_t trialCode = 0, trialPosition = 0;
      KvErrorMark mark;
      const bool prepared = prepareOnce(client, trial, &trialCode, &trialPosition) == kvSuccess;
      mark.dropNew();
      // after is the offset just past the trial 'A' (quote, A, quote): a literal opening at 20
      // gives 23. A clean trial means the place takes characters. A blob refusal beyond 23
      // concerns a later literal, so this one is character as well. Outside UPDATE, another
      // literal refusal at 27 or later also counts as character. Everything else, including a
      // trial that failed outright, stays blob.
      const int32_t after = int32_t(literal.open) + 3;
      if (prepared && trialCode == 0) {
        kind = literalCharacter;
      } else if (prepared && trialCode == infLiteralBlob) {
        kind = trialPosition > after ? literalCharacter : literalBlob;
      } else if (prepared && verb != sqlVerbUpdate && trialPosition >= after + 4) {
        kind = literalCharacter;
      }
    }
    // The new marker's slot is the number of markers before the literal, counting markers made by
    // earlier passes. Later slots move up by one: with original markers 0, 1, 2 and the literal
    // between the first and second, it takes slot 1 and the other two become 2 and 3.
    const uint16_t entry = uint16_t(infMarkersBefore(*text, literal.open));
    for (uint16_t& e : markerEntries_)
      if (e >= entry) ++e;
    for (Literal& l : literals_)
      if (l.entry >= entry) ++l.entry;
    // The limit is checked before the new literal is added, so the marker entries and the literals
    // together stay below baseMaxArrayEntries.
    if (markerEntries_.size() + literals_.size() >= baseMaxArrayEntries) {
      addOdbcError(stateGeneral, msgTooManyParams);
      return kvFailure;
    }
    literals_.push_back(Literal{literal.value, entry, kind});
    infReplaceLiteral(text, literal, "?");
  }
}

// Each description entry is pointed at its column's buffer and indicator. So columns_ and the
// buffers must not be resized or reassigned until freeOutput, or the fetch would write through
// dangling pointers.
KvStatus InfStatement::setUpColumns() {
  columns_.clear();
  const int16_t count = output_ ? output_->sqld : 0;
  // A negative count, or a positive count without entries, is taken as a bad server description.
  if (count < 0 || (count > 0 && !output_->sqlvar)) {
    addOdbcError(stateGeneral, msgInfBadServerValue) << kvU("description");
    return kvFailure;
  }
  columns_.resize(size_t(count));
  for (int16_t i = 0; i < count; ++i) {
    InfSqlvar& entry = output_->sqlvar[i];
    Column& column = columns_[size_t(i)];
    // The NOT NULL flag travels in the type word, so it is split off before the type is compared.
    column.type = int16_t(entry.sqltype & infTypeMask);
    column.notNull = (entry.sqltype & infTypeNotNull) != 0;
    column.length = entry.sqllen;
    column.name = entry.sqlname ? entry.sqlname : "";
    const uint32_t bytes = bufferBytesOf(column.type, column.length);
    // CHAR columns longer than 32767 are refused together with the types bufferBytesOf does not
    // know.
    if (bytes == 0 || (column.type == infTypeChar && column.length > 32767)) {
      addNativeResourceError(stateGeneral, msgInfUnknownType);
      return kvFailure;
    }
    column.buffer.assign(bytes, 0);
    switch (column.type) {
      case infTypeChar:
        // CHAR and VARCHAR are fetched as host character types whose sqllen is the buffer size,
        // NUL included.
        entry.sqltype = infHostChar;
        entry.sqllen = int32_t(bytes);
        break;
      case infTypeVarchar:
        entry.sqltype = infHostVarchar;
        entry.sqllen = int32_t(bytes);
        break;
      case infTypeDatetime:
      case infTypeInterval: {
        // The qualifier is stored from the column length, so the fetched DATETIME or INTERVAL
        // value keeps the column's qualifier.
        InfDtime value{};
        value.qualifier = int16_t(column.length);
        std::memcpy(column.buffer.data(), &value, sizeof(value));
        break;
      }
      case infTypeByte:
      case infTypeText: {
        // A memory locator with bufferSize -1 leaves the allocation to the fetch;
        // freeFetchedLocators frees that memory before each next fetch and on freeOutput.
        InfLocator locator{};
        locator.kind = infLocatorMemory;
        locator.type = column.type;
        locator.bufferSize = -1;
        std::memcpy(column.buffer.data(), &locator, sizeof(locator));
        break;
      }
      default:
        break;
    }
    entry.sqldata = reinterpret_cast<char*>(column.buffer.data());
    entry.sqlind = &column.indicator;
  }
  return kvSuccess;
}

// Previous fields are always deleted first. With no result columns, as for INSERT or a statement
// without output, no fields are made.
KvStatus InfStatement::makeFields() {
  deleteFields();
  // The framework completes the description (the fixed precisions of
  // the SQL types) when it is first asked for.
  if (resultColumns_ == 0) return kvSuccess;
  if (allocArrays(resultColumns_, arrayFields) != kvSuccess) return kvFailure;
  for (uint16_t i = 0; i < resultColumns_; ++i) {
    const Column& column = columns_[i];
    BaseField* field = allocFld();
    if (!field) {
      KvErrorKeeper::addMemoryError();
      return kvFailure;
    }
    fields_[i] = field;
    // The count grows with each stored field, so deleteFields can free the fields already made
    // when a later step fails.
    fieldCount_ = uint16_t(i + 1);
    // An expression's description begins with "(": it has no name.
    if (!column.name.empty() && column.name[0] != '(') {
      std::string name = column.name;
      // toDriver converts in place, so it works on a copy and leaves the column's name unchanged.
      if (connection_->toDriver(SQL_CHAR, &name[0], uint32_t(name.size())) != kvSuccess) return kvFailure;
      if (field->setText(&field->name, kvU(name.c_str())) != kvSuccess) return kvFailure;
    }
    field->nullable = SQL_NULLABLE_UNKNOWN;
    field->updatable = SQL_ATTR_READWRITE_UNKNOWN;
    field->searchable = SQL_ALL_EXCEPT_LIKE;
    // The flag is set for every field and cleared below for FLOAT, SMALLFLOAT, floating decimals,
    // BYTE, TEXT and INTERVAL.
    field->flags |= BaseField::flagPrivate1002;
    const int32_t length = column.length;
    switch (column.type) {
      case infTypeChar:
        field->sqlType = SQL_CHAR;
        field->precision = uint32_t(length);
        field->typeName = kvU("CHAR");
        field->searchable = SQL_SEARCHABLE;
        field->attributes |= BaseField::attrCaseSensitive;
        break;
      case infTypeSmallint:
        field->sqlType = SQL_SMALLINT;
        field->typeName = kvU("SMALLINT");
        break;
      case infTypeInteger:
        field->sqlType = SQL_INTEGER;
        field->typeName = kvU("INTEGER");
        break;
      case infTypeFloat:
        field->sqlType = SQL_DOUBLE;
        field->typeName = kvU("FLOAT");
        field->flags &= ~uint32_t(BaseField::flagPrivate1002);
        break;
      case infTypeSmallfloat:
        field->sqlType = SQL_REAL;
        field->typeName = kvU("SMALLFLOAT");
        field->flags &= ~uint32_t(BaseField::flagPrivate1002);
        break;
      case infTypeDecimal:
      case infTypeMoney: {
        // The precision is the second byte of the length and the scale the low byte: 0x0A02 gives
        // DECIMAL(10,2). A floating decimal of precision 9 or more is reported as FLOAT
        // (SQL_DOUBLE), otherwise as SMALLFLOAT (SQL_REAL).
        const uint32_t precision = uint32_t(length >> 8) & 0xFF;
        if (isFloatingDecimal(length)) {
          field->sqlType = precision >= 9 ? SQL_DOUBLE : SQL_REAL;
          field->typeName = kvU(precision >= 9 ? "FLOAT" : "SMALLFLOAT");
          field->flags &= ~uint32_t(BaseField::flagPrivate1002);
        } else {
          field->sqlType = SQL_DECIMAL;
          field->precision = precision;
          field->scale = int16_t(length & 0xFF);
          field->typeName = kvU(column.type == infTypeMoney ? "MONEY" : "DECIMAL");
        }
        if (column.type == infTypeMoney) {
          field->attributes |= BaseField::attrMoney;
          if (!isFloatingDecimal(length)) field->typeName = kvU("MONEY");
        }
        break;
      }
      case infTypeSerial:
        field->sqlType = SQL_INTEGER;
        field->typeName = kvU("SERIAL");
        field->nullable = SQL_NO_NULLS;
        field->attributes |= BaseField::attrAutoIncrement;
        break;
      case infTypeDate:
        field->sqlType = SQL_DATE;
        field->typeName = kvU("DATE");
        break;
      case infTypeDatetime:
        field->sqlType = SQL_TIMESTAMP;
        // Every DATETIME is described with the same fixed precision, scale and type name, whatever
        // its qualifier; deliverValue completes the value text from the qualifier.
        field->precision = 25;
        field->scale = 5;
        field->typeName = kvU("DATETIME YEAR TO FRACTION(5)");
        break;
      case infTypeByte:
      case infTypeText:
        field->sqlType = column.type == infTypeByte ? SQL_LONGVARBINARY : SQL_LONGVARCHAR;
        field->precision = 2147483647;
        field->typeName = kvU(column.type == infTypeByte ? "BYTE" : "TEXT");
        field->searchable = SQL_UNSEARCHABLE;
        field->flags &= ~uint32_t(BaseField::flagPrivate1002);
        break;
      case infTypeVarchar:
        field->sqlType = SQL_VARCHAR;
        field->precision = uint32_t(length & 0xFF);
        field->typeName = kvU("VARCHAR");
        field->searchable = SQL_SEARCHABLE;
        field->attributes |= BaseField::attrCaseSensitive;
        break;
      case infTypeInterval:
        // INTERVAL is described as a VARCHAR of 24 characters, matching deliverValue, which hands
        // it out as text.
        field->sqlType = SQL_VARCHAR;
        field->precision = 24;
        field->typeName = kvU("VARCHAR");
        field->flags &= ~uint32_t(BaseField::flagPrivate1002);
        break;
      default:
        addNativeResourceError(stateGeneral, msgInfUnknownType);
        return kvFailure;
    }
  }
  return kvSuccess;
}

// The order matters here. First the old objects are freed. Then come the text rewrites: the FOR
// UPDATE cut, the ALTER ADD parentheses and the back-quote rewrite. Translation follows, and last
// the prepare. Any failure from the prepare onward frees the client objects again, so no
// half-prepared statement remains.
KvStatus InfStatement::prepareCompile(BaseSqlString* sql) {
  if (freeClientObjects() != kvSuccess) return kvFailure;
  catalog_ = infResultPlain;
  emptyResult_ = false;
  literals_.clear();
  indexColumns_.clear();
  if (!inf()->getContext()) {
    addOdbcError(stateNotConnected);
    return kvFailure;
  }
  std::string text(reinterpret_cast<const char*>(sql->getText()), sql->getLength());
  const KvSqlVerb verb = sql->getVerb();
  const bool modifySql = (connection_->getFlags() & BaseConnection::flagModifySql) != 0;
  // An autocommit value of 0 means manual commit; only then, and only with SQL modification
  // allowed, is the FOR UPDATE clause cut.
  if (connection_->getAutocommit() == 0 && modifySql) infCutForUpdate(&text);
  select_ = verb == sqlVerbSelect;
  if (takeNames() != kvSuccess) return kvFailure;
  markerEntries_.clear();
  // Each marker of the original text gets slot 0 to n-1 in order. The literal conversion later
  // shifts these slots as literals take places among them.
  for (uint16_t i = 0; i < sql->getMarkerCount(); ++i) markerEntries_.push_back(i);
  if (verb == sqlVerbAlter) infParenthesizeAlterAdd(&text);
  if (modifySql && (inf()->isAnsi() || inf()->quotesIdentifiers())) infRewriteBackQuotes(&text);
  // Translation runs in place, after the rewrites and before the text is sent.
  if (connection_->hasTranslationDll() && !text.empty() &&
      connection_->toDataSource(SQL_CHAR, &text[0], uint32_t(text.size())) != kvSuccess)
    return kvFailure;
  if (prepareConvertingLiterals(&text, verb) != kvSuccess || setUpColumns() != kvSuccess) {
    kvIgnoreStatus(freeClientObjects());
    return kvFailure;
  }
  // An INSERT is executed, not opened, so it exposes no result columns even when the server
  // describes some.
  resultColumns_ = verb == sqlVerbInsert ? 0 : uint16_t(columns_.size());
  if (setUpInput() != kvSuccess || makeFields() != kvSuccess) {
    kvIgnoreStatus(freeClientObjects());
    return kvFailure;
  }
  return kvSuccess;
}

// There is one CHAR entry per slot, markers and literals alike, with its indicator in
// inputValues_. Both vectors are sized once here, so the indicator pointers stay valid until the
// next setup. With no slots, sqlvar is null.
KvStatus InfStatement::setUpInput() {
  const size_t entries = markerEntries_.size() + literals_.size();
  inputValues_.clear();
  inputValues_.resize(entries);
  inputVars_.assign(entries, InfSqlvar{});
  for (size_t i = 0; i < entries; ++i) {
    inputVars_[i].sqltype = infTypeChar;
    inputVars_[i].sqlind = &inputValues_[i].indicator;
  }
  input_.sqld = int16_t(entries);
  input_.sqlvar = entries ? inputVars_.data() : nullptr;
  return kvSuccess;
}

// ---------------------------------------------------------------- execute

KvStatus InfStatement::bindLiterals() {
  // Literals whose slot lies beyond the input entries are skipped. A character literal is bound as
  // a NUL-terminated CHAR whose length counts the NUL.
  for (const Literal& literal : literals_) {
    if (literal.entry >= inputValues_.size()) continue;
    InputValue& value = inputValues_[literal.entry];
    InfSqlvar& entry = inputVars_[literal.entry];
    value.indicator = 0;
    if (literal.kind == literalCharacter) {
      value.bytes.assign(literal.value.begin(), literal.value.end());
      value.bytes.push_back(0);
      entry.sqltype = infTypeChar;
      entry.sqllen = int32_t(value.bytes.size());
      entry.sqldata = reinterpret_cast<char*>(value.bytes.data());
      continue;
    }
    // An even number of hex digits makes a BYTE value, decoded two digits per byte: "0A1F" gives
    // the bytes 0x0A and 0x1F. Any other text is bound as TEXT with its bytes unchanged.
    const bool hex = infIsHexText(literal.value);
    if (hex) {
      value.longData.resize(literal.value.size() / 2);
      for (size_t i = 0; i < value.longData.size(); ++i)
        value.longData[i] = uint8_t(std::strtoul(literal.value.substr(2 * i, 2).c_str(), nullptr, 16));
    } else {
      value.longData.assign(literal.value.begin(), literal.value.end());
    }
    // The locator points into value.longData, so that vector must keep its contents until the
    // statement has run.
    value.locator = InfLocator{};
    value.locator.kind = infLocatorMemory;
    value.locator.type = hex ? infTypeByte : infTypeText;
    value.locator.size = int32_t(value.longData.size());
    value.locator.bufferSize = int32_t(value.longData.size());
    value.locator.buffer = reinterpret_cast<char*>(value.longData.data());
    entry.sqltype = hex ? infTypeByte : infTypeText;
    entry.sqllen = int32_t(sizeof(InfLocator));
    entry.sqldata = reinterpret_cast<char*>(&value.locator);
  }
  return kvSuccess;
}

// The commit is sent only for an ANSI database in autocommit mode, and only when this is the
// connection's single statement.
KvStatus InfStatement::commitIfAnsiAutocommit(InfClient& client) {
  if (!inf()->isAnsi() || !connection_->getAutocommit() || connection_->getStatements().getCount() != 1)
    return kvSuccess;
  client.commit();
  return client.sqlcode() < 0 ? inf()->raiseClientError(client, stateGeneral) : kvSuccess;
}

KvStatus InfStatement::openOrExecute() {
  InfClient client(inf()->getContext());
  InfSqlda* input = input_.sqld > 0 ? &input_ : nullptr;
  // A statement with result columns is opened as a cursor, and the parameters are passed to the
  // open; all others run through execute.
  if (resultColumns_ > 0) {
    client.openCursor(cursor_, input, input ? 1 : 0);
    if (client.sqlcode() < 0) return inf()->raiseClientError(client, stateGeneral);
    cursorOpen_ = true;
  } else {
    client.execute(statement_, input);
    if (client.sqlcode() < 0) return inf()->raiseClientError(client, stateGeneral);
  }
  const InfSqlca& sqlca = client.sqlca();
  rowsAffected_ = sqlca.sqlerrd[infErrdRows];
  lastRowId_ = sqlca.sqlerrd[infErrdRowId];
  lastSerial_ = sqlca.sqlerrd[infErrdSerial];
  // While a cursor stays open, the ANSI autocommit commit is left to closeCursor.
  return cursorOpen_ ? kvSuccess : commitIfAnsiAutocommit(client);
}

KvStatus InfStatement::executePreparedStmt() {
  // Executing without a prepared statement or without a connection is a function sequence error.
  if (!statement_ || !inf()->getContext()) {
    addOdbcError(stateSequence);
    return kvFailure;
  }
  if (bindLiterals() != kvSuccess) return kvFailure;
  return openOrExecute();
}

KvStatus InfStatement::rowCount(int32_t* count) {
  *count = rowsAffected_;
  return kvSuccess;
}

// ---------------------------------------------------------------- fetch

KvStatus InfStatement::closeCursor() {
  // The flag is cleared before the client call, so the cursor counts as closed even when the close
  // fails. Without a context, only the locators and the flag are reset.
  if (!cursorOpen_) return kvSuccess;
  freeFetchedLocators();
  cursorOpen_ = false;
  if (!inf()->getContext()) return kvSuccess;
  InfClient client(inf()->getContext());
  client.closeCursor(cursor_);
  if (client.sqlcode() < 0) return inf()->raiseClientError(client, stateGeneral);
  return commitIfAnsiAutocommit(client);
}

KvStatus InfStatement::fetchClientRow(bool* endOfData) {
  *endOfData = true;
  if (!cursorOpen_) return kvSuccess;
  // The locators of the previous row are freed before the fetch overwrites them.
  freeFetchedLocators();
  int32_t code = 0;
  {
    InfClient client(inf()->getContext());
    client.fetch(cursor_, output_);
    code = client.sqlcode();
    if (code < 0) return inf()->raiseClientError(client, stateGeneral);
  }
  // At the end of data the cursor is closed and endOfData stays true; the status of the close is
  // returned.
  if (code == infSqlNotFound) return closeCursor();
  *endOfData = false;
  return kvSuccess;
}

KvStatus InfStatement::fetchRow(uint16_t* endOfData) {
  // Catalog results come from their own fetch, not from the cursor.
  if (catalog_ != infResultPlain) return catalogFetch(endOfData);
  bool end = true;
  if (fetchClientRow(&end) != kvSuccess) return kvFailure;
  *endOfData = end ? 1 : 0;
  return kvSuccess;
}

// ---------------------------------------------------------------- values

bool InfStatement::columnText(uint16_t index, std::string* text) const {
  // An index out of range or a null value gives false. CHAR and VARCHAR lose their trailing
  // spaces, so "ab  " gives "ab". Other types go through columnNumber and come back as decimal
  // digits.
  if (index >= columns_.size()) return false;
  const Column& column = columns_[index];
  if (column.indicator < 0) return false;
  switch (column.type) {
    case infTypeChar:
    case infTypeVarchar: {
      const char* bytes = reinterpret_cast<const char*>(column.buffer.data());
      size_t length = strnlen(bytes, column.buffer.size());
      while (length && bytes[length - 1] == ' ') --length;
      text->assign(bytes, length);
      return true;
    }
    default: {
      int32_t number = 0;
      if (!columnNumber(index, &number)) return false;
      *text = std::to_string(number);
      return true;
    }
  }
}

// A DATE gives its stored day count unchanged. DECIMAL and MONEY are converted to double, checked
// against the int32 range and truncated toward zero, so 12.9 gives 12. Text is read by strtol in
// base 10, and text after the digits is ignored, so "12ab" gives 12.
bool InfStatement::columnNumber(uint16_t index, int32_t* number) const {
  if (index >= columns_.size()) return false;
  const Column& column = columns_[index];
  if (column.indicator < 0) return false;
  switch (column.type) {
    case infTypeSmallint: {
      int16_t value = 0;
      std::memcpy(&value, column.buffer.data(), sizeof(value));
      *number = value;
      return true;
    }
    case infTypeInteger:
    case infTypeSerial:
    case infTypeDate:
      std::memcpy(number, column.buffer.data(), sizeof(*number));
      return true;
    case infTypeDecimal:
    case infTypeMoney: {
      InfDecimal value;
      std::memcpy(&value, column.buffer.data(), sizeof(value));
      double real = 0;
      if (!infDecimalIsValid(value) || dectodbl(&value, &real) != 0 || real < -2147483648.0 || real > 2147483647.0)
        return false;
      *number = int32_t(real);
      return true;
    }
    case infTypeChar:
    case infTypeVarchar: {
      std::string text;
      if (!columnText(index, &text) || text.empty()) return false;
      char* end = nullptr;
      const long value = std::strtol(text.c_str(), &end, 10);
      // long can be wider than int32, so the value is range-checked before it is narrowed.
      if (end == text.c_str() || value < INT32_MIN || value > INT32_MAX) return false;
      *number = int32_t(value);
      return true;
    }
    default:
      return false;
  }
}

KvStatus InfStatement::getData(uint16_t column, int16_t cType, BaseOutString* out) {
  if (catalog_ != infResultPlain) return catalogData(column, cType, out);
  // Column numbers start at 1, so 0 and numbers past the result columns are refused as an invalid
  // cursor position.
  if (column == 0 || column > resultColumns_ || column > columns_.size()) {
    addOdbcError(stateInvalidCursorPos);
    return kvFailure;
  }
  return deliverValue(columns_[column - 1], column, cType, out);
}

KvStatus InfStatement::deliverValue(const Column& column, uint16_t number, int16_t cType, BaseOutString* out) {
  // A negative indicator is delivered as SQL_NULL_DATA, whatever the type.
  if (column.indicator < 0) {
    out->setLength(SQL_NULL_DATA);
    return kvSuccess;
  }
  const unsigned char* bytes = column.buffer.data();
  // With a translation DLL, non-empty text is translated in the lambda's own copy before
  // conversion.
  auto text = [&](std::string value) {
    if (!connection_->hasTranslationDll() || value.empty())
      return convertInternalToC(number, cType, out, value.data(), int32_t(value.size()), itChar);
    if (connection_->toDriver(SQL_CHAR, &value[0], uint32_t(value.size())) != kvSuccess) return kvFailure;
    return convertInternalToC(number, cType, out, value.data(), int32_t(value.size()), itChar);
  };
  auto badValue = [&](const char* type) {
    addOdbcError(stateGeneral, msgInfBadServerValue) << kvU(type);
    return kvFailure;
  };
  switch (column.type) {
    case infTypeChar:
    case infTypeVarchar: {
      const char* chars = reinterpret_cast<const char*>(bytes);
      // Unlike columnText, trailing spaces are kept: the value runs up to the NUL or the buffer
      // end.
      return text(std::string(chars, strnlen(chars, column.buffer.size())));
    }
    case infTypeSmallint: return convertInternalToC(number, cType, out, bytes, sizeof(int16_t), itSShort);
    case infTypeInteger: return convertInternalToC(number, cType, out, bytes, sizeof(int32_t), itSLong);
    // SERIAL values are handed over as unsigned longs.
    case infTypeSerial: return convertInternalToC(number, cType, out, bytes, sizeof(int32_t), itULong);
    case infTypeFloat: return convertInternalToC(number, cType, out, bytes, sizeof(double), itDouble);
    case infTypeSmallfloat: return convertInternalToC(number, cType, out, bytes, sizeof(float), itFloat);
    case infTypeDecimal:
    case infTypeMoney: {
      // SQL_C_BINARY gets the raw stored structure, here and for DATE, DATETIME and INTERVAL.
      if (cType == SQL_C_BINARY) return convertInternalToC(number, cType, out, bytes, sizeof(InfDecimal), itBinary);
      InfDecimal value;
      std::memcpy(&value, bytes, sizeof(value));
      if (isFloatingDecimal(column.length)) {
        double real = 0;
        if (!infDecimalIsValid(value) || dectodbl(&value, &real) != 0) return badValue("DECIMAL");
        // A floating decimal of precision below 9 is narrowed to float, matching the SMALLFLOAT
        // that makeFields reports.
        if (((column.length >> 8) & 0xFF) < 9) {
          const float single = float(real);
          return convertInternalToC(number, cType, out, &single, sizeof(single), itFloat);
        }
        return convertInternalToC(number, cType, out, &real, sizeof(real), itDouble);
      }
      unsigned char decimal[infDecimalTextBytes];
      uint32_t length = 0;
      if (!infDecimalToInternal(value, decimal, &length)) return badValue("DECIMAL");
      return convertInternalToC(number, cType, out, decimal, int32_t(length), itDecimal);
    }
    case infTypeDate: {
      if (cType == SQL_C_BINARY) return convertInternalToC(number, cType, out, bytes, sizeof(InfDate), itBinary);
      InfDate day = 0;
      std::memcpy(&day, bytes, sizeof(day));
      DATE_STRUCT date{};
      int16_t year = 0;
      uint16_t month = 0, dayOfMonth = 0;
      // The stored day count is shifted by infDateOffset into the day numbering BaseJulianToDate
      // takes; a date that fails validation fails the call.
      BaseJulianToDate(int32_t(int64_t(day) + infDateOffset), &year, &month, &dayOfMonth);
      if (BaseValidateDate(year, month, dayOfMonth) != kvSuccess) return kvFailure;
      date.year = year;
      date.month = month;
      date.day = dayOfMonth;
      return convertInternalToC(number, cType, out, &date, sizeof(date), itDate);
    }
    case infTypeDatetime: {
      if (cType == SQL_C_BINARY) return convertInternalToC(number, cType, out, bytes, sizeof(InfDtime), itBinary);
      InfDtime value;
      std::memcpy(&value, bytes, sizeof(value));
      char buffer[infDtimeTextBytes + 1];
      std::memset(buffer, 0, sizeof(buffer));
      std::string completed;
      // The text from dttoasc is completed using the value's qualifier, and a failure of either
      // step reports a bad DATETIME value.
      if (dttoasc(&value, buffer) != 0 ||
          !infCompleteDatetime(std::string(buffer, strnlen(buffer, infDtimeTextBytes)), value.qualifier, &completed))
        return badValue("DATETIME");
      return convertInternalToC(number, cType, out, completed.data(), int32_t(completed.size()), itChar);
    }
    case infTypeInterval: {
      if (cType == SQL_C_BINARY) return convertInternalToC(number, cType, out, bytes, sizeof(InfInterval), itBinary);
      InfInterval value;
      std::memcpy(&value, bytes, sizeof(value));
      char buffer[infIntervalTextBytes + 1];
      std::memset(buffer, 0, sizeof(buffer));
      {
        // Converting an interval to text goes through a client object, which ends before the text
        // is delivered.
        InfClient client(inf()->getContext());
        if (client.intervalText(&value, buffer) != 0) return badValue("INTERVAL");
      }
      return text(std::string(buffer, strnlen(buffer, infIntervalTextBytes)));
    }
    case infTypeByte:
    case infTypeText: {
      const InfLocator locator = locatorOf(column.buffer);
      // The locator's own indicator also marks a NULL BYTE or TEXT value.
      if (locator.indicator < 0) {
        out->setLength(SQL_NULL_DATA);
        return kvSuccess;
      }
      // Without a buffer, or with a size of 0 or less, the value is delivered as empty.
      const int32_t size = locator.buffer && locator.size > 0 ? locator.size : 0;
      if (column.type == infTypeByte)
        return convertInternalToCHuge(number, cType, out, locator.buffer, size, itBinary);
      // TEXT is translated in a copy, so the fetched buffer is left as the library returned it.
      if (connection_->hasTranslationDll() && size) {
        std::string value(locator.buffer, size_t(size));
        if (connection_->toDriver(SQL_LONGVARCHAR, &value[0], uint32_t(size)) != kvSuccess) return kvFailure;
        return convertInternalToCHuge(number, cType, out, value.data(), size, itChar);
      }
      return convertInternalToCHuge(number, cType, out, locator.buffer, size, itChar);
    }
    default:
      addNativeResourceError(stateGeneral, msgInfUnknownType);
      return kvFailure;
  }
}

// ---------------------------------------------------------------- states

KvStatus InfStatement::setToPreparedState() { return closeCursor(); }

// Every piece of parameter, literal and catalog state is reset before the client objects are
// freed, and the result of that freeing is returned.
KvStatus InfStatement::setToAllocatedState(uint16_t drop) {
  literals_.clear();
  inputValues_.clear();
  inputVars_.clear();
  input_ = InfSqlda{0, nullptr};
  indexColumns_.clear();
  markerEntries_.clear();
  catalog_ = infResultPlain;
  emptyResult_ = false;
  specialRowPending_ = false;
  onSpecialRow_ = false;
  part_ = 8;
  resultColumns_ = 0;
  return freeClientObjects();
}

const unsigned char* InfStatement::getDriverCursorName() {
  // Until takeNames has built a cursor name, the base class's name is returned.
  if (cursorName_.empty()) return BaseStatement::getDriverCursorName();
  return kvU(cursorName_.c_str());
}

KvStatus InfStatement::getStmtOption(uint16_t option, void* value) {
  if (option == optionLastRowId || option == optionLastSerial) {
    const int32_t number = option == optionLastRowId ? lastRowId_ : lastSerial_;
    // The value goes through uint32_t before widening, so a negative number such as -1 comes out
    // as 4294967295. A null value pointer writes nothing and still succeeds.
    if (value) *static_cast<SQLULEN*>(value) = SQLULEN(uint32_t(number));
    return kvSuccess;
  }
  return BaseStatement::getStmtOption(option, value);
}
