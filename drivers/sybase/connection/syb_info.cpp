// SQLGetInfo of the Sybase driver: the answer table, the answers asked of
// the server that are the driver's own (the shared ones are
// TsqlConnection's), and the gateway's type-information table.
#include "drivers/sybase/connection/syb_connection.h"

#include "base/catalog/base_type_info.h"
#include "base/handles/base_messages.h"
#include "drivers/tsql/tsql_message_ids.h"

#include <string>

namespace {

// The SQL Server driver's keywords without "default" and "references".
const char* const keywords[] = {
    "arith_overflow,break,browse,bulk,char_convert,checkpoint,clustered,commit,compute,confirm,controlrow,",
    "data_pgs,database,dbcc,disk,dummy,dump,endtran,errlvl,errorexit,exit,fillfactor,holdlock,",
    "identity_insert,if,kill,lineno,load,mirror,mirrorexit,noholdlock,nonclustered,numeric_truncation,",
    "offsets,once,over,perm,permanent,plan,print,proc,processexit,raiserror,read,readtext,reconfigure,",
    "replace,reserved_pgs,return,role,rowcnt,rowcount,rule,save,setuser,shared,shutdown,some,",
    "statistics,stripe,syb_identity,syb_restree,syb_terminate,temp,textsize,tran,trigger,truncate,tsequal,",
    "used_pgs,user_option,waitfor,while,writetext",
    nullptr,
};

// Sorted by info type: 74 rows.
constexpr BaseInfoRow rows[] = {
    KV_INFO_ASKED(1),           KV_INFO_ASKED(13),         KV_INFO_U16(15, 0),
    KV_INFO_ASKED(16),          KV_INFO_ASKED(17),         KV_INFO_ASKED(18),
    KV_INFO_ASKED(19),          KV_INFO_ASKED(20),         KV_INFO_TEXT(21, "Y"),
    KV_INFO_U16(23, 2),         KV_INFO_U16(24, 2),        KV_INFO_ASKED(26),
    KV_INFO_TEXT(27, "Y"),      KV_INFO_ASKED(28),         KV_INFO_ASKED(30),
    KV_INFO_U16(31, 18),        KV_INFO_ASKED(32),         KV_INFO_U16(33, 30),
    KV_INFO_ASKED(34),          KV_INFO_ASKED(35),         KV_INFO_ASKED(36),
    KV_INFO_ASKED(39),          KV_INFO_ASKED(42),         KV_INFO_ASKED(45),
    KV_INFO_ASKED(46),          KV_INFO_ASKED(47),         KV_INFO_U32(48, 1),
    KV_INFO_MASK(49, 8388607),  KV_INFO_MASK(50, 458461),  KV_INFO_MASK(51, 7),
    KV_INFO_MASK(52, 105981),   KV_INFO_MASK(54, 0x42D19), KV_INFO_MASK(55, 0x3D79),
    KV_INFO_MASK(56, 0x63F7D),  KV_INFO_MASK(57, 0),       KV_INFO_MASK(58, 0x3D7D),
    KV_INFO_MASK(59, 0x3D7D),   KV_INFO_MASK(60, 0x317D),  KV_INFO_MASK(61, 0x3D7D),
    KV_INFO_MASK(62, 0x301),    KV_INFO_MASK(64, 0x317D),  KV_INFO_MASK(65, 0x3D7D),
    KV_INFO_MASK(67, 0x20D01),  KV_INFO_MASK(68, 0x3D7D),  KV_INFO_MASK(69, 0x42D19),
    KV_INFO_MASK(70, 0x63F7D),  KV_INFO_MASK(71, 0x40C00), KV_INFO_MASK(72, 10),
    KV_INFO_TEXT(73, "Y"),      KV_INFO_MASK(81, 9),       KV_INFO_U16(85, 0),
    KV_INFO_TEXT(87, "Y"),      KV_INFO_U16(88, 3),        KV_INFO_TEXT_LIST(89, keywords),
    KV_INFO_TEXT(90, "N"),      KV_INFO_TEXT(94, "#@"),    KV_INFO_U16(97, 16),
    KV_INFO_U16(98, 16),        KV_INFO_U16(99, 16),       KV_INFO_U16(101, 250),
    KV_INFO_U32(104, 1962),     KV_INFO_TEXT(111, "Y"),    KV_INFO_TEXT(1011, ""),
    KV_INFO_TEXT(1012, ""),     KV_INFO_TEXT(1013, "HOLDLOCK"), KV_INFO_TEXT(1014, ""),
    KV_INFO_TEXT(1015, "#_"),   KV_INFO_TEXT(1016, "$#_0123456789"), KV_INFO_TEXT(1018, "#_"),
    KV_INFO_TEXT(1019, "$#_0123456789"), KV_INFO_U16(1022, 0), KV_INFO_TEXT(1023, "HOLDLOCK"),
    KV_INFO_U16(1024, 2),       KV_INFO_U16(1026, 2),
};
// The build stops if a row is added out of order, so the table's promise of being sorted by info
// type is checked rather than merely stated.
static_assert(baseInfoRowsSorted(rows), "the info rows must be sorted by info type");
// Holds the count of 74 in step with the table, so a row added or removed without updating this
// count also stops the build.
static_assert(sizeof(rows) / sizeof(rows[0]) == 74, "the Sybase driver answers 74 info types from its table");
// The row count is taken from the array itself, so it always matches the rows above.
const BaseInfoTable table = {sizeof(rows) / sizeof(rows[0]), nullptr, rows};

// The gateway's types: 13 rows.
const BaseTypeRow gatewayTypes[] = {
    {"LONG VARCHAR()FOR BIT DATA", strTsqlTypeLongVarbinary, SQL_LONGVARBINARY, 4036, "'", "'", strTsqlMaxLength,
     SQL_NULLABLE, SQL_UNSEARCHABLE, 0, 0, 0},
    {"VARCHAR()FOR BIT DATA", strTsqlTypeVarbinary, SQL_VARBINARY, 254, "'", "'", strTsqlMaxLength, SQL_NULLABLE,
     SQL_SEARCHABLE, 0, 0, 0},
    {"CHAR()FOR BIT DATA", strTsqlTypeBinary, SQL_BINARY, 254, "'", "'", strTsqlMaxLength, SQL_NULLABLE,
     SQL_SEARCHABLE, 0, 0, 0},
    {"LONG VARCHAR", strTsqlTypeLongVarchar, SQL_LONGVARCHAR, 4036, "'", "'", 0, SQL_NULLABLE, SQL_UNSEARCHABLE,
     typeCaseSensitive, 0, 0},
    {"CHAR", strTsqlTypeChar, SQL_CHAR, 254, "'", "'", strTsqlMaxLength, SQL_NULLABLE, SQL_SEARCHABLE,
     typeCaseSensitive, 0, 0},
    {"DECIMAL", strTsqlTypeDecimal, SQL_DECIMAL, 31, nullptr, nullptr, strTsqlPrecisionScale, SQL_NULLABLE,
     SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"INTEGER", strTsqlTypeInteger, SQL_INTEGER, 10, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"SMALLINT", strTsqlTypeSmallint, SQL_SMALLINT, 5, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0,
     0},
    {"FLOAT", strTsqlTypeFloat, SQL_DOUBLE, 15, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"DATE", strTsqlTypeDate, SQL_DATE, 10, "'", "'", 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"TIME", strTsqlTypeTime, SQL_TIME, 8, "'", "'", 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"TIMESTAMP", strTsqlTypeTimestamp, SQL_TIMESTAMP, 26, "'", "'", 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"VARCHAR", strTsqlTypeVarchar, SQL_VARCHAR, 254, "'", "'", strTsqlMaxLength, SQL_NULLABLE, SQL_SEARCHABLE,
     typeCaseSensitive, 0, 0},
};

}  // namespace

// The table has static storage, so the pointer handed to the connection stays valid for as long as
// the program runs.
void sybInstallInfoTable(BaseConnection* connection) { connection->setInfoChain(&table); }

// The count comes from the array's size (13 rows), so count must point to writable storage; the
// returned rows are static and are never freed by the caller.
const BaseTypeRow* sybGatewayTypes(uint16_t* count) {
  *count = uint16_t(sizeof(gatewayTypes) / sizeof(gatewayTypes[0]));
  return gatewayTypes;
}

// Answers the info types this driver asks for itself. answered is set to true before the switch
// and reset to false only on the default path, so a handled type that fails returns kvFailure with
// answered still true, and the caller does not answer it another way. An unhandled type returns
// kvSuccess with answered false.
KvStatus SybConnection::driverAskedForInfo(uint16_t type, void** value, BaseInfoValType* kind, bool* answered) {
  *answered = true;
  switch (type) {
    // With optimizeCursor_ at 0, SELECTs run through cursors and the answer is 0, which ODBC reads
    // as no fixed limit. Any other value answers 1 active statement.
    case SQL_ACTIVE_STATEMENTS: return answerNumber(optimizeCursor_ ? 1 : 0, infoU16, value, kind);
    // followSession runs first, so a USE the application sent itself is reflected in the name. A
    // null database_ gives an empty string rather than failing.
    case SQL_DATABASE_NAME:
      if (followSession() != kvSuccess || refuseUnknownDatabase() != kvSuccess) return kvFailure;
      return answerText(database_ ? kvC(database_) : "", value, kind);
    // The server's IDENTIFIER_CASE text is mapped to the ODBC codes: "UPPER" gives 1, "LOWER"
    // gives 2, and any other text gives 3 (case-sensitive).
    case SQL_IDENTIFIER_CASE: {
      const unsigned char* attribute = nullptr;
      if (serverAttribute("IDENTIFIER_CASE", nullptr, &attribute) != kvSuccess) return kvFailure;
      const std::string v = kvC(attribute);
      return answerNumber(v == "UPPER" ? 1 : v == "LOWER" ? 2 : 3, infoU16, value, kind);
    }
    default: break;
  }
  *answered = false;
  return kvSuccess;
}
