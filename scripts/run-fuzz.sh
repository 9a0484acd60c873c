#!/usr/bin/env bash
# Installs what is missing, builds the libFuzzer targets with clang, ASan and
# UBSan, and fuzzes each target from a copy of its seed corpus in fuzz/corpus
# (nothing is written into fuzz/corpus).
#
#   scripts/run-fuzz.sh
#       CI's fuzzing: each target for a fixed number of inputs from a fixed
#       seed (ci_table below), with address randomisation off.  The same
#       commit explores the same inputs and gives the same result every time,
#       given the same kernel and Debian packages (they place the shared
#       libraries), the same checkout path (the sanitizers build source paths
#       into the executables) and no input near FUZZ_TIMEOUT (a slower
#       machine may take longer than that).
#   scripts/run-fuzz.sh --random SECONDS [WORKERS]
#       Longer fuzzing: each target for SECONDS with a random seed and address
#       randomisation on, in WORKERS parallel processes (default 1).
#
# Environment:
#   FUZZ_TARGETS  the targets to run (default: one per fuzz/fuzz_*.cpp)
#   FUZZ_SEED, FUZZ_RUNS
#                 the seed and the run count of every target, in place of
#                 ci_table's (CI's fuzzing only)
#   FUZZ_TIMEOUT  seconds one input may take (default 10)
#   BUILD_DIR     the build directory (default build-fuzz); failing inputs are
#                 kept in its artifacts/ directory
# A crash, a sanitizer report, a failed check or an input that takes longer
# than FUZZ_TIMEOUT seconds fails the run; the log then names the input and
# gives the command that runs it again.
set -euo pipefail
cd "$(dirname "$0")/.."

# CI's seed and run count per target.  The run counts give each target
# between half a minute and a minute on one core, about three minutes in all.
ci_table='
fuzz_algebra   1  8000
fuzz_charge    1  10000
fuzz_graph     1  40000
fuzz_phase     1  120000
fuzz_topology  1  4000
'

usage() { echo "usage: $0 [--random SECONDS [WORKERS]]" >&2; exit 2; }
mode=ci
if [ "$#" -gt 0 ]; then
  [ "$1" = --random ] && [ "$#" -ge 2 ] && [ "$#" -le 3 ] || usage
  mode=random seconds=$2 workers=${3:-1}
  [[ $seconds =~ ^[1-9][0-9]*$ && $workers =~ ^[1-9][0-9]*$ ]] || usage
fi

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
timeout_s=${FUZZ_TIMEOUT:-10}
targets=${FUZZ_TARGETS:-$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')}
artifacts="$build/artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What the engine computes, and so which inputs reach new code, depends on the
# addresses of the shared libraries, the heap and the stack.  CI's fuzzing
# therefore fixes them: address randomisation off, the stack size limit that
# places the libraries (Debian's default), an environment of only the
# sanitizer settings, and a command line that is the same wherever the
# checkout, the build and the temporary directory lie (each target runs in its
# own work directory, through links to its executable and to the artifacts).
# It also leaves out what libFuzzer does by the clock or in the file system's
# order: the seed inputs are a sorted list rather than a directory, and the
# corpus is never reread and the allocator's caches never purged.
if [ "$mode" = ci ]; then ulimit -S -s 8192 2> /dev/null || true; fi
arch=$(uname -m)
sanitizer_env=()
for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS ASAN_SYMBOLIZER_PATH UBSAN_SYMBOLIZER_PATH; do
  if [ -n "${!v:-}" ]; then sanitizer_env+=("$v=${!v}"); fi
done
no_aslr=(setarch "$arch" -R)
# Some containers forbid turning address randomisation off for one process;
# it may still be off for the whole machine.
if ! "${no_aslr[@]}" true 2> /dev/null; then
  no_aslr=()
  if [ "$(cat /proc/sys/kernel/randomize_va_space 2> /dev/null)" != 0 ]; then
    echo "run-fuzz.sh: WARNING: setarch cannot turn address randomisation off here, so" \
         "CI's fuzzing may explore other inputs than it does elsewhere" >&2
  fi
fi
fixed_run=(env -i "${sanitizer_env[@]}" "${no_aslr[@]}")
common=(-timeout="$timeout_s" -rss_limit_mb=4096 -max_len=512 -print_final_stats=1)

for t in $targets; do
  dir="$work/$t"
  mkdir -p "$dir/seeds" "$dir/corpus"
  ln -s "$(cd "$build/fuzz" && pwd)/$t" "$dir/$t"
  ln -s "$(cd "$artifacts" && pwd)" "$dir/artifacts"
  if [ -d "fuzz/corpus/$t" ]; then cp fuzz/corpus/$t/* "$dir/seeds/" 2> /dev/null || true; fi
  if [ "$mode" = ci ]; then
    read -r seed runs < <(awk -v t="$t" '$1 == t { print $2, $3 }' <<< "$ci_table") || true
    seed=${FUZZ_SEED:-${seed:-}} runs=${FUZZ_RUNS:-${runs:-}}
    if [ -z "$seed" ] || [ -z "$runs" ]; then
      echo "run-fuzz.sh: no seed and run count for $t in ci_table" >&2
      exit 1
    fi
    cmd=("${fixed_run[@]}" "./$t" -seed="$seed" -runs="$runs" -reload=0
         -purge_allocator_interval=-1 "${common[@]}" -artifact_prefix="artifacts/$t-")
    (cd "$dir/seeds" && ls | LC_ALL=C sort | sed 's|^|seeds/|' | paste -sd, -) > "$dir/seeds.txt"
    if [ -s "$dir/seeds.txt" ]; then cmd+=(-seed_inputs=@seeds.txt); fi
    echo "== $t: seed $seed, $runs runs"
  else
    mv "$dir/seeds"/* "$dir/corpus/" 2> /dev/null || true
    cmd=("./$t" -max_total_time="$seconds" "${common[@]}" -artifact_prefix="artifacts/$t-")
    # With -fork libFuzzer would otherwise go on past timeouts and running out
    # of memory.
    if [ "$workers" -gt 1 ]; then cmd+=(-fork="$workers" -ignore_timeouts=0 -ignore_ooms=0); fi
    echo "== $t: ${seconds}s, random seed, $workers worker(s)"
  fi
  touch "$dir/start"
  started=$SECONDS
  status=0
  (cd "$dir" && "${cmd[@]}" corpus) > "$dir/log" 2>&1 || status=$?
  grep -E "fuzz check failed|ERROR|runtime error|stat::" "$dir/log" || true
  if [ "$mode" = random ]; then grep -E '^#[0-9]' "$dir/log" | tail -n 1 || true; fi
  echo "$t took $((SECONDS - started))s"
  if [ "$status" -ne 0 ]; then
    echo "fuzz target $t failed (status $status); crashing input:"
    tail -n 60 "$dir/log"
    found=$(find "$artifacts" -maxdepth 1 -name "$t-*" -newer "$dir/start" | LC_ALL=C sort)
    for f in $found; do echo "$f"; od -An -tx1 "$f" | head -n 20; done
    if [ -z "$found" ]; then echo "no input was saved in $artifacts"; fi
    for f in $found; do
      # The input on its own, from the checkout's top directory.
      again=("$build/fuzz/$t" -timeout="$timeout_s" -rss_limit_mb=4096 "$f")
      echo "run $f again with address randomisation off and the run's sanitizer" \
           "settings, from $(pwd):"
      echo "  $(printf '%q ' env -i "${sanitizer_env[@]}" setarch "$arch" -R "${again[@]}")"
      again_status=0
      "${fixed_run[@]}" "${again[@]}" > "$dir/again.log" 2>&1 || again_status=$?
      if [ "$again_status" -ne 0 ]; then
        echo "  (it fails that way too, status $again_status)"
      else
        case "$f" in
          *-timeout-* | *-slow-unit-*) why="more time than it took now (a slower or busier machine)" ;;
          *) why="the inputs run before it" ;;
        esac
        if [ "$mode" = random ]; then why="$why, or the addresses of a randomised run"; fi
        echo "  (it passes that way: the failure needs $why)"
      fi
    done
    if [ "$mode" = ci ]; then
      echo "the whole run again: FUZZ_TARGETS=$t FUZZ_SEED=$seed FUZZ_RUNS=$runs BUILD_DIR=$build scripts/run-fuzz.sh"
    fi
    exit 1
  fi
done
