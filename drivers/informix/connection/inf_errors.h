// Client errors: the SQLSTATE of an SQLCODE, and the message text a
// client error is reported with.
#pragma once

#include <cstdint>
#include <string>

// The framework's SQLSTATE index of an SQLCODE; defaultState for a code
// the table does not name.
uint16_t infSqlStateOf(int32_t sqlcode, uint16_t defaultState);

// The library's message text of an error with its parameter (the SQLCA's
// sqlerrm) in place of the first "%s". The text is never a format: every
// other "%" stays as it stands, and the parameter is copied as text, "%"
// and all. An empty parameter leaves the text unchanged.
std::string infMessageWithParameter(const std::string& text, const std::string& parameter);
