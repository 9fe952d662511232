// SybStatement's results (syb_statement.h): describing the columns, the
// return status and output parameters, fetching rows (one at a time, or
// from a cursor's bound arrays), reading values and converting them.
#include "drivers/sybase/statement/syb_statement.h"

#include "base/handles/base_messages.h"
#include "drivers/sybase/connection/syb_charset.h"
#include "drivers/sybase/connection/syb_connection.h"
#include "drivers/sybase/statement/syb_rules.h"
#include "drivers/sybase/sybase_message_ids.h"
#include "drivers/tsql/statement/tsql_types.h"
#include "drivers/tsql/statement/tsql_values.h"

#include <cstring>

namespace {

// CHAR and BINARY are chosen by their user type and status in
// describeColumns; NUMERIC and DECIMAL take the format's precision.
const TsqlTypeRow typeRows[] = {
    {CS_TEXT_TYPE, "text", SQL_LONGVARCHAR, 2147483647, 0, SQL_UNSEARCHABLE, true, false, true},
    {CS_IMAGE_TYPE, "image", SQL_LONGVARBINARY, 2147483647, 0, SQL_UNSEARCHABLE, true, false, false},
    {CS_TINYINT_TYPE, "tinyint", SQL_TINYINT, 3, 0, SQL_ALL_EXCEPT_LIKE, false, false, false},
    {CS_SMALLINT_TYPE, "smallint", SQL_SMALLINT, 5, 0, SQL_ALL_EXCEPT_LIKE, false, false, false},
    {CS_INT_TYPE, "int", SQL_INTEGER, 10, 0, SQL_ALL_EXCEPT_LIKE, false, false, false},
    {CS_REAL_TYPE, "real", SQL_REAL, 7, 0, SQL_ALL_EXCEPT_LIKE, true, false, false},
    {CS_FLOAT_TYPE, "float", SQL_FLOAT, 15, 0, SQL_ALL_EXCEPT_LIKE, true, false, false},
    {CS_BIT_TYPE, "bit", SQL_BIT, 1, 0, SQL_UNSEARCHABLE, false, false, false},
    {CS_BIGINT_TYPE, "bigint", SQL_BIGINT, 19, 0, SQL_ALL_EXCEPT_LIKE, false, false, false},
    {CS_DATETIME_TYPE, "datetime", SQL_TIMESTAMP, 23, 3, SQL_SEARCHABLE, false, false, false},
    {CS_DATETIME4_TYPE, "smalldatetime", SQL_TIMESTAMP, 16, -2, SQL_SEARCHABLE, false, false, false},
    {CS_MONEY_TYPE, "money", SQL_DECIMAL, 19, 4, SQL_ALL_EXCEPT_LIKE, false, true, false},
    {CS_MONEY4_TYPE, "smallmoney", SQL_DECIMAL, 10, 4, SQL_ALL_EXCEPT_LIKE, false, true, false},
    {CS_NUMERIC_TYPE, "numeric", SQL_NUMERIC, 0, 0, SQL_ALL_EXCEPT_LIKE, false, false, false},
    {CS_DECIMAL_TYPE, "decimal", SQL_DECIMAL, 0, 0, SQL_ALL_EXCEPT_LIKE, false, false, false},
};

// The width of a value of the field's type in the library's form.
CS_INT valueWidth(const SybField* field) {
  // Gives the per-row stride of a column's slot in the cursor's bound arrays (bindCursorColumns).
  // Each fixed-width numeric, date and money type takes its library size. CHAR, BINARY and the
  // types read through cs_convert fall out of the switch to the length rules below.
  switch (field->ctType) {
    case CS_NUMERIC_TYPE:
    case CS_DECIMAL_TYPE: return CS_INT(sizeof(CS_NUMERIC));
    case CS_DATETIME_TYPE: return CS_INT(sizeof(CS_DATETIME));
    case CS_DATETIME4_TYPE: return CS_INT(sizeof(CS_DATETIME4));
    case CS_MONEY_TYPE: return CS_INT(sizeof(CS_MONEY));
    case CS_MONEY4_TYPE: return CS_INT(sizeof(CS_MONEY4));
    case CS_FLOAT_TYPE: return 8;
    case CS_BIGINT_TYPE: return 8;
    case CS_REAL_TYPE: return 4;
    case CS_INT_TYPE: return 4;
    case CS_SMALLINT_TYPE: return 2;
    case CS_TINYINT_TYPE:
    case CS_BIT_TYPE: return 1;
    default: break;
  }
  // A long value through a cursor's bindings: as much as the server says
  // it sends, within bounds (a longer one is cut and said to be).
  if (field->longValue) return field->maxLength > 65536 && field->maxLength < (1 << 20) ? field->maxLength : 1 << 20;
  // Example: a varchar(40) with maxLength 40 gets 40 bytes a row. A maxLength of 0, a negative one
  // or one of 65536 and above falls back to 255.
  return field->maxLength > 0 && field->maxLength < 65536 ? field->maxLength : 255;
}

// Hexadecimal text (as the library converts bytes to characters, with or
// without a leading 0x) as bytes; false for anything else.
bool hexToBytes(const std::string& text, std::string* out) {
  // The prefix is skipped only when the text has at least two characters: for "0x1F" decoding
  // starts at index 2, and for "1F" at index 0.
  size_t i = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
  // An odd number of digits cannot pair into bytes, so "0xABC" is refused. An empty text, or a
  // bare "0x", yields zero bytes.
  if ((text.size() - i) % 2 != 0) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // out is cleared first, so it holds only this text's bytes. When false is returned, it may still
  // hold the bytes decoded before the bad digit.
  out->clear();
  out->reserve((text.size() - i) / 2);
  for (; i < text.size(); i += 2) {
    const int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    // Each pair is high nibble then low nibble: "1f" gives 1 * 16 + 15 = 31.
    out->push_back(char(high * 16 + low));
  }
  return true;
}

// A money integer of 1/10000 units as decimal text.
std::string moneyText(int64_t units) {
  const bool negative = units < 0;
  // The magnitude is taken as -(units + 1) + 1, so even INT64_MIN is negated without overflowing
  // int64_t. Example: -5 gives -(-4) = 4, then + 1 = 5.
  const uint64_t magnitude = negative ? uint64_t(-(units + 1)) + 1 : uint64_t(units);
  std::string digits = std::to_string(magnitude);
  // Pads to at least five digits so a digit always stands before the four decimals. Example: 5
  // units becomes "00005", then "0.0005"; 123456 becomes "12.3456".
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  digits.insert(digits.size() - 4, ".");
  return (negative ? "-" : "") + digits;
}

}  // namespace

// Builds the field descriptions for the current result's columns, counted by CS_NUMDATA. For a
// catalog procedure they go to sourceFields_ and sourceNames_; otherwise they go to the
// framework's fields_.
KvStatus SybStatement::describeColumns() {
  CS_INT count = 0;
  if (ct_res_info(command_, CS_NUMDATA, &count, CS_UNUSED, nullptr) != CS_SUCCEED) return failure();
  if (catalog_) {
    // A catalog procedure's columns are read under the ODBC result's,
    // which the framework has laid out: they are kept apart.
    sourceColumns_ = count > 0 ? int(count) : 0;
    sourceNames_.clear();
  } else {
    // The previous result's fields are dropped before the new result is described.
    deleteFields();
  }
  // A result with no columns still marks the ODBC columns as known (zero of them). The catalog
  // path leaves that flag to the ODBC result.
  if (count <= 0) {
    if (!catalog_) flags_ |= flagColumnsKnown;
    return kvSuccess;
  }
  // More columns than the framework's arrays can hold are refused before anything is allocated.
  if (count > baseMaxArrayEntries) {
    addOdbcError(stateGeneral);
    return kvFailure;
  }
  if (!catalog_ && allocArrays(uint16_t(count), arrayFields) != kvSuccess) return kvFailure;
  if (catalog_) sourceFields_.clear();
  for (CS_INT i = 1; i <= count; ++i) {
    CS_DATAFMT format;
    std::memset(&format, 0, sizeof(format));
    // ct_describe numbers columns from 1. A failing describe ends the call with the fields
    // described so far left in place.
    if (ct_describe(command_, i, &format) != CS_SUCCEED) return failure();
    SybField* field = nullptr;
    if (catalog_) {
      sourceFields_.emplace_back(new SybField());
      field = sourceFields_.back().get();
    } else {
      field = static_cast<SybField*>(allocFld());
      if (!field) return kvFailure;
      // fieldCount_ grows with each field set up, so it counts only fields that exist if a later
      // step fails.
      fields_[i - 1] = field;
      fieldCount_ = uint16_t(i);
    }
    // A namelen of 0, a negative one, or one at or above CS_MAX_NAME gives an empty name. This
    // keeps the copy within format.name's CS_MAX_NAME characters.
    const CS_INT nameLength = format.namelen > 0 && format.namelen < CS_MAX_NAME ? format.namelen : 0;
    // Under a UTF-8 client, names are converted to the framework's character set, losing the
    // characters it lacks.
    const std::string name = syb()->isClientUtf8() ? sybUtf8ToAnsiLossy(std::string(format.name, size_t(nameLength)))
                                                   : std::string(format.name, size_t(nameLength));
    if (catalog_) sourceNames_.push_back(name);
    if (field->setText(&field->name, kvU(name.c_str())) != kvSuccess) return kvFailure;
    field->ctType = format.datatype;
    field->maxLength = format.maxlength;
    field->formatPrecision = format.precision;
    field->formatScale = format.scale;
    // The default precision is the described byte length; the type cases below replace it where
    // they need to.
    field->precision = format.maxlength > 0 ? uint32_t(format.maxlength) : 0;
    field->scale = 0;
    field->nullable = (format.status & CS_CANBENULL) ? SQL_NULLABLE : SQL_NO_NULLS;
    field->updatable = (format.status & CS_UPDATABLE) ? SQL_ATTR_WRITE : SQL_ATTR_READONLY;
    field->searchable = SQL_SEARCHABLE;
    field->flags |= BaseField::flagPrivate1002;
    switch (format.datatype) {
      case CS_CHAR_TYPE:
      case CS_VARCHAR_TYPE:
      case CS_LONGCHAR_TYPE: {
        // Only a CHAR of user type 1 reports as fixed SQL_CHAR. Every other CHAR, and every
        // VARCHAR and LONGCHAR, reports as VARCHAR.
        const bool fixed = format.datatype == CS_CHAR_TYPE && format.usertype == 1;
        // Widths are characters; under UTF-8 the library counts four bytes
        // a character.
        if (syb()->isClientUtf8() && format.maxlength >= 4) field->precision = uint32_t(format.maxlength / 4);
        field->sqlType = fixed ? SQL_CHAR : SQL_VARCHAR;
        field->typeName = kvU(fixed ? "char" : "varchar");
        field->padded = fixed;
        field->attributes |= BaseField::attrCaseSensitive;
        // All three character types are stored as CS_CHAR_TYPE, so valueWidth and convertValue
        // treat them alike. The continue skips the table lookup below.
        field->ctType = CS_CHAR_TYPE;
        continue;
      }
      case CS_BINARY_TYPE:
      case CS_VARBINARY_TYPE:
      case CS_LONGBINARY_TYPE: {
        // The original binary type is kept so bindCursorColumns can tell a LONGBINARY apart;
        // ctType becomes CS_BINARY_TYPE for all three.
        field->describedType = format.datatype;
        // A timestamp is recognised either by the status bit or by user type 80. It reports as
        // VARBINARY named "timestamp", even when it is a fixed BINARY.
        const bool timestamp = (format.status & CS_TIMESTAMP) != 0 || format.usertype == 80;
        const bool fixed = format.datatype == CS_BINARY_TYPE && format.usertype == 3 && !timestamp;
        field->sqlType = fixed ? SQL_BINARY : SQL_VARBINARY;
        field->typeName = kvU(timestamp ? "timestamp" : fixed ? "binary" : "varbinary");
        field->padded = fixed;
        field->ctType = CS_BINARY_TYPE;
        continue;
      }
      default: break;
    }
    // Types other than the character and binary ones are looked up in typeRows by their
    // Client-Library type.
    const TsqlTypeRow* row = tsqlFindType(typeRows, sizeof(typeRows) / sizeof(typeRows[0]), format.datatype);
    if (!row) {
      // A type outside the table (the wide and newer types): its values
      // are read as the library converts them to characters.
      field->sqlType = SQL_VARCHAR;
      field->typeName = kvU("varchar");
      // Example: a maxlength of 100 gives precision 202. A maxlength of 0, or of 8000 and above,
      // gives 255.
      field->precision = format.maxlength > 0 && format.maxlength < 8000 ? uint32_t(format.maxlength) * 2 + 2 : 255;
      field->converted = true;
      continue;
    }
    tsqlDescribeType(field, *row);
    // The table lists NUMERIC and DECIMAL with precision 0, so the format's precision is used
    // instead. A precision of 0 becomes 18, and a negative scale becomes 0.
    if (row->clientType == CS_NUMERIC_TYPE || row->clientType == CS_DECIMAL_TYPE) {
      field->precision = format.precision > 0 ? uint32_t(format.precision) : 18;
      field->scale = int16_t(format.scale > 0 ? format.scale : 0);
    }
    // longValue selects the long-value width in valueWidth.
    field->longValue = row->clientType == CS_TEXT_TYPE || row->clientType == CS_IMAGE_TYPE;
    // TINYINT is flagged unsigned, matching its delivery as itUTinyInt in convertValue.
    if (row->clientType == CS_TINYINT_TYPE) field->flags |= BaseField::flagUnsigned;
  }
  // A fixed-width column's values are padded to its width when read (CHAR
  // to its characters, BINARY to its bytes): a width no page of the server
  // holds is the server's mistake, not memory to spend.
  const size_t described = catalog_ ? sourceFields_.size() : size_t(fieldCount_);
  for (size_t i = 0; i < described; ++i) {
    const SybField* field = catalog_ ? sourceFields_[i].get() : static_cast<const SybField*>(fields_[i]);
    if (!field->padded) continue;
    // A CHAR's width is its precision in characters (already divided by four under UTF-8); a
    // BINARY's width is maxLength in bytes. Example: a binary described at 20000 bytes exceeds
    // 16384 and is refused. A negative maxLength turns, through the uint32_t cast, into a width
    // above 16384 and is refused too.
    const uint64_t width = field->ctType == CS_CHAR_TYPE ? field->precision : uint64_t(uint32_t(field->maxLength));
    if (width > sybMaxFixedWidth) {
      addOdbcError(stateGeneral, msgSybColumnTooWide) << (field->name ? field->name : kvU(""))
                                                      << uint32_t(width > UINT32_MAX ? UINT32_MAX : width)
                                                      << uint32_t(sybMaxFixedWidth);
      return kvFailure;
    }
  }
  // Only the ODBC result's columns are marked known; a catalog procedure's columns are not.
  if (!catalog_) flags_ |= flagColumnsKnown;
  return kvSuccess;
}

// ---------------------------------------------------------------- status and outputs

KvStatus SybStatement::readReturnStatus() {
  // Handles a status result: one row whose column 1 is a CS_INT.
  CS_INT rows = 0;
  if (ct_fetch(command_, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows) == CS_SUCCEED) {
    CS_INT status = 0, length = 0;
    const CS_RETCODE got = ct_get_data(command_, 1, &status, CS_INT(sizeof(status)), &length);
    // The status goes to parameter 1 where the application bound it to
    // receive a value (an input binding has nowhere to take it).
    const BaseParam* target = paramCount_ >= 1 ? params_[0] : nullptr;
    // CS_END_ITEM and CS_END_DATA count as a value read as well. The status is stored only for the
    // "? =" form, and only when parameter 1 has a buffer and is not input-only.
    if ((got == CS_SUCCEED || got == CS_END_ITEM || got == CS_END_DATA) && (stmtFlags_ & stmtReturnStatus) &&
        target && target->value && target->paramType != SQL_PARAM_INPUT) {
      int32_t value = status;
      // The status goes into parameter 1 as a 4-byte itSLong.
      if (convertInternalToC(uint16_t(1), &value, 4, itSLong) != kvSuccess) return kvFailure;
    }
    // Any rows left are fetched and dropped, so that ct_results can move on to the next result.
    while (ct_fetch(command_, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows) == CS_SUCCEED) {
    }
  }
  // An error posted during these reads makes the call end through failure(), even though the reads
  // themselves returned.
  return KvErrorKeeper::errorStands() ? failure() : kvSuccess;
}

// Handles a parameter result: one row whose items are the output parameters' values, in the order
// the parameters are numbered.
KvStatus SybStatement::readOutputParams() {
  CS_INT count = 0, rows = 0;
  if (ct_res_info(command_, CS_NUMDATA, &count, CS_UNUSED, nullptr) != CS_SUCCEED) return failure();
  if (ct_fetch(command_, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows) != CS_SUCCEED) return failure();
  CS_INT item = 0;
  // In the "? =" form parameter 1 holds the return status, so items are matched from parameter 2
  // onwards.
  const uint16_t first = (stmtFlags_ & stmtReturnStatus) ? 2 : 1;
  // Input-only parameters take no item. Example: with parameter 1 input, 2 output and 3
  // input-output, item 1 goes to parameter 2 and item 2 to parameter 3. Matching stops once count
  // items are used.
  for (uint16_t number = first; number <= paramCount_ && item < count; ++number) {
    SybParam* param = static_cast<SybParam*>(params_[number - 1]);
    if (!param || (param->paramType != SQL_PARAM_OUTPUT && param->paramType != SQL_PARAM_INPUT_OUTPUT)) continue;
    ++item;
    CS_DATAFMT format;
    std::memset(&format, 0, sizeof(format));
    if (ct_describe(command_, item, &format) != CS_SUCCEED) return failure();
    // A temporary SybField gives convertValue the same shape as a column. Its padded flag stays
    // false, so outputs are never padded.
    SybField field;
    field.ctType = format.datatype;
    field.maxLength = format.maxlength;
    field.formatPrecision = format.precision;
    field.formatScale = format.scale;
    // The variable and long types are normalised as describeColumns does for columns.
    if (format.datatype == CS_VARCHAR_TYPE || format.datatype == CS_LONGCHAR_TYPE) field.ctType = CS_CHAR_TYPE;
    if (format.datatype == CS_VARBINARY_TYPE || format.datatype == CS_LONGBINARY_TYPE) field.ctType = CS_BINARY_TYPE;
    field.longValue = format.datatype == CS_TEXT_TYPE || format.datatype == CS_IMAGE_TYPE;
    std::string value;
    CS_RETCODE got;
    // The value is read in 4096-byte chunks until ct_get_data stops returning CS_SUCCEED, or until
    // 1 << 26 bytes (64 MiB) have been gathered.
    do {
      unsigned char chunk[4096];
      CS_INT length = 0;
      got = ct_get_data(command_, item, chunk, CS_INT(sizeof(chunk)), &length);
      if (length > 0) value.append(reinterpret_cast<const char*>(chunk), size_t(length));
    } while (got == CS_SUCCEED && value.size() < (1u << 26));
    if (got == CS_FAIL) return failure();
    // A value of length 0 is NULL: SQL_NULL_DATA is stored through the parameter's length pointer
    // if it has one.
    if (value.empty()) {
      if (param->length) *param->length = SQL_NULL_DATA;
      continue;
    }
    // Column 0 together with a parameter number sends convertValue's result into that parameter's
    // buffer rather than into out.
    if (convertValue(0, number, &field, field.ctType, reinterpret_cast<const unsigned char*>(value.data()),
                     uint32_t(value.size()), param->cType, nullptr) != kvSuccess)
      return kvFailure;
  }
  while (ct_fetch(command_, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows) == CS_SUCCEED) {
  }
  return KvErrorKeeper::errorStands() ? failure() : kvSuccess;
}

KvStatus SybStatement::lookAhead() {
  // The error count is taken before looking ahead, so dropNativeError removes only messages 155
  // and 182 posted from here on.
  const uint32_t before = KvErrorKeeper::getErrorList() ? KvErrorKeeper::getErrorList()->getCount() : 0;
  // The guard bounds the loop at 100000 results.
  for (uint32_t guard = 0; guard < 100000; ++guard) {
    CS_INT type = 0;
    const CS_RETCODE code = ct_results(command_, &type);
    // pending_ set to CS_END_RESULTS tells moreResults that no result remains.
    if (code == CS_END_RESULTS) {
      pending_ = CS_END_RESULTS;
      return kvSuccess;
    }
    // A failing ct_results closes the results. The look-ahead still succeeds, unless the
    // connection is dead or another error stands.
    if (code != CS_SUCCEED) {
      SybConnection::dropNativeError(155, before);
      SybConnection::dropNativeError(182, before);
      pending_ = CS_END_RESULTS;
      if (syb()->reportIfDead() || KvErrorKeeper::errorStands()) return kvFailure;
      return kvSuccess;
    }
    // Done, status and parameter results are consumed here. The first other result type is left in
    // pending_ for moreResults, unread.
    switch (type) {
      case CS_CMD_DONE: break;
      case CS_STATUS_RESULT:
        if (readReturnStatus() != kvSuccess) return kvFailure;
        break;
      case CS_PARAM_RESULT:
        if (readOutputParams() != kvSuccess) return kvFailure;
        break;
      default: pending_ = type; return kvSuccess;
    }
  }
  return kvSuccess;
}

// ---------------------------------------------------------------- rows

KvStatus SybStatement::bindCursorColumns() {
  // Each column gets ArraySize slots: a data buffer of rowWidth bytes per row, a length and an
  // indicator. ct_fetch then fills up to that many rows at once.
  const CS_INT rows = syb()->getArraySize();
  for (uint16_t i = 0; i < fieldCount_; ++i) {
    SybField* field = static_cast<SybField*>(fields_[i]);
    field->rowWidth = valueWidth(field);
    CS_DATAFMT format;
    std::memset(&format, 0, sizeof(format));
    format.datatype = field->ctType;
    // A long binary value (LONGBINARY, past 255 bytes) bound as BINARY comes
    // padded with zero bytes to the width (FreeTDS): it is bound as its
    // hexadecimal text, whose length is the value's.
    field->hexBound = field->describedType == CS_LONGBINARY_TYPE;
    // Example: a LONGBINARY with maxLength 300 gets valueWidth 300, so rowWidth 601 (two hex
    // digits per byte plus one byte). With ArraySize 50 that is 30050 bytes.
    if (field->hexBound) {
      format.datatype = CS_CHAR_TYPE;
      field->rowWidth = 2 * field->rowWidth + 1;
    }
    format.maxlength = field->rowWidth;
    field->rows.assign(size_t(field->rowWidth) * size_t(rows), 0);
    field->lengths.assign(size_t(rows), 0);
    field->indicators.assign(size_t(rows), 0);
    // The described precision and scale go into the binding, so a NUMERIC or DECIMAL arrives in
    // its described form.
    format.precision = field->formatPrecision;
    format.scale = field->formatScale;
    format.count = rows;
    if (ct_bind(command_, i + 1, &format, field->rows.data(), field->lengths.data(), field->indicators.data()) !=
        CS_SUCCEED)
      return failure();
  }
  // cursorBound_ makes fetchRow bind only once per result.
  cursorBound_ = true;
  return kvSuccess;
}

KvStatus SybStatement::fetchRow(uint16_t* endOfData) {
  *endOfData = 0;
  // With no command, no open result, or an empty catalog result, end of data is reported without
  // touching the library.
  if (emptyCatalog_ || !command_ || !resultOpen_) {
    *endOfData = 1;
    return kvSuccess;
  }
  SybConnection* connection = syb();
  for (;;) {
    if (connection->getYieldMode() != 1) connection->yield();
    // A new row clears every field's read flag and resets lastColumn_, so readColumn reads the new
    // row's values.
    lastColumn_ = 0;
    for (uint16_t i = 0; i < fieldCount_; ++i) static_cast<SybField*>(fields_[i])->read = false;
    for (auto& source : sourceFields_) source->read = false;
    if (cursorFlags_ & cursorThrough) {
      if (cursorFlags_ & cursorAtEnd) {
        *endOfData = 1;
        return kvSuccess;
      }
      // Rows left from the last array fetch are handed out by moving cursorRow_, with no fetch.
      // Example: ArraySize 10 and a fetch of 10 rows serves rows 0 to 9; the eleventh call fetches
      // again.
      if (cursorRow_ + 1 < cursorRows_) {
        ++cursorRow_;
        return kvSuccess;
      }
      // Columns are bound on the first fetch of a cursor's result, after describeColumns has set
      // up fields_.
      if (!cursorBound_ && bindCursorColumns() != kvSuccess) return kvFailure;
      KvErrorList* list = KvErrorKeeper::getErrorList();
      const uint32_t before = list ? list->getCount() : 0;
      CS_INT rows = 0;
      const CS_RETCODE code = ct_fetch(command_, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows);
      // Rows that end because the statement was cancelled are no end.
      if (code != CS_SUCCEED && isCancelRequested()) return failure();
      // The end of rows is sticky: cursorAtEnd makes later calls report end of data without
      // fetching.
      if (code == CS_END_DATA || (code == CS_SUCCEED && rows <= 0)) {
        cursorFlags_ |= cursorAtEnd;
        *endOfData = 1;
        return kvSuccess;
      }
      // The row count is accepted only within ArraySize, and only when the failure came with a
      // dead connection. The errors from the fetch are removed so that the rows received can be
      // served.
      if (code == CS_FAIL && rows > 0 && rows <= CS_INT(connection->getArraySize()) && connection->isDead()) {
        // The connection went in the middle of the fetch: the rows that
        // came before are handed out, and the fetch after them says that it
        // is gone (the library fails at once on a dead connection).
        KvErrorKeeper::clearErrorsSince(before);
        cursorRows_ = rows;
        cursorRow_ = 0;
        return kvSuccess;
      }
      // CS_ROW_FAIL still yields rows; any other failure ends the call.
      if (code != CS_SUCCEED && code != CS_ROW_FAIL) return failure();
      // A row that did not fit its bindings still came (cut).
      cursorRows_ = rows > 0 ? rows : 1;
      cursorRow_ = 0;
      return kvSuccess;
    }
    // Without a cursor, each fetch moves to one row. Its values are read later, column by column,
    // by readColumn.
    CS_INT rows = 0;
    const CS_RETCODE code = ct_fetch(command_, CS_UNUSED, CS_UNUSED, CS_UNUSED, &rows);
    if (code != CS_SUCCEED && isCancelRequested()) {
      resultOpen_ = false;
      return failure();
    }
    // At the end of rows the result is closed, and lookAhead reads the status, output parameters
    // and next result that follow.
    if (code == CS_END_DATA) {
      *endOfData = 1;
      resultOpen_ = false;
      return lookAhead();
    }
    if (code != CS_SUCCEED && code != CS_ROW_FAIL) {
      resultOpen_ = false;
      return failure();
    }
    // Only the type-information result filters rows; every other result returns each row fetched.
    if (!typeInfoResult_) return kvSuccess;
    // The type information leaves out what ODBC 2 has no type for: the
    // national character types, rows without a DATA_TYPE, and the "float"
    // row that stands for DOUBLE.
    std::string name, type;
    const bool named = sourceText(1, &name);
    const bool typed = sourceText(2, &type);
    // A filtered-out row goes round the loop to the next fetch. Example: a row named "float" with
    // DATA_TYPE "8" is skipped.
    if (!typed || (named && (name == "nchar" || name == "nvarchar")) || (name == "float" && type == "8")) continue;
    return kvSuccess;
  }
}

KvStatus SybStatement::readColumn(uint16_t column) {
  std::vector<SybField*> fields;
  SybField* target = nullptr;
  // Catalog procedures read their own source columns; other statements read the ODBC fields. A
  // number outside either range gives null.
  auto fieldAt = [&](uint16_t n) -> SybField* {
    if (catalog_) return n >= 1 && n <= sourceFields_.size() ? sourceFields_[n - 1].get() : nullptr;
    return n >= 1 && n <= fieldCount_ ? static_cast<SybField*>(fields_[n - 1]) : nullptr;
  };
  target = fieldAt(column);
  if (!target) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  // A value already read for this row stays in its field and is served again.
  if (target->read) return kvSuccess;
  if (cursorFlags_ & cursorThrough) {
    // Reading needs bound arrays and a current row inside the last fetch; otherwise the cursor
    // position is refused.
    if (!cursorBound_ || cursorRow_ >= cursorRows_) {
      addOdbcError(stateInvalidCursorPos);
      return kvFailure;
    }
    const size_t row = size_t(cursorRow_);
    const CS_INT length = target->lengths[row];
    // A -1 indicator or a non-positive length makes the value NULL.
    target->isNull = target->indicators[row] == -1 || length <= 0;
    // A positive indicator or a length past rowWidth posts a truncation warning, and the value is
    // handed out cut to rowWidth.
    if (target->indicators[row] > 0 || length > target->rowWidth) addOdbcWarning(stateTruncated, msgColumnTruncated) << uint32_t(column);
    // Rows lie rowWidth bytes apart: with rowWidth 40, row 3 starts at byte 120 and takes at most
    // 40 bytes.
    target->value.assign(reinterpret_cast<const char*>(target->rows.data()) + row * size_t(target->rowWidth),
                         target->isNull ? 0 : size_t(length < target->rowWidth ? length : target->rowWidth));
    // Hexadecimal text that cannot be decoded is a general error, and the field is left unread.
    if (target->hexBound) {
      std::string bytes;
      if (!hexToBytes(target->value, &bytes)) {
        addOdbcError(stateGeneral);
        return kvFailure;
      }
      target->value.swap(bytes);
    }
    target->read = true;
    return kvSuccess;
  }
  // Without a cursor the values come in column order: every column up to
  // this one is read whole into its field, where it stays for the row.
  if (column <= lastColumn_) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  // Every column from lastColumn_ + 1 up to the one asked for is read. Example: after column 2,
  // asking for 5 reads 3, 4 and 5 into their fields.
  for (uint16_t n = uint16_t(lastColumn_ + 1); n <= column; ++n) {
    SybField* field = fieldAt(n);
    if (!field) break;
    field->value.clear();
    CS_RETCODE got;
    unsigned char chunk[8192];
    do {
      CS_INT length = 0;
      // Values are read in 8192-byte chunks until ct_get_data stops returning CS_SUCCEED, or until
      // 0x7FFFFFF0 bytes have been gathered.
      got = ct_get_data(command_, n, chunk, CS_INT(sizeof(chunk)), &length);
      if (length > 0) field->value.append(reinterpret_cast<const char*>(chunk), size_t(length));
    } while (got == CS_SUCCEED && field->value.size() < 0x7FFFFFF0u);
    if (got == CS_FAIL) return failure();
    // An empty value is NULL, as the library gives length 0 for NULL.
    field->isNull = field->value.empty();
    field->read = true;
    lastColumn_ = n;
  }
  return kvSuccess;
}

KvStatus SybStatement::columnData(uint16_t column, int16_t cType, BaseOutString* out) {
  // Columns are numbered from 1 and checked against the ODBC fields.
  if (!command_ || column == 0 || column > fieldCount_) {
    addOdbcError(stateColumnNumber);
    return kvFailure;
  }
  if (readColumn(column) != kvSuccess) return kvFailure;
  SybField* field = static_cast<SybField*>(fields_[column - 1]);
  if (field->isNull) {
    out->setLength(SQL_NULL_DATA);
    return kvSuccess;
  }
  return convertValue(column, 0, field, field->ctType, reinterpret_cast<const unsigned char*>(field->value.data()),
                      uint32_t(field->value.size()), cType, out);
}

KvStatus SybStatement::convertValue(uint16_t column, uint16_t parameter, SybField* field, CS_INT type,
                                    const unsigned char* data, uint32_t length, int16_t cType, BaseOutString* out) {
  // Parameter values go to the parameter's buffer. Character and binary values for a column go
  // through convertInternalToCHuge, and other types through convertInternalToC.
  auto deliver = [&](const void* bytes, uint32_t size, InternalType internal) -> KvStatus {
    if (parameter) return convertInternalToC(parameter, bytes, int32_t(size), internal);
    if (internal == itChar || internal == itBinary)
      return convertInternalToCHuge(column, cType, out, bytes, int32_t(size), internal);
    return convertInternalToC(column, cType, out, bytes, int32_t(size), internal);
  };
  switch (type) {
    case CS_CHAR_TYPE:
    case CS_VARCHAR_TYPE:
    case CS_TEXT_TYPE:
    case CS_LONGCHAR_TYPE: {
      std::string text;
      // The value is converted from the client's character set. A character the framework's set
      // lacks fails the conversion for this column and C type.
      if (!syb()->fromClient(std::string(reinterpret_cast<const char*>(data), length), &text)) {
        // A character the framework's character set does not have.
        addOdbcError(stateAssignment, msgColumnNotConvertible) << uint32_t(column) << uint32_t(field->sqlType)
                                                              << uint32_t(cType);
        return kvFailure;
      }
      // Fixed CHAR is padded with spaces to its precision in characters: "abc" in a char(10)
      // becomes "abc" followed by seven spaces.
      if (field->padded && text.size() < field->precision) text.append(field->precision - text.size(), ' ');
      // A connection's translation DLL rewrites the text in place. A field with no SQL type, such
      // as an output parameter's, is translated as SQL_CHAR.
      if (getConnection()->hasTranslationDll() && !text.empty() &&
          getConnection()->toDriver(field->sqlType ? field->sqlType : SQL_CHAR, &text[0], uint32_t(text.size())) !=
              kvSuccess)
        return kvFailure;
      return deliver(text.data(), uint32_t(text.size()), itChar);
    }
    case CS_BINARY_TYPE:
    case CS_VARBINARY_TYPE:
    case CS_IMAGE_TYPE:
    case CS_LONGBINARY_TYPE: {
      // Fixed BINARY is padded with zero bytes to maxLength: 3 bytes in a binary(8) gain 5 zero
      // bytes.
      if (field->padded && length < uint32_t(field->maxLength)) {
        std::string bytes(reinterpret_cast<const char*>(data), length);
        bytes.append(size_t(field->maxLength) - length, '\0');
        return deliver(bytes.data(), uint32_t(bytes.size()), itBinary);
      }
      return deliver(data, length, itBinary);
    }
    // The byte counts handed on match valueWidth's sizes for each type.
    case CS_TINYINT_TYPE: return deliver(data, 1, itUTinyInt);
    case CS_BIT_TYPE: return deliver(data, 1, itBit);
    case CS_SMALLINT_TYPE: return deliver(data, 2, itSShort);
    case CS_INT_TYPE: return deliver(data, 4, itSLong);
    case CS_REAL_TYPE: return deliver(data, 4, itFloat);
    case CS_FLOAT_TYPE: return deliver(data, 8, itDouble);
    case CS_BIGINT_TYPE: {
      unsigned char ordered[8];
      tsqlBigIntToInternal(data, ordered);
      return deliver(ordered, 8, itSBigInt);
    }
    case CS_DATETIME_TYPE:
    case CS_DATETIME4_TYPE: {
      CS_DATEREC record;
      std::memset(&record, 0, sizeof(record));
      // The buffer is sized for CS_DATETIME and zero-filled, and the copy is capped at that size,
      // so a shorter DATETIME4 value fits.
      unsigned char value[sizeof(CS_DATETIME)] = {0};
      std::memcpy(value, data, length < sizeof(value) ? length : sizeof(value));
      if (cs_dt_crack(syb()->getContext(), type, value, &record) != CS_SUCCEED) {
        syb()->reportLibraryMessages();
        if (!KvErrorKeeper::errorStands()) addOdbcError(stateGeneral);
        return kvFailure;
      }
      TIMESTAMP_STRUCT stamp{};
      stamp.year = SQLSMALLINT(record.dateyear);
      // The library counts months from 0.
      stamp.month = SQLUSMALLINT(record.datemonth + 1);
      stamp.day = SQLUSMALLINT(record.datedmonth);
      stamp.hour = SQLUSMALLINT(record.datehour);
      stamp.minute = SQLUSMALLINT(record.dateminute);
      // A DATETIME4 carries minutes only, so second and fraction stay 0. For DATETIME,
      // milliseconds become nanoseconds: 123 ms gives 123000000.
      if (type == CS_DATETIME_TYPE) {
        stamp.second = SQLUSMALLINT(record.datesecond);
        stamp.fraction = SQLUINTEGER(record.datemsecond) * 1000000u;
      }
      return deliver(&stamp, uint32_t(sizeof(stamp)), itTimestamp);
    }
    case CS_MONEY_TYPE:
    case CS_MONEY4_TYPE: {
      int64_t units = 0;
      // MONEY4 is a single 32-bit count of 1/10000 units. MONEY joins a high word and a low word
      // into one 64-bit count. Example: high 0 and low 12345 give 1.2345; high 0xFFFFFFFF and low
      // 0xFFFFFFFF give -1, which is "-0.0001".
      if (type == CS_MONEY4_TYPE) {
        CS_MONEY4 money;
        std::memcpy(&money, data, sizeof(money) <= length ? sizeof(money) : length);
        units = money.mny4;
      } else {
        CS_MONEY money;
        std::memset(&money, 0, sizeof(money));
        std::memcpy(&money, data, sizeof(money) <= length ? sizeof(money) : length);
        units = int64_t((uint64_t(uint32_t(money.mnyhigh)) << 32) | money.mnylow);
      }
      std::string decimal;
      // The decimal text is turned into the framework's decimal form. Text it cannot take is a
      // general error.
      if (!tsqlDecimalFromText(moneyText(units), &decimal)) {
        addOdbcError(stateGeneral);
        return kvFailure;
      }
      return deliver(decimal.data(), uint32_t(decimal.size()), itDecimal);
    }
    case CS_NUMERIC_TYPE:
    case CS_DECIMAL_TYPE: {
      // Precision and scale bytes, then the sign byte and the magnitude.
      if (length <= 2) {
        if (parameter) {
          BaseParam* param = getParamRecord(parameter);
          if (param && param->length) *param->length = SQL_NULL_DATA;
          return kvSuccess;
        }
        out->setLength(SQL_NULL_DATA);
        return kvSuccess;
      }
      // A precision byte of 0 makes both precision and scale come from the described format
      // instead of the data.
      const int precision = data[0] ? data[0] : int(field->formatPrecision);
      const int scale = data[0] ? data[1] : int(field->formatScale);
      uint32_t bytes = length - 2;
      // The magnitude passed on is capped at the sign byte plus sybNumericBytes(precision) digit
      // bytes.
      const uint32_t wanted = 1 + sybNumericBytes(precision);
      if (bytes > wanted) bytes = wanted;
      std::string text, decimal;
      bool isNull = false;
      if (!sybNumericToText(data + 2, bytes, precision, scale, &text, &isNull) ||
          (!isNull && !tsqlDecimalFromText(text, &decimal))) {
        addOdbcError(stateNumericRange);
        return kvFailure;
      }
      // A NULL reported by sybNumericToText sets SQL_NULL_DATA for a column; for a parameter,
      // nothing is written.
      if (isNull) {
        if (!parameter) out->setLength(SQL_NULL_DATA);
        return kvSuccess;
      }
      return deliver(decimal.data(), uint32_t(decimal.size()), itDecimal);
    }
    default: break;
  }
  // Another type: as the library converts it to characters.
  CS_DATAFMT from, to;
  std::memset(&from, 0, sizeof(from));
  std::memset(&to, 0, sizeof(to));
  from.datatype = type;
  from.maxlength = CS_INT(length);
  from.precision = field->formatPrecision;
  from.scale = field->formatScale;
  to.datatype = CS_CHAR_TYPE;
  to.maxlength = 512;
  char text[512];
  CS_INT converted = 0;
  std::vector<unsigned char> value(data, data + length);
  if (cs_convert(syb()->getContext(), &from, value.data(), &to, text, &converted) != CS_SUCCEED || converted < 0 ||
      converted > 512) {
    syb()->reportLibraryMessages();
    // The library's messages are reported first. Only when none of them stands is the
    // restricted-type error posted.
    if (!KvErrorKeeper::errorStands()) addOdbcError(stateRestrictedType);
    return kvFailure;
  }
  return deliver(text, uint32_t(converted), itChar);
}
