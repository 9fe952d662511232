#!/usr/bin/env bash
# isql on the SQL Server driver through FreeTDS against the TDS test server:
# a data source by name, rows of a table with NULLs, an escape, a catalog
# function, a server message shown with its native number, and text outside
# ASCII from isql and Perl DBI under a UTF-8 locale.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/isql_env.sh"
private_odbc sqlserver
odbc_driver "Kestrane SQL Server" "$1"
cat > "$dir/script.json" <<'JSON'
{"servers": [{"name": "KVTEST", "users": [{"name": "sa", "password": "secret"}],
  "databases": [{"name": "pubs", "sqlite": {"file": "pubs.db", "setup": [
    "create table parent (id int not null primary key, name varchar(20))",
    "insert into parent values (1, 'one'), (2, NULL)"]}}],
  "defaultDatabase": "pubs"}]}
JSON
/usr/bin/python3 "$here/../standins/tds/tds_server.py" --script "$dir/script.json" --port-file "$dir/port" \
  --log "$dir/calls.log" --workdir "$dir" > /dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 1 500); do [ -s "$dir/port" ] && break; sleep 0.02; done
printf '[kvtest]\n\thost = 127.0.0.1\n\tport = %s\n\ttds version = 7.4\n\tencryption = off\n' "$(cat "$dir/port")" \
  > "$dir/freetds.conf"
export FREETDSCONF=$dir/freetds.conf
data_source Pubs "Kestrane SQL Server" ServerName=kvtest Database=pubs

rows() {
  local out
  out=$(printf '%s\n' "$1" | isql -b -d'|' -x0x7c Pubs sa secret 2>&1) || { echo "isql failed on $1: $out"; exit 1; }
  printf '%s\n' "$out" | sed 's/ *|/|/g; s/ *$//'
}
expect() {
  local got
  got=$(rows "$1")
  if [ "$got" != "$2" ]; then printf 'unexpected output of %s:\n%s\nwanted:\n%s\n' "$1" "$got" "$2"; exit 1; fi
}
expect "select id, name from parent order by id" "1|one
2|"
expect "select {fn ucase(name)} from parent where id = 1" "ONE"
# The error of a table that does not exist, with its SQLSTATE.
out=$(printf 'select * from nowhere\n' | isql -v Pubs sa secret 2>&1) || true
case "$out" in
  *"[S0002][KESTRANE][ODBC SQL Server driver][SQL Server]Invalid object name"*) ;;
  *) echo "unexpected isql output: $out"; exit 1 ;;
esac
# isql's "help" lists the tables through SQLTables.
out=$(printf 'help\n' | isql -b Pubs sa secret 2>&1)
case "$out" in
  *parent*) ;;
  *) echo "the table list lacks parent: $out"; exit 1 ;;
esac
text_round_trip Pubs sa secret "create table words (k int, w varchar(20))"
echo "isql ran statements on the SQL Server driver"
