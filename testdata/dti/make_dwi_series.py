#!/usr/bin/python3
"""Splits dipy's small_64D diffusion series into one image pair per volume and writes dipy's tensor
fit of it as the reference of the tensor tests and the tensor command.

    /usr/bin/python3 testdata/dti/make_dwi_series.py FOLDER [TILE_X TILE_Y TILE_Z] [--no-reference]

FOLDER receives:
  dwi_1.hdr/.img ... dwi_65.hdr/.img   one int16 NIfTI pair per volume (the series, tiled TILE times
                                       along each axis when given, for the benchmark)
  small_64D.bval, small_64D.bvec       the b-value and b-vector files as dipy ships them
  gradients.txt                        one line per volume: b x y z as dipy's gradient table holds them
  reference/fa.f64                     dipy TensorModel(fit_method="LS") FA, float64, x fastest
  reference/tensor.f64                 its lower-triangular tensor Dxx Dxy Dyy Dxz Dyz Dzz, one volume
                                       of voxels per component
  reference/evec.f64                   its principal eigenvector x y z, one volume per component
It also checks that numpy's restatement of dipy's rule (pinv of the design matrix applied to the log
of the signals raised to 1e-4, eigenvalues raised to 1e-6 / -min(design)) agrees with dipy to 2e-12,
so the rule the C++ fit follows is dipy's own.
"""
import os
import shutil
import sys

import nibabel as nib
import numpy as np
from dipy.core.gradients import gradient_table
from dipy.data import get_fnames
from dipy.io import read_bvals_bvecs
from dipy.reconst.dti import TensorModel, design_matrix


def numpy_rule(design, data):
    """The log-linear fit restated in plain numpy."""
    logs = np.log(np.maximum(data.reshape(-1, data.shape[-1]), 1e-4))
    lower = logs @ np.linalg.pinv(design).T
    d = lower[:, :6]
    q = np.stack([d[:, 0], d[:, 1], d[:, 3], d[:, 1], d[:, 2], d[:, 4], d[:, 3], d[:, 4], d[:, 5]], -1).reshape(-1, 3, 3)
    evals, evecs = np.linalg.eigh(q)
    evals = np.clip(evals[:, ::-1], 1e-6 / -design.min(), None)
    ev = evals
    fa = np.sqrt(0.5 * ((ev[:, 0] - ev[:, 1]) ** 2 + (ev[:, 1] - ev[:, 2]) ** 2 + (ev[:, 2] - ev[:, 0]) ** 2) /
                 (ev * ev).sum(1))
    return fa


def main():
    folder = sys.argv[1]
    tiles = [int(v) for v in sys.argv[2:5]] if len(sys.argv) >= 5 and sys.argv[2].isdigit() else [1, 1, 1]
    os.makedirs(os.path.join(folder, "reference"), exist_ok=True)
    nii, bval, bvec = get_fnames("small_64D")
    image = nib.load(nii)
    data = np.tile(np.asanyarray(image.dataobj), tiles + [1])
    for k in range(data.shape[3]):
        pair = nib.Nifti1Pair(data[..., k].astype(np.int16), image.affine)
        nib.save(pair, os.path.join(folder, f"dwi_{k + 1}.hdr"))
    shutil.copy(bval, folder)
    shutil.copy(bvec, folder)

    bvals, bvecs = read_bvals_bvecs(bval, bvec)
    gtab = gradient_table(bvals, bvecs)
    with open(os.path.join(folder, "gradients.txt"), "w") as f:
        for b, g in zip(gtab.bvals, gtab.bvecs):
            f.write(f"{b!r} {g[0]!r} {g[1]!r} {g[2]!r}\n")
    if "--no-reference" in sys.argv:
        return

    fit = TensorModel(gtab, fit_method="LS").fit(data)
    rule = numpy_rule(design_matrix(gtab), data.astype(np.float64))
    gap = np.abs(rule - fit.fa.reshape(-1)).max()
    if gap > 2e-12:
        sys.exit(f"numpy's restatement differs from dipy by {gap}")

    def save(name, volumes):
        np.concatenate([v.ravel(order="F") for v in volumes]).astype(np.float64).tofile(
            os.path.join(folder, "reference", name))

    lower = fit.lower_triangular()
    save("fa.f64", [fit.fa])
    save("tensor.f64", [lower[..., c] for c in range(6)])
    save("evec.f64", [fit.evecs[..., c, 0] for c in range(3)])


if __name__ == "__main__":
    main()
