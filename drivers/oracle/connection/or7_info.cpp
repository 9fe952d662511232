// SQLGetInfo answers and the type table of the Oracle7 driver. Items the
// table does not name are the framework's defaults.
#include "drivers/oracle/connection/or7_info.h"

#include "drivers/oracle/oracle_message_ids.h"

namespace {

// Returned as one comma-separated list with no blanks for SQL_KEYWORDS.
const char keywords[] =
    "ACCESS,AUDIT,CLUSTER,COMMENT,COMPRESS,EXCLUSIVE,FILE,IDENTIFIED,INCREMENT,INITIAL,LOCK,LONG,MAXEXTENTS,"
    "MINUS,MODE,MODIFY,NOAUDIT,NOCOMPRESS,NOWAIT,NUMBER,OFFLINE,ONLINE,PCTFREE,RAW,RENAME,RESOURCE,ROW,ROWID,"
    "ROWLABEL,ROWNUM,SHARE,START,SUCCESSFUL,SYNONYM,SYSDATE,TRIGGER,UID,VALIDATE,VARCHAR2";
// Shared by items 1016 and 1019. It holds digits as well as $, # and _.
const char identifierCharacters[] = "$#_0123456789";

// Sorted by info type. 1012-1026 are the framework's private items: the
// pseudo-columns and clause words the framework must leave alone, the
// characters identifiers may hold, and the framework's limits.
constexpr BaseInfoRow or7Rows[] = {
    KV_INFO_ASKED(SQL_SERVER_NAME),                                         // 13
    KV_INFO_U16(SQL_ODBC_SQL_CONFORMANCE, SQL_OSC_CORE),                    // 15
    KV_INFO_TEXT(SQL_DBMS_VER, "07.00.0000"),                               // 18
    KV_INFO_TEXT(SQL_ACCESSIBLE_TABLES, "Y"),                               // 19
    KV_INFO_TEXT(SQL_ACCESSIBLE_PROCEDURES, "Y"),                           // 20
    KV_INFO_U32(SQL_DEFAULT_TXN_ISOLATION, 4),         // 26
    KV_INFO_TEXT(SQL_EXPRESSIONS_IN_ORDERBY, "Y"),                          // 27
    KV_INFO_TEXT(SQL_IDENTIFIER_QUOTE_CHAR, "\""),                          // 29
    KV_INFO_U16(SQL_MAX_COLUMN_NAME_LEN, 30),                               // 30
    KV_INFO_U16(SQL_MAX_OWNER_NAME_LEN, 30),                                // 32
    KV_INFO_U16(SQL_MAX_PROCEDURE_NAME_LEN, 30),                            // 33
    KV_INFO_U16(SQL_MAX_QUALIFIER_NAME_LEN, 128),                           // 34
    KV_INFO_U16(SQL_MAX_TABLE_NAME_LEN, 30),                                // 35
    KV_INFO_TEXT(SQL_QUALIFIER_NAME_SEPARATOR, "@"),                        // 41
    KV_INFO_U32(SQL_NUMERIC_FUNCTIONS, 0xD8FF61),                           // 49
    KV_INFO_U32(SQL_STRING_FUNCTIONS, 0x77FFF),                             // 50
    KV_INFO_U32(SQL_SYSTEM_FUNCTIONS, 5),                                   // 51
    KV_INFO_U32(SQL_TIMEDATE_FUNCTIONS, 0x19DFF),                           // 52
    KV_INFO_U32(SQL_TXN_ISOLATION_OPTION, 4),          // 72
    KV_INFO_TEXT(SQL_COLUMN_ALIAS, "Y"),                                    // 87
    KV_INFO_TEXT(SQL_KEYWORDS, keywords),                                   // 89
    KV_INFO_TEXT(SQL_ORDER_BY_COLUMNS_IN_SELECT, "N"),                      // 90
    KV_INFO_TEXT(SQL_SPECIAL_CHARACTERS, "$#"),                             // 94
    KV_INFO_U16(SQL_MAX_COLUMNS_IN_INDEX, 16),                              // 98
    KV_INFO_U16(SQL_MAX_COLUMNS_IN_TABLE, 254),                             // 101
    KV_INFO_TEXT(SQL_LIKE_ESCAPE_CLAUSE, "Y"),                              // 113
    KV_INFO_TEXT(1012, "CURRVAL,NEXTVAL,ROWID,ROWNUM,LEVEL"),
    KV_INFO_TEXT(1014, "START WITH,CONNECT BY,INTERSECT,MINUS"),
    KV_INFO_TEXT(1016, identifierCharacters),
    KV_INFO_TEXT(1019, identifierCharacters),
    KV_INFO_U16(1021, 1),
    KV_INFO_U16(1024, 2),
    KV_INFO_U16(1026, 3),
};
// The check runs at compile time, so a row added out of info-type order stops the build; the
// trailing comments keep each item's number visible.
static_assert(baseInfoRowsSorted(or7Rows), "the driver's rows must be sorted by info type");

}  // namespace

// The count comes from the array (33 rows now), so adding a row needs no change here. The
// constructor hands this table to setInfoChain.
const BaseInfoTable or7InfoTable = {sizeof(or7Rows) / sizeof(or7Rows[0]), nullptr, or7Rows};

// NUMBER appears twice: as SQL_DECIMAL with precision 38 and a scale range of -84 to 127, and as
// SQL_DOUBLE with precision 15. Both SQL types therefore create a server NUMBER. LONG and LONG RAW
// are unsearchable. Only the character and raw types carry quote characters, and only CHAR, LONG
// and VARCHAR2 are case sensitive. DATE is reported as SQL_TIMESTAMP with a size of 19, the length
// of "YYYY-MM-DD HH:MM:SS".
const BaseTypeRow or7TypeTable[] = {
    {"LONG RAW", strOr7TypeLongRaw, SQL_LONGVARBINARY, 2147483647, "'", "'", 0, SQL_NULLABLE, SQL_UNSEARCHABLE, 0, 0, 0},
    {"RAW", strOr7TypeRaw, SQL_VARBINARY, 255, "'", "'", strOr7ParamMaxLength, SQL_NULLABLE, SQL_SEARCHABLE, 0, 0, 0},
    {"LONG", strOr7TypeLong, SQL_LONGVARCHAR, 2147483647, "'", "'", 0, SQL_NULLABLE, SQL_UNSEARCHABLE,
     typeCaseSensitive, 0, 0},
    {"CHAR", strOr7TypeChar, SQL_CHAR, 255, "'", "'", strOr7ParamLength, SQL_NULLABLE, SQL_SEARCHABLE,
     typeCaseSensitive, 0, 0},
    {"NUMBER", strOr7TypeNumber, SQL_DECIMAL, 38, nullptr, nullptr, strOr7ParamPrecisionScale, SQL_NULLABLE,
     SQL_SEARCHABLE, 0, -84, 127},
    {"NUMBER", strOr7TypeNumber, SQL_DOUBLE, 15, nullptr, nullptr, 0, SQL_NULLABLE, SQL_SEARCHABLE, 0, 0, 0},
    {"DATE", strOr7TypeDate, SQL_TIMESTAMP, 19, nullptr, nullptr, 0, SQL_NULLABLE, SQL_SEARCHABLE, 0, 0, 0},
    {"VARCHAR2", strOr7TypeVarchar2, SQL_VARCHAR, 2000, "'", "'", strOr7ParamMaxLength, SQL_NULLABLE,
     SQL_SEARCHABLE, typeCaseSensitive, 0, 0},
};
// Derived from the array (8 rows); the constructor passes it with the table to setTypeTable.
const uint16_t or7TypeCount = sizeof(or7TypeTable) / sizeof(or7TypeTable[0]);
