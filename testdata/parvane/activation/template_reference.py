#!/usr/bin/python3
"""template_reference.py STAT: the clusters of a statistic image as scipy and numpy find them.

Prints one line per cluster of at least 100 voxels, positive (>= 4.84) then negative (<= -4.84):
    SIDE size sum peak x y z
with 26-connected components (scipy.ndimage.label, 3 x 3 x 3 structure), sums by numpy.bincount
and the peak (largest |value|, first in storage order) at its world position by the image's affine.
"""
import sys

import nibabel
import numpy as np
from scipy import ndimage

image = nibabel.load(sys.argv[1])
data = np.asarray(image.dataobj, dtype=np.float64)
for side, mask in (("pos", data >= np.float32(4.84)), ("neg", data <= -np.float32(4.84))):
    labels, count = ndimage.label(mask, structure=np.ones((3, 3, 3), bool))
    flat = labels.ravel(order="F")
    values = data.ravel(order="F")
    sizes = np.bincount(flat, minlength=count + 1)
    sums = np.bincount(flat, weights=values, minlength=count + 1)
    rows = []
    for label in range(1, count + 1):
        if sizes[label] < 100:
            continue
        members = np.nonzero(flat == label)[0]
        peak = members[np.argmax(np.abs(values[members]))]
        ijk = np.array(np.unravel_index(peak, data.shape, order="F"), float)
        xyz = image.affine[:3, :3] @ ijk + image.affine[:3, 3]
        rows.append((sizes[label], sums[label], values[peak], *xyz))
    rows.sort(key=lambda r: (-r[0], -abs(r[2])))
    for row in rows:
        print(side, int(row[0]), " ".join("%.6g" % v for v in row[1:]))
