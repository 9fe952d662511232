// Statement records; see base_field.h.
#include "base/results/base_field.h"

#include "util/memory/ram.h"

#include <cstring>
#include <initializer_list>

BaseField::BaseField() = default;

BaseField::~BaseField() {
  // Each name slot goes through freeText, which leaves borrowed text and the field's own inline
  // bytes alone. The label has neither, so it is freed directly.
  for (unsigned char** slot : {&qualifierName, &ownerName, &tableName, &name}) freeText(slot);
  ramFree(label);
}

// Only the name and table name have inline bytes. Every other slot gets null here, so its text
// always lives in a block of its own.
unsigned char* BaseField::inlineText(unsigned char* const* slot) {
  if (slot == &name) return inlineName_;
  if (slot == &tableName) return inlineTable_;
  return nullptr;
}

void BaseField::freeText(unsigned char* const* slot) {
  // For the label, borrowedBit gives 0, so this test never returns early for it.
  if (flags & borrowedBit(slot)) return;
  // Text held in the field's own bytes was never allocated and must not reach ramFree.
  if (*slot && *slot == inlineText(slot)) return;
  ramFree(*slot);
}

uint32_t BaseField::borrowedBit(unsigned char* const* slot) const {
  if (slot == &name) return flagBorrowedName;
  if (slot == &qualifierName) return flagBorrowedQualifier;
  if (slot == &tableName) return flagBorrowedTable;
  if (slot == &ownerName) return flagBorrowedOwner;
  return 0;  // the label
}

KvStatus BaseField::setText(unsigned char** slot, const unsigned char* text) {
  // The old text is freed while its borrowed bit still says whether it is owned. The bit is
  // cleared only afterwards.
  freeText(slot);
  flags &= ~borrowedBit(slot);
  *slot = nullptr;
  if (!text) return kvSuccess;
  unsigned char* own = inlineText(slot);
  const size_t length = std::strlen(reinterpret_cast<const char*>(text));
  // The text must be under inlineTextBytes long. A 15-byte name plus its terminator fits
  // inlineName_, while a 16-byte name goes to ramAllocStr.
  if (own && length < inlineTextBytes) {
    std::memmove(own, text, length + 1);
    *slot = own;
    return kvSuccess;
  }
  *slot = ramAllocStr(text, uint32_t(length));
  // On a failed allocation the slot stays null, as cleared above.
  return *slot ? kvSuccess : kvFailure;
}

void BaseField::borrowText(unsigned char** slot, const unsigned char* text) {
  const uint32_t bit = borrowedBit(slot);
  // The label has no borrowed bit, so it cannot be borrowed and its slot is left unchanged.
  if (!bit) return;
  freeText(slot);
  flags |= bit;
  *slot = const_cast<unsigned char*>(text);
}

BaseBinding::BaseBinding(int16_t type, void* buffer, SQLLEN size, SQLLEN* length)
    : cType(type), resolvedCType(type), out(buffer, size, length),
      flags(flagUnresolved | (type == SQL_C_DEFAULT ? flagDefaultType : 0u)) {}

BaseBinding::~BaseBinding() = default;

BaseParam::BaseParam() = default;
BaseParam::~BaseParam() {
  freeCollected();
  ramFree(ownValue);
}
// Only the SQL type, the flags, the application's pointers and any collected value are cleared.
// cType, precision, scale and bufferSize keep their values.
void BaseParam::forgetValue() {
  sqlType = 0;
  paramFlags = 0;
  value = nullptr;
  length = nullptr;
  freeCollected();
}
void BaseParam::freeCollected() {
  // The pointer and counts are reset so that a later call or the destructor does not free the
  // block twice. Any partial character held for the next piece is also dropped.
  ramFree(collected);
  collected = nullptr;
  collectedSize = 0;
  collectedLength = 0;
  pendingLength = 0;
}
