#!/usr/bin/env bash
# Fuzzes the command channel's message handling (message reading, depth limit, permission check,
# built-in plugin arguments, dispatch and the exception guard, over the test shell) for a bounded time
# (60 s by default, LUMEN_FUZZ_SECONDS to change), in its own clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer. Fails on a crash, a sanitizer report, a message answered other than once,
# or a log record that is not one bounded line.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LUMEN_CHANNEL_FUZZ_BUILD_DIR:-$root/build-fuzz-channel}
seconds=${LUMEN_FUZZ_SECONDS:-60}
sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMEN_FUZZ=ON \
  -DLUMEN_BUILD_BENCH=OFF -DLUMEN_BUILD_PROGRAM=OFF \
  -DLUMEN_COMPONENTS="common;config;shell;tests;fuzz" \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" >/dev/null
cmake --build "$build" --target channel_fuzz

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
corpus="$build/fuzz-corpus/channel"
mkdir -p "$corpus"
log="$build/fuzz-channel.log"
echo "fuzz: channel for ${seconds}s"
status=0
# -max_len covers a message nested past the depth limit with its envelope.
"$build/tests/fuzz/channel_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=8192 -dict="$root/tests/fuzz/channel.dict" -print_final_stats=1 \
  -artifact_prefix="$build/fuzz-channel-" "$corpus" "$root/tests/fuzz/corpus/channel" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -qE "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:" "$log"; then
  echo "fuzz: channel FAILED (exit $status); see $log"
  tail -40 "$log"
  exit 1
fi
grep -E "stat::number_of_executed_units|cov:" "$log" | tail -2
