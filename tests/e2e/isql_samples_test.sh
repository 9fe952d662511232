#!/usr/bin/env bash
# The main job's sample data source, as scripts/run-main.sh makes it: the
# dBASE driver over copies of samples/dbase, queried from isql with the
# statements the main job prints. A newcomer's first command must show
# these rows.
set -euo pipefail
driver=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/kvisqlsamplesXXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/data"
cp "$here"/../../samples/dbase/*.dbf "$dir/data/"
printf '[KvDbase]\nDriver=%s\n' "$driver" > "$dir/odbcinst.ini"
printf '[DbaseSample]\nDriver=KvDbase\nDatabase=%s\nCreateType=DBASE3\n' "$dir/data" > "$dir/odbc.ini"
: > "$dir/user.ini"
export ODBCSYSINI=$dir ODBCINI=$dir/odbc.ini

expect() {
  out=$(printf '%s\n' "$1" | isql -b -d'|' -x0x7c DbaseSample 2>&1) || { echo "isql failed on $1: $out"; exit 1; }
  got=$(printf '%s\n' "$out" | sed 's/ *|/|/g; s/ *$//')
  if [ "$got" != "$2" ]; then
    printf 'unexpected output of %s:\n%s\nwanted:\n%s\n' "$1" "$got" "$2"
    exit 1
  fi
}

expect "SELECT NAME, CITY FROM customers WHERE ACTIVE = 1 ORDER BY NAME" "Harbour Supplies|Bergen
Northwind Timber|Trondheim
Polar Optics|Tromso"
expect "SELECT CUSTNO, COUNT(*), SUM(AMOUNT) FROM orders GROUP BY CUSTNO" "1|2|1560.5
2|1|89.9
3|1|42
4|1|4999.99"
expect "SELECT c.NAME, o.ORDERNO, o.AMOUNT FROM customers c, orders o WHERE c.CUSTNO = o.CUSTNO ORDER BY o.ORDERNO" \
"Harbour Supplies|1001|1250.00
Northwind Timber|1002|89.90
Harbour Supplies|1003|310.50
Polar Optics|1004|4999.99
Fjord Fisheries|1005|42.00"
# The main job's index: a tag of the production .MDX (dialect DBASE4), a query
# on its column, and the tag dropped again, which leaves the sample as it was.
index_dsn="DSN=DbaseSample;CreateType=DBASE4"
for sql in "CREATE INDEX BYCUST ON orders (CUSTNO)"; do
  out=$(printf '%s\n' "$sql" | isql -b -k "$index_dsn" 2>&1) || { echo "isql failed on $sql: $out"; exit 1; }
done
[ -f "$dir/data/orders.MDX" ] || { echo "CREATE INDEX made no orders.MDX"; ls "$dir/data"; exit 1; }
out=$(printf '%s\n' "SELECT ORDERNO, AMOUNT FROM orders WHERE CUSTNO = 1" | isql -b -d'|' -x0x7c -k "$index_dsn" 2>&1) ||
  { echo "isql failed on the query: $out"; exit 1; }
got=$(printf '%s\n' "$out" | sed 's/ *|/|/g; s/ *$//')
[ "$got" = "1001|1250.00
1003|310.50" ] || { printf 'unexpected rows of the indexed query:\n%s\n' "$got"; exit 1; }
out=$(printf '%s\n' "DROP INDEX orders.BYCUST" | isql -b -k "$index_dsn" 2>&1) || { echo "isql failed on DROP INDEX: $out"; exit 1; }
[ "$(ls "$dir/data" | sort | tr '\n' ' ')" = "customers.dbf orders.dbf " ] || { echo "files left: $(ls "$dir/data")"; exit 1; }
cmp -s "$here/../../samples/dbase/orders.dbf" "$dir/data/orders.dbf" || { echo "a query changed a sample table"; exit 1; }
echo "the sample dBASE data source answers the main job's statements"
