// Server errors: the SQLSTATE of a negative SQLCODE, and the message text a
// diagnostic carries.
#pragma once

#include <cstdint>
#include <string>

// The framework's SQLSTATE index of an SQLCODE: the fixed table, else 37000
// when the text holds "yntax", else S1000.
uint16_t ing4SqlStateOf(int32_t sqlcode, const std::string& text);

// The diagnostic's text: the run time's ERRORTEXT, or, when that holds two
// characters or fewer, "No Ingres supplied error message:", a line break and
// "Ingres internal error code = " with the SQLCODE's absolute value.
std::string ing4ErrorText(int32_t sqlcode, const std::string& errorText);
