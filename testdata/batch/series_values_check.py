#!/usr/bin/python3
"""Compares images by their values, read as every NIfTI reader reads them (nibabel's get_fdata:
stored x scl_slope + scl_inter).

    series_values_check.py within TOLERANCE IMAGE REFERENCE [IMAGE REFERENCE ...]

exits 0 when each IMAGE holds the values of its REFERENCE (same shape) to within TOLERANCE at every
voxel, else 1, printing the largest difference of each pair and the reference's largest |value|.

    series_values_check.py stacked TOLERANCE SERIES VOLUME [VOLUME ...]

the same for the 4D SERIES, whose volume t is to hold the values of the t-th VOLUME.
"""
import sys

import nibabel as nib
import numpy as np


def within(tolerance, pairs):
    ok = True
    for image, reference in pairs:
        a = nib.load(image).get_fdata()
        b = nib.load(reference).get_fdata()
        if a.shape != b.shape:
            print(f"{image}: shape {a.shape}, the reference {reference} has {b.shape}")
            ok = False
            continue
        difference = float(np.nanmax(np.abs(a - b))) if a.size else 0.0
        same_nan = bool(np.array_equal(np.isnan(a), np.isnan(b)))
        print(f"{image}: largest difference {difference:.6g} (reference's largest |value| "
              f"{float(np.nanmax(np.abs(b))):.6g}){'' if same_nan else ', NaN elsewhere'}")
        ok = ok and same_nan and difference <= tolerance
    return ok


def stacked(tolerance, series, volumes):
    values = nib.load(series).get_fdata()
    if values.ndim != 4 or values.shape[3] != len(volumes):
        print(f"{series}: shape {values.shape}, not a series of {len(volumes)} volumes")
        return False
    worst = 0.0
    for t, volume in enumerate(volumes):
        expected = nib.load(volume).get_fdata()
        worst = max(worst, float(np.abs(values[..., t] - expected.reshape(values.shape[:3])).max()))
    print(f"{series}: largest difference {worst:.6g} from its volumes")
    return worst <= tolerance


def main(argv):
    if len(argv) >= 5 and argv[1] == "stacked":
        return 0 if stacked(float(argv[2]), argv[3], argv[4:]) else 1
    if len(argv) < 5 or argv[1] != "within" or len(argv) % 2 != 1:
        print(__doc__)
        return 2
    files = argv[3:]
    return 0 if within(float(argv[2]), list(zip(files[0::2], files[1::2]))) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
