#!/usr/bin/env bash
# Builds the benchmarks (Release), runs every one of them against a throwaway MariaDB server of
# this run's own, and prints each case as a ratio, ours / plain, with its spread.
#
#   scripts/bench.sh [--repetitions N] [--no-callgrind] [--no-build]
#
#   --repetitions N   repetitions of every benchmark, randomly interleaved (default 20)
#   --no-callgrind    leave out the client instruction counts
#   --no-build        measure the programs already built in the build directory
#   ADOMYSQL_BENCH_BUILD_DIR=build-bench
#                     the Release build (also what scripts/test.sh compiles)
#
# Time: every case (Case/Ours beside Case/Plain) runs in a program invocation of its own, the
# repetitions of both sides shuffled together (--benchmark_enable_random_interleaving). Pair i
# is the i-th run of each side; the table gives the median of the pairs' ratios ours_i /
# plain_i, their interquartile range and their min-max. Server cases compare wall time (a batch
# of 20,000 statements or 1,000 opens), runtime cases CPU time per iteration.
#
# Client instructions: each server case runs again per side under callgrind, with smaller
# batches, counting only the function that runs the measured batch (--toggle-collect); the
# ratio is ours / plain of these counts, median and min-max over a few runs.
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
PACKAGES=(g++ cmake ninja-build pkg-config libbenchmark-dev libmariadb-dev mariadb-server mariadb-client
  valgrind python3)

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
    *) usage ;;
  esac
done

step() { printf '\n=== %s\n' "$*" >&2; }

step "packages"
bash "$ROOT/scripts/packages.sh" "${PACKAGES[@]}"

RUNTIME=$BENCH_DIR/bench/bench_runtime
CONNECTION=$BENCH_DIR/bench/bench_connection
if [ "$BUILD" = 1 ]; then
  step "Release build in $BENCH_DIR"
  # Builds share the machine with other developers' builds: one at a time, through the lock.
  flock "$BUILD_LOCK" cmake -S . -B "$BENCH_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DADOMYSQL_BENCH=ON \
    -DADOMYSQL_TESTS=OFF >/dev/null
  flock "$BUILD_LOCK" cmake --build "$BENCH_DIR" --target bench_runtime bench_connection
elif [ ! -x "$RUNTIME" ] || [ ! -x "$CONNECTION" ]; then
  echo "--no-build: $RUNTIME and $CONNECTION are not built" >&2
  exit 1
fi

rm -rf "$RESULTS"
mkdir -p "$RESULTS"

step "benchmark server"
# A state file of this run's own: a server somebody keeps running under the default state file
# is neither used nor destroyed here.
ADOMYSQL_DB_STATE=$(mktemp /tmp/adomysql-db-state.XXXXXX)
export ADOMYSQL_DB_STATE
# The programs' temporary files (the query logs) go to a folder removed with the server, even
# when a run is interrupted.
RUN_TMP=$(mktemp -d /tmp/adomysql-bench-run.XXXXXX)
teardown() {
  local rc=$?
  "$DB_SCRIPT" destroy || rc=1
  rm -f "$ADOMYSQL_DB_STATE"
  rm -rf -- "$RUN_TMP"
  exit "$rc"
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
"$DB_SCRIPT" start
db_env=$("$DB_SCRIPT" env)
eval "$db_env"
export TMPDIR=$RUN_TMP

# The cases a program holds: the first part of every Case/Side name.
cases() {
  local list
  list=$("$1" --benchmark_list_tests) || { echo "$1 cannot list its cases" >&2; return 1; }
  cut -d/ -f1 <<<"$list" | awk '!seen[$0]++'
}
CONNECTION_CASES=$(cases "$CONNECTION")
RUNTIME_CASES=$(cases "$RUNTIME")

# Runs one case's pair, repetitions interleaved at random, into a JSON file.
run_pair() {
  local program=$1 case=$2 out=$3
  shift 3
  "$program" --benchmark_filter="^$case/" --benchmark_repetitions="$REPETITIONS" \
    --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true \
    --benchmark_out="$out" --benchmark_out_format=json "$@" >&2
}

step "machine"
echo "$(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg) at start" >&2

step "server cases (wall time, $REPETITIONS repetitions each)"
for case in $CONNECTION_CASES; do
  run_pair "$CONNECTION" "$case" "$RESULTS/wall-$case.json"
done

step "runtime cases (CPU time, $REPETITIONS repetitions each)"
for case in $RUNTIME_CASES; do
  run_pair "$RUNTIME" "$case" "$RESULTS/cpu-$case.json" --benchmark_min_time=0.2
done

if [ "$CALLGRIND" = 1 ]; then
  step "server cases under callgrind ($CALLGRIND_STATEMENTS statements, $CALLGRIND_OPENS opens, $CALLGRIND_RUNS runs)"
  for case in $CONNECTION_CASES; do
    for run in $(seq 1 "$CALLGRIND_RUNS"); do
      for side in Ours Plain; do
        out=$RESULTS/callgrind.$case.$side.$run
        ADOMYSQL_BENCH_STATEMENTS=$CALLGRIND_STATEMENTS ADOMYSQL_BENCH_OPENS=$CALLGRIND_OPENS \
          valgrind --tool=callgrind --collect-atstart=no --toggle-collect="*::${case}_${side}_Batch(*" \
          --callgrind-out-file="$out" "$CONNECTION" --benchmark_filter="^$case/$side/" \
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
  done
fi

echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end" >&2

step "ratios, ours / plain"
python3 - "$RESULTS" "$REPETITIONS" <<'EOF'
import glob, json, os, statistics, sys

results, repetitions = sys.argv[1], int(sys.argv[2])

# The targets: wall (or CPU) time ratio, client instruction ratio.
TARGETS = {
    "Select1": (1.05, 1.10),
    "Select1Logged": (1.10, None),
    "Insert": (1.10, 1.3),
    "OpenClose": (None, 1.05),
    "SendSymbol": (0.5, None),
    "IVarGetSymbol": (0.5, None),
    "SendText": (1.0, None),
    "IVarGetText": (1.0, None),
    "Val": (1.2, None),
    "CToDIso": (1.2, None),
    "CToDGlobal": (1.2, None),
}

def quantile(sorted_values, q):
    pos = (len(sorted_values) - 1) * q
    lo = int(pos)
    hi = min(lo + 1, len(sorted_values) - 1)
    return sorted_values[lo] + (sorted_values[hi] - sorted_values[lo]) * (pos - lo)

def verdict(value, target):
    if target is None:
        return "-"
    return "met" if value <= target else "MISSED"

failed = False
rows = []
# In the order they ran: the server cases first.
for path in sorted(glob.glob(os.path.join(results, "*.json")), key=os.path.getmtime):
    field = "real_time" if os.path.basename(path).startswith("wall-") else "cpu_time"
    with open(path) as f:
        data = json.load(f)
    runs = {"Ours": {}, "Plain": {}}
    case = None
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        case, side = b["run_name"].split("/")[:2]
        if b.get("error_occurred"):
            print(f"{case}/{side}: {b.get('error_message')}", file=sys.stderr)
            failed = True
            continue
        # Times in the JSON are per iteration already.
        runs[side][b.get("repetition_index", len(runs[side]))] = b[field]
    pairs = sorted(set(runs["Ours"]) & set(runs["Plain"]))
    if case is None or not pairs:
        failed = True
        continue
    ratios = sorted(runs["Ours"][i] / runs["Plain"][i] for i in pairs)
    rows.append((case, field, ratios, statistics.median(runs["Ours"][i] for i in pairs),
                 statistics.median(runs["Plain"][i] for i in pairs), data["benchmarks"][0]["time_unit"]))

# Callgrind runs: callgrind.Case.Side.Run
instructions = {}
for path in glob.glob(os.path.join(results, "callgrind.*.*.*")):
    parts = os.path.basename(path).split(".")
    if len(parts) != 4 or not parts[3].isdigit():
        continue
    with open(path) as f:
        for line in f:
            if line.startswith("totals:"):
                instructions.setdefault(parts[1], {}).setdefault(parts[3], {})[parts[2]] = int(line.split()[1])

def instruction_ratios(case):
    runs = instructions.get(case, {})
    return sorted(r["Ours"] / r["Plain"] for r in runs.values() if "Ours" in r and "Plain" in r)

if not rows:
    print("no results", file=sys.stderr)
    sys.exit(1)

header = f"{'case':<15} {'time':<5} {'ratio':>6} {'IQR':>13} {'min-max':>13}  {'target':<8} {'':<6}  {'ours':>10} {'plain':>10}   {'instr':>6} {'min-max':>11}  {'target':<8}"
print(header)
print("-" * len(header))
for case, field, ratios, ours, plain, unit in rows:
    wall_target, instr_target = TARGETS.get(case, (None, None))
    median = statistics.median(ratios)
    iqr = f"{quantile(ratios, 0.25):.2f}-{quantile(ratios, 0.75):.2f}"
    span = f"{ratios[0]:.2f}-{ratios[-1]:.2f}"
    target = f"<= {wall_target}" if wall_target else ""
    line = (f"{case:<15} {'wall' if field == 'real_time' else 'cpu':<5} {median:>6.2f} {iqr:>13} {span:>13}  "
            f"{target:<8} {verdict(median, wall_target):<6}  {ours:>8.4g}{unit:>2} {plain:>8.4g}{unit:>2}")
    instr = instruction_ratios(case)
    if instr:
        median = statistics.median(instr)
        target = f"<= {instr_target}" if instr_target else ""
        line += f"   {median:>6.3f} {instr[0]:.3f}-{instr[-1]:.3f}  {target:<8} {verdict(median, instr_target)}"
    print(line)
print()
print(f"ratio: median of ours_i / plain_i over {repetitions} randomly interleaved repetitions (pair i: the "
      "i-th run of each side), with the ratios' interquartile range and min-max; ours, plain: median time "
      "of one batch (wall) or one iteration (cpu)")
print("instr: client instructions ours / plain under callgrind, the measured batch function only; "
      "median and min-max over the callgrind runs")
sys.exit(1 if failed else 0)
EOF
