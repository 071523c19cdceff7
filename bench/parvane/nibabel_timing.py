#!/usr/bin/python3
"""nibabel_timing.py FILE [REPEATS]: the reference for parvane_read_timing (bench/run.sh row).

np.asarray(img.dataobj) keeps the stored type (get_fdata would make float64, twice the work).
The image is loaded with mmap=False: a memory map would read nothing until the voxels are used.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import nibabel  # noqa: E402
import numpy as np  # noqa: E402
from bench_report import report, time_repeats  # noqa: E402

path = sys.argv[1]
repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
time_repeats(repeats, lambda: np.asarray(nibabel.load(path, mmap=False).dataobj))
data = np.asarray(nibabel.load(path, mmap=False).dataobj)
report(threads=1, check=data.sum(dtype=np.float64),
       says=f"np.asarray(nibabel.load(path, mmap=False).dataobj): every voxel as {data.dtype} into memory")
