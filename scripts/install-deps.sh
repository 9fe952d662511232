#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages the project needs. Without
# arguments: what the main job needs, the build tools and what the drivers
# need at run time (unixODBC, its installer and isql). With --tests: those
# and what only the tests need (GoogleTest, clang and its runtime for the
# fuzz targets, pyodbc and Perl DBD::ODBC, the programs that write tables for the tests to
# read, csvkit (whose csvstat the text driver's guesses are compared with),
# git for the check of the install from a fresh clone, LibreOffice's Python
# bridge, database drivers and spreadsheet for the LibreOffice tests, SQLite's
# library and header for the client-library stand-ins' SQLite-backed mode). Packages
# already present are not asked for again.
#
# Another apt-get or dpkg may hold the package locks, as the daily update
# of a freshly booted machine does: the script waits for them, up to
# KV_APT_LOCK_TIMEOUT seconds (default 600). apt-get waits for the dpkg lock
# itself when told (DPkg::Lock::Timeout); "apt-get update" does not wait for
# the lock of the package lists, so the script tries it again while that
# lock is what stops it. When the packages cannot all be installed
# together, each is tried alone, so that a package that cannot be had
# keeps no other from being installed; the script then names the packages
# missing and exits 1.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  unixodbc unixodbc-dev odbcinst freetds-dev libsybdb5 libct4
)
test_packages=(
  libgtest-dev libsqlite3-dev
  python3 python3-pyodbc python3-pandas
  python3-dbf python3-dbfread libdbd-xbase-perl libdbd-odbc-perl
  gnumeric python3-xlrd python3-olefile csvkit
  clang libclang-rt-14-dev
  git
  # FreeTDS's libraries and headers, tsql and its ODBC driver: the TDS test
  # server's tests drive it through them
  freetds-dev freetds-bin tdsodbc
  python3-uno libreoffice-base-drivers libreoffice-calc-nogui
  # R's RODBC, a client the README gives settings for
  r-cran-rodbc
)

case ${1-} in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *) echo "usage: install-deps.sh [--tests]" >&2; exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

lock_timeout=${KV_APT_LOCK_TIMEOUT:-600}
case $lock_timeout in
  ''|*[!0-9]*) echo "install-deps.sh: KV_APT_LOCK_TIMEOUT must be a number of seconds, not '$lock_timeout'" >&2
               exit 2 ;;
esac
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
deadline=$((SECONDS + lock_timeout))
apt_log=$(mktemp)
trap 'rm -f "$apt_log"' EXIT

# Runs apt-get, waiting while another apt-get or dpkg holds a lock it needs
# (until the deadline); its messages are shown as they come.
apt_get() {
  local status wait
  while :; do
    wait=$((deadline - SECONDS))
    [ "$wait" -gt 0 ] || wait=0
    status=0
    "${sudo[@]}" apt-get -o "DPkg::Lock::Timeout=$wait" "$@" 2>&1 | tee "$apt_log" || status=$?
    [ "$status" -ne 0 ] || return 0
    # apt-get's own error (its waiting messages have no "E:").
    if grep -q "^E: Could not get lock" "$apt_log" && [ "$SECONDS" -lt "$deadline" ]; then
      echo "install-deps.sh: another apt-get or dpkg holds a package lock; trying again in 2 s" \
           "(giving up after $lock_timeout s in all)"
      sleep 2
      continue
    fi
    if grep -q "^E: Could not get lock" "$apt_log"; then
      locked_out=1
      echo "install-deps.sh: another apt-get or dpkg kept a package lock for $lock_timeout s" \
           "(KV_APT_LOCK_TIMEOUT); stop it or wait, then run this again" >&2
    fi
    return "$status"
  done
}

apt_get update -q || echo "install-deps.sh: apt-get update failed; installing from the package lists as they are" >&2
locked_out=0
if apt_get install -y -q --no-install-recommends "${missing[@]}"; then
  exit 0
fi
# One package that cannot be had fails the whole command: try each alone,
# so that the others are there for whatever can run without the missing
# (unless the lock kept every one out).
[ "$locked_out" -eq 0 ] || exit 1
not_installed=()
for p in "${missing[@]}"; do
  installed "$p" || apt_get install -y -q --no-install-recommends "$p" || true
  installed "$p" || not_installed+=("$p")
done
if [ ${#not_installed[@]} -eq 0 ]; then
  exit 0
fi
echo "install-deps.sh: these packages could not be installed: ${not_installed[*]}" >&2
exit 1
