#!/usr/bin/env bash
# Builds the pelion program and the library, and runs the demonstration on
# the built-in defaults: no hardware needed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DPELION_TESTS=OFF >/dev/null
ninja -C build pelion pelion-cli >/dev/null
exec examples/loop-demo.sh build/bin/pelion
