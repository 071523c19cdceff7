#!/usr/bin/python3
"""Writes task_reference.txt: block-design task paradigms played on time-domain models, and the
block energies numpy gives for them, for the task activation tests.

Cases: three random 20-region models (numpy's seeded generator; single mode, single mode with
negative stimulus values and skipped blocks, three modes with a region listed twice) and one
116-region model from the model's own construction: subject 0 of the construction benchmark's 40
models (`task_bench DATA models` writes DATA/task_activation/models.bin; pass that file).

The walk is written out literally, one region and one list entry at a time: each product is a
float32 times a float32 (numpy float32 arithmetic), the sums and the node value are Python floats
(double) accumulated left to right, and the node value is stored as a float32 (0 when below 0).
In every step the chosen regions are driven (stimulus value s of the t-th task block at
t * steps + s, 0 in rest blocks); then passes over the regions reached in the previous pass, in
region order, update every output target (list 2, then list 3) not yet updated in the step and
count every reach; the walk stops when the number of regions driven or updated equals the count
after the previous pass (at first: the regions with an input list). Each block's sum of value /
(steps + 1e-6) becomes E(a) = 1/(1 + 10^-a) + 1/(1 + e^-a) + log10(1 + a^2) + 0.1 a.

Run: /usr/bin/python3 make_task_reference.py MODELS_BIN [output folder]   (default: this folder)

File format, whitespace-separated tokens ('#' starts a comment line):
  case NAME / regions N / steps S / kinds B k... / modes M, then M x (mode C r... / signal L v...)
  N x (region INITIAL CONSTANT c0 c1 c2 c3, then c0 (index coefficient) pairs, c1 pairs, c2 indexes,
  c3 indexes) / task T e... (T x N energies, block-major) / rest R e... / end
Float32 values are written as the exact decimal of the float, energies with 17 significant digits.
"""
import math
import os
import sys

import numpy as np

RECORD = np.dtype([("count", "<i4", 4), ("initial", "<f4"), ("constant", "<f4"),
                   ("coef", "<f4", (4, 200)), ("index", "<i4", (4, 200))])


def energy(a):
    return 1.0 / (1.0 + math.pow(10.0, -a)) + 1.0 / (1.0 + math.exp(-a)) + math.log10(1.0 + a * a) + 0.1 * a


class Region:
    def __init__(self, initial, constant):
        self.initial = np.float32(initial)
        self.constant = np.float32(constant)
        self.lists = [[], [], [], []]  # lists 0, 1: (index, float32 coefficient); 2, 3: index


def derive_outputs(model):
    """Lists 2 and 3: the regions whose list 0 (1) names the region, in increasing order."""
    for region in model:
        region.lists[2], region.lists[3] = [], []
    for i, region in enumerate(model):
        for list_in, list_out in ((0, 2), (1, 3)):
            for j, _ in region.lists[list_in]:
                model[j].lists[list_out].append(i)


def random_model(n, seed):
    rng = np.random.default_rng(seed)
    model = [Region(rng.uniform(0.0, 1.0), rng.uniform(-0.05, 0.3)) for _ in range(n)]
    for i, region in enumerate(model):
        for _ in range(rng.integers(0, 5)):
            region.lists[0].append((int(rng.integers(0, n)), np.float32(rng.uniform(0.02, 0.3))))
        if rng.uniform() < 0.35:
            region.lists[1].append((int(rng.integers(0, n)), np.float32(rng.uniform(0.02, 0.2))))
    derive_outputs(model)
    return model


def constructed_model(path, subject=0, n=116):
    records = np.fromfile(path, dtype=RECORD).reshape(-1, n)[subject]
    model = []
    for r in records:
        region = Region(r["initial"], r["constant"])
        for k in range(4):
            count = int(r["count"][k])
            if k < 2:
                region.lists[k] = [(int(r["index"][k][m]), np.float32(r["coef"][k][m])) for m in range(count)]
            else:
                region.lists[k] = [int(r["index"][k][m]) for m in range(count)]
        model.append(region)
    return model


def node_value(region, values, drive=None):
    sums = []
    for k in (0, 1):
        s = 0.0
        for j, c in region.lists[k]:
            s += float(c * values[j])  # float32 product, double sum
        sums.append(s)
    v = float(region.constant) + sums[0] - sums[1]
    if drive is not None:
        v = v + drive
    stored = np.float32(v)
    return np.float32(0.0) if stored < 0 else stored


def play(model, steps, kinds, modes):
    """modes: list of (regions, signal). Returns the task and rest block energies (block-major)."""
    n = len(model)
    values = [region.initial for region in model]
    base = sum(1 for region in model if region.lists[0] or region.lists[1])
    task, rest = [], []
    played_task = 0
    for kind in kinds:
        if kind not in (0, 1):
            continue
        sums = [0.0] * n
        for s in range(steps):
            flagged = [False] * n
            updated = 0
            frontier = [0] * n
            for regions, signal in modes:
                drive = float(signal[played_task * steps + s]) if kind == 1 and regions else 0.0
                for r in regions:
                    values[r] = node_value(model[r], values, drive)
                    if not flagged[r]:
                        flagged[r] = True
                        updated += 1
                    frontier[r] = 1
            prev = base
            while True:
                reached = [0] * n
                for i in range(n):
                    if frontier[i] <= 0:
                        continue
                    for target in model[i].lists[2] + model[i].lists[3]:
                        if not flagged[target]:
                            values[target] = node_value(model[target], values)
                            flagged[target] = True
                            updated += 1
                        reached[target] += 1
                frontier = reached
                if updated == prev:
                    break
                prev = updated
            for i in range(n):
                sums[i] += float(values[i]) / (steps + 0.000001)
        (task if kind == 1 else rest).append([energy(a) for a in sums])
        if kind == 1:
            played_task += 1
    return task, rest


def f32_text(value):
    return repr(float(np.float32(value)))


def write_case(out, name, model, steps, kinds, modes):
    task, rest = play(model, steps, kinds, modes)
    out.write(f"case {name}\nregions {len(model)}\nsteps {steps}\n")
    out.write(f"kinds {len(kinds)} {' '.join(str(k) for k in kinds)}\n")
    out.write(f"modes {len(modes)}\n")
    for regions, signal in modes:
        out.write(f"mode {len(regions)} {' '.join(str(r) for r in regions)}\n")
        out.write(f"signal {len(signal)} {' '.join(f32_text(v) for v in signal)}\n")
    for region in model:
        counts = [len(lst) for lst in region.lists]
        fields = [f32_text(region.initial), f32_text(region.constant)] + [str(c) for c in counts]
        for k in (0, 1):
            for j, c in region.lists[k]:
                fields += [str(j), f32_text(c)]
        for k in (2, 3):
            fields += [str(j) for j in region.lists[k]]
        out.write("region " + " ".join(fields) + "\n")
    for label, blocks in (("task", task), ("rest", rest)):
        out.write(f"{label} {len(blocks)}\n")
        for block in blocks:
            out.write(" ".join(f"{e:.17g}" for e in block) + "\n")
    out.write("end\n")


def signal(rng, length, low, high):
    return [np.float32(v) for v in rng.uniform(low, high, length)]


def main():
    models_bin = sys.argv[1]
    folder = sys.argv[2] if len(sys.argv) > 2 else os.path.dirname(os.path.abspath(__file__))
    rng = np.random.default_rng(2024)
    with open(os.path.join(folder, "task_reference.txt"), "w") as out:
        out.write("# Written by make_task_reference.py; see its docstring for the format.\n")
        kinds = [1, 0] * 6
        write_case(out, "random20_single", random_model(20, 1), 3, kinds, [([2, 11, 17], signal(rng, 18, 0.2, 1.5))])
        kinds = [0, 2, 1, 1, 0, 7, 1, 0, 0, 1, 2, 0, 1, 0]
        write_case(out, "random20_skipped_negative", random_model(20, 2), 4, kinds,
                   [([5, 0], signal(rng, 20, -0.8, 1.2))])
        kinds = [1, 0, 0, 1, 1, 0, 1, 0, 2, 1, 0]
        modes = [([3, 9], signal(rng, 15, 0.0, 1.0)), ([], []), ([9, 14, 1], signal(rng, 15, -0.3, 0.9))]
        write_case(out, "random20_three_modes", random_model(20, 3), 3, kinds, modes)
        kinds = [1, 0] * 10
        write_case(out, "aal116_constructed", constructed_model(models_bin), 4, kinds,
                   [([0, 28, 56, 84], signal(rng, 40, 0.3, 0.5))])


if __name__ == "__main__":
    main()
