// The boundary of the application's narrow text; see base_app_text.h.
#include "base/handles/base_app_text.h"

#include "base/handles/base_error_list.h"
#include "base/handles/base_message_ids.h"
#include "base/handles/base_messages.h"
#include "util/charsets/charset_unicode.h"
#include "util/containers/text_convert.h"
#include "util/memory/ram.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns a failed charset check into an error and always returns kvFailure. Under a UTF-8
// application charset, a character with no ANSI form is reported by its code point in four hex
// digits. Otherwise it is reported as invalid text at check.offset, named with the charset. A
// character the application charset lacks is reported with its code and the charset name.
KvStatus refuse(const KvAppCharset& charset, const KvAppTextCheck& check) {
  unsigned char code[12];
  hexify(code, check.codePoint, 4);
  switch (check.fault) {
    case appTextNoAnsi:
      if (charset.getKind() == KvAppCharset::kindUtf8) {
        addOdbcError(stateAssignment, msgNoAnsiCharacter) << code;
        break;
      }
      addOdbcError(stateAssignment, msgInvalidAppText) << check.offset << kvU(charset.getName());
      break;
    case appTextNoAppChar:
      addOdbcError(stateAssignment, msgNoAppCharacter) << code << kvU(charset.getName());
      break;
    default:
      addOdbcError(stateAssignment, msgInvalidAppText) << check.offset << kvU(charset.getName());
      break;
  }
  return kvFailure;
}

}  // namespace

// Converts the application's narrow text, read in the thread's current charset, into ANSI in out.
// Any failure is recorded through refuse.
KvStatus baseTextFromApp(const unsigned char* text, uint32_t length, unsigned char* out, uint32_t* outLength) {
  const KvAppCharset& charset = KvAppCharset::current();
  KvAppTextCheck check;
  if (charset.fromApp(text, length, out, outLength, &check)) return kvSuccess;
  return refuse(charset, check);
}

KvStatus baseTextToApp(const unsigned char* ansi, uint32_t length, unsigned char* out, uint32_t room,
                       uint32_t* written, uint32_t* consumed, uint64_t* total) {
  const KvAppCharset& charset = KvAppCharset::current();
  KvAppTextCheck check;
  if (charset.toApp(ansi, length, out, room, written, consumed, total, &check)) return kvSuccess;
  return refuse(charset, check);
}

bool baseAppTextIsAnsi() { return KvAppCharset::current().isAnsi(); }

uint32_t baseAppCharBytes() { return KvAppCharset::current().maxCharBytes(); }

uint32_t baseAppWholeCharBytes(const unsigned char* text, uint32_t length) {
  return KvAppCharset::current().wholeCharBytes(text, length);
}

// Converts a message in runs. Each pass converts up to the first byte the charset cannot show,
// then writes that byte as a "<U+XXXX>" escape and goes on after it. The loop ends at the end of
// the text or when room runs out, and *cut reports the latter.
uint32_t baseMessageToApp(const unsigned char* ansi, uint32_t length, unsigned char* out, uint32_t room, bool* cut) {
  const KvAppCharset& charset = KvAppCharset::current();
  uint32_t put = 0;
  uint32_t at = 0;
  bool full = false;
  while (at < length && !full) {
    KvAppTextCheck check;
    uint32_t written = 0;
    uint32_t consumed = 0;
    uint64_t total = 0;
    uint32_t part = length - at;
    // On failure check.offset counts the bytes before the unshowable character, so the second call
    // converts only that run.
    if (!charset.toApp(ansi + at, part, out + put, room - put, &written, &consumed, &total, &check)) {
      // The part before the character converts.
      part = check.offset;
      // Cannot fail: the first character it lacks is past the part.
      charset.toApp(ansi + at, part, out + put, room - put, &written, &consumed, &total, &check);
    }
    put += written;
    // Fewer bytes consumed than offered means the output ran out of room, not that a character was
    // refused.
    full = consumed < part;
    at += part;
    if (at >= length || full) break;
    char escape[16];
    // A byte that maps to U+00E9, for example, becomes "<U+00E9>", which is 8 bytes.
    const int escapeLength = std::snprintf(escape, sizeof(escape), "<U+%04X>", unsigned(kvAnsiToUnicode(ansi[at])));
    // An escape that does not fit whole is left out and the result is marked cut, so no half
    // escape is written.
    if (escapeLength <= 0 || put + uint32_t(escapeLength) > room) {
      full = true;
      break;
    }
    std::memcpy(out + put, escape, size_t(escapeLength));
    put += uint32_t(escapeLength);
    ++at;
  }
  out[put] = 0;
  *cut = full;
  return put;
}

// Each ANSI byte becomes one UTF-16LE unit, capped at room units, followed by a two-byte
// terminator. For example, length 10 with room 4 writes 4 units, sets *cut and returns 4.
uint32_t baseMessageToWide(const unsigned char* ansi, uint32_t length, unsigned char* out, uint32_t room, bool* cut) {
  const uint32_t units = length < room ? length : room;
  kvAnsiToUtf16le(out, ansi, units);
  out[2 * units] = 0;
  out[2 * units + 1] = 0;
  *cut = units < length;
  return units;
}

// ---------------------------------------------------------------- wide calls

namespace {

// Innermost wide call on this thread. Each call's outer_ links it to the one it interrupted.
thread_local BaseWideCall* currentWideCall = nullptr;

// Code units of a UTF-16LE text up to its zero unit.
uint32_t wideLength(const unsigned char* text) {
  uint32_t units = 0;
  while (text[2 * units] != 0 || text[2 * units + 1] != 0) ++units;
  return units;
}

}  // namespace

// Pushes itself as the thread's current call, and the destructor pops it. Calls must therefore end
// in reverse order of creation.
BaseWideCall::BaseWideCall(BaseTextForm units) : units_(units), outer_(currentWideCall) { currentWideCall = this; }

BaseWideCall::~BaseWideCall() {
  for (uint32_t i = 0; i < inputCount_; ++i) ramFree(inputs_[i].ansi);
  currentWideCall = outer_;
}

// Only reserves an ANSI buffer of units+1 bytes, holding an empty text. The conversion waits for
// convertPending. A negative length other than SQL_NTS, or a full table, yields the shared empty_
// buffer.
SQLCHAR* BaseWideCall::in(const SQLWCHAR* text, int32_t length) {
  if (!text) return nullptr;
  if (length < 0 && length != SQL_NTS) return empty_;
  if (inputCount_ >= maxArguments) return empty_;  // never: no call has more
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  Input& input = inputs_[inputCount_++];
  input.utf16 = bytes;
  input.units = length == SQL_NTS ? wideLength(bytes) : uint32_t(length);
  input.ansi = static_cast<unsigned char*>(ramAlloc(input.units + 1));
  if (!input.ansi) return empty_;
  input.ansi[0] = 0;
  return input.ansi;
}

// Records the buffer and length pointers so that baseOutputForm recognizes them later. Nothing is
// recorded unless both slots fit.
SQLCHAR* BaseWideCall::out(SQLWCHAR* buffer, const void* length) {
  if (outputCount_ + 2 <= 2 * maxArguments) {
    if (buffer) outputs_[outputCount_++] = buffer;
    if (length) outputs_[outputCount_++] = length;
  }
  return reinterpret_cast<SQLCHAR*>(buffer);
}

// Converts the inputs of the innermost call, at most once. converted_ is set before the loop, so a
// failed conversion is not retried. A buffer that failed to allocate in in is reported here as a
// memory error.
KvStatus BaseWideCall::convertPending() {
  BaseWideCall* call = currentWideCall;
  if (!call || call->converted_) return kvSuccess;
  call->converted_ = true;
  for (uint32_t i = 0; i < call->inputCount_; ++i) {
    Input& input = call->inputs_[i];
    if (!input.ansi) {
      KvErrorKeeper::addMemoryError();
      return kvFailure;
    }
    if (baseTextFromWide(input.utf16, input.units, input.ansi) != kvSuccess) return kvFailure;
    input.ansi[input.units] = 0;
  }
  return kvSuccess;
}

// What the look-ups below read of the running wide call.
struct BaseWideCallLookup {
  // Registered output pointers take the call's units_ form, and anything else the application code
  // set.
  static BaseTextForm outputForm(const BaseWideCall& call, const void* buffer, const void* length) {
    for (uint32_t i = 0; i < call.outputCount_; ++i) {
      const void* named = call.outputs_[i];
      if ((buffer && named == buffer) || (length && named == length)) return call.units_;
    }
    return textAppCodeSet;
  }
  static bool isAnsi(const BaseWideCall& call, const void* text) {
    for (uint32_t i = 0; i < call.inputCount_; ++i)
      if (call.inputs_[i].ansi == text) return true;
    return text == call.empty_;
  }
};

BaseTextForm baseOutputForm(const void* buffer, const void* length) {
  const BaseWideCall* call = currentWideCall;
  return call ? BaseWideCallLookup::outputForm(*call, buffer, length) : textAppCodeSet;
}

bool baseArgumentIsAnsi(const void* text) {
  const BaseWideCall* call = currentWideCall;
  return call && text && BaseWideCallLookup::isAnsi(*call, text);
}

// Copies min(length, room/2) units, or none for a null out. *total is the full size needed: length
// 5 with room 6 writes 6 bytes and reports 10.
void baseTextToWide(const unsigned char* ansi, uint32_t length, unsigned char* out, uint32_t room,
                    uint32_t* written, uint32_t* consumed, uint64_t* total) {
  const uint32_t units = out ? (length < room / 2 ? length : room / 2) : 0;
  if (units) kvAnsiToUtf16le(out, ansi, units);
  *written = 2 * units;
  if (consumed) *consumed = units;
  *total = uint64_t(length) * 2;
}

// When conversion stops early, the unit where it stopped is reported.
KvStatus baseTextFromWide(const unsigned char* utf16, uint32_t units, unsigned char* out) {
  const uint32_t converted = kvUtf16leToAnsi(out, utf16, units);
  if (converted == units) return kvSuccess;
  uint32_t codePoint = uint32_t(utf16[2 * converted] | (utf16[2 * converted + 1] << 8));
  // A surrogate pair names one character beyond the first plane.
  if (codePoint >= 0xD800 && codePoint < 0xDC00 && converted + 1 < units) {
    const uint32_t low = uint32_t(utf16[2 * converted + 2] | (utf16[2 * converted + 3] << 8));
    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (low >= 0xDC00 && low < 0xE000) codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
  }
  unsigned char code[12];
  hexify(code, codePoint, codePoint > 0xFFFF ? 6 : 4);
  addOdbcError(stateAssignment, msgNoAnsiCharacter) << code;
  return kvFailure;
}
