#!/usr/bin/python3
"""Peer of spectra_bench: the 116 AAL region spectra of the 61 x 73 x 61 x 230 float32 series with
numpy: region means by np.add.reduceat over the voxels sorted by label (double, over count + 1e-7,
kept as float32), extended to 512 points with the last value, np.fft.fft. Reading is not timed.
Prints the lines of bench_report.py; check: the sum of the spectra's real parts.

    spectra_reference.py DATA REPEATS
"""
import os
import sys

import nibabel
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import bench_report  # noqa: E402

REGIONS, T = 116, 230


def main():
    data, repeats = sys.argv[1], int(sys.argv[2])
    series = np.asarray(nibabel.load(os.path.join(data, "series_f32.nii")).dataobj, dtype=np.float32)
    labels = np.asarray(nibabel.load(os.path.join(data, "aal_3mm.nii")).dataobj).reshape(-1, order="F")
    voxels = series.reshape(-1, series.shape[3], order="F")
    order = np.argsort(labels, kind="stable")
    sorted_labels = labels[order]
    keep = (sorted_labels >= 1) & (sorted_labels <= REGIONS)
    order, sorted_labels = order[keep], sorted_labels[keep]
    starts = np.searchsorted(sorted_labels, np.arange(1, REGIONS + 1))
    counts = np.bincount(sorted_labels, minlength=REGIONS + 1)[1:]
    result = {}

    def work():
        picked = voxels[order, :T].astype(np.float64)
        sums = np.add.reduceat(picked, starts, axis=0)
        sums[counts == 0] = 0.0
        means = (sums / (counts[:, None] + 1e-7)).astype(np.float32).astype(np.float64)
        padded = np.concatenate([means, np.repeat(means[:, -1:], 512 - T, axis=1)], axis=1)
        result["s"] = np.fft.fft(padded, axis=1)

    bench_report.time_repeats(repeats, work)
    bench_report.report(threads=1, check=float(result["s"].real.sum()), says="AAL region spectra, 116 x 512 complex (float64)")


if __name__ == "__main__":
    main()
