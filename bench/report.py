#!/usr/bin/env python3
# The tables scripts/bench.sh prints from the results of a run (Google Benchmark's JSON, the
# callgrind outputs and the memory probes in its results folder):
#
#   report.py ratios RESULTS REPETITIONS RECORDSET_REPETITIONS
#       every case as ours / plain, with its spread, beside the targets
#   report.py peers RESULTS CALLGRIND_ROWS CALLGRIND_STATEMENTS
#       the peer jobs, each side beside the raw client library
#
# Exits 1 when a target is missed or a table is refused.
import glob, json, os, statistics, sys


def quantile(sorted_values, q):
    pos = (len(sorted_values) - 1) * q
    lo = int(pos)
    hi = min(lo + 1, len(sorted_values) - 1)
    return sorted_values[lo] + (sorted_values[hi] - sorted_values[lo]) * (pos - lo)


def ratios(results, repetitions, recordset_repetitions):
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


def peers(results, callgrind_rows, callgrind_statements):
    SIDES = ["Raw", "Soci", "CppConn", "Ours"]
    UNITS = {"Load": ("row", callgrind_rows), "Point": ("statement", callgrind_statements)}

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


if __name__ == "__main__":
    tables = {"ratios": ratios, "peers": peers}
    if len(sys.argv) != 5 or sys.argv[1] not in tables:
        sys.exit("usage: report.py ratios|peers RESULTS N N")
    tables[sys.argv[1]](sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
