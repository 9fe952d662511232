#!/usr/bin/env bash
# The Ingres driver from isql against the SQLite-backed stand-in of its
# run time: a table created, filled and read back with INTEGER, MONEY, DATE
# and VARCHAR values and an escape, a data source naming the database alone,
# a user the server does not know refused with the server's text, and text
# outside ASCII from isql and Perl DBI under a UTF-8 locale.
set -euo pipefail
driver=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/isql_env.sh"
dir=$(mktemp -d /tmp/kvisqlingXXXXXX)
trap 'rm -rf "$dir"' EXIT
printf '[KvIngres]\nDriver=%s\n' "$driver" > "$dir/odbcinst.ini"
printf '[Ing]\nDriver=KvIngres\nServerName=II\nDatabase=demo\n\n[IngLocal]\nDriver=KvIngres\nDatabase=demo\n' > "$dir/odbc.ini"
: > "$dir/user.ini"
cat > "$dir/script.json" <<JSON
{"servers": [{"name": "II", "users": [{"name": "scott"}], "sqlite": {"file": "ii.db"}},
             {"name": "local", "users": [{"name": "scott"}], "sqlite": {"file": "local.db",
              "setup": ["CREATE TABLE here (n INTEGER)", "INSERT INTO here VALUES (7)"]}}]}
JSON
export ODBCSYSINI=$dir ODBCINI=$dir/user.ini KV_STANDIN_SCRIPT=$dir/script.json LC_ALL=C

expect() {
  out=$(printf '%s\n' "$2" | isql -b -d'|' -x0x7c "$1" scott 2>&1) || { echo "isql failed on $2: $out"; exit 1; }
  got=$(printf '%s\n' "$out" | sed 's/ *|/|/g; s/ *$//')
  if [ "$got" != "$3" ]; then
    printf 'unexpected output of %s:\n%s\nwanted:\n%s\n' "$2" "$got" "$3"
    exit 1
  fi
}

expect Ing "CREATE TABLE emp (empno INTEGER, ename VARCHAR(10), sal MONEY, hired DATE)" ""
expect Ing "INSERT INTO emp VALUES (7369, 'SMITH', 800, {d '1980-12-17'})" ""
expect Ing "INSERT INTO emp VALUES (7499, 'ALLEN', 1600.5, {ts '1981-02-20 10:30:00'})" ""
expect Ing "SELECT empno, ename, sal, hired FROM emp ORDER BY empno" "7369|SMITH|800.00|1980-12-17 00:00:00
7499|ALLEN|1600.50|1981-02-20 10:30:00"
expect Ing "SELECT {fn UCASE(ename)}, {fn LENGTH(ename)} FROM emp WHERE sal > 1000" "ALLEN|5"
# The database alone: the local server.
expect IngLocal "SELECT n FROM here" "7"

# A user the server does not know: its text.
if out=$(printf 'SELECT 1 FROM emp\n' | isql -v -b Ing nobody 2>&1); then
  echo "an unknown user connected: $out"; exit 1
fi
case $out in
  *S1000*"may not connect"*) ;;
  *) echo "unexpected answer to an unknown user: $out"; exit 1 ;;
esac
text_round_trip Ing scott "" "CREATE TABLE words (k INTEGER, w VARCHAR(20))"
echo "ok"
