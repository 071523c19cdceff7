#!/usr/bin/python3
"""numpy reference of the voxel-pair Fisher-z benchmark: corrcoef of the same voxel blocks, arctanh,
sum of the positive values. Reads the files the benchmark wrote and prints seconds per case."""
import sys
import time

import numpy as np


def pair_sum(a, b):
    r = np.corrcoef(a, b)[: a.shape[0], a.shape[0]:]
    r = r[r > 0]
    return np.where(r >= 1, 33.0, np.arctanh(np.minimum(r, 1))).sum()


def step(n):
    return 1 if n < 400 else (2 if n <= 800 else 4)


def main():
    folder, t = sys.argv[1], int(sys.argv[2])
    two = np.fromfile(folder + "/two_regions.f32", dtype="<f4").reshape(4000, t).astype(np.float64)
    start = time.perf_counter()
    s = pair_sum(two[:2000], two[2000:])
    print(f"numpy two regions: {time.perf_counter() - start:.3f} s (sum/2000 = {s / 2000:.6f})")

    dims = np.fromfile(folder + "/dims.i32", dtype="<i4")
    nx, ny, nz = dims[:3]
    data = np.fromfile(folder + "/series.f32", dtype="<f4").reshape(t, nz * ny * nx)
    labels = np.fromfile(folder + "/labels.i32", dtype="<i4")
    start = time.perf_counter()
    blocks = []
    for region in range(1, 85):
        idx = np.nonzero(labels == region)[0]
        blocks.append(data[:, idx[:: step(idx.size)]].T.astype(np.float64))
    total = 0.0
    for i in range(84):
        for j in range(i + 1, 84):
            if blocks[i].shape[0] and blocks[j].shape[0]:
                total += pair_sum(blocks[i], blocks[j])
    print(f"numpy 84-region pass: {time.perf_counter() - start:.3f} s (total/20000 = {total / 20000.0000001:.6f})")


if __name__ == "__main__":
    main()
