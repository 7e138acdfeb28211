#!/usr/bin/env bash
# The updater's tests again under AddressSanitizer and UndefinedBehaviorSanitizer: the manifest, the
# signature and the package reader all take bytes from the network.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-asan-updater"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMEN_SANITIZER="address,undefined" \
  -DLUMEN_BUILD_PROGRAM=OFF -DLUMEN_BUILD_BENCH=OFF \
  -DLUMEN_COMPONENTS="common;shell;desktop;store;overlay;runtime;updater;tests" >/dev/null
cmake --build "$build" --target updater_tests updater_test_program
export ASAN_OPTIONS="detect_leaks=1 halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
echo "== updater_tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
timeout 900 "$build/tests/updater/updater_tests" --gtest_brief=1
