#!/usr/bin/python3
"""Studies for the preprocessing batches, and their numpy references.

    batch_reference.py make-bandpass STUDY ROOT     three subjects of 31x37x31x40: Sub1 an int16 W4D
                                                     series, Sub2 a float32 one, Sub3 without a series;
                                                     ROOT/ZQV/NormTemplate/WBA.nii and WAAL.nii
    batch_reference.py make-bandpass-sized STUDY ROOT NX NY NZ NT   three subjects Sub1..Sub3 of
                                                     NXxNYxNZxNT float32 W4D series; the templates
    batch_reference.py check-bandpass STUDY ROOT    the outputs under ROOT/ConstructionZQV against a
                                                     numpy FFT of each demeaned series zero-padded to
                                                     512 points, bins 151..253 and 259..361 kept
    batch_reference.py check-bandpass-of SERIES OUTPUT  OUTPUT against that numpy band-pass of the
                                                     4D SERIES (int16 truncated, float32 to 1e-4)
    batch_reference.py make-regression STUDY ROOT   Sub1: 20 "Dswr" volumes, segments, rp file; Sub2:
                                                     a short rp file; ROOT/ZQV/Mask/BrainMask.img
    batch_reference.py check-regression STUDY ROOT [TABLE [means]]  residuals under
                                                     ROOT/DetrendCoved against numpy.linalg.lstsq on
                                                     the motion parameters (those of the text table
                                                     TABLE when given, "-" for the study's; with
                                                     "means" also the global, white-matter and CSF
                                                     mean signals), each column scaled to a largest
                                                     magnitude of 1 so that a column of 1e100 keeps
                                                     the others above lstsq's cut-off; a column of
                                                     one value leaves the level to the intercept; the
                                                     residuals orthogonal to every regressor
    batch_reference.py make-detrend STUDY           Sub1: 12 int16 volumes with planted cubics and an
                                                     earlier output; Sub2: float32 volumes; Sub3: none
    batch_reference.py check-detrend STUDY          the "D" volumes against numpy.polyfit(deg=3)
    batch_reference.py make-4d STUDY                Sub01 numbered .nii volumes and a note, Sub02
                                                     .hdr/.img pairs, Sub03 numbered 1, 2, 3, 10
    batch_reference.py check-4d STUDY ROOT          ROOT/DetrendCoved4D/Sub0j/W4D0j.nii against the
                                                     stacked volumes
    batch_reference.py make-4d-named STUDY NAME...  a subject folder of each name, three int16
                                                     volumes vol_001..003 each
    batch_reference.py check-4d-named STUDY ROOT NAME...  ROOT/DetrendCoved4D/NAME holds only
                                                     W4D0j.nii, j the name's place in the list, the
                                                     stacked volumes of STUDY/NAME
    batch_reference.py make-4d-stems STUDY          Sub02: the split series W4D02_0001..0230 beside
                                                     the series W4D02.nii and the detrended copies
                                                     DW4D02_0001..0230
    batch_reference.py check-4d-stems STUDY ROOT    ROOT/DetrendCoved4D/Sub02/W4D01.nii against the
                                                     DW4D02 volumes

Every study comes from a fixed seed, so a run makes the same files. A check prints what differs
and exits 1, or exits 0.
"""
import os
import sys

import nibabel as nib
import numpy as np
import scipy.fft

SHAPE = (31, 37, 31)  # the band-pass series: each voxel is filtered on its own, so a small grid serves
TIME_POINTS = 40
BINS = ((151, 253), (259, 361))  # 0.003-0.103 Hz at TR 2 s in the centred 512-point spectrum


def affine():
    a = np.diag([3.0, 3.0, 3.0, 1.0])
    a[:3, 3] = [-90, -126, -72]
    return a


def save(image_data, path, dtype, pair=False):
    data = np.asarray(image_data).astype(dtype)
    image = (nib.Nifti1Pair if pair else nib.Nifti1Image)(data, affine())
    image.header.set_data_dtype(dtype)
    image.header["pixdim"][4] = 2.0
    image.header.set_slope_inter(1.0, 0.0)
    nib.save(image, path)


def load(path):
    return np.asanyarray(nib.load(path).dataobj)


def fail(text):
    print(text)
    sys.exit(1)


# ---- band-pass ---------------------------------------------------------------------------------


def series(rng, dtype):
    t = np.arange(TIME_POINTS)
    base = 1000.0 + 200.0 * rng.random(SHAPE)
    slow = 40.0 * np.sin(2 * np.pi * 0.05 * 2.0 * t + rng.random(SHAPE)[..., None])
    drift = 0.5 * t
    noise = 30.0 * rng.standard_normal(SHAPE + (TIME_POINTS,))
    data = base[..., None] + slow + drift + noise
    if dtype == np.int16:
        data = np.round(data)
    return data.astype(dtype)


def make_bandpass(study, root):
    rng = np.random.default_rng(22)
    for name in ("Sub1", "Sub2", "Sub3"):
        os.makedirs(os.path.join(study, name), exist_ok=True)
    save(series(rng, np.int16), os.path.join(study, "Sub1", "W4D_rest.nii"), np.int16)
    save(series(rng, np.float32), os.path.join(study, "Sub2", "W4D_rest.nii"), np.float32)
    with open(os.path.join(study, "Sub3", "notes.txt"), "w") as note:
        note.write("no series here\n")
    templates = os.path.join(root, "ZQV", "NormTemplate")
    os.makedirs(templates, exist_ok=True)
    save(rng.integers(0, 85, size=(6, 7, 5)), os.path.join(templates, "WBA.nii"), np.uint8)
    save(rng.integers(0, 117, size=(6, 7, 5)), os.path.join(templates, "WAAL.nii"), np.uint8)


def make_bandpass_sized(study, root, nx, ny, nz, nt):
    rng = np.random.default_rng(23)
    shape = (int(nx), int(ny), int(nz), int(nt))
    for k in (1, 2, 3):
        folder = os.path.join(study, "Sub%d" % k)
        os.makedirs(folder, exist_ok=True)
        voxels = (rng.standard_normal(shape, dtype=np.float32) * 10 + 100).astype(np.float32)
        save(voxels, os.path.join(folder, "W4D%02d.nii" % k), np.float32)
    templates = os.path.join(root, "ZQV", "NormTemplate")
    os.makedirs(templates, exist_ok=True)
    save(rng.integers(0, 85, size=(6, 7, 5)), os.path.join(templates, "WBA.nii"), np.uint8)
    save(rng.integers(0, 117, size=(6, 7, 5)), os.path.join(templates, "WAAL.nii"), np.uint8)


def band_pass_reference(voxels):
    """voxels: (n, T) float64 -> the band-passed series of each row.

    The filter keeps bins 151..253 and 259..361 of the spectrum of (-1)^t (x - mean) zero-padded to
    512 points, i.e. frequencies 3..105 (in 1/512 steps) of the centred series on both sides of zero.
    The two ranges mirror each other around bin 256, so this is the same as keeping frequencies 3..105
    of the plain series' real spectrum, which the real FFT computes at half the cost.
    """
    n, length = voxels.shape
    mean = voxels.mean(axis=1, keepdims=True)
    padded = np.zeros((n, 512))
    padded[:, :length] = voxels - mean
    spectrum = scipy.fft.rfft(padded, axis=1, workers=-1)
    keep = np.zeros(257, bool)
    keep[256 - BINS[0][1]:256 - BINS[0][0] + 1] = True  # offsets 3..105 from the centre
    spectrum[:, ~keep] = 0
    return scipy.fft.irfft(spectrum, n=512, axis=1, workers=-1)[:, :length]  # the mean stays out: bin 256 is not kept


def check_bandpass(study, root):
    out_root = os.path.join(root, "ConstructionZQV")
    for name in ("WBA.nii", "WAAL.nii"):
        source = open(os.path.join(root, "ZQV", "NormTemplate", name), "rb").read()
        for subject in ("Sub1", "Sub2"):
            if open(os.path.join(out_root, subject, name), "rb").read() != source:
                fail(f"{subject}/{name} is not a copy of the template")
    if os.path.exists(os.path.join(out_root, "Sub3")):
        fail("Sub3 has no series but an output folder")
    for subject, integer in (("Sub1", True), ("Sub2", False)):
        source = load(os.path.join(study, subject, "W4D_rest.nii")).reshape(-1, TIME_POINTS).astype(np.float64)
        result_image = nib.load(os.path.join(out_root, subject, "W4D_rest.nii"))
        if result_image.shape != SHAPE + (TIME_POINTS,):
            fail(f"{subject}: output shape {result_image.shape}")
        result = np.asanyarray(result_image.dataobj).reshape(-1, TIME_POINTS).astype(np.float64)
        worst, limit = band_pass_difference(source, result, integer)
        if worst > limit:
            fail(f"{subject}: worst difference {worst} exceeds {limit}")
        print(f"{subject}: worst difference {worst}")


def band_pass_difference(source, result, integer):
    """The worst difference of result (voxels, T) from the reference band-pass of source, and its limit."""
    worst = 0.0
    for begin in range(0, source.shape[0], 8192):
        expected = band_pass_reference(source[begin:begin + 8192])
        got = result[begin:begin + 8192]
        if integer:
            # int16 results are truncated toward zero
            worst = max(worst, np.abs(got - np.trunc(expected)).max())
        else:
            scale = np.abs(expected).max(axis=1, keepdims=True) + 1e-12
            worst = max(worst, (np.abs(got - expected) / scale).max())
    return worst, 1.0 if integer else 1e-4


def check_bandpass_of(series, output):
    """OUTPUT against the reference band-pass (bins as check-bandpass) of the 4D SERIES."""
    source_image, result_image = nib.load(series), nib.load(output)
    if result_image.shape != source_image.shape or result_image.get_data_dtype() != source_image.get_data_dtype():
        fail(f"{output}: {result_image.shape} {result_image.get_data_dtype()} is not the filtered "
             f"{source_image.shape} {source_image.get_data_dtype()} of {series}")
    length = source_image.shape[-1]
    source = np.asanyarray(source_image.dataobj).reshape(-1, length).astype(np.float64)
    result = np.asanyarray(result_image.dataobj).reshape(-1, length).astype(np.float64)
    worst, limit = band_pass_difference(source, result, source_image.get_data_dtype().kind in "iu")
    if worst > limit:
        fail(f"{output}: worst difference {worst} from the band-pass of {series} exceeds {limit}")
    print(f"{output}: worst difference {worst}")


# ---- covariate regression ----------------------------------------------------------------------

REG_SHAPE = (10, 9, 8)
REG_VOLUMES = 20


def make_regression(study, root):
    rng = np.random.default_rng(2202)
    sub1 = os.path.join(study, "Sub1")
    sub2 = os.path.join(study, "Sub2")
    os.makedirs(sub1, exist_ok=True)
    os.makedirs(sub2, exist_ok=True)
    motion = rng.standard_normal((REG_VOLUMES, 6)) * [0.3, 0.2, 0.4, 0.01, 0.02, 0.015]
    weights = rng.standard_normal(REG_SHAPE + (6,)) * 50.0
    base = 500.0 + 100.0 * rng.random(REG_SHAPE)
    for t in range(REG_VOLUMES):
        volume = base + weights @ motion[t] + 5.0 * rng.standard_normal(REG_SHAPE)
        save(volume, os.path.join(sub1, f"Dswr_{t + 1:03d}.nii"), np.float32)
        save(volume, os.path.join(sub2, f"Dswr_{t + 1:03d}.nii"), np.float32)
    for folder in (sub1, sub2):
        save(rng.random(REG_SHAPE), os.path.join(folder, "c2rw.nii"), np.float32)
        save(rng.random(REG_SHAPE), os.path.join(folder, "c3rw.nii"), np.float32)
    # A row of six per volume, each line led by white space and ended by a Windows line break, and
    # a blank line at the end: the reader takes lines of white space as no row.
    with open(os.path.join(sub1, "rp_a.txt"), "w", newline="") as rp:
        for t in range(REG_VOLUMES):
            rp.write("  " + "  ".join(f"{v:.8e}" for v in motion[t]) + "\r\n")
        rp.write("\r\n")
    with open(os.path.join(sub2, "rp_a.txt"), "w") as rp:
        for t in range(5):
            rp.write("  ".join(f"{v:.8e}" for v in motion[t]) + "\n")
    np.savetxt(os.path.join(study, "motion_used.txt"), motion)
    mask = (rng.random(REG_SHAPE) > 0.3).astype(np.uint8)
    mask_folder = os.path.join(root, "ZQV", "Mask")
    os.makedirs(mask_folder, exist_ok=True)
    save(mask, os.path.join(mask_folder, "BrainMask.img"), np.uint8, pair=True)


def check_regression(study, root, table=None, means=None):
    sub1 = os.path.join(study, "Sub1")
    out = os.path.join(root, "DetrendCoved", "Sub1")
    leftovers = [n for n in os.listdir(sub1) if n.startswith("C")]
    if leftovers:
        fail(f"residuals left beside the input: {leftovers}")
    if os.path.exists(os.path.join(root, "DetrendCoved", "Sub2")):
        fail("Sub2 has a short motion file but an output folder")
    motion = np.loadtxt(table if table and table != "-" else os.path.join(study, "motion_used.txt"))
    mask = load(os.path.join(root, "ZQV", "Mask", "BrainMask.img")) != 0
    y = np.stack([load(os.path.join(sub1, f"Dswr_{t + 1:03d}.nii")).astype(np.float64) for t in range(REG_VOLUMES)])
    got = np.stack([load(os.path.join(out, f"CDswr_{t + 1:03d}.nii")).astype(np.float64) for t in range(REG_VOLUMES)])
    columns = [motion]
    if means == "means":
        wm = load(os.path.join(sub1, "c2rw.nii")).astype(np.float64)
        csf = load(os.path.join(sub1, "c3rw.nii")).astype(np.float64)
        mask = mask & (wm >= 0) & (csf >= 0)
        n = mask.sum() + 1e-10
        columns += [y[:, mask].sum(1) / n, (y[:, mask] * wm[mask]).sum(1) / n, (y[:, mask] * csf[mask]).sum(1) / n]
    regressors = np.column_stack(columns)
    design = np.column_stack([np.ones(REG_VOLUMES), regressors])
    inside = y[:, mask]  # (T, voxels)

    def lstsq(x):
        scale = np.abs(x).max(axis=0)
        scale[scale == 0] = 1
        b, *_ = np.linalg.lstsq(x / scale, inside, rcond=None)
        return b / scale[:, None]

    # A column of one value is the intercept's: the voxel's level stays with the intercept. The
    # residuals are those of the whole design.
    varies = np.r_[True, np.ptp(regressors, axis=0) > 0]
    beta = lstsq(design[:, varies])
    whole = inside - design @ lstsq(design)
    if not np.allclose(inside - design[:, varies] @ beta, whole, rtol=0, atol=1e-9 * np.abs(inside).max()):
        fail("the design without its columns of one value has other residuals")
    expected = inside - design[:, varies][:, 1:] @ beta[1:]  # the intercept stays
    worst = (np.abs(got[:, mask] - expected) / (np.abs(expected) + 1e-12)).max()
    if worst > 1e-4:
        fail(f"residuals differ from lstsq by {worst} relative")
    if np.abs(got[:, ~mask]).max() != 0:
        fail("voxels outside the mask are not 0")
    # Less their level, the residuals are orthogonal to every regressor.
    centred = got[:, mask] - got[:, mask].mean(axis=0)
    norms = np.linalg.norm(regressors - regressors.mean(axis=0), axis=0) * np.linalg.norm(centred, axis=0)[:, None]
    products = np.abs((regressors - regressors.mean(axis=0)).T @ centred).T
    cosine = np.where(norms > 0, products / np.where(norms > 0, norms, 1), 0).max()
    if cosine > 1e-4:
        fail(f"residuals are not orthogonal to the regressors: cosine {cosine}")
    print(f"worst relative difference {worst}")


# ---- detrend -----------------------------------------------------------------------------------

DT_SHAPE = (8, 7, 6)
DT_VOLUMES = 12


def make_detrend(study):
    rng = np.random.default_rng(2203)
    sub1 = os.path.join(study, "Sub1")
    sub2 = os.path.join(study, "Sub2")
    os.makedirs(sub1, exist_ok=True)
    os.makedirs(sub2, exist_ok=True)
    t = np.arange(DT_VOLUMES, dtype=np.float64)
    coefficients = rng.standard_normal(DT_SHAPE + (4,)) * [100.0, 20.0, 2.0, 0.2] + [1000.0, 0, 0, 0]
    for k in range(DT_VOLUMES):
        powers = np.array([1.0, t[k], t[k] ** 2, t[k] ** 3])
        volume = coefficients @ powers + 3.0 * rng.standard_normal(DT_SHAPE)
        save(np.round(volume), os.path.join(sub1, f"rest_{k + 1:02d}.nii"), np.int16)
        save(volume, os.path.join(sub2, f"rest_{k + 1:02d}.nii"), np.float32)
    # An earlier run's output beside its volume: no part of the series.
    save(np.full(DT_SHAPE, 30000), os.path.join(sub1, "Drest_05.nii"), np.int16)
    os.makedirs(os.path.join(study, "Sub3"), exist_ok=True)
    with open(os.path.join(study, "Sub3", "notes.txt"), "w") as note:
        note.write("no volumes here\n")


def check_detrend(study):
    t = np.arange(DT_VOLUMES, dtype=np.float64)
    for subject, integer in (("Sub1", True), ("Sub2", False)):
        folder = os.path.join(study, subject)
        y = np.stack([load(os.path.join(folder, f"rest_{k + 1:02d}.nii")).astype(np.float64) for k in range(DT_VOLUMES)])
        outputs = [nib.load(os.path.join(folder, f"Drest_{k + 1:02d}.nii")) for k in range(DT_VOLUMES)]
        if any(o.get_data_dtype() != (np.int16 if integer else np.float32) for o in outputs):
            fail(f"{subject}: the detrended volumes changed their type")
        got = np.stack([np.asanyarray(o.dataobj).astype(np.float64) for o in outputs]).reshape(DT_VOLUMES, -1)
        fit = np.polyfit(t, y.reshape(DT_VOLUMES, -1), 3)  # rows: c3, c2, c1, c0
        trend = np.outer(t ** 3, fit[0]) + np.outer(t ** 2, fit[1]) + np.outer(t, fit[2])
        expected = y.reshape(DT_VOLUMES, -1) - trend
        if integer:
            expected = np.sign(expected) * np.floor(np.abs(expected) + 0.5)
            worst = np.abs(got - expected).max()
            limit = 1
        else:
            worst = (np.abs(got - expected) / np.abs(expected).max(axis=0)).max()
            limit = 1e-4
        if worst > limit:
            fail(f"{subject}: detrended volumes differ from polyfit by {worst}")
        print(f"{subject}: worst difference {worst}")


# ---- 3D to 4D ----------------------------------------------------------------------------------

V_SHAPE = (5, 4, 3)


def make_4d(study):
    rng = np.random.default_rng(2204)
    for folder in ("Sub01", "Sub02"):
        os.makedirs(os.path.join(study, folder), exist_ok=True)
    for k in (3, 1, 2, 4):
        save(rng.integers(-500, 500, V_SHAPE), os.path.join(study, "Sub01", f"vol_{k:03d}.nii"), np.int16)
    with open(os.path.join(study, "Sub01", "notes.txt"), "w") as note:
        note.write("not a volume\n")
    for k in (1, 2, 3):
        save(rng.random(V_SHAPE) * 100.0, os.path.join(study, "Sub02", f"f_{k:03d}.img"), np.float32, pair=True)
    # Four volumes whose numbers say ten: one series cannot be told from them.
    os.makedirs(os.path.join(study, "Sub03"), exist_ok=True)
    for k in (1, 2, 3, 10):
        save(rng.integers(-500, 500, V_SHAPE), os.path.join(study, "Sub03", f"vol_{k:03d}.nii"), np.int16)


def check_4d(study, root):
    for j, (folder, pattern, numbers) in enumerate(
            (("Sub01", "vol_{:03d}.nii", (1, 2, 3, 4)), ("Sub02", "f_{:03d}.img", (1, 2, 3))), start=1):
        expected = np.stack([load(os.path.join(study, folder, pattern.format(k))) for k in numbers], axis=-1)
        path = os.path.join(root, "DetrendCoved4D", folder, f"W4D0{j}.nii")
        got = load(path)
        if got.shape != expected.shape or got.dtype != expected.dtype or not np.array_equal(got, expected):
            fail(f"{path}: {got.shape} {got.dtype} does not hold the volumes {expected.shape} {expected.dtype}")
    if os.path.exists(os.path.join(root, "DetrendCoved4D", "Sub03", "W4D03.nii")):
        fail("Sub03's series was built from volumes numbered 1, 2, 3, 10")
    print("series hold their volumes")


def make_4d_named(study, *names):
    rng = np.random.default_rng(2206)
    for name in names:
        os.makedirs(os.path.join(study, name), exist_ok=True)
        for k in (1, 2, 3):
            save(rng.integers(-500, 500, V_SHAPE), os.path.join(study, name, f"vol_{k:03d}.nii"), np.int16)


def check_4d_named(study, root, *names):
    for j, name in enumerate(names, start=1):
        folder = os.path.join(root, "DetrendCoved4D", name)
        listed = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        if listed != [f"W4D0{j}.nii"]:
            fail(f"{folder} holds {listed}, not W4D0{j}.nii alone")
        expected = np.stack([load(os.path.join(study, name, f"vol_{k:03d}.nii")) for k in (1, 2, 3)], axis=-1)
        got = load(os.path.join(folder, f"W4D0{j}.nii"))
        if got.shape != expected.shape or got.dtype != expected.dtype or not np.array_equal(got, expected):
            fail(f"{folder}/W4D0{j}.nii: {got.shape} {got.dtype} does not hold the volumes of {name}")
    print("each subject's series is numbered by its place")


STEM_SHAPE = (6, 7, 5)
STEM_VOLUMES = 230


def make_4d_stems(study):
    """A subject folder after Split and Detrend: the series, its split volumes and their detrended copies."""
    rng = np.random.default_rng(2205)
    folder = os.path.join(study, "Sub02")
    os.makedirs(folder, exist_ok=True)
    series = rng.integers(900, 1100, STEM_SHAPE + (STEM_VOLUMES,))
    save(series, os.path.join(folder, "W4D02.nii"), np.int16)
    for k in range(STEM_VOLUMES):
        save(series[..., k], os.path.join(folder, f"W4D02_{k + 1:04d}.nii"), np.int16)
        save(series[..., k] - 1000, os.path.join(folder, f"DW4D02_{k + 1:04d}.nii"), np.int16)


def check_4d_stems(study, root):
    folder = os.path.join(study, "Sub02")
    expected = np.stack([load(os.path.join(folder, f"DW4D02_{k + 1:04d}.nii")) for k in range(STEM_VOLUMES)], axis=-1)
    path = os.path.join(root, "DetrendCoved4D", "Sub02", "W4D01.nii")
    got = load(path)
    if got.shape != expected.shape or got.dtype != expected.dtype or not np.array_equal(got, expected):
        fail(f"{path}: {got.shape} {got.dtype} does not hold the DW4D02 volumes {expected.shape} {expected.dtype}")
    print("the series holds the detrended volumes in order")


def main(argv):
    command = argv[1]
    commands = {
        "make-bandpass": make_bandpass, "check-bandpass": check_bandpass,
        "make-bandpass-sized": make_bandpass_sized, "check-bandpass-of": check_bandpass_of,
        "make-regression": make_regression, "check-regression": check_regression,
        "make-detrend": make_detrend, "check-detrend": check_detrend,
        "make-4d": make_4d, "check-4d": check_4d,
        "make-4d-named": make_4d_named, "check-4d-named": check_4d_named,
        "make-4d-stems": make_4d_stems, "check-4d-stems": check_4d_stems,
    }
    commands[command](*argv[2:])


if __name__ == "__main__":
    main(sys.argv)
