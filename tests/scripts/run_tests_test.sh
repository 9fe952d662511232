#!/usr/bin/env bash
# scripts/run-tests.sh in a tree of stand-ins, so that nothing is installed
# or built: a copy of the script beside stand-in scripts (the package
# install, the layer check, the install check), with a stand-in cmake that
# "builds" two test binaries and three fuzz targets and a ctest that reports
# three tests. It checks the verdict: every phase runs whatever the earlier
# ones gave, a failed package install or build counts once, a build that
# fails runs none of its tests; and the fuzz targets share one time budget,
# running as many at once as there are jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d /tmp/kvruntestsXXXXXX)
trap 'rm -rf "$dir"' EXIT
fake="$dir/tree"
mkdir -p "$fake/scripts" "$dir/bin"
cp "$root/scripts/run-tests.sh" "$fake/scripts/"
export KV_FAKE="$dir"

printf '#!/bin/sh\nexit "${FAKE_DEPS:-0}"\n' > "$fake/scripts/install-deps.sh"
printf 'import sys\nsys.exit(0)\n' > "$fake/scripts/check-layers.py"
printf '#!/bin/sh\nexit "${FAKE_INSTALL:-0}"\n' > "$fake/scripts/check-install.sh"
cat > "$dir/bin/cmake" <<'STUB'
#!/usr/bin/env bash
# cmake -S SRC -B DIR ... configures; cmake --build DIR ... makes the programs.
[ "${FAKE_CMAKE:-0}" -eq 0 ] || { echo "CMake Error: the stand-in fails"; exit 1; }
[ "$1" = --build ] || exit 0
out=$2
mkdir -p "$out/tests/a" "$out/tests/b" "$out/fuzz"
printf '#!/bin/sh\necho "a passed"\n' > "$out/tests/a/a_tests"
printf '#!/bin/sh\necho "b passed"\n' > "$out/tests/b/b_tests"
for name in one two three; do
  cat > "$out/fuzz/${name}_fuzz" <<'FUZZ'
#!/usr/bin/env bash
# Writes down its time and when it starts and ends, for the test to read.
# It ends only once another target runs beside it, or once all three have
# started: the script runs two at once whenever it starts the second
# before the first ends, however busy the machine (the wait is bounded, for
# a script that would run them one after the other).
for arg; do case $arg in -max_total_time=*) echo "${arg#*=}" >> "$KV_FAKE/fuzz.times" ;; esac; done
echo + >> "$KV_FAKE/fuzz.runs"
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
  started=$(grep -c '^+$' "$KV_FAKE/fuzz.runs")
  ended=$(grep -c '^-$' "$KV_FAKE/fuzz.runs" || true)
  if [ $((started - ended)) -ge 2 ] || [ "$started" -ge 3 ]; then break; fi
  sleep 0.05
done
echo - >> "$KV_FAKE/fuzz.runs"
echo "Done 1000 runs"
FUZZ
done
chmod +x "$out/tests/a/a_tests" "$out/tests/b/b_tests" "$out/fuzz/"*
STUB
printf '#!/bin/sh\necho "100%% tests passed, 0 tests failed out of 3"\n' > "$dir/bin/ctest"
chmod +x "$fake/scripts/"*.sh "$dir/bin/"*
export PATH="$dir/bin:$PATH"

fail() { printf 'FAILED: %s\n' "$*"; exit 1; }

# case: FAKE_DEPS FAKE_CMAKE FAKE_INSTALL | the verdict
#   builds pass: 3 CTest tests and 2 binaries a build, 3 fuzz targets
cases=(
  "0 0 0|15 passed, 0 failed"
  "1 0 0|15 passed, 1 failed"
  "1 0 77|14 passed, 1 failed"
  "0 1 0|2 passed, 3 failed"
  "1 1 1|1 passed, 5 failed"
)
for entry in "${cases[@]}"; do
  read -r deps cmake install <<< "${entry%%|*}"
  wanted=${entry#*|}
  rm -rf "$fake"/build* "$dir/fuzz.times" "$dir/fuzz.runs"
  status=0
  FAKE_DEPS=$deps FAKE_CMAKE=$cmake FAKE_INSTALL=$install CMAKE_BUILD_PARALLEL_LEVEL=2 KV_FUZZ_SECONDS=30 \
    "$fake/scripts/run-tests.sh" > "$dir/log" 2>&1 || status=$?
  what="packages $deps, cmake $cmake, install check $install"
  [ "$(tail -n 1 "$dir/log")" = "$wanted" ] || fail "$what: the verdict is $(tail -n 1 "$dir/log"), not $wanted:
$(cat "$dir/log")"
  case $wanted in
    *" 0 failed") [ "$status" -eq 0 ] || fail "$what: exit status $status" ;;
    *) [ "$status" -ne 0 ] || fail "$what: exit status 0" ;;
  esac
  # Every phase ran, and its time is shown.
  for heading in "== packages" "== layers" "== build" "== build with AddressSanitizer" "== fuzz build" \
                 "== install from a fresh clone"; do
    grep -q "^$heading" "$dir/log" || fail "$what: no phase $heading:
$(cat "$dir/log")"
  done
  grep -q "^  in all  *[0-9]* s$" "$dir/log" || fail "$what: no times of the phases"
  [ "$deps" -eq 0 ] || grep -qx "  installing the packages" "$dir/log" || fail "$what: the failed install is not named"
  if [ "$cmake" -eq 0 ]; then
    # Three targets, two at a time, share 30 s: 20 s each.
    [ "$(sort -u "$dir/fuzz.times")" = 20 ] || fail "$what: the fuzz targets ran for $(cat "$dir/fuzz.times") s"
    [ "$(wc -l < "$dir/fuzz.times")" -eq 3 ] || fail "$what: $(wc -l < "$dir/fuzz.times") fuzz targets ran"
    most=$(awk '/\+/ { n++ } /-/ { n-- } n > most { most = n } END { print most }' "$dir/fuzz.runs")
    [ "$most" -eq 2 ] || fail "$what: $most fuzz targets ran at once, not 2"
  elif grep -q "^== tests" "$dir/log"; then
    fail "$what: tests ran after a failed build"
  fi
done
echo "run-tests.sh runs every phase, counts each failure once and shares the fuzz time"
