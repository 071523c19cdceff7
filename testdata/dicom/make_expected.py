#!/usr/bin/python3
"""Writes expected.txt: what pydicom reports for real DICOM files from Debian's python3-pydicom.

Run with Debian's Python (/usr/bin/python3, python3-pydicom installed):
    /usr/bin/python3 testdata/dicom/make_expected.py

One line per file, fields separated by single spaces:
    name rows columns centre width min max sum weighted squares v0 vlast
The values are pydicom's apply_modality_lut(pixel_array) of the first frame, rounded to integers.
centre and width are the file's first Window Center / Width rounded to the nearest integer; a file
without them gets centre floor((min + max) / 2) and width max - min (at least 1), the whole range.
weighted is sum(v[i] * (i % 9973 + 1)) over the values in row order, so a swapped row, column or
byte order changes it; squares is sum(v[i]^2).
"""
import os

import numpy as np
import pydicom
from pydicom.pixel_data_handlers.util import apply_modality_lut

FILES = ["MR_small.dcm", "CT_small.dcm", "MR_small_implicit.dcm", "MR_small_bigendian.dcm", "MR_small_RLE.dcm"]
ROOT = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files")


def first(value):
    if value is None:
        return None
    return float(value[0]) if isinstance(value, pydicom.multival.MultiValue) else float(value)


def describe(name):
    ds = pydicom.dcmread(os.path.join(ROOT, name))
    values = np.rint(apply_modality_lut(ds.pixel_array, ds)).astype(np.int64).ravel()
    lo, hi = int(values.min()), int(values.max())
    centre, width = first(ds.get("WindowCenter")), first(ds.get("WindowWidth"))
    if centre is None or width is None:
        centre, width = (lo + hi) // 2, max(hi - lo, 1)
    else:
        centre, width = int(np.rint(centre)), max(int(np.rint(width)), 1)
    weights = np.arange(values.size) % 9973 + 1
    return [name, ds.Rows, ds.Columns, centre, width, lo, hi, int(values.sum()), int((values * weights).sum()),
            int((values * values).sum()), int(values[0]), int(values[-1])]


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "expected.txt")
    with open(out, "w") as f:
        f.write(f"# made by make_expected.py with pydicom {pydicom.__version__}\n")
        for name in FILES:
            f.write(" ".join(str(v) for v in describe(name)) + "\n")


if __name__ == "__main__":
    main()
