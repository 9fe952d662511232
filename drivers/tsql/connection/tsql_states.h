// The shape of the Transact-SQL drivers' SQLSTATE tables: a message number
// (a server's message, a client library's error) and the state it is
// reported with. Each driver keeps its own tables, since the two client
// libraries number their errors apart and the drivers map the server's
// messages each in its own way.
#pragma once

#include <cstddef>
#include <cstdint>

struct TsqlNumberState {
  int32_t number;
  uint16_t state;
};

// The state of number in table, or otherwise when the table lacks it.
template <size_t count>
uint16_t tsqlStateOf(const TsqlNumberState (&table)[count], int32_t number, uint16_t otherwise) {
  for (const TsqlNumberState& entry : table)
    if (entry.number == number) return entry.state;
  return otherwise;
}
