#!/usr/bin/python3
"""Reference region spectra for the frequency-domain model tests (spectra_reference.txt).

Two regions of four voxels on an image of T volumes; voxel v of region r in volume t holds
100 + 10 r + ((7 t + 3 v + 5 r) % 17) / 4 (exact in float32). A region's series is its float32 mean
(sum in double over the voxel count + 1e-7), extended to 512 points with its last value; its
spectrum is numpy.fft.fft of that. Lines: T region bin real imaginary, for T = 40 and T = 512.
"""
import numpy as np

REGIONS, VOXELS = 2, 4


def value(r, v, t):
    return 100.0 + 10.0 * r + ((7 * t + 3 * v + 5 * r) % 17) / 4.0


def main():
    lines = []
    for T in (40, 512):
        for r in range(REGIONS):
            vox = np.array([[value(r, v, t) for v in range(VOXELS)] for t in range(T)], dtype=np.float32)
            means = (vox.astype(np.float64).sum(axis=1) / (VOXELS + 1e-7)).astype(np.float32)
            padded = np.concatenate([means, np.full(512 - T, means[-1], dtype=np.float32)]).astype(np.float64)
            spectrum = np.fft.fft(padded)
            for k in range(512):
                lines.append(f"{T} {r} {k} {spectrum[k].real:.17g} {spectrum[k].imag:.17g}")
    with open("spectra_reference.txt", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
