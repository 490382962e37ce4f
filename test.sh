#!/usr/bin/env bash
# Sets up, checks the layers, builds and runs every test: once normally and once under
# AddressSanitizer and UndefinedBehaviorSanitizer, then runs each fuzz target for a few seconds.
# The three builds run at the same time, and so do the two test runs, so that no build's or
# test's slowest step leaves the other cores idle.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
fuzz_seconds=${GORBLY_FUZZ_SECONDS:-3}

tools/check_layers.py

# The packages are installed (once, before anything runs beside it) by the first setup.
SETUP_FOR=test BUILD_TARGET=gorblykit tools/setup.sh build -DGORBLY_TESTS=ON

# Runs a command with its output in a log; on failure the log is shown and the name kept.
failed=()
run_logged() {
  local name=$1 log=$2
  shift 2
  if ! "$@" >"$log" 2>&1; then
    echo "== $name failed; its log ($log):" >&2
    cat "$log" >&2
    return 1
  fi
}

mkdir -p build-logs
run_logged "normal build" build-logs/build.log env SETUP_FOR=test tools/setup.sh build -DGORBLY_TESTS=ON &
normal=$!
run_logged "sanitizer build" build-logs/build-asan.log env SETUP_FOR=test \
  tools/setup.sh build-asan -DGORBLY_SANITIZE=ON -DGORBLY_TESTS=ON &
asan=$!
run_logged "fuzz build" build-logs/build-fuzz.log env SETUP_FOR=test BUILD_TARGET=fuzzers CXX=clang++ \
  tools/setup.sh build-fuzz -DGORBLY_FUZZ=ON -DGORBLY_TESTS=OFF &
fuzz=$!
wait $normal || failed+=("normal build")
wait $asan || failed+=("sanitizer build")
wait $fuzz || failed+=("fuzz build")
if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]}" >&2
  exit 1
fi

# Both test runs share the cores; each gets half of the parallel slots.
half=$(( jobs > 1 ? jobs / 2 : 1 ))
(cd build && run_logged "tests" ../build-logs/ctest.log ctest --output-on-failure -j"$half") &
normal=$!
(cd build-asan && run_logged "sanitizer tests" ../build-logs/ctest-asan.log \
  env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$half") &
asan=$!

# Each fuzz target from an empty corpus for a few seconds; what it finds is kept to replay.
fuzz_pids=()
fuzz_names=()
mkdir -p build-fuzz/findings
for target in build-fuzz/*_fuzz; do
  name=$(basename "$target")
  run_logged "$name" "build-logs/$name.log" "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    -artifact_prefix=build-fuzz/findings/"$name"- &
  fuzz_pids+=($!)
  fuzz_names+=("$name")
done
for i in "${!fuzz_pids[@]}"; do
  if wait "${fuzz_pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-logs/${fuzz_names[$i]}.log")
    echo "fuzz ${fuzz_names[$i]}: ${runs:-?} inputs in ${fuzz_seconds} s, nothing found"
  else
    failed+=("${fuzz_names[$i]}")
  fi
done

wait $normal || failed+=("tests")
wait $asan || failed+=("sanitizer tests")
for log in build-logs/ctest.log build-logs/ctest-asan.log; do
  [ -f "$log" ] && grep -E "tests passed|tests failed|Total Test time" "$log" | sed "s|^|$(basename "$log" .log): |"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "test.sh: all passed"
