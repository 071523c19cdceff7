#!/usr/bin/python3
"""dipy_reference.py [REPEATS]: dipy's TensorModel(fit_method="LS") on dipy's small_64D tiled to
96 x 96 x 60 x 65, the peer of tensor_bench. Reading and tiling are not timed; the fit (with its
eigen-decomposition and FA) is.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import nibabel  # noqa: E402
import numpy as np  # noqa: E402
from bench_report import blas_threads, report, time_repeats  # noqa: E402
from dipy.core.gradients import gradient_table  # noqa: E402
from dipy.data import get_fnames  # noqa: E402
from dipy.io import read_bvals_bvecs  # noqa: E402
from dipy.reconst.dti import TensorModel  # noqa: E402

repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 5
nii, bval, bvec = get_fnames("small_64D")
small = np.asanyarray(nibabel.load(nii).dataobj)
data = np.tile(small, (10, 10, 6, 1))[:96, :96, :60].astype(np.float32)
model = TensorModel(gradient_table(*read_bvals_bvecs(bval, bvec)), fit_method="LS")


def work():
    fit = model.fit(data)
    return fit.fa, fit.lower_triangular()


time_repeats(repeats, work)
fa, _ = work()
report(threads=blas_threads(), check=float(fa.mean()),
       says="dipy TensorModel LS fit of 96x96x60x65 float32 (tensor, eigen-decomposition, FA); mean FA")
