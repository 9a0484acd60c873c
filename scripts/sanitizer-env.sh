# Sourced by .ci/run and scripts/run-fuzz.sh: how the sanitizers report.
# Settings already in the environment win.  The sanitizer builds need none of
# this to pass: what the leak checker must know is compiled into them.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Function names in stack traces need llvm-symbolizer, which Debian's llvm-14
# ships outside PATH (install-deps.sh --clang and --fuzz install it).
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
if [ -x "$symbolizer" ]; then
  export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$symbolizer}
  export UBSAN_SYMBOLIZER_PATH=${UBSAN_SYMBOLIZER_PATH:-$symbolizer}
fi
