// SQLGetInfo answers and the type tables of the Informix driver. Items the
// table does not name are the framework's defaults; the items marked asked
// depend on the server and the connection (InfConnection::getAskedForInfo).
#include "drivers/informix/connection/inf_info.h"

#include "drivers/informix/informix_message_ids.h"

namespace {

// Sorted by info type. 1012 names the pseudo-column the framework must
// leave alone, 1021 and 1024 are the framework's private items.
constexpr BaseInfoRow infRows[] = {
    KV_INFO_U16(SQL_ODBC_SQL_CONFORMANCE, SQL_OSC_CORE),      // 15
    KV_INFO_ASKED(SQL_DBMS_VER),                              // 18
    KV_INFO_TEXT(SQL_ACCESSIBLE_TABLES, "Y"),                 // 19
    KV_INFO_TEXT(SQL_ACCESSIBLE_PROCEDURES, "Y"),             // 20
    KV_INFO_TEXT(SQL_PROCEDURES, "Y"),                        // 21
    KV_INFO_ASKED(SQL_CURSOR_COMMIT_BEHAVIOR),                // 23
    KV_INFO_ASKED(SQL_CURSOR_ROLLBACK_BEHAVIOR),              // 24
    KV_INFO_ASKED(SQL_DEFAULT_TXN_ISOLATION),                 // 26
    KV_INFO_U16(SQL_IDENTIFIER_CASE, SQL_IC_LOWER),           // 28
    KV_INFO_ASKED(SQL_IDENTIFIER_QUOTE_CHAR),                 // 29
    KV_INFO_U16(SQL_MAX_COLUMN_NAME_LEN, 18),                 // 30
    KV_INFO_U16(SQL_MAX_OWNER_NAME_LEN, 8),                   // 32
    KV_INFO_U16(SQL_MAX_PROCEDURE_NAME_LEN, 18),              // 33
    KV_INFO_U16(SQL_MAX_TABLE_NAME_LEN, 18),                  // 35
    KV_INFO_TEXT(SQL_MULTIPLE_ACTIVE_TXN, "N"),               // 37
    KV_INFO_MASK(SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ROUND | SQL_FN_NUM_TRUNCATE),              // 49
    KV_INFO_MASK(SQL_STRING_FUNCTIONS, SQL_FN_STR_CONCAT | SQL_FN_STR_LENGTH),                 // 50
    KV_INFO_MASK(SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_USERNAME | SQL_FN_SYS_DBNAME),              // 51
    KV_INFO_MASK(SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_CURDATE | SQL_FN_TD_DAYOFMONTH | SQL_FN_TD_DAYOFWEEK |
                                             SQL_FN_TD_MONTH | SQL_FN_TD_YEAR),                // 52
    KV_INFO_ASKED(SQL_TXN_ISOLATION_OPTION),                  // 72
    KV_INFO_ASKED(SQL_MAX_COLUMNS_IN_INDEX),                  // 98
    KV_INFO_ASKED(SQL_MAX_INDEX_SIZE),                        // 102
    KV_INFO_TEXT(SQL_LIKE_ESCAPE_CLAUSE, "Y"),                // 113
    KV_INFO_TEXT(1012, "ROWID"),
    KV_INFO_U16(1021, 2),
    KV_INFO_ASKED(1024),
};
// Compilation fails if a row is added out of info-type order; the trailing numbers give that
// order, so a new item such as 100 goes between the rows marked 98 and 102, and the private items
// 1012, 1021 and 1024 stay last.
static_assert(baseInfoRowsSorted(infRows), "the driver's rows must be sorted by info type");
// The count includes the three items above 1000, so adding or removing any row, private or
// standard, means changing this number as well, or the build stops here.
static_assert(sizeof(infRows) / sizeof(infRows[0]) == 26, "the driver answers 26 items itself");
// Fixes each combined function mask at a written number (the numeric one at 0xC00000, the string
// one at 17, the time-date one at 302). The build fails if the rows above or the header values
// change, so the masks keep matching the escapes this driver translates.
static_assert((SQL_FN_NUM_ROUND | SQL_FN_NUM_TRUNCATE) == 0xC00000 && (SQL_FN_STR_CONCAT | SQL_FN_STR_LENGTH) == 17 &&
                  (SQL_FN_TD_CURDATE | SQL_FN_TD_DAYOFMONTH | SQL_FN_TD_DAYOFWEEK | SQL_FN_TD_MONTH |
                   SQL_FN_TD_YEAR) == 302,
              "the function masks the driver's escapes translate");

}  // namespace

// The row count comes from the array's size and tracks the rows above. The second member is left
// null here, and the rows pointer refers to the sorted array.
const BaseInfoTable infInfoTable = {sizeof(infRows) / sizeof(infRows[0]), nullptr, infRows};

// Name, local name, SQL type, precision, prefix, suffix, create params,
// nullable, searchable, flags, scale min and max.
const BaseTypeRow infOnLineTypes[] = {
    {"BYTE", strInfTypeByte, SQL_LONGVARBINARY, 2147483647, nullptr, nullptr, 0, SQL_NULLABLE, SQL_UNSEARCHABLE, 0,
     0, 0},
    {"TEXT", strInfTypeText, SQL_LONGVARCHAR, 2147483647, "'", "'", 0, SQL_NULLABLE, SQL_UNSEARCHABLE, 0, 0, 0},
    {"CHAR", strInfTypeChar, SQL_CHAR, 32766, "'", "'", strInfParamLength, SQL_NULLABLE, SQL_SEARCHABLE,
     typeCaseSensitive, 0, 0},
    {"DECIMAL", strInfTypeDecimal, SQL_DECIMAL, 32, nullptr, nullptr, strInfParamPrecisionScale, SQL_NULLABLE,
     SQL_ALL_EXCEPT_LIKE, 0, 0, 32},
    {"MONEY", strInfTypeMoney, SQL_DECIMAL, 32, nullptr, nullptr, strInfParamPrecisionScale, SQL_NULLABLE,
     SQL_ALL_EXCEPT_LIKE, typeMoney, 0, 32},
    {"INTEGER", strInfTypeInteger, SQL_INTEGER, 10, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"SERIAL", strInfTypeSerial, SQL_INTEGER, 10, nullptr, nullptr, 0, SQL_NO_NULLS, SQL_ALL_EXCEPT_LIKE,
     typeAutoIncrement, 0, 0},
    {"SMALLINT", strInfTypeSmallint, SQL_SMALLINT, 5, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0,
     0},
    {"SMALLFLOAT", strInfTypeSmallfloat, SQL_REAL, 7, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0,
     0},
    {"FLOAT", strInfTypeFloat, SQL_DOUBLE, 15, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"DATE", strInfTypeDate, SQL_DATE, 10, "'", "'", 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"DATETIME YEAR TO FRACTION(5)", strInfTypeDatetime, SQL_TIMESTAMP, 25, "'", "'", 0, SQL_NULLABLE,
     SQL_ALL_EXCEPT_LIKE, 0, 5, 5},
    {"VARCHAR", strInfTypeVarchar, SQL_VARCHAR, 254, "'", "'", strInfParamMaxLength, SQL_NULLABLE, SQL_SEARCHABLE,
     typeCaseSensitive, 0, 0},
};
// Derived from the array's size, so it is 13 while the rows above stand. The count and the array
// must be read together, as the rows have no end marker.
const uint16_t infOnLineTypeCount = sizeof(infOnLineTypes) / sizeof(infOnLineTypes[0]);

// Compared with the rows above, these have no BYTE, TEXT or VARCHAR rows. CHAR's precision is
// 32511 instead of 32766, MONEY's scale is held at exactly 2 (minimum and maximum both 2), and
// DATETIME's scale range is 0 to 0 instead of 5 to 5.
const BaseTypeRow infSeTypes[] = {
    {"CHAR", strInfTypeChar, SQL_CHAR, 32511, "'", "'", strInfParamLength, SQL_NULLABLE, SQL_SEARCHABLE,
     typeCaseSensitive, 0, 0},
    {"DECIMAL", strInfTypeDecimal, SQL_DECIMAL, 32, nullptr, nullptr, strInfParamPrecisionScale, SQL_NULLABLE,
     SQL_ALL_EXCEPT_LIKE, 0, 0, 32},
    {"MONEY", strInfTypeMoney, SQL_DECIMAL, 32, nullptr, nullptr, strInfParamPrecisionScale, SQL_NULLABLE,
     SQL_ALL_EXCEPT_LIKE, typeMoney, 2, 2},
    {"INTEGER", strInfTypeInteger, SQL_INTEGER, 10, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"SERIAL", strInfTypeSerial, SQL_INTEGER, 10, nullptr, nullptr, 0, SQL_NO_NULLS, SQL_ALL_EXCEPT_LIKE,
     typeAutoIncrement, 0, 0},
    {"SMALLINT", strInfTypeSmallint, SQL_SMALLINT, 5, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0,
     0},
    {"SMALLFLOAT", strInfTypeSmallfloat, SQL_REAL, 7, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0,
     0},
    {"FLOAT", strInfTypeFloat, SQL_DOUBLE, 15, nullptr, nullptr, 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"DATE", strInfTypeDate, SQL_DATE, 10, "'", "'", 0, SQL_NULLABLE, SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
    {"DATETIME YEAR TO FRACTION(5)", strInfTypeDatetime, SQL_TIMESTAMP, 25, "'", "'", 0, SQL_NULLABLE,
     SQL_ALL_EXCEPT_LIKE, 0, 0, 0},
};
// Derived from the array's size like the count above, giving 10 for these rows; a row added here
// changes it without an edit on this line.
const uint16_t infSeTypeCount = sizeof(infSeTypes) / sizeof(infSeTypes[0]);
// Pins the row count of the first type table at 13, so a row added or dropped there must be
// matched by a change to this check.
static_assert(sizeof(infOnLineTypes) / sizeof(infOnLineTypes[0]) == 13, "OnLine offers 13 types");
// Pins the second table at 10 rows, three fewer than the first (the BYTE, TEXT and VARCHAR rows),
// so any change to its rows must be matched here.
static_assert(sizeof(infSeTypes) / sizeof(infSeTypes[0]) == 10, "SE offers 10 types");
