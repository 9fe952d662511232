#!/usr/bin/env bash
# scripts/install.sh and scripts/uninstall.sh on the libraries of this build,
# with a private prefix, HOME and unixODBC configuration (ODBCSYSINI for the
# drivers, ODBCINI for the user's data sources) that already hold another
# driver and another data source: the drivers are installed, registered and
# found by isql and pyodbc, by data source and by DRIVER=; installing again
# replaces the installation; the uninstall gives back both INI files byte for
# byte and leaves nothing but what others added; a sample copy changed
# since the install is kept, by the uninstall and by installing again, and
# named; the sample tables go to the home where unixODBC keeps the data
# sources, whatever HOME says; and a driver, data source or file that the
# script did not add is never replaced, which the main job finds before it
# builds anything.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d /tmp/kvinstalltestXXXXXX)
trap 'rm -rf "$dir"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir "$dir/etc" "$dir/home"
prefix="$dir/usr"
export ODBCSYSINI="$dir/etc" ODBCINI="$dir/etc/user.ini" HOME="$dir/home"
unset XDG_DATA_HOME ODBCINSTINI

# A sanitizer build's drivers need their runtime preloaded into the programs
# that load them (isql, python3); the scripts and odbcinst run without it.
preload=${LD_PRELOAD-}
unset LD_PRELOAD
isql() { LD_PRELOAD=$preload command isql "$@"; }
python3() { LD_PRELOAD=$preload /usr/bin/python3 "$@"; }
perl() { LD_PRELOAD=$preload command perl "$@"; }

fail() { printf 'FAILED: %s\n' "$*"; exit 1; }
# Another driver and another data source, as odbcinst writes them.
printf '[Other Driver]\nDescription=Another driver\nDriver=/opt/other/libother.so\nUsageCount=1\n\n' \
  > "$ODBCSYSINI/odbcinst.ini"
printf '[Other]\nDriver=Other Driver\nDatabase=/srv/other\n\n' > "$ODBCINI"
cp "$ODBCSYSINI/odbcinst.ini" "$dir/odbcinst.before"
cp "$ODBCINI" "$dir/user.before"

install() { "$root/scripts/install.sh" --prefix "$prefix" --build "$build" "$@"; }
uninstall() { "$root/scripts/uninstall.sh" --prefix "$prefix" "$@"; }
data="$HOME/.local/share/kestrane/samples/dbase"
driver="$prefix/lib/kestrane/libkvdbase.so"
active="Harbour Supplies|Bergen
Northwind Timber|Trondheim
Polar Optics|Tromso"
sql="SELECT NAME, CITY FROM customers WHERE ACTIVE = 1 ORDER BY NAME"
expect() {
  local what=$1 wanted=$2 got
  shift 2
  got=$(printf '%s\n' "$sql" | isql -b -d'|' -x0x7c "$@" 2>&1 | sed 's/ *|/|/g; s/ *$//')
  [ "$got" = "$wanted" ] || fail "$what: unexpected rows:
$got"
}

echo "-- install"
install > "$dir/log" || { cat "$dir/log"; fail "install failed"; }
grep -qx "\[Kestrane dBASE\]" "$ODBCSYSINI/odbcinst.ini" || fail "the driver is not registered"
odbcinst -q -d -n "Kestrane dBASE" > "$dir/entry"
for line in "Driver=$driver" "Setup=$driver" "Description=Kestrane ODBC driver for dBASE, FoxPro and Clipper tables" \
            "UsageCount=1"; do
  grep -qxF "$line" "$dir/entry" || fail "the registration lacks $line: $(cat "$dir/entry")"
done
odbcinst -q -s -n DbaseSample > "$dir/entry"
for line in "Driver=Kestrane dBASE" "Database=$data" "CreateType=DBASE3"; do
  grep -qxF "$line" "$dir/entry" || fail "the data source lacks $line: $(cat "$dir/entry")"
done
# The driver finds the libraries it links beside itself, with no help.
grep -q 'RUNPATH.*\[\$ORIGIN\]' <<< "$(readelf -d "$driver")" || fail "the driver has no run path \$ORIGIN"
linked=$(env -u LD_LIBRARY_PATH ldd "$driver")
for lib in libkvutil.so libkvbase.so libkvflat.so; do
  grep -qF "$lib => $prefix/lib/kestrane/$lib" <<< "$linked" || fail "the driver does not find $lib under the prefix: $linked"
done
cmp -s "$root/samples/dbase/orders.dbf" "$data/orders.dbf" || fail "the sample tables were not copied"

expect "isql DbaseSample" "$active" DbaseSample
expect "isql DRIVER={Kestrane dBASE}" "$active" -k "DRIVER={Kestrane dBASE};Database=$data"
python3 - "$sql" <<'PY' || fail "pyodbc"
import sys, pyodbc
assert "Kestrane dBASE" in pyodbc.drivers(), pyodbc.drivers()
rows = pyodbc.connect("DSN=DbaseSample").execute(sys.argv[1]).fetchall()
assert [tuple(v.rstrip() for v in r) for r in rows] == [("Harbour Supplies", "Bergen"), ("Northwind Timber", "Trondheim"),
                                    ("Polar Optics", "Tromso")], rows
PY
# The README's Perl DBI client (libdbd-odbc-perl), by the data source's name.
got=$(perl -MDBI -e 'print map { $_->[0] =~ s/ +$//r . "\n" }
  @{DBI->connect("dbi:ODBC:DSN=DbaseSample", "", "", {RaiseError => 1})->selectall_arrayref($ARGV[0])}' \
  "SELECT NAME FROM customers WHERE ACTIVE = 1 ORDER BY NAME") || fail "Perl DBI: $got"
[ "$got" = "$(cut -d'|' -f1 <<< "$active")" ] || fail "Perl DBI read: $got"

echo "-- install again: the earlier installation is replaced"
# A table of the user's own in the sample folder, and a data source added
# since: neither belongs to the installation.
cp "$data/orders.dbf" "$data/mine.dbf"
printf '[Mine]\nDriver=Kestrane dBASE\nDatabase=%s\n' "$data" > "$dir/mine.tmpl"
odbcinst -i -s -h -f "$dir/mine.tmpl" > /dev/null
echo "DELETE FROM orders" | isql -b DbaseSample > /dev/null
cp "$data/orders.dbf" "$dir/orders.changed"
install > "$dir/log" || { cat "$dir/log"; fail "installing again failed"; }
grep -qx "UsageCount=1" <(odbcinst -q -d -n "Kestrane dBASE") || fail "installing again counted the driver twice"
[ "$(grep -ci '^\[DbaseSample\]' "$ODBCINI")" -eq 1 ] || fail "installing again added the data source twice"
# A sample table the user changed is the user's data: installing again
# keeps it and says so; the unchanged ones are copied anew.
cmp -s "$dir/orders.changed" "$data/orders.dbf" || fail "installing again replaced a changed sample table"
grep -qF "$data/orders.dbf stays as you changed it" "$dir/log" || fail "installing again did not name the kept table: $(cat "$dir/log")"
cmp -s "$root/samples/dbase/customers.dbf" "$data/customers.dbf" || fail "installing again did not copy the samples"

echo "-- uninstall"
# The folder the first installation made goes too, once the user's table
# is gone from it and the changed sample is as installed again.
rm "$data/mine.dbf"
cp "$root/samples/dbase/orders.dbf" "$data/orders.dbf"
uninstall > "$dir/log" || { cat "$dir/log"; fail "uninstall failed"; }
cmp -s "$dir/odbcinst.before" "$ODBCSYSINI/odbcinst.ini" || fail "odbcinst.ini is not what it was:
$(diff "$dir/odbcinst.before" "$ODBCSYSINI/odbcinst.ini")"
# The data source the user added stays, and only it.
odbcinst -u -s -h -n Mine > /dev/null
cmp -s "$dir/user.before" "$ODBCINI" || fail "the user's odbc.ini is not what it was:
$(diff "$dir/user.before" "$ODBCINI")"
[ ! -e "$prefix" ] || fail "the uninstall left $(find "$prefix")"
rm -f "$HOME/.isql_history"  # isql's own
[ -z "$(ls -A "$HOME")" ] || fail "the uninstall left $(find "$HOME" -mindepth 1)"
uninstall > "$dir/log" || { cat "$dir/log"; fail "a second uninstall failed"; }

echo "-- a sample folder that holds the user's files stays whole, and is named"
# A table of the user's own, or an index the user made on a sample table
# (its .NDX and the .INI that lists it, which name the table): the folder is
# the user's, and the sample tables stay with those files; the other
# sample folders go.
for case in "table of the user's own" "index on a sample table"; do
  install > "$dir/log" || { cat "$dir/log"; fail "install failed"; }
  if [ "$case" = "index on a sample table" ]; then
    echo "CREATE INDEX bycity ON customers (CITY)" | isql -b DbaseSample > "$dir/isql.log" 2>&1 ||
      fail "CREATE INDEX on the sample: $(cat "$dir/isql.log")"
  else
    cp "$data/orders.dbf" "$data/mine.dbf"
  fi
  ( cd "$data" && ls -A | sort ) > "$dir/folder.before"
  [ "$(wc -l < "$dir/folder.before")" -gt 2 ] || fail "$case: the folder holds only $(cat "$dir/folder.before")"
  uninstall > "$dir/log" || { cat "$dir/log"; fail "uninstall failed"; }
  grep -qxF "  kept the sample tables in $data: the folder holds files the install did not add, which are yours and may name them" \
    "$dir/log" || fail "$case: the uninstall did not name the folder: $(cat "$dir/log")"
  ( cd "$data" && ls -A | sort ) | cmp -s "$dir/folder.before" - ||
    fail "$case: the uninstall changed the folder: $(ls -A "$data")"
  cmp -s "$root/samples/dbase/orders.dbf" "$data/orders.dbf" || fail "$case: the sample table is not as installed"
  rm -f "$HOME/.isql_history"
  [ "$(cd "$HOME/.local/share/kestrane" && find . -mindepth 1 -maxdepth 2 | sort | tr '\n' ' ')" = "./samples ./samples/dbase " ] ||
    fail "$case: the uninstall left beside the folder: $(cd "$HOME/.local/share/kestrane" && find . -mindepth 1)"
  if grep -qi "^\[DbaseSample\]" "$ODBCINI"; then fail "$case: the uninstall kept the data source"; fi
  [ ! -e "$prefix" ] || fail "$case: the uninstall left $(find "$prefix")"
  rm -rf "${HOME:?}/.local"
done

echo "-- a sample file changed since the install stays, and is named"
# CREATE TABLE through the text driver extends the sample's KVTXT.INI: the
# uninstall keeps it (the new table's definition), and the user's new
# table, and removes the rest.
install > "$dir/log" || { cat "$dir/log"; fail "install failed"; }
text="$HOME/.local/share/kestrane/samples/text"
echo "CREATE TABLE extra (NAME VARCHAR(10))" | isql -b TextSample > "$dir/isql.log" 2>&1 ||
  fail "CREATE TABLE on the text sample: $(cat "$dir/isql.log")"
grep -qi "^\[extra" "$text/KVTXT.INI" || fail "CREATE TABLE did not extend KVTXT.INI: $(cat "$text/KVTXT.INI")"
cp "$text/KVTXT.INI" "$dir/kvtxt.changed"
uninstall > "$dir/log" || { cat "$dir/log"; fail "uninstall failed"; }
grep -qxF "  kept $text/KVTXT.INI: changed since it was installed" "$dir/log" ||
  fail "the uninstall did not name the changed file: $(cat "$dir/log")"
cmp -s "$dir/kvtxt.changed" "$text/KVTXT.INI" || fail "the uninstall did not keep the changed KVTXT.INI"
rm -f "$HOME/.isql_history"
# The new table is a file the install did not add: the folder is the
# user's, and its sample tables stay with it.
[ "$(cd "$text" && ls -A | tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')" = "extra.txt kvtxt.ini orders.csv stock.txt " ] ||
  fail "the uninstall did not keep the sample folder whole: $(ls -A "$text")"
[ "$(cd "$HOME/.local/share/kestrane/samples" && ls -A)" = text ] ||
  fail "the uninstall left other sample folders: $(ls -A "$HOME/.local/share/kestrane/samples")"
if grep -qi "^\[TextSample\]" "$ODBCINI"; then fail "the uninstall kept the data source"; fi
[ ! -e "$prefix" ] || fail "the uninstall left $(find "$prefix")"
# Installing again stops at the kept file rather than overwrite it.
if install > "$dir/log" 2>&1; then fail "installing over the kept KVTXT.INI went on"; fi
grep -qF "$text/KVTXT.INI exists and was not copied by this script" "$dir/log" || fail "$(cat "$dir/log")"
cmp -s "$dir/kvtxt.changed" "$text/KVTXT.INI" || fail "a refused install changed the kept KVTXT.INI"
rm -rf "${HOME:?}/.local"

echo "-- unixODBC's home is not HOME: the samples go beside the data sources"
# An odbcinst of an account whose password entry names another home than
# HOME: unixODBC keeps that account's data sources in its ~/.odbc.ini.
account="$dir/account"
mkdir -p "$account" "$dir/wrap"
printf '#!/usr/bin/env bash\n[ -n "${ODBCINI-}" ] || export ODBCINI="%s/.odbc.ini"\nexec %s "$@"\n' \
  "$account" "$(command -v odbcinst)" > "$dir/wrap/odbcinst"
chmod +x "$dir/wrap/odbcinst"
(
  export PATH="$dir/wrap:$PATH"
  unset ODBCINI
  install > "$dir/log" || { cat "$dir/log"; fail "install failed"; }
  grep -qF "HOME is $HOME, but unixODBC keeps the data sources of $(id -un) in $account/.odbc.ini" "$dir/log" ||
    fail "the install did not say where the samples go: $(cat "$dir/log")"
  [ -z "$(ls -A "$HOME")" ] || fail "the install wrote into HOME: $(find "$HOME" -mindepth 1)"
  [ "$(odbcinst -q -s -n DbaseSample | sed -n 's/^Database=//p')" = "$account/.local/share/kestrane/samples/dbase" ] ||
    fail "the data source does not name the copies beside it: $(odbcinst -q -s -n DbaseSample)"
  ODBCINI="$account/.odbc.ini" expect "isql DbaseSample of the account" "$active" DbaseSample
  # The uninstall finds them, whichever HOME it is given.
  HOME="$account" uninstall > "$dir/log" || { cat "$dir/log"; fail "uninstall failed"; }
  rm -f "$HOME/.isql_history"
  [ -z "$(ls -A "$account")" ] || fail "the uninstall left in the account's home: $(find "$account" -mindepth 1)"
  [ -z "$(ls -A "$HOME")" ] || fail "the uninstall left in HOME: $(find "$HOME" -mindepth 1)"
)

echo "-- what the script did not add is never replaced, and nothing is changed"
# The main job checks before it builds: a stand-in cmake writes down that it
# was called, and dpkg-query reports every package there, so that nothing
# is installed or built.
mkdir -p "$dir/stubs"
printf '#!/bin/sh\necho "$*" >> "%s/cmake.calls"\n' "$dir" > "$dir/stubs/cmake"
printf '#!/bin/sh\nprintf "install ok installed"\n' > "$dir/stubs/dpkg-query"
chmod +x "$dir/stubs/cmake" "$dir/stubs/dpkg-query"
refused() {
  local what=$1 run
  cp "$ODBCSYSINI/odbcinst.ini" "$dir/odbcinst.before"
  cp "$ODBCINI" "$dir/user.before"
  for run in install main; do
    if [ "$run" = install ]; then
      if install > "$dir/log" 2>&1; then fail "$what: the install went on"; fi
    else
      rm -f "$dir/cmake.calls"
      if PATH="$dir/stubs:$PATH" "$root/scripts/run-main.sh" --prefix "$prefix" > "$dir/log" 2>&1; then
        fail "$what: the main job went on"
      fi
      [ ! -e "$dir/cmake.calls" ] || fail "$what: the main job built before it found the conflict"
    fi
    grep -q "nothing was changed" "$dir/log" || fail "$what ($run): $(cat "$dir/log")"
    cmp -s "$dir/odbcinst.before" "$ODBCSYSINI/odbcinst.ini" || fail "$what ($run): odbcinst.ini changed"
    cmp -s "$dir/user.before" "$ODBCINI" || fail "$what ($run): the user's odbc.ini changed"
    [ ! -e "$prefix/share" ] || fail "$what ($run): the install began"
    [ -z "$(ls -A "$HOME")" ] || fail "$what ($run): the install began in HOME"
  done
}
printf '[kestrane dbase]\nDriver=/opt/elsewhere/libkvdbase.so\n' > "$dir/driver.tmpl"
odbcinst -i -d -f "$dir/driver.tmpl" > /dev/null
refused "a driver of the same name"
odbcinst -u -d -n "kestrane dbase" > /dev/null
printf '[dbasesample]\nDriver=Other Driver\n' > "$dir/dsn.tmpl"
odbcinst -i -s -h -f "$dir/dsn.tmpl" > /dev/null
refused "a data source of the same name"
odbcinst -u -s -h -n dbasesample > /dev/null
mkdir -p "$prefix/lib/kestrane"
: > "$prefix/lib/kestrane/libkvdbase.so"
refused "a driver library of the same name"
[ ! -s "$prefix/lib/kestrane/libkvdbase.so" ] || fail "the file not installed by the script was replaced"
rm "$prefix/lib/kestrane/libkvdbase.so"
# A library the drivers link is known only once built: the install finds it.
: > "$prefix/lib/kestrane/libkvutil.so"
if install > "$dir/log" 2>&1; then fail "a library file of the same name: the install went on"; fi
grep -q "libkvutil.so exists and was not installed by this script; nothing was changed" "$dir/log" || fail "$(cat "$dir/log")"
[ ! -s "$prefix/lib/kestrane/libkvutil.so" ] || fail "the file not installed by the script was replaced"
rm -r "$prefix"
mkdir -p "$HOME/.local/share/kestrane/samples/dbase"
: > "$HOME/.local/share/kestrane/samples/dbase/orders.dbf"
if install > "$dir/log" 2>&1; then fail "a sample file of the same name: the install went on"; fi
grep -q "orders.dbf exists and was not copied by this script" "$dir/log" || fail "$(cat "$dir/log")"
[ ! -s "$HOME/.local/share/kestrane/samples/dbase/orders.dbf" ] || fail "the sample file of the user's was replaced"
[ ! -e "$prefix" ] || fail "a sample file of the same name: the install began"
echo "the install registers drivers that isql and pyodbc find, and the uninstall takes back exactly that"
