#!/usr/bin/python3
"""Studies for the cleaning batches (regressions, in-place series batches, normalisation, masking,
conversion), and their numpy/scipy references.

    cleaning_reference.py make-regression STUDY   Sub1, Sub2: 230 int16 "DrrW" volumes of 31x37x31,
                                                   a "Brai" mask, float32 c1rc/c2rc/c3rc maps, an rp file;
                                                   Sub3 the same with an rp file of 100 rows
    cleaning_reference.py equal-motion-columns STUDY  Sub1's motion column 4 made equal to column 3
                                                   (its rp file and the motion the checks read)
    cleaning_reference.py check-covariates STUDY  the "CDrrW" volumes against numpy.linalg.lstsq on
                                                   the motion parameters and the three mean signals
    cleaning_reference.py check-motion STUDY      the "CDrrW" volumes against lstsq of c1 * y on the
                                                   motion parameters (the intercept removed too)
    cleaning_reference.py make-pca STUDY          Sub1, Sub2: 30 int16 "Dswr" volumes, mask, mwc2/mwc3
                                                   maps, an rp file whose first row is
                                                   (0.1, -0.2, 0.3, -0.01, 0.02, -0.03); Sub3 no rp file;
                                                   STUDY/pca_motion.txt: Sub1's rows as the principal-
                                                   component regression takes them. Sub2's voxels follow
                                                   its motion, so many keep one component
    cleaning_reference.py pca-without-sub3 STUDY  Sub3 taken out of the principal-component study
    cleaning_reference.py pca-one-component STUDY  Sub2 alone, its mask cut to the voxels of white matter
                                                   above 0.2, each of which keeps one component
    cleaning_reference.py check-pca STUDY         the "CDswr" volumes of Sub1 and Sub2 (those there)
                                                   against the principal-component regression worked
                                                   in numpy (correlations, eigh, the 95 % count; one
                                                   component: 0, none or two or more: the voxel's
                                                   value); prints per subject "Sub1: N" for the N
                                                   voxels written as read
    cleaning_reference.py make-series STUDY       Sub1: int16 W4D series of 31x37x31x230 with 0.06 Hz and
                                                   0.23 Hz sinusoids, Sub2: a float32 one, Sub3: none;
                                                   c1r/c2r/c3r ...A uint8 masks; originals kept in
                                                   STUDY_original
    cleaning_reference.py check-bandpass STUDY    each series against a numpy FFT of the demeaned series
                                                   zero-padded to 512 points, bins 174..247 and 265..338
    cleaning_reference.py check-maskmean STUDY    Sub1 against trunc(y - three-mask mean); Sub2 unchanged
    cleaning_reference.py make-images STUDY       normalisation, masking and conversion inputs
    cleaning_reference.py check-masked STUDY      DrrW volumes zero where the mask byte is not 1
    cleaning_reference.py check-converted STUDY   float32 images now scaled int16, the rest unchanged
    cleaning_reference.py check-masked-copies STUDY  each subject's DrrW volumes zero where its Brain_mask
                                                   byte is not 1 and elsewhere those of its copies in
                                                   STUDY_original

make-regression, make-pca, make-series and make-images take a STORE after STUDY for their int16 volumes and
series: "int16" (the default, unscaled), "one-scale" (one scale factor for every volume),
"scale-per-volume" (each volume its own, max |v| / 32767; a 4D series holds one, that of the whole),
or "intercept" (slope 1, intercept 1000). make-regression and make-pca take a MAPS store after STORE for
their tissue maps: "float32" (the default), "int16" (as the float32 to int16 conversion stores a map:
slope max |v| / 32767, the stored numbers truncated), "uint8" (slope 1/250 and intercept -0.01, so a
value of 0 reads as a little below it) or "mixed" (grey matter uint8, white matter int16, CSF float32,
as above). The checks read every image's values (stored x scl_slope + scl_inter), so they hold for each
store.

Every study comes from a fixed seed. A check prints what differs and exits 1, or exits 0.
"""
import os
import shutil
import sys

import nibabel as nib
import numpy as np
import scipy.fft
import scipy.io

SHAPE = (61, 73, 61)
# The regression, band-pass and mask-mean series: a smaller grid than the template's (every voxel is
# fitted or filtered and checked on its own, so the grid's size only adds time), with the whole
# 230-volume series.
SERIES_SHAPE = (31, 37, 31)
VOLUMES = 230
SHORT_RP_ROWS = 100
TR = 2.0


def affine():
    a = np.diag([3.0, 3.0, 3.0, 1.0])
    a[:3, 3] = [-90, -126, -72]
    return a


def save(data, path, dtype, pair=False, store="int16"):
    data = np.asarray(data)
    slope, inter = 1.0, 0.0
    if dtype == np.int16 and store != "int16":
        peak = float(np.abs(data).max()) or 1.0
        if store == "one-scale":
            slope = float(np.float32(4000.0 / 32767.0))  # above every value of these studies
        elif store == "scale-per-volume":
            slope = float(np.float32(peak / 32767.0))
        elif store == "intercept":
            inter = 1000.0
        else:
            raise ValueError(f"no store {store}")
        data = np.round((data - inter) / slope)
        if np.abs(data).max() > 32767:
            raise ValueError(f"{path}: the values do not fit store {store}")
    data = data.astype(dtype)
    image = (nib.Nifti1Pair if pair else nib.Nifti1Image)(data, affine())
    image.header.set_data_dtype(dtype)
    image.header["pixdim"][4] = TR
    image.header.set_slope_inter(slope, inter)
    nib.save(image, path)


def save_map(data, path, maps):
    """A tissue map of probabilities stored as MAPS (module docstring; "mixed" is resolved by the caller)."""
    data = np.asarray(data, dtype=np.float64)
    if maps == "float32":
        save(data, path, np.float32)
        return
    if maps == "int16":
        slope, inter, dtype = np.float32(np.abs(data).max() / 32767.0), 0.0, np.int16
        stored = np.trunc(data / float(slope))
    elif maps == "uint8":
        slope, inter, dtype = np.float32(1.0 / 250.0), np.float32(-0.01), np.uint8
        stored = np.round((data - float(inter)) / float(slope))
    else:
        raise ValueError(f"no map store {maps}")
    image = nib.Nifti1Image(stored.astype(dtype), affine())
    image.header.set_data_dtype(dtype)
    image.header.set_slope_inter(float(slope), float(inter))
    nib.save(image, path)


# The store of each map under "mixed": grey, white, CSF.
MIXED_MAPS = {"grey": "uint8", "white": "int16", "csf": "float32"}


def map_store(maps, tissue):
    return MIXED_MAPS[tissue] if maps == "mixed" else maps


def load(path):
    return np.asanyarray(nib.load(path).dataobj)


def fail(text):
    print(text)
    sys.exit(1)


def originals(study):
    """Copies of the inputs, beside the study (inside it they would be one more subject folder)."""
    return study.rstrip("/") + "_original"


def write_rp(path, rows):
    with open(path, "w") as rp:
        for row in rows:
            rp.write("  ".join(f"{v:.8e}" for v in row) + "\n")


# ---- covariate and motion regression -----------------------------------------------------------


def tissue_maps(rng, shape=SHAPE):
    """Grey, white and CSF probability maps in distinct regions, so their means are not collinear."""
    x = np.linspace(-1, 1, shape[0])[:, None, None]
    y = np.linspace(-1, 1, shape[1])[None, :, None]
    grey = np.clip(0.5 + 0.5 * x + 0.1 * rng.random(shape), 0, 1)
    white = np.clip(0.5 - 0.5 * x + 0.1 * rng.random(shape), 0, 1) * (y > -0.5)
    csf = np.clip(0.6 * np.abs(y) + 0.1 * rng.random(shape), 0, 1)
    return grey, white, csf


def make_regression(study, store="int16", maps="float32"):
    rng = np.random.default_rng(2401)
    grey, white, csf = tissue_maps(rng, SERIES_SHAPE)
    mask = (rng.random(SERIES_SHAPE) > 0.25).astype(np.uint8)
    t = np.arange(VOLUMES)
    for subject in ("Sub1", "Sub2", "Sub3"):
        folder = os.path.join(study, subject)
        os.makedirs(folder, exist_ok=True)
        motion = np.cumsum(rng.standard_normal((VOLUMES, 6)) * [0.05, 0.04, 0.06, 0.001, 0.002, 0.0015], axis=0)
        weights = rng.standard_normal(SERIES_SHAPE + (6,)).astype(np.float32) * np.float32(40.0)
        base = 800.0 + 200.0 * rng.random(SERIES_SHAPE)
        a = 20.0 * np.sin(2 * np.pi * t / 37.0)
        b = 15.0 * np.cos(2 * np.pi * t / 23.0)
        g = 10.0 * np.sin(2 * np.pi * t / 61.0 + 1.0)
        for k in range(VOLUMES):
            volume = (base + weights @ motion[k].astype(np.float32) + a[k] * white + b[k] * csf + g[k]
                      + 5.0 * rng.standard_normal(SERIES_SHAPE))
            save(np.round(volume), os.path.join(folder, f"DrrW{k + 1:04d}.nii"), np.int16, store=store)
        save(mask, os.path.join(folder, "Brain_mask.nii"), np.uint8)
        save_map(grey, os.path.join(folder, "c1rcW.nii"), map_store(maps, "grey"))
        save_map(white, os.path.join(folder, "c2rcW.nii"), map_store(maps, "white"))
        save_map(csf, os.path.join(folder, "c3rcW.nii"), map_store(maps, "csf"))
        rows = motion if subject != "Sub3" else motion[:SHORT_RP_ROWS]
        write_rp(os.path.join(folder, "rp_Wrest.txt"), rows)
        np.save(os.path.join(folder, "motion.npy"), motion)


def equal_motion_columns(study):
    folder = os.path.join(study, "Sub1")
    motion = np.load(os.path.join(folder, "motion.npy"))
    motion[:, 3] = motion[:, 2]
    write_rp(os.path.join(folder, "rp_Wrest.txt"), motion)
    # The checks read the motion as the program reads it from the text.
    np.save(os.path.join(folder, "motion.npy"), np.loadtxt(os.path.join(folder, "rp_Wrest.txt")))


def read_series(folder, prefix):
    return np.stack([load(os.path.join(folder, f"{prefix}{k + 1:04d}.nii")).reshape(-1) for k in range(VOLUMES)])


def check_outputs_exist(study, prefix):
    for subject in ("Sub1", "Sub2"):
        names = sorted(n for n in os.listdir(os.path.join(study, subject)) if n.startswith(prefix))
        if names != [f"{prefix}{k + 1:04d}.nii" for k in range(VOLUMES)]:
            fail(f"{subject}: {len(names)} outputs {names[:2]}...")
    if any(n.startswith("C") for n in os.listdir(os.path.join(study, "Sub3"))):
        fail("Sub3 has a short motion file but outputs")


def relative_worst(got, expected):
    scale = np.abs(expected).max(axis=0, keepdims=True) + 1e-12
    return (np.abs(got - expected) / scale).max()


def check_covariates(study):
    check_outputs_exist(study, "CDrrW")
    worst = 0.0
    for subject in ("Sub1", "Sub2"):
        folder = os.path.join(study, subject)
        motion = np.load(os.path.join(folder, "motion.npy"))
        inside = load(os.path.join(folder, "Brain_mask.nii")).reshape(-1) != 0
        white = load(os.path.join(folder, "c2rcW.nii")).reshape(-1).astype(np.float64)
        csf = load(os.path.join(folder, "c3rcW.nii")).reshape(-1).astype(np.float64)
        inside &= (white >= 0) & (csf >= 0)  # a negative tissue value puts its voxel outside
        white, csf = white[inside], csf[inside]
        y = read_series(folder, "DrrW")[:, inside].astype(np.float64)
        count = inside.sum() + 1e-10
        means = np.column_stack([y.sum(axis=1) / count, (y * white).sum(axis=1) / count,
                                 (y * csf).sum(axis=1) / count])
        design = np.column_stack([np.ones(VOLUMES), motion, means])
        beta, *_ = np.linalg.lstsq(design, y, rcond=None)
        expected = y - design[:, 1:] @ beta[1:]  # the intercept stays
        got = read_series(folder, "CDrrW").astype(np.float64)
        if np.abs(got[:, ~inside]).max() != 0:
            fail(f"{subject}: voxels outside the mask are not 0")
        worst = max(worst, relative_worst(got[:, inside], expected))
    if worst > 1e-4:
        fail(f"covariate residuals differ from lstsq by {worst} relative")
    print(f"worst relative difference {worst}")


def check_motion(study):
    check_outputs_exist(study, "CDrrW")
    worst = 0.0
    for subject in ("Sub1", "Sub2"):
        folder = os.path.join(study, subject)
        motion = np.load(os.path.join(folder, "motion.npy"))
        inside = load(os.path.join(folder, "Brain_mask.nii")).reshape(-1) != 0
        grey_image = nib.load(os.path.join(folder, "c1rcW.nii"))
        grey = np.asanyarray(grey_image.dataobj).reshape(-1).astype(np.float64)
        if grey_image.get_data_dtype() == np.uint8:
            inside = grey > 0  # a uint8 map marks its voxels itself: the mask is not read
        else:
            inside &= grey >= 0
        weighted = read_series(folder, "DrrW")[:, inside].astype(np.float64) * grey[inside]
        design = np.column_stack([np.ones(VOLUMES), motion])
        beta, *_ = np.linalg.lstsq(design, weighted, rcond=None)
        expected = weighted - design @ beta  # the whole fit goes, intercept included
        got = read_series(folder, "CDrrW").astype(np.float64)
        if np.abs(got[:, ~inside]).max(initial=0) != 0:
            fail(f"{subject}: voxels outside the mask are not 0")
        worst = max(worst, relative_worst(got[:, inside], expected))
    if worst > 1e-4:
        fail(f"motion residuals differ from lstsq by {worst} relative")
    print(f"worst relative difference {worst}")


# ---- principal-component regression ------------------------------------------------------------

PCA_VOLUMES = 30


def make_pca(study, store="int16", maps="float32"):
    rng = np.random.default_rng(2402)
    grey, white, csf = tissue_maps(rng)
    mask = (rng.random(SHAPE) > 0.25).astype(np.uint8)
    for subject in ("Sub1", "Sub2", "Sub3"):
        folder = os.path.join(study, subject)
        os.makedirs(folder, exist_ok=True)
        motion = rng.standard_normal((PCA_VOLUMES, 6)) * [0.1, 0.1, 0.1, 0.01, 0.01, 0.01]
        motion[0] = [0.1, -0.2, 0.3, -0.01, 0.02, -0.03]
        base = 800.0 + 200.0 * rng.random(SHAPE)
        # Sub2: rotations a tenth of the translations, and a white-matter signal that follows their sum,
        # so the five variables of a voxel with white matter correlate almost wholly: one component.
        follows = subject == "Sub2"
        if follows:
            motion[:, 3:] = 0.1 * motion[:, :3]
        translations = np.abs(motion[:, :3]).sum(axis=1)
        for k in range(PCA_VOLUMES):
            signal = 3000.0 * translations[k] if follows else 300.0 * motion[k, 0]
            volume = base + signal * white + 5.0 * rng.standard_normal(SHAPE)
            save(np.round(volume), os.path.join(folder, f"Dswr{k + 1:04d}.nii"), np.int16, store=store)
        save(mask, os.path.join(folder, "Brain_mask.nii"), np.uint8)
        save_map(white, os.path.join(folder, "mwc2W.nii"), map_store(maps, "white"))
        save_map(csf, os.path.join(folder, "mwc3W.nii"), map_store(maps, "csf"))
        if subject != "Sub3":
            write_rp(os.path.join(folder, "rp_Wrest.txt"), motion)
        if subject == "Sub1":
            a = np.abs(motion)
            taken = np.column_stack([a[:, 0] + a[:, 1] + a[:, 2], a[:, 3] + a[:, 4] + a[:, 5], a[:, 2:]])
            np.savetxt(os.path.join(study, "pca_motion.txt"), taken, fmt="%.17g")


def pca_without_sub3(study):
    shutil.rmtree(os.path.join(study, "Sub3"))


def pca_one_component(study):
    """Where white matter is above 0.2 a voxel of Sub2 follows the translations closely enough that its
    five variables correlate almost wholly (a CSF value of 0 only makes one of them constant)."""
    for subject in ("Sub1", "Sub3"):
        shutil.rmtree(os.path.join(study, subject))
    folder = os.path.join(study, "Sub2")
    mask = load(os.path.join(folder, "Brain_mask.nii"))
    white = load(os.path.join(folder, "mwc2W.nii"))
    save((mask == 1) & (white > 0.2), os.path.join(folder, "Brain_mask.nii"), np.uint8)


def pca_counts(correlations):
    """The component count of each voxel's correlation matrix (N x 5 x 5): eigenvalues in descending
    order, the first count whose running sum of |lambda| over (sum |lambda| + 1e-9) exceeds 0.95 (5 when
    none does), 0 where every correlation is 0; and how far the first share lies from 0.95."""
    symmetric = (correlations + correlations.transpose(0, 2, 1)) / 2
    values = np.linalg.eigvalsh(symmetric)[:, ::-1]
    share = np.cumsum(np.abs(values), axis=1) / (np.abs(values).sum(axis=1, keepdims=True) + 1e-9)
    above = share > 0.95
    counts = np.where(above.any(axis=1), above.argmax(axis=1) + 1, 5)
    counts[np.all(correlations == 0, axis=(1, 2))] = 0
    return counts, np.abs(share[:, 0] - 0.95)


def check_pca(study):
    """The principal-component regression of each inside voxel (mask byte 1, both maps >= 0) from its
    five variables over the series: the two motion sums, the volume's mean over the mask bytes 1
    (sum / (n + 1e-7)), w y and c y. Their correlations r = (nt sum xf xr - sum xf sum xr) /
    (s_r s_f + 1e-11), s = sqrt(nt sum x^2 - (sum x)^2) with s_r rounded to float32; the count of
    components as pca_counts gives it. The per-voxel system is the normal matrix of one row (1,
    component values): with one component its solution is the voxel's value and the output 0; with
    two or more its rows are multiples of the first, the determinant 0, and the voxel is written as
    read; with none nothing is removed. Outside: 0. A voxel whose first share lies within 1e-6 of
    0.95 may take either count."""
    nt = PCA_VOLUMES
    for subject in ("Sub1", "Sub2"):
        folder = os.path.join(study, subject)
        if not os.path.isdir(folder):
            continue
        names = sorted(n for n in os.listdir(folder) if n.startswith("CDswr"))
        if names != [f"CDswr{k + 1:04d}.nii" for k in range(nt)]:
            fail(f"{subject}: {len(names)} outputs {names[:2]}...")
        a = np.abs(np.loadtxt(os.path.join(folder, "rp_Wrest.txt")))
        sums = np.column_stack([a[:, 0] + a[:, 1] + a[:, 2], a[:, 3] + a[:, 4] + a[:, 5]])
        mask = load(os.path.join(folder, "Brain_mask.nii")).reshape(-1)
        white = load(os.path.join(folder, "mwc2W.nii")).reshape(-1).astype(np.float64)
        csf = load(os.path.join(folder, "mwc3W.nii")).reshape(-1).astype(np.float64)
        y = np.stack([load(os.path.join(folder, f"Dswr{k + 1:04d}.nii")).reshape(-1) for k in range(nt)])
        y = y.astype(np.float64)
        got = np.stack([load(os.path.join(folder, f"CDswr{k + 1:04d}.nii")).reshape(-1) for k in range(nt)])
        in_mask = mask == 1
        mean = y[:, in_mask].sum(axis=1) / (in_mask.sum() + 1e-7)
        inside = in_mask & (white >= 0) & (csf >= 0)
        if np.abs(got[:, ~inside]).max(initial=0) != 0:
            fail(f"{subject}: voxels outside are not 0")
        as_read = 0
        for begin in range(0, int(inside.sum()), 20000):
            voxels = np.flatnonzero(inside)[begin:begin + 20000]
            yv = y[:, voxels]
            x = np.empty((len(voxels), nt, 5))
            x[:, :, 0] = sums[:, 0]
            x[:, :, 1] = sums[:, 1]
            x[:, :, 2] = mean
            x[:, :, 3] = (white[voxels] * yv).T
            x[:, :, 4] = (csf[voxels] * yv).T
            total = x.sum(axis=1)
            products = np.einsum("vtf,vtr->vfr", x, x)
            spread = np.sqrt(np.maximum(0.0, nt * np.einsum("vff->vf", products) - total ** 2))
            correlations = (nt * products - total[:, :, None] * total[:, None, :]) / (
                spread.astype(np.float32).astype(np.float64)[:, None, :] * spread[:, :, None] + 1e-11)
            counts, margin = pca_counts(correlations)
            written = got[:, voxels].astype(np.float64)
            # A float32 output holds a value written as read to float32's precision (a scaled input's
            # values are no whole numbers).
            as_float = yv.astype(np.float32).astype(np.float64)
            expected = np.where(counts == 1, 0.0, as_float)
            borderline = margin < 1e-6
            wrong = np.any(written != expected, axis=0) & ~(
                borderline & (np.all(written == 0, axis=0) | np.all(written == as_float, axis=0)))
            if wrong.any():
                v = voxels[wrong.argmax()]
                fail(f"{subject}: voxel {v} (count {counts[wrong.argmax()]}) written as "
                     f"{got[:3, v]}..., its values {y[:3, v]}...")
            # Written as read: every count but one; a borderline voxel as it was written.
            read = np.where(borderline, np.all(written == as_float, axis=0), counts != 1)
            as_read += int(read.sum())
        print(f"{subject}: {as_read}")


# ---- band-pass and mask-mean removal of W4D series ---------------------------------------------

LOW_HZ, HIGH_HZ = 0.06, 0.23
BINS = ((174, 247), (265, 338))  # 0.009-0.08 Hz at TR 2 s in the centred 512-point spectrum


def make_series(study, store="int16"):
    rng = np.random.default_rng(2403)
    t = np.arange(VOLUMES) * TR
    original = originals(study)
    os.makedirs(original, exist_ok=True)
    for subject, dtype in (("Sub1", np.int16), ("Sub2", np.float32), ("Sub3", None)):
        folder = os.path.join(study, subject)
        os.makedirs(folder, exist_ok=True)
        masks = [(rng.random(SERIES_SHAPE) > level).astype(np.uint8) for level in (0.6, 0.7, 0.8)]
        for name, m in zip(("c1rW4DA.nii", "c2rW4DA.nii", "c3rW4DA.nii"), masks):
            save(m, os.path.join(folder, name), np.uint8)
        if dtype is None:
            continue
        base = 1000.0 + 200.0 * rng.random(SERIES_SHAPE)
        phase = rng.random(SERIES_SHAPE)[..., None]
        data = (base[..., None] + 100.0 * np.sin(2 * np.pi * LOW_HZ * t + phase)
                + 100.0 * np.sin(2 * np.pi * HIGH_HZ * t + 2 * phase) + 10.0 * rng.standard_normal(SERIES_SHAPE + (VOLUMES,)))
        if dtype == np.int16:
            data = np.round(data)
        path = os.path.join(folder, "W4D_rest.nii")
        save(data, path, dtype, store=store)
        shutil.copyfile(path, os.path.join(original, f"{subject}_W4D_rest.nii"))


def original_series(study, subject):
    return load(os.path.join(originals(study), f"{subject}_W4D_rest.nii")).reshape(-1, VOLUMES).astype(np.float64)


def integer_expected(path, exact):
    """What an int16 output holds of `exact`, and how far from it: an unscaled one its values truncated
    (within 1), a scaled one the values themselves within half its step (and the float work's rounding)."""
    proxy = nib.load(path).dataobj
    slope, inter = float(proxy.slope), float(proxy.inter)
    if slope == 1.0 and inter == 0.0:
        return np.trunc(exact), 1.0
    return exact, abs(slope) / 2 + 1e-3


def band_pass(voxels):
    """The kept offsets 9..82 from the centre of the 512-point spectrum of the demeaned series, on both
    sides: the same as keeping those frequencies of the real spectrum."""
    padded = np.zeros((voxels.shape[0], 512))
    padded[:, :VOLUMES] = voxels - voxels.mean(axis=1, keepdims=True)
    spectrum = scipy.fft.rfft(padded, axis=1)
    keep = np.zeros(257, bool)
    keep[256 - BINS[0][1]:256 - BINS[0][0] + 1] = True
    spectrum[:, ~keep] = 0
    return scipy.fft.irfft(spectrum, n=512, axis=1)[:, :VOLUMES]


def amplitude(series, hz):
    t = np.arange(VOLUMES) * TR
    design = np.column_stack([np.sin(2 * np.pi * hz * t), np.cos(2 * np.pi * hz * t), np.ones(VOLUMES)])
    coef, *_ = np.linalg.lstsq(design, series.T, rcond=None)
    return np.hypot(coef[0], coef[1])


def check_bandpass(study):
    if os.path.exists(os.path.join(study, "Sub3", "W4D_rest.nii")):
        fail("Sub3 has a series")
    for subject, integer in (("Sub1", True), ("Sub2", False)):
        source = original_series(study, subject)
        got = load(os.path.join(study, subject, "W4D_rest.nii")).reshape(-1, VOLUMES).astype(np.float64)
        worst = 0.0
        path = os.path.join(study, subject, "W4D_rest.nii")
        limit = integer_expected(path, np.zeros(1))[1] if integer else 1e-4
        for begin in range(0, source.shape[0], 16384):
            expected = band_pass(source[begin:begin + 16384])
            part = got[begin:begin + 16384]
            if integer:
                worst = max(worst, np.abs(part - integer_expected(path, expected)[0]).max())
            else:
                worst = max(worst, relative_worst(part.T, expected.T))
        if worst > limit:
            fail(f"{subject}: worst difference {worst} exceeds {limit}")
        sample = got[::997]
        kept, removed = amplitude(sample, LOW_HZ).mean(), amplitude(sample, HIGH_HZ).mean()
        if not (kept > 70.0 and removed < 5.0):
            fail(f"{subject}: 0.06 Hz amplitude {kept}, 0.23 Hz amplitude {removed} (both were 100)")
        print(f"{subject}: worst difference {worst}; 0.06 Hz {kept:.1f}, 0.23 Hz {removed:.2f}")


def check_maskmean(study):
    folder = os.path.join(study, "Sub1")
    masks = [load(os.path.join(folder, n)).reshape(-1) != 0 for n in ("c1rW4DA.nii", "c2rW4DA.nii", "c3rW4DA.nii")]
    source = original_series(study, "Sub1")
    count = sum(m.sum() for m in masks)
    sums = sum(source[m].sum(axis=0) for m in masks)  # a voxel in two masks counts twice
    mean = sums / (count + 1e-8)
    expected, limit = integer_expected(os.path.join(folder, "W4D_rest.nii"), source - mean[None, :])
    got = load(os.path.join(folder, "W4D_rest.nii")).reshape(-1, VOLUMES).astype(np.float64)
    if nib.load(os.path.join(folder, "W4D_rest.nii")).get_data_dtype() != np.int16:
        fail("Sub1's series is no longer int16")
    worst = np.abs(got - expected).max()
    if worst > limit:
        fail(f"Sub1: the mask means were not removed (worst difference {worst})")
    with open(os.path.join(study, "Sub2", "W4D_rest.nii"), "rb") as a, \
            open(os.path.join(originals(study), "Sub2_W4D_rest.nii"), "rb") as b:
        if a.read() != b.read():
            fail("Sub2's float32 series was changed")
    print(f"Sub1: worst difference {worst}; Sub2 unchanged")


# ---- normalisation, masking, conversion --------------------------------------------------------

IM_SHAPE = (12, 10, 8)
REF_SHAPE = (9, 11, 7)


def make_images(study, store="int16"):
    rng = np.random.default_rng(2404)
    for subject in ("Sub1", "Sub2", "Sub3"):
        folder = os.path.join(study, subject)
        os.makedirs(folder, exist_ok=True)
        # Normalisation: two C volumes on the template grid, the subject's reference and its MAT file;
        # Sub3 has neither (it must not take Sub2's).
        for k in (1, 2):
            save(rng.random(IM_SHAPE) * 100.0, os.path.join(folder, f"Crest_{k:04d}.nii"), np.float32)
        if subject != "Sub3":
            save(rng.integers(0, 1000, REF_SHAPE), os.path.join(folder, "rrWmean.nii"), np.int16)
            shift = 1.0 if subject == "Sub1" else 2.0
            matrix = np.array([[0.7, 0, 0, shift], [0, 0.9, 0, -1.0], [0, 0, 0.8, 0.5], [0, 0, 0, 1]])
            scipy.io.savemat(os.path.join(folder, "rest_sn.mat"), {"Affine": matrix})
        # Masking: int16 one-file volumes and a float32 pair, a mask with bytes 0, 1 and 2.
        mask = rng.integers(0, 3, IM_SHAPE).astype(np.uint8)
        save(mask, os.path.join(folder, "Brain_mask.nii"), np.uint8)
        save(rng.integers(-900, 900, IM_SHAPE), os.path.join(folder, "DrrW0001.nii"), np.int16, store=store)
        save(rng.integers(-900, 900, IM_SHAPE), os.path.join(folder, "DrrW0002.nii"), np.int16, store=store)
        save(rng.random(IM_SHAPE) * 50.0, os.path.join(folder, "DrrW0003.img"), np.float32, pair=True)
        with open(os.path.join(folder, "notes.txt"), "w") as note:
            note.write("scanner notes, not an image\n")
    # Sub3 has no mask: it is skipped by the masking and keeps its volumes.
    os.remove(os.path.join(study, "Sub3", "Brain_mask.nii"))
    for subject in ("Sub1", "Sub2", "Sub3"):
        shutil.copytree(os.path.join(study, subject), os.path.join(originals(study), subject))


def check_masked(study):
    for subject in ("Sub1", "Sub2"):
        folder = os.path.join(study, subject)
        outside = load(os.path.join(folder, "Brain_mask.nii")) != 1
        for name in ("DrrW0001.nii", "DrrW0002.nii", "DrrW0003.img"):
            before = load(os.path.join(originals(study), subject, name))
            after = load(os.path.join(folder, name))
            expected = np.where(outside, 0, before)
            if after.dtype != before.dtype or not np.array_equal(after, expected):
                fail(f"{subject}/{name} is not the masked volume")
    for name in ("DrrW0001.nii", "DrrW0002.nii", "DrrW0003.img"):
        if not np.array_equal(load(os.path.join(study, "Sub3", name)), load(os.path.join(originals(study), "Sub3", name))):
            fail(f"Sub3/{name} changed without a mask")
    print("volumes masked")


def check_masked_copies(study):
    checked = 0
    for subject in sorted(os.listdir(originals(study))):
        folder = os.path.join(study, subject)
        outside = load(os.path.join(folder, "Brain_mask.nii")) != 1
        for name in sorted(os.listdir(os.path.join(originals(study), subject))):
            if not name.startswith("DrrW"):
                continue
            before = load(os.path.join(originals(study), subject, name))
            after = load(os.path.join(folder, name))
            if after.dtype != before.dtype or not np.array_equal(after, np.where(outside, 0, before)):
                fail(f"{subject}/{name} is not the masked volume")
            checked += 1
    if checked == 0:
        fail("no volume to check")
    print(f"{checked} volumes masked")


def check_converted(study):
    converted = 0
    for subject in ("Sub1", "Sub2", "Sub3"):
        folder = os.path.join(study, subject)
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            before_path = os.path.join(originals(study), subject, name)
            if not os.path.exists(before_path):
                continue  # written by an earlier batch
            if name.endswith(".nii") or name.endswith(".hdr"):
                before_image = nib.load(before_path)
                after_image = nib.load(path)
                if before_image.get_data_dtype() == np.float32:
                    values = np.asanyarray(before_image.dataobj).astype(np.float64)
                    c = max(np.abs(values).max(), 0.0)
                    expected = np.trunc(values * (32767.0 / c))
                    stored = np.asanyarray(after_image.dataobj.get_unscaled())
                    if after_image.get_data_dtype() != np.int16 or np.abs(stored - expected).max() > 1:
                        fail(f"{subject}/{name} was not converted to scaled int16")
                    slope = float(after_image.header["scl_slope"])
                    if abs(slope - c / 32767.0) > 1e-6 * c / 32767.0:
                        fail(f"{subject}/{name}: slope {slope}, not {c / 32767.0}")
                    converted += 1
                    continue
            if name.endswith(".img") and os.path.exists(os.path.join(folder, name[:-4] + ".hdr")):
                continue  # the voxels of a pair, checked through its header
            with open(path, "rb") as a, open(before_path, "rb") as b:
                if a.read() != b.read():
                    fail(f"{subject}/{name} changed")
    if converted == 0:
        fail("nothing was converted")
    print(f"{converted} images converted, the other files unchanged")


def main(argv):
    commands = {
        "make-regression": make_regression, "check-covariates": check_covariates, "check-motion": check_motion,
        "equal-motion-columns": equal_motion_columns,
        "make-pca": make_pca, "pca-without-sub3": pca_without_sub3, "pca-one-component": pca_one_component,
        "check-pca": check_pca,
        "make-series": make_series, "check-bandpass": check_bandpass, "check-maskmean": check_maskmean,
        "make-images": make_images, "check-masked": check_masked, "check-converted": check_converted,
        "check-masked-copies": check_masked_copies,
    }
    commands[argv[1]](*argv[2:])


if __name__ == "__main__":
    main(sys.argv)
