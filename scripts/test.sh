#!/usr/bin/env bash
# Builds Pelion and runs every unit, integration and interoperation test,
# then builds again with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the tests once more, and last runs the fuzz programs for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

run() {  # build-dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

run build
if [ "${PELION_SKIP_SANITIZERS:-0}" != 1 ]; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run build-sanitize -DPELION_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
fi
scripts/fuzz.sh
