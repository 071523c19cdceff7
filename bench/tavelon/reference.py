#!/usr/bin/python3
"""Reference timings for the preprocessing benchmark, on the series the benchmark wrote.

usage: reference.py <float32 series file> <int16 series file> nx ny nz nt
Prints one line per operation: "<name> <seconds>".
"""
import os
import sys
import time

import numpy as np
import scipy.fft

path_float, path_int16 = sys.argv[1], sys.argv[2]
nx, ny, nz, nt = (int(v) for v in sys.argv[3:7])
voxels = nx * ny * nz
series = np.fromfile(path_float, dtype=np.float32).reshape(nt, voxels)
int_series = np.fromfile(path_int16, dtype=np.int16).reshape(nt, voxels)

# Memory copy of the series, for scale.
start = time.perf_counter()
copy = series.copy()
print(f"copy {time.perf_counter() - start:.4f}")
del copy

# Band-pass: real FFT of each voxel's zero-padded series on all cores, bins outside the band
# zeroed (TR 2 s, 0.003 - 0.103 Hz: bins 3..105 of 512), inverse FFT.
start = time.perf_counter()
spectrum = scipy.fft.rfft(series, n=512, axis=0, workers=os.cpu_count())
spectrum[:3] = 0
spectrum[106:] = 0
filtered = scipy.fft.irfft(spectrum, n=512, axis=0, workers=os.cpu_count())[:nt].astype(np.float32)
print(f"bandpass {time.perf_counter() - start:.4f}")
del spectrum, filtered

# Cubic detrend: least-squares cubic per voxel, trend without its constant removed.
start = time.perf_counter()
t = np.arange(nt, dtype=np.float64)
coefficients = np.polyfit(t, int_series.astype(np.float64), 3)  # rows c3, c2, c1, c0
trend = np.outer(t ** 3, coefficients[0]) + np.outer(t ** 2, coefficients[1]) + np.outer(t, coefficients[2])
detrended = np.round(int_series - trend).astype(np.int16)
print(f"detrend {time.perf_counter() - start:.4f}")
