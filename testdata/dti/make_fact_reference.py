#!/usr/bin/python3
"""Writes the FACT tracking reference of dipy's small_64D series:

    /usr/bin/python3 testdata/dti/make_fact_reference.py [FOLDER]   (default: testdata/dti/fact)

FOLDER receives
  small64d_fa.dat     dipy TensorModel FA, float32 little-endian, x fastest (NaN written as 0)
  small64d_dirs.dat   its principal eigenvectors, three such volumes (x, y, z)
  small64d_tracks.txt one line per voxel in x-fastest order: the voxel index, the number of track
                      points, then x y z of each point (0 points where the voxel is no seed)
  small64d_rgb.dat    the tracking image: RGB24 bytes per voxel, |direction| * 255 on every voxel
                      of a track longer than 10 points, 0 elsewhere
  small64d_farg.dat   the same with each byte also times the voxel's FA

The tracking below restates FACT (Mori et al., Annals of Neurology 45:265-269, 1999) in plain
numpy from the method, not from any program: from the seed voxel's centre a line follows the
voxel's principal direction to the face where it leaves the voxel, then takes the next voxel's
direction (its sign kept within 90 degrees of the last step); both ways from the seed; it stops
below FA 0.2, at a turn above 45 degrees, outside the volume or on a voxel the track already holds.
Voxel v spans [v - 0.5, v + 0.5] on each axis; a line that reaches two faces at once (within
1e-9) crosses both.
"""
import math
import os
import sys

import numpy as np
from dipy.core.gradients import gradient_table
from dipy.data import get_fnames
from dipy.io import read_bvals_bvecs
from dipy.reconst.dti import TensorModel
import nibabel as nib

MIN_FA = np.float32(0.2)
MIN_COSINE = math.cos(45.0 * math.pi / 180.0)
NOISE_LENGTH = 10


def unit(vector):
    length = math.sqrt(vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2])
    if not (length > 1e-12) or not math.isfinite(length):
        return None
    return (vector[0] / length, vector[1] / length, vector[2] / length)


def follow(fa, dirs, seed, sign, visited):
    shape = fa.shape
    start = unit(dirs[seed])
    step = (start[0] * sign, start[1] * sign, start[2] * sign)
    position = [float(seed[0]), float(seed[1]), float(seed[2])]
    cell = list(seed)
    points = []
    while True:
        exits = []
        for a in range(3):
            if step[a] > 1e-12:
                exits.append((cell[a] + 0.5 - position[a]) / step[a])
            elif step[a] < -1e-12:
                exits.append((cell[a] - 0.5 - position[a]) / step[a])
        distance = max(min(exits), 0.0)
        position = [position[a] + distance * step[a] for a in range(3)]
        nxt = list(cell)
        for a in range(3):
            if step[a] > 1e-12 and position[a] >= cell[a] + 0.5 - 1e-9:
                nxt[a] = cell[a] + 1
            elif step[a] < -1e-12 and position[a] <= cell[a] - 0.5 + 1e-9:
                nxt[a] = cell[a] - 1
        voxel = tuple(nxt)
        if any(c < 0 or c >= n for c, n in zip(voxel, shape)):
            return points
        if not fa[voxel] >= MIN_FA:
            return points
        direction = unit(dirs[voxel])
        if direction is None:
            return points
        cosine = sum(direction[a] * step[a] for a in range(3))
        if cosine < 0:
            direction = (-direction[0], -direction[1], -direction[2])
            cosine = -cosine
        if cosine < MIN_COSINE or voxel in visited:
            return points
        visited.add(voxel)
        points.append(voxel)
        cell = nxt
        step = direction


def track(fa, dirs, seed):
    if not fa[seed] >= MIN_FA or unit(dirs[seed]) is None:
        return []
    visited = {seed}
    forward = follow(fa, dirs, seed, 1.0, visited)
    backward = follow(fa, dirs, seed, -1.0, visited)
    return backward[::-1] + [seed] + forward


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "fact")
    os.makedirs(folder, exist_ok=True)
    nii, bval, bvec = get_fnames("small_64D")
    data = np.asanyarray(nib.load(nii).dataobj)
    fit = TensorModel(gradient_table(*read_bvals_bvecs(bval, bvec))).fit(data)
    fa = np.nan_to_num(fit.fa).astype("<f4")
    dirs = np.nan_to_num(fit.evecs[..., :, 0]).astype("<f4")  # principal eigenvector, x y z
    fa.ravel(order="F").tofile(os.path.join(folder, "small64d_fa.dat"))
    np.concatenate([dirs[..., c].ravel(order="F") for c in range(3)]).tofile(os.path.join(folder, "small64d_dirs.dat"))

    fa64 = fa  # compared as float32 against the threshold, as stored
    dirs64 = dirs.astype(np.float64)
    shape = fa.shape
    on_track = np.zeros(shape, bool)
    with open(os.path.join(folder, "small64d_tracks.txt"), "w") as out:
        index = 0
        for z in range(shape[2]):
            for y in range(shape[1]):
                for x in range(shape[0]):
                    points = track(fa64, dirs64, (x, y, z))
                    out.write(" ".join([str(index), str(len(points))] + [f"{p[0]} {p[1]} {p[2]}" for p in points]) + "\n")
                    if len(points) > NOISE_LENGTH:
                        for p in points:
                            on_track[p] = True
                    index += 1

    colour = np.floor(np.minimum(np.abs(dirs64), 1.0) * 255.0 + 0.5)
    weighted = np.floor(np.minimum(np.abs(dirs64), 1.0) * np.clip(fa.astype(np.float64), 0, 1)[..., None] * 255.0 + 0.5)
    for name, values in (("small64d_rgb.dat", colour), ("small64d_farg.dat", weighted)):
        rgb = np.where(on_track[..., None], values, 0).astype(np.uint8)
        rgb.transpose(2, 1, 0, 3).tofile(os.path.join(folder, name))  # x fastest, three bytes a voxel
    print(f"{int((fa >= MIN_FA).sum())} seeds, {int(on_track.sum())} voxels on tracks longer than {NOISE_LENGTH} points")


if __name__ == "__main__":
    main()
