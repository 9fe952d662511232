// The logon dialogs' lists and profile values (tsql_dialog_lists.h).
#include "drivers/tsql/dialogs/tsql_dialog_lists.h"

#include "util/profiles/profile.h"

namespace {

// The profile file every helper here reads and writes; the data source's name picks the section
// inside it.
const unsigned char* const odbcIni = kvU("ODBC.INI");

}  // namespace

std::string tsqlProfileValue(const unsigned char* dsn, const char* key) {
  // Without a data source there is no section to read, so the profile is never asked.
  if (!dsn || !dsn[0]) return std::string();
  unsigned char value[256];
  // Zeroed first, so a read that writes nothing still gives an empty string.
  value[0] = 0;
  ntGetProfileString(dsn, kvU(key), kvU(""), value, sizeof(value), odbcIni);
  return kvC(value);
}

void tsqlWriteProfile(const unsigned char* dsn, const char* key, const std::string& value) {
  // An empty value is passed as a null pointer, and a failed write is ignored.
  if (dsn && dsn[0])
    kvIgnoreStatus(ntWriteProfileString(dsn, kvU(key), value.empty() ? nullptr : kvU(value.c_str()), odbcIni));
}

KvStatus tsqlFillList(KvWindow* combo, const std::string& list) {
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    // Only leading blanks go, so "alpha ,  beta" gives "alpha " and "beta".
    std::string item = list.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    if (item.empty()) break;
    // A negative result from kvAddListItem stops the fill and returns failure.
    if (kvAddListItem(combo, kvU(item.c_str())) < 0) return kvFailure;
    // Steps past the comma; when end is the list's size, this ends the loop.
    start = end + 1;
  }
  return kvSuccess;
}

std::string tsqlItemText(KvWindow* dialog, uint16_t id) {
  unsigned char text[256];
  // Zeroed so that a failed read gives an empty string.
  text[0] = 0;
  kvGetDlgItemText(dialog, id, text, sizeof(text));
  return kvC(text);
}
