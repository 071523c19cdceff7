"""Reference values for the region-pair correlation matrix and the region power values, computed
with numpy and scipy from a raw series dump.

usage: connectivity_reference.py MODE DATA LABELS NX NY NZ NT N [int16 SCL_SLOPE SCL_INTER]
MODE: correlation|power|causal-sync|causal-async|means|spectra

DATA holds NT volumes of NX*NY*NZ float32 values (x fastest), LABELS one int32 label per voxel
(region k = label k, 0 = none). Voxel world coordinates are 3 mm times the indexes. With
"int16 SCL_SLOPE SCL_INTER", DATA holds int16 numbers of a NIfTI header with that scaling; their
values are nibabel's (the header's slope and intercept by NIfTI's rule, a slope of 0 or one not
finite meaning unscaled), as float32 as a float32 series of them holds them.
Prints one line per record of the n x n matrix:
  correlation: synchronous weight, asynchronous weight, synchronous p, asynchronous p, distance
  power: the synchronous weight of row 0 (n values, one per line)
  causal-sync, causal-async: synchronous weight, synchronous p, distance
  means: the region mean series (count + 1e-7), region by region
  spectra: each region's mean series, extended to 512 points with its last value, numpy's FFT:
           real and imaginary part of each bin, region by region
"""
import sys

import numpy as np
from scipy import stats

mode, data_path, label_path = sys.argv[1:4]
nx, ny, nz, nt, n = (int(v) for v in sys.argv[4:9])
volume = nx * ny * nz
if len(sys.argv) > 9 and sys.argv[9] == "int16":
    import nibabel as nib
    from nibabel.volumeutils import apply_read_scaling

    header = nib.Nifti1Header()
    header.set_data_dtype(np.int16)
    header["scl_slope"] = float(sys.argv[10])
    header["scl_inter"] = float(sys.argv[11])
    slope, inter = header.get_slope_inter()
    stored = np.fromfile(data_path, dtype=np.int16).reshape(nt, volume)
    data = np.asarray(apply_read_scaling(stored, slope, inter), dtype=np.float32).astype(np.float64)
else:
    data = np.fromfile(data_path, dtype=np.float32).reshape(nt, volume).astype(np.float64)
labels = np.fromfile(label_path, dtype=np.int32)


def region_means(offset):
    """Mean series (float32) and centroids, voxels added in storage order."""
    means = np.zeros((n, nt), dtype=np.float32)
    centroids = np.zeros((n, 3))
    for k in range(1, n + 1):
        voxels = np.flatnonzero(labels == k)
        total = np.zeros(nt)
        coords = np.zeros(3)
        for v in voxels:
            total = total + data[:, v]
            coords += [3.0 * (v % nx), 3.0 * ((v // nx) % ny), 3.0 * (v // (nx * ny))]
        means[k - 1] = (total / (len(voxels) + offset)).astype(np.float32)
        centroids[k - 1] = coords / (len(voxels) + offset)
    return means, centroids


def weight(x):
    return 33.0 if abs(x) >= 1 else 2.0 * x * np.arctanh(x)


rows, row_centroids = region_means(1e-7)

if mode == "means":
    for v in rows.ravel():
        print(repr(float(v)))
    sys.exit(0)

if mode == "spectra":
    extended = np.concatenate([rows.astype(np.float64), np.repeat(rows[:, -1:], 512 - nt, axis=1)], axis=1)
    for bin_value in np.fft.fft(extended, axis=1).ravel():
        print(repr(float(bin_value.real)), repr(float(bin_value.imag)))
    sys.exit(0)

if mode == "power":
    spectra = np.fft.fft(rows.astype(np.float64), 512, axis=1).real[:, :256]
    power = (spectra ** 2).sum(axis=1) / 256
    share = power / (power.sum() + 1e-10)
    for z in np.arctanh(share):
        print(repr(float(z)))
    sys.exit(0)

columns, column_centroids = region_means(1e-9)
T = nt - 2

if mode.startswith("causal"):
    # Every ordered pair: the column region follows the row region's changes one step later; a
    # weight needs F >= G > 1/2 and r of the coupling's sign. Opposite changes (or two zero changes)
    # count for the asynchronous coupling, which mirrors the sign tests.
    sign = 1.0 if mode == "causal-sync" else -1.0
    for i in range(n):
        for j in range(n):
            if i == j:
                print(0.0, 1e5, 0.0)
                continue
            a = rows[i].astype(np.float64)
            b = columns[j].astype(np.float64)
            da = np.sign(np.diff(rows[i]))
            db = np.sign(np.diff(columns[j]))
            same = (lambda u, v: u == v) if sign > 0 else (lambda u, v: u == -v)
            F = np.sum(same(da[:T], db[1:T + 1])) / (T + 1e-11)
            G = np.sum(same(da[1:T + 1], db[:T])) / (T + 1e-11)
            d = np.linalg.norm(row_centroids[min(i, j)] - column_centroids[max(i, j)])
            w, p = 0.0, 1e5
            if a.std() > 0 and b.std() > 0:
                r = np.corrcoef(a, b)[0, 1]
                x = r * F
                if F >= G > 0.5 and sign * x > 0:
                    t = r * np.sqrt(nt - 2) / np.sqrt(1 - r * r)
                    if sign * r > 0.99:
                        p = 0.0
                    elif sign * t > 9.4:
                        p = 1e-18
                    else:
                        p = stats.pearsonr(a, b)[1]
                    w = 33.0 if sign * x >= 1 else 2.0 * x * np.arctanh(x)
            print(w, p, d)
    sys.exit(0)

sync_w = np.zeros((n, n)); async_w = np.zeros((n, n))
sync_p = np.full((n, n), 1e5); async_p = np.full((n, n), 1e5)
distance = np.zeros((n, n))
for i in range(n):
    for j in range(i + 1, n):
        a = rows[i].astype(np.float64)
        b = columns[j].astype(np.float64)
        r = np.corrcoef(a, b)[0, 1]
        p = stats.pearsonr(a, b)[1]
        da = np.sign(np.diff(rows[i]))
        db = np.sign(np.diff(columns[j]))
        F = np.sum(da[:T] == db[1:T + 1]) / (T + 1e-11)
        G = np.sum(da[1:T + 1] == db[:T]) / (T + 1e-11)
        d = np.linalg.norm(row_centroids[i] - column_centroids[j])
        distance[i, j] = distance[j, i] = d
        if F >= G and F >= 0.5:
            sync_w[i, j], sync_p[i, j] = weight(r * F), p
        elif G > F and G >= 0.5:
            sync_w[j, i], sync_p[j, i] = weight(r * G), p   # led by the column region
        elif F >= G:
            async_w[i, j], async_p[i, j] = weight(r * (1 - G)), p
        else:
            async_w[i, j], async_p[i, j] = weight(r * (1 - F)), p
for i in range(n):
    for j in range(n):
        print(sync_w[i, j], async_w[i, j], sync_p[i, j], async_p[i, j], distance[i, j])
