#!/usr/bin/env bash
# Installs the drivers as Linux ODBC drivers are installed, or removes them
# again (scripts/uninstall.sh):
#   - the libraries of a build go under a prefix (default /usr/local), in
#     lib/kestrane, where each driver finds the libraries it links through
#     its run path;
#   - each driver of scripts/drivers.list is registered by name with
#     unixODBC from a template (odbcinst -i -d -f), in the machine's
#     odbcinst.ini;
#   - each sample data source of that list is added to the user's data
#     sources (odbcinst -i -s -h), over copies of its sample tables in the
#     user's data directory (${XDG_DATA_HOME:-~/.local/share}/kestrane), in
#     the home where unixODBC keeps those data sources (see user_home).
# Everything added is written down as it is added, in a manifest of the
# machine's part (<prefix>/share/kestrane/install-manifest) and one of the
# user's part (<data directory>/kestrane/install-manifest), each file with
# the SHA-256 of what was put there; removing undoes what they list and
# leaves everything else as it is: a file changed since it was installed (a
# KVTXT.INI that CREATE TABLE extended, a table the user wrote to) is kept,
# and said so. Installing again first removes what the earlier installation
# added; a sample copy the user changed stays as it is (a library is
# replaced by the new build's). A driver, data source or file that is there
# already and was not added by this script is never replaced: the script
# stops before changing anything, and --check finds that before a build.
#
# Usage: install.sh [--prefix DIR] [--build DIR]
#        install.sh --check [--prefix DIR]
#        install.sh --uninstall [--prefix DIR]
#   --check       only check that an installation could go ahead (nothing
#                 in the way, the places writable); needs no build
#   --prefix DIR  where the libraries go (default /usr/local)
#   --build DIR   a built CMake tree of this project (default: build-main)
#   --part system|user  only the machine's or only the user's part
#   --staged DIR  the build's files as installed under an empty prefix (the
#                 script passes it to its own machine's part run by sudo)
#
# The machine's part needs root: the script runs it through sudo when the
# prefix or the odbcinst.ini is not writable. The user's part runs as the
# caller. unixODBC's variables are honoured: ODBCSYSINI moves the
# odbcinst.ini (ODBCINSTINI renames it) and ODBCINI names the user's data
# sources (the tests use them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
self="$root/scripts/install.sh"

action=install prefix=/usr/local build="$root/build-main" part=all staged=
while [ $# -gt 0 ]; do
  case $1 in
    --uninstall) action=uninstall ;;
    --check) action=check ;;
    --prefix) prefix=$2; shift ;;
    --build) build=$2; shift ;;
    --part) part=$2; shift ;;
    --staged) staged=$2; shift ;;
    *) echo "install.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
case $prefix in /*) ;; *) prefix="$(pwd)/$prefix" ;; esac
prefix=${prefix%/}
system_manifest="$prefix/share/kestrane/install-manifest"

say() { printf '%s\n' "$*"; }
fail() { printf 'install.sh: %s\n' "$*" >&2; exit 1; }

command -v odbcinst > /dev/null ||
  fail "odbcinst (package odbcinst) is not installed: scripts/install-deps.sh installs what the drivers need"
# The files unixODBC reads, as odbcinst reports them for this environment.
odbc_file() { odbcinst -j | sed -n "s/^$1\.*: //p"; }

# The home whose data sources unixODBC reads and writes. Without ODBCINI
# that is the ~/.odbc.ini of the account's password entry, whatever HOME
# says; the copies of the sample tables and the user's manifest go into the
# same home, so that a data source and its tables stay together and the
# uninstall finds both, whatever HOME it is run with.
sources_ini=$(odbc_file "USER DATA SOURCES")
[ -n "$sources_ini" ] || fail "odbcinst -j names no file of user data sources"
user_home=${HOME-}
if [ -z "${ODBCINI-}" ] && [ "$(basename "$sources_ini")" = .odbc.ini ]; then
  user_home=$(dirname "$sources_ini")
fi
[ -n "$user_home" ] || fail "no home directory: set HOME"
same_dir() { [ "$(cd "$1" 2>/dev/null && pwd -P)" = "$(cd "$2" 2>/dev/null && pwd -P)" ]; }
home_note=
if [ -n "${HOME-}" ] && same_dir "$user_home" "$HOME"; then
  user_data="${XDG_DATA_HOME:-$HOME/.local/share}/kestrane"
else
  user_data="$user_home/.local/share/kestrane"
  home_note="HOME is ${HOME-unset}, but unixODBC keeps the data sources of $(id -un) in $sources_ini:"
  home_note+=" the sample tables go beside them, in $user_data"
fi
user_manifest="$user_data/install-manifest"

checksum() { sha256sum < "$1" | cut -d' ' -f1; }

# Whether a file a manifest lists is no longer what the install put there:
# other contents than the checksum written down, or no longer a plain file.
# A file of a manifest written before checksums were kept counts as it was.
changed_since_installed() {
  local path=$1 sum=$2
  [ -e "$path" ] || [ -L "$path" ] || return 1
  if [ ! -f "$path" ] || [ -L "$path" ]; then return 0; fi
  [ -n "$sum" ] && [ "$(checksum "$path")" != "$sum" ]
}

# The entries of scripts/drivers.list of one kind, fields separated by
# tabs, blanks around them removed.
list_entries() {
  sed -e 's/#.*//' "$root/scripts/drivers.list" |
    awk -F'|' -v kind="$1" '{
      for (i = 1; i <= NF; i++) { gsub(/^[ \t]+|[ \t]+$/, "", $i) }
      if ($1 != kind) next
      line = $2; for (i = 3; i <= NF; i++) line = line "\t" $i
      print line
    }'
}

# Manifest lines: a kind, a path and for registrations a name, for files
# their SHA-256, tab between.
record() { printf '%s\n' "$(IFS=$'\t'; printf '%s' "$*")" >> "$manifest"; }
recorded() { [ -f "$2" ] && awk -F'\t' -v k="$1" -v p="$3" -v n="${4-}" \
  '$1 == k && $2 == p && (n == "" || tolower($3) == tolower(n)) { found = 1 } END { exit !found }' "$2"; }

# Makes a directory and its missing parents, writing down each one it made
# (once it is made: the manifest may be inside it).
make_dir() {
  local dir=$1 missing=()
  while [ ! -d "$dir" ]; do missing=("$dir" "${missing[@]}"); dir=${dir%/*}; dir=${dir:-/}; done
  for dir in "${missing[@]}"; do mkdir "$dir"; done
  for dir in "${missing[@]}"; do record dir "$dir"; done
}

# Puts a file in place atomically (a process may have the old one loaded)
# and writes it down with its checksum.
put_file() {
  local from=$1 to=$2
  make_dir "${to%/*}"
  cp "$from" "$to.kvnew"
  mv -f "$to.kvnew" "$to"
  record file "$to" "$(checksum "$to")"
}

# Whether an INI file has a section of that name (unixODBC matches section
# names without regard to case).
has_section() {
  [ -f "$1" ] && awk -v s="[$2]" '/^[ \t]*\[/ { sub(/^[ \t]+/, ""); sub(/[ \t\r]+$/, "");
    if (tolower($0) == tolower(s)) found = 1 } END { exit !found }' "$1"
}

# Whether an INI file holds nothing but blanks.
is_blank() { ! grep -q '[^[:space:]]' "$1"; }

# Undoes what a manifest lists, newest first: the registrations and files,
# then the manifest itself, then the directories it made, deepest first,
# each once it is empty. A file changed since it was installed stays, and is
# kept in kept_files with the checksum of what was installed; a directory
# that holds something else stays, and is kept in kept_dirs: installing
# again writes both down again as its own.
# With keep_user_folders=1 (the user's part, on removal) a folder that holds
# a file the manifest does not list (an index the user made on a sample
# table, a table of the user's own) is the user's: the tables installed in
# it stay with those files, which may name them, and the folder is named.
kept_dirs=() kept_files=() keep_user_folders=0
user_folders() {
  local lines=$1 folder entry
  awk -F'\t' '$1 == "file" { sub(/\/[^\/]*$/, "", $2); print $2 }' <<< "$lines" | sort -u |
    while IFS= read -r folder; do
      [ -d "$folder" ] || continue
      for entry in "$folder"/* "$folder"/.[!.]* "$folder"/..?*; do
        { [ -e "$entry" ] || [ -L "$entry" ]; } || continue
        [ "$entry" != "$manifest" ] || continue
        if ! awk -F'\t' -v p="$entry" '$1 == "file" && $2 == p { found = 1 } END { exit !found }' <<< "$lines"; then
          printf '%s\n' "$folder"
          break
        fi
      done
    done
}
remove_manifest() {
  local manifest=$1 lines kind path name folders=""
  [ -f "$manifest" ] || return 0
  lines=$(tac "$manifest")
  kept_files=()
  if [ "$keep_user_folders" -eq 1 ]; then
    folders=$(user_folders "$lines")
    while IFS= read -r path; do
      [ -n "$path" ] || continue
      say "  kept the sample tables in $path: the folder holds files the install did not add," \
        "which are yours and may name them"
    done <<< "$folders"
  fi
  while IFS=$'\t' read -r kind path name; do
    case $kind in
      driver)
        # odbcinst keeps a usage count per driver: one removal undoes one
        # registration, and the entry goes when no other is left.
        if has_section "$path" "$name"; then
          ODBCSYSINI=$(dirname "$path") ODBCINSTINI=$(basename "$path") odbcinst -u -d -n "$name" > /dev/null
          say "  driver \"$name\" unregistered from $path"
        fi ;;
      dsn)
        if has_section "$path" "$name"; then
          ODBCINI=$path odbcinst -u -s -h -n "$name" > /dev/null
          say "  data source $name removed from $path"
        fi ;;
      file)
        if changed_since_installed "$path" "$name"; then
          kept_files+=("$path"$'\t'"$name")
          say "  kept $path: changed since it was installed"
        elif [ -n "$folders" ] && grep -qxF "${path%/*}" <<< "$folders"; then
          kept_files+=("$path"$'\t'"$name")
        else
          rm -f "$path"
        fi ;;
      # odbcinst made the file for this installation: it goes when nothing
      # else was written into it.
      inifile) if [ -f "$path" ] && is_blank "$path"; then rm -f "$path"; fi ;;
    esac
  done <<< "$lines"
  rm -f "$manifest"
  kept_dirs=()
  while IFS= read -r path; do
    [ -n "$path" ] || continue
    rmdir "$path" 2>/dev/null || kept_dirs=("$path" "${kept_dirs[@]}")
  done < <(awk -F'\t' '$1 == "dir" { print gsub("/", "/", $2) "\t" $2 }' <<< "$lines" | sort -rn | cut -f2-)
}

# Starts a manifest in a directory that may have to be made, writing down
# first the directories an earlier installation made and left behind.
start_manifest() {
  make_dir "${manifest%/*}"
  touch "$manifest"
  for dir in "${kept_dirs[@]}"; do
    if [ -d "$dir" ] && ! recorded dir "$manifest" "$dir"; then record dir "$dir"; fi
  done
}

# --------------------------------------------------------------- machine's part

# The build's installation in the scratch directory: what goes under the
# prefix. Made by the caller, so that sudo writes nothing into the build.
stage() {
  [ -f "$build/CMakeCache.txt" ] || fail "no build in $build (configure and build the project first)"
  cmake --install "$build" --prefix "$scratch/stage" > /dev/null
  printf '%s\n' "$scratch/stage"
}

# What is there already must have been added by this script: the files
# (paths under the prefix, one a line) and the drivers' registrations.
system_check() {
  local files=$1 drivers_ini manifest="$system_manifest" rel name library description other
  drivers_ini=$(odbc_file DRIVERS)
  while IFS= read -r rel; do
    [ -n "$rel" ] || continue
    if [ -e "$prefix/$rel" ] && ! recorded file "$manifest" "$prefix/$rel"; then
      fail "$prefix/$rel exists and was not installed by this script; nothing was changed"
    fi
  done <<< "$files"
  while IFS=$'\t' read -r name library description; do
    if has_section "$drivers_ini" "$name" && ! recorded driver "$manifest" "$drivers_ini" "$name"; then
      other=$(odbcinst -q -d -n "$name" 2>/dev/null | sed -n 's/^Driver=//p') || true
      fail "a driver \"$name\" is registered in $drivers_ini already (Driver=$other), not by this installation;" \
        "nothing was changed (an installation under another prefix is removed with scripts/uninstall.sh --prefix DIR)"
    fi
  done < <(list_entries driver)
}

system_install() {
  local drivers_ini manifest="$system_manifest" rel name library description files
  drivers_ini=$(odbc_file DRIVERS)
  [ -n "$staged" ] || staged=$(stage)
  files=$(cd "$staged" && find . -type f | sed 's|^\./||' | sort)

  # Check first, change afterwards.
  while IFS=$'\t' read -r name library description; do
    grep -q "\(^\|/\)$library\$" <<< "$files" ||
      fail "the build in $build installs no $library for the driver \"$name\""
  done < <(list_entries driver)
  system_check "$files"

  if [ -f "$manifest" ]; then
    say "Removing the earlier installation under $prefix:"
    remove_manifest "$manifest"
  fi
  start_manifest
  say "Installing under $prefix:"
  while IFS= read -r rel; do
    [ -n "$rel" ] || continue
    put_file "$staged/$rel" "$prefix/$rel"
    say "  $prefix/$rel"
  done <<< "$files"

  [ -e "$drivers_ini" ] || record inifile "$drivers_ini"
  local template="$scratch/driver.ini"
  while IFS=$'\t' read -r name library description; do
    rel=$(grep -m1 "\(^\|/\)$library\$" <<< "$files")
    printf '[%s]\nDescription=%s\nDriver=%s\nSetup=%s\n' \
      "$name" "$description" "$prefix/$rel" "$prefix/$rel" > "$template"
    odbcinst -i -d -f "$template" > /dev/null
    record driver "$drivers_ini" "$name"
    say "  driver \"$name\" registered in $drivers_ini"
  done < <(list_entries driver)
}

system_uninstall() {
  if [ ! -f "$system_manifest" ]; then
    say "Nothing of the drivers is installed under $prefix."
    return 0
  fi
  say "Removing the installation under $prefix:"
  remove_manifest "$system_manifest"
}

# ------------------------------------------------------------------ user's part

# Whether a directory could be made: the nearest one above it that exists
# is writable.
can_make_dir() {
  local dir=$1
  while [ ! -d "$dir" ]; do dir=${dir%/*}; dir=${dir:-/}; done
  [ -w "$dir" ]
}

# What is there already must have been added by this script, and the user's
# files must be writable. Checked before anything is changed, the machine's
# part included, and before a build (--check).
user_checked=0
user_check() {
  local manifest="$user_manifest" dsn driver folder description keys file to
  user_checked=1
  if [ -e "$sources_ini" ]; then
    [ -w "$sources_ini" ] || fail "$sources_ini, where unixODBC keeps your data sources, is not writable; nothing was changed"
  else
    can_make_dir "$(dirname "$sources_ini")" ||
      fail "$(dirname "$sources_ini"), where unixODBC keeps your data sources, is not writable; nothing was changed"
  fi
  can_make_dir "$user_data" || fail "$user_data cannot be made (no write permission); nothing was changed"
  while IFS=$'\t' read -r dsn driver folder description keys; do
    [ -d "$root/samples/$folder" ] || fail "no folder samples/$folder for the data source $dsn"
    if has_section "$sources_ini" "$dsn" && ! recorded dsn "$manifest" "$sources_ini" "$dsn"; then
      fail "a data source $dsn is in $sources_ini already, not added by this script; nothing was changed"
    fi
    for file in "$root/samples/$folder"/*; do
      case ${file##*/} in README.md) continue ;; esac
      to="$user_data/samples/$folder/${file##*/}"
      if { [ -e "$to" ] || [ -L "$to" ]; } && ! recorded file "$manifest" "$to"; then
        fail "$to exists and was not copied by this script (or was changed since an earlier installation," \
          "whose removal kept it): move it away to install the samples; nothing was changed"
      fi
    done
  done < <(list_entries sample)
}

# The checksum a kept file was installed with, if remove_manifest kept it.
kept_checksum() {
  local entry
  for entry in "${kept_files[@]}"; do
    if [ "${entry%%$'\t'*}" = "$1" ]; then printf '%s\n' "${entry#*$'\t'}"; return 0; fi
  done
  return 1
}

user_install() {
  local manifest="$user_manifest" dsn driver folder description keys file to sum
  [ "$user_checked" -eq 1 ] || user_check

  [ -z "$home_note" ] || say "$home_note"
  if [ -f "$manifest" ]; then
    say "Removing the earlier sample data sources:"
    remove_manifest "$manifest"
  fi
  start_manifest
  say "Sample data sources for $(id -un):"
  [ -e "$sources_ini" ] || record inifile "$sources_ini"
  local template="$scratch/dsn.ini"
  while IFS=$'\t' read -r dsn driver folder description keys; do
    local data="$user_data/samples/$folder"
    for file in "$root/samples/$folder"/*; do
      case ${file##*/} in README.md) continue ;; esac
      to="$data/${file##*/}"
      # A copy the user changed is the user's data: it stays, still listed
      # with what was installed, so that removing keeps it too.
      if sum=$(kept_checksum "$to"); then
        record file "$to" "$sum"
        say "  $to stays as you changed it; the sample was not copied over it"
      else
        put_file "$file" "$to"
      fi
    done
    # The keys may name the database themselves (a workbook among the
    # copies): %DATA% stands for the copies' folder.
    keys=${keys//%DATA%/$data}
    {
      printf '[%s]\nDescription=%s\nDriver=%s\n' "$dsn" "$description" "$driver"
      case ";$keys" in *";Database="*) ;; *) printf 'Database=%s\n' "$data" ;; esac
      [ -z "$keys" ] || printf '%s\n' "$keys" | tr ';' '\n' | sed 's/^ *//; s/ *$//; /^$/d'
    } > "$template"
    odbcinst -i -s -h -f "$template" > /dev/null
    record dsn "$sources_ini" "$dsn"
    say "  $dsn (driver \"$driver\", tables in $data) added to $sources_ini"
  done < <(list_entries sample)
}

user_uninstall() {
  [ -z "$home_note" ] || say "${home_note/the sample tables go beside them/the sample tables are beside them}"
  if [ ! -f "$user_manifest" ]; then
    say "No sample data source of the drivers is installed for $(id -un) (no $user_manifest)."
    return 0
  fi
  say "Removing the sample data sources:"
  keep_user_folders=1
  remove_manifest "$user_manifest"
  keep_user_folders=0
}

# ------------------------------------------------------------------------ main

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kvinstallXXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Whether the machine's part can be done without root: the prefix (or the
# nearest directory above it that exists) and the odbcinst.ini (or its
# directory) writable.
writable_here() {
  local ini
  can_make_dir "$prefix" || return 1
  ini=$(odbc_file DRIVERS)
  if [ -e "$ini" ]; then [ -w "$ini" ]; else [ -w "$(dirname "$ini")" ]; fi
}

run_system_part() {
  if [ "$action" = uninstall ] && [ ! -f "$system_manifest" ]; then
    system_uninstall
  elif [ "$(id -u)" -eq 0 ] || writable_here; then
    "system_$action"
  else
    local args=(--prefix "$prefix" --part system) keep=()
    if [ "$action" = install ]; then
      staged=$(stage)
      chmod 755 "$scratch"
      args+=(--staged "$staged")
    else
      args=(--uninstall "${args[@]}")
    fi
    [ -z "${ODBCSYSINI-}" ] || keep+=("ODBCSYSINI=$ODBCSYSINI")
    [ -z "${ODBCINSTINI-}" ] || keep+=("ODBCINSTINI=$ODBCINSTINI")
    sudo env "${keep[@]}" "$self" "${args[@]}"
  fi
}

# Everything that can stop an installation, found before a build: what is
# in the way of the user's part and of the drivers' registrations, the
# drivers' own libraries under the prefix (the install checks every file of
# the build again), and whether the machine's part can be done at all.
check_all() {
  local libraries
  user_check
  libraries=$(list_entries driver | cut -f2 | sed "s|^|$lib_dir/|")
  system_check "$libraries"
  if [ "$(id -u)" -ne 0 ] && ! writable_here && ! command -v sudo > /dev/null; then
    fail "$prefix or $(odbc_file DRIVERS) needs root, and there is no sudo: run this as root; nothing was changed"
  fi
  [ -z "$home_note" ] || say "$home_note"
  say "Nothing is in the way of an installation under $prefix and of the sample data sources in $sources_ini."
}
# Where the build installs the libraries under the prefix (KV_INSTALL_LIBDIR).
lib_dir=lib/kestrane

case $action/$part in
  check/all) check_all ;;
  check/*) fail "--check takes no --part" ;;
  */system) "system_$action" ;;
  */user) "user_$action" ;;
  install/all)
    user_check
    run_system_part
    user_install ;;
  uninstall/all)
    user_uninstall
    run_system_part ;;
  *) fail "unknown part $part" ;;
esac
