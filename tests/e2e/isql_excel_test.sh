#!/usr/bin/env bash
# The Excel 2-4 driver from isql: the main job's sample worksheets (copies
# of samples/excel) queried with the statements the main job prints, its
# tables listed, and a worksheet without a database section refused with
# the driver's message.
set -euo pipefail
driver=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/kvisqlexcelXXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/data"
cp "$here"/../../samples/excel/*.xls "$dir/data/"
cp "$here/../data/excel/biff3_nodb.xls" "$dir/data/"
printf '[KvExcel]\nDriver=%s\n' "$driver" > "$dir/odbcinst.ini"
printf '[ExcelSample]\nDriver=KvExcel\nDatabase=%s\n' "$dir/data" > "$dir/odbc.ini"
: > "$dir/user.ini"
export ODBCSYSINI=$dir ODBCINI=$dir/user.ini

expect() {
  out=$(printf '%s\n' "$1" | isql -b -d'|' -x0x7c ExcelSample 2>&1) || { echo "isql failed on $1: $out"; exit 1; }
  got=$(printf '%s\n' "$out" | sed 's/ *|/|/g; s/ *$//')
  if [ "$got" != "$2" ]; then
    printf 'unexpected output of %s:\n%s\nwanted:\n%s\n' "$1" "$got" "$2"
    exit 1
  fi
}

expect "SELECT * FROM orders" "1001|1|2024-01-15|1250|1
1002|2|2024-01-29|89.9|1
1003|1|2024-03-01|310.5|0
1004|3|2024-04-08|4999.99|0"
expect "SELECT c.NAME, o.ORDERNO, o.ORDERED, o.AMOUNT FROM customers c, orders o WHERE c.CUSTNO = o.CUSTNO ORDER BY o.ORDERNO" \
"Harbour Supplies|1001|2024-01-15|1250
Northwind Timber|1002|2024-01-29|89.9
Harbour Supplies|1003|2024-03-01|310.5
Polar Optics|1004|2024-04-08|4999.99"
for f in orders customers; do
  cmp -s "$here/../../samples/excel/$f.xls" "$dir/data/$f.xls" || { echo "a query changed $f.xls"; exit 1; }
done

out=$(printf 'help\n' | isql -b -d'|' -x0x7c ExcelSample 2>&1)
case "$out" in *"|biff3_nodb|"*"|customers|"*"|orders|"*) ;; *) echo "the tables are not listed: $out"; exit 1 ;; esac

out=$(printf 'SELECT * FROM biff3_nodb\n' | isql -v -b ExcelSample 2>&1) || true
case "$out" in *"This file does not contain a database section : $dir/data/biff3_nodb"*) ;;
  *) echo "unexpected refusal: $out"; exit 1 ;; esac
echo "the Excel 2-4 driver answers the main job's statements"
