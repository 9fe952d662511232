// The items of a parsed SELECT: FlatSelectField is one select item (a
// plain column of a FROM table, or an expression with its program), and
// FlatOrderItem one item of an ORDER BY. The result columns of a SELECT
// are described from its select items.
#pragma once

#include "flat/flat_types.h"
#include "util/memory/kv_object.h"

class KV_FLAT_API FlatSelectField : public KvObject {
 public:
  enum : uint32_t { flagNoSign = 0x1 };   // flags: the column has no sign position
  enum : uint16_t { attributeUnsigned = 0x1 };

  FlatSelectField() = default;
  // Frees the name and the program.
  ~FlatSelectField() override;
  // name may point into the item itself.
  FlatSelectField(const FlatSelectField&) = delete;
  FlatSelectField& operator=(const FlatSelectField&) = delete;

  KvStatus setName(const unsigned char* text, uint32_t length);
  // text is a column's type name, static text of the driver's type table
  // (see FlatSharedField::setTypeName): pointed at, not copied.
  KvStatus setTypeName(const unsigned char* text);
  // Takes the program (a ramAlloc block) as the item's own.
  void setCode(uint8_t* code);
  // Whether the item is a plain column (no program).
  bool isPlainColumn() const { return code == nullptr; }

  // The column's name, or the expression's text: in inlineName_ when it
  // fits (most column names do; every statement makes its items afresh),
  // else a ramAlloc block of the item's.
  unsigned char* name = nullptr;
  int16_t sqlType = 0;                // of the result column
  int16_t scale = 0;
  int16_t nullable = 0;
  int16_t searchable = 0;
  uint16_t attributes = 0;
  int16_t updatable = 0;
  uint32_t flags = 0;
  const unsigned char* typeName = nullptr;  // null for an expression; not owned
  uint8_t* code = nullptr;            // null for a plain column
  int16_t engineType = 0;             // the compiler's type of the value
  uint32_t precision = 0;
  FlatFileDesc* table = nullptr;      // a plain column's (or a ROWID item's) table
  uint16_t column = 0;
  uint32_t rowIdHandle = 0;           // a ROWID item: the handle in its program
  // Whether the item's value, on a row of a stored record, is read from the
  // reader's own copy of the record alone (a plain column of a table, not
  // a long value, that the query's readsOwnRecord names): asked at the
  // item's first read of a result (ownReadUnknown until then), since none
  // of it changes while the result is open; every execution asks again.
  enum : uint8_t { ownReadUnknown = 0, ownReadYes = 1, ownReadNo = 2 };
  uint8_t ownRead = ownReadUnknown;

 private:
  // Room for a name of up to 15 bytes and its terminator.
  enum : uint32_t { inlineNameBytes = 16 };
  void freeName();
  unsigned char inlineName_[inlineNameBytes];
};

class KV_FLAT_API FlatOrderItem : public KvObject {
 public:
  FlatOrderItem() = default;
  ~FlatOrderItem() override;
  uint8_t* code = nullptr;  // owned program of the item
  int16_t type = 0;         // the compiler's type
  uint16_t width = 0;
  uint16_t descending = 0;
};
