#!/usr/bin/python3
"""Writes a small synthetic atlas, a reference grid and "*seg_sn.mat" normalisation parameters, with
numpy/scipy/nibabel references of the atlas warped onto the reference grid.

    /usr/bin/python3 testdata/dti/make_atlas_warp.py FOLDER

FOLDER receives:
  aal.nii                 int16 labels (every voxel its own label) on the template grid
  ref.nii                 the reference (subject) grid, oblique, float32 zeros
  affine_seg_sn.mat       "Affine" only (template voxel -> subject voxel, 1-based)
  warp_seg_sn.mat         "Affine", "Tr" (4 x 3 x 2 x 3 DCT-II coefficients) and "VG" (dim, mat)
  wild_seg_sn.mat         a "Tr" so large that the inversion cannot converge
  flat_seg_sn.mat         a "Tr" of the wrong shape (4 x 3 x 2 x 2)
  singular_seg_sn.mat     a singular "Affine"
  reference/affine_labels.i16   nibabel resample_from_to(order=0, cval=0) of aal.nii with the
                                composed affine (reference voxel -> atlas voxel), x fastest
  reference/warp_points.f64     per reference voxel the template point (1-based, x y z) whose
                                deformation lands on it, solved by Newton's method to 1e-10
  reference/warp_labels.i16     aal.nii read by nearest neighbour at those points (0 outside)
  reference/warp_decisive.u8    1 where every coordinate lies more than 0.05 voxel from a rounding
                                boundary, so the label does not hang on the inversion's tolerance
"""
import os
import sys

import nibabel as nib
import numpy as np
import scipy.io
from nibabel.processing import resample_from_to

folder = sys.argv[1]
os.makedirs(os.path.join(folder, "reference"), exist_ok=True)
rng = np.random.default_rng(26)

# The template grid: 2 mm, the atlas on it, every voxel its own label.
tdim = (20, 24, 18)
tmpl_aff0 = np.array([[2.0, 0, 0, -19], [0, 2.0, 0, -25], [0, 0, 2.0, -16], [0, 0, 0, 1]])
labels = (np.arange(np.prod(tdim)).reshape(tdim, order="F") % 30000 + 1).astype(np.int16)
nib.save(nib.Nifti1Image(labels, tmpl_aff0), os.path.join(folder, "aal.nii"))

# The reference grid: 2.5 mm, slightly oblique.
rdim = (16, 18, 14)
angle = np.deg2rad(7.0)
rot = np.array([[np.cos(angle), -np.sin(angle), 0], [np.sin(angle), np.cos(angle), 0], [0, 0, 1]])
ref_aff0 = np.eye(4)
ref_aff0[:3, :3] = rot @ np.diag([2.5, 2.5, 2.5])
ref_aff0[:3, 3] = [-18.3, -22.1, -17.4]
ref = nib.Nifti1Image(np.zeros(rdim, np.float32), ref_aff0)
ref.set_sform(ref_aff0, code=2)
ref.set_qform(ref_aff0, code=0)
nib.save(ref, os.path.join(folder, "ref.nii"))

one_based = np.eye(4)
one_based[:3, 3] = -1.0  # 1-based voxel -> 0-based voxel
tmpl_mat1 = tmpl_aff0 @ one_based
ref_mat1 = ref_aff0 @ one_based
# The subject sits a little turned and shifted against the template, with a slight scaling.
turn = np.deg2rad(4.0)
world = np.eye(4)
world[:3, :3] = np.array([[1, 0, 0], [0, np.cos(turn), -np.sin(turn)], [0, np.sin(turn), np.cos(turn)]]) * 1.04
world[:3, 3] = [1.3, -0.7, 0.9]
affine = np.linalg.inv(ref_mat1) @ world @ tmpl_mat1  # template voxel -> subject voxel, both 1-based

tr = rng.normal(0.0, 1.0, (4, 3, 2, 3)) * 6.0  # displacements of about a voxel
vg = {"dim": np.array([float(d) for d in tdim]), "mat": tmpl_mat1}
scipy.io.savemat(os.path.join(folder, "affine_seg_sn.mat"), {"Affine": affine})
scipy.io.savemat(os.path.join(folder, "warp_seg_sn.mat"), {"Affine": affine, "Tr": tr, "VG": vg})
scipy.io.savemat(os.path.join(folder, "wild_seg_sn.mat"), {"Affine": affine, "Tr": tr * 400.0, "VG": vg})
scipy.io.savemat(os.path.join(folder, "flat_seg_sn.mat"), {"Affine": affine, "Tr": tr[..., :2], "VG": vg})
# A template size that is not a whole number of voxels (a non-number; a fraction).
scipy.io.savemat(os.path.join(folder, "nan_grid_seg_sn.mat"),
                 {"Affine": affine, "Tr": tr, "VG": {"dim": np.array([np.nan, 109.0, 91.0]), "mat": tmpl_mat1}})
scipy.io.savemat(os.path.join(folder, "fraction_grid_seg_sn.mat"),
                 {"Affine": affine, "Tr": tr, "VG": {"dim": np.array([181.0, 217.5, 181.0]), "mat": tmpl_mat1}})
singular = affine.copy()
singular[:, 2] = singular[:, 0]
scipy.io.savemat(os.path.join(folder, "singular_seg_sn.mat"), {"Affine": singular})

# Affine only: reference voxel (0-based) -> atlas voxel (0-based) = one_based @ inv(Affine) @ (v + 1).
composed = one_based @ np.linalg.inv(affine) @ np.linalg.inv(one_based)
# resample_from_to reads the atlas at inv(atlas affine) @ ref_aff0 @ v; an atlas affine of
# ref_aff0 @ inv(composed) makes that the composed map.
moved = nib.Nifti1Image(labels, ref_aff0 @ np.linalg.inv(composed))
pulled = resample_from_to(moved, (rdim, ref_aff0), order=0, cval=0)
np.asarray(pulled.dataobj).astype("<i2").ravel(order="F").tofile(os.path.join(folder, "reference", "affine_labels.i16"))


def basis(x, n, k):
    """The orthonormal DCT-II basis over n points at 1-based positions x (len(x) x k)."""
    x = np.asarray(x, dtype=float)[:, None]
    ks = np.arange(k)[None, :]
    b = np.sqrt(2.0 / n) * np.cos(np.pi * (2.0 * x - 1.0) * ks / (2.0 * n))
    b[:, 0] = 1.0 / np.sqrt(n)
    return b


def forward(t):
    """Subject voxels (1-based) of template points t (n x 3, 1-based)."""
    b1, b2, b3 = (basis(t[:, a], tdim[a], tr.shape[a]) for a in range(3))
    d = np.stack([np.einsum("ni,nj,nk,ijk->n", b1, b2, b3, tr[..., c]) for c in range(3)], axis=1)
    p = t + d
    return p @ affine[:3, :3].T + affine[:3, 3]


grid = np.stack(np.meshgrid(*[np.arange(n) for n in rdim], indexing="ij"), axis=-1).reshape(-1, 3, order="F")
subject = grid + 1.0
inv_affine = np.linalg.inv(affine)
t = subject @ inv_affine[:3, :3].T + inv_affine[:3, 3]
for _ in range(60):  # Newton's method with a central-difference Jacobian
    residual = forward(t) - subject
    jac = np.empty((len(t), 3, 3))
    for a in range(3):
        h = np.zeros(3)
        h[a] = 1e-5
        jac[:, :, a] = (forward(t + h) - forward(t - h)) / 2e-5
    t = t - np.linalg.solve(jac, residual[..., None])[..., 0]
assert np.abs(forward(t) - subject).max() < 1e-8, "Newton's method did not converge"
t.astype("<f8").tofile(os.path.join(folder, "reference", "warp_points.f64"))

atlas_vox = t @ (np.linalg.inv(tmpl_aff0) @ tmpl_mat1)[:3, :3].T + (np.linalg.inv(tmpl_aff0) @ tmpl_mat1)[:3, 3]
# Nearest neighbour as scipy's map_coordinates(order=0, mode="constant") reads: only points within
# the outermost voxel centres, ties rounded up.
inside = np.all((atlas_vox >= 0) & (atlas_vox <= np.array(tdim) - 1.0), axis=1)
index = np.floor(np.where(inside[:, None], atlas_vox, 0) + 0.5).astype(int)
warped = np.zeros(len(t), np.int16)
warped[inside] = labels[index[inside, 0], index[inside, 1], index[inside, 2]]
warped.astype("<i2").tofile(os.path.join(folder, "reference", "warp_labels.i16"))
fraction = atlas_vox - np.floor(atlas_vox)
near_edge = np.any((np.abs(atlas_vox) < 0.05) | (np.abs(atlas_vox - (np.array(tdim) - 1.0)) < 0.05), axis=1)
decisive = np.all(np.abs(fraction - 0.5) > 0.05, axis=1) & ~near_edge
decisive.astype(np.uint8).tofile(os.path.join(folder, "reference", "warp_decisive.u8"))
assert inside.sum() > 0.5 * len(t) and decisive.sum() > 0.5 * len(t)
