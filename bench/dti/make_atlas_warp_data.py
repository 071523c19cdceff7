#!/usr/bin/python3
"""make_atlas_warp_data.py FOLDER: the inputs of the atlas-warp row, written into FOLDER/atlas_warp/.

  aal.nii        the AAL atlas (mricron-data, 1 mm MNI, 181 x 217 x 181 uint8), uncompressed
  ref.nii        a subject's 2 mm grid, 91 x 109 x 91, turned 6 degrees about x and moved a little
                 against the atlas (float32 zeros: only its grid is used)
  T1_seg_sn.mat  the subject's normalisation parameters as scipy.io.savemat writes them: "Affine"
                 (template voxel -> subject voxel, 1-based), "Tr" (7 x 9 x 7 x 3 DCT-II coefficients
                 of a smooth warp of up to about 4 voxels, its gradient well below 1) and "VG" (the
                 template's dim and 1-based mat, here the atlas's grid)
"""
import os
import sys

import nibabel
import numpy as np
import scipy.io


def main():
    folder = os.path.join(sys.argv[1], "atlas_warp")
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(26)

    source = nibabel.load("/usr/share/mricron/templates/aal.nii.gz")
    labels = np.asarray(source.dataobj).astype(np.uint8)
    atlas_affine = source.affine
    atlas = nibabel.Nifti1Image(labels, atlas_affine)
    atlas.header.set_sform(atlas_affine, code=4)
    atlas.header.set_qform(atlas_affine, code=4)
    nibabel.save(atlas, os.path.join(folder, "aal.nii"))

    rdim = (91, 109, 91)
    turn = np.deg2rad(6.0)
    rot = np.array([[1, 0, 0], [0, np.cos(turn), -np.sin(turn)], [0, np.sin(turn), np.cos(turn)]])
    ref_affine = np.eye(4)
    ref_affine[:3, :3] = rot @ np.diag([2.0, 2.0, 2.0])
    ref_affine[:3, 3] = [-90.0, -122.0, -78.0]
    ref = nibabel.Nifti1Image(np.zeros(rdim, np.float32), ref_affine)
    ref.header.set_sform(ref_affine, code=1)
    ref.header.set_qform(ref_affine, code=1)
    nibabel.save(ref, os.path.join(folder, "ref.nii"))

    one_based = np.eye(4)
    one_based[:3, 3] = -1.0  # 1-based voxel -> 0-based voxel
    template_mat = atlas_affine @ one_based
    # The subject's head against the template: slightly larger, turned and shifted.
    tilt = np.deg2rad(3.0)
    world = np.eye(4)
    world[:3, :3] = np.array([[np.cos(tilt), -np.sin(tilt), 0], [np.sin(tilt), np.cos(tilt), 0], [0, 0, 1]]) * 1.05
    world[:3, 3] = [1.5, -2.0, 3.0]
    affine = np.linalg.inv(ref_affine @ one_based) @ world @ template_mat

    # Coefficients fall off with frequency, as a regularised fit's do; the constant terms are 0.
    shape = (7, 9, 7)
    frequency = np.add.outer(np.add.outer(np.arange(shape[0]), np.arange(shape[1])), np.arange(shape[2]))
    tr = rng.normal(0.0, 1.0, shape + (3,)) * (4800.0 / (1.0 + frequency) ** 2)[..., None]
    tr[0, 0, 0, :] = 0.0
    vg = {"dim": np.array([float(d) for d in labels.shape]), "mat": template_mat}
    scipy.io.savemat(os.path.join(folder, "T1_seg_sn.mat"), {"Affine": affine, "Tr": tr, "VG": vg})


if __name__ == "__main__":
    main()
