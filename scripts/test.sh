#!/usr/bin/env bash
# Builds Pelion and runs every unit, integration and interoperation test,
# then builds again with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the tests once more, then with ThreadSanitizer runs the tests where
# the ports' threads work beside the caller, and last runs the fuzz programs
# for a minute.
#
# Each build is configured with every option it depends on, so that a build
# directory configured otherwise before (scripts/demo.sh turns the tests
# off) is set right; a pass that finds no test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

configure() {  # build-dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DPELION_TESTS=ON -DPELION_SANITIZE=OFF -DPELION_TSAN=OFF "$@" >/dev/null
}

# Most tests wait on lines, peers and clocks rather than the processor:
# twice as many at once as there are processors, unless PARALLEL says
# otherwise.  (More at once leaves fewer processors idle, but some timed
# tests then miss their time.)
# ctest starts first the tests that took longest in the build directory's
# last run; a directory without times of its own (a sanitizer build on a
# fresh clone) takes the normal build's, so that its long tests do not
# start last.
check() {  # build-dir, extra ctest arguments...
  local dir=$1; shift
  local costs=Testing/Temporary/CTestCostData.txt
  if [ ! -e "$dir/$costs" ] && [ -e "build/$costs" ]; then
    mkdir -p "$dir/Testing/Temporary"
    cp "build/$costs" "$dir/$costs"
  fi
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j "${PARALLEL:-$((2 * jobs))}" "$@")
}

run() {  # build-dir, extra cmake arguments...
  configure "$@"
  ninja -C "$1"
  check "$1"
}

# Line tables are enough for the tests' reports and stack traces, and
# build in less time than full debug information.
run build "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
if [ "${PELION_SKIP_SANITIZERS:-0}" != 1 ]; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run build-sanitize -DPELION_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
  # With -O1 the ThreadSanitizer build takes less time.
  configure build-tsan -DPELION_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1"
  ninja -C build-tsan platform_tests platform_backend_tests platform_backend_child \
    platform_modem_tests platform_rfc2217_tests library_tests
  # Any report fails the test it came from.
  # The instrumented tests use the processor several times over: one at a
  # time per processor, so that the paced and the timed ones keep to time.
  # The platform's tests, and the library's transfers, modem dialling and
  # terminal over cables, simulated modems, pseudo-terminals and network
  # ports (the build's library tests are only those).
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 PARALLEL=$jobs
  check build-tsan -L '^(platform|concurrent)$'
  unset TSAN_OPTIONS PARALLEL
fi
scripts/fuzz.sh
