#!/usr/bin/env bash
# Installs what is missing, builds the libFuzzer targets with clang, ASan and
# UBSan, and runs each for FUZZ_SECONDS (default 30) from the seed corpus in
# fuzz/corpus.  A crash, a sanitizer report, a failed check or an input that
# takes longer than FUZZ_TIMEOUT seconds (default 10) fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --fuzz
build=${BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDICKSON_FUZZ=ON -DDICKSON_TESTS=OFF -DDICKSON_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
. scripts/sanitizer-env.sh
# A smaller quarantine and shorter allocation stacks keep each run's memory and
# time down.  Later options win, so whatever ASAN_OPTIONS already holds (the
# caller's, or sanitizer-env.sh's defaults) still decides what it sets.
export ASAN_OPTIONS=quarantine_size_mb=64:malloc_context_size=8:$ASAN_OPTIONS
seconds=${FUZZ_SECONDS:-30}
timeout_s=${FUZZ_TIMEOUT:-10}
targets=${FUZZ_TARGETS:-$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$build/artifacts"
mkdir -p "$artifacts"
for t in $targets; do
  mkdir -p "$work/$t"
  if [ -d "fuzz/corpus/$t" ]; then cp fuzz/corpus/$t/* "$work/$t/" 2>/dev/null || true; fi
  echo "== $t: ${seconds}s"
  status=0
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout="$timeout_s" -rss_limit_mb=4096 \
    -max_len=512 -print_final_stats=1 -artifact_prefix="$artifacts/$t-" "$work/$t" \
    > "$work/$t.log" 2>&1 || status=$?
  grep -E "fuzz check failed|ERROR|runtime error|stat::" "$work/$t.log" || true
  if [ "$status" -ne 0 ]; then
    echo "fuzz target $t failed (status $status); crashing input:"
    tail -n 60 "$work/$t.log"
    for f in "$artifacts/$t-"*; do [ -e "$f" ] && { echo "$f"; od -An -tx1 "$f" | head -n 20; }; done
    exit 1
  fi
done
