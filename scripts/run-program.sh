#!/usr/bin/env bash
# Installs what the library and the program need, builds the program and runs
# it.  The program's one line of output is the last line printed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --program
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DDICKSON_TESTS=OFF -DDICKSON_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target dickson_topology
"$build/dickson_topology"
