#!/usr/bin/env bash
# The Informix driver from isql against the SQLite-backed stand-in of its
# client library: a table created, filled (a date escape, a DECIMAL, a
# literal longer than the server takes, sent as a parameter) and read back,
# a wrong password refused with the library's text, and text outside ASCII
# from isql and Perl DBI under a UTF-8 locale.
set -euo pipefail
driver=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/isql_env.sh"
dir=$(mktemp -d /tmp/kvisqlinfXXXXXX)
trap 'rm -rf "$dir"' EXIT
printf '[KvInformix]\nDriver=%s\n' "$driver" > "$dir/odbcinst.ini"
printf '[Inf]\nDriver=KvInformix\nDatabase=stores\nHostName=ol\n' > "$dir/odbc.ini"
: > "$dir/user.ini"
cat > "$dir/script.json" <<JSON
{"servers": [{"name": "ol", "settings": {"engine": "online"},
              "users": [{"name": "alice", "password": "secret"}], "sqlite": {"file": "srv.db"}}]}
JSON
export ODBCSYSINI=$dir ODBCINI=$dir/user.ini KV_STANDIN_SCRIPT=$dir/script.json XDG_CONFIG_HOME=$dir LC_ALL=C

expect() {
  out=$(printf '%s\n' "$1" | isql -b -d'|' -x0x7c Inf alice secret 2>&1) || { echo "isql failed on $1: $out"; exit 1; }
  got=$(printf '%s\n' "$out" | sed 's/ *|/|/g; s/ *$//')
  if [ "$got" != "$2" ]; then
    printf 'unexpected output of %s:\n%s\nwanted:\n%s\n' "$1" "$got" "$2"
    exit 1
  fi
}

long=$(printf 'n%.0s' $(seq 1 300))
expect "CREATE TABLE emp (empno INTEGER, ename CHAR(10), sal DECIMAL(7,2), hired DATE, notes CHAR(400))" ""
expect "INSERT INTO emp VALUES (7369, 'SMITH', 800, {d '1980-12-17'}, 'a clerk')" ""
expect "INSERT INTO emp VALUES (7499, 'ALLEN', 1600.5, {d '1981-02-20'}, '$long')" ""
expect "SELECT empno, ename, sal, hired FROM emp ORDER BY empno" "7369|SMITH|800.00|1980-12-17
7499|ALLEN|1600.50|1981-02-20"
expect "SELECT {fn LENGTH(notes)} FROM emp WHERE empno = 7499" "300"

# A wrong password: the library's code and text.
if out=$(printf 'SELECT 1 FROM emp\n' | isql -v -b Inf alice wrong 2>&1); then
  echo "a wrong password connected: $out"; exit 1
fi
case $out in
  *"Error in establishing a connection."*) ;;
  *) echo "unexpected answer to a wrong password: $out"; exit 1 ;;
esac
text_round_trip Inf alice secret "CREATE TABLE words (k INTEGER, w VARCHAR(20))"
echo "ok"
