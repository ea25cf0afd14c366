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
python3 - "$RESULTS" "$REPETITIONS" "$RECORDSET_REPETITIONS" <<'EOF' || status=1
import glob, json, os, statistics, sys

results, repetitions, recordset_repetitions = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

# The targets: wall (or CPU) time ratio, client instruction ratio.
TARGETS = {
    "Select1": (1.05, 1.10),
    "Select1Logged": (1.10, None),
    "Insert": (1.10, 1.3),
    "OpenClose": (None, 1.05),
    "Point": (1.10, 1.6),
    "SendSymbol": (0.5, None),
    "IVarGetSymbol": (0.5, None),
    "SendText": (1.0, None),
    "IVarGetText": (1.0, None),
    "Val": (1.2, None),
    "CToDIso": (1.2, None),
    "CToDGlobal": (1.2, None),
}

# Cases whose sides are not Ours and Plain: each comparison is (numerator, denominator, time
# target, instruction target), one line of the table.
COMPARISONS = {
    "Data": [("Ours", "PlainParse", 1.10, None), ("Ours", "PlainVariant", None, 1.2)],
    "Walk": [("Ours", "Plain", None, 1.5)],
    "GoTo": [("Rows1M", "Rows1k", 1.5, 1.5)],
}

# Data's memory: peak growth at most three quarters of PlainVariant's; the block at most 16 bytes
# a value besides what its strings take.
PEAK_TARGET = 0.75
BLOCK_TARGET = 16

def comparisons(case):
    if case in COMPARISONS:
        return COMPARISONS[case]
    wall, instr = TARGETS.get(case, (None, None))
    return [("Ours", "Plain", wall, instr)]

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
timings = []
# In the order they ran: the server cases first.
paths = glob.glob(os.path.join(results, "wall-*.json")) + glob.glob(os.path.join(results, "cpu-*.json"))
for path in sorted(paths, key=os.path.getmtime):
    field = "real_time" if os.path.basename(path).startswith("wall-") else "cpu_time"
    with open(path) as f:
        data = json.load(f)
    runs = {}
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
        runs.setdefault(side, {})[b.get("repetition_index", len(runs.get(side, {})))] = b[field]
    if case is None:
        failed = True
        continue
    timings.append((case, field, runs, data["benchmarks"][0]["time_unit"]))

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

def instruction_ratios(case, num, den):
    runs = instructions.get(case, {})
    return sorted(r[num] / r[den] for r in runs.values() if num in r and den in r)

if not timings:
    print("no results", file=sys.stderr)
    sys.exit(1)

header = f"{'case':<18} {'time':<5} {'ratio':>6} {'IQR':>11} {'min-max':>11}  {'target':<8} {'':<6}  {'ours':>10} {'plain':>10}   {'instr':>6} {'min-max':>11}  {'target':<8}"
print(header)
print("-" * len(header))
for case, field, runs, unit in timings:
    for num, den, wall_target, instr_target in comparisons(case):
        label = case if (num, den) == ("Ours", "Plain") else f"{case}/{den}" if num == "Ours" else f"{case}/{num}:{den}"
        pairs = sorted(set(runs.get(num, {})) & set(runs.get(den, {})))
        if not pairs:
            print(f"{label}: no pair of runs", file=sys.stderr)
            failed = True
            continue
        ratios = sorted(runs[num][i] / runs[den][i] for i in pairs)
        ours = statistics.median(runs[num][i] for i in pairs)
        plain = statistics.median(runs[den][i] for i in pairs)
        median = statistics.median(ratios)
        iqr = f"{quantile(ratios, 0.25):.2f}-{quantile(ratios, 0.75):.2f}"
        span = f"{ratios[0]:.2f}-{ratios[-1]:.2f}"
        target = f"<= {wall_target}" if wall_target else ""
        line = (f"{label:<18} {'wall' if field == 'real_time' else 'cpu':<5} {median:>6.2f} {iqr:>11} {span:>11}  "
                f"{target:<8} {verdict(median, wall_target):<6}  {ours:>8.4g}{unit:>2} {plain:>8.4g}{unit:>2}")
        instr = instruction_ratios(case, num, den)
        if instr:
            median = statistics.median(instr)
            target = f"<= {instr_target}" if instr_target else ""
            line += f"   {median:>6.3f} {instr[0]:.3f}-{instr[-1]:.3f}  {target:<8} {verdict(median, instr_target)}"
        print(line)
print()
print(f"ratio: median of ours_i / plain_i over {repetitions} randomly interleaved repetitions ({recordset_repetitions} "
      "for Data, Walk and GoTo; pair i: the i-th run of each side), with the ratios' interquartile range and "
      "min-max; ours, plain: median time of one batch (wall) or one iteration (cpu)")
print("instr: client instructions ours / plain under callgrind, the measured batch function only; "
      "median and min-max over the callgrind runs")
print("Data/PlainParse, Data/PlainVariant: ours against that plain side; GoTo: the 1,000,000-row recordset "
      "against the 1,000-row one")

# Memory: one process per side.
memory = {}
for path in glob.glob(os.path.join(results, "memory-Data-*.json")):
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("run_type") != "iteration":
                continue
            if b.get("error_occurred"):
                print(f"{b['run_name']} (memory): {b.get('error_message')}", file=sys.stderr)
                failed = True
                continue
            memory[b["run_name"].split("/")[1]] = b
if memory:
    MiB = 1024 * 1024
    print()
    print(f"{'Data memory':<14} {'peak':>9} {'block':>9} {'per value':>10} {'strings':>9} {'objects':>9} {'rest':>9}")
    for side in ("Ours", "PlainVariant", "PlainParse"):
        if side not in memory:
            continue
        b = memory[side]
        n = max(b["values"], 1)
        block = b["block_bytes"]
        rest = block - b["string_heap_bytes"] - b["object_heap_bytes"]
        print(f"{side:<14} {b['peak_bytes'] / MiB:>6.0f}MiB {block / MiB:>6.0f}MiB {block / n:>9.1f}B "
              f"{b['string_heap_bytes'] / n:>8.1f}B {b['object_heap_bytes'] / n:>8.1f}B {rest / n:>8.1f}B")
    if "Ours" in memory and "PlainVariant" in memory:
        ours, plain = memory["Ours"], memory["PlainVariant"]
        peak = ours["peak_bytes"] / plain["peak_bytes"]
        beside = (ours["block_bytes"] - ours["string_heap_bytes"]) / max(ours["values"], 1)
        print(f"peak ours / PlainVariant {peak:.2f} (target <= {PEAK_TARGET}: {verdict(peak, PEAK_TARGET)}); "
              f"ours' block besides its strings {beside:.1f} bytes a value (target <= {BLOCK_TARGET}: "
              f"{verdict(beside, BLOCK_TARGET)})")
    print("peak: growth of the process's peak resident size (VmHWM) over the batch, up to the complete block, "
          "the stored result included; block: live heap the converted block holds (mallinfo2), then per value: "
          "all of it, what its strings take (as many strings of the same lengths made again), what its "
          "AdoDateTime objects take (likewise), and the rest (cells, rows, the recordset's own)")
sys.exit(1 if failed else 0)
EOF
fi

step "peers, each side beside Raw"
python3 - "$RESULTS" "$CALLGRIND_ROWS" "$CALLGRIND_STATEMENTS" <<'EOF' || status=1
import glob, json, os, statistics, sys

results, callgrind_rows, callgrind_statements = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
SIDES = ["Raw", "Soci", "CppConn", "Ours"]
UNITS = {"Load": ("row", callgrind_rows), "Point": ("statement", callgrind_statements)}

def quantile(sorted_values, q):
    pos = (len(sorted_values) - 1) * q
    lo = int(pos)
    hi = min(lo + 1, len(sorted_values) - 1)
    return sorted_values[lo] + (sorted_values[hi] - sorted_values[lo]) * (pos - lo)

def iterations(path):
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("run_type") == "iteration":
                yield b

failed = False
jobs = {}
for path in sorted(glob.glob(os.path.join(results, "peers-wall-*.json"))):
    job = os.path.basename(path)[len("peers-wall-"):-len(".json")]
    jobs[job] = {"wall": {}, "peak": {}, "sums": {}}
    for b in iterations(path):
        side = b["run_name"].split("/")[1]
        if b.get("error_occurred"):
            print(f"{job}/{side}: {b.get('error_message')}", file=sys.stderr)
            failed = True
            continue
        jobs[job]["wall"].setdefault(side, {})[b.get("repetition_index", 0)] = b["real_time"]
        jobs[job]["sums"].setdefault(side, set()).add((b["checksum"], b["values"]))
for path in glob.glob(os.path.join(results, "peers-memory-*.json")):
    for b in iterations(path):
        job, side = b["run_name"].split("/")[:2]
        if job not in jobs:
            continue
        if b.get("error_occurred"):
            print(f"{job}/{side} (memory): {b.get('error_message')}", file=sys.stderr)
            failed = True
            continue
        jobs[job]["peak"][side] = b["peak_bytes"]
        jobs[job]["sums"].setdefault(side, set()).add((b["checksum"], b["values"]))

# Callgrind runs: peers-callgrind.Job.Side.Run
instructions = {}
for path in glob.glob(os.path.join(results, "peers-callgrind.*.*.*")):
    parts = os.path.basename(path).split(".")
    if len(parts) != 4 or not parts[3].isdigit() or parts[1] not in jobs:
        continue
    with open(path) as f:
        for line in f:
            if line.startswith("totals:"):
                instructions.setdefault(parts[1], {}).setdefault(parts[3], {})[parts[2]] = int(line.split()[1])

if not jobs:
    print("no peer results", file=sys.stderr)
    sys.exit(1)

for job, data in jobs.items():
    # The sides must have read the same values: one checksum and one count for the job, in every
    # run of every side; otherwise the figures compare different work, and there is no table.
    sums = set().union(*data["sums"].values()) if data["sums"] else set()
    if len(sums) != 1 or set(data["sums"]) != set(SIDES):
        print(f"{job}: the sides' checksums differ (checksum, values): "
              + "; ".join(f"{side} {sorted(data['sums'].get(side, []))}" for side in SIDES), file=sys.stderr)
        print(f"{job}: no table", file=sys.stderr)
        failed = True
        continue
    (checksum, values), = sums
    unit, counted = UNITS.get(job, ("batch", 1))
    wall = data["wall"]
    runs = instructions.get(job, {})
    repetitions = len(wall.get("Raw", {}))
    print()
    print(f"{job}: {int(values):,} values a batch, checksum {int(checksum):013x} on every side")
    header = (f"{'side':<8} {'instr/' + unit:>15} {'x raw':>6}  {'wall median':>11} {'IQR':>17} {'x raw':>6} "
              f"{'IQR':>11}  {'peak':>9} {'x raw':>6}")
    print(header)
    print("-" * len(header))
    for side in SIDES:
        line = f"{side:<8}"
        counts = sorted(r[side] for r in runs.values() if side in r)
        if counts:
            ratios = sorted(r[side] / r["Raw"] for r in runs.values() if side in r and "Raw" in r)
            line += f" {statistics.median(counts) / counted:>15,.0f} {statistics.median(ratios):>6.2f}"
        else:
            line += f" {'-':>15} {'-':>6}"
        times = wall.get(side, {})
        pairs = sorted(set(times) & set(wall.get("Raw", {})))
        if pairs:
            t = sorted(times[i] for i in pairs)
            r = sorted(times[i] / wall["Raw"][i] for i in pairs)
            spread = f"{quantile(t, 0.25):.1f}-{quantile(t, 0.75):.1f} ms"
            ratio_spread = f"{quantile(r, 0.25):.2f}-{quantile(r, 0.75):.2f}"
            line += f"  {statistics.median(t):>8.1f} ms {spread:>17} {statistics.median(r):>6.2f} {ratio_spread:>11}"
        else:
            line += f"  {'-':>11} {'-':>17} {'-':>6} {'-':>11}"
            failed = True
        peak, raw_peak = data["peak"].get(side), data["peak"].get("Raw")
        if peak is not None:
            line += f"  {peak / 2**20:>6.1f}MiB"
            line += f" {peak / raw_peak:>6.2f}" if raw_peak else f" {'-':>6}"
        print(line)
    if runs:
        print(f"instr/{unit}: client instructions of the batch function under callgrind ({counted:,} {unit}s a "
              f"run), median of {len(runs)} runs; x raw: median of the runs' ratios")
    else:
        print(f"instr/{unit}: not counted (--no-callgrind)")
    print(f"wall: one batch, median and IQR over {repetitions} randomly interleaved repetitions; x raw: median and "
          "IQR of side_i / raw_i over the pairs (pair i: the i-th run of each side)")
    print("peak: growth of the process's peak resident size (VmHWM) over one batch, each side alone in a process")
sys.exit(1 if failed else 0)
EOF
exit $status
