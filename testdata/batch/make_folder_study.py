#!/usr/bin/python3
"""Small folders for the folder batches (renumbering, group transform, mirror to FunTransf4,
transform to NewData), and their checks against nibabel.

    /usr/bin/python3 testdata/batch/make_folder_study.py make WORK [STORAGE]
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
STORAGE (a scaled one written to WORK/storage.txt for the checks) is how the int16 volumes of group/, funtransf/
and newdata/Sub01 are stored: "unscaled" (the default: the volumes above), or their values (the
generator's integers times 0.37) stored with a scale: "shared" (slope 0.25 for every volume),
"per-volume" (slope max |value| / 32767 of each volume, as SPM writes them) or "intercept" (slope 1,
intercept 1000; group's a2_002.nii then float32 with slope 2 and intercept 10). A scaled study's a2
volumes are int16 too.
Each check exits 0 when the batch's outputs equal nibabel's reading of the inputs (of a scaled study:
nibabel's values, within half of the output's storage step, and the nearest neighbour's output keeps
its input's scale):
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


def save(data, affine, path, pair=False, scale=None):
    image = (nib.Nifti1Pair if pair else nib.Nifti1Image)(data, affine)
    image.set_qform(affine, code=1)
    image.set_sform(affine, code=1)
    image.header.set_data_dtype(data.dtype)
    nib.save(image, path)
    if scale is not None:
        # nibabel chooses the scaling of what it saves itself: the one asked for goes into the
        # header's scl_slope and scl_inter (bytes 112 to 119) afterwards.
        with open(path, "r+b") as stream:
            stream.seek(112)
            stream.write(np.array(scale, dtype=image.header.endianness + "f4").tobytes())


STORAGES = ("unscaled", "shared", "per-volume", "intercept")


def save_volume(seed, dtype, storage, path, affine, pair=False, float_scaled=False):
    """A volume of the study, stored as `storage` says (see the module's text)."""
    if storage == "unscaled":
        save(volume(seed, dtype), affine, path, pair)
        return
    values = volume(seed, np.int16).astype(np.float64) * 0.37
    if float_scaled:
        slope, inter, dtype = 2.0, 10.0, np.float32
    elif storage == "shared":
        slope, inter, dtype = 0.25, 0.0, np.int16
    elif storage == "per-volume":
        slope, inter, dtype = float(np.abs(values).max()) / 32767, 0.0, np.int16
    else:
        slope, inter, dtype = 1.0, 1000.0, np.int16
    stored = (values - inter) / slope
    if np.issubdtype(dtype, np.integer):
        stored = np.round(stored)
    save(stored.astype(dtype), affine, path, pair, (slope, inter))


def volume(seed, dtype, shape=SOURCE_DIM):
    rng = np.random.default_rng(seed)
    if np.issubdtype(dtype, np.integer):
        return rng.integers(-500, 3000, size=shape).astype(dtype)
    return rng.normal(100.0, 30.0, size=shape).astype(dtype)


def folder(*parts):
    path = os.path.join(*parts)
    os.makedirs(path, exist_ok=True)
    return path


def make(work, storage="unscaled"):
    assert storage in STORAGES, storage
    if storage != "unscaled":
        os.makedirs(work, exist_ok=True)
        with open(os.path.join(work, "storage.txt"), "w") as marker:
            marker.write(storage)
    renumber = folder(work, "renumber")
    save(volume(1, np.int16), source_affine(), os.path.join(renumber, "s_002_01.nii"))
    save(volume(2, np.int16), source_affine(), os.path.join(renumber, "s_001_01.nii"))
    save(volume(3, np.float32), source_affine(), os.path.join(renumber, "s_003_01.hdr"), pair=True)

    for subject in ("Sub01", "Sub02"):
        group = folder(work, "group", subject)
        save(np.zeros(REF_DIM, np.float32), reference_affine(), os.path.join(group, "rest_01.nii"))
        if subject == "Sub01":
            for k in (1, 2):
                save_volume(10 + k, np.float32, storage, os.path.join(group, f"a2_{k:03d}.nii"), source_affine(),
                            float_scaled=storage == "intercept" and k == 2)

    sub01 = folder(work, "funtransf", "Sub01")
    save_volume(20, np.int16, storage, os.path.join(sub01, "rest_005.nii"), source_affine())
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
            save_volume(30 + k, np.int16, storage if subject == "Sub01" else "unscaled",
                        os.path.join(newdata, f"rest_{k:03d}.nii"), source_affine())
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


def stored_scaled(work):
    path = os.path.join(work, "storage.txt")
    return os.path.exists(path) and open(path).read() != "unscaled"


def same_values(got_path, expected, what, scaled_like=None):
    """The output's values (nibabel's reading) against the expected values, within half of the output's
    storage step; with `scaled_like`, the output carries that image's scale."""
    got = nib.load(got_path)
    assert got.shape == expected.shape, (what, got.shape, expected.shape)
    assert np.allclose(got.affine, expected.affine, atol=1e-4), (what, got.affine, expected.affine)
    slope, inter = float(got.dataobj.slope), float(got.dataobj.inter)
    floating = np.issubdtype(got.get_data_dtype(), np.floating)
    assert not floating or (slope, inter) == (1.0, 0.0), (what, "a float output carries a scale", slope, inter)
    if scaled_like is not None:
        wanted = (float(scaled_like.dataobj.slope), float(scaled_like.dataobj.inter))
        assert (slope, inter) == wanted, (what, "the scale is not the input's", (slope, inter), wanted)
    got_values, want = got.get_fdata(), np.asarray(expected.get_fdata())
    allowed = (0.0 if floating else 0.5 * abs(slope) * (1 + 1e-6)) + 1e-4 * np.maximum(1.0, np.abs(want))
    wrong = ~(np.abs(got_values - want) <= allowed)
    assert not wrong.any(), (what, int(wrong.sum()), np.argwhere(wrong)[:3], got_values[wrong][:3], want[wrong][:3])
    return got_values, want


def check_group(work):
    sub01 = os.path.join(work, "group", "Sub01")
    reference = nib.load(os.path.join(sub01, "rest_01.nii"))
    for k in (1, 2):
        source = nib.load(os.path.join(sub01, f"a2_{k:03d}.nii"))
        expected = resample_from_to(source, (reference.shape, reference.affine), order=1, cval=0)
        if stored_scaled(work):
            got, want = same_values(os.path.join(sub01, f"Wr{k:03d}.nii"), expected, f"a2_{k:03d}.nii")
            assert (want != 0).mean() > 0.3 and (want == 0).any(), "no voxel inside, or none outside"
            continue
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
        read = nib.load(os.path.join(work, "funtransf", "Sub01", source))
        got, expected = same_image(os.path.join(mirror, "Sub01", stem + ".hdr"), read, source)
        assert np.array_equal(got, expected), source
        # The copy holds the input's values: its stored numbers with the input's scale.
        assert (written.dataobj.slope, written.dataobj.inter) == (read.dataobj.slope, read.dataobj.inter), source
    assert sorted(os.listdir(os.path.join(mirror, "Sub01"))) == [
        "rest_005.hdr", "rest_005.img", "vol_01.hdr", "vol_01.img"], os.listdir(os.path.join(mirror, "Sub01"))
    assert not os.path.exists(os.path.join(mirror, "Sub02")) or not os.listdir(os.path.join(mirror, "Sub02"))


def check_newdata(work, root, volumes):
    out = os.path.join(root, "NewData", "Sub01")
    reference = nib.load(os.path.join(work, "newdata", "Sub01", "WBA.nii"))
    for k in range(1, volumes + 1):
        source = nib.load(os.path.join(work, "newdata", "Sub01", f"rest_{k:03d}.nii"))
        expected = resample_from_to(source, (reference.shape, reference.affine), order=0, cval=0)
        if stored_scaled(work):
            # A nearest neighbour's copy of stored numbers keeps the input's scale.
            got, want = same_values(os.path.join(out, f"Wr{k:03d}.nii"), expected, f"rest_{k:03d}.nii", source)
            assert (want != 0).mean() > 0.3 and (want == 0).any(), "no voxel inside, or none outside"
            continue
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
        make(sys.argv[2], *sys.argv[3:4])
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
