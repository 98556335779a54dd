#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds one fuzz target with clang and runs it for the given number of seconds
# (default 400). The target is named with or without its fuzz_ prefix (default
# pe_version). New inputs go to <build>/corpus-<name>, findings to
# <build>/crashes-<name>; the committed seeds in corpus/<name> stay untouched,
# and <name>.dict is used when there is one.
# Usage: fuzz/run-fuzz.sh [target] [seconds] [extra libFuzzer options...]
set -eu

Here=$(cd "$(dirname "$0")" && pwd)
Root=$(dirname "$Here")
Build=${ROOKWELL_FUZZ_BUILD:-$Root/build-fuzz}
Name=${1:-pe_version}
Name=${Name#fuzz_}
[ $# -gt 0 ] && shift
Seconds=${1:-400}
[ $# -gt 0 ] && shift

# The PE reader's seeds and work folders predate the naming by target.
case $Name in
  pe_version) Seeds=pe; Options="-max_len=65536" ;;
  *) Seeds=$Name; Options="" ;;
esac
Dict=""
[ -f "$Here/$Name.dict" ] && Dict="-dict=$Here/$Name.dict"

CC=clang CXX=clang++ cmake -S "$Root" -B "$Build" -DROOKWELL_FUZZ=ON -DROOKWELL_TESTS=OFF \
  -DROOKWELL_BENCH=OFF >/dev/null
cmake --build "$Build" --target "fuzz_$Name"

mkdir -p "$Build/corpus-$Seeds" "$Build/crashes-$Seeds"
# UndefinedBehaviorSanitizer only reports by default; a finding has to stop the run.
# shellcheck disable=SC2086
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  exec "$Build/fuzz/fuzz_$Name" -max_total_time="$Seconds" $Options $Dict \
  -artifact_prefix="$Build/crashes-$Seeds/" -print_final_stats=1 "$@" \
  "$Build/corpus-$Seeds" "$Here/corpus/$Seeds"
