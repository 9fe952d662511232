// Input and output string wrappers; see base_out_string.h.
#include "base/handles/base_out_string.h"

#include "base/handles/base_app_text.h"
#include "base/handles/base_error_list.h"
#include "base/handles/base_messages.h"

#include <cstring>

BaseInString::BaseInString() { initializeWithBuffer(nullptr, 0, 0); }

// A null pointer sets wasNull_ and leaves the string empty. SQL_NTS is measured with strlen, a
// positive length is taken as given, and zero stays empty. Any other negative length, for example
// -5, keeps 0 bytes and sets invalidLength_, which checkLength later reports as S1090.
BaseInString::BaseInString(const unsigned char* text, int32_t length) {
  if (!text) {
    wasNull_ = 1;
    initializeWithBuffer(nullptr, 0, 0);
    return;
  }
  uint32_t bytes = 0;
  if (length == SQL_NTS) bytes = uint32_t(std::strlen(reinterpret_cast<const char*>(text)));
  else if (length > 0) bytes = uint32_t(length);
  else if (length < 0) invalidLength_ = 1;
  // callerText_ keeps the caller's pointer even after makeCopy replaces text_, so convertFromApp
  // can still test the original argument.
  callerText_ = text;
  borrow(text, bytes);
}

// The caller's text is borrowed and not necessarily terminated: it is read
// by its length, and no room is claimed to write into it.
void BaseInString::borrow(const unsigned char* text, uint32_t length) {
  initializeWithBuffer(nullptr, 0, 0);
  text_ = text;
  length_ = length;
  capacity_ = 0;
  owned_ = 0;
}

BaseInString::~BaseInString() {
  // The caller's buffer is not ours to free.
  if (isCallersText()) initializeWithBuffer(nullptr, 0, 0);
}

// This swaps the borrowed text for an owned copy of the same length, with a null text copied as
// the empty string. If initialize fails, borrow restores the caller's text, so the string stays
// readable and the caller sees kvFailure.
KvStatus BaseInString::makeCopy() {
  if (!isCallersText()) return kvSuccess;
  const unsigned char* text = text_;
  uint32_t length = length_;
  initializeWithBuffer(nullptr, 0, 0);
  owned_ = 1;
  if (initialize(text ? text : kvU(""), length) != kvSuccess) {
    borrow(text, length);
    return kvFailure;
  }
  return kvSuccess;
}

KvStatus BaseInString::convertFromApp() {
  // No conversion is needed for empty text, for an argument marked as ANSI, or when the
  // application's character set is ANSI itself. Otherwise the text is copied first because the
  // caller's buffer is const.
  if (length_ == 0 || baseArgumentIsAnsi(callerText_) || KvAppCharset::current().isAnsi()) return kvSuccess;
  if (makeCopy() != kvSuccess) return kvFailure;
  // An own copy: the ANSI text is never longer, so it converts in place.
  unsigned char* text = const_cast<unsigned char*>(text_);
  uint32_t converted = 0;
  if (baseTextFromApp(text, length_, text, &converted) != kvSuccess) return kvFailure;
  length_ = converted;
  text[converted] = 0;
  return kvSuccess;
}

// This reports S1090 only when the constructor saw a negative length other than SQL_NTS.
KvStatus BaseInString::checkLength() const {
  if (!invalidLength_) return kvSuccess;
  addOdbcError(stateStringLength);
  return kvFailure;
}

// A negative size is treated as 0 and recorded in invalidSize_, which reportInvalidSize turns into
// S1090.
BaseOutString::BaseOutString(void* buffer, int32_t size, SQLSMALLINT* length16)
    : buffer_(buffer), size_(size > 0 ? uint32_t(size) : 0), length16_(length16), invalidSize_(size < 0) {
  takeForm(length16);
}

BaseOutString::BaseOutString(void* buffer, int32_t size, SQLINTEGER* length32)
    : buffer_(buffer), size_(size > 0 ? uint32_t(size) : 0), length32_(length32), invalidSize_(size < 0) {
  takeForm(length32);
}

void BaseOutString::takeForm(const void* length) {
  form_ = baseOutputForm(buffer_, length);
  // For wide characters the size is given in characters and is converted here to bytes, so 10
  // becomes 20. Any size above 0x3FFFFFFF would overflow when doubled, so it is clamped to
  // 0x7FFFFFFE.
  if (form_ == textWideChars) size_ = size_ > 0x3FFFFFFFu ? 0x7FFFFFFEu : size_ * 2;
}

KvStatus BaseOutString::reportInvalidSize() {
  addOdbcError(stateStringLength);
  return kvFailure;
}

// With a row-wise binding (bindType nonzero), every pointer moves by row * bindType bytes. With a
// column-wise binding, the buffer moves by row * size_ and each length pointer by its own element
// size. For example, with size_ 20 and row 3, the buffer moves 60 bytes and length32_ moves 12.
// Null pointers stay null, and a direction of -1 undoes a move.
void BaseOutString::move(SQLULEN bindType, SQLULEN row, int direction) {
  const intptr_t sign = direction;
  auto shift = [sign](auto* pointer, uintptr_t bytes) {
    using Pointer = decltype(pointer);
    if (!pointer) return pointer;
    return reinterpret_cast<Pointer>(reinterpret_cast<uintptr_t>(pointer) + uintptr_t(sign * intptr_t(bytes)));
  };
  if (bindType != 0) {
    const uintptr_t bytes = uintptr_t(row * bindType);
    buffer_ = shift(static_cast<unsigned char*>(buffer_), bytes);
    length16_ = shift(length16_, bytes);
    length32_ = shift(length32_, bytes);
    length64_ = shift(length64_, bytes);
    return;
  }
  buffer_ = shift(static_cast<unsigned char*>(buffer_), uintptr_t(row * size_));
  length16_ = shift(length16_, uintptr_t(row * sizeof(*length16_)));
  length32_ = shift(length32_, uintptr_t(row * sizeof(*length32_)));
  length64_ = shift(length64_, uintptr_t(row * sizeof(*length64_)));
}

void BaseOutString::advance(SQLULEN bindType, SQLULEN row) { move(bindType, row, 1); }

void BaseOutString::retreat(SQLULEN bindType, SQLULEN row) { move(bindType, row, -1); }

// length_ keeps the byte count, while the wide form reports characters, so 40 bytes becomes 20.
// Negative values pass through without being halved. The 16-bit and 32-bit slots saturate, so
// 70000 becomes 32767 in a SQLSMALLINT.
void BaseOutString::setLength(int64_t length) {
  length_ = length;
  if (form_ == textWideChars && length > 0) length /= 2;
  // Stored byte-wise: a row-wise binding lays the lengths out where the
  // application's row structure puts them, which need not be aligned.
  if (length16_) {
    const SQLSMALLINT value = SQLSMALLINT(length > 0x7FFF ? 0x7FFF : length);
    std::memcpy(length16_, &value, sizeof(value));
  }
  if (length32_) {
    const SQLINTEGER value = SQLINTEGER(length > 0x7FFFFFFF ? 0x7FFFFFFF : length);
    std::memcpy(length32_, &value, sizeof(value));
  }
  if (length64_) {
    const SQLLEN value = SQLLEN(length);
    std::memcpy(length64_, &value, sizeof(value));
  }
}

// Terminated text goes to the wide or application-charset converters; anything else is copied raw.
// For example, with size_ 8, length 10 and terminate 1, seven bytes are copied, byte 7 is set to
// 0, 01004 is posted, and the reported length is still 10.
KvStatus BaseOutString::setValue(const void* data, uint32_t length, unsigned terminate) {
  truncated_ = 0;
  appText_ = 0;
  consumed_ = 0;
  split_ = 0;
  if (terminate && !keepAnsi_ && form_ != textAppCodeSet) {
    setWideText(static_cast<const unsigned char*>(data), length);
    return kvSuccess;
  }
  if (terminate && !keepAnsi_) return setAppText(static_cast<const unsigned char*>(data), length);
  setLength(length);
  if (!buffer_) return kvSuccess;
  uint32_t copy = length;
  if (uint64_t(length) + terminate > size_) {
    addOdbcWarning(stateTruncated);
    truncated_ = 1;
    copy = size_ > terminate ? size_ - terminate : 0;
  }
  if (copy && data) std::memmove(buffer_, data, copy);
  if (terminate && size_ > 0) static_cast<unsigned char*>(buffer_)[copy] = 0;
  consumed_ = copy;
  return kvSuccess;
}

// room leaves one byte for the terminator. leadSkip_ counts the bytes of the first character that
// an earlier piece already handed out, so that character is converted alone and those bytes are
// skipped.
KvStatus BaseOutString::setAppText(const unsigned char* text, uint32_t length) {
  if (!text) text = kvU("");
  auto* buffer = static_cast<unsigned char*>(buffer_);
  const uint32_t room = buffer && size_ > 0 ? size_ - 1 : 0;
  uint32_t put = 0;
  uint64_t total = 0;
  // The rest of a character whose first bytes an earlier piece handed out.
  const uint32_t from = leadSkip_ && length > 0 ? 1 : 0;
  bool partialFirst = false;
  if (from) {
    unsigned char first[8];
    uint32_t bytes = 0;
    uint64_t whole = 0;
    if (baseTextToApp(text, 1, first, sizeof(first), &bytes, nullptr, &whole) != kvSuccess) return kvFailure;
    const uint32_t skip = leadSkip_ < bytes ? leadSkip_ : bytes;
    const uint32_t rest = bytes - skip;
    put = rest < room ? rest : room;
    if (put) std::memcpy(buffer, first + skip, put);
    total = rest;
    if (put < rest) {
      partialFirst = true;
      // split_ records how many of that character's bytes have now been handed out, so the next
      // piece can continue from there.
      split_ = skip + put;
    }
  }
  uint32_t written = 0;
  uint32_t consumed = 0;
  uint64_t restTotal = 0;
  // When even the first character does not fit, the rest is converted with no buffer, only to
  // measure total.
  const uint32_t restRoom = partialFirst ? 0 : room - put;
  if (baseTextToApp(text + from, length - from, restRoom ? buffer + put : nullptr, restRoom, &written, &consumed,
                    &restTotal) != kvSuccess)
    return kvFailure;
  put += written;
  total += restTotal;
  // consumed_ counts the input units fully handed out, and stays 0 while the first character is
  // still partial.
  consumed_ = partialFirst ? 0 : from + consumed;
  // A value fills its buffer: the next character's first bytes go in the
  // room that its whole form would overrun.
  if (value_ && !partialFirst && consumed_ < length && put < room) fillSplit(text, consumed_, room, &put);
  setLength(int64_t(total));
  appText_ = 1;
  if (!buffer) return kvSuccess;
  if (size_ > 0) buffer[put] = 0;
  // For example, with size_ 5 and total 6, the converted text and its terminator overflow the
  // buffer, so 01004 is posted even though the buffer holds a valid prefix.
  if (total + 1 > size_) {
    addOdbcWarning(stateTruncated);
    truncated_ = 1;
  }
  return kvSuccess;
}

// The character is converted again on its own, and only the bytes that fit are copied. A whole
// copy counts it as consumed; a partial copy leaves the byte count in split_.
void BaseOutString::fillSplit(const unsigned char* text, uint32_t at, uint32_t room, uint32_t* written) {
  unsigned char form[8];
  uint32_t bytes = 0;
  uint64_t whole = 0;
  // The character converted as part of the whole text a moment ago.
  if (baseTextToApp(text + at, 1, form, sizeof(form), &bytes, nullptr, &whole) != kvSuccess) return;
  const uint32_t copy = room - *written < bytes ? room - *written : bytes;
  std::memcpy(static_cast<unsigned char*>(buffer_) + *written, form, copy);
  *written += copy;
  split_ = copy < bytes ? copy : 0;
  if (!split_) ++consumed_;
}

void BaseOutString::setWideText(const unsigned char* text, uint32_t length) {
  if (!text) text = kvU("");
  auto* buffer = static_cast<unsigned char*>(buffer_);
  // room is an even byte count that leaves two bytes for a zero character, so a size_ of 7 gives a
  // room of 4.
  const uint32_t room = buffer && size_ >= 2 ? (size_ - 2) & ~1u : 0;
  uint32_t written = 0;
  uint32_t consumed = 0;
  uint64_t total = 0;
  baseTextToWide(text, length, buffer, room, &written, &consumed, &total);
  setLength(int64_t(total));
  consumed_ = consumed;
  if (!buffer) return;
  if (size_ >= 2) {
    buffer[written] = 0;
    buffer[written + 1] = 0;
  } else if (size_ == 1) {
    buffer[0] = 0;
  }
  if (total + 2 > size_) {
    addOdbcWarning(stateTruncated);
    truncated_ = 1;
  }
}

// A null text is treated as the empty string and passed on as terminated text.
KvStatus BaseOutString::setStrValue(const unsigned char* text) {
  if (!text) text = kvU("");
  return setValue(text, uint32_t(std::strlen(reinterpret_cast<const char*>(text))), 1);
}

KvStatus BaseOutString::setStrValue(const KvSubString& text) {
  return setValue(text.getText() ? text.getText() : kvU(""), text.getLength(), 1);
}
