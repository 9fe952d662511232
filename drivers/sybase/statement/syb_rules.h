// The Sybase driver's rules over plain text and numbers, kept apart from
// the client library so that they can be tested alone: statement names,
// the examination of EXEC statements, which server errors make the driver
// fall back or run a statement again, and NUMERIC values in the
// client library's base-256 form.
#pragma once

#include "base/base_types.h"

#include <cstdint>
#include <string>
#include <vector>

// "S" and 8 upper-case hexadecimal digits, two for each byte of counter
// taken least significant byte first: 0x0000012A gives "S2A010000".
std::string sybStatementName(uint32_t counter);

// What the examination of an EXEC statement found.
struct SybExecForm {
  bool returnStatus = false;  // "EXEC ? = proc ...": parameter 1 takes the return status
  bool rpc = false;           // every argument is a marker: a remote procedure call
  std::string procedure;      // the procedure name (";n" kept)
  std::string text;           // the text to run: the name alone for an RPC,
                              // else the statement without "? ="
};
// Reads text (which must match "EXEC%") with the tokenizer: a "?" as the
// second token and the "=" after it make a return-status statement (both
// cut from the text); the next token is the procedure name, a following
// ";" and number added to it; the statement is a remote procedure call
// when every token after the name is "?" or ",". False when there is no
// procedure name.
bool sybExamineExec(const std::string& text, SybExecForm* form);

// The byte offsets of the "?" markers of text: those outside quoted text
// (apostrophes and double quotes, a doubled quote inside) and comments.
std::vector<uint32_t> sybMarkerOffsets(const std::string& text);
// Whether text holds one statement, so that a SELECT may be declared as a
// cursor: false when, outside quoted text, comments and parentheses, a ";"
// is followed by anything but blanks and comments, or a word that begins
// a statement (SELECT, INSERT, UPDATE, DELETE, EXEC, SET, IF, ...) follows
// the first one, Transact-SQL batches needing no separator. A SELECT after
// UNION [ALL] and an UPDATE after FOR stay within the statement, as does a
// word after a "." (a column of that name).
bool sybIsOneStatement(const std::string& text);
// Whether text is an EXEC statement (leading blanks skipped, "EXEC"
// without regard to case, then anything: the LIKE pattern "EXEC%").
bool sybIsExec(const std::string& text);

// Server errors after which a dynamic prepare falls back, silently, to
// running the statement as a language command: 2782 and 124 (the prepare
// failed), 192 (the last error of a failed ct_results) and 111 (the first
// error of such a list).
bool sybPrepareRefusedByFailedCommand(int32_t lastNative);
bool sybPrepareRefusedByFailedResults(int32_t lastNative, int32_t firstNative);
// Server errors after which the statement is run again (the server asks
// for it: a schema or a procedure changed under a cached plan): 3803,
// 3804, 7726, 7773. Each execution is run again at most sybMaxReruns
// times; after that the server's error stands.
bool sybIsRerunError(int32_t native);
constexpr uint32_t sybMaxReruns = 3;

// The command SQL_TXN_ISOLATION sends for an ODBC isolation level, false
// for a level the driver cannot set (only READ COMMITTED and SERIALIZABLE).
bool sybIsolationCommand(uint32_t level, std::string* command);

// NUMERIC and DECIMAL values as Client-Library holds them: a sign byte (0
// positive, 1 negative), then the magnitude in base-256 digits, most
// significant first. Decoding makes precision digits by repeated division
// of the magnitude by 10 and puts the point after precision - scale of
// them; the text has no leading zeros before the point but one
// ("-1234.567", "0.050" for precision 10, scale 3). False when the
// magnitude has more digits than the precision. A value of no more than
// the sign byte is NULL (*isNull).
bool sybNumericToText(const uint8_t* bytes, uint32_t length, int precision, int scale, std::string* text,
                      bool* isNull);
// Encodes a decimal text ("-1234.567") at precision and scale into the same
// form (sign byte and the magnitude in the fewest bytes precision needs),
// the fraction rounded half away from zero; false for text that is not a
// number or does not fit. The client library's cs_convert does the same
// for parameters; this is its inverse for the tests and the stand-in.
bool sybNumericFromText(const std::string& text, int precision, int scale, uint8_t* bytes, uint32_t* length);
// Bytes of a magnitude of precision digits (1-77).
uint32_t sybNumericBytes(int precision);
