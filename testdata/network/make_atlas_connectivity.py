#!/usr/bin/python3
"""Writes fibre-connectivity files of the Brodmann and AAL atlases, as the fibre builder lays them out.

Usage: make_atlas_connectivity.py DATA_ROOT OUT_FOLDER [RECORDS] [SEED]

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


def write_atomically(path, data):
    temporary = path + ".part"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    root, out = sys.argv[1], sys.argv[2]
    records = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 35
    rng = np.random.default_rng(seed)
    os.makedirs(out, exist_ok=True)
    templates = os.path.join(root, "ZQV", "RenderTemplate")
    for atlas, regions, name in (("BAMNI2mut181217181Mask.nii", 84, "BAConn.dat"),
                                 ("AALMNI2multi181217181Mask.nii", 116, "AALConn.dat")):
        image = nib.load(os.path.join(templates, atlas))
        labels = np.rint(np.asarray(image.dataobj)).astype(np.int64)
        data = connectivity_records(labels, regions, image.header.get_zooms(), records, rng)
        write_atomically(os.path.join(out, name), data.tobytes())


if __name__ == "__main__":
    main()
