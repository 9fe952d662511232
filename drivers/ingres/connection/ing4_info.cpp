// SQLGetInfo answers and the type table of the Ingres driver. Items the
// table does not name are the framework's defaults; the asked ones are
// Ing4Connection::getAskedForInfo's.
#include "drivers/ingres/connection/ing4_info.h"

#include "drivers/ingres/ingres_message_ids.h"

namespace {

// The SQL_KEYWORDS answer: one comma-separated, lower-case list without spaces, split over two
// literals that the compiler joins into one.
const char keywords[] =
    "abort,copy,do,elseif,endif,endloop,endwhile,if,integrity,message,modify,permit,relocate,return,save,"
    "savepoint,until,while";

// The scalar functions the escapes translate (ing4_escapes.cpp).
constexpr uint32_t numericFunctions = SQL_FN_NUM_ABS | SQL_FN_NUM_ATAN | SQL_FN_NUM_COS | SQL_FN_NUM_EXP |
                                      SQL_FN_NUM_LOG | SQL_FN_NUM_MOD | SQL_FN_NUM_SIN | SQL_FN_NUM_SQRT |
                                      SQL_FN_NUM_LOG10;
// Like numericFunctions above and timedateFunctions below, an info mask built from the standard
// bits; a function added to or removed from the escape translation needs its bit changed here as
// well.
constexpr uint32_t stringFunctions = SQL_FN_STR_CONCAT | SQL_FN_STR_LEFT | SQL_FN_STR_LENGTH | SQL_FN_STR_LCASE |
                                     SQL_FN_STR_RIGHT | SQL_FN_STR_RTRIM | SQL_FN_STR_UCASE | SQL_FN_STR_LOCATE_2;
constexpr uint32_t timedateFunctions = SQL_FN_TD_NOW | SQL_FN_TD_CURDATE | SQL_FN_TD_DAYOFMONTH | SQL_FN_TD_MONTH |
                                       SQL_FN_TD_QUARTER | SQL_FN_TD_YEAR | SQL_FN_TD_HOUR | SQL_FN_TD_MINUTE |
                                       SQL_FN_TD_SECOND;
// Pins all three masks to fixed values, so any bit added or dropped in a mask fails the build
// until the expected value here is changed with it.
static_assert(numericFunctions == 0x86D49 && stringFunctions == 0x11655 && timedateFunctions == 0x1D67,
              "the masks the driver has always answered");

// Kept in ascending order of info type, the number after each row; KV_INFO_ASKED rows hold no
// value and are answered per connection, while the U16, U32, TEXT and MASK rows carry fixed
// answers of that kind. A new row goes in at its type's place, for example a type 40 between
// SQL_OUTER_JOINS (38) and SQL_TXN_CAPABLE (46).
constexpr BaseInfoRow ing4Rows[] = {
    KV_INFO_ASKED(SQL_ACTIVE_CONNECTIONS),                          // 0
    KV_INFO_ASKED(SQL_ACTIVE_STATEMENTS),                           // 1
    KV_INFO_ASKED(SQL_SERVER_NAME),                                 // 13
    KV_INFO_ASKED(SQL_DBMS_VER),                                    // 18
    KV_INFO_U16(SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_DELETE),         // 23
    KV_INFO_U16(SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CB_DELETE),       // 24
    KV_INFO_MASK(SQL_DEFAULT_TXN_ISOLATION, ing4DefaultIsolation),  // 26
    KV_INFO_ASKED(SQL_IDENTIFIER_CASE),                             // 28
    KV_INFO_U16(SQL_MAX_COLUMN_NAME_LEN, 24),                       // 30
    KV_INFO_U16(SQL_MAX_CURSOR_NAME_LEN, 18),                       // 31
    // Tables have owners (the user, the DBA, the system), named as users
    // are: their term is the driver's string "Username".
    KV_INFO_U16(SQL_MAX_OWNER_NAME_LEN, 24),                        // 32
    KV_INFO_U16(SQL_MAX_TABLE_NAME_LEN, 24),                        // 35
    KV_INFO_TEXT(SQL_MULTIPLE_ACTIVE_TXN, "N"),                     // 37
    KV_INFO_TEXT(SQL_OUTER_JOINS, "N"),                             // 38
    KV_INFO_U16(SQL_TXN_CAPABLE, SQL_TC_ALL),                       // 46
    KV_INFO_MASK(SQL_NUMERIC_FUNCTIONS, numericFunctions),          // 49
    KV_INFO_MASK(SQL_STRING_FUNCTIONS, stringFunctions),            // 50
    KV_INFO_MASK(SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_USERNAME | SQL_FN_SYS_DBNAME | SQL_FN_SYS_IFNULL),  // 51
    KV_INFO_MASK(SQL_TIMEDATE_FUNCTIONS, timedateFunctions),        // 52
    KV_INFO_MASK(SQL_TXN_ISOLATION_OPTION, SQL_TXN_READ_COMMITTED | SQL_TXN_SERIALIZABLE),  // 72
    KV_INFO_U16(SQL_NULL_COLLATION, SQL_NC_HIGH),                   // 85
    KV_INFO_U16(SQL_GROUP_BY, SQL_GB_GROUP_BY_CONTAINS_SELECT),     // 88
    KV_INFO_TEXT(SQL_KEYWORDS, keywords),                           // 89
    KV_INFO_TEXT(SQL_SPECIAL_CHARACTERS, "@#$"),                    // 94
    KV_INFO_U16(SQL_MAX_COLUMNS_IN_GROUP_BY, 1000),                 // 97
    KV_INFO_U16(SQL_MAX_COLUMNS_IN_INDEX, 32),                      // 98
    KV_INFO_U16(SQL_MAX_COLUMNS_IN_ORDER_BY, 1000),                 // 99
    KV_INFO_U16(SQL_MAX_COLUMNS_IN_SELECT, 128),                    // 100
    KV_INFO_U16(SQL_MAX_COLUMNS_IN_TABLE, 128),                     // 101
    KV_INFO_U32(SQL_MAX_INDEX_SIZE, 0),                             // 102
    KV_INFO_U32(SQL_MAX_ROW_SIZE, 2000),                            // 104
    KV_INFO_U16(SQL_MAX_TABLES_IN_SELECT, 30),                      // 106
    KV_INFO_U16(SQL_MAX_USER_NAME_LEN, 24),                         // 107
    KV_INFO_U32(SQL_MAX_CHAR_LITERAL_LEN, 2000),                    // 108
    KV_INFO_TEXT(SQL_LIKE_ESCAPE_CLAUSE, "Y"),                      // 113
};
// Checked at compile time, so a row placed out of order fails the build.
static_assert(baseInfoRowsSorted(ing4Rows), "the driver's rows must be sorted by info type");
// The 34 items the driver has always answered, and the owners' length.
static_assert(sizeof(ing4Rows) / sizeof(ing4Rows[0]) == 35, "the driver answers 35 items itself");

}  // namespace

// The row count is taken from the array itself, so it follows any row added or removed.
const BaseInfoTable ing4InfoTable = {sizeof(ing4Rows) / sizeof(ing4Rows[0]), nullptr, ing4Rows};

// One row per Ingres type, ordered by SQL type: SQL_TINYINT, SQL_CHAR, SQL_DECIMAL, SQL_INTEGER,
// SQL_SMALLINT, SQL_REAL, SQL_DOUBLE, SQL_TIMESTAMP, SQL_VARCHAR, which rises from -6 to 12; a new
// row must keep that order. CHAR, DATE and VARCHAR literals are quoted with an apostrophe, numbers
// are not; only CHAR and VARCHAR take LIKE and are case sensitive. MONEY is a SQL_DECIMAL of
// precision 15 and the only row whose last two numbers are 2, and DATE answers as SQL_TIMESTAMP
// with precision 19.
const BaseTypeRow ing4TypeTable[] = {
    {"INTEGER1", strIng4TypeInteger1, SQL_TINYINT, 3, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"CHAR", strIng4TypeChar, SQL_CHAR, 2000, "'", "'", strIng4ParamLength, SQL_NULLABLE, SQL_SEARCHABLE,
     typeCaseSensitive, 0, 0},
    {"MONEY", strIng4TypeMoney, SQL_DECIMAL, 15, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, typeMoney, 2,
     2},
    {"INTEGER", strIng4TypeInteger, SQL_INTEGER, 10, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"SMALLINT", strIng4TypeSmallint, SQL_SMALLINT, 5, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0,
     0},
    {"FLOAT4", strIng4TypeFloat4, SQL_REAL, 7, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"FLOAT", strIng4TypeFloat, SQL_DOUBLE, 15, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"DATE", strIng4TypeDate, SQL_TIMESTAMP, 19, "'", "'", 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"VARCHAR", strIng4TypeVarchar, SQL_VARCHAR, 2000, "'", "'", strIng4ParamMaxLength, SQL_NULLABLE, SQL_SEARCHABLE,
     typeCaseSensitive, 0, 0},
};
// Derived from the array, so the count follows rows added or removed.
const uint16_t ing4TypeCount = sizeof(ing4TypeTable) / sizeof(ing4TypeTable[0]);
