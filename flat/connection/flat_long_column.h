// A long column's value of a cursor's current row, in pieces, as this
// connection's transaction sees it: what the application fetches with
// SQLGetData and what the evaluator and a copying UPDATE read whole.
#pragma once

#include "flat/flat_types.h"

#include <cstdint>

class FlatFileDesc;

// Copies at most size bytes of the value from byte offset on into buffer:
// got the count, total the value's whole length (flatLongLengthUnknown
// when the driver cannot tell it). From the change log when the
// transaction gave the row a value for the column, else from the driver's
// getLargeColumn. A NULL or empty value has total 0; with size 0 buffer
// may be null and the call only tells the total.
KV_FLAT_API KvStatus flatReadLongColumn(FlatFileDesc* cursor, uint16_t column, void* buffer, uint32_t size,
                                        uint32_t offset, uint32_t* got, uint32_t* total);
