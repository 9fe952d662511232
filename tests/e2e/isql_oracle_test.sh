#!/usr/bin/env bash
# The Oracle7 driver from isql against the SQLite-backed stand-in of its
# call interface: a table created, filled and read back with NUMBER, DATE
# and LONG values, a wrong password refused with the server's text, and the
# Perl DBI client (DBD::ODBC) reading the same rows; text outside ASCII
# from both under a UTF-8 locale.
set -euo pipefail
driver=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/isql_env.sh"
dir=$(mktemp -d /tmp/kvisqloraXXXXXX)
trap 'rm -rf "$dir"' EXIT
printf '[KvOracle]\nDriver=%s\n' "$driver" > "$dir/odbcinst.ini"
printf '[Orcl]\nDriver=KvOracle\nServerName=ORCL\n' > "$dir/odbc.ini"
: > "$dir/user.ini"
cat > "$dir/script.json" <<JSON
{"servers": [{"name": "ORCL", "users": [{"name": "SCOTT", "password": "tiger"}],
              "sqlite": {"file": "orcl.db"}}]}
JSON
export ODBCSYSINI=$dir ODBCINI=$dir/user.ini KV_STANDIN_SCRIPT=$dir/script.json LC_ALL=C

expect() {
  out=$(printf '%s\n' "$1" | isql -b -d'|' -x0x7c Orcl scott tiger 2>&1) || { echo "isql failed on $1: $out"; exit 1; }
  got=$(printf '%s\n' "$out" | sed 's/ *|/|/g; s/ *$//')
  if [ "$got" != "$2" ]; then
    printf 'unexpected output of %s:\n%s\nwanted:\n%s\n' "$1" "$got" "$2"
    exit 1
  fi
}

expect "CREATE TABLE emp (empno NUMBER(4), ename VARCHAR2(10), sal NUMBER(7,2), hired DATE, notes LONG)" ""
expect "INSERT INTO emp VALUES (7369, 'SMITH', 800, {d '1980-12-17'}, 'a clerk')" ""
expect "INSERT INTO emp VALUES (7499, 'ALLEN', 1600.5, {ts '1981-02-20 10:30:00'}, NULL)" ""
expect "SELECT empno, ename, sal, hired, notes FROM emp ORDER BY empno" "7369|SMITH|800.00|1980-12-17 00:00:00|a clerk
7499|ALLEN|1600.50|1981-02-20 10:30:00|"
expect "SELECT {fn UCASE(ename)}, {fn LENGTH(ename)} FROM emp WHERE sal > 1000" "ALLEN|5"

# A wrong password: the server's code and text.
if out=$(printf 'SELECT 1 FROM emp\n' | isql -v -b Orcl scott wrong 2>&1); then
  echo "a wrong password logged on: $out"; exit 1
fi
case $out in
  *28000*ORA-01017*) ;;
  *) echo "unexpected answer to a wrong password: $out"; exit 1 ;;
esac

# Perl DBI over DBD::ODBC reads the same rows.
perl -MDBI -e '
  my $dbh = DBI->connect("dbi:ODBC:Orcl", "scott", "tiger", {RaiseError => 1, PrintError => 0});
  my $rows = $dbh->selectall_arrayref("SELECT ename, sal FROM emp ORDER BY empno");
  my $got = join(";", map { join(",", @$_) } @$rows);
  die "DBI read $got\n" unless $got eq "SMITH,800.00;ALLEN,1600.50" || $got eq "SMITH,800;ALLEN,1600.5";
  $dbh->do("UPDATE emp SET sal = ? WHERE empno = ?", undef, 900, 7369);
  my ($sal) = $dbh->selectrow_array("SELECT sal FROM emp WHERE empno = 7369");
  die "DBI updated to $sal\n" unless $sal == 900;
  $dbh->disconnect;
'
text_round_trip Orcl scott tiger "CREATE TABLE words (k NUMBER(4), w VARCHAR2(20))"
echo "ok"
