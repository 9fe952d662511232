// The connection options a connection takes and their kinds; see
// base_option_table.h.
#include "base/connection/base_option_table.h"

#include "base/connection/base_connection.h"

#include <cstring>

namespace {

const BaseOptionRow frameworkRows[] = {
    // The statement options, as the defaults of the connection's statements
    // (SQL_GET_BOOKMARK and SQL_ROW_NUMBER among them, which no connection
    // accepts: S1C00).
    {SQL_QUERY_TIMEOUT, optionNumber},
    {SQL_MAX_ROWS, optionNumber},
    {SQL_NOSCAN, optionNumber},
    {SQL_MAX_LENGTH, optionNumber},
    {SQL_ASYNC_ENABLE, optionNumber},
    {SQL_BIND_TYPE, optionNumber},
    {SQL_CURSOR_TYPE, optionNumber},
    {SQL_CONCURRENCY, optionNumber},
    {SQL_KEYSET_SIZE, optionNumber},
    {SQL_ROWSET_SIZE, optionNumber},
    {SQL_SIMULATE_CURSOR, optionNumber},
    {SQL_RETRIEVE_DATA, optionNumber},
    {SQL_USE_BOOKMARKS, optionNumber},
    {SQL_GET_BOOKMARK, optionNumber},
    {SQL_ROW_NUMBER, optionNumber},
    // The connection options; those the framework does not keep (tracing,
    // the cursor library, the packet size) are the Driver Manager's or a
    // driver's, and S1C00 where nobody takes them.
    {SQL_ACCESS_MODE, optionNumber},
    {SQL_AUTOCOMMIT, optionNumber},
    {SQL_LOGIN_TIMEOUT, optionNumber},
    {SQL_OPT_TRACE, optionNumber},
    {SQL_OPT_TRACEFILE, optionText},
    {SQL_TRANSLATE_DLL, optionText},
    {SQL_TRANSLATE_OPTION, optionNumber},
    {SQL_TXN_ISOLATION, optionNumber},
    {SQL_CURRENT_QUALIFIER, optionText},
    {SQL_ODBC_CURSORS, optionNumber},
    {SQL_QUIET_MODE, optionPointer},
    {SQL_PACKET_SIZE, optionNumber},
    {SQL_ATTR_CONNECTION_TIMEOUT, optionNumber},
    {connOptionModifySql, optionNumber},
};

}  // namespace

const BaseOptionRow* baseFrameworkOptions(uint16_t* count) {
  *count = uint16_t(sizeof(frameworkRows) / sizeof(frameworkRows[0]));
  return frameworkRows;
}

void basePutOptionText(void* value, const unsigned char* text) {
  const char* from = text ? reinterpret_cast<const char*>(text) : "";
  size_t length = std::strlen(from);
  if (length > baseOptionTextBytes - 1) length = baseOptionTextBytes - 1;
  std::memcpy(value, from, length);
  static_cast<char*>(value)[length] = 0;
}

// ---------------------------------------------------------------- the connection's tables

void BaseConnection::declareOptions(const BaseOptionRow* rows, uint16_t count) {
  // Each layer's constructor declares once: the framework, the engine, a
  // driver family and a driver fill no more than the slots there are.
  if (optionTableCount_ >= maxOptionTables) return;
  optionRows_[optionTableCount_] = rows;
  optionCounts_[optionTableCount_] = count;
  ++optionTableCount_;
}

bool BaseConnection::findOption(int32_t option, BaseOptionKind* kind) const {
  if (option < 0 || option > 0xFFFF) return false;
  // The layer declared last (the driver) is asked first.
  for (uint16_t table = optionTableCount_; table-- > 0;) {
    for (uint16_t i = 0; i < optionCounts_[table]; ++i) {
      if (optionRows_[table][i].option != uint16_t(option)) continue;
      *kind = optionRows_[table][i].kind;
      return true;
    }
  }
  return false;
}

bool BaseConnection::isTextOption(int32_t option) const {
  BaseOptionKind kind = optionNumber;
  return findOption(option, &kind) && kind == optionText;
}
