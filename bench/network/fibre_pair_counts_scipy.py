#!/usr/bin/python3
"""fibre_pair_counts_scipy.py DATA [REPEATS]: the scipy side of the voxel-pair fibre count row.

Reads the tracks, the voxels of area 78 and the grid that fibre_pair_counts_bench wrote to
DATA/fibre_pairs (not timed). Timed: T, the tracks (more than 10 points) x area voxels 0/1 matrix as scipy.sparse
(each track's points looked up in a voxel-to-position table), then (T.T @ T).toarray() as int32 with
the diagonal set to 0.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import numpy as np  # noqa: E402
from scipy.sparse import csr_matrix  # noqa: E402
from bench_report import report, time_repeats  # noqa: E402

folder = os.path.join(sys.argv[1], "fibre_pairs")
repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
raw = open(os.path.join(folder, "tracks.bin"), "rb").read()
count = int(np.frombuffer(raw, "<i4", 1)[0])
lengths = np.frombuffer(raw, "<i4", count, 4).astype(np.int64)
points = np.frombuffer(raw, "<i2", offset=4 + 4 * count).reshape(-1, 3).astype(np.int64)
area = np.fromfile(os.path.join(folder, "area78.bin"), "<i4").astype(np.int64)
NX, NY, NZ = (int(v) for v in open(os.path.join(folder, "grid.txt")).read().split())
owner = np.repeat(np.arange(count), lengths)
kept = lengths[owner] > 10
result = {}


def work():
    position = np.full(NX * NY * NZ, -1, np.int64)
    position[area] = np.arange(area.size)
    voxel = points[:, 0] + NX * (points[:, 1] + NY * points[:, 2])
    p = position[voxel]
    inside = kept & (p >= 0)
    T = csr_matrix((np.ones(int(inside.sum()), np.int32), (owner[inside], p[inside])), shape=(count, area.size))
    counts = (T.T @ T).toarray().astype(np.int32, copy=False)
    np.fill_diagonal(counts, 0)
    result["counts"] = counts


time_repeats(repeats, work)
report(threads=1, check=float(result["counts"].sum(dtype=np.int64)),
       says=f"int32 {area.size} x {area.size} T^T T of the tracks through area 78, diagonal 0, scipy.sparse; "
            "sum of the counts")
