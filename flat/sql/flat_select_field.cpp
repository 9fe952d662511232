// Select and ORDER BY items; see flat_select_field.h.
#include "flat/sql/flat_select_field.h"

#include "util/memory/ram.h"

#include <cstring>

FlatSelectField::~FlatSelectField() {
  freeName();
  ramFree(code);
}

void FlatSelectField::freeName() {
  if (name != inlineName_) ramFree(name);
  name = nullptr;
}

KvStatus FlatSelectField::setName(const unsigned char* text, uint32_t length) {
  // A name of up to 15 bytes goes into inlineName_ with its terminator (length 15 fits; 16 takes a
  // ramAlloc copy), so most column names cost no allocation.
  if (length < inlineNameBytes) {
    // text may be the item's own name.
    std::memmove(inlineName_, text, length);
    inlineName_[length] = 0;
    // The old heap name is freed only after the memmove, because text may point into that very
    // block.
    if (name != inlineName_) ramFree(name);
    name = inlineName_;
    return kvSuccess;
  }
  unsigned char* copy = ramAllocStr(text, length);
  if (!copy) return kvFailure;
  // The old name is released only once the new copy exists, so a failed allocation leaves the
  // item's previous name in place.
  freeName();
  name = copy;
  return kvSuccess;
}

KvStatus FlatSelectField::setTypeName(const unsigned char* text) {
  typeName = text;
  return kvSuccess;
}

void FlatSelectField::setCode(uint8_t* program) {
  ramFree(code);
  code = program;
}

FlatOrderItem::~FlatOrderItem() { ramFree(code); }
