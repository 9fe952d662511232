// Text between the framework and the client library. The framework keeps
// text in Windows-1252, and the connection names that set to the client
// library as its client character set (a Charset attribute names another);
// left to itself FreeTDS would take freetds.conf's "client charset" or the
// process's locale. For a UTF-8 client character set (Charset=utf8, or a
// library that does not take the name and turns out to convert to UTF-8:
// SybConnection finds out at logon) every text that crosses is converted
// here.
#pragma once

#include <string>

// Windows-1252 text as UTF-8.
std::string sybAnsiToUtf8(const std::string& text);
// UTF-8 text as Windows-1252 into *out; false (out incomplete) for bytes
// that are not UTF-8 or a character Windows-1252 does not have.
bool sybUtf8ToAnsi(const std::string& text, std::string* out);
// The same where a diagnostic is better than nothing: a byte that does not
// convert becomes "?".
std::string sybUtf8ToAnsiLossy(const std::string& text);
