// Named ids of the strings the two Transact-SQL drivers share: messages
// that the shared code posts (the DDL rewriter, the logon dialog, the
// server-information lookup) and the local type names and create
// parameters of the gateway type tables. Each driver's string table looks
// here after its own (tsqlLoadString), so an id means the same text in both.
#pragma once

#include <cstdint>

// The most bytes the drivers send of one statement's text with its
// parameter values written in, or of one parameter value passed beside the
// text (256 MB, what a server takes in one batch at its default packet
// size); longer ones are refused with msgTsqlStatementTooLong or
// msgTsqlValueTooLong (22001), never cut.
constexpr uint32_t tsqlMaxSentBytes = 256u * 1024u * 1024u;

enum TsqlMessageId : uint16_t {
  msgTsqlLoginIdMissing = 1209,   // "A Login ID must be specified."
  msgTsqlNullKeyword = 1210,      // "ODBC does not allow the NULL keyword in a CREATE TABLE statement."
  msgTsqlNullableBit = 1211,      // "SQLServer does not support NULLable bit columns.  ..."
  msgTsqlServerInfoMissing = 1212,  // "The server info '%s1' was not found in exec sp_server_info."
  // Beyond the original table: values the shared code refuses rather than
  // pass on unsafely.
  msgTsqlBadIdentifier = 1280,    // "'%s1' is not a valid database name."
  msgTsqlBadBinaryLiteral = 1281,  // "A binary literal holding a zero byte cannot be written for the gateway."
  msgTsqlStatementTooLong = 1288,  // "The statement with its parameter values would be %n1 bytes, more than ..."
  msgTsqlValueTooLong = 1289,      // "Parameter %n1 holds more than the %n2 bytes this driver sends ..."

  strTsqlLength = 20108,          // "length"
  strTsqlMaxLength = 20109,       // "max length"
  strTsqlPrecisionScale = 20111,  // "precision,scale"
  strTsqlTypeChar = 20115,
  strTsqlTypeVarchar = 20116,
  strTsqlTypeFloat = 20117,
  strTsqlTypeDate = 20118,
  strTsqlTypeTime = 20119,
  strTsqlTypeSmallint = 20120,
  strTsqlTypeInteger = 20121,
  strTsqlTypeDecimal = 20122,
  strTsqlTypeTimestamp = 20123,
  strTsqlTypeReal = 20124,        // empty
  strTsqlTypeLongVarchar = 20125,  // empty
  strTsqlTypeBinary = 20126,
  strTsqlTypeVarbinary = 20127,
  strTsqlTypeLongVarbinary = 20128,
};
