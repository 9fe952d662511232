#!/usr/bin/env bash
# The Oracle7 driver's fetch against SQLite's ODBC driver over the same
# SQLite file: ROWS rows of five columns (NUMBER, VARCHAR2, NUMBER(10,2),
# DATE, VARCHAR2) read whole through the C client (build/bench/odbc_bench,
# bound columns, rowset 100) and through pyodbc (bench/pyodbc_bench.py,
# SQLFetch and SQLGetData per column). The Oracle7 driver reaches the file
# through the stand-in of its call interface in its SQLite-backed mode.
# Prints each time (best of -r runs, connect excluded), the ratio to SQLite
# (aim 1.5x) and the peak memory of each process, for every row count given,
# so that memory flat in the row count shows.
#
# Usage: bench/run-oracle-bench.sh [-n 10000,100000] [-r 3] [-b build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
counts=10000,100000
repeat=3
build=$here/../build
while getopts "n:r:b:" option; do
  case $option in
    n) counts=$OPTARG ;;
    r) repeat=$OPTARG ;;
    b) build=$OPTARG ;;
    *) echo "usage: $0 [-n 10000,100000] [-r 3] [-b build]" >&2; exit 2 ;;
  esac
done
oracle=$build/drivers/oracle/libkvoracle.so
client=$build/bench/odbc_bench
sqlite_driver=$(ls /usr/lib/*/odbc/libsqlite3odbc.so 2>/dev/null | head -1 || true)
if [ -z "$sqlite_driver" ] || [ ! -x /usr/bin/time ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get install -y -q libsqliteodbc time >/dev/null
  sqlite_driver=$(ls /usr/lib/*/odbc/libsqlite3odbc.so | head -1)
fi
[ -f "$oracle" ] && [ -x "$client" ] || { echo "build the driver and odbc_bench first (-DKV_BUILD_BENCH=ON)" >&2; exit 2; }

dir=$(mktemp -d /tmp/kvorabenchXXXXXX)
trap 'rm -rf "$dir"' EXIT
printf '[KvOracle]\nDriver=%s\n\n[SQLite3]\nDriver=%s\n' "$oracle" "$sqlite_driver" > "$dir/odbcinst.ini"
: > "$dir/odbc.ini"
export ODBCSYSINI=$dir ODBCINI=$dir/odbc.ini

sql="SELECT id, name, amount, hired, note FROM big"
printf '%-8s %-7s %10s %10s %7s %10s %10s\n' rows client oracle sqlite ratio "peak ora" "peak sql"
for rows in ${counts//,/ }; do
  db=$dir/big$rows.db
  /usr/bin/python3 - "$db" "$rows" <<'PY'
import sqlite3, sys
db, rows = sys.argv[1], int(sys.argv[2])
c = sqlite3.connect(db)
c.execute("CREATE TABLE big (id NUMBER(10), name VARCHAR2(20), amount NUMBER(10,2), hired DATE, note VARCHAR2(30))")
c.executemany("INSERT INTO big VALUES (?, ?, ?, ?, ?)",
              ((i, "name%06d" % i, (i * 37 % 100000) / 100.0,
                "20%02d-%02d-%02d 00:00:00" % (i % 25, i % 12 + 1, i % 28 + 1), "note for row %d" % i)
               for i in range(1, rows + 1)))
c.commit()
PY
  printf '{"servers": [{"name": "BENCH", "users": [{"name": "SCOTT", "password": "tiger"}], "sqlite": {"file": "%s"}}]}\n' \
    "$db" > "$dir/script$rows.json"
  export KV_STANDIN_SCRIPT=$dir/script$rows.json
  ora="DRIVER=KvOracle;SRVR=BENCH;UID=scott;PWD=tiger"
  lite="DRIVER=SQLite3;Database=$db"
  for kind in c pyodbc; do
    run() {
      if [ "$kind" = c ]; then
        /usr/bin/time -f "peak=%M" "$client" --repeat "$repeat" "$1" "$sql" 2>&1
      else
        /usr/bin/time -f "peak=%M" /usr/bin/python3 "$here/pyodbc_bench.py" --repeat "$repeat" "$1" "$sql" 2>&1
      fi
    }
    out_ora=$(run "$ora")
    out_lite=$(run "$lite")
    t_ora=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<< "$out_ora")
    t_lite=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<< "$out_lite")
    p_ora=$(sed -n 's/.*peak=\([0-9]*\).*/\1/p' <<< "$out_ora")
    p_lite=$(sed -n 's/.*peak=\([0-9]*\).*/\1/p' <<< "$out_lite")
    # The C client reads every value as text and numbers, so the checksums
    # agree; pyodbc reads a DATE as the driver types it (a timestamp here, a
    # date from SQLite's driver), so there only the row counts are compared.
    if [ "$kind" = c ]; then
      sum_ora=$(sed -n 's/.*checksum=\([0-9a-f]*\).*/\1/p' <<< "$out_ora")
      sum_lite=$(sed -n 's/.*checksum=\([0-9a-f]*\).*/\1/p' <<< "$out_lite")
    else
      sum_ora=$(sed -n 's/.*rows=\([0-9]*\).*/\1/p' <<< "$out_ora")
      sum_lite=$(sed -n 's/.*rows=\([0-9]*\).*/\1/p' <<< "$out_lite")
    fi
    if [ -z "$t_ora" ] || [ -z "$t_lite" ]; then
      printf 'failed:\n%s\n%s\n' "$out_ora" "$out_lite"
      exit 1
    fi
    ratio=$(awk -v a="$t_ora" -v b="$t_lite" 'BEGIN { printf "%.2fx", a / b }')
    verdict=ok
    [ "$sum_ora" = "$sum_lite" ] || verdict=WRONG
    awk -v r="$ratio" 'BEGIN { exit !(r + 0 > 1.5) }' && [ "$verdict" = ok ] && verdict="over aim"
    printf '%-8s %-7s %9ss %9ss %7s %8sKB %8sKB %s\n' "$rows" "$kind" "$t_ora" "$t_lite" "$ratio" "$p_ora" "$p_lite" "$verdict"
  done
done
