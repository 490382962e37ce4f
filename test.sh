#!/usr/bin/env bash
# Sets up, checks the layers, builds and runs every test: once normally and once under
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs each fuzz target for a few seconds.
# The three builds start at the same time and each one's tests follow it at once, so that no
# build's or test's slowest step leaves the other cores idle.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)
fuzz_seconds=${GORBLY_FUZZ_SECONDS:-3}

tools/check_layers.py

# The packages are installed once, before anything runs beside it.
SETUP_FOR=test tools/setup.sh --packages-only

# Runs a command with its output in a log; on failure the log is shown and the name kept.
run_logged() {
  local name=$1 log=$2
  shift 2
  if ! "$@" >"$log" 2>&1; then
    echo "== $name failed; its log ($log):" >&2
    cat "$log" >&2
    return 1
  fi
}

# Each fuzz target from an empty corpus for a few seconds; what it finds is kept to replay.
run_fuzzers() {
  local pids=() names=() i runs bad=0
  mkdir -p build-fuzz/findings
  for target in build-fuzz/*_fuzz; do
    local name
    name=$(basename "$target")
    run_logged "$name" "build-logs/$name.log" "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
      -artifact_prefix=build-fuzz/findings/"$name"- &
    pids+=($!)
    names+=("$name")
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-logs/${names[$i]}.log")
      echo "fuzz ${names[$i]}: ${runs:-?} inputs in ${fuzz_seconds} s, nothing found"
    else
      echo "fuzz ${names[$i]}: failed" >&2
      bad=1
    fi
  done
  return $bad
}

# Each build's tests start as soon as that build is done, while the others still compile: the
# sanitizer build takes longest, and the normal build's tests fill the cores meanwhile, with half
# of the parallel slots beside that compile. The sanitizer tests start when the normal ones are
# nearly done and get every slot: most of their time is the door's waits, not the cores'. The
# fuzzers wait for the last build, so that compiles do not take the seconds they have.
half=$(( jobs > 1 ? jobs / 2 : 1 ))
mkdir -p build-logs
rm -f build-logs/*.log build-logs/sanitizer-build.done
(
  run_logged "normal build" build-logs/build.log env SETUP_FOR=test tools/setup.sh build -DGORBLY_TESTS=ON || exit 2
  cd build && run_logged "tests" ../build-logs/ctest.log ctest --output-on-failure -j"$half"
) &
normal=$!
(
  built=0
  run_logged "sanitizer build" build-logs/build-asan.log env SETUP_FOR=test \
    tools/setup.sh build-asan -DGORBLY_SANITIZE=ON -DGORBLY_TESTS=ON || built=$?
  touch build-logs/sanitizer-build.done
  [ $built -eq 0 ] || exit 2
  cd build-asan && run_logged "sanitizer tests" ../build-logs/ctest-asan.log \
    env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs"
) &
asan=$!
(
  run_logged "fuzz build" build-logs/build-fuzz.log env SETUP_FOR=test BUILD_TARGET=fuzzers CXX=clang++ \
    tools/setup.sh build-fuzz -DGORBLY_FUZZ=ON -DGORBLY_TESTS=OFF || exit 2
  while [ ! -e build-logs/sanitizer-build.done ]; do sleep 0.5; done
  run_fuzzers
) &
fuzz=$!

# Exit 2: the build failed, so its tests never ran.
failed=()
outcome() {
  local code=0
  wait "$1" || code=$?
  case $code in
    0) ;;
    2) failed+=("$2 build") ;;
    *) failed+=("$3") ;;
  esac
}
outcome $normal normal tests
outcome $asan sanitizer "sanitizer tests"
outcome $fuzz fuzz fuzzers
for log in build-logs/ctest.log build-logs/ctest-asan.log; do
  [ -f "$log" ] && grep -E "tests passed|tests failed|Total Test time" "$log" | sed "s|^|$(basename "$log" .log): |"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "test.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "test.sh: all passed"
