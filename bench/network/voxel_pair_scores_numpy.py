#!/usr/bin/python3
"""voxel_pair_scores_numpy.py two|pass84 DATA [REPEATS]: the numpy side of the voxel-pair rows.

Each region's voxel series are standardised once (centred, scaled to unit length, float64); the r of
a region pair is the cross block only (A @ B.T, not the whole square of both regions), then the sum of
arctanh over r > 0 (r >= 1 counts 33). Large regions are subsampled as ours does (every 2nd voxel
above 400, every 4th above 800). Reading the files is not timed.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import nibabel  # noqa: E402
import numpy as np  # noqa: E402
from bench_report import blas_threads, report, time_repeats  # noqa: E402


def standardised(block):
    centred = block - block.mean(axis=1, keepdims=True)
    length = np.linalg.norm(centred, axis=1, keepdims=True)
    return np.divide(centred, length, out=np.zeros_like(centred), where=length > 0)


def pair_sum(a, b):
    r = a @ b.T
    r = r[r > 0]
    return np.where(r >= 1, 33.0, np.arctanh(np.minimum(r, 0.9999999999))).sum()


def step(n):
    return 1 if n < 400 else (2 if n <= 800 else 4)


mode, data_folder = sys.argv[1], sys.argv[2]
repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
if mode == "two":
    two = np.asarray(nibabel.load(os.path.join(data_folder, "two_regions.nii"), mmap=False).dataobj)
    two = two.reshape(4000, -1)  # voxels x time

    def work():
        return pair_sum(standardised(two[:2000].astype(np.float64)), standardised(two[2000:].astype(np.float64)))

    time_repeats(repeats, work)
    report(threads=blas_threads(), check=work() / 2000,
           says="standardised float64 series, the 2000 x 2000 cross block A @ B.T, sum of arctanh over r > 0, / 2000")
else:
    image = np.asarray(nibabel.load(os.path.join(data_folder, "series_f32.nii"), mmap=False).dataobj)
    nt = image.shape[3]
    series = image.T.reshape(nt, -1)  # time x voxels, the file's order
    labels = np.asarray(nibabel.load(os.path.join(data_folder, "slabs_84.nii")).dataobj).T.ravel()

    def work():
        blocks = []
        for region in range(1, 85):
            idx = np.flatnonzero(labels == region)
            blocks.append(standardised(series[:, idx[::step(idx.size)]].T.astype(np.float64)))
        # All regions' rows in one matrix: region i against every later region is one product with
        # the rows after it, which holds exactly the cross blocks of the pairs (i, j > i).
        stacked = np.concatenate(blocks)
        ends = np.cumsum([b.shape[0] for b in blocks])
        return sum(pair_sum(blocks[i], stacked[ends[i]:]) for i in range(83) if blocks[i].shape[0])

    time_repeats(repeats, work)
    report(threads=blas_threads(), check=work() / 20000.0000001,
           says="the cross blocks of standardised float64 series (subsampled as ours), region i against all later "
                "regions in one product, sum of arctanh over r > 0, / 20000")
