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
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  unixodbc unixodbc-dev odbcinst
)
test_packages=(
  libgtest-dev libsqlite3-dev
  python3 python3-pyodbc
  python3-dbf python3-dbfread libdbd-xbase-perl libdbd-odbc-perl
  gnumeric python3-xlrd python3-olefile csvkit
  clang libclang-rt-14-dev
  git
  # FreeTDS's libraries and headers, tsql and its ODBC driver: the TDS test
  # server's tests drive it through them
  freetds-dev freetds-bin tdsodbc
  python3-uno libreoffice-base-drivers libreoffice-calc-nogui
)

case ${1-} in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *) echo "usage: install-deps.sh [--tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
