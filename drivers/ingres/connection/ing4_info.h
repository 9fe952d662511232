// SQLGetInfo answers and the type table of the Ingres driver.
#pragma once

#include "base/catalog/base_type_info.h"
#include "base/connection/base_info.h"

extern const BaseInfoTable ing4InfoTable;
extern const BaseTypeRow ing4TypeTable[];
extern const uint16_t ing4TypeCount;

// SQL_DEFAULT_TXN_ISOLATION: the one level an Ingres session runs at,
// serializable (its locks are held to the end of the transaction). Ingres
// 6.4 has no statement that sets a level: SQL_TXN_ISOLATION set to read
// committed, the other level offered, is kept by the framework and sends
// nothing, as the session's level already gives what it promises.
enum : uint32_t { ing4DefaultIsolation = SQL_TXN_SERIALIZABLE };
