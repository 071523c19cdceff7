#!/usr/bin/python3
"""Writes fibre-connectivity files of the Brodmann and AAL atlases, as the fibre builder lays them out.

Usage: make_atlas_connectivity.py DATA_ROOT OUT_FOLDER [RECORDS] [SEED] [--functional]

Reads the two render templates of DATA_ROOT (ZQV/RenderTemplate/BAMNI2mut181217181Mask.nii, regions
1..84, and AALMNI2multi181217181Mask.nii, regions 1..116) and writes OUT_FOLDER/BAConn.dat (84 x 84)
and OUT_FOLDER/AALConn.dat (116 x 116): RECORDS (default 40) int32 count matrices each, row-major,
little-endian, no header, symmetric with a zero diagonal.

The count of regions a and b in record r is
    faces(a, b) + floor(200 * exp(-d(a, b) / 12 mm) * u_r(a, b))
with faces(a, b) the number of face-adjacent voxel pairs with one voxel in a and one in b, d the
distance of the two regions' centroids (mm) and u_r uniform in [0.5, 1.5), drawn per record from
numpy's generator seeded with SEED (default 35). Far pairs stay unconnected, near ones vary per
record, and a region missing from the atlas is an isolated node. Each file goes to a temporary name
first and is renamed into place, so no reader sees half of it.

With --functional it also writes, for the Brodmann atlas, the files the structure-function commands
read beside BAConn.dat: BAEuclDist.dat, RECORDS float32 84 x 84 matrices of the centroid distances
(mm; 0 for a pair with a region missing from the atlas, as the fibre builder writes them), and
BAPandNZVale.dat, BAPandNZVale1.dat, BAPandNZVale2.dat, RECORDS float32 84 x 84 region
correlations each: numpy corrcoef of 84 series of 40 points, standard normal noise mixed over the
regions with weights exp(-d / 20 mm) (a missing region mixes with none), diagonal 1. These are drawn
from a generator of their own seeded with SEED + 1, so BAConn.dat and AALConn.dat stay as without it.
"""
import os
import sys

import nibabel as nib
import numpy as np


def face_pairs(labels, regions):
    """regions x regions counts of face-adjacent voxel pairs joining two different regions."""
    faces = np.zeros((regions + 1, regions + 1), dtype=np.int64)
    for axis in range(3):
        a = np.moveaxis(labels, axis, 0)
        lo, hi = a[:-1].ravel(), a[1:].ravel()
        joined = (lo != hi) & (lo > 0) & (hi > 0) & (lo <= regions) & (hi <= regions)
        np.add.at(faces, (lo[joined], hi[joined]), 1)
    faces = faces + faces.T
    return faces[1:, 1:]


def centroids_mm(labels, regions, zooms):
    """Region centroids in mm (NaN for a region without voxels)."""
    index = np.indices(labels.shape).reshape(3, -1).T.astype(np.float64) * np.asarray(zooms[:3])
    flat = labels.ravel()
    inside = (flat > 0) & (flat <= regions)
    counts = np.bincount(flat[inside], minlength=regions + 1)[1:].astype(np.float64)
    centre = np.full((regions, 3), np.nan)
    for axis in range(3):
        sums = np.bincount(flat[inside], weights=index[inside, axis], minlength=regions + 1)[1:]
        with np.errstate(invalid="ignore", divide="ignore"):
            centre[:, axis] = sums / counts
    return centre


def connectivity_records(labels, regions, zooms, records, rng):
    faces = face_pairs(labels, regions)
    centre = centroids_mm(labels, regions, zooms)
    distance = np.sqrt(((centre[:, None, :] - centre[None, :, :]) ** 2).sum(axis=2))
    decay = np.where(np.isfinite(distance), 200.0 * np.exp(-np.nan_to_num(distance, nan=1e9) / 12.0), 0.0)
    upper = np.triu_indices(regions, 1)
    out = np.zeros((records, regions, regions), dtype="<i4")
    for r in range(records):
        u = rng.uniform(0.5, 1.5, size=upper[0].size)
        counts = faces[upper] + np.floor(decay[upper] * u).astype(np.int64)
        out[r][upper] = counts
        out[r] = out[r] + out[r].T
    return out


def functional_records(labels, zooms, records, rng):
    centre = centroids_mm(labels, 84, zooms)
    distance = np.sqrt(((centre[:, None, :] - centre[None, :, :]) ** 2).sum(axis=2))
    missing = ~np.isfinite(distance)
    mixing = np.where(missing, 0.0, np.exp(-np.nan_to_num(distance, nan=0.0) / 20.0))
    np.fill_diagonal(mixing, 1.0)
    distance = np.where(missing, 0.0, distance).astype("<f4")
    files = {"BAEuclDist.dat": np.repeat(distance[None, :, :], records, axis=0)}
    for name in ("BAPandNZVale.dat", "BAPandNZVale1.dat", "BAPandNZVale2.dat"):
        out = np.zeros((records, 84, 84), dtype="<f4")
        for r in range(records):
            out[r] = np.corrcoef(mixing @ rng.standard_normal((84, 40))).astype("<f4")
        files[name] = out
    return files


def write_atomically(path, data):
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def main():
    functional = "--functional" in sys.argv
    args = [a for a in sys.argv[1:] if a != "--functional"]
    if len(args) < 2:
        sys.exit(__doc__)
    root, out = args[0], args[1]
    records = int(args[2]) if len(args) > 2 else 40
    seed = int(args[3]) if len(args) > 3 else 35
    rng = np.random.default_rng(seed)
    os.makedirs(out, exist_ok=True)
    templates = os.path.join(root, "ZQV", "RenderTemplate")
    for atlas, regions, name in (("BAMNI2mut181217181Mask.nii", 84, "BAConn.dat"),
                                 ("AALMNI2multi181217181Mask.nii", 116, "AALConn.dat")):
        image = nib.load(os.path.join(templates, atlas))
        labels = np.rint(np.asarray(image.dataobj)).astype(np.int64)
        data = connectivity_records(labels, regions, image.header.get_zooms(), records, rng)
        write_atomically(os.path.join(out, name), data.tobytes())
        if functional and regions == 84:
            extra = functional_records(labels, image.header.get_zooms(), records, np.random.default_rng(seed + 1))
            for extra_name, extra_data in extra.items():
                write_atomically(os.path.join(out, extra_name), extra_data.tobytes())


if __name__ == "__main__":
    main()
