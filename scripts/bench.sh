#!/usr/bin/env bash
# Builds the benchmarks (Release), runs every one of them against a throwaway MariaDB server of
# this run's own, and prints each case as a ratio, ours / plain, with its spread.
#
#   scripts/bench.sh [--repetitions N] [--no-callgrind] [--no-build] [--peers-only]
#
#   --repetitions N   repetitions of every benchmark, randomly interleaved (default 20; the
#                     recordset cases, a million rows a batch, take at most 10)
#   --no-callgrind    leave out the client instruction counts
#   --no-build        measure the programs already built in the build directory
#   --peers-only      only the peer cases (bench_peers: the library beside SOCI, Connector/C++
#                     and the raw client library), with their table
#   ADOMYSQL_BENCH_BUILD_DIR=build-bench
#                     the Release build (also what scripts/test.sh compiles)
#
# Time: every case (Case/Ours beside Case/Plain) runs in a program invocation of its own, the
# repetitions of both sides shuffled together (--benchmark_enable_random_interleaving). Pair i
# is the i-th run of each side; the table gives the median of the pairs' ratios ours_i /
# plain_i, their interquartile range and their min-max. Server cases compare wall time (a batch
# of 20,000 statements or 1,000 opens), runtime cases CPU time per iteration. The recordset
# cases compare wall time of one batch over a million rows (Data, Walk), and CPU time of 100,000
# GoTo (all in this process); a case may have more than one plain side (Data: PlainParse for
# time, PlainVariant for instructions and memory), and GoTo compares the recordset of 1,000,000
# rows with the one of 1,000.
#
# Client instructions: each server case runs again per side under callgrind, with smaller
# batches, counting only the function that runs the measured batch (--toggle-collect); the
# ratio is ours / plain of these counts, median and min-max over a few runs.
#
# Memory (Data): each side runs once more, alone in a process of its own, and reports its peak
# resident growth over the batch and the heap its converted block holds, per value.
#
# Peers (bench_peers): the two jobs, Load (10 repetitions at most, like the recordset cases) and
# Point, each side's repetitions interleaved with the others'; a table per job with every
# side's client instructions, wall median (with its IQR), peak memory growth, and each as a
# ratio to Raw. The table is refused when the sides' checksums differ.
#
# Results (JSON, callgrind output) stay in $BENCH_DIR/bench-results/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

BENCH_DIR=${ADOMYSQL_BENCH_BUILD_DIR:-build-bench}
RESULTS=$BENCH_DIR/bench-results
DB_SCRIPT=$ROOT/scripts/db-server.sh
BUILD_LOCK=/tmp/adomysql-build.lock
REPETITIONS=20
CALLGRIND=1
BUILD=1
# Batches under callgrind: a tenth of the timed ones keeps each run to seconds. Counts move a
# little between runs (partial socket reads), so each side runs several times.
CALLGRIND_STATEMENTS=2000
CALLGRIND_OPENS=100
CALLGRIND_RUNS=3
# The recordset cases read a million rows a batch, a few seconds each: fewer repetitions, and a
# tenth of the rows under callgrind (Data and Walk; the costs are per row, and the ratios at
# 100,000 rows are within 0.01 of those at 1,000,000). GoTo keeps its full tables there.
RECORDSET_MAX_REPETITIONS=10
CALLGRIND_ROWS=100000
PACKAGES=(g++ cmake ninja-build pkg-config libbenchmark-dev libmariadb-dev mariadb-server mariadb-client
  valgrind python3 libsoci-dev libmysqlcppconn-dev)
PEERS_ONLY=0

usage() {
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0" >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case $1 in
    --repetitions)
      [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || usage
      REPETITIONS=$2
      shift 2
      ;;
    --repetitions=*)
      REPETITIONS=${1#*=}
      [[ $REPETITIONS =~ ^[1-9][0-9]*$ ]] || usage
      shift
      ;;
    --no-callgrind)
      CALLGRIND=0
      shift
      ;;
    --no-build)
      BUILD=0
      shift
      ;;
    --peers-only)
      PEERS_ONLY=1
      shift
      ;;
    *) usage ;;
  esac
done

step() { printf '\n=== %s\n' "$*" >&2; }

step "packages"
bash "$ROOT/scripts/packages.sh" "${PACKAGES[@]}"

RUNTIME=$BENCH_DIR/bench/bench_runtime
CONNECTION=$BENCH_DIR/bench/bench_connection
RECORDSET=$BENCH_DIR/bench/bench_recordset
PEERS=$BENCH_DIR/bench/bench_peers
if [ "$PEERS_ONLY" = 1 ]; then
  PROGRAMS=("$PEERS")
else
  PROGRAMS=("$RUNTIME" "$CONNECTION" "$RECORDSET" "$PEERS")
fi
if [ "$BUILD" = 1 ]; then
  step "Release build in $BENCH_DIR"
  # Builds share the machine with other developers' builds: one at a time, through the lock.
  flock "$BUILD_LOCK" cmake -S . -B "$BENCH_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DADOMYSQL_BENCH=ON \
    -DADOMYSQL_TESTS=OFF -DADOMYSQL_TOOLS=OFF >/dev/null
  flock "$BUILD_LOCK" cmake --build "$BENCH_DIR" --target "${PROGRAMS[@]##*/}"
else
  for program in "${PROGRAMS[@]}"; do
    if [ ! -x "$program" ]; then
      echo "--no-build: $program is not built" >&2
      exit 1
    fi
  done
fi
RECORDSET_REPETITIONS=$((REPETITIONS < RECORDSET_MAX_REPETITIONS ? REPETITIONS : RECORDSET_MAX_REPETITIONS))

rm -rf "$RESULTS"
mkdir -p "$RESULTS"

step "benchmark server"
# The programs' temporary files (the query logs) go to a folder removed with the server, even
# when a run is interrupted.
RUN_TMP=$(mktemp -d /tmp/adomysql-bench-run.XXXXXX)
. "$ROOT/scripts/run-server.sh"
start_run_server "$RUN_TMP"
export TMPDIR=$RUN_TMP

# The cases a program holds: the first part of every Case/Side name.
cases() {
  local list
  list=$("$1" --benchmark_list_tests) || { echo "$1 cannot list its cases" >&2; return 1; }
  cut -d/ -f1 <<<"$list" | awk '!seen[$0]++'
}
if [ "$PEERS_ONLY" = 1 ]; then
  CONNECTION_CASES= RUNTIME_CASES= RECORDSET_CASES=
else
  CONNECTION_CASES=$(cases "$CONNECTION")
  RUNTIME_CASES=$(cases "$RUNTIME")
  RECORDSET_CASES=$(cases "$RECORDSET")
fi
PEER_CASES=$(cases "$PEERS")

# The sides of one case: the second part of its Case/Side names.
sides() {
  "$1" --benchmark_list_tests --benchmark_filter="^$2/" | cut -d/ -f2 | awk '!seen[$0]++'
}

# Runs one case's sides, repetitions interleaved at random, into a JSON file.
run_pair() {
  local program=$1 case=$2 out=$3 repetitions=${REPETITIONS_OF_RUN:-$REPETITIONS}
  shift 3
  "$program" --benchmark_filter="^$case/" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true \
    --benchmark_out="$out" --benchmark_out_format=json "$@" >&2
}

step "machine"
echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg) at start" >&2

if [ "$PEERS_ONLY" = 0 ]; then
  step "server cases (wall time, $REPETITIONS repetitions each)"
  for case in $CONNECTION_CASES; do
    run_pair "$CONNECTION" "$case" "$RESULTS/wall-$case.json"
  done

  step "runtime cases (CPU time, $REPETITIONS repetitions each)"
  for case in $RUNTIME_CASES; do
    run_pair "$RUNTIME" "$case" "$RESULTS/cpu-$case.json" --benchmark_min_time=0.2
  done

  step "recordset cases (wall time, GoTo CPU time; $RECORDSET_REPETITIONS repetitions each)"
  # The first run loads the two tables into this run's server (a few seconds).
  for case in $RECORDSET_CASES; do
    kind=wall
    [ "$case" = GoTo ] && kind=cpu
    REPETITIONS_OF_RUN=$RECORDSET_REPETITIONS run_pair "$RECORDSET" "$case" "$RESULTS/$kind-$case.json"
  done

  step "recordset memory (Data, each side alone in a process)"
  for side in $(sides "$RECORDSET" Data); do
    ADOMYSQL_BENCH_MEMORY=1 "$RECORDSET" --benchmark_filter="^Data/$side/" \
      --benchmark_out="$RESULTS/memory-Data-$side.json" --benchmark_out_format=json >&2
  done
fi

step "peer cases (wall time; Load $RECORDSET_REPETITIONS repetitions, Point $REPETITIONS)"
# The first run loads the peer table into this run's server (a few seconds).
for case in $PEER_CASES; do
  repetitions=$REPETITIONS
  [ "$case" = Load ] && repetitions=$RECORDSET_REPETITIONS
  REPETITIONS_OF_RUN=$repetitions run_pair "$PEERS" "$case" "$RESULTS/peers-wall-$case.json"
done

step "peer memory (each side alone in a process)"
for case in $PEER_CASES; do
  for side in $(sides "$PEERS" "$case"); do
    ADOMYSQL_BENCH_MEMORY=1 "$PEERS" --benchmark_filter="^$case/$side/" \
      --benchmark_out="$RESULTS/peers-memory-$case-$side.json" --benchmark_out_format=json >&2
  done
done

# Counts the client instructions of one side of one case under callgrind, several times. The
# output is named after the case, the side and the run, after a prefix that keeps programs with
# a case of the same name apart (Point is a server case and a peer job).
callgrind_case() {
  local program=$1 case=$2 prefix=${3:-} side run out instructions
  for run in $(seq 1 "$CALLGRIND_RUNS"); do
    for side in $(sides "$program" "$case"); do
      out=$RESULTS/${prefix}callgrind.$case.$side.$run
      ADOMYSQL_BENCH_STATEMENTS=$CALLGRIND_STATEMENTS ADOMYSQL_BENCH_OPENS=$CALLGRIND_OPENS \
        ADOMYSQL_BENCH_ROWS=$CALLGRIND_ROWS \
        valgrind --tool=callgrind --collect-atstart=no --toggle-collect="*::${case}_${side}_Batch(*" \
        --callgrind-out-file="$out" "$program" --benchmark_filter="^$case/$side/" \
        >"$out.log" 2>&1 || { cat "$out.log" >&2; exit 1; }
      if grep -q 'ERROR OCCURRED' "$out.log"; then
        cat "$out.log" >&2
        exit 1
      fi
      instructions=$(sed -n 's/^totals: *//p' "$out")
      # No count means the batch function was not found by its name (renamed, or inlined).
      if ! [[ $instructions =~ ^[1-9][0-9]*$ ]]; then
        echo "$case/$side: no instructions counted in ${case}_${side}_Batch" >&2
        exit 1
      fi
      echo "$case/$side run $run: $instructions instructions" >&2
    done
  done
}

if [ "$CALLGRIND" = 1 ]; then
  if [ "$PEERS_ONLY" = 0 ]; then
    step "server cases under callgrind ($CALLGRIND_STATEMENTS statements, $CALLGRIND_OPENS opens, $CALLGRIND_RUNS runs)"
    for case in $CONNECTION_CASES; do
      callgrind_case "$CONNECTION" "$case"
    done
    step "recordset cases under callgrind (Data and Walk over $CALLGRIND_ROWS rows, $CALLGRIND_RUNS runs)"
    for case in $RECORDSET_CASES; do
      callgrind_case "$RECORDSET" "$case"
    done
  fi
  step "peer cases under callgrind (Load over $CALLGRIND_ROWS rows, Point $CALLGRIND_STATEMENTS statements, $CALLGRIND_RUNS runs)"
  for case in $PEER_CASES; do
    callgrind_case "$PEERS" "$case" peers-
  done
fi

echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end" >&2

status=0
if [ "$PEERS_ONLY" = 0 ]; then
step "ratios, ours / plain"
python3 "$ROOT/bench/report.py" ratios "$RESULTS" "$REPETITIONS" "$RECORDSET_REPETITIONS" || status=1
fi

step "peers, each side beside Raw"
python3 "$ROOT/bench/report.py" peers "$RESULTS" "$CALLGRIND_ROWS" "$CALLGRIND_STATEMENTS" || status=1
exit $status
