#!/usr/bin/python3
"""Small folders for the folder batches (renumbering, group transform, mirror to FunTransf4,
transform to NewData), and their checks against nibabel.

    /usr/bin/python3 testdata/batch/make_folder_study.py make WORK
    /usr/bin/python3 testdata/batch/make_folder_study.py check-renumber WORK
    /usr/bin/python3 testdata/batch/make_folder_study.py check-group WORK
    /usr/bin/python3 testdata/batch/make_folder_study.py check-funtransf WORK ROOT
    /usr/bin/python3 testdata/batch/make_folder_study.py check-newdata WORK ROOT VOLUMES

make writes under WORK:
  renumber/   s_002_01.nii and s_001_01.nii (int16 volumes), s_003_01.hdr/.img (a float32 pair)
  group/      Sub01: rest_01.nii (the reference grid, oblique 3 mm), a2_001.nii and a2_002.nii
              (float32 on a 2 mm grid); Sub02: rest_01.nii only (no a2 volumes)
  funtransf/  Sub01: rest_005.nii (int16), vol_01.hdr/.img (float32 pair), notes.txt, T1_seg_sn.mat;
              Sub02: readme.txt only
  newdata/    Sub01: rest_001.nii .. rest_005.nii (int16, 2 mm grid), WBA.nii (the reference grid,
              oblique 3 mm), Waal.nii, T1_seg_sn.mat, rp_rest.txt; Sub02: the volumes without WBA.nii;
              Sub03: WBA.nii, rest_001.nii and a damaged rest_002.nii
Each check exits 0 when the batch's outputs equal nibabel's reading of the inputs:
  check-renumber   Wr001.nii holds s_001_01.nii's voxels and affine, Wr002.nii s_002_01.nii's, Wr003.nii
                   the pair's; no other Wr file.
  check-group      Sub01/Wr001.nii, Wr002.nii = resample_from_to(a2_00k.nii, rest_01.nii, order=1),
                   none for Sub02.
  check-funtransf  ROOT/FunTransf4/funtransf/Sub01/rest_005.hdr/.img and vol_01.hdr/.img read back
                   equal to their inputs (voxels, datatype, affine); nothing for the text and MAT files.
  check-newdata    ROOT/NewData/Sub01/Wr001.nii .. WrVOLUMES.nii = resample_from_to(rest_00k.nii,
                   WBA.nii, order=0), and no further Wr file; nothing for Sub02.
"""
import os
import sys

import nibabel as nib
import numpy as np
from nibabel.processing import resample_from_to

SOURCE_DIM = (14, 16, 12)
REF_DIM = (10, 11, 9)


def source_affine():
    affine = np.diag([2.0, 2.0, 2.0, 1.0])
    affine[:3, 3] = [-13.0, -15.0, -11.0]
    return affine


def reference_affine():
    angle = np.deg2rad(7.0)
    rotation = np.array([[np.cos(angle), -np.sin(angle), 0], [np.sin(angle), np.cos(angle), 0], [0, 0, 1]])
    affine = np.eye(4)
    affine[:3, :3] = rotation * 3.0
    affine[:3, 3] = [-12.3, -14.1, -10.2]
    return affine


def save(data, affine, path, pair=False):
    image = (nib.Nifti1Pair if pair else nib.Nifti1Image)(data, affine)
    image.set_qform(affine, code=1)
    image.set_sform(affine, code=1)
    image.header.set_data_dtype(data.dtype)
    nib.save(image, path)


def volume(seed, dtype, shape=SOURCE_DIM):
    rng = np.random.default_rng(seed)
    if np.issubdtype(dtype, np.integer):
        return rng.integers(-500, 3000, size=shape).astype(dtype)
    return rng.normal(100.0, 30.0, size=shape).astype(dtype)


def folder(*parts):
    path = os.path.join(*parts)
    os.makedirs(path, exist_ok=True)
    return path


def make(work):
    renumber = folder(work, "renumber")
    save(volume(1, np.int16), source_affine(), os.path.join(renumber, "s_002_01.nii"))
    save(volume(2, np.int16), source_affine(), os.path.join(renumber, "s_001_01.nii"))
    save(volume(3, np.float32), source_affine(), os.path.join(renumber, "s_003_01.hdr"), pair=True)

    for subject in ("Sub01", "Sub02"):
        group = folder(work, "group", subject)
        save(np.zeros(REF_DIM, np.float32), reference_affine(), os.path.join(group, "rest_01.nii"))
        if subject == "Sub01":
            for k in (1, 2):
                save(volume(10 + k, np.float32), source_affine(), os.path.join(group, f"a2_{k:03d}.nii"))

    sub01 = folder(work, "funtransf", "Sub01")
    save(volume(20, np.int16), source_affine(), os.path.join(sub01, "rest_005.nii"))
    save(volume(21, np.float32), reference_affine(), os.path.join(sub01, "vol_01.hdr"), pair=True)
    with open(os.path.join(sub01, "notes.txt"), "w") as text:
        text.write("not an image\n")
    with open(os.path.join(sub01, "T1_seg_sn.mat"), "wb") as mat:
        mat.write(b"MATLAB 5.0 MAT-file" + bytes(200))
    with open(os.path.join(folder(work, "funtransf", "Sub02"), "readme.txt"), "w") as text:
        text.write("no images here\n")

    for subject in ("Sub01", "Sub02"):
        newdata = folder(work, "newdata", subject)
        for k in range(1, 6):
            save(volume(30 + k, np.int16), source_affine(), os.path.join(newdata, f"rest_{k:03d}.nii"))
        if subject == "Sub01":
            save(np.zeros(REF_DIM, np.float32), reference_affine(), os.path.join(newdata, "WBA.nii"))
            save(np.ones(REF_DIM, np.int16), reference_affine(), os.path.join(newdata, "Waal.nii"))
            with open(os.path.join(newdata, "T1_seg_sn.mat"), "wb") as mat:
                mat.write(b"MATLAB 5.0 MAT-file" + bytes(200))
            with open(os.path.join(newdata, "rp_rest.txt"), "w") as text:
                text.write("0 0 0 0 0 0\n" * 5)
    # Sub03: a WBA image, one volume and a damaged one (text under an image's name).
    sub03 = folder(work, "newdata", "Sub03")
    save(np.zeros(REF_DIM, np.float32), reference_affine(), os.path.join(sub03, "WBA.nii"))
    save(volume(40, np.int16), source_affine(), os.path.join(sub03, "rest_001.nii"))
    with open(os.path.join(sub03, "rest_002.nii"), "w") as text:
        text.write("not an image\n")


def same_image(got_path, expected, what):
    got = nib.load(got_path)
    assert got.shape == expected.shape, (what, got.shape, expected.shape)
    assert np.allclose(got.affine, expected.affine, atol=1e-4), (what, got.affine, expected.affine)
    got_data = np.asarray(got.dataobj)
    expected_data = np.asarray(expected.dataobj)
    assert got_data.dtype == expected_data.dtype, (what, got_data.dtype, expected_data.dtype)
    return got_data, expected_data


def check_renumber(work):
    renumber = os.path.join(work, "renumber")
    for number, source in ((1, "s_001_01.nii"), (2, "s_002_01.nii"), (3, "s_003_01.hdr")):
        got, expected = same_image(os.path.join(renumber, f"Wr{number:03d}.nii"),
                                   nib.load(os.path.join(renumber, source)), source)
        assert np.array_equal(got, expected), source
    assert os.path.exists(os.path.join(renumber, "s_001_01.nii")), "an input was removed"
    # The pair is rewritten once, as one .nii file.
    assert sorted(n for n in os.listdir(renumber) if n.startswith("Wr")) == ["Wr001.nii", "Wr002.nii", "Wr003.nii"]


def check_group(work):
    sub01 = os.path.join(work, "group", "Sub01")
    reference = nib.load(os.path.join(sub01, "rest_01.nii"))
    for k in (1, 2):
        source = nib.load(os.path.join(sub01, f"a2_{k:03d}.nii"))
        expected = resample_from_to(source, (reference.shape, reference.affine), order=1, cval=0)
        got, want = same_image(os.path.join(sub01, f"Wr{k:03d}.nii"), expected, f"a2_{k:03d}.nii")
        assert (want != 0).mean() > 0.3, "the resampled volume is mostly empty"
        assert np.allclose(got, want, rtol=1e-5, atol=1e-3), np.abs(got - want).max()
    assert not any(name.startswith("Wr") for name in os.listdir(os.path.join(work, "group", "Sub02")))


def check_funtransf(work, root):
    mirror = os.path.join(root, "FunTransf4", "funtransf")
    for stem, source in (("rest_005", "rest_005.nii"), ("vol_01", "vol_01.hdr")):
        for extension in (".hdr", ".img"):
            assert os.path.exists(os.path.join(mirror, "Sub01", stem + extension)), stem + extension
        written = nib.load(os.path.join(mirror, "Sub01", stem + ".hdr"))
        assert isinstance(written, nib.Nifti1Pair), type(written)
        got, expected = same_image(os.path.join(mirror, "Sub01", stem + ".hdr"),
                                   nib.load(os.path.join(work, "funtransf", "Sub01", source)), source)
        assert np.array_equal(got, expected), source
    assert sorted(os.listdir(os.path.join(mirror, "Sub01"))) == [
        "rest_005.hdr", "rest_005.img", "vol_01.hdr", "vol_01.img"], os.listdir(os.path.join(mirror, "Sub01"))
    assert not os.path.exists(os.path.join(mirror, "Sub02")) or not os.listdir(os.path.join(mirror, "Sub02"))


def check_newdata(work, root, volumes):
    out = os.path.join(root, "NewData", "Sub01")
    reference = nib.load(os.path.join(work, "newdata", "Sub01", "WBA.nii"))
    for k in range(1, volumes + 1):
        source = nib.load(os.path.join(work, "newdata", "Sub01", f"rest_{k:03d}.nii"))
        expected = resample_from_to(source, (reference.shape, reference.affine), order=0, cval=0)
        got, want = same_image(os.path.join(out, f"Wr{k:03d}.nii"), expected, f"rest_{k:03d}.nii")
        assert (want != 0).mean() > 0.3, "the resampled volume is mostly empty"
        assert np.array_equal(got, want), np.argwhere(got != want)[:5]
    written = sorted(name for name in os.listdir(out) if name.startswith("Wr"))
    assert written == [f"Wr{k:03d}.nii" for k in range(1, volumes + 1)], written
    sub02 = os.path.join(root, "NewData", "Sub02")
    assert not os.path.exists(sub02) or not os.listdir(sub02)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "make":
        make(sys.argv[2])
    elif mode == "check-renumber":
        check_renumber(sys.argv[2])
    elif mode == "check-group":
        check_group(sys.argv[2])
    elif mode == "check-funtransf":
        check_funtransf(sys.argv[2], sys.argv[3])
    elif mode == "check-newdata":
        check_newdata(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        sys.exit(f"unknown mode {mode}")
