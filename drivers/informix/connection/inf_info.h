// The Informix driver's SQLGetInfo answers and its two SQLGetTypeInfo
// tables: thirteen types on Informix-OnLine, ten on Informix-SE (no BYTE,
// TEXT and VARCHAR; CHAR up to 32511, MONEY of scale 2, DATETIME without a
// scale).
#pragma once

#include "base/catalog/base_type_info.h"
#include "base/connection/base_info.h"

extern const BaseInfoTable infInfoTable;
extern const BaseTypeRow infOnLineTypes[];
extern const uint16_t infOnLineTypeCount;
extern const BaseTypeRow infSeTypes[];
extern const uint16_t infSeTypeCount;
