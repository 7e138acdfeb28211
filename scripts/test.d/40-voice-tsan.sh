#!/usr/bin/env bash
# The task runtime, microphone capture and voice tracking tests again under ThreadSanitizer, in a build
# folder of their own with only the components they need. Any report about our code fails the run;
# voice-tsan.supp holds the few that lie wholly inside uninstrumented third-party libraries.
# LUMEN_TSAN_BUILD_DIR names another build folder (one per engineer on a shared tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${LUMEN_TSAN_BUILD_DIR:-$root/build-tsan-voice}"
onnx_args=()
if [ -d "$root/third_party/onnxruntime/include" ]; then
  onnx_args=(-DONNXRUNTIME_ROOT="$root/third_party/onnxruntime")
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMEN_SANITIZER=thread \
  -DLUMEN_BUILD_PROGRAM=OFF -DLUMEN_BUILD_BENCH=OFF \
  -DLUMEN_COMPONENTS="common;core;shell;desktop;state;store;pacer;overlay;runtime;mic;voice;updater;lib;tests" "${onnx_args[@]}" >/dev/null
targets=(runtime_tests mic_tests)
cmake --build "$build" --target "${targets[@]}"
# The voice tests exist only when the speech engine was found.
# (The list is read whole first: grep -q closing the pipe early would fail the pipeline under pipefail.)
known_targets=$(cmake --build "$build" --target help)
if grep -q '^voice_tests:' <<<"$known_targets"; then
  cmake --build "$build" --target voice_tests
  targets+=(voice_tests)
fi

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$root/scripts/test.d/voice-tsan.supp"
status=0
for t in "${targets[@]}"; do
  bin=$(find "$build/tests" -type f -name "$t" -perm -u+x | head -n 1)
  echo "== $t (ThreadSanitizer)"
  # Each binary once as a whole, so threads of one test meet the next test's as well.
  if ! timeout 900 "$bin" --gtest_brief=1; then
    status=1
  fi
done
# Overlapping preparations once more, many times over: their order must not depend on how the task
# pool's threads are scheduled.
if [[ " ${targets[*]} " == *" voice_tests "* ]]; then
  bin=$(find "$build/tests" -type f -name voice_tests -perm -u+x | head -n 1)
  echo "== voice_tests, overlapping preparations repeated (ThreadSanitizer)"
  if ! timeout 900 "$bin" --gtest_brief=1 --gtest_repeat=10 \
      --gtest_filter='VoiceWithoutMicrophone.Overlapping*:VoiceWithoutMicrophone.ARequestOvertaken*:VoiceWithoutMicrophone.QuickSwitching*'; then
    status=1
  fi
fi
exit $status
