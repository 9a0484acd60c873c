#!/usr/bin/env bash
# Installs the Debian packages a command needs, only those that are missing.
#   install-deps.sh            the library, the program, the tests and the benchmarks
#   install-deps.sh --program  the library and the program only
#   install-deps.sh --clang    the same as with no argument, built with clang
#                              and its sanitizers
#   install-deps.sh --fuzz     the library and the clang libFuzzer targets
# clang's modes add its sanitizer runtime and llvm-14, whose llvm-symbolizer
# puts function names in sanitizer reports.
# The library needs pkg-config (CMake finds GiNaC through it), GiNaC, FLINT and
# GMP, which it links directly.
set -euo pipefail
packages=(g++ cmake make pkg-config libginac-dev libflint-dev libgmp-dev)
case "${1:-}" in
  --program) ;;
  --fuzz) packages+=(clang libclang-rt-14-dev llvm-14) ;;
  --clang) packages+=(libgtest-dev libbenchmark-dev clang libclang-rt-14-dev llvm-14) ;;
  "") packages+=(libgtest-dev libbenchmark-dev) ;;
  *) echo "usage: $0 [--program | --clang | --fuzz]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
