#!/usr/bin/env bash
# Fuzzes, for a bounded time each (60 s by default, LUMEN_FUZZ_SECONDS to change), in one clang build
# with AddressSanitizer and UndefinedBehaviorSanitizer:
#   script_file, appearance  the readers of the script files and of appearance.json (a broken round
#                            trip fails too)
#   channel                  the command channel's message handling over the test shell: message
#                            reading, depth limit, permission check, built-in plugin arguments, the
#                            program's own dispatcher with its commands over a real AppState, and the
#                            exception guard (a message answered other than once, or a log record that
#                            is not one bounded line, fails too)
# Fails on a crash or a sanitizer report.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${LUMEN_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${LUMEN_FUZZ_SECONDS:-60}
# The dispatcher needs the whole of the program below the GTK shell, voice tracking and with it the
# speech engine (core/) included: ONNX Runtime is taken from third_party/ as scripts/build does.
components="common;config;shell;core;desktop;state;store;pacer;runtime;mic;voice;overlay;updater;lib;tests;fuzz"
onnx_args=()
if [ -d "$root/third_party/onnxruntime/include" ]; then
  onnx_args=(-DONNXRUNTIME_ROOT="$root/third_party/onnxruntime")
fi
sanitize="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# target, longest input, dictionary (- for none). The channel's length covers a message nested past
# the depth limit with its envelope.
targets=(
  "script_file 4096 -"
  "appearance 4096 -"
  "channel 8192 $root/tests/fuzz/channel.dict"
)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMEN_FUZZ=ON \
  -DLUMEN_BUILD_BENCH=OFF -DLUMEN_BUILD_PROGRAM=OFF \
  -DLUMEN_COMPONENTS="$components" "${onnx_args[@]}" \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" >/dev/null
cmake --build "$build" --target script_file_fuzz appearance_fuzz channel_fuzz

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
failed=0
for entry in "${targets[@]}"; do
  read -r target max_len dict <<<"$entry"
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  log="$build/fuzz-$target.log"
  dict_arg=()
  [ "$dict" = "-" ] || dict_arg=(-dict="$dict")
  echo "fuzz: $target for ${seconds}s"
  status=0
  "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$max_len" "${dict_arg[@]}" -print_final_stats=1 -artifact_prefix="$build/fuzz-$target-" \
    "$corpus" "$root/tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || grep -qE "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:" "$log"; then
    echo "fuzz: $target FAILED (exit $status); see $log"
    tail -40 "$log"
    failed=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$log" | tail -2
  fi
done
exit "$failed"
