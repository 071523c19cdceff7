#!/usr/bin/python3
"""Layout of a shortest-path diagram, written step by step with numpy on a label image
read with nibabel: every region starts at its last voxel in scan order (z outermost, then y, then
x); the path's regions are scaled by integer factors of at most 3, held 20 pixels inside the far
edges of the (nx + 100) x (ny + 100) diagram, and spread so that every two stand about 100 pixels
apart along at least one axis.

    path_layout_reference.py LABELS.nii N REGION_INDEX...

prints the n laid-out positions, one "x y z" line per region index 0..n - 1.
"""
import sys

import nibabel
import numpy as np


def last_voxels(labels, n):
    nx, ny, nz = labels.shape[:3]
    flat = labels.reshape(-1, order="F")  # x fastest, then y, then z: the scan order
    anchors = np.zeros((n, 3), dtype=np.int64)
    for k in range(1, min(n, 255) + 1):
        where = np.flatnonzero(flat == k)
        if where.size:
            x, y, z = np.unravel_index(where[-1], (nx, ny, nz), order="F")
            anchors[k - 1] = (x, y, z)
    return anchors


def lay_out(anchors, path, nx, ny):
    width, height = nx + 100, ny + 100
    max_x = max([0] + [int(anchors[k, 0]) for k in path])
    max_y = max([0] + [int(anchors[k, 1]) for k in path])
    sx = int(min(3.0, nx / (max_x + 1e-7)))
    sy = int(min(3.0, ny / (max_y + 1e-7)))
    for k in path:
        anchors[k, 0] = min(sx * anchors[k, 0], width - 20)
        anchors[k, 1] = min(sy * anchors[k, 1], height - 20)
    for i in range(len(path) - 1):
        xi, yi = int(anchors[path[i], 0]), int(anchors[path[i], 1])
        for j in range(i + 1, len(path)):
            xj, yj = int(anchors[path[j], 0]), int(anchors[path[j], 1])
            dx, dy = abs(xj - xi), abs(yj - yi)
            if dx > 100 and dy > 100:
                continue
            if dx < dy:
                anchors[path[j], 0] = min(xj + (100 - dx), width - 20) if xj > xi else max(xj - (100 - dx), 20)
            else:
                anchors[path[j], 1] = min(yj + (100 - dy), height - 20) if yj > yi else max(yj - (100 - dy), 20)
    return anchors


def main():
    image = nibabel.load(sys.argv[1])
    labels = np.asarray(image.dataobj.get_unscaled()).astype(np.int64)
    n = int(sys.argv[2])
    path = [int(a) for a in sys.argv[3:]]
    anchors = lay_out(last_voxels(labels, n), path, labels.shape[0], labels.shape[1])
    for x, y, z in anchors:
        print(x, y, z)


if __name__ == "__main__":
    main()
