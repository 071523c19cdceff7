#!/usr/bin/python3
"""One subject folder for the single-subject atlas warp and the atlas checks, and its checks.

    /usr/bin/python3 testdata/batch/make_subject_atlas_folder.py make FOLDER DATA_ROOT
    /usr/bin/python3 testdata/batch/make_subject_atlas_folder.py check WARPED ATLAS FOLDER [TX TY TZ]

make writes into FOLDER:
  aal.nii, BAMask.nii   the data root's AAL (1-116) and Brodmann (1-84) atlases, 1 mm MNI 181x217x181
  rest_01.nii           the subject grid: 3 mm, tilted 6 degrees about x, 61x73x61
  T1_seg_sn.mat         "Affine" only (template voxel -> subject voxel, 1-based), written by
                        scipy.io.savemat: the subject's world is the template's shifted by SHIFT mm
  rcoT1.nii             the brain template (ch2bet) as the subject's scan shows it, on the subject grid
  Waal.nii, WBAMask.nii the two atlases pulled onto the subject grid by nibabel's
                        resample_from_to(order=0, cval=0): what an earlier warp wrote there
check exits 0 when WARPED lies on rest_01.nii's grid and holds the labels of ATLAS ("aal.nii" or
"BAMask.nii") pulled onto that grid by nibabel as above; with TX TY TZ, each subject position is first
moved by (TX, TY, TZ) mm, as a warp with that adjustment does.
"""
import os
import shutil
import sys

import nibabel as nib
import numpy as np
import scipy.io
from nibabel.processing import resample_from_to

RDIM = (61, 73, 61)
SHIFT = [2.0, -3.0, 1.5]
TEMPLATE = "/usr/share/mricron/templates/ch2bet.nii.gz"


def subject_grid():
    angle = np.deg2rad(6.0)
    ref = np.eye(4)
    ref[:3, :3] = np.array([[1, 0, 0], [0, np.cos(angle), -np.sin(angle)], [0, np.sin(angle), np.cos(angle)]]) * 3.0
    ref[:3, 3] = [-90.0, -124.0, -72.0]
    return ref


def shift(offset=SHIFT):
    m = np.eye(4)
    m[:3, 3] = offset
    return m


def in_subject_space(image, order, adjustment=(0.0, 0.0, 0.0)):
    """The template-space image as the subject's grid sees it (subject world = template world + SHIFT);
    the subject position p is first moved to p + adjustment."""
    offset = np.asarray(SHIFT) - np.asarray(adjustment)
    moved = nib.Nifti1Image(np.asanyarray(image.dataobj), shift(offset) @ image.affine)
    return resample_from_to(moved, (RDIM, subject_grid()), order=order, cval=0)


def make(folder, root):
    os.makedirs(folder, exist_ok=True)
    template_dir = os.path.join(root, "ZQV", "RenderTemplate")
    shutil.copyfile(os.path.join(template_dir, "AALMNI2multi181217181Mask.nii"), os.path.join(folder, "aal.nii"))
    shutil.copyfile(os.path.join(template_dir, "BAMNI2mut181217181Mask.nii"), os.path.join(folder, "BAMask.nii"))
    atlas = nib.load(os.path.join(folder, "aal.nii"))
    ref = subject_grid()
    one_based = np.eye(4)
    one_based[:3, 3] = -1.0
    affine = np.linalg.inv(ref @ one_based) @ shift() @ (atlas.affine @ one_based)
    scipy.io.savemat(os.path.join(folder, "T1_seg_sn.mat"), {"Affine": affine})

    rest = nib.Nifti1Image(np.ones(RDIM, np.float32), ref)
    rest.set_qform(ref, code=1)
    nib.save(rest, os.path.join(folder, "rest_01.nii"))
    t1 = in_subject_space(nib.load(TEMPLATE), order=1)
    nib.save(nib.Nifti1Image(np.asarray(t1.dataobj).astype(np.int16), ref), os.path.join(folder, "rcoT1.nii"))
    for source, name in (("aal.nii", "Waal.nii"), ("BAMask.nii", "WBAMask.nii")):
        labels = nib.load(os.path.join(folder, source))
        warped = np.asarray(in_subject_space(labels, order=0).dataobj).astype(labels.get_data_dtype())
        nib.save(nib.Nifti1Image(warped, ref), os.path.join(folder, name))


def check(warped_path, atlas_name, folder, adjustment):
    warped = nib.load(warped_path)
    assert warped.shape == RDIM, warped.shape
    assert np.allclose(warped.affine, subject_grid(), atol=1e-4), warped.affine
    expected = np.asarray(in_subject_space(nib.load(os.path.join(folder, atlas_name)), 0, adjustment).dataobj)
    got = np.asarray(warped.dataobj)
    assert (got > 0).mean() > 0.1, "the warped atlas is mostly empty"
    differ = np.argwhere(got != expected)
    assert len(differ) == 0, (len(differ), differ[:5])


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    else:
        check(sys.argv[2], sys.argv[3], sys.argv[4], [float(v) for v in sys.argv[5:8]] or [0.0, 0.0, 0.0])
