#!/usr/bin/python3
"""A small study for the per-subject atlas warp batch, and its check against nibabel.

    /usr/bin/python3 testdata/batch/make_atlas_study.py make STUDY
    /usr/bin/python3 testdata/batch/make_atlas_study.py check STUDY
    /usr/bin/python3 testdata/batch/make_atlas_study.py check-transform STUDY ROOT

make writes STUDY/Sub01 and STUDY/Sub02, each with rest_01.nii and rest_02.nii (the subject grid,
oblique 3 mm), aal.nii (int16 labels on a 2 mm template grid) and T1.nii; Sub01 also has
T1_seg_sn.mat ("Affine" only: template voxel -> subject voxel, 1-based, as scipy.io.savemat
writes it) and WBA.nii (float32 on the subject grid), Sub02 has neither. check exits 0 when Sub01/Waal.nii lies on rest_01.nii's grid, holds
int16 labels equal to nibabel's resample_from_to(order=0, cval=0) of aal.nii with the composed
affine, and Sub02 has no Waal.nii. check-transform exits 0 when ROOT/fMRIdataPNew/Sub01/Waal.nii
equals resample_from_to(aal.nii, WBA.nii's grid, order=0, cval=0) and there is none for Sub02.
"""
import os
import sys

import nibabel as nib
import numpy as np
import scipy.io
from nibabel.processing import resample_from_to

TDIM = (18, 20, 16)
RDIM = (12, 14, 11)


def grids():
    tmpl = np.diag([2.0, 2.0, 2.0, 1.0])
    tmpl[:3, 3] = [-17, -19, -15]
    angle = np.deg2rad(-6.0)
    ref = np.eye(4)
    ref[:3, :3] = np.array([[1, 0, 0], [0, np.cos(angle), -np.sin(angle)], [0, np.sin(angle), np.cos(angle)]]) * 3.0
    ref[:3, 3] = [-16.2, -19.7, -14.1]
    one_based = np.eye(4)
    one_based[:3, 3] = -1.0
    shift = np.eye(4)
    shift[:3, 3] = [0.8, -1.1, 0.6]
    affine = np.linalg.inv(ref @ one_based) @ shift @ (tmpl @ one_based)
    return tmpl, ref, one_based, affine


def make(study):
    tmpl, ref, _, affine = grids()
    labels = (np.arange(np.prod(TDIM)).reshape(TDIM, order="F") % 116 + 1).astype(np.int16)
    for subject in ("Sub01", "Sub02"):
        folder = os.path.join(study, subject)
        os.makedirs(folder, exist_ok=True)
        for name in ("rest_01.nii", "rest_02.nii"):
            image = nib.Nifti1Image(np.ones(RDIM, np.float32), ref)
            image.set_qform(ref, code=1)
            nib.save(image, os.path.join(folder, name))
        nib.save(nib.Nifti1Image(labels, tmpl), os.path.join(folder, "aal.nii"))
        nib.save(nib.Nifti1Image(np.zeros(TDIM, np.float32), tmpl), os.path.join(folder, "T1.nii"))
        if subject == "Sub01":
            scipy.io.savemat(os.path.join(folder, "T1_seg_sn.mat"), {"Affine": affine})
            nib.save(nib.Nifti1Image(np.zeros(RDIM, np.float32), ref), os.path.join(folder, "WBA.nii"))


def check(study):
    tmpl, ref, one_based, affine = grids()
    warped = nib.load(os.path.join(study, "Sub01", "Waal.nii"))
    assert warped.shape == RDIM, warped.shape
    assert np.allclose(warped.affine, ref, atol=1e-4), warped.affine
    assert warped.get_data_dtype() == np.int16, warped.get_data_dtype()
    labels = np.asarray(nib.load(os.path.join(study, "Sub01", "aal.nii")).dataobj)
    composed = one_based @ np.linalg.inv(affine) @ np.linalg.inv(one_based)
    expected = resample_from_to(nib.Nifti1Image(labels, ref @ np.linalg.inv(composed)), (RDIM, ref), order=0, cval=0)
    got = np.asarray(warped.dataobj)
    assert (got > 0).mean() > 0.3, "the warped atlas is mostly empty"
    assert np.array_equal(got, np.asarray(expected.dataobj)), np.argwhere(got != np.asarray(expected.dataobj))[:5]
    assert not os.path.exists(os.path.join(study, "Sub02", "Waal.nii"))


def check_transform(study, root):
    _, ref, _, _ = grids()
    written = nib.load(os.path.join(root, "fMRIdataPNew", "Sub01", "Waal.nii"))
    assert np.allclose(written.affine, ref, atol=1e-4), written.affine
    atlas = nib.load(os.path.join(study, "Sub01", "aal.nii"))
    expected = np.asarray(resample_from_to(atlas, (RDIM, ref), order=0, cval=0).dataobj)
    got = np.asarray(written.dataobj)
    assert (got > 0).mean() > 0.3, "the transformed atlas is mostly empty"
    assert np.array_equal(got, expected), np.argwhere(got != expected)[:5]
    assert not os.path.exists(os.path.join(root, "fMRIdataPNew", "Sub02"))


if __name__ == "__main__":
    if sys.argv[1] == "check-transform":
        check_transform(sys.argv[2], sys.argv[3])
    else:
        {"make": make, "check": check}[sys.argv[1]](sys.argv[2])
