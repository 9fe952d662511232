#!/usr/bin/env bash
# A driver library exports exactly the ODBC 2 functions it carries, the wide
# (W) form of each of those that carries text, the ODBC 3 functions through
# which unixODBC deals with it as an ODBC 3 Unicode driver, and ConfigDSN:
# no C++ symbols, and never SQLGetFunctions (unixODBC answers it itself, and
# an ODBC 2 answer beside SQLAllocHandle makes it refuse every statement).
#
#   driver_exports_test.sh <library> [<ODBC 2 function the driver does not carry>...]
#
# The functions are written out here rather than taken from the build's own
# list, so that a mistake in that list fails this test.
set -euo pipefail

# Every driver of the family.
core=(
  SQLAllocConnect SQLAllocEnv SQLAllocStmt SQLBindCol SQLBindParameter SQLCancel SQLColAttributes
  SQLColumns SQLConnect SQLDescribeCol SQLDisconnect SQLDriverConnect SQLError SQLExecDirect SQLExecute
  SQLExtendedFetch SQLFetch SQLFreeConnect SQLFreeEnv SQLFreeStmt SQLGetConnectOption SQLGetCursorName
  SQLGetData SQLGetInfo SQLGetStmtOption SQLGetTypeInfo SQLMoreResults SQLNativeSql SQLNumParams
  SQLNumResultCols SQLParamData SQLParamOptions SQLPrepare SQLPutData SQLRowCount SQLSetConnectOption
  SQLSetCursorName SQLSetScrollOptions SQLSetStmtOption SQLSpecialColumns SQLStatistics SQLTables
  SQLTransact
)
# Added by the client-server drivers.
server=(
  SQLBrowseConnect SQLColumnPrivileges SQLForeignKeys SQLPrimaryKeys SQLProcedureColumns SQLProcedures
  SQLTablePrivileges
)

# Every driver's ODBC 3 functions.
odbc3=(
  SQLAllocHandle SQLFreeHandle SQLFetchScroll SQLSetEnvAttr SQLGetEnvAttr SQLSetConnectAttr SQLGetConnectAttr
  SQLSetConnectAttrW SQLGetConnectAttrW SQLSetStmtAttr SQLGetStmtAttr SQLSetStmtAttrW SQLGetStmtAttrW
)
# The functions that carry text, whose W form comes beside them.
text=(
  SQLBrowseConnect SQLColAttributes SQLColumnPrivileges SQLColumns SQLConnect SQLDescribeCol SQLDriverConnect
  SQLError SQLExecDirect SQLForeignKeys SQLGetConnectOption SQLGetCursorName SQLGetInfo SQLNativeSql SQLPrepare
  SQLPrimaryKeys SQLProcedureColumns SQLProcedures SQLSetConnectOption SQLSetCursorName SQLSpecialColumns
  SQLStatistics SQLTablePrivileges SQLTables
)

library=$1
shift
known=$(printf '%s\n' "${core[@]}" "${server[@]}" | sort)
missing=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
unknown=$(comm -13 <(echo "$known") <(echo "$missing"))
if [ -n "$unknown" ]; then
  echo "not ODBC 2 functions of a driver: $unknown"
  exit 1
fi
carried=$(comm -23 <(echo "$known") <(echo "$missing") | sed '/^$/d')
wide=$(comm -12 <(echo "$carried") <(printf '%s\n' "${text[@]}" | sort) | sed 's/$/W/')
expected=$( (echo "$carried"; echo "$wide"; printf '%s\n' "${odbc3[@]}"; echo ConfigDSN) | sed '/^$/d' | sort)
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
if echo "$actual" | grep -qx SQLGetFunctions; then
  echo "$library exports SQLGetFunctions"
  exit 1
fi
# The dynamic symbol table as readelf reads it agrees (the functions are
# global, default-visibility functions).
elf=$(readelf --dyn-syms -W "$library" | awk '$4 == "FUNC" && $5 == "GLOBAL" && $7 != "UND" {print $8}' | sed 's/@.*//' | sort)
if [ "$elf" != "$actual" ]; then
  echo "readelf and nm disagree on the exports of $library:"
  diff <(echo "$actual") <(echo "$elf") || true
  exit 1
fi
if [ "$expected" != "$actual" ]; then
  echo "exports of $library differ (< expected, > exported):"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(basename "$library"): $(echo "$actual" | wc -l) exports as expected"
