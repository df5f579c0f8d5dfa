#!/usr/bin/env python3
"""Reads Google Benchmark JSON files and prints measured paths beside their baselines.

Usage: bench-table.py TARGETS_FILE RESULTS_FOLDER
"""
import json
import os
import sys

UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def read_targets(path):
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) not in (2, 3):
                sys.exit(f"bench: bad line in {path}: {line.rstrip()}")
            measured, target = words[0], float(words[1])
            baseline = words[2] if len(words) == 3 else measured + "_Baseline"
            targets[measured] = (baseline, target)
    return targets


def read_times(path):
    """Real time per iteration in nanoseconds, by benchmark name; the median of repeated runs."""
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        return {}
    times, medians = {}, {}
    for run in data.get("benchmarks", []):
        if run.get("error_occurred"):
            continue
        name = run.get("run_name", run["name"]).split("/")[0]
        value = run["real_time"] * UNITS.get(run.get("time_unit", "ns"), 1.0)
        if run.get("run_type") == "aggregate":
            if run.get("aggregate_name") == "median":
                medians[name] = value
        else:
            times.setdefault(name, value)
    times.update(medians)
    return times


def show(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def main():
    targets = read_targets(sys.argv[1])
    folder = sys.argv[2]
    rows, over = [], 0
    for file in sorted(os.listdir(folder)):
        program = os.path.splitext(file)[0]
        times = read_times(os.path.join(folder, file))
        baselines = {t[0] for t in targets.values()}
        for name in times:
            if name in baselines or (name.endswith("_Baseline") and name[: -len("_Baseline")] in times):
                continue
            baseline, target = targets.get(name, (name + "_Baseline", None))
            if baseline not in times:
                baseline = None
            ratio = times[name] / times[baseline] if baseline and times[baseline] > 0 else None
            mark = ""
            if target is not None and ratio is not None and ratio > target:
                mark, over = "OVER", over + 1
            elif target is not None and ratio is None:
                mark, over = "NO BASELINE", over + 1
            rows.append([program, name, show(times[name]), baseline or "-",
                         show(times[baseline]) if baseline else "-",
                         f"{ratio:.2f}" if ratio is not None else "-",
                         f"{target:g}" if target is not None else "-", mark])
        for name in targets:
            if name not in times and targets[name][0] in times:
                rows.append([program, name, "missing", targets[name][0], "-", "-", f"{targets[name][1]:g}", "NOT RUN"])
    header = ["program", "measured", "time", "baseline", "baseline time", "ratio", "target", ""]
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    for row in [header] + rows:
        print("  ".join(str(cell).ljust(width) for cell, width in zip(row, widths)).rstrip())
    print(f"\n{over} over target" if over else "\nall within target")


if __name__ == "__main__":
    main()
