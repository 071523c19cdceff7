#!/usr/bin/python3
"""A small study for the covariate images, and the nibabel check of the images made from it.

Usage:
  make_covariate_study.py make DATA_ROOT STUDY [--values V,V,...]
  make_covariate_study.py check DATA_ROOT STUDY

make: writes DATA_ROOT/WorkSpace/Template/Edu.xlsx (openpyxl: the heading "Edu" in A1, then one value
per subject in column A; default 12.9, 300, -1.5, 7, 20) and STUDY/Sub01 .. Sub05, each with three tissue
segments as .hdr/.img pairs: wc1<name>.hdr (grey), wc2<name>.hdr (white), wc3<name>.hdr (CSF). They are
soft tissue maps of Debian's ch2bet template (/usr/share/mricron/templates/ch2bet.nii.gz) taken every
third voxel: with I the intensity over its 99th percentile, grey = exp(-((I - 0.55) / 0.12)^2), white =
exp(-((I - 0.85) / 0.12)^2), CSF = exp(-((I - 0.25) / 0.12)^2), each times a subject factor (1.0,
0.9, 1.1, 1.2, 0.8). Sub04 stores them as float32, the others as uint8 with the scale slope nibabel picks
(so only the scaled values mean anything); Sub05 lacks its white-matter segment. A file "wc1notes.txt" and
a folder "wc2old.hdr" lie beside Sub01's segments and must be left alone.

check: every subject folder with its three segments and a covariate from 0 to 255 must have
DATA_ROOT/LeftRightDeafNorm31Conn/Edu/Covariant<p>.nii (p the subject's place from 1): uint8, on wc1's
grid with wc1's affine, holding the covariate truncated toward zero where the three scaled segments
(nibabel get_fdata) sum to 0.5 or more, else 0; no image for a subject that lacks a segment or whose
covariate a byte cannot hold (below 0 or above 255). Prints one line per failure; exit 0 when all
passed.
"""
import math
import os
import sys

import nibabel as nib
import numpy as np
import openpyxl

TEMPLATE = "/usr/share/mricron/templates/ch2bet.nii.gz"
FACTORS = (1.0, 0.9, 1.1, 1.2, 0.8)
DEFAULT_VALUES = (12.9, 300.0, -1.5, 7.0, 20.0)
FLOAT_SUBJECT = 4
LACKING_SUBJECT = 5


def tissue_maps():
    image = nib.load(TEMPLATE)
    data = np.asarray(image.dataobj, dtype=np.float64)[::3, ::3, ::3]
    affine = image.affine.copy()
    affine[:3, :3] = affine[:3, :3] * 3
    intensity = data / np.percentile(data[data > 0], 99)
    maps = [np.exp(-((intensity - centre) / 0.12) ** 2) for centre in (0.55, 0.85, 0.25)]
    for m in maps:
        m[data <= 0] = 0.0
    return maps, affine


def save_segment(values, affine, path, as_bytes):
    image = nib.Nifti1Pair(values.astype(np.float32), affine)
    if as_bytes:  # nibabel picks the scale slope (and intercept) that fit the values into uint8
        image.set_data_dtype(np.uint8)
    nib.save(image, path)


def make(root, study, values):
    template = os.path.join(root, "WorkSpace", "Template")
    os.makedirs(template, exist_ok=True)
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.append(["Edu"])
    for v in values:
        sheet.append([v])
    book.save(os.path.join(template, "Edu.xlsx"))
    maps, affine = tissue_maps()
    for s, factor in enumerate(FACTORS, start=1):
        folder = os.path.join(study, "Sub%02d" % s)
        os.makedirs(folder, exist_ok=True)
        for k, name in enumerate(("wc1", "wc2", "wc3"), start=1):
            if s == LACKING_SUBJECT and k == 2:
                continue
            save_segment(maps[k - 1] * factor, affine, os.path.join(folder, "%sSub%02d.hdr" % (name, s)),
                         s != FLOAT_SUBJECT)
        if s == 1:
            with open(os.path.join(folder, "wc1notes.txt"), "w") as f:
                f.write("not an image\n")
            os.makedirs(os.path.join(folder, "wc2old.hdr"), exist_ok=True)


def covariate_byte(value):
    """The byte of a covariate, or None where a byte cannot hold it."""
    return math.trunc(value) if 0 <= value <= 255 else None


def check(root, study):
    book = openpyxl.load_workbook(os.path.join(root, "WorkSpace", "Template", "Edu.xlsx"))
    values = [row[0] for row in book.active.iter_rows(min_row=2, values_only=True)]
    out = os.path.join(root, "LeftRightDeafNorm31Conn", "Edu")
    failures = 0
    subjects = sorted(d for d in os.listdir(study) if os.path.isdir(os.path.join(study, d)))
    for p, subject in enumerate(subjects, start=1):
        folder = os.path.join(study, subject)
        segments = []
        for name in ("wc1", "wc2", "wc3"):
            found = sorted(f for f in os.listdir(folder) if f.startswith(name) and f.endswith("hdr")
                           and os.path.isfile(os.path.join(folder, f)))
            segments.append(os.path.join(folder, found[-1]) if found else None)
        path = os.path.join(out, "Covariant%d.nii" % p)
        value = covariate_byte(values[p - 1])
        if None in segments or value is None:
            if os.path.exists(path):
                failures += 1
                print(f"{path}: written for {subject}, which lacks a segment or a covariate a byte holds")
            continue
        if not os.path.exists(path):
            failures += 1
            print(f"{path}: missing")
            continue
        images = [nib.load(s) for s in segments]
        brain = sum(image.get_fdata() for image in images) >= 0.5
        expected = np.where(brain, value, 0).astype(np.uint8)
        made = nib.load(path)
        data = np.asarray(made.dataobj)
        if data.dtype != np.uint8 or data.shape != expected.shape:
            failures += 1
            print(f"{path}: {data.dtype} {data.shape}, not uint8 {expected.shape}")
            continue
        if not np.allclose(made.affine, images[0].affine, atol=1e-4):
            failures += 1
            print(f"{path}: affine {made.affine.tolist()} != {images[0].affine.tolist()}")
        wrong = int(np.count_nonzero(data != expected))
        if wrong:
            failures += 1
            print(f"{path}: {wrong} voxels differ from nibabel's")
        if not brain.any() or brain.all():
            failures += 1
            print(f"{path}: the brain mask is {'empty' if not brain.any() else 'everything'}; the case tests nothing")
    print(f"{len(subjects)} subjects checked, {failures} failures")
    return failures == 0


def main():
    args = sys.argv[1:]
    if len(args) >= 3 and args[0] == "make":
        values = DEFAULT_VALUES
        if "--values" in args:
            values = [float(v) for v in args[args.index("--values") + 1].split(",")]
        make(args[1], args[2], values)
    elif len(args) == 3 and args[0] == "check":
        sys.exit(0 if check(args[1], args[2]) else 1)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
