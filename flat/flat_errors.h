// Errors of the file SQL engine: its own messages (3800-4099) posted to the
// calling thread's current error list with a SQLSTATE index of the
// framework's table. The engine loads its texts itself, so an engine error
// reads the same whichever list is current.
#pragma once

#include "flat/flat_types.h"
#include "util/error_list.h"

// The engine's text of a message id into buffer; returns its length, 0 when
// absent (buffer empty).
KV_FLAT_API short flatLoadString(uint16_t id, unsigned char* buffer, uint32_t size);
KV_FLAT_API KvError& addFlatError(uint16_t stateIndex, uint16_t msgId);
KV_FLAT_API KvError& addFlatWarning(uint16_t stateIndex, uint16_t msgId);
// An engine message with SQLSTATE 37000 (syntax error or access violation).
KV_FLAT_API KvError& addFlatSyntaxError(uint16_t msgId);
// 4013 naming the cursor name (length bytes, not terminated); always
// kvFailure, for the caller to return.
KV_FLAT_API KvStatus flatCursorNotFound(const unsigned char* name, uint16_t length);
// 4090: a text literal of length characters is longer than the
// flatMaxTextLiteral a statement takes, and a parameter takes the value;
// always kvFailure.
KV_FLAT_API KvStatus flatLiteralTooLong(uint32_t length);
// The poll of a long loop over rows: every 16th count asks whether the user
// wants the operation stopped (bosabort); when so, posts "operation aborted"
// and returns true, for the caller to stop with kvFailure.
KV_FLAT_API bool flatAbortRequested(uint32_t count);
