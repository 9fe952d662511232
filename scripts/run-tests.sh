#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine with what the build and the tests need,
# then runs every check and ends with one verdict line, "N passed, M
# failed". This is what CI runs. The phases, each run whatever the earlier
# ones gave (a failed package install included: the phases then run with
# what is there):
#   - the packages (scripts/install-deps.sh --tests);
#   - the layer check of the includes;
#   - the build with every test, run through CTest and then each test binary
#     once as a whole;
#   - the same under AddressSanitizer and UndefinedBehaviorSanitizer (the
#     libraries and the tests: no benchmark programs);
#   - the libFuzzer targets of the parsers, which share one time budget
#     (KV_FUZZ_SECONDS, default 240: the phase's time, the targets running
#     side by side as the build's jobs do, each given an even share);
#   - the install check: the main job of a fresh clone, then a new shell
#     that finds the drivers and the sample data source without any
#     environment variable, then the uninstall (scripts/check-install.sh).
# Every CTest test, test binary, fuzz target and check counts once in the
# verdict (a skipped install check not at all); a package install or a
# build that fails counts as one failure, and a build's tests then do not
# run. Before the verdict come the times the phases took.
# CMAKE_BUILD_PARALLEL_LEVEL, when set, is the number of jobs of the builds,
# of CTest and of the runs side by side (default: the CPUs).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
case $jobs in ''|*[!0-9]*|0) echo "CMAKE_BUILD_PARALLEL_LEVEL must be a number of jobs, not '$jobs'"; exit 2 ;; esac
fuzz_seconds=${KV_FUZZ_SECONDS:-240}
case $fuzz_seconds in ''|*[!0-9]*) echo "KV_FUZZ_SECONDS must be a number of seconds, not '$fuzz_seconds'"; exit 2 ;; esac
passed=0
failed=0
failures=()

pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); failures+=("$1"); }
# Runs a command as one check.
check() {
  local name=$1
  shift
  if "$@"; then pass; else fail "$name"; fi
}

# The time each phase took, shown before the verdict.
phase_names=() phase_seconds=() phase_started=
phase() {
  local now=$SECONDS
  if [ -n "$phase_started" ]; then phase_seconds+=($((now - phase_started))); fi
  phase_started=$now
  if [ $# -gt 0 ]; then
    phase_names+=("$1")
    echo "== $1"
  fi
}

# Runs checks side by side, at most $jobs at a time: start_check NAME SHOW
# COMMAND... starts one in the background (SHOW is "all" to show its whole
# output, or "tail" to show its last two lines when it passes and all of it
# when it fails), finish_checks waits for every one. Each output is shown
# whole when its check ends.
declare -A check_name=() check_log=() check_show=()
reap_check() {
  local pid= status=0
  wait -n -p pid || status=$?
  [ -n "$pid" ] || return 1
  echo "-- ${check_name[$pid]}"
  if [ "$status" -eq 0 ] && [ "${check_show[$pid]}" = tail ]; then
    tail -n 2 "${check_log[$pid]}"
  else
    cat "${check_log[$pid]}"
  fi
  if [ "$status" -eq 0 ]; then pass; else fail "${check_name[$pid]}"; fi
  rm -f "${check_log[$pid]}"
  unset "check_name[$pid]" "check_log[$pid]" "check_show[$pid]"
}
start_check() {
  local name=$1 show=$2 log
  shift 2
  while [ "${#check_name[@]}" -ge "$jobs" ]; do reap_check; done
  log=$(mktemp)
  "$@" > "$log" 2>&1 &
  check_name[$!]=$name
  check_log[$!]=$log
  check_show[$!]=$show
}
finish_checks() { while [ "${#check_name[@]}" -gt 0 ]; do reap_check; done; }

# Runs CTest in a build and counts its tests from its summary line.
run_ctest() {
  local build=$1 log
  log=$(mktemp)
  (cd "$build" && ctest --output-on-failure -j"$jobs") 2>&1 | tee "$log"
  local summary
  summary=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [ -z "$summary" ]; then
    fail "ctest in $build (no summary)"
    return
  fi
  local bad total
  bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<< "$summary")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<< "$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  [ "$bad" -eq 0 ] || failures+=("$bad CTest tests in $(basename "$build")")
}

# Runs each test binary of a build once as a whole, in the directory CTest
# runs it in. CTest gives every test a process of its own, which would hide
# state that one test leaves behind for the next.
run_whole_binaries() {
  local build=$1 binary
  for binary in $(find "$build/tests" -name '*_tests' -type f -executable | sort); do
    start_check "$(basename "$build")/$(basename "$binary") as a whole" all \
      bash -c 'cd "$(dirname "$1")" && "./$(basename "$1")" --gtest_brief=1' _ "$binary"
  done
  finish_checks
}

# Configures and builds (the targets given after --target, else all); a
# failure counts once.
build() {
  local dir=$1 targets=()
  shift
  local args=()
  while [ $# -gt 0 ]; do
    if [ "$1" = --target ]; then targets=(--target "$2"); shift; else args+=("$1"); fi
    shift
  done
  if cmake -S "$root" -B "$dir" "${args[@]}" && cmake --build "$dir" -j"$jobs" "${targets[@]}"; then
    return 0
  fi
  fail "build in $(basename "$dir")"
  echo "The build in $dir failed: its tests were not run."
  return 1
}

# intercept_tls_get_addr=0: the sanitizer runtime of GCC 12 takes a
# thread-local block of a library loaded later (a driver and what it loads)
# that malloc placed 16 bytes into a page for a block with a header before
# it, reads a start and a size from the allocator's own bytes there, and
# its leak check then dies scanning that range ("Tracer caught signal 11").
# The blocks stay reachable without it: glibc's vector of them hangs off the
# thread's static TLS, which the leak check scans.
sanitizers=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
# The builds keep line tables only (-g1): the file and line of every frame,
# all a failure report or a sanitizer's stack needs, for about a third less
# compile time than full debug information.
release_flags=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
debug_flags=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)

phase packages
if ! "$root/scripts/install-deps.sh" --tests; then
  fail "installing the packages"
  echo "Installing the packages failed: every phase below still runs, with what is there."
fi

phase layers
check "layer check" /usr/bin/python3 "$root/scripts/check-layers.py" "$root"

phase "build"
if build "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${release_flags[@]}" \
     -DKV_BUILD_BENCH=ON -DKV_WERROR=ON; then
  phase "tests"
  run_ctest "$root/build"
  run_whole_binaries "$root/build"
fi

phase "build with AddressSanitizer and UndefinedBehaviorSanitizer"
if build "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug "${debug_flags[@]}" -DKV_SANITIZE=ON -DKV_WERROR=ON \
     -DKV_BUILD_BENCH=OFF; then
  phase "tests with AddressSanitizer and UndefinedBehaviorSanitizer"
  # The same tests take about the same shares of the time under the
  # sanitizers: CTest starts the longest first when it knows what each took.
  costs=Testing/Temporary/CTestCostData.txt
  if [ -f "$root/build/$costs" ] && [ ! -f "$root/build-asan/$costs" ]; then
    mkdir -p "$(dirname "$root/build-asan/$costs")"
    cp "$root/build/$costs" "$root/build-asan/$costs"
  fi
  export "${sanitizers[@]}"
  run_ctest "$root/build-asan"
  run_whole_binaries "$root/build-asan"
  unset ASAN_OPTIONS UBSAN_OPTIONS
fi

phase "fuzz build (libFuzzer)"
if CC=clang CXX=clang++ build "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     "${release_flags[@]}" -DKV_FUZZ=ON -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF -DKV_WERROR=ON \
     --target kv_fuzz_targets; then
  phase "fuzz the parsers"
  # The targets share the budget: as many run at once as the build had
  # jobs, each for an even share of it (at least 5 s). A clean run shows
  # its last two lines; a crash shows the fuzzer's whole report (the input,
  # the stack, the sanitizer's summary) and keeps the input in build-fuzz/.
  fuzzers=("$root"/build-fuzz/fuzz/*_fuzz)
  if [ -x "${fuzzers[0]}" ]; then
    share=$((fuzz_seconds * jobs / ${#fuzzers[@]}))
    [ "$share" -ge 5 ] || share=5
    echo "${#fuzzers[@]} targets, $jobs at a time, $share s each"
    for fuzzer in "${fuzzers[@]}"; do
      # The cases a target keeps (fuzz/corpus/<name>) are its seeds; what
      # the run finds goes to a folder of its own, never into the tree.
      corpus=()
      if [ -d "$root/fuzz/corpus/$(basename "$fuzzer")" ]; then
        found="$root/build-fuzz/found/$(basename "$fuzzer")"
        mkdir -p "$found"
        corpus=("$found" "$root/fuzz/corpus/$(basename "$fuzzer")")
      fi
      start_check "fuzz target $(basename "$fuzzer")" tail \
        "$fuzzer" -max_total_time="$share" -max_len=4096 -print_final_stats=0 -artifact_prefix="$root/build-fuzz/" \
        "${corpus[@]}"
    done
    finish_checks
  else
    fail "the fuzz build made no fuzz target"
  fi
fi

phase "install from a fresh clone, then a new shell, then uninstall"
"$root/scripts/check-install.sh"
case $? in
  0) pass ;;
  77) ;;
  *) fail "install check" ;;
esac
phase

echo
echo "Time of each phase:"
for i in "${!phase_names[@]}"; do
  printf '  %-62s %5d s\n' "${phase_names[$i]}" "${phase_seconds[$i]}"
done
printf '  %-62s %5d s\n' "in all" "$SECONDS"
if [ "$failed" -ne 0 ]; then
  echo "Failed:"
  printf '  %s\n' "${failures[@]}"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
