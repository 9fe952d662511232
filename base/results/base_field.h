// Records of a statement: result columns (BaseField), the application's
// column bindings (BaseBinding) and parameters (BaseParam). Drivers derive
// their own records from these; the statement keeps arrays of pointers.
#pragma once

#include "base/convert/base_convert.h"
#include "base/handles/base_out_string.h"
#include "base/base_types.h"
#include "util/memory/kv_object.h"

// One result column as the driver describes it (its allocFld makes it).
// The framework reads it for SQLDescribeCol and SQLColAttributes and the
// conversions read its SQL type, precision, scale and unsigned flag.
//
// The five texts are zero-terminated ANSI text or null. The field owns them
// and frees them with itself, except a name that a flagBorrowed... bit marks
// as static text of the driver's (the catalog columns' names are). The
// label is always owned. The type name is never owned. A column name or
// table name short enough is copied into the field's own bytes rather than
// into a block of its own, since every statement describes its columns
// afresh.
// SQLColAttributes attribute whose answer is the field's flagPrivate1002.
enum : uint16_t { baseColumnPrivateAttribute = 1002 };

class KV_BASE_API BaseField : public KvObject {
 public:
  enum : uint32_t {
    flagUnsigned = 0x1,           // an unsigned number (SQL_COLUMN_UNSIGNED)
    flagNoSign = 0x2,             // a number shown without a sign position
    flagPrivate1002 = 0x4,        // baseColumnPrivateAttribute answers TRUE
    flagBorrowedName = 0x8,       // name
    flagBorrowedQualifier = 0x10, // qualifierName
    flagBorrowedTable = 0x20,     // tableName
    flagBorrowedOwner = 0x40,     // ownerName
  };
  // Bits of attributes.
  enum : uint16_t { attrMoney = 0x2, attrAutoIncrement = 0x4, attrCaseSensitive = 0x8 };

  BaseField();
  ~BaseField() override;
  // The name slots may point into the field itself.
  BaseField(const BaseField&) = delete;
  BaseField& operator=(const BaseField&) = delete;

  // Takes a copy of text into one of the field's name slots (&name,
  // &label...); null empties the slot. A failed copy leaves the slot empty.
  KvStatus setText(unsigned char** slot, const unsigned char* text);
  // Points a name slot other than the label at text the field does not own.
  void borrowText(unsigned char** slot, const unsigned char* text);

  unsigned char* qualifierName = nullptr;  // SQL_COLUMN_QUALIFIER_NAME
  unsigned char* ownerName = nullptr;      // SQL_COLUMN_OWNER_NAME
  unsigned char* tableName = nullptr;      // SQL_COLUMN_TABLE_NAME
  unsigned char* name = nullptr;           // SQL_COLUMN_NAME
  unsigned char* label = nullptr;          // SQL_COLUMN_LABEL (the name when null)
  int16_t sqlType = 0;
  uint32_t precision = 0;  // precision or length
  int16_t scale = 0;
  int16_t nullable = 0;    // SQL_NO_NULLS, SQL_NULLABLE, SQL_NULLABLE_UNKNOWN
  int16_t searchable = 0;  // SQL_COLUMN_SEARCHABLE
  const unsigned char* typeName = nullptr;  // SQL_COLUMN_TYPE_NAME
  uint16_t attributes = 0;  // attrMoney ...
  int16_t updatable = 0;    // SQL_COLUMN_UPDATABLE
  uint32_t flags = 0;

  // The framework's: the conversion of the column's values into the C
  // type last asked for (BaseStatement::columnConversion), and whether
  // SQLGetData's check of that pair of types passed. Both follow the pair,
  // so a column described again with another SQL type asks afresh.
  BaseConversion conversion;
  bool conversionChecked = false;

 private:
  // Room for a name or table name of up to 15 bytes and its terminator.
  enum : uint32_t { inlineTextBytes = 16 };

  uint32_t borrowedBit(unsigned char* const* slot) const;
  // The field's own bytes for the slot (name or table name), else null.
  unsigned char* inlineText(unsigned char* const* slot);
  // Frees the slot's text if it is a block the field owns.
  void freeText(unsigned char* const* slot);

  unsigned char inlineName_[inlineTextBytes];
  unsigned char inlineTable_[inlineTextBytes];
};

// One column binding of SQLBindCol: the C type as the application gave it,
// the one it resolves to against the column (SQL_C_DEFAULT becomes the
// column's default C type), and the application's buffer and length
// indicator, which the application owns and which stay valid until it
// unbinds. The wrapper holds row 0 of an array of bound rows.
class KV_BASE_API BaseBinding : public KvObject {
 public:
  enum : uint32_t {
    flagDefaultType = 0x1,  // bound as SQL_C_DEFAULT
    flagUnresolved = 0x2,   // not yet resolved against the column
  };

  // size is already the size of a fixed-size C type where it has one.
  BaseBinding(int16_t cType, void* buffer, SQLLEN size, SQLLEN* length);
  ~BaseBinding() override;

  int16_t cType;
  int16_t resolvedCType;
  BaseOutString out;
  uint32_t flags;
};

// One parameter marker's record. SQLBindParameter fills the description
// and the application's pointers; the parameter check completes the
// description before the value is used; SQLPutData collects a value that
// the application supplies at execution. The framework's emulation of
// WHERE CURRENT OF makes records of its own (one per search column) that
// read their value from the named statement's current row.
class KV_BASE_API BaseParam : public KvObject {
 public:
  enum : uint32_t {
    flagBound = 0x1,    // cleared by every binding (the driver's to use)
    flagChecked = 0x2,  // the parameter check completed the description
    flagSizeChecked = 0x4,  // the size check passed (checkParamSize)
  };
  // The most a value collected by the framework may hold: bytes of a
  // binary value, characters of text (whose buffer takes the application's
  // bytes, several a character).
  enum : uint32_t { maxCollectedBytes = 65536 };

  BaseParam();
  ~BaseParam() override;

  // The parameter as SQLBindParameter described it; the conversions read
  // these. The value and length pointers are the application's, which it
  // owns until it binds again or resets the parameters. For rows of
  // SQLParamOptions, length points at an array of SQLLEN entries and value
  // at one of bufferSize-byte values, one each a row, unless a row-wise
  // binding lays the rows out (BaseStatement::paramValueOfRow).
  int16_t cType = SQL_C_DEFAULT;
  int16_t sqlType = 0;
  uint32_t precision = 0;
  int16_t scale = 0;
  void* value = nullptr;
  SQLLEN* length = nullptr;
  // Bytes of one value in the application's array (the fixed size of a
  // fixed-size C type); -1 for an old-style binding without a size.
  SQLLEN bufferSize = 0;
  uint16_t paramType = SQL_PARAM_INPUT;
  uint32_t paramFlags = 0;
  // The precision and scale of an SQL_C_NUMERIC value, as the binding gave
  // them: the check leaves them alone where it fixes the SQL type's own.
  uint32_t numericPrecision = 0;
  int16_t numericScale = 0;

  // The SQL type at the first execution after a prepare: a later
  // execution with another compiles the statement again.
  int16_t firstSqlType = 0;

  // A value supplied at execution through SQLPutData: the bytes the
  // framework collected (owned, collectedSize bytes of room) and their
  // count, SQL_NULL_DATA when the value is NULL. Pieces handed straight to
  // the driver are only counted.
  unsigned char* collected = nullptr;
  uint32_t collectedSize = 0;
  int32_t collectedLength = 0;
  // Pieces handed to the driver one by one: the start of a character of
  // the application's code set that the last piece ended inside of, which
  // goes with the next piece.
  unsigned char pendingText[4] = {0};
  uint32_t pendingLength = 0;

  // WHERE CURRENT OF emulation: the named statement's column the value is
  // read from, whether the condition compares with LIKE, whether the value
  // read last was NULL and whether the text was last fitted to a NULL.
  // The value buffer (bufferSize bytes) belongs to the record.
  uint16_t column = 0;
  bool searchLike = false;
  bool isNull = false;
  bool fittedNull = false;
  unsigned char* ownValue = nullptr;
  uint32_t markerOffset = 0;  // of its "?" in the kept text (the operator starts 6 bytes before)
  SQLLEN ownLength = 0;

  // SQL_RESET_PARAMS: the parameter no longer has a value of the
  // application's; it must be bound again before the next execution.
  void forgetValue();
  // Drops a value collected at execution.
  void freeCollected();
};
