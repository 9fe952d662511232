// The pieces of a long value that an application supplies at execution, as
// a Transact-SQL driver's bindParam receives them on a connection that takes
// long data in pieces (BaseConnection::flagLongDataInPieces): joined here,
// so that the driver makes the value ready whole, of any length up to
// tsqlMaxSentBytes.
#pragma once

#include "base/statement/base_statement.h"

#include <cstdint>
#include <string>

class TsqlPieces {
 public:
  // Takes bindParam's arguments for parameter. A piece (bindFirstPiece,
  // bindNextPiece) is kept and *whole is false. The end of the pieces
  // (bindLastPiece) sets *value and *length to the value they make, kept
  // here until the next take or release; a whole value (bindWhole) is
  // left as it is; *whole is true for both. A value past tsqlMaxSentBytes
  // is refused with 22001 (msgTsqlValueTooLong).
  KvStatus take(uint16_t parameter, int mode, void** value, int32_t* length, bool* whole);
  // Frees what the pieces hold.
  void release();

 private:
  std::string kept_;
  std::string joined_;
};
