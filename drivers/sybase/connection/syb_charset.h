// Text between the framework and the client library. The framework keeps
// text in Windows-1252; FreeTDS converts the server's text to its own
// client character set, which is freetds.conf's "client charset" or else
// the process's locale (UTF-8, almost always) whatever locale the driver
// asks for. The connection finds out which at logon (SybConnection) and,
// for UTF-8, every text that crosses is converted here.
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
