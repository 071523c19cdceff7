#!/usr/bin/python3
"""Peer of the task activation row: one group of 40 subjects played the way a numpy user would,
on the construction benchmark's models (task_bench writes DATA/task_activation/models.bin).

usage: task_reference.py BUILD DATA REPEATS

Per subject: node values in array('f') (stored as float32, products and sums in double), the
same drive, walk and stop rule as the library, block sums in Python floats; block energies with
numpy over all regions at once, added as E / (40 + 1e-7) into the group's table; then
scipy.stats.ttest_ind of the task blocks against the rest blocks, region by region. Prints the
lines of bench_report.py; check: the sum over the regions of the difference of the two means.
"""
import os
import subprocess
import sys
from array import array

import numpy as np
from scipy import stats

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import bench_report  # noqa: E402

SUBJECTS, REGIONS, BLOCKS, STEPS = 40, 116, 250, 4
CHOSEN = (0, 28, 56, 84)
RECORD = np.dtype([("count", "<i4", 4), ("initial", "<f4"), ("constant", "<f4"),
                   ("coef", "<f4", (4, 200)), ("index", "<i4", (4, 200))])

kinds = [1 if b % 2 == 0 else 0 for b in range(BLOCKS)]
stimulus = [float(np.float32(0.3 + 0.2 * ((t * 37) % 17) / 17.0)) for t in range((BLOCKS + 1) // 2 * STEPS)]


def models_file(build, data):
    """The construction benchmark's models, made by task_bench when missing."""
    models_bin = os.path.join(data, "task_activation", "models.bin")
    if not os.path.exists(models_bin):
        subprocess.run([os.path.join(build, "bench", "model", "task_bench"), data, "models"], check=True)
    return models_bin


def subject_lists(model):
    """Per region of one subject's records: constant, inputs as (index, coefficient) of list 0 and
    list 1, outputs (2 then 3); the initial values; the regions with an input list."""
    regions = []
    for r in model:
        count = r["count"]
        inputs = [list(zip(r["index"][k][:count[k]].tolist(), r["coef"][k][:count[k]].tolist())) for k in (0, 1)]
        outputs = r["index"][2][:count[2]].tolist() + r["index"][3][:count[3]].tolist()
        regions.append((float(r["constant"]), inputs[0], inputs[1], outputs))
    initial = model["initial"].tolist()
    base = sum(1 for reg in regions if reg[1] or reg[2])
    return regions, initial, base


def play(regions, initial, base, kinds=kinds, steps=STEPS, stimulus=stimulus):
    """One subject's paradigm: blocks of `kinds` (1 task, 0 rest), `steps` steps each, the task
    blocks driven by `stimulus`; the block sums of the task blocks and of the rest blocks."""
    n = len(regions)
    values = array("f", initial)
    weight = 1.0 / (steps + 0.000001)
    task, rest = [], []
    played = 0
    for kind in kinds:
        sums = [0.0] * n
        for s in range(steps):
            flagged = bytearray(n)
            updated = 0
            drive = stimulus[played * steps + s] if kind == 1 else 0.0
            frontier = []
            for r in CHOSEN:
                constant, in0, in1, _ = regions[r]
                v = constant + sum(c * values[j] for j, c in in0) - sum(c * values[j] for j, c in in1) + drive
                values[r] = v if v > 0.0 else 0.0
                if not flagged[r]:
                    flagged[r] = 1
                    updated += 1
                frontier.append(r)
            frontier = sorted(set(frontier))
            prev = base
            while True:
                reached = set()
                for i in frontier:
                    for t in regions[i][3]:
                        if not flagged[t]:
                            constant, in0, in1, _ = regions[t]
                            v = constant + sum(c * values[j] for j, c in in0) - sum(c * values[j] for j, c in in1)
                            values[t] = v if v > 0.0 else 0.0
                            flagged[t] = 1
                            updated += 1
                        reached.add(t)
                frontier = sorted(reached)
                if updated == prev:
                    break
                prev = updated
            for i in range(n):
                sums[i] += values[i] * weight
        (task if kind == 1 else rest).append(sums)
        played += kind == 1
    return np.array(task), np.array(rest)


def energy(a):
    return 1.0 / (1.0 + 10.0 ** -a) + 1.0 / (1.0 + np.exp(-a)) + np.log10(1.0 + a * a) + 0.1 * a


def group(prepared):
    """The group's pooled block energies tested region by region: (t test, mean differences)."""
    task = np.zeros((BLOCKS // 2, REGIONS))
    rest = np.zeros((BLOCKS // 2, REGIONS))
    for regions, initial, base in prepared:
        t, r = play(regions, initial, base)
        task += energy(t) / (len(prepared) + 1e-7)
        rest += energy(r) / (len(prepared) + 1e-7)
    return stats.ttest_ind(task, rest, axis=0), task.mean(axis=0) - rest.mean(axis=0)


def main():
    build, data, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3])
    records = np.fromfile(models_file(build, data), dtype=RECORD).reshape(SUBJECTS, REGIONS)
    prepared = [subject_lists(records[s]) for s in range(SUBJECTS)]  # reading the inputs: not timed
    result = {}

    def run():
        result["t"], result["difference"] = group(prepared)

    bench_report.time_repeats(repeats, run)
    bench_report.report(threads=1, check=float(np.sum(result["difference"])),
                        says=f"group block energies (float64) of {SUBJECTS} subjects x {REGIONS} regions, array('f') "
                             "node values, scipy ttest_ind per region; sum of mean differences")


if __name__ == "__main__":
    main()
