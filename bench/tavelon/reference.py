#!/usr/bin/python3
"""reference.py bandpass|detrend DATA [REPEATS]: the numpy / scipy side of the preprocessing rows.

bandpass: scipy.fft.rfft of each voxel's float32 series, its mean taken out, zero-padded to 512 on all cores
          (workers=-1), bins 0..2 and 106.. zeroed, irfft, the first 230 values: float32 in, float32
          out, the same bins as ours.
detrend:  one least-squares projection for every voxel at once, pinv(vander(t, 4)) @ Y in float64,
          the cubic trend without its constant removed, rounded to int16.
Reading the files is not timed. The check is the sum of the output values.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import nibabel  # noqa: E402
import numpy as np  # noqa: E402
import scipy.fft  # noqa: E402
from bench_report import blas_threads, report, time_repeats  # noqa: E402

mode, data_folder = sys.argv[1], sys.argv[2]
repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
name = "series_f32.nii" if mode == "bandpass" else "series_i16.nii"
image = np.asarray(nibabel.load(os.path.join(data_folder, name), mmap=False).dataobj)
nt = image.shape[3]
series = image.T.reshape(nt, -1)  # time x voxels, no copy (the file's order: x fastest, time slowest)


def bandpass():
    # Each series' mean out first, as ours, so the zero padding adds no step at the series' end.
    centred = series - series.mean(axis=0, dtype=np.float64).astype(np.float32)
    spectrum = scipy.fft.rfft(centred, n=512, axis=0, workers=-1)
    spectrum[:3] = 0
    spectrum[106:] = 0
    return scipy.fft.irfft(spectrum, n=512, axis=0, workers=-1)[:nt]


t = np.arange(nt, dtype=np.float64)
vander = np.vander(t, 4)  # columns t^3, t^2, t, 1
projection = np.linalg.pinv(vander)


def detrend():
    y = series.astype(np.float64)
    coefficients = projection @ y
    return np.rint(y - vander[:, :3] @ coefficients[:3]).astype(np.int16)


if mode == "bandpass":
    time_repeats(repeats, bandpass)
    out = bandpass()
    report(threads=os.cpu_count(), check=out.sum(dtype=np.float64),
           says=f"scipy.fft.rfft/irfft (workers=-1) of {series.dtype} series less their means, zero-padded to 512, bins 3..105 kept, "
                f"{out.dtype} result")
else:
    time_repeats(repeats, detrend)
    out = detrend()
    report(threads=blas_threads(), check=out.sum(dtype=np.float64),
           says="pinv(vander(t, 4)) @ Y for all voxels in float64, trend without its constant removed, "
                "np.rint to int16")
