#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#
#   scripts/fuzz.sh [seconds]       each target runs this long (default 60), one after another
#   scripts/fuzz.sh --corpus        each target only runs its checked-in corpus once (the
#                                   regression run of scripts/test.sh)
#
#   ADOMYSQL_FUZZ_BUILD_DIR=build-fuzz   where the targets are built
#   ADOMYSQL_FUZZ_TARGETS="A B"          only these targets
# New inputs that a run finds go to $ADOMYSQL_FUZZ_BUILD_DIR/corpus/<target>; crashes to
# $ADOMYSQL_FUZZ_BUILD_DIR/crashes/. Copy the inputs worth keeping into tests/fuzz/corpus/<target>,
# merged down to the ones that add coverage:
#   <target> -merge=1 <fresh folder> tests/fuzz/corpus/<target> $ADOMYSQL_FUZZ_BUILD_DIR/corpus/<target>
# scripts/fuzz-seeds.sh makes seeds for OrderByRewriteFuzz from MariaDB's own test SQL.
# The recordset targets need no server: they bring a scripted one of their own (a unix socket).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${ADOMYSQL_FUZZ_BUILD_DIR:-build-fuzz}
MODE=${1:-60}

build_args=()
if [ -n "${ADOMYSQL_JOBS:-}" ]; then build_args=(--parallel "$ADOMYSQL_JOBS"); fi
CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DADOMYSQL_FUZZ=ON \
  -DADOMYSQL_TESTS=OFF -DADOMYSQL_WERROR=ON >/dev/null
cmake --build "$BUILD_DIR" "${build_args[@]}"

targets=${ADOMYSQL_FUZZ_TARGETS:-$(cd tests/fuzz && ls -1 *Fuzz.cpp | sed 's/\.cpp$//')}
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in $targets; do
  seeds=tests/fuzz/corpus/$target
  if [ "$MODE" = --corpus ]; then
    echo "== $target: corpus" >&2
    "$BUILD_DIR/tests/fuzz/$target" "$seeds"/* 2>&1 | grep -E "Running [0-9]+ inputs|ERROR|SUMMARY" >&2
  else
    work=$BUILD_DIR/corpus/$target
    mkdir -p "$work" "$BUILD_DIR/crashes"
    echo "== $target: $MODE s" >&2
    "$BUILD_DIR/tests/fuzz/$target" -max_total_time="$MODE" -print_final_stats=1 \
      -artifact_prefix="$BUILD_DIR/crashes/$target-" "$work" "$seeds" 2>&1 |
      grep -E '^(stat::number_of_executed_units|#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY)' >&2
  fi
done
