#!/usr/bin/python3
"""reference.py DATA [REPEATS]: the numpy side of the region-pair correlation row of bench/run.sh.

Region means by np.add.reduceat over the voxels sorted by label (float64 sums of the float32
series, float32 means as ours keeps), the correlation matrix (corrcoef), Fisher z (arctanh), the
two-sided t-test p of every r and the distance between region centroids in millimetres, float32
results. Reading the files is not timed.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import nibabel  # noqa: E402
import numpy as np  # noqa: E402
import scipy.special  # noqa: E402
from bench_report import blas_threads, report, time_repeats  # noqa: E402

data_folder = sys.argv[1]
repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
series_image = nibabel.load(os.path.join(data_folder, "series_f32.nii"), mmap=False)
series = np.asarray(series_image.dataobj)
nt = series.shape[3]
flat = series.reshape(-1, nt, order="F")  # voxels (x fastest) x time
labels = np.asarray(nibabel.load(os.path.join(data_folder, "aal_3mm.nii")).dataobj).ravel(order="F")
affine = series_image.affine
ijk = np.indices(labels.shape if labels.ndim == 3 else series.shape[:3]).reshape(3, -1, order="F")


def work():
    inside = np.nonzero(labels)[0]
    order = inside[np.argsort(labels[inside], kind="stable")]
    sorted_labels = labels[order]
    starts = np.flatnonzero(np.r_[True, sorted_labels[1:] != sorted_labels[:-1]])
    counts = np.diff(np.r_[starts, order.size])
    means = (np.add.reduceat(flat[order], starts, axis=0, dtype=np.float64) / counts[:, None]).astype(np.float32)
    r = np.corrcoef(means)
    z = np.arctanh(np.clip(r, -0.999999, 0.999999)).astype(np.float32)
    t = r * np.sqrt((nt - 2) / np.maximum(1e-300, 1.0 - r * r))
    p = (2.0 * scipy.special.stdtr(nt - 2, -np.abs(t))).astype(np.float32)
    world = affine[:3, :3] @ ijk[:, order] + affine[:3, 3:4]
    centroids = np.zeros((3, 116))  # a region without voxels has the centroid (0, 0, 0), as ours
    centroids[:, sorted_labels[starts] - 1] = np.add.reduceat(world, starts, axis=1) / counts
    distances = np.sqrt(((centroids[:, :, None] - centroids[:, None, :]) ** 2).sum(axis=0)).astype(np.float32)
    return z, p, distances


time_repeats(repeats, work)
z, p, distances = work()
report(threads=blas_threads(), check=np.triu(distances.astype(np.float64), 1).sum(),
       says="np.add.reduceat region means (float64 sums, float32 means), corrcoef, arctanh, t-test p, centroid "
            "distances (mm), float32 matrices; no change-direction weights")
