"""numpy reference for the connectivity benchmark.

usage: reference.py labels OUT.raw          writes the AAL atlas (mricron-data, 1 mm MNI) taken at
                                            every third voxel: a 61 x 73 x 61 uint8 volume, labels 1..116
       reference.py time DATA.raw LABELS.raw  loads a 230-volume float32 series and prints the seconds
                                            numpy takes for the 116 region means and their
                                            correlation matrix (corrcoef + arctanh)
"""
import sys
import time

import numpy as np

if sys.argv[1] == "labels":
    import nibabel as nib
    atlas = np.asarray(nib.load("/usr/share/mricron/templates/aal.nii.gz").dataobj)[::3, ::3, ::3]
    # NIfTI order (x fastest) on disk.
    np.asfortranarray(atlas.astype(np.uint8)).ravel(order="F").tofile(sys.argv[2])
    print(" ".join(str(v) for v in atlas.shape))
    sys.exit(0)

labels = np.fromfile(sys.argv[3], dtype=np.uint8)
data = np.fromfile(sys.argv[2], dtype=np.float32).reshape(230, labels.size)
best = None
for _ in range(3):
    start = time.perf_counter()
    inside = labels > 0
    onehot = np.zeros((int(inside.sum()), 116), dtype=np.float64)
    onehot[np.arange(onehot.shape[0]), labels[inside] - 1] = 1.0
    means = (data[:, inside].astype(np.float64) @ onehot) / onehot.sum(axis=0)
    z = np.arctanh(np.clip(np.corrcoef(means.T), -0.999999, 0.999999))
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(best)
