#!/usr/bin/python3
"""dipy_tracking_reference.py [REPEATS]: dipy's deterministic LocalTracking on the FA and principal
directions of dipy's small_64D (TensorModel, the fixtures of testdata/dti/fact) tiled to 96 x 96 x 60,
the peer of fact_bench. The direction getter is EuDX's (PeaksAndMetrics) on the principal
eigenvector quantised to the 724-vertex sphere, with FA as its quantity; the same seeds (every
voxel with FA >= 0.2, at its centre) and thresholds (FA 0.2, 45 degrees) as FACT, step 0.5 voxel.
Building the peaks is not timed; tracking every seed into a list of streamlines is.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import numpy as np  # noqa: E402
from bench_report import report, time_repeats  # noqa: E402
from dipy.data import get_sphere  # noqa: E402
from dipy.direction.peaks import PeaksAndMetrics  # noqa: E402
from dipy.tracking.local_tracking import LocalTracking  # noqa: E402
from dipy.tracking.stopping_criterion import ThresholdStoppingCriterion  # noqa: E402

repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 5
fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testdata", "dti", "fact")
small = (10, 10, 10)
fa = np.fromfile(os.path.join(fixtures, "small64d_fa.dat"), "<f4").reshape(small, order="F")
dirs = np.stack([v.reshape(small, order="F") for v in
                 np.fromfile(os.path.join(fixtures, "small64d_dirs.dat"), "<f4").reshape(3, -1)], -1)
fa = np.tile(fa, (10, 10, 6))[:96, :96, :60].astype(np.float64)
dirs = np.tile(dirs, (10, 10, 6, 1))[:96, :96, :60].astype(np.float64)

sphere = get_sphere("repulsion724")
flat = dirs.reshape(-1, 3)
indices = np.empty(len(flat), np.int32)
for start in range(0, len(flat), 65536):  # nearest vertex, a direction's sign ignored
    indices[start:start + 65536] = np.argmax(np.abs(flat[start:start + 65536] @ sphere.vertices.T), axis=1)
peaks = PeaksAndMetrics()
peaks.sphere = sphere
peaks.peak_indices = indices.reshape(fa.shape + (1,))
peaks.peak_dirs = sphere.vertices[peaks.peak_indices]
peaks.peak_values = fa[..., None]
peaks.qa = fa[..., None]
peaks.ang_thr = 45.0
peaks.qa_thr = 0.2
peaks.total_weight = 0.5

seeds = np.argwhere(fa >= 0.2).astype(np.float64)
stopping = ThresholdStoppingCriterion(fa, 0.2)


def work():
    return list(LocalTracking(peaks, stopping, seeds, np.eye(4), step_size=0.5, max_cross=1, return_all=True))


time_repeats(repeats, work)
streamlines = work()
report(threads=1, check=len(seeds),
       says=f"dipy LocalTracking (EuDX peaks, step 0.5) of every FA >= 0.2 seed of 96x96x60, "
            f"{len(streamlines)} streamlines; seeds")
