#!/usr/bin/python3
"""cluster_reference.py [REPEATS]: the reference for parvane_cluster_timing (bench/run.sh row).

scipy.ndimage.label with the full 3 x 3 x 3 structure on the voxels >= 4.84, then numpy.bincount
sizes and sums, the clusters of at least 100 voxels and their peaks (ndimage.maximum_position).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import numpy as np  # noqa: E402
from scipy import ndimage  # noqa: E402
from bench_report import report, time_repeats  # noqa: E402

repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 5
i, j, k = np.ogrid[0:181, 0:217, 0:181]
image = (6.0 * np.sin(0.21 * i) * np.sin(0.17 * j) * np.sin(0.13 * k)).astype(np.float32)
result = {}


def work():
    labels, count = ndimage.label(image >= np.float32(4.84), structure=np.ones((3, 3, 3), bool))
    sizes = np.bincount(labels.ravel(), minlength=count + 1)
    sums = np.bincount(labels.ravel(), weights=image.ravel(), minlength=count + 1)
    kept = np.nonzero(sizes[1:] >= 100)[0] + 1
    ndimage.maximum_position(image, labels, kept)
    result["sum"] = sums[kept].sum()
    result["count"] = len(kept)


time_repeats(repeats, work)
report(threads=1, check=result["sum"],
       says=f"ndimage.label + bincount: {result['count']} clusters of >= 100 voxels with peaks and sums (float64 sums)")
