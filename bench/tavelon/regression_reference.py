#!/usr/bin/python3
"""regression_reference.py DATA [REPEATS]: the numpy side of the covariate-regression row.

For the voxels inside DATA/mask.nii, one least-squares projection of all their int16 series at once
(pinv of [1, six motion parameters] @ Y in float64), the fit without its constant removed, float32
result. Reading the files is not timed. The check is the sum of the output values.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import nibabel  # noqa: E402
import numpy as np  # noqa: E402
from bench_report import blas_threads, report, time_repeats  # noqa: E402

data_folder = sys.argv[1]
repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
image = np.asarray(nibabel.load(os.path.join(data_folder, "series_i16.nii"), mmap=False).dataobj)
nt = image.shape[3]
series = image.T.reshape(nt, -1)  # time x voxels, the file's order
inside = np.asarray(nibabel.load(os.path.join(data_folder, "mask.nii")).dataobj).T.ravel() != 0
motion = np.loadtxt(os.path.join(data_folder, "motion.txt"))
X = np.column_stack([np.ones(nt), motion])


def regress():
    y = series[:, inside].astype(np.float64)
    beta = np.linalg.pinv(X) @ y
    return (y - X[:, 1:] @ beta[1:]).astype(np.float32)


time_repeats(repeats, regress)
out = regress()
report(threads=blas_threads(), check=out.sum(dtype=np.float64),
       says="pinv([1, motion]) @ Y for the brain voxels in float64, fit without its constant removed, float32")
