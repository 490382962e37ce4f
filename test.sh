#!/usr/bin/env bash
# Sets up, builds and runs every test: once normally and once under AddressSanitizer
# and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
SETUP_FOR=test tools/setup.sh build -DGORBLY_TESTS=ON
(cd build && ctest --output-on-failure -j"$(nproc)")
SETUP_FOR=test tools/setup.sh build-asan -DGORBLY_SANITIZE=ON -DGORBLY_TESTS=ON
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$(nproc)")
