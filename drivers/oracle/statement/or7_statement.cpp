// Or7Statement: prepare, describe, execute, array fetch and the values of a
// row; see or7_statement.h. Parameters are in or7_params.cpp, the catalog
// operations in catalog/or7_catalog.cpp.
#include "drivers/oracle/statement/or7_statement.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"
#include "base/handles/base_out_string.h"
#include "base/statement/base_sql_string.h"
#include "drivers/oracle/connection/or7_connection.h"
#include "drivers/oracle/oracle_messages.h"
#include "drivers/oracle/statement/or7_values.h"
#include "util/error_mark.h"

#include <cstdio>
#include <cstring>

namespace {

enum : uint32_t {
  // odescr fills at most this many name bytes; describe's name buffer has one more for the
  // terminator.
  nameBytes = 30,          // odescr's name buffer
  // Any LONG column sets a row's estimated size to this, which leaves few rows per array fetch.
  longRowBytes = 100002,   // what a LONG column makes a row's size
  maxRowsPerFetch = 0x7FFF,
  // deliverLong asks oflng for at most this many bytes per call and loops for more.
  longPieceBytes = 65000,  // the most oflng is asked for at once
  // A ROWID as text, block.row.file in hexadecimal: 8 + 1 + 4 + 1 + 4 characters.
  rowIdChars = 18,
};

// The Oracle codes of a fetch that still delivered rows.
bool fetchSucceeded(uint16_t code) { return code == 0 || code == or7CodeNoData || code == or7CodeTruncated; }

}  // namespace

void Or7Field::freeArrays() {
  // Swapping with an empty vector releases the capacity, which clear() would keep.
  std::vector<unsigned char>().swap(data);
  std::vector<int16_t>().swap(indicators);
  std::vector<uint16_t>().swap(lengths);
}

Or7Statement::Or7Statement(BaseConnection* connection) : BaseStatement(connection) {
  // A zeroed cda_ is the state a closed cursor returns to after a failed open or a close.
  std::memset(&cda_, 0, sizeof(cda_));
}

Or7Statement::~Or7Statement() {
  closeCursor();
  deleteCatalogColumns();
}

Or7Connection* Or7Statement::or7() const { return static_cast<Or7Connection*>(connection_); }

BaseField* Or7Statement::allocFld() { return new Or7Field(); }

// The field belongs to catalogColumns_ and is deleted only by deleteCatalogColumns, never by
// deleteFields.
Or7Field* Or7Statement::newCatalogColumn() {
  Or7Field* field = new Or7Field();
  if (!field) return nullptr;
  catalogColumns_.push_back(field);
  return field;
}

void Or7Statement::deleteCatalogColumns() {
  for (Or7Field* field : catalogColumns_) delete field;
  catalogColumns_.clear();
}

// ---------------------------------------------------------------- cursor

KvStatus Or7Statement::openCursor() {
  // Opening is idempotent; prepareCompile closes first when it wants a new cursor.
  if (cursorOpen_) return kvSuccess;
  if (or7()->checkSession() != kvSuccess) return kvFailure;
  std::memset(&cda_, 0, sizeof(cda_));
  int32_t result = 0;
  {
    // The connection's call lock is held only for the oopen call.
    KvLazyLockGuard lock(or7()->callLock());
    result = oopen(&cda_, or7()->getLda(), nullptr, -1, -1, nullptr, -1);
  }
  if (result != 0) {
    // The failed data area is copied for the error report, then cda_ is zeroed so cursorOpen_
    // stays false and a later closeCursor has nothing to close.
    Or7DataArea failed = cda_;
    std::memset(&cda_, 0, sizeof(cda_));
    return or7()->raiseServerError(&failed);
  }
  cursorOpen_ = true;
  return kvSuccess;
}

void Or7Statement::closeCursor() {
  // A new cursor knows none of the parameters' buffers.
  for (uint16_t i = 0; i < paramCount_; ++i)
    if (params_[i]) static_cast<Or7Param*>(params_[i])->boundAt = nullptr;
  // Parameter bindings are dropped even when no cursor is open, so the next bind always goes to
  // the library again.
  if (!cursorOpen_) return;
  // The library's cursor is let go even when the session is lost; only its
  // answer is no news then. A failed close of a live session leaves nothing
  // the statement could do either: the cursor is gone from its side.
  kvIgnoreStatus(oclose(&cda_) == 0 ? kvSuccess : kvFailure);
  // After a close, cda_ and cursorOpen_ match the never-opened state.
  std::memset(&cda_, 0, sizeof(cda_));
  cursorOpen_ = false;
}

KvStatus Or7Statement::cursorError() { return or7()->raiseServerError(&cda_); }

// ---------------------------------------------------------------- prepare

KvStatus Or7Statement::prepareCompile(BaseSqlString* sql) {
  if (or7()->checkSession() != kvSuccess) return kvFailure;
  // Each prepare starts from a plain result with no columns, no description and no long literals
  // bound, whatever ran before.
  catalog_ = or7ResultPlain;
  deleteCatalogColumns();
  deleteFields();
  described_ = false;
  describeAfterBinding_ = false;
  longsBound_ = false;
  boundLongs_.clear();
  const uint16_t markers = sql->getMarkerCount();
  KvString substituted;
  const unsigned char* source = sql->getText();
  uint32_t sourceLength = sql->getLength();
  // With markers the framework's text has each "?" replaced by ":V001", ":V002" ..., and that text
  // is what gets prepared.
  if (markers) {
    if (sql->paramSubstFmtCnt(&substituted, kvU(or7PlaceholderFormat)) != kvSuccess) return kvFailure;
    source = substituted.getStr();
    sourceLength = substituted.getLength();
  }
  // Every prepare parses on a new cursor, so no earlier parse or binding carries over.
  closeCursor();
  if (openCursor() != kvSuccess) return kvFailure;
  // A lock timeout of 0 asks for NOWAIT on SELECT ... FOR UPDATE.
  or7PrepareText(source, sourceLength, markers, or7()->getLockTimeOut() == 0, &text_);
  // toDataSource gets a mutable buffer; working on a copy leaves text_.text as prepared.
  std::string sent = text_.text;
  if (connection_->toDataSource(SQL_CHAR, &sent[0], uint32_t(sent.size())) != kvSuccess) return kvFailure;
  if (oparse(&cda_, kvU(sent.c_str()), int32_t(sent.size()), text_.deferred ? 1 : 0, 1) != 0) return cursorError();
  // A deferred statement has no result columns, so it counts as described with zero columns.
  if (text_.deferred) {
    fieldCount_ = 0;
    described_ = true;
    flags_ |= flagColumnsKnown;
  } else if (markers == 0 && text_.longs.empty()) {
    if (describe() != kvSuccess) return kvFailure;
    flags_ |= flagColumnsKnown;
  } else {
    describeAfterBinding_ = true;
  }
  if (cda_.warningFlags & or7WarningCompileErrors) addNativeResourceWarning(stateWarning, msgOr7CompileErrors);
  return kvSuccess;
}

// ---------------------------------------------------------------- describe

KvStatus Or7Statement::calcNumResultCols() {
  // Describes at most once per prepare, and not at all when no cursor is open.
  if (described_ || !cursorOpen_) return kvSuccess;
  if (or7()->checkSession() != kvSuccess) return kvFailure;
  return describe();
}

KvStatus Or7Statement::describe() {
  // Catalog results keep their columns apart from the statement's fields_, so only the set in use
  // is rebuilt.
  if (catalog_) {
    deleteCatalogColumns();
  } else {
    deleteFields();
  }
  uint32_t rowBytes = 0;
  // Positions run from 1 until odescr reports no more columns, or that the statement is no query.
  for (int32_t position = 1;; ++position) {
    int32_t size = 0, displaySize = 0;
    int16_t type = 0, precision = 0, scale = 0, nullOk = 0;
    unsigned char name[nameBytes + 1];
    // nameLength goes in as the buffer size and comes back as the name's length; it is clamped to
    // 0..nameBytes before the terminator is set.
    int32_t nameLength = nameBytes;
    std::memset(name, 0, sizeof(name));
    if (odescr(&cda_, position, &size, &type, name, &nameLength, &displaySize, &precision, &scale, &nullOk) != 0) {
      if (cda_.returnCode == or7CodeNoMoreColumns || cda_.returnCode == or7CodeNotQuery) break;
      // Only catalog queries over a link turn link errors into an empty result; any other error is
      // reported.
      if (catalog_ && !catalogLink_.empty() &&
          (cda_.returnCode == or7CodeLinkFailed || cda_.returnCode == or7CodeLinkNotOpen)) {
        // A catalog query over a link that does not resolve has no rows.
        closeCursor();
        emptyResult_ = true;
        return kvSuccess;
      }
      return cursorError();
    }
    if (position > 0xFFFF) break;
    Or7Field* field = nullptr;
    if (catalog_) {
      field = newCatalogColumn();
    } else {
      // allocArrays grows fields_ to hold position entries before the new field goes into slot
      // position - 1.
      if (allocArrays(uint16_t(position), arrayFields) != kvSuccess) return kvFailure;
      field = static_cast<Or7Field*>(allocFld());
      if (field) {
        fields_[position - 1] = field;
        fieldCount_ = uint16_t(position);
      }
    }
    if (!field) {
      KvErrorKeeper::addMemoryError();
      return kvFailure;
    }
    if (nameLength < 0) nameLength = 0;
    if (nameLength > int32_t(nameBytes)) nameLength = nameBytes;
    name[nameLength] = 0;
    if (connection_->toDriver(SQL_CHAR, name, uint32_t(nameLength)) != kvSuccess) return kvFailure;
    if (field->setText(&field->name, name) != kvSuccess) return kvFailure;
    field->oracleType = type;
    field->fetchType = type;
    field->searchable = SQL_SEARCHABLE;
    // ROWID columns and unnamed columns are reported as never NULL; all others as unknown.
    field->nullable = (type == or7TypeRowid || nameLength == 0) ? SQL_NO_NULLS : SQL_NULLABLE_UNKNOWN;
    const uint32_t columnSize = size > 0 ? uint32_t(size) : 0;
    // Each non-LONG column adds bufferBytes + 2 + extra to the row estimate: a VARCHAR2(10) adds
    // 14, a DATE adds or7DateBytes + 2.
    uint32_t extra = 2;
    switch (type) {
      case or7TypeVarchar2:
        field->sqlType = SQL_VARCHAR;
        // A VARCHAR2 described with size 0 gets 128 bytes.
        field->precision = columnSize ? columnSize : 128;
        field->bufferBytes = field->precision;
        field->typeName = kvU("VARCHAR2");
        break;
      case or7TypeNumber:
        field->typeName = kvU("NUMBER");
        // Scale -127 marks a floating NUMBER, and precision 0 with scale 0 an unconstrained one;
        // both are delivered as DOUBLE.
        if ((precision != 0 || scale != 0) && scale != -127) {
          field->sqlType = SQL_DECIMAL;
          field->precision = precision > 0 ? uint32_t(precision) : 38;
          field->scale = scale;
          // The bytes a NUMBER of that precision takes: digits in pairs, the
          // exponent and a negative number's end byte. A NUMBER(*,s)
          // reports no precision and may take the longest form.
          field->bufferBytes = precision > 0 ? uint32_t(precision + (scale & 1) + 1) / 2 + 2 : or7NumberMaxBytes;
          if (field->bufferBytes > or7NumberMaxBytes) field->bufferBytes = or7NumberMaxBytes;
        } else {
          field->sqlType = SQL_DOUBLE;
          field->precision = 15;
          // A NUMBER takes 21 bytes at most, whatever size the server
          // describes (22 is a VARNUM's, with its length byte).
          field->bufferBytes = columnSize ? columnSize : or7NumberMaxBytes;
          if (field->bufferBytes > or7NumberMaxBytes) field->bufferBytes = or7NumberMaxBytes;
        }
        break;
      case or7TypeLong:
        field->sqlType = SQL_LONGVARCHAR;
        field->precision = 2147483647;
        // A LONG gets no array buffer; defineColumns skips it and deliverLong reads it with oflng.
        field->bufferBytes = 0;
        field->searchable = SQL_UNSEARCHABLE;
        field->typeName = kvU("LONG");
        break;
      case or7TypeRowid:
        field->sqlType = SQL_VARCHAR;
        field->precision = rowIdChars;
        field->bufferBytes = rowIdChars;
        // ROWID is fetched converted to VARCHAR2 text of rowIdChars characters.
        field->fetchType = or7TypeVarchar2;
        field->typeName = kvU("ROWID");
        break;
      case or7TypeDate:
        field->sqlType = SQL_TIMESTAMP;
        field->precision = 19;
        field->bufferBytes = or7DateBytes;
        field->typeName = kvU("DATE");
        extra = 0;
        break;
      case or7TypeRaw:
        field->sqlType = SQL_VARBINARY;
        field->precision = columnSize;
        field->bufferBytes = columnSize ? columnSize : 1;
        field->typeName = kvU("RAW");
        extra = 0;
        break;
      case or7TypeLongRaw:
        field->sqlType = SQL_LONGVARBINARY;
        field->precision = 2147483647;
        field->bufferBytes = 0;
        field->searchable = SQL_UNSEARCHABLE;
        field->typeName = kvU("LONG RAW");
        break;
      case or7TypeChar:
        field->sqlType = SQL_CHAR;
        field->precision = columnSize;
        field->bufferBytes = columnSize ? columnSize : 1;
        field->typeName = kvU("CHAR");
        break;
      default:
        addOdbcError(stateNotCapable);
        return kvFailure;
    }
    if (field->isLong()) {
      // A LONG column replaces the sum so far with longRowBytes; columns after it add to that
      // value again.
      rowBytes = longRowBytes;
    } else {
      rowBytes += field->bufferBytes + 2 + extra;
    }
  }
  // Rows per array = array size / row bytes, kept within 1..maxRowsPerFetch: 65536 / 100 gives
  // 655; with a LONG, 65536 / 100002 gives 0, raised to 1; no columns gives 1.
  uint32_t rows = rowBytes ? or7()->getArraySize() / rowBytes : 1;
  if (rows == 0) rows = 1;
  if (rows > maxRowsPerFetch) rows = maxRowsPerFetch;
  // Catalog results always fetch 128 rows at a time.
  rowsPerFetch_ = catalog_ ? 128 : rows;
  described_ = true;
  describeAfterBinding_ = false;
  return kvSuccess;
}

KvStatus Or7Statement::defineColumns() {
  const uint16_t count = columnCount();
  for (uint16_t i = 0; i < count; ++i) {
    Or7Field* field = columnAt(i);
    if (field->isLong()) continue;
    // Each column gets bufferBytes * rowsPerFetch_ data bytes plus one indicator and one length
    // per row; the vectors are reassigned, so odefin must follow on every execute to point the
    // cursor at the new storage.
    field->data.assign(size_t(field->bufferBytes) * rowsPerFetch_, 0);
    field->indicators.assign(rowsPerFetch_, 0);
    field->lengths.assign(rowsPerFetch_, 0);
    if (odefin(&cda_, i + 1, field->data.data(), int32_t(field->bufferBytes), field->fetchType, -1,
               field->indicators.data(), nullptr, -1, -1, field->lengths.data(), nullptr) != 0)
      return cursorError();
  }
  return kvSuccess;
}

void Or7Statement::freeColumnArrays() {
  const uint16_t count = columnCount();
  for (uint16_t i = 0; i < count; ++i)
    if (columnAt(i)) columnAt(i)->freeArrays();
}

// ---------------------------------------------------------------- execute

KvStatus Or7Statement::executePreparedStmt() {
  if (or7()->checkSession() != kvSuccess) return kvFailure;
  if (!cursorOpen_) {
    addOdbcError(stateSequence);
    return kvFailure;
  }
  // Long literals are bound once per prepare; parameters may still change between executions.
  if (!longsBound_) {
    if (bindLongLiterals() != kvSuccess) return kvFailure;
    longsBound_ = true;
  }
  // This is where describing happens for statements with markers or long literals, now that they
  // are bound.
  if (!described_) {
    if (describe() != kvSuccess) return kvFailure;
    flags_ |= flagColumnsKnown;
  }
  // Row position and array state start over on each execution.
  onRow_ = false;
  rowsInArray_ = 0;
  currentRow_ = 0;
  nextRow_ = 0;
  noMoreRows_ = false;
  // Without result columns only oexec runs, and output parameters are returned after it.
  if (columnCount() == 0) {
    if (oexec(&cda_) != 0) return cursorError();
    if (returnOutputParams() != kvSuccess) return kvFailure;
    if (cda_.warningFlags & or7WarningCompileErrors) addNativeResourceWarning(stateWarning, msgOr7CompileErrors);
    return kvSuccess;
  }
  return executeAndFetch();
}

KvStatus Or7Statement::executeAndFetch() {
  if (defineColumns() != kvSuccess) return kvFailure;
  emptyResult_ = false;
  // oexfet executes and fetches the first array at once; end-of-data and truncation still count as
  // delivered rows.
  if (oexfet(&cda_, rowsPerFetch_, 0, 0) != 0 && !fetchSucceeded(cda_.returnCode)) {
    if (catalog_ && !catalogLink_.empty() &&
        (cda_.returnCode == or7CodeLinkFailed || cda_.returnCode == or7CodeLinkNotOpen)) {
      // A catalog query over a link that does not resolve has no rows.
      closeCursor();
      emptyResult_ = true;
      noMoreRows_ = true;
      return kvSuccess;
    }
    return cursorError();
  }
  // rowsProcessed after the first fetch is the count of rows in the array, capped at its size; a
  // short array means the result has ended.
  rowsInArray_ = cda_.rowsProcessed;
  nextRow_ = 0;
  if (rowsInArray_ > rowsPerFetch_) rowsInArray_ = rowsPerFetch_;
  noMoreRows_ = rowsInArray_ < rowsPerFetch_;
  return kvSuccess;
}

KvStatus Or7Statement::rowCount(int32_t* count) {
  *count = cursorOpen_ ? int32_t(cda_.rowsProcessed) : -1;
  return kvSuccess;
}

// ---------------------------------------------------------------- fetch

KvStatus Or7Statement::fetchRow(uint16_t* endOfData) {
  *endOfData = 1;
  onLocalQualifier_ = false;
  // The pending special and qualifier rows are served before any cursor row and take one fetch
  // each.
  if (specialRowPending_) {
    // SQLSpecialColumns' one row needs no query.
    specialRowPending_ = false;
    onRow_ = true;
    *endOfData = 0;
    return kvSuccess;
  }
  if (qualifierRowPending_) {
    // The local database's empty qualifier comes before the links.
    qualifierRowPending_ = false;
    onLocalQualifier_ = true;
    onRow_ = false;
    *endOfData = 0;
    return kvSuccess;
  }
  onRow_ = false;
  if (emptyResult_ || !cursorOpen_) return kvSuccess;
  // Once the array is used up, the next array is fetched unless the last one was already short.
  if (nextRow_ >= rowsInArray_) {
    if (noMoreRows_) return kvSuccess;
    if (or7()->checkSession() != kvSuccess) return kvFailure;
    // rowsProcessed is cumulative, so the rows of this fetch are the difference: 200 before and
    // 328 after gives 128.
    const uint32_t before = cda_.rowsProcessed;
    if (ofen(&cda_, int32_t(rowsPerFetch_)) != 0 && !fetchSucceeded(cda_.returnCode)) {
      // The error is taken from cda_ before closeCursor zeroes it.
      const KvStatus status = cursorError();
      closeCursor();
      return status;
    }
    rowsInArray_ = cda_.rowsProcessed >= before ? cda_.rowsProcessed - before : 0;
    if (rowsInArray_ > rowsPerFetch_) rowsInArray_ = rowsPerFetch_;
    noMoreRows_ = rowsInArray_ < rowsPerFetch_;
    nextRow_ = 0;
    // An empty fetch ends the data with onRow_ false.
    if (rowsInArray_ == 0) return kvSuccess;
  }
  // currentRow_ indexes the column arrays for getData until the next fetch.
  currentRow_ = nextRow_++;
  onRow_ = true;
  *endOfData = 0;
  return kvSuccess;
}

// ---------------------------------------------------------------- values

KvStatus Or7Statement::getData(uint16_t column, int16_t cType, BaseOutString* out) {
  if (catalog_) return catalogData(column, cType, out);
  if (column == 0 || column > fieldCount_ || !onRow_) {
    addOdbcError(stateInvalidCursorPos);
    return kvFailure;
  }
  return deliverValue(columnAt(uint16_t(column - 1)), column, cType, out);
}

KvStatus Or7Statement::deliverValue(Or7Field* field, uint16_t column, int16_t cType, BaseOutString* out) {
  if (field->isLong()) return deliverLong(field, column, cType, out);
  // An indicator of -1 means NULL; a row beyond the arrays is also treated as NULL.
  if (field->indicators.size() <= currentRow_ || field->indicators[currentRow_] == -1) {
    out->setLength(SQL_NULL_DATA);
    return kvSuccess;
  }
  // The row's value starts at currentRow_ * bufferBytes, and its length is clamped to that slot.
  const unsigned char* bytes = field->data.data() + size_t(currentRow_) * field->bufferBytes;
  uint32_t length = field->lengths[currentRow_];
  if (length > field->bufferBytes) length = field->bufferBytes;
  switch (field->oracleType) {
    case or7TypeNumber: {
      // A NUMBER of 3 bytes goes out as 4: the length byte 3, then the 3 bytes.
      if (cType == SQL_C_BINARY) {
        // The value as the server keeps it, behind its length byte (a VARNUM,
        // as a binary parameter takes it).
        static_assert(or7VarnumMaxBytes == or7NumberMaxBytes + 1, "a VARNUM is a length byte and a NUMBER");
        unsigned char varnum[or7VarnumMaxBytes];
        if (length > or7NumberMaxBytes) length = or7NumberMaxBytes;
        varnum[0] = uint8_t(length);
        std::memcpy(varnum + 1, bytes, length);
        return convertInternalToC(column, cType, out, varnum, int32_t(length + 1), itBinary);
      }
      unsigned char decimal[or7DecimalBytes];
      uint32_t decimalLength = 0;
      // NUMBER bytes are decoded to a decimal form before conversion; bytes that do not decode
      // fail the call.
      if (!or7DecodeNumber(bytes, length, decimal, &decimalLength)) {
        addOdbcError(stateGeneral, msgOr7BadServerValue) << kvU("NUMBER");
        return kvFailure;
      }
      return convertInternalToC(column, cType, out, decimal, int32_t(decimalLength), itDecimal);
    }
    case or7TypeDate: {
      // SQL_C_BINARY gets the DATE's or7DateBytes bytes as they are.
      if (cType == SQL_C_BINARY) return convertInternalToC(column, cType, out, bytes, or7DateBytes, itBinary);
      SQL_TIMESTAMP_STRUCT stamp;
      if (!or7DecodeDate(bytes, &stamp)) {
        addOdbcError(stateGeneral, msgOr7BadServerValue) << kvU("DATE");
        return kvFailure;
      }
      return convertInternalToC(column, cType, out, &stamp, int32_t(sizeof(stamp)), itTimestamp);
    }
    case or7TypeRaw: return convertInternalToC(column, cType, out, bytes, int32_t(length), itBinary);
    default:
      break;
  }
  if (connection_->hasTranslationDll()) {
    // The translation works on a copy, so the fetched array keeps its bytes for later calls on the
    // same row.
    std::string text(reinterpret_cast<const char*>(bytes), length);
    if (connection_->toDriver(field->sqlType, &text[0], length) != kvSuccess) return kvFailure;
    return convertInternalToC(column, cType, out, text.data(), int32_t(length), itChar);
  }
  return convertInternalToC(column, cType, out, bytes, int32_t(length), itChar);
}

// A LONG or LONG RAW value, read with oflng from where the earlier pieces
// of this column ended. The framework counts that place
// (getGetDataOffset): after each cut piece it moves on by the source bytes
// the piece returned, which for text is what went out less the terminator,
// and for LONG RAW read as text half the hexadecimal digits.
KvStatus Or7Statement::deliverLong(Or7Field* field, uint16_t column, int16_t cType, BaseOutString* out) {
  if (or7()->checkSession() != kvSuccess) return kvFailure;
  // The framework's offset is where earlier pieces of this column ended, in source bytes; oflng
  // reads from there.
  const uint32_t offset = getGetDataOffset();
  const bool raw = field->oracleType == or7TypeLongRaw;
  // Only character and binary targets are delivered in pieces; any other target reads the whole
  // value at once.
  const bool piecewise = cType == SQL_C_CHAR || cType == SQL_C_BINARY || cType == SQL_C_WCHAR;
  // The source bytes the buffer can take, and one more to learn whether
  // more follow.
  uint64_t want = UINT32_MAX;
  if (piecewise) {
    // The source bytes that fit, with one more to see whether more follow: SQL_C_CHAR in 101 bytes
    // gives 100, SQL_C_WCHAR in 202 gives 100, and LONG RAW as text in 101 bytes gives 50 (two
    // hexadecimal digits a byte).
    uint64_t room = out->getBuffer() ? out->getSize() : 0;
    if (cType == SQL_C_CHAR) room = room ? room - 1 : 0;
    if (cType == SQL_C_WCHAR) room = room >= 2 ? (room - 2) / 2 : 0;
    if (raw && cType != SQL_C_BINARY) room /= 2;
    want = room + 1;
  }
  std::string value;
  for (;;) {
    const uint64_t left = want - value.size();
    if (left == 0) break;
    // Each oflng call asks for at most longPieceBytes and appends at offset + had.
    const uint32_t piece = uint32_t(left < uint64_t(longPieceBytes) ? left : uint64_t(longPieceBytes));
    const size_t had = value.size();
    value.resize(had + piece);
    uint32_t got = 0;
    if (oflng(&cda_, column, &value[had], int32_t(piece), field->oracleType, &got,
              int32_t(offset + had)) != 0 && !fetchSucceeded(cda_.returnCode))
      return cursorError();
    if (got > piece) got = piece;
    value.resize(had + got);
    // A short piece means the value has ended.
    if (got < piece) break;
    // Reading stops near 2 GB, so the length still fits the int32_t the conversion takes.
    if (value.size() > 0x7FFFFFF0u) break;
  }
  // Empty at offset 0 is NULL; empty at a later offset means earlier pieces took it all.
  if (value.empty() && offset == 0) {
    // An empty LONG is NULL to the server.
    out->setLength(SQL_NULL_DATA);
    return kvSuccess;
  }
  // Getting exactly want bytes means at least one byte more than the buffer holds.
  const bool more = piecewise && value.size() == want;
  // Only LONG text goes through the translation; LONG RAW bytes are never translated.
  if (!raw && connection_->hasTranslationDll() && !value.empty() &&
      connection_->toDriver(field->sqlType, &value[0], uint32_t(value.size())) != kvSuccess)
    return kvFailure;
  // The piece is converted on its own; the framework's offset stays what
  // it was, so that it moves on by what this piece returned.
  setGetDataOffset(0);
  const KvStatus status =
      convertInternalToCHuge(column, cType, out, value.data(), int32_t(value.size()), raw ? itBinary : itChar);
  setGetDataOffset(offset);
  if (status != kvSuccess) return kvFailure;
  // With more to come the total stays unknown, and a truncation warning is added unless the
  // conversion already noted one.
  if (more) {
    out->setLength(SQL_NO_TOTAL);
    if (!out->wasTruncated()) addOdbcWarning(stateTruncated, msgColumnTruncated) << uint32_t(column);
  }
  return kvSuccess;
}

// ---------------------------------------------------------------- states

KvStatus Or7Statement::setToPreparedState() {
  // Leaves the cursor and description as they are, so the prepared statement can run again.
  onRow_ = false;
  rowsInArray_ = 0;
  nextRow_ = 0;
  noMoreRows_ = false;
  return kvSuccess;
}

KvStatus Or7Statement::setToAllocatedState(uint16_t drop) {
  closeCursor();
  // Returning to allocated drops the cursor, the prepared text, the long literals and all catalog
  // state; drop is not looked at.
  text_ = Or7PreparedText();
  boundLongs_.clear();
  longsBound_ = false;
  described_ = false;
  describeAfterBinding_ = false;
  noMoreRows_ = false;
  onRow_ = false;
  rowsInArray_ = 0;
  nextRow_ = 0;
  catalog_ = or7ResultPlain;
  catalogLink_.clear();
  emptyResult_ = false;
  qualifierRowPending_ = false;
  specialRowPending_ = false;
  deleteCatalogColumns();
  return kvSuccess;
}

KvStatus Or7Statement::getStmtOption(uint16_t option, void* value) {
  if (option == optionRowId && cursorOpen_) {
    char text[rowIdChars + 8];
    // Formats the last row's ROWID as block.row.file in hexadecimal, 18 characters; 19 bytes,
    // terminator included, are copied out.
    std::snprintf(text, sizeof(text), "%08X.%04X.%04X", unsigned(cda_.rowId.blockNumber),
                  unsigned(cda_.rowId.rowNumber), unsigned(cda_.rowId.fileNumber));
    if (value) std::memcpy(value, text, rowIdChars + 1);
    return kvSuccess;
  }
  return BaseStatement::getStmtOption(option, value);
}
