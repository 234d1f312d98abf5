#!/usr/bin/env bash
# Builds the fuzz programs with clang in build-fuzz (only they and what they
# need, under AddressSanitizer and UndefinedBehaviorSanitizer) and runs each
# for a bounded time on a copy of its seed corpus, so that the inputs the
# fuzzer adds never land in fuzz/corpus.  Fails when an input makes a
# program fail; that input stays in build-fuzz/runs/TARGET/findings
# (once its fault is fixed, keep it in fuzz/regressions/TARGET).
#
#   PELION_FUZZ_SECONDS  seconds for each program (default 10: a minute of fuzzing in all)
#   PELION_FUZZ_TARGETS  the programs to run (default all), e.g. "script terminal"
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(${PELION_FUZZ_TARGETS:-telnet xymodem_receive zmodem_frames zmodem_receive terminal script})
seconds=${PELION_FUZZ_SECONDS:-10}

# Line tables are enough for the sanitizers' stack traces, and build in less
# time than full debug information.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DPELION_FUZZ=ON -DPELION_TESTS=OFF -DPELION_SANITIZE=ON \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
ninja -C build-fuzz "${targets[@]/%/_fuzzer}"

# Each program runs in one thread: as many at once as there are processors,
# each for its full time. A program that fails shows the end of its log.
fuzz() {  # target
  local target=$1 work=$runs/$1
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/findings"
  cp fuzz/corpus/"$target"/* "$work/corpus/"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
       build-fuzz/bin/"$target"_fuzzer -max_total_time="$seconds" -timeout=10 \
       -artifact_prefix="$work/findings/" -print_final_stats=1 "$work/corpus" >"$work/log" 2>&1; then
    { tail -n 60 "$work/log"; echo "fuzz: $target failed; the input is in $work/findings/"; } >&2
    return 1
  fi
  echo "fuzzed $target for ${seconds}s: $(grep -E '^Done' "$work/log")"
}

runs=build-fuzz/runs
jobs=$(nproc)
running=0
failed=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
