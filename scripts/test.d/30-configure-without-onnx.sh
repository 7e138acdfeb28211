#!/usr/bin/env bash
# Configuring without ONNX Runtime must stop at configure time and say what is missing and where it
# comes from, not fail later at link time. ONNXRUNTIME_ROOT pointing at an empty folder hides every
# other source of ONNX Runtime from the configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/no-onnxruntime"
status=0
cmake -S "$root" -B "$work/build" -G Ninja -DONNXRUNTIME_ROOT="$work/no-onnxruntime" \
  -DLUMEN_BUILD_PROGRAM=OFF -DLUMEN_BUILD_TESTS=OFF -DLUMEN_BUILD_BENCH=OFF >"$work/out" 2>&1 || status=$?
# CMake wraps long messages: join the lines before looking for the words.
text=$(tr -s ' \n' ' ' <"$work/out")
failed=0
if [ "$status" -eq 0 ]; then
  echo "configure without ONNX Runtime succeeded; it must fail" >&2
  failed=1
fi
for words in "ONNX Runtime was not found" "scripts/setup" "ONNXRUNTIME_ROOT"; do
  if ! grep -qF "$words" <<<"$text"; then
    echo "configure without ONNX Runtime did not say: $words" >&2
    failed=1
  fi
done
if [ "$failed" -ne 0 ]; then
  cat "$work/out" >&2
  exit 1
fi
echo "configure without ONNX Runtime: stopped with what is missing"
