#!/usr/bin/env python3
"""Reads Google Benchmark JSON files and prints each measured path beside its baseline.

Usage: bench-table.py TARGETS_FILE RESULTS_FOLDER

Every benchmark is either a measured path, paired with its baseline, or the baseline of one: a
measured path names its baseline in TARGETS_FILE, or is X with a benchmark X_Baseline beside it. A
benchmark that is neither is an error of the table, and so is a measured path whose baseline did not
run.

The programs run each pair interleaved and repeated (scripts/bench); the ratio is that of the
medians, and its spread goes from the measured path's low quartile over the baseline's high quartile
to the measured path's high quartile over the baseline's low quartile (lowest and highest time when
fewer than eight repetitions ran). A row is over target only when even the low end of its spread is;
a median over target whose spread reaches below it is shown as "unsure".

The exit status is 1 when a row is over target or the table has an error.
"""
import json
import os
import re
import statistics
import sys

UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def read_targets(path):
    """MEASURED -> (BASELINE, TARGET or None)."""
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) not in (2, 3):
                sys.exit(f"bench: bad line in {path}: {line.rstrip()}")
            measured = words[0]
            target = None if words[1] == "-" else float(words[1])
            baseline = words[2] if len(words) == 3 else measured + "_Baseline"
            targets[measured] = (baseline, target)
    return targets


def split_name(name):
    """'BM_X/100/real_time' -> ('BM_X', '/100'): the family and its numeric arguments."""
    parts = name.split("/")
    args = "".join("/" + p for p in parts[1:] if re.fullmatch(r"-?\d+", p))
    return parts[0], args


def read_samples(path):
    """Real time per iteration (ns) of every repetition, by (family, arguments).

    A benchmark that reported only aggregates gives its median with the mean plus and minus one
    standard deviation as its spread."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    samples, aggregates, failed = {}, {}, set()
    for run in data.get("benchmarks", []):
        key = split_name(run.get("run_name", run["name"]))
        if run.get("error_occurred"):
            failed.add(key)
            continue
        value = run["real_time"] * UNITS.get(run.get("time_unit", "ns"), 1.0)
        if run.get("run_type") == "aggregate":
            aggregates.setdefault(key, {})[run.get("aggregate_name")] = value
        else:
            samples.setdefault(key, []).append(value)
    for key, agg in aggregates.items():
        if key not in samples and "median" in agg:
            spread = agg.get("stddev", 0.0)
            samples[key] = [agg["median"] - spread, agg["median"], agg["median"] + spread]
    return samples, failed


def summary(values):
    """(low, median, high) of one benchmark's repetitions."""
    values = sorted(values)
    if len(values) >= 8:
        q = statistics.quantiles(values, n=4)
        return q[0], statistics.median(values), q[2]
    return values[0], statistics.median(values), values[-1]


def show(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def main():
    targets = read_targets(sys.argv[1])
    folder = sys.argv[2]
    filtered = os.environ.get("BENCH_FILTERED") == "1"
    baseline_of = {name: t[0] for name, t in targets.items()}
    rows, over, errors, seen = [], 0, 0, set()
    for file in sorted(os.listdir(folder)):
        program = os.path.splitext(file)[0]
        try:
            samples, failed = read_samples(os.path.join(folder, file))
        except (OSError, ValueError):
            rows.append([program, "-", "-", "-", "-", "-", "-", "-", "ERROR: no results"])
            errors += 1
            continue
        families = {family for family, _ in samples} | {family for family, _ in failed}
        seen |= families
        baselines = set()
        for family in families:
            declared = baseline_of.get(family)
            if declared is None and family + "_Baseline" in families:
                declared = family + "_Baseline"
            if declared is not None:
                baselines.add(declared)
        for (family, args) in sorted(set(samples) | failed):
            if family in baselines and family not in baseline_of:
                continue
            declared = baseline_of.get(family)
            if declared is None and family + "_Baseline" in families:
                declared = family + "_Baseline"
            target = targets.get(family, (None, None))[1]
            label = family + args
            if (family, args) in failed:
                rows.append([program, label, "-", declared or "-", "-", "-", "-", f"{target:g}" if target else "-",
                             "ERROR: failed"])
                errors += 1
                continue
            if declared is None:
                rows.append([program, label, show(summary(samples[(family, args)])[1]), "-", "-", "-", "-", "-",
                             "ERROR: no baseline"])
                errors += 1
                continue
            base_key = (declared, args) if (declared, args) in samples else (declared, "")
            if base_key not in samples:
                rows.append([program, label, show(summary(samples[(family, args)])[1]), declared, "-", "-", "-",
                             f"{target:g}" if target else "-", "ERROR: baseline did not run"])
                errors += 1
                continue
            m_low, m_mid, m_high = summary(samples[(family, args)])
            b_low, b_mid, b_high = summary(samples[base_key])
            ratio = m_mid / b_mid if b_mid > 0 else float("inf")
            low = m_low / b_high if b_high > 0 else float("inf")
            high = m_high / b_low if b_low > 0 else float("inf")
            mark = ""
            if target is not None and low > target:
                mark, over = "OVER", over + 1
            elif target is not None and ratio > target:
                mark = "unsure"
            rows.append([program, label, show(m_mid), declared + base_key[1], show(b_mid), f"{ratio:.2f}",
                         f"{low:.2f}-{high:.2f}", f"{target:g}" if target is not None else "-", mark])
    if not filtered:
        for name in sorted(set(targets) - seen):
            rows.append(["-", name, "-", targets[name][0], "-", "-", "-", "-", "ERROR: not run"])
            errors += 1
    header = ["program", "measured", "time", "baseline", "baseline time", "ratio", "spread", "target", ""]
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    for row in [header] + rows:
        print("  ".join(str(cell).ljust(width) for cell, width in zip(row, widths)).rstrip())
    print()
    print(f"{over} over target" if over else "all within target", end="")
    print(f", {errors} error(s) in the table" if errors else "")
    return 1 if over or errors else 0


if __name__ == "__main__":
    sys.exit(main())
