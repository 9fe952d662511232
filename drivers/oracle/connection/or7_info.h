// The Oracle7 driver's SQLGetInfo answers and its SQLGetTypeInfo rows.
#pragma once

#include "base/catalog/base_type_info.h"
#include "base/connection/base_info.h"

extern const BaseInfoTable or7InfoTable;
extern const BaseTypeRow or7TypeTable[];
extern const uint16_t or7TypeCount;
