#!/usr/bin/python3
"""Reference for the model benchmark: the same construction with numpy, per subject.

usage: model_reference.py <folder> subjects nx ny nz nt n [row REPEATS]
The folder holds series.f32 (nt volumes), labels.u8 (regions 1..n), causal.f32 (per subject the
synchronous weights and p values, then the asynchronous ones, n x n each, row = source region) and
models.bin (the benchmark's MLREGPAR records, for the comparison). Prints "numpy_seconds" (the
lists of all subjects, then per subject the preparation, the region means by np.add.reduceat and
lstsq per region and pass; the series copies are not timed), "lists_equal" and
"max_coefficient_difference" (relative, against the benchmark's models). With "row REPEATS" it
runs the whole construction once untimed and REPEATS times timed and prints the lines of
bench_report.py instead (check: the sum of every model's constant and coefficients).
"""
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import bench_report  # noqa: E402
from olvessa_reference import Regions, fit_models, input_lists  # noqa: E402

folder = sys.argv[1]
subjects, nx, ny, nz, nt, n = (int(v) for v in sys.argv[2:8])
row_repeats = int(sys.argv[9]) if len(sys.argv) > 9 and sys.argv[8] == "row" else 0
volume = nx * ny * nz
ALPHA = np.float32(0.05)

base = np.fromfile(f"{folder}/series.f32", dtype=np.float32).reshape(nt, volume)
labels = np.fromfile(f"{folder}/labels.u8", dtype=np.uint8)
causal = np.fromfile(f"{folder}/causal.f32", dtype=np.float32).reshape(subjects, 2, 2, n, n)
record = np.dtype([("count", "<i4", 4), ("initial", "<f4"), ("constant", "<f4"),
                   ("coef", "<f4", (4, 200)), ("index", "<i4", (4, 200))])
library = None if row_repeats else np.fromfile(f"{folder}/models.bin", dtype=record).reshape(subjects, n)

regions = Regions(labels, n)


def encoding(s):
    degree = []
    for kind in range(2):
        w, p = causal[s, kind]
        degree.append(np.where(p <= ALPHA, w, np.float32(0)))
    return input_lists(degree[0], degree[1])


def construct():
    """Every subject's models; the seconds spent, without the series copies."""
    start = time.perf_counter()
    all_lists = [encoding(s) for s in range(subjects)]
    elapsed = time.perf_counter() - start
    models = []
    for s in range(subjects):
        x = base.copy()
        start = time.perf_counter()
        models.append(fit_models(x, regions, all_lists[s]))
        elapsed += time.perf_counter() - start
    return elapsed, models


if row_repeats:
    construct()
    runs = [construct() for _ in range(max(1, row_repeats))]
    seconds = sorted(elapsed for elapsed, _ in runs)
    print(f"result {seconds[0]:.6f} {seconds[len(seconds) // 2]:.6f} {len(seconds)}")
    total = sum(float(np.sum(fit[r])) for fit, _, _ in runs[0][1] for r in range(n))
    bench_report.report(threads=bench_report.blas_threads(), check=total,
                        says=f"numpy: encoding lists, then per subject preparation, region means (np.add.reduceat) "
                             f"and float64 lstsq per region and pass, {subjects} subjects x {n} regions")
    sys.exit(0)

elapsed, models = construct()
equal = True
worst = 0.0
for s in range(subjects):
    fit, fitted, outputs = models[s]
    for r in range(n):
        ours = library[s, r]
        lists = (fitted[r][0], fitted[r][1], outputs[r][0], outputs[r][1])
        for k in range(4):
            if list(ours["index"][k][:ours["count"][k]]) != lists[k]:
                equal = False
        expected = np.concatenate(([fit[r][0]], fit[r][1:]))
        got = np.concatenate(([ours["constant"]], ours["coef"][0][:len(lists[0])], ours["coef"][1][:len(lists[1])]))
        if len(got) == len(expected):
            worst = max(worst, float(np.max(np.abs(got - expected) / np.maximum(np.abs(expected), 1e-3))))
print(f"numpy_seconds {elapsed:.3f}")
print(f"lists_equal {'yes' if equal else 'no'}")
print(f"max_coefficient_difference {worst:.2e}")
