#!/usr/bin/env bash
# Builds the pelion program and the library, and runs the demonstration on
# the built-in defaults: two hosts with simulated modems log in and send
# files both ways; no hardware needed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DPELION_TESTS=OFF >/dev/null
ninja -C build pelion pelion-cli >/dev/null
exec build/bin/pelion demo
