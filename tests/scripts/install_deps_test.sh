#!/usr/bin/env bash
# scripts/install-deps.sh against a stand-in apt-get and dpkg-query on PATH,
# so that nothing is installed: the packages already there are not asked
# for; a package lock held by another apt-get (the daily update of a fresh
# machine) is waited for, in "apt-get update" and in "apt-get install",
# and a lock held too long fails with a message that says so; a package
# that cannot be had keeps no other from being installed, and is named.
#
# The stand-in apt-get keeps apt 2.6's locking (Debian 12): "install"
# waits for the dpkg lock as long as DPkg::Lock::Timeout says and fails at
# once without it; "update" fails at once while the lists lock is held,
# whatever that option says. Locks are flock(1) locks on files of the test.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d /tmp/kvdepstestXXXXXX)
holders=()
cleanup() {
  local pid
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir "$dir/bin"
export KV_STUB="$dir"

cat > "$dir/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
# dpkg-query -W -f=FORMAT PACKAGE: the status of the packages in $KV_STUB/installed.
p=${!#}
grep -qxF "$p" "$KV_STUB/installed" 2>/dev/null || { echo "dpkg-query: no packages found matching $p" >&2; exit 1; }
printf 'install ok installed'
EOF
cat > "$dir/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
timeout=0 args=()
while [ $# -gt 0 ]; do
  case $1 in
    -o) case $2 in DPkg::Lock::Timeout=*) timeout=${2#*=} ;; esac; shift ;;
    -*) ;;
    *) args+=("$1") ;;
  esac
  shift
done
echo "${args[*]}" >> "$KV_STUB/calls"
case ${args[0]} in
  update)
    exec 8> "$KV_STUB/lists.lock"
    flock -n 8 || { echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
                    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2; exit 100; }
    echo "Reading package lists..." ;;
  install)
    exec 9> "$KV_STUB/dpkg.lock"
    if ! flock -w "$timeout" 9; then
      echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1 (unattended-upgr)" >&2
      echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
      exit 100
    fi
    for p in "${args[@]:1}"; do
      if grep -qxF "$p" "$KV_STUB/unavailable" 2>/dev/null; then
        echo "E: Unable to locate package $p" >&2; exit 100
      fi
    done
    printf '%s\n' "${args[@]:1}" >> "$KV_STUB/installed" ;;
esac
EOF
chmod +x "$dir/bin/"*
export PATH="$dir/bin:$PATH"

fail() { printf 'FAILED: %s\n' "$*"; exit 1; }
# The packages of the main job, as install-deps.sh lists them.
main_packages=$(sed -n '/^packages=(/,/^)/p' "$root/scripts/install-deps.sh" | sed '1d;$d' | tr -s ' \n' '\n' | sed '/^$/d')

# Holds a lock file for some seconds, from another process.
hold() {
  (exec 7> "$dir/$1"; flock 7; exec sleep "$2") &
  holders+=($!)
  while ! [ -e "$dir/$1" ]; do sleep 0.1; done
  sleep 0.3
}

# Runs install-deps.sh with a fresh stand-in state; $status, $log, $seconds.
run() {
  rm -f "$dir/calls" "$dir/installed" "$dir/unavailable"
  : > "$dir/installed"
  local start=$SECONDS
  status=0
  "$root/scripts/install-deps.sh" > "$dir/log" 2>&1 || status=$?
  log=$(cat "$dir/log")
  seconds=$((SECONDS - start))
}
all_installed() { while IFS= read -r p; do grep -qxF "$p" "$dir/installed" || return 1; done <<< "$main_packages"; }

echo "-- the packages there already are not asked for"
run
[ "$status" -eq 0 ] && all_installed || fail "a plain install: $status $log"
[ "$(cat "$dir/calls")" = "update
install $(tr '\n' ' ' <<< "$main_packages" | sed 's/ $//')" ] || fail "apt-get was called as: $(cat "$dir/calls")"
status=0
: > "$dir/calls"
"$root/scripts/install-deps.sh" > "$dir/log" 2>&1 || status=$?
[ "$status" -eq 0 ] && [ ! -s "$dir/calls" ] || fail "with everything installed apt-get was called: $(cat "$dir/calls")"

echo "-- a lock held by another apt-get is waited for"
# case: lock file | seconds held
for held in "lists.lock 2" "dpkg.lock 2"; do
  set -- $held
  hold "$1" "$2"
  run
  [ "$status" -eq 0 ] && all_installed || fail "with $1 held for $2 s: status $status, $log"
  [ "$seconds" -ge $(($2 - 1)) ] || fail "with $1 held for $2 s the script did not wait ($seconds s)"
  wait
  holders=()
done

echo "-- a lock held too long: a message that says so"
hold dpkg.lock 20
hold lists.lock 20
: > "$dir/installed"
start=$SECONDS
status=0
KV_APT_LOCK_TIMEOUT=3 "$root/scripts/install-deps.sh" > "$dir/log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a lock held for good: the script succeeded"
grep -q "kept a package lock for 3 s" "$dir/log" || fail "no word of the lock: $(cat "$dir/log")"
[ $((SECONDS - start)) -lt 15 ] || fail "the script waited $((SECONDS - start)) s for a 3 s limit"
for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null || true; done
wait || true
holders=()
for bad in abc 1x -5; do
  : > "$dir/installed"
  status=0
  KV_APT_LOCK_TIMEOUT=$bad "$root/scripts/install-deps.sh" > "$dir/log" 2>&1 || status=$?
  [ "$status" -eq 2 ] && grep -q "KV_APT_LOCK_TIMEOUT must be a number" "$dir/log" ||
    fail "KV_APT_LOCK_TIMEOUT=$bad: status $status, $(cat "$dir/log")"
done

echo "-- a package that cannot be had keeps no other from being installed"
rm -f "$dir/installed"
: > "$dir/installed"
echo unixodbc-dev > "$dir/unavailable"
status=0
"$root/scripts/install-deps.sh" > "$dir/log" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "an unavailable package: status $status"
grep -q "could not be installed: unixodbc-dev$" "$dir/log" || fail "the package is not named: $(cat "$dir/log")"
[ "$(grep -vxF unixodbc-dev <<< "$main_packages" | sort)" = "$(sort "$dir/installed")" ] ||
  fail "the other packages were not installed: $(cat "$dir/installed")"
echo "install-deps.sh waits for the package locks and installs what it can"
