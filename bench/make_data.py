#!/usr/bin/python3
"""make_data.py FOLDER: the inputs every benchmark row reads, written once per bench/run.sh run.

Both sides of a row read the same files (untimed), so they work on the same numbers:
  series_f32.nii      61 x 73 x 61 x 230 float32 (about 250 MB): region-shared slow signals, voxel
                      noise and a slow drift, 3 mm MNI grid, the size of a preprocessed fMRI series
  series_f32.nii.gz   the same, compressed
  series_i16.nii      the same values rounded to int16 (raw scanner data is int16)
  aal_3mm.nii         the AAL atlas (mricron-data, 1 mm MNI) taken at every third voxel: 61 x 73 x 61
                      uint8, labels 1..116, the grid of the series
  slabs_84.nii        84 regions of similar size cut from an ellipsoid in the same grid (int16)
  mask.nii            uint8 1 inside the AAL atlas's brain, 0 outside
  motion.txt          230 rows of six motion parameters (three translations, three rotations)
  two_regions.nii     4000 x 1 x 1 x 230 float32: two regions of 2000 voxels sharing a few signals
  AALConn.dat         40 AAL fibre-count records (116 x 116 int32) made from the 1 mm AAL atlas by
                      testdata/network/make_atlas_connectivity.py's rule (seed 35)
  LocalBAConn.dat     one record of the 2109-node local network (2109 x 2109 int32): nodes spread
                      through a 60 x 70 x 50 mm box, fibre counts falling off with their distance
"""
import os
import sys

import nibabel
import numpy as np

NX, NY, NZ, NT = 61, 73, 61, 230


def save(data, path, affine):
    image = nibabel.Nifti1Image(data, affine)
    image.header.set_sform(affine, code=4)
    image.header.set_qform(affine, code=4)
    nibabel.save(image, path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(17)
    affine = np.array([[-3.0, 0, 0, 90], [0, 3.0, 0, -126], [0, 0, 3.0, -72], [0, 0, 0, 1]])

    aal = np.asarray(nibabel.load("/usr/share/mricron/templates/aal.nii.gz").dataobj)[::3, ::3, ::3]
    aal = np.ascontiguousarray(aal.astype(np.uint8))
    assert aal.shape == (NX, NY, NZ)
    save(aal, os.path.join(folder, "aal_3mm.nii"), affine)
    save((aal > 0).astype(np.uint8), os.path.join(folder, "mask.nii"), affine)

    # Each AAL region follows one of 8 slow signals; every voxel adds its own noise and a drift.
    t = np.arange(NT, dtype=np.float32)
    signals = np.stack([np.sin(0.05 * (k + 1) * t + k) for k in range(8)]).astype(np.float32)
    driver = (aal.astype(np.int64) % 8)
    series = np.empty((NX, NY, NZ, NT), dtype=np.float32)
    drift = (0.0004 * t * t - 0.05 * t).astype(np.float32)
    for z in range(NZ):
        noise = rng.standard_normal((NX, NY, NT), dtype=np.float32) * np.float32(4.0)
        series[:, :, z, :] = 1000.0 + 20.0 * signals[driver[:, :, z]] + noise + drift
    save(series, os.path.join(folder, "series_f32.nii"), affine)
    save(series, os.path.join(folder, "series_f32.nii.gz"), affine)
    save(np.rint(series).astype(np.int16), os.path.join(folder, "series_i16.nii"), affine)
    del series

    # 84 slabs of an ellipsoid, as in the voxel-pair pass of the network views.
    x, y, z = np.meshgrid(np.arange(NX), np.arange(NY), np.arange(NZ), indexing="ij")
    inside = ((x - 30) / 26.0) ** 2 + ((y - 36) / 32.0) ** 2 + ((z - 30) / 24.0) ** 2 <= 1.0
    slab = 1 + np.minimum(83, ((y - 4) * 84 / 65.0 + 0.5 * (x > 30)).astype(np.int64))
    slabs = np.where(inside & (slab >= 1), slab, 0).astype(np.int16)
    save(slabs, os.path.join(folder, "slabs_84.nii"), affine)

    motion = np.column_stack([0.3 * np.sin(0.05 * t * (i + 1)) + 0.05 * rng.standard_normal(NT) for i in range(6)])
    np.savetxt(os.path.join(folder, "motion.txt"), motion, fmt="%.7e")

    common = rng.standard_normal((4, NT))
    weights = rng.standard_normal((4000, 4))
    two = 100.0 + weights @ common + 2.0 * rng.standard_normal((4000, NT))
    save(two.astype(np.float32).reshape(4000, 1, 1, NT), os.path.join(folder, "two_regions.nii"), np.eye(4))

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testdata", "network"))
    import make_atlas_connectivity  # noqa: E402
    atlas = nibabel.load("/usr/share/mricron/templates/aal.nii.gz")
    records = make_atlas_connectivity.connectivity_records(
        np.asarray(atlas.dataobj).astype(np.int64), 116, atlas.header.get_zooms(), 40, np.random.default_rng(35))
    make_atlas_connectivity.write_atomically(os.path.join(folder, "AALConn.dat"), records.tobytes())

    # Near nodes share many fibres, far ones few: neighbourhoods are as clustered as in a real area.
    local = np.random.default_rng(2109)
    points = local.uniform(0.0, 1.0, (2109, 3)) * np.array([60.0, 70.0, 50.0])
    distance = np.sqrt(((points[:, None, :] - points[None, :, :]) ** 2).sum(axis=2))
    counts = local.poisson(40.0 * np.exp(-distance / 8.0)).astype("<i4")
    counts = np.triu(counts, 1)
    counts = counts + counts.T
    make_atlas_connectivity.write_atomically(os.path.join(folder, "LocalBAConn.dat"), counts.tobytes())


if __name__ == "__main__":
    main()
