#!/usr/bin/python3
"""Reference node equations for the frequency-domain model tests (node_equation_reference.txt).

An image of 84 regions of two voxels and T = 40 volumes; voxel v of region r in volume t holds
100 + 10 r + ((t^2 (r + 1) + 7 t + 3 v + 5 r) % 23) / 4 (exact in float32). Ten regions take part,
with the encoding lists LISTS (synchronous inputs, asynchronous inputs).

Lines "series i b0 coefficients...": the least-squares fit (numpy.linalg.lstsq) of the region's
step change on [1, x_j, -z_k], region means = voxel sum / (count + 1e-8) in double.
Lines "input i k re im": numpy.fft.fft of the residual y(t+1) - (b0 + y(t) + sum a x(t) - sum c z(t))
(float32 coefficients, t = 0 .. T - 2) padded with zeros to 512 points, bins 0 .. 255.
Lines "spectral i b0 coefficients...": numpy.linalg.solve of the spectral normal system: P = real
part of the region spectra (float32 means over count + 1e-7 padded with the last value, numpy.fft.fft)
over 1e8, bins 0 .. 255, g = cos(2 k 3.1415926 / 512) - 1, rows and columns as the model builds them
with the intercept's own entry 256 / 1e8.
"""
import numpy as np

REGIONS, VOXELS, T, N = 84, 2, 40, 10
LISTS = [([1, 2], [3]), ([0], []), ([], []), ([4, 5, 6], [7, 8]), ([], [9]),
         ([6], []), ([7], []), ([8], []), ([9], []), ([0], [])]


def voxels():
    t = np.arange(T)[:, None, None]
    r = np.arange(REGIONS)[None, :, None]
    v = np.arange(VOXELS)[None, None, :]
    return (100.0 + 10.0 * r + ((t * t * (r + 1) + 7 * t + 3 * v + 5 * r) % 23) / 4.0).astype(np.float32)


def main():
    vox = voxels().astype(np.float64)  # t, region, voxel
    lines = []
    y = vox.sum(axis=2) / (VOXELS + 1e-8)
    dy = np.diff(vox, axis=0).sum(axis=2) / (VOXELS + 1e-8)
    for i, (l0, l1) in enumerate(LISTS):
        design = np.column_stack([np.ones(T - 1)] + [y[:-1, j] for j in l0] + [-y[:-1, k] for k in l1])
        x, *_ = np.linalg.lstsq(design, dy[:, i], rcond=None)
        lines.append("series %d " % i + " ".join("%.17g" % c for c in x))
        c = x.astype(np.float32).astype(np.float64)
        fit = c[0] + y[:-1, i] + sum(c[1 + m] * y[:-1, j] for m, j in enumerate(l0)) \
            - sum(c[1 + len(l0) + m] * y[:-1, k] for m, k in enumerate(l1))
        residual = np.zeros(512)
        residual[:T - 1] = y[1:, i] - fit
        spectrum = np.fft.fft(residual)
        for k in range(256):
            lines.append("input %d %d %.17g %.17g" % (i, k, spectrum[k].real, spectrum[k].imag))

    means = (vox.sum(axis=2) / (VOXELS + 1e-7)).astype(np.float32).astype(np.float64)
    padded = np.vstack([means, np.repeat(means[-1:], 512 - T, axis=0)])
    P = np.fft.fft(padded, axis=0).real[:256].T / 1e8  # region, bin
    g = np.cos(2.0 * np.arange(256) * 3.1415926 / 512.0) - 1.0
    for i, (l0, l1) in enumerate(LISTS):
        cols = [P[j] for j in l0] + [P[k] for k in l1]
        signs = [1.0] * len(l0) + [-1.0] * len(l1)
        u = 1 + len(cols)
        A = np.zeros((u, u))
        b = np.zeros(u)
        A[0, 0] = 256.0 / 1e8
        b[0] = (g * P[i]).sum()
        for c in range(1, u):
            A[0, c] = signs[c - 1] * cols[c - 1].sum()
            A[c, 0] = cols[c - 1].sum()
            b[c] = (g * P[i] * cols[c - 1]).sum()
            for d in range(1, u):
                A[c, d] = signs[d - 1] * (cols[c - 1] * cols[d - 1]).sum()
        x = np.linalg.solve(A, b)
        lines.append("spectral %d " % i + " ".join("%.17g" % c for c in x))
    with open("node_equation_reference.txt", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
