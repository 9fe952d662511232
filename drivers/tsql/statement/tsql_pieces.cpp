// The pieces of a long value supplied at execution (tsql_pieces.h).
#include "drivers/tsql/statement/tsql_pieces.h"

#include "base/handles/base_messages.h"
#include "drivers/tsql/tsql_message_ids.h"

KvStatus TsqlPieces::take(uint16_t parameter, int mode, void** value, int32_t* length, bool* whole) {
  *whole = false;
  // Frees the value the last bindLastPiece handed out, so that pointer holds only until this call.
  std::string().swap(joined_);
  // A first piece drops what an earlier, unfinished series kept.
  if (mode == bindFirstPiece) kept_.clear();
  if (mode == bindFirstPiece || mode == bindNextPiece) {
    if (*value && *length > 0) {
      // Summed in 64 bits so the sum cannot wrap; on overflow both buffers are freed before the
      // error.
      if (uint64_t(kept_.size()) + uint64_t(*length) > tsqlMaxSentBytes) {
        release();
        addOdbcError(stateRightTruncation, msgTsqlValueTooLong) << uint32_t(parameter) << tsqlMaxSentBytes;
        return kvFailure;
      }
      kept_.append(static_cast<const char*>(*value), size_t(*length));
    }
    return kvSuccess;
  }
  *whole = true;
  if (mode == bindLastPiece) {
    // The swap hands over the kept bytes without copying them.
    joined_.swap(kept_);
    kept_.clear();
    *value = &joined_[0];
    *length = int32_t(joined_.size());
  }
  return kvSuccess;
}

void TsqlPieces::release() {
  std::string().swap(kept_);
  std::string().swap(joined_);
}
