#!/usr/bin/python3
"""resample_reference.py SERIES TEMPLATE [REPEATS]: the reference for parvane_transform_timing
(bench/run.sh row): nibabel.processing.resample_from_to(series, (template grid x volumes, template
affine), order=1), which hands the float32 array to scipy.ndimage.affine_transform (one thread).
The inputs are loaded once, untimed; the check is the sum of the last volume.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import nibabel  # noqa: E402
import nibabel.processing  # noqa: E402
import numpy as np  # noqa: E402
from bench_report import report, time_repeats  # noqa: E402

series_path, template_path = sys.argv[1], sys.argv[2]
repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
series = nibabel.load(series_path, mmap=False)
series = nibabel.Nifti1Image(np.asarray(series.dataobj), series.affine, series.header)
template = nibabel.load(template_path)
to_map = (template.shape[:3] + series.shape[3:], template.affine)
result = {}


def work():
    result.clear()  # the previous result is released before the next is made, as ours is
    result["image"] = nibabel.processing.resample_from_to(series, to_map, order=1)


time_repeats(repeats, work)
data = np.asanyarray(result["image"].dataobj)
report(threads=1, check=data[..., -1].sum(dtype=np.float64),
       says=f"resample_from_to(order=1): every volume onto the template grid, {data.dtype} result in memory")
