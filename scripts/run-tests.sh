#!/usr/bin/env bash
# Installs what is missing, builds the library, program, tests and benchmarks,
# and runs every test.  Extra arguments go to CMake's configure step after the
# defaults, so they can override them (e.g. -DDICKSON_BENCH=OFF).  Tests and
# benchmarks are switched on explicitly: the build dir may have been configured
# without them by run-program.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DDICKSON_TESTS=ON -DDICKSON_BENCH=ON "$@"
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
