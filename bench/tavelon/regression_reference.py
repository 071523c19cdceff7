#!/usr/bin/python3
"""Reference for the regression benchmark: numpy least squares on the voxels the benchmark fitted.

usage: regression_reference.py <int16 series> <uint8 mask> <float64 motion nt x 6> <float64 betas> nx ny nz nt [repeats]
Prints "lstsq_first <seconds>" and "lstsq <seconds>" (fit and removal of the six motion regressors
for the brain voxels: the first and the best of `repeats` runs) and
"max_beta_difference <value>" against the benchmark's coefficients (brain voxels x 7).
"""
import sys
import time

import numpy as np

path_series, path_mask, path_motion, path_betas = sys.argv[1:5]
nx, ny, nz, nt = (int(v) for v in sys.argv[5:9])
repeats = int(sys.argv[9]) if len(sys.argv) > 9 else 1
voxels = nx * ny * nz
series = np.fromfile(path_series, dtype=np.int16).reshape(nt, voxels)
inside = np.fromfile(path_mask, dtype=np.uint8) != 0
motion = np.fromfile(path_motion).reshape(nt, 6)

times = []
for _ in range(repeats):
    start = time.perf_counter()
    X = np.column_stack([np.ones(nt), motion])
    Y = series[:, inside].astype(np.float64)
    beta = np.linalg.lstsq(X, Y, rcond=None)[0]
    residual = (Y - X[:, 1:] @ beta[1:]).astype(np.float32)
    times.append(time.perf_counter() - start)
print(f"lstsq_first {times[0]:.4f}")
print(f"lstsq {min(times):.4f}")

library = np.fromfile(path_betas).reshape(-1, 7)
scale = np.maximum(1.0, np.abs(beta.T))
print(f"max_beta_difference {np.max(np.abs(library - beta.T) / scale):.3e}")
