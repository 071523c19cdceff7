#!/usr/bin/python3
"""Writes expected.txt: what nibabel reports for real NIfTI / ANALYZE files from Debian's packages.

Run with Debian's Python (/usr/bin/python3, python3-nibabel installed):
    /usr/bin/python3 testdata/parvane/make_expected.py

One line per file, fields separated by single spaces:
    root name dim[0..7] datatype pixdim[1..7] sum x0 y0 z0 xl yl zl
root is "mricron" (/usr/share/mricron/templates) or "nibabel" (nibabel's tests/data folder).
sum is the sum of the stored (unscaled) voxel values, or "none" when the file has no voxel file.
(x0, y0, z0) and (xl, yl, zl) are the world coordinates of voxel (0, 0, 0) and of the last voxel
(nx-1, ny-1, nz-1).

World coordinates: for NIfTI-1 files nibabel's affine is the sform when sform_code > 0, else the
qform, as the reader under test. An ANALYZE 7.5 header has neither; nibabel then builds an affine
from SPM's origin field with a left-right flip, which a NIfTI-1 reader does not do. For ANALYZE the
expected coordinates are therefore the spacing-only ones a NIfTI-1 reader gives (voxel * pixdim):
the reader's own rule restated, not an independent reader's result. Dims, datatype and pixdim
still come from nibabel.
"""
import os

import nibabel
import numpy as np

MRICRON = "/usr/share/mricron/templates"
NIBABEL = os.path.join(os.path.dirname(nibabel.__file__), "tests", "data")

FILES = [
    ("mricron", "ch2bet.nii.gz"),
    ("mricron", "aal.nii.gz"),
    ("nibabel", "example4d.nii.gz"),
    ("nibabel", "functional.nii"),
    ("nibabel", "anatomical.nii"),
    ("nibabel", "analyze.hdr"),
]


def describe(root, name):
    path = os.path.join(MRICRON if root == "mricron" else NIBABEL, name)
    image = nibabel.load(path)
    header = image.header
    dims = [int(v) for v in header["dim"]]
    pixdim = [float(v) for v in header["pixdim"][1:8]]
    nx, ny, nz = dims[1], dims[2], dims[3]
    is_analyze = not isinstance(image, nibabel.Nifti1Image)
    try:
        total = repr(float(np.asanyarray(image.dataobj.get_unscaled(), dtype=np.float64).sum()))
    except FileNotFoundError:
        total = "none"
    if is_analyze:
        spacing = np.diag(pixdim[:3] + [1.0])
        affine = np.zeros((4, 4))
        affine[:3, :3] = spacing[:3, :3]
        affine[3, 3] = 1.0
    else:
        affine = image.affine
    first = affine @ np.array([0.0, 0.0, 0.0, 1.0])
    last = affine @ np.array([nx - 1.0, ny - 1.0, nz - 1.0, 1.0])
    fields = [root, name] + [str(v) for v in dims] + [str(int(header["datatype"]))]
    fields += [repr(v) for v in pixdim] + [total]
    fields += [repr(float(v)) for v in first[:3]] + [repr(float(v)) for v in last[:3]]
    return " ".join(fields)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "expected.txt"), "w") as out:
        out.write("# made by make_expected.py with nibabel %s\n" % nibabel.__version__)
        for root, name in FILES:
            out.write(describe(root, name) + "\n")


if __name__ == "__main__":
    main()
