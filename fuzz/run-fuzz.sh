#!/bin/sh
# Builds the PE version reader's fuzz target with clang and runs it for the given number of
# seconds (default 400). New inputs go to <build>/corpus-pe; the committed seeds stay untouched.
# Usage: fuzz/run-fuzz.sh [seconds] [extra libFuzzer options...]
set -eu

Here=$(cd "$(dirname "$0")" && pwd)
Root=$(dirname "$Here")
Build=${ROOKWELL_FUZZ_BUILD:-$Root/build-fuzz}
Seconds=${1:-400}
[ $# -gt 0 ] && shift

CC=clang CXX=clang++ cmake -S "$Root" -B "$Build" -DROOKWELL_FUZZ=ON -DROOKWELL_TESTS=OFF \
  -DROOKWELL_BENCH=OFF >/dev/null
cmake --build "$Build" --target fuzz_pe_version

mkdir -p "$Build/corpus-pe" "$Build/crashes-pe"
# UndefinedBehaviorSanitizer only reports by default; a finding has to stop the run.
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  exec "$Build/fuzz/fuzz_pe_version" -max_total_time="$Seconds" -max_len=65536 \
  -dict="$Here/pe_version.dict" -artifact_prefix="$Build/crashes-pe/" -print_final_stats=1 "$@" \
  "$Build/corpus-pe" "$Here/corpus/pe"
