#!/usr/bin/python3
"""Reference region spectra over a real atlas, run by the frequency-model test on the data root.

    atlas_spectra_reference.py LABELS.nii REGIONS T CONSTANT_REGION CONSTANT

Reads the label image with nibabel. The series the test builds on its grid: voxel (x, y, z) in
volume t holds 100 + ((7 t + 3 x + 5 y + 11 z) % 17) / 4 + (x y + z) % 23 (exact in float32), except
the voxels of CONSTANT_REGION, which hold CONSTANT in every volume. Region r's series is its float32
mean (sum in double over the voxel count + 1e-7), extended to 512 points with its last value; its
spectrum is numpy.fft.fft of that. Prints "voxels r count" for each region, then "bin r k re im".
"""
import sys

import nibabel
import numpy as np


def main():
    labels_path, regions, T = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    constant_region, constant = int(sys.argv[4]), float(sys.argv[5])
    labels = np.asarray(nibabel.load(labels_path).dataobj)
    out = []
    t = np.arange(T)
    for r in range(1, regions + 1):
        x, y, z = np.nonzero(labels == r)
        out.append(f"voxels {r} {len(x)}")
        if r == constant_region:
            values = np.full((len(x), T), constant, dtype=np.float32)
        else:
            values = (100.0 + ((7 * t[None, :] + (3 * x + 5 * y + 11 * z)[:, None]) % 17) / 4.0
                      + ((x * y + z) % 23)[:, None]).astype(np.float32)
        means = (values.astype(np.float64).sum(axis=0) / (len(x) + 1e-7)).astype(np.float32)
        padded = np.concatenate([means, np.full(512 - T, means[-1], dtype=np.float32)]).astype(np.float64)
        spectrum = np.fft.fft(padded)
        out += [f"bin {r} {k} {spectrum[k].real:.17g} {spectrum[k].imag:.17g}" for k in range(512)]
    print("\n".join(out))


if __name__ == "__main__":
    main()
