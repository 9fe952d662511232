// What the logon dialogs of the Transact-SQL drivers share: the server and
// database lists taken from the data source's section of ODBC.INI
// ("Servers", "Databases": comma-separated), and the values written back
// there.
#pragma once

#include "platform/headless/headless_window.h"
#include "util/kv_types.h"

#include <string>

// The value of key in the data source's section of ODBC.INI (at most 255
// bytes); empty when there is no data source or no such key.
std::string tsqlProfileValue(const unsigned char* dsn, const char* key);
// Writes key into the data source's section (an empty value removes it);
// nothing without a data source.
void tsqlWriteProfile(const unsigned char* dsn, const char* key, const std::string& value);
// A comma-separated list into a combo box: leading blanks of each entry
// skipped, an empty entry ends the list ("alpha, beta,,gamma" gives alpha
// and beta).
KvStatus tsqlFillList(KvWindow* combo, const std::string& list);
// The text of a dialog control (at most 255 bytes).
std::string tsqlItemText(KvWindow* dialog, uint16_t id);
