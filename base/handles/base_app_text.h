// The one place where narrow text crosses between the application and the
// framework. The application's text is in the code set of its LC_CTYPE
// locale (util/charsets/charset_app.h); the framework's and the engine's is
// ANSI (Windows-1252). Everything an ODBC call passes as narrow text comes
// in through baseTextFromApp (BaseInString::convertFromApp, catalog
// arguments, SQL_C_CHAR parameters) and goes out through baseTextToApp
// (BaseOutString's text values, SQLError's message).
//
// A character that cannot cross is refused with 22005 and a message that
// names it; nothing is stored or written in its place.
#pragma once

#include "base/base_types.h"
#include "util/charsets/charset_app.h"

// The application's text (length bytes) as ANSI at out, which holds length
// bytes and may be text itself; *outLength receives the ANSI bytes. Posts
// 22005 (6080 or 6082) and fails at a character that cannot come in.
KV_BASE_API KvStatus baseTextFromApp(const unsigned char* text, uint32_t length, unsigned char* out,
                                     uint32_t* outLength);

// ANSI text (length bytes) out to the application: whole characters that fit
// in room bytes at out, *written their bytes, *consumed (optional) the ANSI
// bytes they came from, *total the bytes of the whole text. Posts 22005
// (6083) and fails when the application's code set lacks a character.
KV_BASE_API KvStatus baseTextToApp(const unsigned char* ansi, uint32_t length, unsigned char* out, uint32_t room,
                                   uint32_t* written, uint32_t* consumed, uint64_t* total);

// Whether the application's code set takes ANSI bytes as they stand (the C
// locale): text then crosses without conversion.
KV_BASE_API bool baseAppTextIsAnsi();

// The most bytes one character takes in the application's code set (1
// under the C locale, 3 under UTF-8): what a buffer for a value of a given
// number of characters must allow.
KV_BASE_API uint32_t baseAppCharBytes();

// Bytes at the start of a piece of the application's text that end on a
// character boundary (the rest waits for the next piece).
KV_BASE_API uint32_t baseAppWholeCharBytes(const unsigned char* text, uint32_t length);

// A diagnostic message (ANSI, length bytes) out to the application into
// room bytes at out, plus a terminator: whole characters only, and a
// character the application's code set lacks written as "<U+20AC>", since
// handing out a diagnostic must not fail. Returns the bytes written; *cut
// tells whether the message did not fit.
KV_BASE_API uint32_t baseMessageToApp(const unsigned char* ansi, uint32_t length, unsigned char* out, uint32_t room,
                                      bool* cut);
// The same for a UTF-16LE buffer of room code units plus a terminator, where
// every ANSI character has its code unit. Returns the code units written.
KV_BASE_API uint32_t baseMessageToWide(const unsigned char* ansi, uint32_t length, unsigned char* out, uint32_t room,
                                       bool* cut);

// ---------------------------------------------------------------- wide calls
//
// An application (or the Driver Manager for it) that calls a W entry point
// passes its text arguments as UTF-16LE: input strings with lengths in
// characters, output buffers with sizes in characters or in bytes as the
// call says. The entry layer names those arguments in a BaseWideCall for the
// length of the call, and the framework's string handling asks about the
// pointers it is given:
//   - each input string gets an ANSI buffer of its own, which the entry
//     layer hands the operation in its place; the call's entrance
//     (BaseCall) fills it from the UTF-16 text, so that a character ANSI
//     lacks is refused (22005) on the handle's own list like any other
//     error of the call, and the operation reads plain ANSI text
//     (baseArgumentIsAnsi tells BaseInString and the catalog arguments not
//     to convert it again);
//   - an output buffer (and its length pointer) is written as UTF-16LE by
//     BaseOutString and by SQLError (baseOutputForm).
// Values (SQL_C_CHAR data and parameters) and the framework's own buffers
// are never named, so they keep the application's code set whatever entry
// point the call came through. Wide calls nest (a call made from inside
// another sees only its own arguments); each lives on one thread's stack.

// How an output argument counts its size and length.
enum BaseTextForm : uint8_t {
  textAppCodeSet = 0,  // narrow: the application's code set
  textWideBytes = 1,   // UTF-16LE, sizes and lengths in bytes (SQLGetInfoW, SQLColAttributesW)
  textWideChars = 2,   // UTF-16LE, sizes and lengths in characters (the other W calls)
};

class KV_BASE_API BaseWideCall {
 public:
  // units: how the call's output buffers count (textWideBytes or
  // textWideChars); input lengths always count characters.
  explicit BaseWideCall(BaseTextForm units);
  ~BaseWideCall();
  // An input string of length characters (SQL_NTS: up to a zero code
  // unit): the pointer to give the operation instead, an ANSI buffer that
  // the call's entrance fills (null for a null text). A negative length
  // other than SQL_NTS is passed on for the operation to refuse, over an
  // empty text.
  SQLCHAR* in(const SQLWCHAR* text, int32_t length);
  // An output buffer and its length pointer (either may be null): returns
  // the buffer for the operation, which writes it as UTF-16LE.
  SQLCHAR* out(SQLWCHAR* buffer, const void* length);
  // The entrance of the call's first operation: converts the input strings
  // to ANSI, posting 22005 (or S1001) on the current list and failing at a
  // character that cannot come in. Later entrances find them done.
  static KvStatus convertPending();

  BaseWideCall(const BaseWideCall&) = delete;
  BaseWideCall& operator=(const BaseWideCall&) = delete;

 private:
  enum : uint32_t { maxArguments = 8 };
  struct Input {
    const unsigned char* utf16;
    uint32_t units;
    unsigned char* ansi;  // units + 1 bytes, or null when it could not be had
  };
  Input inputs_[maxArguments];
  const void* outputs_[2 * maxArguments];
  uint32_t inputCount_ = 0;
  uint32_t outputCount_ = 0;
  BaseTextForm units_;
  bool converted_ = false;
  unsigned char empty_[2] = {0, 0};
  BaseWideCall* outer_;

  friend struct BaseWideCallLookup;
};

// The form an output buffer (or its length pointer) of the running call is
// written in: textAppCodeSet unless a wide call named it.
KV_BASE_API BaseTextForm baseOutputForm(const void* buffer, const void* length);
// Whether text is an input string a wide call already made ANSI.
KV_BASE_API bool baseArgumentIsAnsi(const void* text);

// ANSI text (length bytes) as UTF-16LE into room bytes at out: whole code
// units that fit (one a character), *written their bytes, *consumed the
// ANSI bytes they came from, *total the bytes of the whole text. Never fails.
KV_BASE_API void baseTextToWide(const unsigned char* ansi, uint32_t length, unsigned char* out, uint32_t room,
                                uint32_t* written, uint32_t* consumed, uint64_t* total);
// UTF-16LE text (units code units) to ANSI at out (units bytes; may be the
// text itself). Posts 22005 (6080, naming the character) and fails at one
// ANSI lacks.
KV_BASE_API KvStatus baseTextFromWide(const unsigned char* utf16, uint32_t units, unsigned char* out);
