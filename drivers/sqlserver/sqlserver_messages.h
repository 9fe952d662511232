// The SQL Server driver's strings by id (sqlserver_message_ids.h), with
// the shared Transact-SQL strings behind them.
#pragma once

#include <cstdint>

short ssLoadString(uint16_t id, unsigned char* buffer, uint32_t size);
