#!/usr/bin/python3
"""Writes an image's values, as every NIfTI reader reads them (nibabel's get_fdata: stored x scl_slope +
scl_inter), as an unscaled float32 image on the same grid.

    values_as_float32.py IMAGE OUT
"""
import sys

import nibabel as nib
import numpy as np


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    image = nib.load(argv[1])
    out = nib.Nifti1Image(image.get_fdata().astype(np.float32), image.affine, image.header)
    out.header.set_data_dtype(np.float32)
    out.header.set_slope_inter(1.0, 0.0)
    nib.save(out, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
